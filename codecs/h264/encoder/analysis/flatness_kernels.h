// The flatness analysis's per-macroblock kernels: the four luma 8x8 blocks' costs along their
// 32-sample paths, and the test of the macroblock's chroma (both channels' left and right
// blocks, halved differences, flat at 127 or less a channel), and the sums of a row that the
// correlation of two pictures is made of. The plain versions define the
// results; the vector versions equal them for every input. Neither reads outside the
// macroblock's 16x16 luma or its 8 rows of 16 chroma bytes.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

struct FlatnessKernels {
    // costs[k] for the 8x8 blocks top-left, top-right, bottom-left, bottom-right.
    void (*lumaCosts)(const uint8_t* luma, int32_t stride, uint32_t costs[4]);
    // 1 when the chroma at the macroblock's first byte (Cb and Cr alternating) is flat.
    int (*chromaFlat)(const uint8_t* chroma, int32_t stride);
    // The correlation's sums over a row of width samples of a and b, added to sums: a, b,
    // a x a, b x b and a x b.
    void (*correlationSums)(const uint8_t* a, const uint8_t* b, int32_t width, uint64_t sums[5]);
};

const KernelFamily<FlatnessKernels>& FlatnessKernelFamily();
const FlatnessKernels& FlatnessKernelsPlain();
FlatnessKernels FlatnessKernelsSse2();

}  // namespace h264
