#include "codecs/image/h26x/h263/h263_filters.h"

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
void HorizontalEdges(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                     const int32_t* abs, int32_t shift) {
    if (height < 9) return;
    for (int32_t y = 8; y < height; y += 8) {
        uint8_t* c = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 0; x < width; ++x)
            H26xFilterEdge(c + x - 2 * stride, c + x - stride, c + x, c + x + stride, map[x >> shift], abs);
    }
}

void VerticalEdges(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                   const int32_t* abs, int32_t shift) {
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = plane + static_cast<intptr_t>(y) * stride;
        const uint8_t* map = quantMap + (y >> shift) * 22;
        for (int32_t x = 8; x < width; x += 8)
            H26xFilterEdge(row + x - 2, row + x - 1, row + x, row + x + 1, map[x >> shift], abs);
    }
}

}  // namespace

void H26xFilterEdge(uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d, int32_t q, const int32_t* abs) {
    if (q <= 2) return;
    const int32_t A = *a, B = *b, C = *c, D = *d;
    const int32_t d8 = A - 4 * B + 4 * C - D;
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
    HorizontalEdges(plane, width, height, stride, quantMap, abs, 4);
}

void FILT_PostVertEdgeLuma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                           int32_t /*mbCount*/, const int32_t* abs) {
    VerticalEdges(plane, width, height, stride, quantMap, abs, 4);
}

void FILT_PostHorizEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride,
                              const uint8_t* quantMap, int32_t /*mbCount*/, const int32_t* abs) {
    HorizontalEdges(plane, width, height, stride, quantMap, abs, 3);
}

void FILT_PostVertEdgeChroma(uint8_t* plane, int32_t width, int32_t height, int32_t stride, const uint8_t* quantMap,
                             int32_t /*mbCount*/, const int32_t* abs) {
    VerticalEdges(plane, width, height, stride, quantMap, abs, 3);
}

void FILT_BlkEdge_H263P(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t width, int32_t height, int32_t lumaStride,
                        const uint8_t* quantMap, int32_t mbCount, const int32_t* abs) {
    const int32_t cw = width >> 1, ch = height >> 1, cs = lumaStride >> 1;
    FILT_PostHorizEdgeLuma(y, width, height, lumaStride, quantMap, mbCount, abs);
    FILT_PostVertEdgeLuma(y, width, height, lumaStride, quantMap, mbCount, abs);
    FILT_PostHorizEdgeChroma(cb, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostVertEdgeChroma(cb, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostHorizEdgeChroma(cr, cw, ch, cs, quantMap, mbCount, abs);
    FILT_PostVertEdgeChroma(cr, cw, ch, cs, quantMap, mbCount, abs);
}

namespace {

inline bool Near(int32_t neighbour, int32_t b) {
    const int32_t diff = neighbour > b ? neighbour - b : b - neighbour;
    return neighbour > 2 * diff;
}

}  // namespace

void FILT_Median1x3Thresh(uint8_t* plane, int32_t rows, int32_t width, int32_t stride) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* p = plane + static_cast<intptr_t>(y) * stride;
        for (int32_t x = 1; x < width - 1; ++x) {
            const int32_t a = p[x - 1], b = p[x], c = p[x + 1];
            if (Near(a, b) || Near(c, b)) p[x] = static_cast<uint8_t>(Median3(a, b, c));
        }
    }
}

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
    for (int32_t row = 0; 16 * row < height && row < 18; ++row)
        for (int32_t column = 0; 16 * column < width && column < 22; ++column) {
            const uint32_t type = records[row + 1][column + 1].mode;
            if (quantMap[row * 22 + column] <= 8 || (type < 5 && intraType[type])) continue;
            uint8_t* mb = plane + static_cast<intptr_t>(16 * row) * stride + 16 * column;
            FILT_Median1x3Thresh(mb, 16, 16, stride);
            FILT_Median3x1Thresh(mb, 16, 16, stride);
        }
}
