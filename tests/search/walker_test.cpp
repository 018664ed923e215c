/*
 * Tests the single-threaded directory walk, the listing of root-level files, and the WalkPool that
 * shares directories among slots. Walk bundles a rule snapshot, a rule mirror and a stop flag into
 * one WalkContext. Each call gives the walk a fresh queue and collector and drains the queue
 * afterwards, so the same Walk can be reused after its rules change. The tests cover listing
 * order, pattern matching, links, unreadable and special files, byte-exact names, inversion, the
 * mayEnter hook, stopping, very deep and very wide trees, descriptor use, and slots taking over
 * each other's work.
 */
#include "search/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;

// Flattens every batch taken from the queue, keeping the order in which they were handed over.
std::vector<std::string> drain(RowQueue& queue) {
  std::vector<std::string> rows;
  for (const RowBatch& batch : queue.takeAll()) {
    for (std::size_t i = 0; i < batch.size(); ++i) rows.emplace_back(batch.row(i));
  }
  return rows;
}

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

/** A walk's inputs with every rule off, pattern "*". */
struct Walk {
  RuleSnapshot snapshot;
  RuleMirror mirror;
  std::atomic<bool> stop{false};
  // Holds references to the three members above, so it must be declared after them. The empty
  // mayEnter slot is replaced in some tests.
  WalkContext context{snapshot, mirror, stop, {}};

  std::vector<std::string> rowsOf(const std::string& dir) {
    RowQueue queue;
    {
      // The collector is scoped so it is destroyed before the queue is drained.
      RowCollector rows(queue, 7);  // small batches: hand-over order is exercised too
      walkDirectory(dir, context, rows);
    }
    return drain(queue);
  }

  std::vector<std::string> rootFiles(const std::vector<Text>& roots) {
    RowQueue queue;
    {
      RowCollector rows(queue);
      listRootFiles(roots, context, rows);
    }
    return drain(queue);
  }
};

