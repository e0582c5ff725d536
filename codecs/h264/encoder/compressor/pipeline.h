// The frame pipeline's coding of one picture: the QP chosen for its slice type, its slices
// coded in parallel on the worker pool, and the slices handed back as atoms, one a slice:
// a 32-bit big-endian size (NAL unit + 8), the type 'vyjv', the slice NAL unit (header byte
// and unescaped RBSP).
//
// A picture any of whose slices could not be coded fails with that slice's status and
// hands back nothing.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/compressed_data.h"

namespace h264 {

struct Frame;
struct InstanceCompStruct;

inline constexpr uint32_t kSliceAtomType = 0x76796A76;  // 'vyjv'

// Codes frame (its slice type, frame number, order count, IDR and reference flags set by
// the caller), reconstructing it in place. out's table points into the compressor's own
// output buffer, valid until the next picture. 0, -50 for missing arguments, -108 when
// memory runs out, or the failing slice's status.
int DoCompress(InstanceCompStruct* compressor, Frame* frame, CompressedData* out);

}  // namespace h264
