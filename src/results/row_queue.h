#pragma once
/**
 * @file row_queue.h
 * The hand-over of result rows from worker threads to the window thread.
 */

#include <cstddef>
#include <mutex>
#include <vector>

#include "results/row_batch.h"

namespace brevolt {

/**
 * A lock-protected list of row batches. Workers push whole batches; the window thread
 * takes everything on a short timer and once more when a run ends. Nobody ever waits
 * for anybody longer than one vector swap.
 */
class RowQueue {
 public:
  /** Hands a batch over (any thread). Empty batches are dropped. */
  void push(RowBatch&& batch) {
    if (batch.empty()) return;
    std::lock_guard lock(m_mutex);
    m_batches.push_back(std::move(batch));
  }

  /** Takes every batch pushed so far, in push order (any thread, usually the window's). */
  std::vector<RowBatch> takeAll() {
    std::vector<RowBatch> out;
    std::lock_guard lock(m_mutex);
    out.swap(m_batches);
    return out;
  }

 private:
  std::mutex m_mutex;
  std::vector<RowBatch> m_batches;  // guarded by m_mutex
};

/**
 * One worker's side of a RowQueue: rows gather in a private batch that is handed over
 * when it is large enough and when the collector is flushed or destroyed. Not
 * thread-safe; one per worker thread.
 */
class RowCollector {
 public:
  /** rowsPerBatch: how many rows make a batch worth handing over. */
  explicit RowCollector(RowQueue& queue, std::size_t rowsPerBatch = 512)
      : m_queue(queue), m_rowsPerBatch(rowsPerBatch) {}
  ~RowCollector() { flush(); }
  RowCollector(const RowCollector&) = delete;
  RowCollector& operator=(const RowCollector&) = delete;

  /** Adds one row. */
  void add(std::string_view row) {
    m_batch.add(row);
    if (m_batch.size() >= m_rowsPerBatch) flush();
  }

  /** Hands over what has gathered. */
  void flush() {
    if (m_batch.empty()) return;
    m_queue.push(std::move(m_batch));
    m_batch = RowBatch();
  }

 private:
  RowQueue& m_queue;
  std::size_t m_rowsPerBatch;
  RowBatch m_batch;
};

}  // namespace brevolt
