// The unscaled-width ARGB walk: the plain version, one step per pixel as the converters take it, an AVX2
// one that builds eight pixels at a time with table gathers, and an AVX-512 one that builds sixty-four at
// a time with permutes: the chroma tables as 256-entry word lookups, the pin table reduced to 256 entries
// (YUVWalkPinSpan) as a byte lookup after the clamp that packing to bytes gives.
#include "codecs/base/transfer/yuv_rgb_walk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/base/transfer/yuv_samples.h"
#include "host/core/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_YUV_WALK_AVX2 1
#define VISTREL_YUV_WALK_AVX512 1
#endif

namespace {

using namespace yuv;

// The byte of a luma sample that holds its value: 4:1:0 samples are big-endian 16-bit words.
template <Family F>
constexpr uint32_t kLumaByte = F == Family::k410 ? 1 : 0;

constexpr int kBlockGroups = 4;  // eight pixels
constexpr int kBlockPixels = 8;

template <Family F>
int32_t WalkPlain(YUVWalkRecord* w, int32_t groups) {
    const uint8_t* const pin = w->pin;
    const uint8_t* d = w->dither;
    uint8_t* out = w->out;
    uint32_t lumaAt = w->lumaAt, chromaAt = w->chromaAt;
    int32_t done = 0;
    for (; done + kBlockGroups <= groups && d + kBlockPixels <= w->limit; done += kBlockGroups) {
        for (int k = 0; k < kBlockPixels; k += 2) {
            const int cb = Chroma<F>(w->cb, chromaAt), cr = Chroma<F>(w->cr, chromaAt);
            const int blue = w->cbToBlue[cb], green = w->cbToGreen[cb] + w->crToGreen[cr],
                      red = w->crToRed[cr];
            for (int half = 0; half < 2; ++half) {
                const int y = w->luma[lumaAt + kLumaByte<F>] + d[half];
                StoreBE32(out, 0xFF000000u | uint32_t{pin[y + red]} << 16 | uint32_t{pin[y + green]} << 8 |
                                   pin[y + blue]);
                out += 4;
                lumaAt += kLumaStep<F>;
            }
            d += 2;
            chromaAt += kChromaStep<F>;
        }
    }
    w->dither = d;
    w->out = out;
    w->lumaAt = lumaAt;
    w->chromaAt = chromaAt;
    return done;
}

#ifdef VISTREL_YUV_WALK_AVX2

// Four chroma samples of consecutive pairs, as 32-bit lanes.
template <Family F>
__attribute__((target("avx2"))) inline __m128i ChromaLanes(const uint8_t* p) {
    if constexpr (!kPacked<F>) {
        int32_t four;
        std::memcpy(&four, p, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    } else {
        return _mm_setr_epi32(Chroma<F>(p, 0), Chroma<F>(p, 4), Chroma<F>(p, 8), Chroma<F>(p, 12));
    }
}

// A 16-bit table entry per lane, sign-extended.
__attribute__((target("avx2"))) inline __m128i Entries(const int16_t* table, __m128i index) {
    const __m128i raw = _mm_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2);
    return _mm_srai_epi32(_mm_slli_epi32(raw, 16), 16);
}

// A byte of the pin table per lane.
__attribute__((target("avx2"))) inline __m256i Pinned(const uint8_t* pin, __m256i index) {
    return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(pin), index, 1),
                            _mm256_set1_epi32(0xFF));
}

