#pragma once
/**
 * @file row_queue.h
 * The hand-over of result rows from worker threads to the window thread.
 */

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "results/row_batch.h"

namespace brevolt {

/**
 * A lock-protected list of row batches. Workers push whole batches; the window thread
 * takes everything on a short timer and once more when a run ends. Unbounded, nobody
 * ever waits for anybody longer than one vector swap. Bounded, a push waits while the
 * batches not yet taken hold the bound or more, so producers faster than their consumer
 * hold a fixed amount of memory; its consumer must then keep taking until every
 * producer has ended (else they wait for ever). Batches travel by move, and consumers
 * give their emptied batches back, so workers refill warm buffers instead of allocating.
 */
class RowQueue {
 public:
  /** maxPendingBytes: the bound, in bytes of rows and their offsets; 0: unbounded. */
  explicit RowQueue(std::size_t maxPendingBytes = 0) : m_maxPendingBytes(maxPendingBytes) {}

  /**
   * Hands a batch over (any thread). Empty batches are dropped. Bounded, it first waits
   * until the pending batches are below the bound (a batch into an empty queue never
   * waits, however large).
   */
  void push(RowBatch&& batch) {
    if (batch.empty()) return;
    const std::size_t bytes = footprint(batch);
    std::unique_lock lock(m_mutex);
    if (m_maxPendingBytes != 0) m_taken.wait(lock, [this] { return m_pendingBytes < m_maxPendingBytes; });
    m_batches.push_back(std::move(batch));
    m_pendingBytes += bytes;
  }

  /** Gives a consumed batch back for reuse (any thread); it is cleared, keeping its buffers. */
  void recycle(RowBatch&& batch) {
    batch.clear();
    std::lock_guard lock(m_mutex);
    if (m_spares.size() < kMaxSpares) m_spares.push_back(std::move(batch));
  }

  /**
   * Gives consumed batches back for reuse without waiting: when a producer holds the lock
   * this instant, returns false and leaves spent alone. Otherwise every batch of spent
   * is kept, whatever the number, and spent is left empty (its capacity kept). For a
   * consumer that must never wait for a producer, such as the window thread: a producer
   * of lower priority preempted while holding the lock would stall it, and a batch it
   * freed itself would wait for the producer's allocator lock. dropSpares() gives the
   * memory back once the producers have ended.
   */
  bool tryRecycle(std::vector<RowBatch>& spent) {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    for (RowBatch& batch : spent) {
      batch.clear();
      m_spares.push_back(std::move(batch));
    }
    spent.clear();
    return true;
  }

  /** Frees the spare batches (any thread; best once the producers have ended). */
  void dropSpares() {
    std::vector<RowBatch> spares;
    {
      std::lock_guard lock(m_mutex);
      spares.swap(m_spares);
    }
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
    {
      std::lock_guard lock(m_mutex);
      out.swap(m_batches);
      m_pendingBytes = 0;
    }
    if (m_maxPendingBytes != 0) m_taken.notify_all();
    return out;
  }

  /**
   * takeAll without waiting, into taken (which must be empty; the two swap their
   * buffers, so the consumer frees none of the producers' memory): false, and nothing
   * taken, when a producer holds the lock this instant. See tryRecycle.
   */
  bool tryTakeAll(std::vector<RowBatch>& taken) {
    {
      std::unique_lock lock(m_mutex, std::try_to_lock);
      if (!lock.owns_lock()) return false;
      taken.swap(m_batches);
      m_pendingBytes = 0;
    }
    if (m_maxPendingBytes != 0) m_taken.notify_all();
    return true;
  }

  /** Bytes held by batches pushed and not yet taken (any thread). */
  std::size_t pendingBytes() {
    std::lock_guard lock(m_mutex);
    return m_pendingBytes;
  }

 private:
  static constexpr std::size_t kMaxSpares = 64;
  static std::size_t footprint(const RowBatch& batch) { return batch.byteSize() + batch.size() * sizeof(std::size_t); }

  const std::size_t m_maxPendingBytes;
  std::mutex m_mutex;
  std::condition_variable m_taken;  // notified when the batches are taken
  std::vector<RowBatch> m_batches;  // guarded by m_mutex
  std::size_t m_pendingBytes = 0;   // guarded by m_mutex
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
      : m_queue(queue), m_rowsPerBatch(rowsPerBatch), m_bytesPerBatch(bytesPerBatch) {
    makeRoom();
  }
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
    flushIfFull();
  }

  /** Adds one row with its facts, read already (its bytes are copied). */
  void add(std::string_view row, const RowFacts& facts) {
    m_batch.add(row, facts);
    flushIfFull();
  }

  /** Hands the batch over once it is full. */
  void flushIfFull() {
    if (m_batch.size() >= m_rowsPerBatch || m_batch.byteSize() >= m_bytesPerBatch) flush();
  }

  /** Hands over what has gathered (nothing when empty). May throw std::bad_alloc. */
  void flush() {
    if (m_batch.empty()) return;
    m_queue.push(std::move(m_batch));
    m_batch = m_queue.takeSpare();
    makeRoom();
  }

 private:
  /**
   * A fresh batch gets its full room at once: grown by doubling it would be copied a
   * dozen times, and its last growth would pass malloc's threshold for a mapping of its
   * own, each taking the address-space lock that the window thread may be waiting for.
   */
  void makeRoom() { m_batch.reserve(m_bytesPerBatch + kRoomForLastRow, m_rowsPerBatch); }
  /** Room beyond bytesPerBatch for the row that reaches it; a longer row still fits, by growing. */
  static constexpr std::size_t kRoomForLastRow = 8 * 1024;

  RowQueue& m_queue;
  std::size_t m_rowsPerBatch;
  std::size_t m_bytesPerBatch;
  RowBatch m_batch;
};

}  // namespace brevolt
