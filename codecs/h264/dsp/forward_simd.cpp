// The SSE2 and AVX2 forward transforms and quantisers (4x4 and 8x8, the DC Hadamard). The transform runs in 32-bit lanes
// (a 16-bit input grows to at most 36 x 32768), each pass on transposed rows; |c| x mf is
// formed in 64 bits (pmuludq on the even and odd lanes), so every 16-bit input gives the
// plain kernel's levels. AVX2 takes two horizontally adjacent blocks at once, one per lane.
#include <emmintrin.h>
#include <immintrin.h>

#include "codecs/h264/dsp/forward_transform.h"

// Each function names its instruction set itself, so the vector code compiles without a file-wide
// flag. A helper must carry the target of the functions that call it, or the compiler cannot
// inline it there.
#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

// Reads exactly four values (8 bytes) at any alignment. Unpacking v with itself puts each value in
// the upper half of a lane, and the arithmetic shift brings it down with its sign: -3 becomes
// 0xFFFDFFFD, then -3. SSE2 has no direct sign-extending load.
SSE2 inline __m128i Widen4(const int16_t* p) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

// Turns four rows into four columns in place: afterwards a holds element 0 of the old a, b, c, d,
// b holds element 1, and so on. The four temporaries take up the whole input before the first
// output overwrites it.
SSE2 inline void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
    const __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(t0, t2);
    b = _mm_unpackhi_epi64(t0, t2);
    c = _mm_unpacklo_epi64(t1, t3);
    d = _mm_unpackhi_epi64(t1, t3);
}

// One pass of the 1-D transform across four vectors (element k of each input in x_k).
SSE2 inline void Pass(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    // All sums and differences are taken before x0 is written, since the outputs replace the
    // inputs. Inputs 1, 2, 3, 4 give s03 = 5, d03 = -3, s12 = 5, d12 = -1 and so 10, -7, 0, -1.
    // Doubling is done by adding, so nothing is rounded here.
    const __m128i s03 = _mm_add_epi32(x0, x3), d03 = _mm_sub_epi32(x0, x3);
    const __m128i s12 = _mm_add_epi32(x1, x2), d12 = _mm_sub_epi32(x1, x2);
    x0 = _mm_add_epi32(s03, s12);
    x1 = _mm_add_epi32(_mm_add_epi32(d03, d03), d12);
    x2 = _mm_sub_epi32(s03, s12);
    x3 = _mm_sub_epi32(d03, _mm_add_epi32(d12, d12));
}

// sign(c) x min(32767, (|c| x mf + add) >> qbits), four lanes, as 32-bit values.
SSE2 inline __m128i Quantize(__m128i c, __m128i mf, __m128i add64, __m128i shift) {
    // The mask is -1 for negative lanes and 0 for the others; xor and subtract then negate just
    // the negative ones. Working on the magnitude makes rounding symmetric: c = -10, mf = 8192,
    // add = 16384, qbits = 15 gives (81920 + 16384) >> 15 = 3, so -3, as +10 gives 3.
    const __m128i sign = _mm_srai_epi32(c, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);  // |c| < 2^31
    // _mm_mul_epu32 multiplies lanes 0 and 2 alone, giving full 64-bit products. Lanes 1 and 3 are
    // shifted down into those places for the second product, and the results are interleaved again
    // below.
    const __m128i even = _mm_srl_epi64(_mm_add_epi64(_mm_mul_epu32(a, mf), add64), shift);
    const __m128i odd = _mm_srl_epi64(
        _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(mf, 32)), add64), shift);
    // The quotients are below 2^28 (|c| < 2^21, mf < 2^20, qbits >= 15): their low halves.
    __m128i q = _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
    // SSE2 has no 32-bit minimum, so the compare mask selects between q and the limit. The compare
    // is signed, which holds because the quotients stay far below 2^31.
    const __m128i limit = _mm_set1_epi32(32767);
    const __m128i over = _mm_cmpgt_epi32(q, limit);
    q = _mm_or_si128(_mm_and_si128(over, limit), _mm_andnot_si128(over, q));
    // The sign goes back on after the clamp, so a level lies in -32767 .. 32767 and the later
    // _mm_packs_epi32 narrows it without saturating.
    return _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
}

