// The encoder's CAVLC writers: residual blocks written and read back by the CAVLC residual
// reader level for level (escapes to level_prefix 16 and beyond included), the bit counts
// returned and estimated, and the hand-checked codes of the edge cases.
#include "codecs/h264/bitstream/mb_layer_write.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/cavlc_residual.h"
#include "codecs/h264/bitstream/cavlc_tables.h"

using namespace h264;

namespace {

// The first n bits written, as a string of 0 and 1.
std::string Bits(const std::vector<uint8_t>& buffer, uint64_t n) {
    std::string s;
    for (uint64_t i = 0; i < n; ++i)
        s += ((buffer[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
}

TEST(CavlcWriters, EdgeCodes) {
    struct Case {
        const char* what;
        std::function<int(BitStream*)> write;  // the bits it reports, or -1
        std::string bits;
    };
    const int16_t zero[16] = {};
    const int16_t alternate[16] = {-1, 1, -1, 1};
    const int16_t two[16] = {0, 0, 2};
    int tc = 0;
    int length;
    unsigned code;
    CAVLC_coeff_token_comp(0, 4, 3, &length, &code);
    std::string token4x3;
    for (int i = length - 1; i >= 0; --i)
        token4x3 += ((code >> i) & 1) ? '1' : '0';
    CAVLC_coeff_token_comp(0, 1, 0, &length, &code);
    std::string token1x0;
    for (int i = length - 1; i >= 0; --i)
        token1x0 += ((code >> i) & 1) ? '1' : '0';
    CAVLC_total_zeros_comp(1, 2, &length, &code);
    std::string zeros1x2;
    for (int i = length - 1; i >= 0; --i)
        zeros1x2 += ((code >> i) & 1) ? '1' : '0';
    CAVLC_total_zeros_comp(4, 0, &length, &code);
    std::string zeros4x0;
    for (int i = length - 1; i >= 0; --i)
        zeros4x0 += ((code >> i) & 1) ? '1' : '0';
    const std::vector<Case> cases = {
        {"table 0", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(0, zero, 16, &tc, w); }, "1"},
        {"table 1", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(1, zero, 16, &tc, w); }, "11"},
        {"table 2", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(2, zero, 16, &tc, w); },
         "1111"},
        {"table 3", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(3, zero, 16, &tc, w); },
         "000011"},
        {"chroma DC", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(4, zero, 4, &tc, w); }, "01"},
        // Three trailing ones (positions 3, 2, 1: signs 0 1 0), then -1 with levelCode 1: "01".
        {"-1 +1 -1 +1",
         [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(0, alternate, 16, &tc, w); },
         token4x3 + "010" + "01" + zeros4x0},
        // +2 as the first level with fewer than three trailing ones: levelCode 0, the bit 1.
        {"+2", [&](BitStream* w) { return PushMbLayer_ResidualBlockCAVLC(0, two, 16, &tc, w); },
         token1x0 + "1" + zeros1x2},
        {"skip run 0",
         [](BitStream* w) {
             PushMbLayer_MbSkipRun(w, 0);
             return -1;
         },
         "1"},
        {"skip run 1",
         [](BitStream* w) {
             PushMbLayer_MbSkipRun(w, 1);
             return -1;
         },
         "010"},
        {"skip run 6",
         [](BitStream* w) {
             PushMbLayer_MbSkipRun(w, 6);
             return -1;
         },
         "00111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buffer(64, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        const int reported = c.write(&w);
        const uint64_t n = BitStreamPosition(&w);
        EXPECT_EQ(Bits(buffer, n), c.bits);
        if (reported >= 0) {
            EXPECT_EQ(static_cast<uint64_t>(reported), n);
        }
    }
}

