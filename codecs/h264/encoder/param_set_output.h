// The parameter sets and the buffering-period SEI a caller fetches from an encoder: the
// sequence parameter set (and its extension for alpha streams) and the picture parameter
// sets once, for a decoder configuration record or an in-band stream header; the encoder
// itself adds only a buffering-period SEI to IDR access units. The values are the
// compressor's, with profile, level, chroma format, frame_mbs_only_flag and
// transform_8x8_mode_flag refreshed from the parameters at every call.
//
// *sizeOut carries the buffer's capacity in and the unit's size out (0 on failure); a
// buffer smaller than the unit is refused with -50 and nothing is written.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/param_sets.h"

namespace h264 {

struct JVTLibCompGlobalsStruct;
struct InstanceCompStruct;

// Layouts 0 and 1; -1 for another.
int JVTLibCompEncodeSPS(JVTLibCompGlobalsStruct* handle, int32_t layout, uint32_t* sizeOut, uint8_t* buffer);
// The SPS and the SPS extension (aux_format_idc 1, alpha opaque 255, transparent 0); layouts 0 and 1.
int JVTLibCompEncodeSPSandSPSextension(JVTLibCompGlobalsStruct* handle, int32_t layout, uint32_t* spsSizeOut,
                                       uint8_t* spsBuffer, uint32_t* extSizeOut, uint8_t* extBuffer);
// Layouts 0 and 5 give the start-code form, 1 the bare unit.
int JVTLibCompEncodePPS(JVTLibCompGlobalsStruct* handle, int32_t layout, uint32_t* sizeOut, uint8_t* buffer);
// The second set (pic_parameter_set_id 1, weighted_bipred_idc 1); layouts 0 and 1. The
// first set is unchanged by it.
int JVTLibCompEncodePPS1(JVTLibCompGlobalsStruct* handle, int32_t layout, uint32_t* sizeOut, uint8_t* buffer);
// A buffering-period SEI with initial_cpb_removal_delay initialDelay (90 kHz); its offset
// is 0 without a multipass buffer model. Layouts 0, 1, 3, 4, 5.
int JVTLibCompBufferingPeriodSEI(JVTLibCompGlobalsStruct* handle, int32_t layout, uint32_t* sizeOut, uint8_t* buffer,
                                 int32_t initialDelay);

// The bare NAL units of the compressor's records (capacity in *sizeOut as above).
int CompCreateSPS(InstanceCompStruct* compressor, uint8_t* buffer, uint32_t* sizeOut);
int CompCreatePPS(InstanceCompStruct* compressor, uint8_t* buffer, uint32_t* sizeOut);
int CompCreateSPSandSPSextension(InstanceCompStruct* compressor, uint8_t* buffer, uint32_t* sizeOut,
                                 uint8_t* extBuffer, uint32_t* extSizeOut);
int CompCreateBufferingPeriodSEI(InstanceCompStruct* compressor, uint8_t* buffer, uint32_t* sizeOut, int32_t delay,
                                 int32_t offset);
// The same writers for records the caller gives.
int SeqParamSetEncode(SeqParamSet* sps, uint8_t* buffer, uint32_t* sizeOut);
int SeqParamSetAndSeqParamSetExtensionEncode(SeqParamSet* sps, uint8_t* buffer, uint32_t* sizeOut,
                                             uint8_t* extBuffer, uint32_t* extSizeOut);
int BufferingPeriodSEIEncode(BufferingPeriodSEI* sei, uint8_t* buffer, uint32_t* sizeOut);

// A bare unit in a layout into dst (capacity in *sizeOut): 0 start code, 1 bare, 3/4/5
// lengths. -1 for another layout, -50 when it does not fit.
int WrapNALUnit(const uint8_t* bare, uint32_t size, int32_t layout, uint8_t* dst, uint32_t* sizeOut);

}  // namespace h264
