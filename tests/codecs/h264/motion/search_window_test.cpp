// The search window: the patterns' points in ring order with their padding, the saved SADs'
// budget (the largest range each pattern may take), allocation failure of the pattern and of
// every saved record's blocks (nothing kept), the partition SADs derived from 4x4 SADs, and
// the window and 8-point SADs against SADs of predictions taken one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/motion/motion_sad.h"
#include "codecs/h264/motion/search_window.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

// Each test builds a small search pattern or picture, runs the motion-estimation calls on it and
// compares the results with hand-worked numbers or with a second, independent calculation. One
// path runs from the pattern's points through the saved-SAD records laid out for them to the SADs
// written there, with a marker value showing which entries were left alone. The later tests use a
// rig of flat pictures with preset coarse vectors to check how the window's centre and number of
// points are chosen and copied into the search info. Where block counts are compared, the baseline
// must be taken before the calls under test.
struct Pattern {
    // The 99 is a marker: a failed set-up must leave it in place, while a mode without points must
    // overwrite it with 0.
    uint32_t range = 0, numPts = 99, stride = 0;
    int16_t* x = nullptr;
    int16_t* y = nullptr;
    int status;
    Pattern(uint32_t mode, uint32_t range, uint32_t coarse) {
        // The parameter range hides the member of the same name, so the member needs this-> to
        // receive the range actually used.
        status = MoEstAllocateAndSetUpSearchPattern(mode, range, coarse, &this->range, &numPts, &stride, &x, &y);
    }
    ~Pattern() { MoEstFreeSearchPattern(x, y); }
};

TEST(SearchPattern, RingsPaddingAndModes) {
    Pattern p(0, 2, 7);
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.range, 2u);
    EXPECT_EQ(p.numPts, 25u);
    // The 25 points are padded to 32 entries, so the stride, not the point count, is the distance
    // between rows of saved SADs.
    EXPECT_EQ(p.stride, 32u);
    // Offsets here are in whole samples and the pattern stores quarter samples, hence the factor
    // 4: (-1, 1) is stored as (-4, 4).
    const int ring1[9][2] = {{0, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(p.x[i], 4 * ring1[i][0]) << i;
        EXPECT_EQ(p.y[i], 4 * ring1[i][1]) << i;
    }
    // Nine points fill the centre and ring 1, so index 9 is the first point of ring 2: (-1, -2)
    // samples.
    EXPECT_EQ(p.x[9], -4);
    EXPECT_EQ(p.y[9], -8);
    for (uint32_t i = 25; i < 32; ++i)
        EXPECT_EQ(p.x[i] | p.y[i], 0);
    // Every point of the window once.
    std::vector<int> seen(25, 0);
    // Maps a point to a cell of the 5x5 window, row first: (-4, -8) gives (-2 + 2) * 5 + (-1 + 2)
    // = 1, and (8, 8) gives 24. Counting each cell catches both a missing and a repeated point.
    for (int i = 0; i < 25; ++i)
        ++seen[(p.y[i] / 4 + 2) * 5 + p.x[i] / 4 + 2];
    for (int c : seen)
        EXPECT_EQ(c, 1);

    // Mode 3 takes the third argument as its range, not the 16. Steps of two samples within 5
    // reach -4, -2, 0, 2 and 4, so there are again 5 x 5 = 25 points, at most 16 quarter samples
    // out.
    Pattern second(3, 16, 5);  // every second sample at the coarse range
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(second.range, 5u);
    EXPECT_EQ(second.numPts, 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(second.x[i] % 8, 0);
        EXPECT_LE(std::abs(second.x[i]), 16);
        EXPECT_LE(std::abs(second.y[i]), 16);
    }
    EXPECT_EQ(second.x[1], 0);
    EXPECT_EQ(second.y[1], -8);

    // Having no points is a success here, not an error: the status is 0 and the arrays stay null.
    Pattern none(1, 16, 16);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.numPts, 0u);
    EXPECT_EQ(none.x, nullptr);
}

