/*
 * Tests reading a path's file facts (size and modification time in nanoseconds) and how
 * ResultStore keeps those facts with their rows. The store is exercised through sorts, merges,
 * deletes, snapshots, clears, and column sorts run in one step or begun, polled and taken off the
 * owner's thread. FactReader fills FactTable slots on its own thread and reports through a
 * callback. fillRowFacts fills a snapshot's table and can be told to give up. Tied values are
 * checked to end up in path order, whichever direction the column sort takes.
 */
#include "results/row_facts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "results/fact_reader.h"
#include "results/result_store.h"
#include "support/store_rows.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::rowsOf;
using testing::TempTree;

// Rows are added in the given order with no facts attached, so the store has to read each row's
// facts itself, unlike batch.add(row, facts).
RowBatch batchOf(const std::vector<std::string>& rows) {
  RowBatch batch;
  for (const std::string& row : rows) batch.add(row);
  return batch;
}

/** The store's rows in order, as names below the tree's root. */
std::vector<std::string> namesBelow(const TempTree& tree, ResultStore& store) {
  std::vector<std::string> out;
  // Drops the root and the separator after it, so root "/tmp/t" and row "/tmp/t/a" give "a"; every
  // row must lie below the tree's root.
  for (const std::string& row : rowsOf(store)) out.push_back(row.substr(tree.root().size() + 1));
  return out;
}

TEST(RowFacts, ReadsSizeAndTimeAndAGoneFileIsEmpty) {
  TempTree tree;
  const std::string file = tree.file("a.txt", "hello");
  tree.setTimes("a.txt", 1700000000);
  const RowFacts facts = readRowFacts(file);
  EXPECT_EQ(facts.size, 5);
  // The factor 1000000000 turns seconds into nanoseconds; it is widened to int64 first because
  // 1.7e18 does not fit in 32 bits.
  EXPECT_EQ(facts.mtimeNs, std::int64_t{1700000000} * 1000000000);
  EXPECT_TRUE(readRowFacts(tree.path("missing")).gone());
  // A link shows its target's facts; one that leads nowhere its own, as the rules see it.
  EXPECT_EQ(readRowFacts(tree.symlink("link", "a.txt")).size, 5);
  const std::string dangling = tree.symlink("dangling", "nowhere-at-all");
  EXPECT_EQ(readRowFacts(dangling).size, static_cast<std::int64_t>(std::string("nowhere-at-all").size()));
  // A path with an embedded NUL cannot name a file, so it reads as gone instead of being cut short
  // at the NUL.
  EXPECT_TRUE(readRowFacts(std::string("a\0b", 3)).gone());
  EXPECT_TRUE(readRowFacts("").gone());
  // A long path goes through the heap copy and still names the file.
  std::string longPath = tree.root();
  // Each pass adds eight characters, 480 in all, and the path still resolves to root/a.txt.
  for (int i = 0; i < 60; ++i) longPath += "/./././.";
  longPath += "/a.txt";
  EXPECT_EQ(readRowFacts(longPath).size, 5);
}

