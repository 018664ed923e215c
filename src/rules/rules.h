#pragma once
/**
 * @file rules.h
 * The rule snapshot, the date and attribute helpers, and the probe of one candidate file.
 *
 * Parameters come from two places: the numeric bounds, the exact-mode attribute mask and
 * the two days are copied once per run into a RuleSnapshot; which rules are on, the
 * attribute mode, the ticked boxes in containment mode and the time kind are read from
 * the RuleMirror at every file. The rules themselves are one file each (rule_list.h),
 * applied by judge() (judge.h). Everything here may run on any thread; a FileProbe
 * belongs to one thread.
 */

#include <cstdint>
#include <string_view>

#include "common/datetime.h"
#include "platform/file_facts.h"
#include "rules/rule_mirror.h"

namespace brevolt {

/** The rule parameters fixed at the start of a run. Immutable once taken. */
struct RuleSnapshot {
  std::int64_t minSize = 0;  ///< lower size bound in bytes, inclusive
  std::int64_t maxSize = 0;  ///< upper size bound in bytes, inclusive
  int attrMask = 0;          ///< ticked attribute bits, for exact mode (0..39)
  DateTime dateFrom = 0;     ///< first day of the time window, 00:00
  DateTime dateTo = 0;       ///< last day of the time window, 00:00
  /** The two instants below are set (setDayInstants); otherwise times are compared as days. */
  bool hasInstants = false;
  std::int64_t fromInstant = 0;  ///< 00:00 local time of dateFrom, seconds since the epoch
  std::int64_t endInstant = 0;   ///< 00:00 local time of the day after dateTo, seconds since the epoch
};

/**
 * Turns the date window's local days into two instants, once per run, so that no file
 * needs a calendar conversion: a time lies in the window when it lies in [fromInstant,
 * endInstant). Within two days of either instant the file's local day is still worked
 * out, so that a daylight-saving change at a midnight cannot shift the answer. Leaves
 * hasInstants false where the local time of a bound cannot be had.
 */
void setDayInstants(RuleSnapshot& s);

/** The attribute mask of the four boxes: read-only 1, hidden 2, system 4, archive 32. */
int readAttrMask(bool readOnly, bool hidden, bool system, bool archive);

/**
 * The bound a size field's text stands for: its number truncated toward zero ("12.9"
 * gives 12, "-0.5" gives 0, a text without a number 0); beyond the 64-bit range the
 * nearest 64-bit bound.
 */
std::int64_t sizeBound(std::string_view fieldText);

/** The snapshot of a run: both bounds from their texts, the mask, the days of both dates. */
RuleSnapshot takeRuleSnapshot(std::string_view minSizeText, std::string_view maxSizeText, int attrMask,
                              DateTime fromValue, DateTime toValue);

/**
 * The containment test: true when attributeWord has every bit of tickedMask among
 * read-only, hidden, system and archive. A word of -1 has every bit and passes.
 */
bool hasTickedAttributes(int attributeWord, int tickedMask);

/** True when the calendar day of t lies outside [dateFrom, dateTo] (both inclusive). */
bool outsideDateWindow(DateTime t, const RuleSnapshot& s);

/**
 * The same for the instant `seconds` (since the epoch, UTC), by the snapshot's instants
 * where they are set, else through its local day.
 */
bool outsideDateWindowAt(std::int64_t seconds, const RuleSnapshot& s);

/**
 * One candidate file whose facts are read at most once, and only when a rule asks: the
 * first call of facts() does the single statx, later calls return the cached result.
 * The texts passed in must outlive the probe. Not shared between threads.
 */
class FileProbe {
 public:
  /** A file given by its full path (the re-filter's rows, the root files). */
  explicit FileProbe(std::string_view path);

  /**
   * A file met in a walk: entryName (NUL-terminated) relative to the open directory
   * dirFd; fullPath is its path for output and is not used to reach it.
   */
  FileProbe(int dirFd, const char* entryName, std::string_view fullPath);

  /**
   * The file's facts, at least those of needs (FactNeed bits); failure values when it
   * cannot be read. One statx, unless a later call needs a fact the first did not ask for.
   */
  const FileFacts& facts(unsigned needs = FactNeed::kAll);

  /**
   * True when the file was read (a rule asked); facts().listSize and modifiedNs were
   * then read along at no cost.
   */
  bool factsRead() const { return m_have != 0; }

  /** The full path given at construction. */
  std::string_view path() const { return m_path; }

  /**
   * Where to open the file itself: sets dirFd and name (NUL-terminated, valid while the
   * probe and scratch live) for an *at call. False for a path holding a NUL.
   */
  bool openAt(int& dirFd, const char*& name, std::string& scratch) const;

 private:
  int m_dirFd;
  const char* m_entryName;  // null for a probe by path
  std::string_view m_path;
  unsigned m_have = 0;  // FactNeed bits read so far
  FileFacts m_facts;
};

}  // namespace brevolt
