// Path measuring against an independent integration (adaptive Gauss-Kronrod of |B'| in long double) and
// the searches' rules on small paths.
#include "effects/path/measure/path_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "host/core/endian.h"

namespace {

// One point of a test contour in path units. An off point is a curve's control point and sets its
// bit in the contour's flag words; a point without it is an end of a line or curve.
struct Pt {
    double x, y;
    bool off = false;
};

// Rounds to the nearest 1/65536 instead of truncating, so 2.5 becomes 163840. The value must stay
// below 32768 in magnitude to fit a Fixed.
Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

// A path block of the given contours (points in path units).
std::vector<uint8_t> PathOf(const std::vector<std::vector<Pt>>& contours) {
    // The first four bytes hold the contour count; each contour is then appended as its point
    // count, its flag words and its points, all big-endian.
    std::vector<uint8_t> out(4);
    StoreBE32(out.data(), static_cast<uint32_t>(contours.size()));
    for (const auto& c : contours) {
        // One flag bit per point, rounded up to whole 32-bit words: 3 points take 1 word, 33 take
        // 2. A 3-point contour is therefore 4 + 4 + 24 = 32 bytes.
        const size_t n = c.size(), words = (n + 31) / 32;
        // Kept as an offset, not a pointer, because the resize below may move the buffer.
        const size_t at = out.size();
        // The zero fill matters: flag bits that are not set below mark their points as on the
        // curve.
        out.resize(at + 4 + 4 * words + 8 * n, 0);
        StoreBE32(out.data() + at, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            if (c[i].off) {
                uint8_t* w = out.data() + at + 4 + 4 * (i / 32);
                // The first point owns the top bit, so point 1 sets 0x40000000. The word is read
                // back first to keep the flags of earlier points.
                StoreBE32(w, LoadBE32(w) | (1u << (31 - i % 32)));
            }
            StoreBE32(out.data() + at + 4 + 4 * words + 8 * i, static_cast<uint32_t>(F(c[i].x)));
            StoreBE32(out.data() + at + 4 + 4 * words + 8 * i + 4, static_cast<uint32_t>(F(c[i].y)));
        }
    }
    return out;
}

double Length(const std::vector<uint8_t>& p, int32_t contour = 0) {
    // Filled with values no successful call should leave, so the check that hi is 0 shows the
    // result was written. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    wide w{-1, 0xDEADBEEF};
    EXPECT_TRUE(GetPathsLength(p.data(), p.size(), contour, &w));
    EXPECT_EQ(0, w.hi);
    return static_cast<int32_t>(w.lo) / 65536.0;
}

// |B'(t)| of the quadratic with Fixed-exact points, in long double.
struct Quad {
    long double x0, y0, x1, y1, x2, y2;
    long double Speed(long double t) const {
        // The derivative of a quadratic is linear in t: it blends twice the first control leg into
        // twice the second.
        const long double dx = 2 * (1 - t) * (x1 - x0) + 2 * t * (x2 - x1);
        const long double dy = 2 * (1 - t) * (y1 - y0) + 2 * t * (y2 - y1);
        return std::sqrt(dx * dx + dy * dy);
    }
};

// Adaptive Gauss-Kronrod (7-15) of f on [a, b].
template <class Fn>
long double Integrate(const Fn& f, long double a, long double b, int depth = 0) {
    // The rule is symmetric about the interval's centre, so only the non-negative nodes are kept,
    // outermost first and the centre last. The odd indices and the centre are also the nodes of
    // the 7-point Gauss rule.
    static const long double xk[8] = {0.991455371120812639206854697526329L, 0.949107912342758524526189684047851L,
                                      0.864864423359769072789712788640926L, 0.741531185599394439863864773280788L,
                                      0.586087235467691130294144845693013L, 0.405845151377397166906606412076961L,
                                      0.207784955007898467600689403773245L, 0.0L};
    static const long double wk[8] = {0.022935322010529224963732008058970L, 0.063092092629978553290700663189204L,
                                      0.104790010322250183839876322541518L, 0.140653259715525918745189590510238L,
                                      0.169004726639267902826583426598550L, 0.190350578064785409913256402421014L,
                                      0.204432940075298892414161999234649L, 0.209482141084727828012999174891714L};
    static const long double wg[4] = {0.129484966168869693270611432679082L, 0.279705391489276667901467771423780L,
                                      0.381830050505118944950369775488975L, 0.417959183673469387755102040816327L};
    const long double c = (a + b) / 2, h = (b - a) / 2;
    // The centre node has no mirror image, so it is added once here, while the loop adds the
    // others in pairs.
    long double k = wk[7] * f(c), g = wg[3] * f(c);
    for (int i = 0; i < 7; ++i) {
        const long double u = f(c - h * xk[i]) + f(c + h * xk[i]);
        k += wk[i] * u;
        // Only i = 1, 3 and 5 belong to the Gauss rule, taking wg[0], wg[1] and wg[2].
        if (i % 2 == 1) g += wg[i / 2] * u;
    }
    // The weights are for [-1, 1]; half the width scales both sums to [a, b].
    k *= h, g *= h;
    // The gap between the two rules serves as the error estimate. The small absolute term lets a
    // zero integral finish, and the depth limit ends the recursion where the tolerance cannot be
    // met, such as near a kink in the speed.
    if (depth > 30 || std::fabs(k - g) <= 1e-15L * std::fabs(k) + 1e-18L) return k;
    return Integrate(f, a, c, depth + 1) + Integrate(f, c, b, depth + 1);
}

// Rounds through F so that the reference integrates exactly the points handed to the measuring
// code; otherwise the rounding of the input would count as an error.
long double FixedExact(double v) {
    return static_cast<long double>(F(v)) / 65536.0L;
}

TEST(PathMeasureTest, RandomLinesAndQuadraticsAgreeWithIntegration) {
    std::mt19937 rng(239);
    // Within this range even the two control legs together stay under about 11,314 units, so the
    // lengths fit a Fixed.
    std::uniform_real_distribution<double> coord(-2000, 2000);
    for (int i = 0; i < 400; ++i) {
        const Pt a{coord(rng), coord(rng)}, c{coord(rng), coord(rng)}, e{coord(rng), coord(rng)};
        // Every fourth trial is a line, the rest are curves.
        const bool curve = i % 4 != 0;
        const Quad q{FixedExact(a.x), FixedExact(a.y), FixedExact(curve ? c.x : (a.x + e.x) / 2),
                     FixedExact(curve ? c.y : (a.y + e.y) / 2), FixedExact(e.x), FixedExact(e.y)};
        long double truth = 0;
        if (curve) {
            truth = Integrate([&](long double t) { return q.Speed(t); }, 0.0L, 1.0L);
        } else {
            truth = std::hypot(q.x2 - q.x0, q.y2 - q.y0);
        }
        // GetCurveLength is called for curves only; a line reaches the measuring code through the
        // path built below.
        const double got = curve ? GetCurveLength({F(a.x), F(a.y)}, {F(c.x), F(c.y)}, {F(e.x), F(e.y)})
                                 : std::hypot(static_cast<double>(q.x2 - q.x0), static_cast<double>(q.y2 - q.y0));
        EXPECT_NEAR(static_cast<double>(truth), got, static_cast<double>(truth) * 1e-6) << i;
        // Through the path: the stored Fixed within 1/65,536 of the truth (when it fits).
        std::vector<Pt> contour = {a};
        if (curve) contour.push_back({c.x, c.y, true});
        contour.push_back(e);
        const auto p = PathOf({contour});
        wide w{};
        ASSERT_TRUE(GetPathsLength(p.data(), p.size(), 0, &w));
        // Truncated to whole Fixed units; the comparison then allows one unit either way.
        const long double want = std::trunc(truth * 65536.0L);
        if (want < 2147483647.0L) {
            EXPECT_NEAR(static_cast<double>(want), static_cast<int32_t>(w.lo), 1.0) << i;
        }
    }
}

TEST(PathMeasureTest, ThePartsOwnCases) {
    const auto p = PathOf({{{0, 0}, {3, 0}, {3, 4}}});
    wide w{};
    ASSERT_TRUE(GetPathsLength(p.data(), p.size(), 0, &w));
    EXPECT_EQ(0x00070000u, w.lo);
    // Contour numbers start at 1, and 0 measures the whole path. With a single contour both give 3
    // + 4 = 7.
    ASSERT_TRUE(GetPathsLength(p.data(), p.size(), 1, &w));
    EXPECT_EQ(0x00070000u, w.lo);
    // A failed call must leave the output as it was, which these values make visible.
    w = {7, 7};
    EXPECT_FALSE(GetPathsLength(p.data(), p.size(), 2, &w));
    EXPECT_EQ(7, w.hi);
    EXPECT_EQ(7u, w.lo);

    FixedPoint pt{}, tan{};
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 0, 0, &pt, &tan));
    EXPECT_EQ(0, pt.x);
    EXPECT_EQ(0, pt.y);
    // The tangent is a unit vector in Fixed, here (1, 0) along the first segment.
    EXPECT_EQ(0x10000, tan.x);
    EXPECT_EQ(0, tan.y);
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 0, 0x30000, &pt, &tan));
    EXPECT_EQ(0x30000, pt.x) << "a length at the first segment's end is its end point";
    EXPECT_EQ(0, pt.y);
    // Length 5 uses up the first segment's 3 and goes 2 into the second, giving (3, 2).
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 0, 0x50000, &pt, &tan));
    EXPECT_EQ(0x30000, pt.x);
    EXPECT_EQ(0x20000, pt.y);
    EXPECT_EQ(0, tan.x);
    EXPECT_EQ(0x10000, tan.y);
    pt = {5, 5};
    // One Fixed unit past the total of 7 already fails, and the point keeps its old value.
    EXPECT_FALSE(PathsLengthToPoint(p.data(), p.size(), 0, 0x70001, &pt, &tan)) << "beyond the path";
    EXPECT_EQ(5, pt.x);

    // A control point at the midpoint of the ends measures straight.
    const auto mid = PathOf({{{0, 0}, {5, 0, true}, {10, 0}}});
    EXPECT_DOUBLE_EQ(10.0, Length(mid));

    // x = 2 on (0, 0)-(4, 0) is y = 0; the line drawn backwards is not crossed.
    const auto fwd = PathOf({{{0, 0}, {4, 0}}});
    const auto back = PathOf({{{4, 0}, {0, 0}}});
    // With true the given value is an x and the result is the y there; with false the roles are
    // swapped.
    EXPECT_EQ(0, FindFirstPathsXY(fwd.data(), fwd.size(), 0x20000, true));
    EXPECT_EQ(kVYPathNoCrossing, FindFirstPathsXY(back.data(), back.size(), 0x20000, true));

    // Between two stored points the earlier one wins.
    const auto two = PathOf({{{0, 0}, {2, 0}}});
    const FixedPoint between{0x10000, 0};
    // Started away from 0 so that the expected zeros prove the call wrote them.
    uint32_t c = 9, i = 9;
    Fixed d = 0;
    Curve_CDGetNearestPathPoint(two.data(), two.size(), &between, &c, &i, &d);
    EXPECT_EQ(0u, c);
    EXPECT_EQ(0u, i);
    EXPECT_EQ(0x10000, d);
    // Without a path the indices are still set to 0, and the distance becomes the largest Fixed.
    Curve_CDGetNearestPathPoint(nullptr, 0, &between, &c, &i, &d);
    EXPECT_EQ(0u, c);
    EXPECT_EQ(0u, i);
    EXPECT_EQ(0x7FFFFFFF, d);
}

