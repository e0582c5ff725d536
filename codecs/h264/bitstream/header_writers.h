// The writers of the H.264 encoder: parameter sets, the sequence parameter set extension,
// the VUI, buffering-period SEI and slice headers, the write direction of the parsers'
// syntax over the same records. Each starts on a byte boundary and writes the NAL header
// byte itself; parameter sets and SEI end with their trailing bits, so the RBSP's length is
// cur - start. A slice header is followed by the slice data, and the slice ends with
// rbsp_slice_trailing_bits_push.
//
// The writers cover what the encoder produces: syntax it never produces is refused with
// kErrFeatureUnsupported, and the output is then to be discarded.
#pragma once

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/bitstream/vui.h"

namespace h264 {

// 8x8 lists (listIndex 6, 7) are taken in raster order and written in coding order; 4x4
// lists in the order held. Entries are 1-255.
int PushParamSetSPS(SeqParamSet* sps, BitStream* bs);
// Refuses slice groups and picture-level scaling lists. profile_idc is that of the
// sequence parameter set; the first integer argument is not used.
int PushParamSetPPS(PicParamSet* pps, int, int profile_idc, BitStream* bs);
int PushParamSetSPSextension(SeqParamSet* sps, BitStream* bs);
// Aspect ratio, video signal type, chroma location, one NAL HRD schedule, low delay and
// picture structure; refuses overscan, timing, several schedules, VCL HRD parameters and
// bitstream restriction. Leaves the writer after the last flag.
int PushVUIParamSet(BitStream* bs, VUIParamSet* vui);
// One SEI NAL unit holding one buffering-period message. Called twice on a freshly started
// writer over the same buffer: first with *payloadSize 0 (an estimate is coded, and the
// payload's real size comes back in *payloadSize), then with that size.
int PushBufferingPeriodSEI(BufferingPeriodSEI* bp, BitStream* bs, int* payloadSize);
// The NAL header (nal_ref_idc 1 when isReference is above 0, also stored in the record)
// and the slice header. Every prediction weight is written explicitly; cabac_init_idc is
// written as 0. An auxiliary slice (nal_unit_type 19) takes the IDR form unless the record's
// nal_unit_type is 1 (its primary picture is not IDR).
int PushSliceHeader(SliceHeader* sh, SeqParamSet* sps, PicParamSet* pps, int nal_unit_type, int isReference,
                    BitStream* bs);

// A list in raster order to coding order: 8x8 lists (listIndex 6, 7) through the zig-zag
// scan, 4x4 lists copied.
void ScalingList_FO2ZZ(unsigned char* src, unsigned char* dst, unsigned char listIndex);

// For each raster position of an 8x8 block, its index in the zig-zag scan.
extern const uint16_t kZigZag8x8IndexOfRaster[64];

}  // namespace h264
