/*
 * Tests for transferInto, which copies or moves a file, folder or link into a folder, with the
 * result read from its status, target, step, leftOver, problemPath, errorNumber and error text.
 * Each test builds a TempTree, transfers something and compares the trees before and after with
 * describeTree, or reads bytes and lstat facts directly. An Answers object supplies the askReplace
 * callback and records every path it was asked about. Progress callbacks observe, cancel, or
 * change the source after the copy and before removal (moveMeddledAtTheEnd). Scoped FileSizeLimit,
 * DescriptorLimit and Mounted objects set up failures and cross-file-system cases, and tests that
 * cannot mount skip themselves.
 */
#include "platform/copy_move.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/descriptor_limit.h"
#include "support/file_size_limit.h"
#include "support/mounted.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

namespace fs = std::filesystem;
using testing::DescriptorLimit;
using testing::FileSizeLimit;
using testing::Mounted;
using testing::TempTree;
using testing::exists;
using testing::namesIn;
using testing::readBytes;
using Status = TransferResult::Status;

// Uses lstat, so a link is described as itself and not as what it leads to. On failure it records
// a non-fatal test failure naming the path and returns the zeroed struct.
struct stat factsOf(const std::string& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts;
}

/** Every entry below a folder as "path kind content/link mode", sorted; links not followed. */
std::vector<std::string> describeTree(const std::string& root) {
  // Gives a sorted snapshot, so two trees compare equal regardless of the order the directory walk
  // visits entries. Comparing snapshots checks names, modes, link texts, file contents and file
  // mtimes at once.
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    // Strips the root prefix but keeps the leading slash. With root "/t/d", the entry
    // "/t/d/sub/b.txt" becomes "/sub/b.txt", which matches the expected lines in the tests.
    const std::string relative = path.substr(root.size());
    const struct stat facts = factsOf(path);
    // The permission bits are printed in decimal. So 0644 reads "mode=420", 0755 reads "mode=493"
    // and 0555 reads "mode=365".
    std::string line = relative + " mode=" + std::to_string(facts.st_mode & 07777);
    // Records the link's own text, so a copy that resolved the link or rewrote its text would
    // compare differently.
    if (S_ISLNK(facts.st_mode)) line += " link->" + fs::read_symlink(path).string();
    else if (S_ISDIR(facts.st_mode)) line += " dir";
    else if (!S_ISREG(facts.st_mode)) line += " special type=" + std::to_string(facts.st_mode & S_IFMT);
    else line += " file:" + readBytes(path) + " mtime=" + std::to_string(facts.st_mtim.tv_sec);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

/** The last name of a relative path. */
std::string splitName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

/** Callbacks that answer the replace question and record what was asked. */
struct Answers {
  // Skip is the default, so a test that does not set an answer never replaces anything.
  ReplaceAnswer answer = ReplaceAnswer::Skip;
  // Target paths in the order askReplace was called. Tests compare this list to check both how
  // often and about what the question was asked.
  std::vector<std::string> asked;
  TransferCallbacks callbacks() {
    TransferCallbacks cb;
    // The lambda captures this, so the Answers object must outlive every use of the returned
    // callbacks.
    cb.askReplace = [this](const std::string& target) {
      asked.push_back(target);
      return answer;
    };
    return cb;
  }
};

// A free target name means no question is asked. The copy keeps a name with a space, the 0640 mode
// and the mtime, and the source stays as it was.
TEST(CopyMove, CopyKeepsNameContentModeAndTimes) {
  TempTree tree;
  const std::string source = tree.file("src/report 1.txt", "data");
  ::chmod(source.c_str(), 0640);
  tree.setTimes("src/report 1.txt", 1'000'000'000);
  const std::string folder = tree.mkdir("dst");
  Answers answers;
  const TransferResult result = transferInto(TransferKind::Copy, source, folder, answers.callbacks());
  ASSERT_EQ(result.status, Status::Done) << result.error;
  EXPECT_EQ(result.target, folder + "/report 1.txt");
  EXPECT_EQ(readBytes(result.target), "data");
  EXPECT_EQ(factsOf(result.target).st_mode & 0777, 0640u);
  EXPECT_EQ(factsOf(result.target).st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(readBytes(source), "data");
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"report 1.txt"});
  EXPECT_TRUE(answers.asked.empty());
}

// The folder is given with a trailing slash, yet the target is expected to equal
// tree.path("dst/a.bin"). Empty callbacks are enough when nothing is in the way.
TEST(CopyMove, MoveRenamesAndRemovesSource) {
  TempTree tree;
  const std::string source = tree.file("src/a.bin", "abc");
  const std::string folder = tree.mkdir("dst/");
  const TransferResult result = transferInto(TransferKind::Move, source, folder, {});
  ASSERT_EQ(result.status, Status::Done) << result.error;
  EXPECT_EQ(result.target, tree.path("dst/a.bin"));
  EXPECT_EQ(readBytes(result.target), "abc");
  EXPECT_FALSE(exists(source));
}

// Runs all four kind/answer pairs, each in a fresh tree. The question is asked exactly once, with
// the target's full path. Only Replace with Move removes the source. Because dst always holds just
// "f.txt", no temporary file may linger after either answer.
TEST(CopyMove, ExistingTargetReplacedOrSkippedAsAnswered) {
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (ReplaceAnswer answer : {ReplaceAnswer::Replace, ReplaceAnswer::Skip}) {
      TempTree tree;
      const std::string source = tree.file("src/f.txt", "new");
      const std::string target = tree.file("dst/f.txt", "old content");
      Answers answers;
      answers.answer = answer;
      const TransferResult result = transferInto(kind, source, tree.path("dst"), answers.callbacks());
      const bool replaced = answer == ReplaceAnswer::Replace;
      // The source disappears only when the answer was Replace and the kind was Move.
      const bool moved = replaced && kind == TransferKind::Move;
      EXPECT_EQ(result.status, replaced ? Status::Done : Status::Skipped) << result.error;
      EXPECT_EQ(answers.asked, std::vector<std::string>{target});
      EXPECT_EQ(readBytes(target), replaced ? "new" : "old content");
      EXPECT_EQ(exists(source), !moved);
      EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"f.txt"});
    }
  }
}

