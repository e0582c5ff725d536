// Motion-vector prediction, direct prediction and motion decoding on hand-made
// neighbourhoods: the edge cases of the neighbour rules (slice starts, A only, P_Skip, C
// replaced by D, MBAFF scaling, intra neighbours), direct prediction (no usable
// neighbour, long-term references, order-count distances beyond the clipping range,
// co-located blocks under direct_8x8_inference, the co-located zero test), merging of
// direct macroblocks, reference-index inference, the general form against the decoder's on
// random macroblocks, and the block conversion tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/mv_prediction.h"

namespace {

using namespace h264;

// A neighbour macroblock: its context and descriptors.
struct Neighbour {
    // The context holds a pointer to the descriptors below, so copying a neighbour leaves the copy
    // pointing at the source's array until it is set again.
    MacroBlockContext ctx{};
    BiPartSrcDescriptor parts[16]{};

    // One partition covering the whole macroblock.
    void Inter16x16(uint8_t ref0, int mvx, int mvy, uint8_t ref1 = kRefIdxNone, int mvx1 = 0, int mvy1 = 0) {
        // The whole descriptor is cleared first, so layout changes, canonical indices or extra
        // partitions must be set after this call, not before it.
        parts[0] = {};
        parts[0].layout = kLayout16x16;
        parts[0].refIdxL0 = ref0;
        parts[0].refIdxL1 = ref1;
        parts[0].mvL0[0] = static_cast<int16_t>(mvx);
        parts[0].mvL0[1] = static_cast<int16_t>(mvy);
        parts[0].mvL1[0] = static_cast<int16_t>(mvx1);
        parts[0].mvL1[1] = static_cast<int16_t>(mvy1);
        // The mode follows from which references are present: no list-1 index gives list 0, no
        // list-0 index gives list 1, and both give bi-prediction. With ref0 = 0 and ref1 = 1 the
        // result is kPredBi.
        parts[0].predMode = ref1 == kRefIdxNone ? kPredL0 : (ref0 == kRefIdxNone ? kPredL1 : kPredBi);
        ctx.parts = parts;
    }
    // An intra neighbour still has a context with descriptors, but neither list has a reference.
    // That differs from a null context set by Link, which stands for a neighbour that is not
    // available at all.
    void Intra() {
        parts[0] = {};
        parts[0].layout = kLayoutIntra;
        parts[0].refIdxL0 = parts[0].refIdxL1 = kRefIdxNone;
        ctx.parts = parts;
    }
};

// One current macroblock with its surroundings, built by hand. A test fills the neighbours, links
// them, chooses the macroblock type, writes the differences and then decodes. The macroblock keeps
// pointers to other members of the rig, so a rig must stay where it was constructed and not be
// copied.
struct MvRig {
    MacroBlockHeader header{};
    alignas(16) MbPredInfo info{};
    Neighbour own, a, b, c, d, a2;
    MacroBlock mb{};
    BufMgtRefLists lists{};
    // The frames are held through unique_ptr so that their addresses stay the same when the vector
    // grows, because the reference lists keep raw pointers to them.
    std::vector<std::unique_ptr<Frame>> frames;

