// The lens flare: a light source at an animatable position and a row of flare elements (discs, rings,
// soft glows, rays, polygonal irises) along the line from the light through the frame centre, brightened
// into one source. Elements are described in the effect description (inside its 'lens' atom, else at its
// root), atoms of ID k for element k, and each may be repeated with random variations from the effects'
// rotate-and-XOR generator. 16-bit (5-5-5) and 32-bit (ARGB) destinations; painted rows become opaque.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kLensFlareEffectType = FourCC("vlns");
inline constexpr UInt32 kLensFlareEffectVersion = 0x00030013;
inline constexpr SInt16 kLensFlareCodecInfoID = -19064;
inline constexpr OSType kLensFlareContainerAtom = FourCC("lens");
inline constexpr OSType kLensFlareTypeAtom = FourCC("ftyp");
// Room for the copies of one element description, and the descriptions read.
inline constexpr int32_t kVYLensFlareCopiesPerElement = 50;
inline constexpr int32_t kVYLensFlareMaxElements = 64;

extern const ComponentRegistration kLensFlareEffectRegistration;
VYStatus LensFlareComponentDispatch(ComponentParameters* params, void* storage);

// One painted element (a copy of an element description). 16.16 where not integers.
struct LensFlareElement {
    int32_t red, green, blue;  // 0-255, at the element's brightness
    int32_t type;              // 1-6
    Fixed size;                // outer radius S, pixels
    Fixed axis;                // the position along the axis of this copy
    Fixed inner;               // I: inner radius (1-4), angle offset (5), rotation in radians (6)
    Fixed brightness;
    Fixed edge;                // E: solid band (1-4), ray sharpness (5), solid fraction (6)
    int32_t count;             // rays, or polygon sides
    int32_t anamorphic;
    int32_t copies;
    uint32_t state;            // the generator
    Fixed baseAxis, baseSize;
    uint16_t baseColour[3];
    Fixed ratio;               // horizontal ratio
    int32_t centreX, centreY;
    // Per row.
    int32_t dx, dy;
    int64_t distance2;
    uint64_t inverse;  // 1 / distance, with 32 fraction bits
    Fixed accumulator;
    int32_t firstDx, firstColumn, lastColumn;
    bool active;
    Fixed reciprocal;          // R
    Fixed halfRay, quarterRay;  // 1/(2n), 1/(4n)
    int32_t fourRays;           // 4n
    Fixed sideAngle, sideStep, sideSecant, solidSpan;  // pi/n, 2pi/n, 1/cos(pi/n), 1/(1 - E)
};

struct LensFlareGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    int16_t pixelSize;
    int16_t lightY, lightX;
    Fixed sizeFactor;
    Fixed brightness;
    int32_t elementCount;
    LensFlareElement* elements;
    int32_t* rowBuffer;  // three components a column
    int32_t elementsBuilt;
    EffectTweenRecord centreX, centreY, size, globalBrightness;
};

// Paints the elements over width x height pixels of `bytes` (2 or 4) from source to destination;
// `row` holds 3 x width values.
void LensFlareDraw(LensFlareElement* elements, int32_t count, int bytes, const uint8_t* source,
                   int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes, int32_t width,
                   int32_t height, int32_t* row);
