#include "results/result_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/store_rows.h"

namespace brevolt {
namespace {

using testing::rowsOf;

TEST(ResultStore, AppendRowReturnsThePositionInEachMode) {
  ResultStore sorted(SortMode::Ascending);
  EXPECT_EQ(sorted.appendRow("b"), 0);
  EXPECT_EQ(sorted.appendRow("a"), 0);
  EXPECT_EQ(sorted.appendRow("c"), 2);
  EXPECT_EQ(rowsOf(sorted), (std::vector<std::string>{"a", "b", "c"}));

  ResultStore unsorted(SortMode::Unsorted);
  EXPECT_EQ(unsorted.appendRow("b"), 0);
  EXPECT_EQ(unsorted.appendRow("a"), 1);
  EXPECT_EQ(unsorted.appendRow("c"), 2);
  EXPECT_EQ(rowsOf(unsorted), (std::vector<std::string>{"b", "a", "c"}));

  ResultStore descending(SortMode::Descending);
  for (const char* t : {"b", "a", "c"}) descending.appendRow(t);
  EXPECT_EQ(rowsOf(descending), (std::vector<std::string>{"c", "b", "a"}));
}

// A batch that would need a fresh chunk while none is ready is kept whole instead of
// copied: making a chunk maps memory, which may wait long on the list's thread. Once
// chunks are ready, batches are copied again. Every row is there, in its order.
TEST(ResultStore, ABatchIsKeptWhileNoChunkIsReadyAndCopiedOnceOneIs) {
  for (SortMode mode : {SortMode::Unsorted, SortMode::Ascending}) {
    ResultStore store(mode);
    std::vector<std::string> all;
    const auto batchOf = [&all](int b) {
      RowBatch batch;
      for (int i = 0; i < 200; ++i) {
        all.push_back("/k/" + std::to_string(b) + "/" + std::to_string(i));
        batch.add(all.back());
      }
      return batch;
    };
    RowBatch first = batchOf(0);
    EXPECT_TRUE(store.appendRowsOrKeep(first));  // before the supply has made any chunk
    EXPECT_TRUE(first.empty());
    bool copied = false;
    for (int b = 1; b < 2000 && !copied; ++b) {
      RowBatch batch = batchOf(b);
      copied = !store.appendRowsOrKeep(batch);
      if (copied) {
        EXPECT_EQ(batch.size(), 200u);  // copied: the batch is left as it was
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_TRUE(copied) << "no batch was copied once chunks could be ready";
    if (mode == SortMode::Ascending) {
      std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return compareRowTexts(a, b) < 0; });
    }
    EXPECT_EQ(rowsOf(store), all);
  }
}

TEST(ResultStore, OrdersLettersWithoutCaseThenByBytes) {
  EXPECT_LT(compareRowTexts("/a/B", "/a/c"), 0);
  EXPECT_LT(compareRowTexts("/A", "/a"), 0);  // equal folded: bytes decide, 'A' < 'a'
  EXPECT_GT(compareRowTexts("/a", "/A"), 0);
  EXPECT_EQ(compareRowTexts("/x", "/x"), 0);
  EXPECT_LT(compareRowTexts("/ab", "/abc"), 0);
  EXPECT_LT(compareRowTexts("/z", "/\xC3\xA9"), 0);  // bytes above 0x7F after ASCII
  EXPECT_LT(compareRowTexts("_", "a"), 0);           // '_' (0x5F) before folded 'a'
}

TEST(ResultStore, BatchesMergeIntoTheOrderAndDuplicatesStay) {
  ResultStore store(SortMode::Ascending);
  RowBatch first;
  for (const char* t : {"/d", "/B", "/a"}) first.add(t);
  store.appendRows(first);
  RowBatch second;
  for (const char* t : {"/c", "/b", "/a", ""}) second.add(t);
  store.appendRows(second);
  EXPECT_EQ(store.rowCount(), 7);
  EXPECT_EQ(rowsOf(store), (std::vector<std::string>{"", "/a", "/a", "/B", "/b", "/c", "/d"}));
}

TEST(ResultStore, SettleReportsWhereTrackedRowsMoved) {
  ResultStore store(SortMode::Ascending);
  for (const char* t : {"/b", "/d", "/f"}) store.appendRow(t);
  RowBatch batch;
  for (const char* t : {"/a", "/e", "/c", "/g"}) batch.add(t);
  store.appendRows(batch);
  std::vector<std::int64_t> tracked{0, 1, 2, -1};
  EXPECT_EQ(store.settle(&tracked), 4u);
  EXPECT_EQ(tracked, (std::vector<std::int64_t>{1, 3, 5, -1}));
  EXPECT_EQ(store.rowText(5), "/f");
}

TEST(ResultStore, OutOfRangeRowsAreEmptyAndDeleteIgnoresThem) {
  ResultStore store(SortMode::Unsorted);
  store.appendRow("x");
  store.appendRow("y");
  EXPECT_EQ(store.rowText(-1), "");
  EXPECT_EQ(store.rowText(2), "");
  store.deleteRow(5);
  store.deleteRow(-1);
  EXPECT_EQ(store.rowCount(), 2);
  store.deleteRow(0);
  EXPECT_EQ(rowsOf(store), (std::vector<std::string>{"y"}));
}

TEST(ResultStore, SortModeChangeDiscardsRowsButSnapshotsKeepTheirs) {
  ResultStore store(SortMode::Ascending);
  std::string longRow(3 << 20, 'x');  // larger than one arena chunk
  store.appendRow("/keep");
  store.appendRow(longRow);
  RowSnapshot snap = store.snapshot();
  store.setSortMode(SortMode::Unsorted);
  EXPECT_EQ(store.rowCount(), 0);
  EXPECT_EQ(store.sortMode(), SortMode::Unsorted);
  store.appendRow("/new");
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap.row(0), "/keep");
  EXPECT_EQ(snap.row(1), longRow);
}

TEST(ResultStore, SnapshotsKeepTheirRowsWhileTheStoreChanges) {
  for (SortMode mode : {SortMode::Unsorted, SortMode::Ascending}) {
    ResultStore store(mode);
    for (const char* t : {"/b", "/d"}) store.appendRow(t);
    RowSnapshot snap = store.snapshot();
    store.appendRow("/a");
    RowBatch batch;
    batch.add("/c");
    store.appendRows(batch);
    store.deleteRow(store.rowCount() - 1);
    EXPECT_EQ(store.rowCount(), 3);
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap.row(0), "/b");
    EXPECT_EQ(snap.row(1), "/d");
  }
}

