/*
 * Builds, splits, transforms and measures quadratic segments in integer coordinates with 16.16
 * parameters. Point sums and differences are formed in 64 bits and clamped, so extreme coordinates
 * saturate instead of wrapping. Lengths come from a forward-difference stepper: CurveInitStepper
 * must fill it before CurveStep is called, and CurveStep then returns 0 once the steps are used
 * up. The ray test splits a curve by recursive halving until the anchors alone can settle a piece.
 * Nothing is kept between calls.
 */
#include "flash/geom/curve.h"

#include "flash/geom/fixed.h"

namespace flash {

namespace {

int32_t Sat(int64_t v) {
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
// The shift rounds down, also for negative sums: Mid(-1, 0) is -1, not 0.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); }
SPOINT MidPoint(const SPOINT& a, const SPOINT& b) { return SPOINT{Mid(a.x, b.x), Mid(a.y, b.y)}; }
SPOINT Diff(const SPOINT& a, const SPOINT& b) { return SPOINT{Sat(int64_t{a.x} - b.x), Sat(int64_t{a.y} - b.y)}; }
SPOINT Sum(const SPOINT& a, const SPOINT& b) { return SPOINT{Sat(int64_t{a.x} + b.x), Sat(int64_t{a.y} + b.y)}; }

constexpr int kVYXRayMaxDepth = 12;
constexpr int32_t kVYXRaySplitDiagonal = 4;
constexpr int32_t kVYExtremeMinDeviation = 7;
constexpr int kVYLengthSteps = 16;

}  // namespace

void CurveSetLine(const SPOINT* p1, const SPOINT* p2, CURVE* c) {
    // The points are copied before anything is stored because they may be the curve's own anchors,
    // as when a line is turned round in place.
    const SPOINT a = *p1, b = *p2;
    c->anchor1 = a;
    c->anchor2 = b;
    c->control = MidPoint(a, b);
    c->isLine = 1;
}

void CurveSet(const SPOINT* p1, const SPOINT* control, const SPOINT* p2, CURVE* c) {
    const SPOINT a = *p1, k = *control, b = *p2;
    c->anchor1 = a;
    c->control = k;
    c->anchor2 = b;
    c->isLine = 0;
}

void CurveBounds(const CURVE* c, SRECT* r) {
    RectSetPoint2(&c->anchor1, &c->anchor2, r);
    if (!c->isLine) RectUnionPoint(&c->control, r);
}

// Returns the approximate distance from the chord's middle to the control, which is twice the gap
// between chord and curve at t = 0.5. Anchors (0, 0) and (100, 0) with control (50, 40) give 40,
// while the curve passes through (50, 20).
int32_t CurveFlatness(const CURVE* c) {
    if (c->isLine) return 0;
    const SPOINT d = Diff(MidPoint(c->anchor1, c->anchor2), c->control);
    return PointFastLength(&d);
}

int CurveIsExtreme(const CURVE* c) {
    if (c->isLine) return 0;
    const SPOINT m = MidPoint(c->anchor1, c->anchor2);
    const int32_t d = PointFastDistance(&c->control, &m);
    if (d < kVYExtremeMinDeviation) return 0;
    // The control must lie more than half a chord away: over a chord of 100, a deviation of 60
    // qualifies and 40 does not.
    return int64_t{PointFastDistance(&c->anchor1, &c->anchor2)} < 2 * int64_t{d};
}

void CurveDivide(const CURVE* c, int32_t t, CURVE* c1, CURVE* c2) {
    const CURVE in = *c;
    SPOINT q0, q1, m;
    // PointAverage weights its first point by t, so the far end of each leg goes first; swapped
    // arguments would split at 1 - t.
    PointAverage(&in.control, &in.anchor1, t, &q0);
    PointAverage(&in.anchor2, &in.control, t, &q1);
    PointAverage(&q1, &q0, t, &m);
    *c1 = CURVE{in.anchor1, q0, m, in.isLine};
    *c2 = CURVE{m, q1, in.anchor2, in.isLine};
}

void CurveDivide(const CURVE* c, CURVE* c1, CURVE* c2) {
    const CURVE in = *c;
    const SPOINT q0 = MidPoint(in.anchor1, in.control), q1 = MidPoint(in.control, in.anchor2);
    const SPOINT m = MidPoint(q0, q1);
    *c1 = CURVE{in.anchor1, q0, m, in.isLine};
    *c2 = CURVE{m, q1, in.anchor2, in.isLine};
}

void CurveReverse(const CURVE* c, CURVE* out) {
    const CURVE in = *c;
    *out = CURVE{in.anchor2, in.control, in.anchor1, in.isLine};
}

void CurveAdjust(const CURVE* c, const SPOINT* p1, const SPOINT* p2, CURVE* out) {
    const CURVE in = *c;
    const SPOINT n1 = *p1, n2 = *p2;
    const int32_t oldChord = PointDistance(&in.anchor1, &in.anchor2);
    const int32_t s = oldChord == 0 ? 0x10000 : FixedDiv(PointDistance(&n1, &n2), oldChord);
    const SPOINT u = Diff(in.control, in.anchor1), v = Diff(in.control, in.anchor2);
    SPOINT scaled, control;
    // The control keeps its offset from the anchor it is farther from, scaled by the chord ratio
    // but not rotated; a tie uses the second anchor. Moving (0, 0), (50, 40), (100, 0) to anchors
    // (0, 0) and (200, 0) gives s = 2.0 and control (200, 0) + (-100, 80) = (100, 80).
    if (PointFastLength(&u) > PointFastLength(&v)) {
        PointScale(&u, s, &scaled);
        control = Sum(n1, scaled);
    } else {
        PointScale(&v, s, &scaled);
        control = Sum(n2, scaled);
    }
    *out = CURVE{n1, control, n2, 0};
}

int CurveXRaySect(const CURVE* c, const SPOINT* p, int depth) {
    SRECT box;
    CurveBounds(c, &box);
    // The y range is half open, so a vertex shared by two stacked segments counts once: at p->y =
    // 10, a segment over 0..10 is rejected here and one over 10..20 is counted.
    if (box.xmax < p->x || box.ymin > p->y || p->y >= box.ymax) return 0;
    // A point outside the box at this stage has the whole piece to its right, so no split is
    // needed. Depth and box diagonal bound the recursion.
    if (RectPointIn(&box, p) && depth < kVYXRayMaxDepth && RectSize(&box) > kVYXRaySplitDiagonal) {
        CURVE c1, c2;
        CurveDivide(c, &c1, &c2);
        return CurveXRaySect(&c1, p, depth + 1) + CurveXRaySect(&c2, p, depth + 1);
    }
    const int32_t y0 = c->anchor1.y, y1 = c->anchor2.y;
    if (y0 == y1) return 0;
    const int32_t lo = y0 < y1 ? y0 : y1, hi = y0 < y1 ? y1 : y0;
    // Anchors on the same side of the ray mean an even number of crossings; counting them as 0
    // keeps the parity.
    return lo <= p->y && p->y < hi;
}

void CurveTransform(const CURVE* c, const MATRIX* m, CURVE* out) {
    const CURVE in = *c;
    MatrixTransformPoint(m, &in.anchor1, &out->anchor1);
    MatrixTransformPoint(m, &in.control, &out->control);
    MatrixTransformPoint(m, &in.anchor2, &out->anchor2);
    out->isLine = in.isLine;
}

void CurveCalcPoint(const CURVE* c, int32_t t, SPOINT* out) {
    // The middle needs no fixed-point products. Division truncates toward zero while MidPoint
    // rounds down, so the result can differ by one unit from the point where CurveDivide halves
    // the curve.
    if (t == 0x8000) {
        out->x = Sat((int64_t{c->anchor1.x} + 2 * int64_t{c->control.x} + c->anchor2.x) / 4);
        out->y = Sat((int64_t{c->anchor1.y} + 2 * int64_t{c->control.y} + c->anchor2.y) / 4);
        return;
    }
    const int32_t t2 = FixedMul(t, t);
    auto axis = [&](int32_t x0, int32_t x1, int32_t x2) {
        return Sat(int64_t{FixedMul(t2, Sat(int64_t{x0} - 2 * int64_t{x1} + x2))} -
                   2 * int64_t{FixedMul(t, Sat(int64_t{x0} - x1))} + x0);
    };
    out->x = axis(c->anchor1.x, c->control.x, c->anchor2.x);
    out->y = axis(c->anchor1.y, c->control.y, c->anchor2.y);
}

void CurveInitStepper(const CURVE* c, uint16_t n, CURVE_STEPPER* s) {
    const SPOINT a = Sum(Diff(c->anchor1, Sum(c->control, c->control)), c->anchor2);
    const SPOINT twice = Diff(c->control, c->anchor1);
    const SPOINT b = Sum(twice, twice);
    s->count = n;
    s->t = 0;
    s->pos = SPOINT{Sat(int64_t{c->anchor1.x} * 16), Sat(int64_t{c->anchor1.y} * 16)};
    s->pt = s->prevPt = c->anchor1;
    if (n == 0) {
        s->dt = 0;
        s->d1 = s->d2 = SPOINT{0, 0};
        return;
    }
    s->dt = FixedDiv(1, n);
    // With 16 steps dt is 0x1000, so d1 becomes b itself and d2 becomes a / 8, both in sixteenths.
    PointScale(&b, Sat(int64_t{s->dt} * 16), &s->d1);
    PointScale(&a, Sat(int64_t{FixedMul(s->dt, s->dt)} * 32), &s->d2);
}

int CurveStep(CURVE_STEPPER* s) {
    if (s->count <= 0) return 0;
    // The position must advance by the old d1 before d2 is added to it; the reverse order would
    // trace another curve.
    s->pos = Sum(s->pos, s->d1);
    s->d1 = Sum(s->d1, s->d2);
    s->t += s->dt;
    s->prevPt = s->pt;
    s->pt = SPOINT{s->pos.x >> 4, s->pos.y >> 4};
    s->count -= 1;
    return 1;
}

int32_t CurveLength(const CURVE* c) {
    if (c->isLine) return PointDistance(&c->anchor1, &c->anchor2);
    CURVE_STEPPER s;
    CurveInitStepper(c, kVYLengthSteps, &s);
    int64_t sum = 0;
    while (CurveStep(&s)) sum += PointDistance(&s.prevPt, &s.pt);
    return Sat(sum);
}

int32_t CurveFindLength(const CURVE* c, int32_t length) {
    if (length <= 0) return 0;
    int32_t t;
    if (c->isLine) {
        const int32_t chord = PointDistance(&c->anchor1, &c->anchor2);
        t = chord == 0 ? 0x10000 : FixedDiv(length, chord);
    } else {
        CURVE_STEPPER s;
        CurveInitStepper(c, kVYLengthSteps, &s);
        int64_t sum = 0;
        t = 0x10000;
        // Walks chords until their sum reaches the length, then steps back by the overshoot's
        // share of the last one. With pieces of 10 and length 25, the third step overshoots by 5,
        // so t = 0x3000 - 0x800 = 0x2800. A length beyond the curve leaves t at 0x10000.
        while (CurveStep(&s)) {
            const int32_t piece = PointDistance(&s.prevPt, &s.pt);
            sum += piece;
            if (sum >= length) {
                // A zero-length piece cannot reach the length by itself: its parameter is its end.
                t = piece == 0 ? s.t : s.t - FixedMul(s.dt, FixedDiv(Sat(sum - length), piece));
                break;
            }
        }
    }
    return t < 0 ? 0 : t > 0x10000 ? 0x10000 : t;
}

}  // namespace flash
