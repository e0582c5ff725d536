// Encoder levels into a real stream: intra pictures of Intra_16x16 macroblocks coded
// through the encoder's predictors and round trips (luma DC and AC, chroma DC and AC),
// their syntax written with CAVLC (the residual blocks through the macroblock writer's
// residual_block_cavlc), decoded by ffmpeg and by the walker: both give back the
// reconstruction the encoder made, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cavlc_tables.h"
#include "codecs/h264/bitstream/header_writers.h"
#include "codecs/h264/bitstream/mb_layer_write.h"
#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/frame.h"
#include "codecs/h264/recon/intra_fwd.h"
#include "codecs/h264/recon/lossify.h"
#include "host/core/status.h"
#include "tests/support/h264_walker.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// Clears the whole object, padding included, so a header field that a test does not set reads as
// 0. T must be a plain struct, since memset bypasses constructors.
template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// One coded picture and the samples a decoder has to give back for it.
struct Coded {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> yuv;  // the encoder's reconstruction, planar 4:2:0
};

// One IDR picture widthMbs x heightMbs of a noisy gradient at one QP.
Coded IntraPicture(uint32_t widthMbs, uint32_t heightMbs, int qp, std::mt19937& rng) {
    // Sizes are whole macroblocks, so no cropping is needed: 5 x 4 gives 80 x 64 samples.
    const int W = static_cast<int>(16 * widthMbs), H = static_cast<int>(16 * heightMbs);
    std::vector<uint8_t> srcY(static_cast<size_t>(W) * H), srcC(static_cast<size_t>(W) * H / 2);
    // The gradient passes 255 near the bottom right corner (40 + 158 + 63 = 261 before noise in an
    // 80 x 64 picture), hence the clamp before the cast.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            srcY[y * W + x] =
                static_cast<uint8_t>(std::clamp(40 + 2 * x + y + static_cast<int>(rng() % 41) - 20, 0, 255));
    for (int y = 0; y < H / 2; ++y)
        for (int x = 0; x < W; ++x)  // interleaved Cb, Cr
            srcC[y * W + x] = static_cast<uint8_t>(
                std::clamp((x & 1 ? 160 - y : 90 + x / 2) + static_cast<int>(rng() % 25) - 12, 0, 255));

    // The frame receives the encoder's reconstruction, not the source. Later macroblocks predict
    // from it, as a decoder would.
    Frame frame{};
    EXPECT_EQ(kErrNone, ConstructFramePixels(W, H, &frame.pixels, 1));
    FramePixels& px = frame.pixels;

    // With frame_mbs_only_flag set, a map unit is one macroblock row, so the height field is
    // heightMbs - 1.
    SeqParamSet sps = Zeroed<SeqParamSet>();
    sps.profile_idc = 77;
    sps.level_idc = 31;
    sps.chroma_format_idc = 1;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.num_ref_frames = 1;
    sps.pic_width_in_mbs_minus1 = widthMbs - 1;
    sps.pic_height_in_map_units_minus1 = heightMbs - 1;
    sps.frame_mbs_only_flag = 1;
    sps.direct_8x8_inference_flag = 1;
    // The zeroed fields carry meaning: entropy coding mode 0 selects CAVLC, and with an initial QP
    // offset of 0 the slice delta counts from 26, so QP 2 is sent as -24.
    PicParamSet pps = Zeroed<PicParamSet>();
    // Without this flag the slice header has no disable_deblocking_filter_idc. The filter would
    // then run in the decoders and change samples the encoder left unfiltered.
    pps.deblocking_filter_control_present_flag = 1;
    SliceHeader sh = Zeroed<SliceHeader>();
    sh.slice_type = 7;
    sh.slice_qp_delta = qp - 26;
    sh.disable_deblocking_filter_idc = 1;

    Coded coded;
    // Writes one NAL unit into a scratch buffer, frames it and appends it to the stream. The calls
    // must keep the order SPS, PPS, slice, because a decoder needs the parameter sets first.
    auto unit = [&](const std::function<void(BitStream*)>& write) {
        std::vector<uint8_t> buffer(1 << 20, 0);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        write(&w);
        // The length is taken from the byte pointer, so a writer has to end byte aligned, with its
        // trailing bits written.
        const unsigned length = static_cast<unsigned>(w.cur - w.start);
        // Framing can lengthen the payload: the vector starts at the upper bound and is cut to the
        // size BuildNALUnit returns.
        std::vector<uint8_t> framed(MaxFramedNALUSize(length));
        framed.resize(BuildNALUnit(buffer.data(), length, framed.data()));
        coded.stream.insert(coded.stream.end(), framed.begin(), framed.end());
    };
    unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetSPS(&sps, w)); });
    unit([&](BitStream* w) { EXPECT_EQ(kErrNone, PushParamSetPPS(&pps, 1, 77, w)); });
    unit([&](BitStream* w) {
        EXPECT_EQ(kErrNone, PushSliceHeader(&sh, &sps, &pps, 5, 1, w));
        // Coefficient counts by macroblock, kept for the whole picture because CAVLC table choice
        // looks at the left and upper neighbours.
        std::vector<CoeffNumbers> counts(static_cast<size_t>(widthMbs) * heightMbs);
        const ExpandedQP eqp = ExpandQP(qp);
        // Raster order. In a picture 5 wide, a = 7 is column 2, row 1, with its left neighbour at
        // 6 and its upper one at 2.
        for (uint32_t a = 0; a < widthMbs * heightMbs; ++a) {
            const uint32_t mx = a % widthMbs, my = a / widthMbs;
            // The picture is a single slice, so its edges alone decide which neighbours exist.
            const bool left = mx > 0, up = my > 0;
            uint8_t* luma = px.lumaOrigin + 16 * my * px.lumaStride + 16 * mx;
            // Chroma is interleaved: a macroblock covers 8 rows of 16 bytes, so the horizontal
            // step is 16 as for luma.
            uint8_t* chroma = px.chromaOrigin + 8 * my * px.chromaStride + 16 * mx;
            const uint8_t* src = srcY.data() + 16 * my * W + 16 * mx;
            const uint8_t* srcUV = srcC.data() + 8 * my * W + 16 * mx;

            // The luma mode of least SAD among those the neighbours allow.
            int mode = 2;
            uint32_t best = UINT32_MAX;
            uint8_t prediction[256];
            int16_t residual[256], recon[256];
            for (int m = 0; m < 4; ++m) {
                // Mode 0 needs the row above, mode 1 the left column, mode 3 both; mode 2 works
                // without neighbours and is what the first macroblock gets.
                if ((m == 0 && !up) || (m == 1 && !left) || (m == 3 && !(up && left))) continue;
                MyIntraPredFwd(luma, px.lumaStride, src, W, prediction, residual, up, left, m);
                uint32_t sad = 0;
                for (int16_t r : residual)
                    sad += static_cast<uint32_t>(std::abs(r));
                if (sad < best) {
                    best = sad;
                    mode = m;
                }
            }
            // The search leaves the last tried mode's residual in the buffer, so the winner is
            // predicted again.
            MyIntraPredFwd(luma, px.lumaStride, src, W, prediction, residual, up, left, mode);
            int16_t dc[16], ac[256];
            const int cbpLuma =
                LossifyResidualForAMacroblock_LumaIntra16x16(residual, eqp, recon, dc, ac, 0, nullptr, 0);
            // Writes prediction plus reconstructed residual into the frame. This has to precede
            // the next macroblock, which predicts from these samples.
            MyIntraPredInv_Intra16x16(luma, px.lumaStride, recon, up, left, mode);

            ChromaPossibility possibilities[2]{};
            int slot = 0;
            const int chromaMode = MyIntraPredFwdGetBestIntraChromaPredModeUV(
                chroma, px.chromaStride, srcUV, W, up, left, up && left, possibilities, &slot);
            // The search leaves the winner's residual in the slot it reports. The slice type and
            // both chroma QPs must be filled in before the round trip reads them.
            ChromaPossibility& p = possibilities[slot];
            p.sliceType = 7;
            MyScaleInvGetQPcFromQPy(&p.qpc[0], qp, 0);
            MyScaleInvGetQPcFromQPy(&p.qpc[1], qp, 0);
            // The result is 0 for no chroma levels, 1 for DC alone and 2 with AC. It enters
            // mb_type times 4: luma mode 2, chroma 1 and coded luma give 1 + 2 + 4 + 12 = 19.
            const int cbpChroma = LossifyResidualForAMacroblock_UV(&p, 0, 0, nullptr);
            MacroBlock mb{};
            mb.mbX = mx;
            mb.mbY = my;
            mb.currFrame = &frame;
            CalculateMacroblockFromPredictionAndResidual_ChromaIntra(&mb, p.reconstruction, up, left, left,
                                                                     chromaMode);

            // The syntax: mb_type, the chroma mode, mb_qp_delta, the residual.
            WriteUE(w, static_cast<uint32_t>(1 + mode + 4 * cbpChroma + (cbpLuma ? 12 : 0)));
            WriteUE(w, static_cast<uint32_t>(chromaMode));
            // Intra_16x16 carries mb_qp_delta even with no coded AC; 0 keeps the slice QP.
            WriteSE(w, 0);
            CoeffNumbers& own = counts[a];
            // Blocks that are not written keep a count of 0, which is what later table choices
            // must see for them.
            std::memset(&own, 0, sizeof own);
            const uint8_t* leftCounts = left ? counts[a - 1].luma : nullptr;
            const uint8_t* upCounts = up ? counts[a - widthMbs].luma : nullptr;
            int total = 0;
            // The DC block is sent even when cbpLuma is 0, with the table of block 0. Its total is
            // not stored in the counts, which hold AC only.
            PushMbLayer_ResidualBlockCAVLC(
                SelectTableCAVLC_Luma_AC(0, own.luma, leftCounts, upCounts, nullptr), dc, 16, &total, w);
            if (cbpLuma) {
                for (int blk = 0; blk < 16; ++blk) {
                    const int table = SelectTableCAVLC_Luma_AC(blk, own.luma, leftCounts, upCounts, nullptr);
                    // Position 0 of an AC block is skipped because the DC went out separately,
                    // leaving 15 coefficients.
                    PushMbLayer_ResidualBlockCAVLC(table, ac + 16 * blk + 1, 15, &total, w);
                    // Stored before the next block, whose table may depend on this count.
                    own.luma[blk] = static_cast<uint8_t>(total);
                }
            }
            // Both DC blocks come before any chroma AC. They use the fixed table 4, with no look
            // at neighbours.
            if (cbpChroma) {
                for (int c = 0; c < 2; ++c)
                    PushMbLayer_ResidualBlockCAVLC(4, p.dcLevels[c], 4, &total, w);
            }
            if (cbpChroma == 2) {
                for (int c = 0; c < 2; ++c) {
                    // Cb and Cr keep separate counts, so a Cr block is never coded with a table
                    // chosen from Cb neighbours.
                    uint8_t* ownC = c == 0 ? own.cb : own.cr;
                    const uint8_t* leftC = left ? (c == 0 ? counts[a - 1].cb : counts[a - 1].cr) : nullptr;
                    const uint8_t* upC =
                        up ? (c == 0 ? counts[a - widthMbs].cb : counts[a - widthMbs].cr) : nullptr;
                    for (int blk = 0; blk < 4; ++blk) {
                        const int table = SelectTableCAVLC_Chroma_AC(blk, ownC, leftC, upC, nullptr, nullptr);
                        PushMbLayer_ResidualBlockCAVLC(table, p.acLevels[c][blk] + 1, 15, &total, w);
                        ownC[blk] = static_cast<uint8_t>(total);
                    }
                }
            }
        }
        rbsp_slice_trailing_bits_push(w);
    });

    std::vector<uint8_t> y(static_cast<size_t>(W) * H), cb(y.size() / 4), cr(y.size() / 4);
    FramePixels_CopyToPlanar(&px, y.data(), cb.data(), cr.data(), W, H);
    // Y, then Cb, then Cr: the layout of ffmpeg's raw yuv420p output, so the buffers compare
    // directly.
    coded.yuv = y;
    coded.yuv.insert(coded.yuv.end(), cb.begin(), cb.end());
    coded.yuv.insert(coded.yuv.end(), cr.begin(), cr.end());
    // px refers into the frame, so the planes are copied out before this call.
    DestroyFramePixels(&px);
    return coded;
}

