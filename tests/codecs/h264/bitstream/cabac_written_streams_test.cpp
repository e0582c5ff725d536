// Streams written through the CABAC element writers (or the macroblock writer, in either
// entropy mode) and the header writers, with random
// but valid macroblocks of every kind (skips, every mb_type and sub_mb_type, intra modes,
// I_PCM, several references, mvds up to +-2048, levels with escapes, the 8x8 transform),
// in I, P and B slices of frame and field pictures, with each of the three
// initialisation models of P and B slices at several slice QPs:
//  - ffmpeg decodes every stream with -err_detect explode -xerror, and what its
//    -debug mb_type+qp reports of every macroblock (type, partition, QP) is what was
//    written. A single wrong initial probability or context rule makes the decoder's
//    arithmetic code part from the encoder's, which ffmpeg reports as an error or as
//    other types and QPs.
//  - the walk reads every slice back to its end_of_slice_flag, each macroblock's class,
//    type and QP as written, its engine ending right after rbsp_stop_one_bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_parse.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "host/core/status.h"
#include "tests/support/h264_walker.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

using namespace h264;

namespace {

// Writes small random H.264 streams from fixed seeds and checks that two decoders find in them
// what was put in. Writer sends the parameter sets, then pictures of two slices each, and notes an
// Expected for each macroblock in frame raster order. The test hands the bytes to H264Walker, then
// to ffmpeg, whose debug text FfmpegPictures cuts into rows of cells, and compares both with the
// notes. Inside a picture the macroblocks must be written in address order, because each takes
// contexts from the records that its left, upper and previous macroblocks left in ctxs_ and
// parts_.
template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// What a written macroblock is, as ffmpeg's -debug mb_type+qp and the walk report it.
struct Expected {
    uint8_t mbClass = 0;
    uint8_t typeInClass = 0;
    int qp = 0;  // 0 for I_PCM
    bool pcm = false;
    // The third character of ffmpeg's five-character cell; the partition below is the fourth.
    char letter = '?';
    char partition = ' ';
    // Cleared for skipped and direct 16x16 macroblocks, where the stream carries no partitioning
    // to compare with.
    bool checkPartition = true;
};

struct StreamCase {
    // Also becomes part of the test's name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* name;
    int idc;  // cabac_init_idc of the P and B slices
    int sliceQp;
    bool fields;  // field pictures (frame_mbs_only_flag 0)
    bool t8;      // transform_8x8_mode_flag
    // 0: CABAC through the element writers (I_PCM and the 8x8 transform included);
    // 1: CABAC and 2: CAVLC through the macroblock writer (no I_PCM; the 8x8 transform
    // with CAVLC only).
    int mode = 0;
};

constexpr uint32_t kWidth = 8;
// Has to stay even, since a field picture takes half of the rows.
constexpr uint32_t kFrameHeight = 6;  // field pictures: 3 rows each

class Writer {
  public:
    Writer(const StreamCase& c, uint32_t seed) : c_(c), rng_(seed) {
        // Everything not set below stays 0, which also leaves the picture's initial QP at 26, the
        // base of slice_qp_delta later on.
        sps_ = Zeroed<SeqParamSet>();
        // The High profile, which the 8x8 transform requires.
        sps_.profile_idc = 100;
        sps_.level_idc = 31;
        sps_.chroma_format_idc = 1;
        sps_.log2_max_frame_num_minus4 = 0;
        // Derived from the log2 field by hand and must agree with it: 1 << (0 + 4) = 16.
        // MaxPicOrderCntLsb below is likewise 1 << (4 + 4) = 256.
        sps_.MaxFrameNum = 16;
        sps_.pic_order_cnt_type = 0;
        sps_.log2_max_pic_order_cnt_lsb_minus4 = 4;
        sps_.MaxPicOrderCntLsb = 256;
        sps_.num_ref_frames = 3;
        sps_.pic_width_in_mbs_minus1 = kWidth - 1;
        sps_.frame_mbs_only_flag = c.fields ? 0 : 1;
        // A map unit is one macroblock row when all pictures are frames, but a pair of rows when
        // fields are allowed: 6 rows give 5 here for frames and 2 for fields.
        sps_.pic_height_in_map_units_minus1 = (c.fields ? kFrameHeight / 2 : kFrameHeight) - 1;
        // The standard demands 1 whenever frame_mbs_only_flag is 0.
        sps_.direct_8x8_inference_flag = 1;
        pps_ = Zeroed<PicParamSet>();
        pps_.entropy_coding_mode_flag = c.mode == 2 ? 0 : 1;
        // Makes the slice header carry disable_deblocking_filter_idc, whose bits
        // SliceHeaderWithModel counts from the end.
        pps_.deblocking_filter_control_present_flag = 1;
        pps_.transform_8x8_mode_flag = c.t8 ? 1 : 0;
        pi_ = std::make_unique<MbPredInfo>();
    }

