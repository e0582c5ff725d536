// The picture buffer management on small hand-made cases: order counts of the three types,
// the per-picture set-up, the GOP ring, reference lists and reordering, marking, output and
// recycling, and the encoder's coding order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/encoder_buffers.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"
#include "host/core/status.h"

namespace {

using namespace h264;

SeqParamSet Sps(uint32_t pocType, uint32_t numRefFrames = 4, uint32_t log2MaxFrameNum = 4) {
    SeqParamSet s{};
    s.pic_order_cnt_type = pocType;
    s.log2_max_frame_num_minus4 = log2MaxFrameNum - 4;
    s.MaxFrameNum = 1u << log2MaxFrameNum;
    s.MaxPicOrderCntLsb = pocType == 0 ? 16 : 0;
    s.num_ref_frames = numRefFrames;
    s.frame_mbs_only_flag = 1;
    s.pic_width_in_mbs_minus1 = 1;
    s.pic_height_in_map_units_minus1 = 1;
    s.chroma_format_idc = 1;
    return s;
}

SliceHeader Slice(uint32_t type, uint32_t frameNum, uint32_t refIdc, uint32_t lsb = 0, bool idr = false) {
    SliceHeader h{};
    h.slice_type = type;
    h.frame_num = frameNum;
    h.nal_ref_idc = refIdc;
    h.nal_unit_type = idr ? 5 : 1;
    h.pic_order_cnt_lsb = lsb;
    return h;
}

// ---- Order counts ---------------------------------------------------------------------------

TEST(PicOrderCount, TypeZeroWrapsTheMostSignificantPart) {
    struct Case {
        int32_t prevLsb, prevMsb;
        uint32_t lsb;
        int32_t poc;
    } cases[] = {{14, 0, 2, 18}, {2, 0, 14, -2}, {6, 16, 9, 25}, {0, 0, 8, 8}, {9, 0, 0, 16}};
    const SeqParamSet sps = Sps(0);
    for (const Case& c : cases) {
        IDR_GOP g{};
        g.prevPicOrderCntLsb = c.prevLsb;
        g.prevPicOrderCntMsb = c.prevMsb;
        const SliceHeader sh = Slice(0, 1, 1, c.lsb);
        EXPECT_EQ(DecodePicOrderCount(&sps, &sh, &g), 0);
        EXPECT_EQ(g.PicOrderCnt, c.poc) << c.prevLsb << " -> " << c.lsb;
        EXPECT_EQ(g.prevPicOrderCntLsb, static_cast<int32_t>(c.lsb));  // a reference picture's
    }
}

TEST(PicOrderCount, IdrFieldsAndFailures) {
    const SeqParamSet sps0 = Sps(0);
    // IDR frames count from their own lsb; a bottom-field-first frame (lsb 1, delta -1, as
    // libx264 writes interlaced frames) has order count 0 and leaves its lsb as the previous one.
    struct Idr {
        uint32_t lsb;
        int32_t deltaBottom;
        int32_t poc, top, bottom;
    } idrs[] = {{0, 1, 0, 0, 1}, {1, -1, 0, 1, 0}, {0, 0, 0, 0, 0}, {4, -2, 2, 4, 2}};
    for (const Idr& c : idrs) {
        IDR_GOP h{};
        SliceHeader s = Slice(2, 0, 3, c.lsb, true);
        s.delta_pic_order_cnt_bottom = c.deltaBottom;
        EXPECT_EQ(DecodePicOrderCount(&sps0, &s, &h), 0) << c.lsb << " " << c.deltaBottom;
        EXPECT_EQ(h.PicOrderCnt, c.poc) << c.lsb << " " << c.deltaBottom;
        EXPECT_EQ(h.TopFieldOrderCnt, c.top);
        EXPECT_EQ(h.BottomFieldOrderCnt, c.bottom);
        EXPECT_EQ(h.prevPicOrderCntLsb, static_cast<int32_t>(c.lsb));
        EXPECT_EQ(h.prevPicOrderCntMsb, 0);
    }
    IDR_GOP g{};
    SliceHeader idr = Slice(2, 0, 3, 0, true);
    idr.delta_pic_order_cnt_bottom = 1;
    EXPECT_EQ(DecodePicOrderCount(&sps0, &idr, &g), 0);

    SliceHeader bottom = Slice(0, 1, 1, 6);
    bottom.field_pic_flag = bottom.bottom_field_flag = 1;
    EXPECT_EQ(DecodePicOrderCount(&sps0, &bottom, &g), 0);
    EXPECT_EQ(g.BottomFieldOrderCnt, 6);
    EXPECT_EQ(g.TopFieldOrderCnt, kAbsentFieldOrderCnt);

    struct Bad {
        uint32_t pocType, frameNum;
        int32_t deltaBottom;
        int status;
    } bad[] = {
        {0, 1, 0, kErrCodecBadData},  {0, 0, -1, kErrCodecBadData},  // lsb 0: the bottom field would count -1
        {0, 0, -3, kErrCodecBadData}, {1, 2, 0, kErrCodecBadData},  {2, 1, 0, kErrFeatureUnsupported},
        {3, 0, 0, kErrH264Invalid}};
    for (const Bad& b : bad) {
        SeqParamSet sps = Sps(b.pocType == 3 ? 0 : b.pocType);
        sps.pic_order_cnt_type = b.pocType;
        sps.num_ref_frames_in_pic_order_cnt_cycle = 1;
        sps.offset_for_ref_frame[0] = 2;
        IDR_GOP h{};
        SliceHeader s = Slice(2, b.frameNum, 3, 0, true);
        s.delta_pic_order_cnt_bottom = b.deltaBottom;
        EXPECT_EQ(DecodePicOrderCount(&sps, &s, &h), b.status) << b.pocType << " " << b.frameNum;
    }
}

TEST(PicOrderCount, TypesOneAndTwo) {
    // Type 2: a non-reference frame after the reference frame with the same frame_num.
    const SeqParamSet sps2 = Sps(2);
    IDR_GOP g{};
    SliceHeader ref = Slice(0, 3, 1), nonRef = Slice(1, 3, 0);
    EXPECT_EQ(DecodePicOrderCount(&sps2, &ref, &g), 0);
    EXPECT_EQ(g.PicOrderCnt, 6);
    EXPECT_EQ(DecodePicOrderCount(&sps2, &nonRef, &g), 0);
    EXPECT_EQ(g.PicOrderCnt, 5);
    // frame_num wrap adds MaxFrameNum to the offset.
    SliceHeader wrapped = Slice(0, 1, 1);
    EXPECT_EQ(DecodePicOrderCount(&sps2, &wrapped, &g), 0);
    EXPECT_EQ(g.PicOrderCnt, 2 * (16 + 1));

    // Type 1: a cycle of two reference frames with offsets 4 and 2, non-reference -3,
    // bottom fields 1 later.
    SeqParamSet sps1 = Sps(1);
    sps1.num_ref_frames_in_pic_order_cnt_cycle = 2;
    sps1.offset_for_ref_frame[0] = 4;
    sps1.offset_for_ref_frame[1] = 2;
    sps1.offset_for_non_ref_pic = -3;
    sps1.offset_for_top_to_bottom_field = 1;
    struct Case {
        uint32_t frameNum, refIdc, field, bottom;
        int32_t delta0;
        int32_t poc, top, bottomCnt;
    } cases[] = {
        {1, 1, 0, 0, 0, 4, 4, 5},                       // absFrameNum 1: offset[0]
        {2, 1, 0, 0, 0, 6, 6, 7},                       // one cycle
        {3, 1, 0, 0, 2, 12, 12, 13},                    // 6 + 4, delta 2
        {4, 0, 0, 0, 0, 7, 7, 8},                       // absFrameNum 3 for a non-reference: 10 - 3
        {4, 1, 1, 1, 0, 13, kAbsentFieldOrderCnt, 13},  // bottom field: 12 + 1
    };
    IDR_GOP h{};
    for (const Case& c : cases) {
        SliceHeader s = Slice(0, c.frameNum, c.refIdc);
        s.field_pic_flag = c.field;
        s.bottom_field_flag = c.bottom;
        s.delta_pic_order_cnt[0] = c.delta0;
        EXPECT_EQ(DecodePicOrderCount(&sps1, &s, &h), 0);
        EXPECT_EQ(h.PicOrderCnt, c.poc) << c.frameNum;
        EXPECT_EQ(h.TopFieldOrderCnt, c.top) << c.frameNum;
        EXPECT_EQ(h.BottomFieldOrderCnt, c.bottomCnt) << c.frameNum;
    }
}

// ---- A buffer with frames of its own ----------------------------------------------------------

struct Buffer {
    SeqParamSet sps;
    std::unique_ptr<BufMgtPerPic> state = std::make_unique<BufMgtPerPic>();
    FreeFrameList pool{};

