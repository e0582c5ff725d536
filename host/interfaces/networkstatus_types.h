// Codes of the network status component ('nets'); its selectors and wrappers are in
// networkstatus_glue.h.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kNetworkStatusComponentType = FourCC("nets");
inline constexpr OSType kNetworkStatusSubType = FourCC("nets");
