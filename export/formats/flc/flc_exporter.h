// The FLC exporter ('spit'/'flc '): the video of a movie, or of one track, as an FLC animation of
// 8-bit frames through one 256-colour palette (computed from the movie, the component's own, or the
// system's), at a chosen frame rate.
#pragma once

#include "host/components/components.h"

VYStatus SpitFLCComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitFLCRegistration;
