#include "flash/raster/edges.h"

#include "flash/geom/fixed.h"
#include "flash/raster/colors.h"
#include "flash/raster/raster.h"

namespace flash {

const EdgeRuleProc edgeProcTable[3] = {DoEdgeEdgeRule, DoEdgeEvenOddRule, DoEdgeWindingRule};

namespace {

// FixedMul and FixedDiv of 64-bit 16.16 values: the same rounding (half up) and truncation.
int64_t Mul64(int64_t a, int64_t b) { return static_cast<int64_t>((__int128{a} * b + 0x8000) >> 16); }
int64_t Div64(int64_t a, int64_t b) {
    if (b == 0) return 0;
    constexpr int64_t kSmall = int64_t{1} << 46;  // a x 65536 fits 64 bits: no 128-bit division
    if (a > -kSmall && a < kSmall) return (a * 65536) / b;
    return static_cast<int64_t>((__int128{a} * 65536) / b);
}

int32_t RoundFixed(int64_t v) {
    const int64_t x = (v + 0x8000) >> 16;
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : static_cast<int32_t>(x);
}

// One forward-difference step of a curve.
inline void CurveStepOnce(RActiveEdge* a) {
    a->xFixed += a->d1x >> 8;
    a->d1x += a->d2x;
    a->yFixed += a->d1y >> 8;
    a->d1y += a->d2y;
    a->stepsLeft -= 1;
}

// The steps toward row y: at most stepsLeft + 1, at least one, stopping once y is reached.
inline void CurveStepTo(RActiveEdge* a, int64_t target) {
    int32_t n = a->stepsLeft + 1;
    if (n < 1) n = 1;
    do {
        CurveStepOnce(a);
    } while (--n > 0 && a->yFixed < target);
}

}  // namespace

void RActiveEdge::SetUp(const REdge* e, int32_t row, int interpolate) {
    const int32_t ax = e->anchor1.x, ay = e->anchor1.y;
    const int32_t cx = e->control.x, cy = e->control.y;
    const int32_t bx = e->anchor2.x, by = e->anchor2.y;
    ymax = by;
    color1 = e->color1;
    color2 = e->color2;
    dir = e->dir < 0 ? -1 : 1;
    ruleProc = edgeProcTable[e->fillRule <= kVYFillWinding ? e->fillRule : kVYFillEvenOdd];
    if (e->isLine) {
        stepProc = StepLine;
        const int32_t dy = by - ay, dx = bx - ax;
        // (A 32-bit division when dx x 65536 fits: the same quotient, truncated toward zero.)
        if (dy <= 0) d1x = 0;
        else if (dx > -32768 && dx < 32768) d1x = (dx * 65536) / dy;
        else d1x = (int64_t{dx} * 65536) / dy;
        d1y = d2x = d2y = 0;
        yFixed = 0;
        stepsLeft = 0;
        xFixed = int64_t{ax} * 65536;
        if (ay < row) xFixed += int64_t{row - ay} * d1x;
        x = RoundFixed(xFixed);
        return;
    }
    stepProc = interpolate ? StepCurveInterpolate : StepCurve;
    int32_t n = 2 * (by - ay);
    if (n < 2) n = 2;
    const int64_t dt = 0x1000000 / n;
    // dt x dt in 8.24, rounded (_FPMul's rule; dt is at most 2^23, so nothing saturates).
    const int64_t dt2 = (dt * dt + 0x800000) >> 24;
    d1x = int64_t{cx - ax} * 2 * dt;
    d1y = int64_t{cy - ay} * 2 * dt;
    d2x = dt2 * 2 * (int64_t{ax} - 2 * int64_t{cx} + bx);
    d2y = dt2 * 2 * (int64_t{ay} - 2 * int64_t{cy} + by);
    xFixed = int64_t{ax} * 65536;
    yFixed = int64_t{ay} * 65536;
    x = ax;
    stepsLeft = n;
    if (ay < row) stepProc(this, row);
}

void StepLine(RActiveEdge* a, int32_t) {
    a->xFixed += a->d1x;
    a->x = RoundFixed(a->xFixed);
}

void StepCurve(RActiveEdge* a, int32_t y) {
    CurveStepTo(a, int64_t{y} * 65536);
    a->x = RoundFixed(a->xFixed);
}

void StepCurveInterpolate(RActiveEdge* a, int32_t y) {
    const int64_t target = int64_t{y} * 65536;
    const int64_t x0 = a->xFixed, y0 = a->yFixed;
    CurveStepTo(a, target);
    if (a->yFixed != y0) {
        // The x of the stepped chord at exactly row y.
        const int64_t xi = a->xFixed + Div64(Mul64(target - a->yFixed, a->xFixed - x0), a->yFixed - y0);
        a->x = RoundFixed(xi);
    } else {
        a->x = RoundFixed(a->xFixed);
    }
}

// ---- Fill rules ----

namespace {

// True when c hides a change below it: opaque and not clipped (a clip marker never paints).
inline bool Hides(const RColor* c) { return !c->transparent && !c->clipColor && c->colorType != kVYColorClip; }

void InsertColor(CRaster* r, RColor* c, int32_t x) {
    RColor** link = &r->activeColors;
    bool hidden = false;
    while (*link && (*link)->order >= c->order) {
        if (Hides(*link)) hidden = true;
        link = &(*link)->nextActive;
    }
    if (!hidden) r->PaintSlab(x);
    c->nextActive = *link;
    *link = c;
}

void RemoveColor(CRaster* r, RColor* c, int32_t x) {
    RColor** link = &r->activeColors;
    bool hidden = false;
    while (*link && *link != c) {
        if (Hides(*link)) hidden = true;
        link = &(*link)->nextActive;
    }
    if (!*link) return;  // not on the stack
    if (!hidden) r->PaintSlab(x);
    *link = c->nextActive;
    c->nextActive = nullptr;
}

void ToggleEvenOdd(CRaster* r, RColor* c, int32_t x) {
    if (!c) return;
    if (c->visible == 0) {
        InsertColor(r, c, x);
        c->visible = 1;
    } else {
        RemoveColor(r, c, x);
        c->visible = 0;
    }
}

}  // namespace

void DoEdgeEvenOddRule(CRaster* r, RActiveEdge* a) { ToggleEvenOdd(r, a->color1, a->x); }

void DoEdgeEdgeRule(CRaster* r, RActiveEdge* a) {
    ToggleEvenOdd(r, a->color1, a->x);
    ToggleEvenOdd(r, a->color2, a->x);
}

void DoEdgeWindingRule(CRaster* r, RActiveEdge* a) {
    RColor* c = a->color1;
    if (!c) return;
    if (c->visible != 0) {
        const int32_t v = c->visible + a->dir;
        if (v != 0) {
            c->visible = v;
        } else {
            RemoveColor(r, c, a->x);
            c->visible = 0;
        }
    } else {
        InsertColor(r, c, a->x);
        c->visible = a->dir;
    }
}

}  // namespace flash
