// The vector (SSE2) kernels of the JPEG decoder: the inverse DCTs, the converter twins and
// their table. Every one is held to its plain form by the kernel tests.
#include <cstring>

#include "codecs/jpeg/jpeg_converters.h"
#include "codecs/jpeg/jpeg_idct.h"
#include "codecs/jpeg/jpeg_kernels.h"

#define C8(v) \
    { v, v, v, v, v, v, v, v }
alignas(16) const SInt16 Two_vuy_y_scale[8] = C8(879), Two_vuy_y_bias[8] = C8(4711);
alignas(16) const SInt16 Two_vuy_c_scale[8] = C8(903), Two_vuy_c_bias[8] = C8(4680);
alignas(16) const SInt16 yuvs_y_scale[8] = C8(879), yuvs_y_bias[8] = C8(4711);
alignas(16) const SInt16 yuvs_c_scale[8] = C8(903), yuvs_c_bias[8] = C8(4680);
alignas(16) const SInt16 yuvu_y_scale[8] = C8(1024), yuvu_y_bias[8] = C8(4112);
alignas(16) const SInt16 yuvu_c_scale[8] = C8(1024), yuvu_c_bias[8] = C8(16);
#undef C8

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace {

// ---- Arithmetic -----------------------------------------------------------------------

// (k, 1) in each 32-bit lane: multiplied and added with (a, 0x4000) it gives a * k + 0x4000.
inline __m128i Pair(int k) {
    return _mm_set1_epi32(static_cast<int>((1u << 16) | static_cast<UInt16>(k)));
}

// (a * k + 0x4000) >> 15 per lane, saturated to 16 bits. `k` is Pair(k).
inline __m128i MulRound(__m128i a, __m128i k) {
    const __m128i round = _mm_set1_epi16(0x4000);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, round), k), 15);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, round), k), 15);
    return _mm_packs_epi32(lo, hi);
}

// The multiply-high-round-add: (a * k + 0x4000) >> 15 plus c, saturated.
inline __m128i MRAdds(__m128i a, __m128i k, __m128i c) {
    return _mm_adds_epi16(MulRound(a, k), c);
}