TEST(ResultStore, KeepsBytesThatAreNotUtf8) {
  ResultStore store(SortMode::Unsorted);
  const std::string odd("/tmp/\xFF\xFE\nname\0x", 15);
  store.appendRow(odd);
  EXPECT_EQ(store.rowText(0), odd);
}

}  // namespace
}  // namespace brevolt

namespace brevolt {
namespace {

TEST(ResultStore, MergesBatchesIntoALargeListLikeAFullSort) {
  // Batches of varied sizes arrive between reads, as drains of a running search do;
  // the list must equal one sort of everything, duplicates and case variants included.
  std::mt19937 rng(7);
  for (SortMode mode : {SortMode::Ascending, SortMode::Descending}) {
    ResultStore store(mode);
    std::vector<std::string> all;
    for (int round = 0; round < 40; ++round) {
      RowBatch batch;
      const int size = static_cast<int>(rng() % 700);
      for (int i = 0; i < size; ++i) {
        std::string row = "/d" + std::to_string(rng() % 50) + (rng() % 2 ? "/A" : "/a") + std::to_string(rng() % 300);
        batch.add(row);
        all.push_back(row);
      }
      store.appendRows(batch);
      if (round % 3 == 0) store.rowView(0);  // a read merges what is pending
    }
    std::sort(all.begin(), all.end(), [mode](const std::string& a, const std::string& b) {
      const int c = compareRowTexts(a, b);
      return mode == SortMode::Ascending ? c < 0 : c > 0;
    });
    ASSERT_EQ(store.rowCount(), static_cast<std::int64_t>(all.size()));
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(store.rowView(static_cast<std::int64_t>(i)), all[i]) << i;
  }
}

}  // namespace
}  // namespace brevolt

