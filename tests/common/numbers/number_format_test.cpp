#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/numbers/number_format.h"
#include "host/settings/settings.h"

namespace {

std::string Text(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

struct CleanSettings {
    CleanSettings() { VYResetHostSettings(); }
    ~CleanSettings() { VYResetHostSettings(); }
};

TEST(CanonicalNumberFormat, DoubleToString) {
    CleanSettings clean;
    const struct {
        double value;
        int16_t decimals;
        const char* text;
    } cases[] = {
        {0.0, 3, "0"},              // exactly 0: no decimals
        {2.5, 2, "2.5"},            // decimals are places, not required digits
        {3.0, 2, "3"},
        {0.25, 2, "0.25"},          // the zero-leading seventh place
        {1234.5678, 2, "1234.57"},
        {1.123456789, 9, "1.1234568"},  // more than 7 decimals: 7
        {1.123456789, -1, "1.1234568"},
        {720.0, 0, "720"},          // the data rate in kilobits: a whole number
        {719.6, 0, "720"},
        {0.4, 0, "0"},
        {-42.125, 1, "-42.1"},
        {11718750.0, 0, "11718750"},  // wider than the seven places: every digit kept
    };
    for (const auto& c : cases) {
        Str255 text{};
        vyConvertDoubleToString(c.value, text, c.decimals);
        EXPECT_EQ(Text(text), c.text) << c.value << " with " << c.decimals;
    }
}

TEST(CanonicalNumberFormat, PatternByDecimals) {
    CleanSettings clean;
    // The pattern StringToFormatRec was given, read back through what the record writes: 0 with
    // required decimals shows the zero-leading place and every required decimal.
    const struct {
        int16_t decimals;
        Boolean optional;
        const char* zero;
        const char* big;
        FormatStatus bigStatus;
    } cases[] = {
        {0, false, "0", "1234567", kVYFormatOK},
        {2, false, "0.00", "1234567.00", kVYFormatOK},
        {2, true, "0", "1234567", kVYFormatOK},
        {7, false, "0.0000000", "1234567.0000000", kVYFormatOK},
        {9, false, "0.0000000", "1234567.0000000", kVYFormatOK},
        {-1, false, "0.0000000", "1234567.0000000", kVYFormatOK},
        {3, false, "0.000", "12345678.000", kVYFormatOverflow},  // seven whole places
    };
    for (const auto& c : cases) {
        NumFormatString format;
        NumberParts parts;
        ASSERT_EQ(vyCreateCannonicalFormat(c.decimals, &format, &parts, c.optional), kVYFormatOK);
        Str255 text{};
        ExtendedToString(0.0, &format, &parts, text);
        EXPECT_EQ(Text(text), c.zero) << c.decimals;
        const double big = c.bigStatus == kVYFormatOK ? 1234567.0 : 12345678.0;
        EXPECT_EQ(ExtendedToString(big, &format, &parts, text), c.bigStatus) << c.decimals;
        EXPECT_EQ(Text(text), c.big) << c.decimals;
    }
}

TEST(CanonicalNumberFormat, UserNumberFormat) {
    CleanSettings clean;
    VYSetUserDefault(kVYNumberDecimalPointKey, ",");
    VYSetUserDefault(kVYNumberThousandsKey, ".");
    Str255 text{};
    vyConvertDoubleToString(2.5, text, 2);
    EXPECT_EQ(Text(text), "2,5");
    EXPECT_DOUBLE_EQ(ConvertStringToDouble(text, 2), 2.5);

    // A thousands separator that is the quote character: the quotes become blanks, so a format of
    // the table's own characters still reads the separator as one.
    VYSetUserDefault(kVYNumberDecimalPointKey, ".");
    VYSetUserDefault(kVYNumberThousandsKey, "'");
    NumFormatString format;
    NumberParts parts;
    ASSERT_EQ(vyCreateCannonicalFormat(2, &format, &parts), kVYFormatOK);
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokLeftQuote), ' ');
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokRightQuote), ' ');
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokThousands), '\'');
    vyConvertDoubleToString(1234.5, text, 1);
    EXPECT_EQ(Text(text), "1234.5");
}

TEST(CanonicalNumberFormat, StringToDouble) {
    CleanSettings clean;
    const struct {
        const char* text;
        int16_t decimals;
        double value;
    } cases[] = {
        {"12.5", 2, 12.5}, {"-3", 0, -3}, {"abc", 2, 0}, {"", 2, 0}, {"7.25 fps", 2, 7.25}, {"1,000.5", 1, 1000.5},
    };
    for (const auto& c : cases) {
        Str255 text;
        text[0] = static_cast<unsigned char>(std::strlen(c.text));
        std::memcpy(text + 1, c.text, text[0]);
        EXPECT_DOUBLE_EQ(ConvertStringToDouble(text, c.decimals), c.value) << c.text;
    }
}

}  // namespace
