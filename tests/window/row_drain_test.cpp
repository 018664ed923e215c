#include "window/row_drain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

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

/** Texts of every shown row, in order. */
std::vector<std::string> shownRows(const ResultModel& model) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(model.shownCount()));
  for (std::int64_t i = 0; i < model.shownCount(); ++i) out.push_back(model.rowText(i));
  return out;
}

/**
 * One run's rows through a drain into model, in batches of kBatchRows in the given order,
 * ended as `ending` says; returns once every row is shown. With `watch`, a persistent
 * index on a row shown before the end is made and its text kept in watchedText.
 */
void runRows(ResultModel& model, const std::vector<std::string>& rows, RowDrain::Ending ending,
             QPersistentModelIndex* watch = nullptr, std::string* watchedText = nullptr) {
  RowQueue queue;
  for (std::size_t i = 0; i < rows.size(); i += kBatchRows) {
    RowBatch batch;
    for (std::size_t j = i; j < std::min(rows.size(), i + kBatchRows); ++j) batch.add(rows[j]);
    queue.push(std::move(batch));
  }
  RowDrain drain(model, 50);
  drain.start(queue);
  if (watch) {
    ASSERT_TRUE(processUntil([&] { return model.shownCount() > 0; }));
    *watch = QPersistentModelIndex(model.index(static_cast<int>(model.shownCount() / 2), 0));
    *watchedText = model.rowText(watch->row());
  }
  bool done = false;
  drain.finishThen([&] { done = true; }, ending);
  ASSERT_TRUE(processUntil([&] { return done; }));
  ASSERT_TRUE(processUntil([&] { return model.allShown(); }));
}

std::vector<std::string> sortedCopy(std::vector<std::string> rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const std::string& a, const std::string& b) { return compareRowTexts(a, b) < 0; });
  return rows;
}

// A repeated run whose rows are exactly the kept ones shows the kept rows themselves, in
// their order (nothing sorted again); any other multiset of rows is sorted afresh, never
// mixed with the kept rows. Enough rows that merges pause while the run's rows come.
TEST(RowDrain, ARepeatedRunReusesTheKeptRowsOnlyWhenItsRowsAreTheSame) {
  std::mt19937 rng(5);
  std::vector<std::string> base;
  for (int i = 0; i < 100'000; ++i) base.push_back("/tree/d" + std::to_string(rng() % 977) + "/f" + std::to_string(i));
  base.push_back(base[10]);  // a duplicate row is a row like any other
  const std::string replacement = "/tree/d1/replacement";
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    bool reused;
  };
  const std::vector<Case> cases{
      {"same rows, other order", [](std::vector<std::string>&) {}, true},
      {"one row replaced", [&](std::vector<std::string>& r) { r[500] = replacement; }, false},
      {"the duplicate made single", [](std::vector<std::string>& r) { r.pop_back(); }, false},
      {"one row more", [&](std::vector<std::string>& r) { r.push_back(replacement); }, false},
      {"one row fewer, one duplicated", [](std::vector<std::string>& r) { r[7] = r[8]; }, false},
  };
  for (RowDrain::Ending ending : {RowDrain::Ending::Complete, RowDrain::Ending::Prompt}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ending == RowDrain::Ending::Prompt ? ", prompt ending" : ""));
      ResultModel model;
      runRows(model, base, RowDrain::Ending::Complete);
      const std::vector<std::string> before = shownRows(model);
      ASSERT_EQ(before, sortedCopy(base));
      const char* keptBytes = model.store().placedRow(0).data();

      std::vector<std::string> again = base;
      c.change(again);
      std::shuffle(again.begin(), again.end(), rng);
      model.clearRowsForRepeat();
      EXPECT_EQ(model.count(), 0);
      QPersistentModelIndex watch;
      std::string watched;
      runRows(model, again, ending, &watch, &watched);
      EXPECT_EQ(model.count(), static_cast<std::int64_t>(again.size()));
      EXPECT_EQ(shownRows(model), sortedCopy(again));
      EXPECT_EQ(model.store().placedRow(0).data() == keptBytes, c.reused);
      ASSERT_TRUE(watch.isValid());
      EXPECT_EQ(model.rowText(watch.row()), watched);  // a row shown during the run stays under the index
    }
  }
}

