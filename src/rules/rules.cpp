/*
 * Implements the snapshot's date and attribute helpers and FileProbe. The date window becomes two
 * local-midnight instants once per run. Each file time is then compared as plain seconds, except
 * near a bound or without instants, where its local day is worked out instead. FileProbe reads
 * facts lazily by need bits, through the directory fd and entry name or through the full path.
 */
#include "rules/rules.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "common/text.h"
#include "rules/rule_settings.h"
#include "rules/typed_bounds.h"

namespace brevolt {
namespace {

// Limits the containment test to the four boxes, so any other bit in a ticked mask is never
// required of the file.
constexpr int kTickableBits = kReadOnly | kHidden | kSystem | kArchive;

/** Seconds within which of a window's bound a file's local day is still worked out. */
constexpr std::int64_t kBoundGuardSeconds = 2 * 86400;

/** The local DateTime of an instant, whole seconds; the failure time where it has none. */
DateTime localDateTimeAt(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return kEarliestDateTime;
  return toDateTime(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec});
}

/** The instant of 00:00 local time on day; false where mktime cannot tell. */
bool localMidnight(DateTime day, std::int64_t& seconds) {
  const CivilTime civil = toCivilTime(day);
  std::tm tm{};
  tm.tm_year = civil.year - 1900;
  tm.tm_mon = civil.month - 1;
  tm.tm_mday = civil.day;
  // Lets mktime decide whether daylight saving applies at that midnight.
  tm.tm_isdst = -1;
  errno = 0;
  const std::time_t t = std::mktime(&tm);
  // A result of -1 is also a real instant, one second before the epoch, so it counts as failure
  // only when errno, cleared just above, was set.
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  seconds = static_cast<std::int64_t>(t);
  return true;
}

}  // namespace

int readAttrMask(bool readOnly, bool hidden, bool system, bool archive) {
  return (readOnly ? kReadOnly : 0) + (hidden ? kHidden : 0) + (system ? kSystem : 0) + (archive ? kArchive : 0);
}

std::int64_t sizeBound(std::string_view fieldText) { return truncateToInt64(textToNumber(fieldText)); }

RuleSnapshot takeRuleSnapshot(std::string_view minSizeText, std::string_view maxSizeText, int attrMask,
                              DateTime fromValue, DateTime toValue) {
  RuleSettings settings;
  settings.minSize = sizeBound(minSizeText);
  settings.maxSize = sizeBound(maxSizeText);
  settings.attributeMask = attrMask;
  settings.dateFrom = fromValue;
  settings.dateTo = toValue;
  return settings.snapshot();
}

bool hasTickedAttributes(int attributeWord, int tickedMask) {
  const int wanted = tickedMask & kTickableBits;
  // With read-only and hidden ticked (3), a word of 35 passes and a word of 33 fails, since 33
  // lacks the hidden bit 2.
  return (attributeWord & wanted) == wanted;
}

void setDayInstants(RuleSnapshot& s) {
  // The end is midnight after dateTo, so the last day is covered in full. If the first conversion
  // fails, the second is not tried and hasInstants stays false.
  s.hasInstants = localMidnight(dateOnly(s.dateFrom), s.fromInstant) &&
                  localMidnight(dateOnly(s.dateTo) + 1, s.endInstant);
}

bool outsideDateWindowAt(std::int64_t seconds, const RuleSnapshot& s) {
  const bool nearBound = (seconds > s.fromInstant - kBoundGuardSeconds && seconds < s.fromInstant + kBoundGuardSeconds) ||
                         (seconds > s.endInstant - kBoundGuardSeconds && seconds < s.endInstant + kBoundGuardSeconds);
  // A time within two days of either instant, or with no instants at all, is judged by its local
  // calendar day.
  if (!s.hasInstants || nearBound) return outsideDateWindow(localDateTimeAt(seconds), s);
  return seconds < s.fromInstant || seconds >= s.endInstant;
}

bool outsideDateWindow(DateTime t, const RuleSnapshot& s) {
  const DateTime day = dateOnly(t);
  return boundsReversed(s.dateFrom, day) || boundsReversed(day, s.dateTo);
}

FileProbe::FileProbe(std::string_view path) : m_dirFd(AT_FDCWD), m_entryName(nullptr), m_path(path) {}

FileProbe::FileProbe(int dirFd, const char* entryName, std::string_view fullPath)
    : m_dirFd(dirFd), m_entryName(entryName), m_path(fullPath) {}

const FileFacts& FileProbe::facts(unsigned needs) {
  // Reads again only for bits not asked before; m_have is widened before the read.
  if ((needs & ~m_have) != 0) {
    m_have |= needs;
    if (m_entryName != nullptr) {
      readFileFacts(m_dirFd, m_entryName, m_entryName, m_facts, m_have);
    } else {
      const std::string path(m_path);
      // A path holding a NUL cannot be passed as a C string, so it gets the default facts instead.
      if (path.find('\0') == std::string::npos) {
        readFileFacts(AT_FDCWD, path.c_str(), baseNameOf(m_path), m_facts, m_have);
      } else {
        m_facts = FileFacts{};
      }
    }
  }
  return m_facts;
}

bool FileProbe::openAt(int& dirFd, const char*& name, std::string& scratch) const {
  dirFd = m_dirFd;
  if (m_entryName != nullptr) {
    name = m_entryName;
    return true;
  }
  scratch.assign(m_path);
  name = scratch.c_str();
  // The name is still set, but false tells the caller not to open it.
  return scratch.find('\0') == std::string::npos;
}

}  // namespace brevolt
