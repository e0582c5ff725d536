// The cloud: animated procedural clouds (the noise maker in noise.h) drawn into the destination, cloud
// over a sky colour, or over what the destination holds when it is drawn with straight alpha. It
// answers the decompressor calls itself; the base effect instance only hears the parameter dialog
// calls. Every band is one animation step; the colours and the rotation are tweened over the frame.
#pragma once

#include <cstdint>

#include "effects/components/cloud/noise.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kCloudEffectType = FourCC("vcld");
inline constexpr UInt32 kCloudEffectVersion = 0x00020013;
inline constexpr SInt16 kCloudResourceID = -18070;  // its 'cdci' and its 'atms'
inline constexpr OSType kVYCloudColourAtom = FourCC("fgdc");
inline constexpr OSType kVYCloudSkyAtom = FourCC("bckc");
inline constexpr OSType kVYCloudRotationAtom = FourCC("rotc");
inline constexpr int32_t kVYCloudOffscreenCondition = 0x10000;
inline constexpr int16_t kVYStraightAlphaMode = 0x100;

extern const ComponentRegistration kCloudEffectRegistration;
VYStatus CloudComponentDispatch(ComponentParameters* params, void* storage);

struct CloudColour {
    uint16_t red, green, blue;
};

struct CloudGlobals {
    ComponentInstance self;
    ComponentInstance base;
    NoiseMaker* noise;
    int32_t lastFrameNumber;
    TimeBase timeBase;
    EffectTweenGlobals tweens;
    EffectTweenRecord cloud;
    EffectTweenRecord sky;
    EffectTweenRecord rotation;
    CloudColour cloudColour;
    CloudColour skyColour;
    uint8_t parametersLoaded;
};

// The block size of a w x h destination: 3 when both divide by 3, else 2 when both are even, else 1.
int32_t CloudBlockSize(int32_t w, int32_t h);
