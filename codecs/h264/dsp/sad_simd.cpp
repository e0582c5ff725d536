// The SSE2 and AVX2 motion SADs. Absolute differences of bytes come from two saturating
// subtractions; psadbw sums them over eight bytes, and a mask that keeps every other group
// of four bytes gives the 4x4 block sums. The results are the plain kernels' exactly.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "codecs/h264/dsp/sad_kernels.h"

// Measures how far blocks of up to 16x16 samples differ, along with residual sums and a texture
// measure, and hands the kernels out in two function tables, one for each instruction set. Small
// helpers load rows and leave partial sums in the 64-bit halves of a register; the kernels add
// those up over rows or bands of four rows and fold them to scalars at the end. Kernels that serve
// several widths check the size first, then enter a template for that width. A block passed
// without a stride is packed at 16 elements a row. Nothing is kept between calls.
#define SSE2 __attribute__((target("sse2")))
// The target attribute enables an instruction set for one function at a time, so the file builds
// without a global AVX2 flag. In return, a function marked this way may run only on a CPU that has
// the set.
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

// The first index is the band of four pixel rows, the second the 4-pixel column from the left. The
// value is the block's number in H.264 order, which finishes one 8x8 quadrant before starting the
// next. Band 1, column 2 is the block at x 8, y 4: quadrant 1 starts at 4 and this is its lower
// left block, so 6.
constexpr uint8_t kBlockOfBandColumn[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

// The unaligned load accepts any address, which motion candidates need because they can start at
// any pixel. All 16 bytes from p must be readable.
SSE2 inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Unsigned saturation turns the negative one of the two differences into 0, so the OR keeps the
// other. For 10 and 13, a - b gives 0, b - a gives 3, and the result is 3.
SSE2 inline __m128i AbsDiff(__m128i a, __m128i b) {
    return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}

// Bytes 0-3 and 8-11 (column groups 0 and 2 of a half row).
SSE2 inline __m128i EvenGroups() {
    // The arguments run from the highest element down, so the two -1 values land in elements 0 and
    // 2.
    return _mm_set_epi32(0, -1, 0, -1);
}

SSE2 inline uint32_t Low64(__m128i v) {
    // Dropping the upper 32 bits loses nothing, since the psadbw totals in this file stay far
    // below 2^32.
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
SSE2 inline uint32_t High64(__m128i v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// The four 4x4 SADs of one band of four rows: a rows aStride apart, b rows bStride apart.
SSE2 inline void Band4x4(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride, uint32_t* g) {
    const __m128i even = EvenGroups();
    const __m128i zero = _mm_setzero_si128();
    __m128i accE = zero, accO = zero;
    for (int r = 0; r < 4; ++r) {
        const __m128i d = AbsDiff(Load16(a + r * aStride), Load16(b + r * bStride));
        // With groups 1 and 3 zeroed, each half of the psadbw result covers a single 4-byte group:
        // group 0 in the low half, group 2 in the high half. The andnot on the next line does the
        // same for groups 1 and 3. Unmasked, psadbw would add two neighbouring blocks together.
        accE = _mm_add_epi64(accE, _mm_sad_epu8(_mm_and_si128(d, even), zero));
        accO = _mm_add_epi64(accO, _mm_sad_epu8(_mm_andnot_si128(even, d), zero));
    }
    // The even and odd accumulators are interleaved back into left to right order. Each sum is at
    // most 16 x 255 = 4080.
    g[0] = Low64(accE);
    g[1] = Low64(accO);
    g[2] = High64(accE);
    g[3] = High64(accO);
}

SSE2 void RawSadForEach4x4_SSE2(const uint8_t* cur, uint32_t stride, const uint8_t* pred, uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t g[4];
        // cur is addressed by its own stride, while pred is packed, so one band of it is 4 x 16 =
        // 64 bytes. The cast makes the row offset a size_t product instead of a 32-bit one.
        Band4x4(cur + static_cast<size_t>(4 * band) * stride, stride, pred + 64 * band, 16, g);
        for (int k = 0; k < 4; ++k)
            out[kBlockOfBandColumn[band][k]] = static_cast<uint16_t>(g[k] > 32767 ? 32767 : g[k]);
    }
}

// The mirror of RawSadForEach4x4_SSE2: here cur is packed and the candidate carries the stride, so
// a candidate is measured where it lies, without being copied out first. No clamp is needed to fit
// 16 bits, as a 4x4 SAD cannot pass 4080.
SSE2 void Sixteen4x4SadsInPlace_SSE2(const uint8_t* cur, const uint8_t* candidate, ptrdiff_t refStride,
                                     uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t g[4];
        Band4x4(cur + 64 * band, 16, candidate + 4 * band * refStride, refStride, g);
        for (int k = 0; k < 4; ++k)
            out[kBlockOfBandColumn[band][k]] = static_cast<uint16_t>(g[k]);
    }
}

// mask holds one word for each 8x8 quadrant (top left, top right, bottom left, bottom right), and
// null selects all four. Entries of out that belong to an unselected quadrant are left as they
// were, so the caller must not read them as results. A mask of {0, 1, 0, 0} writes only out[4] to
// out[7].
SSE2 void Raw4x4SadsMasked_SSE2(const uint8_t* cur, const uint8_t* pred, const uint32_t* mask, uint16_t* out) {
    for (int half = 0; half < 2; ++half) {
        const bool left = mask == nullptr || mask[2 * half] != 0;
        const bool right = mask == nullptr || mask[2 * half + 1] != 0;
        if (!left && !right) continue;
        for (int b = 0; b < 2; ++b) {
            const int band = 2 * half + b;
            uint32_t g[4];
            // All four columns come out of one pass, so a half with one selected quadrant costs as
            // much as a half with two. The flags below only decide which sums are stored.
            Band4x4(cur + 64 * band, 16, pred + 64 * band, 16, g);
            if (left) {
                out[kBlockOfBandColumn[band][0]] = static_cast<uint16_t>(g[0]);
                out[kBlockOfBandColumn[band][1]] = static_cast<uint16_t>(g[1]);
            }
            if (right) {
                out[kBlockOfBandColumn[band][2]] = static_cast<uint16_t>(g[2]);
                out[kBlockOfBandColumn[band][3]] = static_cast<uint16_t>(g[3]);
            }
        }
    }
}

// The halves of psadbw already match the left and right 8x8 columns, so no group mask is needed
// and the bytes go in directly. Rows 0-7 and 8-15 are summed in the same loop. A result is at most
// 64 x 255 = 16320 and fits 16 bits.
SSE2 void Raw8x8Sads_SSE2(const uint8_t* cur, const uint8_t* pred, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i top = zero, bottom = zero;
    for (int row = 0; row < 8; ++row) {
        top = _mm_add_epi64(top, _mm_sad_epu8(Load16(cur + 16 * row), Load16(pred + 16 * row)));
        bottom = _mm_add_epi64(bottom, _mm_sad_epu8(Load16(cur + 16 * (row + 8)), Load16(pred + 16 * (row + 8))));
    }
    out[0] = static_cast<uint16_t>(Low64(top));
    out[1] = static_cast<uint16_t>(High64(top));
    out[2] = static_cast<uint16_t>(Low64(bottom));
    out[3] = static_cast<uint16_t>(High64(bottom));
}

// a is packed and b has its own stride. Even rows go to acc0 and odd rows to acc1; the split does
// not affect the total, which is at most 256 x 255 = 65280.
SSE2 inline uint32_t Sad16x16Rows(const uint8_t* a, const uint8_t* b, ptrdiff_t bStride) {
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    for (int row = 0; row < 16; row += 2) {
        acc0 = _mm_add_epi64(acc0, _mm_sad_epu8(Load16(a + 16 * row), Load16(b + row * bStride)));
        acc1 = _mm_add_epi64(acc1, _mm_sad_epu8(Load16(a + 16 * row + 16), Load16(b + (row + 1) * bStride)));
    }
    const __m128i acc = _mm_add_epi64(acc0, acc1);
    return Low64(acc) + High64(acc);
}

// The same sum as Sad16x16_SSE2, returned in 32 bits.
SSE2 uint32_t BlockDiff2_SSE2(const uint8_t* a, const uint8_t* b) {
    return Sad16x16Rows(a, b, 16);
}

SSE2 uint16_t Sad16x16_SSE2(const uint8_t* a, const uint8_t* b) {
    return static_cast<uint16_t>(Sad16x16Rows(a, b, 16));  // at most 65280
}

SSE2 void Sad16x16FourCandidates_SSE2(const uint8_t* cur, const uint8_t* const* candidates, ptrdiff_t refStride,
                                      uint32_t* out) {
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    for (int row = 0; row < 16; ++row) {
        // Each row of cur is loaded once and compared with the same row of all four candidates,
        // which therefore share one refStride. The candidates may overlap, since they are only
        // read.
        const __m128i c = Load16(cur + 16 * row);
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(c, Load16(candidates[k] + row * refStride)));
    }
    for (int k = 0; k < 4; ++k)
        out[k] = Low64(acc[k]) + High64(acc[k]);
}

