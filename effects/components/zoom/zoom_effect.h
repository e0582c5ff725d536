// The zoom: one source (the inner picture) drawn shrunk about a zoom centre inside the other (the
// background), which can itself be magnified about the same centre. Six variants choose which source
// shrinks or grows and whether the background moves; an accuracy above 512 smooths the scaling.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kZoomEffectType = FourCC("vzom");
inline constexpr UInt32 kZoomEffectVersion = 0x0003001A;
inline constexpr SInt16 kZoomCodecInfoID = -19065;

extern const ComponentRegistration kZoomEffectRegistration;
VYStatus ZoomComponentDispatch(ComponentParameters* params, void* storage);

struct ZoomGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    EffectTweenRecord percentage;
    Fixed progress;
    EffectTweenRecord centreX;
    EffectTweenRecord centreY;
    int16_t zoomCentreY;
    int16_t zoomCentreX;
    int32_t variant;
    EffectTweenRecord distance;
    Fixed zoomDistance;
    int32_t smoothing;
};

// One frame of the zoom: the background and inner sources (either may be null: not drawn), the
// destination, the size, the centre, variant, progress and distance. Every sample is held inside its
// source.
struct ZoomJob {
    const uint8_t* source[2];  // A, B
    int32_t sourceRowBytes[2];
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    int bytes;  // 2 or 4
    int32_t centreX, centreY;
    int32_t variant;
    Fixed progress, distance;
    bool smoothing;
};
void ZoomDraw(const ZoomJob& job);
