// The sound converter (sound_manager.h) over the audio converter: sound data records turned
// into stream descriptions, the client's buffers handed in through the converter's input
// procedure, and the converter's output bounded by the sizes GetBufferSizes gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/audio_converter.h"
#include "host/sound/channel_layout.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"

namespace {

// What the input procedure answers when the call's input is used up: the fill ends with the
// output made so far, and the converter keeps what it holds for the next call.
constexpr VYStatus kInputUsedUp = FourCC("scIU");
// The most bytes an atom list given as information is read for.
constexpr size_t kWaveAtomLimit = 64 * 1024;

// The stream description of a sound data record, and whether it is linear.
bool DescriptionOf(const SoundComponentData& d, AudioStreamBasicDescription& f, bool& linear) {
    // Clearing first matters for compressed formats: packet fields that nothing below fills stay
    // zero, and zero bytes per packet is what SoundConverterOpen and OutputPacketBytes test for.
    f = AudioStreamBasicDescription{};
    // Later sums divide by the sample rate and by the channel count, so a zero in either is
    // refused here.
    if (d.numChannels < 1 || d.numChannels > static_cast<SInt16>(kMaxAudioChannels) || d.sampleRate == 0)
        return false;
    // The record's rate is 16.16 fixed point: 0xAC440000 / 65536 gives 44100.0.
    f.mSampleRate = d.sampleRate / 65536.0;
    f.mChannelsPerFrame = static_cast<UInt32>(d.numChannels);
    OSType format = d.format;
    // A record without a format code is told apart by its sample size: 8 bits is read as raw,
    // anything else as twos. A size of 12 therefore becomes twos and is refused by that case's
    // width check.
    if (format == kSoundFormatNone || format == 0) format = d.sampleSize == 8 ? kSoundFormatRaw : kSoundFormatTwos;
    if (format == kSoundFormatRaw && d.sampleSize == 16) format = kSoundFormatTwos;
    UInt32 bits = 0;
    // Raw keeps this flag alone; with no signed-integer flag its 8-bit samples count as unsigned.
    SonorelFormatFlags flags = kSonorelFormatFlagIsPacked;
    linear = true;
    switch (format) {
        case kSoundFormatRaw:
            bits = 8;
            break;
        case kSoundFormatTwos:
            // The width is divided by 8 further down to give bytes, so just whole-byte sizes pass;
            // 20 bits is refused.
            if (d.sampleSize != 8 && d.sampleSize != 16 && d.sampleSize != 24 && d.sampleSize != 32) return false;
            bits = static_cast<UInt32>(d.sampleSize);
            flags |= kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian;
            break;
        case kSoundFormatSowt:
            if (d.sampleSize != 8 && d.sampleSize != 16 && d.sampleSize != 24 && d.sampleSize != 32) return false;
            bits = static_cast<UInt32>(d.sampleSize);
            flags |= kSonorelFormatFlagIsSignedInteger;
            break;
        // From here on the code itself fixes the width, and the record's sampleSize is not looked
        // at.
        case kSoundFormatInt24:
            bits = 24;
            flags |= kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian;
            break;
        case kSoundFormatInt32:
            bits = 32;
            flags |= kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian;
            break;
        case kSoundFormatFloat32:
            bits = 32;
            flags |= kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian;
            break;
        case kSoundFormatFloat64:
            bits = 64;
            flags |= kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian;
            break;
        default:
            // An unknown code is not an error here. It is taken as compressed, and whether it can
            // be converted is left to the lookup below and to AudioConverterNew.
            linear = false;
    }
    if (linear) {
        f.mFormatID = kSonorelFormatLinearPCM;
        f.mFormatFlags = flags;
        f.mBitsPerChannel = bits;
        f.mFramesPerPacket = 1;
        // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes, the same for frame and packet because a
        // linear packet holds one frame.
        f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * f.mChannelsPerFrame;
        return true;
    }
    f.mFormatID = format;
    CompressionInfo info{};
    info.recordSize = sizeof info;
    // A compressionID of -2 marks packets of varying size. For these, or when the lookup fails,
    // the packet fields stay zero and the result is still true: SoundConverterOpen refuses such a
    // format as input but lets it through as output.
    if (GetCompressionInfo(kSoundUseDefaultCompression, format, d.numChannels, 16, &info) == kErrNone &&
        info.compressionID != -2 && info.samplesPerPacket) {
        f.mFramesPerPacket = info.samplesPerPacket;
        // In a CompressionInfo bytesPerFrame covers all channels and bytesPerPacket one channel
        // (SoundConverterGetInfo fills it the same way), so bytesPerFrame is the whole packet.
        f.mBytesPerPacket = info.bytesPerFrame;
    }
    return true;
}

}  // namespace

