// The H.264 decompressor ('imdc', subtypes 'avc1' and 'h264'): a thin front over the image codec base.
// Every selector the component implements is answered by a member of one of two exported entry families,
// JVTDecoScalar... and JVTDecoAltivec..., looked up by name in the bundle's own executable with the
// dynamic loader once per process: the vector family when the processor has a vector unit
// ("hw.vectorunit"), else the scalar family, which keeps the decoder library on its plain kernels.
// Selectors it does not implement go to the base. When the bundle, its executable or a member cannot be
// found, a message goes to standard error and the process ends with status 1.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kH264DecompressorRegistrations[2];
VYStatus JVTDecoComponentDispatch(ComponentParameters* params, void* storage);

// The family member for a selector's name ("JVTDecoPreflight" -> "JVTDecoScalarPreflight" or
// "JVTDecoAltivecPreflight"; names outside the table unchanged), looked up in the executable.
void* JVTDecoResolveEntry(const char* name);
// The family member's name JVTDecoResolveEntry looks up for a selector's name.
const char* JVTDecoMappedName(const char* name, bool vector, char* out, unsigned capacity);
// Whether the process chose the vector family (resolving it first).
bool JVTDecoUsesVectorFamily();
