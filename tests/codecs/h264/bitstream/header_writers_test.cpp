// The header writers: what they refuse, the edge cases of their syntax, records written
// and read back unchanged by the library's parsers and by ffmpeg's trace_headers, and
// every fixture rewritten header by header (slice data copied bit for bit) decoding in
// ffmpeg to the original's frames.
#include "codecs/h264/bitstream/header_writers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/sei.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

// The bytes one writer call leaves, and its status.
struct Written {
    int status;
    std::vector<uint8_t> rbsp;
};
// Runs one writer on a fresh zeroed buffer and returns its status with the bytes, so a refusal can
// be checked without looking at what was left in the buffer. 8192 bytes is the most a call may
// write.
Written Write(const std::function<int(BitStream*)>& writer) {
    std::vector<uint8_t> buffer(8192, 0);
    BitStream bs;
    InitBitStreamComp(buffer.data(), &bs);
    const int status = writer(&bs);
    // cur points at the byte being filled and bitPos counts the bits already in it, so a partly
    // filled byte is kept as a whole one: 42 bits are 5 bytes and 2 bits, which gives a size of 6.
    buffer.resize(static_cast<size_t>(bs.cur - bs.start) + (bs.bitPos ? 1 : 0));
    return {status, buffer};
}

// Every field a test does not set must be 0, because the writers read the whole record and later
// checks compare whole arrays with memcmp. The memset requires T to be a plain, trivially copyable
// record.
template <typename T>
T Zeroed() {
    T t;
    std::memset(&t, 0, sizeof t);
    return t;
}

// A progressive 4:2:0 sequence of 20 x 15 macroblocks, that is 320x240, which the SPS writer
// accepts as it stands. The tests change single fields from here, so a refusal or a difference in
// length can be put down to the field changed.
SeqParamSet BaseSps(uint32_t profile) {
    SeqParamSet sps = Zeroed<SeqParamSet>();
    sps.profile_idc = profile;
    sps.level_idc = 31;
    sps.chroma_format_idc = 1;
    // Gives frame_num 2 + 4 = 6 bits and, with the next line, pic_order_cnt_lsb 3 + 4 = 7 bits.
    // Slice headers built on this set must keep to 0..63 and 0..127.
    sps.log2_max_frame_num_minus4 = 2;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 3;
    sps.num_ref_frames = 3;
    sps.pic_width_in_mbs_minus1 = 19;
    sps.pic_height_in_map_units_minus1 = 14;
    sps.frame_mbs_only_flag = 1;
    sps.direct_8x8_inference_flag = 1;
    return sps;
}

// Two active references in list 0, CAVLC, and deblocking fields present in each slice header that
// refers to this set.
PicParamSet BasePps() {
    PicParamSet pps = Zeroed<PicParamSet>();
    pps.num_ref_idx_l0_active_minus1 = 1;
    pps.deblocking_filter_control_present_flag = 1;
    return pps;
}

// The bytes are taken by value because the reader is set up on a mutable pointer, while callers
// hold a const Written.
int ParseSps(std::vector<uint8_t> rbsp, SeqParamSet* sps) {
    BitStream bs;
    InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
    return PullParamSetSPS(&bs, sps);
}

TEST(H264HeaderWriters, RefuseWhatTheEncoderNeverWrites) {
    const struct {
        const char* what;
        std::function<void(SeqParamSet&, PicParamSet&, SliceHeader&)> change;
    } kCases[] = {
        {"slice groups", [](SeqParamSet&, PicParamSet& p, SliceHeader&) { p.num_slice_groups_minus1 = 1; }},
        {"picture scaling lists",
         [](SeqParamSet&, PicParamSet& p, SliceHeader&) { p.pic_scaling_matrix_present_flag = 1; }},
        {"overscan information",
         [](SeqParamSet& s, PicParamSet&, SliceHeader&) {
             s.vui_parameters_present_flag = 1, s.vui.overscan_info_present_flag = 1;
         }},
        {"timing information",
         [](SeqParamSet& s, PicParamSet&, SliceHeader&) {
             s.vui_parameters_present_flag = 1, s.vui.timing_info_present_flag = 1;
         }},
        {"two CPB schedules",
         [](SeqParamSet& s, PicParamSet&, SliceHeader&) {
             s.vui_parameters_present_flag = 1, s.vui.nal_hrd_parameters_present_flag = 1,
             s.vui.cpb_cnt_minus1 = 1;
         }},
        {"VCL HRD parameters",
         [](SeqParamSet& s, PicParamSet&, SliceHeader&) {
             s.vui_parameters_present_flag = 1, s.vui.vcl_hrd_parameters_present_flag = 1;
         }},
        {"coded picture order deltas",
         [](SeqParamSet& s, PicParamSet&, SliceHeader&) { s.pic_order_cnt_type = 1; }},
        {"redundant pictures",
         [](SeqParamSet&, PicParamSet& p, SliceHeader&) { p.redundant_pic_cnt_present_flag = 1; }},
        {"an SP slice", [](SeqParamSet&, PicParamSet&, SliceHeader& h) { h.slice_type = 3; }},
        {"an SI slice", [](SeqParamSet&, PicParamSet&, SliceHeader& h) { h.slice_type = 9; }},
    };
    // Each case spoils one record, then all three writers run on the same trio. The two writers
    // whose input is still acceptable must succeed, which shows that the refusal comes from the
    // changed field and not from the base records.
    for (const auto& c : kCases) {
        SeqParamSet sps = BaseSps(100);
        PicParamSet pps = BasePps();
        SliceHeader sh = Zeroed<SliceHeader>();
        sh.slice_type = 7;
        c.change(sps, pps, sh);
        const int results[] = {
            Write([&](BitStream* bs) { return PushParamSetSPS(&sps, bs); }).status,
            Write([&](BitStream* bs) { return PushParamSetPPS(&pps, 1, 100, bs); }).status,
            Write([&](BitStream* bs) { return PushSliceHeader(&sh, &sps, &pps, 5, 1, bs); }).status};
        int refused = 0;
        for (int r : results) {
            // A refusal has to be this one status; another error code fails the case even if the
            // count below comes out right.
            EXPECT_TRUE(r == kErrNone || r == kErrFeatureUnsupported) << c.what;
            refused += r == kErrFeatureUnsupported;
        }
        // In the slice groups case the map type is still 0, so the slice header writer accepts it
        // and the single refusal is the PPS writer's. The loop after this one covers the map types
        // that the slice header refuses as well.
        EXPECT_EQ(refused, 1) << c.what;
    }
    // Slice groups of the explicit kinds are refused by the slice header too.
    SeqParamSet sps = BaseSps(77);
    PicParamSet pps = BasePps();
    pps.num_slice_groups_minus1 = 1;
    SliceHeader sh = Zeroed<SliceHeader>();
    sh.slice_type = 2;
    for (uint32_t type = 0; type <= 6; ++type) {
        pps.slice_group_map_type = type;
        const int status =
            Write([&](BitStream* bs) { return PushSliceHeader(&sh, &sps, &pps, 1, 1, bs); }).status;
        // Types 3 to 5 are the evolving slice groups, for which the standard adds
        // slice_group_change_cycle to the slice header. The other types add nothing there, so the
        // header can be written although the PPS itself could not.
        EXPECT_EQ(status, type >= 3 && type <= 5 ? kErrFeatureUnsupported : kErrNone) << type;
    }
}

