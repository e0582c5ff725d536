// The transforms both codecs share: the 8x8 inverse DCT in fixed point with reduced forms for
// sparse blocks, the DC-only fill, the forward DCT in single precision, and the zigzag scans.
// Blocks are 64 entries in raster order (8 x row + column): 32-bit for H.261, 16-bit (S16) for
// H.263. The inverse forms dequantise through two tables indexed by the level (pointers at the
// level-0 entry): `edge` for the first row and column, `inner` for the rest; R and C are the
// largest row and column holding a coefficient. Input and output may be the same block.
#pragma once

#include <cstdint>

// Inverse forms for H.261 (32-bit).
void iRowCol8x8f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner);
void iRowCol4x8f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner);
void iRowCol4x4f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner);
// `in` holds (0,0), (0,1), (0,2) in its first three places.
void iRowCol1x3f(const int32_t* in, int32_t* out, int32_t intra, const int32_t* edge, const int32_t* inner);

// Inverse forms for H.263 (16-bit).
void iRowCol1x3fS16(const int16_t* in, int16_t* out, int32_t intra, const int32_t* edge, const int32_t* inner);
void iRowCol8x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                     const int32_t* inner);
void iColRow8x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                     const int32_t* inner);
// Column first when R < C, else row first: encoder and decoder must choose alike.
void iDct8x8fS16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                 const int32_t* inner);
void iColRow8x4fS16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                    const int32_t* inner);
void iRowCol4x8f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                     const int32_t* inner);
void iRowCol4x4f1S16(const int16_t* in, int16_t* out, int32_t intra, int32_t R, int32_t C, const int32_t* edge,
                     const int32_t* inner);

// DC-only reconstruction: every entry becomes the block's value. Intra blocks (and level 0)
// take the level itself; inter blocks H.263's dequantised DC divided by 8 with rounding.
void Mr_LaForge(int32_t level, int32_t* block, int32_t intra, int32_t quant);
int16_t Mr_LaForgeS16(int32_t level, int16_t* block, int32_t intra, int32_t quant);

// The inverse transform of one block chosen as the H.263 decoder and encoders choose it, from
// n (last coded scan position + 1), R and C. `scanned` is in zigzag order (decoder) and is
// scattered into `out` first; `raster` (encoders) is already in raster order.
void H263InverseFromScan(int16_t* scanned, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                         int32_t quant, const int32_t* edge, const int32_t* inner);
void H263InverseFromRaster(int16_t* raster, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                           int32_t quant, const int32_t* edge, const int32_t* inner);
// The B blocks of PB-frames (always inter).
void H263InverseBFromScan(int16_t* scanned, int16_t* out, int32_t n, int32_t R, int32_t C, int32_t quant,
                          const int32_t* edge, const int32_t* inner);
// The H.261 decoder's and encoder's choice.
void H261InverseFromScan(int32_t* scanned, int32_t* out, int32_t n, int32_t R, int32_t C, int32_t intra,
                         int32_t quant, const int32_t* edge, const int32_t* inner);

// Forward transforms: samples 0..255 or differences -255..255 in, coefficients out. T1, T2
// and T4 are the multiplication tables (x times 0.49039263, 0.46193975, 0.35355338, pointers at
// entry 0); `levels` is the quantiser's level table (entries -4096..4095, read when q > 7).
void RowCol8x8(const int32_t* in, int32_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
               const float* T4, const int8_t* levels);
void RowCol8x8S16(const int16_t* in, int16_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
                  const float* T4, const int8_t* levels);
// Rows 0-3 by columns 0-3 only; the other 48 outputs are 0.
void RowCol4x4S16(const int16_t* in, int16_t* out, int32_t quant, int32_t intra, const float* T1, const float* T2,
                  const float* T4, const int8_t* levels);

// Scans: out[k] = in[zz(k)] forward, out[zz(k)] = in[k] inverse.
void ZigZagBlock(const int32_t* in, int32_t* out);
void ZigZagBlockS16(const int16_t* in, int16_t* out);
// Positions 0..24 from rows 0-3 by columns 0-3 (0 where zz(k) lies outside); 25..63 untouched.
void ZigZag4x4BlockS16(const int16_t* in, int16_t* out);
void IZigZagBlock8x8(const int32_t* in, int32_t* out);
void IZigZagBlock8x8S16(const int16_t* in, int16_t* out);
// Restricted inverse scans: only the raster positions of the area are written.
void IZigZagBlock8x4S16(const int16_t* in, int16_t* out);  // columns 0-3 of every row
void IZigZagBlock4x8(const int32_t* in, int32_t* out);     // rows 0-3
void IZigZagBlock4x8S16(const int16_t* in, int16_t* out);
void IZigZagBlock4x4(const int32_t* in, int32_t* out);  // rows 0-3 by columns 0-3
void IZigZagBlock4x4S16(const int16_t* in, int16_t* out);
