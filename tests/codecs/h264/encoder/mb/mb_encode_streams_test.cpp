// Pictures coded macroblock by macroblock through the encoder's macroblock coding and
// written by the macroblock writer: a small writer in the test walks an I picture and two
// P pictures with modes drawn at random (every Intra_16x16 and chroma mode its neighbours
// allow, Intra_4x4 and (with transform_8x8_mode_flag) Intra_8x8 blocks of every allowed
// mode signalled through MbCompIntraCached, I_PCM,
// P_Skip, P_L0_16x16 with vectors across and far beyond the picture's edges coded through
// MbCompInterEncodeAndReconstruct with the 4x4 or the 8x8 transform) and two B pictures
// (B_Skip, B_Direct_16x16, every 16x16, 16x8 and 8x16 type, B_8x8 with every
// sub-macroblock type, vectors across and beyond the edges, spatial direct), QPs
// walking over 0-51, in CAVLC and CABAC (cabac_init_idc 0), with transform_8x8_mode_flag
// on and off (so that CABAC writes transform_size_8x8_flag of I_NxN), constrained intra
// prediction beside inter neighbours, cropped pictures and monochrome ones; and the same with
// the Intra_4x4 and Intra_8x8 modes decided by the mode decision's fast and RD drivers. ffmpeg decodes each stream with -err_detect explode and no message to
// pictures equal to the encoder's in-place reconstruction, and so does our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/cabac_mb_write.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/encoder/mb/intra_decision.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/mode_decision.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"
#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;

// Fills the object byte by byte, so a syntax element that the writer doesn't set afterwards goes
// out as 0. That is valid only for trivially copyable structs like the parameter sets and the
// slice header it is used for.
template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// One row of the test's table. The last three fields have defaults, so a row that stops after the
// QP range means unconstrained intra prediction and random modes: {"cavlc8x8", 176, 144, false,
// true, false, 10, 40} is CAVLC with the 8x8 transform, 4:2:0, and QPs from 10 to 40.
struct Case {
    const char* name;
    uint32_t width, height;  // displayed; coded sizes are multiples of 16
    bool cabac;
    bool t8;
    bool mono;
    int qpLow, qpHigh;  // the QP walk's range
    bool constrained = false;  // constrained_intra_pred_flag
    int decider = 0;  // Intra_4x4 and Intra_8x8 modes: 0 drawn at random, 1 the fast drivers, 2 the RD ones
};

// The coding-order number of the 4x4 block at row by, column bx. It tells whether the block above
// and to the right is already reconstructed: for block 6 (row 1, column 2) that is block 5, which
// is earlier; for block 3 (row 1, column 1) it is block 4, which is still to come.
constexpr int kZ[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};  // [by][bx]

// Writes one stream per object. Each picture's source is laid into frame_, and coding replaces it
// macroblock by macroblock with the reconstruction, so later blocks predict from exactly the
// samples a decoder will have. All random choices come from rng_ in coding order, so adding or
// moving a draw changes everything drawn after it.
class IntraWriter {
  public:
    // Keeps a reference to the case, which must outlive the writer. Sizes are rounded up to whole
    // macroblocks: 200 x 120 becomes 13 x 8 macroblocks, that is 208 x 128 samples.
    IntraWriter(const Case& c, uint32_t seed) : c_(c), rng_(seed) {
        mbW_ = (c.width + 15) / 16;
        mbH_ = (c.height + 15) / 16;
        sps_ = Zeroed<SeqParamSet>();
        sps_.profile_idc = 100;
        sps_.level_idc = 31;
        sps_.chroma_format_idc = c.mono ? 0 : 1;
        // MaxFrameNum and MaxPicOrderCntLsb are derived values kept beside the syntax elements and
        // must agree with them: log2_max_frame_num_minus4 stays 0, which gives 2^4 = 16, and the 4
        // below gives 2^8 = 256.
        sps_.MaxFrameNum = 16;
        sps_.log2_max_pic_order_cnt_lsb_minus4 = 4;
        sps_.MaxPicOrderCntLsb = 256;
        sps_.num_ref_frames = 2;
        sps_.pic_width_in_mbs_minus1 = mbW_ - 1;
        sps_.pic_height_in_map_units_minus1 = mbH_ - 1;
        sps_.frame_mbs_only_flag = 1;
        sps_.direct_8x8_inference_flag = 1;
        if (c.width % 16 != 0 || c.height % 16 != 0) {
            sps_.frame_cropping_flag = 1;
            // Crop offsets count in units of two luma samples for 4:2:0 and of one for monochrome.
            // 200 x 120 in 4:2:0 gives (208 - 200) / 2 = 4 to the right and (128 - 120) / 2 = 4 at
            // the bottom.
            sps_.frame_crop_right_offset = (16 * mbW_ - c.width) / (c.mono ? 1 : 2);
            sps_.frame_crop_bottom_offset = (16 * mbH_ - c.height) / (c.mono ? 1 : 2);
        }
        pps_ = Zeroed<PicParamSet>();
        pps_.entropy_coding_mode_flag = c.cabac ? 1 : 0;
        // Lets the slice header carry disable_deblocking_filter_idc. Without it the decoders would
        // run the loop filter, and their pictures would differ from the reconstruction, which is
        // not filtered here.
        pps_.deblocking_filter_control_present_flag = 1;
        pps_.transform_8x8_mode_flag = c.t8 ? 1 : 0;
        pps_.constrained_intra_pred_flag = c.constrained ? 1 : 0;
    }

