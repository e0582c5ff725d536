#include "host/bedrock/text_utils.h"

#include <gtest/gtest.h>

#include <string>

#include "host/settings/settings.h"

namespace {

// A length-prefixed string of Orvane Roman bytes.
std::string P(const std::string& s) {
    return std::string(1, static_cast<char>(s.size())) + s;
}
ConstStringPtr U(const std::string& p) {
    return reinterpret_cast<ConstStringPtr>(p.data());
}

// Orvane Roman bytes of a few letters with marks.
const std::string kEAcute = "\x8E";   // é
const std::string kEGrave = "\x8F";   // è
const std::string kCapEAcute = "\x83";  // É
const std::string kAUmlaut = "\x8A";  // ä
const std::string kCapAUmlaut = "\x80";  // Ä
const std::string kSharpS = "\xA7";   // ß

TEST(TextUtils, RelStringAndEqualStringByCaseAndMarks) {
    struct Case {
        std::string a, b;
        bool caseSensitive, diacSensitive;
        int order;
    };
    const Case cases[] = {
        {"", "", true, true, 0},
        {"", "a", true, true, -1},
        {"abc", "ab", false, false, 1},
        {"abc", "abd", true, true, -1},
        {"ABC", "abc", false, false, 0},
        {"ABC", "abc", true, false, -1},  // capitals first
        {"abc", "ABC", true, true, 1},
        {"caf" + kEAcute, "cafe", false, false, 0},
        {"caf" + kEAcute, "cafe", false, true, 1},  // e before é
        {"caf" + kEAcute, "caff", false, true, -1},  // é before f, however marks count
        {"caf" + kEAcute, "CAF" + kCapEAcute, false, true, 0},
        {"caf" + kEAcute, "CAF" + kCapEAcute, true, true, 1},
        {"caf" + kEAcute, "CAFE", true, false, 1},  // marks do not count, case does
        {kEAcute, kEGrave, false, false, 0},
        {kEAcute, kEGrave, false, true, 1},  // upper-cased: É (U+00C9) after È (U+00C8)
        {kAUmlaut + "b", "Ab", false, false, 0},
        {kCapAUmlaut, kAUmlaut, true, true, -1},
        {"stra" + kSharpS + "e", "strasse", false, false, 1},  // ß is its own letter, after s
        {"item 10", "item 9", false, false, -1},  // character by character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b + " case " + std::to_string(c.caseSensitive) + " marks " +
                     std::to_string(c.diacSensitive));
        const std::string a = P(c.a), b = P(c.b);
        const int want = c.order;
        EXPECT_EQ(RelString(U(a), U(b), c.caseSensitive, c.diacSensitive), want);
        EXPECT_EQ(RelString(U(b), U(a), c.caseSensitive, c.diacSensitive), -want);
        EXPECT_EQ(EqualString(U(a), U(b), c.caseSensitive, c.diacSensitive), want == 0);
    }
    EXPECT_EQ(RelString(nullptr, U(P("")), true, true), 0);
    EXPECT_EQ(RelString(nullptr, U(P("a")), true, true), -1);
}

TEST(TextUtils, IdenticalTextIgnoresOnlyCase) {
    struct Case {
        std::string a, b;
        SInt16 result;
    };
    const Case cases[] = {
        {"video/mp4", "VIDEO/MP4", 0},
        {"video/mp4", "video/mp4 ", 1},
        {"", "", 0},
        {"caf" + kEAcute, "CAF" + kCapEAcute, 0},
        {"caf" + kEAcute, "cafe", 1},
        {kAUmlaut, kCapAUmlaut, 0},
        {"a", "b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " | " + c.b);
        EXPECT_EQ(IdenticalText(c.a.data(), c.b.data(), static_cast<SInt16>(c.a.size()),
                                static_cast<SInt16>(c.b.size()), nullptr),
                  c.result);
    }
    EXPECT_EQ(IdenticalText("abc", "abd", 2, 2, nullptr), 0);  // only the lengths given count
    EXPECT_EQ(IdenticalText("abc", "abc", -1, 0, nullptr), 0);
    EXPECT_EQ(IdenticalText(nullptr, "a", 1, 1, nullptr), 1);
}

TEST(TextUtils, CharacterTypeOfRomanAndDoubleByteText) {
    struct Case {
        std::string text;
        SInt16 offset;
        SInt16 script;
        SInt16 type;
    };
    const Case cases[] = {
        {"a", 0, 0, kVYCharAscii},
        {"Q", 0, 0, kVYCharAscii | kVYCharUpper},
        {"7", 0, 0, kVYPunctNumber},
        {".", 0, 0, kVYPunctNormal},
        {" ", 0, 0, kVYPunctBlank},
        {"+", 0, 0, kVYPunctSymbol},
        {"$", 0, 0, kVYPunctSymbol},
        {"\x8E", 0, 0, kVYCharOtherLetter},                // é
        {"\x83", 0, 0, kVYCharOtherLetter | kVYCharUpper},  // É
        {"\t", 0, 0, kVYPunctNormal},
        // Shift-JIS: あ (82 A0) from either byte, a full-width 1 (82 50), half-width katakana ｱ (B1),
        // the lead byte alone, an ASCII letter after a character.
        {"\x82\xA0", 0, 1, kVYCharDoubleByte},
        {"\x82\xA0", 1, 1, static_cast<SInt16>(kVYCharOtherLetter | kVYCharDoubleByte)},
        {"\x82\x50", 1, 1, static_cast<SInt16>(kVYPunctNumber | kVYCharDoubleByte)},
        {"\x82\x60", 1, 1, static_cast<SInt16>(kVYCharOtherLetter | kVYCharUpper | kVYCharDoubleByte)},  // Ａ
        {"\xB1", 0, 1, kVYCharOtherLetter},
        {"\x82\xA0z", 2, 1, kVYCharAscii},
        {"\x80", 0, 1, kVYCharPunctuation},  // no character
        // Korean: 가 (B0 A1).
        {"\xB0\xA1", 1, 3, static_cast<SInt16>(kVYCharOtherLetter | kVYCharDoubleByte)},
        {"a", 0, 4, kVYCharPunctuation},  // no such script
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.offset) + " script " +
                     std::to_string(c.script));
        EXPECT_EQ(CharacterType(c.text.data(), c.offset, c.script), c.type);
    }
    // The number filter's test: digits and ordinary punctuation pass, letters do not.
    EXPECT_EQ(CharacterType("5", 0, 0) & 0x0F07, 0x0100);
    EXPECT_EQ(CharacterType(",", 0, 0) & 0x0F07, 0);
    EXPECT_NE(CharacterType("x", 0, 0) & 0x0F07, 0);
    EXPECT_EQ(CharacterType(nullptr, 0, 0), kVYCharPunctuation);
    EXPECT_EQ(CharacterType("a", -1, 0), kVYCharPunctuation);
    // -1 is the application's script.
    VYSetUserDefault(kVYScriptKey, "1");
    EXPECT_EQ(CharacterType("\x82\xA0", 1, -1), static_cast<SInt16>(kVYCharOtherLetter | kVYCharDoubleByte));
    VYResetHostSettings();
    EXPECT_EQ(CharacterType("\x82\xA0", 1, -1), kVYPunctNormal);  // Roman: 0xA0 is the dagger
}

}  // namespace
