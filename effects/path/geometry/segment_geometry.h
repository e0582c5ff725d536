// Geometry of a path's segments: bounding boxes, evaluation and roots of quadratic curves, pinning of
// lines and curves to a rectangle, splitting a curve at its vertical extremum, and transforming points.
//
// Coordinates are Fixed (16.16); curve parameters Fract (2.30, 0x40000000 = 1.0). A quadratic curve is
// three points, start, control, end; one coordinate of it at t is (1-t)^2 p0 + 2t(1-t) p1 + t^2 p2.
// Products and sums are formed wide enough that nothing overflows (128 bits where 64 would not hold the
// product of two differences); right shifts floor and quotients truncate toward zero. A result that does
// not fit 32 bits saturates.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"

// The empty box: a union with it is the other box.
inline constexpr FixedRect kVYEmptyPathBox = {0x7FFFFFFF, 0x7FFFFFFF, static_cast<Fixed>(0x80000000),
                                              static_cast<Fixed>(0x80000000)};

// The box of one contour (with control words) at `contour`, which must lie before `end`; returns the
// address after it, or null (the box empty) when it does not fit. A contour of no points gives the empty
// box.
const uint8_t* BoxPath(const uint8_t* contour, const uint8_t* end, FixedRect* box);
// The box of one curve: its ends, and on each axis where the control lies outside the ends' range the
// curve's extreme value there.
void BoxCurve(const FixedPoint curve[3], FixedRect* box);

// One coordinate of the quadratic (a, b, c) at t.
Fixed Parabola(Fixed a, Fixed b, Fixed c, Fract t);

// The parameters t in [0, 1.0] where the quadratic with control values a, b, c is 0, in roots (at most 2,
// ascending), and their count; -1 when a, b and c are all 0. t = 0 is reported when a is 0 and 1.0 when c
// is 0; the signs of a, b and c decide how many lie between.
int32_t CurveQuadraticRoot(Fixed a, Fixed b, Fixed c, Fract roots[2]);

// The line pinned to the rectangle: the parts inside kept, the parts outside replaced by their clamp onto
// the sides, so that winding sums inside are unchanged. Writes up to 4 points (the polyline) and returns
// the segment count (points - 1; 0 when nothing is left, as for both ends in one corner region).
inline constexpr int kVYPinLineMaxPoints = 4;
int32_t PinLine(const FixedPoint line[2], FixedPoint output[kVYPinLineMaxPoints], const FixedRect* rect);

// The curve pinned to the rectangle. Writes the pieces' points (the first piece's start, then for each
// piece its control and end for a curve, its end for a line) and returns how many points were written.
// *kinds holds one bit per piece from bit 30 down: 1 and a skipped bit for a curve, 0 for a line.
inline constexpr int kVYPinCurveMaxPoints = 19;
int32_t PinCurve(const FixedPoint curve[3], const FixedRect* rect, uint32_t* kinds,
                 FixedPoint output[kVYPinCurveMaxPoints]);

// Orders the curve downward (swapping its ends when the start lies below the end) and, when its control
// lies outside the ends' vertical range, splits it at its vertical extremum S. Returns 0 when it stays
// whole (then it is y-monotonic and runs downward), 1 when split. Both pieces then run downward (start y
// at most end y), one from S and one to S: the piece left in `curve` is the one the downward curve
// traverses downward (its winding has the direction of the whole), `second` the one it traverses upward
// (the opposite winding).
int32_t FlipAndBreakCurve(FixedPoint curve[3], FixedPoint second[3]);

// Transforms the points in place by a matrix of the given type (GetMatrixType's values 0 to 6). Returns
// 0, or 1 when a result does not fit 32 bits or a perspective divisor is not positive: the points before
// that one are transformed, it and those after it are left.
int32_t MxMul(const MatrixRecord* matrix, int16_t matrixType, FixedPoint* points, int32_t count);
