// The unscaled-width ARGB walk: the plain version, one step per pixel as the converters take it; SSE4.1 and
// AVX2 ones that build eight and sixteen pixels at a time by multiply-adds (the chroma contributions in
// 32-bit lanes, one per pair, the pin table as a rounded 16-bit multiply whose clamp is the packing to
// bytes); and an AVX-512 one that builds sixty-four at a time with permutes: the chroma tables as 256-entry
// word lookups, the pin table reduced to 256 entries (YUVWalkPinSpan) as a byte lookup after the clamp that
// packing to bytes gives.
#include "codecs/base/transfer/yuv_rgb_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codecs/base/transfer/yuv_samples.h"
#include "host/core/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_YUV_WALK_X86 1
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

#ifdef VISTREL_YUV_WALK_X86

#define VISTREL_SSE41 __attribute__((target("sse4.1")))
#define VISTREL_AVX2 __attribute__((target("avx2")))

// Where a packed row's bytes lie: '2vuy' is Cb Y0 Cr Y1, 'yuvs' and 'yuvu' are Y0 Cb Y1 Cr. (Planar
// families take kCbFirst.)
enum class Layout { kCbFirst, kLumaFirst };

// Whether the luma value is the high byte of its 16-bit unit ('2vuy'; a 4:1:0 word's low byte, big-endian)
// and how far before the luma pointer that unit starts (a packed row's pointer is at the luma byte).
template <Family F, Layout L>
constexpr bool kLumaHigh = F == Family::k410 || (kPacked<F> && L == Layout::kCbFirst);
template <Family F, Layout L>
constexpr int kLumaBack = kPacked<F> && L == Layout::kCbFirst ? 1 : 0;
// How far before the Cb pointer its pair starts.
template <Layout L>
constexpr int kCbBack = L == Layout::kCbFirst ? 0 : 1;

// The rows a run reads, held apart from the record so that the stores of the output (which may alias
// anything) do not make the compiler reload them.
struct Rows {
    const uint8_t* luma;
    const uint8_t* cb;
    const uint8_t* cr;
};

// Eight pixels' samples: luma per pixel and the chroma of the pairs (Cb, Cr, Cb, Cr, ..., less 128), each
// in 16-bit lanes.
struct Samples8 {
    __m128i luma, chroma;
};

template <Family F, Layout L, bool Dither>
VISTREL_SSE41 inline Samples8 Load8(const Rows& rows, uint32_t lumaAt, uint32_t chromaAt, const uint8_t* d) {
    Samples8 s;
    if constexpr (F == Family::k420) {
        s.luma = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.luma + lumaAt)));
    } else {
        const __m128i v =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.luma + lumaAt - kLumaBack<F, L>));
        s.luma = kLumaHigh<F, L> ? _mm_srli_epi16(v, 8) : _mm_and_si128(v, _mm_set1_epi16(0xFF));
    }
    if constexpr (Dither)
        s.luma = _mm_add_epi16(s.luma, _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d))));
    const __m128i half = _mm_set1_epi16(128);
    if constexpr (!kPacked<F>) {
        int32_t cb, cr;
        std::memcpy(&cb, rows.cb + chromaAt, 4);
        std::memcpy(&cr, rows.cr + chromaAt, 4);
        s.chroma = _mm_sub_epi16(_mm_cvtepu8_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cb), _mm_cvtsi32_si128(cr))),
                                 half);
    } else {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.cb + chromaAt - kCbBack<L>));
        if constexpr (kSigned<F>) {
            s.chroma = L == Layout::kLumaFirst ? _mm_srai_epi16(v, 8) : _mm_srai_epi16(_mm_slli_epi16(v, 8), 8);
        } else if constexpr (L == Layout::kLumaFirst) {
            s.chroma = _mm_sub_epi16(_mm_srli_epi16(v, 8), half);
        } else {
            s.chroma = _mm_sub_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), half);
        }
    }
    return s;
}

// Sixteen pixels' samples in 256-bit registers. A packed row is loaded with its 64-bit quarters in the
// order 0, 2, 1, 3 (pixels 0-3 and 8-11 in the low lane), so that the lane-wise interleave of the output
// gives pixels 0-7 and then 8-15 (Permuted); the planar families are loaded in order.
struct Samples16 {
    __m256i luma, chroma;
};
template <Family F>
constexpr bool kPermuted = kPacked<F>;

