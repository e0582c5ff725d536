// The macroblock analysis's result coded as it stands: an IDR picture of I_PCM macroblocks
// (its reconstruction is its source) and a P picture made from it by known motion (whole,
// half and quarter samples through the library's interpolation, one motion for the whole
// picture or one above and another below a line inside a macroblock row). Every P
// macroblock is analysed by MoEstAnalyzeMotionMb (skip tried, partitions split), coded by
// MbCompInterEncodeAndReconstruct as the analysis left it and written by the macroblock
// writer, in CAVLC and CABAC. Interior macroblocks carry the true vector; ffmpeg decodes
// the stream with -err_detect explode and no message to the encoder's reconstruction, and
// so does our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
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
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/mb_types.h"
#include "codecs/h264/encoder/mb/mb_encode.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/inter/interpolation.h"
#include "codecs/h264/inter/mv_prediction.h"
#include "codecs/h264/motion/mb_analysis.h"
#include "host/core/status.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/h264_frames.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;
using h264_test::FramePtr;

// Clears every byte, padding included, so a syntax element that isn't set afterwards is written as
// 0. T has to be a plain struct without constructors or virtual functions of its own for memset to
// be valid.
template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// 10 x 8 macroblocks give a 160 x 128 picture of 80 macroblocks, 48 of which (8 x 6) don't touch
// an edge and have their vectors checked.
constexpr uint32_t kMbW = 10, kMbH = 8;
constexpr int kW = 16 * kMbW, kH = 16 * kMbH;
constexpr int kQp = 28;
struct Case {
    const char* name;
    bool cabac;
    int16_t top[2];     // quarter samples, above the line
    int16_t bottom[2];  // below it
    // With 56 the line falls in the middle of macroblock row 3 (rows 48 to 63), so its macroblocks
    // have one motion in their upper 8 rows and another in their lower 8.
    int line;  // the first row of the bottom motion (kH: one motion)
};

// Builds one two-picture stream. Write is meant to be called once per object, since out_ and
// types_ accumulate, and Types has its counts only after Write has coded the P picture.
class AnalysedStream {
  public:
    // The case is held by reference, so it has to outlive this object.
    explicit AnalysedStream(const Case& c) : c_(c) {
        sps_ = Zeroed<SeqParamSet>();
        sps_.profile_idc = 77;
        sps_.level_idc = 30;
        // 4:2:0 chroma, which the half-height chroma loops and the 64 samples per chroma component
        // below rely on.
        sps_.chroma_format_idc = 1;
        // Has to agree with the zero left in the log2 field of frame_num: 2^(0 + 4) = 16. In the
        // same way 2^(4 + 4) = 256 is the picture order count's modulus.
        sps_.MaxFrameNum = 16;
        sps_.log2_max_pic_order_cnt_lsb_minus4 = 4;
        sps_.MaxPicOrderCntLsb = 256;
        sps_.num_ref_frames = 1;
        sps_.pic_width_in_mbs_minus1 = kMbW - 1;
        sps_.pic_height_in_map_units_minus1 = kMbH - 1;
        sps_.frame_mbs_only_flag = 1;
        sps_.direct_8x8_inference_flag = 1;
        pps_ = Zeroed<PicParamSet>();
        pps_.entropy_coding_mode_flag = c.cabac ? 1 : 0;
        // Lets the slice header carry disable_deblocking_filter_idc. Without it a decoder would
        // filter the pictures, and its output would no longer match a reconstruction that is
        // stored unfiltered.
        pps_.deblocking_filter_control_present_flag = 1;
    }
    ~AnalysedStream() {
        if (cur_) cur_->motionInfo.CleanUp();
    }