// One conversion: the audio converter, both stream descriptions, and the input of the call in
// progress. The public calls set the input fields and then call Run; Run fills the output through
// the audio converter, which asks Input for data.
struct OpaqueSoundConverter {
    SoundComponentData inputRecord{};
    // Kept because the stream description of linear output no longer says which sound format code
    // the client asked for; SoundConverterGetInfo answers it from here.
    SoundComponentData outputRecord{};
    AudioStreamBasicDescription input{};
    AudioStreamBasicDescription output{};
    bool inputLinear = false;
    bool outputLinear = false;
    SonorelConverterRef converter = nullptr;
    UInt8 allowVariable = 0;
    // Set by the client through SoundConverterSetInfo. It decides whether a fill procedure that
    // brings nothing means "no data yet" or the end of the sound.
    UInt8 sourceExhausted = 0;
    std::vector<uint8_t> compressionParams;
    UInt32 largestOutput = 0;  // the largest output buffer GetBufferSizes allowed
    bool begun = false;

    // The input of the current call.
    const uint8_t* data = nullptr;
    UInt32 dataBytes = 0;
    UInt32 dataPackets = 0;
    // When set, Input answers zero packets with kErrNone, the end of the stream, instead of
    // kInputUsedUp, so the converter gives out what it still holds.
    bool ending = false;
    SoundConverterFillBufferDataProcPtr fillProc = nullptr;
    void* fillRef = nullptr;
    VYStatus fillStatus = kErrNone;

    // The audio converter belongs to this object, so closing and a SoundConverterOpen that fails
    // halfway both release it here.
    ~OpaqueSoundConverter() { AudioConverterDispose(converter); }

    // Never zero in an opened converter: SoundConverterOpen refuses compressed input without a
    // packet size, and linear formats have at least one byte. The divisions by it in the calls
    // below rest on this.
    UInt32 InputPacketBytes() const { return input.mBytesPerPacket; }
    // Output with packets of varying size has no fixed figure, so the converter's largest packet
    // stands in. The result stays 0 if the converter gives none, and Run then writes nothing.
    UInt32 OutputPacketBytes() const {
        if (output.mBytesPerPacket) return output.mBytesPerPacket;
        UInt32 largest = 0, size = sizeof largest;
        AudioConverterGetProperty(converter, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &largest);
        return largest;
    }
    // Compressed formats may leave the frames per packet at 0; counting at least 1 keeps the
    // divisions defined.
    UInt32 InputFramesPerPacket() const { return std::max<UInt32>(input.mFramesPerPacket, 1); }
    UInt32 OutputFramesPerPacket() const { return std::max<UInt32>(output.mFramesPerPacket, 1); }

    // The output packets `inputPackets` input packets may give, with room for what the
    // converter carries from earlier input and its last part packet.
    UInt64 OutputPacketsFor(UInt64 inputPackets) const {
        // Scales the frames by the ratio of the rates: 1000 one-frame packets at 44100 Hz give 500
        // frames at 22050 Hz.
        const double frames = static_cast<double>(inputPackets) * InputFramesPerPacket() * output.mSampleRate /
                              input.mSampleRate;
        // The room on top is 2 packets plus 4096 frames rounded up to packets. With those 500
        // frames, linear output gets 500 + 2 + 4096 = 4598 packets, and output of 1024 frames per
        // packet gets 1 + 2 + 4 = 7.
        return static_cast<UInt64>(std::ceil(frames / OutputFramesPerPacket())) + 2 +
               (4096 + OutputFramesPerPacket() - 1) / OutputFramesPerPacket();
    }

