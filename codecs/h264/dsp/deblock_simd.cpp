// The SSE2 and AVX2 deblocking kernels. Sixteen samples along an edge are filtered at
// once in 16-bit lanes (two halves of 8 in SSE2, one register of 16 in AVX2), so every
// intermediate sum is exact and the results equal the plain kernels' for every input.
// Vertical edges are transposed into lines across the edge and back.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "codecs/h264/dsp/deblock_kernels.h"

#define SSE2 __attribute__((target("sse2")))
#define AVX2 __attribute__((target("avx2")))

namespace h264 {

namespace {

// ---- Lines across the edge ----------------------------------------------------------------

// Eight lines across an edge: p3 p2 p1 p0 q0 q1 q2 q3, 16 samples each.
struct Lines {
    __m128i v[8];
};

SSE2 inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
SSE2 inline void Store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
SSE2 inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
SSE2 inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// 16 rows of 8 bytes (at p, rows stride apart) into 8 registers of 16 (one per byte column).
SSE2 void Transpose16x8(const uint8_t* p, ptrdiff_t stride, __m128i* out) {
    __m128i t[8];
    for (int i = 0; i < 8; ++i)
        t[i] = _mm_unpacklo_epi8(Load8(p + (2 * i) * stride), Load8(p + (2 * i + 1) * stride));
    // t[i]: words of rows 2i, 2i + 1 for byte columns 0 .. 7.
    __m128i u[8];
    for (int i = 0; i < 4; ++i) {
        u[2 * i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);      // rows 4i .. 4i + 3, columns 0 .. 3
        u[2 * i + 1] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);  // columns 4 .. 7
    }
    for (int half = 0; half < 2; ++half) {
        const __m128i a = _mm_unpacklo_epi32(u[half], u[2 + half]);  // rows 0 .. 7, columns 4h, 4h + 1
        const __m128i b = _mm_unpackhi_epi32(u[half], u[2 + half]);  // columns 4h + 2, 4h + 3
        const __m128i c = _mm_unpacklo_epi32(u[4 + half], u[6 + half]);
        const __m128i d = _mm_unpackhi_epi32(u[4 + half], u[6 + half]);
        out[4 * half + 0] = _mm_unpacklo_epi64(a, c);
        out[4 * half + 1] = _mm_unpackhi_epi64(a, c);
        out[4 * half + 2] = _mm_unpacklo_epi64(b, d);
        out[4 * half + 3] = _mm_unpackhi_epi64(b, d);
    }
}

// The inverse: 8 registers of 16 (byte columns) into 16 rows of 8 bytes.
SSE2 void Transpose8x16Store(const __m128i* in, uint8_t* p, ptrdiff_t stride) {
    __m128i t[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);      // rows 0 .. 7: columns 2i, 2i + 1
        t[2 * i + 1] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);  // rows 8 .. 15
    }
    for (int half = 0; half < 2; ++half) {
        const __m128i a = _mm_unpacklo_epi16(t[half], t[2 + half]);      // rows 8h + 0 .. 3, columns 0 .. 3
        const __m128i b = _mm_unpackhi_epi16(t[half], t[2 + half]);      // rows 8h + 4 .. 7
        const __m128i c = _mm_unpacklo_epi16(t[4 + half], t[6 + half]);  // columns 4 .. 7
        const __m128i d = _mm_unpackhi_epi16(t[4 + half], t[6 + half]);
        const __m128i r01 = _mm_unpacklo_epi32(a, c), r23 = _mm_unpackhi_epi32(a, c);
        const __m128i r45 = _mm_unpacklo_epi32(b, d), r67 = _mm_unpackhi_epi32(b, d);
        uint8_t* q = p + 8 * half * stride;
        Store8(q, r01);
        Store8(q + stride, _mm_srli_si128(r01, 8));
        Store8(q + 2 * stride, r23);
        Store8(q + 3 * stride, _mm_srli_si128(r23, 8));
        Store8(q + 4 * stride, r45);
        Store8(q + 5 * stride, _mm_srli_si128(r45, 8));
        Store8(q + 6 * stride, r67);
        Store8(q + 7 * stride, _mm_srli_si128(r67, 8));
    }
}

