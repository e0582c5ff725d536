// The channel effect: each of the four channels of a 32-bit output pixel (alpha, red, green, blue) is one
// chosen channel of the first or second source, optionally inverted. By default the first source's alpha
// with the second source's colour.
#pragma once

#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kChannelEffectType = FourCC("chnl");
inline constexpr UInt32 kChannelEffectVersion = 0x00050009;
inline constexpr SInt16 kChannelCodecInfoID = -19076;
inline constexpr OSType kChannelParameterAtom = FourCC("chan");  // IDs 1-4: alpha, red, green, blue

// A channel selector: bits 0-3 the source byte (0 alpha, 1 red, 2 green, 3 blue; above 3 counts as 0), bit
// 4 the second source, bit 5 inverted.
inline constexpr int32_t kChannelSelectorByteMask = 0x0F;
inline constexpr int32_t kChannelSelectorSecondSource = 0x10;
inline constexpr int32_t kChannelSelectorInvert = 0x20;
inline constexpr int32_t kChannelDefaultSelectors[4] = {0x00, 0x11, 0x12, 0x13};

extern const ComponentRegistration kChannelEffectRegistration;
VYStatus ChannelComponentDispatch(ComponentParameters* params, void* storage);

struct ChannelSourceSlot {
    CDSequenceDataSource* source;  // bound, or null
    Ptr data;
    int32_t rowBytes;
};

struct ChannelGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    ChannelSourceSlot sources[2];  // A, then B
    Ptr destination;               // the destination rectangle's top-left pixel
    int32_t destinationRowBytes;
    int32_t height;
    int32_t width;
    OSType destinationFormat;
    Handle pixelTypes;  // 132 bytes: the destination formats offered (32, then 0)
    int32_t parametersLoaded;
    int32_t lastFrameNumber;
    int32_t lastVirtualDuration;
    uint16_t lastSourceSeed;
    int32_t selectors[4];  // for the output's alpha, red, green and blue bytes
    int16_t framesInFlight;
};

// The process-wide byte tables: identity (entry i = i) and inversion (255 - i), built once.
const uint8_t* ChannelTable(bool inverted);
