// The mask blitter ('blit'/'mask'): source B where a 1-bit mask is set, source A where it is clear, into
// 8-bit indexed, 16-, 32-bit and 8-bit grey destinations. Mask rows are whole 32-bit words, most
// significant bit first.
#pragma once

#include <cstdint>

#include "effects/framework/blitter_kit.h"
#include "host/components/components.h"

extern const ComponentRegistration kMaskBlitterRegistration;
VYStatus MaskBlitterComponentDispatch(ComponentParameters* params, void* storage);

struct MaskBlitterGlobals {
    ComponentInstance self;
    ComponentInstance target;
    PixMap mask;       // the buffer: 1 bit a pixel
    int32_t maskSize;  // bytes of the buffer
    BlitterSource a;
    BlitterSource b;
    BlitterDestination destination;
    Handle pixelTypes;
    int16_t colorTableMode;       // 0 for 8-bit destinations (sources asked for with their table), else -1
    CTabHandle destinationTable;  // 8-bit destinations: the destination's table (not owned)
    uint8_t bufferOwned;
};

struct MaskJob {
    const uint8_t* a;
    const uint8_t* b;
    const uint8_t* mask;
    int32_t aRowBytes, bRowBytes, maskRowBytes;
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    int32_t bytesPerPixel;  // 1, 2 or 4
};
void MaskDraw(const MaskJob& job);
