// The path renderer's span routines over 1920-pixel rows beside cairo filling a 1920 x 1 rectangle with
// the same paint, in the same run; and the transfer-mode word cache hit and missed.
//
//     build/release/bench/path_render_bench
//
// Rates are pixels per second (Gpixel/s in the counters); the transfer calls report ns per word.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "effects/path/render/spans.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

constexpr int kWidth = 1920;

struct Row {
    std::vector<uint8_t> bytes;
    SpanRecord rec{};
    explicit Row(int32_t pixelSize) : bytes(static_cast<size_t>(kWidth * pixelSize / 8 + 64)) {
        SetSpanPixelSize(&rec, pixelSize);
        rec.rowBytes = static_cast<int32_t>(bytes.size());
        SetSpanRow(&rec, bytes.data(), 0);
        rec.boxRight = kWidth;
        rec.boxBottom = 1;
        rec.gradientRow = -1;
    }
};

void Rate(benchmark::State& state) {
    state.counters["Gpixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth / 1e9, benchmark::Counter::kIsRate);
}

std::vector<uint8_t> Stops() {
    const uint16_t v[3][4] = {{0xFFFF, 0xFFFF, 0, 0}, {0xFFFF, 0x2000, 0xE000, 0x4000}, {0xFFFF, 0, 0x3000, 0xFFFF}};
    const Fixed pos[3] = {0, 0x6666, 0x10000};
    std::vector<uint8_t> b(36);
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) StoreBE16(b.data() + 12 * i + 2 * c, v[i][c]);
        StoreBES32(b.data() + 12 * i + 8, pos[i]);
    }
    return b;
}

void Span(benchmark::State& state, int32_t pixelSize, SpanRoutine routine, bool antiAlias) {
    Row row(pixelSize);
    row.rec.color = 0xFF336699;
    row.rec.antiAlias = antiAlias;
    row.rec.antiAliasFormat = antiAlias ? pixelSize : 0;
    row.rec.leftCoverage = 0x9000;
    row.rec.rightCoverage = 0x6000;
    row.rec.leftRamp = 2;
    row.rec.rightRamp = 3;
    std::vector<uint8_t> inverse(kVYInverseColorTableBytes, 7);
    std::vector<uint8_t> table(sizeof(ColorTable) + 255 * sizeof(ColorSpec));
    reinterpret_cast<ColorTable*>(table.data())->ctSize = 255;
    row.rec.colorTable = reinterpret_cast<ColorTable*>(table.data());
    row.rec.inverseColorTable = inverse.data();
    for (auto _ : state) {
        SetSpanWords(&row.rec, 4, kWidth - 4);
        routine(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}

void BM_ColorSlab32(benchmark::State& s) {
    Span(s, 32, ColorSlab, false);
}
void BM_AntiAlias8(benchmark::State& s) {
    Span(s, 8, AntiAliasSlab8, true);
}
void BM_AntiAlias16(benchmark::State& s) {
    Span(s, 16, AntiAliasSlab16BE555, true);
}
void BM_AntiAlias32(benchmark::State& s) {
    Span(s, 32, AntiAliasSlab32ARGB, true);
}

TransferModeRecord Multiply() {
    TransferModeRecord r{};
    r.space = kVYPathSpaceRGB;
    for (auto* m : {&r.sourceMatrix, &r.deviceMatrix, &r.resultMatrix}) {
        for (int i = 0; i < 4; ++i) (*m)[i][i] = 0x10000;
    }
    for (auto& c : r.components) {
        c.mode = 11;
        c.sourceMax = c.deviceMax = c.clampMax = 0xFFFF;
    }
    GetTransferInformation(&r, nullptr, nullptr);
    return r;
}

void BM_ModeColorSlab32Multiply(benchmark::State& state) {
    Row row(32);
    const TransferModeRecord r = Multiply();
    row.rec.transfer = &r;
    row.rec.color = 0x00336699;
    for (size_t i = 0; i < row.bytes.size(); ++i) row.bytes[i] = static_cast<uint8_t>(i * 7);
    ClearTransferCache(&row.rec.transferCache);
    for (auto _ : state) {
        SetSpanWords(&row.rec, 4, kWidth - 4);
        ModeColorSlab(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}

void Gradient(benchmark::State& state, int32_t type) {
    Row row(32);
    const std::vector<uint8_t> stops = Stops();
    SetUpGradient(&row.rec, type, type == kVYGradientLinear ? X2Fix(30) : X2Fix(900), kWidth / 2, 0, stops.data(),
                  stops.size());
    for (auto _ : state) {
        row.rec.gradientRow = -1;  // every row a new row
        SetSpanWords(&row.rec, 0, kWidth);
        GradientSlab(&row.rec, nullptr);
        benchmark::DoNotOptimize(row.bytes.data());
    }
    Rate(state);
}
void BM_GradientLinear32(benchmark::State& s) {
    Gradient(s, kVYGradientLinear);
}
void BM_GradientRadial32(benchmark::State& s) {
    Gradient(s, kVYGradientRadial);
}

// cairo filling the 1920 x 1 rectangle with the same paint.
void Cairo(benchmark::State& state, int kind) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* pattern = nullptr;
    if (kind == 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1.0);
    } else {
        pattern = kind == 1 ? cairo_pattern_create_linear(0, 0, kWidth, 0)
                            : cairo_pattern_create_radial(kWidth / 2.0, 0, 0, kWidth / 2.0, 0, 900);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(pattern, 0.4, 0.125, 0.875, 0.25);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0.1875, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source(cr, pattern);
    }
    for (auto _ : state) {
        cairo_rectangle(cr, 0, 0, kWidth, 1);
        cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    if (pattern != nullptr) cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    Rate(state);
}
void BM_CairoSolidFill(benchmark::State& s) {
    Cairo(s, 0);
}
void BM_CairoLinearFill(benchmark::State& s) {
    Cairo(s, 1);
}
void BM_CairoRadialFill(benchmark::State& s) {
    Cairo(s, 2);
}

void TransferWords(benchmark::State& state, bool hit) {
    const TransferModeRecord r = Multiply();
    TransferCache cache;
    ClearTransferCache(&cache);
    uint32_t word = 0x12345678;
    for (auto _ : state) {
        // A hit repeats one of 4 words; a miss takes a new destination word each call.
        word = hit ? (word + 1) & 3 : word * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(CalculateTransferModeWord(word, 0x00336699, &r, 32, &cache));
    }
    state.counters["ns/word"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_TransferCacheHit(benchmark::State& s) {
    TransferWords(s, true);
}
void BM_TransferCacheMiss(benchmark::State& s) {
    TransferWords(s, false);
}

}  // namespace

BENCHMARK(BM_ColorSlab32);
BENCHMARK(BM_CairoSolidFill);
BENCHMARK(BM_AntiAlias8);
BENCHMARK(BM_AntiAlias16);
BENCHMARK(BM_AntiAlias32);
BENCHMARK(BM_ModeColorSlab32Multiply);
BENCHMARK(BM_GradientLinear32);
BENCHMARK(BM_CairoLinearFill);
BENCHMARK(BM_GradientRadial32);
BENCHMARK(BM_CairoRadialFill);
BENCHMARK(BM_TransferCacheHit);
BENCHMARK(BM_TransferCacheMiss);
