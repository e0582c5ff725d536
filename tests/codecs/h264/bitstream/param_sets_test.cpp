// Sequence and picture parameter sets, their extension and the VUI, from hand-made RBSPs:
// the edge cases of each syntax element, the values refused because they would later
// index fixed arrays or size buffers, and the defaults of a set without VUI.
#include "codecs/h264/bitstream/param_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/vui.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"

namespace {

using namespace h264;

// The defaults make a valid Main profile set of 11 x 9 macroblocks, 176x144, so that a test need
// only change the element it is about. Values are held as the bitstream codes them, with the
// standard's offsets still taken off: log2FrameNum 0 means a 4-bit frame_num, and widthMbsMinus1
// 10 means 11 macroblocks.
struct SpsSpec {
    uint32_t refIdc = 3, type = 7, forbidden = 0;
    uint32_t profile = 77, level = 30, cs3 = 0;
    uint32_t id = 0;
    uint32_t chroma = 1, depthLuma = 0, depthChroma = 0, bypass = 0;  // high profiles
    bool matrix = false;
    // A list has to stop at the delta that brings the running value to 0, because a parser reads
    // no further deltas of that list; one more would shift every element after it. A list that
    // never reaches 0 needs all its 16 or 64 deltas.
    std::vector<std::vector<int32_t>> lists = std::vector<std::vector<int32_t>>(8);  // deltas; empty: absent
    uint32_t log2FrameNum = 0, pocType = 0, log2PocLsb = 2;
    uint32_t pocCycle = 0;  // type 1
    uint32_t numRefFrames = 1;
    uint32_t widthMbsMinus1 = 10, heightMapUnitsMinus1 = 8, frameMbsOnly = 1, mbaff = 0;
    bool crop = false;
    uint32_t cropOffsets[4] = {};
    // Called in the middle of BuildSps, right after vui_parameters_present_flag, so it must append
    // exactly the VUI bits and leave the trailing bits to the caller.
    std::function<void(RbspBuilder&)> vui;  // none: no VUI
};

// Writes the set element by element in syntax order. Nothing is checked against its range, so that
// bad values reach the parser, but elements that depend on others are written only under the
// syntax's own conditions; otherwise the parser would read everything after them out of place.
std::vector<uint8_t> BuildSps(const SpsSpec& s) {
    RbspBuilder b;
    // The one-byte NAL header is part of the RBSP here, since the parser reads it too and refuses
    // a wrong forbidden bit, reference code or type.
    b.U(s.forbidden, 1).U(s.refIdc, 2).U(s.type, 5);
    // Of the constraint flags only constraint_set3_flag can be set. It matters because it turns
    // level 11 into level 1b and some high profiles into their Intra variants.
    b.U(s.profile, 8).U(0, 3).U(s.cs3, 1).U(0, 4).U(s.level, 8).UE(s.id);
    if (IsHighProfile(s.profile)) {
        b.UE(s.chroma).UE(s.depthLuma).UE(s.depthChroma).U(s.bypass, 1).U(s.matrix, 1);
        if (s.matrix) {
            for (const auto& deltas : s.lists) {
                b.U(!deltas.empty(), 1);
                for (int32_t d : deltas)
                    b.SE(d);
            }
        }
    }
    b.UE(s.log2FrameNum).UE(s.pocType);
    // Types other than 0 and 1 write nothing between pic_order_cnt_type and the reference frame
    // count, which is how type 3 is tested.
    if (s.pocType == 0) b.UE(s.log2PocLsb);
    if (s.pocType == 1) {
        b.U(0, 1).SE(-1).SE(2).UE(s.pocCycle);
        // The offsets run -3, -2, -1 and so on, so that each entry differs and an off-by-one in
        // storing them shows. The cap only bounds the output should a test ask for a huge count; a
        // cycle of 256 is still written whole.
        for (uint32_t i = 0; i < s.pocCycle && i < 300; ++i)
            b.SE(static_cast<int32_t>(i) - 3);
    }
    b.UE(s.numRefFrames).U(0, 1).UE(s.widthMbsMinus1).UE(s.heightMapUnitsMinus1).U(s.frameMbsOnly, 1);
    // mb_adaptive_frame_field_flag exists in the syntax only when frame_mbs_only_flag is 0.
    if (!s.frameMbsOnly) b.U(s.mbaff, 1);
    b.U(1, 1).U(s.crop, 1);
    if (s.crop) {
        for (uint32_t c : s.cropOffsets)
            b.UE(c);
    }
    // The flag follows from whether a writer was given, so flag and contents can't disagree. The
    // cast is needed because the conversion of std::function to bool is explicit.
    b.U(static_cast<bool>(s.vui), 1);
    if (s.vui) s.vui(b);
    b.Trailing();
    return b.bytes();
}

// The bytes are taken by value so that they outlive the bit reader set up over them, even when the
// caller passes a temporary. The status is returned untouched, and SPS may be one that already
// holds an earlier set.
int ParseSps(std::vector<uint8_t> rbsp, SeqParamSet* sps) {
    BitStream bs;
    InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
    return PullParamSetSPS(&bs, sps);
}

// A whole scaling list of n values as deltas from 8.
std::vector<int32_t> Flat(int n, int value) {
    std::vector<int32_t> d(static_cast<size_t>(n), 0);
    // Decoding starts from 8, so the first delta carries the whole step and the zeros after it
    // repeat the value: 20 is coded as 12 followed by zeros, 250 as 242. A value of 8 gives only
    // zeros. Value 0 would mean a delta of -8, which asks for the default list and ends it at
    // once.
    d[0] = value - 8;
    return d;
}

// Most rows pair the last value accepted with the first one refused, so a limit moved by one in
// either direction fails a row. They also separate the two kinds of refusal: 15-bit luma is bad
// data since the standard stops at 14 bits, whereas depths it does allow but the decoder doesn't
// take are tested below with another status.
TEST(H264SequenceParameterSet, ValuesAtTheirLimitsAndBeyond) {
    const struct {
        const char* what;
        std::function<void(SpsSpec&)> change;
        int status;
    } kCases[] = {
        {"main profile", [](SpsSpec&) {}, kErrNone},
        {"forbidden_zero_bit set", [](SpsSpec& s) { s.forbidden = 1; }, kErrCodecBadData},
        {"nal_ref_idc 0", [](SpsSpec& s) { s.refIdc = 0; }, kErrCodecBadData},
        {"a picture parameter set's type", [](SpsSpec& s) { s.type = 8; }, kErrCodecBadData},
        {"seq_parameter_set_id 31", [](SpsSpec& s) { s.id = 31; }, kErrNone},
        {"seq_parameter_set_id 32", [](SpsSpec& s) { s.id = 32; }, kErrCodecBadData},
        {"high profile 4:2:0", [](SpsSpec& s) { s.profile = 100; }, kErrNone},
        {"high profile 4:0:0", [](SpsSpec& s) { s.profile = 100, s.chroma = 0; }, kErrNone},
        {"chroma_format_idc 4", [](SpsSpec& s) { s.profile = 100, s.chroma = 4; }, kErrCodecBadData},
        {"luma of 15 bits", [](SpsSpec& s) { s.profile = 110, s.depthLuma = 7; }, kErrCodecBadData},
        {"High 4:4:4 Predictive 4:2:0", [](SpsSpec& s) { s.profile = 244; }, kErrNone},
        {"Stereo High 4:2:0", [](SpsSpec& s) { s.profile = 128; }, kErrNone},
        {"frame_num of 16 bits", [](SpsSpec& s) { s.log2FrameNum = 12; }, kErrNone},
        {"frame_num of 17 bits", [](SpsSpec& s) { s.log2FrameNum = 13; }, kErrCodecBadData},
        {"pic_order_cnt_lsb of 16 bits", [](SpsSpec& s) { s.log2PocLsb = 12; }, kErrNone},
        {"pic_order_cnt_lsb of 17 bits", [](SpsSpec& s) { s.log2PocLsb = 13; }, kErrCodecBadData},
        {"a cycle of 255 reference frames", [](SpsSpec& s) { s.pocType = 1, s.pocCycle = 255; }, kErrNone},
        {"a cycle of 256 reference frames", [](SpsSpec& s) { s.pocType = 1, s.pocCycle = 256; },
         kErrCodecBadData},
        {"pic_order_cnt_type 3, nothing more read", [](SpsSpec& s) { s.pocType = 3; }, kErrNone},
        {"16 reference frames", [](SpsSpec& s) { s.numRefFrames = 16; }, kErrNone},
        {"17 reference frames", [](SpsSpec& s) { s.numRefFrames = 17; }, kErrCodecBadData},
        {"8192 samples wide", [](SpsSpec& s) { s.widthMbsMinus1 = 511; }, kErrNone},
        {"8208 samples wide", [](SpsSpec& s) { s.widthMbsMinus1 = 512; }, kErrCodecBadData},
        {"a width that overflows 32 bits", [](SpsSpec& s) { s.widthMbsMinus1 = 0xFFFFFFFEu; },
         kErrCodecBadData},
        {"8192 field lines high", [](SpsSpec& s) { s.frameMbsOnly = 0, s.heightMapUnitsMinus1 = 255; },
         kErrNone},
        {"8224 field lines high", [](SpsSpec& s) { s.frameMbsOnly = 0, s.heightMapUnitsMinus1 = 256; },
         kErrCodecBadData},
        {"a crop leaving two columns",
         [](SpsSpec& s) {
             s.crop = true;
             s.cropOffsets[0] = 43, s.cropOffsets[1] = 44;  // 176 - 2 x 87
         },
         kErrNone},
        {"a crop leaving no column",
         [](SpsSpec& s) {
             s.crop = true;
             // 2 x (44 + 44) = 176 takes away the whole width. One unit less, in the row above,
             // leaves two columns and passes.
             s.cropOffsets[0] = 44, s.cropOffsets[1] = 44;
         },
         kErrCodecBadData},
        {"a crop leaving no row",
         [](SpsSpec& s) {
             s.crop = true;
             s.cropOffsets[3] = 72;  // 144 rows, crop unit 2
         },
         kErrCodecBadData},
        {"a crop of interlaced rows leaving four",
         [](SpsSpec& s) {
             s.frameMbsOnly = 0, s.heightMapUnitsMinus1 = 4;  // 160 rows, crop unit 4
             s.crop = true;
             // 4 x 39 = 156 of the 160 rows are cut. The unit is 4 because interlaced coding
             // doubles the 2 rows of 4:2:0 chroma; with a unit of 2 the next row's 40 would
             // wrongly pass.
             s.cropOffsets[2] = 39;
         },
         kErrNone},
        {"a crop of interlaced rows leaving none",
         [](SpsSpec& s) {
             s.frameMbsOnly = 0, s.heightMapUnitsMinus1 = 4;
             s.crop = true;
             s.cropOffsets[2] = 40;
         },
         kErrCodecBadData},
        {"a monochrome crop of one column unit",
         [](SpsSpec& s) {
             s.profile = 100, s.chroma = 0;
             s.crop = true;
             // Without chroma the crop unit is a single column, so 176 - 175 leaves 1. Were the
             // 4:2:0 unit of 2 applied, the crop would come to 350 columns and be refused.
             s.cropOffsets[1] = 175;
         },
         kErrNone},
        {"crops whose sum overflows 32 bits",
         [](SpsSpec& s) {
             s.crop = true;
             // In 32 bits the sum wraps to 0x10, a crop of only 32 columns that looks valid. The
             // check has to be made without wrapping to refuse it.
             s.cropOffsets[0] = 0xFFFFFFF0u, s.cropOffsets[1] = 0x20;
         },
         kErrCodecBadData},
    };
    for (const auto& c : kCases) {
        // A new spec for each row keeps one row's change from leaking into the next.
        SpsSpec spec;
        c.change(spec);
        SeqParamSet sps;
        EXPECT_EQ(ParseSps(BuildSps(spec), &sps), c.status) << c.what;
    }
}

// Valid sets of what the decoder does not take are refused as unsupported, in words that name the
// profile (as ffprobe names it) and what is not taken.
TEST(H264SequenceParameterSet, UnsupportedSetsAreRefusedNamingTheProfile) {
    // The profile name depends on more than profile_idc: 244 and 110 become Intra profiles once
    // constraint_set3_flag is set. The sample depth named is the deeper of luma and chroma, as the
    // row with 8-bit luma and 9-bit chroma shows.
    const struct {
        std::function<void(SpsSpec&)> change;
        const char* words;
    } kCases[] = {
        {[](SpsSpec& s) { s.profile = 100, s.chroma = 2; }, "H.264 High profile with 4:2:2 chroma"},
        {[](SpsSpec& s) { s.profile = 122, s.chroma = 2; }, "H.264 High 4:2:2 profile with 4:2:2 chroma"},
        {[](SpsSpec& s) { s.profile = 244, s.chroma = 3; },
         "H.264 High 4:4:4 Predictive profile with 4:4:4 chroma"},
        {[](SpsSpec& s) { s.profile = 244, s.chroma = 3, s.cs3 = 1; },
         "H.264 High 4:4:4 Intra profile with 4:4:4 chroma"},
        {[](SpsSpec& s) { s.profile = 44, s.chroma = 3; },
         "H.264 CAVLC 4:4:4 Intra profile with 4:4:4 chroma"},
        {[](SpsSpec& s) { s.profile = 110, s.depthLuma = 2; }, "H.264 High 10 profile with 10-bit samples"},
        {[](SpsSpec& s) { s.profile = 110, s.depthChroma = 1, s.cs3 = 1; },
         "H.264 High 10 Intra profile with 9-bit samples"},
        {[](SpsSpec& s) { s.profile = 144, s.bypass = 1; },
         "H.264 High 4:4:4 profile with the lossless transform bypass"},
    };
    for (const auto& c : kCases) {
        SpsSpec spec;
        c.change(spec);
        SeqParamSet sps;
        // The refusal text is kept outside the parse call, so it is cleared first; otherwise words
        // left by an earlier parse could satisfy the check.
        VYClearRefusal();
        EXPECT_EQ(ParseSps(BuildSps(spec), &sps), kErrFeatureUnsupported) << c.words;
        const std::string words = VYTakeRefusal(kErrFeatureUnsupported);
        // rfind with position 0 can match only at the very start, so this tests a prefix and
        // leaves any words after it free.
        EXPECT_EQ(words.rfind(std::string(c.words) + " is not supported", 0), 0u) << words;
        EXPECT_EQ(VYTakeRefusal(kErrFeatureUnsupported), "") << "taken once";
    }
}

// One SeqParamSet is parsed into three times on purpose: a field that a later set doesn't code
// must not keep its value from the earlier one.
TEST(H264SequenceParameterSet, FieldsOfTheProfiles) {
    SpsSpec spec;
    spec.profile = 77;
    SeqParamSet sps;
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    // Main profile codes no chroma_format_idc, so the 1 is the inferred 4:2:0 rather than
    // something read.
    EXPECT_EQ(sps.chroma_format_idc, 1);
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sps.UseDefaultScalingMatrixFlag[i], 0);
    // 2^(0 + 4) = 16 here, and 2^(2 + 4) = 64 for the picture order count below.
    EXPECT_EQ(sps.MaxFrameNum, 16u);
    EXPECT_EQ(sps.MaxPicOrderCntLsb, 64u);
    EXPECT_EQ(sps.picSizeInMapUnitsMinus1, 11u * 9 - 1);

