// The SSE2 and AVX2 inter prediction kernels. Six-tap sums stay within 16 bits; the centre
// position's second pass, and the bi-predictive weighting, are computed in 32 bits, so the
// results equal the plain kernels' for every input.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "codecs/h264/dsp/inter_pred.h"

// The attribute compiles a single function for the named instruction set whatever the build's
// general flags. Code for AVX2 may use the SSE2 helpers, but an SSE2 function must not use AVX2
// helpers, since it also runs on CPUs without them.
#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

// ---- Loads and stores of 4, 8 or 16 bytes ---------------------------------------------------

SSE2 inline __m128i Load4(const uint8_t* p) {
    // memcpy makes the four-byte read valid at any alignment and reads nothing beyond it. The
    // upper twelve bytes of the register become zero.
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
SSE2 inline __m128i Load8(const uint8_t* p) {
    // Reads exactly eight bytes with no alignment requirement and clears the upper half.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
SSE2 inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
SSE2 inline void Store4(uint8_t* p, __m128i v) {
    // Writes the low four bytes and nothing else, so the columns to the right of a narrow block
    // keep their contents.
    const int x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}
SSE2 inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
SSE2 inline void Store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Up to 8 bytes widened to 16 bits (W is 4 or 8: the bytes read).
template <int W>
SSE2 inline __m128i Widen(const uint8_t* p) {
    // Interleaving with zero bytes turns each sample into a 16-bit lane of 0 to 255. For W 4 the
    // upper four lanes are zero and their results are later dropped by the four-byte store.
    const __m128i z = _mm_setzero_si128();
    if constexpr (W == 4)
        return _mm_unpacklo_epi8(Load4(p), z);
    else
        return _mm_unpacklo_epi8(Load8(p), z);
}

template <int W>
SSE2 inline void StoreBytes(uint8_t* p, __m128i packed) {
    // Any W other than 4 stores eight bytes, so the templates are meant for 4 and 8.
    if constexpr (W == 4)
        Store4(p, packed);
    else
        Store8(p, packed);
}

SSE2 inline __m128i Tap6(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
    // The outer, middle and inner taps share their weights, so they are added in pairs first. 20
    // cd - 5 be is then 5 (4 cd - be), which takes shifts and additions alone. For byte inputs the
    // result lies in -2550 to 10710. Six samples of 10 give pairs of 20, t 60 and 20 + 60 + 240 =
    // 320.
    const __m128i ad = _mm_add_epi16(a, f);
    const __m128i be = _mm_add_epi16(b, e);
    const __m128i cd = _mm_add_epi16(c, d);
    // ad - 5 be + 20 cd
    const __m128i t = _mm_sub_epi16(_mm_slli_epi16(cd, 2), be);        // 4cd - be
    return _mm_add_epi16(ad, _mm_add_epi16(t, _mm_slli_epi16(t, 2)));  // ad + 5 (4cd - be)
}

SSE2 inline __m128i Round5(__m128i v) {
    // The shift must be arithmetic because a sum can be negative. Results run from -80 to 335; the
    // clip to a byte is left to the unsigned pack that follows in the callers.
    return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), 5);
}

// ---- Half-sample primitives into 16-byte-stride buffers (W = 4 or 8 columns at a time) ------

// The horizontal six-tap sums (16 bits) of `count` output columns of one row.
template <int W>
SSE2 inline __m128i HSum(const uint8_t* r) {
    // Reads columns -2 to W + 2 around r: the last load starts at r + 3 and covers W bytes.
    return Tap6(Widen<W>(r - 2), Widen<W>(r - 1), Widen<W>(r), Widen<W>(r + 1), Widen<W>(r + 2),
                Widen<W>(r + 3));
}

template <int W>
SSE2 inline __m128i VSum(RefRows rows, int y, int x) {
    // y counts from the first row of rows, two above the block, so the sums belong to block row y
    // although the reads start at rows[y].
    return Tap6(Widen<W>(rows[y] + x), Widen<W>(rows[y + 1] + x), Widen<W>(rows[y + 2] + x),
                Widen<W>(rows[y + 3] + x), Widen<W>(rows[y + 4] + x), Widen<W>(rows[y + 5] + x));
}

// The second pass of the centre sample in 32 bits: (a+f) - 5 (b+e) + 20 (c+d), rounded.
SSE2 inline __m128i Centre32(__m128i ad, __m128i be, __m128i cd) {
    // In each 32-bit lane the low word is 1 and the high word -5. The multiply-add on interleaved
    // (ad, be) words thus gives ad - 5 be in one step.
    const __m128i k1 = _mm_set1_epi32(0xFFFB0001);   // (1, -5) pairs
    const __m128i k20 = _mm_set1_epi32(0x00000014);  // (20, 0)
    const __m128i z = _mm_setzero_si128();
    // The pair sums arrive as 16-bit words, which is enough: two horizontal sums lie in -5100 to
    // 21420. Multiplied by 20 they reach 428400, so the products have to be 32 bits wide. Pairing
    // cd with zero makes the same multiply-add yield 20 cd alone.
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(ad, be), k1),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(cd, z), k20));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(ad, be), k1),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(cd, z), k20));
    const __m128i r = _mm_set1_epi32(512);
    // After the shift by 10 the values fit 16 bits easily, so this pack loses nothing. It also
    // puts the lo and hi halves back in column order.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, r), 10),
                           _mm_srai_epi32(_mm_add_epi32(hi, r), 10));
}

