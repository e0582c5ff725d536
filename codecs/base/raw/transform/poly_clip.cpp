/*
 * Cuts a polygon of homogeneous points to a rectangle, in place. FEClipPolyH2D maps the points to
 * the canonical box, uses their outcodes to reject the polygon, pass it whole or choose the sides
 * to cut, runs PClip3D for those sides while swapping the two buffers, and maps the survivors
 * back. Bit n of an outcode and plane n stand for the same side, so OutCode and PlaneDistance have
 * to change together.
 */
#include "codecs/base/raw/transform/poly_clip.h"

#include <cstring>

namespace raw {

namespace {

// With W below 0 a point can lie beyond opposite sides at once: X = 0, W = -1 gives 0 < 1 and 0 >
// -1, so left and right are both set.
uint32_t OutCode(const FEHPoint& p) {
    uint32_t code = 0;
    if (p.X < -p.W) code |= kFEOutLeft;
    if (p.X > p.W) code |= kFEOutRight;
    if (p.Y < -p.W) code |= kFEOutTop;
    if (p.Y > p.W) code |= kFEOutBottom;
    return code;
}

// Signed distance of a normalised point inside the plane (0 on it, below 0 beyond it).
double PlaneDistance(int32_t plane, const FEHPoint& p) {
    switch (plane) {
        case 0:
            return p.W + p.X;
        case 1:
            return p.W - p.X;
        case 2:
            return p.W + p.Y;
        default:
            return p.W - p.Y;
    }
}

}  // namespace

void FETrivialClipPoly3D(int32_t count, const FEHPoint* points, uint32_t* orCodes, uint32_t* andCodes) {
    uint32_t ored = 0, anded = 15;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t code = OutCode(points[i]);
        ored |= code;
        anded &= code;
    }
    *orCodes = ored;
    *andCodes = anded;
}

void PClip3D(int32_t plane, int32_t* countInOut, const FEHPoint* in, FEHPoint* out) {
    const int32_t count = *countInOut;
    if (count < 3) return;
    if (plane < 0 || plane > 3) {
        *countInOut = 0;
        return;
    }
    int32_t written = 0;
    double dPrevious = PlaneDistance(plane, in[0]);
    for (int32_t i = 1; i <= count; ++i) {
        const FEHPoint& previous = in[i - 1];
        const FEHPoint& current = in[i == count ? 0 : i];
        const double dCurrent = PlaneDistance(plane, current);
        if ((dCurrent > 0 && dPrevious < 0) || (dCurrent < 0 && dPrevious > 0)) {
            // The distances have opposite signs here, so the divisor is not 0 and t lies between 0
            // and 1. With dPrevious 3 and dCurrent -1, t = -1 / -4 = 0.25: a quarter of the way
            // from current back to previous.
            const double t = dCurrent / (dCurrent - dPrevious);
            out[written++] =
                FEHPoint{current.X + t * (previous.X - current.X), current.Y + t * (previous.Y - current.Y),
                         current.W + t * (previous.W - current.W)};
        }
        if (dCurrent >= 0) out[written++] = current;
        dPrevious = dCurrent;
    }
    *countInOut = written;
}

void FEClipPolyH2D(int32_t* countInOut, FEHPoint* points, FEHPoint* work, const Rect& rect) {
    int32_t count = *countInOut;
    // A rectangle without pixels would make the normalisation divide by zero (or mirror the box).
    if (count < 3 || rect.bottom <= rect.top || rect.right <= rect.left) {
        *countInOut = 0;
        return;
    }
    const double h = (rect.bottom - rect.top) / 2.0;
    const double w = (rect.right - rect.left) / 2.0;
    // For top 0 and bottom 10, h is 5 and cy is 4.5, so y = -0.5 maps to -1 and y = 9.5 to 1.
    const double cy = rect.top + h - 0.5;
    const double cx = rect.left + w - 0.5;
    const double inverseW = 1 / w, inverseH = 1 / h;
    for (int32_t i = 0; i < count; ++i) {
        FEHPoint& p = points[i];
        p.X = (p.X - cx * p.W) * inverseW;
        p.Y = (p.Y - cy * p.W) * inverseH;
    }
    uint32_t ored, anded;
    FETrivialClipPoly3D(count, points, &ored, &anded);
    // One shared bit puts the whole polygon beyond that side. The points stay normalised on this
    // exit.
    if (anded != 0) {
        *countInOut = 0;
        return;
    }
    if (ored != 0) {
        FEHPoint* from = points;
        FEHPoint* to = work;
        int passes = 0;
        for (int32_t plane = 0; plane < 4; ++plane) {
            // New vertices lie between old ones, so a side that no original vertex was beyond
            // cannot be crossed after earlier passes either.
            if ((ored & (1u << plane)) == 0) continue;
            PClip3D(plane, &count, from, to);
            ++passes;
            if (count <= 2) {
                *countInOut = 0;
                return;
            }
            FEHPoint* t = from;
            from = to;
            to = t;
        }
        // After an odd number of passes the result is in work; after an even number it is back in
        // points.
        if (passes & 1) std::memcpy(points, work, static_cast<size_t>(count) * sizeof(FEHPoint));
    }
    for (int32_t i = 0; i < count; ++i) {
        FEHPoint& p = points[i];
        p.X = p.X * w + cx * p.W;
        p.Y = p.Y * h + cy * p.W;
    }
    *countInOut = count;
}

}  // namespace raw