TEST(RowFacts, FactsFollowTheirRowsThroughSortsMergesDeletesAndSnapshots) {
  TempTree tree;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    // The names run downward while the sizes run upward: i=0 gives "f.bin" with 0 bytes and i=5
    // gives "a.bin" with 50, so creation order is the reverse of path order.
    const std::string name = std::string(1, static_cast<char>('f' - i)) + ".bin";
    paths.push_back(tree.file(name, std::string(static_cast<std::size_t>(10 * i), 'x')));
  }
  for (SortMode mode : {SortMode::Ascending, SortMode::Descending, SortMode::Unsorted}) {
    ResultStore store(mode);
    store.appendRows(batchOf(paths));
    store.settle();
    for (std::int64_t row = 0; row < store.rowCount(); ++row) {
      // A placed row's facts start unknown and are read only when fillPlacedFacts asks for them.
      EXPECT_FALSE(store.placedFacts(row).known());
      const RowFacts facts = store.fillPlacedFacts(row);
      EXPECT_EQ(facts.size, readRowFacts(store.rowText(row)).size);
      EXPECT_TRUE(store.placedFacts(row).known());
    }
    // After the delete the remaining rows shift. Each fact must still match a fresh read of its
    // own row's text, which shows the facts moved with the rows and did not stay at their old
    // indexes.
    store.deleteRows(1, 2);
    const RowSnapshot snap = store.snapshot();
    for (std::int64_t row = 0; row < store.rowCount(); ++row) {
      EXPECT_EQ(store.placedFacts(row).size, readRowFacts(store.rowText(row)).size) << row;
      EXPECT_EQ(snap.facts(static_cast<std::size_t>(row)).size, store.placedFacts(row).size);
    }
  }
}

TEST(RowFacts, ColumnSortsOrderByValueThenPathAndKeepNewRowsInThatOrder) {
  TempTree tree;
  // Sizes with ties; names so that path order differs from size order.
  const std::vector<std::pair<std::string, int>> files = {{"b", 30}, {"a", 10}, {"d", 10}, {"c", 20}, {"e", 30}};
  std::vector<std::string> paths;
  for (const auto& [name, size] : files) paths.push_back(tree.file(name, std::string(static_cast<std::size_t>(size), 'x')));
  // The missing file reads as gone. It comes first in the ascending size sort and last in the
  // descending one. In the descending path sort it comes first, because "zz-gone" sorts last by
  // path.
  const std::string gone = tree.path("zz-gone");
  paths.push_back(gone);
  auto names = [&](ResultStore& store) { return namesBelow(tree, store); };
  struct Case {
    SortMode mode;
    SortKey key;
    std::vector<std::string> expected;
  };
  // Ties keep ascending path order even in a descending sort. "a" and "d" are both 10 and "b" and
  // "e" are both 30, so each pair stays in path order in both directions.
  const std::vector<Case> cases = {
      {SortMode::Ascending, {Column::Size, false}, {"zz-gone", "a", "d", "c", "b", "e"}},
      {SortMode::Unsorted, {Column::Size, false}, {"zz-gone", "a", "d", "c", "b", "e"}},
      {SortMode::Descending, {Column::Size, true}, {"b", "e", "c", "a", "d", "zz-gone"}},
      {SortMode::Unsorted, {Column::Path, true}, {"zz-gone", "e", "d", "c", "b", "a"}},
  };
  for (const Case& c : cases) {
    ResultStore store(c.mode);
    store.appendRows(batchOf(paths));
    store.sortBy(c.key);
    EXPECT_EQ(store.sortKey(), c.key);
    EXPECT_TRUE(store.ordered());
    EXPECT_EQ(names(store), c.expected);
    // Rows that come later join the column order, one at a time and in batches.
    ResultStore later(c.mode);
    // Only two rows are present when the column sort is set. The other four then arrive singly and
    // in a batch, and they must land where a full sort would have put them.
    later.appendRows(batchOf({paths[0], paths[1]}));
    later.sortBy(c.key);
    later.appendRow(paths[2]);
    later.appendRows(batchOf({paths[3], paths[4], paths[5]}));
    EXPECT_EQ(names(later), c.expected);
    // A clear ends the column sort: the next run uses the mode again.
    later.clearRows();
    EXPECT_EQ(later.sortKey(), ResultStore::modeKey(c.mode));
    EXPECT_EQ(later.ordered(), c.mode != SortMode::Unsorted);
  }
}

/** Waits for a sort begun by beginSortBy to be ready (or gone), as the window's timer does. */
ResultStore::SortProgress waitForSort(ResultStore& store) {
  ResultStore::SortProgress progress = store.pollSort();
  while (progress == ResultStore::SortProgress::Running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    progress = store.pollSort();
  }
  return progress;
}

