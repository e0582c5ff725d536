// CAVLC residual decoding: the residual() syntax of one macroblock (the Intra_16x16 DC
// block, the luma 4x4 blocks with the interleave of the 8x8 transform, the chroma DC and
// AC blocks), each block read with residual_block_cavlc() from the code table its
// neighbours' coefficient counts choose. The counts are kept for the macroblocks that
// follow; the levels are stored as read.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// The result of a block that cannot be decoded.
inline constexpr int kInvalidResidualBlock = 999;

// residual_block_cavlc(): TotalCoeff (0-16) or kInvalidResidualBlock. tableNumber is 0-3
// from nC, 0 for chroma DC; maxNumCoeff 4 (chroma DC), 15 (AC blocks: out at element 1
// of the block) or 16. out must be zero; every write stays within maxNumCoeff levels.
int S_PullMbLayerTransformCoefCAVLC(BitStream* bs, int tableNumber, int16_t* out, int maxNumCoeff);

// residual() of one CAVLC macroblock into the cleared record; left and above are the
// counts of ctxA and ctxB (null when not available). 0 or -1.
int PullMbLayerResidualCAVLC(BitStream* bs, int isIntra16x16, int transform8x8, MacroBlock* mb,
                             CoeffNumbers* current, CoeffNumbers* left, CoeffNumbers* above, unsigned cbpLuma,
                             unsigned cbpChroma, ResidualCoeff* residual, int alphaMode, unsigned isAux);

}  // namespace h264