    MvRig() {
        MacroBlockSetInAndOut(&header, &info, &own.ctx, nullptr, &mb);
        // The current macroblock's context writes into own.parts by default. Tests that want the
        // context result elsewhere redirect this pointer before decoding.
        own.ctx.parts = own.parts;
        // The macroblock sits at column 1, row 1 of a picture 4 wide, so its address is 1 * 4 + 1
        // = 5 and it has room for a neighbour on every side that prediction looks at.
        mb.picWidthInMbs = 4;
        mb.mbX = 1;
        mb.mbY = 1;
        mb.currMbAddr = 5;
        mb.refLists = &lists;
        mb.refPicList1 = lists.refPicList1;
        // The field stores the count less one, so 3 means four active references and indices 0 to
        // 3 are valid in both lists.
        info.numRefIdxL0ActiveMinus1 = 3;
        info.numRefIdxL1ActiveMinus1 = 3;
        // The table is two runs of 33 entries. Indices 0 to 31 give 1 to 32, entry 32 gives 0,
        // entries 33 to 64 give 1 to 32 again and entry 65 gives 0. Reference index 1 therefore
        // has canonical value 2.
        for (int i = 0; i < 66; ++i)
            mb.refToCanonical[i] = static_cast<uint8_t>(i < 32 ? i + 1 : (i > 32 && i < 65 ? i - 32 : 0));
        // The inverse for list 0: canonical 1 to 32 go back to index 0 to 31, while 0 and
        // everything above 32 give kRefIdxNone. A co-located descriptor left with canonical 0
        // would thus name no list-0 reference.
        for (int i = 0; i < 41; ++i)
            mb.canonicalToRefL0[i] = static_cast<uint8_t>(i > 0 && i <= 32 ? i - 1 : kRefIdxNone);
    }
    // A null context marks a neighbour as unavailable. The neighbour's own descriptors are
    // untouched, so they can be filled before or after linking.
    void Link(bool withA, bool withB, bool withC, bool withD) {
        mb.ctxA = withA ? &a.ctx : nullptr;
        mb.ctxB = withB ? &b.ctx : nullptr;
        mb.ctxC = withC ? &c.ctx : nullptr;
        mb.ctxD = withD ? &d.ctx : nullptr;
    }
    // A P macroblock of type t (0 16x16, 1 16x8, 2 8x16) or P_Skip (t < 0).
    void PMacroblock(int type) {
        // A fatal assertion leaves just this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on to decode a
        // half-built macroblock.
        if (type < 0) {
            ASSERT_EQ(0, DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(&header, &info));
            return;
        }
        header.mbClass = kMbClassP;
        header.mbTypeInClass = static_cast<uint8_t>(type);
        ASSERT_EQ(0, SetMbPredInfo(header.mbClass, header.mbTypeInClass, 0, &info, 0));
    }
    // Writes the parsed difference into the same fields from which the final vector is read later,
    // since the decoder adds the prediction in place. A difference of (1, 1) with a prediction of
    // (5, -7) is read back as (6, -6).
    void Mvd(int p, uint8_t ref, int x, int y) {
        BiPartSrcDescriptor& e = info.interParts.parts[p];
        e.refIdxL0 = ref;
        e.mvL0[0] = static_cast<int16_t>(x);
        e.mvL0[1] = static_cast<int16_t>(y);
    }
    const BiPartSrcDescriptor& Out(int p) const { return info.interParts.parts[p]; }

