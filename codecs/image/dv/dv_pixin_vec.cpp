// The vector (SSE2) pixel input at the three samplings: sixteen pixels of a line at a time.
// '2vuy' takes luma from the odd bytes and chroma from the even ones summed in 16 and 32-bit
// lanes; 'v408', 'r408' and ARGB at the standard gamma take each component from its byte of
// the pixel's 32-bit lane and sum the chroma in 32-bit lanes. For ARGB the products of the
// conversion tables are formed as v x whole part + the high half of v x the fraction in 16
// bits, which equals the truncated table entry for every 8-bit v. The samples equal the plain
// procedures'. ARGB at another gamma first replaces each component by its gamma-corrected value
// with 7 fraction bits (from the instance's two gamma byte tables), then applies the BT.601
// coefficients as fractions of 2^15 in rounding multiply-adds and averages the chroma in that
// fixed point: its samples are within 1 of the plain procedures' (which fold the gamma into the
// product tables), and equal to them for all but about one in two hundred.
#include "codecs/image/dv/dv_encode.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Line {
    __m128i y[2];   // luma of pixels 0-7 and 8-15, centred on 0
    __m128i cb;     // the eight pairs' Cb (16-bit)
    __m128i cr;
};

inline Line ReadLine(const UInt8* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i bias = _mm_set1_epi16(128), low = _mm_set1_epi32(0xFF), mask = _mm_set1_epi16(0xFF);
    Line l;
    l.y[0] = _mm_sub_epi16(_mm_srli_epi16(a, 8), bias);
    l.y[1] = _mm_sub_epi16(_mm_srli_epi16(b, 8), bias);
    const __m128i ca = _mm_and_si128(a, mask), cb = _mm_and_si128(b, mask);
    l.cb = _mm_packs_epi32(_mm_and_si128(ca, low), _mm_and_si128(cb, low));
    l.cr = _mm_packs_epi32(_mm_srli_epi32(ca, 16), _mm_srli_epi32(cb, 16));
    return l;
}

inline void Store(DVCompBlock& b, int row, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(b.coef + 8 * row), v);
}

// Sums of adjacent pairs of eight 16-bit lanes: four 32-bit lanes.
inline __m128i PairSums(__m128i v) { return _mm_madd_epi16(v, _mm_set1_epi16(1)); }

}  // namespace

void vec_PixIn_411_2vuy_FS_HS(DVCompSegmentContext* ctx) {
    const int rows = ctx->rowCount;
    const __m128i k255 = _mm_set1_epi16(255);
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const Line l0 = ReadLine(in.pixelPtr + r * in.rowBytes);
            const Line l1 = ReadLine(in.pixelPtr_23 + r * in.rowBytes);
            Store(b[0], r, l0.y[0]);
            Store(b[1], r, l0.y[1]);
            Store(b[2], r, l1.y[0]);
            Store(b[3], r, l1.y[1]);
            const __m128i cr = _mm_packs_epi32(PairSums(l0.cr), PairSums(l1.cr));
            const __m128i cb = _mm_packs_epi32(PairSums(l0.cb), PairSums(l1.cb));
            Store(b[4], r, _mm_srai_epi16(_mm_sub_epi16(cr, k255), 1));
            Store(b[5], r, _mm_srai_epi16(_mm_sub_epi16(cb, k255), 1));
        }
    }
}

void vec_PixIn_420_2vuy_FS_HS(DVCompSegmentContext* ctx) {
    const int rows = ctx->rowCount, half = rows / 2;
    const bool frame = rows == 16;
    const __m128i k255 = _mm_set1_epi16(255);
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        Line lines[16];
        for (int r = 0; r < rows; ++r) lines[r] = ReadLine(in.pixelPtr + r * in.rowBytes);
        for (int r = 0; r < half; ++r) {
            Store(b[0], r, lines[r].y[0]);
            Store(b[1], r, lines[r].y[1]);
            Store(b[2], r, lines[r + half].y[0]);
            Store(b[3], r, lines[r + half].y[1]);
            const int l = frame ? 4 * (r / 2) + (r % 2) : 2 * r;
            const Line& a = lines[l];
            const Line& c = lines[frame ? l + 2 : l + 1];
            Store(b[4], r, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(a.cr, c.cr), k255), 1));
            Store(b[5], r, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(a.cb, c.cb), k255), 1));
        }
    }
}

void vec_PixIn_422_2vuy_FS_HS(DVCompSegmentContext* ctx) {
    const int rows = ctx->rowCount;
    const __m128i bias = _mm_set1_epi16(128);
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const Line l = ReadLine(in.pixelPtr + r * in.rowBytes);
            Store(b[0], r, l.y[0]);
            Store(b[2], r, l.y[1]);
            Store(b[4], r, _mm_sub_epi16(l.cr, bias));
            Store(b[5], r, _mm_sub_epi16(l.cb, bias));
        }
    }
}