// G is the whole sample, B the horizontal half, H the vertical half and J the centre. The suffix x
// means the same primitive one column to the right, y one row down.
enum Prim { kG, kGx, kGy, kB, kBy, kH, kHx, kJ };

// Which one or two primitives each position averages.
struct PositionRecipe {
    // b is read only when two is true; single-primitive recipes carry a filler there.
    Prim a, b;
    bool two;
};
// Indexed by xFrac + 4 * yFrac, and it must agree with LumaSample in the plain version. Position
// 7, xFrac 3 and yFrac 1, averages kB with kHx, just as LumaSample<3, 1> averages b(x, y) with h(x
// + 1, y).
constexpr PositionRecipe kRecipes[16] = {
    {kG, kG, false}, {kG, kB, true},  {kB, kG, false}, {kGx, kB, true},   // yFrac 0
    {kG, kH, true},  {kB, kH, true},  {kB, kJ, true},  {kB, kHx, true},   // yFrac 1
    {kH, kG, false}, {kH, kJ, true},  {kJ, kG, false}, {kJ, kHx, true},   // yFrac 2
    {kGy, kH, true}, {kH, kBy, true}, {kJ, kBy, true}, {kHx, kBy, true},  // yFrac 3
};

// One primitive's W bytes (4 or 8) of block row y at column x, packed in the low bytes.
// s holds the horizontal sums of the rows for the centre sample.
template <int W, Prim P>
SSE2 inline __m128i Primitive(RefRows rows, int y, int x, const __m128i* s) {
    if constexpr (P == kG || P == kGx || P == kGy) {
        // Block row y is rows[y + 2], because rows begins two rows above the block; kGy adds one
        // more row and kGx one column. Whole samples need no filter, so the bytes are loaded as
        // they are.
        const uint8_t* r = rows[y + 2 + (P == kGy ? 1 : 0)] + x + (P == kGx ? 1 : 0);
        return W == 4 ? Load4(r) : Load8(r);
    } else if constexpr (P == kB || P == kBy) {
        const __m128i v = Round5(HSum<W>(rows[y + 2 + (P == kBy ? 1 : 0)] + x));
        // Packing with unsigned saturation is the clip to 0 to 255. The vector is packed with
        // itself, as just the low W bytes are used.
        return _mm_packus_epi16(v, v);
    } else if constexpr (P == kH || P == kHx) {
        // Passes y rather than y + 2, since VSum itself starts at the topmost tap.
        const __m128i v = Round5(VSum<W>(rows, y, x + (P == kHx ? 1 : 0)));
        return _mm_packus_epi16(v, v);
    } else {
        // s is indexed like rows, so s[y] to s[y + 5] are the sums of block rows y - 2 to y + 3.
        // The caller must have filled all of them before asking for kJ.
        const __m128i v = Centre32(_mm_add_epi16(s[y], s[y + 5]), _mm_add_epi16(s[y + 1], s[y + 4]),
                                   _mm_add_epi16(s[y + 2], s[y + 3]));
        return _mm_packus_epi16(v, v);
    }
}

template <int W, int P>
SSE2 void LumaColumns(uint8_t* dst, ptrdiff_t dstStride, RefRows rows, int width, int height) {
    constexpr PositionRecipe r = kRecipes[P];
    // Known at compile time, so positions without a centre sample pay for neither the extra pass
    // nor the larger buffer.
    constexpr bool centre = r.a == kJ || (r.two && r.b == kJ);
    // Each strip of W columns is finished from top to bottom before the next. Width must be a
    // multiple of W, or the last strip would write past the block.
    for (int x = 0; x < width; x += W) {
        // 21 is the largest height, 16, plus the five extra rows the six taps span. Otherwise a
        // single unread element stands in, so that s can still be passed on.
        __m128i s[centre ? 21 : 1];
        if constexpr (centre) {
            // Each row is filtered once here and then used by up to six output rows, instead of
            // being filtered again for each of them.
            for (int y = 0; y < height + 5; ++y)
                s[y] = HSum<W>(rows[y] + x);
        }
        for (int y = 0; y < height; ++y) {
            __m128i v = Primitive<W, r.a>(rows, y, x, s);
            // The byte average rounds up, like Avg in the plain version. Both inputs are already
            // rounded and clipped to bytes, which the match with the plain kernels depends on.
            if constexpr (r.two) v = _mm_avg_epu8(v, Primitive<W, r.b>(rows, y, x, s));
            StoreBytes<W>(dst + y * dstStride + x, v);
        }
    }
}

