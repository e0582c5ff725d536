// The glass: draws glass sprites (glass_sprite.h), the compressed data of every frame, over the picture
// already in the destination. Parsed sprites are cached for every instance of the component in a record
// shared through the component's reference constant, under one lock; a sprite being drawn stays until
// its draw ends, and an instance that closes removes (after those draws) the sprites it parsed. It has no
// parameters and no base.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "effects/components/glass/glass_sprite.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kGlassEffectType = FourCC("vgls");
inline constexpr UInt32 kGlassEffectVersion = 0x0002001A;
inline constexpr SInt16 kGlassCodecInfoID = -19097;
inline constexpr int kVYGlassBuckets = 23;
inline constexpr int32_t kVYGlassCapabilityFlags = 0x00400600;
inline constexpr int32_t kVYGlassRemapConditions = 0xA0C;

extern const ComponentRegistration kGlassEffectRegistration;
VYStatus GlassComponentDispatch(ComponentParameters* params, void* storage);

struct GlassCacheEntry {
    uint32_t key;
    GlassSprite sprite;
    GlassCacheEntry* next;
    ComponentInstance owner;
    int32_t drawing;  // draws under way; the owner's Close waits for 0
};

struct GlassShared {
    Handle codecInfo;
    GlassCacheEntry* buckets[kVYGlassBuckets];
    std::mutex lock;  // guards the buckets and every entry's drawing count
    std::condition_variable drawn;
};

struct GlassGlobals {
    GlassShared* shared;
    Handle remap;
    ComponentInstance self;
};

// The entries in the shared cache now (for tests).
int32_t GlassCachedSprites(ComponentInstance instance);