// The zig-zag scan walked along the anti-diagonals, for each scan index its raster position.
std::vector<int> ZigZag8x8() {
    std::vector<int> order;
    // An 8x8 block has 15 anti-diagonals, d being row + column. The walk starts 0, 1, 8, 16, 9, 2:
    // d = 1 goes down from raster 1 to 8, d = 2 goes up from 16 to 2.
    for (int d = 0; d < 15; ++d) {
        for (int i = 0; i <= d; ++i) {
            const int row = d % 2 == 0 ? d - i : i;  // even diagonals go up, odd ones down
            const int col = d - row;
            // From d = 8 on, the diagonal runs past the block's edges, so positions such as row 8,
            // column 0 are dropped. Exactly 64 entries remain.
            if (row < 8 && col < 8) order.push_back(row * 8 + col);
        }
    }
    return order;
}

TEST(H264HeaderWriters, ScalingListsGoOutInCodingOrder) {
    const std::vector<int> zz = ZigZag8x8();
    // Literal scan indices for raster positions 0 to 11, so that the table is pinned independently
    // of ZigZag8x8. Raster 8, the first entry of the second row, has scan index 2.
    const uint16_t begins[12] = {0, 1, 5, 6, 14, 15, 27, 28, 2, 4, 7, 13};
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(kZigZag8x8IndexOfRaster[k], begins[k]);
    // The library's table maps raster to scan index and zz maps scan index to raster, so each must
    // undo the other.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(kZigZag8x8IndexOfRaster[zz[static_cast<size_t>(k)]], k);

    // Raster lists of distinct values: the parsed (coding order) list is the scan of them.
    SeqParamSet sps = BaseSps(100);
    sps.seq_scaling_matrix_present_flag = 1;
    // The present flags number the 4x4 lists 0 to 5 and the 8x8 lists from 6, so flag 7 goes with
    // ScalingList8x8[1] below.
    sps.seq_scaling_list_present_flag[2] = 1;
    sps.seq_scaling_list_present_flag[7] = 1;
    for (int j = 0; j < 16; ++j)
        sps.ScalingList4x4[2][j] = static_cast<uint8_t>(4 + j * 3);
    // Even positions hold 8 to 70 and odd ones 187 to 249. The first step in coding order, 8 to
    // 249, is 241 and has to be coded modulo 256 as -15. No value is 0, which in a scaling list
    // would end the coded values early.
    for (int r = 0; r < 64; ++r)
        sps.ScalingList8x8[1][r] = static_cast<uint8_t>(r % 2 ? 250 - r : 8 + r);  // jumps above 127
    const Written w = Write([&](BitStream* bs) { return PushParamSetSPS(&sps, bs); });
    ASSERT_EQ(w.status, kErrNone);
    SeqParamSet back;
    ASSERT_EQ(kErrNone, ParseSps(w.rbsp, &back));
    // The 4x4 list comes back in the order it was given: the record already holds it in coding
    // order, unlike the 8x8 list checked next.
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(back.ScalingList4x4[2][j], sps.ScalingList4x4[2][j]);
    // The writer takes 8x8 lists in raster order but the parser leaves them in coding order, so a
    // parsed set cannot be written again without converting them first. ListsInRasterOrder does
    // that for the fixtures.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(back.ScalingList8x8[1][k], sps.ScalingList8x8[1][zz[static_cast<size_t>(k)]]) << k;

    // Each difference is coded in -128..127, as conforming readers require.
    SyntaxRecorder recorder;
    // The recorder gathers fields from parses made while it exists, so the same bytes are parsed a
    // second time for it.
    ASSERT_EQ(kErrNone, ParseSps(w.rbsp, &back));
    int deltas = 0;
    for (const HeaderField& f : recorder.fields) {
        if (f.name != "delta_scale") continue;
        ++deltas;
        EXPECT_GE(f.value, -128);
        EXPECT_LE(f.value, 127);
    }
    // One difference for each entry of both lists; a smaller count would mean a list was cut short
    // or left out.
    EXPECT_EQ(deltas, 16 + 64);

    uint8_t raster[64], coded[64];
    // With raster[r] = r, each output value names the position it was taken from, so the result
    // must be the scan itself.
    for (int r = 0; r < 64; ++r)
        raster[r] = static_cast<uint8_t>(r);
    ScalingList_FO2ZZ(raster, coded, 6);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(coded[k], zz[static_cast<size_t>(k)]);
    // coded still holds the scan from the call above, with 8 at index 2, so a call that wrote
    // nothing would fail the loop below.
    ScalingList_FO2ZZ(raster, coded, 3);  // 4x4 lists are copied
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(coded[k], k);
}

