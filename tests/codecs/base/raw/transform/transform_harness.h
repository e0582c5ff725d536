// A small driver for the projective engine's edge builder, scan converter and span walk, with span
// procedures of the tests' own: a nearest-pixel copy of 32-bit pixels, and a probe that writes each
// pixel's source column and row and checks that every read and write stays inside its buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/base/raw/transform/engine_records.h"
#include "codecs/base/raw/transform/scan_convert.h"
#include "codecs/base/raw/transform/span_walk.h"
#include "codecs/base/raw/transform/transform_edges.h"

namespace raw::testing {

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes = 4;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int32_t w, int32_t h, int32_t b, uint8_t fill = 0)
        : width(w), height(h), bytes(b), pixels(static_cast<size_t>(w) * h * b, fill) {}
    int32_t rowBytes() const { return width * bytes; }
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * bytes; }
    uint32_t get32(int32_t x, int32_t y) {
        uint32_t v = 0;
        for (int32_t i = 0; i < bytes; ++i)
            v = (v << 8) | at(x, y)[i];
        return v;
    }
    void set32(int32_t x, int32_t y, uint32_t v) {
        for (int32_t i = bytes - 1; i >= 0; --i, v >>= 8)
            at(x, y)[i] = static_cast<uint8_t>(v);
    }
};

// What the probe saw; one per process (the tests draw on one thread).
struct Probe {
    const uint8_t* srcBegin = nullptr;
    const uint8_t* srcEnd = nullptr;
    const uint8_t* dstBegin = nullptr;  // where the span procedure may write (the destination or scratch)
    const uint8_t* dstEnd = nullptr;
    bool outside = false;  // a read or a write left its buffer
    int32_t spans = 0;
    int32_t pixels = 0;
    bool negativeQ = true;         // every span started with Q < 0
    std::vector<int16_t> phases;   // ditherPhase at each span's start
    std::vector<uintptr_t> align;  // dstPixel mod 8 at each span's start
};
inline Probe gProbe;

inline void Check(const uint8_t* p, size_t n, const uint8_t* begin, const uint8_t* end) {
    if (p < begin || p + n > end) gProbe.outside = true;
}

inline void NoteSpan(const QXSpanParams* p) {
    gProbe.spans += 1;
    if (p->Q >= 0) gProbe.negativeQ = false;
    gProbe.phases.push_back(p->ditherPhase);
    gProbe.align.push_back(reinterpret_cast<uintptr_t>(p->dstPixel) & 7);
}

// Nearest copy of 32-bit pixels.
inline void CopySpan32(QXSpanParams* params) {
    NoteSpan(params);
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        Check(s.src, p->srcPixelBytes, gProbe.srcBegin, gProbe.srcEnd);
        Check(dst, p->dstPixelBytes, gProbe.dstBegin, gProbe.dstEnd);
        if (!gProbe.outside) std::memcpy(dst, s.src, 4);
        gProbe.pixels += 1;
    });
}

// Writes the sampled source column and row, (x << 16) | y, in the destination's bytes (big-endian).
inline void CoordSpan(QXSpanParams* params) {
    NoteSpan(params);
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample& s, uint8_t* dst) {
        Check(s.src, p->srcPixelBytes, gProbe.srcBegin, gProbe.srcEnd);
        Check(dst, p->dstPixelBytes, gProbe.dstBegin, gProbe.dstEnd);
        uint32_t v = (static_cast<uint32_t>(s.x) << 16) | static_cast<uint16_t>(s.y);
        if (!gProbe.outside) {
            for (int32_t i = p->dstPixelBytes - 1; i >= 0; --i, v >>= 8)
                dst[i] = static_cast<uint8_t>(v);
        }
        gProbe.pixels += 1;
    });
}

// Exclusive-or of the destination's first byte with 0x5C: reads what is there.
inline void XorSpan(QXSpanParams* params) {
    NoteSpan(params);
    FXWalkSpan(params, [](QXSpanParams* p, const FXSample&, uint8_t* dst) {
        Check(dst, p->dstPixelBytes, gProbe.dstBegin, gProbe.dstEnd);
        if (!gProbe.outside) dst[0] ^= 0x5C;
        gProbe.pixels += 1;
    });
}

struct DrawSetup {
    QXSpanProc proc = CopySpan32;
    Fixed bias = 0x8000;
    FXClipMask* clip = nullptr;
    const double* points = nullptr;  // a polygon of its own instead of the corners
    int32_t pointCount = 4;
};

// Draws src (whole) through m into dst clipped to dstRect. Returns the number of edges built, or -1 when
// fewer than 2 were (nothing drawn).
inline int32_t Draw(Image& src, Image& dst, const Rect& dstRect, const float m[9],
                    const DrawSetup& setup = {}) {
    gProbe = Probe{};
    gProbe.srcBegin = src.pixels.data();
    gProbe.srcEnd = src.pixels.data() + src.pixels.size();
    gProbe.dstBegin = dst.pixels.data();
    gProbe.dstEnd = dst.pixels.data() + dst.pixels.size();
    if (setup.clip != nullptr) {
        gProbe.dstBegin = setup.clip->scratch;
        gProbe.dstEnd = setup.clip->scratch + dst.rowBytes() + 14;
    }
    const Rect srcRect{0, 0, static_cast<int16_t>(src.height), static_cast<int16_t>(src.width)};
    FXPolygonContext context{};
    FXEdge edges[kFXMaxPolygonPoints + 4]{};
    const int32_t count = MakeTransformedFXEdges_Projective(setup.pointCount, setup.points, srcRect, dstRect,
                                                            m, &context, edges);
    if (count < 2) return -1;
    for (int32_t i = 0; i < count; ++i)
        edges[i].polygon = &context;
    context.dstBaseAddr = dst.pixels.data();
    context.dstRowBytes = dst.rowBytes();
    context.spanProc = setup.proc;
    context.clip = setup.clip;
    QXSpanParams& p = context.params;
    p.srcBaseAddr = src.pixels.data();
    p.srcRowBytes = src.rowBytes();
    p.coordBias = setup.bias;
    p.srcPixelBytes = static_cast<uint8_t>(src.bytes);
    p.dstPixelBytes = static_cast<uint8_t>(dst.bytes);
    p.srcLeft = srcRect.left;
    p.srcRight = srcRect.right;
    p.srcTop = srcRect.top;
    p.srcBottom = srcRect.bottom;
    FXScanMultiPolygon(
        count, edges,
        setup.clip != nullptr ? FXTrapezoidClipped_LightningProjective : FXTrapezoid_LightningProjective);
    return count;
}

}  // namespace raw::testing