    // The stream; recon gets both reconstructions packed (Y, Cb, Cr).
    std::vector<uint8_t> Write(std::vector<std::vector<uint8_t>>* recon) {
        // The parameter sets go out before the slices, which can't be parsed without them.
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetSPS(&sps_, w)); });
        Unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetPPS(&pps_, 0, 77, w)); });
        ref_ = MakeFrame();
        cur_ = MakeFrame();
        // Write returns a value, so an ASSERT macro can't be used here; the failure is recorded
        // and an empty stream is returned.
        if (!ref_ || !cur_) {
            ADD_FAILURE() << "no frames";
            return {};
        }
        // The reference has to be filled first, because FillMoved interpolates from its samples.
        FillReference();
        FillMoved();
        EXPECT_EQ(cur_->motionInfo.Initialize(kW, kH), 0);
        Unit([&](BitStream* w) { WritePicture(ref_.get(), false, w); });
        recon->push_back(Packed(ref_.get()));
        // Coding replaces the source samples in cur_ with reconstructed ones, macroblock by
        // macroblock, so the picture is packed after this call and not before it.
        Unit([&](BitStream* w) { WritePicture(cur_.get(), true, w); });
        recon->push_back(Packed(cur_.get()));
        return out_;
    }

    // Macroblocks by type ("P_Skip", "16x16", "16x8", "8x16", "8x8").
    const std::map<std::string, int>& Types() const { return types_; }

  private:
    // A reference to the test's parameter, not a copy.
    const Case& c_;
    SeqParamSet sps_;
    PicParamSet pps_;
    FramePtr ref_, cur_;
    std::vector<uint8_t> out_;
    std::map<std::string, int> types_;

    static FramePtr MakeFrame() {
        FramePtr f(new Frame());
        if (ConstructFramePixels(kW, kH, &f->pixels, 1) != kErrNone) return nullptr;
        return f;
    }

    // Runs the writer on a zeroed scratch buffer, wraps the bytes as a NAL unit and appends it to
    // out_. The largest unit, the I_PCM picture, holds 80 x 384 = 30720 sample bytes, far below
    // the buffer's 1 MiB.
    void Unit(const std::function<void(BitStream*)>& write) {
        std::vector<uint8_t> buffer(1 << 20, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        write(&w);
        // A byte that has been started counts as a whole one: after 13 bits, one full byte and 5
        // bits of the next give a length of 2.
        const unsigned length = static_cast<unsigned>(w.cur - w.start) + (w.bitPos ? 1 : 0);
        // Sized for the worst case first, then cut to the length BuildNALUnit returns.
        std::vector<uint8_t> framed(MaxFramedNALUSize(length));
        framed.resize(BuildNALUnit(buffer.data(), length, framed.data()));
        out_.insert(out_.end(), framed.begin(), framed.end());
    }

    // Noise blurred by a 5x5 box (isotropic texture, so that a search's cost rises away from
    // the true vector), and smooth chroma.
    void FillReference() {
        // A margin of 4 samples on each side keeps the 5x5 box, which reaches 2 samples out,
        // inside the noise array at the picture's edges.
        constexpr int n = kW + 8, m = kH + 8;
        std::vector<int> a(static_cast<size_t>(n * m));
        uint32_t state = 12345;
        for (int& v : a) {
            // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same picture on
            // every run. The top 8 bits are taken because the low bits of such a generator repeat
            // with short periods.
            state = state * 1664525u + 1013904223u;
            v = static_cast<int>(state >> 24);
        }
        FramePixels& p = ref_->pixels;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                int s = 0;
                for (int j = -2; j <= 2; ++j)
                    for (int i = -2; i <= 2; ++i)
                        s += a[static_cast<size_t>((y + 4 + j) * n + x + 4 + i)];
                // Averaging 25 samples flattens the noise, so its distance from 128 is multiplied
                // by 6: a mean of 140 becomes 200, while 151 would become 266 and is clamped to
                // 255.
                p.lumaOrigin[y * p.lumaStride + x] =
                    static_cast<uint8_t>(std::clamp((s / 25 - 128) * 6 + 128, 0, 255));
            }
        // Chroma is interleaved, Cb in even bytes and Cr in odd ones. The two get the same pattern
        // with opposite signs: at the top left the term is -20, so Cb is 148 and Cr is 108.
        for (int y = 0; y < kH / 2; ++y)
            for (int x = 0; x < kW; ++x)
                p.chromaOrigin[y * p.chromaStride + x] =
                    static_cast<uint8_t>(128 + (x & 1 ? 1 : -1) * ((x / 2 + 2 * y) % 40 - 20));
    }

    // Takes a luma row of the picture. When the line is kH every row is above it, and the bottom
    // vector is not used.
    const int16_t* TrueVector(int y) const { return y < c_.line ? c_.top : c_.bottom; }

    // Each macroblock's luma predicted from the reference at the true vector of its rows, by
    // the library's interpolation (the prediction a decoder forms); chroma unmoved.
    void FillMoved() {
        FramePixels& p = cur_->pixels;
        for (uint32_t my = 0; my < kMbH; ++my)
            for (uint32_t mx = 0; mx < kMbW; ++mx) {
                uint8_t top[256], bottom[256];
                const short vt[2] = {c_.top[0], c_.top[1]}, vb[2] = {c_.bottom[0], c_.bottom[1]};
                // Both motions are predicted for the full 16x16 block, and each row is then copied
                // from the one that applies. With the line at 56, macroblock row 3 takes rows 0 to
                // 7 from top and 8 to 15 from bottom.
                InterpolationCacheCalculateALumaPart(ref_.get(), vt, mx, my, 0, 0, PartGeom{16, 16}, top);
                InterpolationCacheCalculateALumaPart(ref_.get(), vb, mx, my, 0, 0, PartGeom{16, 16}, bottom);
                for (int r = 0; r < 16; ++r) {
                    const int y = static_cast<int>(16 * my) + r;
                    std::memcpy(p.lumaOrigin + y * p.lumaStride + 16 * mx, (y < c_.line ? top : bottom) + 16 * r, 16);
                }
            }
        // One stride serves both frames, since MakeFrame builds them with the same dimensions. As
        // the chroma stays in place while the luma moves, motion compensation doesn't predict it
        // exactly and it can leave a residual to code.
        for (int y = 0; y < kH / 2; ++y)
            std::memcpy(p.chromaOrigin + y * p.chromaStride, ref_->pixels.chromaOrigin + y * p.chromaStride,
                        static_cast<size_t>(kW));
    }

    // Drops the strides and separates the interleaved chroma, giving the planar yuv420p layout
    // ffmpeg is asked for, so pictures can be compared byte for byte.
    static std::vector<uint8_t> Packed(const Frame* f) {
        const FramePixels& p = f->pixels;
        std::vector<uint8_t> out;
        for (int y = 0; y < kH; ++y)
            out.insert(out.end(), p.lumaOrigin + y * p.lumaStride, p.lumaOrigin + y * p.lumaStride + kW);
        for (int comp = 0; comp < 2; ++comp)
            for (int y = 0; y < kH / 2; ++y)
                for (int x = 0; x < kW / 2; ++x)
                    out.push_back(p.chromaOrigin[y * p.chromaStride + 2 * x + comp]);
        return out;
    }

    // Codes the frame as a single slice. The contexts of all its macroblocks live here, so that
    // each macroblock can reach its left and upper neighbours.
    void WritePicture(Frame* frame, bool inter, BitStream* w) {
        const uint32_t sliceType = inter ? 5 : 7;
        SliceHeader sh = Zeroed<SliceHeader>();
        sh.slice_type = sliceType;
        sh.frame_num = inter ? 1 : 0;
        sh.pic_order_cnt_lsb = inter ? 2 : 0;
        // The picture parameter set leaves its initial QP offset at 0, meaning 26, so a delta of 2
        // gives the slice QP of 28.
        sh.slice_qp_delta = kQp - 26;
        sh.disable_deblocking_filter_idc = 1;
        ASSERT_EQ(kErrNone, PushSliceHeader(&sh, &sps_, &pps_, inter ? 1 : 5, 1, w));
        CABACCompInfo enc;
        // The slice header is plain bits, so the arithmetic coder starts after it.
        if (c_.cabac) {
            InitCABACCompEngine(&enc, w);
            ASSERT_TRUE(InitCABACCompContext(&enc, static_cast<int>(sliceType), 0, static_cast<signed char>(kQp)));
        }
        BufMgtRefLists lists{};
        if (inter) {
            lists.refPicList0[0] = ref_.get();
            lists.numRefL0 = 1;
        }
        const uint32_t count = kMbW * kMbH;
        // Both vectors get their final size here and must not grow later: the contexts hold
        // pointers into parts, and macroblocks hold pointers to their neighbours' contexts.
        std::vector<MacroBlockContext> ctxs(count);
        std::vector<std::array<BiPartSrcDescriptor, 16>> parts(count);
        for (uint32_t a = 0; a < count; ++a) {
            MbCtxReset(1, &ctxs[a]);
            std::memset(ctxs[a].intraPredModes, 0x22, sizeof ctxs[a].intraPredModes);
            std::memset(&ctxs[a].coeffNumbers, 0, sizeof ctxs[a].coeffNumbers);
            ctxs[a].parts = parts[a].data();
            ctxs[a].cabac.parts = parts[a].data();
        }
        // State carried from one macroblock to the next: the QP a decoder would hold, and the
        // number of skipped macroblocks not yet written in CAVLC.
        int qp = kQp;
        uint32_t run = 0;
        for (uint32_t a = 0; a < count; ++a) {
            bool skipped = false;
            CodeMacroblock(frame, &lists, a, sliceType, ctxs, &enc, w, &qp, &run, &skipped);
            // A failed ASSERT inside CodeMacroblock returns from that function alone, so the loop
            // has to stop itself.
            if (::testing::Test::HasFatalFailure()) return;
            // CABAC writes the end-of-slice flag after every macroblock, skipped ones included; it
            // is 1 for the last one, address 79.
            if (c_.cabac) PushMbLayerCABAC_EOSFlag(&enc, a + 1 == count);
            if (skipped) ++run;
        }
        if (c_.cabac) {
            ReleaseCABACCompEngine(&enc);
        } else if (run > 0) {
            // A skip run is normally written ahead of the next coded macroblock. When the slice
            // ends in skipped ones there is none, so the rest is written here: three skipped at
            // the end give a run of 3.
            PushMbLayer_MbSkipRun(w, run);
        }
        rbsp_slice_trailing_bits_push(w);
    }

    // The list-0 vector of each 4x4 block (by luma4x4BlkIdx) of a macroblock's descriptors.
    static void BlockVectors(const BiPartSrcDescriptor* parts, int16_t (*v)[2]) {
        const unsigned layout = parts[0].layout < kLayoutCount ? parts[0].layout : kLayout16x16;
        const Map4x4ToPartIdx::Entry& map = Map4x4ToPartIdx::mapPossibilities[layout];
        for (int b = 0; b < 16; ++b) {
            const BiPartSrcDescriptor& d = parts[map.partOfBlock[b] < 16 ? map.partOfBlock[b] : 0];
            v[b][0] = d.mvL0[0];
            v[b][1] = d.mvL0[1];
        }
    }

    void CodeMacroblock(Frame* frame, BufMgtRefLists* lists, uint32_t a, uint32_t sliceType,
                        std::vector<MacroBlockContext>& ctxs, CABACCompInfo* enc, BitStream* w, int* qpPrev,
                        uint32_t* run, bool* skipped) {
        const uint32_t x = a % kMbW, y = a / kMbW;
        // With one slice in raster order, neighbours inside the picture are already coded. Address
        // 19 is the last of row 1: A is 18, B is 9, D is 8, and C does not exist.
        const bool hasLeft = x > 0, hasUp = y > 0, hasUpRight = y > 0 && x + 1 < kMbW;
        MacroBlockHeader header{};
        MbPredInfo pi{};
        ResidualCoeff residual{};
        // These objects and the chroma arrays last for this call only, and so do the pointers to
        // them stored in mb. What later macroblocks need has to be left in ctxs.
        auto mb = std::make_unique<MacroBlock>();
        auto chosen = std::make_unique<LumaPossibility>();
        auto skipCand = std::make_unique<LumaPossibility>();
        auto interCand = std::make_unique<LumaPossibility>();
        alignas(16) int16_t skipChroma[128], interChroma[128];
        MacroBlockSetInAndOut(&header, &pi, &ctxs[a], &residual, mb.get());
        mb->mbX = x;
        mb->mbY = y;
        mb->currMbAddr = a;
        mb->picWidthInMbs = kMbW;
        mb->sliceType = static_cast<uint8_t>(sliceType);
        mb->isCabac = c_.cabac ? 1 : 0;
        mb->cabacEncoder = c_.cabac ? enc : nullptr;
        mb->ctxA = hasLeft ? &ctxs[a - 1] : nullptr;
        mb->ctxB = hasUp ? &ctxs[a - kMbW] : nullptr;
        mb->ctxC = hasUpRight ? &ctxs[a - kMbW + 1] : nullptr;
        mb->ctxD = hasUp && hasLeft ? &ctxs[a - kMbW - 1] : nullptr;
        // The previous macroblock in coding order, not the left neighbour: address 10 starts a row
        // and has no A, yet its predecessor is 9.
        mb->ctxPrev = a > 0 ? &ctxs[a - 1] : nullptr;
        mb->currFrame = frame;
        mb->refLists = lists;
        mb->refPicList1 = lists->refPicList1;
        mb->numRefL0 = static_cast<uint32_t>(lists->numRefL0);
        mb->numSearchRefs[0] = 1;
        mb->mbRowForGrid = y;
        mb->chosenLuma = chosen.get();
        mb->skipCandidate = skipCand.get();
        mb->interCandidate = interCand.get();
        mb->skipChromaResidual = skipChroma;
        mb->interChromaResidual = interChroma;
        InvalidateCABACSEInfo(&ctxs[a].cabac);
        ctxs[a].cabac.parts = ctxs[a].parts;
        pi.chromaFormatIdc = 1;
        pi.direct8x8Inference = 1;
        header.qp = static_cast<uint8_t>(kQp);
        FramePixels& px = frame->pixels;

        if (sliceType == 7) {
            // I_PCM: the source is its own reconstruction.
            for (int i = 0; i < 16; ++i) {
                ctxs[a].parts[i] = {};
                ctxs[a].parts[i].refIdxL0 = ctxs[a].parts[i].refIdxL1 = kRefIdxNone;
                ctxs[a].parts[i].predMode = kPredIntra16x16;
                ctxs[a].parts[i].layout = kLayoutIntra;
            }
            header.mbClass = kMbClassI;
            header.mbTypeInClass = 25;
            pi.predSummary = kPredIntra16x16;
            // The top-left luma sample, at row 16 * y and column 16 * x. The chroma address below
            // uses 8 rows per macroblock but still 16 bytes across, for 8 Cb/Cr pairs.
            const uint8_t* luma = px.lumaOrigin + (y * px.lumaStride + x) * 16;
            for (int i = 0; i < 256; ++i)
                residual.levels[kResidualLuma + i] = luma[(i / 16) * px.lumaStride + i % 16];
            const uint8_t* chroma = px.chromaOrigin + y * 8 * px.chromaStride + 16 * x;
            for (int i = 0; i < 64; ++i) {
                residual.levels[kResidualCb + i] = chroma[(i / 8) * px.chromaStride + 2 * (i % 8)];
                residual.levels[kResidualCr + i] = chroma[(i / 8) * px.chromaStride + 2 * (i % 8) + 1];
            }
            // 2 is the DC mode, which H.264 assumes for a neighbour that isn't coded with 4x4 or
            // 8x8 intra prediction.
            std::memset(ctxs[a].intraPredModes, 2, sizeof ctxs[a].intraPredModes);
            int bits = 0;
            ASSERT_EQ(0, PushMbLayer_Macroblock(mb.get(), w, 0, 1, &bits));
            return;
        }

        // Starts as an ordinary P macroblock; the analysis may change the class to P_Skip, which
        // is read back below.
        header.mbClass = kMbClassP;
        moest::MoEstOptions opts{};
        opts.useL0 = 1;
        opts.trySmallerPartitions = 1;
        opts.trySkipP = 1;
        opts.mvLambda = 4 << 16;
        opts.maxNeighbourCost = 0x7FFFFFFF;
        opts.searchRange = 16;
        opts.qp = static_cast<uint8_t>(kQp);
        // For QP 28 this is 0.85 x 2^(16/3), about 34.3.
        opts.rdLambda = 0.85 * std::pow(2.0, (kQp - 12) / 3.0);  // the mode decision's usual lambda
        moest::MoEstAnalyzeMotionMb(&opts, mb.get(), nullptr, nullptr, 16, 0, static_cast<int>(kMbW * kMbH));

        // The vectors the analysis left in the context, block by block.
        int16_t analysed[16][2];
        // Copied now because DecodeMotionVector later works on the same descriptors, and its
        // result is compared with this copy.
        BlockVectors(ctxs[a].parts, analysed);
        // Interior macroblocks away from the line carry the true vector in every block.
        const int top = static_cast<int>(16 * y), bottom = top + 15;
        const bool interior = x > 0 && y > 0 && x + 1 < kMbW && y + 1 < kMbH;
        // With the line at 56, rows 1 and 2 are checked against the top vector and rows 4 to 6
        // against the bottom one; row 3, which contains the line, is left out. With the line at kH
        // the first condition holds for every row.
        if (interior && (bottom < c_.line || top >= c_.line + 8)) {
            const int16_t* v = TrueVector(top);
            for (int b = 0; b < 16; ++b) {
                EXPECT_EQ(analysed[b][0], v[0]) << "macroblock " << x << "," << y << " block " << b;
                EXPECT_EQ(analysed[b][1], v[1]) << "macroblock " << x << "," << y << " block " << b;
            }
            EXPECT_EQ(ctxs[a].parts[0].refIdxL0, 0);
        }

        alignas(16) uint8_t luma[256], chroma[128];
        const bool skip = header.mbClass == kMbClassPSkip;
        CABACSEInfo* se[4] = {mb->ctxA != nullptr ? &mb->ctxA->cabac : nullptr,
                              mb->ctxB != nullptr ? &mb->ctxB->cabac : nullptr, &ctxs[a].cabac, nullptr};
        // Written for every P macroblock, before anything else of it, because the decoder must
        // know whether more data follows. Its context depends on the left and upper neighbours.
        if (c_.cabac) PushMbLayerCABAC_SkipFlag(enc, se, static_cast<int>(sliceType), skip ? 1 : 0);
        *skipped = skip;
        if (skip) {
            ++types_["P_Skip"];
            // A skipped macroblock carries no QP of its own and takes over the previous one.
            header.qp = static_cast<uint8_t>(*qpPrev);
            // No residual is passed, so the prediction alone becomes the reconstruction.
            InterpolationCacheCalculatePredictionThenAddResidual(mb.get(), nullptr, nullptr, luma, chroma);
            StoreMbToCurrFrame(mb.get(), luma, chroma);
            // The next macroblock's QP delta chooses its CABAC context from the delta of the one
            // before it, which counts as 0 for a skipped macroblock.
            ctxs[a].cabac.mbQpDelta = 0;
            return;
        }
        ASSERT_EQ(header.mbClass, kMbClassP);
        static const char* const kNames[4] = {"16x16", "16x8", "8x16", "8x8"};
        // Keeps the index inside kNames and stops the test on any other type.
        ASSERT_LT(header.mbTypeInClass, 4);
        ++types_[kNames[header.mbTypeInClass]];
        if (!c_.cabac) {
            // CAVLC puts a run before each coded macroblock, even when it is 0, and the count then
            // starts again.
            PushMbLayer_MbSkipRun(w, *run);
            *run = 0;
        }
        // Decoding the differences the analysis wrote gives back its vectors.
        ASSERT_EQ(0, DecodeMotionVector(mb.get()));
        int16_t decoded[16][2];
        BlockVectors(ctxs[a].parts, decoded);
        for (int b = 0; b < 16; ++b) {
            EXPECT_EQ(decoded[b][0], analysed[b][0]) << "macroblock " << a << " block " << b;
            EXPECT_EQ(decoded[b][1], analysed[b][1]) << "macroblock " << a << " block " << b;
        }
        // The picture parameter set doesn't enable the 8x8 transform, so the stream has no way to
        // signal it.
        header.transformSize8x8 = 0;
        ASSERT_EQ(0, MbCompInterEncodeAndReconstruct(mb.get(), luma, chroma));
        StoreMbToCurrFrame(mb.get(), luma, chroma);
        // A QP delta is sent only along with a residual. Without one the decoder keeps its
        // previous QP, so the header has to fall back to that. Here every macroblock uses 28,
        // which makes each delta 28 - 28 = 0.
        if (header.lumaCoded != 0 || header.chromaCoded != 0) {
            header.mbQpDelta = static_cast<int8_t>(kQp - *qpPrev);
            *qpPrev = kQp;
        } else {
            header.qp = static_cast<uint8_t>(*qpPrev);
        }
        int bits = 0;
        // Comes last, because the writer needs the coefficients, coded flags and QP delta settled
        // above.
        ASSERT_EQ(0, PushMbLayer_Macroblock(mb.get(), w, 0, 1, &bits));
    }
};