    // Type 3 reads nothing of its own: the fields after it are in place.
    spec.pocType = 3;
    // Changed from the default of 1, so that reading it right proves that the position in the
    // stream is right.
    spec.numRefFrames = 5;
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    EXPECT_EQ(sps.num_ref_frames, 5u);
    // The parse before this one left 64 here; 0 shows that the field is reset when the type codes
    // no lsb length.
    EXPECT_EQ(sps.MaxPicOrderCntLsb, 0u);

    spec.pocType = 1;
    spec.pocCycle = 3;
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    EXPECT_EQ(sps.offset_for_non_ref_pic, -1);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 2);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 3u);
    // Entries 0 and 2 of the cycle -3, -2, -1 that BuildSps writes.
    EXPECT_EQ(sps.offset_for_ref_frame[0], -3);
    EXPECT_EQ(sps.offset_for_ref_frame[2], -1);
    EXPECT_EQ(sps.num_ref_frames, 5u);
}

// Lists 0 to 5 are the 4x4 ones and 6 and 7 the 8x8 ones, which the parser stores from index 0
// again: coded list 7 is ScalingList8x8[1]. Each list chosen here takes another path: default,
// early end, full length, and steps up to large values.
TEST(H264SequenceParameterSet, ScalingListsInCodingOrder) {
    SpsSpec spec;
    spec.profile = 100;
    spec.matrix = true;
    spec.lists[0] = {-8};              // the default list asked for: 8 everywhere
    spec.lists[1] = {2, 3, -1, 0, 0};  // ends early: 10, 13, 12, 12, then 12 to the end
    spec.lists[1].resize(5);
    // 12 - 12 = 0 at the fifth position ends the list, so no delta follows and positions 4 to 15
    // all take 12.
    spec.lists[1][4] = -12;  // next value 0: the last value repeats
    spec.lists[3] = Flat(16, 20);
    spec.lists[6] = Flat(64, 250);
    spec.lists[7] = {0, 120, 126};  // 8, 128, 254 (wrapping), then more
    // The value never reaches 0, so all 64 deltas must be coded; the zeros added repeat 254 to the
    // end.
    spec.lists[7].resize(64, 0);
    SeqParamSet sps;
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    EXPECT_EQ(sps.seq_scaling_matrix_present_flag, 1);
    const uint8_t present[8] = {1, 1, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sps.seq_scaling_list_present_flag[i], present[i]) << i;
    EXPECT_EQ(sps.UseDefaultScalingMatrixFlag[0], 1);
    // Only a 0 at the very first position asks for the default list. List 1 reaches 0 later, which
    // just ends it.
    EXPECT_EQ(sps.UseDefaultScalingMatrixFlag[1], 0);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(sps.ScalingList4x4[0][j], 8);
    const uint8_t second[16] = {10, 13, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(sps.ScalingList4x4[1][j], second[j]) << j;
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(sps.ScalingList4x4[2][j], 0);  // absent lists stay zero
    EXPECT_EQ(sps.ScalingList4x4[3][15], 20);
    EXPECT_EQ(sps.ScalingList8x8[0][63], 250);
    EXPECT_EQ(sps.ScalingList8x8[1][0], 8);
    EXPECT_EQ(sps.ScalingList8x8[1][1], 128);
    EXPECT_EQ(sps.ScalingList8x8[1][2], 254);
    EXPECT_EQ(sps.ScalingList8x8[1][63], 254);
}

// vui_parameters() pieces.
void VuiFlags(RbspBuilder& b, bool aspect, uint32_t idc, bool nal, bool vcl, bool restriction) {
    // Writes vui_parameters() in coding order, with the optional parts chosen by the arguments and
    // fixed, mostly distinct values elsewhere, so that a field read from the wrong place shows up
    // in the checks.
    b.U(aspect, 1);
    if (aspect) {
        b.U(idc, 8);
        // Only code 255 is followed by an explicit ratio, here 40:33. Any other code goes straight
        // on to the overscan flag.
        if (idc == 255) b.U(40, 16).U(33, 16);
    }
    b.U(0, 1).U(1, 1).U(5, 3).U(1, 1).U(1, 1).U(1, 8).U(1, 8).U(1, 8);  // overscan, video signal
    b.U(1, 1).UE(1).UE(2);                                              // chroma location
    b.U(1, 1).U(1001, 32).U(60000, 32).U(1, 1);                         // timing
    // Writes one HRD block with two schedules. Schedule i has bit rate value rate + i and cbr_flag
    // i, and the four lengths count up from length: a length of 20 gives 20, 21, 22 and 23. They
    // are 5-bit fields, so length must not exceed 28.
    auto hrd = [&](uint32_t rate, uint32_t length) {
        b.UE(1).U(4, 4).U(3, 4);
        for (int i = 0; i < 2; ++i)
            b.UE(rate + static_cast<uint32_t>(i)).UE(rate * 2).U(static_cast<uint32_t>(i), 1);
        b.U(length, 5).U(length + 1, 5).U(length + 2, 5).U(length + 3, 5);
    };
    b.U(nal, 1);
    // The two blocks get far apart values, so that a test can tell which of them ended up in the
    // single record.
    if (nal) hrd(1000, 10);
    b.U(vcl, 1);
    if (vcl) hrd(2000000, 20);
    // low_delay_hrd_flag is coded once for both blocks, and only when at least one of them is
    // present.
    if (nal || vcl) b.U(1, 1);
    b.U(1, 1).U(restriction, 1);
    if (restriction) b.U(1, 1).UE(2).UE(1).UE(15).UE(14).UE(3).UE(4);
}

TEST(H264Vui, FieldsAsCoded) {
    SpsSpec spec;
    spec.vui = [](RbspBuilder& b) { VuiFlags(b, true, 255, true, true, true); };
    SeqParamSet sps;
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    const VUIParamSet& v = sps.vui;
    EXPECT_EQ(v.aspect_ratio_idc, 255u);
    EXPECT_EQ(v.sar_width, 40u);
    EXPECT_EQ(v.sar_height, 33u);
    EXPECT_EQ(v.video_format, 5u);
    EXPECT_EQ(v.chroma_sample_loc_type_bottom_field, 2u);
    EXPECT_EQ(v.num_units_in_tick, 1001u);
    EXPECT_EQ(v.time_scale, 60000u);
    // Both HRD sets: the record holds the VCL one (the second), and both flags.
    EXPECT_EQ(v.nal_hrd_parameters_present_flag, 1u);
    EXPECT_EQ(v.vcl_hrd_parameters_present_flag, 1u);
    EXPECT_EQ(v.cpb_cnt_minus1, 1u);
    // Schedule 1 of the VCL block, 2000000 + 1. The NAL block, written first, would have given
    // 1001.
    EXPECT_EQ(v.bit_rate_value_minus1[1], 2000001u);  // 20 leading zeros, read exactly
    EXPECT_EQ(v.cpb_size_value_minus1[0], 4000000u);
    EXPECT_EQ(v.cbr_flag[1], 1u);
    EXPECT_EQ(v.initial_cpb_removal_delay_length_minus1, 20u);
    // 20 + 3, the last of the four lengths; the NAL block would have given 13.
    EXPECT_EQ(v.time_offset_length, 23u);
    EXPECT_EQ(v.low_delay_hrd_flag, 1u);
    EXPECT_EQ(v.pic_struct_present_flag, 1u);
    EXPECT_EQ(v.max_bits_per_mb_denom, 1u);
    EXPECT_EQ(v.log2_max_mv_length_vertical, 14u);
    EXPECT_EQ(v.num_reorder_frames, 3u);
    EXPECT_EQ(v.max_dec_frame_buffering, 4u);

    // Any other aspect ratio code reads no ratio; without restriction or HRD the fields
    // stay zero, the standard's inferred values are not applied.
    spec.vui = [](RbspBuilder& b) { VuiFlags(b, true, 14, false, false, false); };
    // Parsed over the set above, so the zeros that follow also show that its values, such as the
    // 40 of sar_width and the 4 of max_dec_frame_buffering, have been cleared.
    ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps));
    EXPECT_EQ(sps.vui.aspect_ratio_idc, 14u);
    EXPECT_EQ(sps.vui.sar_width, 0u);
    EXPECT_EQ(sps.vui.video_format, 5u);  // the fields after it are in place
    EXPECT_EQ(sps.vui.num_reorder_frames, 0u);
    EXPECT_EQ(sps.vui.max_dec_frame_buffering, 0u);
    EXPECT_EQ(sps.vui.initial_cpb_removal_delay_length_minus1, 0u);
    EXPECT_EQ(sps.vui.time_offset_length, 0u);
}