template <Family F>
__attribute__((target("avx2"))) int32_t WalkAVX2(YUVWalkRecord* w, int32_t groups) {
    const uint8_t* const pin = w->pin;
    const uint8_t* d = w->dither;
    uint8_t* out = w->out;
    uint32_t lumaAt = w->lumaAt, chromaAt = w->chromaAt;
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i alpha = _mm256_set1_epi32(0xFF);
    // Luma bytes two apart: from bytes 0..7 and 7..14 of the samples, those at 0, 2, ..., 14.
    const __m128i everyOther = _mm_setr_epi8(0, 2, 4, 6, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t done = 0;
    for (; done + kBlockGroups <= groups && d + kBlockPixels <= w->limit; done += kBlockGroups) {
        const uint8_t* l = w->luma + lumaAt + kLumaByte<F>;
        __m128i luma8;
        if constexpr (F == Family::k420) {
            luma8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l));
        } else {
            const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l));
            const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + 7));
            luma8 = _mm_shuffle_epi8(_mm_unpacklo_epi64(lo, hi), everyOther);
        }
        const __m256i y =
            _mm256_add_epi32(_mm256_cvtepu8_epi32(luma8),
                             _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d))));
        const __m128i cb = ChromaLanes<F>(w->cb + chromaAt), cr = ChromaLanes<F>(w->cr + chromaAt);
        const __m128i blue4 = Entries(w->cbToBlue, cb);
        const __m128i green4 = _mm_add_epi32(Entries(w->cbToGreen, cb), Entries(w->crToGreen, cr));
        const __m128i red4 = Entries(w->crToRed, cr);
        const __m256i blue = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(blue4), pairs);
        const __m256i green = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(green4), pairs);
        const __m256i red = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(red4), pairs);
        const __m256i b = Pinned(pin, _mm256_add_epi32(y, blue));
        const __m256i g = Pinned(pin, _mm256_add_epi32(y, green));
        const __m256i r = Pinned(pin, _mm256_add_epi32(y, red));
        // Memory order alpha, red, green, blue: on this little-endian processor the lane's low byte first.
        const __m256i px =
            _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(r, 8)),
                            _mm256_or_si256(_mm256_slli_epi32(g, 16), _mm256_slli_epi32(b, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
        out += 4 * kBlockPixels;
        d += kBlockPixels;
        lumaAt += kBlockPixels * kLumaStep<F>;
        chromaAt += (kBlockPixels / 2) * kChromaStep<F>;
    }
    w->dither = d;
    w->out = out;
    w->lumaAt = lumaAt;
    w->chromaAt = chromaAt;
    return done;
}

#endif

#ifdef VISTREL_YUV_WALK_AVX512

#define VISTREL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

constexpr int kWideGroups = 32;  // sixty-four pixels
constexpr int kWidePixels = 64;

// 64 bytes from p, those outside bytes [first, end) of the load left unread (zero).
VISTREL_AVX512 inline __m512i LoadSome(const uint8_t* p, int first, int end) {
    const __mmask64 all = ~__mmask64{0};
    const __mmask64 m = (end >= 64 ? all : (__mmask64{1} << end) - 1) & (all << first);
    return _mm512_maskz_loadu_epi8(m, p);
}

// Bytes k, k + step, k + 2 step, ... of two registers (128 bytes) into the low bytes of 16-bit lanes, the
// high bytes zero.
template <int First, int Step>
struct Spread {
    alignas(64) uint8_t index[64];
    constexpr Spread() : index() {
        for (int i = 0; i < 32; ++i) {
            index[2 * i] = static_cast<uint8_t>(First + Step * i);
            index[2 * i + 1] = 0;
        }
    }
};

template <int First, int Step>
VISTREL_AVX512 inline __m512i SpreadWords(__m512i lo, __m512i hi) {
    static constexpr Spread<First, Step> kSpread;
    return _mm512_and_si512(_mm512_permutex2var_epi8(lo, _mm512_load_si512(kSpread.index), hi),
                            _mm512_set1_epi16(0xFF));
}

// The luma values of sixty-four pixels from the row's byte offset `at`, in 16-bit lanes (pixels 0..31 and
// 32..63), reading only the bytes the plain walk reads and those between them.
template <Family F>
VISTREL_AVX512 inline void Luma64(const uint8_t* row, uint32_t at, __m512i* first, __m512i* second) {
    const uint8_t* p = row + at;
    if constexpr (F == Family::k420) {
        *first = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        *second = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
    } else {
        // Every other byte of 128: the samples at 0, 2, ..., 126 (4:2:2) or 1, 3, ..., 127 (4:1:0 words).
        constexpr int b = static_cast<int>(kLumaByte<F>);
        const __m512i lo = LoadSome(p, b, 64), hi = LoadSome(p + 64, 0, 63 + b);
        *first = SpreadWords<b, 2>(lo, hi);
        *second = SpreadWords<64 + b, 2>(lo, hi);
    }
}