// Handles the sixteen 4x4 blocks of a 16x16 residual whose rows are 16 values apart. mf has one
// factor for each raster position, shared by all blocks; out receives 256 levels, block after
// block, each block in raster order.
SSE2 void FwdQuant4x4Mb_SSE2(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    // add sits in the low half of each 64-bit lane under a zero upper half. It is thus added as an
    // unsigned value even when its top bit is set, and the cast to int does not change its bits.
    const __m128i add64 = _mm_set_epi32(0, static_cast<int>(add), 0, static_cast<int>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf));
    const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 4));
    const __m128i m2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8));
    const __m128i m3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 12));
    for (int blk = 0; blk < 16; ++blk) {
        // Blocks are numbered in quadrants: four within the first 8x8, then the next 8x8. The bits
        // of blk alternate between x and y: blk 6 (binary 0110) gives bx = 2, by = 1, so p starts
        // at residual + 72, which is row 4, column 8.
        const int bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
        const int16_t* p = residual + 4 * by * 16 + 4 * bx;
        __m128i r0 = Widen4(p), r1 = Widen4(p + 16), r2 = Widen4(p + 32), r3 = Widen4(p + 48);
        Transpose(r0, r1, r2, r3);  // r_k: element k of every row
        Pass(r0, r1, r2, r3);       // r_k: coefficient k of every row
        Transpose(r0, r1, r2, r3);  // r_y: row y's coefficients
        Pass(r0, r1, r2, r3);       // r_k: output row k
        // Row k of the coefficients meets row k of mf. This pairing relies on the two transposes
        // above having cancelled out, leaving the result in raster order.
        const __m128i q0 = Quantize(r0, m0, add64, shift), q1 = Quantize(r1, m1, add64, shift);
        const __m128i q2 = Quantize(r2, m2, add64, shift), q3 = Quantize(r3, m3, add64, shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk), _mm_packs_epi32(q0, q1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 8), _mm_packs_epi32(q2, q3));
    }
}

// The same steps for a single block whose rows are stride values (not bytes) apart. Unlike the
// macroblock version it reports whether anything is left to code: 1 if some level is not 0, else
// 0.
SSE2 int FwdQuant4x4_SSE2(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                          int16_t* out) {
    const __m128i add64 = _mm_set_epi32(0, static_cast<int>(add), 0, static_cast<int>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    __m128i r0 = Widen4(residual), r1 = Widen4(residual + stride), r2 = Widen4(residual + 2 * stride),
            r3 = Widen4(residual + 3 * stride);
    // Pass works down the vectors, so the rows have to be turned into columns for the first pass
    // and back for the second. Dropping one transpose would leave the output transposed against
    // mf.
    Transpose(r0, r1, r2, r3);
    Pass(r0, r1, r2, r3);
    Transpose(r0, r1, r2, r3);
    Pass(r0, r1, r2, r3);
    const __m128i q0 = Quantize(r0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf)), add64, shift);
    const __m128i q1 = Quantize(r1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 4)), add64, shift);
    const __m128i q2 = Quantize(r2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8)), add64, shift);
    const __m128i q3 = Quantize(r3, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 12)), add64, shift);
    const __m128i lo = _mm_packs_epi32(q0, q1), hi = _mm_packs_epi32(q2, q3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), hi);
    const __m128i zero = _mm_setzero_si128();
    // The OR is zero just where both halves have a zero level, so one compare covers all sixteen.
    // A mask of 0xFFFF means that every byte matched zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(lo, hi), zero)) != 0xFFFF;
}

// ---- SSE2: the 8x8 transform and the DC Hadamard ----------------------------------------------