    // The frame and both of its fields get the same order count, so the distance to it does not
    // depend on which of the three is used. The rig owns the frame, and the returned pointer is
    // valid as long as the rig lives.
    Frame* NewFrame(int32_t poc, bool longTerm = false) {
        frames.push_back(std::make_unique<Frame>());
        Frame* f = frames.back().get();
        f->PicOrderCnt = f->TopFieldOrderCnt = f->BottomFieldOrderCnt = poc;
        f->longTermFlag = longTerm ? 1 : 0;
        return f;
    }
};

// Widening to a pair of int gives the same type as std::make_pair with int literals, so both
// components are compared, and printed on failure, in one expectation.
std::pair<int, int> Mv0(const BiPartSrcDescriptor& d) {
    return {d.mvL0[0], d.mvL0[1]};
}
std::pair<int, int> Mv1(const BiPartSrcDescriptor& d) {
    return {d.mvL1[0], d.mvL1[1]};
}

TEST(MvPrediction, NeighbourRules) {
    {
        SCOPED_TRACE("first macroblock of a slice: no neighbours, predictor zero");
        MvRig r;
        r.Link(false, false, false, false);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(0));
        r.Mvd(0, 1, 3, 4);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(3, 4));
        // Reference index 1 maps to canonical 2 through refToCanonical.
        EXPECT_EQ(r.Out(0).canonL0, 2);
        EXPECT_EQ(r.Out(0).refIdxL1, kRefIdxNone);
    }
    {
        SCOPED_TRACE("only A: its vector whatever the reference indices");
        MvRig r;
        // A uses reference 2 while the current partition uses 0, so no index matches. The vector
        // is still taken because A is the sole available neighbour.
        r.a.Inter16x16(2, 5, -7);
        r.Link(true, false, false, false);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(0));
        r.Mvd(0, 0, 1, 1);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(6, -6));
    }
    {
        SCOPED_TRACE("P_Skip without B (first row): zero");
        MvRig r;
        // A has reference 0 and a non-zero vector, so the zero result can come just from the
        // missing B and not from the zero-vector rule for A.
        r.a.Inter16x16(0, 9, 9);
        r.Link(true, false, false, false);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(-1));
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(0, 0));
        EXPECT_EQ(r.Out(0).refIdxL0, 0);
    }
    {
        SCOPED_TRACE("P_Skip: A with reference 0 and zero vector gives zero; otherwise the median");
        for (bool zeroA : {true, false}) {
            MvRig r;
            // The zero case needs its own rule to pass: a plain median with A = (0, 0) would take
            // 0, 8, 6 and 0, 2, 10 and give (6, 2), the same as the other case.
            r.a.Inter16x16(0, zeroA ? 0 : 4, 0);
            r.b.Inter16x16(0, 8, 2);
            r.c.Inter16x16(1, 6, 10);
            r.Link(true, true, true, true);
            ASSERT_NO_FATAL_FAILURE(r.PMacroblock(-1));
            ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
            // A and B both use reference 0: no single match, the median of 4, 8, 6 and 0, 2, 10.
            EXPECT_EQ(Mv0(r.Out(0)), zeroA ? std::make_pair(0, 0) : std::make_pair(6, 2));
        }
    }
    {
        SCOPED_TRACE("intra neighbours are available with no reference: P_Skip takes the median");
        MvRig r;
        // The intra A enters the median as (0, 0): 0, 8, 6 gives 6 and 0, 2, 10 gives 2. Were it
        // treated as unavailable, the skip rule would return (0, 0) instead.
        r.a.Intra();
        r.b.Inter16x16(0, 8, 2);
        r.c.Inter16x16(0, 6, 10);
        r.Link(true, true, true, true);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(-1));
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(6, 2));
    }
    {
        SCOPED_TRACE("16x8 lower partition: C right of the macroblock is replaced by D");
        MvRig r;
        // A: 16x8 with the upper partition (holding block 7, D of block 8) reference 0 and
        // the lower (block 13) reference 1.
        r.a.Inter16x16(0, 10, 10);
        // The layout is changed before the first descriptor is copied, so both halves carry it.
        // The copy then gets its own reference and vector.
        r.a.parts[0].layout = kLayout16x8;
        r.a.parts[1] = r.a.parts[0];
        r.a.parts[1].refIdxL0 = 1;
        r.a.parts[1].mvL0[0] = r.a.parts[1].mvL0[1] = 2;
        r.b.Inter16x16(1, 30, 30);
        // C has a vector and a reference unlike D's, so using it by mistake shows: no index would
        // match and the horizontal median of 2, 30 and 40 would be 30, not 10.
        r.c.Inter16x16(1, 40, 40);
        r.Link(true, true, true, true);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(1));
        r.Mvd(0, 1, 0, 0);  // the upper partition: B has its reference: (30, 30)
        r.Mvd(1, 0, 0, 0);  // the lower: A (ref 1), B = upper (ref 1), D (ref 0): D's
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(30, 30));
        EXPECT_EQ(Mv0(r.Out(1)), std::make_pair(10, 10));
    }
    {
        SCOPED_TRACE("8x16: left from A, right from C, by reference index");
        MvRig r;
        r.a.Inter16x16(2, -4, 6);
        r.b.Inter16x16(0, 1, 1);
        r.c.Inter16x16(3, 12, -12);
        r.Link(true, true, true, true);
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(2));
        // The left half asks for reference 2, which A has, and the right half for 3, which C has.
        // Each takes that neighbour's vector directly, without a median, so the right half ends at
        // (12, -12) + (1, 0) = (13, -12).
        r.Mvd(0, 2, 0, 0);
        r.Mvd(1, 3, 1, 0);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(-4, 6));
        EXPECT_EQ(Mv0(r.Out(1)), std::make_pair(13, -12));
    }
}

