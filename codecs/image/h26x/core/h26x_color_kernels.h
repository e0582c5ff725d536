// The rows of the 4:2:0 converters, as a kernel family (plain C++ and SSE2).
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

struct ColorTables;

struct H26xColorKernels {
    // `pairs` 4:2:2 words Y0, Cb, Y1, Cr from one luma row and its chroma rows; `flip` is XORed
    // into both chroma bytes (0x80 for 'yuvu').
    void (*interleaveRow)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t pairs,
                          uint8_t flip);
    // Two luma rows and their chroma row, `groups` 2x2 groups, to 32-bit ARGB and 24-bit RGB.
    void (*yuvToARGBPair)(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* d0,
                          uint8_t* d1, int32_t groups, const ColorTables* t, const uint8_t* clip);
    void (*yuvToRGBPair)(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, uint8_t* d0,
                         uint8_t* d1, int32_t groups, const ColorTables* t, const uint8_t* clip);
};

const KernelFamily<H26xColorKernels>& H26xColorFamily();
