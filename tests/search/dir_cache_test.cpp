/*
 * Tests the directory listing cache: when a directory's stamps may be trusted, how listings are
 * kept in memory, whether walks that use the cache give exactly the rows of a fresh walk, and how
 * the cache file is saved, loaded and aged. VirtualTime takes over the cache's clock and stat
 * hooks, so a test can make stamps old or racy at will. walkInOrder and runSorted run the same
 * search with and without a cache so the two sets of rows can be compared. ChangingTree reshapes a
 * real tree at random between such comparisons. FilledCache builds a cache from a real walk, which
 * the file tests then save, damage, plant or age.
 */
#include "search/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_reader.h"
#include "platform/mounts.h"
#include "search/search_run.h"
#include "search/walker.h"
#include "support/planted_cache.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// One second in nanoseconds. Every stamp, read time and clock value in these tests is counted in
// nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;

// ---------------------------------------------------------------------------------------
// The rules of trust

TEST(DirCacheRules, RacyWhenEitherStampIsNotASecondOlderThanTheRead) {
  // The two ends of the int64 range. statDirectoryStamp gives these values to stamps it cannot
  // hold, as the test below shows.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t change, modify, read;
    bool racy;
  };
  // The rows pin the boundary of the margin. With both stamps at 100 s, a read at 101 s, exactly
  // one kSecond later, is racy, while a read one nanosecond later is not. Where the two stamps
  // differ, the later of the two is measured against the read.
  const Case cases[] = {
      {100 * kSecond, 100 * kSecond, 102 * kSecond, false},
      {100 * kSecond, 100 * kSecond, 101 * kSecond, true},  // exactly one second: not older by the margin
      {100 * kSecond, 100 * kSecond, 101 * kSecond + 1, false},
      {100 * kSecond, 101 * kSecond, 102 * kSecond - 1, true},  // the later mtime decides
      {101 * kSecond, 100 * kSecond, 102 * kSecond - 1, true},  // so does a later ctime
      {100 * kSecond, 100 * kSecond, 100 * kSecond, true},
      {105 * kSecond, 105 * kSecond, 100 * kSecond, true},  // stamps from the future
      // At the ends of the clock: a read before time began proves nothing, and a stamp
      // held at an end of the range stands for many times, so tells no change apart.
      {100 * kSecond, 100 * kSecond, kMin, true},
      {kMin + 5, kMin + 5, kMin + 1, true},
      {100 * kSecond, 100 * kSecond, kMin + kRacyMarginNs - 1, true},
      {kMin + 1, kMin + 1, kMax, false},
      {100 * kSecond, 100 * kSecond, kMax, false},
      {kMax, 100 * kSecond, kMax, true},
      {100 * kSecond, kMin, kMax, true},
  };
  for (const Case& c : cases) {
    // Only the two time fields are set; every other field of the stamp keeps its default.
    DirStamp stamp;
    stamp.changeNs = c.change;
    stamp.modifyNs = c.modify;
    EXPECT_EQ(isRacy(stamp, c.read), c.racy) << c.change << " " << c.modify << " " << c.read;
  }
}

TEST(DirCacheRules, ADirectoryStampedPast2262IsNeverKept) {
  TempTree tree;
  const std::string dir = tree.mkdir("future");
  tree.file("future/a.txt", "a");
  // 2300-01-01 and 1600-01-01: beyond what 64 bits of nanoseconds since 1970 can hold.
  int checked = 0;
  // Both values lie outside what signed 64-bit nanoseconds can hold. 2^63 ns is about
  // 9,223,372,036 s, so 10,413,792,000 s is past the top of that range and -11,676,096,000 s is
  // past the bottom.
  for (const std::int64_t seconds : {std::int64_t{10'413'792'000}, std::int64_t{-11'676'096'000}}) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    // Sets the access and modification times of the directory itself. The kernel sets its change
    // time to now.
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), times, 0), 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // A value that the file system rounded or clamped would test nothing, so only exact stamps are
    // checked.
    if (st.st_mtim.tv_sec != seconds) continue;  // the file system clamps it (ext4: 1901 to 2446)
    ++checked;
    DirStamp stamp;
    ASSERT_TRUE(statDirectoryStamp(AT_FDCWD, dir.c_str(), stamp));
    // An mtime out of range is clamped to the nearer end of the int64 range, not wrapped around.
    EXPECT_EQ(stamp.modifyNs, seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                                          : std::numeric_limits<std::int64_t>::min());
    // A clamped stamp counts as racy even against the real clock now. Many different times share
    // that one value, so a change would leave it unchanged.
    EXPECT_TRUE(isRacy(stamp, coarseRealtimeNs()));
    DirCache cache;
    auto listing = std::make_shared<DirListing>();
    listing->stamp = stamp;
    // The read is placed 100 s after now, so nothing but the clamped stamp can make this listing
    // racy.
    listing->readNs = coarseRealtimeNs() + 100 * kSecond;
    listing->add("a.txt", DT_REG);
    cache.store(listing);
    // store refuses the racy listing, so the cache stays empty for each value checked.
    EXPECT_EQ(cache.directoryCount(), 0u) << seconds;
  }
  // The test is skipped only when neither value reached the disk unchanged.
  if (checked == 0) GTEST_SKIP() << "the file system here keeps no time stamp past 2262";
}

TEST(DirCacheRules, TrustsOnlyFileSystemsWithFaithfulDirectoryStamps) {
  // These magics come from linux/magic.h. Each one must count as trusted.
  for (long magic : {long{EXT4_SUPER_MAGIC}, long{XFS_SUPER_MAGIC}, long{BTRFS_SUPER_MAGIC}, long{F2FS_SUPER_MAGIC},
                     long{TMPFS_MAGIC}}) {
    EXPECT_TRUE(isTrustedFileSystem(magic)) << std::hex << magic;
  }
  // The raw magics of file systems that must not be trusted, named as the code names them.
  constexpr long kFuse = 0x65735546, kNfs = 0x6969, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kVfat = 0x4d44,
                 kExfat = 0x2011BAB0, kOverlay = 0x794C7630, kProc = 0x9fa0;
  // Zero and an arbitrary value show that any unknown magic is untrusted as well.
  for (long magic : {kFuse, kNfs, kCifs, kSmb2, kVfat, kExfat, kOverlay, kProc, 0L, 0x12345678L}) {
    EXPECT_FALSE(isTrustedFileSystem(magic)) << std::hex << magic;
  }
}

// ---------------------------------------------------------------------------------------
// The store

std::shared_ptr<DirListing> listingOf(std::uint64_t inode, std::int64_t stampNs, std::int64_t readNs,
                                      const std::vector<std::string>& names) {
  // Builds a listing whose stamp has device 7, the given inode, both time stamps at stampNs and
  // mount id 1. When readNs is well after stampNs, the listing is old enough to be stored.
  auto listing = std::make_shared<DirListing>();
  listing->stamp = DirStamp{7, inode, stampNs, stampNs, 1, true};
  listing->readNs = readNs;
  // Every name is added as a regular file, so its type byte is DT_REG.
  for (const std::string& name : names) listing->add(name, DT_REG);
  return listing;
}

