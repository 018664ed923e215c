#pragma once
/**
 * @file path_rule.h
 * "路径匹配", the re-filter's own rule: the row's whole path matches the path pattern,
 * ignoring case. The search never applies it. Reads no facts of the file.
 */

#include "rules/rule.h"

namespace brevolt::path_rule {

/** True while "路径匹配" is ticked and the rows of the list are judged. */
inline bool isOn(const JudgeContext& context) {
  return context.refilter && context.mirror.pathRuleOn.load();
}
/** Nothing. */
unsigned factsNeeded(const JudgeContext& context);
/** The worker's copy of the pattern, or the mirror's, matches the whole path. */
bool passes(FileProbe& file, const JudgeContext& context, unsigned needs);

}  // namespace brevolt::path_rule

namespace brevolt {
inline constexpr Rule kPathRule{path_rule::isOn, path_rule::factsNeeded, path_rule::passes};
}  // namespace brevolt