// The answer given on the first ask applied to the file that was there at that time. The callback
// swaps in a different file before answering Replace, so transferInto is required to notice the
// new entry and ask again.
TEST(CopyMove, AnEntryPutInPlaceWhileTheQuestionWaitsIsAskedAboutAgain) {
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    TempTree tree;
    const std::string source = tree.file("src/f.txt", "new");
    const std::string target = tree.file("dst/f.txt", "old");
    int asked = 0;
    TransferCallbacks callbacks;
    callbacks.askReplace = [&](const std::string&) {
      // Meanwhile someone puts another file under the name; the first answer was for "old".
      if (++asked == 1) {
        ::unlink(target.c_str());
        tree.file("dst/f.txt", "written meanwhile");
        // The first answer is Replace, for a file that no longer exists.
        return ReplaceAnswer::Replace;
      }
      // The second ask gets Skip. So the result is Skipped, the file written meanwhile survives
      // and the source keeps "new".
      return ReplaceAnswer::Skip;
    };
    EXPECT_EQ(transferInto(kind, source, tree.path("dst"), callbacks).status, Status::Skipped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readBytes(target), "written meanwhile");
    EXPECT_EQ(readBytes(source), "new");
  }
}

// With no askReplace callback, an occupied name is skipped even for a move, and both files keep
// their content.
TEST(CopyMove, WithoutAQuestionNothingIsReplaced) {
  TempTree tree;
  const std::string source = tree.file("src/f.txt", "new");
  const std::string target = tree.file("dst/f.txt", "old");
  EXPECT_EQ(transferInto(TransferKind::Move, source, tree.path("dst"), {}).status, Status::Skipped);
  EXPECT_EQ(readBytes(target), "old");
  EXPECT_EQ(readBytes(source), "new");
}

// The source's own folder, the same folder named as "src/.", and a folder holding a hard link to
// the same inode all mean the target would be the source itself. For every kind and force value,
// and even with Replace as the answer, the result is Unchanged and no question is asked.
TEST(CopyMove, SameFolderOrHardLinkChangesNothing) {
  TempTree tree;
  const std::string source = tree.file("src/f.txt", "precious");
  tree.mkdir("other");
  ASSERT_EQ(::link(source.c_str(), tree.path("other/f.txt").c_str()), 0);
  struct Case {
    const char* name;
    std::string folder;
  };
  // "src/." names the file's own folder by another spelling.
  const Case cases[] = {{"own folder", tree.path("src")},
                        {"own folder spelt differently", tree.path("src/.")},
                        {"folder holding a hard link", tree.path("other")}};
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      for (const Case& c : cases) {
        Answers answers;
        answers.answer = ReplaceAnswer::Replace;
        const TransferResult result = transferInto(kind, source, c.folder, answers.callbacks(), force);
        EXPECT_EQ(result.status, Status::Unchanged) << c.name << ": " << result.error;
        EXPECT_TRUE(answers.asked.empty()) << c.name;
        EXPECT_EQ(readBytes(source), "precious") << c.name;
        EXPECT_EQ(readBytes(tree.path("other/f.txt")), "precious") << c.name;
      }
    }
  }
  // No temporary or duplicate name was left beside the file in its own folder.
  EXPECT_EQ(namesIn(tree.path("src")), std::vector<std::string>{"f.txt"});
}

// Each error text must contain the failing path followed by the strerror text. For example, a
// vanished source gives ".../src/gone.txt: No such file".
TEST(CopyMove, FailuresNameThePathAndReason) {
  TempTree tree;
  const std::string folder = tree.mkdir("dst");
  const std::string plain = tree.file("plain", "x");
  const std::string present = tree.file("src/f.txt", "x");
  struct Case {
    const char* name;
    std::string source;
    std::string folder;
    std::string mentions;
  };
  // The three cases fail on the source, on a missing folder, and on a folder path that is a
  // regular file.
  const Case cases[] = {
      {"vanished source", tree.path("src/gone.txt"), folder, tree.path("src/gone.txt") + ": No such file"},
      {"missing folder", present, tree.path("missing"), tree.path("missing") + ": No such file"},
      {"folder is a file", present, plain, plain + ": Not a directory"},
  };
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (const Case& c : cases) {
      const TransferResult result = transferInto(kind, c.source, c.folder, {});
      EXPECT_EQ(result.status, Status::Failed) << c.name;
      EXPECT_NE(result.error.find(c.mentions), std::string::npos) << c.name << ": " << result.error;
    }
  }
  // Failed transfers create nothing in the folder, and the source that was present is untouched.
  EXPECT_TRUE(namesIn(folder).empty());
  EXPECT_EQ(readBytes(present), "x");
}

