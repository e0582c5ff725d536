/*
 * Builds the outline of a stroke as two offset sides per segment, linked at their ends.
 * BeginStroke resets the state, AddStrokeCurve picks the thin or thick builder, and the builder
 * emits both sides and passes their starts to SideEnds, which joins them to the previous segment
 * or records them as the stroke's start. EndStroke closes or caps the band from the recorded
 * starts and ends, so the calls must come in that order. Side 1 is emitted backwards and side 2
 * forwards, so the outline keeps one direction round the band.
 */
#include "flash/raster/stroker.h"

#include <cstdlib>

#include "flash/geom/fixed.h"
#include "flash/raster/edges.h"

namespace flash {

namespace {

constexpr int32_t kDegree = 0x10000;
constexpr int32_t kJoinStraightDistance = 4;

bool Same(const SPOINT& a, const SPOINT& b) { return a.x == b.x && a.y == b.y; }

int32_t Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v); }

SPOINT Offset(const SPOINT& p, int onY, int32_t d) {
    return onY ? SPOINT{p.x, Sat(int64_t{p.y} + d)} : SPOINT{Sat(int64_t{p.x} + d), p.y};
}

SPOINT Plus(const SPOINT& p, const SPOINT& n) { return SPOINT{Sat(int64_t{p.x} + n.x), Sat(int64_t{p.y} + n.y)}; }
SPOINT Minus(const SPOINT& p, const SPOINT& n) { return SPOINT{Sat(int64_t{p.x} - n.x), Sat(int64_t{p.y} - n.y)}; }