// count is cpb_cnt_minus1, so 31 means 32 schedules, the most allowed, and 32 is refused.
// 0xFFFFFFFE is the largest value an unsigned Exp-Golomb code of 32 bits can carry: 31 zeros
// followed by 32 bits, 63 bits in all, which must be read without losing any.
TEST(H264Vui, TheLongestBitRateCodesAndTooManySchedules) {
    const struct {
        uint32_t count;
        uint32_t rate;
        int status;
    } kCases[] = {{0, 0xFFFFFFFEu, kErrNone}, {31, 0x7FFFFFFFu, kErrNone}, {32, 1, kErrCodecBadData}};
    for (const auto& c : kCases) {
        SpsSpec spec;
        spec.vui = [&](RbspBuilder& b) {
            b.U(0, 1).U(0, 1).U(0, 1).U(0, 1).U(0, 1);  // aspect, overscan, signal, chroma, timing
            b.U(1, 1).UE(c.count).U(0, 4).U(0, 4);
            // Runs to count inclusive because the count is coded minus one. Taking i off the size
            // value makes the schedules differ, so the check of the last entry notices one stored
            // in the wrong place.
            for (uint32_t i = 0; i <= c.count && i < 32; ++i)
                b.UE(c.rate).UE(c.rate - i).U(0, 1);
            // The four lengths end the NAL block. The zero flags after them are VCL HRD, low
            // delay, pic_struct and bitstream restriction, in that order.
            b.U(23, 5).U(23, 5).U(23, 5).U(24, 5).U(0, 1).U(0, 1).U(0, 1).U(0, 1);
        };
        SeqParamSet sps;
        ASSERT_EQ(ParseSps(BuildSps(spec), &sps), c.status) << c.count;
        // After a refusal the entry at the count isn't looked at, since 32 schedules are the most
        // a set may have.
        if (c.status != kErrNone) continue;
        EXPECT_EQ(sps.vui.bit_rate_value_minus1[c.count], c.rate);
        EXPECT_EQ(sps.vui.cpb_size_value_minus1[c.count], c.rate - c.count);
        EXPECT_EQ(sps.vui.time_offset_length, 24u);
    }
}

