#include "window/row_drain.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "results/result_store.h"
#include "window/result_list.h"

namespace brevolt {
namespace {

constexpr std::size_t kBatchRows = 500;

/** A queue holding `batches` batches of kBatchRows short made-up paths in no order. */
void fillQueue(RowQueue& queue, std::size_t batches) {
  std::mt19937 rng(11);
  for (std::size_t b = 0; b < batches; ++b) {
    RowBatch batch;
    for (std::size_t i = 0; i < kBatchRows; ++i) batch.add("/r/" + std::to_string(rng()));
    queue.push(std::move(batch));
  }
}

bool processUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool shownInOrder(const ResultModel& model) {
  for (std::int64_t i = 1; i < model.shownCount(); ++i) {
    if (compareRowTexts(model.rowText(i - 1), model.rowText(i)) > 0) return false;
  }
  return true;
}

// A stopped run with millions of rows still queued: the end comes at once, not after every
// row is copied and sorted; every batch reaches the list whole, and the count the status
// shows is what the list holds once sorted.
TEST(RowDrain, APromptEndingTakesEveryQueuedRowAtOnceAndSortsThemAfter) {
  ResultModel model;
  RowQueue queue;
  fillQueue(queue, 6000);  // 3,000,000 rows
  RowDrain drain(model, 50);
  drain.start(queue);
  bool done = false;
  std::int64_t countAtDone = -1;
  bool shownAtDone = true;
  QElapsedTimer clock;
  clock.start();
  drain.finishThen(
      [&] {
        done = true;
        countAtDone = model.count();
        shownAtDone = model.allShown();
      },
      RowDrain::Ending::Prompt);
  ASSERT_TRUE(processUntil([&] { return done; }));
  // Generous for a loaded machine; copying and sorting every row takes seconds.
  EXPECT_LT(clock.elapsed(), 1000);
  EXPECT_EQ(countAtDone, 6000 * static_cast<std::int64_t>(kBatchRows));
  EXPECT_FALSE(shownAtDone);  // the sorting was not waited for
  ASSERT_TRUE(processUntil([&] { return model.allShown(); }));
  EXPECT_EQ(model.shownCount(), countAtDone);
  EXPECT_TRUE(shownInOrder(model));
}

// The complete ending shows every row in order before it reports the end, and a stop
// confirmed meanwhile turns it into the prompt one.
TEST(RowDrain, ACompleteEndingShowsEveryRowAndAStopCutsItShort) {
  {
    ResultModel model;
    RowQueue queue;
    fillQueue(queue, 200);
    RowDrain drain(model, 50);
    drain.start(queue);
    bool done = false;
    drain.finishThen([&] { done = model.allShown(); });
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_EQ(model.shownCount(), 200 * static_cast<std::int64_t>(kBatchRows));
    EXPECT_TRUE(shownInOrder(model));
  }
  {
    ResultModel model;
    RowQueue queue;
    fillQueue(queue, 6000);
    RowDrain drain(model, 50);
    drain.start(queue);
    bool done = false;
    drain.finishThen([&] { done = true; });
    QCoreApplication::processEvents();  // a turn or so of the complete ending
    QElapsedTimer clock;
    clock.start();
    drain.endPromptly();
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(model.count(), 6000 * static_cast<std::int64_t>(kBatchRows));
  }
}

// Views and screen readers hear of new rows a few times a second, not once per batch.
TEST(RowDrain, AFloodOfBatchesGivesFewInsertionNotices) {
  for (SortMode mode : {SortMode::Unsorted, SortMode::Ascending}) {
    ResultModel model;
    model.setSortMode(mode);
    int notices = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++notices; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++notices; });
    RowQueue queue;
    RowDrain drain(model, 10);
    drain.start(queue);
    QElapsedTimer clock;
    clock.start();
    std::mt19937 rng(3);
    // A batch every 2 ms for half a second, as a busy search delivers them.
    while (clock.elapsed() < 500) {
      RowBatch batch;
      for (int i = 0; i < 50; ++i) batch.add("/f/" + std::to_string(rng()));
      queue.push(std::move(batch));
      processUntil([] { return false; }, 2);
    }
    bool done = false;
    drain.finishThen([&] { done = true; });
    ASSERT_TRUE(processUntil([&] { return done; }));
    EXPECT_GT(model.shownCount(), 0);
    EXPECT_LE(notices, 2 * 5) << "mode " << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace brevolt