    explicit Buffer(const SeqParamSet& s) : sps(s) {
        EXPECT_EQ(BufMgtDecoInit(&sps, state.get()), 0);
        EXPECT_EQ(pool.New(0, 32, 32, 2, 1, 1, nullptr), 0);
    }
    ~Buffer() {
        BufMgtDecoClose(state.get());
        pool.Dispose();
    }
    // Decodes a picture: set-up, lists of its slice, marking, reconstruction, recycling.
    Frame* Decode(SliceHeader sh, int32_t sampleID, int* status = nullptr, BufMgtRefLists* lists = nullptr) {
        state->newPicture = 1;
        Frame* f = nullptr;
        const int s = BufMgtDecoPerPic(&sps, &sh, &pool, state.get(), &f, kUsageNoPixels, 0, 0);
        if (status != nullptr) *status = s;
        if (f == nullptr) return nullptr;
        f->sampleID = sampleID;
        BufMgtRefLists local{};
        EXPECT_EQ(BufMgtDecoPerSlice(&sh, state.get(), lists != nullptr ? lists : &local, f), 0);
        if (sh.nal_ref_idc && sh.adaptive_ref_pic_marking_mode_flag) {
            EXPECT_EQ(processMmco(&state->currentGop->marking, sh.frame_num, &sps, state.get(), f), 0);
        }
        f->reconstructed = 1;
        EXPECT_EQ(DecBufMgtRecycle(state.get()), 0);
        return f;
    }
    Frame* Next() { return BufMgtGetDecodedPicturePtr(state.get(), 0, kByOutputOrder, 0, 0, 0); }
    // A reconstructed reference frame appended to the current GOP.
    Frame* AddRef(int32_t frameNumWrap, int32_t poc, bool longTerm = false, int32_t ltIdx = -1) {
        if (state->currentGop == nullptr) GopSetup(1, state.get(), 0, 0);
        Frame* f = pool.GetFrame(1);
        EXPECT_EQ(BufMgtInputFrame(f, state.get()), 0);
        f->reconstructed = f->referenceFlag = 1;
        f->outputDone = 1;
        f->FrameNum = f->FrameNumWrap = frameNumWrap;
        f->PicOrderCnt = f->TopFieldOrderCnt = f->BottomFieldOrderCnt = poc;
        f->longTermFlag = longTerm;
        f->longTermFrameIdx = ltIdx;
        f->partner = nullptr;
        f->fieldFlag = 0;
        f->pixels = FramePixels{};
        f->pixels.codedHeight = f->pixels.codedHeight16 = 32;
        return f;
    }
    // A reconstructed field pair of one frame (top first), returned top then bottom.
    std::pair<Frame*, Frame*> AddFieldPair(int32_t frameNumWrap, int32_t topPoc, int32_t bottomPoc,
                                           bool longTerm = false, int32_t ltIdx = -1) {
        Frame* t = AddRef(frameNumWrap, topPoc, longTerm, ltIdx);
        Frame* b = AddRef(frameNumWrap, bottomPoc, longTerm, ltIdx);
        for (Frame* f : {t, b}) {
            f->fieldFlag = f->pixels.fieldAddressing = f->pixels.codedAsField = 1;
            f->pixels.codedHeight = f->pixels.codedHeight16 = 16;
        }
        t->BottomFieldOrderCnt = kAbsentFieldOrderCnt;
        b->TopFieldOrderCnt = kAbsentFieldOrderCnt;
        b->pixels.parity = b->pixels.codedParity = 1;
        b->pixels.secondField = 1;
        t->partner = b;
        b->partner = t;
        return {t, b};
    }
    // The not yet reconstructed current picture (a frame, or a field of the given parity).
    Frame* Current(int32_t frameNum, int32_t poc, int field = -1) {
        Frame* c = AddRef(frameNum, poc);
        c->reconstructed = 0;
        c->outputDone = 0;
        if (field >= 0) {
            c->fieldFlag = c->pixels.codedAsField = c->pixels.fieldAddressing = 1;
            c->pixels.parity = c->pixels.codedParity = static_cast<uint8_t>(field);
        }
        return c;
    }
};

std::vector<int32_t> Pocs(Frame* const* list, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(list[i] != nullptr ? list[i]->PicOrderCnt : -999);
    return v;
}
std::vector<int32_t> FrameNums(Frame* const* list, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(list[i] != nullptr ? list[i]->FrameNumWrap : -999);
    return v;
}

// ---- Per picture -----------------------------------------------------------------------------

TEST(BufMgtDecoPerPic, PBeforeAnyIntraPictureAndRecovery) {
    Buffer b(Sps(0));
    int status = 0;
    EXPECT_EQ(b.Decode(Slice(0, 3, 1, 8), 0, &status), nullptr);
    EXPECT_EQ(status, kErrH264NoIntraPicture);
    EXPECT_EQ(b.state->currentGop, nullptr);

    // A non-IDR I picture opens recovery at its order count; a B picture before it in output
    // order is decoded but hidden, and the request that meets it consumes it.
    Frame* i = b.Decode(Slice(2, 4, 1, 8), 1, &status);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(b.state->recoveryFlag, 1);
    EXPECT_EQ(b.state->recoveryPoc, 8);
    Frame* hiddenB = b.Decode(Slice(1, 5, 0, 4), 2);
    ASSERT_NE(hiddenB, nullptr);
    EXPECT_EQ(hiddenB->hidden, 1);
    Frame* later = b.Decode(Slice(1, 5, 0, 10), 3);
    EXPECT_EQ(later->hidden, 0);
    EXPECT_EQ(b.Next(), nullptr);  // the hidden one, consumed
    EXPECT_EQ(hiddenB->outputDone, 1);
    EXPECT_EQ(b.Next(), i);

    // Reinstating a picture taken makes it the next again.
    i->outputDone = 1;
    EXPECT_EQ(b.Next(), later);
    EXPECT_EQ(BufMgtReinstateUsedFrame(b.state.get(), 1), i);
    EXPECT_EQ(b.Next(), i);

    // The next IDR picture ends recovery.
    b.Decode(Slice(2, 0, 3, 0, true), 4);
    EXPECT_EQ(b.state->recoveryFlag, 0);
}

TEST(BufMgtDecoPerPic, OutputWaitsForTheSmallestOrderCount) {
    Buffer b(Sps(0));
    Frame* i0 = b.Decode(Slice(2, 0, 3, 0, true), 0);
    EXPECT_EQ(b.Next(), i0);
    i0->outputDone = 1;
    Frame* p8 = b.Decode(Slice(0, 1, 1, 8), 1);
    EXPECT_EQ(b.Next(), p8);  // nothing smaller in the GOP yet
    // A B picture with order count 4 in the GOP but not reconstructed holds P8 back.
    b.state->newPicture = 1;
    Frame* b4 = nullptr;
    SliceHeader sb = Slice(1, 2, 0, 4);
    ASSERT_EQ(BufMgtDecoPerPic(&b.sps, &sb, &b.pool, b.state.get(), &b4, kUsageNoPixels, 0, 0), 0);
    EXPECT_EQ(b.Next(), nullptr);
    b4->reconstructed = 1;
    EXPECT_EQ(b.Next(), b4);

    // The recycling step keeps an output-done reference and drops an output-done non-reference.
    b4->outputDone = 1;
    EXPECT_EQ(GopRecycle(0, b.state->currentGop), 0);
    EXPECT_EQ(b4->inBuffer, 0);
    EXPECT_EQ(i0->inBuffer, 1);
    EXPECT_EQ(b.state->currentGop->frameCount, 2u);
}

TEST(BufMgtDecoPerPic, SubstituteGreyReferenceAndListPadding) {
    Buffer b(Sps(0));
    b.Decode(Slice(2, 0, 3, 0, true), 0);
    // A P picture after a discontinuity: its frame_num lies below the only reference's, which
    // is left over and dropped; a grey reference takes its place.
    IDR_GOP* g = b.state->currentGop;
    g->frames[0]->FrameNum = g->frames[0]->FrameNumWrap = 9;
    g->prevRefFrameNum = 1;
    Frame* p = b.Decode(Slice(0, 2, 1, 4), 1);
    ASSERT_NE(p, nullptr);
    Frame* grey = b.state->lists.refPicList0[0];
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->sampleID, -1);
    EXPECT_EQ(grey->PicOrderCnt, 0);
    EXPECT_EQ(b.state->lists.numRefL0, 1);
    for (int i = 1; i < BufMgtRefLists::kEntries; ++i) {
        EXPECT_EQ(b.state->lists.refPicList0[i], grey);
        EXPECT_EQ(b.state->lists.refPicList1[i], grey);
    }
}