// forceCopyThenRemove makes the move copy and then remove, as it would across file systems. Both a
// file and a folder holding a relative link are moved. The copied folder must match the snapshot
// taken before the move, including link text and file mtimes.
TEST(CopyMove, MoveAcrossFileSystemsCopiesFlushesThenRemoves) {
  TempTree tree;
  const std::string file = tree.file("src/f.txt", "payload");
  tree.setTimes("src/f.txt", 1'200'000'000);
  tree.file("src/dir/sub/deep.txt", "deep");
  tree.symlink("src/dir/link", "sub/deep.txt");
  const std::string folder = tree.mkdir("dst");
  // The snapshot is taken before any move, because after the move src/dir no longer exists.
  const std::vector<std::string> before = describeTree(tree.path("src/dir"));
  for (const char* name : {"f.txt", "dir"}) {
    const TransferResult result =
        transferInto(TransferKind::Move, tree.path(std::string("src/") + name), folder, {}, /*forceCopyThenRemove=*/true);
    // ASSERT stops here if a move fails, because the later reads of dst would only add noise.
    ASSERT_EQ(result.status, Status::Done) << result.error;
    EXPECT_FALSE(exists(tree.path(std::string("src/") + name)));
  }
  EXPECT_EQ(readBytes(tree.path("dst/f.txt")), "payload");
  EXPECT_EQ(factsOf(tree.path("dst/f.txt")).st_mtim.tv_sec, 1'200'000'000);
  EXPECT_EQ(describeTree(tree.path("dst/dir")), before);
  // Only the two moved names are present, so no temporary names remain.
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"dir", "f.txt"}));
}

// A 1 MiB source cannot be written under a 64 KiB file size limit. Each kind is required to fail
// with "File too large", keep the old target, keep the whole source and leave no partial file. The
// same tree serves both kinds, because a failed transfer leaves it unchanged.
TEST(CopyMove, WriteFailureLeavesNoPartialFileAndKeepsTargetAndSource) {
  TempTree tree;
  const std::string source = tree.file("src/big.bin", std::string(1 << 20, 'b'));
  const std::string target = tree.file("dst/big.bin", "old");
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    Answers answers;
    answers.answer = ReplaceAnswer::Replace;
    TransferResult result;
    {
      // The limit is scoped to this block and is lifted before the checks below read the files.
      FileSizeLimit limit(64 * 1024);  // writing past it fails like a full disk
      result = transferInto(kind, source, tree.path("dst"), answers.callbacks(), /*forceCopyThenRemove=*/true);
    }
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_NE(result.error.find("File too large"), std::string::npos) << result.error;
    EXPECT_EQ(readBytes(target), "old");
    // 1 << 20 is 1048576 bytes, the full size of the source.
    EXPECT_EQ(readBytes(source).size(), std::size_t{1} << 20);
    EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"big.bin"});
  }
}

// The progress callback continues only on its first report (done == 0) and cancels on the second.
// Exactly two reports must arrive, so the cancel must take effect before any further chunk is
// reported.
TEST(CopyMove, CancelMidCopyLeavesNoPartialFileAndKeepsTarget) {
  TempTree tree;
  const std::uint64_t size = 32u << 20;
  // A sparse 32 MiB file (33554432 bytes) is large enough to need several chunks without using
  // real disk space.
  const std::string source = tree.sparseFile("src/big.bin", static_cast<std::int64_t>(size));
  const std::string target = tree.file("dst/big.bin", "old");
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    Answers answers;
    answers.answer = ReplaceAnswer::Replace;
    TransferCallbacks cb = answers.callbacks();
    std::vector<std::uint64_t> seen;
    cb.progress = [&](std::uint64_t done, std::uint64_t total) {
      seen.push_back(done);
      EXPECT_EQ(total, size);
      // Slow enough that the next report comes after the next chunk.
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      // Returning false cancels the transfer. Only the initial report, where done is 0, returns
      // true.
      return done == 0;
    };
    const TransferResult result = transferInto(kind, source, tree.path("dst"), cb, /*forceCopyThenRemove=*/true);
    EXPECT_EQ(result.status, Status::Cancelled) << result.error;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[1], 0u);
    // seen[1] must lie strictly between 0 and the size, so the cancel lands in the middle of a
    // copy rather than before or after it.
    EXPECT_LT(seen[1], size) << "the cancel came too late to test a partial copy";
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(factsOf(source).st_size, static_cast<off_t>(size));
    // A cancelled copy leaves no partial file beside the kept target.
    EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"big.bin"});
  }
}

// Progress totals the bytes of every file in the folder tree: 3000 + 5000 = 8000. The first report
// must be (0, 8000) and the last (8000, 8000). Reports in between are not checked.
TEST(CopyMove, ProgressRunsFromZeroToTotal) {
  TempTree tree;
  tree.file("src/d/a", std::string(3000, 'a'));
  tree.file("src/d/e/b", std::string(5000, 'b'));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  TransferCallbacks cb;
  cb.progress = [&](std::uint64_t done, std::uint64_t total) {
    seen.emplace_back(done, total);
    return true;
  };
  const TransferResult result = transferInto(TransferKind::Copy, tree.path("src/d"), tree.mkdir("dst"), cb);
  ASSERT_EQ(result.status, Status::Done) << result.error;
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{8000}));
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{8000}, std::uint64_t{8000}));
}

