// Segment geometry against the same formulas in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "effects/path/geometry/segment_geometry.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

using LD = long double;
constexpr Fixed U(int v) {
    return v * 0x10000;
}

LD Q(LD a, LD b, LD c, LD t) {
    return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * b + t * t * c;
}

// The roots in [0, 1] of the quadratic with control values a, b, c, in long double.
std::vector<LD> ExactRoots(LD a, LD b, LD c) {
    const LD A = a - 2 * b + c, B = 2 * (b - a);
    std::vector<LD> r;
    if (A == 0) {
        if (B != 0) r.push_back(-a / B);
    } else {
        const LD d = B * B - 4 * A * a;
        if (d >= 0) {
            r.push_back((-B - std::sqrt(d)) / (2 * A));
            r.push_back((-B + std::sqrt(d)) / (2 * A));
        }
    }
    std::vector<LD> in;
    for (LD t : r) {
        if (t >= 0 && t <= 1) in.push_back(t);
    }
    std::sort(in.begin(), in.end());
    return in;
}

TEST(CurveQuadraticRoot, TheEdgeCases) {
    struct Case {
        Fixed a, b, c;
        int32_t count;
        Fract r0, r1;
    };
    const Case cases[] = {
        {0, 0, 0, -1, 0, 0},
        {0, 1, 2, 1, 0, 0},  // t = 0 only: the line through the other control values has no other root
        {U(-1), 0, U(1), 1, 0x20000000, 0},
        {U(1), U(-1), U(1), 2, 0x20000000, 0x20000000},  // a double root: the discriminant is 0
        {U(1), U(1), U(1), 0, 0, 0},
        {U(1), U(2), U(-3), 1, 0, 0},  // checked against the formula below
        {U(2), U(-1), U(2), 0, 0, 0},  // equal signs, b opposite, discriminant negative
        {0, 0, U(5), 1, 0, 0},         // q = (a - b) + s is 0 here: the root comes from the other form
        {U(5), 0, 0, 1, kFract1, 0},
        {0, U(-1), U(2), 2, 0, 0x20000000},
        {0, U(3), 0, 2, 0, kFract1},
    };
    for (const Case& c : cases) {
        Fract r[2] = {-7, -7};
        const int32_t n = CurveQuadraticRoot(c.a, c.b, c.c, r);
        ASSERT_EQ(n, c.count) << c.a << " " << c.b << " " << c.c;
        if (c.a == U(1) && c.b == U(2)) {
            const std::vector<LD> e = ExactRoots(1, 2, -3);
            ASSERT_EQ(e.size(), 1u);
            EXPECT_NEAR(r[0] / LD(kFract1), e[0], 1e-8L);
            continue;
        }
        if (n >= 1) {
            EXPECT_EQ(r[0], c.r0);
        }
        if (n >= 2) {
            EXPECT_EQ(r[1], c.r1);
        }
    }
}

TEST(CurveQuadraticRoot, RandomCurvesAgainstTheQuadraticFormula) {
    std::mt19937 rng(1237);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> small(-U(300), U(300));
    int checked = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        auto& dist = (trial & 1) ? any : small;
        const Fixed a = dist(rng), b = dist(rng), c = dist(rng);
        const LD D = LD(b) * b - LD(a) * c;
        const LD scale = std::max(LD(b) * b, std::fabs(LD(a) * c));
        // Near a double root the roots move by the square root of any change: no fair comparison.
        if (std::fabs(D) < scale * 1e-9L) continue;
        const std::vector<LD> e = ExactRoots(a, b, c);
        bool nearEnd = false;
        for (LD t : e) nearEnd |= t < 1e-7L || t > 1 - 1e-7L;
        if (nearEnd) continue;
        Fract r[2];
        const int32_t n = CurveQuadraticRoot(a, b, c, r);
        ASSERT_EQ(static_cast<size_t>(n), e.size()) << a << " " << b << " " << c;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_LE(std::fabs(r[i] / LD(kFract1) - e[i]), std::ldexp(1.0L, -28)) << a << " " << b << " " << c;
        }
        ++checked;
    }
    EXPECT_GT(checked, 15000);
}

