#include "platform/copy_move.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::TempTree;
using testing::exists;
using testing::readBytes;
using Status = TransferResult::Status;

struct stat factsOf(const std::string& path) {
  struct stat facts {};
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  return facts;
}

/** Names directly in a folder, sorted (hidden ones included: leftovers would show). */
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/** Every entry below a folder as "path kind content/link mode", sorted; links not followed. */
std::vector<std::string> describeTree(const std::string& root) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    const std::string relative = path.substr(root.size());
    const struct stat facts = factsOf(path);
    std::string line = relative + " mode=" + std::to_string(facts.st_mode & 07777);
    if (S_ISLNK(facts.st_mode)) line += " link->" + fs::read_symlink(path).string();
    else if (S_ISDIR(facts.st_mode)) line += " dir";
    else if (!S_ISREG(facts.st_mode)) line += " special type=" + std::to_string(facts.st_mode & S_IFMT);
    else line += " file:" + readBytes(path) + " mtime=" + std::to_string(facts.st_mtim.tv_sec);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

/** Callbacks that answer the replace question and record what was asked. */
struct Answers {
  ReplaceAnswer answer = ReplaceAnswer::Skip;
  std::vector<std::string> asked;
  TransferCallbacks callbacks() {
    TransferCallbacks cb;
    cb.askReplace = [this](const std::string& target) {
      asked.push_back(target);
      return answer;
    };
    return cb;
  }
};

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
      const bool moved = replaced && kind == TransferKind::Move;
      EXPECT_EQ(result.status, replaced ? Status::Done : Status::Skipped) << result.error;
      EXPECT_EQ(answers.asked, std::vector<std::string>{target});
      EXPECT_EQ(readBytes(target), replaced ? "new" : "old content");
      EXPECT_EQ(exists(source), !moved);
      EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"f.txt"});
    }
  }
}

TEST(CopyMove, WithoutAQuestionNothingIsReplaced) {
  TempTree tree;
  const std::string source = tree.file("src/f.txt", "new");
  const std::string target = tree.file("dst/f.txt", "old");
  EXPECT_EQ(transferInto(TransferKind::Move, source, tree.path("dst"), {}).status, Status::Skipped);
  EXPECT_EQ(readBytes(target), "old");
  EXPECT_EQ(readBytes(source), "new");
}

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
  EXPECT_EQ(namesIn(tree.path("src")), std::vector<std::string>{"f.txt"});
}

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
  EXPECT_TRUE(namesIn(folder).empty());
  EXPECT_EQ(readBytes(present), "x");
}

TEST(CopyMove, MoveAcrossFileSystemsCopiesFlushesThenRemoves) {
  TempTree tree;
  const std::string file = tree.file("src/f.txt", "payload");
  tree.setTimes("src/f.txt", 1'200'000'000);
  tree.file("src/dir/sub/deep.txt", "deep");
  tree.symlink("src/dir/link", "sub/deep.txt");
  const std::string folder = tree.mkdir("dst");
  const std::vector<std::string> before = describeTree(tree.path("src/dir"));
  for (const char* name : {"f.txt", "dir"}) {
    const TransferResult result =
        transferInto(TransferKind::Move, tree.path(std::string("src/") + name), folder, {}, /*forceCopyThenRemove=*/true);
    ASSERT_EQ(result.status, Status::Done) << result.error;
    EXPECT_FALSE(exists(tree.path(std::string("src/") + name)));
  }
  EXPECT_EQ(readBytes(tree.path("dst/f.txt")), "payload");
  EXPECT_EQ(factsOf(tree.path("dst/f.txt")).st_mtim.tv_sec, 1'200'000'000);
  EXPECT_EQ(describeTree(tree.path("dst/dir")), before);
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"dir", "f.txt"}));
}

