#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/result_store.h"
#include "results/row_fingerprint.h"
#include "support/store_rows.h"

namespace brevolt {
namespace {

using testing::rowsOf;

// Rows restored from a snapshot replace whatever the store held, pending and merging rows
// included, and are shown in their order at once; later changes leave every other holder
// of the snapshot alone.
TEST(RestoreRows, TheSnapshotsRowsReplaceEverythingAndStayTheSnapshots) {
  for (SortMode mode : {SortMode::Ascending, SortMode::Descending}) {
    ResultStore store(mode);
    RowBatch first;
    for (int i = 0; i < 5000; ++i) first.add("/kept/" + std::to_string(i * 7 % 5000));
    store.appendRows(first);
    const RowSnapshot kept = store.snapshot();
    const std::vector<std::string> keptRows = rowsOf(kept);
    const char* keptBytes = kept.row(0).data();

    store.clearRows();
    RowBatch other;
    for (int i = 0; i < 200'000; ++i) other.add("/other/" + std::to_string(i));
    store.appendRows(other);
    store.advance(true);  // a merge may be running as the rows are replaced
    store.restoreRows(kept);
    EXPECT_TRUE(store.settled());
    EXPECT_EQ(store.placedCount(), 5000);
    EXPECT_EQ(store.placedRow(0).data(), keptBytes);  // shared, not copied
    EXPECT_EQ(rowsOf(store), keptRows);

    store.appendRow("/kept/new");
    store.deleteRow(3);
    EXPECT_EQ(store.rowCount(), 5000);
    EXPECT_EQ(rowsOf(kept), keptRows);

    store.releaseLater(kept);
    store.clearRows();
    EXPECT_EQ(rowsOf(kept), keptRows);  // released is the store's share, not the caller's
  }
}

// Equal multisets give equal fingerprints in any order; a change of one byte, of one row's
// count or a row moved between two others does not.
TEST(RowFingerprint, FollowsTheMultisetNotTheOrder) {
  const auto of = [](const std::vector<std::string>& rows) {
    RowFingerprint f;
    for (const std::string& r : rows) f.add(r);
    return f;
  };
  const std::vector<std::string> base{"/a/b", "/a/c", "/a/c", "/d", "", "/long/path/of/more/than/sixteen/bytes"};
  EXPECT_EQ(of(base), of({"/d", "/a/c", "", "/long/path/of/more/than/sixteen/bytes", "/a/c", "/a/b"}));
  const std::vector<std::vector<std::string>> differentFromBase{
      {"/a/b", "/a/c", "/a/d", "/d", "", "/long/path/of/more/than/sixteen/bytes"},
      {"/a/b", "/a/b", "/a/c", "/d", "", "/long/path/of/more/than/sixteen/bytes"},
      {"/a/b", "/a/c", "/d", "", "/long/path/of/more/than/sixteen/bytes"},
      {"/a/b", "/a/c", "/a/c", "/d", std::string(1, '\0'), "/long/path/of/more/than/sixteen/bytes"},
      {"/a/b", "/a/c", "/a/c", "/d", "", "/long/path/of/more/than/sixteen/byteS"},
      {"/a/b", "/a/c", "/a/c", "/d", "", std::string("/long/path/of/more/than/sixteen/bytes") + '\0'},
  };
  for (std::size_t i = 0; i < differentFromBase.size(); ++i) EXPECT_NE(of(differentFromBase[i]), of(base)) << i;
  RowFingerprint f = of(base);
  f.remove("/a/c");
  f.add("/a/c");
  EXPECT_EQ(f, of(base));
}

}  // namespace
}  // namespace brevolt