// The VUI's bitstream restriction (the reorder depth of streams with B pictures) reads back
// field by field.
TEST(H264HeaderWriters, BitstreamRestrictionReadsBack) {
    SeqParamSet sps = BaseSps(100);
    sps.vui_parameters_present_flag = 1;
    VUIParamSet& v = sps.vui;
    v.bitstream_restriction_flag = 1;
    v.motion_vectors_over_pic_boundaries_flag = 1;
    // Neighbouring fields have different values from here on, so two fields written in the wrong
    // order would not read back equal.
    v.max_bytes_per_pic_denom = 2;
    v.max_bits_per_mb_denom = 1;
    v.log2_max_mv_length_horizontal = 13;
    v.log2_max_mv_length_vertical = 11;
    v.num_reorder_frames = 2;
    // The standard wants this to be at least num_reorder_frames (2) and at least num_ref_frames,
    // which BaseSps sets to 3.
    v.max_dec_frame_buffering = 3;
    const Written w = Write([&](BitStream* bs) { return PushParamSetSPS(&sps, bs); });
    ASSERT_EQ(w.status, kErrNone);
    SeqParamSet back;
    ASSERT_EQ(kErrNone, ParseSps(w.rbsp, &back));
    const VUIParamSet& b = back.vui;
    EXPECT_EQ(back.vui_parameters_present_flag, 1u);
    EXPECT_EQ(b.bitstream_restriction_flag, 1u);
    EXPECT_EQ(b.motion_vectors_over_pic_boundaries_flag, 1u);
    EXPECT_EQ(b.max_bytes_per_pic_denom, 2u);
    EXPECT_EQ(b.max_bits_per_mb_denom, 1u);
    EXPECT_EQ(b.log2_max_mv_length_horizontal, 13u);
    EXPECT_EQ(b.log2_max_mv_length_vertical, 11u);
    EXPECT_EQ(b.num_reorder_frames, 2u);
    EXPECT_EQ(b.max_dec_frame_buffering, 3u);
}

TEST(H264HeaderWriters, ProfilesDecideTheHighFields) {
    SeqParamSet main = BaseSps(77);
    main.chroma_format_idc = 0;  // not written under profile 77
    const Written w77 = Write([&](BitStream* bs) { return PushParamSetSPS(&main, bs); });
    SeqParamSet high = BaseSps(100);
    const Written w100 = Write([&](BitStream* bs) { return PushParamSetSPS(&high, bs); });
    SeqParamSet back;
    ASSERT_EQ(kErrNone, ParseSps(w77.rbsp, &back));
    // The 0 in the record was not sent, so the parser falls back on the inferred value 1, which is
    // 4:2:0.
    EXPECT_EQ(back.chroma_format_idc, 1);
    ASSERT_EQ(kErrNone, ParseSps(w100.rbsp, &back));
    // chroma_format_idc 1, both bit depths 0, the bypass and matrix flags: 3 + 1 + 1 + 1 + 1 bits.
    SyntaxRecorder a;
    ASSERT_EQ(kErrNone, ParseSps(w77.rbsp, &back));
    // Apart from the high fields the two sets differ just in profile_idc, which takes eight bits
    // in both. The difference between the ends of their last fields is thus the size of the high
    // fields.
    const uint64_t end77 = a.fields.back().end();
    SyntaxRecorder b;
    ASSERT_EQ(kErrNone, ParseSps(w100.rbsp, &back));
    EXPECT_EQ(b.fields.back().end(), end77 + 7);
}

TEST(H264HeaderWriters, ExtensionAndBufferingPeriodEndOnByteBoundaries) {
    SeqParamSet sps = BaseSps(100);
    sps.seq_parameter_set_id = 2;
    sps.aux_format_idc = 1;
    // Alpha values are coded in bit_depth_aux_minus8 + 9 bits, here 11.
    sps.bit_depth_aux_minus8 = 2;
    sps.alpha_incr_flag = 1;
    sps.alpha_opaque_value = 1023;
    sps.alpha_transparent_value = 3;
    const Written ext = Write([&](BitStream* bs) { return PushParamSetSPSextension(&sps, bs); });
    ASSERT_EQ(ext.status, kErrNone);
    // 8 + 3 + 3 + 3 + 1 + 11 + 11 + 1 = 41 bits, the stop bit the 42nd: six bytes.
    EXPECT_EQ(ext.rbsp.size(), 6u);
    // The sixth byte holds the last extension flag (0), then the stop bit (1), then six zero bits:
    // 0100 0000.
    EXPECT_EQ(ext.rbsp.back(), 0x40);
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    std::vector<uint8_t> bytes = ext.rbsp;
    BitStream bs;
    InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
    // No sequence set has been parsed and spsCount is 0, yet the values arrive in spsList[2]: the
    // entry is chosen by the id in the extension.
    ASSERT_EQ(kErrNone, PullParamSetSPSExtension(&bs, ps.get()));
    EXPECT_EQ(ps->spsList[2].alpha_opaque_value, 1023);
    EXPECT_EQ(ps->spsList[2].alpha_transparent_value, 3);
    EXPECT_EQ(ps->spsList[2].additional_extension_flag, 0);

    // Buffering period, written twice: the first call measures, the second codes the size.
    BufferingPeriodSEI bp = Zeroed<BufferingPeriodSEI>();
    bp.seq_parameter_set_id = 0;
    // Both delays take 23 + 1 = 24 bits, so the two values below fill their fields, and with no
    // hex digit repeated a shift or a swap would show.
    bp.initial_cpb_removal_delay_length_minus1 = 23;
    bp.initial_cpb_removal_delay[0] = 0xABCDEF;
    bp.initial_cpb_removal_delay_offset[0] = 0x123456;
    std::vector<uint8_t> buffer(64, 0);
    int size = 0;
    InitBitStreamComp(buffer.data(), &bs);
    ASSERT_EQ(kErrNone, PushBufferingPeriodSEI(&bp, &bs, &size));
    EXPECT_EQ(buffer[2], 6);  // the estimate: 2 x 24 / 8
    EXPECT_EQ(size, 7);       // ue(0), 48 bits, the one bit and alignment: 50 bits
    // Rewinds to the start of the buffer, so the second call overwrites the first message. bp and
    // size must be the same objects in both calls for the measured size to reach the second.
    InitBitStreamComp(buffer.data(), &bs);
    ASSERT_EQ(kErrNone, PushBufferingPeriodSEI(&bp, &bs, &size));
    EXPECT_EQ(buffer[2], 7);
    EXPECT_EQ(bp.payloadSize, 7u);
    // Three bytes of NAL header, payload type and payload size, then the 7 bytes of payload, then
    // one byte of trailing bits.
    EXPECT_EQ(bs.cur - bs.start, 3 + 7 + 1);
    EXPECT_EQ(bs.bitPos, 0);
    buffer.resize(static_cast<size_t>(bs.cur - bs.start));
    // The message does not carry the width of its delays. The reader looks up the sequence set by
    // id and takes the HRD flag and the length from it, so these must match what bp was written
    // with, and spsCount must include the entry.
    ps->spsList[0] = BaseSps(100);
    ps->spsList[0].vui.nal_hrd_parameters_present_flag = 1;
    ps->spsList[0].vui.initial_cpb_removal_delay_length_minus1 = 23;
    ps->spsCount = 1;
    InitBitStreamDeco(buffer.data(), static_cast<unsigned>(buffer.size()), &bs);
    ASSERT_EQ(kErrNone, Pull_SEI_Messages(&bs, ps.get()));
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay[0], 0xABCDEFu);
    EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay_offset[0], 0x123456u);
}

