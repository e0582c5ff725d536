// Single bits numbered from the most significant bit of the first byte.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/core/bits.h"

TEST(Bits, NumberedFromTheMostSignificantBit) {
    uint8_t b[4] = {0, 0, 0, 0};
    BitSet(b, 0);
    BitSet(b, 9);
    BitSet(b, 31);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0x40);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_TRUE(BitTst(b, 0));
    EXPECT_FALSE(BitTst(b, 1));
    EXPECT_TRUE(BitTst(b, 9));
    EXPECT_TRUE(BitTst(b + 1, 1));
    // Negative numbers count back from the byte given.
    EXPECT_TRUE(BitTst(b + 1, -8));
    BitClr(b, 9);
    BitClr(b + 4, -1);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[3], 0);
    EXPECT_TRUE(BitTst(b, 0));
}
