// The motion search's records and costs: the bit tables against the lengths the bitstream
// writer gives every value, the prediction cost's cases, the SAD of a partition's
// prediction (one list, bi, whole rows) and of the 16x16 forms against predictions computed
// from the standard's equations (tests/support/h264_inter_reference.h), the motion bits of a
// macroblock, the skip cost over a macroblock record, and the records' operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/motion/motion_costs.h"
#include "codecs/h264/motion/motion_records.h"
#include "codecs/h264/motion/motion_sad.h"
#include "host/core/status.h"
#include "tests/support/h264_inter_reference.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

// Four by three macroblocks, so macroblock (1, 1), which the tests use, has address 1 * 4 + 1 = 5
// and picture on every side of it.
constexpr int kWidth = 64, kHeight = 48;

using h264_test::FramePtr;

FramePtr RandomFrame(uint32_t seed) { return h264_test::RandomFrame(kWidth, kHeight, 1, seed); }

// Copies the luma without its stride, so the reference equations can index it as width * y + x,
// independent of the frame's memory layout.
h264_test::Plane LumaPlane(const Frame& f) {
    h264_test::Plane out;
    out.width = kWidth;
    out.height = kHeight;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            out.samples.push_back(f.pixels.lumaOrigin[y * f.pixels.lumaStride + x]);
    return out;
}

// Each call starts a fresh stream, so the position after one write is the length of that code. The
// buffer is ample, as the longest code asked for here has 23 bits.
int BitsWritten(bool isSigned, int value) {
    uint8_t buf[16] = {};
    BitStream bs;
    InitBitStreamComp(buf, &bs);
    if (isSigned)
        WriteSE(&bs, value);
    else
        WriteUE(&bs, static_cast<uint32_t>(value));
    return static_cast<int>(BitStreamPosition(&bs));
}

TEST(MotionCostTables, EveryEntryIsTheLengthTheWriterGives) {
    // The table is indexed by difference + 2047, so -2047 is entry 0, a zero difference entry 2047
    // and +2047 entry 4094. Entry 4095 lies past the range and holds 0.
    for (int d = -2047; d <= 2047; ++d)
        ASSERT_EQ(mvbitsAll[d + 2047], BitsWritten(true, d)) << d;
    EXPECT_EQ(mvbitsAll[4095], 0);
    EXPECT_EQ(refIdxBitsTab[0], 0);
    EXPECT_EQ(refIdxBitsTab[1], 0);  // reference 0, indexed by refIdx + 1, costs nothing
    for (int v = 2; v < 128; ++v)
        ASSERT_EQ(refIdxBitsTab[v], BitsWritten(false, v - 1)) << v;
    // Entry 64 is reference 63, whose code number plus one is 64. That takes 6 leading zeros and 7
    // bits, 13 in all, and the length stays the same up to entry 127.
    EXPECT_EQ(refIdxBitsTab[64], 13);
    EXPECT_EQ(refIdxBitsTab[127], 13);
    // Beyond the range a difference costs as the range's end.
    EXPECT_EQ(MvBits(5000), 23u);
    EXPECT_EQ(MvBits(-5000), 23u);
    // For 2047 the signed code number is 4093. Plus one it needs 12 bits, with 11 zeros before
    // them, which makes 23.
    EXPECT_EQ(MvBits(2047), 23u);
}