TEST(MvPrediction, MbaffNeighboursAreScaledBetweenFrameAndFieldMacroblocks) {
    struct Case {
        const char* name;
        bool currentField;
        uint8_t neighbourRef, otherRef, currentRef;
        int mvy, expectedMvy;
    };
    // The odd negative value tells truncation from an arithmetic shift: -3 / 2 is -1, whereas -3
    // >> 1 would be -2.
    const Case cases[] = {
        // A frame neighbour of a field macroblock: reference doubled (1 -> 2 matches),
        // vertical halved with truncation toward zero.
        {"field macroblock, frame neighbour, -3 -> -1", true, 1, 0, 2, -3, -1},
        {"field macroblock, frame neighbour, 7 -> 3", true, 1, 0, 2, 7, 3},
        // A field neighbour of a frame macroblock: reference halved (3 -> 1), vertical doubled.
        {"frame macroblock, field neighbour, -3 -> -6", false, 3, 0, 1, -3, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MvRig r;
        r.mb.mbaffFrame = 1;
        r.mb.mbFieldState = c.currentField ? 2 : 1;
        // In MBAFF pictures addresses run through macroblock pairs, so 10 is the top macroblock of
        // pair 5, which lies at column 1, row 1 of the pairs.
        r.mb.currMbAddr = 10;
        r.a.Inter16x16(c.neighbourRef, 4, c.mvy);
        r.a.ctx.fieldDecoding = c.currentField ? 0 : 1;
        // B's reference never equals the current one, so A is the single match once its index has
        // been scaled, and its scaled vector is the prediction.
        r.b.Inter16x16(c.otherRef, 50, 50);  // same kind as the current macroblock
        r.b.ctx.fieldDecoding = c.currentField ? 1 : 0;
        r.Link(true, true, false, false);
        r.mb.ctxA2 = &r.a2.ctx;
        // A2 is copied after A's descriptors and field flag are complete, so the two entries on
        // the left describe the same motion. The copied context still points at A's array, hence
        // the next line.
        r.a2 = r.a;
        r.a2.ctx.parts = r.a2.parts;
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(0));
        r.Mvd(0, c.currentRef, 0, 0);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(4, c.expectedMvy));
    }
}

TEST(MvPrediction, ReferenceIndexInference) {
    {
        SCOPED_TRACE("P_8x8ref0 never reads reference indices: all 0");
        MvRig r;
        r.Link(false, false, false, false);
        r.header.mbClass = kMbClassP;
        r.header.mbTypeInClass = 4;
        // Sub-type 0 gives each quadrant a single 8x8 partition, which is why four partitions are
        // expected in the end.
        int sub[4] = {0, 0, 0, 0};
        ASSERT_EQ(0, SetMbPredInfo(kMbClassP, 4, 0, &r.info, 0));
        ASSERT_EQ(0, SetSubMbPredInfo(0, kMbClassP, sub, r.header.subPredMode, r.header.numSubParts,
                                      &r.info.interParts, 0, 3));
        // Each partition is given index 3 on purpose. The expected zeros then show that the
        // decoder overrides what is stored and does not just keep a cleared field.
        for (int p = 0; p < 4; ++p)
            r.Mvd(p, 3, p, 0);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        ASSERT_EQ(r.info.interParts.numParts, 4);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(r.Out(p).refIdxL0, 0) << p;
    }
    {
        SCOPED_TRACE("one active reference: 0 in frame macroblocks, the parsed index in MBAFF field ones");
        for (bool field : {false, true}) {
            MvRig r;
            r.Link(false, false, false, false);
            r.info.numRefIdxL0ActiveMinus1 = 0;
            r.mb.mbaffFrame = 1;
            r.mb.mbFieldState = field ? 2 : 1;
            ASSERT_NO_FATAL_FAILURE(r.PMacroblock(0));
            r.Mvd(0, 1, 0, 0);
            ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
            // With one active frame, a field macroblock can still refer to either of its two
            // fields, so index 1 is meaningful and must survive. A frame macroblock has a single
            // choice, so the stored 1 is replaced by 0.
            EXPECT_EQ(r.Out(0).refIdxL0, field ? 1 : 0);
            // Field macroblocks halve the index for the canonical lookup.
            EXPECT_EQ(r.Out(0).canonL0, field ? r.mb.refToCanonical[0] : r.mb.refToCanonical[0]);
        }
    }
}

// ---- Direct prediction ------------------------------------------------------------------------------

// A B macroblock of B_Skip (direct) whose first list-1 reference is colocated, with the
// colocated macroblock's descriptors at the current address.
struct DirectRig : MvRig {
    Neighbour colocated;
    // Every entry points at the same descriptors, so the co-located lookup finds them whatever
    // address it uses.
    BiPartSrcDescriptor* colocatedPtrs[16] = {};
    Frame* list1 = nullptr;

