#pragma once
/**
 * @file chunk_supply.h
 * Fresh memory for the result store's arena, made ready on a thread of its own.
 */

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevolt {

/**
 * Chunks of `chunkBytes` in huge pages, mapped and touched ahead of need. Mapping takes
 * the process's address-space lock, which a thread unmapping hundreds of megabytes can
 * hold for tens of milliseconds, and the first touch of a fresh page has the system
 * zero it (milliseconds a megabyte in a virtual machine). The thread that fills chunks
 * (the window's) should do neither: it takes a ready chunk, and the supplier makes the
 * next. When none is ready, take() maps one itself, as it would without a supplier.
 *
 * At most `ready` chunks wait, so an idle supply holds ready * chunkBytes.
 *
 * Thread-safety: take() from one thread at a time (the store's owner); the supplier is
 * this object's own thread, started by the first take() and joined by the destructor.
 */
class ChunkSupply {
 public:
  ChunkSupply(std::size_t chunkBytes, std::size_t ready);
  ~ChunkSupply();
  ChunkSupply(const ChunkSupply&) = delete;
  ChunkSupply& operator=(const ChunkSupply&) = delete;

  /** A chunk of chunkBytes, freed (unmapped) by its last owner. Throws std::bad_alloc. */
  std::shared_ptr<char[]> take();

 private:
  void supply(std::stop_token stop);

  const std::size_t m_chunkBytes;
  const std::size_t m_readyMax;
  std::mutex m_mutex;
  std::condition_variable_any m_wanted;            // notified when a chunk is taken
  std::vector<std::shared_ptr<char[]>> m_ready;   // guarded by m_mutex
  std::jthread m_supplier;                        // owner thread only; last: joined first
};

}  // namespace brevolt
