/*
 * Tests the result file writer and reader on files in a temporary tree. The writer is driven as
 * create, then writeRow for each row, then finish, with discard afterwards; each row is written
 * with CR LF, an existing file is replaced only once finish succeeds, and a failure sets an error
 * number and a text naming the path that later calls keep reporting. The reader is opened on a
 * path and read either with nextLine, which returns every line, or with nextImportRow, which stops
 * at the first empty line, NUL or SUB byte. rowFitsOneLine tells which rows cannot be written as
 * one line.
 */
#include "results/result_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::FileSizeLimit;
using testing::TempTree;
using testing::exists;
using testing::namesIn;
using testing::readBytes;

// Reads every import row of path, then checks that the reader did not fail and that one more call
// still returns false, so the end of the rows stays the end.
std::vector<std::string> importRows(const std::string& path) {
  ResultFileReader reader;
  EXPECT_TRUE(reader.open(path)) << reader.errorText();
  std::vector<std::string> rows;
  std::string row;
  while (reader.nextImportRow(row)) rows.push_back(row);
  EXPECT_FALSE(reader.failed()) << reader.errorText();
  EXPECT_FALSE(reader.nextImportRow(row)) << "rows after the end";
  return rows;
}

using Rows = std::vector<std::string>;

// Bytes that are not UTF-8 pass through unchanged both ways, and the reader takes back exactly the
// rows given.
TEST(ResultFile, ExportWritesRowsWithCrLfByteExactAndReadsBack) {
  TempTree tree;
  const std::string path = tree.path("out.txt");
  const Rows rows = {"/home/u/a b.txt", "/srv/\xff\xfe-not-utf8"};
  ResultFileWriter writer;
  ASSERT_TRUE(writer.create(path)) << writer.errorText();
  for (const std::string& row : rows) ASSERT_TRUE(writer.writeRow(row));
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(readBytes(path), "/home/u/a b.txt\r\n/srv/\xff\xfe-not-utf8\r\n");
  EXPECT_EQ(importRows(path), rows);
}

// The new content is shorter than the old, so any old byte left past "x\r\n" would show up in the
// comparison.
TEST(ResultFile, CreateCutsAnExistingFile) {
  TempTree tree;
  const std::string path = tree.file("out.txt", "old content that is longer\r\n");
  ResultFileWriter writer;
  ASSERT_TRUE(writer.create(path));
  ASSERT_TRUE(writer.writeRow("x"));
  ASSERT_TRUE(writer.finish(/*syncToDisk=*/true));
  EXPECT_EQ(readBytes(path), "x\r\n");
}

struct ReadCase {
  const char* name;
  std::string content;
  Rows importRows;
};

TEST(ResultFile, ReadingRules) {
  // Each case pairs raw file bytes with the rows import yields. Only LF ends a line, and a single
  // CR just before it is dropped. Import stops at the first empty line, at a SUB byte, or at a
  // NUL, keeping the part of that line before the NUL ("fi"). The NUL cases pass an explicit
  // length, since a literal with an embedded NUL would otherwise end there.
  const ReadCase cases[] = {
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}},
      {"empty third line ends the rows", "a\r\nb\r\n\r\nc\r\n", {"a", "b"}},
      {"NUL in line five", std::string("1\n2\n3\n4\nfi\0ve\nsix\n", 19), {"1", "2", "3", "4", "fi"}},
      {"SUB ends the data", "a\nb\x1A" "c\nd\n", {"a", "b"}},
      {"NUL at a line start", std::string("a\n\0b\n", 5), {"a"}},
      {"blanks around a path kept", "  /x y  \r\n\t/t\t\n", {"  /x y  ", "\t/t\t"}},
      {"CR alone is no line end", "a\rb\r\n", {"a\rb"}},
      {"only one CR before LF is dropped", "a\r\r\n", {"a\r"}},
      {"empty file", "", {}},
      {"empty first line", "\r\na\r\n", {}},
  };
  // One tree is reused, and tree.file rewrites in.txt for each case.
  TempTree tree;
  for (const ReadCase& c : cases) {
    const std::string path = tree.file("in.txt", c.content);
    EXPECT_EQ(importRows(path), c.importRows) << c.name;
  }
}

// Unlike import, nextLine returns empty lines and reads on past them; once it returns false, the
// string is left empty rather than holding its earlier text.
TEST(ResultFile, NextLineReturnsEmptyLinesThatImportStopsAt) {
  TempTree tree;
  const std::string path = tree.file("in.txt", "a\r\n\r\nc");
  ResultFileReader reader;
  ASSERT_TRUE(reader.open(path));
  std::string line = "stale";
  Rows lines;
  while (reader.nextLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (Rows{"a", "", "c"}));
  EXPECT_EQ(line, "");
}

