#include "codecs/h264/dsp/yuv_to_2vuy.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <array>

namespace h264 {

const uint32_t row_seed_LUT[32] = {0x53c, 0x631, 0x50f, 0x95,  0xefd, 0x635, 0xc64, 0x77b,
                                   0x66f, 0xe71, 0xb86, 0x167, 0xf03, 0x44b, 0x5f1, 0x7f0,
                                   0xd3f, 0xaa4, 0x786, 0x4d6, 0xa85, 0x2e8, 0x9ce, 0xe51,
                                   0xab4, 0x7e8, 0xdd5, 0x7d9, 0x149, 0x702, 0xc1f, 0x954};

namespace {

// The noise: its first 16 bytes fixed, the rest from a fixed generator, each value 0, 1
// or 2 about equally often.
constexpr std::array<uint8_t, 4144> MakeNoise() {
    std::array<uint8_t, 4144> noise{};
    constexpr uint8_t head[16] = {1, 0, 2, 1, 0, 0, 2, 0, 1, 1, 0, 2, 2, 0, 2, 1};
    for (int i = 0; i < 16; ++i)
        noise[i] = head[i];
    uint32_t state = 0x9E3779B9u;
    for (size_t i = 16; i < noise.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        noise[i] = static_cast<uint8_t>(static_cast<uint64_t>(state) * 3 >> 32);
    }
    return noise;
}

constexpr std::array<uint8_t, 258> MakeClip() {
    std::array<uint8_t, 258> clip{};
    for (int k = 0; k < 258; ++k)
        clip[k] = static_cast<uint8_t>(k - 1 < 0 ? 0 : (k - 1 > 255 ? 255 : k - 1));
    return clip;
}

constexpr std::array<uint8_t, 4144> kNoise = MakeNoise();
constexpr std::array<uint8_t, 258> kClip = MakeClip();

inline int Clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The BT.709 to BT.601 change of one chroma pair: the luma offset and the new chroma.
struct Colour709 {
    int d, cb, cr;
};

inline Colour709 Convert709(int cb, int cr) {
    const int b = cb - 128, r = cr - 128;
    Colour709 c;
    c.d = ((3254 * b + 16384) >> 15) + ((6282 * r + 16384) >> 15);
    c.cb = Clamp255(((32436 * b + 16384) >> 15) + ((-3626 * r + 16384) >> 15) + 128);
    c.cr = Clamp255(((-2374 * b + 16384) >> 15) + ((32224 * r + 16384) >> 15) + 128);
    return c;
}

// The 709-to-601 correction and the gamma table, applied to the four luma samples and the
// chroma pair of one pixel pair of a row pair, as every kernel applies them.
template <bool kGamma, bool k709>
inline void AdjustPairSamples(int& cb, int& cr, int& y0, int& y1, int& y2, int& y3, const uint8_t* gamma) {
    if constexpr (k709) {
        const Colour709 c = Convert709(cb, cr);
        cb = c.cb;
        cr = c.cr;
        y0 = Clamp255(y0 + c.d);
        y1 = Clamp255(y1 + c.d);
        y2 = Clamp255(y2 + c.d);
        y3 = Clamp255(y3 + c.d);
    }
    if constexpr (kGamma) {
        y0 = gamma[y0];
        y1 = gamma[y1];
        y2 = gamma[y2];
        y3 = gamma[y3];
    }
}

// Pixel pairs [from, to) of one row pair.
template <bool kGamma, bool k709>
void RowPairScalar(const uint8_t* upper, const uint8_t* lower, const uint8_t* chroma, uint8_t* out0,
                   uint8_t* out1, int from, int to, const uint8_t* gamma) {
    for (int k = from; k < to; ++k) {
        int cb = chroma[2 * k], cr = chroma[2 * k + 1];
        int y0 = upper[2 * k], y1 = upper[2 * k + 1], y2 = lower[2 * k], y3 = lower[2 * k + 1];
        AdjustPairSamples<kGamma, k709>(cb, cr, y0, y1, y2, y3, gamma);
        uint8_t* a = out0 + 4 * k;
        uint8_t* b = out1 + 4 * k;
        a[0] = b[0] = static_cast<uint8_t>(cb);
        a[2] = b[2] = static_cast<uint8_t>(cr);
        a[1] = static_cast<uint8_t>(y0);
        a[3] = static_cast<uint8_t>(y1);
        b[1] = static_cast<uint8_t>(y2);
        b[3] = static_cast<uint8_t>(y3);
    }
}

// Runs rowPair(upper, lower, chroma, out0, out1) for every row pair of the frame.
template <typename RowPair>
inline void ForEachRowPair(const uint8_t* luma, const uint8_t* chroma, int firstRow, int lastRow,
                           int lumaStride, int chromaStride, uint8_t* destination, int destinationStride,
                           RowPair rowPair) {
    if (lastRow - firstRow < 2 || firstRow < 0) return;
    const ptrdiff_t ls = lumaStride, cs = chromaStride, ds = destinationStride;
    const uint8_t* y = luma + firstRow * ls;
    const uint8_t* c = chroma + (firstRow / 2) * cs;
    uint8_t* d = destination + firstRow * ds;
    for (int pair = 0, pairs = (lastRow - firstRow) / 2; pair < pairs; ++pair) {
        rowPair(pair, y, y + ls, c, d, d + ds);
        y += 2 * ls;
        c += cs;
        d += 2 * ds;
    }
}

template <bool kGamma, bool k709>
void ConvertScalar(const uint8_t* luma, const uint8_t* chroma, int width, int firstRow, int lastRow,
                   int lumaStride, int chromaStride, uint8_t* destination, int destinationStride,
                   const uint8_t* gamma) {
    const int pairs = width / 2;
    ForEachRowPair(luma, chroma, firstRow, lastRow, lumaStride, chromaStride, destination, destinationStride,
                   [&](int, const uint8_t* u, const uint8_t* l, const uint8_t* c, uint8_t* o0, uint8_t* o1) {
                       RowPairScalar<kGamma, k709>(u, l, c, o0, o1, 0, pairs, gamma);
                   });
}

// Noise index to the clip table's offset: none, up one, down one.
constexpr uint8_t kNoiseStep[3] = {1, 2, 0};

inline uint8_t Dither(int v, uint8_t noise) {
    return kClip[v + kNoiseStep[noise]];
}

template <bool kGamma, bool k709>
void DitherScalar(const uint8_t* luma, const uint8_t* chroma, int width, int firstRow, int lastRow,
                  int lumaStride, int chromaStride, uint8_t* destination, int destinationStride,
                  const uint8_t* gamma) {
    const int pairs = width / 2;
    uint32_t p = row_seed_LUT[(firstRow / 2) & 31];
    ForEachRowPair(
        luma, chroma, firstRow, lastRow, lumaStride, chromaStride, destination, destinationStride,
        [&](int pair, const uint8_t* upper, const uint8_t* lower, const uint8_t* chroma2, uint8_t* out0,
            uint8_t* out1) {
            const int nextRow = firstRow + 2 * (pair + 1);
            uint32_t seed = row_seed_LUT[(nextRow / 2) & 31];
            for (int k = 0; k < pairs; ++k) {
                int cb = chroma2[2 * k], cr = chroma2[2 * k + 1];
                int y0 = upper[2 * k], y1 = upper[2 * k + 1], y2 = lower[2 * k], y3 = lower[2 * k + 1];
                AdjustPairSamples<kGamma, k709>(cb, cr, y0, y1, y2, y3, gamma);
                seed += static_cast<uint32_t>(y0 + y2 + cb) + (static_cast<uint32_t>(y1 + y3 + cr) << 8);
                uint8_t* a = out0 + 4 * k;
                uint8_t* b = out1 + 4 * k;
                a[1] = Dither(y0, kNoise[p]);
                a[3] = Dither(y1, kNoise[p + 1]);
                b[1] = Dither(y2, kNoise[p + 16]);
                b[3] = Dither(y3, kNoise[p + 17]);
                a[0] = b[0] = Dither(cb, kNoise[p + 32]);
                a[2] = b[2] = Dither(cr, kNoise[p + 33]);
                p = ((pairs - k) % 8 == 1) ? ((p + 34) & 0xFFF) : p + 2;
            }
            p = seed & 0xFFF;
        });
}

// ---- SSE2 --------------------------------------------------------------------------------
//
// Eight pixel pairs a step: the chroma row's 16 bytes (Cb Cr alternating) interleaved
// with 16 luma bytes are exactly '2vuy'. The BT.709 change is done on 32-bit lanes with
// madd: (b, 1) . (3254, 16384) is 3254 b + 16384.

__attribute__((target("sse2"))) inline __m128i Term(__m128i lanes, int16_t k) {
    return _mm_srai_epi32(_mm_madd_epi16(lanes, _mm_set1_epi32((16384 << 16) | static_cast<uint16_t>(k))),
                          15);
}

// Four chroma pairs (8 bytes in the low half of c8) to their luma offsets (four 32-bit
// lanes) and the new chroma (8 bytes, Cb Cr alternating, in the low half).
__attribute__((target("sse2"))) inline void Convert709SSE2(__m128i c8, __m128i* d, __m128i* chroma) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_sub_epi16(_mm_unpacklo_epi8(c8, zero), _mm_set1_epi16(128));
    const __m128i one = _mm_set1_epi32(0x10000);
    const __m128i b = _mm_or_si128(_mm_and_si128(c16, _mm_set1_epi32(0xFFFF)), one);
    const __m128i r = _mm_or_si128(_mm_srli_epi32(c16, 16), one);
    *d = _mm_add_epi32(Term(b, 3254), Term(r, 6282));
    const __m128i cb = _mm_add_epi32(_mm_add_epi32(Term(b, 32436), Term(r, -3626)), _mm_set1_epi32(128));
    const __m128i cr = _mm_add_epi32(_mm_add_epi32(Term(b, -2374), Term(r, 32224)), _mm_set1_epi32(128));
    // Cb in the low 16 bits of each lane, Cr in the high: packs keep the signed values.
    const __m128i both = _mm_or_si128(_mm_and_si128(cb, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(cr, 16));
    *chroma = _mm_packus_epi16(both, zero);
}

// Eight pixel pairs from k on: chroma 16 bytes, luma rows 16 bytes each.
template <bool kGamma, bool k709>
__attribute__((target("sse2"))) inline void StepSSE2(const uint8_t* upper, const uint8_t* lower,
                                                     const uint8_t* chroma, uint8_t* out0, uint8_t* out1,
                                                     const uint8_t* gamma) {
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma));
    __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
    __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
    if constexpr (k709) {
        __m128i dLo, dHi, cLo, cHi;
        Convert709SSE2(c, &dLo, &cLo);
        Convert709SSE2(_mm_srli_si128(c, 8), &dHi, &cHi);
        c = _mm_unpacklo_epi64(cLo, cHi);
        const __m128i d16 = _mm_packs_epi32(dLo, dHi);  // one offset per pixel pair
        const __m128i dLo16 = _mm_unpacklo_epi16(d16, d16), dHi16 = _mm_unpackhi_epi16(d16, d16);
        const __m128i zero = _mm_setzero_si128();
        y0 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(y0, zero), dLo16),
                              _mm_add_epi16(_mm_unpackhi_epi8(y0, zero), dHi16));
        y1 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(y1, zero), dLo16),
                              _mm_add_epi16(_mm_unpackhi_epi8(y1, zero), dHi16));
    }
    if constexpr (kGamma) {
        alignas(16) uint8_t t[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(t), y0);
        _mm_store_si128(reinterpret_cast<__m128i*>(t + 16), y1);
        for (uint8_t& v : t)
            v = gamma[v];
        y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
        y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 16));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0), _mm_unpacklo_epi8(c, y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 16), _mm_unpackhi_epi8(c, y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1), _mm_unpacklo_epi8(c, y1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 16), _mm_unpackhi_epi8(c, y1));
}