inline __m128i Load(const SInt16* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load4(const SInt16* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// Four samples, each twice: c0 c0 c1 c1 c2 c2 c3 c3.
inline __m128i Load4Twice(const SInt16* p) {
    const __m128i x = Load4(p);
    return _mm_unpacklo_epi16(x, x);
}
inline void Store(UInt8* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// ---- Inverse DCT --------------------------------------------------------------------

// The constants, in the order of the one constant vector the transform loads them from.
alignas(16) const SInt16 kIDCTConstants[8] = {kJPEGCos4,  kJPEGTan2,  kJPEGTan1, kJPEGTan3,
                                              -kJPEGCos4, -kJPEGTan3, 128,       0};

struct IDCTK {
    __m128i c4, t2, t1, t3, nt3;
};

inline IDCTK LoadIDCTConstants() {
    IDCTK k;
    k.c4 = Pair(kIDCTConstants[0]);
    k.t2 = Pair(kIDCTConstants[1]);
    k.t1 = Pair(kIDCTConstants[2]);
    k.t3 = Pair(kIDCTConstants[3]);
    k.nt3 = Pair(kIDCTConstants[5]);
    return k;
}

inline void Transpose8(__m128i x[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(x[0], x[1]), a1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i a2 = _mm_unpacklo_epi16(x[2], x[3]), a3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i a4 = _mm_unpacklo_epi16(x[4], x[5]), a5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i a6 = _mm_unpacklo_epi16(x[6], x[7]), a7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    x[0] = _mm_unpacklo_epi64(b0, b4), x[1] = _mm_unpackhi_epi64(b0, b4);
    x[2] = _mm_unpacklo_epi64(b1, b5), x[3] = _mm_unpackhi_epi64(b1, b5);
    x[4] = _mm_unpacklo_epi64(b2, b6), x[5] = _mm_unpackhi_epi64(b2, b6);
    x[6] = _mm_unpacklo_epi64(b3, b7), x[7] = _mm_unpackhi_epi64(b3, b7);
}

// The one-dimensional transform on eight lanes: x[j] holds input j of eight transforms.
inline void Butterfly(__m128i x[8], const IDCTK& k) {
    const __m128i a = MRAdds(x[7], k.t1, x[1]);
    const __m128i b = _mm_subs_epi16(MulRound(x[1], k.t1), x[7]);
    const __m128i c = MRAdds(x[5], k.t3, x[3]);
    const __m128i d = MRAdds(x[3], k.nt3, x[5]);
    const __m128i e = _mm_subs_epi16(a, c);
    const __m128i f = _mm_adds_epi16(d, b);
    const __m128i g = _mm_adds_epi16(c, a);
    const __m128i h = MulRound(_mm_subs_epi16(_mm_adds_epi16(e, d), b), k.c4);
    const __m128i i = MulRound(_mm_subs_epi16(_mm_adds_epi16(e, b), d), k.c4);
    const __m128i p = MulRound(x[2], k.t2);
    const __m128i q = MRAdds(x[6], k.t2, x[2]);
    const __m128i s0 = _mm_adds_epi16(x[0], x[4]);
    const __m128i s1 = _mm_subs_epi16(x[0], x[4]);
    const __m128i u = _mm_adds_epi16(s1, _mm_subs_epi16(x[6], p));
    const __m128i w = _mm_adds_epi16(s1, _mm_subs_epi16(p, x[6]));
    const __m128i m = _mm_subs_epi16(s0, q);
    const __m128i n = _mm_adds_epi16(s0, q);
    x[0] = _mm_adds_epi16(g, n);
    x[1] = _mm_adds_epi16(i, w);
    x[2] = _mm_adds_epi16(u, h);
    x[3] = _mm_adds_epi16(f, m);
    x[4] = _mm_subs_epi16(m, f);
    x[5] = _mm_subs_epi16(u, h);
    x[6] = _mm_subs_epi16(w, i);
    x[7] = _mm_subs_epi16(n, g);
}

// One block: rows, then columns; x[j] is output row j.
inline void TransformBlock(const SInt16* block, __m128i x[8], const IDCTK& k) {
    for (int r = 0; r < 8; ++r)
        x[r] = Load(block + 8 * r);
    Transpose8(x);    // x[j]: column j over the rows
    Butterfly(x, k);  // x[j]: row outputs j over the rows (the work layout)
    Transpose8(x);    // x[r]: work values of index r over the columns
    Butterfly(x, k);  // x[j]: output row j
}

inline void StoreRows(SInt16* out, int pitch, const __m128i x[8]) {
    for (int j = 0; j < 8; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pitch * j), x[j]);
}

inline void StoreRowEverywhere(SInt16* out, int pitch, __m128i row) {
    for (int j = 0; j < 8; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pitch * j), row);
}

// One block. When only its first row can hold non-zero coefficients the column pass sees
// seven zero rows (zero adds and products change nothing), so every output row is the
// first row's transform: the DC value alone, or the transform of the row's eight lanes.
inline void VectorBlock(const SInt16* block, int rowCount, SInt16* out, int pitch, const IDCTK& k) {
    if (rowCount == 0) {
        StoreRowEverywhere(out, pitch, _mm_setzero_si128());
        return;
    }
    if (rowCount == 1) {
        const __m128i row = Load(block);
        const __m128i ac = _mm_srli_si128(row, 2);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(ac, _mm_setzero_si128())) == 0xFFFF) {
            const __m128i dc = _mm_shufflelo_epi16(row, 0);
            StoreRowEverywhere(out, pitch, _mm_unpacklo_epi64(dc, dc));
            return;
        }
        __m128i x[8] = {row};
        for (int r = 1; r < 8; ++r)
            x[r] = _mm_setzero_si128();
        Transpose8(x);
        Butterfly(x, k);
        Transpose8(x);
        StoreRowEverywhere(out, pitch, x[0]);
        return;
    }
    __m128i x[8];
    TransformBlock(block, x, k);
    StoreRows(out, pitch, x);
}

}  // namespace

void vec_IDCT(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts) {
    const IDCTK k = LoadIDCTConstants();
    bool listed = true;
    for (int b = 0; b < 6; ++b) {
        listed = listed && rowCounts[b] != 0;
        VectorBlock(coefficients + 64 * b, listed ? rowCounts[b] : 0, output + (b >> 1) * 128 + (b & 1) * 8,
                    16, k);
    }
}