// ---- Records through the writers, the parsers and ffmpeg ---------------------------------

struct Stream {
    // The same units in the same order in two forms: bare RBSPs for the library's parsers, and
    // framed NAL units for ffmpeg. The shared order lets a unit index address both.
    std::vector<std::vector<uint8_t>> rbsps;
    std::vector<uint8_t> annexB;
    void Add(const Written& w) {
        // An ASSERT leaves this function but not the calling test. A unit whose writer failed is
        // then missing from both forms, which stay in step.
        ASSERT_EQ(w.status, kErrNone);
        rbsps.push_back(w.rbsp);
        std::vector<uint8_t> framed(MaxFramedNALUSize(w.rbsp.size()));
        std::vector<uint8_t> copy = w.rbsp;
        // The buffer is first sized for the worst case, then cut to the length BuildNALUnit
        // returns, which depends on how many emulation prevention bytes the content needs.
        framed.resize(BuildNALUnit(copy.data(), static_cast<unsigned>(copy.size()), framed.data()));
        annexB.insert(annexB.end(), framed.begin(), framed.end());
    }
};

// A slice: the header, a few bits of slice data, the trailing bits.
Written Slice(SliceHeader sh, SeqParamSet* sps, PicParamSet* pps, int type, int isReference) {
    return Write([&](BitStream* bs) {
        // The status is kept and returned at the end, so the bits below are written even after a
        // refusal; Stream::Add is what checks it. The header was taken by value, so the caller's
        // record stays as it was for later comparison.
        const int status = PushSliceHeader(&sh, sps, pps, type, isReference, bs);
        if (pps->entropy_coding_mode_flag) {
            // CABAC slice data starts on a byte boundary and the gap is filled with ones. CAVLC
            // data follows the header's last bit directly.
            while (bs->bitPos != 0)
                WriteBits(bs, 1, 1);  // cabac_alignment_one_bit
        }
        // Seven arbitrary bits stand in for macroblocks. This test examines headers and decodes no
        // picture.
        WriteBits(bs, 0x2D, 7);
        rbsp_slice_trailing_bits_push(bs);
        return status;
    });
}

