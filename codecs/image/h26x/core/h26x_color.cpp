/*
 * Converts pictures between planar 4:2:0 luma and chroma and packed RGB or 4:2:2, in both
 * directions. COLOR_Init fills one set of lookup tables, for decoding or for encoding, and the RGB
 * routines need the set of their own direction; the 4:2:2 routines use no tables. Towards packed
 * pixels, the code here walks the picture and hands rows to kernels taken from H26xColorFamily.
 * Towards planes, the conversion is done here on 2x2 pixel groups, after which the planes are
 * padded and the caller's width and height are rounded up to multiples of 16. The tables stay in
 * the caller's slot until COLOR_Kill.
 */
#include "codecs/image/h26x/core/h26x_color.h"

#include <algorithm>
#include <cstring>

#include "codecs/image/h26x/core/h26x_color_kernels.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_state.h"
#include "host/core/endian.h"

namespace {

constexpr OSType kYUVU = 0x79757675;  // 'yuvu'

// ((float)i - centre) x c in double precision, to single precision, plus 0.5 by its sign, to
// single precision again, truncated.
int16_t Rounded(int32_t i, int32_t centre, float c) {
    const float product = static_cast<float>((static_cast<double>(static_cast<float>(i)) - centre) * c);
    // The cast truncates towards zero, so the half must carry the product's sign to round to
    // nearest. For i = 0, centre 16 and c = 1.164383 the product is -18.63, which becomes -19.13
    // and then -19; adding +0.5 would give -18.
    const float biased = static_cast<float>(product + (product >= 0 ? 0.5 : -0.5));
    return static_cast<int16_t>(biased);
}

// (float)i x c + bias in single precision, truncated.
int32_t Truncated(int32_t i, float c, float bias) {
    // The bias chooses the rounding: 0.5 rounds a non-negative product to nearest, 0 rounds it
    // down.
    return static_cast<int32_t>(static_cast<float>(i) * c + bias);
}

}  // namespace

// A slot that is already filled is left as it is, whatever the mode. The record goes into the slot
// before its tables are allocated, so after kH26xNoMemory the caller still reaches it there and
// COLOR_Kill can free it.
VYStatus COLOR_Init(ColorTables** slot, int32_t mode) {
    if (*slot) return kErrNone;
    auto* t = static_cast<ColorTables*>(MEM_NewSysClear(sizeof(ColorTables)));
    if (!t) return kH26xNoMemory;
    *slot = t;
    if (mode == kH26xDecoderMode) {
        // Five tables of 256 entries share one block, so one pointer frees them all. The entries
        // are 16-bit because they go below 0 and above 255: yToRGB runs from -19 to 278.
        t->decodeBlock = static_cast<int16_t*>(MEM_NewSys(5 * 256 * sizeof(int16_t)));
        if (!t->decodeBlock) return kH26xNoMemory;
        t->yToRGB = t->decodeBlock;
        t->crToR = t->yToRGB + 256;
        t->cbToG = t->crToR + 256;
        t->crToG = t->cbToG + 256;
        t->cbToB = t->crToG + 256;
        for (int32_t i = 0; i < 256; ++i) {
            t->yToRGB[i] = Rounded(i, 16, 1.164383f);
            t->crToR[i] = Rounded(i, 128, 1.596027f);
            // Green falls as Cb and Cr rise; this table and crToG hold the size of that fall
            // without its minus sign.
            t->cbToG[i] = Rounded(i, 128, 0.391762f);
            t->crToG[i] = Rounded(i, 128, 0.812968f);
            t->cbToB[i] = Rounded(i, 128, 2.017232f);
        }
    } else if (mode == kH26xEncoderMode) {
        t->lumaBlock = static_cast<uint8_t*>(MEM_NewSys(3 * 256));
        if (!t->lumaBlock) return kH26xNoMemory;
        t->rToY = t->lumaBlock;
        t->gToY = t->rToY + 256;
        t->bToY = t->gToY + 256;
        for (int32_t i = 0; i < 256; ++i) {
            // The 16.5 is the luma offset of 16 plus the rounding half, so the offset enters each
            // sum once, through red. Black gives 16 + 0 + 0 = 16 and white 81 + 129 + 25 = 235, so
            // a sum of the three entries fits a byte.
            t->rToY[i] = static_cast<uint8_t>(Truncated(i, 0.256788f, 16.5f));
            t->gToY[i] = static_cast<uint8_t>(Truncated(i, 0.504129f, 0.5f));
            t->bToY[i] = static_cast<uint8_t>(Truncated(i, 0.097906f, 0.5f));
        }
        // These tables are indexed by the sum of four samples, at most 4 x 255 = 1020, hence 1024
        // entries. Their values are therefore four times the chroma scale, which RGBChroma shifts
        // away.
        t->chromaBlock = static_cast<int16_t*>(MEM_NewSys(6 * 1024 * sizeof(int16_t)));
        if (!t->chromaBlock) return kH26xNoMemory;
        // The order must match the coefficients in c, entry by entry.
        int16_t** tables[] = {&t->rToCb, &t->gToCb, &t->bToCb, &t->rToCr, &t->gToCr, &t->bToCr};
        constexpr float c[] = {0.148223f, 0.290993f, 0.439216f, 0.439216f, 0.367788f, 0.071427f};
        for (int k = 0; k < 6; ++k) {
            *tables[k] = t->chromaBlock + 1024 * k;
            for (int32_t s = 0; s < 1024; ++s) (*tables[k])[s] = static_cast<int16_t>(Truncated(s, c[k], 0.0f));
        }
    }
    return kErrNone;
}

