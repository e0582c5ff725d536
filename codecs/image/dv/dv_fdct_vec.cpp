// The vector (SSE2) forms of the DV encoder's forward transforms and DCT-mode decision: eight
// columns at a time on 16-bit lanes for the first pass, a transpose, and eight rows at a time
// for the second, with every rounding done on 32-bit products so that the results equal the
// plain routines' (for samples of -128 .. 127 no lane overflows). The quarter-size forms take
// the one-field transform on all eight columns instead of merging horizontal pairs.
#include <cstring>

#include "codecs/image/dv/dv_encode.h"

#include "codecs/common/sse2_transpose.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

// R(x, k, n) on eight lanes.
template <int n>
inline __m128i Rv(__m128i x, SInt16 k) {
    const __m128i kk = _mm_set1_epi16(k);
    // The low and high product halves interleave into exact 32-bit products, so rounding matches
    // R. The constant itself must fit in 16 signed bits.
    const __m128i lo = _mm_mullo_epi16(x, kk), hi = _mm_mulhi_epi16(x, kk);
    const __m128i round = _mm_set1_epi32(1 << (n - 1));
    const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), n);
    const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), n);
    // The two halves were unpacked in lane order, so packing restores the order of x.
    return _mm_packs_epi32(p0, p1);
}

// These wrap on overflow instead of saturating, so the sample range has to keep each sum within 16
// bits.
inline __m128i Add(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
inline __m128i Sub(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
inline __m128i Shl(__m128i a, int n) { return _mm_slli_epi16(a, n); }


// Weight columns: kWeights[table][u][v] = W[v][u'] (u' = min(u, 5)).
struct WeightColumns {
    // Frequency u comes before v because Pass2 multiplies a vector whose lanes are the eight v of
    // one u. The alignment is required by its _mm_load_si128.
    alignas(16) SInt16 e[2][8][8];
};
WeightColumns BuildWeightColumns() {
    WeightColumns w{};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            // The largest entry of the two tables is 31521, so the cast to a signed value loses
            // nothing.
            w.e[0][u][v] = static_cast<SInt16>(fixed16_Scale_Weight_8x8[v][u < 5 ? u : 5]);
            w.e[1][u][v] = static_cast<SInt16>(fixed16_Scale_Weight_2x4x8[v][u < 5 ? u : 5]);
        }
    return w;
}
// Built during dynamic initialization. The source tables are constant-initialized and thus ready,
// but the transforms must not be called from a static constructor that might run earlier.
const WeightColumns vec_fixed16_Scale_Weight = BuildWeightColumns();

// Scan position of coefficient (v, u) at index 8u + v, per table.
struct Placement {
    UInt8 e[2][64];
};
Placement BuildPlacement() {
    Placement p{};
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            // Uses the same u-major order as the out array in Pass2, so one index addresses a
            // coefficient and its scan position.
            p.e[0][8 * u + v] = ZigZag_8x8[v][u];
            p.e[1][8 * u + v] = ZigZag_2x4x8[v][u];
        }
    return p;
}
const Placement kPlacement = BuildPlacement();