TEST(H264Vui, DefaultsOfTheLevel) {
    const struct {
        const char* what;
        // heightMbs counts map units, not always macroblock rows: with frameMbsOnly 0 each unit
        // stands for two rows, so 15 gives the same 480 lines as 30 does for frames.
        uint32_t level, cs3, widthMbs, heightMbs, frameMbsOnly;
        uint32_t frames, bitRate, cpbSize;
    } kCases[] = {
        // 3037.5 x 1024 / (45 x 30 x 256 x 1.5) = 6
        {"level 3 at 720x480", 30, 0, 45, 30, 1, 6, 156249, 124999},
        // level 1b: 148.5 x 1024 / 38016 = 4
        {"level 1b at QCIF", 11, 1, 11, 9, 1, 4, 1999, 4374},
        {"level 1.1 at QCIF", 11, 0, 11, 9, 1, 9, 2999, 6249},
        {"so small that 16 frames fit", 51, 0, 1, 1, 1, 16, 3749999, 2999999},
        // interlaced: twice the map units' rows
        {"level 3 at 720x480 interlaced", 30, 0, 45, 15, 0, 6, 156249, 124999},
        {"a level not in the table, taken as 5.1", 52, 0, 120, 68, 1, 16, 3749999, 2999999},
    };
    for (const auto& c : kCases) {
        SpsSpec spec;
        spec.level = c.level;
        spec.cs3 = c.cs3;
        spec.widthMbsMinus1 = c.widthMbs - 1;
        spec.heightMapUnitsMinus1 = c.heightMbs - 1;
        spec.frameMbsOnly = c.frameMbsOnly;
        SeqParamSet sps;
        ASSERT_EQ(kErrNone, ParseSps(BuildSps(spec), &sps)) << c.what;
        const VUIParamSet& v = sps.vui;
        EXPECT_EQ(v.num_reorder_frames, c.frames) << c.what;
        EXPECT_EQ(v.max_dec_frame_buffering, c.frames) << c.what;
        EXPECT_EQ(v.bit_rate_value_minus1[0], c.bitRate) << c.what;
        EXPECT_EQ(v.cpb_size_value_minus1[0], c.cpbSize) << c.what;
        EXPECT_EQ(v.motion_vectors_over_pic_boundaries_flag, 1u);
        EXPECT_EQ(v.max_bytes_per_pic_denom, 2u);
        EXPECT_EQ(v.max_bits_per_mb_denom, 1u);
        EXPECT_EQ(v.log2_max_mv_length_horizontal, 16u);
        EXPECT_EQ(v.log2_max_mv_length_vertical, 16u);
        EXPECT_EQ(v.video_format, 5u);
        EXPECT_EQ(v.colour_primaries, 2u);
        EXPECT_EQ(v.transfer_characteristics, 2u);
        EXPECT_EQ(v.matrix_coefficients, 2u);
        EXPECT_EQ(v.initial_cpb_removal_delay_length_minus1, 23u);
        EXPECT_EQ(v.cpb_removal_delay_length_minus1, 23u);
        EXPECT_EQ(v.dpb_output_delay_length_minus1, 23u);
        EXPECT_EQ(v.time_offset_length, 24u);
        // Combining the fields with OR lets one comparison prove that all of them are 0. A
        // cpb_cnt_minus1 of 0 means a single schedule, which is why only entry 0 is checked above.
        EXPECT_EQ(v.timing_info_present_flag | v.nal_hrd_parameters_present_flag | v.pic_struct_present_flag |
                      v.bitstream_restriction_flag | v.aspect_ratio_info_present_flag | v.cpb_cnt_minus1,
                  0u);
    }
}

