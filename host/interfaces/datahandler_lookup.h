// Finding the data handler for a data reference, as the movie toolbox does for its clients.
#pragma once

#include "host/components/components.h"
#include "host/core/types.h"

// The first data handler component ('dhlr', subtype the reference's type) that says it can use
// the reference with all of `flags` (kDataHCanRead, kDataHCanWrite, ...); a handler that does
// not answer DataHCanUseDataRef is taken for reading only. Null when none can.
Component GetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags);