    // The stream of `pictures` intra pictures; recon gets each reconstruction, cropped and
    // packed (Y, then Cb and Cr planes unless monochrome).
    std::vector<uint8_t> Write(int pictures, std::vector<std::vector<uint8_t>>* recon) {
        // Write returns a value, so gtest's ASSERT macros can't be used in it; failures are
        // recorded with EXPECT, and the test looks for fatal ones after the call.
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetSPS(&sps_, w)); });
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetPPS(&pps_, 0, 100, w)); });
        for (int p = 0; p < pictures; ++p) {
            if (frame_) refs_.push_back(std::move(frame_));
            frame_.reset(new Frame());
            EXPECT_EQ(ConstructFramePixels(static_cast<int>(16 * mbW_), static_cast<int>(16 * mbH_),
                                           &frame_->pixels, 1),
                      kErrNone);
            // The source has to be in place before coding, and the copy for the comparison has to
            // be taken after it, because both live in the same frame buffer.
            FillSource(p);
            Unit([&](BitStream* w) { WritePicture(p, w); });
            recon->push_back(Packed());
        }
        return out_;
    }

  private:
    const Case& c_;
    std::mt19937 rng_;
    uint32_t mbW_, mbH_;
    SeqParamSet sps_;
    PicParamSet pps_;
    h264_test::FramePtr frame_;
    std::vector<h264_test::FramePtr> refs_;
    std::vector<uint8_t> out_;
    BufMgtRefLists lists_{};

    // The gradient's slopes are drawn at picture 0 and kept, while shift_ grows by 3 a picture.
    // Successive pictures therefore resemble each other, and inter prediction has real motion to
    // follow.
    int fx_ = 1, fy_ = 1, shift_ = 0;

    // Both ends are included, and hi must not be below lo: Rand(-3, 3) takes the generator's value
    // modulo 7 and adds -3. Plain modulo arithmetic is used because mt19937's output is fixed by
    // the standard, whereas the results of the library's distributions are not.
    int Rand(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)); }

    // Runs one writer on a fresh zeroed buffer of 1 MiB, then frames what it wrote as a NAL unit
    // and appends that to the stream. Whatever write produces must fit in that buffer.
    void Unit(const std::function<void(BitStream*)>& write) {
        std::vector<uint8_t> buffer(1 << 20, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        write(&w);
        // A partly filled last byte counts as a whole one: 12 full bytes and 3 more bits make a
        // length of 13.
        const unsigned length = static_cast<unsigned>(w.cur - w.start) + (w.bitPos ? 1 : 0);
        // The vector is first given the worst-case size that framing can need, then cut down to
        // the size BuildNALUnit reports.
        std::vector<uint8_t> framed(MaxFramedNALUSize(length));
        framed.resize(BuildNALUnit(buffer.data(), length, framed.data()));
        out_.insert(out_.end(), framed.begin(), framed.end());
    }

    // Smooth gradients with texture and noise, so that every mode has something to predict.
    void FillSource(int picture) {
        FramePixels& p = frame_->pixels;
        if (picture > 0) {
            shift_ += 3;  // the texture moves
        } else {
            fx_ = Rand(1, 5);
            fy_ = Rand(1, 5);
        }
        const int fx = fx_, fy = fy_, noise = Rand(0, 40);
        // Covers the coded size rather than the displayed one, so macroblocks that reach into the
        // cropped margin have a defined source too. The sum is clamped because the gradient soon
        // leaves the range of a byte.
        for (int y = 0; y < 16 * static_cast<int>(mbH_); ++y)
            for (int x = 0; x < 16 * static_cast<int>(mbW_); ++x)
                p.lumaOrigin[y * p.lumaStride + x] = static_cast<uint8_t>(std::clamp(
                    fx * x + fy * y + (((x + shift_) / 8 + y / 8) % 2) * 30 + Rand(0, noise) - noise / 2, 0, 255));
        // Chroma rows hold Cb and Cr interleaved, Cb in even columns, so a row is as wide as a
        // luma row while there are half as many rows. The two components get different slopes, so
        // swapping them would show up in the comparison.
        for (int y = 0; y < 8 * static_cast<int>(mbH_); ++y)
            for (int x = 0; x < 16 * static_cast<int>(mbW_); ++x)
                p.chromaOrigin[y * p.chromaStride + x] =
                    static_cast<uint8_t>(std::clamp(128 + (x & 1 ? 2 : -3) * (y - x / 2) + Rand(0, 9), 0, 255));
    }

    // Takes the displayed area out of the coded frame and separates the interleaved chroma into
    // planes, the layout of the yuv420p output it is compared with. A monochrome case returns
    // after the luma plane.
    std::vector<uint8_t> Packed() const {
        const FramePixels& p = frame_->pixels;
        std::vector<uint8_t> out;
        for (uint32_t y = 0; y < c_.height; ++y)
            out.insert(out.end(), p.lumaOrigin + y * p.lumaStride, p.lumaOrigin + y * p.lumaStride + c_.width);
        if (c_.mono) return out;
        for (int comp = 0; comp < 2; ++comp)
            for (uint32_t y = 0; y < c_.height / 2; ++y)
                for (uint32_t x = 0; x < c_.width / 2; ++x)
                    out.push_back(p.chromaOrigin[y * p.chromaStride + 2 * x + comp]);
        return out;
    }

    // Picture 0 is an IDR I picture, picture 1 a P picture predicted from it, and the
    // pictures after them non-reference B pictures whose list 0 holds the P picture and
    // list 1 the I picture (the default order once both lists came out the same), with
    // spatial direct prediction; the order counts rise, so that the output order is the
    // coding order.
    void WritePicture(int index, BitStream* w) {
        const bool inter = index > 0;
        const bool bipred = index > 1;
        // Values 5 to 9 are the slice types that also promise the same type for the whole picture;
        // modulo 5 they give P (0), B (1) and I (2), which is how CodeMacroblock tests them.
        const uint32_t sliceType = bipred ? 6 : inter ? 5 : 7;
        SliceHeader sh = Zeroed<SliceHeader>();
        sh.slice_type = sliceType;
        // The four pictures get frame_num 0, 1, 2, 2. It rises after a reference picture, and the
        // first B picture isn't one, so the second B picture repeats the number.
        sh.frame_num = static_cast<uint32_t>(std::min(index, 2));
        sh.pic_order_cnt_lsb = static_cast<uint32_t>(2 * index);
        sh.direct_spatial_mv_pred_flag = 1;
        const int sliceQp = Rand(c_.qpLow, c_.qpHigh);
        // The delta counts from 26 because pic_init_qp_minus26 was left at 0 in the picture
        // parameter set: a slice QP of 20 is written as -6.
        sh.slice_qp_delta = sliceQp - 26;
        sh.disable_deblocking_filter_idc = 1;
        ASSERT_EQ(kErrNone, PushSliceHeader(&sh, &sps_, &pps_, inter ? 1 : 5, bipred ? 0 : 1, w));
        CABACCompInfo enc;
        if (c_.cabac) {
            // The arithmetic coder starts on the same bit stream, so the slice header must be
            // complete first. Its contexts are initialised from the slice type and the slice QP
            // and must match what the decoder derives from that header.
            InitCABACCompEngine(&enc, w);
            ASSERT_TRUE(InitCABACCompContext(&enc, static_cast<int>(sliceType), 0, static_cast<signed char>(sliceQp)));
        }
        lists_ = {};
        if (bipred) {
            lists_.refPicList0[0] = refs_[1].get();
            lists_.refPicList1[0] = refs_[0].get();
            lists_.numRefL0 = lists_.numRefL1 = 1;
            lists_.colocated = refs_[0].get();
        } else if (inter) {
            lists_.refPicList0[0] = refs_.back().get();
            lists_.numRefL0 = 1;
        }
        const uint32_t count = mbW_ * mbH_;
        // One context and 16 motion descriptors for each macroblock, kept for the whole picture
        // because later macroblocks read those of their neighbours. The vectors are sized once:
        // resizing them would leave the stored pointers dangling.
        std::vector<MacroBlockContext> ctxs(count);
        std::vector<std::array<BiPartSrcDescriptor, 16>> parts(count);
        for (uint32_t a = 0; a < count; ++a) {
            MbCtxReset(1, &ctxs[a]);
            // 0x22 in the mode entries marks a macroblock as not intra. It is the starting state,
            // and the check of usable neighbours under constrained intra prediction looks for it.
            std::memset(ctxs[a].intraPredModes, 0x22, sizeof ctxs[a].intraPredModes);
            std::memset(&ctxs[a].coeffNumbers, 0, sizeof ctxs[a].coeffNumbers);
            ctxs[a].parts = parts[a].data();
            ctxs[a].cabac.parts = parts[a].data();
        }
        // The QP that a decoder holds at this point, the base of the next mb_qp_delta. It starts
        // at the slice QP and moves only when a macroblock actually transmits a delta.
        int qp = sliceQp;
        uint32_t run = 0;
        for (uint32_t a = 0; a < count; ++a) {
            bool skipped = false;
            CodeMacroblock(a, sliceType, ctxs, &enc, w, &qp, &run, &skipped);
            // A failed ASSERT returns only from the function it stands in, so the caller has to
            // look for it here to stop coding the picture.
            if (::testing::Test::HasFatalFailure()) return;
            // CABAC needs an end-of-slice flag after each macroblock, a skipped one included, and
            // it is 1 just for the last. CAVLC instead counts skipped macroblocks in run, and a
            // run still open at the end of the slice is written after the loop.
            if (c_.cabac) PushMbLayerCABAC_EOSFlag(&enc, a + 1 == count);
            if (skipped) ++run;
        }
        if (c_.cabac) {
            ReleaseCABACCompEngine(&enc);
        } else if (run > 0) {
            PushMbLayer_MbSkipRun(w, run);
        }
        rbsp_slice_trailing_bits_push(w);
    }

    // Marks the macroblock's descriptors as those of an intra macroblock for its
    // neighbours' vector prediction.
    static void IntraDescriptors(BiPartSrcDescriptor* d) {
        // With no reference index in either list, the entries offer no vector to the neighbours'
        // motion prediction. All 16 are reset, since any of them may border a later macroblock.
        for (int i = 0; i < 16; ++i) {
            d[i] = {};
            d[i].refIdxL0 = d[i].refIdxL1 = kRefIdxNone;
            d[i].predMode = kPredIntra16x16;
            d[i].layout = kLayoutIntra;
        }
    }

    // Codes and writes one macroblock: it binds the records and neighbours, draws a kind, builds
    // the prediction and levels, leaves the reconstruction in the frame and pushes the syntax. It
    // updates qpPrev and run for the next macroblock, and skipped tells the caller to lengthen the
    // run.
    void CodeMacroblock(uint32_t a, uint32_t sliceType, std::vector<MacroBlockContext>& ctxs, CABACCompInfo* enc,
                        BitStream* w, int* qpPrev, uint32_t* run, bool* skipped) {
        const uint32_t x = a % mbW_, y = a / mbW_;
        const bool hasLeft = x > 0, hasUp = y > 0, hasUpRight = y > 0 && x + 1 < mbW_;
        MacroBlockHeader header{};
        MbPredInfo pi{};
        ResidualCoeff residual{};
        auto mb = std::make_unique<MacroBlock>();
        auto chosen = std::make_unique<LumaPossibility>();
        MacroBlockSetInAndOut(&header, &pi, &ctxs[a], &residual, mb.get());
        mb->mbX = x;
        mb->mbY = y;
        mb->currMbAddr = a;
        mb->picWidthInMbs = mbW_;
        mb->sliceType = static_cast<uint8_t>(sliceType);
        mb->isCabac = c_.cabac ? 1 : 0;
        mb->cabacEncoder = c_.cabac ? enc : nullptr;
        mb->transform8x8Mode = pps_.transform_8x8_mode_flag;
        // Left, above, above right and above left, null outside the picture. These say merely that
        // a neighbour exists; whether intra prediction may use its samples is worked out
        // separately below.
        mb->ctxA = hasLeft ? &ctxs[a - 1] : nullptr;
        mb->ctxB = hasUp ? &ctxs[a - mbW_] : nullptr;
        mb->ctxC = hasUpRight ? &ctxs[a - mbW_ + 1] : nullptr;
        mb->ctxD = hasUp && hasLeft ? &ctxs[a - mbW_ - 1] : nullptr;
        // The previous macroblock in coding order, which for the first column is the last one of
        // the row above and not a spatial neighbour.
        mb->ctxPrev = a > 0 ? &ctxs[a - 1] : nullptr;
        mb->currFrame = frame_.get();
        mb->refLists = &lists_;
        mb->refPicList1 = lists_.refPicList1;
        mb->numRefL0 = static_cast<uint32_t>(lists_.numRefL0);
        mb->numRefL1 = static_cast<uint32_t>(lists_.numRefL1);
        mb->colocatedFrameInfo = lists_.colocated;
        mb->mbRowForGrid = y;
        mb->chosenLuma = chosen.get();
        InvalidateCABACSEInfo(&ctxs[a].cabac);
        ctxs[a].cabac.parts = ctxs[a].parts;
        pi.chromaFormatIdc = c_.mono ? 0 : 1;
        pi.constrainedIntraPred = c_.constrained ? 1 : 0;
        pi.direct8x8Inference = 1;
        pi.directSpatial = 1;
        header.mbClass = kMbClassI;
        // What intra prediction may use: under constrained intra prediction only intra
        // neighbours.
        auto usable = [&](bool exists, uint32_t n) {
            // exists is tested first because the index wraps round for a missing neighbour: for
            // macroblock 0, a - 1 is 4294967295. Entries 0-15 hold the 4x4 modes and those from 16
            // on the 8x8 modes, and a macroblock may have set just one group, so it counts as
            // inter only when both still hold 0x22.
            return exists && (!c_.constrained || !(ctxs[n].intraPredModes[0] == 0x22 &&
                                                   ctxs[n].intraPredModes[16] == 0x22));
        };
        const bool iLeft = usable(hasLeft, a - 1), iUp = usable(hasUp, a - mbW_);
        const bool iUpRight = usable(hasUpRight, a - mbW_ + 1), iUpLeft = usable(hasUp && hasLeft, a - mbW_ - 1);

        // The QP walks by small steps over the case's range.
        const int qp = std::clamp(*qpPrev + Rand(-3, 3), c_.qpLow, c_.qpHigh);
        // Just the wish for this macroblock. Skipped macroblocks, I_PCM and those without coded
        // coefficients don't transmit it, and the walk then goes on from the old QP.
        header.qp = static_cast<uint8_t>(qp);
        FramePixels& px = frame_->pixels;
        uint8_t* luma = px.lumaOrigin + (y * px.lumaStride + x) * 16;
        const int kind = Rand(0, 19);
        CABACSEInfo* se[4] = {mb->ctxA != nullptr ? &mb->ctxA->cabac : nullptr,
                              mb->ctxB != nullptr ? &mb->ctxB->cabac : nullptr, &ctxs[a].cabac, nullptr};
        const bool interPicture = sliceType % 5 == 0 || sliceType % 5 == 1;
        if (interPicture) {
            const bool skip = kind < 3;
            if (c_.cabac) PushMbLayerCABAC_SkipFlag(enc, se, static_cast<int>(sliceType), skip ? 1 : 0);
            // In CAVLC a run goes before each macroblock that isn't skipped, even a run of 0, and
            // a skipped one writes nothing itself. CABAC has written a flag for either case above.
            if (!skip && !c_.cabac) {
                PushMbLayer_MbSkipRun(w, *run);
                *run = 0;
            }
            *skipped = skip;
            if (kind < 12) {
                if (sliceType % 5 == 1) {
                    CodeBipred(mb.get(), skip, qp, qpPrev, w);
                } else {
                    CodeInter(mb.get(), skip, qp, qpPrev, w);
                }
                return;
            }
        }
        IntraDescriptors(ctxs[a].parts);
        if (kind == 0 || kind == 19) {
            // I_PCM: the source itself, which is then its reconstruction.
            header.mbTypeInClass = 25;
            pi.predSummary = kPredIntra16x16;
            // The level array carries the raw samples here. The frame isn't touched, so the source
            // stays behind as the reconstruction that later macroblocks predict from.
            for (int i = 0; i < 256; ++i)
                residual.levels[kResidualLuma + i] = luma[(i / 16) * px.lumaStride + i % 16];
            uint8_t* chroma = px.chromaOrigin + y * 8 * px.chromaStride + 16 * x;
            for (int i = 0; i < 64; ++i) {
                residual.levels[kResidualCb + i] = chroma[(i / 8) * px.chromaStride + 2 * (i % 8)];
                residual.levels[kResidualCr + i] = chroma[(i / 8) * px.chromaStride + 2 * (i % 8) + 1];
            }
            // Neighbours that derive their predicted mode from this macroblock must see DC (2), as
            // the standard treats I_PCM, and no longer the inter mark.
            std::memset(ctxs[a].intraPredModes, 2, sizeof ctxs[a].intraPredModes);
            int bits = 0;
            ASSERT_EQ(0, PushMbLayer_Macroblock(mb.get(), w, 0, 1, &bits));
            return;  // the QP stays
        }
        // Chroma mode among those the neighbours allow: DC, horizontal (left), vertical
        // (top), plane (both).
        std::vector<int> chromaModes = {0};
        // Numbered differently from the Intra_16x16 modes below: for chroma 0 is DC and 2
        // vertical, for luma 0 is vertical and 2 DC. Plane also needs the corner sample above
        // left.
        if (iLeft) chromaModes.push_back(1);
        if (iUp) chromaModes.push_back(2);
        if (iLeft && iUp && iUpLeft) chromaModes.push_back(3);
        pi.intraChromaPredMode = static_cast<uint8_t>(chromaModes[static_cast<size_t>(Rand(0, static_cast<int>(chromaModes.size()) - 1))]);
        const ExpandedQP eqp = ExpandQP(qp);
        if (kind < 10 || (interPicture && kind < 15)) {
            // Intra_16x16: vertical (top), horizontal (left), DC, plane (both).
            std::vector<int> modes = {2};
            if (iUp) modes.push_back(0);
            if (iLeft) modes.push_back(1);
            if (iLeft && iUp && iUpLeft) modes.push_back(3);
            const int mode = modes[static_cast<size_t>(Rand(0, static_cast<int>(modes.size()) - 1))];
            // The frame serves as both source and reference: inside the macroblock it still holds
            // the source, while the row above and the column to the left are already
            // reconstructed.
            MyIntraPredFwd(luma, px.lumaStride, luma, px.lumaStride, chosen->prediction, chosen->residual, iUp,
                           iLeft, mode);
            const int cbp = LossifyResidualForAMacroblock_LumaIntra16x16(
                chosen->residual, eqp, chosen->reconResidual, residual.levels + kResidualLumaDC,
                residual.levels + kResidualLuma, 0, nullptr, 0);
            chosen->codedFlags[0] = static_cast<uint8_t>(cbp);
            pi.intra16x16PredMode = static_cast<uint8_t>(mode);
            header.mbTypeInClass = 1;
        } else if (c_.t8 && Rand(0, 1) != 0) {
            // Intra_8x8, block by block on the picture reconstructed so far.
            header.mbTypeInClass = 0;
            header.transformSize8x8 = 1;
            uint8_t* modes8 = ctxs[a].intraPredModes + 16;
            if (c_.decider != 0) {
                Decide(mb.get(), true, &ctxs[a], chosen.get(), &residual);
            } else for (int k = 0; k < 4; ++k) {
                const int bx = k & 1, by = k >> 1;
                IntraAvailability av;
                // Blocks run 0, 1 over 2, 3. Inside the macroblock, a neighbour counts once it is
                // coded: above right of block 2 lies block 1, which is done, whereas for block 3
                // it lies in the next macroblock and is not. At the border the macroblock's own
                // neighbours decide.
                av.left = bx > 0 || iLeft;
                av.top = by > 0 || iUp;
                av.topLeft = k == 0 ? iUpLeft : k == 1 ? iUp : k == 2 ? iLeft : true;
                av.topRight = k == 0 ? iUp : k == 1 ? iUpRight : k == 2;
                const int mode = DrawNxNMode(av);
                uint8_t* block = luma + 8 * by * px.lumaStride + 8 * bx;
                Intra8x8Pieces pieces;
                MySetup8x8IntraFwdPrediction_residual(block, px.lumaStride, &av, &pieces);
                alignas(16) uint8_t pred[64];
                alignas(16) int16_t res[64], rec[64], lv[64];
                MyIntraPredFwdDoOneIntra8x8Luma(&pieces, block, px.lumaStride, pred, res, mode);
                const int coded =
                    LossifyResidualForAMacroblock_LumaIntra_8x8Transform(res, 8, eqp, rec, lv, 0, 0, nullptr);
                // A coded block sets the bit of its 8x8 quarter, so block 2 gives 4. The 4x4 path
                // below does the same through b >> 2: its block 9 also gives 4.
                chosen->codedFlags[k] = static_cast<uint8_t>(coded != 0 ? 1 << k : 0);
                // The writer's levels of an 8x8 block: eight rows of eight, 16 apart, at the
                // block's place.
                for (int r = 0; r < 8; ++r)
                    std::memcpy(residual.levels + kResidualLuma + 128 * by + 8 * bx + 16 * r, lv + 8 * r, 16);
                // The trial's arrays are 16 samples wide, so each 8x8 block is scattered into its
                // place. The clamped sum also goes into the frame straight away, since the next
                // block predicts from it.
                for (int r = 0; r < 8; ++r)
                    for (int cc = 0; cc < 8; ++cc) {
                        const int i = (8 * by + r) * 16 + 8 * bx + cc;
                        chosen->prediction[i] = pred[8 * r + cc];
                        chosen->residual[i] = res[8 * r + cc];
                        chosen->reconResidual[i] = rec[8 * r + cc];
                        block[r * px.lumaStride + cc] =
                            static_cast<uint8_t>(std::clamp(pred[8 * r + cc] + rec[8 * r + cc], 0, 255));
                    }
                // An 8x8 block's mode fills four consecutive entries, one for each 4x4 block it
                // covers.
                std::memset(modes8 + 4 * k, mode, 4);
            }
        } else {
            // Intra_4x4, block by block on the picture reconstructed so far.
            header.mbTypeInClass = 0;
            header.transformSize8x8 = 0;
            if (c_.decider != 0) {
                Decide(mb.get(), false, &ctxs[a], chosen.get(), &residual);
            } else for (int b = 0; b < 16; ++b) {
                // Unpacks the coding order into a column and a row: for b = 6 (binary 0110) the
                // column is 1 * 2 + 0 = 2 and the row 0 * 2 + 1 = 1.
                const int bx = ((b >> 2) & 1) * 2 + (b & 1), by = ((b >> 3) & 1) * 2 + ((b >> 1) & 1);
                IntraAvailability av;
                av.left = bx > 0 || iLeft;
                av.top = by > 0 || iUp;
                av.topLeft = bx > 0 ? (by > 0 || iUp) : (by > 0 ? iLeft : iUpLeft);
                if (by == 0) {
                    av.topRight = bx < 3 ? iUp : iUpRight;
                } else {
                    // The rightmost column has no usable block above right below the first row,
                    // because the macroblock to the right isn't coded yet. The column test also
                    // keeps the table index in range.
                    av.topRight = bx < 3 && kZ[by - 1][bx + 1] < b;
                }
                const int mode = DrawNxNMode(av);
                uint8_t* block = luma + 4 * by * px.lumaStride + 4 * bx;
                Intra4x4Pieces pieces;
                MySetup4x4IntraFwdPrediction(block, px.lumaStride, &av, &pieces);
                uint8_t pred[16];
                int16_t res[16], rec[16];
                MyIntraPredFwdDoOneIntra4x4Luma(&pieces, block, px.lumaStride, pred, res, mode);
                const int coded = LossifyOneResidualForASubblock_LumaIntra4x4(
                    res, 4, eqp, 7, rec, residual.levels + kResidualLuma + 16 * b, 0);
                chosen->codedFlags[b] = static_cast<uint8_t>(coded != 0 ? 1 << (b >> 2) : 0);
                for (int r = 0; r < 4; ++r)
                    for (int cc = 0; cc < 4; ++cc) {
                        const int i = (4 * by + r) * 16 + 4 * bx + cc;
                        chosen->prediction[i] = pred[4 * r + cc];
                        chosen->residual[i] = res[4 * r + cc];
                        chosen->reconResidual[i] = rec[4 * r + cc];
                        block[r * px.lumaStride + cc] =
                            static_cast<uint8_t>(std::clamp(pred[4 * r + cc] + rec[4 * r + cc], 0, 255));
                    }
                ctxs[a].intraPredModes[b] = static_cast<uint8_t>(mode);
            }
        }
        // Works from the trial in chosen and the levels filled above, and has to run before the
        // test below, which reads the coded flags it leaves in the header.
        ASSERT_EQ(0, MbCompIntraCached(mb.get()));
        const bool i16 = header.mbTypeInClass != 0;
        // mb_qp_delta is present for Intra_16x16, or when there are coded coefficients. With a
        // previous QP of 30 and 32 wanted, the delta is 2; if nothing is coded, qpPrev must stay
        // 30, or each later delta would be off by 2 in the decoder.
        if (i16 || header.lumaCoded != 0 || header.chromaCoded != 0) {
            header.mbQpDelta = static_cast<int8_t>(qp - *qpPrev);
            *qpPrev = qp;
        }
        int bits = 0;
        ASSERT_EQ(0, PushMbLayer_Macroblock(mb.get(), w, 0, 1, &bits));
    }

    // The macroblock's Intra_4x4 or Intra_8x8 modes decided by a driver of the mode decision on
    // a candidate record, then bound back to the writer's own records: the modes into the
    // context, the luma trial into chosen, its levels into the residual.
    void Decide(MacroBlock* mb, bool eightByEight, MacroBlockContext* own, LumaPossibility* chosen,
                ResidualCoeff* residual) {
        // The driver's state is cleared as a whole, so the settings not assigned here are 0. The
        // candidate record is a copy of the current header, prediction info and context, and the
        // driver's result is read back from that copy.
        auto md = std::make_unique<ModeDecision>();
        std::memset(static_cast<void*>(md.get()), 0, sizeof *md);
        md->constrainedIntraPred = c_.constrained ? 1 : 0;
        md->intraDecisionMethod = c_.decider == 1 ? 2 : 0;
        auto rec = std::make_unique<MbMode>();
        rec->header = *mb->header;
        rec->predInfo = *mb->predInfo;
        rec->ctx = *own;
        // The usual H.264 rate-distortion weight: 0.85 at QP 12, doubling every 3 steps, so 0.85 *
        // 64 = 54.4 at QP 30.
        rec->lambda = 0.85 * std::pow(2.0, (mb->header->qp - 12) / 3.0);
        // The writer's own records are remembered before the driver runs, because mb is bound to
        // them again afterwards and the final coding and writing must use these and not the
        // candidate's.
        MacroBlockHeader* header = mb->header;
        MbPredInfo* pi = mb->predInfo;
        // The largest possible cost as the budget keeps the fast driver from stopping early, which
        // would leave blocks undecided; hence the check that it returns 0.
        RdCost budget{0, 0, 0xFFFFFFFFu, 0.0};
        if (c_.decider == 1) {
            const int stopped = eightByEight ? Intra8x8ModeDecision_Fast(&budget, mb, md.get(), 0, rec.get())
                                             : Intra4x4ModeDecision_Fast(&budget, mb, md.get(), 0, rec.get());
            EXPECT_EQ(stopped, 0);
            EXPECT_GE(rec->rdCost.bits, 32u);  // at least two bits a 4x4 block, eight an 8x8 one
        } else if (eightByEight) {
            Intra8x8ModeDecision_RdOpt(mb, md.get(), 0, rec.get());
        } else {
            Intra4x4ModeDecision_RdOpt(mb, md.get(), 0, rec.get());
        }
        std::memcpy(own->intraPredModes, rec->ctx.intraPredModes, sizeof own->intraPredModes);
        MacroBlockSetInAndOut(header, pi, own, residual, mb);
        mb->chosenLuma = chosen;
        *chosen = rec->luma;
        for (int b = 0; b < 16; ++b)
            std::memcpy(residual->levels + kResidualLuma + 16 * b, rec->luma.blockCoeffs[b], sizeof rec->luma.blockCoeffs[b]);
        header->transformSize8x8 = eightByEight ? 1 : 0;
    }

    // A 4x4 or 8x8 intra mode among those the block's neighbours allow.
    int DrawNxNMode(const IntraAvailability& av) {
        // DC needs no neighbours and is always possible. Modes 3 and 7 read above right as well,
        // but the standard repeats the last upper sample when those are missing, so the upper row
        // is enough. Modes 4 to 6 run through the corner and need all three sides.
        std::vector<int> modes = {2};
        if (av.top) {
            modes.push_back(0);
            modes.push_back(3);
            modes.push_back(7);
        }
        if (av.left) {
            modes.push_back(1);
            modes.push_back(8);
        }
        if (av.top && av.left && av.topLeft) {
            modes.push_back(4);
            modes.push_back(5);
            modes.push_back(6);
        }
        return modes[static_cast<size_t>(Rand(0, static_cast<int>(modes.size()) - 1))];
    }

    // P_Skip, or P_L0_16x16 at a vector drawn near the predictor, across the picture's
    // edges or far beyond them.
    void CodeInter(MacroBlock* mb, bool skip, int qp, int* qpPrev, BitStream* w) {
        MacroBlockHeader& header = *mb->header;
        MbPredInfo& pi = *mb->predInfo;
        alignas(16) uint8_t luma[256], chroma[128];
        if (skip) {
            // A skipped macroblock transmits no QP, so it takes the previous one. Its motion is
            // derived by the decoder's own functions and no residual is passed, so the stored
            // picture is the plain prediction.
            header.qp = static_cast<uint8_t>(*qpPrev);
            ASSERT_EQ(0, DecodeSkippedMacroBlockLayer(mb));
            ASSERT_EQ(0, DecodeMotionVector(mb));
            InterpolationCacheCalculatePredictionThenAddResidual(mb, nullptr, nullptr, luma, chroma);
            StoreMbToCurrFrame(mb, luma, chroma);
            mb->ctx->cabac.mbQpDelta = 0;
            return;
        }
        header.mbClass = kMbClassP;
        header.mbTypeInClass = 0;
        ASSERT_EQ(0, SetPredInfo(1, pi.chromaFormatIdc, &header, &pi));
        BiPartSrcDescriptor& part = pi.interParts.parts[0];
        part.refIdxL0 = 0;
        part.refIdxL1 = kRefIdxNone;
        part.predMode = kPredL0;
        int16_t mvp[4] = {0, 0, 0, 0};
        // The descriptor holds the difference from the predictor, as the stream does, and
        // DecodeMotionVector turns it into the vector. With a predictor of 10 and a drawn vector
        // of -86, -96 is stored.
        MoVecDecoGetMvp(mb, 0, mvp);
        // In quarter samples: two draws in ten reach up to 300 samples away, the others up to 24.
        // The clamps below keep vectors within -512 to 511.75 samples across and -128 to 127.75
        // down.
        const int reach = Rand(0, 9) < 2 ? 4 * 300 : 4 * 24;
        const int mvx = std::clamp(mvp[0] + Rand(-reach, reach), -2048, 2047);
        const int mvy = std::clamp(mvp[1] + Rand(-reach, reach), -512, 511);
        part.mvL0[0] = static_cast<int16_t>(mvx - mvp[0]);
        part.mvL0[1] = static_cast<int16_t>(mvy - mvp[1]);
        ASSERT_EQ(0, DecodeMotionVector(mb));
        header.transformSize8x8 = c_.t8 && Rand(0, 1) != 0 ? 1 : 0;
        // Must come before the store, since the frame still holds this macroblock's source, and
        // storing the reconstruction overwrites it.
        ASSERT_EQ(0, MbCompInterEncodeAndReconstruct(mb, luma, chroma));
        StoreMbToCurrFrame(mb, luma, chroma);
        if (header.lumaCoded == 0) header.transformSize8x8 = 0;  // not coded, read as 0
        if (header.lumaCoded != 0 || header.chromaCoded != 0) {
            header.mbQpDelta = static_cast<int8_t>(qp - *qpPrev);
            *qpPrev = qp;
        } else {
            // Without coefficients no delta is sent and a decoder keeps the previous QP, so the
            // header must show that one and not the QP that was drawn.
            header.qp = static_cast<uint8_t>(*qpPrev);
        }
        int bits = 0;
        ASSERT_EQ(0, PushMbLayer_Macroblock(mb, w, 0, 1, &bits));
    }

    // A vector near the predictor, across the picture's edges or far beyond them.
    void DrawVector(const int16_t* mvp, int16_t* mvd) {
        const int reach = Rand(0, 9) < 2 ? 4 * 300 : 4 * 24;
        const int mvx = std::clamp(mvp[0] + Rand(-reach, reach), -2048, 2047);
        const int mvy = std::clamp(mvp[1] + Rand(-reach, reach), -512, 511);
        mvd[0] = static_cast<int16_t>(mvx - mvp[0]);
        mvd[1] = static_cast<int16_t>(mvy - mvp[1]);
    }

    // B_Skip, or a B macroblock of any type: B_Direct_16x16, the 16x16, 16x8 and 8x16
    // partitions of every list combination, and B_8x8 with sub-macroblock types drawn
    // among all thirteen (direct, 8x8, 8x4, 4x8 and 4x4 of each list use).
    void CodeBipred(MacroBlock* mb, bool skip, int qp, int* qpPrev, BitStream* w) {
        MacroBlockHeader& header = *mb->header;
        MbPredInfo& pi = *mb->predInfo;
        alignas(16) uint8_t luma[256], chroma[128];
        if (skip) {
            header.qp = static_cast<uint8_t>(*qpPrev);
            ASSERT_EQ(0, DecodeSkippedMacroBlockLayer(mb));
            ASSERT_EQ(0, DecodeMotionVector(mb));
            InterpolationCacheCalculatePredictionThenAddResidual(mb, nullptr, nullptr, luma, chroma);
            StoreMbToCurrFrame(mb, luma, chroma);
            mb->ctx->cabac.mbQpDelta = 0;
            return;
        }
        header.mbClass = kMbClassB;
        const int pick = Rand(0, 9);
        // Two picks in ten are B_Direct_16x16, four one of the types 1 to 21 (16x16, 16x8 and
        // 8x16), and four type 22, which is B_8x8 and the one type that sub-macroblock types apply
        // to.
        header.mbTypeInClass = static_cast<uint8_t>(pick < 2 ? 0 : pick < 6 ? Rand(1, 21) : 22);
        bool small = false;  // a sub-macroblock partition below 8x8
        // Type 0 is direct and 1 to 3 are whole 8x8 blocks; from 4 on the block is split further,
        // which matters for the choice of transform below.
        for (int i = 0; i < 4; ++i) {
            header.subMbType[i] = Rand(0, 9) < 2 ? 0 : Rand(0, 12);
            if (header.subMbType[i] >= 4) small = true;
        }
        ASSERT_EQ(0, SetPredInfo(1, pi.chromaFormatIdc, &header, &pi));
        InterMbParts& ip = pi.interParts;
        const unsigned n = ip.numParts;
        for (unsigned p = 0; p < n; ++p) {
            BiPartSrcDescriptor& d = ip.parts[p];
            const bool direct = d.predMode == kPredDirect;
            // A list gets reference 0, its single picture, when the partition uses it: an L0
            // partition has none in list 1, a bipredictive one has both. Direct partitions have
            // neither, because their motion is derived.
            d.refIdxL0 = !direct && d.predMode != kPredL1 ? 0 : kRefIdxNone;
            d.refIdxL1 = !direct && d.predMode != kPredL0 ? 0 : kRefIdxNone;
            d.mvL0[0] = d.mvL0[1] = d.mvL1[0] = d.mvL1[1] = 0;
        }
        // Partition by partition: with its difference still zero the decoded vector is the
        // predictor, which the earlier partitions' vectors fix.
        for (unsigned p = 0; p < n; ++p) {
            BiPartSrcDescriptor& d = ip.parts[p];
            if (d.predMode == kPredDirect) continue;
            // Decoding again for each partition is what makes the predictor right: the second half
            // of a 16x8 macroblock may be predicted from the first, whose difference has been
            // drawn by then. The call after the loop takes in the last one.
            ASSERT_EQ(0, DecodeMotionVector(mb));
            const BiPartSrcDescriptor& got = mb->ctx->parts[p];
            if (d.refIdxL0 != kRefIdxNone) DrawVector(got.mvL0, d.mvL0);
            if (d.refIdxL1 != kRefIdxNone) DrawVector(got.mvL1, d.mvL1);
        }
        ASSERT_EQ(0, DecodeMotionVector(mb));
        const bool split = header.mbTypeInClass == 22;
        // The standard has no transform_size_8x8_flag when a sub-macroblock is split below 8x8.
        // Direct blocks don't stand in the way, because direct_8x8_inference_flag is set.
        header.transformSize8x8 = c_.t8 && !(split && small) && Rand(0, 1) != 0 ? 1 : 0;
        ASSERT_EQ(0, MbCompInterEncodeAndReconstruct(mb, luma, chroma));
        StoreMbToCurrFrame(mb, luma, chroma);
        if (header.lumaCoded == 0) header.transformSize8x8 = 0;  // not coded, read as 0
        if (header.lumaCoded != 0 || header.chromaCoded != 0) {
            header.mbQpDelta = static_cast<int8_t>(qp - *qpPrev);
            *qpPrev = qp;
        } else {
            header.qp = static_cast<uint8_t>(*qpPrev);
        }
        int bits = 0;
        ASSERT_EQ(0, PushMbLayer_Macroblock(mb, w, 0, 1, &bits));
    }
};

