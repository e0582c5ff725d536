// The host's UTF-8 and UTF-16 conversions: well-formed text both ways, and every kind of
// malformed sequence refused (with the output left as it was), in each of the three forms.
#include "host/core/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the conversions against tables that pair one text in UTF-8 and UTF-16, so a single row
// drives the UTF-8 to UTF-16, UTF-16 to UTF-8 and big-endian UTF-16 to UTF-8 calls. The big-endian
// bytes are built inside the tests from the same units, so the tables need no third column. The
// refusal tests fill the output with a known word first and expect to find it there afterwards.
// The last test calls the single code point writer directly.
struct Case {
    const char* name;
    // Holds its own length, so the embedded nul row, built with an explicit length of 3, keeps the
    // byte after the nul.
    std::string utf8;
    std::u16string utf16;
};

// Text both forms hold: each length of UTF-8 sequence, at the edges of its range.
const Case kWellFormed[] = {
    {"empty", "", u""},
    {"ascii", "abc\x7F", u"abc\x7F"},
    {"two bytes", "caf\xC3\xA9 \xC2\x80 \xDF\xBF", u"caf\u00E9 \u0080 \u07FF"},
    {"three bytes", "\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",
     u"\u0800 \u20AC \uD7FF \uE000 \uFFFF"},
    {"four bytes", "\xF0\x90\x80\x80 \xF0\x9F\x8E\xAC \xF4\x8F\xBF\xBF", u"\U00010000 \U0001F3AC \U0010FFFF"},
    {"embedded nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

TEST(Unicode, WellFormedTextConvertsBothWays) {
    for (const Case& c : kWellFormed) {
        std::u16string units;
        EXPECT_TRUE(VYUTF8ToUTF16(c.utf8, &units)) << c.name;
        EXPECT_EQ(c.utf16, units) << c.name;
        std::string bytes;
        EXPECT_TRUE(VYUTF16ToUTF8(c.utf16, &bytes)) << c.name;
        EXPECT_EQ(c.utf8, bytes) << c.name;
        // The same units stored big-endian.
        std::string stored;
        // The high byte goes first, so U+20AC is stored as 20 AC. Shifting gives this order
        // whatever the byte order of the machine running the test.
        for (char16_t u : c.utf16) {
            stored += static_cast<char>(u >> 8);
            stored += static_cast<char>(u & 0xFF);
        }
        // Emptied so that the text left by the previous conversion cannot pass for this one's
        // result.
        bytes.clear();
        // The length is in bytes, twice the number of units; the empty row passes 0.
        EXPECT_TRUE(VYUTF16BEToUTF8(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &bytes))
            << c.name;
        EXPECT_EQ(c.utf8, bytes) << c.name;
    }
}

TEST(Unicode, MalformedUTF8IsRefused) {
    const struct {
        const char* name;
        std::string bytes;
    } kBad[] = {
        {"stray continuation byte", "a\x80"},
        {"overlong two-byte lead C0", "\xC0\xAF"},
        {"overlong two-byte lead C1", "\xC1\xBF"},
        {"overlong three-byte form", "\xE0\x9F\xBF"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF"},
        {"high surrogate coded in UTF-8", "\xED\xA0\x80"},
        {"low surrogate coded in UTF-8", "\xED\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"lead byte FF", "\xFF"},
        {"truncated at the end", "ab\xE2\x82"},
        {"lead without its continuation", "\xC3(b"},
        {"continuation cut short by a new lead", "\xF0\x9F\xC3\xA9"},
    };
    for (const auto& b : kBad) {
        // A converter that wrote as it went would fail here: "ab\xE2\x82" has two good letters
        // before the truncated sequence, and neither may reach the output.
        std::u16string out = u"kept";
        EXPECT_FALSE(VYUTF8ToUTF16(b.bytes, &out)) << b.name;
        EXPECT_EQ(u"kept", out) << b.name;
    }
}

TEST(Unicode, MalformedUTF16IsRefused) {
    const struct {
        const char* name;
        std::u16string units;
    } kBad[] = {
        {"high surrogate at the end", u"a\xD800"},
        {"high surrogate before a letter", u"\xD83Cz"},
        {"two high surrogates", u"\xD83C\xD83C\xDFAC"},
        {"low surrogate alone", u"\xDFAC"},
        {"low surrogate before its high one", u"\xDFAC\xD83C"},
    };
    for (const auto& b : kBad) {
        std::string out = "kept";
        EXPECT_FALSE(VYUTF16ToUTF8(b.units, &out)) << b.name;
        EXPECT_EQ("kept", out) << b.name;
        std::string stored;
        for (char16_t u : b.units) {
            stored += static_cast<char>(u >> 8);
            stored += static_cast<char>(u & 0xFF);
        }
        // The output still holds "kept" from the check above, so it needs no new value.
        EXPECT_FALSE(VYUTF16BEToUTF8(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &out))
            << b.name;
        EXPECT_EQ("kept", out) << b.name;
    }
    // Stored UTF-16 of an odd length has half a unit at the end.
    const uint8_t odd[] = {0x00, 'a', 0x00};
    std::string out = "kept";
    // The first two bytes are a whole 'a', yet the spare third byte makes the entire input
    // refused.
    EXPECT_FALSE(VYUTF16BEToUTF8(odd, sizeof odd, &out));
    EXPECT_EQ("kept", out);
}

TEST(Unicode, PutUTF8RefusesWhatUTF8CannotHold) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(4u, VYPutUTF8(0x10FFFF, buf));
    EXPECT_EQ(std::string("\xF4\x8F\xBF\xBF"), std::string(buf, 4));
    // The two ends of the surrogate range and the first value past U+10FFFF. A return of 0 means
    // that no byte was written.
    for (uint32_t cp : {0xD800u, 0xDFFFu, 0x110000u}) {
        char untouched[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(0u, VYPutUTF8(cp, untouched)) << std::hex << cp;
        EXPECT_EQ(std::string("xxxx"), std::string(untouched, 4)) << std::hex << cp;
    }
}

}  // namespace
