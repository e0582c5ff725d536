// The cross-dissolve: mixes the first source into the second as its 'pcnt' parameter runs from 0 to 1.0,
// through the blend blitter ('blit'/'blnd'), one blend value a frame.
#pragma once

#include <cstdint>

#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/threads/threads.h"

inline constexpr OSType kDissolveEffectType = FourCC("dslv");
inline constexpr UInt32 kDissolveEffectVersion = 0x0003001A;
inline constexpr SInt16 kDissolveCodecInfoID = -19098;
inline constexpr OSType kDissolvePercentAtom = FourCC("pcnt");
inline constexpr int kDissolveFramesInFlight = 30;

extern const ComponentRegistration kDissolveEffectRegistration;
VYStatus DissolveComponentDispatch(ComponentParameters* params, void* storage);

// One frame between Begin and RenderFrame or Cancel.
struct DissolveFrame {
    QElem link;  // first: the in-flight queue's element
    DissolveFrame* nextFree;
    int32_t blendValue;
};

struct DissolveGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    ComponentInstance blitter;
    int32_t parametersLoaded;
    int32_t lastFrameNumber;
    int32_t lastVirtualDuration;
    uint16_t lastSourceSeed;
    EffectTweenGlobals tweens;
    EffectTweenRecord percentage;
    QHdr inFlight;
    DissolveFrame frames[kDissolveFramesInFlight];
    DissolveFrame* freeList;
};
