// The base video output component ('vout'/'base'): the common base of the video output components that
// drive an external display. A device's component opens it, makes itself its target and leaves it the
// generic work: one client per device at a time, the display mode (from the device's mode list), saved
// state, the graphics world over the device's frame buffer (installed with the image compression manager,
// with the echo port that mirrors it) and the list of the decompressors the current mode offers. What only
// the device knows it asks of its target (host/interfaces/videooutput_glue.h). No component of the bundle
// opens it; its subtype 'base' is our own choice.
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"

inline constexpr UInt32 kBaseVideoOutputVersion = 0x00010013;

extern const ComponentRegistration kBaseVideoOutputRegistration;
VYStatus BaseVideoOutputComponentDispatch(ComponentParameters* params, void* storage);
