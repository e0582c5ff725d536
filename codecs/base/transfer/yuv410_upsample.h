// The row steps of the 4:1:0 chroma upsampling: a row of 16-bit chroma samples doubled across, and the
// floor of the mean of two byte rows. A plain version and one that works in 32-byte blocks (sixteen
// source samples a block, reading the first sample of the next block ahead; a tail of fewer pairwise),
// chosen once per process, each giving exactly the same bytes.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

struct YUV410UpsampleKernels {
    // out[2k] := c[k] and out[2k + 1] := (c[k] + c[k + 1]) >> 1 for k < width - 1, the last two bytes
    // c[width - 1], where c[k] is the low byte of the big-endian word at words + 2k; width at least 1.
    void (*doubleRow)(const uint8_t* words, int32_t width, uint8_t* out);
    // out[k] := (a[k] + b[k]) >> 1 for k < count.
    void (*meanRows)(const uint8_t* a, const uint8_t* b, int32_t count, uint8_t* out);
};

const KernelFamily<YUV410UpsampleKernels>& YUV410UpsampleFamily();