class MbEncodeStreams : public ::testing::TestWithParam<Case> {};

// Codes four pictures (I, P, B, B) and compares the writer's reconstruction with two decoders. The
// ffmpeg requirement stands first, so without that program neither comparison is made.
TEST_P(MbEncodeStreams, FfmpegAndOurDecoderRebuildTheEncodersReconstruction) {
    const Case& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // The seed depends on the width, the entropy coder and the transform flag, so a failing case
    // can be repeated: 176 wide with CABAC and 8x8 gives 900 + 176 + 7 + 13 = 1096.
    IntraWriter writer(c, 900 + static_cast<uint32_t>(c.width) + (c.cabac ? 7 : 0) + (c.t8 ? 13 : 0));
    std::vector<std::vector<uint8_t>> recon;
    const std::vector<uint8_t> stream = writer.Write(4, &recon);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ScopedTempDir dir;
    const std::string in = dir.Join("coded.264"), out = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    // Error messages are merged into the captured output and the log level is warning, so the
    // check for empty output also catches complaints that don't change the exit status.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(out) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> decoded = ReadBinaryFile(out);
    // Monochrome pictures come as 4:2:0 with grey chroma; their luma is compared.
    const size_t pictureBytes = c.width * c.height * 3 / 2;
    // The size must be right before the comparison, which reads from decoded without checking its
    // end. At 176 x 144 a picture takes 38016 bytes; a monochrome reconstruction is shorter, so
    // only the luma of each picture is compared.
    ASSERT_EQ(decoded.size(), pictureBytes * recon.size());
    for (size_t p = 0; p < recon.size(); ++p)
        EXPECT_TRUE(std::equal(recon[p].begin(), recon[p].end(), decoded.begin() + static_cast<ptrdiff_t>(p * pictureBytes)))
            << "ffmpeg's picture " << p << " differs from the reconstruction";

    if (c.mono) return;  // our decoder gives 4:2:0 planes only
    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    // Display order can be compared index by index with the coding order because the picture order
    // counts rise by 2 from picture to picture.
    const std::vector<DecodedPicture> pictures = ours.DisplayOrder();
    ASSERT_EQ(pictures.size(), recon.size());
    for (size_t p = 0; p < recon.size(); ++p)
        EXPECT_EQ(pictures[p].yuv, recon[p]) << "our decoder's picture " << p;
}