template <bool kGamma, bool k709>
__attribute__((target("sse2"))) void ConvertSSE2(const uint8_t* luma, const uint8_t* chroma, int width,
                                                 int firstRow, int lastRow, int lumaStride, int chromaStride,
                                                 uint8_t* destination, int destinationStride,
                                                 const uint8_t* gamma) {
    const int pairs = width / 2;
    const int vectorPairs = pairs & ~7;
    ForEachRowPair(luma, chroma, firstRow, lastRow, lumaStride, chromaStride, destination, destinationStride,
                   [&](int, const uint8_t* u, const uint8_t* l, const uint8_t* c, uint8_t* o0, uint8_t* o1) {
                       for (int k = 0; k < vectorPairs; k += 8)
                           StepSSE2<kGamma, k709>(u + 2 * k, l + 2 * k, c + 2 * k, o0 + 4 * k, o1 + 4 * k,
                                                  gamma);
                       RowPairScalar<kGamma, k709>(u, l, c, o0, o1, vectorPairs, pairs, gamma);
                   });
}

// ---- AVX2 --------------------------------------------------------------------------------
//
// Sixteen pixel pairs a step for the plain and gamma kernels (the unpacks work within
// 128-bit lanes, so the inputs are spread over the lanes first); the BT.709 kernels take
// the SSE2 step twice, their cost being the arithmetic, not the moves.

