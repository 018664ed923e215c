#include "common/content_needle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

namespace brevolt {
namespace {

const std::string kKelvin = "\xE2\x84\xAA";  // U+212A, folds to k
const std::string kLongS = "\xC5\xBF";       // U+017F, folds to s

/**
 * Scans `bytes` as the reader does: `step` new bytes at a time behind the bytes the scan
 * keeps. Past the bytes handed over lie copies of `decoy`, which no scan may look at.
 */
bool scanInSteps(const std::string& text, const std::string& bytes, std::size_t step, const std::string& decoy) {
  const auto needle = ContentNeedle::compile(text);
  ContentScan scan;
  scan.start(*needle);
  std::uint64_t offset = 0;
  std::size_t handed = 0;
  for (;;) {
    handed = std::min(bytes.size(), handed + step);
    const bool atEnd = handed == bytes.size();
    std::string buffer = bytes.substr(offset, handed - offset);
    const std::size_t size = buffer.size();
    for (int i = 0; i < 8; ++i) buffer += decoy;
    if (scan.scan(reinterpret_cast<const unsigned char*>(buffer.data()), size, offset, atEnd)) return true;
    if (atEnd) return false;
    offset = scan.keepFrom();
  }
}

/** Steps that put block ends before, inside and after a text, and one block for all. */
const std::size_t kSteps[] = {1, 2, 5, 16, 17, 31, 64, 1000000};

bool foundInEveryStep(const std::string& text, const std::string& bytes, const std::string& decoy = "") {
  bool first = scanInSteps(text, bytes, kSteps[0], decoy);
  for (const std::size_t step : kSteps) EXPECT_EQ(scanInSteps(text, bytes, step, decoy), first) << "step " << step;
  return first;
}

TEST(ContentScanPair, AsciiTextsScanForAPairOfBytesSpelledOnlyByThemselves) {
  const struct {
    const char* text;
    bool pair;
  } cases[] = {
      {"error", true}, {"x", true},     {"ab", true},  {"kelvin", true}, {"ks", false},
      {"k", false},    {"s", false},    {";", false},  {"`", false},     {"4711-ab", true},
      {"項目", false},  {"caf\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContentNeedle::compile(c.text)->asciiPair() != nullptr, c.pair) << c.text;
  }
}

TEST(ContentScanPair, FindsTheTextAtEveryPlaceAroundBlockEnds) {
  // Each text at every offset of a filler, handed over in steps of several sizes: the
  // text starts, ends and has its pair split at a block end somewhere in the sweep.
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {
      {"needle", "NeEdLe"},
      {"fnord", "fNoRd"},
      {"x", "X"},
      {"ab", "aB"},
      {"4711-ab", "4711-AB"},
      {"kelvin", kKelvin + "ELVIN"},
      {"kelvin", "kElViN"},
      {"lasts", "LA" + kLongS + "T" + kLongS},
      {"k", kKelvin},
      {"s", kLongS},
      {"sk", kLongS + kKelvin},
  };
  // Letters, digits and signs, but none of the texts (and no k, s or x).
  const std::string filler = "Where the lazy dog ran, the red cow met one hen: 0123456789. ";
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 70; ++at) {
      std::string bytes;
      while (bytes.size() < at) bytes += filler;
      bytes.resize(at);
      const std::string inside = bytes + c.bytes + filler.substr(0, at % 40);
      EXPECT_TRUE(foundInEveryStep(c.text, inside)) << c.text << " at " << at;
      // One byte short of the text: found nowhere, whatever lies past the block.
      const std::string cut = bytes + c.bytes.substr(0, c.bytes.size() - 1);
      EXPECT_FALSE(foundInEveryStep(c.text, cut, c.bytes)) << c.text << " cut at " << at;
    }
  }
}

TEST(ContentScanPair, AgreesWithAPlainSearchOnRandomText) {
  // Letters in both cases, the Kelvin sign and the long s (k and s once folded), an accented
  // letter (no e), and spaces; texts of ASCII letters. Fixed seed: a failure repeats.
  const std::string tokens[] = {"a", "A", "b", "B", "e", "E", "k", "K", kKelvin, "s", "S", kLongS, "\xC3\xA9", " "};
  const std::string folds[] = {"a", "a", "b", "b", "e", "e", "k", "k", "k", "s", "s", "s", "\xC3\xA9", " "};
  const char needleLetters[] = "abekABEKsS ";
  std::mt19937 random(28);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes, folded;
    const int length = static_cast<int>(random() % 120);
    for (int i = 0; i < length; ++i) {
      const std::size_t t = random() % std::size(tokens);
      bytes += tokens[t];
      folded += folds[t];
    }
    std::string text;
    const int textLength = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < textLength; ++i) text += needleLetters[random() % (sizeof needleLetters - 1)];
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool expected = folded.find(lower) != std::string::npos;
    const std::size_t step = kSteps[random() % std::size(kSteps)];
    ASSERT_EQ(scanInSteps(text, bytes, step, text), expected)
        << "text \"" << text << "\" in \"" << bytes << "\", step " << step;
  }
}

TEST(ContentScanPair, NoMatchWhereAGb18030SecondByteLooksLikeALetter) {
  // 別 is 84 65 and 卍 is 85 64 in GB18030: the second bytes read "e" and "d".
  const std::string bie = "\x84\x65", wan = "\x85\x64";
  // U+0084 is 81 30 81 34: its last byte reads "4".
  const std::string four = "\x81\x30\x81\x34";
  const std::string cuo = "\xB4\xED";  // 错, all high bytes
  const struct {
    const char* text;
    std::string bytes;
    bool expected;
  } cases[] = {
      {"error", bie + "rror", false},
      {"error", bie + "RROR and more" + bie, false},
      {"error", cuo + bie + "rror" + cuo, false},
      {"error", cuo + "error" + cuo, true},
      {"error", bie + " error", true},
      {"dna", wan + "na", false},
      {"dna", wan + "dna", true},
      {"4711", four + "711", false},
      {"4711", four + "4711", true},
      {"e", bie, false},
      {"e", bie + "e", true},
      {"ed", bie + "d", false},
      {"ed", cuo + "ed", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foundInEveryStep(c.text, c.bytes), c.expected) << c.text << " in " << testing::PrintToString(c.bytes);
    // The same after a run of GB18030 characters, so that the pair lies inside a vector.
    std::string run;
    for (int i = 0; i < 40; ++i) run += cuo;
    EXPECT_EQ(foundInEveryStep(c.text, run + c.bytes + run), c.expected) << c.text << " after a run";
  }
}

}  // namespace
}  // namespace brevolt
