#pragma once
/**
 * @file same_rows.h
 * Whether a store holds exactly the rows of a snapshot, compared row by row in linear
 * time, without sorting either side, on a thread of its own.
 */

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "results/result_store.h"

namespace brevolt {

class KeptTable;

/**
 * Decides whether the rows of a store are, as a multiset, exactly those of a kept snapshot
 * (same bytes, each as often). At once a thread hashes the kept rows into a table (keyed,
 * so crafted names cannot pile into one probe chain; about 8 bytes a kept row); once
 * compareWith names the store, it takes each of the store's rows out of the table, the
 * bytes compared. Nothing is sorted and nothing is decided by a hash alone.
 *
 * Made, used and destroyed on the store's owner thread. Between compareWith and finished()
 * the owner must not change the store (see ResultStore::forEachRow); the destructor stops
 * the thread (within a few thousand rows) and joins it.
 */
class SameRowsCheck {
 public:
  /** Starts hashing kept's rows; the check holds kept until takeRows. */
  explicit SameRowsCheck(RowSnapshot kept);
  ~SameRowsCheck();
  SameRowsCheck(const SameRowsCheck&) = delete;
  SameRowsCheck& operator=(const SameRowsCheck&) = delete;

  /** Compares store's rows with the kept ones (once; no merge may be in progress). */
  void compareWith(const ResultStore& store);
  /** True once compareWith's answer is in. Never blocks. */
  bool finished() const { return m_finished.load(std::memory_order_acquire); }
  /** The answer, once finished(): false also when memory ran out. */
  bool same() const { return m_same; }
  /** Blocks until finished() and gives the answer (tests and benchmarks). */
  bool waitForAnswer();
  /** Stops the thread and hands the kept rows back; the check is spent. */
  RowSnapshot takeRows();

 private:
  void run() noexcept;
  void stop();

  RowSnapshot m_kept;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  bool m_same = false;  // written by the thread before m_finished
  std::mutex m_mutex;
  std::condition_variable m_woken;
  const ResultStore* m_store = nullptr;  // guarded by m_mutex
  std::thread m_thread;                  // last: started once the rest is set up
};

/** SameRowsCheck of kept against store, waited for. Needs no merge in progress. */
bool holdsSameRows(const RowSnapshot& kept, const ResultStore& store);

}  // namespace brevolt
