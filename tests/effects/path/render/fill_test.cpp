// The edge build and the scan conversion: the edge rules as tables, fills against cairo drawing the same
// geometry, and the guard rows around the pixels.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "effects/path/geometry/segment_geometry.h"
#include "effects/path/render/fill.h"
#include "host/core/endian.h"

namespace {

// Builds edges from lines and curves, fills them into a small picture and checks the pixels
// against tables or against cairo drawing the same geometry. Canvas owns the pixels, the edge
// array and the array used for sorting; lines, curves and polygons are added first, and Fill then
// prepares, sorts, links and paints all the edges gathered so far. CairoFill gives one byte per
// pixel for the comparison and, if asked, the coverage. Where the two may differ at all, the
// distance helpers tie a differing pixel to a nearby edge or curve.
Fixed F(double v) {
    return static_cast<Fixed>(std::lround(v * 65536.0));
}

// A segment of a contour: a line to `to`, or a curve through `control` to `to`.
struct Seg {
    // Not used for a line, where the tests leave it zero.
    FixedPoint control;
    // Also the start of the next segment: a segment does not store its own start, so whoever goes
    // through a list carries the current point along.
    FixedPoint to;
    bool curve;
};
using Contour = std::vector<FixedPoint>;  // a closed polygon

constexpr int kGuardRows = 2;

// The build state and the target hold pointers into this object's own vectors, so a copy would go
// on working on the original's edges and pixels.
struct Canvas {
    int32_t w, h, pixelSize;
    int32_t rowBytes;
    std::vector<uint8_t> bytes;  // guard rows above and below
    std::vector<PathEdge> edges;
    std::vector<PathEdge*> order;
    EdgeBuildState state{};
    EdgeListHeader header{};
    FillTarget target{};

    // Each row is rounded up to whole 32-bit words: 96 pixels of 1 bit take 12 bytes, and 40 would
    // take 8. rowBytes is declared before bytes, so it is set when bytes is sized from it.
    Canvas(int32_t width, int32_t height, int32_t size = 32, int32_t capacity = 4096)
        : w(width),
          h(height),
          pixelSize(size),
          rowBytes(((width * size + 31) / 32) * 4),
          bytes(static_cast<size_t>(rowBytes) * (height + 2 * kGuardRows), 0xA5),
          edges(static_cast<size_t>(capacity)),
          order(static_cast<size_t>(capacity)) {
        // Clears the picture alone and leaves the guard rows at 0xA5.
        for (int32_t y = 0; y < h; ++y)
            std::memset(Row(y), 0, static_cast<size_t>(rowBytes));
        state.edges = edges.data();
        // The size of the edge array, which MakeCEdge has to stay within; the state's full flag
        // tells when an edge found no room.
        state.capacity = capacity;
        target.baseAddress = Row(0);
        target.rowBytes = rowBytes;
        target.pixelSize = size;
        target.antiAliasFormat = size;
        target.color = 0xFFFFFFFF;
        target.clipLeftPixel = -1;
        header.left = 0, header.top = 0, header.right = static_cast<int16_t>(w),
        header.bottom = static_cast<int16_t>(h);
        header.fillType = 3;
    }
    uint8_t* Row(int32_t y) { return bytes.data() + static_cast<size_t>(rowBytes) * (y + kGuardRows); }
    // The direction argument is 0 for a line; the edge takes its direction from the order of the
    // two points, 1 going down and -1 going up.
    void Line(FixedPoint a, FixedPoint b) {
        const FixedPoint p[2] = {a, b};
        MakeCEdge(&state, p, true, 0);
    }
    // A curve that turns back vertically is split into two pieces, each of which crosses a row at
    // most once, and the pieces go into the edge list separately.
    void Curve(FixedPoint a, FixedPoint c, FixedPoint b) {
        FixedPoint cv[3] = {a, c, b}, second[3];
        // Taken from the end points as they were passed in, before the curve is handed over to be
        // flipped or broken.
        const int32_t dir = a.y <= b.y ? 1 : -1;
        const int32_t split = FlipAndBreakCurve(cv, second);
        MakeCEdge(&state, cv, false, dir);
        // The two pieces cross the rows in opposite directions, so the second one gets the negated
        // value; with the same sign the winding count would be wrong beside the turn.
        if (split) MakeCEdge(&state, second, false, -dir);
    }
    void Polygon(const Contour& c) {
        // The remainder closes the polygon with a side from the last point to the first.
        for (size_t i = 0; i < c.size(); ++i)
            Line(c[i], c[(i + 1) % c.size()]);
    }
    // A fillType of 0 picks 4 for winding and 3 for even-odd. The flags follow the winding
    // argument alone, so a caller that passes a type must pass the matching rule as well, as the
    // inverse fill test does.
    void Fill(bool winding, bool antiAlias = false, int32_t fillType = 0) {
        header.flags = (winding ? kVYEdgeListWinding : 0u) | (antiAlias ? kVYEdgeListAntiAlias : 0u);
        header.fillType = fillType != 0 ? fillType : (winding ? 4 : 3);
        // The order matters: the edges are prepared, then sorted and linked under the header, and
        // the fill reads them through that header. state.count is the number of edges made, not
        // the capacity.
        PrepareEdges(edges.data(), state.count);
        SortAndLinkEdges(&header, edges.data(), state.count, order.data());
        FillPathSetUp(&header, &target);
    }
    uint32_t At(int32_t x, int32_t y) {
        // Handled apart, since the mask below would shift by 32, which is undefined for a 32-bit
        // value.
        if (pixelSize == 32) return LoadBE32(Row(y) + 4 * x);
        const int64_t bit = static_cast<int64_t>(x) * pixelSize;
        const uint32_t word = LoadBE32(Row(y) + 4 * (bit / 32));
        // Pixels are packed from the top of each big-endian word. At 8 bits, pixel 5 starts at bit
        // 40, which is bit 8 of word 1, so the shift is 32 - 8 - 8 = 16 and the mask 0xFF.
        return (word >> (32 - pixelSize - bit % 32)) & ((1u << pixelSize) - 1);
    }
    bool GuardsIntact() const {
        const size_t guard = static_cast<size_t>(rowBytes) * kGuardRows;
        for (size_t i = 0; i < guard; ++i) {
            // Compares the rows above from the front and the rows below from the back.
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5) return false;
        }
        return true;
    }
};

