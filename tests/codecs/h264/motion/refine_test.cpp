// Sub-sample refinement and the split test: blocks made from a random reference by the
// library's interpolation at quarter-sample vectors are found exactly (cost 0) from one and
// two quarter samples off; each list of a bi partition is refined on its own SAD; a
// macroblock whose halves move differently is split into 8x16 partitions when the grid
// reaches their motion (25 points above cost 999 at whole-sample spacing, 9 otherwise).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/refine.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

using h264_test::FramePtr;

FramePtr RandomFrame(uint32_t seed) { return h264_test::RandomFrame(64, 64, 1, seed); }

// Macroblock (1, 1) of a current picture whose luma is written by the test.
struct Rig {
    FramePtr ref0 = RandomFrame(1), ref1 = RandomFrame(2), cur = RandomFrame(3);
    const Frame* list0[1];
    const Frame* list1[1];
    std::unique_ptr<MoEstMbInfo> info = std::make_unique<MoEstMbInfo>();
    MoEstOptions opts{};
    Rig() {
        list0[0] = ref0.get();
        list1[0] = ref1.get();
    }
    void Load() {
        const FramePixels& p = cur->pixels;
        MoEstInitMbInfo_currMbPtr(p.lumaOrigin + 16 * p.lumaStride + 16, static_cast<uint32_t>(p.lumaStride), cur.get(),
                                  info.get());
        MoEstInitMbInfo_currMbPos(1, 1, 5, info.get());
        MoEstInitMbInfo_RefFrameList(0, list0, 1, 1, info.get());
        MoEstInitMbInfo_RefFrameList(1, list1, 1, 1, info.get());
    }
    // The macroblock's area of the current picture := the prediction (columns x0..x0+w).
    void Write(const uint8_t* pred, int x0, int w) {
        FramePixels& p = cur->pixels;
        for (int y = 0; y < 16; ++y)
            std::memcpy(p.lumaOrigin + (16 + y) * p.lumaStride + 16 + x0, pred + 16 * y + x0, static_cast<size_t>(w));
    }
    void Predict(const Frame* ref, MotionVectors v, uint8_t* out) const {
        const short mv[2] = {v.x, v.y};
        InterpolationCacheCalculateALumaPart(ref, mv, 1, 1, 0, 0, PartGeom{16, 16}, out);
    }
};

MoEstPartMotionInfo Part16(uint8_t r0, uint8_t r1, MotionVectors m0, MotionVectors m1) {
    MoEstPartMotionInfo p{};
    p.geom = PartGeom{16, 16};
    p.refIdx[0] = r0;
    p.refIdx[1] = r1;
    p.mv[0] = m0;
    p.mv[1] = m1;
    return p;
}

TEST(Refine, SpiralIsTheSearchPatternsOrder) {
    uint32_t range, numPts, stride;
    int16_t *x, *y;
    ASSERT_EQ(MoEstAllocateAndSetUpSearchPattern(0, 4, 4, &range, &numPts, &stride, &x, &y), 0);
    ASSERT_EQ(numPts, 81u);
    for (int i = 0; i < 81; ++i) {
        EXPECT_EQ(4 * spiralSearchX[i], x[i]) << i;
        EXPECT_EQ(4 * spiralSearchY[i], y[i]) << i;
        const int ring = std::max(std::abs(spiralSearchX[i]), std::abs(spiralSearchY[i]));
        EXPECT_EQ(ring <= 1, i < 9) << i;  // the 3x3 square first
        EXPECT_EQ(ring <= 2, i < 25) << i;
    }
    MoEstFreeSearchPattern(x, y);
}

TEST(Refine, QuarterSampleMotionIsFoundExactly) {
    const MotionVectors truths[] = {{5, -3}, {-7, 2}, {2, 9}, {-1, -1}};
    for (const MotionVectors t : truths) {
        Rig rig;
        alignas(16) uint8_t pred[256];
        rig.Predict(rig.ref0.get(), t, pred);
        rig.Write(pred, 0, 16);
        rig.Load();
        // One quarter sample off: a step of 1 reaches it.
        MoEstPartMotionInfo p = Part16(0, kMoEstRefIdxNone, {static_cast<int16_t>(t.x + 1), static_cast<int16_t>(t.y - 1)}, {});
        MoEstCalPredCostPart(&rig.opts, rig.info.get(), &p, &p.cost);
        MoEstRefineMotionPart_step(&rig.opts, rig.info.get(), 1, &p);
        EXPECT_EQ(p.mv[0].x, t.x);
        EXPECT_EQ(p.mv[0].y, t.y);
        EXPECT_EQ(p.cost, 0);
        // Two off on each axis: the macroblock refinement's half step then quarter step.
        MoEstMbMotionInfo mb;
        MoEstInitMbMotionInfoForShape(kShape16x16, &mb);
        mb.parts[0] = Part16(0, kMoEstRefIdxNone, {static_cast<int16_t>(t.x - 2), static_cast<int16_t>(t.y + 2)}, {});
        MoEstCalPredCostPart(&rig.opts, rig.info.get(), &mb.parts[0], &mb.parts[0].cost);
        MoEstRefineMotionMb_SubPel(&rig.opts, rig.info.get(), &mb);
        EXPECT_EQ(mb.parts[0].mv[0].x, t.x);
        EXPECT_EQ(mb.parts[0].mv[0].y, t.y);
        EXPECT_EQ(mb.cost, 0);
    }
}