// The arguments are the quarter-sample fractions in x and y. Category 0 is a whole sample and 1 a
// fraction in one direction. Category 2 has both fractions odd, and 3 has both non-zero with at
// least one of them a half, the positions that involve the centre half sample.
TEST(MotionCostTables, InterpolationCategories) {
    struct Case {
        int fx, fy, want;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 3, 1}, {2, 0, 1}, {2, 2, 3}, {1, 2, 3},
                 {2, 3, 3}, {1, 1, 2}, {3, 3, 2}, {1, 3, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(categorizeInterpOffset(c.fx, c.fy), c.want) << c.fx << "," << c.fy;
}

TEST(MotionPredictionCost, TheMotionTermAndTheColumnsOfTheBlock) {
    // The source has a stride of 20 and the prediction one of 16, so a mix-up of the two changes
    // the sum.
    alignas(16) uint8_t src[16 * 20], pred[256];
    std::mt19937 rng(3);
    for (uint8_t& v : src)
        v = static_cast<uint8_t>(rng());
    for (uint8_t& v : pred)
        v = static_cast<uint8_t>(rng());
    auto sad = [&](int w, int h) {
        uint32_t s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s += static_cast<uint32_t>(std::abs(src[y * 20 + x] - pred[16 * y + x]));
        return s;
    };
    // Lambda 0 never reads the differences (null is allowed).
    EXPECT_EQ(MoEstGetPredictionCost(src, 20, pred, nullptr, 0, PartGeom{16, 16}, 5), sad(16, 16));
    const short mvd[2] = {1, -1};
    // Differences of 1 and -1 take 3 bits each, and table entry 1, for reference 0, adds none,
    // which gives the 6.
    EXPECT_EQ(MoEstGetPredictionCost(src, 20, pred, mvd, 0x10000, PartGeom{16, 8}, 1), sad(16, 8) + 6);
    const short far[2] = {5000, 0};
    // A difference beyond the table costs as its end, 23 bits, and the zero component costs 1.
    EXPECT_EQ(MoEstGetPredictionCost(src, 20, pred, far, 0x10000, PartGeom{4, 4}, 1), sad(4, 4) + 23 + 1);
    // Half a lambda halves the bits, truncated: (3 + 3 + 3) x 0.5.
    const short one[2] = {-1, 1};
    // Entry 2 is reference 1 with 3 bits, so 9 bits at half weight are 4.5, and 4 is added.
    EXPECT_EQ(MoEstGetPredictionCost(src, 20, pred, one, 0x8000, PartGeom{8, 4}, 2), sad(8, 4) + 4);
    // An 8-wide block ignores columns 8-15 of the prediction.
    const uint32_t before = MoEstGetPredictionCost(src, 20, pred, nullptr, 0, PartGeom{8, 16}, 0);
    // Spoils the right half of each prediction row after the cost was taken. An equal cost
    // afterwards proves that these columns are not part of it.
    for (int y = 0; y < 16; ++y)
        std::memset(pred + 16 * y + 8, 0xAA, 8);
    EXPECT_EQ(MoEstGetPredictionCost(src, 20, pred, nullptr, 0, PartGeom{8, 16}, 0), before);
    EXPECT_EQ(before, sad(8, 16));
}

// Builds a 16x16 record with the given references and vectors. The shape is set first, since it
// resets the reference indices.
MoEstMbMotionInfo OnePartition(uint8_t ref0, uint8_t ref1, MotionVectors mv0, MotionVectors mv1) {
    MoEstMbMotionInfo r;
    MoEstInitMbMotionInfoForShape(kShape16x16, &r);
    r.parts[0].refIdx[0] = ref0;
    r.parts[0].refIdx[1] = ref1;
    r.parts[0].mv[0] = mv0;
    r.parts[0].mv[1] = mv1;
    return r;
}

TEST(MotionCostMb, BitsPerListUsedWeightedPerPartition) {
    MoEstOptions opts{};
    opts.mvLambda = 0x10000;
    int weighted = -1, bits = -1;
    // Bi with references (1, 0) and zero differences: 1 + 1 + 3 and 1 + 1 + 0.
    const MoEstMbMotionInfo pred = OnePartition(0, 0, {4, -8}, {12, 2});
    MoEstMbMotionInfo res = OnePartition(1, 0, {4, -8}, {12, 2});
    MoEstCalMotionCostMb(&opts, &pred, &res, &weighted, &bits);
    EXPECT_EQ(bits, 7);
    EXPECT_EQ(weighted, 7);
    // A list not used costs nothing; differences are taken against the predictor.
    res = OnePartition(0, kMoEstRefIdxNone, {5, -8}, {1000, 1000});
    MoEstCalMotionCostMb(&opts, &pred, &res, &weighted, &bits);
    EXPECT_EQ(bits, 3 + 1);
    // The weighted sum is truncated per partition: four partitions of 3 bits at 0.5.
    opts.mvLambda = 0x8000;
    MoEstMbMotionInfo four, fourPred;
    MoEstInitMbMotionInfoForShape(kShape8x8, &four);
    MoEstInitMbMotionInfoForShape(kShape8x8, &fourPred);
    for (int i = 0; i < 4; ++i) {
        four.parts[i].refIdx[0] = fourPred.parts[i].refIdx[0] = 0;
        four.parts[i].mv[0] = {1, 0};
        fourPred.parts[i].mv[0] = {0, 0};
    }
    MoEstCalMotionCostMb(&opts, &fourPred, &four, &weighted, &bits);
    // Each partition has 3 bits for a difference of 1 and 1 bit for a difference of 0, so 4 bits,
    // or 2 at half weight. The totals are 16 and 8.
    EXPECT_EQ(bits, 4 * 4);
    EXPECT_EQ(weighted, 4 * 2);
    MoEstMbMotionInfo none;
    MoEstInitMbMotionInfo(&none);
    // With no partitions both outputs are still written, as 0, so the previous values do not
    // remain.
    MoEstCalMotionCostMb(&opts, &fourPred, &none, &weighted, &bits);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(weighted, 0);
}

TEST(MotionRecords, OptionsPositionsAndShapes) {
    MoEstOptions opts;
    // Every byte is set to a non-zero pattern first, so a switch that reads as 0 later must have
    // been cleared by the call.
    std::memset(&opts, 0x5A, sizeof opts);
    opts.forceSkipB = 1;
    opts.rdLambda = 12.5;
    opts.mvLambda = 77;
    opts.rdOption = 3;
    opts.qp = 30;
    // Clearing resets the search switches and limits but keeps the lambdas, the quantiser, the
    // rate-distortion option and the forced skip. A caller can set those once and clear between
    // uses. The search range becomes 0 and has to be set again.
    MoEstClearOptions(&opts);
    EXPECT_EQ(opts.only16x16 | opts.useL0 | opts.useL1 | opts.biPicture | opts.trySmallerPartitions |
                  opts.trySkipP | opts.trySkipB,
              0u);
    EXPECT_EQ(opts.maxNeighbourCost, 0x7FFFFFFF);
    EXPECT_EQ(opts.searchRange, 0);
    EXPECT_EQ(opts.forceSkipB, 1u);
    EXPECT_EQ(opts.rdLambda, 12.5);
    EXPECT_EQ(opts.mvLambda, 77);
    EXPECT_EQ(opts.rdOption, 3);
    EXPECT_EQ(opts.qp, 30);

    auto info = std::make_unique<MoEstMbInfo>();
    MoEstInitMbInfo_currMbPos(3, 2, 25, info.get());
    // Positions are in quarter samples: 3 * 16 * 4 = 192 and 2 * 16 * 4 = 128.
    EXPECT_EQ(info->mbXQpel, 192u);
    EXPECT_EQ(info->mbYQpel, 128u);
    EXPECT_EQ(info->mbAddr, 25u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info->currMb) % 16, 0u);
    std::vector<uint8_t> picture(40 * 16);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>(i * 7);
    // The source starts at an odd offset in a wider picture, and the block is gathered into the
    // aligned 16x16 copy that the SAD code reads.
    MoEstInitMbInfo_currMbPtr(&picture[3], 40, nullptr, info.get());
    EXPECT_EQ(info->currMbCopy, &info->currMb[0][0]);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(info->currMb[y][x], picture[3 + 40 * y + x]);

    // A 4x8 partition with index 5 reads SAD row 22.
    EXPECT_EQ(mbPartSadCacheIndex[kShape4x8] + 5, 22);
    // Each shape's rows begin where the previous shape's end, without gaps. A change to one count
    // moves all later starts and the total number of rows.
    for (int s = 0; s + 1 < kShapeCount; ++s)
        EXPECT_EQ(mbPartSadCacheIndex[s] + shapeToNumPartitions[s], mbPartSadCacheIndex[s + 1]);
    EXPECT_EQ(mbPartSadCacheIndex[kShape4x4] + shapeToNumPartitions[kShape4x4], kMoEstPartitionRows);

    // Shapes: counts, geometries, the four largest shapes' offsets; smaller shapes keep theirs.
    MoEstMbMotionInfo r;
    for (int s = 0; s < kShapeCount; ++s) {
        // A marker that no offset can equal, so an untouched position can be told from one set to
        // 0.
        for (MoEstPartMotionInfo& p : r.parts)
            p.x = p.y = 99;
        MoEstInitMbMotionInfoForShape(static_cast<uint32_t>(s), &r);
        ASSERT_EQ(r.numParts, shapeToNumPartitions[s]);
        EXPECT_EQ(r.cost, 0x7FFFFFFF);
        for (int i = 0; i < r.numParts; ++i) {
            EXPECT_EQ(r.parts[i].geom.width, shapeToWidthHeight[s].width);
            EXPECT_EQ(r.parts[i].geom.height, shapeToWidthHeight[s].height);
            EXPECT_EQ(r.parts[i].refIdx[0], kMoEstRefIdxNone);
            if (s <= kShape8x8) {
                EXPECT_EQ(r.parts[i].x, (s == 2 || s == 3) ? 8u * (i & 1) : 0u);
                EXPECT_EQ(r.parts[i].y, s == 1 ? 8u * i : (s == 3 ? 8u * (i >> 1) : 0u));
            } else {
                // For shapes smaller than 8x8 the offsets are left as they were, so whoever builds
                // such a record must fill them in.
                EXPECT_EQ(r.parts[i].x, 99u);
            }
        }
    }
    MoEstSetZeroMbMotionInfo(&r);
    EXPECT_EQ(r.numParts, 1);
    EXPECT_EQ(r.parts[0].refIdx[0], 0);
    EXPECT_EQ(r.parts[0].refIdx[1], kMoEstRefIdxNone);
    EXPECT_EQ(r.parts[0].mv[0].x, 0);
    EXPECT_EQ(r.parts[0].geom.width, 16u);

    // A partial copy takes the counted partitions only.
    MoEstMbMotionInfo src, dst;
    MoEstInitMbMotionInfoForShape(kShape16x8, &src);
    src.cost = 5;
    src.sad = 6;
    src.mvCost = 7;
    src.parts[1].cost = 11;
    // Partition 2 lies beyond the two that a 16x8 record counts, so it tells a partial copy from a
    // full one.
    src.parts[2].cost = 12;
    MoEstInitMbMotionInfo(&dst);
    dst.mvCost = 70;
    // The partial copy takes the cost, the SAD, the count and the counted partitions. The
    // destination keeps its own motion cost, and partition 2 keeps the value it was initialised
    // with. With 0 as first argument everything is copied, the uncounted partitions included.
    MoEstCopyMbMotionInfo(1, &src, &dst);
    EXPECT_EQ(dst.cost, 5);
    EXPECT_EQ(dst.sad, 6);
    EXPECT_EQ(dst.mvCost, 70);
    EXPECT_EQ(dst.numParts, 2);
    EXPECT_EQ(dst.parts[1].cost, 11);
    EXPECT_EQ(dst.parts[2].cost, 0x7FFFFFFF);
    MoEstCopyMbMotionInfo(0, &src, &dst);
    EXPECT_EQ(dst.mvCost, 7);
    EXPECT_EQ(dst.parts[2].cost, 12);
}

