// H.264 intra prediction kernels: 16x16 luma, 8x8 chroma on the interleaved Cb/Cr plane,
// and the 4x4 and 8x8 luma predictions from a gathered edge. The plain C++ versions define
// the result; the vector versions of the same family give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

// Modes of the 16x16 table: the standard's four, then the DC forms by availability.
enum : int {
    kPred16x16Vertical = 0,
    kPred16x16Horizontal = 1,
    kPred16x16DC = 2,  // top and left
    kPred16x16Plane = 3,
    kPred16x16DCLeft = 4,
    kPred16x16DCTop = 5,
    kPred16x16DC128 = 6,
    kPred16x16Count = 7,
};

// Modes of the chroma table (intra_chroma_pred_mode order), then the DC forms by
// availability. Chroma DC works per 4x4 block: blocks 0 and 3 use both edges, block 1
// prefers the top edge, block 2 the left one.
enum : int {
    kPredChromaDC = 0,  // top and left
    kPredChromaHorizontal = 1,
    kPredChromaVertical = 2,
    kPredChromaPlane = 3,
    kPredChromaDCLeft = 4,
    kPredChromaDCTop = 5,
    kPredChromaDC128 = 6,
    kPredChromaCount = 7,
};

// Modes of the 4x4 and 8x8 tables: the standard's nine, then DC by availability.
enum : int {
    kPredNxNVertical = 0,
    kPredNxNHorizontal = 1,
    kPredNxNDC = 2,
    kPredNxNDiagonalDownLeft = 3,
    kPredNxNDiagonalDownRight = 4,
    kPredNxNVerticalRight = 5,
    kPredNxNHorizontalDown = 6,
    kPredNxNVerticalLeft = 7,
    kPredNxNHorizontalUp = 8,
    kPredNxNDCLeft = 9,
    kPredNxNDCTop = 10,
    kPredNxNDC128 = 11,
    kPredNxNCount = 12,
};

// The 16x16 and chroma kernels read their neighbours in place: the row above at
// dst - stride (dst - stride - 1 the corner, for the plane modes) and the column to the
// left at dst[y * stride - 1] (chroma: the Cb, Cr pair at dst[y * stride - 2]). A chroma
// block is 8 rows of 16 bytes, Cb and Cr alternating.
using Pred16x16Kernel = void (*)(uint8_t* dst, ptrdiff_t stride);
using PredChromaKernel = void (*)(uint8_t* dst, ptrdiff_t stride);

// The NxN kernels (N = 4 or 8) read a gathered edge of 3N + 1 samples: edge[N - 1 - y] is
// the left sample of row y, edge[N] the corner, edge[N + 1 + x] the top sample of column x
// (x up to 2N - 1, the top-right samples already substituted where missing). For the 8x8
// kernels the edge is the filtered reference.
using PredNxNKernel = void (*)(uint8_t* dst, ptrdiff_t stride, const uint8_t* edge);

// The 8x8 reference filter (FilterIntra8x8Edge below).
using FilterEdgeKernel = void (*)(const uint8_t* raw, uint8_t* filtered, bool haveLeft, bool haveTop,
                                  bool haveCorner);

struct IntraPredKernels {
    Pred16x16Kernel pred16x16[kPred16x16Count];
    PredChromaKernel predChroma[kPredChromaCount];
    PredNxNKernel pred4x4[kPredNxNCount];
    PredNxNKernel pred8x8[kPredNxNCount];
    FilterEdgeKernel filter8x8Edge;
};

const KernelFamily<IntraPredKernels>& IntraPredFamily();

// The plain table, for tests and for the encoder's reference paths.
const IntraPredKernels& IntraPredPlain();

// The 8x8 reference filter. raw is an edge laid out as above (unfiltered, top-right
// already substituted); haveLeft, haveTop and haveCorner tell which parts exist. Parts
// that do not exist are left as they are in the output.
void FilterIntra8x8Edge(const uint8_t* raw, uint8_t* filtered, bool haveLeft, bool haveTop, bool haveCorner);

}  // namespace h264
