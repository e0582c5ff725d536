// The SSE2 flatness kernels. A band of two rows of an 8x8 block gives eight path samples: the
// rows' first four and last four bytes interleaved as 32-bit groups, then the even (or, for Cr,
// the odd) bytes as 16-bit lanes, which is the path's order. Each lane's difference from the
// next sample is classed by three comparisons (0, 1, 3 or 64) and the classes summed; the
// path's last sample has no next and its lane is dropped. The results are the plain kernels'.
#include <emmintrin.h>

#include "codecs/h264/encoder/analysis/flatness_kernels.h"

#define SSE2 __attribute__((target("sse2")))

namespace h264 {

namespace {

SSE2 inline __m128i Band(const uint8_t* row0, const uint8_t* row1, bool odd) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1));
    const __m128i t = _mm_unpacklo_epi32(a, b);  // row0 0-3, row1 0-3, row0 4-7, row1 4-7
    return odd ? _mm_srli_epi16(t, 8) : _mm_and_si128(t, _mm_set1_epi16(0xFF));
}

SSE2 inline __m128i Classes(__m128i band, __m128i next, bool halved) {
    __m128i d = _mm_sub_epi16(band, next);
    if (halved) d = _mm_srai_epi16(d, 1);
    const __m128i a = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
    const __m128i c1 = _mm_and_si128(_mm_cmpgt_epi16(a, _mm_setzero_si128()), _mm_set1_epi16(1));
    const __m128i c2 = _mm_and_si128(_mm_cmpgt_epi16(a, _mm_set1_epi16(3)), _mm_set1_epi16(2));
    const __m128i c3 = _mm_and_si128(_mm_cmpgt_epi16(a, _mm_set1_epi16(6)), _mm_set1_epi16(61));
    return _mm_add_epi16(_mm_add_epi16(c1, c2), c3);
}

// Block at p (8 rows stride apart, 8 bytes each): the even bytes, or the odd ones.
SSE2 inline uint32_t BlockCost(const uint8_t* p, int32_t stride, bool odd, bool halved) {
    __m128i b[4];
    for (int k = 0; k < 4; ++k)
        b[k] = Band(p + 2 * k * stride, p + (2 * k + 1) * stride, odd);
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k) {
        const __m128i next = _mm_or_si128(_mm_srli_si128(b[k], 2), _mm_slli_si128(b[k + 1], 14));
        sum = _mm_add_epi16(sum, Classes(b[k], next, halved));
    }
    const __m128i lastBand = _mm_and_si128(Classes(b[3], _mm_srli_si128(b[3], 2), halved),
                                           _mm_set_epi16(0, -1, -1, -1, -1, -1, -1, -1));
    sum = _mm_add_epi16(sum, lastBand);  // at most 4 x 64 a lane
    __m128i s = _mm_madd_epi16(sum, _mm_set1_epi16(1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

SSE2 void LumaCostsSse2(const uint8_t* luma, int32_t stride, uint32_t costs[4]) {
    costs[0] = BlockCost(luma, stride, false, false);
    costs[1] = BlockCost(luma + 8, stride, false, false);
    costs[2] = BlockCost(luma + 8 * stride, stride, false, false);
    costs[3] = BlockCost(luma + 8 * stride + 8, stride, false, false);
}

SSE2 int ChromaFlatSse2(const uint8_t* chroma, int32_t stride) {
    const uint32_t cb = BlockCost(chroma, stride, false, true) + BlockCost(chroma + 8, stride, false, true);
    if (cb > 127) return 0;
    const uint32_t cr = BlockCost(chroma, stride, true, true) + BlockCost(chroma + 8, stride, true, true);
    return cr <= 127 ? 1 : 0;
}

}  // namespace

// Sixteen samples a step: the sums by psadbw, the squares and products by pmaddwd of the
// samples widened to 16 bits (each 32-bit lane gains at most 4 x 255 x 255 a step, so a
// stretch of 4096 steps stays below 2^31 before it is added into the 64-bit sums); the row's
// tail plain.
SSE2 void CorrelationSumsSse2(const uint8_t* a, const uint8_t* b, int32_t width, uint64_t sums[5]) {
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    while (x + 16 <= width) {
        __m128i sa = zero, sb = zero, saa = zero, sbb = zero, sab = zero;
        for (int32_t steps = 0; steps < 4096 && x + 16 <= width; ++steps, x += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            sa = _mm_add_epi64(sa, _mm_sad_epu8(va, zero));
            sb = _mm_add_epi64(sb, _mm_sad_epu8(vb, zero));
            const __m128i al = _mm_unpacklo_epi8(va, zero), ah = _mm_unpackhi_epi8(va, zero);
            const __m128i bl = _mm_unpacklo_epi8(vb, zero), bh = _mm_unpackhi_epi8(vb, zero);
            saa = _mm_add_epi32(saa, _mm_add_epi32(_mm_madd_epi16(al, al), _mm_madd_epi16(ah, ah)));
            sbb = _mm_add_epi32(sbb, _mm_add_epi32(_mm_madd_epi16(bl, bl), _mm_madd_epi16(bh, bh)));
            sab = _mm_add_epi32(sab, _mm_add_epi32(_mm_madd_epi16(al, bl), _mm_madd_epi16(ah, bh)));
        }
        alignas(16) uint64_t pair[2];
        alignas(16) uint32_t lanes[4];
        auto add64 = [&](__m128i v, uint64_t* to) {
            _mm_store_si128(reinterpret_cast<__m128i*>(pair), v);
            *to += pair[0] + pair[1];
        };
        auto add32 = [&](__m128i v, uint64_t* to) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
            *to += static_cast<uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        };
        add64(sa, &sums[0]);
        add64(sb, &sums[1]);
        add32(saa, &sums[2]);
        add32(sbb, &sums[3]);
        add32(sab, &sums[4]);
    }
    for (; x < width; ++x) {
        const uint64_t va = a[x], vb = b[x];
        sums[0] += va;
        sums[1] += vb;
        sums[2] += va * va;
        sums[3] += vb * vb;
        sums[4] += va * vb;
    }
}

FlatnessKernels FlatnessKernelsSse2() {
    return {LumaCostsSse2, ChromaFlatSse2, CorrelationSumsSse2};
}

}  // namespace h264
