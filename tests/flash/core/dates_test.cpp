// Date arithmetic against python3's datetime (proleptic Gregorian, UTC) and zoneinfo's New York
// daylight-saving spans of 1987-2006 (tests/data/flash/make_core_tables.py), the documented edge
// cases, and the non-finite arguments that give NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "flash/core/dates.h"
#include "host/threads/time.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace flash;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The path is shell-quoted because each caller joins it with a mode and arguments into one command
// line for RunCommand.
std::string Script() {
    return ShellQuoted(VISTREL_TEST_DATA "/flash/make_core_tables.py");
}

// The location put back after each test.
struct Location {
    // Offsets are seconds east of UTC, so New York is -5 * 3600. The destructor does the reset so
    // that a failed ASSERT, which returns from the test at once, can't leave its time zone to the
    // next test.
    Location(SInt32 offset, bool dst) { VYSetLocation(offset, dst); }
    ~Location() { VYSetLocationOffset(0); }
};

TEST(FlashDates, FieldsMatchPythonsDatetime) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const ToolRun run = RunCommand("python3 " + Script() + " dates 200000 272");
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    std::string line;
    int rows = 0, hours = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        // The output mixes two kinds of row. Those starting with h hold only a time and its hour,
        // and are counted apart from the full rows of nine values.
        if (line[0] == 'h') {
            std::string h;
            double t;
            int hour;
            f >> h >> t >> hour;
            ASSERT_EQ(HourFromTime(t), hour) << "t " << line;
            ++hours;
            continue;
        }
        double t;
        int year, month, date, weekday, hour, minute, second, ms;
        f >> t >> year >> month >> date >> weekday >> hour >> minute >> second >> ms;
        ASSERT_EQ(YearFromTime(t), year) << line;
        ASSERT_EQ(MonthFromTime(t), month) << line;
        ASSERT_EQ(DateFromTime(t), date) << line;
        ASSERT_EQ(WeekDay(t), weekday) << line;
        ASSERT_EQ(HourFromTime(t), hour) << line;
        ASSERT_EQ(MinFromTime(t), minute) << line;
        ASSERT_EQ(SecFromTime(t), second) << line;
        ASSERT_EQ(MsecFromTime(t), ms) << line;
        // And back: the fields make the time again.
        ASSERT_EQ(MakeDate(MakeDay(year, month, date), MakeTime(hour, minute, second, ms)), t) << line;
        ++rows;
    }
    // The totals prove that the comparisons ran: with empty or cut-off output the loop would end
    // early without one failed assertion.
    EXPECT_EQ(rows, 200000);
    EXPECT_EQ(hours, 2000);
}

TEST(FlashDates, DaylightSavingMatchesNewYork1987To2006) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    const ToolRun run = RunCommand("python3 " + Script() + " dst");
    ASSERT_EQ(run.status, 0);
    std::vector<std::pair<double, double>> spans;
    std::istringstream lines(run.out);
    for (double a, b; lines >> a >> b;)
        spans.emplace_back(a, b);
    ASSERT_EQ(spans.size(), 20u);
    // The location is set in seconds while LocalTZA answers in milliseconds, hence kVYMsPerHour in
    // the check below.
    Location newYork(-5 * 3600, false);
    EXPECT_EQ(LocalTZA(), -5 * kVYMsPerHour);
    const double first = MakeDate(MakeDay(1987, 0, 1), 0), last = MakeDate(MakeDay(2007, 0, 1), 0);
    size_t span = 0;
    int on = 0;
    // The walk is in UTC, one hour at a time, with the end of 2006 left out. Both t and the spans
    // rise, so one index that only moves forward finds the span for each hour.
    for (double t = first; t < last; t += kVYMsPerHour) {
        // Spans are half-open: a time equal to the end is already standard time, and a time equal
        // to the start is already daylight saving.
        while (span < spans.size() && t >= spans[span].second)
            ++span;
        const bool want = span < spans.size() && t >= spans[span].first;
        ASSERT_EQ(DaylightSavingTA(t), want ? kVYMsPerHour : 0) << "t " << t;
        on += want;
    }
    // This guards against a walk in which want was hardly ever true, which would let a function
    // that returns 0 each time pass.
    EXPECT_GT(on, 20 * 4000);
}

