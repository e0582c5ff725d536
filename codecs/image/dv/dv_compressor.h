// The DV compressor ('imco' / 'dvc ', 'dvcp', 'dvpp', 'dv5n', 'dv5p'): its registrations, in the order the
// bundle lists them. The record and routines are in dv_compressor_routines.h.
#pragma once

#include "host/components/components.h"

extern const ComponentRegistration kDVCCompressorRegistrations[5];
VYStatus DVC_CComponentDispatch(ComponentParameters* params, void* storage);
