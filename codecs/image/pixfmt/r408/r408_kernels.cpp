// The r408/v408 row conversions. 'v408' to 'r408' is integer and exact in every version. 'r408' to ARGB
// follows the single-precision recipe step by step (a rounded product, then two fused multiply-adds), so
// its vector version uses the processor's fused multiply-add and gives the same bits as std::fma.
#include <cmath>

#include "codecs/image/pixfmt/r408/r408_codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Elsewhere the name is undefined, which the #if tests below read as 0, leaving the plain kernels
// as the sole variants.
#define VY_X86_KERNELS 1
#endif

// The input offsets centre Cb and Cr on 0 and leave Y' alone, as 'r408' black is already 0. For Y'
// 100, Cb 128, Cr 228, red is 116.4 + 159.6 = 276.0, stored as 255; green is 116.4 - 81.3 = 35.1,
// stored as 35; blue is 116.
const R408Matrix kR408ToNormal = {
    {0.0f, 128.0f, 128.0f},
    {1.16438282f, 1.16438282f, 1.16438282f, 0.0f, -0.39176172f, 2.01723051f, 1.59602737f, -0.812968731f,
     0.0f},
    {0.0f, 0.0f, 0.0f},
};

// This is the reference result for the vector version, so the order of operations is part of the
// contract: regrouping the sums can change the last bit and, near a whole number, the stored byte.
void MatrixProc(const R408Matrix& m, const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* s = src + 4 * i;
        uint8_t* d = dst + 4 * i;
        d[0] = s[0];
        const float a = static_cast<float>(s[1]) - m.inputOffset[0];
        const float b = static_cast<float>(s[2]) - m.inputOffset[1];
        const float c = static_cast<float>(s[3]) - m.inputOffset[2];
        for (int k = 0; k < 3; ++k) {
            // The Cb product is rounded by itself; the two steps after it round once each.
            // Starting from another term would round differently.
            float t = b * m.matrix[3 + k];
            t = std::fma(a, m.matrix[k], t);
            t = std::fma(c, m.matrix[6 + k], t);
            t = t + m.outputOffset[k];
            // The range is tested before the cast, because converting a float outside the byte's
            // range is undefined. Values inside it are truncated, not rounded: 116.9 becomes 116.
            d[k + 1] = t < 0.0f ? 0 : t > 255.0f ? 255 : static_cast<uint8_t>(t);
        }
    }
}

namespace {

// Example: (Cb 100, Y' 126, Cr 150, alpha 235) becomes (alpha 255, Y' 110, Cb 100, Cr 150).
void V408ToR408Plain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // All four bytes are read before the first is written, so a pixel can be converted in
        // place.
        const uint8_t cb = src[4 * i], y = src[4 * i + 1], cr = src[4 * i + 2], a = src[4 * i + 3];
        dst[4 * i] = kMap16_235To0_255[a];
        dst[4 * i + 1] = static_cast<uint8_t>(y > 16 ? y - 16 : 0);
        // Luma below 16 has no 'r408' value and becomes 0; a bare subtraction would wrap, turning
        // 10 into 250.
        dst[4 * i + 2] = cb;
        dst[4 * i + 3] = cr;
    }
}

void R408ToArgbPlain(const uint8_t* src, uint8_t* dst, size_t count) {
    MatrixProc(kR408ToNormal, src, dst, count);
}

#if VY_X86_KERNELS