// With every row hashing alike, any run of as many rows has the kept fingerprint: a file
// renamed between the runs (one name gone, one new), or a row's count changed, must still
// show exactly the run's rows. The same rows are still reused.
TEST(RowDrain, ARepeatWhoseFingerprintCollidesStillListsExactlyTheRunsRows) {
  std::vector<std::string> base;
  for (int i = 0; i < 70'000; ++i) base.push_back("/tree/d" + std::to_string(i % 97) + "/f" + std::to_string(i));
  base.push_back(base[20]);
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    bool reused;
  };
  const std::vector<Case> cases{
      {"one name renamed", [](std::vector<std::string>& r) { r[600] = "/tree/d1/renamed"; }, false},
      {"the duplicate moved to another row", [](std::vector<std::string>& r) { r.back() = r[30]; }, false},
      {"same rows, other order", [](std::vector<std::string>& r) { std::reverse(r.begin(), r.end()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultModel model;
    model.setRowHasherForTests([](std::string_view) { return RowHash{}; });
    runRows(model, base, RowDrain::Ending::Complete);
    ASSERT_EQ(shownRows(model), sortedCopy(base));
    const char* keptBytes = model.store().placedRow(0).data();
    std::vector<std::string> again = base;
    c.change(again);
    model.clearRowsForRepeat();
    runRows(model, again, RowDrain::Ending::Complete);
    EXPECT_EQ(shownRows(model), sortedCopy(again));
    EXPECT_EQ(model.store().placedRow(0).data() == keptBytes, c.reused);
  }
}

// While the kept rows are compared off the window thread, a row added or deleted ends the
// comparison: the list then holds the run's rows with that change, sorted, and never the
// kept ones. A list closed meanwhile ends it too.
TEST(RowDrain, AChangeWhileTheKeptRowsAreComparedListsTheRunsRows) {
  std::vector<std::string> base;
  for (int i = 0; i < 5'000; ++i) base.push_back("/r/" + std::to_string(i * 7919 % 5'003));
  RowBatch batch;
  for (const std::string& row : base) batch.add(row);
  struct Case {
    const char* name;
    std::function<void(ResultModel&, std::vector<std::string>&)> change;
  };
  const std::vector<Case> cases{
      {"a row added", [](ResultModel& m, std::vector<std::string>& r) { m.appendRow("/r/added"), r.push_back("/r/added"); }},
      {"a row deleted",
       [](ResultModel& m, std::vector<std::string>& r) {
         const std::string gone = m.rowText(0);
         m.deleteRow(0);
         r.erase(std::find(r.begin(), r.end(), gone));
       }},
      {"rows appended", [&](ResultModel& m, std::vector<std::string>& r) { m.appendRows(batch), r.insert(r.end(), base.begin(), base.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResultModel model;
    model.appendRows(batch);
    const char* keptBytes = model.store().placedRow(0).data();
    model.clearRowsForRepeat();
    model.appendBatches(std::span<const RowBatch>(&batch, 1));
    ASSERT_TRUE(processUntil([&] { return model.shownCount() > 0; }));
    model.endOfRows();  // the comparison starts; its answer is looked for on a timer
    EXPECT_FALSE(model.allShown());
    std::vector<std::string> expected = base;
    c.change(model, expected);
    model.hurry();
    ASSERT_TRUE(processUntil([&] { return model.allShown(); }));
    EXPECT_EQ(shownRows(model), sortedCopy(expected));
    EXPECT_NE(model.store().placedRow(0).data(), keptBytes);
  }
  ResultModel closed;
  closed.appendRows(batch);
  closed.clearRowsForRepeat();
  closed.appendBatches(std::span<const RowBatch>(&batch, 1));
  closed.endOfRows();
}

// Anything done to the list between the runs counts: a deleted row, or a list still being
// sorted (not waited for), leaves nothing to reuse wrongly.
TEST(RowDrain, ARepeatAfterTheListChangedListsTheRunsRows) {
  std::vector<std::string> base;
  for (int i = 0; i < 3'000; ++i) base.push_back("/r/" + std::to_string(i * 7919 % 3001));
  ResultModel model;
  runRows(model, base, RowDrain::Ending::Complete);
  model.deleteRow(0);  // the list is now one row short of what the run lists
  const char* keptBytes = model.store().placedRow(0).data();
  model.clearRowsForRepeat();
  runRows(model, base, RowDrain::Ending::Complete);
  EXPECT_EQ(shownRows(model), sortedCopy(base));
  EXPECT_NE(model.store().placedRow(0).data(), keptBytes);

  // The same rows again, now that the list holds them all: reused.
  keptBytes = model.store().placedRow(0).data();
  model.clearRowsForRepeat();
  runRows(model, base, RowDrain::Ending::Complete);
  EXPECT_EQ(shownRows(model), sortedCopy(base));
  EXPECT_EQ(model.store().placedRow(0).data(), keptBytes);
}

}  // namespace
}  // namespace brevolt
