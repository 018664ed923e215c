#include "rules/path_rule.h"

namespace brevolt::path_rule {

unsigned factsNeeded(const JudgeContext&) { return 0; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned) {
  // A stop cuts a long row's match short; the run puts that row back unjudged.
  if (context.pathPattern != nullptr) return context.pathPattern->matches(file.path(), context.stop);
  return context.mirror.pathPattern()->matches(file.path(), context.stop);
}

}  // namespace brevolt::path_rule
