#pragma once
/**
 * @file attribute_rule.h
 * "文件属性": in containment mode ("匹配属性") the file has every ticked attribute, the
 * boxes read now; otherwise its attribute word equals the snapshot's mask exactly. A file
 * that cannot be read has the word -1: it contains everything and equals no mask.
 */

#include "rules/rule.h"

namespace brevolt::attribute_rule {

/** True while "文件属性" is ticked. */
inline bool isOn(const JudgeContext& context) {
  return context.mirror.attributeRuleOn.load(std::memory_order_relaxed);
}
/** The attribute word. */
unsigned factsNeeded(const JudgeContext& context);
/** Containment or exact match, as the mode button says now. */
bool passes(FileProbe& file, const JudgeContext& context, unsigned needs);

}  // namespace brevolt::attribute_rule

namespace brevolt {
inline constexpr Rule kAttributeRule{attribute_rule::isOn, attribute_rule::factsNeeded, attribute_rule::passes};
}  // namespace brevolt
