// The records every stage of the projective transform engine shares: the entry fills them, the scan
// converter and the span walk step them, the span and per-pixel procedures read them.
//
// Coordinates: pixel (x, y) of a pixel buffer has its centre at the integer point (x, y) and covers the
// square from (x - 0.5, y - 0.5) to (x + 0.5, y + 0.5). A rectangle (top, left, bottom, right) holds the
// pixels left <= x < right, top <= y < bottom. Pixel (x, y) lies at base + y * rowBytes + x * bytes per
// pixel, base being where pixel (0, 0) of that coordinate system would be: callers pass such bases, so that
// rectangles are given in the buffers' own coordinates.
//
// Records are native; fields that carry pointers, handles or procedures are pointer-sized.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/transform_math.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

namespace raw {

// Pixel formats the engine draws, by depth: 8 indexed, 16 (5-5-5, the top bit no colour), 24 (bytes R,
// G, B), 32 (bytes A, R, G, B), 40 (8-bit grey, 0 white).
inline constexpr uint32_t kFXFormat8 = 8;
inline constexpr uint32_t kFXFormat16 = 16;
inline constexpr uint32_t kFXFormat24 = 24;
inline constexpr uint32_t kFXFormat32 = 32;
inline constexpr uint32_t kFXFormat40 = 40;

// --- The operation word -----------------------------------------------------------------------------
//
// Bits 0-1 quality, 2-4 operation, 5 dither (with the copy: reduce depth by ordered dithering), 6-7 not
// used by the engine, 8-31 the operation's colour (chroma key, blend weights, tint) in its format's pixel
// layout.

inline constexpr uint32_t kFXQualityNearest = 0;
inline constexpr uint32_t kFXQualityBilinear = 1;
inline constexpr uint32_t kFXQualityBicubic = 2;  // 3 too

inline constexpr uint32_t kFXOpCopy = 0;
inline constexpr uint32_t kFXOpChromaKey = 1;
inline constexpr uint32_t kFXOpBlend = 2;
inline constexpr uint32_t kFXOpAccumulate = 3;
inline constexpr uint32_t kFXOpOver = 4;
inline constexpr uint32_t kFXOpPreBlackOver = 5;
inline constexpr uint32_t kFXOpPreWhiteOver = 6;
inline constexpr uint32_t kFXOpTintOver = 7;

inline constexpr uint32_t kFXOpWordQualityMask = 0x3;
inline constexpr uint32_t kFXOpWordOperationShift = 2;
inline constexpr uint32_t kFXOpWordOperationMask = 0x7;
inline constexpr uint32_t kFXOpWordDither = 0x20;
inline constexpr uint32_t kFXOpWordColorShift = 8;

constexpr uint32_t FXOpWordQuality(uint32_t opWord) {
    return opWord & kFXOpWordQualityMask;
}
constexpr uint32_t FXOpWordOperation(uint32_t opWord) {
    return (opWord >> kFXOpWordOperationShift) & kFXOpWordOperationMask;
}
constexpr bool FXOpWordDithers(uint32_t opWord) {
    return (opWord & kFXOpWordDither) != 0;
}
constexpr uint32_t FXOpWordColor(uint32_t opWord) {
    return opWord >> kFXOpWordColorShift;
}
// color: the 24 bits of bits 8-31.
constexpr uint32_t FXMakeOpWord(uint32_t quality, uint32_t operation, bool dither, uint32_t color) {
    return (quality & kFXOpWordQualityMask) |
           ((operation & kFXOpWordOperationMask) << kFXOpWordOperationShift) |
           (dither ? kFXOpWordDither : 0) | (color << kFXOpWordColorShift);
}

// --- Records ------------------------------------------------------------------------------------------

struct FXEdge;
struct FXPolygonContext;
struct QXSpanParams;

// Draws one span: count destination pixels from dstPixel, walking the source along the span.
using QXSpanProc = void (*)(QXSpanParams* params);
// The general span procedure's per-pixel step: the source pixel the position falls in, the destination
// pixel, the span block (uStart and vStart hold the pixel's exact source position).
using FEXSetPixelProc = void (*)(const uint8_t* src, uint8_t* dst, QXSpanParams* params);

// One polygon edge.
struct FXEdge {
    FXEdge* next;       // the scan converter's link; not set by the edge builder
    int32_t firstLine;  // first scanline the edge covers: ceil(y of its top end)
    int32_t endLine;    // the scanline after its last: ceil(y of its bottom end)
    Fixed x;            // x at firstLine
    Fixed dxdy;         // change of x per scanline
    int32_t U;          // homogeneous source x at firstLine (scaled)
    int32_t dUdy;
    int32_t V;  // homogeneous source y at firstLine
    int32_t dVdy;
    int32_t Q;  // homogeneous denominator at firstLine
    int32_t dQdy;
    FXPolygonContext* polygon;  // the polygon the edge belongs to
};

// The span parameter block: the first group is fixed for the whole image, the second written per span by
// the trapezoid filler, the third the span walk's working state.
struct QXSpanParams {
    const uint8_t* srcBaseAddr;  // source pixel (0, 0)
    int32_t srcRowBytes;
    float segmentScale;  // factor of the quadratic segment length
    Fixed coordBias;     // added to every sample position: 0x8000 nearest, 0x800 bilinear, 0x200 bicubic
    uint32_t opColor;    // the operation colour
    const uint8_t* convTable;    // the caller's conversion table for the format pair, or none
    const int16_t* ditherTable;  // gDitherTable (per-pixel path only)
    const uint8_t* pegTable;     // gPegTable (per-pixel path only)
    CTabHandle dstColorTable;    // an indexed destination's colours, or none
    uint8_t srcPixelBytes;
    uint8_t dstPixelBytes;
    int16_t ditherPhase;  // (y mod 2^b) << b | (x mod 2^b), b = dstPixelBytes
    int32_t srcLeft;
    int32_t srcRight;
    int32_t srcTop;
    int32_t srcBottom;
    FEXSetPixelProc setPixelProc;  // the general span procedure's per-pixel procedure