// Clearing the slot matters because COLOR_Init takes any non-null slot as ready. A second call
// finds null and frees nothing.
VYStatus COLOR_Kill(ColorTables** slot) {
    if (ColorTables* t = *slot) {
        MEM_Dispose(t->decodeBlock);
        MEM_Dispose(t->lumaBlock);
        MEM_Dispose(t->chromaBlock);
        MEM_Dispose(t);
    }
    *slot = nullptr;
    return kErrNone;
}

namespace {

// Draws whole 8x8 blocks only, with bytes as the size of a destination pixel. A width of 20 gives
// two blocks, and columns 16 to 19 are left untouched, as are rows beyond the last multiple of 8.
// The skip map has one byte per block; a nonzero byte keeps the destination's pixels, and a null
// map draws every block.
template <int bytes>
void Y2R(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t stride, int32_t width,
         int32_t height, int32_t dstRowBytes, const ColorTables* t, const uint8_t* clip, const uint8_t* skipMap) {
    if (height < 8) return;
    const int32_t chromaStride = stride / 2;
    const int32_t blocks = width / 8;
    const H26xColorKernels& kernels = H26xColorFamily().Get();
    const auto pair = bytes == 4 ? kernels.yuvToARGBPair : kernels.yuvToRGBPair;
    for (int32_t br = 0; br < height / 8; ++br) {
        const uint8_t* skip = skipMap ? skipMap + br * kSkipMapStride : nullptr;
        // Runs of blocks that are not skipped, converted a row pair at a time.
        for (int32_t first = 0; first < blocks;) {
            if (skip && skip[first]) {
                ++first;
                continue;
            }
            // Neighbouring blocks are joined to make fewer kernel calls. With five blocks and skip
            // bytes 0 0 1 0 0 the runs are blocks 0-1 and 3-4.
            int32_t end = first + 1;
            while (end < blocks && !(skip && skip[end])) ++end;
            for (int32_t r = 0; r < 8; r += 2) {
                const int32_t row = 8 * br + r;
                const uint8_t* y0 = y + row * stride + 8 * first;
                // One chroma line serves both luma rows of the pair, and a block is 4 chroma
                // samples wide against 8 luma samples.
                const uint8_t* u = cb + (row / 2) * chromaStride + 4 * first;
                const uint8_t* v = cr + (row / 2) * chromaStride + 4 * first;
                uint8_t* d0 = dst + static_cast<intptr_t>(row) * dstRowBytes + bytes * 8 * first;
                // The count is in chroma samples, 4 per block, each covering two pixels of both
                // rows.
                pair(y0, y0 + stride, u, v, d0, d0 + dstRowBytes, 4 * (end - first), t, clip);
            }
            first = end;
        }
    }
}

}  // namespace

