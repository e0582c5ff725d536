// The SSE2 and AVX2 intra prediction and inverse transform kernels. They compute in 16
// bits where the plain kernels use int: the same results for every conforming stream.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "codecs/h264/dsp/intra_pred_simd.h"
#include "codecs/h264/dsp/inverse_transform.h"

// The target attribute lets each function use its instruction set whatever flags the file is built
// with, so a kernel may run only on a CPU that has that set. The kernels have internal linkage and
// leave the file only through the four table functions at its end, so the check belongs to whoever
// picks a table. An SSE2 helper can be inlined into an AVX2 kernel, because AVX2 includes SSE2;
// the reverse does not hold.
#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

// ---- Inverse transforms -----------------------------------------------------------------

SSE2 inline __m128i Load64(const void* p) {
    // Reads exactly 8 bytes at any alignment and zeroes the upper half of the register.
    return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
SSE2 inline void Store32(void* p, __m128i v) {
    // Going through an int and memcpy writes exactly 4 bytes at any alignment, so the samples to
    // the right of a 4-wide block stay untouched.
    const int x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// One 4-point butterfly on four registers (each lane an independent transform).
SSE2 inline void Butterfly4(__m128i& d0, __m128i& d1, __m128i& d2, __m128i& d3) {
    // All four intermediates are formed before the first output is written, since the references
    // are inputs and outputs at once. With d1 = 64 and the rest 0, g is 32 and h is 64, and the
    // outputs are 64, 32, -32, -64.
    const __m128i e = _mm_add_epi16(d0, d2);
    const __m128i f = _mm_sub_epi16(d0, d2);
    const __m128i g = _mm_sub_epi16(_mm_srai_epi16(d1, 1), d3);
    const __m128i h = _mm_add_epi16(d1, _mm_srai_epi16(d3, 1));
    d0 = _mm_add_epi16(e, h);
    d1 = _mm_add_epi16(f, g);
    d2 = _mm_sub_epi16(f, g);
    d3 = _mm_sub_epi16(e, h);
}

// Transposes the 4x4 blocks held in the low four lanes (and, independently, the high four)
// of four registers.
SSE2 inline void Transpose4x4Pairs(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    // The low unpacks touch only the low four lanes and the high unpacks only the high four, so
    // the two blocks never mix until the 64-bit step puts row k of both back into register k.
    const __m128i t0 = _mm_unpacklo_epi16(r0, r1);  // a0 b0 a1 b1 a2 b2 a3 b3
    const __m128i t1 = _mm_unpacklo_epi16(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi16(r0, r1);
    const __m128i t3 = _mm_unpackhi_epi16(r2, r3);
    const __m128i lo01 = _mm_unpacklo_epi32(t0, t1);  // a0 b0 c0 d0 a1 b1 c1 d1
    const __m128i lo23 = _mm_unpackhi_epi32(t0, t1);
    const __m128i hi01 = _mm_unpacklo_epi32(t2, t3);
    const __m128i hi23 = _mm_unpackhi_epi32(t2, t3);
    r0 = _mm_unpacklo_epi64(lo01, hi01);
    r1 = _mm_unpackhi_epi64(lo01, hi01);
    r2 = _mm_unpacklo_epi64(lo23, hi23);
    r3 = _mm_unpackhi_epi64(lo23, hi23);
}

// Two 4x4 transforms at once: register k holds row k of block A (low lanes) and of block B
// (high lanes). The result rows are rounded, in the same arrangement.
SSE2 inline void Idct4x4Two(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
    // The rounding of every output rides on the DC: it reaches each one with weight 1.
    r0 = _mm_add_epi16(r0, _mm_setr_epi16(32, 0, 0, 0, 32, 0, 0, 0));
    // The butterfly works across registers, lane by lane, so the rows must first be turned into
    // columns. The second transpose turns them back, which leaves output row k in register k. Rows
    // go before columns on purpose: the halvings inside the butterfly drop bits, so the other
    // order could give results that differ by one.
    Transpose4x4Pairs(r0, r1, r2, r3);
    Butterfly4(r0, r1, r2, r3);  // the rows, now as columns
    Transpose4x4Pairs(r0, r1, r2, r3);
    Butterfly4(r0, r1, r2, r3);  // the columns
    r0 = _mm_srai_epi16(r0, 6);
    r1 = _mm_srai_epi16(r1, 6);
    r2 = _mm_srai_epi16(r2, 6);
    r3 = _mm_srai_epi16(r3, 6);
}

SSE2 inline void AddRow4(uint8_t* dst, __m128i r) {
    const __m128i zero = _mm_setzero_si128();
    int x;
    // Only 4 bytes are read, so a block at the right end of a buffer does not read past it.
    std::memcpy(&x, dst, 4);
    const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(x), zero);
    // The unsigned pack is the clip to 0-255: a sample of 250 with a residual of 10 gives 255, and
    // one of 3 with a residual of -10 gives 0.
    Store32(dst, _mm_packus_epi16(_mm_add_epi16(p, r), zero));
}

SSE2 void Idct4x4Add_SSE2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
    // Four coefficients fill only the low half of each register. The high lanes carry a zero
    // block, which comes out as 32 >> 6 = 0 and is ignored. The coefficients are only read, not
    // cleared.
    __m128i r0 = Load64(block), r1 = Load64(block + 4), r2 = Load64(block + 8), r3 = Load64(block + 12);
    Idct4x4Two(r0, r1, r2, r3);
    AddRow4(dst, r0);
    AddRow4(dst + stride, r1);
    AddRow4(dst + 2 * stride, r2);
    AddRow4(dst + 3 * stride, r3);
}

SSE2 inline void AddRow8(uint8_t* dst, __m128i r) {
    const __m128i p = _mm_unpacklo_epi8(Load64(dst), _mm_setzero_si128());
    // Just the low 8 bytes are stored, so the second operand of the pack has no effect on the
    // result.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_add_epi16(p, r), r));
}

SSE2 void ChromaPairAdd_SSE2(uint8_t* dst, ptrdiff_t stride, const int16_t* cb, const int16_t* cr) {
    __m128i r[4];
    // One 4x4 block of each component shares a register, Cb low and Cr high, so a single transform
    // serves both. The output covers 4 rows of 8 bytes of the interleaved plane.
    for (int k = 0; k < 4; ++k)
        r[k] = _mm_unpacklo_epi64(Load64(cb + 4 * k), Load64(cr + 4 * k));
    Idct4x4Two(r[0], r[1], r[2], r[3]);
    for (int k = 0; k < 4; ++k) {
        // Cb in the low lanes, Cr in the high ones: interleave them as the plane does.
        const __m128i mixed = _mm_unpacklo_epi16(r[k], _mm_unpackhi_epi64(r[k], r[k]));
        AddRow8(dst + k * stride, mixed);
    }
}

SSE2 void ChromaPairDcAdd_SSE2(uint8_t* dst, ptrdiff_t stride, int cbDc, int crDc) {
    // This is what the full transform yields when only the DC is nonzero, because the DC reaches
    // each output unscaled. The shift rounds towards minus infinity there too: 100 gives 132 >> 6
    // = 2, and -100 gives -68 >> 6 = -2.
    const int16_t vb = static_cast<int16_t>((cbDc + 32) >> 6), vr = static_cast<int16_t>((crDc + 32) >> 6);
    const __m128i v = _mm_setr_epi16(vb, vr, vb, vr, vb, vr, vb, vr);
    for (int k = 0; k < 4; ++k)
        AddRow8(dst + k * stride, v);
}

// (dc + 32) >> 6 of eight DCs without leaving 16 bits.
SSE2 inline __m128i DcValues(__m128i d) {
    // The DC is split into its multiple of 64 and its low six bits, and only the low part is
    // rounded. For 32767 that is 511 + (95 >> 6) = 512, where adding 32 first would wrap to a
    // negative number. For -33 it is -1 + (63 >> 6) = -1, the same as (-33 + 32) >> 6.
    return _mm_add_epi16(_mm_srai_epi16(d, 6),
                         _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(d, _mm_set1_epi16(63)), _mm_set1_epi16(32)), 6));
}

