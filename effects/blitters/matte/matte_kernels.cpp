// The matte blitter's weight table and pixel loops.
#include <cstring>
#include <vector>

#include "effects/blitters/matte/matte_blitter.h"
#include "host/core/endian.h"

void MatteWeights(int16_t offset, int16_t fuzz, uint8_t weights[256]) {
    if (offset == kMatteOffsetDirect || offset == kMatteOffsetInverted) {
        for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(offset == kMatteOffsetDirect ? i : 255 - i);
        return;
    }
    const int32_t o = offset;
    const int32_t h = fuzz > 0 ? fuzz / 2 : 0;
    const int32_t w = (h * 256) / (2 * h + 256);
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t m = ((h + i) * 256) / (2 * h + 256);
        int32_t v;
        if (m <= o - w)
            v = 255;
        else if (m >= o + w)
            v = 0;
        else if (m <= o)
            v = 128 + ((o - m) * 127) / w;
        else
            v = 127 - ((m - o) * 127) / w;
        weights[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void MatteDraw16(const MatteJob& job) {
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t u = job.weights[m[x]];
            const uint16_t pa = LoadBE16(a + 2 * x), pb = LoadBE16(b + 2 * x);
            uint16_t out;
            if (u == 0) {
                out = pa;
            } else if (u == 255) {
                out = pb;
            } else {
                uint32_t v = 0;
                for (int shift = 0; shift <= 10; shift += 5)
                    v |= ((((255 - u) * ((pa >> shift) & 31u) + u * ((pb >> shift) & 31u)) >> 8) & 31u) << shift;
                out = static_cast<uint16_t>(v);
            }
            StoreBE16(d + 2 * x, out);
        }
    }
}

void MatteDraw32(const MatteJob& job) {
    // The row's weights first, then one pass over whole pixels: the mix, with A's or B's pixel kept where
    // the weight is 0 or 255.
    std::vector<uint8_t> weights(static_cast<size_t>(job.width));
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) weights[x] = job.weights[m[x]];
        const uint8_t* u8 = weights.data();
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t u = u8[x];
            const uint32_t pa = LoadBE32(a + 4 * x), pb = LoadBE32(b + 4 * x);
            uint32_t mixed = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                const uint32_t ca = (pa >> shift) & 0xFF, cb = (pb >> shift) & 0xFF;
                mixed |= (((255 - u) * ca + u * cb) >> 8) << shift;
            }
            const uint32_t out = u == 0 ? (pa | 0xFF000000u) : u == 255 ? (pb | 0xFF000000u) : mixed;
            StoreBE32(d + 4 * x, out);
        }
    }
}