// An analysis job's view of macroblock (1, 1) of a random current picture with two references.
struct SadRig {
    FramePtr current, ref0, ref1;
    const Frame* list0[1];
    const Frame* list1[1];
    std::unique_ptr<MoEstMbInfo> info = std::make_unique<MoEstMbInfo>();
    MoEstOptions opts{};

    // A method and not a constructor, because a fatal assertion needs a void function to return
    // from. Callers wrap it in ASSERT_NO_FATAL_FAILURE so that a failed frame also ends the test.
    void SetUp() {
        current = RandomFrame(1);
        ref0 = RandomFrame(2);
        ref1 = RandomFrame(3);
        ASSERT_TRUE(current && ref0 && ref1);
        list0[0] = ref0.get();
        list1[0] = ref1.get();
        const FramePixels& p = current->pixels;
        MoEstInitMbInfo_currMbPtr(p.lumaOrigin + 16 * p.lumaStride + 16, static_cast<uint32_t>(p.lumaStride),
                                  current.get(), info.get());
        MoEstInitMbInfo_currMbPos(1, 1, 5, info.get());
        MoEstInitMbInfo_RefFrameList(0, list0, 1, 1, info.get());
        MoEstInitMbInfo_RefFrameList(1, list1, 1, 1, info.get());
    }

