/*
 * Parses an H.264 slice header bit by bit into a SliceHeader. PullSliceHeader reads the fields in
 * stream order and looks up the picture and sequence parameter sets as soon as the id is known,
 * because they decide which later fields exist and how long some of them are. Reordering commands,
 * weight tables and reference marking go to one helper each, whose error ends the parse. The order
 * of reads is the bitstream's own, so a field read in the wrong place shifts what follows it.
 * SliceHeaderSanityCheck and an overrun test close the parse.
 */
#include "codecs/h264/bitstream/slice_header.h"

#include <cstring>

#include "codecs/h264/bitstream/syntax_trace.h"
#include "host/core/status.h"

namespace h264 {

namespace {

// The largest index of the 32-entry weight and offset arrays. Raising it needs larger arrays in
// SliceHeader, the 33-entry reordering ones included.
constexpr uint32_t kMaxRefIdxActiveMinus1 = 31;
// Bounds the shifts in PullWeightList: a default weight is at most 1 << 7 = 128.
constexpr uint32_t kMaxWeightDenominator = 7;
constexpr uint32_t kMaxCabacInitIdc = 2;
constexpr uint32_t kMaxDisableDeblockingIdc = 2;
constexpr int64_t kMaxQP = 51;

// Takes the raw slice_type: 2 and 7 both count as I, 4 and 9 as SI.
bool IsIntraOnly(uint32_t slice_type) {
    return SliceKind(slice_type) == kSliceI || SliceKind(slice_type) == kSliceSI;
}

// Reordering commands of one list; refIdxMinus1 bounds the number of commands.
int PullReorderingList(BitStream* bs, SliceHeader* sh, int list, uint32_t refIdxMinus1) {
    static const char* const kFlag[2] = {"ref_pic_list_reordering_flag_l0",
                                         "ref_pic_list_reordering_flag_l1"};
    const uint32_t flag = TracedBits(bs, 1, kFlag[list]);
    (list == 0 ? sh->ref_pic_list_reordering_flag_l0 : sh->ref_pic_list_reordering_flag_l1) = flag;
    // With the flag 0 no command follows, not even the closing 3, so the zeroed command arrays
    // mean nothing unless the flag is set.
    if (!flag) return kErrNone;
    for (uint32_t i = 0;; ++i) {
        // The callers pass at most 31 for refIdxMinus1, so the test at the end of the loop stops a
        // long list first. This one keeps the writes inside the 33 slots whatever the caller
        // passes.
        if (i >= 33) return kErrH264Invalid;  // 32 commands and the end at most
        const uint32_t idc = TracedUE(bs, "reordering_of_pic_nums_idc", list, static_cast<int>(i));
        if (idc > 3) return kErrH264Invalid;
        sh->reordering_of_pic_nums_idc[list][i] = idc;
        if (idc == 3) return kErrNone;
        if (idc == 0 || idc == 1) {
            sh->abs_diff_pic_num_minus1[list][i] =
                TracedUE(bs, "abs_diff_pic_num_minus1", list, static_cast<int>(i));
        } else {
            sh->long_term_pic_num[list][i] = TracedUE(bs, "long_term_pic_num", list, static_cast<int>(i));
        }
        // Index i may hold a command only up to refIdxMinus1. With refIdxMinus1 0, command 0
        // passes and entry 1 must be the closing 3; anything else there ends here, after its
        // operand was read.
        if (i > refIdxMinus1) return kErrH264Invalid;  // more commands than active references
    }
}

// The weights and offsets of one list; chroma ones only when the picture has chroma.
int PullWeightList(BitStream* bs, SliceHeader* sh, int list, uint32_t refIdxMinus1, bool chroma) {
    static const char* const kLumaFlag[2] = {"luma_weight_l0_flag", "luma_weight_l1_flag"};
    static const char* const kLumaWeight[2] = {"luma_weight_l0", "luma_weight_l1"};
    static const char* const kLumaOffset[2] = {"luma_offset_l0", "luma_offset_l1"};
    static const char* const kChromaFlag[2] = {"chroma_weight_l0_flag", "chroma_weight_l1_flag"};
    static const char* const kChromaWeight[2] = {"chroma_weight_l0", "chroma_weight_l1"};
    static const char* const kChromaOffset[2] = {"chroma_offset_l0", "chroma_offset_l1"};
    // The arrays hold 32 references. The test also keeps the loop finite, since r <= 0xFFFFFFFF
    // would hold for every r.
    if (refIdxMinus1 >= 32) return kErrH264Invalid;
    // A weight of 2^denominator stands for a factor of 1: denominator 5 gives 32. The caller has
    // already limited both denominators to 7.
    const int32_t lumaDefault = 1 << sh->luma_log2_weight_denom;
    const int32_t chromaDefault = 1 << sh->chroma_log2_weight_denom;
    for (uint32_t r = 0; r <= refIdxMinus1; ++r) {
        const int i = static_cast<int>(r);
        if (TracedBits(bs, 1, kLumaFlag[list], i)) {
            sh->weights[list][r][0] = TracedSE(bs, kLumaWeight[list], i);
            sh->offsets[list][r][0] = TracedSE(bs, kLumaOffset[list], i);
        } else {
            sh->weights[list][r][0] = lumaDefault;
            sh->offsets[list][r][0] = 0;
        }
        // The order of the operands matters: without chroma the flag is not in the stream, and &&
        // then leaves its bit unread.
        const bool coded = chroma && TracedBits(bs, 1, kChromaFlag[list], i);
        // One flag covers both Cb and Cr. Each component codes its weight and then its offset, and
        // the trace numbers them 0 and 1 while the arrays use 1 and 2.
        for (int c = 1; c <= 2; ++c) {
            if (coded) {
                sh->weights[list][r][c] = TracedSE(bs, kChromaWeight[list], i, c - 1);
                sh->offsets[list][r][c] = TracedSE(bs, kChromaOffset[list], i, c - 1);
            } else {
                sh->weights[list][r][c] = chromaDefault;
                sh->offsets[list][r][c] = 0;
            }
        }
    }
    return kErrNone;
}

// Reads one of two layouts, chosen by nal_unit_type: two flags for an IDR slice, else an optional
// list of operations closed by a 0. The type tested is the one PullSliceHeader stored, so an
// auxiliary slice turned into type 5 takes the IDR layout.
int PullMarking(BitStream* bs, SliceHeader* sh) {
    if (sh->nal_unit_type == 5) {
        sh->no_output_of_prior_pics_flag = TracedBits(bs, 1, "no_output_of_prior_pics_flag");
        sh->long_term_reference_flag = TracedBits(bs, 1, "long_term_reference_flag");
        return kErrNone;
    }
    sh->adaptive_ref_pic_marking_mode_flag = TracedBits(bs, 1, "adaptive_ref_pic_marking_mode_flag");
    if (!sh->adaptive_ref_pic_marking_mode_flag) return kErrNone;
    for (int i = 0;; ++i) {
        const uint32_t op = TracedUE(bs, "memory_management_control_operation", i);
        if (op == 0) {
            // After 8 operations the closing 0 is still read but has no slot, so a reader of the
            // array must stop at 8 entries as well as at a 0.
            if (i < 8) sh->memory_management_control_operation[i] = 0;
            return kErrNone;
        }
        // Tested before the store, so a ninth operation is refused instead of written past the
        // arrays.
        if (op > 6 || i >= 8) return kErrCodecBadData;
        sh->memory_management_control_operation[i] = op;
        // The operation selects its operands, and 3 has two: first the picture number difference,
        // then the frame index. Operation 5 has none, and slots of operands not coded stay 0.
        if (op == 1 || op == 3)
            sh->difference_of_pic_nums_minus1[i] = TracedUE(bs, "difference_of_pic_nums_minus1", i);
        if (op == 2) sh->mmco_long_term_pic_num[i] = TracedUE(bs, "long_term_pic_num", i);
        if (op == 3 || op == 6) sh->long_term_frame_idx[i] = TracedUE(bs, "long_term_frame_idx", i);
        if (op == 4) sh->max_long_term_frame_idx_plus1[i] = TracedUE(bs, "max_long_term_frame_idx_plus1", i);
    }
}

}  // namespace

// Looks both parameter sets up again by the stored ids, so it needs only pic_parameter_set_id and
// first_mb_in_slice from the record. A failed lookup of either kind becomes kErrCodecBadData,
// whereas PullSliceHeader passes on the code of its own lookups.
int SliceHeaderSanityCheck(ParameterSets* ps, SliceHeader* sh) {
    PicParamSet* pps = nullptr;
    SeqParamSet* sps = nullptr;
    if (FindPPS_ByID(ps, static_cast<int>(sh->pic_parameter_set_id), &pps) != kErrNone) return kErrCodecBadData;
    if (FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps) != kErrNone) return kErrCodecBadData;
    // Each factor is widened before 1 is added, so neither the sums nor the product can wrap in 32
    // bits.
    const uint64_t mapUnits = (static_cast<uint64_t>(sps->pic_width_in_mbs_minus1) + 1) *
                              (static_cast<uint64_t>(sps->pic_height_in_map_units_minus1) + 1);
    if (sh->first_mb_in_slice > mapUnits) return kErrCodecBadData;
    return kErrNone;
}

