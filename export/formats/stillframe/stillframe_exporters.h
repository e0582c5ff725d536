// The still frame exporters: one frame of a movie, or of one track, as a BMP file ('spit'/'bmp ',
// through the BMP compressor) or as a picture file ('spit'/'pct ', 512 zero bytes and the picture).
#pragma once

#include "host/components/components.h"

VYStatus SpitBMPComponentDispatch(ComponentParameters* params, void* storage);
VYStatus SpitPictureComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitBMPRegistration;
extern const ComponentRegistration kSpitPictureRegistration;