// Whole-sample positions: rows copied four at a time (heights of 4, 8 or 16), or two for
// chroma blocks of height 2.
template <int W>
SSE2 inline void CopyRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                          int height) {
    auto copy = [](uint8_t* d, const uint8_t* s) {
        if constexpr (W == 16)
            Store16(d, Load16(s));
        else if constexpr (W == 8)
            Store8(d, Load8(s));
        else
            Store4(d, Load4(s));
    };
    // The loop below writes four rows at a time, so a height of 2 has to be handled apart or two
    // rows below the block would be overwritten.
    if (height == 2) {
        copy(dst, src);
        copy(dst + dstStride, src + srcStride);
        return;
    }
    // Correct only for heights that are multiples of 4; a height of 6 would copy eight rows.
    for (int y = 0; y < height; y += 4, dst += 4 * dstStride, src += 4 * srcStride) {
        copy(dst, src);
        copy(dst + dstStride, src + srcStride);
        copy(dst + 2 * dstStride, src + 2 * srcStride);
        copy(dst + 3 * dstStride, src + 3 * srcStride);
    }
}

// A block of 16, 8 or 4 bytes a row copied.
SSE2 inline void CopyBlock(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride,
                           int widthBytes, int height) {
    // A width other than 16 or 8 is treated as 4, so callers must pass one of the three.
    if (widthBytes == 16)
        CopyRows<16>(dst, dstStride, src, srcStride, height);
    else if (widthBytes == 8)
        CopyRows<8>(dst, dstStride, src, srcStride, height);
    else
        CopyRows<4>(dst, dstStride, src, srcStride, height);
}

template <int P>
SSE2 void LumaSse2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
                   int height) {
    // Position 0 uses the block's own samples, so it touches none of the margin rows or columns
    // the filters need.
    if constexpr (P == 0) {
        CopyBlock(dst, dstStride, src, srcStride, width, height);
        return;
    }
    const RefRows rows{src - 2 * srcStride, srcStride};
    // A width of 4 gets its own instance so that it neither loads nor stores eight columns. Width
    // 16 runs as two strips of eight.
    if (width == 4)
        LumaColumns<4, P>(dst, dstStride, rows, width, height);
    else
        LumaColumns<8, P>(dst, dstStride, rows, width, height);
}

// ---- Chroma ----------------------------------------------------------------------------------

template <int N>
SSE2 inline __m128i WidenN(const uint8_t* p) {
    const __m128i z = _mm_setzero_si128();
    if constexpr (N == 4) return _mm_unpacklo_epi8(Load4(p), z);
    if constexpr (N == 8) return _mm_unpacklo_epi8(Load8(p), z);
    return _mm_unpacklo_epi8(Load8(p), z);
}

// N output bytes (4 or 8) of one row pair.
template <int N>
SSE2 inline __m128i ChromaRow(const uint8_t* r0, const uint8_t* r1, __m128i a, __m128i b, __m128i c,
                              __m128i d) {
    // 16-bit lanes suffice, as the weights add up to 64: the largest sum is 64 * 255 + 32 = 16352.
    // The low half of each product is therefore the whole product, and the logical shift works on
    // non-negative values.
    __m128i s = _mm_mullo_epi16(WidenN<N>(r0), a);
    s = _mm_add_epi16(s, _mm_mullo_epi16(WidenN<N>(r0 + 2), b));
    s = _mm_add_epi16(s, _mm_mullo_epi16(WidenN<N>(r1), c));
    s = _mm_add_epi16(s, _mm_mullo_epi16(WidenN<N>(r1 + 2), d));
    s = _mm_srli_epi16(_mm_add_epi16(s, _mm_set1_epi16(32)), 6);
    return _mm_packus_epi16(s, s);
}

SSE2 void ChromaSse2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
                     int height, int xFrac, int yFrac) {
    const RefRows rows{src, srcStride};
    // Same weights as ChromaPlain, each copied to eight lanes. Both components use the same
    // fractions, so Cb and Cr lanes need no separate weights.
    const __m128i a = _mm_set1_epi16(static_cast<int16_t>((8 - xFrac) * (8 - yFrac)));
    const __m128i b = _mm_set1_epi16(static_cast<int16_t>(xFrac * (8 - yFrac)));
    const __m128i c = _mm_set1_epi16(static_cast<int16_t>((8 - xFrac) * yFrac));
    const __m128i d = _mm_set1_epi16(static_cast<int16_t>(xFrac * yFrac));
    const int bytes = 2 * width;
    for (int y = 0; y < height; ++y) {
        const uint8_t* r0 = rows[y];
        const uint8_t* r1 = rows[y + 1];
        uint8_t* o = dst + y * dstStride;
        // Four-byte rows use four-byte loads, so nothing beyond the block's right neighbour sample
        // is read.
        if (bytes == 4) {
            Store4(o, ChromaRow<4>(r0, r1, a, b, c, d));
        } else if (bytes == 16) {
            const __m128i z = _mm_setzero_si128();
            // Loads at r0 and r0 + 2 cover bytes 0 to 17, exactly the 2 * width + 1 limit for
            // width 8. Each load serves both the low and the high half below.
            const __m128i p0 = Load16(r0), q0 = Load16(r0 + 2), p1 = Load16(r1), q1 = Load16(r1 + 2);
            const __m128i k32 = _mm_set1_epi16(32);
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p0, z), a),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(q0, z), b));
            lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p1, z), c),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(q1, z), d)));
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p0, z), a),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(q0, z), b));
            hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p1, z), c),
                                                 _mm_mullo_epi16(_mm_unpackhi_epi8(q1, z), d)));
            lo = _mm_srli_epi16(_mm_add_epi16(lo, k32), 6);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, k32), 6);
            // The low and high halves were unpacked from one register, so packing them in this
            // order restores the byte order.
            Store16(o, _mm_packus_epi16(lo, hi));
        } else {
            // Reached for rows of eight bytes, where it makes a single pass.
            for (int x = 0; x < bytes; x += 8)
                Store8(o + x, ChromaRow<8>(r0 + x, r1 + x, a, b, c, d));
        }
    }
}

