// The deblocking of one picture, macroblock by macroblock: the boundary strengths of a
// macroblock's edges from what the slice jobs recorded (the 4x4 descriptor grid and the
// per-macroblock descriptors, the nonzero-residual words, intra, transform-size and field
// states, the slice table's filter controls and references), and the edge filters in the
// standard's order (luma vertical edges left to right, then horizontal edges top to
// bottom, then chroma likewise), on frame lines, field lines of field pictures, and the
// frame and field macroblock pairs of MBAFF frames with their mixed edges.
//
// Strengths read no sample, so the strengths of several rows may be computed at once;
// filtering changes the three lines on each side of an edge, so macroblocks are filtered
// one at a time in address order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/h264/dsp/deblock_kernels.h"

namespace h264 {

struct LoopFilterInfo;
struct FrameMotionVectorCache;

// The strengths of one macroblock's edges.
struct MbEdgeStrengths {
    uint8_t v[4][16];  // vertical edges x = 0, 4, 8, 12, by luma line
    uint8_t h[4][4];   // horizontal edges y = 0, 4, 8, 12, by 4 columns
    uint8_t top2[4];   // a frame macroblock under a field pair: the bottom field's top edge
    uint8_t flags;
};

enum : uint8_t {
    kEdgeSkip = 1,           // the macroblock's slice does not filter
    kEdgeLeft = 2,           // the left macroblock edge is filtered
    kEdgeTop = 4,            // the top macroblock edge is filtered
    kEdgeLeftMixed = 8,      // MBAFF: the left pair is of the other kind (strength by line)
    kEdgeTopTwoFields = 16,  // MBAFF: a frame macroblock under a field pair (h[0] top field, top2 bottom)
};

// The edge parameters of one average quantiser: alpha, beta and tC0 by boundary strength
// (-1 for strength 0, unused for 4); eight bytes, so that a look-up indexes by a shift.
struct alignas(8) DeblockEdgeQ {
    uint8_t alpha, beta;
    int8_t tc[5];
};
// Those of every average quantiser for the slice offsets a filtering thread met last, by
// any byte a quantiser array holds (above 51 as 51), so that no look-up clips its index.
struct DeblockQuantCache {
    int alphaOffset = 1000, betaOffset = 1000;  // none yet
    DeblockEdgeQ q[256];
};

// One picture as the filter sees it.
struct DeblockPicture {
    const LoopFilterInfo* lf;
    const FrameMotionVectorCache* motion;
    uint8_t* luma;  // top-left sample of the picture (of the field, in field pictures)
    uint8_t* chroma;
    ptrdiff_t lumaStride;  // from a line of the picture to the next (two frame lines for a field)
    ptrdiff_t chromaStride;
    bool lumaOnly;
    // Every macroblock filtered as disable_deblocking_filter_idc 0 with offsets 0 (the
    // display filter of streams coded without the loop filter).
    bool standardFilter;
    const DeblockKernels* kernels;
    // The calling thread's own cache (null: the parameters are made for each macroblock).
    DeblockQuantCache* quantCache;
};

// The strengths of one macroblock, per macroblock with early outs on edge words.
void Deblock_ComputeStrengths(const DeblockPicture& pic, uint32_t mbAddr, MbEdgeStrengths* s);
// The same edge by edge, as the standard states it: the reference the fast computation is
// tested against.
void Deblock_ComputeStrengthsPlain(const DeblockPicture& pic, uint32_t mbAddr, MbEdgeStrengths* s);
void Deblock_FilterMacroblock(const DeblockPicture& pic, uint32_t mbAddr, const MbEdgeStrengths& s);
// The same for the macroblocks first .. end - 1, strengths indexed by macroblock address.
void Deblock_ComputeStrengthsOfRange(const DeblockPicture& pic, uint32_t first, uint32_t end,
                                     MbEdgeStrengths* strengths);
void Deblock_FilterRange(const DeblockPicture& pic, uint32_t first, uint32_t end,
                         const MbEdgeStrengths* strengths);

}  // namespace h264
