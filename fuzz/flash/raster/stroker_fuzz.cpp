// The stroker on hostile segments: the input's bytes give a factor, then strokes: a width (16
// bits, any), a segment count, and segments of any 16-bit points (scaled up by a shift from the
// input, so that they pass the edges' range), straight or curved; each stroke is begun, fed and
// ended, sometimes left open before the next begins; the edges are painted on a small buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "flash/bits/bit_buffer.h"
#include "flash/raster/colors.h"
#include "flash/raster/raster.h"
#include "flash/raster/stroker.h"

namespace {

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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace flash;
    if (size > (1 << 16)) return 0;
    Bytes in{data, size};
    const int factor = 1 << (in.U8() % 3);
    std::vector<uint8_t> pixels(32 * 24 * 4, 0xFF);
    CBitBuffer bits;
    bits.bits = pixels.data();
    bits.pixelFormat = kVYPixelFormat32;
    bits.depth = 32;
    bits.rowBytes = 32 * 4;
    bits.width = 32;
    bits.height = 24;
    ChunkAllocBase pool;
    pool.Init(sizeof(REdge), 256, 0, 0x53545246);
    CRaster raster;
    raster.Attach(&bits, nullptr, factor);
    raster.BeginPaint();
    RColor color;
    std::memset(static_cast<void*>(&color), 0, sizeof color);
    color.SetUp(&raster);
    SetSolidColor(&color, SRGB{0xFF102030u});
    REdge* list = nullptr;
    SStroker s(&pool, &list);
    s.minWidth = factor;
    s.clip = in.U8() & 1;
    int strokes = 0;
    while (in.n && strokes++ < 64) {
        s.BeginStroke(static_cast<long>(in.U16()) - (in.U8() & 0x80 ? 0x10000 : 0), &color);
        const int shift = static_cast<int>(in.U8() % 17);
        const int count = static_cast<int>(in.U8() % 32);
        SPOINT at{in.S16() * (1 << shift), in.S16() * (1 << shift)};
        for (int k = 0; k < count; ++k) {
            const bool curve = in.U8() & 1;
            const SPOINT control{in.S16() * (1 << shift), in.S16() * (1 << shift)};
            const SPOINT to{in.S16() * (1 << shift), in.S16() * (1 << shift)};
            CURVE c;
            if (curve) CurveSet(&at, &control, &to, &c);
            else CurveSetLine(&at, &to, &c);
            s.AddStrokeCurve(&c);
            at = to;
        }
        if (!(in.U8() & 3)) continue;  // left open: the next BeginStroke starts afresh
        s.EndStroke();
    }
    s.EndStroke();
    raster.AddEdges(list, &color, nullptr);
    raster.PaintBits();
    color.FreeCache();
    return 0;
}
