// The packed 4:2:2 YUV transfer codec ('imdc', subtypes 'yuvs', 'yuvu' and '2vuy'): a client of the scaling
// codec for frames of packed pixel pairs. 'yuvs' and 'yuvu' order a pair as Y0 Cb Y1 Cr, '2vuy' as
// Cb Y0 Cr Y1; 'yuvu' carries signed chroma (0 = no colour) in full range, the others unsigned chroma in
// video range. It opens the scaling codec, makes itself its target and answers its client calls with its
// planes procedure and, per destination format, its converter kernel; it also makes image buffers of its
// format for the host (rows an odd multiple of 16 bytes, 16-byte aligned). Everything else goes to the
// scaling codec.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr OSType kYUVSCodecSubType = FourCC("yuvs");
inline constexpr OSType kYUVUCodecSubType = FourCC("yuvu");
inline constexpr OSType k2VUYCodecSubType = FourCC("2vuy");
inline constexpr SInt16 kYUV422CodecInfoID = -19053;

extern const ComponentRegistration kYUVSCodecRegistration;
extern const ComponentRegistration kYUVUCodecRegistration;
extern const ComponentRegistration k2VUYCodecRegistration;
VYStatus YUV422CodecComponentDispatch(ComponentParameters* params, void* storage);

// The row bytes of a 4:2:2 image buffer `width` pixels wide: the bytes of its pixel pairs, made an odd
// multiple of 16.
int32_t YUV422ImageBufferRowBytes(int32_t width);