void vec_IDCTFlex(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts) {
    const IDCTK k = LoadIDCTConstants();
    for (int b = 0; rowCounts[b] != 0; ++b)
        VectorBlock(coefficients + 64 * b, rowCounts[b], output + 64 * b, 8, k);
}

namespace {

// ---- Shapes: eight pixels of row r, group j ----------------------------------------------

struct VOne {
    static constexpr int H = 8, Groups = 1;
    static __m128i Y(const ComponentBlocks* k, int r, int) { return Load(k->component[0] + 8 * r); }
    // Each pixel's own chroma.
    static __m128i U(const ComponentBlocks* k, int r, int) { return Load(k->component[1] + 8 * r); }
    static __m128i V(const ComponentBlocks* k, int r, int) { return Load(k->component[2] + 8 * r); }
    // The chroma of the four pixel pairs, Cb then Cr: the floor of each pair's two samples' mean.
    static __m128i Pairs(const ComponentBlocks* k, int r, int) {
        const __m128i one = _mm_set1_epi16(1);
        const __m128i u = _mm_srai_epi32(_mm_madd_epi16(U(k, r, 0), one), 1);
        const __m128i v = _mm_srai_epi32(_mm_madd_epi16(V(k, r, 0), one), 1);
        return _mm_packs_epi32(u, v);
    }
};

struct V2111 {
    static constexpr int H = 8, Groups = 2;
    static __m128i Y(const ComponentBlocks* k, int r, int j) {
        return Load(k->component[0] + 64 * j + 8 * r);
    }
    static __m128i U(const ComponentBlocks* k, int r, int j) {
        return Load4Twice(k->component[1] + 8 * r + 4 * j);
    }
    static __m128i V(const ComponentBlocks* k, int r, int j) {
        return Load4Twice(k->component[2] + 8 * r + 4 * j);
    }
    static __m128i Pairs(const ComponentBlocks* k, int r, int j) {
        return _mm_unpacklo_epi64(Load4(k->component[1] + 8 * r + 4 * j),
                                  Load4(k->component[2] + 8 * r + 4 * j));
    }
};

struct V411 {
    static constexpr int H = 16, Groups = 2;
    static __m128i Y(const ComponentBlocks* k, int r, int j) {
        return Load(k->component[0] + 16 * r + 8 * j);
    }
    static const SInt16* C(const ComponentBlocks* k, int r, int j) {
        return k->component[1] + 16 * (r >> 1) + 4 * j;
    }
    static __m128i U(const ComponentBlocks* k, int r, int j) { return Load4Twice(C(k, r, j)); }
    static __m128i V(const ComponentBlocks* k, int r, int j) { return Load4Twice(C(k, r, j) + 8); }
    static __m128i Pairs(const ComponentBlocks* k, int r, int j) {
        return _mm_unpacklo_epi64(Load4(C(k, r, j)), Load4(C(k, r, j) + 8));
    }
};

// ---- RGB ------------------------------------------------------------------------------

// R, G and B of eight pixels in 16-bit lanes, not yet clamped: the writers saturate them to
// 0..255 (the byte packs do so by themselves).
struct RGBLanes {
    __m128i r, g, b;
};

inline RGBLanes GreyLanes(__m128i y) {
    const __m128i v = _mm_srai_epi16(_mm_adds_epi16(y, _mm_set1_epi16(4112)), 5);
    return {v, v, v};
}

// The plain members' colour in 32-bit lanes, exactly: each sum of a luma sample and a chroma term
// (v + (v 13173 >> 15), (u -11262 + v -23406) >> 15, u + (u 25231 >> 15)) through the full-range table
// at gamma 1, which is (sum + 4112) >> 5 clamped to 0..255 (the clamp is the packing to bytes).

// The four low or high 16-bit lanes sign-extended to 32 bits.
inline __m128i Low32(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i High32(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// (a k1 + b k2) >> 15 for four lanes of interleaved (a, b) pairs, in 32 bits.
inline __m128i Terms(__m128i pairs, int k1, int k2) {
    const __m128i k = _mm_set1_epi32(static_cast<int>(static_cast<UInt32>(static_cast<UInt16>(k2)) << 16 |
                                                      static_cast<UInt16>(k1)));
    return _mm_srai_epi32(_mm_madd_epi16(pairs, k), 15);
}

inline __m128i FullRange32(__m128i sum) {
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(4112)), 5);
}

// Four pixels' R, G, B in 32-bit lanes, from their 16-bit samples interleaved with zero (uz, vz) and
// with each other (uv), and their luma and chroma sign-extended.
struct RGB32 {
    __m128i r, g, b;
};
inline RGB32 Colour4(__m128i y, __m128i u, __m128i v, __m128i uz, __m128i vz, __m128i uv) {
    return {FullRange32(_mm_add_epi32(_mm_add_epi32(y, v), Terms(vz, 13173, 0))),
            FullRange32(_mm_add_epi32(y, Terms(uv, -11262, -23406))),
            FullRange32(_mm_add_epi32(_mm_add_epi32(y, u), Terms(uz, 25231, 0)))};
}

// Eight pixels from their luma and each pixel's chroma.
inline RGBLanes ColourLanes(__m128i y, __m128i u, __m128i v) {
    const __m128i z = _mm_setzero_si128();
    const RGB32 lo = Colour4(Low32(y), Low32(u), Low32(v), _mm_unpacklo_epi16(u, z), _mm_unpacklo_epi16(v, z),
                             _mm_unpacklo_epi16(u, v));
    const RGB32 hi = Colour4(High32(y), High32(u), High32(v), _mm_unpackhi_epi16(u, z),
                             _mm_unpackhi_epi16(v, z), _mm_unpackhi_epi16(u, v));
    return {_mm_packs_epi32(lo.r, hi.r), _mm_packs_epi32(lo.g, hi.g), _mm_packs_epi32(lo.b, hi.b)};
}

// The table form's chroma terms of eight levels m = clamp((c + 16) >> 5, -256, 255), Cb in lanes 0-3 and
// Cr in lanes 4-7: m Num / 1024 rounded half away from zero (Num the lanes' coefficient, Low for Cb and
// High for Cr, both of one sign), plus 32 m when PlusOne: the entries of the colour-difference tables.
template <int Low, int High, bool PlusOne>
inline __m128i TableTerms(__m128i m) {
    static_assert((Low < 0) == (High < 0));
    constexpr int kLow = Low < 0 ? -Low : Low, kHigh = High < 0 ? -High : High;
    const __m128i negative = _mm_srai_epi16(m, 15);
    const __m128i magnitude = _mm_max_epi16(m, _mm_sub_epi16(_mm_setzero_si128(), m));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(magnitude, one), _mm_set1_epi32(512 << 16 | kLow)), 10);
    const __m128i hi =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(magnitude, one), _mm_set1_epi32(512 << 16 | kHigh)), 10);
    __m128i t = _mm_packs_epi32(lo, hi);
    t = _mm_sub_epi16(_mm_xor_si128(t, negative), negative);  // the sign of m
    if constexpr (Low < 0) t = _mm_sub_epi16(_mm_setzero_si128(), t);
    if constexpr (PlusOne) t = _mm_add_epi16(t, _mm_slli_epi16(m, 5));
    return t;
}

