// The SMIL utilities: colour texts (the four forms, x257, the names in order), numbers, prefix
// lookups, identifier arrays, scans and track lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "smil/util/smil_utils.h"

namespace {

using namespace smil;

// A case gives a text, whether it should parse, and the three channels expected in 16 bits.
// Channels come from an 8-bit value times 257, which copies the byte into both halves: 0x80
// becomes 0x8080 and 0xFF becomes 0xFFFF.
TEST(SmilColor, ParsesTheFourForms) {
    struct Case {
        const char* text;
        bool ok;
        UInt16 r, g, b;
    };
    // In the rgb form 300 is held to 255 and 1.9 is read as 1, giving 0x0101. As a percentage, 50
    // becomes 128 of 255, not 127, hence 0x8080; 50.9% gives the same, its fraction being dropped.
    const Case cases[] = {
        {"#FF8000", true, 0xFFFF, 0x8080, 0x0000},
        {"#ff8000xyz", true, 0xFFFF, 0x8080, 0x0000},   // further characters ignored
        {"#f80", true, 0x0F0F, 0x0808, 0x0000},         // each digit the low digit of its byte
        {"#f80 ", true, 0x0F0F, 0x0808, 0x0000},
        {"#FFFF", false, 0, 0, 0},                      // four or five digits are no colour
        {"#FFFFF", false, 0, 0, 0},
        {"#FF", false, 0, 0, 0},
        {"rgb(255, 0, 128)", true, 0xFFFF, 0x0000, 0x8080},
        {"rgb(50%,0%,100%)", true, 0x8080, 0x0000, 0xFFFF},
        {"rgb(\t300,\r\n1.9, 7)", true, 0xFFFF, 0x0101, 0x0707},  // held to 255; digits before "."
        {"rgb(50.9%,0,0)", true, 0x8080, 0, 0},
        {"rgb(1, 2", false, 0, 0, 0},                   // the "," search stops at the end
        {"rgb(1", false, 0, 0, 0},
        {"Navy", true, 0x0000, 0x0000, 0x8080},
        {"gr", true, 0x0000, 0x8080, 0x0000},           // a beginning: the first name, green
        {"gra", true, 0x8080, 0x8080, 0x8080},
        {"", true, 0, 0, 0},                            // the empty text: black
        {"fuchsia", true, 0xFFFF, 0x0000, 0xFFFF},
        {"fuchsias", false, 0, 0, 0},                   // eight characters
        {"orange", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The channels start at 1, 2 and 3, values no row expects, so one that the parser leaves
        // unwritten shows up even where black is expected.
        RGBColor color{1, 2, 3};
        ASSERT_EQ(ParseColorStr(c.text, &color) != 0, c.ok) << c.text;
        // For a text that is refused only the result counts; the zeros in those rows are fillers,
        // and nothing is promised about the colour's contents.
        if (!c.ok) continue;
        EXPECT_EQ(color.red, c.r) << c.text;
        EXPECT_EQ(color.green, c.g) << c.text;
        EXPECT_EQ(color.blue, c.b) << c.text;
    }
}

// A text matches the first name it begins, in either case, so reordering the names changes what
// short texts mean. The result is itself a "#RRGGBB" text, or null when no name fits.
TEST(SmilColor, NamesAreTriedInTheirOrderAndLongTextsFail) {
    EXPECT_STREQ(ColorNameToColorValue("s"), "#C0C0C0");  // silver comes before the others with s
    EXPECT_STREQ(ColorNameToColorValue("BL"), "#000000");  // black before blue
    EXPECT_STREQ(ColorNameToColorValue("blu"), "#0000FF");
    EXPECT_EQ(ColorNameToColorValue("blackish"), nullptr);
    EXPECT_EQ(ColorNameToColorValue("x"), nullptr);
}

TEST(SmilNumbers, IntegersAndFloats) {
    EXPECT_EQ(ParseInteger("12ab", 4, 10), 12u);
    // Reading stops at the first character that is no digit in the base: "a" ends the number in
    // base 10, but counts as 10 in base 16.
    EXPECT_EQ(ParseInteger("12ab", 4, 16), 0x12ABu);
    EXPECT_EQ(ParseInteger("12AB", 3, 16), 0x12Au);  // within the length only
    EXPECT_EQ(ParseInteger("19", 2, 8), 1u * 8 + 9);  // every decimal digit, in a base of 10 or less
    EXPECT_EQ(ParseInteger("-5", 2, 10), 0u);        // no sign
    EXPECT_EQ(ParseInteger("5", 0, 10), 0u);
    EXPECT_EQ(ParseInteger("zz", 2, 36), 35u * 36 + 35);
    UInt32 v = 0;
    EXPECT_FALSE(ParseDigit('g', &v, 16));
    EXPECT_TRUE(ParseDigit('F', &v, 16));
    EXPECT_EQ(v, 15u);
    EXPECT_FLOAT_EQ(ParseFloat("2.75", 4), 2.75f);
    // A second point is skipped and the digits after it go on as decimals: 1 + 0.2 + 0.03.
    EXPECT_FLOAT_EQ(ParseFloat("1.2.3", 5), 1.23f);
    EXPECT_FLOAT_EQ(ParseFloat("7s", 2), 7.0f);
    EXPECT_FLOAT_EQ(ParseFloat("7", 0), 0.0f);
    EXPECT_TRUE(IsHexDigit('a'));
    EXPECT_FALSE(IsHexDigit('G'));
}

TEST(SmilStrings, PrefixLookupsAndScans) {
    // The null pointer ends the list, as no count is passed.
    const char* const list[] = {"false", "true", nullptr};
    EXPECT_EQ(FindUnterminatedStringInArray("tr", 2, list), 1);
    EXPECT_EQ(FindUnterminatedStringInArray("", 0, list), 0);  // an empty text: the first entry
    EXPECT_EQ(FindUnterminatedStringInArray("truer", 5, list), -1);
    EXPECT_EQ(FindUnterminatedStringInArray("x", 1, list), -1);
    // Names are packed one after another, each with its own zero. The literal's implicit zero then
    // adds an empty name, which marks the end.
    const char packed[] = "linear\0discrete\0paced\0";
    EXPECT_EQ(FindUnterminatedStringInPackedStringArray("pa", 2, packed), 2);
    EXPECT_EQ(FindUnterminatedStringInPackedStringArray("d", 1, packed), 1);
    EXPECT_EQ(FindUnterminatedStringInPackedStringArray("a", 1, ""), -1);
    EXPECT_EQ(ScanForwardUntilFound("abc def", " \t"), 3);
    // When nothing is found the forward scan gives the text's length, while the backward one below
    // gives -1.
    EXPECT_EQ(ScanForwardUntilFound("abc", " "), 3);
    EXPECT_EQ(ScanBackwardsUntilFound("a/b/c", 4, "/"), 3);
    EXPECT_EQ(ScanBackwardsUntilFound("abc", 2, "/"), -1);
    // A start that is already negative comes back unchanged, so a caller should test for less than
    // 0 and not just for -1.
    EXPECT_EQ(ScanBackwardsUntilFound("abc", -3, "/"), -3);
    char text[] = "MiXeD Case";
    LowerNCase(text, 3);
    EXPECT_STREQ(text, "mixeD Case");
    EXPECT_EQ(LowerCase(text), 10);
    EXPECT_STREQ(text, "mixed case");
    // The joined text is a new block that the caller must release with DisposePtr.
    char* cat = MallocStrCat("ab", "cd");
    EXPECT_STREQ(cat, "abcd");
    DisposePtr(cat);
    char* n = MallocStrNCopy("abcdef", 3);
    EXPECT_STREQ(n, "abc");
    DisposePtr(n);
}

// The lookup compares the 32-bit identifier at the start of an entry, so it has to stay the first
// field; the entry size is passed on each call.
TEST(SmilArrays, GrowKeepTheirZeroAndFindTheFirstOfAnIdentifier) {
    struct Entry {
        UInt32 id;
        UInt32 value;
    };
    void* array = nullptr;
    SInt32 count = 0;
    EXPECT_EQ(GetArrayElementIndex(nullptr, 1, sizeof(Entry)), -1);
    EXPECT_EQ(GetArraySize(nullptr, sizeof(Entry)), 0);
    // Starting from a null array and a count of 0, each call may replace the pointer and updates
    // the count. The second entry with identifier 5 is appended, not merged into the first.
    for (const Entry e : {Entry{5, 50}, Entry{7, 70}, Entry{5, 51}}) {
        ASSERT_EQ(AddToArray(&array, &e, &count, sizeof(Entry)), kErrNone);
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetArraySize(array, sizeof(Entry)), 3);
    EXPECT_EQ(GetArrayElementIndex(array, 5, sizeof(Entry)), 0);  // the duplicate is never found
    EXPECT_EQ(GetArrayElementIndex(array, 7, sizeof(Entry)), 1);
    EXPECT_EQ(GetArrayElementIndex(array, 9, sizeof(Entry)), -1);
    const auto* entries = static_cast<const Entry*>(array);
    EXPECT_EQ(entries[2].value, 51u);
    UInt32 zero = 1;
    // This reads the 4 bytes just behind the third entry, at offset 24: the block is kept larger
    // than its entries, with a zero identifier after the last.
    std::memcpy(&zero, &entries[3], sizeof zero);
    EXPECT_EQ(zero, 0u);
    DisposePtr(static_cast<Ptr>(array));

    Handle h = nullptr;
    // Bytes are appended with no terminator, 3 and then 2, so the text below is built from the
    // handle's size.
    ASSERT_EQ(AddToHandleArray(&h, 3, "abc"), kErrNone);
    ASSERT_EQ(AddToHandleArray(&h, 2, "de"), kErrNone);
    EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), "abcde");
    // The state returned is the one from before the lock, which a caller can later give back.
    const SInt8 before = HLockGetState(h);
    EXPECT_NE(HGetState(h), before);  // locked now
    DisposeHandle(h);
}

