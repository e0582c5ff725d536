// Row kernels of the raw copy procedures: the widest variant the processor has, chosen once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace raw {

struct RawRowKernels {
    // count 24RGB pixels (bytes R, G, B) into 32ARGB pixels (bytes 0xFF, R, G, B). No alignment needed;
    // the buffers do not overlap.
    void (*rgb24ToArgb)(const uint8_t* src, uint8_t* dst, size_t count);
};

const RawRowKernels& RawRows();
const KernelFamily<RawRowKernels>& RawRowFamily();

}  // namespace raw
