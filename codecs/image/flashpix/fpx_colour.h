// The colour operations run over a whole draw place after its tiles are in: PhotoYCC to display RGB by
// tables, the colour twist (a 4 x 4 matrix on FlashPix's normalised ycc space) and the contrast curve, by
// matrix in single precision; and the constant colour a twist that maps every colour to one gives. Pixels are
// 32-bit, alpha then three channels in memory order (the grey contrast works on 8-bit grey stored inverted).
// Every walk goes from the buffer start over height rows of width pixels, skipping the row padding.
#pragma once

#include <cstdint>

#include "codecs/image/flashpix/fpx_foundations.h"

inline constexpr int kVYYccTableEntries = 2048;   // each of the five PhotoYCC tables
inline constexpr int kVYPinFirst = -2880;          // the clamp table's first index, in eighths of a level
inline constexpr int kVYPinEntries = 11520;
inline constexpr int kVYToneEntries = 361;
extern const UInt8 gPyccToSrgbLUT[kVYToneEntries];

// The contrast a table was built for (1.0 at the start) and the 256-byte table.
struct FPXContrastState {
    float contrast = 1.0f;
    Handle table = nullptr;
};

VYStatus InitYcc2RGBLut(Handle* tables);  // five tables of 2048 signed 32-bit entries
VYStatus InitPinLut(Handle* clamp);       // 11,520 bytes for -2880 to 8639
VYStatus YCbCrTo32ARGB(Handle tables, Handle clamp, FPXDrawPlace* dp);

// The factor matrices, 16 singles row by row, multiplying the column (c1, c2, c3, 1).
void SetYCC2ycc(float m[16]);
void Setycc2rgb(float m[16]);
void Setrgb2RGBN8(float m[16]);
void Setycc2YCC(float m[16]);
void SetRGBN82rgb(float m[16]);
void Setrgb2ycc(float m[16]);
// The combined matrices from 8-bit PhotoYCC or 8-bit RGB through the twist to 8-bit RGB.
VYStatus SetYCC_ColorTwist_RGBN8(const float twist[16], float out[16]);
VYStatus SetRGB_ColorTwist_RGBN8(const float twist[16], float out[16]);

VYStatus SetYCC_ColorConstant_YCC(Handle constant, UInt32* c1, UInt32* c2, UInt32* c3);
VYStatus SetRGB_ColorConstant_RGBN8(Handle constant, UInt32* c1, UInt32* c2, UInt32* c3);
Boolean ColorMatrixIsIdentity(Handle matrix);
// 1 and a new handle of three singles when the twist maps every colour to one colour.
Boolean GetColorMatrixConstant(const float twist[16], Handle* constant);

// contrast: a handle of one single, or null; twist: 16 singles, or null; table: the contrast table.
VYStatus ColorOperWholeSale(OSType colourType, Handle contrast, Handle twist, Handle table, FPXDrawPlace* dp);

VYStatus SetContrastLUT(FPXContrastState* state, float contrast);
VYStatus SetConstantColorContrast(Handle constant, float contrast);
VYStatus GrayContrast(Handle table, FPXDrawPlace* dp);
VYStatus ARGBContrast(Handle table, FPXDrawPlace* dp);
