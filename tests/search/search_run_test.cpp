#include "search/search_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mounts.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;
using Shares = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(PartitionWorkDirs, FollowsChunkSizeAndChunkRemainder) {
  EXPECT_TRUE(partitionWorkDirs(0).empty());

  Shares twenty;
  for (std::size_t k = 0; k < 20; ++k) twenty.emplace_back(k, 1);
  EXPECT_EQ(partitionWorkDirs(20), twenty);

  // 21: worker 1 takes directories 1 and 2, worker k >= 2 takes directory k + 1 (1-based).
  Shares twentyOne{{0, 2}};
  for (std::size_t k = 1; k < 20; ++k) twentyOne.emplace_back(k + 1, 1);
  EXPECT_EQ(partitionWorkDirs(21), twentyOne);

  // 40: worker k takes 2k - 1 and 2k.
  Shares forty;
  for (std::size_t k = 0; k < 20; ++k) forty.emplace_back(2 * k, 2);
  EXPECT_EQ(partitionWorkDirs(40), forty);

  // 45: workers 1..5 take 3 each (1..15), workers 6..20 take 2 each (16..45).
  const Shares fortyFive = partitionWorkDirs(45);
  ASSERT_EQ(fortyFive.size(), 20u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(fortyFive[k], std::make_pair(3 * k, std::size_t{3}));
  for (std::size_t k = 5; k < 20; ++k) EXPECT_EQ(fortyFive[k], std::make_pair(15 + 2 * (k - 5), std::size_t{2}));

  EXPECT_EQ(partitionWorkDirs(5, 2), (Shares{{0, 3}, {3, 2}}));
}

/** Runs a search to its end and collects what it reported. */
class RunResult {
 public:
  RunResult(SearchSettings settings, const RuleMirror& mirror, bool stopAtOnce = false) {
    SearchRun run(std::move(settings), mirror, m_queue, [this] {
      std::lock_guard lock(m_mutex);
      ++m_finishCalls;
      m_rowsAtFinish = countQueued();
      m_done.notify_all();
    });
    run.start();
    if (stopAtOnce) run.requestStop();
    std::unique_lock lock(m_mutex);
    m_ended = m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finishCalls > 0; });
    lock.unlock();
    m_finishedFlag = run.isFinished();
    // The destructor joins every thread; onFinished must not run again meanwhile.
  }

  std::vector<std::string> sortedRows() {
    std::vector<std::string> rows = m_collected;
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  bool ended() const { return m_ended; }
  int finishCalls() const { return m_finishCalls; }
  bool finishedFlag() const { return m_finishedFlag; }
  std::size_t rowsAtFinish() const { return m_rowsAtFinish; }
  std::size_t rowCount() const { return m_collected.size(); }

 private:
  std::size_t countQueued() {
    for (const RowBatch& batch : m_queue.takeAll()) {
      for (std::size_t i = 0; i < batch.size(); ++i) m_collected.emplace_back(batch.row(i));
    }
    return m_collected.size();
  }

  RowQueue m_queue;
  std::mutex m_mutex;
  std::condition_variable m_done;
  int m_finishCalls = 0;  // guarded by m_mutex
  std::size_t m_rowsAtFinish = 0;  // guarded by m_mutex
  std::vector<std::string> m_collected;  // guarded by m_mutex
  bool m_ended = false;
  bool m_finishedFlag = false;
};

SearchSettings settingsFor(std::vector<Text> roots, int workers = 20) {
  SearchSettings settings;
  settings.roots = std::move(roots);
  settings.maxWorkers = workers;
  return settings;
}

/** Root files, a few first-level directories (more than 20 for the chunked shares), deeper files. */
std::vector<std::string> makeTree(const TempTree& tree) {
  std::vector<std::string> files;
  files.push_back(tree.file("r/top.txt"));
  files.push_back(tree.file("r/.hidden_top"));
  for (int i = 0; i < 27; ++i) {
    const std::string dir = "r/w" + std::to_string(i);
    files.push_back(tree.file(dir + "/a.txt"));
    if (i % 3 == 0) files.push_back(tree.file(dir + "/deeper/b.log"));
  }
  tree.mkdir("r/empty");
  std::sort(files.begin(), files.end());
  return files;
}

TEST(SearchRun, FindsEveryFileOnceWhateverTheNumberOfWorkers) {
  TempTree tree;
  const std::vector<std::string> expected = makeTree(tree);
  RuleMirror mirror;
  for (int workers : {1, 3, 20}) {
    RunResult result(settingsFor({tree.path("r")}, workers), mirror);
    ASSERT_TRUE(result.ended()) << workers;
    EXPECT_EQ(result.finishCalls(), 1);
    EXPECT_TRUE(result.finishedFlag());
    // Every row was handed over before the end was announced.
    EXPECT_EQ(result.rowsAtFinish(), expected.size());
    EXPECT_EQ(result.sortedRows(), expected) << workers << " workers";
  }
}

TEST(SearchRun, RootsAreNormalisedAndOverlappingRootsAreWalkedTwice) {
  TempTree tree;
  tree.file("r/top.txt");
  tree.file("r/data/in_data.txt");
  tree.file("r/data/sub/below.txt");
  RuleMirror mirror;
  RunResult result(settingsFor({tree.path("r") + "/", tree.path("r/data"), tree.path("missing")}), mirror);
  ASSERT_TRUE(result.ended());
  EXPECT_EQ(result.sortedRows(),
            (std::vector<std::string>{tree.path("r/data/in_data.txt"), tree.path("r/data/in_data.txt"),
                                      tree.path("r/data/sub/below.txt"), tree.path("r/data/sub/below.txt"),
                                      tree.path("r/top.txt")}));
}