// ---- Averaging, weighting, residual -------------------------------------------------------------

SSE2 void AverageSse2(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst + y * stride;
        const uint8_t* o = other + y * stride;
        int x = 0;
        // The widest step goes first and the narrower loops take what is left, so no access passes
        // widthBytes. A row of 12 bytes is done as 8 + 4. A remainder below 4 would be left
        // untouched.
        for (; x + 16 <= widthBytes; x += 16)
            Store16(d + x, _mm_avg_epu8(Load16(d + x), Load16(o + x)));
        for (; x + 8 <= widthBytes; x += 8)
            Store8(d + x, _mm_avg_epu8(Load8(d + x), Load8(o + x)));
        for (; x + 4 <= widthBytes; x += 4)
            Store4(d + x, _mm_avg_epu8(Load4(d + x), Load4(o + x)));
    }
}

// Pairs (even, odd) of 16-bit lanes.
SSE2 inline __m128i Pair16(const int* v) {
    // The set intrinsic lists the highest lane first, so v[0] ends up in lane 0 and the other even
    // lanes. Even lanes meet even bytes, which are Cb in interleaved chroma.
    return _mm_set_epi16(static_cast<int16_t>(v[1]), static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]),
                         static_cast<int16_t>(v[0]), static_cast<int16_t>(v[1]), static_cast<int16_t>(v[0]),
                         static_cast<int16_t>(v[1]), static_cast<int16_t>(v[0]));
}
SSE2 inline __m128i Pair32(int even, int odd) {
    return _mm_set_epi32(odd, even, odd, even);
}

// Eight bytes weighted: x * w in 32 bits (products of a byte and a weight of -128..127
// fit 16 bits, but the rounding sum is taken in 32 bits all the same).
SSE2 inline __m128i Weight8(__m128i x16, __m128i w16, __m128i round32, __m128i shift, __m128i o32) {
    const __m128i z = _mm_setzero_si128();
    // Sample and weight are each interleaved with zero words, so the multiply-add gives x * w + 0
    // * 0 as a signed 32-bit value. A negative weight keeps its sign because its 16-bit word is
    // read as signed.
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(x16, z), _mm_unpacklo_epi16(w16, z));
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(x16, z), _mm_unpackhi_epi16(w16, z));
    // Each half holds four neighbouring bytes starting at an even one, so the (even, odd, even,
    // odd) pattern of o32 fits both. The offset is added after the shift, as in the plain version.
    const __m128i l = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(lo, round32), shift), o32);
    const __m128i h = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(hi, round32), shift), o32);
    // Two saturating packs in a row, to signed 16 bits and then to unsigned bytes, give the same
    // result as one clip to 0 to 255.
    const __m128i p = _mm_packs_epi32(l, h);
    return _mm_packus_epi16(p, p);
}

SSE2 void WeightSse2(uint8_t* dst, ptrdiff_t stride, int widthBytes, int height, const int* weight,
                     const int* offset, int logWD) {
    const __m128i w = Pair16(weight);
    // For logWD 0 the rounding term is 0 and the shift does nothing, which leaves x * w + o. One
    // path thus covers both cases of the plain version.
    const __m128i round = _mm_set1_epi32(logWD >= 1 ? 1 << (logWD - 1) : 0);
    const __m128i shift = _mm_cvtsi32_si128(logWD);
    const __m128i o = Pair32(offset[0], offset[1]);
    const __m128i z = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst + y * stride;
        int x = 0;
        // Both steps start at a multiple of four bytes, so lane 0 is an even byte every time and
        // the weight pairs stay aligned with the components.
        for (; x + 8 <= widthBytes; x += 8)
            Store8(d + x, Weight8(_mm_unpacklo_epi8(Load8(d + x), z), w, round, shift, o));
        for (; x + 4 <= widthBytes; x += 4)
            Store4(d + x, Weight8(_mm_unpacklo_epi8(Load4(d + x), z), w, round, shift, o));
    }
}

SSE2 inline __m128i BiWeight8(__m128i x, __m128i q, __m128i w01lo, __m128i w01hi, __m128i round32,
                              __m128i shift, __m128i o32) {
    // (x, q) pairs against (w0, w1) pairs.
    const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(x, q), w01lo);
    // The upper half begins at byte 4, again an even byte, so its lanes need the same weight order
    // as the lower half. That is why BiWeightSse2 passes one vector for both.
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(x, q), w01hi);
    const __m128i l = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(lo, round32), shift), o32);
    const __m128i h = _mm_add_epi32(_mm_sra_epi32(_mm_add_epi32(hi, round32), shift), o32);
    const __m128i p = _mm_packs_epi32(l, h);
    return _mm_packus_epi16(p, p);
}

