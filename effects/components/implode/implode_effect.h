// The implode and the explode: radial transitions from the first source to the second, chosen by the
// component's subtype. In the implode the first source is pulled in towards a centre point and the
// second shows around it; in the explode ('xplo') the first is pushed out from the centre and the
// second shows in a growing disc. An accuracy above 512 samples the first source bilinearly.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kImplodeEffectType = FourCC("vimp");
inline constexpr OSType kExplodeEffectType = FourCC("xplo");
inline constexpr UInt32 kImplodeEffectVersion = 0x0003001A;
inline constexpr SInt16 kImplodeCodecInfoID = -19078;

extern const ComponentRegistration kImplodeEffectRegistration;
extern const ComponentRegistration kExplodeEffectRegistration;
VYStatus ImplodeComponentDispatch(ComponentParameters* params, void* storage);

struct ImplodeGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    EffectTweenRecord percentage;
    Fixed signedProgress;  // the progress, negated for the explode
    EffectTweenRecord centreX;
    EffectTweenRecord centreY;
    int16_t centreY16;
    int16_t centreX16;
    int16_t explodeMode;
    int16_t smoothing;
};

// One frame: A sampled along the rays from the centre, B where the sample leaves the frame, inside the
// explode's hole, or at a progress of exactly 1.0. A null source draws nothing where it would be taken.
struct ImplodeJob {
    const uint8_t* source[2];  // A, B
    int32_t sourceRowBytes[2];
    uint8_t* destination;
    int32_t destinationRowBytes;
    int32_t width, height;
    int bytes;  // 2 or 4
    int32_t centreX, centreY;
    Fixed signedProgress;
    bool smoothing;
};
void ImplodeDraw(const ImplodeJob& job);
