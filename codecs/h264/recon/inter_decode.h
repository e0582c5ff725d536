// Reconstruction of inter macroblocks: the residual of the macroblock (4x4 or 8x8
// transform, frame or field scan) and the motion-compensated prediction added together
// into the current frame, for coded and for skipped macroblocks; and three coefficient
// layout utilities of the same module.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// 1000 when the prediction step fails, else 1 when a luma residual was added, else 0.
int DecodeOneInterMacroBlock(MacroBlock* mb);
// Macroblocks of field pictures and field macroblocks of MBAFF frames: 1 when a luma
// residual was added, else 0.
int DecodeOneInterMacroBlock_FieldPic(MacroBlock* mb);
// Prediction only. The integer is not used.
int DecodeOneSkippedMacroBlock(MacroBlock* mb, int);
int DecodeOneSkippedMacroBlock_FieldPic(MacroBlock* mb, int);

// Transposes the 4x4 block of 16-bit values whose rows are stride entries apart, in place.
void TransposeBlock(short* block, unsigned stride);
// The 4x4 inverse integer transform of a block stored transposed, in place: 0, or -1 for
// a null block.
int TransformInvResidualTranspose(short* block, unsigned stride);
// Every 4x4 block of the record (the Intra_16x16 DC block, the 16 luma blocks, the 4 + 4
// chroma blocks) from field-scan into zig-zag order.
void RearrangeResidualFromFieldScanToZigZag(ResidualCoeff* residual);

}  // namespace h264
