/*
 * Checks the matrix and rectangle routines mostly by mapping known points and comparing where they
 * land. A point is a row vector multiplied from the left: row 2 of a matrix holds the translation,
 * and column 2 holds the perspective terms in 2.30 while the other entries are 16.16. Most matrix
 * tests start from the identity and build it up with scale, rotate and translate calls; each call
 * appends its effect, so call order is the order in which a point meets the steps.
 */
#include "host/core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/core/fixmath.h"
#include "host/core/status.h"

namespace {

// Multiplying instead of shifting keeps negative arguments valid in a constant expression. The
// argument must stay within -32768 to 32767 or the product overflows.
constexpr Fixed F(int v) {
    return v * 0x10000;
}

MatrixRecord Identity() {
    MatrixRecord m;
    SetIdentityMatrix(&m);
    return m;
}

// Transforms a local copy, because TransformFixedPoints works in place. It uses EXPECT rather than
// ASSERT, since a fatal assertion can only stand in a function returning void.
FixedPoint Map(const MatrixRecord& m, Fixed x, Fixed y) {
    FixedPoint p{x, y};
    EXPECT_EQ(TransformFixedPoints(&m, &p, 1), 0);
    return p;
}

// The tolerance is in raw 16.16 units: 64 is about 0.001 of a pixel, and the default 0 demands
// equality.
void ExpectPoint(FixedPoint p, Fixed x, Fixed y, int tolerance = 0) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

TEST(Matrix, TypeClassification) {
    struct {
        const char* name;
        int row, col;
        Fixed value;
        int16_t type;
    } cases[] = {
        {"identity", 0, 0, kFixed1, kIdentityMatrixType},
        {"translate x", 2, 0, F(3), kTranslateMatrixType},
        {"translate y", 2, 1, -1, kTranslateMatrixType},
        {"scale x", 0, 0, F(2), kScaleMatrixType},
        {"mirror y", 1, 1, -kFixed1, kScaleMatrixType},
        {"skew", 1, 0, 0x4000, kLinearMatrixType},
        {"skew other way", 0, 1, -0x4000, kLinearMatrixType},
        {"perspective u", 0, 2, 0x100, kPerspectiveMatrixType},
        {"perspective v", 1, 2, -0x100, kPerspectiveMatrixType},
        {"w not one", 2, 2, kFract1 / 2, kPerspectiveMatrixType},
    };
    for (auto& t : cases) {
        MatrixRecord m = Identity();
        // Changing one entry of the identity shows which entry decides the type. Any departure of
        // column 2 from (0, 0, kFract1) makes the matrix a perspective one.
        m.matrix[t.row][t.col] = t.value;
        EXPECT_EQ(GetMatrixType(&m), t.type) << t.name;
    }
    MatrixRecord m = Identity();
    ScaleMatrix(&m, F(2), F(3), 0, 0);
    TranslateMatrix(&m, F(5), 0);
    EXPECT_EQ(GetMatrixType(&m), kScaleTranslateMatrixType);
    // Rotating by 30 degrees fills the off-diagonal entries, so the type moves from scale to
    // linear while the translation part stays.
    RotateMatrix(&m, F(30), 0, 0);
    EXPECT_EQ(GetMatrixType(&m), kLinearTranslateMatrixType);
}

TEST(Matrix, ConcatenationAppliesTheFirstMatrixFirst) {
    MatrixRecord translate = Identity(), scale = Identity();
    TranslateMatrix(&translate, F(10), F(1));
    ScaleMatrix(&scale, F(2), F(3), 0, 0);

    MatrixRecord ts = scale;  // translate, then scale
    // The second argument receives the product and its own effect comes last: (1, 1) moves to (11,
    // 2), then scales to (22, 6).
    ConcatMatrix(&translate, &ts);
    ExpectPoint(Map(ts, F(1), F(1)), F(22), F(6));
    MatrixRecord st = translate;  // scale, then translate
    // The other order scales (1, 1) to (2, 3) first and then moves it to (12, 4).
    ConcatMatrix(&scale, &st);
    ExpectPoint(Map(st, F(1), F(1)), F(12), F(4));

    // TranslateMatrix and ScaleMatrix append to what the matrix already does.
    MatrixRecord m = translate;
    ScaleMatrix(&m, F(2), F(3), 0, 0);
    EXPECT_TRUE(EqualMatrix(&m, &ts));
    EXPECT_FALSE(EqualMatrix(&m, &st));

    // With a perspective operand the product must equal applying the two in turn.
    MatrixRecord p = Identity();
    p.matrix[0][2] = kFract1 / 64;  // w = x / 64 + 1
    p.matrix[2][0] = F(4);
    MatrixRecord pt = translate;
    ConcatMatrix(&p, &pt);
    // At x = 8 the divisor w is 8 / 64 + 1 = 1.125, so x becomes (8 + 4) / 1.125 + 10, about
    // 20.67. The step-by-step route rounds the intermediate point, hence the tolerance of two
    // units.
    const FixedPoint once = Map(pt, F(8), F(2));
    const FixedPoint mid = Map(p, F(8), F(2));
    const FixedPoint twice = Map(translate, mid.x, mid.y);
    ExpectPoint(once, twice.x, twice.y, 2);
    ExpectPoint(once, X2Fix(12.0 / 1.125 + 10), X2Fix(2.0 / 1.125 + 1), 2);
}

TEST(Matrix, ScaleAndRotateAboutAPointKeepThatPoint) {
    MatrixRecord m = Identity();
    ScaleMatrix(&m, F(3), kFixed1 / 2, F(10), F(20));
    ExpectPoint(Map(m, F(10), F(20)), F(10), F(20));
    // One to the right of the fixed point becomes three, and two below becomes one: (10 + 3, 20 +
    // 1).
    ExpectPoint(Map(m, F(11), F(22)), F(13), F(21));

    m = Identity();
    RotateMatrix(&m, F(90), F(10), F(10));  // clockwise on the screen: right turns into down
    ExpectPoint(Map(m, F(10), F(10)), F(10), F(10));
    ExpectPoint(Map(m, F(20), F(10)), F(10), F(20));
    m = Identity();
    RotateMatrix(&m, F(45), 0, 0);
    const FixedPoint p = Map(m, F(100), 0);
    // An eighth turn has no exact 16.16 sine or cosine, and the factor 100 magnifies the rounding,
    // so eight units are allowed.
    ExpectPoint(p, X2Fix(100 / std::sqrt(2.0)), X2Fix(100 / std::sqrt(2.0)), 8);
}

TEST(Matrix, TransformRectGivesTheBoundsAndSaysWhetherTheyAreExact) {
    // Rect lists top, left, bottom, right. In "scale and move", x runs from 0 * 2 + 5 = 5 to 20 *
    // 2 + 5 = 45 and y from -3 to 10 / 2 - 3 = 2. In "eighth turn" the square becomes a diamond
    // reaching 14.14 down and 7.07 to each side, so its bounds cover more than the shape and the
    // result is not exact.
    struct {
        const char* name;
        Fixed degrees, sx, sy, dx, dy;
        Rect in, out;
        bool exact;
    } cases[] = {
        {"identity", 0, kFixed1, kFixed1, 0, 0, {0, 0, 10, 20}, {0, 0, 10, 20}, true},
        {"scale and move", 0, F(2), kFixed1 / 2, F(5), F(-3), {0, 0, 10, 20}, {-3, 5, 2, 45}, true},
        {"mirror", 0, -kFixed1, kFixed1, 0, 0, {0, 0, 10, 20}, {0, -20, 10, 0}, true},
        {"quarter turn", F(90), kFixed1, kFixed1, 0, 0, {0, 0, 10, 20}, {0, -10, 20, 0}, true},
        {"eighth turn", F(45), kFixed1, kFixed1, 0, 0, {0, 0, 10, 10}, {0, -7, 14, 7}, false},
        {"half pixel rounds", 0, kFixed1 / 2, kFixed1 / 2, 0, 0, {1, 1, 3, 3}, {1, 1, 2, 2}, true},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.name);
        MatrixRecord m = Identity();
        // The translation comes last so that it is neither scaled nor turned.
        ScaleMatrix(&m, t.sx, t.sy, 0, 0);
        RotateMatrix(&m, t.degrees, 0, 0);
        TranslateMatrix(&m, t.dx, t.dy);
        Rect r = t.in;
        FixedPoint corners[4];
        // The return value tells whether the image is itself an upright rectangle. The corners
        // keep their unrounded positions, starting at the source's top left with the bottom right
        // at index 2, so they must equal points mapped one by one.
        EXPECT_EQ(TransformRect(&m, &r, corners) != 0, t.exact);
        EXPECT_EQ(r.top, t.out.top);
        EXPECT_EQ(r.left, t.out.left);
        EXPECT_EQ(r.bottom, t.out.bottom);
        EXPECT_EQ(r.right, t.out.right);
        const FixedPoint tl = Map(m, F(t.in.left), F(t.in.top));
        EXPECT_EQ(corners[0].x, tl.x);
        EXPECT_EQ(corners[0].y, tl.y);
        const FixedPoint br = Map(m, F(t.in.right), F(t.in.bottom));
        EXPECT_EQ(corners[2].x, br.x);
        EXPECT_EQ(corners[2].y, br.y);

        // FixedRect lists left, top, right, bottom, unlike Rect. Its result keeps the fraction, so
        // it is rounded before being compared with the integer bounds.
        FixedRect fr{F(t.in.left), F(t.in.top), F(t.in.right), F(t.in.bottom)};
        EXPECT_EQ(TransformFixedRect(&m, &fr, nullptr) != 0, t.exact);
        EXPECT_EQ(FixRound(fr.left), t.out.left);
        EXPECT_EQ(FixRound(fr.bottom), t.out.bottom);
    }
    // Results beyond the 16-bit range saturate instead of wrapping.
    MatrixRecord m = Identity();
    ScaleMatrix(&m, F(1000), F(1000), 0, 0);
    Rect r{0, 0, 100, 100};
    TransformRect(&m, &r, nullptr);
    EXPECT_EQ(r.bottom, 32767);
    // Point lists v before h, so the first point is 100 up and 100 to the right; scaled by 1000 it
    // saturates at opposite ends.
    Point pts[2] = {{-100, 100}, {1, 2}};
    EXPECT_EQ(TransformPoints(&m, pts, 2), 0);
    EXPECT_EQ(pts[0].v, -32768);
    EXPECT_EQ(pts[0].h, 32767);
    EXPECT_EQ(pts[1].v, 1000);
    EXPECT_EQ(pts[1].h, 2000);
    // A negative count is reported as an error.
    EXPECT_NE(TransformPoints(&m, pts, -1), 0);
}