// |v| of eight 16-bit values as unsigned (|-32768| is 0x8000), widened into two 32-bit sums.
SSE2 inline __m128i AddAbs16(__m128i acc, __m128i v) {
    // The shift gives 0 for a value that is not negative and -1 otherwise; XOR and subtract then
    // negate only the negative ones. For -5 the XOR gives 4 and subtracting -1 gives 5. -32768
    // becomes 0x8000, which the unpacking with zero widens to 32768; a sign extension would make
    // it negative again.
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i a = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(a, zero), _mm_unpackhi_epi16(a, zero)));
}

SSE2 inline uint32_t Sum32(__m128i v) {
    // The upper two lanes are added onto the lower two, then lane 1 onto lane 0, so lane 0 holds
    // the total of all four.
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

SSE2 int32_t SumAbsResidual16x16_SSE2(const int16_t* residual) {
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < 256; i += 8)
        acc = AddAbs16(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + i)));
    return static_cast<int32_t>(Sum32(acc));  // at most 256 x 32768
}

// The residual interleaves two channels, A at even and B at odd positions, in rows of 16 values.
// Eight rows thus hold an 8x8 block of each channel, which is taken as four 4x4 blocks.
SSE2 void SumAbsMeanOf4x4TwoChannels_SSE2(const int16_t* residual, uint32_t* channelA, uint32_t* channelB) {
    const __m128i pickA = _mm_set1_epi32(1);        // (1, 0) pairs
    const __m128i pickB = _mm_set1_epi32(1 << 16);  // (0, 1) pairs
    uint32_t total[2] = {0, 0};
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            __m128i sa = _mm_setzero_si128(), sb = _mm_setzero_si128();
            for (int r = 0; r < 4; ++r) {
                const __m128i v =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + (4 * by + r) * 16 + 8 * bx));
                // pmaddwd multiplies each pair by (1, 0) or (0, 1) and adds, which selects one
                // channel and sign-extends it to 32 bits in one step. One load covers four samples
                // of each channel, a full row of a 4x4 block.
                sa = _mm_add_epi32(sa, _mm_madd_epi16(v, pickA));
                sb = _mm_add_epi32(sb, _mm_madd_epi16(v, pickB));
            }
            const int32_t a = static_cast<int32_t>(Sum32(sa));
            const int32_t b = static_cast<int32_t>(Sum32(sb));
            // The absolute value is taken for each block's signed sum, so differences cancel
            // inside a block but not between blocks. The division by 16 waits until all four are
            // added: block sums of 10, -10, 10 and -10 give 40 >> 4 = 2, where shifting each one
            // first would give 0.
            total[0] += static_cast<uint32_t>(a < 0 ? -a : a);
            total[1] += static_cast<uint32_t>(b < 0 ? -b : b);
        }
    *channelA = total[0] >> 4;
    *channelB = total[1] >> 4;
}

