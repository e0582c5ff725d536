// The image sequence exporter ('spit'/'imsq'): the video of a movie, or of one track, as numbered image
// files beside the target, one a frame, through a graphics exporter of the chosen format (PNG by
// default), at a chosen rate or at the source's own frame times.
#pragma once

#include "host/components/components.h"

VYStatus SpitImageSequenceComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitImageSequenceRegistration;
