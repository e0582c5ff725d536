// The encoder's residual round trip against the decoder: at every QP, with flat and
// weighted lists, frame and field scan, the reconstruction each Lossify form reports is
// what the decoder's residual builders make of its levels; at low QPs it stays close to
// the residual it started from; the dead zones' boundaries; and whole macroblocks coded
// through the encoder's predictors rebuild in the decoder to the same samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/recon/intra_decode.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"
#include "codecs/h264/recon/residual.h"
#include "host/core/status.h"

namespace {

using namespace h264;

// A macroblock record for the decoder's residual builders.
struct DecoderSide {
    // The record handed to the decoder's functions. The other members are what it is linked to in
    // the constructor.
    MacroBlock mb{};
    MacroBlockHeader header{};
    std::unique_ptr<MbPredInfo> pi = std::make_unique<MbPredInfo>();
    std::unique_ptr<ResidualCoeff> residual = std::make_unique<ResidualCoeff>();
    MacroBlockContext ctx{};
    DecoderSide(int qp, bool intra, const uint8_t* w4, const uint8_t* w8) {
        std::memset(pi.get(), 0, sizeof *pi);
        std::memset(residual.get(), 0, sizeof *residual);
        // Links the record to the other members. Tests change header and the levels afterwards and
        // pass just mb to the decoder, so a DecoderSide has to stay where it was constructed.
        MacroBlockSetInAndOut(&header, pi.get(), &ctx, residual.get(), &mb);
        header.qp = static_cast<uint8_t>(qp);
        header.mbClass = intra ? kMbClassI : kMbClassP;
        // All six 4x4 lists, frame and field, get the same weights, so the list a builder picks
        // for intra or inter, luma or chroma makes no difference to the result.
        for (int i = 0; i < 6; ++i) {
            std::memcpy(mb.scalingLists4x4[i], w4, 16);
            std::memcpy(mb.scalingLists4x4Field[i], w4, 16);
        }
        for (int i = 0; i < 2; ++i) {
            std::memcpy(mb.scalingLists8x8[i], w8, 64);
            std::memcpy(mb.scalingLists8x8Field[i], w8, 64);
        }
    }
    // The decoder's own level buffer. Lossify calls write straight into it at the kResidual
    // offsets, so the builders read the levels with no conversion between.
    int16_t* levels() { return residual->levels; }
};

// Fills r with values from -range to range, both included: range 8 gives rng() % 17 - 8.
void RandomResidual(std::mt19937& rng, int16_t* r, int n, int range) {
    for (int i = 0; i < n; ++i)
        r[i] = static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
}

// Copies the n x n block at sample (x, y) out of an area with rows 16 apart, row by row, so that
// two blocks can be compared without the samples around them.
std::vector<int16_t> Block(const int16_t* mbArea, int x, int y, int n) {
    std::vector<int16_t> b;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            b.push_back(mbArea[(y + j) * 16 + x + i]);
    return b;
}

TEST(H264Lossify, ReconstructionIsTheDecodersRebuildOfTheLevels) {
    std::mt19937 rng(63);
    uint8_t w4[16], w8[64], flat4[16], flat8[64];
    // Weight 16 is the neutral one in H.264, so these lists scale like no list at all.
    std::memset(flat4, 16, 16);
    std::memset(flat8, 16, 64);
    for (int qp = 0; qp < 52; ++qp) {
        for (int weighted = 0; weighted < 2; ++weighted) {
            for (int field = 0; field < 2; ++field) {
                // Weighted entries run from 6 to 75. The unweighted pass fills in 16s, since the
                // decoder side reads the lists in both passes while the encoder gets the weighted
                // flag.
                for (int i = 0; i < 16; ++i)
                    w4[i] = static_cast<uint8_t>(weighted ? 6 + rng() % 70 : 16);
                for (int i = 0; i < 64; ++i)
                    w8[i] = static_cast<uint8_t>(weighted ? 6 + rng() % 70 : 16);
                const ExpandedQP eqp = ExpandQP(qp);
                // The amplitude grows with the QP, from 8 at QP 0 to 212 at QP 51, so that coarse
                // quantiser steps still leave some levels other than zero.
                const int range = 8 + qp * 4;
                int16_t residual[256], recon[256], out[256];
                RandomResidual(rng, residual, 256, range);
                SCOPED_TRACE(::testing::Message() << "QP " << qp << (weighted ? " weighted" : " flat")
                                                  << (field ? " field" : " frame"));

                {  // inter, 4x4 transform
                    // A new DecoderSide for each form starts from zeroed levels, so nothing left
                    // by an earlier form can reach the builder.
                    DecoderSide d(qp, false, w4, w8);
                    // The returned pattern goes into the header before the builder runs, as
                    // parsing would have put it there.
                    d.header.lumaCoded = static_cast<uint8_t>(LossifyResidualForAMacroblock_LumaInter(
                        residual, eqp, recon, d.levels() + kResidualLuma, field, weighted, w4));
                    (field ? CalculateResidualForAMacroblock_LumaInterOrIntra4x4_FieldPic
                           : CalculateResidualForAMacroblock_LumaInterOrIntra4x4)(&d.mb, out);
                    // Compares all 256 values, uncoded blocks included: the encoder must report
                    // zeros there too if the decoder makes zeros.
                    EXPECT_EQ(0, std::memcmp(recon, out, sizeof out)) << "inter 4x4";
                }
                {  // inter, 8x8 transform
                    // The same check with the 8x8 list; the levels go to the same luma area as for
                    // the 4x4 transform.
                    DecoderSide d(qp, false, w4, w8);
                    d.header.lumaCoded =
                        static_cast<uint8_t>(LossifyResidualForAMacroblock_LumaInter_8x8Transform(
                            residual, eqp, recon, d.levels() + kResidualLuma, field, weighted, w8));
                    (field ? CalculateResidualForAMacroblock_LumaInterOrIntra8x8_FieldPic
                           : CalculateResidualForAMacroblock_LumaInterOrIntra8x8)(&d.mb, out);
                    EXPECT_EQ(0, std::memcmp(recon, out, sizeof out)) << "inter 8x8";
                }
                {  // Intra_16x16 with its DC
                    DecoderSide d(qp, true, w4, w8);
                    // The argument order differs from the inter forms: here weighted and the list
                    // come before field. Both flags are ints, so swapping them would compile.
                    d.header.lumaCoded = static_cast<uint8_t>(LossifyResidualForAMacroblock_LumaIntra16x16(
                        residual, eqp, recon, d.levels() + kResidualLumaDC, d.levels() + kResidualLuma,
                        weighted, w4, field));
                    // The decoder has one function with a field flag for this type, not a frame
                    // and a field pair.
                    CalculateResidualForAMacroblock_LumaIntra16x16(&d.mb, out, field != 0);
                    EXPECT_EQ(0, std::memcmp(recon, out, sizeof out)) << "intra 16x16";
                }
                {  // one intra 8x8 block (quadrant 0), one intra 4x4 block (block 0), flat
                    DecoderSide d(qp, true, flat4, weighted ? w8 : flat8);
                    int16_t r8[256];  // rows 16 apart, as the residual's
                    // The call reports whether the one block has levels. Quadrant 0 is bit 0 of
                    // the luma pattern, hence 1 or 0.
                    d.header.lumaCoded =
                        LossifyResidualForAMacroblock_LumaIntra_8x8Transform(
                            residual, 16, eqp, r8, d.levels() + kResidualLuma, field, weighted, w8)
                            ? 1
                            : 0;
                    (field ? CalculateResidualForAMacroblock_LumaInterOrIntra8x8_FieldPic
                           : CalculateResidualForAMacroblock_LumaInterOrIntra8x8)(&d.mb, out);
                    // Just quadrant 0 was coded, so the rest of the macroblock is left out of the
                    // comparison.
                    EXPECT_EQ(Block(r8, 0, 0, 8), Block(out, 0, 0, 8)) << "intra 8x8 block";
                }
                {
                    // The call codes two 4x4 residuals together and returns a bit for each; this
                    // part checks the second. With rows 16 apart a block ends at index 3 * 16 + 3
                    // = 51, inside the 64 entries.
                    DecoderSide d(qp, true, flat4, flat8);
                    int16_t a[64], b[64], la[16], lb[16];  // reconstructions rows 16 apart
                    // Four samples to the right in the same area, so the two residuals differ and
                    // mixing them up would show.
                    const int16_t* second = residual + 4;
                    const int nz = LossifyTwoResidualsForASubblock_LumaIntra4x4(residual, second, 16, eqp, 2,
                                                                                a, b, la, lb, field);
                    (void)a;
                    // The second residual's levels are put in as block 0, so the decoder's result
                    // is read at (0, 0), not at (4, 0).
                    std::memcpy(d.levels() + kResidualLuma, lb, sizeof lb);
                    // Bit 1 of the result belongs to the second residual.
                    d.header.lumaCoded = (nz & 2) ? 1 : 0;
                    (field ? CalculateResidualForAMacroblock_LumaInterOrIntra4x4_FieldPic
                           : CalculateResidualForAMacroblock_LumaInterOrIntra4x4)(&d.mb, out);
                    std::vector<int16_t> got;
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i)
                            got.push_back(b[j * 16 + i]);
                    EXPECT_EQ(got, Block(out, 0, 0, 4)) << "intra 4x4, second residual";
                }
                {  // chroma, with both chroma QP offsets
                    // The offsets differ, -3 for the first component and 5 for the second, so a
                    // swap of the two chroma QPs would change the result.
                    DecoderSide d(qp, true, w4, w8);
                    d.header.chromaQpOffset = -3;
                    d.header.secondChromaQpOffset = 5;
                    ChromaPossibility p{};
                    p.sliceType = 7;
                    // The encoder's QPs must be derived from the same offsets as in the header, or
                    // the two sides would scale with different steps.
                    MyScaleInvGetQPcFromQPy(&p.qpc[0], qp, -3);
                    MyScaleInvGetQPcFromQPy(&p.qpc[1], qp, 5);
                    // Takes the first 128 of the 256 random values, as many as the two chroma
                    // blocks hold.
                    std::memcpy(p.residual, residual, sizeof p.residual);
                    d.header.chromaCoded =
                        static_cast<uint8_t>(LossifyResidualForAMacroblock_UV(&p, field, weighted, w4));
                    // The pattern is reported twice, as the return value and in the structure, and
                    // the two must agree.
                    EXPECT_EQ(d.header.chromaCoded, p.cbp);
                    for (int c = 0; c < 2; ++c) {
                        // 8 bytes are the four DC levels of one component; the 32 bytes below are
                        // the 16 entries of one AC block.
                        std::memcpy(d.levels() + (c ? kResidualCrDC : kResidualCbDC), p.dcLevels[c], 8);
                        for (int blk = 0; blk < 4; ++blk)
                            std::memcpy(d.levels() + (c ? kResidualCr : kResidualCb) + 16 * blk,
                                        p.acLevels[c][blk], 32);
                    }
                    int16_t uv[128];
                    (field ? CalculateResidualForAMacroblock_UV_FieldPic(&d.mb, uv, nullptr)
                           : CalculateResidualForAMacroblock_UV(&d.mb, uv));
                    EXPECT_EQ(0, std::memcmp(p.reconstruction, uv, sizeof uv)) << "chroma";
                }
            }
        }
    }
}

