#include "codecs/image/tiff/tiff_row_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_X86_KERNELS 1
#endif

namespace {

// ---- Plain C++ ---------------------------------------------------------------------

void RGBToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
        dst[0] = 0xFF;
        dst[1] = src[0];
        dst[2] = src[1];
        dst[3] = src[2];
    }
}

void RGBAToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 4, dst += 4) {
        const uint8_t r = src[0], g = src[1], b = src[2], a = src[3];
        dst[0] = a;
        dst[1] = r;
        dst[2] = g;
        dst[3] = b;
    }
}

// Per samples a pixel (3: R, G, B; 4: R, G, B, A): each sample is summed into its component's sum.
template <size_t Per>
void PredictToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels, uint8_t* sums) {
    uint8_t s[4] = {sums[0], sums[1], sums[2], sums[3]};
    for (size_t i = 0; i < pixels; ++i, src += Per, dst += 4) {
        for (size_t c = 0; c < Per; ++c)
            s[c] = static_cast<uint8_t>(s[c] + src[c]);
        dst[0] = Per == 4 ? s[3] : 0xFF;
        dst[1] = s[0];
        dst[2] = s[1];
        dst[3] = s[2];
    }
    for (size_t c = 0; c < Per; ++c)
        sums[c] = s[c];
}

void RGBPredictToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels, uint8_t* sums) {
    PredictToARGBPlain<3>(src, dst, pixels, sums);
}

void RGBAPredictToARGBPlain(const uint8_t* src, uint8_t* dst, size_t pixels, uint8_t* sums) {
    PredictToARGBPlain<4>(src, dst, pixels, sums);
}

#if VY_X86_KERNELS

// Four pixels per shuffle. A 16-byte load of RGB covers five pixels and a third, so the loop stops while
// at least six pixels are left: no load reaches past the source.
__attribute__((target("ssse3"))) void RGBToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i alpha = _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                         _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    }
    RGBToARGBPlain(src + 3 * i, dst + 4 * i, pixels - i);
}

__attribute__((target("ssse3"))) void RGBAToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m128i order = _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(a, order));
    }
    RGBAToARGBPlain(src + 4 * i, dst + 4 * i, pixels - i);
}

// Eight pixels per step (two steps a turn): the 24 source bytes split into two lanes of twelve, each
// shuffled as above. A 32-byte load covers ten pixels and two thirds, so a step is taken while at least
// eleven are left.
__attribute__((target("avx2"))) void RGBToARGBAVX2(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m256i split = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2,
                                           -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m256i alpha = _mm256_set1_epi32(0xFF);
    size_t i = 0;
    for (; i + 11 <= pixels; i += 8) {
        const __m256i a = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i)), split);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha));
        if (i + 19 > pixels) continue;
        i += 8;
        const __m256i b = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i)), split);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(b, order), alpha));
    }
    RGBToARGBSSSE3(src + 3 * i, dst + 4 * i, pixels - i);
}

// Prefix sums of four pixels laid out as words (bytes A, R, G, B or R, G, B, A): each word plus the one
// before it, then plus the pair before, then plus the last pixel of the previous four (byte adds wrap).
__attribute__((target("ssse3"))) inline __m128i PixelSums(__m128i v, __m128i carry) {
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    return _mm_add_epi8(v, _mm_shuffle_epi32(carry, 0xFF));
}

// Alpha stays 0 through the sums and is set after them.
__attribute__((target("ssse3"))) void RGBPredictToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels,
                                                            uint8_t* sums) {
    const __m128i order = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m128i alpha = _mm_setr_epi8(-1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0);
    __m128i carry = _mm_set_epi8(static_cast<char>(sums[2]), static_cast<char>(sums[1]),
                                 static_cast<char>(sums[0]), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        carry = PixelSums(_mm_shuffle_epi8(a, order), carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_or_si128(carry, alpha));
    }
    if (i > 0) {
        const int last = _mm_extract_epi16(carry, 7);
        sums[0] = static_cast<uint8_t>(_mm_extract_epi16(carry, 6) >> 8);
        sums[1] = static_cast<uint8_t>(last);
        sums[2] = static_cast<uint8_t>(last >> 8);
    }
    RGBPredictToARGBPlain(src + 3 * i, dst + 4 * i, pixels - i, sums);
}

// The sums run over the file's order R, G, B, A; one shuffle then puts alpha first.
__attribute__((target("ssse3"))) void RGBAPredictToARGBSSSE3(const uint8_t* src, uint8_t* dst, size_t pixels,
                                                             uint8_t* sums) {
    const __m128i order = _mm_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14);
    __m128i carry =
        _mm_set_epi8(static_cast<char>(sums[3]), static_cast<char>(sums[2]), static_cast<char>(sums[1]),
                     static_cast<char>(sums[0]), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
        carry = PixelSums(a, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i), _mm_shuffle_epi8(carry, order));
    }
    if (i > 0) {
        const auto last = static_cast<uint32_t>(_mm_extract_epi16(carry, 6)) |
                          static_cast<uint32_t>(_mm_extract_epi16(carry, 7)) << 16;
        sums[0] = static_cast<uint8_t>(last);
        sums[1] = static_cast<uint8_t>(last >> 8);
        sums[2] = static_cast<uint8_t>(last >> 16);
        sums[3] = static_cast<uint8_t>(last >> 24);
    }
    RGBAPredictToARGBPlain(src + 4 * i, dst + 4 * i, pixels - i, sums);
}

#endif

constexpr KernelVariant<TIFFRowKernels> kVariants[] = {
    {"plain", 0, {RGBToARGBPlain, RGBAToARGBPlain, RGBPredictToARGBPlain, RGBAPredictToARGBPlain}},
#if VY_X86_KERNELS
    {"ssse3", kCPUSSSE3, {RGBToARGBSSSE3, RGBAToARGBSSSE3, RGBPredictToARGBSSSE3, RGBAPredictToARGBSSSE3}},
    {"avx2",
     kCPUAVX2 | kCPUSSSE3,
     {RGBToARGBAVX2, RGBAToARGBSSSE3, RGBPredictToARGBSSSE3, RGBAPredictToARGBSSSE3}},
#endif
};

constinit KernelFamily<TIFFRowKernels> kTIFFRows{"TIFF rows", kVariants};

}  // namespace

const TIFFRowKernels& TIFFRows() {
    return kTIFFRows.Get();
}

const KernelFamily<TIFFRowKernels>& TIFFRowFamily() {
    return kTIFFRows;
}