// 16 registers of 16 (byte columns 0 .. 15, a row a lane) into 16 rows of 16 bytes, each
// row one store.
SSE2 void Transpose16x16Store(const __m128i* in, uint8_t* p, ptrdiff_t stride) {
    __m128i a[16], b[16];
    for (int i = 0; i < 8; ++i) {
        a[i] = _mm_unpacklo_epi8(in[2 * i], in[2 * i + 1]);      // rows 0 .. 7: columns 2i, 2i + 1
        a[8 + i] = _mm_unpackhi_epi8(in[2 * i], in[2 * i + 1]);  // rows 8 .. 15
    }
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < 4; ++i) {
            // Rows 8h + 0 .. 3 and 8h + 4 .. 7: columns 4i .. 4i + 3.
            b[8 * h + 2 * i] = _mm_unpacklo_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
            b[8 * h + 2 * i + 1] = _mm_unpackhi_epi16(a[8 * h + 2 * i], a[8 * h + 2 * i + 1]);
        }
    }
    for (int h = 0; h < 2; ++h) {
        for (int g = 0; g < 2; ++g) {
            const __m128i* c = b + 8 * h + g;  // c[2i]: rows 8h + 4g .. + 3, columns 4i .. 4i + 3
            const __m128i r01Left = _mm_unpacklo_epi32(c[0], c[2]), r23Left = _mm_unpackhi_epi32(c[0], c[2]);
            const __m128i r01Right = _mm_unpacklo_epi32(c[4], c[6]), r23Right = _mm_unpackhi_epi32(c[4], c[6]);
            uint8_t* q = p + (8 * h + 4 * g) * stride;
            Store16(q, _mm_unpacklo_epi64(r01Left, r01Right));
            Store16(q + stride, _mm_unpackhi_epi64(r01Left, r01Right));
            Store16(q + 2 * stride, _mm_unpacklo_epi64(r23Left, r23Right));
            Store16(q + 3 * stride, _mm_unpackhi_epi64(r23Left, r23Right));
        }
    }
}

// Chroma, vertical edge: 8 rows of the 8 bytes p1 p0 q0 q1 (Cb, Cr each) into 4 registers
// of the 16 bytes of one position (row r's Cb, Cr at bytes 2r, 2r + 1), and back.
SSE2 void ChromaGather(const uint8_t* p, ptrdiff_t stride, __m128i* out) {
    __m128i a[4];
    for (int i = 0; i < 4; ++i)
        a[i] = _mm_unpacklo_epi16(Load8(p + 2 * i * stride), Load8(p + (2 * i + 1) * stride));
    const __m128i lo01 = _mm_unpacklo_epi32(a[0], a[1]), hi01 = _mm_unpackhi_epi32(a[0], a[1]);
    const __m128i lo23 = _mm_unpacklo_epi32(a[2], a[3]), hi23 = _mm_unpackhi_epi32(a[2], a[3]);
    out[0] = _mm_unpacklo_epi64(lo01, lo23);
    out[1] = _mm_unpackhi_epi64(lo01, lo23);
    out[2] = _mm_unpacklo_epi64(hi01, hi23);
    out[3] = _mm_unpackhi_epi64(hi01, hi23);
}

SSE2 void ChromaScatter(const __m128i* in, uint8_t* p, ptrdiff_t stride) {
    const __m128i a = _mm_unpacklo_epi16(in[0], in[1]), b = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i c = _mm_unpacklo_epi16(in[2], in[3]), d = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i r01 = _mm_unpacklo_epi32(a, c), r23 = _mm_unpackhi_epi32(a, c);
    const __m128i r45 = _mm_unpacklo_epi32(b, d), r67 = _mm_unpackhi_epi32(b, d);
    Store8(p, r01);
    Store8(p + stride, _mm_srli_si128(r01, 8));
    Store8(p + 2 * stride, r23);
    Store8(p + 3 * stride, _mm_srli_si128(r23, 8));
    Store8(p + 4 * stride, r45);
    Store8(p + 5 * stride, _mm_srli_si128(r45, 8));
    Store8(p + 6 * stride, r67);
    Store8(p + 7 * stride, _mm_srli_si128(r67, 8));
}

// Per-sample parameters, a byte a sample: alpha and beta unsigned, tc0 signed (negative:
// the sample is not filtered).
struct Params {
    __m128i alpha, beta, tc0;
};