/** Names of a directory in the kernel's order, "." and ".." left out. */
std::vector<std::string> enumerationOrder(const std::string& dir) {
  // Opens the directory with opendir and reads every entry with readdir.
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

// Builds the expected rows from the kernel's own readdir order and not from sorted names, because
// that order is filesystem dependent.
TEST(Walker, ListsFilesOfADirectoryBeforeItsSubdirectoriesInEnumerationOrder) {
  TempTree tree;
  for (const char* f : {"a/f1", "a/f2", "a/f3", "a/s1/g1", "a/s1/g2", "a/s1/t/h", "a/s2/k", "a/s3/empty/x", "a/f4"}) {
    tree.file(f, "x");
  }
  Walk walk;
  const std::vector<std::string> rows = walk.rowsOf(tree.path("a"));

  // Expected: depth first, each directory's files in kernel order, then its subdirectories in kernel order.
  std::vector<std::string> expected;
  // Lists the directory's files first in kernel order, then recurses into each subdirectory in
  // kernel order.
  std::function<void(const std::string&)> visit = [&](const std::string& dir) {
    std::vector<std::string> subdirs;
    for (const std::string& name : enumerationOrder(dir)) {
      const std::string full = dir + "/" + name;
      if (std::filesystem::is_directory(full)) {
        subdirs.push_back(full);
      } else {
        expected.push_back(full);
      }
    }
    for (const std::string& sub : subdirs) visit(sub);
  };
  visit(tree.path("a"));
  EXPECT_EQ(rows, expected);
  // Nine files were created, including the one in "a/s3/empty" below a directory with no files of
  // its own.
  EXPECT_EQ(rows.size(), 9u);
}

// "*.txt" matches "notes.TXT", so matching ignores case. "x.txt.bak" does not match. The directory
// "d.txt" is not listed but is still walked.
TEST(Walker, PatternIsMatchedAgainstFileNamesOnlyAndDirectoriesAreStillWalked) {
  TempTree tree;
  tree.file("w/notes.TXT");
  tree.file("w/x.txt.bak");
  tree.file("w/d.txt/inner.txt");
  tree.file("w/d.txt/inner.log");
  Walk walk;
  walk.mirror.setFilePattern("*.txt");
  EXPECT_EQ(sorted(walk.rowsOf(tree.path("w"))),
            (std::vector<std::string>{tree.path("w/d.txt/inner.txt"), tree.path("w/notes.TXT")}));
}

// Expected rows: a dangling link, a self-loop and a link to a file are listed. The links to
// "outside" and to ".." are neither listed nor followed.
TEST(Walker, LinksToDirectoriesAreNeitherListedNorEnteredOtherLinksAreListed) {
  TempTree tree;
  tree.file("w/real/file");
  tree.file("outside/secret");
  tree.symlink("w/to_dir", tree.path("outside"));
  tree.symlink("w/real/loop", "..");          // a loop back up
  tree.symlink("w/self", "self");             // a link to itself
  tree.symlink("w/dangling", "nowhere");
  tree.symlink("w/to_file", "real/file");
  Walk walk;
  EXPECT_EQ(sorted(walk.rowsOf(tree.path("w"))),
            (std::vector<std::string>{tree.path("w/dangling"), tree.path("w/real/file"), tree.path("w/self"),
                                      tree.path("w/to_file")}));
}

// The link walked as a work directory yields nothing. As a root given with a trailing slash it
// lists only the files directly inside, not "sub/below".
TEST(Walker, AWorkDirectoryThatIsALinkIsNotEnteredButARootLinkIsFollowed) {
  TempTree tree;
  tree.file("target/in_root");
  tree.file("target/sub/below");
  tree.symlink("link", tree.path("target"));
  Walk walk;
  EXPECT_TRUE(walk.rowsOf(tree.path("link")).empty());
  EXPECT_EQ(walk.rootFiles({tree.path("link") + "/"}), std::vector<std::string>{tree.path("link/in_root")});
}

// Missing starts and starts that are files give nothing under both entry points.
TEST(Walker, MissingOrNonDirectoryStartsAndUnreadableDirectoriesAreSkippedSilently) {
  TempTree tree;
  tree.file("w/plain");
  tree.file("w/locked/hidden_file");
  tree.file("w/open/visible");
  Walk walk;
  EXPECT_TRUE(walk.rowsOf(tree.path("missing")).empty());
  EXPECT_TRUE(walk.rowsOf(tree.path("w/plain")).empty());
  EXPECT_TRUE(walk.rootFiles({tree.path("missing/"), tree.path("w/plain/")}).empty());

  // The tree root is made traversable so that the unprivileged child can reach it. The locked
  // directory gets mode 0.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree.path("w/locked").c_str(), 0), 0);
  const std::vector<std::string> expected{tree.path("w/open/visible"), tree.path("w/plain")};
  // A non-root user cannot read "w/locked", so its file must be absent while the rest is listed.
  if (geteuid() != 0) {
    EXPECT_EQ(sorted(walk.rowsOf(tree.path("w"))), expected);
    return;
  }
  // Root reads every directory: walk as an unprivileged user in a child process instead.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The child reports through its exit code: 0 means the rows matched.
    _exit(sorted(walk.rowsOf(tree.path("w"))) == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong rows, 2: could not drop privileges";
}

// A FIFO and a bound Unix socket must both be listed.
TEST(Walker, FifosAndSocketsAreListedWithoutBeingOpened) {
  TempTree tree;
  tree.mkdir("w");
  ASSERT_EQ(::mkfifo(tree.path("w/pipe").c_str(), 0644), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = tree.path("w/sock");
  // The socket path has to fit into sun_path, which also leaves room for its terminating zero.
  ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
  std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  Walk walk;
  // With the size rule on, each is also looked at (statx, never open: an open of the FIFO would block).
  walk.mirror.sizeRuleOn = true;
  walk.snapshot.minSize = 0;
  walk.snapshot.maxSize = 100;
  EXPECT_EQ(sorted(walk.rowsOf(tree.path("w"))), (std::vector<std::string>{tree.path("w/pipe"), tree.path("w/sock")}));
  ::close(sock);
}

// The names hold a newline, glob characters, invalid UTF-8 bytes, a leading space and a leading
// dot, and rows must repeat them exactly.
TEST(Walker, OddNamesComeOutByteForByte) {
  TempTree tree;
  const std::vector<std::string> names = {"new\nline", "star*", "what?", "semi;colon", std::string("bad\xff\xfe", 5),
                                          "\xe4\xb8\xad\xe6\x96\x87.txt", " lead space", ".hidden"};
  for (const std::string& n : names) tree.file("w/sub/" + n);
  Walk walk;
  std::vector<std::string> expected;
  for (const std::string& n : names) expected.push_back(tree.path("w/sub/" + n));
  EXPECT_EQ(sorted(walk.rowsOf(tree.path("w"))), sorted(expected));
  walk.mirror.setFilePattern("star*");
  // The pattern "star*" also matches the name "star*" literally, and no other name starts with
  // "star".
  EXPECT_EQ(walk.rowsOf(tree.path("w")), std::vector<std::string>{tree.path("w/sub/star*")});
}

// The size rule 0..100 accepts the 10-byte file and rejects the 5000-byte one. Inversion swaps
// which one is listed.
TEST(Walker, InversionListsTheFilesTheRulesReject) {
  TempTree tree;
  tree.sparseFile("w/s/small", 10);
  tree.sparseFile("w/s/big", 5000);
  Walk walk;
  walk.mirror.sizeRuleOn = true;
  walk.snapshot.minSize = 0;
  walk.snapshot.maxSize = 100;
  EXPECT_EQ(walk.rowsOf(tree.path("w")), std::vector<std::string>{tree.path("w/s/small")});
  walk.mirror.invert = true;
  EXPECT_EQ(walk.rowsOf(tree.path("w")), std::vector<std::string>{tree.path("w/s/big")});
  walk.mirror.sizeRuleOn = false;  // no rule on: everything accepted, so inverted nothing is listed
  EXPECT_TRUE(walk.rowsOf(tree.path("w")).empty());
}

// mayEnter is asked for the start directory too. Refusing "w/mnt" drops "b" and "c", and
// "w/mnt/deeper" is never even asked about.
TEST(Walker, MayEnterKeepsTheWalkOutOfADirectory) {
  TempTree tree;
  tree.file("w/keep/a");
  tree.file("w/mnt/b");
  tree.file("w/mnt/deeper/c");
  Walk walk;
  std::vector<std::string> asked;
  std::mutex askedMutex;
  walk.context.mayEnter = [&](std::string_view path) {
    std::lock_guard lock(askedMutex);
    asked.emplace_back(path);
    return path != tree.path("w/mnt");
  };
  EXPECT_EQ(walk.rowsOf(tree.path("w")), std::vector<std::string>{tree.path("w/keep/a")});
  EXPECT_EQ(sorted(asked), (std::vector<std::string>{tree.path("w"), tree.path("w/keep"), tree.path("w/mnt")}));
}

// A stop raised before the walk starts gives no rows from either entry point.
TEST(Walker, StopEndsTheWalkBeforeTheNextEntry) {
  TempTree tree;
  for (int i = 0; i < 50; ++i) tree.file("w/d" + std::to_string(i) + "/f");
  Walk walk;
  walk.stop = true;
  EXPECT_TRUE(walk.rowsOf(tree.path("w")).empty());
  EXPECT_TRUE(walk.rootFiles({tree.path("w/d0/")}).empty());

  // A stop raised by the walk itself (at its third directory) ends it there.
  walk.stop = false;
  int entered = 0;
  // The third call is the start directory plus two subdirectories, so at most two files can be
  // listed.
  walk.context.mayEnter = [&](std::string_view) {
    if (++entered == 3) walk.stop = true;
    return true;
  };
  EXPECT_LE(walk.rowsOf(tree.path("w")).size(), 2u);
}

/** Deep trees: made and removed relative to descriptors, since their paths exceed PATH_MAX. */
class DeepChain {
 public:
  // Creates and opens each level relative to the previous descriptor, so no system call ever sees
  // the full path. Ends with an empty "bottom.txt".
  DeepChain(const std::string& base, int levels) : m_base(base), m_levels(levels) {
    int fd = ::open(base.c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < levels; ++i) {
      ::mkdirat(fd, "level_dir", 0755);
      const int next = ::openat(fd, "level_dir", O_DIRECTORY | O_RDONLY);
      ::close(fd);
      fd = next;
    }
    ::close(::openat(fd, "bottom.txt", O_CREAT | O_WRONLY, 0644));
    ::close(fd);
  }
  ~DeepChain() { removeBelow(::open(m_base.c_str(), O_DIRECTORY | O_RDONLY), m_levels); }

 private:
  // Opens the whole chain top-down, removes the file, then closes and removes each level from the
  // deepest upward.
  static void removeBelow(int fd, int levels) {
    std::vector<int> fds{fd};
    for (int i = 0; i < levels; ++i) fds.push_back(::openat(fds.back(), "level_dir", O_DIRECTORY | O_RDONLY));
    ::unlinkat(fds.back(), "bottom.txt", 0);
    for (int i = levels; i > 0; --i) {
      ::close(fds[i]);
      ::unlinkat(fds[i - 1], "level_dir", AT_REMOVEDIR);
    }
    ::close(fds[0]);
  }
  std::string m_base;
  int m_levels;
};

// 5000 levels of "/level_dir" add 50000 bytes, past the 40960 the last check demands.
TEST(Walker, WalksTreesDeeperThanPathMax) {
  TempTree tree;
  const int levels = 5000;
  const DeepChain chain(tree.mkdir("deep"), levels);
  Walk walk;
  const std::vector<std::string> rows = walk.rowsOf(tree.path("deep"));
  ASSERT_EQ(rows.size(), 1u);
  std::string expected = tree.path("deep");
  for (int i = 0; i < levels; ++i) expected += "/level_dir";
  expected += "/bottom.txt";
  EXPECT_EQ(rows[0], expected);
  EXPECT_GT(rows[0].size(), 4096u * 10);
}

// Counts entries of /proc/self/fd, including "." and ".." and the descriptor opendir itself holds.
// That offset is the same in every call, so only differences matter.
int openDescriptorCount() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  while (readdir(d)) ++count;
  closedir(d);
  return count;
}

// 150 "side/leaf" files plus "bottom" give 151 rows. Each level's pending sibling must not keep
// descriptors open up the chain, so the peak stays below 48 new ones and everything is closed
// afterwards.
TEST(Walker, KeepsTheNumberOfOpenDescriptorsBoundedInADeepBushyTree) {
  // Every level has two subdirectories, so every ancestor has one pending when the walk is deepest.
  TempTree tree;
  std::string rel = "comb";
  const int levels = 150;
  for (int i = 0; i < levels; ++i) {
    tree.file(rel + "/side/leaf");
    rel += "/d";
  }
  tree.file(rel + "/bottom");
  Walk walk;
  const int before = openDescriptorCount();
  std::atomic<int> most{0};
  walk.context.mayEnter = [&](std::string_view) {
    most = std::max(most.load(), openDescriptorCount());
    return true;
  };
  EXPECT_EQ(walk.rowsOf(tree.path("comb")).size(), static_cast<std::size_t>(levels + 1));
  EXPECT_LT(most.load() - before, 48);
  EXPECT_EQ(openDescriptorCount(), before);
}

// Every tenth of the 200000 names ends in ".txt", and "*.TXT" must match exactly those 20000, each
// once.
TEST(Walker, ReadsADirectoryOfTwoHundredThousandEntries) {
  TempTree tree;
  const std::string dir = tree.mkdir("w/big");
  const int dirFd = ::open(dir.c_str(), O_DIRECTORY | O_RDONLY);
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "entry_" + std::to_string(i) + (i % 10 == 0 ? ".txt" : "");
    ::close(::openat(dirFd, name.c_str(), O_CREAT | O_WRONLY, 0644));
  }
  ::close(dirFd);
  Walk walk;
  walk.mirror.setFilePattern("*.TXT");
  const std::vector<std::string> rows = walk.rowsOf(tree.path("w"));
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(count / 10));
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());
}

