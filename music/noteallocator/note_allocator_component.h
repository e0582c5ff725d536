// The note allocator's registration and dispatch entry.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kNoteAllocatorRegistration;
VYStatus NoteAllocatorEntry(ComponentParameters* params, void* storage);
VYStatus NA_ComponentDispatch(ComponentParameters* params, void* storage);
