#include "codecs/image/h26x/core/h26x_color_kernels.h"

#include <emmintrin.h>

#include "codecs/image/h26x/core/h26x_color.h"

namespace {

void InterleaveRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t pairs,
                        uint8_t flip) {
    for (int32_t k = 0; k < pairs; ++k) {
        dst[4 * k] = y[2 * k];
        dst[4 * k + 1] = cb[k] ^ flip;
        dst[4 * k + 2] = y[2 * k + 1];
        dst[4 * k + 3] = cr[k] ^ flip;
    }
}

void InterleaveRowSSE2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t pairs,
                       uint8_t flip) {
    const __m128i f = _mm_set1_epi8(static_cast<char>(flip));
    int32_t k = 0;
    for (; k + 16 <= pairs; k += 16) {
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * k));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * k + 16));
        const __m128i u = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + k)), f);
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + k)), f);
        const __m128i uvLo = _mm_unpacklo_epi8(u, v), uvHi = _mm_unpackhi_epi8(u, v);
        __m128i* d = reinterpret_cast<__m128i*>(dst + 4 * k);
        _mm_storeu_si128(d, _mm_unpacklo_epi8(y0, uvLo));
        _mm_storeu_si128(d + 1, _mm_unpackhi_epi8(y0, uvLo));
        _mm_storeu_si128(d + 2, _mm_unpacklo_epi8(y1, uvHi));
        _mm_storeu_si128(d + 3, _mm_unpackhi_epi8(y1, uvHi));
    }
    InterleaveRowPlain(y + 2 * k, cb + k, cr + k, dst + 4 * k, pairs - k, flip);
}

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
                p[0] = clip[l + rOff];
                p[1] = clip[l + gOff];
                p[2] = clip[l + bOff];
            }
        }
    }
}

constexpr KernelVariant<H26xColorKernels> kVariants[] = {
    {"plain", 0, {InterleaveRowPlain, ToRGBPairPlain<4>, ToRGBPairPlain<3>}},
    {"sse2", kCPUSSE2, {InterleaveRowSSE2, ToRGBPairPlain<4>, ToRGBPairPlain<3>}},
};
constinit KernelFamily<H26xColorKernels> kFamily{"h26x colour rows", kVariants};

}  // namespace

const KernelFamily<H26xColorKernels>& H26xColorFamily() {
    return kFamily;
}
