#include "rules/judge.h"

#include "rules/rule_list.h"

namespace brevolt {

bool anyRuleOn(const JudgeContext& context) {
  for (const Rule& rule : kRules) {
    if (rule.isOn(context)) return true;
  }
  return false;
}

bool judge(FileProbe& file, const JudgeContext& context) {
  const bool invert = context.mirror.invert.load(std::memory_order_relaxed);
  bool on[std::size(kRules)];
  unsigned needs = 0;
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    on[i] = kRules[i].isOn(context);
    if (on[i]) needs |= kRules[i].factsNeeded(context);
  }
  for (std::size_t i = 0; i < std::size(kRules); ++i) {
    if (on[i] && !kRules[i].passes(file, context, needs)) return invert;
  }
  return !invert;
}

bool judge(std::string_view path, const RuleSnapshot& snapshot, const RuleMirror& mirror) {
  FileProbe file(path);
  return judge(file, JudgeContext{snapshot, mirror});
}

}  // namespace brevolt