TEST(DirCacheStore, FindsOnlyWhatWasReadWithExactlyTheseStamps) {
  DirCache cache;
  cache.store(listingOf(1, 10 * kSecond, 20 * kSecond, {"a", "b"}));
  DirStamp stamp{7, 1, 10 * kSecond, 10 * kSecond, 1, true};
  ASSERT_NE(cache.find(stamp), nullptr);
  // Each entry is laid out as its d_type byte (DT_REG, which is 8), then the name, then a NUL.
  // That makes 3 bytes per one-letter name, so 6 bytes for a and b.
  EXPECT_EQ(cache.find(stamp)->bytes(), std::string_view("\x08" "a\0\x08" "b\0", 6));

  // Any single field that differs is another directory or a changed one.
  DirStamp other = stamp;
  // Each altered copy differs from the stored stamp in one field only. Every one of them must
  // miss.
  other.changeNs += 1;
  EXPECT_EQ(cache.find(other), nullptr);
  other = stamp;
  other.modifyNs -= 1;
  EXPECT_EQ(cache.find(other), nullptr);
  other = stamp;
  other.device = 8;
  EXPECT_EQ(cache.find(other), nullptr);
  other = stamp;
  other.mountId = 2;
  EXPECT_EQ(cache.find(other), nullptr);
  other = stamp;
  other.inode = 2;
  EXPECT_EQ(cache.find(other), nullptr);

  // forget takes only a device and an inode, so it drops the listing whatever its times. The
  // counts and the memory in use both return to zero.
  cache.forget(7, 1);
  EXPECT_EQ(cache.find(stamp), nullptr);
  EXPECT_EQ(cache.directoryCount(), 0u);
  EXPECT_EQ(cache.memoryBytes(), 0u);
}

TEST(DirCacheStore, ARacyReadIsNotKeptAndDropsTheOlderListing) {
  DirCache cache;
  cache.store(listingOf(1, 10 * kSecond, 20 * kSecond, {"old"}));
  ASSERT_EQ(cache.directoryCount(), 1u);
  // The stamps of 30 s read at 30.5 s are within the margin, so this listing is racy. Storing it
  // does more than refuse it: it also drops the listing stored earlier under the same device and
  // inode.
  cache.store(listingOf(1, 30 * kSecond, 30 * kSecond + kSecond / 2, {"new"}));
  EXPECT_EQ(cache.directoryCount(), 0u);
  // The older listing can no longer be found even under its own exact stamp.
  EXPECT_EQ(cache.find(DirStamp{7, 1, 10 * kSecond, 10 * kSecond, 1, true}), nullptr);
}

TEST(DirCacheStore, StaysWithinItsBoundDroppingTheLeastRecentlyUsed) {
  // 64 shards of 4 KiB each: a few hundred small listings cannot all stay.
  DirCache cache(64 * 4096);
  const std::vector<std::string> names(20, std::string(40, 'x'));
  for (std::uint64_t inode = 1; inode <= 2000; ++inode) {
    // Stamps at 1 s with a read at 10 s are well past the margin, so every listing is eligible to
    // be kept.
    cache.store(listingOf(inode, kSecond, 10 * kSecond, names));
    // Inode 1 is used after every store, so it is never the least recently used.
    ASSERT_NE(cache.find(DirStamp{7, 1, kSecond, kSecond, 1, true}), nullptr) << inode;
    // The bound must hold after every single store, not just at the end.
    ASSERT_LE(cache.memoryBytes(), std::size_t{64 * 4096});
  }
  EXPECT_LT(cache.directoryCount(), 2000u);
  // The count must be more than the number of shards. This shows that eviction drops only some
  // listings, not whole shards.
  EXPECT_GT(cache.directoryCount(), 64u);
  // Every listing that remains still holds all 20 of its entries.
  EXPECT_EQ(cache.entryCount(), cache.directoryCount() * 20);
}

// ---------------------------------------------------------------------------------------
// Coarse stamps on a virtual clock
//
// The clock of the cache is a virtual one that the test moves, and every directory's
// stamps are replaced by the virtual second in which the test first saw them change. So
// a change within the same virtual second as an earlier one leaves the stamps as they
// were: what a file system with one-second stamps does when changes come quickly.

class VirtualTime {
 public:
  VirtualTime() = default;
  /** guardRealTicks: for tests whose virtual seconds pass within one real clock tick. */
  explicit VirtualTime(bool guardRealTicks) : m_guardRealTicks(guardRealTicks) {}

  // The clock is atomic because runSorted calls the hooks from many worker threads at once.
  std::int64_t now() const { return m_now.load(); }
  void advance(std::int64_t ns) { m_now.fetch_add(ns); }

  // Returns the real stamp with both of its times replaced by a virtual second. The map, keyed by
  // device and inode, keeps that value until the real times change. For example, if a change is
  // first seen when now is 1,000,000.7 s, the directory gets 1,000,000 s. A second change seen at
  // 1,000,000.9 s gets the same value, so the cache cannot tell the two changes apart.
  bool stat(int dirFd, const char* name, DirStamp& out) {
    if (!statDirectoryStamp(dirFd, name, out)) return false;
    std::lock_guard lock(m_mutex);
    // On first sight this creates a Seen with known false, which forces a virtual stamp to be
    // assigned below.
    Seen& seen = m_seen[{out.device, out.inode}];
    // Real stamps within the last real ticks may hide a change in the same tick (a
    // directory removed and made again with the same inode). Where virtual seconds pass
    // far faster than real ones, such a stamp counts as changing now, every time.
    const bool realRacy =
        m_guardRealTicks && std::max(out.changeNs, out.modifyNs) > realCoarseNow() - kRealRacyNs;
    if (!seen.known || realRacy || seen.realChange != out.changeNs || seen.realModify != out.modifyNs) {
      seen.known = true;
      seen.realChange = out.changeNs;
      seen.realModify = out.modifyNs;
      // Floors now to a whole virtual second, as a file system with one-second stamps would.
      seen.virtualStamp = m_now.load() / kSecond * kSecond;
    }
    out.changeNs = seen.virtualStamp;
    // Both times become the same value, so isRacy compares the read against that single virtual
    // second.
    out.modifyNs = seen.virtualStamp;
    return true;
  }

  /** Looks at every directory under root once, as a search at this moment would. */
  void observe(const std::string& root) {
    // Gives every real directory under root its virtual stamp now. Advancing the clock afterwards
    // makes all of these stamps old, so a later walk can store its listings.
    DirStamp ignored;
    stat(AT_FDCWD, root.c_str(), ignored);
    for (auto& entry : fs::recursive_directory_iterator(root)) {
      // Symbolic links to directories are skipped, so a link can never lead out of the tree.
      if (entry.is_directory() && !entry.is_symlink()) stat(AT_FDCWD, entry.path().c_str(), ignored);
    }
  }

  // The lambdas capture this, so the VirtualTime must outlive any cache built from these hooks.
  DirCacheHooks hooks() {
    DirCacheHooks h;
    h.now = [this] { return now(); };
    h.stat = [this](int fd, const char* name, DirStamp& out) { return stat(fd, name, out); };
    return h;
  }

 private:
  // Fifty milliseconds of real time. A real stamp newer than this, measured from the coarse clock,
  // is treated as possibly hiding a change.
  static constexpr std::int64_t kRealRacyNs = 50'000'000;  // well above any kernel tick

  static std::int64_t realCoarseNow() {
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    // Converts the coarse realtime clock to nanoseconds, the unit of the stamps it is compared
    // with.
    return ts.tv_sec * kSecond + ts.tv_nsec;
  }

  struct Seen {
    bool known = false;
    std::int64_t realChange = 0, realModify = 0, virtualStamp = 0;
  };
  const bool m_guardRealTicks = false;
  // The clock starts at one million seconds, far from zero and from both ends of the range.
  std::atomic<std::int64_t> m_now{1'000'000 * kSecond};
  std::mutex m_mutex;
  // Maps device and inode to what was last seen of that directory.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Seen> m_seen;  // guarded by m_mutex
};

