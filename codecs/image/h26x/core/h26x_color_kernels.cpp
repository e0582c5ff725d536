/*
 * Turns planar luma and chroma rows into interleaved 4:2:2 or RGB pixels, and publishes the row
 * functions as one variant that needs no CPU feature and one that needs SSE2. The RGB functions
 * take two luma rows at a time because both share one chroma row: the chroma offsets are found
 * once for a 2x2 group and added to its four lumas. The plain path reads tables, while the SSE2
 * path computes the same values and passes its leftover groups to the plain path. A coefficient or
 * rounding changed in one path must change in the other.
 */
#include "codecs/image/h26x/core/h26x_color_kernels.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"

namespace {

// The compiler vectorises this loop as well as hand-written SSE2 does.
void InterleaveRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t pairs,
                        uint8_t flip) {
    for (int32_t k = 0; k < pairs; ++k) {
        dst[4 * k] = y[2 * k];
        dst[4 * k + 1] = cb[k] ^ flip;
        dst[4 * k + 2] = y[2 * k + 1];
        dst[4 * k + 3] = cr[k] ^ flip;
    }
}

// `bytes` is the size of a destination pixel, 4 with a leading 255 byte or 3 without it. Y = 235
// with Cb = Cr = 128 gives l = 255 and three zero offsets, so a white pixel.
template <int bytes>
void ToRGBPairPlain(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* d0,
                    uint8_t* d1, int32_t groups, const ColorTables* t, const uint8_t* clip) {
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t rOff = t->crToR[cr[g]];
        const int32_t gOff = -t->crToG[cr[g]] - t->cbToG[cb[g]];
        const int32_t bOff = t->cbToB[cb[g]];
        const uint8_t* rows[2] = {y0, y1};
        uint8_t* outs[2] = {d0, d1};
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 2; ++i) {
                const int32_t l = t->yToRGB[rows[row][2 * g + i]];
                uint8_t* p = outs[row] + bytes * (2 * g + i);
                if (bytes == 4) *p++ = 0xFF;
                // The sums run past a byte on both sides, from -19 - 258 = -277 to 278 + 256 = 534
                // for blue, so clip must point at its entry for 0 and have entries before it.
                p[0] = clip[l + rOff];
                p[1] = clip[l + gOff];
                p[2] = clip[l + bOff];
            }
        }
    }
}

// The tables' entries in fixed point: round((x - centre) x c) = ((x - centre) x M + 2^(s - 1)) >> s
// for every sample x, with these M and s (checked entry for entry against COLOR_Init's tables by
// the kernel test, which runs both variants on every sample value).
template <int s>
inline __m128i Scaled(__m128i x, int16_t M) {
    // Each 32-bit lane holds M in its low half and the rounding term 2^(s - 1) in its high half,
    // so madd on the pairs (x, 1) yields x * M + 2^(s - 1) in one step. The term must fit a signed
    // 16-bit value, which limits s to 15. For x = 127, M = 13075, s = 13: (1660525 + 4096) >> 13 =
    // 203.
    const __m128i k = _mm_set1_epi32(static_cast<int32_t>((uint32_t{1} << (s - 1)) << 16 | static_cast<uint16_t>(M)));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, one), k), s);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, one), k), s);
    return _mm_packs_epi32(lo, hi);
}

