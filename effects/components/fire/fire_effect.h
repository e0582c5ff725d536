// The fire: animated flames drawn from a buffer of heat values, one byte per destination pixel (0 the
// hottest, 255 the coldest). Every band is one step: the heat rises a row with random sideways drift and
// cooling, the buffer is drawn through a 256-colour palette (opaque, or blended over the destination by
// the palette's alpha in the straight-alpha transfer mode), then the bottom row's fuel ignites, flickers,
// is doused or put out. It answers the decompressor calls itself; the base effect instance only hears the
// parameter dialog calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kFireEffectType = FourCC("vfir");
inline constexpr UInt32 kFireEffectVersion = 0x00020013;
inline constexpr SInt16 kFireResourceID = -18067;  // its 'cdci', its 'atms' and its palette
inline constexpr OSType kVYFirePaletteResourceType = FourCC("fire");
inline constexpr OSType kVYFireResetAtom = FourCC("rset");
inline constexpr OSType kVYFireSpreadAtom = FourCC("sprd");
inline constexpr OSType kVYFireDecayAtom = FourCC("decy");
inline constexpr OSType kVYFireWaterAtom = FourCC("watr");
inline constexpr int32_t kVYFireOffscreenCondition = 0x10000;
inline constexpr int16_t kVYFireStraightAlphaMode = 0x100;
// The narrowest buffer that can ignite (six cells side by side).
inline constexpr int32_t kVYFireLeastWidth = 6;
// A debug key that fixes the random state a new buffer starts from, so a run repeats.
inline constexpr char kFireRandomSeedSection[] = "Effects";
inline constexpr char kFireRandomSeedKey[] = "RandomSeed";

extern const ComponentRegistration kFireEffectRegistration;
VYStatus FireComponentDispatch(ComponentParameters* params, void* storage);

// The four parameters, held to the ranges the simulation works with.
struct FireParameters {
    int32_t reset = 0;   // 0 never; 1-32: put out with a chance of 1 in (33 - reset) x 25 a frame
    int32_t spread = 10; // 0-255: ignition 1 in (256 - spread) a frame, and the warming of warm fuel
    int32_t decay = 8;   // 1-254: the cooling added as heat rises
    int32_t water = 1;   // 0-256: ten bottom cells doused with a chance of 1 in (257 - water) a frame
};
FireParameters FireHeldParameters(int32_t reset, int32_t spread, int32_t decay, int32_t water);

// The palettes from a 'fire' resource (256 entries of 16-bit red, green and blue, big-endian); without one
// (null, or shorter than 256 entries) the red ramp.
void FireBuildPalettes(const uint8_t* resource, size_t size, uint16_t palette16[256], uint32_t palette32[256]);

// The simulation on a width x height heat buffer (row-major), r the random state; each returns the state
// after it. The rise moves the heat up a row; the feed changes the bottom row's fuel. Widths below
// kVYFireLeastWidth are not simulated.
uint32_t FireRise(uint8_t* heat, int32_t width, int32_t height, uint32_t r, const FireParameters& p);
uint32_t FireFeed(uint8_t* heat, int32_t width, int32_t height, uint32_t r, const FireParameters& p);

struct FireGlobals {
    ComponentInstance self;
    ComponentInstance base;
    uint32_t randomState;
    uint8_t* heat;
    uint8_t* bottomRow;
    uint16_t palette16[256];
    uint32_t palette32[256];
    int16_t rowOffset, byteOffset;
    int32_t rowBytes;
    uint8_t* baseAddress;
    int32_t lastFrameNumber;
    int16_t width, height;
    FireParameters parameters;
    uint32_t pixelFormat;
    uint8_t alphaMode;
    uint8_t offscreen;
};