namespace {

// ---- The 4-byte formats ---------------------------------------------------------------------

enum class Fmt4 { kv408, kr408, kARGB, kARGBGamma };

// Sixteen pixels of a line: luma centred on 0 and each pixel's chroma (the component for
// 'v408' and 'r408', the sum of the three conversion terms for ARGB), all 16-bit.
struct Line4 {
    __m128i y[2];
    __m128i cr[2];
    __m128i cb[2];
};

// Byte j of each of eight pixels held in two vectors, as 16-bit lanes.
template <int j>
inline __m128i Component(__m128i a, __m128i b) {
    const __m128i low = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 8 * j), low), _mm_and_si128(_mm_srli_epi32(b, 8 * j), low));
}

// The truncated product v x (whole + fraction / 65536) of an 8-bit component: the entry of a
// conversion table at the standard gamma.
template <int whole, int fraction>
inline __m128i Term(__m128i v) {
    return _mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(whole)),
                         _mm_mulhi_epu16(v, _mm_set1_epi16(static_cast<short>(fraction))));
}

// Gamma-corrected component values with 7 fraction bits, by component value: the instance's
// two byte tables joined.
struct GammaTable {
    alignas(16) SInt16 n[256];
};

// The joined table in `table` for the gamma form, none for the others.
template <Fmt4 F>
inline const GammaTable* GammaOf(const DVCompSegmentContext* ctx, GammaTable& table) {
    if constexpr (F != Fmt4::kARGBGamma) {
        return nullptr;
    } else {
        for (int v = 0; v < 256; ++v)
            table.n[v] = static_cast<SInt16>((ctx->gammaMSBPtr[v] << 8) | ctx->gammaLSBPtr[v]);
        return &table;
    }
}

// A pair of 16-bit coefficients for _mm_madd_epi16: `first` times the even lane, `second` the odd.
inline __m128i CoefficientPair(int first, int second) {
    return _mm_set1_epi32(
        static_cast<int>((static_cast<UInt32>(static_cast<UInt16>(second)) << 16) | static_cast<UInt16>(first)));
}

// (kr r + kg g + kb b) / 2^15, rounded down from the half, for eight pixels: two vectors of
// four 32-bit lanes.
template <int kr, int kg, int kb>
inline void Combine(__m128i r, __m128i g, __m128i b, __m128i& low, __m128i& high) {
    const __m128i rg = CoefficientPair(kr, kg), bRound = CoefficientPair(kb, 1);
    const __m128i half = _mm_set1_epi16(16384);  // the odd lanes of b's pairs: 16384 x 1
    low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg),
                        _mm_madd_epi16(_mm_unpacklo_epi16(b, half), bRound));
    high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg),
                         _mm_madd_epi16(_mm_unpackhi_epi16(b, half), bRound));
    low = _mm_srai_epi32(low, 15);
    high = _mm_srai_epi32(high, 15);
}

template <Fmt4 F>
inline Line4 ReadLine4(const UInt8* p, const GammaTable* gamma) {
    Line4 l;
    if constexpr (F == Fmt4::kARGBGamma) {
        for (int h = 0; h < 2; ++h) {
            alignas(16) SInt16 c[3][8];
            for (int i = 0; i < 8; ++i) {
                const UInt8* q = p + 32 * h + 4 * i;
                c[0][i] = gamma->n[q[1]];
                c[1][i] = gamma->n[q[2]];
                c[2][i] = gamma->n[q[3]];
            }
            const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(c[0]));
            const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(c[1]));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(c[2]));
            __m128i lo, hi;
            // Luma with 7 fraction bits, then rounded to a whole level with its 16 and centred.
            Combine<8415, 16518, 3208>(r, g, b, lo, hi);
            const __m128i yBias = _mm_set1_epi32(16 * 128 + 64);
            l.y[h] = _mm_sub_epi16(_mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, yBias), 7),
                                                   _mm_srai_epi32(_mm_add_epi32(hi, yBias), 7)),
                                   _mm_set1_epi16(128));
            // Chroma with 7 fraction bits: within +-14400, so 16-bit lanes hold it.
            Combine<14392, -12052, -2340>(r, g, b, lo, hi);
            l.cr[h] = _mm_packs_epi32(lo, hi);
            Combine<-4856, -9535, 14392>(r, g, b, lo, hi);
            l.cb[h] = _mm_packs_epi32(lo, hi);
        }
        return l;
    }
    for (int h = 0; h < 2; ++h) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32 * h));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32 * h + 16));
        if constexpr (F == Fmt4::kv408) {
            l.y[h] = _mm_sub_epi16(Component<1>(a, b), _mm_set1_epi16(128));
            l.cb[h] = Component<0>(a, b);
            l.cr[h] = Component<2>(a, b);
        } else if constexpr (F == Fmt4::kr408) {
            l.y[h] = _mm_sub_epi16(_mm_min_epi16(Component<1>(a, b), _mm_set1_epi16(239)), _mm_set1_epi16(112));
            l.cb[h] = Component<2>(a, b);
            l.cr[h] = Component<3>(a, b);
        } else {
            const __m128i r = Component<1>(a, b), g = Component<2>(a, b), bl = Component<3>(a, b);
            // At most 56100 + 128: exact in unsigned 16-bit lanes.
            const __m128i y = _mm_add_epi16(_mm_add_epi16(Term<65, 48549>(r), Term<129, 3251>(g)),
                                            _mm_add_epi16(Term<25, 4090>(bl), _mm_set1_epi16(128)));
            l.y[h] = _mm_sub_epi16(_mm_srli_epi16(y, 8), _mm_set1_epi16(112));
            // Each term is below 28671, so the signed results fit.
            l.cr[h] = _mm_sub_epi16(_mm_sub_epi16(Term<112, 28522>(r), Term<94, 10277>(g)), Term<18, 18243>(bl));
            l.cb[h] = _mm_sub_epi16(_mm_sub_epi16(Term<112, 28522>(bl), Term<37, 61552>(r)), Term<74, 32506>(g));
        }
    }
    return l;
}

