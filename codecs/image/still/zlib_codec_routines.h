// The zlib data codecs' instance records and routines (zlib_codec_routines.cpp).
#pragma once

#include <zlib.h>

#include "host/components/components.h"
#include "host/core/types.h"

// Keeps one zlib stream per codec instance, for a decompressor and for a compressor, and declares
// the routines that work on them. Each record starts with a zeroed stream that is neither used nor
// ready. The whole-buffer calls take one source and one destination with their sizes, while the
// partial calls take the buffer pointers and counts by address, so their values can move from one
// call to the next.
struct ZlibDecompressorGlobals {
    ComponentInstance self = nullptr;
    // Zeroed, so zalloc and zfree are null, which zlib takes as a request for its default
    // allocators.
    z_stream stream{};
    UInt32 used = 0;  // a whole-buffer call ran: the next one resets the stream first
    bool streamReady = false;
};

struct ZlibCompressorGlobals {
    ComponentInstance self = nullptr;
    z_stream stream{};
    UInt32 used = 0;
    bool streamReady = false;
};

ComponentResult ZlibDecompressorOpen(ZlibDecompressorGlobals*, ComponentInstance self);
ComponentResult ZlibDecompressorClose(ZlibDecompressorGlobals* g, ComponentInstance self);
ComponentResult ZlibDecompressorVersion(ZlibDecompressorGlobals*);
ComponentResult ZlibCompressorVersion(ZlibCompressorGlobals*);
ComponentResult ZlibDecompress(ZlibDecompressorGlobals* g, void* source, UInt32 sourceSize, void* destination,
                               UInt32 destinationSize);
ComponentResult ZlibBeginInterruptSafe(ZlibDecompressorGlobals*, UInt32 maxSourceSize);
ComponentResult ZlibEndInterruptSafe(ZlibDecompressorGlobals*);
// The six pointers correspond to the next, avail and total fields of a z_stream, first for input
// and then for output.
ComponentResult ZlibDecompressPartial(ZlibDecompressorGlobals* g, void** nextIn, UInt32* availIn,
                                      UInt32* totalIn, void** nextOut, UInt32* availOut, UInt32* totalOut,
                                      Boolean* didFinish);

ComponentResult ZlibCompressorOpen(ZlibCompressorGlobals*, ComponentInstance self);
ComponentResult ZlibCompressorClose(ZlibCompressorGlobals* g, ComponentInstance self);
ComponentResult ZlibGetCompressBufferSize(ZlibCompressorGlobals*, UInt32 sourceSize, UInt32* destinationSize);
ComponentResult ZlibCompress(ZlibCompressorGlobals* g, void* source, UInt32 sourceSize, void* destination,
                             UInt32 destinationSize, UInt32* actualDestinationSize, UInt32* decompressSlop);
ComponentResult ZlibCompressPartial(ZlibCompressorGlobals* g, void** nextIn, UInt32* availIn, UInt32* totalIn,
                                    void** nextOut, UInt32* availOut, UInt32* totalOut, Boolean tryToFinish,
                                    Boolean* didFinish);