TEST(Matrix, RectMatrixAndMapMatrixMapOneRectangleOntoAnother) {
    const Rect src{10, 20, 30, 60};  // 40 x 20 at (20, 10)
    const Rect dst{0, 0, 480, 640};
    MatrixRecord m;
    // The matrix is not initialized beforehand because RectMatrix sets all of it. The factors here
    // are 640 / 40 = 16 across and 480 / 20 = 24 down.
    RectMatrix(&m, &src, &dst);
    ExpectPoint(Map(m, F(20), F(10)), 0, 0);
    ExpectPoint(Map(m, F(60), F(30)), F(640), F(480));
    Rect r = src;
    EXPECT_TRUE(TransformRect(&m, &r, nullptr));
    EXPECT_TRUE(EqualRect(&r, &dst));

    // MapMatrix appends: a matrix that first moves by (20, 10) then maps the same rectangles.
    MatrixRecord n = Identity();
    TranslateMatrix(&n, F(20), F(10));
    MapMatrix(&n, &src, &dst);
    ExpectPoint(Map(n, 0, 0), 0, 0);
    ExpectPoint(Map(n, F(40), F(20)), F(640), F(480));
}

TEST(Matrix, InverseUndoesTheMatrix) {
    // 0xB505 is 46341 / 65536, about 0.7071, the sine and cosine of 45 degrees.
    struct {
        const char* name;
        MatrixRecord m;
    } cases[] = {
        {"scale translate", {{{F(2), 0, 0}, {0, F(4), 0}, {F(7), F(-3), kFract1}}}},
        {"rotate", {{{0xB505, 0xB505, 0}, {-0xB505, 0xB505, 0}, {F(100), F(50), kFract1}}}},
        {"skew", {{{kFixed1, 0, 0}, {kFixed1 / 2, kFixed1, 0}, {0, 0, kFract1}}}},
        {"perspective", {{{kFixed1, 0, kFract1 / 128}, {0, kFixed1, 0}, {F(3), 0, kFract1}}}},
    };
    for (auto& t : cases) {
        SCOPED_TRACE(t.name);
        MatrixRecord inv;
        ASSERT_TRUE(InverseMatrix(&t.m, &inv));
        // These points keep the perspective case away from division by zero: x from -30 to 64
        // gives w = x / 128 + 1 from about 0.77 to 1.5.
        const Fixed samples[][2] = {{0, 0}, {F(10), F(20)}, {F(-30), F(5)}, {F(64), F(-64)}};
        for (auto& s : samples) {
            const FixedPoint there = Map(t.m, s[0], s[1]);
            const FixedPoint back = Map(inv, there.x, there.y);
            // The inverse's entries are rounded to 16.16 too: allow a thousandth of a pixel at these sizes.
            ExpectPoint(back, s[0], s[1], 64);
        }
    }
    MatrixRecord singular = Identity();
    singular.matrix[0][0] = 0;  // flattens everything onto the y axis
    MatrixRecord untouched = Identity();
    // A recognizable translation, so that a failed inversion which wrote to its output would be
    // noticed.
    untouched.matrix[2][0] = 12345;
    const MatrixRecord before = untouched;
    EXPECT_FALSE(InverseMatrix(&singular, &untouched));
    EXPECT_TRUE(EqualMatrix(&untouched, &before));
    MatrixRecord tiny = Identity();
    tiny.matrix[0][0] = tiny.matrix[1][1] = 1;  // the inverse would scale by 65536: out of range
    EXPECT_FALSE(InverseMatrix(&tiny, &untouched));
}