SSE2 void BiWeightSse2(uint8_t* dst, const uint8_t* other, ptrdiff_t stride, int widthBytes, int height,
                       const int* weight0, const int* weight1, const int* offset, int logWD) {
    // Lane pairs of the interleaved (x, q) words: even byte's (w0, w1), odd byte's (w0, w1).
    const __m128i w01 = _mm_set_epi16(static_cast<int16_t>(weight1[1]), static_cast<int16_t>(weight0[1]),
                                      static_cast<int16_t>(weight1[0]), static_cast<int16_t>(weight0[0]),
                                      static_cast<int16_t>(weight1[1]), static_cast<int16_t>(weight0[1]),
                                      static_cast<int16_t>(weight1[0]), static_cast<int16_t>(weight0[0]));
    // Half of the divisor 2^(logWD + 1). With both weights 32 and logWD 5 the formula is (32 x +
    // 32 q + 32) >> 6, equal to (x + q + 1) >> 1.
    const __m128i round = _mm_set1_epi32(1 << logWD);
    const __m128i shift = _mm_cvtsi32_si128(logWD + 1);
    const __m128i o = Pair32(offset[0], offset[1]);
    const __m128i z = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst + y * stride;
        const uint8_t* s = other + y * stride;
        int x = 0;
        // dst is both the first prediction and the output. Each group of bytes is loaded before it
        // is stored, so working in place is sound.
        for (; x + 8 <= widthBytes; x += 8)
            Store8(d + x, BiWeight8(_mm_unpacklo_epi8(Load8(d + x), z), _mm_unpacklo_epi8(Load8(s + x), z),
                                    w01, w01, round, shift, o));
        for (; x + 4 <= widthBytes; x += 4)
            Store4(d + x, BiWeight8(_mm_unpacklo_epi8(Load4(d + x), z), _mm_unpacklo_epi8(Load4(s + x), z),
                                    w01, w01, round, shift, o));
    }
}

SSE2 void AddResidualSse2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* pred, ptrdiff_t predStride,
                          const int16_t* residual, ptrdiff_t residualStride, int widthBytes, int height) {
    const __m128i z = _mm_setzero_si128();
    if (widthBytes == 16) {  // whole macroblock rows, the common case
        // Tested once before the loop: a null residual means the prediction is copied, and no
        // pointer arithmetic is done on it.
        if (residual == nullptr) {
            for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride)
                Store16(dst, Load16(pred));
            return;
        }
        for (int y = 0; y < height; ++y, dst += dstStride, pred += predStride, residual += residualStride) {
            const __m128i pv = Load16(pred);
            // The addition saturates. 255 + 32767 would wrap to a negative word and be clipped to
            // 0, whereas saturated it stays at 32767 and packs to 255, as the plain version's int
            // arithmetic gives.
            const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pv, z),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual)));
            // The upper eight samples pair with residual + 8, counted in 16-bit elements and not
            // in bytes.
            const __m128i hi = _mm_adds_epi16(
                _mm_unpackhi_epi8(pv, z), _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8)));
            Store16(dst, _mm_packus_epi16(lo, hi));
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst + y * dstStride;
        const uint8_t* p = pred + y * predStride;
        // For the other widths the null test sits inside the row loop, and r is formed only once
        // residual is known to exist.
        if (residual == nullptr) {
            int x = 0;
            for (; x + 16 <= widthBytes; x += 16)
                Store16(d + x, Load16(p + x));
            for (; x + 8 <= widthBytes; x += 8)
                Store8(d + x, Load8(p + x));
            for (; x + 4 <= widthBytes; x += 4)
                Store4(d + x, Load4(p + x));
            continue;
        }
        const int16_t* r = residual + y * residualStride;
        int x = 0;
        for (; x + 16 <= widthBytes; x += 16) {
            const __m128i pv = Load16(p + x);
            const __m128i lo = _mm_adds_epi16(_mm_unpacklo_epi8(pv, z),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)));
            const __m128i hi = _mm_adds_epi16(_mm_unpackhi_epi8(pv, z),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x + 8)));
            Store16(d + x, _mm_packus_epi16(lo, hi));
        }
        // An eight-byte group takes eight residuals, a full 16-byte load.
        for (; x + 8 <= widthBytes; x += 8) {
            const __m128i v = _mm_adds_epi16(_mm_unpacklo_epi8(Load8(p + x), z),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)));
            Store8(d + x, _mm_packus_epi16(v, v));
        }
        for (; x + 4 <= widthBytes; x += 4) {
            // Four residuals are eight bytes, so the half-register load stops at the end of the
            // block's row.
            const __m128i v = _mm_adds_epi16(_mm_unpacklo_epi8(Load4(p + x), z),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + x)));
            Store4(d + x, _mm_packus_epi16(v, v));
        }
    }
}

