// The vector family's inverse transforms and gamma passes: the same transform as the
// scalar family, left as clamped bytes at the start of each block (quarter-size luma in
// block pairs), so that the vector pixel output needs no tables.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"
#include "codecs/common/sse2_transpose.h"
#include "codecs/image/dv/dv_idct_common.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// ---- 16-bit lanes ----------------------------------------------------------------------

// (a x k + 0x4000) >> 15 per lane, the product exact in 32 bits.
inline __m128i MulQ15(__m128i a, SInt16 k) {
    const __m128i kk = _mm_set1_epi32(static_cast<UInt16>(k) | 0x40000000);  // (k, 0x4000) pairs
    const __m128i lo = _mm_unpacklo_epi16(a, _mm_set1_epi16(1));
    const __m128i hi = _mm_unpackhi_epi16(a, _mm_set1_epi16(1));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, kk), 15), _mm_srai_epi32(_mm_madd_epi16(hi, kk), 15));
}

inline void VButterfly8(const __m128i x[8], __m128i y[8]) {
    const __m128i e0 = _mm_add_epi16(x[0], x[4]), e1 = _mm_sub_epi16(x[0], x[4]);
    const __m128i p17 = _mm_add_epi16(x[1], MulQ15(x[7], dv_idct::T1));
    const __m128i p35 = _mm_add_epi16(x[3], MulQ15(x[5], dv_idct::T3));
    const __m128i a = _mm_add_epi16(p17, p35), d = _mm_sub_epi16(p17, p35);
    const __m128i q17 = _mm_sub_epi16(MulQ15(x[1], dv_idct::T1), x[7]);
    const __m128i q53 = _mm_add_epi16(x[5], MulQ15(x[3], -dv_idct::T3));
    const __m128i b = _mm_add_epi16(q17, q53), c = _mm_sub_epi16(q17, q53);
    const __m128i p26 = _mm_add_epi16(x[2], MulQ15(x[6], dv_idct::T2));
    const __m128i q26 = _mm_sub_epi16(MulQ15(x[2], dv_idct::T2), x[6]);
    const __m128i g = _mm_add_epi16(p26, e0), h = _mm_sub_epi16(e0, p26);
    const __m128i e = _mm_add_epi16(q26, e1), f = _mm_sub_epi16(e1, q26);
    const __m128i m = MulQ15(_mm_add_epi16(c, d), dv_idct::C4), n = MulQ15(_mm_sub_epi16(d, c), dv_idct::C4);
    y[0] = _mm_add_epi16(a, g);
    y[1] = _mm_add_epi16(e, m);
    y[2] = _mm_add_epi16(f, n);
    y[3] = _mm_add_epi16(b, h);
    y[4] = _mm_sub_epi16(h, b);
    y[5] = _mm_sub_epi16(f, n);
    y[6] = _mm_sub_epi16(e, m);
    y[7] = _mm_sub_epi16(g, a);
}

inline void VButterfly248(const __m128i x[8], __m128i y[8]) {
    const __m128i d04 = _mm_sub_epi16(x[0], x[4]), d26 = _mm_sub_epi16(x[2], x[6]);
    const __m128i p = _mm_add_epi16(d04, d26), q = _mm_sub_epi16(d04, d26);
    const __m128i s15 = _mm_add_epi16(x[1], x[5]), s37 = _mm_add_epi16(x[3], x[7]);
    const __m128i r = _mm_add_epi16(s15, s37), s = _mm_sub_epi16(s15, s37);
    const __m128i d15 = _mm_sub_epi16(x[1], x[5]), d37 = _mm_sub_epi16(x[3], x[7]);
    const __m128i u = _mm_add_epi16(d15, d37), t = _mm_sub_epi16(d15, d37);
    const __m128i s04 = _mm_add_epi16(x[0], x[4]), s26 = _mm_add_epi16(x[2], x[6]);
    const __m128i v = _mm_add_epi16(s04, s26), w = _mm_sub_epi16(s04, s26);
    const __m128i s2 = _mm_add_epi16(s, MulQ15(s, dv_idct::T2)), t2 = _mm_add_epi16(t, MulQ15(t, dv_idct::T2));
    y[0] = _mm_add_epi16(v, r);
    y[1] = _mm_add_epi16(p, u);
    y[2] = _mm_add_epi16(_mm_sub_epi16(w, r), s2);
    y[3] = _mm_add_epi16(_mm_sub_epi16(q, u), t2);
    y[4] = _mm_sub_epi16(_mm_add_epi16(w, r), s2);
    y[5] = _mm_sub_epi16(_mm_add_epi16(q, u), t2);
    y[6] = _mm_sub_epi16(v, r);
    y[7] = _mm_sub_epi16(p, u);
}