// A folder with nested files, an empty folder, a relative link, a dangling link, a read-only
// folder and a FIFO must be copied exactly, with the source unchanged.
TEST(CopyMove, DirectoryCopiedWhole) {
  TempTree tree;
  tree.file("src/d/top.txt", "top");
  tree.file("src/d/sub/inner.txt", "inner");
  tree.setTimes("src/d/sub/inner.txt", 1'300'000'000);
  tree.mkdir("src/d/empty");
  tree.symlink("src/d/sub/to-top", "../top.txt");
  tree.symlink("src/d/dangling", "nowhere");
  // locked/kept.txt is created before the chmod to 0555. The copy must still hold kept.txt inside
  // a folder whose mode reads 365.
  tree.file("src/d/locked/kept.txt", "kept");
  ::chmod(tree.path("src/d/locked").c_str(), 0555);
  ::mkfifo(tree.path("src/d/pipe").c_str(), 0600);
  const std::vector<std::string> before = describeTree(tree.path("src/d"));
  const std::string folder = tree.mkdir("dst");
  // The source is spelt with a trailing slash, yet the target is expected to be folder + "/d".
  const TransferResult result = transferInto(TransferKind::Copy, tree.path("src/d/"), folder, {});
  ASSERT_EQ(result.status, Status::Done) << result.error;
  EXPECT_EQ(result.target, folder + "/d");
  EXPECT_EQ(describeTree(result.target), before);
  // describeTree only marks a special file by its type number. This check confirms the copy is
  // really a FIFO.
  EXPECT_TRUE(S_ISFIFO(factsOf(tree.path("dst/d/pipe")).st_mode));
  EXPECT_EQ(describeTree(tree.path("src/d")), before);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"d"});
}

// The folder d and its subfolder d/sub both lie inside the source. Every kind and force
// combination must fail with "into itself", and the whole tree must stay as it was.
TEST(CopyMove, DirectoryIntoItselfRefused) {
  TempTree tree;
  tree.file("d/sub/f.txt", "f");
  const std::vector<std::string> before = describeTree(tree.root());
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      for (const std::string& folder : {tree.path("d"), tree.path("d/sub")}) {
        const TransferResult result = transferInto(kind, tree.path("d"), folder, {}, force);
        EXPECT_EQ(result.status, Status::Failed) << folder;
        EXPECT_NE(result.error.find("into itself"), std::string::npos) << result.error;
      }
    }
  }
  EXPECT_EQ(describeTree(tree.root()), before);
}

// view is a bind mount of d/sub/deeper, so transferring d into view puts d inside itself. The
// merge variant adds an existing "d" there. The test then requires the exact error text, the
// IntoItself step and view as the problem path, with d unchanged.
TEST(CopyMove, FolderIntoABindMountOfItsOwnSubfolderRefusedAtOnce) {
  // The walk up from the folder through ".." leaves the bind mount: only the source's
  // own folders can show that it is one of them. Few descriptors: a regression ends soon.
  const DescriptorLimit limit(256);
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      for (bool merge : {false, true}) {
        SCOPED_TRACE(std::string(kind == TransferKind::Copy ? "copy" : "move") + (force ? " forced" : "") +
                     (merge ? " merging" : ""));
        TempTree tree;
        tree.file("d/sub/deeper/f.txt", "f");
        tree.file("d/g.txt", "g");
        if (merge) tree.mkdir("d/sub/deeper/d");  // the folder's own "d", to merge with
        const std::string view = tree.mkdir("view");
        const Mounted bind(tree.path("d/sub/deeper"), view, nullptr, MS_BIND, nullptr);
        // GTEST_SKIP returns from the whole test, so one failed mount skips all the remaining
        // combinations.
        if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
        const std::vector<std::string> before = describeTree(tree.path("d"));
        Answers answers;
        answers.answer = ReplaceAnswer::Replace;
        const TransferResult result = transferInto(kind, tree.path("d"), view, answers.callbacks(), force);
        EXPECT_EQ(result.status, Status::Failed);
        EXPECT_EQ(result.step, TransferStep::IntoItself);
        // The exact text is required: the source folder first, then the folder it was to go into.
        EXPECT_EQ(result.error, "cannot put the folder " + tree.path("d") + " into itself: " + view);
        EXPECT_EQ(result.problemPath, view);
        EXPECT_EQ(describeTree(tree.path("d")), before);
      }
    }
  }
}

// Moving or copying x/a/a into x would replace or merge over x/a, which holds the source. Even
// with Replace as the answer, both kinds must fail and leave the tree unchanged.
TEST(CopyMove, ReplacingAFolderThatHoldsTheSourceRefused) {
  TempTree tree;
  tree.file("x/a/a/f.txt", "inner");
  tree.file("x/a/other.txt", "other");
  const std::vector<std::string> before = describeTree(tree.root());
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    Answers answers;
    answers.answer = ReplaceAnswer::Replace;
    const TransferResult result = transferInto(kind, tree.path("x/a/a"), tree.path("x"), answers.callbacks());
    EXPECT_EQ(result.status, Status::Failed) << result.error;
  }
  EXPECT_EQ(describeTree(tree.root()), before);
}

