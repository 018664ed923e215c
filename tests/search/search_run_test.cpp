/*
 * Tests the multi-threaded search run and how it splits first-level directories among workers.
 * RunResult starts a SearchRun, waits up to a minute for its finish callback, and moves every
 * queued row into its own list inside that callback while holding its mutex. That means
 * rowsAtFinish counts only rows handed over before the end was announced. The run is destroyed
 * when the RunResult constructor returns, so each test checks a run that has finished and been
 * joined. The tests build real trees with TempTree, and some of them change HOME or the working
 * directory for their duration so that relative and "~" roots resolve.
 */
#include "search/search_run.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mounts.h"
#include "support/scoped_process_state.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::HomeIs;
using testing::TempTree;
using testing::WorkingDirectoryIs;
using Shares = std::vector<std::pair<std::size_t, std::size_t>>;

// partitionWorkDirs(n, workers) is expected to return (first index, count) pairs. Workers default
// to 20, each gets n / workers directories, and the first n % workers get one more. For example,
// 45 over 20 gives 2 each with a remainder of 5, so the first five workers take 3.
TEST(PartitionWorkDirs, FollowsChunkSizeAndChunkRemainder) {
  // Zero directories give no shares at all, not twenty empty ones.
  EXPECT_TRUE(partitionWorkDirs(0).empty());

  Shares twenty;
  for (std::size_t k = 0; k < 20; ++k) twenty.emplace_back(k, 1);
  EXPECT_EQ(partitionWorkDirs(20), twenty);

  // 21: worker 1 takes directories 1 and 2, worker k >= 2 takes directory k + 1 (1-based).
  Shares twentyOne{{0, 2}};
  // The start is k + 1 because the first share already took indices 0 and 1.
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
  // Each worker after the fifth starts 2 further on. For example, the last worker (index 19)
  // starts at 15 + 28 = 43 and takes 43 and 44, so the 45 directories are covered exactly.
  for (std::size_t k = 5; k < 20; ++k) EXPECT_EQ(fortyFive[k], std::make_pair(15 + 2 * (k - 5), std::size_t{2}));

  // With two workers, 5 gives 2 each plus a remainder of 1, so the first worker takes 3.
  EXPECT_EQ(partitionWorkDirs(5, 2), (Shares{{0, 3}, {3, 2}}));
}

/** Runs a search to its end and collects what it reported. */
class RunResult {
 public:
  // Runs the whole search inside the constructor. The SearchRun is a local, so its destructor
  // joins the threads before the constructor returns. If the callback never fires within 60
  // seconds, ended() is false.
  RunResult(SearchSettings settings, const RuleMirror& mirror, bool stopAtOnce = false) {
    SearchRun run(std::move(settings), mirror, m_queue, [this] {
      std::lock_guard lock(m_mutex);
      ++m_finishCalls;
      // Draining here, under the lock, records how many rows were queued at the moment the end was
      // announced.
      m_rowsAtFinish = countQueued();
      m_done.notify_all();
    });
    run.start();
    // Requesting the stop right after start lets the stop land as early in the run as possible.
    if (stopAtOnce) run.requestStop();
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups, and the result is false only on timeout.
    m_ended = m_done.wait_for(lock, std::chrono::seconds(60), [this] { return m_finishCalls > 0; });
    lock.unlock();
    // Read while the run still exists, after the callback has fired.
    m_finishedFlag = run.isFinished();
    // The destructor joins every thread; onFinished must not run again meanwhile.
  }

