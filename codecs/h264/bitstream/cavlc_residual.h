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

// A prefix code read with one count of leading zeros and one lookup: the count (bounded
// at 16 by forcing bit 15 of the 32-bit window) selects a group, the bits after the first
// one select an entry of it. An entry of 0 is no code.
struct CavlcLzTable {
    static constexpr int kGroups = 17;
    static constexpr int kPool = 128;
    uint16_t offset[kGroups];
    uint8_t suffixBits[kGroups];
    uint16_t values[kPool];
};

// All residual code tables, packed for decoding. coeff_token values: bits 0-1
// TrailingOnes, 2-6 TotalCoeff, bit 7 set when TrailingOnes < 3 (the first other level
// gets +2), bit 8 the initial suffixLength, bits 9-15 the code length. total_zeros and
// run_before values: bits 0-3 the value, bits 4-7 the code length.
struct CavlcDecodeTables {
    const CavlcLzTable* coeffToken[4];    // chroma DC (nC = -1), then tables 0, 1, 2
    const CavlcLzTable* totalZerosChromaDC[4];  // by TotalCoeff 1-3
    const CavlcLzTable* totalZeros[16];         // by TotalCoeff 1-15
    const CavlcLzTable* runBefore[8];           // by min(zerosLeft, 7), 1-7
    uint16_t suffixLengthThreshold[7];          // by suffixLength 1-6: 3, 6, 12, 24, 48, 65535
    uint8_t totalCoeffZeroCode[3];              // the leading 1, 2 or 4 bits of TotalCoeff 0 in tables 0-2
    uint8_t runBeforeTable[15];                 // by zerosLeft 1-14: min(zerosLeft, 7)
};
extern const CavlcDecodeTables gCavlcDecodeTables;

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
