// The matte blitter's weight table and pixel loops.
#include <cstring>
#include <vector>

#include "effects/blitters/matte/matte_blitter.h"
#include "host/core/endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VY_MATTE_X86 1
#endif

// Turns a grey matte into per-pixel mixes of two pictures. A 256-entry table first gives the
// weight of B for each matte value; the draw loops then look up each matte byte in it and mix A
// and B row by row, big-endian, into 16- or 32-bit pixels. Weights 0 and 255 are exact copies of A
// or B, apart from the alpha that the 32-bit loops set. The 32-bit draw tries the AVX2 loop and
// falls back to the plain one; both must give the same bytes, since the processor decides which
// one runs.
void MatteWeights(int16_t offset, int16_t fuzz, uint8_t weights[256]) {
    // The two negative offsets are markers, tested before any ramp arithmetic, and the fuzz is
    // ignored for them.
    if (offset == kMatteOffsetDirect || offset == kMatteOffsetInverted) {
        for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(offset == kMatteOffsetDirect ? i : 255 - i);
        return;
    }
    const int32_t o = offset;
    // Half the fuzz lies on each side of the offset. A fuzz of 1 halves to 0 and so gives a hard
    // edge too.
    const int32_t h = fuzz > 0 ? fuzz / 2 : 0;
    // The matte range is widened by h at both ends and scaled back to 256 steps; w is h on that
    // scale. Fuzz 64 gives h = 32 and w = 32 * 256 / 320 = 25.
    const int32_t w = (h * 256) / (2 * h + 256);
    for (int32_t i = 0; i < 256; ++i) {
        // With fuzz 64, matte 0 lands on 25 and matte 255 on 229. So offset 0 puts the whole matte
        // past the ramp (all A), and offset 256 puts it before the ramp (all B).
        const int32_t m = ((h + i) * 256) / (2 * h + 256);
        int32_t v;
        // These two end tests must come first: when w is 0 one of them always matches, so the
        // divisions by w below are never reached. Matte values below the offset favour B. With
        // offset 128 and fuzz 64, matte 100 gives m = 105 and 128 + 23 * 127 / 25 = 244.
        if (m <= o - w)
            v = 255;
        else if (m >= o + w)
            v = 0;
        else if (m <= o)
            v = 128 + ((o - m) * 127) / w;
        else
            v = 127 - ((m - o) * 127) / w;
        // The ramp itself stays within 1 to 254, so 0 and 255 come only from the two end cases.
        weights[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void MatteDraw16(const MatteJob& job) {
    for (int32_t y = 0; y < job.height; ++y) {
        // Row offsets are multiplied as ptrdiff_t, so a tall picture with long rows does not
        // overflow 32 bits.
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t u = job.weights[m[x]];
            const uint16_t pa = LoadBE16(a + 2 * x), pb = LoadBE16(b + 2 * x);
            uint16_t out;
            // The ends are copied, not mixed, because the shift by 8 divides by 256 while the
            // weights add up to 255: a channel of 31 at full weight would give 255 * 31 >> 8 = 30.
            // The copy also keeps the top bit, which a mixed pixel leaves 0.
            if (u == 0) {
                out = pa;
            } else if (u == 255) {
                out = pb;
            } else {
                uint32_t v = 0;
                // Three 5-bit channels at bits 0, 5 and 10. With u = 128, 31 in A and 0 in B give
                // 127 * 31 >> 8 = 15.
                for (int shift = 0; shift <= 10; shift += 5)
                    v |= ((((255 - u) * ((pa >> shift) & 31u) + u * ((pb >> shift) & 31u)) >> 8) & 31u) << shift;
                out = static_cast<uint16_t>(v);
            }
            StoreBE16(d + 2 * x, out);
        }
    }
}

namespace {

// One pixel (alpha, red, green, blue in a word) mixed by B's weight u; alpha comes out opaque.
inline uint32_t MixPixel32(uint32_t pa, uint32_t pb, uint32_t u) {
    if (u == 0) return pa | 0xFF000000u;
    if (u == 255) return pb | 0xFF000000u;
    uint32_t mixed = 0xFF000000u;
    // Stops at bit 16, so the alpha byte set above is left alone. With u = 128, 200 in A and 100
    // in B give (127 * 200 + 128 * 100) >> 8 = 149.
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t ca = (pa >> shift) & 0xFF, cb = (pb >> shift) & 0xFF;
        mixed |= (((255 - u) * ca + u * cb) >> 8) << shift;
    }
    return mixed;
}

}  // namespace

void MatteDraw32Plain(const MatteJob& job) {
    // The row's weights first, then one pass over whole pixels: the mix, with A's or B's pixel kept where
    // the weight is 0 or 255.
    std::vector<uint8_t> weights(static_cast<size_t>(job.width));
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) weights[x] = job.weights[m[x]];
        const uint8_t* u8 = weights.data();
        for (int32_t x = 0; x < job.width; ++x) {
            const uint32_t u = u8[x];
            const uint32_t pa = LoadBE32(a + 4 * x), pb = LoadBE32(b + 4 * x);
            StoreBE32(d + 4 * x, MixPixel32(pa, pb, u));
        }
    }
}