// The sixteen DC-only blocks of a 16x16 luma area, as the chroma ones below: each row gets
// its block row's four values, four bytes each.
SSE2 void LumaDcAdd_SSE2(uint8_t* dst, ptrdiff_t stride, const int16_t* dc) {
    // The DCs are taken in raster order: dc[4 * r + c] belongs to the block in row r and column c
    // of the 4x4 grid.
    const __m128i v0 = DcValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dc)));
    const __m128i v1 = DcValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 8)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i pos = _mm_packus_epi16(v0, v1);  // block b at byte b
    // The rounded values lie within -512 to 512, so negating them cannot overflow. In each block
    // at most one of pos and neg is nonzero. Packing cuts magnitudes above 255 to 255, which
    // changes nothing, since such a step already drives any sample to the end of its range.
    const __m128i neg = _mm_packus_epi16(_mm_sub_epi16(zero, v0), _mm_sub_epi16(zero, v1));
    const __m128i pos2 = _mm_unpacklo_epi8(pos, pos), pos3 = _mm_unpackhi_epi8(pos, pos);
    const __m128i neg2 = _mm_unpacklo_epi8(neg, neg), neg3 = _mm_unpackhi_epi8(neg, neg);
    // Doubling the bytes and then the 16-bit units repeats each block's value four times, so p[r]
    // and n[r] each cover one full 16-byte row of block row r.
    const __m128i p[4] = {_mm_unpacklo_epi16(pos2, pos2), _mm_unpackhi_epi16(pos2, pos2),
                          _mm_unpacklo_epi16(pos3, pos3), _mm_unpackhi_epi16(pos3, pos3)};
    const __m128i n[4] = {_mm_unpacklo_epi16(neg2, neg2), _mm_unpackhi_epi16(neg2, neg2),
                          _mm_unpacklo_epi16(neg3, neg3), _mm_unpackhi_epi16(neg3, neg3)};
    for (int y = 0; y < 16; ++y) {
        __m128i* row = reinterpret_cast<__m128i*>(dst + y * stride);
        // With a block value of -5, p holds 0 and n holds 5, so a sample of 3 ends at 0. With a
        // value of 300, p holds 255 and the sample ends at 255. Both match the clip of the true
        // sum.
        _mm_storeu_si128(row, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(row), p[y >> 2]), n[y >> 2]));
    }
}

// All eight DC-only blocks of the chroma area: each row gets its block row's values by
// bytes, the positive parts added and the negative ones taken off with saturation (the
// clipped sum, exactly).
SSE2 void ChromaDcAdd_SSE2(uint8_t* dst, ptrdiff_t stride, const int16_t* dc) {
    // The input holds the four Cb DCs first and then the four Cr DCs, each in raster order of the
    // 4x4 blocks.
    const __m128i v = DcValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dc)));  // b0-b3, r0-r3
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));  // b0 r0 b1 r1 ...
    const __m128i zero = _mm_setzero_si128();
    const __m128i pos = _mm_packus_epi16(pairs, zero);
    const __m128i neg = _mm_packus_epi16(_mm_sub_epi16(zero, pairs), zero);
    // Bytes b r of block k as 16-bit unit k: four of each block a row half.
    const __m128i pos2 = _mm_unpacklo_epi16(pos, pos), neg2 = _mm_unpacklo_epi16(neg, neg);
    // Each 32-bit unit of pos2 holds a block's Cb, Cr pair twice. Doubling those units gives 8
    // bytes per block, so blocks 0 and 1 fill the top rows' register and blocks 2 and 3 the bottom
    // rows' one.
    const __m128i posTop = _mm_unpacklo_epi32(pos2, pos2), negTop = _mm_unpacklo_epi32(neg2, neg2);
    const __m128i posBottom = _mm_unpackhi_epi32(pos2, pos2), negBottom = _mm_unpackhi_epi32(neg2, neg2);
    for (int y = 0; y < 8; ++y) {
        __m128i* row = reinterpret_cast<__m128i*>(dst + y * stride);
        const __m128i p = y < 4 ? posTop : posBottom, n = y < 4 ? negTop : negBottom;
        _mm_storeu_si128(row, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(row), p), n));
    }
}

