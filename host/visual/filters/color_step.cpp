#include "host/visual/filters/color_step.h"

#include <cmath>
#include <cstring>

#include "host/core/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_COLOR_STEP_AVX2 1
#endif

// The renderer rounds every product and sum: nothing here may be fused into a multiply-add.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

constexpr float kInverse255 = 1.0f / 255.0f;

inline UInt8 Channel(const float* m, float offset, float r, float g, float b) {
    const float products[3] = {m[0] * r, m[1] * g, m[2] * b};
    float y = products[0] + products[1];
    y = y + products[2];
    y = y + offset;
    y = std::fmin(std::fmax(y, 0.0f), 1.0f);
    return static_cast<UInt8>(std::lrint(y * 255.0f));
}

#ifdef VY_COLOR_STEP_AVX2
__attribute__((target("avx2"))) void RowAVX2(const float step[12], const UInt8* src, UInt8* dst,
                                             size_t width) {
    __m256 m[12];
    for (int i = 0; i < 12; ++i)
        m[i] = _mm256_set1_ps(step[i]);
    const __m256 inverse = _mm256_set1_ps(kInverse255), k255 = _mm256_set1_ps(255.0f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i low = _mm256_set1_epi32(0xFF);
    size_t x = 0;
    // Eight pixels a pass, each a little-endian word: A in the low byte, then R, G, B.
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        const __m256 r =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), low)), inverse);
        const __m256 g =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), low)), inverse);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)), inverse);
        __m256i out = _mm256_and_si256(p, low);
        for (int c = 0; c < 3; ++c) {
            __m256 y = _mm256_add_ps(_mm256_mul_ps(m[3 * c], r), _mm256_mul_ps(m[3 * c + 1], g));
            y = _mm256_add_ps(y, _mm256_mul_ps(m[3 * c + 2], b));
            y = _mm256_add_ps(y, m[9 + c]);
            y = _mm256_min_ps(_mm256_max_ps(y, zero), one);
            out = _mm256_or_si256(out,
                                  _mm256_slli_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(y, k255)), 8 * (c + 1)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), out);
    }
    if (x < width) VYColorStepRowPlain(step, src + 4 * x, dst + 4 * x, width - x);
}
#endif

}  // namespace

void VYColorStepRowPlain(const float step[12], const UInt8* src, UInt8* dst, size_t width) {
    for (size_t x = 0; x < width; ++x) {
        const UInt8* s = src + 4 * x;
        const float r = static_cast<float>(s[1]) * kInverse255, g = static_cast<float>(s[2]) * kInverse255,
                    b = static_cast<float>(s[3]) * kInverse255;
        UInt8 out[4] = {s[0], Channel(step, step[9], r, g, b), Channel(step + 3, step[10], r, g, b),
                        Channel(step + 6, step[11], r, g, b)};
        std::memcpy(dst + 4 * x, out, 4);
    }
}

#ifdef VY_COLOR_STEP_AVX2
const VYColorStepRow kVYColorStepRowAVX2 = RowAVX2;
constexpr bool kHaveRowAVX2 = true;
#else
const VYColorStepRow kVYColorStepRowAVX2 = nullptr;
constexpr bool kHaveRowAVX2 = false;
#endif

VYColorStepRow VYColorStepRowForProcess() {
    static const VYColorStepRow chosen =
        kHaveRowAVX2 && (VYProcessorFeatures() & kVYProcessorAVX2) != 0
            ? kVYColorStepRowAVX2
            : VYColorStepRowPlain;
    return chosen;
}

void VYApplyColorStep(const float step[12], const UInt8* src, size_t srcRowBytes, UInt8* dst,
                      size_t dstRowBytes, size_t width, size_t height, bool reverseRows) {
    const VYColorStepRow row = VYColorStepRowForProcess();
    for (size_t i = 0; i < height; ++i)
        row(step, src + (reverseRows ? height - 1 - i : i) * srcRowBytes, dst + i * dstRowBytes, width);
}