// At low QPs the round trip gives back nearly the residual: a forward transform or a
// quantiser multiplier off by a factor would show here.
TEST(H264Lossify, LowQpReconstructionStaysCloseToTheResidual) {
    // The rebuild test compares two reconstructions of the same levels, so it would pass with a
    // wrong forward transform. Here the comparison is with the input itself.
    std::mt19937 rng(5);
    for (int qp = 0; qp <= 6; ++qp) {
        int16_t residual[256], recon[256], levels[408], dc[16];
        RandomResidual(rng, residual, 256, 120);
        // Largest absolute error of the latest luma round trip. It reads recon by reference, so it
        // has to be called after each Lossify call and before the next one overwrites the buffer.
        auto worst = [&] {
            int w = 0;
            for (int i = 0; i < 256; ++i)
                w = std::max(w, std::abs(recon[i] - residual[i]));
            return w;
        };
        // With the weighted flag 0 no list is needed, so nullptr is passed.
        LossifyResidualForAMacroblock_LumaInter(residual, ExpandQP(qp), recon, levels, 0, 0, nullptr);
        EXPECT_LE(worst(), 3) << "inter 4x4 at QP " << qp;
        LossifyResidualForAMacroblock_LumaInter_8x8Transform(residual, ExpandQP(qp), recon, levels, 0, 0,
                                                             nullptr);
        EXPECT_LE(worst(), 3) << "inter 8x8 at QP " << qp;
        LossifyResidualForAMacroblock_LumaIntra16x16(residual, ExpandQP(qp), recon, dc, levels, 0, nullptr,
                                                     0);
        EXPECT_LE(worst(), 3) << "intra 16x16 at QP " << qp;
        ChromaPossibility p{};
        p.sliceType = 2;
        // Set directly, without the luma to chroma mapping: with no offset, chroma QP equals luma
        // QP below 30.
        p.qpc[0] = p.qpc[1] = ExpandQP(qp);
        std::memcpy(p.residual, residual, sizeof p.residual);
        LossifyResidualForAMacroblock_UV(&p, 0, 0, nullptr);
        int w = 0;
        for (int i = 0; i < 128; ++i)
            w = std::max(w, std::abs(p.reconstruction[i] - p.residual[i]));
        EXPECT_LE(w, 3) << "chroma at QP " << qp;
    }
}