TEST(SearchRun, TheRootFilesFollowTheInversionLikeEveryOtherFile) {
  TempTree tree;
  tree.sparseFile("r/small_root", 10);
  tree.sparseFile("r/big_root", 5000);
  tree.sparseFile("r/sub/small_below", 10);
  tree.sparseFile("r/sub/big_below", 5000);
  RuleMirror mirror;
  mirror.sizeRuleOn = true;
  mirror.invert = true;
  SearchSettings settings = settingsFor({tree.path("r")});
  settings.snapshot.minSize = 0;
  settings.snapshot.maxSize = 100;
  RunResult result(settings, mirror);
  ASSERT_TRUE(result.ended());
  EXPECT_EQ(result.sortedRows(), (std::vector<std::string>{tree.path("r/big_root"), tree.path("r/sub/big_below")}));
}

TEST(SearchRun, NoRootOrNoValidRootEndsOnceWithNoRows) {
  RuleMirror mirror;
  for (const std::vector<Text>& roots : {std::vector<Text>{}, std::vector<Text>{"/nonexistent-brevolt-root"}}) {
    RunResult result(settingsFor(roots), mirror);
    ASSERT_TRUE(result.ended());
    EXPECT_EQ(result.finishCalls(), 1);
    EXPECT_EQ(result.rowCount(), 0u);
  }
}

TEST(SearchRun, AStopAtAnyStageEndsTheRunOnce) {
  TempTree tree;
  // Many first-level directories: a stop right after start falls into the gathering.
  for (int i = 0; i < 400; ++i) tree.file("r/w" + std::to_string(i) + "/sub/f");
  tree.file("r/top");
  RuleMirror mirror;
  RunResult atOnce(settingsFor({tree.path("r"), tree.path("r")}), mirror, /*stopAtOnce=*/true);
  ASSERT_TRUE(atOnce.ended());
  EXPECT_EQ(atOnce.finishCalls(), 1);
  EXPECT_LT(atOnce.rowCount(), 802u);

  // A stop from inside the walk (the pattern is read per directory; the stop comes from a row reader).
  RowQueue queue;
  std::atomic<int> finishCalls{0};
  {
    SearchRun run(settingsFor({tree.path("r")}, 4), mirror, queue, [&] { ++finishCalls; });
    run.start();
    std::size_t seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.isFinished() && std::chrono::steady_clock::now() < deadline) {
      for (const RowBatch& batch : queue.takeAll()) seen += batch.size();
      if (seen > 0) run.requestStop();
      std::this_thread::yield();
    }
    EXPECT_TRUE(run.isFinished());
    EXPECT_TRUE(run.stopRequested());
  }
  EXPECT_EQ(finishCalls.load(), 1);
}

bool anyRowBelow(const std::vector<std::string>& rows, const std::string& dir) {
  return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(dir + "/", 0) == 0; });
}

TEST(SearchRun, TypedRootsEnterRuntimeMountsButNoKernelOnesAndVolumesStayOnTheirOwn) {
  // /dev holds a runtime mount (/dev/shm, tmpfs) and a kernel one (/dev/pts, devpts) on most systems.
  const MountTable mounts = MountTable::current();
  const MountEntry* shm = mounts.mountAt("/dev/shm");
  const MountEntry* pts = mounts.mountAt("/dev/pts");
  if (!shm || shm->fsType != "tmpfs" || !pts || !isKernelFileSystem(pts->fsType)) {
    GTEST_SKIP() << "needs /dev/shm on tmpfs and /dev/pts on devpts";
  }
  TempTree marker;  // only for a unique name
  const std::string name = "/dev/shm/" + marker.root().substr(marker.root().rfind('/') + 1) + ".brevolt";
  FILE* file = std::fopen(name.c_str(), "w");
  if (!file) GTEST_SKIP() << "cannot write to /dev/shm";
  std::fclose(file);
  RuleMirror mirror;

  RunResult typed(settingsFor({"/dev"}), mirror);
  SearchSettings volumeSettings = settingsFor({"/dev"});
  volumeSettings.volumeSearch = true;
  RunResult volume(volumeSettings, mirror);
  std::remove(name.c_str());

  ASSERT_TRUE(typed.ended());
  ASSERT_TRUE(volume.ended());
  const std::vector<std::string> typedRows = typed.sortedRows();
  const std::vector<std::string> volumeRows = volume.sortedRows();
  EXPECT_TRUE(std::binary_search(typedRows.begin(), typedRows.end(), name));
  EXPECT_FALSE(anyRowBelow(typedRows, "/dev/pts"));
  EXPECT_FALSE(anyRowBelow(volumeRows, "/dev/shm"));
  EXPECT_FALSE(anyRowBelow(volumeRows, "/dev/pts"));
}

TEST(SearchRun, DestroyingARunningSearchStopsAndJoinsIt) {
  TempTree tree;
  for (int i = 0; i < 60; ++i) tree.file("r/w" + std::to_string(i) + "/a/b/c");
  RuleMirror mirror;
  RowQueue queue;
  std::atomic<int> finishCalls{0};
  {
    SearchRun run(settingsFor({tree.path("r")}), mirror, queue, [&] { ++finishCalls; });
    run.start();
  }
  EXPECT_EQ(finishCalls.load(), 1);
}

}  // namespace
}  // namespace brevolt
