// Gradient fills: the ramp cases exactly, hostile stops, and painted frames against cairo's
// linear and radial patterns with the same (premultiplied) stops and the same matrix.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/raster/gradient.h"
#include "host/memory/memory.h"
#include "tests/flash/raster/raster_scene.h"

namespace {

using namespace flash;
using namespace flashtest;

GradColorRamp Ramp(std::initializer_list<std::pair<int, SRGB>> stops) {
    GradColorRamp r{};
    for (const auto& [ratio, c] : stops) {
        r.ratios[r.nColors] = static_cast<uint8_t>(ratio);
        r.colors[r.nColors++] = c;
    }
    return r;
}

struct Entry {
    int b, g, r, a;
};
Entry At(const std::vector<uint8_t>& ramp, int i) { return {ramp[4 * i], ramp[4 * i + 1], ramp[4 * i + 2], ramp[4 * i + 3]}; }
std::vector<uint8_t> Build(const GradColorRamp& r) {
    std::vector<uint8_t> out(kVYRampEntries * 4, 0xEE);
    EXPECT_TRUE(BuildGradientRamp(r, out.data()));
    return out;
}

TEST(GradientRamp, DocumentedCases) {
    const SRGB black = MakeSRGB(0, 0, 0, 255), white = MakeSRGB(255, 255, 255, 255);
    auto two = Build(Ramp({{0, black}, {255, white}}));
    EXPECT_EQ(At(two, 0).r, 0);
    EXPECT_EQ(At(two, 255).r, 255);
    EXPECT_EQ(At(two, 256).g, 255);
    EXPECT_EQ(At(two, 128).b, 128);
    EXPECT_EQ(At(two, 128).a, 255);

    auto late = Build(Ramp({{100, MakeSRGB(10, 20, 30, 255)}, {200, white}}));
    for (int i = 0; i <= 100; ++i) ASSERT_EQ(At(late, i).r, 10) << i;
    EXPECT_EQ(At(late, 100).b, 30);  // entry = ratio takes that stop exactly
    EXPECT_GT(At(late, 101).r, 10);
    EXPECT_EQ(At(late, 200).r, 255);

    // A stop of alpha 0 gives all-zero channels; halfway to an opaque stop is premultiplied.
    auto clear = Build(Ramp({{0, MakeSRGB(255, 255, 255, 0)}, {255, MakeSRGB(255, 0, 0, 255)}}));
    const Entry e0 = At(clear, 0), mid = At(clear, 128);
    EXPECT_EQ(e0.r + e0.g + e0.b + e0.a, 0);
    EXPECT_EQ(mid.a, 128);
    EXPECT_EQ(mid.r, ((128 + 1) * 255) >> 8);
    EXPECT_EQ(mid.g, ((128 + 1) * 127) >> 8);
}

TEST(GradientRamp, HostileStops) {
    // No stops: nothing built (the colour keeps its placeholder).
    GradColorRamp none{};
    std::vector<uint8_t> out(kVYRampEntries * 4, 0xEE);
    EXPECT_FALSE(BuildGradientRamp(none, out.data()));
    EXPECT_EQ(out[0], 0xEE);

    // A count past the eight held: the eighth stop is the last.
    GradColorRamp many{};
    for (int i = 0; i < 8; ++i) {
        many.ratios[i] = static_cast<uint8_t>(i * 30);
        many.colors[i] = MakeSRGB(static_cast<uint32_t>(i * 30), 0, 0, 255);
    }
    many.nColors = 250;
    auto m = Build(many);
    EXPECT_EQ(At(m, 256).r, 210);

    // Stops out of order: every channel stays inside its lane.
    auto odd = Build(Ramp({{200, MakeSRGB(255, 0, 255, 255)}, {10, MakeSRGB(0, 255, 0, 255)},
                           {255, MakeSRGB(0, 0, 0, 0)}, {0, MakeSRGB(255, 255, 255, 255)}}));
    for (int i = 0; i < kVYRampEntries; ++i) {
        const Entry e = At(odd, i);
        ASSERT_LE(std::max({e.r, e.g, e.b}), e.a) << i;  // premultiplied, no carry
    }
}

// A full frame painted with one gradient colour at factor 1 over transparent black, and cairo's
// pattern under the same matrix, both premultiplied A, R, G, B.
struct GradientScene {
    int w = 96, h = 72;
    double scale = 0.004, angle = 0.5, cx = 40.3, cy = 30.7;  // gradient units per pixel, radians, centre