TEST(SearchPattern, SavedSadsBudgetGivesTheLargestRanges) {
    struct Case {
        uint32_t mode, range;
        // Range 54 at every sample gives 109 x 109 = 11881 points and fits; 55 gives 111 x 111 =
        // 12321 and does not. Mode 3 takes every second sample, so range 109 still has 54 steps
        // each way and 110 has 55, which puts its limit at the same point count.
        int status;
    } cases[] = {{0, 16, 0}, {0, 54, 0}, {0, 55, kErrParam}, {0, 128, kErrParam}, {2, 54, 0}, {5, 55, kErrParam},
                 {3, 109, 0}, {3, 110, kErrParam}, {4, 110, kErrParam}, {0, 0, kErrParam}};
    for (const Case& c : cases) {
        // The same value is passed as both ranges, so a case holds whichever of the two its mode
        // reads.
        Pattern p(c.mode, c.range, c.range);
        EXPECT_EQ(p.status, c.status) << c.mode << " " << c.range;
        if (c.status != 0) {
            EXPECT_EQ(p.x, nullptr);
            EXPECT_EQ(p.numPts, 99u);  // outputs unchanged
        }
    }
    EXPECT_LE(MoEstSavedRawSadBytes(1096), kMoEstSavedSadBudget);
    // The factors are 64 records (32 for each list), 41 partition rows of one stride, 64
    // eight-point sets of 41 rows of 8, and 2 bytes for each SAD.
    EXPECT_EQ(MoEstSavedRawSadBytes(1096), 64u * (41u * 1096 + 64 * 41 * 8) * 2);  // about 9.8 MB
}