    uint8_t* dstPixel;  // the span's first destination pixel
    int32_t count;      // pixels still to draw in the span

    int32_t dUdx;  // x-gradients and current values of the homogeneous interpolants
    int32_t U;
    int32_t dVdx;
    int32_t V;
    int32_t dQdx;
    int32_t Q;
    int32_t segLength;  // pixels in the current segment
    Fixed uStart;       // source position at the segment's start (during a per-pixel call, the pixel's)
    Fixed vStart;
    Fixed uEnd;  // exact source position at the segment's end
    Fixed vEnd;
    int32_t du;  // first forward differences, units of 2^-23 pixel
    int32_t dv;
    int32_t ddu;  // second forward differences, units of 2^-23 pixel
    int32_t ddv;
};

// The mask clip of one polygon. The mask is the host's 1-bit bitmap record (a pixel map's base address,
// row bytes and bounds, in destination coordinates): bit (x - bounds.left) of row (y - bounds.top), most
// significant bit first, set means pixel (x, y) is drawn. Of its row bytes only the low 14 bits are the
// stride (the top two of a 16-bit row bytes are flags).
struct FXClipMask {
    uint8_t* scratch;  // a scanline buffer the span is drawn into first
    const PixMap* mask;
    int32_t copyDestinationFirst;  // 1 when the operation is not copy: the span starts from the destination
};

inline constexpr int32_t kFXMaskRowBytesMask = 0x3FFF;

// Everything needed to fill one polygon.
struct FXPolygonContext {
    uint8_t* dstBaseAddr;  // destination pixel (0, 0)
    int32_t dstRowBytes;
    QXSpanProc spanProc;
    QXSpanParams params;
    int32_t fixedAdjugate[3][3];  // the scaled adjugate of the matrix: rows x, y, constant; columns U, V, Q
    FXClipMask* clip;             // only with a mask
};

}  // namespace raw
