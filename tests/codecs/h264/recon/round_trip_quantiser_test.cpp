// The 4x4 round trips' transforms and quantisation (through the forward kernels) against the
// library's own steps taken one by one (ForwardTransform4x4, then QuantizeCoefficient with
// QuantMultiplier4x4's multiplier and the dead zone, in scan order; the DC blocks from each
// block's coefficient 0): the same levels and answers for every QP, both scans, flat and
// weighted matrices, over residuals of samples (many levels 0), their extremes and zeros.
// Intra_4x4 blocks, Intra_16x16 macroblocks and the chroma of a macroblock.
#include <gtest/gtest.h>

#include <random>

#include "codecs/h264/dsp/forward_transform.h"

#include "codecs/h264/recon/dequant.h"
#include "codecs/h264/recon/lossify.h"

namespace {

using namespace h264;

// Each case quantises a residual by the separate steps into expected, then asks the one-call round
// trip for its levels and compares the two.
TEST(H264RoundTripQuantisers, Intra4x4EqualsTheStepsOneByOne) {
    std::mt19937 rng(7);
    // Wider than the 4 samples of a row, so the transform has to step by the stride; taking the
    // block as packed would read zeros from the padding instead of rows 1 to 3.
    constexpr int kStride = 20;
    int cases = 0;
    for (int qp = 0; qp <= 51; ++qp)
        for (int sliceType : {2, 0})  // intra slices a third, others a sixth
            for (int field : {0, 1})
                for (int kind = 0; kind < 6; ++kind) {
                    int16_t residual[4 * kStride] = {};
                    for (int y = 0; y < 4; ++y)
                        for (int x = 0; x < 4; ++x) {
                            const int r = static_cast<int>(rng() % 511) - 255;
                            const int v = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? -255 : kind == 3 ? r % 4 : r;
                            residual[y * kStride + x] = static_cast<int16_t>(v);
                        }
                    int32_t t[16];
                    ForwardTransform4x4(residual, kStride, t);
                    const uint8_t* scan = field ? kFieldScan4x4 : kZigZag4x4;
                    const int deadZone = DeadZoneForSliceType(sliceType);
                    int16_t expected[16];
                    int any = 0;
                    for (int k = 0; k < 16; ++k) {
                        // The multiplier goes by the coefficient's place in the block, scan[k],
                        // not by k, and 16 is the flat weight. The QP's remainder picks the
                        // multiplier and its quotient lengthens the shift: QP 28 gives 28 % 6 = 4
                        // and 15 + 28 / 6 = 19 bits.
                        expected[k] = static_cast<int16_t>(QuantizeCoefficient(
                            t[scan[k]], QuantMultiplier4x4(qp % 6, scan[k], 16), 15 + qp / 6, deadZone));
                        any |= expected[k];
                    }
                    // Left uninitialised, so the comparison needs the call to write all 16 levels,
                    // also where they are 0.
                    int16_t levels[16], recon[4 * kStride];
                    const int got = LossifyOneResidualForASubblock_LumaIntra4x4(residual, kStride, ExpandQP(qp), sliceType,
                                                                                recon, levels, field);
                    ASSERT_EQ(got != 0, any != 0) << "qp " << qp << " kind " << kind;
                    for (int k = 0; k < 16; ++k)
                        ASSERT_EQ(levels[k], expected[k]) << "qp " << qp << " slice " << sliceType << " field " << field
                                                          << " kind " << kind << " at " << k;
                    ++cases;
                }
    EXPECT_EQ(cases, 52 * 2 * 2 * 6);
}

// A residual value of the given kind: 0, the extremes, small, any.
int16_t Sample(std::mt19937& rng, int kind) {
    const int r = static_cast<int>(rng() % 511) - 255;
    return static_cast<int16_t>(kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? -255 : kind == 3 ? r % 4 : r);
}

// Weights in scan order: flat, or a matrix of 6..60.
void Weights(std::mt19937& rng, bool flat, uint8_t* w) {
    for (int k = 0; k < 16; ++k)
        w[k] = flat ? 16 : static_cast<uint8_t>(6 + rng() % 55);
}

// Levels 1..15 of a block by the steps; level 0 stays 0. Whether one is non-zero.
bool AcBySteps(const int32_t* t, int qp, const uint8_t* w, const uint8_t* scan, int deadZone, int16_t* levels) {
    bool any = false;
    // The DC coefficient is quantised apart from the block, so its slot is set to 0; the 16x16
    // test compares this slot too.
    levels[0] = 0;
    for (int k = 1; k < 16; ++k) {
        // w is in scan order and goes by k, while coefficient and multiplier go by the raster
        // place scan[k]; indexing w by scan[k] would go unnoticed with flat weights.
        levels[k] = static_cast<int16_t>(
            QuantizeCoefficient(t[scan[k]], QuantMultiplier4x4(qp % 6, scan[k], w[k]), 15 + qp / 6, deadZone));
        any = any || levels[k] != 0;
    }
    return any;
}

TEST(H264RoundTripQuantisers, Intra16x16EqualsTheStepsOneByOne) {
    std::mt19937 rng(11);
    for (int qp = 0; qp <= 51; ++qp)
        for (int field : {0, 1})
            for (int kind = 0; kind < 5; ++kind)
                for (bool flat : {true, false}) {
                    alignas(16) int16_t residual[256];
                    for (int16_t& v : residual) v = Sample(rng, kind);
                    uint8_t w[16];
                    Weights(rng, flat, w);
                    const uint8_t* scan = field ? kFieldScan4x4 : kZigZag4x4;
                    int16_t expectedAc[256];
                    int32_t dc[16];
                    bool ac = false;
                    for (int blk = 0; blk < 16; ++blk) {
                        // Blocks are numbered in nested 2 x 2 groups, so the bits of blk alternate
                        // between column and row: blk 4 gives bx 2 and by 0, samples from offset 8
                        // and DC slot 2. DC values are kept in raster order, AC levels in order of
                        // blk.
                        const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
                        int32_t t[16];
                        ForwardTransform4x4(residual + 4 * by * 16 + 4 * bx, 16, t);
                        dc[4 * by + bx] = t[0];
                        // An if rather than ac = ac || ..., which would stop calling AcBySteps
                        // after the first non-zero block and leave the rest of expectedAc unset.
                        if (AcBySteps(t, qp, w, scan, kDeadZoneIntra, expectedAc + 16 * blk)) ac = true;
                    }
                    // One bit more than the AC shift of 15 + qp / 6, for the larger sums that the
                    // second transform gives.
                    const int dcBits = 16 + qp / 6;
                    int16_t dcRaster[16];
                    // The rounding term is 1 << dcBits divided by the dead zone, so the dead zone
                    // is a divisor. The multiplier of place 0 with weight w[0] serves all 16 DC
                    // values.
                    ForwardKernelFamily().Get().hadamardQuantDc(
                        dc, static_cast<uint32_t>(QuantMultiplier4x4(qp % 6, 0, w[0])),
                        static_cast<uint32_t>((1 << dcBits) / kDeadZoneIntra), dcBits, dcRaster);
                    alignas(16) int16_t recon[256];
                    int16_t dcLevels[16], acLevels[256];
                    const int got = LossifyResidualForAMacroblock_LumaIntra16x16(residual, ExpandQP(qp), recon, dcLevels,
                                                                                 acLevels, flat ? 0 : 1, w, field);
                    // 15 when any of the 16 blocks has a non-zero AC level, else 0; non-zero DC
                    // levels alone leave it 0.
                    ASSERT_EQ(got, ac ? 15 : 0) << "qp " << qp << " kind " << kind;
                    // The kernel leaves its levels in raster order and the macroblock call gives
                    // them in scan order, hence the lookup through scan.
                    for (int k = 0; k < 16; ++k) ASSERT_EQ(dcLevels[k], dcRaster[scan[k]]) << "qp " << qp << " dc " << k;
                    for (int i = 0; i < 256; ++i)
                        ASSERT_EQ(acLevels[i], expectedAc[i]) << "qp " << qp << " field " << field << " kind " << kind
                                                              << " flat " << flat << " at " << i;
                }
}

TEST(H264RoundTripQuantisers, ChromaEqualsTheStepsOneByOne) {
    std::mt19937 rng(13);
    for (int qp = 0; qp <= 51; ++qp)
        for (int sliceType : {2, 0})
            for (int kind = 0; kind < 5; ++kind)
                for (bool flat : {true, false}) {
                    ChromaPossibility p{};
                    p.sliceType = static_cast<uint8_t>(sliceType);
                    p.qpc[0] = ExpandQP(qp);
                    // 7 and 52 share no factor, so the second plane also meets each QP once, and
                    // the two QPs agree only at 0 and 26. QP 10 pairs with 70 % 52 = 18, so
                    // swapped planes would show.
                    p.qpc[1] = ExpandQP((qp * 7) % 52);
                    for (int16_t& v : p.residual) v = Sample(rng, kind);
                    uint8_t w[16];
                    Weights(rng, flat, w);
                    const int deadZone = DeadZoneForSliceType(sliceType);
                    int16_t expectedAc[2][4][16], expectedDc[2][4];
                    bool anyAc = false, anyDc = false;
                    for (int c = 0; c < 2; ++c) {
                        const int q = c == 0 ? qp : (qp * 7) % 52;
                        int32_t dc[4];
                        for (int blk = 0; blk < 4; ++blk) {
                            // The two planes lie interleaved in rows of 16, so a plane's samples
                            // are 2 apart and its blocks 8 apart. For c 1, blk 3, y 1, x 2 the
                            // index is (4 + 1) * 16 + 8 + 4 + 1 = 93.
                            int16_t block[16];
                            for (int y = 0; y < 4; ++y)
                                for (int x = 0; x < 4; ++x)
                                    block[4 * y + x] = p.residual[(4 * (blk >> 1) + y) * 16 + 8 * (blk & 1) + 2 * x + c];
                            int32_t t[16];
                            ForwardTransform4x4(block, 4, t);
                            dc[blk] = t[0];
                            if (AcBySteps(t, q, w, kZigZag4x4, deadZone, expectedAc[c][blk])) anyAc = true;
                        }
                        // The 2 x 2 Hadamard transform of the DC values: the sum, left minus
                        // right, top minus bottom, and the diagonal difference. Four equal values
                        // d give 4d, 0, 0, 0.
                        const int32_t f[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                                              dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
                        for (int i = 0; i < 4; ++i) {
                            expectedDc[c][i] = static_cast<int16_t>(QuantizeCoefficient(
                                f[i], QuantMultiplier4x4(q % 6, 0, w[0]), 16 + q / 6, deadZone));
                            anyDc = anyDc || expectedDc[c][i] != 0;
                        }
                    }
                    // One answer for both planes: AC outranks DC, so a single non-zero AC level in
                    // either plane gives 2 even when the other plane is all 0.
                    const int cbp = anyAc ? 2 : anyDc ? 1 : 0;
                    ASSERT_EQ(LossifyResidualForAMacroblock_UV(&p, 0, flat ? 0 : 1, w), cbp) << "qp " << qp;
                    for (int c = 0; c < 2; ++c)
                        for (int blk = 0; blk < 4; ++blk) {
                            ASSERT_EQ(p.dcLevels[c][blk], cbp == 0 ? 0 : expectedDc[c][blk]) << "qp " << qp;
                            // Starts at 1 because the DC level is held in dcLevels; what acLevels
                            // has in entry 0 is not checked.
                            for (int k = 1; k < 16; ++k)
                                ASSERT_EQ(p.acLevels[c][blk][k], cbp < 2 ? 0 : expectedAc[c][blk][k])
                                    << "qp " << qp << " slice " << sliceType << " kind " << kind << " flat " << flat;
                        }
                }
}

}  // namespace
