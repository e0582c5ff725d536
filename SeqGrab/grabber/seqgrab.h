// The sequence grabber component ('barg'/'barg'): the channel list, outputs, movie-data writing,
// the preview/record/idle cycle and the stored movie. Its calls are in
// host/interfaces/seqgrab_glue.h.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kSeqGrabVersion = 0x0003001B;

extern const ComponentRegistration kSeqGrabRegistration;

VYStatus SGComponentDispatch(ComponentParameters* params, void* storage);
