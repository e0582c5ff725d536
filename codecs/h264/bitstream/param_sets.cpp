/*
 * Parses sequence and picture parameter sets and the sequence set's extension from a bit stream,
 * and looks stored sets up by id. Fields are read strictly in stream order, since each value's
 * position depends on those before it, and values that later size a loop, a shift or a picture are
 * checked before that use. A picture set can be parsed only once its sequence set is in the
 * ParameterSets, because that set's profile decides which fields follow. Broken data and
 * well-formed video of an undecodable kind give different statuses, and the second also leaves a
 * note in words. Reads past the end are caught by overrun checks at chosen points and at the end
 * of each parse.
 */
#include "codecs/h264/bitstream/param_sets.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "codecs/h264/bitstream/syntax_trace.h"
#include "host/core/refusal.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// Limits beyond which values would index fixed arrays or size buffers wrongly.
constexpr uint32_t kMaxLog2Minus4 = 12;  // frame_num and pic_order_cnt_lsb of at most 16 bits
constexpr uint32_t kMaxNumRefFrames = 16;
constexpr uint32_t kMaxRefIdxActiveMinus1 = 31;

// One scaling list of n values, in coding order.
void PullScalingList(BitStream* bs, uint8_t* list, int n, uint8_t* useDefault) {
    // Each value is coded as a difference from the one before, starting from 8. With differences 2
    // and -10 the first entry is 10, the second sum is 0, and the remaining entries all repeat 10.
    int lastScale = 8, nextScale = 8;
    for (int j = 0; j < n; ++j) {
        // A zero nextScale ends the coded part: no further difference is read from the stream,
        // though the loop still fills the list.
        if (nextScale != 0) {
            const int64_t delta = TracedSE(bs, "delta_scale", j);
            // The remainder is taken twice because C++ keeps the sign of a negative operand: 8 -
            // 10 gives -2, then 254. When the very first result is 0 (a difference of -8), the
            // flag asks for the default list, and it stays set because this branch is not entered
            // again.
            nextScale = static_cast<int>(((lastScale + delta) % 256 + 256) % 256);
            *useDefault = (j == 0 && nextScale == 0) ? 1 : 0;
        }
        list[j] = static_cast<uint8_t>(nextScale == 0 ? lastScale : nextScale);
        lastScale = list[j];
    }
}

void PullScalingListOfIndex(BitStream* bs, int i, uint8_t (*lists4x4)[16], uint8_t (*lists8x8)[64],
                            uint8_t* useDefault) {
    // Indices 0 to 5 are the 4x4 lists and 6 onwards the 8x8 lists, whose array starts again at 0.
    // The default flags use the one running index for both kinds.
    if (i < 6) {
        PullScalingList(bs, lists4x4[i], 16, &useDefault[i]);
    } else {
        PullScalingList(bs, lists8x8[i - 6], 64, &useDefault[i]);
    }
}

// The low 16 bits of a field of n bits, any n.
uint16_t ReadLow16(BitStream* bs, unsigned n, const char* name) {
    // The leading bits are passed over so that the read never exceeds 16: a 20-bit field skips 4
    // and returns the last 16.
    if (n > 16) AdvanceBits(bs, n - 16);
    const uint32_t v = ReadBits32(bs, std::min(n, 16u));
    TraceSyntax(bs, name, v);
    return static_cast<uint16_t>(v);
}

