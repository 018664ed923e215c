#include "platform/thread_heaps.h"

#include <malloc.h>

namespace brevolt {

void giveThreadsTheirOwnHeaps() {
  // Far more than a search's threads (twenty walkers and a few helpers): a heap reserves
  // address space, not memory, until it is used.
  constexpr int kArenas = 256;
  mallopt(M_ARENA_MAX, kArenas);
}

}  // namespace brevolt
