#pragma once
/**
 * @file rule.h
 * The face every rule shows the judge (judge.h): which facts it needs, whether it is on,
 * and whether a file passes it. Each rule lives in its own file; rule_list.h lists them.
 */

#include <atomic>
#include <functional>
#include <string_view>

#include "common/wildcard.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

namespace brevolt {

/**
 * What a rule reads besides the file: the run's fixed snapshot, the controls as they are
 * now, and the worker's own tools. Made by one worker for its own use; the referenced
 * objects must outlive it.
 */
struct JudgeContext {
  const RuleSnapshot& snapshot;
  const RuleMirror& mirror;
  /** The rows of the list are judged: the path rule applies (the search never applies it). */
  bool refilter = false;
  /** The worker's copy of the path pattern; null: the mirror's is taken. */
  const WildcardPattern* pathPattern = nullptr;
  /** The run's stop flag, looked at while a file's content is read or a long path matched; may be null. */
  const std::atomic<bool>* stop = nullptr;
  /**
   * Told of each file whose content could not be read (path, errno), on the worker's
   * thread; may be null. Must be thread-safe.
   */
  const std::function<void(std::string_view path, int error)>* onUnreadable = nullptr;
};

/**
 * One rule. isOn reads the controls now; factsNeeded says which FactNeed bits passes will
 * ask the probe for, so that one statx serves every rule that is on; passes is asked only
 * while isOn said yes, with the needs of every rule on. Plain functions, any thread.
 */
struct Rule {
  bool (*isOn)(const JudgeContext& context);
  unsigned (*factsNeeded)(const JudgeContext& context);
  bool (*passes)(FileProbe& file, const JudgeContext& context, unsigned needs);
};

}  // namespace brevolt
