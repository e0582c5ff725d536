// The pictures' motion records: sizes, reset states, neighbours with the job range and the
// edges, the mode decision's flags, the statistics (SADs, percentages, the vector spread of
// a large picture whose squares pass 32 bits), and allocation failure at every allocation
// (nothing kept).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/motion/frame_motion.h"
#include "host/core/status.h"

namespace {

using namespace h264;

template <typename T>
std::unique_ptr<T> Zeroed() {
    auto p = std::make_unique<T>();
    std::memset(static_cast<void*>(p.get()), 0, sizeof(T));
    return p;
}

TEST(FrameMotionAnalysis, SizesResetStatesAndCleanUp) {
    auto a = Zeroed<FrameMotionAnalysis>();
    a->CleanUp();  // on a zeroed record
    ASSERT_EQ(a->Initialize(1920, 1080), 0);
    EXPECT_EQ(a->mbWidth, 120u);
    EXPECT_EQ(a->mbHeight, 68u);
    EXPECT_EQ(a->numMbs, 120u * 68);
    EXPECT_EQ(a->frameSad, 0xFFFFFFFFu);
    EXPECT_EQ(a->avgMbSad, 0xFFFF);
    EXPECT_EQ(a->avgMbSadForTypes, 0xFFFF);
    EXPECT_EQ(a->halfDensity, 0);
    const MoEstMotion16x16& r = *a->GetMotion16x16Ptr(8159);
    EXPECT_EQ(r.refIdx[0], 32);
    EXPECT_EQ(r.refIdx[1], 32);
    EXPECT_EQ(r.mv[1].x, 0x7FFF);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.costs[2].cost, 0xFFFFFFFFu);
    EXPECT_EQ(r.costs[0].sad, 0xFFFF);
    EXPECT_FALSE(a->Valid(8159));
    a->CleanUp();
    a->CleanUp();
    EXPECT_EQ(a->motion16x16, nullptr);
    EXPECT_EQ(a->Initialize(0, 16), kErrParam);
    EXPECT_EQ(a->Initialize(16, 8193), kErrParam);
}

