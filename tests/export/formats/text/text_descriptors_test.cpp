// The text descriptor writer's pieces: bounded sample reading (hostile samples as a table), time
// stamps, the descriptor forms, the style table rules and the styled text writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export/formats/text/text_descriptors.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"

using namespace spit_text;

namespace {

// High byte first, since the sample format is big-endian: 0x0102 becomes the bytes 01 02.
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, uint16_t(v >> 16)); Put16(b, uint16_t(v)); }

// The size field counts its own eight header bytes as well as the body, so an empty body gives a
// size of 8. Exactly four characters of the type are read, which is why "end " needs its trailing
// space.
std::vector<uint8_t> Atom(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> a;
    Put32(a, uint32_t(8 + body.size()));
    for (int i = 0; i < 4; ++i) a.push_back(uint8_t(type[i]));
    a.insert(a.end(), body.begin(), body.end());
    return a;
}

// The 16-bit length covers the text only; the atoms follow it directly with no padding. "Hello"
// alone gives 00 05 and five bytes. The cast keeps 16 bits, so texts passed here must stay below
// 65536 bytes.
std::vector<uint8_t> Sample(const std::string& text, const std::vector<std::vector<uint8_t>>& atoms) {
    std::vector<uint8_t> s;
    Put16(s, uint16_t(text.size()));
    s.insert(s.end(), text.begin(), text.end());
    for (const auto& a : atoms) s.insert(s.end(), a.begin(), a.end());
    return s;
}

// Goes through StoreStyleEntry rather than spelling the bytes out, so the tests follow the stored
// layout if it changes. Fields not set here keep the defaults of StyleEntry.
std::vector<uint8_t> Style(int32_t start, int16_t font, uint8_t face, int16_t size, RGB16 c) {
    std::vector<uint8_t> b(kStyleEntrySize);
    StyleEntry e;
    e.startChar = start;
    e.font = font;
    e.face = face;
    e.size = size;
    e.colour = c;
    StoreStyleEntry(b.data(), e);
    return b;
}

// The 16-bit count is taken from the entries given, so this atom is always consistent. Tests that
// need a wrong count build the body by hand.
std::vector<uint8_t> Styl(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> body;
    Put16(body, uint16_t(entries.size()));
    for (const auto& e : entries) body.insert(body.end(), e.begin(), e.end());
    return Atom("styl", body);
}

// A flattened hypertext container: one link per (start, end, url).
std::vector<uint8_t> Hypertext(const std::vector<Link>& links) {
    VYAtomContainer c = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot stand in a function that returns a vector.
    EXPECT_EQ(VYNewAtomContainer(&c), kErrNone);
    VYAtom wtxt = 0;
    EXPECT_EQ(VYInsertChild(c, kParentAtomIsContainer, FourCC("wtxt"), 1, 0, 0, nullptr, &wtxt), kErrNone);
    // The nesting is wtxt, then one htxt per link holding strt, end and evnt; evnt holds actn, and
    // actn holds whic and parm. Only htxt repeats, so it is inserted with an id of 0 while its
    // single children get a fixed one.
    for (const Link& l : links) {
        VYAtom h = 0, evnt = 0, actn = 0, leaf = 0;
        uint8_t b[4];
        VYInsertChild(c, wtxt, FourCC("htxt"), 0, 0, 0, nullptr, &h);
        StoreBE32(b, l.start);
        VYInsertChild(c, h, FourCC("strt"), 1, 0, 4, b, &leaf);
        StoreBE32(b, l.end);
        VYInsertChild(c, h, FourCC("end "), 1, 0, 4, b, &leaf);
        // The event is told by the atom's id, not its type: the id is itself the four-character
        // code "clik".
        VYInsertChild(c, h, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), 0, 0, nullptr, &evnt);
        VYInsertChild(c, evnt, FourCC("actn"), 1, 0, 0, nullptr, &actn);
        StoreBE32(b, 0x1802);
        VYInsertChild(c, actn, FourCC("whic"), 1, 0, 4, b, &leaf);
        // The stored size includes the terminating zero, so a 17-character URL takes 18 bytes. The
        // reading test expects the URL back without it.
        VYInsertChild(c, actn, FourCC("parm"), 1, 0, int32_t(l.url.size() + 1), l.url.c_str(), &leaf);
    }
    // The bytes are copied out before the container is disposed of, as the handle's block must not
    // be read after that.
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(*c), reinterpret_cast<uint8_t*>(*c) + GetHandleSize(c));
    VYDisposeAtomContainer(c);
    return Atom("htxt", bytes);
}

