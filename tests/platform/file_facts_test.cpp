/*
 * Checks the file-facts functions against real files in a temporary tree: sizes, the attribute
 * word, local times, existence and directory tests, and base names. Failed lookups are expected to
 * give -1 for size and attributes and kEarliestDateTime for every time. FixedZone pins the local
 * zone so that time expectations can be fixed numbers. setInodeFlag sets chattr flags through
 * ioctl, and a test skips itself where the file system or caller cannot set them.
 */
#include "platform/file_facts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;

/** Runs the test in a fixed zone nine hours east of UTC, and restores the zone after. */
class FixedZone {
 public:
  FixedZone() {
    // The comma operator keeps both assignments under the if, so m_had is true only when TZ was
    // set. An unset TZ is therefore unset again afterwards rather than set to an empty string.
    if (const char* tz = std::getenv("TZ")) m_saved = tz, m_had = true;
    // "JST-9" in POSIX form puts local time at UTC plus nine hours. tzset makes the C library
    // reread TZ; without it, local-time conversions could keep the old zone.
    setenv("TZ", "JST-9", 1);
    tzset();
  }
  ~FixedZone() {
    if (m_had) {
      setenv("TZ", m_saved.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Rereading TZ after restoring it keeps later tests from seeing the fixed zone.
    tzset();
  }

 private:
  std::string m_saved;
  bool m_had = false;
};

/** Sets or clears an inode flag (chattr); false where the file system or caller cannot. */
bool setInodeFlag(const std::string& path, int flag, bool on) {
  // Reading and changing inode flags works on a read-only descriptor, and the descriptor is closed
  // on every path once open has succeeded.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Only the bits in flag change; every other flag read back is written unchanged.
    flags = on ? (flags | flag) : (flags & ~flag);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST(FileFacts, FailureValuesByDefault) {
  const FileFacts none;
  EXPECT_EQ(none.size, -1);
  EXPECT_EQ(none.attributes, -1);
  EXPECT_EQ(none.time(TimeKind::Created), kEarliestDateTime);
  EXPECT_EQ(none.time(TimeKind::Modified), kEarliestDateTime);
  EXPECT_EQ(none.time(TimeKind::Accessed), kEarliestDateTime);
}

TEST(FileFacts, SizeFollowsLinksAndCoversLargeSparseFiles) {
  TempTree tree;
  tree.file("ten", "0123456789");
  tree.file("empty");
  // 5LL << 30 is 5368709120 bytes, past the 32-bit range; a sparse file reaches that size without
  // using the disk space.
  tree.sparseFile("big", 5LL << 30);
  tree.symlink("link", "ten");
  EXPECT_EQ(fileSize(tree.path("ten")), 10);
  EXPECT_EQ(fileSize(tree.path("empty")), 0);
  EXPECT_EQ(fileSize(tree.path("big")), 5LL << 30);
  // The link reports its target's ten bytes, not the three bytes of its own text.
  EXPECT_EQ(fileSize(tree.path("link")), 10);
}

TEST(FileFacts, AttributeWord) {
  TempTree tree;
  tree.file("plain");
  const std::string readOnly = tree.file("readonly");
  ::chmod(readOnly.c_str(), 0444);
  tree.file(".hidden");
  tree.mkdir("dir");
  tree.mkdir(".hiddendir");
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0644), 0);
  tree.symlink(".dotlink", "plain");
  tree.symlink("link-to-hidden", ".hidden");

  const struct {
    const char* name;
    int word;
  } cases[] = {
      {"plain", kArchive},
      {"readonly", kReadOnly | kArchive},
      {".hidden", kHidden | kArchive},
      {"dir", kDirectory},
      {".hiddendir", kHidden | kDirectory},
      {"fifo", kSystem | kArchive},
      {".dotlink", kHidden | kArchive},  // the link's own name decides "hidden"
      {"link-to-hidden", kArchive},
  };
  // Plain files carry kArchive, while directories carry kDirectory without it. A leading dot gives
  // kHidden, judged on the entry's own name, so a link to ".hidden" is not hidden. A FIFO counts
  // as kSystem.
  for (const auto& c : cases) EXPECT_EQ(fileAttributes(tree.path(c.name)), c.word) << c.name;
  // Trailing slashes are ignored, both for the type and for the dot test on the last name.
  EXPECT_EQ(fileAttributes(tree.path("dir") + "/"), kDirectory);
  EXPECT_EQ(fileAttributes(tree.path(".hiddendir") + "//"), kHidden | kDirectory);
  // A character device is classed like the FIFO, as kSystem with kArchive.
  EXPECT_EQ(fileAttributes("/dev/null"), kSystem | kArchive);
}

TEST(FileFacts, InodeFlagsNoDumpAndImmutable) {
  TempTree tree;
  const std::string noDump = tree.file("nodump");
  if (!setInodeFlag(noDump, FS_NODUMP_FL, true)) GTEST_SKIP() << "file system does not keep chattr flags";
  // A file marked nodump loses kArchive, which leaves no attribute bits at all.
  EXPECT_EQ(fileAttributes(noDump), 0);

  const std::string frozen = tree.file("frozen");
  if (!setInodeFlag(frozen, FS_IMMUTABLE_FL, true)) GTEST_SKIP() << "setting the immutable flag needs privilege";
  const int word = fileAttributes(frozen);
  // The flag is cleared before the expectation runs, so a failing check still leaves a tree that
  // can be deleted.
  setInodeFlag(frozen, FS_IMMUTABLE_FL, false);  // else the tree cannot be removed
  // The immutable flag counts as kReadOnly.
  EXPECT_EQ(word, kReadOnly | kArchive);
}

TEST(FileFacts, TimesAreLocalWholeSeconds) {
  FixedZone zone;
  TempTree tree;
  const std::string file = tree.file("f");
  // accessed 2001-09-09 01:46:40 UTC, modified 2023-11-14 22:13:20.9 UTC
  const timespec times[2] = {{1000000000, 0}, {1700000000, 900000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const FileFacts facts = fileFactsOf(file);
  // Nine hours after the modification time gives 07:13:20 on the next day. The .9 second is
  // truncated, not rounded up to :21.
  EXPECT_EQ(facts.modified, toDateTime(CivilTime{2023, 11, 15, 7, 13, 20}));
  // The access time gets the same nine-hour shift, from 01:46:40 to 10:46:40.
  EXPECT_EQ(facts.accessed, toDateTime(CivilTime{2001, 9, 9, 10, 46, 40}));
  EXPECT_EQ(fileTime(file, TimeKind::Modified), facts.modified);
  EXPECT_EQ(fileTime(file, TimeKind::Accessed), facts.accessed);
  // Birth time is when the test made the file, or the modification time without one.
  struct statx sx {};
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx), 0);
  // stx_mask reports whether the file system supplied a birth time; only then must created be
  // recent.
  if (sx.stx_mask & STATX_BTIME) {
    EXPECT_GT(facts.created, toDateTime(CivilTime{2024, 1, 1, 0, 0, 0}));
  } else {
    EXPECT_EQ(facts.created, facts.modified);
  }
}

TEST(FileFacts, UnreadablePathsGiveFailureValues) {
  TempTree tree;
  tree.file("a", "xyz");
  tree.symlink("dangling", "nowhere");
  // c_str() would stop at the NUL and name the real file "a". A path with an embedded NUL must
  // therefore be rejected rather than read as "a".
  const std::string withNul = tree.path("a") + std::string(1, '\0') + "b";
  // A missing file, an embedded NUL and an empty path all give the default failure values.
  for (const std::string& path : {tree.path("gone"), withNul, std::string()}) {
    const FileFacts facts = fileFactsOf(path);
    EXPECT_EQ(facts.size, -1) << path;
    EXPECT_EQ(facts.attributes, -1) << path;
    EXPECT_EQ(facts.modified, kEarliestDateTime) << path;
    EXPECT_EQ(facts.created, kEarliestDateTime) << path;
  }
  // A link that leads nowhere exists: it has the facts of the link itself.
  const FileFacts dangling = fileFactsOf(tree.path("dangling"));
  EXPECT_EQ(dangling.size, 7);  // "nowhere"
  // The link itself is classed as kSystem with kArchive, the same word the FIFO and the device get
  // above.
  EXPECT_EQ(dangling.attributes, kSystem | kArchive);
  EXPECT_GT(dangling.modified, toDateTime(CivilTime{2024, 1, 1, 0, 0, 0}));
}

TEST(FileFacts, ReadRelativeToDirectoryDescriptor) {
  TempTree tree;
  tree.file("sub/.x", "12345");
  const int dirFd = ::open(tree.path("sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  FileFacts facts;
  // Presetting 99 shows that the call overwrites size rather than leaving it alone.
  facts.size = 99;
  EXPECT_TRUE(readFileFacts(dirFd, ".x", ".x", facts));
  EXPECT_EQ(facts.size, 5);
  EXPECT_EQ(facts.attributes, kHidden | kArchive);
  EXPECT_FALSE(readFileFacts(dirFd, "missing", "missing", facts));
  // A failed read resets the facts to the failure values instead of keeping the earlier 5.
  EXPECT_EQ(facts.size, -1);
  EXPECT_EQ(facts.attributes, -1);
  ::close(dirFd);
}

TEST(FileFacts, IsDirectoryAndPathExists) {
  TempTree tree;
  tree.mkdir("dir");
  tree.file("file");
  tree.file("a?");
  tree.file("ab");
  tree.symlink("dirlink", "dir");
  tree.symlink("dangling", "nowhere");
  const std::string nul(1, '\0');

  EXPECT_TRUE(isDirectory(tree.path("dir")));
  EXPECT_TRUE(isDirectory(tree.path("dir") + "/"));
  // isDirectory follows links, so a link to a directory counts as a directory.
  EXPECT_TRUE(isDirectory(tree.path("dirlink")));
  EXPECT_TRUE(isDirectory("/"));
  EXPECT_FALSE(isDirectory(tree.path("file")));
  EXPECT_FALSE(isDirectory(tree.path("missing")));
  EXPECT_FALSE(isDirectory(""));
  // A path with an embedded NUL gives false, even though the part before the NUL is a real
  // directory.
  EXPECT_FALSE(isDirectory(tree.path("dir") + nul + "x"));

  EXPECT_TRUE(pathExists(tree.path("file")));
  // pathExists does not follow links, so a dangling link exists.
  EXPECT_TRUE(pathExists(tree.path("dangling")));
  EXPECT_TRUE(pathExists(tree.path("a?")));
  EXPECT_FALSE(pathExists(tree.path("a*")));   // no wildcard expansion
  // As wildcards, "?b" would match "ab", and "a*" would match both "a?" and "ab". Both giving
  // false shows that names are taken literally.
  EXPECT_FALSE(pathExists(tree.path("?b")));
  EXPECT_FALSE(pathExists(""));
  EXPECT_FALSE(pathExists(tree.path("file") + nul + "x"));
}

TEST(FileFacts, BaseNameOf) {
  EXPECT_EQ(baseNameOf("/a/b.txt"), "b.txt");
  EXPECT_EQ(baseNameOf("/a/.b/"), ".b");
  EXPECT_EQ(baseNameOf("name"), "name");
  // The trailing slash is stripped before the last name is taken. The root alone has no name left,
  // giving "".
  EXPECT_EQ(baseNameOf("/"), "");
}

}  // namespace
}  // namespace brevolt