  // Sorts a copy, because worker scheduling makes the arrival order vary.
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
  // Must be called with m_mutex held. It flattens every batch taken from the queue into
  // m_collected in arrival order.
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

// Wraps the roots in otherwise default settings, with 20 workers unless a test asks for another
// count.
SearchSettings settingsFor(std::vector<Text> roots, int workers = 20) {
  SearchSettings settings;
  settings.roots = std::move(roots);
  settings.maxWorkers = workers;
  return settings;
}

/** Root files, a few first-level directories (more than 20 for the chunked shares), deeper files. */
std::vector<std::string> makeTree(const TempTree& tree) {
  // The list is sorted so it compares directly with sortedRows().
  std::vector<std::string> files;
  files.push_back(tree.file("r/top.txt"));
  files.push_back(tree.file("r/.hidden_top"));
  // There are 27 first-level directories, more than 20 workers, so some workers get two. Every
  // third one (0, 3, …, 24) gets a deeper file, so the tree holds 2 + 27 + 9 = 38 files.
  for (int i = 0; i < 27; ++i) {
    const std::string dir = "r/w" + std::to_string(i);
    files.push_back(tree.file(dir + "/a.txt"));
    if (i % 3 == 0) files.push_back(tree.file(dir + "/deeper/b.log"));
  }
  // An empty directory must contribute no row.
  tree.mkdir("r/empty");
  std::sort(files.begin(), files.end());
  return files;
}

// Runs the same tree with 1, 3 and 20 workers. Each run must list exactly the 38 files, call
// finish once, and report isFinished.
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

// Every case names the same tree in overlapping or differently spelled ways, and each case must
// still list the three files exactly once.
TEST(SearchRun, RepeatedAndOverlappingRootsListEachFileOnce) {
  TempTree tree;
  tree.file("r/top.txt");
  tree.file("r/data/in_data.txt");
  tree.file("r/data/sub/below.txt");
  tree.symlink("to-r", tree.path("r"));
  tree.symlink("to-data", tree.path("r/data"));
  const std::string r = tree.path("r");
  const std::vector<std::string> all{r + "/data/in_data.txt", r + "/data/sub/below.txt", r + "/top.txt"};
  // HOME points at r so that "~" and "~/data" expand to it.
  HomeIs home(r);
  // The working directory is the tree root so that "r", "./r" and "r/data/.." resolve to r.
  const WorkingDirectoryIs cwd(tree.root());
  ASSERT_TRUE(cwd.changed());
  RuleMirror mirror;
  const std::vector<std::vector<Text>> cases{
      {r + "/", r + "/data", tree.path("missing")},
      {r + "/data", r},
      {r, r},
      {r + "/data/sub", r + "/data", r + "/", r + "/data/sub/"},
      {"~", "~/data"},
      {r, tree.path("to-data")},
      {"r", r + "/data"},
      {"./r", "r/data/..", r + "//data"},
  };
  // The first case also holds a root that does not exist, which must not disturb the rows of the
  // others.
  for (const std::vector<Text>& roots : cases) {
    RunResult result(settingsFor(roots), mirror);
    ASSERT_TRUE(result.ended());
    EXPECT_EQ(result.sortedRows(), all) << ::testing::PrintToString(roots);
  }
  // The first of two roots that are one directory gives the rows their spelling.
  RunResult viaLink(settingsFor({tree.path("to-r"), r + "/data"}), mirror);
  // The link spelling "to-r" comes first, so all rows carry it. The r/data root then adds nothing,
  // because it names a subtree already covered.
  EXPECT_EQ(viaLink.sortedRows(), (std::vector<std::string>{tree.path("to-r/data/in_data.txt"),
                                                            tree.path("to-r/data/sub/below.txt"),
                                                            tree.path("to-r/top.txt")}));
}

// Relative roots are resolved against the working directory, which here is r.
TEST(SearchRun, RelativeRootsGiveFullPathsAndRefusedRootsAreReported) {
  TempTree tree;
  tree.file("r/top.txt");
  tree.file("r/sub/below.txt");
  tree.file("plain");
  const WorkingDirectoryIs cwd(tree.path("r"));
  ASSERT_TRUE(cwd.changed());
  // The tree path is resolved so the expected rows match the full path the run builds. realpath
  // allocates the result, hence the free.
  char* real = ::realpath(tree.path("r").c_str(), nullptr);
  const std::string here(real);
  std::free(real);
  RuleMirror mirror;
  std::vector<std::pair<Text, int>> refused;
  SearchSettings settings = settingsFor({"sub", "../missing", "../plain", "."});
  // Each refused root is recorded as it was typed, together with its errno.
  settings.onRootRefused = [&refused](const Text& root, int error) { refused.emplace_back(root, error); };
  RunResult result(settings, mirror);
  ASSERT_TRUE(result.ended());
  EXPECT_EQ(result.sortedRows(), (std::vector<std::string>{here + "/sub/below.txt", here + "/top.txt"}));
  // "sub" lies inside "." and is listed once. A missing root is refused with ENOENT, and a plain
  // file with ENOTDIR.
  EXPECT_EQ(refused, (std::vector<std::pair<Text, int>>{{"../missing", ENOENT}, {"../plain", ENOTDIR}}));
}

// Sparse files get their sizes without writing data. With the size rule at 0..100 and inversion
// on, only the 5000-byte files may be listed, both the one at root level and the one below.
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

// Both cases, no roots at all and only a nonexistent root, must still end with exactly one finish
// call and no rows.
TEST(SearchRun, NoRootOrNoValidRootEndsOnceWithNoRows) {
  RuleMirror mirror;
  for (const std::vector<Text>& roots : {std::vector<Text>{}, std::vector<Text>{"/nonexistent-brevolt-root"}}) {
    RunResult result(settingsFor(roots), mirror);
    ASSERT_TRUE(result.ended());
    EXPECT_EQ(result.finishCalls(), 1);
    EXPECT_EQ(result.rowCount(), 0u);
  }
}

// The tree holds 401 files and the same root is given twice. The bound of 802, twice 401, only
// checks that the early stop cut the run short.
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

