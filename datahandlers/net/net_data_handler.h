// The network data handler ('dhlr'/'url '): serves the bytes of "http", "https" and "ftp" URLs,
// loaded through the host's URL transfers under the network policy. Registered after the file and
// "data:" URL handlers, so it answers only the network schemes.
#pragma once

#include "host/components/components.h"

inline constexpr UInt32 kNetDataHandlerVersion = 0x00010001;

extern const ComponentRegistration kNetDataHandlerRegistration;

VYStatus NetDataHandlerComponentDispatch(ComponentParameters* params, void* storage);