class AnalysedMacroblocks : public ::testing::TestWithParam<Case> {};

TEST_P(AnalysedMacroblocks, DecodeInFfmpegToTheEncodersReconstruction) {
    const Case& c = GetParam();
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    AnalysedStream writer(c);
    std::vector<std::vector<uint8_t>> recon;
    const std::vector<uint8_t> stream = writer.Write(&recon);
    // ASSERT failures inside the writer end only the helper they occur in, so the test has to stop
    // here before it uses an incomplete stream.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    std::string types;
    for (const auto& [name, n] : writer.Types())
        types += name + " " + std::to_string(n) + "  ";
    ::testing::Test::RecordProperty("types", types);
    // Two motions that meet 8 rows into a macroblock are matched exactly by two 16x8 partitions,
    // so at least one such macroblock is expected.
    if (c.line < kH) {
        EXPECT_GT(writer.Types().count("16x8"), 0u) << "the macroblocks across the line are split: " << types;
    }

    ScopedTempDir dir;
    const std::string in = dir.Join("analysed.264"), out = dir.Join("decoded.yuv");
    ASSERT_TRUE(WriteBinaryFile(in, stream));
    // Standard error is merged into the captured output, so a mere warning also fails the test,
    // through the check that the output is empty.
    const ToolRun run = RunCommand("ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect explode -i " +
                                   ShellQuoted(in) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(out) +
                                   " 2>&1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    const std::vector<uint8_t> decoded = ReadBinaryFile(out);
    const size_t pictureBytes = static_cast<size_t>(kW * kH * 3 / 2);
    // Two pictures of 30720 bytes each. A dropped or extra picture fails here, before the
    // comparison below could read past the end of the decoded data.
    ASSERT_EQ(decoded.size(), pictureBytes * recon.size());
    for (size_t p = 0; p < recon.size(); ++p)
        EXPECT_TRUE(std::equal(recon[p].begin(), recon[p].end(),
                               decoded.begin() + static_cast<ptrdiff_t>(p * pictureBytes)))
            << "ffmpeg's picture " << p << " differs from the reconstruction";

    H264TestDecoder ours;
    ASSERT_EQ(0, ours.DecodeAll(SplitAnnexBIntoPictures(stream)));
    // The order counts 0 and 2 make display order the same as coding order, so index p names the
    // same picture in both lists.
    const std::vector<DecodedPicture> pictures = ours.DisplayOrder();
    ASSERT_EQ(pictures.size(), recon.size());
    for (size_t p = 0; p < recon.size(); ++p)
        EXPECT_EQ(pictures[p].yuv, recon[p]) << "our decoder's picture " << p;
}

// Vectors are in quarter samples: (8, 4) is a whole-sample move of 2 and 1, (-6, 2) is -1.5 and
// 0.5, and (5, -3) needs quarter positions both ways. The names become part of the test names, so
// they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Motion, AnalysedMacroblocks,
    ::testing::Values(Case{"wholeCavlc", false, {8, 4}, {8, 4}, kH}, Case{"wholeCabac", true, {-12, 8}, {-12, 8}, kH},
                      Case{"quarterCavlc", false, {5, -3}, {5, -3}, kH},
                      Case{"halfCabac", true, {-6, 2}, {-6, 2}, kH},
                      Case{"twoMotionsCavlc", false, {8, 4}, {-7, 1}, 56},
                      Case{"twoMotionsCabac", true, {3, -5}, {10, 6}, 56}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