// The mean of n = 1 << log2n chroma values from their 32-bit sums, as the plain procedures
// round it.
template <Fmt4 F, int log2n>
inline __m128i Mean(__m128i sum) {
    constexpr int n = 1 << log2n;
    if constexpr (F == Fmt4::kARGB) {
        return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(128 * n)), 8 + log2n);
    } else if constexpr (F == Fmt4::kARGBGamma) {
        return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(64 * n)), 7 + log2n);
    } else {
        return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(n / 2 - 128 * n)), log2n);
    }
}

// Sums of four adjacent values of sixteen 16-bit lanes (a: 0-7, b: 8-15) as four 32-bit lanes.
inline __m128i QuadSums(__m128i a, __m128i b) {
    const __m128 pa = _mm_castsi128_ps(PairSums(a)), pb = _mm_castsi128_ps(PairSums(b));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(pa, pb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(pa, pb, _MM_SHUFFLE(3, 1, 3, 1))));
}

template <Fmt4 F>
void VecPixIn411(DVCompSegmentContext* ctx) {
    GammaTable table;
    const GammaTable* gamma = GammaOf<F>(ctx, table);
    const int rows = ctx->rowCount;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const Line4 l0 = ReadLine4<F>(in.pixelPtr + r * in.rowBytes, gamma);
            const Line4 l1 = ReadLine4<F>(in.pixelPtr_23 + r * in.rowBytes, gamma);
            Store(b[0], r, l0.y[0]);
            Store(b[1], r, l0.y[1]);
            Store(b[2], r, l1.y[0]);
            Store(b[3], r, l1.y[1]);
            Store(b[4], r, _mm_packs_epi32(Mean<F, 2>(QuadSums(l0.cr[0], l0.cr[1])),
                                           Mean<F, 2>(QuadSums(l1.cr[0], l1.cr[1]))));
            Store(b[5], r, _mm_packs_epi32(Mean<F, 2>(QuadSums(l0.cb[0], l0.cb[1])),
                                           Mean<F, 2>(QuadSums(l1.cb[0], l1.cb[1]))));
        }
    }
}

template <Fmt4 F>
void VecPixIn420(DVCompSegmentContext* ctx) {
    GammaTable table;
    const GammaTable* gamma = GammaOf<F>(ctx, table);
    const int rows = ctx->rowCount, half = rows / 2;
    const bool frame = rows == 16;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        Line4 lines[16];
        for (int r = 0; r < rows; ++r) lines[r] = ReadLine4<F>(in.pixelPtr + r * in.rowBytes, gamma);
        for (int r = 0; r < half; ++r) {
            Store(b[0], r, lines[r].y[0]);
            Store(b[1], r, lines[r].y[1]);
            Store(b[2], r, lines[r + half].y[0]);
            Store(b[3], r, lines[r + half].y[1]);
            // Both lines of one field: frame lines L and L + 2, or field lines 2r and 2r + 1.
            const int l = frame ? 4 * (r / 2) + (r % 2) : 2 * r;
            const Line4& a = lines[l];
            const Line4& c = lines[frame ? l + 2 : l + 1];
            auto mean = [](__m128i x0, __m128i x1, __m128i y0, __m128i y1) {
                return _mm_packs_epi32(Mean<F, 2>(_mm_add_epi32(PairSums(x0), PairSums(y0))),
                                       Mean<F, 2>(_mm_add_epi32(PairSums(x1), PairSums(y1))));
            };
            Store(b[4], r, mean(a.cr[0], a.cr[1], c.cr[0], c.cr[1]));
            Store(b[5], r, mean(a.cb[0], a.cb[1], c.cb[0], c.cb[1]));
        }
    }
}