// The chroma samples of thirty-two pairs from byte offset `at`, as unsigned table indices in 16-bit lanes
// (signed chroma with its top bit flipped: the tables are read from 128 entries before their pointer).
template <Family F>
VISTREL_AVX512 inline __m512i Chroma32(const uint8_t* row, uint32_t at) {
    const uint8_t* p = row + at;
    if constexpr (!kPacked<F>) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    } else {
        // Every fourth byte of 125.
        const __m512i words = SpreadWords<0, 4>(_mm512_loadu_si512(p), LoadSome(p + 64, 0, 61));
        return kSigned<F> ? _mm512_xor_si512(words, _mm512_set1_epi16(0x80)) : words;
    }
}

// A 256-entry table of 16-bit values per lane: four 64-entry lookups chosen by bits 6 and 7 of the index.
VISTREL_AVX512 inline __m512i Words256(const int16_t* t, __m512i index) {
    const __m512i a = _mm512_permutex2var_epi16(_mm512_loadu_si512(t), index, _mm512_loadu_si512(t + 32));
    const __m512i b =
        _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 64), index, _mm512_loadu_si512(t + 96));
    const __m512i c =
        _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 128), index, _mm512_loadu_si512(t + 160));
    const __m512i d =
        _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 192), index, _mm512_loadu_si512(t + 224));
    const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
    return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, a, b),
                                   _mm512_mask_blend_epi16(bit6, c, d));
}

// The pin span's byte per lane of sixty-four clamped indices.
VISTREL_AVX512 inline __m512i Pinned64(const __m512i (&span)[4], __m512i index) {
    const __m512i lo = _mm512_permutex2var_epi8(span[0], index, span[1]);
    const __m512i hi = _mm512_permutex2var_epi8(span[2], index, span[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), lo, hi);
}

// One component of sixty-four pixels: luma, dither and the pair's contribution, clamped to the span by the
// packing to bytes, through the span.
VISTREL_AVX512 inline __m512i Component64(const __m512i (&span)[4], __m512i yLo, __m512i yHi, __m512i pairs,
                                          __m512i twiceLo, __m512i twiceHi, __m512i lanes) {
    const __m512i lo = _mm512_add_epi16(yLo, _mm512_permutexvar_epi16(twiceLo, pairs));
    const __m512i hi = _mm512_add_epi16(yHi, _mm512_permutexvar_epi16(twiceHi, pairs));
    return Pinned64(span, _mm512_maskz_permutexvar_epi64(0xFF, lanes, _mm512_packus_epi16(lo, hi)));
}

