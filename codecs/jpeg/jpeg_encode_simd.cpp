// The compressor's SSE2 kernels: the forward DCT (the same operations as sdct on eight lanes,
// so the same results), the quantiser, and the gatherer twins, which compute the scalar
// members' colour conversions eight samples at a time with the same integer sums (the
// coefficients split so that each fits 16 bits), so they give the scalar members' samples
// exactly. Sources may be unaligned.
#include "codecs/jpeg/jpeg_encode.h"

#include <cstring>

#include "codecs/common/sse2_transpose.h"
#include "codecs/jpeg/jpeg_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

namespace {

// ---- The forward DCT ------------------------------------------------------------------------

// (v x c + 16384) >> 15 per lane, on the 32-bit products.
inline __m128i M(__m128i v, __m128i c) {
    const __m128i lo = _mm_mullo_epi16(v, c), hi = _mm_mulhi_epi16(v, c);
    const __m128i half = _mm_set1_epi32(16384);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), half), 15);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), half), 15);
    return _mm_packs_epi32(a, b);
}

// x[k] holds input k of eight transforms; the results replace them, X[k] in x[k].
inline void Butterfly(__m128i x[8]) {
    const __m128i kTan1 = _mm_set1_epi16(13573), kTan1n = _mm_set1_epi16(-13573);
    const __m128i kCos4 = _mm_set1_epi16(23170);
    const __m128i kTan3 = _mm_set1_epi16(21895), kTan3n = _mm_set1_epi16(-21895);
    const __m128i kTan0 = _mm_set1_epi16(6518);
    const __m128i s07 = _mm_add_epi16(x[0], x[7]), d07 = _mm_sub_epi16(x[0], x[7]);
    const __m128i s16 = _mm_add_epi16(x[1], x[6]), d16 = _mm_sub_epi16(x[1], x[6]);
    const __m128i s25 = _mm_add_epi16(x[2], x[5]), d25 = _mm_sub_epi16(x[2], x[5]);
    const __m128i s34 = _mm_add_epi16(x[3], x[4]), d34 = _mm_sub_epi16(x[3], x[4]);
    const __m128i a0 = _mm_add_epi16(s07, s34), a1 = _mm_add_epi16(s16, s25);
    const __m128i a = _mm_sub_epi16(s25, s16), b = _mm_sub_epi16(s07, s34);
    const __m128i p = M(_mm_sub_epi16(d16, d25), kCos4), q = M(_mm_add_epi16(d16, d25), kCos4);
    const __m128i e = _mm_sub_epi16(d34, p), f = _mm_add_epi16(d34, p);
    const __m128i g = _mm_add_epi16(d07, q), h = _mm_sub_epi16(d07, q);
    x[0] = _mm_add_epi16(a0, a1);
    x[4] = _mm_sub_epi16(a0, a1);
    x[2] = _mm_add_epi16(b, M(a, kTan1n));
    x[6] = _mm_add_epi16(a, M(b, kTan1));
    x[1] = _mm_add_epi16(g, M(f, kTan0));
    x[7] = _mm_sub_epi16(M(g, kTan0), f);
    x[3] = _mm_add_epi16(h, M(e, kTan3n));
    x[5] = _mm_add_epi16(e, M(h, kTan3));
}

// ---- Gathering helpers ------------------------------------------------------------------------

inline __m128i Load(const UInt8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(SInt16* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// Coefficients for the four 16-bit lanes of an unpacked pixel.
inline __m128i Coefficients(short l0, short r, short g, short b) {
    return _mm_setr_epi16(l0, r, g, b, l0, r, g, b);
}
// Each unpacked pixel's alpha lane replaced by its channel c (1 R, 2 G, 3 B), so that a channel
// whose coefficient does not fit 16 bits can take two.
template <int c>
inline __m128i WithLane0(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 2, 1, c));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 2, 1, c));
}
// Luma: R x 19589 + G x 38443 + B x 7497, G's weight split between the G and alpha lanes.
// Cb and Cr: the scalar sums halved (every term is even, so the shift by one less is the same
// value): B x 32768 - G x 21712 - R x 11056 and R x 32768 - G x 27440 - B x 5328, the 32768
// split between the channel's lane and the alpha lane.
inline __m128i LumaCoefficients() {
    return Coefficients(19221, 19589, 19222, 7497);
}
inline __m128i CbCoefficients() {
    return Coefficients(16384, -11056, -21712, 16384);
}
inline __m128i CrCoefficients() {
    return Coefficients(16384, 16384, -27440, -5328);
}