    // Device pixel (x 256) to gradient units (x 256): g = A (p - centre).
    MATRIX Inverse() const {
        const double a = scale * std::cos(angle), b = scale * std::sin(angle);
        MATRIX m;
        m.a = static_cast<int32_t>(std::lround(a * 65536));
        m.b = static_cast<int32_t>(std::lround(-b * 65536));
        m.c = static_cast<int32_t>(std::lround(b * 65536));
        m.d = static_cast<int32_t>(std::lround(a * 65536));
        m.tx = static_cast<int32_t>(std::lround(-256.0 * (m.a / 65536.0 * cx + m.c / 65536.0 * cy)));
        m.ty = static_cast<int32_t>(std::lround(-256.0 * (m.b / 65536.0 * cx + m.d / 65536.0 * cy)));
        return m;
    }

    std::vector<uint32_t> Ours(const GradColorRamp& ramp, uint32_t fillType) const {
        Surface s(w, h, kVYPixelFormat32, 0);
        CRaster raster;
        Painter painter;
        Shape shape;
        shape.outlines.push_back(Rectangle(0, 0, w, h));
        raster.Attach(&s.bits, nullptr, 1);
        raster.getBackground = 1;
        raster.BeginPaint();
        RColor* color;
        REdge* e = painter.Edges(&raster, shape, &color);
        color->colorType = kVYColorGradient;
        color->grad.fillType = fillType;
        color->grad.invMatrix = Inverse();
        color->grad.ramp = ramp;
        color->grad.rampCache = nullptr;
        raster.AddEdges(e, color, nullptr);
        raster.PaintBits();
        std::vector<uint32_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(s.Pixel32(x, y));
        color->FreeCache();
        return out;
    }

    std::vector<uint32_t> Cairo(const GradColorRamp& ramp, uint32_t fillType) const {
        cairo_pattern_t* p = fillType == kVYFillRadialGradient
                                 ? cairo_pattern_create_radial(0, 0, 0, 0, 0, 16384)
                                 : cairo_pattern_create_linear(-16384, 0, 16384, 0);
        for (int i = 0; i < ramp.nColors; ++i) {
            const SRGB c = ramp.colors[i];
            cairo_pattern_add_color_stop_rgba(p, ramp.ratios[i] / 256.0, SRGBRed(c) / 255.0, SRGBGreen(c) / 255.0,
                                              SRGBBlue(c) / 255.0, SRGBAlpha(c) / 255.0);
        }
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        // Our pixel samples its top-left corner, cairo its centre: the half pixel goes in the matrix.
        const MATRIX m = Inverse();
        cairo_matrix_t cm;
        const double xx = m.a / 65536.0, yx = m.b / 65536.0, xy = m.c / 65536.0, yy = m.d / 65536.0;
        cairo_matrix_init(&cm, xx, yx, xy, yy, m.tx / 256.0 - 0.5 * (xx + xy), m.ty / 256.0 - 0.5 * (yx + yy));
        cairo_pattern_set_matrix(p, &cm);
        cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(surf);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_surface_flush(surf);
        std::vector<uint32_t> out;
        const int stride = cairo_image_surface_get_stride(surf);
        const uint8_t* data = cairo_image_surface_get_data(surf);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint32_t v;
                std::memcpy(&v, data + y * stride + 4 * x, 4);
                out.push_back(v);
            }
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surf);
        cairo_pattern_destroy(p);
        return out;
    }
};

int MaxChannelDiff(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 32; s += 8) d = std::max(d, std::abs(static_cast<int>(a >> s & 255) - static_cast<int>(b >> s & 255)));
    return d;
}

TEST(GradientPaint, AgainstCairo) {
    // The ramp is a step function of the gradient position where cairo interpolates: they differ by
    // the colour change of one ramp entry plus the truncation, so the stops change no channel by
    // more than 1.1 levels an entry.
    const GradColorRamp opaque = Ramp({{0, MakeSRGB(200, 40, 0, 255)}, {128, MakeSRGB(60, 160, 90, 255)},
                                        {255, MakeSRGB(20, 60, 220, 255)}});
    const GradColorRamp translucent = Ramp({{20, MakeSRGB(200, 220, 100, 255)}, {140, MakeSRGB(150, 150, 200, 160)},
                                             {235, MakeSRGB(230, 60, 128, 90)}});
    struct Case {
        uint32_t fillType;
        double scale, angle;
        int tolerance;  // levels per channel
    } cases[] = {{kVYFillLinearGradient, 0.004, 0.5, 2}, {kVYFillLinearGradient, 0.003, 2.2, 2},
                 {kVYFillRadialGradient, 0.004, 0.3, 3}, {kVYFillRadialGradient, 0.0025, -1.1, 3}};
    for (const Case& k : cases) {
        for (const GradColorRamp* ramp : {&opaque, &translucent}) {
            GradientScene scene;
            scene.scale = 1.0 / k.scale;  // gradient units per pixel
            scene.angle = k.angle;
            const auto ours = scene.Ours(*ramp, k.fillType), cairo = scene.Cairo(*ramp, k.fillType);
            int worst = 0;
            size_t at = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                const int d = MaxChannelDiff(ours[i], cairo[i]);
                if (d > worst) worst = d, at = i;
            }
            if (worst > k.tolerance) {
                ADD_FAILURE() << "pixel " << at % scene.w << "," << at / scene.w << std::hex << " ours " << ours[at]
                              << " cairo " << cairo[at];
            }
            EXPECT_LE(worst, k.tolerance) << "fill " << k.fillType << " angle " << k.angle;
        }
    }
}

