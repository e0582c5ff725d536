// The SSE2 routines of the chroma filter. Four groups (eight pixels) a step: the products of the plain
// routine are made exactly with 16-bit multiply-adds, each coefficient c split as 4q + r (q = c >> 2,
// r = c & 3) against the pair (4a, a); the chroma means are _mm_avg_epu8, rounded half up. The last groups
// of a row, whose next group the 16-byte loads would pass, are finished in plain code with the same
// rounding.
#include <algorithm>

#include "render/visual/chroma_filter.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// Puts a in the upper and 4a in the lower 16 bits of each lane. The mask keeps the sign bits of a
// negative 4a out of the upper half. Inputs run from -128 to 239, so 4a fits 16 bits.
inline __m128i Pair(__m128i a) {
    return _mm_or_si128(_mm_slli_epi32(a, 16), _mm_and_si128(_mm_slli_epi32(a, 2), _mm_set1_epi32(0xFFFF)));
}

// The split is needed because coefficients such as 38155 exceed a signed 16-bit factor: q = 9538
// and r = 3, and 4a * 9538 + a * 3 = a * 38155. It holds for negatives too: -6987 gives q = -1747
// and r = 1. Masking q stops its sign from overwriting r.
inline __m128i Coef(int32_t c) {
    const int32_t q = c >> 2, r = c & 3;
    return _mm_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(q) & 0xFFFF)));
}