/** A tree with a lopsided first level: one subtree holds most of the directories. */
void makeLopsidedTree(const TempTree& tree) {
  // Six small directories give 6 files. The big one gives 12 × 12 directories with 3 files each,
  // 432 files, for 438 in all.
  for (int i = 0; i < 6; ++i) tree.file("root/small" + std::to_string(i) + "/f.txt");
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      const std::string dir = "root/big/a" + std::to_string(a) + "/b" + std::to_string(b);
      tree.file(dir + "/x.txt");
      tree.file(dir + "/y.log");
      tree.file(dir + "/c/z.txt");
    }
  }
}

// All work is seeded into slot 0, so with 2, 5 or 9 slots the others can only get directories by
// taking them over. The rows must equal a single walk's.
TEST(WalkPool, WorkersTakingOverEachOthersDirectoriesFindTheSameRowsOnce) {
  TempTree tree;
  makeLopsidedTree(tree);
  Walk walk;
  const std::vector<std::string> alone = sorted(walk.rowsOf(tree.path("root")));
  ASSERT_EQ(alone.size(), 6u + 144u * 3u);

  for (std::size_t slots : {2u, 5u, 9u}) {
    RowQueue queue;
    WalkPool pool(walk.context, slots);
    // Everything seeded into slot 0: the others only get work by taking it over.
    pool.seed(0, {tree.path("root")});
    std::vector<std::thread> threads;
    for (std::size_t s = 0; s < slots; ++s) {
      threads.emplace_back([&, s] {
        RowCollector rows(queue, 3);
        pool.runSlot(s, rows);
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sorted(drain(queue)), alone) << slots << " slots";
  }
}

// Slot 1 is seeded with the big subtree but gets no thread. Slots 0 and 2 must still list its 432
// files plus the 2 small ones.
TEST(WalkPool, ASeededSlotThatNeverRunsIsWalkedByTheOthers) {
  TempTree tree;
  makeLopsidedTree(tree);
  Walk walk;
  RowQueue queue;
  WalkPool pool(walk.context, 3);
  pool.seed(0, {tree.path("root/small0"), tree.path("root/small1")});
  pool.seed(1, {tree.path("root/big")});  // slot 1 gets no thread
  std::thread other([&] {
    RowCollector rows(queue);
    pool.runSlot(2, rows);
  });
  {
    RowCollector rows(queue);
    pool.runSlot(0, rows);
  }
  other.join();
  EXPECT_EQ(drain(queue).size(), 2u + 144u * 3u);
}

// The twentieth directory entered raises the stop and wakes idle slots. Joining every thread shows
// each slot returned, with fewer than all 438 rows listed.
TEST(WalkPool, StopWakesIdleSlotsAndEndsEveryOne) {
  TempTree tree;
  makeLopsidedTree(tree);
  Walk walk;
  RowQueue queue;
  WalkPool pool(walk.context, 4);
  pool.seed(0, {tree.path("root")});
  std::atomic<int> entered{0};
  walk.context.mayEnter = [&](std::string_view) {
    if (++entered == 20) {
      walk.stop = true;
      pool.wake();
    }
    return true;
  };
  std::vector<std::thread> threads;
  for (std::size_t s = 0; s < 4; ++s) {
    threads.emplace_back([&, s] {
      RowCollector rows(queue);
      pool.runSlot(s, rows);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_LT(drain(queue).size(), 6u + 144u * 3u);
}

}  // namespace
}  // namespace brevolt