// Each pixel is one 32-bit lane (byte 0 lowest). Alpha: (v x 2385 + 986) >> 11 with v = alpha clamped to
// 16..235 less 16 is the table's rounding of v x 255 / 219 for every v.
void V408ToR408SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m128i low = _mm_set1_epi32(0xFF), second = _mm_set1_epi32(0xFF00),
                  third = _mm_set1_epi32(0xFF0000);
    const __m128i sixteen = _mm_set1_epi32(16), top = _mm_set1_epi32(235),
                  lumaOffset = _mm_set1_epi32(16 << 8);
    const __m128i scale = _mm_set1_epi32(2385), round = _mm_set1_epi32(986);
    size_t i = 0;
    // Whole groups of four only, so no load or store passes the row's end; the plain kernel
    // finishes the remaining zero to three pixels.
    for (; i + 4 <= count; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        __m128i a = _mm_min_epu8(_mm_max_epu8(_mm_srli_epi32(p, 24), sixteen), top);
        // Each lane's upper 16 bits are 0, so the 16-bit multiply-add yields one plain product per
        // lane. For alpha 126, v is 110 and (262350 + 986) >> 11 is 128, as in the table.
        a = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_sub_epi32(a, sixteen), scale), round), 11);
        // The saturating byte subtraction gives the plain kernel's floor at 0, and luma already
        // sits in its destination byte.
        const __m128i y = _mm_subs_epu8(_mm_and_si128(p, second), lumaOffset);
        const __m128i cb = _mm_slli_epi32(_mm_and_si128(p, low), 16);
        const __m128i cr = _mm_slli_epi32(_mm_and_si128(p, third), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_or_si128(a, y), _mm_or_si128(cb, cr)));
    }
    V408ToR408Plain(src + 4 * i, dst + 4 * i, count - i);
}

// Tested separately because the variant table's flags cover AVX2 but not fused multiply-add. The
// answer is kept after the first call, so later rows pay just for reading it.
bool HasFMA() {
    static const bool has = __builtin_cpu_supports("fma");
    return has;
}

// Compiled for AVX2 and FMA whatever the build's baseline, so it may run only behind both checks:
// the variant's AVX2 flag and HasFMA.
__attribute__((target("avx2,fma"))) void R408ToArgbFMA(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const __m256 chromaOffset = _mm256_set1_ps(128.0f), zero = _mm256_setzero_ps(),
                 full = _mm256_set1_ps(255.0f);
    const float* M = kR408ToNormal.matrix;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
        // Luma's input offset is left out here because it is 0 in kR408ToNormal, and the chroma
        // offset is a literal 128. A change to the matrix's input offsets must be repeated in this
        // function.
        const __m256 a = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask));
        const __m256 b = _mm256_sub_ps(
            _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, 16), byteMask)), chromaOffset);
        const __m256 c = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)), chromaOffset);
        __m256i out = _mm256_and_si256(p, byteMask);
        for (int k = 0; k < 3; ++k) {
            __m256 t = _mm256_mul_ps(b, _mm256_set1_ps(M[3 + k]));
            t = _mm256_fmadd_ps(a, _mm256_set1_ps(M[k]), t);
            t = _mm256_fmadd_ps(c, _mm256_set1_ps(M[6 + k]), t);
            t = _mm256_add_ps(t, _mm256_set1_ps(kR408ToNormal.outputOffset[k]));
            // Clamped to 0..255 first, then truncated: the plain rule for every t.
            const __m256i v = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(t, zero), full));
            // v is at most 255, so shifting it by 8, 16 or 24 bits fills its own byte and leaves
            // the copied alpha and the other components untouched.
            out = _mm256_or_si256(out, _mm256_sll_epi32(v, _mm_cvtsi32_si128(8 * (k + 1))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), out);
    }
    R408ToArgbPlain(src + 4 * i, dst + 4 * i, count - i);
}

void R408ToArgbVector(const uint8_t* src, uint8_t* dst, size_t count) {
    if (HasFMA()) {
        R408ToArgbFMA(src, dst, count);
    } else {
        R408ToArgbPlain(src, dst, count);
    }
}

#endif

// The second number lists the processor features a variant needs, and "plain" needs none. Every
// variant must give identical bytes, so the choice affects speed alone.
constexpr KernelVariant<R408Kernels> kVariants[] = {
    {"plain", 0, {V408ToR408Plain, R408ToArgbPlain}},
#if VY_X86_KERNELS
    {"sse2", kCPUSSE2, {V408ToR408SSE2, R408ToArgbPlain}},
    {"avx2", kCPUSSE2 | kCPUAVX2, {V408ToR408SSE2, R408ToArgbVector}},
#endif
};
constinit KernelFamily<R408Kernels> kFamily{"r408 and v408", kVariants};

}  // namespace

const KernelFamily<R408Kernels>& R408KernelFamily() {
    return kFamily;
}
