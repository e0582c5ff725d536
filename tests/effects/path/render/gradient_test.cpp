// Gradients painted by GradientSlab through hand-made span records against cairo's patterns.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/path/render/spans.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

struct StopValues {
    uint16_t a, r, g, b;
    double position;
};

std::vector<uint8_t> Stops(const std::vector<StopValues>& values) {
    std::vector<uint8_t> b(values.size() * kVYGradientStopBytes);
    for (size_t i = 0; i < values.size(); ++i) {
        uint8_t* p = b.data() + i * kVYGradientStopBytes;
        StoreBE16(p, values[i].a);
        StoreBE16(p + 2, values[i].r);
        StoreBE16(p + 4, values[i].g);
        StoreBE16(p + 6, values[i].b);
        StoreBES32(p + 8, static_cast<int32_t>(std::lround(values[i].position * 65536)));
    }
    return b;
}

// A 32-bit destination of w x h pixels painted row by row through GradientSlab (no anti-aliasing).
struct Picture {
    int32_t w, h;
    std::vector<uint8_t> pixels;
    SpanRecord rec{};

    Picture(int32_t width, int32_t height) : w(width), h(height), pixels(static_cast<size_t>(4 * width * height)) {
        SetSpanPixelSize(&rec, 32);
        rec.rowBytes = 4 * w;
        rec.boxLeft = 0;
        rec.boxTop = 0;
        rec.boxRight = w;
        rec.boxBottom = h;
    }
    void Paint(int32_t left = 0, int32_t right = -1) {
        if (right < 0) right = w;
        for (int32_t y = 0; y < h; ++y) {
            SetSpanRow(&rec, pixels.data(), y);
            ASSERT_TRUE(SetSpanWords(&rec, left, right));
            GradientSlab(&rec, nullptr);
        }
    }
    uint32_t At(int32_t x, int32_t y) const {
        return LoadBE32(pixels.data() + 4 * (static_cast<size_t>(y) * w + x));
    }
};

// cairo's rendering of a pattern with the same stops (offsets mapped), as 0xAARRGGBB (unpremultiplied
// by painting opaque stops only).
std::vector<uint32_t> CairoPaint(cairo_pattern_t* pattern, const std::vector<StopValues>& stops, bool reverse, int w,
                                 int h) {
    for (const StopValues& s : stops) {
        cairo_pattern_add_color_stop_rgba(pattern, reverse ? 1 - s.position : s.position, s.r / 65535.0,
                                          s.g / 65535.0, s.b / 65535.0, s.a / 65535.0);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    std::vector<uint32_t> out(static_cast<size_t>(w * h));
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) out[static_cast<size_t>(y * w + x)] = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return out;
}

