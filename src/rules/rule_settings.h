#pragma once
/**
 * @file rule_settings.h
 * Every rule control at one moment, as one value: what the window's controls or
 * brevolt-find's options say, handed to the workers in one way by both programs.
 */

#include <cstdint>

#include "common/datetime.h"
#include "common/text.h"
#include "platform/file_facts.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

namespace brevolt {

/**
 * The rule controls as plain data. Part of it is read live by the workers (through the
 * RuleMirror), part is fixed when a run starts (the RuleSnapshot). A value: any thread
 * may make, copy and read one.
 */
struct RuleSettings {
  Text filePattern = "*";  ///< the search's file-name pattern ("文件名")

  bool sizeRuleOn = false;   ///< "文件大小"
  std::int64_t minSize = 0;  ///< lower bound in bytes, inclusive (sizeBound of the typed text)
  std::int64_t maxSize = 0;  ///< upper bound in bytes, inclusive

  bool attributeRuleOn = false;  ///< "文件属性"
  bool containmentMode = false;  ///< "匹配属性": containment, else exact
  int attributeMask = 0;         ///< ticked bits: read-only 1, hidden 2, system 4, archive 32

  bool timeRuleOn = false;                 ///< "文件时间"
  TimeKind timeKind = TimeKind::Modified;  ///< brevolt-find's default; the window always says
  DateTime dateFrom = 0;                   ///< any time of the first day
  DateTime dateTo = 0;                     ///< any time of the last day

  bool invert = false;      ///< "规则相反"
  bool pathRuleOn = false;  ///< "路径匹配" (the re-filter only)
  Text pathPattern = "*";   ///< the re-filter's path pattern

  bool contentRuleOn = false;  ///< "包含文字"
  Text contentText;            ///< the text looked for (UTF-8)
  bool wholeBinary = false;    ///< "含二进制": binary files are searched past their first NUL

  /**
   * Publishes every field the workers read live into mirror, the switches before the
   * patterns. Any thread; a run in progress sees each change at its next file or row.
   */
  void applyTo(RuleMirror& mirror) const;

  /**
   * The snapshot a run starts with: both size bounds, the attribute mask, the two days
   * (times of day cleared) and their instants (setDayInstants).
   */
  RuleSnapshot snapshot() const;
};

}  // namespace brevolt
