// What every component of the bundle shares besides the standard selectors: the
// manufacturer code its components register with and open one another by.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

inline constexpr OSType kVistrelManufacturer = FourCC("brnk");