TEST(CurveEvaluation, ParabolaAndBoxCurveAgainstLongDouble) {
    std::mt19937 rng(2237);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> t01(0, kFract1);
    for (int trial = 0; trial < 20000; ++trial) {
        // Full-range values too: their differences do not fit 32 bits.
        const Fixed a = any(rng), b = any(rng), c = any(rng);
        const Fract t = t01(rng);
        const LD e = Q(a, b, c, t / LD(kFract1));
        if (e > INT32_MAX || e < INT32_MIN) continue;
        ASSERT_LE(std::fabs(Parabola(a, b, c, t) - e), 2.0L) << a << " " << b << " " << c << " " << t;
    }
    EXPECT_EQ(Parabola(5, 99, 7, 0), 5);
    EXPECT_EQ(Parabola(5, 99, 7, kFract1), 7);

    for (int trial = 0; trial < 20000; ++trial) {
        std::uniform_int_distribution<int32_t> v(-0x40000000, 0x3FFFFFFF);
        const FixedPoint c[3] = {{v(rng), v(rng)}, {v(rng), v(rng)}, {v(rng), v(rng)}};
        FixedRect box;
        BoxCurve(c, &box);
        LD lo[2], hi[2];
        for (int axis = 0; axis < 2; ++axis) {
            const LD p0 = axis ? c[0].y : c[0].x, p1 = axis ? c[1].y : c[1].x, p2 = axis ? c[2].y : c[2].x;
            lo[axis] = std::min(p0, p2);
            hi[axis] = std::max(p0, p2);
            const LD den = p0 - 2 * p1 + p2;
            if (den != 0) {
                const LD t = (p0 - p1) / den;
                if (t > 0 && t < 1) {
                    lo[axis] = std::min(lo[axis], Q(p0, p1, p2, t));
                    hi[axis] = std::max(hi[axis], Q(p0, p1, p2, t));
                }
            }
        }
        ASSERT_LE(std::fabs(box.left - lo[0]), 1.0L);
        ASSERT_LE(std::fabs(box.right - hi[0]), 1.0L);
        ASSERT_LE(std::fabs(box.top - lo[1]), 1.0L);
        ASSERT_LE(std::fabs(box.bottom - hi[1]), 1.0L);
    }
}

TEST(CurveEvaluation, BoxPathOfAContour) {
    // (on, off, on, on): a curve bulging up to y = -5 (its control at -10), then two lines.
    std::vector<uint8_t> b(4 + 4 + 4 + 4 * 8);
    StoreBE32(b.data(), 1);
    StoreBE32(b.data() + 4, 4);
    StoreBE32(b.data() + 8, 0x40000000u);
    const Fixed pts[] = {U(0), U(0), U(10), U(-10), U(20), U(0), U(5), U(8)};
    for (int i = 0; i < 8; ++i) StoreBES32(b.data() + 12 + 4 * i, pts[i]);
    FixedRect box;
    EXPECT_EQ(BoxPath(b.data() + 4, b.data() + b.size(), &box), b.data() + b.size());
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, U(20));
    EXPECT_EQ(box.top, U(-5));
    EXPECT_EQ(box.bottom, U(8));
    // No points: the empty box; a contour cut short: null.
    const uint8_t empty[8] = {0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(BoxPath(empty + 4, empty + 8, &box), empty + 8);
    EXPECT_EQ(box.left, 0x7FFFFFFF);
    EXPECT_EQ(box.bottom, static_cast<Fixed>(0x80000000));
    EXPECT_EQ(BoxPath(b.data() + 4, b.data() + b.size() - 1, &box), nullptr);
}

