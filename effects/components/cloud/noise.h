// The cloud noise maker: a pyramid of random coefficient grids, one per level of halved size, each
// level animated by a phase moving through its coefficients with a quadratic B-spline in time (faster
// for finer levels). Each frame the animated levels are summed coarse to fine into one field, a
// vignette-shaped threshold is taken from it, the difference becomes a cloud density through a soft
// curve, lit from a direction that follows the rotation, and written as 16-bit (big-endian 5-5-5) or
// 32-bit (ARGB) pixels: cloud over sky, or cloud over what the destination holds (straight alpha).
// Arithmetic is in single-precision floats; random values come from the host's `Random`.
#pragma once

#include <cstdint>
#include <vector>

#include "host/graphics/graphics.h"

struct NoiseLevel {
    int32_t width = 0, height = 0;
    std::vector<float> field;     // A: cleared at creation
    std::vector<float> previous;  // P
    std::vector<float> current;   // C
    std::vector<float> next;      // N
};

struct NoiseMaker {
    std::vector<float> threshold;  // T: w x h
    int32_t width = 0, height = 0;
    int32_t levels = 0;  // L
    std::vector<NoiseLevel> level;
    std::vector<float> phase;  // one a level
    float light[3] = {};       // x, y, z
    uint8_t offscreen = 0;     // set by the cloud effect before each frame
};

// The levels of a w x h noise: how many times both can be halved before one falls below 2, counting
// the halving that makes it fall (0 when either is below 2).
int32_t NoiseLevelCount(int32_t w, int32_t h);

// One coefficient from the host's `Random`: -1 <= v < 1.
float NoiseRandomValue();

// A noise maker of w x h (each 1 to 8192), or null when memory runs out or the size is outside.
NoiseMaker* InitializeNoiseMaker(int32_t w, int32_t h);
void DisposeNoiseMaker(NoiseMaker* noise);  // null passes

// The pyramid's up-sampling of a w x h level into the level below (`belowWidth` wide, at least 2w,
// holding at least 2h rows): each cell a 2 x 2 block of weights 9/16, 3/16, 3/16, 1/16 of it and its
// right, lower and lower-right neighbours, wrapping at the right and bottom. Merge adds, interpolate
// replaces; odd sizes below leave their last column and row unwritten.
void MergeMipLevel(const float* level, int32_t w, int32_t h, float* below, int32_t belowWidth);
void InterpolateUpMipLevel(const float* level, int32_t w, int32_t h, float* below, int32_t belowWidth);

// Colours in 16-bit components.
struct NoiseColour {
    uint16_t red, green, blue;
};

// One frame: rotation r in [0, 1), the destination (16: big-endian 5-5-5, 32: ARGB; others draw
// nothing), each noise cell drawn as a k x k block, so the destination holds k w x k h pixels.
void ComputeImage(NoiseMaker* noise, float rotation, int32_t rowBytes, uint8_t* destination,
                  int32_t pixelSize, int32_t k, bool straightAlpha, NoiseColour cloud, NoiseColour sky);