// The whole block: column pass, transpose, line pass. out[x] holds sample position x of
// every line (lane = line) before the final rounding, as 16-bit values.
inline void Transform(const DCTBlockRecord* b, __m128i out[8], bool evenLinesOnly) {
    __m128i x[8], y[8];
    for (int r = 0; r < 8; ++r) x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(b->coef + 8 * r));
    if (b->dctMode)
        VButterfly248(x, y);
    else
        VButterfly8(x, y);
    if (evenLinesOnly) {
        // Lines 0, 2, 4, 6 as lines 0 .. 3: the rest of the lanes unused.
        x[0] = y[0], x[1] = y[2], x[2] = y[4], x[3] = y[6];
        x[4] = x[5] = x[6] = x[7] = _mm_setzero_si128();
    } else {
        for (int r = 0; r < 8; ++r) x[r] = y[r];
    }
    TransposeEpi16x8(x);  // x[h] = frequency h of every line
    VButterfly8(x, out);
}

// ((v + 32) >> 6) + 128, clamped to bytes, for two vectors.
inline __m128i Final(__m128i a, __m128i b) {
    const __m128i k32 = _mm_set1_epi16(32), k128 = _mm_set1_epi16(128);
    a = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(a, k32), 6), k128);
    b = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(b, k32), 6), k128);
    return _mm_packus_epi16(a, b);
}

// Lines of samples: after transposing back, line y in lines[y].
inline void FullLines(const DCTBlockRecord* b, __m128i lines[8], bool even) {
    Transform(b, lines, even);
    TransposeEpi16x8(lines);
}

void BlockFS(DCTBlockRecord* b) {
    __m128i l[8];
    FullLines(b, l, false);
    __m128i* o = reinterpret_cast<__m128i*>(b->coef);
    for (int i = 0; i < 4; ++i) _mm_store_si128(o + i, Final(l[2 * i], l[2 * i + 1]));
}

void BlockHS(DCTBlockRecord* b) {
    __m128i l[8];
    FullLines(b, l, true);
    __m128i* o = reinterpret_cast<__m128i*>(b->coef);
    _mm_store_si128(o, Final(l[0], l[1]));
    _mm_store_si128(o + 1, Final(l[2], l[3]));
}

// Quarter-size samples of a block's four field lines: lane k of q[j] = sample j of line k.
inline void Quarter(const DCTBlockRecord* b, __m128i q[4]) {
    __m128i s[8];
    Transform(b, s, true);  // s[x], lanes 0..3 the field lines
    const __m128i k64 = _mm_set1_epi16(64), k128 = _mm_set1_epi16(128);
    for (int j = 0; j < 4; ++j)
        q[j] = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(s[2 * j], s[2 * j + 1]), k64), 7), k128);
}

// A pair: line k = 4 samples of the first block, then 4 of the second.
void PairQS(DCTBlockRecord* first, const DCTBlockRecord* second) {
    __m128i a[4], c[4];
    Quarter(first, a);
    Quarter(second, c);
    // Rows of 8 lanes: a0..a3 c0..c3 per line, lines 0..3 in lanes 0..3.
    __m128i r[8] = {a[0], a[1], a[2], a[3], c[0], c[1], c[2], c[3]};
    TransposeEpi16x8(r);  // r[k] = line k: a0 a1 a2 a3 c0 c1 c2 c3
    __m128i* o = reinterpret_cast<__m128i*>(first->coef);
    _mm_store_si128(o, _mm_packus_epi16(r[0], r[1]));
    _mm_store_si128(o + 1, _mm_packus_epi16(r[2], r[3]));
}
#else
// ---- Plain form of the same contract ------------------------------------------------------

inline UInt8 Clamp(int v) { return static_cast<UInt8>(v < 0 ? 0 : v > 255 ? 255 : v); }