    // Builds the macroblock and its reference lists from the order counts of the current picture,
    // the first list-0 reference and the first list-1 reference. The co-located descriptors are
    // linked by pointer, so tests fill them after this call.
    void SetUp(bool spatial, bool inference, int32_t cur, int32_t poc0, int32_t poc1, bool longTerm0,
               bool longTerm1) {
        header.mbClass = kMbClassBSkip;
        header.mbTypeInClass = 0;
        // Both flags must be in place before the partitions are set up, because that call has
        // nothing but info to work from.
        info.directSpatial = spatial ? 1 : 0;
        info.direct8x8Inference = inference ? 1 : 0;
        ASSERT_EQ(0, SetDirect16x16B_MbParts(&info));
        mb.currPoc = cur;
        lists.refPicList0[0] = NewFrame(poc0, longTerm0);
        // The second list-0 frame lies 2 before the first, so temporal scaling gives a different
        // result if the wrong reference is taken.
        lists.refPicList0[1] = NewFrame(poc0 - 2);
        list1 = NewFrame(poc1, longTerm1);
        lists.refPicList1[0] = list1;
        mb.numRefL0 = 2;
        mb.numRefL1 = 1;
        for (auto& p : colocatedPtrs)
            p = colocated.parts;
        list1->motionVectorCache.mbParts = colocatedPtrs;
        list1->motionVectorCache.numMbs = 16;
        mb.colocatedFrameInfo = list1;
    }
};

TEST(DirectPrediction, SpatialWithoutUsableNeighboursUsesReferenceZeroAndZeroVectors) {
    for (int neighbours = 0; neighbours < 2; ++neighbours) {
        SCOPED_TRACE(neighbours ? "all neighbours intra" : "no neighbours");
        DirectRig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp(true, true, 4, 0, 8, false, false));
        // The co-located block moves and has reference 1, so it fails the zero test. The zero
        // vectors expected below must come from the lack of usable neighbours.
        r.colocated.Inter16x16(1, 40, 40);
        r.a.Intra(), r.b.Intra(), r.c.Intra(), r.d.Intra();
        r.Link(neighbours, neighbours, neighbours, neighbours);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(r.info.interParts.numParts, 1);  // all alike: merged
        EXPECT_EQ(r.Out(0).refIdxL0, 0);
        EXPECT_EQ(r.Out(0).refIdxL1, 0);
        EXPECT_EQ(r.Out(0).predMode, kPredBi);
        EXPECT_EQ(Mv0(r.Out(0)), std::make_pair(0, 0));
        EXPECT_EQ(Mv1(r.Out(0)), std::make_pair(0, 0));
    }
}

TEST(DirectPrediction, SpatialColocatedZeroTest) {
    struct Case {
        const char* name;
        bool longTermList1;
        uint8_t colRef;
        int colMvx, colMvy;
        bool zeroed;
    };
    // The zero test needs three things together: a short-term first list-1 picture, co-located
    // reference 0, and both components within -1 to 1. The first case sits on the edge of that
    // range, and each later case breaks one condition.
    const Case cases[] = {
        {"still co-located block: list 0 vector zeroed", false, 0, 1, -1, true},
        {"co-located moving by 2: predicted", false, 0, 2, 0, false},
        {"co-located with reference 1: predicted", false, 1, 0, 0, false},
        {"long-term first list-1 picture: never zeroed", true, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectRig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp(true, true, 4, 0, 8, false, c.longTermList1));
        r.colocated.Inter16x16(c.colRef, c.colMvx, c.colMvy);
        // Neighbours: list 0 reference 0 (smallest), list 1 reference 1.
        r.a.Inter16x16(0, 12, -8, 1, 3, 3);
        r.b.Inter16x16(2, 0, 0, 1, 3, 3);
        r.c.Inter16x16(1, 0, 0, 2, 9, 9);
        r.Link(true, true, true, true);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(r.Out(0).refIdxL0, 0);
        EXPECT_EQ(r.Out(0).refIdxL1, 1);
        // List 0: only A has reference 0: A's vector, unless zeroed. List 1 (reference 1,
        // not 0) is never zeroed: A and B have reference 1: median (3, 3, 9) -> 3.
        EXPECT_EQ(Mv0(r.Out(0)), c.zeroed ? std::make_pair(0, 0) : std::make_pair(12, -8));
        EXPECT_EQ(Mv1(r.Out(0)), std::make_pair(3, 3));
    }
}

