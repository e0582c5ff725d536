// Bounding, evaluation, roots, pinning, splitting and transforming of a path's segments.
#include "effects/path/geometry/segment_geometry.h"

#include <algorithm>
#include <cmath>

#include "effects/path/model/path_model.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

using i128 = __int128;

constexpr int64_t kMax32 = 0x7FFFFFFF;
// Written as a subtraction because the literal 0x80000000 has an unsigned type, so negating it
// would not give a negative number.
constexpr int64_t kMin32 = -0x7FFFFFFF - 1;

Fixed Saturate(i128 v) {
    if (v > kMax32) return static_cast<Fixed>(kMax32);
    if (v < kMin32) return static_cast<Fixed>(kMin32);
    return static_cast<Fixed>(v);
}

// MxMul needs to report a result that is too large, so it tests with this instead of clamping
// through Saturate.
bool Fits32(i128 v) {
    return v >= kMin32 && v <= kMax32;
}

// Floor of v / 2^s for a signed value.
i128 ShiftDown(i128 v, int s) {
    return v >> s;
}

void AddToBox(FixedRect* box, Fixed x, Fixed y) {
    box->left = std::min(box->left, x);
    box->right = std::max(box->right, x);
    box->top = std::min(box->top, y);
    box->bottom = std::max(box->bottom, y);
}

// The extreme value of one axis of a curve whose control lies outside its ends' range.
Fixed Extreme(Fixed p0, Fixed p1, Fixed p2) {
    // With d0 and d2 measured from the control, the derivative vanishes at t = d0 / (d0 + d2), and
    // the value there reduces to p1 + d0 * d2 / (d0 + d2). For 0, 100, 0 both differences are
    // -100, giving 100 + 10000 / -200 = 50. Call it only after Outside has returned true: the
    // differences then have the same sign and neither is 0, so the divisor cannot be 0.
    const i128 d0 = static_cast<i128>(p0) - p1;
    const i128 d2 = static_cast<i128>(p2) - p1;
    return Saturate(p1 + (d0 * d2) / (d0 + d2));
}

bool Outside(Fixed p0, Fixed p1, Fixed p2) {
    // A control level with one end does not count as outside, because the curve is then still
    // monotonic on this axis and the ends alone bound it.
    return p1 < std::min(p0, p2) || p1 > std::max(p0, p2);
}

// Grows the box it is given and never resets it, so BoxPath can accumulate a whole contour. The
// caller must seed the box first.
void UnionCurve(const FixedPoint c[3], FixedRect* box) {
    AddToBox(box, c[0].x, c[0].y);
    AddToBox(box, c[2].x, c[2].y);
    if (Outside(c[0].x, c[1].x, c[2].x)) {
        const Fixed e = Extreme(c[0].x, c[1].x, c[2].x);
        box->left = std::min(box->left, e);
        box->right = std::max(box->right, e);
    }
    if (Outside(c[0].y, c[1].y, c[2].y)) {
        const Fixed e = Extreme(c[0].y, c[1].y, c[2].y);
        box->top = std::min(box->top, e);
        box->bottom = std::max(box->bottom, e);
    }
}

// Square root of a non-negative 128-bit value, rounded down.
unsigned __int128 SquareRoot(unsigned __int128 v) {
    if (v == 0) return 0;
    // The floating-point root is only an estimate, since a long double cannot hold every 128-bit
    // value. The two loops then step it down or up until s * s <= v < (s + 1) * (s + 1), which
    // makes the result exact.
    unsigned __int128 s = static_cast<unsigned __int128>(std::sqrt(static_cast<long double>(v)));
    while (s > 0 && s * s > v) --s;
    while ((s + 1) * (s + 1) <= v) ++s;
    return s;
}

int Sign(int64_t v) {
    return (v > 0) - (v < 0);
}

