// The homogeneous clipper against hand-worked cases and, on random quadrilaterals with random positive W,
// against the area of the polygon's intersection with the rectangle's pixel area computed independently
// (by slicing the plane into vertical strips).
#include "codecs/base/raw/transform/poly_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace raw {
namespace {

struct P2 {
    double x, y;
};

struct Box {
    double x0, y0, x1, y1;
};

// The pixel area of a rectangle: (left - 0.5, top - 0.5) to (right - 0.5, bottom - 0.5).
Box PixelArea(const Rect& r) {
    return {r.left - 0.5, r.top - 0.5, r.right - 0.5, r.bottom - 0.5};
}

std::vector<FEHPoint> Homogeneous(const std::vector<P2>& pts, double w = 1) {
    std::vector<FEHPoint> h;
    for (const P2& p : pts)
        h.push_back({p.x * w, p.y * w, w});
    return h;
}

std::vector<P2> Projected(const FEHPoint* h, int32_t count) {
    std::vector<P2> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back({h[i].X / h[i].W, h[i].Y / h[i].W});
    return out;
}

double SignedArea(const std::vector<P2>& p) {
    double a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const P2& u = p[i];
        const P2& v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

// Area of a simple polygon inside a box: the length of the polygon's cut by a vertical line, clamped
// to the box, is linear in x between the x's where a vertex lies or an edge crosses the box's top or
// bottom, so its value at each strip's middle times the strip's width is exact.
double AreaInsideBox(const std::vector<P2>& poly, const Box& box) {
    std::vector<double> xs = {box.x0, box.x1};
    const size_t n = poly.size();
    for (size_t i = 0; i < n; ++i) {
        const P2& a = poly[i];
        const P2& b = poly[(i + 1) % n];
        xs.push_back(a.x);
        for (double yLine : {box.y0, box.y1})
            if ((a.y - yLine) * (b.y - yLine) < 0)
                xs.push_back(a.x + (yLine - a.y) / (b.y - a.y) * (b.x - a.x));
    }
    for (double& x : xs)
        x = std::clamp(x, box.x0, box.x1);
    std::sort(xs.begin(), xs.end());
    double area = 0;
    for (size_t s = 0; s + 1 < xs.size(); ++s) {
        const double width = xs[s + 1] - xs[s];
        if (width <= 0) continue;
        const double xm = (xs[s] + xs[s + 1]) / 2;
        std::vector<double> ys;
        for (size_t i = 0; i < n; ++i) {
            const P2& a = poly[i];
            const P2& b = poly[(i + 1) % n];
            if ((a.x <= xm) != (b.x <= xm)) ys.push_back(a.y + (xm - a.x) / (b.x - a.x) * (b.y - a.y));
        }
        std::sort(ys.begin(), ys.end());
        double length = 0;
        for (size_t k = 0; k + 1 < ys.size(); k += 2)
            length += std::max(0.0, std::min(ys[k + 1], box.y1) - std::max(ys[k], box.y0));
        area += length * width;
    }
    return area;
}

// Clips a copy of the points with buffers of ample room; returns the kept points.
std::vector<FEHPoint> Clip(std::vector<FEHPoint> pts, const Rect& rect, int32_t* count) {
    pts.resize(64);
    std::vector<FEHPoint> work(64);
    FEClipPolyH2D(count, pts.data(), work.data(), rect);
    pts.resize(static_cast<size_t>(std::max(*count, 0)));
    return pts;
}

// Equal as cycles (the clipper may start anywhere), within a tolerance.
bool SameCycle(const std::vector<P2>& got, const std::vector<P2>& want, double tol = 1e-9) {
    if (got.size() != want.size()) return false;
    const size_t n = want.size();
    for (size_t shift = 0; shift < n; ++shift) {
        bool all = true;
        for (size_t i = 0; i < n && all; ++i)
            all = std::fabs(got[(i + shift) % n].x - want[i].x) <= tol &&
                  std::fabs(got[(i + shift) % n].y - want[i].y) <= tol;
        if (all) return true;
    }
    return false;
}

std::string Describe(const std::vector<P2>& p) {
    std::string s;
    for (const P2& q : p)
        s += "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ") ";
    return s;
}

// The pixel area of this rectangle is (-0.5, -0.5) to (15.5, 15.5); its half sizes are powers of two,
// so points on a side stay exactly on it through the normalisation.
constexpr Rect kRect{0, 0, 16, 16};

TEST(HomogeneousClip, HandWorkedCases) {
    struct Case {
        const char* what;
        std::vector<P2> in;
        std::vector<P2> out;  // expected, as a cycle; empty: count 0
    };
    const Case cases[] = {
        {"wholly inside: unchanged",
         {{1, 1}, {10, 2}, {12, 12}, {2, 9}},
         {{1, 1}, {10, 2}, {12, 12}, {2, 9}}},
        {"wholly beyond the left side, though it straddles the top and bottom",
         {{-9, -20}, {-1, -20}, {-1, 40}, {-9, 40}},
         {}},
        {"across the top-left corner: two passes, two vertices more",
         {{-2, -2}, {4, 0}, {4, 4}, {0, 4}},
         {{-0.5, 2.5}, {-0.5, -0.5}, {2.5, -0.5}, {4, 0}, {4, 4}, {0, 4}}},
        {"a vertex on the left side stays, once",
         {{-0.5, 0}, {3, 0}, {3, 3}, {-2, 3}},
         {{-0.5, 0}, {3, 0}, {3, 3}, {-0.5, 3}}},
        {"a side on the left side, the rest beyond: two vertices are left",
         {{-0.5, 0}, {-0.5, 4}, {-3, 2}},
         {}},
        {"covering the whole area: the area itself",
         {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}},
         {{-0.5, -0.5}, {15.5, -0.5}, {15.5, 15.5}, {-0.5, 15.5}}},
        {"only a corner pixel of the area",
         {{-3, -3}, {0, -3}, {0, 0}, {-3, 0}},
         {{-0.5, -0.5}, {0, -0.5}, {0, 0}, {-0.5, 0}}},
    };
    for (const Case& c : cases) {
        int32_t count = static_cast<int32_t>(c.in.size());
        const std::vector<FEHPoint> out = Clip(Homogeneous(c.in, 2.0), kRect, &count);
        if (c.out.empty()) {
            EXPECT_EQ(count, 0) << c.what;
            continue;
        }
        const std::vector<P2> got = Projected(out.data(), count);
        EXPECT_TRUE(SameCycle(got, c.out)) << c.what << ": got " << Describe(got);
    }
}

