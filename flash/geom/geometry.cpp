/*
 * Supplies the point, rectangle and matrix operations that the curve code builds on, over integer
 * coordinates and 16.16 factors. Results are formed in 64 bits and mostly clamped to 32, so large
 * inputs saturate. Empty rectangles carry a marker value in xmin, which the rectangle functions
 * test before using the edges and keep from arising by accident when edges move. Matrices map x to
 * a x + c y + tx and y to b x + d y + ty, and lengths rest on a distance table computed at compile
 * time.
 */
#include "flash/geom/geometry.h"

#include <array>

#include "flash/geom/fixed.h"

namespace flash {

namespace {

constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = static_cast<int32_t>(0x80000000u);

int32_t Sat(int64_t v) { return v > kMax ? kMax : v < kMin ? kMin : static_cast<int32_t>(v); }
// Returns 64 bits because the magnitude of the lowest 32-bit value, 2^31, does not fit in an
// int32_t.
int64_t Abs64(int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; }

// Finds the integer square root, rounded down, one binary digit at a time: n holds the remainder,
// r the root so far, and bit walks down the powers of four. It is constexpr so that the distance
// table needs no start-up code.
constexpr uint64_t ISqrt(uint64_t n) {
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (n >= r + bit) {
            n -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

// round(sqrt(1 + (i/64)^2) x 2^20) = (isqrt(4N) + 1) / 2 with N = 2^40 + i^2 2^28.
constexpr std::array<uint32_t, 66> MakeDistanceTable() {
    std::array<uint32_t, 66> t{};
    for (uint64_t i = 0; i <= 64; ++i) {
        const uint64_t n4 = (uint64_t{1} << 42) + i * i * (uint64_t{1} << 30);
        // The root of 4N is twice the wanted value, so adding 1 and halving rounds to nearest. For
        // i = 64 the root is 2965820, which gives 1482910, or 0x16A09E.
        t[i] = static_cast<uint32_t>((ISqrt(n4) + 1) / 2);
    }
    // Equal legs select entry 64, and the interpolation also reads the entry after it; this copy
    // keeps that read inside the table.
    t[65] = t[64];
    return t;
}

constexpr std::array<uint32_t, 66> kDistance = MakeDistanceTable();
static_assert(kDistance[0] == 0x100000 && kDistance[64] == 0x16A09E);

// A product of a 64-bit magnitude (up to 2^31) and a 16.16 factor, rounded as FixedMul.
int64_t MulFixed64(int64_t a, int64_t b) {
    return (a * b + 0x8000) >> 16;
}

}  // namespace

const uint32_t gDistanceTable[66] = {
#define D(i) kDistance[i]
    D(0),  D(1),  D(2),  D(3),  D(4),  D(5),  D(6),  D(7),  D(8),  D(9),  D(10), D(11),
    D(12), D(13), D(14), D(15), D(16), D(17), D(18), D(19), D(20), D(21), D(22), D(23),
    D(24), D(25), D(26), D(27), D(28), D(29), D(30), D(31), D(32), D(33), D(34), D(35),
    D(36), D(37), D(38), D(39), D(40), D(41), D(42), D(43), D(44), D(45), D(46), D(47),
    D(48), D(49), D(50), D(51), D(52), D(53), D(54), D(55), D(56), D(57), D(58), D(59),
    D(60), D(61), D(62), D(63), D(64), D(65),
#undef D
};

int32_t Hypotenuse(int32_t dx, int32_t dy) {
    const int64_t ax = Abs64(dx), ay = Abs64(dy);
    const int64_t big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    // Two zero legs would otherwise divide by zero.
    if (big == 0) return 0;
    const int64_t r = (small << 16) / big;  // FixedDiv(m, M), 0..0x10000
    const int64_t i = r >> 10, f = r & 0x3FF;
    // The weights f and 1024 - f add 10 bits to the table's 20, so dropping 14 leaves a 16.16
    // factor.
    const int64_t g = ((1024 - f) * gDistanceTable[i] + f * gDistanceTable[i + 1]) >> 14;
    // The diagonal can exceed 32 bits even when both legs fit, so the product is saturated here.
    return Sat(MulFixed64(big, g));
}

// ---- Points ----

void PointScale(const SPOINT* p, int32_t s, SPOINT* out) {
    out->x = FixedMul(s, p->x);
    out->y = FixedMul(s, p->y);
}

// Returns b + t (a - b), so t = 0 gives b and t = 0x10000 gives a. Both coordinates are computed
// before either is stored, which lets out be one of the inputs.
void PointAverage(const SPOINT* a, const SPOINT* b, int32_t t, SPOINT* out) {
    const int32_t x = Sat(int64_t{b->x} + FixedMul(t, Sat(int64_t{a->x} - b->x)));
    const int32_t y = Sat(int64_t{b->y} + FixedMul(t, Sat(int64_t{a->y} - b->y)));
    out->x = x;
    out->y = y;
}

int32_t PointFastLength(const SPOINT* v) {
    const int64_t ax = Abs64(v->x), ay = Abs64(v->y);
    // Adds the longer leg and half the shorter one, avoiding the table and the division. The
    // estimate does not fall below the true length except by saturation: (30, 40) gives 55 where
    // Hypotenuse gives 50.
    return Sat(ax + ay - ((ax < ay ? ax : ay) >> 1));
}

int32_t PointFastDistance(const SPOINT* a, const SPOINT* b) {
    const SPOINT d{Sat(int64_t{a->x} - b->x), Sat(int64_t{a->y} - b->y)};
    return PointFastLength(&d);
}

int32_t PointLength(const SPOINT* v) { return Hypotenuse(v->x, v->y); }

int32_t PointDistance(const SPOINT* a, const SPOINT* b) {
    return Hypotenuse(Sat(int64_t{a->x} - b->x), Sat(int64_t{a->y} - b->y));
}

void PointNormalize(SPOINT* v, int32_t length) {
    const int32_t h = PointLength(v);
    // A zero vector has no direction and stays as it is. Otherwise both coordinates are scaled by
    // length / h: (30, 40) brought to length 100 becomes (60, 80).
    if (h == 0) return;
    const int32_t f = FixedDiv(length, h);
    v->x = FixedMul(f, v->x);
    v->y = FixedMul(f, v->y);
}

// With a null origin, p itself is taken as the vector. The result is in 16.16 degrees, measured
// from +x toward +y.
int32_t PointAngle(const SPOINT* p, const SPOINT* origin) {
    if (!origin) return _FPATan2(p->y, p->x, 16, 16);
    return _FPATan2(Sat(int64_t{p->y} - origin->y), Sat(int64_t{p->x} - origin->x), 16, 16);
}

// The inverse of PointAngle: length 100 at 0x5A0000 (90 degrees) gives (0, 100), moved by the
// origin if there is one.
void PointPolar(int32_t length, int32_t angle, const SPOINT* origin, SPOINT* out) {
    int64_t x = FixedMul(length, _FPCos(angle, 16, 16));
    int64_t y = FixedMul(length, _FPSin(angle, 16, 16));
    if (origin) {
        x += origin->x;
        y += origin->y;
    }
    out->x = Sat(x);
    out->y = Sat(y);
}

namespace {
int32_t ShiftCoordinate(int32_t v, int n) {
    // A shift of 32 already saturates every nonzero coordinate, and the capped product still fits
    // in 64 bits.
    if (n >= 0) return Sat(int64_t{v} * (int64_t{1} << (n > 32 ? 32 : n)));
    const int k = -n > 32 ? 32 : -n;
    // Half of the last kept unit is added before the arithmetic shift, so halves round upward:
    // shifting by -1 takes 5 to 3 and -5 to -2.
    return static_cast<int32_t>((int64_t{v} + (int64_t{1} << (k - 1))) >> k);
}
}  // namespace

void PointShift(const SPOINT* p, int n, SPOINT* out) {
    out->x = ShiftCoordinate(p->x, n);
    out->y = ShiftCoordinate(p->y, n);
}

// ---- Rectangles ----

void RectSet(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SRECT* r) {
    // Accepts the corners in any order and stores them sorted, which the other rectangle functions
    // rely on.
    r->xmin = x1 < x2 ? x1 : x2;
    r->xmax = x1 < x2 ? x2 : x1;
    r->ymin = y1 < y2 ? y1 : y2;
    r->ymax = y1 < y2 ? y2 : y1;
}

void RectSetEmpty(SRECT* r) { r->xmin = r->xmax = r->ymin = r->ymax = kVYRectEmpty; }

void RectSetPoint(const SPOINT* p, SRECT* r) {
    r->xmin = r->xmax = p->x;
    r->ymin = r->ymax = p->y;
}

void RectSetPoint2(const SPOINT* p1, const SPOINT* p2, SRECT* r) { RectSet(p1->x, p1->y, p2->x, p2->y, r); }

void RectSetHuge(SRECT* r) {
    r->xmin = r->ymin = -0x400000;
    r->xmax = r->ymax = 0x3FFFFF;
}

// An empty rectangle is neutral here: the other operand is returned unchanged. Without these tests
// the marker would enter the minimum as a real coordinate and stretch the union.
void RectUnion(const SRECT* a, const SRECT* b, SRECT* out) {
    if (RectIsEmpty(a)) {
        *out = *b;
    } else if (RectIsEmpty(b)) {
        *out = *a;
    } else {
        const SRECT u{a->xmin < b->xmin ? a->xmin : b->xmin, a->xmax > b->xmax ? a->xmax : b->xmax,
                      a->ymin < b->ymin ? a->ymin : b->ymin, a->ymax > b->ymax ? a->ymax : b->ymax};
        *out = u;
    }
}

void RectUnionPoint(const SPOINT* p, SRECT* r) {
    // The first point added to an empty rectangle replaces it, so a bounding box can be grown from
    // RectSetEmpty, as MatrixTransformRect does.
    if (RectIsEmpty(r)) {
        RectSetPoint(p, r);
        return;
    }
    if (p->x < r->xmin) r->xmin = p->x;
    if (p->x > r->xmax) r->xmax = p->x;
    if (p->y < r->ymin) r->ymin = p->y;
    if (p->y > r->ymax) r->ymax = p->y;
}

void RectIntersect(const SRECT* a, const SRECT* b, SRECT* out) {
    if (RectIsEmpty(a) || RectIsEmpty(b)) {
        RectSetEmpty(out);
        return;
    }
    const SRECT r{a->xmin > b->xmin ? a->xmin : b->xmin, a->xmax < b->xmax ? a->xmax : b->xmax,
                  a->ymin > b->ymin ? a->ymin : b->ymin, a->ymax < b->ymax ? a->ymax : b->ymax};
    // Rectangles that share just an edge or a corner give a result of zero width or height, not an
    // empty one; only crossed edges mean there is no overlap.
    if (r.xmin > r.xmax || r.ymin > r.ymax || r.xmin == kVYRectEmpty) {
        RectSetEmpty(out);
        return;
    }
    *out = r;
}

int RectTestIntersect(const SRECT* a, const SRECT* b) {
    if (RectIsEmpty(a) || RectIsEmpty(b)) return 0;
    // Edges are inclusive, so touching rectangles intersect, in agreement with RectIntersect.
    return a->xmin <= b->xmax && b->xmin <= a->xmax && a->ymin <= b->ymax && b->ymin <= a->ymax;
}

int RectPointIn(const SRECT* r, const SPOINT* p) {
    if (RectIsEmpty(r)) return 0;
    // All four edges belong to the rectangle. CurveXRaySect needs a half-open y range and tests
    // that separately beforehand.
    return r->xmin <= p->x && p->x <= r->xmax && r->ymin <= p->y && p->y <= r->ymax;
}

int RectEqual(const SRECT* a, const SRECT* b, int32_t tol) {
    const bool ea = RectIsEmpty(a), eb = RectIsEmpty(b);
    // Emptiness is compared before coordinates: two empty rectangles are equal under any
    // tolerance, and an empty one never equals a nonempty one.
    if (ea || eb) return ea && eb;
    return (int64_t{a->xmin} - b->xmin <= tol && int64_t{b->xmin} - a->xmin <= tol &&
                       int64_t{a->xmax} - b->xmax <= tol && int64_t{b->xmax} - a->xmax <= tol &&
                       int64_t{a->ymin} - b->ymin <= tol && int64_t{b->ymin} - a->ymin <= tol &&
                       int64_t{a->ymax} - b->ymax <= tol && int64_t{b->ymax} - a->ymax <= tol);
}

void RectOffset(int32_t dx, int32_t dy, SRECT* r) {
    if (RectIsEmpty(r)) return;
    r->xmin = Sat(int64_t{r->xmin} + dx);
    r->xmax = Sat(int64_t{r->xmax} + dx);
    r->ymin = Sat(int64_t{r->ymin} + dy);
    r->ymax = Sat(int64_t{r->ymax} + dy);
    if (r->xmin == kVYRectEmpty) r->xmin = kMin + 1;  // never turns into the empty marker
}

void RectInset(int32_t d, SRECT* r) {
    if (RectIsEmpty(r)) return;
    // The moved edges stay in 64 bits until they have been compared, so clamping cannot hide that
    // they crossed. A width of 10 inset by 5 leaves zero width, inset by 6 it turns empty. A
    // negative d enlarges the rectangle.
    const int64_t xmin = int64_t{r->xmin} + d, xmax = int64_t{r->xmax} - d;
    const int64_t ymin = int64_t{r->ymin} + d, ymax = int64_t{r->ymax} - d;
    if (xmin > xmax || ymin > ymax) {
        RectSetEmpty(r);
        return;
    }
    r->xmin = Sat(xmin);
    r->xmax = Sat(xmax);
    r->ymin = Sat(ymin);
    r->ymax = Sat(ymax);
    if (r->xmin == kVYRectEmpty) r->xmin = kMin + 1;
}

// Codes 0 to 3 go round the corners from (xmin, ymax), 4 to 7 go round the edge middles from the
// ymax edge, and anything else is the centre. MatrixTransformRect depends on 0 to 3 being the
// corners, and RectOppositePoint on the whole numbering.
void RectGetPoint(const SRECT* r, int which, SPOINT* out) {
    const int32_t mx = static_cast<int32_t>((int64_t{r->xmin} + r->xmax) >> 1);
    const int32_t my = static_cast<int32_t>((int64_t{r->ymin} + r->ymax) >> 1);
    switch (which) {
        case 0: *out = {r->xmin, r->ymax}; break;
        case 1: *out = {r->xmax, r->ymax}; break;
        case 2: *out = {r->xmax, r->ymin}; break;
        case 3: *out = {r->xmin, r->ymin}; break;
        case 4: *out = {mx, r->ymax}; break;
        case 5: *out = {r->xmax, my}; break;
        case 6: *out = {mx, r->ymin}; break;
        case 7: *out = {r->xmin, my}; break;
        default: *out = {mx, my}; break;
    }
}

// Opposite codes lie two apart within each group of four, and the centre is its own opposite.
int RectOppositePoint(int which) {
    switch (which) {
        case 0: return 2;
        case 1: return 3;
        case 2: return 0;
        case 3: return 1;
        case 4: return 6;
        case 5: return 7;
        case 6: return 4;
        case 7: return 5;
        default: return 8;
    }
}

// The size is the length of the diagonal, so a flat box still has one: 30 by 40 gives 50 and 30 by
// 0 gives 30.
int32_t RectSize(const SRECT* r) {
    if (RectIsEmpty(r)) return 0;
    return Hypotenuse(Sat(int64_t{r->xmax} - r->xmin), Sat(int64_t{r->ymax} - r->ymin));
}

// Measures the gap on each axis, zero where the ranges overlap or touch, and joins the two as legs
// of a right triangle. Gaps of 3 and 4 give 5; rectangles that overlap give 0.
int32_t RectDistance(const SRECT* a, const SRECT* b) {
    int64_t gx = 0, gy = 0;
    if (int64_t{a->xmin} - b->xmax > 0) gx = int64_t{a->xmin} - b->xmax;
    else if (int64_t{b->xmin} - a->xmax > 0) gx = int64_t{b->xmin} - a->xmax;
    if (int64_t{a->ymin} - b->ymax > 0) gy = int64_t{a->ymin} - b->ymax;
    else if (int64_t{b->ymin} - a->ymax > 0) gy = int64_t{b->ymin} - a->ymax;
    return Hypotenuse(Sat(gx), Sat(gy));
}

void RectShift(const SRECT* r, int n, SRECT* out) {
    if (RectIsEmpty(r)) {
        *out = *r;
        return;
    }
    out->xmin = ShiftCoordinate(r->xmin, n);
    out->xmax = ShiftCoordinate(r->xmax, n);
    out->ymin = ShiftCoordinate(r->ymin, n);
    out->ymax = ShiftCoordinate(r->ymax, n);
    // Saturation can push xmin onto the marker value, which would make a real rectangle read as
    // empty.
    if (out->xmin == kVYRectEmpty) out->xmin = kMin + 1;
}

void RectCenter(const SRECT* r, SPOINT* p) {
    if (RectIsEmpty(r)) {
        *p = {0, 0};
        return;
    }
    // Half the extent is added to the lower edge in 64 bits, because both the extent and the sum
    // of the edges can exceed 32 bits.
    p->x = static_cast<int32_t>(r->xmin + (int64_t{r->xmax} - r->xmin) / 2);
    p->y = static_cast<int32_t>(r->ymin + (int64_t{r->ymax} - r->ymin) / 2);
}

// RectSetEmpty makes all four fields equal, so its result measures (0, 0) without a separate test.
void RectSizePoint(const SRECT* r, SPOINT* p) {
    p->x = Sat(int64_t{r->xmax} - r->xmin);
    p->y = Sat(int64_t{r->ymax} - r->ymin);
}

void RectValidate(SRECT* r) {
    if (!RectIsEmpty(r) && (r->xmin > r->xmax || r->ymin > r->ymax)) RectSetEmpty(r);
}

void RectToSRect(const Rect* r, SRECT* out) { RectSet(r->left, r->top, r->right, r->bottom, out); }

// Coordinates must fit in 16 bits, since the casts keep only the low half. Without flip the larger
// y becomes top; with flip the smaller one does. RectToSRect sorts its edges and so reads either
// form.
void SRectToRect(const SRECT* r, Rect* out, int flip) {
    if (RectIsEmpty(r)) {
        *out = Rect{0, 0, 0, 0};
        return;
    }
    out->left = static_cast<int16_t>(r->xmin);
    out->right = static_cast<int16_t>(r->xmax);
    out->top = static_cast<int16_t>(flip ? r->ymin : r->ymax);
    out->bottom = static_cast<int16_t>(flip ? r->ymax : r->ymin);
}

// ---- Matrices ----

void MatrixIdentity(MATRIX* m) { *m = MATRIX{0x10000, 0, 0, 0x10000, 0, 0}; }

void MatrixScale(int32_t sx, int32_t sy, MATRIX* m) { *m = MATRIX{sx, 0, 0, sy, 0, 0}; }

void MatrixRotate(int32_t angle, MATRIX* m) {
    const int32_t c = _FPCos(angle, 16, 16), s = _FPSin(angle, 16, 16);
    *m = MATRIX{c, s, -s, c, 0, 0};
}

void MatrixTranslate(int32_t dx, int32_t dy, MATRIX* m) { *m = MATRIX{0x10000, 0, 0, 0x10000, dx, dy}; }

int MatrixIsIdentity(const MATRIX* m) {
    return m->a == 0x10000 && m->d == 0x10000 && m->b == 0 && m->c == 0 && m->tx == 0 && m->ty == 0;
}

// Each product is rounded by itself, the terms are added in 64 bits, and only the total is
// clamped, so an intermediate excess can still cancel. With a = d = 0x20000, b = c = 0 and a
// translation of (10, 0), the point (3, 4) maps to (16, 8). Both results are ready before out is
// written, so it may be p.
void MatrixTransformPoint(const MATRIX* m, const SPOINT* p, SPOINT* out) {
    int64_t x = int64_t{FixedMul(m->a, p->x)} + m->tx;
    int64_t y = int64_t{FixedMul(m->d, p->y)} + m->ty;
    if (m->c) x += FixedMul(m->c, p->y);
    if (m->b) y += FixedMul(m->b, p->x);
    out->x = Sat(x);
    out->y = Sat(y);
}

// Leaves out tx and ty: a difference between two points is scaled and turned by a matrix but not
// moved.
void MatrixDeltaTransformPoint(const MATRIX* m, const SPOINT* v, SPOINT* out) {
    int64_t x = FixedMul(m->a, v->x);
    int64_t y = FixedMul(m->d, v->y);
    if (m->c) x += FixedMul(m->c, v->y);
    if (m->b) y += FixedMul(m->b, v->x);
    out->x = Sat(x);
    out->y = Sat(y);
}

// Maps the four corners and returns the upright box around them, which under rotation is larger
// than the turned rectangle itself. Gathering into a local box leaves r intact until all corners
// are read, so out may be r.
void MatrixTransformRect(const MATRIX* m, const SRECT* r, SRECT* out) {
    if (RectIsEmpty(r)) {
        RectSetEmpty(out);
        return;
    }
    SRECT box;
    RectSetEmpty(&box);
    for (int k = 0; k < 4; ++k) {
        SPOINT corner, mapped;
        RectGetPoint(r, k, &corner);
        MatrixTransformPoint(m, &corner, &mapped);
        RectUnionPoint(&mapped, &box);
    }
    *out = box;
}

// The result applies m1 first and m2 second, so the order matters: doubling and then moving by 10
// gives tx = 10, while moving by 10 and then doubling gives tx = 20. Working in a local matrix
// lets out be either input.
void MatrixConcat(const MATRIX* m1, const MATRIX* m2, MATRIX* out) {
    MATRIX r;
    // Without cross terms the extra products would all be zero, so this shorter path gives the
    // same values as the general one.
    if (m1->b == 0 && m1->c == 0 && m2->b == 0 && m2->c == 0) {
        r.a = FixedMul(m1->a, m2->a);
        r.b = 0;
        r.c = 0;
        r.d = FixedMul(m1->d, m2->d);
        r.tx = Sat(int64_t{FixedMul(m1->tx, m2->a)} + m2->tx);
        r.ty = Sat(int64_t{FixedMul(m1->ty, m2->d)} + m2->ty);
    } else {
        r.a = Sat(int64_t{FixedMul(m1->a, m2->a)} + FixedMul(m1->b, m2->c));
        r.b = Sat(int64_t{FixedMul(m1->a, m2->b)} + FixedMul(m1->b, m2->d));
        r.c = Sat(int64_t{FixedMul(m1->c, m2->a)} + FixedMul(m1->d, m2->c));
        r.d = Sat(int64_t{FixedMul(m1->d, m2->d)} + FixedMul(m1->c, m2->b));
        r.tx = Sat(int64_t{FixedMul(m1->tx, m2->a)} + FixedMul(m1->ty, m2->c) + m2->tx);
        r.ty = Sat(int64_t{FixedMul(m1->tx, m2->b)} + FixedMul(m1->ty, m2->d) + m2->ty);
    }
    *out = r;
}

namespace {

// v << k for k >= 0, an arithmetic v >> -k otherwise, in 64 bits.
int64_t ShiftBy(int64_t v, int k) { return k >= 0 ? v * (int64_t{1} << k) : v >> -k; }

// FixedDiv of a 64-bit dividend by a 64-bit divisor (never 0), truncated and saturated.
int32_t Divide64(__int128 dividend, int64_t divisor) {
    // The 128-bit type leaves room for the extra 16 bits of scale on top of an already shifted
    // dividend.
    const __int128 q = (dividend * 65536) / divisor;
    return q > kMax ? kMax : q < kMin ? kMin : static_cast<int32_t>(q);
}

}  // namespace

// Divides the swapped and negated coefficients by the determinant, choosing a scale from the size
// of the entries so that small matrices keep precision and large ones do not overflow. A zero
// determinant yields the identity, so callers get no separate sign that the inversion failed.
void MatrixInvert(const MATRIX* m, MATRIX* out) {
    MATRIX r;
    if (m->b == 0 && m->c == 0) {
        // A zero on the diagonal makes the scale singular: the identity, as for every other
        // singular matrix (the reciprocal would saturate).
        if (m->a == 0 || m->d == 0) {
            MatrixIdentity(out);
            return;
        }
        // Each axis inverts alone: a = 0x20000 with tx = 10 gives 0x8000 and tx = -5.
        r.a = FixedDiv(0x10000, m->a);
        r.d = FixedDiv(0x10000, m->d);
        r.b = r.c = 0;
        r.tx = Sat(-int64_t{FixedMul(r.a, m->tx)});
        r.ty = Sat(-int64_t{FixedMul(r.d, m->ty)});
        *out = r;
        return;
    }
    // Magnitudes in 64 bits: |0x80000000| is 2^31.
    const uint64_t v = static_cast<uint64_t>(Abs64(m->a) | Abs64(m->b) | Abs64(m->c) | Abs64(m->d));
    if (v == 0) {
        MatrixIdentity(out);
        return;
    }
    const int z = __builtin_clzll(v) - 32 - 2;  // shifts that bring v to at least 0x20000000
    // The products have 32 fraction bits, and s is how many of them are dropped. A largest entry
    // of 0x10000 gives z = 13 and s = 6, which keeps each product below 2^28.
    int s = 32 - 2 * z;
    if (s > 31) {
        // The terms reach 2^29 or more: the determinant in full and the quotients d x 2^32 / det
        // exactly, which is what the shifted form computes where it does not overflow.
        const int64_t det = int64_t{m->a} * m->d - int64_t{m->b} * m->c;
        if (det == 0) {
            MatrixIdentity(out);
            return;
        }
        const __int128 k = __int128{1} << 16;
        r.a = Divide64(__int128{m->d} * k, det);
        r.b = Divide64(-__int128{m->b} * k, det);
        r.c = Divide64(-__int128{m->c} * k, det);
        r.d = Divide64(__int128{m->a} * k, det);
    } else {
        int64_t det;
        if (s > 0) {
            det = int64_t{_FPMul(m->a, m->d, s)} - _FPMul(m->b, m->c, s);
        } else {
            // When all entries are below 0x4000 the full products are small enough to keep, so
            // nothing is shifted away.
            s = 0;
            det = int64_t{m->a} * m->d - int64_t{m->b} * m->c;
        }
        if (det == 0) {
            MatrixIdentity(out);
            return;
        }
        // Gives the numerators the same 32 - s fraction bits as the determinant. For s = 6, an
        // entry with 16 bits gains 10 and both sides have 26, so the quotient comes out in 16.16.
        const int k = 16 - s;
        const __int128 unit = 1;
        r.a = Divide64(unit * ShiftBy(m->d, k), det);
        r.b = Sat(-int64_t{Divide64(unit * ShiftBy(m->b, k), det)});
        r.c = Sat(-int64_t{Divide64(unit * ShiftBy(m->c, k), det)});
        r.d = Divide64(unit * ShiftBy(m->a, k), det);
    }
    // The translation is found last because it uses the inverted coefficients: the old offset goes
    // through them and is negated, so that the inverse takes (tx, ty) back to the origin.
    int64_t tx = FixedMul(r.a, m->tx);
    int64_t ty = FixedMul(r.d, m->ty);
    if (r.c) tx += FixedMul(r.c, m->ty);
    if (r.b) ty += FixedMul(r.b, m->tx);
    r.tx = Sat(-tx);
    r.ty = Sat(-ty);
    *out = r;
}

// One tolerance serves fields of different scale: 16 means 16 / 65536 for a, b, c and d but 16
// whole units for tx and ty.
int MatrixEqual(const MATRIX* m1, const MATRIX* m2, int32_t tol) {
    const int32_t f1[6] = {m1->a, m1->b, m1->c, m1->d, m1->tx, m1->ty};
    const int32_t f2[6] = {m2->a, m2->b, m2->c, m2->d, m2->tx, m2->ty};
    for (int i = 0; i < 6; ++i) {
        const int64_t d = int64_t{f1[i]} - f2[i];
        if (d > tol || -d > tol) return 0;
    }
    return 1;
}

// Cross terms up to 16 / 65536 count as zero. Mirrored or collapsed axes fail because a and d must
// be positive, and the translation is not looked at.
int MatrixIsScaleOnly(const MATRIX* m) {
    return m->b >= -16 && m->b <= 16 && m->c >= -16 && m->c <= 16 && m->a >= 1 && m->d >= 1;
}

void MatrixMap(const SRECT* src, const SRECT* dst, MATRIX* m) {
    const int32_t sw = Sat(int64_t{src->xmax} - src->xmin), sh = Sat(int64_t{src->ymax} - src->ymin);
    const int32_t dw = Sat(int64_t{dst->xmax} - dst->xmin), dh = Sat(int64_t{dst->ymax} - dst->ymin);
    // A source extent below 1 is taken as 1, so a flat rectangle does not divide by zero.
    m->a = FixedDiv(dw, sw > 1 ? sw : 1);
    m->d = FixedDiv(dh, sh > 1 ? sh : 1);
    m->b = m->c = 0;
    // Pins xmin to xmin and ymax to ymax, leaving rounding error at the opposite edges. Mapping x
    // from 0..100 to 50..250 gives a = 2.0 and tx = 50.
    m->tx = Sat(int64_t{dst->xmin} - FixedMul(src->xmin, m->a));
    m->ty = Sat(int64_t{dst->ymax} - FixedMul(src->ymax, m->d));
}

void MatrixMapAspect(const SRECT* src, const SRECT* dst, MATRIX* m) {
    MatrixMap(src, dst, m);
    // The smaller scale makes the source fit on both axes, and matching centres share out the
    // spare room. Fitting 100 by 100 into 200 by 300, both from the origin, gives s = 2.0, tx = 0
    // and ty = 50, so y covers 50..250.
    const int32_t s = m->a < m->d ? m->a : m->d;
    SPOINT cs, cd;
    RectCenter(src, &cs);
    RectCenter(dst, &cd);
    *m = MATRIX{s, 0, 0, s, Sat(int64_t{cd.x} - FixedMul(cs.x, s)), Sat(int64_t{cd.y} - FixedMul(cs.y, s))};
}

// Maps the vector (t, t) and divides its length by the square root of two, so a uniform scale
// multiplies the thickness by that scale: 20 under a scale of 2.0 gives 40.
int32_t MatrixTransformThickness(const MATRIX* m, int32_t t) {
    const int32_t x = Sat(int64_t{FixedMul(m->a, t)} + FixedMul(m->c, t));
    const int32_t y = Sat(int64_t{FixedMul(m->d, t)} + FixedMul(m->b, t));
    const int32_t w = FixedMul(kVYInverseRoot2, Hypotenuse(x, y));
    // A thickness of at least 1 stays at least 1, so a strongly reduced line does not vanish.
    return t >= 1 && w < 1 ? 1 : w;
}

// The scales are the lengths of the mapped x and y unit vectors, and the angle is the direction of
// the mapped x axis. Lengths carry no sign, so a mirrored axis does not show in the scale, and
// skew is not reported.
void MatrixDecompose(const MATRIX* m, SPOINT* scale, int32_t* angle) {
    scale->x = Hypotenuse(m->a, m->b);
    scale->y = Hypotenuse(m->c, m->d);
    *angle = _FPATan2(m->b, m->a, 16, 16);
}

}  // namespace flash
