// Sample-reference records as callers pass them (the packed big-endian 32- and 64-bit forms of
// st_add_samples.h), and the widening of a 32-bit array for the 64-bit calls.
#pragma once

#include "host/core/types.h"
#include "media/stmedia/st_add_samples.h"

inline constexpr uint16_t kSTSampleReferenceNotSync = 1;

// A new pointer block (DisposePtr) holding `count` 64-bit records made from the 32-bit ones
// (high offset word 0). On failure *out is null and the allocator's status is returned;
// a negative count is -50.
VYStatus sampleInfoTo64(const void* records32, SInt32 count, void** out);
