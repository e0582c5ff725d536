// The r408/v408 codec ('imdc'/'r408' and 'imdc'/'v408'), on the image codec base: frames of uncompressed
// 4:4:4:4 Y'CbCr with alpha, 8 bits a component. An 'r408' frame (alpha, Y' black at 0, Cb, Cr) is drawn
// into 32-bit ARGB by a single-precision BT.601 conversion; a 'v408' frame (Cb, Y' black at 16, Cr, alpha
// 16 to 235) into 'r408' by reordering and rescaling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kR408CodecVersion = 0x00030011;
inline constexpr OSType kR408PixelFormat = FourCC("r408");
inline constexpr OSType kV408PixelFormat = FourCC("v408");
inline constexpr SInt16 kR408CodecInfoID = -18076;
inline constexpr SInt16 kV408CodecInfoID = -18075;

struct R408CodecGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    OSType subtype = 0;                   // 'r408' or 'v408', as opened
    OSType** destinationTypes = nullptr;  // 'r408', 0: a 'v408' instance's, from its first Preflight
};

// The user area of each frame entry.
struct R408FrameRecord {
    int32_t width;  // pixels a row converts: the image's, at most the destination rectangle's
    int32_t height;
    int32_t srcRowBytes;
    int32_t dstPixelSize;  // bits per pixel of the destination
};

// The conversion of one row by a 3 x 3 matrix with input and output offsets (single precision).
struct R408Matrix {
    float inputOffset[3];
    float matrix[9];  // [k] weight of Y' in output k, [3 + k] of Cb, [6 + k] of Cr
    float outputOffset[3];
};
extern const R408Matrix kR408ToNormal;
// Video-range alpha (16 transparent, 235 opaque) to full range: (i - 16) x 255 / 219 rounded, 0 up to 16
// and 255 from 235.
inline constexpr std::array<uint8_t, 256> kMap16_235To0_255 = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = i <= 16    ? 0
                                    : i >= 235 ? 255
                                               : static_cast<uint8_t>(((i - 16) * 255 * 2 + 219) / 438);
    return t;
}();

// One row of `count` pixels.
struct R408Kernels {
    void (*v408ToR408)(const uint8_t* src, uint8_t* dst, size_t count);
    void (*r408ToArgb)(const uint8_t* src, uint8_t* dst, size_t count);
};
const KernelFamily<R408Kernels>& R408KernelFamily();

// The matrix conversion of one row of 4-byte pixels (byte 0 copied, bytes 1-3 converted), as the plain
// kernel does it for kR408ToNormal.
void MatrixProc(const R408Matrix& m, const uint8_t* src, uint8_t* dst, size_t count);

extern const ComponentRegistration kR408CodecRegistration;
extern const ComponentRegistration kV408CodecRegistration;
VYStatus r408_CDComponentDispatch(ComponentParameters* params, void* storage);