TEST(H264Lossify, DeadZoneBoundaries) {
    // QP 28: multiplier 8192 at position 0, 19 fractional bits; QP 0: 5243 at an odd-odd
    // position, 15 bits. A third of a step rounds up from 2/3 of a step, a sixth from 5/6.
    const struct {
        // With qbits fractional bits a step is 2^qbits / mf: 2^19 / 8192 = 64, and 2^15 / 5243 is
        // about 6.25. Two thirds of 64 is 42.7, so 42 gives 0 and 43 gives 1 in the intra zone;
        // five sixths is 53.3, so the inter zone switches between 53 and 54. The sign is carried
        // over unchanged.
        int32_t coefficient, mf, qbits, deadZone, level;
    } cases[] = {
        {42, 8192, 19, kDeadZoneIntra, 0},   {43, 8192, 19, kDeadZoneIntra, 1},
        {-43, 8192, 19, kDeadZoneIntra, -1}, {106, 8192, 19, kDeadZoneIntra, 1},
        {107, 8192, 19, kDeadZoneIntra, 2},  {53, 8192, 19, kDeadZoneInter, 0},
        {54, 8192, 19, kDeadZoneInter, 1},   {-54, 8192, 19, kDeadZoneInter, -1},
        {4, 5243, 15, kDeadZoneIntra, 0},    {5, 5243, 15, kDeadZoneIntra, 1},
        {5, 5243, 15, kDeadZoneInter, 0},    {6, 5243, 15, kDeadZoneInter, 1},
        {0, 8192, 19, kDeadZoneIntra, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.level, QuantizeCoefficient(c.coefficient, c.mf, c.qbits, c.deadZone))
            << c.coefficient << " with dead zone 1/" << c.deadZone;
    // Ties the table's multipliers to the real ones: QP 28 has remainder 4, and position 5 is row
    // 1, column 1 of the block. The weight 16 is the flat one.
    EXPECT_EQ(8192, QuantMultiplier4x4(28 % 6, 0, 16));
    EXPECT_EQ(5243, QuantMultiplier4x4(0, 5, 16));

    // A flat block of 3s at QP 28 (DC coefficient 48): coded in an intra slice, not in a
    // P slice, whatever the slice type's number.
    const struct {
        // Types 5 to 9 repeat 0 to 4, so 2 and 7 are both I, and 4 and 9 both SI. The coefficient
        // 48 is 0.75 of the step 64: above the intra threshold of 2/3, below the inter one of 5/6.
        int sliceType;
        bool coded;
    } slices[] = {{2, true}, {7, true}, {4, true}, {9, true}, {0, false}, {5, false}, {1, false}, {3, false}};
    int16_t flat[16], recon[16], levels[16];
    for (int16_t& v : flat)
        v = 3;
    for (const auto& s : slices) {
        // A result other than 0 means the block has levels. The residual is packed here, with rows
        // 4 apart.
        EXPECT_EQ(s.coded, LossifyOneResidualForASubblock_LumaIntra4x4(flat, 4, ExpandQP(28), s.sliceType,
                                                                       recon, levels, 0) != 0)
            << "slice type " << s.sliceType;
    }
}

TEST(H264Lossify, PredictedIntraModesFromModeArrays) {
    // Modes by 4x4 block in decoding order, for the current macroblock and its left and upper
    // neighbours. The different factors give the arrays different patterns, so that most wrong
    // indices would yield another mode.
    uint8_t own[16], left[16], upper[16], inter[16];
    for (int i = 0; i < 16; ++i) {
        own[i] = static_cast<uint8_t>(i % 9);
        left[i] = static_cast<uint8_t>((i * 5) % 9);
        upper[i] = static_cast<uint8_t>((i * 7) % 9);
    }
    // Stands for a neighbour that is available but not intra coded.
    std::memset(inter, kIntraModesNotIntra, 16);
    const struct {
        // A null neighbour array means that the macroblock is not available, and the prediction is
        // then mode 2 (DC). A neighbour that is not intra counts as mode 2 in the minimum when
        // constrained is 0, and forces mode 2 when it is 1.
        int blk;
        int constrained;
        const uint8_t* left;
        const uint8_t* upper;
        int expected;
    } cases[] = {
        // Block 0: left block 5, upper block 10.
        {0, 0, left, upper, std::min(left[5] & 15, upper[10] & 15)},
        {0, 0, nullptr, upper, 2},
        {0, 0, inter, upper, std::min(2, upper[10] & 15)},
        {0, 1, inter, upper, 2},
        // Block 3: both inside (own blocks 2 and 1).
        {3, 1, nullptr, nullptr, std::min(own[2] & 15, own[1] & 15)},
        // Block 10: left block 15 of the left neighbour, upper own block 8.
        {10, 0, left, nullptr, std::min(left[15] & 15, own[8] & 15)},
        // Block 5: own block 4 and upper block 15.
        {5, 0, nullptr, upper, std::min(own[4] & 15, upper[15] & 15)},
    };
    // For block 10 the inputs are left[15] = 75 % 9 = 3 and own[8] = 8, so 3 is expected; for
    // block 5 they are own[4] = 4 and upper[15] = 105 % 9 = 6, so 4.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, MyGetPredictedIntra4x4Pred(c.blk, c.constrained, own, c.left, c.upper, nullptr))
            << "block " << c.blk;
    // 8x8 blocks read the left neighbour's 4x4 blocks 5 and 13, the upper one's 10 and 14.
    EXPECT_EQ(std::min(left[5] & 15, upper[10] & 15), MyGetPredictedIntra8x8Pred(0, 0, own, left, upper));
    // The left neighbour of 8x8 block 1 is block 0 of the same macroblock, so one input comes from
    // own and the other from upper.
    EXPECT_EQ(std::min(own[0] & 15, upper[14] & 15), MyGetPredictedIntra8x8Pred(1, 0, own, left, upper));
    EXPECT_EQ(std::min(left[13] & 15, own[0] & 15), MyGetPredictedIntra8x8Pred(2, 0, own, left, upper));
    // The left neighbour is not intra and constrained is 1, so the result is 2 whatever own holds.
    EXPECT_EQ(2, MyGetPredictedIntra8x8Pred(2, 1, own, inter, upper));
}

// Whole macroblocks coded through the encoder's predictors and round trips, then rebuilt
// by the decoder from the same picture, the chosen modes and the levels: the same samples.
class EncoderDecoderAgree : public ::testing::TestWithParam<int> {};

TEST_P(EncoderDecoderAgree, Intra16x16AndIntra4x4Macroblocks) {
    const int qp = GetParam();
    // The seed depends on the QP, so a failing QP can be run alone and sees the same data.
    std::mt19937 rng(static_cast<uint32_t>(qp) * 977);
    // encoded is the picture the encoder's calls reconstruct into, decoded the one the decoder
    // works on. At 48 x 32 they are 3 x 2 macroblocks.
    Frame encoded{}, decoded{};
    ASSERT_EQ(kErrNone, ConstructFramePixels(48, 32, &encoded.pixels, 1));
    ASSERT_EQ(kErrNone, ConstructFramePixels(48, 32, &decoded.pixels, 1));
    FramePixels& ep = encoded.pixels;
    // Random samples fill the whole buffer, so the neighbours carry detail and the modes predict
    // differently.
    for (uint32_t i = 0; i < ep.bufferSize; ++i)
        ep.buffer[i] = static_cast<uint8_t>(rng());
    // The source: smooth ramps plus noise.
    uint8_t source[16 * 16], sourceUV[8 * 16];
    // The ramps peak at 15 * 9 + 15 * 5 = 210, but noise of up to 15 either way can fall below 0,
    // hence the clamp.
    for (int i = 0; i < 256; ++i)
        source[i] = static_cast<uint8_t>(
            std::clamp(((i & 15) * 9 + (i >> 4) * 5) + static_cast<int>(rng() % 31) - 15, 0, 255));
    // At most 100 + 45 + 20 = 165, so no clamp is needed.
    for (int i = 0; i < 128; ++i)
        sourceUV[i] = static_cast<uint8_t>(100 + (i & 15) * 3 + static_cast<int>(rng() % 21));

    for (int kind = 0; kind < 2; ++kind) {  // 0 Intra_16x16, 1 Intra_4x4
        SCOPED_TRACE(kind == 0 ? "Intra_16x16" : "Intra_4x4");
        // Both pictures must be equal before the macroblock is coded, since the decoder predicts
        // from its own copy of the neighbours.
        std::memcpy(decoded.pixels.buffer, ep.buffer, ep.bufferSize);
        // The macroblock at (1, 1): left, above and above-left available, above-right too.
        uint8_t* luma = ep.lumaOrigin + 16 * ep.lumaStride + 16;
        uint8_t* chroma = ep.chromaOrigin + 8 * ep.chromaStride + 16;
        // The temporary lists live until the end of this statement, which is enough because the
        // constructor copies them.
        DecoderSide d(qp, true, std::vector<uint8_t>(16, 16).data(), std::vector<uint8_t>(64, 16).data());
        // The four neighbours exist just as contexts. The intra modes marked in left and above
        // also feed the encoder's mode prediction below, so both sides start from the same
        // neighbours.
        MacroBlockContext left{}, above{}, aboveRight{}, aboveLeft{};
        for (MacroBlockContext* c : {&left, &above, &aboveRight, &aboveLeft})
            MarkContextIntraDC(c);
        d.mb.mbX = 1;
        d.mb.mbY = 1;
        // Raster address in a picture 3 macroblocks wide: 1 * 3 + 1 = 4.
        d.mb.currMbAddr = 4;
        d.mb.picWidthInMbs = 3;
        d.mb.ctxA = &left;
        d.mb.ctxB = &above;
        d.mb.ctxC = &aboveRight;
        d.mb.ctxD = &aboveLeft;
        d.mb.currFrame = &decoded;
        d.pi->chromaFormatIdc = 1;
        const ExpandedQP eqp = ExpandQP(qp);

        if (kind == 0) {
            int bestMode = 0;
            uint32_t bestSad = UINT32_MAX;
            uint8_t prediction[256];
            int16_t residual[256], recon[256];
            // All neighbours are available at (1, 1), so no mode has to be skipped.
            for (int mode = 0; mode < 4; ++mode) {
                MyIntraPredFwd(luma, ep.lumaStride, source, 16, prediction, residual, true, true, mode);
                uint32_t sad = 0;
                for (int16_t r : residual)
                    sad += static_cast<uint32_t>(std::abs(r));
                if (sad < bestSad) {
                    bestSad = sad;
                    bestMode = mode;
                }
            }
            // The loop ends with mode 3's residual in the buffer, so the best mode is predicted
            // once more.
            MyIntraPredFwd(luma, ep.lumaStride, source, 16, prediction, residual, true, true, bestMode);
            const int cbp = LossifyResidualForAMacroblock_LumaIntra16x16(
                residual, eqp, recon, d.levels() + kResidualLumaDC, d.levels() + kResidualLuma, 0, nullptr,
                0);
            // Writes the result into the encoder's picture, which is compared with the decoder's
            // at the end.
            MyIntraPredInv_Intra16x16(luma, ep.lumaStride, recon, true, true, bestMode);
            d.header.mbTypeInClass =
                static_cast<uint8_t>(1 + bestMode + (cbp ? 12 : 0));  // chroma pattern below
            d.header.lumaCoded = static_cast<uint8_t>(cbp);
            d.pi->predSummary = kPredIntra16x16;
        } else {
            uint8_t modes[16];
            // Filled in block by block as modes are chosen, because the mode prediction of later
            // blocks reads the earlier entries.
            std::memset(modes, kIntraModesNotIntra, 16);
            for (int blk = 0; blk < 16; ++blk) {
                // Turns the decoding order into a column and a row: block 6 is column 2, row 1,
                // and block 13 is column 3, row 2.
                const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
                uint8_t* block = luma + 4 * by * ep.lumaStride + 4 * bx;
                // Whether the block above and to the right is already rebuilt. Block 3 has false
                // because that neighbour is block 4, coded later; block 12 has true because it is
                // block 7. Blocks in row 0 look into the macroblocks above instead.
                static const bool kInside[16] = {false, false, true, false, false, false, true, false,
                                                 true,  true,  true, false, true,  false, true, false};
                const IntraAvailability a{true, true, true, by == 0 ? true : kInside[blk]};
                Intra4x4Pieces pieces;
                // Collects the neighbouring samples from the encoder's picture once for all nine
                // modes. The blocks before this one must be rebuilt by then.
                MySetup4x4IntraFwdPrediction(block, ep.lumaStride, &a, &pieces);
                int best = 0;
                uint32_t bestSad = UINT32_MAX;
                uint8_t prediction[16];
                int16_t residual[16], recon[16];
                for (int mode = 0; mode < 9; ++mode) {
                    MyIntraPredFwdDoOneIntra4x4Luma(&pieces, source + 4 * by * 16 + 4 * bx, 16, prediction,
                                                    residual, mode);
                    uint32_t sad = 0;
                    for (int16_t r : residual)
                        sad += static_cast<uint32_t>(std::abs(r));
                    if (sad < bestSad) {
                        bestSad = sad;
                        best = mode;
                    }
                }
                MyIntraPredFwdDoOneIntra4x4Luma(&pieces, source + 4 * by * 16 + 4 * bx, 16, prediction,
                                                residual, best);
                const int nz = LossifyOneResidualForASubblock_LumaIntra4x4(
                    residual, 4, eqp, 2, recon, d.levels() + kResidualLuma + 16 * blk, 0);
                // One bit covers a quadrant of four blocks: blocks 8 to 11 set bit 2, and one
                // coded block among them is enough.
                if (nz) d.header.lumaCoded = static_cast<uint8_t>(d.header.lumaCoded | 1 << (blk >> 2));
                // Must happen before the next block is set up, as its prediction reads these
                // samples.
                MyIntraPredInv_Intra4x4Luma(block, ep.lumaStride, recon, &a, best);
                // The syntax that names the mode.
                const int predicted = MyGetPredictedIntra4x4Pred(blk, 0, modes, left.intraPredModes,
                                                                 above.intraPredModes, nullptr);
                // Stored after the prediction was taken, so that the block does not influence its
                // own predicted mode.
                modes[blk] = static_cast<uint8_t>(best);
                d.pi->prevIntra4x4PredModeFlag[blk] = best == predicted ? 1 : 0;
                // The predicted mode is left out of the numbering, so the remaining eight fit 0 to
                // 7: with 4 predicted, mode 2 is sent as 2 and mode 7 as 6. When the flag is 1 the
                // mode is the predicted one and this value has no part in it.
                d.pi->remIntra4x4PredMode[blk] = static_cast<uint8_t>(best < predicted ? best : best - 1);
            }
            d.header.mbTypeInClass = 0;
            d.pi->predSummary = kPredIntra4x4;
        }

        // Chroma: the best mode by SAD, then its round trip.
        ChromaPossibility possibilities[2]{};
        int slot = 0;
        const int chromaMode = MyIntraPredFwdGetBestIntraChromaPredModeUV(
            chroma, ep.chromaStride, sourceUV, 16, true, true, true, possibilities, &slot);
        ChromaPossibility& p = possibilities[slot];
        // The slot must hold the mode that was returned, or the residual and the mode given to the
        // decoder would not belong together.
        ASSERT_EQ(chromaMode, p.mode);
        p.sliceType = 2;
        MyScaleInvGetQPcFromQPy(&p.qpc[0], qp, 0);
        MyScaleInvGetQPcFromQPy(&p.qpc[1], qp, 0);
        d.header.chromaCoded = static_cast<uint8_t>(LossifyResidualForAMacroblock_UV(&p, 0, 0, nullptr));
        for (int c = 0; c < 2; ++c) {
            std::memcpy(d.levels() + (c ? kResidualCrDC : kResidualCbDC), p.dcLevels[c], 8);
            for (int blk = 0; blk < 4; ++blk)
                std::memcpy(d.levels() + (c ? kResidualCr : kResidualCb) + 16 * blk, p.acLevels[c][blk], 32);
        }
        // The chroma reconstruction goes to the picture in currFrame, so the record points to the
        // encoder's picture for this one call and must be back on decoded before the decoder runs.
        d.mb.currFrame = &encoded;
        CalculateMacroblockFromPredictionAndResidual_ChromaIntra(&d.mb, p.reconstruction, true, true, true,
                                                                 chromaMode);
        d.mb.currFrame = &decoded;
        // In Intra_16x16 the chroma pattern is part of the type: mode 1 with coded luma and chroma
        // pattern 2 gives 1 + 1 + 12 + 8 = 22. The Intra_4x4 type stays 0.
        if (kind == 0)
            d.header.mbTypeInClass = static_cast<uint8_t>(d.header.mbTypeInClass + 4 * d.header.chromaCoded);
        d.pi->intraChromaPredMode = static_cast<uint8_t>(chromaMode);

        // The decoder gets what parsing would deliver: types, modes, patterns and levels.
        // Comparing the whole buffer also shows a write outside the macroblock on either side.
        ASSERT_EQ(0, DecodeOneIntraMacroBlock_FrameMB(&d.mb));
        EXPECT_EQ(0, std::memcmp(ep.buffer, decoded.pixels.buffer, ep.bufferSize)) << "QP " << qp;
        std::memcpy(ep.buffer, decoded.pixels.buffer, ep.bufferSize);  // the next kind starts alike
    }
    DestroyFramePixels(&encoded.pixels);
    DestroyFramePixels(&decoded.pixels);
}

// 0 and 51 are the ends of the QP range for 8-bit video. A value added here becomes a separate
// test with its own data.
INSTANTIATE_TEST_SUITE_P(Qps, EncoderDecoderAgree, ::testing::Values(0, 1, 12, 26, 38, 51));

}  // namespace
