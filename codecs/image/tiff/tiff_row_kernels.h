// The TIFF strip decoders' row kernels: whole pixels of 8-bit RGB and RGBA samples into 32-bit ARGB words
// (alpha first; 255 for RGB).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

struct TIFFRowKernels {
    // `pixels` pixels of three bytes R, G, B from src into four bytes 255, R, G, B at dst.
    void (*rgbToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
    // Four bytes R, G, B, A into A, R, G, B.
    void (*rgbaToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
};

// The table for this process (plain or SSSE3).
const TIFFRowKernels& TIFFRows();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<TIFFRowKernels>& TIFFRowFamily();
