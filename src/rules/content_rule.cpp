#include "rules/content_rule.h"

#include <string>

#include "platform/content_reader.h"

namespace brevolt::content_rule {
namespace {

/**
 * The reader of this thread. Search and re-filter workers are threads of their run, so
 * each worker has its own buffer, freed when the run's threads end.
 */
ContentReader& threadReader() {
  thread_local ContentReader reader;
  return reader;
}

}  // namespace

unsigned factsNeeded(const JudgeContext&) { return 0; }

bool passes(FileProbe& file, const JudgeContext& context, unsigned) {
  const std::shared_ptr<const ContentNeedle> needle = context.mirror.contentNeedle();
  int dirFd = -1;
  const char* name = nullptr;
  std::string scratch;
  if (!file.openAt(dirFd, name, scratch)) return false;
  int error = 0;
  const bool whole = context.mirror.wholeBinary.load(std::memory_order_relaxed);
  const ContentVerdict verdict = threadReader().search(dirFd, name, *needle, whole, context.stop, error);
  if (verdict == ContentVerdict::Unreadable && context.onUnreadable != nullptr && *context.onUnreadable) {
    (*context.onUnreadable)(file.path(), error);
  }
  return verdict == ContentVerdict::Match;
}

}  // namespace brevolt::content_rule
