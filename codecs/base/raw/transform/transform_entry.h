// The projective engine's entry: a rectangle of source pixels drawn into a destination buffer through a
// 3 x 3 matrix, clipped to a rectangle and optionally to a 1-bit mask.
//
// This build carries the copy operation only, sampled at the nearest pixel (and bilinearly between
// 32-bit ARGB pixels at the higher qualities), from 8-bit indexed pixels (through the caller's conversion
// table), 5-5-5, 24-bit RGB, 32-bit ARGB and 8-bit grey into 5-5-5 and 32-bit ARGB; the other span
// operations and per-pixel procedures are not built, and their pairs are refused with -50.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"
#include "host/core/geometry.h"
#include "host/core/types.h"

namespace raw {

// Chooses the span procedure of a format pair and operation word into context (spanProc, coordBias);
// false when none is built for them.
bool GetFXSpanProc(uint32_t srcFormat, uint32_t dstFormat, uint32_t opWord, FXPolygonContext* context);

// Bases are where pixel (0, 0) of each buffer's coordinates would lie; the rectangles are in those
// coordinates. convTable: for 8-bit indexed sources, 256 four-byte entries (the destination pixel of
// each index: A, R, G, B for 32 bits, the big-endian 5-5-5 pixel twice for 16 bits). mask (in destination
// coordinates) needs scratch room for the widest span plus 14 bytes. 0 when drawn, -50 for a pair or
// operation this build does not draw, -8976 when nothing is to be drawn.
OSErr FEQTransformImage(const uint8_t* srcBase, int32_t srcRowBytes, const Rect* srcRect, uint32_t srcFormat,
                        uint8_t* dstBase, int32_t dstRowBytes, const Rect* dstRect, uint32_t dstFormat,
                        CTabHandle dstColorTable, uint32_t opWord, const float matrix[9], const PixMap* mask,
                        const uint8_t* convTable, uint8_t* scratch);

}  // namespace raw