// The set carries scaling lists, an HRD block and the restriction fields, so that the cuts fall in
// as many different parts of the parser as possible.
TEST(H264SequenceParameterSet, EveryTruncationFailsCleanly) {
    SpsSpec spec;
    spec.profile = 100;
    spec.matrix = true;
    spec.lists[6] = Flat(64, 30);
    spec.vui = [](RbspBuilder& b) { VuiFlags(b, true, 255, true, false, true); };
    const std::vector<uint8_t> whole = BuildSps(spec);
    SeqParamSet sps;
    // The whole set must parse first; otherwise the failures below would prove nothing about the
    // cuts.
    ASSERT_EQ(kErrNone, ParseSps(whole, &sps));
    // n stops two short of the full size: the cut that loses only the last byte, which carries the
    // trailing bits, is not tested.
    for (size_t n = 0; n + 1 < whole.size(); ++n) {
        // Cut right after a byte: the rest reads as zeros, so the set ends too early.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(ParseSps(cut, &sps), kErrCodecBadData) << n << " of " << whole.size() << " bytes";
    }
}

// ---- Picture parameter sets --------------------------------------------------------------

struct PpsSpec {
    // The defaults give a plain set that refers to sequence set 0. Reference counts are coded
    // minus one, so refIdx0 2 means three active references and 31 means 32.
    uint32_t refIdc = 3, type = 8;
    uint32_t id = 0, spsId = 0;
    uint32_t entropy = 0, sliceGroups = 0;
    uint32_t refIdx0 = 2, refIdx1 = 0;
    int32_t qp = -3, chromaOffset = -2;
    // Set by the test and not derived from the sequence set's profile, so that bytes and profile
    // can be made to disagree.
    bool high = false;  // the high-profile fields follow
    uint32_t transform8x8 = 0;
    // The number of entries must suit transform8x8, since the parser decides from that flag how
    // many list flags to read: eight with it, six without. An empty entry is an absent list and
    // still writes its 0 flag.
    std::vector<std::vector<int32_t>> lists;  // present when not empty
    int32_t secondChromaOffset = 3;
};

