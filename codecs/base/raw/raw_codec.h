// The raw image codec ('imdc' and 'imco'; subtypes 'raw ', '24BG', 'BGRA', 'RGBA' and 'ABGR'): uncompressed
// frames, decoded by converting, scaling and blending pixels into the destination, and written from any
// source pixel map in the description's depth. Its routines are declared in raw_codec_routines.h.
#pragma once

#include "host/components/components.h"

// Every registration row of the raw codec, decompressors first, in the order the bundle registers them.
extern const ComponentRegistration kRawCodecRegistrations[10];
VYStatus RAW_CDComponentDispatch(ComponentParameters* params, void* storage);
