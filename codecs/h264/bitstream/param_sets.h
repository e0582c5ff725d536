// The parameter-set records of the H.264 library, the store that holds them, and their
// parsers. Field names are the syntax element names of the H.264 standard (2005 edition,
// with the high profiles); derived values use the standard's variable names.
//
// Every parser gets a BitStream on the NAL header byte, emulation-prevention bytes
// already removed. Scaling lists are held in the order in which they are coded (zig-zag
// scan order); a list whose present flag is 0 stays all zero, and the fall-back rules and
// default lists are the consumer's (UseDefaultScalingMatrixFlag[i] is 1 when the list's
// first delta asked for the default list; the list then holds 8 in every entry).
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/vui.h"

namespace h264 {

inline constexpr int kMaxSeqParamSets = 32;
inline constexpr int kMaxPicParamSets = 256;

// Largest picture a sequence parameter set may describe, in luma samples per side.
inline constexpr uint32_t kMaxPictureSide = 8192;

struct SeqParamSet {
    uint32_t profile_idc;
    uint32_t level_idc;
    uint32_t constraint_set0_flag;
    uint32_t constraint_set1_flag;
    uint32_t constraint_set2_flag;
    uint32_t constraint_set3_flag;
    int32_t seq_parameter_set_id;
    uint8_t chroma_format_idc;               // 1 when the profile does not code it
    uint8_t residual_colour_transform_flag;  // only the writer uses it
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    uint8_t seq_scaling_list_present_flag[8];
    uint8_t UseDefaultScalingMatrixFlag[8];
    uint8_t ScalingList4x4[6][16];  // lists 0-5: intra Y, Cb, Cr, inter Y, Cb, Cr
    uint8_t ScalingList8x8[2][64];  // lists 6-7: intra Y, inter Y
    // The sequence parameter set extension.
    uint8_t aux_format_idc;
    uint8_t bit_depth_aux_minus8;
    uint8_t alpha_incr_flag;
    uint8_t additional_extension_flag;
    uint16_t alpha_opaque_value;
    uint16_t alpha_transparent_value;
    uint32_t log2_max_frame_num_minus4;
    uint32_t pic_order_cnt_type;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    uint32_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[255];
    uint32_t num_ref_frames;
    uint32_t gaps_in_frame_num_value_allowed_flag;
    uint32_t pic_width_in_mbs_minus1;
    uint32_t pic_height_in_map_units_minus1;
    uint32_t frame_mbs_only_flag;
    uint32_t mb_adaptive_frame_field_flag;
    uint32_t direct_8x8_inference_flag;
    uint32_t frame_cropping_flag;
    uint32_t frame_crop_left_offset;
    uint32_t frame_crop_right_offset;
    uint32_t frame_crop_top_offset;
    uint32_t frame_crop_bottom_offset;
    uint32_t vui_parameters_present_flag;
    VUIParamSet vui;  // read from the stream or filled with the level's defaults
    uint32_t MaxFrameNum;
    uint32_t MaxPicOrderCntLsb;  // 0 unless pic_order_cnt_type is 0
    uint32_t picSizeInMapUnitsMinus1;
};

struct PicParamSet {
    int32_t pic_parameter_set_id;
    int32_t seq_parameter_set_id;
    uint32_t entropy_coding_mode_flag;
    uint32_t pic_order_present_flag;
    int32_t num_slice_groups_minus1;
    uint32_t slice_group_map_type;
    // Room for the other slice-group fields: they stay 0, since a picture parameter set
    // with slice groups is refused.
    uint32_t run_length_minus1[8];
    uint32_t top_left[8];
    uint32_t bottom_right[8];
    uint32_t slice_group_change_direction_flag;
    uint32_t slice_group_change_rate_minus1;
    uint32_t pic_size_in_map_units_minus1;
    uint32_t num_ref_idx_l0_active_minus1;
    uint32_t num_ref_idx_l1_active_minus1;
    uint32_t weighted_pred_flag;
    uint32_t weighted_bipred_idc;
    int32_t pic_init_qp_minus26;
    int32_t pic_init_qs_minus26;
    int32_t chroma_qp_index_offset;
    uint32_t deblocking_filter_control_present_flag;
    uint32_t constrained_intra_pred_flag;
    uint32_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    uint8_t pic_scaling_list_present_flag[8];
    int8_t second_chroma_qp_index_offset;
    uint8_t UseDefaultScalingMatrixFlag[8];
    uint8_t ScalingList4x4[6][16];
    uint8_t ScalingList8x8[2][64];
};

// The buffering-period message: the parser fills seq_parameter_set_id and the two
// arrays; the writer reads all of it and sets payloadSize.
struct BufferingPeriodSEI {
    uint32_t payloadType;
    uint32_t payloadSize;
    uint32_t seq_parameter_set_id;
    uint32_t initial_cpb_removal_delay_length_minus1;  // the writer's field length
    uint32_t initial_cpb_removal_delay[32];
    uint32_t initial_cpb_removal_delay_offset[32];
};

// The parameter-set store, the first part of a decoder instance. Entries 0 to count-1 are
// valid, in the order in which they first arrived, at most one per id.
struct ParameterSets {
    int32_t spsCount;
    int32_t ppsCount;
    SeqParamSet spsList[kMaxSeqParamSets];
    PicParamSet ppsList[kMaxPicParamSets];
    // SEI state: each message updates only the fields it codes; values persist until the
    // next message of the same type.
    uint32_t recovery_frame_cnt;
    uint32_t exact_match_flag;
    uint32_t broken_link_flag;
    uint32_t changing_slice_group_idc;
    BufferingPeriodSEI bufferingPeriod;
    uint32_t cpb_removal_delay;
    uint32_t dpb_output_delay;
    uint32_t pic_struct;
    uint32_t clock_timestamp_flag[3];
    // The clock timestamp, held once: a later timestamp of one message overwrites an
    // earlier one's values.
    uint32_t ct_type;
    uint32_t nuit_field_based_flag;
    uint32_t counting_type;
    uint32_t full_timestamp_flag;
    uint32_t discontinuity_flag;
    uint32_t cnt_dropped_flag;
    uint32_t n_frames;
    uint32_t seconds_value;
    uint32_t minutes_value;
    uint32_t hours_value;
    uint32_t seconds_flag;
    uint32_t minutes_flag;
    uint32_t hours_flag;
    uint32_t time_offset;    // the raw time_offset_length bits, not sign-extended
    int32_t activeSpsId;     // most recently activated by a slice header or buffering period
    int32_t activeSpsIdSet;  // 1 once one has been
};

// The first entry whose id equals id (*out set by the caller to null first): 0, or
// kErrCodecBadData with *out unchanged when there is none.
int FindSPS_ByID(ParameterSets* ps, int id, SeqParamSet** out);
int FindPPS_ByID(ParameterSets* ps, int id, PicParamSet** out);

// 0, or kErrCodecBadData for a bad header, a value out of range, an overrun, or a VUI that
// fails; kErrFeatureUnsupported for a set the decoder does not take (chroma other than 4:2:0 and
// 4:0:0, samples of more than 8 bits, the lossless transform bypass), with the refusal noted in
// words naming the profile (host/core/refusal.h). On failure the record's contents are partial.
int PullParamSetSPS(BitStream* bs, SeqParamSet* sps);
// 0, kErrCodecBadData, or kErrFeatureUnsupported for slice groups. The store gives the
// referenced sequence parameter set.
int PullParamSetPPS(BitStream* bs, ParameterSets* ps, PicParamSet* pps);
// 0, -1 for a bad extension, kErrCodecBadData for an overrun. The target is entry
// seq_parameter_set_id of the store's spsList, by position.
int PullParamSetSPSExtension(BitStream* bs, ParameterSets* ps);

// The high profiles, whose sets code chroma format, bit depths and scaling lists: High, High 10,
// High 4:2:2, High 4:4:4 (144, and 244 with 44 of the later editions) and the scalable, multiview and
// stereo profiles built on them. The decoder takes 8-bit 4:2:0 and 4:0:0 pictures of any of them.
inline bool IsHighProfile(uint32_t profile_idc) {
    switch (profile_idc) {
        case 100:
        case 110:
        case 122:
        case 144:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// The profile's name ("High 4:4:4 Predictive", "Constrained Baseline"), or null for a profile_idc
// the standard does not name.
const char* ProfileName(uint32_t profile_idc, bool constraintSet1, bool constraintSet3);

}  // namespace h264
