// Dates broken down from seconds since 1904 (against Python's datetime for the same seconds), and the
// machine location's offset that the local clock follows.
#include <gtest/gtest.h>

#include <ctime>

#include "host/threads/time.h"

namespace {

// Days of the week run from 1 for Sunday, so 1 January 1904, a Friday, gives 6. Days of the year
// also start at 1: 26 February 2000 is 31 + 26 = 57. The -1 row needs signed seconds that borrow
// back into 1903, and the last row needs more than 32 bits.
TEST(Dates, LongSecondsToDateAsTheCalendarSays) {
    struct Case {
        LongDateTime seconds;
        int year, month, day, hour, minute, second, dayOfWeek, dayOfYear;
    };
    const Case cases[] = {
        {0, 1904, 1, 1, 0, 0, 0, 6, 1},
        {2082844800, 1970, 1, 1, 0, 0, 0, 5, 1},
        {-1, 1903, 12, 31, 23, 59, 59, 5, 365},
        {3034368000, 2000, 2, 26, 0, 0, 0, 7, 57},
        {3849925523, 2025, 12, 30, 7, 45, 23, 3, 364},
        {4294967295, 2040, 2, 6, 6, 28, 15, 2, 37},  // the last 32-bit second
        {8589934592, 2176, 3, 14, 12, 56, 32, 5, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        LongDateRec d{};
        LongSecondsToDate(&c.seconds, &d);
        EXPECT_EQ(c.year, d.year);
        EXPECT_EQ(c.month, d.month);
        EXPECT_EQ(c.day, d.day);
        EXPECT_EQ(c.hour, d.hour);
        EXPECT_EQ(c.minute, d.minute);
        EXPECT_EQ(c.second, d.second);
        EXPECT_EQ(c.dayOfWeek, d.dayOfWeek);
        EXPECT_EQ(c.dayOfYear, d.dayOfYear);
    }
}

TEST(Dates, LocalClockFollowsTheLocationOffset) {
    struct Reset {
        // The offset outlives the test, so the destructor puts it back to 0 even when an assertion
        // returns early.
        ~Reset() { VYSetLocationOffset(0); }
    } reset;
    for (SInt32 offset : {0, 3600, -5 * 3600 - 1800}) {
        // For -19800 the low 24 bits are 0xFFB2A8. Shifting left by 8 drops the top byte of
        // gmtDelta, and the signed shift back restores the minus sign.
        VYSetLocationOffset(offset);
        MachineLocation where{};
        ReadLocation(&where);
        // The low 24 bits, sign-extended.
        EXPECT_EQ(offset, static_cast<SInt32>(static_cast<UInt32>(where.gmtDelta) << 8) >> 8);
        const auto utc = static_cast<SInt64>(std::time(nullptr)) + kSecondsFrom1904To1970;
        UInt32 local = 0;
        GetDateTime(&local);
        EXPECT_NEAR(static_cast<double>(utc + offset), static_cast<double>(local), 2.0);
        LongDateTime wide = 0;
        VYGetLongDateTime(&wide);
        EXPECT_NEAR(static_cast<double>(utc + offset), static_cast<double>(wide), 2.0);
    }
    // Offsets are held to 14 hours: 72000 seconds go in and 50400 are read back.
    VYSetLocationOffset(20 * 3600);
    MachineLocation where{};
    ReadLocation(&where);
    EXPECT_EQ(14 * 3600, where.gmtDelta);
}

// Past February 2040 the 64-bit clock goes on where the 32-bit one wraps to 1904.
TEST(Dates, TheLongClockDoesNotWrapIn2040) {
    struct Reset {
        ~Reset() { VYSetLongDateTimeForTests(false, 0); }
    } reset;
    // The last value is 4295053696, which the 32-bit clock shows as 86400 while the long clock
    // still gives February 2040.
    for (LongDateTime seconds : {LongDateTime{3029529600}, LongDateTime{4294967295}, LongDateTime{4294967296} + 86400}) {
        SCOPED_TRACE(seconds);
        VYSetLongDateTimeForTests(true, seconds);
        LongDateTime wide = 0;
        VYGetLongDateTime(&wide);
        EXPECT_EQ(seconds, wide);
        UInt32 narrow = 0;
        GetDateTime(&narrow);
        EXPECT_EQ(static_cast<UInt32>(seconds), narrow);
        LongDateRec d{};
        LongSecondsToDate(&wide, &d);
        EXPECT_EQ(seconds == 3029529600 ? 2000 : 2040, d.year);
    }
    // Setting the 32-bit clock must move the long one too.
    VYSetDateTimeForTests(true, 1000);
    LongDateTime wide = 0;
    VYGetLongDateTime(&wide);
    EXPECT_EQ(1000, wide);
}

}  // namespace