// ---- Blocks of any size through strides, looked at band by band ---------------------------------

SSE2 inline __m128i Load8(const uint8_t* p) {
    // Reads exactly 8 bytes and clears the upper half, so a narrow block is not read past its
    // width and the unused half adds nothing to a SAD.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
SSE2 inline __m128i Load4(const uint8_t* p) {
    int32_t v;
    // memcpy reads exactly 4 bytes at any alignment without breaking the aliasing rules. The other
    // 12 bytes of the register become 0.
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
SSE2 inline uint32_t Sum64(__m128i v) {
    return Low64(v) + High64(v);
}

// The SAD of one band of four rows of width w, as two 64-bit partial sums.
template <int W>
SSE2 inline __m128i BandSad(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride) {
    if constexpr (W == 16) {
        __m128i s0 = _mm_sad_epu8(Load16(a), Load16(b));
        __m128i s1 = _mm_sad_epu8(Load16(a + aStride), Load16(b + bStride));
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(Load16(a + 2 * aStride), Load16(b + 2 * bStride)));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(Load16(a + 3 * aStride), Load16(b + 3 * bStride)));
        return _mm_add_epi64(s0, s1);
    } else if constexpr (W == 8) {
        // Two rows of 8 bytes fill one register, so the band needs two psadbw instead of four. a
        // and b must be packed in the same row order, or bytes of different rows would be
        // compared.
        const __m128i a01 = _mm_unpacklo_epi64(Load8(a), Load8(a + aStride));
        const __m128i b01 = _mm_unpacklo_epi64(Load8(b), Load8(b + bStride));
        const __m128i a23 = _mm_unpacklo_epi64(Load8(a + 2 * aStride), Load8(a + 3 * aStride));
        const __m128i b23 = _mm_unpacklo_epi64(Load8(b + 2 * bStride), Load8(b + 3 * bStride));
        return _mm_add_epi64(_mm_sad_epu8(a01, b01), _mm_sad_epu8(a23, b23));
    } else {
        // Four rows of 4 bytes fill one register, so a single psadbw covers the whole band.
        const __m128i av = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(a), Load4(a + aStride)),
                                              _mm_unpacklo_epi32(Load4(a + 2 * aStride), Load4(a + 3 * aStride)));
        const __m128i bv = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(b), Load4(b + bStride)),
                                              _mm_unpacklo_epi32(Load4(b + 2 * bStride), Load4(b + 3 * bStride)));
        return _mm_sad_epu8(av, bv);
    }
}