TEST(RowFacts, RowsThatWaitedForAGivenUpSortOfAnUnsortedListGoToItsEnd) {
  TempTree tree;
  const std::string z1 = tree.file("z1", "x"), z2 = tree.file("z2", "xx");
  const std::string a1 = tree.file("a1", "xxx"), a0 = tree.file("a0", "xxxx");
  ResultStore store(SortMode::Unsorted);
  store.appendRows(batchOf({z1, z2}));
  store.beginSortBy({Column::Size, true});
  store.appendRows(batchOf({a1, a0}));  // wait for the sort's order
  store.cancelSort();
  while (store.placedCount() < 4) store.advance(true);
  EXPECT_EQ(rowsOf(store), (std::vector<std::string>{z1, z2, a1, a0})) << "arrival order, not merged by path";
}

TEST(RowFacts, ASortOffTheOwnersThreadKeepsRowsThatCameDeletesAndTrackedRows) {
  TempTree tree;
  const std::vector<std::pair<std::string, int>> files = {{"b", 30}, {"a", 10}, {"d", 10}, {"c", 20}, {"e", 30}, {"f", 5}};
  std::vector<std::string> paths;
  for (const auto& [name, size] : files) paths.push_back(tree.file(name, std::string(static_cast<std::size_t>(size), 'x')));
  auto names = [&](ResultStore& store) { return namesBelow(tree, store); };
  struct Case {
    SortMode mode;
    SortKey key;
    bool deleteA;  // while the sort runs: it must not come back
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {SortMode::Ascending, {Column::Size, false}, false, {"f", "a", "d", "c", "b", "e"}},
      {SortMode::Ascending, {Column::Size, false}, true, {"f", "d", "c", "b", "e"}},
      {SortMode::Unsorted, {Column::Size, true}, false, {"b", "e", "c", "a", "d", "f"}},
      {SortMode::Unsorted, {Column::Size, true}, true, {"b", "e", "c", "d", "f"}},
      {SortMode::Descending, {Column::Path, false}, true, {"b", "c", "d", "e", "f"}},
  };
  for (const Case& c : cases) {
    // Combines the mode and column enum values into one number, so a failure names its case.
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.key.column));
    ResultStore store(c.mode);
    store.appendRows(batchOf({paths[0], paths[1], paths[2], paths[3]}));
    store.settle();
    std::vector<std::int64_t> tracked;
    // Records where "/c" sits. The store updates this index when it is passed to settle and
    // takeSorted.
    for (std::int64_t row = 0; row < store.placedCount(); ++row) {
      if (store.placedRow(row).ends_with("/c")) tracked.push_back(row);
    }
    store.beginSortBy(c.key);
    // Rows that come meanwhile wait for the new order, whether the sort ended or not.
    store.appendRows(batchOf({paths[4], paths[5]}));
    if (c.deleteA) {
      store.settle(&tracked);  // places the new rows in the old order: the sort starts again
      std::int64_t a = 0;
      for (std::int64_t at = 0; at < store.placedCount(); ++at) {
        if (store.placedRow(at).ends_with("/a")) a = at;
      }
      // deleteRow takes no tracked list, so removing "a" above "c" means lowering c's index by
      // hand.
      if (tracked[0] > a) --tracked[0];
      store.deleteRow(a);
    }
    ASSERT_EQ(waitForSort(store), ResultStore::SortProgress::Ready);
    store.takeSorted(&tracked);
    EXPECT_EQ(store.sortKey(), c.key);
    // After takeSorted the tracked index must point at "c" in the new order, whichever case ran.
    EXPECT_EQ(store.placedRow(tracked[0]).substr(tree.root().size() + 1), "c");
    store.settle();
    EXPECT_EQ(names(store), c.expected);
  }
}

