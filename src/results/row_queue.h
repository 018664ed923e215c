#pragma once
/**
 * @file row_queue.h
 * The hand-over of result rows from worker threads to the window thread.
 */

#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "results/row_batch.h"

namespace brevolt {

/**
 * A lock-protected list of row batches. Workers push whole batches; the window thread
 * takes everything on a short timer and once more when a run ends. Nobody ever waits
 * for anybody longer than one vector swap. Batches travel by move, and consumers give
 * their emptied batches back, so workers refill warm buffers instead of allocating.
 */
class RowQueue {
 public:
  /** Hands a batch over (any thread). Empty batches are dropped. */
  void push(RowBatch&& batch) {
    if (batch.empty()) return;
    std::lock_guard lock(m_mutex);
    m_batches.push_back(std::move(batch));
  }

  /** Gives a consumed batch back for reuse (any thread); it is cleared, keeping its buffers. */
  void recycle(RowBatch&& batch) {
    batch.clear();
    std::lock_guard lock(m_mutex);
    if (m_spares.size() < kMaxSpares) m_spares.push_back(std::move(batch));
  }

  /** A cleared batch with buffers from an earlier round, or a fresh one (any thread). */
  RowBatch takeSpare() {
    std::lock_guard lock(m_mutex);
    if (m_spares.empty()) return {};
    RowBatch spare = std::move(m_spares.back());
    m_spares.pop_back();
    return spare;
  }

  /** Takes every batch pushed so far, in push order (any thread, usually the window's). */
  std::vector<RowBatch> takeAll() {
    std::vector<RowBatch> out;
    std::lock_guard lock(m_mutex);
    out.swap(m_batches);
    return out;
  }

 private:
  static constexpr std::size_t kMaxSpares = 64;
  std::mutex m_mutex;
  std::vector<RowBatch> m_batches;  // guarded by m_mutex
  std::vector<RowBatch> m_spares;   // guarded by m_mutex
};

/**
 * One worker thread's side of a RowQueue. Rows gather in a private batch that is handed
 * over when it holds rowsPerBatch rows or bytesPerBatch bytes, on flush(), and on
 * destruction. A batch travels by move, without a copy; the next one reuses the buffers
 * of a batch the consumer gave back (RowQueue::recycle). Not thread-safe: one per thread.
 * The queue must outlive the collector.
 */
class RowCollector {
 public:
  explicit RowCollector(RowQueue& queue, std::size_t rowsPerBatch = 512, std::size_t bytesPerBatch = 64 * 1024)
      : m_queue(queue), m_rowsPerBatch(rowsPerBatch), m_bytesPerBatch(bytesPerBatch) {}
  /** Hands over the rest; a batch that cannot be queued (out of memory) is lost. */
  ~RowCollector() {
    try {
      flush();
    } catch (...) {
    }
  }
  RowCollector(const RowCollector&) = delete;
  RowCollector& operator=(const RowCollector&) = delete;

  /** Adds one row (its bytes are copied). */
  void add(std::string_view row) {
    m_batch.add(row);
    if (m_batch.size() >= m_rowsPerBatch || m_batch.byteSize() >= m_bytesPerBatch) flush();
  }

  /** Hands over what has gathered (nothing when empty). May throw std::bad_alloc. */
  void flush() {
    if (m_batch.empty()) return;
    m_queue.push(std::move(m_batch));
    m_batch = m_queue.takeSpare();
  }

 private:
  RowQueue& m_queue;
  std::size_t m_rowsPerBatch;
  std::size_t m_bytesPerBatch;
  RowBatch m_batch;
};

}  // namespace brevolt
