/*
 * Builds a reference-counted record that pairs a codec instance with that codec's own
 * frame-options record, and forwards property calls to the codec. Creation from a sequence only
 * finds the codec, then goes through the creation from a codec. The three property calls share one
 * gate: a null record gives kErrParam, and the manager's own class or an absent codec record gives
 * kErrPropertyNotSupported. The last release gives the codec record back through the same codec
 * instance.
 */
#include "host/icm/decompression_frame_options.h"

#include <atomic>
#include <new>

#include "host/core/status.h"
#include "host/icm/sequence_internal.h"
#include "host/interfaces/imagecodec_glue.h"

struct OpaqueICMDecompressionFrameOptions {
    // Starts at 1, the reference the creator hands to its caller, who balances it with one
    // release.
    std::atomic<int32_t> references{1};
    ComponentInstance codec = nullptr;
    void* codecOptions = nullptr;  // the codec's record, or null when it keeps none
};

VYStatus ICMDecompressionFrameOptionsCreateForCodec(ComponentInstance codec,
                                                    ICMDecompressionFrameOptionsRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (codec == nullptr) return kErrParam;
    auto* o = new (std::nothrow) OpaqueICMDecompressionFrameOptions;
    if (o == nullptr) return kErrMemFull;
    o->codec = codec;
    // A codec that lacks the selector, or fails the call, still yields valid options with
    // codecOptions null; creation reports kErrNone either way.
    if (CallComponentCanDo(codec, kImageCodecNewExtendedFrameOptionsSelect) == 1) {
        void* record = nullptr;
        // The local keeps anything a failed call may have written out of codecOptions, so release
        // never disposes it.
        if (ImageCodecNewExtendedFrameOptions(codec, &record) == kErrNone) o->codecOptions = record;
    }
    *out = o;
    return kErrNone;
}

VYStatus ICMDecompressionFrameOptionsCreateForSequence(ImageSequence seqID,
                                                       ICMDecompressionFrameOptionsRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    icm_detail::Found found = icm_detail::Lookup(seqID);
    if (!found.seq) return kErrParam;
    ComponentInstance codec = nullptr;
    {
        // The lock covers only the copy of the pointer and is dropped before the codec is called.
        // A null codec is refused by the call below.
        std::lock_guard<std::mutex> hold(found.seq->membersLock);
        codec = found.seq->head.codec;
    }
    return ICMDecompressionFrameOptionsCreateForCodec(codec, out);
}

ICMDecompressionFrameOptionsRef ICMDecompressionFrameOptionsRetain(ICMDecompressionFrameOptionsRef options) {
    // Relaxed order is enough because the caller must already hold a reference, so the count
    // cannot reach zero meanwhile.
    if (options != nullptr) options->references.fetch_add(1, std::memory_order_relaxed);
    return options;
}

void ICMDecompressionFrameOptionsRelease(ICMDecompressionFrameOptionsRef options) {
    // fetch_sub returns the count before the decrement: 2 means one holder remains and nothing is
    // freed, 1 means this was the last. The acquire-release order makes other holders' earlier
    // writes visible before the teardown.
    if (options == nullptr || options->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Must come before the delete, since both arguments are read from the record.
    if (options->codecOptions != nullptr)
        ImageCodecDisposeExtendedFrameOptions(options->codec, options->codecOptions);
    delete options;
}

VYStatus ICMDecompressionFrameOptionsGetPropertyInfo(ICMDecompressionFrameOptionsRef options,
                                                     OSType propClass, OSType propID, OSType* propType,
                                                     ByteCount* propSize, UInt32* propFlags) {
    if (options == nullptr) return kErrParam;
    // On refusal the output parameters are left unwritten.
    if (propClass == kVYDecodeFrameOptionsClass || options->codecOptions == nullptr)
        return kErrPropertyNotSupported;
    return static_cast<VYStatus>(ImageCodecExtendedFrameOptionsGetPropertyInfo(
        options->codec, options->codecOptions, propClass, propID, propType, propSize, propFlags));
}

VYStatus ICMDecompressionFrameOptionsGetProperty(ICMDecompressionFrameOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount size, void* value,
                                                 ByteCount* sizeUsed) {
    if (options == nullptr) return kErrParam;
    if (propClass == kVYDecodeFrameOptionsClass || options->codecOptions == nullptr)
        return kErrPropertyNotSupported;
    return static_cast<VYStatus>(ImageCodecExtendedFrameOptionsGetProperty(
        options->codec, options->codecOptions, propClass, propID, size, value, sizeUsed));
}

VYStatus ICMDecompressionFrameOptionsSetProperty(ICMDecompressionFrameOptionsRef options, OSType propClass,
                                                 OSType propID, ByteCount size, const void* value) {
    if (options == nullptr) return kErrParam;
    // Tested before the codec is called, so a refused value is never read.
    if (propClass == kVYDecodeFrameOptionsClass || options->codecOptions == nullptr)
        return kErrPropertyNotSupported;
    return static_cast<VYStatus>(ImageCodecExtendedFrameOptionsSetProperty(
        options->codec, options->codecOptions, propClass, propID, size, value));
}