// The picture the set describes must have a size the decoder can hold and something left
// inside its crop.
bool PictureGeometryOk(const SeqParamSet* sps) {
    // The sums are done in 64 bits so that a huge coded value cannot wrap to a small size. A width
    // field of 119 gives 1920; a height field of 67 gives 1088 for frame-only video, and 33 gives
    // the same 1088 when the map units cover field pairs.
    const uint64_t width = (static_cast<uint64_t>(sps->pic_width_in_mbs_minus1) + 1) * 16;
    const uint64_t height = (static_cast<uint64_t>(sps->pic_height_in_map_units_minus1) + 1) * 16 *
                            (2 - sps->frame_mbs_only_flag);
    if (width > kMaxPictureSide || height > kMaxPictureSide) return false;
    if (!sps->frame_cropping_flag) return true;
    // Crop offsets count in chroma samples, two luma samples each way for 4:2:0 and one for
    // monochrome, with the vertical unit doubled for interlaced video. Only these two formats get
    // here, since PullParamSetSPS refuses the others earlier.
    const uint64_t cropUnitX = sps->chroma_format_idc == 0 ? 1 : 2;
    const uint64_t cropUnitY = (sps->chroma_format_idc == 0 ? 1 : 2) * (2 - sps->frame_mbs_only_flag);
    const uint64_t cropX =
        cropUnitX * (static_cast<uint64_t>(sps->frame_crop_left_offset) + sps->frame_crop_right_offset);
    const uint64_t cropY =
        cropUnitY * (static_cast<uint64_t>(sps->frame_crop_top_offset) + sps->frame_crop_bottom_offset);
    // The test is strict so that at least one row and column remain. For 1920 by 1088 frame-only
    // 4:2:0 video, a bottom offset of 4 removes 8 rows and leaves 1080.
    return cropX < width && cropY < height;
}

// forbidden_zero_bit, nal_ref_idc, nal_unit_type.
struct NalHeader {
    uint32_t forbidden_zero_bit, nal_ref_idc, nal_unit_type;
};
// Only reads the fields; each caller decides which values it accepts.
NalHeader PullNalHeader(BitStream* bs) {
    NalHeader h;
    h.forbidden_zero_bit = TracedBits(bs, 1, "forbidden_zero_bit");
    h.nal_ref_idc = TracedBits(bs, 2, "nal_ref_idc");
    h.nal_unit_type = TracedBits(bs, 5, "nal_unit_type");
    return h;
}

// rbsp_trailing_bits: the stop bit and the alignment are skipped, not tested.
void SkipTrailingBits(BitStream* bs) {
    AdvanceBits(bs, 1);
    SkipToByteBoundary(bs);
}

}  // namespace

// The first entry with the id wins, and out is written only on success. The result points into the
// list itself, so it shows whatever is later written to that entry.
int FindSPS_ByID(ParameterSets* ps, int id, SeqParamSet** out) {
    const int count = std::min(ps->spsCount, kMaxSeqParamSets);
    for (int i = 0; i < count; ++i) {
        if (ps->spsList[i].seq_parameter_set_id == id) {
            *out = &ps->spsList[i];
            return kErrNone;
        }
    }
    return kErrCodecBadData;
}

// Works as FindSPS_ByID does, on the picture sets.
int FindPPS_ByID(ParameterSets* ps, int id, PicParamSet** out) {
    const int count = std::min(ps->ppsCount, kMaxPicParamSets);
    for (int i = 0; i < count; ++i) {
        if (ps->ppsList[i].pic_parameter_set_id == id) {
            *out = &ps->ppsList[i];
            return kErrNone;
        }
    }
    return kErrCodecBadData;
}

// The constraint flags matter only for profiles that have a narrower variant. An unknown
// profile_idc gives null, which Unsupported handles by printing the number instead.
const char* ProfileName(uint32_t profile_idc, bool constraintSet1, bool constraintSet3) {
    switch (profile_idc) {
        case 66:
            return constraintSet1 ? "Constrained Baseline" : "Baseline";
        case 77:
            return "Main";
        case 88:
            return "Extended";
        case 100:
            return "High";
        case 110:
            return constraintSet3 ? "High 10 Intra" : "High 10";
        case 122:
            return constraintSet3 ? "High 4:2:2 Intra" : "High 4:2:2";
        case 144:
            return "High 4:4:4";
        case 244:
            return constraintSet3 ? "High 4:4:4 Intra" : "High 4:4:4 Predictive";
        case 44:
            return "CAVLC 4:4:4 Intra";
        case 83:
            return "Scalable Baseline";
        case 86:
            return "Scalable High";
        case 118:
            return "Multiview High";
        case 128:
            return "Stereo High";
        case 134:
            return "MFC High";
        case 135:
            return "MFC Depth High";
        case 138:
            return "Multiview Depth High";
        case 139:
            return "Enhanced Multiview Depth High";
        default:
            return nullptr;
    }
}