// cairo filling the same contours without anti-aliasing, white on transparent black, in a format of the
// given depth (A1 or ARGB32); 1 where painted.
std::vector<uint8_t> CairoFill(int32_t w, int32_t h, const std::vector<std::vector<Seg>>& contours,
                               const std::vector<FixedPoint>& starts, bool winding, cairo_antialias_t aa,
                               cairo_format_t format, std::vector<double>* coverage = nullptr) {
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, aa);
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    auto d = [](Fixed v) { return v / 65536.0; };
    for (size_t k = 0; k < contours.size(); ++k) {
        FixedPoint at = starts[k];
        cairo_move_to(cr, d(at.x), d(at.y));
        for (const Seg& g : contours[k]) {
            // cairo has no quadratic curves. The cubic's control points lie two thirds of the way
            // from each end to the quadratic's control point: with ends at 0 and 9 and the control
            // point at 9, they are 6 and 9.
            if (g.curve) {
                // The quadratic as its equal cubic.
                const double c1x = d(at.x) + 2.0 / 3 * (d(g.control.x) - d(at.x));
                const double c1y = d(at.y) + 2.0 / 3 * (d(g.control.y) - d(at.y));
                const double c2x = d(g.to.x) + 2.0 / 3 * (d(g.control.x) - d(g.to.x));
                const double c2y = d(g.to.y) + 2.0 / 3 * (d(g.control.y) - d(g.to.y));
                cairo_curve_to(cr, c1x, c1y, c2x, c2y, d(g.to.x), d(g.to.y));
            } else {
                cairo_line_to(cr, d(g.to.x), d(g.to.y));
            }
            at = g.to;
        }
        cairo_close_path(cr);
    }
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_surface_flush(s);
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    // Only the ARGB32 branch fills in the coverage; with A1 it stays all zero.
    if (coverage != nullptr) coverage->assign(out.size(), 0.0);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (format == CAIRO_FORMAT_A1) {
                uint32_t word;
                std::memcpy(&word, data + y * stride + 4 * (x / 32), 4);
                // A1 pixels are packed in 32-bit words of the machine's own byte order: the first
                // pixel is the lowest bit on a little-endian machine and the highest on a
                // big-endian one.
                const int bit = (std::endian::native == std::endian::little) ? x % 32 : 31 - x % 32;
                out[static_cast<size_t>(y) * w + x] = (word >> bit) & 1;
            } else {
                uint32_t v;
                std::memcpy(&v, data + y * stride + 4 * x, 4);
                out[static_cast<size_t>(y) * w + x] = (v >> 24) != 0;
                if (coverage != nullptr) (*coverage)[static_cast<size_t>(y) * w + x] = (v >> 24) / 255.0;
            }
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

std::vector<Seg> Lines(const Contour& c) {
    std::vector<Seg> segs;
    // Runs from 1 to the size inclusive, so the last segment leads back to point 0: three points
    // give segments to 1, 2 and 0. The start, point 0, has to be passed to cairo separately.
    for (size_t i = 1; i <= c.size(); ++i)
        segs.push_back({{}, c[i % c.size()], false});
    return segs;
}