TEST(SmilTrackLists, TransformTouchesExactlyTheListedTracksEachWithOneMapping) {
    Movie movie = NewMovie(0);
    ASSERT_NE(movie, nullptr);
    Track a = NewMovieTrack(movie, 100 << 16, 50 << 16, 0);
    Track b = NewMovieTrack(movie, 100 << 16, 50 << 16, 0);
    Track c = NewMovieTrack(movie, 40 << 16, 40 << 16, 0);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // Sizes and offsets are 16.16 fixed point. With b moved right by 100, the two boxes cover 0 to
    // 100 and 100 to 200, a union 200 wide and 50 high.
    m.matrix[2][0] = 100 << 16;  // b sits to the right of a
    SetTrackMatrix(b, &m);

    Handle list = NewTrackList(a);
    ASSERT_EQ(AddToTrackList(&list, b), kErrNone);
    EXPECT_EQ(GetTrackListCount(list), 2);
    Rect box{1, 2, 3, 4};
    GetTrackListBox(list, &box);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 50);
    EXPECT_EQ(box.right, 200);

    const Rect destination{0, 0, 100, 400};  // twice the size
    TransformTrackList(list, &destination);
    GetTrackListBox(list, &box);
    EXPECT_EQ(box.bottom, 100);
    EXPECT_EQ(box.right, 400);
    MatrixRecord got;
    GetTrackMatrix(b, &got);
    // Scaling b's offset of 100 by 2 gives 200; applying the mapping twice would give 400.
    EXPECT_EQ(got.matrix[2][0], 200 << 16);  // its own offset, scaled once
    EXPECT_EQ(got.matrix[0][0], 2 << 16);
    GetTrackMatrix(c, &got);
    MatrixRecord identity;
    SetIdentityMatrix(&identity);
    EXPECT_TRUE(EqualMatrix(&got, &identity));  // not in the list

    // An empty list has no box to report, so the caller's rectangle keeps its values.
    Rect untouched{1, 2, 3, 4};
    Handle empty = NewTrackList(nullptr);
    GetTrackListBox(empty, &untouched);
    EXPECT_EQ(untouched.right, 4);
    Handle all = NewTrackListFromMovie(movie);
    EXPECT_EQ(GetTrackListCount(all), 3);
    EXPECT_EQ(GetTrackListTrack(all, 2), c);
    TimeValue start = 1, duration = 0;
    GetTrackListStartDur(all, &start, &duration);
    EXPECT_EQ(start, 0);
    // This is the largest 32-bit time, so adding a positive start to it would overflow.
    EXPECT_EQ(duration, 0x7FFFFFFF);
    // Disposing a list frees only its handle; the tracks belong to the movie and go with it.
    DisposeHandle(all);
    DisposeHandle(empty);
    DisposeHandle(list);
    DisposeMovie(movie);
}

}  // namespace