// Gives each font id a name that shows the id, so an expected text such as F7 proves which font
// was looked up.
std::string NameOf(int16_t id) { return "F" + std::to_string(id); }

}  // namespace

// The part after the point is the rest of the second counted in fractions, rounded down, padded to
// the digits of the largest value it can have. For 900 at scale 600 the rest is 300: with 10
// fractions that is 5, with 30 it is 15, and with 1001 it is 500.5, written 0500. A fraction of
// 1000 needs three digits, as its largest value is 999.
TEST(TextTimeStamp, DigitsFollowTheTimeFraction) {
    struct Case {
        int64_t time;
        // scale is the number of time units in a second; fraction is the number of parts the stamp
        // divides a second into.
        int32_t scale, fraction;
        const char* stamp;
    } cases[] = {
        {1200, 600, 600, "[00:00:02.000]"},
        {3600, 600, 600, "[00:00:06.000]"},
        {900, 600, 10, "[00:00:01.5]"},
        {900, 600, 30, "[00:00:01.15]"},
        {900, 600, 600, "[00:00:01.300]"},
        {900, 600, 1001, "[00:00:01.0500]"},
        {600 * (3 * 3600 + 25 * 60 + 7) + 60, 600, 600, "[03:25:07.060]"},
        {0, 1000, 1000, "[00:00:00.000]"},
        // A fraction finer than four digits is written in ten-thousandths.
        {44100 + 441, 44100, 44100, "[00:00:01.0100]"},
        // Past the two hour digits the stamp stays at the largest.
        {int64_t(600) * 3600 * 120, 600, 600, "[99:59:59.000]"},
        {-5, 600, 600, "[00:00:00.000]"},
    };
    for (const Case& c : cases) {
        char b[24];
        const int n = TimeValueToCode(c.time, c.scale, c.fraction, b);
        // The string is built from the returned length, so a terminator counted by mistake would
        // show up as a difference.
        EXPECT_EQ(std::string(b, size_t(n)), c.stamp) << c.time << " " << c.fraction;
        EXPECT_EQ(n, int(std::strlen(c.stamp)));
    }
}

TEST(TextDescriptors, FormsAndStringList) {
    EXPECT_EQ(GetEatSpitTextString(kDescFont, true), "{" + GetEatSpitTextString(kDescFont, false));
    // Numbers outside the list give an empty string even when the brace is asked for, so no lone
    // "{" is written.
    EXPECT_EQ(GetEatSpitTextString(58, true), "");
    EXPECT_EQ(GetEatSpitTextString(0, false), "");
    // The list counts from 1. Entries 43 and 44 are exempt from the check that each string has
    // text.
    for (int i = 1; i <= kDescriptorStringCount; ++i) {
        if (i != 43 && i != 44) {
            EXPECT_FALSE(GetEatSpitTextString(i, false).empty()) << i;
        }
    }
    // Expected texts are put together from the list's own strings, so these checks pin the
    // punctuation and not the wording. Lists of values have a space after the colon, while a
    // single number has none.
    const std::string k = GetEatSpitTextString(kDescTextColour, false);
    std::string out;
    WriteDescAndColour(out, kDescTextColour, {65535, 0, 12});
    EXPECT_EQ(out, "{" + k + ": 65535, 0, 12}");
    // The writers append to the string, so it has to be emptied between checks.
    out.clear();
    WriteDescAndRect(out, kDescTextBox, {-1, 2, 30, 400});
    EXPECT_EQ(out, "{" + GetEatSpitTextString(kDescTextBox, false) + ": -1, 2, 30, 400}");
    out.clear();
    WriteDescAndNum(out, kDescSize, -12);
    EXPECT_EQ(out, "{" + GetEatSpitTextString(kDescSize, false) + ":-12}");
    out.clear();
    WriteDescAndTwoNums(out, kDescHighlight, 3, 4);
    EXPECT_EQ(out, "{" + GetEatSpitTextString(kDescHighlight, false) + ": 3, 4}");
    out.clear();
    // The entry count comes first, then the entries with their times converted from scale 600 to
    // 1000: 600 becomes 1000 and 1200 becomes 2000. The character positions are left as they are.
    WriteDescAndKaraoke(out, kDescKaraoke, {{600, 0, 3}, {1200, 4, 8}}, 600, 1000);
    EXPECT_EQ(out, "{" + GetEatSpitTextString(kDescKaraoke, false) + ": 2; 1000, 0, 3; 2000, 4, 8;}");
    out.clear();
    // An unknown justification writes nothing at all, so the next call can append to the same
    // string without clearing it. -2 is written as left.
    WriteJustification(out, 7);
    EXPECT_EQ(out, "");
    WriteJustification(out, -2);
    EXPECT_EQ(out, "{" + GetEatSpitTextString(kDescJustification, false) + ":" +
                       GetEatSpitTextString(kDescJustifyLeft, false) + "}");
}