TEST(CopyMove, WriteFailureLeavesNoPartialFileAndKeepsTargetAndSource) {
  TempTree tree;
  const std::string source = tree.file("src/big.bin", std::string(1 << 20, 'b'));
  const std::string target = tree.file("dst/big.bin", "old");
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    Answers answers;
    answers.answer = ReplaceAnswer::Replace;
    TransferResult result;
    {
      FileSizeLimit limit(64 * 1024);  // writing past it fails like a full disk
      result = transferInto(kind, source, tree.path("dst"), answers.callbacks(), /*forceCopyThenRemove=*/true);
    }
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_NE(result.error.find("File too large"), std::string::npos) << result.error;
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(readBytes(source).size(), std::size_t{1} << 20);
    EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"big.bin"});
  }
}

TEST(CopyMove, CancelMidCopyLeavesNoPartialFileAndKeepsTarget) {
  TempTree tree;
  const std::uint64_t size = 32u << 20;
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
      return done == 0;
    };
    const TransferResult result = transferInto(kind, source, tree.path("dst"), cb, /*forceCopyThenRemove=*/true);
    EXPECT_EQ(result.status, Status::Cancelled) << result.error;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[1], 0u);
    EXPECT_LT(seen[1], size) << "the cancel came too late to test a partial copy";
    EXPECT_EQ(readBytes(target), "old");
    EXPECT_EQ(factsOf(source).st_size, static_cast<off_t>(size));
    EXPECT_EQ(namesIn(tree.path("dst")), std::vector<std::string>{"big.bin"});
  }
}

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

TEST(CopyMove, DirectoryCopiedWhole) {
  TempTree tree;
  tree.file("src/d/top.txt", "top");
  tree.file("src/d/sub/inner.txt", "inner");
  tree.setTimes("src/d/sub/inner.txt", 1'300'000'000);
  tree.mkdir("src/d/empty");
  tree.symlink("src/d/sub/to-top", "../top.txt");
  tree.symlink("src/d/dangling", "nowhere");
  tree.file("src/d/locked/kept.txt", "kept");
  ::chmod(tree.path("src/d/locked").c_str(), 0555);
  ::mkfifo(tree.path("src/d/pipe").c_str(), 0600);
  const std::vector<std::string> before = describeTree(tree.path("src/d"));
  const std::string folder = tree.mkdir("dst");
  const TransferResult result = transferInto(TransferKind::Copy, tree.path("src/d/"), folder, {});
  ASSERT_EQ(result.status, Status::Done) << result.error;
  EXPECT_EQ(result.target, folder + "/d");
  EXPECT_EQ(describeTree(result.target), before);
  EXPECT_TRUE(S_ISFIFO(factsOf(tree.path("dst/d/pipe")).st_mode));
  EXPECT_EQ(describeTree(tree.path("src/d")), before);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{"d"});
}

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

TEST(CopyMove, ReplacingADirectoryOrAFileOfAnotherKind) {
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
      EXPECT_FALSE(exists(tree.path("dst/d/old.txt")));
      EXPECT_EQ(readBytes(tree.path("dst/f/x.txt")), "x");
      EXPECT_EQ(readBytes(tree.path("dst/g")), "a file");
      EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string>{"d", "f", "g"}));
      EXPECT_EQ(namesIn(tree.path("src")).size(), kind == TransferKind::Move ? 0u : 3u);
    }
  }
}

TEST(CopyMove, SymbolicLinkIsTransferredAsALink) {
  TempTree tree;
  tree.file("src/real.txt", "real");
  const std::string link = tree.symlink("src/link", "real.txt");
  for (TransferKind kind : {TransferKind::Copy, TransferKind::Move}) {
    const std::string folder = tree.mkdir(kind == TransferKind::Copy ? "copied" : "moved");
    const TransferResult result = transferInto(kind, link, folder, {}, /*forceCopyThenRemove=*/true);
    ASSERT_EQ(result.status, Status::Done) << result.error;
    EXPECT_EQ(fs::read_symlink(result.target).string(), "real.txt");
  }
  EXPECT_FALSE(exists(link));
  EXPECT_EQ(readBytes(tree.path("src/real.txt")), "real");
}

}  // namespace
}  // namespace brevolt