// The cases pair both entropy coders with the features that change the syntax or the prediction:
// 8x8 transform, cropping, monochrome, constrained intra prediction and the mode drivers. The
// names become parts of the test names, so they must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(
    Pictures, MbEncodeStreams,
    ::testing::Values(Case{"cavlc", 176, 144, false, false, false, 0, 51},
                      Case{"cavlc8x8", 176, 144, false, true, false, 10, 40},
                      Case{"cabac", 176, 144, true, false, false, 0, 51},
                      Case{"cabac8x8", 176, 144, true, true, false, 20, 51},
                      Case{"cabacCrop", 200, 120, true, true, false, 0, 30},
                      Case{"cavlcCrop", 200, 120, false, false, false, 25, 51},
                      Case{"cabacMono", 176, 144, true, true, true, 5, 45},
                      Case{"cavlcMono", 176, 144, false, false, true, 30, 51},
                      Case{"cabacConstrained", 176, 144, true, true, false, 15, 40, true},
                      Case{"cavlcConstrained", 200, 120, false, false, false, 20, 45, true},
                      Case{"cavlcFastDecisions", 176, 144, false, true, false, 0, 51, false, 1},
                      Case{"cabacFastDecisions", 176, 144, true, true, false, 0, 51, false, 1},
                      Case{"cavlcRdDecisions", 176, 144, false, true, false, 0, 51, false, 2},
                      Case{"cabacRdDecisions", 176, 144, true, true, false, 0, 51, false, 2},
                      Case{"cabacFastConstrainedDecisions", 200, 120, true, true, false, 15, 40, true, 1},
                      Case{"cavlcRdConstrainedDecisions", 176, 144, false, true, false, 20, 45, true, 2},
                      Case{"cabacRdNo8x8Decisions", 176, 144, true, false, false, 10, 45, false, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
