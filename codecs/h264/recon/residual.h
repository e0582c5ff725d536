// The residual of one macroblock from its levels: the luma with the 4x4 or the 8x8
// transform (the 8x8 quadrants that lumaCoded marks), the Intra_16x16 luma with its DC,
// and the chroma with its 2x2 DC at the per-component chroma QP; frame or field scan.
// Output: 16-bit, 16 entries per row; the luma's 16 rows first, the chroma 512 bytes
// further on, 8 rows of 16 entries with Cb and Cr alternating as on the chroma plane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/recon/dequant.h"

namespace h264 {

using PortableSInt16Ptr = int16_t*;

inline constexpr int kResidualOutChroma = 256;  // entries: 512 bytes after the luma

// The macroblock's scaling list of a 4x4 block kind (0-2 intra Y, Cb, Cr; 3-5 inter) or
// an 8x8 one (0 intra, 1 inter), in the order of the macroblock's scan.
const uint8_t* ScalingList4x4(const MacroBlock* mb, int list, bool field);
const uint8_t* ScalingList8x8(const MacroBlock* mb, int list, bool field);
bool IsIntraMacroBlock(const MacroBlock* mb);

// The results are 0 (the callers ignore them).
int CalculateResidualForAMacroblock_LumaInterOrIntra4x4(const MacroBlock* mb, PortableSInt16Ptr residual);
int CalculateResidualForAMacroblock_LumaInterOrIntra8x8(const MacroBlock* mb, PortableSInt16Ptr residual);
int CalculateResidualForAMacroblock_LumaInterOrIntra4x4_FieldPic(const MacroBlock* mb,
                                                                 PortableSInt16Ptr residual);
int CalculateResidualForAMacroblock_LumaInterOrIntra8x8_FieldPic(const MacroBlock* mb,
                                                                 PortableSInt16Ptr residual);
int CalculateResidualForAMacroblock_LumaIntra16x16(const MacroBlock* mb, PortableSInt16Ptr residual,
                                                   bool field);
// residual: the chroma area (the residual output + 512 bytes).
int CalculateResidualForAMacroblock_UV(const MacroBlock* mb, PortableSInt16Ptr residual);
int CalculateResidualForAMacroblock_UV_FieldPic(const MacroBlock* mb, PortableSInt16Ptr residual,
                                                PortableSInt16Ptr);

// The dequantised coefficients of one macroblock's chroma, raster order per 4x4 block:
// block[component][blk] with the DC in place. A block without AC coefficients (ac false)
// holds only its DC: its other entries are left as they were. DCs 0 when chromaCoded is 0.
struct ChromaCoefficients {
    alignas(16) int16_t block[2][4][16];
    bool ac[2][4];  // any coefficient beside the DC
};
void DequantChroma(const MacroBlock* mb, bool field, ChromaCoefficients* out);

// The same residuals added in place to a prediction already in the picture, with clipping
// (the sums of the residual forms above): the luma blocks of the 4x4 or 8x8 transform that
// lumaCoded marks (not Intra_16x16) at luma, and the chroma at chroma (the interleaved
// plane); stride bytes from a row to the next. Nothing for a plane not coded.
void AddLumaResidual(const MacroBlock* mb, bool field, uint8_t* luma, ptrdiff_t stride);
void AddChromaResidual(const MacroBlock* mb, bool field, uint8_t* chroma, ptrdiff_t stride);

}  // namespace h264