    static VYStatus Input(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* list,
                          SonorelStreamPacketDescription** descriptions, void* user);
    VYStatus Run(void* out, UInt32 capacity, UInt32* frames, UInt32* bytes);
};

// Hands over all the input on hand at the first request and forgets it, so the next request finds
// nothing and asks the fill procedure again, if there is one, or ends the fill. Several records
// can thus pass through one Run.
VYStatus OpaqueSoundConverter::Input(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* list,
                                     SonorelStreamPacketDescription** descriptions, void* user) {
    auto* self = static_cast<OpaqueSoundConverter*>(user);
    // Input packets all have one size (SoundConverterOpen sees to it), so there are no packet
    // descriptions to give.
    if (descriptions) *descriptions = nullptr;
    if (!self->data && self->fillProc) {
        SoundComponentData* record = nullptr;
        // A record without a buffer or without samples counts the same as an answer of false.
        if (self->fillProc(&record, self->fillRef) && record && record->buffer && record->sampleCount > 0) {
            UInt64 bytes;
            const SInt32 valid = SoundDataBufferSize(record);
            const UInt64 frames = static_cast<UInt64>(record->sampleCount);
            if (self->inputLinear) {
                // One linear sample count is one frame: 100 frames of 16-bit stereo ask for 400
                // bytes, and a stated buffer size of 300 cuts them to 75 frames.
                bytes = frames * self->InputPacketBytes();
                if (valid >= 0) bytes = std::min<UInt64>(bytes, static_cast<UInt64>(valid));
            } else {
                // Compressed records count samples; the buffer size, when given, bounds the packets.
                bytes = (frames + self->InputFramesPerPacket() - 1) / self->InputFramesPerPacket() *
                        self->InputPacketBytes();
                if (valid >= 0) bytes = std::min<UInt64>(bytes, static_cast<UInt64>(valid));
            }
            self->data = record->buffer;
            self->dataBytes = static_cast<UInt32>(std::min<UInt64>(bytes, 0x7FFFFFFF));
            // Rounds down, so bytes that do not fill a last packet are left out.
            self->dataPackets = self->InputPacketBytes() ? self->dataBytes / self->InputPacketBytes() : 0;
        } else if (!self->sourceExhausted) {
            *ioPackets = 0;
            return kInputUsedUp;  // nothing now: the caller says when the source is exhausted
        } else {
            self->ending = true;
        }
    }
    // Also reached when a call was given zero frames, or when a record's bytes came to less than
    // one packet.
    if (!self->data || self->dataPackets == 0) {
        self->data = nullptr;
        *ioPackets = 0;
        return self->ending ? kErrNone : kInputUsedUp;
    }
    list->mBuffers[0].mData = const_cast<uint8_t*>(self->data);
    list->mBuffers[0].mDataByteSize = self->dataPackets * self->InputPacketBytes();
    *ioPackets = self->dataPackets;
    // Marks the input as handed over; otherwise the converter would receive the same bytes again
    // at its next request.
    self->data = nullptr;
    self->dataPackets = 0;
    return kErrNone;
}

