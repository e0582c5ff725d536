// The SSE2 and AVX2 sums of squared differences: 16-bit differences (wrapping as the plain
// kernel's do) squared and paired by pmaddwd. Only four inputs of -32768 overflow a pair,
// to 0x80000000, which is the pair's sum modulo 2^32 as the plain kernel adds it.
#include <emmintrin.h>
#include <immintrin.h>

#include "codecs/h264/dsp/ssd_kernels.h"

// Vector versions of the three sums in SsdKernels, handed out as one table for each instruction
// set. Each residual kernel squares 16-bit values, adds them in 32-bit lanes that may wrap, and
// folds the lanes into one sum, which is the same modulo 2^32 in whatever order the terms are
// added. The pixel kernel must saturate instead, so it moves its lanes into a 64-bit total before
// they can overflow. The AVX2 residual kernels pass a remainder on to their SSE2 counterparts.
#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

SSE2 inline __m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

SSE2 inline uint32_t Sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

SSE2 uint32_t ResidualSsd_SSE2(const int16_t* a, const int16_t* b, int count) {
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i d0 = _mm_sub_epi16(Load(a + i), Load(b + i));
        const __m128i d1 = _mm_sub_epi16(Load(a + i + 8), Load(b + i + 8));
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(d0, d0));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(d1, d1));
    }
    // count is a multiple of 8, so at most one group of eight is left after the loop of sixteens.
    // For count 24 the loop handles 16 values and this step the last 8.
    if (i < count) {
        const __m128i d = _mm_sub_epi16(Load(a + i), Load(b + i));
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(d, d));
    }
    return Sum32(_mm_add_epi32(acc0, acc1));
}

SSE2 uint32_t ResidualEnergy_SSE2(const int16_t* a, int count) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < count; i += 8) {
        const __m128i v = Load(a + i);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(v, v));
    }
    return Sum32(acc);
}

// At most 255^2 x 2 a pair: no 32-bit lane overflows below 2^14 samples a lane.
SSE2 uint32_t PixelSsd_SSE2(const uint8_t* a, const uint8_t* b, int count) {
    const __m128i zero = _mm_setzero_si128();
    uint64_t total = 0;
    // Each lane takes four squares for every 16 pixels. A full chunk of 4096 pixels sums to at
    // most 4096 x 65025 = 266342400, so even the folded chunk fits 32 bits before it joins the
    // total.
    for (int start = 0; start < count; start += 4096) {
        const int end = count - start > 4096 ? start + 4096 : count;
        __m128i acc = zero;
        for (int i = start; i < end; i += 16) {
            const __m128i x = Load(a + i), y = Load(b + i);
            // Widening with zero comes first, because a difference of two bytes runs from -255 to
            // 255 and needs a signed 16-bit value.
            const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
            const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
            acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
        }
        total += Sum32(acc);
    }
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

AVX2 inline uint32_t Sum32x8(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

AVX2 uint32_t ResidualSsd_AVX2(const int16_t* a, const int16_t* b, int count) {
    __m256i acc = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i d = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
    }
    uint32_t s = Sum32x8(acc);
    _mm256_zeroupper();
    // Eight values at most remain, and they go to the SSE2 kernel after the upper register halves
    // are cleared. The unsigned addition wraps like the lanes do.
    if (i < count) s += ResidualSsd_SSE2(a + i, b + i, count - i);
    return s;
}

AVX2 uint32_t ResidualEnergy_AVX2(const int16_t* a, int count) {
    __m256i acc = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, v));
    }
    uint32_t s = Sum32x8(acc);
    _mm256_zeroupper();
    if (i < count) s += ResidualEnergy_SSE2(a + i, count - i);
    return s;
}

}  // namespace

SsdKernels SsdKernelsSse2() {
    return SsdKernels{ResidualSsd_SSE2, ResidualEnergy_SSE2, PixelSsd_SSE2};
}

// pixelSsd stays null, which tells the merge of the tables to keep the SSE2 kernel.
SsdKernels SsdKernelsAvx2() {
    SsdKernels k{};
    k.residualSsd = ResidualSsd_AVX2;
    k.residualEnergy = ResidualEnergy_AVX2;
    return k;
}

}  // namespace h264
