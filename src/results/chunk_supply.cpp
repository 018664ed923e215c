#include "results/chunk_supply.h"

#include <algorithm>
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

ChunkSupply::ChunkSupply(std::size_t chunkBytes, std::size_t minReady, std::size_t maxReady,
                         std::chrono::milliseconds idle)
    : m_chunkBytes(chunkBytes),
      m_minReady(minReady),
      m_maxReady(std::max(minReady, maxReady)),
      m_idle(idle),
      m_aim(minReady) {}

ChunkSupply::~ChunkSupply() {
  if (m_supplier.joinable()) {
    m_supplier.request_stop();
    m_supplier.join();
  }
}

std::shared_ptr<char[]> ChunkSupply::take() {
  std::shared_ptr<char[]> chunk = tryTake();
  return chunk ? chunk : mapChunk(m_chunkBytes);
}

std::shared_ptr<char[]> ChunkSupply::tryTake() {
  std::shared_ptr<char[]> chunk;
  {
    std::lock_guard lock(m_mutex);
    m_lastTake = std::chrono::steady_clock::now();
    // Rows come faster than chunks are made: keep more ready.
    if (m_ready.size() * 2 < m_aim || m_ready.empty()) m_aim = std::min(m_maxReady, std::max<std::size_t>(1, m_aim * 2));
    if (!m_ready.empty()) {
      chunk = std::move(m_ready.back());
      m_ready.pop_back();
    }
  }
  // Started after the first look, so the first take always finds none ready.
  startSupplier();
  m_wanted.notify_one();
  return chunk;
}

void ChunkSupply::startSupplier() {
  if (m_supplier.joinable() || m_maxReady == 0) return;
  try {
    m_supplier = std::jthread([this](std::stop_token stop) { supply(stop); });
  } catch (...) {
    // No thread to be had: every chunk is mapped by take(), as without a supply.
  }
}

std::size_t ChunkSupply::readyCount() {
  std::lock_guard lock(m_mutex);
  return m_ready.size();
}

std::vector<std::shared_ptr<char[]>> ChunkSupply::shrinkLocked() {
  std::vector<std::shared_ptr<char[]>> surplus;
  m_aim = m_minReady;
  while (m_ready.size() > m_aim) {
    surplus.push_back(std::move(m_ready.back()));
    m_ready.pop_back();
  }
  return surplus;
}

void ChunkSupply::supply(std::stop_token stop) {
  for (;;) {
    std::vector<std::shared_ptr<char[]>> surplus;  // unmapped here, outside the lock
    {
      std::unique_lock lock(m_mutex);
      const auto wanted = [this] { return m_ready.size() < m_aim; };
      if (m_aim == m_minReady) {
        m_wanted.wait(lock, stop, wanted);
      } else if (!m_wanted.wait_until(lock, stop, m_lastTake + m_idle, wanted) && !stop.stop_requested() &&
                 std::chrono::steady_clock::now() >= m_lastTake + m_idle) {
        surplus = shrinkLocked();
      }
      if (stop.stop_requested()) return;
      if (!wanted()) continue;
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
