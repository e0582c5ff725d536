// Calendar arithmetic on time values (milliseconds since 1970-01-01 00:00:00 UTC as doubles, NaN
// for an invalid date), the local time-zone offset from the host's location, and the fixed
// daylight-saving rule. A NaN, infinite or out-of-range argument gives NaN.
#pragma once

#include <cstdint>

namespace flash {

inline constexpr double kVYMsPerDay = 86400000.0;
inline constexpr double kVYMsPerHour = 3600000.0;
inline constexpr double kVYMsPerMinute = 60000.0;
inline constexpr double kVYMsPerSecond = 1000.0;
// Seconds from 1904-01-01 (the host clock's epoch) to 1970-01-01.
inline constexpr uint32_t kVYSecondsFrom1904 = 0x7C25B080u;

// The day of the year on which each month starts: [0] common years, [1] leap years.
extern const int16_t kMonthOffset[2][12];

// Divisible by 4 and either not by 100 or by 400.
bool IsLeapYear(int32_t year);

// floor(t / 86400000).
double Day(double t);
// The day number of 1 January of year y (NaN for a year that is not a finite integer within
// +-2^31).
double DayFromYear(double y);
// The year holding t; NaN beyond 8.64e15 ms and a year either side.
double YearFromTime(double t);
// 0 to 11.
double MonthFromTime(double t);
// 1 to 31.
double DateFromTime(double t);
// 0 (Sunday) to 6.
double WeekDay(double t);
// floor((t + 0.5) / 3600000) modulo 24.
double HourFromTime(double t);
double MinFromTime(double t);
double SecFromTime(double t);
double MsecFromTime(double t);
// Each argument truncated toward zero: h x 3600000 + m x 60000 + s x 1000 + ms.
double MakeTime(double hour, double minute, double second, double ms);
// The day number of date in month (months beyond 0-11 carry into the year); NaN for a NaN
// argument or a year out of range.
double MakeDay(double year, double month, double date);
// DayFromYear(year) + the offset of month (0 to 11, else NaN) in year's table.
double DayFromMonth(double year, double month);
// day x 86400000 + time.
double MakeDate(double day, double time);
// fields: year (below 100: 1900 + year), month, date, hours, minutes, seconds, milliseconds.
double MakeDate(const double* fields);

// The host's offset from UTC in milliseconds, without daylight saving (an hour less when the
// location's daylight-saving bit is set).
double LocalTZA();
// 3600000 from the first Sunday of April at 2:00 to the last Sunday of October at 1:00, local
// standard time, whatever the location; else 0.
double DaylightSavingTA(double t);
double LocalTime(double t);
double UTC(double t);
// The present time from the host clock (local seconds since 1904), as a time value.
double FlashGetDate();

}  // namespace flash