TEST(PathMeasureTest, ContoursAreSelectedByTheirNumber) {
    const auto p = PathOf({{{0, 0}, {3, 0}}, {{10, 10}, {10, 15}}, {{0, 0}, {0, 2}}});
    EXPECT_DOUBLE_EQ(10.0, Length(p, 0)) << "gaps between contours are not counted";
    EXPECT_DOUBLE_EQ(3.0, Length(p, 1));
    EXPECT_DOUBLE_EQ(5.0, Length(p, 2));
    EXPECT_DOUBLE_EQ(2.0, Length(p, 3));
    FixedPoint pt{}, tan{};
    // The length counts from the start of the selected contour: 1 along the second one, from (10,
    // 10), is (10, 11).
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 2, 0x10000, &pt, &tan));
    EXPECT_EQ(0xA0000, pt.x);
    EXPECT_EQ(0xB0000, pt.y);
    // Over the whole path, length 4 is the first contour's 3 plus 1 into the second. The jump
    // between them adds nothing, so the point is again (10, 11).
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 0, 0x40000, &pt, &tan));
    EXPECT_EQ(0xA0000, pt.x);
    EXPECT_EQ(0xB0000, pt.y);
    EXPECT_FALSE(PathsLengthToPoint(p.data(), p.size(), -1, 0, &pt, &tan));
}

