// The projective engine's entry: a rectangle of source pixels drawn into a destination buffer through a
// 3 x 3 matrix, clipped to a rectangle and optionally to a 1-bit mask, each destination pixel made by one
// of eight operations (copy, chroma key, blend, accumulate, over, pre-black over, pre-white over, tint
// over) with nearest, bilinear or bicubic sampling.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"
#include "codecs/base/raw/transform/span_ops.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

namespace raw {

// Bases are where pixel (0, 0) of each buffer's coordinates would lie; the rectangles are in those
// coordinates. Formats 8 (indexed), 16 (5-5-5), 24, 32 (ARGB) and 40 (grey). convTable, the conversion
// table of the pair: for 8-bit sources into direct colour, 256 big-endian words (the 32-bit pixel, R, G, B
// in the low 24 bits, or the 5-5-5 pixel in the low 16 bits; without one the source is read as grey
// levels); between 8-bit formats, 256 entries of four candidate indices; from direct colour into an
// indexed destination, the 16384-entry inverse table (required). mask (in destination coordinates)
// needs scratch room for the widest span plus 14 bytes. 0 when drawn, -50 for a format the engine does
// not draw or a missing inverse table, -8976 when nothing is to be drawn.
VYStatus FEQTransformImage(const uint8_t* srcBase, int32_t srcRowBytes, const Rect* srcRect, uint32_t srcFormat,
                        uint8_t* dstBase, int32_t dstRowBytes, const Rect* dstRect, uint32_t dstFormat,
                        CTabHandle dstColorTable, uint32_t opWord, const float matrix[9], const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch);

// One source polygon of the entries that fill several: its pixels, rectangle, format and conversion
// table, and a polygon of its own in source coordinates (null points: the rectangle's corner centres).
struct FXPolygonSource {
    const uint8_t* base;
    int32_t rowBytes;
    Rect rect;
    uint32_t format;
    const uint8_t* convTable;
    int32_t pointCount;
    const double* points;
};

// Sets up one polygon's context (span procedure, operation colour, buffers, bounds) and its edges, which
// need room for FXEdgeCapacity(pointCount); greyTable is room for the table an 8-bit source without one
// is read through, and must live as long as the context. *edgeCount is below 2 when the polygon covers no
// scanline. -50 as FEQTransformImage; the mask is the caller's.
VYStatus FXSetUpPolygon(const FXPolygonSource& src, uint8_t* dstBase, int32_t dstRowBytes, const Rect& dstRect,
                     uint32_t dstFormat, CTabHandle dstColorTable, uint32_t opWord, const float matrix[9],
                     FXPolygonContext* context, FXEdge* edges, int32_t* edgeCount, uint8_t greyTable[1024]);

}  // namespace raw
