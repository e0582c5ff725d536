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
// Eight bytes' mix as eight 32-bit integers.
__attribute__((target("avx2"))) inline __m256i Mix8(__m128i a, __m128i b) {
    const __m256 inverse = _mm256_set1_ps(kInverse255), half = _mm256_set1_ps(0.5f),
                 k255 = _mm256_set1_ps(255.0f);
    const __m256 c = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(a)), inverse);
    const __m256 d = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)), inverse);
    const __m256 sum = _mm256_add_ps(_mm256_mul_ps(c, half), _mm256_mul_ps(d, half));
    return _mm256_cvtps_epi32(_mm256_mul_ps(sum, k255));  // nearest, ties to even
}

__attribute__((target("avx2"))) void MixRowAVX2(const UInt8* a0, const UInt8* a1, const UInt8* b0,
                                                const UInt8* b1, UInt8* out, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const auto load = [&](const UInt8* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        };
        const __m128i a = _mm_avg_epu8(load(a0), load(a1)), b = _mm_avg_epu8(load(b0), load(b1));
        const __m256i low = Mix8(a, b), high = Mix8(_mm_srli_si128(a, 8), _mm_srli_si128(b, 8));
        // Packing works within 128-bit lanes: put the four 64-bit groups back in order before the last pack.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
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