namespace {

// Refuses a set the decoder does not take, noting what in words.
int Unsupported(const SeqParamSet* sps, const char* what, ...) __attribute__((format(printf, 2, 3)));
// The text is cut to 63 characters to fit the buffer. The profile and constraint flags of sps must
// already be read, because the message takes the profile's name from them.
int Unsupported(const SeqParamSet* sps, const char* what, ...) {
    char feature[64];
    va_list args;
    va_start(args, what);
    std::vsnprintf(feature, sizeof feature, what, args);
    va_end(args);
    const char* name = ProfileName(sps->profile_idc, sps->constraint_set1_flag, sps->constraint_set3_flag);
    if (name != nullptr)
        VYNoteRefusal(
            kErrFeatureUnsupported,
            "H.264 %s profile with %s is not supported (only 8-bit 4:2:0 and 4:0:0 video is decoded)", name,
            feature);
    else
        VYNoteRefusal(kErrFeatureUnsupported,
                      "H.264 profile_idc %u with %s is not supported (only 8-bit 4:2:0 and 4:0:0 video is "
                      "decoded)",
                      sps->profile_idc, feature);
    return kErrFeatureUnsupported;
}

}  // namespace

int PullParamSetSPS(BitStream* bs, SeqParamSet* sps) {
    // Later steps rely on this clearing: fields the stream leaves out, such as the crop offsets or
    // mb_adaptive_frame_field_flag, keep 0. After a failing return the set is only partly filled.
    std::memset(sps, 0, sizeof *sps);
    const NalHeader nal = PullNalHeader(bs);
    if (nal.forbidden_zero_bit != 0 || nal.nal_ref_idc == 0 || nal.nal_unit_type != 7)
        return kErrCodecBadData;

    sps->profile_idc = TracedBits(bs, 8, "profile_idc");
    sps->constraint_set0_flag = TracedBits(bs, 1, "constraint_set0_flag");
    sps->constraint_set1_flag = TracedBits(bs, 1, "constraint_set1_flag");
    sps->constraint_set2_flag = TracedBits(bs, 1, "constraint_set2_flag");
    sps->constraint_set3_flag = TracedBits(bs, 1, "constraint_set3_flag");
    AdvanceBits(bs, 4);  // reserved_zero_4bits, not tested
    sps->level_idc = TracedBits(bs, 8, "level_idc");
    const uint32_t id = TracedUE(bs, "seq_parameter_set_id");
    // Clamped so that the unsigned code fits the signed field. The range test comes after the
    // high-profile fields, so a set with both a bad id and 4:2:2 chroma is reported as
    // unsupported, not as bad data.
    sps->seq_parameter_set_id = static_cast<int32_t>(std::min<uint32_t>(id, 0x7FFFFFFF));

    if (IsHighProfile(sps->profile_idc)) {
        const uint32_t chroma = TracedUE(bs, "chroma_format_idc");
        if (chroma > 3) return kErrCodecBadData;
        if (chroma > 1) return Unsupported(sps, chroma == 2 ? "4:2:2 chroma" : "4:4:4 chroma");
        sps->chroma_format_idc = static_cast<uint8_t>(chroma);
        const uint32_t lumaDepth = TracedUE(bs, "bit_depth_luma_minus8");
        const uint32_t chromaDepth = TracedUE(bs, "bit_depth_chroma_minus8");
        // Depths up to 14 bits are legal syntax and get the unsupported status below; anything
        // above is bad data. Luma 2 with chroma 0 is reported as 10-bit samples.
        if (lumaDepth > 6 || chromaDepth > 6) return kErrCodecBadData;
        if (lumaDepth != 0 || chromaDepth != 0)
            return Unsupported(sps, "%u-bit samples", 8 + std::max(lumaDepth, chromaDepth));
        if (TracedBits(bs, 1, "qpprime_y_zero_transform_bypass_flag") != 0)
            return Unsupported(sps, "the lossless transform bypass");
        sps->seq_scaling_matrix_present_flag =
            static_cast<uint8_t>(TracedBits(bs, 1, "seq_scaling_matrix_present_flag"));
        if (sps->seq_scaling_matrix_present_flag) {
            // Six 4x4 and two 8x8 lists are enough here, as 4:4:4 video, which codes more 8x8
            // lists, has already been refused.
            for (int i = 0; i < 8; ++i) {
                sps->seq_scaling_list_present_flag[i] =
                    static_cast<uint8_t>(TracedBits(bs, 1, "seq_scaling_list_present_flag", i));
                if (!sps->seq_scaling_list_present_flag[i]) continue;
                if (i < 6 && BitStreamOverrun(bs)) return kErrCodecBadData;
                PullScalingListOfIndex(bs, i, sps->ScalingList4x4, sps->ScalingList8x8,
                                       sps->UseDefaultScalingMatrixFlag);
            }
        }
    } else {
        // Other profiles do not code the chroma format; it is 4:2:0 by definition, and the crop
        // units depend on it.
        sps->chroma_format_idc = 1;
    }
    if (id > 31) return kErrCodecBadData;

    sps->log2_max_frame_num_minus4 = TracedUE(bs, "log2_max_frame_num_minus4");
    if (sps->log2_max_frame_num_minus4 > kMaxLog2Minus4) return kErrCodecBadData;
    sps->pic_order_cnt_type = TracedUE(bs, "pic_order_cnt_type");
    if (sps->pic_order_cnt_type == 0) {
        sps->log2_max_pic_order_cnt_lsb_minus4 = TracedUE(bs, "log2_max_pic_order_cnt_lsb_minus4");
        if (sps->log2_max_pic_order_cnt_lsb_minus4 > kMaxLog2Minus4) return kErrCodecBadData;
        // The coded value is 4 less than the number of bits, so 0 gives 16 and the largest
        // accepted value, 12, gives 65536.
        sps->MaxPicOrderCntLsb = 1u << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    } else if (sps->pic_order_cnt_type == 1) {
        sps->delta_pic_order_always_zero_flag = TracedBits(bs, 1, "delta_pic_order_always_zero_flag");
        sps->offset_for_non_ref_pic = TracedSE(bs, "offset_for_non_ref_pic");
        sps->offset_for_top_to_bottom_field = TracedSE(bs, "offset_for_top_to_bottom_field");
        sps->num_ref_frames_in_pic_order_cnt_cycle = TracedUE(bs, "num_ref_frames_in_pic_order_cnt_cycle");
        // Checked before the loop, which uses the count both for how much to read and as the index
        // into offset_for_ref_frame.
        if (sps->num_ref_frames_in_pic_order_cnt_cycle > 255) return kErrCodecBadData;
        for (uint32_t i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; ++i)
            sps->offset_for_ref_frame[i] = TracedSE(bs, "offset_for_ref_frame", static_cast<int>(i));
    }

    sps->num_ref_frames = TracedUE(bs, "num_ref_frames");
    if (sps->num_ref_frames > kMaxNumRefFrames) return kErrCodecBadData;
    sps->gaps_in_frame_num_value_allowed_flag = TracedBits(bs, 1, "gaps_in_frame_num_value_allowed_flag");
    sps->pic_width_in_mbs_minus1 = TracedUE(bs, "pic_width_in_mbs_minus1");
    sps->pic_height_in_map_units_minus1 = TracedUE(bs, "pic_height_in_map_units_minus1");
    sps->frame_mbs_only_flag = TracedBits(bs, 1, "frame_mbs_only_flag");
    if (!sps->frame_mbs_only_flag)
        sps->mb_adaptive_frame_field_flag = TracedBits(bs, 1, "mb_adaptive_frame_field_flag");
    sps->direct_8x8_inference_flag = TracedBits(bs, 1, "direct_8x8_inference_flag");
    sps->frame_cropping_flag = TracedBits(bs, 1, "frame_cropping_flag");
    if (sps->frame_cropping_flag) {
        sps->frame_crop_left_offset = TracedUE(bs, "frame_crop_left_offset");
        sps->frame_crop_right_offset = TracedUE(bs, "frame_crop_right_offset");
        sps->frame_crop_top_offset = TracedUE(bs, "frame_crop_top_offset");
        sps->frame_crop_bottom_offset = TracedUE(bs, "frame_crop_bottom_offset");
    }
    // The crop fields must have been read by now, as the check needs the size, the frame flag and
    // the crop together.
    if (!PictureGeometryOk(sps)) return kErrCodecBadData;

    sps->vui_parameters_present_flag = TracedBits(bs, 1, "vui_parameters_present_flag");
    if (!sps->vui_parameters_present_flag) {
        SetDefaultVUIParamSet(sps, &sps->vui);
    } else {
        if (BitStreamOverrun(bs)) return kErrCodecBadData;
        if (const int err = PullVUIParamSet(bs, &sps->vui)) return err;
    }

    SkipTrailingBits(bs);
    // Single reads are not tested for running out, so this check is what rejects a truncated set
    // whose values happened to pass the range tests.
    if (BitStreamOverrun(bs)) return kErrCodecBadData;
    sps->MaxFrameNum = 1u << (sps->log2_max_frame_num_minus4 + 4);
    // Counts map units, not macroblocks: 120 by 68 gives 8159, and interlaced video of the same
    // height, coded as 34 map units, gives 4079.
    sps->picSizeInMapUnitsMinus1 =
        (sps->pic_width_in_mbs_minus1 + 1) * (sps->pic_height_in_map_units_minus1 + 1) - 1;
    return kErrNone;
}