TEST(Rectangles, IntersectUnionEmptyAndContain) {
    // Rectangles exclude their right and bottom edges, so sharing an edge is no overlap and the
    // intersection is all zeros. The union is the smallest rectangle around both, including any
    // gap between them.
    struct {
        Rect a, b;
        bool meets;
        Rect sect, uni;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {0, 0, 0, 0}, {0, 0, 20, 10}},  // touching edges only
        {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}, {0, 0, 10, 10}},
        {{-5, -5, 5, 5}, {20, 20, 30, 30}, false, {0, 0, 0, 0}, {-5, -5, 30, 30}},
    };
    for (auto& t : cases) {
        Rect s;
        EXPECT_EQ(SectRect(&t.a, &t.b, &s) != 0, t.meets);
        EXPECT_TRUE(EqualRect(&s, &t.sect));
        Rect u;
        UnionRect(&t.a, &t.b, &u);
        EXPECT_TRUE(EqualRect(&u, &t.uni));
        Rect alias = t.a;  // the result may overwrite an operand
        SectRect(&alias, &t.b, &alias);
        EXPECT_TRUE(EqualRect(&alias, &t.sect));
    }
    Rect r;
    SetRect(&r, 1, 2, 3, 4);  // left, top, right, bottom
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_FALSE(EmptyRect(&r));
    SetRect(&r, 5, 0, 5, 10);
    EXPECT_TRUE(EmptyRect(&r));
    // A bottom above the top counts as empty, just as zero width does.
    SetRect(&r, 0, 5, 10, 4);
    EXPECT_TRUE(EmptyRect(&r));

    const Rect box{0, 0, 10, 10};
    EXPECT_TRUE(PtInRect(Point{0, 0}, &box));
    EXPECT_TRUE(PtInRect(Point{9, 9}, &box));
    // Again v comes first: this point lies on the bottom edge and the next on the right edge, and
    // both are outside.
    EXPECT_FALSE(PtInRect(Point{10, 5}, &box));
    EXPECT_FALSE(PtInRect(Point{5, 10}, &box));

    Rect moved{0, 0, 10, 10};
    OffsetRect(&moved, 32760, -3);
    EXPECT_EQ(moved.left, 32760);
    // 32770 does not fit and is held at 32767 while the left edge moves in full, so the width
    // shrinks from 10 to 7.
    EXPECT_EQ(moved.right, 32767);
    EXPECT_EQ(moved.top, -3);
    EXPECT_EQ(moved.bottom, 7);
}

