// The stroker: a framed path becomes the fill path of its pen outline. Each contour is walked once; the
// outline at +offset (the left) and at -offset (the right) are built point by point with a join at every
// corner (miter, miter cut off at the limit, bevel or a round join of two quadratic arcs), curves offset
// by halving while they bend. The left outline is reversed; an open contour becomes one closed contour
// (the reversed left side, then the right side: flat ends), a closed contour two (a band under the
// winding rule).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"

// One outline being built (native): its points and control bits apart, both of `capacity` points.
struct StrokeOutline {
    FixedPoint* points;
    uint32_t* controlWords;  // bit 31 - i % 32 of word i / 32 set for an off-curve point i
    uint32_t capacity;
    uint32_t pointCount;
    uint32_t kinds;  // the kinds of the last points, newest in bit 0 (1 off-curve)
    uint8_t full;
};

// The join state of the contour being stroked, fields in order (lengths 64-bit, directions Fract).
struct StrokeJoinState {
    Fixed joinX, joinY;
    Fixed offset;          // half the pen width; the left outline at +offset
    Fixed miterDistance;   // |pen width x miter limit|, 0x7FFFFFFF when it does not fit
    Fixed mergeTolerance;  // (|offset| + 4) >> 3
    int64_t incomingLength;
    Fract incomingX, incomingY;
    int64_t outgoingLength;
    Fract outgoingX, outgoingY;
    int16_t leftKind, rightKind;  // the kinds the last join used
};

// The bytes two outlines of `capacity` points take (points and control words).
size_t StrokeOutlineBytes(uint32_t capacity);

// Strokes the path block (`pathBytes` bytes) into `output` (`outputBytes` bytes) as a path block, using
// `scratch` (2 x StrokeOutlineBytes(capacity) bytes) for the outlines. Fill type 2 strokes every contour
// as closed, 0 and 1 as open; bit 0 of the join kind asks for round joins. Returns the stroked path's size
// in bytes, or 0 (nothing to draw) when an outline fills up, the output would not fit, the path is
// malformed or no contour was produced.
size_t BuildFillPath(uint8_t* scratch, uint32_t capacity, const uint8_t* path, size_t pathBytes,
                     uint8_t* output, size_t outputBytes, int32_t fillType, Fixed penWidth, Fixed miterLimit,
                     int32_t joinKind);

// One join at the state's join point between its incoming and outgoing directions, on both outlines
// (`right` may be null). Kind 0: the miter point, off-curve; 1: miter cut off at the miter distance
// (a bevel at 0); 2: round.
void AddJoin(StrokeJoinState* join, StrokeOutline* left, StrokeOutline* right, int32_t kind);
// Registers the point just written at the outline's next slot (see the stroker's merge rule).
void PointAdded(StrokeOutline* outline, bool offCurve, Fixed tolerance);