void COLOR_Y2R32(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t stride, int32_t width,
                 int32_t height, int32_t dstRowBytes, const ColorTables* t, const uint8_t* clip,
                 const uint8_t* skipMap) {
    Y2R<4>(y, cb, cr, dst, stride, width, height, dstRowBytes, t, clip, skipMap);
}

void COLOR_Y2R24(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t stride, int32_t width,
                 int32_t height, int32_t dstRowBytes, const ColorTables* t, const uint8_t* clip,
                 const uint8_t* skipMap) {
    Y2R<3>(y, cb, cr, dst, stride, width, height, dstRowBytes, t, clip, skipMap);
}

void COLOR_Y420uToY422(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t stride,
                       int32_t width, int32_t height, int32_t dstRowBytes, OSType format) {
    // An odd last row or column is not converted, so below two of either there is nothing to do.
    if (height <= 1 || width <= 1) return;
    // The kernel gets 0x80 for 'yuvu' and 0 for every other format, the same two masks
    // COLOR_Y422ToY420u applies to its source.
    const uint8_t flip = format == kYUVU ? 0x80 : 0x00;
    const int32_t pairs = width / 2;
    const H26xColorKernels& kernels = H26xColorFamily().Get();
    for (int32_t r = 0; r + 1 < height; r += 2) {
        const uint8_t* y0 = y + r * stride;
        const uint8_t* u = cb + (r / 2) * (stride / 2);
        const uint8_t* v = cr + (r / 2) * (stride / 2);
        uint8_t* d = dst + static_cast<intptr_t>(r) * dstRowBytes;
        // Both rows of the pair take the same chroma line: it is repeated, not interpolated.
        kernels.interleaveRow(y0, u, v, d, pairs, flip);
        kernels.interleaveRow(y0 + stride, u, v, d + dstRowBytes, pairs, flip);
    }
}

// Pads one row pair: two luma rows and one row of each chroma plane. The count is in luma columns.
// The early return also keeps a negative count from becoming a huge size in memset.
void COLOR_ExtendRight(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t stride, int32_t count) {
    if (count <= 0) return;
    std::memset(y, 128, static_cast<size_t>(count));
    std::memset(y + stride, 128, static_cast<size_t>(count));
    std::memset(cb, 128, static_cast<size_t>(count / 2));
    std::memset(cr, 128, static_cast<size_t>(count / 2));
}

// The columns include the padding on the right, so the corner below it is filled too. Chroma gets
// half the rows and half the columns, and a count of 0 writes nothing.
void COLOR_ExtendDownward(uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t stride, int32_t columns, int32_t count) {
    for (int32_t r = 0; r < count; ++r) std::memset(y + r * stride, 128, static_cast<size_t>(columns));
    for (int32_t r = 0; r < count / 2; ++r) {
        std::memset(cb + r * (stride / 2), 128, static_cast<size_t>(columns / 2));
        std::memset(cr + r * (stride / 2), 128, static_cast<size_t>(columns / 2));
    }
}

