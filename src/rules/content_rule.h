#pragma once
/**
 * @file content_rule.h
 * "包含文字": the file's content holds the text (content_needle.h: any case, composed or
 * decomposed, in UTF-8, GB18030 or UTF-16 with its byte-order mark). Binary files count
 * only up to their first NUL unless "含二进制" is ticked. A file that is not regular, or
 * that cannot be read, fails (the latter is told to onUnreadable). Last in the list: a
 * file is read only when every other rule has passed it, in blocks through the worker's
 * own bounded buffer, and the read ends at the first match or a stop.
 */

#include "rules/rule.h"

namespace brevolt::content_rule {

/** True while "包含文字" is ticked. */
inline bool isOn(const JudgeContext& context) {
  return context.mirror.contentRuleOn.load(std::memory_order_relaxed);
}
/** Nothing of the facts: the file is opened and read. */
unsigned factsNeeded(const JudgeContext& context);
/** Reads the file until the text is found, its end, or a stop (which fails the file). */
bool passes(FileProbe& file, const JudgeContext& context, unsigned needs);

}  // namespace brevolt::content_rule

namespace brevolt {
inline constexpr Rule kContentRule{content_rule::isOn, content_rule::factsNeeded, content_rule::passes};
}  // namespace brevolt
