// Block dequantisation: a single level at every scan position of 4x4 blocks (from
// position 0 and, as chroma AC blocks, from position 1) and of 8x8 blocks lands at its
// raster position and is reported, and one before the first position is ignored; the
// quick path for blocks without levels must not drop a level in any lane.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/h264/dsp/dequant_kernels.h"
#include "codecs/h264/recon/dequant.h"

namespace {

using namespace h264;

// Every entry of out is 0 except the one at `at`, which is not (at < 0: all 0).
void ExpectOnly(const int16_t* out, int n, int at, const char* what, int k) {
    for (int i = 0; i < n; ++i) {
        if (i == at)
            EXPECT_NE(out[i], 0) << what << " level at " << k << ", raster " << i;
        else
            EXPECT_EQ(out[i], 0) << what << " level at " << k << ", raster " << i;
    }
}

TEST(H264Dequant, ASingleLevelAtEveryScanPosition) {
    uint8_t flat[64];
    std::memset(flat, 16, sizeof flat);
    const int qp = 28;
    LevelScale4x4 s4;
    MakeLevelScale4x4(flat, kZigZag4x4, qp, &s4);
    LevelScale8x8 s8;
    MakeLevelScale8x8(flat, kZigZag8x8, qp, &s8);

    for (int first : {0, 1}) {
        for (int k = 0; k < 16; ++k) {
            alignas(16) int16_t levels[16] = {};
            alignas(16) int16_t out[16];
            std::memset(out, 0x55, sizeof out);
            levels[k] = static_cast<int16_t>(k % 2 ? -3 : 2);
            const int nz = DequantBlock4x4(levels, s4, kZigZag4x4, first, out);
            const bool kept = k >= first;
            ExpectOnly(out, 16, kept ? kZigZag4x4[k] : -1, first ? "4x4 from 1" : "4x4", k);
            const int want = !kept ? 0 : k == 0 ? kCoeffAny : kCoeffAny | kCoeffAC;
            EXPECT_EQ(nz, want) << "4x4 from " << first << ", level at " << k;
        }
    }
    for (int k = 0; k < 64; ++k) {
        alignas(16) int16_t levels[64] = {};
        alignas(16) int16_t out[64];
        std::memset(out, 0x55, sizeof out);
        levels[k] = static_cast<int16_t>(k % 2 ? -3 : 2);
        const int nz = DequantBlock8x8(levels, s8, kZigZag8x8, out);
        ExpectOnly(out, 64, kZigZag8x8[k], "8x8", k);
        EXPECT_EQ(nz, k == 0 ? kCoeffAny : kCoeffAny | kCoeffAC) << "8x8, level at " << k;
    }
    // No level at all: cleared whole, nothing reported.
    alignas(16) int16_t none[64] = {}, out[64];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(DequantBlock8x8(none, s8, kZigZag8x8, out), 0);
    ExpectOnly(out, 64, -1, "8x8 empty", -1);
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(DequantBlock4x4(none, s4, kZigZag4x4, 0, out), 0);
    ExpectOnly(out, 16, -1, "4x4 empty", -1);
}

}  // namespace
