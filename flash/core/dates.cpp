/*
 * Converts between time values and calendar fields, and between UTC and local time. Years become
 * day numbers through DayFromIntYear; YearFromTime inverts that by search, and the month and date
 * readers build on it through DayInYear. In the other direction MakeDay and MakeTime combine
 * fields, which MakeDate joins. LocalTime and UTC apply the host's standard offset and the
 * daylight rule as two separate terms.
 */
#include "flash/core/dates.h"

#include <cmath>
#include <limits>

#include "host/threads/time.h"

namespace flash {

const int16_t kMonthOffset[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTwo31 = 2147483648.0;
// 8.64e15 ms either side of the epoch, and a year more.
constexpr double kLargestTime = 8.64e15 + 366 * kVYMsPerDay;

bool YearInRange(double y) {
    // The bounds keep the later casts of a year to int64_t and int32_t in range.
    return std::isfinite(y) && y > -kTwo31 && y < kTwo31;
}

double Truncate(double x) {
    return std::isnan(x) ? x : x >= 0 ? std::floor(x) : -std::floor(-x);
}

// a mod b made non-negative, in doubles (NaN for a non-finite a).
double Modulo(double a, double b) {
    double r = std::fmod(a, b);
    // fmod keeps the sign of a: for -1 and 12 it gives -1, which becomes 11.
    if (r < 0) r += b;
    return r;
}

double DayFromIntYear(int64_t y) {
    // Integer division truncates toward zero, so negative quotients with a remainder are lowered
    // by one. For 1968 the terms are -730 - 1 - 0 + 0 = -731, the lengths of 1968 and 1969
    // together.
    const auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    return static_cast<double>(365 * (y - 1970) + floorDiv(y - 1969, 4) - floorDiv(y - 1901, 100) +
                               floorDiv(y - 1601, 400));
}

double YearStart(int64_t y) {
    return DayFromIntYear(y) * kVYMsPerDay;
}

// The day within the year and whether the year is a leap year; false for an invalid t.
bool DayInYear(double t, double* day, int* leap) {
    const double y = YearFromTime(t);
    if (std::isnan(y)) return false;
    *day = Day(t) - DayFromIntYear(static_cast<int64_t>(y));
    *leap = IsLeapYear(static_cast<int32_t>(y)) ? 1 : 0;
    return true;
}
}  // namespace

bool IsLeapYear(int32_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

double Day(double t) {
    return std::floor(t / kVYMsPerDay);
}

double DayFromYear(double y) {
    if (!YearInRange(y) || y != std::floor(y)) return kNaN;
    return DayFromIntYear(static_cast<int64_t>(y));
}

double YearFromTime(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kLargestTime) return kNaN;
    const double d = Day(t);
    int64_t lo, hi;
    // Dividing by 366 and by 365 brackets the year. Before the epoch the quotients are negative
    // and 365 gives the lower one, so the divisors swap places.
    if (t >= 0) {
        lo = static_cast<int64_t>(std::floor(d / 366)) + 1970;
        hi = static_cast<int64_t>(std::ceil(d / 365)) + 1970;
    } else {
        lo = static_cast<int64_t>(std::floor(d / 365)) + 1970;
        hi = static_cast<int64_t>(std::ceil(d / 366)) + 1970;
    }
    // Binary search by year start. Once mid starts at or before t, mid is the answer if the next
    // year starts after t. For day 365 the range is 1970 to 1971; 1970 is passed over and 1971 is
    // returned.
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (t < YearStart(mid)) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
            if (t < YearStart(mid + 1)) return static_cast<double>(mid);
        }
    }
    return static_cast<double>(lo);
}

double MonthFromTime(double t) {
    double day;
    int leap;
    if (!DayInYear(t, &day, &leap)) return kNaN;
    for (int m = 0; m < 11; ++m)
        if (day < kMonthOffset[leap][m + 1]) return m;
    return 11;
}

double DateFromTime(double t) {
    double day;
    int leap;
    if (!DayInYear(t, &day, &leap)) return kNaN;
    int m = 0;
    while (m < 11 && day >= kMonthOffset[leap][m + 1])
        ++m;
    // Day 59 of a common year equals the offset of month 2, so the result is 59 - 59 + 1 = 1, the
    // first of March.
    return day - kMonthOffset[leap][m] + 1;
}

double WeekDay(double t) {
    // Day 0, 1 January 1970, was a Thursday, hence the 4.
    return Modulo(Day(t) + 4, 7);
}

double HourFromTime(double t) {
    return Modulo(std::floor((t + 0.5) / kVYMsPerHour), 24);
}

