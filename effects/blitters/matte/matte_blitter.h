// The matte blitter ('blit'/'matt'): mixes source A and source B by an 8-bit grey matte, its third source
// or its buffer (a vertical ramp it makes, or the caller's), into 16- or 32-bit destinations.
#pragma once

#include <cstdint>

#include "effects/framework/blitter_kit.h"
#include "host/components/components.h"

extern const ComponentRegistration kMatteBlitterRegistration;
VYStatus MatteBlitterComponentDispatch(ComponentParameters* params, void* storage);

struct MatteBlitterGlobals {
    ComponentInstance self;
    ComponentInstance target;
    PixMap matte;       // the buffer: 8-bit grey
    int32_t matteSize;  // bytes of the buffer
    BlitterSource a;
    BlitterSource b;
    BlitterSource matteSource;
    BlitterDestination destination;
    uint8_t weights[256];
    Handle pixelTypes;
    int16_t alphaOffset;
    int16_t alphaFuzz;
    uint8_t bufferOwned;
};

inline constexpr int16_t kMatteOffsetInverted = -1;  // weight 255 - matte
inline constexpr int16_t kMatteOffsetDirect = -2;    // weight = matte

// The weight of source B for each matte value. A fuzz below 0 counts as 0 (a hard edge).
void MatteWeights(int16_t offset, int16_t fuzz, uint8_t weights[256]);

struct MatteJob {
    const uint8_t* a;
    const uint8_t* b;
    const uint8_t* matte;
    int32_t aRowBytes, bRowBytes, matteRowBytes;
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    const uint8_t* weights;
};
void MatteDraw16(const MatteJob& job);
void MatteDraw32(const MatteJob& job);
// The two forms MatteDraw32 chooses between; the vector one answers false where the processor lacks AVX2.
void MatteDraw32Plain(const MatteJob& job);
bool MatteDraw32AVX2(const MatteJob& job);