TEST(GopRing, ThirtyIdrPicturesNeverOutputThenTheRingWraps) {
    Buffer b(Sps(0));
    std::vector<Frame*> first;
    for (int n = 0; n < 30; ++n) {
        Frame* f = b.Decode(Slice(2, 0, 3, 0, true), n);
        if (n == 0) first.push_back(f);
        EXPECT_EQ(b.state->currentGop, &b.state->gops[n]);
        EXPECT_EQ(b.state->outputGop, &b.state->gops[0]);
    }
    Frame* f31 = b.Decode(Slice(2, 0, 3, 0, true), 30);
    EXPECT_EQ(b.state->currentGop, &b.state->gops[0]);
    EXPECT_EQ(b.state->outputGop, &b.state->gops[1]);
    EXPECT_EQ(b.Next()->sampleID, 1);
    // The reused record's frame, never output, left the buffer: the pool gave it out again.
    EXPECT_EQ(f31, first[0]);
    EXPECT_EQ(b.state->gops[0].frameCount, 1u);
    const uint32_t made = b.pool.frameCount;
    for (int n = 31; n < 200; ++n) {
        Frame* f = b.Decode(Slice(2, 0, 3, 0, true), n);
        ASSERT_NE(f, nullptr) << n;
    }
    EXPECT_LE(b.pool.frameCount, made + 1);
}