// A folder onto a folder merges, a folder onto a file replaces the file, and a file onto a folder
// replaces the folder. All three must be Done with an empty error text.
TEST(CopyMove, ReplacingAFileOfAnotherKindOrMergingAFolder) {
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      TempTree tree;
      tree.file("src/d/new.txt", "new");
      tree.file("dst/d/old.txt", "old");  // directory over directory
      tree.file("src/f/x.txt", "x");
      tree.file("dst/f", "a file");       // directory over file
      tree.file("src/g", "a file");
      tree.file("dst/g/y.txt", "y");      // file over directory
      Answers answers;
      answers.answer = ReplaceAnswer::Replace;
      for (const char* name : {"d", "f", "g"}) {
        const TransferResult result =
            transferInto(kind, tree.path(std::string("src/") + name), tree.path("dst"), answers.callbacks(), force);
        EXPECT_EQ(result.status, Status::Done) << name << ": " << result.error;
        EXPECT_TRUE(result.error.empty()) << result.error;
      }
      EXPECT_EQ(readBytes(tree.path("dst/d/new.txt")), "new");
      EXPECT_EQ(readBytes(tree.path("dst/d/old.txt")), "old") << "folders merge";
      EXPECT_EQ(readBytes(tree.path("dst/f/x.txt")), "x");
      EXPECT_EQ(readBytes(tree.path("dst/g")), "a file");
      EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"d", "f", "g"}));
      // A move empties src entirely. A copy leaves all three entries, d, f and g.
      EXPECT_EQ(namesIn(tree.path("src")).size(), kind == TransferKind::Move ? 0u : 3u);
    }
  }
}

/** A folder onto a folder of the same name, each tree once without and once with entries of another kind in the way. */
TEST(CopyMove, FolderOntoFolderMergesAndDeletesNothingTheSourceDoesNotReplace) {
  // Merging keeps entries that only the target has, such as only.txt and sub/keep.txt. It replaces
  // only what the source also holds.
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      // With conflicts, the source's file x meets a target folder x, and the source's folder y
      // meets a target file y. Inside a merge, these two entries are not replaced even though the
      // answer is Replace.
      for (bool conflicts : {false, true}) {
        SCOPED_TRACE(std::string(kind == TransferKind::Copy ? "copy" : "move") + (force ? " across" : "") +
                     (conflicts ? " with conflicts" : ""));
        TempTree tree;
        tree.file("src/d/a.txt", "new a");
        tree.file("src/d/sub/b.txt", "new b");
        tree.file("src/d/sub/fresh/c.txt", "c");
        tree.file("dst/d/a.txt", "old a");
        tree.file("dst/d/only.txt", "only");
        tree.file("dst/d/sub/b.txt", "old b");
        tree.file("dst/d/sub/keep.txt", "keep");
        if (conflicts) {
          tree.file("src/d/x", "file x");      // a file where the target has a folder
          tree.file("dst/d/x/inner.txt", "inner");
          tree.file("src/d/y/y1", "y1");       // a folder where the target has a file
          tree.file("dst/d/y", "file y");
        }
        Answers answers;
        answers.answer = ReplaceAnswer::Replace;
        const TransferResult result = transferInto(kind, tree.path("src/d"), tree.path("dst"), answers.callbacks(), force);
        // The question is asked once, for the top folder only, and never for the entries merged
        // inside it.
        EXPECT_EQ(answers.asked, std::vector<std::string>{tree.path("dst/d")});
        EXPECT_EQ(result.status, conflicts ? Status::Incomplete : Status::Done) << result.error;
        // The two conflicting entries are counted as left over, which makes the result Incomplete
        // rather than Done.
        EXPECT_EQ(result.leftOver, conflicts ? 2u : 0u);
        std::vector<std::string> expected = {
            "/a.txt mode=420 file:new a",     "/only.txt mode=420 file:only",
            "/sub mode=493 dir",              "/sub/b.txt mode=420 file:new b",
            "/sub/fresh mode=493 dir",        "/sub/fresh/c.txt mode=420 file:c",
            "/sub/keep.txt mode=420 file:keep"};
        if (conflicts) {
          expected.insert(expected.end(), {"/x mode=493 dir", "/x/inner.txt mode=420 file:inner", "/y mode=420 file:file y"});
        }
        std::vector<std::string> merged = describeTree(tree.path("dst/d"));
        // Drops " mtime=...", because the copied files' times are not what this test checks.
        for (std::string& line : merged) line = line.substr(0, line.find(" mtime="));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(merged, expected);
        const bool moved = kind == TransferKind::Move;
        if (!moved) {
          EXPECT_EQ(readBytes(tree.path("src/d/a.txt")), "new a");
          EXPECT_EQ(readBytes(tree.path("src/d/sub/fresh/c.txt")), "c");
        } else if (conflicts) {
          // Only what could not go stays, where it was.
          EXPECT_EQ(namesIn(tree.path("src/d")), (std::vector<std::string>{"x", "y"}));
          EXPECT_EQ(readBytes(tree.path("src/d/y/y1")), "y1");
          EXPECT_EQ(result.errorNumber, EEXIST);
        } else {
          EXPECT_FALSE(exists(tree.path("src/d")));
        }
      }
    }
  }
}

