// The H.261 macroblock layer below the bitstream: the macroblock state the decoder and encoder
// share, the position tables of QCIF and CIF, the loop filter, the reconstruction of one
// macroblock into the current picture, the encoder's prediction-error blocks and the fixed
// stride copies of skipped macroblocks.
//
// Planes have no border: luma 176 or 352 wide with the stride equal to the width, chroma half.
// Blocks are 64 signed 32-bit values in raster order; block order Y0, Y1, Y2, Y3, Cb, Cr with
// CBP weights 32, 16, 8, 4, 2, 1. MTYPE is the row 0..9 of the standard's table.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"

inline constexpr int32_t kH261Intra = 0;
inline constexpr int32_t kH261IntraQ = 1;
inline constexpr int32_t kH261Inter = 2;
inline constexpr int32_t kH261InterQ = 3;
inline constexpr int32_t kH261InterMC = 4;  // no coefficients
inline constexpr int32_t kH261InterMCC = 5;
inline constexpr int32_t kH261InterMCCQ = 6;
inline constexpr int32_t kH261InterMCF = 7;  // no coefficients
inline constexpr int32_t kH261InterMCFC = 8;
inline constexpr int32_t kH261InterMCFCQ = 9;
inline constexpr int32_t kH261MTypeCount = 10;

// Entries of the 99-entry position tables.
inline constexpr int32_t kH261PosGOB = 0;         // + GOB number 1..12: luma offset of the group
inline constexpr int32_t kH261PosMB = 13;         // + MBA 1..33: luma offset inside the group
inline constexpr int32_t kH261PosBlock = 47;      // + 0..3: Y0..Y3 inside the macroblock
inline constexpr int32_t kH261PosChromaGOB = 52;  // + GOB number
inline constexpr int32_t kH261PosChromaMB = 65;   // + MBA

struct H261MacroBlock {
    const int32_t* positions;  // the position tables of the instance's picture width
    int32_t* residual[6];      // the prediction error (or intra samples) of each block
    int32_t* working[6];       // the coefficients of each block
    int32_t quant;             // GQUANT or MQUANT of the current macroblock
    int32_t previousQuant;     // the quantiser in force before it
    int32_t mtype;
    int32_t previousMtype;
    int32_t cbp;
    int32_t mba;  // address 1..33 of the current macroblock inside its group
    int32_t previousMba;
    int32_t bitStart;          // encoder: bit positions of the macroblock's start,
    int32_t coefficientStart;  // of its coefficient data
    int32_t bitEnd;            // and of its end
    int32_t coded;             // encoder: the macroblock was transmitted with coefficients
    // The element columns of the MTYPE table, by MTYPE.
    int32_t hasMquant[kH261MTypeCount];
    int32_t hasCbp[kH261MTypeCount];
    int32_t isIntra[kH261MTypeCount];
    int32_t hasMvd[kH261MTypeCount];
    int32_t hasFilter[kH261MTypeCount];
    int32_t hasTcoeff[kH261MTypeCount];
};

VYStatus H261MB_Init(H261MacroBlock** slot);
VYStatus H261MB_Kill(H261MacroBlock** slot);
VYStatus H261MB_InitTables(int32_t** slot, int32_t width);
VYStatus H261MB_KillTables(int32_t** slot);

// The loop filter: separable 1/4, 1/2, 1/4 with the taps that would leave the block dropped,
// rounded once; dst has stride 8.
void H261MB_LPF_121(const uint8_t* src, uint8_t* dst, int32_t srcStride);

// Reconstructs the current macroblock (the sundry record's GOB and macroblock index, the motion
// state's vector) into the current planes. preFiltered: six null pointers, or the encoder's six
// loop-filtered predictions of this macroblock. A motion vector that displaces a block outside
// the reference picture, or a position outside the picture, writes nothing and returns
// kErrCodecBadData.
VYStatus H261MB_DumpDecodedMB(const H261InstanceGlobals* instance, uint8_t* const currentPlanes[3],
                              const uint8_t* const referencePlanes[3], const uint8_t* const preFiltered[6]);

void H261MB_Grab8x8Char(int32_t* block, const uint8_t* src, int32_t stride);
void H261MB_ForwardDiffChar(int32_t* block, const uint8_t* pred, int32_t stride);
void H261MB_ForwardMCF(int32_t* block, const uint8_t* refBase, int32_t stride, int32_t offset,
                       uint8_t* filtered);

void H261MB_Copy8x8_QCIFY(uint8_t* dst, const uint8_t* src);
void H261MB_Copy8x8_CIFY(uint8_t* dst, const uint8_t* src);
void H261MB_Copy8x8_QCIFUV(uint8_t* dst, const uint8_t* src);
void H261MB_Copy8x8_CIFUV(uint8_t* dst, const uint8_t* src);
void H261MB_Copy16x16(uint8_t* dst, const uint8_t* src, int32_t stride);
