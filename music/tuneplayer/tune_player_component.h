// The tune player's registration and dispatch entry.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kTunePlayerRegistration;
VYStatus Tune_ComponentDispatch(ComponentParameters* params, void* storage);