int PullParamSetPPS(BitStream* bs, ParameterSets* ps, PicParamSet* pps) {
    std::memset(pps, 0, sizeof *pps);
    const NalHeader nal = PullNalHeader(bs);
    if (nal.forbidden_zero_bit != 0 || nal.nal_ref_idc == 0 || nal.nal_unit_type != 8)
        return kErrCodecBadData;

    const uint32_t ppsId = TracedUE(bs, "pic_parameter_set_id");
    if (ppsId > 255) return kErrCodecBadData;
    pps->pic_parameter_set_id = static_cast<int32_t>(ppsId);
    const uint32_t spsId = TracedUE(bs, "seq_parameter_set_id");
    if (spsId > 31) return kErrCodecBadData;
    pps->seq_parameter_set_id = static_cast<int32_t>(spsId);
    SeqParamSet* sps = nullptr;
    // A picture set that arrives before its sequence set is refused here, since the sequence
    // profile is needed further down to know where this set ends.
    if (const int err = FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps)) return err;

    pps->entropy_coding_mode_flag = TracedBits(bs, 1, "entropy_coding_mode_flag");
    pps->pic_order_present_flag = TracedBits(bs, 1, "pic_order_present_flag");
    const uint32_t sliceGroups = TracedUE(bs, "num_slice_groups_minus1");
    // Zero means one group. With more, a slice group map would follow at this point in the stream,
    // so parsing cannot simply carry on; a coded value of 1 is reported as 2 groups.
    if (sliceGroups != 0) {
        VYNoteRefusal(kErrFeatureUnsupported,
                      "H.264 pictures of %u slice groups (flexible macroblock ordering) are not supported",
                      std::min<uint32_t>(sliceGroups, 254) + 1);
        return kErrFeatureUnsupported;
    }

    pps->num_ref_idx_l0_active_minus1 = TracedUE(bs, "num_ref_idx_l0_active_minus1");
    pps->num_ref_idx_l1_active_minus1 = TracedUE(bs, "num_ref_idx_l1_active_minus1");
    // The coded value is one less than the number of references, so 31 allows 32.
    if (pps->num_ref_idx_l0_active_minus1 > kMaxRefIdxActiveMinus1 ||
        pps->num_ref_idx_l1_active_minus1 > kMaxRefIdxActiveMinus1)
        return kErrCodecBadData;
    pps->weighted_pred_flag = TracedBits(bs, 1, "weighted_pred_flag");
    pps->weighted_bipred_idc = TracedBits(bs, 2, "weighted_bipred_idc");
    pps->pic_init_qp_minus26 = TracedSE(bs, "pic_init_qp_minus26");
    pps->pic_init_qs_minus26 = TracedSE(bs, "pic_init_qs_minus26");
    pps->chroma_qp_index_offset = TracedSE(bs, "chroma_qp_index_offset");
    pps->deblocking_filter_control_present_flag = TracedBits(bs, 1, "deblocking_filter_control_present_flag");
    pps->constrained_intra_pred_flag = TracedBits(bs, 1, "constrained_intra_pred_flag");
    pps->redundant_pic_cnt_present_flag = TracedBits(bs, 1, "redundant_pic_cnt_present_flag");

    // Whether the high-profile fields follow is the sequence's profile's business, not
    // more_rbsp_data's.
    if (IsHighProfile(sps->profile_idc)) {
        pps->transform_8x8_mode_flag = static_cast<uint8_t>(TracedBits(bs, 1, "transform_8x8_mode_flag"));
        pps->pic_scaling_matrix_present_flag =
            static_cast<uint8_t>(TracedBits(bs, 1, "pic_scaling_matrix_present_flag"));
        if (pps->pic_scaling_matrix_present_flag) {
            // The two 8x8 lists are coded only with the 8x8 transform on, giving 6 or 8 rounds.
            // The flag therefore has to be read before this loop.
            for (int i = 0; i < 6 + 2 * pps->transform_8x8_mode_flag; ++i) {
                pps->pic_scaling_list_present_flag[i] =
                    static_cast<uint8_t>(TracedBits(bs, 1, "pic_scaling_list_present_flag", i));
                if (!pps->pic_scaling_list_present_flag[i]) continue;
                // Stops a truncated set before another list is filled from beyond its data.
                if (BitStreamOverrun(bs)) return kErrCodecBadData;
                PullScalingListOfIndex(bs, i, pps->ScalingList4x4, pps->ScalingList8x8,
                                       pps->UseDefaultScalingMatrixFlag);
            }
        }
        pps->second_chroma_qp_index_offset =
            static_cast<int8_t>(TracedSE(bs, "second_chroma_qp_index_offset"));
    } else {
        // Without a coded second offset both chroma planes use the first one.
        pps->second_chroma_qp_index_offset = static_cast<int8_t>(pps->chroma_qp_index_offset);
    }

    SkipTrailingBits(bs);
    if (BitStreamOverrun(bs)) return kErrCodecBadData;
    return kErrNone;
}