// W falls from 1 to -1 across the quadrilateral; only the part with W > 0 is kept. Its projection is the
// wedge y >= 2, (4 + y) / 3 <= x <= 5 (4 + y) / 3, of area 142.8 inside the pixel area.
TEST(HomogeneousClip, KeepsOnlyThePartWithPositiveW) {
    const std::vector<FEHPoint> quad = {{2, 2, 1}, {10, 2, 1}, {10, 10, -1}, {2, 10, -1}};
    int32_t count = 4;
    const std::vector<FEHPoint> out = Clip(quad, kRect, &count);
    ASSERT_GE(count, 3);
    for (const FEHPoint& p : out)
        EXPECT_GT(p.W, 0);
    const std::vector<P2> got = Projected(out.data(), count);
    EXPECT_NEAR(std::fabs(SignedArea(got)), 142.8, 1e-9);

    const std::vector<FEHPoint> behind = {{2, 2, -1}, {10, 2, -1}, {10, 10, -0.5}, {2, 10, -2}};
    count = 4;
    Clip(behind, kRect, &count);
    EXPECT_EQ(count, 0) << "W < 0 everywhere";
}

TEST(HomogeneousClip, RectanglesWithoutPixelsLeaveNothing) {
    const std::vector<FEHPoint> quad = Homogeneous({{1, 1}, {10, 2}, {12, 12}, {2, 9}});
    for (const Rect& r : {Rect{0, 5, 16, 5}, Rect{5, 0, 5, 16}, Rect{0, 10, 16, 2}, Rect{10, 0, 2, 16}}) {
        int32_t count = 4;
        Clip(quad, r, &count);
        EXPECT_EQ(count, 0) << r.top << " " << r.left << " " << r.bottom << " " << r.right;
    }
    for (int32_t n : {0, 1, 2, -3}) {
        int32_t count = n;
        Clip(quad, kRect, &count);
        EXPECT_EQ(count, 0) << n << " points are no polygon";
    }
}

