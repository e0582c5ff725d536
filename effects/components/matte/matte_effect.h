// The matte transition and the travelling matte, through the matte blitter ('blit'/'matt').
//
// Matte ('matt'): as 'pcnt' runs from 0 to 1.0, a threshold sweeps through the grey levels of a matte (a
// 'matt' picture drawn into an 8-bit grey world of the destination's size, or without one the blitter's
// vertical ramp): the second source shows where the matte lies at or below it, 'fuzz' softening the edge.
// Travelling matte ('trvm'): the third source is the matte. Its 'type' (the count of its 'data' children,
// or its 4-byte value; 1 without either) picks the mode: 1 the inverted matte is the second source's
// weight, 2 the matte itself, anything else a threshold swept as in the matte transition.
#pragma once

#include <cstdint>

#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kMatteEffectType = FourCC("matt");
inline constexpr OSType kTravMatteEffectType = FourCC("trvm");
inline constexpr UInt32 kMatteEffectVersion = 0x0003001A;
inline constexpr SInt16 kMatteCodecInfoID = -19096;
inline constexpr SInt16 kTravMatteCodecInfoID = -18074;
inline constexpr OSType kMattePercentAtom = FourCC("pcnt");
inline constexpr OSType kMatteFuzzAtom = FourCC("fuzz");
inline constexpr OSType kMattePictureAtom = FourCC("matt");
inline constexpr OSType kMatteTypeAtom = FourCC("type");

extern const ComponentRegistration kMatteEffectRegistration;
extern const ComponentRegistration kTravMatteEffectRegistration;
VYStatus MatteComponentDispatch(ComponentParameters* params, void* storage);
VYStatus TravMatteComponentDispatch(ComponentParameters* params, void* storage);

// One record serves both; the travelling matte never has a graphics world.
struct MatteGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    ComponentInstance blitter;
    int32_t parametersLoaded;
    int32_t lastVirtualDuration;
    int32_t lastFrameNumber;
    uint16_t lastSourceSeed;
    EffectTweenGlobals tweens;
    EffectTweenRecord percentage;
    EffectTweenRecord fuzz;
    GWorldPtr matteWorld;
    int16_t alphaOffset;
    int16_t alphaFuzz;
    int16_t framesInFlight;
    uint8_t travelling;
};