template <bool kGamma>
__attribute__((target("avx2"))) inline void StepAVX2(const uint8_t* upper, const uint8_t* lower,
                                                     const uint8_t* chroma, uint8_t* out0, uint8_t* out1,
                                                     const uint8_t* gamma) {
    __m256i c = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma)), 0xD8);
    __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    if constexpr (kGamma) {
        alignas(32) uint8_t t[64];
        _mm256_store_si256(reinterpret_cast<__m256i*>(t), y0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(t + 32), y1);
        for (uint8_t& v : t)
            v = gamma[v];
        y0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t));
        y1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + 32));
    }
    y0 = _mm256_permute4x64_epi64(y0, 0xD8);
    y1 = _mm256_permute4x64_epi64(y1, 0xD8);
    // After the spread the lanes hold bytes 0-7, 16-23 and 8-15, 24-31, so the in-lane
    // unpacks give output bytes in order: low unpack pixels 0-15, high unpack 16-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0), _mm256_unpacklo_epi8(c, y0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + 32), _mm256_unpackhi_epi8(c, y0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1), _mm256_unpacklo_epi8(c, y1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + 32), _mm256_unpackhi_epi8(c, y1));
}

template <bool kGamma, bool k709>
__attribute__((target("avx2"))) void ConvertAVX2(const uint8_t* luma, const uint8_t* chroma, int width,
                                                 int firstRow, int lastRow, int lumaStride, int chromaStride,
                                                 uint8_t* destination, int destinationStride,
                                                 const uint8_t* gamma) {
    const int pairs = width / 2;
    const int vectorPairs = pairs & ~15;
    ForEachRowPair(
        luma, chroma, firstRow, lastRow, lumaStride, chromaStride, destination, destinationStride,
        [&](int, const uint8_t* u, const uint8_t* l, const uint8_t* c, uint8_t* o0, uint8_t* o1) {
            for (int k = 0; k < vectorPairs; k += 16) {
                if constexpr (k709) {
                    StepSSE2<kGamma, true>(u + 2 * k, l + 2 * k, c + 2 * k, o0 + 4 * k, o1 + 4 * k, gamma);
                    StepSSE2<kGamma, true>(u + 2 * k + 16, l + 2 * k + 16, c + 2 * k + 16, o0 + 4 * k + 32,
                                           o1 + 4 * k + 32, gamma);
                } else {
                    StepAVX2<kGamma>(u + 2 * k, l + 2 * k, c + 2 * k, o0 + 4 * k, o1 + 4 * k, gamma);
                }
            }
            RowPairScalar<kGamma, k709>(u, l, c, o0, o1, vectorPairs, pairs, gamma);
        });
    _mm256_zeroupper();  // the caller's code may use SSE instructions (the compiler leaves it out here)
}

