#pragma once
/**
 * @file rule_mirror.h
 * Thread-safe copies of the window's controls that workers read per file or per row.
 */

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/content_needle.h"
#include "common/wildcard.h"
#include "platform/file_facts.h"

namespace brevolt {

/**
 * The rule controls as the workers see them. The window thread writes each field whenever
 * its control changes; workers read them at every file, directory or row, so a change
 * reaches them at their next one. Every field is atomic; the patterns are published as
 * immutable compiled objects.
 */
class RuleMirror {
 public:
  std::atomic<bool> sizeRuleOn{false};       ///< "文件大小" ticked
  std::atomic<bool> attributeRuleOn{false};  ///< "文件属性" ticked
  std::atomic<bool> containmentMode{false};  ///< "匹配属性" ticked: containment, else exact
  std::atomic<int> tickedAttributes{0};      ///< sum of the ticked attribute bits (1, 2, 4, 32)
  std::atomic<bool> timeRuleOn{false};       ///< "文件时间" ticked
  std::atomic<TimeKind> timeKind{TimeKind::Created};
  std::atomic<bool> invert{false};           ///< "规则相反" ticked
  std::atomic<bool> pathRuleOn{false};       ///< "路径匹配" ticked
  std::atomic<bool> contentRuleOn{false};    ///< "包含文字" ticked
  std::atomic<bool> wholeBinary{false};      ///< "含二进制" ticked: binary files are searched whole

  RuleMirror()
      : m_filePattern(WildcardPattern::compile("*")),
        m_pathPattern(WildcardPattern::compile("*")),
        m_contentNeedle(ContentNeedle::compile("")) {}

  /** Publishes a new file-name pattern (the search's "文件名" box). Any thread. */
  void setFilePattern(std::string_view text) { store(m_filePattern, WildcardPattern::compile(text)); }
  /** The current file-name pattern; never null. Any thread. */
  std::shared_ptr<const WildcardPattern> filePattern() const { return load(m_filePattern); }

  /** Publishes a new path-rule pattern (the re-filter's match box). Any thread. */
  void setPathPattern(std::string_view text) { store(m_pathPattern, WildcardPattern::compile(text)); }
  /** The current path-rule pattern; never null. Any thread. */
  std::shared_ptr<const WildcardPattern> pathPattern() const { return load(m_pathPattern); }

  /** Publishes a new text of the content rule (its edit box). Any thread. */
  void setContentText(std::string_view text) {
    std::shared_ptr<const ContentNeedle> needle = ContentNeedle::compile(text);
    std::lock_guard lock(m_patternMutex);
    m_contentNeedle = std::move(needle);
  }
  /** The current text of the content rule, compiled; never null. Any thread. */
  std::shared_ptr<const ContentNeedle> contentNeedle() const {
    std::lock_guard lock(m_patternMutex);
    return m_contentNeedle;
  }

 private:
  using PatternPtr = std::shared_ptr<const WildcardPattern>;
  void store(PatternPtr& slot, PatternPtr value) {
    std::lock_guard lock(m_patternMutex);
    slot = std::move(value);
  }
  PatternPtr load(const PatternPtr& slot) const {
    std::lock_guard lock(m_patternMutex);
    return slot;
  }

  mutable std::mutex m_patternMutex;
  PatternPtr m_filePattern;  // guarded by m_patternMutex
  PatternPtr m_pathPattern;  // guarded by m_patternMutex
  std::shared_ptr<const ContentNeedle> m_contentNeedle;  // guarded by m_patternMutex
};

}  // namespace brevolt