#if VY_MATTE_X86

namespace {

// Eight pixels at a time: each channel widened to 16 bits, mixed as the plain loop mixes it, A's or B's
// channel kept where the weight is 0 or 255, alpha set, packed back.
__attribute__((target("avx2"))) __m256i MixHalf(__m256i a, __m256i b, __m256i u) {
    const __m256i full = _mm256_set1_epi16(255);
    // The largest sum is 255 * 255 = 65025, which fits an unsigned 16-bit lane; the shift must
    // therefore be the logical one, as an arithmetic shift would take large sums for negative.
    const __m256i mixed = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(full, u), a), _mm256_mullo_epi16(u, b)), 8);
    const __m256i keepA = _mm256_cmpeq_epi16(u, _mm256_setzero_si256());
    const __m256i keepB = _mm256_cmpeq_epi16(u, full);
    return _mm256_blendv_epi8(_mm256_blendv_epi8(mixed, a, keepA), b, keepB);
}

__attribute__((target("avx2"))) void Draw32AVX2(const MatteJob& job) {
    std::vector<uint8_t> weights(static_cast<size_t>(job.width));
    // Each pixel's weight spread over its four channel words: the low four pixels of eight, then the high.
    const __m256i spreadLow = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 2, -1, 2, -1,
                                               2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1);
    const __m256i spreadHigh = _mm256_setr_epi8(4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1, 6, -1, 6, -1,
                                                6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    // Stored pixels are alpha, red, green, blue: alpha is the first byte of each.
    const __m256i alpha = _mm256_set1_epi32(0xFF);
    // Width 21 gives 16 pixels to the vector loop and leaves 5 to the scalar loop, so no load or
    // store runs past the row.
    const int32_t whole = job.width & ~7;
    for (int32_t y = 0; y < job.height; ++y) {
        const uint8_t* a = job.a + static_cast<ptrdiff_t>(y) * job.aRowBytes;
        const uint8_t* b = job.b + static_cast<ptrdiff_t>(y) * job.bRowBytes;
        const uint8_t* m = job.matte + static_cast<ptrdiff_t>(y) * job.matteRowBytes;
        uint8_t* d = job.destination + static_cast<ptrdiff_t>(y) * job.destinationRowBytes;
        for (int32_t x = 0; x < job.width; ++x) weights[x] = job.weights[m[x]];
        for (int32_t x = 0; x < whole; x += 8) {
            int64_t eight;
            std::memcpy(&eight, weights.data() + x, 8);
            // Repeats the eight weights in each 64-bit quarter, as the two spread shuffles need.
            const __m256i w = _mm256_set1_epi64x(eight);
            const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * x));
            const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x));
            const __m256i low = MixHalf(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(pa)),
                                        _mm256_cvtepu8_epi16(_mm256_castsi256_si128(pb)),
                                        _mm256_shuffle_epi8(w, spreadLow));
            const __m256i high = MixHalf(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(pa, 1)),
                                         _mm256_cvtepu8_epi16(_mm256_extracti128_si256(pb, 1)),
                                         _mm256_shuffle_epi8(w, spreadHigh));
            // The pack works per 128-bit half and leaves the quarters as low, high, low, high;
            // 0xD8 picks them in the order 0, 2, 1, 3 to put the pixels back in sequence.
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), _mm256_or_si256(packed, alpha));
        }
        const uint8_t* u8 = weights.data();
        for (int32_t x = whole; x < job.width; ++x) {
            const uint32_t u = u8[x];
            const uint32_t pa = LoadBE32(a + 4 * x), pb = LoadBE32(b + 4 * x);
            StoreBE32(d + 4 * x, MixPixel32(pa, pb, u));
        }
    }
}

}  // namespace

// The processor is asked at run time because only the functions marked with the avx2 target are
// built with those instructions; they must not be entered before this test.
bool MatteDraw32AVX2(const MatteJob& job) {
    if (!__builtin_cpu_supports("avx2")) return false;
    Draw32AVX2(job);
    return true;
}

#else

bool MatteDraw32AVX2(const MatteJob&) {
    return false;
}

#endif

// A false answer means nothing has been drawn yet, so the plain loop does the whole job.
void MatteDraw32(const MatteJob& job) {
    if (!MatteDraw32AVX2(job)) MatteDraw32Plain(job);
}
