#pragma once
/**
 * @file row_outlet.h
 * One walker thread's side of a RowQueue, tuned for a stream of hundreds of thousands of
 * rows: the batch being filled keeps its buffers from one hand-over to the next, and each
 * full batch travels as one exact-size copy, so no batch regrows from empty.
 */

#include <cstddef>
#include <string_view>

#include "results/row_batch.h"
#include "results/row_queue.h"

namespace brevolt {

/**
 * Gathers rows and hands them to a RowQueue in batches: when the batch holds rowsPerBatch
 * rows or bytesPerBatch bytes, on flush(), and on destruction. Not thread-safe: one per
 * thread. The queue must outlive the outlet.
 */
class RowOutlet {
 public:
  explicit RowOutlet(RowQueue& queue, std::size_t rowsPerBatch = 512, std::size_t bytesPerBatch = 64 * 1024)
      : m_queue(queue), m_rowsPerBatch(rowsPerBatch), m_bytesPerBatch(bytesPerBatch) {}
  /** Hands over the rest; a batch that cannot be copied (out of memory) is lost. */
  ~RowOutlet() {
    try {
      flush();
    } catch (...) {
    }
  }
  RowOutlet(const RowOutlet&) = delete;
  RowOutlet& operator=(const RowOutlet&) = delete;

  /** Adds one row (its bytes are copied). */
  void add(std::string_view row) {
    m_batch.add(row);
    if (m_batch.size() >= m_rowsPerBatch || m_batch.byteSize() >= m_bytesPerBatch) flush();
  }

  /** Hands over what has gathered (nothing when empty). May throw std::bad_alloc. */
  void flush() {
    if (m_batch.empty()) return;
    m_queue.push(RowBatch(m_batch));
    m_batch.clear();  // keeps the capacity for the next batch
  }

 private:
  RowQueue& m_queue;
  std::size_t m_rowsPerBatch;
  std::size_t m_bytesPerBatch;
  RowBatch m_batch;
};

}  // namespace brevolt