// Pass 2 on the rows of t (t[v] = row v, lanes u), weighted with table 0 (8-8, N 19) or
// 1 (2-4-8, N 18), placed by scan position.
void Pass2(__m128i t[8], int table, SInt16* coef) {
    // The row transform needs inputs 0 to 7 in separate vectors; after the transpose, all eight
    // rows go through it at once. The caller's t is overwritten.
    TransposeEpi16x8(t);  // t[u]: lanes v
    const __m128i s07 = Add(t[0], t[7]), d07 = Sub(t[0], t[7]), s16 = Add(t[1], t[6]), d16 = Sub(t[1], t[6]);
    const __m128i s25 = Add(t[2], t[5]), d25 = Sub(t[2], t[5]), s34 = Add(t[3], t[4]), d34 = Sub(t[3], t[4]);
    const __m128i a = Add(s16, s25), b = Sub(s25, s16), f = Add(s07, s34), e = Sub(s07, s34);
    const __m128i r1 = Rv<15>(Add(d25, d16), 23170), r2 = Rv<15>(Sub(d16, d25), 23170);
    const __m128i h = Sub(d07, r1), l = Add(d07, r1), g = Add(d34, r2), m = Sub(d34, r2);
    __m128i X[8];
    X[0] = Add(f, a);
    X[4] = Sub(f, a);
    X[2] = Add(e, Rv<15>(b, -13573));
    X[6] = Add(b, Rv<15>(e, 13573));
    X[1] = Add(l, Rv<15>(g, 6518));
    X[7] = Sub(Rv<15>(l, 6518), g);
    X[5] = Add(m, Rv<15>(h, 21895));
    X[3] = Add(h, Rv<15>(m, -21895));
    // _mm_mulhi_epi16 already drops 16 bits, so 3 more make the 19 of the 8-8 form and 2 the 18 of
    // 2-4-8. Two shifts that round down equal a single one: 25600 * 8191 gives 3199, then 399, as
    // in the plain routine.
    const int shift = table ? 2 : 3;
    alignas(16) SInt16 out[64];
    for (int u = 0; u < 8; ++u) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(vec_fixed16_Scale_Weight.e[table][u]));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * u), _mm_srai_epi16(_mm_mulhi_epi16(X[u], w), shift));
    }
    const UInt8* place = kPlacement.e[table];
    // SSE2 has no scatter store, so the coefficients are placed one by one.
    for (int i = 0; i < 64; ++i) coef[place[i]] = out[i];
}

inline void LoadRows(const DVCompBlock* b, __m128i x[8]) {
    // The aligned load requires coef to start on a 16-byte boundary.
    for (int r = 0; r < 8; ++r) x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(b->coef + 8 * r));
}

void OneField(const DVCompBlock* b, SInt16* coef) {
    __m128i x[8];
    LoadRows(b, x);
    const __m128i a = Add(x[0], x[3]), bb = Add(x[1], x[2]), dd = Sub(x[0], x[3]);
    // Shifting by 13 includes the factor 4 that the Shl by 2 gives the other terms.
    const __m128i r = Rv<13>(Add(Sub(x[1], x[2]), dd), 23170);
    __m128i t[8];
    t[0] = Shl(Add(a, bb), 2);
    t[2] = Shl(Sub(a, bb), 2);
    t[1] = Add(Shl(dd, 2), r);
    t[3] = Sub(Shl(dd, 2), r);
    // Pass2 transposes eight full vectors, so the missing difference half must be zero, not
    // undefined. The zeros come through as zeros at the odd positions, and no separate clear of
    // coef is needed.
    t[4] = t[5] = t[6] = t[7] = _mm_setzero_si128();
    Pass2(t, 1, coef);
}

// Must list the same positions as the plain low-quality forms; all are even, so they lie in the
// sum half of the 2-4-8 scan.
constexpr int kLQPositions[6] = {0, 2, 4, 6, 8, 10};

}  // namespace

int vec_calcDCTMode(const DVCompBlock* block, int threshold) {
    __m128i x[8];
    LoadRows(block, x);
    // A and B are formed per column as in calcDCTMode; for samples of -128 to 127 they stay far
    // inside 16 bits.
    const __m128i A = Sub(Add(x[0], x[4]), Add(x[3], x[7]));
    const __m128i B = Sub(Add(x[1], x[5]), Add(x[2], x[6]));
    const __m128i field = _mm_srai_epi16(Sub(A, B), 3), frame = _mm_srai_epi16(Add(A, B), 3);
    // Each 32-bit lane takes the squares of two columns. The two shuffles below swap the halves
    // and then the neighbours, so lane 0 ends up with the sum over all eight columns.
    __m128i d = _mm_sub_epi32(_mm_madd_epi16(field, field), _mm_madd_epi16(frame, frame));
    d = _mm_add_epi32(d, _mm_shuffle_epi32(d, 0x4E));
    d = _mm_add_epi32(d, _mm_shuffle_epi32(d, 0xB1));
    return _mm_cvtsi128_si32(d) - threshold >= 0 ? 1 : 0;
}

