/*
 * Turns parameter set, SEI and slice header records into H.264 bits, one syntax element after
 * another, through the WriteBits, WriteUE and WriteSE calls of a shared BitStream. The Push
 * functions for whole NAL units begin with PushNalHeader; PushVUIParamSet instead continues the
 * sequence parameter set that calls it. The order of calls is the syntax itself: a reader has no
 * field names, so a value written out of place shifts the meaning of what follows. Several fields
 * set the width or presence of later ones, and the slice header depends on values already sent in
 * the SPS and PPS, so it must be given the same records those were written from.
 */
#include "codecs/h264/bitstream/header_writers.h"

#include <algorithm>
#include <cstring>

#include "host/core/status.h"

namespace h264 {

namespace {

// A field of n bits (any n) whose value fits 32 bits.
void WriteWide(BitStream* bs, uint32_t value, unsigned n) {
    // The surplus above 32 goes out first as zero bits, in chunks of at most 32, because the most
    // significant bits come first. For n = 70 that is 32 zeros, then 6, and the value follows in
    // the last 32 bits.
    while (n > 32) {
        const unsigned zeros = std::min(n - 32, 32u);
        WriteBits(bs, 0, zeros);
        n -= zeros;
    }
    WriteBits(bs, value, n);
}

// One list in coding order: each entry as its difference from the one before. The
// difference is coded in -128..127 (modulo 256, as decoders rebuild the entries), so jumps
// of more than 127 stay within the range a conforming stream uses.
void PushScalingList(BitStream* bs, const uint8_t* list, int n) {
    // Decoders start their prediction at 8, so the first entry is coded against 8 as well.
    int last = 8;
    for (int j = 0; j < n; ++j) {
        const int v = list[j];
        // The two casts wrap the difference into a signed byte. An entry of 200 after 8 differs by
        // 192, which is written as -64, and the decoder gets back (8 - 64 + 256) % 256 = 200.
        if (v != 0) WriteSE(bs, static_cast<int8_t>(static_cast<uint8_t>(v - last)));
        last = v;
    }
}

// One byte: a zero bit, two bits of reference importance and five bits of type. For nal_ref_idc 1
// and type 7 this gives 0 01 00111, or 0x27.
void PushNalHeader(BitStream* bs, uint32_t nal_ref_idc, uint32_t nal_unit_type) {
    WriteBits(bs, 0, 1);
    WriteBits(bs, nal_ref_idc, 2);
    WriteBits(bs, nal_unit_type, 5);
}

// These slices predict from no other picture, so PushSliceHeader leaves out the reordering
// commands and cabac_init_idc for them.
bool IsIntraOnly(uint32_t slice_type) {
    return SliceKind(slice_type) == kSliceI || SliceKind(slice_type) == kSliceSI;
}

// Writes the weights of one reference list, luma first and then the two chroma components. The
// entry count must equal the number of active references the reader has derived, since the stream
// carries no count here; refIdxMinus1 = 2 writes three entries. The cap keeps the count at 32 or
// below.
void PushWeightList(BitStream* bs, const SliceHeader* sh, int list, uint32_t refIdxMinus1, bool chroma) {
    const uint32_t count = std::min<uint32_t>(refIdxMinus1, 31) + 1;
    for (uint32_t r = 0; r < count; ++r) {
        // With the flag at 1 even for a default weight, a weight and an offset follow for each
        // entry, so the layout does not depend on the values.
        WriteBits(bs, 1, 1);  // luma_weight_lX_flag
        WriteSE(bs, sh->weights[list][r][0]);
        WriteSE(bs, sh->offsets[list][r][0]);
        if (!chroma) continue;
        WriteBits(bs, 1, 1);  // chroma_weight_lX_flag
        for (int c = 1; c <= 2; ++c) {
            WriteSE(bs, sh->weights[list][r][c]);
            WriteSE(bs, sh->offsets[list][r][c]);
        }
    }
}

// Writes the flag and, when it is set, the commands of one list. The terminating 3 is part of the
// syntax, so it is written before the return. The 33 rounds leave room for 32 commands and that
// terminator.
void PushReorderingList(BitStream* bs, const SliceHeader* sh, int list, uint32_t flag) {
    WriteBits(bs, flag, 1);
    if (!flag) return;
    for (int i = 0; i < 33; ++i) {
        const uint32_t idc = sh->reordering_of_pic_nums_idc[list][i];
        WriteUE(bs, idc);
        if (idc == 3) return;
        // 0 and 1 subtract or add a picture number difference and share one operand; 2 names a
        // long-term picture instead.
        if (idc == 0 || idc == 1) {
            WriteUE(bs, sh->abs_diff_pic_num_minus1[list][i]);
        } else if (idc == 2) {
            WriteUE(bs, sh->long_term_pic_num[list][i]);
        }
    }
}

}  // namespace

// The inverse of the 8x8 frame zig-zag scan.
const uint16_t kZigZag8x8IndexOfRaster[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

// Each raster entry is scattered to its scan position: src[8], the first entry of the second row,
// lands in dst[2], and src[16] in dst[3]. The buffers must not overlap, and they must hold 64
// bytes for listIndex 6 or 7 and 16 for any other index.
void ScalingList_FO2ZZ(unsigned char* src, unsigned char* dst, unsigned char listIndex) {
    if (listIndex == 6 || listIndex == 7) {
        for (int k = 0; k < 64; ++k)
            dst[kZigZag8x8IndexOfRaster[k]] = src[k];
    } else {
        std::memcpy(dst, src, 16);
    }
}

// Writes the sequence parameter set. Later NAL units are read with its values: the two log2 fields
// give the widths of frame_num and pic_order_cnt_lsb in the slice headers, and frame_mbs_only_flag
// decides whether those headers carry field flags.
int PushParamSetSPS(SeqParamSet* sps, BitStream* bs) {
    PushNalHeader(bs, 1, 7);
    WriteBits(bs, sps->profile_idc, 8);
    WriteBits(bs, sps->constraint_set0_flag, 1);
    WriteBits(bs, sps->constraint_set1_flag, 1);
    WriteBits(bs, sps->constraint_set2_flag, 1);
    WriteBits(bs, sps->constraint_set3_flag, 1);
    WriteBits(bs, 0, 4);
    WriteBits(bs, sps->level_idc, 8);
    WriteUE(bs, static_cast<uint32_t>(sps->seq_parameter_set_id));
    // Only the high profiles have this block. A reader decides from profile_idc alone whether to
    // expect it, so the test must match the profile written above.
    if (IsHighProfile(sps->profile_idc)) {
        WriteUE(bs, sps->chroma_format_idc);
        if (sps->chroma_format_idc == 3) WriteBits(bs, sps->residual_colour_transform_flag, 1);
        WriteUE(bs, sps->bit_depth_luma_minus8);
        WriteUE(bs, sps->bit_depth_chroma_minus8);
        WriteBits(bs, sps->qpprime_y_zero_transform_bypass_flag, 1);
        WriteBits(bs, sps->seq_scaling_matrix_present_flag, 1);
        if (sps->seq_scaling_matrix_present_flag) {
            for (int i = 0; i < 8; ++i) {
                WriteBits(bs, sps->seq_scaling_list_present_flag[i], 1);
                // A list marked absent sends only its flag, and the decoder fills it by the
                // standard's fall-back rules.
                if (!sps->seq_scaling_list_present_flag[i]) continue;
                if (i < 6) {
                    PushScalingList(bs, sps->ScalingList4x4[i], 16);
                } else {
                    uint8_t coded[64];
                    // The index passed on is the overall one, 6 or 7, since that is what selects
                    // the 64-entry zig-zag path; the array index is i - 6. The record keeps its
                    // raster order because the result goes to a local buffer.
                    ScalingList_FO2ZZ(sps->ScalingList8x8[i - 6], coded, static_cast<unsigned char>(i));
                    PushScalingList(bs, coded, 64);
                }
            }
        }
    }
    WriteUE(bs, sps->log2_max_frame_num_minus4);
    WriteUE(bs, sps->pic_order_cnt_type);
    if (sps->pic_order_cnt_type == 0) {
        WriteUE(bs, sps->log2_max_pic_order_cnt_lsb_minus4);
    } else if (sps->pic_order_cnt_type == 1) {
        WriteBits(bs, sps->delta_pic_order_always_zero_flag, 1);
        WriteSE(bs, sps->offset_for_non_ref_pic);
        WriteSE(bs, sps->offset_for_top_to_bottom_field);
        // The capped count is both written and used as the loop bound, so the number announced and
        // the number of offsets sent agree.
        const uint32_t cycle = std::min<uint32_t>(sps->num_ref_frames_in_pic_order_cnt_cycle, 255);
        WriteUE(bs, cycle);
        for (uint32_t i = 0; i < cycle; ++i)
            WriteSE(bs, sps->offset_for_ref_frame[i]);
    }
    WriteUE(bs, sps->num_ref_frames);
    WriteBits(bs, sps->gaps_in_frame_num_value_allowed_flag, 1);
    WriteUE(bs, sps->pic_width_in_mbs_minus1);
    WriteUE(bs, sps->pic_height_in_map_units_minus1);
    WriteBits(bs, sps->frame_mbs_only_flag, 1);
    // Switching between frame and field per macroblock is only possible when field coding is
    // allowed, so the flag exists only in that case.
    if (!sps->frame_mbs_only_flag) WriteBits(bs, sps->mb_adaptive_frame_field_flag, 1);
    WriteBits(bs, sps->direct_8x8_inference_flag, 1);
    WriteBits(bs, sps->frame_cropping_flag, 1);
    if (sps->frame_cropping_flag) {
        WriteUE(bs, sps->frame_crop_left_offset);
        WriteUE(bs, sps->frame_crop_right_offset);
        WriteUE(bs, sps->frame_crop_top_offset);
        WriteUE(bs, sps->frame_crop_bottom_offset);
    }
    WriteBits(bs, sps->vui_parameters_present_flag, 1);
    if (sps->vui_parameters_present_flag) {
        // A refusal is passed straight up, before the trailing bits, which leaves an incomplete
        // NAL unit in the buffer.
        if (const int err = PushVUIParamSet(bs, &sps->vui)) return err;
    }
    rbsp_slice_trailing_bits_push(bs);
    return kErrNone;
}

// Writes the picture parameter set. The profile is an argument because this NAL unit does not
// carry it, yet the fields at its end exist only for high profiles. For other profiles
// transform_8x8_mode_flag and second_chroma_qp_index_offset are not sent, whatever the record
// holds.
int PushParamSetPPS(PicParamSet* pps, int, int profile_idc, BitStream* bs) {
    PushNalHeader(bs, 1, 8);
    WriteUE(bs, static_cast<uint32_t>(pps->pic_parameter_set_id));
    WriteUE(bs, static_cast<uint32_t>(pps->seq_parameter_set_id));
    WriteBits(bs, pps->entropy_coding_mode_flag, 1);
    WriteBits(bs, pps->pic_order_present_flag, 1);
    // Checked before the count is written, so the constant 0 that follows is true of the record.
    if (pps->num_slice_groups_minus1 > 0) return kErrFeatureUnsupported;
    WriteUE(bs, 0);  // num_slice_groups_minus1
    WriteUE(bs, pps->num_ref_idx_l0_active_minus1);
    WriteUE(bs, pps->num_ref_idx_l1_active_minus1);
    WriteBits(bs, pps->weighted_pred_flag, 1);
    WriteBits(bs, pps->weighted_bipred_idc, 2);
    WriteSE(bs, pps->pic_init_qp_minus26);
    WriteSE(bs, pps->pic_init_qs_minus26);
    WriteSE(bs, pps->chroma_qp_index_offset);
    WriteBits(bs, pps->deblocking_filter_control_present_flag, 1);
    WriteBits(bs, pps->constrained_intra_pred_flag, 1);
    WriteBits(bs, pps->redundant_pic_cnt_present_flag, 1);
    if (IsHighProfile(static_cast<uint32_t>(profile_idc))) {
        // The matching flag is written as a constant 0 below, so a record that asks for
        // picture-level lists has to be turned away here.
        if (pps->pic_scaling_matrix_present_flag) return kErrFeatureUnsupported;
        WriteBits(bs, pps->transform_8x8_mode_flag, 1);
        WriteBits(bs, 0, 1);  // pic_scaling_matrix_present_flag
        WriteSE(bs, pps->second_chroma_qp_index_offset);
    }
    rbsp_slice_trailing_bits_push(bs);
    return kErrNone;
}

// Describes the alpha plane of auxiliary pictures. With aux_format_idc 0 there is none, and the
// depth and alpha values are left out.
int PushParamSetSPSextension(SeqParamSet* sps, BitStream* bs) {
    PushNalHeader(bs, 1, 13);
    WriteUE(bs, static_cast<uint32_t>(sps->seq_parameter_set_id));
    WriteUE(bs, sps->aux_format_idc);
    if (sps->aux_format_idc != 0) {
        WriteUE(bs, sps->bit_depth_aux_minus8);
        WriteBits(bs, sps->alpha_incr_flag, 1);
        // The alpha values are one bit wider than the samples: 8-bit alpha, with
        // bit_depth_aux_minus8 = 0, takes 9 bits, and 12-bit alpha takes 13. WriteWide is used
        // because the sum is not bounded here.
        const unsigned v = sps->bit_depth_aux_minus8 + 9u;
        WriteWide(bs, sps->alpha_opaque_value, v);
        WriteWide(bs, sps->alpha_transparent_value, v);
    }
    WriteBits(bs, sps->additional_extension_flag, 1);
    rbsp_slice_trailing_bits_push(bs);
    return kErrNone;
}

// Appends the VUI fields at the current bit position, without a NAL header or trailing bits, as
// they sit inside the sequence parameter set. In each optional group the presence flag comes first
// and decides whether the group follows.
int PushVUIParamSet(BitStream* bs, VUIParamSet* vui) {
    WriteBits(bs, vui->aspect_ratio_info_present_flag, 1);
    if (vui->aspect_ratio_info_present_flag) {
        WriteBits(bs, vui->aspect_ratio_idc, 8);
        // 255 is the Extended_SAR code, the one value for which the ratio is spelled out; other
        // codes refer to a table in the standard.
        if (vui->aspect_ratio_idc == 255) {
            WriteBits(bs, vui->sar_width, 16);
            WriteBits(bs, vui->sar_height, 16);
        }
    }
    WriteBits(bs, vui->overscan_info_present_flag, 1);
    if (vui->overscan_info_present_flag) return kErrFeatureUnsupported;
    WriteBits(bs, vui->video_signal_type_present_flag, 1);
    if (vui->video_signal_type_present_flag) {
        WriteBits(bs, vui->video_format, 3);
        WriteBits(bs, vui->video_full_range_flag, 1);
        WriteBits(bs, vui->colour_description_present_flag, 1);
        if (vui->colour_description_present_flag) {
            WriteBits(bs, vui->colour_primaries, 8);
            WriteBits(bs, vui->transfer_characteristics, 8);
            WriteBits(bs, vui->matrix_coefficients, 8);
        }
    }
    WriteBits(bs, vui->chroma_loc_info_present_flag, 1);
    if (vui->chroma_loc_info_present_flag) {
        WriteUE(bs, vui->chroma_sample_loc_type_top_field);
        WriteUE(bs, vui->chroma_sample_loc_type_bottom_field);
    }
    WriteBits(bs, vui->timing_info_present_flag, 1);
    if (vui->timing_info_present_flag) return kErrFeatureUnsupported;
    WriteBits(bs, vui->nal_hrd_parameters_present_flag, 1);
    if (vui->nal_hrd_parameters_present_flag) {
        WriteUE(bs, vui->cpb_cnt_minus1);
        WriteBits(bs, vui->bit_rate_scale, 4);
        WriteBits(bs, vui->cpb_size_scale, 4);
        if (vui->cpb_cnt_minus1 != 0) return kErrFeatureUnsupported;
        WriteUE(bs, vui->bit_rate_value_minus1[0]);
        WriteUE(bs, vui->cpb_size_value_minus1[0]);
        WriteBits(bs, vui->cbr_flag[0], 1);
        // Each of these is sent as length minus one, so 5 bits cover lengths of 1 to 32. The first
        // gives the width of the delays in the buffering-period SEI, so the length held in
        // BufferingPeriodSEI has to agree with it.
        WriteBits(bs, vui->initial_cpb_removal_delay_length_minus1, 5);
        WriteBits(bs, vui->cpb_removal_delay_length_minus1, 5);
        WriteBits(bs, vui->dpb_output_delay_length_minus1, 5);
        WriteBits(bs, vui->time_offset_length, 5);
    }
    WriteBits(bs, vui->vcl_hrd_parameters_present_flag, 1);
    if (vui->vcl_hrd_parameters_present_flag) return kErrFeatureUnsupported;
    // The flag belongs to the stream if either HRD set is present. VCL parameters were refused
    // just above, so the NAL flag alone decides.
    if (vui->nal_hrd_parameters_present_flag) WriteBits(bs, vui->low_delay_hrd_flag, 1);
    WriteBits(bs, vui->pic_struct_present_flag, 1);
    WriteBits(bs, vui->bitstream_restriction_flag, 1);
    if (vui->bitstream_restriction_flag) {
        WriteBits(bs, vui->motion_vectors_over_pic_boundaries_flag, 1);
        WriteUE(bs, vui->max_bytes_per_pic_denom);
        WriteUE(bs, vui->max_bits_per_mb_denom);
        WriteUE(bs, vui->log2_max_mv_length_horizontal);
        WriteUE(bs, vui->log2_max_mv_length_vertical);
        WriteUE(bs, vui->num_reorder_frames);
        WriteUE(bs, vui->max_dec_frame_buffering);
    }
    return kErrNone;
}

// The size byte precedes the payload, so its value is needed before the payload has been measured.
// With a 24-bit delay length the estimate is 48 / 8 = 6 bytes, but the ids' variable-length code
// adds at least one bit, so the first call returns 7 or more and the second codes that size.
int PushBufferingPeriodSEI(BufferingPeriodSEI* bp, BitStream* bs, int* payloadSize) {
    const unsigned length = std::min<uint32_t>(bp->initial_cpb_removal_delay_length_minus1, 31) + 1;
    const uint32_t coded = *payloadSize != 0 ? static_cast<uint32_t>(*payloadSize) : (2 * length) / 8;
    const uint8_t* payload = bs->cur + 3;  // after the NAL header, type and size bytes
    PushNalHeader(bs, 0, 6);
    WriteBits(bs, bp->payloadType, 8);
    WriteBits(bs, coded, 8);
    WriteUE(bs, bp->seq_parameter_set_id);
    WriteBits(bs, bp->initial_cpb_removal_delay[0], length);
    WriteBits(bs, bp->initial_cpb_removal_delay_offset[0], length);
    // Fills the payload to a byte boundary with a 1 and then zeros. With 7 bits used, the 1
    // completes the byte and the mask gives 0 zeros instead of 8.
    if (bs->bitPos != 0) {
        WriteBits(bs, 1, 1);                     // bit_equal_to_one
        WriteBits(bs, 0, (8 - bs->bitPos) & 7);  // bit_equal_to_zero
    }
    *payloadSize = static_cast<int>(bs->cur - payload);
    bp->payloadSize = static_cast<uint32_t>(*payloadSize);
    WriteBits(bs, 0x80, 8);  // rbsp_trailing_bits
    bs->cache = 0;
    bs->bitPos = 0;
    return kErrNone;
}

// Writes the header up to the slice data and adds no trailing bits. It also changes the record:
// nal_ref_idc is set, and the reference counts may be replaced by the PPS defaults.
int PushSliceHeader(SliceHeader* sh, SeqParamSet* sps, PicParamSet* pps, int nal_unit_type, int isReference,
                    BitStream* bs) {
    sh->nal_ref_idc = isReference > 0 ? 1 : 0;
    PushNalHeader(bs, sh->nal_ref_idc, static_cast<uint32_t>(nal_unit_type));
    WriteUE(bs, sh->first_mb_in_slice);
    WriteUE(bs, sh->slice_type);
    WriteUE(bs, sh->pic_parameter_set_id);
    // The width comes from the SPS: log2_max_frame_num_minus4 = 0 gives 4 bits. The value has to
    // be already reduced to that range.
    WriteBits(bs, sh->frame_num, sps->log2_max_frame_num_minus4 + 4);
    if (!sps->frame_mbs_only_flag) {
        WriteBits(bs, sh->field_pic_flag, 1);
        if (sh->field_pic_flag) WriteBits(bs, sh->bottom_field_flag, 1);
    }
    // An auxiliary slice (19) is read in the form of its primary picture: IDR unless the
    // record's own type says 1.
    const bool idrLike = nal_unit_type == 5 || (nal_unit_type == 19 && sh->nal_unit_type != 1);
    if (idrLike) WriteUE(bs, sh->idr_pic_id);
    if (sps->pic_order_cnt_type == 0) {
        WriteBits(bs, sh->pic_order_cnt_lsb, sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
        // field_pic_flag is consulted even when the SPS keeps it out of the stream, so the record
        // of a frame-only sequence must hold 0 there for the bottom delta to be sent.
        if (pps->pic_order_present_flag == 1 && !sh->field_pic_flag)
            WriteSE(bs, sh->delta_pic_order_cnt_bottom);
    } else if (sps->pic_order_cnt_type == 1) {
        // With delta_pic_order_always_zero_flag set, this order count type has nothing to send in
        // the slice header.
        if (!sps->delta_pic_order_always_zero_flag) return kErrFeatureUnsupported;
    }
    if (pps->redundant_pic_cnt_present_flag) return kErrFeatureUnsupported;

    const uint32_t kind = SliceKind(sh->slice_type);
    if (kind == kSliceB) WriteBits(bs, sh->direct_spatial_mv_pred_flag, 1);
    if (kind == kSliceP || kind == kSliceSP || kind == kSliceB) {
        WriteBits(bs, sh->num_ref_idx_active_override_flag, 1);
        if (sh->num_ref_idx_active_override_flag) {
            WriteUE(bs, sh->num_ref_idx_l0_active_minus1);
            if (kind == kSliceB) WriteUE(bs, sh->num_ref_idx_l1_active_minus1);
        } else {
            // The decoder falls back on the PPS counts when there is no override. Copying them
            // into the record makes PushWeightList below write as many entries as the decoder will
            // read.
            sh->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_active_minus1;
            sh->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_active_minus1;
        }
    }
    if (!IsIntraOnly(sh->slice_type)) {
        PushReorderingList(bs, sh, 0, sh->ref_pic_list_reordering_flag_l0);
        if (kind == kSliceB) PushReorderingList(bs, sh, 1, sh->ref_pic_list_reordering_flag_l1);
    }
    // Of the bipred modes, 1 sends explicit weights while 2 derives them from picture distances
    // and has no table, so only bit 0 is tested.
    if ((pps->weighted_pred_flag && kind == kSliceP) || ((pps->weighted_bipred_idc & 1) && kind == kSliceB)) {
        // A monochrome picture codes no chroma weights, nor their denominator.
        const bool chroma = sps->chroma_format_idc != 0;
        WriteUE(bs, sh->luma_log2_weight_denom);
        if (chroma) WriteUE(bs, sh->chroma_log2_weight_denom);
        PushWeightList(bs, sh, 0, sh->num_ref_idx_l0_active_minus1, chroma);
        if (kind == kSliceB) PushWeightList(bs, sh, 1, sh->num_ref_idx_l1_active_minus1, chroma);
    }
    if (isReference > 0) {
        if (idrLike) {
            WriteBits(bs, sh->no_output_of_prior_pics_flag, 1);
            WriteBits(bs, sh->long_term_reference_flag, 1);
        } else {
            WriteBits(bs, sh->adaptive_ref_pic_marking_mode_flag, 1);
            if (sh->adaptive_ref_pic_marking_mode_flag == 1) {
                // The operands depend on the operation: 3 sends a picture number difference and
                // then a long-term index, 5 sends none, and 0 ends the list and is itself written.
                for (int i = 0; i < 8; ++i) {
                    const uint32_t op = sh->memory_management_control_operation[i];
                    WriteUE(bs, op);
                    if (op == 0) break;
                    if (op == 1 || op == 3) WriteUE(bs, sh->difference_of_pic_nums_minus1[i]);
                    if (op == 2) WriteUE(bs, sh->mmco_long_term_pic_num[i]);
                    if (op == 3 || op == 6) WriteUE(bs, sh->long_term_frame_idx[i]);
                    if (op == 4) WriteUE(bs, sh->max_long_term_frame_idx_plus1[i]);
                }
            }
        }
    }
    if (pps->entropy_coding_mode_flag == 1 && !IsIntraOnly(sh->slice_type)) WriteUE(bs, 0);  // cabac_init_idc
    WriteSE(bs, sh->slice_qp_delta);
    // SP and SI slices need further fields right after slice_qp_delta.
    if (kind == kSliceSP || kind == kSliceSI) return kErrFeatureUnsupported;
    if (pps->deblocking_filter_control_present_flag == 1) {
        WriteUE(bs, sh->disable_deblocking_filter_idc);
        // 1 turns the deblocking filter off, so the offsets have no use and are not part of the
        // syntax.
        if (sh->disable_deblocking_filter_idc != 1) {
            WriteSE(bs, sh->slice_alpha_c0_offset_div2);
            WriteSE(bs, sh->slice_beta_offset_div2);
        }
    }
    if (pps->num_slice_groups_minus1 > 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5)
        return kErrFeatureUnsupported;
    return kErrNone;
}

}  // namespace h264
