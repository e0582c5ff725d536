// Measuring and searching paths as motion paths: lengths, the point and direction at a distance, the
// distance of a point, the nearest stored point and the first crossing of an x or y value. Everything but
// the nearest-point search walks the path with PathWalker, so curves with implied points are measured as
// they are drawn. Lengths are worked in double precision in path units (a Fixed divided by 65,536) and
// handed back as Fixed, saturated at 0x7FFFFFFF (32,768 units or more do not fit).
//
// Every path is a block of known size; a malformed one measures as no contours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/geometry.h"
#include "host/core/types.h"

// A quadratic curve in measuring form, path units: B(t) = a t^2 + b t + c, B'(t) = 2 a t + b.
struct CurveCoefficients {
    double ax, ay, bx, by, cx, cy;
    bool collinear;  // a and b parallel (the curve runs along one line, perhaps turning back on it)
};
CurveCoefficients MakeCurveCoefficients(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2);

// The arc length of the curve from 0 to t: the closed form of the integral of |B'|, or, for a curve along
// one line, the straight runs it covers (the closed form takes the logarithm of 0 when B' vanishes).
double EvaluateClosedFormula(double t, const CurveCoefficients& c);
// The length of one curve: a curve whose control point is the midpoint of its ends (or all three the
// same) by the largest of the three distances, else EvaluateClosedFormula at 1.
double GetCurveLength(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2);

// Length of the whole path (contour 0) or of contour k (from 1), as Fixed in the low word (truncated,
// saturated), the high word 0. False, storing nothing, for a contour index beyond the last (or below 0).
bool GetPathsLength(const uint8_t* path, size_t bytes, int32_t contourIndex, wide* result);
// The point and unit tangent at `length` along the path (or contour k), each written when its pointer is
// given. False, writing nothing, when no segment reaches that length.
bool PathsLengthToPoint(const uint8_t* path, size_t bytes, int32_t contourIndex, Fixed length, FixedPoint* point,
                        FixedPoint* tangent);
// The length between low and high whose point is nearest `point`, by halving to 1/256 of a unit; a
// bound beyond the path compares against the path's end point. Stores low when the output is given.
void Curve_CDPathPointToLength(const uint8_t* path, size_t bytes, Fixed low, Fixed high, const FixedPoint& point,
                               Fixed* length);
// The stored point (control points included) nearest `point`; a later point is kept only when strictly
// nearer. Contour and point indexes from 0; the distance as Fixed, 0x7FFFFFFF when there is no point. Each
// output is written when given; a null path or point keeps the start values (0, 0, 0x7FFFFFFF).
void Curve_CDGetNearestPathPoint(const uint8_t* path, size_t bytes, const FixedPoint* point, uint32_t* contour,
                                 uint32_t* pointIndex, Fixed* distance);
// The other coordinate where the path first crosses x = value (isX) or y = value; lines count only while
// they run toward larger values. 0x80000000 for none.
inline constexpr Fixed kVYPathNoCrossing = static_cast<Fixed>(0x80000000u);
Fixed FindFirstPathsXY(const uint8_t* path, size_t bytes, Fixed value, bool isX);
