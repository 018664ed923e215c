#include "results/freeing_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brevolt {
namespace {

/** Notes, when destroyed, on which thread and in which place it went. */
struct Witness {
  std::mutex* mutex;
  std::vector<int>* order;
  std::vector<std::thread::id>* threads;
  int id;
  ~Witness() {
    std::lock_guard lock(*mutex);
    order->push_back(id);
    threads->push_back(std::this_thread::get_id());
  }
};

// What is given goes on the freeing thread, not the giver's, in the order given, and
// the destructor lets nothing given stay behind, however much is queued.
TEST(FreeingThread, DestroysWhatItIsGivenInOrderOffTheGiversThread) {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    FreeingThread freeing;
    for (int i = 0; i < 500; ++i) {
      // The function given holds the only reference, so whoever destroys it is the one
      // who destroys the witness.
      freeing.give(
          [witness = std::make_shared<Witness>(&mutex, &order, &threads, i)] {});
    }
  }
  ASSERT_EQ(order.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace brevolt
