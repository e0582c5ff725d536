// The header parsers over the x264- and ffmpeg-made fixtures, against ffmpeg's
// trace_headers: every syntax element of every parameter set, SEI message and slice
// header with its value and the reader's position after it, and the records filled from
// them field by field; and the pictures' size, crop, colour and aspect ratio against
// ffprobe.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/sei.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"

namespace {

using namespace h264;

using Indices = std::vector<int>;
template <typename Record>
using Accessors = std::map<std::string, std::function<int64_t(const Record&, const Indices&)>>;

#define FIELD(f)                                                         \
    {                                                                    \
#f, [](const auto& r, const Indices&) -> int64_t { return r.f; } \
    }
#define ARRAY(f)                                                                    \
    {                                                                               \
#f, [](const auto& r, const Indices& i) -> int64_t { return r.f[i.at(0)]; } \
    }
#define VUI(f)                                                                      \
    {                                                                               \
#f, [](const SeqParamSet& r, const Indices&) -> int64_t { return r.vui.f; } \
    }
#define VUI_ARRAY(f)                                                                           \
    {                                                                                          \
#f, [](const SeqParamSet& r, const Indices& i) -> int64_t { return r.vui.f[i.at(0)]; } \
    }

const Accessors<SeqParamSet> kSpsFields = {
    FIELD(profile_idc),
    FIELD(constraint_set0_flag),
    FIELD(constraint_set1_flag),
    FIELD(constraint_set2_flag),
    FIELD(constraint_set3_flag),
    FIELD(level_idc),
    FIELD(seq_parameter_set_id),
    FIELD(chroma_format_idc),
    FIELD(bit_depth_luma_minus8),
    FIELD(bit_depth_chroma_minus8),
    FIELD(qpprime_y_zero_transform_bypass_flag),
    FIELD(seq_scaling_matrix_present_flag),
    ARRAY(seq_scaling_list_present_flag),
    FIELD(log2_max_frame_num_minus4),
    FIELD(pic_order_cnt_type),
    FIELD(log2_max_pic_order_cnt_lsb_minus4),
    FIELD(delta_pic_order_always_zero_flag),
    FIELD(offset_for_non_ref_pic),
    FIELD(offset_for_top_to_bottom_field),
    FIELD(num_ref_frames_in_pic_order_cnt_cycle),
    ARRAY(offset_for_ref_frame),
    FIELD(num_ref_frames),
    FIELD(gaps_in_frame_num_value_allowed_flag),
    FIELD(pic_width_in_mbs_minus1),
    FIELD(pic_height_in_map_units_minus1),
    FIELD(frame_mbs_only_flag),
    FIELD(mb_adaptive_frame_field_flag),
    FIELD(direct_8x8_inference_flag),
    FIELD(frame_cropping_flag),
    FIELD(frame_crop_left_offset),
    FIELD(frame_crop_right_offset),
    FIELD(frame_crop_top_offset),
    FIELD(frame_crop_bottom_offset),
    FIELD(vui_parameters_present_flag),
    VUI(aspect_ratio_info_present_flag),
    VUI(aspect_ratio_idc),
    VUI(sar_width),
    VUI(sar_height),
    VUI(overscan_info_present_flag),
    VUI(overscan_appropriate_flag),
    VUI(video_signal_type_present_flag),
    VUI(video_format),
    VUI(video_full_range_flag),
    VUI(colour_description_present_flag),
    VUI(colour_primaries),
    VUI(transfer_characteristics),
    VUI(matrix_coefficients),
    VUI(chroma_loc_info_present_flag),
    VUI(chroma_sample_loc_type_top_field),
    VUI(chroma_sample_loc_type_bottom_field),
    VUI(timing_info_present_flag),
    VUI(num_units_in_tick),
    VUI(time_scale),
    VUI(fixed_frame_rate_flag),
    VUI(nal_hrd_parameters_present_flag),
    VUI(vcl_hrd_parameters_present_flag),
    VUI(low_delay_hrd_flag),
    VUI(pic_struct_present_flag),
    VUI(bitstream_restriction_flag),
    VUI(motion_vectors_over_pic_boundaries_flag),
    VUI(max_bytes_per_pic_denom),
    VUI(max_bits_per_mb_denom),
    VUI(log2_max_mv_length_horizontal),
    VUI(log2_max_mv_length_vertical),
    VUI(num_reorder_frames),
    VUI(max_dec_frame_buffering),
    VUI(cpb_cnt_minus1),
    VUI(bit_rate_scale),
    VUI(cpb_size_scale),
    VUI_ARRAY(bit_rate_value_minus1),
    VUI_ARRAY(cpb_size_value_minus1),
    VUI_ARRAY(cbr_flag),
    VUI(initial_cpb_removal_delay_length_minus1),
    VUI(cpb_removal_delay_length_minus1),
    VUI(dpb_output_delay_length_minus1),
    VUI(time_offset_length),
};

const Accessors<PicParamSet> kPpsFields = {
    FIELD(pic_parameter_set_id),
    FIELD(seq_parameter_set_id),
    FIELD(entropy_coding_mode_flag),
    FIELD(pic_order_present_flag),
    FIELD(num_slice_groups_minus1),
    FIELD(num_ref_idx_l0_active_minus1),
    FIELD(num_ref_idx_l1_active_minus1),
    FIELD(weighted_pred_flag),
    FIELD(weighted_bipred_idc),
    FIELD(pic_init_qp_minus26),
    FIELD(pic_init_qs_minus26),
    FIELD(chroma_qp_index_offset),
    FIELD(deblocking_filter_control_present_flag),
    FIELD(constrained_intra_pred_flag),
    FIELD(redundant_pic_cnt_present_flag),
    FIELD(transform_8x8_mode_flag),
    FIELD(pic_scaling_matrix_present_flag),
    ARRAY(pic_scaling_list_present_flag),
    FIELD(second_chroma_qp_index_offset),
};

#define WEIGHT(name, list, array, component)                                        \
    {                                                                               \
        name, [](const SliceHeader& r, const Indices& i) -> int64_t {               \
            return r.array[list][i.at(0)][component < 0 ? 1 + i.at(1) : component]; \
        }                                                                           \
    }
const Accessors<SliceHeader> kSliceFields = {
    FIELD(nal_ref_idc),
    FIELD(nal_unit_type),
    FIELD(first_mb_in_slice),
    FIELD(slice_type),
    FIELD(pic_parameter_set_id),
    FIELD(frame_num),
    FIELD(field_pic_flag),
    FIELD(bottom_field_flag),
    FIELD(idr_pic_id),
    FIELD(pic_order_cnt_lsb),
    FIELD(delta_pic_order_cnt_bottom),
    ARRAY(delta_pic_order_cnt),
    FIELD(redundant_pic_cnt),
    FIELD(direct_spatial_mv_pred_flag),
    FIELD(num_ref_idx_active_override_flag),
    FIELD(num_ref_idx_l0_active_minus1),
    FIELD(num_ref_idx_l1_active_minus1),
    FIELD(ref_pic_list_reordering_flag_l0),
    FIELD(ref_pic_list_reordering_flag_l1),
    FIELD(luma_log2_weight_denom),
    FIELD(chroma_log2_weight_denom),
    FIELD(adaptive_ref_pic_marking_mode_flag),
    FIELD(no_output_of_prior_pics_flag),
    FIELD(long_term_reference_flag),
    FIELD(cabac_init_idc),
    FIELD(slice_qp_delta),
    FIELD(disable_deblocking_filter_idc),
    FIELD(slice_alpha_c0_offset_div2),
    FIELD(slice_beta_offset_div2),
    WEIGHT("luma_weight_l0", 0, weights, 0),
    WEIGHT("luma_offset_l0", 0, offsets, 0),
    WEIGHT("chroma_weight_l0", 0, weights, -1),
    WEIGHT("chroma_offset_l0", 0, offsets, -1),
    WEIGHT("luma_weight_l1", 1, weights, 0),
    WEIGHT("luma_offset_l1", 1, offsets, 0),
    WEIGHT("chroma_weight_l1", 1, weights, -1),
    WEIGHT("chroma_offset_l1", 1, offsets, -1),
};

const Accessors<ParameterSets> kSeiFields = {
    FIELD(recovery_frame_cnt),
    FIELD(exact_match_flag),
    FIELD(broken_link_flag),
    FIELD(changing_slice_group_idc),
    FIELD(cpb_removal_delay),
    FIELD(dpb_output_delay),
    FIELD(pic_struct),
    ARRAY(clock_timestamp_flag),
    FIELD(ct_type),
    FIELD(nuit_field_based_flag),
    FIELD(counting_type),
    FIELD(full_timestamp_flag),
    FIELD(discontinuity_flag),
    FIELD(cnt_dropped_flag),
    FIELD(n_frames),
    FIELD(seconds_value),
    FIELD(minutes_value),
    FIELD(hours_value),
    FIELD(time_offset),
    {"seq_parameter_set_id",
     [](const ParameterSets& r, const Indices&) -> int64_t {
         return r.bufferingPeriod.seq_parameter_set_id;
     }},
    {"initial_cpb_removal_delay",
     [](const ParameterSets& r, const Indices& i) -> int64_t {
         return r.bufferingPeriod.initial_cpb_removal_delay[i.at(0)];
     }},
    {"initial_cpb_removal_delay_offset",
     [](const ParameterSets& r, const Indices& i) -> int64_t {
         return r.bufferingPeriod.initial_cpb_removal_delay_offset[i.at(0)];
     }},
};

// Each element the reference names that the record holds must hold its last value.
template <typename Record>
void ExpectRecordHolds(const Record& record, const Accessors<Record>& accessors,
                       const std::vector<HeaderField>& fields) {
    std::map<std::pair<std::string, Indices>, int64_t> last;
    for (const HeaderField& f : fields) {
        if (accessors.count(f.name)) last[{f.name, f.index}] = f.value;
    }
    for (const auto& [key, value] : last) {
        const int64_t held = accessors.at(key.first)(record, key.second);
        EXPECT_EQ(held, value) << key.first
                               << (key.second.empty() ? "" : "[" + std::to_string(key.second[0]) + "]");
    }
}

// Weights a slice does not code hold the defaults.
void ExpectDefaultWeights(const SliceHeader& sh, const std::vector<HeaderField>& fields) {
    for (const HeaderField& f : fields) {
        for (int list = 0; list < 2; ++list) {
            const std::string l = list == 0 ? "l0" : "l1";
            if (f.value != 0) continue;
            const int r = f.index.empty() ? 0 : f.index[0];
            if (f.name == "luma_weight_" + l + "_flag") {
                EXPECT_EQ(sh.weights[list][r][0], 1 << sh.luma_log2_weight_denom) << f.name << r;
                EXPECT_EQ(sh.offsets[list][r][0], 0);
            }
            if (f.name == "chroma_weight_" + l + "_flag") {
                for (int c = 1; c <= 2; ++c) {
                    EXPECT_EQ(sh.weights[list][r][c], 1 << sh.chroma_log2_weight_denom) << f.name << r;
                    EXPECT_EQ(sh.offsets[list][r][c], 0);
                }
            }
        }
    }
}

// A set stored as the decoder stores it: over the entry with the same id, else appended.
void StoreSps(ParameterSets* ps, const SeqParamSet& sps) {
    for (int i = 0; i < ps->spsCount; ++i) {
        if (ps->spsList[i].seq_parameter_set_id == sps.seq_parameter_set_id) {
            ps->spsList[i] = sps;
            return;
        }
    }
    ASSERT_LT(ps->spsCount, kMaxSeqParamSets);
    ps->spsList[ps->spsCount++] = sps;
}
void StorePps(ParameterSets* ps, const PicParamSet& pps) {
    for (int i = 0; i < ps->ppsCount; ++i) {
        if (ps->ppsList[i].pic_parameter_set_id == pps.pic_parameter_set_id) {
            ps->ppsList[i] = pps;
            return;
        }
    }
    ASSERT_LT(ps->ppsCount, kMaxPicParamSets);
    ps->ppsList[ps->ppsCount++] = pps;
}

std::unique_ptr<ParameterSets> NewStore() {
    auto ps = std::make_unique<ParameterSets>();
    std::memset(ps.get(), 0, sizeof *ps);
    return ps;
}

class FixtureHeaders : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureHeaders, EveryHeaderReadsAsFfmpegTracesIt) {
    const std::string name = GetParam();
    const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
    const auto trace = ParseHeaderTrace(ReadTextFile(H264FixturePath(name + ".trace.txt")));
    ASSERT_FALSE(units.empty());
    ASSERT_EQ(units.size(), trace.size());
    auto ps = NewStore();
    int slices = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE("NAL unit " + std::to_string(u) + ": " + trace[u].kind);
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(units[u]);
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        const std::vector<HeaderField> reference = AsLibrarySyntax(trace[u].fields);
        SyntaxRecorder recorder;
        switch (rbsp[0] & 0x1F) {
            case 7: {
                ASSERT_EQ(trace[u].kind, "Sequence Parameter Set");
                SeqParamSet sps;
                ASSERT_EQ(noErr, PullParamSetSPS(&bs, &sps));
                ExpectRecordHolds(sps, kSpsFields, reference);
                EXPECT_EQ(sps.MaxFrameNum, 1u << (sps.log2_max_frame_num_minus4 + 4));
                EXPECT_EQ(sps.MaxPicOrderCntLsb, sps.pic_order_cnt_type == 0
                                                     ? 1u << (sps.log2_max_pic_order_cnt_lsb_minus4 + 4)
                                                     : 0u);
                EXPECT_EQ(sps.picSizeInMapUnitsMinus1,
                          (sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1) - 1);
                StoreSps(ps.get(), sps);
                break;
            }
            case 8: {
                ASSERT_EQ(trace[u].kind, "Picture Parameter Set");
                PicParamSet pps;
                ASSERT_EQ(noErr, PullParamSetPPS(&bs, ps.get(), &pps));
                ExpectRecordHolds(pps, kPpsFields, reference);
                SeqParamSet* sps = nullptr;
                ASSERT_EQ(noErr, FindSPS_ByID(ps.get(), pps.seq_parameter_set_id, &sps));
                if (!IsHighProfile(sps->profile_idc)) {
                    EXPECT_EQ(pps.second_chroma_qp_index_offset, pps.chroma_qp_index_offset);
                }
                StorePps(ps.get(), pps);
                break;
            }
            case 6:
                ASSERT_EQ(trace[u].kind, "Supplemental Enhancement Information");
                ASSERT_EQ(noErr, Pull_SEI_Messages(&bs, ps.get()));
                ExpectRecordHolds(*ps, kSeiFields, reference);
                break;
            case 1:
            case 5: {
                ASSERT_EQ(trace[u].kind, "Slice Header");
                SliceHeader sh;
                bool cabac = false;
                ASSERT_EQ(noErr, PullSliceHeader(&bs, ps.get(), &sh, 0, nullptr, 0, nullptr, false, &cabac));
                ExpectRecordHolds(sh, kSliceFields, reference);
                ExpectDefaultWeights(sh, reference);
                // The reader is left on the slice data's first bit.
                EXPECT_EQ(BitStreamPosition(&bs), reference.back().end());
                PicParamSet* pps = nullptr;
                SeqParamSet* sps = nullptr;
                ASSERT_EQ(noErr, FindPPS_ByID(ps.get(), static_cast<int>(sh.pic_parameter_set_id), &pps));
                ASSERT_EQ(noErr, FindSPS_ByID(ps.get(), pps->seq_parameter_set_id, &sps));
                EXPECT_EQ(ps->activeSpsId, sps->seq_parameter_set_id);
                EXPECT_EQ(ps->activeSpsIdSet, 1);
                EXPECT_EQ(cabac, pps->entropy_coding_mode_flag == 1);
                EXPECT_EQ(sh.entropyCodingMode, pps->entropy_coding_mode_flag);
                EXPECT_EQ(sh.spsNumRefFrames, sps->num_ref_frames);
                const bool mbaff =
                    !sps->frame_mbs_only_flag && sps->mb_adaptive_frame_field_flag && !sh.field_pic_flag;
                EXPECT_EQ(sh.firstMbAddr, sh.first_mb_in_slice * (mbaff ? 2 : 1));
                ++slices;
                break;
            }
            default:
                FAIL() << "unexpected NAL unit type " << (rbsp[0] & 0x1F);
        }
        EXPECT_TRUE(SameSyntax(recorder.fields, reference));
    }
    EXPECT_GT(slices, 0);
}

