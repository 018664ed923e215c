/*
 * Checks the text helpers: reading a leading decimal number from UTF-8 text that may use
 * full-width digits, signs and the ideographic space, truncating a double into the int64 range,
 * formatting integers and doubles, and trimming blanks.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevolt {
namespace {

struct NumberCase {
  const char* text;
  double value;
};

// Only decimal forms count: a sign must touch the digits, an exponent with no digits is ignored,
// and hex or inf give 0 because at most the leading 0 is read.
TEST(TextToNumber, ReadsTheLongestLeadingNumber) {
  const NumberCase cases[] = {
      {"  12.5e3xyz", 12500.0},
      {"\xEF\xBC\x8D\xEF\xBC\x91\xEF\xBC\x92", -12.0},      // full-width "－１２"
      {"\xE3\x80\x80\xEF\xBC\x93\xEF\xBC\x8E\xEF\xBC\x95", 3.5},  // U+3000 then "３．５"
      {"abc", 0.0},
      {"", 0.0},
      {"1e30", 1e30},
      {"-0.5", -0.5},
      {"12.9", 12.9},
      {"9999999999", 9999999999.0},
      {"-", 0.0},
      {"+7", 7.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"2E-2x", 0.02},
      {"0x10", 0.0},
      {"inf", 0.0},
      {"\t 42", 42.0},
      {"- 3", 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(textToNumber(c.text), c.value) << "text: " << c.text;
  }
}

// Out-of-range exponents overflow to infinity, negative after a minus sign, or underflow to zero,
// rather than failing.
TEST(TextToNumber, HugeExponentsOverflowToInfinityAndTinyOnesToZero) {
  EXPECT_TRUE(std::isinf(textToNumber("1e999")));
  EXPECT_LT(textToNumber("-1e999"), 0.0);
  EXPECT_EQ(textToNumber("1e-999"), 0.0);
}

// NaN maps to 0, and anything past the int64 limits, infinity included, maps to the nearer limit.
TEST(TruncateToInt64, TruncatesTowardZeroAndClampsToTheNearestBound) {
  EXPECT_EQ(truncateToInt64(12.9), 12);
  EXPECT_EQ(truncateToInt64(-0.5), 0);
  EXPECT_EQ(truncateToInt64(-7.9), -7);
  EXPECT_EQ(truncateToInt64(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToInt64(-1e30), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(truncateToInt64(std::nan("")), 0);
  EXPECT_EQ(truncateToInt64(textToNumber("1e999")), std::numeric_limits<std::int64_t>::max());
}

// Doubles print up to 13 significant digits with trailing zeros and the point dropped: 1/3 gives
// thirteen 3s, and 123456789.123456 rounds to 123456789.1235.
TEST(NumberToText, FormatsIntegersAndDoubles) {
  EXPECT_EQ(numberToText(std::int64_t{0}), "0");
  EXPECT_EQ(numberToText(-12), "-12");
  EXPECT_EQ(numberToText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(numberToText(1.0), "1");
  EXPECT_EQ(numberToText(9.3), "9.3");
  EXPECT_EQ(numberToText(1024.0), "1024");
  EXPECT_EQ(numberToText(-2.5), "-2.5");
  EXPECT_EQ(numberToText(1.0 / 3.0), "0.3333333333333");
  EXPECT_EQ(numberToText(123456789.123456), "123456789.1235");
}

// Only the ASCII space and U+3000 count as blanks; tabs stay, and all-blank text becomes empty.
TEST(TrimBlanks, RemovesAsciiAndIdeographicBlanksOnly) {
  EXPECT_EQ(trimBlanks("  /tmp/a b \xE3\x80\x80"), "/tmp/a b");
  EXPECT_EQ(trimBlanks("\t/x\t"), "\t/x\t");
  EXPECT_EQ(trimBlanks("   "), "");
}

}  // namespace
}  // namespace brevolt
