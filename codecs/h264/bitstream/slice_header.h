// The slice header: its record, the parser of the decoder and the parser's final checks.
// Field names are the H.264 standard's syntax element names where it has one. The
// reordering commands, prediction weights and marking operations are kept as plain
// arrays; what they mean belongs to reference list building and reference marking.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"

namespace h264 {

struct SliceHeader {
    uint32_t nal_ref_idc;
    uint32_t nal_unit_type;
    uint32_t first_mb_in_slice;
    // first_mb_in_slice x 2 in an MBAFF frame (frame_mbs_only_flag 0,
    // mb_adaptive_frame_field_flag 1, field_pic_flag 0), else first_mb_in_slice.
    uint32_t firstMbAddr;
    uint32_t slice_type;  // 0-9
    uint32_t pic_parameter_set_id;
    uint32_t frame_num;
    uint32_t field_pic_flag;
    uint32_t bottom_field_flag;
    uint32_t idr_pic_id;
    uint32_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    int32_t delta_pic_order_cnt[2];
    uint32_t redundant_pic_cnt;
    uint32_t direct_spatial_mv_pred_flag;
    uint32_t num_ref_idx_active_override_flag;
    uint32_t num_ref_idx_l0_active_minus1;
    uint32_t num_ref_idx_l1_active_minus1;
    uint32_t ref_pic_list_reordering_flag_l0;
    uint32_t ref_pic_list_reordering_flag_l1;
    // [list][command]; the command 3 that ends a list is stored too.
    uint32_t reordering_of_pic_nums_idc[2][33];
    uint32_t abs_diff_pic_num_minus1[2][33];
    uint32_t long_term_pic_num[2][33];
    uint32_t luma_log2_weight_denom;
    uint32_t chroma_log2_weight_denom;
    // [list][reference index][luma, Cb, Cr]; what is not coded holds the defaults
    // (weight 2^denominator, offset 0).
    int32_t weights[2][32][3];
    int32_t offsets[2][32][3];
    uint32_t adaptive_ref_pic_marking_mode_flag;
    // [operation]; after the last operation a 0 when fewer than 8 were coded.
    uint32_t memory_management_control_operation[8];
    uint32_t difference_of_pic_nums_minus1[8];
    uint32_t mmco_long_term_pic_num[8];  // long_term_pic_num of the marking
    uint32_t long_term_frame_idx[8];
    uint32_t max_long_term_frame_idx_plus1[8];
    uint32_t no_output_of_prior_pics_flag;
    uint32_t long_term_reference_flag;
    uint8_t cabac_init_idc;
    int32_t slice_qp_delta;
    uint32_t disable_deblocking_filter_idc;
    int32_t slice_alpha_c0_offset_div2;
    int32_t slice_beta_offset_div2;
    // Copies for the slice decoder.
    uint8_t entropyCodingMode;  // the picture parameter set's entropy_coding_mode_flag
    uint8_t spsNumRefFrames;    // the low byte of num_ref_frames
    uint8_t weightedPredInUse;  // explicit or implicit weighted prediction in this slice
};

// Slice types by their value modulo 5.
inline constexpr uint32_t kSliceP = 0, kSliceB = 1, kSliceI = 2, kSliceSP = 3, kSliceSI = 4;
inline uint32_t SliceKind(uint32_t slice_type) {
    return slice_type % 5;
}

// Parses the header of a slice NAL unit (the reader on its NAL header) and leaves the
// reader on the first bit of the slice data. alphaMode is the picture pipeline's alpha
// decoding mode: in modes 1 and 3 an auxiliary slice (NAL unit type 19) is decoded as an
// I slice of type 5 (mode 1) or of the primary picture's type (mode 3, *primaryIsIdr,
// which the primary slices set), unless keepAuxNalType is non-zero. isAuxiliary,
// primaryIsIdr and isCabac may be null. overrideDeblocking asks to deblock a slice coded
// with the filter off (disable_deblocking_filter_idc 1, then stored as 0); a slice coded
// otherwise is refused. Sets the store's activeSpsId.
// 0; kErrH264Invalid for bad reordering; kErrFeatureUnsupported for SP and SI slices;
// kErrCodecBadData for everything else that is wrong. On failure the record is partial.
int PullSliceHeader(BitStream* bs, ParameterSets* ps, SliceHeader* sh, int alphaMode, unsigned* isAuxiliary,
                    unsigned keepAuxNalType, unsigned* primaryIsIdr, bool overrideDeblocking, bool* isCabac);

// The parser's final checks on their own: both parameter sets stored and first_mb_in_slice
// inside the picture. 0 or kErrCodecBadData.
int SliceHeaderSanityCheck(ParameterSets* ps, SliceHeader* sh);

}  // namespace h264