SSE2 inline __m128i AbsDiff16(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
SSE2 inline __m128i Clip16(__m128i v, __m128i lo, __m128i hi) {
    return _mm_min_epi16(_mm_max_epi16(v, lo), hi);
}
SSE2 inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The filters on 8 lanes: l[0..7] = p3 .. q3 in 16 bits. luma: the luma filter, else the
// chroma one (p1, q1, p2, q2 unchanged); strong: strength 4.
template <bool kLuma, bool kStrong>
SSE2 __attribute__((always_inline)) inline bool Core8(__m128i* l, __m128i alpha, __m128i beta, __m128i tc0) {
    const __m128i p3 = l[0], p2 = l[1], p1 = l[2], p0 = l[3], q0 = l[4], q1 = l[5], q2 = l[6], q3 = l[7];
    const __m128i zero = _mm_setzero_si128();
    __m128i mask = _mm_and_si128(
        _mm_cmplt_epi16(AbsDiff16(p0, q0), alpha),
        _mm_and_si128(_mm_cmplt_epi16(AbsDiff16(p1, p0), beta), _mm_cmplt_epi16(AbsDiff16(q1, q0), beta)));
    if (!kStrong) mask = _mm_andnot_si128(_mm_cmplt_epi16(tc0, zero), mask);
    if (_mm_movemask_epi8(mask) == 0) return false;
    const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    if (!kStrong) {
        __m128i tc = tc0;
        __m128i ap = zero, aq = zero;
        if (kLuma) {
            ap = _mm_cmplt_epi16(AbsDiff16(p2, p0), beta);
            aq = _mm_cmplt_epi16(AbsDiff16(q2, q0), beta);
            tc = _mm_sub_epi16(_mm_sub_epi16(tc, ap), aq);  // masks are -1
        } else {
            tc = _mm_add_epi16(tc, _mm_set1_epi16(1));
        }
        const __m128i raw = _mm_srai_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)),
                          four),
            3);
        const __m128i delta = Clip16(raw, _mm_sub_epi16(zero, tc), tc);
        const __m128i max = _mm_set1_epi16(255);
        l[3] = Select(mask, Clip16(_mm_add_epi16(p0, delta), zero, max), p0);
        l[4] = Select(mask, Clip16(_mm_sub_epi16(q0, delta), zero, max), q0);
        if (kLuma) {
            const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
            const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
            const __m128i dp = Clip16(
                _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), ntc0, tc0);
            const __m128i dq = Clip16(
                _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), ntc0, tc0);
            l[2] = Select(_mm_and_si128(mask, ap), _mm_add_epi16(p1, dp), p1);
            l[5] = Select(_mm_and_si128(mask, aq), _mm_add_epi16(q1, dq), q1);
        }
        return true;
    }
    // Strength 4.
    const __m128i weakP =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
    const __m128i weakQ =
        _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
    if (!kLuma) {
        l[3] = Select(mask, weakP, p0);
        l[4] = Select(mask, weakQ, q0);
        return true;
    }
    const __m128i small = _mm_cmplt_epi16(AbsDiff16(p0, q0), _mm_add_epi16(_mm_srai_epi16(alpha, 2), two));
    const __m128i ap = _mm_and_si128(_mm_cmplt_epi16(AbsDiff16(p2, p0), beta), small);
    const __m128i aq = _mm_and_si128(_mm_cmplt_epi16(AbsDiff16(q2, q0), beta), small);
    const __m128i pq0 = _mm_add_epi16(p0, q0);
    // p side
    const __m128i sP0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, pq0), 1)), _mm_add_epi16(q1, four)),
        3);
    const __m128i sP1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(pq0, two)), 2);
    const __m128i sP2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)),
                      _mm_add_epi16(_mm_add_epi16(p1, pq0), four)),
        3);
    const __m128i sQ0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, pq0), 1)), _mm_add_epi16(p1, four)),
        3);
    const __m128i sQ1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(pq0, two)), 2);
    const __m128i sQ2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)),
                      _mm_add_epi16(_mm_add_epi16(q1, pq0), four)),
        3);
    const __m128i mp = _mm_and_si128(mask, ap), mq = _mm_and_si128(mask, aq);
    l[3] = Select(mask, Select(ap, sP0, weakP), p0);
    l[2] = Select(mp, sP1, p1);
    l[1] = Select(mp, sP2, p2);
    l[4] = Select(mask, Select(aq, sQ0, weakQ), q0);
    l[5] = Select(mq, sQ1, q1);
    l[6] = Select(mq, sQ2, q2);
    return true;
}

// The positions a filter reads (luma p3 .. q3, chroma p1 .. q1) and those it may change
// (luma p2 .. q2, chroma p0 and q0).
template <bool kLuma>
constexpr int kFirstRead = kLuma ? 0 : 2;
template <bool kLuma>
constexpr int kFirstWritten = kLuma ? 1 : 3;

// The filter over 16 samples: v[0 .. 8) the 8 positions p3 .. q3 (chroma: only p1 .. q1 at
// v[2 .. 5] are read, only p0 and q0 written back). False when no sample passed the sample
// tests: v is then as it was.
template <bool kLuma, bool kStrong>
SSE2 bool Filter16(__m128i* v, const Params& prm) {
    const __m128i zero = _mm_setzero_si128();
    constexpr int read = kFirstRead<kLuma>, written = kFirstWritten<kLuma>;
    bool any = false;
    for (int half = 0; half < 2; ++half) {
        __m128i l[8];
        for (int i = 0; i < 8; ++i)
            l[i] = i < read || i >= 8 - read ? zero
                   : half == 0              ? _mm_unpacklo_epi8(v[i], zero)
                                            : _mm_unpackhi_epi8(v[i], zero);
        const __m128i sign = _mm_cmpgt_epi8(zero, prm.tc0);
        const __m128i alpha =
            half == 0 ? _mm_unpacklo_epi8(prm.alpha, zero) : _mm_unpackhi_epi8(prm.alpha, zero);
        const __m128i beta =
            half == 0 ? _mm_unpacklo_epi8(prm.beta, zero) : _mm_unpackhi_epi8(prm.beta, zero);
        const __m128i tc0 = half == 0 ? _mm_unpacklo_epi8(prm.tc0, sign) : _mm_unpackhi_epi8(prm.tc0, sign);
        any |= Core8<kLuma, kStrong>(l, alpha, beta, tc0);
        for (int i = written; i < 8 - written; ++i) {
            __m128i& out = half == 0 ? v[8 + i] : v[16 + i];
            out = l[i];
        }
    }
    if (!any) return false;
    for (int i = written; i < 8 - written; ++i)
        v[i] = _mm_packus_epi16(v[8 + i], v[16 + i]);
    return true;
}