TEST(GopRing, FullGopRefusesAFrameAndBumpWraps) {
    Buffer b(Sps(0));
    GopSetup(1, b.state.get(), 0, 0);
    for (uint32_t i = 0; i < kGopMaxFrames; ++i)
        EXPECT_EQ(BufMgtInputFrame(b.pool.GetFrame(1), b.state.get()), 0);
    Frame* extra = b.pool.GetFrame(1);
    EXPECT_EQ(BufMgtInputFrame(extra, b.state.get()), kErrH264Invalid);
    EXPECT_EQ(extra->inBuffer, 0);

    IDR_GOP* g = nullptr;
    EXPECT_EQ(GopBump(&g, b.state->gops, kGopRingSize), 0);
    EXPECT_EQ(g, &b.state->gops[0]);
    g = &b.state->gops[kGopRingSize - 1];
    EXPECT_EQ(GopBump(&g, b.state->gops, kGopRingSize), 0);
    EXPECT_EQ(g, &b.state->gops[0]);
    IDR_GOP outside{};
    g = &outside;
    EXPECT_EQ(GopBump(&g, b.state->gops, kGopRingSize), kErrCodecBadData);
    EXPECT_EQ(g, nullptr);
}

// ---- Lists ---------------------------------------------------------------------------------

TEST(RefLists, PAndBFrames) {
    {
        Buffer b(Sps(0));
        b.AddRef(5, 10);
        b.AddRef(3, 6);
        b.AddRef(4, 8);
        Frame* c = b.Current(6, 12);
        BufMgtRefLists l{};
        ASSERT_EQ(l.MakeRefLists(0, c, b.state->currentGop, 4, 15, &l), 0);
        EXPECT_EQ(FrameNums(l.refPicList0, l.numRefL0), (std::vector<int32_t>{5, 4, 3}));
        EXPECT_EQ(l.numRefL1, 0);
    }
    struct Case {
        std::vector<int32_t> refs;
        std::vector<int32_t> list0, list1;
    } cases[] = {
        {{2, 4, 12, 16}, {4, 2, 12, 16}, {12, 16, 4, 2}},
        {{4}, {4}, {4}},           // one reference: nothing to swap
        {{2, 4}, {4, 2}, {2, 4}},  // both before: list 1 equals list 0, first two swapped
        {{12, 16}, {12, 16}, {16, 12}},
    };
    for (const Case& k : cases) {
        Buffer b(Sps(0));
        int32_t fn = 0;
        for (int32_t poc : k.refs)
            b.AddRef(fn++, poc);
        Frame* c = b.Current(fn, 8);
        BufMgtRefLists l{};
        ASSERT_EQ(l.MakeRefLists(1, c, b.state->currentGop, 4, 15, &l), 0);
        EXPECT_EQ(Pocs(l.refPicList0, l.numRefL0), k.list0);
        EXPECT_EQ(Pocs(l.refPicList1, l.numRefL1), k.list1);
        // Past the lists: list 0's first entry.
        EXPECT_EQ(l.refPicList0[BufMgtRefLists::kEntries - 1], l.refPicList0[0]);
        EXPECT_EQ(l.refPicList1[BufMgtRefLists::kEntries - 1], l.refPicList0[0]);
    }
}