TEST(ResultFile, LinesAcrossReadBlocks) {
  // A 1 MB line, a CR LF split over the 1 MiB block boundary, a NUL in a later block.
  const std::string big(1000000, 'p');
  const std::size_t block = std::size_t{1} << 20;
  std::string content = big + "\r\n";
  // Worked: big plus CR LF takes 1,000,002 bytes, so the filler is 1,048,576 - 1,000,002 - 1 =
  // 48,573 bytes, which puts its '\r' at offset 1,048,575 and its '\n' at the start of the second
  // block.
  const std::string filler(block - content.size() - 1, 'q');  // its '\r' is the block's last byte
  content += filler + "\r\n" + "after\n";
  // A line of exactly one block, then a NUL inside "last\0gone", where import keeps only "last".
  content += std::string(block, 'r') + "\n" + "last" + std::string(1, '\0') + "gone\n";
  TempTree tree;
  const std::string path = tree.file("in.txt", content);
  ASSERT_EQ(content[block - 1], '\r');
  EXPECT_EQ(importRows(path), (Rows{big, filler, "after", std::string(block, 'r'), "last"}));
}

TEST(ResultFile, LargeRowsAreWrittenWhole) {
  TempTree tree;
  const std::string path = tree.path("out.txt");
  const std::string big(3'000'000, 'w');
  ResultFileWriter writer;
  ASSERT_TRUE(writer.create(path));
  ASSERT_TRUE(writer.writeRow("small"));
  ASSERT_TRUE(writer.writeRow(big));
  ASSERT_TRUE(writer.writeRow("tail"));
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(readBytes(path), "small\r\n" + big + "\r\ntail\r\n");
  // bytesWritten counts the line ends too: 7 + 3,000,002 + 6 = 3,000,015.
  EXPECT_EQ(writer.bytesWritten(), readBytes(path).size());
}

TEST(ResultFile, WriteFailureOnFullDeviceIsReportedAndDeviceKept) {
  if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ResultFileWriter writer;
  ASSERT_TRUE(writer.create("/dev/full")) << writer.errorText();
  bool allWritten = true;
  // /dev/full opens but every write fails with ENOSPC. The loop stops at the first failing
  // writeRow, and finish reports the failure if the buffered rows had not reached the device yet.
  for (int i = 0; i < 20000 && allWritten; ++i) allWritten = writer.writeRow("/some/path/of/a/file.txt");
  allWritten = allWritten && writer.finish();
  EXPECT_FALSE(allWritten);
  EXPECT_EQ(writer.errorNumber(), ENOSPC);
  EXPECT_NE(writer.errorText().find("/dev/full"), std::string::npos) << writer.errorText();
  EXPECT_FALSE(writer.writeRow("more")) << "a failed writer keeps failing";
  writer.discard();
  EXPECT_TRUE(exists("/dev/full")) << "discard must delete only a regular file";
}

TEST(ResultFile, FailedOrDiscardedExportLeavesAnExistingFileAsItWas) {
  const std::string oldContent = "/old/row\r\n";
  for (const bool fails : {true, false}) {
    TempTree tree;
    const std::string path = tree.file("out.txt", oldContent);
    ::chmod(path.c_str(), 0640);
    ResultFileWriter writer;
    bool allWritten = true;
    {
      // Each row is 34 bytes plus CR LF, so 100,000 rows come to 3,600,000 bytes, far past 64 KiB,
      // while 10 rows come to 360 bytes and fit. In the second pass finish is never called, so
      // that export is abandoned rather than failed.
      FileSizeLimit limit(64 * 1024);  // the write past it fails with EFBIG, as a full disk would
      ASSERT_TRUE(writer.create(path)) << writer.errorText();
      const int rows = fails ? 100000 : 10;
      for (int i = 0; i < rows && allWritten; ++i) allWritten = writer.writeRow("/a/path/that/is/written/many/times");
      if (fails) allWritten = allWritten && writer.finish();
    }
    EXPECT_EQ(allWritten, !fails);
    if (fails) {
      EXPECT_EQ(writer.errorNumber(), EFBIG);
    }
    EXPECT_EQ(readBytes(path), oldContent) << "the old file must stay whole until the new one is complete";
    writer.discard();
    EXPECT_EQ(readBytes(path), oldContent);
    // Only out.txt is left, so the rows went to a separate file that discard removed.
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"out.txt"}) << "the temporary file must go";
  }
}

