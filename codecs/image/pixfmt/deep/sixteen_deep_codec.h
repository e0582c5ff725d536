// The sixteen-deep codec ('imdc'/'b16g', 'b32a', 'b48r', 'b64a'), on the image codec base: frames of
// uncompressed pixels of 16 bits a component (big-endian; grey, alpha and grey, red green blue, alpha red
// green blue) copied into a destination of their own format or reduced to 8 bits a component (32-bit ARGB,
// or 8-bit grey indices for 'b16g'), optionally scaled with bilinear filtering, masked by a one-bit mask
// and dithered with a blue-noise pattern. One implementation serves the four subtypes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kSixteenDeepCodecVersion = 0x00030016;
inline constexpr OSType kB16gPixelFormat = FourCC("b16g");
inline constexpr OSType kB32aPixelFormat = FourCC("b32a");
inline constexpr OSType kB48rPixelFormat = FourCC("b48r");
inline constexpr OSType kB64aPixelFormat = FourCC("b64a");
inline constexpr SInt16 kB16gCodecInfoID = -19060;
inline constexpr SInt16 kB32aCodecInfoID = -19061;
inline constexpr SInt16 kB48rCodecInfoID = -19062;
inline constexpr SInt16 kB64aCodecInfoID = -19063;
inline constexpr int kSixteenDeepWantedListEntries = 33;

struct SixteenDeepGlobals {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    ComponentInstance target = nullptr;
    OSType subtype = 0;                // as opened
    OSType** wantedFormats = nullptr;  // 33 entries, rebuilt by every Preflight
};

// Bytes a pixel of the subtype, 0 for none of the four.
int32_t SixteenDeepBytesPerPixel(OSType subtype);

// The part of the mask bitmap the copy reads.
struct SixteenDeepMask {
    Ptr baseAddr;
    int32_t rowBytes;
    Rect bounds;
};

// The user area of each frame entry. The source position carries from band to band of a frame; the mask
// and the inverse steps are set and read only under their flags.
struct SixteenDeepFrameRecord {
    int32_t conditionFlags;
    const UInt8* sourcePtr;  // the next source row
    int32_t sourceLine;      // source rows passed
    int32_t sourceRowBytes;
    int32_t imageWidth;
    int32_t imageHeight;
    Ptr dstBaseAddr;  // the destination rectangle's top-left pixel (every band is handed all of it)
    int32_t dstRowBytes;
    int32_t dstWidth;
    int32_t dstHeight;
    OSType dstFormat;
    SixteenDeepMask mask;
    Fixed hInverseStep;  // source pixels a destination pixel, 16.16
    Fixed vInverseStep;
    int32_t bandStartLine;  // source rows
    int32_t bandStopLine;
    int32_t dstStartLine;  // destination rows this band writes
    int32_t dstStopLine;
    ICMDataProcPtr dataProc;
    RefConType dataRefCon;
    uint8_t maskFlag;
    uint8_t scaleFlag;
    uint8_t ditherFlag;
    bool catchUp;   // the position is at the frame's first row: go on to the band's first line
    Ptr frameData;  // the frame's data pointer, which tells whether the position is this frame's
};

// Draws one band; a data-loading failure is returned as it came.
using SixteenDeepCopyProc = VYStatus (*)(SixteenDeepFrameRecord* record);
// The procedure for the subtype, destination format and flags, or null when the pair of formats has none.
SixteenDeepCopyProc GetSixteenDeepCopyProc(OSType subtype, OSType dstFormat, bool mask, bool scale,
                                           bool dither);

// Row kernels of the unmasked, unscaled reductions to ARGB: `count` pixels of a row that starts at
// destination column 0; `noise` is the pattern's row for the destination row.
struct SixteenDeepKernels {
    void (*b64aToArgb)(const uint8_t* src, uint8_t* dst, size_t count);
    void (*b48rToArgb)(const uint8_t* src, uint8_t* dst, size_t count);
    void (*b64aToArgbDither)(const uint8_t* src, uint8_t* dst, size_t count, const int16_t* noise);
    void (*b48rToArgbDither)(const uint8_t* src, uint8_t* dst, size_t count, const int16_t* noise);
};
const KernelFamily<SixteenDeepKernels>& SixteenDeepKernelFamily();

// The dither pattern, [destination row mod 64][destination column mod 64], -127..127.
extern const int16_t gBlueNoiseTable[64][64];
// Clamps (value + noise) >> 8, which runs from -1 to 256, into 0..255: gBluePinTable[i + 128] for i in
// -128..383.
extern const uint8_t gBluePinTable[512];
inline uint8_t BluePin(int32_t index) {
    return gBluePinTable[index + 128];
}

extern const ComponentRegistration kSixteenDeepRegistrations[4];
VYStatus SixteenDeep_CDComponentDispatch(ComponentParameters* params, void* storage);