// True when no edge of the polygon passes within `margin` pixels (horizontally) of a pixel centre: on
// such polygons the centre-sampling rule has no ties, and every rasterizer that samples centres agrees.
bool ClearOfCentres(const Contour& c, double margin) {
    for (size_t i = 0; i < c.size(); ++i) {
        const double x0 = c[i].x / 65536.0, y0 = c[i].y / 65536.0;
        const double x1 = c[(i + 1) % c.size()].x / 65536.0, y1 = c[(i + 1) % c.size()].y / 65536.0;
        const double lo = std::min(y0, y1), hi = std::max(y0, y1);
        // Goes through the row centres from the last one at or before the upper end to one past
        // the lower end, so that an end lying just short of a centre is noticed too. With lo at
        // 2.7 the first centre is floor(2.2) + 0.5 = 2.5.
        for (double yc = std::floor(lo - 0.5) + 0.5; yc <= hi + 1; yc += 1.0) {
            // A vertex almost on a row centre could put the whole edge in or out of that row.
            if (std::abs(yc - y0) < margin || std::abs(yc - y1) < margin) return false;
            // The edge does not cross this centre. A horizontal edge leaves here for every centre,
            // so the division below does not meet a zero height.
            if (yc <= lo || yc >= hi) continue;
            const double x = x0 + (yc - y0) * (x1 - x0) / (y1 - y0);
            // Pixel centres lie at a fraction of 0.5, so the distance from 0.5 tells how close the
            // crossing is to one.
            const double f = x - std::floor(x);
            if (std::abs(f - 0.5) < margin) return false;
        }
    }
    return true;
}

// A star-shaped polygon around (cx, cy) with radii in [r0, r1]: no two of its edges cross. (Where edges
// cross between two row centres cairo's scan converter can misplace a pixel, so the exact comparison
// keeps to contours that do not cross.)
Contour RandomStar(std::mt19937& rng, double cx, double cy, double r0, double r1, int points) {
    // The jitter keeps each point within its own slice of the circle, so the angles rise from
    // point to point and all stars are wound the same way.
    std::uniform_real_distribution<double> radius(r0, r1), jitter(0.15, 0.85);
    Contour c;
    for (int i = 0; i < points; ++i) {
        const double a = (i + jitter(rng)) * 2 * M_PI / points, r = radius(rng);
        // Rounds to 1/256 of a pixel and then scales to 16.16. That is cairo's own grid, so both
        // sides rasterize exactly the same vertices.
        c.push_back({static_cast<Fixed>(std::lround((cx + r * std::cos(a)) * 256)) * 256,
                     static_cast<Fixed>(std::lround((cy + r * std::sin(a)) * 256)) * 256});
    }
    return c;
}

// The distance from a point to the nearest edge of the contours.
double NearestEdge(const std::vector<Contour>& cs, double px, double py) {
    double best = 1e30;
    for (const Contour& c : cs) {
        for (size_t i = 0; i < c.size(); ++i) {
            const double x0 = c[i].x / 65536.0, y0 = c[i].y / 65536.0;
            const double x1 = c[(i + 1) % c.size()].x / 65536.0, y1 = c[(i + 1) % c.size()].y / 65536.0;
            const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
            // Projects the point on the edge and clamps to its ends, so beyond an end the distance
            // is to the vertex. An edge of zero length counts as a single point, which avoids
            // dividing by zero.
            const double t = len2 == 0 ? 0 : std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0);
            best = std::min(best, std::hypot(x0 + t * dx - px, y0 + t * dy - py));
        }
    }
    return best;
}

// Checks each polygon by itself; one tie in one of them rejects the whole set.
bool ClearOfCentres(const std::vector<Contour>& cs, double margin) {
    for (const Contour& c : cs) {
        if (!ClearOfCentres(c, margin)) return false;
    }
    return true;
}

TEST(Fill, RandomPolygonsMatchCairoWithoutAntiAliasing) {
    std::mt19937 rng(2381);
    constexpr int32_t W = 96, H = 80;
    int tried = 0, total = 0;
    for (int n = 0; n < 40; ++n) {
        // One star, or a star with a smaller one inside it wound the same way (a hole under even-odd).
        std::vector<Contour> polys;
        // Draws new stars until no edge comes within 1/64 of a pixel of a centre. The generator
        // keeps advancing, so a rejected set is not simply drawn again.
        do {
            polys = {RandomStar(rng, 48.3, 40.2, 22, 38, 3 + n % 11)};
            // The outer radii start at 22 and the inner ones end at 18. Both stars are wound the
            // same way, so the inner one is a hole under even-odd and filled under winding.
            if (n % 2 != 0) polys.push_back(RandomStar(rng, 48.3, 40.2, 5, 18, 3 + n % 7));
            ++tried;
        } while (!ClearOfCentres(polys, 1.0 / 64));
        std::vector<std::vector<Seg>> segs;
        std::vector<FixedPoint> starts;
        for (const Contour& p : polys) {
            segs.push_back(Lines(p));
            starts.push_back(p[0]);
        }
        for (const bool winding : {false, true}) {
            for (const int32_t depth : {32, 1}) {
                // Each combination gets a new canvas, since the edges gathered in one stay there
                // after its fill.
                Canvas c(W, H, depth);
                for (const Contour& p : polys)
                    c.Polygon(p);
                c.Fill(winding);
                const auto want = CairoFill(W, H, segs, starts, winding, CAIRO_ANTIALIAS_NONE,
                                            depth == 1 ? CAIRO_FORMAT_A1 : CAIRO_FORMAT_ARGB32);
                int wrong = 0;
                for (int32_t y = 0; y < H; ++y) {
                    for (int32_t x = 0; x < W; ++x) {
                        const bool ours = c.At(x, y) != 0;
                        if (depth == 32) {
                            // Without smoothing a pixel is either untouched or the full paint.
                            EXPECT_TRUE(c.At(x, y) == 0 || c.At(x, y) == 0xFFFFFFFF);
                        }
                        wrong += ours != (want[static_cast<size_t>(y) * W + x] != 0);

                        if (ours != (want[static_cast<size_t>(y) * W + x] != 0)) {
                            // A differing pixel is tolerated only where an edge passes within half
                            // a pixel of its centre, so an error inside or outside the shape fails
                            // at once.
                            EXPECT_LE(NearestEdge(polys, x + 0.5, y + 0.5), 0.5) << n << " " << x << "," << y;
                        }
                    }
                }
                EXPECT_LE(wrong, 3) << "polygon " << n << " winding " << winding << " depth " << depth;
                // Gathers the differences of all 40 * 2 * 2 = 160 comparisons. The limit of 80
                // below is much tighter than 3 for each of them would be.
                total += wrong;
                EXPECT_TRUE(c.GuardsIntact());
            }
        }
    }
    // Guards the sampling: if almost no polygon passed the test for ties, the loop above would
    // take very long and this would tell.
    EXPECT_LT(tried, 20000);
    EXPECT_LE(total, 80);
}

