/*
 * Checks that counted strings (a length byte, then that many characters) turn into integers, and
 * that numbers are written and read through format records. A format text and a parts table first
 * go through StringToFormatRec; the record it fills is then passed, with a parts table, to
 * ExtendedToString or StringToExtended. The parts table supplies the characters for the decimal
 * point and the thousands separator, and those depend on host settings that the tests share.
 * RomanParts therefore resets the settings around each format test, and a changed setting shows up
 * in a table fetched after the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/bedrock/string_numbers.h"
#include "host/settings/settings.h"

namespace {

TEST(StringToNum, DecimalTextInCountedStrings) {
    // Parsing skips leading spaces, takes one sign and stops at the first character that is not a
    // digit, so "12ab" gives 12. Text with no digits gives 0.
    const struct {
        const char* text;
        int32_t number;
    } cases[] = {
        {"256", 256},       {"-17", -17}, {"+5", 5},
        {"  42", 42},       {"12ab", 12}, {"", 0},
        {"abc", 0},         {"-", 0},     {"2147483647", 2147483647},
        {"4294967295", -1},  // past 32 bits: wraps around
    };
    for (const auto& c : cases) {
        // One length byte plus up to 255 characters fill the array exactly. The length is stored
        // first because the copy below uses it as its count.
        unsigned char s[256];
        s[0] = static_cast<unsigned char>(std::strlen(c.text));
        std::memcpy(s + 1, c.text, s[0]);
        // Starts at a value no row expects, so the rows that want 0 show that 0 was really stored
        // and n was not left alone.
        int32_t n = 99;
        StringToNum(s, &n);
        EXPECT_EQ(n, c.number) << c.text;
    }
    // Only the counted bytes are read.
    const unsigned char counted[] = {2, '1', '2', '3'};
    int32_t n = 0;
    StringToNum(counted, &n);
    EXPECT_EQ(n, 12);
}

}  // namespace

namespace {

// Takes the length from the first byte and looks for no terminator, so a count of 0 gives an empty
// string.
std::string Text(ConstStringPtr s) {
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Writes no terminator and leaves the bytes past the count as they were. The length has to fit in
// one byte, so text may hold at most 255 characters.
void Counted(const char* text, Str255 out) {
    out[0] = static_cast<unsigned char>(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

struct RomanParts {
    NumberParts parts{};
    RomanParts() {
        // The reset comes before the fetch: the table is built from the settings in force at that
        // moment, and an override left in place would end up in parts.
        VYResetHostSettings();
        VYGetNumberParts(-1, &parts);
    }
    // Runs even when an ASSERT leaves the test early, so user defaults set in one test do not
    // reach the next.
    ~RomanParts() { VYResetHostSettings(); }
};

TEST(NumberFormats, WriteThroughTheFormat) {
    RomanParts r;
    // '0' forces a digit and '#' allows one: 2.5 is "2.50" under "###0.00" but "2.5" under
    // "###0.##". 12.25 is exact in binary, so one place is a true tie, and it goes to the even
    // digit: "-12.2". The status is separate from the text, as 12345 under "##" is written in full
    // and still reported as an overflow.
    const struct {
        const char* format;
        double value;
        const char* text;
        FormatStatus status;
    } cases[] = {
        {"###0.00", 2.5, "2.50", kVYFormatOK},
        {"###0.##", 2.5, "2.5", kVYFormatOK},
        {"###0.##", 3.0, "3", kVYFormatOK},  // no point without a fraction digit
        {"###0.##", 3.996, "4", kVYFormatOK},  // rounding carries into the whole digits
        {"#,##0", 1234567, "1,234,567", kVYFormatOK},
        {"#######", 0.3, "0", kVYFormatOK},  // at least one digit
        {"#######", 719.5001, "720", kVYFormatOK},
        {"0000", 42, "0042", kVYFormatOK},
        {"##0.0", -0.04, "0.0", kVYFormatOK},  // no sign on a number written as 0
        {"##0.0", -12.25, "-12.2", kVYFormatOK},
        {"'$'#0.00' kB'", 5, "$5.00 kB", kVYFormatOK},
        {"##", 12345, "12345", kVYFormatOverflow},  // every digit, and the overflow said
        {"#0.0", std::nan(""), "NAN", kVYFormatNotANumber},
        {"#0.0", -HUGE_VAL, "-INF", kVYFormatOverflow},
    };
    for (const auto& c : cases) {
        Str255 format, text{};
        Counted(c.format, format);
        NumFormatString rec;
        // Stops the test on failure, because the record would then hold no format to write
        // through.
        ASSERT_EQ(StringToFormatRec(format, &r.parts, &rec), kVYFormatOK) << c.format;
        EXPECT_EQ(ExtendedToString(c.value, &rec, &r.parts, text), c.status) << c.format << " " << c.value;
        EXPECT_EQ(Text(text), c.text) << c.format << " " << c.value;
    }
    // A number too wide for a counted string is written as nothing.
    Str255 format, text{};
    // 1e300 has 301 whole digits and a counted string holds 255 at most, so the result is an empty
    // string and not a cut-off number.
    Counted("#0", format);
    NumFormatString rec;
    ASSERT_EQ(StringToFormatRec(format, &r.parts, &rec), kVYFormatOK);
    EXPECT_EQ(ExtendedToString(1e300, &rec, &r.parts, text), kVYFormatOverflow);
    EXPECT_EQ(text[0], 0);
}

TEST(NumberFormats, RefusedFormats) {
    RomanParts r;
    // The status tells the reasons apart. "'abc" opens a quote and does not close it, "#'x'#" puts
    // a literal between digits, "#0.0,0" has a separator after the decimal point, and ",#0" has
    // one before any digit.
    const struct {
        const char* format;
        FormatStatus status;
    } cases[] = {
        {"", kVYFormatEmpty},           {"abc", kVYFormatEmpty},
        {"0.0.0", kVYFormatExtraDecimal}, {"'abc", kVYFormatMissingQuote},
        {"#'x'#", kVYFormatMisplacedLiteral}, {"#0.0,0", kVYFormatMisplacedLiteral},
        {",#0", kVYFormatMisplacedLiteral},
    };
    for (const auto& c : cases) {
        Str255 format;
        Counted(c.format, format);
        // Left without initial values, so the refusal below has to come from what
        // StringToFormatRec stored when it failed.
        NumFormatString rec;
        EXPECT_EQ(StringToFormatRec(format, &r.parts, &rec), c.status) << c.format;
        double x = 7;
        EXPECT_EQ(StringToExtended(format, &rec, &r.parts, &x), kVYFormatBadRecord) << c.format;
    }
    // A table whose decimal point is its thousands separator cannot make formats.
    NumberParts bad = r.parts;
    // Changes a copy, because the intact r.parts is needed again for the record made below.
    VYSetNumberPartsChar(&bad, kVYTokDecimalPoint, ',');
    Str255 format;
    Counted("#0.0", format);
    NumFormatString rec;
    EXPECT_EQ(StringToFormatRec(format, &bad, &rec), kVYFormatBadPartsTable);
    // A record with a kind no format makes is refused, not read past.
    ASSERT_EQ(StringToFormatRec(format, &r.parts, &rec), kVYFormatOK);
    rec.data[0] = 99;
    Str255 text;
    EXPECT_EQ(ExtendedToString(1, &rec, &r.parts, text), kVYFormatBadRecord);
    rec.fLength = 255;
    EXPECT_EQ(ExtendedToString(1, &rec, &r.parts, text), kVYFormatBadRecord);
}

TEST(NumberFormats, ReadThroughTheFormat) {
    RomanParts r;
    // The number read so far is stored even when the status reports a problem: "12x" gives 12 with
    // kVYFormatSpuriousChars. Exponents are not taken, so "1e999" reads as 1 and stops at the 'e'.
    const struct {
        const char* format;
        const char* text;
        double value;
        FormatStatus status;
    } cases[] = {
        {"#,##0.00", "1,234.5", 1234.5, kVYFormatOK},
        {"#,##0.00", "  -3", -3, kVYFormatOK},
        {"#,##0.00", "+.25", 0.25, kVYFormatOK},
        {"#,##0.00", "abc", 0, kVYFormatNoDigits},
        {"#,##0.00", "", 0, kVYFormatNoDigits},
        {"#,##0.00", "12x", 12, kVYFormatSpuriousChars},
        {"#,##0.00", "12,", 12, kVYFormatSpuriousChars},  // a separator must stand between digits
        {"'$'#0.00' kB'", "$5.00 kB", 5, kVYFormatOK},
        {"#0", "1e999", 1, kVYFormatSpuriousChars},
    };
    for (const auto& c : cases) {
        Str255 format, text;
        Counted(c.format, format);
        Counted(c.text, text);
        NumFormatString rec;
        ASSERT_EQ(StringToFormatRec(format, &r.parts, &rec), kVYFormatOK);
        // No row expects 99, so "abc" and "" also prove that 0 is stored when there are no digits.
        double x = 99;
        EXPECT_EQ(StringToExtended(text, &rec, &r.parts, &x), c.status) << c.text;
        EXPECT_DOUBLE_EQ(x, c.value) << c.text;
    }
    // What a format writes it reads back, to its places.
    Str255 format;
    Counted("#,###,##0.000", format);
    NumFormatString rec;
    ASSERT_EQ(StringToFormatRec(format, &r.parts, &rec), kVYFormatOK);
    // Three places lose at most half a unit of the third, which is the 0.0005 in the check; the
    // 1e-9 allows for binary rounding. 1234.5678 is written as "1,234.568" and comes back 0.0002
    // away.
    for (double v : {0.0, 1.0, -1.5, 1234.5678, -987654.321, 0.0005, 1e6 + 0.001}) {
        Str255 text;
        ExtendedToString(v, &rec, &r.parts, text);
        double back = 0;
        EXPECT_EQ(StringToExtended(text, &rec, &r.parts, &back), kVYFormatOK) << Text(text);
        EXPECT_NEAR(back, v, 0.0005 + 1e-9) << Text(text);
    }
}

TEST(NumberFormats, SystemScriptCharactersFromTheUserDefaults) {
    RomanParts r;
    EXPECT_EQ(VYNumberPartsChar(r.parts, kVYTokDecimalPoint), '.');
    EXPECT_EQ(VYNumberPartsChar(r.parts, kVYTokThousands), ',');
    // Bytes as the table stores them: token k at 2k and 2k + 1.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r.parts);
    // Each token has two bytes and its character sits in the second one: token 5 is at 2 * 5 + 1 =
    // 11, token 14 at 29.
    EXPECT_EQ(bytes[3], '\'');
    EXPECT_EQ(bytes[11], '#');
    EXPECT_EQ(bytes[13], '0');
    EXPECT_EQ(bytes[21], ',');
    EXPECT_EQ(bytes[29], '.');

    // Both settings must be in place before the table is fetched. r.parts was filled earlier and
    // keeps the Roman characters.
    VYSetUserDefault(kVYNumberDecimalPointKey, ",");
    VYSetUserDefault(kVYNumberThousandsKey, ".");
    NumberParts parts;
    VYGetNumberParts(-1, &parts);
    Str255 format, text;
    Counted("#.##0,0", format);  // written in the table's own characters
    NumFormatString rec;
    ASSERT_EQ(StringToFormatRec(format, &parts, &rec), kVYFormatOK);
    ExtendedToString(1234.5, &rec, &parts, text);
    EXPECT_EQ(Text(text), "1.234,5");
    double x = 0;
    EXPECT_EQ(StringToExtended(text, &rec, &parts, &x), kVYFormatOK);
    EXPECT_DOUBLE_EQ(x, 1234.5);
    // Another script keeps its own table.
    VYGetNumberParts(static_cast<SInt16>(VYGetScriptSetting() + 1), &parts);
    // The overrides are still set here, yet the point is '.', so they apply to the set script and
    // not to its neighbour.
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokDecimalPoint), '.');

    // Values that are no single usable character leave the table as it was.
    for (const char* bad : {"ab", "5", "", "#"}) {
        VYSetUserDefault(kVYNumberDecimalPointKey, bad);
        // The separator is still "." from above. Left so, it would equal the point that the table
        // falls back to, and the pair rule tested further down would come into play instead of the
        // refusal of one bad value.
        VYSetUserDefault(kVYNumberThousandsKey, ",");
        VYGetNumberParts(-1, &parts);
        EXPECT_EQ(VYNumberPartsChar(parts, kVYTokDecimalPoint), '.') << bad;
    }
    VYSetUserDefault(kVYNumberDecimalPointKey, ".");
    VYSetUserDefault(kVYNumberThousandsKey, ".");  // both alike: the Roman pair
    VYGetNumberParts(-1, &parts);
    EXPECT_EQ(VYNumberPartsChar(parts, kVYTokThousands), ',');
}

}  // namespace
