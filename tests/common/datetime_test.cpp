/*
 * Checks conversion between CivilTime fields and the DateTime day count in both directions,
 * clamping of values outside the years 100 to 9999, dropping the time of day, and which
 * year-month-day triples are real calendar days.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

namespace brevolt {
namespace {

struct DateCase {
  CivilTime civil;
  DateTime value;
};

// Day 0 is 1899-12-30 at midnight, so 1900-01-01 is 2; for a negative value the whole part still
// counts the days and the fraction adds the time, so -1.25 reads as 1899-12-29 06:00.
TEST(DateTime, ConvertsBothWaysAcrossTheRange) {
  const DateCase cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{1899, 12, 29, 6, 0, 0}, -1.25},
      {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{100, 1, 1, 0, 0, 0}, kEarliestDateTime},
      {{9999, 12, 31, 0, 0, 0}, kLatestDay},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(toDateTime(c.civil), c.value) << c.civil.year;
    CivilTime back = toCivilTime(c.value);
    EXPECT_EQ(back.year, c.civil.year);
    EXPECT_EQ(back.month, c.civil.month);
    EXPECT_EQ(back.day, c.civil.day);
    EXPECT_EQ(back.hour, c.civil.hour);
  }
}

// A far-off value lands on the nearer end of the range: 100-01-01 at the low end, and the last
// second of 9999-12-31 at the high end rather than kLatestDay's midnight.
TEST(DateTime, ClampsValuesOutsideTheRange) {
  CivilTime low = toCivilTime(-1e9);
  EXPECT_EQ(low.year, 100);
  EXPECT_EQ(low.month, 1);
  EXPECT_EQ(low.day, 1);
  CivilTime high = toCivilTime(1e9);
  EXPECT_EQ(high.year, 9999);
  EXPECT_EQ(high.month, 12);
  EXPECT_EQ(high.day, 31);
  EXPECT_EQ(high.hour, 23);
  EXPECT_EQ(high.second, 59);
}

TEST(DateTime, DateOnlyKeepsTheCalendarDay) {
  // The fraction is cut toward zero, so -1.25 keeps day -1 (1899-12-29) instead of going down to
  // -2.
  EXPECT_DOUBLE_EQ(dateOnly(36526.99), 36526.0);
  EXPECT_DOUBLE_EQ(dateOnly(-1.25), -1.0);
  EXPECT_DOUBLE_EQ(dateOnly(toDateTime({2024, 2, 29, 23, 59, 59})), toDateTime({2024, 2, 29, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(dateOnly(1e9), kLatestDay);
}

// 1900 is not a leap year but 2000 is, and years outside 100 to 9999 hold no days.
TEST(DateTime, CalendarDaysExistOnlyInTheRangeAndTheirMonth) {
  struct Case {
    int year, month, day;
    bool exists;
  } cases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 30, true},  {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false},
      {2024, 0, 1, false},  {2024, 1, 0, false},  {100, 1, 1, true},    {99, 12, 31, false},
      {9999, 12, 31, true}, {10000, 1, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCalendarDay(c.year, c.month, c.day), c.exists) << c.year << "-" << c.month << "-" << c.day;
  }
}

}  // namespace
}  // namespace brevolt