TEST(RefLists, LongTermReferencesInFrameLists) {
    Buffer b(Sps(0));
    b.AddRef(1, 2);
    b.AddRef(2, 6, true, 1);  // long-term, between the short-term ones in order count
    b.AddRef(3, 10);
    b.AddRef(0, 4, true, 0);
    Frame* c = b.Current(4, 8);
    BufMgtRefLists l{};
    ASSERT_EQ(l.MakeRefLists(1, c, b.state->currentGop, 4, 15, &l), 0);
    EXPECT_EQ(Pocs(l.refPicList0, l.numRefL0), (std::vector<int32_t>{2, 10, 4, 6}));
    EXPECT_EQ(Pocs(l.refPicList1, l.numRefL1), (std::vector<int32_t>{10, 2, 4, 6}));
    ASSERT_EQ(l.MakeRefLists(0, c, b.state->currentGop, 4, 15, &l), 0);
    EXPECT_EQ(FrameNums(l.refPicList0, l.numRefL0), (std::vector<int32_t>{3, 1, 0, 2}));
}

TEST(RefLists, LongTermFieldPairInAPFrameListIsAddressedAsAFrame) {
    Buffer b(Sps(0));
    b.sps.frame_mbs_only_flag = 0;
    auto lt = b.AddFieldPair(0, 0, 1, true, 0);
    Frame* c = b.Current(1, 4);
    BufMgtRefLists l{};
    ASSERT_EQ(l.MakeRefLists(0, c, b.state->currentGop, 4, 15, &l), 0);
    ASSERT_EQ(l.numRefL0, 1);
    EXPECT_EQ(l.refPicList0[0], lt.first);
    EXPECT_EQ(lt.first->fieldFlag, 0);
    EXPECT_EQ(lt.first->pixels.height16, 32);  // the frame's height, not the field's
    EXPECT_EQ(lt.first->BottomFieldOrderCnt, 1);
}

TEST(RefLists, FieldListsAlternateParitiesAndTakeLongTermFields) {
    // Short-term pairs with FrameNumWrap 1 and 2, a long-term pair with index 0, and the
    // current picture the bottom field of frame_num 3 whose top field is decoded.
    Buffer b(Sps(0));
    b.sps.frame_mbs_only_flag = 0;
    auto lt = b.AddFieldPair(0, 0, 1, true, 0);
    auto p1 = b.AddFieldPair(1, 4, 5);
    auto p2 = b.AddFieldPair(2, 8, 9);
    auto top3 = b.AddFieldPair(3, 12, 13);
    // The pair's bottom field is the current picture.
    Frame* c = top3.second;
    c->reconstructed = 0;
    c->referenceFlag = 1;
    BufMgtRefLists l{};
    ASSERT_EQ(l.MakeRefLists(0, c, b.state->currentGop, 4, 15, &l), 0);
    const std::vector<Frame*> expectP = {p2.second, top3.first, p1.second, p2.first,
                                         p1.first,  lt.second,  lt.first};
    ASSERT_EQ(l.numRefL0, static_cast<int32_t>(expectP.size()));
    for (size_t i = 0; i < expectP.size(); ++i) {
        EXPECT_EQ(l.refPicList0[i], expectP[i]) << i;
        EXPECT_EQ(l.parity0[i], expectP[i]->pixels.codedParity) << i;
        EXPECT_EQ(l.refPicList0[i]->fieldFlag, 1) << i;
    }

    // B: P = 13. List 0 bottom fields below 13 decreasing, top fields up to 13 decreasing,
    // alternating from the bottom; list 1 has nothing after P, so it is list 0 with its
    // first two swapped. Long-term fields follow, bottom first.
    ASSERT_EQ(l.MakeRefLists(1, c, b.state->currentGop, 4, 15, &l), 0);
    const std::vector<Frame*> expectB0 = {p2.second, top3.first, p1.second, p2.first,
                                          p1.first,  lt.second,  lt.first};
    ASSERT_EQ(l.numRefL0, static_cast<int32_t>(expectB0.size()));
    for (size_t i = 0; i < expectB0.size(); ++i)
        EXPECT_EQ(l.refPicList0[i], expectB0[i]) << i;
    EXPECT_EQ(l.refPicList1[0], expectB0[1]);
    EXPECT_EQ(l.refPicList1[1], expectB0[0]);
}