// The 1-D 8-point transform across eight vectors (element k of each input in x[k]).
SSE2 inline void Pass8(__m128i* x) {
    // The input is folded about its middle first, and x is not written until all eight entries
    // have been read. a0 to a3 then feed the even outputs, a4 to a7 the odd ones. An input of 8
    // followed by seven zeros gives 8, 12, 8, 10, 8, 6, 4, 3.
    const __m128i s07 = _mm_add_epi32(x[0], x[7]), d07 = _mm_sub_epi32(x[0], x[7]);
    const __m128i s16 = _mm_add_epi32(x[1], x[6]), d16 = _mm_sub_epi32(x[1], x[6]);
    const __m128i s25 = _mm_add_epi32(x[2], x[5]), d25 = _mm_sub_epi32(x[2], x[5]);
    const __m128i s34 = _mm_add_epi32(x[3], x[4]), d34 = _mm_sub_epi32(x[3], x[4]);
    const __m128i a0 = _mm_add_epi32(s07, s34), a1 = _mm_add_epi32(s16, s25);
    const __m128i a2 = _mm_sub_epi32(s07, s34), a3 = _mm_sub_epi32(s16, s25);
    // d + (d >> 1) is one and a half times d, rounded down: -3 gives -3 + -2 = -5. Because of such
    // rounding the order of the row and column passes, and of the shifts inside them, affects the
    // result and has to stay as it is.
    const __m128i a4 = _mm_add_epi32(_mm_add_epi32(d16, d25), _mm_add_epi32(d07, _mm_srai_epi32(d07, 1)));
    const __m128i a5 = _mm_sub_epi32(_mm_sub_epi32(d07, d34), _mm_add_epi32(d25, _mm_srai_epi32(d25, 1)));
    const __m128i a6 = _mm_sub_epi32(_mm_add_epi32(d07, d34), _mm_add_epi32(d16, _mm_srai_epi32(d16, 1)));
    const __m128i a7 = _mm_add_epi32(_mm_sub_epi32(d16, d25), _mm_add_epi32(d34, _mm_srai_epi32(d34, 1)));
    x[0] = _mm_add_epi32(a0, a1);
    x[4] = _mm_sub_epi32(a0, a1);
    x[2] = _mm_add_epi32(a2, _mm_srai_epi32(a3, 1));
    x[6] = _mm_sub_epi32(_mm_srai_epi32(a2, 1), a3);
    x[1] = _mm_add_epi32(a4, _mm_srai_epi32(a7, 2));
    x[3] = _mm_add_epi32(a5, _mm_srai_epi32(a6, 2));
    x[5] = _mm_sub_epi32(a6, _mm_srai_epi32(a5, 2));
    x[7] = _mm_sub_epi32(_mm_srai_epi32(a4, 2), a7);
}

// v[2 y + h]: row y, elements 4 h .. 4 h + 3; transposed in place.
SSE2 inline void Transpose8x8(__m128i* v) {
    // The copy is needed because the off-diagonal quarters swap places: writing one in place would
    // destroy the other before it was read.
    __m128i a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = v[i];
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 2; ++bx) {
            // Each 4x4 quarter is transposed by itself and stored at the mirrored quarter. With by
            // = 0 and bx = 1 the top right quarter is read from a[1], a[3], a[5], a[7] and lands
            // in v[8], v[10], v[12], v[14], the left halves of rows 4 to 7.
            __m128i r0 = a[2 * (4 * by + 0) + bx], r1 = a[2 * (4 * by + 1) + bx];
            __m128i r2 = a[2 * (4 * by + 2) + bx], r3 = a[2 * (4 * by + 3) + bx];
            Transpose(r0, r1, r2, r3);
            v[2 * (4 * bx + 0) + by] = r0;
            v[2 * (4 * bx + 1) + by] = r1;
            v[2 * (4 * bx + 2) + by] = r2;
            v[2 * (4 * bx + 3) + by] = r3;
        }
}

// Transforms and quantises one 8x8 block, with stride counted in values and 64 factors in raster
// order. A row of eight 32-bit values needs two SSE2 vectors, so each pass runs twice, once for
// each half.
SSE2 void FwdQuant8x8_SSE2(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                           int16_t* out) {
    const __m128i add64 = _mm_set_epi32(0, static_cast<int>(add), 0, static_cast<int>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    __m128i v[16];
    for (int y = 0; y < 8; ++y) {
        v[2 * y] = Widen4(residual + y * stride);
        v[2 * y + 1] = Widen4(residual + y * stride + 4);
    }
    Transpose8x8(v);  // v[2 x + h]: element x of rows 4 h .. 4 h + 3
    __m128i lo[8], hi[8];
    // Pass8 wants its eight elements in consecutive vectors, while v interleaves the halves. lo
    // takes rows 0 to 3 and hi rows 4 to 7 for the first pass; after the second transpose the same
    // split separates columns 0 to 3 from 4 to 7.
    for (int k = 0; k < 8; ++k)
        lo[k] = v[2 * k], hi[k] = v[2 * k + 1];
    Pass8(lo);
    Pass8(hi);  // coefficient k of every row
    for (int k = 0; k < 8; ++k)
        v[2 * k] = lo[k], v[2 * k + 1] = hi[k];
    Transpose8x8(v);  // v[2 y + h]: row y's coefficients 4 h .. 4 h + 3
    for (int y = 0; y < 8; ++y)
        lo[y] = v[2 * y], hi[y] = v[2 * y + 1];
    Pass8(lo);
    Pass8(hi);  // output row k
    for (int k = 0; k < 8; ++k) {
        const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8 * k));
        const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mf + 8 * k + 4));
        // A 128-bit pack puts its first operand in the low half, so row k comes out in order with
        // no permutation, which the AVX2 version does need.
        const __m128i q = _mm_packs_epi32(Quantize(lo[k], m0, add64, shift), Quantize(hi[k], m1, add64, shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k), q);
    }
}

