// The wipe generator: DrawAWipe of one code of each family (1, 43, 119, 128, 201, 227, 251) at progress
// 0.6 into a 1920 x 1080 1-bit mask through the vector path codec, beside cairo filling the same path
// (read back from the generator, quadratics as their equal cubics) into a CAIRO_FORMAT_A1 surface without
// anti-aliasing, in the same run.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "effects/components/smpte/wipes/wipe_generator.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/interfaces/pathcodec_glue.h"

namespace {

// The width is a multiple of 8, so kW / 8 gives exactly 240 bytes per 1-bit row; any other width
// would lose its last pixels in that division.
constexpr int kW = 1920, kH = 1080;
// 0x9999 is 39321, and 39321 / 65536 is about 0.59998, the 16.16 value just under 0.6.
constexpr Fixed kProgress = 0x9999;  // 0.6
// Both benchmarks index this table with DenseRange(0, 6), so its seven entries and that range must
// change together.
const int kCodes[] = {1, 43, 119, 128, 201, 227, 251};

// Owns the codec instance and its work buffer. Setup needs the open instance, so teardown runs
// before the instance is closed.
struct Codec {
    Codec() {
        VistrelInitialize();
        OpenADefaultComponent(kImageDecompressorComponentType, FourCC("path"), &ci);
        CurveDrawPathSetup(ci, &work, nullptr, 0);
    }
    ~Codec() {
        CurveDrawPathTeardown(ci, work);
        CloseComponent(ci);
    }
    ComponentInstance ci = nullptr;
    Ptr work = nullptr;
};

void BM_DrawAWipe(benchmark::State& state) {
    // Built on the first call and kept until exit, so initialisation, opening and setup happen
    // once and outside the timed loop.
    static Codec codec;
    const int code = kCodes[state.range(0)];
    const Rect cell{0, 0, kH, kW};
    const int32_t rowBytes = kW / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * kH), path(12000);
    for (auto _ : state) {
        DrawAWipe(nullptr, codec.ci, codec.work, code, 4, 0, 0xFFFFFFFF, 0, kProgress, &cell, 0, 0,
                  mask.data(), &cell, nullptr, rowBytes, 1, 32, nullptr, nullptr, path.data(), path.size());
        benchmark::DoNotOptimize(mask.data());
    }
    state.SetLabel("code " + std::to_string(code));
}

// The generator's path as a cairo path.
void AddPath(cairo_t* cr, const uint8_t* p, size_t bytes) {
    // Too short to hold even the contour count.
    if (bytes < 4) return;
    const uint32_t contours = LoadBE32(p);
    size_t at = 4;
    auto v = [&](size_t off) { return static_cast<int32_t>(LoadBE32(p + off)) / 65536.0; };
    for (uint32_t c = 0; c < contours; ++c) {
        const uint32_t n = LoadBE32(p + at);
        // One flag bit per point, rounded up to whole 32-bit words: 33 points take 2 words, so the
        // points begin 12 bytes after the count.
        const size_t words = (n + 31) / 32;
        const uint8_t* bits = p + at + 4;
        const size_t pts = at + 4 + 4 * words;
        // Flags run from the top bit down: point 0 is bit 31 of the first word. Indices wrap
        // modulo n, which lets the loop below look past the last point.
        auto off = [&](uint32_t i) {
            return ((LoadBE32(bits + 4 * ((i % n) / 32)) >> (31 - (i % n) % 32)) & 1) != 0;
        };
        auto X = [&](uint32_t i) { return v(pts + 8 * (i % n)); };
        auto Y = [&](uint32_t i) { return v(pts + 8 * (i % n) + 4); };
        // Moved on before the empty-contour test, so a contour without points is still stepped
        // over.
        at = pts + 8 * n;
        if (n == 0) continue;
        uint32_t first = 0;
        while (first < n && off(first))
            ++first;
        double sx, sy;
        if (first == n) {
            first = n - 1;  // all off-curve: from the midpoint of the last and first
            sx = (X(n - 1) + X(0)) / 2, sy = (Y(n - 1) + Y(0)) / 2;
        } else {
            sx = X(first), sy = Y(first);
        }
        cairo_move_to(cr, sx, sy);
        double ax = sx, ay = sy;
        // Running to n inclusive comes back round to the starting point and so draws the closing
        // segment.
        for (uint32_t k = 1; k <= n; ++k) {
            const uint32_t i = first + k;
            if (!off(i)) {
                cairo_line_to(cr, X(i), Y(i));
                ax = X(i), ay = Y(i);
                continue;
            }
            const double qx = X(i), qy = Y(i);
            const bool nextOff = off(i + 1);
            const double ex = nextOff ? (qx + X(i + 1)) / 2 : X(i + 1),
                         ey = nextOff ? (qy + Y(i + 1)) / 2 : Y(i + 1);
            // Each cubic control lies two thirds of the way from an end to the quadratic's
            // control: ends 0 and 6 with control 3 give 2 and 4.
            cairo_curve_to(cr, ax + 2.0 / 3 * (qx - ax), ay + 2.0 / 3 * (qy - ay), ex + 2.0 / 3 * (qx - ex),
                           ey + 2.0 / 3 * (qy - ey), ex, ey);
            ax = ex, ay = ey;
            // The on-curve point was this curve's end, so it is skipped rather than drawn again as
            // a line.
            if (!nextOff) ++k;
        }
        cairo_close_path(cr);
    }
}

void BM_CairoFill(benchmark::State& state) {
    const int code = kCodes[state.range(0)];
    const Rect cell{0, 0, kH, kW};
    std::vector<uint8_t> path(12000);
    int32_t fill = 4;
    const size_t bytes = MakeWipePath(code, &fill, kProgress, &cell, path.data(), path.size());
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, kW, kH);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, fill == 3 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    for (auto _ : state) {
        // cairo_clip intersects with the clip already set and uses up the path, so each pass
        // starts from a reset clip.
        cairo_reset_clip(cr);
        cairo_rectangle(cr, 0, 0, kW, kH);
        cairo_clip(cr);
        // cairo_fill clears the path, so it is added anew each pass and its conversion is part of
        // the measured time.
        AddPath(cr, path.data(), bytes);
        cairo_fill(cr);
        cairo_surface_flush(s);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    state.SetLabel("code " + std::to_string(code));
}

BENCHMARK(BM_DrawAWipe)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoFill)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

}  // namespace
