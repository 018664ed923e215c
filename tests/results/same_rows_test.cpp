#include "results/same_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "results/result_store.h"
#include "results/row_fingerprint.h"
#include "results/row_hash.h"

namespace brevolt {
namespace {

// The reference vectors of SipHash-2-4 with 128-bit output: key 00..0f, message 00..len-1.
TEST(RowHash, SipHash128GivesTheReferenceVectors) {
  struct Vector {
    std::size_t length;
    std::uint64_t low;
    std::uint64_t high;
  };
  const std::vector<Vector> vectors{
      {0, 0xe6a825ba047f81a3ULL, 0x930255c71472f66dULL},
      {7, 0x53c1dbd8beebf1a1ULL, 0x3982f01fa64ab8c0ULL},
      {8, 0x61f55862baa9623bULL, 0xb49714f364e2830fULL},
      {15, 0x11a8b03399e99354ULL, 0xd9c3cf970fec087eULL},
      {63, 0x4a83502f77d15051ULL, 0x7cbd3f979a063e50ULL},
  };
  const SipKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (int i = 0; i < 64; ++i) message.push_back(static_cast<char>(i));
  for (const Vector& v : vectors) {
    const RowHash h = sipHash128(std::string_view(message).substr(0, v.length), key);
    EXPECT_EQ(h.low, v.low) << v.length;
    EXPECT_EQ(h.high, v.high) << v.length;
  }
  // The process's key is not the zero key nor the reference one.
  EXPECT_NE(keyedRowHash("/a"), sipHash128("/a", SipKey{}));
  EXPECT_NE(keyedRowHash("/a"), sipHash128("/a", key));
  EXPECT_EQ(keyedRowHash("/a"), keyedRowHash("/a"));
}

// A row listed twice adds twice: two pairs of different rows never cancel to one value,
// as they would if the hashes were xored.
TEST(RowFingerprint, RowsListedTwiceDoNotCancel) {
  const auto of = [](const std::vector<std::string>& rows) {
    RowFingerprint f;
    for (const std::string& r : rows) f.add(r);
    return f;
  };
  EXPECT_NE(of({"/x", "/x"}), of({"/y", "/y"}));
  EXPECT_NE(of({"/x", "/x", "/y", "/y"}), of({"/z", "/z", "/w", "/w"}));
  EXPECT_EQ(of({"/x", "/y", "/x"}), of({"/x", "/x", "/y"}));
}

/** A store holding rows, the first `placed` of them placed and the rest pending or merged. */
void fill(ResultStore& store, const std::vector<std::string>& rows, std::size_t placed) {
  RowBatch first, rest;
  for (std::size_t i = 0; i < rows.size(); ++i) (i < placed ? first : rest).add(rows[i]);
  store.appendRows(first);
  store.settle();
  store.appendRows(rest);
  store.advance(true);
  store.awaitMerge();  // rows merged but not shown yet, beside pending ones
}

// The rows are compared as multisets, whether placed, pending or merged; any
// difference of bytes or of how often a row comes is seen, also among rows whose
// fingerprints were made to collide.
TEST(SameRows, ComparesTheStoresRowsWithTheKeptOnesAsMultisets) {
  std::vector<std::string> base;
  for (int i = 0; i < 20'000; ++i) base.push_back("/kept/" + std::to_string(i * 7919 % 20'000));
  base.push_back(base[3]);
  base.push_back("");
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    bool same;
  };
  const std::vector<Case> cases{
      {"the same rows reversed", [](std::vector<std::string>& r) { std::reverse(r.begin(), r.end()); }, true},
      {"one byte changed", [](std::vector<std::string>& r) { r[500].back() ^= 1; }, false},
      {"a duplicate made single, another row doubled", [](std::vector<std::string>& r) { r.back() = r[9]; }, false},
      {"the duplicate moved to another row", [](std::vector<std::string>& r) { r[r.size() - 2] = r[4]; }, false},
      {"one row longer by a NUL", [](std::vector<std::string>& r) { r[0].push_back('\0'); }, false},
      {"one row fewer", [](std::vector<std::string>& r) { r.pop_back(); }, false},
      {"one row more", [](std::vector<std::string>& r) { r.push_back(r[0]); }, false},
  };
  for (SortMode mode : {SortMode::Ascending, SortMode::Unsorted}) {
    ResultStore keptStore(mode);
    fill(keptStore, base, base.size());
    const RowSnapshot kept = keptStore.snapshot();
    for (const Case& c : cases) {
      for (std::size_t placed : {std::size_t{0}, std::size_t{5'000}, base.size()}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(placed) + " placed");
        std::vector<std::string> rows = base;
        c.change(rows);
        ResultStore store(mode);
        fill(store, rows, std::min(placed, rows.size()));
        EXPECT_EQ(holdsSameRows(kept, store), c.same);
        EXPECT_EQ(store.rowCount(), static_cast<std::int64_t>(rows.size()));  // nothing lost or added
      }
    }
  }
  ResultStore empty;
  EXPECT_TRUE(holdsSameRows(RowSnapshot(), empty));
}

// A check given up early (the list changed, or the window closed) ends at once and hands
// the kept rows back whole, whether it was still hashing them or waiting for the store.
TEST(SameRows, ACheckStoppedEarlyEndsAndHandsTheRowsBack) {
  ResultStore store;
  RowBatch batch;
  for (int i = 0; i < 300'000; ++i) batch.add("/r/" + std::to_string(i));
  store.appendRows(batch);
  const RowSnapshot kept = store.snapshot();
  for (int waitMs : {0, 200}) {
    SameRowsCheck check(kept);
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    const RowSnapshot back = check.takeRows();
    EXPECT_EQ(back.size(), kept.size());
    EXPECT_EQ(back.row(7), kept.row(7));
  }
}

}  // namespace
}  // namespace brevolt