AVX2 inline __m256i CmpLt256(__m256i a, __m256i b) {
    return _mm256_cmpgt_epi16(b, a);
}
AVX2 inline __m256i AbsDiff256(__m256i a, __m256i b) {
    const __m256i d = _mm256_sub_epi16(a, b);
    return _mm256_max_epi16(d, _mm256_sub_epi16(_mm256_setzero_si256(), d));
}
AVX2 inline __m256i Clip256(__m256i v, __m256i lo, __m256i hi) {
    return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi);
}
AVX2 inline __m256i Select256(__m256i mask, __m256i a, __m256i b) {
    return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
}

// The filters on 16 lanes: l[0..7] = p3 .. q3 in 16 bits. luma: the luma filter, else the
// chroma one (p1, q1, p2, q2 unchanged); strong: strength 4.
template <bool kLuma, bool kStrong>
AVX2 __attribute__((always_inline)) inline bool Core16(__m256i* l, __m256i alpha, __m256i beta, __m256i tc0) {
    const __m256i p3 = l[0], p2 = l[1], p1 = l[2], p0 = l[3], q0 = l[4], q1 = l[5], q2 = l[6], q3 = l[7];
    const __m256i zero = _mm256_setzero_si256();
    __m256i mask = _mm256_and_si256(
        CmpLt256(AbsDiff256(p0, q0), alpha),
        _mm256_and_si256(CmpLt256(AbsDiff256(p1, p0), beta), CmpLt256(AbsDiff256(q1, q0), beta)));
    if (!kStrong) mask = _mm256_andnot_si256(CmpLt256(tc0, zero), mask);
    if (_mm256_movemask_epi8(mask) == 0) return false;
    const __m256i two = _mm256_set1_epi16(2), four = _mm256_set1_epi16(4);
    if (!kStrong) {
        __m256i tc = tc0;
        __m256i ap = zero, aq = zero;
        if (kLuma) {
            ap = CmpLt256(AbsDiff256(p2, p0), beta);
            aq = CmpLt256(AbsDiff256(q2, q0), beta);
            tc = _mm256_sub_epi16(_mm256_sub_epi16(tc, ap), aq);  // masks are -1
        } else {
            tc = _mm256_add_epi16(tc, _mm256_set1_epi16(1));
        }
        const __m256i raw = _mm256_srai_epi16(
            _mm256_add_epi16(
                _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1)),
                four),
            3);
        const __m256i delta = Clip256(raw, _mm256_sub_epi16(zero, tc), tc);
        const __m256i max = _mm256_set1_epi16(255);
        l[3] = Select256(mask, Clip256(_mm256_add_epi16(p0, delta), zero, max), p0);
        l[4] = Select256(mask, Clip256(_mm256_sub_epi16(q0, delta), zero, max), q0);
        if (kLuma) {
            const __m256i avg =
                _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p0, q0), _mm256_set1_epi16(1)), 1);
            const __m256i ntc0 = _mm256_sub_epi16(zero, tc0);
            const __m256i dp = Clip256(
                _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, avg), _mm256_slli_epi16(p1, 1)), 1),
                ntc0, tc0);
            const __m256i dq = Clip256(
                _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, avg), _mm256_slli_epi16(q1, 1)), 1),
                ntc0, tc0);
            l[2] = Select256(_mm256_and_si256(mask, ap), _mm256_add_epi16(p1, dp), p1);
            l[5] = Select256(_mm256_and_si256(mask, aq), _mm256_add_epi16(q1, dq), q1);
        }
        return true;
    }
    // Strength 4.
    const __m256i weakP = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, two)), 2);
    const __m256i weakQ = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, two)), 2);
    if (!kLuma) {
        l[3] = Select256(mask, weakP, p0);
        l[4] = Select256(mask, weakQ, q0);
        return true;
    }
    const __m256i small = CmpLt256(AbsDiff256(p0, q0), _mm256_add_epi16(_mm256_srai_epi16(alpha, 2), two));
    const __m256i ap = _mm256_and_si256(CmpLt256(AbsDiff256(p2, p0), beta), small);
    const __m256i aq = _mm256_and_si256(CmpLt256(AbsDiff256(q2, q0), beta), small);
    const __m256i pq0 = _mm256_add_epi16(p0, q0);
    // p side
    const __m256i sP0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(p2, _mm256_slli_epi16(_mm256_add_epi16(p1, pq0), 1)),
                         _mm256_add_epi16(q1, four)),
        3);
    const __m256i sP1 =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p1), _mm256_add_epi16(pq0, two)), 2);
    const __m256i sP2 = _mm256_srai_epi16(
        _mm256_add_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(p3, 1), _mm256_add_epi16(_mm256_slli_epi16(p2, 1), p2)),
            _mm256_add_epi16(_mm256_add_epi16(p1, pq0), four)),
        3);
    const __m256i sQ0 = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(_mm256_add_epi16(q1, pq0), 1)),
                         _mm256_add_epi16(p1, four)),
        3);
    const __m256i sQ1 =
        _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q1), _mm256_add_epi16(pq0, two)), 2);
    const __m256i sQ2 = _mm256_srai_epi16(
        _mm256_add_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(q3, 1), _mm256_add_epi16(_mm256_slli_epi16(q2, 1), q2)),
            _mm256_add_epi16(_mm256_add_epi16(q1, pq0), four)),
        3);
    const __m256i mp = _mm256_and_si256(mask, ap), mq = _mm256_and_si256(mask, aq);
    l[3] = Select256(mask, Select256(ap, sP0, weakP), p0);
    l[2] = Select256(mp, sP1, p1);
    l[1] = Select256(mp, sP2, p2);
    l[4] = Select256(mask, Select256(aq, sQ0, weakQ), q0);
    l[5] = Select256(mq, sQ1, q1);
    l[6] = Select256(mq, sQ2, q2);
    return true;
}