namespace brevolt {
namespace {

std::string randomRow(std::mt19937& rng) {
  return "/d" + std::to_string(rng() % 40) + (rng() % 2 ? "/Name" : "/name") + std::to_string(rng() % 5000);
}

// Rows keep coming while the helper thread merges: the placed rows are always in order
// and a tracked row keeps naming the same text; at the end the list equals one sort.
TEST(ResultStore, PlacedRowsStayInOrderWhileMergesRunAlongside) {
  std::mt19937 rng(5);
  ResultStore store(SortMode::Ascending);
  std::vector<std::string> all;
  std::int64_t tracked = -1;
  std::string trackedText;
  for (int round = 0; round < 400; ++round) {
    RowBatch batch;
    const int size = 1 + static_cast<int>(rng() % 1500);
    for (int i = 0; i < size; ++i) {
      all.push_back(randomRow(rng));
      batch.add(all.back());
    }
    store.appendRows(batch);
    std::vector<std::int64_t> rows{tracked};
    store.advance(round % 7 == 0, &rows);
    tracked = rows[0];
    if (tracked >= 0) {
      ASSERT_EQ(store.placedRow(tracked), trackedText) << round;
    }
    if (tracked < 0 && store.placedCount() > 10) {
      tracked = store.placedCount() / 2;
      trackedText = std::string(store.placedRow(tracked));
    }
    for (std::int64_t i = 1; i < store.placedCount(); i += 1 + store.placedCount() / 50) {
      ASSERT_LE(compareRowTexts(store.placedRow(i - 1), store.placedRow(i)), 0) << round;
    }
    EXPECT_EQ(store.rowCount(), static_cast<std::int64_t>(all.size()));
  }
  std::vector<std::int64_t> rows{tracked};
  store.settle(&rows);
  EXPECT_TRUE(store.settled());
  EXPECT_EQ(store.rowView(rows[0]), trackedText);
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return compareRowTexts(a, b) < 0; });
  ASSERT_EQ(store.rowCount(), static_cast<std::int64_t>(all.size()));
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(store.rowView(static_cast<std::int64_t>(i)), all[i]) << i;
}

// Clearing, deleting and snapshots while a merge runs: nothing of a cleared list comes
// back, a delete removes the row it named, a snapshot holds every row in order.
TEST(ResultStore, ChangesDuringAMergeActOnTheRowsTheyName) {
  std::mt19937 rng(9);
  auto bigBatch = [&rng](int n) {
    RowBatch batch;
    for (int i = 0; i < n; ++i) batch.add(randomRow(rng));
    return batch;
  };
  ResultStore store(SortMode::Descending);
  store.appendRows(bigBatch(100000));
  store.advance(true);  // a merge starts
  store.clearRows();
  EXPECT_EQ(store.rowCount(), 0);
  store.appendRows(bigBatch(50));
  store.settle();
  EXPECT_EQ(store.rowCount(), 50);

  store.appendRow("/zzz-first");  // the largest text: row 0 in descending order
  store.appendRows(bigBatch(100000));
  store.advance(true);
  EXPECT_EQ(store.placedRow(0), "/zzz-first");
  store.deleteRow(0);  // named while the merge ran
  RowSnapshot snap = store.snapshot();
  ASSERT_EQ(snap.size(), 100050u);
  for (std::size_t i = 0; i < snap.size(); ++i) {
    ASSERT_NE(snap.row(i), "/zzz-first");
    if (i > 0) {
      ASSERT_GE(compareRowTexts(snap.row(i - 1), snap.row(i)), 0) << i;
    }
  }
}

