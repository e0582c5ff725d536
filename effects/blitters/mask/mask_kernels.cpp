// The mask blitter's pixel loop: a word of 32 mask bits at a time, runs of a whole clear or set word
// copied at once.
#include <cstring>

#include "effects/blitters/mask/mask_blitter.h"
#include "host/core/endian.h"

// Draws every row in spans of up to 32 pixels, taking source A for clear mask bits and source B
// for set ones. Only a span with both kinds of bits is picked pixel by pixel. The mask is read in
// whole words even at a row's end, which is why RenderFrame insists on that much memory.
void MaskDraw(const MaskJob& job) {
    const size_t bpp = static_cast<size_t>(job.bytesPerPixel);
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.mask + static_cast<ptrdiff_t>(y) * job.maskRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x0 = 0; x0 < job.width; x0 += 32) {
            const uint32_t word = LoadBE32(m + x0 / 8);
            const int32_t n = job.width - x0 < 32 ? job.width - x0 : 32;
            const size_t at = static_cast<size_t>(x0) * bpp;
            // Only the top n bits belong to the row, so padding bits cannot spoil a uniform span:
            // n = 8 gives 0xFF000000. A full span is handled apart because shifting by 32 is
            // undefined.
            const uint32_t used = n == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n);
            if ((word & used) == 0) {
                std::memmove(d + at, a + at, static_cast<size_t>(n) * bpp);
            } else if ((word & used) == used) {
                std::memmove(d + at, b + at, static_cast<size_t>(n) * bpp);
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    const size_t p = at + static_cast<size_t>(i) * bpp;
                    std::memmove(d + p, ((word >> (31 - i)) & 1) ? b + p : a + p, bpp);
                }
            }
        }
    }
}