std::vector<uint8_t> BuildPps(const PpsSpec& s) {
    RbspBuilder b;
    // A slice group count above 0 is written without the map that the syntax puts after it, which
    // is enough here because the set is refused as unsupported.
    b.Nal(s.refIdc, s.type).UE(s.id).UE(s.spsId).U(s.entropy, 1).U(0, 1).UE(s.sliceGroups);
    b.UE(s.refIdx0).UE(s.refIdx1).U(1, 1).U(2, 2).SE(s.qp).SE(0).SE(s.chromaOffset);
    b.U(1, 1).U(0, 1).U(0, 1);
    if (s.high) {
        b.U(s.transform8x8, 1).U(!s.lists.empty(), 1);
        for (const auto& deltas : s.lists) {
            b.U(!deltas.empty(), 1);
            for (int32_t d : deltas)
                b.SE(d);
        }
        b.SE(s.secondChromaOffset);
    }
    b.Trailing();
    return b.bytes();
}

// A store holding one sequence parameter set of id 0 and the given profile.
std::unique_ptr<ParameterSets> StoreWithSps(uint32_t profile) {
    // The store is built on the heap and handed to the caller, so each test can change its own
    // without touching another's.
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    SpsSpec spec;
    spec.profile = profile;
    // EXPECT and not ASSERT, because googletest's fatal assertions can be used only in functions
    // returning void.
    EXPECT_EQ(kErrNone, ParseSps(BuildSps(spec), &ps->spsList[0]));
    ps->spsCount = 1;
    return ps;
}

