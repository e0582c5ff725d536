// The projective engine's edge builder: maps a source polygon (by default the source rectangle's four
// corner pixel centres) through a 3 x 3 matrix, clips it in homogeneous coordinates to the destination
// rectangle, and turns its sides into scan-converter edges that carry the homogeneous source
// coordinates (U, V, Q) in fixed point. It also fills the polygon context's transform fields: the
// scaled adjugate, the x-gradients of U, V, Q and the factor of the span walk's quadratic segment length.
//
// Scaling: every interpolant is the homogeneous source coordinate times s = 2^(30 - e), e the binary
// exponent of the largest magnitude met (Q's by a further 256), so all of them stay under 2^30 and the
// 8.24 quotient U / Q is the source x in 16.16 directly.
#pragma once

#include <cstdint>

#include "codecs/base/raw/transform/engine_records.h"
#include "host/core/geometry.h"

namespace raw {

// The most points a caller-given polygon may have; a larger count builds no edges.
inline constexpr int32_t kFXMaxPolygonPoints = 60;
// Room the edge array needs for a polygon of pointCount points (the clipper adds at most one vertex per
// side of the rectangle): pointCount + 4. The default quadrilateral needs 8.
constexpr int32_t FXEdgeCapacity(int32_t pointCount) {
    return pointCount + 4;
}

// Rounds half away from zero and truncates toward zero, saturating at the 32-bit range (NaN gives 0).
int32_t FXRoundSigned(double value);

// The factor of the quadratic segment length for the matrix adjugate's first row (a, b, c), before the
// division by 256 s: with c = 0, 2^30; otherwise the cube root of 0.8 / (c^2 sqrt(R)), R = a^2 + b^2 (plus
// 100 c^2 when c < 0), by a fourth-degree polynomial on [1/8, 1) and a power of two, and for c < 0 that
// divided by 1 - L c. A span may be approximated by quadratic segments of up to q L pixels, q the
// unscaled homogeneous denominator.
double FXSegmentLengthFactor(double a, double b, double c);

// Builds the edges of one transformed, clipped polygon into edgesOut (room for FXEdgeCapacity(count)
// edges) and fills context's fixedAdjugate, params.dUdx/dVdx/dQdx and params.segmentScale. points is
// null for the source rectangle's corners (pointCount is then taken as 4), otherwise pointCount pairs
// of doubles (x, y). Returns the number of edges written: 0 when fewer than 3 vertices survive the
// clip, when the matrix holds values that are not finite, or for more than kFXMaxPolygonPoints points.
// The edges' next and polygon fields are left for the caller.
int32_t MakeTransformedFXEdges_Projective(int32_t pointCount, const double* points, const Rect& srcRect,
                                          const Rect& dstRect, const float matrix[9],
                                          FXPolygonContext* context, FXEdge* edgesOut);

}  // namespace raw
