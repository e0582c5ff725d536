// The TIFF strip decoders' row kernels: whole pixels of 8-bit RGB and RGBA samples into 32-bit ARGB words
// (alpha first; 255 for RGB), and the PackBits runs of a row inside one window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/common/cpu_features.h"

struct TIFFRowKernels {
    // `pixels` pixels of three bytes R, G, B from src into four bytes 255, R, G, B at dst.
    void (*rgbToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
    // Four bytes R, G, B, A into A, R, G, B.
    void (*rgbaToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels);
    // The same after the horizontal predictor: each sample is the byte sum (modulo 256) of the samples of
    // its component so far, starting from sums[0..2] (R, G, B; sums[3] A), which hold the last pixel's
    // samples afterwards.
    void (*rgbPredictToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels, uint8_t* sums);
    void (*rgbaPredictToARGB)(const uint8_t* src, uint8_t* dst, size_t pixels, uint8_t* sums);
    // PackBits runs from *at (the window ending at lim) into row[filled..rowSize): every run that lies
    // whole inside the window, until the row is full; a run takes only what the row has room for (the rest
    // of a literal is left unread), -128 is passed over. *at moves past what was read; returns the new
    // filled count. Bytes past a run up to 128 past its start, and up to the row's size, may be written
    // (the runs after it write over them).
    uint32_t (*packBitsRuns)(const uint8_t** at, const uint8_t* lim, uint8_t* row, uint32_t filled,
                             uint32_t rowSize);
};

// The table for this process (plain, SSSE3 or AVX2).
const TIFFRowKernels& TIFFRows();
// Every variant, the plain one first, for the kernel tests.
const KernelFamily<TIFFRowKernels>& TIFFRowFamily();
