// Data handlers that serve movie data held in memory: a handle (or the bytes of a
// "data:" URL), one resource of a resource file, or a pointer and a size. Every read is
// synchronous; a completion procedure runs before the call returns.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kHandleDataHandlerVersion = 0x00030019;
inline constexpr UInt32 kResourceDataHandlerVersion = 0x00030013;
inline constexpr UInt32 kPointerDataHandlerVersion = 0x00030009;

// Their registrations, in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kHandleDataHandlerRegistration;   // 'dhlr' 'hndl'
extern const ComponentRegistration kDataURLDataHandlerRegistration;  // 'dhlr' 'url ' ("data:" URLs)
extern const ComponentRegistration kResourceDataHandlerRegistration;
extern const ComponentRegistration kPointerDataHandlerRegistration;
extern const ComponentRegistration kNullDataHandlerRegistration;

// Registered as 'dhlr' 'hndl' and 'dhlr' 'url ' (for "data:" URLs).
VYStatus HandleDataHandlerComponentDispatch(ComponentParameters* params, void* storage);
// Registered as 'dhlr' 'rsrc'.
VYStatus ResourceDataHandlerComponentDispatch(ComponentParameters* params, void* storage);
// Registered as 'dhlr' 'ptr ' and 'dhlr' 'null'.
VYStatus PointerDataHandlerComponentDispatch(ComponentParameters* params, void* storage);