template <Family F>
VISTREL_AVX512 int32_t WalkAVX512(YUVWalkRecord* w, int32_t groups) {
    if (w->pinSpan == nullptr) return WalkAVX2<F>(w, groups);
    const uint8_t* d = w->dither;
    uint8_t* out = w->out;
    uint32_t lumaAt = w->lumaAt, chromaAt = w->chromaAt;
    int32_t done = 0;
    if (groups >= kWideGroups && d + kWidePixels <= w->limit) {
        const __m512i span[4] = {_mm512_loadu_si512(w->pinSpan), _mm512_loadu_si512(w->pinSpan + 64),
                                 _mm512_loadu_si512(w->pinSpan + 128), _mm512_loadu_si512(w->pinSpan + 192)};
        const ptrdiff_t move = kSigned<F> ? -128 : 0;
        const int16_t* const cbToBlue = w->cbToBlue + move;
        const int16_t* const cbToGreen = w->cbToGreen + move;
        const int16_t* const crToRed = w->crToRed + move;
        const int16_t* const crToGreen = w->crToGreen + move;
        const __m512i low = _mm512_set1_epi16(static_cast<int16_t>(w->pinLow));
        // Each pair's value twice, for the first and the second thirty-two pixels.
        alignas(64) static constexpr uint16_t kTwice[64] = {
            0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
            11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21,
            22, 22, 23, 23, 24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31};
        const __m512i twiceLo = _mm512_load_si512(kTwice), twiceHi = _mm512_load_si512(kTwice + 32);
        // Packing two registers of words to bytes interleaves their 128-bit lanes; this puts them back.
        const __m512i lanes = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        // Sixteen ARGB pixels from the R, G and B bytes at 16k..16k+15: R and G into bytes 1 and 2 of each
        // pixel, then B into byte 3; the alpha byte 0 is or-ed in.
        alignas(64) static constexpr uint8_t kRG[4][64] = {
#define VISTREL_RG(k, j) 0, static_cast<uint8_t>(16 * (k) + (j)), static_cast<uint8_t>(64 + 16 * (k) + (j)), 0
#define VISTREL_RG16(k)                                                                                \
    VISTREL_RG(k, 0), VISTREL_RG(k, 1), VISTREL_RG(k, 2), VISTREL_RG(k, 3), VISTREL_RG(k, 4),          \
        VISTREL_RG(k, 5), VISTREL_RG(k, 6), VISTREL_RG(k, 7), VISTREL_RG(k, 8), VISTREL_RG(k, 9),      \
        VISTREL_RG(k, 10), VISTREL_RG(k, 11), VISTREL_RG(k, 12), VISTREL_RG(k, 13), VISTREL_RG(k, 14), \
        VISTREL_RG(k, 15)
            {VISTREL_RG16(0)}, {VISTREL_RG16(1)}, {VISTREL_RG16(2)}, {VISTREL_RG16(3)}};
        alignas(64) static constexpr uint8_t kB[4][64] = {
#define VISTREL_B(k, j)                                                      \
    0, static_cast<uint8_t>(4 * (j) + 1), static_cast<uint8_t>(4 * (j) + 2), \
        static_cast<uint8_t>(64 + 16 * (k) + (j))
#define VISTREL_B16(k)                                                                                    \
    VISTREL_B(k, 0), VISTREL_B(k, 1), VISTREL_B(k, 2), VISTREL_B(k, 3), VISTREL_B(k, 4), VISTREL_B(k, 5), \
        VISTREL_B(k, 6), VISTREL_B(k, 7), VISTREL_B(k, 8), VISTREL_B(k, 9), VISTREL_B(k, 10),             \
        VISTREL_B(k, 11), VISTREL_B(k, 12), VISTREL_B(k, 13), VISTREL_B(k, 14), VISTREL_B(k, 15)
            {VISTREL_B16(0)}, {VISTREL_B16(1)}, {VISTREL_B16(2)}, {VISTREL_B16(3)}};
#undef VISTREL_RG
#undef VISTREL_RG16
#undef VISTREL_B
#undef VISTREL_B16
        const __m512i alpha = _mm512_set1_epi32(0xFF);
        for (; done + kWideGroups <= groups && d + kWidePixels <= w->limit; done += kWideGroups) {
            __m512i yLo, yHi;
            Luma64<F>(w->luma, lumaAt, &yLo, &yHi);
            // Luma plus dither less the span's low index, for pixels 0..31 and 32..63.
            yLo = _mm512_sub_epi16(
                _mm512_add_epi16(
                    yLo, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)))),
                low);
            yHi = _mm512_sub_epi16(
                _mm512_add_epi16(
                    yHi, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32)))),
                low);
            const __m512i cb = Chroma32<F>(w->cb, chromaAt), cr = Chroma32<F>(w->cr, chromaAt);
            const __m512i blue = Words256(cbToBlue, cb);
            const __m512i green = _mm512_add_epi16(Words256(cbToGreen, cb), Words256(crToGreen, cr));
            const __m512i red = Words256(crToRed, cr);
            const __m512i r = Component64(span, yLo, yHi, red, twiceLo, twiceHi, lanes);
            const __m512i g = Component64(span, yLo, yHi, green, twiceLo, twiceHi, lanes);
            const __m512i b = Component64(span, yLo, yHi, blue, twiceLo, twiceHi, lanes);
            for (int k = 0; k < 4; ++k) {
                const __m512i rg = _mm512_permutex2var_epi8(r, _mm512_load_si512(kRG[k]), g);
                const __m512i px =
                    _mm512_or_si512(_mm512_permutex2var_epi8(rg, _mm512_load_si512(kB[k]), b), alpha);
                _mm512_storeu_si512(out + 64 * k, px);
            }
            out += 4 * kWidePixels;
            d += kWidePixels;
            lumaAt += kWidePixels * kLumaStep<F>;
            chromaAt += (kWidePixels / 2) * kChromaStep<F>;
        }
        w->dither = d;
        w->out = out;
        w->lumaAt = lumaAt;
        w->chromaAt = chromaAt;
    }
    return done + WalkAVX2<F>(w, groups - done);
}

