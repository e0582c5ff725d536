// The stroker: thick strokes of random open and closed paths against cairo's stroke with round
// joins and caps at the same width (factor 4), and its own cases: widths below the factor, caps of
// one-segment strokes, a closed rectangle's corners, the grid snapping of axis-aligned lines,
// collinear joins, point curves, and a thin curve that would divide without end.
#include <gtest/gtest.h>

#include <cairo.h>

#include "flash/raster/stroker.h"
#include "tests/flash/raster/raster_scene.h"

namespace flashtest {
namespace {

struct Seg {
    SPOINT to;
    SPOINT control;
    bool curve;
};

struct Path {
    SPOINT start;
    std::vector<Seg> segs;
};

// The stroke of each path in black on white, at the factor, in w x h pixels (sub-pixel paths).
struct Stroked {
    Surface surface;
    int edges = 0;
    int curves = 0;
    Stroked(int w, int h) : surface(w, h, kVYPixelFormat32) {}
    double Gray(int x, int y) { return surface.Pixel32(x, y) & 0xFF; }
};

void Stroke(Stroked* out, int factor, int32_t width, const std::vector<Path>& paths) {
    CRaster raster;
    Painter painter;
    raster.Attach(&out->surface.bits, nullptr, factor);
    raster.getBackground = 1;
    raster.BeginPaint();
    RColor* black = painter.NewColor(&raster, SRGB{0xFF000000u});
    REdge* list = nullptr;
    SStroker s(&painter.edgePool, &list);
    s.minWidth = factor;
    for (const Path& p : paths) {
        s.BeginStroke(width, black);
        SPOINT at = p.start;
        for (const Seg& g : p.segs) {
            CURVE c;
            if (g.curve) CurveSet(&at, &g.control, &g.to, &c);
            else CurveSetLine(&at, &g.to, &c);
            s.AddStrokeCurve(&c);
            at = g.to;
        }
        s.EndStroke();
    }
    for (REdge* e = list; e; e = e->next) {
        ++out->edges;
        out->curves += !e->isLine;
    }
    raster.AddEdges(list, black, nullptr);
    raster.PaintBits();
}

// cairo's stroke of the same paths: default anti-aliasing, round joins and caps, half a sub-row down
// (the raster samples the top of each sub-row).
std::vector<double> CairoStroke(int w, int h, int factor, double width, const std::vector<Path>& paths, bool closed) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surf);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, width / factor);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    const double s = 1.0 / factor, dy = 0.5 / factor;
    for (const Path& p : paths) {
        cairo_new_path(cr);
        cairo_move_to(cr, p.start.x * s, p.start.y * s + dy);
        SPOINT at = p.start;
        for (const Seg& g : p.segs) {
            if (g.curve) {
                const double x0 = at.x * s, y0 = at.y * s + dy, x1 = g.control.x * s, y1 = g.control.y * s + dy;
                const double x2 = g.to.x * s, y2 = g.to.y * s + dy;
                cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0), x2 + 2.0 / 3 * (x1 - x2),
                               y2 + 2.0 / 3 * (y1 - y2), x2, y2);
            } else {
                cairo_line_to(cr, g.to.x * s, g.to.y * s + dy);
            }
            at = g.to;
        }
        if (closed) cairo_close_path(cr);
        cairo_stroke(cr);
    }
    cairo_surface_flush(surf);
    std::vector<double> out;
    const int stride = cairo_image_surface_get_stride(surf);
    const uint8_t* d = cairo_image_surface_get_data(surf);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out.push_back(d[y * stride + 4 * x]);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    return out;
}

std::vector<double> Grays(Stroked& s) {
    std::vector<double> out;
    for (int y = 0; y < s.surface.height; ++y) {
        for (int x = 0; x < s.surface.width; ++x) out.push_back(s.Gray(x, y));
    }
    return out;
}

Path RandomPath(std::mt19937& rng, int w, int h, bool closed, int factor) {
    std::uniform_int_distribution<int> X(20 * factor, (w - 20) * factor), Y(20 * factor, (h - 20) * factor), n(2, 6);
    std::uniform_int_distribution<int> kind(0, 2);
    Path p;
    p.start = SPOINT{X(rng), Y(rng)};
    const int k = n(rng);
    SPOINT at = p.start;
    for (int i = 0; i < k; ++i) {
        Seg g;
        g.to = closed && i == k - 1 ? p.start : SPOINT{X(rng), Y(rng)};
        g.curve = kind(rng) != 0;
        // A gentle control: off the chord's middle by at most a third of its length.
        const double mx = (at.x + g.to.x) / 2.0, my = (at.y + g.to.y) / 2.0;
        std::uniform_real_distribution<double> bend(-0.33, 0.33);
        const double b = bend(rng);
        g.control = SPOINT{static_cast<int32_t>(mx - b * (g.to.y - at.y)), static_cast<int32_t>(my + b * (g.to.x - at.x))};
        p.segs.push_back(g);
        at = g.to;
    }
    return p;
}

TEST(Stroker, ThickStrokesAgainstCairo) {
    constexpr int W = 160, H = 120, F = 4;
    std::mt19937 rng(289);
    double worst = 99;
    for (int round = 0; round < 24; ++round) {
        const bool closed = round % 2 == 1;
        const int32_t width = 4 + (round * 36) / 23;  // 4..40 sub-pixels
        const std::vector<Path> paths{RandomPath(rng, W, H, closed, F)};
        Stroked ours(W, H);
        Stroke(&ours, F, width, paths);
        // The band is twice the half width, which rounds toward zero: an odd width draws one
        // sub-pixel narrower, and cairo is given that width.
        const double psnr = Psnr(Grays(ours), CairoStroke(W, H, F, 2 * (width / 2), paths, closed));
        worst = std::min(worst, psnr);
        EXPECT_GE(psnr, 30.0) << "round " << round << " width " << width << (closed ? " closed" : " open");
    }
    RecordProperty("worst_psnr", std::to_string(worst));
}

