#pragma once
/**
 * @file fact_fill.h
 * Reading the facts of every row of a snapshot on worker threads, for a sort by a fact.
 */

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "results/result_store.h"

namespace brevolt {

/**
 * One fill: worker threads take the snapshot's rows in chunks and read the facts still
 * unknown into the store's fact table (shared through the snapshot). Starts in the
 * constructor; cancel() or the destructor tell the workers to stop at their next row,
 * and the destructor joins them. The public members are for the owner's thread; the
 * counts may be read while the workers run.
 */
class FactFill {
 public:
  /** Starts `workers` threads (at least 1) over rows; out of threads, fewer run. */
  FactFill(RowSnapshot rows, std::size_t workers);
  ~FactFill();
  FactFill(const FactFill&) = delete;
  FactFill& operator=(const FactFill&) = delete;

  /** Tells the workers to stop soon; finished() turns true once they have. */
  void cancel() { m_giveUp.store(true, std::memory_order_relaxed); }
  /** True once every worker has ended (all rows read, or cancelled). */
  bool finished() const { return m_running.load(std::memory_order_acquire) == 0; }
  /** True when it ended without being cancelled: every row's facts are known. */
  bool complete() const { return finished() && !m_giveUp.load(std::memory_order_relaxed); }
  /** Rows looked at so far, of total(). */
  std::size_t done() const { return m_done.load(std::memory_order_relaxed); }
  std::size_t total() const { return m_rows.size(); }

 private:
  void work() noexcept;

  RowSnapshot m_rows;
  std::atomic<bool> m_giveUp{false};
  std::atomic<std::size_t> m_next{0};     // first row of the next chunk to take
  std::atomic<std::size_t> m_done{0};
  std::atomic<std::size_t> m_running{0};  // workers not yet ended
  std::vector<std::jthread> m_workers;    // last: joined before the rest goes
};

}  // namespace brevolt
