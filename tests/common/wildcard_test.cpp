#include "common/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevolt {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool expected;
};

void expectCases(const std::vector<MatchCase>& cases) {
  for (const MatchCase& c : cases) {
    EXPECT_EQ(WildcardPattern::compile(c.pattern)->matches(c.name), c.expected)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(Wildcard, AsciiStarsQuestionMarksAndCase) {
  expectCases({
      {"*", "anything.at/all", true},
      {"*", "", true},
      {"*.jpg", "Photo.JPG", true},
      {"*.jpg", "photo.jpeg", false},
      {"*.jpg", "jpg", false},
      {"*.JPG", ".jpg", true},
      {"read*", "README.md", true},
      {"read*", "rea", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a", "banana", true},
      {"*x*", "banana", false},
      {"**", "x", true},
      {"a**b", "ab", true},
      {"exact", "EXACT", true},
      {"exact", "exactly", false},
      {"*/lib/*", "/usr/lib/x.so", true},  // "*" crosses "/"
      {"?", "", false},
      {"*?", "", false},
  });
}

TEST(Wildcard, BracketsAndBackslashAreLiteral) {
  expectCases({
      {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "a.txt", false},
      {"a\\*b", "a\\xyzb", true},
      {"a\\?", "a\\z", true},
      {"a\\?", "a?", false},
  });
}

TEST(Wildcard, ItemsSeparatedBySemicolons) {
  expectCases({
      {"*.jpg;*.png", "a.png", true},
      {"*.jpg;*.png", "a.gif", false},
      {"*.jpg;   *.png", "a.png", true},   // leading spaces dropped
      {"*.jpg; *.png ", "a.png", false},   // a trailing space stays part of the item
      {"*.jpg; *.png ", "a.png ", true},
      {" a b", "a b", true},
      {";;", "x", false},
      {";", "", false},
      {"", "", false},
      {"", "x", false},
      {";x;", "X", true},
      {"   ", "x", false},
  });
}

TEST(Wildcard, DotStarAlsoMatchesWithoutExtension) {
  expectCases({
      {"*.*", "Makefile", true},
      {"readme.*", "readme", true},
      {"readme.*", "README.txt", true},
      {"readme.*", "readme2", false},
      {"a.b.*", "a.b", true},
      {"a.b.*", "a", false},
      {".*", ".bashrc", true},
      {".*", "bashrc", false},
      {" x.*", "X", true},
  });
}

TEST(Wildcard, MatchesEverything) {
  for (const char* text : {"*", "*.*", "  *", "*.txt;*", "**"}) {
    EXPECT_TRUE(WildcardPattern::compile(text)->matchesEverything()) << text;
  }
  for (const char* text : {"", ";", "*.txt", "?*", "* ", ".*"}) {
    EXPECT_FALSE(WildcardPattern::compile(text)->matchesEverything()) << text;
  }
  EXPECT_EQ(WildcardPattern::compile(" *.c;x")->text(), " *.c;x");
}

TEST(Wildcard, UnicodeCaseFolding) {
  expectCases({
      {"ÄBC", "äbc", true},
      {"äbc", "ÄBC", true},
      {"*ÄBC*", "xxäbcxx", true},
      {"straße", "STRAẞE", true},          // U+1E9E folds to ß
      {"straße", "STRASSE", false},        // simple folding only
      {"ΣΟΦΊΑ", "σοφία", true},
      {"σοφίας", "ΣΟΦΊΑΣ", true},          // final sigma
      {"МОСКВА.txt", "москва.TXT", true},
      {"ёлка", "ЁЛКА", true},
      {"ѣ", "Ѣ", true},                    // historic Cyrillic
      {"kelvin", "\u212Aelvin", true},     // KELVIN SIGN folds to k
      {"\u212Aelvin", "KELVIN", true},
      {"*\u017F*", "S", true},             // LONG S folds to s
      {"Ā*", "āx", true},
      {"日本*", "日本語.txt", true},
      {"日本*", "中国.txt", false},
      {"ä", "a", false},
  });
}

TEST(Wildcard, QuestionMarkIsOneCodePointOrOneInvalidByte) {
  expectCases({
      {"?", "€", true},           // three bytes, one character
      {"??", "€", false},
      {"a?c", "a日c", true},
      {"a?c", "a😀c", true},      // four bytes
      {"?", "\xFF", true},
      {"??", "\xE2\x82", true},   // a cut sequence is two invalid bytes
      {"?", "\xE2\x82", false},
      {"???", "\xC0\xAF" "x", true},  // overlong form: two bytes on their own
      {"?", "\xED\xA0\x80", false},   // encoded surrogate: three invalid bytes
      {"x\xFF", "X\xFF", true},   // invalid bytes match only themselves
      {"x\xFF", "x\xFE", false},
      {"*\xFF*", "ab\xFF" "cd", true},
      {"\xC3", "\xC3\xA4", false},
  });
}

TEST(Wildcard, ComposedAndDecomposedNamesAreTheSameName) {
  // "Ünïcødé.txt" composed and decomposed (U + U+0308, i + U+0308, e + U+0301).
  const char* composed = "\u00DCn\u00EFc\u00F8d\u00E9.txt";
  const char* decomposed = "U\u0308ni\u0308c\u00F8de\u0301.txt";
  for (const char* name : {composed, decomposed}) {
    expectCases({
        {"*\u00FCn\u00EF*", name, true},           // typed composed
        {"*u\u0308ni\u0308*", name, true},         // typed decomposed
        {"\u00FCn\u00EFc\u00F8d\u00E9.TXT", name, true},
        {"U\u0308NI\u0308C\u00D8DE\u0301.txt", name, true},
        {"?n?c?d?.txt", name, true},            // "?" is one character with its marks
        {"??n*", name, false},
        {"?????????.txt", name, false},
        {"u*", name, false},                    // a base alone is not the marked character
        {"*e.txt", name, false},
        {"*\u00E9.txt", name, true},
        {"*e\u0301.txt", name, true},
        {"*.txt;x", name, true},                // an ASCII item on a non-ASCII name
    });
  }
  expectCases({
      // Marks in either order are the same character (canonical order).
      {"q\u0307\u0323", "q\u0323\u0307", true},
      {"\u1E69", "s\u0307\u0323", true},       // s with dot below and dot above
      {"s\u0323\u0307?", "\u1E69x", true},
      {"s\u0307", "\u1E69", false},             // one mark short
      // Singletons: OHM SIGN is omega, ANGSTROM SIGN is A with ring.
      {"\u2126", "\u03C9", true},
      {"\u212B.txt", "a\u030A.TXT", true},
      // Hangul syllables and their jamo; "?" is one syllable either way.
      {"\uD55C\uAE00", "\u1112\u1161\u11AB\u1100\u1173\u11AF", true},
      {"\u1112\u1161\u11AB*", "\uD55C\uAE00.txt", true},
      {"??", "\u1112\u1161\u11AB\u1100\u1173\u11AF", true},
      {"??", "\uD55C\uAE00", true},
      {"???", "\u1112\u1161\u11AB\u1100\u1173\u11AF", false},
      // Kana with the voiced mark, and an emoji with its skin tone.
      {"\u304C*", "\u304B\u3099\u304D", true},
      {"?\u304D", "\u304C\u304D", true},
      {"?", "\U0001F44D\U0001F3FD", true},
      // A name that starts with a mark, and invalid bytes beside marks.
      {"?", "\u0301", true},
      {"*\u00FC\xFF", "xu\u0308\xFF", true},
      {"?\xFF", "u\u0308\xFF", true},
  });
}

// A recursive matcher would not finish these within the test timeout.
TEST(Wildcard, LongAndPathologicalPatternsFinish) {
  const std::string longName(10000, 'a');
  const std::string longPattern = std::string(10000, '*');
  std::string alternating;
  for (int i = 0; i < 5000; ++i) alternating += "*a";
  EXPECT_TRUE(WildcardPattern::compile(longPattern)->matches(longName));
  EXPECT_TRUE(WildcardPattern::compile(longName)->matches(longName));
  EXPECT_FALSE(WildcardPattern::compile(longName + "b")->matches(longName));
  EXPECT_TRUE(WildcardPattern::compile(alternating)->matches(longName));
  EXPECT_FALSE(WildcardPattern::compile("*a*a*a*a*a*a*a*b")->matches(longName));
  EXPECT_FALSE(WildcardPattern::compile("*ä*ä*ä*ä*ä*ä*b")->matches(std::string(3000, 'a') + "ä"));
  EXPECT_FALSE(WildcardPattern::compile(alternating + "b")->matches(longName));
}

std::string utf8(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

/**
 * The canonical order as defined, mark by mark: each mark moves before the marks of a
 * higher class right before it, never past a class 0 one. The matcher's order must
 * give the same sequences, so two spellings match exactly when these agree.
 */
std::vector<std::uint32_t> insertionOrder(const std::vector<std::uint32_t>& marks,
                                          const std::map<std::uint32_t, int>& classes) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t m : marks) {
    std::size_t at = out.size();
    if (classes.at(m) != 0) {
      while (at > 0 && classes.at(out[at - 1]) > classes.at(m)) --at;
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), m);
  }
  return out;
}

// Every order of a few marks of mixed classes (equal classes, class 0 that blocks): two
// spellings match each other exactly when their canonical orders are the same sequence.
TEST(Wildcard, MarksInAnyOrderMatchExactlyWhenCanonicallyEquivalent) {
  const std::map<std::uint32_t, int> classes{{0x0301, 230}, {0x0302, 230}, {0x0316, 220}, {0x0323, 220},
                                             {0x0327, 202}, {0x031B, 216}, {0x0345, 240}, {0x034F, 0}};
  const std::vector<std::vector<std::uint32_t>> markSets{
      {0x0301, 0x0301, 0x0316, 0x0327, 0x034F},
      {0x0302, 0x0323, 0x031B, 0x0345, 0x0301},
      {0x0316, 0x0323, 0x0301, 0x034F, 0x0302, 0x0327},
  };
  for (std::vector<std::uint32_t> marks : markSets) {
    std::sort(marks.begin(), marks.end());
    std::vector<std::vector<std::uint32_t>> orders;
    do {
      orders.push_back(marks);
    } while (std::next_permutation(marks.begin(), marks.end()));
    std::vector<std::string> names;
    std::vector<std::vector<std::uint32_t>> canonical;
    for (const auto& order : orders) {
      std::string name = "x/a";
      for (const std::uint32_t m : order) name += utf8(m);
      names.push_back(name + "b");
      canonical.push_back(insertionOrder(order, classes));
    }
    int equivalentPairs = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto pattern = WildcardPattern::compile(names[i]);
      for (std::size_t j = 0; j < names.size(); ++j) {
        const bool equivalent = canonical[i] == canonical[j];
        equivalentPairs += equivalent && i != j;
        ASSERT_EQ(pattern->matches(names[j]), equivalent) << i << " against " << j;
      }
    }
    EXPECT_GT(equivalentPairs, 0);
  }
}