TEST(RefLists, ReorderingCommands) {
    struct Case {
        uint32_t frameNum;
        std::vector<int32_t> refs;  // FrameNumWrap in list order before reordering
        std::vector<uint32_t> idc, diff;
        std::vector<int32_t> after;
    } cases[] = {
        // idc 0 diff 0 in frame_num 6: picture 5 first, its later copy removed.
        {6, {4, 5, 3}, {0, 3}, {0, 0}, {5, 4, 3}},
        // frame_num 0 after the wrap: picNumNoWrap 15, picNum -1.
        {0, {-2, -1}, {0, 3}, {0, 0}, {-1, -2}},
        // idc 1 then idc 0 back: pictures 3 (6 - 3) and then 5.
        {6, {5, 4, 3}, {0, 1, 3}, {2, 1}, {3, 5, 4}},
    };
    for (const Case& k : cases) {
        Buffer b(Sps(0));
        std::vector<Frame*> list(BufMgtRefLists::kEntries, nullptr);
        uint32_t parities[BufMgtRefLists::kEntries] = {};
        for (size_t i = 0; i < k.refs.size(); ++i)
            list[i] = b.AddRef(k.refs[i], 0);
        SliceHeader sh = Slice(0, k.frameNum, 1);
        uint32_t idc[33] = {}, diff[33] = {}, lt[33] = {};
        for (size_t i = 0; i < k.idc.size(); ++i) {
            idc[i] = k.idc[i];
            diff[i] = i < k.diff.size() ? k.diff[i] : 0;
        }
        int32_t length = static_cast<int32_t>(k.refs.size());
        ASSERT_EQ(reorder_ref_pic_list(list.data(), parities, &sh, 16, &length, 2, idc, diff, lt, -1), 0);
        EXPECT_EQ(FrameNums(list.data(), length), k.after);
    }
    Buffer b(Sps(0));
    Frame* list[BufMgtRefLists::kEntries] = {b.AddRef(1, 0)};
    uint32_t parities[BufMgtRefLists::kEntries] = {};
    uint32_t idc[33] = {4}, zero[33] = {};
    int32_t length = 1;
    SliceHeader sh = Slice(0, 2, 1);
    EXPECT_EQ(reorder_ref_pic_list(list, parities, &sh, 16, &length, 0, idc, zero, zero, -1),
              kErrCodecBadData);
}

TEST(RefLists, PerSliceReorderingToAMissingPictureFails) {
    Buffer b(Sps(0));
    b.Decode(Slice(2, 0, 3, 0, true), 0);
    Frame* c = nullptr;
    SliceHeader sh = Slice(0, 1, 1, 2);
    sh.ref_pic_list_reordering_flag_l0 = 1;
    sh.reordering_of_pic_nums_idc[0][0] = 0;
    sh.abs_diff_pic_num_minus1[0][0] = 4;  // picture -4: none
    sh.reordering_of_pic_nums_idc[0][1] = 3;
    b.state->newPicture = 1;
    ASSERT_EQ(BufMgtDecoPerPic(&b.sps, &sh, &b.pool, b.state.get(), &c, kUsageNoPixels, 0, 0), 0);
    BufMgtRefLists l{};
    EXPECT_EQ(BufMgtDecoPerSlice(&sh, b.state.get(), &l, c), kErrCodecBadData);
}

// ---- Marking -------------------------------------------------------------------------------

TEST(RefMarking, SlidingWindow) {
    Buffer b(Sps(0, 2));
    Frame* r3 = b.AddRef(3, 0);
    Frame* r4 = b.AddRef(4, 2);
    Frame* r5 = b.AddRef(5, 4);
    EXPECT_EQ(SlidingWindowRefFrames(b.state.get(), b.state->currentGop), 0);
    EXPECT_EQ(r3->referenceFlag, 0);
    EXPECT_EQ(r4->referenceFlag + r5->referenceFlag, 2);
    // A pair counts once, an unpaired field once.
    b.AddFieldPair(6, 6, 7);
    EXPECT_EQ(CountReferenceFrames(b.state->currentGop), 3u);
    Frame* lone = b.AddRef(7, 8);
    lone->fieldFlag = lone->pixels.codedAsField = 1;
    EXPECT_EQ(CountReferenceFrames(b.state->currentGop), 4u);
    // Two too many: one is removed and the failure reported.
    EXPECT_EQ(SlidingWindowRefFrames(b.state.get(), b.state->currentGop), kErrCodecBadData);
    EXPECT_EQ(r4->referenceFlag, 0);
}

