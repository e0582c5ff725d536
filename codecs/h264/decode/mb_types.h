// Macroblock types in the library's own terms: mb_type as a class and a type within the
// class, the partition table of the prediction info (count, prediction modes, layout
// code), the sub-macroblock partitions of 8x8-split macroblocks, the coded block
// patterns, and the fixed prediction info of skipped and direct macroblocks. The type
// numbering within a class is the H.264 standard's mb_type numbering for that class.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// ---- Per-type tables -----------------------------------------------------------------------

// P types 0-4; widths in the high byte, heights in the low byte.
extern const uint8_t num_mb_pred_part_in_P_MB[5];
extern const uint8_t mb_part_pred_mode0_in_P_MB[5];
extern const uint8_t mb_part_pred_mode1_in_P_MB[5];
extern const uint16_t mb_part_WidthHeight_in_P_MB[5];
// B types 0-22 (type 0, B_Direct_16x16, as sixteen 4x4 partitions of mode Direct).
extern const uint8_t num_mb_pred_part_in_B_MB[23];
extern const uint8_t mb_part_pred_mode0_in_B_MB[23];
extern const uint8_t mb_part_pred_mode1_in_B_MB[23];
extern const uint16_t mb_part_WidthHeight_in_B_MB[23];
// Partition shapes: 0 16x16, 1 16x8, 2 8x16, 3 8x8, 4 8x4, 5 4x8, 6 4x4.
extern const uint8_t mb_shape_in_P_MB[5];
extern const uint8_t mb_shape_in_B_MB_Normal[23];
extern const uint8_t mb_shape_in_B_MB_Dir8x8Infer[23];
// Sub-macroblock types: P 0-3, B 0-12.
extern const uint8_t num_sub_mb_pred_part_in_P_MB[4];
extern const uint8_t sub_mb_part_width_in_P_MB[4];
extern const uint8_t sub_mb_part_height_in_P_MB[4];
extern const uint8_t sub_mb_pred_mode_in_P_MB[4];
extern const uint8_t num_sub_mb_pred_part_in_B_MB_Normal[13];
extern const uint8_t sub_mb_part_width_in_B_MB_Normal[13];
extern const uint8_t sub_mb_part_height_in_B_MB_Normal[13];
extern const uint8_t num_sub_mb_pred_part_in_B_MB_Dir8x8Infer[13];
extern const uint8_t sub_mb_part_width_in_B_MB_Dir8x8Infer[13];
extern const uint8_t sub_mb_part_height_in_B_MB_Dir8x8Infer[13];
extern const uint8_t sub_mb_pred_mode_in_B_MB[13];
// The top-left sample of each 4x4 block (luma4x4BlkIdx order) within its macroblock, and
// for a raster 4x4 position (4 x row + column) its luma4x4BlkIdx.
extern const uint8_t topLeftRowOfBlk4x4[16];
extern const uint8_t topLeftColumnOfBlk4x4[16];
extern const uint8_t yxRasterToBlk4x4IdxTable[16];

// ---- Operations --------------------------------------------------------------------------------

// 0, or -1 for a slice type outside 0-9. The type is not bounded here. Inline, as the next:
// both macroblock-layer parses call them for every coded macroblock.
inline int DecodeMacroBlockType(int sliceType, unsigned char mbType, unsigned char* mbClass,
                                unsigned char* mbTypeInClass) {
    switch (sliceType) {
        case 2:
        case 7:
            *mbClass = kMbClassI;
            *mbTypeInClass = mbType;
            return 0;
        case 0:
        case 5:
        case 3:
        case 8:
            if (mbType <= 4) {
                *mbClass = kMbClassP;
                *mbTypeInClass = mbType;
            } else {
                *mbClass = kMbClassI;
                *mbTypeInClass = static_cast<unsigned char>(mbType - 5);
            }
            return 0;
        case 1:
        case 6:
            if (mbType < 23) {
                *mbClass = kMbClassB;
                *mbTypeInClass = mbType;
            } else {
                *mbClass = kMbClassI;
                *mbTypeInClass = static_cast<unsigned char>(mbType - 23);
            }
            return 0;
        case 4:
        case 9:
            if (mbType == 0) {
                *mbClass = kMbClassSI;
                *mbTypeInClass = 0;
            } else {
                *mbClass = kMbClassI;
                *mbTypeInClass = static_cast<unsigned char>(mbType - 1);
            }
            return 0;
        default:
            return -1;
    }
}

// Splits coded_block_pattern (or derives it from an Intra_16x16 type). -1 for a chroma
// pattern above 2, unless the macroblock is luma-only (alphaMode 1, or 3 with isAux).
inline int DecodeCodedBlockPatternChromaLuma(unsigned char mbClass, unsigned char mbTypeInClass,
                                             unsigned char codedBlockPattern, unsigned char* chromaPattern,
                                             unsigned char* lumaPattern, int alphaMode, unsigned isAux) {
    const bool lumaOnly = isAux != 0 && (alphaMode == 1 || alphaMode == 3);
    unsigned luma, chroma;
    if (mbClass == kMbClassI && mbTypeInClass >= 1 && mbTypeInClass <= 24) {
        if (mbTypeInClass > 12) {
            luma = 15;
            chroma = static_cast<unsigned>(mbTypeInClass - 13) >> 2;
        } else {
            luma = 0;
            chroma = static_cast<unsigned>(mbTypeInClass - 1) >> 2;
        }
    } else {
        luma = codedBlockPattern & 15;
        chroma = codedBlockPattern >> 4;
    }
    *lumaPattern = static_cast<unsigned char>(luma);
    if (chroma > 2 && !(alphaMode == 1 || (alphaMode == 3 && isAux != 0))) return -1;
    if (!lumaOnly) *chromaPattern = static_cast<unsigned char>(chroma);
    return 0;
}

// The partition count, modes and layout of a macroblock type without its sub-macroblock
// types. 0 or -1.
int SetMbPredInfo(int mbClass, int mbTypeInClass, unsigned char transformSize8x8, MbPredInfo* predInfo,
                  unsigned char unused);
// The partitions of sub-macroblocks first .. last. 0 or -1.
int SetSubMbPredInfo(int direct8x8Inference, int mbClass, int const* subMbType, int* subPredMode,
                     int* numSubParts, InterMbParts* parts, int first, int last);
// The encoder's set-up of a whole prediction info from a header. 0 or -1.
int SetPredInfo(int direct8x8Inference, int chromaFormatIdc, MacroBlockHeader* header, MbPredInfo* predInfo);
// B_Skip and B_Direct_16x16. 0, or -1 when the record is not 16-byte aligned.
int SetDirect16x16B_MbParts(MbPredInfo* predInfo);

// Skipped macroblocks: the general form also fills the context's CABAC record.
int DecodeSkippedMacroBlockLayer(MacroBlock* mb);
int DecodeSkippedMacroBlockLayer_Frame_CAVLC_PredSlice(MacroBlockHeader* header, MbPredInfo* predInfo);
int DecodeSkippedMacroBlockLayer_Frame_CAVLC_BipredSlice(MacroBlockHeader* header, MbPredInfo* predInfo,
                                                         unsigned char unused);

// The encoder's two.
int Set_mb_part_pred_mode(unsigned char mbClass, unsigned char mbTypeInClass, unsigned char transformSize8x8,
                          InterMbParts::mvd_l01_and_stuff_type* parts);
void MacroBlockInitPerGroupEncoderOnly(Frame* frame, unsigned picWidthInMbs, MacroBlock* mb);

}  // namespace h264
