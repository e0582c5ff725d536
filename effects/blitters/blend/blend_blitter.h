// The blend blitter ('blit'/'blnd'): mixes source A into source B by one blend value, 0 (all A) to 255
// (all B), into 16- or 32-bit destinations; 16-bit mixes are dithered by the host's noise table.
#pragma once

#include <cstdint>

#include "effects/framework/blitter_kit.h"
#include "host/components/components.h"
#include "host/graphics/color_lookup.h"

extern const ComponentRegistration kBlendBlitterRegistration;
VYStatus BlendBlitterComponentDispatch(ComponentParameters* params, void* storage);

struct BlendBlitterGlobals {
    ComponentInstance self;
    ComponentInstance target;
    BlitterSource a;
    BlitterSource b;
    BlitterDestination destination;
    int32_t blendValue;
    Handle pixelTypes;
    RemapTableHandle remap;  // 16-bit destinations: the noise table, locked
};

// One frame's mix, for the routines and their tests. `dither` is the 64 x 64 matrix of signed values
// (row by row), or null for none.
struct BlendJob {
    const uint8_t* a;
    const uint8_t* b;
    int32_t aRowBytes, bRowBytes;
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    int32_t value;
    const int8_t* dither;
};
inline constexpr int kBlendDitherSize = 64;
void BlendDraw32(const BlendJob& job);
void BlendDraw16(const BlendJob& job);
// The weight of one 16-bit pixel: the value moved by the matrix entry shifted right by 2, within 0-255.
inline int32_t BlendDitherWeight(int32_t value, int8_t entry) {
    const int32_t w = value + (entry >> 2);
    return w < 0 ? 0 : w > 255 ? 255 : w;
}