// The projective mapping of one quadrilateral onto another takes each corner to its partner; a
// quadrilateral with three corners on a line has none.
TEST(Geometry, QuadToQuadMatrixMapsCornersToCorners) {
    // Hides the integer F above inside this test and accepts fractions, which the cast truncates.
    auto F = [](double v) { return static_cast<Fixed>(v * 65536); };
    const FixedPoint square[4] = {{0, 0}, {F(100), 0}, {F(100), F(100)}, {0, F(100)}};
    const struct {
        const char* name;
        FixedPoint to[4];
    } cases[] = {
        {"translated", {{F(10), F(20)}, {F(110), F(20)}, {F(110), F(120)}, {F(10), F(120)}}},
        {"sheared", {{0, 0}, {F(100), F(10)}, {F(120), F(110)}, {F(20), F(100)}}},
        {"perspective", {{F(10), F(10)}, {F(90), F(30)}, {F(80), F(70)}, {F(20), F(90)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixRecord m;
        ASSERT_TRUE(QuadToQuadMatrix(square, c.to, &m));
        // The square is copied because the transform overwrites its points; corner i must land on
        // corner i of the target.
        FixedPoint p[4] = {square[0], square[1], square[2], square[3]};
        ASSERT_EQ(TransformFixedPoints(&m, p, 4), kErrNone);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(p[i].x / 65536.0, c.to[i].x / 65536.0, 0.01) << i;
            EXPECT_NEAR(p[i].y / 65536.0, c.to[i].y / 65536.0, 0.01) << i;
        }
    }
    // The first three corners lie on y = 0. Such a shape is refused both as source and as target,
    // and the 7 stored in the matrix below shows that neither refusal writes to it.
    const FixedPoint line[4] = {{0, 0}, {F(50), 0}, {F(100), 0}, {0, F(100)}};
    MatrixRecord kept;
    SetIdentityMatrix(&kept);
    kept.matrix[2][0] = 7;
    EXPECT_FALSE(QuadToQuadMatrix(line, square, &kept));
    EXPECT_FALSE(QuadToQuadMatrix(square, line, &kept));
    EXPECT_EQ(kept.matrix[2][0], 7);  // untouched
}

}  // namespace
