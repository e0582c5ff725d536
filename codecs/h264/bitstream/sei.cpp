/*
 * Walks the messages of one SEI NAL unit and stores what three payload types carry in the
 * parameter-set store passed in. Pull_SEI_Messages checks the NAL header, then reads a type and
 * size for each message and hands the payload to the matching interpreter, or steps over it. Order
 * matters between messages: a buffering period selects the active sequence parameter set, and
 * picture timing looks that set up to learn which fields are present and how wide they are. Fields
 * are written as they are read, so a message that fails later can leave new values behind.
 */
#include "codecs/h264/bitstream/sei.h"

#include <algorithm>

#include "codecs/h264/bitstream/syntax_trace.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr uint32_t kBufferingPeriod = 0;
constexpr uint32_t kPictureTiming = 1;
constexpr uint32_t kRecoveryPoint = 6;

// payloadType or payloadSize: 255 for each 0xFF byte, then the first other byte.
uint64_t PullSeiNumber(BitStream* bs, const char* name) {
    // For example, the bytes FF FF 05 give 255 + 255 + 5 = 515. The 64-bit sum lets the caller
    // compare a long run with the bytes left before narrowing it.
    uint64_t value = 0;
    uint32_t byte;
    while ((byte = ReadBits(bs, 8)) == 0xFF)
        value += 255;
    value += byte;
    TraceSyntax(bs, name, static_cast<int64_t>(value));
    return value;
}

// Counts whole bytes and ignores the bit offset, so callers align the reader before they measure.
int64_t BytesConsumedSince(const BitStream* bs, const uint8_t* from) {
    return bs->cur - from;
}

// Fields that are not coded keep the values of an earlier timestamp, so the flags decide which
// values are current. In the short form each flag gates the next: with seconds_flag 0, neither
// minutes nor hours follow. The full form leaves the three flags untouched, so full_timestamp_flag
// has to be consulted first.
void PullClockTimestamp(BitStream* bs, ParameterSets* ps, uint32_t timeOffsetLength) {
    ps->ct_type = TracedBits(bs, 2, "ct_type");
    ps->nuit_field_based_flag = TracedBits(bs, 1, "nuit_field_based_flag");
    ps->counting_type = TracedBits(bs, 5, "counting_type");
    ps->full_timestamp_flag = TracedBits(bs, 1, "full_timestamp_flag");
    ps->discontinuity_flag = TracedBits(bs, 1, "discontinuity_flag");
    ps->cnt_dropped_flag = TracedBits(bs, 1, "cnt_dropped_flag");
    ps->n_frames = TracedBits(bs, 8, "n_frames");
    if (ps->full_timestamp_flag) {
        ps->seconds_value = TracedBits(bs, 6, "seconds_value");
        ps->minutes_value = TracedBits(bs, 6, "minutes_value");
        ps->hours_value = TracedBits(bs, 5, "hours_value");
    } else {
        ps->seconds_flag = TracedBits(bs, 1, "seconds_flag");
        if (ps->seconds_flag) {
            ps->seconds_value = TracedBits(bs, 6, "seconds_value");
            ps->minutes_flag = TracedBits(bs, 1, "minutes_flag");
            if (ps->minutes_flag) {
                ps->minutes_value = TracedBits(bs, 6, "minutes_value");
                ps->hours_flag = TracedBits(bs, 1, "hours_flag");
                if (ps->hours_flag) ps->hours_value = TracedBits(bs, 5, "hours_value");
            }
        }
    }
    if (timeOffsetLength > 0) ps->time_offset = TracedBits(bs, timeOffsetLength, "time_offset");
}

}  // namespace

int interpret_buffering_period_info(BitStream* bs, int payloadSize, ParameterSets* ps) {
    const uint8_t* begin = bs->cur;
    const uint32_t id = TracedUE(bs, "seq_parameter_set_id");
    ps->bufferingPeriod.seq_parameter_set_id = id;
    // Checked while still unsigned, before the cast to int. The active id changes only once the
    // lookup has succeeded, so a refused id leaves the previous one in force.
    if (id > 31) return kErrH264Invalid;
    SeqParamSet* sps = nullptr;
    if (FindSPS_ByID(ps, static_cast<int>(id), &sps) != kErrNone) return kErrH264Invalid;
    // Written only when it changes, as a slice header does: slices still decoding on other threads
    // read it.
    if (ps->activeSpsId != static_cast<int32_t>(id) || ps->activeSpsIdSet != 1) {
        ps->activeSpsId = static_cast<int32_t>(id);
        ps->activeSpsIdSet = 1;
    }

    const VUIParamSet& vui = sps->vui;
    const unsigned length = vui.initial_cpb_removal_delay_length_minus1 + 1;  // 1-32
    // Capped at the 32 entries of the arrays: cpb_cnt_minus1 of 0 gives 1 pass, and 31 or more
    // gives 32.
    const uint32_t count = std::min<uint32_t>(vui.cpb_cnt_minus1, 31) + 1;
    // NAL values come first in the stream, then VCL. Both go into the same arrays, so with both
    // present the VCL values remain, but the NAL ones must still be read to reach them.
    for (const uint32_t present :
         {vui.nal_hrd_parameters_present_flag, vui.vcl_hrd_parameters_present_flag}) {
        if (!present) continue;
        for (uint32_t i = 0; i < count; ++i) {
            const int at = static_cast<int>(i);
            ps->bufferingPeriod.initial_cpb_removal_delay[i] =
                TracedBits(bs, length, "initial_cpb_removal_delay", at);
            ps->bufferingPeriod.initial_cpb_removal_delay_offset[i] =
                TracedBits(bs, length, "initial_cpb_removal_delay_offset", at);
        }
    }
    SkipToByteBoundary(bs);
    if (BytesConsumedSince(bs, begin) > payloadSize) return kErrH264Invalid;
    return kErrNone;
}