namespace {

struct RGB {
    int32_t r, g, b;
};

// The walk every source converter shares: row pairs and column pairs (the last single row or
// column used twice), luma per pixel, chroma per 2x2 group, then the padding.
template <typename Pixel, typename Chroma>
void ToPlanes(Pixel pixel, Chroma chroma, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
              int32_t stride, int32_t maxRows, const ColorTables* t) {
    // Clipping to the stride and to maxRows bounds what is read and written. The padding on the
    // right also stays within the row when the stride is a multiple of 16.
    const int32_t columns = std::min(*width, stride);
    const int32_t rows = std::min(*height, maxRows);
    const int32_t chromaStride = stride / 2;
    const int32_t doneColumns = columns + (columns & 1);
    // The mask is 14, not 15, because an odd last column has already been written twice and
    // counted in doneColumns. For 21 columns, doneColumns is 22 and right is 10, which makes 32.
    const int32_t right = (-columns) & 14;
    int32_t r = 0;
    for (; r < rows; r += 2) {
        const int32_t r1 = r + 1 < rows ? r + 1 : r;
        uint8_t* yRow = y + r * stride;
        uint8_t* u = cb + (r / 2) * chromaStride;
        uint8_t* v = cr + (r / 2) * chromaStride;
        for (int32_t c = 0; c < columns; c += 2) {
            const int32_t c1 = c + 1 < columns ? c + 1 : c;
            const RGB p[4] = {pixel(r, c), pixel(r, c1), pixel(r1, c), pixel(r1, c1)};
            uint8_t lumas[4];
            for (int k = 0; k < 4; ++k) lumas[k] = static_cast<uint8_t>(t->rToY[p[k].r] + t->gToY[p[k].g] + t->bToY[p[k].b]);
            yRow[c] = lumas[0];
            yRow[c + 1] = lumas[1];
            yRow[stride + c] = lumas[2];
            yRow[stride + c + 1] = lumas[3];
            chroma(p, u + c / 2, v + c / 2);
        }
        COLOR_ExtendRight(yRow + doneColumns, u + doneColumns / 2, v + doneColumns / 2, stride, right);
    }
    const int32_t doneRows = rows + (rows & 1);
    COLOR_ExtendDownward(y + doneRows * stride, cb + (doneRows / 2) * chromaStride,
                         cr + (doneRows / 2) * chromaStride, stride, doneColumns + right, (-rows) & 14);
    *width += (-*width) & 15;
    *height += (-*height) & 15;
}

// Averages the group and converts it in one step. Of the 513, 512 is the chroma centre of 128 at
// four times scale and 1 is for rounding. For four white pixels Cb is (448 - 151 - 296 + 513) >> 2
// = 128; four pure blue ones give (448 + 513) >> 2 = 240.
void RGBChroma(const ColorTables* t, const RGB* p, uint8_t* u, uint8_t* v) {
    const int32_t sr = p[0].r + p[1].r + p[2].r + p[3].r;
    const int32_t sg = p[0].g + p[1].g + p[2].g + p[3].g;
    const int32_t sb = p[0].b + p[1].b + p[2].b + p[3].b;
    *u = static_cast<uint8_t>((t->bToCb[sb] - t->rToCb[sr] - t->gToCb[sg] + 513) >> 2);
    *v = static_cast<uint8_t>((t->rToCr[sr] - t->gToCr[sg] - t->bToCr[sb] + 513) >> 2);
}

// Supplies the chroma step for all RGB sources, so a converter only has to give a function that
// reads the pixel at a row and column.
template <typename Pixel>
void RGBToPlanes(Pixel pixel, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height, int32_t stride,
                 int32_t maxRows, const ColorTables* t) {
    ToPlanes(pixel, [t](const RGB* p, uint8_t* u, uint8_t* v) { RGBChroma(t, p, u, v); }, y, cb, cr, width, height,
             stride, maxRows, t);
}

}  // namespace

void COLOR_R2Y32(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t stride, int32_t maxRows, int32_t srcRowBytes, const ColorTables* t) {
    RGBToPlanes(
        [=](int32_t r, int32_t c) {
            const uint8_t* p = src + static_cast<intptr_t>(r) * srcRowBytes + 4 * c;
            // Byte 0 of the four is not read; red, green and blue follow it.
            return RGB{p[1], p[2], p[3]};
        },
        y, cb, cr, width, height, stride, maxRows, t);
}

void COLOR_R2Y24(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t stride, int32_t maxRows, int32_t srcRowBytes, const ColorTables* t) {
    RGBToPlanes(
        [=](int32_t r, int32_t c) {
            const uint8_t* p = src + static_cast<intptr_t>(r) * srcRowBytes + 3 * c;
            return RGB{p[0], p[1], p[2]};
        },
        y, cb, cr, width, height, stride, maxRows, t);
}

