// The fast refinement: its patterns (113 points for rings to 8 samples and stars to 16 at
// spacing 2, 9 for the 3x3 square, 1 for the single point) and their set-up with allocation
// failure; the shape and list drops at their ratios; bi costs only for lists not far apart;
// textured pictures moved by whole samples found for every partition slot; the sub-macroblock
// records filled from the macroblock's own results when no half-sample step is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/motion/fast_refinement.h"
#include "codecs/h264/motion/frame_motion.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

TEST(FastSearchPattern, PointCountsAndOrder) {
    struct Case {
        uint32_t type, range, step, points;
    } cases[] = {{1, 16, 2, 113}, {2, 1, 1, 9}, {3, 16, 1, 1}, {1, 4, 1, 81}, {2, 3, 1, 49}, {1, 8, 2, 41}};
    for (const Case& c : cases) {
        SearchPattern p;
        ASSERT_EQ(p.AllocateAndSetUp(c.type, c.range, c.step), 0);
        EXPECT_EQ(p.numPoints, c.points) << c.type << " " << c.range << " " << c.step;
        EXPECT_EQ(p.numSearchPts[0], c.points);
        std::set<std::pair<int, int>> seen;
        for (uint32_t k = 0; k < p.numPoints; ++k) {
            EXPECT_LE(std::abs(p.points[k].x), 4 * static_cast<int>(std::max(c.range, 1u)));
            seen.insert({p.points[k].x, p.points[k].y});
        }
        EXPECT_EQ(seen.size(), p.numPoints);  // each once
        EXPECT_EQ(p.points[0].x | p.points[0].y, 0);
    }
    SearchPattern p;
    ASSERT_EQ(p.AllocateAndSetUp(2, 1, 1), 0);
    const int want[9][2] = {{0, 0}, {0, -4}, {0, 4}, {-4, -4}, {4, -4}, {-4, 0}, {4, 0}, {-4, 4}, {4, 4}};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(p.points[k].x, want[k][0]) << k;
        EXPECT_EQ(p.points[k].y, want[k][1]) << k;
    }
    // The stars of (1, 16, 2): eight points at 10, 12, 14 and 16 samples after the square.
    SearchPattern s;
    ASSERT_EQ(s.AllocateAndSetUp(1, 16, 2), 0);
    EXPECT_EQ(s.points[81].x, -40);
    EXPECT_EQ(s.points[81].y, -40);
    EXPECT_EQ(s.points[112].x, 64);
    EXPECT_EQ(s.points[112].y, 64);
    MotionVectors square[9];
    EXPECT_EQ(SetUpSearchPattern_Spiral(1, 1, square), 9u);
    EXPECT_EQ(square[8].x, 4);
}

TEST(FastSearchPattern, TheFourPatternsAndAllocationFailure) {
    auto f = std::make_unique<MoEstFastRefinementPerMb>();
    ASSERT_EQ(f->AllocateAndSetUpSearchPattern(4, 16, 2), 0);
    EXPECT_EQ(f->patterns[0].numPoints, 41u);  // range 8
    EXPECT_EQ(f->patterns[1].numPoints, 113u);
    EXPECT_EQ(f->subPatterns[0].numPoints, 1u);
    EXPECT_EQ(f->subPatterns[1].numPoints, 81u);  // the square to 4 samples
    f->FreeSearchPattern();
    const SInt64 before = jvtLivePtrCount();
    for (UInt32 n = 1; n <= 4; ++n) {
        jvtTestFailNthAllocation(n);
        EXPECT_EQ(f->AllocateAndSetUpSearchPattern(5, 4, 1), kErrMemFull) << n;
        jvtTestFailNthAllocation(0);
        f->FreeSearchPattern();
        EXPECT_EQ(jvtLivePtrCount(), before) << n;
    }
    ASSERT_EQ(f->AllocateAndSetUpSearchPattern(5, 4, 1), 0);
    EXPECT_EQ(f->patterns[0].numPoints, 81u);  // range below 5: the whole range
    f->FreeSearchPattern();
}