// Four weighted sums, one per pixel, from two registers of two 16-bit pixels each.
inline __m128i Dot4(__m128i lo, __m128i hi, __m128i k) {
    const __m128 ml = _mm_castsi128_ps(_mm_madd_epi16(lo, k));
    const __m128 mh = _mm_castsi128_ps(_mm_madd_epi16(hi, k));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(ml, mh, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(ml, mh, _MM_SHUFFLE(3, 1, 3, 1))));
}
inline __m128i Round(__m128i v, int shift) {
    return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(1 << (shift - 1))), shift);
}
// Eight samples of one weighted sum from eight ARGB pixels (alpha lane holding channel c), shifted.
template <int c>
inline __m128i Convert8(const UInt8* p, __m128i k, int shift) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v0 = Load(p), v1 = Load(p + 16);
    const __m128i a = Dot4(WithLane0<c>(_mm_unpacklo_epi8(v0, zero)), WithLane0<c>(_mm_unpackhi_epi8(v0, zero)), k);
    const __m128i b = Dot4(WithLane0<c>(_mm_unpacklo_epi8(v1, zero)), WithLane0<c>(_mm_unpackhi_epi8(v1, zero)), k);
    return _mm_packs_epi32(Round(a, shift), Round(b, shift));
}
// Half-level luma of eight ARGB pixels.
inline __m128i Luma8(const UInt8* p) {
    return _mm_sub_epi16(Convert8<2>(p, LumaCoefficients(), 15), _mm_set1_epi16(256));
}
inline __m128i Cb8(const UInt8* p) {
    return Convert8<3>(p, CbCoefficients(), 15);
}
inline __m128i Cr8(const UInt8* p) {
    return Convert8<1>(p, CrCoefficients(), 15);
}
// (a + b + 1) >> 1 of adjacent signed lanes of x, then of y: eight values.
inline __m128i SignedPairMeans(__m128i x, __m128i y) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i sx = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16), _mm_srai_epi32(x, 16));
    const __m128i sy = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(y, 16), 16), _mm_srai_epi32(y, 16));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sx, one), 1), _mm_srai_epi32(_mm_add_epi32(sy, one), 1));
}

// The channel sums of 2 x 2 pixels: from two rows of 16 pixels (p and q, 64 bytes each), the
// eight sums as four registers of two 16-bit pixels.
inline void QuadSums(const UInt8* p, const UInt8* q, __m128i out[4]) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i v = Load(p + 16 * i), w = Load(q + 16 * i);
        const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(w, zero));
        const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(w, zero));
        // Each half holds two pixels; add them.
        const __m128i sl = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
        const __m128i sh = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
        out[i] = _mm_unpacklo_epi64(sl, sh);
    }
}
// The 4:2:0 chroma from the sums as the scalar member takes it: the sum of one channel and the
// rounded means of the others, (sum x 16384 - ...) >> 16 halved as above: `ks` weighs the sums
// (one lane), `km` the means.
inline __m128i ChromaOfQuads(const __m128i s[4], __m128i km, __m128i ks) {
    const __m128i two = _mm_set1_epi16(2);
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = _mm_srli_epi16(_mm_add_epi16(s[i], two), 2);
    const __m128i a = _mm_add_epi32(Dot4(m[0], m[1], km), Dot4(s[0], s[1], ks));
    const __m128i b = _mm_add_epi32(Dot4(m[2], m[3], km), Dot4(s[2], s[3], ks));
    return _mm_packs_epi32(Round(a, 15), Round(b, 15));
}