TEST(H264HeaderWriters, RecordsReadBackUnchangedByFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    SeqParamSet sps = BaseSps(100);
    sps.seq_scaling_matrix_present_flag = 1;
    sps.seq_scaling_list_present_flag[0] = 1;
    // Flag 6 is the first 8x8 list, ScalingList8x8[0], filled in raster order below.
    sps.seq_scaling_list_present_flag[6] = 1;
    for (int j = 0; j < 16; ++j)
        sps.ScalingList4x4[0][j] = static_cast<uint8_t>(16 + j);
    for (int r = 0; r < 64; ++r)
        sps.ScalingList8x8[0][r] = static_cast<uint8_t>(r % 3 == 0 ? 200 : 10 + r);
    // Allows field pictures, which the B slice below needs for its field_pic_flag.
    // direct_8x8_inference_flag must then be 1, as BaseSps sets it.
    sps.frame_mbs_only_flag = 0;
    sps.mb_adaptive_frame_field_flag = 1;
    // With frame_mbs_only_flag 0 a map unit covers two macroblock rows, so 8 units are 16 rows or
    // 256 lines.
    sps.pic_height_in_map_units_minus1 = 7;
    sps.frame_cropping_flag = 1;
    // Cropping units are 2 columns and, for interlaced 4:2:0, 4 lines: 3 x 2 = 6 columns and 2 x 4
    // = 8 lines go, leaving 314x248.
    sps.frame_crop_right_offset = 3;
    sps.frame_crop_bottom_offset = 2;
    sps.vui_parameters_present_flag = 1;
    VUIParamSet& vui = sps.vui;
    vui.aspect_ratio_info_present_flag = 1;
    // 255 means an explicit aspect ratio; with another value sar_width and sar_height would not be
    // in the stream.
    vui.aspect_ratio_idc = 255;
    vui.sar_width = 64;
    vui.sar_height = 45;
    vui.video_signal_type_present_flag = 1;
    vui.video_format = 2;
    vui.video_full_range_flag = 1;
    vui.colour_description_present_flag = 1;
    vui.colour_primaries = 1;
    vui.transfer_characteristics = 6;
    vui.matrix_coefficients = 5;
    vui.chroma_loc_info_present_flag = 1;
    vui.chroma_sample_loc_type_top_field = 1;
    vui.chroma_sample_loc_type_bottom_field = 2;
    vui.nal_hrd_parameters_present_flag = 1;
    vui.bit_rate_scale = 2;
    vui.cpb_size_scale = 5;
    // As an Exp-Golomb code this takes 43 bits: 3000001 has 22 significant bits, preceded by 21
    // zeros.
    vui.bit_rate_value_minus1[0] = 3000000;  // longer than 25 bits
    vui.cpb_size_value_minus1[0] = 9999;
    vui.cbr_flag[0] = 1;
    // Must equal the length set in bp below, because readers of the buffering period take it from
    // here. 17 means 18 bits, enough for 90000.
    vui.initial_cpb_removal_delay_length_minus1 = 17;
    vui.cpb_removal_delay_length_minus1 = 11;
    vui.dpb_output_delay_length_minus1 = 9;
    vui.time_offset_length = 0;
    vui.pic_struct_present_flag = 1;
    SeqParamSet sps2 = BaseSps(77);
    sps2.seq_parameter_set_id = 1;
    sps2.pic_order_cnt_type = 1;
    // Picture order type 1 is accepted here because the slice headers then carry no order deltas.
    // With the flag at 0 the same type is the refused case of the first test.
    sps2.delta_pic_order_always_zero_flag = 1;
    sps2.offset_for_non_ref_pic = -5;
    sps2.offset_for_top_to_bottom_field = 3;
    sps2.num_ref_frames_in_pic_order_cnt_cycle = 2;
    sps2.offset_for_ref_frame[0] = 4;
    // A negative value with a long code: -9000 maps to code number 18000, which takes 29 bits.
    sps2.offset_for_ref_frame[1] = -9000;
    sps2.aux_format_idc = 1;
    sps2.bit_depth_aux_minus8 = 0;
    sps2.alpha_opaque_value = 255;
    sps2.alpha_transparent_value = 0;

    PicParamSet pps = BasePps();
    pps.entropy_coding_mode_flag = 1;
    // Adds delta_pic_order_cnt_bottom to the frame slices idr and p; b is a field, so it has none.
    pps.pic_order_present_flag = 1;
    pps.num_ref_idx_l1_active_minus1 = 1;
    // Together with weighted_bipred_idc 1 this puts explicit weight tables in both the P and the B
    // slice.
    pps.weighted_pred_flag = 1;
    pps.weighted_bipred_idc = 1;
    pps.pic_init_qp_minus26 = -4;
    pps.pic_init_qs_minus26 = 2;
    pps.chroma_qp_index_offset = -3;
    pps.constrained_intra_pred_flag = 1;
    pps.transform_8x8_mode_flag = 1;
    pps.second_chroma_qp_index_offset = 4;
    PicParamSet pps2 = BasePps();
    pps2.pic_parameter_set_id = 1;
    pps2.seq_parameter_set_id = 1;
    // Slices using this set carry no deblocking fields, the opposite of pps.
    pps2.deblocking_filter_control_present_flag = 0;

    BufferingPeriodSEI bp = Zeroed<BufferingPeriodSEI>();
    bp.initial_cpb_removal_delay_length_minus1 = 17;
    bp.initial_cpb_removal_delay[0] = 90000;
    bp.initial_cpb_removal_delay_offset[0] = 1234;

    SliceHeader idr = Zeroed<SliceHeader>();
    idr.slice_type = 7;
    idr.idr_pic_id = 3;
    idr.pic_order_cnt_lsb = 0;
    idr.delta_pic_order_cnt_bottom = -1;
    idr.long_term_reference_flag = 1;
    idr.slice_qp_delta = 5;
    idr.slice_alpha_c0_offset_div2 = -2;
    idr.slice_beta_offset_div2 = 3;
    SliceHeader p = Zeroed<SliceHeader>();
    p.first_mb_in_slice = 7;
    p.slice_type = 5;
    p.frame_num = 1;
    p.pic_order_cnt_lsb = 4;
    // Raises list 0 from the two references of the PPS to three, so the weight table below needs
    // three rows.
    p.num_ref_idx_active_override_flag = 1;
    p.num_ref_idx_l0_active_minus1 = 2;
    p.ref_pic_list_reordering_flag_l0 = 1;
    // Operation 0 subtracts a picture number difference, 2 names a long-term picture and 3 ends
    // the list. Each operand sits at the index of its operation.
    p.reordering_of_pic_nums_idc[0][0] = 0;
    p.abs_diff_pic_num_minus1[0][0] = 0;
    p.reordering_of_pic_nums_idc[0][1] = 2;
    p.long_term_pic_num[0][1] = 0;
    p.reordering_of_pic_nums_idc[0][2] = 3;
    p.luma_log2_weight_denom = 6;
    p.chroma_log2_weight_denom = 2;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p.weights[0][r][c] = 10 * r + c - 20;
            p.offsets[0][r][c] = c - r;
        }
    }
    p.adaptive_ref_pic_marking_mode_flag = 1;
    // Operation 1 drops a short-term picture, 4 sets the long-term index limit and 0 ends the
    // list. The marking is written because this slice goes out as a reference.
    p.memory_management_control_operation[0] = 1;
    p.difference_of_pic_nums_minus1[0] = 0;
    p.memory_management_control_operation[1] = 4;
    p.max_long_term_frame_idx_plus1[1] = 2;
    p.memory_management_control_operation[2] = 0;
    p.slice_qp_delta = -3;
    // Value 1 turns deblocking off, so no filter offsets follow; b uses 2, where they do.
    p.disable_deblocking_filter_idc = 1;
    // A bottom field B slice, sent as a non-reference, so it has no marking syntax. With no
    // override it uses the two references per list of the PPS, hence the 2 x 2 rows of weights.
    SliceHeader b = Zeroed<SliceHeader>();
    b.slice_type = 6;
    b.frame_num = 2;
    b.field_pic_flag = 1;
    b.bottom_field_flag = 1;
    b.pic_order_cnt_lsb = 2;
    b.direct_spatial_mv_pred_flag = 1;
    b.ref_pic_list_reordering_flag_l1 = 1;
    b.reordering_of_pic_nums_idc[1][0] = 1;
    b.abs_diff_pic_num_minus1[1][0] = 1;
    b.reordering_of_pic_nums_idc[1][1] = 3;
    b.luma_log2_weight_denom = 1;
    b.chroma_log2_weight_denom = 0;
    for (int list = 0; list < 2; ++list) {
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c)
                b.weights[list][r][c] = 1 + list + r + c;
        }
    }
    b.slice_qp_delta = 1;
    b.disable_deblocking_filter_idc = 2;
    SliceHeader i2 = Zeroed<SliceHeader>();
    i2.slice_type = 2;
    i2.pic_parameter_set_id = 1;
    i2.frame_num = 3;
    i2.slice_qp_delta = 0;

    Stream s;
    s.Add(Write([&](BitStream* bs) { return PushParamSetSPS(&sps, bs); }));
    s.Add(Write([&](BitStream* bs) { return PushParamSetSPS(&sps2, bs); }));
    // The extension comes straight after the sequence set it extends, sps2, whose id it carries.
    s.Add(Write([&](BitStream* bs) { return PushParamSetSPSextension(&sps2, bs); }));
    s.Add(Write([&](BitStream* bs) { return PushParamSetPPS(&pps, 1, 100, bs); }));
    s.Add(Write([&](BitStream* bs) { return PushParamSetPPS(&pps2, 1, 77, bs); }));
    s.Add(Write([&](BitStream* bs) {
        int size = 0;
        // The first pass measures, then the stream is rewound and written again with the right
        // size. The payload is 1 + 2 x 18 + 1 = 38 bits, so 5 bytes. Stream::Add sees the status
        // of the second pass.
        PushBufferingPeriodSEI(&bp, bs, &size);
        InitBitStreamComp(bs->start, bs);
        return PushBufferingPeriodSEI(&bp, bs, &size);
    }));
    s.Add(Slice(idr, &sps, &pps, 5, 1));
    s.Add(Slice(p, &sps, &pps, 1, 1));
    s.Add(Slice(b, &sps, &pps, 1, 0));
    s.Add(Slice(i2, &sps2, &pps2, 1, 1));
    ScopedTempDir dir;
    const std::string path = dir.Join("written.264");
    ASSERT_TRUE(WriteBinaryFile(path, s.annexB));
    const std::vector<HeaderUnit> trace = TraceHeadersWithFfmpeg(path);
    // The loop below pairs trace[u] with rbsps[u], so the counts must agree before it starts.
    ASSERT_EQ(trace.size(), s.rbsps.size());

    // ffmpeg reads what the writers wrote as the parsers read it, and the parsed records
    // are the written ones.
    auto ps = std::make_unique<ParameterSets>();
    // One set of parameter sets serves the whole loop: each parse leaves what the later units
    // need, so the units must be taken in stream order.
    std::memset(ps.get(), 0, sizeof *ps);
    const SliceHeader* slices[] = {&idr, &p, &b, &i2};
    int slice = 0;
    for (size_t u = 0; u < s.rbsps.size(); ++u) {
        SCOPED_TRACE("unit " + std::to_string(u) + ": " + trace[u].kind);
        std::vector<uint8_t> rbsp = s.rbsps[u];
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        const std::vector<HeaderField> reference = AsLibrarySyntax(trace[u].fields);
        // A new recorder for each unit, created before the parse, so that it holds the fields of
        // this unit alone when compared after the switch.
        SyntaxRecorder recorder;
        switch (rbsp[0] & 0x1F) {
            case 7: {
                // sps lands at index 0 and sps2 at index 1, equal to their ids, which the
                // extension check on spsList[1] relies on.
                SeqParamSet& out = ps->spsList[ps->spsCount++];
                ASSERT_EQ(kErrNone, PullParamSetSPS(&bs, &out));
                ExpectRecordHolds(out, reference);
                const SeqParamSet& in = out.seq_parameter_set_id == 0 ? sps : sps2;
                if (in.vui_parameters_present_flag) {
                    EXPECT_EQ(std::memcmp(&out.vui, &in.vui, sizeof in.vui), 0);
                }
                EXPECT_EQ(std::memcmp(out.offset_for_ref_frame, in.offset_for_ref_frame,
                                      sizeof in.offset_for_ref_frame),
                          0);
                break;
            }
            case 13:
                ASSERT_EQ(kErrNone, PullParamSetSPSExtension(&bs, ps.get()));
                EXPECT_EQ(ps->spsList[1].alpha_opaque_value, 255);
                break;
            case 8: {
                PicParamSet& out = ps->ppsList[ps->ppsCount++];
                ASSERT_EQ(kErrNone, PullParamSetPPS(&bs, ps.get(), &out));
                ExpectRecordHolds(out, reference);
                break;
            }
            case 6:
                ASSERT_EQ(kErrNone, Pull_SEI_Messages(&bs, ps.get()));
                ExpectSeiStateHolds(*ps, reference);
                EXPECT_EQ(ps->bufferingPeriod.initial_cpb_removal_delay[0], 90000u);
                break;
            default: {
                // out is not cleared, while the input records come from Zeroed. The comparisons
                // cover whole arrays, so the parser must also leave 0 in the entries a slice does
                // not use.
                SliceHeader out;
                ASSERT_EQ(kErrNone,
                          PullSliceHeader(&bs, ps.get(), &out, 0, nullptr, 0, nullptr, false, nullptr));
                ExpectRecordHolds(out, reference);
                // NAL types 1 and 5 both arrive here, and slices[] must list the records in the
                // order they were added to the stream.
                const SliceHeader& in = *slices[slice++];
                EXPECT_EQ(std::memcmp(out.weights, in.weights, sizeof in.weights), 0);
                EXPECT_EQ(std::memcmp(out.offsets, in.offsets, sizeof in.offsets), 0);
                EXPECT_EQ(std::memcmp(out.reordering_of_pic_nums_idc, in.reordering_of_pic_nums_idc,
                                      sizeof in.reordering_of_pic_nums_idc),
                          0);
                EXPECT_EQ(std::memcmp(out.memory_management_control_operation,
                                      in.memory_management_control_operation,
                                      sizeof in.memory_management_control_operation),
                          0);
                break;
            }
        }
        EXPECT_TRUE(SameSyntax(recorder.fields, reference));
    }
    EXPECT_EQ(slice, 4);
}

