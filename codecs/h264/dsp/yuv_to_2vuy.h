// 4:2:0 planes to '2vuy' (4:2:2, bytes Cb Y0 Cr Y1 per pixel pair), a row pair at a time:
// both output rows of a pair carry the pair's one chroma row. Eight kernels: plain, luma
// through a gamma table, BT.709-coded colour converted to BT.601, both, and the same four
// with a small dither whose pattern follows fixed row seeds and the picture's content.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

// luma, chroma and destination address row 0 of their planes (chroma: Cb and Cr
// alternating); rows firstRow up to lastRow (exclusive) are converted, luma from row
// firstRow and chroma from row firstRow / 2. Nothing is written when lastRow - firstRow
// is below 2; an odd last row or column is left alone. gammaTable (256 entries) is read
// by the gamma kernels only.
using Yuv420To2vuyKernel = void (*)(const uint8_t* luma, const uint8_t* chroma, int width, int firstRow,
                                    int lastRow, int lumaStride, int chromaStride, uint8_t* destination,
                                    int destinationStride, const uint8_t* gammaTable);

struct Yuv420To2vuyKernels {
    Yuv420To2vuyKernel plain;
    Yuv420To2vuyKernel gamma;
    Yuv420To2vuyKernel from709;
    Yuv420To2vuyKernel from709Gamma;
    Yuv420To2vuyKernel dither;
    Yuv420To2vuyKernel ditherGamma;
    Yuv420To2vuyKernel dither709;
    Yuv420To2vuyKernel dither709Gamma;
};

// The plain C++ versions, which define the result.
void yuv420_to_2vuy_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*, int,
                           const uint8_t*);
void yuv420_to_2vuy_gamma_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*, int,
                                 const uint8_t*);
void yuv420_to_2vuy_709to601_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*, int,
                                    const uint8_t*);
void yuv420_to_2vuy_709to601_gamma_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*,
                                          int, const uint8_t*);
void dither_420_to_2vuy_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*, int,
                               const uint8_t*);
void dither_420_to_2vuy_gamma_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*, int,
                                     const uint8_t*);
void dither_420_to_2vuy_709to601_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int, uint8_t*,
                                        int, const uint8_t*);
void dither_420_to_2vuy_709to601_gamma_Scalar(const uint8_t*, const uint8_t*, int, int, int, int, int,
                                              uint8_t*, int, const uint8_t*);

// The dither's tables: 32 row seeds (12-bit), 4144 noise bytes (0 none, 1 up, 2 down) and
// the clip table read at v + change + 1.
extern const uint32_t row_seed_LUT[32];
extern const std::array<uint8_t, 4144> MT_noise_new;
extern const std::array<uint8_t, 258> LUT_clip;

const KernelFamily<Yuv420To2vuyKernels>& Yuv420To2vuyFamily();

}  // namespace h264