void COLOR_R2Y16(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                 int32_t stride, int32_t maxRows, int32_t srcRowPixels, const ColorTables* t) {
    RGBToPlanes(
        [=](int32_t r, int32_t c) {
            // The row step is in pixels here, unlike in the 24- and 32-bit converters, so row and
            // column are added before doubling to bytes.
            const uint16_t w = LoadBE16(src + 2 * (static_cast<intptr_t>(r) * srcRowPixels + c));
            // Each 5-bit value is scaled by 8 to index the 256-entry tables, and the top bit is
            // dropped. Full scale is 248, so 0x7FFF gives luma 80 + 125 + 24 = 229.
            return RGB{((w >> 10) & 31) * 8, ((w >> 5) & 31) * 8, (w & 31) * 8};
        },
        y, cb, cr, width, height, stride, maxRows, t);
}

void COLOR_Y422ToY420u(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int32_t* width, int32_t* height,
                       int32_t stride, int32_t maxRows, int32_t srcRowBytes, int32_t chromaFlag) {
    const int32_t columns = std::min(*width, stride);
    const int32_t rows = std::min(*height, maxRows);
    const int32_t chromaStride = stride / 2;
    // Chroma groups per row, counting the half-used one of an odd width.
    const int32_t n = (columns + 1) / 2;
    const int32_t doneColumns = columns + (columns & 1);
    const int32_t right = (-columns) & 14;
    // Flipping the top bit turns chroma centred on 0 into chroma centred on 128: 0x00 becomes 0x80
    // and 0xFF becomes 0x7F.
    const uint8_t flip = chromaFlag == 2 ? 0x80 : 0x00;
    for (int32_t r = 0; r < rows; r += 2) {
        const int32_t r1 = r + 1 < rows ? r + 1 : r;
        const uint8_t* s0 = src + static_cast<intptr_t>(r) * srcRowBytes;
        const uint8_t* s1 = src + static_cast<intptr_t>(r1) * srcRowBytes;
        uint8_t* yRow = y + r * stride;
        uint8_t* u = cb + (r / 2) * chromaStride;
        uint8_t* v = cr + (r / 2) * chromaStride;
        for (int32_t c = 0; c < columns; c += 2) {
            const int32_t c1 = c + 1 < columns ? c + 1 : c;
            // Luma sits in the even bytes and is copied unchanged; an odd last row or column is
            // used twice, as in ToPlanes.
            yRow[c] = s0[2 * c];
            yRow[c + 1] = s0[2 * c1];
            yRow[stride + c] = s1[2 * c];
            yRow[stride + c + 1] = s1[2 * c1];
        }
        // The 4:2:2 group k holds Cb at byte 4k + 1 and Cr at 4k + 3.
        for (int plane = 0; plane < 2; ++plane) {
            uint8_t* out = plane == 0 ? u : v;
            const int32_t at = plane == 0 ? 1 : 3;
            // Adds the two source rows of one group, so its result is twice the chroma scale.
            auto sum = [&](int32_t k) { return (s0[4 * k + at] ^ flip) + (s1[4 * k + at] ^ flip); };
            // Weights this group 3 to 1 against the next; with the doubled sums the weights total
            // 8, and 4 rounds. Sums of 200 and 240 give (600 + 240 + 4) >> 3 = 105.
            for (int32_t k = 0; k + 1 < n; ++k) out[k] = static_cast<uint8_t>((3 * sum(k) + sum(k + 1) + 4) >> 3);
            // The last group has no right neighbour, so it takes the rounded mean of its two rows.
            // The test keeps an empty row from writing before the plane.
            if (n > 0) out[n - 1] = static_cast<uint8_t>((sum(n - 1) + 1) >> 1);
        }
        COLOR_ExtendRight(yRow + doneColumns, u + doneColumns / 2, v + doneColumns / 2, stride, right);
    }
    // The planes must end up padded just as ToPlanes leaves them, so this arithmetic has to change
    // together with the code there.
    const int32_t doneRows = rows + (rows & 1);
    COLOR_ExtendDownward(y + doneRows * stride, cb + (doneRows / 2) * chromaStride,
                         cr + (doneRows / 2) * chromaStride, stride, doneColumns + right, (-rows) & 14);
    *width += (-*width) & 15;
    *height += (-*height) & 15;
}
