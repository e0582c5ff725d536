// Points, rectangles and matrices: the documented rectangle, inversion, thickness, length and
// mapping cases as tables; inversion then concatenation against the identity over random
// well-conditioned matrices; the hypotenuse against libm's hypot; the 64-bit mends of inversion
// and length at 2^29 and 0x80000000; morph interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "flash/geom/fixed.h"
#include "flash/geom/geometry.h"
#include "flash/geom/interpolate.h"

namespace {

using namespace flash;

// The mark for an empty rectangle. The rows below look for it in xmin and ignore the other three
// fields of an empty result.
constexpr int32_t E = kVYRectEmpty;

// Compares all four fields exactly, so two empty rectangles with different leftovers would count
// as different. Rows expecting an empty result therefore replace it with a known rectangle first.
bool Same(const SRECT& a, const SRECT& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

TEST(FlashGeometry, RectangleCases) {
    const SRECT empty{E, E, E, E};
    const SRECT a{0, 10, 0, 10};
    struct Case {
        const char* what;
        SRECT got, want;
    };
    // These wrappers turn calls with output pointers into expressions for the table. Those that
    // edit in place take their rectangle by value, so the shared constants stay unchanged from row
    // to row.
    auto un = [](SRECT x, SRECT y) { SRECT o; RectUnion(&x, &y, &o); return o; };
    auto in = [](SRECT x, SRECT y) { SRECT o; RectIntersect(&x, &y, &o); return o; };
    auto inset = [](SRECT x, int32_t d) { RectInset(d, &x); return x; };
    auto offset = [](SRECT x, int32_t dx, int32_t dy) { RectOffset(dx, dy, &x); return x; };
    auto shift = [](SRECT x, int n) { SRECT o; RectShift(&x, n, &o); return o; };
    auto validate = [](SRECT x) { RectValidate(&x); return x; };
    auto point = [](int32_t x, int32_t y, SRECT r) { SPOINT p{x, y}; RectUnionPoint(&p, &r); return r; };
    // Fields run xmin, xmax, ymin, ymax. Bounds are inclusive: touching corners meet in the point
    // {10, 10, 10, 10}, and an inset of 5 leaves a point, while 6 would give 6 to 4 and so
    // empties. The right shift adds a half before shifting: 3 becomes 4 >> 1 = 2 and -3 becomes -2
    // >> 1 = -1.
    const Case cases[] = {
        {"union empty, a", un(empty, a), a},
        {"union a, empty", un(a, empty), a},
        {"union empty, empty", un(empty, empty), empty},
        {"union", un(a, SRECT{-5, 3, 4, 20}), SRECT{-5, 10, 0, 20}},
        {"intersect touching corner", in(a, SRECT{10, 20, 10, 20}), SRECT{10, 10, 10, 10}},
        {"intersect apart", in(a, SRECT{11, 20, 0, 10}).xmin == E ? empty : a, empty},
        {"intersect with empty", in(a, empty).xmin == E ? empty : a, empty},
        {"inset 6 empties", inset(a, 6).xmin == E ? empty : a, empty},
        {"inset 5 point", inset(a, 5), SRECT{5, 5, 5, 5}},
        {"inset empty stays", inset(empty, -3).xmin == E ? empty : a, empty},
        {"offset", offset(a, 3, -4), SRECT{3, 13, -4, 6}},
        {"offset empty unchanged", offset(empty, 3, 4).xmin == E ? empty : a, empty},
        {"union point into empty", point(7, -2, empty), SRECT{7, 7, -2, -2}},
        {"union point grows", point(-7, 12, a), SRECT{-7, 10, 0, 12}},
        {"shift left 2", shift(SRECT{1, 2, -3, 4}, 2), SRECT{4, 8, -12, 16}},
        {"shift right 1 rounds", shift(SRECT{3, 5, -3, -4}, -1), SRECT{2, 3, -1, -2}},
        {"validate flipped", validate(SRECT{5, 1, 0, 1}).xmin == E ? empty : a, empty},
    };
    for (const Case& c : cases) EXPECT_TRUE(Same(c.got, c.want)) << c.what;

    const SRECT b{0, 10, 0, 20};
    // Codes 0 to 3 go round the corners starting at (xmin, ymax), 4 to 7 are the edge middles in
    // the same turning order, and 8 is the centre. Renumbering would break this table.
    const SPOINT want[9] = {{0, 20}, {10, 20}, {10, 0}, {0, 0}, {5, 20}, {10, 10}, {5, 0}, {0, 10}, {5, 10}};
    for (int k = 0; k <= 8; ++k) {
        SPOINT p;
        RectGetPoint(&b, k, &p);
        EXPECT_EQ(p.x, want[k].x) << k;
        EXPECT_EQ(p.y, want[k].y) << k;
        // Taking the opposite twice must return the starting code, and the centre must come back
        // to itself.
        EXPECT_EQ(RectOppositePoint(RectOppositePoint(k)), k == 8 ? 8 : k);
    }
    SPOINT c9;
    // A code outside 0 to 8 is answered with the centre's x.
    RectGetPoint(&b, 42, &c9);
    EXPECT_EQ(c9.x, 5);

    // Three fields differ from a by exactly 1, so the tolerance applies to each field and includes
    // its limit.
    const SRECT near{1, 11, -1, 10};
    EXPECT_EQ(RectEqual(&a, &near, 1), 1);
    EXPECT_EQ(RectEqual(&a, &near, 0), 0);
    EXPECT_EQ(RectEqual(&empty, &empty, 0), 1);
    // Even a tolerance of 100 must not make an empty rectangle equal to a real one.
    EXPECT_EQ(RectEqual(&a, &empty, 100), 0);
    const SRECT touch{10, 20, 10, 20}, apart{11, 20, 0, 10};
    EXPECT_EQ(RectTestIntersect(&a, &touch), 1);
    EXPECT_EQ(RectTestIntersect(&a, &apart), 0);
    EXPECT_EQ(RectTestIntersect(&empty, &a), 0);
    // The gap is 13 - 10 = 3 across and 14 - 10 = 4 along y, so the corner distance is 5.
    const SRECT far{13, 20, 14, 20};
    EXPECT_EQ(RectDistance(&a, &far), 5);
    EXPECT_EQ(RectDistance(&a, &touch), 0);
    EXPECT_NEAR(RectSize(&b), std::hypot(10, 20), 1);
    SPOINT centre;
    // An empty rectangle has its centre at 0 and does not pass the empty mark on as a coordinate.
    RectCenter(&empty, &centre);
    EXPECT_EQ(centre.x, 0);
    RectCenter(&apart, &centre);
    // (11 + 20) / 2 is 15.5, and the half is dropped.
    EXPECT_EQ(centre.x, 15);

    Rect host{-5, 2, 7, -3};  // top, left, bottom, right
    SRECT s;
    RectToSRect(&host, &s);
    // The host rectangle has left above right, so the conversion has to sort each pair: 2 and -3
    // become xmin -3 and xmax 2.
    EXPECT_TRUE(Same(s, SRECT{-3, 2, -5, 7}));
    Rect back;
    // Both x values exceed 16 bits, and the conversion keeps the low 16 without saturating:
    // 0x12345 becomes 0x2345 and 70000 becomes 4464. The last argument selects which y end lands
    // in top: 0 puts ymax there, 1 puts ymin.
    const SRECT wide{0x12345, 70000, -1, 4};
    SRectToRect(&wide, &back, 0);
    EXPECT_EQ(back.left, static_cast<int16_t>(0x2345));
    EXPECT_EQ(back.right, static_cast<int16_t>(70000));
    EXPECT_EQ(back.top, 4);
    EXPECT_EQ(back.bottom, -1);
    SRectToRect(&wide, &back, 1);
    EXPECT_EQ(back.top, -1);
    SRectToRect(&empty, &back, 1);
    // The OR is zero only if all four fields are, so one check covers the whole rectangle.
    EXPECT_EQ(back.left | back.right | back.top | back.bottom, 0);
}

// The terms are raw 16.16 values, so each product carries a factor of 2^32 that the division
// removes: the identity gives 1.0. Working in double avoids the overflow of 32-bit products.
double Det(const MATRIX& m) { return (double(m.a) * m.d - double(m.b) * m.c) / 4294967296.0; }

TEST(FlashGeometry, InversionCases) {
    struct Case {
        const char* what;
        MATRIX m;
        MATRIX want;
    };
    const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0};
    // The inverse move is the negated move through the inverse scale: 40 at half scale gives -20.
    // A zero determinant yields the identity with no translation, as in the shear row, where 1 x 1
    // - 2 x 0.5 = 0, and the move 5, 6 is dropped too.
    const Case cases[] = {
        {"scale 2", {0x20000, 0, 0, 0x20000, 0, 0}, {0x8000, 0, 0, 0x8000, 0, 0}},
        {"scale 2 with move", {0x20000, 0, 0, 0x20000, 40, -20}, {0x8000, 0, 0, 0x8000, -20, 10}},
        {"all zero", {0, 0, 0, 0, 5, 6}, id},
        {"singular shear", {0x10000, 0x20000, 0x8000, 0x10000, 0, 0}, id},
        {"rotation 90", {0, 0x10000, -0x10000, 0, 0, 0}, {0, -0x10000, 0x10000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        MATRIX out;
        MatrixInvert(&c.m, &out);
        EXPECT_EQ(MatrixEqual(&out, &c.want, 0), 1) << c.what << ": " << out.a << " " << out.b << " " << out.c << " "
                                                    << out.d << " " << out.tx << " " << out.ty;
    }
}

TEST(FlashGeometry, InvertThenConcatIsTheIdentity) {
    std::mt19937 rng(35);
    // The standard fixes the output of mt19937 but not the algorithm of the distributions, so the
    // same seed can produce other matrices with another standard library.
    std::uniform_real_distribution<double> scale(0.5, 2.0), angle(0, 2 * M_PI), shear(-0.25, 0.25);
    std::uniform_int_distribution<int32_t> move(-20000, 20000);
    const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0};
    int32_t worst = 0;
    for (int i = 0; i < 5000; ++i) {
        const double sx = scale(rng), sy = scale(rng), th = angle(rng), sh = shear(rng);
        // The terms combine scale, shear and rotation so that the determinant is sx sy whatever
        // the angle and shear. It stays between 0.25 and 4, which keeps every matrix invertible
        // and the rounding errors small.
        const double a = sx * std::cos(th), b = sx * std::sin(th);
        const double c = sy * (sh * std::cos(th) - std::sin(th)), d = sy * (sh * std::sin(th) + std::cos(th));
        const MATRIX m{int32_t(std::lround(a * 65536)), int32_t(std::lround(b * 65536)), int32_t(std::lround(c * 65536)),
                       int32_t(std::lround(d * 65536)), move(rng), move(rng)};
        MATRIX inv, prod;
        MatrixInvert(&m, &inv);
        MatrixConcat(&m, &inv, &prod);
        // Only the four linear terms are gathered here, as differences from the identity in raw
        // units. The bound of 4 below therefore means 4 / 65536.
        const int32_t f[4] = {prod.a - id.a, prod.b, prod.c, prod.d - id.d};
        for (int32_t v : f) worst = std::max(worst, std::abs(v));
        // Translations are in units: the product maps the origin back within a unit or two.
        ASSERT_LE(std::abs(prod.tx), 2) << i;
        ASSERT_LE(std::abs(prod.ty), 2) << i;
    }
    EXPECT_LE(worst, 4);
}

TEST(FlashGeometry, InversionOfHugeTermsIsExact) {
    // Terms of 2^29 and more: the shifted determinant would need _FPMul at 32..36 bits, and
    // |0x80000000| does not fit in 32 bits. The inverse is the exact quotient, truncated.
    const MATRIX cases[] = {
        {0x20000000, 0x100, 0x300, 0x20000000, 0, 0},
        {0x40000000, 0x10000, -0x10000, 0x30000000, 7, 9},
        {INT32_MIN, 0x10000, 0x10000, INT32_MIN, 0, 0},
        {INT32_MIN, INT32_MIN, 0x7FFFFFFF, 0x20000000, 0, 0},
    };
    for (const MATRIX& m : cases) {
        MATRIX inv;
        MatrixInvert(&m, &inv);
        const double det = Det(m);
        // The terms follow the usual 2 x 2 inverse, d, -b, -c and a over the determinant. b and c
        // are converted to double before the sign change because -INT32_MIN does not fit in 32
        // bits, and the last case has b at that value.
        const double want[4] = {m.d / 65536.0 / det, -double(m.b) / 65536.0 / det, -double(m.c) / 65536.0 / det,
                                m.a / 65536.0 / det};
        const int32_t got[4] = {inv.a, inv.b, inv.c, inv.d};
        // One raw unit of slack covers the truncation. It is a coarse check for large inputs:
        // 0x20000000 is 8192.0, whose inverse is only 8 raw units.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k] * 65536.0, 1.0) << k << " of " << m.a;
    }
}

TEST(FlashGeometry, HypotenuseWithinTwoToTheMinusFourteenOfHypot) {
    std::mt19937 rng(9);
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        // Both components share a width of 8 to 30 bits, so short and long vectors are all drawn
        // and neither component is routinely negligible beside the other.
        const int bits = 8 + static_cast<int>(rng() % 23);
        const int32_t x = static_cast<int32_t>(rng()) >> (32 - bits), y = static_cast<int32_t>(rng()) >> (32 - bits);
        const double want = std::hypot(double(x), double(y));
        if (want > 0x7FFFFFFF || want < 65536) continue;  // rounding to a unit stays below 2^-16
        const SPOINT v{x, y};
        // The error is relative, which lets one bound serve every length.
        worst = std::max(worst, std::fabs(PointLength(&v) - want) / want);
    }
    EXPECT_LE(worst, 1.0 / 16384);
    const SPOINT zero{0, 0}, threeFour{3 * 65536, 4 * 65536};
    EXPECT_EQ(PointLength(&zero), 0);
    EXPECT_NEAR(PointLength(&threeFour), 5 * 65536, 4);
    // Magnitudes in 64 bits: |min| is 2^31, and the length saturates rather than wrapping.
    const SPOINT most{INT32_MIN, 0}, both{INT32_MIN, INT32_MIN};
    EXPECT_EQ(PointLength(&most), 0x7FFFFFFF);
    EXPECT_EQ(PointLength(&both), 0x7FFFFFFF);
    EXPECT_EQ(PointFastLength(&most), 0x7FFFFFFF);
    // The fast length fits the larger magnitude plus half the smaller, as in the table row where
    // 40 + 30 / 2 = 55. Here that sum is 0x60000000 + 0x30000000 = 0x90000000, past the 32-bit
    // limit, so it must saturate.
    const SPOINT big{0x60000000, -0x60000000};
    EXPECT_EQ(PointFastLength(&big), 0x7FFFFFFF);
}

TEST(FlashGeometry, ThicknessMapAndPointCases) {
    const MATRIX id{0x10000, 0, 0, 0x10000, 0, 0}, zero{0, 0, 0, 0, 0, 0};
    const MATRIX twice{0x20000, 0, 0, 0x20000, 0, 0};
    struct Case {
        const char* what;
        int32_t got, want;
    };
    MATRIX mapped, aspect;
    // The source has no width, so the horizontal scale is taken as if it were 1 wide: 200 / 1.
    const SRECT thin{5, 5, 0, 100}, dst{0, 200, 0, 100};
    MatrixMap(&thin, &dst, &mapped);
    // Widths 20 to 40 give scale 2 and tx = 100 - 2 x 10 = 80, while equal heights give scale 1.
    // The aspect variant uses the smaller scale, 1, for both axes and moves the source centre (20,
    // 20) onto the target centre (120, 20).
    const SRECT src{10, 30, 0, 40}, dst2{100, 140, 0, 40};
    MATRIX m2;
    MatrixMap(&src, &dst2, &m2);
    MatrixMapAspect(&src, &dst2, &aspect);
    SPOINT centre{20, 20}, mappedCentre;
    MatrixTransformPoint(&aspect, &centre, &mappedCentre);
    // A non-zero thickness comes out as at least 1 even through a zero matrix, but a thickness of
    // 0 stays 0. The scale-only test tolerates shear terms up to 16 raw units, and 17 fails. An
    // angle about an origin uses the difference, here (-1, -1), which is -135 degrees.
    const Case cases[] = {
        {"thickness identity 20", MatrixTransformThickness(&id, 20), 20},
        {"thickness zero matrix 20", MatrixTransformThickness(&zero, 20), 1},
        {"thickness t 0", MatrixTransformThickness(&twice, 0), 0},
        {"thickness scale 2", MatrixTransformThickness(&twice, 20), 40},
        {"map of zero width divides by 1", mapped.a, 200 << 16},
        {"map height", mapped.d, 0x10000},
        {"map a", m2.a, 0x20000},
        {"map tx", m2.tx, 100 - 20},
        {"map ty uses ymax", m2.ty, 40 - 40},
        {"aspect keeps the smaller scale", aspect.a, 0x10000},
        {"aspect centres x", mappedCentre.x, 120},
        {"aspect centres y", mappedCentre.y, 20},
        {"scale only", MatrixIsScaleOnly(&id), 1},
        {"scale only with tiny shear", [] { MATRIX m{0x10000, 16, -16, 5, 0, 0}; return MatrixIsScaleOnly(&m); }(), 1},
        {"not scale only", [] { MATRIX m{0x10000, 17, 0, 5, 0, 0}; return MatrixIsScaleOnly(&m); }(), 0},
        {"not scale only, flipped", [] { MATRIX m{-0x10000, 0, 0, 5, 0, 0}; return MatrixIsScaleOnly(&m); }(), 0},
        {"identity", MatrixIsIdentity(&id), 1},
        {"angle of (0, 1)", [] { SPOINT p{0, 1}; return PointAngle(&p, nullptr); }(), 0x5A0000},
        {"angle about an origin", [] { SPOINT p{5, 5}, o{6, 6}; return PointAngle(&p, &o); }(), -0x870000},
        {"fast length", [] { SPOINT p{-30, 40}; return PointFastLength(&p); }(), 55},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    SPOINT v{3 << 16, 4 << 16};
    // The vector (3, 4) has length 5, so asking for 10 doubles both components.
    PointNormalize(&v, 10 << 16);
    EXPECT_NEAR(v.x, 6 << 16, 8);
    EXPECT_NEAR(v.y, 8 << 16, 8);
    SPOINT z{0, 0};
    // A zero vector has no direction to scale and must come back as zero, without a division by
    // its length.
    PointNormalize(&z, 100);
    EXPECT_EQ(z.x, 0);
    SPOINT polar;
    const SPOINT origin{10, 20};
    // At 90 degrees the cosine must be exactly 0 and the sine exactly 1. With a radius of 100 <<
    // 16, an error of one raw unit would already move the point by 100.
    PointPolar(100 << 16, 0x5A0000, &origin, &polar);
    EXPECT_EQ(polar.x, 10);
    EXPECT_EQ(polar.y, 20 + (100 << 16));
    // Concatenation in place reads every input first.
    MATRIX r;
    MatrixRotate(0x1E0000, &r);
    // The copy is taken before the in-place call overwrites r, and it supplies the reference
    // result and the later checks.
    MATRIX t{0x10000, 0, 0, 0x10000, 100, 200}, copy = r;
    MatrixConcat(&r, &t, &r);
    MATRIX expect;
    MatrixConcat(&copy, &t, &expect);
    EXPECT_EQ(MatrixEqual(&r, &expect, 0), 1);
    SPOINT scale;
    int32_t angle;
    MatrixDecompose(&copy, &scale, &angle);
    EXPECT_NEAR(scale.x, 0x10000, 2);
    // 40 raw units are about 0.0006 degree.
    EXPECT_NEAR(angle, 0x1E0000, 40);
    SRECT box;
    const SRECT unit{0, 10, 0, 10};
    MatrixTransformRect(&copy, &unit, &box);
    // Under the 30-degree rotation the corner (0, 10) lands at x = -10 sin 30 = -5, and (10, 0) at
    // 10 cos 30 = 8.66, which gives the two expected ends.
    EXPECT_NEAR(box.xmin, -5, 1);
    EXPECT_NEAR(box.xmax, 9, 1);
}

TEST(FlashGeometry, Interpolation) {
    const SRECT a{0, 100, -50, 50}, b{100, 300, 50, 250};
    SRECT r;
    // The parameter is 16.16, so 0x8000 is halfway and each field becomes the mean of its two
    // ends.
    Interpolate(&a, &b, 0x8000, &r);
    EXPECT_TRUE(Same(r, SRECT{50, 200, 0, 150}));
    Interpolate(&a, &b, 0x10000, &r);
    EXPECT_TRUE(Same(r, b));
    const MATRIX ma{0x10000, 0, 0, 0x10000, 0, 0}, mb{0x30000, 0x10000, 0, 0x10000, 40, -40};
    MATRIX m;
    // At a quarter of the way, a goes from 1.0 towards 3.0 and reaches 1.5, and the translations
    // move in whole units: 40 / 4 = 10.
    Interpolate(&ma, &mb, 0x4000, &m);
    EXPECT_EQ(m.a, 0x18000);
    EXPECT_EQ(m.b, 0x4000);
    EXPECT_EQ(m.tx, 10);
    EXPECT_EQ(m.ty, -10);
    const RGBI ca = MakeRGBI(0, 100, 255, 255), cb = MakeRGBI(200, 0, 55, 0);
    RGBI c;
    Interpolate(&ca, &cb, 0x8000, &c);
    EXPECT_EQ(RGBIRed(c), 100u);
    EXPECT_EQ(RGBIGreen(c), 50u);
    EXPECT_EQ(RGBIBlue(c), 155u);
    // Halfway from 255 to 0 is 127.5, and the expected 128 shows that the half is rounded up.
    EXPECT_EQ(RGBIAlpha(c), 128u);
    const SRGB sa = MakeSRGB(10, 20, 30, 255), sb = MakeSRGB(30, 40, 50, 55);
    SRGB s;
    Interpolate(&sa, &sb, 0, &s);
    EXPECT_EQ(s.all, sa.all);
    Interpolate(&sa, &sb, 0x10000, &s);
    EXPECT_EQ(s.all, sb.all);
    // A parameter of 1.5 must stop at the second colour. Extrapolating would give other channel
    // values, such as a red of 40.
    Interpolate(&sa, &sb, 0x18000, &s);
    EXPECT_EQ(s.all, sb.all);
    Interpolate(&sa, &sb, 0x8000, &s);
    // Comparing the packed value checks all four channels at once, alpha included: (255 + 55) / 2
    // = 155.
    EXPECT_EQ(s.all, MakeSRGB(20, 30, 40, 155).all);
}

}  // namespace
