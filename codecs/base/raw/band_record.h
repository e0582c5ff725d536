// The raw codec's band record: one per queued frame slot, filled by BeginBand, completed by DrawBand and
// read by every drawing path (the rectangle copy procedures, the resampler, the projective path). Also the
// depth codes by which the copy procedures know pixel layouts, and the transfer modes they serve.
//
// Pixels in the buffers the record points at are big-endian on every machine; the record itself is ours
// (native order, pointer-sized addresses).
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

namespace raw {

// Depth codes the copy procedures know (the pixel depth in bits; 40 is 8-bit grey).
inline constexpr uint32_t kDepth8C = 8;
inline constexpr uint32_t kDepth555S = 16;
inline constexpr uint32_t kDepth24RGB = 24;
inline constexpr uint32_t kDepth32ARGB = 32;
inline constexpr uint32_t kDepth8G = 40;

// Row of the copy-procedure tables for a depth code: 8C 0, 555S 1, 24RGB 2, 32ARGB 3, 8G -1. Any other code
// (a four-char pixel format in particular) gives kNoDepthClass.
inline constexpr int kNoDepthClass = -2;
constexpr int RawDepthClass(uint32_t depth) {
    switch (depth) {
        case kDepth8C:
            return 0;
        case kDepth555S:
            return 1;
        case kDepth24RGB:
            return 2;
        case kDepth32ARGB:
            return 3;
        case kDepth8G:
            return -1;
        default:
            return kNoDepthClass;
    }
}
// Bytes per pixel of a known depth code, 0 for any other.
constexpr int RawDepthBytes(uint32_t depth) {
    switch (depth) {
        case kDepth8C:
        case kDepth8G:
            return 1;
        case kDepth555S:
            return 2;
        case kDepth24RGB:
            return 3;
        case kDepth32ARGB:
            return 4;
        default:
            return 0;
    }
}

// Transfer modes: bit 6 asks for dithering; the rest is the base mode.
inline constexpr int16_t kRawModeDither = 64;
inline constexpr int16_t kRawModeCopy = 0;
inline constexpr int16_t kRawModeTransparent = 36;
inline constexpr int16_t kRawModeStraightAlpha = 256;
inline constexpr int16_t kRawModePreWhiteAlpha = 257;
inline constexpr int16_t kRawModePreBlackAlpha = 258;
inline constexpr int16_t kRawModeStraightAlphaBlend = 260;

// Drawing paths of a frame.
inline constexpr int16_t kRawPathCopyProc = 0;
inline constexpr int16_t kRawPathProjective = 1;
inline constexpr int16_t kRawPathResample = 2;
inline constexpr int16_t kRawPathFallback = 3;

// A 1-bit bitmap: base address (null for none), row bytes (the low 14 bits are the stride), bounds.
struct RawMaskBits {
    uint8_t* baseAddr;
    int16_t rowBytes;
    Rect bounds;
};

struct RawBandRecord;
using RawCopyProc = void (*)(RawBandRecord* record);

struct RawBandRecord {
    uint8_t* srcAddr;  // the copy procedures' first source pixel once selected
    int32_t srcRowBytes;
    int32_t imageWidth;
    int32_t imageHeight;
    Rect srcRect;
    uint32_t srcDepth;  // a depth code, or a four-char pixel format
    uint8_t* dstAddr;   // first destination pixel of the current call
    int32_t dstRowBytes;
    int32_t width;     // destination pixels per row
    int32_t height;    // destination rows of the current call
    uint8_t* dstBase;  // where destination pixel (0, 0) of the port's coordinates would be
    Rect clipRect;
    uint32_t dstDepth;
    CTabHandle dstColorTable;
    Rect dstRect;
    const uint8_t* remapData;  // the remap table's data (its 12-byte header first), or null
    Fixed xStart;
    Fixed yStart;
    Fixed xStep;
    Fixed yStep;
    MatrixRecord matrix;
    uint32_t spanOp;
    uint8_t* scratch;
    uint32_t scratchSize;
    RawMaskBits maskBits;
    RGBColor opColor;
    int32_t ditherRowOrigin;
    ICMDataProcPtr dataProc;
    RefConType dataRefCon;
    ICMProgressProcPtr progressProc;
    RefConType progressRefCon;
    int32_t chunkLines;
    Ptr* codecDataRef;
    uint8_t* dstLimit;
    RawCopyProc copyProc;
    int16_t drawPath;
    int16_t dstPixelSize;
    uint32_t conditionFlags;
    int32_t lineCount;
    uint8_t* dataPtr;
    int32_t bufferSize;
    uint8_t* wholeSource;
    CGrafPtr port;
    RgnHandle maskRegion;
    PixMap dstPixMap;
    int16_t copyMode;
    int16_t opMode;
};

}  // namespace raw
