/*
 * Wraps zlib's inflate and deflate streams as two host components. Open makes the globals and the
 * stream inside them, the work calls run that one stream, and Close ends it and frees the globals.
 * The whole-buffer calls must finish in a single step and reset the stream before each use after
 * the first. The partial calls load the caller's pointers and counts into the stream, run one step
 * and hand the new values back, so the caller carries the position between calls while zlib's own
 * state stays in the globals.
 */
#include "codecs/image/still/zlib_codec_routines.h"

#include "codecs/image/still/zlib_codec.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// zlib's allocations come from the host's pointer blocks.
voidpf ZlibAlloc(voidpf, uInt items, uInt size) {
    // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32. zlib reports the
    // Z_NULL given for a size out of range as Z_MEM_ERROR.
    const unsigned long long bytes = static_cast<unsigned long long>(items) * size;
    if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
    return NewPtrClear(static_cast<Size>(bytes));
}

void ZlibFree(voidpf, voidpf block) {
    if (block) DisposePtr(static_cast<Ptr>(block));
}

// For failures only: it would turn Z_OK into kErrParam as well.
OSErr InitStatus(int result) {
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

// The caller's six stream values in and out of the stream record.
void TakeStreamValues(z_stream& s, void** nextIn, const UInt32* availIn, const UInt32* totalIn,
                      void** nextOut, const UInt32* availOut, const UInt32* totalOut) {
    s.next_in = static_cast<Bytef*>(*nextIn);
    s.avail_in = *availIn;
    s.total_in = *totalIn;
    s.next_out = static_cast<Bytef*>(*nextOut);
    s.avail_out = *availOut;
    s.total_out = *totalOut;
}

// zlib's totals are uLong, so where that is 64 bits wide the caller gets the low 32 bits.
void GiveStreamValues(const z_stream& s, void** nextIn, UInt32* availIn, UInt32* totalIn, void** nextOut,
                      UInt32* availOut, UInt32* totalOut) {
    *nextIn = s.next_in;
    *availIn = s.avail_in;
    *totalIn = static_cast<UInt32>(s.total_in);
    *nextOut = s.next_out;
    *availOut = s.avail_out;
    *totalOut = static_cast<UInt32>(s.total_out);
}

bool StreamValuesGiven(void** nextIn, UInt32* availIn, UInt32* totalIn, void** nextOut, UInt32* availOut,
                       UInt32* totalOut, Boolean* didFinish) {
    return nextIn && availIn && totalIn && nextOut && availOut && totalOut && didFinish;
}

}  // namespace

// ---- Decompressor ----

ComponentResult ZlibDecompressorOpen(ZlibDecompressorGlobals*, ComponentInstance self) {
    ZlibDecompressorGlobals* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // Set before inflateInit, which already allocates through them.
    g->stream.zalloc = ZlibAlloc;
    g->stream.zfree = ZlibFree;
    g->stream.opaque = g;
    const int result = inflateInit(&g->stream);
    if (result != Z_OK) return InitStatus(result);
    // Tells Close that there is a stream to end; after a failed inflateInit it is not set.
    g->streamReady = true;
    return noErr;
}

