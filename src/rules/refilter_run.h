#pragma once
/**
 * @file refilter_run.h
 * The re-filter: the current rules applied to the rows of the result list instead of to
 * the disk, on 1, 5, 10 or 20 worker threads.
 */

#include <atomic>
#include <cstddef>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "results/result_store.h"
#include "results/row_queue.h"
#include "rules/rule_mirror.h"
#include "rules/rules.h"

namespace brevolt {

/** The rows one worker examines: 0-based index of the first row and number of rows. */
struct RefilterRange {
  std::size_t first = 0;
  std::size_t count = 0;
  bool operator==(const RefilterRange&) const = default;
};

/**
 * Number of workers for rowCount rows: 1 below 500, 5 below 5000, 10 below 10000, else 20.
 * Pure; any thread.
 */
std::size_t refilterWorkerCount(std::size_t rowCount);

/**
 * The division of rowCount rows over refilterWorkerCount(rowCount) workers: with k workers
 * and q = rowCount / k, worker i (0-based) gets {q * i, q}, the last one the remainder as
 * well (523 rows: four ranges of 104, then {416, 107}). Zero rows give one empty range.
 * Every row lies in exactly one range. Pure; any thread.
 */
std::vector<RefilterRange> refilterRanges(std::size_t rowCount);

/**
 * The re-filter's verdict on one path: judge() with the path rule (the path pattern
 * matched against the whole path, ignoring case) among the rules, the inversion applied.
 * Rule switches, the inversion and the pattern are read from the mirror now. A path that
 * cannot be examined gets the rules' failure values; nothing is reported. Any thread.
 */
bool refilterAccepts(std::string_view path, const RuleSnapshot& snapshot, const RuleMirror& mirror);

/**
 * One re-filter over a snapshot of the result list's rows. start() spreads the rows over
 * the workers of refilterRanges(); each worker judges its rows one by one (stop request,
 * then refilterAccepts, inversion included) and hands every row that passes (accepted
 * and not inverted, or rejected and inverted) to `out` in batches. The owner drains
 * `out`; the run never touches the result list itself. Rule switches and the
 * inversion are read at every row; the path pattern text every 256 rows of a worker (its
 * controls are disabled while a re-filter runs).
 *
 * A stop request makes every worker stop at its next row and put back the rows it has not
 * examined, unjudged, so a cancelled re-filter loses no row: the rows that reach `out` are
 * then the accepted part of the examined rows plus all unexamined ones. With one worker
 * (fewer than 500 rows) rows reach `out` in their snapshot order.
 *
 * The run owns its threads. Public members are for the owning thread (the window's),
 * except where a comment says otherwise. Not copyable or movable.
 */
class RefilterRun {
 public:
  /**
   * Prepares a run; starts nothing.
   * @param rows the rows to judge; the run keeps its copy (it shares the store's bytes).
   * @param snapshot the rule snapshot taken when the run was started.
   * @param mirror the controls read per row; must outlive the run.
   * @param out where passing and put-back rows go; must outlive the run.
   * @param onFinished called exactly once when the run has ended, after every row has
   *        been handed to `out`; runs on the last worker to end (or, only when thread
   *        starts failed, on the thread inside start()). It must not throw and must not
   *        destroy the run: post to the owner's thread instead. May be empty.
   */
  RefilterRun(RowSnapshot rows, RuleSnapshot snapshot, const RuleMirror& mirror, RowQueue& out,
              std::function<void()> onFinished);

  /**
   * Requests a stop and joins every worker (blocks until they have ended, at their next
   * row). A started run that had not ended yet puts its unexamined rows back into `out`
   * and calls onFinished from a worker before this returns; a run never started calls
   * nothing.
   */
  ~RefilterRun();

  RefilterRun(const RefilterRun&) = delete;
  RefilterRun& operator=(const RefilterRun&) = delete;

  /**
   * Starts the workers and returns at once. A second call does nothing. A worker whose
   * thread cannot be started is left out: the started ones take its rows over; if no
   * thread starts at all, every row is put back unjudged and the run ends inside this call.
   * Either way the run ends and onFinished runs once.
   */
  void start();

  /** Asks the workers to stop at their next row ("取消"). Any thread; never blocks. */
  void requestStop() noexcept;

  /** True once a stop has been requested. Any thread. */
  bool stopRequested() const noexcept { return m_stop.load(); }

  /** True once the run has ended (just before onFinished is called). Any thread. */
  bool finished() const noexcept { return m_finished.load(); }

  /** Rows put back unjudged by a stop (or a failed start); final once finished(). Any thread. */
  std::size_t unexaminedPutBack() const noexcept { return m_putBack.load(); }

  /** Worker threads that could not be started. Any thread. */
  std::size_t failedThreadStarts() const noexcept { return m_failedStarts.load(); }

  /** The number of workers start() launches (refilterWorkerCount of the row count). */
  std::size_t workerCount() const noexcept { return m_ranges.size(); }

  /**
   * Test seam: called on a worker thread just before each row's stop check, with the
   * row's index in the snapshot. Set it before start(); it must be thread-safe when the
   * run has several workers.
   */
  void setBeforeRowHook(std::function<void(std::size_t row)> hook) { m_beforeRow = std::move(hook); }

 private:
  class PathPatternCopy;  // a worker's copy of the path pattern

  void refilterWorker() noexcept;
  bool claimRange(RefilterRange& range) noexcept;
  void examineRange(const RefilterRange& range, PathPatternCopy& pattern, RowCollector& collector);
  void putBack(std::size_t first, std::size_t end, RowCollector& collector);
  /** Hands snapshot row `row` on, with its facts where the list knew them. */
  void addWithFacts(RowCollector& collector, std::size_t row) const;
  void putBackUnclaimedRanges() noexcept;
  void checkRefilterDone() noexcept;

  // Written before start(), read-only while workers run.
  const RowSnapshot m_rows;
  const RuleSnapshot m_snapshot;
  const RuleMirror& m_mirror;
  RowQueue& m_out;
  const std::function<void()> m_onFinished;
  const std::vector<RefilterRange> m_ranges;
  std::function<void(std::size_t)> m_beforeRow;

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<std::size_t> m_nextRange{0};     // next unclaimed index into m_ranges
  std::atomic<std::size_t> m_liveWorkers{0};   // workers not yet ended; the last one finishes
  std::atomic<std::size_t> m_putBack{0};
  std::atomic<std::size_t> m_failedStarts{0};
  bool m_started = false;                      // owner's thread only
  std::vector<std::jthread> m_threads;         // owner's thread only; declared last, joined first
};

}  // namespace brevolt
