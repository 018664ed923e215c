// Copy and move beside mount points: no removal enters one, with real bind mounts (a bind
// mount of the same file system has the same device number as what it shows).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/copy_move.h"
#include "platform/descriptor.h"
#include "platform/mounts.h"
#include "support/mounted.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

namespace fs = std::filesystem;
using testing::Mounted;
using testing::TempTree;
using testing::exists;
using testing::namesIn;
using testing::readBytes;
using Status = TransferResult::Status;

/** "path=content" of every file below root (relative paths), sorted: what a folder holds. */
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.push_back(it->path().string().substr(root.size()) + "=" + readBytes(it->path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string kindName(TransferKind kind, bool force) {
  return std::string(kind == TransferKind::Copy ? "copy" : "move") + (force ? " forced to copy" : "");
}

/** Callbacks that answer Replace, after doing `meanwhile`, and record what was asked. */
struct ReplaceAnswers {
  std::vector<std::string> asked;
  std::function<void()> meanwhile;
  TransferCallbacks callbacks() {
    TransferCallbacks cb;
    cb.askReplace = [this](const std::string& target) {
      asked.push_back(target);
      if (meanwhile) meanwhile();
      return ReplaceAnswer::Replace;
    };
    return cb;
  }
};

TEST(MountPoints, ABindMountOfTheSameFileSystemIsOneThoughItsDeviceIsTheSame) {
  TempTree tree;
  tree.file("data/f", "f");
  tree.file("plain/x", "x");
  tree.mkdir("view");
  tree.file("file-view");
  const Mounted folder(tree.path("data"), tree.path("view"), nullptr, MS_BIND, nullptr);
  if (!folder.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << folder.reason();
  const Mounted file(tree.path("data/f"), tree.path("file-view"), nullptr, MS_BIND, nullptr);
  ASSERT_TRUE(file.mounted()) << file.reason();

  const UniqueFd root(::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat shown {};
  struct stat data {};
  ASSERT_EQ(::fstatat(root.get(), "view", &shown, 0), 0);
  ASSERT_EQ(::fstatat(root.get(), "data", &data, 0), 0);
  EXPECT_EQ(shown.st_dev, data.st_dev) << "the device number alone cannot tell";
  EXPECT_TRUE(isMountPointAt(root.get(), "view"));
  EXPECT_TRUE(isMountPointAt(root.get(), "file-view"));
  EXPECT_FALSE(isMountPointAt(root.get(), "data"));
  EXPECT_FALSE(isMountPointAt(root.get(), "plain"));
  const UniqueFd view(::openat(root.get(), "view", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd plain(::openat(root.get(), "plain", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(isOpenedMountPoint(root.get(), view.get()));
  EXPECT_FALSE(isOpenedMountPoint(root.get(), plain.get()));
  EXPECT_FALSE(isMountPointAt(view.get(), "f")) << "inside a mount, not its root";
  EXPECT_FALSE(isMountPointAt(root.get(), "missing"));
}

/**
 * t/x holds a bind mount of the folder that holds the source: deleting the replaced t/x
 * would delete the source's folder. A target that is itself a mount point cannot go either.
 */
TEST(CopyMoveMounts, ReplacingWhatIsOrHoldsAMountPointIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    const char* mountPoint;  // in the tree
    const char* shown;       // the folder it shows
  };
  const Case cases[] = {
      {"a mount point in the target", "t/x/m", "data"},
      {"a mount point deep in the target", "t/x/deep/er/m", "data"},
      {"the target itself", "t/x", "elsewhere"},
  };
  for (const Case& c : cases) {
    for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
      for (bool force : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + kindName(kind, force));
        TempTree tree;
        tree.file("data/x", "source");
        tree.file("data/other", "other");
        tree.file("elsewhere/e", "e");
        tree.file("t/x/own.txt", "own");
        const std::string mountPoint = tree.mkdir(c.mountPoint);
        const Mounted bind(tree.path(c.shown), mountPoint, nullptr, MS_BIND, nullptr);
        if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
        const std::vector<std::string> dataBefore = filesBelow(tree.path("data"));
        const std::vector<std::string> targetBefore = filesBelow(tree.path("t"));
        ReplaceAnswers answers;
        const TransferResult result = transferInto(kind, tree.path("data/x"), tree.path("t"), answers.callbacks(), force);
        EXPECT_EQ(result.status, Status::Failed) << result.error;
        EXPECT_EQ(result.step, TransferStep::HoldsMount);
        EXPECT_EQ(result.problemPath, mountPoint);
        EXPECT_EQ(result.error, "cannot replace " + tree.path("t/x") + ": it is or holds the mount point " + mountPoint);
        EXPECT_TRUE(answers.asked.empty()) << "refused before the question";
        EXPECT_EQ(filesBelow(tree.path("data")), dataBefore);
        EXPECT_EQ(filesBelow(tree.path("t")), targetBefore);
        EXPECT_EQ(readBytes(tree.path("elsewhere/e")), "e");
        EXPECT_EQ(namesIn(tree.path("t")), std::vector<std::string>{"x"}) << "no leftover";
      }
    }
  }
}

/**
 * a/X/f bind-mounted onto b/X/f is one file under a mount, not a second hard link: a move
 * that took it for one would unlink its only name. A true hard link (h) is one.
 */
TEST(CopyMoveMounts, MergeNeverTakesAFileMountedOverItsNameForAnotherLink) {
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(kindName(kind, force));
      TempTree tree;
      tree.file("a/X/f", "data of f");
      tree.file("a/X/g", "data of g");
      tree.file("b/X/f");
      tree.file("a/X/h", "data of h");
      ASSERT_EQ(::link(tree.path("a/X/h").c_str(), tree.path("b/X/h").c_str()), 0);
      Mounted bind(tree.path("a/X/f"), tree.path("b/X/f"), nullptr, MS_BIND, nullptr);
      if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
      ReplaceAnswers answers;
      const TransferResult result = transferInto(kind, tree.path("a/X"), tree.path("b"), answers.callbacks(), force);
      EXPECT_EQ(answers.asked, std::vector<std::string>{tree.path("b/X")});
      EXPECT_EQ(readBytes(tree.path("b/X/g")), "data of g");
      EXPECT_EQ(readBytes(tree.path("b/X/h")), "data of h");
      if (kind == TransferKind::Copy) {
        EXPECT_EQ(result.status, Status::Done) << result.error;
      } else {
        EXPECT_EQ(result.status, Status::Incomplete) << result.error;
        EXPECT_EQ(result.step, TransferStep::Mount);
        EXPECT_EQ(result.problemPath, tree.path("b/X/f"));
        EXPECT_EQ(result.error, "kept because of the mount point " + tree.path("b/X/f"));
        EXPECT_EQ(result.leftOver, 1u);
        EXPECT_EQ(namesIn(tree.path("a/X")), std::vector<std::string>{"f"});
      }
      bind.unmount();
      EXPECT_EQ(readBytes(tree.path("a/X/f")), "data of f");
    }
  }
}

/** A moved folder holding a mount point: what the mount shows is never removed. */
TEST(CopyMoveMounts, MoveKeepsTheMountPointsOfItsSource) {
  struct Case {
    const char* what;
    bool force;
    bool ontoFolder;         // b/d (with b/d/m) exists: the move merges
    const char* mountPoint;  // a bind mount of data/
  };
  const Case cases[] = {
      {"copied, then removed", true, false, "a/d/m"},
      {"merged by copies", true, true, "a/d/m"},
      {"merged by renames", false, true, "a/d/m"},
      {"the source itself a mount point", true, false, "a/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.file("data/x", "x");
    tree.file("data/sub/y", "y");
    tree.file("a/d/own.txt", "own");
    if (c.ontoFolder) tree.file("b/d/m/old.txt", "old");
    const std::string target = tree.mkdir("b");
    const std::string mountPoint = tree.mkdir(c.mountPoint);
    const Mounted bind(tree.path("data"), mountPoint, nullptr, MS_BIND, nullptr);
    if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
    const std::vector<std::string> dataBefore = filesBelow(tree.path("data"));
    ReplaceAnswers answers;
    const TransferResult result =
        transferInto(TransferKind::Move, tree.path("a/d"), target, answers.callbacks(), c.force);
    EXPECT_EQ(result.status, Status::Incomplete) << result.error;
    EXPECT_EQ(result.step, TransferStep::Mount);
    EXPECT_EQ(result.problemPath, mountPoint);
    EXPECT_EQ(result.leftOver, 1u);
    EXPECT_EQ(filesBelow(tree.path("data")), dataBefore);
    if (mountPoint == tree.path("a/d/m")) {
      EXPECT_EQ(readBytes(tree.path("b/d/own.txt")), "own");
      EXPECT_EQ(namesIn(tree.path("a/d")), std::vector<std::string>{"m"}) << "the rest went";
    }
  }
}

/** The partial copy a cancel leaves is deleted, but not through a mount made in it meanwhile. */
TEST(CopyMoveMounts, CleanUpAfterACancelStopsShortOfAMount) {
  TempTree tree;
  tree.file("src/d/a/inner.bin", std::string(std::size_t{1} << 20, 'i'));
  tree.file("src/d/z.txt", "z");
  tree.file("victim/keep.txt", "keep");
  const std::string target = tree.mkdir("dst");
  std::optional<Mounted> late;
  TransferCallbacks callbacks;
  callbacks.progress = [&](std::uint64_t, std::uint64_t) {
    // Each call a little apart, so that every chance to report is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    for (const std::string& name : namesIn(target)) {
      const std::string folder = target + "/" + name + "/a";
      if (name.starts_with(".d.brevolt-partial-") && fs::is_directory(folder)) {
        late.emplace(tree.path("victim"), folder, nullptr, MS_BIND, nullptr);
        return false;
      }
    }
    return true;
  };
  const TransferResult result = transferInto(TransferKind::Copy, tree.path("src/d"), target, callbacks, true);
  if (late && !late->mounted()) GTEST_SKIP() << "cannot bind-mount here: " << late->reason();
  ASSERT_TRUE(late.has_value()) << "the partial folder was never seen";
  EXPECT_EQ(result.status, Status::Cancelled) << result.error;
  EXPECT_EQ(filesBelow(tree.path("victim")), std::vector<std::string>{"/keep.txt=keep"});
  EXPECT_FALSE(exists(target + "/d"));
}

/**
 * A mount made inside the entry to replace after the check (here while the question is
 * open) stops the removal of the old entry: the new one stands, and the result says what
 * stayed instead of "done".
 */
TEST(CopyMoveMounts, AMountMadeSinceTheCheckKeepsWhatItShows) {
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    SCOPED_TRACE(kindName(kind, false));
    TempTree tree;
    tree.file("src/x", "new");
    tree.file("t/x/old.txt", "old");
    const std::string sub = tree.mkdir("t/x/sub");
    tree.file("victim/keep.txt", "keep");
    std::optional<Mounted> late;
    ReplaceAnswers answers;
    answers.meanwhile = [&] { late.emplace(tree.path("victim"), sub, nullptr, MS_BIND, nullptr); };
    const TransferResult result = transferInto(kind, tree.path("src/x"), tree.path("t"), answers.callbacks());
    ASSERT_TRUE(late.has_value());
    if (!late->mounted()) GTEST_SKIP() << "cannot bind-mount here: " << late->reason();
    EXPECT_EQ(result.status, Status::Incomplete) << result.error;
    EXPECT_EQ(result.step, TransferStep::Mount);
    EXPECT_EQ(result.leftOver, 1u);
    EXPECT_TRUE(result.problemPath.starts_with(tree.path("t/.x.brevolt-old-"))) << result.problemPath;
    EXPECT_TRUE(result.problemPath.ends_with("/sub")) << result.problemPath;
    EXPECT_EQ(readBytes(tree.path("t/x")), "new");
    EXPECT_EQ(filesBelow(tree.path("victim")), std::vector<std::string>{"/keep.txt=keep"});
    EXPECT_EQ(exists(tree.path("src/x")), kind == TransferKind::Copy);
  }
}

}  // namespace
}  // namespace brevolt