// A picture set can't be parsed alone: the sequence set it names must be found in the store, and
// its profile decides whether the high-profile fields are read.
int ParsePps(std::vector<uint8_t> rbsp, ParameterSets* ps, PicParamSet* pps) {
    BitStream bs;
    InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
    return PullParamSetPPS(&bs, ps, pps);
}

TEST(H264PictureParameterSet, ValuesAtTheirLimitsAndBeyond) {
    const struct {
        const char* what;
        std::function<void(PpsSpec&)> change;
        int status;
    } kCases[] = {
        {"plain", [](PpsSpec&) {}, kErrNone},
        {"nal_ref_idc 0", [](PpsSpec& s) { s.refIdc = 0; }, kErrCodecBadData},
        {"a slice's type", [](PpsSpec& s) { s.type = 1; }, kErrCodecBadData},
        {"pic_parameter_set_id 255", [](PpsSpec& s) { s.id = 255; }, kErrNone},
        {"pic_parameter_set_id 256", [](PpsSpec& s) { s.id = 256; }, kErrCodecBadData},
        {"seq_parameter_set_id 32", [](PpsSpec& s) { s.spsId = 32; }, kErrCodecBadData},
        {"a sequence parameter set not stored", [](PpsSpec& s) { s.spsId = 1; }, kErrCodecBadData},
        {"slice groups", [](PpsSpec& s) { s.sliceGroups = 1; }, kErrFeatureUnsupported},
        {"32 active references", [](PpsSpec& s) { s.refIdx0 = 31, s.refIdx1 = 31; }, kErrNone},
        {"33 active references in list 0", [](PpsSpec& s) { s.refIdx0 = 32; }, kErrCodecBadData},
        {"33 active references in list 1", [](PpsSpec& s) { s.refIdx1 = 32; }, kErrCodecBadData},
    };
    // One Main profile store serves all rows. It holds id 0 only, so a seq_parameter_set_id of 1
    // is within range and still refused.
    auto ps = StoreWithSps(77);
    for (const auto& c : kCases) {
        PpsSpec spec;
        c.change(spec);
        PicParamSet pps;
        EXPECT_EQ(ParsePps(BuildPps(spec), ps.get(), &pps), c.status) << c.what;
    }
}

TEST(H264PictureParameterSet, HighProfileFieldsFollowTheSequenceProfile) {
    // The same bytes, ending right after redundant_pic_cnt_present_flag: under profile 100
    // the stop bit is read as transform_8x8_mode_flag and the zeros after it as
    // pic_scaling_matrix_present_flag and the start of second_chroma_qp_index_offset, which
    // then runs past the end of the set (a byte more lets it end).
    const std::vector<uint8_t> bytes = BuildPps(PpsSpec{});
    std::vector<uint8_t> longer = bytes;
    // The set's last byte leaves four zero bits once the two flags are taken. Followed by ones
    // they form the code 000011111, number 30, which as a signed value is -15; hence the negative
    // offset expected below.
    longer.push_back(0xFF);
    PicParamSet pps;
    auto high = StoreWithSps(100);
    EXPECT_EQ(ParsePps(bytes, high.get(), &pps), kErrCodecBadData);
    ASSERT_EQ(kErrNone, ParsePps(longer, high.get(), &pps));
    EXPECT_EQ(pps.transform_8x8_mode_flag, 1);
    EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 0);
    EXPECT_EQ(pps.chroma_qp_index_offset, -2);
    EXPECT_LT(pps.second_chroma_qp_index_offset, 0);
    auto main = StoreWithSps(77);
    ASSERT_EQ(kErrNone, ParsePps(bytes, main.get(), &pps));
    EXPECT_EQ(pps.transform_8x8_mode_flag, 0);
    // Not coded in this set, so it takes the value of chroma_qp_index_offset.
    EXPECT_EQ(pps.second_chroma_qp_index_offset, -2);

    // Eight lists with the 8x8 transform, six without.
    PpsSpec spec;
    spec.high = true;
    spec.transform8x8 = 1;
    spec.lists.resize(8);
    spec.lists[1] = Flat(16, 9);
    spec.lists[7] = {-8};
    ASSERT_EQ(kErrNone, ParsePps(BuildPps(spec), high.get(), &pps));
    EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 1);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[1], 1);
    EXPECT_EQ(pps.ScalingList4x4[1][15], 9);
    EXPECT_EQ(pps.pic_scaling_list_present_flag[7], 1);
    EXPECT_EQ(pps.UseDefaultScalingMatrixFlag[7], 1);
    // This field comes after all the lists, so the right value also shows that exactly eight list
    // flags and their deltas were consumed.
    EXPECT_EQ(pps.second_chroma_qp_index_offset, 3);
    spec.transform8x8 = 0;
    spec.lists.resize(6);
    ASSERT_EQ(kErrNone, ParsePps(BuildPps(spec), high.get(), &pps));
    // The previous parse into the same record left 1 here; with only six lists coded the flag must
    // go back to 0.
    EXPECT_EQ(pps.pic_scaling_list_present_flag[7], 0);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, 3);
}

