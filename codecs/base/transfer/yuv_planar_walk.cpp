// The pinning walk into planar 'y420': the plain version, one step per pair as the converters take it, an
// SSE2 one that moves eight pairs at a time and an AVX2 one that moves sixteen (ending on the same blocks
// of eight as the others).
#include "codecs/base/transfer/yuv_planar_walk.h"

#include <algorithm>

#include "codecs/base/transfer/yuv_samples.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// On other architectures neither macro is defined, so the intrinsics, the vector walks and their
// table entries drop out together and the plain walk alone remains.
#define VISTREL_YUV_PLANAR_WALK_SSE2 1
#define VISTREL_YUV_PLANAR_WALK_AVX2 1
#endif

namespace {

using namespace yuv;

// Eight pairs give sixteen luma bytes and eight bytes in each chroma plane, which fills one SSE2
// store of luma. The walks return a multiple of this, and the converter's own pair loop takes what
// is left of the row.
constexpr int32_t kBlockPairs = 8;
// Pairs that must follow a block: a packed row's vector loads reach into the next pair's bytes.
template <Family F>
constexpr int32_t kSparePairs = F == Family::k420 ? 0 : 1;

// The walk's place in the row, kept in locals while it runs and stored back in the record after.
struct Cursor {
    // A null cbOut marks a row that writes luma only; crOut and the chroma source rows are then
    // left untouched.
    uint8_t* out;
    uint8_t* cbOut;
    uint8_t* crOut;
    uint32_t lumaAt;
    uint32_t chromaAt;

