// The Windows and Orvane character maps: both tables permutations of 0x80-0xFF, every code mapped
// to Windows and back (and the other way) given again, codes outside 0x80-0xFF unchanged, and the
// display list's seam answering the same maps.
#include <gtest/gtest.h>

#include "flash/display/char_maps.h"
#include "tests/flash/display/display_fixtures.h"

namespace flash {
namespace {

TEST(CharMaps, BothTablesArePermutationsAndInverses) {
    const uint8_t* inverse = Orvane2WinTable();
    ASSERT_NE(inverse, nullptr);
    bool seen[2][128] = {};
    for (int i = 0; i < 128; ++i) {
        ASSERT_GE(kWin2OrvaneTable[i], 0x80);
        ASSERT_GE(inverse[i], 0x80);
        seen[0][kWin2OrvaneTable[i] - 0x80] = true;
        seen[1][inverse[i] - 0x80] = true;
    }
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(seen[0][i] && seen[1][i]) << i;
    for (int code = 0x80; code <= 0xFF; ++code) {
        EXPECT_EQ(MapSingleChar(MapSingleChar(static_cast<uint16_t>(code), 1), 0), code);
        EXPECT_EQ(MapSingleChar(MapSingleChar(static_cast<uint16_t>(code), 0), 1), code);
    }
}

TEST(CharMaps, CodesAndStrings) {
    struct Case {
        uint16_t code;
        int toWindows;
        uint16_t want;
    };
    // Table rows: Windows 0x80 (euro) is Orvane 222; Windows 0xE9 (e acute) is Orvane 142; the
    // Orvane 0x80 (A diaeresis) is Windows 0xC4.
    for (const Case& c : {Case{0x80, 0, 222}, Case{0xE9, 0, 142}, Case{0x80, 1, 0xC4}, Case{142, 1, 0xE9},
                          Case{0x41, 0, 0x41}, Case{0x7F, 1, 0x7F}, Case{0x100, 0, 0x100}, Case{0x20AC, 1, 0x20AC},
                          Case{0, 1, 0}}) {
        EXPECT_EQ(MapSingleChar(c.code, c.toWindows), c.want) << std::hex << c.code << " " << c.toWindows;
    }
    char s[] = "A\xE9\x80z";
    MapCharsForString(s, 0);
    EXPECT_EQ(std::string(s), std::string("A\x8E\xDEz"));
    MapCharsForString(s, 1);
    EXPECT_EQ(std::string(s), std::string("A\xE9\x80z"));
    MapCharsForString(nullptr, 1);
    // The seam: host (Orvane) to movie (Windows) with toPlayer 1.
    testing::Stage stage({});
    FlashDisplay* seam = &stage.display;
    EXPECT_EQ(seam->MapSingleChar(0x80, 1), 0xC4);
    EXPECT_EQ(seam->MapSingleChar(0x80, 0), 222);
}

}  // namespace
}  // namespace flash
