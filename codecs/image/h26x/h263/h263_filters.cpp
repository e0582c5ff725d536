/*
 * Smooths decoded pictures in place, with a filter across the edges of 8 x 8 blocks and a
 * thresholded median over whole macroblocks. The public functions reach the work through a family
 * of kernels, one set in plain C++ and one in SSE2, which must give identical samples.
 * FILT_BlkEdge_H263P runs the edge filters over all three planes, and FILT_MedianFrame picks the
 * macroblocks that get the median. Both read a map of quantisers, 22 entries a macroblock row, so
 * coarsely quantised areas are filtered more.
 */
#include "codecs/image/h26x/h263/h263_filters.h"

#include <emmintrin.h>

#include <cstring>

#include "codecs/image/h26x/h263/h263_motion.h"

namespace {

inline uint8_t Clip255(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int32_t Median3(int32_t a, int32_t b, int32_t c) {
    if (a > b) return a < c ? a : b >= c ? b : c;
    return b < c ? b : a >= c ? a : c;
}

// `shift` 4 for luma (16 samples a macroblock), 3 for chroma.
void HorizontalEdgesPlain(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                          const int32_t* abs, int32_t shift) {
    if (height < 9) return;
    // Starts at 8 because the picture's outer border is not a block edge. Row y is the first one
    // below the edge, and the filter touches two rows on each side of it.
    for (int32_t y = 8; y < height; y += 8) {
        uint8_t* c = plane + static_cast<intptr_t>(y) * stride;
        // The quantiser comes from the macroblock that holds the sample just after the edge. Luma
        // row 24 and chroma row 8 both give map row 1, by shifts of 4 and 3.
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 0; x < width; ++x)
            H26xFilterEdge(c + x - 2 * stride, c + x - stride, c + x, c + x + stride, map[x >> shift], abs);
    }
}

void VerticalEdgesPlain(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                        const int32_t* abs, int32_t shift) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 8; x < width; x += 8)
            H26xFilterEdge(row + x - 2, row + x - 1, row + x, row + x + 1, map[x >> shift], abs);
    }
}

void Median16Plain(uint8_t* mb, int32_t stride) {
    // The order of the two passes matters, because the second one reads what the first has
    // written; Median16SSE2 keeps the same order.
    FILT_Median1x3Thresh(mb, 16, 16, stride);
    FILT_Median3x1Thresh(mb, 16, 16, stride);
}

// --- SSE2 ----------------------------------------------------------------------------------------
// Eight edge positions at once in 16-bit lanes; every intermediate of the filter fits (d8 within
// +-1020, t and d1 scaled by at most 4). Eight positions along an edge always share one
// macroblock, so one quantiser serves the group.

inline void FilterEdge8(__m128i& A, __m128i& B, __m128i& C, __m128i& D, int32_t q) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ad = _mm_sub_epi16(A, D);
    // The same value as A - 4B + 4C - D in H26xFilterEdge, regrouped so that one shift replaces
    // both multiplications.
    const __m128i d8 = _mm_add_epi16(ad, _mm_slli_epi16(_mm_sub_epi16(C, B), 2));
    const __m128i s4 = _mm_srai_epi16(d8, 4);
    // The shift comes before the absolute value, as in the plain filter. A d8 of -1 gives -1 and
    // then 1, where the reverse order would give 0 and change the result.
    const __m128i m = _mm_max_epi16(s4, _mm_sub_epi16(zero, s4));
    __m128i t = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(ad, 2), _mm_sub_epi16(zero, m)), m);
    __m128i d1 = _mm_srai_epi16(d8, 3);
    if (q <= 6) {
        // For q from 3 to 6 the corrections are scaled by (q - 2) / 4 with rounding: a quarter at
        // 3, and full strength at 6, where (4t + 2) >> 2 is t again.
        const __m128i k = _mm_set1_epi16(static_cast<int16_t>(q - 2)), two = _mm_set1_epi16(2);
        t = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(t, k), two), 2);
        d1 = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(d1, k), two), 2);
    }
    A = _mm_sub_epi16(A, t);
    B = _mm_add_epi16(B, d1);
    C = _mm_sub_epi16(C, d1);
    D = _mm_add_epi16(D, t);
}

