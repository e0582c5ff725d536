// The visual-activity measures' helpers: the integer square root over its table, and the block
// means and variances (VisualActivity itself is declared with the frame's records in
// decode/frame_records.h).
#pragma once

#include <cstdint>

namespace h264 {

// 512 x (sqrt(1 + i / 256) - 1) rounded, eleven entries one less.
extern const uint8_t uint_sqrt_LUT[256];
// About sqrt(x).
uint32_t isqrt(uint32_t x);

// The two 8x8 blocks side by side at pixels (columns 0-7 and 8-15): means[1] and means[3] get
// their means, variances[1] and variances[3] their variances; entries 0 and 2 are untouched.
void VisActComputeBlk8x8MeanAndVariance(const uint8_t* pixels, int32_t stride, uint8_t* means, uint32_t* variances);
int32_t VisActComputeBlk4x4Variance(const uint8_t* pixels, int32_t stride);
int32_t VisActComputeBlk8x8Variance(const uint8_t* pixels, int32_t stride);

}  // namespace h264
