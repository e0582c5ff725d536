// Two effects on the alpha of 32-bit ARGB pictures: the alpha gain, which rewrites each pixel's alpha as
// offset + gain x alpha held between two pins, the colour kept; and the alpha compositor, which puts its
// first source over its second by the first's alpha (straight, premultiplied with a colour, or
// reversed), writing opaque pixels. Both accept 16-bit destinations and draw nothing into them.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kAlphaGainEffectType = FourCC("vagn");
inline constexpr OSType kAlphaCompositorEffectType = FourCC("vacp");
inline constexpr UInt32 kAlphaEffectsVersion = 0x00030013;
inline constexpr SInt16 kAlphaGainCodecInfoID = -19089;
inline constexpr SInt16 kAlphaCompositorCodecInfoID = -19079;
inline constexpr SInt16 kAlphaGainParameterID = -18897;
inline constexpr SInt16 kAlphaCompositorParameterID = -18886;

extern const ComponentRegistration kAlphaGainEffectRegistration;
extern const ComponentRegistration kAlphaCompositorEffectRegistration;
VYStatus AlphaGain(ComponentParameters* params, void* storage);
VYStatus AlphaCompositor(ComponentParameters* params, void* storage);

struct AlphaGainGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    int32_t topPin, bottomPin, offset;
    Fixed gain;
};

struct AlphaCompositorGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    int16_t pixelSize;
    int32_t blendMode;
    uint16_t premultiply[3];
    int32_t twoSources;
};

// The gain rule of one alpha: offset + (gain x a) >> 16, the top pin, then the bottom pin winning, 0-255.
int32_t AlphaGainValue(int32_t alpha, Fixed gain, int32_t offset, int32_t topPin, int32_t bottomPin);
// The compositor's loop over width x height ARGB pixels; a mode outside 1-3 leaves the destination.
void AlphaComposite(int32_t mode, const uint16_t premultiply[3], const uint8_t* first, int32_t firstRowBytes,
                    const uint8_t* second, int32_t secondRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                    int32_t width, int32_t height);
