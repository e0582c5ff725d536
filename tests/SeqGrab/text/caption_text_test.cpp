// Caption rows into the text channel's text, its roll-up scroll buffers and its text samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SeqGrab/text/sg_caption_text.h"
#include "host/core/endian.h"

namespace {

// Builds a screen whose row text starts at cell 1. Cell 0 holds an 'X' and the decoder's private
// bytes hold 'A', so a converter that read either would put a stray letter in its result. Cells
// after the text stay zero. The copy has no length check; the longest row passed here is 32
// characters.
CaptionScreen Screen(const std::string (&rows)[4], int current = 0) {
    CaptionScreen s{};
    std::memset(s.decoderPrivate, 0x41, sizeof s.decoderPrivate);  // never read
    for (int r = 0; r < 4; ++r) {
        s.rows[r][0] = 'X';  // never read
        std::memcpy(&s.rows[r][1], rows[r].data(), rows[r].size());
    }
    s.currentRow = static_cast<uint8_t>(current);
    return s;
}

// The converters return the length they wrote, so calls nest as Text(out, Convert(..., out)). That
// works in either argument order, because the bytes are read only in here, after both arguments
// are evaluated.
std::string Text(const uint8_t* p, SInt32 n) { return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)); }

// The shift by 0x70 wraps in a byte: 0x05 becomes 0x75, and 0xFF gives 0x16F, stored as 0x6F. 0x7F
// stays as it is, while 0x01, 0x0E and 0x0F vanish. The longest result is four full rows and three
// line ends, 4 x 32 + 3 = 131 bytes.
TEST(CaptionText, RowsConvertAsTheTableSays) {
    const std::string row32(32, 'w');
    const struct {
        const char* name;
        std::string rows[4];
        bool space;
        std::string popOn;
    } cases[] = {
        {"empty screen", {"", "", "", ""}, false, ""},
        {"rows of only dropped bytes are empty", {"\x01\x0E\x0F", "", "\x01", ""}, false, ""},
        {"empty rows get no line end", {"", "ONE", "", "TWO"}, false, "ONE\rTWO"},
        {"space line ends, trailing ones trimmed", {"ONE", "TWO  ", "", ""}, true, "ONE TWO"},
        {"carriage-return mode keeps trailing spaces", {"A ", "", "", ""}, false, "A "},
        {"control and high bytes move by 0x70",
         {std::string("\x05\x1F\x80\xFF\x02\x0D\x10\x7F", 8), "", "", ""}, false,
         std::string("\x75\x8F\xF0\x6F\x72\x7D\x80\x7F", 8)},
        {"a full row of 32 cells", {row32, row32, row32, row32}, false,
         row32 + "\r" + row32 + "\r" + row32 + "\r" + row32},
        {"a 0x0D cell is stored as 0x7D, not trimmed", {"A\x0D", "", "", ""}, false, "A\x7D"},
    };
    for (const auto& c : cases) {
        const CaptionScreen s = Screen(c.rows);
        uint8_t out[kSGCaptionRowsTextMax];
        EXPECT_EQ(Text(out, SGCaptionPopOnText(s, c.space, out)), c.popOn) << c.name;
    }
}

TEST(CaptionText, RollUpTakesTheRowsFromTheOldestToTheCurrentOne) {
    const CaptionScreen s = Screen({"ZERO", "ONE", "", "THREE"}, 1);
    uint8_t out[kSGCaptionRowsTextMax];
    EXPECT_EQ(Text(out, SGCaptionCurrentRowText(s, false, out)), "ONE");
    // The oldest row is the one after the current row, so with row 1 current the order is 2, 3, 0,
    // 1. Row 2 is empty and adds neither text nor a line end.
    EXPECT_EQ(Text(out, SGCaptionRollUpText(s, false, out)), "THREE\rZERO\rONE");
    EXPECT_EQ(Text(out, SGCaptionRollUpText(s, true, out)), "THREE ZERO ONE");
    SGCaptionScrollBuffer scroll[4];
    SGCaptionFillScrollBuffers(s, false, scroll);
    const std::string want[4] = {"", "THREE\r", "ZERO\r", "ONE\r"};  // rows 2, 3, 0, 1; nothing trimmed
    // Byte 0 of a scroll buffer counts the characters that follow it.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Text(scroll[i].bytes + 1, scroll[i].bytes[0]), want[i]) << i;

    // A decoder's current row above 3 is taken modulo 4 (row 5 is row 1).
    const CaptionScreen wild = Screen({"ZERO", "ONE", "", "THREE"}, 5);
    EXPECT_EQ(Text(out, SGCaptionCurrentRowText(wild, false, out)), "ONE");
    // A full row with its line end fills the 33 characters.
    const CaptionScreen full = Screen({std::string(32, 'f'), "", "", ""}, 3);
    // With row 3 current the oldest is row 0, so the full row lands in the first buffer: 32
    // characters plus the space that ends a line in this mode.
    SGCaptionFillScrollBuffers(full, true, scroll);
    EXPECT_EQ(scroll[0].bytes[0], 33);
    EXPECT_EQ(scroll[0].bytes[33], ' ');
}

TEST(CaptionText, SamplesCarryAnStxtRecordOnlyWhenTheScrollBuffersHoldText) {
    const uint8_t text[] = {'H', 'I'};
    SGCaptionScrollBuffer scroll[4];
    SGCaptionFillScrollBuffers(Screen({"", "", "", ""}), false, scroll);
    Handle h = nullptr;
    ASSERT_EQ(SGCaptionBuildSample(text, 2, scroll, &h), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 4);
    EXPECT_EQ(std::memcmp(*h, "\x00\x02HI", 4), 0);
    DisposeHandle(h);

    // Rows "AB" and "C" in carriage-return mode: "AB\rC\r" gathered, the trailing 0x0D removed: S = 4.
    SGCaptionFillScrollBuffers(Screen({"", "AB", "C", ""}, 0), false, scroll);
    ASSERT_EQ(SGCaptionBuildSample(text, 2, scroll, &h), kErrNone);
    // Text length, text, the record's 8-byte header, then the gathered rows: 16 bytes, with the
    // record starting at offset 4.
    ASSERT_EQ(GetHandleSize(h), 2 + 2 + 8 + 4);
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    EXPECT_EQ(LoadBE32(p + 4), 4u) << "the count leaves out its own 8 bytes";
    EXPECT_EQ(LoadBE32(p + 8), FourCC("stxt"));
    EXPECT_EQ(std::memcmp(p + 12, "AB\rC", 4), 0);
    DisposeHandle(h);

    // In space mode only carriage returns are trimmed from the gathered rows.
    SGCaptionFillScrollBuffers(Screen({"", "", "", "Z"}, 0), true, scroll);
    ASSERT_EQ(SGCaptionBuildSample(text, 1, scroll, &h), kErrNone);
    ASSERT_EQ(GetHandleSize(h), 2 + 1 + 8 + 2);
    // One character of text puts the record at offset 3. Its count of 2 covers "Z" and the space
    // kept after it.
    EXPECT_EQ(LoadBE32(reinterpret_cast<const uint8_t*>(*h) + 3), 2u);
    DisposeHandle(h);

    // The length has to fit the sample's 16-bit field, so 0x10000 is the first value too large.
    EXPECT_EQ(SGCaptionBuildSample(text, -1, scroll, &h), kErrParam);
    EXPECT_EQ(SGCaptionBuildSample(text, 0x10000, scroll, &h), kErrParam);
    EXPECT_EQ(SGCaptionBuildSample(nullptr, 1, scroll, &h), kErrParam);
}

}  // namespace