inline __m128i Load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// The saturating pack limits each lane to 0..255, which is what Clip255 does in the plain filter.
inline void Store8(uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
}

void HorizontalEdgesSSE2(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                         const int32_t* abs, int32_t shift) {
    if (height < 9) return;
    const intptr_t s = stride;
    for (int32_t y = 8; y < height; y += 8) {
        uint8_t* c = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const int32_t q = map[x >> shift];
            if (q <= 2) continue;
            uint8_t* p = c + x;
            __m128i A = Load8(p - 2 * s), B = Load8(p - s), C = Load8(p), D = Load8(p + s);
            FilterEdge8(A, B, C, D, q);
            Store8(p - 2 * s, A);
            Store8(p - s, B);
            Store8(p, C);
            Store8(p + s, D);
        }
        // The columns left over when the width is no multiple of 8 go through the plain filter,
        // which gives the same samples.
        for (; x < width; ++x) H26xFilterEdge(c + x - 2 * s, c + x - s, c + x, c + x + s, map[x >> shift], abs);
    }
}

// Eight rows of one vertical edge: the four samples of each row gathered into lanes by a
// transposition, filtered and scattered back.
void VerticalEdgesSSE2(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                       const int32_t* abs, int32_t shift) {
    const __m128i zero = _mm_setzero_si128();
    int32_t y = 0;
    for (; y + 8 <= height; y += 8) {
        uint8_t* base = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 8; x < width; x += 8) {
            const int32_t q = map[x >> shift];
            if (q <= 2) continue;
            // p points two samples left of the edge. Edges lie 8 apart and each changes only x - 2
            // to x + 1, so neighbouring edges never share a sample and eight rows can be done
            // together.
            uint8_t* p = base + x - 2;
            __m128i r[8];
            for (int32_t i = 0; i < 8; ++i) {
                int32_t word;
                std::memcpy(&word, p + static_cast<intptr_t>(i) * stride, 4);
                r[i] = _mm_cvtsi32_si128(word);
            }
            // Interleaving bytes and then pairs leaves q0 with a0..a3, b0..b3, c0..c3, d0..d3 of
            // rows 0 to 3, and q1 with the same for rows 4 to 7. Joining their halves gives eight
            // samples of each column.
            const __m128i q0 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[0], r[1]), _mm_unpacklo_epi8(r[2], r[3]));
            const __m128i q1 = _mm_unpacklo_epi16(_mm_unpacklo_epi8(r[4], r[5]), _mm_unpacklo_epi8(r[6], r[7]));
            const __m128i ab = _mm_unpacklo_epi32(q0, q1), cd = _mm_unpackhi_epi32(q0, q1);
            __m128i A = _mm_unpacklo_epi8(ab, zero), B = _mm_unpackhi_epi8(ab, zero);
            __m128i C = _mm_unpacklo_epi8(cd, zero), D = _mm_unpackhi_epi8(cd, zero);
            FilterEdge8(A, B, C, D, q);
            const __m128i AB = _mm_packus_epi16(A, B), CD = _mm_packus_epi16(C, D);
            // Undoes the transposition: ac holds a0 c0 a1 c1 and so on, bd holds b0 d0 b1 d1, and
            // interleaving them yields a b c d for each row. The loop stores the lowest four bytes
            // and shifts the next row down.
            const __m128i ac = _mm_unpacklo_epi8(AB, CD), bd = _mm_unpackhi_epi8(AB, CD);
            __m128i rows[2] = {_mm_unpacklo_epi8(ac, bd), _mm_unpackhi_epi8(ac, bd)};
            for (int32_t i = 0; i < 8; ++i) {
                const int32_t word = _mm_cvtsi128_si32(rows[i >> 2]);
                std::memcpy(p + static_cast<intptr_t>(i) * stride, &word, 4);
                rows[i >> 2] = _mm_srli_si128(rows[i >> 2], 4);
            }
        }
    }
    for (; y < height; ++y) {
        uint8_t* row = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 8; x < width; x += 8)
            H26xFilterEdge(row + x - 2, row + x - 1, row + x, row + x + 1, map[x >> shift], abs);
    }
}

