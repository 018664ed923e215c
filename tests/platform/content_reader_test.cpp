/*
 * Tests ContentReader's search of one file for a compiled ContentNeedle, mostly through
 * searchFile, which builds a reader with a chosen block size and returns only its verdict.
 * Fixtures are written into a TempTree, and encode turns UTF-8 text into GB18030, GBK or UTF-16
 * bytes with iconv. The cases cover encodings, case folding and combining marks, byte matches that
 * straddle two characters, needles cut by a block boundary, the NUL cut-off for binary files,
 * files that are not regular, a stop flag set from another thread, and the access time of the file
 * read.
 */
#include "platform/content_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::TempTree;

/** The text in an encoding iconv knows, for the fixtures. */
std::string encode(const std::string& utf8, const char* encoding) {
  iconv_t cd = iconv_open(encoding, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << encoding;
  // Four output bytes per input byte leave room for any of these encodings; the resize below trims
  // the string to what iconv actually wrote.
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  char* o = out.data();
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << utf8;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

const std::string kUtf8Bom = "\xEF\xBB\xBF";
const std::string kUtf16LeBom = "\xFF\xFE";
const std::string kUtf16BeBom = "\xFE\xFF";

// AT_FDCWD resolves the path against the working directory, and the error code is dropped because
// only the verdict is checked.
ContentVerdict searchFile(const std::string& path, const std::string& text, bool whole = false,
                          std::size_t blockBytes = ContentReader::kDefaultBlockBytes) {
  ContentReader reader(blockBytes);
  int error = 0;
  return reader.search(AT_FDCWD, path.c_str(), *ContentNeedle::compile(text), whole, nullptr, error);
}

// Every call rewrites the same file "f", so each case reads only its own bytes.
bool holds(const TempTree& tree, const std::string& bytes, const std::string& text) {
  return searchFile(tree.file("f", bytes), text) == ContentVerdict::Match;
}

TEST(ContentReader, FindsTheTextInEveryEncodingAnyCaseAnySpelling) {
  TempTree tree;
  const std::string chinese = "去年的项目预算表";
  const struct {
    std::string bytes;
    const char* text;
    bool expected;
    const char* what;
  } cases[] = {
      {"the order 4711-AB shipped", "4711-ab", true, "ASCII, other case"},
      {"the order 4711-AB shipped", "4712", false, "ASCII, absent"},
      {chinese, "项目预算", true, "UTF-8"},
      {kUtf8Bom + chinese, "项目预算", true, "UTF-8 with its mark"},
      {encode(chinese, "GB18030"), "项目预算", true, "GB18030"},
      {encode("旧文件：繁體字與簡體字", "GBK"), "繁體", true, "GBK"},
      {encode("𠀀 and € in the four-byte range", "GB18030"), "𠀀 AND €", true, "GB18030 four-byte characters"},
      {kUtf16LeBom + encode(chinese, "UTF-16LE"), "项目预算", true, "UTF-16 LE with its mark"},
      {kUtf16BeBom + encode(chinese, "UTF-16BE"), "项目预算", true, "UTF-16 BE with its mark"},
      {kUtf16LeBom + encode("Report ÉTÉ", "UTF-16LE"), "report été", true, "UTF-16, case folded"},
      {encode(chinese, "UTF-16LE"), "项目预算", false, "UTF-16 without a mark is not read as such"},
      {"Élève", "ÉLÈVE", true, "Latin with accents"},
      {"Σοφία", "ΣΟΦΊΑ", true, "Greek"},
      {"Привет, мир", "ПРИВЕТ", true, "Cyrillic"},
      {encode("Привет, мир", "GB18030"), "привет", true, "Cyrillic in GB18030"},
      {"cafe\xCC\x81 noir", "CAFÉ", true, "decomposed text, composed needle"},
      {"caf\xC3\xA9 noir", "CAFE\xCC\x81", true, "composed text, decomposed needle"},
      {"caf\xC3\xA9 noir", "cafe", false, "whole characters only: e is not é"},
      {"cafe\xCC\x81 noir", "cafe", false, "nor e with a mark after it"},
      {"\xE2\x84\xAA" "elvin", "kelvin", true, "the Kelvin sign folds to k"},
      // q with dot below (class 220) and dot above (230), in either order, also at the end.
      {"aq\xCC\x87\xCC\xA3 b", "Q\xCC\xA3\xCC\x87", true, "marks in the other order"},
      {"aq\xCC\x87\xCC\xA3", "q\xCC\xA3\xCC\x87", true, "marks in the other order at the end of the file"},
      {"aq\xCC\x87\xCC\xA3", "q\xCC\xA3", false, "one mark short at the end of the file"},
      {"aq\xCC\x81\xCC\x82 b", "q\xCC\x82\xCC\x81", false, "marks of one class keep their order"},
  };
  for (const auto& c : cases) EXPECT_EQ(holds(tree, c.bytes, c.text), c.expected) << c.what;
}

TEST(ContentReader, NoMatchFromBytesStraddlingTwoCharacters) {
  TempTree tree;
  // "么怼" is ?? B4 | ED ??: the middle pair is the GB18030 spelling of "错".
  const std::string straddle = encode("么怼么怼么怼", "GB18030");
  // Asserting that the bytes really occur makes the miss below a real refusal and not a missing
  // sequence.
  ASSERT_NE(straddle.find(encode("错", "GB18030")), std::string::npos);
  EXPECT_FALSE(holds(tree, straddle, "错"));
  // A genuine character after the straddles still matches, so the miss is not a failure to decode
  // GB18030 at all.
  EXPECT_TRUE(holds(tree, straddle + encode("有错", "GB18030"), "错"));
  // "书敊" is ?? E9 | 94 99: E9 94 99 spells "错" in UTF-8.
  const std::string utf8Straddle = encode("书敊书敊", "GB18030");
  ASSERT_NE(utf8Straddle.find("错"), std::string::npos);
  EXPECT_FALSE(holds(tree, utf8Straddle, "错"));
  // Straddles with the pair behind a run of characters without any stand-alone byte.
  std::string longRun;
  // Each character is two bytes in GB18030, so the straddling pair sits 6000 bytes deep, and a
  // second straddle follows another 6000.
  for (int i = 0; i < 3000; ++i) longRun += "书";
  EXPECT_FALSE(holds(tree, encode(longRun + "书敊" + longRun + "么怼", "GB18030"), "错"));
  // A GB18030 text read as UTF-8 elsewhere does not count for the GB18030 reading either.
  EXPECT_FALSE(holds(tree, "cafe\xCC\x81", "cafe"));
}

TEST(ContentReader, FindsATextSplitAcrossTwoBlocks) {
  TempTree tree;
  constexpr std::size_t kBlock = 4096;
  const struct {
    std::string needle;
    std::string bytes;
    std::string prefix;
  } kinds[] = {
      {"needle", "NeEdLe", ""},
      {"项目预算", "项目预算", ""},
      {"项目预算", encode("项目预算", "GB18030"), ""},
      {"项目预算", encode("项目预算", "UTF-16LE"), kUtf16LeBom},
  };
  for (const auto& k : kinds) {
    // For "NeEdLe" (6 bytes) at runs from 4089 to 4097, so the needle first ends one byte short of
    // the 4096 boundary, then crosses it, and at last starts one byte past it.
    for (std::size_t at = kBlock - k.bytes.size() - 1; at <= kBlock + 1; ++at) {
      // UTF-16 fixtures are padded with NULs after the mark, and these read as text characters.
      std::string content = k.prefix + std::string(at - k.prefix.size(), k.prefix.empty() ? 'x' : '\0');
      // For example at 4091 the content is cut to 4090 bytes, so the encoded needle starts on an
      // even offset.
      if (!k.prefix.empty()) content.resize(at - (at % 2));  // UTF-16 stays aligned
      content += k.bytes + std::string(100, k.prefix.empty() ? 'y' : '\0');
      const std::string file = tree.file("split", content);
      EXPECT_EQ(searchFile(file, k.needle, false, kBlock), ContentVerdict::Match) << k.needle << " at " << at;
    }
  }
  // GB18030 text whose blocks end inside a character: no boundary is lost between them.
  std::string run;
  // After the one-byte "a", every two-byte character starts at an odd offset, so each 4096-byte
  // block ends inside a character.
  for (int i = 0; i < 5000; ++i) run += i % 2 ? "书" : "么";
  const std::string gb = encode("a" + run + "错", "GB18030");
  EXPECT_EQ(searchFile(tree.file("gb", gb), "书错", false, kBlock), ContentVerdict::Match);
  // The run ends with 书 (i = 4999 is odd), so only "书错" lies in the text and "么错" must not be
  // found across a boundary.
  EXPECT_EQ(searchFile(tree.file("gb2", gb), "么错", false, kBlock), ContentVerdict::NoMatch);
}

TEST(ContentReader, BinaryFilesCountUpToTheirFirstNulUnlessWhole) {
  TempTree tree;
  const std::string before = tree.file("before", std::string("ERROR here\0more", 15));
  const std::string after = tree.file("after", std::string("header\0\x01\x02 error", 16));
  const std::string utf16 = tree.file("utf16", kUtf16LeBom + encode("an error", "UTF-16LE"));
  EXPECT_EQ(searchFile(before, "error"), ContentVerdict::Match);
  EXPECT_EQ(searchFile(after, "error"), ContentVerdict::NoMatch);
  EXPECT_EQ(searchFile(after, "error", true), ContentVerdict::Match);
  EXPECT_EQ(searchFile(utf16, "error"), ContentVerdict::Match);  // its NULs are text
  // A NUL in a later block ends the read there too.
  const std::string late = tree.file("late", std::string(10000, 'x') + std::string(1, '\0') + "error");
  EXPECT_EQ(searchFile(late, "error", false, 4096), ContentVerdict::NoMatch);
  // With whole set the NUL no longer ends the read, and the later text is found.
  EXPECT_EQ(searchFile(late, "error", true, 4096), ContentVerdict::Match);
}

TEST(ContentReader, NeverReadsWhatIsNoRegularFile) {
  TempTree tree;
  const std::string fifo = tree.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  tree.file("target", "error");
  const std::string link = tree.symlink("link", "target");
  // No writer will ever open the FIFO: a blocking open or read would hang here.
  EXPECT_EQ(searchFile(fifo, "error"), ContentVerdict::NotRead);
  // The link is not followed, though it names a regular file holding the text.
  EXPECT_EQ(searchFile(link, "error"), ContentVerdict::NotRead);
  // whole is set, so a read of this endless device would never stop at a NUL.
  EXPECT_EQ(searchFile("/dev/zero", "error", true), ContentVerdict::NotRead);
  EXPECT_EQ(searchFile(tree.root(), "error"), ContentVerdict::NotRead);
  // A /proc file that looks regular but blocks readers (the kernel log) returns at once.
  if (::access("/proc/kmsg", R_OK) == 0) {
    // The needle has control bytes, so a read can only give NoMatch, and the check is that it
    // returns at all.
    const ContentVerdict kmsg = searchFile("/proc/kmsg", "\x01never\x02");
    EXPECT_TRUE(kmsg == ContentVerdict::Unreadable || kmsg == ContentVerdict::NoMatch);
  }
  // Case folding lets "pid:" find the field, which shows that a regular /proc file is read.
  EXPECT_EQ(searchFile("/proc/self/status", "pid:"), ContentVerdict::Match);
  int error = 0;
  ContentReader reader;
  EXPECT_EQ(reader.search(AT_FDCWD, tree.path("gone").c_str(), *ContentNeedle::compile("x"), false, nullptr, error),
            ContentVerdict::Unreadable);
  // The out-parameter carries the errno of the failed open.
  EXPECT_EQ(error, ENOENT);
}

TEST(ContentReader, AStopEndsTheReadOfAHugeFileAndTheBufferStaysBounded) {
  TempTree tree;
  // The file is 64 GiB of holes, and whole is set below so its zero bytes do not end the read
  // early.
  const std::string huge = tree.sparseFile("huge", std::int64_t{64} << 30);
  ContentReader reader;
  std::atomic<bool> stop{false};
  ContentVerdict verdict = ContentVerdict::Match;
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread worker([&] {
    int error = 0;
    verdict = reader.search(AT_FDCWD, huge.c_str(), *ContentNeedle::compile("never"), true, &stop, error);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stoppedAt = std::chrono::steady_clock::now();
  stop.store(true);
  worker.join();
  const auto took = std::chrono::steady_clock::now() - stoppedAt;
  EXPECT_EQ(verdict, ContentVerdict::Stopped);
  // The reader has to notice the flag within 500 ms of it being set.
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // A file this size must never be buffered whole; under 1 MiB is the limit checked.
  EXPECT_LT(reader.bufferBytes(), std::size_t{1} << 20);
}

TEST(ContentReader, LeavesTheAccessTimeOfTheUsersFile) {
  TempTree tree;
  const std::string file = tree.file("old", "some error text");
  // Two days old: a plain read would update it even under relatime.
  const std::int64_t old = ::time(nullptr) - 2 * 86400;
  // The access time is set two days back, past the one-day span after which relatime updates it.
  tree.setTimes("old", old);
  ASSERT_EQ(searchFile(file, "error"), ContentVerdict::Match);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_atime, old);
}

}  // namespace
}  // namespace brevolt
