// The fast refinement: its patterns (113 points for rings to 8 samples and stars to 16 at
// spacing 2, 9 for the 3x3 square, 1 for the single point) and their set-up with allocation
// failure; the shape and list drops at their ratios; bi costs only for lists not far apart;
// textured pictures moved by whole samples found for every partition slot; the sub-macroblock
// records filled from the macroblock's own results when no half-sample step is taken; the
// sub-macroblock choices (sub-shapes following the motion, equal vectors back to 8x8, the B
// direction at 4/3 of the bi cost), the saved vectors written into the macroblock, and the
// sub-macroblock area limit.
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
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/inter/interpolation.h"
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
    EXPECT_EQ(rig.f->subMv[3][0][0].x, 8);
    EXPECT_LE(rig.f->visitedCount[0], 64u);
    EXPECT_EQ(rig.f->lambda, 0x40000u);  // sqrt(16) in 16.16
}

TEST(FastRefinement, SubRecordsTakeThisMacroblocksResultsWithoutAHalfSampleStep) {
    FastRig rig(-3, 2, false);
    rig.At(4, 3);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    EXPECT_EQ(rig.f->subMv[0][0][0].x, -12);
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
        EXPECT_EQ(rig.f->subMv[q][0][0].x, rig.f->bestMv[0][8 + q].x) << q;
        EXPECT_EQ(rig.f->subCost[q][0][0], rig.f->minCost[0][8 + q]) << q;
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

TEST(FastSubMb, SubShapesFollowTheMotionAndEqualVectorsStay8x8) {
    FastRig rig(0, 0, false);
    // Quadrant 1's halves move apart (8x4); the rest moves by (1, 0).
    FramePixels& c = rig.cur->pixels;
    const FramePixels& r = rig.ref0->pixels;
    auto copy = [&](int x0, int y0, int w, int h, int dx, int dy) {
        for (int y = 0; y < h; ++y)
            std::memcpy(c.lumaOrigin + (32 + y0 + y) * c.lumaStride + 48 + x0,
                        r.lumaOrigin + (32 + y0 + y + dy) * r.lumaStride + 48 + x0 + dx, static_cast<size_t>(w));
    };
    copy(0, 0, 16, 16, 1, 0);
    copy(8, 0, 8, 4, -1, 1);
    copy(8, 4, 8, 4, 1, -1);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    rig.f->subCost[0][0][0] = 1000000;  // as if quadrant 0's 8x8 result were poor
    rig.f->FindSubMbMvs(rig.mb.get());
    EXPECT_EQ(rig.f->subType[0], 0);  // its 4x4 vectors are all (1, 0): back to 8x8
    EXPECT_EQ(rig.f->subShape[0], 3);
    EXPECT_EQ(rig.f->subType[1], 1);  // 8x4
    EXPECT_EQ(rig.f->subShape[1], 4);
    EXPECT_EQ(rig.f->subMv[1][0][4].x, -4);
    EXPECT_EQ(rig.f->subMv[1][0][4].y, 4);
    EXPECT_EQ(rig.f->subMv[1][0][5].x, 4);
    EXPECT_EQ(rig.f->subMv[1][0][5].y, -4);
    EXPECT_EQ(rig.f->subType[2], 0);
    EXPECT_EQ(rig.f->numSubParts, 5u);
    EXPECT_EQ(rig.f->partOf8x8[2], 1);
    EXPECT_EQ(rig.f->indexIn8x8[2], 1);
    // The saved vectors of P_8x8 written into the macroblock, costs per partition.
    rig.header.mbClass = kMbClassP;
    rig.header.mbTypeInClass = 3;
    uint32_t costs[16];
    const uint32_t total = rig.f->GetSavedMvsForOneMode(rig.mb.get(), costs);
    ASSERT_EQ(rig.pi.interParts.numParts, 5);
    EXPECT_EQ(rig.parts[1].mvL0[0], -4);
    EXPECT_EQ(rig.parts[2].mvL0[0], 4);
    EXPECT_EQ(rig.parts[3].mvL0[0], 4);  // quadrant 2
    EXPECT_EQ(costs[1], rig.f->subCost[1][0][4]);
    EXPECT_EQ(costs[3], rig.f->minCost[0][10]);
    uint32_t sum = 0;
    for (int k = 0; k < 5; ++k)
        sum += costs[k];
    EXPECT_EQ(total, sum);
    // In a B slice nothing changes.
    rig.f->subType[1] = 9;
    rig.mb->sliceType = 1;
    rig.f->FindSubMbMvs(rig.mb.get());
    EXPECT_EQ(rig.f->subType[1], 9);
}

TEST(FastSubMb, SavedVectorsClampedAndDroppedShapesRejected) {
    FastRig rig(1, 1, false);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    rig.header.mbClass = kMbClassP;
    rig.header.mbTypeInClass = 0;
    rig.f->bestMv[0][0] = MotionVectors{3000, -3000};
    uint32_t costs[16];
    EXPECT_EQ(rig.f->GetSavedMvsForOneMode(rig.mb.get(), costs), rig.f->minCost[0][0]);
    EXPECT_EQ(rig.parts[0].mvL0[0], 2047);
    EXPECT_EQ(rig.parts[0].mvL0[1], -2048);
    EXPECT_EQ(rig.pi.interParts.parts[0].mvL0[0], 2047);  // the difference from (0, 0)
    rig.header.mbTypeInClass = 1;  // 16x8 with its bottom slot dropped
    rig.f->active[0][5] = 0;
    EXPECT_EQ(rig.f->GetSavedMvsForOneMode(rig.mb.get(), costs), 0xFFFFFFFFu);
    EXPECT_EQ(costs[1], 0xFFFFFFFFu);
    EXPECT_EQ(costs[0], rig.f->minCost[0][4]);
}

TEST(FastSubMb, BDirectionAtFourThirdsOfTheBiCost) {
    FastRig rig(0, 0, true);
    rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 8, 1, 0, 0, nullptr);
    struct Case {
        uint32_t c0, c1, bi;
        uint8_t want;
    } cases[] = {{1000, 900, 600, 3}, {1000, 900, 680, 2}, {1000, 900, 675, 2}, {1000, 900, 674, 3},
                 {900, 1000, 600, 3}, {900, 1000, 700, 1}, {900, 900, 700, 1}};
    for (const Case& c : cases) {
        for (int q = 0; q < 4; ++q) {
            rig.f->minCost[0][8 + q] = c.c0;
            rig.f->minCost[1][8 + q] = c.c1;
            rig.f->biCost[8 + q] = c.bi;
        }
        rig.f->RefineMotionVectorsFor8x8(rig.mb.get());  // direct (noise against noise) costs far more
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(rig.f->subType[q], c.want) << c.c0 << " " << c.c1 << " " << c.bi << " quadrant " << q;
    }
    // A direct prediction at most as costly as the candidate is chosen, and its cost kept.
    for (int q = 0; q < 4; ++q)
        rig.f->minCost[0][8 + q] = rig.f->minCost[1][8 + q] = rig.f->biCost[8 + q] = 0xFFFFFFF;
    rig.f->RefineMotionVectorsFor8x8(rig.mb.get());
    EXPECT_EQ(rig.f->subType[0], 0);
    EXPECT_LT(rig.f->biCost[8], 0xFFFFFFFu);  // spatial direct without neighbours: bi
    rig.mb->sliceType = 0;
    rig.f->RefineMotionVectorsFor8x8(rig.mb.get());
    EXPECT_EQ(rig.f->subType[2], 0);
}

