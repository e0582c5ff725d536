/*
 * Fills a VUIParamSet, either from the bitstream or with defaults for a sequence parameter set
 * that has no VUI. PullVUIParamSet follows the stream: a present flag is stored and then decides
 * whether its group is read, and both kinds of HRD parameters go through PullHrdParameters into
 * the same fields. SetDefaultVUIParamSet reads no bits: LevelIndex picks a row of the level
 * tables, and that row with the picture size gives the frame buffering and the rates.
 */
#include "codecs/h264/bitstream/vui.h"

#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/syntax_trace.h"
#include "host/core/status.h"

namespace h264 {

// The four tables are parallel, one row per level, and LevelIndex returns the row for all of them.
// A new level needs an entry in each and a larger kLevelCount; a table left short would be filled
// with zeros silently.
const uint32_t levelID[kLevelCount] = {10, 11, 11, 12, 13, 20, 21, 22, 30, 31,
                                       32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
const double MaxDPB[kLevelCount] = {148.5,   148.5,   337.5,   891.0,    891.0,    891.0,   1782.0,
                                    3037.5,  3037.5,  6750.0,  7680.0,   12288.0,  12288.0, 12288.0,
                                    41400.0, 69120.0, 69120.0, 261120.0, 261120.0, 261120.0};
const uint32_t MaxCPB[kLevelCount] = {175,    350,    500,    1000,   2000,   2000,  4000,
                                      4000,   10000,  14000,  20000,  25000,  62500, 62500,
                                      135000, 240000, 240000, 240000, 480000, 800000};
const uint32_t MaxBR[kLevelCount] = {64,     128,    192,    384,    768,    2000,  4000,
                                     4000,   10000,  14000,  20000,  20000,  50000, 50000,
                                     135000, 240000, 240000, 240000, 480000, 800000};

namespace {

// A ue code of the HRD values, which may be longer than 25 bits.
uint32_t ReadHrdValue(BitStream* bs, const char* name, int index) {
    // The leading zeros give the length of the code before it is read: 12 zeros make 12 + 1 + 12 =
    // 25 bits, 13 make 27 and need the long reader. The value is traced by hand because TracedUE
    // works with ReadUE only.
    const uint32_t v = std::countl_zero(bs->cache) > 12 ? ReadUELong(bs) : ReadUE(bs);
    TraceSyntax(bs, name, v, index);
    return v;
}

// Runs twice when both NAL and VCL parameters are coded. A second run with fewer entries leaves
// the first run's later ones in place, so only entries 0 to cpb_cnt_minus1 are meaningful.
int PullHrdParameters(BitStream* bs, VUIParamSet* vui) {
    vui->cpb_cnt_minus1 = TracedUE(bs, "cpb_cnt_minus1");
    vui->bit_rate_scale = TracedBits(bs, 4, "bit_rate_scale");
    vui->cpb_size_scale = TracedBits(bs, 4, "cpb_size_scale");
    // The three arrays hold 32 entries, so the count must be tested before the loop writes to
    // them.
    if (vui->cpb_cnt_minus1 > 31) return kErrCodecBadData;
    for (uint32_t i = 0; i <= vui->cpb_cnt_minus1; ++i) {
        const int at = static_cast<int>(i);
        vui->bit_rate_value_minus1[i] = ReadHrdValue(bs, "bit_rate_value_minus1", at);
        vui->cpb_size_value_minus1[i] = ReadHrdValue(bs, "cpb_size_value_minus1", at);
        vui->cbr_flag[i] = TracedBits(bs, 1, "cbr_flag", at);
    }
    // The three lengths are stored minus 1, so 5 bits cover 1 to 32 bits; time_offset_length is
    // stored as it is and may be 0.
    vui->initial_cpb_removal_delay_length_minus1 =
        TracedBits(bs, 5, "initial_cpb_removal_delay_length_minus1");
    vui->cpb_removal_delay_length_minus1 = TracedBits(bs, 5, "cpb_removal_delay_length_minus1");
    vui->dpb_output_delay_length_minus1 = TracedBits(bs, 5, "dpb_output_delay_length_minus1");
    vui->time_offset_length = TracedBits(bs, 5, "time_offset_length");
    return kErrNone;
}

// The row of the level table for a level_idc (and level 1b by constraint_set3_flag).
int LevelIndex(uint32_t level_idc, uint32_t constraint_set3_flag) {
    int index = -1;
    for (int i = 0; i < kLevelCount; ++i) {
        // There is no break, so the last match wins: level_idc 11 ends on row 2, level 1.1. Row 1
        // can be chosen only by the two tests below.
        if (levelID[i] == level_idc) index = i;
    }
    if (level_idc == 11 && constraint_set3_flag) index = 1;
    if (level_idc == 9) index = 1;  // level 1b as the later high profiles code it
    // A level_idc of no level is read as level 5.1, as before the table reached 6.2.
    constexpr int kLevel51Row = 15;
    // The fallback is a fixed position, so a level inserted before that row must move kLevel51Row
    // as well. A level_idc of 0, for example, gets row 15.
    if (index < 0) index = kLevel51Row;
    return index;
}

}  // namespace

int PullVUIParamSet(BitStream* bs, VUIParamSet* vui) {
    vui->aspect_ratio_info_present_flag = TracedBits(bs, 1, "aspect_ratio_info_present_flag");
    if (vui->aspect_ratio_info_present_flag) {
        vui->aspect_ratio_idc = TracedBits(bs, 8, "aspect_ratio_idc");
        // Only this code is followed by an explicit width and height; the others name a ratio by
        // number, and sar_width and sar_height stay untouched.
        if (vui->aspect_ratio_idc == 255) {  // Extended_SAR
            vui->sar_width = TracedBits(bs, 16, "sar_width");
            vui->sar_height = TracedBits(bs, 16, "sar_height");
        }
    }
    vui->overscan_info_present_flag = TracedBits(bs, 1, "overscan_info_present_flag");
    if (vui->overscan_info_present_flag)
        vui->overscan_appropriate_flag = TracedBits(bs, 1, "overscan_appropriate_flag");
    vui->video_signal_type_present_flag = TracedBits(bs, 1, "video_signal_type_present_flag");
    if (vui->video_signal_type_present_flag) {
        vui->video_format = TracedBits(bs, 3, "video_format");
        vui->video_full_range_flag = TracedBits(bs, 1, "video_full_range_flag");
        vui->colour_description_present_flag = TracedBits(bs, 1, "colour_description_present_flag");
        if (vui->colour_description_present_flag) {
            vui->colour_primaries = TracedBits(bs, 8, "colour_primaries");
            vui->transfer_characteristics = TracedBits(bs, 8, "transfer_characteristics");
            vui->matrix_coefficients = TracedBits(bs, 8, "matrix_coefficients");
        }
    }
    vui->chroma_loc_info_present_flag = TracedBits(bs, 1, "chroma_loc_info_present_flag");
    if (vui->chroma_loc_info_present_flag) {
        vui->chroma_sample_loc_type_top_field = TracedUE(bs, "chroma_sample_loc_type_top_field");
        vui->chroma_sample_loc_type_bottom_field = TracedUE(bs, "chroma_sample_loc_type_bottom_field");
    }
    vui->timing_info_present_flag = TracedBits(bs, 1, "timing_info_present_flag");
    if (vui->timing_info_present_flag) {
        vui->num_units_in_tick = TracedBits(bs, 32, "num_units_in_tick");
        vui->time_scale = TracedBits(bs, 32, "time_scale");
        vui->fixed_frame_rate_flag = TracedBits(bs, 1, "fixed_frame_rate_flag");
    }
    vui->nal_hrd_parameters_present_flag = TracedBits(bs, 1, "nal_hrd_parameters_present_flag");
    if (vui->nal_hrd_parameters_present_flag) {
        if (const int err = PullHrdParameters(bs, vui)) return err;
    }
    // Read after the whole NAL block, so an error in that block leaves this flag and everything
    // behind it unread.
    vui->vcl_hrd_parameters_present_flag = TracedBits(bs, 1, "vcl_hrd_parameters_present_flag");
    if (vui->vcl_hrd_parameters_present_flag) {
        if (const int err = PullHrdParameters(bs, vui)) return err;
    }
    // One flag serves both HRD blocks. It is in the stream when at least one was coded, and
    // reading it without either would shift the fields that follow.
    if (vui->nal_hrd_parameters_present_flag || vui->vcl_hrd_parameters_present_flag)
        vui->low_delay_hrd_flag = TracedBits(bs, 1, "low_delay_hrd_flag");
    vui->pic_struct_present_flag = TracedBits(bs, 1, "pic_struct_present_flag");
    vui->bitstream_restriction_flag = TracedBits(bs, 1, "bitstream_restriction_flag");
    // Without restrictions the limits below keep what the record held, which is 0 in a cleared
    // one. That 0 means not coded, not a limit of zero frames.
    if (!vui->bitstream_restriction_flag) return kErrNone;
    vui->motion_vectors_over_pic_boundaries_flag =
        TracedBits(bs, 1, "motion_vectors_over_pic_boundaries_flag");
    vui->max_bytes_per_pic_denom = TracedUE(bs, "max_bytes_per_pic_denom");
    vui->max_bits_per_mb_denom = TracedUE(bs, "max_bits_per_mb_denom");
    vui->log2_max_mv_length_horizontal = TracedUE(bs, "log2_max_mv_length_horizontal");
    vui->log2_max_mv_length_vertical = TracedUE(bs, "log2_max_mv_length_vertical");
    vui->num_reorder_frames = TracedUE(bs, "num_reorder_frames");
    vui->max_dec_frame_buffering = TracedUE(bs, "max_dec_frame_buffering");
    return kErrNone;
}

void SetDefaultVUIParamSet(SeqParamSet* sps, VUIParamSet* vui) {
    const int level = LevelIndex(sps->level_idc, sps->constraint_set3_flag);
    // The picture size is at most 8192 x 8192 (checked by the parser), so this fits 32 bits.
    const uint32_t frameBytes32 = (sps->pic_width_in_mbs_minus1 + 1) * (2 - sps->frame_mbs_only_flag) *
                                  (sps->pic_height_in_map_units_minus1 + 1) * 256;
    // Half as many chroma bytes as luma bytes are added, as in 8-bit 4:2:0: 384 bytes per
    // macroblock. When frame_mbs_only_flag is 0 a map unit is two macroblocks high, hence the
    // factor 2 - 0 above.
    const double frameBytes = frameBytes32 * 1.5;
    // For 1920 x 1088 at level 4, 120 x 68 macroblocks take 3133440 bytes, and 12288 x 1024 /
    // 3133440 = 4.02 gives 4 frames.
    const double d = MaxDPB[level] * 1024.0 / frameBytes;
    // Part of a frame cannot be stored, so the quotient is cut off, to 0 when one picture exceeds
    // the level's buffer. Small pictures stop at 16 frames.
    const uint32_t frames = d <= 16.0 ? static_cast<uint32_t>(d) : 16;
    // Nothing in the stream promises less reordering, so the whole buffer is assumed to be used
    // for it.
    vui->num_reorder_frames = frames;
    vui->max_dec_frame_buffering = frames;
    // From here to the motion vector lengths, these are the values the standard infers when the
    // restriction fields are absent.
    vui->motion_vectors_over_pic_boundaries_flag = 1;
    vui->max_bytes_per_pic_denom = 2;
    vui->max_bits_per_mb_denom = 1;
    vui->log2_max_mv_length_horizontal = 16;
    vui->log2_max_mv_length_vertical = 16;
    // 5 here and 2 in the three colour fields are the standard's codes for unspecified.
    vui->video_format = 5;
    vui->colour_primaries = 2;
    vui->transfer_characteristics = 2;
    vui->matrix_coefficients = 2;
    // With bit_rate_scale 0 the unit is 64 bits per second, hence the factor 1/64. Level 4 gives
    // 20000 x 1000 / 64 - 1 = 312499, and the 0.5 makes the cast round to nearest.
    vui->bit_rate_value_minus1[0] = static_cast<uint32_t>((MaxBR[level] * 1000.0 * 0.015625 - 1.0) + 0.5);
    vui->cpb_size_value_minus1[0] = static_cast<uint32_t>((MaxCPB[level] * 200.0 * 0.0625 - 1.0) + 0.5);
    // Stored minus 1, so 23 means fields of 24 bits, the same length as time_offset_length, which
    // is stored directly.
    vui->initial_cpb_removal_delay_length_minus1 = 23;
    vui->cpb_removal_delay_length_minus1 = 23;
    vui->dpb_output_delay_length_minus1 = 23;
    vui->time_offset_length = 24;
}

}  // namespace h264
