#include "rules/attribute_rule.h"

namespace brevolt::attribute_rule {

bool isOn(const JudgeContext& context) { return context.mirror.attributeRuleOn.load(std::memory_order_relaxed); }

unsigned factsNeeded(const JudgeContext&) { return FactNeed::kAttributes; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned needs) {
  const int word = file.facts(needs | FactNeed::kAttributes).attributes;
  if (context.mirror.containmentMode.load()) return hasTickedAttributes(word, context.mirror.tickedAttributes.load());
  return word == context.snapshot.attrMask;
}

}  // namespace brevolt::attribute_rule