// Writing through a symlink replaces the target's contents. The link itself stays a link, the
// target keeps mode 0604, and nothing else is left behind in real/.
TEST(ResultFile, ReplacementKeepsModeAndALinkedTargetsLink) {
  TempTree tree;
  const std::string real = tree.file("real/list.txt", "old\r\n");
  ::chmod(real.c_str(), 0604);
  const std::string link = tree.symlink("list.txt", "real/list.txt");
  ResultFileWriter writer;
  ASSERT_TRUE(writer.create(link)) << writer.errorText();
  ASSERT_TRUE(writer.writeRow("new"));
  ASSERT_TRUE(writer.finish()) << writer.errorText();
  EXPECT_EQ(readBytes(real), "new\r\n");
  struct stat facts {};
  ASSERT_EQ(::lstat(link.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISLNK(facts.st_mode)) << "the link must stay a link";
  ASSERT_EQ(::stat(real.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0604u);
  EXPECT_EQ(namesIn(tree.path("real")), std::vector<std::string>{"list.txt"});
}

TEST(ResultFile, CreateFailuresNameThePath) {
  TempTree tree;
  const std::string plain = tree.file("plain", "x");
  const std::string folder = tree.mkdir("folder");
  struct Case {
    std::string path;
    int error;
  };
  // Each path fails at create: a file used as a directory, a directory used as the file, and a
  // missing parent.
  for (const Case& c : {Case{plain + "/out.txt", ENOTDIR}, Case{folder, EISDIR},
                        Case{tree.path("missing/out.txt"), ENOENT}}) {
    ResultFileWriter writer;
    EXPECT_FALSE(writer.create(c.path)) << c.path;
    EXPECT_EQ(writer.errorNumber(), c.error) << c.path;
    EXPECT_NE(writer.errorText().find(c.path), std::string::npos) << writer.errorText();
    EXPECT_FALSE(writer.writeRow("x"));
    EXPECT_FALSE(writer.finish());
  }
  // The failed creates left the existing file and folder untouched.
  EXPECT_EQ(readBytes(plain), "x");
  EXPECT_TRUE(exists(folder));
}

TEST(ResultFile, UnfinishedExportLeavesNoFileButNeverDeletesAnotherWritersFile) {
  TempTree tree;
  const std::string path = tree.path("out.txt");
  {
    ResultFileWriter writer;
    ASSERT_TRUE(writer.create(path));
    ASSERT_TRUE(writer.writeRow("partial"));
  }
  // Destroying a writer without finish removes what it had written.
  EXPECT_TRUE(namesIn(tree.root()).empty()) << "an abandoned export must not stay behind";

  ResultFileWriter writer;
  ASSERT_TRUE(writer.create(path));
  ASSERT_TRUE(writer.writeRow("mine"));
  // Another file now stands at the path, and discard must not remove it because it is not the
  // writer's own.
  tree.file("out.txt", "someone else's");
  writer.discard();
  EXPECT_EQ(readBytes(path), "someone else's");
  EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"out.txt"});
}

TEST(ResultFile, FinishedExportStays) {
  TempTree tree;
  const std::string path = tree.path("out.txt");
  {
    ResultFileWriter writer;
    ASSERT_TRUE(writer.create(path));
    ASSERT_TRUE(writer.writeRow("kept"));
    ASSERT_TRUE(writer.finish());
    // After a successful finish, discard keeps the file.
    writer.discard();
  }
  EXPECT_EQ(readBytes(path), "kept\r\n");
}

TEST(ResultFile, ReaderOpenFailures) {
  TempTree tree;
  std::string line;
  for (const std::string& path : {tree.path("missing.txt"), tree.mkdir("dir")}) {
    ResultFileReader reader;
    EXPECT_FALSE(reader.open(path)) << path;
    EXPECT_NE(reader.errorText().find(path), std::string::npos) << reader.errorText();
    EXPECT_FALSE(reader.nextLine(line));
  }
}

TEST(ResultFile, RowsThatCannotBeOneLine) {
  struct Case {
    std::string row;
    bool fits;
  };
  const Case cases[] = {
      {"/plain/path", true},
      {"", true},
      {"/with\rinner CR", true},
      {"  blanks  ", true},
      {"/line\nbreak", false},
      {"/ends in CR\r", false},
      {std::string("/nul\0x", 6), false},
      {"/sub\x1Ax", false},
  };
  // Rows with LF, NUL or SUB, or that end in CR, do not fit. An inner CR, blanks and the empty row
  // do fit.
  for (const Case& c : cases) EXPECT_EQ(rowFitsOneLine(c.row), c.fits) << c.row;
}

}  // namespace
}  // namespace brevolt