// The 4-point Hadamard across four vectors, outputs in the order of the DC's transform.
SSE2 inline void Hadamard4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
    // The outputs are ordered by their number of sign changes: a+b+c+d, a+b-c-d, a-b-c+d, a-b+c-d.
    // Inputs 1, 2, 3, 4 give 10, -4, 0, -2.
    const __m128i s01 = _mm_add_epi32(x0, x1), d01 = _mm_sub_epi32(x0, x1);
    const __m128i s23 = _mm_add_epi32(x2, x3), d23 = _mm_sub_epi32(x2, x3);
    x0 = _mm_add_epi32(s01, s23);
    x1 = _mm_sub_epi32(s01, s23);
    x2 = _mm_sub_epi32(d01, d23);
    x3 = _mm_add_epi32(d01, d23);
}

// Takes sixteen 32-bit DC values as a 4x4 raster and writes their levels in the same layout. One
// factor serves all sixteen positions, unlike the block quantisers with their factor for each
// position.
SSE2 void HadamardQuantDc_SSE2(const int32_t* dc, uint32_t mf, uint32_t add, int qbits, int16_t* out) {
    const __m128i add64 = _mm_set_epi32(0, static_cast<int>(add), 0, static_cast<int>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m128i m = _mm_set1_epi32(static_cast<int>(mf));
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 4));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 8));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 12));
    Transpose(r0, r1, r2, r3);  // r_x: element x of every row
    Hadamard4(r0, r1, r2, r3);  // r_k: coefficient k of every row
    Transpose(r0, r1, r2, r3);  // r_i: row i's coefficients
    Hadamard4(r0, r1, r2, r3);  // r_k: output row k
    // The halving is an arithmetic shift on the signed value, before Quantize takes the magnitude,
    // so it rounds down: 3 becomes 1 but -3 becomes -2. Halving the magnitude instead would change
    // levels for odd negative sums.
    const __m128i q0 = Quantize(_mm_srai_epi32(r0, 1), m, add64, shift);
    const __m128i q1 = Quantize(_mm_srai_epi32(r1, 1), m, add64, shift);
    const __m128i q2 = Quantize(_mm_srai_epi32(r2, 1), m, add64, shift);
    const __m128i q3 = Quantize(_mm_srai_epi32(r3, 1), m, add64, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(q0, q1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_packs_epi32(q2, q3));
}

// ---- AVX2: blocks 2k and 2k + 1 (side by side) in the two lanes -------------------------------

AVX2 inline void Transpose256(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
    // The 256-bit unpacks work within each 128-bit lane, so this is two separate 4x4 transposes,
    // one for each block, and nothing crosses between the neighbours.
    const __m256i t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpackhi_epi32(a, b);
    const __m256i t2 = _mm256_unpacklo_epi32(c, d), t3 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(t0, t2);
    b = _mm256_unpackhi_epi64(t0, t2);
    c = _mm256_unpacklo_epi64(t1, t3);
    d = _mm256_unpackhi_epi64(t1, t3);
}

AVX2 inline void Pass256(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
    // The arithmetic of Pass on eight lanes; the two must stay in step for both variants to give
    // the same levels.
    const __m256i s03 = _mm256_add_epi32(x0, x3), d03 = _mm256_sub_epi32(x0, x3);
    const __m256i s12 = _mm256_add_epi32(x1, x2), d12 = _mm256_sub_epi32(x1, x2);
    x0 = _mm256_add_epi32(s03, s12);
    x1 = _mm256_add_epi32(_mm256_add_epi32(d03, d03), d12);
    x2 = _mm256_sub_epi32(s03, s12);
    x3 = _mm256_sub_epi32(d03, _mm256_add_epi32(d12, d12));
}

