// The blend blitter's pixel loops.
#include <cstring>

#include "effects/blitters/blend/blend_blitter.h"
#include "host/core/endian.h"

// Mixes two sources row by row into the destination, with a weight of 0 for all A and 255 for all
// B. At either end, or without a source B, rows are copied whole, so those pixels come through
// exactly. The 32-bit loop weighs every byte alike, while the 16-bit loop unpacks three 5-bit
// channels and can vary the weight by a dither matrix. Both expect job.value within 0-255, which
// RenderFrame ensures.
void BlendDraw32(const BlendJob& job) {
    const int32_t v = job.value;
    const uint32_t keep = 255 - static_cast<uint32_t>(v);
    const size_t rowBytes = static_cast<size_t>(job.width) * 4;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b != nullptr ? job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes : nullptr;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        if (v == 0 || b == nullptr) {
            std::memmove(d, a, rowBytes);
        } else if (v == 255) {
            std::memmove(d, b, rowBytes);
        } else {
            // The sum is shifted by 8, not divided by 255, so 255 mixed with 255 at v = 128 gives
            // 65025 >> 8 = 254.
            for (size_t i = 0; i < rowBytes; ++i)
                d[i] = static_cast<uint8_t>((keep * a[i] + static_cast<uint32_t>(v) * b[i]) >> 8);
        }
    }
}

void BlendDraw16(const BlendJob& job) {
    const int32_t v = job.value;
    const size_t rowBytes = static_cast<size_t>(job.width) * 2;
    int32_t matrixRow = 0;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b != nullptr ? job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes : nullptr;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        if (v == 0 || b == nullptr) {
            std::memmove(d, a, rowBytes);
            continue;
        }
        if (v == 255) {
            std::memmove(d, b, rowBytes);
            continue;
        }
        // The matrix repeats every 64 rows and columns: row 70 uses matrix row 6. Since v and b
        // are fixed for the job, matrixRow equals y whenever it is read.
        const int8_t* row = job.dither != nullptr ? job.dither + (matrixRow % kBlendDitherSize) * kBlendDitherSize
                                                  : nullptr;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t w = static_cast<uint32_t>(
                row != nullptr ? BlendDitherWeight(v, row[x % kBlendDitherSize]) : v);
            const uint32_t pa = LoadBE16(a + 2 * x);
            const uint32_t pb = LoadBE16(b + 2 * x);
            uint32_t out = 0;
            // Shifts 0, 5 and 10 take the three channels in turn and leave bit 15 clear. With w =
            // 128, channels 31 and 0 give 127 * 31 / 255 = 15; no result exceeds 31, so none
            // spills into its neighbour.
            for (int shift = 0; shift <= 10; shift += 5) {
                const uint32_t ca = (pa >> shift) & 31;
                const uint32_t cb = (pb >> shift) & 31;
                out |= (((255 - w) * ca + w * cb) / 255) << shift;
            }
            StoreBE16(d + 2 * x, static_cast<uint16_t>(out));
        }
        ++matrixRow;
    }
}