// Distance from (px, py) to the quadratic, by dense sampling and refinement (double precision).
double DistanceToCurve(double px, double py, const double q[6]) {
    double best = 1e30;
    // Takes the nearest of 2001 points at even steps of t, both ends included. The result can be
    // slightly above the true distance but not below it, so a limit on it is a little stricter
    // than it looks. The array q holds the start, the control point and the end as x, y pairs.
    for (int i = 0; i <= 2000; ++i) {
        const double t = i / 2000.0, u = 1 - t;
        const double x = u * u * q[0] + 2 * t * u * q[2] + t * t * q[4];
        const double y = u * u * q[1] + 2 * t * u * q[3] + t * t * q[5];
        best = std::min(best, std::hypot(x - px, y - py));
    }
    return best;
}

TEST(Fill, CurvesDifferFromCairoOnlyWithinHalfAPixelOfTheCurve) {
    std::mt19937 rng(2382);
    constexpr int32_t W = 120, H = 100;
    // Positions in 1/256 of a pixel, at least 4 pixels from each side; times 256 they become
    // 16.16.
    std::uniform_int_distribution<int32_t> xs(4 * 256, (W - 4) * 256), ys(4 * 256, (H - 4) * 256);
    for (int n = 0; n < 12; ++n) {
        // A closed contour of three curves and a line, wound either way.
        FixedPoint p[7];
        for (FixedPoint& v : p)
            v = {xs(rng) * 256, ys(rng) * 256};
        // The seven points are the start and then a control point and an end for each of the three
        // curves; the line closes the contour.
        const std::vector<Seg> segs = {
            {p[1], p[2], true}, {p[3], p[4], true}, {p[5], p[6], true}, {{}, p[0], false}};
        for (const bool winding : {false, true}) {
            Canvas c(W, H);
            // The current point moves on after each segment, which hands both Curve and Line their
            // start.
            FixedPoint at = p[0];
            for (const Seg& g : segs) {
                if (g.curve) {
                    c.Curve(at, g.control, g.to);
                } else {
                    c.Line(at, g.to);
                }
                at = g.to;
            }
            c.Fill(winding);
            const auto want =
                CairoFill(W, H, {segs}, {p[0]}, winding, CAIRO_ANTIALIAS_NONE, CAIRO_FORMAT_ARGB32);
            for (int32_t y = 0; y < H; ++y) {
                for (int32_t x = 0; x < W; ++x) {
                    // Pixels that agree are skipped, so the costly distance search runs just for
                    // the differences.
                    if ((c.At(x, y) != 0) == (want[static_cast<size_t>(y) * W + x] != 0)) continue;
                    double nearest = 1e30;
                    FixedPoint a = p[0];
                    for (const Seg& g : segs) {
                        if (g.curve) {
                            const double q[6] = {a.x / 65536.0,         a.y / 65536.0,
                                                 g.control.x / 65536.0, g.control.y / 65536.0,
                                                 g.to.x / 65536.0,      g.to.y / 65536.0};
                            nearest = std::min(nearest, DistanceToCurve(x + 0.5, y + 0.5, q));
                        } else {
                            // A contour of two points: the edge is measured there and back, which
                            // gives the same distance twice.
                            nearest = std::min(nearest, NearestEdge({{a, g.to}}, x + 0.5, y + 0.5));
                        }
                        a = g.to;
                    }
                    EXPECT_LE(nearest, 0.5) << "curve " << n << " pixel " << x << "," << y;
                }
            }
        }
    }
}