// A luma sample and its chroma term through the full-range table. The terms are within 16 bits, and the
// table is 0 below a sum of -4112 and 255 from 4048 on, so sums that saturate give the same bytes.
inline __m128i TablePixel(__m128i y, __m128i term) {
    return _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, term), _mm_set1_epi16(4112)), 5);
}

// 4:2:0 by the table form: each chroma sample's terms worked out once, for its 2 x 2 pixels.
template <class Put>
inline void TableColourRows420(UInt8* d, const ComponentBlocks* k, SInt32 rowBytes, int pixelBytes, Put put) {
    for (int r = 0; r < V411::H; r += 2) {
        for (int j = 0; j < V411::Groups; ++j) {
            const __m128i c = V411::Pairs(k, r, j);
            const __m128i m = _mm_min_epi16(
                _mm_max_epi16(_mm_srai_epi16(_mm_adds_epi16(c, _mm_set1_epi16(16)), 5), _mm_set1_epi16(-256)),
                _mm_set1_epi16(255));
            const __m128i other = TableTerms<25231, 13173, true>(m);   // Cb to B, Cr to R
            const __m128i green = TableTerms<-11262, -23406, false>(m);  // Cb and Cr to G
            const __m128i g = _mm_add_epi16(green, _mm_srli_si128(green, 8));
            const __m128i b8 = _mm_unpacklo_epi16(other, other), r8 = _mm_unpackhi_epi16(other, other),
                          g8 = _mm_unpacklo_epi16(g, g);
            for (int i = 0; i < 2; ++i) {
                const __m128i y = V411::Y(k, r + i, j);
                put(d + static_cast<SInt64>(r + i) * rowBytes + 8 * pixelBytes * j,
                    RGBLanes{TablePixel(y, r8), TablePixel(y, g8), TablePixel(y, b8)});
            }
        }
    }
}

