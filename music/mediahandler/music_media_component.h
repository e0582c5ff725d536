// The music media handler's registration and dispatch entry.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kMusicMediaHandlerRegistration;
VYStatus MusicMHComponentDispatch(ComponentParameters* params, void* storage);