TEST(PinLine, TheNineRegions) {
    const FixedRect r = {U(0), U(0), U(100), U(100)};
    struct Case {
        const char* name;
        FixedPoint a, b;
        std::vector<FixedPoint> want;
    };
    const Case cases[] = {
        {"inside", {U(10), U(10)}, {U(90), U(50)}, {{U(10), U(10)}, {U(90), U(50)}}},
        // Wholly left: a vertical segment on the left side with the same vertical extent, clamped.
        {"left", {U(-50), U(-20)}, {U(-10), U(60)}, {{0, 0}, {0, U(60)}}},
        {"same corner", {U(-50), U(-20)}, {U(-10), U(-60)}, {{0, 0}}},
        {"through", {U(-50), U(50)}, {U(150), U(50)}, {{0, U(50)}, {U(100), U(50)}}},
        // Out of the bottom-right corner across the rectangle to the top-left one.
        {"corner to corner", {U(150), U(160)}, {U(-50), U(-30)},
         {{U(100), U(100)}, {static_cast<Fixed>(1650LL * 65536 / 19), U(100)}, {0, U(35) / 2}, {0, 0}}},
        {"enters from the top", {U(50), U(-50)}, {U(50), U(50)}, {{U(50), 0}, {U(50), U(50)}}},
    };
    for (const Case& c : cases) {
        const FixedPoint line[2] = {c.a, c.b};
        FixedPoint out[kVYPinLineMaxPoints];
        const int32_t n = PinLine(line, out, &r);
        ASSERT_EQ(n, static_cast<int32_t>(c.want.size()) - 1) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(out[i].x, c.want[i].x, 1) << c.name << " " << i;
            EXPECT_NEAR(out[i].y, c.want[i].y, 1) << c.name << " " << i;
        }
    }
}

struct Piece {
    bool curve;
    LD x[3], y[3];  // a line keeps its end in [1]
};

// Winding number of the closed run of pieces around (px, py): a ray toward +x, counting each crossing
// by its vertical direction (half-open at the ends so that joined pieces count once).
int Winding(const std::vector<Piece>& pieces, LD px, LD py) {
    int w = 0;
    for (const Piece& p : pieces) {
        if (!p.curve) {
            const LD y0 = p.y[0], y1 = p.y[1];
            if ((y0 <= py && py < y1) || (y1 <= py && py < y0)) {
                const LD x = p.x[0] + (p.x[1] - p.x[0]) * (py - y0) / (y1 - y0);
                if (x > px) w += y1 > y0 ? 1 : -1;
            }
            continue;
        }
        const LD A = p.y[0] - 2 * p.y[1] + p.y[2], B = 2 * (p.y[1] - p.y[0]), C = p.y[0] - py;
        std::vector<LD> ts;
        if (std::fabs(A) < 1e-12L) {
            if (B != 0) ts.push_back(-C / B);
        } else {
            const LD d = B * B - 4 * A * C;
            if (d > 0) {
                ts.push_back((-B - std::sqrt(d)) / (2 * A));
                ts.push_back((-B + std::sqrt(d)) / (2 * A));
            }
        }
        for (LD t : ts) {
            if (t < 0 || t >= 1) continue;
            const LD x = Q(p.x[0], p.x[1], p.x[2], t);
            const LD dy = 2 * A * t + B;
            if (x > px && dy != 0) w += dy > 0 ? 1 : -1;
        }
    }
    return w;
}

LD PieceX(const Piece& p, LD t) {
    return p.curve ? Q(p.x[0], p.x[1], p.x[2], t) : p.x[0] + (p.x[1] - p.x[0]) * t;
}
LD PieceY(const Piece& p, LD t) {
    return p.curve ? Q(p.y[0], p.y[1], p.y[2], t) : p.y[0] + (p.y[1] - p.y[0]) * t;
}