SPOINT Mid(const SPOINT& a, const SPOINT& b) {
    return SPOINT{static_cast<int32_t>((int64_t{a.x} + b.x) / 2), static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

int Sign(int64_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The side offsets of a thin stroke of width w (1..3) for direction sign s.
void ThinOffsets(int32_t w, int s, int32_t* o1, int32_t* o2) {
    // The sides end up w apart: for w 3 and s 1 they lie at 1 and -2, for w 1 at 1 and 0. A sign
    // of 0 puts both sides on the centre.
    if (w <= 1) {
        *o1 = s > 0 ? 1 : 0;
        *o2 = s < 0 ? 1 : 0;
    } else if (w == 2) {
        *o1 = s;
        *o2 = -s;
    } else {
        *o1 = s;
        *o2 = -2 * s;
    }
}

// The x or y of a long axis-aligned thick segment moved onto the grid (see AddStrokeCurve).
int32_t Snap(int32_t v, int factor, int32_t width) {
    // Moves the centre so that both sides, half a width away, fall on multiples of factor. At
    // factor 2 and width 6, 10 becomes 11 with sides at 8 and 14; at factor 4 and width 8, 10
    // becomes 12 with sides at 8 and 16.
    if (factor == 2) {
        if (width == 6) return v | 1;
        if (width == 4) return (v + 1) & ~1;
    } else if (factor == 4) {
        if (width == 4 || width == 12) return (v & ~3) + 2;
        if (width == 8) return (v + 2) & ~3;
    }
    return v;
}

}  // namespace

SStroker::SStroker(ChunkAllocBase* alloc, REdge** list) {
    edgeAlloc = alloc;
    edges = list;
    color1 = nullptr;
    color2 = nullptr;
    fillRule = kVYFillWinding;
    clip = 0;
    order = 0;
    depth = 0;
}

void SStroker::BeginStroke(long width, RColor* color) {
    lineWidth = width < minWidth ? minWidth : width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(width);
    color1 = color;
    color2 = nullptr;
    fillRule = kVYFillWinding;
    hasSegment = 0;
    lastPoint = SPOINT{static_cast<int32_t>(0x80000000u), 0};
    // Tested after the width was raised to minWidth: width 1 at minWidth 4 gives a thick stroke of
    // 4.
    isThick = lineWidth >= kVYThickStroke;
}

void SStroker::Edge(const SPOINT& a, const SPOINT& b) {
    CURVE c;
    CurveSetLine(&a, &b, &c);
    AddCurve(&c);
}

void SStroker::EdgeCurve(const CURVE& c) { AddCurve(&c); }

void SStroker::AddStrokeCurve(const CURVE* in) {
    if (Same(in->anchor1, in->control) && Same(in->control, in->anchor2)) return;
    CURVE c = *in;
    if (isThick) {
        if (c.isLine && (minWidth == 2 || minWidth == 4)) {
            const int64_t len = minWidth == 2 ? 6 : 12;
            const int64_t dy = std::llabs(int64_t{c.anchor2.y} - c.anchor1.y);
            const int64_t dx = std::llabs(int64_t{c.anchor2.x} - c.anchor1.x);
            if (c.anchor1.x == c.anchor2.x && dy > len) {
                const int32_t x = Snap(c.anchor1.x, minWidth, lineWidth);
                // All three points move together so the line stays straight. The joins start from
                // the saved side ends, so a moved segment still connects to its neighbours.
                c.anchor1.x = c.control.x = c.anchor2.x = x;
            } else if (c.anchor1.y == c.anchor2.y && dx >= len + 1) {
                const int32_t y = Snap(c.anchor1.y, minWidth, lineWidth);
                c.anchor1.y = c.control.y = c.anchor2.y = y;
            }
        }
        StrokeThickCurve(&c);
    } else if (c.isLine) {
        StrokeThinLine(&c);
    } else {
        StrokeThinCurve(&c);
    }
    lastPoint = c.anchor2;
}

// Must run before the builder overwrites the end fields, which still describe the previous segment
// here. Side 1 runs backwards, so its link goes from the new start to the old end; side 2 links
// the other way.
void SStroker::SideEnds(const SPOINT& s1Start, const SPOINT& s2Start, const SPOINT& center, int thick) {
    if (hasSegment) {
        if (thick) {
            StrokeJoin(&s1Start, &endSide1, &endCenter);
            StrokeJoin(&endSide2, &s2Start, &endCenter);
        } else {
            Edge(s1Start, endSide1);
            Edge(endSide2, s2Start);
        }
    } else {
        startSide1 = s1Start;
        startSide2 = s2Start;
        startCenter = center;
        hasSegment = 1;
    }
}

void SStroker::ThinSides(const CURVE* c, int mostlyHorizontal, int s) {
    int32_t o1, o2;
    ThinOffsets(lineWidth, s, &o1, &o2);
    const int onY = mostlyHorizontal;
    CURVE side1{Offset(c->anchor1, onY, o1), Offset(c->control, onY, o1), Offset(c->anchor2, onY, o1), c->isLine};
    CURVE side2{Offset(c->anchor1, onY, o2), Offset(c->control, onY, o2), Offset(c->anchor2, onY, o2), c->isLine};
    CURVE reversed;
    CurveReverse(&side1, &reversed);
    EdgeCurve(reversed);
    EdgeCurve(side2);
    SideEnds(side1.anchor1, side2.anchor1, c->anchor1, 0);
    endSide1 = side1.anchor2;
    endSide2 = side2.anchor2;
    endCenter = c->anchor2;
}

void SStroker::StrokeThinLine(const CURVE* c) {
    const int64_t dx = int64_t{c->anchor2.x} - c->anchor1.x;
    const int64_t dy = int64_t{c->anchor2.y} - c->anchor1.y;
    const int mostlyHorizontal = std::llabs(dy) <= std::llabs(dx);
    // The sign matches the normal of thick strokes, (dy, -dx). A line going right has s -1, so at
    // width 2 side 1 lies at y - 1 and side 2 at y + 1.
    const int s = mostlyHorizontal ? Sign(-dx) : Sign(dy);
    CURVE line = *c;
    line.isLine = 1;
    ThinSides(&line, mostlyHorizontal, s);
}

void SStroker::StrokeThinCurve(const CURVE* c) { StrokeThinCurveAt(c, 0); }

void SStroker::StrokeThinCurveAt(const CURVE* c, int level) {
    if (level < kVYStrokeThinDivisions && CurveFlatness(c) > 2) {
        const int64_t t1x = int64_t{c->control.x} - c->anchor1.x, t1y = int64_t{c->control.y} - c->anchor1.y;
        const int64_t t2x = int64_t{c->anchor2.x} - c->control.x, t2y = int64_t{c->anchor2.y} - c->control.y;
        const bool axis1 = std::llabs(t1y) <= std::llabs(t1x);
        const bool axis2 = std::llabs(t2y) <= std::llabs(t2x);
        const bool turnsX = Sign(t1x) * Sign(t2x) < 0;
        const bool turnsY = Sign(t1y) * Sign(t2y) < 0;
        // A piece is shifted along one axis only, so a curve whose main axis changes, or which
        // turns back in x or y, is halved until its pieces no longer do so, are nearly flat or
        // reach the level limit.
        if (axis1 != axis2 || turnsX || turnsY) {
            CURVE a, b;
            CurveDivide(c, &a, &b);
            StrokeThinCurveAt(&a, level + 1);
            StrokeThinCurveAt(&b, level + 1);
            return;
        }
    }
    const int64_t dx = int64_t{c->anchor2.x} - c->anchor1.x;
    const int64_t dy = int64_t{c->anchor2.y} - c->anchor1.y;
    const int mostlyHorizontal = std::llabs(dy) <= std::llabs(dx);
    const int s = mostlyHorizontal ? Sign(-dx) : Sign(dy);
    ThinSides(c, mostlyHorizontal, s);
}

void SStroker::StrokeThickCurve(const CURVE* c) { StrokeThickCurveAt(c, 0); }

void SStroker::StrokeThickCurveAt(const CURVE* c, int level) {
    if (level < kVYStrokeThickDivisions && CurveIsExtreme(c)) {
        CURVE a, b;
        CurveDivide(c, &a, &b);
        StrokeThickCurveAt(&a, level + 1);
        StrokeThickCurveAt(&b, level + 1);
        return;
    }
    const int32_t h = lineWidth / 2;
    const SPOINT& p1 = c->anchor1;
    const SPOINT& pc = c->control;
    const SPOINT& p2 = c->anchor2;
    const SPOINT chord{Sat(int64_t{p2.y} - p1.y), Sat(int64_t{p1.x} - p2.x)};
    // The normal comes from the tangent at each end. Where the control point coincides with an
    // anchor that tangent has no length, and the chord gives the direction instead.
    SPOINT n1 = Same(pc, p1) ? chord : SPOINT{Sat(int64_t{pc.y} - p1.y), Sat(int64_t{p1.x} - pc.x)};
    PointNormalize(&n1, h);
    SPOINT n2 = n1;
    if (!c->isLine) {
        n2 = Same(pc, p2) ? chord : SPOINT{Sat(int64_t{p2.y} - pc.y), Sat(int64_t{pc.x} - p2.x)};
        PointNormalize(&n2, h);
    }
    const SPOINT s1a = Plus(p1, n1), s1b = Plus(p2, n2);
    const SPOINT s2a = Minus(p1, n1), s2b = Minus(p2, n2);
    if (c->isLine) {
        Edge(s1b, s1a);
        Edge(s2a, s2b);
    } else {
        CURVE side1, side2, reversed;
        CurveAdjust(c, &s1a, &s1b, &side1);
        CurveAdjust(c, &s2a, &s2b, &side2);
        CurveReverse(&side1, &reversed);
        EdgeCurve(reversed);
        EdgeCurve(side2);
    }
    SideEnds(s1a, s2a, p1, 1);
    endSide1 = s1b;
    endSide2 = s2b;
    endCenter = p2;
}

void SStroker::StrokeJoin(const SPOINT* from, const SPOINT* to, const SPOINT* center) {
    if (PointFastDistance(from, to) <= kJoinStraightDistance) {
        Edge(*from, *to);
        return;
    }
    // Raising a1 by full turns until it is not below a2 keeps the sweep from going negative across
    // the wrap: 10 and 350 degrees give 370 - 350 = 20.
    int64_t a1 = PointAngle(from, center);
    const int64_t a2 = PointAngle(to, center);
    while (a1 < a2) a1 += 360 * int64_t{kDegree};
    const int64_t sweep = a1 - a2;
    // At a 30 degree turn the link on one side sweeps 30 degrees and the one on the other side
    // 330; the larger takes a straight edge.
    if (sweep <= kDegree || sweep > 180 * int64_t{kDegree}) {
        Edge(*from, *to);
        return;
    }
    // Rounds up to pieces of about 45 degrees: 46 gives 2 and 180 gives 4, the most that controls
    // can hold.
    int64_t n = (sweep + 44 * int64_t{kDegree}) / (45 * int64_t{kDegree});
    if (n < 1) n = 1;
    const int32_t step = static_cast<int32_t>((a2 - a1) / n);
    const int32_t h = lineWidth / 2;
    // The control points lie outside the circle, where the tangents at a piece's ends meet: for 45
    // degrees at h / cos(22.5), about 1.08 h. The midpoint of two neighbours then falls back on
    // the circle.
    const int32_t r = FixedDiv(h, _FPCos(step / 2, 16, 16));
    SPOINT controls[4];
    for (int64_t i = 0; i < n; ++i) {
        PointPolar(r, static_cast<int32_t>(a1 + step / 2 + i * step), center, &controls[i]);
    }
    SPOINT at = *from;
    for (int64_t i = 0; i < n; ++i) {
        const SPOINT end = i + 1 < n ? Mid(controls[i], controls[i + 1]) : *to;
        CURVE piece;
        CurveSet(&at, &controls[i], &end, &piece);
        EdgeCurve(piece);
        at = end;
    }
}

void SStroker::EndStroke() {
    if (!hasSegment) return;
    // A closed stroke joins its last ends to its first starts as if the first segment came next.
    // An open thick one gets a cap at each end, a join through half a turn, which StrokeJoin still
    // rounds because it refuses only sweeps above 180 degrees.
    if (Same(startCenter, endCenter)) {
        if (isThick) {
            StrokeJoin(&startSide1, &endSide1, &endCenter);
            StrokeJoin(&endSide2, &startSide2, &endCenter);
        } else {
            Edge(startSide1, endSide1);
            Edge(endSide2, startSide2);
        }
    } else if (isThick) {
        StrokeJoin(&startSide1, &startSide2, &startCenter);
        StrokeJoin(&endSide2, &endSide1, &endCenter);
    } else {
        Edge(startSide1, startSide2);
        Edge(endSide2, endSide1);
    }
    hasSegment = 0;
}

}  // namespace flash