// Here tb is the current order count minus poc0 and td is poc1 minus poc0, each clipped to -128 to
// 127. The list-0 vector is (scale * mv + 128) >> 8 and the list-1 vector is that result minus the
// co-located one.
TEST(DirectPrediction, TemporalScalingLongTermAndClipping) {
    struct Case {
        const char* name;
        int32_t cur, poc0, poc1;
        bool longTerm0;
        int mvx, mvy;  // co-located
        std::pair<int, int> l0, l1;
    };
    // Halfway, y is (128 * -32 + 128) >> 8 = -16, as the shift rounds down, and list 1 gets -16 +
    // 32 = 16. With scale 202, x is (12928 + 128) >> 8 = 51 and list 1 gets 51 - 64 = -13.
    const Case cases[] = {
        // tb 4, td 8: tx = 16388 / 8 = 2048, DistScaleFactor (4 * 2048 + 32) >> 6 = 128.
        {"halfway", 4, 0, 8, false, 64, -32, {32, -16}, {-32, 16}},
        {"long-term list-0 reference: the co-located vector, list 1 zero",
         4,
         0,
         8,
         true,
         64,
         -32,
         {64, -32},
         {0, 0}},
        {"td 0: the co-located vector", 4, 8, 8, false, 10, 6, {10, 6}, {0, 0}},
        // td 200 -> 127, tb 100: tx = 16447 / 127 = 129, DistScaleFactor (12900 + 32) >> 6 = 202.
        {"td above 127 clipped", 100, 0, 200, false, 64, -32, {51, -25}, {-13, 7}},
        // td -300 -> -128, tb -200 -> -128: tx = 16448 / -128 = -128, DistScaleFactor 256.
        {"td below -128 clipped", 100, 300, 0, false, 64, -32, {64, -32}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectRig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp(false, true, c.cur, c.poc0, c.poc1, c.longTerm0, false));
        r.colocated.Inter16x16(0, c.mvx, c.mvy);
        // Set after Inter16x16, which clears the descriptor. The reference is found through the
        // canonical value: canonicalToRefL0[1] is 0.
        r.colocated.parts[0].canonL0 = 1;  // list-0 index 0
        // Temporal prediction takes its motion from the co-located block, so it must work with no
        // neighbours at all.
        r.Link(false, false, false, false);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(r.info.interParts.numParts, 1);
        EXPECT_EQ(r.Out(0).refIdxL0, 0);
        EXPECT_EQ(r.Out(0).refIdxL1, 0);
        EXPECT_EQ(Mv0(r.Out(0)), c.l0);
        EXPECT_EQ(Mv1(r.Out(0)), c.l1);
    }
}

TEST(DirectPrediction, Direct8x8InferenceReadsTheCornerBlocks) {
    for (bool inference : {true, false}) {
        SCOPED_TRACE(inference ? "with direct_8x8_inference" : "without");
        DirectRig r;
        // The list-0 reference is long-term, which keeps the co-located vectors unscaled. Each
        // output vector then names directly the block it was read from.
        ASSERT_NO_FATAL_FAILURE(r.SetUp(false, inference, 4, 0, 8, true, false));
        // Sixteen 4x4 co-located partitions, each moving by its block index.
        for (int blk = 0; blk < 16; ++blk) {
            BiPartSrcDescriptor& e = r.colocated.parts[blk];
            e = {};
            e.refIdxL0 = 0;
            e.refIdxL1 = kRefIdxNone;
            e.canonL0 = 1;
            e.mvL0[0] = static_cast<int16_t>(blk);
            e.mvL0[1] = static_cast<int16_t>(-blk);
            e.predMode = kPredL0;
        }
        // 0xFF is the layout of sixteen 4x4 partitions. It is set after the loop because the loop
        // clears every descriptor, the first one included.
        r.colocated.parts[0].layout = 0xFF;
        r.colocated.ctx.parts = r.colocated.parts;
        r.Link(false, false, false, false);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        const int n = inference ? 4 : 16;
        ASSERT_EQ(r.info.interParts.numParts, n);
        const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[inference ? 0x00 : 0xFF];
        for (int p = 0; p < n; ++p) {
            const int first = map.firstBlockOfPart[p];
            const int want = inference ? partBlk4x4IdxBDirect8x8InferredAry[first] : first;
            EXPECT_EQ(Mv0(r.Out(p)), std::make_pair(want, -want)) << "partition " << p;
        }
        if (inference) {
            // With inference, a quadrant uses the block at the outer corner of the macroblock:
            // block 5 is the top right one and block 15 the bottom right one in the 4x4 scan
            // order.
            EXPECT_EQ(partBlk4x4IdxBDirect8x8InferredAry[map.firstBlockOfPart[1]], 5);
            EXPECT_EQ(partBlk4x4IdxBDirect8x8InferredAry[map.firstBlockOfPart[3]], 15);
        }
    }
}

