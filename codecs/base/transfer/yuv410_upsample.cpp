// The 4:1:0 chroma upsampling rows: plain, and SSE2 in 32-byte blocks.
#include "codecs/base/transfer/yuv410_upsample.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define VISTREL_YUV410_UPSAMPLE_SSE2 1
#endif

namespace {

void DoubleRowPlain(const uint8_t* words, int32_t width, uint8_t* out) {
    const uint8_t* c = words + 1;  // the low bytes
    for (int32_t k = 0; k + 1 < width; ++k) {
        out[2 * k] = c[2 * k];
        out[2 * k + 1] = static_cast<uint8_t>((c[2 * k] + c[2 * k + 2]) >> 1);
    }
    out[2 * width - 2] = out[2 * width - 1] = c[2 * (width - 1)];
}

void MeanRowsPlain(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t* out) {
    for (int32_t k = 0; k < count; ++k)
        out[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
}

#ifdef VISTREL_YUV410_UPSAMPLE_SSE2

// The floor of the mean of two bytes per lane (the rounding-up mean less the carried low bit).
inline __m128i MeanDown(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The low bytes of sixteen big-endian words.
inline __m128i LowBytes(const uint8_t* p) {
    // On this little-endian processor a word's second byte (the sample's low byte) is its high half.
    const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 8);
    const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), 8);
    return _mm_packus_epi16(a, b);
}

void DoubleRowSSE2(const uint8_t* words, int32_t width, uint8_t* out) {
    int32_t k = 0;
    // Blocks of sixteen samples while the block after holds the sample the last pair needs.
    for (; k + 16 < width; k += 16) {
        const uint8_t* p = words + 2 * k;
        const __m128i c = LowBytes(p);
        // Samples k+1 .. k+16: this block's from its second on, and the next block's first.
        const __m128i next = _mm_insert_epi16(_mm_srli_si128(c, 1), p[31] | p[33] << 8, 7);
        const __m128i mean = MeanDown(c, next);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi8(c, mean));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), _mm_unpackhi_epi8(c, mean));
    }
    const uint8_t* c = words + 1;
    for (; k + 1 < width; ++k) {
        out[2 * k] = c[2 * k];
        out[2 * k + 1] = static_cast<uint8_t>((c[2 * k] + c[2 * k + 2]) >> 1);
    }
    out[2 * width - 2] = out[2 * width - 1] = c[2 * (width - 1)];
}

void MeanRowsSSE2(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t* out) {
    int32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), MeanDown(x, y));
    }
    for (; k < count; ++k)
        out[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
}

#endif

constexpr KernelVariant<YUV410UpsampleKernels> kVariants[] = {
    {"plain", 0, {DoubleRowPlain, MeanRowsPlain}},
#ifdef VISTREL_YUV410_UPSAMPLE_SSE2
    {"sse2", kCPUSSE2, {DoubleRowSSE2, MeanRowsSSE2}},
#endif
};

constinit KernelFamily<YUV410UpsampleKernels> kYUV410Upsample{"4:1:0 chroma upsampling", kVariants};

}  // namespace

const KernelFamily<YUV410UpsampleKernels>& YUV410UpsampleFamily() {
    return kYUV410Upsample;
}
