// The encoder's forward 4x4 integer transform with quantisation of a macroblock's sixteen
// luma blocks: level = sign(c) x min(32767, (|c| x mf + add) >> qbits) per raster position,
// mf by raster position (the weighting already in it), add the dead zone's rounding term.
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
};

const KernelFamily<ForwardKernels>& ForwardKernelFamily();
ForwardKernels ForwardKernelsSse2();
ForwardKernels ForwardKernelsAvx2();

}  // namespace h264
