#pragma once
/**
 * @file judge.h
 * The one place where the rules (rule_list.h) and "规则相反" are applied: the search's
 * workers, its root-files pass, the re-filter and brevolt-find all ask judge().
 */

#include <string_view>

#include "rules/rule.h"

namespace brevolt {

/** True when any rule is on now (the path rule only for the re-filter). Any thread. */
bool anyRuleOn(const JudgeContext& context);

/**
 * True when the file is listed: every rule that is on passes it, in the list's order and
 * the first rejection ending the test, and the result is flipped while "规则相反" is
 * ticked. The switches and the inversion are read now; the file's facts are read once,
 * and not at all when no rule is on. An unreadable file gets the rules' failure values.
 * Called on the worker's own thread with its own context.
 */
bool judge(FileProbe& file, const JudgeContext& context);

/** judge() of a full path, as the search judges it (no path rule). Any thread. */
bool judge(std::string_view path, const RuleSnapshot& snapshot, const RuleMirror& mirror);

}  // namespace brevolt