// ---- Fixtures rewritten header by header ------------------------------------------------

// Bits [from, to) of a reader's buffer appended to a writer.
void CopyBits(BitStream* in, uint64_t to, BitStream* out) {
    // Goes in steps of at most 24 bits, so 60 bits are moved as 24, 24 and 12. Neither side needs
    // to be byte-aligned, and nothing is copied when the reader is already at or past the end.
    for (uint64_t at = BitStreamPosition(in); at < to;) {
        const unsigned n = static_cast<unsigned>(std::min<uint64_t>(24, to - at));
        WriteBits(out, ReadBits(in, n), n);
        at += n;
    }
}

// The position of an RBSP's stop bit: its last one bit.
uint64_t StopBit(const std::vector<uint8_t>& rbsp) {
    // Zero bytes at the end are not part of the search. For a last byte of 0x40 at index 5, six
    // zero bits follow the one, and the result is 5 x 8 + 7 - 6 = 41.
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0)
        --last;
    // With no one bit at all the answer is 0, which makes CopyBits copy nothing.
    if (last == 0) return 0;
    const uint8_t byte = rbsp[last - 1];
    return (last - 1) * 8 + 7 - static_cast<uint64_t>(std::countr_zero(byte));
}

// Picture-level scaling lists moved into the sequence parameter set (the writers do not
// write them at picture level). The sequence's own matrix is flat in the fixtures, so the
// picture's lists, with the same fall-back for the absent ones, mean the same there.
void MoveScalingLists(PicParamSet* pps, SeqParamSet* sps) {
    if (!pps->pic_scaling_matrix_present_flag) return;
    // This also fails when a second picture set with lists refers to the same sequence set, since
    // the first one has set the flag. One sequence matrix could not stand for two different
    // picture matrices.
    ASSERT_EQ(sps->seq_scaling_matrix_present_flag, 0);
    sps->seq_scaling_matrix_present_flag = 1;
    for (int i = 0; i < 8; ++i) {
        sps->seq_scaling_list_present_flag[i] = pps->pic_scaling_list_present_flag[i];
        if (!pps->pic_scaling_list_present_flag[i]) continue;
        // A list that asks for its default: the default lists 0, 3, 6 and 7 fall back to
        // when absent.
        if (pps->UseDefaultScalingMatrixFlag[i]) {
            // An absent list 1, 2, 4 or 5 repeats the list before it instead of taking its
            // default, so clearing the flag there would change the matrix.
            ASSERT_TRUE(i == 0 || i == 3 || i >= 6) << "list " << i;
            sps->seq_scaling_list_present_flag[i] = 0;
            continue;
        }
        if (i < 6) {
            std::memcpy(sps->ScalingList4x4[i], pps->ScalingList4x4[i], 16);
        } else {
            for (int r = 0; r < 64; ++r)  // the writer takes 8x8 lists in raster order
                sps->ScalingList8x8[i - 6][r] = pps->ScalingList8x8[i - 6][kZigZag8x8IndexOfRaster[r]];
        }
    }
    // Without this the PPS writer would refuse the set.
    pps->pic_scaling_matrix_present_flag = 0;
}

