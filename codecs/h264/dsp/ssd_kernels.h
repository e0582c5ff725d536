// Sums of squared differences of the encoder's rate-distortion costs: of two 16-bit
// residuals (each difference taken in 16-bit two's complement), of one residual's values,
// and of two 8-bit pixel blocks (saturating at 0xFFFFFFFF). Residual sums wrap at 32 bits.
// The plain versions define the results; the vector versions equal them for every input.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

struct SsdKernels {
    // count a multiple of 8.
    uint32_t (*residualSsd)(const int16_t* a, const int16_t* b, int count);
    uint32_t (*residualEnergy)(const int16_t* a, int count);
    // count a multiple of 16.
    uint32_t (*pixelSsd)(const uint8_t* a, const uint8_t* b, int count);
};

const KernelFamily<SsdKernels>& SsdKernelFamily();
SsdKernels SsdKernelsSse2();
SsdKernels SsdKernelsAvx2();

}  // namespace h264