  // A stop from inside the walk (the pattern is read per directory; the stop comes from a
  // row reader). A walk that ends before the reader sees a row is run again, so that the
  // stop lands in a running walk at least once.
  bool stoppedWhileRunning = false;
  // Retries up to 20 times, because a fast walk may finish before a row is seen.
  for (int attempt = 0; attempt < 20 && !stoppedWhileRunning; ++attempt) {
    RowQueue queue;
    std::atomic<int> finishCalls{0};
    {
      SearchRun run(settingsFor({tree.path("r")}, 4), mirror, queue, [&] { ++finishCalls; });
      run.start();
      std::size_t seen = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // Polls the queue and requests the stop as soon as any row has arrived, up to the deadline.
      while (!run.isFinished() && std::chrono::steady_clock::now() < deadline) {
        for (const RowBatch& batch : queue.takeAll()) seen += batch.size();
        if (seen > 0) run.requestStop();
        std::this_thread::yield();
      }
      EXPECT_TRUE(run.isFinished());
      // Stays false when the walk finished before any row was seen, because requestStop was never
      // called.
      stoppedWhileRunning = run.stopRequested();
    }
    // Checked after the destructor, so a second callback during the join would show up here.
    EXPECT_EQ(finishCalls.load(), 1);
  }
  EXPECT_TRUE(stoppedWhileRunning);
}

// Matching on dir + "/" keeps a sibling such as "/dev/ptsx" from counting as lying below
// "/dev/pts".
bool anyRowBelow(const std::vector<std::string>& rows, const std::string& dir) {
  return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(dir + "/", 0) == 0; });
}