TEST(Fill, EdgeRules) {
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        int32_t made;
        int32_t direction;
        double firstSampleX;  // x (with 0.5 added) at the first row centre
    };
    // Rows are sampled at y + 0.5, and a centre exactly at the edge's start does not count. The
    // upward case is turned round to run from (6, 0): at the first centre, y 0.5, x has moved by
    // 0.5 * 4 / 8 to 5.75, and the added 0.5 makes it 6.25. The last case starts on the centre
    // 2.5, so its first row is the one at 3.5, where x is 1.
    const Case cases[] = {
        {"horizontal", 1, 3, 9, 3, 0, 0, 0},
        {"2.5 to 3.4, no centre", 4, 2.5, 4, 3.4, 0, 0, 0},
        {"2.4 to 3.4, row 2", 4, 2.4, 4, 3.4, 1, 1, 4.5},
        {"upward, reversed", 2, 8, 6, 0, 1, -1, 6 - 0.5 * 4 / 8 + 0.5},
        {"start on a centre begins a row later", 0, 2.5, 4, 6.5, 1, 1, 1.0 + 0.5},
    };
    for (const Case& k : cases) {
        Canvas c(16, 16);
        const FixedPoint p[2] = {{F(k.x0), F(k.y0)}, {F(k.x1), F(k.y1)}};
        // The result is the number of edges made, and it has to agree with the state's own count.
        EXPECT_EQ(MakeCEdge(&c.state, p, true, 0), k.made) << k.name;
        ASSERT_EQ(c.state.count, k.made) << k.name;
        if (k.made == 0) continue;
        const PathEdge& e = c.edges[0];
        EXPECT_EQ(e.direction, k.direction) << k.name;
        // startY is the upper end whichever way the line was given; the direction field keeps the
        // original sense.
        EXPECT_LE(e.startY, e.endY) << k.name;
        // Allows one unit of 16.16 for the rounding of the slope.
        EXPECT_NEAR(e.x / 65536.0, k.firstSampleX, 1.0 / 65536) << k.name;
    }
    // The 2.4-to-3.4 edge paints row 2 only.
    Canvas c(16, 8);
    c.Polygon({{F(4), F(2.4)}, {F(9), F(2.4)}, {F(9), F(3.4)}, {F(4), F(3.4)}});
    c.Fill(false);
    for (int32_t y = 0; y < 8; ++y) {
        // The sides at 4 and 9 enclose the centres 4.5 to 8.5, which are pixels 4 to 8.
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(c.At(x, y) != 0, y == 2 && x >= 4 && x < 9) << x << "," << y;
    }
}