// Writes straight into the stored sequence set, so a failing return can leave some of the
// extension's fields already changed. The result is kErrCodecBadData for running out of data and
// kErrH264Invalid for a value that is refused.
int PullParamSetSPSExtension(BitStream* bs, ParameterSets* ps) {
    TracedBits(bs, 1, "forbidden_zero_bit");  // neither it nor nal_ref_idc is tested
    TracedBits(bs, 2, "nal_ref_idc");
    if (TracedBits(bs, 5, "nal_unit_type") != 13) return kErrH264Invalid;
    const uint32_t id = TracedUE(bs, "seq_parameter_set_id") & 0xFF;
    if (id > 31) return kErrH264Invalid;
    SeqParamSet* target = &ps->spsList[id];  // by position, not by a lookup of the id
    target->aux_format_idc = static_cast<uint8_t>(TracedUE(bs, "aux_format_idc"));
    if (target->aux_format_idc > 3) return kErrH264Invalid;
    if (target->aux_format_idc != 0) {
        target->bit_depth_aux_minus8 = static_cast<uint8_t>(TracedUE(bs, "bit_depth_aux_minus8"));
        target->alpha_incr_flag = static_cast<uint8_t>(TracedBits(bs, 1, "alpha_incr_flag"));
        // The alpha values are coded one bit wider than the alpha samples: 8-bit alpha, coded as
        // 0, gives 9 bits.
        const unsigned v = target->bit_depth_aux_minus8 + 9u;
        target->alpha_opaque_value = ReadLow16(bs, v, "alpha_opaque_value");
        target->alpha_transparent_value = ReadLow16(bs, v, "alpha_transparent_value");
        // Tested only after both values are read. That order works because ReadLow16 accepts any
        // width: a stored depth field of 255 gives 264 bits, of which 248 are skipped.
        if (target->bit_depth_aux_minus8 > 4) return kErrH264Invalid;
    }
    target->additional_extension_flag = static_cast<uint8_t>(TracedBits(bs, 1, "additional_extension_flag"));
    if (BitStreamOverrun(bs)) return kErrCodecBadData;
    return kErrNone;
}

}  // namespace h264