    // The whole stream; expected[] gets the pictures in output order (frames, raster).
    std::vector<uint8_t> Write(std::vector<std::vector<Expected>>* expected) {
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetSPS(&sps_, w)); });
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetPPS(&pps_, 0, 100, w)); });
        struct Pic {
            uint32_t type;  // slice_type
            bool ref;
            int refs;  // active references per list
        };
        // Frames: I P P B B; field pairs: (I, P) (P, P) (B, B).
        std::vector<std::vector<Pic>> frames;
        // No picture uses more references than were written before it. In the field case the
        // second field already refers to the first field of its own frame, and the B fields use 3
        // of the 4 reference fields.
        if (c_.fields) {
            frames = {
                {{7, true, 1}, {5, true, 1}}, {{5, true, 2}, {5, true, 3}}, {{6, false, 3}, {6, false, 3}}};
        } else {
            frames = {{{7, true, 1}}, {{5, true, 1}}, {{5, true, 2}}, {{6, false, 3}}, {{6, false, 3}}};
        }
        uint32_t frameNum = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            std::vector<Expected> frame(kWidth * kFrameHeight);
            for (size_t k = 0; k < frames[f].size(); ++k) {
                const Pic& p = frames[f][k];
                // The picture order count 4 * f + k rises in coding order, so output order is the
                // order of this loop and expected needs no sorting. Only the very first picture is
                // IDR; the second field of that frame is an ordinary P field.
                WritePicture(p.type, p.ref, p.refs, f == 0 && k == 0, frameNum,
                             static_cast<uint32_t>(4 * f + k), c_.fields ? static_cast<int>(k) : -1, &frame);
            }
            // frame_num moves on only after a reference frame, and both fields of a frame share
            // it: the five frames get 0, 1, 2, 3, 3.
            if (frames[f][0].ref) ++frameNum;
            expected->push_back(std::move(frame));
        }
        return out_;
    }

  private:
    // A reference, so the case has to outlive the writer.
    const StreamCase& c_;
    std::mt19937 rng_;
    SeqParamSet sps_;
    PicParamSet pps_;
    std::unique_ptr<MbPredInfo> pi_;
    std::vector<uint8_t> out_;

    // Per macroblock of the picture being written.
    std::vector<MacroBlockContext> ctxs_;
    std::vector<std::array<BiPartSrcDescriptor, 16>> parts_;
    // The index of the slice each macroblock belongs to, read by Available.
    std::vector<int> sliceOf_;

    // hi must not be below lo, or the remainder is taken by 0 or by a huge range. Equal bounds are
    // fine and still use up one draw.
    int Rand(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1));
    }
    bool Chance(int percent) { return Rand(0, 99) < percent; }

    // Writes one NAL unit with the given function and appends it in Annex B form. The function
    // isn't told the size of the buffer, so a unit must fit in 1 << 20 bytes.
    void Unit(const std::function<void(BitStream*)>& write) {
        std::vector<uint8_t> buffer(1 << 20, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        write(&w);
        // A byte that is only partly filled counts as a whole one.
        const unsigned length = static_cast<unsigned>(w.cur - w.start) + (w.bitPos ? 1 : 0);
        // Sized for the worst case first, then cut down to what BuildNALUnit really produced.
        std::vector<uint8_t> framed(MaxFramedNALUSize(length));
        framed.resize(BuildNALUnit(buffer.data(), length, framed.data()));
        out_.insert(out_.end(), framed.begin(), framed.end());
    }

    // The slice header through the header writer, which always codes cabac_init_idc 0
    // (the single bit 1 before slice_qp_delta and the deblocking fields): the model is
    // put in its place.
    void SliceHeaderWithModel(SliceHeader* sh, int nalType, bool ref, BitStream* w) {
        // The header goes to a scratch buffer first and is then copied bit by bit, as a longer
        // model code shifts everything behind it. Model 0 is the code 1, model 1 is 010 and model
        // 2 is 011.
        std::vector<uint8_t> scratch(4096, 0);
        BitStream h;
        InitBitStreamComp(scratch.data(), &h);
        ASSERT_EQ(kErrNone, PushSliceHeader(sh, &sps_, &pps_, nalType, ref ? 1 : 0, &h));
        const uint64_t end = BitStreamPosition(&h);
        // The length of a signed Exp-Golomb code. For -4 the code number is 8, and 9 has its top
        // bit at position 3, so the length is 2 * 3 + 1 = 7 bits; for 0 it is 1 bit.
        auto seLength = [](int v) {
            const uint32_t code = v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v);
            return 2 * (31 - std::countl_zero(code + 1)) + 1;
        };
        const bool inter = pps_.entropy_coding_mode_flag && SliceKind(sh->slice_type) != kSliceI;
        // The filter idc is 1, coded as 010, and with that value no filter offsets follow. Another
        // idc would make the 3 wrong and the splice land in the wrong place.
        const uint64_t tail =
            static_cast<uint64_t>(seLength(sh->slice_qp_delta)) + 3;  // + ue(1) of the filter idc
        const uint64_t before = end - tail - (inter ? 1 : 0);
        auto bit = [&](uint64_t i) { return (scratch[i / 8] >> (7 - i % 8)) & 1u; };
        for (uint64_t i = 0; i < before; ++i)
            WriteBits(w, bit(i), 1);
        if (inter) {
            // Guards the position computed from the end: the bit to be replaced has to be the
            // single 1 that stands for model 0.
            ASSERT_EQ(bit(before), 1u);
            WriteUE(w, static_cast<uint32_t>(c_.idc));
        }
        for (uint64_t i = end - tail; i < end; ++i)
            WriteBits(w, bit(i), 1);
    }

    // A neighbour counts only inside the picture and in the same slice; -1 stands for one beyond
    // the edge.
    bool Available(int a, int b) const { return a >= 0 && b >= 0 && sliceOf_[a] == sliceOf_[b]; }

    void WritePicture(uint32_t sliceType, bool ref, int refs, bool idr, uint32_t frameNum, uint32_t poc,
                      int field, std::vector<Expected>* frame) {
        // For a field picture, addresses, rows and slices all refer to the field alone; only the
        // notes in frame are kept by frame row.
        const uint32_t H = field >= 0 ? kFrameHeight / 2 : kFrameHeight;
        const uint32_t count = kWidth * H;
        ctxs_.assign(count, MacroBlockContext{});
        parts_.assign(count, {});
        sliceOf_.assign(count, 0);
        // Two slices, the second starting anywhere after the first row's start.
        const uint32_t split = static_cast<uint32_t>(Rand(1, static_cast<int>(count) - 1));
        for (uint32_t a = split; a < count; ++a)
            sliceOf_[a] = 1;
        for (int s = 0; s < 2; ++s) {
            const uint32_t first = s == 0 ? 0 : split, last = s == 0 ? split : count;
            Unit([&](BitStream* w) {
                SliceHeader sh = Zeroed<SliceHeader>();
                sh.first_mb_in_slice = first;
                sh.slice_type = sliceType;
                sh.frame_num = frameNum;
                sh.field_pic_flag = field >= 0 ? 1 : 0;
                sh.bottom_field_flag = field == 1 ? 1 : 0;
                sh.pic_order_cnt_lsb = poc;
                sh.direct_spatial_mv_pred_flag = 1;
                // The picture parameter set leaves the default at one reference per list, so each
                // P and B slice states its own count.
                sh.num_ref_idx_active_override_flag = SliceKind(sliceType) != kSliceI ? 1 : 0;
                sh.num_ref_idx_l0_active_minus1 = static_cast<uint32_t>(refs - 1);
                sh.num_ref_idx_l1_active_minus1 = static_cast<uint32_t>(refs - 1);
                // The second slice moves up to 2 away from the case's QP, so its contexts usually
                // start from other states than those of the first.
                const int qp = c_.sliceQp + Rand(-2, 2) * (s == 1 ? 1 : 0);
                sh.slice_qp_delta = qp - 26;
                sh.disable_deblocking_filter_idc = 1;
                SliceHeaderWithModel(&sh, idr ? 5 : 1, ref, w);
                // A failed ASSERT leaves only the function it stands in, so the failure has to be
                // looked for here before slice data follows a broken header.
                if (::testing::Test::HasFatalFailure()) return;
                WriteSliceData(w, sliceType, refs, qp, first, last, H, field, frame);
            });
        }
    }

    // Writes macroblocks first to last - 1 and the end of the slice. With CABAC a skip is a flag
    // in each macroblock and an end_of_slice_flag follows every one. With CAVLC skips are only
    // counted in run, and the count goes out before the next macroblock that isn't skipped, or
    // after the loop when the slice ends in skips.
    void WriteSliceData(BitStream* w, uint32_t sliceType, int refs, int sliceQp, uint32_t first,
                        uint32_t last, uint32_t, int field, std::vector<Expected>* frame) {
        CABACCompInfo enc;
        const bool cabac = c_.mode != 2;
        if (cabac) {
            InitCABACCompEngine(&enc, w);
            ASSERT_TRUE(InitCABACCompContext(&enc, static_cast<int>(sliceType), c_.idc,
                                             static_cast<signed char>(sliceQp)));
        }
        uint32_t run = 0;
        int qp = sliceQp;
        MbPredInfo& pi = *pi_;
        for (uint32_t a = first; a < last; ++a) {
            const int x = static_cast<int>(a % kWidth), y = static_cast<int>(a / kWidth);
            const int left = x > 0 ? static_cast<int>(a) - 1 : -1;
            const int up = y > 0 ? static_cast<int>(a - kWidth) : -1;
            const bool hasLeft = Available(left, static_cast<int>(a));
            const bool hasUp = Available(up, static_cast<int>(a));
            MacroBlockContext* ctx = &ctxs_[a];
            // A skipped macroblock keeps these zeros, which is what its neighbours need when they
            // choose their CAVLC tables.
            std::memset(&ctx->coeffNumbers, 0, sizeof ctx->coeffNumbers);
            CABACSEInfo* rec = &ctx->cabac;
            InvalidateCABACSEInfo(rec);
            // The record gets its storage now; the partitions are copied in once they are known,
            // so that later macroblocks can look them up.
            rec->parts = parts_[a].data();
            // The order the element writers expect: left, above, current. The fourth, the lower
            // macroblock of a left pair, exists only in MBAFF frames.
            CABACSEInfo* se[4] = {hasLeft ? &ctxs_[left].cabac : nullptr, hasUp ? &ctxs_[up].cabac : nullptr,
                                  rec, nullptr};
            // The macroblock before this one in coding order, which mb_qp_delta takes its context
            // from. It isn't always the left one: at the start of a row it is the last of the row
            // above.
            CABACSEInfo* prev = a > first ? &ctxs_[a - 1].cabac : nullptr;
            MacroBlock mb;
            std::memset(&mb, 0, sizeof mb);
            mb.sliceType = static_cast<uint8_t>(sliceType);
            mb.isCabac = cabac ? 1 : 0;
            mb.cabacEncoder = cabac ? &enc : nullptr;
            mb.transform8x8Mode = pps_.transform_8x8_mode_flag;
            mb.ctx = ctx;
            mb.ctxA = hasLeft ? &ctxs_[left] : nullptr;
            mb.ctxB = hasUp ? &ctxs_[up] : nullptr;
            mb.ctxPrev = a > first ? &ctxs_[a - 1] : nullptr;
            mb.currMbAddr = a;
            Expected ex;
            bool skipped = false;
            WriteMacroblock(&enc, w, se, prev, sliceType, refs, hasLeft, hasUp, &mb, field, &qp, &pi, &ex,
                            &skipped, &run);
            if (::testing::Test::HasFatalFailure()) return;
            // Field rows are interleaved into the frame: row 1 of the bottom field goes to frame
            // row 2 * 1 + 1 = 3.
            const uint32_t fy = field >= 0 ? 2 * static_cast<uint32_t>(y) + static_cast<uint32_t>(field)
                                           : static_cast<uint32_t>(y);
            (*frame)[fy * kWidth + static_cast<uint32_t>(x)] = ex;
            if (cabac) {
                // Follows skipped and I_PCM macroblocks too. The 1 after the last one is the
                // terminating bin that must come before the engine is released.
                PushMbLayerCABAC_EOSFlag(&enc, a + 1 == last);
            } else if (skipped) {
                ++run;
            }
        }
        if (cabac) {
            ReleaseCABACCompEngine(&enc);
        } else if (run > 0) {
            PushMbLayer_MbSkipRun(w, run);
        }
        rbsp_slice_trailing_bits_push(w);
    }

    // A random intra type that the neighbours allow; I_NxN only where every mode is
    // allowed (both neighbours present).
    void WriteMacroblock(CABACCompInfo* enc, BitStream* w, CABACSEInfo** se, CABACSEInfo* prev,
                         uint32_t sliceType, int refs, bool hasLeft, bool hasUp, MacroBlock* mb, int field,
                         int* qp, MbPredInfo* pi, Expected* ex, bool* skipped, uint32_t* run) {
        // In mode 0 each element goes out as soon as its value is drawn, so the order of this
        // function is the order of the syntax: skip flag, type, transform flag of I_NxN,
        // prediction, coded block pattern, transform flag of inter types, QP delta, residual. In
        // the other modes the values are only gathered, and finish passes them on together.
        CABACSEInfo* rec = se[2];
        const bool elements = c_.mode == 0;
        const size_t index = mb->currMbAddr;
        const uint32_t kind = SliceKind(sliceType);
        // One MbPredInfo is reused for all macroblocks, so the last one's partitions and modes
        // have to go.
        std::memset(pi, 0, sizeof *pi);
        pi->chromaFormatIdc = 1;
        pi->direct8x8Inference = 1;
        pi->numRefIdxL0ActiveMinus1 = static_cast<uint8_t>(refs - 1);
        pi->numRefIdxL1ActiveMinus1 = static_cast<uint8_t>(refs - 1);

        // Skip.
        if (kind != kSliceI) {
            const bool skip = Chance(15);
            // The skip flag is written here in both CABAC modes, as the macroblock writer is
            // called only for macroblocks that aren't skipped.
            if (c_.mode != 2) PushMbLayerCABAC_SkipFlag(enc, se, static_cast<int>(sliceType), skip ? 1 : 0);
            if (!skip && c_.mode == 2) {
                // CAVLC puts a run before each macroblock that isn't skipped, even when it is 0.
                PushMbLayer_MbSkipRun(w, *run);
                *run = 0;
            }
            *skipped = skip;
            if (skip) {
                // Later macroblocks take contexts from this record, so a skipped one has to show
                // no 8x8 transform and a QP delta of 0.
                rec->mbClass = kind == kSliceP ? kMbClassPSkip : kMbClassBSkip;
                rec->mbTypeInClass = 0;
                rec->transformSize8x8 = 0;
                rec->mbQpDelta = 0;
                ex->mbClass = rec->mbClass;
                // A skipped macroblock carries no QP delta and keeps the QP of the one before.
                ex->qp = *qp;
                ex->letter = kind == kSliceP ? 'S' : 'd';
                ex->checkPartition = false;
                return;
            }
        }

        // The type.
        uint8_t mbClass, type;
        const int pick = Rand(0, 99);
        if (kind == kSliceI || pick < 30) {
            mbClass = kMbClassI;
            const int i = Rand(0, 99);
            // About 5 in 100 are I_PCM, except in mode 1. Type 1 only stands for Intra_16x16 for
            // now; its real number is put together below.
            type = (i < 5 && c_.mode != 1) ? 25 : (i < 50 && hasLeft && hasUp) ? 0 : 1;
        } else if (kind == kSliceP) {
            mbClass = kMbClassP;
            type = static_cast<uint8_t>(Rand(0, 3));
        } else {
            mbClass = kMbClassB;
            type = static_cast<uint8_t>(Rand(0, 22));
        }
        const uint32_t intraOffset = kind == kSliceI ? 0 : kind == kSliceP ? 5 : 23;

        int lumaPattern = Rand(0, 15), chromaPattern = Rand(0, 2);
        if (mbClass == kMbClassI && type == 1) {
            // Intra_16x16 with a prediction mode the neighbours allow; the pattern is in the type.
            std::vector<int> modes = {2};
            if (hasUp) modes.push_back(0);
            if (hasLeft) modes.push_back(1);
            if (hasUp && hasLeft) modes.push_back(3);
            const int mode = modes[rng_() % modes.size()];
            lumaPattern = Chance(50) ? 15 : 0;
            // With mode 2, chroma pattern 1 and luma coded this is 1 + 2 + 4 + 12 = 19. Luma has
            // just two states in the type, so the pattern has to be 0 or 15.
            type = static_cast<uint8_t>(1 + mode + 4 * chromaPattern + 12 * (lumaPattern ? 1 : 0));
        }
        rec->mbClass = mbClass;
        rec->mbTypeInClass = type;
        rec->skipFlag = 0;
        ex->mbClass = mbClass;
        ex->typeInClass = type;
        const int code = static_cast<int>(type + (mbClass == kMbClassI ? intraOffset : 0));
        if (elements) {
            ASSERT_EQ(0, MacroBlockType_AE_Push(enc, se, static_cast<int>(sliceType), code));
        }

        if (mbClass == kMbClassI && type == 25 && c_.mode == 2) {
            // A hand-built CAVLC I_PCM: mb_type, zero bits to the byte boundary, the samples; its
            // blocks count 16 coefficients each for the neighbours' table choice.
            WriteUE(w, static_cast<uint32_t>(code));
            while (w->bitPos != 0)
                WriteBits(w, 0, 1);
            // 256 luma and twice 64 chroma samples of 8 bits each.
            for (int i = 0; i < 384; ++i)
                WriteBits(w, static_cast<uint32_t>(Rand(1, 255)), 8);
            std::memset(&mb->ctx->coeffNumbers, 16, sizeof mb->ctx->coeffNumbers);
            ex->pcm = true;
            // Only the reported QP is 0. The running *qp stays, so the next delta counts from the
            // QP before this macroblock.
            ex->qp = 0;
            ex->letter = 'P';
            return;
        }
        if (mbClass == kMbClassI && type == 25) {
            // I_PCM: the engine is flushed, the samples follow on a byte boundary, the engine starts again.
            ReleaseCABACCompEngine(enc);
            // The last bit of the engine's flush, which the release leaves to the caller; at the
            // end of a slice the stop bit takes this place.
            WriteBits(w, 1, 1);
            while (w->bitPos != 0)
                WriteBits(w, 0, 1);
            for (int i = 0; i < 384; ++i)
                WriteBits(w, static_cast<uint32_t>(Rand(1, 255)), 8);
            // Only the arithmetic coder starts anew. The contexts are not initialised again and
            // keep what they have learned in the slice.
            InitCABACCompEngine(enc, w);
            rec->numParts = 0;
            rec->intraChromaPredMode = 0;
            rec->transformSize8x8 = 0;
            rec->mbQpDelta = 0;
            ex->pcm = true;
            ex->qp = 0;
            ex->letter = 'P';
            return;
        }

        const bool iNxN = mbClass == kMbClassI && type == 0;
        uint8_t t8 = 0;
        // The context is 399 plus the number of available neighbours with the 8x8 transform, so
        // 399 to 401. The flag is also kept in the record for the macroblocks that follow.
        auto writeTransformFlag = [&](uint8_t flag) {
            int inc = 0;
            for (int i = 0; i < 2; ++i)
                if (se[i] != nullptr && se[i]->transformSize8x8) ++inc;
            AE_EncodeDecision(&enc->env, flag, &enc->contexts[399 + inc]);
            rec->transformSize8x8 = flag;
        };
        rec->transformSize8x8 = 0;
        // For I_NxN the flag comes before the prediction modes, because it decides whether sixteen
        // 4x4 or four 8x8 modes are coded.
        if (iNxN && pps_.transform_8x8_mode_flag) {
            t8 = Chance(50) ? 1 : 0;
            if (elements) writeTransformFlag(t8);
        }
        ASSERT_EQ(0, SetMbPredInfo(mbClass, type, t8, pi, 0));
        InterMbParts& ip = pi->interParts;
        // B_Direct_16x16 has no reference indices or mvds in the stream, so the whole prediction
        // step is passed over for it.
        const bool direct16 = pi->predSummary == kPredDirect;
        // The element writers read partition count and modes from the record, so this has to run
        // before each push of prediction data, and again once the sub-macroblock types have
        // changed the partitions.
        auto copyModes = [&]() {
            rec->numParts = ip.numParts;
            for (int p = 0; p < 16; ++p)
                rec->partPredMode[p] = p < ip.numParts ? ip.parts[p].predMode : 0;
        };
        // Mostly short values, but about 15 in 100 come from the wide range, which makes the long
        // escape codes of mvds appear.
        auto randomMvd = [&]() {
            return static_cast<int16_t>(Chance(85) ? Rand(-24, 24) : Rand(-2048, 2048));
        };
        MacroBlockHeader h = Zeroed<MacroBlockHeader>();
        if (mbClass == kMbClassI) {
            for (int i = 0; i < 16; ++i) {
                pi->prevIntra4x4PredModeFlag[i] = Chance(40) ? 1 : 0;
                // A remaining mode has three bits, hence 0 to 7. The 4x4 and the 8x8 set are both
                // filled, and t8 settles which one is used.
                pi->remIntra4x4PredMode[i] = static_cast<uint8_t>(Rand(0, 7));
            }
            for (int i = 0; i < 4; ++i) {
                pi->prevIntra8x8PredModeFlag[i] = Chance(40) ? 1 : 0;
                pi->remIntra8x8PredMode[i] = static_cast<uint8_t>(Rand(0, 7));
            }
            // Chroma modes are numbered differently from the Intra_16x16 ones above: 0 is DC, 1
            // horizontal, 2 vertical, 3 plane. So the left neighbour allows 1 here and the upper
            // one 2.
            std::vector<int> cmodes = {0};
            if (hasLeft) cmodes.push_back(1);
            if (hasUp) cmodes.push_back(2);
            if (hasUp && hasLeft) cmodes.push_back(3);
            pi->intraChromaPredMode = static_cast<uint8_t>(cmodes[rng_() % cmodes.size()]);
            copyModes();
            if (elements) MbPred_AE_Push(enc, se, 0, field < 0 ? 1 : 0, pi);
            ex->letter = iNxN ? 'i' : 'I';
        } else if (!direct16) {
            copyModes();
            // A list the partition doesn't predict from gets kRefIdxNone and not a stale or random
            // index.
            auto setRefs = [&](BiPartSrcDescriptor& d, int r0, int r1) {
                d.refIdxL0 =
                    (d.predMode == kPredL0 || d.predMode == kPredBi) ? static_cast<uint8_t>(r0) : kRefIdxNone;
                d.refIdxL1 =
                    (d.predMode == kPredL1 || d.predMode == kPredBi) ? static_cast<uint8_t>(r1) : kRefIdxNone;
            };
            // At this point only the 8x8 types, 3 in P and 22 in B, have four partitions; the
            // others have one or two.
            if (ip.numParts == 4) {
                const int maxSub = kind == kSliceP ? 3 : 12;
                for (int i = 0; i < 4; ++i)
                    h.subMbType[i] = Rand(0, maxSub);
                if (elements) {
                    ASSERT_EQ(0, SubMbTypes_AE_Push(enc, static_cast<int>(sliceType), h.subMbType));
                }
                ASSERT_EQ(0,
                          SetSubMbPredInfo(1, mbClass, h.subMbType, h.subPredMode, h.numSubParts, &ip, 0, 3));
                copyModes();
                for (int i = 0, p = 0; i < 4; ++i) {
                    // Drawn once per 8x8 block, since a reference index is coded once for it and
                    // all its sub-partitions share it.
                    const int r0 = Rand(0, refs - 1), r1 = Rand(0, refs - 1);
                    for (int s = 0; s < h.numSubParts[i]; ++s, ++p) {
                        setRefs(ip.parts[p], r0, r1);
                        for (int c = 0; c < 2; ++c) {
                            ip.parts[p].mvL0[c] = randomMvd();
                            ip.parts[p].mvL1[c] = randomMvd();
                        }
                    }
                }
                if (elements)
                    SubMbPred_AE_Push(enc, se, mbClass, type, h.subMbType, h.subPredMode, h.numSubParts, 0,
                                      field < 0 ? 1 : 0, pi);
            } else {
                for (unsigned p = 0; p < ip.numParts; ++p) {
                    setRefs(ip.parts[p], Rand(0, refs - 1), Rand(0, refs - 1));
                    for (int c = 0; c < 2; ++c) {
                        ip.parts[p].mvL0[c] = randomMvd();
                        ip.parts[p].mvL1[c] = randomMvd();
                    }
                }
                if (elements) MbPred_AE_Push(enc, se, 0, field < 0 ? 1 : 0, pi);
            }
        }
        if (mbClass == kMbClassP) {
            // Indexed by the P type: 16x16, 16x8, 8x16, 8x8.
            static const char kP[4] = {' ', '-', '|', '+'};
            ex->letter = '>';
            ex->partition = kP[type];
        } else if (mbClass == kMbClassB) {
            if (type == 0) {
                ex->letter = 'D';
                ex->checkPartition = false;
            } else if (type == 22) {
                ex->letter = 'X';
                ex->partition = '+';
            } else {
                // Bit 0 for list 0 and bit 1 for list 1, gathered over all partitions. A type with
                // one half from each list ends at 3 and is shown as X, just like a bipredicted
                // one.
                int lists = 0;
                for (unsigned p = 0; p < ip.numParts; ++p) {
                    const int m = ip.parts[p].predMode;
                    if (m == kPredL0 || m == kPredBi) lists |= 1;
                    if (m == kPredL1 || m == kPredBi) lists |= 2;
                }
                ex->letter = lists == 1 ? '>' : lists == 2 ? '<' : 'X';
                // The width is in the high byte and the height in the low one: 0x1008 is 16 wide
                // and 8 high, two halves one above the other.
                const uint16_t wh = mb_part_WidthHeight_in_B_MB[type];
                ex->partition = wh == 0x1010 ? ' ' : wh == 0x1008 ? '-' : '|';
            }
        }
        // No prediction push runs for this type, so the field is set here for the neighbours'
        // chroma mode contexts.
        if (direct16) rec->intraChromaPredMode = 0;
        // The neighbours' partitions are looked up through the stored layout.
        for (int p = 0; p < 16; ++p)
            parts_[index][p] = ip.parts[p];

        const bool i16 = mbClass == kMbClassI && type >= 1 && type <= 24;
        // Takes the patterns back out of the type, so the two can't disagree: for type 19, 18 / 12
        // = 1 gives luma 15, and (18 % 12) / 4 = 1 gives chroma 1.
        if (i16) {
            lumaPattern = (type - 1) / 12 ? 15 : 0;
            chromaPattern = ((type - 1) % 12) / 4;
        }
        rec->cbpLuma = static_cast<uint8_t>(lumaPattern);
        rec->cbpChroma = static_cast<uint8_t>(chromaPattern);
        // Intra_16x16 has no coded block pattern of its own. For the others luma takes the low
        // four bits and chroma the two above, so 15 with chroma 2 is 47.
        if (!i16 && elements) MbCodedBlockPattern_AE_Push(enc, se, lumaPattern | chromaPattern << 4);
        // The inter flag exists only when there is luma to transform and no sub-macroblock is
        // split below 8x8, which would give five or more partitions. I_NxN has already sent its
        // flag.
        if (!i16 && lumaPattern != 0 && pps_.transform_8x8_mode_flag && !iNxN && ip.numParts < 5 &&
            (!direct16 || pi->direct8x8Inference)) {
            t8 = Chance(50) ? 1 : 0;
            if (elements) writeTransformFlag(t8);
        }
        ResidualCoeff res;
        std::memset(&res, 0, sizeof res);
        const int framePicture = field < 0 ? 1 : 0;
        // Through the macroblock writer: the records it reads, then the whole macroblock.
        auto finish = [&](int delta) {
            h.mbClass = mbClass;
            h.mbTypeInClass = type;
            h.transformSize8x8 = t8;
            h.lumaCoded = static_cast<uint8_t>(lumaPattern);
            h.chromaCoded = static_cast<uint8_t>(chromaPattern);
            h.mbQpDelta = static_cast<int8_t>(delta);
            mb->header = &h;
            mb->predInfo = pi;
            mb->residual = &res;
            int bits = -1;
            ASSERT_EQ(0, PushMbLayer_Macroblock(mb, w, 0, framePicture, &bits));
        };
        // Without any residual no QP delta is coded, so the QP can't change. Intra_16x16 is the
        // exception: it always carries a delta.
        if (lumaPattern == 0 && chromaPattern == 0 && !i16) {
            rec->mbQpDelta = 0;
            ex->qp = *qp;
            if (!elements) finish(0);
            return;
        }
        int delta = Chance(60) ? 0 : Rand(-4, 4);
        if (Chance(5)) delta = Rand(-26, 25);
        // The sum has to stay within 0 to 51, so a delta that would leave it is dropped: at QP 45
        // a delta of 10 would give 55 and becomes 0.
        if (*qp + delta < 0 || *qp + delta > 51) delta = 0;
        // prev is the previous macroblock in coding order, not a neighbour: whether its delta was
        // nonzero picks the first context.
        if (elements) MbQpDelta_AE_Push(enc, prev, rec, delta);
        *qp += delta;
        ex->qp = *qp;

        // Never returns 0. Magnitudes from 15 up, about 15 in 100, are those that need the suffix
        // after the fourteen prefix bins in CABAC.
        auto level = [&]() {
            const int r = Rand(0, 99);
            int v = r < 60 ? 1 : r < 85 ? Rand(2, 14) : r < 97 ? Rand(15, 300) : Rand(301, 2047);
            return static_cast<int16_t>(Chance(50) ? -v : v);
        };
        auto fill = [&](int16_t* out, int n, int percent) {
            for (int i = 0; i < n; ++i)
                out[i] = Chance(percent) ? level() : 0;
        };
        // Drawn per macroblock, so sparse and dense blocks both occur.
        const int density = Rand(5, 60);
        if (i16) fill(res.levels + kResidualLumaDC, 16, density);
        // Each 4x4 block owns 16 slots. In Intra_16x16 its first level belongs to the DC block, so
        // only slots 1 to 15 are filled. Blocks outside the coded pattern are filled too; the
        // pattern decides what is written.
        for (int blk = 0; blk < 16; ++blk)
            fill(res.levels + kResidualLuma + 16 * blk + (i16 ? 1 : 0), i16 ? 15 : 16,
                 Chance(30) ? 0 : density);
        // As with Intra_16x16 luma, slot 0 stays empty, because the four DC levels of each chroma
        // plane have a block of their own.
        for (int k = 0; k < 4; ++k) {
            fill(res.levels + kResidualCb + 16 * k + 1, 15, Chance(40) ? 0 : density);
            fill(res.levels + kResidualCr + 16 * k + 1, 15, Chance(40) ? 0 : density);
        }
        fill(res.levels + kResidualCbDC, 4, 50);
        fill(res.levels + kResidualCrDC, 4, 50);
        CoeffNumbers counts = Zeroed<CoeffNumbers>();
        if (!elements) {
            if (t8) {
                // CAVLC 8x8 blocks: 64 levels in scan order as quadrant b8 of a 16x16 array.
                for (int b8 = 0; b8 < 4; ++b8) {
                    int16_t block[64];
                    fill(block, 64, ((lumaPattern >> b8) & 1) ? density : 0);
                    // The top left corner of the quadrant in rows of 16: for b8 = 3 it is 128 + 8
                    // = 136, row 8 and column 8. The levels written here replace those of the 4x4
                    // layout above.
                    int16_t* at = res.levels + kResidualLuma + 128 * (b8 >> 1) + 8 * (b8 & 1);
                    for (int i = 0; i < 64; ++i)
                        at[16 * (i / 8) + i % 8] = block[i];
                }
            }
            finish(delta);
            return;
        }
        if (!t8) {
            ResidualCABAC_Push(enc, se, framePicture, 0, &counts, &res);
            return;
        }
        // The 8x8 transform: each coded 8x8 block has no coded_block_flag and at least one level.
        for (int b8 = 0; b8 < 4; ++b8) {
            if (!((lumaPattern >> b8) & 1)) continue;
            int16_t block[64];
            fill(block, 64, density);
            // A sparse block can well come out empty: at 5 in 100 all 64 draws miss about once in
            // 27 blocks. The syntax has no way to say so once the pattern bit is set.
            if (std::all_of(block, block + 64, [](int16_t v) { return v == 0; }))
                block[Rand(0, 63)] = level();
            for (int k = 0; k < 4; ++k) {
                const int blk = 4 * b8 + k;
                // Turns the coding order of the 4x4 blocks into column and row: block 6 is at
                // column 2, row 1. All four blocks under the 8x8 one are marked as coded, for
                // neighbours that use the 4x4 transform and look at these bits.
                const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = (blk >> 3) * 2 + ((blk >> 1) & 1);
                rec->codedBlockFlags |= uint64_t{1} << (kCbfLuma + bx + 4 * by);
            }
            EXPECT_GT(ResidualBlockCABAC_Push(enc, se, kBlockLuma8x8, 0, mbClass == kMbClassI, 0, 0,
                                              framePicture, 0, block, 64),
                      0);
        }
        // Then chroma as in the 4x4 case.
        rec->cbpLuma = 0;
        ResidualCABAC_Push(enc, se, framePicture, 0, &counts, &res);
        rec->cbpLuma = static_cast<uint8_t>(lumaPattern);
    }
};

