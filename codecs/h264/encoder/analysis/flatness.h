// Small picture analyses of the encoder: the flatness of macroblocks (FlatnessAnalysis, declared
// with the frame's records in decode/frame_records.h), the macroblock classes by texture and
// structure direction, and the correlation coefficient of two luma planes.
#pragma once

#include <cstdint>

#include "codecs/h264/decode/frame_records.h"

namespace h264 {

// The flatness cost of an 8x8 block along its 32-sample path of even columns (path columns
// columnStep bytes apart); chroma takes halved differences, its Cb block at the macroblock's
// chroma byte, its Cr block one byte on.
uint32_t FlatnessBlockCost(const uint32_t* table, const uint8_t* block, int32_t stride, int columnStep, bool halved);

// Macroblock class values (MacroBlockClass::mbClass).
enum : uint8_t {
    kClassFlat = 0,
    kClassHorizontal = 1,
    kClassVertical = 2,
    kClassOtherTexture = 3,
    kClassOrdinary = 5,
    kClassHighVariance = 15,
    kClassTextured = 50,
};

struct MacroBlockClass {
    uint8_t mbClass;
    uint8_t blockClass[16];  // 4x4 blocks in decoding order; classes 10 .. 15 only
};

struct MacroBlockClassFrame {
    MacroBlockClass* classes;  // raster order
    uint32_t columns, rows;
};

// Null when the record or its class array cannot be made (nothing kept).
MacroBlockClassFrame* allocMacroBlockClassFrame(uint32_t columns, uint32_t rows);
void deallocMacroBlockClassFrame(MacroBlockClassFrame* frame);  // null accepted

// The structure test of a 16x16 luma block: 0 flat, 2 vertical, 1 horizontal, 50 otherwise.
int pick16x16VHDCmodes(const uint8_t* luma, int32_t stride, int threshold);
// The compressor's classification from the picture's 8x8 variances (activity's four a macroblock).
void MbClassMark16x16MBsUsing8x8Var(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride, int qp,
                                    const VisualActivity* activity);
void MbClassMark16x16MBsUsingLuma(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride);
void MbClassMark16x16MBsUsingLuma2(MacroBlockClassFrame* frame, const uint8_t* luma, int32_t stride);
// An 8-bit image 16 x columns wide (rows 16 x columns bytes apart) of each macroblock's class.
void MbClassMakeMBClassImage(uint8_t* image, const MacroBlockClass* classes, uint32_t columns, uint32_t rows);

// The correlation coefficient of two planes of width x height samples, rows stride apart,
// computed in single precision.
double ComputeCorrelCoeff(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height, int32_t stride);

}  // namespace h264
