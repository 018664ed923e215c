#pragma once
/**
 * @file time_rule.h
 * "文件时间": the chosen time (radio buttons, read now) lies on a day of the snapshot's
 * window, both days inclusive. Compared as instants where the snapshot has them, so that
 * no file needs a calendar conversion; an unreadable file has 1 January 100.
 */

#include "rules/rule.h"

namespace brevolt::time_rule {

/** True while "文件时间" is ticked. */
inline bool isOn(const JudgeContext& context) {
  return context.mirror.timeRuleOn.load(std::memory_order_relaxed);
}
/** The chosen time; also as local time where the snapshot has no instants. */
unsigned factsNeeded(const JudgeContext& context);
/** The chosen time's day lies in [dateFrom, dateTo]. */
bool passes(FileProbe& file, const JudgeContext& context, unsigned needs);

}  // namespace brevolt::time_rule

namespace brevolt {
inline constexpr Rule kTimeRule{time_rule::isOn, time_rule::factsNeeded, time_rule::passes};
}  // namespace brevolt
