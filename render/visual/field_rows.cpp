#include "render/visual/field_rows.h"

#include <cmath>

#include "host/core/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_FIELD_ROWS_AVX2 1
#endif

// The combiner rounds every product and sum: nothing here may be fused into a multiply-add.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

constexpr float kInverse255 = 1.0f / 255.0f;

inline UInt8 Mix(UInt8 a, UInt8 b) {
    const float c = static_cast<float>(a) * kInverse255, d = static_cast<float>(b) * kInverse255;
    const float halves[2] = {c * 0.5f, d * 0.5f};
    const float sum = halves[0] + halves[1];
    return static_cast<UInt8>(std::lrint(sum * 255.0f));
}

#ifdef VY_FIELD_ROWS_AVX2
// 2^23 as a float: its bits OR'd with a value below 2^23 give 2^23 plus that value, and adding it to a float
// in [0, 2^23) rounds that float to an integer (nearest, ties to even) held in its low mantissa bits.
constexpr float kTwo23 = 8388608.0f;

// Eight mixes of values held in 32-bit lanes (each below 256); the result is 2^23 plus the mix, as float
// bits. Halving is exact, so halving both values, adding and scaling by 255 rounds as adding, then scaling by
// 127.5 does. One value goes to float by the conversion instruction and the other by the 2^23 trick, which
// runs on the adders instead, so that both kinds of unit share the work.
__attribute__((target("avx2"))) inline __m256i Mix8(__m256i a, __m256i b) {
    const __m256 inverse = _mm256_set1_ps(kInverse255), scale = _mm256_set1_ps(127.5f),
                 two23 = _mm256_set1_ps(kTwo23);
    const __m256i bits = _mm256_castps_si256(two23);
    const __m256 c = _mm256_mul_ps(_mm256_cvtepi32_ps(a), inverse);
    const __m256 d =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_castsi256_ps(_mm256_or_si256(b, bits)), two23), inverse);
    return _mm256_castps_si256(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(c, d), scale), two23));
}

__attribute__((target("avx2"))) inline __m256i Load32(const UInt8* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) void MixRowAVX2(const UInt8* a0, const UInt8* a1, const UInt8* b0,
                                                const UInt8* b1, UInt8* out, size_t n) {
    const __m256i low = _mm256_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_avg_epu8(Load32(a0 + i), Load32(a1 + i)),
                      b = _mm256_avg_epu8(Load32(b0 + i), Load32(b1 + i));
        // Byte k of every lane in turn (lane j's bytes are bytes 4j + k of the row). A mix holds its result
        // in its low byte and 0x4B in its top byte, which the shifts for bytes 1-3 push out.
        const __m256i m0 = Mix8(_mm256_and_si256(a, low), _mm256_and_si256(b, low));
        const __m256i m1 = Mix8(_mm256_and_si256(_mm256_srli_epi32(a, 8), low),
                                _mm256_and_si256(_mm256_srli_epi32(b, 8), low));
        const __m256i m2 = Mix8(_mm256_and_si256(_mm256_srli_epi32(a, 16), low),
                                _mm256_and_si256(_mm256_srli_epi32(b, 16), low));
        const __m256i m3 = Mix8(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24));
        const __m256i result =
            _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(m0, low), _mm256_slli_epi32(m1, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(m2, 16), _mm256_slli_epi32(m3, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
    }
    if (i < n) VYFieldMixRowPlain(a0 + i, a1 + i, b0 + i, b1 + i, out + i, n - i);
}
#endif

}  // namespace

void VYFieldMeanRow(const UInt8* a0, const UInt8* a1, UInt8* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = VYFieldMean(a0[i], a1[i]);
}

void VYFieldMixRowPlain(const UInt8* a0, const UInt8* a1, const UInt8* b0, const UInt8* b1, UInt8* out,
                        size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = Mix(VYFieldMean(a0[i], a1[i]), VYFieldMean(b0[i], b1[i]));
}

#ifdef VY_FIELD_ROWS_AVX2
const VYFieldMixRow kVYFieldMixRowAVX2 = MixRowAVX2;
#else
const VYFieldMixRow kVYFieldMixRowAVX2 = nullptr;
#endif

VYFieldMixRow VYFieldMixRowForProcess() {
#ifdef VY_FIELD_ROWS_AVX2
    static const VYFieldMixRow chosen =
        (VYProcessorFeatures() & kVYProcessorAVX2) != 0 ? MixRowAVX2 : VYFieldMixRowPlain;
    return chosen;
#else
    return VYFieldMixRowPlain;
#endif
}
