#include "codecs/image/tiff/tiff_row_kernels.h"

#include <algorithm>
#include <cstring>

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

// The 128-byte copy and fill of the PackBits loop: as the compiler makes them (16-byte moves), or in
// 32-byte registers.
struct NarrowMoves {
    static void Copy128(uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 128); }
    static void Fill128(uint8_t* d, uint8_t v) { std::memset(d, v, 128); }
};

// One loop for every variant: while both the window and the row have 128 bytes left past a run's start, a
// literal moves as one 128-byte copy and a repeat as one 16-byte or 128-byte fill, with no loop over its
// length.
template <typename Moves>
__attribute__((always_inline)) inline uint32_t PackBitsRunsBody(const uint8_t** at, const uint8_t* lim,
                                                                uint8_t* row, uint32_t filled,
                                                                uint32_t rowSize) {
    constexpr uint32_t kPiece = 128;
    const uint8_t* cur = *at;
    while (filled < rowSize && cur < lim) {
        const auto n = static_cast<int8_t>(*cur);
        const auto after = static_cast<size_t>(lim - cur - 1);  // window bytes past the header
        if (n >= 0) {
            const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(n) + 1, rowSize - filled);
            if (after >= kPiece && filled + kPiece <= rowSize) {
                Moves::Copy128(row + filled, cur + 1);
            } else if (after >= take) {
                std::memcpy(row + filled, cur + 1, take);
            } else {
                break;
            }
            cur += 1 + take;
            filled += take;
        } else if (n != -128) {
            if (after < 1) break;
            const uint8_t v = cur[1];
            const uint32_t k = std::min<uint32_t>(1u - static_cast<uint32_t>(int32_t{n}), rowSize - filled);
            if (filled + kPiece <= rowSize) {
                // (Fills of constant size: each is a few stores.)
                if (k <= 16) {
                    std::memset(row + filled, v, 16);
                } else {
                    Moves::Fill128(row + filled, v);
                }
            } else {
                std::memset(row + filled, v, k);
            }
            cur += 2;
            filled += k;
        } else {
            ++cur;
        }
    }
    *at = cur;
    return filled;
}

uint32_t PackBitsRunsPlain(const uint8_t** at, const uint8_t* lim, uint8_t* row, uint32_t filled,
                           uint32_t rowSize) {
    return PackBitsRunsBody<NarrowMoves>(at, lim, row, filled, rowSize);
}

#if VY_X86_KERNELS

struct WideMoves {
    __attribute__((target("avx2"))) static void Copy128(uint8_t* d, const uint8_t* s) {
        const auto* from = reinterpret_cast<const __m256i*>(s);
        auto* to = reinterpret_cast<__m256i*>(d);
        const __m256i a = _mm256_loadu_si256(from), b = _mm256_loadu_si256(from + 1),
                      c = _mm256_loadu_si256(from + 2), e = _mm256_loadu_si256(from + 3);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
        _mm256_storeu_si256(to + 2, c);
        _mm256_storeu_si256(to + 3, e);
    }
    __attribute__((target("avx2"))) static void Fill128(uint8_t* d, uint8_t v) {
        const __m256i x = _mm256_set1_epi8(static_cast<char>(v));
        auto* to = reinterpret_cast<__m256i*>(d);
        _mm256_storeu_si256(to, x);
        _mm256_storeu_si256(to + 1, x);
        _mm256_storeu_si256(to + 2, x);
        _mm256_storeu_si256(to + 3, x);
    }
};

__attribute__((target("avx2"))) uint32_t PackBitsRunsAVX2(const uint8_t** at, const uint8_t* lim, uint8_t* row,
                                                          uint32_t filled, uint32_t rowSize) {
    return PackBitsRunsBody<WideMoves>(at, lim, row, filled, rowSize);
}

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

// Eight pixels per step: the 24 source bytes split into two lanes of twelve, each shuffled as above. A
// 32-byte load covers ten pixels and two thirds, so four steps a turn are taken while at least 35 pixels
// are left, then single steps while at least eleven are.
__attribute__((target("avx2"))) inline void RGBToARGBStep(const uint8_t* src, uint8_t* dst, __m256i split,
                                                          __m256i order, __m256i alpha) {
    const __m256i a =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), split);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_or_si256(_mm256_shuffle_epi8(a, order), alpha));
}

__attribute__((target("avx2"))) void RGBToARGBAVX2(const uint8_t* src, uint8_t* dst, size_t pixels) {
    const __m256i split = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i order = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2,
                                           -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m256i alpha = _mm256_set1_epi32(0xFF);
    for (; pixels >= 35; pixels -= 32, src += 96, dst += 128) {
        RGBToARGBStep(src, dst, split, order, alpha);
        RGBToARGBStep(src + 24, dst + 32, split, order, alpha);
        RGBToARGBStep(src + 48, dst + 64, split, order, alpha);
        RGBToARGBStep(src + 72, dst + 96, split, order, alpha);
    }
    for (; pixels >= 11; pixels -= 8, src += 24, dst += 32)
        RGBToARGBStep(src, dst, split, order, alpha);
    RGBToARGBSSSE3(src, dst, pixels);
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
    {"plain",
     0,
     {RGBToARGBPlain, RGBAToARGBPlain, RGBPredictToARGBPlain, RGBAPredictToARGBPlain, PackBitsRunsPlain}},
#if VY_X86_KERNELS
    {"ssse3",
     kCPUSSSE3,
     {RGBToARGBSSSE3, RGBAToARGBSSSE3, RGBPredictToARGBSSSE3, RGBAPredictToARGBSSSE3, PackBitsRunsPlain}},
    {"avx2",
     kCPUAVX2 | kCPUSSSE3,
     {RGBToARGBAVX2, RGBAToARGBSSSE3, RGBPredictToARGBSSSE3, RGBAPredictToARGBSSSE3, PackBitsRunsAVX2}},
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
