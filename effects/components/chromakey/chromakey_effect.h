// The chroma key: the second source shows where the first has the key colour ('keyc', an RGB colour of
// three 16-bit channels, read once per frame number), through the key-colour blitter ('blit'/'ckey').
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kChromaKeyEffectType = FourCC("ckey");
inline constexpr UInt32 kChromaKeyEffectVersion = 0x0003001A;
inline constexpr SInt16 kChromaKeyCodecInfoID = -19099;
inline constexpr OSType kChromaKeyColorAtom = FourCC("keyc");

extern const ComponentRegistration kChromaKeyEffectRegistration;
VYStatus ChromaKeyComponentDispatch(ComponentParameters* params, void* storage);

struct ChromaKeyGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    ComponentInstance blitter;
    int32_t keyColorLoaded;
    int32_t lastFrameNumber;
    uint32_t lastSourceSeed;
    int16_t framesInFlight;
};