TEST(FastRefinementDrops, ShapesByTheirCostRatios) {
    struct Case {
        uint32_t costs[4];  // 16x16, 16x8, 8x16, 8x8 totals
        uint32_t decisionMode;
        uint8_t shapesMode, no8x8;
        bool kept[4];
    } cases[] = {
        {{400, 600, 500, 520}, 0, 0, 0, {true, false, true, true}},
        {{400, 600, 500, 520}, 6, 0, 0, {true, false, false, false}},
        {{400, 408, 500, 533}, 6, 0, 0, {true, true, false, false}},  // 8 is 2 % of 400
        {{400, 450, 500, 520}, 0, 0, 0, {true, true, true, true}},    // 3 x 520 = 1560 < 1600
        {{400, 600, 500, 520}, 0, 0, 1, {true, true, true, false}},   // no 8x8: that alone
        {{400, 600, 500, 520}, 0, 2, 0, {true, false, false, false}},
        {{400, 600, 500, 520}, 0, 1, 0, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        auto f = std::make_unique<MoEstFastRefinementPerMb>();
        f->decisionMode = c.decisionMode;
        f->shapesMode = c.shapesMode;
        f->no8x8 = c.no8x8;
        std::fill(&f->active[0][0], &f->active[0][0] + 2 * kFastSlots, 1);
        f->minCost[0][0] = c.costs[0];
        f->minCost[0][4] = c.costs[1] / 2, f->minCost[0][5] = c.costs[1] - c.costs[1] / 2;
        f->minCost[0][6] = c.costs[2] / 2, f->minCost[0][7] = c.costs[2] - c.costs[2] / 2;
        for (int q = 0; q < 4; ++q)
            f->minCost[0][8 + q] = c.costs[3] / 4 + (q == 0 ? c.costs[3] % 4 : 0);
        f->_QuickCheckToDropModes(0);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(f->active[0][tabShape2Offset[s]] != 0, c.kept[s])
                << c.costs[1] << " mode " << c.decisionMode << " shapes " << int(c.shapesMode) << " shape " << s;
        EXPECT_EQ(f->active[1][4], 1);  // the other list untouched
    }
}

// A macroblock of a P or B picture of texture, the current picture the reference moved.
struct FastRig {
    h264_test::FramePtr ref0, ref1, cur;
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    std::unique_ptr<MoEstFastRefinementPerMb> f = std::make_unique<MoEstFastRefinementPerMb>();
    FastRig(int dx, int dy, bool bi) {
        ref0 = h264_test::RandomFrame(128, 96, 1, 1);
        ref1 = h264_test::RandomFrame(128, 96, 1, 2);
        cur = h264_test::RandomFrame(128, 96, 1, 3);
        // Smooth the reference a little so that the search's steps see a slope, then move it.
        FramePixels& r = ref0->pixels;
        for (int y = 0; y + 1 < 96; ++y)
            for (int x = 0; x + 1 < 128; ++x)
                r.lumaOrigin[y * r.lumaStride + x] = static_cast<uint8_t>(
                    (r.lumaOrigin[y * r.lumaStride + x] + r.lumaOrigin[y * r.lumaStride + x + 1] +
                     r.lumaOrigin[(y + 1) * r.lumaStride + x] + r.lumaOrigin[(y + 1) * r.lumaStride + x + 1]) / 4);
        FramePixels& c = cur->pixels;
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 128; ++x) {
                const int sx = std::clamp(x + dx, 0, 127), sy = std::clamp(y + dy, 0, 95);
                c.lumaOrigin[y * c.lumaStride + x] = r.lumaOrigin[sy * r.lumaStride + sx];
            }
        EXPECT_EQ(cur->motionAnalysis.Initialize(128, 96), 0);
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = parts;
        MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
        pi.chromaFormatIdc = 1;
        header.mbClass = bi ? kMbClassB : kMbClassP;
        mb->sliceType = bi ? 1 : 0;
        mb->currFrame = cur.get();
        lists->refPicList0[0] = ref0.get();
        lists->refPicList1[0] = ref1.get();
        lists->numRefL0 = 1;
        lists->numRefL1 = bi ? 1 : 0;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = 1;
        mb->numRefL1 = bi ? 1 : 0;
        mb->numSearchRefs[0] = 1;
        mb->numSearchRefs[1] = bi ? 1 : 0;
        mb->picWidthInMbs = 8;
        mb->modeLambda = 16.0;
        At(3, 2);
        EXPECT_EQ(f->AllocateAndSetUpSearchPattern(5, 8, 1), 0);
    }
    ~FastRig() {
        f->FreeSearchPattern();
        cur->motionAnalysis.CleanUp();
    }
    void At(uint32_t x, uint32_t y) {
        mb->mbX = x;
        mb->mbY = y;
        mb->currMbAddr = y * 8 + x;
    }
};

