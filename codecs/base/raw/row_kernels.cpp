/*
 * Expands rows of 3-byte RGB pixels to 4-byte pixels with a leading 0xFF, through a portable loop
 * or an SSSE3 version on x86. Both sit in a variant table with the processor feature they need,
 * and callers reach the selected one through RawRows.
 */
#include "codecs/base/raw/row_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace raw {

namespace {

void Rgb24ToArgbPlain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t j = 0; j < count; ++j) {
        dst[4 * j] = 0xFF;
        dst[4 * j + 1] = src[3 * j];
        dst[4 * j + 2] = src[3 * j + 1];
        dst[4 * j + 3] = src[3 * j + 2];
    }
}

#if VY_X86_KERNELS

// Four pixels per shuffle: 16 bytes are read for 12, so the loop stops while 6 pixels remain in the row.
__attribute__((target("ssse3"))) void Rgb24ToArgbSSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    // An index of -1 makes the shuffle write zero, leaving the first byte of each pixel free for
    // the OR with 0xFF.
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i alpha = _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    size_t j = 0;
    // With 10 pixels the loop runs at j = 0 and 4, then leaves 2 for the plain loop. Five
    // remaining pixels are only 15 bytes, one short of a load.
    for (; j + 6 <= count; j += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * j),
                         _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    }
    Rgb24ToArgbPlain(src + 3 * j, dst + 4 * j, count - j);
}

#endif

constexpr KernelVariant<RawRowKernels> kVariants[] = {
    {"plain", 0, {Rgb24ToArgbPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {Rgb24ToArgbSSSE3}},
#endif
};

constinit KernelFamily<RawRowKernels> kRawRows{"raw rows", kVariants};

}  // namespace

const RawRowKernels& RawRows() {
    return kRawRows.Get();
}

const KernelFamily<RawRowKernels>& RawRowFamily() {
    return kRawRows;
}

}  // namespace raw
