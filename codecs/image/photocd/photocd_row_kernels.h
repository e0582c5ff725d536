// The Photo CD converter's row kernels: PhotoYCC samples (luma and the two chroma samples of each pixel,
// already upsampled) into 32-bit pixels, as the luma-and-chroma tables and the green table give them, and
// the two-times chroma interpolators (n source samples; the last one is its own right neighbour).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

struct PhotoCDRowKernels {
    // `pixels` pixels into four bytes each at dst: 255, R, G, B.
    void (*yccToARGB)(uint8_t* dst, const uint8_t* y, const uint8_t* c1, const uint8_t* c2, size_t pixels);
    // The same with green as the converter computes it without the green table: the luma entry plus the
    // C1 and C2 entries each multiplied by its green share with FixMul's rounding (halves away from zero).
    void (*yccToARGBFixMul)(uint8_t* dst, const uint8_t* y, const uint8_t* c1, const uint8_t* c2,
                            size_t pixels);
    // 2n samples of s doubled across: each sample, then the rounded mean with its right neighbour.
    void (*interpX)(const uint8_t* s, uint8_t* out, int n);
    // The sample row between a and b doubled across: the rounded mean of each pair of a and b, then the
    // rounded mean of the four samples of two neighbouring pairs.
    void (*interpMid)(const uint8_t* a, const uint8_t* b, uint8_t* out, int n);
    // `pixels` luma samples into 8-bit grey: 255 less the range-limited luma (the grey table's values).
    void (*yToGrey)(uint8_t* dst, const uint8_t* y, size_t pixels);
};

// The table for this process (plain, SSE2 or AVX2).
const PhotoCDRowKernels& PhotoCDRows();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<PhotoCDRowKernels>& PhotoCDRowFamily();
