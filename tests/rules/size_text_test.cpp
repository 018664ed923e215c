#include "rules/size_text.h"

#include <gtest/gtest.h>

namespace brevolt {
namespace {

struct SizeCase {
  const char* field;
  const char* shown;
};

TEST(SizeText, UnitTableAndRounding) {
  const SizeCase cases[] = {
      {"0", "0 B "},
      {"1023", "1023 B "},
      {"1024", "1 KB "},
      {"1536", "1.5 KB "},
      {"1048575", "1024 KB "},  // 1023.999 rounds up into the next thousand
      {"1048576", "1 MB "},
      {"1073741824", "1 GB "},
      {"9999999999", "9.3 GB "},
      {"12.9", "12 B "},  // the fraction goes before the unit is chosen
      {"-1e-8", "0 B "},
      {"", "0 B "},
      {"abc", "0 B "},
      {"  2048", "2 KB "},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x94\xEF\xBC\x98", "2 KB "},  // full-width 2048
      {"1075", "1 KB "},    // 1.0498 stays below the half
      {"2304", "2.3 KB "},  // exactly 2.25: the half goes up
      {"1e30", "8589934592 GB "},       // beyond 64 bits: the upper bound, 2^63 - 1
      {"-1e30", "-9223372036854775808 B "},  // the lower bound
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(sizeText(c.field), c.shown) << "field \"" << c.field << "\"";
  }
}

TEST(SizeText, LabelJoinsBothBoundsWithDash) {
  EXPECT_EQ(sizeLabelText("0", "9999999999"), "0 B - 9.3 GB ");
  // No comparison of the bounds here: a lower bound above the upper one shows as typed.
  EXPECT_EQ(sizeLabelText("2048", "1"), "2 KB - 1 B ");
}

TEST(SizeText, NegativeOnlyBelowTolerance) {
  EXPECT_FALSE(sizeFieldIsNegative("-"));
  EXPECT_FALSE(sizeFieldIsNegative("-1e-8"));
  EXPECT_FALSE(sizeFieldIsNegative("0"));
  EXPECT_FALSE(sizeFieldIsNegative(""));
  EXPECT_TRUE(sizeFieldIsNegative("-1"));
  EXPECT_TRUE(sizeFieldIsNegative("-2e-7"));
  EXPECT_TRUE(sizeFieldIsNegative("-1e30"));
}

}  // namespace
}  // namespace brevolt
