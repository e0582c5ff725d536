// The standard movie controller ('play', subtype 0x00 's' 't' 'd'): its registration and
// dispatch entry.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kStdControllerRegistration;
VYStatus _MCComponentDispatch(ComponentParameters* params, void* storage);
