#include "codecs/image/tiff/tiff_row_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

// ---- Plain C++ ---------------------------------------------------------------------

void RGBToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
        dst[0] = 0xFF;
        dst[1] = src[0];
        dst[2] = src[1];
        dst[3] = src[2];
    }
}

void RGBAToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        const uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
        dst[0] = a;
        dst[1] = r;
        dst[2] = g;
        dst[3] = b;
    }
}

#if VY_X86_KERNELS

// Four pixels per shuffle. A 16-byte load of RGB covers five pixels and a third, so the loop stops while
// at least six pixels are left: no load reaches past the source.
__attribute__((target("ssse3"))) void RGBToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i alpha = _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    }
    RGBToARGBPlain(src + 3 * i, dst + 4 * i, pixels - i);
}

__attribute__((target("ssse3"))) void RGBAToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(a, order));
    }
    RGBAToARGBPlain(src + 4 * i, dst + 4 * i, pixels - i);
}

#endif

constexpr KernelVariant<TIFFRowKernels> kVariants[] = {
    {"plain", 0, {RGBToARGBPlain, RGBAToARGBPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {RGBToARGBSSSE3, RGBAToARGBSSSE3}},
#endif
};

constinit KernelFamily<TIFFRowKernels> kTIFFRows{"TIFF rows", kVariants};

}  // namespace

const TIFFRowKernels& TIFFRows() {
    return kTIFFRows.Get();
}

const KernelFamily<TIFFRowKernels>& TIFFRowFamily() {
    return kTIFFRows;
}
