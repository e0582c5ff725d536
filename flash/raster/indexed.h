// Indexed output: palette indices through the colour info's inverse table, without dithering,
// with the 8 x 8 ordered noise, or by error diffusion; the 1-, 2-, 4- and 8-bit writers and
// background readers. Without a colour info the writers write nothing and the readers give
// transparent black.
#pragma once

#include <cstdint>

#include "flash/raster/rgb.h"

namespace flash {

class CRaster;

extern const uint8_t ditherNoise8[8][8];  // 0..15, row y & 7, column x & 7
extern const uint8_t ditherNoise[8][8];   // 0 or 7, for error diffusion
// A 4-bit level L (0..18, 16..18 held to 15) as its field of the inverse-table cell.
extern const uint16_t ditherTabR[19];
extern const uint16_t ditherTabG[19];
extern const uint16_t ditherTabB[19];

void DitherRGBSlabNone(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels, uint8_t* out);
void DitherRGBSlabOrdered(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels, uint8_t* out);
// Two error rows made once a paint; when they cannot be made, that paint dithers ordered.
void DitherRGBSlabErrorDiffusion(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels, uint8_t* out);

void DrawRGBSlab1(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void DrawRGBSlab2(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void DrawRGBSlab4(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void DrawRGBSlab8(CRaster* r, int32_t x0, int32_t x1, RGBI* pixels);
void GetBackground1(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground2(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground4(CRaster* r, int32_t x0, int32_t x1, RGBI* out);
void GetBackground8(CRaster* r, int32_t x0, int32_t x1, RGBI* out);

}  // namespace flash