template <int W>
SSE2 inline uint32_t BlockSadBelowW(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                                    uint32_t height, uint32_t limit) {
    __m128i acc = BandSad<W>(a, aStride, b, bStride);
    uint32_t s = Sum64(acc);
    // The limit is tested only between bands, and the first band is summed whatever the limit. A
    // result below limit is therefore the complete SAD, while one at or above it may be partial.
    // With limit 100 and band sums of 60 and 50, a block of 16 rows stops after 8 rows and returns
    // 110.
    for (uint32_t band = 4; band < height && s < limit; band += 4) {
        acc = _mm_add_epi64(acc, BandSad<W>(a + band * aStride, aStride, b + band * bStride, bStride));
        s = Sum64(acc);
    }
    return s;
}

SSE2 uint32_t BlockSadBelow_SSE2(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                                 uint32_t width, uint32_t height, uint32_t limit) {
    // The template sums one band before it looks at height, so the height has to be checked here.
    // An unsupported size returns the largest 32-bit value, which is not below any limit and
    // cannot be a real SAD, as those end at 65280.
    if (height != 4 && height != 8 && height != 16) return 0xFFFFFFFFu;
    switch (width) {
        case 16: return BlockSadBelowW<16>(a, aStride, b, bStride, height, limit);
        case 8: return BlockSadBelowW<8>(a, aStride, b, bStride, height, limit);
        case 4: return BlockSadBelowW<4>(a, aStride, b, bStride, height, limit);
        default: return 0xFFFFFFFFu;
    }
}

// One band of four rows of a against the rounded means of b and c, as two 64-bit sums.
template <int W>
SSE2 inline __m128i BandMeanSad(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                                const uint8_t* c, ptrdiff_t cStride) {
    __m128i acc = _mm_setzero_si128();
    // pavgb computes (b + c + 1) >> 1 for each byte, so 10 and 13 average to 12. The mean is
    // formed on whole registers before the SAD, without a temporary block.
    if constexpr (W == 16) {
        for (int r = 0; r < 4; ++r)
            acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(a + r * aStride),
                                                  _mm_avg_epu8(Load16(b + r * bStride), Load16(c + r * cStride))));
    } else if constexpr (W == 8) {
        for (int r = 0; r < 4; r += 2) {
            const __m128i av = _mm_unpacklo_epi64(Load8(a + r * aStride), Load8(a + (r + 1) * aStride));
            const __m128i bv = _mm_unpacklo_epi64(Load8(b + r * bStride), Load8(b + (r + 1) * bStride));
            const __m128i cv = _mm_unpacklo_epi64(Load8(c + r * cStride), Load8(c + (r + 1) * cStride));
            acc = _mm_add_epi64(acc, _mm_sad_epu8(av, _mm_avg_epu8(bv, cv)));
        }
    } else {
        // Gathers four 4-byte rows into one register. Using it for a, b and c keeps their rows in
        // the same order, which both the average and the SAD rely on.
        auto rows = [](const uint8_t* p, ptrdiff_t stride) {
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + stride)),
                                      _mm_unpacklo_epi32(Load4(p + 2 * stride), Load4(p + 3 * stride)));
        };
        acc = _mm_sad_epu8(rows(a, aStride), _mm_avg_epu8(rows(b, bStride), rows(c, cStride)));
    }
    return acc;
}

