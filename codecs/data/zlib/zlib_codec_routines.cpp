/*
 * Runs one zlib stream per component instance, inflating in the decompressor and deflating in the
 * compressor. Whole-buffer calls reset a used stream and drive it to its end in one step; partial
 * calls load the caller's pointers, counts and totals, take one step and hand the new values back.
 * In both, the stream's internal state stays in the instance record between calls. The inflating
 * stream gets its memory through hooks that use a pool kept with that record, so the stream must
 * be ended before the record is disposed of.
 */
#include "codecs/data/zlib/zlib_codec_routines.h"

#include "codecs/data/zlib/zlib_codec.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// The decompressor's allocation hooks: the pool while it is enabled and has room, else a cleared host
// pointer block.
voidpf PoolAlloc(voidpf opaque, uInt items, uInt size) {
    auto* g = static_cast<ZlibDecompressorGlobals*>(opaque);
    // The product is taken in 64 bits because two 32-bit factors can overflow 32.
    const unsigned long long bytes = static_cast<unsigned long long>(items) * size;
    // zlib takes Z_NULL from this hook as a failed allocation and reports Z_MEM_ERROR.
    if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
    // Rounding up to a multiple of four keeps each block's offset in the pool a multiple of four:
    // 13 bytes take 16.
    const unsigned long long rounded = (bytes + 3) & ~3ull;
    if (g->poolEnabled && rounded <= g->poolRemaining) {
        Byte* block = g->poolNext;
        g->poolNext += rounded;
        g->poolRemaining -= static_cast<UInt32>(rounded);
        // The count of live blocks is all that PoolFree has to go on, as block sizes are not
        // recorded.
        ++g->poolBlocks;
        return block;
    }
    return NewPtrClear(static_cast<Size>(bytes));
}

void PoolFree(voidpf opaque, voidpf block) {
    auto* g = static_cast<ZlibDecompressorGlobals*>(opaque);
    if (!block) return;
    auto* at = static_cast<Byte*>(block);
    // The address alone tells a pool block from a host block, so blocks taken after the pool ran
    // out are still released the right way.
    if (at >= g->pool && at < g->pool + kZlibPoolSize) {
        // Space comes back only when the last live block is freed. Blocks of 10 and 6 bytes take
        // 12 and 8: freeing one leaves poolNext 20 bytes in, freeing the other rewinds it to the
        // start.
        if (g->poolBlocks > 0 && --g->poolBlocks == 0) {
            g->poolNext = g->pool;
            g->poolRemaining = kZlibPoolSize;
        }
        return;
    }
    DisposePtr(static_cast<Ptr>(block));
}

VYStatus InitStatus(int result) {
    // Also serves the resets; a version or stream error becomes kErrParam.
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

// The caller's six stream values in and out of the stream record.
void TakeStreamValues(z_stream& s, void** nextIn, const UInt32* availIn, const UInt32* totalIn,
                      void** nextOut, const UInt32* availOut, const UInt32* totalOut) {
    // The caller may pass different buffers on each call, since the stream reads its position from
    // these values and keeps its history itself.
    s.next_in = static_cast<Bytef*>(*nextIn);
    s.avail_in = *availIn;
    s.total_in = *totalIn;
    s.next_out = static_cast<Bytef*>(*nextOut);
    s.avail_out = *availOut;
    s.total_out = *totalOut;
}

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
    // One missing pointer refuses the call before the stream is touched.
    return nextIn && availIn && totalIn && nextOut && availOut && totalOut && didFinish;
}

// The whole-buffer calls' stream set-up: the source and destination, both totals 0.
void SetWholeBuffers(z_stream& s, void* source, UInt32 sourceSize, void* destination,
                     UInt32 destinationSize) {
    s.next_in = static_cast<Bytef*>(source);
    s.avail_in = sourceSize;
    s.next_out = static_cast<Bytef*>(destination);
    s.avail_out = destinationSize;
    s.total_in = s.total_out = 0;
}

}  // namespace

// ---- Decompressor ----

VYStatus zlibDecompressorOpen(ZlibDecompressorGlobals*, ComponentInstance self) {
    ZlibDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->stream.zalloc = PoolAlloc;
    g->stream.zfree = PoolFree;
    // The hooks, their opaque pointer and the pool's bounds must be in place before inflateInit_,
    // which already allocates through them.
    g->stream.opaque = g;
    g->poolNext = g->pool;
    g->poolRemaining = kZlibPoolSize;
    // This zlib's own version text and stream record size (a 32-bit build of zlib 1.2.3 passes "1.2.3"
    // and 56): the library checks them against itself.
    const int result = inflateInit_(&g->stream, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK) return InitStatus(result);  // the host's Close frees the record
    // Set only after success, so that Close never ends a stream that was not initialised.
    g->streamReady = true;
    return kErrNone;
}