TEST(H264LossifyStreams, IntraPicturesDecodeToTheEncodersReconstruction) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    // One generator runs through all QPs: the pictures differ from QP to QP but repeat from run to
    // run.
    std::mt19937 rng(63);
    ScopedTempDir dir;
    for (int qp : {2, 14, 26, 38, 50}) {
        SCOPED_TRACE("QP " + std::to_string(qp));
        const Coded coded = IntraPicture(5, 4, qp, rng);
        const std::string path = dir.Join("intra" + std::to_string(qp) + ".264");
        ASSERT_TRUE(WriteBinaryFile(path, coded.stream));
        const std::string raw = dir.Join("intra" + std::to_string(qp) + ".yuv");
        // The strict error options turn a damaged stream into a failing exit status instead of a
        // concealed picture; 2>&1 brings ffmpeg's message into run.out.
        const ToolRun run =
            RunCommand("ffmpeg -v error -nostdin -threads 1 -err_detect explode -xerror -i " +
                       ShellQuoted(path) + " -f rawvideo -pix_fmt yuv420p -y " + ShellQuoted(raw) + " 2>&1");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<uint8_t> ffmpeg = ReadBinaryFile(raw);
        EXPECT_EQ(ffmpeg.size(), coded.yuv.size());
        // Finds the first differing byte for the message. At 80 x 64, offsets below 5120 are luma,
        // below 6400 Cb, and the rest Cr.
        size_t at = 0;
        while (at < ffmpeg.size() && at < coded.yuv.size() && ffmpeg[at] == coded.yuv[at])
            ++at;
        EXPECT_TRUE(ffmpeg == coded.yuv)
            << "ffmpeg's frame differs from the encoder's reconstruction from byte " << at << ": "
            << int(ffmpeg[at]) << " vs " << int(coded.yuv[at]) << " then " << int(ffmpeg[at + 1]) << " vs "
            << int(coded.yuv[at + 1]);

        H264Walker::Options options;
        options.reconstruct = true;
        H264Walker walker(options);
        ASSERT_EQ(0, walker.PushAnnexB(coded.stream)) << walker.lastError();
        // Must hold before pictures()[0] is read, so it is an ASSERT.
        ASSERT_EQ(1u, walker.pictures().size());
        EXPECT_TRUE(walker.pictures()[0].yuv == coded.yuv) << "the walker's frame differs";
        EXPECT_TRUE(walker.pictures()[0].yuv == ffmpeg) << "the walker's frame differs from ffmpeg's";
    }
}

}  // namespace