TEST(RowFacts, ASortOffTheOwnersThreadEndsWithAClear) {
  TempTree tree;
  const std::string big = tree.file("big", std::string(50, 'x'));
  const std::string small = tree.file("small", "x");
  for (const bool modeChange : {false, true}) {
    ResultStore store(SortMode::Ascending);
    store.appendRows(batchOf({big, small}));
    store.beginSortBy({Column::Size, false});
    if (modeChange) {
      store.setSortMode(SortMode::Descending);
    } else {
      store.clearRows();
    }
    store.appendRows(batchOf({small, big}));
    // The clear or mode change drops the pending sort, so there is nothing left to poll.
    EXPECT_EQ(store.pollSort(), ResultStore::SortProgress::None);
    store.takeSorted();  // nothing to take: the new rows keep the mode's order
    store.settle();
    // With the mode changed to Descending, path order puts "small" before "big"; with the
    // Ascending mode kept, "big" comes first.
    const std::vector<std::string> expected = modeChange ? std::vector{small, big} : std::vector{big, small};
    EXPECT_EQ(rowsOf(store), expected);
    EXPECT_EQ(store.sortKey(), ResultStore::modeKey(store.sortMode()));
  }
}

TEST(RowFacts, TheReaderOfRowsInViewFillsTheirSlotsAndSaysSoOffTheOwnersThread) {
  TempTree tree;
  const std::string file = tree.file("f", std::string(42, 'x'));
  // Two slots in a shared table, one for an existing 42-byte file and one for a missing path.
  auto table = std::make_shared<FactTable>();
  const std::uint32_t present = table->add();
  const std::uint32_t gone = table->add();
  std::mutex mutex;
  std::condition_variable changed;
  int rounds = 0;  // guarded by mutex
  std::thread::id readerThread;
  {
    FactReader reader([&] {
      std::lock_guard lock(mutex);
      ++rounds;
      readerThread = std::this_thread::get_id();
      changed.notify_all();
    });
    reader.request(table, present, file);
    reader.request(table, gone, tree.path("gone"));
    std::unique_lock lock(mutex);
    // Waits up to 20 seconds for both slots to be known and for the callback to have run at least
    // once.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return table->get(present).known() && table->get(gone).known() && rounds > 0; }));
    EXPECT_NE(readerThread, std::this_thread::get_id());
  }
  // The reader has been destroyed by this point, and the slots keep what it wrote.
  EXPECT_EQ(table->get(present).size, 42);
  EXPECT_TRUE(table->get(gone).gone());
  // A reader ended with requests still queued stops without calling back.
  bool called = false;
  {
    FactReader reader([&called] { called = true; });
  }
  EXPECT_FALSE(called);
}

TEST(RowFacts, ManyRowsMergedDuringASizeSortEndInExactOrder) {
  TempTree tree;
  // A fixed seed makes the random names and sizes the same on each run; sizes fall between 0 and
  // 49 bytes.
  std::mt19937 random(7);
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    paths.push_back(tree.file("f" + std::to_string(random() % 100000), std::string(random() % 50, 'x')));
  }
  ResultStore store(SortMode::Ascending);
  store.appendRows(batchOf({paths.begin(), paths.begin() + 100}));
  store.sortBy({Column::Size, true});
  // Ten batches of 20 rows (starting at 100, 120, …, 280) follow the first 100, and advance runs
  // after each, so merges interleave with arrivals.
  for (std::size_t at = 100; at < paths.size(); at += 20) {
    store.appendRows(batchOf({paths.begin() + static_cast<std::ptrdiff_t>(at), paths.begin() + static_cast<std::ptrdiff_t>(at + 20)}));
    store.advance(true);
  }
  store.settle();
  ASSERT_EQ(store.rowCount(), 300);
  for (std::int64_t row = 1; row < store.rowCount(); ++row) {
    const auto before = store.placedFacts(row - 1).size;
    const auto now = store.placedFacts(row).size;
    ASSERT_GE(before, now) << row;
    if (before == now) {
      // Equal sizes must fall back to row text order, as decided by compareRowTexts.
      EXPECT_LE(compareRowTexts(store.rowText(row - 1), store.rowText(row)), 0) << row;
    }
  }
}