TEST(PathMeasureTest, ACuspCurveMeasuresAsItsTwoRuns) {
    // The control point on the line of the ends, beyond the end: the curve runs out to x = 20/3 and back.
    const FixedPoint p0{0, 0}, p1{F(10), 0}, p2{F(5), 0};
    const double got = GetCurveLength(p0, p1, p2);
    // B(t) = 20 t - 15 t^2 reaches 20/3 at t = 2/3.
    EXPECT_NEAR(20.0 / 3 + (20.0 / 3 - 5), got, 1e-9);
    EXPECT_TRUE(std::isfinite(got));
    // Sloped, and a turn at the start.
    EXPECT_NEAR(std::hypot(3.0, 4.0) * (20.0 / 3 + 20.0 / 3 - 5) / 5,
                GetCurveLength({0, 0}, {F(6), F(8)}, {F(3), F(4)}), 1e-6);
    const auto p = PathOf({{{0, 0}, {10, 0, true}, {5, 0}}});
    FixedPoint pt{}, tan{};
    // Of the 8 units, 20/3 lead out to the turn and the remaining 4/3 lead back, so x is about
    // 5.33.
    ASSERT_TRUE(PathsLengthToPoint(p.data(), p.size(), 0, F(8), &pt, &tan));
    EXPECT_NEAR(20.0 / 3 - (8 - 20.0 / 3), pt.x / 65536.0, 0.11);
    EXPECT_LT(tan.x, 0) << "running back";
}