TEST(FastRefinement, WholeSampleMotionFoundForEverySlot) {
    FastRig rig(2, -1, false);  // the macroblock is the reference at (2, -1)
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    for (int s : {0, 4, 5, 6, 7, 8, 9, 10, 11}) {
        EXPECT_EQ(rig.f->bestMv[0][s].x, 8) << s;
        EXPECT_EQ(rig.f->bestMv[0][s].y, -4) << s;
    }
    // No neighbours: every predictor (0, 0); the cost is the vector's alone.
    EXPECT_EQ(rig.f->minCost[0][0], rig.f->VectorCost(0, 0, MotionVectors{8, -4}));
    EXPECT_EQ(rig.f->subMv8x8[0][3].x, 8);
    EXPECT_LE(rig.f->visitedCount[0], 64u);
    EXPECT_EQ(rig.f->lambda, 0x40000u);  // sqrt(16) in 16.16
}

TEST(FastRefinement, SubRecordsTakeThisMacroblocksResultsWithoutAHalfSampleStep) {
    FastRig rig(-3, 2, false);
    rig.At(4, 3);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    EXPECT_EQ(rig.f->subMv8x8[0][0].x, -12);
    // Another macroblock with no sub-sample steps: its own whole-sample results, not the last.
    DecodeComplexityOptions limits{};
    limits.enabled = 1;
    limits.restrictD = 1;  // noSubSample
    rig.mb->subPelRestriction[0] = rig.mb->subPelRestriction[1] = 0;
    rig.At(2, 2);
    FramePixels& c = rig.cur->pixels;
    const FramePixels& r = rig.ref0->pixels;
    for (int y = 0; y < 16; ++y)  // macroblock (2, 2) now moves by (1, 1)
        std::memcpy(c.lumaOrigin + (32 + y) * c.lumaStride + 32, r.lumaOrigin + (33 + y) * r.lumaStride + 33, 16);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, &limits);
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(rig.f->subMv8x8[0][q].x, rig.f->bestMv[0][8 + q].x) << q;
        EXPECT_EQ(rig.f->subCost8x8[0][q], rig.f->minCost[0][8 + q]) << q;
    }
    EXPECT_EQ(rig.f->bestMv[0][0].x, 4);
    EXPECT_EQ(rig.f->bestMv[0][0].y, 4);
}

TEST(FastRefinement, BiCostOnlyForListsNotFarApart) {
    FastRig rig(1, 1, true);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 1, nullptr);  // 16x16 only
    struct Case {
        uint32_t c0, c1;
        bool biComputed;
        uint8_t active0, active1;
    } cases[] = {{3000, 7000, false, 1, 0}, {900, 7000, true, 1, 1}, {7000, 3000, false, 0, 1}, {2000, 3000, true, 1, 1}};
    for (const Case& c : cases) {
        rig.f->minCost[0][0] = c.c0;
        rig.f->minCost[1][0] = c.c1;
        rig.f->active[0][0] = rig.f->active[1][0] = 1;
        rig.f->_CalBiMCostAndQuickCheckToDropList(rig.mb.get());
        EXPECT_EQ(rig.f->biCost[0] != 0x7FFFFFFFu, c.biComputed) << c.c0 << " " << c.c1;
        EXPECT_EQ(rig.f->active[0][0], c.active0) << c.c0 << " " << c.c1;
        EXPECT_EQ(rig.f->active[1][0], c.active1) << c.c0 << " " << c.c1;
        // The list drop alone: both above 1024 and one more than twice the other.
        rig.f->active[0][0] = rig.f->active[1][0] = 1;
        rig.f->_QuickCheckToDropList();
        EXPECT_EQ(rig.f->active[0][0] && rig.f->active[1][0], c.biComputed) << c.c0 << " " << c.c1;
    }
}

}  // namespace
