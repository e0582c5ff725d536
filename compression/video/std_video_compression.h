// The standard video compression component ('scdi'/'vide'): video settings, their size and geometry
// block, 'scdv' properties and compression-session options, standing on the standard image
// compression component ('scdi'/'imag').
#pragma once

#include "host/components/components.h"

VYStatus StdVideo_ComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kStdVideoCompressionRegistration;
