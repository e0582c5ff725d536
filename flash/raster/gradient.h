// The gradient kind of fill colour: a 257-entry premultiplied ramp built from the stops, read by
// linear or radial slabs and by the single-pixel path.
//
// Ramps come from files: at most 8 stops are used, no stops give the placeholder colour, and each
// channel of an interpolated entry is clamped to 0..255 so that it never carries into a
// neighbouring lane of the packed words.
#pragma once

#include <cstdint>

#include "flash/raster/colors.h"

namespace flash {

constexpr uint32_t kVYFillLinearGradient = 0x10;
constexpr uint32_t kVYFillRadialGradient = 0x12;
constexpr int kVYRampEntries = 257;

// Fills 257 entries of blue, green, red, alpha (premultiplied) from the stops. False when the ramp
// has no stops (nothing written).
bool BuildGradientRamp(const GradColorRamp& ramp, uint8_t* out);

// BuildCache of the gradient kind (the ramp from the raster's rampAlloc); false leaves the colour
// uncached for the placeholder procedures.
bool BuildGradientCache(RColor* color);
void FreeGradientCache(RColor* color);

void DrawGradientSlab(RColor* color, int32_t x0, int32_t x1);
void BuildGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void CompositeGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void BuildRadialGradientSlab(RColor* color, int32_t x0, int32_t x1, RGBI* buffer);
void CalcGradientPixel(RColor* color, int32_t x);

}  // namespace flash
