// The intra 4x4 and 8x8 deciders and drivers: the availability tables against the standard's
// rule, the candidates of a corner macroblock, the search's order on a flat block, the pair
// rule, an expensive block's slot, the 8x8 mode signalling, the
// early exit of a fast driver, and constrained intra prediction beside an inter neighbour.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/intra_decision.h"
#include "tests/support/h264_frames.h"

namespace h264 {
namespace {

constexpr uint8_t kInter = 0x22;

struct Fixture {
    h264_test::FramePtr frame;
    MacroBlockContext ctxs[9];  // 3 x 3 macroblocks; the one decided is in the middle
    BiPartSrcDescriptor parts[9][16];
    MacroBlockHeader header{};
    MbPredInfo pi{};
    ResidualCoeff residual{};
    MacroBlock mb{};
    std::unique_ptr<ModeDecision> md{new ModeDecision()};
    std::unique_ptr<MbMode> rec{new MbMode()};

    explicit Fixture(uint32_t seed, bool flat = false, int mbX = 1, int mbY = 1) {
        frame = h264_test::RandomFrame(48, 48, 1, seed);
        if (flat) {
            FramePixels& p = frame->pixels;
            for (int y = 0; y < 48; ++y) std::memset(p.lumaOrigin + y * p.lumaStride, 120, 48);
        }
        for (int a = 0; a < 9; ++a) {
            MbCtxReset(1, &ctxs[a]);
            std::memset(ctxs[a].intraPredModes, 2, sizeof ctxs[a].intraPredModes);
            ctxs[a].parts = ctxs[a].cabac.parts = parts[a];
        }
        const int a = 3 * mbY + mbX;
        MacroBlockSetInAndOut(&header, &pi, &ctxs[a], &residual, &mb);
        mb.mbX = static_cast<uint32_t>(mbX);
        mb.mbY = static_cast<uint32_t>(mbY);
        mb.sliceType = 2;
        mb.currFrame = frame.get();
        mb.ctxA = mbX > 0 ? &ctxs[a - 1] : nullptr;
        mb.ctxB = mbY > 0 ? &ctxs[a - 3] : nullptr;
        mb.ctxC = mbY > 0 && mbX < 2 ? &ctxs[a - 2] : nullptr;
        mb.ctxD = mbY > 0 && mbX > 0 ? &ctxs[a - 4] : nullptr;
        header.qp = 28;
        std::memset(static_cast<void*>(md.get()), 0, sizeof *md);
        rec->header = header;
        rec->ctx = ctxs[a];
        rec->lambda = 20.0;
        mb.modeLambda = rec->lambda;
    }
    uint8_t* Block(int b) {
        FramePixels& p = frame->pixels;
        return p.lumaOrigin + (16 * mb.mbY + block4x4OrderingToRowTable[b]) * p.lumaStride + 16 * mb.mbX +
               block4x4OrderingToColTable[b];
    }
    int Stride() const { return static_cast<int>(frame->pixels.lumaStride); }
};

TEST(H264IntraDecision, AvailabilityTablesFollowTheStandard) {
    for (int mask = 0; mask < 16; ++mask) {
        const bool L = mask & kNbLeft, T = mask & kNbTop, TR = mask & kNbTopRight, TL = mask & kNbTopLeft;
        for (int b = 0; b < 16; ++b) {
            const int x = block4x4OrderingToColTable[b] / 4, y = block4x4OrderingToRowTable[b] / 4;
            // A neighbouring sample is available when it lies in a decoded block of this
            // macroblock (z-order before b) or in an available neighbour macroblock.
            auto at = [&](int nx, int ny) {
                if (nx < 0 && ny < 0) return TL;
                if (nx < 0) return L;
                if (ny < 0) return nx >= 4 ? TR : T;
                if (nx >= 4) return false;
                for (int k = 0; k < b; ++k)
                    if (block4x4OrderingToColTable[k] / 4 == nx && block4x4OrderingToRowTable[k] / 4 == ny) return true;
                return false;
            };
            const BlockAvailability& r = MbHasToBkHasTab[b][mask];
            EXPECT_EQ(r.left, at(x - 1, y)) << b << " " << mask;
            EXPECT_EQ(r.top, at(x, y - 1)) << b << " " << mask;
            EXPECT_EQ(r.topRight, at(x + 1, y - 1)) << b << " " << mask;
            EXPECT_EQ(r.topLeft, at(x - 1, y - 1)) << b << " " << mask;
            EXPECT_EQ(r.always, 1);
            EXPECT_EQ(r.leftTopTopLeft, r.left && r.top && r.topLeft);
        }
        const bool tr8[4] = {T, TR, true, false};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(MbHasToBkHasTab_8x8[k][mask].topRight, tr8[k]) << k << " " << mask;
    }
}

TEST(H264IntraDecision, CornerMacroblockCandidates) {
    Fixture f(3, false, 0, 0);
    const uint32_t R = kRemovedCandidate;
    const uint32_t want[4][9] = {
        {R, R, 2, R, R, R, R, R, R},
        {R, 1, 2, R, R, R, R, R, 8},
        {0, R, 2, 3, R, R, R, 7, R},
        {0, 1, 2, 3, 4, 5, 6, 7, 8},
    };
    for (int b = 0; b < 4; ++b) {
        uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        Luma4x4Possibility slots[3];
        int chosen = -1;
        RdCost acc{0, 0, 0, 0.0};
        const uint8_t mode = MyDecideOneIntra4x4Mode_Fast(&f.mb, b, candidates, f.Block(b), f.Stride(),
                                                          &MbHasToBkHasTab[b][0], 2, slots, &chosen, &acc);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(candidates[k], want[b][k]) << "block " << b << " entry " << k;
        EXPECT_NE(candidates[mode], R);
        EXPECT_EQ(slots[chosen].mode, mode);
    }
}

TEST(H264IntraDecision, FlatBlockTakesDcWithoutAlternatesAndTheFirstOfAnEqualPair) {
    Fixture f(4, true);
    const BlockAvailability& all = MbHasToBkHasTab[3][15];
    uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    Luma4x4Possibility slots[3];
    int chosen = -1;
    RdCost acc{0, 0, 0, 0.0};
    // Every mode predicts the flat block exactly: DC, tried first, keeps the best; the other
    // slot holds the last mode tried, 4, so no alternate followed.
    EXPECT_EQ(MyDecideOneIntra4x4Mode_Fast(&f.mb, 3, candidates, f.Block(3), f.Stride(), &all, 2, slots, &chosen, &acc), 2);
    EXPECT_EQ(slots[chosen ^ 1].mode, 4u);
    EXPECT_EQ(acc.bits, slots[chosen].mode == 2 ? acc.bits : 0u);
    // In pairs, with a predicted mode that none of them is: (2, 0) cost the same, and the
    // first of them wins (and keeps the best against every later one).
    uint32_t again[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    RdCost acc2{0, 0, 0, 0.0};
    EXPECT_EQ(MyDecideOneIntra4x4Mode_Fast2(&f.mb, 3, again, f.Block(3), f.Stride(), &all, 8, slots, &chosen, &acc2), 2);
    EXPECT_EQ(acc2.bits, acc.bits + 3);  // 4 bits of mode signalling instead of 1
    EXPECT_EQ(acc2.distortion, acc.distortion);
}

TEST(H264IntraDecision, ExpensiveBlocksGetAFilledSlot) {
    // Samples of 0 and 255 at random in a block whose surroundings are all 127, at QP 51: every
    // mode predicts 127 and the quantiser keeps little; the dearest block these costs make
    // (a start of 999999 is out of their reach: distortion and 32-bit fixed-point bits stay
    // below it), and the slot handed out holds the mode returned, never the stale one.
    Fixture f(5);
    FramePixels& p = f.frame->pixels;
    uint32_t noise = 1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const bool inside = x >= 24 && x < 32 && y >= 24 && y < 32;
            p.lumaOrigin[y * p.lumaStride + x] = inside ? ((noise >> 28) & 1 ? 255 : 0) : 127;
        }
    f.header.qp = 51;
    Luma8x8Possibility slots8[2];
    slots8[0].mode = slots8[1].mode = 77;
    uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    int chosen = -1;
    RdCost acc{0, 0, 0, 0.0};
    const uint8_t mode = MyDecideOneIntra8x8Mode_Fast2(&f.mb, 3, candidates, f.Block(12), f.Stride(),
                                                       &MbHasToBkHasTab_8x8[3][15], 2, slots8, &chosen, &acc);
    EXPECT_GT(acc.distortion, 100000u);
    EXPECT_LE(mode, 8);
    EXPECT_EQ(slots8[chosen].mode, mode);
    EXPECT_EQ(acc.distortion, ResidualSsd(slots8[chosen].residual, slots8[chosen].reconResidual, 64));
    // The 4x4 deciders on the same block hand out a filled slot as well.
    for (bool pairs : {false, true}) {
        uint32_t all9[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        Luma4x4Possibility slots[3];
        for (Luma4x4Possibility& s : slots) s.mode = 77;
        RdCost acc4{0, 0, 0, 0.0};
        const BlockAvailability& av = MbHasToBkHasTab[3][15];
        const uint8_t m =
            pairs ? MyDecideOneIntra4x4Mode_Fast2(&f.mb, 3, all9, f.Block(3), f.Stride(), &av, 2, slots, &chosen, &acc4)
                  : MyDecideOneIntra4x4Mode_Fast(&f.mb, 3, all9, f.Block(3), f.Stride(), &av, 2, slots, &chosen, &acc4);
        EXPECT_LE(m, 8);
        EXPECT_EQ(slots[chosen].mode, m);
    }
}

TEST(H264IntraDecision, EightByEightModeSignallingIsFourOrSevenBits) {
    Fixture f(6);
    const BlockAvailability& av = MbHasToBkHasTab_8x8[3][15];
    RdCost costs[2];
    for (int predicted : {2, 0}) {
        const uint32_t R = kRemovedCandidate;
        uint32_t candidates[9] = {R, R, 2, R, R, R, R, R, R};
        Luma8x8Possibility slots[2];
        int chosen = -1;
        RdCost acc{0, 0, 0, 0.0};
        EXPECT_EQ(MyDecideOneIntra8x8Mode_Fast2(&f.mb, 3, candidates, f.Block(12), f.Stride(), &av, predicted, slots,
                                                &chosen, &acc),
                  2);
        costs[predicted == 2 ? 0 : 1] = acc;
    }
    EXPECT_EQ(costs[1].bits, costs[0].bits + 3);
    EXPECT_EQ(costs[1].distortion, costs[0].distortion);
}

TEST(H264IntraDecision, FastDriverStopsAtTheBudget) {
    for (bool eight : {false, true}) {
        Fixture f(7);
        RdCost budget{0, 0, 0, 0.0};
        const int stopped = eight ? Intra8x8ModeDecision_Fast(&budget, &f.mb, f.md.get(), 0, f.rec.get())
                                  : Intra4x4ModeDecision_Fast(&budget, &f.mb, f.md.get(), 0, f.rec.get());
        EXPECT_NE(stopped, 0);
        // One block's cost: on random samples far from 0, and below the whole macroblock's.
        EXPECT_GT(f.rec->rdCost.cost, 0u);
        Fixture g(7);
        RdCost open{0, 0, 0xFFFFFFFFu, 0.0};
        const int all = eight ? Intra8x8ModeDecision_Fast(&open, &g.mb, g.md.get(), 0, g.rec.get())
                              : Intra4x4ModeDecision_Fast(&open, &g.mb, g.md.get(), 0, g.rec.get());
        EXPECT_EQ(all, 0);
        EXPECT_LT(f.rec->rdCost.cost, g.rec->rdCost.cost);
        // The picture is not touched by the fast drivers.
        Fixture h(7);
        const FramePixels& p = g.frame->pixels;
        const FramePixels& q = h.frame->pixels;
        for (int y = 0; y < 48; ++y)
            EXPECT_EQ(0, std::memcmp(p.lumaOrigin + y * p.lumaStride, q.lumaOrigin + y * q.lumaStride, 48));
    }
}

TEST(H264IntraDecision, ConstrainedUpperNeighbourKeepsTopModesOut) {
    Fixture f(8);
    std::memset(f.ctxs[1].intraPredModes, kInter, sizeof f.ctxs[1].intraPredModes);
    EXPECT_EQ(IntraNeighbourMask(&f.mb, 0), kNbLeft | kNbTop | kNbTopRight | kNbTopLeft);
    const uint8_t mask = IntraNeighbourMask(&f.mb, 1);
    EXPECT_EQ(mask, kNbLeft | kNbTopRight | kNbTopLeft);
    for (int b : {0, 1, 4, 5}) {
        uint32_t candidates[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        Luma4x4Possibility slots[3];
        int chosen = -1;
        RdCost acc{0, 0, 0, 0.0};
        const uint8_t mode = MyDecideOneIntra4x4Mode_Fast(&f.mb, b, candidates, f.Block(b), f.Stride(),
                                                          &MbHasToBkHasTab[b][mask], 2, slots, &chosen, &acc);
        for (int m : {0, 3, 4, 5, 6, 7}) EXPECT_EQ(candidates[m], kRemovedCandidate) << b << " " << m;
        EXPECT_TRUE(mode == 1 || mode == 2 || mode == 8) << int{mode};
    }
    // The RD driver runs under the rule and leaves the picture as it found it.
    Fixture g(8);
    std::memset(g.ctxs[1].intraPredModes, kInter, sizeof g.ctxs[1].intraPredModes);
    g.md->constrainedIntraPred = 1;
    Intra4x4ModeDecision_RdOpt(&g.mb, g.md.get(), 0, g.rec.get());
    Fixture h(8);
    const FramePixels& p = g.frame->pixels;
    const FramePixels& q = h.frame->pixels;
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(0, std::memcmp(p.lumaOrigin + y * p.lumaStride, q.lumaOrigin + y * q.lumaStride, 48)) << y;
    for (int b : {0, 1, 4, 5}) {
        const int m = g.rec->ctx.intraPredModes[b];
        EXPECT_TRUE(m == 1 || m == 2 || m == 8) << b << " " << m;
    }
}

TEST(H264IntraDecision, CachedBlockLandsInItsPlace) {
    Luma4x4Possibility s{};
    for (int i = 0; i < 16; ++i) {
        s.prediction[i] = static_cast<uint8_t>(10 + i);
        s.residual[i] = static_cast<int16_t>(-i);
        s.reconResidual[i] = static_cast<int16_t>(i * 3);
        s.levels[i] = static_cast<int16_t>(100 + i);
    }
    s.codedFlag = 2;
    auto to = std::make_unique<LumaPossibility>();
    SetCached4x4ToCached16x16(5, &s, to.get());  // column 12, row 0
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(to->prediction[r * 16 + 12 + c], 10 + 4 * r + c);
            EXPECT_EQ(to->residual[r * 16 + 12 + c], -(4 * r + c));
            EXPECT_EQ(to->reconResidual[r * 16 + 12 + c], 3 * (4 * r + c));
        }
    EXPECT_EQ(to->blockCoeffs[5][15], 115);
    EXPECT_EQ(to->codedFlags[5], 2);
}

}  // namespace
}  // namespace h264
