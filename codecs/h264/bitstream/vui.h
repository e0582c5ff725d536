// Video usability information of a sequence parameter set, with its one set of
// hypothetical reference decoder (HRD) parameters, and the defaults that a sequence
// parameter set without VUI receives from its level.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

struct SeqParamSet;

// Fields carry the syntax element names of the standard's Annex E; all are 32-bit.
struct VUIParamSet {
    uint32_t aspect_ratio_info_present_flag;
    uint32_t aspect_ratio_idc;
    uint32_t sar_width;
    uint32_t sar_height;
    uint32_t overscan_info_present_flag;
    uint32_t overscan_appropriate_flag;
    uint32_t video_signal_type_present_flag;
    uint32_t video_format;
    uint32_t video_full_range_flag;
    uint32_t colour_description_present_flag;
    uint32_t colour_primaries;
    uint32_t transfer_characteristics;
    uint32_t matrix_coefficients;
    uint32_t chroma_loc_info_present_flag;
    uint32_t chroma_sample_loc_type_top_field;
    uint32_t chroma_sample_loc_type_bottom_field;
    uint32_t timing_info_present_flag;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint32_t fixed_frame_rate_flag;
    uint32_t nal_hrd_parameters_present_flag;
    uint32_t vcl_hrd_parameters_present_flag;
    uint32_t low_delay_hrd_flag;
    uint32_t pic_struct_present_flag;
    uint32_t bitstream_restriction_flag;
    uint32_t motion_vectors_over_pic_boundaries_flag;
    uint32_t max_bytes_per_pic_denom;
    uint32_t max_bits_per_mb_denom;
    uint32_t log2_max_mv_length_horizontal;
    uint32_t log2_max_mv_length_vertical;
    uint32_t num_reorder_frames;
    uint32_t max_dec_frame_buffering;
    // The one HRD record: when both NAL and VCL parameters are coded, the VCL ones (which
    // come second) replace the NAL ones; the two present flags still tell which were coded.
    uint32_t cpb_cnt_minus1;
    uint32_t bit_rate_scale;
    uint32_t cpb_size_scale;
    uint32_t bit_rate_value_minus1[32];
    uint32_t cpb_size_value_minus1[32];
    uint32_t cbr_flag[32];
    uint32_t initial_cpb_removal_delay_length_minus1;
    uint32_t cpb_removal_delay_length_minus1;
    uint32_t dpb_output_delay_length_minus1;
    uint32_t time_offset_length;
};

// The level table: levelID, MaxDPB (units of 1024 bytes), MaxCPB (1000 bits), MaxBR
// (1000 bits per second). Row 1 is level 1b (levelID 11 with constraint_set3_flag).
inline constexpr int kLevelCount = 20;
extern const uint32_t levelID[kLevelCount];
extern const double MaxDPB[kLevelCount];
extern const uint32_t MaxCPB[kLevelCount];
extern const uint32_t MaxBR[kLevelCount];

// Parses vui_parameters() from the reader's position: 0, or kErrCodecBadData for
// cpb_cnt_minus1 above 31. Fields the stream does not code stay as they were (the
// sequence parameter set parser clears the record first).
int PullVUIParamSet(BitStream* bs, VUIParamSet* vui);

// Fills the defaults of a sequence parameter set without VUI into a cleared record. The
// set must hold level_idc, constraint_set3_flag, the picture size and frame_mbs_only_flag.
// A level_idc that is not in the table is taken as level 5.1, except 9, the code some
// streams use for level 1b.
void SetDefaultVUIParamSet(SeqParamSet* sps, VUIParamSet* vui);

}  // namespace h264