TEST(RowFacts, LongRunsOfEqualValuesFromAnyOrderEndInPathOrder) {
  // Rows in no path order, sizes in runs longer and shorter than an insertion sort takes.
  std::mt19937 random(11);
  RowBatch batch;
  for (int i = 0; i < 2000; ++i) {
    // Every third row has size 7, giving a run of about 667 equal values. Modified times range
    // from 0 to 4, giving runs of about 400.
    const std::int64_t size = i % 3 == 0 ? 7 : static_cast<std::int64_t>(random() % 40);
    batch.add("/nowhere/" + std::to_string(random()), RowFacts{size, static_cast<std::int64_t>(random() % 5)});
  }
  for (const SortKey key : {SortKey{Column::Size, false}, SortKey{Column::Modified, true}, SortKey{Column::Size, true}}) {
    ResultStore store(SortMode::Unsorted);
    store.appendRows(batch);
    // Sorting by Modified first leaves equal values out of path order, so the sort under test must
    // put ties in order itself.
    store.sortBy({Column::Modified, false});  // not path order before the sort under test
    store.sortBy(key);
    for (std::int64_t row = 1; row < store.rowCount(); ++row) {
      // factOrderValue gives the unsigned value the column is ordered by, so one comparison serves
      // every column.
      const std::uint64_t before = factOrderValue(store.placedFacts(row - 1), key.column);
      const std::uint64_t now = factOrderValue(store.placedFacts(row), key.column);
      ASSERT_TRUE(key.descending ? before >= now : before <= now) << row;
      if (before == now) {
        ASSERT_LE(compareRowTexts(store.rowText(row - 1), store.rowText(row)), 0) << row;
      }
    }
  }
}

TEST(RowFacts, FactsThatCameWithTheRowsAreNotReadAgain) {
  ResultStore store(SortMode::Ascending);
  RowBatch batch;
  // These paths do not exist, so the expected sizes can only come from the facts given with the
  // rows, not from a fresh read.
  batch.add("/nowhere/b", RowFacts{42, 7});
  batch.add("/nowhere/a", RowFacts{5, 9});
  store.appendRows(batch);
  store.settle();
  // Ascending mode places "/nowhere/a" first, so row 0 has size 5 and row 1 has size 42 and mtime
  // 7.
  EXPECT_EQ(store.fillPlacedFacts(0).size, 5);
  EXPECT_EQ(store.fillPlacedFacts(1).size, 42);
  EXPECT_EQ(store.fillPlacedFacts(1).mtimeNs, 7);
}

TEST(RowFacts, FillStopsWhenToldToGiveUp) {
  ResultStore store(SortMode::Ascending);
  RowBatch batch;
  for (int i = 0; i < 5000; ++i) batch.add("/nowhere/" + std::to_string(i));
  store.appendRows(batch);
  const RowSnapshot snap = store.snapshot();
  std::atomic<bool> giveUp{true};
  std::atomic<std::size_t> done{0};
  // Told to give up from the start, the fill returns false and leaves the last row unknown.
  EXPECT_FALSE(fillRowFacts(snap.refs(), snap.size(), *snap.factTable(), giveUp, &done));
  EXPECT_FALSE(snap.facts(4999).known());
  giveUp = false;
  EXPECT_TRUE(fillRowFacts(snap.refs(), snap.size(), *snap.factTable(), giveUp, &done));
  // Once the run that is not told to give up finishes, done equals the row count, and every
  // missing path reads as gone.
  EXPECT_EQ(done.load(), 5000u);
  EXPECT_TRUE(snap.facts(4999).gone());
}

}  // namespace
}  // namespace brevolt
