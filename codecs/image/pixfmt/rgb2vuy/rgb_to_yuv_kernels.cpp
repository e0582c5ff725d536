// ARGB to '2vuy' rows, in integers: Y' = (65 R + 129 G + 25 B + 4096) >> 8 per pixel, and for a pair
// Cb = (-37 (R0 + R1) - 74 (G0 + G1) + 112 (B0 + B1) + 65536) >> 9, Cr = (112 (R0 + R1) - 94 (G0 + G1)
// - 18 (B0 + B1) + 65536) >> 9. Every result lies in 16..239, so nothing is clamped.
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

inline void Pair(const uint8_t* p0, const uint8_t* p1, uint8_t* d) {
    const int r0 = p0[1], g0 = p0[2], b0 = p0[3], r1 = p1[1], g1 = p1[2], b1 = p1[3];
    d[0] = static_cast<uint8_t>((-37 * (r0 + r1) - 74 * (g0 + g1) + 112 * (b0 + b1) + 65536) >> 9);
    d[1] = static_cast<uint8_t>((65 * r0 + 129 * g0 + 25 * b0 + 4096) >> 8);
    d[2] = static_cast<uint8_t>((112 * (r0 + r1) - 94 * (g0 + g1) - 18 * (b0 + b1) + 65536) >> 9);
    d[3] = static_cast<uint8_t>((65 * r1 + 129 * g1 + 25 * b1 + 4096) >> 8);
}

void ToYUVPlain(const uint8_t* src, uint8_t* dst, size_t width) {
    size_t x = 0;
    for (; x + 2 <= width; x += 2)
        Pair(src + 4 * x, src + 4 * x + 4, dst + 2 * x);
    if (x < width) Pair(src + 4 * x, src + 4 * x, dst + 2 * x);
}

#if VY_X86_KERNELS

// Eight pixels a step: the per-pixel sums by multiply-add of the widened bytes, added across with
// horizontal adds (the chroma sums once more over each pair), then packed into four groups.
__attribute__((target("ssse3"))) void ToYUVSSSE3(const uint8_t* src, uint8_t* dst, size_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i kY = _mm_setr_epi16(0, 65, 129, 25, 0, 65, 129, 25);
    const __m128i kCb = _mm_setr_epi16(0, -37, -74, 112, 0, -37, -74, 112);
    const __m128i kCr = _mm_setr_epi16(0, 112, -94, -18, 0, 112, -94, -18);
    const __m128i yOffset = _mm_set1_epi32(4096), cOffset = _mm_set1_epi32(65536);
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16));
        const __m128i p01 = _mm_unpacklo_epi8(a, zero), p23 = _mm_unpackhi_epi8(a, zero);
        const __m128i p45 = _mm_unpacklo_epi8(b, zero), p67 = _mm_unpackhi_epi8(b, zero);
        // Per-pixel sums of pixels 0-3 and 4-7 for each set of weights.
        __m128i y03 = _mm_hadd_epi32(_mm_madd_epi16(p01, kY), _mm_madd_epi16(p23, kY));
        __m128i y47 = _mm_hadd_epi32(_mm_madd_epi16(p45, kY), _mm_madd_epi16(p67, kY));
        const __m128i cb03 = _mm_hadd_epi32(_mm_madd_epi16(p01, kCb), _mm_madd_epi16(p23, kCb));
        const __m128i cb47 = _mm_hadd_epi32(_mm_madd_epi16(p45, kCb), _mm_madd_epi16(p67, kCb));
        const __m128i cr03 = _mm_hadd_epi32(_mm_madd_epi16(p01, kCr), _mm_madd_epi16(p23, kCr));
        const __m128i cr47 = _mm_hadd_epi32(_mm_madd_epi16(p45, kCr), _mm_madd_epi16(p67, kCr));
        y03 = _mm_srai_epi32(_mm_add_epi32(y03, yOffset), 8);
        y47 = _mm_srai_epi32(_mm_add_epi32(y47, yOffset), 8);
        const __m128i cb = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(cb03, cb47), cOffset), 9);
        const __m128i cr = _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(cr03, cr47), cOffset), 9);
        const __m128i y = _mm_packs_epi32(y03, y47);  // Y'0..Y'7 as 16-bit lanes
        const __m128i yEven = _mm_and_si128(y, lowHalf), yOdd = _mm_srli_epi32(y, 16);
        const __m128i groups = _mm_or_si128(_mm_or_si128(cb, _mm_slli_epi32(yEven, 8)),
                                            _mm_or_si128(_mm_slli_epi32(cr, 16), _mm_slli_epi32(yOdd, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x), groups);
    }
    ToYUVPlain(src + 4 * x, dst + 2 * x, width - x);
}

#endif

constexpr KernelVariant<RGBToYUVKernels> kVariants[] = {
    {"plain", 0, {ToYUVPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {ToYUVSSSE3}},
#endif
};
constinit KernelFamily<RGBToYUVKernels> kFamily{"argb to 2vuy", kVariants};

}  // namespace

const KernelFamily<RGBToYUVKernels>& RGBToYUVKernelFamily() {
    return kFamily;
}