double Psnr(const Picture& ours, const std::vector<uint32_t>& theirs) {
    double se = 0;
    size_t n = 0;
    for (int32_t y = 0; y < ours.h; ++y) {
        for (int32_t x = 0; x < ours.w; ++x) {
            const uint32_t a = ours.At(x, y), b = theirs[static_cast<size_t>(y * ours.w + x)];
            for (int s = 0; s < 24; s += 8) {
                const double d = double((a >> s) & 0xFF) - double((b >> s) & 0xFF);
                se += d * d;
                ++n;
            }
        }
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
}

const std::vector<StopValues> kStops = {
    {0xFFFF, 0xFFFF, 0x0000, 0x0000, 0.0},
    {0xFFFF, 0x2000, 0xE000, 0x4000, 0.4},
    {0xFFFF, 0x0000, 0x3000, 0xFFFF, 1.0},
};

// t of the linear gradient at a device point, from the record's set-up by the definition: the foot along
// the lines of equal colour (slope -m in box-local coordinates), its distance from S over the length.
double DefinitionT(const SpanRecord& r, double x, double y) {
    const double w = r.boxRight - r.boxLeft;
    (void)w;
    const double xl = r.xOrigin - r.xDirection * (x - r.boxLeft);
    const double yl = r.yOrigin - r.yDirection * (y - r.boxTop);
    const double m = Fix2X(r.slope), c = Fix2X(r.intercept);
    const double u = (c - (yl + m * xl)) / (-2 * m);
    return std::hypot(u - Fix2X(r.startFootX), m * u + c - Fix2X(r.startFootY)) / Fix2X(r.gradientLength);
}

TEST(Gradients, LinearRowsAgainstCairo) {
    const std::vector<uint8_t> stops = Stops(kStops);
    for (const double angle : {0.0, 30.0, 45.0, 60.0, 120.0, 150.0, 210.0, 300.0}) {
        // One row high boxes of a wide row, as the scan converter hands them, and a taller box.
        for (const int32_t h : {1, 24}) {
            Picture pic(480, h);
            ASSERT_TRUE(SetUpGradient(&pic.rec, kVYGradientLinear, X2Fix(angle), 0, 0, stops.data(), stops.size()));
            pic.Paint();
            // The same t as an affine function of the device point, as cairo's linear pattern: from the
            // point where t is 0 along the gradient of t, sampled where our rows sample (the pixel's
            // left edge, one step on; the row's top).
            const SpanRecord& r = pic.rec;
            const double t0 = DefinitionT(r, 0, 0), tx = DefinitionT(r, 1, 0) - t0, ty = DefinitionT(r, 0, 1) - t0;
            const double g2 = tx * tx + ty * ty;
            ASSERT_GT(g2, 0) << angle;
            // cairo samples pixel centres; ours takes t at x + 1 of the row's top, so move the pattern
            // by half a pixel left and up.
            const double px = -t0 * tx / g2 + 0.5, py = -t0 * ty / g2 + 0.5;
            cairo_pattern_t* p = cairo_pattern_create_linear(px - 1, py, px - 1 + tx / g2, py + ty / g2);
            const std::vector<uint32_t> want = CairoPaint(p, kStops, false, pic.w, pic.h);
            cairo_pattern_destroy(p);
            EXPECT_GE(Psnr(pic, want), 40.0) << "angle " << angle << " height " << h;
        }
    }
}

TEST(Gradients, NinetyDegreesAndZeroDegrees) {
    const std::vector<uint8_t> stops = Stops(kStops);
    // At 90 degrees the gradient line stands (its slope 16000 / w) and its lines of equal colour, of the
    // mirrored slope, stand too: every column keeps its colour down the box (within the dither), and the
    // colour runs along the row.
    Picture vertical(200, 40);
    ASSERT_TRUE(SetUpGradient(&vertical.rec, kVYGradientLinear, X2Fix(90), 0, 0, stops.data(), stops.size()));
    vertical.Paint();
    for (int32_t x = 0; x < 200; ++x) {
        for (int32_t y = 2; y < 40; ++y) {
            // (Against the top row of the same dither phase; the lines of equal colour lean by 1/80, half a
            // pixel over the 40 rows, a few levels where the colour runs fastest.)
            for (int s = 0; s < 24; s += 8) {
                ASSERT_LE(std::abs(int((vertical.At(x, y) >> s) & 0xFF) - int((vertical.At(x, y & 1) >> s) & 0xFF)), 5)
                    << x << " " << y;
            }
        }
    }
    EXPECT_NE(vertical.At(0, 0), vertical.At(199, 0));
    Picture zero(300, 8), half(300, 8);
    ASSERT_TRUE(SetUpGradient(&zero.rec, kVYGradientLinear, 0, 0, 0, stops.data(), stops.size()));
    ASSERT_TRUE(SetUpGradient(&half.rec, kVYGradientLinear, 0x8000, 0, 0, stops.data(), stops.size()));
    zero.Paint();
    half.Paint();
    EXPECT_EQ(zero.pixels, half.pixels);
    EXPECT_NE(zero.At(0, 0), zero.At(299, 0));
}

TEST(Gradients, RadialAgainstCairo) {
    const std::vector<uint8_t> stops = Stops(kStops);
    const int32_t cx = 70, cy = 50;
    const double radius = 45.5;
    Picture pic(160, 110);
    ASSERT_TRUE(SetUpGradient(&pic.rec, kVYGradientRadial, X2Fix(radius), cx, cy, stops.data(), stops.size()));
    pic.Paint();
    // t is 1.0 at the centre and 0 at the radius: cairo's offsets run the other way.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx + 0.5, cy + 0.5, 0, cx + 0.5, cy + 0.5, radius);
    const std::vector<uint32_t> want = CairoPaint(p, kStops, true, pic.w, pic.h);
    cairo_pattern_destroy(p);
    EXPECT_GE(Psnr(pic, want), 40.0);
    // The centre has the last stop's colour, the radius the first's (within the dither).
    auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 32; s += 8) {
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 3) return false;
        }
        return true;
    };
    EXPECT_TRUE(near(pic.At(cx, cy), 0xFF0030FF)) << std::hex << pic.At(cx, cy);
    EXPECT_TRUE(near(pic.At(cx + 46, cy), 0xFFFF0000)) << std::hex << pic.At(cx + 46, cy);
}