SSE2 void Idct4x4DcAdd_SSE2(uint8_t* dst, ptrdiff_t stride, int dc) {
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>((dc + 32) >> 6));
    for (int k = 0; k < 4; ++k)
        AddRow4(dst + k * stride, v);
}

SSE2 inline void Transpose8x8(__m128i* r) {
    // Three rounds of unpacking join neighbours of 16, 32 and 64 bits. After the second, b0 to b3
    // hold the columns of rows 0-3 two at a time, and b4 to b7 those of rows 4-7. The last round
    // joins the matching halves into whole columns. The array is overwritten only in that last
    // round.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Supplies the vector type and the 16-bit operations that Butterfly8 is written in, so the
// butterfly itself names no instruction. Each function carries the target attribute of its own
// because attributes are not inherited from a caller.
struct Sse2Ops {
    using V = __m128i;
    SSE2 static V add(V a, V b) { return _mm_add_epi16(a, b); }
    SSE2 static V sub(V a, V b) { return _mm_sub_epi16(a, b); }
    SSE2 static V sra1(V a) { return _mm_srai_epi16(a, 1); }
    SSE2 static V sra2(V a) { return _mm_srai_epi16(a, 2); }
};

// The 8-point butterfly of the 8x8 transform, lane by lane.
template <typename O>
SSE2 inline void Butterfly8(typename O::V* d) {
    using V = typename O::V;
    // The even inputs go through a 4-point butterfly of their own. d[0] enters both a0 and a4
    // unshifted and so reaches all eight outputs with weight 1, which is what lets the callers add
    // their rounding to the DC beforehand.
    const V a0 = O::add(d[0], d[4]);
    const V a4 = O::sub(d[0], d[4]);
    const V a2 = O::sub(O::sra1(d[2]), d[6]);
    const V a6 = O::add(d[2], O::sra1(d[6]));
    const V b0 = O::add(a0, a6);
    const V b2 = O::add(a4, a2);
    const V b4 = O::sub(a4, a2);
    const V b6 = O::sub(a0, a6);
    // The odd inputs are weighted by 1.5 as x + (x >> 1), and the results are then mixed with
    // quarters of each other. The shifts drop bits, so regrouping these terms would change the
    // output even where the algebra agrees.
    const V a1 = O::sub(O::sub(d[5], d[3]), O::add(d[7], O::sra1(d[7])));
    const V a3 = O::sub(O::add(d[1], d[7]), O::add(d[3], O::sra1(d[3])));
    const V a5 = O::add(O::sub(d[7], d[1]), O::add(d[5], O::sra1(d[5])));
    const V a7 = O::add(O::add(d[3], d[5]), O::add(d[1], O::sra1(d[1])));
    const V b1 = O::add(a1, O::sra2(a7));
    const V b7 = O::sub(a7, O::sra2(a1));
    const V b3 = O::add(a3, O::sra2(a5));
    const V b5 = O::sub(O::sra2(a3), a5);
    // Outputs k and 7 - k are the sum and the difference of the same pair. With d[1] = 64 and the
    // rest 0, b7, b5, b3 and b1 are 96, 80, 48 and 24, and the outputs run 96, 80, 48, 24, -24,
    // -48, -80, -96.
    d[0] = O::add(b0, b7);
    d[1] = O::add(b2, b5);
    d[2] = O::add(b4, b3);
    d[3] = O::add(b6, b1);
    d[4] = O::sub(b6, b1);
    d[5] = O::sub(b4, b3);
    d[6] = O::sub(b2, b5);
    d[7] = O::sub(b0, b7);
}

SSE2 inline void Butterfly8Sse2(__m128i* d) {
    Butterfly8<Sse2Ops>(d);
}

SSE2 void Idct8x8Add_SSE2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    // Adding 32 to the DC ahead of both passes equals adding it to each of the 64 outputs just
    // before the shift by 6.
    r[0] = _mm_add_epi16(r[0], _mm_setr_epi16(32, 0, 0, 0, 0, 0, 0, 0));
    // As in the 4x4 case, the first pass handles the rows and the second the columns, and the two
    // transposes cancel, so r[k] ends as output row k.
    Transpose8x8(r);
    Butterfly8Sse2(r);
    Transpose8x8(r);
    Butterfly8Sse2(r);
    for (int k = 0; k < 8; ++k)
        AddRow8(dst + k * stride, _mm_srai_epi16(r[k], 6));
}

SSE2 void Idct8x8DcAdd_SSE2(uint8_t* dst, ptrdiff_t stride, int dc) {
    // Truncating to 16 bits loses nothing as long as the DC itself fits in 16 bits: the rounded
    // value is then at most 512 in magnitude.
    const __m128i v = _mm_set1_epi16(static_cast<int16_t>((dc + 32) >> 6));
    for (int k = 0; k < 8; ++k)
        AddRow8(dst + k * stride, v);
}

SSE2 void Idct4x4Residual_SSE2(int16_t* out, ptrdiff_t outStride, const int16_t* block) {
    // Same transform and rounding as the adding kernel, but the signed result is stored as it is,
    // with no prediction added and no clip. outStride counts int16_t elements, not bytes, and only
    // 4 elements are written per row.
    __m128i r0 = Load64(block), r1 = Load64(block + 4), r2 = Load64(block + 8), r3 = Load64(block + 12);
    Idct4x4Two(r0, r1, r2, r3);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), r0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + outStride), r1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * outStride), r2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * outStride), r3);
}

SSE2 void Idct8x8Residual_SSE2(int16_t* out, ptrdiff_t outStride, const int16_t* block) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    // The passes must stay in step with the adding kernel, so that this residual plus the
    // prediction, once clipped, gives the same samples. Here too outStride counts int16_t
    // elements.
    r[0] = _mm_add_epi16(r[0], _mm_setr_epi16(32, 0, 0, 0, 0, 0, 0, 0));
    Transpose8x8(r);
    Butterfly8Sse2(r);
    Transpose8x8(r);
    Butterfly8Sse2(r);
    for (int k = 0; k < 8; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * outStride), _mm_srai_epi16(r[k], 6));
}