std::vector<std::string> drain(RowQueue& queue) {
  std::vector<std::string> rows;
  // takeAll hands over every batch the queue holds, and each row is copied out in batch order.
  for (const RowBatch& batch : queue.takeAll()) {
    for (std::size_t i = 0; i < batch.size(); ++i) rows.emplace_back(batch.row(i));
  }
  return rows;
}

/** The live rules of a comparison: a pattern and, at times, a size window. */
struct Rules {
  RuleSnapshot snapshot;
  RuleMirror mirror;

  Rules(const std::string& pattern, bool sizeRule) {
    mirror.setFilePattern(pattern);
    mirror.sizeRuleOn = sizeRule;
    // The size window is 1 to 3 bytes and applies only when sizeRuleOn is set. ChangingTree makes
    // files of 0 to 4 bytes, plus the two-byte "xy" files, and grows files by 4 bytes, so the
    // window splits the files.
    snapshot.minSize = 1;
    snapshot.maxSize = 3;
  }
};

/** One walker over dir, in order, with or without the cache. */
std::vector<std::string> walkInOrder(const std::string& dir, const Rules& rules, DirCache* cache) {
  // The stop flag stays false, so each walk runs to its end.
  std::atomic<bool> stop{false};
  WalkContext context{rules.snapshot, rules.mirror, stop, {}};
  const MountTable mounts = MountTable::current();
  std::unique_ptr<DirCacheSession> session;
  if (cache) {
    // The session is given the mount table read for this walk. It lives for exactly as long as the
    // walk does.
    session = std::make_unique<DirCacheSession>(*cache, &mounts);
    context.cache = session.get();
  }
  RowQueue queue;
  {
    // The rows are drained only after the collector's scope has ended.
    RowCollector rows(queue, 5);
    walkDirectory(dir, context, rows);
  }
  return drain(queue);
}

/** A whole run over the roots with twenty workers; rows sorted (threads interleave). */
std::vector<std::string> runSorted(const std::string& root, const Rules& rules, DirCache* cache) {
  // The same roots, snapshot and cache go into every run. A null cache gives the fresh run to
  // compare against.
  SearchSettings settings;
  settings.roots = {root};
  settings.snapshot = rules.snapshot;
  settings.cache = cache;
  RowQueue queue;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  {
    // The callback sets finished under the mutex. The wait's predicate therefore also catches a
    // run that ends before the wait begins.
    SearchRun run(std::move(settings), rules.mirror, queue, [&] {
      std::lock_guard lock(mutex);
      finished = true;
      done.notify_all();
    });
    run.start();
    std::unique_lock lock(mutex);
    // The SearchRun is destroyed only after it has reported that it finished, and only then is the
    // queue drained.
    done.wait(lock, [&] { return finished; });
  }
  std::vector<std::string> rows = drain(queue);
  std::sort(rows.begin(), rows.end());
  return rows;
}

/**
 * Mounts a tmpfs for the life of the object where the system lets the test. It is
 * unmounted through a descriptor of its root, since random changes may have moved or
 * renamed the folder it stands on.
 */
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& path) {
    // If the mount fails, m_root stays -1 and mounted() reports false.
    if (::mount("brevolt-test", path.c_str(), "tmpfs", 0, "size=1m") != 0) return;
    m_root = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Without a descriptor of the root, the destructor could not find the mount again, so it is
    // detached right away.
    if (m_root < 0) ::umount2(path.c_str(), MNT_DETACH);
  }
  ~TmpfsMount() {
    if (m_root < 0) return;
    ::umount2(("/proc/self/fd/" + std::to_string(m_root)).c_str(), MNT_DETACH);
    ::close(m_root);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return m_root >= 0; }

 private:
  int m_root = -1;
};

