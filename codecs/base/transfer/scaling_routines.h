// The routines the scaling codec's dispatcher calls (scaling_routines.cpp); the dispatcher itself is in
// scaling_codec.cpp.
#pragma once

#include "codecs/base/transfer/scaling_globals.h"
#include "host/components/components.h"
#include "host/interfaces/imagecodec_types.h"

// Declares the calls the codec's dispatcher makes on one instance, from creating and initialising
// it, through preflight and the begin, draw and end of a band, to disposal. Each takes the
// instance's globals first and returns a VYStatus, so any other answer comes back through a
// pointer.
VYStatus ScalingNewInstance(ScalingGlobals*, ComponentInstance self);
VYStatus ScalingDisposeInstance(ScalingGlobals* g, ComponentInstance self);
VYStatus ScalingCanDo(ScalingGlobals* g, SInt16 selector);
VYStatus ScalingVersion(ScalingGlobals*);
VYStatus ScalingTarget(ScalingGlobals* g, ComponentInstance target);
// Gamma levels here are Fixed, 16.16: 0x10000 stands for 1.0.
VYStatus ScalingRequestGammaLevel(ScalingGlobals* g, Fixed srcGammaLevel, Fixed dstGammaLevel,
                                         int32_t* codecCanMatch);
VYStatus ScalingGetSourceDataGammaLevel(ScalingGlobals* g, Fixed* sourceDataGammaLevel);
VYStatus ScalingChangeLastFrameDataPtrHACK(ScalingGlobals* g, Ptr newDataPtr);
VYStatus ScalingPreflight(ScalingGlobals* g, CodecDecompressParams* params);
VYStatus ScalingInitializeInstance(ScalingGlobals* g, BaseCodecCapabilities* capabilities);
VYStatus ScalingBeginBand(ScalingGlobals* g, CodecDecompressParams* params, BaseCodecBandRecord* band,
                                 uint32_t flags);
VYStatus ScalingDrawBand(ScalingGlobals* g, BaseCodecBandRecord* band);
// The `result` passed in is a status separate from the one returned.
VYStatus ScalingEndBand(ScalingGlobals* g, BaseCodecBandRecord* band, VYStatus result, int16_t flags);
VYStatus ScalingQueueStarting(ScalingGlobals* g);
VYStatus ScalingQueueStopping(ScalingGlobals* g);