// ffmpeg's report of every picture, in output order: rows of five-character cells. Only
// the decoder that outputs the pictures counts (probing the input decodes too): the one
// that reports the last picture.
std::vector<std::vector<std::string>> FfmpegPictures(const std::string& out) {
    // Two passes are needed: which decoder reported last is known only after the whole text has
    // been read, so the lines are kept first and sorted out afterwards.
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string decoder;
    for (std::string line; std::getline(in, line);) {
        const size_t tag = line.find("[h264 @ "), at = line.find("] ");
        // A line counts only if the first closing bracket belongs to the h264 tag; lines of other
        // components are dropped.
        if (tag == std::string::npos || at == std::string::npos || at < tag) continue;
        // Overwritten by each report, so at the end it holds the tag of the decoder that reported
        // the last picture.
        if (line.compare(at + 2, 9, "New frame") == 0) decoder = line.substr(tag, at - tag);
        lines.push_back(line.substr(tag));
    }
    std::vector<std::vector<std::string>> pictures;
    for (const std::string& line : lines) {
        const size_t at = line.find("] ");
        if (line.compare(0, at, decoder) != 0) continue;
        const std::string text = line.substr(at + 2);
        if (text.rfind("New frame", 0) == 0) {
            pictures.emplace_back();
            continue;
        }
        // A row has at least 8 cells of 5 characters and starts with a QP in two places, such as "
        // 8" or "26". This keeps the decoder's other messages from being counted as rows.
        if (!pictures.empty() && text.size() >= 5 * kWidth &&
            (text[0] == ' ' || std::isdigit(static_cast<unsigned char>(text[0]))) &&
            std::isdigit(static_cast<unsigned char>(text[1])))
            pictures.back().push_back(text);
    }
    return pictures;
}

class CabacWrittenStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CabacWrittenStreams, FfmpegAndTheWalkDecodeEveryMacroblockAsWritten) {
    const StreamCase& c = GetParam();
    // Stands before the walk, so without ffmpeg neither of the two checks runs.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    for (uint32_t seed = 0; seed < 2; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Model 1 at QP 26 with seed 1 gives 6000 + 7 + 131 + 26 = 6164. The mode isn't part of
        // it, so cases with equal model and QP start from the same number and part where their
        // draws differ.
        Writer writer(
            c, 6000 + seed * 7 + static_cast<uint32_t>(c.idc) * 131 + static_cast<uint32_t>(c.sliceQp));
        std::vector<std::vector<Expected>> expected;
        const std::vector<uint8_t> stream = writer.Write(&expected);
        // An ASSERT inside the writer only leaves the writer's own function, so a half-written
        // stream has to be stopped here.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        // Our walk.
        H264Walker walker;
        const int walkStatus = walker.PushAnnexB(stream);
        ASSERT_EQ(kErrNone, walkStatus)
            << walker.lastError() << " in picture " << walker.pictures().size() - 1 << " after "
            << (walker.pictures().back().slices.empty() ? 0 : walker.pictures().back().slices.back().mbCount)
            << " macroblocks of its slice " << walker.pictures().back().slices.size();
        const std::vector<WalkedPicture>& walked = walker.pictures();
        for (size_t p = 0; p < walked.size(); ++p) {
            // The walk reports each field as a picture of its own, while expected holds whole
            // frames, so two walked pictures share one entry.
            const std::vector<Expected>& frame = expected[c.fields ? p / 2 : p];
            for (const WalkedSlice& s : walked[p].slices) {
                EXPECT_EQ(s.status, kErrNone);
                EXPECT_TRUE(s.endsOnTrailingBits) << "picture " << p;
                // CABAC: the engine reads just up to rbsp_stop_one_bit.
                if (c.mode != 2) {
                    EXPECT_EQ(s.cabacEndBit, s.stopBit + 1) << "picture " << p;
                }
            }
            for (uint32_t i = 0; i < kWidth * kFrameHeight; ++i) {
                const WalkedMacroblock& m = walked[p].mbs[i];
                if (!m.seen) continue;  // the other field
                EXPECT_EQ(m.mbClass, frame[i].mbClass) << "picture " << p << " mb " << i;
                // Skipped macroblocks have no mb_type in the stream, so only their class and QP
                // are compared.
                if (m.mbClass != kMbClassPSkip && m.mbClass != kMbClassBSkip) {
                    EXPECT_EQ(m.typeInClass, frame[i].typeInClass) << "picture " << p << " mb " << i;
                }
                EXPECT_EQ(m.qp, frame[i].qp) << "picture " << p << " mb " << i;
            }
        }