// AVX2: the passes as the SSE2 kernel runs them; the prediction is added two rows to a
// 256-bit register.
AVX2 void Idct8x8Add_AVX2(uint8_t* dst, ptrdiff_t stride, const int16_t* block) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
    r[0] = _mm_add_epi16(r[0], _mm_setr_epi16(32, 0, 0, 0, 0, 0, 0, 0));
    Transpose8x8(r);
    Butterfly8Sse2(r);
    Transpose8x8(r);
    Butterfly8Sse2(r);
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < 8; k += 2) {
        const __m128i p0 = Load64(dst + k * stride), p1 = Load64(dst + (k + 1) * stride);
        // The 256-bit unpack and pack work inside each 128-bit lane. With row k in the lower lane
        // and row k + 1 in the upper one, each row stays in its own lane and its 8 result bytes
        // end at the bottom of it, so no permute is needed.
        const __m256i p = _mm256_unpacklo_epi8(_mm256_set_m128i(p1, p0), zero);
        const __m256i v = _mm256_add_epi16(p, _mm256_srai_epi16(_mm256_set_m128i(r[k + 1], r[k]), 6));
        const __m256i packed = _mm256_packus_epi16(v, v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k * stride), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (k + 1) * stride),
                         _mm256_extracti128_si256(packed, 1));
    }
    // Clears the upper register halves, because legacy-encoded SSE code that runs after 256-bit
    // code with dirty upper halves can be slowed down heavily.
    _mm256_zeroupper();
}

// ---- 16x16 predictions --------------------------------------------------------------------

SSE2 inline void Fill16(uint8_t* dst, ptrdiff_t stride, __m128i v) {
    for (int y = 0; y < 16; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), v);
}

SSE2 void Pred16x16V_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // The row above is loaded once, before any store, and lies outside the block.
    Fill16(dst, stride, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - stride)));
}

SSE2 void Pred16x16H_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // Each row reads its own left neighbour, one byte before the area written, so the stores never
    // change a sample that a later row still needs.
    for (int y = 0; y < 16; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride),
                         _mm_set1_epi8(static_cast<char>(dst[y * stride - 1])));
}

SSE2 inline int SumTop16(const uint8_t* dst, ptrdiff_t stride) {
    // The sum of absolute differences against zero adds up each 8-byte half separately. A half is
    // at most 8 * 255 = 2040, so reading just one 16-bit lane for the upper half is enough.
    const __m128i s =
        _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - stride)), _mm_setzero_si128());
    return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
}

inline int SumLeft16(const uint8_t* dst, ptrdiff_t stride) {
    int s = 0;
    for (int y = 0; y < 16; ++y)
        s += dst[y * stride - 1];
    return s;
}

SSE2 void Pred16x16DC_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // Both sums are complete before the fill starts. They cover 32 samples, hence + 16 and >> 5: a
    // top row of 100s and a left column of 50s give (1600 + 800 + 16) >> 5 = 75.
    Fill16(dst, stride,
           _mm_set1_epi8(static_cast<char>((SumTop16(dst, stride) + SumLeft16(dst, stride) + 16) >> 5)));
}
SSE2 void Pred16x16DCLeft_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // Only the left column is read, so this form works where there is no row above. Sixteen
    // samples are averaged, hence + 8 and >> 4.
    Fill16(dst, stride, _mm_set1_epi8(static_cast<char>((SumLeft16(dst, stride) + 8) >> 4)));
}
SSE2 void Pred16x16DCTop_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // Only the row above is read, so this form works where there is no left column.
    Fill16(dst, stride, _mm_set1_epi8(static_cast<char>((SumTop16(dst, stride) + 8) >> 4)));
}
SSE2 void Pred16x16DC128_SSE2(uint8_t* dst, ptrdiff_t stride) {
    // The middle of the 8-bit range; no neighbour is read, so this works with neither edge
    // present.
    Fill16(dst, stride, _mm_set1_epi8(static_cast<char>(128)));
}

// The gradients of the plane mode: H from the top row, V from the left column.
inline void PlaneGradients16(const uint8_t* dst, ptrdiff_t stride, int* h, int* v) {
    const uint8_t* top = dst - stride;
    int sh = 0, sv = 0;
    for (int i = 0; i < 8; ++i) {
        // The differences are taken around sample 7 with weights 1 to 8. At i = 7 both top[6 - i]
        // and the left term's index land on the corner, dst[-stride - 1], so that sample must
        // exist. A top row that rises by 1 per sample, corner included, gives 2 * (1 + 4 + ... +
        // 64) = 408.
        sh += (i + 1) * (top[8 + i] - top[6 - i]);
        sv += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
    }
    *h = sh;
    *v = sv;
}

SSE2 void Pred16x16Plane_SSE2(uint8_t* dst, ptrdiff_t stride) {
    int h, v;
    PlaneGradients16(dst, stride, &h, &v);
    // The neighbours are all read before the first store. a is the plane's value at column 7, row
    // 7, scaled by 32, so base steps back 7 columns and 7 rows to the first sample and adds 16 for
    // rounding. The gradient of 408 gives b = 2072 >> 6 = 32, which is one level per column after
    // the shift by 5.
    const int a = 16 * (dst[15 * stride - 1] + dst[15 - stride]);
    const int b = (5 * h + 32) >> 6;
    const int c = (5 * v + 32) >> 6;
    const int base = a - 7 * b - 7 * c + 16;
    const __m128i bx =
        _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    // The plane fits 16-bit lanes: each gradient is at most 36 * 255 = 9180 in magnitude, so b and
    // c stay within 717 and a within 8160. lo holds columns 0-7 and hi columns 8-15.
    __m128i lo = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(base)), bx);
    __m128i hi = _mm_add_epi16(lo, _mm_set1_epi16(static_cast<int16_t>(8 * b)));
    const __m128i step = _mm_set1_epi16(static_cast<int16_t>(c));
    for (int y = 0; y < 16; ++y) {
        // The plane can run below 0 or above 255 away from its centre; the unsigned pack clips it.
        // The running values in lo and hi stay unclipped, so the clip does not carry over into
        // later rows.
        const __m128i row = _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), row);
        lo = _mm_add_epi16(lo, step);
        hi = _mm_add_epi16(hi, step);
    }
}