TEST(Fill, VerticalRunsMerge) {
    struct Case {
        const char* name;
        double a0, a1, b0, b1;  // the first vertical line's y from/to, then the second's
        int32_t edges;
        double top, bottom;  // the survivor's extent
        int32_t direction;
    };
    // Lines that follow each other on the same x add up when they run the same way and cancel
    // where they overlap in opposite ways. Up from 5 to 1 and then down from 1 to 9 leaves 5 to 9,
    // going down. In the last case 1 to 1.2 would remain, which holds no row centre, so no edge is
    // left.
    const Case cases[] = {
        {"down then down", 1, 4, 4, 9, 1, 1, 9, 1},
        {"up then up", 9, 4, 4, 1, 1, 1, 9, -1},
        {"down and back up cancel", 1, 9, 9, 1, 0, 0, 0, 0},
        {"up then a shorter down", 9, 1, 1, 4, 1, 4, 9, -1},
        {"up then a longer down", 5, 1, 1, 9, 1, 5, 9, 1},
        {"down then a shorter up", 1, 9, 9, 6, 1, 1, 6, 1},
        {"down then a longer up", 4, 9, 9, 1, 1, 1, 4, -1},
        {"cancel down to a sliver", 1, 9, 9, 1.2, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        Canvas c(16, 16);
        c.Line({F(5), F(k.a0)}, {F(5), F(k.a1)});
        // Starts where the first line ended, as the next side of a contour would.
        c.Line({F(5), F(k.b0)}, {F(5), F(k.b1)});
        ASSERT_EQ(c.state.count, k.edges) << k.name;
        // With no edge left there is no survivor to look at.
        if (k.edges == 0) continue;
        EXPECT_EQ(c.edges[0].startY, F(k.top)) << k.name;
        EXPECT_EQ(c.edges[0].endY, F(k.bottom)) << k.name;
        EXPECT_EQ(c.edges[0].direction, k.direction) << k.name;
    }
}

TEST(Fill, SharedSidesNestingAndOneWordSpans) {
    // Two triangles sharing a vertical side, one path, winding: no seam.
    {
        Canvas c(32, 32);
        // This triangle runs down the shared side and the next one runs up it, so the two edges at
        // x 16 cancel out and the pixels on both sides must be painted.
        c.Polygon({{F(4.3), F(4.2)}, {F(16), F(4.2)}, {F(16), F(28.1)}});
        c.Polygon({{F(16), F(4.2)}, {F(27.7), F(28.1)}, {F(16), F(28.1)}});
        c.Fill(true);
        // Row 5 is the first where pixel 16 belongs to the right-hand triangle: at the centre 5.5
        // its slanted side is at about 16.64, past the pixel's centre at 16.5, while at 4.5 it is
        // still at about 16.15.
        for (int32_t y = 5; y < 20; ++y) {
            EXPECT_NE(c.At(15, y), 0u) << y;
            EXPECT_NE(c.At(16, y), 0u) << y;
        }
    }
    // Nested squares of the same orientation: the inner one a hole only under even-odd.
    for (const bool winding : {false, true}) {
        Canvas c(32, 32);
        c.Polygon({{F(2), F(2)}, {F(30), F(2)}, {F(30), F(30)}, {F(2), F(30)}});
        c.Polygon({{F(10), F(10)}, {F(20), F(10)}, {F(20), F(20)}, {F(10), F(20)}});
        c.Fill(winding);
        // A point in the inner square is wound twice: even, so unpainted under even-odd, but not
        // zero, so painted under winding.
        EXPECT_EQ(c.At(15, 15) != 0, winding);
        EXPECT_NE(c.At(5, 15), 0u);
    }
    // A span within one word of a 1-bit row: pixels 3 to 8 of the first word, one masked word.
    {
        Canvas c(64, 4, 1);
        c.Polygon({{F(3), F(1)}, {F(9), F(1)}, {F(9), F(2)}, {F(3), F(2)}});
        c.Fill(false);
        // Pixel 3 is the bit 0x10000000 and pixel 8 the bit 0x00800000; the six bits from one to
        // the other add up to 0x1F800000. The word after it and the rows above and below must stay
        // zero.
        EXPECT_EQ(LoadBE32(c.Row(1)), 0x1F800000u);
        EXPECT_EQ(LoadBE32(c.Row(1) + 4), 0u);
        EXPECT_EQ(LoadBE32(c.Row(0)), 0u);
        EXPECT_EQ(LoadBE32(c.Row(2)), 0u);
    }
}

TEST(Fill, AntiAliasedSquareEnds) {
    // Integer corners at x 10 and 20: pixel 10 and pixel 20 at half coverage, 11 to 19 full.
    Canvas c(32, 16);
    c.target.color = 0xFF0000FF;
    c.Polygon({{F(10), F(2)}, {F(20), F(2)}, {F(20), F(12)}, {F(10), F(12)}});
    c.Fill(false, true);
    for (int32_t y = 2; y < 12; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            const uint32_t v = c.At(x, y);
            if (x == 10 || x == 20) {
                // The paint's low byte is 0xFF over a background of zero, so half coverage comes
                // out near 0x80, with one step allowed for rounding.
                EXPECT_NEAR(static_cast<int>(v & 0xFF), 0x80, 1) << x << "," << y;
            } else if (x > 10 && x < 20) {
                EXPECT_EQ(v, 0xFF0000FFu) << x << "," << y;
            } else {
                EXPECT_EQ(v, 0u) << x << "," << y;
            }
        }
    }
    // Smoothing works along the row, so nothing may spill into the rows just above and below the
    // square.
    EXPECT_EQ(c.At(15, 1), 0u);
    EXPECT_EQ(c.At(15, 12), 0u);
}

// The values run from 0 to 1, so the peak is 1 and the ratio is the number of samples over the
// summed squares: a mean squared error of 0.01 gives 20 dB. Equal inputs would divide by zero and
// return 99 instead. Both vectors must have the same length.
double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (a[i] - b[i]) * (a[i] - b[i]);
    if (se == 0) return 99;
    return 10 * std::log10(static_cast<double>(a.size()) / se);
}

TEST(Fill, AntiAliasedPolygonsAgainstCairoCoverage) {
    std::mt19937 rng(2383);
    constexpr int32_t W = 128, H = 96;
    for (int n = 0; n < 16; ++n) {
        const Contour poly = RandomStar(rng, 64.3, 48.2, 20, 44, 3 + n % 9);
        // A star that does not cross itself has the same inside under both rules, so alternating
        // them runs both fills against the same kind of shape.
        const bool winding = n % 2 != 0;
        Canvas c(W, H);
        c.target.color = 0xFFFFFFFF;
        c.Polygon(poly);
        c.Fill(winding, true);
        std::vector<double> want;
        // Just the coverage is wanted here, so the returned mask is dropped.
        CairoFill(W, H, {Lines(poly)}, {poly[0]}, winding, CAIRO_ANTIALIAS_GRAY, CAIRO_FORMAT_ARGB32, &want);
        // Over the polygon's bounding box.
        int32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
        for (const FixedPoint& p : poly) {
            // The background outside the box agrees trivially and would raise the figure, so it is
            // left out. The right and bottom limits are one past the last pixel.
            x0 = std::min(x0, p.x >> 16), y0 = std::min(y0, p.y >> 16);
            x1 = std::max(x1, (p.x >> 16) + 1), y1 = std::max(y1, (p.y >> 16) + 1);
        }
        std::vector<double> ours, theirs;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                // White paint over zero makes the low byte a direct measure of the coverage.
                ours.push_back((c.At(x, y) & 0xFF) / 255.0);
                theirs.push_back(want[static_cast<size_t>(y) * W + x]);
            }
        }
        // Only the span ends are smoothed (cairo computes area coverage): about 20 dB on these stars.
        EXPECT_GE(Psnr(ours, theirs), 18.0) << "polygon " << n;
        EXPECT_TRUE(c.GuardsIntact());
    }
}