    explicit Cursor(const YUVPlanarWalkRecord* w)
        : out(w->out), cbOut(w->cbOut), crOut(w->crOut), lumaAt(w->lumaAt), chromaAt(w->chromaAt) {}
    // The converter resumes its pair loop from these values, so they must stand just past the last
    // pair walked, even when no block fitted.
    void StoreTo(YUVPlanarWalkRecord* w) const {
        w->out = out;
        w->cbOut = cbOut;
        w->crOut = crOut;
        w->lumaAt = lumaAt;
        w->chromaAt = chromaAt;
    }
};

// Raises to low first, then caps at high, the same order as the max and min of the vector walks.
// With limits 16 and 235, 10 becomes 16 and 240 becomes 235.
inline uint8_t Pin(int v, uint8_t low, uint8_t high) {
    return static_cast<uint8_t>(std::min<int>(std::max<int>(v, low), high));
}

// Gives the bytes of the converter's table loop with each lookup replaced by Pin. It stops at
// whole blocks although it could go on, so that the returned count does not depend on the variant
// chosen.
template <Family F>
int32_t WalkPlain(YUVPlanarWalkRecord* w, int32_t pairs) {
    const uint8_t* const luma = w->luma;
    Cursor c(w);
    int32_t done = 0;
    // With 16 pairs a 4:2:0 row walks all 16, while a packed row stops at 8, since a second block
    // would need 8 + 8 + 1 = 17.
    for (; done + kBlockPairs + kSparePairs<F> <= pairs; done += kBlockPairs) {
        for (int32_t k = 0; k < kBlockPairs; ++k) {
            if (c.cbOut != nullptr) {
                *c.cbOut++ = Pin((w->cb0[c.chromaAt] + w->cb2[c.chromaAt]) >> 1, w->chromaLow, w->chromaHigh);
                *c.crOut++ = Pin((w->cr0[c.chromaAt] + w->cr2[c.chromaAt]) >> 1, w->chromaLow, w->chromaHigh);
                // Chroma moves one sample for each pair while luma moves two. In a luma-only row
                // chromaAt stays put, and the converter ignores it there.
                c.chromaAt += kChromaStep<F>;
            }
            c.out[0] = Pin(luma[c.lumaAt], w->lumaLow, w->lumaHigh);
            c.out[1] = Pin(luma[c.lumaAt + kLumaStep<F>], w->lumaLow, w->lumaHigh);
            c.out += 2;
            c.lumaAt += 2 * kLumaStep<F>;
        }
    }
    c.StoreTo(w);
    return done;
}

#ifdef VISTREL_YUV_PLANAR_WALK_SSE2

// The floor of the mean of two bytes per lane (the rounding-up mean less the carried low bit).
inline __m128i MeanDown(__m128i a, __m128i b) {
    // For 3 and 4 the average rounds up to 4 and the differing low bits take off 1, giving 3 as (3
    // + 4) >> 1 does. For 2 and 4 the low bits agree and 3 stands.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Eight chroma samples, one per pair: consecutive bytes, or every fourth byte of packed rows.
template <Family F>
inline __m128i ChromaOf(const uint8_t* p) {
    if constexpr (F == Family::k420) {
        // Reads exactly eight bytes, which is why 4:2:0 rows need no spare pair.
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        // Each 32-bit lane keeps the sample in its lowest byte. A sample at byte 3 of its pair
        // makes the second load end three bytes into the following pair, hence the spare one.
        const __m128i low = _mm_set1_epi32(0xFF);
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low);
        // The masked values are at most 255, so neither saturating pack alters them. The eight
        // bytes end up in both halves of the result, and the caller stores the low half.
        const __m128i words = _mm_packs_epi32(a, b);
        return _mm_packus_epi16(words, words);
    }
}

template <Family F>
int32_t WalkSSE2(YUVPlanarWalkRecord* w, int32_t pairs) {
    const uint8_t* const luma = w->luma;
    Cursor c(w);
    // The cast to char keeps the bit pattern, and the unsigned min and max below read it back as 0
    // to 255.
    const __m128i lumaLow = _mm_set1_epi8(static_cast<char>(w->lumaLow));
    const __m128i lumaHigh = _mm_set1_epi8(static_cast<char>(w->lumaHigh));
    const __m128i chromaLow = _mm_set1_epi8(static_cast<char>(w->chromaLow));
    const __m128i chromaHigh = _mm_set1_epi8(static_cast<char>(w->chromaHigh));
    int32_t done = 0;
    for (; done + kBlockPairs + kSparePairs<F> <= pairs; done += kBlockPairs) {
        __m128i y;
        if constexpr (F == Family::k420) {
            y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + c.lumaAt));
        } else {
            // Luma is the low byte of each 16-bit lane, so the mask drops the chroma between
            // samples; packing a before b keeps pixel order.
            const __m128i low = _mm_set1_epi16(0xFF);
            const __m128i a =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + c.lumaAt)), low);
            const __m128i b =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + c.lumaAt + 16)), low);
            y = _mm_packus_epi16(a, b);
        }
        y = _mm_min_epu8(_mm_max_epu8(y, lumaLow), lumaHigh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c.out), y);
        if (c.cbOut != nullptr) {
            __m128i cb = MeanDown(ChromaOf<F>(w->cb0 + c.chromaAt), ChromaOf<F>(w->cb2 + c.chromaAt));
            __m128i cr = MeanDown(ChromaOf<F>(w->cr0 + c.chromaAt), ChromaOf<F>(w->cr2 + c.chromaAt));
            cb = _mm_min_epu8(_mm_max_epu8(cb, chromaLow), chromaHigh);
            cr = _mm_min_epu8(_mm_max_epu8(cr, chromaLow), chromaHigh);
            // Stores eight bytes only, so nothing beyond the block is written in either chroma
            // plane.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(c.cbOut), cb);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(c.crOut), cr);
            c.cbOut += kBlockPairs;
            c.crOut += kBlockPairs;
            c.chromaAt += kBlockPairs * kChromaStep<F>;
        }
        c.out += 2 * kBlockPairs;
        c.lumaAt += 2 * kBlockPairs * kLumaStep<F>;
    }
    c.StoreTo(w);
    return done;
}

#endif

#ifdef VISTREL_YUV_PLANAR_WALK_AVX2

constexpr int32_t kWideBlockPairs = 16;

// Sixteen chroma samples, one per pair.
template <Family F>
__attribute__((target("avx2"))) inline __m128i WideChromaOf(const uint8_t* p) {
    if constexpr (F == Family::k420) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else {
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), low);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), low);
        // Words a0-3 b0-3 | a4-7 b4-7, put in order, then bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        // Packing works within each 128-bit half, leaving samples 0-7 twice and then 8-15 twice.
        // The permute below picks quadwords 0 and 2, which puts all sixteen in order in the low
        // half.
        const __m256i bytes = _mm256_packus_epi16(words, words);
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
    }
}