template <Family F, Layout L, bool Dither, bool Shared>
VISTREL_AVX2 inline Samples16 Load16(const Rows& rows, uint32_t lumaAt, uint32_t chromaAt, const uint8_t* d) {
    Samples16 s;
    __m256i packed = _mm256_setzero_si256();
    if constexpr (F == Family::k420) {
        s.luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.luma + lumaAt)));
    } else {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.luma + lumaAt - kLumaBack<F, L>));
        if constexpr (kPermuted<F>) v = _mm256_permute4x64_epi64(v, 0xD8);
        packed = v;
        s.luma = kLumaHigh<F, L> ? _mm256_srli_epi16(v, 8) : _mm256_and_si256(v, _mm256_set1_epi16(0xFF));
    }
    if constexpr (Dither) {
        __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        if constexpr (kPermuted<F>) t = _mm_shuffle_epi32(t, 0xD8);
        s.luma = _mm256_add_epi16(s.luma, _mm256_cvtepu8_epi16(t));
    }
    const __m256i half = _mm256_set1_epi16(128);
    if constexpr (!kPacked<F>) {
        const __m128i cb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.cb + chromaAt));
        const __m128i cr = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.cr + chromaAt));
        s.chroma = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cb, cr)), half);
    } else {
        // The chroma of the pairs, from the luma's load when the run starts on a pair (Shared).
        __m256i v = packed;
        if constexpr (!Shared)
            v = _mm256_permute4x64_epi64(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.cb + chromaAt - kCbBack<L>)), 0xD8);
        if constexpr (kSigned<F>) {
            s.chroma = L == Layout::kLumaFirst ? _mm256_srai_epi16(v, 8)
                                               : _mm256_srai_epi16(_mm256_slli_epi16(v, 8), 8);
        } else if constexpr (L == Layout::kLumaFirst) {
            s.chroma = _mm256_sub_epi16(_mm256_srli_epi16(v, 8), half);
        } else {
            s.chroma = _mm256_sub_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0xFF)), half);
        }
    }
    return s;
}

// The arithmetic's terms in registers, once per run: for the blue and red contributions (Cb lanes blue,
// Cr lanes red) and for the two parts of green, the whole and the fraction of each lane's coefficient.
struct Terms8 {
    __m128i wholeBR, fractionBR, wholeG, fractionG, lift, slope;
};
struct Terms16 {
    __m256i wholeBR, fractionBR, wholeG, fractionG, lift, slope;
};

inline int32_t LanePair(int16_t cbLane, int16_t crLane) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(crLane)) << 16 |
                                static_cast<uint16_t>(cbLane));
}

VISTREL_SSE41 inline Terms8 TermsOf8(const YUVWalkArithmetic& a) {
    return {_mm_set1_epi32(LanePair(a.whole[0], a.whole[3])), _mm_set1_epi32(LanePair(a.fraction[0], a.fraction[3])),
            _mm_set1_epi32(LanePair(a.whole[1], a.whole[2])), _mm_set1_epi32(LanePair(a.fraction[1], a.fraction[2])),
            _mm_set1_epi16(a.lift), _mm_set1_epi16(a.slope)};
}
VISTREL_AVX2 inline Terms16 TermsOf16(const YUVWalkArithmetic& a) {
    return {_mm256_set1_epi32(LanePair(a.whole[0], a.whole[3])),
            _mm256_set1_epi32(LanePair(a.fraction[0], a.fraction[3])),
            _mm256_set1_epi32(LanePair(a.whole[1], a.whole[2])),
            _mm256_set1_epi32(LanePair(a.fraction[1], a.fraction[2])), _mm256_set1_epi16(a.lift),
            _mm256_set1_epi16(a.slope)};
}

// Each lane's chroma times its coefficient, rounded: c * whole + ((c * fraction + 0x4000) >> 15), whole
// being -1, 0 or 1 (a sign).
VISTREL_SSE41 inline __m128i Scaled(__m128i c, __m128i whole, __m128i fraction) {
    return _mm_add_epi16(_mm_sign_epi16(c, whole), _mm_mulhrs_epi16(c, fraction));
}
VISTREL_AVX2 inline __m256i Scaled(__m256i c, __m256i whole, __m256i fraction) {
    return _mm256_add_epi16(_mm256_sign_epi16(c, whole), _mm256_mulhrs_epi16(c, fraction));
}

