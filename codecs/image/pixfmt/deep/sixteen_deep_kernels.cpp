// Row kernels of the sixteen-deep reductions to ARGB: each component's high byte, or with dither
// gBluePinTable[(v + n) >> 8] with one noise value n for the pixel. The vector versions take the high bytes
// with a byte shuffle; with dither they add in 32-bit lanes, shift, and pack with saturation, which is the
// pin table's clamp of -1..256 to 0..255.
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

inline uint32_t BE16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

void B64aPlain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
            dst[4 * i + k] = src[8 * i + 2 * k];
}

void B48rPlain(const uint8_t* src, uint8_t* dst, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[4 * i] = 0xFF;
        for (int k = 0; k < 3; ++k)
            dst[4 * i + 1 + k] = src[6 * i + 2 * k];
    }
}

void B64aDitherPlain(const uint8_t* src, uint8_t* dst, size_t count, const int16_t* noise) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = noise[i & 63];
        for (int k = 0; k < 4; ++k)
            dst[4 * i + k] = BluePin((static_cast<int32_t>(BE16(src + 8 * i + 2 * k)) + n) >> 8);
    }
}

void B48rDitherPlain(const uint8_t* src, uint8_t* dst, size_t count, const int16_t* noise) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = noise[i & 63];
        dst[4 * i] = 0xFF;
        for (int k = 0; k < 3; ++k)
            dst[4 * i + 1 + k] = BluePin((static_cast<int32_t>(BE16(src + 6 * i + 2 * k)) + n) >> 8);
    }
}

#if VY_X86_KERNELS

__attribute__((target("ssse3"))) void B64aSSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m128i high = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * i)), high);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * i + 16)), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_unpacklo_epi64(a, b));
    }
    B64aPlain(src + 8 * i, dst + 4 * i, count - i);
}

// Four pixels from 24 bytes: two loads of 16 at 0 and 8, each shuffled to two pixels.
__attribute__((target("ssse3"))) void B48rSSSE3(const uint8_t* src, uint8_t* dst, size_t count) {
    const __m128i first = _mm_setr_epi8(-1, 0, 2, 4, -1, 6, 8, 10, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 6, 8, -1, 10, 12, 14);
    const __m128i alpha = _mm_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 6 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 6 * i + 8));
        const __m128i out =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, first), _mm_shuffle_epi8(b, second)), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), out);
    }
    B48rPlain(src + 6 * i, dst + 4 * i, count - i);
}

// Two pixels a register: the eight big-endian components to little-endian 16-bit lanes, widened to 32
// bits, the pixel's noise added, shifted and packed back with saturation.
__attribute__((target("ssse3"))) void B64aDitherSSSE3(const uint8_t* src, uint8_t* dst, size_t count,
                                                      const int16_t* noise) {
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8 * (i + 2 * h))), swap);
            const __m128i n0 = _mm_set1_epi32(noise[(i + 2 * h) & 63]);
            const __m128i n1 = _mm_set1_epi32(noise[(i + 2 * h + 1) & 63]);
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(v, zero), n0), 8);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(v, zero), n1), 8);
            out[h] = _mm_packs_epi32(lo, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_packus_epi16(out[0], out[1]));
    }
    B64aDitherPlain(src + 8 * i, dst + 4 * i, count - i, noise + (i & 63));
}

// As above with 'b48r': each pixel's three components with 65535 put in front as its alpha, which the
// noise leaves at 255 whatever its sign.
__attribute__((target("ssse3"))) void B48rDitherSSSE3(const uint8_t* src, uint8_t* dst, size_t count,
                                                      const int16_t* noise) {
    // From a load at pixel p: lanes (alpha, R, G, B) of p and of p + 1.
    const __m128i spread = _mm_setr_epi8(-1, -1, 1, 0, 3, 2, 5, 4, -1, -1, 7, 6, 9, 8, 11, 10);
    const __m128i opaque = _mm_setr_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    // Each load reads 16 bytes from pixel i + 2h: the last one ends 4 bytes past pixel i + 3.
    for (; i + 5 <= count; i += 4) {
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i v = _mm_or_si128(
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 6 * (i + 2 * h))),
                                 spread),
                opaque);
            const __m128i n0 = _mm_set1_epi32(noise[(i + 2 * h) & 63]);
            const __m128i n1 = _mm_set1_epi32(noise[(i + 2 * h + 1) & 63]);
            const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(v, zero), n0), 8);
            const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(v, zero), n1), 8);
            out[h] = _mm_packs_epi32(lo, hi);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_packus_epi16(out[0], out[1]));
    }
    B48rDitherPlain(src + 6 * i, dst + 4 * i, count - i, noise + (i & 63));
}

#endif

constexpr KernelVariant<SixteenDeepKernels> kVariants[] = {
    {"plain", 0, {B64aPlain, B48rPlain, B64aDitherPlain, B48rDitherPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {B64aSSSE3, B48rSSSE3, B64aDitherSSSE3, B48rDitherSSSE3}},
#endif
};
constinit KernelFamily<SixteenDeepKernels> kFamily{"sixteen-deep to argb", kVariants};

}  // namespace

const KernelFamily<SixteenDeepKernels>& SixteenDeepKernelFamily() {
    return kFamily;
}
