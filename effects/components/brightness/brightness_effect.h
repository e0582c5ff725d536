// The brightness and contrast filter: contrast acts around each colour channel's mean over the whole
// frame, so that stretching or compressing it keeps the frame's average colour in place, and brightness
// shifts the result. Every frame measures its channel histograms, builds one table per channel and maps
// the pixels through them, in 16-bit (5-5-5) and 32-bit (ARGB) destinations; the top bit or the alpha
// byte passes unchanged.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kBrightnessEffectType = FourCC("brco");
inline constexpr UInt32 kBrightnessEffectVersion = 0x00030013;
inline constexpr SInt16 kBrightnessCodecInfoID = -19058;
inline constexpr OSType kBrightnessAtom = FourCC("bryt");
inline constexpr OSType kContrastAtom = FourCC("cntr");

extern const ComponentRegistration kBrightnessEffectRegistration;
VYStatus BrightnessComponentDispatch(ComponentParameters* params, void* storage);

// The histograms and means of one frame. The counters are 32 bits and the sums 64, so that a frame of
// any size holding many pixels of one level is counted right.
struct BrightnessHistograms {
    uint32_t counts[3][256];  // red, green, blue
    uint32_t means[3];
};

struct BrightnessGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    int16_t wantedPixelSize;  // recorded in Setup
    int32_t brightness;
    int32_t contrast;
    BrightnessHistograms histograms;
    uint8_t tables[3][256];
};

// Histograms and means of width x height pixels of `bytes` (2 or 4).
void BrightnessMeasure(int bytes, const uint8_t* source, int32_t rowBytes, int32_t width, int32_t height,
                       BrightnessHistograms* h);
// The table of a channel of mean `mean` for brightness and contrast (percent; their low 16 bits, signed,
// are used; `contrastNegative` is the sign test) with components 0..maximum.
void BrightnessTable(int32_t brightness, int32_t contrast, bool contrastNegative, int32_t mean, int32_t maximum,
                     uint8_t table[256]);
