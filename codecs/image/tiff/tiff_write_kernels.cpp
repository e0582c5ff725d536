/*
 * Reorders rows of four-byte A, R, G, B pixels into R, G, B or R, G, B, A samples, with a portable
 * loop and, on x86, a 16-byte shuffle version of each. The shuffle versions take groups of four
 * pixels and pass the remainder to the plain loops, so both give the same bytes for a row of any
 * length. Callers reach the chosen pair through TIFFWriteRows.
 */
#include "codecs/image/tiff/tiff_write_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

// ---- Plain C++ ---------------------------------------------------------------------

void ARGBToRGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += 3) {
        dst[0] = src[1];
        dst[1] = src[2];
        dst[2] = src[3];
    }
}

// All four samples are read before the first write, so dst may equal src.
void ARGBToRGBAPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        const uint8_t a = src[0], r = src[1], g = src[2], b = src[3];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
        dst[3] = a;
    }
}

#if VY_X86_KERNELS

// Four pixels per shuffle. Each 16-byte store writes 12 bytes of samples and 4 that the next store
// overwrites, so the loop stops while at least six pixels are left: no store reaches past the row.
__attribute__((target("ssse3"))) void ARGBToRGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    // Each entry names the source byte for that output position. The alpha bytes 0, 4, 8 and 12
    // are left out, and -1 writes a zero.
    const __m128i order = _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    size_t i = 0;
    // Sixteen pixels a round while the last store stays inside the row, then four at a time.
    for (; i + 18 <= pixels; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 12), _mm_shuffle_epi8(b, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 24), _mm_shuffle_epi8(c, order));
        // This store ends at byte 3 * i + 52. Eighteen pixels reach 3 * i + 54, while seventeen
        // would end at 3 * i + 51, one byte short.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 36), _mm_shuffle_epi8(d, order));
    }
    for (; i + 6 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(a, order));
    }
    // At most five pixels are left here; a shorter row arrives whole.
    ARGBToRGBPlain(src + 4 * i, dst + 3 * i, pixels - i);
}

__attribute__((target("ssse3"))) void ARGBToRGBASSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    size_t i = 0;
    // Four pixels are 16 bytes on both sides, so this loop needs no spare pixels after its last
    // store.
    for (; i + 4 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(a, order));
    }
    ARGBToRGBAPlain(src + 4 * i, dst + 4 * i, pixels - i);
}

#endif

constexpr KernelVariant<TIFFWriteKernels> kVariants[] = {
    {"plain", 0, {ARGBToRGBPlain, ARGBToRGBAPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {ARGBToRGBSSSE3, ARGBToRGBASSSE3}},
#endif
};

// Constant-initialized, so it is ready before any dynamic initializer could call TIFFWriteRows.
constinit KernelFamily<TIFFWriteKernels> kTIFFWriteRows{"TIFF writer rows", kVariants};

}  // namespace

const TIFFWriteKernels& TIFFWriteRows() {
    return kTIFFWriteRows.Get();
}

const KernelFamily<TIFFWriteKernels>& TIFFWriteRowFamily() {
    return kTIFFWriteRows;
}