double MinFromTime(double t) {
    return Modulo(std::floor(t / kVYMsPerMinute), 60);
}

double SecFromTime(double t) {
    return Modulo(std::floor(t / kVYMsPerSecond), 60);
}

double MsecFromTime(double t) {
    double ms = Truncate(std::fmod(t, 1000));
    if (ms < 0) ms += 1000;
    return ms;
}

double MakeTime(double hour, double minute, double second, double ms) {
    return Truncate(hour) * kVYMsPerHour + Truncate(minute) * kVYMsPerMinute + Truncate(second) * kVYMsPerSecond +
           Truncate(ms);
}

double MakeDay(double year, double month, double date) {
    year = Truncate(year);
    month = Truncate(month);
    date = Truncate(date);
    if (!std::isfinite(month)) return kNaN;
    // Months carry into the year before the range check: year 2000 with month 14 is month 2 of
    // 2001, and month -1 is month 11 of 1999.
    const double y = year + std::floor(month / 12);
    const double mn = Modulo(month, 12);
    if (!YearInRange(y) || !(mn >= 0 && mn <= 11)) return kNaN;
    const int64_t iy = static_cast<int64_t>(y);
    return DayFromIntYear(iy) + kMonthOffset[IsLeapYear(static_cast<int32_t>(iy)) ? 1 : 0][static_cast<int>(mn)] +
           date - 1;
}

double DayFromMonth(double year, double month) {
    const double m = std::floor(month);
    const double start = DayFromYear(year);
    if (std::isnan(start) || !(m >= 0 && m <= 11)) return kNaN;
    return start + kMonthOffset[IsLeapYear(static_cast<int32_t>(year)) ? 1 : 0][static_cast<int>(m)];
}

double MakeDate(double day, double time) {
    return day * kVYMsPerDay + time;
}

double MakeDate(const double* f) {
    double year = f[0];
    // Negative years are shifted too: 99 becomes 1999 and -1 becomes 1899.
    if (year < 100) year += 1900;
    return MakeDay(year, f[1], f[2]) * kVYMsPerDay + MakeTime(f[3], f[4], f[5], f[6]);
}

double LocalTZA() {
    MachineLocation where{};
    ReadLocation(&where);
    const uint32_t word = static_cast<uint32_t>(where.gmtDelta);
    int32_t seconds = static_cast<int32_t>(word & 0x00FFFFFFu);
    // Extends the sign of the 24-bit offset: 0xFF8F80 has bit 23 set and becomes -28800, eight
    // hours behind UTC.
    if (seconds & 0x00800000) seconds -= 0x01000000;
    // Takes the daylight hour out here, because LocalTime and UTC account for it through
    // DaylightSavingTA and would otherwise count it twice.
    if (word & 0x80000000u) seconds -= 3600;
    return seconds * 1000.0;
}

double DaylightSavingTA(double t) {
    // The year comes from t before the offset is added. The two can differ only around New Year,
    // well outside the daylight span.
    const double y = YearFromTime(t);
    if (std::isnan(y)) return 0;
    const auto weekDayOf = [](double n) { return Modulo(n + 4, 7); };
    double startDay = MakeDay(y, 3, 1);
    // Moves forward 0 to 6 days to a Sunday: a Saturday (6) moves by 1, a Sunday by 7 modulo 7 =
    // 0.
    startDay += Modulo(7 - weekDayOf(startDay), 7);
    double endDay = MakeDay(y, 9, 31);
    // Moves back from 31 October by its weekday number, so a Wednesday (3) gives the 28th.
    endDay -= weekDayOf(endDay);
    const double start = MakeDate(startDay, MakeTime(2, 0, 0, 0));
    const double end = MakeDate(endDay, MakeTime(1, 0, 0, 0));
    const double tl = t + LocalTZA();
    return start <= tl && tl < end ? kVYMsPerHour : 0;
}

double LocalTime(double t) {
    return t + LocalTZA() + DaylightSavingTA(t);
}

double UTC(double t) {
    const double tza = LocalTZA();
    // DaylightSavingTA expects a UTC time, so the standard offset comes off first. A clock reading
    // of 1:30 on the closing Sunday, which occurs twice, is taken as standard time.
    return t - tza - DaylightSavingTA(t - tza);
}

double FlashGetDate() {
    UInt32 seconds = 0;
    GetDateTime(&seconds);
    // The count becomes a double before the subtraction, so a clock set before 1970 gives a
    // negative time instead of wrapping.
    return UTC((static_cast<double>(seconds) - kVYSecondsFrom1904) * 1000.0);
}

}  // namespace flash