// A component per pixel before the clamp (which the packing to bytes gives): the pin table at luma (with
// dither) plus the contribution.
VISTREL_SSE41 inline __m128i Pinned(__m128i y, __m128i contribution, __m128i slope) {
    const __m128i v = _mm_add_epi16(y, contribution);
    return _mm_add_epi16(v, _mm_mulhrs_epi16(v, slope));
}
VISTREL_AVX2 inline __m256i Pinned(__m256i y, __m256i contribution, __m256i slope) {
    const __m256i v = _mm256_add_epi16(y, contribution);
    return _mm256_add_epi16(v, _mm256_mulhrs_epi16(v, slope));
}

// Eight pixels: their samples in, eight ARGB words out (as bytes A, R, G, B each).
template <Family F, Layout L, bool Dither>
VISTREL_SSE41 inline void Step8(const Rows& rows, const Terms8& t, uint32_t lumaAt, uint32_t chromaAt,
                                const uint8_t* d, uint8_t* out) {
    const Samples8 s = Load8<F, L, Dither>(rows, lumaAt, chromaAt, d);
    const __m128i y = _mm_add_epi16(s.luma, t.lift);
    // Blue in the Cb lanes and red in the Cr lanes; the two parts of green, summed per pair; each then in
    // both pixels of its pair.
    const __m128i br = Scaled(s.chroma, t.wholeBR, t.fractionBR);
    const __m128i g = _mm_madd_epi16(Scaled(s.chroma, t.wholeG, t.fractionG), _mm_set1_epi16(1));
    const __m128i low = _mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m128i blue = _mm_shuffle_epi8(br, low), green = _mm_shuffle_epi8(g, low);
    const __m128i red = _mm_shuffle_epi8(br, _mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    // R and B bytes, alpha and G bytes, then their pairs.
    const __m128i rb = _mm_packus_epi16(Pinned(y, red, t.slope), Pinned(y, blue, t.slope));
    const __m128i ag = _mm_packus_epi16(_mm_set1_epi16(0xFF), Pinned(y, green, t.slope));
    const __m128i ar = _mm_unpacklo_epi8(ag, rb), gb = _mm_unpackhi_epi8(ag, rb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(ar, gb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(ar, gb));
}

// Sixteen pixels, the same in 256-bit registers, lane by lane.
template <Family F, Layout L, bool Dither, bool Shared>
VISTREL_AVX2 inline void Step16(const Rows& rows, const Terms16& t, uint32_t lumaAt, uint32_t chromaAt,
                                const uint8_t* d, uint8_t* out) {
    const Samples16 s = Load16<F, L, Dither, Shared>(rows, lumaAt, chromaAt, d);
    const __m256i y = _mm256_add_epi16(s.luma, t.lift);
    const __m256i br = Scaled(s.chroma, t.wholeBR, t.fractionBR);
    const __m256i g = _mm256_madd_epi16(Scaled(s.chroma, t.wholeG, t.fractionG), _mm256_set1_epi16(1));
    const __m256i low = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5, 4,
                                         5, 8, 9, 8, 9, 12, 13, 12, 13);
    const __m256i blue = _mm256_shuffle_epi8(br, low), green = _mm256_shuffle_epi8(g, low);
    const __m256i red = _mm256_shuffle_epi8(br, _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14,
                                                                 15, 2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14,
                                                                 15, 14, 15));
    const __m256i rb = _mm256_packus_epi16(Pinned(y, red, t.slope), Pinned(y, blue, t.slope));
    const __m256i ag = _mm256_packus_epi16(_mm256_set1_epi16(0xFF), Pinned(y, green, t.slope));
    const __m256i ar = _mm256_unpacklo_epi8(ag, rb), gb = _mm256_unpackhi_epi8(ag, rb);
    const __m256i p0 = _mm256_unpacklo_epi16(ar, gb), p1 = _mm256_unpackhi_epi16(ar, gb);
    if constexpr (kPermuted<F>) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), p0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), p1);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(p0, p1, 0x31));
    }
}

