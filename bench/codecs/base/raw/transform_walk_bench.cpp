// The projective engine's edge building, scan conversion and span walk over a 1080p 32-bit frame, with a
// plain nearest-pixel copy as the span's drawing step: a 10 degree rotation, a perspective quadrilateral
// and a 2x enlargement, beside memcpy of the destination's bytes. Items are destination pixels drawn.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "codecs/base/raw/transform/transform_edges.h"

namespace {

// Measures the projective engine from matrix to pixels with the drawing reduced to a four-byte
// copy. Transform turns the frame's rectangle into edges, points them at a context holding both
// buffers and the span procedure, and lets the scan converter reach CopySpan through that context.
// CopySpan adds to gDrawn, which Transform clears first and reports last, so the rate follows the
// pixels covered and not the frame size.
constexpr int32_t kW = 1920;
constexpr int32_t kH = 1080;

struct Frames {
    std::vector<uint8_t> src = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 0x5A);
    std::vector<uint8_t> dst = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4);
};
Frames& Shared() {
    static Frames f;
    return f;
}

int64_t gDrawn = 0;

void CopySpan(raw::QXSpanParams* params) {
    gDrawn += params->count;
    raw::FXWalkSpan(
        params, [](raw::QXSpanParams*, const raw::FXSample& s, uint8_t* dst) { std::memcpy(dst, s.src, 4); });
}

void Transform(benchmark::State& state, const float m[9]) {
    Frames& f = Shared();
    const Rect rect{0, 0, kH, kW};
    // The library may call a benchmark function several times while it settles the iteration
    // count, so a total left from an earlier call would inflate the rate.
    gDrawn = 0;
    for (auto _ : state) {
        raw::FXPolygonContext context{};
        raw::FXEdge edges[8];
        const int32_t n = raw::MakeTransformedFXEdges_Projective(4, nullptr, rect, rect, m, &context, edges);
        for (int32_t i = 0; i < n; ++i)
            edges[i].polygon = &context;
        context.dstBaseAddr = f.dst.data();
        context.dstRowBytes = kW * 4;
        context.spanProc = CopySpan;
        raw::QXSpanParams& p = context.params;
        p.srcBaseAddr = f.src.data();
        p.srcRowBytes = kW * 4;
        p.coordBias = 0x8000;
        p.srcPixelBytes = 4;
        p.dstPixelBytes = 4;
        p.srcRight = kW;
        p.srcBottom = kH;
        if (n >= 2) raw::FXScanMultiPolygon(n, edges, raw::FXTrapezoid_LightningProjective);
        benchmark::ClobberMemory();
    }
    // The total already spans the iterations, so it is not multiplied by their number.
    state.SetItemsProcessed(gDrawn);
}

void BM_Rotate10Nearest(benchmark::State& state) {
    const float a = 10.0f * 3.14159265f / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float cx = kW / 2.0f;
    const float cy = kH / 2.0f;
    // Points are row vectors with the translation in the last row, which is chosen to keep the
    // centre in place: c * cx - s * cy + m[6] = cx.
    const float m[9] = {c, s, 0, -s, c, 0, cx - c * cx + s * cy, cy - s * cx - c * cy, 1};
    Transform(state, m);
}
BENCHMARK(BM_Rotate10Nearest)->Unit(benchmark::kMillisecond);

void BM_PerspectiveNearest(benchmark::State& state) {
    // The third column makes the divisor vary: at (1920, 1080) it is 1 + 0.384 + 0.108 = 1.492, so
    // that corner lands near (1373, 795).
    const float m[9] = {1.0f, 0.05f, 0.0002f, 0.1f, 1.0f, 0.0001f, 20, 10, 1};
    Transform(state, m);
}
BENCHMARK(BM_PerspectiveNearest)->Unit(benchmark::kMillisecond);

void BM_Double2xNearest(benchmark::State& state) {
    const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    Transform(state, m);
}
BENCHMARK(BM_Double2xNearest)->Unit(benchmark::kMillisecond);

void BM_MemcpyDestination(benchmark::State& state) {
    Frames& f = Shared();
    size_t bytes = f.dst.size();
    // Keeps the compiler from specialising the memcpy for a length it could otherwise know.
    benchmark::DoNotOptimize(bytes);
    for (auto _ : state) {
        std::memcpy(f.dst.data(), f.src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_MemcpyDestination)->Unit(benchmark::kMillisecond);

}  // namespace
