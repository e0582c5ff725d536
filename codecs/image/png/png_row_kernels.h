// The PNG compressor's row kernels: the four predicting filters of a row, the sum the adaptive choice
// compares, and 32-bit ARGB pixels made into 8-bit RGB samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

struct PNGRowKernels {
    // The filter's bytes out[i], i from `from` up to n, of the row x over the row before it (prior), at a
    // distance of b bytes (from >= b for all but Up): Sub x[i] - x[i - b], Up x[i] - prior[i], Average
    // x[i] - (x[i - b] + prior[i]) / 2, Paeth x[i] less the Paeth predictor of x[i - b], prior[i] and
    // prior[i - b]; every byte modulo 256.
    using Filter = void (*)(const uint8_t* x, const uint8_t* prior, uint32_t from, uint32_t n, uint32_t b,
                            uint8_t* out);
    Filter sub, up, average, paeth;
    // The magnitudes of the n bytes read as signed numbers, summed.
    uint32_t (*cost)(const uint8_t* bytes, uint32_t n);
    // `pixels` pixels of four bytes A, R, G, B into three bytes R, G, B.
    void (*argbToRGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
};

// The table for this process (plain, SSE2 or SSSE3).
const PNGRowKernels& PNGRows();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<PNGRowKernels>& PNGRowFamily();
