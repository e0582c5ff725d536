// H.261 motion estimation: per picture the activity of every source macroblock, per difference
// picture a vector in -7..7 (whole luma samples), the prediction error E and a proposed MTYPE
// (0 intra, 2 inter, 8 inter with motion compensation and loop filter) for every macroblock.
//
// The search is sparse: a three-step search on the macroblocks at odd row and odd column; every
// other macroblock chooses between the zero vector and its searched neighbours' vectors. Errors
// are measured on a checkerboard of 128 of the 256 luma samples.
//
// Macroblocks are numbered in transmission order, n = 33 x (group position - 1) + index in the
// group (for QCIF the raster order).
#pragma once

#include <cstdint>

#include "codecs/image/h26x/h261/h261_state.h"
#include "host/core/status.h"

inline constexpr int32_t kH261NoSearchSAD = 768;  // at or below: the zero vector is kept

struct H261MotionState {
    int32_t currentVector[2];   // decoder: the current macroblock's vector; encoder: the coder's
    int32_t previousVector[2];  // encoder: the macroblock coder's previous vector
    int32_t vectorX[kH261MaxMacroBlocks];
    int32_t vectorY[kH261MaxMacroBlocks];
    int32_t error[kH261MaxMacroBlocks];  // E
    int32_t mtype[kH261MaxMacroBlocks];  // proposed: 0, 2 or 8
    int32_t mean[kH261MaxMacroBlocks];   // source luma statistics
    int32_t deviation[kH261MaxMacroBlocks];
    int32_t mad[kH261MaxMacroBlocks];
    int32_t intraCount;  // macroblocks made intra by the activity test in this picture
    int32_t mbNumber;    // the running macroblock number
    int32_t statisticsFlag;
    const uint8_t* classTable;  // the sundry tables' class codes of the picture size (encoder)
};

// The result of one macroblock's evaluation.
struct H261MEWork {
    int32_t vx;
    int32_t vy;
    int32_t bestSAD;
    int32_t zeroSAD;
    int32_t error;  // E
    int32_t ssd;
    int32_t pointsTried;
};

VYStatus H261ME_Init(H261MotionState** slot);
VYStatus H261ME_Kill(H261MotionState** slot);

// The transmission number of the macroblock at row r, column c (11 or 22 macroblocks a row).
int32_t H261ME_MBNumber(int32_t r, int32_t c, int32_t width);

// Source statistics of every macroblock of the window (sundry->mbWindow): flag 1 all 256 luma
// samples, flag 0 the 64 at even rows and columns.
void H261ME_BlkStat2(H261MotionState* stats, const uint8_t* source, int32_t width, int32_t flag,
                     const int32_t* abs, const H261SundryGlobals* picture);
void H261_ComputeBlkStat(int32_t flag, H261MotionState* stats, int32_t n, int32_t size, int32_t stride,
                         const uint8_t* first, const int32_t* abs);

// Clears the intra count; search flag 1 runs the search and then the evaluation of the other
// macroblocks; 0 evaluates the zero vector only.
void NCC_1701D(const uint8_t* reference, const uint8_t* source, int32_t width, int32_t height,
               H261SundryGlobals* picture, const H261SundryTables* tables, H261MotionState* motion,
               int32_t searchFlag);
void General_Chang(const uint8_t* reference, const uint8_t* source, int32_t width, int32_t height,
                   const H261SundryTables* tables, H261MEWork* work, H261MotionState* motion,
                   int32_t* refresh);
void Ambassador_Sarek(const uint8_t* reference, const uint8_t* source, int32_t x, int32_t y,
                      const H261SundryTables* tables, H261MEWork* work, int32_t width);
void H261ME_mcQCIF(const uint8_t* reference, const uint8_t* source, int32_t width, int32_t height,
                   const H261SundryTables* tables, H261MEWork* work, H261MotionState* motion,
                   int32_t* refresh);
void H261ME_mcCIF(const uint8_t* reference, const uint8_t* source, int32_t width, int32_t height,
                  const H261SundryTables* tables, H261MEWork* work, H261MotionState* motion,
                  int32_t* refresh);
// candidates: count pairs (x, y).
void H261ME_ComputErr(const uint8_t* reference, const uint8_t* source, int32_t x, int32_t y,
                      const int32_t* candidates, int32_t count, H261MEWork* work, int32_t width,
                      const H261SundryTables* tables);

// The error sums of one match over the checkerboard: sums[0] SSD, sums[1] E = trunc(sqrt(SSD >> 6)).
void Sarek_GutsQCIF(const uint8_t* prediction, const uint8_t* source, int32_t* sums, const int32_t* square,
                    int32_t rowPairStride);
void Sarek_GutsCIF(const uint8_t* prediction, const uint8_t* source, int32_t* sums, const int32_t* square,
                   int32_t rowPairStride);

// The type decision of macroblock motion->mbNumber from its MAD, E and vector: intra when the
// source is less active than the prediction error by more than 16 (counted), or when its
// refresh counter has run out.
void H261ME_SetMBMode(H261MotionState* motion, int32_t* refresh);

// After the macroblock coder transmits macroblock n: an intra transmission starts a new count of
// 132 (itself the first), an inter one takes one from it. The type decision forces intra once
// the count is used up, so no 132 transmissions in a row are all inter.
void H261ME_CountTransmission(int32_t* refresh, int32_t n, int32_t intra);
