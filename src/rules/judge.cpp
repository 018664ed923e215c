#include "rules/judge.h"

#include <utility>

#include "rules/rule_list.h"

namespace brevolt {
namespace {

// Asked at every file: spelled out over the list's indices, so that each rule's isOn is a
// known function the compiler inlines, not a call through the table.
template <std::size_t... I>
bool anyOn(const JudgeContext& context, std::index_sequence<I...>) {
  return (kRules[I].isOn(context) || ...);
}

template <std::size_t... I>
unsigned switchesAndNeeds(const JudgeContext& context, bool* on, std::index_sequence<I...>) {
  unsigned needs = 0;
  ((on[I] = kRules[I].isOn(context), needs |= on[I] ? kRules[I].factsNeeded(context) : 0u), ...);
  return needs;
}

constexpr auto kRuleIndices = std::make_index_sequence<std::size(kRules)>();

}  // namespace

bool anyRuleOn(const JudgeContext& context) { return anyOn(context, kRuleIndices); }

bool judge(FileProbe& file, const JudgeContext& context) {
  const bool invert = context.mirror.invert.load(std::memory_order_relaxed);
  bool on[std::size(kRules)];
  const unsigned needs = switchesAndNeeds(context, on, kRuleIndices);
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