VYStatus zlibDecompressorClose(ZlibDecompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // Ending the stream calls PoolFree, which reads the record, so it must come before the
    // disposal.
    if (g->streamReady) inflateEnd(&g->stream);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus zlibDecompressorVersion(ZlibDecompressorGlobals*) {
    return static_cast<VYStatus>(kZlibDataCodecVersion);
}

VYStatus zlibDecompressorDecompress(ZlibDecompressorGlobals* g, void* source, UInt32 sourceSize,
                                           void* destination, UInt32 destinationSize) {
    if ((!source && sourceSize) || (!destination && destinationSize)) return kErrParam;
    if (g->used) {
        // A reset keeps the allocated memory but drops the state of the previous stream, which
        // would otherwise still be at its end or in error.
        const int reset = inflateReset(&g->stream);
        if (reset != Z_OK) return InitStatus(reset);
    }
    SetWholeBuffers(g->stream, source, sourceSize, destination, destinationSize);
    // Set before inflating, so a failed call also makes the next one reset.
    g->used = 1;
    const int result = inflate(&g->stream, Z_FINISH);
    // Success needs the stream's end within the given room; a destination too small or a source
    // cut short gives kErrParam. A stream that ends before filling the destination also succeeds,
    // and its length is not reported.
    if (result == Z_STREAM_END) return kErrNone;
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

VYStatus zlibDecompressorBeginInterruptSafe(ZlibDecompressorGlobals*, UInt32) {
    return kErrNone;
}

VYStatus zlibDecompressorEndInterruptSafe(ZlibDecompressorGlobals*) {
    return kErrNone;
}

VYStatus zlibDecompressorDecompressPartial(ZlibDecompressorGlobals* g, void** nextIn, UInt32* availIn,
                                                  UInt32* totalIn, void** nextOut, UInt32* availOut,
                                                  UInt32* totalOut, Boolean* didFinish) {
    if (!StreamValuesGiven(nextIn, availIn, totalIn, nextOut, availOut, totalOut, didFinish))
        return kErrParam;
    TakeStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    const int result = inflate(&g->stream, Z_NO_FLUSH);
    // The values go back on errors too, so the caller sees how far the stream got.
    GiveStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    switch (result) {
        // Z_OK means progress without the end: the caller continues with more input or more room.
        case Z_OK:
            *didFinish = 0;
            return kErrNone;
        case Z_STREAM_END:
            *didFinish = 1;
            return kErrNone;
        case Z_MEM_ERROR:
            return kErrMemFull;
        default:  // damaged data, no progress possible, a bad stream, a dictionary asked for
            return kErrCodecBadData;
    }
}

// ---- Compressor ----

VYStatus zlibCompressorOpen(ZlibCompressorGlobals*, ComponentInstance self) {
    ZlibCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // No allocation hooks are set here, so the pool serves the decompressor alone.
    const int result =
        deflateInit_(&g->stream, Z_DEFAULT_COMPRESSION, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (result != Z_OK) return InitStatus(result);
    g->streamReady = true;
    return kErrNone;
}

VYStatus zlibCompressorClose(ZlibCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->streamReady) deflateEnd(&g->stream);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus zlibCompressorVersion(ZlibCompressorGlobals*) {
    return static_cast<VYStatus>(kZlibDataCodecVersion);
}

VYStatus zlibCompressorGetCompressBufferSize(ZlibCompressorGlobals*, UInt32 sourceSize,
                                                    UInt32* destinationSize) {
    if (!destinationSize) return kErrParam;
    // The sum is made in 64 bits so that it cannot wrap before the check. A source of 1,000 bytes
    // gives 1,000 + 10 + 16 = 1,026.
    const UInt64 needed = UInt64{sourceSize} + sourceSize / 100 + 16;
    if (needed > 0xFFFFFFFFu) return kErrParam;  // no 32-bit size holds it
    *destinationSize = static_cast<UInt32>(needed);
    return kErrNone;
}

VYStatus zlibCompressorCompress(ZlibCompressorGlobals* g, void* source, UInt32 sourceSize,
                                       void* destination, UInt32 destinationSize,
                                       UInt32* actualDestinationSize, UInt32* decompressSlop) {
    if ((!source && sourceSize) || (!destination && destinationSize)) return kErrParam;
    if (g->used) {
        // Readies the stream for new data without allocating again.
        const int reset = deflateReset(&g->stream);
        if (reset != Z_OK) return InitStatus(reset);
    }
    SetWholeBuffers(g->stream, source, sourceSize, destination, destinationSize);
    g->used = 1;
    const int result = deflate(&g->stream, Z_FINISH);
    if (result == Z_STREAM_END) {
        // Both results are optional and are written only on success.
        if (actualDestinationSize) *actualDestinationSize = static_cast<UInt32>(g->stream.total_out);
        if (decompressSlop) *decompressSlop = 0;
        return kErrNone;
    }
    // Z_OK also ends here: with Z_FINISH it means that the destination filled up before the stream
    // was complete.
    return result == Z_MEM_ERROR ? kErrMemFull : kErrParam;
}

VYStatus zlibCompressorCompressPartial(ZlibCompressorGlobals* g, void** nextIn, UInt32* availIn,
                                              UInt32* totalIn, void** nextOut, UInt32* availOut,
                                              UInt32* totalOut, Boolean tryToFinish, Boolean* didFinish) {
    if (!StreamValuesGiven(nextIn, availIn, totalIn, nextOut, availOut, totalOut, didFinish))
        return kErrParam;
    TakeStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    // Once tryToFinish has been passed, the caller keeps passing it, with more room and no new
    // input, until didFinish is 1; deflate rejects a return to Z_NO_FLUSH after finishing has
    // begun.
    const int result = deflate(&g->stream, tryToFinish ? Z_FINISH : Z_NO_FLUSH);
    GiveStreamValues(g->stream, nextIn, availIn, totalIn, nextOut, availOut, totalOut);
    switch (result) {
        case Z_OK:
            *didFinish = 0;
            return kErrNone;
        case Z_STREAM_END:
            *didFinish = 1;
            return kErrNone;
        case Z_MEM_ERROR:
            return kErrMemFull;
        // Includes Z_BUF_ERROR, a step that could make no progress; the decompressor reports that
        // case as kErrCodecBadData instead.
        default:
            return kErrParam;
    }
}