TEST(Fill, InverseFillPaintsTheClipLessThePath) {
    constexpr int32_t W = 40, H = 30;
    // Types 5 and 6 are the inverse forms of even-odd and winding.
    for (const int32_t type : {5, 6}) {
        Canvas c(W, H);
        // The header's bounds act as the clip that the inverse fill paints up to.
        c.header.left = 4, c.header.top = 3, c.header.right = 36, c.header.bottom = 27;
        const Contour tri = {{F(10.25), F(6.125)}, {F(30.625), F(9.75)}, {F(14.125), F(22.875)}};
        // Under even-odd the side at 4 opens a span, the triangle's two edges close and reopen it,
        // and the side at 36 ends it. For type 6 no side edges are added, and the painted area
        // must still reach the header's bounds.
        if (type == 5) {
            // The clip's sides as two vertical edges.
            c.Line({F(4), F(3)}, {F(4), F(27)});
            c.Line({F(36), F(27)}, {F(36), F(3)});
        }
        c.Polygon(tri);
        c.Fill(type == 6, false, type);
        // cairo: the clip rectangle less the triangle, even-odd.
        std::vector<Seg> rect = {{{}, {F(36), F(3)}, false},
                                 {{}, {F(36), F(27)}, false},
                                 {{}, {F(4), F(27)}, false},
                                 {{}, {F(4), F(3)}, false}};
        // With the rectangle around the triangle, even-odd gives cairo the same area: inside one
        // contour but not inside both.
        const auto want = CairoFill(W, H, {rect, Lines(tri)}, {{F(4), F(3)}, tri[0]}, false,
                                    CAIRO_ANTIALIAS_NONE, CAIRO_FORMAT_ARGB32);
        int wrong = 0;
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                if ((c.At(x, y) != 0) == (want[static_cast<size_t>(y) * W + x] != 0)) continue;
                ++wrong;
                // Distances are measured to the triangle alone, so a wrong pixel along the clip's
                // sides fails.
                EXPECT_LE(NearestEdge({tri}, x + 0.5, y + 0.5), 0.5) << x << "," << y;
            }
        }
        // (cairo misplaces the odd pixel beside a vertex, as in the polygon comparison.)
        EXPECT_LE(wrong, 1) << "fill type " << type;
        EXPECT_TRUE(c.GuardsIntact());
    }
}

TEST(Fill, HostileGeometryStaysInsideTheBounds) {
    // Edges far outside the bounds, near the Fixed limits, a full edge buffer.
    const double big = 32760;
    Canvas c(24, 12, 32, 8);
    c.Polygon({{F(-big), F(-big)}, {F(big), F(-3)}, {F(3), F(big)}});
    c.Polygon({{F(-big), F(5)}, {F(big), F(5.5)}, {F(big), F(big)}});
    c.Fill(true, true);
    EXPECT_TRUE(c.GuardsIntact());
    Canvas small(24, 12, 32, 2);
    // None of the three sides is horizontal, so three edges are asked for in a buffer of two. The
    // count stays at the capacity and the full flag reports the one left out.
    small.Polygon({{F(1), F(1)}, {F(20), F(2)}, {F(5), F(10)}});
    EXPECT_EQ(small.state.count, 2);
    EXPECT_EQ(small.state.full, 1);
    // Unbalanced directions (a lone edge) stop at the end of the active list.
    Canvas lone(24, 12);
    // A single edge opens a span that no other edge closes, so there is nothing to paint up to and
    // all pixels stay zero.
    lone.Line({F(3), F(1)}, {F(7), F(11)});
    lone.Fill(true, true);
    EXPECT_TRUE(lone.GuardsIntact());
    for (int32_t y = 0; y < 12; ++y) {
        for (int32_t x = 0; x < 24; ++x)
            EXPECT_EQ(lone.At(x, y), 0u);
    }
}

}  // namespace

