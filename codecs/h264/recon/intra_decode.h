// Reconstruction of intra macroblocks: the predicted Intra_4x4 and Intra_8x8 modes from
// the neighbours' intraPredModes, the prediction of every block from the reconstructed
// neighbours that lie in the slice (and are intra-coded, under constrained intra
// prediction), the dequantised and inverse-transformed residual added on, for luma and
// the interleaved chroma plane; frame pictures, field pictures and both kinds of MBAFF
// macroblock. Also the I_PCM copy.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// What a macroblock leaves in its context's intraPredModes: its 4x4 blocks' modes in
// luma4x4BlkIdx order (an 8x8 block's mode in each of its four), the same again in
// entries 16-31; DC (2) throughout for Intra_16x16 and I_PCM. Only an inter macroblock
// keeps the 0x22 of its begin.
inline constexpr uint8_t kIntraModesNotIntra = 0x22;
bool IsIntraContext(const MacroBlockContext* ctx);
void MarkContextIntraDC(MacroBlockContext* ctx);

// 0, or -1 for a macroblock that cannot be reconstructed (no frame, a chroma mode or
// prediction mode out of range, I_PCM given to the intra path).
int DecodeOneIntraMacroBlock_FrameMB(MacroBlock* mb);
int DecodeOneIntraMacroBlock_FieldMB(MacroBlock* mb);
int DecodeOneIntraMacroBlock_LumaOnly(MacroBlock* mb);
int DecodeOneIntraMacroBlock_LumaOnly_FieldPic(MacroBlock* mb);

// The I_PCM samples of the residual record into the picture (chroma 128 for monochrome
// streams); marks the context intra. 0.
int DecodeOnePCMMacroBlock(MacroBlock* mb);

// The predicted mode of an Intra_4x4 block (luma4x4BlkIdx) or an Intra_8x8 block from
// the neighbours, as the decoder derives it: -1 never; 2 where a neighbour is missing.
int PredictedIntra4x4Mode(const MacroBlock* mb, int blk);
int PredictedIntra8x8Mode(const MacroBlock* mb, int blk8);

}  // namespace h264
