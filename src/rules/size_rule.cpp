/*
 * Checks the size rule: one facts() call fetches the caller's needs plus the size, compared
 * inclusively against the snapshot bounds.
 */
#include "rules/size_rule.h"

namespace brevolt::size_rule {

unsigned factsNeeded(const JudgeContext&) { return FactNeed::kSize; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned needs) {
  const std::int64_t size = file.facts(needs | FactNeed::kSize).size;
  return size >= context.snapshot.minSize && size <= context.snapshot.maxSize;
}

}  // namespace brevolt::size_rule