namespace {

// A 3-3-2 palette and its inverse table (every dither place the nearest entry).
struct Palette {
    std::vector<uint8_t> table;
    std::vector<uint8_t> inverse;
    ColorTable* ct() { return reinterpret_cast<ColorTable*>(table.data()); }
    // ColorTable already contains its first entry, so 255 more make the 256 that the loop below
    // fills.
    Palette() : table(sizeof(ColorTable) + 255 * sizeof(ColorSpec)), inverse(kVYInverseColorTableBytes) {
        ColorTable* t = ct();
        // The index of the last entry, not the number of entries.
        t->ctSize = 255;
        for (int i = 0; i < 256; ++i) {
            t->ctTable[i].value = static_cast<int16_t>(i);
            // Spreads each field over the full 16 bits: 7 * 0xFFFF / 7 is 0xFFFF for red and
            // green, and the two blue bits are divided by 3 for the same reason.
            t->ctTable[i].rgb = RGBColor{static_cast<uint16_t>(((i >> 5) & 7) * 0xFFFF / 7),
                                         static_cast<uint16_t>(((i >> 2) & 7) * 0xFFFF / 7),
                                         static_cast<uint16_t>((i & 3) * 0xFFFF / 3)};
        }
        for (uint32_t r = 0; r < 32; ++r) {
            for (uint32_t g = 0; g < 32; ++g) {
                // The index below drops the lowest bit of blue, so 2 and 3 share a group of four
                // places; stepping by 2 writes each group once. In all that is 32 * 32 * 16 * 4 =
                // 65536 bytes, the size the table must have.
                for (uint32_t b = 0; b < 32; b += 2) {
                    // Adding 15, about half of 31, rounds to the nearest level instead of down:
                    // red 31 gives (217 + 15) / 31 = 7, red 15 gives (105 + 15) / 31 = 3.
                    const uint8_t p = static_cast<uint8_t>(((r * 7 + 15) / 31) << 5 |
                                                           ((g * 7 + 15) / 31) << 2 | ((b * 3 + 15) / 31));
                    for (uint32_t place = 0; place < 4; ++place) {
                        inverse[((((r << 10) | (g << 5) | b) << 1) & ~3u) + place] = p;
                    }
                }
            }
        }
    }
};

TEST(Fill, AntiAliasedIndexedAndFiveFiveFive) {
    std::mt19937 rng(2387);
    constexpr int32_t W = 128, H = 96;
    Palette pal;
    int within = 0, total = 0;
    for (int n = 0; n < 8; ++n) {
        const Contour poly = RandomStar(rng, 64.3, 48.2, 20, 44, 3 + n % 7);
        // 8 bits: the smoothed fill equals the plain one except at a span's first pixel and the one after
        // it (each blended towards the paint), both beside an edge.
        Canvas plain(W, H, 8), smooth(W, H, 8);
        for (Canvas* c : {&plain, &smooth}) {
            c->target.color = 0xE0E0E0E0;  // red 7, the pixel value repeated across the word
            // The canvas keeps pointers into the palette, which therefore has to live until both
            // fills are done.
            c->target.inverseColorTable = pal.inverse.data();
            c->target.colorTable = pal.ct();
            c->Polygon(poly);
        }
        plain.Fill(true);
        // Both canvases hold the same edges and use the same rule, so the smoothing alone can make
        // them differ.
        smooth.Fill(true, true);
        EXPECT_TRUE(smooth.GuardsIntact());
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                if (plain.At(x, y) == smooth.At(x, y)) continue;
                // Where two spans meet at a vertex, the pixel between them is smoothed by both.
                const bool edge = (x > 0 && plain.At(x - 1, y) != plain.At(x, y)) ||
                                  (x + 1 < W && plain.At(x + 1, y) != plain.At(x, y));
                EXPECT_TRUE(edge || NearestEdge({poly}, x + 0.5, y + 0.5) <= 1.0)
                    << n << " " << x << "," << y;
            }
        }
        // 16 bits against cairo's coverage as 5-5-5: within one 5-bit step.
        Canvas five(W, H, 16);
        five.target.color = 0xFFFFFFFF;
        five.Polygon(poly);
        five.Fill(true, true);
        std::vector<double> want;
        CairoFill(W, H, {Lines(poly)}, {poly[0]}, true, CAIRO_ANTIALIAS_GRAY, CAIRO_FORMAT_ARGB32, &want);
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                // The lowest five bits are one of the three 5-bit fields; with white paint over
                // zero it follows the coverage.
                const int32_t ours = static_cast<int32_t>(five.At(x, y) & 31);
                // The coverage on the same scale of 0 to 31: a half is 15.5 and rounds to 16.
                const int32_t theirs =
                    static_cast<int32_t>(std::lround(want[static_cast<size_t>(y) * W + x] * 31));
                within += std::abs(ours - theirs) <= 1;
                // Counts each pixel of all eight pictures, 8 * 128 * 96 = 98304, so the share of
                // 0.97 leaves room for 2949 pixels that are further off.
                ++total;
            }
        }
    }
    // Over the whole picture (the inside and outside agree exactly; the ends of spans carry the rest).
    EXPECT_GE(static_cast<double>(within) / total, 0.97) << within << " of " << total;
    // Puts the measured share in the test report, where a slow decline can be seen before the
    // limit is reached.
    RecordProperty("within_one_step", std::to_string(static_cast<double>(within) / total));
}

}  // namespace
