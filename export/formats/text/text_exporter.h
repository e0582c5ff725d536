// The text exporter ('spit'/'TEXT'): the text track of a movie as plain text into a handle, or as a
// text file of plain text or of text with descriptors and time stamps.
#pragma once

#include "host/components/components.h"

VYStatus SpitTextComponentDispatch(ComponentParameters* params, void* storage);

extern const ComponentRegistration kSpitTextRegistration;
