// The colour transform record a bitmap fill copies from its object (the operations come with the
// colour-transform issue): each of alpha, red, green and blue multiplied (8.8, 256 = 1.0) and
// offset, then clamped.
#pragma once

#include <cstdint>

namespace flash {

struct ColorTransform {
    uint32_t flags;  // bit 0: some multiplier is not 256; bit 1: some offset is not 0
    int16_t alphaMul, alphaAdd;
    int16_t redMul, redAdd;
    int16_t greenMul, greenAdd;
    int16_t blueMul, blueAdd;
};

}  // namespace flash