inline uint8_t Clamp255(int32_t v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Must stay arithmetically equal to the vector loop, or a seam would show where a row passes from
// one to the other.
inline void WritePixel(uint8_t* p, int32_t y, int32_t u, int32_t v, const ChromaFilterCoefficients& k) {
    const int32_t l = (y - 16) * k.lumaGain;
    p[0] = 255;
    p[1] = Clamp255((l + v * k.crToRed) >> 15);
    p[2] = Clamp255((l + u * k.cbToGreen + v * k.crToGreen) >> 15);
    p[3] = Clamp255((l + u * k.cbToBlue) >> 15);
}

// Groups [from, groups) of one row in plain code, chroma means rounded half up.
void TailGroups(const uint8_t* row, const uint8_t* above, const uint8_t* below, bool between, size_t from,
                size_t groups, uint8_t* out, const ChromaFilterCoefficients& k) {
    // The added 1 matches _mm_avg_epu8: 100 and 103 give 102 here.
    auto cb = [&](size_t i) { return between ? (above[4 * i] + below[4 * i] + 1) >> 1 : row[4 * i]; };
    auto cr = [&](size_t i) {
        return between ? (above[4 * i + 2] + below[4 * i + 2] + 1) >> 1 : row[4 * i + 2];
    };
    for (size_t i = from; i < groups; ++i) {
        const int32_t cb0 = cb(i), cr0 = cr(i);
        const int32_t u = cb0 - 128, v = cr0 - 128;
        int32_t u2 = u, v2 = v;
        if (i + 1 < groups) {
            u2 = ((cb0 + cb(i + 1) + 1) >> 1) - 128;
            v2 = ((cr0 + cr(i + 1) + 1) >> 1) - 128;
        }
        WritePixel(out + 8 * i, row[4 * i + 1], u, v, k);
        WritePixel(out + 8 * i + 4, row[4 * i + 3], u2, v2, k);
    }
}

template <bool kPrefetch>
void ChromaFilterSSE2(size_t width, size_t height, const uint8_t* src, size_t srcRowBytes, uint8_t* dst,
                      size_t dstRowBytes, const ChromaFilterCoefficients& k) {
    const size_t groups = width / 2;
    if (groups == 0) return;
    const __m128i kL = Coef(k.lumaGain), kCrR = Coef(k.crToRed), kCbG = Coef(k.cbToGreen),
                  kCrG = Coef(k.crToGreen), kCbB = Coef(k.cbToBlue);
    const __m128i m8 = _mm_set1_epi32(0xFF), c128 = _mm_set1_epi32(128), c16 = _mm_set1_epi32(16);
    const __m128i zero = _mm_setzero_si128(), max255 = _mm_set1_epi16(255);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = src + y * srcRowBytes;
        const bool between = (y & 1) != 0 && y + 1 < height;
        const uint8_t* above = between ? row - srcRowBytes : row;
        const uint8_t* below = between ? row + srcRowBytes : row;
        // Null for the last two rows, so no hint is issued past the frame.
        const uint8_t* ahead = kPrefetch && y + 2 < height ? row + 2 * srcRowBytes : nullptr;
        uint8_t* out = dst + y * dstRowBytes;
        size_t i = 0;
        // The load starting one group ahead ends at byte 4 * i + 20, so five groups must remain.
        // With 8 groups, one step handles 0 to 3 and the tail takes 4 to 7. The last group is
        // always left over, so every group in this loop has a right neighbour.
        for (; i + 5 <= groups; i += 4) {
            if constexpr (kPrefetch) {
                // 16 groups are 64 bytes, so there is one hint per 64 bytes of the row ahead.
                if (ahead != nullptr && (i & 15) == 0)
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + 4 * i), _MM_HINT_T0);
            }
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i));
            __m128i c0, c1;
            if (between) {
                // The luma bytes are averaged along with the chroma but never used from c0; luma
                // always comes from the row itself.
                c0 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 4 * i)));
                c1 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * i + 4)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + 4 * i + 4)));
            } else {
                c0 = luma;
                c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * i + 4));
            }
            // c1 is c0 moved on by one group, so this gives the second pixels' chroma for four
            // groups at once, with the vertical mean taken first as in the tail.
            const __m128i ch = _mm_avg_epu8(c0, c1);
            // Each 32-bit lane holds one group, with Cb in the lowest byte, then Y0, Cr and Y1.
            const __m128i u = _mm_sub_epi32(_mm_and_si128(c0, m8), c128);
            const __m128i v = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(c0, 16), m8), c128);
            const __m128i u2 = _mm_sub_epi32(_mm_and_si128(ch, m8), c128);
            const __m128i v2 = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(ch, 16), m8), c128);
            const __m128i y0 = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(luma, 8), m8), c16);
            const __m128i y1 = _mm_sub_epi32(_mm_srli_epi32(luma, 24), c16);
            const __m128i pu = Pair(u), pv = Pair(v), pu2 = Pair(u2), pv2 = Pair(v2);
            const __m128i l0 = _mm_madd_epi16(Pair(y0), kL), l1 = _mm_madd_epi16(Pair(y1), kL);
            // The products are summed at full precision and shifted once; shifting each product
            // separately could change the result by one.
            const __m128i r0 = _mm_srai_epi32(_mm_add_epi32(l0, _mm_madd_epi16(pv, kCrR)), 15);
            const __m128i r1 = _mm_srai_epi32(_mm_add_epi32(l1, _mm_madd_epi16(pv2, kCrR)), 15);
            const __m128i g0 = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(l0, _mm_madd_epi16(pu, kCbG)), _mm_madd_epi16(pv, kCrG)), 15);
            const __m128i g1 = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(l1, _mm_madd_epi16(pu2, kCbG)), _mm_madd_epi16(pv2, kCrG)), 15);
            const __m128i b0 = _mm_srai_epi32(_mm_add_epi32(l0, _mm_madd_epi16(pu, kCbB)), 15);
            const __m128i b1 = _mm_srai_epi32(_mm_add_epi32(l1, _mm_madd_epi16(pu2, kCbB)), 15);
            auto order = [&](__m128i a, __m128i b) {
                // Interleaving restores pixel order, first and second pixel of each group in turn.
                // The pack saturates to 16 bits, so out-of-range values cannot wrap before the
                // clamp to 0..255.
                const __m128i p = _mm_packs_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
                return _mm_min_epi16(_mm_max_epi16(p, zero), max255);
            };
            const __m128i r = order(r0, r1), g = order(g0, g1), b = order(b0, b1);
            // In memory the low byte comes first, so ar reads as A, R and gb as G, B; interleaving
            // the 16-bit units yields A, R, G, B.
            const __m128i ar = _mm_or_si128(max255, _mm_slli_epi16(r, 8));
            const __m128i gb = _mm_or_si128(g, _mm_slli_epi16(b, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), _mm_unpacklo_epi16(ar, gb));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i + 16), _mm_unpackhi_epi16(ar, gb));
        }
        // Starts where the loop stopped; rows of fewer than five groups are done here entirely.
        TailGroups(row, above, below, between, i, groups, out, k);
    }
}

}  // namespace

// The header's extern declaration gives these constants external linkage; without it a
// namespace-scope const would be private to its file.
const ChromaFilterRoutine kChromaFilterVector = ChromaFilterSSE2<true>;
const ChromaFilterRoutine kChromaFilterVectorNoPrefetch = ChromaFilterSSE2<false>;

#else

// Defined as null so that the program still links and ChromaFilterRoutineForProcess falls back to
// the plain routine.
const ChromaFilterRoutine kChromaFilterVector = nullptr;
const ChromaFilterRoutine kChromaFilterVectorNoPrefetch = nullptr;

#endif
