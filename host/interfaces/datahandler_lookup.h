// Finding the data handler for a data reference, as the movie toolbox does for its clients.
#pragma once

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"

// The first data handler component ('dhlr', subtype the reference's type) that says it can use
// the reference with all of `flags` (kDataHCanRead, kDataHCanWrite, ...); a handler that does
// not answer DataHCanUseDataRef is taken for reading only. Null when none can. Bit 0x100 of `flags`
// (kDataHLookUpModifier) modifies the look-up and is no capability: a handler is taken when its
// answer holds every other bit asked for (the sequence grabber's 0x140 finds a handler that answers
// 0x40, a streaming writer, and passes over the file data handlers, which answer 9).
Component GetDataHandler(Handle dataRef, OSType dataRefType, SInt32 flags);

// A data handler for the reference, ready for use: the handler GetDataHandler names for the
// reference, type and flags, opened, given the reference (DataHSetDataRefWithAnchor when an anchor
// is given, else DataHSetDataRef) and the time base when one is given, then opened for reading
// when `flags` has kDataHCanRead and for writing when it has kDataHCanWrite. The caller closes it.
// On failure *dataHandler is null and the handler is closed: kErrNoDataHandler when no handler
// can use the reference so, else the status of the first call that failed (a handler that does
// not take a time base is no failure).
VYStatus OpenADataHandler(Handle dataRef, OSType dataRefType, Handle anchorDataRef, OSType anchorDataRefType,
                       TimeBase timeBase, SInt32 flags, ComponentInstance* dataHandler);