TEST(RefMarking, OperationsOnFieldsAndLongTermLimits) {
    struct Case {
        uint32_t diffMinus1;
        int unmarked;  // 0 the top field of frame 5, 1 the bottom field of frame 4
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case& k : cases) {
        Buffer b(Sps(0));
        b.sps.frame_mbs_only_flag = 0;
        auto p4 = b.AddFieldPair(4, 8, 9);
        Frame* top5 = b.AddRef(5, 10);
        top5->fieldFlag = top5->pixels.codedAsField = 1;
        Frame* c = b.Current(5, 11, 1);
        c->partner = top5;
        top5->partner = c;
        c->pixels.secondField = 1;
        MarkingRecord m{};
        m.memory_management_control_operation[0] = 1;
        m.difference_of_pic_nums_minus1[0] = k.diffMinus1;
        EXPECT_EQ(processMmco(&m, 5, &b.sps, b.state.get(), c), 0);
        Frame* expect = k.unmarked == 0 ? top5 : p4.second;
        EXPECT_EQ(expect->referenceFlag, 0);
        EXPECT_EQ(p4.first->referenceFlag, 1);
        EXPECT_EQ((k.unmarked == 0 ? p4.second : top5)->referenceFlag, 1);
    }

    Buffer b(Sps(0));
    Frame* a = b.AddRef(1, 2, true, 0);
    Frame* z = b.AddRef(2, 4, true, 2);
    Frame* s = b.AddRef(3, 6);
    Frame* c = b.Current(4, 8);
    MarkingRecord m{};
    // 4: indices above 0 go; 3: frame 3 (picNum 4 - 1) becomes long-term 0, replacing a;
    // 6: the current picture takes index 1.
    m.memory_management_control_operation[0] = 4;
    m.max_long_term_frame_idx_plus1[0] = 1;
    m.memory_management_control_operation[1] = 3;
    m.difference_of_pic_nums_minus1[1] = 0;
    m.long_term_frame_idx[1] = 0;
    m.memory_management_control_operation[2] = 6;
    m.long_term_frame_idx[2] = 1;
    EXPECT_EQ(processMmco(&m, 4, &b.sps, b.state.get(), c), 0);
    EXPECT_EQ(z->referenceFlag, 0);
    EXPECT_EQ(a->referenceFlag, 0);
    EXPECT_EQ(s->longTermFlag, 1);
    EXPECT_EQ(s->longTermFrameIdx, 0);
    EXPECT_EQ(c->longTermFlag, 1);
    EXPECT_EQ(c->longTermFrameIdx, 1);
    EXPECT_EQ(b.state->currentGop->MaxLongTermFrameIdx, 1);
    // 4 with 0: every long-term picture goes.
    MarkingRecord none{};
    none.memory_management_control_operation[0] = 4;
    c->reconstructed = 1;
    EXPECT_EQ(processMmco(&none, 5, &b.sps, b.state.get(), b.Current(5, 10)), 0);
    EXPECT_EQ(s->referenceFlag + c->referenceFlag, 0);
    EXPECT_EQ(b.state->currentGop->MaxLongTermFrameIdx, -1);
    MarkingRecord bad{};
    bad.memory_management_control_operation[0] = 7;
    EXPECT_EQ(processMmco(&bad, 5, &b.sps, b.state.get(), c), kErrCodecBadData);
}

TEST(RefMarking, OperationFiveStartsAGopOutputAfterTheOldOne) {
    Buffer b(Sps(0));
    Frame* i0 = b.Decode(Slice(2, 0, 3, 0, true), 0);
    Frame* p1 = b.Decode(Slice(0, 1, 1, 4), 1);
    SliceHeader sh = Slice(0, 2, 1, 8);
    sh.adaptive_ref_pic_marking_mode_flag = 1;
    sh.memory_management_control_operation[0] = 5;
    IDR_GOP* old = b.state->currentGop;
    Frame* p2 = b.Decode(sh, 2);
    EXPECT_NE(b.state->currentGop, old);
    EXPECT_EQ(p2->PicOrderCnt, 0);
    EXPECT_EQ(p2->FrameNum, 0);
    EXPECT_EQ(i0->referenceFlag + p1->referenceFlag, 0);
    // Order count 0 in the new GOP still comes after 0 and 4 of the old one.
    std::vector<int32_t> order;
    for (Frame* f; (f = b.Next()) != nullptr;) {
        order.push_back(f->sampleID);
        f->outputDone = 1;
    }
    EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2}));
    // The next picture's frame_num follows the 0 of the picture with the operation.
    Frame* p3 = b.Decode(Slice(0, 1, 1, 4), 3);
    EXPECT_EQ(p3->PicOrderCnt, 4);
    EXPECT_EQ(b.state->lists.refPicList0[0], p2);
}

TEST(RefMarking, FrameNumGaps) {
    {
        SeqParamSet sps = Sps(2);
        sps.gaps_in_frame_num_value_allowed_flag = 1;
        Buffer b(sps);
        b.Decode(Slice(2, 0, 3, 0, true), 0);
        for (uint32_t fn = 1; fn <= 3; ++fn)
            b.Decode(Slice(0, fn, 1), static_cast<int32_t>(fn));
        Frame* p6 = b.Decode(Slice(0, 6, 1), 6);
        ASSERT_NE(p6, nullptr);
        std::vector<int32_t> gapFrames;
        for (uint32_t i = 0; i < b.state->currentGop->frameCount; ++i) {
            Frame* f = b.state->currentGop->frames[i];
            if (f->FrameNum == 4 || f->FrameNum == 5) {
                gapFrames.push_back(f->FrameNum);
                EXPECT_EQ(f->referenceFlag, 1);
                EXPECT_EQ(f->outputDone, 1);
                EXPECT_EQ(f->PicOrderCnt, 2 * f->FrameNum);
            }
        }
        EXPECT_EQ(gapFrames, (std::vector<int32_t>{4, 5}));
        EXPECT_EQ(FrameNums(b.state->lists.refPicList0, b.state->lists.numRefL0),
                  (std::vector<int32_t>{5, 4, 3, 2}));
    }
    {
        Buffer b(Sps(0));
        b.Decode(Slice(2, 0, 3, 0, true), 0);
        b.Decode(Slice(0, 1, 1, 2), 1);
        Frame* i = b.Decode(Slice(2, 5, 1, 10), 5);
        EXPECT_EQ(b.state->recoveryFlag, 1);
        EXPECT_EQ(b.state->recoveryPoc, 10);
        Frame* early = b.Decode(Slice(1, 6, 0, 8), 6);
        EXPECT_EQ(early->hidden, 1);
        EXPECT_EQ(i->hidden, 0);
    }
}

