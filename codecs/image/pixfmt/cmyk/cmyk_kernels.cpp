// CMYK to ARGB rows: red = 255 - C - K, green = 255 - M - K, blue = 255 - Y - K, each at least 0; alpha
// 0xFF. The vector versions subtract with unsigned saturation, which is the same clamp.
#include "codecs/common/cpu_features.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

void ToArgbPlain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const int c = src[4 * i], m = src[4 * i + 1], y = src[4 * i + 2], k = src[4 * i + 3];
        const int r = 255 - c - k, g = 255 - m - k, b = 255 - y - k;
        dst[4 * i] = 0xFF;
        dst[4 * i + 1] = static_cast<uint8_t>(r < 0 ? 0 : r);
        dst[4 * i + 2] = static_cast<uint8_t>(g < 0 ? 0 : g);
        dst[4 * i + 3] = static_cast<uint8_t>(b < 0 ? 0 : b);
    }
}

#if VY_X86_KERNELS

// Per pixel word (bytes C M Y K in memory): the K byte spread over the three colour bytes, then
// 255 - C saturating minus K, which is 255 - C - K clamped at 0 since 255 - C never goes below 0.
__attribute__((target("ssse3"))) void ToArgbSSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    // dst bytes: alpha, 255-C, 255-M, 255-Y; the K shuffle puts K under the colour bytes and 0 under alpha.
    const __m128i moveCMY = _mm_setr_epi8(-1, 0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14);
    const __m128i spreadK = _mm_setr_epi8(-1, 3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15);
    const __m128i alpha = _mm_set1_epi32(0x000000FF);  // byte 0 of each pixel
    const __m128i ones = _mm_set1_epi8(-1);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        const __m128i inv = _mm_sub_epi8(ones, _mm_shuffle_epi8(p, moveCMY));  // 255 - C (alpha byte: 255)
        const __m128i k = _mm_shuffle_epi8(p, spreadK);
        const __m128i out = _mm_or_si128(_mm_subs_epu8(inv, k), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
    }
    ToArgbPlain(src + 4 * i, dst + 4 * i, count - i);
}

__attribute__((target("avx2"))) void ToArgbAVX2(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m256i moveCMY = _mm256_setr_epi8(-1, 0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14,  //
                                             -1, 0, 1, 2, -1, 4, 5, 6, -1, 8, 9, 10, -1, 12, 13, 14);
    const __m256i spreadK = _mm256_setr_epi8(-1, 3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15,  //
                                             -1, 3, 3, 3, -1, 7, 7, 7, -1, 11, 11, 11, -1, 15, 15, 15);
    const __m256i alpha = _mm256_set1_epi32(0x000000FF);
    const __m256i ones = _mm256_set1_epi8(-1);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        const __m256i inv = _mm256_sub_epi8(ones, _mm256_shuffle_epi8(p, moveCMY));
        const __m256i k = _mm256_shuffle_epi8(p, spreadK);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                            _mm256_or_si256(_mm256_subs_epu8(inv, k), alpha));
    }
    ToArgbSSSE3(src + 4 * i, dst + 4 * i, count - i);
}

#endif

constexpr KernelVariant<CMYKKernels> kVariants[] = {
    {"plain", 0, {ToArgbPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {ToArgbSSSE3}},
    {"avx2", kCPUAVX2 | kCPUSSSE3, {ToArgbAVX2}},
#endif
};
constinit KernelFamily<CMYKKernels> kFamily{"cmyk to argb", kVariants};

}  // namespace

const KernelFamily<CMYKKernels>& CMYKKernelFamily() {
    return kFamily;
}