template <Family F>
__attribute__((target("avx2"))) int32_t WalkAVX2(YUVPlanarWalkRecord* w, int32_t pairs) {
    const uint8_t* const luma = w->luma;
    Cursor c(w);
    const __m256i lumaLow = _mm256_set1_epi8(static_cast<char>(w->lumaLow));
    const __m256i lumaHigh = _mm256_set1_epi8(static_cast<char>(w->lumaHigh));
    // Sixteen pairs make just sixteen bytes per chroma plane, so chroma stays in 128-bit registers
    // while luma uses 256.
    const __m128i chromaLow = _mm_set1_epi8(static_cast<char>(w->chromaLow));
    const __m128i chromaHigh = _mm_set1_epi8(static_cast<char>(w->chromaHigh));
    int32_t done = 0;
    for (; done + kWideBlockPairs + kSparePairs<F> <= pairs; done += kWideBlockPairs) {
        __m256i y;
        if constexpr (F == Family::k420) {
            y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + c.lumaAt));
        } else {
            const __m256i low = _mm256_set1_epi16(0xFF);
            const __m256i a =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + c.lumaAt)), low);
            const __m256i b = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + c.lumaAt + 32)), low);
            // The pack interleaves a and b by 128-bit halves; 0xD8 takes quadwords 0, 2, 1, 3 to
            // restore pixel order.
            y = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        }
        y = _mm256_min_epu8(_mm256_max_epu8(y, lumaLow), lumaHigh);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c.out), y);
        if (c.cbOut != nullptr) {
            __m128i cb = MeanDown(WideChromaOf<F>(w->cb0 + c.chromaAt), WideChromaOf<F>(w->cb2 + c.chromaAt));
            __m128i cr = MeanDown(WideChromaOf<F>(w->cr0 + c.chromaAt), WideChromaOf<F>(w->cr2 + c.chromaAt));
            cb = _mm_min_epu8(_mm_max_epu8(cb, chromaLow), chromaHigh);
            cr = _mm_min_epu8(_mm_max_epu8(cr, chromaLow), chromaHigh);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c.cbOut), cb);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(c.crOut), cr);
            c.cbOut += kWideBlockPairs;
            c.crOut += kWideBlockPairs;
            c.chromaAt += kWideBlockPairs * kChromaStep<F>;
        }
        c.out += 2 * kWideBlockPairs;
        c.lumaAt += 2 * kWideBlockPairs * kLumaStep<F>;
    }
    // Must come before the SSE2 call, which builds its own cursor from the record and would
    // otherwise walk the row again from its start. Of 24 pairs in a 4:2:0 row, 16 are done here
    // and 8 there.
    c.StoreTo(w);
    _mm256_zeroupper();  // before the SSE2 code (the compiler leaves it out here)
    // The last block of eight, where one fits, as every variant ends.
    return done + WalkSSE2<F>(w, pairs - done);
}

#endif

// The variants must agree in both bytes and pair count. The two walks in an entry are positional
// and share one type, so swapping them would still compile. Sources with 4:1:0 or signed chroma
// have no walk and stay on the converter's table loop.
constexpr KernelVariant<YUVPlanarWalkKernels> kVariants[] = {
    {"plain", 0, {WalkPlain<Family::k420>, WalkPlain<Family::k422Unsigned>}},
#ifdef VISTREL_YUV_PLANAR_WALK_SSE2
    {"sse2", kCPUSSE2, {WalkSSE2<Family::k420>, WalkSSE2<Family::k422Unsigned>}},
#endif
#ifdef VISTREL_YUV_PLANAR_WALK_AVX2
    {"avx2", kCPUAVX2, {WalkAVX2<Family::k420>, WalkAVX2<Family::k422Unsigned>}},
#endif
};

// constinit forces initialization at compile time, so the family does not depend on the order in
// which other static objects are constructed.
constinit KernelFamily<YUVPlanarWalkKernels> kYUVPlanarWalk{"YUV to planar 4:2:0 walk", kVariants};

}  // namespace

// The converter asks for the walk while it is being constructed, and only after finding the dither
// neutral and both tables merely pinning; the walks apply neither dither nor tables.
const KernelFamily<YUVPlanarWalkKernels>& YUVPlanarWalkFamily() {
    return kYUVPlanarWalk;
}
