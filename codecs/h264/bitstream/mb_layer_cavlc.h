// macroblock_layer() of one coded (not skipped) macroblock of a CAVLC slice into the
// macroblock's bound records: mb_type, the transform flag, sub-macroblock types, coded
// block pattern and mb_qp_delta into the header; intra modes, reference indices and
// motion-vector differences into the prediction info; coefficient counts into the own
// context; levels into the residual record. Beside the general parse there are three
// for frame pictures without MBAFF that the slice data loops take when their conditions
// hold (I slices; P and B slices whose lists in use have one active reference each).
//
// Every read stops at the end of the slice data: a macroblock that needs bits beyond it
// fails with -1.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// coded_block_pattern by me(v) code number: [code][0 intra (I_NxN), 1 inter], luma in
// bits 0-3, chroma in bits 4-5.
extern const uint32_t CPB_CONVERSION_TABLE_WITH_CHROMA[48][2];
extern const uint32_t CPB_CONVERSION_TABLE_NO_CHROMA[16][2];

// alphaMode: the slice job's alpha decoding mode (0 none, 1 auxiliary picture only, 3
// both); isAux: a slice of the auxiliary picture. A macroblock is luma-only when alphaMode
// is 1 or 3 and isAux is set. 0 or a negative status.
int PullMacroblockLayer(BitStream* bs, int framePicture, int alphaMode, unsigned isAux, MacroBlock* mb);
int PullMacroblockLayer_CAVLC(BitStream* bs, int framePicture, int alphaMode, unsigned isAux, MacroBlock* mb);

int PullMacroblockLayer_Frame_CAVLC_IntraSlice(BitStream* bs, MacroBlock* mb, int alphaMode, unsigned isAux);
int PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_PredSlice(BitStream* bs, MacroBlock* mb, int alphaMode,
                                                            unsigned isAux);
int PullMacroblockLayer_Frame_CAVLC_OneActiveL0L1_BipredSlice(BitStream* bs, MacroBlock* mb, int alphaMode,
                                                              unsigned isAux);

// mb_pred() of the specialised P and B parses for macroblocks of one or two partitions
// and intra macroblocks.
int PullMbLayerMbPartitionDetails_Frame_OneL0L1Active_PredSlice(BitStream* bs, MbPredInfo* predInfo,
                                                                int alphaMode, unsigned isAux);
void PullMbLayerMbPartitionDetails_Frame_OneL0L1Active_BipredSlice(BitStream* bs, MbPredInfo* predInfo,
                                                                   int alphaMode, unsigned isAux);

}  // namespace h264
