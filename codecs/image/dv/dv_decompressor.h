// The DV decompressor ('imdc' / 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'): its registrations, in the order
// the bundle lists them. The record and routines are in dv_decompressor_routines.h.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kDVCDecompressorRegistrations[5];
VYStatus DVC_DComponentDispatch(ComponentParameters* params, void* storage);