template <class S, class Put>
inline void ColourRows(UInt8* d, const ComponentBlocks* k, SInt32 rowBytes, int pixelBytes, Put put) {
    for (int r = 0; r < S::H; ++r)
        for (int j = 0; j < S::Groups; ++j)
            put(d + static_cast<SInt64>(r) * rowBytes + 8 * pixelBytes * j,
                ColourLanes(S::Y(k, r, j), S::U(k, r, j), S::V(k, r, j)));
}

inline __m128i Clamp255(__m128i v) {
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

enum class Order { ARGB, ABGR, BGRA, RGBA };

// Eight pixels of four bytes: 32 bytes.
template <Order O>
inline void Put32x8(UInt8* p, const RGBLanes& c) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i r = _mm_packus_epi16(c.r, c.r), g = _mm_packus_epi16(c.g, c.g),
                  b = _mm_packus_epi16(c.b, c.b);
    __m128i first, second;
    if constexpr (O == Order::ARGB) first = _mm_unpacklo_epi8(a, r), second = _mm_unpacklo_epi8(g, b);
    if constexpr (O == Order::ABGR) first = _mm_unpacklo_epi8(a, b), second = _mm_unpacklo_epi8(g, r);
    if constexpr (O == Order::BGRA) first = _mm_unpacklo_epi8(b, g), second = _mm_unpacklo_epi8(r, a);
    if constexpr (O == Order::RGBA) first = _mm_unpacklo_epi8(r, g), second = _mm_unpacklo_epi8(b, a);
    Store(p, _mm_unpacklo_epi16(first, second));
    Store(p + 16, _mm_unpackhi_epi16(first, second));
}

// Eight big-endian 555 pixels: 16 bytes.
inline void Put16x8(UInt8* p, const RGBLanes& c) {
    const __m128i r = Clamp255(c.r), g = Clamp255(c.g), b = Clamp255(c.b);
    const __m128i w = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(r, 7), _mm_set1_epi16(0x7C00)),
                                                _mm_and_si128(_mm_slli_epi16(g, 2), _mm_set1_epi16(0x03E0))),
                                   _mm_srli_epi16(b, 3));
    Store(p, _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8)));
}

template <class Put>
inline void GreyRows(UInt8* d, const ComponentBlocks* k, SInt32 rowBytes, Put put) {
    for (int r = 0; r < 8; ++r)
        put(d + static_cast<SInt64>(r) * rowBytes, GreyLanes(VOne::Y(k, r, 0)));
}

// ---- YUV ------------------------------------------------------------------------------

struct YUVConstants {
    __m128i yScale, yBias, cScale, cBias;
};

// The scales are applied as multiply-high by twice the scale: (x * 2s) >> 16 == (x * s) >> 15.
inline YUVConstants LoadYUV(const SInt16* ys, const SInt16* yb, const SInt16* cs, const SInt16* cb) {
    return {_mm_slli_epi16(Load(ys), 1), Load(yb), _mm_slli_epi16(Load(cs), 1), Load(cb)};
}

inline __m128i Luma(__m128i y, const YUVConstants& k) {
    return _mm_mulhi_epi16(_mm_adds_epi16(y, k.yBias), k.yScale);
}
inline __m128i Chroma(__m128i c, const YUVConstants& k) {
    return _mm_mulhi_epi16(_mm_adds_epi16(c, k.cBias), k.cScale);
}

enum class F422 { TwoVuy, Yuvs, Yuvu };

inline YUVConstants Constants422(F422 f) {
    if (f == F422::TwoVuy) return LoadYUV(Two_vuy_y_scale, Two_vuy_y_bias, Two_vuy_c_scale, Two_vuy_c_bias);
    if (f == F422::Yuvs) return LoadYUV(yuvs_y_scale, yuvs_y_bias, yuvs_c_scale, yuvs_c_bias);
    return LoadYUV(yuvu_y_scale, yuvu_y_bias, yuvu_c_scale, yuvu_c_bias);
}

