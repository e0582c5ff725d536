/*
 * Checks that loads and stores put bytes at fixed positions in the stated order, and that
 * four-character codes pack first letter highest and print back.
 */
#include "host/core/endian.h"

#include <gtest/gtest.h>

#include "host/core/fourcc.h"

namespace {

TEST(BigEndian, LoadsAndStoresByteByByte) {
    const uint8_t bytes[8] = {0x80, 0x01, 0xFE, 0x02, 0x7F, 0x03, 0xFD, 0x04};
    EXPECT_EQ(LoadBE16(bytes), 0x8001u);
    // As unsigned this is 32769; read as signed 16 bits it is 32769 - 65536 = -32767.
    EXPECT_EQ(LoadBES16(bytes), -32767);
    EXPECT_EQ(LoadBE32(bytes), 0x8001FE02u);
    EXPECT_EQ(LoadBES32(bytes), static_cast<int32_t>(0x8001FE02u));
    EXPECT_EQ(LoadBE64(bytes), 0x8001FE027F03FD04ull);
    EXPECT_EQ(LoadBES8(bytes), -128);
    uint8_t out[8] = {};
    StoreBE64(out, 0x8001FE027F03FD04ull);
    EXPECT_EQ(0, memcmp(out, bytes, 8));
    StoreBES16(out, -2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFE);
    StoreBES32(out, -2002);
    EXPECT_EQ(LoadBES32(out), -2002);
    StoreBES64(out, -5);
    EXPECT_EQ(LoadBES64(out), -5);
    EXPECT_EQ(LoadLE32(bytes), 0x02FE0180u);
    StoreLE16(out, 0x1234);
    EXPECT_EQ(out[0], 0x34);
}

TEST(FourCharCodes, LiteralsAndPrinting) {
    using namespace vistrel_literals;
    static_assert(FourCC("stbl") == 0x7374626Cu);
    static_assert("moov"_4cc == FourCC("moov"));
    EXPECT_EQ(FourCCString(FourCC("soun")), "soun");
    // The bytes are 00 61 76 01: unprintable ones become \x escapes, the others stay letters.
    EXPECT_EQ(FourCCString(0x00617601u), "\\x00av\\x01");
}

}  // namespace
