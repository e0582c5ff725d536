// The sequence grabber's video channel ('sgch'/'vide'/'brnk'): it opens a video digitizer
// ('vdig'), keeps the channel's geometry, compression and device settings, and answers the calls of
// host/interfaces/sgchannel_glue.h and sgvideo_glue.h.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kSGVideoChannelRegistration;

VYStatus SGVideoComponentDispatch(ComponentParameters* params, void* storage);