// ---- Dithered kernels, vector ---------------------------------------------------------
//
// A row pair is converted by the vector kernel first; its seed for the next row pair is
// summed from the converted bytes, and the noise is added in runs: between two jumps the
// noise index moves by 2 a pixel pair, so a run of eight pairs reads 16 consecutive noise
// bytes for each luma row and 16 for the chroma, laid out as the '2vuy' bytes are.

// Noise values to the byte changes: 1 adds one, 2 takes one away, both saturating.
__attribute__((target("sse2"))) inline __m128i AddNoise(__m128i v, __m128i noise) {
    const __m128i one = _mm_set1_epi8(1);
    return _mm_subs_epu8(_mm_adds_epu8(v, _mm_and_si128(noise, one)),
                         _mm_and_si128(_mm_srli_epi16(noise, 1), one));
}

// Sums of the row pair's converted bytes: cb + y0 + y2 and cr + y1 + y3 over every pair.
__attribute__((target("sse2"))) inline uint32_t RowPairSeed(const uint8_t* out0, const uint8_t* out1,
                                                            int pairs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi32(0x0000FFFF),
                  second = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    const __m128i yEven = _mm_set1_epi32(0x0000FF00),
                  yOdd = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    __m128i a = zero, b = zero;
    int k = 0;
    for (; k + 4 <= pairs; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out0 + 4 * k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out1 + 4 * k));
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_and_si128(x, first), zero));
        a = _mm_add_epi64(a, _mm_sad_epu8(_mm_and_si128(y, yEven), zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(_mm_and_si128(x, second), zero));
        b = _mm_add_epi64(b, _mm_sad_epu8(_mm_and_si128(y, yOdd), zero));
    }
    uint32_t sa = static_cast<uint32_t>(_mm_cvtsi128_si32(a) + _mm_cvtsi128_si32(_mm_srli_si128(a, 8)));
    uint32_t sb = static_cast<uint32_t>(_mm_cvtsi128_si32(b) + _mm_cvtsi128_si32(_mm_srli_si128(b, 8)));
    for (; k < pairs; ++k) {
        sa += static_cast<uint32_t>(out0[4 * k] + out0[4 * k + 1] + out1[4 * k + 1]);
        sb += static_cast<uint32_t>(out0[4 * k + 2] + out0[4 * k + 3] + out1[4 * k + 3]);
    }
    return sa + (sb << 8);
}

