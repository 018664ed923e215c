#pragma once
/**
 * @file huge_pages.h
 * Memory in huge pages where the system gives them, for the result list's large blocks:
 * one page fault for 2 MiB instead of 512.
 */

#include <cstddef>

namespace brevolt {

/**
 * Maps bytes (rounded up to whole huge pages) aligned to a huge page and asks for huge
 * pages (a hint; small pages serve without them). Mapped memory goes back to the system
 * when unmapped, wherever the heap stands. Throws std::bad_alloc. Any thread.
 */
void* mapHugePages(std::size_t bytes);

/** Gives back a block of mapHugePages, with the bytes it was asked for. Any thread. */
void unmapHugePages(void* block, std::size_t bytes) noexcept;

/** Raw memory for IndexAllocator; large blocks are huge pages. Throws std::bad_alloc. Any thread. */
void* allocateIndexBytes(std::size_t bytes);
/** Gives back a block of allocateIndexBytes, with the bytes it was asked for. Any thread. */
void freeIndexBytes(void* block, std::size_t bytes) noexcept;

/**
 * Allocator of the row indexes (16 bytes a row, millions of rows): a block of some
 * megabytes is asked for as huge pages, so that growing or merging an index costs a few
 * page faults instead of thousands. Stateless; any thread.
 */
template <typename T>
struct IndexAllocator {
  using value_type = T;
  IndexAllocator() = default;
  template <typename U>
  IndexAllocator(const IndexAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateIndexBytes(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { freeIndexBytes(p, n * sizeof(T)); }
  friend bool operator==(const IndexAllocator&, const IndexAllocator&) { return true; }
};

}  // namespace brevolt
