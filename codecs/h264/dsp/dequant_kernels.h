// H.264 dequantisation kernels: the levels of one 4x4 or 8x8 block (scan order) scaled by
// their LevelScale factors at a QP and placed at their raster positions. The plain
// versions define the result for every input (32-bit products, the result kept to 16
// bits); the vector versions give the same bytes.
#pragma once

#include <cstdint>

#include "codecs/common/cpu_features.h"

namespace h264 {

// What a dequantised block holds: bit 0 some coefficient, bit 1 one beside raster 0.
inline constexpr int kCoeffAny = 1;
inline constexpr int kCoeffAC = 2;

// levels and ls (the factors, by scan position) of N = 16 or 64 entries; scan gives the
// raster position of each scan position (scan[0] is 0); positions before first are
// skipped. out (N entries) is written whole. shiftBase is 4 for 4x4 blocks, 6 for 8x8.
using DequantKernel = int (*)(const int16_t* levels, const int16_t* ls, int qp, const uint8_t* scan,
                              int first, int16_t* out);

// One level's coefficient at a QP: (c * ls + round) << left >> right, one of the shifts 0,
// in 32 bits and kept to 16 (shiftBase 4 for 4x4 blocks, 6 for 8x8 ones).
struct DequantShift {
    int left, right;
    int32_t round;
};
inline DequantShift DequantShiftOf(int qp, int shiftBase) {
    const int qbits = qp / 6;
    const int left = qbits >= shiftBase ? qbits - shiftBase : 0;
    const int right = qbits >= shiftBase ? 0 : shiftBase - qbits;
    return {left, right, right > 0 ? 1 << (right - 1) : 0};
}
inline int16_t DequantLevel(int level, int ls, const DequantShift& s) {
    const int32_t product = level * ls + s.round;
    return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(product) << s.left) >> s.right);
}

struct DequantKernels {
    DequantKernel dequant4x4;
    DequantKernel dequant8x8;
};

const KernelFamily<DequantKernels>& DequantFamily();

}  // namespace h264
