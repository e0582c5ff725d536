/*
 * Adapts the MLZ decoder and compressor to the component call interface, checking pointers and
 * sizes before the buffers reach them. Open creates the instance record, and later calls receive
 * it as g. Decompression needs no state from that record, while compression works in the search
 * context that Open allocates and Close releases. An instance therefore has to be opened
 * successfully before it compresses, and its context serves one call after another.
 */
#include "codecs/data/mlz/mlz_routines.h"

#include "codecs/data/mlz/mlz_codec.h"
#include "codecs/data/mlz/mlz_format.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"

// ---- Decompressor ----

VYStatus MLZDecompressorOpen(MLZDecompressorGlobals*, ComponentInstance self) {
    MLZDecompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

VYStatus MLZDecompressorClose(MLZDecompressorGlobals* g, ComponentInstance self) {
    // Without a record there is nothing to free, and closing still succeeds.
    if (!g) return kErrNone;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MLZDecompressorVersion(MLZDecompressorGlobals*) {
    return static_cast<VYStatus>(kMLZDataCodecVersion);
}

VYStatus MLZDecompressorDecompress(MLZDecompressorGlobals*, void* source, UInt32 sourceSize,
                                          void* destination, UInt32 destinationSize) {
    // Zero output succeeds before the pointers are looked at, so null buffers are accepted here.
    if (destinationSize == 0) return kErrNone;
    // A null source passes only with size 0; MLZDecode then returns kErrParam before it reads a
    // byte.
    if (!destination || (!source && sourceSize)) return kErrParam;
    return MLZDecode(static_cast<const uint8_t*>(source), sourceSize, static_cast<uint8_t*>(destination),
                     destinationSize);
}

VYStatus MLZDecompressorBeginInterruptSafe(MLZDecompressorGlobals*, UInt32) {
    return kErrNone;
}

VYStatus MLZDecompressorEndInterruptSafe(MLZDecompressorGlobals*) {
    return kErrNone;
}

// ---- Compressor ----

VYStatus MLZCompressorOpen(MLZCompressorGlobals*, ComponentInstance self) {
    MLZCompressorGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return MLZInitContext(&g->context);  // the host's Close frees the record on failure
}

VYStatus MLZCompressorClose(MLZCompressorGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The context goes first because the record holds the only pointers to its node pool.
    MLZDisposeContext(&g->context);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MLZCompressorVersion(MLZCompressorGlobals*) {
    return static_cast<VYStatus>(kMLZDataCodecVersion);
}

VYStatus MLZCompressorGetCompressBufferSize(MLZCompressorGlobals*, UInt32 sourceSize,
                                                   UInt32* destinationSize) {
    if (!destinationSize) return kErrParam;
    // The test subtracts from the limit because the sum itself could wrap. The largest size
    // accepted is 4,294,967,163; a source of 1,000 bytes asks for 1,132.
    if (sourceSize > 0xFFFFFFFFu - kMLZCompressSlack) return kErrParam;  // no 32-bit size holds it
    *destinationSize = sourceSize + kMLZCompressSlack;
    return kErrNone;
}

VYStatus MLZCompressorCompress(MLZCompressorGlobals* g, void* source, UInt32 sourceSize,
                                      void* destination, UInt32 destinationSize,
                                      UInt32* actualDestinationSize, UInt32* decompressSlop) {
    if (sourceSize == 0) return kErrUnimplemented;  // nothing to compress; no source byte is read
    // A null destination is allowed only with no room, which leaves the compressor nowhere to
    // write.
    if (!source || (!destination && destinationSize)) return kErrParam;
    return MLZCompressData(&g->context, static_cast<const uint8_t*>(source), sourceSize,
                           static_cast<uint8_t*>(destination), destinationSize, actualDestinationSize,
                           decompressSlop);
}