    // SAD of the block at (x, y) in the macroblock against pred (w x h, packed).
    uint32_t Sad(int x, int y, int w, int h, const std::vector<uint8_t>& pred) const {
        uint32_t s = 0;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                s += static_cast<uint32_t>(std::abs(info->currMb[y + r][x + c] - pred[r * w + c]));
        return s;
    }
};

// Default bi prediction: the mean of both samples with halves rounded up.
std::vector<uint8_t> Average(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
    return out;
}

TEST(MotionPredictionSad, SixteenBySixteenFormsMatchTheEquations) {
    SadRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    const h264_test::Plane p0 = LumaPlane(*rig.ref0), p1 = LumaPlane(*rig.ref1);
    struct Case {
        MotionVectors a, b;
    } cases[] = {{{0, 0}, {0, 0}}, {{-9, 14}, {22, -3}}, {{-300, 400}, {3, 1}}, {{2, 2}, {-1, -7}}};
    for (const Case& c : cases) {
        const auto want0 = h264_test::LumaBlock(p0, 16, 16, c.a.x, c.a.y, 16, 16);
        const auto want1 = h264_test::LumaBlock(p1, 16, 16, c.b.x, c.b.y, 16, 16);
        // The call with one reference is the single-list form. The one below adds a second
        // reference and vector and compares against the average of both.
        EXPECT_EQ(MoEstCalRawSad16x16(rig.info->currMbCopy, Coordinate{1, 1}, rig.ref0.get(), c.a),
                  rig.Sad(0, 0, 16, 16, want0));
        EXPECT_EQ(MoEstCalRawSad16x16(rig.info->currMbCopy, Coordinate{1, 1}, rig.ref0.get(), c.a, rig.ref1.get(), c.b),
                  rig.Sad(0, 0, 16, 16, Average(want0, want1)));
    }
}