// Gives the same values as Quantize, with AVX2 instructions in place of the mask steps, and rests
// on the same bounds: each quotient must fit the low half of its 64-bit lane.
AVX2 inline __m256i Quantize256(__m256i c, __m256i mf, __m256i add64, __m128i shift) {
    const __m256i sign = _mm256_srai_epi32(c, 31);
    const __m256i a = _mm256_sub_epi32(_mm256_xor_si256(c, sign), sign);
    const __m256i even = _mm256_srl_epi64(_mm256_add_epi64(_mm256_mul_epu32(a, mf), add64), shift);
    const __m256i odd = _mm256_srl_epi64(
        _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(mf, 32)), add64), shift);
    // 0xAA takes the odd 32-bit lanes from the shifted second product and the even ones from the
    // first, dropping the zero upper halves of the even quotients.
    __m256i q = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    q = _mm256_min_epi32(q, _mm256_set1_epi32(32767));
    // _mm256_sign_epi32 clears a lane whose sign operand is 0. Setting bit 0 of c keeps its sign
    // but makes it non-zero, so a lane with c = 0 still yields add >> qbits, just as the xor and
    // subtract of Quantize do.
    return _mm256_sign_epi32(q, _mm256_or_si256(c, _mm256_set1_epi32(1)));
}