// The distance from (x, y) to a piece: the nearest of 33 samples, refined by a ternary search around it.
LD DistanceToPiece(const Piece& p, LD x, LD y) {
    auto d = [&](LD t) {
        const LD dx = PieceX(p, t) - x, dy = PieceY(p, t) - y;
        return dx * dx + dy * dy;
    };
    int bestK = 0;
    LD bestD = d(0);
    for (int k = 1; k <= 32; ++k) {
        const LD dk = d(k / 32.0L);
        if (dk < bestD) {
            bestD = dk;
            bestK = k;
        }
    }
    LD lo = std::max(0.0L, (bestK - 1) / 32.0L), hi = std::min(1.0L, (bestK + 1) / 32.0L);
    for (int i = 0; i < 30; ++i) {
        const LD m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (d(m1) < d(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return std::sqrt(d((lo + hi) / 2));
}

void AddPinned(std::vector<Piece>* out, const FixedPoint* pts, int32_t n, uint32_t kinds) {
    int bit = 30;
    int i = 0;
    while (i + 1 < n) {
        Piece p{};
        p.x[0] = pts[i].x;
        p.y[0] = pts[i].y;
        if (kinds & (1u << bit)) {
            p.curve = true;
            for (int k = 1; k <= 2; ++k) {
                p.x[k] = pts[i + k].x;
                p.y[k] = pts[i + k].y;
            }
            i += 2;
            bit -= 2;
        } else {
            p.x[1] = pts[i + 1].x;
            p.y[1] = pts[i + 1].y;
            i += 1;
            bit -= 1;
        }
        out->push_back(p);
    }
}

TEST(PinCurve, PiecesKeepTheCurveInsideAndTheWindingSums) {
    std::mt19937 rng(3237);
    std::uniform_int_distribution<int32_t> v(-U(200), U(200));
    const FixedRect r = {U(-60), U(-40), U(70), U(50)};
    int split = 0;
    for (int trial = 0; trial < 250; ++trial) {
        const FixedPoint c[3] = {{v(rng), v(rng)}, {v(rng), v(rng)}, {v(rng), v(rng)}};
        uint32_t kinds = 0;
        FixedPoint out[kVYPinCurveMaxPoints];
        const int32_t n = PinCurve(c, &r, &kinds, out);
        ASSERT_GE(n, 2);
        ASSERT_LE(n, kVYPinCurveMaxPoints);
        if (n > 3) ++split;
        std::vector<Piece> pinned;
        AddPinned(&pinned, out, n, kinds);
        // The closing line, pinned the same way.
        const FixedPoint back[2] = {c[2], c[0]};
        FixedPoint lineOut[kVYPinLineMaxPoints];
        const int32_t segs = PinLine(back, lineOut, &r);
        AddPinned(&pinned, lineOut, segs + 1, 0);
        std::vector<Piece> original = {Piece{true, {LD(c[0].x), LD(c[1].x), LD(c[2].x)},
                                             {LD(c[0].y), LD(c[1].y), LD(c[2].y)}},
                                       Piece{false, {LD(c[2].x), LD(c[0].x), 0}, {LD(c[2].y), LD(c[0].y), 0}}};
        // The union inside: samples of the curve inside the rectangle lie on the pinned pieces.
        const LD unit = 65536;
        for (int k = 0; k <= 60; ++k) {
            const LD t = k / 60.0L;
            const LD x = Q(c[0].x, c[1].x, c[2].x, t), y = Q(c[0].y, c[1].y, c[2].y, t);
            if (x <= r.left + unit || x >= r.right - unit || y <= r.top + unit || y >= r.bottom - unit) continue;
            LD best = 1e30L;
            for (const Piece& p : pinned) best = std::min(best, DistanceToPiece(p, x, y));
            ASSERT_LT(best, 0.05L * unit) << "trial " << trial << " t " << t;
        }
        // Winding sums at random inner points away from the path.
        std::uniform_int_distribution<int32_t> px(r.left, r.right), py(r.top, r.bottom);
        for (int k = 0; k < 40; ++k) {
            const LD x = px(rng), y = py(rng);
            bool near = false;
            for (int s = 0; s <= 200 && !near; ++s) {
                const LD t = s / 200.0L;
                near = std::hypot(Q(c[0].x, c[1].x, c[2].x, t) - x, Q(c[0].y, c[1].y, c[2].y, t) - y) < unit;
                near |= std::hypot(c[2].x + (c[0].x - c[2].x) * t - x, c[2].y + (c[0].y - c[2].y) * t - y) < unit;
            }
            if (near) continue;
            ASSERT_EQ(Winding(pinned, x, y), Winding(original, x, y)) << "trial " << trial;
        }
    }
    EXPECT_GT(split, 30);  // the random curves cross the sides often enough to split
}

TEST(PinCurve, WholeCurvesAndCurvesOutside) {
    const FixedRect r = {0, 0, U(100), U(100)};
    const FixedPoint inside[3] = {{U(10), U(10)}, {U(50), U(90)}, {U(90), U(10)}};
    uint32_t kinds = 0;
    FixedPoint out[kVYPinCurveMaxPoints];
    ASSERT_EQ(PinCurve(inside, &r, &kinds, out), 3);
    EXPECT_EQ(kinds, 0x40000000u);
    EXPECT_EQ(out[1].y, U(90));
    // Its control is outside but the curve is not (the box decides).
    const FixedPoint boxIn[3] = {{U(10), U(10)}, {U(50), U(150)}, {U(90), U(10)}};
    ASSERT_EQ(PinCurve(boxIn, &r, &kinds, out), 3);
    // Wholly left: one clamped line.
    const FixedPoint left[3] = {{U(-10), U(10)}, {U(-50), U(50)}, {U(-10), U(90)}};
    ASSERT_EQ(PinCurve(left, &r, &kinds, out), 2);
    EXPECT_EQ(kinds, 0u);
    EXPECT_EQ(out[0].x, 0);
    EXPECT_EQ(out[0].y, U(10));
    EXPECT_EQ(out[1].y, U(90));
}

TEST(FlipAndBreakCurve, PiecesAreMonotonicAndContinuous) {
    std::mt19937 rng(4237);
    std::uniform_int_distribution<int32_t> v(-U(20000), U(20000));
    int splits = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        FixedPoint c[3] = {{v(rng), v(rng)}, {v(rng), v(rng)}, {v(rng), v(rng)}};
        const FixedPoint orig[3] = {c[0], c[1], c[2]};
        FixedPoint s[3];
        const int32_t r = FlipAndBreakCurve(c, s);
        const FixedPoint top = orig[0].y <= orig[2].y ? orig[0] : orig[2];
        const FixedPoint bottom = orig[0].y <= orig[2].y ? orig[2] : orig[0];
        auto monotonic = [](const FixedPoint* p) { return p[0].y <= p[1].y && p[1].y <= p[2].y; };
        ASSERT_TRUE(monotonic(c)) << trial;
        if (r == 0) {
            EXPECT_EQ(c[0].y, top.y);
            EXPECT_EQ(c[2].y, bottom.y);
            continue;
        }
        ++splits;
        ASSERT_TRUE(monotonic(s)) << trial;
        // The split point is shared, and is the curve's vertical extreme.
        const LD y0 = top.y, y1 = orig[1].y, y2 = bottom.y;
        const LD ext = y0 - (y0 - y1) * (y0 - y1) / (y0 - 2 * y1 + y2);
        const bool splitAtTop = y1 < y0;
        const FixedPoint sc = splitAtTop ? c[0] : c[2];
        const FixedPoint ss = splitAtTop ? s[0] : s[2];
        EXPECT_EQ(sc.x, ss.x);
        EXPECT_EQ(sc.y, ss.y);
        // (The parameter is a Fract: the split y may be off by the control's lever times 2^-30.)
        EXPECT_LE(std::fabs(sc.y - ext), 2.0L + std::fabs(y0 - y1) / kFract1) << trial;
        // The other ends are the curve's ends; the piece in place runs with the downward curve, so the
        // signed vertical runs sum to the whole.
        const FixedPoint ce = splitAtTop ? c[2] : c[0];
        const FixedPoint se = splitAtTop ? s[2] : s[0];
        EXPECT_TRUE((ce.x == bottom.x && ce.y == bottom.y && se.x == top.x && se.y == top.y) ||
                    (ce.x == top.x && ce.y == top.y && se.x == bottom.x && se.y == bottom.y));
        EXPECT_EQ(int64_t(c[2].y) - c[0].y - (int64_t(s[2].y) - s[0].y), int64_t(bottom.y) - top.y) << trial;
        // Each piece stays on the curve: its midpoint is the curve's at the mean parameter (within a unit
        // per 2^14 of the span, for the rounded control points).
        const LD t = (y0 - y1) / (y0 - 2 * y1 + y2);
        const LD x0 = top.x, x1 = orig[1].x, x2 = bottom.x;
        const LD tm = splitAtTop ? (t + 1) / 2 : t / 2;
        const FixedPoint* down = c;  // in place: from the split down to the bottom, or top down to the split
        const LD mx = Q(down[0].x, down[1].x, down[2].x, 0.5L);
        EXPECT_LE(std::fabs(mx - Q(x0, x1, x2, tm)), 4.0L + std::fabs(x2 - x0) / 16384) << trial;
    }
    EXPECT_GT(splits, 3000);
}

TEST(MxMul, EachMatrixType) {
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    FixedPoint p[2] = {{U(2), U(3)}, {U(-4), U(5)}};
    EXPECT_EQ(MxMul(&m, kIdentityMatrixType, p, 2), 0);
    EXPECT_EQ(p[0].x, U(2));
    m.matrix[2][0] = U(10);
    m.matrix[2][1] = U(20);
    EXPECT_EQ(MxMul(&m, kTranslateMatrixType, p, 2), 0);
    EXPECT_EQ(p[1].x, U(6));
    EXPECT_EQ(p[1].y, U(25));
    SetIdentityMatrix(&m);
    m.matrix[0][0] = U(2);
    m.matrix[1][1] = 0x8000;
    m.matrix[2][0] = U(1);
    EXPECT_EQ(MxMul(&m, kScaleTranslateMatrixType, p, 1), 0);
    EXPECT_EQ(p[0].x, U(24 + 1));
    EXPECT_EQ(p[0].y, U(23) / 2);
    // A quarter turn: (x, y) -> (-y, x).
    SetIdentityMatrix(&m);
    m.matrix[0][0] = 0;
    m.matrix[0][1] = U(1);
    m.matrix[1][0] = U(-1);
    m.matrix[1][1] = 0;
    FixedPoint q[1] = {{U(3), U(7)}};
    EXPECT_EQ(MxMul(&m, kLinearMatrixType, q, 1), 0);
    EXPECT_EQ(q[0].x, U(-7));
    EXPECT_EQ(q[0].y, U(3));
    // Perspective: w = x / 2 + 1; a point where w <= 0 fails and stays, with the one after it.
    SetIdentityMatrix(&m);
    m.matrix[0][2] = kFract1 / 2;
    FixedPoint r[3] = {{U(2), U(4)}, {U(-2), U(4)}, {U(6), U(6)}};
    EXPECT_EQ(MxMul(&m, kPerspectiveMatrixType, r, 3), 1);
    EXPECT_EQ(r[0].x, U(1));
    EXPECT_EQ(r[0].y, U(2));
    EXPECT_EQ(r[1].x, U(-2));
    EXPECT_EQ(r[2].x, U(6));
    // A result that does not fit stops the transformation there.
    SetIdentityMatrix(&m);
    m.matrix[0][0] = U(4);
    FixedPoint o[2] = {{U(1), 0}, {U(20000), 0}};
    EXPECT_EQ(MxMul(&m, kScaleMatrixType, o, 2), 1);
    EXPECT_EQ(o[0].x, U(4));
    EXPECT_EQ(o[1].x, U(20000));
}

}  // namespace