TEST(TextDescriptors, DisplayFlagDifferencesSetFirstThenCleared) {
    const std::string on = GetEatSpitTextString(kDescFlagSet, false), off = GetEatSpitTextString(kDescFlagCleared, false);
    auto d = [](int i, const std::string& v) { return "{" + GetEatSpitTextString(i, false) + ":" + v + "}"; };
    std::string out;
    // The descriptors come out in the writer's order, not in that of the bits here: 0x1 gives
    // string 22, first, and 0x800 gives string 52.
    WriteDisplayFlags(out, 0x10000 | 0x800 | 0x4000 | 0x1);
    EXPECT_EQ(out, d(22, on) + d(35, on) + d(52, on) + d(53, on));
    out.clear();
    // The old flags come first, the new ones second. 0x2 and 0x800 are new and are written as set,
    // 0x1 is gone and is written as cleared, and 0x8000 is in both and writes nothing.
    WriteDisplayFlagDifferences(out, 0x1 | 0x8000, 0x2 | 0x8000 | 0x800);
    EXPECT_EQ(out, d(23, on) + d(52, on) + d(22, off));
}

TEST(TextStyleTable, WhiteIsBlackAndRepeatsAreLeftOut) {
    StyleTable table;
    StyleEntry white;
    white.font = 3;
    white.size = 12;
    white.colour = {65535, 65535, 65535};
    // The second argument is added to each entry's start. White is turned to black on the way in,
    // which is what makes the black entry below equal to this one; the comparison leaves the start
    // out.
    table.Append({white}, 0);
    StyleEntry black = white;
    black.colour = {};
    table.Append({black}, 6);  // equal to the last: left out
    StyleEntry bold = white;
    bold.face = 1;
    table.Append({bold}, 12);
    table.Append({white, white}, 18);  // more than one entry: always appended
    // One white, one bold and the final pair: the pair's first entry, at index 2, and its second,
    // at index 3, both start at 18.
    ASSERT_EQ(table.Entries().size(), 4u);
    EXPECT_EQ(table.Entries()[0].colour, RGB16{});
    EXPECT_EQ(table.Entries()[1].startChar, 12);
    EXPECT_EQ(table.Entries()[3].startChar, 18);
    const std::vector<uint8_t> stored = table.Stored();
    // Fatal, because the loads below read from this buffer. The stored form is a 16-bit count
    // followed by the entries, the same as the body of a styl atom.
    ASSERT_EQ(stored.size(), 2 + 4 * kStyleEntrySize);
    EXPECT_EQ(LoadBES16(stored.data()), 4);
    EXPECT_EQ(LoadStyleEntry(stored.data() + 2 + kStyleEntrySize).face, 1);
}

