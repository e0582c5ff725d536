// A small zlib-style inflation stream over the host's zlib data decompressor ('ddec'/'zlib'), for
// compressed data of the engine's own (the built-in class library movie).
#pragma once

#include <cstdint>

#include "host/components/components.h"

namespace flash {

// zlib's first six fields, then the decompressor instance.
struct z_stream_s {
    void* next_in = nullptr;
    UInt32 avail_in = 0;
    UInt32 total_in = 0;
    void* next_out = nullptr;
    UInt32 avail_out = 0;
    UInt32 total_out = 0;
    ComponentInstance state = nullptr;
};

// Clears the output total and the instance, then opens the decompressor into it; the host's
// status.
VYStatus inflateInit(z_stream_s* stream);
// One partial decompression over the six fields: a host error as it is, else 1 when the stream
// has ended, 0 when it goes on.
int inflate(z_stream_s* stream);
// Closes the instance when there is one and clears it; 0.
int inflateEnd(z_stream_s* stream);

// Inflates a whole zlib stream into out (capacity bytes): the bytes written, stopping at the end
// of the stream or when out is full; -1 when the decompressor cannot be opened or reports an
// error, or the input runs out (or stops moving) before the stream ends and out is not full.
long InflateAll(const unsigned char* in, UInt32 inLength, unsigned char* out, UInt32 capacity);

}  // namespace flash
