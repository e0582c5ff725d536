#include "flash/raster/edge_adder.h"

#include "flash/geom/fixed.h"

namespace flash {

namespace {

constexpr int32_t kNear = 16000;
constexpr int32_t kFar = 32000;
constexpr int32_t kEdgeMax = 32767;

bool Within16(const SRECT& b) {
    return b.xmin >= -kEdgeMax && b.xmax <= kEdgeMax && b.ymin >= -kEdgeMax && b.ymax <= kEdgeMax;
}

int32_t ClampFar(int32_t v) { return v < -kFar ? -kFar : v > kFar ? kFar : v; }

}  // namespace

void MakeVertLine(CURVE* c, int32_t x) {
    c->anchor1.x = c->control.x = c->anchor2.x = x;
    if (c->anchor1.y < -kFar) c->anchor1.y = -kFar;
    if (c->anchor2.y > kFar) c->anchor2.y = kFar;
    c->control.y = static_cast<int32_t>((int64_t{c->anchor1.y} + c->anchor2.y) / 2);
    c->isLine = 1;
}

bool REdgeAdder::AddSimple(const CURVE* in) {
    // The usual piece of a shape or glyph: no clip flag, every point it is bounded by within the
    // edges' 16-bit range, y-monotone (after the snap of a control within 2 units of an anchor's
    // y) and at most kVYAdderMaxHeight high. Anything else takes the general path.
    if (clip) return false;
    const int32_t x1 = in->anchor1.x, y1 = in->anchor1.y, x2 = in->anchor2.x, y2 = in->anchor2.y;
    int32_t cx = in->control.x, cy = in->control.y;
    const bool line = in->isLine != 0;
    const auto in16 = [](int32_t v) { return v >= -kEdgeMax && v <= kEdgeMax; };
    if (!in16(x1) || !in16(y1) || !in16(x2) || !in16(y2)) return false;
    if (!line && (!in16(cx) || !in16(cy))) return false;
    const bool up = y1 > y2;
    const int32_t ax = up ? x2 : x1, ay = up ? y2 : y1, bx = up ? x1 : x2, by = up ? y1 : y2;
    int flatness = 0;
    if (!line) {
        if (cy < ay && ay - cy <= 2) cy = ay;
        if (cy > by && cy - by <= 2) cy = by;
        if (cy < ay || cy > by || by - ay > kVYAdderMaxHeight) return false;
        // CurveFlatness: the control's distance from the chord's middle, by the fast length.
        const int32_t dx = ((ax + bx) >> 1) - cx, dy = ((ay + by) >> 1) - cy;
        const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        flatness = adx + ady - ((adx < ady ? adx : ady) >> 1);
    }
    if (ay == by) return true;
    Push(ax, ay, cx, cy, bx, by, flatness < 2, up ? -1 : 1);
    return true;
}

bool REdgeAdder::Push(int32_t ax, int32_t ay, int32_t cx, int32_t cy, int32_t bx, int32_t by, bool isLine, int dir) {
    auto* e = edgeAlloc ? static_cast<REdge*>(edgeAlloc->Alloc()) : nullptr;
    if (!e) {
        ++dropped;
        return false;
    }
    e->anchor1 = REdgePoint{static_cast<int16_t>(ax), static_cast<int16_t>(ay)};
    e->control = REdgePoint{static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
    e->anchor2 = REdgePoint{static_cast<int16_t>(bx), static_cast<int16_t>(by)};
    e->isLine = isLine;
    e->fillRule = static_cast<uint8_t>(fillRule);
    e->dir = static_cast<int8_t>(dir);
    e->order = static_cast<uint16_t>(order);
    e->color1 = color1;
    e->color2 = color2;
    e->nextInRow = nullptr;
    e->next = edges ? *edges : nullptr;
    if (edges) *edges = e;
    ++edgesMade;
    return true;
}

void REdgeAdder::AddCurve(const CURVE* in) {
    if (AddSimple(in)) return;
    const CURVE original = *in;
    CURVE c = original;
    int direction = 1;
    if (c.anchor1.y > c.anchor2.y) {
        const SPOINT t = c.anchor1;
        c.anchor1 = c.anchor2;
        c.anchor2 = t;
        direction = -1;
    }
    SRECT bounds;
    CurveBounds(&c, &bounds);
    // A curve past the edges' 16-bit range takes the clip path whatever the flag.
    const bool clipping = clip || !Within16(bounds);
    // Entirely above or below the near band: nothing of it will be drawn (every piece a split
    // makes lies inside its hull), so it is dropped before any split.
    if (clipping && (bounds.ymax < -kNear || bounds.ymin > kNear)) return;

    auto addHalves = [&](const CURVE& a, const CURVE& b) {
        if (depth + 1 > kVYAdderMaxDepth) return;  // too deep: the piece is dropped
        ++depth;
        AddCurve(&a);
        AddCurve(&b);
        --depth;
    };

    if (!c.isLine) {
        const int32_t y0 = c.anchor1.y, y2 = c.anchor2.y;
        int32_t& yc = c.control.y;
        if (yc < y0 && int64_t{y0} - yc <= 2) yc = y0;
        if (yc > y2 && int64_t{yc} - y2 <= 2) yc = y2;
        if (yc < y0 || yc > y2) {
            // Split at the y-extremum of the curve as given (its own anchor order).
            const int64_t uy0 = original.anchor1.y, uy2 = original.anchor2.y, uyc = original.control.y;
            const int64_t num = uy0 - uyc, den = uy0 - 2 * uyc + uy2;
            const int32_t t = den == 0 ? 0x8000
                                       : FixedDiv(static_cast<int32_t>(num > INT32_MAX ? INT32_MAX : num < INT32_MIN ? INT32_MIN : num),
                                                  static_cast<int32_t>(den > INT32_MAX ? INT32_MAX : den < INT32_MIN ? INT32_MIN : den));
            CURVE a, b;
            CurveDivide(&original, t, &a, &b);
            addHalves(a, b);
            return;
        }
        if (int64_t{y2} - y0 > kVYAdderMaxHeight) {
            // The halves of the curve as given: each finds its own orientation (halves of the
            // turned-round curve would all point down and lose an upward curve's direction).
            CURVE a, b;
            CurveDivide(&original, &a, &b);
            addHalves(a, b);
            return;
        }
    }
    if (c.anchor1.y == c.anchor2.y) return;
    if (clipping) {
        CurveBounds(&c, &bounds);
        if (bounds.ymax < -kNear || bounds.ymin > kNear) return;
        const bool inside = bounds.xmin >= -kFar && bounds.xmax <= kFar && bounds.ymin >= -kFar && bounds.ymax <= kFar;
        if (!inside) {
            if (bounds.xmax < -kNear) {
                MakeVertLine(&c, -kFar);
            } else if (bounds.xmin > kNear) {
                MakeVertLine(&c, kFar);
            } else if (depth <= 15) {
                CURVE a, b;
                CURVE given = c;
                if (direction < 0) {
                    given.anchor1 = c.anchor2;
                    given.anchor2 = c.anchor1;
                }
                CurveDivide(&given, &a, &b);
                ++depth;
                AddCurve(&a);
                AddCurve(&b);
                --depth;
                return;
            } else {
                // Added unsplit at the depth limit: held to the far band, never a wrapped coordinate.
                c.anchor1.x = ClampFar(c.anchor1.x);
                c.control.x = ClampFar(c.control.x);
                c.anchor2.x = ClampFar(c.anchor2.x);
                c.anchor1.y = ClampFar(c.anchor1.y);
                c.control.y = ClampFar(c.control.y);
                c.anchor2.y = ClampFar(c.anchor2.y);
                if (c.anchor1.y == c.anchor2.y) return;
            }
        }
    }
    Push(c.anchor1.x, c.anchor1.y, c.control.x, c.control.y, c.anchor2.x, c.anchor2.y, CurveFlatness(&c) < 2, direction);
}

}  // namespace flash