// Eight pixels of one row: A = 255, R, G, B bytes.
inline void StoreARGB(uint8_t* d, __m128i y, __m128i r, __m128i g, __m128i b) {
    // The unsigned pack saturates to 0..255 and takes the place of the clip look-up, so the two
    // paths agree only while clip saturates in the same way.
    const __m128i R = _mm_packus_epi16(_mm_add_epi16(y, r), _mm_setzero_si128());
    const __m128i G = _mm_packus_epi16(_mm_add_epi16(y, g), _mm_setzero_si128());
    const __m128i B = _mm_packus_epi16(_mm_add_epi16(y, b), _mm_setzero_si128());
    const __m128i AR = _mm_unpacklo_epi8(_mm_set1_epi8(-1), R);
    const __m128i GB = _mm_unpacklo_epi8(G, B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(AR, GB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(AR, GB));
}

void ToARGBPairSSE2(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* d0,
                    uint8_t* d1, int32_t groups, const ColorTables* t, const uint8_t* clip) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_set1_epi16(16), c128 = _mm_set1_epi16(128);
    int32_t g = 0;
    // Eight groups (16 pixels of each row) a step: the chroma offsets once per group, then
    // doubled for the group's two pixels.
    for (; g + 8 <= groups; g += 8) {
        const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + g)), zero), c128);
        const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + g)), zero), c128);
        const __m128i rOff = Scaled<13>(v, 13075);
        // The two green products are rounded separately and then subtracted, as the plain path
        // does with its two table entries; rounding their sum once could differ by one.
        const __m128i gOff = _mm_sub_epi16(_mm_sub_epi16(zero, Scaled<12>(v, 3329)), Scaled<12>(u, 1605));
        const __m128i bOff = Scaled<12>(u, 8262);
        const __m128i r[2] = {_mm_unpacklo_epi16(rOff, rOff), _mm_unpackhi_epi16(rOff, rOff)};
        const __m128i gg[2] = {_mm_unpacklo_epi16(gOff, gOff), _mm_unpackhi_epi16(gOff, gOff)};
        const __m128i b[2] = {_mm_unpacklo_epi16(bOff, bOff), _mm_unpackhi_epi16(bOff, bOff)};
        const uint8_t* rows[2] = {y0, y1};
        uint8_t* outs[2] = {d0, d1};
        for (int k = 0; k < 2; ++k) {
            const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 2 * g));
            const __m128i lo = Scaled<14>(_mm_sub_epi16(_mm_unpacklo_epi8(Y, zero), c16), 19077);
            const __m128i hi = Scaled<14>(_mm_sub_epi16(_mm_unpackhi_epi8(Y, zero), c16), 19077);
            StoreARGB(outs[k] + 8 * g, lo, r[0], gg[0], b[0]);
            StoreARGB(outs[k] + 8 * g + 32, hi, r[1], gg[1], b[1]);
        }
    }
    // Runs at most once, since fewer than eight groups remain. The chroma loads take exactly four
    // bytes and the luma loads eight, so nothing past these groups is read.
    for (; g + 4 <= groups; g += 4) {
        int32_t u32, v32;
        std::memcpy(&u32, cb + g, 4);
        std::memcpy(&v32, cr + g, 4);
        __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u32), zero);
        __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v32), zero);
        u = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), c128);  // each group's sample for its two pixels
        v = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), c128);
        const __m128i rOff = Scaled<13>(v, 13075);
        const __m128i gOff = _mm_sub_epi16(_mm_sub_epi16(zero, Scaled<12>(v, 3329)), Scaled<12>(u, 1605));
        const __m128i bOff = Scaled<12>(u, 8262);
        const uint8_t* rows[2] = {y0, y1};
        uint8_t* outs[2] = {d0, d1};
        for (int k = 0; k < 2; ++k) {
            const __m128i Y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + 2 * g)), zero);
            StoreARGB(outs[k] + 8 * g, Scaled<14>(_mm_sub_epi16(Y, c16), 19077), rOff, gOff, bOff);
        }
    }
    // The last one to three groups. A group is two luma samples, one sample of each chroma and
    // eight destination bytes, hence the different pointer steps.
    if (g < groups) ToRGBPairPlain<4>(y0 + 2 * g, y1 + 2 * g, cb + g, cr + g, d0 + 8 * g, d1 + 8 * g, groups - g, t, clip);
}

// The functions are matched to the members of H26xColorKernels by position. The two RGB members
// have the same signature, so swapping them would still compile.
constexpr KernelVariant<H26xColorKernels> kVariants[] = {
    {"plain", 0, {InterleaveRowPlain, ToRGBPairPlain<4>, ToRGBPairPlain<3>}},
    {"sse2", kCPUSSE2, {InterleaveRowPlain, ToARGBPairSSE2, ToRGBPairPlain<3>}},
};
// constinit makes this ready before any dynamic initialiser runs, so static objects elsewhere may
// use it.
constinit KernelFamily<H26xColorKernels> kFamily{"h26x colour rows", kVariants};

}  // namespace

const KernelFamily<H26xColorKernels>& H26xColorFamily() {
    return kFamily;
}
