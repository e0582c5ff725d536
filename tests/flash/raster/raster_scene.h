// Scenes for the raster tests: a bit buffer over the test's own memory in any direct format, and
// shapes (closed outlines of lines and quadratic curves in sub-pixels, a colour, a fill rule)
// turned into edges by the edge adder and painted.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/geom/curve.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/raster.h"

namespace flashtest {

using namespace flash;

// Bits over the test's memory: the fields a raster reads, set by hand.
struct Surface {
    int width = 0, height = 0, format = kVYPixelFormat32, bpp = 4;
    int32_t rowBytes = 0;
    std::vector<uint8_t> memory;
    CBitBuffer bits;

    Surface(int w, int h, int fmt, uint8_t fill = 0xFF, int pad = 0) : width(w), height(h), format(fmt) {
        bpp = mapPixelFormatToDepth[fmt] / 8;
        rowBytes = w * bpp + pad;
        memory.assign(static_cast<size_t>(rowBytes) * h, fill);
        bits.bits = memory.data();
        bits.pixelFormat = fmt;
        bits.depth = mapPixelFormatToDepth[fmt];
        bits.rowBytes = rowBytes;
        bits.width = w;
        bits.height = h;
    }
    ~Surface() { bits.bits = nullptr; }
    uint8_t* Row(int y) { return memory.data() + static_cast<size_t>(rowBytes) * y; }
    // A 32-bit pixel as A, R, G, B.
    uint32_t Pixel32(int x, int y) {
        const uint8_t* p = Row(y) + 4 * x;
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    }
};

struct Outline {
    // Vertices with an optional control point after each (the segment to the next vertex).
    std::vector<SPOINT> points;
    std::vector<SPOINT> controls;
    std::vector<bool> curved;
};

struct Shape {
    std::vector<Outline> outlines;
    SRGB color{0xFF0000FFu};
    int fillRule = kVYFillEvenOdd;
};

// Owns the edges and colours of a paint.
struct Painter {
    ChunkAllocBase edgePool;
    std::vector<std::unique_ptr<RColor>> colors;
    REdgeAdder adder;
    REdge* list = nullptr;

    Painter() { edgePool.Init(sizeof(REdge), 256, 0, 0x45444745); }

    RColor* NewColor(CRaster* raster, SRGB c) {
        colors.push_back(std::make_unique<RColor>());
        RColor* color = colors.back().get();
        std::memset(static_cast<void*>(color), 0, sizeof(RColor));
        color->SetUp(raster);
        SetSolidColor(color, c);
        return color;
    }

    // The shape's edges, with one colour of its own; the colour's order is `order`.
    REdge* Edges(CRaster* raster, const Shape& s, RColor** colorOut, uint32_t order = 0) {
        RColor* color = NewColor(raster, s.color);
        color->order = order;
        list = nullptr;
        adder = REdgeAdder{};
        adder.edgeAlloc = &edgePool;
        adder.color1 = color;
        adder.fillRule = s.fillRule;
        adder.edges = &list;
        for (const Outline& o : s.outlines) {
            const size_t n = o.points.size();
            for (size_t k = 0; k < n; ++k) {
                const SPOINT a = o.points[k], b = o.points[(k + 1) % n];
                CURVE c;
                if (k < o.curved.size() && o.curved[k]) CurveSet(&a, &o.controls[k], &b, &c);
                else CurveSetLine(&a, &b, &c);
                adder.AddCurve(&c);
            }
        }
        *colorOut = color;
        adder.edges = nullptr;
        return list;
    }

    void Paint(CRaster& raster, Surface& surface, int factor, const std::vector<Shape>& shapes, int getBackground = 1) {
        raster.Attach(&surface.bits, nullptr, factor);
        raster.getBackground = getBackground;
        raster.BeginPaint();
        for (const Shape& s : shapes) {
            RColor* color;
            REdge* e = Edges(&raster, s, &color);
            raster.AddEdges(e, color, nullptr);
        }
        raster.PaintBits();
    }
};

inline Outline Rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Outline o;
    o.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    o.controls.assign(4, SPOINT{0, 0});
    o.curved.assign(4, false);
    return o;
}

