// The MLZ data codecs' instance records and routines (mlz_routines.cpp).
#pragma once

#include "codecs/data/mlz/mlz_compressor.h"
#include "host/components/components.h"

// Decompress never looks at this record, since MLZDecode works from its arguments and locals
// alone.
struct MLZDecompressorGlobals {
    ComponentInstance self = nullptr;  // the decoder keeps nothing between calls
};

struct MLZCompressorGlobals {
    ComponentInstance self = nullptr;
    // Calls on one instance share this context, so they have to run one after the other.
    MLZCompressContext context;  // its node pool lives from Open to Close
};

// Open ignores its first argument and creates the record itself.
VYStatus MLZDecompressorOpen(MLZDecompressorGlobals*, ComponentInstance self);
VYStatus MLZDecompressorClose(MLZDecompressorGlobals* g, ComponentInstance self);
VYStatus MLZDecompressorVersion(MLZDecompressorGlobals*);
VYStatus MLZDecompressorDecompress(MLZDecompressorGlobals*, void* source, UInt32 sourceSize,
                                          void* destination, UInt32 destinationSize);
// Begin and End do nothing but return kErrNone: decoding allocates no memory, so there is nothing
// to prepare.
VYStatus MLZDecompressorBeginInterruptSafe(MLZDecompressorGlobals*, UInt32 maxSourceSize);
VYStatus MLZDecompressorEndInterruptSafe(MLZDecompressorGlobals*);

VYStatus MLZCompressorOpen(MLZCompressorGlobals*, ComponentInstance self);
VYStatus MLZCompressorClose(MLZCompressorGlobals* g, ComponentInstance self);
VYStatus MLZCompressorVersion(MLZCompressorGlobals*);
VYStatus MLZCompressorGetCompressBufferSize(MLZCompressorGlobals*, UInt32 sourceSize,
                                                   UInt32* destinationSize);
// Returns kErrUnimplemented for an empty source, leaving both result values unwritten.
VYStatus MLZCompressorCompress(MLZCompressorGlobals* g, void* source, UInt32 sourceSize,
                                      void* destination, UInt32 destinationSize,
                                      UInt32* actualDestinationSize, UInt32* decompressSlop);