TEST(Gradients, DegenerateBoxesRadiiAndStopRuns) {
    // A box of width 0 (step 0) and a radius of 0 (the last stop) paint without dividing by 0.
    const std::vector<uint8_t> stops = Stops(kStops);
    Picture narrow(8, 2);
    narrow.rec.boxRight = narrow.rec.boxLeft;
    ASSERT_TRUE(SetUpGradient(&narrow.rec, kVYGradientLinear, X2Fix(30), 0, 0, stops.data(), stops.size()));
    narrow.Paint();
    Picture point(8, 4);
    ASSERT_TRUE(SetUpGradient(&point.rec, kVYGradientRadial, 0, 3, 2, stops.data(), stops.size()));
    point.Paint();
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const uint32_t p = point.At(x, y);
            EXPECT_LE(int(p >> 16 & 0xFF), 3) << x << " " << y;
            EXPECT_NEAR(int(p >> 8 & 0xFF), 0x30, 3) << x << " " << y;
            EXPECT_GE(int(p & 0xFF), 0xFC) << x << " " << y;
        }
    }
    // A run that does not reach 1.0: the bracket stops at its last stop (exactly its bytes: ASan sees a
    // read past them), the colours past it extrapolated and clamped.
    const std::vector<uint8_t> shortRun = Stops({{0xFFFF, 0, 0, 0, 0.0}, {0xFFFF, 0x8000, 0x8000, 0x8000, 0.25}});
    Picture wide(64, 2);
    ASSERT_TRUE(SetUpGradient(&wide.rec, kVYGradientLinear, X2Fix(45), 0, 0, shortRun.data(), shortRun.size()));
    wide.Paint();
    EXPECT_EQ(wide.At(63, 1) & 0xFFFFFF, 0xFFFFFFu);
    // No whole stop: nothing set up.
    EXPECT_FALSE(SetUpGradient(&wide.rec, kVYGradientLinear, 0, 0, 0, stops.data(), kVYGradientStopBytes - 1));
}

TEST(Gradients, SixteenAndEightBitWordsAndAntiAliasedEnds) {
    const std::vector<uint8_t> stops = Stops(kStops);
    // 16-bit pixels: two per word, 5-5-5 from the 8-bit channels.
    std::vector<uint8_t> px(4 * 64);
    SpanRecord r{};
    SetSpanPixelSize(&r, 16);
    r.rowBytes = static_cast<int32_t>(px.size());
    r.boxRight = 128;
    r.boxBottom = 1;
    ASSERT_TRUE(SetUpGradient(&r, kVYGradientLinear, X2Fix(45), 0, 0, stops.data(), stops.size()));
    SetSpanRow(&r, px.data(), 0);
    ASSERT_TRUE(SetSpanWords(&r, 0, 128));
    GradientSlab(&r, nullptr);
    EXPECT_EQ(LoadBE16(px.data()) >> 10, 0x1Fu);                  // red at the start
    EXPECT_EQ(LoadBE16(px.data() + 2 * 127) & 0x1F, 0x1Fu);       // blue at the end
    // Anti-aliased 32-bit ends take the gradient's colour at each ramp pixel.
    Picture aa(64, 1);
    aa.rec.antiAlias = 1;
    aa.rec.antiAliasFormat = 32;
    aa.rec.leftRamp = 2;
    aa.rec.leftCoverage = 0x9000;
    aa.rec.rightRamp = 0;
    ASSERT_TRUE(SetUpGradient(&aa.rec, kVYGradientLinear, X2Fix(45), 0, 0, stops.data(), stops.size()));
    Picture plain(64, 1);
    ASSERT_TRUE(SetUpGradient(&plain.rec, kVYGradientLinear, X2Fix(45), 0, 0, stops.data(), stops.size()));
    plain.Paint(0, 64);
    aa.Paint(20, 40);
    EXPECT_EQ(aa.At(17, 0), 0u);
    for (int32_t x = 21; x < 40; ++x) EXPECT_EQ(aa.At(x, 0), plain.At(x, 0)) << x;
    EXPECT_EQ(aa.At(40, 0), 0u);
    EXPECT_NE(aa.At(18, 0), 0u);
}

}  // namespace
