/*
 * Checks the time rule: the radio-chosen time kind maps to its fact bit, and passes compares
 * either local calendar time or, when the snapshot has instants, raw seconds against the date
 * window.
 */
#include "rules/time_rule.h"

namespace brevolt::time_rule {
namespace {

unsigned timeNeed(TimeKind kind) {
  switch (kind) {
    case TimeKind::Created:
      return FactNeed::kCreated;
    case TimeKind::Accessed:
      return FactNeed::kAccessed;
    case TimeKind::Modified:
      break;
  }
  // Modified, and any value outside the listed kinds, asks for the modification time.
  return FactNeed::kModified;
}

}  // namespace

unsigned factsNeeded(const JudgeContext& context) {
  return timeNeed(context.mirror.timeKind.load()) | (context.snapshot.hasInstants ? 0 : FactNeed::kLocalTimes);
}

bool passes(FileProbe& file, const JudgeContext& context, unsigned needs) {
  const RuleSnapshot& s = context.snapshot;
  const TimeKind kind = context.mirror.timeKind.load();
  // Without instants, every fact is fetched and the local time's day is compared.
  if (!s.hasInstants) return !outsideDateWindow(file.facts(needs | FactNeed::kAll).time(kind), s);
  const FileFacts& facts = file.facts(needs | timeNeed(kind));
  const std::int64_t seconds = facts.instant(kind);
  // An unreadable file has the failure time, whose day is compared as it always was.
  if (seconds == kNoInstant) return !outsideDateWindow(kEarliestDateTime, s);
  return !outsideDateWindowAt(seconds, s);
}

}  // namespace brevolt::time_rule
