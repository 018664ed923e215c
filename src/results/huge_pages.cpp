/*
 * Gives large blocks memory aligned to 2 MiB by mapping one huge page more than needed and
 * unmapping the slack at both ends, then hinting huge pages. Index blocks of 4 MiB or more take
 * this path, smaller ones the ordinary heap; freeing picks the same path from the same byte count,
 * so it must match the allocation's.
 */
#include "results/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace brevolt {
namespace {

// Index blocks from this size on are worth huge pages.
constexpr std::size_t kHugeIndexBytes = std::size_t{4} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Rounds up to whole pages: 3 MiB gives 4 MiB.
std::size_t roundToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* mapHugePages(std::size_t bytes) {
  const std::size_t size = roundToHugePages(bytes);
  // The extra page makes sure an aligned start lies inside the mapping.
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(raw, aligned - start);
  // The tail is one page less the head: a start 0.5 MiB past a boundary trims 1.5 MiB from the
  // head and 0.5 MiB from the tail.
  if (const std::size_t tail = start + size + kHugePage - (aligned + size)) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmapHugePages(void* block, std::size_t bytes) noexcept { munmap(block, roundToHugePages(bytes)); }

void* allocateIndexBytes(std::size_t bytes) {
  if (bytes < kHugeIndexBytes) return ::operator new(bytes);
  return mapHugePages(bytes);
}

void freeIndexBytes(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugeIndexBytes) {
    ::operator delete(block);
  } else {
    unmapHugePages(block, bytes);
  }
}

}  // namespace brevolt