// The results outside the record are written as soon as they are known: activeSpsId, *isAuxiliary,
// *primaryIsIdr and *isCabac may already have changed when a later field makes the call fail.
int PullSliceHeader(BitStream* bs, ParameterSets* ps, SliceHeader* sh, int alphaMode, unsigned* isAuxiliary,
                    unsigned keepAuxNalType, unsigned* primaryIsIdr, bool overrideDeblocking, bool* isCabac) {
    // Fields the stream does not code must read as 0. Later steps rely on it, among them the
    // chroma denominator of a monochrome picture and disable_deblocking_filter_idc without its
    // control flag.
    std::memset(sh, 0, sizeof *sh);
    const uint32_t forbidden = TracedBits(bs, 1, "forbidden_zero_bit");
    sh->nal_ref_idc = TracedBits(bs, 2, "nal_ref_idc");
    sh->nal_unit_type = TracedBits(bs, 5, "nal_unit_type");
    if (forbidden != 0) return kErrCodecBadData;
    // Accepts slices of a non-IDR picture (1), an IDR picture (5) and an auxiliary picture (19);
    // data partitions, types 2 to 4, are refused.
    if (sh->nal_unit_type != 1 && sh->nal_unit_type != 5 && sh->nal_unit_type != 19) return kErrCodecBadData;

    sh->first_mb_in_slice = TracedUE(bs, "first_mb_in_slice");
    sh->slice_type = TracedUE(bs, "slice_type");
    if (sh->slice_type > 9) return kErrCodecBadData;
    sh->pic_parameter_set_id = TracedUE(bs, "pic_parameter_set_id");

    PicParamSet* pps = nullptr;
    SeqParamSet* sps = nullptr;
    // Tested before the cast to int, which could turn a large code into a negative id.
    if (sh->pic_parameter_set_id > 255) return kErrCodecBadData;
    if (const int err = FindPPS_ByID(ps, static_cast<int>(sh->pic_parameter_set_id), &pps)) return err;
    if (const int err = FindSPS_ByID(ps, pps->seq_parameter_set_id, &sps)) return err;
    // Written only when it changes: the slices of one picture are parsed on several threads
    // at once, after the picture's first slice has set it.
    if (ps->activeSpsId != pps->seq_parameter_set_id || ps->activeSpsIdSet != 1) {
        ps->activeSpsId = pps->seq_parameter_set_id;
        ps->activeSpsIdSet = 1;
    }

    // Must come before the rest of the header is read, because nal_unit_type decides below whether
    // idr_pic_id is present and which marking layout follows. In mode 3 the primary slice has to
    // be parsed before its auxiliary one, since that call sets *primaryIsIdr; with a null pointer
    // the auxiliary slice becomes type 1.
    if (alphaMode == 1 || alphaMode == 3) {
        if (sh->nal_unit_type == 19 && keepAuxNalType == 0) {
            sh->slice_type = 7;
            const bool idr = alphaMode == 1 || (primaryIsIdr != nullptr && *primaryIsIdr != 0);
            sh->nal_unit_type = idr ? 5 : 1;
            if (isAuxiliary) *isAuxiliary = 1;
        } else {
            if (primaryIsIdr) *primaryIsIdr = sh->nal_unit_type == 5 ? 1 : 0;
            if (isAuxiliary) *isAuxiliary = 0;
        }
    }

    // The length comes from the sequence parameter set: log2_max_frame_num_minus4 of 0 means 4
    // bits.
    sh->frame_num = TracedBits(bs, sps->log2_max_frame_num_minus4 + 4, "frame_num");
    if (!sps->frame_mbs_only_flag) {
        sh->field_pic_flag = TracedBits(bs, 1, "field_pic_flag");
        if (sh->field_pic_flag) sh->bottom_field_flag = TracedBits(bs, 1, "bottom_field_flag");
    }
    const bool mbaffFrame =
        !sps->frame_mbs_only_flag && sps->mb_adaptive_frame_field_flag && !sh->field_pic_flag;
    // In an MBAFF frame first_mb_in_slice counts macroblock pairs, so 10 there starts at
    // macroblock 20.
    sh->firstMbAddr = mbaffFrame ? sh->first_mb_in_slice * 2 : sh->first_mb_in_slice;

    if (sh->nal_unit_type == 5) sh->idr_pic_id = TracedUE(bs, "idr_pic_id");

    // Only a frame has a second field whose order needs a delta; a field picture carries its own
    // order count.
    const bool bottomFieldOrder = pps->pic_order_present_flag == 1 && !sh->field_pic_flag;
    if (sps->pic_order_cnt_type == 0) {
        sh->pic_order_cnt_lsb =
            TracedBits(bs, sps->log2_max_pic_order_cnt_lsb_minus4 + 4, "pic_order_cnt_lsb");
        if (bottomFieldOrder) sh->delta_pic_order_cnt_bottom = TracedSE(bs, "delta_pic_order_cnt_bottom");
    } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
        sh->delta_pic_order_cnt[0] = TracedSE(bs, "delta_pic_order_cnt", 0);
        if (bottomFieldOrder) sh->delta_pic_order_cnt[1] = TracedSE(bs, "delta_pic_order_cnt", 1);
    }
    if (pps->redundant_pic_cnt_present_flag) sh->redundant_pic_cnt = TracedUE(bs, "redundant_pic_cnt");

    const uint32_t kind = SliceKind(sh->slice_type);
    if (kind == kSliceB) sh->direct_spatial_mv_pred_flag = TracedBits(bs, 1, "direct_spatial_mv_pred_flag");
    if (kind == kSliceP || kind == kSliceSP || kind == kSliceB) {
        sh->num_ref_idx_active_override_flag = TracedBits(bs, 1, "num_ref_idx_active_override_flag");
        if (sh->num_ref_idx_active_override_flag) {
            sh->num_ref_idx_l0_active_minus1 = TracedUE(bs, "num_ref_idx_l0_active_minus1");
            if (kind == kSliceB)
                sh->num_ref_idx_l1_active_minus1 = TracedUE(bs, "num_ref_idx_l1_active_minus1");
        } else {
            // Without an override the picture parameter set's counts apply. Both are copied for a
            // P slice too, and the limit below tests both.
            sh->num_ref_idx_l0_active_minus1 = pps->num_ref_idx_l0_active_minus1;
            sh->num_ref_idx_l1_active_minus1 = pps->num_ref_idx_l1_active_minus1;
        }
        // Reference lists hold 32 entries.
        if (sh->num_ref_idx_l0_active_minus1 > kMaxRefIdxActiveMinus1 ||
            sh->num_ref_idx_l1_active_minus1 > kMaxRefIdxActiveMinus1)
            return kErrCodecBadData;
    }

    if (!IsIntraOnly(sh->slice_type)) {
        if (const int err = PullReorderingList(bs, sh, 0, sh->num_ref_idx_l0_active_minus1)) return err;
        if (kind == kSliceB) {
            if (const int err = PullReorderingList(bs, sh, 1, sh->num_ref_idx_l1_active_minus1)) return err;
        }
    }

    // Only explicit weighting has a table in the stream. weighted_bipred_idc 2 derives its weights
    // implicitly, so it is left out here but counted in weightedPredInUse.
    if ((pps->weighted_pred_flag && kind == kSliceP) || (pps->weighted_bipred_idc == 1 && kind == kSliceB)) {
        // Ends a truncated header before the loops over up to 32 references per list.
        if (BitStreamOverrun(bs)) return kErrCodecBadData;
        // A monochrome picture codes no chroma weights, nor their denominator.
        const bool chroma = sps->chroma_format_idc != 0;
        sh->luma_log2_weight_denom = TracedUE(bs, "luma_log2_weight_denom");
        if (chroma) sh->chroma_log2_weight_denom = TracedUE(bs, "chroma_log2_weight_denom");
        if (sh->luma_log2_weight_denom > kMaxWeightDenominator ||
            sh->chroma_log2_weight_denom > kMaxWeightDenominator)
            return kErrCodecBadData;
        if (const int err = PullWeightList(bs, sh, 0, sh->num_ref_idx_l0_active_minus1, chroma)) return err;
        if (kind == kSliceB) {
            if (const int err = PullWeightList(bs, sh, 1, sh->num_ref_idx_l1_active_minus1, chroma))
                return err;
        }
    }

    // A picture that is not used for reference has nothing to mark, and its header holds no
    // marking fields.
    if (sh->nal_ref_idc != 0) {
        if (const int err = PullMarking(bs, sh)) return err;
    }

    sh->entropyCodingMode = static_cast<uint8_t>(pps->entropy_coding_mode_flag);
    sh->spsNumRefFrames = static_cast<uint8_t>(sps->num_ref_frames);
    sh->weightedPredInUse =
        ((pps->weighted_pred_flag && kind == kSliceP) || (pps->weighted_bipred_idc != 0 && kind == kSliceB))
            ? 1
            : 0;
    if (isCabac) *isCabac = pps->entropy_coding_mode_flag == 1;

    if (pps->entropy_coding_mode_flag == 1 && !IsIntraOnly(sh->slice_type)) {
        const uint32_t idc = TracedUE(bs, "cabac_init_idc");
        if (idc > kMaxCabacInitIdc) return kErrCodecBadData;
        sh->cabac_init_idc = static_cast<uint8_t>(idc);
    }
    sh->slice_qp_delta = TracedSE(bs, "slice_qp_delta");
    // SP and SI slices code further fields from here on that are not parsed. An error found
    // earlier in such a header is reported in place of kErrFeatureUnsupported.
    if (kind == kSliceSP || kind == kSliceSI) return kErrFeatureUnsupported;
    // Summed in 64 bits so that an extreme slice_qp_delta cannot overflow. With
    // pic_init_qp_minus26 0, deltas from -26 to 25 pass: 26 + 25 = 51.
    const int64_t qp = 26 + static_cast<int64_t>(pps->pic_init_qp_minus26) + sh->slice_qp_delta;
    if (qp < 0 || qp > kMaxQP) return kErrCodecBadData;
    if (pps->deblocking_filter_control_present_flag == 1) {
        sh->disable_deblocking_filter_idc = TracedUE(bs, "disable_deblocking_filter_idc");
        if (sh->disable_deblocking_filter_idc > kMaxDisableDeblockingIdc) return kErrCodecBadData;
        // With the filter off (1) the offsets are not coded and stay 0.
        if (sh->disable_deblocking_filter_idc != 1) {
            sh->slice_alpha_c0_offset_div2 = TracedSE(bs, "slice_alpha_c0_offset_div2");
            sh->slice_beta_offset_div2 = TracedSE(bs, "slice_beta_offset_div2");
        }
    }

    if (overrideDeblocking) {
        // A header without deblocking control has the value 0 and is refused too. A slice that
        // passes coded no offsets, so it is deblocked with offsets of 0.
        if (sh->disable_deblocking_filter_idc != 1) return kErrCodecBadData;
        sh->disable_deblocking_filter_idc = 0;
    }

    if (SliceHeaderSanityCheck(ps, sh) != kErrNone) return kErrCodecBadData;
    // The reads return no error of their own, so a header cut short shows only here. Until this
    // passes, the values may come from beyond the data.
    if (BitStreamOverrun(bs)) return kErrCodecBadData;
    return kErrNone;
}

}  // namespace h264