void vec_FDCT_Weight_ZZ_8x8_FS(const DVCompBlock* source, DVCompBlock* destination) {
    __m128i x[8];
    LoadRows(source, x);
    const __m128i s07 = Add(x[0], x[7]), s16 = Add(x[1], x[6]), s25 = Add(x[2], x[5]), s34 = Add(x[3], x[4]);
    const __m128i d07 = Shl(Sub(x[0], x[7]), 2), d16 = Sub(x[1], x[6]), d25 = Sub(x[2], x[5]),
                  d34 = Shl(Sub(x[3], x[4]), 2);
    const __m128i a = Add(s16, s25), b = Sub(s25, s16), e = Sub(s07, s34), f = Shl(Add(s07, s34), 2);
    __m128i t[8];
    // For a flat -128 this is -4096, and the row pass sums eight of them to -32768, the lowest
    // value a lane can hold. Any further gain in this pass would overflow.
    t[0] = Add(f, Shl(a, 2));
    t[4] = Sub(f, Shl(a, 2));
    t[2] = Add(Shl(e, 2), Rv<15>(Shl(b, 2), -13573));  // R(b, -54292, 15)
    // 54292 does not fit a signed 16-bit constant, so e is scaled by 4 before the multiplication;
    // the product, and so the rounding, is the same.
    t[6] = Add(Shl(b, 2), Rv<15>(Shl(e, 2), 13573));
    const __m128i p = Rv<13>(Sub(d16, d25), 23170), q = Rv<13>(Add(d25, d16), 23170);
    const __m128i g = Add(d34, p), h = Sub(d34, p), k = Sub(d07, q), l = Add(d07, q);
    t[1] = Add(l, Rv<15>(g, 6518));
    t[7] = Sub(Rv<15>(l, 6518), g);
    t[5] = Add(h, Rv<15>(k, 21895));
    t[3] = Add(k, Rv<15>(h, -21895));
    Pass2(t, 0, destination->coef);
}

void vec_FDCT_Weight_ZZ_2x4x8_FS(const DVCompBlock* source, DVCompBlock* destination) {
    __m128i x[8];
    LoadRows(source, x);
    __m128i t[8];
    // Half 0 works on the sums of line pairs and fills rows 0 to 3, half 1 on the differences for
    // rows 4 to 7.
    for (int half = 0; half < 2; ++half) {
        const __m128i p0 = half ? Sub(x[0], x[1]) : Add(x[0], x[1]);
        const __m128i p1 = half ? Sub(x[2], x[3]) : Add(x[2], x[3]);
        const __m128i p2 = half ? Sub(x[4], x[5]) : Add(x[4], x[5]);
        const __m128i p3 = half ? Sub(x[6], x[7]) : Add(x[6], x[7]);
        const __m128i S = Shl(Add(p0, p3), 1), T = Add(p1, p2), E = Sub(p0, p3);
        const __m128i r = Rv<14>(Add(Sub(p1, p2), E), 23170);
        t[4 * half + 0] = Add(S, Shl(T, 1));
        t[4 * half + 2] = Sub(S, Shl(T, 1));
        t[4 * half + 1] = Add(Shl(E, 1), r);
        t[4 * half + 3] = Sub(Shl(E, 1), r);
    }
    Pass2(t, 1, destination->coef);
}

void vec_FDCT_Weight_ZZ_2x4x8_HS(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        alignas(16) SInt16 out[64];
        OneField(block, out);
        std::memcpy(block->coef, out, sizeof out);
    }
}

