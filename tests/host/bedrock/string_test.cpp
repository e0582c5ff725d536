/*
 * Checks reference-counted strings through their whole life: made from bytes, C strings, counted
 * strings or formats, converted to other encodings, compared, searched and edited. Lengths and
 * ranges count UTF-16 units while buffers count bytes, so many expectations turn on the difference
 * between the two. The helpers make strings from UTF-8 and turn results back into byte vectors or
 * std::string for comparison. A string that is created here belongs to the test, which hands it to
 * a Released or releases it by hand.
 */
#include "host/bedrock/bkstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Releases its reference at the end of the scope, after a failed ASSERT too. Make one per
// reference, since a copy would release the same one twice. The reference may be null, because
// refused strings are wrapped as well.
struct Released {
    BKTypeRef ref;
    ~Released() { BKRelease(ref); }
};

// The caller owns the result and has to release it.
BKStringRef FromUTF8(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

// Converts the whole string into a fixed buffer of 256 bytes and returns the bytes written. max
// may be lowered to imitate a full buffer but must not exceed 256. external asks for a byte order
// mark in front, and converted receives the number of UTF-16 units used up.
std::vector<uint8_t> Bytes(BKStringRef s, BKStringEncoding enc, UInt8 loss, BKIndex* converted = nullptr,
                           BKIndex max = 256, bool external = false) {
    std::vector<uint8_t> buf(256);
    BKIndex used = 0;
    const BKIndex n = BKStringGetBytes(s, BKRangeMake(0, BKStringGetLength(s)), enc, loss, external,
                                       buf.data(), max, &used);
    if (converted) *converted = n;
    // Cuts the buffer to what was written, so comparing vectors checks the length as well as the
    // content.
    buf.resize(static_cast<size_t>(used));
    return buf;
}

// Takes ints so that character literals and hex values can share one list. Each is narrowed to a
// byte, so keep them within 0 to 255.
std::vector<uint8_t> V(std::initializer_list<int> v) {
    return std::vector<uint8_t>(v.begin(), v.end());
}

// "Grüße 日本 🎬": Latin letters, two CJK characters and one character outside the basic plane.
const char* kMixed =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xAC";

TEST(Strings, LossyConversionWritesOneQuestionMarkPerCharacter) {
    BKStringRef s = FromUTF8(kMixed);
    Released r{s};
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(BKStringGetLength(s), 11);  // the film frame is two UTF-16 units
    // ü and ß exist in the three 8-bit sets but under different codes: FC and DF in the two Latin
    // sets, 9F and A7 in the Roman one. The CJK characters and the film frame exist in none of the
    // four and become '?'.
    struct {
        BKStringEncoding encoding;
        std::vector<uint8_t> want;
    } cases[] = {
        {kBKStringEncodingASCII, V({'G', 'r', '?', '?', 'e', ' ', '?', '?', ' ', '?'})},
        {kBKStringEncodingISOLatin1, V({'G', 'r', 0xFC, 0xDF, 'e', ' ', '?', '?', ' ', '?'})},
        {kBKStringEncodingWindowsLatin1, V({'G', 'r', 0xFC, 0xDF, 'e', ' ', '?', '?', ' ', '?'})},
        {kBKStringEncodingOrvaneRoman, V({'G', 'r', 0x9F, 0xA7, 'e', ' ', '?', '?', ' ', '?'})},
    };
    for (auto& t : cases) {
        BKIndex converted = 0;
        EXPECT_EQ(Bytes(s, t.encoding, '?', &converted), t.want) << std::hex << t.encoding;
        // Ten bytes come out for eleven units, because the film frame uses two units and yields
        // one '?'.
        EXPECT_EQ(converted, 11);
    }
    // Without a loss byte the conversion stops at the first character the encoding lacks.
    BKIndex converted = 0;
    EXPECT_EQ(Bytes(s, kBKStringEncodingASCII, 0, &converted), V({'G', 'r'}));
    EXPECT_EQ(converted, 2);
    EXPECT_EQ(Bytes(s, kBKStringEncodingISOLatin1, 0, &converted), V({'G', 'r', 0xFC, 0xDF, 'e', ' '}));
    // Six units come before the first CJK character, which Latin-1 lacks.
    EXPECT_EQ(converted, 6);
    // A full buffer never splits a character: 'ü' needs two bytes and only one is left.
    EXPECT_EQ(Bytes(s, kBKStringEncodingUTF8, 0, &converted, 3), V({'G', 'r'}));
    // The count also tells a caller where to go on: two units are done, so the next call would
    // start at unit 2 with an empty buffer.
    EXPECT_EQ(converted, 2);
    // Measuring only.
    BKIndex used = 0;
    // With no buffer the call still reports the size needed. Here that is 19 bytes: 2 for "Gr", 4
    // for "üß", 2 for "e ", 6 for the CJK pair, 1 for the space and 4 for the film frame.
    EXPECT_EQ(BKStringGetBytes(s, BKRangeMake(0, 11), kBKStringEncodingUTF8, 0, false, nullptr, 0, &used),
              11);
    EXPECT_EQ(used, static_cast<BKIndex>(std::string(kMixed).size()));
    // The maximum is worked out from the length alone, so it is an upper bound and may exceed the
    // real size.
    EXPECT_LE(used, BKStringGetMaximumSizeForEncoding(11, kBKStringEncodingUTF8));
}

TEST(Strings, DecodingIsStrictAndRoundTrips) {
    // Malformed input gives no string at all, not a repaired one. C0 AF would be '/' in a form
    // longer than needed, ED A0 80 would be the lone surrogate U+D800, and F4 90 80 80 would be
    // U+110000, one past the last code point. With external set, a leading byte order mark picks
    // the byte order and is dropped from the text.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        BKStringEncoding encoding;
        bool external;
        std::u16string want;  // empty with valid=false: refused
        bool valid;
    } cases[] = {
        {"utf8", V({0x47, 0xC3, 0xBC}), kBKStringEncodingUTF8, false, u"G\u00FC", true},
        {"utf8 bom", V({0xEF, 0xBB, 0xBF, 'a'}), kBKStringEncodingUTF8, true, u"a", true},
        {"overlong slash", V({0xC0, 0xAF}), kBKStringEncodingUTF8, false, u"", false},
        {"encoded surrogate", V({0xED, 0xA0, 0x80}), kBKStringEncodingUTF8, false, u"", false},
        {"truncated", V({'a', 0xE6, 0x97}), kBKStringEncodingUTF8, false, u"", false},
        {"beyond U+10FFFF", V({0xF4, 0x90, 0x80, 0x80}), kBKStringEncodingUTF8, false, u"", false},
        {"ascii high", V({'a', 0x80}), kBKStringEncodingASCII, false, u"", false},
        {"orvane roman", V({0x8A, 0xA5, 0xDB}), kBKStringEncodingOrvaneRoman, false, u"\u00E4\u2022\u20AC",
         true},
        {"windows latin1", V({0x80, 0x99, 0xE9}), kBKStringEncodingWindowsLatin1, false,
         u"\u20AC\u2122\u00E9", true},
        {"windows unassigned", V({0x81}), kBKStringEncodingWindowsLatin1, false, u"", false},
        {"utf16 bom le", V({0xFF, 0xFE, 'h', 0, 'i', 0}), kBKStringEncodingUnicode, true, u"hi", true},
        {"utf16 no bom is big-endian", V({0, 'h', 0, 'i'}), kBKStringEncodingUnicode, true, u"hi", true},
        {"utf16be", V({0x30, 0x42}), kBKStringEncodingUTF16BE, false, u"\u3042", true},
        {"utf16le odd", V({0x42, 0x30, 0x00}), kBKStringEncodingUTF16LE, false, u"", false},
        {"unknown encoding", V({'a'}), 0x7777, false, u"", false},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.name);
        BKStringRef s = BKStringCreateWithBytes(kBKAllocatorDefault, t.bytes.data(),
                                                static_cast<BKIndex>(t.bytes.size()), t.encoding, t.external);
        Released r{s};
        if (!t.valid) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        // Sized before the call, because BKStringGetCharacters fills memory that the caller
        // provides.
        std::u16string got(static_cast<size_t>(BKStringGetLength(s)), u'\0');
        ASSERT_TRUE(BKStringGetCharacters(s, BKRangeMake(0, BKStringGetLength(s)),
                                          reinterpret_cast<UniChar*>(got.data())));
        EXPECT_EQ(got, t.want);
        // Written back without the marks, the bytes come out the same.
        if (!t.external) {
            // Rows with external set are left out: their mark is gone from the string, so EF BB BF
            // 61 would come back as 61 alone.
            EXPECT_EQ(Bytes(s, t.encoding, 0), t.bytes);
        }
    }
    BKStringRef s = FromUTF8("hi");
    Released r{s};
    // Asked for a mark, the plain Unicode encoding writes FE FF and then big-endian units, the
    // same order it assumes when it reads text without a mark.
    EXPECT_EQ(Bytes(s, kBKStringEncodingUnicode, 0, nullptr, 256, true), V({0xFE, 0xFF, 0, 'h', 0, 'i'}));
}

