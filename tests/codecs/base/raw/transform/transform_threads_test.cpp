// Edge building, scan conversion and the span walk keep their state in the caller's records: four
// threads drawing one source into the four quarters of one destination at once make what each quarter
// drawn alone makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "codecs/base/raw/transform/transform_edges.h"
#include "codecs/base/raw/transform/transform_entry.h"

namespace raw {
namespace {

constexpr int32_t kW = 160;
constexpr int32_t kH = 120;

void CopySpan(QXSpanParams* params) {
    FXWalkSpan(params, [](QXSpanParams*, const FXSample& s, uint8_t* dst) { std::memcpy(dst, s.src, 4); });
}

void DrawQuarter(const std::vector<uint8_t>& src, std::vector<uint8_t>& dst, const Rect& clip,
                 const float m[9]) {
    FXPolygonContext context{};
    FXEdge edges[8];
    const Rect srcRect{0, 0, kH, kW};
    const int32_t n = MakeTransformedFXEdges_Projective(4, nullptr, srcRect, clip, m, &context, edges);
    if (n < 2) return;
    for (int32_t i = 0; i < n; ++i)
        edges[i].polygon = &context;
    context.dstBaseAddr = dst.data();
    context.dstRowBytes = kW * 4;
    context.spanProc = CopySpan;
    QXSpanParams& p = context.params;
    p.srcBaseAddr = src.data();
    p.srcRowBytes = kW * 4;
    p.coordBias = 0x8000;
    p.srcPixelBytes = 4;
    p.dstPixelBytes = 4;
    p.srcRight = kW;
    p.srcBottom = kH;
    FXScanMultiPolygon(n, edges, FXTrapezoid_LightningProjective);
}

TEST(TransformThreads, QuartersDrawnAtOnceEqualQuartersDrawnAlone) {
    std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const float a = 0.3f;
    const float m[9] = {std::cos(a), std::sin(a), 0.0004f, -std::sin(a), std::cos(a), 0.0002f, 60, 10, 1};
    const Rect quarters[4] = {Rect{0, 0, kH / 2, kW / 2}, Rect{0, kW / 2, kH / 2, kW},
                              Rect{kH / 2, 0, kH, kW / 2}, Rect{kH / 2, kW / 2, kH, kW}};
    std::vector<uint8_t> alone(src.size(), 0);
    for (const Rect& q : quarters)
        DrawQuarter(src, alone, q, m);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint8_t> together(src.size(), 0);
        std::vector<std::thread> threads;
        for (const Rect& q : quarters)
            threads.emplace_back([&, q] { DrawQuarter(src, together, q, m); });
        for (std::thread& t : threads)
            t.join();
        ASSERT_EQ(together, alone) << round;
    }
}

// The entry with the engine's own procedures (a bilinear blend between 32-bit pixels, a bilinear dither
// of 24-bit pixels into indexed colours through the per-pixel procedures, which step the dither phase of
// their call's own block): each thread reads only the shared constant tables and the source.
TEST(TransformThreads, EntryQuartersDrawnAtOnceEqualQuartersDrawnAlone) {
    std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4), inverse(16384 * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    for (size_t i = 0; i < inverse.size(); ++i)
        inverse[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    const float a = 0.3f;
    const float m[9] = {std::cos(a), std::sin(a), 0.0004f, -std::sin(a), std::cos(a), 0.0002f, 60, 10, 1};
    const Rect quarters[4] = {Rect{0, 0, kH / 2, kW / 2}, Rect{0, kW / 2, kH / 2, kW},
                              Rect{kH / 2, 0, kH, kW / 2}, Rect{kH / 2, kW / 2, kH, kW}};
    struct Kind {
        uint32_t src, dst, word;
    };
    for (const Kind& k : {Kind{32, 32, 0x09 | 0x406080u << 8}, Kind{24, 8, 0x21}}) {
        const int32_t sb = static_cast<int32_t>(k.src) / 8,
                      db = k.dst == 8 ? 1 : static_cast<int32_t>(k.dst) / 8;
        auto draw = [&](std::vector<uint8_t>& dst, const Rect& clip) {
            const Rect s{0, 0, kH, kW};
            FEQTransformImage(src.data(), kW * sb, &s, k.src, dst.data(), kW * db, &clip, k.dst, nullptr,
                              k.word, m, nullptr, inverse.data(), nullptr);
        };
        std::vector<uint8_t> alone(static_cast<size_t>(kW) * kH * db, 0x33);
        for (const Rect& q : quarters)
            draw(alone, q);
        for (int round = 0; round < 10; ++round) {
            std::vector<uint8_t> together(alone.size(), 0x33);
            std::vector<std::thread> threads;
            for (const Rect& q : quarters)
                threads.emplace_back([&, q] { draw(together, q); });
            for (std::thread& t : threads)
                t.join();
            ASSERT_EQ(together, alone) << k.src << " to " << k.dst << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace raw