// A level whose escape suffix would be 4096 with level_prefix 15 takes level_prefix 16.
TEST(CavlcWriters, LargeEscapesUseLongerPrefixes) {
    struct Case {
        int16_t level;
        int prefix;  // expected level_prefix
    };
    // One level at position 0: suffixLength 0, levelCode 2 level - 4 for positive levels and
    // -2 level - 3 for negative ones; the escape suffix is levelCode - 30.
    const Case cases[] = {{2064, 15}, {2065, 16}, {-2064, 15}, {-2065, 16},
                          {6160, 16}, {6161, 17}, {32767, 19}, {-32768, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        int16_t levels[16] = {c.level};
        std::vector<uint8_t> buffer(64, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        int tc = 0;
        const int bits = PushMbLayer_ResidualBlockCAVLC(0, levels, 16, &tc, &w);
        EXPECT_EQ(tc, 1);
        int length;
        unsigned code;
        CAVLC_coeff_token_comp(0, 1, 0, &length, &code);
        const std::string after =
            Bits(buffer, static_cast<uint64_t>(bits)).substr(static_cast<size_t>(length));
        EXPECT_EQ(static_cast<int>(after.find('1')), c.prefix);
        BitStream r;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
        int16_t out[16] = {};
        EXPECT_EQ(S_PullMbLayerTransformCoefCAVLC(&r, 0, out, 16), 1);
        EXPECT_EQ(out[0], c.level);
        EXPECT_EQ(BitStreamPosition(&r), static_cast<uint64_t>(bits));
    }
}

// Random blocks of every table and size written and read back; the estimate equals the
// written length for table 0 blocks without escapes.
TEST(CavlcWriters, RandomBlocksReadBackAndMeasure) {
    std::mt19937 rng(128);
    int measured = 0;
    for (int n = 0; n < 4000; ++n) {
        const int table = static_cast<int>(rng() % 5);
        const int maxNumCoeff = table == 4 ? 4 : (rng() % 2 ? 15 : 16);
        int16_t levels[16] = {};
        const int density = static_cast<int>(rng() % 100);
        bool escape = false;
        for (int i = 0; i < maxNumCoeff; ++i) {
            if (static_cast<int>(rng() % 100) >= density) continue;
            const int r = static_cast<int>(rng() % 100);
            int v = r < 50   ? 1
                    : r < 80 ? 2 + static_cast<int>(rng() % 6)
                    : r < 97 ? 8 + static_cast<int>(rng() % 60)
                             : static_cast<int>(rng() % 32767) + 1;
            if (v > 7) escape = true;  // may need an escape, depending on the suffix length
            levels[i] = static_cast<int16_t>(rng() % 2 ? -v : v);
        }
        SCOPED_TRACE("block " + std::to_string(n));
        std::vector<uint8_t> buffer(128, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        int tc = -1;
        const int bits = PushMbLayer_ResidualBlockCAVLC(table, levels, maxNumCoeff, &tc, &w);
        ASSERT_EQ(static_cast<uint64_t>(bits), BitStreamPosition(&w));
        BitStream r;
        InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &r);
        int16_t out[16] = {};
        const int readTc = S_PullMbLayerTransformCoefCAVLC(&r, table == 4 ? 0 : table, out, maxNumCoeff);
        ASSERT_EQ(readTc, tc);
        ASSERT_EQ(BitStreamPosition(&r), static_cast<uint64_t>(bits));
        for (int i = 0; i < maxNumCoeff; ++i)
            ASSERT_EQ(out[i], levels[i]) << "position " << i;
        if (table == 0 && !escape) {
            EXPECT_EQ(PushMbLayer_ResidualBlockCAVLC_MeasureBits(levels, maxNumCoeff), bits);
            ++measured;
        }
    }
    EXPECT_GT(measured, 100);
}

TEST(CavlcWriters, QuadrantOfASixteenBySixteenArray) {
    int16_t src[256], dst[64];
    for (int i = 0; i < 256; ++i)
        src[i] = static_cast<int16_t>(i);
    for (int q = 0; q < 4; ++q) {
        exatrct_8x8_from_16x16(src, dst, q);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(dst[8 * y + x], (8 * (q >> 1) + y) * 16 + 8 * (q & 1) + x);
    }
}

}  // namespace
