// The 4:1:0 YUV transfer codec ('imdc'/'syv9'): a client of the scaling codec for planar frames whose
// samples, luma and chroma, are 16-bit big-endian words holding 0..255, with chroma planes of a quarter of
// the luma width and height (rounded up). A frame begins with a header of five big-endian 32-bit words:
// luma offset, luma row bytes, Cb offset, chroma row bytes, Cr offset (offsets from the header). Before a
// frame is drawn its chroma is upsampled to half the luma width and height, as 8-bit planes in buffers of
// the codec's own, which the 4:2:0-style kernels then read beside the 16-bit luma plane.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kYUV410CodecSubType = FourCC("syv9");
inline constexpr SInt16 kYUV410CodecInfoID = -19055;

extern const ComponentRegistration kYUV410CodecRegistration;
VYStatus SorensonYUV9CodecComponentDispatch(ComponentParameters* params, void* storage);

// Doubles a plane of `width` x `height` 16-bit chroma samples (value in the low byte; rows `srcRowBytes`
// apart) into one of 2 * width x 2 * height bytes (rows `dstRowBytes` apart): even columns and rows are
// the source's samples, odd ones the mean of their two neighbours (rounded down), the last column and the
// last row repeated.
void UpsampleYUV9Chroma(const uint8_t* src, int32_t srcRowBytes, int32_t width, int32_t height, uint8_t* dst,
                        int32_t dstRowBytes);
