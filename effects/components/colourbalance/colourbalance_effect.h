// The colour balance: four colour treatments of one source in one component, chosen by its subtype:
// hue rotation with saturation and value scaling ('hslb', and any subtype not named below), red, green
// and blue scaling ('rgbb'), solarizing with optional posterizing ('solr') and tinting toward a colour
// ramp ('tint'). Components are handled in the destination's own range, 0 to M (31 for 16-bit
// destinations, 255 for 32-bit ones); the top bit or the alpha byte of each pixel passes unchanged.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kHSVBalanceEffectType = FourCC("hslb");
inline constexpr OSType kRGBBalanceEffectType = FourCC("rgbb");
inline constexpr OSType kSolarizeEffectType = FourCC("solr");
inline constexpr OSType kTintEffectType = FourCC("tint");
inline constexpr UInt32 kColourBalanceEffectVersion = 0x00030013;
inline constexpr SInt16 kColourBalanceCodecInfoID = -19083;

// The tint types of the 'tint' atom: four ramps of their own, and the one the parameters give.
inline constexpr int32_t kVYTintParameterRamp = 100;

extern const ComponentRegistration kHSVBalanceEffectRegistration;
extern const ComponentRegistration kRGBBalanceEffectRegistration;
extern const ComponentRegistration kSolarizeEffectRegistration;
extern const ComponentRegistration kTintEffectRegistration;
VYStatus ColourBalanceComponentDispatch(ComponentParameters* params, void* storage);

enum ColourBalanceMode : int32_t {
    kColourBalanceHSV = 0,
    kColourBalanceRGB = 1,
    kColourBalanceSolarize = 2,
    kColourBalanceTint = 3,
};

// What the pixel loops read, built in Begin.
struct ColourBalanceTables {
    int32_t mode;
    int32_t maximum;       // M
    int32_t tintAmount;    // A, 0 to M
    int32_t hsv[3];        // hue (steps of 3 degrees), saturation and value (percent), as evaluated
    uint8_t rgb[3][256];   // red, green, blue
    uint8_t tintWeight[256];
    uint8_t sourceWeight[256];
};

struct ColourBalanceGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    ComponentInstance conversionTarget;  // who converts the source: the target
    Fixed multipliers[3];                // red, green, blue scales (the first also the solarize factor)
    ColourBalanceTables tables;
    EffectTweenRecord records[5];
};

// Mode 1's tables: each colour's entry (multiplier x i) truncated, clamped to 0..M.
void ColourBalanceScaleTables(const Fixed multipliers[3], int32_t maximum, ColourBalanceTables* t);
// Mode 2's tables from the factor, the point (0-255) and the posterize amount.
void ColourBalanceSolarizeTables(int32_t factor, int32_t point, int32_t posterize, int32_t maximum,
                                 ColourBalanceTables* t);
// Mode 3's tables: the colours at the ends of the ramp (16-bit components), brightness and contrast
// (0-255 scale) and the amount (16.16).
struct ColourBalanceRamp {
    uint16_t back[3], fore[3];
    int32_t brightness, contrast;
};
void ColourBalanceTintTables(const ColourBalanceRamp& ramp, Fixed amount, int32_t maximum,
                             ColourBalanceTables* t);
// The ramp of a tint type 1-4; false for any other type.
bool ColourBalanceTintRamp(int32_t type, ColourBalanceRamp* ramp);

// The pixel loops: width x height pixels of `bytes` (2 or 4) from the source into the destination.
void ColourBalanceDraw(const ColourBalanceTables& t, int bytes, const uint8_t* source, int32_t sourceRowBytes,
                       uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height);
