// Block dequantisation: a single level at every scan position of 4x4 blocks (from
// position 0 and, as chroma AC blocks, from position 1) and of 8x8 blocks lands at its
// raster position and is reported, and one before the first position is ignored; the
// quick path for blocks without levels must not drop a level in any lane. Blocks of a few
// levels, scaled level by level, give what the plain kernel gives for any levels, factors
// and QP; the tables of flat lists equal those made from the lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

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

// Random blocks of 0 to 6 levels (so both the level-by-level path and the kernel's), levels
// up to the 16-bit extremes, random factors, every QP, both 4x4 starts, against the plain
// kernel: bytes and the report.
TEST(H264Dequant, FewLevelsScaleAsThePlainKernel) {
    const DequantKernels& plain = DequantFamily().variants()[0].table;
    std::mt19937 rng(65);
    const int16_t extremes[] = {1, -1, 2047, -2048, 32767, -32768};
    for (int round = 0; round < 4000; ++round) {
        const bool big = round % 2 != 0;
        const int n = big ? 64 : 16;
        const int qp = round % 52;
        const int first = !big && (round / 2) % 2 != 0 ? 1 : 0;
        const uint8_t* scan = big ? kZigZag8x8 : ((round / 4) % 2 ? kFieldScan4x4 : kZigZag4x4);
        alignas(16) int16_t levels[64] = {};
        const int count = static_cast<int>(rng() % 7);
        for (int i = 0; i < count; ++i) {
            const int16_t v = rng() % 4 == 0 ? extremes[rng() % 6] : static_cast<int16_t>(rng() % 61 - 30);
            levels[rng() % n] = v;
        }
        alignas(16) int16_t want[64], got[64];
        int wantNz, gotNz;
        if (big) {
            LevelScale8x8 s;
            for (int k = 0; k < 64; ++k)
                s.ls[k] = static_cast<int16_t>(rng() % (255 * 58 + 1));
            s.qp = qp;
            wantNz = plain.dequant8x8(levels, s.ls, qp, scan, 0, want);
            gotNz = DequantBlock8x8(levels, s, scan, got);
        } else {
            LevelScale4x4 s;
            for (int k = 0; k < 16; ++k)
                s.ls[k] = static_cast<int16_t>(rng() % (255 * 25 + 1));
            s.qp = qp;
            wantNz = plain.dequant4x4(levels, s.ls, qp, scan, first, want);
            gotNz = DequantBlock4x4(levels, s, scan, first, got);
        }
        ASSERT_EQ(gotNz, wantNz) << "round " << round << ", " << count << " levels";
        ASSERT_EQ(std::memcmp(got, want, n * sizeof(int16_t)), 0)
            << "round " << round << ", " << count << " levels";
    }
}

// Flat lists at every QP and both scans of each size, asked after a weighted list took the
// same slot: the tables made from the lists.
TEST(H264Dequant, FlatListTablesEqualTheMadeOnes) {
    uint8_t flat[64], weighted[64];
    std::memset(flat, 16, sizeof flat);
    for (int k = 0; k < 64; ++k)
        weighted[k] = static_cast<uint8_t>(6 + 3 * k);
    for (int qp = 0; qp < 52; ++qp) {
        for (const uint8_t* scan : {kZigZag4x4, kFieldScan4x4}) {
            LevelScale4x4 want;
            MakeLevelScale4x4(flat, scan, qp, &want);
            CachedLevelScale4x4(0, weighted, scan, qp);
            const LevelScale4x4& got = CachedLevelScale4x4(0, flat, scan, qp);
            EXPECT_EQ(got.qp, qp);
            EXPECT_EQ(std::memcmp(got.ls, want.ls, sizeof want.ls), 0) << "4x4, QP " << qp;
            LevelScale4x4 weightedWant;
            MakeLevelScale4x4(weighted, scan, qp, &weightedWant);
            EXPECT_EQ(std::memcmp(CachedLevelScale4x4(0, weighted, scan, qp).ls, weightedWant.ls,
                                  sizeof weightedWant.ls),
                      0)
                << "weighted 4x4, QP " << qp;
        }
        for (const uint8_t* scan : {kZigZag8x8, FieldScan8x8()}) {
            LevelScale8x8 want;
            MakeLevelScale8x8(flat, scan, qp, &want);
            CachedLevelScale8x8(0, weighted, scan, qp);
            const LevelScale8x8& got = CachedLevelScale8x8(0, flat, scan, qp);
            EXPECT_EQ(got.qp, qp);
            EXPECT_EQ(std::memcmp(got.ls, want.ls, sizeof want.ls), 0) << "8x8, QP " << qp;
        }
    }
}

}  // namespace