AVX2 void Pred16x16Plane_AVX2(uint8_t* dst, ptrdiff_t stride) {
    int h, v;
    PlaneGradients16(dst, stride, &h, &v);
    const int a = 16 * (dst[15 * stride - 1] + dst[15 - stride]);
    const int b = (5 * h + 32) >> 6;
    const int c = (5 * v + 32) >> 6;
    const int base = a - 7 * b - 7 * c + 16;
    // The same arithmetic as in the SSE2 kernel, with the sixteen columns in one register and two
    // rows handled per step. A change to the derivation of a, b, c or base must be made in both
    // kernels.
    const __m256i x = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m256i row = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(base)),
                                   _mm256_mullo_epi16(_mm256_set1_epi16(static_cast<int16_t>(b)), x));
    const __m256i step = _mm256_set1_epi16(static_cast<int16_t>(c));
    for (int y = 0; y < 16; y += 2) {
        const __m256i next = _mm256_add_epi16(row, step);
        // packus works per lane: rows y and y + 1 come out as lane halves.
        const __m256i packed = _mm256_packus_epi16(_mm256_srai_epi16(row, 5), _mm256_srai_epi16(next, 5));
        // After the pack the quarters hold the left half of row y, the left half of row y + 1,
        // then the two right halves. Swapping the middle quarters makes each 128-bit half a
        // complete row.
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), _mm256_castsi256_si128(ordered));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (y + 1) * stride),
                         _mm256_extracti128_si256(ordered, 1));
        row = _mm256_add_epi16(next, step);
    }
    _mm256_zeroupper();
}

// ---- Chroma predictions (interleaved) --------------------------------------------------------

SSE2 void PredChromaV_SSE2(uint8_t* dst, ptrdiff_t stride) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - stride));
    for (int y = 0; y < 8; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), top);
}

SSE2 void PredChromaH_SSE2(uint8_t* dst, ptrdiff_t stride) {
    for (int y = 0; y < 8; ++y) {
        uint16_t pair;
        // The Cb, Cr pair is read as one 16-bit unit and repeated eight times, which keeps the two
        // components in their alternating order.
        std::memcpy(&pair, dst + y * stride - 2, 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride),
                         _mm_set1_epi16(static_cast<int16_t>(pair)));
    }
}

SSE2 void PredChromaPlane_SSE2(uint8_t* dst, ptrdiff_t stride) {
    int base[2], bs[2], cs[2];
    for (int c = 0; c < 2; ++c) {
        int h = 0, v = 0;
        const int corner = dst[c - 2 - stride];
        for (int i = 0; i < 4; ++i) {
            // At i = 3 the mirrored samples of both edges fall on the same place, the component's
            // corner at dst[c - 2 - stride].
            const int tl = i == 3 ? corner : dst[2 * (2 - i) + c - stride];
            const int ll = i == 3 ? corner : dst[(2 - i) * stride - 2 + c];
            h += (i + 1) * (dst[2 * (4 + i) + c - stride] - tl);
            v += (i + 1) * (dst[(4 + i) * stride - 2 + c] - ll);
        }
        // a is the plane's value at column 3, row 3 of the component, scaled by 32. An edge that
        // rises by 1 per sample gives h = 2 * (1 + 4 + 9 + 16) = 60 and a step of (34 * 60 + 32)
        // >> 6 = 32, again one level per column.
        const int a = 16 * (dst[7 * stride - 2 + c] + dst[14 + c - stride]);
        bs[c] = (34 * h + 32) >> 6;
        cs[c] = (34 * v + 32) >> 6;
        base[c] = a - 3 * bs[c] - 3 * cs[c] + 16;
    }
    // Lane j holds component j & 1 at column j >> 1 (low register), 4 + (j >> 1) (high).
    const __m128i b2 =
        _mm_setr_epi16(static_cast<int16_t>(bs[0]), static_cast<int16_t>(bs[1]), static_cast<int16_t>(bs[0]),
                       static_cast<int16_t>(bs[1]), static_cast<int16_t>(bs[0]), static_cast<int16_t>(bs[1]),
                       static_cast<int16_t>(bs[0]), static_cast<int16_t>(bs[1]));
    // Each column number appears twice because the two components of a column sit side by side and
    // step by their own gradients.
    const __m128i col = _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3);
    const __m128i start = _mm_setr_epi16(static_cast<int16_t>(base[0]), static_cast<int16_t>(base[1]),
                                         static_cast<int16_t>(base[0]), static_cast<int16_t>(base[1]),
                                         static_cast<int16_t>(base[0]), static_cast<int16_t>(base[1]),
                                         static_cast<int16_t>(base[0]), static_cast<int16_t>(base[1]));
    __m128i lo = _mm_add_epi16(start, _mm_mullo_epi16(b2, col));
    // Shifting the step left by 2 adds four columns' worth, which moves from columns 0-3 to
    // columns 4-7.
    __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(b2, 2));
    const __m128i step =
        _mm_setr_epi16(static_cast<int16_t>(cs[0]), static_cast<int16_t>(cs[1]), static_cast<int16_t>(cs[0]),
                       static_cast<int16_t>(cs[1]), static_cast<int16_t>(cs[0]), static_cast<int16_t>(cs[1]),
                       static_cast<int16_t>(cs[0]), static_cast<int16_t>(cs[1]));
    for (int y = 0; y < 8; ++y) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride),
                         _mm_packus_epi16(_mm_srai_epi16(lo, 5), _mm_srai_epi16(hi, 5)));
        lo = _mm_add_epi16(lo, step);
        hi = _mm_add_epi16(hi, step);
    }
}

// DC: the sums of each component over the two halves of the top row and of the left
// column (bytes 0-7 and 8-15 of each, Cb in the even bytes), then each 4x4 block's value
// from the edges it uses.
SSE2 inline void ComponentSums(__m128i v, int* cb, int* cr) {
    const __m128i zero = _mm_setzero_si128();
    // Masking keeps the even bytes (Cb) and shifting keeps the odd ones (Cr), each widened to 16
    // bits with a zero byte, so one sum per half adds four samples of a single component, at most
    // 1020.
    const __m128i b = _mm_sad_epu8(_mm_and_si128(v, _mm_set1_epi16(0xFF)), zero);
    const __m128i r = _mm_sad_epu8(_mm_srli_epi16(v, 8), zero);
    cb[0] = _mm_cvtsi128_si32(b);
    cb[1] = _mm_extract_epi16(b, 4);
    cr[0] = _mm_cvtsi128_si32(r);
    cr[1] = _mm_extract_epi16(r, 4);
}