TEST(FastSubMb, SubMacroblockAreaLimit) {
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    auto mb = std::make_unique<MacroBlock>();
    MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
    ctx.parts = parts;
    header.mbClass = kMbClassP;
    header.mbTypeInClass = 3;
    const int sub[4] = {3, 0, 0, 0};  // quadrant 0 in 4x4: seven partitions
    std::copy(sub, sub + 4, header.subMbType);
    ASSERT_EQ(SetPredInfo(1, 1, &header, &pi), 0);
    const int16_t v[4][2] = {{0, 0}, {40, 0}, {0, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        parts[k].mvL0[0] = v[k][0];
        parts[k].mvL0[1] = v[k][1];
    }
    struct Case {
        int profile, level;
        uint32_t limit;
        int want;
    } cases[] = {{66, 30, 100, 1}, {66, 30, 95, 0}, {88, 10, 95, 0}, {77, 30, 95, 1}, {66, 31, 95, 1}, {66, 30, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(CheckForMaxSubMbRectSize(mb.get(), c.profile, c.level, c.limit), c.want)
            << c.profile << " " << c.level << " " << c.limit;
    header.subMbType[0] = 0;  // four partitions: no limit
    ASSERT_EQ(SetPredInfo(1, 1, &header, &pi), 0);
    EXPECT_EQ(CheckForMaxSubMbRectSize(mb.get(), 66, 30, 1), 1);
}

// Every slot's cost is the SAD of its region at its vector plus that vector's cost, and the
// 16x16 cost is never below the cheapest of all quarter-sample vectors the search can reach.
TEST(FastRefinement, CostsBelongToTheirVectorsAndNeverBeatTheExhaustiveMinimum) {
    for (uint32_t seed = 0; seed < 4; ++seed) {
        FastRig rig(static_cast<int>(seed % 3) - 1, 1, false);
        rig.cur->motionAnalysis.CleanUp();
        rig.cur = h264_test::RandomFrame(128, 96, 1, 40 + seed);  // unrelated content: no exact match
        EXPECT_EQ(rig.cur->motionAnalysis.Initialize(128, 96), 0);
        rig.mb->currFrame = rig.cur.get();
        rig.f->SetUpAndSearchForAllShapesDownTo8x8(rig.mb.get(), 2, 1, 0, 0, nullptr);
        const FramePixels& c = rig.cur->pixels;
        auto sadAt = [&](MotionVectors v, uint32_t bx, uint32_t by, uint32_t w, uint32_t h) {
            uint8_t pred[256];
            const short mv[2] = {v.x, v.y};
            InterpolationCacheCalculateALumaPart(rig.ref0.get(), mv, 3, 2, 0, 0, PartGeom{16, 16}, pred);
            uint32_t sad = 0;
            for (uint32_t y = by; y < by + h; ++y)
                for (uint32_t x = bx; x < bx + w; ++x)
                    sad += static_cast<uint32_t>(std::abs(c.lumaOrigin[(32 + y) * c.lumaStride + 48 + x] - pred[16 * y + x]));
            return sad;
        };
        const uint32_t slotX[12] = {0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 8}, slotY[12] = {0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 8, 8};
        const uint32_t slotW[12] = {16, 0, 0, 0, 16, 16, 8, 8, 8, 8, 8, 8}, slotH[12] = {16, 0, 0, 0, 8, 8, 16, 16, 8, 8, 8, 8};
        for (int s : {0, 4, 5, 6, 7, 8, 9, 10, 11}) {
            const MotionVectors v = rig.f->bestMv[0][s];
            EXPECT_EQ(rig.f->minCost[0][s], sadAt(v, slotX[s], slotY[s], slotW[s], slotH[s]) + rig.f->VectorCost(0, s, v))
                << "seed " << seed << " slot " << s;
        }
        uint32_t best = 0xFFFFFFFFu;
        // The integer search keeps within 8 quarter samples; the half- and quarter-sample
        // steps may end 3 beyond.
        for (int y = -11; y <= 11; ++y)
            for (int x = -11; x <= 11; ++x) {
                const MotionVectors v{static_cast<int16_t>(x), static_cast<int16_t>(y)};
                best = std::min(best, sadAt(v, 0, 0, 16, 16) + rig.f->VectorCost(0, 0, v));
            }
        EXPECT_GE(rig.f->minCost[0][0], best) << seed;
    }
}

}  // namespace
