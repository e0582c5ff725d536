// The image transcoders of the compression family ('imtc'): Motion-JPEG format A to B and back, and
// uncompressed RGB between 'raw ' and 'WRAW'. The host finds a transcoder by its source type (the
// subtype) and its destination type, which each registers in its manufacturer field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"

inline constexpr UInt32 kMotionJPEGTranscoderVersion = 0x0001000E;
inline constexpr UInt32 kRawTranscoderVersion = 0x0001000E;

VYStatus MJPEGATOBTranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus MJPEGBTOATranscoderComponentDispatch(ComponentParameters* params, void* storage);
VYStatus RGBUtoRawTranscoderComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kMJPEGATOBTranscoderRegistration;
extern const ComponentRegistration kMJPEGBTOATranscoderRegistration;
extern const ComponentRegistration kRawToWRAWTranscoderRegistration;
extern const ComponentRegistration kWRAWToRawTranscoderRegistration;

namespace raw_transcode {

// One row of `rowBytes` copied with the bytes of each of its first `pixels` pixels (of 2, 3 or 4 bytes)
// reversed and the bytes after them copied as they are: the plain form, and the byte-shuffle form the
// transcoder takes when the processor has SSSE3 (null elsewhere). Both give the same bytes.
using RowReverser = void (*)(uint8_t* dst, const uint8_t* src, size_t rowBytes, size_t pixels,
                             size_t bytesPerPixel);
void CopyRowReversedPlain(uint8_t* dst, const uint8_t* src, size_t rowBytes, size_t pixels, size_t bytesPerPixel);
RowReverser RowReverserSSSE3();

}  // namespace raw_transcode