/** A small tree that random changes keep reshaping. */
class ChangingTree {
 public:
  // The starting tree has six folders d0 to d5. Each holds an empty subfolder s and five two-byte
  // files f0.txt to f4.txt, and d0 also holds a link to d1.
  explicit ChangingTree(unsigned seed) : m_random(seed) {
    for (int d = 0; d < 6; ++d) {
      m_tree.mkdir("d" + std::to_string(d) + "/s");
      for (int f = 0; f < 5; ++f) m_tree.file("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "xy");
    }
    m_tree.symlink("d0/link", m_tree.path("d1"));
  }
  ~ChangingTree() {
    // Clearing the vector unmounts this object's own mounts first. Copies left elsewhere are then
    // detached by path. m_tree is declared first, so it is destroyed last, after all of the
    // unmounting.
    m_mounts.clear();
    detachMountsBelow(root());
  }

  const std::string& root() const { return m_tree.root(); }
  std::mt19937& random() { return m_random; }

  /** One random change; returns what it did, for the failure message. */
  std::string change() {
    const auto dirs = entries(true);
    const auto files = entries(false);
    // The directory list always holds the root, so pick never gets an empty list here.
    const std::string dir = pick(dirs);
    // The counter makes every new name unique for the life of the tree.
    const std::string name = "n" + std::to_string(m_counter++);
    std::error_code ec;
    switch (m_random() % 14) {
      case 0:
        // New files hold 0 to 4 bytes, which falls on both sides of the size window.
        if (files.size() < 200) writeFile(dir + "/" + name + (m_random() % 2 ? ".txt" : ".bin"), std::string(m_random() % 5, 'z'));
        return "create " + dir + "/" + name;
      case 1:
        if (!files.empty()) fs::remove(pick(files), ec);
        return "delete";
      case 2:
        if (!files.empty()) fs::rename(pick(files), dir + "/" + name + ".txt", ec);
        return "rename file to " + dir;
      case 3:
        if (dirs.size() < 60) fs::create_directory(dir + "/" + name, ec);
        return "mkdir " + dir + "/" + name;
      case 4: {
        const std::string victim = pick(dirs);
        // Neither the root nor a mount point is ever removed.
        if (victim != root() && !isMountPoint(victim)) fs::remove_all(victim, ec);
        return "remove tree " + victim;
      }
      case 5: {
        const std::string moved = pick(dirs);
        // A directory is never moved into itself or below itself. The added slash keeps d1 from
        // matching d10. For example, moving d1 into d1/s is refused, because "d1/s/" starts with
        // "d1/".
        if (moved != root() && !isMountPoint(moved) && !(dir + "/").starts_with(moved + "/")) {
          fs::rename(moved, dir + "/" + name, ec);
        }
        return "move tree " + moved + " into " + dir;
      }
      case 6: {
        const std::string locked = pick(dirs);
        // Mode 0 makes the folder unreadable, so both walks meet the same permission failure.
        if (locked != root()) ::chmod(locked.c_str(), 0);
        m_locked.push_back(locked);
        return "chmod 0 " + locked;
      }
      case 7:
        // Restores every folder locked since the last restore.
        for (const std::string& locked : m_locked) ::chmod(locked.c_str(), 0755);
        m_locked.clear();
        return "chmod back";
      case 8:
        if (!files.empty()) {
          const std::string file = pick(files);
          // The file is replaced by an empty directory with the same name, but only if the remove
          // succeeded.
          if (!fs::is_symlink(file) && fs::remove(file, ec)) fs::create_directory(file, ec);
          return "file to directory " + file;
        }
        return "nothing";
      case 9: {
        // Each folder holds at most three links, named link0 to link2. An old link of the same
        // name is removed first.
        const std::string link = dir + "/link" + std::to_string(m_random() % 3);
        fs::remove(link, ec);
        // A dangling target stays inside the tree: growing a file through the link must
        // never write outside it.
        const std::string target = m_random() % 2 ? pick(dirs) : (files.empty() ? root() + "/missing" : pick(files));
        fs::create_symlink(target, link, ec);
        return "retarget " + link + " to " + target;
      }
      case 10:
        if (!files.empty()) {
          const std::string file = pick(files);
          // Appending 4 bytes moves the file's size, which the size rule may see.
          std::ofstream(file, std::ios::app) << "grow";
          return "grow " + file;
        }
        return "nothing";
      case 11:
        if (!files.empty()) {
          // Sets the file's times to now without following a link. The file's own stamps change,
          // but its folder's stamps do not.
          const std::string file = pick(files);
          ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        }
        return "touch";
      case 12:
        // At most two mounts exist at once, and never on the root.
        if (m_mounts.size() < 2 && dir != root()) {
          auto mount = std::make_unique<TmpfsMount>(dir);
          if (mount->mounted()) {
            // A file on the new mount gives the walks something to find inside it.
            writeFile(dir + "/onmount.txt", "m");
            m_mounts.push_back(std::move(mount));
            return "mount tmpfs on " + dir;
          }
        }
        return "no mount";
      default:
        // Destroying the oldest TmpfsMount unmounts it through its descriptor.
        if (!m_mounts.empty()) m_mounts.erase(m_mounts.begin());
        return "unmount";
    }
  }

 private:
  static void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // The list must not be empty. Callers check files before picking from it, and the directory list
  // always holds the root.
  std::string pick(const std::vector<std::string>& from) { return from[m_random() % from.size()]; }

  /**
   * Detaches whatever is still mounted below root, deepest first: mounts moved along with
   * their folders, or copied there by mount propagation, must not outlive the test.
   */
  static void detachMountsBelow(const std::string& root) {
    // Detaching can leave or reveal further mounts, so the mount table is read again each round,
    // for at most eight rounds.
    for (int round = 0; round < 8; ++round) {
      std::vector<std::string> below;
      std::ifstream table("/proc/self/mountinfo");
      for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source, point;
        // The fifth whitespace-separated field of each mountinfo line is the mount point.
        fields >> id >> parent >> device >> source >> point;
        // The trailing slash keeps root itself and any sibling path that merely begins with the
        // same characters out of the list.
        if (point.rfind(root + "/", 0) == 0) below.push_back(point);
      }
      if (below.empty()) return;
      // Longest paths come first, so nested mounts are detached before the mounts they sit on.
      std::sort(below.begin(), below.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
      for (const std::string& point : below) ::umount2(point.c_str(), MNT_DETACH);
    }
  }

  bool isMountPoint(const std::string& path) {
    struct stat a {}, b {};
    // The path is a mount point when its device differs from its parent's. lstat makes sure a link
    // is never followed.
    return ::lstat(path.c_str(), &a) == 0 && ::lstat((path + "/..").c_str(), &b) == 0 && a.st_dev != b.st_dev;
  }

  /** The directories (root included) or the non-directories of the tree, as paths. */
  std::vector<std::string> entries(bool directories) {
    std::vector<std::string> out;
    if (directories) out.push_back(root());
    std::error_code ec;
    // Unreadable folders are skipped. Any other error ends the listing early, with the paths
    // gathered so far.
    for (auto it = fs::recursive_directory_iterator(root(), fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Links count as non-directories, even links to directories, so the file list also holds
      // links.
      const bool isDir = it->is_directory(ec) && !it->is_symlink(ec);
      if (isDir == directories) out.push_back(it->path().string());
    }
    return out;
  }

  TempTree m_tree;
  std::mt19937 m_random;
  int m_counter = 0;
  std::vector<std::string> m_locked;
  std::vector<std::unique_ptr<TmpfsMount>> m_mounts;
};

TEST(DirCacheExactness, RandomChangesGiveTheRowsOfAFreshWalkEveryTime) {
  // The guard is on because here many virtual seconds pass within a single real clock tick.
  VirtualTime time(true);
  DirCache cache(DirCache::kDefaultBudgetBytes, time.hooks());
  ChangingTree tree(20261212);
  // Four patterns, from everything to names of one exact shape, so listings are reused under
  // different filters.
  const char* patterns[] = {"*", "*.txt", "n*", "f?.*"};
  std::size_t cachedAtSomePoint = 0;
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 300;  // races show in a few hundred rounds; exactness is the plain build's job
#else
  constexpr int kRounds = 1500;  // about 3,000 changes
#endif
  std::string history;
  for (int round = 0; round < kRounds; ++round) {
    // Mostly within the same virtual second, at times long enough for listings to be kept.
    const std::int64_t steps[] = {0, 0, 0, kSecond / 10, kSecond / 2, 2 * kSecond};
    // Half of the choices leave the clock where it is, so most changes land in the same virtual
    // second as earlier ones. Only the two-second step makes listings old enough to keep.
    time.advance(steps[tree.random()() % 6]);
    const int changes = 1 + static_cast<int>(tree.random()() % 3);
    for (int c = 0; c < changes; ++c) history += tree.change() + "\n";
    // The size window is on in about one round out of four.
    const Rules rules(patterns[tree.random()() % 4], tree.random()() % 4 == 0);
    // Even rounds compare single ordered walks. Odd rounds compare whole multithreaded runs.
    if (round % 2 == 0) {
      const auto fresh = walkInOrder(tree.root(), rules, nullptr);
      const auto cached = walkInOrder(tree.root(), rules, &cache);
      ASSERT_EQ(cached, fresh) << "round " << round << " after:\n" << history;
    } else {
      const auto fresh = runSorted(tree.root(), rules, nullptr);
      const auto cached = runSorted(tree.root(), rules, &cache);
      ASSERT_EQ(cached, fresh) << "round " << round << " after:\n" << history;
    }
    // Once the history grows past 4,000 characters, only its last 2,000 are kept for the failure
    // message.
    if (history.size() > 4000) history.erase(0, history.size() - 2000);
    cachedAtSomePoint = std::max(cachedAtSomePoint, cache.directoryCount());
  }
  // The comparison means something only if listings were really reused.
  EXPECT_GT(cachedAtSomePoint, 5u);
}

TEST(DirCacheExactness, ListingsAreKeptOnceOlderThanTheMarginAndReplacedWhenChanged) {
  TempTree tree;
  // Five chains a/b0/c to a/b4/c, each ending in a single file.
  for (int d = 0; d < 5; ++d) tree.file("a/b" + std::to_string(d) + "/c/file.txt", "x");
  VirtualTime time;
  DirCache cache(DirCache::kDefaultBudgetBytes, time.hooks());
  const Rules rules("*", false);
  // Nothing has been observed yet, so each directory gets the current virtual second both as its
  // stamp and as its read time. Every listing is therefore racy.
  const auto first = walkInOrder(tree.root(), rules, &cache);
  EXPECT_EQ(cache.directoryCount(), 0u);  // everything was just made: racy
  // Two seconds later the stamps are older than the margin, so this walk stores its listings.
  time.advance(2 * kSecond);
  EXPECT_EQ(walkInOrder(tree.root(), rules, &cache), first);
  EXPECT_EQ(cache.directoryCount(), 12u);  // root, a, five b's, five c's
  EXPECT_EQ(walkInOrder(tree.root(), rules, &cache), first);

  // A change in the stamps of one directory sends that directory alone to the disk.
  tree.file("a/b2/c/new.txt", "y");
  const auto after = walkInOrder(tree.root(), rules, &cache);
  EXPECT_EQ(after.size(), first.size() + 1);
}

TEST(DirCacheExactness, TheRootOfAMountIsAlwaysReadAfresh) {
  TempTree tree;
  tree.file("a/b/file.txt", "x");
  tree.mkdir("a/m");
  // The mount lives until the end of the test, then is unmounted through its descriptor.
  const TmpfsMount mount(tree.path("a/m"));
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  tree.file("a/m/on.txt", "y");
  VirtualTime time;
  DirCache cache(DirCache::kDefaultBudgetBytes, time.hooks());
  const Rules rules("*", false);
  walkInOrder(tree.root(), rules, &cache);
  // Five seconds make every other listing old enough to be stored.
  time.advance(5 * kSecond);
  walkInOrder(tree.root(), rules, &cache);
  DirStamp stamp;
  // The stat goes through VirtualTime so the stamp matches what the cache saw during the walk.
  ASSERT_TRUE(time.stat(AT_FDCWD, tree.path("a/m").c_str(), stamp));
  EXPECT_TRUE(stamp.isMountRoot);
  EXPECT_EQ(cache.find(stamp), nullptr);  // a later mount may bring back its numbers
  ASSERT_TRUE(time.stat(AT_FDCWD, tree.path("a/b").c_str(), stamp));
  // An ordinary directory from the same walk is stored, so the mount root alone was left out.
  EXPECT_NE(cache.find(stamp), nullptr);
}

TEST(DirCacheExactness, UntrustedFileSystemsAreNeitherStoredNorUsed) {
  TempTree tree;
  tree.file("a/b/file.txt", "x");
  VirtualTime time;
  DirCacheHooks hooks = time.hooks();
  // Every directory reports the FUSE magic, so no directory is on a trusted file system.
  hooks.fsMagic = [](int, const char*, long& magic) {
    magic = 0x65735546;  // FUSE
    return true;
  };
  DirCache cache(DirCache::kDefaultBudgetBytes, hooks);
  const Rules rules("*", false);
  walkInOrder(tree.root(), rules, &cache);
  time.advance(5 * kSecond);
  walkInOrder(tree.root(), rules, &cache);
  EXPECT_EQ(cache.directoryCount(), 0u);
}

TEST(DirCacheExactness, AFailedLookAtTheFileSystemDecidesNothing) {
  TempTree tree;
  tree.file("a/b/c/file.txt", "x");
  VirtualTime time;
  // Observing first and then advancing five seconds makes every stamp old before the walk begins.
  time.observe(tree.root());
  time.advance(5 * kSecond);
  DirCacheHooks hooks = time.hooks();
  std::atomic<int> looks{0};
  hooks.fsMagic = [&looks](int, const char*, long& magic) {
    // Only the first call fails. Later calls report tmpfs, which is trusted.
    if (looks.fetch_add(1) == 0) return false;  // the first look fails, as statfs can
    magic = TMPFS_MAGIC;
    return true;
  };
  DirCache cache(DirCache::kDefaultBudgetBytes, hooks);
  const Rules rules("*", false);
  walkInOrder(tree.root(), rules, &cache);
  // Only the directory whose look failed went unstored; the device was asked again.
  EXPECT_EQ(cache.directoryCount(), 3u);
}

int openDescriptorCount() {
  int count = 0;
  // The count includes the "." and ".." entries and the descriptor opendir holds itself. Those
  // extras cancel out when two counts are subtracted.
  DIR* d = ::opendir("/proc/self/fd");
  while (::readdir(d)) ++count;
  ::closedir(d);
  return count;
}

TEST(DirCacheExactness, DeepChainsListedFromTheCacheSeeEveryChangeAndCloseEveryDescriptor) {
  // Far deeper than the levels that share one descriptor, a pending side branch at every level.
  TempTree tree;
  // Each of the 150 levels holds a side folder with one leaf file and the next level d.
  const int levels = 150;
  std::vector<std::string> chain;
  std::string rel = "comb";
  for (int i = 0; i < levels; ++i) {
    tree.file(rel + "/side/leaf.txt", "x");
    chain.push_back(rel);
    rel += "/d";
  }
  // The deepest folder holds bottom.txt.
  tree.file(rel + "/bottom.txt", "x");
  VirtualTime time;
  // All stamps are set now and aged below, so the first walk stores every listing.
  time.observe(tree.root());
  time.advance(5 * kSecond);
  DirCacheHooks hooks = time.hooks();
  std::atomic<int> most{0};
  // Records the most descriptors open at any stat during the walk, then passes the call on to the
  // virtual clock.
  hooks.stat = [&time, &most](int fd, const char* name, DirStamp& out) {
    most = std::max(most.load(), openDescriptorCount());
    return time.stat(fd, name, out);
  };
  DirCache cache(DirCache::kDefaultBudgetBytes, hooks);
  const Rules rules("*", false);
  const int before = openDescriptorCount();
  const auto first = walkInOrder(tree.root(), rules, &cache);
  // One row per leaf plus bottom.txt gives 151. Folders themselves yield no rows under this
  // pattern.
  ASSERT_EQ(first.size(), static_cast<std::size_t>(levels + 1));
  // 302 = the root + 150 chain levels + 150 side folders + the deepest folder.
  ASSERT_EQ(cache.directoryCount(), static_cast<std::size_t>(2 * levels + 2));  // root, levels, sides, bottom
  most = 0;
  const std::uint64_t generation = cache.generation();
  EXPECT_EQ(walkInOrder(tree.root(), rules, &cache), first);
  EXPECT_EQ(cache.generation(), generation);  // every directory came from the cache: nothing read, nothing stored
  // Fewer than 48 descriptors beyond the starting count are open at once while descending 150
  // levels.
  EXPECT_LT(most.load() - before, 48);
  EXPECT_EQ(openDescriptorCount(), before);

  // Each change lands below directories listed from the cache, at several depths.
  const std::vector<std::function<void()>> changes = {
      [&] { tree.file(chain[20] + "/new.txt", "y"); },
      [&] {
        // Moves level 15 aside under level 14 and puts a link in its old place, pointing at the
        // side folder of level 3.
        fs::rename(tree.path(chain[15]), tree.path(chain[14] + "/aside"));
        tree.symlink(chain[15], tree.path(chain[3] + "/side"));
      },
      [&] {
        // Moves level 10 under level 9 as "moved" and makes a new folder with one file at its old
        // path.
        fs::rename(tree.path(chain[10]), tree.path(chain[9] + "/moved"));
        tree.file(chain[10] + "/replacement.txt", "z");
      },
      [&] { fs::remove_all(tree.path(chain[4] + "/side")); },
      [&] { fs::rename(tree.path(chain[2]), tree.path(chain[1] + "/e")); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    // In the first pass the changed folders are racy and are read from disk. After five more
    // seconds the second pass checks the listings that the first pass stored.
    for (int pass = 0; pass < 2; ++pass) {
      const auto fresh = walkInOrder(tree.root(), rules, nullptr);
      EXPECT_EQ(walkInOrder(tree.root(), rules, &cache), fresh) << "change " << i << " pass " << pass;
      EXPECT_EQ(runSorted(tree.root(), rules, &cache), runSorted(tree.root(), rules, nullptr)) << "change " << i;
      time.advance(5 * kSecond);
    }
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

/** Every directory under root by identity, with the sorted names it holds now. */
std::map<std::pair<std::uint64_t, std::uint64_t>, std::multiset<std::string>> namesOnDisk(const std::string& root) {
  // Each directory is keyed by device and inode and mapped to the multiset of names it holds on
  // disk.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::multiset<std::string>> out;
  std::vector<std::string> dirs{root};
  // The root and every real subdirectory are included. Links are not followed.
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && !entry.is_symlink()) dirs.push_back(entry.path().string());
  }
  for (const std::string& dir : dirs) {
    DirStamp stamp;
    if (!statDirectoryStamp(AT_FDCWD, dir.c_str(), stamp)) continue;
    auto& names = out[{stamp.device, stamp.inode}];
    for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  }
  return out;
}

TEST(DirCacheExactness, AStoppedSearchLeavesOnlyCompleteListings) {
  TempTree tree;
  // 40 × 10 × 30 = 12,000 files, enough for a stop to land partway through a walk.
  for (int d = 0; d < 40; ++d) {
    for (int s = 0; s < 10; ++s) {
      for (int f = 0; f < 30; ++f) tree.file("d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" + std::to_string(f));
    }
  }
  VirtualTime time;
  // Stamps are set once and aged by ten seconds, so every listing the run completes could be
  // stored.
  time.observe(tree.root());
  const auto disk = namesOnDisk(tree.root());
  time.advance(10 * kSecond);
  // Each attempt starts with a new cache and waits 200 µs longer before stopping: 0 µs the first
  // time and 3.8 ms the last.
  for (int attempt = 0; attempt < 20; ++attempt) {
    DirCache cache(DirCache::kDefaultBudgetBytes, time.hooks());
    const Rules rules("*", false);
    std::atomic<bool> stop{false};
    SearchSettings settings;
    settings.roots = {tree.root()};
    settings.cache = &cache;
    RowQueue queue;
    std::atomic<bool> finished{false};
    {
      SearchRun run(std::move(settings), rules.mirror, queue, [&] { finished.store(true); });
      run.start();
      std::this_thread::sleep_for(std::chrono::microseconds(200 * attempt));
      // The stop is requested, and then the run is destroyed at the end of the block.
      run.requestStop();
    }
    for (const auto& listing : cache.snapshot()) {
      // Every kept listing must be a directory of the tree. Its names must equal exactly what is
      // on disk, and its count must match the number of names.
      const auto it = disk.find({listing->stamp.device, listing->stamp.inode});
      ASSERT_NE(it, disk.end());
      std::multiset<std::string> names;
      listing->forEach([&](std::string_view name, const char*, unsigned char) {
        names.insert(std::string(name));
        return true;
      });
      EXPECT_EQ(names, it->second) << "attempt " << attempt;
      EXPECT_EQ(listing->count, names.size());
    }
  }
}

// ---------------------------------------------------------------------------------------
// The cache file

/** A cache filled from a real walk of a small tree, listings old enough to keep. */
struct FilledCache {
  TempTree tree;
  VirtualTime time;
  // time is declared before the cache, so it is built first and destroyed after the cache that
  // holds its hooks.
  DirCache cache{DirCache::kDefaultBudgetBytes, time.hooks()};
  Rules rules{"*", false};
  std::vector<std::string> rows;

  FilledCache() {
    for (int d = 0; d < 8; ++d) tree.file("d" + std::to_string(d) + "/sub/f.txt", "x");
    // d0/l points at "/". The count of 17 (root, 8 folders, 8 subfolders) shows the walk does not
    // follow it.
    tree.symlink("d0/l", "/");
    time.observe(tree.root());
    time.advance(5 * kSecond);
    rows = walkInOrder(tree.root(), rules, &cache);
  }
};

TEST(DirCacheFile, SavesPrivatelyAndLoadsBackEveryListing) {
  FilledCache filled;
  ASSERT_EQ(filled.cache.directoryCount(), 17u);
  TempTree store;
  const std::string dir = store.path("nested/cache");
  std::string error;
  // The nested target folder does not exist yet, so the save must create it.
  ASSERT_TRUE(saveDirCache(filled.cache, dir, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir + "/dircache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Exactly one entry remains, so whatever the save wrote first has been replaced by the final
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

  // The loaded cache uses the same virtual clock, so the loaded stamps match what later stats
  // report.
  DirCache loaded(DirCache::kDefaultBudgetBytes, filled.time.hooks());
  ASSERT_TRUE(loadDirCache(loaded, dir));
  EXPECT_EQ(loaded.directoryCount(), filled.cache.directoryCount());
  EXPECT_EQ(loaded.entryCount(), filled.cache.entryCount());
  for (const auto& listing : filled.cache.snapshot()) {
    const auto again = loaded.find(listing->stamp);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->bytes(), listing->bytes());
    EXPECT_EQ(again->count, listing->count);
  }
  // A walk over the loaded cache gives the same rows as the walk that filled it.
  EXPECT_EQ(walkInOrder(filled.tree.root(), filled.rules, &loaded), filled.rows);
}

TEST(DirCacheFile, ADamagedFileIsDiscardedWhole) {
  FilledCache filled;
  TempTree store;
  std::string error;
  ASSERT_TRUE(saveDirCache(filled.cache, store.root(), error)) << error;
  const std::string path = store.path("dircache");
  const std::string good = testing::readBytes(path);
  ASSERT_GT(good.size(), 200u);

  // Each case writes its bytes in place of the good file. The load must fail and keep no listing
  // at all.
  auto loadsNothing = [&](const std::string& bytes, const std::string& what) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    DirCache cache(DirCache::kDefaultBudgetBytes, filled.time.hooks());
    EXPECT_FALSE(loadDirCache(cache, store.root())) << what;
    EXPECT_EQ(cache.directoryCount(), 0u) << what;
  };
  // Cuts at the start, within the first bytes, at 55 and 56, halfway and one byte short of the
  // end.
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{55}, std::size_t{56}, good.size() / 2,
                          good.size() - 1}) {
    loadsNothing(good.substr(0, cut), "truncated at " + std::to_string(cut));
  }
  for (std::size_t at = 0; at < good.size(); at += 13) {
    std::string flipped = good;
    // Flipping bit 0x20 of every 13th byte in turn must each be caught.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
    loadsNothing(flipped, "byte flipped at " + std::to_string(at));
  }
  std::string otherVersion = good;
  // The byte at offset 8 is raised by one, which the test names another version.
  otherVersion[8] = static_cast<char>(otherVersion[8] + 1);
  loadsNothing(otherVersion, "another version");
  loadsNothing(good + "x", "trailing byte");
  loadsNothing(std::string(good.size(), '\0'), "zeros");
  loadsNothing("#!/bin/sh\necho not a cache\n", "foreign file");

  // And the search over a discarded cache is still exact.
  DirCache empty(DirCache::kDefaultBudgetBytes, filled.time.hooks());
  EXPECT_FALSE(loadDirCache(empty, store.root()));
  EXPECT_EQ(walkInOrder(filled.tree.root(), filled.rules, &empty), filled.rows);

  // A missing file is no damage: nothing to load.
  fs::remove(path);
  // A missing file loads successfully and simply adds nothing.
  EXPECT_TRUE(loadDirCache(empty, store.root()));
}

/** Ownership another user's: root gives the file to nobody; false where that cannot be done. */
bool giveToNobody(const std::string& path) {
  // Ownership can change only when running as root. A false return tells the caller to skip the
  // case.
  constexpr uid_t kNobody = 65534;
  return ::geteuid() == 0 && ::lchown(path.c_str(), kNobody, kNobody) == 0;
}

TEST(DirCacheFile, PlantedDirectoriesAreRefusedAndPlantedFilesIgnored) {
  FilledCache filled;
  TempTree store;
  std::string error;
  ASSERT_TRUE(saveDirCache(filled.cache, store.path("good"), error)) << error;
  const std::string goodPath = store.path("good/dircache");
  const std::string good = testing::readBytes(goodPath);
  // 1,024 bytes, which is smaller than the good file, so that file exceeds the memory bound.
  constexpr std::size_t kSmallBudget = 64 * 16;
  ASSERT_GT(good.size(), kSmallBudget);

  struct Planted {
    std::string what;
    bool directoryRefused;  // else the file is ignored
    // A false return means this system cannot set the case up.
    std::function<bool(const std::string& dir, const std::string& file)> plant;  // false: cannot here
    std::size_t budget = DirCache::kDefaultBudgetBytes;
  };
  const auto withFile = [&](const std::string& file) { std::ofstream(file, std::ios::binary) << good; };
  // Writes the good file, then gives the folder the given mode.
  const auto chmodded = [&](mode_t mode) {
    return [&, mode](const std::string& dir, const std::string& file) {
      withFile(file);
      return ::chmod(dir.c_str(), mode) == 0;
    };
  };
  // Writes the good file, then gives the file itself the given mode.
  const auto fileMode = [&](mode_t mode) {
    return [&, mode](const std::string&, const std::string& file) {
      withFile(file);
      return ::chmod(file.c_str(), mode) == 0;
    };
  };
  const std::vector<Planted> cases = {
      {"group-writable directory", true, chmodded(0770)},
      {"world-writable directory", true, chmodded(0777)},
      {"world-writable sticky directory, as /tmp", true, chmodded(01777)},
      {"directory of another user", true,
       [&](const std::string& dir, const std::string& file) { return withFile(file), giveToNobody(dir); }},
      {"a file in the directory's place", true,
       [&](const std::string& dir, const std::string&) {
         // Removes the cache folder and writes a regular file in its place.
         return ::rmdir(dir.c_str()) == 0 && (std::ofstream(dir) << "x", true);
       }},
      {"file of mode 0644", false, fileMode(0644)},
      {"file of mode 0640", false, fileMode(0640)},
      {"set-user-id file", false, fileMode(04600)},
      {"file of another user", false,
       [&](const std::string&, const std::string& file) { return withFile(file), giveToNobody(file); }},
      {"FIFO", false, [](const std::string&, const std::string& file) { return ::mkfifo(file.c_str(), 0600) == 0; }},
      {"symbolic link to a sound file", false,
       [&](const std::string&, const std::string& file) { return ::symlink(goodPath.c_str(), file.c_str()) == 0; }},
      {"sparse file of 2 GiB", false,
       [&](const std::string&, const std::string& file) {
         const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT, 0600));
         // ftruncate alone makes a 2 GiB file that holds no data.
         return fd.valid() && ::ftruncate(fd.get(), std::int64_t{2} << 30) == 0;
       }},
      {"file larger than the memory bound", false, [&](const std::string&, const std::string& file) { return withFile(file), true; },
       kSmallBudget},
  };
  testing::forEachPlantedCache(store, cases, [&](const Planted& c, const std::string& dir, const std::string& file) {
    DirCache cache(c.budget);
    std::string problem;
    // Every planted case must fail to load and must say why.
    EXPECT_FALSE(loadDirCache(cache, dir, &problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(cache.directoryCount(), 0u);
    std::string reason;
    const DirCacheDirectory verdict = prepareDirCacheDirectory(dir, reason);
    if (c.directoryRefused) {
      EXPECT_EQ(verdict, DirCacheDirectory::Refused);
      // The refusal reason from preparing the folder is the same one the load gave. The save fails
      // with that reason in its error.
      EXPECT_EQ(reason, problem);
      EXPECT_FALSE(saveDirCache(filled.cache, dir, error));
      EXPECT_NE(error.find(reason), std::string::npos) << error;
      return;
    }
    EXPECT_EQ(verdict, DirCacheDirectory::Usable) << reason;
    // The save replaces what was planted with a sound private file.
    ASSERT_TRUE(saveDirCache(cache, dir, error)) << error;
    testing::expectPrivateCacheFile(file);
    DirCache again(c.budget);
    // The freshly saved file loads, even under the small budget.
    EXPECT_TRUE(loadDirCache(again, dir, &problem)) << problem;
  });
}

TEST(DirCacheFile, ADirectoryBelowAFolderOthersMayChangeIsRefused) {
  struct Case {
    const char* what;
    const char* given;   // the cache directory as given, in the store
    const char* real;    // where it lies (a link leads there from sound/)
    const char* parent;  // the folder set up as the case says
    mode_t mode;
    bool otherOwner;
    bool usable;
  };
  // Group-writable or world-writable parents are refused, as are parents owned by another user. A
  // world-writable sticky parent is accepted. A link into a writable parent is refused even when
  // it starts from a sound folder.
  const Case cases[] = {
      {"group-writable parent", "p/cache", "p/cache", "p", 0775, false, false},
      {"world-writable parent", "p/cache", "p/cache", "p", 0777, false, false},
      {"world-writable sticky parent, as /tmp", "p/cache", "p/cache", "p", 01777, false, true},
      {"parent of another user", "p/cache", "p/cache", "p", 0755, true, false},
      {"group-writable grandparent", "p/q/cache", "p/q/cache", "p", 0775, false, false},
      {"a link from a sound folder to a cache below a writable one", "sound/link", "p/cache", "p", 0777, false, false},
      {"sound parents", "p/cache", "p/cache", "p", 0755, false, true},
  };
  FilledCache filled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree store;
    const std::string cache = store.mkdir(c.real);
    ASSERT_EQ(::chmod(cache.c_str(), 0700), 0);
    // Where the given path differs from the real one, the given path is a link to the real folder.
    if (c.given != std::string(c.real)) store.symlink(c.given, cache);
    const std::string parent = store.path(c.parent);
    // Only the folder named in the case gets the mode. The cache folder itself is always 0700.
    ASSERT_EQ(::chmod(parent.c_str(), c.mode), 0);
    if (c.otherOwner && !giveToNobody(parent)) {
      std::cout << "[ SKIPPED  ] " << c.what << ": needs root\n";
      continue;
    }
    const std::string directory = store.path(c.given);
    std::string reason;
    const DirCacheDirectory verdict = prepareDirCacheDirectory(directory, reason);
    std::string error;
    const bool saved = saveDirCache(filled.cache, directory, error);
    DirCache loaded;
    std::string problem;
    const bool loadedSound = loadDirCache(loaded, directory, &problem);
    if (c.usable) {
      EXPECT_EQ(verdict, DirCacheDirectory::Usable) << reason;
      EXPECT_TRUE(saved) << error;
      EXPECT_TRUE(loadedSound) << problem;
      EXPECT_EQ(loaded.directoryCount(), filled.cache.directoryCount());
      continue;
    }
    EXPECT_EQ(verdict, DirCacheDirectory::Refused);
    // The reason names the offending parent folder by its real path.
    EXPECT_EQ(reason.rfind("its parent folder " + parent + " is ", 0), 0u) << reason;
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // A refused folder receives no cache file.
    EXPECT_FALSE(testing::exists(cache + "/dircache"));
    EXPECT_FALSE(loadedSound);
    EXPECT_EQ(problem, reason);
  }
}