// Video-range luma and chroma of eight 16-bit byte values, in the maps' scale: each map's value is
// twice (v x m + c) >> k, with constants that give every one of the 256 entries exactly.
inline __m128i TwiceAffine(__m128i v, int m, int c, int k) {
    const __m128i zero = _mm_setzero_si128(), mm = _mm_set1_epi32(m), cc = _mm_set1_epi32(c);
    const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), mm);
    const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), mm);
    const __m128i ra = _mm_srai_epi32(_mm_add_epi32(a, cc), k), rb = _mm_srai_epi32(_mm_add_epi32(b, cc), k);
    return _mm_slli_epi16(_mm_packs_epi32(ra, rb), 1);
}
inline __m128i LumaOfVideo(__m128i v) {
    return TwiceAffine(v, 9539, -1197159, 13);
}
inline __m128i ChromaOfVideo(__m128i v) {
    return TwiceAffine(v, 4663, -596864, 12);
}

// ---- '2vuy' ---------------------------------------------------------------------------------------

// Eight pixels (16 bytes): luma values, and the four Cb and four Cr bytes in the low and high
// halves of `chroma`.
inline void Split2vuy(const UInt8* p, __m128i* luma, __m128i* chroma) {
    const __m128i v = Load(p);
    *luma = _mm_srli_epi16(v, 8);
    __m128i c = _mm_and_si128(v, _mm_set1_epi16(0xFF));  // Cb0 Cr0 Cb1 Cr1 ...
    c = _mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));
    c = _mm_shufflehi_epi16(c, _MM_SHUFFLE(3, 1, 2, 0));      // Cb0 Cb1 Cr0 Cr1 | Cb2 Cb3 Cr2 Cr3
    *chroma = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 1, 2, 0));  // Cb0..3 | Cr0..3
}

// A row of 16 '2vuy' pixels: the two luma rows (left, right block) and the Cb and Cr rows.
inline void Row2vuy(const UInt8* p, __m128i* y0, __m128i* y1, __m128i* cb, __m128i* cr) {
    __m128i c0, c1;
    Split2vuy(p, y0, &c0);
    Split2vuy(p + 16, y1, &c1);
    *cb = _mm_unpacklo_epi64(c0, c1);
    *cr = _mm_unpackhi_epi64(c0, c1);
}

// ---- 4-byte YUV ---------------------------------------------------------------------------------

// Channel byte `at` of eight 4-byte pixels as 16-bit values.
inline __m128i Channel8(const UInt8* p, int at) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i a = _mm_and_si128(_mm_srli_epi32(Load(p), 8 * at), mask);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(Load(p + 16), 8 * at), mask);
    return _mm_packs_epi32(a, b);
}
// Pairs of adjacent lanes of two registers of eight: eight (a + b + round) >> shift.
inline __m128i PairsOf(__m128i x, __m128i y, int round, int shift) {
    const __m128i lowMask = _mm_set1_epi32(0xFFFF);
    const __m128i sx = _mm_add_epi32(_mm_and_si128(x, lowMask), _mm_srli_epi32(x, 16));
    const __m128i sy = _mm_add_epi32(_mm_and_si128(y, lowMask), _mm_srli_epi32(y, 16));
    const __m128i r = _mm_set1_epi32(round);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(sx, r), shift),
                           _mm_srai_epi32(_mm_add_epi32(sy, r), shift));
}

struct R408 {
    static constexpr int y = 1, cb = 2, cr = 3;
    // The map's entry for v + 16, the entries past 255 being 255's.
    static __m128i Y(__m128i v) {
        return LumaOfVideo(_mm_min_epi16(_mm_add_epi16(v, _mm_set1_epi16(16)), _mm_set1_epi16(255)));
    }
};
struct V408 {
    static constexpr int cb = 0, y = 1, cr = 2;
    static __m128i Y(__m128i v) { return LumaOfVideo(v); }
};

template <typename F>
void Quad8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        Store(b + 8 * y, F::Y(Channel8(s, F::y)));
        Store(b + 64 + 8 * y, ChromaOfVideo(Channel8(s, F::cb)));
        Store(b + 128 + 8 * y, ChromaOfVideo(Channel8(s, F::cr)));
    }
}