void ListsInRasterOrder(SeqParamSet* sps) {
    for (int l = 0; l < 2; ++l) {
        uint8_t coded[64];
        // The permutation needs a copy: in place, entry 2 would be overwritten at r = 2 before r =
        // 8 came to read it.
        std::memcpy(coded, sps->ScalingList8x8[l], 64);
        for (int r = 0; r < 64; ++r)
            sps->ScalingList8x8[l][r] = coded[kZigZag8x8IndexOfRaster[r]];
    }
}

std::vector<std::string> FrameHashes(const std::string& path) {
    const ToolRun run =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuoted(path) + " -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // Each framemd5 line describes one frame in comma-separated fields with the hash last.
        // Keeping the hash alone leaves timestamps out of the comparison, which may change once
        // the VUI timing is dropped.
        hashes.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return hashes;
}

class FixtureRewrite : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureRewrite, DecodesToTheOriginalFrames) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const std::string original = H264FixturePath(GetParam() + ".264");
    const auto units = SplitAnnexB(ReadBinaryFile(original));
    std::vector<std::vector<uint8_t>> rbsps;
    for (const auto& unit : units)
        rbsps.push_back(RemoveEmulationPrevention(unit));

    // The parameter sets first: the written sequence sets take the pictures' lists.
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    std::map<int, SeqParamSet> written;
    std::map<int, PicParamSet> writtenPps;
    // Two versions are built side by side: ps keeps the sets as parsed, for reading the original
    // units, and the maps hold the changed ones for writing. Both are stored before the second
    // pass, because a sequence set goes out ahead of the picture set whose lists it takes.
    for (auto& rbsp : rbsps) {
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        if ((rbsp[0] & 0x1F) == 7) {
            SeqParamSet sps;
            ASSERT_EQ(kErrNone, PullParamSetSPS(&bs, &sps));
            ps->spsList[ps->spsCount++] = sps;
            sps.vui_parameters_present_flag = 0;  // x264's timing fields are not written
            ListsInRasterOrder(&sps);
            written[sps.seq_parameter_set_id] = sps;
        } else if ((rbsp[0] & 0x1F) == 8) {
            PicParamSet pps;
            ASSERT_EQ(kErrNone, PullParamSetPPS(&bs, ps.get(), &pps));
            ps->ppsList[ps->ppsCount++] = pps;
            // The sequence set must have come earlier in the stream; at() throws if it has not.
            MoveScalingLists(&pps, &written.at(pps.seq_parameter_set_id));
            writtenPps[pps.pic_parameter_set_id] = pps;
        }
    }

    std::vector<uint8_t> out;
    // Every unit is rewritten from the start of this one buffer, so 1 MiB has to hold the largest
    // of them.
    std::vector<uint8_t> buffer(1 << 20);
    int slices = 0;
    for (auto& rbsp : rbsps) {
        BitStream in;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &in);
        BitStream w;
        InitBitStreamComp(buffer.data(), &w);
        const int type = rbsp[0] & 0x1F;
        if (type == 7) {
            SeqParamSet sps;
            // Parsed again just for its id, which selects the changed record to write.
            ASSERT_EQ(kErrNone, PullParamSetSPS(&in, &sps));
            ASSERT_EQ(kErrNone, PushParamSetSPS(&written.at(sps.seq_parameter_set_id), &w));
        } else if (type == 8) {
            PicParamSet pps;
            ASSERT_EQ(kErrNone, PullParamSetPPS(&in, ps.get(), &pps));
            SeqParamSet* sps = nullptr;
            ASSERT_EQ(kErrNone, FindSPS_ByID(ps.get(), pps.seq_parameter_set_id, &sps));
            // The profile comes from the sequence set, as the picture set does not carry it, and
            // it decides whether the 8x8 transform fields may be written.
            ASSERT_EQ(kErrNone, PushParamSetPPS(&writtenPps.at(pps.pic_parameter_set_id), 1,
                                             static_cast<int>(sps->profile_idc), &w));
        } else if (type == 1 || type == 5) {
            SliceHeader sh;
            ASSERT_EQ(kErrNone, PullSliceHeader(&in, ps.get(), &sh, 0, nullptr, 0, nullptr, false, nullptr));
            PicParamSet* pps = nullptr;
            ASSERT_EQ(kErrNone, FindPPS_ByID(ps.get(), static_cast<int>(sh.pic_parameter_set_id), &pps));
            // Read with the original sets, written with the changed ones. The VUI and the scaling
            // lists do not affect slice header syntax, so the header keeps its meaning.
            ASSERT_EQ(kErrNone, PushSliceHeader(&sh, &written.at(pps->seq_parameter_set_id),
                                             &writtenPps.at(pps->pic_parameter_set_id), type,
                                             static_cast<int>(sh.nal_ref_idc), &w));
            if (pps->entropy_coding_mode_flag) {
                // The alignment belongs to the slice data, but follows the header's length.
                SkipToByteBoundary(&in);
                while (w.bitPos != 0)
                    WriteBits(&w, 1, 1);
            }
            // Stops short of the original's stop bit; new trailing bits are written because the
            // data may now end at another bit offset.
            CopyBits(&in, StopBit(rbsp), &w);
            rbsp_slice_trailing_bits_push(&w);
            ++slices;
        } else {
            continue;  // SEI: its timing and buffering messages need the VUI that is dropped
        }
        // Counts whole bytes, with no allowance for a partly filled one as in Write, so each
        // branch above must end on a byte boundary.
        std::vector<uint8_t> framed(MaxFramedNALUSize(static_cast<size_t>(w.cur - w.start)));
        framed.resize(BuildNALUnit(buffer.data(), static_cast<unsigned>(w.cur - w.start), framed.data()));
        out.insert(out.end(), framed.begin(), framed.end());
    }
    ASSERT_GT(slices, 0);
    ScopedTempDir dir;
    const std::string rewritten = dir.Join("rewritten.264");
    ASSERT_TRUE(WriteBinaryFile(rewritten, out));
    const std::vector<std::string> expected = FrameHashes(original);
    // FrameHashes returns an empty list when ffmpeg yields no frames, and two empty lists would
    // compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(FrameHashes(rewritten), expected);
}