        // ffmpeg.
        ScopedTempDir dir;
        const std::string path = dir.Join("written.264");
        ASSERT_TRUE(WriteBinaryFile(path, stream));
        // The debug report goes to the error output, hence 2>&1. A single thread keeps the rows of
        // different pictures from mixing, and the explode and xerror options turn a decoding error
        // into a failing exit status.
        const ToolRun run = RunCommand(
            "ffmpeg -hide_banner -nostdin -threads 1 -debug mb_type+qp -err_detect explode -xerror -i " +
            ShellQuoted(path) + " -f null - 2>&1");
        ASSERT_EQ(run.status, 0) << run.out.substr(0, 6000);
        const auto pictures = FfmpegPictures(run.out);
        ASSERT_EQ(pictures.size(), expected.size()) << run.out.substr(0, 6000);
        for (size_t p = 0; p < pictures.size(); ++p) {
            ASSERT_EQ(pictures[p].size(), kFrameHeight) << "picture " << p;
            for (uint32_t y = 0; y < kFrameHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    // A cell such as "26>- " holds the QP in its first two places, then the type
                    // and the partition.
                    const std::string cell = pictures[p][y].substr(5 * x, 5);
                    const Expected& e = expected[p][y * kWidth + x];
                    const std::string where = "picture " + std::to_string(p) + " mb (" + std::to_string(x) +
                                              ", " + std::to_string(y) + ") cell '" + cell + "'";
                    EXPECT_EQ(std::stoi(cell.substr(0, 2)), e.qp) << where;
                    EXPECT_EQ(cell[2], e.letter) << where;
                    // Intra and I_PCM macroblocks have no inter partition to compare.
                    if (e.checkPartition && e.letter != 'i' && e.letter != 'I' && e.letter != 'P') {
                        EXPECT_EQ(cell[3], e.partition) << where;
                    }
                }
            }
        }
    }
}

