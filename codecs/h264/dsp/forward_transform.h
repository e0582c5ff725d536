// The encoder's forward integer transforms with quantisation: the 4x4 transform of a
// macroblock's sixteen luma blocks, the 8x8 transform of one block and the Hadamard
// transform (halved) of an Intra_16x16 macroblock's DC coefficients; level = sign(c) x
// min(32767, (|c| x mf + add) >> qbits) per raster position, mf by raster position (the
// weighting already in it), add the dead zone's rounding term.
// The plain version is the library's forward transform and quantiser (recon/lossify.h)
// applied block by block and defines the result for every 16-bit input; the vector versions
// compute the transform in 32 bits and the products in 64, and equal it.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

struct ForwardKernels {
    // residual 16x16 (rows 16 apart); out 16 blocks of 16 levels in raster order, blocks in
    // luma4x4BlkIdx order. qbits 15-23, add < 2^qbits.
    void (*fwdQuant4x4Mb)(const int16_t* residual, const uint32_t* mf, uint32_t add, int qbits, int16_t* out);
    // residual 8x8 (rows `stride` apart); mf 64 and out 64 levels in raster order. qbits
    // 16-24, add < 2^qbits.
    void (*fwdQuant8x8)(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                        int16_t* out);
    // dc 16 DC coefficients by block raster position (each at most 16 x 2^15 in magnitude);
    // out 16 levels in raster order, one multiplier for all. qbits 16-24, add < 2^qbits.
    void (*hadamardQuantDc)(const int32_t* dc, uint32_t mf, uint32_t add, int qbits, int16_t* out);
    // One 4x4 block: residual rows `stride` apart; mf 16 and out 16 levels in raster order.
    // qbits 15-23, add < 2^qbits. Returns whether a level is non-zero.
    int (*fwdQuant4x4)(const int16_t* residual, int stride, const uint32_t* mf, uint32_t add, int qbits,
                       int16_t* out);
};

const KernelFamily<ForwardKernels>& ForwardKernelFamily();
ForwardKernels ForwardKernelsSse2();
ForwardKernels ForwardKernelsAvx2();

}  // namespace h264
