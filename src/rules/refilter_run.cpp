#include "rules/refilter_run.h"

#include <utility>

#include "common/workers.h"
#include "rules/judge.h"

namespace brevolt {
namespace {

// How many rows a worker judges with one copy of the path pattern. Taking the pattern
// from the mirror costs a lock and a shared reference count, which all workers fight
// over; per row that tripled the time of a path-only re-filter. The window disables the
// path controls while a re-filter runs, so in practice the pattern never changes mid-run.
constexpr unsigned kRowsPerPatternRead = 256;

}  // namespace

std::size_t refilterWorkerCount(std::size_t rowCount) {
  if (rowCount < 500) return 1;
  if (rowCount < 5000) return 5;
  if (rowCount < 10000) return 10;
  return kMaxWorkers;
}

std::vector<RefilterRange> refilterRanges(std::size_t rowCount) {
  const std::size_t workers = refilterWorkerCount(rowCount);
  const std::size_t share = rowCount / workers;
  std::vector<RefilterRange> ranges;
  ranges.reserve(workers);
  for (std::size_t i = 0; i + 1 < workers; ++i) ranges.push_back({share * i, share});
  const std::size_t lastFirst = share * (workers - 1);
  ranges.push_back({lastFirst, rowCount - lastFirst});
  return ranges;
}

bool refilterAccepts(std::string_view path, const RuleSnapshot& snapshot, const RuleMirror& mirror) {
  FileProbe file(path);
  JudgeContext judging{snapshot, mirror};
  judging.refilter = true;
  return judge(file, judging);
}

/** A worker's copy of the mirror's path pattern, taken again every kRowsPerPatternRead rows. */
class RefilterRun::PathPatternCopy {
 public:
  explicit PathPatternCopy(const RuleMirror& mirror) : m_mirror(mirror) {}

  const WildcardPattern& current() {
    if (m_rowsLeft == 0) {
      m_pattern = m_mirror.pathPattern();
      m_rowsLeft = kRowsPerPatternRead;
    }
    --m_rowsLeft;
    return *m_pattern;
  }

 private:
  const RuleMirror& m_mirror;
  std::shared_ptr<const WildcardPattern> m_pattern;
  unsigned m_rowsLeft = 0;
};

RefilterRun::RefilterRun(RowSnapshot rows, RuleSnapshot snapshot, const RuleMirror& mirror, RowQueue& out,
                         std::function<void()> onFinished)
    : m_rows(std::move(rows)),
      m_snapshot(snapshot),
      m_mirror(mirror),
      m_out(out),
      m_onFinished(std::move(onFinished)),
      m_ranges(refilterRanges(m_rows.size())) {
  // Reserved here so that start() allocates nothing but the threads themselves.
  m_threads.reserve(m_ranges.size());
}

RefilterRun::~RefilterRun() {
  requestStop();
  for (auto& thread : m_threads) {
    if (thread.joinable()) thread.join();
  }
}

void RefilterRun::start() {
  if (m_started) return;
  m_started = true;
  // Counted in full before the first thread runs, so no early worker can see zero.
  m_liveWorkers.store(m_ranges.size());
  for (std::size_t i = 0; i < m_ranges.size(); ++i) {
    try {
      m_threads.emplace_back([this] { refilterWorker(); });
    } catch (...) {
      // No thread (std::system_error, or no memory for one). The started workers claim
      // this worker's range too; it only has to stop counting.
      m_failedStarts.fetch_add(1);
      checkRefilterDone();
    }
  }
}

void RefilterRun::requestStop() noexcept { m_stop.store(true); }

bool RefilterRun::claimRange(RefilterRange& range) noexcept {
  const std::size_t index = m_nextRange.fetch_add(1);
  if (index >= m_ranges.size()) return false;
  range = m_ranges[index];
  return true;
}

void RefilterRun::refilterWorker() noexcept {
  try {
    RowCollector collector(m_out);
    PathPatternCopy pattern(m_mirror);
    RefilterRange range;
    while (claimRange(range)) examineRange(range, pattern, collector);
    collector.flush();
  } catch (...) {
    // Only allocation can fail here; the run must still end, so swallow and count out.
  }
  checkRefilterDone();
}

void RefilterRun::examineRange(const RefilterRange& range, PathPatternCopy& pattern, RowCollector& collector) {
  const std::size_t end = range.first + range.count;
  for (std::size_t row = range.first; row < end; ++row) {
    if (m_beforeRow) m_beforeRow(row);
    if (m_stop.load(std::memory_order_relaxed)) {
      putBack(row, end, collector);
      return;
    }
    // refilterAccepts, with the worker's copy of the pattern; the switches and the
    // inversion are read per row, so those boxes stay usable while the run goes on.
    const std::string_view path = m_rows.row(row);
    FileProbe file(path);
    JudgeContext judging{m_snapshot, m_mirror};
    judging.refilter = true;
    judging.pathPattern = &pattern.current();
    judging.stop = &m_stop;
    if (judge(file, judging)) {
      addWithFacts(collector, row);
    } else if (m_stop.load(std::memory_order_relaxed)) {
      // A stop may have cut the read of this row's content: it goes back unjudged.
      putBack(row, end, collector);
      return;
    }
  }
}

void RefilterRun::addWithFacts(RowCollector& collector, std::size_t row) const {
  const RowFacts facts = m_rows.facts(row);
  if (facts.known()) {
    collector.add(m_rows.row(row), facts);
  } else {
    collector.add(m_rows.row(row));
  }
}

void RefilterRun::putBack(std::size_t first, std::size_t end, RowCollector& collector) {
  for (std::size_t row = first; row < end; ++row) addWithFacts(collector, row);
  m_putBack.fetch_add(end - first);
}

void RefilterRun::putBackUnclaimedRanges() noexcept {
  try {
    RowCollector collector(m_out);
    RefilterRange range;
    while (claimRange(range)) putBack(range.first, range.first + range.count, collector);
  } catch (...) {
    // Out of memory while saving rows: nothing better is left to do; the run still ends.
  }
}

void RefilterRun::checkRefilterDone() noexcept {
  if (m_liveWorkers.fetch_sub(1) != 1) return;
  // Ranges are left only when no worker could start; they go back unjudged.
  putBackUnclaimedRanges();
  m_finished.store(true);
  if (m_onFinished) m_onFinished();
}

}  // namespace brevolt