// Fills the client's buffer in as many passes as it takes, until less than one packet of room is
// left, a pass makes nothing, or a status comes back. The count in `frames` is one of output
// packets, which for linear output are frames.
VYStatus OpaqueSoundConverter::Run(void* out, UInt32 capacity, UInt32* frames, UInt32* bytes) {
    alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(1)];
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
    UInt32 written = 0, packets = 0;
    const UInt32 packetBytes = OutputPacketBytes();
    std::vector<SonorelStreamPacketDescription> descriptions;
    VYStatus status = kErrNone;
    // Testing packetBytes first also guards the division below. The unsigned subtraction relies on
    // the converter staying within the mDataByteSize it is given.
    while (packetBytes && capacity - written >= packetBytes) {
        list->mNumberBuffers = 1;
        list->mBuffers[0] = SonorelBuffer{output.mChannelsPerFrame, capacity - written, static_cast<uint8_t*>(out) + written};
        UInt32 n = (capacity - written) / packetBytes;
        descriptions.resize(n);
        status = AudioConverterFillComplexBuffer(converter, Input, this, &n, list, descriptions.data());
        // Added before the status is looked at, because a fill that ends with kInputUsedUp has
        // still made output.
        written += list->mBuffers[0].mDataByteSize;
        packets += n;
        if (status || n == 0) break;
    }
    *frames = packets;
    *bytes = written;
    // Running out of input is the normal end of a call, not an error for the client.
    if (status == kInputUsedUp) return kErrNone;
    return SonorelErrToOrvaneErr(status);
}

VYStatus SoundConverterOpen(const SoundComponentData* inputFormat, const SoundComponentData* outputFormat,
                         SoundConverter* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (!inputFormat || !outputFormat) return kErrParam;
    // Holding the object in a unique_ptr until the end lets every early return below clean up,
    // with `*out` still null.
    auto c = std::make_unique<OpaqueSoundConverter>();
    if (!DescriptionOf(*inputFormat, c->input, c->inputLinear) ||
        !DescriptionOf(*outputFormat, c->output, c->outputLinear))
        return kErrParam;
    if (!c->inputLinear && !c->input.mBytesPerPacket) return kErrFormatUnsupported;  // packets nothing delimits
    c->inputRecord = *inputFormat;
    c->outputRecord = *outputFormat;
    if (VYStatus err = AudioConverterNew(&c->input, &c->output, &c->converter)) return SonorelErrToOrvaneErr(err);
    UInt32 size = sizeof c->output;
    // Reads the output description back, since compressed output may have gone in with zero packet
    // fields that the size calculations need.
    AudioConverterGetProperty(c->converter, kSonorelConverterCurrentOutputStreamDescription, &size, &c->output);
    *out = c.release();
    return kErrNone;
}

VYStatus SoundConverterClose(SoundConverter c) {
    // Deleting a null pointer does nothing, so closing a null converter succeeds.
    delete c;
    return kErrNone;
}

VYStatus SoundConverterGetBufferSizes(SoundConverter c, UInt32 inputBytesTarget, UInt32* inputFrames,
                                   UInt32* inputBytes, UInt32* outputBytes) {
    if (!c) return kErrParam;
    // The target is rounded down to whole packets but never below one: 1000 bytes at 68 per packet
    // give 14 packets and 952 bytes, while a target of 10 gives 68 bytes, more than was asked for.
    const UInt32 packets = std::max<UInt32>(inputBytesTarget / c->InputPacketBytes(), 1);
    const UInt64 out = std::min<UInt64>(c->OutputPacketsFor(packets) * c->OutputPacketBytes(), 0x7FFFFFFF);
    // SoundConverterEndConversion is given no buffer size and later takes this largest figure as
    // its room.
    c->largestOutput = std::max(c->largestOutput, static_cast<UInt32>(out));
    if (inputFrames) *inputFrames = packets;
    if (inputBytes) *inputBytes = packets * c->InputPacketBytes();
    if (outputBytes) *outputBytes = static_cast<UInt32>(out);
    return kErrNone;
}

VYStatus SoundConverterBeginConversion(SoundConverter c) {
    if (!c) return kErrParam;
    // Drops audio the converter still holds from an earlier conversion. The exhausted flag goes
    // too, so a client has to set it anew after this call.
    SonorelConverterReset(c->converter);
    c->ending = false;
    c->sourceExhausted = 0;
    c->begun = true;
    return kErrNone;
}