// The filter over 16 samples in one register of 16-bit lanes (false: nothing changed).
template <bool kLuma, bool kStrong>
AVX2 bool Filter16Avx2(__m128i* v, const Params& prm) {
    constexpr int read = kFirstRead<kLuma>, written = kFirstWritten<kLuma>;
    __m256i l[8];
    for (int i = 0; i < 8; ++i)
        l[i] = i < read || i >= 8 - read ? _mm256_setzero_si256() : _mm256_cvtepu8_epi16(v[i]);
    const __m256i alpha = _mm256_cvtepu8_epi16(prm.alpha);
    const __m256i beta = _mm256_cvtepu8_epi16(prm.beta);
    const __m256i tc0 = _mm256_cvtepi8_epi16(prm.tc0);
    if (!Core16<kLuma, kStrong>(l, alpha, beta, tc0)) return false;
    for (int i = written; i < 8 - written; ++i)
        v[i] = _mm_packus_epi16(_mm256_castsi256_si128(l[i]), _mm256_extracti128_si256(l[i], 1));
    return true;
}

template <bool kLuma, bool kStrong, bool kAvx2>
SSE2 inline bool Filter(__m128i* v, const Params& prm) {
    if constexpr (kAvx2)
        return Filter16Avx2<kLuma, kStrong>(v, prm);
    else
        return Filter16<kLuma, kStrong>(v, prm);
}

SSE2 inline Params LumaParams(int alpha, int beta, const int8_t* tc0) {
    Params p;
    p.alpha = _mm_set1_epi8(static_cast<char>(alpha));
    p.beta = _mm_set1_epi8(static_cast<char>(beta));
    if (tc0 != nullptr) {
        int32_t t;
        std::memcpy(&t, tc0, 4);
        const __m128i x = _mm_cvtsi32_si128(t);
        const __m128i x2 = _mm_unpacklo_epi8(x, x);
        p.tc0 = _mm_unpacklo_epi16(x2, x2);  // each value four times
    } else {
        p.tc0 = _mm_setzero_si128();
    }
    return p;
}

// Chroma lanes: byte 2i + c is sample i of component c.
SSE2 inline Params ChromaParams(const ChromaEdgeParams* e, bool strong) {
    Params p;
    p.alpha = _mm_set1_epi16(static_cast<int16_t>(e->alpha[0] | (e->alpha[1] << 8)));
    p.beta = _mm_set1_epi16(static_cast<int16_t>(e->beta[0] | (e->beta[1] << 8)));
    if (!strong) {
        int32_t a, b;
        std::memcpy(&a, e->tc0[0], 4);
        std::memcpy(&b, e->tc0[1], 4);
        const __m128i ab = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        p.tc0 = _mm_unpacklo_epi16(ab, ab);  // each (Cb, Cr) pair twice
    } else {
        p.tc0 = _mm_setzero_si128();
    }
    return p;
}

template <bool kStrong, bool kAvx2 = false>
SSE2 void LumaHSse2(uint8_t* pix, ptrdiff_t stride, const Params& prm) {
    __m128i v[24];
    for (int i = 0; i < 8; ++i)
        v[i] = Load16(pix + (i - 4) * stride);
    if (!Filter<true, kStrong, kAvx2>(v, prm)) return;
    for (int i = 1; i < 7; ++i)
        Store16(pix + (i - 4) * stride, v[i]);
}

