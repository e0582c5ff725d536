#include "codecs/h264/dsp/dequant_kernels.h"

#include <emmintrin.h>

#include <cstring>

namespace h264 {

namespace {

// The plain kernel: each non-zero level scaled, (c * ls + round) << left >> right with one
// of the shifts 0; levels looked at four at a time, since most are zero.
template <int N, int kShiftBase>
int Dequant_C(const int16_t* levels, const int16_t* ls, int qp, const uint8_t* scan, int first,
              int16_t* out) {
    std::memset(out, 0, N * sizeof(int16_t));
    const DequantShift shift = DequantShiftOf(qp, kShiftBase);
    int dc = 0, ac = 0;
    for (int w = 0; w < N / 4; ++w) {
        uint64_t four;
        std::memcpy(&four, levels + 4 * w, sizeof four);
        if (four == 0) continue;
        for (int k = 4 * w; k < 4 * w + 4; ++k) {
            if (levels[k] == 0 || k < first) continue;
            const int16_t d = DequantLevel(levels[k], ls[k], shift);
            out[scan[k]] = d;
            if (k == 0) {
                dc = d;
            } else {
                ac |= d;
            }
        }
    }
    return (ac != 0 ? kCoeffAny | kCoeffAC : 0) | (dc != 0 ? kCoeffAny : 0);
}

// SSE2: eight levels at a time; a group of eight zeros costs one test, the others are
// scaled together and then placed.
template <int N, int kShiftBase>
__attribute__((target("sse2"))) int Dequant_SSE2(const int16_t* levels, const int16_t* ls, int qp,
                                                 const uint8_t* scan, int first, int16_t* out) {
    std::memset(out, 0, N * sizeof(int16_t));
    const int qbits = qp / 6;
    const int left = qbits >= kShiftBase ? qbits - kShiftBase : 0;
    const int right = qbits >= kShiftBase ? 0 : kShiftBase - qbits;
    const __m128i round = _mm_set1_epi32(right > 0 ? 1 << (right - 1) : 0);
    const __m128i sl = _mm_cvtsi32_si128(left), sr = _mm_cvtsi32_si128(right);
    const __m128i zero = _mm_setzero_si128();
    int dc = 0;
    __m128i acc = zero;
    alignas(16) int16_t d[8];
    for (int g = 0; g < N / 8; ++g) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * g));
        if (g == 0 && first > 0) l = _mm_and_si128(l, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(l, zero)) == 0xFFFF) continue;
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls + 8 * g));
        const __m128i lo = _mm_mullo_epi16(l, f), hi = _mm_mulhi_epi16(l, f);
        __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round);
        __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round);
        p0 = _mm_sra_epi32(_mm_sll_epi32(p0, sl), sr);
        p1 = _mm_sra_epi32(_mm_sll_epi32(p1, sl), sr);
        // Kept to 16 bits as the plain kernel's cast keeps them.
        p0 = _mm_srai_epi32(_mm_slli_epi32(p0, 16), 16);
        p1 = _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16);
        const __m128i v = _mm_packs_epi32(p0, p1);
        _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
        if (g == 0) {
            dc = d[0];
            acc = _mm_or_si128(acc, _mm_and_si128(v, _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1)));
        } else {
            acc = _mm_or_si128(acc, v);
        }
        const uint8_t* s = scan + 8 * g;
        for (int j = 0; j < 8; ++j)
            out[s[j]] = d[j];
    }
    const bool ac = _mm_movemask_epi8(_mm_cmpeq_epi16(acc, zero)) != 0xFFFF;
    return (ac ? kCoeffAny | kCoeffAC : 0) | (dc != 0 ? kCoeffAny : 0);
}

constexpr KernelVariant<DequantKernels> kVariants[] = {
    {"plain", 0, {Dequant_C<16, 4>, Dequant_C<64, 6>}},
    {"sse2", kCPUSSE2, {Dequant_SSE2<16, 4>, Dequant_SSE2<64, 6>}},
};

constinit KernelFamily<DequantKernels> kFamily{"h264 dequantisation", kVariants};

}  // namespace

const KernelFamily<DequantKernels>& DequantFamily() {
    return kFamily;
}

}  // namespace h264