// The caller states no output size: the buffer must hold what SoundConverterGetBufferSizes gives
// for this many input packets, since the same formula sets the room. `inputFrames` counts packets
// when the input is compressed.
VYStatus SoundConverterConvertBuffer(SoundConverter c, const void* inputPtr, UInt32 inputFrames, void* outputPtr,
                                  UInt32* outputFrames, UInt32* outputBytes) {
    if (outputFrames) *outputFrames = 0;
    if (outputBytes) *outputBytes = 0;
    if (!c || !outputPtr || (inputFrames && !inputPtr)) return kErrParam;
    // Keeps the multiplication below within range: with 4-byte packets at most 536870911 are
    // accepted.
    if (inputFrames > 0x7FFFFFFF / c->InputPacketBytes()) return kErrParam;
    c->data = static_cast<const uint8_t*>(inputPtr);
    c->dataPackets = inputFrames;
    c->dataBytes = inputFrames * c->InputPacketBytes();
    // Without a fill procedure, Input ends the call with kInputUsedUp once the buffer is handed
    // over, and what the converter carries waits for the next call.
    c->fillProc = nullptr;
    c->ending = false;
    const UInt64 room = std::min<UInt64>(c->OutputPacketsFor(inputFrames) * c->OutputPacketBytes(), 0x7FFFFFFF);
    UInt32 frames = 0, bytes = 0;
    const VYStatus err = c->Run(outputPtr, static_cast<UInt32>(room), &frames, &bytes);
    // If the output filled up first, Input may not have taken the pointer; it must not outlive the
    // client's buffer.
    c->data = nullptr;
    if (outputFrames) *outputFrames = frames;
    if (outputBytes) *outputBytes = bytes;
    return err;
}

VYStatus SoundConverterEndConversion(SoundConverter c, void* outputPtr, UInt32* outputFrames, UInt32* outputBytes) {
    if (outputFrames) *outputFrames = 0;
    if (outputBytes) *outputBytes = 0;
    if (!c || !outputPtr) return kErrParam;
    // With no data, no fill procedure and `ending` set, the first request from the converter gets
    // the end of the stream, and the output is whatever it still held.
    c->data = nullptr;
    c->fillProc = nullptr;
    c->ending = true;
    UInt32 room = c->largestOutput;
    if (!room) {
        // When SoundConverterGetBufferSizes was never called, the room is that for one second of
        // input: 44100 Hz at 64 frames per packet is 689 packets. The caller's buffer must be that
        // large.
        const UInt64 second = c->OutputPacketsFor(static_cast<UInt64>(c->input.mSampleRate) / c->InputFramesPerPacket());
        room = static_cast<UInt32>(std::min<UInt64>(second * c->OutputPacketBytes(), 0x7FFFFFFF));
    }
    UInt32 frames = 0, bytes = 0;
    const VYStatus err = c->Run(outputPtr, room, &frames, &bytes);
    c->begun = false;
    if (outputFrames) *outputFrames = frames;
    if (outputBytes) *outputBytes = bytes;
    return err;
}

VYStatus SoundConverterFillBuffer(SoundConverter c, SoundConverterFillBufferDataProcPtr fillProc, void* refCon,
                               void* outputBuffer, UInt32 outputBufferByteSize, UInt32* bytesWritten,
                               UInt32* framesWritten, UInt32* outputFlags) {
    if (bytesWritten) *bytesWritten = 0;
    if (framesWritten) *framesWritten = 0;
    if (outputFlags) *outputFlags = 0;
    if (!c || !fillProc || !outputBuffer) return kErrParam;
    c->data = nullptr;
    c->fillProc = fillProc;
    c->fillRef = refCon;
    c->ending = false;
    UInt32 frames = 0, bytes = 0;
    const VYStatus err = c->Run(outputBuffer, outputBufferByteSize, &frames, &bytes);
    c->fillProc = nullptr;
    // The buffer took all it could: the converter may hold more.
    const UInt32 packetBytes = c->OutputPacketBytes();
    // Less than one packet of free room means that the output, not the input, ended the call. With
    // 4-byte packets, a 4096-byte buffer filled to 4096 sets the flag; one filled to 4000 does
    // not.
    if (packetBytes && outputBufferByteSize - bytes < packetBytes && outputFlags) *outputFlags |= kSoundConverterHasLeftOverData;
    if (bytesWritten) *bytesWritten = bytes;
    if (framesWritten) *framesWritten = frames;
    return err;
}