// The noise of one row pair from noise index p on; returns the index after the last pair.
__attribute__((target("sse2"))) inline uint32_t AddRowPairNoise(uint8_t* out0, uint8_t* out1, int pairs,
                                                                uint32_t p) {
    int k = 0;
    const int firstRun = pairs % 8;
    for (; k < firstRun; ++k) {  // a short first run, pair by pair as the plain kernel
        uint8_t* a = out0 + 4 * k;
        uint8_t* b = out1 + 4 * k;
        a[1] = Dither(a[1], kNoise[p]);
        a[3] = Dither(a[3], kNoise[p + 1]);
        b[1] = Dither(b[1], kNoise[p + 16]);
        b[3] = Dither(b[3], kNoise[p + 17]);
        a[0] = b[0] = Dither(a[0], kNoise[p + 32]);
        a[2] = b[2] = Dither(a[2], kNoise[p + 33]);
        p = ((pairs - k) % 8 == 1) ? ((p + 34) & 0xFFF) : p + 2;
    }
    for (; k < pairs; k += 8) {
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNoise.data() + p));
        const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNoise.data() + p + 16));
        const __m128i chroma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNoise.data() + p + 32));
        __m128i* a = reinterpret_cast<__m128i*>(out0 + 4 * k);
        __m128i* b = reinterpret_cast<__m128i*>(out1 + 4 * k);
        _mm_storeu_si128(a, AddNoise(_mm_loadu_si128(a), _mm_unpacklo_epi8(chroma, upper)));
        _mm_storeu_si128(a + 1, AddNoise(_mm_loadu_si128(a + 1), _mm_unpackhi_epi8(chroma, upper)));
        _mm_storeu_si128(b, AddNoise(_mm_loadu_si128(b), _mm_unpacklo_epi8(chroma, lower)));
        _mm_storeu_si128(b + 1, AddNoise(_mm_loadu_si128(b + 1), _mm_unpackhi_epi8(chroma, lower)));
        p = (p + 14 + 34) & 0xFFF;
    }
    return p;
}

