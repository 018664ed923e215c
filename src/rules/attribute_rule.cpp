/*
 * Tests a file's attribute word against the mirror's ticked attributes in containment mode, or for
 * exact equality with the snapshot's mask otherwise.
 */
#include "rules/attribute_rule.h"

namespace brevolt::attribute_rule {

unsigned factsNeeded(const JudgeContext&) { return FactNeed::kAttributes; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned needs) {
  // The attribute bit is added to the caller's needs, so the word is fetched even when the passed
  // needs lack it.
  const int word = file.facts(needs | FactNeed::kAttributes).attributes;
  if (context.mirror.containmentMode.load()) return hasTickedAttributes(word, context.mirror.tickedAttributes.load());
  return word == context.snapshot.attrMask;
}

}  // namespace brevolt::attribute_rule