TEST(Strings, CStringsPascalStringsAndRanges) {
    BKStringRef s = FromUTF8(kMixed);
    Released r{s};
    char buf[64];
    ASSERT_TRUE(BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ(buf, kMixed);
    EXPECT_FALSE(BKStringGetCString(s, buf, 5, kBKStringEncodingUTF8));  // does not fit
    // A failed conversion leaves an empty C string, so the text of the earlier call is not
    // mistaken for a result.
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingASCII));  // cannot be encoded

    // The first byte is the count, 5. The last character is one byte in Roman and two in UTF-8.
    const unsigned char pascal[] = {5, 'c', 'l', 'i', 'p', 0x8A};
    BKStringRef p = BKStringCreateWithPascalString(kBKAllocatorDefault, pascal, kBKStringEncodingOrvaneRoman);
    Released rp{p};
    ASSERT_TRUE(BKStringGetCString(p, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ(buf, "clip\xC3\xA4");

    // 9 + 3 = 12 is past the 11 units. The range is refused whole and not shortened to fit.
    EXPECT_EQ(BKStringCreateWithSubstring(kBKAllocatorDefault, s, BKRangeMake(9, 3)),
              nullptr);  // runs past the end
    EXPECT_EQ(BKStringCreateWithSubstring(kBKAllocatorDefault, s, BKRangeMake(-1, 1)), nullptr);
    UniChar one;
    // Position 11 is the end of the string, so even one unit from there is out of range. The
    // single-character call below has no way to report failure and gives 0.
    EXPECT_FALSE(BKStringGetCharacters(s, BKRangeMake(11, 1), &one));
    EXPECT_EQ(BKStringGetCharacterAtIndex(s, 11), 0);
    // Five units cover "Grüße", which takes seven bytes in UTF-8.
    BKStringRef sub = BKStringCreateWithSubstring(kBKAllocatorDefault, s, BKRangeMake(0, 5));
    Released rs{sub};
    ASSERT_TRUE(BKStringGetCString(sub, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ(buf,
                 "Gr\xC3\xBC\xC3\x9F"
                 "e");
}

TEST(Strings, CompareFindAndEdit) {
    // Without options the order follows the character codes, which puts capitals before small
    // letters. Ignoring case also works beyond ASCII, as the German and Cyrillic rows show.
    struct {
        const char* a;
        const char* b;
        BKOptionFlags options;
        BKComparisonResult want;
    } compares[] = {
        {"abc", "abc", 0, kBKCompareEqualTo},
        {"abc", "abd", 0, kBKCompareLessThan},
        {"abcd", "abc", 0, kBKCompareGreaterThan},
        {"ABC", "abc", 0, kBKCompareLessThan},
        {"ABC", "abc", kBKCompareCaseInsensitive, kBKCompareEqualTo},
        {"\xC3\x84RGER", "\xC3\xA4rger", kBKCompareCaseInsensitive, kBKCompareEqualTo},  // Ä / ä
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", kBKCompareCaseInsensitive,
         kBKCompareEqualTo},
    };
    for (auto& t : compares) {
        BKStringRef a = FromUTF8(t.a), b = FromUTF8(t.b);
        Released ra{a}, rb{b};
        EXPECT_EQ(BKStringCompare(a, b, t.options), t.want) << t.a << " / " << t.b;
    }

    BKStringRef name = FromUTF8("my.clip.final.MOV");
    BKStringRef dot = FromUTF8(".");
    BKStringRef mov = FromUTF8(".mov");
    Released rn{name}, rd{dot}, rm{mov};
    BKRange found{};
    // The name has 17 units, with dots at 2, 7 and 13. Searching backwards finds the one at 13,
    // but the location is still counted from the start.
    ASSERT_TRUE(BKStringFindWithOptions(name, dot, BKRangeMake(0, 17), kBKCompareBackwards, &found));
    EXPECT_EQ(found.location, 13);
    ASSERT_TRUE(BKStringFindWithOptions(name, dot, BKRangeMake(0, 17), 0, &found));
    EXPECT_EQ(found.location, 2);
    // Units 3 to 6 are "clip"; the next dot, at 7, lies just outside the range.
    EXPECT_FALSE(BKStringFindWithOptions(name, dot, BKRangeMake(3, 4), 0, &found));
    EXPECT_FALSE(BKStringFindWithOptions(name, mov, BKRangeMake(0, 17), 0, &found));
    EXPECT_TRUE(BKStringFindWithOptions(name, mov, BKRangeMake(0, 17), kBKCompareCaseInsensitive, &found));
    EXPECT_FALSE(BKStringFindWithOptions(name, dot, BKRangeMake(0, 18), 0, &found));  // range past the end
    BKStringRef upperMov = FromUTF8(".MOV");
    Released ru{upperMov};
    EXPECT_TRUE(BKStringHasSuffix(name, upperMov));
    EXPECT_FALSE(BKStringHasSuffix(name, mov));

    // 20 is the most units the copy may hold. The name takes 17, and swapping the 4 units of
    // ".MOV" for the 5 of ".jpeg" makes 18.
    BKMutableStringRef m = BKStringCreateMutableCopy(kBKAllocatorDefault, 20, name);
    Released rmut{m};
    BKStringRef jpeg = FromUTF8(".jpeg");
    Released rj{jpeg};
    ASSERT_TRUE(BKStringReplace(m, BKRangeMake(13, 4), jpeg));
    char buf[64];
    ASSERT_TRUE(BKStringGetCString(m, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ(buf, "my.clip.final.jpeg");
    EXPECT_FALSE(BKStringAppendCString(m, "-long", kBKStringEncodingUTF8));  // would pass the 20 limit
    // A refused append changes nothing: 18 + 5 would be 23, and no part of "-long" is added.
    ASSERT_TRUE(BKStringGetCString(m, buf, sizeof buf, kBKStringEncodingUTF8));
    EXPECT_STREQ(buf, "my.clip.final.jpeg");
    BKStringRef bang = FromUTF8("!!");
    Released rb2{bang};
    // 18 + 2 reaches the limit of 20 exactly, which is allowed. Deleting 3 units from 18 would
    // then end at 21, past the text, and is refused, while 13 + 7 ends right at 20.
    EXPECT_TRUE(BKStringAppend(m, bang));
    EXPECT_FALSE(BKStringDelete(m, BKRangeMake(18, 3)));
    EXPECT_TRUE(BKStringDelete(m, BKRangeMake(13, 7)));
    // The cast gets past the compiler, so the refusal has to come from the string itself at run
    // time.
    EXPECT_FALSE(BKStringAppend(const_cast<BKMutableStringRef>(name), dot));  // immutable
    // A maximum of 0 means no limit, or the nine units appended next would not fit.
    BKMutableStringRef padded = BKStringCreateMutable(kBKAllocatorDefault, 0);
    Released rpad{padded};
    BKStringAppendCString(padded, " \t .mov \n", kBKStringEncodingUTF8);
    BKStringTrimWhitespace(padded);
    EXPECT_EQ(BKStringCompare(padded, mov, 0), kBKCompareEqualTo);

    BKCharacterSetRef upper = BKCharacterSetGetPredefined(kBKCharacterSetUppercaseLetter);
    EXPECT_TRUE(BKCharacterSetIsCharacterMember(upper, 'Q'));
    // U+00C4 is Ä, so the set reaches beyond ASCII.
    EXPECT_TRUE(BKCharacterSetIsCharacterMember(upper, 0x00C4));
    EXPECT_FALSE(BKCharacterSetIsCharacterMember(upper, 'q'));
    EXPECT_FALSE(BKCharacterSetIsCharacterMember(upper, '1'));
}

}  // namespace

namespace {

// A null reference becomes "<null>", so a table row can expect a refusal in the same column as
// ordinary text. Other text must fit 256 bytes with its terminator.
std::string UTF8Of(BKStringRef s) {
    if (!s) return "<null>";
    char buf[256];
    EXPECT_TRUE(BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8));
    return buf;
}

// Passes its arguments on as a va_list, so nothing checks their types: each must match its
// conversion, such as a long for %ld. The format string is released once the result exists, and
// the caller owns that result.
BKStringRef Format(const char* format, ...) {
    BKStringRef f = FromUTF8(format);
    va_list args;
    va_start(args, format);
    BKStringRef out = BKStringCreateWithFormatAndArguments(kBKAllocatorDefault, nullptr, f, args);
    va_end(args);
    BKRelease(f);
    return out;
}

}  // namespace

TEST(Strings, FormattedStrings) {
    BKStringRef word = FromUTF8("Kompressor \xC3\xBC");
    Released w{word};
    struct Case {
        const char* name;
        BKStringRef made;
        const char* expected;
    };
    // All the Format calls run while the table is being built, so word has to stay alive until
    // then. The rows hold plain references that do not release themselves.
    const Case cases[] = {
        {"string and C string", Format("%@%s\n", word, "and some more."), "Kompressor \xC3\xBC" "and some more.\n"},
        {"Roman high bytes", Format("[%s]", "\x8A"), "[\xC3\xA4]"},
        {"numbers and percent", Format("%d %i %u %ld %lu 100%%", -7, 8, 4294967295u, -40000000000L, 9UL),
         "-7 8 4294967295 -40000000000 9 100%"},
        {"no conversions", Format("plain"), "plain"},
        {"null string argument", Format("%@", static_cast<BKStringRef>(nullptr)), "<null>"},
        {"null C string", Format("%s", static_cast<const char*>(nullptr)), "<null>"},
        {"width is not taken", Format("%5d", 3), "<null>"},
        {"unknown conversion", Format("%f", 1.0), "<null>"},
        {"lone percent at the end", Format("50%"), "<null>"},
        {"long of a string", Format("%l@", word), "<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UTF8Of(c.made), c.expected) << c.name;
        // Each row is released by hand here, including rows whose reference is null.
        BKRelease(c.made);
    }
    BKStringRef number = BKStringCreateWithCString(kBKAllocatorDefault, "x", kBKStringEncodingUTF8);
    Released n{number};
    // The string "x" serves as the format itself. It has no conversions, so no further arguments
    // are read.
    BKStringRef viaDots = BKStringCreateWithFormat(kBKAllocatorDefault, nullptr, number);
    EXPECT_EQ(UTF8Of(viaDots), "x");
    BKRelease(viaDots);
    EXPECT_EQ(BKStringCreateWithFormat(kBKAllocatorDefault, nullptr, nullptr), nullptr);
}
