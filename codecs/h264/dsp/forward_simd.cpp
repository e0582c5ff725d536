// The SSE2 and AVX2 forward 4x4 transform and quantiser. The transform runs in 32-bit lanes
// (a 16-bit input grows to at most 36 x 32768), each pass on transposed rows; |c| x mf is
// formed in 64 bits (pmuludq on the even and odd lanes), so every 16-bit input gives the
// plain kernel's levels. AVX2 takes two horizontally adjacent blocks at once, one per lane.
#include <emmintrin.h>
#include <immintrin.h>

#include "codecs/h264/dsp/forward_transform.h"

#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

SSE2 inline __m128i Widen4(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

SSE2 inline void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

// One pass of the 1-D transform across four vectors (element k of each input in x_k).
SSE2 inline void Pass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    const __m128i s03 = _mm_add_epi32(x0, x3), d03 = _mm_sub_epi32(x0, x3);
    const __m128i s12 = _mm_add_epi32(x1, x2), d12 = _mm_sub_epi32(x1, x2);
    x0 = _mm_add_epi32(s03, s12);
    x1 = _mm_add_epi32(_mm_add_epi32(d03, d03), d12);
    x2 = _mm_sub_epi32(s03, s12);
    x3 = _mm_sub_epi32(d03, _mm_add_epi32(d12, d12));
}

// sign(c) x min(32767, (|c| x mf + add) >> qbits), four lanes, as 32-bit values.
SSE2 inline __m128i Quantize(__m128i c, __m128i mf, __m128i add64, __m128i shift) {
    const __m128i sign = _mm_srai_epi32(c, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);  // |c| < 2^31
    const __m128i even = _mm_srl_epi64(_mm_add_epi64(_mm_mul_epu32(a, mf), add64), shift);
    const __m128i odd = _mm_srl_epi64(
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(mf, 32)), add64), shift);
    // The quotients are below 2^28 (|c| < 2^21, mf < 2^20, qbits >= 15): their low halves.
    __m128i q = _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
    const __m128i limit = _mm_set1_epi32(32767);
    const __m128i over = _mm_cmpgt_epi32(q, limit);
    q = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, q));
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

SSE2 void FwdQuant4x4Mb_SSE2(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    const __m128i add64 = _mm_set_epi32(0, static_cast<int>(add), 0, static_cast<int>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
    const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 4));
    const __m128i m2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8));
    const __m128i m3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 12));
    for (int blk = 0; blk < 16; ++blk) {
        const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
        const int16_t* p = residual + 4 * by * 16 + 4 * bx;
        __m128i r0 = Widen4(p), r1 = Widen4(p + 16), r2 = Widen4(p + 32), r3 = Widen4(p + 48);
        Transpose(r0, r1, r2, r3);  // r_k: element k of every row
        Pass(r0, r1, r2, r3);       // r_k: coefficient k of every row
        Transpose(r0, r1, r2, r3);  // r_y: row y's coefficients
        Pass(r0, r1, r2, r3);       // r_k: output row k
        const __m128i q0 = Quantize(r0, m0, add64, shift), q1 = Quantize(r1, m1, add64, shift);
        const __m128i q2 = Quantize(r2, m2, add64, shift), q3 = Quantize(r3, m3, add64, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk), _mm_packs_epi32(q0, q1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 8), _mm_packs_epi32(q2, q3));
    }
}

// ---- AVX2: blocks 2k and 2k + 1 (side by side) in the two lanes -------------------------------

AVX2 inline void Transpose256(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2);
    b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3);
    d = _mm256_unpackhi_epi64(t1, t3);
}

AVX2 inline void Pass256(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
    const __m256i s03 = _mm256_add_epi32(x0, x3), d03 = _mm256_sub_epi32(x0, x3);
    const __m256i s12 = _mm256_add_epi32(x1, x2), d12 = _mm256_sub_epi32(x1, x2);
    x0 = _mm256_add_epi32(s03, s12);
    x1 = _mm256_add_epi32(_mm256_add_epi32(d03, d03), d12);
    x2 = _mm256_sub_epi32(s03, s12);
    x3 = _mm256_sub_epi32(d03, _mm256_add_epi32(d12, d12));
}

AVX2 inline __m256i Quantize256(__m256i c, __m256i mf, __m256i add64, __m128i shift) {
    const __m256i sign = _mm256_srai_epi32(c, 31);
    const __m256i a = _mm256_sub_epi32(_mm256_xor_si256(c, sign), sign);
    const __m256i even = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(a, mf), add64), shift);
    const __m256i odd = _mm256_srl_epi64(
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(mf, 32)), add64), shift);
    __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    q = _mm256_min_epi32(q, _mm256_set1_epi32(32767));
    return _mm256_sign_epi32(q, _mm256_or_si256(c, _mm256_set1_epi32(1)));
}

AVX2 inline __m256i WidenPair(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

AVX2 inline __m256i BothLanes(const uint32_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

AVX2 void FwdQuant4x4Mb_AVX2(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    const __m256i add64 = _mm256_set1_epi64x(static_cast<long long>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m256i m0 = BothLanes(mf), m1 = BothLanes(mf + 4), m2 = BothLanes(mf + 8), m3 = BothLanes(mf + 12);
    for (int pair = 0; pair < 8; ++pair) {
        const int blk = 2 * pair;
        const int bx = ((blk >> 2) & 1) * 2, by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
        const int16_t* p = residual + 4 * by * 16 + 4 * bx;
        __m256i r0 = WidenPair(p), r1 = WidenPair(p + 16), r2 = WidenPair(p + 32), r3 = WidenPair(p + 48);
        Transpose256(r0, r1, r2, r3);
        Pass256(r0, r1, r2, r3);
        Transpose256(r0, r1, r2, r3);
        Pass256(r0, r1, r2, r3);
        const __m256i q01 = _mm256_packs_epi32(Quantize256(r0, m0, add64, shift), Quantize256(r1, m1, add64, shift));
        const __m256i q23 = _mm256_packs_epi32(Quantize256(r2, m2, add64, shift), Quantize256(r3, m3, add64, shift));
        // Lane 0 holds the first block's rows 0-1 | 2-3, lane 1 the second block's.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk), _mm256_castsi256_si128(q01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 8), _mm256_castsi256_si128(q23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 16), _mm256_extracti128_si256(q01, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 24), _mm256_extracti128_si256(q23, 1));
    }
    _mm256_zeroupper();
}

}  // namespace

ForwardKernels ForwardKernelsSse2() {
    return ForwardKernels{FwdQuant4x4Mb_SSE2};
}

ForwardKernels ForwardKernelsAvx2() {
    return ForwardKernels{FwdQuant4x4Mb_AVX2};
}

}  // namespace h264