/** Sets flag after `after` unless disarmed first; joins on destruction. */
class Watchdog {
 public:
  Watchdog(std::atomic<bool>& flag, std::chrono::milliseconds after)
      : m_thread([this, &flag, after] {
          std::unique_lock lock(m_mutex);
          if (!m_done.wait_for(lock, after, [this] { return m_disarmed; })) flag.store(true);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_disarmed = true;
    }
    m_done.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_disarmed = false;  // guarded by m_mutex
  std::thread m_thread;
};

// One character of a megabyte: a base and two long runs of marks, the second of a lower
// class, so that every mark of it belongs before every mark of the first. Placing the
// marks one at a time took minutes; a sort takes milliseconds. A watchdog stops the match
// after a second (the old way would have needed half an hour), which fails the test.
TEST(Wildcard, AMegabyteOfMarksInOneRowMatchesQuickly) {
  constexpr std::size_t kMarks = (std::size_t{1} << 20) / 4 - 1;
  std::string row = "/x/a";
  std::string canonical = "/x/a";
  for (std::size_t i = 0; i < kMarks; ++i) row += "\u0301";
  for (std::size_t i = 0; i < kMarks; ++i) row += "\u0316";
  for (std::size_t i = 0; i < kMarks; ++i) canonical += "\u0316";
  for (std::size_t i = 0; i < kMarks; ++i) canonical += "\u0301";
  ASSERT_EQ(row.size(), std::size_t{1} << 20);
  const auto sameRow = WildcardPattern::compile(canonical);
  const auto anyLetter = WildcardPattern::compile("/x/?");
  const auto baseAlone = WildcardPattern::compile("*/a");

  std::atomic<bool> stop{false};
  const auto started = std::chrono::steady_clock::now();
  {
    Watchdog watchdog(stop, std::chrono::seconds(1));
    EXPECT_TRUE(sameRow->matches(row, &stop));
    EXPECT_TRUE(anyLetter->matches(row, &stop));
    EXPECT_FALSE(baseAlone->matches(row, &stop));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_FALSE(stop.load()) << "three matches of the row took longer than a second";
  std::printf("three matches of a 1 MB row of marks: %lld ms\n", static_cast<long long>(ms.count()));
}

// A stop is looked at inside one long row, not only between rows: set, the match gives
// up (false) before the row is through; unset, the same match holds.
TEST(Wildcard, AStopEndsTheMatchInsideALongRow) {
  std::string marks = "/x/a";
  for (int i = 0; i < 200'000; ++i) marks += i % 2 ? "\u0301" : "\u0316";
  const std::string letters = std::string(200'000, 'a') + "b";
  struct Case {
    const char* pattern;
    const std::string& row;
  };
  for (const Case& c : {Case{"/x/?", marks}, Case{"*a*aaaab", letters}, Case{"*A?B;*.txt", letters}}) {
    SCOPED_TRACE(c.pattern);
    const auto pattern = WildcardPattern::compile(c.pattern);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(pattern->matches(c.row, &stop));
    stop = true;
    EXPECT_FALSE(pattern->matches(c.row, &stop));
  }

  // Stopped by another thread while a row of 32 MB is matched (about a second of work):
  // the match ends within a few milliseconds of the stop.
  const std::string huge = std::string(std::size_t{32} << 20, 'a') + "b";
  const auto slow = WildcardPattern::compile("*a*" + std::string(40, 'a') + "b");
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point stoppedAt;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stoppedAt = std::chrono::steady_clock::now();
    stop = true;
  });
  const bool matched = slow->matches(huge, &stop);
  const auto endedAt = std::chrono::steady_clock::now();
  stopper.join();
  EXPECT_FALSE(matched);
  std::printf("a stop during a 32 MB row was seen after %lld us\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(endedAt - stoppedAt).count()));
}

}  // namespace
}  // namespace brevolt