// One pass: the output begins with what belongs to vertex 1 and ends with vertex 0.
TEST(HomogeneousClip, OnePassOrder) {
    const FEHPoint in[4] = {{0, 0, 1}, {0.5, 0, 1}, {0.5, 0.5, 1}, {0, 0.5, 1}};
    FEHPoint out[8];
    for (int32_t plane = 0; plane < 4; ++plane) {
        int32_t count = 4;
        PClip3D(plane, &count, in, out);
        ASSERT_EQ(count, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i].X, in[(i + 1) % 4].X) << "plane " << plane;
            EXPECT_EQ(out[i].Y, in[(i + 1) % 4].Y) << "plane " << plane;
        }
    }
    // Beyond X = W from vertex 1 on: the intersection of side 0-1 comes first, vertex 0 last.
    const FEHPoint cut[3] = {{0, 0, 1}, {2, 0, 1}, {0, 2, 1}};
    int32_t count = 3;
    PClip3D(1, &count, cut, out);
    ASSERT_EQ(count, 4);
    const double expected[4][2] = {{1, 0}, {1, 1}, {0, 2}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(out[i].X, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(out[i].Y, expected[i][1]) << i;
    }
    // Below three vertices nothing happens.
    FEHPoint untouched[2] = {{9, 9, 9}, {9, 9, 9}};
    count = 2;
    PClip3D(0, &count, cut, untouched);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(untouched[0].X, 9);
}

TEST(HomogeneousClip, OutcodesOfNormalisedPoints) {
    uint32_t ored = 99, anded = 99;
    FETrivialClipPoly3D(0, nullptr, &ored, &anded);
    EXPECT_EQ(ored, 0u);
    EXPECT_EQ(anded, 15u);
    const FEHPoint pts[3] = {{-2, 0, 1}, {-3, 5, 1}, {-1.5, -4, 1}};
    FETrivialClipPoly3D(3, pts, &ored, &anded);
    EXPECT_EQ(ored, kFEOutLeft | kFEOutTop | kFEOutBottom);
    EXPECT_EQ(anded, kFEOutLeft);
    const FEHPoint onTheBox[1] = {{1, -1, 1}};
    FETrivialClipPoly3D(1, onTheBox, &ored, &anded);
    EXPECT_EQ(ored, 0u) << "the box's sides are inside";
}

// Random quadrilaterals (sorted by angle about their centre, so simple, often not convex), each vertex
// with its own W: every kept vertex lies in the pixel area, and the kept area is the area of the
// polygon's intersection with it.
TEST(HomogeneousClip, RandomQuadrilateralsKeepTheirIntersectionWithTheArea) {
    std::mt19937 rng(41);
    const Rect rects[] = {kRect, Rect{3, -7, 20, 30}, Rect{-40, -10, -39, 10}};
    std::uniform_real_distribution<double> w(0.25, 4);
    int kept = 0;
    for (int i = 0; i < 6000; ++i) {
        const Rect& rect = rects[i % 3];
        const Box box = PixelArea(rect);
        std::uniform_real_distribution<double> x(box.x0 - 20, box.x1 + 20), y(box.y0 - 20, box.y1 + 20);
        std::vector<P2> quad(4);
        for (P2& p : quad)
            p = {x(rng), y(rng)};
        P2 centre{0, 0};
        for (const P2& p : quad)
            centre = {centre.x + p.x / 4, centre.y + p.y / 4};
        std::sort(quad.begin(), quad.end(), [&](const P2& a, const P2& b) {
            return std::atan2(a.y - centre.y, a.x - centre.x) < std::atan2(b.y - centre.y, b.x - centre.x);
        });
        std::vector<FEHPoint> h;
        for (const P2& p : quad) {
            const double wi = w(rng);
            h.push_back({p.x * wi, p.y * wi, wi});
        }
        int32_t count = 4;
        const std::vector<FEHPoint> out = Clip(h, rect, &count);
        const double expected = AreaInsideBox(quad, box);
        const double scale = (box.x1 - box.x0 + 40) * (box.y1 - box.y0 + 40);
        if (count == 0) {
            ASSERT_NEAR(expected, 0.0, 1e-9 * scale) << "case " << i << ": " << Describe(quad);
            continue;
        }
        ++kept;
        const std::vector<P2> got = Projected(out.data(), count);
        for (const P2& p : got) {
            ASSERT_GE(p.x, box.x0 - 1e-9) << "case " << i;
            ASSERT_LE(p.x, box.x1 + 1e-9) << "case " << i;
            ASSERT_GE(p.y, box.y0 - 1e-9) << "case " << i;
            ASSERT_LE(p.y, box.y1 + 1e-9) << "case " << i;
        }
        ASSERT_NEAR(std::fabs(SignedArea(got)), expected, 1e-9 * scale)
            << "case " << i << ": " << Describe(quad) << "-> " << Describe(got);
    }
    EXPECT_GT(kept, 1000);
}

}  // namespace
}  // namespace raw