// `blocks` runs of sixteen pixels, two to a step.
template <Family F, Layout L, bool Dither, bool Shared>
VISTREL_AVX2 inline void Blocks16(const Rows& rows, const Terms16& t, uint32_t lumaAt, uint32_t chromaAt,
                                  const uint8_t* d, uint8_t* out, int32_t blocks) {
    constexpr uint32_t lumaStep = 2 * kBlockPixels * kLumaStep<F>, chromaStep = kBlockPixels * kChromaStep<F>;
    int32_t k = 0;
    for (; k + 2 <= blocks; k += 2) {
        Step16<F, L, Dither, Shared>(rows, t, lumaAt, chromaAt, d, out);
        Step16<F, L, Dither, Shared>(rows, t, lumaAt + lumaStep, chromaAt + chromaStep, d + 2 * kBlockPixels,
                                     out + 8 * kBlockPixels);
        lumaAt += 2 * lumaStep;
        chromaAt += 2 * chromaStep;
        d += 4 * kBlockPixels;
        out += 16 * kBlockPixels;
    }
    if (k < blocks) Step16<F, L, Dither, Shared>(rows, t, lumaAt, chromaAt, d, out);
}

// Runs blocks of eight pixels (the AVX2 version: of sixteen while they fit, then one of eight); then the
// walk that chooses it where the tables are arithmetic and a packed row's bytes lie as one of its layouts,
// the plain steps otherwise. Written once for both instruction sets.
#define VISTREL_ARITHMETIC_WALK(ATTR, RUN, WALK, WIDE)                                                      \
    template <Family F, Layout L, bool Dither>                                                             \
    ATTR inline int32_t RUN(YUVWalkRecord* w, int32_t groups) {                                            \
        const Rows rows{w->luma, w->cb, w->cr};                                                            \
        const uint8_t* d = w->dither;                                                                      \
        const uint8_t* const limit = w->limit;                                                             \
        uint8_t* out = w->out;                                                                             \
        uint32_t lumaAt = w->lumaAt, chromaAt = w->chromaAt;                                               \
        int32_t done = 0;                                                                                  \
        if constexpr (WIDE) {                                                                              \
            const Terms16 t = TermsOf16(*w->arithmetic);                                                   \
            /* Whether a packed run's luma and chroma loads are one: it starts on a pair. */               \
            const bool shared = kPacked<F> && rows.cb + chromaAt - kCbBack<L> ==                           \
                                                  rows.luma + lumaAt - kLumaBack<F, L>;                    \
            const int32_t blocks = static_cast<int32_t>(                                                   \
                std::min<ptrdiff_t>((groups - done) / (2 * kBlockGroups), (limit - d) / (2 * kBlockPixels)));  \
            if (blocks > 0) {                                                                              \
                if (shared) {                                                                              \
                    Blocks16<F, L, Dither, true>(rows, t, lumaAt, chromaAt, d, out, blocks);               \
                } else {                                                                                   \
                    Blocks16<F, L, Dither, false>(rows, t, lumaAt, chromaAt, d, out, blocks);              \
                }                                                                                          \
                done += 2 * kBlockGroups * blocks;                                                         \
                out += 8 * kBlockPixels * blocks;                                                          \
                d += 2 * kBlockPixels * blocks;                                                            \
                lumaAt += 2 * kBlockPixels * kLumaStep<F> * blocks;                                        \
                chromaAt += kBlockPixels * kChromaStep<F> * blocks;                                        \
            }                                                                                              \
        }                                                                                                  \
        const Terms8 t = TermsOf8(*w->arithmetic);                                                         \
        for (; done + kBlockGroups <= groups && d + kBlockPixels <= limit; done += kBlockGroups) {         \
            Step8<F, L, Dither>(rows, t, lumaAt, chromaAt, d, out);                                        \
            out += 4 * kBlockPixels;                                                                       \
            d += kBlockPixels;                                                                             \
            lumaAt += kBlockPixels * kLumaStep<F>;                                                         \
            chromaAt += (kBlockPixels / 2) * kChromaStep<F>;                                               \
        }                                                                                                  \
        w->dither = d;                                                                                     \
        w->out = out;                                                                                      \
        w->lumaAt = lumaAt;                                                                                \
        w->chromaAt = chromaAt;                                                                            \
        return done;                                                                                       \
    }                                                                                                      \
    template <Family F>                                                                                    \
    ATTR int32_t WALK(YUVWalkRecord* w, int32_t groups) {                                                  \
        if (w->arithmetic == nullptr) return WalkPlain<F>(w, groups);                                      \
        const bool dither = !w->arithmetic->ditherFolded;                                                  \
        bool cbFirst = true;                                                                               \
        if constexpr (kPacked<F>) {                                                                        \
            if (w->cr != w->cb + 2) return WalkPlain<F>(w, groups);                                        \
            if (w->luma == w->cb + 1) {                                                                    \
                cbFirst = true;                                                                            \
            } else if (w->luma + 1 == w->cb) {                                                             \
                cbFirst = false;                                                                           \
            } else {                                                                                       \
                return WalkPlain<F>(w, groups);                                                            \
            }                                                                                              \
        }                                                                                                  \
        if (cbFirst)                                                                                       \
            return dither ? RUN<F, Layout::kCbFirst, true>(w, groups)                                      \
                          : RUN<F, Layout::kCbFirst, false>(w, groups);                                    \
        return dither ? RUN<F, Layout::kLumaFirst, true>(w, groups)                                        \
                      : RUN<F, Layout::kLumaFirst, false>(w, groups);                                      \
    }