TEST(Stroker, ItsOwnCases) {
    constexpr int F = 4;
    const auto line = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        return Path{{x0, y0}, {Seg{{x1, y1}, {0, 0}, false}}};
    };
    // A width below the factor is one device pixel: the same pixels as a width of the factor.
    {
        Stroked thin(40, 40), one(40, 40);
        Stroke(&thin, F, 1, {line(41, 20, 41, 140)});
        Stroke(&one, F, F, {line(41, 20, 41, 140)});
        EXPECT_EQ(thin.surface.memory, one.surface.memory);
        // On the pixel centre: column 10 black, its neighbours white, rows well inside the line.
        EXPECT_EQ(one.Gray(10, 15), 0);
        EXPECT_EQ(one.Gray(9, 15), 255);
        EXPECT_EQ(one.Gray(11, 15), 255);
    }
    // Two pixels wide: on the boundary nearest x, columns 9 and 10 whole.
    {
        Stroked two(40, 40);
        Stroke(&two, F, 8, {line(41, 20, 41, 140)});
        EXPECT_EQ(two.Gray(9, 15), 0);
        EXPECT_EQ(two.Gray(10, 15), 0);
        EXPECT_EQ(two.Gray(8, 15), 255);
        EXPECT_EQ(two.Gray(11, 15), 255);
    }
    // A vertical line of 12 units is not moved: x 41 +- 2 covers a quarter of column 9 and three
    // quarters of column 10; 13 units is snapped.
    {
        Stroked shortLine(40, 40), longer(40, 40);
        Stroke(&shortLine, F, 4, {line(41, 40, 41, 52)});
        Stroke(&longer, F, 4, {line(41, 40, 41, 53)});
        EXPECT_GT(shortLine.Gray(9, 11), 150);
        EXPECT_LT(shortLine.Gray(10, 11), 120);
        EXPECT_GT(shortLine.Gray(10, 11), 0);
        EXPECT_EQ(longer.Gray(10, 11), 0);
        EXPECT_EQ(longer.Gray(9, 11), 255);
    }
    // One segment: thick, round caps reach past both ends (by half the width, less at the corner);
    // thin, square ends exactly at the end points.
    {
        Stroked thick(60, 20);
        Stroke(&thick, F, 32, {line(80, 40, 160, 40)});  // 20..40 px, 8 px wide about y 10
        EXPECT_LT(thick.Gray(17, 10), 128);               // the cap, 3 px before the start
        EXPECT_LT(thick.Gray(16, 10), 255);
        EXPECT_EQ(thick.Gray(16, 6), 255);                // its corner is rounded off
        EXPECT_EQ(thick.Gray(30, 6), 0);
        Stroked thin(40, 10);
        Stroke(&thin, 1, 2, {line(5, 4, 25, 4)});
        for (int x = 0; x < 40; ++x) {
            for (int y = 0; y < 10; ++y) {
                const bool in = x >= 5 && x < 25 && (y == 3 || y == 4);
                EXPECT_EQ(thin.Gray(x, y), in ? 0 : 255) << x << "," << y;
            }
        }
    }
    // A closed rectangle stroked thick: round outer corners, no caps (a closed path's joins).
    {
        Stroked rect(60, 60);
        Path p{{80, 80}, {Seg{{160, 80}, {0, 0}, false}, Seg{{160, 160}, {0, 0}, false}, Seg{{80, 160}, {0, 0}, false},
                          Seg{{80, 80}, {0, 0}, false}}};
        Stroke(&rect, F, 32, {p});
        EXPECT_EQ(rect.Gray(16, 16), 255);  // the outer corner's far pixel
        EXPECT_EQ(rect.Gray(19, 30), 0);    // the left side
        EXPECT_EQ(rect.Gray(30, 30), 255);  // inside
        EXPECT_GE(Psnr(Grays(rect), CairoStroke(60, 60, F, 32, {p}, true)), 30.0);
    }
    // Collinear thick segments: straight connectors, so the same pixels as one segment, and no curve
    // but the caps' eight.
    {
        Stroked two(80, 20), one(80, 20);
        Stroke(&two, F, 24, {Path{{40, 40}, {Seg{{160, 40}, {0, 0}, false}, Seg{{280, 40}, {0, 0}, false}}}});
        Stroke(&one, F, 24, {line(40, 40, 280, 40)});
        EXPECT_EQ(two.surface.memory, one.surface.memory);
        EXPECT_EQ(two.curves, one.curves);
    }
    // A curve whose three points coincide adds nothing; a stroke without segments emits nothing.
    {
        Stroked dot(10, 10);
        Stroke(&dot, F, 8, {Path{{20, 20}, {Seg{{20, 20}, {20, 20}, true}}}});
        EXPECT_EQ(dot.edges, 0);
    }
}

TEST(Stroker, HostileCurvesEnd) {
    // A thin curve turning back with far-apart coordinates: division stops at 16 levels and the
    // adder's limits hold; a thick extreme curve stops at 5.
    for (int32_t width : {1, 3, 40}) {
        Stroked s(16, 16);
        Stroke(&s, 1, width,
               {Path{{-2000000000, 5}, {Seg{{2000000000, 7}, {0, 2000000000}, true}, Seg{{-5, -5}, {-2000000000, 9}, true}}}});
        EXPECT_LT(s.edges, 2 * (1 << 17) + 64) << width;
    }
}

}  // namespace
}  // namespace flashtest
