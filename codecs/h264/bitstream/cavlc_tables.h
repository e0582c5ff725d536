// The CAVLC code tables of the H.264 standard in the form the writer looks codes up in
// (coeff_token, total_zeros for 4x4 and 4:2:0 chroma DC blocks, run_before, each with a
// length-only twin for bit counting), the choice of the coeff_token table from the
// neighbouring blocks' coefficient counts (nC), with the neighbour tables of MBAFF
// frames, and the tests of whether an intra prediction mode can be used with the
// neighbours available.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/macroblock.h"

namespace h264 {

// Lengths in bits, and codes as numbers of that many bits; 0 length: no such code.
// coeff_token, the three variable-length columns (nC 0-1, 2-3, 4-7): [table][TrailingOnes][TotalCoeff].
inline constexpr uint16_t TotalCoeffTrailingOnesTableLength[3][4][17] = {
    {
        {1, 6, 8, 9, 10, 11, 13, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16},
        {0, 2, 6, 8, 9, 10, 11, 13, 13, 14, 14, 15, 15, 15, 16, 16, 16},
        {0, 0, 3, 7, 8, 9, 10, 11, 13, 13, 14, 14, 15, 15, 16, 16, 16},
        {0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 13, 14, 14, 15, 15, 16, 16},
    },
    {
        {2, 6, 6, 7, 8, 8, 9, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14},
        {0, 2, 5, 6, 6, 7, 8, 9, 11, 11, 12, 12, 13, 13, 14, 14, 14},
        {0, 0, 3, 6, 6, 7, 8, 9, 11, 11, 12, 12, 13, 13, 13, 14, 14},
        {0, 0, 0, 4, 4, 5, 6, 6, 7, 9, 11, 11, 12, 13, 13, 13, 14},
    },
    {
        {4, 6, 6, 6, 7, 7, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10, 10},
        {0, 4, 5, 5, 5, 5, 6, 6, 7, 8, 8, 9, 9, 9, 10, 10, 10},
        {0, 0, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 10},
        {0, 0, 0, 4, 4, 4, 4, 4, 5, 6, 7, 8, 8, 9, 10, 10, 10},
    },
};
inline constexpr uint16_t TotalCoeffTrailingOnesTableValue[3][4][17] = {
    {
        {1, 5, 7, 7, 7, 7, 15, 11, 8, 15, 11, 15, 11, 15, 11, 7, 4},
        {0, 1, 4, 6, 6, 6, 6, 14, 10, 14, 10, 14, 10, 1, 14, 10, 6},
        {0, 0, 1, 5, 5, 5, 5, 5, 13, 9, 13, 9, 13, 9, 13, 9, 5},
        {0, 0, 0, 3, 3, 4, 4, 4, 4, 4, 12, 12, 8, 12, 8, 12, 8},
    },
    {
        {3, 11, 7, 7, 7, 4, 7, 15, 11, 15, 11, 8, 15, 11, 7, 9, 7},
        {0, 2, 7, 10, 6, 6, 6, 6, 14, 10, 14, 10, 14, 10, 11, 8, 6},
        {0, 0, 3, 9, 5, 5, 5, 5, 13, 9, 13, 9, 13, 9, 6, 10, 5},
        {0, 0, 0, 5, 4, 6, 8, 4, 4, 4, 12, 8, 12, 12, 8, 1, 4},
    },
    {
        {15, 15, 11, 8, 15, 11, 9, 8, 15, 11, 15, 11, 8, 13, 9, 5, 1},
        {0, 14, 15, 12, 10, 8, 14, 10, 14, 14, 10, 14, 10, 7, 12, 8, 4},
        {0, 0, 13, 14, 11, 9, 13, 9, 13, 10, 13, 9, 13, 9, 11, 7, 3},
        {0, 0, 0, 12, 11, 10, 9, 8, 13, 12, 12, 12, 8, 12, 10, 6, 2},
    },
};

// coeff_token for nC = -1 (4:2:0 chroma DC): [TrailingOnes][TotalCoeff].
inline constexpr uint16_t TotalCoeffTrailingOnesTableChromaLength[4][5] = {
    {2, 6, 6, 6, 6},
    {0, 1, 6, 7, 8},
    {0, 0, 3, 7, 8},
    {0, 0, 0, 6, 7},
};
inline constexpr uint16_t TotalCoeffTrailingOnesTableChromaValue[4][5] = {
    {1, 7, 4, 3, 2},
    {0, 1, 6, 3, 3},
    {0, 0, 1, 2, 2},
    {0, 0, 0, 5, 0},
};

// total_zeros of 4x4 blocks: [TotalCoeff - 1][total_zeros].
inline constexpr uint16_t TotalZerosTableLength[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
inline constexpr uint16_t TotalZerosTableValue[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};

// total_zeros of 4:2:0 chroma DC blocks: [TotalCoeff - 1][total_zeros].
inline constexpr uint16_t TotalZerosChromaDCTableLength[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
inline constexpr uint16_t TotalZerosChromaDCTableValue[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};

// run_before: [min(zerosLeft, 7) - 1][run_before].
inline constexpr uint16_t RunBeforeTableLength[7][16] = {
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
inline constexpr uint16_t RunBeforeTableValue[7][16] = {
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// coeff_token table number for nC 0-16: 0 for 0-1, 1 for 2-3, 2 for 4-7, 3 (the 6-bit
// fixed-length code) for 8 and above.
inline constexpr uint8_t mapNcToTabNum[20] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};

// Neighbour tables of the 16 luma blocks (luma4x4BlkIdx order): entries 0-15 the left
// neighbour (A), 16-31 the upper one (B); bit 7 set when it lies in the current
// macroblock, its block index in bits 3-6.
extern const uint8_t kLumaNeighbor_Tables[32];
extern const uint8_t kLumaNeighbor_Tables_EIsField_AIsFrame[32];
extern const uint8_t kLumaNeighbor_Tables_EIsFrameTopMB_AIsField[32];
extern const uint8_t kLumaNeighbor_Tables_EIsFrameBotMB_AIsField[32];
// Per chroma component of a 4:2:0 macroblock (blocks 0-3): entries 0-3 the left
// neighbour's block, 4-7 the upper one's.
extern const uint8_t kChromaNeighbor_Tables[8];
extern const uint8_t kChromaNeighbor_Tables_EIsField_AIsFrame[8];
extern const uint8_t kChromaNeighbor_Tables_EIsFrameTopMB_AIsField[8];
extern const uint8_t kChromaNeighbor_Tables_EIsFrameBotMB_AIsField[8];

// Code lookups. table 0-2 and 3 (fixed length); any other table the chroma DC one.
void CAVLC_coeff_token_comp(int table, int totalCoeff, int trailingOnes, int* length, unsigned* code);
void CAVLC_total_zeros_comp(int totalCoeff, int totalZeros, int* length, unsigned* code);
void CAVLC_total_zeros_chromaDC_comp(int totalCoeff, int totalZeros, int* length, unsigned* code);
void CAVLC_run_before_comp(int zerosLeft, int runBefore, int* length, unsigned* code);
void CAVLC_coeff_token_comp_MeasureBits(int table, int totalCoeff, int trailingOnes, int* length);
void CAVLC_total_zeros_comp_MeasureBits(int totalCoeff, int totalZeros, int* length);
void CAVLC_total_zeros_chromaDC_comp_MeasureBits(int totalCoeff, int totalZeros, int* length);
void CAVLC_run_before_comp_MeasureBits(int zerosLeft, int runBefore, int* length);

// coeff_token table number 0-3 of a luma block. own, left and upper are the per-block
// total_coeff counts of the current, the left and the upper macroblock (left or upper
// null when not available); mb (may be null) gives the MBAFF neighbours.
int SelectTableCAVLC_Luma_AC(int block, const unsigned char* own, const unsigned char* left,
                             const unsigned char* upper, const MacroBlock* mb);
// The same for a chroma AC block of one component; leftSecond is that component's
// counts of the second macroblock of the left pair.
int SelectTableCAVLC_Chroma_AC(int block, const unsigned char* own, const unsigned char* left,
                               const unsigned char* upper, const unsigned char* leftSecond, const MacroBlock* mb);

// The two selections above in a form the residual readers may inline (the exported
// functions are called through the library's symbol table).
inline int CavlcTableFromCounts(bool haveA, unsigned nA, bool haveB, unsigned nB) {
    unsigned nC = 0;
    if (haveA && haveB) {
        nC = (nA + nB + 1) >> 1;
    } else if (haveA) {
        nC = nA;
    } else if (haveB) {
        nC = nB;
    }
    return mapNcToTabNum[nC > 16 ? 16 : nC];
}

inline int CavlcLumaTable(int block, const unsigned char* own, const unsigned char* left,
                          const unsigned char* upper, const MacroBlock* mb) {
    const uint8_t* table = kLumaNeighbor_Tables;
    if (mb != nullptr && mb->mbaffFrame && mb->ctxA != nullptr) {
        const unsigned f = mb->ctxA->fieldDecoding;
        if (mb->mbFieldState == 2 && f == 0) {
            table = kLumaNeighbor_Tables_EIsField_AIsFrame;
            if (block >= 8 && mb->ctxA2 != nullptr) left = mb->ctxA2->coeffNumbers.luma;
        } else if (mb->mbFieldState == 1 && f == 1) {
            table = (mb->currMbAddr & 1) ? kLumaNeighbor_Tables_EIsFrameBotMB_AIsField
                                         : kLumaNeighbor_Tables_EIsFrameTopMB_AIsField;
        }
    }
    const uint8_t a = table[block & 15], b = table[16 + (block & 15)];
    bool haveA = true, haveB = true;
    unsigned nA = 0, nB = 0;
    if (a & 0x80) {
        nA = own[(a >> 3) & 15];
    } else if (left != nullptr) {
        nA = left[(a >> 3) & 15];
    } else {
        haveA = false;
    }
    if (b & 0x80) {
        nB = own[(b >> 3) & 15];
    } else if (upper != nullptr) {
        nB = upper[(b >> 3) & 15];
    } else {
        haveB = false;
    }
    return CavlcTableFromCounts(haveA, nA, haveB, nB);
}

inline int CavlcChromaTable(int block, const unsigned char* own, const unsigned char* left,
                            const unsigned char* upper, const unsigned char* leftSecond, const MacroBlock* mb) {
    const uint8_t* table = kChromaNeighbor_Tables;
    block &= 3;
    if (mb != nullptr && mb->mbaffFrame && mb->ctxA != nullptr) {
        const unsigned f = mb->ctxA->fieldDecoding;
        if (mb->mbFieldState == 2 && f == 0) {
            table = kChromaNeighbor_Tables_EIsField_AIsFrame;
            if (block >= 2 && leftSecond != nullptr) left = leftSecond;
        } else if (mb->mbFieldState == 1 && f == 1) {
            table = (mb->currMbAddr & 1) ? kChromaNeighbor_Tables_EIsFrameBotMB_AIsField
                                         : kChromaNeighbor_Tables_EIsFrameTopMB_AIsField;
        }
    }
    bool haveA = true, haveB = true;
    unsigned nA = 0, nB = 0;
    if (block & 1) {
        nA = own[table[block]];
    } else if (left != nullptr) {
        nA = left[table[block]];
    } else {
        haveA = false;
    }
    if (block >= 2) {
        nB = own[table[4 + block]];
    } else if (upper != nullptr) {
        nB = upper[table[4 + block]];
    } else {
        haveB = false;
    }
    return CavlcTableFromCounts(haveA, nA, haveB, nB);
}

// available: left, upper, upper-right, upper-left.
int isValidIntra4x4PredModeToUse(unsigned char mode, unsigned char* available);
int isValidIntra16x16PredModeToUse(unsigned char mode, unsigned upper, unsigned left, unsigned upperLeft);
int isValidChromaPredModeToUse(unsigned char mode, unsigned upper, unsigned left, unsigned upperLeft);

}  // namespace h264