// Counts a record's packets by the same rules as Input, so the result can be passed as the
// `inputFrames` of SoundConverterConvertBuffer for that record.
VYStatus VYSoundConverterFramesOf(SoundConverter c, const SoundComponentData* record, UInt32* frames) {
    if (!c || !record || !frames) return kErrParam;
    *frames = 0;
    if (!record->buffer || record->sampleCount <= 0) return kErrNone;
    const UInt64 count = static_cast<UInt64>(record->sampleCount);
    UInt64 packets = c->inputLinear ? count : (count + c->InputFramesPerPacket() - 1) / c->InputFramesPerPacket();
    const SInt32 valid = SoundDataBufferSize(record);
    if (valid >= 0) packets = std::min<UInt64>(packets, static_cast<UInt64>(valid) / c->InputPacketBytes());
    *frames = static_cast<UInt32>(std::min<UInt64>(packets, 0x7FFFFFFF / c->InputPacketBytes()));
    return kErrNone;
}

// The selector decides the type `info` must point to, from a single UInt8 to a CompressionInfo or
// a Handle; nothing here can check it.
VYStatus SoundConverterGetInfo(SoundConverter c, OSType selector, void* info) {
    if (!c || !info) return kErrParam;
    switch (selector) {
        case kSoundConverterInfoVariableBitRate:
            *static_cast<UInt8*>(info) = c->allowVariable;
            return kErrNone;
        case kSoundConverterInfoSourceExhausted:
            *static_cast<UInt8*>(info) = c->sourceExhausted;
            return kErrNone;
        // Back to 16.16 fixed point: 44100 Hz becomes 2890137600, which needs the unsigned type.
        case kSoundInfoSampleRate:
            *static_cast<UnsignedFixed*>(info) = static_cast<UnsignedFixed>(std::lround(c->output.mSampleRate * 65536.0));
            return kErrNone;
        case kSoundInfoChannelCount:
            *static_cast<SInt16*>(info) = static_cast<SInt16>(c->output.mChannelsPerFrame);
            return kErrNone;
        case kSoundConverterInfoMaxPacketSize:
            *static_cast<UInt32*>(info) = c->OutputPacketBytes();
            return kErrNone;
        case kSoundInfoCompressionInfo: {
            auto* ci = static_cast<CompressionInfo*>(info);
            CompressionInfo made{};
            made.recordSize = sizeof made;
            made.format = c->outputLinear ? c->outputRecord.format : c->output.mFormatID;
            // 0 stands for linear, -1 for packets of a fixed size and -2 for packets of varying
            // size, the value DescriptionOf tests for.
            made.compressionID = c->outputLinear ? 0 : (c->output.mBytesPerPacket ? -1 : -2);
            made.samplesPerPacket = static_cast<UInt16>(c->OutputFramesPerPacket());
            made.bytesPerFrame = static_cast<UInt16>(std::min<UInt32>(c->OutputPacketBytes(), 0xFFFF));
            // Per channel: a 68-byte stereo packet gives 34.
            made.bytesPerPacket = static_cast<UInt16>(made.bytesPerFrame / c->output.mChannelsPerFrame);
            made.bytesPerSample = static_cast<UInt16>(c->outputLinear ? c->output.mBitsPerChannel / 8 : 2);
            // The caller's recordSize limits the copy when it is positive and smaller than the
            // full record. Zero, negative or larger values get the full record, so the caller
            // needs room for it.
            const SInt32 size = ci->recordSize > 0 && ci->recordSize < static_cast<SInt32>(sizeof made) ? ci->recordSize
                                                                                                      : sizeof made;
            std::memcpy(ci, &made, static_cast<size_t>(size));
            // The copy has overwritten this field with the full size; it must tell how many bytes
            // were really filled.
            ci->recordSize = size;
            return kErrNone;
        }
        case kSoundInfoCompressionParams: {
            // With no parameters stored the answer is a null handle and success. Otherwise the
            // caller receives a new handle of its own.
            Handle h = nullptr;
            if (!c->compressionParams.empty()) {
                h = NewHandle(static_cast<Size>(c->compressionParams.size()));
                if (!h) return kErrMemFull;
                std::memcpy(*h, c->compressionParams.data(), c->compressionParams.size());
            }
            *static_cast<Handle*>(info) = h;
            return kErrNone;
        }
        default:
            return kErrSIUnsupportedInfo;
    }
}

