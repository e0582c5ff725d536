// The encoder's writers of the macroblock layer: one coded macroblock in either entropy
// mode (the CAVLC syntax here, the CABAC elements through their writers), mb_skip_run, one
// CAVLC residual block (residual_block_cavlc written from its levels in scan order) and the
// quick estimate of the bits a block would take, which the mode decision calls for every
// candidate; and the copy of one 8x8 quadrant out of a 16x16 array of levels.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"

namespace h264 {

struct MacroBlock;

// macroblock_layer() of one coded macroblock from its records: the header (class, type,
// sub-macroblock types, pattern, mb_qp_delta), the prediction info (intra modes, reference
// indices, the mvds in the partitions' vectors) and the levels, with the neighbours' counts
// (and, with CABAC, records and mb->cabacEncoder). fieldMode is 0 (2 would be a field
// macroblock of an MBAFF frame); framePicture goes to the CABAC writers. *residualBits
// gets the residual's bits when a residual is written (0 for I_PCM). I_PCM takes its
// samples from the levels as the parsers leave them (luma raster at kResidualLuma, Cb and
// Cr at kResidualCb and kResidualCr); under CABAC the engine is flushed before them and
// restarted after. 0, or -666 for a CABAC residual of a fieldMode other than 0. With the
// 8x8 transform (both modes) the luma levels of 8x8 block q are held in scan order as
// quadrant q of a 16x16 array at element 16.
int PushMbLayer_Macroblock(MacroBlock* mb, BitStream* bs, int fieldMode, int framePicture, int* residualBits);

// The TotalCoeff-0 code of each coeff_token table (0-3 by nC, 4 chroma DC).
extern const uint8_t table_to_value[5];
extern const uint8_t table_to_length[5];
// The squares of the suffixLength thresholds 0, 3, 6, 12, 24, 48.
extern const uint16_t Square_vlc_inc_Table[6];

void PushMbLayer_MbSkipRun(BitStream* bs, uint32_t run);

// residual_block_cavlc(): tableNumber 0-3 from nC or 4 for chroma DC; maxNumCoeff 4, 15
// (levels from element 1 of a block) or 16. Returns the bits written; *totalCoeff gets
// TotalCoeff. Levels are those of 16 bits; a level beyond the reach of level_prefix 15 is
// written with the longer escapes (level_prefix 16 and above).
int PushMbLayer_ResidualBlockCAVLC(int tableNumber, const int16_t* levels, int maxNumCoeff, int* totalCoeff,
                                   BitStream* bs);
// The bits of the same block estimated with the 0 <= nC < 2 coeff_token lengths for every
// block and 28 bits for every escape; exact for such blocks without escapes.
int PushMbLayer_ResidualBlockCAVLC_MeasureBits(const int16_t* levels, int maxNumCoeff);

// Quadrant q (0-3) of a 16x16 array with row stride 16 into a contiguous 8x8 array.
void exatrct_8x8_from_16x16(const int16_t* src, int16_t* dst, int quadrant);

}  // namespace h264