// A 16 x 16 byte transposition: four rounds of interleaving row i with row i + 8.
inline void Transpose16(__m128i* r) {
    // Each round rotates the eight-bit address made of the row and column numbers by one bit, so
    // after four rounds the two have changed places.
    for (int32_t round = 0; round < 4; ++round) {
        __m128i t[16];
        for (int32_t i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
        for (int32_t i = 0; i < 16; ++i) r[i] = t[i];
    }
}

// Rows 1..14 of r, each from the row before as already replaced and the row after as it was.
// A neighbour n is near b when n > 2 |n - b|, that is |n - b| < (n + 1) >> 1.
inline void MedianPass16(__m128i* r) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t i = 1; i < 15; ++i) {
        // a is read after its own replacement, so the rows must be taken one by one in this order,
        // as the plain filters do. Rows 0 and 15 stay as they are, because a macroblock is
        // filtered without looking at its neighbours.
        const __m128i a = r[i - 1], b = r[i], c = r[i + 1];
        // One of the two saturating differences is always zero, so OR-ing them gives the absolute
        // difference of unsigned bytes.
        const __m128i da = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
        const __m128i dc = _mm_or_si128(_mm_subs_epu8(c, b), _mm_subs_epu8(b, c));
        // The average with zero is (a + 1) >> 1, and the lane is set when the difference reaches
        // it. For a = 100 the limit is 50: b = 60 is near, b = 40 is far.
        const __m128i farA = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_avg_epu8(a, zero), da), zero);
        const __m128i farC = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_avg_epu8(c, zero), dc), zero);
        const __m128i keep = _mm_and_si128(farA, farC);
        const __m128i median = _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(_mm_max_epu8(a, b), c));
        r[i] = _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, median));
    }
}

void Median16SSE2(uint8_t* mb, int32_t stride) {
    __m128i r[16];
    for (int32_t i = 0; i < 16; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mb + static_cast<intptr_t>(i) * stride));
    // MedianPass16 works from row to row, so the block is turned for the pass along the rows. The
    // second transposition restores it for the column pass, and it is stored the right way round.
    Transpose16(r);
    MedianPass16(r);  // along the rows
    Transpose16(r);
    MedianPass16(r);  // down the columns
    for (int32_t i = 0; i < 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mb + static_cast<intptr_t>(i) * stride), r[i]);
}

constexpr KernelVariant<H263FilterKernels> kFilterVariants[] = {
    {"plain", 0, {HorizontalEdgesPlain, VerticalEdgesPlain, Median16Plain}},
    {"sse2", kCPUSSE2, {HorizontalEdgesSSE2, VerticalEdgesSSE2, Median16SSE2}},
};
constinit KernelFamily<H263FilterKernels> kFilterFamily{"h263 post-filters", kFilterVariants};

}  // namespace

const KernelFamily<H263FilterKernels>& H263FilterFamily() {
    return kFilterFamily;
}

// Moves the four samples across an edge towards each other. For 100, 100, 120, 120 and q = 10, d8
// is 60, m is 3, t is -5 limited to -3 and d1 is 7, giving 103, 107, 113, 117. Only b and c need
// clipping: t never exceeds a quarter of A - D, so a and d stay between their old values.
void H26xFilterEdge(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, int32_t q, const int32_t* abs) {
    if (q <= 2) return;
    const int32_t A = *a, B = *b, C = *c, D = *d;
    const int32_t d8 = A - 4 * B + 4 * C - D;
    // The index can be negative: d8 spans -1275 to 1275, so abs must point into a table that is
    // valid from -80 to 79.
    const int32_t m = abs[d8 >> 4];
    int32_t t = (A - D) >> 2;
    t = t < -m ? -m : t > m ? m : t;
    int32_t d1 = d8 >> 3;
    if (q <= 6) {
        t = (t * (q - 2) + 2) >> 2;
        d1 = (d1 * (q - 2) + 2) >> 2;
    }
    *d = static_cast<uint8_t>(D + t);
    *c = Clip255(C - d1);
    *b = Clip255(B + d1);
    *a = static_cast<uint8_t>(A - t);
}

void FILT_PostHorizEdgeLuma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                            int32_t /*mbCount*/, const int32_t* abs) {
    kFilterFamily.Get().horizontalEdges(plane, width, height, stride, quantMap, abs, 4);
}

