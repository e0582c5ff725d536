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
// Eight pixels a pass, each a little-endian word: A in the low byte, then R, G, B. The clamp is taken after
// the scaling to 255, where it gives the same integers (the scaling is monotonic and 0 and 1 scale exactly):
// above, by the minimum with 255 (whose NaN case keeps the NaN); below and for NaN (which converts to the
// most negative integer), by the unsigned saturation of the packs.
__attribute__((target("avx2"))) void RowAVX2(const float step[12], const UInt8* src, UInt8* dst,
                                             size_t width) {
    __m256 m[12];
    for (int i = 0; i < 12; ++i)
        m[i] = _mm256_set1_ps(step[i]);
    const __m256 inverse = _mm256_set1_ps(kInverse255), k255 = _mm256_set1_ps(255.0f);
    const __m256i low = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    // Each channel's byte into the low byte of its pixel's word.
    const __m256i pickR = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1,
                                           -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    const __m256i pickG = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2,
                                           -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i pickB = _mm256_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1, 3,
                                           -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1);
    // The packed bytes of a lane are R0-R3, B0-B3, G0-G3, zeros: back to pixels, A left clear.
    const __m256i place = _mm256_setr_epi8(-1, 0, 8, 4, -1, 1, 9, 5, -1, 2, 10, 6, -1, 3, 11, 7, -1, 0, 8, 4,
                                           -1, 1, 9, 5, -1, 2, 10, 6, -1, 3, 11, 7);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        const __m256 r = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(p, pickR)), inverse);
        const __m256 g = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(p, pickG)), inverse);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(p, pickB)), inverse);
        __m256i c[3];
        for (int k = 0; k < 3; ++k) {
            __m256 y = _mm256_add_ps(_mm256_mul_ps(m[3 * k], r), _mm256_mul_ps(m[3 * k + 1], g));
            y = _mm256_add_ps(y, _mm256_mul_ps(m[3 * k + 2], b));
            y = _mm256_add_ps(y, m[9 + k]);
            c[k] = _mm256_cvtps_epi32(_mm256_min_ps(k255, _mm256_mul_ps(y, k255)));
        }
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(c[0], c[2]), _mm256_packus_epi32(c[1], zero));
        const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(bytes, place), _mm256_and_si256(p, low));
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