// Eight pixels (16 bytes) from eight luma lanes and the interleaved Cb Cr bytes of their
// four pairs (in the low 8 bytes of cc).
template <F422 F>
inline void Put422x8(UInt8* p, __m128i y8, __m128i cc) {
    if constexpr (F == F422::TwoVuy) {
        Store(p, _mm_unpacklo_epi8(cc, y8));
    } else {
        Store(p, _mm_unpacklo_epi8(y8, cc));
    }
}

// The video-range tables at gamma 1 as the plain members read them, exactly: a sample s indexes
// them at j = s >> 4 and m = (j + 1) >> 1 gives base + ((m scale + bias) >> 15) clamped to 0..255 (luma
// 16 + (m 28142 + 3618560 >> 15), chroma (m 28784 + 4225024 >> 15)); bias is what the 32-bit sum adds
// below 32768, `base` the rest as levels. The clamp is the packing to bytes.
template <int Scale, int Bias, int Base>
inline __m128i VideoRange(__m128i s) {
    const __m128i m = _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(s, 4), _mm_set1_epi16(1)), 1);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i lo = Terms(_mm_unpacklo_epi16(m, one), Scale, Bias);
    const __m128i hi = Terms(_mm_unpackhi_epi16(m, one), Scale, Bias);
    return _mm_adds_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(Base));
}
inline __m128i VideoLuma(__m128i y) {
    return VideoRange<28142, 3618560 - 110 * 32768, 16 + 110>(y);
}
inline __m128i VideoChroma(__m128i c) {
    return VideoRange<28784, 4225024 - 128 * 32768, 128>(c);
}

template <F422 F>
inline __m128i Luma422(__m128i y, const YUVConstants& k) {
    return F == F422::Yuvu ? Luma(y, k) : VideoLuma(y);
}

// Cb0..Cb3 Cr0..Cr3 lanes to Cb0 Cr0 Cb1 Cr1 ... bytes.
template <F422 F>
inline __m128i PairBytes(__m128i c, const YUVConstants& k) {
    const __m128i bytes = F == F422::Yuvu ? _mm_packs_epi16(Chroma(c, k), Chroma(c, k))
                                          : _mm_packus_epi16(VideoChroma(c), VideoChroma(c));
    return _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));
}

template <class S, F422 F>
void To422(UInt8* d, const ComponentBlocks* k, SInt32 rowBytes) {
    const YUVConstants c = Constants422(F);
    for (int r = 0; r < S::H; ++r) {
        UInt8* row = d + static_cast<SInt64>(r) * rowBytes;
        for (int j = 0; j < S::Groups; ++j) {
            const __m128i y = Luma422<F>(S::Y(k, r, j), c);
            Put422x8<F>(row + 16 * j, _mm_packus_epi16(y, y), PairBytes<F>(S::Pairs(k, r, j), c));
        }
    }
}

template <F422 F>
void Grey422(UInt8* d, const ComponentBlocks* k, SInt32 rowBytes) {
    const YUVConstants c = Constants422(F);
    const __m128i cc = F == F422::Yuvu ? _mm_setzero_si128() : _mm_set1_epi8(static_cast<char>(0x80));
    for (int r = 0; r < 8; ++r) {
        const __m128i y = Luma422<F>(VOne::Y(k, r, 0), c);
        Put422x8<F>(d + static_cast<SInt64>(r) * rowBytes, _mm_packus_epi16(y, y), cc);
    }
}

}  // namespace

#define JPEG_VEC(name, ...)                                                                                  \
    void name(UInt8* destination, const ComponentBlocks* blocks, SInt32 rowBytes, const ConversionTables*) { \
        __VA_ARGS__;                                                                                         \
    }

JPEG_VEC(vec_yto16BERGBOne, GreyRows(destination, blocks, rowBytes, Put16x8))

