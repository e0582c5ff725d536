// The H.263 decompressor ('imdc'/'h263'), on the image codec base: one H.263 picture a frame into
// 'yuvs', 'yuvu', 24- or 32-bit RGB destinations, one band a frame.
#pragma once

#include <cstdint>

#include "codecs/image/h26x/core/h26x_state.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/interfaces/imagecodec_types.h"

inline constexpr UInt32 kH263CodecVersion = 0x00030016;
inline constexpr OSType kH263CodecSubType = FourCC("h263");
inline constexpr SInt16 kH263CodecInfoID = -19104;

// The component's record for all its instances, found through its refcon: the shared tables, then
// the codec information resource.
struct H263SharedGlobals {
    SharedTables tables;
    Handle codecInfoResource;
};

struct H263DecompressorGlobals {
    // First: the instance builder's view (the instance, the shared tables), which the picture
    // decoder reaches through each frame record.
    H263ComponentStorage core;
    ComponentInstance self;
    ComponentInstance base;
    ComponentInstance target;
    H263SharedGlobals* sharedGlobals;
    int32_t hasVectorUnit;
    int32_t systemVersion;
    ImageSequence sequenceID;
    OSType** wantedPixelTypes;
};

extern const ComponentRegistration kH263DecompressorRegistration;
VYStatus H263_DComponentDispatch(ComponentParameters* params, void* storage);