SSE2 void SubtractSse2(int16_t* residual, ptrdiff_t residualStride, const uint8_t* source,
                       ptrdiff_t sourceStride, const uint8_t* pred, ptrdiff_t predStride, int widthBytes,
                       int height) {
    const __m128i z = _mm_setzero_si128();
    for (int y = 0; y < height; ++y) {
        int16_t* r = residual + y * residualStride;
        const uint8_t* s = source + y * sourceStride;
        const uint8_t* p = pred + y * predStride;
        int x = 0;
        // The difference of two bytes lies in -255 to 255, so the ordinary 16-bit subtraction
        // cannot wrap. A row of 16 takes two rounds of this loop.
        for (; x + 8 <= widthBytes; x += 8)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(r + x),
                _mm_sub_epi16(_mm_unpacklo_epi8(Load8(s + x), z), _mm_unpacklo_epi8(Load8(p + x), z)));
        // The last four differences go out as a half-register store, leaving the residuals beyond
        // the block unchanged.
        for (; x + 4 <= widthBytes; x += 4)
            _mm_storel_epi64(
                reinterpret_cast<__m128i*>(r + x),
                _mm_sub_epi16(_mm_unpacklo_epi8(Load4(s + x), z), _mm_unpacklo_epi8(Load4(p + x), z)));
    }
}

// ---- AVX2: sixteen columns at once for 16-wide luma blocks ------------------------------------------

AVX2 inline __m256i Widen16(const uint8_t* p) {
    // This conversion spreads sixteen bytes across both 128-bit lanes in column order. Unpacking a
    // 256-bit register instead would work within each lane and shuffle the columns.
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
AVX2 inline __m256i Tap6x(__m256i a, __m256i b, __m256i c, __m256i d, __m256i e, __m256i f) {
    const __m256i ad = _mm256_add_epi16(a, f);
    const __m256i be = _mm256_add_epi16(b, e);
    const __m256i cd = _mm256_add_epi16(c, d);
    // Same factoring as the eight-lane Tap6: t is 4 cd - be, and t + 4t supplies the factor 5
    // without a multiplication.
    const __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(cd, 2), be);
    return _mm256_add_epi16(ad, _mm256_add_epi16(t, _mm256_slli_epi16(t, 2)));
}
AVX2 inline __m128i Pack16(__m256i v) {
    const __m256i p = _mm256_packus_epi16(v, v);  // per lane: 8 bytes twice
    // The pack works within each 128-bit lane, leaving columns 0-7 in quadword 0 and columns 8-15
    // in quadword 2. Selector 0x08 brings those two together in the lower half; taking the lower
    // half directly would repeat columns 0-7.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(p, 0x08));
}
AVX2 inline __m256i Round5x(__m256i v) {
    return _mm256_srai_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(16)), 5);
}
AVX2 inline __m256i HSum16(const uint8_t* r) {
    // The last load covers r + 3 to r + 18, which is column width + 2 of a 16-wide block, the
    // furthest a luma kernel may read.
    return Tap6x(Widen16(r - 2), Widen16(r - 1), Widen16(r), Widen16(r + 1), Widen16(r + 2), Widen16(r + 3));
}

AVX2 inline __m128i Centre16(const __m256i* s, int y) {
    const __m256i k1 = _mm256_set1_epi32(static_cast<int>(0xFFFB0001));
    const __m256i k20 = _mm256_set1_epi32(0x00000014);
    const __m256i z = _mm256_setzero_si256();
    const __m256i rnd = _mm256_set1_epi32(512);
    // As in Centre32, two horizontal sums fit a signed word, so the pairs are added in 16 bits and
    // widened only by the multiply-add.
    const __m256i ad = _mm256_add_epi16(s[y], s[y + 5]);
    const __m256i be = _mm256_add_epi16(s[y + 1], s[y + 4]);
    const __m256i cd = _mm256_add_epi16(s[y + 2], s[y + 3]);
    const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(ad, be), k1),
                                        _mm256_madd_epi16(_mm256_unpacklo_epi16(cd, z), k20));
    const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(ad, be), k1),
                                        _mm256_madd_epi16(_mm256_unpackhi_epi16(cd, z), k20));
    // Unpacking and the 32-to-16-bit pack both work within lanes and so cancel out, leaving the
    // words in column order. The reordering is needed only for the final byte pack, inside Pack16.
    return Pack16(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, rnd), 10),
                                     _mm256_srai_epi32(_mm256_add_epi32(hi, rnd), 10)));
}

// One primitive's 16 bytes of block row y; s: horizontal sums (centre), v: widened rows
// at column 0 or 1 (vertical half samples).
template <Prim P>
AVX2 inline __m128i Primitive16(RefRows rows, int y, const __m256i* s, const __m256i* v) {
    // Rows are offset by two as in the SSE2 version, but there is no column argument, because one
    // call covers the whole 16-wide row. For kH and kHx the column shift is already in v, so both
    // read it the same way.
    if constexpr (P == kG || P == kGx || P == kGy)
        return _mm_loadu_si128(
            reinterpret_cast<const __m128i*>(rows[y + 2 + (P == kGy ? 1 : 0)] + (P == kGx ? 1 : 0)));
    else if constexpr (P == kB || P == kBy)
        return Pack16(Round5x(HSum16(rows[y + 2 + (P == kBy ? 1 : 0)])));
    else if constexpr (P == kH || P == kHx)
        return Pack16(Round5x(Tap6x(v[y], v[y + 1], v[y + 2], v[y + 3], v[y + 4], v[y + 5])));
    else
        return Centre16(s, y);
}