// ffprobe's description of the stream from what the first sequence parameter set says.
TEST_P(FixtureHeaders, PictureGeometryAndColourAreWhatFfprobeReports) {
    const std::string name = GetParam();
    const JsonValue probe = ReadJsonFile(H264FixturePath(name + ".probe.json"));
    const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
    SeqParamSet sps;
    bool found = false;
    for (const auto& unit : units) {
        if ((unit[0] & 0x1F) != 7) continue;
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(unit);
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        ASSERT_EQ(noErr, PullParamSetSPS(&bs, &sps));
        found = true;
        break;
    }
    ASSERT_TRUE(found);

    const int cropX = sps.chroma_format_idc == 0 ? 1 : 2;
    const int cropY = (sps.chroma_format_idc == 0 ? 1 : 2) * (2 - static_cast<int>(sps.frame_mbs_only_flag));
    const int width = static_cast<int>(sps.pic_width_in_mbs_minus1 + 1) * 16 -
                      cropX * static_cast<int>(sps.frame_crop_left_offset + sps.frame_crop_right_offset);
    const int height =
        static_cast<int>((sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag)) * 16 -
        cropY * static_cast<int>(sps.frame_crop_top_offset + sps.frame_crop_bottom_offset);
    EXPECT_EQ(width, probe["width"].asInt());
    EXPECT_EQ(height, probe["height"].asInt());
    EXPECT_EQ(static_cast<int64_t>(sps.level_idc), probe["level"].asInt());
    const std::map<std::string, uint32_t> kProfiles = {
        {"Constrained Baseline", 66}, {"Baseline", 66}, {"Main", 77}, {"High", 100}};
    ASSERT_TRUE(kProfiles.count(probe["profile"].asString())) << probe["profile"].asString();
    EXPECT_EQ(sps.profile_idc, kProfiles.at(probe["profile"].asString()));
    EXPECT_EQ(probe["profile"].asString() == "Constrained Baseline",
              sps.profile_idc == 66 && sps.constraint_set1_flag);
    EXPECT_EQ(probe["field_order"].asString() == "progressive", sps.frame_mbs_only_flag == 1);

    // The aspect ratio: table E-1 of the standard, or the coded ratio for Extended_SAR.
    static const int kSar[17][2] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                    {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                    {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
    const VUIParamSet& vui = sps.vui;
    std::string sar = "1:1";  // what ffprobe reports when nothing is coded
    if (vui.aspect_ratio_info_present_flag) {
        ASSERT_TRUE(vui.aspect_ratio_idc == 255 || (vui.aspect_ratio_idc >= 1 && vui.aspect_ratio_idc <= 16));
        const uint32_t w = vui.aspect_ratio_idc == 255 ? vui.sar_width : kSar[vui.aspect_ratio_idc][0];
        const uint32_t h = vui.aspect_ratio_idc == 255 ? vui.sar_height : kSar[vui.aspect_ratio_idc][1];
        sar = std::to_string(w) + ":" + std::to_string(h);
    }
    EXPECT_EQ(sar, probe["sample_aspect_ratio"].asString());

    // Colour: the range, and the three descriptions by their codes (1 BT.709, 2 unspecified).
    if (vui.video_signal_type_present_flag) {
        EXPECT_EQ(probe["color_range"].asString(), vui.video_full_range_flag ? "pc" : "tv");
    } else {
        EXPECT_FALSE(probe.has("color_range"));
    }
    const std::map<std::string, uint32_t> kColourCodes = {{"bt709", 1}};
    for (const auto& [key, code] : {std::pair<const char*, uint32_t>{"color_primaries", vui.colour_primaries},
                                    {"color_transfer", vui.transfer_characteristics},
                                    {"color_space", vui.matrix_coefficients}}) {
        if (vui.colour_description_present_flag && code != 2) {
            ASSERT_TRUE(kColourCodes.count(probe[key].asString())) << key;
            EXPECT_EQ(code, kColourCodes.at(probe[key].asString())) << key;
        } else {
            EXPECT_FALSE(probe.has(key)) << key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(H264, FixtureHeaders, ::testing::ValuesIn(H264FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
