// The macroblock motion analysis's pieces: the 16x16 candidates (the job range, unanalysed
// neighbours, the co-located vector halved and rounded down), the list or bi choice at its
// 12/10 limits, textured pictures moved by whole samples found per list and as bi, the zero
// vector on further references, the result written into the macroblock record (types,
// sub-types, reference indices, context vectors and their differences) and its residual
// against predictions taken here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/mb_analysis.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;
using h264_test::FramePtr;

// The picture is 160x128 samples, and nearly every loop and stride in these tests is derived from
// these two numbers.
constexpr int kW = 10, kH = 8;  // macroblocks
// An interior macroblock, so the left, upper and upper-right neighbours all exist in the picture.
// Its address is 3 * 10 + 4 = 34 and its first luma sample lies at (64, 48). The neighbours that
// precede it in scan order are 33 on the left and 23 to 25 above.
constexpr uint32_t kX = 4, kY = 3, kAddr = kY * kW + kX;

// Random noise blurred by a 5x5 box, as a frame's luma sampled at (x + dx, y + dy).
FramePtr Texture(uint32_t seed, int dx = 0, int dy = 0) {
    // The noise has a margin of 32 samples on each side. With the blur's reach of 2, a shift of up
    // to 30 samples either way stays inside the array. A larger one would index outside it.
    constexpr int n = 16 * kW + 64, m = 16 * kH + 64;
    std::vector<int> a(static_cast<size_t>(n * m));
    // The noise depends on the seed alone, so two calls with one seed and different shifts give
    // the same picture moved, while different seeds give unrelated pictures.
    uint32_t state = seed * 2654435761u + 1;
    for (int& v : a) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        v = static_cast<int>(state >> 24);
    }
    FramePtr f(new Frame());
    if (ConstructFramePixels(16 * kW, 16 * kH, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    FramePixels_GenerateGreyFrame(&p);  // chroma grey
    // A sample at (x, y) here equals the unshifted texture's sample at (x + dx, y + dy). A
    // macroblock of Texture(s, 2, -1) is therefore found in Texture(s) at the vector (8, -4) in
    // quarter samples, exactly, as long as the displaced block stays inside the picture.
    for (int y = 0; y < 16 * kH; ++y)
        for (int x = 0; x < 16 * kW; ++x) {
            int s = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    s += a[static_cast<size_t>((y + 32 + dy + j) * n + x + 32 + dx + i)];
            // The mean of 25 random bytes stays near 128, which would leave little contrast to
            // search on. The distance from 128 is stretched six times and clamped: a mean of 138
            // becomes 188, and a mean of 100 would become -40 and is stored as 0.
            p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(std::clamp((s / 25 - 128) * 6 + 128, 0, 255));
        }
    return f;
}

// Owns the current picture and its references, and binds an analysis record to them. The list
// arrays hold bare pointers into the owned frames, so an entry has to be rewritten whenever its
// frame is replaced.
struct Rig {
    FramePtr cur, ref0[3], ref1[1];
    const Frame* list0[3];
    const Frame* list1[1];
    std::unique_ptr<MoEstMbInfo> info = std::make_unique<MoEstMbInfo>();
    MoEstOptions opts{};
    // Reference 0 of list 0 is the test's own. The other two, and list 1's when none is given, are
    // textures of unrelated seeds, so a good match there would be accidental.
    Rig(FramePtr current, FramePtr r0, FramePtr r1 = nullptr) : cur(std::move(current)) {
        ref0[0] = std::move(r0);
        ref0[1] = Texture(501);
        ref0[2] = Texture(502);
        ref1[0] = r1 ? std::move(r1) : Texture(503);
        for (int k = 0; k < 3; ++k)
            list0[k] = ref0[k].get();
        list1[0] = ref1[0].get();
        // The motion records must exist before a test indexes mbMotion. The current picture needs
        // them for the neighbours and the result, list 1's picture for the co-located vector.
        // EXPECT is used because a fatal assertion cannot return from a constructor.
        EXPECT_EQ(cur->motionInfo.Initialize(16 * kW, 16 * kH), 0);
        EXPECT_EQ(ref1[0]->motionInfo.Initialize(16 * kW, 16 * kH), 0);
        opts.useL0 = 1;
        // The weight of motion bits is fixed point with 16 fraction bits, so 0x10000 counts each
        // bit as one unit of SAD.
        opts.mvLambda = 0x10000;
        // A neighbour is used when its cost is below this bar, so the largest value admits every
        // neighbour that has a cost of its own.
        opts.maxNeighbourCost = 0x7FFFFFFF;
        opts.searchRange = 16;
        At(kX, kY);
    }
    // Releases the two motion records set up in the constructor while the frames that hold them
    // are still alive. The members are destroyed after this body.
    ~Rig() {
        cur->motionInfo.CleanUp();
        ref1[0]->motionInfo.CleanUp();
    }
    // Moves the analysis to macroblock (x, y) and hands over both reference lists. A test that
    // replaces a list entry calls this again, so that info is set up from the new list.
    void At(uint32_t x, uint32_t y) {
        const FramePixels& p = cur->pixels;
        MoEstInitMbInfo_currMbPtr(p.lumaOrigin + 16 * y * p.lumaStride + 16 * x, static_cast<uint32_t>(p.lumaStride),
                                  cur.get(), info.get());
        MoEstInitMbInfo_currMbPos(x, y, y * kW + x, info.get());
        MoEstInitMbInfo_RefFrameList(0, list0, 3, 1, info.get());
        MoEstInitMbInfo_RefFrameList(1, list1, 1, 1, info.get());
    }
    void Bi() {
        opts.useL1 = 1;
        opts.biPicture = 1;
    }
    // The current picture's record of macroblock a: one 16x16 partition on list 0 at v.
    void Record(uint32_t a, MotionVectors v, int32_t cost) {
        MoEstMbMotionInfo& r = cur->motionInfo.mbMotion[a];
        // The shape is set first because doing so resets the cost and the reference indices, which
        // would wipe the values written below.
        MoEstInitMbMotionInfoForShape(0, &r);
        r.parts[0].refIdx[0] = 0;
        r.parts[0].mv[0] = v;
        r.parts[0].cost = r.cost = cost;
    }
};

// Each case changes which neighbours qualify and leaves their vectors alone. The resulting vector,
// (8, -4) or zero, then tells whether one was taken.
TEST(MbAnalysisPrediction, NeighboursInTheJobRangeAndAnalysedOnly) {
    // The reference moved by (2, -1) samples; every neighbour's record carries that motion.
    Rig rig(Texture(1, 2, -1), Texture(1));
    for (uint32_t a = 0; a < kW * kH; ++a)
        rig.Record(a, MotionVectors{8, -4}, 100);
    struct Case {
        int first;
        int32_t neighbourCost, maxNeighbourCost;
        bool neighbourTaken;
    } cases[] = {
        {0, 100, 0x7FFFFFFF, true},
        {static_cast<int>(kAddr), 100, 0x7FFFFFFF, false},  // the range's first macroblock
        {static_cast<int>(kAddr) - 1, 100, 0x7FFFFFFF, true},  // A inside
        {0, 0x7FFFFFFF, 0x7FFFFFFF, false},                     // never analysed
        {0, 100, 100, false},                                   // not below the bar
    };
    // The job covers the addresses from first up to kW * kH. Starting at 34 shuts out 33 and 23 to
    // 25, so no neighbour is left. Starting at 33 lets in the left one alone, which is enough. In
    // the last case a cost of 100 meets a bar of 100 and is refused, so the comparison is strict.
    for (const Case& c : cases) {
        for (uint32_t a = 0; a < kW * kH; ++a)
            rig.cur->motionInfo.mbMotion[a].cost = c.neighbourCost;
        rig.opts.maxNeighbourCost = c.maxNeighbourCost;
        MoEstMbMotionInfo a, b;
        MoEstPredictMotionMb(&rig.opts, rig.info.get(), &a, &b, c.first, kW * kH);
        ASSERT_EQ(a.numParts, 1);
        // With no neighbour admitted the zero vector is what remains, although the true motion is
        // elsewhere.
        EXPECT_EQ(a.parts[0].mv[0].x, c.neighbourTaken ? 8 : 0) << c.first << " " << c.neighbourCost;
        EXPECT_EQ(a.parts[0].mv[0].y, c.neighbourTaken ? -4 : 0) << c.first << " " << c.neighbourCost;
        EXPECT_EQ(a.parts[0].refIdx[0], 0);
        EXPECT_EQ(a.parts[0].refIdx[1], kMoEstRefIdxNone);
        EXPECT_EQ(a.cost, a.parts[0].cost);
        if (c.neighbourTaken) {
            // The neighbour's vector predicts the block exactly. Even a zero difference would take
            // two bits at this lambda, so a cost of 0 also shows that the candidate's cost holds
            // no motion bits.
            EXPECT_EQ(a.cost, 0);
        }
        EXPECT_EQ(b.numParts, 0);  // list 1 not searched
        EXPECT_EQ(b.cost, 0x7FFFFFFF);
    }
}

TEST(MbAnalysisPrediction, CoLocatedVectorHalvedAndRoundedDown) {
    // List 0's reference moved by (0, -1) samples, list 1's by (-1, 0): the co-located (7, -7)
    // gives (0, -4) and (-4, 0).
    Rig rig(Texture(2), Texture(2, 0, 1), Texture(2, 1, 0));
    rig.Bi();
    FrameMotionInfo& col = rig.ref1[0]->motionInfo;
    MoEstInitMbMotionInfoForShape(0, &col.mbMotion[kAddr]);
    col.mbMotion[kAddr].parts[0].refIdx[0] = 0;
    col.mbMotion[kAddr].parts[0].mv[0] = MotionVectors{7, -7};
    col.mbMotion[kAddr].cost = 50;
    // The same record is present in both rounds. Without the analysed flag it must be ignored,
    // which leaves the zero vector.
    for (uint32_t analysed : {0u, 1u}) {
        col.analyzed = analysed;
        MoEstMbMotionInfo a, b;
        MoEstPredictMotionMb(&rig.opts, rig.info.get(), &a, &b, 0, kW * kH);
        EXPECT_EQ(a.parts[0].mv[0].x, 0);
        EXPECT_EQ(a.parts[0].mv[0].y, analysed ? -4 : 0);
        // A list 1 candidate keeps its vector and index in slot 1 and marks slot 0 as unused, so
        // the two results can later be combined into one bi partition.
        EXPECT_EQ(b.parts[0].mv[1].x, analysed ? -4 : 0);
        EXPECT_EQ(b.parts[0].mv[1].y, 0);
        EXPECT_EQ(b.parts[0].refIdx[1], 0);
        EXPECT_EQ(b.parts[0].refIdx[0], kMoEstRefIdxNone);
        if (analysed) {
            EXPECT_EQ(a.cost, 0);
            EXPECT_EQ(b.cost, 0);
        }
    }
}

// The results 0, 1 and 2 stand for list 0, list 1 and bi. One list wins outright when the other
// costs more than 12/10 of it: against 100, 120 still lets bi be tried and 121 does not. Bi then
// has to beat the cheaper list by the same ratio: 83 * 12 = 996 is under 1000 and wins, 84 * 12 =
// 1008 loses. Equal lists that beat bi give list 1.
TEST(MbAnalysisListDecision, TwelveTenthsLimits) {
    struct Case {
        int32_t l0, l1, bi;
        int before, after;  // -1: bi tried
    } cases[] = {
        {100, 125, 0, 0, 0},    {125, 100, 0, 1, 1},    {100, 119, 83, -1, 2}, {100, 119, 84, -1, 0},
        {119, 100, 83, -1, 2},  {119, 100, 84, -1, 1},  {100, 120, 50, -1, 2}, {100, 121, 50, 0, 0},
        {100, 100, 83, -1, 2},  {100, 100, 84, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MoEstChooseListBeforeBi(c.l0, c.l1), c.before) << c.l0 << " " << c.l1;
        // The second decision has a meaning just for the pairs the first one left open.
        if (c.before < 0) {
            EXPECT_EQ(MoEstChooseListAfterBi(c.l0, c.l1, c.bi), c.after) << c.l0 << " " << c.l1 << " " << c.bi;
        }
    }
}

TEST(MbAnalysisListDecision, MotionOfEachListAndBi) {
    {
        // The current picture equals the reference at (x + 2, y + 1), so the search has to find
        // (8, 4) with no neighbour or co-located vector to point there.
        Rig rig(Texture(3), Texture(3, -2, -1));
        MoEstMbMotionInfo a, b, res;
        MoEstPredictMotionMb(&rig.opts, rig.info.get(), &a, &b, 0, kW * kH);
        MoEstFindMotionMb(&rig.opts, rig.info.get(), &a, &b, &res);
        ASSERT_EQ(res.numParts, 1);
        EXPECT_EQ(res.parts[0].mv[0].x, 8);
        EXPECT_EQ(res.parts[0].mv[0].y, 4);
        EXPECT_EQ(res.sad, 0);
        EXPECT_EQ(res.parts[0].refIdx[1], kMoEstRefIdxNone);
    }
    {
        // The macroblock is the average of list 0 at (2, 1) and list 1 at (-1, 2): each list
        // alone is costly, bi is exact.
        FramePtr r0 = Texture(4), r1 = Texture(5);
        FramePtr cur = Texture(6);
        uint8_t p0[256], p1[256];
        // Vectors are in quarter samples, so (2, 1) is written as (8, 4) and (-1, 2) as (-4, 8).
        const short v0[2] = {8, 4}, v1[2] = {-4, 8};
        // Both predictions are taken before the frames are moved into the rig, since r0 and r1 are
        // null afterwards. Each is packed 16 samples to a row.
        InterpolationCacheCalculateALumaPart(r0.get(), v0, kX, kY, 0, 0, PartGeom{16, 16}, p0);
        InterpolationCacheCalculateALumaPart(r1.get(), v1, kX, kY, 0, 0, PartGeom{16, 16}, p1);
        FramePixels& p = cur->pixels;
        // The average rounds halves up, as default bi prediction does: 10 and 11 give 11.
        // Truncating here would leave a residual of 1 wherever the sum is odd, and the cost of 0
        // below would not be reached.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                p.lumaOrigin[(16 * kY + y) * p.lumaStride + 16 * kX + x] =
                    static_cast<uint8_t>((p0[16 * y + x] + p1[16 * y + x] + 1) >> 1);
        Rig rig(std::move(cur), std::move(r0), std::move(r1));
        rig.Bi();
        MoEstMbMotionInfo a, b, res;
        // Start each list at its own motion (as the co-located or neighbour candidates would).
        MoEstPredictMotionMb(&rig.opts, rig.info.get(), &a, &b, 0, kW * kH);
        // The vectors alone are replaced. The costs that the prediction step stored for its own
        // candidates stay in the records.
        a.parts[0].mv[0] = MotionVectors{8, 4};
        b.parts[0].mv[1] = MotionVectors{-4, 8};
        MoEstFindMotionMb(&rig.opts, rig.info.get(), &a, &b, &res);
        ASSERT_EQ(res.numParts, 1);
        EXPECT_EQ(res.parts[0].refIdx[0], 0);
        EXPECT_EQ(res.parts[0].refIdx[1], 0);
        EXPECT_EQ(res.parts[0].mv[0].x, 8);
        EXPECT_EQ(res.parts[0].mv[1].y, 8);
        // Two non-zero vectors and a cost equal to the SAD show that no motion bits were added to
        // this result.
        EXPECT_EQ(res.cost, 0);
        EXPECT_EQ(res.sad, res.cost);
    }
}

TEST(MbAnalysisMultiRef, ZeroVectorOnFurtherReferences) {
    // The macroblock is reference 2's block at the zero vector; the search result is elsewhere.
    FramePtr r2 = Texture(7);
    FramePtr cur = Texture(8);
    FramePixels& p = cur->pixels;
    // Rows are copied one at a time because each picture is addressed through its own stride.
    for (int y = 0; y < 16; ++y)
        std::memcpy(p.lumaOrigin + (16 * kY + y) * p.lumaStride + 16 * kX,
                    r2->pixels.lumaOrigin + (16 * kY + y) * r2->pixels.lumaStride + 16 * kX, 16);
    Rig rig(std::move(cur), Texture(9));
    // This frees the texture the rig had put in this slot, so the list entry must follow at once
    // and the analysis record be set up again.
    rig.ref0[2] = std::move(r2);
    rig.list0[2] = rig.ref0[2].get();
    rig.At(kX, kY);
    auto lists = std::make_unique<BufMgtRefLists>();
    for (int k = 0; k < 3; ++k)
        lists->refPicList0[k] = rig.ref0[k].get();
    MoEstMbMotionInfo a, b, res;
    MoEstPredictMotionMb(&rig.opts, rig.info.get(), &a, &b, 0, kW * kH);
    MoEstFindMotionMb(&rig.opts, rig.info.get(), &a, &b, &res);
    const int32_t cost = res.cost, partCost = res.parts[0].cost;
    // The list's length bounds the references tried. Lengths 1 and 2 stop before index 2, where
    // the exact match lies, and length 3 reaches it.
    for (int32_t count : {1, 2, 3}) {
        // The call changes the record in place, so each round starts from a fresh copy and a reset
        // highest index. Otherwise the result of one length could show up in the next.
        MoEstMbMotionInfo r = res;
        rig.info->maxRefIdxUsed[0] = 0;
        lists->numRefL0 = count;
        MoEstCheckColocMultiRef(&r, &rig.opts, rig.info.get(), &a, &b, lists.get());
        EXPECT_EQ(r.parts[0].refIdx[0], count == 3 ? 2 : 0) << count;
        EXPECT_EQ(rig.info->maxRefIdxUsed[0], count == 3 ? 2u : 0u);
        if (count == 3) {
            EXPECT_EQ(r.parts[0].mv[0].x, 0);
            EXPECT_EQ(r.parts[0].mv[0].y, 0);
        }
        // After a switch of reference the costs still describe the earlier motion, so a caller
        // cannot read them as the cost of the new one.
        EXPECT_EQ(r.cost, cost);  // costs unchanged
        EXPECT_EQ(r.parts[0].cost, partCost);
    }
}

// A macroblock record bound to its header, prediction info and context.
struct MbRecord {
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    std::unique_ptr<MacroBlock> mb = std::make_unique<MacroBlock>();
    explicit MbRecord(uint8_t mbClass) {
        MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
        ctx.parts = parts;
        // Marks all 16 partition slots as holding no motion, so vector prediction starts without
        // anything to lean on.
        MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
        header.mbClass = mbClass;
        // 4:2:0 chroma in the H.264 numbering.
        pi.chromaFormatIdc = 1;
        mb->mbX = kX;
        mb->mbY = kY;
        mb->picWidthInMbs = kW;
    }
};

// x and y are sample offsets inside the macroblock, and 32 marks a list that the partition does
// not use, which is the default for list 1.
MoEstPartMotionInfo Part(PartGeom g, uint32_t x, uint32_t y, uint8_t r0, MotionVectors v0, uint8_t r1 = 32,
                         MotionVectors v1 = {0, 0}) {
    MoEstPartMotionInfo p{};
    p.geom = g;
    p.x = x;
    p.y = y;
    p.refIdx[0] = r0;
    p.refIdx[1] = r1;
    p.mv[0] = v0;
    p.mv[1] = v1;
    return p;
}

// The motion result is written into a macroblock record and then checked by replaying the vector
// prediction a decoder would do.
TEST(MbAnalysisUpdate, TypesSubTypesVectorsAndDifferences) {
    struct Case {
        uint8_t mbClass;
        std::vector<MoEstPartMotionInfo> parts;
        uint8_t wantType;
        int wantSub[4];  // -1: not checked
    };
    const PartGeom g16{16, 16}, g168{16, 8}, g816{8, 16}, g8{8, 8}, g84{8, 4}, g48{4, 8}, g4{4, 4};
    // The wanted numbers are the H.264 tables' mb_type and sub_mb_type. For P, 2 is 8x16 and 3 is
    // 8x8, with sub-types 0 to 3 for 8x8, 8x4, 4x8 and 4x4. For B, 12 is list 0 then bi in 16x8,
    // 11 is list 1 then list 0 in 8x16, and 22 is 8x8, with sub-types 1, 2 and 3 for list 0, list
    // 1 and bi.
    const Case cases[] = {
        {kMbClassP, {Part(g16, 0, 0, 0, {6, -2})}, 0, {-1, -1, -1, -1}},
        {kMbClassP, {Part(g816, 0, 0, 0, {6, -2}), Part(g816, 8, 0, 0, {-4, 9})}, 2, {-1, -1, -1, -1}},
        {kMbClassP,
         {Part(g8, 0, 0, 0, {1, 1}), Part(g84, 8, 0, 0, {2, 2}), Part(g84, 8, 4, 0, {3, 3}), Part(g48, 0, 8, 0, {4, 4}),
          Part(g48, 4, 8, 0, {5, 5}), Part(g4, 8, 8, 0, {6, 6}), Part(g4, 12, 8, 0, {7, 7}), Part(g4, 8, 12, 0, {8, 8}),
          Part(g4, 12, 12, 0, {9, 9})},
         3,
         {0, 1, 2, 3}},
        {kMbClassB, {Part(g16, 0, 0, 0, {6, -2}, 0, {1, 2})}, 3, {-1, -1, -1, -1}},  // B_Bi_16x16
        {kMbClassB, {Part(g168, 0, 0, 0, {6, -2}), Part(g168, 0, 8, 0, {1, 1}, 0, {2, 2})}, 12, {-1, -1, -1, -1}},
        {kMbClassB, {Part(g816, 0, 0, 32, {0, 0}, 0, {6, -2}), Part(g816, 8, 0, 0, {1, 1})}, 11, {-1, -1, -1, -1}},
        {kMbClassB,
         {Part(g8, 0, 0, 0, {1, 1}), Part(g8, 8, 0, 32, {0, 0}, 0, {2, 2}), Part(g8, 0, 8, 0, {3, 3}, 0, {4, 4}),
          Part(g8, 8, 8, 0, {5, 5})},
         22,
         {1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        MbRecord rec(c.mbClass);
        MoEstMbMotionInfo res;
        MoEstInitMbMotionInfo(&res);
        res.numParts = static_cast<int32_t>(c.parts.size());
        std::copy(c.parts.begin(), c.parts.end(), res.parts);
        MoEstUpdateMbStruct(&res, 0, 0, rec.mb.get());
        EXPECT_EQ(rec.header.mbTypeInClass, c.wantType) << int(c.mbClass) << " " << c.parts.size();
        for (int j = 0; j < 4; ++j)
            if (c.wantSub[j] >= 0) {
                EXPECT_EQ(rec.header.subMbType[j], c.wantSub[j]) << j;
            }
        ASSERT_EQ(rec.pi.interParts.numParts, static_cast<int>(c.parts.size()));
        // Each partition's vectors in the context and its differences from the predictor that
        // the context before it gives.
        MbRecord replay(c.mbClass);
        // The replay borrows the types and partition layout of the written record but begins with
        // an empty context, which is then filled partition by partition.
        replay.header = rec.header;
        replay.pi = rec.pi;
        MbCtxMvRefIdxLUnitInvalidate(replay.parts, 0, 16);
        replay.parts[0].layout = rec.pi.interParts.parts[0].layout;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const MoEstPartMotionInfo& p = c.parts[i];
            const BiPartSrcDescriptor& d = rec.pi.interParts.parts[i];
            EXPECT_EQ(d.refIdxL0, p.refIdx[0]) << i;
            EXPECT_EQ(d.refIdxL1, p.refIdx[1]) << i;
            for (int l = 0; l < 2; ++l) {
                if (p.refIdx[l] == kMoEstRefIdxNone) continue;
                const int16_t* v = l == 0 ? rec.parts[i].mvL0 : rec.parts[i].mvL1;
                EXPECT_EQ(v[0], p.mv[l].x) << i;
                EXPECT_EQ(v[1], p.mv[l].y) << i;
            }
        }
        // The differences: vector less the predictor of the finished context's earlier
        // partitions, as the decoder would predict them.
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const MoEstPartMotionInfo& p = c.parts[i];
            replay.pi.interParts.parts[i].refIdxL0 = p.refIdx[0];
            replay.pi.interParts.parts[i].refIdxL1 = p.refIdx[1];
            // The first two entries are list 0's predictor, the last two list 1's.
            int16_t mvp[4] = {0, 0, 0, 0};
            MoVecDecoGetMvp(replay.mb.get(), static_cast<int>(i), mvp);
            const BiPartSrcDescriptor& d = rec.pi.interParts.parts[i];
            if (p.refIdx[0] != kMoEstRefIdxNone) {
                EXPECT_EQ(d.mvL0[0], p.mv[0].x - mvp[0]) << i;
                EXPECT_EQ(d.mvL0[1], p.mv[0].y - mvp[1]) << i;
            }
            if (p.refIdx[1] != kMoEstRefIdxNone) {
                EXPECT_EQ(d.mvL1[0], p.mv[1].x - mvp[2]) << i;
                EXPECT_EQ(d.mvL1[1], p.mv[1].y - mvp[3]) << i;
            }
            // This is the h264 type that holds the vectors of both lists, not the single x, y pair
            // that the alias of the same name stands for here.
            const h264::MotionVectors mv{{p.mv[0].x, p.mv[0].y}, {p.mv[1].x, p.mv[1].y}};
            MbCtxMvRefIdxLEUnitUpdate(replay.mb.get(), &mv, rec.pi.interParts.parts[i].predMode, p.refIdx[0],
                                      p.refIdx[1], static_cast<unsigned>(i));
        }
    }
}

// The upper half uses one list and the lower half both, with a different reference index in each,
// so a mix-up of partition, list or index shows in the samples.
TEST(MbAnalysisResidual, SourceLessEachPartitionsPrediction) {
    Rig rig(Texture(10), Texture(11));
    MoEstMbMotionInfo res;
    MoEstInitMbMotionInfo(&res);
    res.numParts = 2;
    res.parts[0] = Part(PartGeom{16, 8}, 0, 0, 0, MotionVectors{5, -3});
    res.parts[1] = Part(PartGeom{16, 8}, 0, 8, 1, MotionVectors{-6, 2}, 0, MotionVectors{3, 7});
    // The stride of 20 leaves four columns beyond each row, and the fill value makes a write into
    // them visible.
    std::vector<int16_t> residual(16 * 20, 0x5555);
    MoEstGetResidualMb2(&rig.opts, rig.info.get(), &res, residual.data(), 20);
    uint8_t top[256], a[256], b[256];
    const short v0[2] = {5, -3}, v1[2] = {-6, 2}, v2[2] = {3, 7};
    InterpolationCacheCalculateALumaPart(rig.list0[0], v0, kX, kY, 0, 0, PartGeom{16, 8}, top);
    InterpolationCacheCalculateALumaPart(rig.list0[1], v1, kX, kY, 0, 8, PartGeom{16, 8}, a);
    InterpolationCacheCalculateALumaPart(rig.list1[0], v2, kX, kY, 0, 8, PartGeom{16, 8}, b);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Each prediction is packed from its partition's own first row, so the lower half is
            // read at y - 8.
            const int pred = y < 8 ? top[16 * y + x] : (a[16 * (y - 8) + x] + b[16 * (y - 8) + x] + 1) >> 1;
            EXPECT_EQ(residual[static_cast<size_t>(20 * y + x)], rig.info->currMbPtr[y * rig.info->stride + x] - pred)
                << x << "," << y;
        }
    EXPECT_EQ(residual[16], 0x5555);  // past the row: untouched
    MoEstGetResidualMb2(&rig.opts, rig.info.get(), &res, nullptr, 16);  // nothing asked
}