template <typename F>
void Quad16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        Store(b + 8 * y, F::Y(Channel8(s, F::y)));
        Store(b + 64 + 8 * y, F::Y(Channel8(s + 32, F::y)));
        Store(b + 128 + 8 * y, ChromaOfVideo(PairsOf(Channel8(s, F::cb), Channel8(s + 32, F::cb), 1, 1)));
        Store(b + 192 + 8 * y, ChromaOfVideo(PairsOf(Channel8(s, F::cr), Channel8(s + 32, F::cr), 1, 1)));
    }
}

template <typename F>
void Quad16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 16; ++y) {
        const UInt8* row = s + static_cast<SInt64>(y) * rb;
        SInt16* out = b + (y >> 3) * 128 + 8 * (y & 7);
        Store(out, F::Y(Channel8(row, F::y)));
        Store(out + 64, F::Y(Channel8(row + 32, F::y)));
    }
    for (int y = 0; y < 8; ++y) {
        const UInt8* p = s + static_cast<SInt64>(2 * y) * rb;
        const UInt8* q = p + rb;
        for (int c = 0; c < 2; ++c) {
            const int at = c == 0 ? F::cb : F::cr;
            const __m128i left = _mm_add_epi16(Channel8(p, at), Channel8(q, at));
            const __m128i right = _mm_add_epi16(Channel8(p + 32, at), Channel8(q + 32, at));
            Store(b + 256 + 64 * c + 8 * y, ChromaOfVideo(PairsOf(left, right, 2, 2)));
        }
    }
}

}  // namespace

void vec_JPEGQuantiseBlock(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out,
                           UInt64* nonzero) {
    // Zigzag order first, then eight products at a time: (x * w + 2^(s-1)) >> s, computed as
    // ((x * w) >> 1) + 2^(s-2) >> (s - 1) so that the sum stays within 32 bits (the same value).
    alignas(16) SInt16 z[64];
    const UInt8* zigzag = tables.zigzag;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(block);
    for (int k = 0; k < 64; ++k)
        std::memcpy(&z[k], bytes + zigzag[k], sizeof(SInt16));
    const int shift = multipliers->shift;
    const __m128i half = _mm_set1_epi32(1 << (shift - 2));
    const __m128i count = _mm_cvtsi32_si128(shift - 1);
    const __m128i top = _mm_set1_epi16(1023), bottom = _mm_set1_epi16(-1023);
    const __m128i zero = _mm_setzero_si128();
    UInt64 mask = 0;
    for (int i = 0; i < 8; ++i) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(z + 8 * i));
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multipliers->entries + 8 * i));
        const __m128i lo = _mm_mullo_epi16(x, w);
        // The high half of a signed times unsigned product: the signed one, plus x where w's top bit is set.
        const __m128i hi = _mm_add_epi16(_mm_mulhi_epi16(x, w), _mm_and_si128(x, _mm_srai_epi16(w, 15)));
        const __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        const __m128i q0 = _mm_sra_epi32(_mm_add_epi32(_mm_srai_epi32(p0, 1), half), count);
        const __m128i q1 = _mm_sra_epi32(_mm_add_epi32(_mm_srai_epi32(p1, 1), half), count);
        const __m128i q = _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(q0, q1), top), bottom);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), q);
        const int zeros = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(q, zero), zero)) & 0xFF;
        mask |= static_cast<UInt64>(~zeros & 0xFF) << (8 * i);
    }
    *nonzero = mask;
}

void vec_sdct(SInt16* blocks, int count) {
    for (int i = 0; i < count; ++i) {
        __m128i* block = reinterpret_cast<__m128i*>(blocks + 64 * i);
        __m128i r[8];
        for (int k = 0; k < 8; ++k)
            r[k] = _mm_loadu_si128(block + k);
        TransposeEpi16x8(r);
        Butterfly(r);
        TransposeEpi16x8(r);
        Butterfly(r);
        for (int k = 0; k < 8; ++k)
            _mm_storeu_si128(block + k, r[k]);
    }
}

void vec_PixelsToY_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        const __m128i v = _mm_min_epi16(Convert8<2>(s, LumaCoefficients(), 16), _mm_set1_epi16(255));
        Store(b + 8 * y, _mm_sub_epi16(_mm_slli_epi16(v, 1), _mm_set1_epi16(256)));
    }
}

