#pragma once
/**
 * @file chunk_supply.h
 * Fresh memory for the result store's arena, made ready on a thread of its own.
 */

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevolt {

/**
 * Chunks of `chunkBytes` in huge pages, mapped and touched ahead of need. Mapping takes
 * the process's address-space lock for writing, which waits for every thread faulting
 * pages in or growing its heap, some of them walkers the scheduler has set aside, and
 * the first touch of a fresh page has the system zero it (milliseconds a megabyte in a
 * virtual machine). The thread that fills chunks (the window's) should do neither: it
 * takes a ready chunk, and the supplier makes the next. When none is ready, take() maps
 * one itself, as it would without a supplier.
 *
 * How many chunks wait follows demand: `minReady` at first; twice as many each time a
 * take finds fewer than half the current aim ready, up to `maxReady`; back to `minReady`
 * (the surplus unmapped on the supplier's thread) once no chunk was taken for `idle`.
 * So a supply at rest holds minReady * chunkBytes.
 *
 * Thread-safety: take(), tryTake() and readyCount() from one thread at a time (the
 * store's owner); the supplier is this object's own thread, started by the first take or
 * tryTake (after it looked, so that one finds none ready) and joined by the destructor.
 */
class ChunkSupply {
 public:
  ChunkSupply(std::size_t chunkBytes, std::size_t minReady, std::size_t maxReady,
              std::chrono::milliseconds idle = std::chrono::milliseconds(250));
  ~ChunkSupply();
  ChunkSupply(const ChunkSupply&) = delete;
  ChunkSupply& operator=(const ChunkSupply&) = delete;

  /** A chunk of chunkBytes, freed (unmapped) by its last owner. Throws std::bad_alloc. */
  std::shared_ptr<char[]> take();

  /** As take(), but only a chunk that is ready: null, and nothing mapped here, when none is. */
  std::shared_ptr<char[]> tryTake();

  /** Chunks ready now (for tests and diagnostics). */
  std::size_t readyCount();

 private:
  void supply(std::stop_token stop);
  /** Starts the supplier if it is not running and chunks are to be kept ready; owner thread. */
  void startSupplier();
  /** Once idle: back to the smallest aim; returns the surplus for the caller to free unlocked. */
  std::vector<std::shared_ptr<char[]>> shrinkLocked();

  const std::size_t m_chunkBytes;
  const std::size_t m_minReady;
  const std::size_t m_maxReady;
  const std::chrono::milliseconds m_idle;
  std::mutex m_mutex;
  std::condition_variable_any m_wanted;           // notified when a chunk is taken
  std::vector<std::shared_ptr<char[]>> m_ready;  // guarded by m_mutex
  std::size_t m_aim;                             // guarded by m_mutex: chunks to keep ready
  std::chrono::steady_clock::time_point m_lastTake;  // guarded by m_mutex
  std::jthread m_supplier;                       // owner thread only; last: joined first
};

}  // namespace brevolt