// Convert is the vector kernel without dither for the same gamma and BT.709 choice.
template <Yuv420To2vuyKernel Convert>
__attribute__((target("sse2"))) void DitherVector(const uint8_t* luma, const uint8_t* chroma, int width,
                                                  int firstRow, int lastRow, int lumaStride, int chromaStride,
                                                  uint8_t* destination, int destinationStride,
                                                  const uint8_t* gamma) {
    if (lastRow - firstRow < 2 || firstRow < 0) return;
    const int pairs = width / 2;
    uint32_t p = row_seed_LUT[(firstRow / 2) & 31];
    for (int row = firstRow; row + 2 <= lastRow; row += 2) {
        Convert(luma, chroma, width, row, row + 2, lumaStride, chromaStride, destination, destinationStride,
                gamma);
        uint8_t* out0 = destination + static_cast<ptrdiff_t>(row) * destinationStride;
        uint8_t* out1 = out0 + destinationStride;
        const uint32_t seed = row_seed_LUT[((row + 2) / 2) & 31] + RowPairSeed(out0, out1, pairs);
        AddRowPairNoise(out0, out1, pairs, p);
        p = seed & 0xFFF;
    }
}

constexpr KernelVariant<Yuv420To2vuyKernels> kVariants[] = {
    {"plain",
     0,
     {yuv420_to_2vuy_Scalar, yuv420_to_2vuy_gamma_Scalar, yuv420_to_2vuy_709to601_Scalar,
      yuv420_to_2vuy_709to601_gamma_Scalar, dither_420_to_2vuy_Scalar, dither_420_to_2vuy_gamma_Scalar,
      dither_420_to_2vuy_709to601_Scalar, dither_420_to_2vuy_709to601_gamma_Scalar}},
    {"sse2",
     kCPUSSE2,
     {ConvertSSE2<false, false>, ConvertSSE2<true, false>, ConvertSSE2<false, true>, ConvertSSE2<true, true>,
      DitherVector<ConvertSSE2<false, false>>, DitherVector<ConvertSSE2<true, false>>,
      DitherVector<ConvertSSE2<false, true>>, DitherVector<ConvertSSE2<true, true>>}},
    {"avx2",
     kCPUAVX2 | kCPUSSE2,
     {ConvertAVX2<false, false>, ConvertAVX2<true, false>, ConvertAVX2<false, true>, ConvertAVX2<true, true>,
      DitherVector<ConvertAVX2<false, false>>, DitherVector<ConvertAVX2<true, false>>,
      DitherVector<ConvertAVX2<false, true>>, DitherVector<ConvertAVX2<true, true>>}},
};

constinit KernelFamily<Yuv420To2vuyKernels> kFamily{"yuv420 to 2vuy", kVariants};

}  // namespace

const std::array<uint8_t, 4144> MT_noise_new = MakeNoise();
const std::array<uint8_t, 258> LUT_clip = MakeClip();

#define VISTREL_2VUY_KERNEL(name, gamma, from709, dither)                                                   \
    void name(const uint8_t* luma, const uint8_t* chroma, int width, int firstRow, int lastRow,             \
              int lumaStride, int chromaStride, uint8_t* destination, int destinationStride,                \
              const uint8_t* gammaTable) {                                                                  \
        if constexpr (dither)                                                                               \
            DitherScalar<gamma, from709>(luma, chroma, width, firstRow, lastRow, lumaStride, chromaStride,  \
                                         destination, destinationStride, gammaTable);                       \
        else                                                                                                \
            ConvertScalar<gamma, from709>(luma, chroma, width, firstRow, lastRow, lumaStride, chromaStride, \
                                          destination, destinationStride, gammaTable);                      \
    }

VISTREL_2VUY_KERNEL(yuv420_to_2vuy_Scalar, false, false, false)
VISTREL_2VUY_KERNEL(yuv420_to_2vuy_gamma_Scalar, true, false, false)
VISTREL_2VUY_KERNEL(yuv420_to_2vuy_709to601_Scalar, false, true, false)
VISTREL_2VUY_KERNEL(yuv420_to_2vuy_709to601_gamma_Scalar, true, true, false)
VISTREL_2VUY_KERNEL(dither_420_to_2vuy_Scalar, false, false, true)
VISTREL_2VUY_KERNEL(dither_420_to_2vuy_gamma_Scalar, true, false, true)
VISTREL_2VUY_KERNEL(dither_420_to_2vuy_709to601_Scalar, false, true, true)
VISTREL_2VUY_KERNEL(dither_420_to_2vuy_709to601_gamma_Scalar, true, true, true)

#undef VISTREL_2VUY_KERNEL

const KernelFamily<Yuv420To2vuyKernels>& Yuv420To2vuyFamily() {
    return kFamily;
}

}  // namespace h264
