/*
 * Keeps the state that decompressors share: their source component, the record last fetched from
 * it, the output record and the compression info. A pull fetches a record when none is held or the
 * held one is used up, then either passes it through or leaves it in the frame for decoding. The
 * decoder advances that record in place and reports the bytes used, so the next pull continues
 * where it stopped. Requests a decoder does not answer go on to the source. A separate walker
 * reads the atoms of a decompression parameter list.
 */
#include "audio/soundcomponents/sound_component_frame.h"

#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/sound/sound_description.h"

const UInt8 kSoundComponentInfoResource[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// Replaces the whole output record, so a decoder must set its buffer and sample count after this
// call. Source and held record are left as they are.
void SoundFrameInitDecompressor(SoundComponentFrame& frame, ComponentInstance self,
                                const CompressionInfo& info) {
    frame.self = self;
    frame.output = SoundComponentData{};
    frame.output.format = kSoundFormatTwos;
    frame.output.sampleSize = 16;
    frame.info = info;
}

void SoundFrameClose(SoundComponentFrame& frame) {
    frame.output.sampleCount = 0;
    // The record belongs to the source, so the pointer is dropped before the source closes. With
    // the source also set to null, a second call closes nothing.
    frame.held = nullptr;
    if (frame.source) {
        CloseComponent(frame.source);
        frame.source = nullptr;
    }
}

namespace {

VYStatus Fetch(SoundComponentFrame& frame) {
    SoundComponentData* got = nullptr;
    if (!frame.source) return kErrParam;
    if (VYStatus err = SoundComponentGetSourceData(frame.source, &got)) return static_cast<VYStatus>(err);
    if (!got) return kErrParam;
    frame.held = got;
    return kErrNone;
}

}  // namespace

// Has three outcomes: an error, a record in passThrough for the caller to hand on, or success with
// passThrough null, which means that frame.held has compressed data to decode.
VYStatus SoundFramePull(SoundComponentFrame& frame, SoundComponentData** passThrough) {
    *passThrough = nullptr;
    if (!frame.held) {
        if (VYStatus err = Fetch(frame)) return err;
        frame.output.flags = frame.held->flags & ~kExtendedSoundData;
        frame.output.sampleRate = frame.held->sampleRate;
        frame.output.numChannels = frame.held->numChannels;
    }
    if (frame.held->sampleCount == 0)
        if (VYStatus err = Fetch(frame)) return err;
    SoundComponentData* held = frame.held;
    // A source may deliver samples already in the output format; these, like an empty record, need
    // no decoding. Held is cleared so that the next pull asks the source again.
    if (held->format == frame.output.format || held->sampleCount == 0 || held->buffer == nullptr) {
        frame.held = nullptr;
        *passThrough = held;
        return kErrNone;
    }
    // Compressed data is read only inside the bytes its record says it holds: a record that gives no
    // byte count is refused rather than trusted with whole packets.
    if (SoundFrameHeldBytes(frame) < 0) {
        frame.held = nullptr;
        return kErrParam;
    }
    return kErrNone;
}

// Lowers only the byte count; moving the buffer pointer is the caller's part. The count stops at
// zero: 150 bytes consumed of 100 leave 0, not a negative size that would read as no count at all.
void SoundFrameConsumeBytes(SoundComponentFrame& frame, size_t bytes) {
    if (SoundFrameHeldBytes(frame) < 0) return;
    auto* ext = reinterpret_cast<ExtendedSoundComponentData*>(frame.held);
    ext->bufferSize =
        bytes >= static_cast<size_t>(ext->bufferSize) ? 0 : ext->bufferSize - static_cast<SInt32>(bytes);
}

// Asks the source for the frame's own output format, not for compressed data; SoundFramePull then
// tells by the delivered format whether decoding is needed.
VYStatus SoundFrameSetSource(SoundComponentFrame* frame, SoundSource, ComponentInstance source) {
    frame->source = source;
    frame->held = nullptr;
    if (!source) return kErrNone;
    SoundComponentData* actual = nullptr;
    return SoundComponentSetOutput(source, &frame->output, &actual);
}

VYStatus SoundFrameForwardGetInfo(SoundComponentFrame& frame, SoundSource sourceID, OSType selector,
                                         void* info) {
    if (!frame.source) return kErrSIUnsupportedInfo;
    return SoundComponentGetInfo(frame.source, sourceID, selector, info);
}

VYStatus SoundFrameForwardSetInfo(SoundComponentFrame& frame, SoundSource sourceID, OSType selector,
                                         void* info) {
    if (!frame.source) return kErrSIUnsupportedInfo;
    return SoundComponentSetInfo(frame.source, sourceID, selector, info);
}

VYStatus SoundFrameGetInfo(SoundComponentFrame* frame, SoundSource sourceID, OSType selector,
                                  void* info) {
    if (selector == kSoundInfoCompressionInfo) {
        if (!info) return kErrParam;
        // Copies the full structure, so info must have room for all of it whatever its record size
        // field says.
        std::memcpy(info, &frame->info, sizeof frame->info);
        return kErrNone;
    }
    return SoundFrameForwardGetInfo(*frame, sourceID, selector, info);
}

void SoundFrameTakeCompressionInfo(SoundComponentFrame& frame, const void* info) {
    std::memcpy(&frame.info, info, sizeof frame.info);
    // Limits the stated size to what is really stored here; a smaller one is kept.
    if (frame.info.recordSize > static_cast<SInt32>(sizeof(CompressionInfo)))
        frame.info.recordSize = sizeof(CompressionInfo);
}

VYStatus SoundFrameStopSource(SoundComponentFrame* frame, SInt16 count, SoundSource* sources) {
    frame->held = nullptr;
    if (!frame->source) return kErrNone;
    return SoundComponentStopSource(frame->source, count, sources);
}

VYStatus SoundFramePlaySourceBuffer(SoundComponentFrame* frame, SoundSource sourceID,
                                           SoundParamBlockPtr pb, SInt32 actions) {
    frame->output.sampleCount = 0;
    frame->held = nullptr;
    if (!frame->source) return kErrNone;
    return SoundComponentPlaySourceBuffer(frame->source, sourceID, pb, actions);
}

// Walks atoms made of a big-endian size, a type and data, where the size includes the 8-byte
// header. A 12-byte 'frma' has its format code at offset 8, and the next atom starts at offset 12.
VYStatus SoundFrameWalkWave(const void* list, size_t limit, OSType format, OSType ownType, WaveAtomProc own,
                         void* refCon, WaveWalkEnd shortAtom, bool* terminated) {
    // Cleared first, so the caller can tell a list closed by a terminator from one that merely ran
    // out of bytes.
    if (terminated) *terminated = false;
    if (!list) return kErrParam;
    const UInt8* at = static_cast<const UInt8*>(list);
    size_t left = limit;
    while (left >= 8) {
        const SInt32 size = LoadBES32(at);
        const OSType type = LoadBE32(at + 4);
        // Catches zero and negative sizes too, which would otherwise stall the walk or move it
        // backwards. It comes before the type test, so a terminator also needs a size of at least
        // 8.
        if (size < 8) return shortAtom == WaveWalkEnd::kStopOnShortAtom ? kErrNone : kErrMalformedAtom;
        if (type == 0) {
            if (terminated) *terminated = true;
            return kErrNone;
        }
        if (static_cast<size_t>(size) > left) return kErrFormatUnsupported;  // runs past what may be read
        if (type == FourCC("frma")) {
            // The format code ends at byte 12, so a shorter atom would have it read from beyond
            // its own data.
            if (size < 12) return kErrFormatUnsupported;
            if (LoadBE32(at + 8) != format) return kErrFormatUnsupported;
        } else if (type == ownType && own) {
            // The callback gets the whole atom, header included, and a nonzero status from it ends
            // the walk.
            if (VYStatus err = own(refCon, at, static_cast<size_t>(size))) return err;
        }
        at += size;
        left -= static_cast<size_t>(size);
    }
    // Fewer than 8 bytes left cannot hold a header; the walk succeeds with terminated still false.
    return kErrNone;
}