// Eight neighbouring values of one row: columns 0 to 3 go to lane 0 for the first block, 4 to 7 to
// lane 1 for the block on its right.
AVX2 inline __m256i WidenPair(const int16_t* p) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Repeats four factors in both lanes, since the two blocks are quantised with the same table.
AVX2 inline __m256i BothLanes(const uint32_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

AVX2 void FwdQuant4x4Mb_AVX2(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out) {
    // The unsigned add widens to 64 bits with a zero upper half, matching the layout the SSE2
    // version builds by hand.
    const __m256i add64 = _mm256_set1_epi64x(static_cast<long long>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    const __m256i m0 = BothLanes(mf), m1 = BothLanes(mf + 4), m2 = BothLanes(mf + 8), m3 = BothLanes(mf + 12);
    for (int pair = 0; pair < 8; ++pair) {
        const int blk = 2 * pair;
        // blk is even, so the low bit of x drops out and bx is 0 or 2. Pair 3 is blocks 6 and 7 at
        // bx = 2 and 3, both with by = 1; an even block and its successor are side by side, which
        // is what lets one load serve both.
        const int bx = ((blk >> 2) & 1) * 2, by = ((blk >> 3) & 1) * 2 + ((blk >> 1) & 1);
        const int16_t* p = residual + 4 * by * 16 + 4 * bx;
        __m256i r0 = WidenPair(p), r1 = WidenPair(p + 16), r2 = WidenPair(p + 32), r3 = WidenPair(p + 48);
        Transpose256(r0, r1, r2, r3);
        Pass256(r0, r1, r2, r3);
        Transpose256(r0, r1, r2, r3);
        Pass256(r0, r1, r2, r3);
        const __m256i q01 = _mm256_packs_epi32(Quantize256(r0, m0, add64, shift), Quantize256(r1, m1, add64, shift));
        const __m256i q23 = _mm256_packs_epi32(Quantize256(r2, m2, add64, shift), Quantize256(r3, m3, add64, shift));
        // Lane 0 holds the first block's rows 0-1 | 2-3, lane 1 the second block's.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk), _mm256_castsi256_si128(q01));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 8), _mm256_castsi256_si128(q23));
        // Lane 1 belongs to block blk + 1, whose sixteen levels begin 16 entries after those of
        // blk.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 16), _mm256_extracti128_si256(q01, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * blk + 24), _mm256_extracti128_si256(q23, 1));
    }
    // Clears the upper register halves before returning, as later code in the older SSE encoding
    // can run slower on some processors while they hold data.
    _mm256_zeroupper();
}

// ---- AVX2: the 8x8 transform, one row a vector ----------------------------------------------

AVX2 inline void Pass8_256(__m256i* x) {
    // The steps of Pass8 with a whole row or column in each vector, so one call does a full pass.
    // The shifts have to round at the same places as there, or the two variants would differ in
    // some levels.
    const __m256i s07 = _mm256_add_epi32(x[0], x[7]), d07 = _mm256_sub_epi32(x[0], x[7]);
    const __m256i s16 = _mm256_add_epi32(x[1], x[6]), d16 = _mm256_sub_epi32(x[1], x[6]);
    const __m256i s25 = _mm256_add_epi32(x[2], x[5]), d25 = _mm256_sub_epi32(x[2], x[5]);
    const __m256i s34 = _mm256_add_epi32(x[3], x[4]), d34 = _mm256_sub_epi32(x[3], x[4]);
    const __m256i a0 = _mm256_add_epi32(s07, s34), a1 = _mm256_add_epi32(s16, s25);
    const __m256i a2 = _mm256_sub_epi32(s07, s34), a3 = _mm256_sub_epi32(s16, s25);
    const __m256i a4 =
        _mm256_add_epi32(_mm256_add_epi32(d16, d25), _mm256_add_epi32(d07, _mm256_srai_epi32(d07, 1)));
    const __m256i a5 =
        _mm256_sub_epi32(_mm256_sub_epi32(d07, d34), _mm256_add_epi32(d25, _mm256_srai_epi32(d25, 1)));
    const __m256i a6 =
        _mm256_sub_epi32(_mm256_add_epi32(d07, d34), _mm256_add_epi32(d16, _mm256_srai_epi32(d16, 1)));
    const __m256i a7 =
        _mm256_add_epi32(_mm256_sub_epi32(d16, d25), _mm256_add_epi32(d34, _mm256_srai_epi32(d34, 1)));
    x[0] = _mm256_add_epi32(a0, a1);
    x[4] = _mm256_sub_epi32(a0, a1);
    x[2] = _mm256_add_epi32(a2, _mm256_srai_epi32(a3, 1));
    x[6] = _mm256_sub_epi32(_mm256_srai_epi32(a2, 1), a3);
    x[1] = _mm256_add_epi32(a4, _mm256_srai_epi32(a7, 2));
    x[3] = _mm256_add_epi32(a5, _mm256_srai_epi32(a6, 2));
    x[5] = _mm256_sub_epi32(a6, _mm256_srai_epi32(a5, 2));
    x[7] = _mm256_sub_epi32(_mm256_srai_epi32(a4, 2), a7);
}

AVX2 inline void Transpose8x8_256(__m256i* r) {
    // The unpacks stay within lanes, so after two stages u[i] holds column i of rows 0 to 3 in its
    // low lane and column i + 4 in its high lane; u[i + 4] holds the same for rows 4 to 7.
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        // 0x20 joins the two low lanes into column i, and 0x31 the two high lanes into column i +
        // 4.
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

AVX2 void FwdQuant8x8_AVX2(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                           int16_t* out) {
    const __m256i add64 = _mm256_set1_epi64x(static_cast<long long>(add));
    const __m128i shift = _mm_cvtsi32_si128(qbits);
    __m256i r[8];
    for (int y = 0; y < 8; ++y)
        r[y] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + y * stride)));
    Transpose8x8_256(r);  // r[x]: element x of every row
    Pass8_256(r);         // r[k]: coefficient k of every row
    Transpose8x8_256(r);  // r[y]: row y's coefficients
    Pass8_256(r);         // r[k]: output row k
    for (int k = 0; k < 8; k += 2) {
        // Rows go in pairs because one 256-bit pack yields sixteen levels, two full rows. The four
        // quarters are then reordered as 0, 2, 1, 3 by 0xD8, giving all of row k followed by all
        // of row k + 1.
        const __m256i m0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mf + 8 * k));
        const __m256i m1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mf + 8 * k + 8));
        // packs works per lane: rows k and k + 1 come out as k.lo k+1.lo | k.hi k+1.hi.
        const __m256i q = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(Quantize256(r[k], m0, add64, shift), Quantize256(r[k + 1], m1, add64, shift)),
            0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * k), q);
    }
    _mm256_zeroupper();
}

}  // namespace

// The entries are matched to the fields of ForwardKernels by position: macroblock of 4x4 blocks,
// 8x8 block, DC Hadamard, single 4x4 block.
ForwardKernels ForwardKernelsSse2() {
    return ForwardKernels{FwdQuant4x4Mb_SSE2, FwdQuant8x8_SSE2, HadamardQuantDc_SSE2, FwdQuant4x4_SSE2};
}

// The last two entries are null: this table has no DC Hadamard and no single 4x4 kernel of its
// own. Those slots must be filled from another variant before they are called.
ForwardKernels ForwardKernelsAvx2() {
    // The DC's sixteen values fill four SSE2 vectors; the variant keeps SSE2's Hadamard.
    return ForwardKernels{FwdQuant4x4Mb_AVX2, FwdQuant8x8_AVX2, nullptr, nullptr};
}

}  // namespace h264
