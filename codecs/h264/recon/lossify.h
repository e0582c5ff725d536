// The encoder's round trip of a residual: forward integer transforms, quantisation with
// a dead zone (a third of a step for intra blocks in intra slices, a sixth otherwise),
// optional weighting by a scaling list, then the decoder's own dequantisation and inverse
// transforms, so that the reconstruction is exactly what a decoder rebuilds from the
// levels. Residuals and reconstructions are 16-bit, 16 entries per row for a macroblock
// (chroma: 8 rows of 16, Cb and Cr alternating); levels leave in scan order, laid out as
// the decoder's ResidualCoeff holds them.
#pragma once

#include <cstdint>

#include "codecs/h264/recon/dequant.h"

namespace h264 {

// The forward transforms: out[y * N + x] from a block with rows `stride` entries apart.
void ForwardTransform4x4(const int16_t* in, int stride, int32_t* out);
void ForwardTransform8x8(const int16_t* in, int stride, int32_t* out);

// One coefficient's level: sign(c) * ((|c| * mf + (1 << qbits) / deadZone) >> qbits), with
// deadZone 3 (intra) or 6 (inter).
int QuantizeCoefficient(int32_t coefficient, int32_t mf, int qbits, int deadZone);
// The quantiser's multiplier of a raster position at QP % 6 = m, weighted by w (16 flat).
int32_t QuantMultiplier4x4(int m, int rasterPos, int w);
int32_t QuantMultiplier8x8(int m, int rasterPos, int w);

inline constexpr int kDeadZoneIntra = 3;
inline constexpr int kDeadZoneInter = 6;
// The dead zone of a slice type (0-9): intra slices (2, 4, 7, 9) a third, else a sixth.
int DeadZoneForSliceType(int sliceType);

// Luma of an inter macroblock, 4x4 transform: levels 16 blocks x 16 (luma4x4BlkIdx
// order). weights: 16 in scan order, read when weighting is set. Returns the luma
// coded_block_pattern (bit q: 8x8 quadrant q has a level).
int LossifyResidualForAMacroblock_LumaInter(const int16_t* residual, ExpandedQP qp, int16_t* reconstruction,
                                            int16_t* levels, int fieldScan, int weighting,
                                            const uint8_t* weights);
// The same with the 8x8 transform: levels 4 blocks x 64; weights 64.
int LossifyResidualForAMacroblock_LumaInter_8x8Transform(const int16_t* residual, ExpandedQP qp,
                                                         int16_t* reconstruction, int16_t* levels,
                                                         int fieldScan, int weighting,
                                                         const uint8_t* weights);
// One intra 8x8 block (rows `stride` apart in and out; levels 64). Non-zero when a level is.
int LossifyResidualForAMacroblock_LumaIntra_8x8Transform(const int16_t* residual, int stride, ExpandedQP qp,
                                                         int16_t* reconstruction, int16_t* levels,
                                                         int fieldScan, int weighting,
                                                         const uint8_t* weights);
// Intra_16x16 luma: dcLevels 16 (scan order), acLevels 16 blocks x 16 (element 0 unused).
// Returns 15 when an AC level is non-zero, else 0 (the macroblock type's luma pattern).
int LossifyResidualForAMacroblock_LumaIntra16x16(const int16_t* residual, ExpandedQP qp,
                                                 int16_t* reconstruction, int16_t* dcLevels,
                                                 int16_t* acLevels, int weighting, const uint8_t* weights,
                                                 int fieldScan);
// One intra 4x4 block (rows `stride` apart), flat lists. Non-zero when a level is.
int LossifyOneResidualForASubblock_LumaIntra4x4(const int16_t* residual, int stride, ExpandedQP qp,
                                                int sliceType, int16_t* reconstruction, int16_t* levels,
                                                int fieldScan);
// Two candidate residuals of one block: bit 0 for the first's levels, bit 1 the second's.
int LossifyTwoResidualsForASubblock_LumaIntra4x4(const int16_t* residual0, const int16_t* residual1,
                                                 int stride, ExpandedQP qp, int sliceType,
                                                 int16_t* reconstruction0, int16_t* reconstruction1,
                                                 int16_t* levels0, int16_t* levels1, int fieldScan);

// One way of coding a macroblock's chroma.
struct ChromaPossibility {
    uint8_t sliceType;
    ExpandedQP qpc[2];  // Cb, Cr
    uint8_t mode;       // intra_chroma_pred_mode
    uint32_t sad;
    alignas(16) uint8_t prediction[128];  // 8 rows of 16, Cb and Cr alternating
    alignas(16) int16_t residual[128];
    alignas(16) int16_t reconstruction[128];
    int16_t dcLevels[2][4];      // raster order
    int16_t acLevels[2][4][16];  // scan order, element 0 unused
    uint8_t cbp;                 // chroma coded_block_pattern 0-2
};
// Reads the slice type, chroma QPs and residual; writes the levels, the pattern and the
// reconstruction. weights: 16 in scan order for both components, read when weighting.
int LossifyResidualForAMacroblock_UV(ChromaPossibility* p, int fieldScan, int weighting,
                                     const uint8_t* weights);

}  // namespace h264
