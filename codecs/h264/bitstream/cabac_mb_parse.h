// The macroblock layer of CABAC slices: the flags the slice data loops read around a
// macroblock (mb_skip_flag, mb_field_decoding_flag, end_of_slice_flag) and every syntax
// element of macroblock_layer(), each with its context derived from the neighbours'
// CABACSEInfo records, decoded through the arithmetic decoding engine and debinarized.
// The records filled are the CAVLC parse's (header, prediction info, coefficient counts,
// levels) and the current macroblock's CABACSEInfo, which later macroblocks read.
//
// The neighbour records come as an array of four pointers: left A, above B, the current
// macroblock, and A2, the second macroblock of the left pair in MBAFF frames (null when
// absent). In MBAFF frames the left neighbour of each row is chosen from A and A2 by the
// frame/field relation of the two pairs.
//
// Every unbounded code (ref_idx, mb_qp_delta, the level and mvd suffixes) stops at the
// largest value its syntax allows, and every element reader fails with -1 once the engine
// has read past the end of the slice data.
#pragma once

#include <cstdint>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_engine.h"
#include "codecs/h264/bitstream/residual_coeff.h"
#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// ---- Tables shared with the writers ---------------------------------------------------------

// Residual block types: 0 Intra_16x16 DC, 1 Intra_16x16 AC, 2 luma 8x8, 3 and 4 never
// occurring, 5 luma 4x4, 6 chroma DC, 7 chroma AC.
enum : int {
    kBlockLumaDC = 0,
    kBlockLumaAC = 1,
    kBlockLuma8x8 = 2,
    kBlockLuma4x4 = 5,
    kBlockChromaDC = 6,
    kBlockChromaAC = 7,
};
inline constexpr uint8_t maxpos[8] = {16, 15, 64, 32, 32, 16, 4, 15};
inline constexpr uint8_t c1isdc[8] = {1, 0, 1, 1, 1, 1, 1, 0};
inline constexpr uint16_t ctxOffset_map[8] = {105, 119, 402, 402, 402, 134, 149, 151};
inline constexpr uint16_t ctxOffset_last[8] = {166, 180, 417, 417, 417, 195, 210, 212};
inline constexpr uint16_t ctxOffset_fld_map[8] = {277, 291, 436, 436, 436, 306, 321, 323};
inline constexpr uint16_t ctxOffset_fld_last[8] = {338, 352, 451, 451, 451, 367, 382, 384};
inline constexpr uint16_t ctxOffset_one[8] = {227, 237, 426, 426, 426, 247, 257, 266};
inline constexpr uint16_t ctxOffset_abs[8] = {232, 242, 431, 431, 431, 252, 262, 271};
inline constexpr uint8_t blockcat[8] = {0, 1, 5, 5, 5, 2, 3, 4};
// The first of the four coded_block_flag contexts of a block type.
inline constexpr int CodedBlockFlagCtx(int blockType) {
    return 85 + 4 * blockcat[blockType];
}

// Significance and last increments of the 64 scan positions of an 8x8 block: frame coded,
// field coded, last.
inline constexpr uint8_t pos2ctx_map[64] = {
    0, 1, 2, 3,  4,  5,  5,  4, 4, 3,  3,  4, 4,  4,  5,  5,  4,  4,  4,  4,  3,  3,
    6, 7, 7, 7,  8,  9,  10, 9, 8, 7,  7,  6, 11, 12, 13, 11, 6,  7,  8,  9,  14, 10,
    9, 8, 6, 11, 12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12, 14,
};
inline constexpr uint8_t pos2ctx_map_int[64] = {
    0,  1,  1,  2, 2,  3,  3,  4,  5,  6,  7, 7, 7,  8,  4,  5,  6,  9,  10, 10, 8,  11,
    12, 11, 9,  9, 10, 10, 8,  11, 12, 11, 9, 9, 10, 10, 8,  11, 12, 11, 9,  9,  10, 10,
    8,  13, 13, 9, 9,  10, 10, 8,  13, 13, 9, 9, 10, 10, 14, 14, 14, 14, 14, 14,
};
inline constexpr uint8_t pos2ctx_last[64] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8,
};

// The bit of a block in CABACSEInfo::codedBlockFlags.
inline constexpr int kCbfLumaDC = 0;
inline constexpr int kCbfLuma = 1;  // + x + 4y
inline constexpr int kCbfCbDC = 17;
inline constexpr int kCbfCrDC = 18;
inline constexpr int kCbfCbAC = 19;  // + x + 2y
inline constexpr int kCbfCrAC = 23;  // + x + 2y

// ---- Slice-level flags ---------------------------------------------------------------------------
// After the skip and field flags, the macroblock layer and an end_of_slice_flag of 0, the
// reader is moved only once the engine has read past the end of the slice data
// (BitStreamOverrun then holds); an end_of_slice_flag of 1 (and I_PCM samples) bring it to
// the engine's position, and so does AE_DecodeSyncBitStream for a caller that reads the
// position in the middle of a slice.