TEST(Refine, EachListOfABiPartitionOnItsOwnSad) {
    Rig rig;
    // The current block is list 0's prediction at (3, 1): list 0 refines to it alone; list
    // 1, with nothing to match, takes its own best single-list point; the cost is the mean.
    alignas(16) uint8_t pred[256];
    rig.Predict(rig.ref0.get(), {3, 1}, pred);
    rig.Write(pred, 0, 16);
    rig.Load();
    MoEstPartMotionInfo p = Part16(0, 0, {3, 1}, {0, 0});
    p.cost = 12345;
    MoEstRefineMotionPart_step(&rig.opts, rig.info.get(), 1, &p);
    EXPECT_EQ(p.mv[0].x, 3);  // the centre is tried for a bi partition
    EXPECT_EQ(p.mv[0].y, 1);
    int best1 = 0x7FFFFFFF;
    MotionVectors at{0, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            MoEstPartMotionInfo single = Part16(kMoEstRefIdxNone, 0, {}, {static_cast<int16_t>(dx), static_cast<int16_t>(dy)});
            int c;
            MoEstCalPredCostPart(&rig.opts, rig.info.get(), &single, &c);
            if (c < best1) {
                best1 = c;
                at = single.mv[1];
            }
        }
    EXPECT_EQ(p.mv[1].x, at.x);
    EXPECT_EQ(p.mv[1].y, at.y);
    EXPECT_EQ(p.cost, (0 + best1) / 2);
}

TEST(Refine, HalvesMovingApartAreSplit) {
    Rig rig;
    // Left half: list 0 at (0, 0); right half: list 0 at (8, 0), two samples away.
    alignas(16) uint8_t left[256], right[256];
    rig.Predict(rig.ref0.get(), {0, 0}, left);
    rig.Predict(rig.ref0.get(), {8, 0}, right);
    rig.Write(left, 0, 8);
    rig.Write(right, 8, 8);
    rig.Load();
    MoEstPartMotionInfo whole = Part16(0, kMoEstRefIdxNone, {0, 0}, {});
    MoEstCalPredCostPart(&rig.opts, rig.info.get(), &whole, &whole.cost);
    ASSERT_GT(whole.cost, 999);
    MoEstPartMotionInfo parts[4];
    int n = -1;
    MoEstRefineMotionPart_SmallerPartitions(&rig.opts, rig.info.get(), &whole, 4, parts, &n);
    ASSERT_EQ(n, 2);  // 25 points reach two samples
    EXPECT_EQ(parts[0].geom.width, 8u);
    EXPECT_EQ(parts[0].geom.height, 16u);
    EXPECT_EQ(parts[1].x, 8u);
    EXPECT_EQ(parts[0].mv[0].x, 0);
    EXPECT_EQ(parts[1].mv[0].x, 8);
    EXPECT_EQ(parts[1].mv[0].y, 0);
    EXPECT_EQ(parts[0].cost + parts[1].cost, 0);
    EXPECT_EQ(parts[1].refIdx[1], kMoEstRefIdxNone);
    // At cost 999, and at half-sample spacing, 9 points do not reach the right half's motion.
    for (int scale : {4, 2}) {
        MoEstPartMotionInfo cheaper = whole;
        if (scale == 4) cheaper.cost = 999;
        MoEstRefineMotionPart_SmallerPartitions(&rig.opts, rig.info.get(), &cheaper, scale, parts, &n);
        EXPECT_TRUE(n == 0 || parts[1].mv[0].x != 8 || parts[1].cost != 0) << scale;
    }
    // Only square partitions are tested.
    MoEstPartMotionInfo wide = whole;
    wide.geom = PartGeom{16, 8};
    MoEstRefineMotionPart_SmallerPartitions(&rig.opts, rig.info.get(), &wide, 4, parts, &n);
    EXPECT_EQ(n, 0);
    // A macroblock that moves as one is not split.
    Rig same;
    alignas(16) uint8_t pred[256];
    same.Predict(same.ref0.get(), {4, -4}, pred);
    same.Write(pred, 0, 16);
    same.Load();
    MoEstPartMotionInfo one = Part16(0, kMoEstRefIdxNone, {4, -4}, {});
    MoEstCalPredCostPart(&same.opts, same.info.get(), &one, &one.cost);
    MoEstRefineMotionPart_SmallerPartitions(&same.opts, same.info.get(), &one, 4, parts, &n);
    EXPECT_EQ(n, 0);
}

}  // namespace