TEST(MotionPredictionSad, PartitionsOfOneListOrBothWithOrWithoutWholeRows) {
    SadRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    const h264_test::Plane p0 = LumaPlane(*rig.ref0), p1 = LumaPlane(*rig.ref1);
    MoEstMbMotionInfo mb;
    MoEstInitMbMotionInfoForShape(kShape8x8, &mb);
    // The first quarter uses list 0, the second list 1 and the last two both, so one macroblock
    // covers each way to form a prediction.
    const uint8_t refs[4][2] = {{0, kMoEstRefIdxNone}, {kMoEstRefIdxNone, 0}, {0, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        mb.parts[i].refIdx[0] = refs[i][0];
        mb.parts[i].refIdx[1] = refs[i][1];
        // The vectors differ per quarter and list and mix fractions. Quarter 2, for example, gets
        // (3, -1) and (-11, 10).
        mb.parts[i].mv[0] = {static_cast<int16_t>(5 * i - 7), static_cast<int16_t>(3 - 2 * i)};
        mb.parts[i].mv[1] = {static_cast<int16_t>(1 - 6 * i), static_cast<int16_t>(4 * i + 2)};
    }
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        const MoEstPartMotionInfo& part = mb.parts[i];
        const int x = static_cast<int>(part.x), y = static_cast<int>(part.y);
        const auto a = h264_test::LumaBlock(p0, 16 + x, 16 + y, part.mv[0].x, part.mv[0].y, 8, 8);
        const auto b = h264_test::LumaBlock(p1, 16 + x, 16 + y, part.mv[1].x, part.mv[1].y, 8, 8);
        const uint32_t want = refs[i][1] == kMoEstRefIdxNone ? rig.Sad(x, y, 8, 8, a)
                              : refs[i][0] == kMoEstRefIdxNone ? rig.Sad(x, y, 8, 8, b)
                                                               : rig.Sad(x, y, 8, 8, Average(a, b));
        for (uint32_t whole : {0u, 1u}) {
            // The option may change how the prediction is fetched but not its cost, so the same
            // SAD is expected for both settings.
            rig.opts.only16x16 = whole;
            int cost = -1;
            EXPECT_EQ(MoEstCalPredCostPart(&rig.opts, rig.info.get(), &part, &cost), static_cast<int>(want)) << i;
            EXPECT_EQ(cost, static_cast<int>(want));
        }
        total += want;
    }
    // The macroblock's cost is the sum of its partitions' SADs and is stored in the record itself.
    MoEstCalPredCostMb(&rig.opts, rig.info.get(), &mb);
    EXPECT_EQ(mb.cost, static_cast<int>(total));

    // The four 8x8 SADs of a 16x16 prediction.
    MoEstMbMotionInfo one = OnePartition(0, 0, {-6, 13}, {8, -4});
    int sad8x8[4];
    // The argument 1 selects list 1, whose vector (8, -4) is the whole-sample move (2, -1). List
    // 0's vector is fractional and must have no influence.
    MoEstCalPredCost16x16IntPel_As8x8(&rig.opts, rig.info.get(), &one.parts[0], 1, sad8x8);
    const auto pred = h264_test::LumaBlock(p1, 16, 16, 8, -4, 16, 16);
    for (int q = 0; q < 4; ++q) {
        uint32_t s = 0;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                // Bit 0 of the quarter's number picks the column and bit 1 the row.
                const int yy = 8 * (q >> 1) + r, xx = 8 * (q & 1) + c;
                s += static_cast<uint32_t>(std::abs(rig.info->currMb[yy][xx] - pred[16 * yy + xx]));
            }
        EXPECT_EQ(sad8x8[q], static_cast<int>(s)) << q;
    }
}

