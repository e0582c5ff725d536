// Supplemental enhancement information (NAL unit type 6). Buffering period (payload type
// 0), picture timing (1) and recovery point (6) are interpreted into the SEI state of the
// parameter-set store; every other message is skipped.
#pragma once

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"

namespace h264 {

// Every message of one SEI NAL unit; the reader stands on the NAL header. 0, or
// kErrCodecBadData for a bad header, a payload that ends past the buffer, a recovery point
// of the wrong size or an overrun; otherwise the status of the last interpreted message
// (a buffering period that fails ends the parse at once with its status).
int Pull_SEI_Messages(BitStream* bs, ParameterSets* ps);

// One payload from its first byte; each leaves the reader at the byte boundary after
// what it read.
// 0, or kErrH264Invalid for a set id above 31 or not stored, or a payload overrun.
int interpret_buffering_period_info(BitStream* bs, int payloadSize, ParameterSets* ps);
// 0, or kErrH264Invalid (nothing read) when the set named by activeSpsId is not stored.
int interpret_picture_timing_info(BitStream* bs, int payloadSize, ParameterSets* ps);
// 0, or kErrCodecBadData when the bytes read differ from payloadSize.
int interpret_recovery_point_info(BitStream* bs, int payloadSize, ParameterSets* ps);
// Skips payloadSize bytes, keeping the bit offset within the byte.
void interpret_reserved_info(BitStream* bs, int payloadSize);

}  // namespace h264