template <bool kStrong, bool kAvx2 = false>
SSE2 void LumaVSse2(uint8_t* pix, ptrdiff_t stride, const Params& prm) {
    __m128i v[24];
    Transpose16x8(pix - 4, stride, v);
    if (Filter<true, kStrong, kAvx2>(v, prm)) Transpose8x16Store(v, pix - 4, stride);
}

template <bool kStrong, bool kAvx2 = false>
SSE2 void ChromaHSse2(uint8_t* pix, ptrdiff_t stride, const Params& prm) {
    __m128i v[24];
    for (int i = 2; i < 6; ++i)
        v[i] = Load16(pix + (i - 4) * stride);
    if (!Filter<false, kStrong, kAvx2>(v, prm)) return;
    Store16(pix - stride, v[3]);
    Store16(pix, v[4]);
}

template <bool kStrong, bool kAvx2 = false>
SSE2 void ChromaVSse2(uint8_t* pix, ptrdiff_t stride, const Params& prm) {
    __m128i v[24];
    ChromaGather(pix - 4, stride, v + 2);
    if (Filter<false, kStrong, kAvx2>(v, prm)) ChromaScatter(v + 2, pix - 4, stride);
}

// ---- Every edge of one direction of a macroblock ------------------------------------------

// The lines of a luma edge set: line (first + i) for i < count in r[i], 16 samples each,
// where first is -4 when the macroblock edge is on and 0 otherwise; edge e lies between
// lines 4e - 1 and 4e. The lines are widened once and stay widened over all four edges.
inline int FirstLine(const LumaEdgeSet* s) {
    return s->kind[0] != kDeblockEdgeOff ? -4 : 0;
}
// Byte e of the result 1 where edge e is on (kinds are 0, 1 and 2; x86 is little-endian).
inline uint32_t EdgesOnBytes(const LumaEdgeSet* s) {
    uint32_t kinds;
    std::memcpy(&kinds, s->kind, 4);
    return (kinds | (kinds >> 1)) & 0x01010101u;
}
inline int LastEdge(const LumaEdgeSet* s) {
    const uint32_t on = EdgesOnBytes(s);
    return on == 0 ? -1 : (31 - __builtin_clz(on)) >> 3;
}

// tc0 of an edge's 16 samples in 16-bit lanes: half 0 samples 0 .. 7 (segments 0, 1).
SSE2 inline __m128i LumaTc8(const int8_t* t, int half) {
    const int a = t[2 * half], b = t[2 * half + 1];
    return _mm_set_epi16(static_cast<int16_t>(b), static_cast<int16_t>(b), static_cast<int16_t>(b),
                         static_cast<int16_t>(b), static_cast<int16_t>(a), static_cast<int16_t>(a),
                         static_cast<int16_t>(a), static_cast<int16_t>(a));
}

SSE2 void LumaSetLinesSse2(__m128i* r, int count, int first, int last, const LumaEdgeSet* s) {
    const __m128i zero = _mm_setzero_si128();
    __m128i low[20], high[20];
    for (int half = 0; half < 2; ++half) {
        __m128i* l = half == 0 ? low : high;
        for (int i = 0; i < count; ++i)
            l[i] = half == 0 ? _mm_unpacklo_epi8(r[i], zero) : _mm_unpackhi_epi8(r[i], zero);
        for (int e = 0; e <= last; ++e) {
            if (s->kind[e] == kDeblockEdgeOff) continue;
            __m128i* at = l + 4 * e - 4 - first;
            const __m128i alpha = _mm_set1_epi16(s->alpha[e]), beta = _mm_set1_epi16(s->beta[e]);
            if (s->kind[e] == kDeblockEdgeStrong)
                Core8<true, true>(at, alpha, beta, zero);
            else
                Core8<true, false>(at, alpha, beta, LumaTc8(s->tc0[e], half));
        }
    }
    for (int i = 0; i < count; ++i)
        r[i] = _mm_packus_epi16(low[i], high[i]);
}

AVX2 void LumaSetLinesAvx2(__m128i* r, int count, int first, int last, const LumaEdgeSet* s) {
    __m256i l[20];
    for (int i = 0; i < count; ++i)
        l[i] = _mm256_cvtepu8_epi16(r[i]);
    for (int e = 0; e <= last; ++e) {
        if (s->kind[e] == kDeblockEdgeOff) continue;
        __m256i* at = l + 4 * e - 4 - first;
        const __m256i alpha = _mm256_set1_epi16(s->alpha[e]), beta = _mm256_set1_epi16(s->beta[e]);
        if (s->kind[e] == kDeblockEdgeStrong) {
            Core16<true, true>(at, alpha, beta, _mm256_setzero_si256());
        } else {
            int32_t t;
            std::memcpy(&t, s->tc0[e], 4);
            const __m128i x = _mm_cvtsi32_si128(t);
            const __m128i x2 = _mm_unpacklo_epi8(x, x);
            Core16<true, false>(at, alpha, beta, _mm256_cvtepi8_epi16(_mm_unpacklo_epi16(x2, x2)));
        }
    }
    for (int i = 0; i < count; ++i)
        r[i] = _mm_packus_epi16(_mm256_castsi256_si128(l[i]), _mm256_extracti128_si256(l[i], 1));
}

