// Colour transforms: the per-object colour effect. Each of alpha, red, green and blue is multiplied
// (8.8, 256 = 1.0) and offset, then clamped to 0..255 (a result outside becomes 255 when positive,
// else 0). Objects concatenate them down the display tree; fills run them over their colours.
// Colours handed to a transform are not premultiplied, except the RGBI runs, which take the terms
// channel by channel as they stand.
#pragma once

#include <cstdint>

#include "flash/raster/rgb.h"

namespace flash {

struct GradColorRamp;

struct ColorTransform {
    uint32_t flags;  // bit 0: some multiplier is not 256; bit 1: some offset is not 0
    int16_t alphaMul, alphaAdd;
    int16_t redMul, redAdd;
    int16_t greenMul, greenAdd;
    int16_t blueMul, blueAdd;

    void Clear();      // the identity, flags 0
    void CalcFlags();  // flags from the eight terms
    void Concat(const ColorTransform* inner);  // this = this after inner (inner acts first)
    void Apply(RGBI* pixels, int n) const;
    SRGB Apply(SRGB c) const;
    void Apply(GradColorRamp* ramp) const;  // the first nColors stops (at most 8)
};

constexpr uint32_t kVYColorTransformMul = 1;
constexpr uint32_t kVYColorTransformAdd = 2;

bool Equal(const ColorTransform* a, const ColorTransform* b);

// Outside 0..255: 255 when positive, else 0.
constexpr int32_t ClampChannel(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// ((c x mul) >> 8) + add, clamped (an arithmetic shift).
constexpr int32_t ApplyChannel(int32_t c, int32_t mul, int32_t add) { return ClampChannel(((c * mul) >> 8) + add); }
// c + add, clamped (mul is not used).
constexpr int32_t ApplyChannelB(int32_t c, int32_t /*mul*/, int32_t add) { return ClampChannel(c + add); }

}  // namespace flash
