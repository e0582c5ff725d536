// The bitmap kind of fill colour: a decoded bitmap sampled through the colour's inverse matrix,
// tiled (floor modulo) or clipped (edge pixels extended), by point sampling or bilinear smoothing
// with eighth-step weights, then through the colour map of the colour transform.
//
// Sources of 1, 2 and 4 bits are read through SBitmapCore::GetRGBPixel (or GetSSRGBPixel when
// smoothing) on every path. A bitmap that is missing, has no pixels, or is wider or higher than
// 16.16 positions reach (32,767 pixels) draws the placeholder colour.
#pragma once

#include <cstdint>

#include "flash/raster/colors.h"
#include "flash/raster/pixels.h"

namespace flash {

struct SBitmapCore;

// Fill type bits of a bitmap colour.
constexpr uint16_t kVYBitmapClipped = 1;
constexpr uint16_t kVYBitmapNoSmoothing = 2;
constexpr int32_t kVYBitmapMaxSide = 32767;

// Point sampling, bilinear opaque and bilinear with alpha, by source format 0..5.
extern const BltProc GeneralBltProcs[6];
extern const BltProc SmoothBltProcs[6];
extern const BltProc SmoothBltProcsA[6];
// Straight into the destination row, by destination format (null where none), then source format.
// 32-bit destinations take alpha 0 from indexed sources, 255 from 5-5-5 ones.
extern const BltProc* const FastBltProcs[kVYPixelFormatCount];

void BltXtoI(const BltInfo& info, SPOINT& position, int n, void* destination);
void Blt8toI(const BltInfo& info, SPOINT& position, int n, void* destination);
void Blt16toI(const BltInfo& info, SPOINT& position, int n, void* destination);
void Blt32toI(const BltInfo& info, SPOINT& position, int n, void* destination);

// Entry i = clamp((add x 256 + i x mult) >> 8, 0, 255).
void BuildMapChannel(int32_t mult, int32_t add, uint8_t* map);
void ApplyColorMap(const RColorMap* map, RGBI* pixels, int n);

// BuildCache of the bitmap kind; false leaves the colour to the placeholder procedures.
bool BuildBitmapCache(RColor* color);
void FreeBitmapCache(RColor* color);

void DrawBitmapSlab(RColor* color, int32_t x0, int32_t x1);
void BuildBitmapSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void CompositeBitmapSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void CalcBitmapPixel(RColor* color, int32_t x);

}  // namespace flash