template <bool kAvx2>
SSE2 inline void LumaSetLines(__m128i* r, int count, int first, int last, const LumaEdgeSet* s) {
    if constexpr (kAvx2)
        LumaSetLinesAvx2(r, count, first, last, s);
    else
        LumaSetLinesSse2(r, count, first, last, s);
}

// Fewer than three edges on: each through the single-edge kernel, where widening the lines
// between them all would cost more than it saves.
inline int EdgesOn(const LumaEdgeSet* s) {
    return static_cast<int>((EdgesOnBytes(s) * 0x01010101u) >> 24);
}

template <bool kAvx2>
SSE2 void LumaEdgesOneByOne(uint8_t* pix, ptrdiff_t stride, ptrdiff_t apart, bool vertical,
                            const LumaEdgeSet* s) {
    for (int e = 0; e < 4; ++e) {
        uint8_t* edge = pix + 4 * e * apart;
        if (s->kind[e] == kDeblockEdgeStrong) {
            const Params prm = LumaParams(s->alpha[e], s->beta[e], nullptr);
            if (vertical)
                LumaVSse2<true, kAvx2>(edge, stride, prm);
            else
                LumaHSse2<true, kAvx2>(edge, stride, prm);
        } else if (s->kind[e] == kDeblockEdgeNormal) {
            const Params prm = LumaParams(s->alpha[e], s->beta[e], s->tc0[e]);
            if (vertical)
                LumaVSse2<false, kAvx2>(edge, stride, prm);
            else
                LumaHSse2<false, kAvx2>(edge, stride, prm);
        }
    }
}

template <bool kAvx2>
SSE2 void LumaSetHSimd(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    if (EdgesOn(s) < 3) return LumaEdgesOneByOne<kAvx2>(pix, stride, stride, false, s);
    const int last = LastEdge(s);
    if (last < 0) return;
    const int first = FirstLine(s), count = 4 * last + 4 - first;
    __m128i r[20];
    for (int i = 0; i < count; ++i)
        r[i] = Load16(pix + (first + i) * stride);
    LumaSetLines<kAvx2>(r, count, first, last, s);
    // The first and the last line are p3 and q3 of their edges, never changed.
    for (int i = 1; i < count - 1; ++i)
        Store16(pix + (first + i) * stride, r[i]);
}

template <bool kAvx2>
SSE2 void LumaSetVSimd(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    if (EdgesOn(s) < 3) return LumaEdgesOneByOne<kAvx2>(pix, stride, 1, true, s);
    const int last = LastEdge(s);
    if (last < 0) return;
    // Every column from the first to the macroblock's last (16 or 20), so that the rows go
    // back whole: the horizontal edges that follow load each of them in one piece, which
    // the processor then takes from the one store before it (pieces of several stores make
    // the load wait until they reach the cache).
    const int first = FirstLine(s), count = 16 - first;
    __m128i r[20];
    // Blocks of 8 columns; the last one ends at the last column (and may overlap the one
    // before it).
    for (int c = 0; c < count; c += 8)
        Transpose16x8(pix + first + std::min(c, count - 8), stride, r + std::min(c, count - 8));
    LumaSetLines<kAvx2>(r, count, first, last, s);
    // The left macroblock's columns first; the rows over their last four then write them again.
    if (first < 0) Transpose8x16Store(r, pix - 4, stride);
    Transpose16x16Store(r - first, pix, stride);
}

template <bool kAvx2>
SSE2 void ChromaSetVSimd(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    for (int e = 0; e < 2; ++e) {
        if (s->kind[e] == kDeblockEdgeStrong)
            ChromaVSse2<true, kAvx2>(pix + 8 * e, stride, ChromaParams(&s->edge[e], true));
        else if (s->kind[e] == kDeblockEdgeNormal)
            ChromaVSse2<false, kAvx2>(pix + 8 * e, stride, ChromaParams(&s->edge[e], false));
    }
}

template <bool kAvx2>
SSE2 void ChromaSetHSimd(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    for (int e = 0; e < 2; ++e) {
        if (s->kind[e] == kDeblockEdgeStrong)
            ChromaHSse2<true, kAvx2>(pix + 4 * e * stride, stride, ChromaParams(&s->edge[e], true));
        else if (s->kind[e] == kDeblockEdgeNormal)
            ChromaHSse2<false, kAvx2>(pix + 4 * e * stride, stride, ChromaParams(&s->edge[e], false));
    }
}