// ---- The extension ----------------------------------------------------------------------

TEST(H264SequenceParameterSetExtension, WritesIntoTheEntryOfItsIdByPosition) {
    // entry is the store position whose fields are checked, or -1 when the set is refused before
    // its alpha fields are reached. The id is used as the position itself, with no search, so
    // entry 2 is written although only one set is counted as stored.
    const struct {
        const char* what;
        uint32_t type, id, aux, depth;
        int status;
        int entry;
    } kCases[] = {
        {"entry 2 with only one set stored", 13, 2, 1, 0, kErrNone, 2},
        {"an id taken modulo 256", 13, 258, 2, 2, kErrNone, 2},
        {"id 32", 13, 32, 1, 0, kErrH264Invalid, -1},
        {"aux_format_idc 4", 13, 0, 4, 0, kErrH264Invalid, -1},
        {"13 bits of alpha, refused after they are stored", 13, 1, 1, 5, kErrH264Invalid, 1},
        {"alpha values of 264 bits", 13, 1, 1, 255, kErrH264Invalid, 1},
        {"not an extension", 7, 0, 1, 0, kErrH264Invalid, -1},
    };
    for (const auto& c : kCases) {
        auto ps = StoreWithSps(77);
        RbspBuilder b;
        b.Nal(1, c.type).UE(c.id).UE(c.aux);
        // Each alpha value is coded in bit_depth_aux_minus8 + 9 bits: 9 for depth 0, 14 for depth
        // 5 and 264 for depth 255.
        const unsigned v = c.depth + 9;
        // The syntax has the depth and alpha fields only when aux_format_idc is not 0, and a
        // format above 3 is refused before them.
        if (c.aux != 0 && c.aux <= 3) {
            b.UE(c.depth).U(1, 1);
            // Values wider than 16 bits get leading zeros, 248 of them for the 264-bit case, so
            // that the significant bits still come last.
            for (unsigned i = 16; i < v; ++i)
                b.U(0, 1);
            // Masked to the width written: at 9 bits 0x1ABC becomes 0x0BC, at 14 bits it stays
            // whole. The transparent value 0x0123 fits in 9 bits and needs no mask.
            b.U(0x1ABC & ((1u << std::min(v, 16u)) - 1), static_cast<int>(std::min(v, 16u)));
            for (unsigned i = 16; i < v; ++i)
                b.U(0, 1);
            b.U(0x0123, static_cast<int>(std::min(v, 16u)));
        }
        b.U(1, 1).Trailing();
        std::vector<uint8_t> bytes = b.bytes();
        BitStream bs;
        InitBitStreamDeco(bytes.data(), static_cast<unsigned>(bytes.size()), &bs);
        EXPECT_EQ(PullParamSetSPSExtension(&bs, ps.get()), c.status) << c.what;
        // Writing an extension into an entry must not make that entry count as a stored sequence
        // set.
        EXPECT_EQ(ps->spsCount, 1);
        if (c.entry < 0) continue;
        const SeqParamSet& t = ps->spsList[c.entry];
        EXPECT_EQ(t.aux_format_idc, c.aux) << c.what;
        EXPECT_EQ(t.bit_depth_aux_minus8, c.depth) << c.what;
        EXPECT_EQ(t.alpha_incr_flag, 1) << c.what;
        EXPECT_EQ(t.alpha_opaque_value, 0x1ABC & ((1u << std::min(v, 16u)) - 1)) << c.what;
        EXPECT_EQ(t.alpha_transparent_value, 0x0123) << c.what;
        // In the two rows refused for their depth the alpha fields are already stored and checked
        // above, but the flag after them isn't compared.
        if (c.status == kErrNone) {
            EXPECT_EQ(t.additional_extension_flag, 1) << c.what;
        }
    }
}

// ---- The store -------------------------------------------------------------------------

TEST(H264ParameterSets, LookupsByIdScanTheValidEntriesOnly) {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    SeqParamSet* sps = nullptr;
    EXPECT_EQ(FindSPS_ByID(ps.get(), 0, &sps), kErrCodecBadData);  // count 0: even id 0 is not there
    EXPECT_EQ(sps, nullptr);
    // The ids differ from the positions, so a lookup that used the id as an index would not find
    // them.
    ps->spsList[0].seq_parameter_set_id = 4;
    ps->spsList[1].seq_parameter_set_id = 7;
    ps->spsList[2].seq_parameter_set_id = 9;  // beyond the count
    ps->spsCount = 2;
    EXPECT_EQ(FindSPS_ByID(ps.get(), 7, &sps), kErrNone);
    EXPECT_EQ(sps, &ps->spsList[1]);
    // Cleared again so that the check below shows that a failed lookup leaves the caller's pointer
    // alone.
    sps = nullptr;
    EXPECT_EQ(FindSPS_ByID(ps.get(), 9, &sps), kErrCodecBadData);
    EXPECT_EQ(sps, nullptr);
    PicParamSet* pps = nullptr;
    ps->ppsList[0].pic_parameter_set_id = 200;
    ps->ppsCount = 1;
    EXPECT_EQ(FindPPS_ByID(ps.get(), 200, &pps), kErrNone);
    EXPECT_EQ(pps, &ps->ppsList[0]);
    pps = nullptr;
    // The zeroed entries beyond the count all carry id 0, so finding nothing proves that the scan
    // stops at ppsCount.
    EXPECT_EQ(FindPPS_ByID(ps.get(), 0, &pps), kErrCodecBadData);
    EXPECT_EQ(pps, nullptr);
}

}  // namespace
