// The zlib data codecs' instance records and routines (zlib_codec_routines.cpp).
#pragma once

#include <zlib.h>

#include "host/components/components.h"
#include "host/core/types.h"

// The decompressor's allocation pool: zlib's blocks could be carved out of the instance record. No call of
// the component turns it on, so every allocation is a host pointer block; the pool stays for callers that
// read the record's layout.
inline constexpr UInt32 kZlibPoolSize = 10240;

struct ZlibDecompressorGlobals {
    ComponentInstance self = nullptr;
    z_stream stream{};
    UInt32 used = 0;  // a whole-buffer call ran: the next one resets the stream first
    UInt32 poolEnabled = 0;
    Byte* poolNext = nullptr;
    UInt32 poolRemaining = 0;
    UInt32 poolBlocks = 0;
    alignas(8) Byte pool[kZlibPoolSize];
    bool streamReady = false;  // inflateInit succeeded: Close ends the stream
};

struct ZlibCompressorGlobals {
    ComponentInstance self = nullptr;
    z_stream stream{};  // null allocation hooks: zlib's own allocator
    UInt32 used = 0;
    bool streamReady = false;
};

VYStatus zlibDecompressorOpen(ZlibDecompressorGlobals*, ComponentInstance self);
VYStatus zlibDecompressorClose(ZlibDecompressorGlobals* g, ComponentInstance self);
VYStatus zlibDecompressorVersion(ZlibDecompressorGlobals*);
VYStatus zlibDecompressorDecompress(ZlibDecompressorGlobals* g, void* source, UInt32 sourceSize,
                                           void* destination, UInt32 destinationSize);
VYStatus zlibDecompressorBeginInterruptSafe(ZlibDecompressorGlobals*, UInt32 maxSourceSize);
VYStatus zlibDecompressorEndInterruptSafe(ZlibDecompressorGlobals*);
VYStatus zlibDecompressorDecompressPartial(ZlibDecompressorGlobals* g, void** nextIn, UInt32* availIn,
                                                  UInt32* totalIn, void** nextOut, UInt32* availOut,
                                                  UInt32* totalOut, Boolean* didFinish);

VYStatus zlibCompressorOpen(ZlibCompressorGlobals*, ComponentInstance self);
VYStatus zlibCompressorClose(ZlibCompressorGlobals* g, ComponentInstance self);
VYStatus zlibCompressorVersion(ZlibCompressorGlobals*);
VYStatus zlibCompressorGetCompressBufferSize(ZlibCompressorGlobals*, UInt32 sourceSize,
                                                    UInt32* destinationSize);
VYStatus zlibCompressorCompress(ZlibCompressorGlobals* g, void* source, UInt32 sourceSize,
                                       void* destination, UInt32 destinationSize,
                                       UInt32* actualDestinationSize, UInt32* decompressSlop);
VYStatus zlibCompressorCompressPartial(ZlibCompressorGlobals* g, void** nextIn, UInt32* availIn,
                                              UInt32* totalIn, void** nextOut, UInt32* availOut,
                                              UInt32* totalOut, Boolean tryToFinish, Boolean* didFinish);
