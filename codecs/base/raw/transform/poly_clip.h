// Homogeneous polygon clipping: cuts a polygon of homogeneous destination points (X, Y, W) to a
// destination rectangle before anything is divided by W, so that every part with W < 0 (the part of a
// projected plane behind the eye) goes too, and the division that follows never meets a W below 0.
//
// The rectangle (top, left, bottom, right) holds the pixels left <= x < right, top <= y < bottom, pixel
// centres at integer points; its area runs from (left - 0.5, top - 0.5) to (right - 0.5, bottom - 0.5).
// Points are normalised so that this area becomes the canonical box -W <= X' <= W, -W <= Y' <= W, cut
// one side (plane) at a time, and mapped back.
//
// Polygons are clipped in caller-owned buffers: the points and a work buffer of the same capacity. A
// pass adds at most one vertex to a convex polygon, so a convex polygon of n points needs room for n + 4
// in each (a transformed quadrilateral, 8). Nothing is allocated; no state is kept.
#pragma once

#include <cstdint>

#include "host/core/geometry.h"

namespace raw {

struct FEHPoint {
    double X;
    double Y;
    double W;
};

// Outcodes: one bit per side of the canonical box the point lies beyond.
inline constexpr uint32_t kFEOutLeft = 1;    // X' < -W (plane 0)
inline constexpr uint32_t kFEOutRight = 2;   // X' > W (plane 1)
inline constexpr uint32_t kFEOutTop = 4;     // Y' < -W (plane 2)
inline constexpr uint32_t kFEOutBottom = 8;  // Y' > W (plane 3)

// Clips the polygon in place to the rectangle. The count becomes 0 when nothing of it remains, when
// fewer than 3 vertices remain, and for a rectangle without pixels (zero or negative width or height).
void FEClipPolyH2D(int32_t* countInOut, FEHPoint* points, FEHPoint* work, const Rect& rect);

// One pass: clips the normalised polygon in `in` against plane 0-3 of the canonical box into `out` (which
// must not be `in`) and updates the count. Below 3 vertices nothing happens. The output starts with what
// belongs to vertex 1 and ends with vertex 0's; a vertex on the plane is kept once and makes no
// intersection. Another plane number gives count 0.
void PClip3D(int32_t plane, int32_t* countInOut, const FEHPoint* in, FEHPoint* out);

// The OR and the AND of the outcodes of normalised points (0 and 15 for none).
void FETrivialClipPoly3D(int32_t count, const FEHPoint* points, uint32_t* orCodes, uint32_t* andCodes);

}  // namespace raw