template <int P>
AVX2 void LumaAvx2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
                   int height) {
    // The 256-bit path below writes 16 columns per row, so narrower blocks must leave here;
    // whole-sample copies gain nothing from it either.
    if (P == 0 || width != 16) {
        LumaSse2<P>(dst, dstStride, src, srcStride, width, height);
        return;
    }
    const RefRows rows{src - 2 * srcStride, srcStride};
    constexpr PositionRecipe r = kRecipes[P];
    constexpr bool centre = r.a == kJ || (r.two && r.b == kJ);
    constexpr bool vertical = r.a == kH || r.a == kHx || (r.two && (r.b == kH || r.b == kHx));
    // One column offset is enough because no recipe combines kH with kHx. A recipe using both
    // would need two sets of widened rows.
    constexpr int dx = (r.a == kHx || (r.two && r.b == kHx)) ? 1 : 0;
    // Each buffer has its full size only when the position uses it: 16 rows plus five for the
    // taps. height must therefore not exceed 16.
    __m256i s[centre ? 21 : 1], v[vertical ? 21 : 1];
    if constexpr (centre) {
        for (int y = 0; y < height + 5; ++y)
            s[y] = HSum16(rows[y]);
    }
    if constexpr (vertical) {
        // A row takes part in up to six vertical sums, so it is loaded and widened once here
        // rather than in each of them.
        for (int y = 0; y < height + 5; ++y)
            v[y] = Widen16(rows[y] + dx);
    }
    for (int y = 0; y < height; ++y) {
        __m128i out = Primitive16<r.a>(rows, y, s, v);
        if constexpr (r.two) out = _mm_avg_epu8(out, Primitive16<r.b>(rows, y, s, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dstStride), out);
    }
}

// Chroma rows of 16 bytes, two output rows per step: byte pairs (p, p + 2) of a row against
// the weight pairs (A, B) and (C, D) in one multiply-add each.
AVX2 inline __m256i Rows2(const uint8_t* a, const uint8_t* b) {
    // Puts row a in the lower lane and row b in the upper one. Operations that work within lanes
    // then treat the two rows independently.
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Chroma rows of N = 4 or 8 bytes (2- and 4-sample blocks), two output rows per step: the
// byte pairs (p, p + 2) of each reference row, made once, against the weight pairs (A, B)
// and (C, D) in one multiply-add each.
template <int N>
AVX2 inline __m128i ChromaPairs(const uint8_t* r) {
    // The result runs p0, p2, p1, p3 and so on: each 16-bit unit holds a sample and its right-hand
    // neighbour of the same component. The second load ends at byte 2 * width + 1.
    if constexpr (N == 4)
        return _mm_unpacklo_epi8(Load4(r), Load4(r + 2));
    else
        return _mm_unpacklo_epi8(Load8(r), Load8(r + 2));
}

template <int N>
AVX2 void ChromaNarrow(uint8_t* dst, ptrdiff_t dstStride, RefRows rows, int height, int abPair, int cdPair) {
    // The low byte of each lane is the weight of the sample itself, the high byte that of its
    // neighbour, matching the order made by ChromaPairs. Weights 30 and 18 arrive as 30 + 18 * 256
    // = 4638.
    const __m128i ab = _mm_set1_epi16(static_cast<int16_t>(abPair));
    const __m128i cd = _mm_set1_epi16(static_cast<int16_t>(cdPair));
    const __m128i k32 = _mm_set1_epi16(32);
    __m128i r0 = ChromaPairs<N>(rows[0]);
    for (int y = 0; y < height; y += 2) {
        const __m128i r1 = ChromaPairs<N>(rows[y + 1]);
        const __m128i r2 = ChromaPairs<N>(rows[y + 2]);
        // The multiply-add takes its first operand as unsigned bytes and its second as signed, so
        // samples must come first. Weights of at most 64 fit a signed byte, and the total of at
        // most 16320 fits the 16-bit lane.
        __m128i o0 = _mm_add_epi16(_mm_maddubs_epi16(r0, ab), _mm_maddubs_epi16(r1, cd));
        __m128i o1 = _mm_add_epi16(_mm_maddubs_epi16(r1, ab), _mm_maddubs_epi16(r2, cd));
        o0 = _mm_srli_epi16(_mm_add_epi16(o0, k32), 6);
        o1 = _mm_srli_epi16(_mm_add_epi16(o1, k32), 6);
        const __m128i out = _mm_packus_epi16(o0, o1);  // row y in bytes 0-7, row y + 1 in 8-15
        StoreBytes<N>(dst + y * dstStride, out);
        // StoreBytes writes from the low end, so the second row is shifted down by eight bytes
        // first.
        StoreBytes<N>(dst + (y + 1) * dstStride, _mm_srli_si128(out, 8));
        // The lower reference row of this step is the upper one of the next, so each row's pairs
        // are made once. The last row read is rows[height].
        r0 = r2;
    }
}

AVX2 void ChromaAvx2(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* src, ptrdiff_t srcStride, int width,
                     int height, int xFrac, int yFrac) {
    // The loops below produce two rows per step and would write one row too many for an odd
    // height.
    if ((height & 1) != 0) {
        ChromaSse2(dst, dstStride, src, srcStride, width, height, xFrac, yFrac);
        return;
    }
    // With both fractions zero the weights are 64, 0, 0 and 0, and (64 p + 32) >> 6 is p, so a
    // copy gives the same bytes. It also avoids reading the extra row and column.
    if ((xFrac | yFrac) == 0) {  // whole samples: the rows copied
        CopyBlock(dst, dstStride, src, srcStride, 2 * width, height);
        return;
    }
    const RefRows rows{src, srcStride};
    const int a = (8 - xFrac) * (8 - yFrac), b = xFrac * (8 - yFrac), c = (8 - xFrac) * yFrac,
              d = xFrac * yFrac;
    if (width == 4) {
        // ChromaNarrow counts in bytes, so four samples per component become N 8 and two become N
        // 4. Each weight fits in eight bits, so the two can share one 16-bit value without
        // overlapping.
        ChromaNarrow<8>(dst, dstStride, rows, height, a | (b << 8), c | (d << 8));
        return;
    }
    if (width == 2) {
        ChromaNarrow<4>(dst, dstStride, rows, height, a | (b << 8), c | (d << 8));
        return;
    }
    const __m256i ab = _mm256_set1_epi16(static_cast<int16_t>(a | (b << 8)));
    const __m256i cd = _mm256_set1_epi16(static_cast<int16_t>(c | (d << 8)));
    const __m256i k32 = _mm256_set1_epi16(32);
    for (int y = 0; y < height; y += 2) {
        // p and q hold the upper reference rows of the two output rows, p1 and q1 the lower ones.
        // Row y + 1 is in both sets: it is the lower row for output y and the upper row for output
        // y + 1.
        const __m256i p = Rows2(rows[y], rows[y + 1]), q = Rows2(rows[y] + 2, rows[y + 1] + 2);
        const __m256i p1 = Rows2(rows[y + 1], rows[y + 2]), q1 = Rows2(rows[y + 1] + 2, rows[y + 2] + 2);
        __m256i lo = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(p, q), ab),
                                      _mm256_maddubs_epi16(_mm256_unpacklo_epi8(p1, q1), cd));
        __m256i hi = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(p, q), ab),
                                      _mm256_maddubs_epi16(_mm256_unpackhi_epi8(p1, q1), cd));
        lo = _mm256_srli_epi16(_mm256_add_epi16(lo, k32), 6);
        hi = _mm256_srli_epi16(_mm256_add_epi16(hi, k32), 6);
        // Unpack and pack both stay within their lanes, so the bytes come back in order with no
        // permutation: output row y in the lower lane, row y + 1 in the upper.
        const __m256i out = _mm256_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dstStride), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (y + 1) * dstStride),
                         _mm256_extracti128_si256(out, 1));
    }
}

}  // namespace