// The comparison that skips equal bytes a word at a time orders as a byte-by-byte one:
// differences at every offset within and across words, in letter case and in length.
TEST(ResultStore, WordWiseComparisonMatchesTheByteWiseOrder) {
  auto reference = [](std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const int fa = fold(static_cast<unsigned char>(a[i])), fb = fold(static_cast<unsigned char>(b[i]));
      if (fa != fb) return fa < fb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int raw = std::string_view(a).compare(b);
    return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
  };
  std::mt19937 rng(13);
  const std::string alphabet = "aAbBzZ_/\x7F\x80\xFF\x01";
  for (int round = 0; round < 20000; ++round) {
    std::string a;
    const std::size_t length = rng() % 40;
    for (std::size_t i = 0; i < length; ++i) a += alphabet[rng() % alphabet.size()];
    std::string b = a;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !b.empty(); ++e) b[rng() % b.size()] = alphabet[rng() % alphabet.size()];
    if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
    ASSERT_EQ(compareRowTexts(a, b), reference(a, b)) << a << " | " << b;
    ASSERT_EQ(compareRowTexts(b, a), reference(b, a)) << a << " | " << b;
  }
}

}  // namespace
}  // namespace brevolt

namespace brevolt {
namespace {

// Adopted batches give the same list as copied ones, in each mode, and their bytes stay
// valid after the batch object itself has gone and in snapshots after a clear.
TEST(ResultStore, AdoptedBatchesJoinTheListLikeCopiedOnes) {
  for (SortMode mode : {SortMode::Unsorted, SortMode::Ascending}) {
    ResultStore adopted(mode);
    ResultStore copied(mode);
    std::mt19937 rng(17);
    for (int round = 0; round < 30; ++round) {
      RowBatch batch;
      for (int i = 0; i < 100; ++i) batch.add(randomRow(rng));
      copied.appendRows(batch);
      if (round % 2) {
        adopted.adoptRows(std::move(batch));
      } else {
        adopted.appendRows(batch);
      }
    }
    adopted.adoptRows(RowBatch{});  // an empty batch adds nothing
    ASSERT_EQ(adopted.rowCount(), copied.rowCount());
    RowSnapshot snap = adopted.snapshot();
    adopted.clearRows();
    for (std::int64_t i = 0; i < copied.rowCount(); ++i) ASSERT_EQ(snap.row(static_cast<std::size_t>(i)), copied.rowView(i)) << i;
  }
}

}  // namespace
}  // namespace brevolt