// The edge sets flattened: every helper they call is compiled into them (for AVX2 the SSE2
// ones too, so that the AVX2 filter is inlined as well: it cannot be into an SSE2 function).
#define SSE2_FLAT __attribute__((target("sse2"), flatten))
#define AVX2_FLAT __attribute__((target("avx2"), flatten))
SSE2_FLAT void LumaSetV_Sse2(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetVSimd<false>(pix, stride, s);
}
SSE2_FLAT void LumaSetH_Sse2(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetHSimd<false>(pix, stride, s);
}
SSE2_FLAT void ChromaSetV_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetVSimd<false>(pix, stride, s);
}
SSE2_FLAT void ChromaSetH_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetHSimd<false>(pix, stride, s);
}
AVX2_FLAT void LumaSetV_Avx2(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetVSimd<true>(pix, stride, s);
}
AVX2_FLAT void LumaSetH_Avx2(uint8_t* pix, ptrdiff_t stride, const LumaEdgeSet* s) {
    LumaSetHSimd<true>(pix, stride, s);
}
AVX2_FLAT void ChromaSetV_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetVSimd<true>(pix, stride, s);
}
AVX2_FLAT void ChromaSetH_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeSet* s) {
    ChromaSetHSimd<true>(pix, stride, s);
}

SSE2 void LumaV_Sse2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaVSse2<false>(pix, stride, LumaParams(alpha, beta, tc0));
}
SSE2 void LumaH_Sse2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaHSse2<false>(pix, stride, LumaParams(alpha, beta, tc0));
}
SSE2 void LumaStrongV_Sse2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaVSse2<true>(pix, stride, LumaParams(alpha, beta, nullptr));
}
SSE2 void LumaStrongH_Sse2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaHSse2<true>(pix, stride, LumaParams(alpha, beta, nullptr));
}
SSE2 void ChromaV_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaVSse2<false>(pix, stride, ChromaParams(e, false));
}
SSE2 void ChromaH_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaHSse2<false>(pix, stride, ChromaParams(e, false));
}
SSE2 void ChromaStrongV_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaVSse2<true>(pix, stride, ChromaParams(e, true));
}
SSE2 void ChromaStrongH_Sse2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaHSse2<true>(pix, stride, ChromaParams(e, true));
}

AVX2 void LumaV_Avx2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaVSse2<false, true>(pix, stride, LumaParams(alpha, beta, tc0));
}
AVX2 void LumaH_Avx2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta, const int8_t* tc0) {
    LumaHSse2<false, true>(pix, stride, LumaParams(alpha, beta, tc0));
}
AVX2 void LumaStrongV_Avx2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaVSse2<true, true>(pix, stride, LumaParams(alpha, beta, nullptr));
}
AVX2 void LumaStrongH_Avx2(uint8_t* pix, ptrdiff_t stride, int alpha, int beta) {
    LumaHSse2<true, true>(pix, stride, LumaParams(alpha, beta, nullptr));
}
AVX2 void ChromaV_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaVSse2<false, true>(pix, stride, ChromaParams(e, false));
}
AVX2 void ChromaH_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaHSse2<false, true>(pix, stride, ChromaParams(e, false));
}
AVX2 void ChromaStrongV_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaVSse2<true, true>(pix, stride, ChromaParams(e, true));
}
AVX2 void ChromaStrongH_Avx2(uint8_t* pix, ptrdiff_t stride, const ChromaEdgeParams* e) {
    ChromaHSse2<true, true>(pix, stride, ChromaParams(e, true));
}

}  // namespace

DeblockKernels DeblockSse2() {
    DeblockKernels k{};
    k.lumaV = LumaV_Sse2;
    k.lumaH = LumaH_Sse2;
    k.lumaStrongV = LumaStrongV_Sse2;
    k.lumaStrongH = LumaStrongH_Sse2;
    k.chromaV = ChromaV_Sse2;
    k.chromaH = ChromaH_Sse2;
    k.chromaStrongV = ChromaStrongV_Sse2;
    k.chromaStrongH = ChromaStrongH_Sse2;
    k.lumaSetV = LumaSetV_Sse2;
    k.lumaSetH = LumaSetH_Sse2;
    k.chromaSetV = ChromaSetV_Sse2;
    k.chromaSetH = ChromaSetH_Sse2;
    return k;
}

DeblockKernels DeblockAvx2() {
    DeblockKernels k{};
    k.lumaV = LumaV_Avx2;
    k.lumaH = LumaH_Avx2;
    k.lumaStrongV = LumaStrongV_Avx2;
    k.lumaStrongH = LumaStrongH_Avx2;
    k.chromaV = ChromaV_Avx2;
    k.chromaH = ChromaH_Avx2;
    k.chromaStrongV = ChromaStrongV_Avx2;
    k.chromaStrongH = ChromaStrongH_Avx2;
    k.lumaSetV = LumaSetV_Avx2;
    k.lumaSetH = LumaSetH_Avx2;
    k.chromaSetV = ChromaSetV_Avx2;
    k.chromaSetH = ChromaSetH_Avx2;
    return k;
}

}  // namespace h264