TEST(SearchPattern, AllocationFailureKeepsNothing) {
    const SInt64 before = jvtLivePtrCount();
    // The pattern takes two blocks, x and y. With n = 2 the first already exists when the second
    // fails, so it has to be given back.
    for (UInt32 n = 1; n <= 2; ++n) {
        jvtTestFailNthAllocation(n);
        Pattern p(0, 4, 4);
        // Zero switches the forced failure off again, so that later allocations succeed.
        jvtTestFailNthAllocation(0);
        EXPECT_EQ(p.status, kErrMemFull);
        EXPECT_EQ(p.x, nullptr);
        // Checked while p is still in scope, so its destructor cannot hide a block left behind.
        EXPECT_EQ(jvtLivePtrCount(), before);
    }
    Pattern p(0, 2, 2);
    ASSERT_EQ(p.status, 0);
    auto l0 = std::make_unique<MoEstSavedRawSad[]>(32);
    auto l1 = std::make_unique<MoEstSavedRawSad[]>(32);
    const SInt64 withPattern = jvtLivePtrCount();
    // A full set-up makes 128 allocations, two for each of 64 records. The values cover the start,
    // the middle and the very last, where the most has to be undone.
    for (UInt32 n : {1u, 2u, 3u, 64u, 127u, 128u}) {
        jvtTestFailNthAllocation(n);
        EXPECT_EQ(MoEstSavedRawSadAllocateL0L1(l0.get(), l1.get(), 0, p.numPts, p.stride, p.x, p.y), kErrMemFull) << n;
        jvtTestFailNthAllocation(0);
        EXPECT_EQ(jvtLivePtrCount(), withPattern) << n;
        EXPECT_EQ(l0[0].sadBase, nullptr);
        EXPECT_EQ(l1[31].base8Pt, nullptr);
    }
    ASSERT_EQ(MoEstSavedRawSadAllocateL0L1(l0.get(), l1.get(), 0, p.numPts, p.stride, p.x, p.y), 0);
    EXPECT_EQ(jvtLivePtrCount(), withPattern + 128);
    // All 41 window rows share one block and row k starts at k times the stride, so row 40 begins
    // at entry 1280.
    EXPECT_EQ(l1[5].winSads.sads[40], l1[5].sadBase + 40 * 32);
    // Set 63, row 40 is the last row of the eight-point block: (63 * 41 + 40) * 8 = 20984, and its
    // 8 entries end exactly at 64 * 41 * 8 = 20992.
    EXPECT_EQ(l1[5].raw8Pt[63].sads[40], l1[5].base8Pt + (63 * 41 + 40) * 8);
    l0[3].valid = 1;
    l0[3].num8Pt = 5;
    l1[2].numResults = 7;
    MoEstSavedRawSadResetL0L1(l0.get(), l1.get());
    EXPECT_EQ(l0[3].valid | l0[3].num8Pt | l1[2].numResults, 0u);
    MoEstSavedRawSadFreeL0L1(l0.get(), l1.get(), 0);
    EXPECT_EQ(jvtLivePtrCount(), withPattern);
    // A mode without saved SADs sets nothing up.
    EXPECT_EQ(MoEstSavedRawSadAllocateL0L1(l0.get(), l1.get(), 1, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(l0[0].sadBase, nullptr);
    EXPECT_EQ(jvtLivePtrCount(), withPattern);
}

struct Rows {
    // Every entry starts as 0xABCD, so an entry that was not written can be told from a computed
    // SAD.
    std::vector<uint16_t> storage = std::vector<uint16_t>(41 * 8, 0xABCD);
    MoEstRawSad raw;
    // The row pointers lead into this object's own storage, so a copied Rows would still point at
    // the original's.
    Rows() {
        for (int k = 0; k < 41; ++k)
            raw.sads[k] = storage.data() + 8 * k;
    }
};

TEST(SavedSads, PartitionSadsFrom4x4Sads) {
    uint16_t s[16];
    // The values 1 to 16 run quadrant by quadrant, four each, so the 8x8 sums are 10, 26, 42 and
    // 58, and 136 in total. Different sums make a mixed-up quadrant visible.
    for (int k = 0; k < 16; ++k)
        s[k] = static_cast<uint16_t>(k + 1);
    for (uint32_t noSub : {0u, 1u}) {
        Rows r;
        // The 3 is the point's column: one call fills that entry of the rows and no other column.
        MoEstRawSadFillMxNFrom4x4(s, 3, noSub, &r.raw);
        EXPECT_EQ(r.raw.sads[5][3], 1 + 2 + 3 + 4);
        EXPECT_EQ(r.raw.sads[8][3], 13 + 14 + 15 + 16);
        EXPECT_EQ(r.raw.sads[0][3], 136);
        EXPECT_EQ(r.raw.sads[1][3], 10 + 26);   // top: quadrants 0 and 1
        EXPECT_EQ(r.raw.sads[3][3], 10 + 42);   // left: quadrants 0 and 2
        EXPECT_EQ(r.raw.sads[2][2], 0xABCD);    // other points untouched
        if (noSub) {
            // Rows 0 to 8 hold 16x16, 16x8, 8x16 and 8x8. Rows 9 to 40 hold the smaller
            // partitions, which noSub leaves out.
            for (int k = 9; k < 41; ++k)
                EXPECT_EQ(r.raw.sads[k][3], 0xABCD) << k;
        } else {
            EXPECT_EQ(r.raw.sads[9][3], 1 + 2);     // quadrant 0 top 8x4
            EXPECT_EQ(r.raw.sads[10][3], 3 + 4);
            EXPECT_EQ(r.raw.sads[17][3], 1 + 3);    // quadrant 0 left 4x8
            EXPECT_EQ(r.raw.sads[24][3], 14 + 16);  // quadrant 3 right 4x8
            // Row 22 is 17 + 5. Index 5 is quadrant 5 / 2 = 2, right half, so it adds that
            // quadrant's second and fourth values.
            EXPECT_EQ(r.raw.sads[22][3], 10 + 12);  // 4x8 with index 5: quadrant 2 right
            EXPECT_EQ(r.raw.sads[40][3], 16);
        }
    }
}

TEST(SavedSads, WindowAndEightPointSadsAreThePredictionsSads) {
    h264_test::FramePtr cur(new Frame()), ref(new Frame());
    ASSERT_EQ(ConstructFramePixels(64, 64, &cur->pixels, 1), kErrNone);
    ASSERT_EQ(ConstructFramePixels(64, 64, &ref->pixels, 1), kErrNone);
    std::mt19937 rng(8);
    for (Frame* f : {cur.get(), ref.get()})
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                f->pixels.lumaOrigin[y * f->pixels.lumaStride + x] = static_cast<uint8_t>(rng());
    Pattern p(0, 2, 2);
    ASSERT_EQ(p.status, 0);
    auto rec = std::make_unique<MoEstSavedRawSad>();
    ASSERT_EQ(MoEstSavedRawSadAllocateOne(rec.get(), p.numPts, p.stride, p.x, p.y), 0);
    auto mb = std::make_unique<MacroBlock>();
    const FramePixels& px = cur->pixels;
    const uint8_t* src = px.lumaOrigin + 16 * px.lumaStride + 16;
    // The reference calculation reads this packed copy with 16 bytes a row, while the window
    // search gets the picture pointer and its stride. Both must show the same samples for the SADs
    // to agree.
    for (int y = 0; y < 16; ++y)
        std::memcpy(mb->currMbLuma + 16 * y, src + y * px.lumaStride, 16);
    MoEstSearchInfo si{};
    si.list = 0;
    si.refFrame = ref.get();
    si.mbX = si.mbY = 1;
    si.mbSrc = src;
    si.stride = static_cast<uint32_t>(px.lumaStride);
    si.mb = mb.get();
    // The centre is in whole samples. The expected vectors below are in quarter samples, so (-1,
    // 2) appears there as (-4, 8).
    si.winCentre[0] = MotionVectors{-1, 2};
    si.numSearchPts[0] = static_cast<uint16_t>(p.numPts);
    for (uint32_t flags : {0u, 0x04u, 0x40u}) {
        // Refilled for each flag, or rows written in an earlier pass would look written in this
        // one.
        std::fill(rec->sadBase, rec->sadBase + 41 * p.stride, 0xABCD);
        si.noSubMbSads = flags & 0x04;
        si.only16x16Sads = flags & 0x40;
        MoEstCalRawSadInSearchWin(&si, rec.get());
        EXPECT_EQ(rec->valid, 1u);
        for (uint32_t k = 0; k < p.numPts; ++k) {
            const MotionVectors v{static_cast<int16_t>(-4 + p.x[k]), static_cast<int16_t>(8 + p.y[k])};
            EXPECT_EQ(rec->winSads.sads[0][k], MoEstCalRawSad16x16(mb->currMbLuma, Coordinate{1, 1}, ref.get(), v))
                << flags << " point " << k;
            // The marker 43981 cannot be a real SAD here: a 16x8 partition reaches at most 128 *
            // 255 = 32640 and a 4x4 one 4080.
            EXPECT_EQ(rec->winSads.sads[1][k] == 0xABCD, flags == 0x40u);
            EXPECT_EQ(rec->winSads.sads[40][k] == 0xABCD, flags != 0u);
        }
    }
    // Eight points round (5, -3) at the half-sample step: dy outer, dx inner, centre skipped.
    si.noSubMbSads = 0;
    // The last loop pass left this flag set, so it is cleared before the eight-point call.
    si.only16x16Sads = 0;
    MoEstCalRawSad8Pts(&si, MotionVectors{5, -3}, 2, &rec->raw8Pt[0]);
    for (int k = 0; k < 8; ++k) {
        const MotionVectors v{static_cast<int16_t>(5 + searchPatternHalfPel8PtsAround[2 * k]),
                              static_cast<int16_t>(-3 + searchPatternHalfPel8PtsAround[2 * k + 1])};
        EXPECT_EQ(rec->raw8Pt[0].sads[0][k], MoEstCalRawSad16x16(mb->currMbLuma, Coordinate{1, 1}, ref.get(), v)) << k;
    }
    jvtDisposePTRVectorAligned(rec->sadBase);
    jvtDisposePTRVectorAligned(rec->base8Pt);
}

}  // namespace

namespace {

// A P macroblock without neighbours (predictors (0, 0)) in a picture of w x h macroblocks
// with coarse records, and its list-0 reference.
struct WindowRig {
    h264_test::FramePtr cur{new Frame()}, ref{new Frame()};
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();

    // Sizes are in macroblocks, so the pictures are 16 times as large in samples.
    WindowRig(uint32_t w, uint32_t h) {
        EXPECT_EQ(ConstructFramePixels(static_cast<int>(16 * w), static_cast<int>(16 * h), &cur->pixels, 1), kErrNone);
        EXPECT_EQ(ConstructFramePixels(static_cast<int>(16 * w), static_cast<int>(16 * h), &ref->pixels, 1), kErrNone);
        EXPECT_EQ(cur->motionAnalysis.Initialize(16 * w, 16 * h), 0);
        // With every sample equal, any vector gives SAD 0, so only the cost of coding the vector
        // separates candidates.
        for (Frame* f : {cur.get(), ref.get()})
            std::memset(f->pixels.buffer, 128, f->pixels.bufferSize);  // flat pictures
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = parts;
        mb->currFrame = cur.get();
        std::memset(mb->currMbLuma, 128, sizeof mb->currMbLuma);  // the macroblock of the flat picture
        lists->refPicList0[0] = ref.get();
        lists->numRefL0 = 1;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = 1;
        mb->numSearchRefs[0] = 1;
        mb->picWidthInMbs = w;
        mb->mbX = w / 2;
        mb->mbY = h / 2;
        mb->modeLambda = 4.0;
        header.mbClass = kMbClassP;
        pi.chromaFormatIdc = 1;
        // Every macroblock's coarse result: list 0 at (8, -4) quarter samples.
        FrameMotionAnalysis& fa = cur->motionAnalysis;
        for (uint32_t i = 0; i < fa.numMbs; ++i) {
            MoEstMotion16x16& r = fa.motion16x16[i];
            r.mode = kMoEstModeL0;
            r.refIdx[0] = 0;
            r.mv[0] = MotionVectors{8, -4};
            // The cost of 10 doubles as a marker: finding it later shows that the coarse result
            // was not searched again.
            r.costs[0] = MoEstPredCost{10, 10, 0};
        }
    }
    ~WindowRig() { cur->motionAnalysis.CleanUp(); }
    MoEstMotion16x16& At(uint32_t x, uint32_t y) {
        return cur->motionAnalysis.motion16x16[y * cur->motionAnalysis.mbWidth + x];
    }
};

TEST(SearchWindowDecision, CoarseCentresWithoutResearchAndPointReduction) {
    struct Case {
        uint32_t w, h;
        // The threshold is in quarter samples and inclusive: a difference of 8 still counts as
        // smooth at threshold 8 and cuts the 25 points to 9.
        int neighbourDiff;  // of one neighbour's vector, each component
        uint16_t want;      // list-0 points
    } cases[] = {
        {40, 30, 8, 9},     // 1200 macroblocks: threshold 8
        {40, 30, 12, 25},
        {41, 30, 12, 9},    // 1230: threshold 16
        {41, 30, 17, 25},
        {11, 9, 1, 25},     // 99: only equal vectors are smooth
        {11, 9, 0, 9},
        {10, 10, 4, 9},     // 100: threshold 4
    };
    for (const Case& c : cases) {
        WindowRig rig(c.w, c.h);
        // Only the above-right neighbour is changed, so one differing vector is enough to keep all
        // 25 points. A difference of 12 makes it (20, -16).
        rig.At(rig.mb->mbX + 1, rig.mb->mbY - 1).mv[0] =
            MotionVectors{static_cast<int16_t>(8 + c.neighbourDiff), static_cast<int16_t>(-4 - c.neighbourDiff)};
        MotionVectors centres[2];
        uint8_t refIdx[2];
        uint16_t numPts[2];
        MoEstDecideSearchWinCtrAndNumSearchPts(rig.mb.get(), 25, 25, 1, 1, 2, 0, 16, centres, refIdx, numPts);
        // The coarse vector lies within two samples of the predictor (0, 0): it is the centre,
        // kept without a re-search.
        EXPECT_EQ(centres[0].x, 2);
        EXPECT_EQ(centres[0].y, -1);
        EXPECT_EQ(refIdx[0], 0);
        EXPECT_EQ(refIdx[1], kMoEstRefIdxNone);
        EXPECT_EQ(numPts[0], c.want) << c.w << "x" << c.h << " diff " << c.neighbourDiff;
        EXPECT_EQ(rig.At(rig.mb->mbX, rig.mb->mbY).costs[0].cost, 10u);  // not re-searched
        // Without the permission, or without the coarse result, all points are kept.
        MoEstDecideSearchWinCtrAndNumSearchPts(rig.mb.get(), 25, 25, 1, 0, 2, 0, 16, centres, refIdx, numPts);
        EXPECT_EQ(numPts[0], 25);
        MoEstDecideSearchWinCtrAndNumSearchPts(rig.mb.get(), 25, 25, 0, 1, 2, 0, 16, centres, refIdx, numPts);
        EXPECT_EQ(centres[0].x, 0);
        EXPECT_EQ(refIdx[0], kMoEstRefIdxNone);
    }
}

TEST(SearchWindowDecision, FarCoarseVectorIsResearchedAndSetupFillsTheRecord) {
    WindowRig rig(8, 6);
    // A coarse vector 20 samples from the predictor on flat pictures: the zero vector costs
    // the same SAD and fewer bits, so the coarse result is searched again from the predictor.
    rig.At(rig.mb->mbX, rig.mb->mbY).mv[0] = MotionVectors{80, 0};
    MotionVectors centres[2];
    uint8_t refIdx[2];
    uint16_t numPts[2];
    MoEstDecideSearchWinCtrAndNumSearchPts(rig.mb.get(), 25, 25, 1, 1, 2, 0, 16, centres, refIdx, numPts);
    EXPECT_EQ(centres[0].x, 0);
    EXPECT_EQ(centres[0].y, 0);
    EXPECT_EQ(rig.At(rig.mb->mbX, rig.mb->mbY).mv[0].x, 0);  // the record takes the new result
    EXPECT_EQ(numPts[0], 25);                                // no reduction after a re-search

    auto l0 = std::make_unique<MoEstSavedRawSad[]>(32);
    auto l1 = std::make_unique<MoEstSavedRawSad[]>(32);
    // The two lists get different counts, so a mix-up between them would show in numSearchPts.
    l0[0].numPts = 25;
    l1[0].numPts = 9;
    rig.mb->savedRawSad[0] = l0.get();
    rig.mb->savedRawSad[1] = l1.get();
    rig.mb->integerOnly = 1;
    MoEstSearchInfo si{};
    // The coarse result is used for modes 2 to 5 only; 1 and 6 test both sides of that range. The
    // checks after the loop see what the mode 6 pass left.
    for (uint32_t mode : {0u, 1u, 2u, 5u, 6u}) {
        MoEstSetupMoEstSearchInfoPerMb(&si, 0x46, rig.mb.get(), mode, 2, 0, 16);
        EXPECT_EQ(si.useCoarseResult, mode >= 2 && mode <= 5 ? 1u : 0u) << mode;
    }
    // The flags are kept as masked bits of 0x46, not reduced to 1.
    EXPECT_EQ(si.noSubMbSads, 0x04u);
    EXPECT_EQ(si.only16x16Sads, 0x40u);
    EXPECT_EQ(si.mvLambda, MoEstMvLambdaOf(4.0));
    EXPECT_EQ(si.mvLambda, 131072);  // sqrt(4) in 16.16, rounded through Clipaccuracy
    EXPECT_EQ(si.mbXQpel, 4 * 64);
    EXPECT_EQ(si.mbPixY, 3 * 16);
    EXPECT_EQ(si.searchRangeQpel, 64u);
    EXPECT_EQ(si.numSearchPts[0], 25);
    EXPECT_EQ(si.numSearchPts[1], 9);
    EXPECT_EQ(si.savedSad[1], l1.get());
    EXPECT_EQ(si.integerOnly, 1u);
    // Macroblock (4, 3) starts at sample (64, 48), which is 48 strides plus 64.
    EXPECT_EQ(si.mbSrc, rig.cur->pixels.lumaOrigin + (3 * rig.cur->pixels.lumaStride + 4) * 16);
}

}  // namespace