Fixed Clamp(Fixed v, Fixed lo, Fixed hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

FixedPoint ClampPoint(FixedPoint p, const FixedRect* r) {
    return FixedPoint{Clamp(p.x, r->left, r->right), Clamp(p.y, r->top, r->bottom)};
}

bool Inside(FixedPoint p, const FixedRect* r) {
    return p.x >= r->left && p.x <= r->right && p.y >= r->top && p.y <= r->bottom;
}

bool SamePoint(FixedPoint a, FixedPoint b) {
    return a.x == b.x && a.y == b.y;
}

// Insertion sort of a handful of entries by their t (std::sort on these small arrays trips the compiler's
// bounds warnings).
template <typename T>
void SortByT(T* v, int n) {
    for (int i = 1; i < n; ++i) {
        const T x = v[i];
        int j = i;
        // The strict comparison keeps entries with equal t in the order they were added. With n of
        // 0 or 1 nothing moves.
        for (; j > 0 && x.t < v[j - 1].t; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

}  // namespace

void BoxCurve(const FixedPoint curve[3], FixedRect* box) {
    *box = kVYEmptyPathBox;
    UnionCurve(curve, box);
}

const uint8_t* BoxPath(const uint8_t* contour, const uint8_t* end, FixedRect* box) {
    *box = kVYEmptyPathBox;
    PathContourSpan span;
    // The box was emptied beforehand, so a contour that does not fit leaves no stale bounds
    // behind.
    if (!PathContourAt(contour, end, true, &span)) return nullptr;
    // A lone point has no segment to bound, so its big-endian x and y are read directly and give a
    // box of zero width and height.
    if (span.pointCount == 1) {
        AddToBox(box, LoadBES32(span.points), LoadBES32(span.points + 4));
        return span.next;
    }
    PathWalkState s;
    PathWalkSetup(contour, end, true, true, &s);
    while (PathWalkStep(&s)) {
        if (s.isCurve) {
            // In a curve step the point fields hold the control and curveEnd the end; in a line
            // step the point fields hold the end itself.
            const FixedPoint c[3] = {{s.startX, s.startY}, {s.pointX, s.pointY}, {s.curveEndX, s.curveEndY}};
            UnionCurve(c, box);
        } else {
            AddToBox(box, s.startX, s.startY);
            AddToBox(box, s.pointX, s.pointY);
        }
    }
    return span.next;
}

// Evaluates a + t * (d1 + t * d2), dropping the 30 fraction bits of t after each product. For a =
// 0, b = 0x10000, c = 0 and t = 0x20000000, the inner sum is 0x20000 - 0x10000 = 0x10000 and the
// result 0x8000, or 0.5. Both shifts floor, so the result can be slightly low but not high.
Fixed Parabola(Fixed a, Fixed b, Fixed c, Fract t) {
    if (t == 0) return a;
    if (t == kFract1) return c;
    const i128 d1 = 2 * (static_cast<i128>(b) - a);
    const i128 d2 = static_cast<i128>(a) - 2 * static_cast<i128>(b) + c;
    return Saturate(a + ShiftDown(t * (d1 + ShiftDown(t * d2, 30)), 30));
}

int32_t CurveQuadraticRoot(Fixed a, Fixed b, Fixed c, Fract roots[2]) {
    // A quadratic that is 0 everywhere has no separate roots to list. The loops in PinCurve run
    // zero times for -1, and FindFirstCurveto treats it as no crossing.
    if (a == 0 && b == 0 && c == 0) return -1;
    int32_t count = 0;
    if (a == 0) roots[count++] = 0;
    if (c == 0) roots[count++] = kFract1;
    if (a == 0 && c == 0) return count;
    const i128 A = a, B = b, C = c;
    const i128 quad = A - 2 * B + C;  // the t^2 coefficient
    if (a == 0 || c == 0) {
        // One root is the end; the other is, by the product or the sum of the roots, a single quotient.
        if (quad != 0) {
            // With a = 0 the roots sum to -2b / quad and one of them is 0; with c = 0 their
            // product is a / quad and one of them is 1. For 0, -1, 2, quad is 4 and the other root
            // 2 / 4 = 0.5. The strict range test below keeps an end already stored from being
            // listed twice.
            const i128 other = a == 0 ? ((-2 * B) << 30) / quad : (A << 30) / quad;
            if (other > 0 && other < kFract1) roots[count++] = static_cast<Fract>(other);
        }
        if (count == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
        return count;
    }
    int inside;
    // Neither end is 0 here. Ends of opposite sign force exactly one crossing between them. Ends
    // of equal sign allow a crossing only if the control pulls the other way, and then there are
    // two or none, which the discriminant decides.
    if (Sign(a) != Sign(c)) {
        inside = 1;
    } else if (Sign(b) == -Sign(a)) {
        inside = 2;
    } else {
        return count;
    }
    // The candidates, as Fract parameters (wide: a root outside the curve may be far outside).
    i128 cand[2];
    int n = 0;
    // Only the single-crossing case can get here with quad 0, since a control halfway between two
    // ends of one sign shares that sign. Hence A - C is not 0, while the general form would divide
    // by quad.
    if (quad == 0) {
        // A line: a + 2(b - a)t.
        cand[n++] = (A << 30) / (A - C);
    } else {
        // This is a quarter of the usual discriminant, because the linear coefficient is 2(b - a).
        // For 3, -5, 3 it is 25 - 9 = 16, so s = 4, q = 8 + 4 = 12 and quad = 16. The candidates
        // are then 3 / 12 = 0.25 and 12 / 16 = 0.75. A double root, as for 1, -1, 1, is returned
        // twice, both times as 0.5.
        const i128 disc = B * B - A * C;
        if (disc < 0) return count;
        // s = sqrt(disc) carried with 30 more bits, taking the sign that keeps q away from 0.
        i128 s = static_cast<i128>(SquareRoot(static_cast<unsigned __int128>(disc) << 60));
        if (a < b || (a == b && a < 0)) s = -s;
        const i128 q = ((A - B) << 30) + s;  // q scaled by 2^30
        // q is 0 only when a = b and the discriminant is 0: no root from a / q, the other form gives it.
        if (q != 0) cand[n++] = (A << 60) / q;
        cand[n++] = q / quad;
    }
    auto distance = [](i128 t) -> i128 { return t < 0 ? -t : (t > kFract1 ? t - kFract1 : 0); };
    auto clampT = [](i128 t) { return static_cast<Fract>(t < 0 ? 0 : (t > kFract1 ? kFract1 : t)); };
    Fract found[2];
    if (inside == 1) {
        // The single root is the one inside (rounding may put it a unit outside).
        i128 best = cand[0];
        for (int i = 1; i < n; ++i) {
            if (distance(cand[i]) < distance(best)) best = cand[i];
        }
        found[0] = clampT(best);
        n = 1;
    } else {
        found[0] = clampT(cand[0]);
        found[1] = clampT(cand[n - 1]);
        n = 2;
    }
    for (int i = 0; i < n; ++i) roots[count++] = found[i];
    if (count == 2 && roots[1] < roots[0]) std::swap(roots[0], roots[1]);
    return count;
}

int32_t PinLine(const FixedPoint line[2], FixedPoint output[kVYPinLineMaxPoints], const FixedRect* rect) {
    struct Crossing {
        i128 t;  // the parameter, scaled by 2^32
        FixedPoint p;
    };
    const FixedPoint p0 = line[0], p1 = line[1];
    // Each of the four sides can be crossed once at most.
    Crossing cross[4];
    int n = 0;
    const i128 dx = static_cast<i128>(p1.x) - p0.x;
    const i128 dy = static_cast<i128>(p1.y) - p0.y;
    for (const Fixed X : {rect->left, rect->right}) {
        // The strict test ignores an end lying exactly on the side and also guarantees that dx is
        // not 0, because a vertical line has no value strictly between its ends.
        if (X > std::min(p0.x, p1.x) && X < std::max(p0.x, p1.x)) {
            const i128 num = static_cast<i128>(X) - p0.x;
            // The side's own coordinate is stored exactly and only the other one is computed, so
            // rounding cannot move the point off the side.
            cross[n++] = {(num << 32) / dx, {X, Saturate(p0.y + dy * num / dx)}};
        }
    }
    for (const Fixed Y : {rect->top, rect->bottom}) {
        if (Y > std::min(p0.y, p1.y) && Y < std::max(p0.y, p1.y)) {
            const i128 num = static_cast<i128>(Y) - p0.y;
            cross[n++] = {(num << 32) / dy, {Saturate(p0.x + dx * num / dy), Y}};
        }
    }
    SortByT(cross, n);
    FixedPoint pts[6];
    int m = 0;
    // Clamping sends crossings beyond a corner to that corner, and consecutive repeats are
    // dropped. For a square from 0 to 10 and the line (-5, 5) to (15, 5), the start and first
    // crossing both become (0, 5), the second crossing and end both (10, 5), leaving one segment.
    auto add = [&](FixedPoint p) {
        p = ClampPoint(p, rect);
        if (m == 0 || !SamePoint(pts[m - 1], p)) pts[m++] = p;
    };
    add(p0);
    for (int i = 0; i < n; ++i) add(cross[i].p);
    add(p1);
    m = std::min(m, kVYPinLineMaxPoints);
    for (int i = 0; i < m; ++i) output[i] = pts[i];
    return m - 1;
}

int32_t PinCurve(const FixedPoint curve[3], const FixedRect* rect, uint32_t* kinds,
                 FixedPoint output[kVYPinCurveMaxPoints]) {
    FixedRect box;
    BoxCurve(curve, &box);
    const bool boxInside =
        box.left >= rect->left && box.right <= rect->right && box.top >= rect->top && box.bottom <= rect->bottom;
    if (boxInside || (Inside(curve[0], rect) && Inside(curve[1], rect) && Inside(curve[2], rect))) {
        for (int i = 0; i < 3; ++i) output[i] = curve[i];
        *kinds = 0x40000000;
        return 3;
    }
    const bool overlaps =
        box.left < rect->right && box.right > rect->left && box.top < rect->bottom && box.bottom > rect->top;
    // Touching edges count as no overlap. The curve is then replaced by one line between its
    // clamped ends, and two points are written even when they coincide.
    if (!overlaps) {
        output[0] = ClampPoint(curve[0], rect);
        output[1] = ClampPoint(curve[2], rect);
        *kinds = 0;
        return 2;
    }
    struct Stop {
        Fract t;
        FixedPoint p;
    };
    // Two ends plus up to two roots on each of four sides make ten stops. That gives at most nine
    // pieces, so 1 + 9 * 2 = 19 points bound the output.
    Stop stops[10];
    int n = 0;
    stops[n++] = {0, ClampPoint(curve[0], rect)};
    const Fixed x0 = curve[0].x, x1 = curve[1].x, x2 = curve[2].x;
    const Fixed y0 = curve[0].y, y1 = curve[1].y, y2 = curve[2].y;
    // Shifts a coordinate so that the side lies at 0, which turns a crossing into a root.
    auto rel = [](Fixed v, Fixed side) { return Saturate(static_cast<i128>(v) - side); };
    for (const Fixed X : {rect->left, rect->right}) {
        if (X > box.left && X < box.right) {
            Fract r[2];
            const int32_t k = CurveQuadraticRoot(rel(x0, X), rel(x1, X), rel(x2, X), r);
            for (int32_t i = 0; i < k; ++i) {
                stops[n++] = {r[i], {X, Clamp(Parabola(y0, y1, y2, r[i]), rect->top, rect->bottom)}};
            }
        }
    }
    for (const Fixed Y : {rect->top, rect->bottom}) {
        if (Y > box.top && Y < box.bottom) {
            Fract r[2];
            const int32_t k = CurveQuadraticRoot(rel(y0, Y), rel(y1, Y), rel(y2, Y), r);
            for (int32_t i = 0; i < k; ++i) {
                stops[n++] = {r[i], {Clamp(Parabola(x0, x1, x2, r[i]), rect->left, rect->right), Y}};
            }
        }
    }
    // The start is left out of the sort and the end is appended after it, so both keep their
    // places even when a crossing has t equal to 0 or 1.0.
    SortByT(stops + 1, n - 1);
    stops[n++] = {kFract1, ClampPoint(curve[2], rect)};
    int m = 0;
    output[m++] = stops[0].p;
    uint32_t bits = 0;
    int bit = 30;
    for (int i = 0; i + 1 < n; ++i) {
        const Stop& a = stops[i];
        const Stop& b = stops[i + 1];
        // Stretches outside the rectangle often collapse onto one corner or one side point, and
        // such pieces must take no bit in kinds.
        if (SamePoint(a.p, b.p)) continue;
        const Fract tm = static_cast<Fract>((static_cast<int64_t>(a.t) + b.t) / 2);
        const FixedPoint mid{Parabola(x0, x1, x2, tm), Parabola(y0, y1, y2, tm)};
        // No side is crossed between consecutive stops, so the middle of the stretch tells on
        // which side of the rectangle's boundary all of it lies.
        if (a.t != b.t && Inside(mid, rect)) {
            // A quadratic's middle point is (start + 2 * control + end) / 4, so the control is 2 *
            // mid - start / 2 - end / 2. Ends at 0 with a middle of 50 give 100.
            const FixedPoint control{Saturate(2 * static_cast<i128>(mid.x) - (a.p.x >> 1) - (b.p.x >> 1)),
                                     Saturate(2 * static_cast<i128>(mid.y) - (a.p.y >> 1) - (b.p.y >> 1))};
            output[m++] = control;
            output[m++] = b.p;
            // For line, curve, line the bits stand at 30, 29 and 27, so kinds becomes 0x20000000.
            bits |= 1u << bit;
            bit -= 2;
        } else {
            output[m++] = b.p;
            bit -= 1;
        }
    }
    *kinds = bits;
    return m;
}

int32_t FlipAndBreakCurve(FixedPoint curve[3], FixedPoint second[3]) {
    if (curve[0].y > curve[2].y) std::swap(curve[0], curve[2]);
    const FixedPoint p0 = curve[0], p1 = curve[1], p2 = curve[2];
    if (p1.y >= p0.y && p1.y <= p2.y) return 0;
    const i128 quad = static_cast<i128>(p0.y) - 2 * static_cast<i128>(p1.y) + p2.y;
    const i128 d01 = static_cast<i128>(p0.y) - p1.y;
    const i128 t = (d01 << 30) / quad;  // strictly inside (0, 1.0): the control lies outside the ends
    const Fract tf = static_cast<Fract>(t);
    FixedPoint split;
    split.x = Parabola(p0.x, p1.x, p2.x, tf);
    // Measures the extremum from the nearer end; 0x20000000 is 0.5. For heights 0, 30, 10, d01 =
    // -30, d21 = -20 and quad = -50, so t is 0.6 and the split lies at 10 - 400 / -50 = 18.
    if (t > 0x20000000) {
        const i128 d21 = static_cast<i128>(p2.y) - p1.y;
        split.y = Saturate(p2.y - d21 * d21 / quad);
    } else {
        split.y = Saturate(p0.y - ShiftDown(d01 * t, 30));
    }
    // The tangent at the extremum is horizontal, so both new controls take the split's y exactly,
    // which keeps each piece monotonic. Their x values are the usual subdivision points on the
    // lines from each end to the old control.
    const FixedPoint c1{Saturate(p0.x + ShiftDown((static_cast<i128>(p1.x) - p0.x) * t, 30)), split.y};
    const FixedPoint c2{Saturate(p2.x + ShiftDown((static_cast<i128>(p1.x) - p2.x) * (kFract1 - t), 30)), split.y};
    if (p1.y < p0.y) {
        // The split point is the top: the curve climbs to it, then runs down to the end.
        curve[0] = split;
        curve[1] = c2;
        curve[2] = p2;
        second[0] = split;
        second[1] = c1;
        second[2] = p0;
    } else {
        // The split point is the bottom: the curve runs down to it, then climbs to the end.
        curve[0] = p0;
        curve[1] = c1;
        curve[2] = split;
        second[0] = p2;
        second[1] = c2;
        second[2] = split;
    }
    return 1;
}

int32_t MxMul(const MatrixRecord* matrix, int16_t matrixType, FixedPoint* points, int32_t count) {
    // Points act as row vectors: m[2] holds the translation and the third column the perspective
    // terms.
    const auto& m = matrix->matrix;
    for (int32_t i = 0; i < count; ++i) {
        const i128 x = points[i].x, y = points[i].y;
        i128 nx, ny;
        switch (matrixType) {
            case kIdentityMatrixType:
                return 0;
            case kTranslateMatrixType:
                nx = x + m[2][0];
                ny = y + m[2][1];
                break;
            case kScaleMatrixType:
                nx = ShiftDown(x * m[0][0], 16);
                ny = ShiftDown(y * m[1][1], 16);
                break;
            case kScaleTranslateMatrixType:
                nx = ShiftDown(x * m[0][0], 16) + m[2][0];
                ny = ShiftDown(y * m[1][1], 16) + m[2][1];
                break;
            case kLinearMatrixType:
            case kLinearTranslateMatrixType:
                nx = ShiftDown(x * m[0][0] + y * m[1][0], 16) + m[2][0];
                ny = ShiftDown(x * m[0][1] + y * m[1][1], 16) + m[2][1];
                break;
            case kPerspectiveMatrixType: {
                // The divisor is brought to 16 fraction bits: the products lose 30, and m[2][2]
                // loses 14 after adding 0x2000, half of the last kept unit. An m[2][2] of
                // 0x40000000 alone gives 0x10000, or 1.0. The numerators carry 32 fraction bits,
                // so the quotients are Fixed again.
                const i128 d = ShiftDown(x * m[0][2], 30) + ShiftDown(y * m[1][2], 30) +
                               ShiftDown(static_cast<i128>(m[2][2]) + 0x2000, 14);
                if (d <= 0) return 1;
                nx = (x * m[0][0] + y * m[1][0] + static_cast<i128>(kFixed1) * m[2][0]) / d;
                ny = (x * m[0][1] + y * m[1][1] + static_cast<i128>(kFixed1) * m[2][1]) / d;
                break;
            }
            default:
                return 1;
        }
        // Both coordinates are tested before either is stored, so a point is never left half
        // transformed.
        if (!Fits32(nx) || !Fits32(ny)) return 1;
        points[i].x = static_cast<Fixed>(nx);
        points[i].y = static_cast<Fixed>(ny);
    }
    return 0;
}