int interpret_picture_timing_info(BitStream* bs, int, ParameterSets* ps) {
    SeqParamSet* sps = nullptr;
    // Fails before a single bit is read, which lets the caller skip the whole payload from its
    // first byte.
    if (FindSPS_ByID(ps, ps->activeSpsId, &sps) != kErrNone) return kErrH264Invalid;
    const VUIParamSet& vui = sps->vui;
    // The two delays are coded once, even when both HRD kinds are present.
    if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag) {
        ps->cpb_removal_delay = TracedBits(bs, vui.cpb_removal_delay_length_minus1 + 1, "cpb_removal_delay");
        ps->dpb_output_delay = TracedBits(bs, vui.dpb_output_delay_length_minus1 + 1, "dpb_output_delay");
    }
    if (vui.pic_struct_present_flag) {
        ps->pic_struct = TracedBits(bs, 4, "pic_struct");
        // Number of clock_timestamp_flag bits for each pic_struct: 0 has 1, 3 has 2, 5 has 3.
        // Sixteen entries cover every 4-bit value, and the maximum of 3 fits the store's array.
        // Flags beyond the count keep their earlier values.
        static constexpr int kNumClockTS[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3, 0, 0, 0, 0, 0, 0, 0};
        const int count = kNumClockTS[ps->pic_struct];
        for (int i = 0; i < count; ++i) {
            ps->clock_timestamp_flag[i] = TracedBits(bs, 1, "clock_timestamp_flag", i);
            if (ps->clock_timestamp_flag[i]) PullClockTimestamp(bs, ps, vui.time_offset_length);
        }
    }
    SkipToByteBoundary(bs);
    return kErrNone;
}

int interpret_recovery_point_info(BitStream* bs, int payloadSize, ParameterSets* ps) {
    const uint8_t* begin = bs->cur;
    ps->recovery_frame_cnt = TracedUE(bs, "recovery_frame_cnt");
    ps->exact_match_flag = TracedBits(bs, 1, "exact_match_flag");
    ps->broken_link_flag = TracedBits(bs, 1, "broken_link_flag");
    ps->changing_slice_group_idc = TracedBits(bs, 2, "changing_slice_group_idc");
    SkipToByteBoundary(bs);
    // With recovery_frame_cnt 0 the fields take 1 + 1 + 1 + 2 = 5 bits, so payloadSize must be 1.
    if (BytesConsumedSince(bs, begin) != payloadSize) return kErrCodecBadData;
    return kErrNone;
}

void interpret_reserved_info(BitStream* bs, int payloadSize) {
    if (payloadSize <= 0) return;
    const int64_t length = bs->length < 0 ? 0 : bs->length;
    const int64_t at = bs->cur - bs->start;
    // Never further than one byte past the end, like every other step.
    bs->cur = bs->start + std::min<int64_t>(at + payloadSize, std::max(at, length + 1));
    // The cache must be reloaded after cur is moved directly; the shift restores the bit offset.
    bs->cache = LoadCacheWord(bs) << bs->bitPos;
}

int Pull_SEI_Messages(BitStream* bs, ParameterSets* ps) {
    const uint32_t forbidden = TracedBits(bs, 1, "forbidden_zero_bit");
    TracedBits(bs, 2, "nal_ref_idc");
    const uint32_t type = TracedBits(bs, 5, "nal_unit_type");
    if (forbidden != 0 || type != 6) return kErrCodecBadData;

    const int64_t length = bs->length < 0 ? 0 : bs->length;
    // Status of the last interpreted message. Skipped types leave it alone: a failed picture
    // timing followed by an unknown type still returns its error, while a following recovery point
    // that succeeds clears it.
    int kept = kErrNone;
    for (;;) {
        const uint64_t payloadType = PullSeiNumber(bs, "payloadType");
        const uint64_t payloadSize = PullSeiNumber(bs, "payloadSize");
        const int64_t at = bs->cur - bs->start;
        // The first test keeps length - at from going negative before the unsigned cast.
        if (at > length || payloadSize > static_cast<uint64_t>(length - at)) return kErrCodecBadData;
        const int size = static_cast<int>(payloadSize);
        switch (payloadType) {
            case kBufferingPeriod:
                if (const int err = interpret_buffering_period_info(bs, size, ps)) return err;
                kept = kErrNone;
                break;
            case kPictureTiming:
                kept = interpret_picture_timing_info(bs, size, ps);
                // Without its sequence parameter set nothing of the message was read: step
                // over it rather than take its bytes for the next message's header.
                if (kept != kErrNone) interpret_reserved_info(bs, size);
                break;
            case kRecoveryPoint:
                if (interpret_recovery_point_info(bs, size, ps) != kErrNone) return kErrCodecBadData;
                kept = kErrNone;
                break;
            default:
                interpret_reserved_info(bs, size);
                break;
        }
        if (BitStreamOverrun(bs)) return kErrCodecBadData;
        // A unit that ends without trailing bits is accepted. Returning here also means the next
        // test reads a byte inside the buffer.
        if (bs->cur - bs->start >= length) return kept;
        if (bs->cur[0] == 0x80) {  // rbsp_trailing_bits
            AdvanceBits(bs, 1);
            SkipToByteBoundary(bs);
            return kept;
        }
    }
}

}  // namespace h264