InterPredKernels InterPredSse2() {
    // Every entry of this table is filled in below, so it hides the plain kernels completely when
    // laid over them. The template argument must equal the slot number, as both index kRecipes.
    InterPredKernels k{};
    k.luma[0] = LumaSse2<0>;
    k.luma[1] = LumaSse2<1>;
    k.luma[2] = LumaSse2<2>;
    k.luma[3] = LumaSse2<3>;
    k.luma[4] = LumaSse2<4>;
    k.luma[5] = LumaSse2<5>;
    k.luma[6] = LumaSse2<6>;
    k.luma[7] = LumaSse2<7>;
    k.luma[8] = LumaSse2<8>;
    k.luma[9] = LumaSse2<9>;
    k.luma[10] = LumaSse2<10>;
    k.luma[11] = LumaSse2<11>;
    k.luma[12] = LumaSse2<12>;
    k.luma[13] = LumaSse2<13>;
    k.luma[14] = LumaSse2<14>;
    k.luma[15] = LumaSse2<15>;
    k.chroma = ChromaSse2;
    k.average = AverageSse2;
    k.weight = WeightSse2;
    k.biWeight = BiWeightSse2;
    k.addResidual = AddResidualSse2;
    k.subtract = SubtractSse2;
    return k;
}

InterPredKernels InterPredAvx2() {
    // Value initialisation sets all entries to null. Those not assigned below, from average to
    // subtract, stay null, which tells Over to keep the SSE2 kernels; an uninitialised table would
    // put stray pointers there.
    InterPredKernels k{};
    k.luma[0] = LumaAvx2<0>;
    k.luma[1] = LumaAvx2<1>;
    k.luma[2] = LumaAvx2<2>;
    k.luma[3] = LumaAvx2<3>;
    k.luma[4] = LumaAvx2<4>;
    k.luma[5] = LumaAvx2<5>;
    k.luma[6] = LumaAvx2<6>;
    k.luma[7] = LumaAvx2<7>;
    k.luma[8] = LumaAvx2<8>;
    k.luma[9] = LumaAvx2<9>;
    k.luma[10] = LumaAvx2<10>;
    k.luma[11] = LumaAvx2<11>;
    k.luma[12] = LumaAvx2<12>;
    k.luma[13] = LumaAvx2<13>;
    k.luma[14] = LumaAvx2<14>;
    k.luma[15] = LumaAvx2<15>;
    k.chroma = ChromaAvx2;
    return k;
}

}  // namespace h264