void FILT_PostVertEdgeLuma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                           int32_t /*mbCount*/, const int32_t* abs) {
    kFilterFamily.Get().verticalEdges(plane, width, height, stride, quantMap, abs, 4);
}

void FILT_PostHorizEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride,
                              const uint8_t* quantMap, int32_t /*mbCount*/, const int32_t* abs) {
    kFilterFamily.Get().horizontalEdges(plane, width, height, stride, quantMap, abs, 3);
}

void FILT_PostVertEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                             int32_t /*mbCount*/, const int32_t* abs) {
    kFilterFamily.Get().verticalEdges(plane, width, height, stride, quantMap, abs, 3);
}

void FILT_BlkEdge_H263P(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width, int32_t height, int32_t lumaStride,
                        const uint8_t* quantMap, int32_t mbCount, const int32_t* abs) {
    // One map serves all three planes, since a macroblock covers 16 luma but 8 chroma samples each
    // way. In each plane the horizontal edges go first; where edges cross, the second filter reads
    // samples the first has changed, so the order affects the result.
    const int32_t cw = width >> 1, ch = height >> 1, cs = lumaStride >> 1;
    FILT_PostHorizEdgeLuma(y, width, height, lumaStride, quantMap, mbCount, abs);
    FILT_PostVertEdgeLuma(y, width, height, lumaStride, quantMap, mbCount, abs);
    FILT_PostHorizEdgeChroma(cb, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostVertEdgeChroma(cb, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostHorizEdgeChroma(cr, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostVertEdgeChroma(cr, cw, ch, cs, quantMap, mbCount, abs);
}

namespace {

// The tolerance grows with the neighbour's brightness: 100 accepts differences up to 49, and a
// neighbour of 0 is never near.
inline bool Near(int32_t neighbour, int32_t b) {
    const int32_t diff = neighbour > b ? neighbour - b : b - neighbour;
    return neighbour > 2 * diff;
}

}  // namespace

// Works in place from left to right, so p[x - 1] is already filtered when it is read. The first
// and last samples of a row are left alone. For 100, 130, 104 the left neighbour is near and the
// middle sample becomes 104.
void FILT_Median1x3Thresh(uint8_t* plane, int32_t rows, int32_t width, int32_t stride) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* p = plane + static_cast<intptr_t>(y) * stride;
        for (int32_t x = 1; x < width - 1; ++x) {
            const int32_t a = p[x - 1], b = p[x], c = p[x + 1];
            if (Near(a, b) || Near(c, b)) p[x] = static_cast<uint8_t>(Median3(a, b, c));
        }
    }
}

// The same rule down the columns, each sample using the one above as already replaced. Columns
// don't affect one another, so only the order within a column matters.
void FILT_Median3x1Thresh(uint8_t* plane, int32_t rows, int32_t width, int32_t stride) {
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 1; y < rows - 1; ++y) {
            uint8_t* p = plane + static_cast<intptr_t>(y) * stride + x;
            const int32_t a = p[-stride], b = p[0], c = p[stride];
            if (Near(a, b) || Near(c, b)) p[0] = static_cast<uint8_t>(Median3(a, b, c));
        }
}

void FILT_MedianFrame(uint8_t* plane, int32_t height, int32_t width, int32_t stride, const uint8_t* quantMap,
                      const int32_t* intraType, const MotionRecord (*records)[24]) {
    void (*const median16)(uint8_t*, int32_t) = kFilterFamily.Get().median16;
    for (int32_t row = 0; 16 * row < height && row < 18; ++row)
        for (int32_t column = 0; 16 * column < width && column < 22; ++column) {
            const uint32_t type = records[row + 1][column + 1].mode;
            // Macroblocks with a quantiser of 8 or less are left alone, and so are those whose
            // type is marked in intraType. The test type < 5 guards that lookup; a larger type is
            // judged by its quantiser alone.
            if (quantMap[row * 22 + column] <= 8 || (type < 5 && intraType[type])) continue;
            uint8_t* mb = plane + static_cast<intptr_t>(16 * row) * stride + 16 * column;
            median16(mb, stride);
        }
}
