// Inverse DCT of the JPEG decoder: a separable fixed-point 8x8 transform in the scaled
// (tangent) form. The cosine weights of every coefficient are folded into the
// dequantisation tables, so each one-dimensional pass needs only tan(pi/16), tan(3pi/16),
// tan(pi/8) and cos(pi/4) in 1.15 fixed point.
//
// Input: blocks of 64 signed 16-bit dequantised coefficients, natural order. Row counts: one
// byte per block, the number of leading rows that may hold non-zero coefficients (1 to 8),
// ended by 0. Output: signed 16-bit samples, 32 times the level-shifted spatial value, not
// rounded or clamped (the output converters do that).
#pragma once

#include "host/core/types.h"

using JPEGIDCTProc = void (*)(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts);

inline constexpr int kJPEGTan1 = 6518;   // tan(pi/16)
inline constexpr int kJPEGTan3 = 21895;  // tan(3pi/16)
inline constexpr int kJPEGTan2 = 13573;  // tan(pi/8)
inline constexpr int kJPEGCos4 = 23170;  // cos(pi/4)

// Six blocks into rows of 16 samples: blocks 0 and 1 side by side in rows 0-7, 2 and 3 in
// rows 8-15, 4 and 5 in rows 16-23 (for 4:2:0: the 16x16 luminance, then Cb beside Cr).
void IDCT(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts);
// As many blocks as the list names, each as 8 rows of 8 samples, one after another.
void IDCTFlex(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts);

// The vector forms: the same butterfly on eight 16-bit lanes with saturating
// multiply-high-round-add products, so results equal the plain ones while every
// intermediate fits 16 bits and saturate where the plain ones carry 32 bits. They
// transform all eight rows of every block.
void vec_IDCT(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts);
void vec_IDCTFlex(const SInt16* coefficients, SInt16* output, const UInt8* rowCounts);

// Building blocks of the plain forms. IDCTRows transforms the first rowCount rows of a
// block and stores output j of row r at work[8 j + r]; work rows beyond the count are
// zeroed. IDCTCols transforms 16 work columns (two blocks) into an 8x16 strip;
// IDCTFlexCols transforms 8 columns into an 8x8 block.
void IDCTRows(const SInt16* block, SInt32* work, int rowCount);
void IDCTCols(const SInt32* work, SInt16* output);
void IDCTFlexCols(const SInt32* work, SInt16* output);
