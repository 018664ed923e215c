#include "results/chunk_supply.h"

#include <new>

#include "results/huge_pages.h"

namespace brevolt {
namespace {

constexpr std::size_t kPageBytes = 4096;

std::shared_ptr<char[]> mapChunk(std::size_t bytes) {
  return std::shared_ptr<char[]>(static_cast<char*>(mapHugePages(bytes)),
                                 [bytes](char* p) { unmapHugePages(p, bytes); });
}

}  // namespace

ChunkSupply::ChunkSupply(std::size_t chunkBytes, std::size_t ready) : m_chunkBytes(chunkBytes), m_readyMax(ready) {}

ChunkSupply::~ChunkSupply() {
  if (m_supplier.joinable()) {
    m_supplier.request_stop();
    m_supplier.join();
  }
}

std::shared_ptr<char[]> ChunkSupply::take() {
  if (!m_supplier.joinable() && m_readyMax > 0) {
    try {
      m_supplier = std::jthread([this](std::stop_token stop) { supply(stop); });
    } catch (...) {
      // No thread to be had: every chunk is mapped here, as without a supply.
    }
  }
  {
    std::lock_guard lock(m_mutex);
    if (!m_ready.empty()) {
      std::shared_ptr<char[]> chunk = std::move(m_ready.back());
      m_ready.pop_back();
      m_wanted.notify_one();
      return chunk;
    }
  }
  m_wanted.notify_one();
  return mapChunk(m_chunkBytes);
}

void ChunkSupply::supply(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      m_wanted.wait(lock, stop, [this] { return m_ready.size() < m_readyMax; });
      if (stop.stop_requested()) return;
    }
    std::shared_ptr<char[]> chunk;
    try {
      chunk = mapChunk(m_chunkBytes);
    } catch (...) {
      return;  // out of address space: the owner maps its own and meets the error there
    }
    // The system zeroes a page at its first touch: here, not on the thread that fills it.
    for (std::size_t at = 0; at < m_chunkBytes; at += kPageBytes) chunk[at] = 0;
    std::lock_guard lock(m_mutex);
    m_ready.push_back(std::move(chunk));
  }
}

}  // namespace brevolt
