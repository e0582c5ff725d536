// The rate-distortion cost: the comparison and the two cost forms on their edge cases, the
// QP lambdas against their formula, and the trial codings: their bits against what the CAVLC
// residual writer emits for the same levels with the nC 0 table, their distortion against
// the decoder's own rebuild of those levels (tests/codecs/h264/recon's residual path).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/recon/residual.h"

namespace {

using namespace h264;

TEST(RdCost, StrictComparisonOfTheCostAlone) {
    const RdCost a{10, 90, 100, 1.0}, b{50, 50, 100, 2.0};
    EXPECT_FALSE(isSmallerRdCost(a, b));
    EXPECT_FALSE(isSmallerRdCost(b, a));
    const RdCost c{0, 0, 99, 0.0};
    EXPECT_TRUE(isSmallerRdCost(c, a));
    // From kMaxRdCost a search takes anything below all ones and never all ones itself.
    EXPECT_TRUE(isSmallerRdCost(RdCost{0, 0, 0xFFFFFFFEu, 0.0}, kMaxRdCost));
    EXPECT_FALSE(isSmallerRdCost(RdCost{0, 0, 0xFFFFFFFFu, 0.0}, kMaxRdCost));
    EXPECT_EQ(kMaxRdCost.bits, 0xFFFFFFFFu);
    EXPECT_EQ(kMaxRdCost.distortion, 0xFFFFFFFFu);
    EXPECT_EQ(kMaxRdCost.lambda, 0.0);
    // Sums wrap, and the first operand's lambda stays.
    const RdCost s = AddRdCost(RdCost{1, 2, 0xFFFFFFFFu, 3.5}, RdCost{4, 5, 2, 9.0});
    EXPECT_EQ(s.bits, 5u);
    EXPECT_EQ(s.distortion, 7u);
    EXPECT_EQ(s.cost, 1u);
    EXPECT_EQ(s.lambda, 3.5);
}

TEST(RdCost, FormsTruncateAndKeepLargeProductsExact) {
    struct Case {
        uint32_t bits, distortion;
        double lambda;
        uint32_t cost;
    } cases[] = {
        {10, 7, 2.75, 7 + 27},
        {3, 0, 0.3333, 0},
        {1u << 20, 5, 2048.0, 5 + (1u << 31)},             // the product is 2^31
        {1u << 21, 1, 1500.0, 1 + 3145728000u},            // above 2^31
    };
    for (const Case& c : cases) {
        const RdCost r = MakeRdCost(c.bits, c.distortion, c.lambda);
        EXPECT_EQ(r.cost, c.cost) << c.bits << " x " << c.lambda;
        EXPECT_EQ(r.lambda, c.lambda);
    }
    const uint8_t zeros[256] = {}, ones[256] = {1};
    RdCost out;
    CalDistortionAndRdCost(2048.0, 1u << 20, ones, zeros, zeros, zeros, &out);
    EXPECT_EQ(out.distortion, 1u);
    EXPECT_EQ(out.cost, 1u + (1u << 31));
    // The fixed-point form: lambda in 16.16 through Clipaccuracy, stored as 0.0.
    const double lambda = 0.85;
    const uint32_t q16 = RdLambdaQ16(lambda);
    EXPECT_EQ(q16, static_cast<uint32_t>(std::trunc(Clipaccuracy(lambda * 65536.0) + 0.5)));
    EXPECT_EQ(q16, 55706u);
    const RdCost f = MakeRdCostFixedPoint(100, 40, q16);
    EXPECT_EQ(f.cost, 40u + ((100u * q16) >> 16));
    EXPECT_EQ(f.lambda, 0.0);
}

TEST(RdCost, QpLambdasFollowTheirFormula) {
    for (int qp = 0; qp < 52; ++qp) {
        const double v = std::round(std::pow(2.0, (qp - 12) / 6.0));
        EXPECT_EQ(lambdaQpTable[qp], static_cast<uint32_t>(std::max(1.0, v))) << qp;
    }
    EXPECT_EQ(lambdaQpTable[51], 91u);
}

int WrittenBits(const int16_t* levels, int maxNumCoeff) {
    uint8_t buf[256] = {};
    BitStream bs;
    InitBitStreamComp(buf, &bs);
    int total = 0;
    return PushMbLayer_ResidualBlockCAVLC(0, levels, maxNumCoeff, &total, &bs);
}

// A macroblock record for the decoder's rebuild of levels at a QP, flat scaling lists.
struct Rebuild {
    MacroBlockHeader header{};
    MbPredInfo predInfo{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();

    Rebuild(int qp, uint8_t mbClass) {
        MacroBlockSetInAndOut(&header, &predInfo, &ctx, &residual, mb.get());
        header.mbClass = mbClass;
        header.qp = static_cast<uint8_t>(qp);
        std::memset(mb->scalingLists4x4, 16, sizeof mb->scalingLists4x4);
        std::memset(mb->scalingLists8x8, 16, sizeof mb->scalingLists8x8);
    }
};

TEST(RdCost, InterLumaTrialCountsTheWritersBitsAndTheDecodersDistortion) {
    std::mt19937 rng(7);
    struct Case {
        int qp, amplitude;
    } cases[] = {{51, 200}, {40, 120}, {30, 60}, {24, 30}, {18, 12}, {28, 0}, {45, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qp);
        auto p = std::make_unique<LumaPossibility>();
        for (int16_t& r : p->residual)
            r = static_cast<int16_t>(c.amplitude == 0 ? 0 : static_cast<int>(rng() % (2 * c.amplitude + 1)) - c.amplitude);
        MacroBlockHeader header{};
        header.mbClass = kMbClassP;
        header.qp = static_cast<uint8_t>(c.qp);
        const uint32_t headerBits = 9;
        const RdCost cost = CalMbRdCost_FakeEncodeInterLuma(0.68, &header, p.get(), headerBits, 0, 0, 0);
        // Bits: the header's and each block's as written with nC 0 (no escapes at these levels).
        uint32_t bits = headerBits;
        unsigned pattern = 0;
        for (int b = 0; b < 16; ++b) {
            bits += static_cast<uint32_t>(WrittenBits(p->blockCoeffs[b], 16));
            for (int i = 0; i < 16; ++i)
                if (p->blockCoeffs[b][i] != 0) pattern |= 1u << (b >> 2);
        }
        EXPECT_EQ(cost.bits, bits);
        if (c.amplitude == 0) {
            EXPECT_EQ(cost.bits, headerBits + 16u);  // sixteen empty blocks
        }
        // Distortion: the source residual against the decoder's rebuild of the levels.
        Rebuild rb(c.qp, kMbClassP);
        rb.header.lumaCoded = static_cast<uint8_t>(pattern);
        std::memcpy(rb.residual.levels + kResidualLuma, p->blockCoeffs, sizeof p->blockCoeffs);
        alignas(16) int16_t rebuilt[256];
        CalculateResidualForAMacroblock_LumaInterOrIntra4x4(rb.mb.get(), rebuilt);
        uint32_t ssd = 0;
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(p->reconResidual[i], rebuilt[i]) << i;
            const int d = p->residual[i] - rebuilt[i];
            ssd += static_cast<uint32_t>(d * d);
        }
        EXPECT_EQ(cost.distortion, ssd);
        EXPECT_EQ(cost.cost, ssd + static_cast<uint32_t>(bits * 0.68));
        if (pattern == 0) {
            uint32_t energy = 0;
            for (int16_t r : p->residual)
                energy += static_cast<uint32_t>(r * r);
            EXPECT_EQ(cost.distortion, energy);  // all levels zero: the whole residual
        }
    }
}

TEST(RdCost, SkippedMacroblocksCodeNothing) {
    auto p = std::make_unique<LumaPossibility>();
    for (int i = 0; i < 256; ++i)
        p->residual[i] = static_cast<int16_t>(i % 7 - 3);
    std::memset(p->blockCoeffs, 0x11, sizeof p->blockCoeffs);
    uint32_t energy = 0;
    for (int16_t r : p->residual)
        energy += static_cast<uint32_t>(r * r);
    for (uint8_t cls : {kMbClassPSkip, kMbClassBSkip}) {
        MacroBlockHeader header{};
        header.mbClass = cls;
        header.qp = 20;
        const RdCost l = CalMbRdCost_FakeEncodeInterLuma(4.0, &header, p.get(), 3, 0, 0, 0);
        EXPECT_EQ(l.bits, 3u);
        EXPECT_EQ(l.distortion, energy);
        EXPECT_EQ(l.cost, energy + 12);
        EXPECT_EQ(p->blockCoeffs[0][0], 0x1111);  // nothing quantised
        auto chroma = std::make_unique<ChromaPossibility>();
        for (int i = 0; i < 128; ++i)
            chroma->residual[i] = static_cast<int16_t>(i % 5 - 2);
        uint32_t ce = 0;
        for (int16_t r : chroma->residual)
            ce += static_cast<uint32_t>(r * r);
        const RdCost c = CalMbRdCost_FakeEncodeInterChroma(4.0, &header, chroma.get(), 0, 0, 0);
        EXPECT_EQ(c.bits, 0u);
        EXPECT_EQ(c.distortion, ce);
        EXPECT_EQ(c.cost, ce);
        const RdCost mb = CalMbRdCost_FakeEncodeInterMb(4.0, &header, p.get(), chroma.get(), 3, 0, 0, 0);
        EXPECT_EQ(mb.cost, l.cost + c.cost);
    }
}

TEST(RdCost, InterChromaTrialCountsDcAndAcBlocks) {
    std::mt19937 rng(11);
    for (int qp : {20, 30, 42}) {
        auto p = std::make_unique<ChromaPossibility>();
        for (int16_t& r : p->residual)
            r = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
        MacroBlockHeader header{};
        header.mbClass = kMbClassB;
        header.qp = static_cast<uint8_t>(qp);
        header.chromaQpOffset = -2;
        header.secondChromaQpOffset = 3;
        const RdCost cost = CalMbRdCost_FakeEncodeInterChroma(1.5, &header, p.get(), 1, 0, 0);
        EXPECT_EQ(p->sliceType, 1);
        EXPECT_EQ(QPFromExpanded(p->qpc[0]), ScaleInvGetQPcFromQPy(qp, -2));
        EXPECT_EQ(QPFromExpanded(p->qpc[1]), ScaleInvGetQPcFromQPy(qp, 3));
        // The DC blocks are priced with the nC 0 lengths (the measure), not the chroma DC
        // table the writer uses for them; the AC blocks are exactly the writer's.
        uint32_t measured = static_cast<uint32_t>(PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->dcLevels[0], 4) +
                                                  PushMbLayer_ResidualBlockCAVLC_MeasureBits(p->dcLevels[1], 4));
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c) {
                measured += static_cast<uint32_t>(WrittenBits(p->acLevels[c][k] + 1, 15));
            }
        EXPECT_EQ(cost.bits, measured);
        uint32_t ssd = 0;
        for (int i = 0; i < 128; ++i) {
            const int d = p->residual[i] - p->reconstruction[i];
            ssd += static_cast<uint32_t>(d * d);
        }
        EXPECT_EQ(cost.distortion, ssd);
    }
}

