/*
 * Checks the highlight colour as seen through a theme collection's item and through
 * LMGetHiliteRGB, and the rules for reading collection items. A user default feeds both views,
 * while SetHighlightColor changes only the second. Settings and highlight are state shared across
 * the process, so the fixture resets both after each test.
 */
#include "host/text/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/status.h"
#include "host/settings/settings.h"

namespace {

class Theme : public ::testing::Test {
  protected:
    void TearDown() override {
        VYResetHostSettings();
        VYResetHighlightColor();
    }
};

// The theme's 'hcol' item: six big-endian bytes, light blue unless the user default says otherwise.
std::vector<uint8_t> ThemeHighlight() {
    Collection c = NewCollection();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(GetTheme(c), kErrNone);
    Size size = 0;
    // The first call passes no buffer and only learns the size; the second fills a buffer of
    // exactly that size.
    EXPECT_EQ(GetCollectionItem(c, FourCC("hcol"), 0, &size, nullptr), kErrNone);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(GetCollectionItem(c, FourCC("hcol"), 0, &size, bytes.data()), kErrNone);
    DisposeCollection(c);
    return bytes;
}

TEST_F(Theme, HighlightColourFromTheUserDefault) {
    struct Case {
        const char* value;  // null: not set
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> lightBlue = {0xB5, 0xB5, 0xD5, 0xD5, 0xFF, 0xFF};
    // A valid value is three numbers from 0 to 65535, decimal or 0x hexadecimal, separated by
    // commas or spaces. One bad part rejects the whole value: "65536,0,0" gives light blue, not a
    // clamped red.
    const Case cases[] = {
        {nullptr, lightBlue},
        {"65535,0,0", {0xFF, 0xFF, 0, 0, 0, 0}},
        {"0x1234 0x5678 0x9ABC", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {" 1, 2 ,3 ", {0, 1, 0, 2, 0, 3}},
        {"65536,0,0", lightBlue},
        {"1,2", lightBlue},
        {"1,2,3,4", lightBlue},
        {"-1,2,3", lightBlue},
        {"010,0,0", {0, 10, 0, 0, 0, 0}},  // decimal, not octal
        {"0x,0,0", lightBlue},
        {"red", lightBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        // Clears the previous case's value, which the unset case depends on.
        VYResetHostSettings();
        if (c.value) VYSetUserDefault(kVYHighlightColorKey, c.value);
        EXPECT_EQ(ThemeHighlight(), c.bytes);
        RGBColor now{};
        LMGetHiliteRGB(&now);
        // Joins two big-endian bytes into one channel: 0x12 and 0x34 give 0x1234.
        EXPECT_EQ(now.red, c.bytes[0] << 8 | c.bytes[1]);
        EXPECT_EQ(now.blue, c.bytes[4] << 8 | c.bytes[5]);
    }
}

// SetHighlightColor changes the host's colour for the process, not the theme's.
TEST_F(Theme, SetHighlightColorIsReadBackProcessWide) {
    const RGBColor red = {0xFFFF, 0, 0};
    ASSERT_EQ(SetHighlightColor(&red, 0), kErrNone);
    RGBColor now{};
    LMGetHiliteRGB(&now);
    EXPECT_EQ(now.red, 0xFFFF);
    EXPECT_EQ(now.green, 0);
    EXPECT_EQ(ThemeHighlight(), (std::vector<uint8_t>{0xB5, 0xB5, 0xD5, 0xD5, 0xFF, 0xFF}));
    // A null colour is refused.
    EXPECT_EQ(SetHighlightColor(nullptr, 0), kErrParam);
    VYResetHighlightColor();
    LMGetHiliteRGB(&now);
    // After the reset the host's red is light blue's 0xB5B5 again.
    EXPECT_EQ(now.red, 0xB5B5);
}

TEST_F(Theme, CollectionItemsAndTheirRoom) {
    Collection c = NewCollection();
    ASSERT_NE(c, nullptr);
    Size size = 6;
    // The 0xEE filler shows which bytes a call has written.
    uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(GetCollectionItem(c, FourCC("hcol"), 0, &size, bytes), kErrCollectionItemNotFound);
    ASSERT_EQ(GetTheme(c), kErrNone);
    ASSERT_EQ(GetTheme(c), kErrNone);  // again: the item is replaced, not doubled
    // Items of one tag are numbered from 0, so finding nothing at 1 proves that the second
    // GetTheme added no duplicate.
    EXPECT_EQ(GetCollectionItem(c, FourCC("hcol"), 1, &size, bytes), kErrCollectionItemNotFound);
    // Room for 5 bytes is too little for a 6-byte item: the call fails and writes nothing, not
    // even the part that would fit.
    size = 5;
    EXPECT_EQ(GetCollectionItem(c, FourCC("hcol"), 0, &size, bytes), kErrParam);
    EXPECT_EQ(bytes[0], 0xEE);
    // The size goes in as the room and comes out as the item's length, here 8 and then 6. The
    // bytes past the item keep their filler.
    size = 8;
    ASSERT_EQ(GetCollectionItem(c, FourCC("hcol"), 0, &size, bytes), kErrNone);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(bytes[6], 0xEE);
    EXPECT_EQ(GetCollectionItem(nullptr, FourCC("hcol"), 0, &size, bytes), kErrParam);
    EXPECT_EQ(GetTheme(nullptr), kErrParam);
    DisposeCollection(c);
    DisposeCollection(nullptr);
}

}  // namespace