// Needs /dev/shm on tmpfs and /dev/pts on a kernel file system, and skips otherwise. The test
// creates a marker file in /dev/shm that a walk entering /dev/shm must list.
TEST(SearchRun, TypedRootsEnterRuntimeMountsButNoKernelOnesAndVolumesStayOnTheirOwn) {
  // /dev holds a runtime mount (/dev/shm, tmpfs) and a kernel one (/dev/pts, devpts) on most systems.
  const MountTable mounts = MountTable::current();
  const MountEntry* shm = mounts.mountAt("/dev/shm");
  const MountEntry* pts = mounts.mountAt("/dev/pts");
  if (!shm || shm->fsType != "tmpfs" || !pts || !isKernelFileSystem(pts->fsType)) {
    GTEST_SKIP() << "needs /dev/shm on tmpfs and /dev/pts on devpts";
  }
  TempTree marker;  // only for a unique name
  // Takes the last path component of the TempTree root for a name unique to this test.
  const std::string name = "/dev/shm/" + marker.root().substr(marker.root().rfind('/') + 1) + ".brevolt";
  FILE* file = std::fopen(name.c_str(), "w");
  if (!file) GTEST_SKIP() << "cannot write to /dev/shm";
  std::fclose(file);
  RuleMirror mirror;

  RunResult typed(settingsFor({"/dev"}), mirror);
  SearchSettings volumeSettings = settingsFor({"/dev"});
  volumeSettings.volumeSearch = true;
  RunResult volume(volumeSettings, mirror);
  // Named as well, /dev/shm is one more root only where the walk of /dev does not enter it.
  RunResult typedBoth(settingsFor({"/dev", "/dev/shm"}), mirror);
  SearchSettings volumeBothSettings = settingsFor({"/dev", "/dev/shm"});
  volumeBothSettings.volumeSearch = true;
  RunResult volumeBoth(volumeBothSettings, mirror);
  // Removed before the assertions, so that a failing ASSERT does not leave the file behind.
  std::remove(name.c_str());

  ASSERT_TRUE(typed.ended());
  ASSERT_TRUE(volume.ended());
  const std::vector<std::string> typedRows = typed.sortedRows();
  const std::vector<std::string> volumeRows = volume.sortedRows();
  // A typed /dev root must enter tmpfs /dev/shm and find the marker, but must not enter /dev/pts.
  EXPECT_TRUE(std::binary_search(typedRows.begin(), typedRows.end(), name));
  EXPECT_FALSE(anyRowBelow(typedRows, "/dev/pts"));
  // A volume search of /dev stays on the file system of /dev and enters neither mount.
  EXPECT_FALSE(anyRowBelow(volumeRows, "/dev/shm"));
  EXPECT_FALSE(anyRowBelow(volumeRows, "/dev/pts"));
  for (RunResult* both : {&typedBoth, &volumeBoth}) {
    ASSERT_TRUE(both->ended());
    const std::vector<std::string> rows = both->sortedRows();
    // The marker must appear exactly once in both modes. In the typed mode the walk of /dev
    // already covers /dev/shm, so the second root adds nothing. In volume mode /dev/shm is
    // searched only as its own root.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), name), 1) << (both == &typedBoth ? "typed" : "volumes");
  }
}

/** A kernel file system mounted directly inside dir, holding a file to list. */
struct KernelMountInside {
  // The directory that holds the mount point, as an absolute path.
  std::string dir;
  // The entry name of the mount point inside dir.
  std::string mountName;
};

// Returns false when the directory cannot be opened, and otherwise stops at the first entry whose
// d_type is not DT_DIR. "." and ".." are directories, so they never count.
bool holdsAFile(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  bool found = false;
  while (const dirent* e = d && !found ? ::readdir(d) : nullptr) found = e->d_type != DT_DIR;
  if (d) ::closedir(d);
  return found;
}

/** Such mounts of the running system, at most one per directory, in small trees. */
std::vector<KernelMountInside> kernelMountsWithAFileInside() {
  // Looks in each of the three directories in turn.
  const MountTable mounts = MountTable::current();
  std::vector<KernelMountInside> found;
  for (const std::string dir : {"/dev", "/sys/fs/cgroup", "/sys/fs"}) {
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr) {
      const std::string path = dir + "/" + e->d_name;
      // Keeps the first entry that is not hidden, is a kernel mount point and holds a file. The
      // break limits the result to one mount per directory.
      if (e->d_name[0] == '.' || !mounts.isKernelMountPoint(path) || !holdsAFile(path)) continue;
      found.push_back({dir, e->d_name});
      break;
    }
    if (d) ::closedir(d);
  }
  return found;
}

