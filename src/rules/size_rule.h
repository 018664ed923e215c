#pragma once
/**
 * @file size_rule.h
 * "文件大小": the size lies within the snapshot's bounds, both inclusive. A file whose
 * size cannot be read (-1) fails any bound that is not negative.
 */

#include "rules/rule.h"

namespace brevolt::size_rule {

/** True while "文件大小" is ticked. */
inline bool isOn(const JudgeContext& context) {
  return context.mirror.sizeRuleOn.load(std::memory_order_relaxed);
}
/** The size. */
unsigned factsNeeded(const JudgeContext& context);
/** minSize <= size <= maxSize. */
bool passes(FileProbe& file, const JudgeContext& context, unsigned needs);

}  // namespace brevolt::size_rule

namespace brevolt {
inline constexpr Rule kSizeRule{size_rule::isOn, size_rule::factsNeeded, size_rule::passes};
}  // namespace brevolt
