// The push and the slide: two transitions between two sources in one component, chosen by its subtype.
// In the push the first source leaves the frame on one side as the second pushes in behind it; in the
// slide ('slid') the first source stays and the second slides in over it along an angle.
#pragma once

#include <cstdint>

#include "effects/framework/source_frame.h"
#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr OSType kPushEffectType = FourCC("vpsh");
inline constexpr OSType kSlideEffectType = FourCC("slid");
inline constexpr UInt32 kPushSlideEffectVersion = 0x0003001A;
inline constexpr SInt16 kPushSlideCodecInfoID = -19076;
inline constexpr OSType kPushSlidePercentAtom = FourCC("pcnt");
inline constexpr OSType kPushFromAtom = FourCC("from");
inline constexpr OSType kPushSlideAngleAtom = FourCC("angl");
// The push's angle when 'from' gave it: no such atom is expected, so the angle stays the direction's.
inline constexpr OSType kPushFromAngleAtom = FourCC("zzzz");
inline constexpr VYAtomID kPushFromAngleAtomID = 10000;

extern const ComponentRegistration kPushEffectRegistration;
extern const ComponentRegistration kSlideEffectRegistration;
VYStatus PushSlideComponentDispatch(ComponentParameters* params, void* storage);

// A source's offset places its top-left pixel at destination column x, row y.
struct PushSlideOffset {
    int32_t x, y;
};

struct PushSlideGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    SourceFrame frame;
    Fixed slideDistance;  // how far the second source starts from its place in the slide
    EffectTweenRecord percentage;
    PushSlideOffset offsets[2];  // A, then B
    EffectTweenRecord angle;
    Fixed defaultAngle;  // degrees, from the push's direction code
    int16_t slideMode;   // 1 for the slide
};

// The offsets of both sources at progress p (16.16) for the push at `angle` (16.16 degrees; only 0, 90,
// 180 and 270 move them) or the slide at `angle` taken as radians with `distance`. Returns false when
// the push's angle leaves the offsets as they were.
bool PushOffsets(Fixed p, Fixed angle, int32_t width, int32_t height, PushSlideOffset out[2]);
void SlideOffsets(Fixed p, Fixed angle, Fixed distance, PushSlideOffset out[2]);
// The slide distance for a constant angle (radians) or an animated one.
Fixed SlideDistance(Fixed angle, bool animated, int32_t width, int32_t height);
// The second source over the first at their offsets; pixels neither covers are left as they were.
// A null source covers nothing.
void PushSlideDraw(uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height,
                   int bytes, const uint8_t* const sources[2], const int32_t sourceRowBytes[2],
                   const PushSlideOffset offsets[2]);
