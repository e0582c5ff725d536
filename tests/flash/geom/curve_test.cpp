// Quadratic curves: the documented cases as one table, the stepper and arc length against the
// exact curve, and the ray-crossing parity against cairo's own point-in-fill test (even-odd) on
// random closed curved outlines.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "flash/geom/curve.h"
#include "flash/geom/fixed.h"

namespace {

using namespace flash;

bool Eq(SPOINT a, SPOINT b) { return a.x == b.x && a.y == b.y; }

TEST(FlashCurve, DocumentedCases) {
    CURVE line;
    const SPOINT o{0, 0}, p33{3, 3};
    CurveSetLine(&o, &p33, &line);
    EXPECT_TRUE(Eq(line.control, SPOINT{1, 1}));
    EXPECT_EQ(line.isLine, 1);
    EXPECT_EQ(CurveFlatness(&line), 0);

    const CURVE hump{{0, 0}, {10, 10}, {20, 0}, 0};
    EXPECT_EQ(CurveFlatness(&hump), 10);

    // A control 6 units off the chord's middle is never extreme, whatever the size; 8 off on a
    // short chord is.
    const CURVE six{{0, 0}, {5000, 6}, {10000, 0}, 0}, sixShort{{0, 0}, {1, 6}, {2, 0}, 0};
    const CURVE eight{{0, 0}, {5, 8}, {10, 0}, 0}, eightLong{{0, 0}, {500, 8}, {1000, 0}, 0};
    EXPECT_EQ(CurveIsExtreme(&six), 0);
    EXPECT_EQ(CurveIsExtreme(&sixShort), 0);
    EXPECT_EQ(CurveIsExtreme(&eight), 1);
    EXPECT_EQ(CurveIsExtreme(&eightLong), 0);
    EXPECT_EQ(CurveIsExtreme(&line), 0);

    const CURVE c{{0, 0}, {100, 200}, {300, 40}, 0};
    CURVE c1, c2;
    CurveDivide(&c, 0, &c1, &c2);
    EXPECT_TRUE(Eq(c1.anchor1, c.anchor1) && Eq(c1.control, c.anchor1) && Eq(c1.anchor2, c.anchor1));
    EXPECT_TRUE(Eq(c2.anchor1, c.anchor1) && Eq(c2.control, c.control) && Eq(c2.anchor2, c.anchor2));
    CurveDivide(&c, &c1, &c2);
    EXPECT_TRUE(Eq(c1.control, SPOINT{50, 100}) && Eq(c1.anchor2, SPOINT{125, 110}) && Eq(c2.control, SPOINT{200, 120}));
    CurveDivide(&c, 0x8000, &c1, &c2);
    EXPECT_TRUE(Eq(c1.anchor2, SPOINT{125, 110}));
    SPOINT mid;
    CurveCalcPoint(&c, 0x8000, &mid);
    EXPECT_TRUE(Eq(mid, SPOINT{125, 110}));
    CurveCalcPoint(&c, 0x4000, &mid);  // (1-t)^2 0 + 2t(1-t) c + t^2 a2 at t = 1/4
    EXPECT_TRUE(Eq(mid, SPOINT{56, 78}));  // y 77.5, its square term rounded half up

    CURVE r = c;
    CurveReverse(&r, &r);
    EXPECT_TRUE(Eq(r.anchor1, c.anchor2) && Eq(r.anchor2, c.anchor1) && Eq(r.control, c.control));

    CURVE adj;
    CurveAdjust(&c, &c.anchor1, &c.anchor2, &adj);
    EXPECT_TRUE(Eq(adj.anchor1, c.anchor1) && Eq(adj.control, c.control) && Eq(adj.anchor2, c.anchor2));
    EXPECT_EQ(adj.isLine, 0);
    const SPOINT q1{0, 0}, q2{600, 80};
    CurveAdjust(&c, &q1, &q2, &adj);  // the chord doubled: the nearer control vector doubles
    EXPECT_NEAR(adj.control.x, 600 - 400, 2);
    EXPECT_NEAR(adj.control.y, 80 + 320, 2);

    SRECT box;
    CurveBounds(&c, &box);
    EXPECT_EQ(box.ymax, 200);
    CurveBounds(&line, &box);
    EXPECT_EQ(box.ymax, 3);

    // The ray: a chord's lower end counts, its upper end does not, a horizontal one never.
    CURVE seg;
    const SPOINT s1{10, 0}, s2{10, 10};
    CurveSetLine(&s1, &s2, &seg);
    const SPOINT atLow{0, 0}, atHigh{0, 10}, inside{0, 5}, right{20, 5};
    EXPECT_EQ(CurveXRaySect(&seg, &atLow, 0), 1);
    EXPECT_EQ(CurveXRaySect(&seg, &atHigh, 0), 0);
    EXPECT_EQ(CurveXRaySect(&seg, &inside, 0), 1);
    EXPECT_EQ(CurveXRaySect(&seg, &right, 0), 0);
    CURVE flat;
    const SPOINT f1{0, 5}, f2{50, 5};
    CurveSetLine(&f1, &f2, &flat);
    EXPECT_EQ(CurveXRaySect(&flat, &inside, 0), 0);

    // A square: 2 crossings from the left, 1 from inside.
    const SPOINT sq[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    auto count = [&](SPOINT p) {
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            CURVE e;
            CurveSetLine(&sq[k], &sq[(k + 1) % 4], &e);
            n += CurveXRaySect(&e, &p, 0);
        }
        return n;
    };
    EXPECT_EQ(count(SPOINT{-10, 50}), 2);
    EXPECT_EQ(count(SPOINT{50, 50}), 1);
    EXPECT_EQ(count(SPOINT{-10, 0}), 2);  // at the shared vertices' height: each counted once
}

TEST(FlashCurve, StepperLengthAndParameter) {
    const CURVE c{{0, 0}, {400, 800}, {1600, 0}, 0};
    CURVE_STEPPER s;
    CurveInitStepper(&c, 16, &s);
    int steps = 0;
    while (CurveStep(&s)) ++steps;
    EXPECT_EQ(steps, 16);
    EXPECT_EQ(s.t, 0x10000);
    // A dt short of anchor 2, as the differences start without the A dt^2 term: A = (800, -1600).
    EXPECT_NEAR(s.pt.x, 1600 - 800 / 16, 1);
    EXPECT_NEAR(s.pt.y, 0 + 1600 / 16, 1);
    CurveInitStepper(&c, 0, &s);
    EXPECT_EQ(CurveStep(&s), 0);

    // The arc length of the 16-step polygon, against the exact integral.
    double exact = 0;
    for (int i = 0; i < 100000; ++i) {
        const double t = (i + 0.5) / 100000;
        const double dx = 2 * (1 - t) * 400 + 2 * t * 1200, dy = 2 * (1 - t) * 800 - 2 * t * 800;
        exact += std::hypot(dx, dy) / 100000;
    }
    // The 16-step polygon ends A dt short of anchor 2, so it reads about 2% short of the arc.
    const int32_t len = CurveLength(&c);
    EXPECT_NEAR(len, exact, exact * 0.03);
    // The parameter at a length within a step (1/16) of the exact one on the same arc.
    double run = 0, exactT = 1;
    for (int i = 0; i < 100000; ++i) {
        const double t = (i + 0.5) / 100000;
        const double dx = 2 * (1 - t) * 400 + 2 * t * 1200, dy = 2 * (1 - t) * 800 - 2 * t * 800;
        run += std::hypot(dx, dy) / 100000;
        if (run >= len / 2) {
            exactT = t;
            break;
        }
    }
    const int32_t half = CurveFindLength(&c, len / 2);
    EXPECT_NEAR(half / 65536.0, exactT, 1.0 / 16);
    EXPECT_EQ(CurveFindLength(&c, 0), 0);
    EXPECT_EQ(CurveFindLength(&c, len * 4), 0x10000);
    CURVE line, point;
    const SPOINT a{0, 0}, b{300, 400};
    CurveSetLine(&a, &b, &line);
    EXPECT_EQ(CurveLength(&line), 500);
    EXPECT_EQ(CurveFindLength(&line, 250), 0x8000);
    CurveSetLine(&a, &a, &point);
    EXPECT_EQ(CurveFindLength(&point, 10), 0x10000);  // no division by a zero length
    const CURVE dot{{5, 5}, {5, 5}, {5, 5}, 0};
    EXPECT_EQ(CurveFindLength(&dot, 10), 0x10000);
}

// Points at least this far from the outline must agree with cairo: closer ones fall in pieces
// the ray test stops splitting (diagonal 4 or less, depth 12) and counts by their chord.
constexpr double kMargin = 6.0;

TEST(FlashCurve, RayParityAgreesWithCairoInFill) {
    std::mt19937 rng(103);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    long compared = 0, vertexPoints = 0;
    for (int shape = 0; shape < 60; ++shape) {
        const int n = 3 + static_cast<int>(rng() % 8);
        std::vector<CURVE> curves;
        std::vector<SPOINT> verts;
        for (int k = 0; k < n; ++k) {
            verts.push_back(SPOINT{static_cast<int32_t>(rng() % 2000), static_cast<int32_t>(rng() % 2000)});
        }
        for (int k = 0; k < n; ++k) {
            const SPOINT a = verts[k], b = verts[(k + 1) % n];
            CURVE c;
            if (rng() % 3 == 0) {
                CurveSetLine(&a, &b, &c);
            } else {
                const SPOINT ctl{static_cast<int32_t>(rng() % 2400) - 200, static_cast<int32_t>(rng() % 2400) - 200};
                CurveSet(&a, &ctl, &b, &c);
            }
            curves.push_back(c);
        }
        cairo_new_path(cr);
        cairo_move_to(cr, verts[0].x, verts[0].y);
        for (const CURVE& c : curves) {
            if (c.isLine) {
                cairo_line_to(cr, c.anchor2.x, c.anchor2.y);
            } else {
                const double x0 = c.anchor1.x, y0 = c.anchor1.y, x1 = c.control.x, y1 = c.control.y;
                const double x2 = c.anchor2.x, y2 = c.anchor2.y;
                cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0), x2 + 2.0 / 3 * (x1 - x2),
                               y2 + 2.0 / 3 * (y1 - y2), x2, y2);
            }
        }
        cairo_close_path(cr);
        // The outline sampled densely, for the distance of a point to it.
        std::vector<std::pair<double, double>> samples;
        for (const CURVE& c : curves) {
            for (int i = 0; i <= 200; ++i) {
                const double t = i / 200.0;
                samples.emplace_back((1 - t) * (1 - t) * c.anchor1.x + 2 * t * (1 - t) * c.control.x + t * t * c.anchor2.x,
                                     (1 - t) * (1 - t) * c.anchor1.y + 2 * t * (1 - t) * c.control.y + t * t * c.anchor2.y);
            }
        }
        // Distance to the polyline through the samples (each piece is within a tenth of a unit of
        // the curve).
        auto distance = [&](SPOINT p) {
            double best = 1e30;
            for (size_t i = 0; i + 1 < samples.size(); ++i) {
                const double ax = samples[i].first, ay = samples[i].second;
                const double dx = samples[i + 1].first - ax, dy = samples[i + 1].second - ay;
                const double len2 = dx * dx + dy * dy;
                double t = len2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / len2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                best = std::min(best, std::hypot(ax + t * dx - p.x, ay + t * dy - p.y));
            }
            return best;
        };
        std::vector<SPOINT> points;
        for (int i = 0; i < 250; ++i) {
            points.push_back(SPOINT{static_cast<int32_t>(rng() % 2400) - 200, static_cast<int32_t>(rng() % 2400) - 200});
        }
        // Points at the height of every chord end, left of the shape and at random x.
        for (const SPOINT& v : verts) {
            points.push_back(SPOINT{-500, v.y});
            points.push_back(SPOINT{static_cast<int32_t>(rng() % 2400) - 200, v.y});
        }
        for (const SPOINT& p : points) {
            if (distance(p) < kMargin) continue;
            int crossings = 0;
            for (const CURVE& c : curves) crossings += CurveXRaySect(&c, &p, 0);
            const bool inside = cairo_in_fill(cr, p.x, p.y);
            ASSERT_EQ(crossings & 1, inside ? 1 : 0) << "shape " << shape << " point " << p.x << "," << p.y;
            ++compared;
            if (p.x == -500) ++vertexPoints;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    EXPECT_GT(compared, 10000);
    EXPECT_GT(vertexPoints, 200);
}

}  // namespace