TEST(TextSampleRead, AtomsKeepTheirLastValue) {
    std::vector<uint8_t> tbox, hclr, krok, encd;
    for (int16_t v : {1, 2, 30, 40}) Put16(tbox, uint16_t(v));
    for (uint16_t v : {10, 20, 30}) Put16(hclr, v);
    // The karaoke body is a 32-bit count, then eight bytes per entry: a 32-bit time and the 16-bit
    // start and end characters.
    Put32(krok, 1);
    Put32(krok, 600);
    Put16(krok, 0);
    Put16(krok, 2);
    Put32(encd, 0x100);
    // The eight zero bytes at the end are no atom: the read must succeed with them there, and they
    // are not counted in atomOrder, which lists the six real ones.
    const auto s = Sample("Hello", {Styl({Style(0, 2, 1, 12, {1, 2, 3}), Style(3, 2, 0, 14, {})}), Atom("tbox", tbox),
                                    Atom("hclr", hclr), Atom("krok", krok), Atom("encd", encd),
                                    Hypertext({{0, 2, "http://a.example/"}}), std::vector<uint8_t>(8, 0)});
    TextSample t;
    bool known = false;
    ASSERT_EQ(ReadTextSample(FourCC("text"), s.data(), s.size(), &t, &known), kErrNone);
    EXPECT_TRUE(known);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.text), t.textLength), "Hello");
    ASSERT_EQ(t.styles.size(), 2u);
    EXPECT_EQ(t.styles[1].size, 14);
    EXPECT_EQ(t.textBox, (Rect16{1, 2, 30, 40}));
    EXPECT_EQ(t.highlightColour, (RGB16{10, 20, 30}));
    ASSERT_EQ(t.karaoke.size(), 1u);
    EXPECT_EQ(t.karaoke[0].endChar, 2);
    EXPECT_EQ(t.encoding, 0x100u);
    ASSERT_EQ(t.links.size(), 1u);
    EXPECT_EQ(t.links[0].url, "http://a.example/");
    EXPECT_EQ(t.atomOrder.size(), 6u);

    // For "teXt" the whole sample is text, so the length field and the atoms count towards
    // textLength.
    ASSERT_EQ(ReadTextSample(FourCC("teXt"), s.data(), s.size(), &t, &known), kErrNone);
    EXPECT_EQ(t.textLength, s.size());
    // An unknown type is no error: the status is still kErrNone, and only the flag tells the
    // caller that nothing was understood.
    ASSERT_EQ(ReadTextSample(FourCC("mp4s"), s.data(), s.size(), &t, &known), kErrNone);
    EXPECT_FALSE(known);
}

TEST(TextSampleRead, HostileSamplesEndWithAStatus) {
    std::vector<uint8_t> bigKrok;
    // At eight bytes an entry this count comes to exactly 2^32 bytes, which is 0 in 32-bit
    // arithmetic. A bounds check that multiplies in 32 bits would let it through.
    Put32(bigKrok, 0x20000000);
    Put32(bigKrok, 0);
    std::vector<uint8_t> negStyl;
    // Reads as -1 when the count is taken as a signed 16-bit number.
    Put16(negStyl, 0xFFFF);
    std::vector<uint8_t> badContainer(30, 0xFF);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one byte", {0x00}},
        {"negative length", {0xFF, 0xFE, 'a'}},
        {"length past the end", {0x00, 0x09, 'a', 'b'}},
        {"atom smaller than its header", Sample("ab", {{0, 0, 0, 4, 's', 't', 'y', 'l'}})},
        {"atom past the end", Sample("ab", {{0, 0, 0, 40, 't', 'b', 'o', 'x', 0, 0}})},
        {"styl count past its atom", Sample("ab", {Atom("styl", {0x00, 0x02, 0, 0})})},
        {"styl count negative", Sample("ab", {Atom("styl", negStyl)})},
        {"krok count past its atom", Sample("ab", {Atom("krok", bigKrok)})},
        {"tbox too short", Sample("ab", {Atom("tbox", {0, 1, 0, 2})})},
        {"hclr too short", Sample("ab", {Atom("hclr", {0, 1})})},
        {"encd too short", Sample("ab", {Atom("encd", {0})})},
        {"hypertext not a container", Sample("ab", {Atom("htxt", badContainer)})},
    };
    for (const Case& c : cases) {
        // A fresh result for each case, so nothing read from one sample can carry over to the
        // next.
        TextSample t;
        bool known = false;
        EXPECT_EQ(ReadTextSample(FourCC("text"), c.bytes.data(), c.bytes.size(), &t, &known), kErrParam) << c.name;
    }
}