template <int W>
SSE2 inline uint32_t MeanSadBelowW(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                                   const uint8_t* c, ptrdiff_t cStride, uint32_t height, uint32_t limit) {
    __m128i acc = BandMeanSad<W>(a, aStride, b, bStride, c, cStride);
    uint32_t s = Sum64(acc);
    // The same early stop as in BlockSadBelowW: a sum that has reached limit may cover only the
    // first bands, and a sum below it covers the block.
    for (uint32_t band = 4; band < height && s < limit; band += 4) {
        acc = _mm_add_epi64(acc, BandMeanSad<W>(a + band * aStride, aStride, b + band * bStride, bStride,
                                                c + band * cStride, cStride));
        s = Sum64(acc);
    }
    return s;
}

SSE2 uint32_t MeanSadBelow_SSE2(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                                const uint8_t* c, ptrdiff_t cStride, uint32_t width, uint32_t height, uint32_t limit) {
    if (height != 4 && height != 8 && height != 16) return 0xFFFFFFFFu;
    switch (width) {
        case 16: return MeanSadBelowW<16>(a, aStride, b, bStride, c, cStride, height, limit);
        case 8: return MeanSadBelowW<8>(a, aStride, b, bStride, c, cStride, height, limit);
        case 4: return MeanSadBelowW<4>(a, aStride, b, bStride, c, cStride, height, limit);
        default: return 0xFFFFFFFFu;
    }
}

// ---- AVX2: two rows per register ---------------------------------------------------------------

AVX2 inline __m256i Load32(const uint8_t* p) {
    // Takes two rows at once, but only from a packed block, where row n + 1 starts 16 bytes after
    // row n. Blocks with a stride go through LoadRows.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2 inline __m256i LoadRows(const uint8_t* p, ptrdiff_t stride) {
    // The row at p goes to the low lane and the row at p + stride to the high lane. The cast
    // leaves the high lane undefined until the insert fills it.
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}
AVX2 inline __m256i AbsDiff256(__m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
}
// The four 64-bit lanes added pairwise across the two rows: (lane 0 + lane 2, lane 1 + lane 3).
AVX2 inline __m128i FoldRows(__m256i v) {
    return _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

AVX2 inline void Band4x4_AVX2(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                              uint32_t* g) {
    // The mask of EvenGroups repeated in both lanes, because psadbw works on each lane separately.
    // Each lane carries one row, so two passes cover the band, and FoldRows then adds the two
    // rows' sums column by column.
    const __m256i even = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i accE = zero, accO = zero;
    for (int r = 0; r < 4; r += 2) {
        const __m256i d = AbsDiff256(LoadRows(a + r * aStride, aStride), LoadRows(b + r * bStride, bStride));
        accE = _mm256_add_epi64(accE, _mm256_sad_epu8(_mm256_and_si256(d, even), zero));
        accO = _mm256_add_epi64(accO, _mm256_sad_epu8(_mm256_andnot_si256(even, d), zero));
    }
    const __m128i e = FoldRows(accE), o = FoldRows(accO);
    g[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(e));
    g[1] = static_cast<uint32_t>(_mm_cvtsi128_si32(o));
    g[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(e, 8)));
    g[3] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(o, 8)));
}

AVX2 void RawSadForEach4x4_AVX2(const uint8_t* cur, uint32_t stride, const uint8_t* pred, uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t g[4];
        Band4x4_AVX2(cur + static_cast<size_t>(4 * band) * stride, stride, pred + 64 * band, 16, g);
        for (int k = 0; k < 4; ++k)
            out[kBlockOfBandColumn[band][k]] = static_cast<uint16_t>(g[k] > 32767 ? 32767 : g[k]);
    }
    // Clears the upper register halves once the last 256-bit operation is done, so that SSE code
    // run afterwards does not pay for mixing the two states. The other AVX2 kernels in the tables
    // end the same way.
    _mm256_zeroupper();
}

AVX2 void Sixteen4x4SadsInPlace_AVX2(const uint8_t* cur, const uint8_t* candidate, ptrdiff_t refStride,
                                     uint16_t* out) {
    for (int band = 0; band < 4; ++band) {
        uint32_t g[4];
        Band4x4_AVX2(cur + 64 * band, 16, candidate + 4 * band * refStride, refStride, g);
        for (int k = 0; k < 4; ++k)
            out[kBlockOfBandColumn[band][k]] = static_cast<uint16_t>(g[k]);
    }
    _mm256_zeroupper();
}

