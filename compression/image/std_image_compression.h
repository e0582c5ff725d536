// The standard image compression component ('scdi'/'imag'), which also registers as a capture
// settings panel ('sgpn'/'vide').
#pragma once

#include "host/components/components.h"

VYStatus StdCComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kStdImageCompressionRegistration;
extern const ComponentRegistration kStdImageCompressionPanelRegistration;
