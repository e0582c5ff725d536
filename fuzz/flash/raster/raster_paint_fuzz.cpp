// The rasterizer on hostile edge lists: input bytes become a small buffer of a direct format, a
// factor, a clip rectangle, solid colours (opaque, translucent, clip colours and clipped ones, in
// chains) and edges with any 16-bit points, rules and directions, some straight from the bytes and
// some through the edge adder from 32-bit curves; painted once, with a Flush between two layers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/bits/bitmap_core.h"
#include "flash/bits/color_table.h"
#include "flash/raster/edge_adder.h"
#include "flash/raster/gradient.h"
#include "flash/raster/raster.h"

namespace {

using namespace flash;

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint32_t U8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint32_t U16() { return U8() << 8 | U8(); }
    int32_t S16() { return static_cast<int16_t>(U16()); }
    int32_t S32() { return static_cast<int32_t>(U16() << 16 | U16()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    const int format = static_cast<int>(in.U8() % kVYPixelFormatCount);
    const int width = 1 + static_cast<int>(in.U8() % 48), height = 1 + static_cast<int>(in.U8() % 40);
    const int factorCode = static_cast<int>(in.U8());
    const int32_t rowBytes = (width * mapPixelFormatToDepth[format] + 7) / 8 + static_cast<int32_t>(in.U8() % 8);
    std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height, 0x5A);
    CBitBuffer bits;
    bits.bits = pixels.data();
    bits.pixelFormat = format;
    bits.depth = mapPixelFormatToDepth[format];
    bits.rowBytes = rowBytes;
    bits.width = width;
    bits.height = height;
    bits.bottomUp = factorCode >> 7;
    // Indexed bits over the 216-colour cube (made once: the inverse table is the costly part).
    static SColorInfo* cube = [] {
        SColorTable t{};
        SetStandardColors(&t);
        return CreateColorInfo(&t);
    }();
    if (format <= kVYPixelFormat8) bits.colorInfo = cube;

    std::vector<std::unique_ptr<SBitmapCore>> bitmaps;  // outlive the colours that lock them
    CRaster raster;
    raster.smoothBitmaps = factorCode >> 6 & 1;
    raster.ditherMode = static_cast<int>(in.U8() % 3);
    SRECT clip{in.S16(), in.S16(), in.S16(), in.S16()};
    const bool useClip = in.U8() & 1;
    raster.Attach(&bits, useClip ? &clip : nullptr, factorCode & 7);
    raster.getBackground = in.U8() & 1;
    raster.BeginPaint();

    const int ncolors = 1 + static_cast<int>(in.U8() % 8);
    std::vector<RColor> colors(static_cast<size_t>(ncolors));
    for (int i = 0; i < ncolors; ++i) {
        RColor& c = colors[static_cast<size_t>(i)];
        std::memset(static_cast<void*>(&c), 0, sizeof(RColor));
        c.SetUp(&raster);
        SetSolidColor(&c, SRGB{in.U16() << 16 | in.U16()});
        c.pattern = static_cast<int32_t>(in.U8() % 5);
        c.order = in.U16();
        const uint32_t kind = in.U8();
        if (kind % 5 == 0) c.colorType = kVYColorClip;
        if (kind % 7 == 1) {
            // A bitmap of any format and size (0 included: the placeholder), pixels and palette
            // from the input, any matrix, fill type and colour transform.
            c.colorType = kVYColorBitmap;
            if (in.U8() & 1) {
                bitmaps.push_back(std::make_unique<SBitmapCore>());
                SBitmapCore* b = bitmaps.back().get();
                b->PIInit();
                SColorTable pal{};
                pal.n = static_cast<int32_t>(in.U16()) - 200;
                for (int k = 0; k < 256; ++k) pal.colors[k] = in.U16() << 16 | in.U16();
                const int fmt = static_cast<int>(in.U8() % 7);
                if (b->PICreate(fmt, static_cast<int>(in.U8() % 24), static_cast<int>(in.U8() % 24), &pal, in.U8() & 1)) {
                    b->LockBits();
                    const size_t bytes = static_cast<size_t>(b->rowBytes) * static_cast<size_t>(b->height);
                    if (b->pixels) {
                        for (size_t k = 0; k < bytes; ++k) b->pixels[k] = static_cast<uint8_t>(in.U8());
                    }
                    b->UnlockBits();
                }
                c.bm.bitmap = b;
            }
            c.bm.fillType = in.U16();
            c.bm.invMatrix = MATRIX{in.S32(), in.S32(), in.S32(), in.S32(), in.S32(), in.S32()};
            c.bm.colorTransform = ColorTransform{0, static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                                                 static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                                                 static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                                                 static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16())};
            c.bm.colorTransform.CalcFlags();
        }
        if (kind % 7 == 2) {
            // A gradient with a hostile ramp (any count, stops in any order), any matrix, and a
            // colour transform over its stops.
            c.colorType = kVYColorGradient;
            c.grad.fillType = in.U8() & 1 ? kVYFillRadialGradient : kVYFillLinearGradient;
            c.grad.invMatrix = MATRIX{in.S32(), in.S32(), in.S32(), in.S32(), in.S32(), in.S32()};
            c.grad.ramp.nColors = in.U8();
            for (int k = 0; k < 8; ++k) {
                c.grad.ramp.ratios[k] = in.U8();
                c.grad.ramp.colors[k] = SRGB{in.U16() << 16 | in.U16()};
            }
            c.grad.rampCache = nullptr;
            ColorTransform t{0, static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                             static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                             static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16()),
                             static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16())};
            t.CalcFlags();
            t.Apply(&c.grad.ramp);
        }
        c.BuildCache();
    }
    ChunkAllocBase pool;
    pool.Init(sizeof(REdge), 32, 0, 9);
    for (int layer = 0; layer < 2; ++layer) {
        REdge* list = nullptr;
        const int nedges = static_cast<int>(in.U8() % 64);
        for (int i = 0; i < nedges && in.n > 0; ++i) {
            if (in.U8() & 1) {
                auto* e = static_cast<REdge*>(pool.Alloc());
                if (!e) break;
                e->anchor1 = {static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16())};
                e->control = {static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16())};
                e->anchor2 = {static_cast<int16_t>(in.S16()), static_cast<int16_t>(in.S16())};
                e->isLine = static_cast<uint8_t>(in.U8() & 1);
                e->fillRule = static_cast<uint8_t>(in.U8());
                e->dir = static_cast<int8_t>(in.U8());
                e->color1 = &colors[in.U8() % static_cast<uint32_t>(ncolors)];
                e->color2 = in.U8() & 1 ? &colors[in.U8() % static_cast<uint32_t>(ncolors)] : nullptr;
                e->next = list;
                list = e;
            } else {
                REdgeAdder adder;
                adder.edgeAlloc = &pool;
                adder.edges = &list;
                adder.clip = static_cast<int>(in.U8() & 1);
                adder.fillRule = static_cast<int>(in.U8() % 3);
                adder.color1 = &colors[in.U8() % static_cast<uint32_t>(ncolors)];
                adder.color2 = &colors[in.U8() % static_cast<uint32_t>(ncolors)];
                CURVE c{{in.S32(), in.S32()}, {in.S32(), in.S32()}, {in.S32(), in.S32()}, static_cast<int32_t>(in.U8() & 1)};
                adder.AddCurve(&c);
            }
        }
        // The colours of this layer, some clipped by a clip colour (chains of any length, or
        // the end mark).
        RColor* head = nullptr;
        for (int i = ncolors - 1; i >= 0; --i) {
            colors[static_cast<size_t>(i)].next = head;
            head = &colors[static_cast<size_t>(i)];
        }
        const uint32_t clipper = in.U8();
        RColor* clipColor = clipper % 3 == 0 ? nullptr : clipper % 3 == 1 ? kVYClipChainEnd : &colors[clipper % static_cast<uint32_t>(ncolors)];
        raster.AddEdges(list, head, clipColor);
        if (layer == 0) raster.Flush();
    }
    raster.PaintBits();
    for (RColor& c : colors) c.FreeCache();
    for (auto& b : bitmaps) b->PIFree();
    bits.colorInfo = nullptr;  // the cube outlives every input
    return 0;
}
