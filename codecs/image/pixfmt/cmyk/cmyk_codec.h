// The CMYK codec ('imdc'/'cmyk'), on the image codec base: frames of uncompressed 'cmyk' pixels (bytes
// cyan, magenta, yellow, black; 0 no ink) copied into a 'cmyk' destination or turned into 32-bit ARGB by
// the subtractive rule (each component full intensity less its ink and the black ink, at least 0). Its image
// buffers make 'cmyk' a pixel-buffer format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kCMYKCodecVersion = 0x00030013;
inline constexpr OSType kCMYKCodecSubType = FourCC("cmyk");
inline constexpr OSType kCMYKPixelFormat = FourCC("cmyk");
inline constexpr SInt16 kCMYKCodecInfoID = -19094;
// The capability flag that says the codec draws a source rectangle out of the frame itself.
inline constexpr int32_t kCodecCanExtractSourceRect = 0x800;

struct CMYKCodecGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    OSType** destinationTypes = nullptr;  // 32, 'cmyk', 0: made by the first Preflight, disposed by Close
};

// The user area of each frame entry, filled by BeginBand and read by DrawBand.
struct CMYKFrameRecord {
    int32_t srcLeft;
    int32_t srcTop;
    int32_t srcRowBytes;
    int32_t columns;
    int32_t rows;
    OSType dstFormat;      // pixel format of the destination (its pixel size when the code is 0)
    int32_t dstPixelSize;  // bits per pixel of the destination
};

// One row: `count` CMYK pixels into ARGB pixels.
struct CMYKKernels {
    void (*toArgb)(const uint8_t* src, uint8_t* dst, size_t count);
};
const KernelFamily<CMYKKernels>& CMYKKernelFamily();

extern const ComponentRegistration kCMYKCodecRegistration;
VYStatus CMYK_CDComponentDispatch(ComponentParameters* params, void* storage);