// A random closed outline of n sides around (cx, cy), radius about r; curved sides with controls
// off the chord.
inline Outline RandomOutline(std::mt19937& rng, int32_t cx, int32_t cy, int32_t r, int n, bool curves,
                             double curvature = 0.3) {
    Outline o;
    std::uniform_real_distribution<double> jitter(0.5, 1.0), off(-0.6, 0.6), bend(-curvature, curvature);
    for (int k = 0; k < n; ++k) {
        const double th = 2 * M_PI * (k + off(rng) * 0.4) / n;
        const double rr = r * jitter(rng);
        o.points.push_back(SPOINT{cx + static_cast<int32_t>(std::lround(rr * std::cos(th))),
                                  cy + static_cast<int32_t>(std::lround(rr * std::sin(th)))});
    }
    for (int k = 0; k < n; ++k) {
        const SPOINT a = o.points[k], b = o.points[(k + 1) % n];
        const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
        const double nx = -(b.y - a.y), ny = b.x - a.x;
        const double s = bend(rng);
        o.controls.push_back(SPOINT{static_cast<int32_t>(std::lround(mx + s * nx)), static_cast<int32_t>(std::lround(my + s * ny))});
        o.curved.push_back(curves);
    }
    return o;
}

// The outline as a cairo path in sub-pixels scaled by `scale`, moved by (dx, dy).
inline void CairoPath(cairo_t* cr, const Outline& o, double scale, double dx, double dy) {
    const size_t n = o.points.size();
    auto X = [&](int32_t v) { return v * scale + dx; };
    auto Y = [&](int32_t v) { return v * scale + dy; };
    cairo_move_to(cr, X(o.points[0].x), Y(o.points[0].y));
    for (size_t k = 0; k < n; ++k) {
        const SPOINT a = o.points[k], b = o.points[(k + 1) % n];
        if (o.curved[k]) {
            const SPOINT c = o.controls[k];
            const double x0 = X(a.x), y0 = Y(a.y), x1 = X(c.x), y1 = Y(c.y), x2 = X(b.x), y2 = Y(b.y);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (x1 - x0), y0 + 2.0 / 3 * (y1 - y0), x2 + 2.0 / 3 * (x1 - x2),
                           y2 + 2.0 / 3 * (y1 - y2), x2, y2);
        } else {
            cairo_line_to(cr, X(b.x), Y(b.y));
        }
    }
    cairo_close_path(cr);
}

// Coverage of a shape by cairo without anti-aliasing: w x h bytes, 255 inside. The shape is in
// sub-pixels of `factor`; the mask is at sub-pixel resolution (w, h in sub-pixels), moved half a
// sub-row down (cairo samples pixel centres, the raster the top of each row).
inline std::vector<uint8_t> CairoMask(const Shape& s, int w, int h) {
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(surf);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, s.fillRule == kVYFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (const Outline& o : s.outlines) CairoPath(cr, o, 1.0, 0.0, 0.5);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_surface_flush(surf);
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    const int stride = cairo_image_surface_get_stride(surf);
    const uint8_t* data = cairo_image_surface_get_data(surf);
    for (int y = 0; y < h; ++y) std::memcpy(&mask[static_cast<size_t>(y) * w], data + y * stride, static_cast<size_t>(w));
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    return mask;
}

// The premultiplied colour of a packed one, as the raster's solid colours hold it.
inline RGBI Premultiplied(SRGB c) {
    RColor tmp;
    std::memset(static_cast<void*>(&tmp), 0, sizeof(tmp));
    SetSolidColor(&tmp, c);
    return tmp.rgb;
}

inline double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) se += (a[i] - b[i]) * (a[i] - b[i]);
    if (se == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

}  // namespace flashtest