TEST(DirectPrediction, MergingOfDirectMacroblocks) {
    {
        SCOPED_TRACE("B_Skip, temporal, co-located moving alike: one 16x16 partition");
        DirectRig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp(false, false, 4, 0, 8, false, false));
        r.colocated.Inter16x16(0, 16, 8);
        r.colocated.parts[0].canonL0 = 1;
        r.Link(false, false, false, false);
        // Redirecting the context to a local array shows that the merged partition also reaches
        // the context, where later macroblocks look for their neighbours, and not just info.
        BiPartSrcDescriptor ctxParts[16];
        r.own.ctx.parts = ctxParts;
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(r.info.interParts.numParts, 1);
        EXPECT_EQ(r.Out(0).layout, kLayout16x16);
        EXPECT_EQ(ctxParts[0].layout, kLayout16x16);
        // The scale halfway is 128, so 16 becomes (2048 + 128) >> 8 = 8 and 8 becomes (1024 + 128)
        // >> 8 = 4.
        EXPECT_EQ(Mv0(ctxParts[0]), std::make_pair(8, 4));
    }
    {
        SCOPED_TRACE("B_Direct_16x16 sharing vectors but not list-0 references: not merged");
        DirectRig r;
        ASSERT_NO_FATAL_FAILURE(r.SetUp(false, true, 4, 0, 8, true, false));
        // SetUp leaves the class as B_Skip, so the class is changed here, after it.
        r.header.mbClass = kMbClassB;
        r.header.mbTypeInClass = 0;
        // Both list-0 references must be long-term for the vectors to agree. Scaled with tb 6 and
        // td 10, the second quadrant would get (4, 4) instead of (6, 6), and the reference index
        // would no longer be the sole difference.
        r.lists.refPicList0[1]->longTermFlag = 1;
        // Co-located 8x8 split: quadrants refer to list-0 indices 0, 1, 0, 0.
        r.colocated.Inter16x16(0, 6, 6);
        r.colocated.parts[0].layout = 0x00;
        r.colocated.parts[0].canonL0 = 1;
        for (int q = 1; q < 4; ++q) {
            r.colocated.parts[q] = r.colocated.parts[0];
            // Canonical 2 maps back to list-0 index 1, so quadrant 1 alone refers to the second
            // frame.
            r.colocated.parts[q].canonL0 = q == 1 ? 2 : 1;
        }
        r.Link(false, false, false, false);
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        EXPECT_EQ(r.info.interParts.numParts, 4);
        EXPECT_EQ(r.Out(1).refIdxL0, 1);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(Mv0(r.Out(q)), std::make_pair(6, 6)) << q;
        // The mode decides which lists are compared. Bi-prediction sees the differing list-0 index
        // in quadrant 1 and refuses. List 1 has index 0 and vector (0, 0) in all four quadrants,
        // so the same partitions pass.
        uint8_t mode = kPredBi;
        EXPECT_EQ(S_CanCoalesce__cd(4, &mode, r.info.interParts.parts), 0);
        mode = kPredL1;  // list 1 alone moves alike
        EXPECT_EQ(S_CanCoalesce__cd(4, &mode, r.info.interParts.parts), 1);
    }
}

// ---- The two forms agree ----------------------------------------------------------------------------------