TEST(MotionPredictionSad, SkipCostIsTheSkipPredictionsResidualWithTheHeaderRestored) {
    SadRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.SetUp());
    MacroBlockHeader header{};
    MbPredInfo predInfo{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    BufMgtRefLists lists{};
    auto mb = std::make_unique<MacroBlock>();
    auto skip = std::make_unique<LumaPossibility>();
    alignas(16) int16_t skipChroma[128];
    // The macroblock is tied to its parts before any field is filled, and the context gets its
    // partition storage right after.
    MacroBlockSetInAndOut(&header, &predInfo, &ctx, &residual, mb.get());
    ctx.parts = parts;
    mb->currFrame = rig.current.get();
    lists.refPicList0[0] = rig.ref0.get();
    lists.numRefL0 = 1;
    mb->refLists = &lists;
    mb->refPicList1 = lists.refPicList1;
    mb->numRefL0 = 1;
    mb->mbX = mb->mbY = 1;
    mb->picWidthInMbs = kWidth / 16;
    mb->sliceType = 0;  // P
    predInfo.chromaFormatIdc = 1;
    mb->skipCandidate = skip.get();
    mb->skipChromaResidual = skipChroma;
    // An intra macroblock of the mode decision, and no neighbours: P_Skip predicts (0, 0).
    header.mbClass = kMbClassI;
    header.mbTypeInClass = 7;
    MoEstMbMotionInfo skipRec;
    // A count that is not 0, so the check below shows that the call cleared it: a skipped
    // macroblock carries no partitions.
    skipRec.numParts = 3;
    const int cost = MoEstCalPredCostSkipped(&rig.opts, rig.info.get(), mb.get(), &skipRec);
    EXPECT_EQ(header.mbClass, kMbClassI);
    EXPECT_EQ(header.mbTypeInClass, 7);
    EXPECT_EQ(skipRec.cost, cost);
    EXPECT_EQ(skipRec.numParts, 0);
    const FramePixels& r = rig.ref0->pixels;
    // The cost is the sum of the absolute luma residual, source less prediction. The chroma
    // residual is stored for later use but does not enter the sum.
    int want = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d = rig.info->currMb[y][x] - r.lumaOrigin[(16 + y) * r.lumaStride + 16 + x];
            ASSERT_EQ(skip->residual[16 * y + x], d);
            want += std::abs(d);
        }
    EXPECT_EQ(cost, want);
    const FramePixels& c = rig.current->pixels;
    // A 4:2:0 macroblock has 8 chroma rows, and each row of 16 holds both components. Macroblock
    // (1, 1) therefore begins at row 8, offset 16.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(skipChroma[16 * y + x], c.chromaOrigin[(8 + y) * c.chromaStride + 16 + x] -
                                                  r.chromaOrigin[(8 + y) * r.chromaStride + 16 + x]);
}

}  // namespace
