// The unscaled-width ARGB walk: the plain version, one step per pixel as the converters take it, and an
// AVX2 one that builds eight pixels at a time with table gathers.
#include "codecs/base/transfer/yuv_rgb_walk.h"

#include <cstring>

#include "codecs/base/transfer/yuv_samples.h"
#include "host/core/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VISTREL_YUV_WALK_AVX2 1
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
};

constinit KernelFamily<YUVWalkKernels> kYUVWalk{"YUV to ARGB walk", kVariants};

}  // namespace

const KernelFamily<YUVWalkKernels>& YUVWalkFamily() {
    return kYUVWalk;
}