// The slice data is copied bit for bit behind the rewritten header, and I_PCM samples are
// byte-aligned within the NAL unit: streams holding them (a 'P' cell in ffmpeg's
// macroblock report) would decode only where the header kept its length modulo 8. The
// writer codes cabac_init_idc as 0, so streams of the other models are left out too.
std::vector<std::string> RewritableFixtures() {
    // Runs while the tests are being registered, so it works from the stored trace and report
    // files and does not call ffmpeg.
    std::vector<std::string> names;
    for (const std::string& name : H264FixtureNames()) {
        bool otherModel = false;
        for (const auto& unit : ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt"))))
            for (const auto& f : unit.fields)
                otherModel = otherModel || (f.name == "cabac_init_idc" && f.value != 0);
        if (otherModel) continue;
        std::istringstream report(ReadTextFile(H264FixturePath(name + ".mbtypes.txt")));
        bool pcm = false;
        for (std::string line; std::getline(report, line);) {
            // Lines that start with "picture" are headings. The others hold cells five characters
            // wide with the type at offset 2, so the columns read are 2, 7, 12 and so on.
            if (line.rfind("picture", 0) == 0) continue;
            for (size_t c = 2; c < line.size(); c += 5)
                pcm = pcm || line[c] == 'P';
        }
        if (!pcm) names.push_back(name);
    }
    return names;
}

// The fixture name doubles as the test name, so it must consist of characters GoogleTest accepts
// there, and it must be unique.
INSTANTIATE_TEST_SUITE_P(H264, FixtureRewrite, ::testing::ValuesIn(RewritableFixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
