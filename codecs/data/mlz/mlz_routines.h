// The MLZ data codecs' instance records and routines (mlz_routines.cpp).
#pragma once

#include "codecs/data/mlz/mlz_compressor.h"
#include "host/components/components.h"

struct MLZDecompressorGlobals {
    ComponentInstance self = nullptr;  // the decoder keeps nothing between calls
};

struct MLZCompressorGlobals {
    ComponentInstance self = nullptr;
    MLZCompressContext context;  // its node pool lives from Open to Close
};

ComponentResult MLZDecompressorOpen(MLZDecompressorGlobals*, ComponentInstance self);
ComponentResult MLZDecompressorClose(MLZDecompressorGlobals* g, ComponentInstance self);
ComponentResult MLZDecompressorVersion(MLZDecompressorGlobals*);
ComponentResult MLZDecompressorDecompress(MLZDecompressorGlobals*, void* source, UInt32 sourceSize,
                                          void* destination, UInt32 destinationSize);
ComponentResult MLZDecompressorBeginInterruptSafe(MLZDecompressorGlobals*, UInt32 maxSourceSize);
ComponentResult MLZDecompressorEndInterruptSafe(MLZDecompressorGlobals*);

ComponentResult MLZCompressorOpen(MLZCompressorGlobals*, ComponentInstance self);
ComponentResult MLZCompressorClose(MLZCompressorGlobals* g, ComponentInstance self);
ComponentResult MLZCompressorVersion(MLZCompressorGlobals*);
ComponentResult MLZCompressorGetCompressBufferSize(MLZCompressorGlobals*, UInt32 sourceSize,
                                                   UInt32* destinationSize);
ComponentResult MLZCompressorCompress(MLZCompressorGlobals* g, void* source, UInt32 sourceSize,
                                      void* destination, UInt32 destinationSize,
                                      UInt32* actualDestinationSize, UInt32* decompressSlop);