ComponentResult ZlibDecompressorClose(ZlibDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return noErr;
    // The stream lives inside the globals, so it is ended before they are freed.
    if (g->streamReady) inflateEnd(&g->stream);
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult ZlibDecompressorVersion(ZlibDecompressorGlobals*) {
    return static_cast<ComponentResult>(kZlibDataCodecVersion);
}

ComponentResult ZlibDecompress(ZlibDecompressorGlobals* g, void* source, UInt32 sourceSize, void* destination,
                               UInt32 destinationSize) {
    // A null buffer is accepted only with a size of 0.
    if ((!source && sourceSize) || (!destination && destinationSize)) return kErrParam;
    if (g->used) {
        const int reset = inflateReset(&g->stream);
        if (reset != Z_OK) return InitStatus(reset);
    }
    g->stream.next_in = static_cast<Bytef*>(source);
    g->stream.avail_in = sourceSize;
    g->stream.next_out = static_cast<Bytef*>(destination);
    g->stream.avail_out = destinationSize;
    g->stream.total_in = g->stream.total_out = 0;
    g->used = 1;
    // Z_FINISH asks for the whole stream in this one call, so anything but Z_STREAM_END fails: a
    // destination too small or a source cut short ends as kErrParam.
    const int result = inflate(&g->stream, Z_FINISH);
    if (result == Z_STREAM_END) return noErr;
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

ComponentResult ZlibBeginInterruptSafe(ZlibDecompressorGlobals*, UInt32) {
    return noErr;
}

ComponentResult ZlibEndInterruptSafe(ZlibDecompressorGlobals*) {
    return noErr;
}

ComponentResult ZlibDecompressPartial(ZlibDecompressorGlobals* g, void** nextIn, UInt32* availIn,
                                      UInt32* totalIn, void** nextOut, UInt32* availOut, UInt32* totalOut,
                                      Boolean* didFinish) {
    if (!StreamValuesGiven(nextIn, availIn, totalIn, nextOut, availOut, totalOut, didFinish))
        return kErrParam;
    TakeStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    const int result = inflate(&g->stream, Z_NO_FLUSH);
    // Written back before the result is looked at, so the caller sees how far the stream got even
    // on an error; didFinish is left alone in that case.
    GiveStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    switch (result) {
        case Z_OK:
            *didFinish = 0;
            return noErr;
        case Z_STREAM_END:
            *didFinish = 1;
            return noErr;
        case Z_MEM_ERROR:
            return kErrMemFull;
        default:
            return kErrCodecBadData;
    }
}

// ---- Compressor ----

ComponentResult ZlibCompressorOpen(ZlibCompressorGlobals*, ComponentInstance self) {
    ZlibCompressorGlobals* g = nullptr;
    if (OSErr err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    const int result = deflateInit(&g->stream, Z_DEFAULT_COMPRESSION);
    if (result != Z_OK) return InitStatus(result);
    g->streamReady = true;
    return noErr;
}

ComponentResult ZlibCompressorClose(ZlibCompressorGlobals* g, ComponentInstance self) {
    if (!g) return noErr;
    if (g->streamReady) deflateEnd(&g->stream);
    DisposeComponentGlobals(g, self);
    return noErr;
}

ComponentResult ZlibCompressorVersion(ZlibCompressorGlobals*) {
    return static_cast<ComponentResult>(kZlibDataCodecVersion);
}

// The source size plus a hundredth and 16 bytes, for data that does not shrink: 100000 gives
// 101016, and a size below 100 gains just the 16.
ComponentResult ZlibGetCompressBufferSize(ZlibCompressorGlobals*, UInt32 sourceSize,
                                          UInt32* destinationSize) {
    if (!destinationSize) return kErrParam;
    *destinationSize = sourceSize + sourceSize / 100 + 16;
    return noErr;
}

ComponentResult ZlibCompress(ZlibCompressorGlobals* g, void* source, UInt32 sourceSize, void* destination,
                             UInt32 destinationSize, UInt32* actualDestinationSize, UInt32* decompressSlop) {
    if ((!source && sourceSize) || (!destination && destinationSize)) return kErrParam;
    // A finished deflate stream takes no more data until it is reset; the first call can use the
    // one Open prepared.
    if (g->used) {
        const int reset = deflateReset(&g->stream);
        if (reset != Z_OK) return InitStatus(reset);
    }
    g->stream.next_in = static_cast<Bytef*>(source);
    g->stream.avail_in = sourceSize;
    g->stream.next_out = static_cast<Bytef*>(destination);
    g->stream.avail_out = destinationSize;
    g->stream.total_in = g->stream.total_out = 0;
    g->used = 1;
    const int result = deflate(&g->stream, Z_FINISH);
    // deflate may return Z_OK when the destination is full before the end; here that is a failure,
    // and both output values stay unwritten.
    if (result == Z_STREAM_END) {
        if (actualDestinationSize) *actualDestinationSize = static_cast<UInt32>(g->stream.total_out);
        if (decompressSlop) *decompressSlop = 0;
        return noErr;
    }
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

ComponentResult ZlibCompressPartial(ZlibCompressorGlobals* g, void** nextIn, UInt32* availIn, UInt32* totalIn,
                                    void** nextOut, UInt32* availOut, UInt32* totalOut, Boolean tryToFinish,
                                    Boolean* didFinish) {
    if (!StreamValuesGiven(nextIn, availIn, totalIn, nextOut, availOut, totalOut, didFinish))
        return kErrParam;
    TakeStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    // Z_NO_FLUSH lets deflate hold input back without output. Once tryToFinish has been set, zlib
    // expects it on each later call until didFinish comes back 1, with more output room each time.
    const int result = deflate(&g->stream, tryToFinish ? Z_FINISH : Z_NO_FLUSH);
    GiveStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    switch (result) {
        case Z_OK:
            *didFinish = 0;
            return noErr;
        case Z_STREAM_END:
            *didFinish = 1;
            return noErr;
        case Z_MEM_ERROR:
            return kErrMemFull;
        // deflate has no malformed input to report, so unlike the decompressor's partial call this
        // gives no kErrCodecBadData.
        default:
            return kErrParam;
    }
}