AVX2 void Raw8x8Sads_AVX2(const uint8_t* cur, const uint8_t* pred, uint16_t* out) {
    __m256i top = _mm256_setzero_si256(), bottom = _mm256_setzero_si256();
    for (int row = 0; row < 8; row += 2) {
        // Both blocks are packed, so 32 bytes are rows row and row + 1. The left 8x8 column ends
        // up in 64-bit lanes 0 and 2 and the right one in lanes 1 and 3, the pairs that FoldRows
        // adds.
        top = _mm256_add_epi64(top, _mm256_sad_epu8(Load32(cur + 16 * row), Load32(pred + 16 * row)));
        bottom = _mm256_add_epi64(bottom, _mm256_sad_epu8(Load32(cur + 16 * (row + 8)), Load32(pred + 16 * (row + 8))));
    }
    const __m128i t = FoldRows(top), b = FoldRows(bottom);
    out[0] = static_cast<uint16_t>(_mm_cvtsi128_si32(t));
    out[1] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(t, 8)));
    out[2] = static_cast<uint16_t>(_mm_cvtsi128_si32(b));
    out[3] = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(b, 8)));
    _mm256_zeroupper();
}

AVX2 inline uint32_t Sum64x4(__m256i v) {
    const __m128i f = FoldRows(v);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(f)) + static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(f, 8)));
}

AVX2 uint32_t BlockDiff2_AVX2(const uint8_t* a, const uint8_t* b) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    for (int row = 0; row < 16; row += 4) {
        // Each pass covers 64 bytes, four packed rows: the first two go to acc0 and the next two
        // to acc1.
        acc0 = _mm256_add_epi64(acc0, _mm256_sad_epu8(Load32(a + 16 * row), Load32(b + 16 * row)));
        acc1 = _mm256_add_epi64(acc1, _mm256_sad_epu8(Load32(a + 16 * row + 32), Load32(b + 16 * row + 32)));
    }
    const uint32_t s = Sum64x4(_mm256_add_epi64(acc0, acc1));
    // The sum is already in a scalar here, so clearing the upper halves cannot disturb it.
    _mm256_zeroupper();
    return s;
}

AVX2 uint16_t Sad16x16_AVX2(const uint8_t* a, const uint8_t* b) {
    return static_cast<uint16_t>(BlockDiff2_AVX2(a, b));  // at most 65280
}

AVX2 void Sad16x16FourCandidates_AVX2(const uint8_t* cur, const uint8_t* const* candidates, ptrdiff_t refStride,
                                      uint32_t* out) {
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    for (int row = 0; row < 16; row += 2) {
        // cur is packed and gives two rows in one load, while the candidates need LoadRows because
        // their rows lie refStride apart. Both put the earlier row in the low lane, so the rows
        // match.
        const __m256i c = Load32(cur + 16 * row);
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm256_add_epi64(acc[k], _mm256_sad_epu8(c, LoadRows(candidates[k] + row * refStride, refStride)));
    }
    for (int k = 0; k < 4; ++k)
        out[k] = Sum64x4(acc[k]);
    _mm256_zeroupper();
}

AVX2 int32_t SumAbsResidual16x16_AVX2(const int16_t* residual) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    for (int i = 0; i < 256; i += 16) {
        const __m256i a = _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(residual + i)));
        // 0x8000 (|-32768|) read as unsigned.
        acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(a, zero), _mm256_unpackhi_epi16(a, zero)));
    }
    // Unpacking works inside each lane and so mixes up the order of the values, which does not
    // matter to a sum. The two lanes are added first, then folded as in Sum32. The total is at
    // most 256 x 32768 = 2^23 and fits an int32_t.
    __m128i v = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    const int32_t s = _mm_cvtsi128_si32(v);
    _mm256_zeroupper();
    return s;
}

// psadbw over one row of a w-wide block, as two 64-bit partial sums.
template <int W>
AVX2 inline __m128i RowSad(const uint8_t* c, const uint8_t* r) {
    if constexpr (W == 16) {
        return _mm_sad_epu8(Load16(c), Load16(r));
    } else if constexpr (W == 8) {
        return _mm_sad_epu8(Load8(c), Load8(r));
    } else {
        return _mm_sad_epu8(Load4(c), Load4(r));
    }
}