// Whatever the status, the test requires that no file is lost when the target's subfolder is the
// source's own subfolder. b.txt must still be there after the transfer and after unmounting.
TEST(CopyMove, MergeOverAFolderThatIsTheSourceItselfLosesNothing) {
  // dst/d/sub is a bind mount of src/d/sub: one folder under two names.
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string(kind == TransferKind::Copy ? "copy" : "move") + (force ? " across" : ""));
      TempTree tree;
      tree.file("src/d/a.txt", "new a");
      tree.file("src/d/sub/b.txt", "b");
      tree.file("dst/d/old.txt", "old");
      tree.mkdir("dst/d/sub");
      Mounted bind(tree.path("src/d/sub"), tree.path("dst/d/sub"), nullptr, MS_BIND, nullptr);
      if (!bind.mounted()) GTEST_SKIP() << "cannot bind-mount here: " << bind.reason();
      Answers answers;
      answers.answer = ReplaceAnswer::Replace;
      const TransferResult result = transferInto(kind, tree.path("src/d"), tree.path("dst"), answers.callbacks(), force);
      EXPECT_EQ(readBytes(tree.path("src/d/sub/b.txt")), "b") << result.error;
      EXPECT_EQ(readBytes(tree.path("dst/d/a.txt")), "new a");
      EXPECT_EQ(readBytes(tree.path("dst/d/old.txt")), "old");
      bind.unmount();
      EXPECT_EQ(readBytes(tree.path("src/d/sub/b.txt")), "b");
    }
  }
}

// Copying a link copies what it leads to, whether a file or a folder, under the link's name. The
// link itself is kept.
TEST(CopyMove, CopyOfALinkCopiesTheFileItLeadsTo) {
  TempTree tree;
  tree.file("real/data.txt", "real content");
  tree.file("real/dir/inner.txt", "inner");
  struct Case {
    const char* link;
    const char* text;
    std::vector<std::string> copied;  // the entry in the folder afterwards
  };
  const Case cases[] = {
      {"links/to-file", "../real/data.txt", {" mode=420 file:real content"}},
      {"links/to-dir", "../real/dir", {" mode=493 dir", "/inner.txt mode=420 file:inner"}},
  };
  for (const Case& c : cases) {
    const std::string link = tree.symlink(c.link, c.text);
    const std::string folder = tree.mkdir(std::string("out-") + splitName(c.link));
    const TransferResult result = transferInto(TransferKind::Copy, link, folder, {});
    ASSERT_EQ(result.status, Status::Done) << c.link << ": " << result.error;
    EXPECT_EQ(result.target, folder + "/" + splitName(c.link));
    std::vector<std::string> lines = describeTree(folder);
    for (std::string& line : lines) {
      // Strips the folder's own name from each line. "/to-file mode=420 ..." has no second slash,
      // so it keeps " mode=420 ...". "/to-dir/inner.txt mode=..." keeps "/inner.txt mode=...".
      line = line.substr(line.find('/', 1) == std::string::npos ? line.find(' ') : line.find('/', 1));
      line = line.substr(0, line.find(" mtime="));
    }
    EXPECT_EQ(lines, c.copied) << c.link;
    EXPECT_EQ(fs::read_symlink(link).string(), c.text) << "the link itself stays";
  }

  // Dangling: there is nothing to copy, and nothing is made.
  const std::string dangling = tree.symlink("links/dangling", "../real/gone.txt");
  const std::string folder = tree.mkdir("out-dangling");
  const TransferResult result = transferInto(TransferKind::Copy, dangling, folder, {});
  // A dangling link has nothing to copy. The copy fails with ENOENT and creates no entry.
  EXPECT_EQ(result.status, Status::Failed);
  EXPECT_EQ(result.errorNumber, ENOENT);
  EXPECT_TRUE(namesIn(folder).empty());

  // Into the folder that holds the file under the link's name: the same file.
  tree.symlink("links/data.txt", "../real/data.txt");
  // links/data.txt leads to real/data.txt, so copying it into real would target that same file.
  // The result is Unchanged.
  EXPECT_EQ(transferInto(TransferKind::Copy, tree.path("links/data.txt"), tree.path("real"), {}).status,
            Status::Unchanged);
  EXPECT_EQ(readBytes(tree.path("real/data.txt")), "real content");
}

// Moving a link moves the link itself. Its text is kept when it still resolves from the new folder
// and is changed to the file's absolute path when it would not.
TEST(CopyMove, MovedLinkStillLeadsToItsFile) {
  struct Case {
    const char* name;
    const char* text;       // the link's text in src/
    const char* folder;     // where it goes
    bool keepsText;         // the text still leads there from the new folder
  };
  // From deeper/down/link, "../real/f.txt" would point to deeper/real/f.txt, which does not exist.
  // From beside/link, it points to real/f.txt.
  const Case cases[] = {
      {"relative, would dangle", "../real/f.txt", "deeper/down", false},
      {"relative, still leads", "../real/f.txt", "beside", true},
      {"absolute", "", "deeper/down", true},
  };
  for (bool force : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (force ? " across" : ""));
      TempTree tree;
      const std::string file = tree.file("real/f.txt", "the file");
      // An empty text in the case table means the link holds the file's absolute path.
      const std::string text = *c.text ? std::string(c.text) : file;
      const std::string link = tree.symlink("src/link", text);
      const std::string folder = tree.mkdir(c.folder);
      const ino_t linkInode = factsOf(link).st_ino;
      const TransferResult result = transferInto(TransferKind::Move, link, folder, {}, force);
      ASSERT_EQ(result.status, Status::Done) << result.error;
      EXPECT_FALSE(exists(link));
      const struct stat moved = factsOf(result.target);
      EXPECT_TRUE(S_ISLNK(moved.st_mode)) << "a move moves the link, not the file";
      EXPECT_EQ(readBytes(result.target), "the file");
      EXPECT_EQ(fs::read_symlink(result.target).string(), c.keepsText ? text : file);
      if (c.keepsText && !force) {
        // Without force, a link whose text stays must keep its inode, which shows it was renamed
        // rather than made again.
        EXPECT_EQ(moved.st_ino, linkInode) << "renamed, not remade";
      }
      EXPECT_EQ(readBytes(file), "the file");
    }
  }

  // A link moved onto the very file it leads to would destroy it: the same file.
  TempTree tree;
  const std::string file = tree.file("real/f.txt", "the file");
  const std::string link = tree.symlink("src/f.txt", "../real/f.txt");
  Answers answers;
  answers.answer = ReplaceAnswer::Replace;
  // The link named f.txt, moved into real, would land on the very file it leads to. The result is
  // Unchanged, and both the file and the link stay.
  EXPECT_EQ(transferInto(TransferKind::Move, link, tree.path("real"), answers.callbacks()).status, Status::Unchanged);
  EXPECT_EQ(readBytes(file), "the file");
  EXPECT_TRUE(exists(link));
}