// ---- Output by sample ------------------------------------------------------------------------

TEST(PictureOutput, BySampleAcrossGopsAndDrainedGopsSkipped) {
    Buffer b(Sps(0));
    b.Decode(Slice(2, 0, 3, 0, true), 10);
    b.Decode(Slice(0, 1, 1, 4), 11);
    b.Decode(Slice(2, 0, 3, 0, true), 12);
    Frame* f = BufMgtGetDecodedPicturePtr(b.state.get(), 12, kBySampleID, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->sampleID, 12);
    EXPECT_EQ(BufMgtGetDecodedPicturePtr(b.state.get(), 99, kBySampleID, 0, 0, 0), nullptr);
    EXPECT_EQ(BufMgtGetDecodedPicturePtr(b.state.get(), 12, 2, 0, 0, 0), nullptr);  // no such method
    // A picture set up but not decoded yet is not handed out by its sample; nor is a
    // recycled frame found by the sample it carried before.
    b.state->newPicture = 1;
    Frame* pending = nullptr;
    SliceHeader sp = Slice(0, 1, 1, 4);
    ASSERT_EQ(BufMgtDecoPerPic(&b.sps, &sp, &b.pool, b.state.get(), &pending, kUsageNoPixels, 0, 0), 0);
    EXPECT_EQ(pending->sampleID, -1);
    pending->sampleID = 13;
    EXPECT_EQ(BufMgtGetDecodedPicturePtr(b.state.get(), 13, kBySampleID, 0, 0, 0), nullptr);
    pending->reconstructed = 1;
    EXPECT_EQ(BufMgtGetDecodedPicturePtr(b.state.get(), 13, kBySampleID, 0, 0, 0), pending);
    pending->outputDone = 1;
    // The first GOP, drained, gives way at the next request.
    for (int n = 0; n < 2; ++n)
        b.Next()->outputDone = 1;
    EXPECT_EQ(b.Next(), f);
    EXPECT_EQ(b.state->outputGop, b.state->currentGop);
}

// ---- The encoder's order -----------------------------------------------------------------------

TEST(EncoderBuffers, CodingOrderFrameNumbersAndWrap) {
    SeqParamSet sps = Sps(0, 2);
    auto state = std::make_unique<BufMgtPerPic>();
    ASSERT_EQ(BufMgtCompInit(&sps, 1, state.get()), 0);
    FreeFrameList pool{};
    ASSERT_EQ(pool.New(0, 32, 32, 2, 1, 1, nullptr), 0);
    // Display order I0 B1 B2 P3; the B pictures wait for the first reference after them.
    const struct {
        uint8_t idr, ref, type, lookAhead;
    } pics[] = {{1, 1, 2, 0}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 1, 0, 0}};
    std::vector<Frame*> frames;
    for (int n = 0; n < 4; ++n) {
        Frame* f = pool.GetFrame(1);
        f->inputDisplayIndex = n;
        f->idrFlag = pics[n].idr;
        f->referenceFlag = pics[n].ref;
        f->sliceType = pics[n].type;
        f->lookAhead = pics[n].lookAhead;
        f->fieldFlag = 0;
        ASSERT_EQ(BufMgtCompCachePic(&sps, f, &pool, state.get()), 0);
        EXPECT_EQ(f->PicOrderCnt, 2 * n);
        frames.push_back(f);
    }
    std::vector<int32_t> order;
    for (Frame* f; (f = BufMgtCompGetPreppedFrameToEncode(state.get(), &pool)) != nullptr;) {
        order.push_back(f->inputDisplayIndex);
        f->reconstructed = 1;
    }
    EXPECT_EQ(order, (std::vector<int32_t>{0, 3, 1, 2}));
    EXPECT_EQ(frames[3]->FrameNum, 1);
    EXPECT_EQ(frames[1]->FrameNum, 2);  // non-reference: the counter plus 1
    EXPECT_EQ(GetRefPicSomeDistanceIntoTheFuture(2, 1, 4, frames.data()), frames[3]);
    EXPECT_EQ(GetRefPicSomeDistanceIntoTheFuture(2, 2, 4, frames.data()), nullptr);
    BufMgtRecycleAll(state.get());

    // MaxFrameNum 16: the 16th reference after the IDR picture takes frame_num 0 and the
    // frames before it wrap.
    BufMgtReset(state.get());
    std::vector<Frame*> refs;
    for (int n = 0; n < 17; ++n) {
        Frame* f = pool.GetFrame(1);
        f->inputDisplayIndex = n;
        f->idrFlag = n == 0;
        f->referenceFlag = 1;
        f->sliceType = n == 0 ? 2 : 0;
        f->lookAhead = 0;
        f->fieldFlag = 0;
        ASSERT_EQ(BufMgtCompCachePic(&sps, f, &pool, state.get()), 0);
        refs.push_back(f);
    }
    for (int n = 0; n < 17; ++n) {
        Frame* f = BufMgtCompGetPreppedFrameToEncode(state.get(), &pool);
        ASSERT_EQ(f, refs[n]);
        f->reconstructed = 1;
    }
    EXPECT_EQ(refs[16]->FrameNum, 0);
    EXPECT_EQ(refs[15]->FrameNum, 15);
    EXPECT_EQ(refs[15]->FrameNumWrap, -1);
    EXPECT_EQ(GetMinPocUncodedNonReframe(17, refs.data()), nullptr);
    pool.Dispose();
}

}  // namespace
