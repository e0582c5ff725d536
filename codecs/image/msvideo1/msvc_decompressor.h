// The Microsoft Video 1 decompressor ('imdc'/'MSVC'), on the image codec base: 8-bit palette frames into
// 8-bit indexed pixels and 16-bit frames (little-endian 555) into big-endian 555 pixels, one band a frame.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kMSVCCodecVersion = 0x00030014;
inline constexpr OSType kMSVCCodecSubType = FourCC("MSVC");
inline constexpr SInt16 kMSVCCodecInfoID = -19067;

struct MSVCDecompressorGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;  // the instance itself
    int16_t depth = 0;                   // the image description's, from Preflight
};

// The user area of each frame record.
struct MSVCFrameRecord {
    int32_t width;
    int32_t height;
    int32_t dataSize;
};

// Decodes one frame of `depth` (8 or 16) of width x height pixels (each rounded up to whole blocks in the
// destination) from `size` bytes of data into dst, whose top row is the image's top. kErrCodecBadData
// when a code or its colours are cut off (what was drawn stays); any other depth draws nothing.
VYStatus MSVCDecodeFrame(int16_t depth, const UInt8* data, int32_t size, int32_t width, int32_t height,
                      UInt8* dst, int32_t rowBytes);

extern const ComponentRegistration kMSVCDecompressorRegistration;
VYStatus MSVC_CDComponentDispatch(ComponentParameters* params, void* storage);