// The bytes of an atom list: atoms of 8 bytes or more, to the first of type 0 or size below 8;
// at most `limit` bytes are read.
size_t AtomListBytes(const uint8_t* at, size_t limit) {
    size_t offset = 0;
    while (offset + 8 <= limit) {
        const UInt32 size = (static_cast<UInt32>(at[offset]) << 24) | (static_cast<UInt32>(at[offset + 1]) << 16) |
                            (static_cast<UInt32>(at[offset + 2]) << 8) | at[offset + 3];
        // A size that cannot be right ends the list before that atom, so the result covers whole
        // atoms; comparing with what is left avoids an overflowing sum.
        if (size < 8 || size > limit - offset) break;
        // The closing atom of type 0 is counted in: a 12-byte atom followed by an 8-byte end atom
        // gives 20.
        const bool end = at[offset + 4] == 0 && at[offset + 5] == 0 && at[offset + 6] == 0 && at[offset + 7] == 0;
        offset += size;
        if (end) break;
    }
    return offset;
}

// A null `info` clears the two flags and the stored compression parameters, but is an error for
// decompression parameters, which go straight to the converter and are not kept here.
VYStatus SoundConverterSetInfo(SoundConverter c, OSType selector, void* info) {
    if (!c) return kErrParam;
    switch (selector) {
        case kSoundConverterInfoVariableBitRate:
            c->allowVariable = info ? *static_cast<const UInt8*>(info) : 0;
            return kErrNone;
        case kSoundConverterInfoSourceExhausted:
            c->sourceExhausted = info ? *static_cast<const UInt8*>(info) : 0;
            return kErrNone;
        case kSoundInfoDecompressionParams: {
            if (!info) return kErrParam;
            const auto* bytes = static_cast<const uint8_t*>(info);
            // No length comes with `info`, so the list has to end itself with a type 0 atom or a
            // size below 8. Zero bytes means that not even the first atom was whole.
            const size_t n = AtomListBytes(bytes, kWaveAtomLimit);
            if (n == 0) return kErrParam;
            return SonorelErrToOrvaneErr(AudioConverterSetProperty(c->converter, kSonorelConverterDecompressionMagicCookie,
                                                                  static_cast<UInt32>(n), bytes));
        }
        case kSoundInfoCompressionParams: {
            if (!info) {
                c->compressionParams.clear();
                return kErrNone;
            }
            const auto* bytes = static_cast<const uint8_t*>(info);
            const size_t n = AtomListBytes(bytes, kWaveAtomLimit);
            if (n == 0) return kErrParam;
            c->compressionParams.assign(bytes, bytes + n);
            if (!c->outputLinear) {
                const VYStatus err = AudioConverterSetProperty(c->converter, kSonorelConverterCompressionMagicCookie,
                                                               static_cast<UInt32>(n), bytes);
                // A converter that knows no such property is no failure: the parameters are stored
                // and can still be read back.
                if (err && err != kErrPropertyNotSupported) return SonorelErrToOrvaneErr(err);
            }
            return kErrNone;
        }
        default:
            return kErrSIUnsupportedInfo;
    }
}
