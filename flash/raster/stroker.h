// The stroker: turns the segments of one line style (straight lines and quadratic curves, in raster
// sub-pixels) into the filled outline of a band of the line's width: two offset sides a segment,
// joins between consecutive segments and caps at the open ends, every edge filled by the winding
// rule in the line's colour. Thin lines (under 4 units) are built from whole-unit offsets so that
// they stay crisp; thick ones are offset along the curve's normal with round joins and caps, and
// axis-aligned thick lines are snapped to the pixel grid at factors 2 and 4.
//
// Every edge goes through the edge adder it derives from (ordered, split, clipped), onto the list
// and from the pool the caller gives.
#pragma once

#include <cstdint>

#include "flash/geom/curve.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/raster/edge_adder.h"

namespace flash {

struct RColor;

// The widest thin stroke plus one: strokes at least this wide are thick.
constexpr int32_t kVYThickStroke = 4;
// How many times an extreme curve is halved before a thick stroke takes it as it is.
constexpr int kVYStrokeThickDivisions = 5;
// How many times a thin stroke halves a curve that turns (the edge adder's own limit).
constexpr int kVYStrokeThinDivisions = 16;

struct SStroker : REdgeAdder {
    // No colour, the winding rule, minWidth 1, no clip, order and depth 0; edges from alloc onto
    // *list.
    SStroker(ChunkAllocBase* alloc, REdge** list);

    // Starts a stroke: width at least minWidth, in color.
    void BeginStroke(long width, RColor* color);
    // One segment of the stroke (a curve whose three points coincide is ignored).
    void AddStrokeCurve(const CURVE* c);
    // Closes (the last end is the first start) or caps the stroke; nothing without a segment.
    void EndStroke();
    // A round connection from `from` to `to` about center: straight when short, or when the
    // sweep is 1 degree or less or above 180 degrees.
    void StrokeJoin(const SPOINT* from, const SPOINT* to, const SPOINT* center);
    // The segment builders.
    void StrokeThinLine(const CURVE* c);
    void StrokeThinCurve(const CURVE* c);
    void StrokeThickCurve(const CURVE* c);

    int32_t minWidth = 1;
    int32_t isThick = 0;
    int32_t lineWidth = 0;
    int32_t hasSegment = 0;
    SPOINT startSide1{0, 0};
    SPOINT startCenter{0, 0};
    SPOINT startSide2{0, 0};
    SPOINT endSide1{0, 0};
    SPOINT endCenter{0, 0};
    SPOINT endSide2{0, 0};
    SPOINT lastPoint{static_cast<int32_t>(0x80000000u), 0};  // x 0x80000000: none

private:
    void Edge(const SPOINT& a, const SPOINT& b);
    void EdgeCurve(const CURVE& c);
    // The two sides of a thin segment (offsets on all three points) and their joins.
    void ThinSides(const CURVE* c, int mostlyHorizontal, int s);
    void SideEnds(const SPOINT& s1Start, const SPOINT& s2Start, const SPOINT& center, int thick);
    void StrokeThinCurveAt(const CURVE* c, int level);
    void StrokeThickCurveAt(const CURVE* c, int level);
};

}  // namespace flash