// The frame cases cross the three models with QP 26, 8 and 45, since the starting states depend on
// both. The field cases take one model each at a QP of their own. The mode is left at 0, so these
// all go through the element writers.
INSTANTIATE_TEST_SUITE_P(
    Models, CabacWrittenStreams,
    ::testing::Values(
        StreamCase{"model0_qp26", 0, 26, false, true}, StreamCase{"model1_qp26", 1, 26, false, true},
        StreamCase{"model2_qp26", 2, 26, false, true}, StreamCase{"model0_qp8", 0, 8, false, true},
        StreamCase{"model1_qp8", 1, 8, false, true}, StreamCase{"model2_qp8", 2, 8, false, true},
        StreamCase{"model0_qp45", 0, 45, false, true}, StreamCase{"model1_qp45", 1, 45, false, true},
        StreamCase{"model2_qp45", 2, 45, false, true}, StreamCase{"fields_model0", 0, 30, true, true},
        StreamCase{"fields_model1", 1, 20, true, true}, StreamCase{"fields_model2", 2, 38, true, true}),
    [](const auto& info) { return std::string(info.param.name); });
// Through the macroblock writer, in both entropy modes.
INSTANTIATE_TEST_SUITE_P(MacroblockWriter, CabacWrittenStreams,
                         ::testing::Values(StreamCase{"cabac_qp26", 0, 26, false, false, 1},
                                           StreamCase{"cabac_fields", 0, 30, true, false, 1},
                                           StreamCase{"cavlc_qp26", 0, 26, false, true, 2},
                                           StreamCase{"cavlc_qp8", 0, 8, false, true, 2},
                                           StreamCase{"cavlc_fields", 0, 34, true, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
