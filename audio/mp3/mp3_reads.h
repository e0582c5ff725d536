// Synchronous reads of the MP3 importer's data through its data handler: 64-bit offsets, with
// the 32-bit calls for handlers that lack the 64-bit ones.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/datahandler_types.h"

// Reads `size` bytes at `offset`. A handler without 64-bit reads is read with 32-bit ones
// while the offset's high word is 0; beyond, kErrBadComponentSelector. kErrParam for a
// negative offset or size.
VYStatus Mp3ReadData(DataHandler dh, void* buffer, SInt64 offset, SInt32 size);
// The size of the handler's data: 64-bit, else 32-bit.
VYStatus Mp3GetDataSize(DataHandler dh, SInt64* size);