#define JPEG_VEC_32(O)                                                                                     \
    JPEG_VEC(vec_yto32##O##One, GreyRows(destination, blocks, rowBytes, Put32x8<Order::O>))                \
    JPEG_VEC(vec_yuvto32##O##One, ColourRows<VOne>(destination, blocks, rowBytes, 4, Put32x8<Order::O>))   \
    JPEG_VEC(vec_yuvto32##O##2111, ColourRows<V2111>(destination, blocks, rowBytes, 4, Put32x8<Order::O>)) \
    JPEG_VEC(vec_yuvto32##O, ColourRows<V411>(destination, blocks, rowBytes, 4, Put32x8<Order::O>))        \
    JPEG_VEC(vec_yuvto32##O##Tab, TableColourRows420(destination, blocks, rowBytes, 4, Put32x8<Order::O>))
JPEG_VEC_32(ARGB)
JPEG_VEC_32(ABGR)
JPEG_VEC_32(BGRA)
JPEG_VEC_32(RGBA)
#undef JPEG_VEC_32

JPEG_VEC(vec_yto2vuyOne, Grey422<F422::TwoVuy>(destination, blocks, rowBytes))
JPEG_VEC(vec_ytoYUV422UOne, Grey422<F422::Yuvs>(destination, blocks, rowBytes))
JPEG_VEC(vec_ytoYUV422SOne, Grey422<F422::Yuvu>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuvto2vuyOne, To422<VOne, F422::TwoVuy>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuvtoYUV422UOne, To422<VOne, F422::Yuvs>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuvtoYUV422SOne, To422<VOne, F422::Yuvu>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv422to2vuy, To422<V2111, F422::TwoVuy>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv422toYUV422U, To422<V2111, F422::Yuvs>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv422toYUV422S, To422<V2111, F422::Yuvu>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv411to2vuy, To422<V411, F422::TwoVuy>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv411toYUV422U, To422<V411, F422::Yuvs>(destination, blocks, rowBytes))
JPEG_VEC(vec_yuv411toYUV422S, To422<V411, F422::Yuvu>(destination, blocks, rowBytes))

#undef JPEG_VEC

// The twins: the members whose vector forms give their bytes exactly (grey into every format; colour
// into ARGB, ABGR, BGRA, RGBA, '2vuy', 'yuvs' and 'yuvu' at every shape, and by the table form of the
// colour equations into the 32-bit orders from 4:2:0). 555 colour, 'r408' and 'v408' have none and run
// plain.
// clang-format off
#define TWIN_32(O)                                                                  \
    {"yto32" #O "One", yto32##O##One, vec_yto32##O##One, 32, 8},                    \
    {"yuvto32" #O "One", yuvto32##O##One, vec_yuvto32##O##One, 32, 8},              \
    {"yuvto32" #O "2111", yuvto32##O##2111, vec_yuvto32##O##2111, 64, 8},           \
    {"yuvto32" #O, yuvto32##O, vec_yuvto32##O, 64, 16},                             \
    {"yuvto32" #O "Tab", yuvto32##O##Tab, vec_yuvto32##O##Tab, 64, 16}
// clang-format on

const JPEGVectorTwin kJPEGVectorTwins[kJPEGVectorTwinCount] = {
    {"yto16BERGBOne", yto16BERGBOne, vec_yto16BERGBOne, 16, 8},
    TWIN_32(ARGB),
    TWIN_32(ABGR),
    TWIN_32(BGRA),
    TWIN_32(RGBA),
    {"ytoYUV422SOne", ytoYUV422SOne, vec_ytoYUV422SOne, 16, 8},
    {"yuvtoYUV422SOne", yuvtoYUV422SOne, vec_yuvtoYUV422SOne, 16, 8},
    {"ytoYUV422UOne", ytoYUV422UOne, vec_ytoYUV422UOne, 16, 8},
    {"yuvtoYUV422UOne", yuvtoYUV422UOne, vec_yuvtoYUV422UOne, 16, 8},
    {"yto2vuyOne", yto2vuyOne, vec_yto2vuyOne, 16, 8},
    {"yuvto2vuyOne", yuvto2vuyOne, vec_yuvto2vuyOne, 16, 8},
    {"yuv422toYUV422S", yuv422toYUV422S, vec_yuv422toYUV422S, 32, 8},
    {"yuv422toYUV422U", yuv422toYUV422U, vec_yuv422toYUV422U, 32, 8},
    {"yuv422to2vuy", yuv422to2vuy, vec_yuv422to2vuy, 32, 8},
    {"yuv411toYUV422S", yuv411toYUV422S, vec_yuv411toYUV422S, 32, 16},
    {"yuv411toYUV422U", yuv411toYUV422U, vec_yuv411toYUV422U, 32, 16},
    {"yuv411to2vuy", yuv411to2vuy, vec_yuv411to2vuy, 32, 16},
};

#undef TWIN_32

#endif
