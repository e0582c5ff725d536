// The routines the scaling codec's dispatcher calls (scaling_routines.cpp); the dispatcher itself is in
// scaling_codec.cpp.
#pragma once

#include "codecs/base/transfer/scaling_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

ComponentResult ScalingNewInstance(ScalingGlobals*, ComponentInstance self);
ComponentResult ScalingDisposeInstance(ScalingGlobals* g, ComponentInstance self);
ComponentResult ScalingCanDo(ScalingGlobals* g, SInt16 selector);
ComponentResult ScalingVersion(ScalingGlobals*);
ComponentResult ScalingTarget(ScalingGlobals* g, ComponentInstance target);
ComponentResult ScalingRequestGammaLevel(ScalingGlobals* g, Fixed srcGammaLevel, Fixed dstGammaLevel,
                                         int32_t* codecCanMatch);
ComponentResult ScalingGetSourceDataGammaLevel(ScalingGlobals* g, Fixed* sourceDataGammaLevel);
ComponentResult ScalingChangeLastFrameDataPtrHACK(ScalingGlobals* g, Ptr newDataPtr);
ComponentResult ScalingPreflight(ScalingGlobals* g, CodecDecompressParams* params);
ComponentResult ScalingInitializeInstance(ScalingGlobals* g, BaseCodecCapabilities* capabilities);
ComponentResult ScalingBeginBand(ScalingGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                                 uint32_t flags);
ComponentResult ScalingDrawBand(ScalingGlobals* g, BaseCodecBandRecord* band);
ComponentResult ScalingEndBand(ScalingGlobals* g, BaseCodecBandRecord* band, OSErr result, int16_t flags);
ComponentResult ScalingQueueStarting(ScalingGlobals* g);
ComponentResult ScalingQueueStopping(ScalingGlobals* g);
