// Morph interpolation: out = a + FixedMul(ratio, b - a) per component, ratio 16.16 (0 gives a,
// 0x10000 gives b). The packed colour copies a for a ratio below 1 and b for 0x10000 or more.
#pragma once

#include <cstdint>

#include "flash/geom/geometry.h"
#include "flash/raster/rgb.h"

namespace flash {

void Interpolate(const SRECT* a, const SRECT* b, int32_t ratio, SRECT* out);
void Interpolate(const MATRIX* a, const MATRIX* b, int32_t ratio, MATRIX* out);
void Interpolate(const RGBI* a, const RGBI* b, int32_t ratio, RGBI* out);
void Interpolate(const SRGB* a, const SRGB* b, int32_t ratio, SRGB* out);

}  // namespace flash
