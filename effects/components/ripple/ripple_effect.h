// The ripple: the picture already in the destination drawn as the surface of water, a travelling swell
// plus circular waves started by hit tests (the sprite in sprite.h). It answers the decompressor calls
// itself and draws in place; the base effect instance only hears the parameter dialog calls. Its sample
// is an effect description (an optional 'mask' picture limits the ripple to the picture's set pixels),
// a raw ripple record (a big-endian rectangle, then an optional compressed mask) or nothing.
#pragma once

#include <cstdint>

#include "effects/components/ripple/sprite.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kRippleEffectType = FourCC("vrpl");
inline constexpr UInt32 kRippleEffectVersion = 0x00020013;
inline constexpr SInt16 kRippleResourceID = -18079;  // its 'cdci' and its 'atms'
inline constexpr OSType kVYRippleMaskAtom = FourCC("mask");
inline constexpr OSType kVYEffectDescriptionRootType = FourCC("sean");
inline constexpr int32_t kVYRippleHitStartsWave = 8;
inline constexpr int32_t kVYRippleCapabilityFlags = 0x00400600;
inline constexpr CodecQ kVYRippleMaskQuality = 768;
inline constexpr CodecQ kVYRippleMaskSizingQuality = 512;

extern const ComponentRegistration kRippleEffectRegistration;
VYStatus RippleComponentDispatch(ComponentParameters* params, void* storage);

struct RippleGlobals {
    ComponentInstance self;
    ComponentInstance base;  // the base effect instance: the parameter dialog calls
    RippleSprite* sprite;    // made on the first band
    Handle mask;             // the compressed mask built from a mask picture, locked
    Rect maskRect;
};