void vec_PixelsToYUV_argb_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        Store(b + 8 * y, Luma8(s));
        Store(b + 64 + 8 * y, Cb8(s));
        Store(b + 128 + 8 * y, Cr8(s));
    }
}

void vec_PixelsToYUV_argb_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        Store(b + 8 * y, Luma8(s));
        Store(b + 64 + 8 * y, Luma8(s + 32));
        Store(b + 128 + 8 * y, SignedPairMeans(Cb8(s), Cb8(s + 32)));
        Store(b + 192 + 8 * y, SignedPairMeans(Cr8(s), Cr8(s + 32)));
    }
}

void vec_PixelsToYUV_argb_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 16; ++y) {
        const UInt8* row = s + static_cast<SInt64>(y) * rb;
        SInt16* out = b + (y >> 3) * 128 + 8 * (y & 7);
        Store(out, Luma8(row));
        Store(out + 64, Luma8(row + 32));
    }
    // Cb: B's sum x 8192 - G's mean x 21712 - R's mean x 11056; Cr: R's sum x 8192 - G's mean x
    // 27440 - B's mean x 5328 (the scalar sums halved).
    const __m128i cbMeans = Coefficients(0, -11056, -21712, 0), cbSum = Coefficients(0, 0, 0, 8192);
    const __m128i crMeans = Coefficients(0, 0, -27440, -5328), crSum = Coefficients(0, 8192, 0, 0);
    for (int y = 0; y < 8; ++y) {
        const UInt8* p = s + static_cast<SInt64>(2 * y) * rb;
        __m128i sums[4];
        QuadSums(p, p + rb, sums);
        Store(b + 256 + 8 * y, ChromaOfQuads(sums, cbMeans, cbSum));
        Store(b + 320 + 8 * y, ChromaOfQuads(sums, crMeans, crSum));
    }
}

void vec_PixelsToYUV_2vuy_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y, s += rb) {
        __m128i y0, y1, cb, cr;
        Row2vuy(s, &y0, &y1, &cb, &cr);
        Store(b + 8 * y, LumaOfVideo(y0));
        Store(b + 64 + 8 * y, LumaOfVideo(y1));
        Store(b + 128 + 8 * y, ChromaOfVideo(cb));
        Store(b + 192 + 8 * y, ChromaOfVideo(cr));
    }
}

void vec_PixelsToYUV_2vuy_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    for (int y = 0; y < 8; ++y) {
        const UInt8* p = s + static_cast<SInt64>(2 * y) * rb;
        __m128i y0, y1, cb0, cr0, y2, y3, cb1, cr1;
        Row2vuy(p, &y0, &y1, &cb0, &cr0);
        Row2vuy(p + rb, &y2, &y3, &cb1, &cr1);
        SInt16* top = b + (y >> 2) * 128 + 8 * ((2 * y) & 7);
        Store(top, LumaOfVideo(y0));
        Store(top + 64, LumaOfVideo(y1));
        Store(top + 8, LumaOfVideo(y2));
        Store(top + 72, LumaOfVideo(y3));
        Store(b + 256 + 8 * y, ChromaOfVideo(_mm_avg_epu16(cb0, cb1)));
        Store(b + 320 + 8 * y, ChromaOfVideo(_mm_avg_epu16(cr0, cr1)));
    }
}

void vec_PixelsToYUV_r408_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad8x8<R408>(s, b, rb);
}
void vec_PixelsToYUV_r408_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x8<R408>(s, b, rb);
}
void vec_PixelsToYUV_r408_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x16<R408>(s, b, rb);
}
void vec_PixelsToYUV_v408_8x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad8x8<V408>(s, b, rb);
}
void vec_PixelsToYUV_v408_16x8(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x8<V408>(s, b, rb);
}
void vec_PixelsToYUV_v408_16x16(const UInt8* s, SInt16* b, SInt32 rb) {
    Quad16x16<V408>(s, b, rb);
}

#else

void vec_sdct(SInt16* blocks, int count) {
    sdct(blocks, count);
}
void vec_JPEGQuantiseBlock(const SInt16* block, const JPEGQuantTable* multipliers, SInt16* out,
                           UInt64* nonzero) {
    JPEGQuantiseBlock(block, multipliers, out, nonzero);
}

#endif