#undef VISTREL_AVX512

#endif

constexpr KernelVariant<YUVWalkKernels> kVariants[] = {
    {"plain",
     0,
     {WalkPlain<Family::k410>, WalkPlain<Family::k420>, WalkPlain<Family::k422Unsigned>,
      WalkPlain<Family::k422Signed>}},
#ifdef VISTREL_YUV_WALK_AVX2
    {"avx2",
     kCPUAVX2,
     {WalkAVX2<Family::k410>, WalkAVX2<Family::k420>, WalkAVX2<Family::k422Unsigned>,
      WalkAVX2<Family::k422Signed>}},
#endif
#ifdef VISTREL_YUV_WALK_AVX512
    {"avx512vbmi",
     kCPUAVX2 | kCPUAVX512VBMI,
     {WalkAVX512<Family::k410>, WalkAVX512<Family::k420>, WalkAVX512<Family::k422Unsigned>,
      WalkAVX512<Family::k422Signed>}},
#endif
};

constinit KernelFamily<YUVWalkKernels> kYUVWalk{"YUV to ARGB walk", kVariants};

}  // namespace

const KernelFamily<YUVWalkKernels>& YUVWalkFamily() {
    return kYUVWalk;
}

bool YUVWalkPinSpan(const uint8_t* pin, const int16_t* cbToBlue, const int16_t* cbToGreen,
                    const int16_t* crToRed, const int16_t* crToGreen, bool signedChroma,
                    const uint8_t* dither, const uint8_t* limit, uint8_t* span, int32_t* low) {
    if (dither == nullptr || limit <= dither) return false;
    const auto [dMin, dMax] = std::minmax_element(dither, limit);
    // The lowest and highest contribution of each component over the chroma a sample can hold.
    const int first = signedChroma ? -128 : 0;
    const auto range = [first](const int16_t* t) {
        const auto [a, b] = std::minmax_element(t + first, t + first + 256);
        return std::pair<int, int>{*a, *b};
    };
    const auto [blueMin, blueMax] = range(cbToBlue);
    const auto [cbGreenMin, cbGreenMax] = range(cbToGreen);
    const auto [crGreenMin, crGreenMax] = range(crToGreen);
    const auto [redMin, redMax] = range(crToRed);
    const int contributionMin = std::min({blueMin, cbGreenMin + crGreenMin, redMin});
    const int contributionMax = std::max({blueMax, cbGreenMax + crGreenMax, redMax});
    // The vector walk sums in 16-bit lanes.
    constexpr int kReach = 8192;
    if (contributionMin < -kReach || contributionMax > kReach) return false;
    const int lowest = *dMin + contributionMin, highest = 255 + *dMax + contributionMax;
    // The last index of the run the table starts with and the first of the run it ends with.
    int l = lowest, h = highest;
    while (l < highest && pin[l + 1] == pin[lowest])
        ++l;
    while (h > l && pin[h - 1] == pin[highest])
        --h;
    if (h - l > 255) return false;
    for (int k = 0; k < 256; ++k)
        span[k] = pin[std::min(l + k, h)];
    *low = l;
    return true;
}