namespace brevolt {
namespace {

std::vector<std::string> sortedByStore(SortMode mode, const std::vector<std::string>& rows) {
  ResultStore store(mode);
  RowBatch batch;
  for (const std::string& row : rows) batch.add(row);
  store.appendRows(batch);
  return rowsOf(store);
}

std::vector<std::string> sortedByComparator(SortMode mode, std::vector<std::string> rows) {
  std::stable_sort(rows.begin(), rows.end(), [mode](const std::string& a, const std::string& b) {
    const int c = compareRowTexts(a, b);
    return mode == SortMode::Descending ? c > 0 : c < 0;
  });
  return rows;
}

// Texts where a sort by folded words could part from the comparison: case variants,
// bytes above 0x7F and invalid UTF-8, prefixes (within a word and across words), NUL
// bytes beside the end of a text, "/" against "." and "-", and equal texts.
TEST(ResultStore, SortsTrickyTextsExactlyAsTheComparisonOrdersThem) {
  const std::string root = "/home/someone/a-rather-long-shared-root/";
  const std::vector<std::string> expected = {
      "",
      std::string("\0", 1),
      "/",
      root + "a",
      root + "a",
      root + "a-b",
      root + "a.b",
      root + "a.txt",
      root + "a/b",
      root + "A/B/c",
      root + "a/b/c",
      root + "a/B/C.txt",
      root + "A_b",
      root + "ab",
      root + std::string("ab\0", 3),
      root + std::string("ab\0\0\0\0\0\0\0\0x", 11),
      root + "ABCDEFGH",
      root + "ABCDEFGh",
      root + "abcdefgh",
      root + "abcdefgh/",
      root + "abcdefghi",
      root + "Readme",
      root + "README.md",
      root + "readme.MD",
      root + "readme.md",
      root + "z",
      root + "Z~",
      root + "\x7F",
      root + "\xC3\xA9t\xC3\xA9",
      root + "\xC3\xA9t\xC3\xA9s",
      root + "\xE6\x8A\xA5\xE5\x91\x8A",
      root + "\xFF\xFE",
      root + "\xFF\xFE\xFF",
  };
  for (std::size_t i = 1; i < expected.size(); ++i) {
    ASSERT_LE(compareRowTexts(expected[i - 1], expected[i]), 0) << i;
  }
  std::vector<std::string> shuffled = expected;
  std::mt19937 rng(21);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    EXPECT_EQ(sortedByStore(SortMode::Ascending, shuffled), expected) << round;
    EXPECT_EQ(sortedByStore(SortMode::Descending, shuffled), std::vector<std::string>(expected.rbegin(), expected.rend()))
        << round;
  }
}

/** A random path made of pieces that share prefixes, differ in case or only in a late byte. */
std::string trickyRow(std::mt19937& rng) {
  static const char* const pieces[] = {"/home/someone/tree", "/Home/Someone/Tree", "/d", "/D", "/dir-1", "/dir.1",
                                       "/dir/1", "/\xC3\xA9", "/\xFF", "/x", "/X", "/long-directory-name",
                                       "/LONG-directory-name", ".txt", ".TXT", "-", "_"};
  std::string row;
  const int count = static_cast<int>(rng() % 9);
  for (int i = 0; i < count; ++i) {
    const std::size_t which = rng() % 18;
    if (which == 17) {
      row += '\0';
    } else {
      row += pieces[which];
    }
    if (rng() % 3 == 0) row += std::to_string(rng() % 12);
  }
  return row;
}

// The sort against the comparison itself (a stable sort with compareRowTexts), on many
// texts with long shared prefixes and duplicates, in batches merged into a growing list
// and in one large sort, in both orders.
TEST(ResultStore, SortsRandomTextsExactlyAsAStableSortWithTheComparison) {
  std::mt19937 rng(23);
  for (SortMode mode : {SortMode::Ascending, SortMode::Descending}) {
    std::vector<std::string> all;
    for (int i = 0; i < 60000; ++i) all.push_back(trickyRow(rng));
    EXPECT_EQ(sortedByStore(mode, all), sortedByComparator(mode, all));

    ResultStore store(mode);
    for (std::size_t begin = 0; begin < all.size();) {
      RowBatch batch;
      const std::size_t end = std::min(all.size(), begin + 1 + rng() % 5000);
      for (; begin < end; ++begin) batch.add(all[begin]);
      store.appendRows(batch);
      store.advance(rng() % 2 == 0);
    }
    EXPECT_EQ(rowsOf(store), sortedByComparator(mode, all));
  }
}

// A blocking read that finds many pending rows sorts some of them itself beside the
// helper's merge: beside a merge already running, or beside one it starts on half of them.
// Every row is placed once, in order, and a tracked row follows its text.
TEST(ResultStore, ABlockingReadSortsPendingRowsBesideTheMerge) {
  std::mt19937 rng(29);
  for (SortMode mode : {SortMode::Ascending, SortMode::Descending}) {
    for (bool mergeRunning : {true, false}) {
      std::vector<std::string> all;
      ResultStore store(mode);
      auto append = [&](int count) {
        RowBatch batch;
        for (int i = 0; i < count; ++i) {
          all.push_back(trickyRow(rng));
          batch.add(all.back());
        }
        store.appendRows(batch);
      };
      append(30000);
      store.settle();
      std::vector<std::int64_t> tracked{12345};
      const std::string trackedText = store.rowText(tracked[0]);
      append(30000);
      if (mergeRunning) store.advance(true);
      append(50000);
      EXPECT_EQ(store.settle(&tracked), 80000u);
      EXPECT_EQ(store.rowText(tracked[0]), trackedText);
      EXPECT_EQ(rowsOf(store), sortedByComparator(mode, all)) << mergeRunning;
    }
  }
}

// Merges reuse the blocks of indexes nobody holds any more: never one that a snapshot
// still holds, whether the merged rows are shown at once or build on each other first.
TEST(ResultStore, MergesNeverReuseTheRowsOfALiveSnapshot) {
  std::mt19937 rng(29);
  ResultStore store(SortMode::Ascending);
  std::vector<std::string> all;
  std::vector<std::pair<RowSnapshot, std::vector<std::string>>> snapshots;
  for (int round = 0; round < 120; ++round) {
    RowBatch batch;
    for (int i = 0; i < 3000; ++i) {
      all.push_back(randomRow(rng));
      batch.add(all.back());
    }
    store.appendRows(batch);
    store.advance(true, nullptr, round % 3 != 1);
    if (round % 25 == 10) {
      RowSnapshot snap = store.snapshot();
      std::vector<std::string> copy;
      for (std::size_t i = 0; i < snap.size(); ++i) copy.emplace_back(snap.row(i));
      snapshots.emplace_back(std::move(snap), std::move(copy));
    }
  }
  EXPECT_EQ(rowsOf(store), sortedByComparator(SortMode::Ascending, all));
  for (const auto& [snap, copy] : snapshots) {
    ASSERT_EQ(snap.size(), copy.size());
    for (std::size_t i = 0; i < copy.size(); ++i) ASSERT_EQ(snap.row(i), copy[i]) << i;
  }
}

// A snapshot read and dropped on another thread, with nothing ordering that thread's
// reads before the owner's next change: the change must not write where it read.
// ThreadSanitizer reports it when ownership is judged from the reference count.
TEST(ResultStore, AChangeAfterASnapshotDroppedElsewhereLeavesWhatItReadAlone) {
  for (SortMode mode : {SortMode::Unsorted, SortMode::Ascending}) {
    ResultStore store(mode);
    for (int i = 0; i < 100; ++i) store.appendRow("/r" + std::to_string(1000 + i));
    std::atomic<bool> dropped{false};
    std::size_t bytes = 0;
    std::thread reader([snap = store.snapshot(), &dropped, &bytes]() mutable {
      for (std::size_t i = 0; i < snap.size(); ++i) bytes += snap.row(i).size();
      snap = RowSnapshot{};
      dropped.store(true, std::memory_order_relaxed);  // relaxed on purpose
    });
    while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
    store.deleteRow(0);
    store.appendRow("/r0");
    reader.join();
    EXPECT_EQ(bytes, 600u);
    EXPECT_EQ(store.rowCount(), 100);
  }
}

// Clearing twice while a merge of millions of rows sorts: each clear returns at once,
// measured on the calling thread, and nothing of the cleared rows comes back.
TEST(ResultStore, AClearNeverWaitsForAMergeOfMillionsOfRows) {
  ResultStore store(SortMode::Ascending);
  RowBatch batch;
  for (std::int64_t i = 0; i < 2'000'000; ++i) {
    batch.add("/home/someone/tree/d" + std::to_string(i % 997) + "/file" + std::to_string(i * 7919 % 1000003));
  }
  std::int64_t slowestMs = 0;
  for (int round = 0; round < 3; ++round) {
    store.appendRows(batch);
    store.advance(true);  // a merge of every row starts
    const auto start = std::chrono::steady_clock::now();
    store.clearRows();
    slowestMs = std::max<std::int64_t>(
        slowestMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_EQ(store.rowCount(), 0);
  }
  EXPECT_LT(slowestMs, 100);
  store.appendRow("/after");
  store.settle();
  EXPECT_EQ(rowsOf(store), std::vector<std::string>{"/after"});
}

}  // namespace
}  // namespace brevolt
