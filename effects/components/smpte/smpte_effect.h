// The SMPTE wipe transition: wipes from the first source to the second along the SMPTE wipe patterns
// (a numeric wipe code, effects/components/smpte/wipes/). Each frame the wipe's region is drawn into the
// mask blitter's 1-bit mask ('blit'/'mask'), the blitter mixes the sources through it, and with a border
// width the wipe's moving edges are stroked into the destination in the border colour. Registered as
// 'smp2' (edge wipes), 'smp3' (shapes and clocks), 'smp4' (matrix wipes) and 'smpw' (every code).
#pragma once

#include <cstdint>

#include "effects/framework/tweening.h"
#include "host/components/components.h"
#include "host/core/geometry.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/threads/threads.h"

inline constexpr OSType kSMPTEEdgeWipesSubType = FourCC("smp2");
inline constexpr OSType kSMPTEShapeWipesSubType = FourCC("smp3");
inline constexpr OSType kSMPTEMatrixWipesSubType = FourCC("smp4");
inline constexpr OSType kSMPTEAllWipesSubType = FourCC("smpw");
inline constexpr UInt32 kSMPTEEffectVersion = 0x0003001A;
inline constexpr SInt16 kSMPTECodecInfoID = -19095;
inline constexpr SInt16 kSMPTEEdgeParametersID = -18905;
inline constexpr SInt16 kSMPTEShapeParametersID = -18904;
inline constexpr SInt16 kSMPTEMatrixParametersID = -18903;
inline constexpr SInt16 kSMPTEAllParametersID = -18906;
inline constexpr OSType kSMPTEWipeCodeAtom = FourCC("wpID");
inline constexpr OSType kSMPTESoftAtom = FourCC("soft");
inline constexpr OSType kSMPTEPercentAtom = FourCC("pcnt");
inline constexpr OSType kSMPTEBorderWidthAtom = FourCC("widt");
inline constexpr OSType kSMPTEBorderColorAtom = FourCC("bclr");
inline constexpr OSType kSMPTEHorizontalAtom = FourCC("hori");
inline constexpr OSType kSMPTEVerticalAtom = FourCC("vert");
inline constexpr int kSMPTEFramesInFlight = 30;
// The capability flag that says a border may be drawn over the mix.
inline constexpr int32_t kSMPTEBorderCapability = 0x08000000;
// Field order codes: the first field earlier (18) or the second (33).
inline constexpr int32_t kSMPTEFirstFieldEarlier = 18;
inline constexpr int32_t kSMPTESecondFieldEarlier = 33;
// The debug key that replaces the tick-count seed, so that a random wipe repeats:
// `vistrel --debug-key Effects:RandomSeed=N effect ...`.
inline constexpr char kSMPTERandomSeedSection[] = "Effects";
inline constexpr char kSMPTERandomSeedKey[] = "RandomSeed";

extern const ComponentRegistration kSMPTEEdgeWipesRegistration;
extern const ComponentRegistration kSMPTEShapeWipesRegistration;
extern const ComponentRegistration kSMPTEMatrixWipesRegistration;
extern const ComponentRegistration kSMPTEAllWipesRegistration;
VYStatus SMPTEComponentDispatch(ComponentParameters* params, void* storage);

// One frame between Begin and RenderFrame or Cancel.
struct WipeFrameRecord {
    QElem link;  // first: the in-flight queue's element
    WipeFrameRecord* nextFree;
    Ptr workBuffer;
    int32_t code;
    int32_t soft;
    Fixed firstProgress, secondProgress;
    Fixed borderWidth;
    int32_t horizontal, vertical;
    uint32_t borderPixel;
};

struct SMPTEGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    ComponentInstance blitter;
    ComponentInstance pathCodec;
    int32_t parametersLoaded;
    int32_t lastFrameNumber;
    int32_t lastVirtualDuration;
    uint16_t lastSourceSeed;
    int32_t fieldCount;
    int32_t fieldOrder;
    int32_t fieldOffset;
    int32_t fieldTimeScale;
    Rect area;
    MatrixRecord matrix;
    EffectTweenGlobals tweens;
    EffectTweenRecord progress, borderWidth, borderColor, horizontal, vertical;
    int32_t code;
    int32_t soft;
    PixMap mask;
    Rect dstRect;
    PixMap dst;
    RemapTableHandle remap;
    uint8_t remapLocked;
    uint8_t settingUp;
    Ptr workBuffer;
    uint32_t seed;
    int32_t chosenCode;
    QHdr inFlight;
    WipeFrameRecord frames[kSMPTEFramesInFlight];
    WipeFrameRecord* freeList;
    // The path buffer: 12,000 bytes, or as much as the largest wipe of the area's cells needs.
    Ptr pathBuffer;
};
