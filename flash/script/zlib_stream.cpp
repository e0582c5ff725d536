/*
 * Drives the host's decompressor component through open, step and close calls, and builds a
 * one-call inflation on them. The stream struct carries the state between calls: inflate hands the
 * host pointers to its fields, so a step goes on where the last one stopped.
 */
#include "flash/script/zlib_stream.h"

#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/datacodec_types.h"

namespace flash {

VYStatus inflateInit(z_stream_s* stream) {
    if (!stream) return kErrParam;
    stream->total_out = 0;
    stream->state = nullptr;
    return OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &stream->state);
}

int inflate(z_stream_s* stream) {
    if (!stream || !stream->state) return kErrParam;
    Boolean didFinish = 0;
    const VYStatus err = DataCodecDecompressPartial(stream->state, &stream->next_in, &stream->avail_in,
                                                    &stream->total_in, &stream->next_out, &stream->avail_out,
                                                    &stream->total_out, &didFinish);
    if (err != kErrNone) return err;
    return didFinish ? 1 : 0;
}

int inflateEnd(z_stream_s* stream) {
    if (stream && stream->state) {
        CloseComponent(stream->state);
        stream->state = nullptr;
    }
    return 0;
}

long InflateAll(const unsigned char* in, UInt32 inLength, unsigned char* out, UInt32 capacity) {
    z_stream_s z;
    if (inflateInit(&z) != kErrNone) {
        // Does nothing unless the failed open left an instance behind.
        inflateEnd(&z);
        return -1;
    }
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = inLength;
    z.next_out = out;
    z.avail_out = capacity;
    long result = -1;
    while (z.avail_out > 0) {
        const UInt32 inBefore = z.avail_in;
        const UInt32 outBefore = z.avail_out;
        const int r = inflate(&z);
        if (r == 1) {
            result = static_cast<long>(z.total_out);
            break;
        }
        // An error, or a call that moved nothing (the input is used up before the stream ends):
        // a loop "until the output is full" would never end.
        if (r != 0 || (z.avail_in == inBefore && z.avail_out == outBefore)) break;
    }
    // Tested after the loop so that a full output counts as success whatever the last call
    // returned. A capacity of 0 gives 0 without a call to inflate.
    if (z.avail_out == 0) result = static_cast<long>(z.total_out);
    inflateEnd(&z);
    return result;
}

}  // namespace flash
