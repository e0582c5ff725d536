#include "codecs/h264/dsp/dequant_kernels.h"

#include <emmintrin.h>
#include <tmmintrin.h>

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
            PlaceLevel(k, DequantLevel(levels[k], ls[k], shift), scan, out, &dc, &ac);
        }
    }
    return CoeffFlagsOf(dc != 0, ac != 0);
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
    return CoeffFlagsOf(dc != 0, ac);
}

// SSE2 4x4: blocks of up to three levels one by one, fuller ones eight levels at a time.
int Dequant4x4Sparse_SSE2(const int16_t* levels, const int16_t* ls, int qp, const uint8_t* scan, int first,
                          int16_t* out) {
    if (first <= 1) {
        const uint64_t bits = NonZeroLevels<16>(levels) & ~static_cast<uint64_t>(first);
        if (Sparse<3>(bits)) return DequantSparse<16, 4>(bits, levels, ls, qp, scan, out);
    }
    return Dequant_SSE2<16, 4>(levels, ls, qp, scan, first, out);
}

// SSSE3 4x4: the whole block in two registers, scaled together and put in raster order by
// byte shuffles. The shuffles of a scan are made at its first use on the thread and kept
// beside the scan's address (the decoder uses two scans).
struct ScanShuffles {
    const uint8_t* scan;  // null until made (thread storage starts zeroed, without a constructor)
    __m128i m[4];         // raster 0-7 from scan 0-7, from scan 8-15; raster 8-15 likewise
};
[[gnu::tls_model("initial-exec")]] thread_local ScanShuffles tShuffles[2];
[[gnu::tls_model("initial-exec")]] thread_local unsigned tShufflesNext;

[[gnu::noinline]] const ScanShuffles& MakeShuffles(const uint8_t* scan) {
    ScanShuffles& s = tShuffles[tShufflesNext++ & 1];
    alignas(16) uint8_t m[4][16];
    std::memset(m, 0x80, sizeof m);
    for (int k = 0; k < 16; ++k) {
        const int r = scan[k] & 15;
        uint8_t* to = m[2 * (r >> 3) + (k >> 3)];
        to[2 * (r & 7)] = static_cast<uint8_t>(2 * (k & 7));
        to[2 * (r & 7) + 1] = static_cast<uint8_t>(2 * (k & 7) + 1);
    }
    for (int i = 0; i < 4; ++i)
        s.m[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[i]));
    s.scan = scan;
    return s;
}

inline const ScanShuffles& ShufflesOf(const uint8_t* scan) {
    if (tShuffles[0].scan == scan) return tShuffles[0];
    if (tShuffles[1].scan == scan) return tShuffles[1];
    return MakeShuffles(scan);
}

__attribute__((target("ssse3"))) int Dequant4x4_SSSE3(const int16_t* levels, const int16_t* ls, int qp,
                                                      const uint8_t* scan, int first, int16_t* out) {
    if (first > 1) return Dequant_SSE2<16, 4>(levels, ls, qp, scan, first, out);
    const __m128i zero = _mm_setzero_si128();
    const __m128i noDc = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
    __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels));
    const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8));
    if (first == 1) l0 = _mm_and_si128(l0, noDc);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(l0, l1), zero)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), zero);
        return 0;
    }
    const __m128i f0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls));
    const __m128i f1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ls + 8));
    const int qbits = qp / 6;
    __m128i d0, d1;
    if (qbits >= 4) {
        // Only a left shift: the low 16 bits of the product are all the result keeps.
        const __m128i sl = _mm_cvtsi32_si128(qbits - 4);
        d0 = _mm_sll_epi16(_mm_mullo_epi16(l0, f0), sl);
        d1 = _mm_sll_epi16(_mm_mullo_epi16(l1, f1), sl);
    } else {
        const int right = 4 - qbits;
        const __m128i round = _mm_set1_epi32(1 << (right - 1));
        const __m128i sr = _mm_cvtsi32_si128(right);
        auto scale = [&](__m128i l, __m128i f) {
            const __m128i lo = _mm_mullo_epi16(l, f), hi = _mm_mulhi_epi16(l, f);
            __m128i p0 = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), sr);
            __m128i p1 = _mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), sr);
            // Kept to 16 bits as the plain kernel's cast keeps them.
            p0 = _mm_srai_epi32(_mm_slli_epi32(p0, 16), 16);
            p1 = _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16);
            return _mm_packs_epi32(p0, p1);
        };
        d0 = scale(l0, f0);
        d1 = scale(l1, f1);
    }
    const ScanShuffles& s = ShufflesOf(scan);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_shuffle_epi8(d0, s.m[0]), _mm_shuffle_epi8(d1, s.m[1])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                     _mm_or_si128(_mm_shuffle_epi8(d0, s.m[2]), _mm_shuffle_epi8(d1, s.m[3])));
    const bool dc = static_cast<int16_t>(_mm_cvtsi128_si32(d0)) != 0;
    const bool ac =
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(_mm_and_si128(d0, noDc), d1), zero)) != 0xFFFF;
    return CoeffFlagsOf(dc, ac);
}

constexpr KernelVariant<DequantKernels> kVariants[] = {
    {"plain", 0, {Dequant_C<16, 4>, Dequant_C<64, 6>}},
    {"sse2", kCPUSSE2, {Dequant4x4Sparse_SSE2, Dequant_SSE2<64, 6>}},
    {"ssse3", kCPUSSE2 | kCPUSSSE3, {Dequant4x4_SSSE3, Dequant_SSE2<64, 6>}},
};

}  // namespace

constinit KernelFamily<DequantKernels> kDequantFamily{"h264 dequantisation", kVariants};

}  // namespace h264
