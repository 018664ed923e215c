/*
 * Converts between OLE automation dates and calendar times by way of day counts from 1970-01-01.
 * toDateTime counts the days of the civil date, subtracts the count of 1899-12-30 and adds the
 * time of day as a fraction. toCivilTime clamps the value, splits whole days from the seconds of
 * the day, and maps the day count back to a date. dateOnly passes a value through both to clear
 * its time.
 */
#include "common/datetime.h"

#include <algorithm>
#include <cmath>

namespace brevolt {
namespace {

constexpr long long kSecondsPerDay = 86400;

/** Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm). */
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, so a leap day always falls
  // at the end of a counting year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The OLE epoch is -25569 days from 1970-01-01, so 1970-01-01 00:00 becomes DateTime 25569.0.
const long long kOleEpochDays = daysFromCivil(1899, 12, 30);

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isCalendarDay(int year, int month, int day) {
  if (year < 100 || year > 9999 || month < 1 || month > 12) return false;
  return day >= 1 && day <= daysInMonth(year, month);
}

DateTime toDateTime(const CivilTime& c) {
  const long long days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)) -
                         kOleEpochDays;
  // With valid fields the fraction is in [0, 1); for example, 1900-01-01 12:00 gives 2 days plus
  // 0.5, which is 2.5.
  const double fraction = (c.hour * 3600.0 + c.minute * 60.0 + c.second) / kSecondsPerDay;
  // OLE dates before the epoch keep the time of day as a positive fraction past the
  // (negative) day number: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

CivilTime toCivilTime(DateTime value) {
  // 2958465 + 86399/86400 is 9999-12-31 23:59:59, so rounding at the top can never pass 86399
  // seconds.
  const double latest = kLatestDay + (kSecondsPerDay - 1.0) / kSecondsPerDay;
  // std::clamp would pass NaN through unchanged, so NaN is mapped to the earliest date first.
  if (std::isnan(value)) value = kEarliestDateTime;
  value = std::clamp(value, kEarliestDateTime, latest);
  const double dayPart = std::trunc(value);
  // The fabs makes the seconds count past the day number for negative values as well; -1.25 gives
  // day -1 and 21600 s, which is 1899-12-29 06:00.
  long long seconds = std::llround(std::fabs(value - dayPart) * kSecondsPerDay);
  long long days = static_cast<long long>(dayPart);
  // For example, 0.9999999 rounds to 86400 s, which becomes day 1 at 00:00. A negative value moves
  // one day further down instead.
  if (seconds >= kSecondsPerDay) {  // rounding reached the next midnight
    seconds = 0;
    days += value >= 0 ? 1 : -1;
  }
  CivilTime c;
  civilFromDays(days + kOleEpochDays, c.year, c.month, c.day);
  c.hour = static_cast<int>(seconds / 3600);
  c.minute = static_cast<int>(seconds / 60 % 60);
  c.second = static_cast<int>(seconds % 60);
  return c;
}

// For example, 3.75 gives 3.0, and -1.25 gives -1.0, because the day of a negative value is its
// integer part.
DateTime dateOnly(DateTime value) {
  CivilTime c = toCivilTime(value);
  c.hour = c.minute = c.second = 0;
  return toDateTime(c);
}

}  // namespace brevolt