TEST(RdCost, Intra16x16BitsAreTheDcBlockAndTheAcBlocksFromTheirSecondLevel) {
    auto p = std::make_unique<LumaPossibility>();
    std::mt19937 rng(5);
    for (int16_t& r : p->residual)
        r = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
    int16_t dc[16];
    const int cbp = LossifyResidualForAMacroblock_LumaIntra16x16(p->residual, ExpandQP(26), p->reconResidual, dc,
                                                                 &p->blockCoeffs[0][0], 0, nullptr, 0);
    std::memcpy(p->dcCoeffs, dc, sizeof dc);
    p->codedFlags[0] = static_cast<uint8_t>(cbp);
    // A level in element 0 of a block is not coded and must not count.
    p->blockCoeffs[3][0] = 77;
    const RdCost cost = EstResiBitsAndCalRdCost_Intra16x16(2.0, p.get());
    uint32_t bits = static_cast<uint32_t>(WrittenBits(p->dcCoeffs, 16));
    for (int b = 0; b < 16; ++b)
        bits += static_cast<uint32_t>(WrittenBits(p->blockCoeffs[b] + 1, 15));
    EXPECT_EQ(cost.bits, bits);
    uint32_t ssd = 0;
    for (int i = 0; i < 256; ++i) {
        const int d = p->residual[i] - p->reconResidual[i];
        ssd += static_cast<uint32_t>(d * d);
    }
    EXPECT_EQ(cost.distortion, ssd);
    EXPECT_EQ(cost.cost, ssd + 2 * bits);
}

}  // namespace
