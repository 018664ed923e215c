#include "common/wildcard.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace brevolt
