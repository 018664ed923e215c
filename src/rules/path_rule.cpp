#include "rules/path_rule.h"

namespace brevolt::path_rule {

unsigned factsNeeded(const JudgeContext&) { return 0; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned) {
  if (context.pathPattern != nullptr) return context.pathPattern->matches(file.path());
  return context.mirror.pathPattern()->matches(file.path());
}

}  // namespace brevolt::path_rule
