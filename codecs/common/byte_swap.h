// Byte order of 16- and 32-bit units: big- and little-endian sound samples ('twos' and
// 'sowt'), 16-bit pixels, and the '2vuy' <-> 'yuvs' swizzle (Cb Y0 Cr Y1 <-> Y0 Cb Y1 Cr is a
// swap of each 16-bit pair).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/common/cpu_features.h"

struct ByteSwapKernels {
    // Reverses the two bytes of each of `count` 16-bit units from src into dst. src and
    // dst may be the same buffer; otherwise they must not overlap. No alignment needed.
    void (*swap16)(const uint8_t* src, uint8_t* dst, size_t count);
    // The same for the four bytes of each 32-bit unit.
    void (*swap32)(const uint8_t* src, uint8_t* dst, size_t count);
};

// The table for this process (plain, SSSE3 or AVX2).
const ByteSwapKernels& ByteSwap();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<ByteSwapKernels>& ByteSwapFamily();