// Every spelling of a directory that contains a kernel mount must keep the walk out of that mount.
// Naming the mount itself must search it.
TEST(SearchRun, KernelFileSystemsStayOutHoweverTheRootIsSpelled) {
  const std::vector<KernelMountInside> cases = kernelMountsWithAFileInside();
  if (cases.empty()) GTEST_SKIP() << "no kernel file system mounted inside /dev, /sys/fs/cgroup or /sys/fs";
  RuleMirror mirror;
  for (const KernelMountInside& c : cases) {
    const std::size_t lastSlash = c.dir.rfind('/');
    // For example, "/sys/fs/cgroup" gives parent "/sys/fs" and name "cgroup", while "/dev" gives
    // parent "/" and name "dev".
    const std::string parent = lastSlash == 0 ? "/" : c.dir.substr(0, lastSlash);
    const std::string name = c.dir.substr(lastSlash + 1);
    TempTree tree;
    tree.symlink("link", c.dir);
    std::string doubled = c.dir;
    // Doubles the slash before the second component, so "/sys/fs" becomes "/sys//fs". "/dev" has
    // no second slash, so the slash goes at the front and gives "//dev".
    doubled.insert(doubled.find('/', 1) == std::string::npos ? 0 : doubled.find('/', 1), "/");
    // (root as typed, the prefix its rows carry)
    const std::vector<std::pair<std::string, std::string>> spellings{
        {"/" + c.dir, "/" + c.dir + "/"},
        {doubled, doubled + "/"},
        {c.dir + "/../" + name, c.dir + "/../" + name + "/"},
        {c.dir + "/.", c.dir + "/./"},
        {tree.path("link"), tree.path("link/")},
        {name, c.dir + "/"},  // relative to the parent
    };
    // The working directory is the parent so that the bare name resolves relatively.
    const WorkingDirectoryIs cwd(parent);
    ASSERT_TRUE(cwd.changed());
    for (const auto& [root, prefix] : spellings) {
      RunResult result(settingsFor({root}), mirror);
      ASSERT_TRUE(result.ended());
      const std::vector<std::string> rows = result.sortedRows();
      // Checks both the prefix the rows carry for this spelling and the canonical path.
      EXPECT_FALSE(anyRowBelow(rows, prefix + c.mountName)) << root << " entered " << c.mountName;
      EXPECT_FALSE(anyRowBelow(rows, c.dir + "/" + c.mountName)) << root << " entered " << c.mountName;
    }
    // Typed itself, a kernel file system is searched: the user named it.
    RunResult typed(settingsFor({c.dir + "/" + c.mountName}), mirror);
    // A kernel file system typed as the root itself must give at least one row, since holdsAFile
    // found a file there.
    EXPECT_NE(typed.rowCount(), 0u) << c.dir << "/" << c.mountName;
  }
}

// There are 1200 files, 30 directories of 40, with names over 120 bytes, so the 16 KiB bound fills
// quickly while nobody takes rows.
TEST(SearchRun, WalkersWaitWhileABoundedQueueIsFull) {
  TempTree tree;
  std::vector<std::string> expected;
  const std::string longName(120, 'n');
  for (int dir = 0; dir < 30; ++dir) {
    for (int file = 0; file < 40; ++file) {
      expected.push_back(tree.file("r/w" + std::to_string(dir) + "/" + std::to_string(file) + longName));
    }
  }
  std::sort(expected.begin(), expected.end());
  constexpr std::size_t kBound = 16 * 1024;
  // One batch of the run may cross the bound: 128 rows, or 16 KiB and the row that passed it.
  constexpr std::size_t kOneBatch = 16 * 1024 + 512 + 129 * sizeof(std::size_t);
  RuleMirror mirror;
  RowQueue queue(kBound);
  std::atomic<bool> finished{false};
  std::vector<std::string> rows;
  {
    SearchRun run(settingsFor({tree.path("r")}, 4), mirror, queue, [&] { finished.store(true); });
    run.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queue.pendingBytes() < kBound && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Nobody has taken anything: the walkers wait instead of piling rows up.
    EXPECT_FALSE(finished.load());
    EXPECT_LE(queue.pendingBytes(), kBound + kOneBatch);
    // Drains until the finish callback fires. Taking rows frees room, so the blocked walkers can
    // go on.
    while (!finished.load() && std::chrono::steady_clock::now() < deadline) {
      for (const RowBatch& batch : queue.takeAll()) {
        for (std::size_t i = 0; i < batch.size(); ++i) rows.emplace_back(batch.row(i));
      }
      std::this_thread::yield();
    }
    ASSERT_TRUE(finished.load());
  }
  // Rows handed over after the last take inside the loop are collected here, once the run has been
  // joined.
  for (const RowBatch& batch : queue.takeAll()) {
    for (std::size_t i = 0; i < batch.size(); ++i) rows.emplace_back(batch.row(i));
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, expected);
}

// The run is destroyed right after start without a stop, and its destructor must still lead to
// exactly one finish call.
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
