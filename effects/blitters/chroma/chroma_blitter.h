// The key-colour blitter ('blit'/'ckey'): source B where source A has the key colour, else source A, into
// 16- or 32-bit destinations.
#pragma once

#include <cstdint>

#include "effects/framework/blitter_kit.h"
#include "host/components/components.h"

extern const ComponentRegistration kChromaBlitterRegistration;
VYStatus ChromaBlitterComponentDispatch(ComponentParameters* params, void* storage);

struct ChromaBlitterGlobals {
    ComponentInstance self;
    ComponentInstance target;
    BlitterSource a;
    BlitterSource b;
    BlitterDestination destination;
    uint32_t keyValue;  // 16-bit destinations: the key pixel in both halves
    uint32_t keyMask;   // 32-bit destinations: 0x00FFFFFF
    Handle pixelTypes;
};

// The key of an RGB colour (16-bit channels) in a destination format: the 5-5-5 pixel repeated in both
// halves for 16, 0x00RRGGBB with mask 0x00FFFFFF for 32, 0 otherwise.
void ChromaKeyOf(OSType format, uint16_t red, uint16_t green, uint16_t blue, uint32_t* value, uint32_t* mask);

struct ChromaJob {
    const uint8_t* a;
    const uint8_t* b;
    int32_t aRowBytes, bRowBytes;
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    uint32_t keyValue, keyMask;
};
void ChromaDraw16(const ChromaJob& job);
void ChromaDraw32(const ChromaJob& job);
