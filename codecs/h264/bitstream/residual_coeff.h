// The residual record that both entropy modes fill, and the per-block coefficient counts
// that CAVLC table selection of later macroblocks reads.
#pragma once

#include <cstdint>

namespace h264 {

// total_coeff of every 4x4 block of a macroblock: luma in luma4x4BlkIdx order, then the
// four Cb and the four Cr AC blocks. The three parts lie one after the other, so the
// whole record can also be addressed as 24 bytes from `luma`.
struct CoeffNumbers {
    uint8_t luma[16];
    uint8_t cb[4];
    uint8_t cr[4];
};
static_assert(sizeof(CoeffNumbers) == 24);

// The levels of one macroblock in coding (scan) order within each block, as read: no
// scaling weight is applied here (the dequantisation applies them in 32 bits). For I_PCM
// the same record holds the raw samples, zero-extended: luma in raster order at
// kResidualLuma, Cb at kResidualCb, Cr at kResidualCr.
struct alignas(16) ResidualCoeff {
    int16_t levels[408];
};

inline constexpr int kResidualLumaDC = 0;  // 16 Intra_16x16 DC levels
inline constexpr int kResidualLuma = 16;   // 16 blocks of 16 (4x4) or 4 of 64 (8x8)
inline constexpr int kResidualCb = 272;    // 4 blocks of 16, AC from element 1
inline constexpr int kResidualCr = 336;    // 4 blocks of 16, AC from element 1
inline constexpr int kResidualCbDC = 400;  // 2x2
inline constexpr int kResidualCrDC = 404;  // 2x2
inline constexpr int kResidualLevelCount = 408;

// Zeroes the parts of the record that the residual of a macroblock with these coded-block
// patterns is read into (and the reconstruction reads): the Intra_16x16 DC, each coded 8x8
// luma quadrant, and the chroma DC and AC blocks when chroma is coded. The rest may hold
// levels of earlier macroblocks: nothing reads them.
inline void ClearResidualFor(ResidualCoeff* r, bool intra16x16, unsigned lumaCoded, unsigned chromaCoded) {
    int16_t* l = r->levels;
    if (intra16x16)
        for (int i = 0; i < 16; ++i)
            l[kResidualLumaDC + i] = 0;
    for (int q = 0; q < 4; ++q) {
        if (((lumaCoded >> q) & 1) == 0) continue;
        for (int i = 0; i < 64; ++i)
            l[kResidualLuma + 64 * q + i] = 0;
    }
    if (chromaCoded != 0)
        for (int i = kResidualCb; i < kResidualLevelCount; ++i)
            l[i] = 0;
}

}  // namespace h264