TEST(PathMeasureTest, LongPathsSaturateAndPointsAlongCurvesLieOnThem) {
    // Each leg of 20000 fits a Fixed but their sum of 40000 does not, so the length stops at the
    // largest value and the call still succeeds.
    const auto p = PathOf({{{0, 0}, {20000, 0}, {20000, 20000}}});
    wide w{};
    ASSERT_TRUE(GetPathsLength(p.data(), p.size(), 0, &w));
    EXPECT_EQ(0x7FFFFFFFu, w.lo);
    EXPECT_EQ(0, w.hi);
    // A quarter circle by one quadratic: every tenth of the length lies on the curve, its tangent a unit.
    const auto q = PathOf({{{100, 0}, {100, 100, true}, {0, 100}}});
    const double total = Length(q);
    const Quad c{100, 0, 100, 100, 0, 100};
    for (int k = 0; k <= 10; ++k) {
        FixedPoint pt{}, tan{};
        ASSERT_TRUE(PathsLengthToPoint(q.data(), q.size(), 0, F(total * k / 10.0), &pt, &tan)) << k;
        // The parameter whose arc length is that far, found independently.
        long double lo = 0, hi = 1;
        // Bisection works because arc length grows steadily with t; 60 halvings shrink the
        // interval far below the tolerances used here.
        for (int i = 0; i < 60; ++i) {
            const long double mid = (lo + hi) / 2;
            if (Integrate([&](long double t) { return c.Speed(t); }, 0.0L, mid) < total * k / 10.0) {
                lo = mid;
            } else {
                hi = mid;
            }
        }
        const long double t = lo;
        // The end point's x is 0, so its term is left out; y likewise lacks the start point's
        // term.
        const double x = static_cast<double>((1 - t) * (1 - t) * 100 + 2 * t * (1 - t) * 100);
        const double y = static_cast<double>(2 * t * (1 - t) * 100 + t * t * 100);
        EXPECT_NEAR(x, pt.x / 65536.0, 0.11) << k;
        EXPECT_NEAR(y, pt.y / 65536.0, 0.11) << k;
        EXPECT_NEAR(1.0, std::hypot(tan.x / 65536.0, tan.y / 65536.0), 1e-4) << k;
    }
}

TEST(PathMeasureTest, PointToLengthFindsTheNearestDistanceAndUsesTheEndBeyondThePath) {
    const auto p = PathOf({{{0, 0}, {10, 0}}});
    Fixed len = 0;
    // The nearest point of the line to (4, 3) is (4, 0), which lies 4 along it.
    Curve_CDPathPointToLength(p.data(), p.size(), 0, F(10), {F(4), F(3)}, &len);
    EXPECT_NEAR(4.0, len / 65536.0, 1.0 / 128);
    // A high bound beyond the path compares against its end point.
    Curve_CDPathPointToLength(p.data(), p.size(), 0, F(40), {F(12), 0}, &len);
    EXPECT_GE(len / 65536.0, 10.0 - 1.0 / 128);
}

TEST(PathMeasureTest, FirstCrossingsOfCurvesAndMalformedPaths) {
    // A parabola-like curve from (0, 0) with control (5, 10) to (10, 0): x = 5 at t = 1/2 is y = 5.
    const auto p = PathOf({{{0, 0}, {5, 10, true}, {10, 0}}});
    // On this curve x = 10t and y = 20t(1 - t), so the highest y is 5, at the middle.
    EXPECT_NEAR(5.0, FindFirstPathsXY(p.data(), p.size(), F(5), true) / 65536.0, 1e-4);
    EXPECT_NEAR(0.0, FindFirstPathsXY(p.data(), p.size(), 0, true) / 65536.0, 1e-9) << "the start on v";
    // y = 2.5: the first root, on the way up, at t = (1 - sqrt(1/2)) / 2 where x = 10 t.
    EXPECT_NEAR(5.0 * (1 - std::sqrt(0.5)), FindFirstPathsXY(p.data(), p.size(), F(2.5), false) / 65536.0, 1e-3);
    // y = 6 lies above the curve's peak of 5.
    EXPECT_EQ(kVYPathNoCrossing, FindFirstPathsXY(p.data(), p.size(), F(6), false));
    auto cut = p;
    // Dropping one byte leaves the last point incomplete. The crossing search then reports no
    // crossing, and measuring fails.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(kVYPathNoCrossing, FindFirstPathsXY(cut.data(), cut.size(), F(5), true));
    wide w{3, 3};
    EXPECT_FALSE(GetPathsLength(cut.data(), cut.size(), 1, &w));
}

}  // namespace
