// The vector (SSE2) pixel input of '2vuy' sources at the three samplings: sixteen pixels of a
// line at a time, luma from the odd bytes, chroma from the even ones summed in 16 and 32-bit
// lanes; the samples equal the plain procedures'. The other formats read through the plain
// procedures under the vector flag.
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

#else

void vec_PixIn_411_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_411_2vuy_FS_HS(ctx); }
void vec_PixIn_420_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_420_2vuy_FS_HS(ctx); }
void vec_PixIn_422_2vuy_FS_HS(DVCompSegmentContext* ctx) { PixIn_422_2vuy_FS_HS(ctx); }

#endif