// mpsadbw: eight SADs of a 4-byte group of cur against ref at eight consecutive offsets.
// A block row of width w adds w / 4 of them per eight positions; sums stay below 2^16.
template <int W>
AVX2 inline __m128i RowGroupSads(const uint8_t* c, const uint8_t* r) {
    __m128i cv;
    if constexpr (W == 4) {
        int32_t v;
        std::memcpy(&v, c, 4);
        cv = _mm_cvtsi32_si128(v);
    } else if constexpr (W == 8) {
        cv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    } else {
        cv = Load16(c);
    }
    // The two low bits of the immediate choose the 4-byte group of cur, and the reference load
    // moves on by the same 4 bytes. Element j thus always describes the block at offset j, and the
    // groups can be added element by element. Whole registers are loaded, so a 16-wide row is read
    // up to r + 27, an 8-wide one up to r + 19 and a 4-wide one up to r + 15.
    __m128i acc = _mm_mpsadbw_epu8(Load16(r), cv, 0);
    if constexpr (W >= 8) acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(Load16(r + 4), cv, 1));
    if constexpr (W >= 16) {
        acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(Load16(r + 8), cv, 2));
        acc = _mm_add_epi16(acc, _mm_mpsadbw_epu8(Load16(r + 12), cv, 3));
    }
    return acc;
}

// Sixteen positions of a 16-wide block at once: each lane of vmpsadbw takes eight, the high
// lane's reference bytes eight further on. Reads 32 bytes from r + 4 g.
// 64-bit elements (0, 1 | 1, 2) of the 32 bytes at p: bytes 0-15 in the low lane, 8-23 in
// the high one.
AVX2 inline __m256i Spread(const uint8_t* p) {
    // The high lane starts 8 bytes after the low lane, so the same instruction yields offsets 0-7
    // in one lane and 8-15 in the other.
    return _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 0x94);
}

AVX2 inline __m256i RowSixteenSads16(const uint8_t* c, const uint8_t* r) {
    const __m256i cv = _mm256_broadcastsi128_si256(Load16(c));
    // The immediate has three bits for each lane, and both lanes must choose the same group of
    // cur: 0x09 is group 1 twice, 0x12 group 2 and 0x1B group 3. The last load covers r + 12 to r
    // + 43, so each reference row must be readable that far.
    __m256i acc = _mm256_mpsadbw_epu8(Spread(r), cv, 0x00);
    acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(Spread(r + 4), cv, 0x09));
    acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(Spread(r + 8), cv, 0x12));
    acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(Spread(r + 12), cv, 0x1B));
    return acc;
}

template <int W>
AVX2 void WindowRowSadsW(const uint8_t* cur, ptrdiff_t curStride, const uint8_t* ref, ptrdiff_t refStride,
                         uint32_t height, uint32_t count, uint16_t* out) {
    uint32_t i = 0;
    if constexpr (W == 16) {
        // Whole groups of sixteen positions are done first, and the loop below takes what is left.
        // For count 21 this loop fills out[0] to out[15] and leaves five. The 16-bit sums cannot
        // wrap, as 16 rows of 16 bytes reach at most 65280.
        for (; i + 16 <= count; i += 16) {
            __m256i acc = _mm256_setzero_si256();
            for (uint32_t r = 0; r < height; ++r)
                acc = _mm256_add_epi16(acc, RowSixteenSads16(cur + r * curStride, ref + r * refStride + i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), acc);
        }
    }
    for (; i < count; i += 8) {
        if (count - i <= 2) {
            // A last position or two: their own SADs cost less than eight at once.
            for (; i < count; ++i) {
                __m128i s = _mm_setzero_si128();
                for (uint32_t r = 0; r < height; ++r)
                    s = _mm_add_epi64(s, RowSad<W>(cur + r * curStride, ref + r * refStride + i));
                out[i] = static_cast<uint16_t>(Sum64(s));
            }
            break;
        }
        __m128i acc = _mm_setzero_si128();
        for (uint32_t r = 0; r < height; ++r)
            acc = _mm_add_epi16(acc, RowGroupSads<W>(cur + r * curStride, ref + r * refStride + i));
        if (count - i >= 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), acc);
        } else {
            // Eight sums are ready but only three to seven are wanted. They pass through a local
            // array so that nothing is written past out[count - 1].
            alignas(16) uint16_t tail[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(tail), acc);
            for (uint32_t k = 0; k < count - i; ++k)
                out[i + k] = tail[k];
        }
    }
}

AVX2 void WindowRowSads_AVX2(const uint8_t* cur, ptrdiff_t curStride, const uint8_t* ref, ptrdiff_t refStride,
                             uint32_t width, uint32_t height, uint32_t count, uint16_t* out) {
    // out[i] receives the SAD of cur against the reference block i pixels to the right of ref. An
    // unsupported width or height, or a count above 64, leaves out untouched and is not reported,
    // so the caller has to keep to these ranges.
    if ((height != 4 && height != 8 && height != 16) || count > 64) return;
    switch (width) {
        case 16: WindowRowSadsW<16>(cur, curStride, ref, refStride, height, count, out); break;
        case 8: WindowRowSadsW<8>(cur, curStride, ref, refStride, height, count, out); break;
        case 4: WindowRowSadsW<4>(cur, curStride, ref, refStride, height, count, out); break;
        default: break;
    }
    // One call here serves all three widths, after the templates have stored their results.
    _mm256_zeroupper();
}

}  // namespace

