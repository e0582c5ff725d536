// The CABAC syntax elements of the macroblock layer, written: the binarizations and
// context selections of the parse run in the encoding direction through the arithmetic
// encoding engine. Every writer keeps the current macroblock's CABACSEInfo (se[2]) as the
// parse leaves it, so that later elements and macroblocks derive the same contexts on
// both sides. Neighbours are taken as frame macroblocks of the current kind (no MBAFF).
//
// The neighbour records come as the parse's array: left, above, current (and the
// previous macroblock's record separately for mb_qp_delta); absent ones are null.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

void PushMbLayerCABAC_SkipFlag(CABACCompInfo* e, CABACSEInfo** se, int sliceType, int flag);
void PushMbLayerCABAC_EOSFlag(CABACCompInfo* e, int flag);

// mb_type by its code number in the slice type's numbering (P_8x8ref0, 4 in P slices, is
// written as P_8x8, whose reference indices SubMbPred_AE_Push then writes). 0, or -666
// in SI slices.
int MacroBlockType_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int sliceType, int mbType);
// The four sub_mb_type values. 0, or -8972 for a value outside 0-3 (P) or 0-12 (B).
int SubMbTypes_AE_Push(CABACCompInfo* e, int sliceType, const int* subMbTypes);

// mb_pred() of intra macroblocks (Intra_4x4 modes and intra_chroma_pred_mode) and of
// inter macroblocks of 1 or 2 partitions: reference indices and the mvds held in the
// partition descriptors' vectors. se[2] must hold numParts and partPredMode.
void MbPred_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int fieldMode, int framePicture, MbPredInfo* pi);
void SubMbPred_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int mbClass, int mbTypeInClass,
                       const int* subMbTypes, const int* subPredMode, const int* numSubParts, int fieldMode,
                       int framePicture, MbPredInfo* pi);

void writeRefFrame(EncodingEnvironment* env, CABACCompInfo* e, CABACSEInfo** se, int blk4x4, uint16_t layout,
                   int list, int refIdx);
void writeMVD(EncodingEnvironment* env, CABACCompInfo* e, CABACSEInfo** se, int blk4x4, uint16_t layout,
              int component, int list, int16_t mvd);

void writeIntra4x4PredMode_CABAC(EncodingEnvironment* env, CABACCompInfo* e, int prevFlag, int remMode);
void Intra4x4PredMode_AE_Push(CABACCompInfo* e, int prevFlag, int remMode);

// coded_block_pattern, luma in bits 0-3 and chroma in bits 4-5; se[2]'s cbpLuma and
// cbpChroma must hold it. With chromaPresent 0 the chroma bins are left out.
void MbCodedBlockPattern_AE_Push(CABACCompInfo* e, CABACSEInfo** se, int pattern, int chromaPresent = 1);
void MbQpDelta_AE_Push(CABACCompInfo* e, CABACSEInfo* previous, CABACSEInfo* current, int delta);

// residual() of a macroblock with the 4x4 transform: the counts of the luma and chroma AC
// blocks go to counts.
void ResidualCABAC_Push(CABACCompInfo* e, CABACSEInfo** se, int framePicture, int fieldMacroblock,
                        CoeffNumbers* counts, const ResidualCoeff* residual);
// One block of blockType (0, 1, 5, 6, 7; and 2, a luma 8x8 block, which has no
// coded_block_flag in 4:2:0 and is written from its significance map on) from its
// maxNumCoeff levels in scan order. Returns the number of non-zero levels.
int ResidualBlockCABAC_Push(CABACCompInfo* e, CABACSEInfo** se, int blockType, int component, int isIntra,
                            int x, int y, int framePicture, int fieldMacroblock, const int16_t* levels,
                            int maxNumCoeff);
void writeCodedBlockFlag(EncodingEnvironment* env, CABACCompInfo* e, CABACSEInfo** se, int blockType,
                         int component, int isIntra, int x, int y, int flag);

}  // namespace h264
