// The movie controller without an interface ('play'/'none'): plays a movie and runs its wired
// actions through a standard controller it opens and targets, with no bar and no badge.
#pragma once

#include "host/components/components.h"
#include "host/interfaces/moviecontroller_glue.h"

inline constexpr VYStatus kNoControllerVersion = 0x00010013;

extern const ComponentRegistration kNoControllerRegistration;
VYStatus NoComponentDispatch(ComponentParameters* params, void* storage);
