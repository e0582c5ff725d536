// The blitter's copy routines: walks over a block bit mask that touch only the marked blocks (adjacent
// marked blocks of a row as one span), and two copiers over rectangle lists.
//
// Block bit mask: one 32-bit word per block row (native order); bit 31 is the leftmost block. A block is
// block-height rows high and block-width bytes of the walked span wide; the last block row may be shorter
// and the last block of a row narrower by the padding. Bits for blocks past the row's last block are
// ignored, so a word cannot send a span beyond the image's right edge.
//
// Pixels are bytes in memory order: 32-bit pixels A, R, G, B (or B, G, R, A for 'BGRA'), 16-bit pixels
// big-endian. A 32-bit value with an alpha (alpha value, fill pattern) is written most significant byte
// first. Nothing here allocates memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"
#include "host/core/geometry.h"

namespace blit {

// The walk shared by every mask member.
struct MaskWalk {
    const uint32_t* masks;       // one word per block row
    int32_t maskCount;           // block rows to walk
    int32_t blockHeight;         // rows
    int32_t blockWidth;          // bytes of the walked span (source pixels for the widening members)
    int32_t lastBlockRowHeight;  // rows of block row maskCount - 1
    int32_t blocksPerRow;
    int32_t lastBlockPadding;  // bytes (source pixels for the widening members) the last block lacks
};

// Each member: the destination, the source, the walk, then its own extra (alpha value first, table last).
void CopyRectsNToNBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                          const MaskWalk& walk);
void PaintNToNBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, uint32_t fillPattern, const MaskWalk& walk);
void CopyRectsNTo32ARGBBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                               const MaskWalk& walk);
void CopyRectsNTo32ARGBBitMaskSetAlpha(uint32_t alphaValue, uint8_t* dst, ptrdiff_t dstRowBytes,
                                       const uint8_t* src, ptrdiff_t srcRowBytes, const MaskWalk& walk);
void CopyRectsNTo32ARGBBitMaskMergeAlpha(uint32_t alphaValue, uint8_t* dst, ptrdiff_t dstRowBytes,
                                         const uint8_t* src, ptrdiff_t srcRowBytes, const MaskWalk& walk);
void CopyRectsNTo32ARGBBitMaskIgnoreAlpha(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                                          ptrdiff_t srcRowBytes, const MaskWalk& walk);
// remap: the 4-byte-per-index entries, 256 of them (the remap table's data after its header).
void CopyRects8To16BitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                           const MaskWalk& walk, const uint8_t* remap);
void CopyRects8To32BitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                           const MaskWalk& walk, const uint8_t* remap);
// blockWidth and lastBlockPadding count source pixels.
void CopyRects32BGRATo24BGRBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src,
                                   ptrdiff_t srcRowBytes, const MaskWalk& walk);
// Every byte: the background byte when it is not 0, else the source byte.
void CopyRects8To8MatteBitMask(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                               const uint8_t* back, ptrdiff_t backRowBytes, const MaskWalk& walk);

// A rectangle list: a 16-bit count, then that many rectangles (top, left, bottom, right) in source pixel
// coordinates, native 16-bit values. Each rectangle is clipped to the image (width x height pixels), so
// a list cannot make a copy reach outside it.
struct RectList {
    int16_t count;
    Rect rects[1];
};
void CopyRects8To8Rects(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                        const RectList* list, int32_t width, int32_t height);
void CopyRects16To16Rects(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* src, ptrdiff_t srcRowBytes,
                          const RectList* list, int32_t width, int32_t height);

// The span kernels every member ends in: plain C++, SSE2 and AVX2 variants of one kernel family, the
// widest the processor has chosen once (codecs/common/cpu_features.h).
struct SpanKernels {
    // dst[i] := (src[i] & andMask[i % 4]) | orMask[i % 4] for n bytes.
    void (*maskedCopy)(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t andMask[4],
                       const uint8_t orMask[4]);
    // dst[i] := pattern[i % 4] for n bytes.
    void (*fill)(uint8_t* dst, size_t n, const uint8_t pattern[4]);
};
const SpanKernels& Kernels();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<SpanKernels>& SpanKernelFamily();

}  // namespace blit