TEST(GradientPaint, OutsideTheSquareAndSinglePixels) {
    // Left of the square entry 0, right of it entry 256, through the single-pixel path.
    GradientScene scene;
    scene.scale = 32768.0 / 40.0;  // the square spans 40 pixels around the centre
    scene.angle = 0;
    CRaster raster;
    Surface s(8, 8, kVYPixelFormat32, 0);
    raster.Attach(&s.bits, nullptr, 1);
    RColor color;
    std::memset(static_cast<void*>(&color), 0, sizeof color);
    color.SetUp(&raster);
    color.colorType = kVYColorGradient;
    color.grad.fillType = kVYFillLinearGradient;
    color.grad.invMatrix = scene.Inverse();
    color.grad.ramp = Ramp({{0, MakeSRGB(255, 0, 0, 255)}, {255, MakeSRGB(0, 0, 255, 255)}});
    color.BuildCache();
    ASSERT_TRUE(color.cacheValid);
    raster.pixelY = 30;
    CalcGradientPixel(&color, -500);
    EXPECT_EQ(RGBIRed(color.rgb), 255u);
    CalcGradientPixel(&color, 500);
    EXPECT_EQ(RGBIBlue(color.rgb), 255u);
    // The slab and the single pixel agree on a linear gradient.
    RGBI slab[100];
    BuildGradientSlab(&color, 0, 100, slab);
    for (int x = 0; x < 100; ++x) {
        CalcGradientPixel(&color, x);
        ASSERT_EQ(slab[x].blueGreen, color.rgb.blueGreen) << x;
        ASSERT_EQ(slab[x].redAlpha, color.rgb.redAlpha) << x;
    }
    // The radial slab's search and the single-pixel length differ by at most one ramp step.
    color.grad.fillType = kVYFillRadialGradient;
    color.grad.invMatrix.b = 9000;
    for (int y = 0; y < 60; y += 7) {
        raster.pixelY = y;
        BuildRadialGradientSlab(&color, -20, 80, slab);
        for (int x = -20; x < 80; ++x) {
            CalcGradientPixel(&color, x);
            ASSERT_LE(std::abs(static_cast<int>(RGBIRed(slab[x + 20])) - static_cast<int>(RGBIRed(color.rgb))), 2)
                << x << "," << y;
        }
    }
    color.FreeCache();
}

TEST(GradientPaint, NoStopsOrNoRampDrawsThePlaceholder) {
    for (int exhaust = 0; exhaust < 2; ++exhaust) {
        CRaster raster;
        Surface s(16, 4, kVYPixelFormat32, 0);
        Painter painter;
        Shape shape;
        shape.outlines.push_back(Rectangle(0, 0, 16, 4));
        shape.color = MakeSRGB(10, 20, 30, 255);
        raster.Attach(&s.bits, nullptr, 1);
        raster.BeginPaint();
        RColor* color;
        REdge* e = painter.Edges(&raster, shape, &color);
        color->colorType = kVYColorGradient;
        color->grad.fillType = kVYFillLinearGradient;
        color->grad.invMatrix = MATRIX{65536, 0, 0, 65536, 0, 0};
        color->grad.ramp = exhaust ? Ramp({{0, MakeSRGB(255, 255, 255, 255)}}) : GradColorRamp{};
        color->grad.rampCache = nullptr;
        if (exhaust) VYSetMemoryTestFailAbove(1, 0);  // no ramp chunk to be had
        raster.AddEdges(e, color, nullptr);
        VYSetMemoryTestFailAbove(0, 0);
        EXPECT_EQ(color->cacheValid, 0);
        raster.PaintBits();
        EXPECT_EQ(s.Pixel32(5, 2), 0xFF0A141Eu) << exhaust;
        allocFailed.store(0);
    }
}

}  // namespace