/** Runs a copy-then-remove move whose final progress call (after the copy, before any removal) first does `meddle`. */
TransferResult moveMeddledAtTheEnd(const std::string& source, const std::string& folder,
                                   const std::function<void()>& meddle, bool forceCopyThenRemove = true) {
  // The callback fires the meddle action only when done equals a nonzero total, so an empty
  // transfer never triggers it.
  TransferCallbacks cb;
  cb.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (done == total && total > 0) meddle();
    return true;
  };
  // By default the move is forced to copy and then remove, so meddle runs between the copy and the
  // removal of the source.
  return transferInto(TransferKind::Move, source, folder, cb, forceCopyThenRemove);
}

/** Writes the same number of bytes over a file in place and puts its access and modification times back. */
void rewriteKeepingSizeAndTimes(const std::string& path, const std::string& content) {
  const struct stat before = factsOf(path);
  // The helper depends on same-size content. An ASSERT here only ends this helper, not the calling
  // test.
  ASSERT_EQ(static_cast<off_t>(content.size()), before.st_size);
  // Past the clock's tick, so that the change time can tell.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Opening for both input and output does not truncate, so the bytes are overwritten in place and
  // the size stays the same.
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << content;
  // Restores the access and modification times, so only the change time shows that the file was
  // rewritten.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const struct stat after = factsOf(path);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // Compares both change times as whole nanoseconds. This confirms the rewrite is visible in ctime
  // even though size and mtime match.
  ASSERT_NE(after.st_ctim.tv_sec * 1'000'000'000 + after.st_ctim.tv_nsec,
            before.st_ctim.tv_sec * 1'000'000'000 + before.st_ctim.tv_nsec);
}

// A source rewritten after its copy must not be removed, even though its size and times look the
// same. This is tested both on a real tmpfs mount and with a forced copy-then-remove, for a single
// file and for a file inside a folder.
TEST(CopyMove, MoveKeepsASourceRewrittenAfterTheCopyWithItsTimesPutBack) {
  // As `rsync --inplace -t` or `touch -r` would leave it: only the change time tells.
  for (bool mount : {false, true}) {
    for (const char* moved : {"f.txt", "d"}) {
      SCOPED_TRACE(std::string(moved) + (mount ? " onto a tmpfs" : " forced to copy"));
      TempTree tree;
      tree.file("src/f.txt", "original");
      tree.file("src/d/f.txt", "original");
      tree.file("src/d/other.txt", "other");
      const std::string folder = tree.mkdir("dst");
      std::optional<Mounted> tmpfs;
      // emplace runs only when mount is true, because && short-circuits. Without a mount, tmpfs
      // stays empty.
      if (mount && !tmpfs.emplace("brevolt-test", folder, "tmpfs", 0, "size=4m").mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs->reason();
      }
      const std::string source = tree.path(std::string("src/") + moved);
      const std::string rewritten = moved == std::string("d") ? source + "/f.txt" : source;
      const TransferResult result = moveMeddledAtTheEnd(
          source, folder, [&] { rewriteKeepingSizeAndTimes(rewritten, "replaced"); }, /*forceCopyThenRemove=*/!mount);
      EXPECT_EQ(result.status, Status::Incomplete) << result.error;
      EXPECT_EQ(result.step, TransferStep::Changed);
      // Only the rewritten file counts as left over.
      EXPECT_EQ(result.leftOver, 1u);
      EXPECT_EQ(result.problemPath, rewritten);
      EXPECT_NE(result.error.find(rewritten), std::string::npos) << result.error;
      EXPECT_EQ(readBytes(rewritten), "replaced");
      // Maps the source path into the copy. For example, ".../src/d/f.txt" becomes folder +
      // "/d/f.txt".
      const std::string copy = folder + rewritten.substr(tree.path("src").size());
      EXPECT_EQ(readBytes(copy), "original") << "the copy stays";
      if (moved == std::string("d")) {
        // The other file in the folder was unchanged, so it was removed from the source after
        // being copied.
        EXPECT_FALSE(exists(source + "/other.txt"));
        EXPECT_EQ(readBytes(folder + "/d/other.txt"), "other");
      }
    }
  }
}

// Three names share one inode. A copy-then-remove move must remove all three names and the folder,
// and recreate all three names in the copy.
TEST(CopyMove, MoveAcrossFileSystemsRemovesEveryNameOfAHardLinkedFile) {
  TempTree tree;
  const std::string first = tree.file("src/d/first.txt", "shared");
  ASSERT_EQ(::link(first.c_str(), tree.path("src/d/second.txt").c_str()), 0);
  ASSERT_EQ(::link(first.c_str(), tree.path("src/d/third.txt").c_str()), 0);
  const TransferResult result =
      transferInto(TransferKind::Move, tree.path("src/d"), tree.mkdir("dst"), {}, /*forceCopyThenRemove=*/true);
  EXPECT_EQ(result.status, Status::Done) << result.error;
  EXPECT_FALSE(exists(tree.path("src/d")));
  EXPECT_EQ(namesIn(tree.path("dst/d")), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
  EXPECT_EQ(readBytes(tree.path("dst/d/third.txt")), "shared");
}

// A source that disappears between the copy and the removal still makes a Done move, with an empty
// error text.
TEST(CopyMove, SourceVanishedAfterTheCopyIsADoneMove) {
  for (const char* name : {"f.txt", "dir"}) {
    TempTree tree;
    tree.file("src/f.txt", "payload");
    tree.file("src/dir/sub/g.txt", "payload");
    const std::string source = tree.path(std::string("src/") + name);
    const TransferResult result =
        moveMeddledAtTheEnd(source, tree.mkdir("dst"), [&] { fs::remove_all(source); });
    EXPECT_EQ(result.status, Status::Done) << name << ": " << result.error;
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_TRUE(exists(result.target));
  }
}

// After the copy, a new file appears in sub and a.txt grows. Only those two stay in the source,
// with step Changed and error number 0. Everything unchanged, such as sub/b.txt, is removed.
TEST(CopyMove, MoveRemovesOnlyWhatItCopiedAndSaysWhatStays) {
  TempTree tree;
  tree.file("src/d/a.txt", "a");
  tree.file("src/d/sub/b.txt", "b");
  tree.file("src/d/sub/c.txt", "c");
  const TransferResult result = moveMeddledAtTheEnd(tree.path("src/d"), tree.mkdir("dst"), [&] {
    tree.file("src/d/sub/late.txt", "written after its folder was copied");
    std::ofstream(tree.path("src/d/a.txt"), std::ios::app) << " and more";
  });
  EXPECT_EQ(result.status, Status::Incomplete) << result.error;
  EXPECT_EQ(result.leftOver, 2u);
  EXPECT_EQ(result.step, TransferStep::Changed);
  EXPECT_EQ(result.errorNumber, 0);
  EXPECT_NE(result.error.find(tree.path("src/d/")), std::string::npos) << result.error;
  // The changed source keeps its new bytes, while the copy holds the content from the time of
  // copying.
  EXPECT_EQ(readBytes(tree.path("src/d/a.txt")), "a and more");
  EXPECT_EQ(readBytes(tree.path("src/d/sub/late.txt")), "written after its folder was copied");
  EXPECT_FALSE(exists(tree.path("src/d/sub/b.txt")));
  EXPECT_EQ(readBytes(tree.path("dst/d/sub/c.txt")), "c");
  EXPECT_EQ(readBytes(tree.path("dst/d/a.txt")), "a");
}

// A write failure while copying a folder ends in Failed at the Write step with EFBIG. The source
// tree stays identical and dst ends up with no entry at all.
TEST(CopyMove, FailedMoveOfAFolderAcrossFileSystemsLeavesTheSourceWhole) {
  TempTree tree;
  tree.file("src/d/first.txt", "first");
  tree.file("src/d/sub/big.bin", std::string(1 << 20, 'b'));
  tree.file("src/d/sub/z.txt", "z");
  const std::vector<std::string> before = describeTree(tree.path("src/d"));
  TransferResult result;
  {
    FileSizeLimit limit(64 * 1024);
    result = transferInto(TransferKind::Move, tree.path("src/d"), tree.mkdir("dst"), {}, /*forceCopyThenRemove=*/true);
  }
  EXPECT_EQ(result.status, Status::Failed);
  EXPECT_EQ(result.step, TransferStep::Write);
  EXPECT_EQ(result.errorNumber, EFBIG);
  EXPECT_EQ(describeTree(tree.path("src/d")), before);
  EXPECT_TRUE(namesIn(tree.path("dst")).empty());
}

// The immutable flag makes stuck.txt impossible to remove. The move is then Incomplete with one
// entry left over, EPERM, and that file as the problem path, while its copy exists.
TEST(CopyMove, SourceThatCannotBeRemovedIsNamedAndStays) {
  TempTree tree;
  tree.file("src/d/a.txt", "a");
  const std::string stuck = tree.file("src/d/stuck.txt", "stuck");
  // The test is skipped when chattr fails, for example when the file system has no such flag.
  if (std::system(("chattr +i '" + stuck + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no immutable flag on this file system";
  }
  const TransferResult result =
      transferInto(TransferKind::Move, tree.path("src/d"), tree.mkdir("dst"), {}, /*forceCopyThenRemove=*/true);
  // The flag is cleared before the checks, so a failing expectation still leaves a removable tree.
  EXPECT_EQ(std::system(("chattr -i '" + stuck + "'").c_str()), 0);
  EXPECT_EQ(result.status, Status::Incomplete);
  EXPECT_EQ(result.leftOver, 1u);
  EXPECT_EQ(result.problemPath, stuck);
  EXPECT_EQ(result.errorNumber, EPERM);
  EXPECT_EQ(namesIn(tree.path("src/d")), std::vector<std::string>{"stuck.txt"});
  EXPECT_EQ(readBytes(tree.path("dst/d/stuck.txt")), "stuck");
}

}  // namespace
}  // namespace brevolt
