// The matte blitter's weight table and pixel loops.
#include <cstring>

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
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t u = job.weights[m[x]];
            const uint8_t* pa = a + 4 * x;
            const uint8_t* pb = b + 4 * x;
            uint8_t* pd = d + 4 * x;
            if (u == 0 || u == 255) {
                std::memmove(pd + 1, (u == 0 ? pa : pb) + 1, 3);
            } else {
                for (int c = 1; c < 4; ++c) pd[c] = static_cast<uint8_t>(((255 - u) * pa[c] + u * pb[c]) >> 8);
            }
            pd[0] = 0xFF;
        }
    }
}
