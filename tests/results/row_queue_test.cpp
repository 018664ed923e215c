#include "results/row_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace brevolt {
namespace {

std::string rowOf(std::size_t producer, std::size_t index) {
  return "/producer-" + std::to_string(producer) + "/row-" + std::to_string(index);
}

// A consumer that only ever tries the lock (as the window thread does) still gets every
// row once, each producer's rows in their order, while producers push and reuse spares.
TEST(RowQueue, AConsumerThatNeverWaitsGetsEveryRowOnceInOrder) {
  constexpr std::size_t kProducers = 4;
  constexpr std::size_t kRows = 20000;
  RowQueue queue;
  std::atomic<std::size_t> running{kProducers};
  std::vector<std::thread> producers;
  for (std::size_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      {
        RowCollector rows(queue, 7);
        for (std::size_t i = 0; i < kRows; ++i) rows.add(rowOf(p, i));
      }
      running.fetch_sub(1);
    });
  }
  std::vector<std::size_t> next(kProducers, 0);
  std::vector<RowBatch> taken;
  std::vector<RowBatch> spent;
  const auto consume = [&] {
    for (RowBatch& batch : taken) {
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string row(batch.row(i));
        const std::size_t p = row[10] - '0';
        ASSERT_LT(p, kProducers) << row;
        ASSERT_EQ(row, rowOf(p, next[p])) << "a row lost, repeated or out of order";
        ++next[p];
      }
      spent.push_back(std::move(batch));
    }
    taken.clear();
    queue.tryRecycle(spent);
  };
  while (running.load() > 0) {
    if (queue.tryTakeAll(taken)) consume();
    std::this_thread::yield();
  }
  for (std::thread& t : producers) t.join();
  taken = queue.takeAll();
  consume();
  EXPECT_EQ(next, std::vector<std::size_t>(kProducers, kRows));
}

// Every batch given back without waiting becomes a spare, however many: the consumer never
// frees a producer's buffer itself.
TEST(RowQueue, EveryBatchGivenBackWithoutWaitingIsReused) {
  RowQueue queue;
  constexpr std::size_t kBatches = 200;  // more than recycle() keeps
  std::vector<RowBatch> spent(kBatches);
  std::set<const char*> buffers;
  for (RowBatch& batch : spent) {
    batch.add(std::string(100, 'x'));
    buffers.insert(batch.row(0).data());
  }
  ASSERT_TRUE(queue.tryRecycle(spent));
  EXPECT_TRUE(spent.empty());
  for (std::size_t i = 0; i < kBatches; ++i) {
    RowBatch spare = queue.takeSpare();
    ASSERT_TRUE(spare.empty());
    // Shorter than before: a reused buffer takes it in place, a fresh one is a small allocation.
    spare.add(std::string(20, 'y'));
    EXPECT_EQ(buffers.count(spare.row(0).data()), 1u) << "spare " << i << " is not a given-back buffer";
    spent.push_back(std::move(spare));
  }
}

}  // namespace
}  // namespace brevolt