SSE2 inline __m128i LeftPairs(const uint8_t* dst, ptrdiff_t stride) {
    __m128i v = _mm_setzero_si128();
    auto pair = [&](int y) {
        uint16_t p;
        std::memcpy(&p, dst + y * stride - 2, 2);
        return static_cast<int>(p);
    };
    // The pairs of rows 0-7 are put into lanes 0-7, the same layout as a loaded top row, so
    // ComponentSums returns rows 0-3 at index 0 and rows 4-7 at index 1. The lane number must be a
    // compile-time constant, hence no loop.
    v = _mm_insert_epi16(v, pair(0), 0);
    v = _mm_insert_epi16(v, pair(1), 1);
    v = _mm_insert_epi16(v, pair(2), 2);
    v = _mm_insert_epi16(v, pair(3), 3);
    v = _mm_insert_epi16(v, pair(4), 4);
    v = _mm_insert_epi16(v, pair(5), 5);
    v = _mm_insert_epi16(v, pair(6), 6);
    v = _mm_insert_epi16(v, pair(7), 7);
    return v;
}

// One component's four block values (blocks 0-3 in raster order) from its sums.
template <bool kTop, bool kLeft>
inline void ChromaBlockDCs(const int* top, const int* left, int* dc) {
    if constexpr (kTop && kLeft) {
        // Two edges make 8 samples (+ 4, >> 3), one edge makes 4 (+ 2, >> 2). Top sums of 400 and
        // 80 with left sums of 200 and 40 give 75, 20, 10 and 15 for blocks 0 to 3.
        dc[0] = (top[0] + left[0] + 4) >> 3;
        dc[1] = (top[1] + 2) >> 2;
        dc[2] = (left[1] + 2) >> 2;
        dc[3] = (top[1] + left[1] + 4) >> 3;
    } else if constexpr (kTop) {
        // With just the top edge, the blocks of one column share a value; with just the left edge,
        // below, the blocks of one row do.
        dc[0] = dc[2] = (top[0] + 2) >> 2;
        dc[1] = dc[3] = (top[1] + 2) >> 2;
    } else if constexpr (kLeft) {
        dc[0] = dc[1] = (left[0] + 2) >> 2;
        dc[2] = dc[3] = (left[1] + 2) >> 2;
    } else {
        dc[0] = dc[1] = dc[2] = dc[3] = 128;
    }
}

template <bool kTop, bool kLeft>
SSE2 void PredChromaDC_SSE2(uint8_t* dst, ptrdiff_t stride) {
    int topCb[2] = {}, topCr[2] = {}, leftCb[2] = {}, leftCr[2] = {};
    // An edge that does not exist is not even loaded, since its call is compiled out. Its sums
    // stay 0, and the branch of ChromaBlockDCs chosen by the same two flags does not use them.
    if constexpr (kTop) ComponentSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dst - stride)), topCb, topCr);
    if constexpr (kLeft) ComponentSums(LeftPairs(dst, stride), leftCb, leftCr);
    int cb[4], cr[4];
    ChromaBlockDCs<kTop, kLeft>(topCb, leftCb, cb);
    ChromaBlockDCs<kTop, kLeft>(topCr, leftCr, cr);
    // Cb goes into the low byte and Cr into the high one, so that in little-endian memory Cb comes
    // first, as the plane expects.
    auto pair = [&](int blk) { return static_cast<int16_t>(cb[blk] | cr[blk] << 8); };
    const __m128i upper = _mm_setr_epi16(pair(0), pair(0), pair(0), pair(0), pair(1), pair(1), pair(1), pair(1));
    const __m128i lower = _mm_setr_epi16(pair(2), pair(2), pair(2), pair(2), pair(3), pair(3), pair(3), pair(3));
    for (int y = 0; y < 4; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), upper);
    for (int y = 4; y < 8; ++y)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), lower);
}

// ---- 8x8 luma predictions from the filtered edge ------------------------------------------------

SSE2 inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + 2b + c + 2) >> 2 on bytes, exactly.
SSE2 inline __m128i Lowpass(__m128i a, __m128i b, __m128i c) {
    // The byte average rounds up, so the odd bit is taken off to get (a + c) >> 1 before averaging
    // with b. With a = 0, b = 0 and c = 1 the exact result is 3 >> 2 = 0; without the correction
    // the two roundings would add up to 1. Where the odd bit is set the average is at least 1, so
    // the subtraction never saturates.
    const __m128i ac = _mm_avg_epu8(a, c);
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1));
    return _mm_avg_epu8(_mm_subs_epu8(ac, odd), b);
}

SSE2 void Pred8x8V_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // The top samples start at edge + 9, after the eight left samples and the corner.
    const __m128i top = Load64(edge + 9);
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, top);
}

SSE2 void Pred8x8H_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // The left samples are stored bottom row first, so row y takes edge[7 - y].
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, _mm_set1_epi8(static_cast<char>(edge[7 - y])));
}

SSE2 inline void Fill8(uint8_t* dst, ptrdiff_t stride, int v) {
    const __m128i x = _mm_set1_epi8(static_cast<char>(v));
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, x);
}

SSE2 inline int Sum8(const uint8_t* p) {
    return _mm_cvtsi128_si32(_mm_sad_epu8(Load64(p), _mm_setzero_si128()));
}

SSE2 void Pred8x8DC_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // The corner at edge[8] belongs to neither sum. The 16 samples of both edges are averaged with
    // + 8 and >> 4.
    Fill8(dst, stride, (Sum8(edge) + Sum8(edge + 9) + 8) >> 4);
}
SSE2 void Pred8x8DCLeft_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // Only the left part of the edge is read. The filter leaves missing parts of its output
    // unwritten, so this form must not look at the top part, nor the top form below at the left
    // one.
    Fill8(dst, stride, (Sum8(edge) + 4) >> 3);
}
SSE2 void Pred8x8DCTop_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    Fill8(dst, stride, (Sum8(edge + 9) + 4) >> 3);
}
SSE2 void Pred8x8DC128_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t*) {
    Fill8(dst, stride, 128);
}