TEST(MvPrediction, GeneralFormMatchesTheDecodersOnRandomMacroblocks) {
    // The seed is fixed, so a failing trial comes back when the same build is run again, and the
    // trace below names its number, type and partition.
    std::mt19937 rng(11);
    // -1 is P_Skip, 0 to 2 are 16x16, 16x8 and 8x16, and 3 is the 8x8 split, which also needs
    // sub-types.
    const int pTypes[] = {-1, 0, 1, 2, 3};
    for (int trial = 0; trial < 400; ++trial) {
        MvRig r;
        Neighbour* ns[4] = {&r.a, &r.b, &r.c, &r.d};
        for (Neighbour* n : ns) {
            if (rng() % 5 == 0)
                n->Intra();
            else
                n->Inter16x16(static_cast<uint8_t>(rng() % 3), static_cast<int>(rng() % 41) - 20,
                              static_cast<int>(rng() % 41) - 20);
            // The split may also fall on an intra neighbour. Its first quadrant then keeps no
            // reference while the others get one, so availability has to be judged per block.
            if (rng() % 3 == 0) {
                // An 8x8 split neighbour with four moves.
                n->parts[0].layout = 0x00;
                for (int q = 1; q < 4; ++q) {
                    n->parts[q] = n->parts[0];
                    n->parts[q].mvL0[0] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
                    n->parts[q].refIdxL0 = static_cast<uint8_t>(rng() % 3);
                }
            }
        }
        // As in a slice: the above-left macroblock is in it only when the above one is.
        const bool haveB = rng() % 4 != 0;
        r.Link(rng() % 4 != 0, haveB, rng() % 3 != 0, haveB && rng() % 3 != 0);
        const int type = pTypes[rng() % 5];
        ASSERT_NO_FATAL_FAILURE(r.PMacroblock(type));
        // For the split type the partition count depends on the sub-types, so they are set before
        // the loop below fills in a difference for each partition.
        if (type == 3) {
            int sub[4];
            for (int& s : sub)
                s = static_cast<int>(rng() % 4);
            ASSERT_EQ(0, SetSubMbPredInfo(0, kMbClassP, sub, r.header.subPredMode, r.header.numSubParts,
                                          &r.info.interParts, 0, 3));
        }
        for (int p = 0; p < r.info.interParts.numParts; ++p)
            r.Mvd(p, type < 0 ? 0 : static_cast<uint8_t>(rng() % 3), static_cast<int>(rng() % 9) - 4,
                  static_cast<int>(rng() % 9) - 4);
        // The general form works in the context descriptors; give it its own copy.
        const MbPredInfo parsed = r.info;
        BiPartSrcDescriptor general[16] = {};
        general[0].layout = r.info.interParts.parts[0].layout;
        r.own.ctx.parts = general;
        ASSERT_EQ(0, DecodeMotionVector(&r.mb));
        r.info = parsed;
        // The context goes back to the rig's own array, so the second result does not overwrite
        // the first and the two can be compared partition by partition.
        r.own.ctx.parts = r.own.parts;
        ASSERT_EQ(0, DecodeMotionVectorDecoderOnly(&r.mb));
        for (int p = 0; p < r.info.interParts.numParts; ++p) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " type " + std::to_string(type) + " partition " +
                         std::to_string(p));
            EXPECT_EQ(Mv0(general[p]), Mv0(r.own.parts[p]));
            EXPECT_EQ(general[p].refIdxL0, r.own.parts[p].refIdxL0);
            EXPECT_EQ(general[p].canonL0, r.own.parts[p].canonL0);
        }
    }
}

TEST(MvPrediction, BlockConversions) {
    // Frame rows 0-3 of a frame macroblock to field rows 0,0,1,1 (+2 for the lower one).
    EXPECT_EQ(Convert4x4BlkFrameToField(0, 10), 2u);   // row 3 col 0 -> row 1 col 0
    EXPECT_EQ(Convert4x4BlkFrameToField(1, 0), 8u);    // row 0 -> row 2
    EXPECT_EQ(Convert4x4BlkFrameToField(1, 15), 15u);  // row 3 -> row 3
    EXPECT_EQ(Convert4x4BlkFieldToFrame(2), 8u);       // row 1 -> row 2
    // Field row r goes to frame row 2 * r modulo 4, so row 2 wraps to row 0 of the lower
    // macroblock.
    EXPECT_EQ(Convert4x4BlkFieldToFrame(8), 0u);       // row 2 -> row 0
    EXPECT_EQ(Convert4x4BlkFieldToFrame(15), 13u);     // row 3 col 3 -> row 2 col 3
    EXPECT_EQ(ConvertFieldRowToFrame4x4(0, 2), 8u);
    EXPECT_EQ(ConvertFieldRowToFrame4x4(2, 2), 10u);
    // From scan order to raster order: block 10 is row 3 column 0, which is 3 * 4 + 0 = 12.
    EXPECT_EQ(Inverse4x4LumaBlockScanning(10), 12u);
}

}  // namespace
