// The motion search's sum-of-absolute-differences kernels: 16x16, 8x8 quadrant and 4x4
// block SADs of 8-bit luma, the sum of absolute values of a 16-bit residual, the
// two-channel sum of absolute 4x4 means of a chroma residual, and two forms the window
// search calls per point (four candidates' 16x16 SADs at once, the sixteen 4x4 SADs of one
// candidate read in place in the reference), the bounded SAD against the mean of two
// blocks, and a macroblock's texture (the SAD of its 4x4 blocks against their own means).
//
// Unless a stride is given, a block is 16x16 with rows 16 bytes apart. Sixteen 4x4 values
// are stored in luma 4x4 block order (the four blocks of each 8x8 quadrant in raster
// order, quadrants top-left, top-right, bottom-left, bottom-right); four 8x8 values in
// quadrant order. No kernel keeps state; all may run on any thread at once. The plain
// versions define the results, and the vector versions equal them for every input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

struct SadKernels {
    // MoEstCalRawSadForEach4x4: cur rows `stride` apart (in place in a picture), pred
    // 16x16; each value clamped to 32767.
    void (*rawSadForEach4x4)(const uint8_t* cur, uint32_t stride, const uint8_t* pred, uint16_t* out);
    // MoEstCal4x4RawSADsMb: the 4x4 SADs of the quadrants whose mask word is non-zero
    // (null: all four); the other quadrants' entries are left as they are.
    void (*raw4x4SadsMasked)(const uint8_t* cur, const uint8_t* pred, const uint32_t* mask, uint16_t* out);
    // MoEstCal8x8RawSADsMb.
    void (*raw8x8Sads)(const uint8_t* cur, const uint8_t* pred, uint16_t* out);
    // CalSAD_vu8_16x16 (16-bit result, 65535 at most) and BlockDiff2 (32-bit).
    uint16_t (*sad16x16)(const uint8_t* a, const uint8_t* b);
    uint32_t (*blockDiff2)(const uint8_t* a, const uint8_t* b);
    // MoEstCalSAD_vs16x16: sum of |r| over 256 values, clamped to 0x7FFFFFFF.
    int32_t (*sumAbsResidual16x16)(const int16_t* residual);
    // MoEstCalSumOfAbsMeanOfEach4x4SeparateChannel_vs16x8: 8 rows of 16 values, channel A
    // at even positions, B at odd; per channel (|s0| + |s1| + |s2| + |s3|) >> 4 of its
    // four 4x4 block sums.
    void (*sumAbsMeanOf4x4TwoChannels)(const int16_t* residual, uint32_t* channelA, uint32_t* channelB);
    // The 16x16 SADs of cur (16x16) against four candidates whose rows are refStride apart.
    void (*sad16x16FourCandidates)(const uint8_t* cur, const uint8_t* const* candidates, ptrdiff_t refStride,
                                   uint32_t* out);
    // The sixteen 4x4 SADs of cur (16x16) against one candidate read in place (rows
    // refStride apart), in 4x4 block order; no value exceeds 4080.
    void (*sixteen4x4SadsInPlace)(const uint8_t* cur, const uint8_t* candidate, ptrdiff_t refStride,
                                  uint16_t* out);
    // The SAD of a width x height block (each 4, 8 or 16) of a (rows aStride apart) against
    // b (rows bStride apart), for searches that only need to know whether a point beats the
    // best so far: the sum is looked at after every band of four rows and returned as it
    // stands at the first band where it has reached limit. So the result is the exact SAD
    // when that is below limit and otherwise some value of at least limit, the same value
    // from every variant. Other sizes give 0xFFFFFFFF.
    uint32_t (*blockSadBelow)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                              uint32_t width, uint32_t height, uint32_t limit);
    // blockSadBelow of a against the rounded mean (x + y + 1) >> 1 of the blocks x at b and y
    // at c (rows bStride and cStride apart): the cost of a quarter-sample point or of a
    // bi-predictive block, the mean never stored. Other sizes give 0xFFFFFFFF.
    uint32_t (*meanSadBelow)(const uint8_t* a, ptrdiff_t aStride, const uint8_t* b, ptrdiff_t bStride,
                             const uint8_t* c, ptrdiff_t cStride, uint32_t width, uint32_t height, uint32_t limit);
    // A row of a window search: out[i] = the SAD of cur's width x height block (rows curStride
    // apart) against the block at ref + i (rows refStride apart) for i < count (at most 64;
    // sizes 4, 8 or 16 each, else nothing is written). Each row of ref is read from ref up to
    // 16 bytes past the last block's end (ref + count - 1 + width + 16), no further.
    void (*windowRowSads)(const uint8_t* cur, ptrdiff_t curStride, const uint8_t* ref, ptrdiff_t refStride,
                          uint32_t width, uint32_t height, uint32_t count, uint16_t* out);
    // The texture of a 16x16 luma block (rows stride apart): the sum over its sixteen 4x4
    // blocks of |sample - m|, m the block's rounded mean (sum + 8) >> 4; the sixteen m summed
    // into *meanSum.
    uint32_t (*texture16x16)(const uint8_t* luma, ptrdiff_t stride, uint32_t* meanSum);
};

const KernelFamily<SadKernels>& SadKernelFamily();
const SadKernels& SadKernelsPlain();

// The vector tables (null entries keep the plain kernel), for the family's variants.
SadKernels SadKernelsSse2();
SadKernels SadKernelsAvx2();

}  // namespace h264