TEST(FrameMotionAnalysis, NeighboursTakeTheJobRangeAndTheEdges) {
    auto a = Zeroed<FrameMotionAnalysis>();
    ASSERT_EQ(a->Initialize(64, 48), 0);  // 4 x 3
    MoEstMotion16x16* base = a->motion16x16;
    struct Case {
        uint32_t mb, first, end;
        int want[4];  // indices, -1 for null
        bool twoAway;
    } cases[] = {
        {0, 0, 12, {-1, -1, -1, -1}, false},
        {4, 0, 12, {-1, 0, 1, -1}, false},  // first of the second row: B and C
        {7, 0, 12, {6, 3, -1, 2}, false},   // last of the second row: A, B and D
        {5, 0, 12, {4, 1, 2, 0}, false},
        {5, 2, 12, {4, -1, 2, -1}, false},  // outside the job's range
        {5, 0, 5, {4, 1, 2, 0}, false},
        {10, 0, 12, {8, 2, -1, 0}, true},  // two away: C would wrap into the next row
        {9, 0, 12, {-1, 1, 3, -1}, true},  // A and D would wrap into the row before
    };
    for (const Case& c : cases) {
        MoEstMotion16x16* abcd[4];
        const uint32_t x = c.mb % 4, y = c.mb / 4;
        if (c.twoAway) {
            a->GetMotion16x16ABCDPtr_New(c.mb, c.first, c.end, x, y, abcd);
        } else {
            a->GetMotion16x16ABCDPtr(c.mb, c.first, c.end, x, y, abcd);
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(abcd[k], c.want[k] < 0 ? nullptr : base + c.want[k]) << "mb " << c.mb << " neighbour " << k;
    }
    a->CleanUp();
}

TEST(FrameMotionAnalysis, ModeDecisionFlagsAndPercentages) {
    struct Case {
        uint32_t mbClass, mbType;
        uint8_t flags[8];  // intra, 16x16, NxN, inter, sub, skipped, L0, L1
        int mode;
    } cases[] = {
        {0, 0, {1, 0, 1, 0, 0, 0, 0, 0}, 1},  {0, 5, {1, 1, 0, 0, 0, 0, 0, 0}, 1},
        {0, 25, {1, 0, 0, 0, 0, 0, 0, 0}, 1}, {1, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 1},
        {2, 0, {0, 0, 0, 1, 0, 0, 1, 0}, 2},  {2, 3, {0, 0, 0, 1, 1, 0, 1, 0}, 2},
        {4, 0, {0, 0, 0, 1, 0, 1, 1, 0}, 3},  {3, 1, {0, 0, 0, 1, 0, 0, 1, 0}, 2},
        {3, 2, {0, 0, 0, 1, 0, 0, 0, 1}, 2},  {3, 3, {0, 0, 0, 1, 0, 0, 1, 1}, 2},
        {3, 22, {0, 0, 0, 1, 1, 0, 1, 1}, 2}, {5, 0, {0, 0, 0, 1, 0, 1, 1, 1}, 3},
    };
    auto a = Zeroed<FrameMotionAnalysis>();
    ASSERT_EQ(a->Initialize(48, 16), 0);  // 3 macroblocks
    const RdCost first{1, 2, 3, 0.5}, second{4, 5, 6, 0.25};
    for (const Case& c : cases) {
        a->UpdateModeDecision(0, c.mbClass, c.mbType, first, second);
        const MbAnalysis& m = *a->GetMbAnalysisPtr(0);
        const uint8_t got[8] = {m.isIntra,          m.isIntra16x16, m.isIntraNxN, m.isInter,
                                m.hasSubPartitions, m.isSkipped,    m.usesList0,  m.usesList1};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(got[k], c.flags[k]) << c.mbClass << "/" << c.mbType << " flag " << k;
        EXPECT_EQ(a->GetMBMode(0), c.mode);
        EXPECT_EQ(m.rdCostFirst.cost, 3u);
        EXPECT_EQ(m.rdCostSecond.lambda, 0.25);
    }
    a->UpdateModeDecision(0, 0, 0, first, second);
    a->UpdateModeDecision(1, 2, 0, first, second);
    a->UpdateModeDecision(2, 4, 0, first, second);
    EXPECT_EQ(a->GetPercentIntraMbsInFrame(), 33u);
    EXPECT_EQ(a->GetPercentSkippedMbsInFrame(), 33u);
    EXPECT_EQ(a->GetPercentL0DependentMbsInFrame(), 67u);
    EXPECT_EQ(a->GetPercentL1DependentMbsInFrame(), 0u);
    a->UpdateModeDecision(1, 1, 0, first, second);
    EXPECT_EQ(a->GetPercentIntraMbsInFrame(), 67u);
    a->CleanUp();
}

TEST(FrameMotionAnalysis, FrameSadAndVectorSpread) {
    auto a = Zeroed<FrameMotionAnalysis>();
    ASSERT_EQ(a->Initialize(48, 16), 0);
    a->motion16x16[0].mode = kMoEstModeL0;
    a->motion16x16[0].costs[0].sad = 100;
    a->motion16x16[2].mode = kMoEstModeBi;
    a->motion16x16[2].costs[2].sad = 51;
    a->motion16x16[1].costs[0].sad = 999;  // no mode: not counted
    a->ComputeFrameAndAvgMbSad();
    EXPECT_EQ(a->frameSad, 151u);
    EXPECT_EQ(a->avgMbSad, 76);
    a->ComputeFrameAndAvgMbSad_New(0);  // columns 0 and 2 of row 0
    EXPECT_EQ(a->frameSad, 151u);
    a->motion16x16[0].mode = 0;
    a->motion16x16[2].mode = 0;
    a->ComputeFrameAndAvgMbSad();
    EXPECT_EQ(a->avgMbSad, 0);
    // Vectors (3, 4), (-3, -4), (0, 0): means 0, spread sqrt((18 / 3) + (32 / 3)) = sqrt(16).
    const int16_t v[3][2] = {{3, 4}, {-3, -4}, {0, 0}};
    for (int i = 0; i < 3; ++i)
        a->motion16x16[i].mv[0] = {v[i][0], v[i][1]};
    a->ComputeFrameVectorSpreadList0();
    EXPECT_EQ(a->vectorSpreadL0, 4u);
    a->CleanUp();
    // 1080p with vectors of +-2047: the squares sum to 8160 x 2 x 2047^2, past 2^31.
    ASSERT_EQ(a->Initialize(1920, 1080), 0);
    for (uint32_t i = 0; i < a->numMbs; ++i)
        a->motion16x16[i].mv[0] = {static_cast<int16_t>(i % 2 ? 2047 : -2047), static_cast<int16_t>(i % 2 ? -2047 : 2047)};
    a->ComputeFrameVectorSpreadList0();
    EXPECT_EQ(a->vectorSpreadL0, 2894u);  // sqrt(2 x 2047^2)
    a->CleanUp();
}

TEST(FrameMotionInfo, ResetAnalyzedAndSads) {
    auto info = Zeroed<FrameMotionInfo>();
    info->CleanUp();
    ASSERT_EQ(info->Initialize(33, 16), 0);  // 3 x 1
    EXPECT_EQ(info->mbWidth, 3u);
    EXPECT_EQ(info->analyzed, 0u);
    EXPECT_EQ(info->frameSad, 0xFFFFFFFFu);
    EXPECT_EQ(info->avgMbSad, 0xFFFFFFFFu);
    EXPECT_EQ(info->mbMotion[2].cost, 0x7FFFFFFF);
    EXPECT_EQ(info->mbMotion[2].parts[7].refIdx[0], 32);
    for (int i = 0; i < 3; ++i)
        info->mbMotion[i].sad = 10 * (i + 1);
    info->ComputeFrameAndAvgMbSad();  // not analysed: nothing
    EXPECT_EQ(info->frameSad, 0xFFFFFFFFu);
    info->analyzed = 1;
    info->ComputeFrameAndAvgMbSad();
    EXPECT_EQ(info->frameSad, 60u);
    EXPECT_EQ(info->avgMbSad, 20u);
    info->mbMotion[1].cost = 5;
    info->ResetAnalyzed();
    EXPECT_EQ(info->analyzed, 0u);
    EXPECT_EQ(info->frameSad, 0xFFFFFFFFu);
    EXPECT_EQ(info->avgMbSad, 20u);  // kept
    EXPECT_EQ(info->mbMotion[1].cost, 0x7FFFFFFF);
    info->CleanUp();
    info->CleanUp();
}

TEST(FrameMotionRecords, EveryAllocationFailingGivesMemFullWithNothingKept) {
    const SInt64 before = jvtLivePtrCount();
    for (UInt32 n = 1; n <= 2; ++n) {
        auto a = Zeroed<FrameMotionAnalysis>();
        jvtTestFailNthAllocation(n);
        EXPECT_EQ(a->Initialize(320, 240), kErrMemFull) << n;
        jvtTestFailNthAllocation(0);
        EXPECT_EQ(a->motion16x16, nullptr);
        EXPECT_EQ(a->mbAnalysis, nullptr);
        EXPECT_EQ(jvtLivePtrCount(), before) << n;
    }
    auto info = Zeroed<FrameMotionInfo>();
    jvtTestFailNthAllocation(1);
    EXPECT_EQ(info->Initialize(320, 240), kErrMemFull);
    jvtTestFailNthAllocation(0);
    EXPECT_EQ(jvtLivePtrCount(), before);
    // With no failure both succeed and give everything back.
    auto a = Zeroed<FrameMotionAnalysis>();
    ASSERT_EQ(a->Initialize(320, 240), 0);
    ASSERT_EQ(info->Initialize(320, 240), 0);
    EXPECT_EQ(jvtLivePtrCount(), before + 3);
    a->CleanUp();
    info->CleanUp();
    EXPECT_EQ(jvtLivePtrCount(), before);
}

// Every allocation a frame with motion records is made of (its block, pixels, motion-vector
// store, motion records, activity and flatness) failed in turn: a failure (kErrMemFull, or
// the activity and flatness records' own 1 and count), no frame and nothing kept.
TEST(FrameMotionRecords, EveryAllocationOfANewFrameFailingKeepsNothing) {
    DescriptorAllocator* allocator = DescriptorAllocator::New();
    ASSERT_NE(allocator, nullptr);
    const SInt64 before = jvtLivePtrCount();
    UInt32 failures = 0, memFull = 0;
    for (UInt32 n = 1; n < 100; ++n) {
        Frame* f = reinterpret_cast<Frame*>(1);
        jvtTestFailNthAllocation(n);
        const int status = NewFrame(&f, 320, 240, 0, 2, allocator);
        jvtTestFailNthAllocation(0);
        if (status == 0) {  // fewer than n allocations: all of them have been failed
            ASSERT_NE(f, nullptr);
            EXPECT_NE(f->motionAnalysis.motion16x16, nullptr);
            DisposeFrame(f);
            break;
        }
        ++failures;
        EXPECT_TRUE(status == kErrMemFull || status == 1) << n << ": " << status;
        memFull += status == kErrMemFull;
        EXPECT_EQ(f, nullptr) << n;
        EXPECT_EQ(jvtLivePtrCount(), before) << n;
    }
    EXPECT_GE(memFull, 5u);  // block, pixels, motion info, both analysis records
    EXPECT_GE(failures, memFull + 7);  // activity's five arrays, flatness's two
    EXPECT_EQ(jvtLivePtrCount(), before);
    allocator->Dispose();
}

}  // namespace