TEST(FlashDates, EdgeCases) {
    const auto start = [](int y) { return DayFromYear(y) * kVYMsPerDay; };
    // The years lie on both sides of 1970 and take in leap years, century years and the first year
    // of a 400-year cycle. The last millisecond before each must still fall in the year before;
    // for 1970 that is time -1, in 1969.
    for (int y : {1971, 1972, 2000, 1970, 1969, 1600, 1601, 2100, 1}) {
        EXPECT_EQ(YearFromTime(start(y)), y);
        EXPECT_EQ(YearFromTime(start(y) - 1), y - 1);
    }
    // Months count from 0, so 1 is February: 31 days of January and 28 of February come before the
    // 29th.
    EXPECT_EQ(MakeDay(2000, 1, 29), DayFromYear(2000) + 31 + 28);
    EXPECT_EQ(DateFromTime(MakeDay(2000, 1, 29) * kVYMsPerDay), 29);
    // Months outside 0 to 11 carry into the year: month 13 of 2001 is February 2002, and month -1
    // is December 2000.
    EXPECT_EQ(MakeDay(2001, 13, 1), MakeDay(2002, 1, 1));
    EXPECT_EQ(MonthFromTime(MakeDay(2001, 13, 1) * kVYMsPerDay), 1);
    EXPECT_EQ(MakeDay(2001, -1, 1), MakeDay(2000, 11, 1));
    EXPECT_EQ(YearFromTime(MakeDay(2001, -1, 1) * kVYMsPerDay), 2000);
    // The array runs from year to millisecond, and a year of 99 is taken as 1999.
    const double fields[7] = {99, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(MakeDate(fields), MakeDay(1999, 0, 1) * kVYMsPerDay);
    // Time -1 is 23:59:59.999 on 31 December 1969, so remainders of negative times have to be
    // brought up into the positive range.
    EXPECT_EQ(HourFromTime(-1), 23);
    EXPECT_EQ(MsecFromTime(-1), 999);
    EXPECT_EQ(MinFromTime(-1), 59);
    EXPECT_EQ(SecFromTime(-1), 59);
    EXPECT_EQ(WeekDay(0), 4);  // 1970-01-01 was a Thursday
    // Each field is cut toward zero before use: -2.9 minutes counts as -2, where rounding down
    // would give -3.
    EXPECT_EQ(MakeTime(1.9, -2.9, 3.5, 4.7), 3600000 - 120000 + 3000 + 4);
    // Month 2.7 is cut to 2, March, which starts 31 + 29 = 60 days into a leap year.
    EXPECT_EQ(DayFromMonth(2000, 2.7), DayFromYear(2000) + 60);
    EXPECT_TRUE(std::isnan(DayFromMonth(2000, 12)));
    // A month of -0.5 is refused, although cutting its fraction would give a valid 0.
    EXPECT_TRUE(std::isnan(DayFromMonth(2000, -0.5)));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(-4));
    EXPECT_EQ(kMonthOffset[1][2], 60);

    // 2001-04-01 (a Sunday) 2:00 and 2001-10-28 1:00, local standard time, five hours behind UTC.
    Location newYork(-5 * 3600, false);
    // 2:00 standard time is 7:00 UTC, and DaylightSavingTA takes the UTC time. The change falls
    // exactly on this millisecond, so the one before it still gives 0.
    const double aprilStart = MakeDate(MakeDay(2001, 3, 1), MakeTime(7, 0, 0, 0));
    EXPECT_EQ(DaylightSavingTA(aprilStart - 1), 0);
    EXPECT_EQ(DaylightSavingTA(aprilStart), kVYMsPerHour);
    const double octoberEnd = MakeDate(MakeDay(2001, 9, 28), MakeTime(6, 0, 0, 0));
    EXPECT_EQ(DaylightSavingTA(octoberEnd - 1), kVYMsPerHour);
    EXPECT_EQ(DaylightSavingTA(octoberEnd), 0);
    // The local clock jumps from 2:00 to 3:00 here, so 7:00 UTC is only four hours ahead of local
    // time.
    EXPECT_EQ(LocalTime(aprilStart), aprilStart - 4 * kVYMsPerHour);
    EXPECT_EQ(UTC(LocalTime(aprilStart)), aprilStart);
    EXPECT_EQ(UTC(MakeDate(MakeDay(2001, 0, 15), 0)), MakeDate(MakeDay(2001, 0, 15), 5 * kVYMsPerHour));
}