SSE2 void Pred8x8DDL_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // t[i] = top sample i (0-15), the last repeated so that position 14 filters as the
    // corner case (T14 + 3 T15 + 2) >> 2.
    uint8_t t[18];
    std::memcpy(t, edge + 9, 16);
    t[16] = t[17] = t[15];
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2));
    __m128i line = Lowpass(a, b, c);
    // A sample depends on x + y only, so each row is the one above moved by one sample. The last
    // one needed is line[14], at x = y = 7; line[15] is not used.
    for (int y = 0; y < 8; ++y) {
        Store8(dst + y * stride, line);
        line = _mm_srli_si128(line, 1);
    }
}

SSE2 void Pred8x8DDR_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    // m[i] filters edge positions i, i + 1, i + 2; row y starts at m[7 - y].
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge + 1));
    // Row 0 starts at m[7], which filters the first left sample, the corner and the first top
    // sample. Storing the line in memory lets each row load its own 8-byte window; the furthest
    // byte read is m[14].
    uint8_t c16[16];
    std::memcpy(c16, edge + 2, 16);
    const __m128i line = Lowpass(a, b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(c16)));
    alignas(16) uint8_t m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), line);
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, Load64(m + 7 - y));
}

SSE2 void Pred8x8VL_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge + 9));
    // The edge ends at edge[24], so the sequences shifted by one and two samples are built in
    // copies; loading 16 bytes at edge + 10 or edge + 11 would read beyond it. The repeated
    // samples just fill the registers: the last row reaches only as far as top sample 12.
    uint8_t t[16];
    std::memcpy(t, edge + 10, 15);
    t[15] = edge[24];
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    uint8_t u[16];
    std::memcpy(u, edge + 11, 14);
    u[14] = u[15] = edge[24];
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    __m128i even = _mm_avg_epu8(a, b);
    __m128i odd = Lowpass(a, b, c);
    // Even rows average neighbouring top samples and odd rows filter three of them. Each further
    // pair of rows starts one sample later.
    for (int y = 0; y < 8; y += 2) {
        Store8(dst + y * stride, even);
        Store8(dst + (y + 1) * stride, odd);
        even = _mm_srli_si128(even, 1);
        odd = _mm_srli_si128(odd, 1);
    }
}

// The filtered edge as lines: m[j] = (E(j-8) + 2 E(j-7) + E(j-6) + 2) >> 2, the three-tap
// filter centred on edge position j - 7 (E(k) = edge[8 + k]).
SSE2 inline __m128i EdgeLowpass8(const uint8_t* edge) {
    // Reads edge[0] to edge[17], inside the 25 samples of the edge. m[7] is the one centred on the
    // corner.
    return Lowpass(_mm_loadu_si128(reinterpret_cast<const __m128i*>(edge)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge + 1)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(edge + 2)));
}

// Vertical right: row 0 averages the top pairs, row 1 filters them; every later row is the
// one two above moved right by a sample, the filtered left edge coming in at column 0.
SSE2 void Pred8x8VR_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    alignas(16) uint8_t m[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(m), EdgeLowpass8(edge));
    __m128i even = _mm_avg_epu8(Load64(edge + 8), Load64(edge + 9));
    __m128i odd = Load64(m + 7);
    for (int y = 0;; y += 2) {
        Store8(dst + y * stride, even);
        Store8(dst + (y + 1) * stride, odd);
        // Leaving here, before the shift, matters: at y = 6 the index 5 - y below would be -1.
        if (y == 6) break;
        // Rows y + 2 and y + 3 take m at 8 - (y + 2) and 8 - (y + 3) in column 0.
        even = _mm_or_si128(_mm_slli_si128(even, 1), _mm_cvtsi32_si128(m[6 - y]));
        odd = _mm_or_si128(_mm_slli_si128(odd, 1), _mm_cvtsi32_si128(m[5 - y]));
    }
}

// Horizontal down: a sample depends on 2y - x only, so row y is a window of one line that
// alternates the left edge's averages and filtered values, then the filtered top edge.
SSE2 void Pred8x8HD_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    const __m128i m = EdgeLowpass8(edge);
    const __m128i a = _mm_avg_epu8(Load64(edge), Load64(edge + 1));
    alignas(16) uint8_t line[32];
    // The line holds a[0], m[0], a[1], m[1] and so on up to m[7], followed by m[8] to m[15]. Row 0
    // starts at line[14], the average of the first left sample and the corner, and each row below
    // starts two bytes earlier, down to line[0] for row 7.
    _mm_store_si128(reinterpret_cast<__m128i*>(line), _mm_unpacklo_epi8(a, m));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(line + 16), _mm_srli_si128(m, 8));
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, Load64(line + 14 - 2 * y));
}

// Horizontal up: a sample depends on x + 2y only: averages and filtered values of the left
// edge from the top down, its last sample repeated past the end.
SSE2 void Pred8x8HU_SSE2(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge) {
    alignas(16) uint8_t left[16];
    for (int y = 0; y < 8; ++y)
        left[y] = edge[7 - y];
    // Repeating the last left sample makes the special cases at the end come out of the ordinary
    // formulas: m[6] becomes (L6 + 3 * L7 + 2) >> 2, where L6 and L7 are the last two left
    // samples, and everything after it is L7.
    std::memset(left + 8, edge[0], 8);
    const __m128i l0 = _mm_load_si128(reinterpret_cast<const __m128i*>(left));
    // The byte shifts bring zeros in at the top, which spoils the results from index 14 up. The
    // rows read no further than line[21], which is m[10], so these never reach the output.
    const __m128i l1 = _mm_srli_si128(l0, 1), l2 = _mm_srli_si128(l0, 2);
    const __m128i a = _mm_avg_epu8(l0, l1);
    const __m128i m = Lowpass(l0, l1, l2);
    alignas(16) uint8_t line[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(line), _mm_unpacklo_epi8(a, m));
    _mm_store_si128(reinterpret_cast<__m128i*>(line + 16), _mm_unpackhi_epi8(a, m));
    for (int y = 0; y < 8; ++y)
        Store8(dst + y * stride, Load64(line + 2 * y));
}

