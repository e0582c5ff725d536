// The unscaled-width ARGB walk: the plain version, one step per pixel as the converters take it; SSE4.1 and
// AVX2 ones that build eight and sixteen pixels at a time by multiply-adds (the chroma contributions in
// 32-bit lanes, one per pair, the pin table as a rounded 16-bit multiply whose clamp is the packing to
// bytes).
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
    // Folded dither is one byte throughout, and none is read (the limit may lie past the table).
    const bool folded = w->arithmetic != nullptr && w->arithmetic->ditherFolded;
    const int foldedByte = folded ? w->arithmetic->ditherByte : 0;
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
                const int y = w->luma[lumaAt + kLumaByte<F>] + (folded ? foldedByte : d[half]);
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
    a.ditherByte = *dMin;
    a.lift = static_cast<int16_t>(a.ditherFolded ? *dMin - origin : -origin);
    *out = a;
    return true;
}
