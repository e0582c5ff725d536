// The RGB-to-YUV transfer decompressor ('imdc' with the 32-bit ARGB format as its subtype), on the image
// codec base: rows of 32-bit ARGB pixels drawn into a '2vuy' destination (Cb, Y'0, Cr, Y'1 for each pair of
// pixels) with integer BT.601 video-range coefficients, the chroma of each pair averaged. The decompressors
// of '2vuy' data (the YUV transfer codecs) are the ones registered under '2vuy'.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kRGBToYUVCodecVersion = 0x00030003;
inline constexpr OSType kRGBToYUVCodecSubType = k32ARGBPixelFormat;
inline constexpr OSType k2vuyPixelFormat = FourCC("2vuy");
inline constexpr SInt16 kRGBToYUVCodecInfoID = -18059;

struct RGBToYUVCodecGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    OSType** destinationTypes = nullptr;  // 21 entries: '2vuy', 0; from the first Preflight
};

// The user area of each frame entry; the source position carries from band to band of a frame.
struct RGBToYUVFrameRecord {
    int32_t conditionFlags;
    const UInt8* sourcePtr;
    int32_t sourceLine;
    int32_t sourceRowBytes;
    int32_t width;
    int32_t height;
    Ptr dstBaseAddr;
    int32_t dstRowBytes;
    int32_t bandStartLine;
    int32_t bandStopLine;
    ICMDataProcPtr dataProc;
    RefConType dataRefCon;
    Ptr frameData;         // the frame's data pointer, which tells whether the position is this frame's
    bool catchUp;          // the position starts at the frame's first row: go on to the band's first line
    int32_t dstPixelSize;  // bits per pixel of the destination
};

// One row of `width` ARGB pixels into (width + 1) / 2 '2vuy' groups; an odd width's last group repeats the
// row's last pixel.
struct RGBToYUVKernels {
    void (*argbTo2vuy)(const uint8_t* src, uint8_t* dst, size_t width);
};
const KernelFamily<RGBToYUVKernels>& RGBToYUVKernelFamily();

extern const ComponentRegistration kRGBToYUVCodecRegistration;
VYStatus RGBToYUV_DComponentDispatch(ComponentParameters* params, void* storage);