void vec_FDCT_Weight_ZZ_2x4x8_HS_LQ(DVCompBlock* block, int count) {
    for (; count > 0; --count, block = block->nextDCT) {
        block->dctMode = 1;
        alignas(16) SInt16 out[64];
        OneField(block, out);
        // As in the plain form, the remaining entries of the block keep their samples.
        for (int p : kLQPositions) block->coef[p] = out[p];
    }
}

#else  // no vector unit: the plain routines

// Without SSE2 these names forward to the plain routines, so callers need no condition of their
// own.
int vec_calcDCTMode(const DVCompBlock* block, int threshold) { return calcDCTMode(block, threshold); }
void vec_FDCT_Weight_ZZ_8x8_FS(const DVCompBlock* s, DVCompBlock* d) { FDCT_Weight_ZZ_8x8_FS(s, d); }
void vec_FDCT_Weight_ZZ_2x4x8_FS(const DVCompBlock* s, DVCompBlock* d) { FDCT_Weight_ZZ_2x4x8_FS(s, d); }
void vec_FDCT_Weight_ZZ_2x4x8_HS(DVCompBlock* b, int n) { FDCT_Weight_ZZ_2x4x8_HS(b, n); }
void vec_FDCT_Weight_ZZ_2x4x8_HS_LQ(DVCompBlock* b, int n) { FDCT_Weight_ZZ_2x4x8_HS_LQ(b, n); }

#endif

// Sits outside the conditional, so both builds run the one-field transform here, and the values
// differ from those of the plain quarter-size routine, which merges column pairs. The list is
// walked a second time because the one-field routine returns no position.
DVCompBlock* vec_FDCT_Weight_ZZ_2x4x8_QS(DVCompBlock* block, int count) {
    vec_FDCT_Weight_ZZ_2x4x8_HS(block, count);
    for (; count > 0; --count) block = block->nextDCT;
    return block;
}

// Follows the same scheme with the low-quality form, so just the six listed positions of a block
// are replaced.
DVCompBlock* vec_FDCT_Weight_ZZ_2x4x8_QS_LQ(DVCompBlock* block, int count) {
    vec_FDCT_Weight_ZZ_2x4x8_HS_LQ(block, count);
    for (; count > 0; --count) block = block->nextDCT;
    return block;
}

void vec_FDCTWeightZigZag_FS(DVCompSegmentContext* ctx) {
    DVCompBlock* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) {
        // The mode must be taken from the samples before the transform overwrites them in place.
        b->dctMode = static_cast<UInt8>(vec_calcDCTMode(b, b->threshold));
        if (b->dctMode)
            vec_FDCT_Weight_ZZ_2x4x8_FS(b, b);
        else
            vec_FDCT_Weight_ZZ_8x8_FS(b, b);
    }
}

void vec_FDCTWeightZigZag_HS(DVCompSegmentContext* ctx) {
    vec_FDCT_Weight_ZZ_2x4x8_HS(&ctx->block[0], ctx->dctCountAll);
}

void vec_FDCTWeightZigZag_QS(DVCompSegmentContext* ctx) {
    // Luma and chroma get the same transform here, so the split at the last ten blocks gives the
    // same result as vec_FDCTWeightZigZag_HS over the whole list.
    DVCompBlock* chroma = vec_FDCT_Weight_ZZ_2x4x8_QS(&ctx->block[0], ctx->dctCountAll - 10);
    vec_FDCT_Weight_ZZ_2x4x8_HS(chroma, 10);
}

void vec_FDCTWeightZigZag_QS_LQ(DVCompSegmentContext* ctx) {
    // dctCountAll includes the ten chroma blocks, so it must be at least 10 for the split to cover
    // the right blocks.
    DVCompBlock* chroma = vec_FDCT_Weight_ZZ_2x4x8_QS_LQ(&ctx->block[0], ctx->dctCountAll - 10);
    vec_FDCT_Weight_ZZ_2x4x8_HS_LQ(chroma, 10);
}
