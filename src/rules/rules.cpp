#include "rules/rules.h"

#include <fcntl.h>

#include "common/text.h"

namespace brevolt {
namespace {

constexpr double kTolerance = 1e-7;
constexpr int kTickableBits = kReadOnly | kHidden | kSystem | kArchive;

bool passesSizeRule(FileProbe& file, const RuleSnapshot& s) {
  const std::int64_t size = file.facts().size;
  return size >= s.minSize && size <= s.maxSize;
}

bool passesAttributeRule(FileProbe& file, const RuleSnapshot& s, const RuleMirror& m) {
  const int word = file.facts().attributes;
  if (m.containmentMode.load()) return hasTickedAttributes(word, m.tickedAttributes.load());
  return word == s.attrMask;
}

bool passesTimeRule(FileProbe& file, const RuleSnapshot& s, const RuleMirror& m) {
  return !outsideDateWindow(file.facts().time(m.timeKind.load()), s);
}

}  // namespace

int readAttrMask(bool readOnly, bool hidden, bool system, bool archive) {
  return (readOnly ? kReadOnly : 0) + (hidden ? kHidden : 0) + (system ? kSystem : 0) + (archive ? kArchive : 0);
}

std::int64_t sizeBound(std::string_view fieldText) { return truncateToInt64(textToNumber(fieldText)); }

RuleSnapshot takeRuleSnapshot(std::string_view minSizeText, std::string_view maxSizeText, int attrMask,
                              DateTime fromValue, DateTime toValue) {
  RuleSnapshot s;
  s.minSize = sizeBound(minSizeText);
  s.maxSize = sizeBound(maxSizeText);
  s.attrMask = attrMask;
  s.dateFrom = dateOnly(fromValue);
  s.dateTo = dateOnly(toValue);
  return s;
}

bool hasTickedAttributes(int attributeWord, int tickedMask) {
  const int wanted = tickedMask & kTickableBits;
  return (attributeWord & wanted) == wanted;
}

bool outsideDateWindow(DateTime t, const RuleSnapshot& s) {
  const DateTime day = dateOnly(t);
  return day - s.dateFrom < -kTolerance || day - s.dateTo > kTolerance;
}

FileProbe::FileProbe(std::string_view path) : m_dirFd(AT_FDCWD), m_entryName(nullptr), m_path(path) {}

FileProbe::FileProbe(int dirFd, const char* entryName, std::string_view fullPath)
    : m_dirFd(dirFd), m_entryName(entryName), m_path(fullPath) {}

const FileFacts& FileProbe::facts() {
  if (!m_read) {
    m_read = true;
    if (m_entryName != nullptr) {
      readFileFacts(m_dirFd, m_entryName, m_entryName, m_facts);
    } else {
      m_facts = fileFactsOf(m_path);
    }
  }
  return m_facts;
}

bool passesSharedRules(FileProbe& file, const RuleSnapshot& s, const RuleMirror& m) {
  if (m.sizeRuleOn.load() && !passesSizeRule(file, s)) return false;
  if (m.attributeRuleOn.load() && !passesAttributeRule(file, s, m)) return false;
  if (m.timeRuleOn.load() && !passesTimeRule(file, s, m)) return false;
  return true;
}

bool searchAccepts(FileProbe& file, const RuleSnapshot& s, const RuleMirror& m) {
  // With every rule off passesSharedRules reads no facts, so it needs no early exit here.
  return passesSharedRules(file, s, m);
}

bool passesSharedRules(std::string_view path, const RuleSnapshot& s, const RuleMirror& m) {
  FileProbe file(path);
  return passesSharedRules(file, s, m);
}

bool searchAccepts(std::string_view path, const RuleSnapshot& s, const RuleMirror& m) {
  FileProbe file(path);
  return searchAccepts(file, s, m);
}

}  // namespace brevolt