TEST(FlashDates, HostLocationAndClock) {
    {
        // The daylight-saving bit: the offset in effect (an hour of daylight saving in it) less 3600.
        Location summer(-4 * 3600, true);
        MachineLocation where{};
        ReadLocation(&where);
        // The flag shares gmtDelta with the offset and sits in the top bit, so the value is made
        // unsigned before the test.
        EXPECT_NE(static_cast<UInt32>(where.gmtDelta) & 0x80000000u, 0u);
        EXPECT_EQ(LocalTZA(), -5 * kVYMsPerHour);
    }
    {
        Location east(9 * 3600 + 1800, false);
        EXPECT_EQ(LocalTZA(), 9.5 * kVYMsPerHour);
    }
    // The host clock's local seconds since 1904 made UTC: 2001-01-15 12:00 local in New York.
    Location newYork(-5 * 3600, false);
    const double local = MakeDate(MakeDay(2001, 0, 15), MakeTime(12, 0, 0, 0));
    // The clock counts unsigned 32-bit seconds from 1904. This moment is about 3.06 billion, too
    // large for a signed 32-bit integer.
    VYSetDateTimeForTests(true, static_cast<UInt32>(local / 1000 + kVYSecondsFrom1904));
    EXPECT_EQ(FlashGetDate(), local + 5 * kVYMsPerHour);
    VYSetDateTimeForTests(false, 0);
}

TEST(FlashDates, NonFiniteAndHugeArgumentsGiveNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    // The largest finite time allowed is 8.64e15 ms, 100,000,000 days from 1970. The limit itself
    // still has a year, as checked below, while 400 days beyond it gives NaN.
    for (double t : {kNaN, inf, -inf, 8.64e15 + 400 * kVYMsPerDay, -1e300}) {
        EXPECT_TRUE(std::isnan(YearFromTime(t))) << t;
        EXPECT_TRUE(std::isnan(MonthFromTime(t))) << t;
        EXPECT_TRUE(std::isnan(DateFromTime(t))) << t;
        // Unlike the field functions, this one answers 0 for a time it can't place.
        EXPECT_EQ(DaylightSavingTA(t), 0) << t;
    }
    for (double t : {kNaN, inf, -inf}) {
        EXPECT_TRUE(std::isnan(HourFromTime(t))) << t;
        EXPECT_TRUE(std::isnan(MsecFromTime(t))) << t;
        EXPECT_TRUE(std::isnan(LocalTime(t)) || std::isinf(LocalTime(t))) << t;
    }
    EXPECT_EQ(YearFromTime(8.64e15), 275760);
    EXPECT_EQ(YearFromTime(-8.64e15), -271821);
    // 2147483648 is one more than a signed 32-bit integer holds, and 1.5 shows that a year with a
    // fraction is refused, not cut.
    for (double y : {kNaN, inf, -inf, 3e9, -3e9, 2147483648.0, 1.5}) {
        EXPECT_TRUE(std::isnan(DayFromYear(y))) << y;
        EXPECT_TRUE(std::isnan(DayFromMonth(y, 0))) << y;
    }
    for (double y : {kNaN, inf, -inf, 3e9, -3e9})
        EXPECT_TRUE(std::isnan(MakeDay(y, 0, 1))) << y;
    EXPECT_TRUE(std::isnan(MakeDay(2000, kNaN, 1)));
    EXPECT_TRUE(std::isnan(MakeDay(2000, inf, 1)));
    EXPECT_TRUE(std::isnan(MakeDay(2147483647, 12, 1)));  // the month carries the year out of range
    const double nanYear[7] = {kNaN, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(std::isnan(MakeDate(nanYear)));
}

}  // namespace
