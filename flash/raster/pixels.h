// Pixel output: writing RGBI runs into the bits' pixel format and reading pixels back as a
// background, one procedure per format, chosen once per attach.
//
// Formats (the raster's pixelFormat): 0-3 indexed 1, 2, 4, 8 bits; 4 16-bit 5-5-5; 5 16-bit 5-6-5;
// 6 24-bit; 7 32-bit; 8 32-bit with alpha. Byte order: formats 4 and 5 are big-endian words (the
// host's 5-5-5, 5-6-5 likewise), format 6 the host's R, G, B bytes, formats 7 and 8 the host's A,
// R, G, B bytes; every procedure reads and writes bytes, so nothing depends on this machine's
// order. The indexed formats and the dither procedures are in indexed.h.
#pragma once

#include <cstdint>

#include "flash/raster/rgb.h"

namespace flash {

class CRaster;

using DrawRGBSlabProc = void (*)(CRaster* raster, int32_t x0, int32_t x1, RGBI* pixels);
using DitherRGBSlabProc = void (*)(CRaster* raster, int32_t x0, int32_t x1, RGBI* pixels, uint8_t* out);
using GetBackgroundProc = void (*)(CRaster* raster, int32_t x0, int32_t x1, RGBI* out);

constexpr int kVYPixelFormat1 = 0;
constexpr int kVYPixelFormat2 = 1;
constexpr int kVYPixelFormat4 = 2;
constexpr int kVYPixelFormat8 = 3;
constexpr int kVYPixelFormat555 = 4;
constexpr int kVYPixelFormat565 = 5;
constexpr int kVYPixelFormat24 = 6;
constexpr int kVYPixelFormat32 = 7;
constexpr int kVYPixelFormat32A = 8;
constexpr int kVYPixelFormatCount = 9;

// Bits per pixel of each format.
extern const int mapPixelFormatToDepth[kVYPixelFormatCount];

extern const DrawRGBSlabProc DrawRGBSlabProcs[kVYPixelFormatCount];
extern const GetBackgroundProc GetBackgroundProcs[kVYPixelFormatCount];
extern const DitherRGBSlabProc DitherRGBSlabProcs[3];

void DrawRGBSlab16(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);   // 5-5-5
void DrawRGBSlab16A(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);  // 5-6-5
void DrawRGBSlab24(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void DrawRGBSlab32(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void DrawRGBSlab32A(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void GetBackground16(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground16A(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground24(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground32(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
// White with alpha 0, so that the alpha written equals the coverage.
void GetBackgroundWhite(CRaster* r, int32_t x0, int32_t x1, RGBI* out);

// 4 x 4 noise of the dithered 16-bit writers, row y & 3, column x & 3.
extern const uint8_t ditherNoise16[4][4];
// The 16-bit packing of a 5-bit level L = (channel + noise) >> 3, 0..32 (32 clamped to 31).
extern const uint16_t pix16PackR[33];
extern const uint16_t pix16PackG[33];
extern const uint16_t pix16PackB[33];
// E(k) = 0 for k = 0, 8k + 7 otherwise; the 6-bit green g expands to 0 or 4g + 3.
extern const uint8_t pix16Expand[32];
inline uint32_t Expand6(uint32_t g) { return g == 0 ? 0 : 4 * g + 3; }

// Bilinear weights in eighths for the top three fraction bits fx, fy of a source position,
// indexed fx * 8 + fy: (ix, iy), (ix+1, iy), (ix, iy+1), (ix+1, iy+1), each entry summing to 8.
extern const uint8_t PixCoverage[64][4];

}  // namespace flash
