#pragma once
/**
 * @file datetime.h
 * Points in time as OLE automation dates: days since 1899-12-30 00:00 as a double.
 *
 * Only the range 1 January 100 .. 31 December 9999 is meaningful; values outside are
 * clamped when taken apart. All functions are pure and thread-safe.
 */

namespace brevolt {

/** Days since 1899-12-30 00:00 (OLE automation date); the fraction is the time of day. */
using DateTime = double;

/** 1 January 100, 00:00: the earliest date, also the failure value of a file time. */
inline constexpr DateTime kEarliestDateTime = -657434.0;
/** 31 December 9999, 00:00: the last day. */
inline constexpr DateTime kLatestDay = 2958465.0;

/** A local calendar time, whole seconds; month and day are 1-based. */
struct CivilTime {
  int year = 100;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

/** True for a leap year of the proleptic Gregorian calendar. */
bool isLeapYear(int year);

/** The days of month (1-12) in year: 28 to 31. */
int daysInMonth(int year, int month);

/**
 * True when year, month and day name a day that exists between 1 January 100 and
 * 31 December 9999 (29 February only in a leap year).
 */
bool isCalendarDay(int year, int month, int day);

/** The DateTime of a calendar time; fields are taken as given (the caller validates). */
DateTime toDateTime(const CivilTime& civil);

/** The calendar time of a DateTime, clamped to 1 January 100 .. 31 December 9999 23:59:59. */
CivilTime toCivilTime(DateTime value);

/** 00:00:00 of the calendar day of value (its year, month and day, the time cleared). */
DateTime dateOnly(DateTime value);

}  // namespace brevolt
