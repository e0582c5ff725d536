// The text media handler ('mhlr'/'text'/'brnk'): its registration and dispatch entry. The record
// and routines are in text_routines.h.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kTextMediaHandlerRegistration;
VYStatus Text_ComponentDispatch(ComponentParameters* params, void* storage);
