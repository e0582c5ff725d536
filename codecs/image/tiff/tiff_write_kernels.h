// The TIFF writer's row kernels: 32-bit ARGB pixels into the file's 8-bit R, G, B (and A) samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

struct TIFFWriteKernels {
    // `pixels` pixels of four bytes A, R, G, B from src into three bytes R, G, B at dst.
    void (*argbToRGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
    // Four bytes A, R, G, B into R, G, B, A.
    void (*argbToRGBA)(const uint8_t* src, uint8_t* dst, size_t pixels);
};

// The table for this process (plain or SSSE3).
const TIFFWriteKernels& TIFFWriteRows();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<TIFFWriteKernels>& TIFFWriteRowFamily();