TEST(TextDescText, StylesAndLinks) {
    const std::vector<StyleEntry> styles = {LoadStyleEntry(Style(0, 1, 0, 12, {}).data()),
                                            LoadStyleEntry(Style(4, 1, 2, 12, {}).data())};
    const std::string text = "abcdefgh";
    const auto T = reinterpret_cast<const uint8_t*>(text.data());
    const std::string italic = "{" + GetEatSpitTextString(5, false) + "}";
    const std::string plain = "{" + GetEatSpitTextString(kDescPlain, false) + "}";
    const std::string endLink = "{" + GetEatSpitTextString(kDescLinkEnd, false) + "}";
    auto start = [](const std::string& url) { return "{" + GetEatSpitTextString(kDescLinkStart, false) + ":" + url + "}"; };
    {
        // The writer's current style equals the first run's, so that run writes no descriptors.
        // Only the change of face at character 4 does: plain first to drop the old face, then
        // italic for face 2.
        WriterStyle cur{1, 12, 0, {}};
        std::string out;
        ASSERT_EQ(WriteDescText(out, T, text.size(), styles, &cur, 0, nullptr, NameOf), kErrNone);
        EXPECT_EQ(out, "abcd" + plain + italic + "efgh\r");
    }
    {
        // The link reaches past its run: its text stops there, the rest is the next run's text.
        WriterStyle cur{1, 12, 0, {}};
        std::string out;
        // The second link starts inside text the first has already taken, so it is dropped. The
        // first is cut from 6 to 4, where its run ends; the third lies wholly in the second run
        // and is written in full.
        const std::vector<Link> links = {{2, 6, "u"}, {2, 3, "same start"}, {7, 8, "v"}};
        ASSERT_EQ(WriteDescText(out, T, text.size(), styles, &cur, 0, &links, NameOf), kErrNone);
        EXPECT_EQ(out, "ab" + start("u") + "cd" + endLink + plain + italic + "efg" + start("v") + "h" + endLink + "\r");
    }
    {
        // Starts out of order: no text is written twice.
        const std::vector<StyleEntry> odd = {LoadStyleEntry(Style(0, 1, 0, 12, {}).data()),
                                             LoadStyleEntry(Style(5, 1, 0, 12, {}).data()),
                                             LoadStyleEntry(Style(2, 1, 0, 12, {}).data())};
        // All three runs have the current style, so the expected output is bare text and shows any
        // repeated or lost character.
        WriterStyle cur{1, 12, 0, {}};
        std::string out;
        ASSERT_EQ(WriteDescText(out, T, text.size(), odd, &cur, 0, nullptr, NameOf), kErrNone);
        EXPECT_EQ(out, "abcdefgh\r");
    }
    {
        // Unicode text comes out as UTF-8, the runs' characters mapped to bytes.
        const uint8_t utf16[] = {0xFE, 0xFF, 0x00, 'a', 0x00, 0xE9, 0x00, 'b', 0x00, 'c'};
        // Starts count characters after the byte order mark: 2 is "b", which is byte 3 in the
        // UTF-8 output because the accented letter takes two bytes. Using the start as a byte
        // offset would split that letter.
        const std::vector<StyleEntry> u = {LoadStyleEntry(Style(0, 1, 0, 12, {}).data()),
                                           LoadStyleEntry(Style(2, 7, 0, 12, {}).data())};
        WriterStyle cur{1, 12, 0, {}};
        std::string out;
        // The length is in bytes, ten here with the byte order mark, which does not appear in the
        // output.
        ASSERT_EQ(WriteDescText(out, utf16, sizeof utf16, u, &cur, kTextEncodingUnicode, nullptr, NameOf), kErrNone);
        EXPECT_EQ(out, "a\xC3\xA9{" + GetEatSpitTextString(kDescFont, false) + ":F7}bc\r");
    }
}

TEST(TextSampleRead, FuzzSeedsAreSoundSamples) {
    // The seeds made by fuzz/export/formats/text/make_seeds.py: a mode byte, then the sample.
    const std::string dir = std::string(VISTREL_TEST_DATA) + "/../../fuzz/corpus/text_sample/";
    for (const char* name : {"plain", "styled", "atoms", "unicode", "link", "whole"}) {
        FILE* f = std::fopen((dir + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        std::vector<uint8_t> bytes(4096);
        // Cut to what was really read, so the sample's end is the file's end and not the buffer's.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        // The mode byte is read next, so an empty file has to stop the test here.
        ASSERT_GE(bytes.size(), 1u);
        TextSample t;
        bool known = false;
        // Only the lowest bit of the mode byte is used; it picks the sample type, and the sample
        // starts at the byte after it.
        const OSType type = (bytes[0] & 1) ? FourCC("teXt") : FourCC("text");
        EXPECT_EQ(ReadTextSample(type, bytes.data() + 1, bytes.size() - 1, &t, &known), kErrNone) << name;
        if (std::string(name) == "link") {
            ASSERT_EQ(t.links.size(), 1u);
            EXPECT_EQ(t.links[0].url, "http://a.example/");
            EXPECT_EQ(t.links[0].start, 3u);
        }
        if (std::string(name) == "styled") {
            EXPECT_EQ(t.styles.size(), 2u);
        }
    }
}