template <Fmt4 F>
void VecPixIn422(DVCompSegmentContext* ctx) {
    GammaTable table;
    const GammaTable* gamma = GammaOf<F>(ctx, table);
    const int rows = ctx->rowCount;
    for (int m = 0; m < 5; ++m) {
        const DVCompMBInput& in = ctx->mb[m];
        DVCompBlock* b = &ctx->block[6 * m];
        for (int r = 0; r < rows; ++r) {
            const Line4 l = ReadLine4<F>(in.pixelPtr + r * in.rowBytes, gamma);
            Store(b[0], r, l.y[0]);
            Store(b[2], r, l.y[1]);
            Store(b[4], r, _mm_packs_epi32(Mean<F, 1>(PairSums(l.cr[0])), Mean<F, 1>(PairSums(l.cr[1]))));
            Store(b[5], r, _mm_packs_epi32(Mean<F, 1>(PairSums(l.cb[0])), Mean<F, 1>(PairSums(l.cb[1]))));
        }
    }
}

}  // namespace

#define DV_VEC_PIXIN_DEFINE(s, name, F) \
    void vec_PixIn_##s##_##name(DVCompSegmentContext* context) { VecPixIn##s<Fmt4::F>(context); }
DV_VEC_PIXIN_DEFINE(411, v408_FS_HS, kv408)
DV_VEC_PIXIN_DEFINE(411, r408_FS_HS, kr408)
DV_VEC_PIXIN_DEFINE(411, ARGB_FS_HS_StandardGamma, kARGB)
DV_VEC_PIXIN_DEFINE(411, ARGB_FS_HS, kARGBGamma)
DV_VEC_PIXIN_DEFINE(420, v408_FS_HS, kv408)
DV_VEC_PIXIN_DEFINE(420, r408_FS_HS, kr408)
DV_VEC_PIXIN_DEFINE(420, ARGB_FS_HS_StandardGamma, kARGB)
DV_VEC_PIXIN_DEFINE(420, ARGB_FS_HS, kARGBGamma)
DV_VEC_PIXIN_DEFINE(422, v408_FS_HS, kv408)
DV_VEC_PIXIN_DEFINE(422, r408_FS_HS, kr408)
DV_VEC_PIXIN_DEFINE(422, ARGB_FS_HS_StandardGamma, kARGB)
DV_VEC_PIXIN_DEFINE(422, ARGB_FS_HS, kARGBGamma)
#undef DV_VEC_PIXIN_DEFINE

#else

void vec_PixIn_411_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_411_2vuy_FS_HS(ctx); }
void vec_PixIn_420_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_420_2vuy_FS_HS(ctx); }
void vec_PixIn_422_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_422_2vuy_FS_HS(ctx); }
#define DV_VEC_PIXIN_PLAIN(s, f, name) \
    void vec_PixIn_##s##_##name(DVCompSegmentContext* ctx) { PixIn_##s##_##f##_FS_HS(ctx); }
DV_VEC_PIXIN_PLAIN(411, v408, v408_FS_HS)
DV_VEC_PIXIN_PLAIN(411, r408, r408_FS_HS)
DV_VEC_PIXIN_PLAIN(411, ARGB, ARGB_FS_HS_StandardGamma)
DV_VEC_PIXIN_PLAIN(411, ARGB, ARGB_FS_HS)
DV_VEC_PIXIN_PLAIN(420, v408, v408_FS_HS)
DV_VEC_PIXIN_PLAIN(420, r408, r408_FS_HS)
DV_VEC_PIXIN_PLAIN(420, ARGB, ARGB_FS_HS_StandardGamma)
DV_VEC_PIXIN_PLAIN(420, ARGB, ARGB_FS_HS)
DV_VEC_PIXIN_PLAIN(422, v408, v408_FS_HS)
DV_VEC_PIXIN_PLAIN(422, r408, r408_FS_HS)
DV_VEC_PIXIN_PLAIN(422, ARGB, ARGB_FS_HS_StandardGamma)
DV_VEC_PIXIN_PLAIN(422, ARGB, ARGB_FS_HS)
#undef DV_VEC_PIXIN_PLAIN

#endif