void Samples(const DCTBlockRecord* b, SInt32 out[64], bool even) {
    SInt32 m[64];
    for (int h = 0; h < 8; ++h) {
        Int32x8 x, y;
        for (int r = 0; r < 8; ++r) x[r] = b->coef[8 * r + h];
        if (b->dctMode)
            dv_idct::Butterfly248(x, y);
        else
            dv_idct::Butterfly8(x, y);
        for (int r = 0; r < 8; ++r) m[8 * r + h] = static_cast<SInt16>(y[r]);
    }
    for (int r = 0; r < 8; ++r) {
        if (even && (r & 1)) continue;
        Int32x8 x, y;
        for (int k = 0; k < 8; ++k) x[k] = m[8 * r + k];
        dv_idct::Butterfly8(x, y);
        for (int k = 0; k < 8; ++k) out[8 * (even ? r / 2 : r) + k] = y[k];
    }
}
void BlockFS(DCTBlockRecord* b) {
    SInt32 s[64];
    Samples(b, s, false);
    UInt8* o = reinterpret_cast<UInt8*>(b->coef);
    for (int i = 0; i < 64; ++i) o[i] = Clamp(((s[i] + 32) >> 6) + 128);
}
void BlockHS(DCTBlockRecord* b) {
    SInt32 s[64];
    Samples(b, s, true);
    UInt8* o = reinterpret_cast<UInt8*>(b->coef);
    for (int i = 0; i < 32; ++i) o[i] = Clamp(((s[i] + 32) >> 6) + 128);
}
void PairQS(DCTBlockRecord* first, const DCTBlockRecord* second) {
    SInt32 a[64], c[64];
    Samples(first, a, true);
    Samples(second, c, true);
    UInt8* o = reinterpret_cast<UInt8*>(first->coef);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) {
            o[8 * k + j] = Clamp(((a[8 * k + 2 * j] + a[8 * k + 2 * j + 1] + 64) >> 7) + 128);
            o[8 * k + 4 + j] = Clamp(((c[8 * k + 2 * j] + c[8 * k + 2 * j + 1] + 64) >> 7) + 128);
        }
}
#endif

void QuarterSegment(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    int i = 0;
    for (; i + 1 < ctx->dctCountAverage; i += 2) {
        DCTBlockRecord* second = b->nextDCT;
        PairQS(b, second);
        b = second->nextDCT;
    }
    for (; i < ctx->dctCountAll; ++i, b = b->nextDCT) BlockHS(b);
}

// The one-pass decoder leaves only its window filled: the rest of each block is cleared here
// (the vector one-pass decoder writes whole blocks, so this is a no-op on its output).
void ClearOutsideWindow(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) {
        alignas(16) SInt16 w[64] = {};
        dv_idct::CopyLowWindow(b->coef, w, b->dctMode != 0);
        std::memcpy(b->coef, w, sizeof w);
    }
}

}  // namespace

void vec_IDCT_FS(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) BlockFS(b);
}

void vec_IDCT_HS(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountAll; ++i, b = b->nextDCT) BlockHS(b);
}

void vec_IDCT_QS(DVDecoSegmentContext* ctx) { QuarterSegment(ctx); }

void vec_IDCT_QS_LQ(DVDecoSegmentContext* ctx) {
    ClearOutsideWindow(ctx);
    QuarterSegment(ctx);
}

// ---- Vector gamma passes -------------------------------------------------------------------

namespace {
inline void MapBytes(UInt8* p, int n, const UInt8* table) {
    for (int i = 0; i < n; ++i) p[i] = table[p[i]];
}
}  // namespace

void vec_PixOutGammaCorrect_FS(DVDecoSegmentContext* ctx) {
    const DCTBlockRecord* stop = &ctx->block[4];  // Cr of macroblock 0: the first colour-difference block
    for (DCTBlockRecord* b = &ctx->block[0]; b != stop; b = b->nextDCT)
        MapBytes(reinterpret_cast<UInt8*>(b->coef), 64, ctx->vectorGammaTablePtr);
}

void vec_PixOutGammaCorrect_HS(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountGamma; ++i, b = b->nextDCT)
        MapBytes(reinterpret_cast<UInt8*>(b->coef), 32, ctx->vectorGammaTablePtr);
}

void vec_PixOutGammaCorrect_QS(DVDecoSegmentContext* ctx) {
    DCTBlockRecord* b = &ctx->block[0];
    for (int i = 0; i < ctx->dctCountGamma / 2; ++i) {
        MapBytes(reinterpret_cast<UInt8*>(b->coef), 32, ctx->vectorGammaTablePtr);
        b = b->nextDCT->nextDCT;
    }
}