VISTREL_ARITHMETIC_WALK(VISTREL_SSE41, RunSSE41, WalkSSE41, false)
VISTREL_ARITHMETIC_WALK(VISTREL_AVX2, RunAVX2, WalkAVX2, true)

#undef VISTREL_ARITHMETIC_WALK
#undef VISTREL_SSE41
#undef VISTREL_AVX2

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
#ifdef VISTREL_YUV_WALK_X86
    {"sse4.1",
     kCPUSSE41,
     {WalkSSE41<Family::k410>, WalkSSE41<Family::k420>, WalkSSE41<Family::k422Unsigned>,
      WalkSSE41<Family::k422Signed>}},
    {"avx2",
     kCPUSSE41 | kCPUAVX2,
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

namespace {

// floor(a / b) and ceil(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

int MulHRS(int v, int slope) {
    return (v * slope + 0x4000) >> 15;
}

// The fractions that give e(c) = c n + MulHRS(c, fraction) at each c of `at` (c not 0) form an interval:
// t 32768 <= c fraction + 0x4000 < (t + 1) 32768, t = e(c) - n c.
template <typename Cs>
bool FractionRange(const int16_t* e, int n, const Cs& at, int64_t* low, int64_t* high) {
    *low = -32768;
    *high = 32767;
    for (const int c : at) {
        if (c == 0) continue;
        const int64_t t = e[c] - int64_t{n} * c;
        const int64_t a = t * 32768 - 0x4000, b = (t + 1) * 32768 - 0x4000 - 1;
        if (c > 0) {
            *low = std::max(*low, CeilDiv(a, c));
            *high = std::min(*high, FloorDiv(b, c));
        } else {
            *low = std::max(*low, CeilDiv(-b, -c));
            *high = std::min(*high, FloorDiv(-a, -c));
        }
        if (*low > *high) return false;
    }
    return true;
}

bool FitsAt(const int16_t* e, int n, int fraction) {
    for (int c = -128; c < 128; ++c)
        if (c * n + MulHRS(c, fraction) != e[c]) return false;
    return true;
}

// A chroma table's entries e(c) for c = -128..127 as c * whole + MulHRS(c, fraction), whole -1, 0 or 1.
// The largest samples bound the fraction most tightly: the middle of their interval is tried first, then
// that of every sample's. Coefficients of 2 or more (saturations well above one) do not fit.
bool FitChroma(const int16_t* e, int16_t* whole, int16_t* fraction) {
    if (e[0] != 0) return false;
    static constexpr int kLargest[] = {-128, -127, -126, -125, -124, -120, 127, 126, 125, 124, 123, 120};
    static constexpr std::array<int, 256> kEvery = [] {
        std::array<int, 256> a{};
        for (int i = 0; i < 256; ++i)
            a[i] = i - 128;
        return a;
    }();
    for (int n = -1; n <= 1; ++n) {
        int64_t low, high;
        const bool quick =
            FractionRange(e, n, kLargest, &low, &high) && FitsAt(e, n, static_cast<int>(low + (high - low) / 2));
        if (!quick && !FractionRange(e, n, kEvery, &low, &high)) continue;
        *whole = static_cast<int16_t>(n);
        *fraction = static_cast<int16_t>(low + (high - low) / 2);
        return true;
    }
    return false;
}

}  // namespace

bool YUVWalkFit(const uint8_t* pin, const int16_t* cbToBlue, const int16_t* cbToGreen, const int16_t* crToRed,
                const int16_t* crToGreen, bool signedChroma, const uint8_t* dither, const uint8_t* limit,
                YUVWalkArithmetic* out) {
    if (dither == nullptr || limit <= dither) return false;
    YUVWalkArithmetic a{};
    // Each table at c = -128..127 (unsigned chroma u = c + 128; signed tables are already moved).
    const int16_t* tables[4] = {cbToBlue, cbToGreen, crToGreen, crToRed};
    for (int k = 0; k < 4; ++k) {
        const int16_t* e = tables[k] + (signedChroma ? 0 : 128);
        if (!FitChroma(e, &a.whole[k], &a.fraction[k])) return false;
        for (int c = -128; c < 128; ++c)
            if (c * a.whole[k] + MulHRS(c, a.fraction[k]) != e[c]) return false;
    }
    // The indices the walk forms: luma, a dither byte and a component's contribution.
    uint8_t dLow = 255, dHigh = 0;
    for (const uint8_t* p = dither; p < limit; ++p) {
        dLow = std::min(dLow, *p);
        dHigh = std::max(dHigh, *p);
    }
    const uint8_t* const dMin = &dLow;
    const uint8_t* const dMax = &dHigh;
    const int first = signedChroma ? -128 : 0;
    const auto range = [first](const int16_t* t) {
        const auto [lo, hi] = std::minmax_element(t + first, t + first + 256);
        return std::pair<int, int>{*lo, *hi};
    };
    const auto [blueMin, blueMax] = range(cbToBlue);
    const auto [cbGreenMin, cbGreenMax] = range(cbToGreen);
    const auto [crGreenMin, crGreenMax] = range(crToGreen);
    const auto [redMin, redMax] = range(crToRed);
    const int contributionMin = std::min({blueMin, cbGreenMin + crGreenMin, redMin});
    const int contributionMax = std::max({blueMax, cbGreenMax + crGreenMax, redMax});
    constexpr int kReach = 8192;  // the sums are 16-bit lanes
    if (contributionMin < -kReach || contributionMax > kReach) return false;
    const int lowest = *dMin + contributionMin, highest = 255 + *dMax + contributionMax;
    // The origin: the last index of the table's leading run of zeros (where the ramp starts).
    if (pin[lowest] != 0) return false;
    int origin = lowest;
    while (origin < highest && pin[origin + 1] == 0)
        ++origin;
    // The slopes that give each ramp entry form an interval, as for the chroma tables; the ramp's last
    // entries bound it most tightly, and the middle of their interval is tried first.
    int end = origin + 1;
    while (end <= highest && pin[end - 1] != 255)
        ++end;
    const auto slopeRange = [&](int from, int64_t* low, int64_t* high) {
        *low = -32768;
        *high = 32767;
        for (int j = from; j < end; ++j) {
            const int64_t v = j - origin, t = pin[j];
            // t - v <= (v * slope + 0x4000) >> 15 < t - v + 1
            *low = std::max(*low, CeilDiv((t - v) * 32768 - 0x4000, v));
            *high = std::min(*high, FloorDiv((t - v + 1) * 32768 - 0x4000 - 1, v));
        }
        return *low <= *high;
    };
    const auto fits = [&](int64_t slope) {
        for (int j = lowest; j <= highest; ++j) {
            const int v = j - origin;
            if (std::clamp(v + MulHRS(v, static_cast<int>(slope)), 0, 255) != pin[j]) return false;
        }
        return true;
    };
    int64_t low, high;
    if (!slopeRange(std::max(origin + 1, end - 12), &low, &high) || !fits(low + (high - low) / 2)) {
        if (!slopeRange(origin + 1, &low, &high) || !fits(low + (high - low) / 2)) return false;
    }
    a.slope = static_cast<int16_t>(low + (high - low) / 2);
    // Every luma takes the pin origin off, and adds a dither byte that never changes.
    a.ditherFolded = *dMin == *dMax;
    a.lift = static_cast<int16_t>(a.ditherFolded ? *dMin - origin : -origin);
    *out = a;
    return true;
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