// Four rows of 16 bytes hold four 4x4 blocks side by side; interleaving the rows' 32-bit groups
// puts each block's 16 bytes in one register, whose psadbw against zero gives its sum and
// against its mean broadcast gives its deviation (each in the two 64-bit halves).
SSE2 inline uint32_t HalvesSum(__m128i v) {
    // psadbw leaves one partial sum in each half; the upper one is copied down and added to the
    // lower.
    return Low64(_mm_add_epi64(v, _mm_unpackhi_epi64(v, v)));
}

SSE2 uint32_t Texture16x16_SSE2(const uint8_t* luma, ptrdiff_t stride, uint32_t* meanSum) {
    const __m128i zero = _mm_setzero_si128();
    __m128i deviation = zero;
    uint32_t means = 0;
    for (int band = 0; band < 4; ++band) {
        const uint8_t* p = luma + 4 * band * stride;
        const __m128i r0 = Load16(p), r1 = Load16(p + stride), r2 = Load16(p + 2 * stride),
                      r3 = Load16(p + 3 * stride);
        // The first interleave pairs rows 0 and 1, and rows 2 and 3, by 4-byte groups; the 64-bit
        // one then joins the pairs. blocks[0] to blocks[3] are the band's 4x4 blocks from left to
        // right, each with its four rows in order.
        const __m128i lo01 = _mm_unpacklo_epi32(r0, r1), lo23 = _mm_unpacklo_epi32(r2, r3);
        const __m128i hi01 = _mm_unpackhi_epi32(r0, r1), hi23 = _mm_unpackhi_epi32(r2, r3);
        const __m128i blocks[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                                   _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
        for (const __m128i& b : blocks) {
            // The mean is rounded to nearest. Eight samples of 10 and eight of 13 sum to 184, and
            // (184 + 8) >> 4 = 12; their deviation is 8 x 2 + 8 x 1 = 24. The mean is at most 255,
            // so it fits the byte broadcast below, whose bits psadbw reads as unsigned.
            const uint32_t m = (HalvesSum(_mm_sad_epu8(b, zero)) + 8) >> 4;
            means += m;
            deviation = _mm_add_epi64(deviation, _mm_sad_epu8(b, _mm_set1_epi8(static_cast<char>(m))));
        }
    }
    *meanSum = means;
    // Returns the deviation summed over all sixteen blocks, each measured against its own mean. A
    // flat block therefore adds 0 whatever its brightness, and a step between two flat blocks does
    // not count.
    return HalvesSum(deviation);
}

// The initialiser is positional, so the order here must follow the member order of SadKernels. The
// nullptr marks a slot that has no SSE2 kernel.
SadKernels SadKernelsSse2() {
    return SadKernels{RawSadForEach4x4_SSE2,         Raw4x4SadsMasked_SSE2,
                      Raw8x8Sads_SSE2,               Sad16x16_SSE2,
                      BlockDiff2_SSE2,               SumAbsResidual16x16_SSE2,
                      SumAbsMeanOf4x4TwoChannels_SSE2, Sad16x16FourCandidates_SSE2,
                      Sixteen4x4SadsInPlace_SSE2,    BlockSadBelow_SSE2,
                      MeanSadBelow_SSE2,             nullptr,
                      Texture16x16_SSE2};
}

// Members are set by name, and only those with an AVX2 kernel here. windowRowSads is filled in
// this table alone, while the masked 4x4, two-channel, early-stop and texture kernels appear only
// in the SSE2 table.
SadKernels SadKernelsAvx2() {
    SadKernels k{};
    k.rawSadForEach4x4 = RawSadForEach4x4_AVX2;
    k.raw8x8Sads = Raw8x8Sads_AVX2;
    k.sad16x16 = Sad16x16_AVX2;
    k.blockDiff2 = BlockDiff2_AVX2;
    k.sumAbsResidual16x16 = SumAbsResidual16x16_AVX2;
    k.sad16x16FourCandidates = Sad16x16FourCandidates_AVX2;
    k.sixteen4x4SadsInPlace = Sixteen4x4SadsInPlace_AVX2;
    k.windowRowSads = WindowRowSads_AVX2;
    return k;
}

}  // namespace h264
