// The colour-profile effect: every frame of one source matched from one colour profile to another by the
// host's colour management ('srcP' and 'dstP' name the profiles, 'rend' the rendering intent). A port
// that records its drawing (one with its own bits procedure) gets the unmatched pixels instead, with the
// source profile attached as a picture comment. Its parameter list names the installed RGB profiles.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "host/colour/colour_management.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kColourProfileEffectType = FourCC("vcpf");
inline constexpr UInt32 kColourProfileEffectVersion = 0x00030013;
inline constexpr SInt16 kColourProfileCodecInfoID = -19071;
// The parameter list completed at run time with the installed RGB profiles' names.
inline constexpr SInt16 kColourProfileListResourceID = -18885;
inline constexpr OSType kSourceProfileAtom = FourCC("srcP");
inline constexpr OSType kDestinationProfileAtom = FourCC("dstP");
inline constexpr OSType kRenderingIntentAtom = FourCC("rend");
// The flag set in the source header's flags before the world is made.
inline constexpr uint32_t kVYProfileMatchedFlag = 0x00080000;
inline constexpr VYStatus kErrNoColourManagement = -4;

extern const ComponentRegistration kColourProfileEffectRegistration;
VYStatus HuelinkComponentDispatch(ComponentParameters* params, void* storage);

struct ColourProfileGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;
    int16_t pixelSize;
    CGrafPtr port;
    Rect destinationRect;
    CMWorldRef world;
    uint8_t sourceName[256];  // counted strings
    uint8_t destinationName[256];
    CMProfileRef sourceProfile;
    CMProfileRef destinationProfile;
    int32_t setUp;
};

// The parameter list's bytes (the parameter resource form) completed with `names` (counted strings):
// the choice count at byte 24 raised by their number and rewritten as long as it needs, the item count
// at byte 16 raised by twice their number, and a 'long' "0" and a 'str ' item for each after the first
// entry's items. False for a resource too short or malformed to patch.
bool ColourProfileCompleteList(std::vector<uint8_t>* list, const std::vector<std::vector<uint8_t>>& names);
