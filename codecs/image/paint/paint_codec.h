// The paint codec: the decompressor ('imdc'/'opnt') and compressor ('imco'/'opnt') of the OrvanePaint 1-bit
// paint format's image data, a page of 576 x 720 pixels coded row by row with PackBits.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kPaintCodecVersion = 0x00020017;
inline constexpr OSType kPaintCodecSubType = FourCC("opnt");
inline constexpr SInt16 kPaintCodecInfoID = -19116;

// The page: 720 rows of 72 bytes (576 pixels, the leftmost in the high bit).
inline constexpr int32_t kPaintPageWidth = 576;
inline constexpr int32_t kPaintPageHeight = 720;
inline constexpr int32_t kPaintRowBytes = 72;
// 720 rows of at most 73 bytes.
inline constexpr int32_t kPaintMaxCompressedSize = 52560;

extern const ComponentRegistration kPaintDecompressorRegistration;
extern const ComponentRegistration kPaintCompressorRegistration;

VYStatus OrvanePaint_DComponentDispatch(ComponentParameters* params, void* storage);
VYStatus OrvanePaint_CComponentDispatch(ComponentParameters* params, void* storage);