// Two limits act together. The skip cost may not exceed 3/2 of the inter cost, and from 1000 on it
// must also be below inter plus motion. The last case shows that the first limit holds there too:
// 1501 is below 1600 but above 1500, so it is not tested.
TEST(MbAnalysisSkip, GatesBeforeTheRateDistortionTest) {
    struct Case {
        int32_t skip, inter, mv;
        bool tested;
    } cases[] = {
        {1000, 900, 100, false},  // 1000 or more and not below inter + motion: never
        {1000, 950, 100, true},   // below inter + motion
        {999, 900, 100, true},    // 999 or less: tested even with a cheaper inter
        {600, 400, 10, true},     // 600 is 3/2 of 400
        {601, 400, 10, false},
        {1501, 1000, 600, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoEstSkipWorthTesting(c.skip, c.inter, c.mv), c.tested) << c.skip << " " << c.inter << " " << c.mv;
    // Skip needs the comparison to favour it and both counts to be at most 23. One count of 24 is
    // enough to refuse it.
    struct Chroma {
        bool smaller;
        uint32_t a, b;
        bool ok;
    } chroma[] = {{true, 23, 23, true}, {true, 24, 0, false}, {true, 0, 24, false}, {false, 0, 0, false}};
    for (const Chroma& c : chroma)
        EXPECT_EQ(MoEstSkipAcceptable(c.smaller, c.a, c.b), c.ok) << c.a << " " << c.b;
}

// A P macroblock of the encoder with its candidates' buffers, in a picture of known motion.
struct AnalyseRig {
    Rig rig;
    MbRecord rec{kMbClassP};
    std::unique_ptr<BufMgtRefLists> lists = std::make_unique<BufMgtRefLists>();
    std::unique_ptr<LumaPossibility> skip = std::make_unique<LumaPossibility>(),
                                     inter = std::make_unique<LumaPossibility>();
    // Room for the two 8x8 chroma blocks of a 4:2:0 macroblock.
    alignas(16) int16_t skipChroma[128], interChroma[128];
    AnalyseRig(FramePtr cur, FramePtr ref) : rig(std::move(cur), std::move(ref)) {
        MacroBlock* mb = rec.mb.get();
        mb->currFrame = rig.cur.get();
        for (int k = 0; k < 3; ++k)
            lists->refPicList0[k] = rig.ref0[k].get();
        // The list holds three pictures but announces one, which keeps the further references out
        // of these tests.
        lists->numRefL0 = 1;
        mb->refLists = lists.get();
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = 1;
        mb->currMbAddr = kAddr;
        mb->sliceType = 0;
        mb->skipCandidate = skip.get();
        mb->interCandidate = inter.get();
        mb->skipChromaResidual = skipChroma;
        mb->interChromaResidual = interChroma;
        rig.opts.qp = 28;
        rig.opts.rdLambda = 20.0;
    }
    // Runs the whole analysis with every macroblock of the picture in the job range. The residual
    // is optional and packed 16 to a row.
    int Analyse(int16_t* residual = nullptr) {
        int costs[16];
        return MoEstAnalyzeMotionMb(&rig.opts, rec.mb.get(), costs, residual, 16, 0, kW * kH);
    }
};

TEST(MbAnalysisWhole, KnownMotionIsWrittenIntoTheMacroblock) {
    AnalyseRig a(Texture(20, 2, 1), Texture(20));  // the macroblock is the reference at (2, 1)
    // Filled with a non-zero value so that the zeros expected below must have been written.
    std::vector<int16_t> residual(256, 99);
    a.Analyse(residual.data());
    EXPECT_EQ(a.rec.header.mbClass, kMbClassP);
    EXPECT_EQ(a.rec.header.mbTypeInClass, 0);  // P_L0_16x16
    EXPECT_EQ(a.rec.parts[0].mvL0[0], 8);
    EXPECT_EQ(a.rec.parts[0].mvL0[1], 4);
    EXPECT_EQ(a.rec.pi.interParts.parts[0].refIdxL0, 0);
    // No neighbours: the predictor is (0, 0) and the difference the vector.
    EXPECT_EQ(a.rec.pi.interParts.parts[0].mvL0[0], 8);
    for (int16_t v : residual)
        EXPECT_EQ(v, 0);
    // The picture's record holds the result.
    EXPECT_EQ(a.rig.cur->motionInfo.mbMotion[kAddr].parts[0].mv[0].x, 8);
}

TEST(MbAnalysisWhole, IdenticalEightByEightMotionIsOne16x16Partition) {
    AnalyseRig a(Texture(21, -1, 2), Texture(21));
    FrameMotionInfo& fm = a.rig.cur->motionInfo;
    fm.analyzed = 1;  // the fast analysis's result is taken as it is
    // A reference into the picture's own record, so the checks after the analysis see what was
    // written back to it.
    MoEstMbMotionInfo& r = fm.mbMotion[kAddr];
    MoEstInitMbMotionInfoForShape(3, &r);
    for (int i = 0; i < 4; ++i) {
        r.parts[i].refIdx[0] = 0;
        // All four quarters carry the true motion, so one 16x16 partition says the same with fewer
        // vectors.
        r.parts[i].mv[0] = MotionVectors{-4, 8};
        r.parts[i].cost = 10;
    }
    r.cost = 40;
    const int cost = a.Analyse();
    EXPECT_EQ(a.rec.header.mbTypeInClass, 0);
    EXPECT_EQ(a.rec.pi.interParts.numParts, 1);
    EXPECT_EQ(r.numParts, 1);
    EXPECT_EQ(a.rec.parts[0].mvL0[0], -4);
    EXPECT_EQ(a.rec.parts[0].mvL0[1], 8);
    // The match is exact. The stored costs of 10 and 40 are invented, and a cost of 0 shows that
    // they are not passed on.
    EXPECT_EQ(cost, 0);
}

// With no neighbours the skip vector is (0, 0), which is also the true motion. Both rounds end
// with the same vector, and the class alone tells whether skip was allowed to win.
TEST(MbAnalysisWhole, StillMacroblockIsSkippedWhenSkipIsTried) {
    for (uint32_t trySkip : {0u, 1u}) {
        AnalyseRig a(Texture(22), Texture(22));
        a.rig.opts.trySkipP = trySkip;
        a.Analyse();
        EXPECT_EQ(a.rec.header.mbClass, trySkip ? kMbClassPSkip : kMbClassP) << trySkip;
        EXPECT_EQ(a.rec.parts[0].mvL0[0], 0);
    }
}

}  // namespace