// The reference filter: the three-tap filter along the whole edge, in two passes whose
// inputs substitute the missing neighbours (the left part and corner, then the top).
SSE2 void FilterEdge8x8_SSE2(const uint8_t* raw, uint8_t* out, bool haveLeft, bool haveTop, bool haveCorner) {
    // All 25 bytes of raw must be readable even when parts are missing, as they are copied
    // regardless; the values of missing parts do not reach a stored output. raw is fully read
    // before the first store, so out may be the same buffer.
    const uint8_t corner = raw[8], left0 = raw[7], top0 = raw[9];
    // a[1 + i] = raw[i] for the left samples (i 0-7), then the corner and the first top
    // sample as the left and corner outputs see them.
    alignas(16) uint8_t a[32], t[32];
    std::memcpy(a + 1, raw, 17);
    // The end sample stands in for its missing neighbour, so the first output is (3 * raw[0] +
    // raw[1] + 2) >> 2.
    a[0] = raw[0];
    // These replacements must follow the copy, which would overwrite them. With no left part, a
    // corner of 100 and a first top sample of 60, the corner is filtered as (100 + 200 + 60 + 2)
    // >> 2 = 90.
    if (!haveLeft) a[8] = corner;
    a[9] = haveCorner ? corner : left0;
    a[10] = haveTop ? top0 : corner;
    // t[1 + x] = top sample x; t[0] the corner as the first top output sees it.
    std::memcpy(t + 1, raw + 9, 16);
    // Without a corner the first top sample counts three times in its own output. The last one
    // does so always, through t[17].
    t[0] = haveCorner ? corner : top0;
    t[17] = raw[24];
    const __m128i l = Lowpass(_mm_load_si128(reinterpret_cast<const __m128i*>(a)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 1)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2)));
    const __m128i top = Lowpass(_mm_load_si128(reinterpret_cast<const __m128i*>(t)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 1)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2)));
    if (haveLeft) Store8(out, l);
    // The 16-bit lane 4 holds bytes 8 and 9 of the result; the cast keeps byte 8, the corner.
    if (haveCorner) out[8] = static_cast<uint8_t>(_mm_extract_epi16(l, 4));
    if (haveTop) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 9), top);
}

}  // namespace

IntraPredSimd IntraPredSse2() {
    // The braces set all entries to null. The assignments below then cover every mode of the three
    // prediction tables, so a mode added to one of the enums stays null here until it gets a
    // kernel.
    IntraPredSimd s{};
    s.pred16x16[kPred16x16Vertical] = Pred16x16V_SSE2;
    s.pred16x16[kPred16x16Horizontal] = Pred16x16H_SSE2;
    s.pred16x16[kPred16x16DC] = Pred16x16DC_SSE2;
    s.pred16x16[kPred16x16Plane] = Pred16x16Plane_SSE2;
    s.pred16x16[kPred16x16DCLeft] = Pred16x16DCLeft_SSE2;
    s.pred16x16[kPred16x16DCTop] = Pred16x16DCTop_SSE2;
    s.pred16x16[kPred16x16DC128] = Pred16x16DC128_SSE2;
    // The template arguments are top first, then left, so the left-only form is <false, true>.
    s.predChroma[kPredChromaDC] = PredChromaDC_SSE2<true, true>;
    s.predChroma[kPredChromaDCLeft] = PredChromaDC_SSE2<false, true>;
    s.predChroma[kPredChromaDCTop] = PredChromaDC_SSE2<true, false>;
    s.predChroma[kPredChromaDC128] = PredChromaDC_SSE2<false, false>;
    s.predChroma[kPredChromaHorizontal] = PredChromaH_SSE2;
    s.predChroma[kPredChromaVertical] = PredChromaV_SSE2;
    s.predChroma[kPredChromaPlane] = PredChromaPlane_SSE2;
    s.pred8x8[kPredNxNVertical] = Pred8x8V_SSE2;
    s.pred8x8[kPredNxNHorizontal] = Pred8x8H_SSE2;
    s.pred8x8[kPredNxNDC] = Pred8x8DC_SSE2;
    s.pred8x8[kPredNxNDCLeft] = Pred8x8DCLeft_SSE2;
    s.pred8x8[kPredNxNDCTop] = Pred8x8DCTop_SSE2;
    s.pred8x8[kPredNxNDC128] = Pred8x8DC128_SSE2;
    s.pred8x8[kPredNxNDiagonalDownLeft] = Pred8x8DDL_SSE2;
    s.pred8x8[kPredNxNDiagonalDownRight] = Pred8x8DDR_SSE2;
    s.pred8x8[kPredNxNVerticalLeft] = Pred8x8VL_SSE2;
    s.pred8x8[kPredNxNVerticalRight] = Pred8x8VR_SSE2;
    s.pred8x8[kPredNxNHorizontalDown] = Pred8x8HD_SSE2;
    s.pred8x8[kPredNxNHorizontalUp] = Pred8x8HU_SSE2;
    s.filter8x8Edge = FilterEdge8x8_SSE2;
    return s;
}

IntraPredSimd IntraPredAvx2() {
    IntraPredSimd s{};
    // Only the plane mode has a 256-bit version here; the other entries stay null.
    s.pred16x16[kPred16x16Plane] = Pred16x16Plane_AVX2;
    return s;
}

InverseTransformKernels InverseTransformSse2() {
    // The initialisers are matched by position, so their order has to follow the member order of
    // the struct. Several kernels share a signature, such as the two DC adds for 4x4 and 8x8
    // blocks, and swapping those would still compile.
    return InverseTransformKernels{Idct4x4Add_SSE2,      Idct8x8Add_SSE2,     Idct4x4DcAdd_SSE2,
                                   Idct8x8DcAdd_SSE2,    ChromaPairAdd_SSE2,  ChromaPairDcAdd_SSE2,
                                   ChromaDcAdd_SSE2,     LumaDcAdd_SSE2,       Idct4x4Residual_SSE2,
                                   Idct8x8Residual_SSE2};
}

InverseTransformKernels InverseTransformAvx2() {
    InverseTransformKernels k{};
    // Only this entry is assigned; the others stay as the empty braces leave them.
    k.idct8x8Add = Idct8x8Add_AVX2;
    return k;
}

}  // namespace h264
