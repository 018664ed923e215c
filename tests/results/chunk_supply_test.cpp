#include "results/chunk_supply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

namespace brevolt {
namespace {

// Chunks come whole, zeroed, each its own, more of them than the supplier keeps ready, and
// they outlive the supply that made them.
TEST(ChunkSupply, ChunksAreFreshZeroedDistinctAndOutliveTheSupply) {
  constexpr std::size_t kBytes = std::size_t{2} << 20;
  std::vector<std::shared_ptr<char[]>> chunks;
  {
    ChunkSupply supply(kBytes, 2, 4);
    for (int i = 0; i < 12; ++i) chunks.push_back(supply.take());
  }
  std::set<const char*> starts;
  for (const auto& chunk : chunks) {
    ASSERT_NE(chunk, nullptr);
    EXPECT_TRUE(starts.insert(chunk.get()).second) << "a chunk was handed out twice";
    EXPECT_TRUE(std::all_of(chunk.get(), chunk.get() + kBytes, [](char c) { return c == 0; }));
  }
  // Each chunk is writable end to end and overlaps no other.
  for (std::size_t i = 0; i < chunks.size(); ++i) std::fill_n(chunks[i].get(), kBytes, static_cast<char>(i + 1));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i][0], static_cast<char>(i + 1));
    EXPECT_EQ(chunks[i][kBytes - 1], static_cast<char>(i + 1));
  }
}

// With nothing to keep ready, each chunk is mapped on the caller's thread.
TEST(ChunkSupply, WithoutReadyChunksEveryTakeStillGivesAChunk) {
  ChunkSupply none(std::size_t{2} << 20, 0, 0);
  const auto a = none.take();
  const auto b = none.take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
}

/** Polls cond for up to ten seconds. */
bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Taken faster than they are made, more chunks are kept ready, up to the most; once
// none is taken for a while, the supply goes back to the least.
TEST(ChunkSupply, KeepsMoreReadyWhileChunksGoFastAndFewAgainAtRest) {
  constexpr std::size_t kBytes = std::size_t{2} << 20;
  ChunkSupply supply(kBytes, 1, 8, std::chrono::milliseconds(1000));
  std::vector<std::shared_ptr<char[]>> taken;
  taken.push_back(supply.take());
  ASSERT_TRUE(eventually([&] { return supply.readyCount() == 1; }));
  for (int i = 0; i < 6; ++i) taken.push_back(supply.take());  // faster than a chunk is made
  EXPECT_TRUE(eventually([&] { return supply.readyCount() > 1; })) << "the supply never grew";
  EXPECT_LE(supply.readyCount(), 8u);
  EXPECT_TRUE(eventually([&] { return supply.readyCount() == 1; })) << "the surplus was kept at rest";
}

}  // namespace
}  // namespace brevolt
