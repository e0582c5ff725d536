// The MPEG-4 exporter ('spit'/'mpg4'/'brnk'): movies as MPEG-4 family files in one of its file
// format modes (generic, ISMA, the device and music presets).
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"

VYStatus ASN1MediaComponentDispatch(ComponentParameters* params, void* storage);
extern const ComponentRegistration kSpitMP4Registration;