int PullMbLayerCABACSkipFlag(NonOptCabacDecInfo* d, CABACSEInfo** se, int sliceType, int* flag);
// se[0] and se[1] are the left and the above pair's top records (null when absent).
int PullMbLayerCABACMb_Field_Decoding_Flag(NonOptCabacDecInfo* d, CABACSEInfo** se, int* flag);
unsigned EOSFlag_Pull(NonOptCabacDecInfo* d);

// ---- Element readers -------------------------------------------------------------------------------

// mb_type in the slice type's numbering; 0, -1 past the slice data, or -666 in SI slices.
int MacroBlockType_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int sliceType, uint8_t* mbType);
int MbTransform_size_flag_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, uint8_t* flag);
int SubMbTypes_AE_Pull(NonOptCabacDecInfo* d, int sliceType, int* subMbTypes);
int MbPred_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int mbFieldState, int framePicture,
                   MbPredInfo* pi, unsigned isAux, int isBottom);
int SubMbPred_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int mbClass, int mbTypeInClass,
                      const int* subMbTypes, const int* subPredMode, const int* numSubParts, int mbFieldState,
                      int framePicture, MbPredInfo* pi, int isBottom);
// The ref_idx of the partition whose first 4x4 block is blk4x4 (layout: the current
// macroblock's), or -1.
int readRefFrame(DecodingEnvironment* env, NonOptCabacDecInfo* d, CABACSEInfo** se, int blk4x4,
                 uint16_t layout, int list, int mbFieldState, int isBottom);
// One mvd component; 0 or -1 with *mvd set.
int readMVD_CABAC(DecodingEnvironment* env, NonOptCabacDecInfo* d, CABACSEInfo** se, int blk4x4,
                  uint16_t layout, int component, int list, int mbFieldState, int isBottom, int* mvd);
int MbCodedBlockPattern_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int* pattern, int chromaPresent,
                                unsigned isAux, int mbFieldState, int isBottom);
int MbQpDelta_AE_Pull(NonOptCabacDecInfo* d, CABACSEInfo* previous, CABACSEInfo* current, int* delta);
int ResidualCABAC_Pull(NonOptCabacDecInfo* d, CABACSEInfo** se, int framePicture, int fieldMacroblock,
                       CoeffNumbers* counts, ResidualCoeff* residual, int transform8x8, MacroBlock* mb);

// The CABAC branch of PullMacroblockLayer: the macroblock's decoder is mb->cabacDecoder
// and its records mb->ctxA, ctxB, ctx, ctxA2 and ctxPrev. 0 or a negative status. The
// reader is left behind the engine unless the engine ran past the end (see above).
int PullMacroblockLayer_CABAC(BitStream* bs, int framePicture, int alphaMode, unsigned isAux, MacroBlock* mb);

// ---- Neighbour rules shared with the writers -------------------------------------------------------

// Where the left neighbour of row `row` of `rows` rows (4 for luma 4x4 blocks, 2 for
// chroma 4x4 and luma 8x8 blocks) lies: the record (A or A2) and its row. In frame
// pictures and field pictures (mbFieldState 0) and between pairs of the same kind it is
// row `row` of A.
struct LeftNeighbour {
    CABACSEInfo* info;
    int row;
};
LeftNeighbour LeftNeighbourRow(CABACSEInfo** se, int mbFieldState, int isBottom, int row, int rows);

// Context increments, from the neighbours' records and the current one (se[2]); the
// writers use them as the readers do.
int CabacRefIdxInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int mbFieldState, int isBottom);
int CabacMvdInc(CABACSEInfo** se, int blk, uint16_t layout, int list, int component, int mbFieldState,
                int isBottom);
// Luma 8x8 bin b8 given the bins already coded (ownBits); chroma bin 0 or 1.
int CabacCbpLumaInc(CABACSEInfo** se, int b8, unsigned ownBits, int mbFieldState, int isBottom);
int CabacCbpChromaInc(CABACSEInfo** se, int bin);
int CabacQpDeltaInc(const CABACSEInfo* prev);
// coded_block_flag of block type blockType (component 0 Cb, 1 Cr for chroma; x, y the
// block's column and row) and its bit in codedBlockFlags.
int CabacCbfInc(CABACSEInfo** se, int blockType, int component, bool intra, int x, int y, int mbFieldState,
                int isBottom);
int CabacCbfBit(int blockType, int component, int x, int y);

inline bool IsSkipped(const CABACSEInfo* n) {
    return n->mbClass == kMbClassPSkip || n->mbClass == kMbClassBSkip;
}
inline bool IsIntra(const CABACSEInfo* n) {
    return n->mbClass == kMbClassI || n->mbClass == kMbClassSI;
}
inline bool IsPcm(const CABACSEInfo* n) {
    return n->mbClass == kMbClassI && n->mbTypeInClass == 25;
}

}  // namespace h264