TEST(DirCacheFile, ACacheWrittenWithOtherDirectoryCapabilitiesIsDiscarded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH";
  FilledCache filled;
  TempTree store;
  std::string error;
  ASSERT_TRUE(saveDirCache(filled.cache, store.root(), error)) << error;
  // A child without the two capabilities loads what the full set wrote, then writes its own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) _exit(10);
    // Both capabilities are numbered below 32, so their bits lie in the first data word.
    const std::uint32_t dropped = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    data[0].effective &= ~dropped;
    if (::syscall(SYS_capset, &header, data) != 0) _exit(10);
    DirCache withoutCaps;
    std::string problem;
    if (loadDirCache(withoutCaps, store.root(), &problem) || withoutCaps.directoryCount() != 0) _exit(1);
    if (problem.find("capabilities") == std::string::npos) _exit(2);
    std::string saveError;
    if (!saveDirCache(withoutCaps, store.root(), saveError)) _exit(3);
    DirCache reloaded;
    _exit(loadDirCache(reloaded, store.root()) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "capabilities cannot be dropped here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // And back with the full set, the child's file is not believed either.
  DirCache full;
  std::string problem;
  // The parent, with the full capability set, must refuse the file the child wrote and give
  // capabilities as the reason.
  EXPECT_FALSE(loadDirCache(full, store.root(), &problem));
  EXPECT_NE(problem.find("capabilities"), std::string::npos) << problem;
}

/** A listing of one name on a device, stored by this process (seen). */
std::shared_ptr<DirListing> deviceListing(std::uint64_t device, std::uint64_t inode, const std::string& name) {
  // Stamps at 10 s read at 20 s, so the listing is old enough to store. Only the device differs
  // from listingOf.
  auto listing = listingOf(inode, 10 * kSecond, 20 * kSecond, {name});
  listing->stamp.device = device;
  return listing;
}

TEST(DirCacheFile, ListingsUnseenByRunsCoveringTheirDeviceAreForgotten) {
  TempTree store;
  std::string error;
  {
    DirCache first;
    first.store(deviceListing(7, 1, "seen-every-run"));
    first.store(deviceListing(7, 2, "deleted-later"));
    first.store(deviceListing(8, 3, "on-a-device-no-run-covers"));
    ASSERT_TRUE(saveDirCache(first, store.root(), error)) << error;
  }
  const auto names = [&] { return testing::readBytes(store.path("dircache")); };
  // Each run loads, finds only inode 1 on device 7, ages and saves. Inode 2 is never found, so it
  // is gone after the last of these runs. Device 8 is never covered, so its listing is kept.
  for (std::uint32_t run = 1; run <= kDirCacheForgetAfterRuns; ++run) {
    DirCache cache;
    ASSERT_TRUE(loadDirCache(cache, store.root()));
    ASSERT_NE(cache.find(deviceListing(7, 1, "")->stamp), nullptr);  // device 7 is covered
    EXPECT_TRUE(dirCacheAgesListings(cache)) << run;
    ASSERT_TRUE(saveDirCache(cache, store.root(), error)) << error;
    EXPECT_EQ(names().find("deleted-later") != std::string::npos, run < kDirCacheForgetAfterRuns) << run;
    EXPECT_NE(names().find("seen-every-run"), std::string::npos) << run;
    EXPECT_NE(names().find("on-a-device-no-run-covers"), std::string::npos) << run;
  }
  // A run that sees every listing of a covered device has nothing to age.
  DirCache cache;
  ASSERT_TRUE(loadDirCache(cache, store.root()));
  ASSERT_NE(cache.find(deviceListing(7, 1, "")->stamp), nullptr);
  // Only inode 1 is left on device 7, and it was found, so nothing ages.
  EXPECT_FALSE(dirCacheAgesListings(cache));
  // Seen once more, a listing starts counting again from nothing.
  DirCache refreshed;
  refreshed.store(deviceListing(7, 1, "seen-every-run"));
  refreshed.store(deviceListing(7, 2, "deleted-later"));
  ASSERT_TRUE(saveDirCache(refreshed, store.root(), error)) << error;
  for (std::uint32_t run = 1; run < kDirCacheForgetAfterRuns; ++run) {
    DirCache later;
    ASSERT_TRUE(loadDirCache(later, store.root()));
    ASSERT_NE(later.find(deviceListing(7, 1, "")->stamp), nullptr);
    ASSERT_TRUE(saveDirCache(later, store.root(), error)) << error;
  }
  EXPECT_NE(names().find("deleted-later"), std::string::npos);
}

TEST(DirCacheFile, AListingSeenByARunThatSkipsItsSaveStartsCountingAgain) {
  TempTree store;
  std::string error;
  {
    DirCache first;
    first.store(deviceListing(7, 1, "seen-every-run"));
    first.store(deviceListing(7, 2, "seen-now-and-then"));
    ASSERT_TRUE(saveDirCache(first, store.root(), error)) << error;
  }
  // A run as brevolt-find makes one: a file that nothing changed is not written again.
  const auto run = [&](const std::vector<std::uint64_t>& inodes) {
    DirCache cache;
    ASSERT_TRUE(loadDirCache(cache, store.root()));
    const std::uint64_t loaded = cache.generation();
    for (std::uint64_t inode : inodes) ASSERT_NE(cache.find(deviceListing(7, inode, "")->stamp), nullptr) << inode;
    // The save is skipped when nothing was stored and nothing ages, as a real run would do.
    if (cache.generation() == loaded && !dirCacheAgesListings(cache)) return;
    ASSERT_TRUE(saveDirCache(cache, store.root(), error)) << error;
  };
  run({1});     // one unseen run
  run({1, 2});  // seen again: back to none, though nothing else changed
  // Checks whether the second listing's name is still in the saved file.
  const auto kept = [&] { return testing::readBytes(store.path("dircache")).find("seen-now-and-then") != std::string::npos; };
  // Starting from zero again, the listing survives one run fewer than the limit and is dropped on
  // the next.
  for (std::uint32_t unseen = 1; unseen < kDirCacheForgetAfterRuns; ++unseen) {
    run({1});
    EXPECT_TRUE(kept()) << "forgotten after " << unseen << " unseen runs";
  }
  run({1});
  EXPECT_FALSE(kept());
}

TEST(DirCacheFile, ConcurrentWritersLeaveOneCompleteFile) {
  FilledCache filled;
  TempTree store;
  std::atomic<bool> stop{false};
  std::atomic<int> damagedLoads{0};
  // The reader keeps loading for as long as the writers run. Every load must succeed.
  std::thread reader([&] {
    while (!stop.load()) {
      DirCache cache(DirCache::kDefaultBudgetBytes, filled.time.hooks());
      if (!loadDirCache(cache, store.root())) damagedLoads.fetch_add(1);
    }
  });
  std::vector<std::thread> writers;
  // Three threads each save 30 times into the same folder.
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        std::string error;
        EXPECT_TRUE(saveDirCache(filled.cache, store.root(), error)) << error;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  stop.store(true);
  reader.join();
  EXPECT_EQ(damagedLoads.load(), 0);
  DirCache cache(DirCache::kDefaultBudgetBytes, filled.time.hooks());
  ASSERT_TRUE(loadDirCache(cache, store.root()));
  EXPECT_EQ(cache.directoryCount(), filled.cache.directoryCount());
  // Exactly one entry remains: the complete cache file.
  EXPECT_EQ(std::distance(fs::directory_iterator(store.root()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace brevolt
