/*
 * Turns the packets a client's procedure supplies into 32-bit float frames of the same rate and
 * channel count. Creation settles on one of four routes: sample kernels for linear PCM, a decoder
 * component, a sound decompressor fed through a host sound source, or a converter chain that gets
 * the later calls when the output is anything else. Decoders are set up late, at the first fill or
 * when the priming is asked for, so a client has time to set the cookie first. Outside the chain,
 * Pull is where the procedure is called; it leaves what it got in the pending fields, which the
 * fill functions use up across calls. An end of input is remembered until the converter is reset.
 */
#include "host/sound/audio_converter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_glue.h"
#include "host/sound/audio_converter_chain.h"
#include "host/sound/audio_decoders.h"
#include "host/sound/channel_layout.h"
#include "host/sound/pcm_convert.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_source.h"

// One converter on one route: chain, pcm, codec or bridged tells which. With a chain, only input
// and output are filled in here besides it. The object must keep its address, because the chain
// and the sound source are given a pointer to it.
struct OpaqueAudioConverter {
    AudioStreamBasicDescription input{};
    AudioStreamBasicDescription output{};
    // Set only for packed output of two or more channels. Packed mono has the same layout as one
    // planar buffer, so it takes the planar path.
    bool outputInterleaved = false;
    UInt32 channels = 0;

    // Linear PCM input.
    bool pcm = false;
    PCMShape shape;
    PCMToFloatKernel kernel = nullptr;
    PCMStereoToPlanarKernel stereoKernel = nullptr;  // interleaved stereo into two buffers, when there is one

    // Compressed input: the decoder and what it was set up with.
    ComponentInstance codec = nullptr;
    // Also set by EnsureBridge. A new cookie clears it, which makes the next fill set the decoder
    // up again.
    bool codecReady = false;
    std::vector<uint8_t> cookie;
    SonorelConverterPrimeInfo prime{0, 0};
    bool primeSet = false;  // given by the client: kept over the decoder's own
    UInt32 primeMethod = kVYPrimingConverterDrops;
    // Frames still to be thrown away at the start of the stream. It counts down across fills and
    // is loaded again by a reset.
    UInt32 leadingToDrop = 0;
    UInt32 ac3PassThrough = 0;
    std::vector<float> scratch;  // planar frames on their way to an interleaved output

    // Input the procedure gave that is not yet used.
    const uint8_t* pendingData[kMaxAudioChannels] = {};
    // For planar PCM this is the size of the smallest buffer, so the count holds for each channel.
    UInt32 pendingBytes = 0;
    UInt32 pendingPackets = 0;
    // Never above pendingPackets; when the two are equal the next frames need another Pull.
    UInt32 pendingUsed = 0;       // packets (frames for PCM) used
    UInt32 pendingUsedBytes = 0;  // for fixed-size packets
    // Neither the data nor the descriptions are copied, so the procedure's memory has to stay
    // valid until it is called again or the converter is reset, even after the fill that asked for
    // it has returned.
    const SonorelStreamPacketDescription* pendingDescriptions = nullptr;
    // Set when the procedure returns no packets. After that it is not called again until
    // SonorelConverterReset clears the flag.
    bool inputEnded = false;
    // The decoder has been told, by an empty append, that no more input comes. This is done once
    // per stream.
    bool endSent = false;

    // Raw storage for inputList, whose length depends on the channel count.
    std::unique_ptr<uint8_t[]> inputListStorage;
    AudioBufferList* inputList = nullptr;

    // A format no 'adec' decodes goes through its sound decompressor ('sdec'), opened at the
    // first fill (the cookie chooses it), with the host's sound source in front of it.
    bool bridged = false;
    ComponentInstance soundDecompressor = nullptr;  // closes its source when it goes
    OSType bridgeFormat = 0;
    SonorelConverterComplexInputDataProc bridgeProc = nullptr;  // the fill's, while one runs
    void* bridgeUser = nullptr;
    // Frames the running fill still lacks, from which BridgeFeed works out how many packets to ask
    // for.
    UInt32 bridgeWanted = 0;
    // Points into the decompressor's record and is not copied, so the next record is asked for
    // only once decodedUsed has reached decodedFrames.
    const uint8_t* decodedRecord = nullptr;  // 'twos' (or 'fl32') frames the last record holds
    bool bridgeFloats = false;               // the decompressor hands out its own floats ('fl32')
    UInt32 decodedFrames = 0;
    UInt32 decodedUsed = 0;
    // An empty record came back; later fills give nothing until ResetBridge.
    bool bridgeEnded = false;
    PCMToFloatKernel twosKernel = nullptr;
    PCMStereoToPlanarKernel twosStereoKernel = nullptr;  // two channels into two buffers, when there is one

    // Any output but the canonical float of the input's rate and channels: the stages after
    // decoding, which hold their own converter for the decoding.
    ConverterChainPtr chain;

    // The body runs before the members are destroyed, so the source, whose procedure points back
    // at this object, goes while the fields are still there.
    ~OpaqueAudioConverter() {
        CloseComponent(codec);
        CloseComponent(soundDecompressor);
    }
};

namespace {

// The flags are compared whole, so a single additional flag bit makes the output non-canonical and
// sends it to the chain. For stereo, packed frames must be 8 bytes (4 * 2), while non-interleaved
// frames are 4, since each buffer holds one channel.
bool IsCanonicalOutput(const AudioStreamBasicDescription& f) {
    if (f.mFormatID != kSonorelFormatLinearPCM || f.mBitsPerChannel != 32 || f.mFramesPerPacket != 1)
        return false;
    if (f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > kMaxAudioChannels) return false;
    if (f.mFormatFlags == kSonorelFormatFlagsCanonicalNonInterleaved)
        return f.mBytesPerFrame == 4 && f.mBytesPerPacket == 4;
    if (f.mFormatFlags == kSonorelFormatFlagsCanonical)
        return f.mBytesPerFrame == 4 * f.mChannelsPerFrame && f.mBytesPerPacket == f.mBytesPerFrame;
    return false;
}

// A zero in either field means that the size or length differs from packet to packet, so the
// packets can only be told apart with descriptions.
bool VariablePackets(const AudioStreamBasicDescription& f) {
    return f.mBytesPerPacket == 0 || f.mFramesPerPacket == 0;
}

// The part of creation that both New functions share; `made` is set only when the formats pass.
// AudioConverterNew has already sent differing rates and channel counts to the chain.
// AudioConverterNewSpecific can still arrive with a PCM output of that kind, which is refused
// here.
VYStatus Prepare(const AudioStreamBasicDescription* source, const AudioStreamBasicDescription* destination,
                 std::unique_ptr<OpaqueAudioConverter>& made) {
    if (!source || !destination) return kErrParam;
    if (!IsCanonicalOutput(*destination)) return kSonorelConverterErr_FormatNotSupported;
    if (source->mChannelsPerFrame != destination->mChannelsPerFrame ||
        source->mSampleRate != destination->mSampleRate || !(source->mSampleRate > 0))
        return kSonorelConverterErr_FormatNotSupported;
    made = std::make_unique<OpaqueAudioConverter>();
    OpaqueAudioConverter& c = *made;
    c.input = *source;
    c.output = *destination;
    c.channels = destination->mChannelsPerFrame;
    c.outputInterleaved = destination->mFormatFlags == kSonorelFormatFlagsCanonical && c.channels > 1;
    // Room for one buffer per channel, the most that Pull asks for (planar PCM).
    const size_t listBytes = SonorelBufferListSize(c.channels);
    c.inputListStorage = std::make_unique<uint8_t[]>(listBytes);
    c.inputList = reinterpret_cast<AudioBufferList*>(c.inputListStorage.get());
    return kErrNone;
}

// Tries the matching components in the order they are found and keeps the first that opens. One
// that fails to open is passed over, and c.codec is left as it was when none opens.
VYStatus OpenDecoder(OpaqueAudioConverter& c, const ComponentDescription& looking) {
    for (Component found = FindNextComponent(nullptr, &looking); found;
         found = FindNextComponent(found, &looking)) {
        ComponentInstance instance = nullptr;
        if (OpenAComponent(found, &instance) == kErrNone) {
            c.codec = instance;
            return kErrNone;
        }
    }
    return kSonorelConverterErr_FormatNotSupported;
}

VYStatus EnsureBridge(OpaqueAudioConverter& c);

// Sets the decoder up once, with the cookie as it stands at that moment. FillDecoded and the prime
// info query both come here, so whichever is first does the work. PCM needs no setup, and the
// bridged route has its own.
VYStatus EnsureCodec(OpaqueAudioConverter& c) {
    if (c.pcm || c.codecReady) return kErrNone;
    if (c.bridged) return EnsureBridge(c);
    // The decoder is asked for planar floats even when the client wants packed ones; FillDecoded
    // interleaves them itself.
    AudioStreamBasicDescription planar = c.output;
    planar.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // One channel per buffer, so a frame in it is a single 4-byte float.
    planar.mBytesPerFrame = planar.mBytesPerPacket = 4;
    if (VYStatus err = SonorelCodecInitialize(c.codec, &c.input, &planar, c.cookie.data(),
                                                   static_cast<UInt32>(c.cookie.size())))
        return err;
    c.codecReady = true;
    // Priming the client gave wins over the decoder's. A decoder that cannot tell its priming
    // counts as having none.
    if (!c.primeSet) {
        UInt32 size = sizeof c.prime;
        if (SonorelCodecGetProperty(c.codec, kSonorelCodecPropertyPrimeInfo, &size, &c.prime) != kErrNone)
            c.prime = {0, 0};
    }
    // The value may have been set before the decoder was ready, so it is handed over now. The
    // result is ignored: a decoder that refuses the property still decodes.
    if (c.ac3PassThrough)
        SonorelCodecSetProperty(c.codec, kSonorelCodecPropertyAC3PassThrough, sizeof c.ac3PassThrough,
                              &c.ac3PassThrough);
    // With any other method nothing is dropped here and the leading frames reach the client.
    c.leadingToDrop = c.primeMethod == kVYPrimingConverterDrops ? c.prime.leadingFrames : 0;
    return kErrNone;
}

// Leaves used and available both at zero, which the fill functions read as a need to pull. It does
// not touch inputEnded.
void ClearPending(OpaqueAudioConverter& c) {
    std::fill(std::begin(c.pendingData), std::end(c.pendingData), nullptr);
    c.pendingBytes = c.pendingPackets = c.pendingUsed = c.pendingUsedBytes = 0;
    c.pendingDescriptions = nullptr;
}

// Asks the procedure for packets; kErrNone with pendingPackets 0 means the input ended.
VYStatus Pull(OpaqueAudioConverter& c, SonorelConverterComplexInputDataProc proc, void* user, UInt32 wanted) {
    // The old packets are dropped first and pendingPackets is set last, so an error on the way
    // leaves nothing half-valid to be used.
    ClearPending(c);
    // Planar PCM comes in one buffer per channel; packed PCM and compressed packets come in a
    // single buffer.
    const UInt32 buffers = c.pcm && !c.shape.interleaved ? c.channels : 1;
    AudioBufferList* list = c.inputList;
    list->mNumberBuffers = buffers;
    for (UInt32 b = 0; b < buffers; ++b)
        list->mBuffers[b] = SonorelBuffer{buffers == 1 ? c.channels : 1, 0, nullptr};
    // At least one packet is asked for, because zero coming back is the sign of the end.
    UInt32 packets = std::max<UInt32>(wanted, 1);
    SonorelStreamPacketDescription* descriptions = nullptr;
    // An error does not set inputEnded, so a later fill calls the procedure again.
    if (VYStatus err = proc(&c, &packets, list, &descriptions, user)) return err;
    if (packets == 0) {
        c.inputEnded = true;
        return kErrNone;
    }
    // The procedure may fill in the buffers but must not change how many there are.
    if (list->mNumberBuffers != buffers) return kErrParam;
    UInt32 bytes = list->mBuffers[0].mDataByteSize;
    // Each buffer must have data. The smallest size limits all of them, so that no channel is read
    // past its end.
    for (UInt32 b = 0; b < buffers; ++b) {
        if (!list->mBuffers[b].mData) return kErrParam;
        bytes = std::min(bytes, list->mBuffers[b].mDataByteSize);
        c.pendingData[b] = static_cast<const uint8_t*>(list->mBuffers[b].mData);
    }
    if (VariablePackets(c.input)) {
        if (!descriptions) return kErrParam;
        c.pendingDescriptions = descriptions;
    } else {
        // Fixed-size packets: no more than the bytes hold.
        const UInt32 packetBytes =
            c.pcm ? (c.shape.interleaved ? c.input.mBytesPerFrame : c.shape.bytesPerSample)
                  : c.input.mBytesPerPacket;
        // With packed 16-bit stereo a frame is 4 bytes: 4098 bytes hold 1024 frames, and the 2
        // bytes left over are ignored even if the procedure claimed 1025.
        packets = std::min(packets, bytes / packetBytes);
        // Packets were announced but not one is whole. That is an error, not the end of the input.
        if (packets == 0) return kErrParam;
    }
    c.pendingBytes = bytes;
    c.pendingPackets = packets;
    return kErrNone;
}

// Converts `frames` pending frames to the output from frame `at` on, and moves pendingUsed along
// on each way out. The caller keeps `frames` within both the pending packets and the output.
void ConvertPCM(OpaqueAudioConverter& c, UInt32 frames, AudioBufferList* out, UInt32 at) {
    const size_t sampleBytes = c.shape.bytesPerSample;
    if (c.shape.interleaved && c.outputInterleaved) {
        // Frames into frames: the channels in their order, one run of samples.
        c.kernel(c.pendingData[0] + static_cast<size_t>(c.pendingUsed) * c.channels * sampleBytes, 1,
                 static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(at) * c.channels, 1,
                 static_cast<size_t>(frames) * c.channels);
        c.pendingUsed += frames;
        return;
    }
    // Both channels in one pass. For 16-bit samples with 100 frames used, reading starts at byte
    // 100 * 2 * 2 = 400.
    if (c.stereoKernel && !c.outputInterleaved && out->mNumberBuffers >= 2) {
        c.stereoKernel(c.pendingData[0] + static_cast<size_t>(c.pendingUsed) * 2 * sampleBytes,
                       static_cast<float*>(out->mBuffers[0].mData) + at,
                       static_cast<float*>(out->mBuffers[1].mData) + at, frames);
        c.pendingUsed += frames;
        return;
    }
    // The general case goes channel by channel. Strides count samples, not bytes: 1 within a
    // plane, the channel count within packed frames. Channel 1 of packed 6-channel data thus
    // starts one sample in and steps by 6.
    for (UInt32 ch = 0; ch < c.channels; ++ch) {
        const uint8_t* src;
        size_t srcStride;
        if (c.shape.interleaved) {
            src = c.pendingData[0] + (static_cast<size_t>(c.pendingUsed) * c.channels + ch) * sampleBytes;
            srcStride = c.channels;
        } else {
            src = c.pendingData[ch] + static_cast<size_t>(c.pendingUsed) * sampleBytes;
            srcStride = 1;
        }
        float* dst;
        size_t dstStride;
        if (c.outputInterleaved) {
            dst = static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(at) * c.channels + ch;
            dstStride = c.channels;
        } else {
            dst = static_cast<float*>(out->mBuffers[ch].mData) + at;
            dstStride = 1;
        }
        c.kernel(src, srcStride, dst, dstStride, frames);
    }
    c.pendingUsed += frames;
}

// Copies until the request is met or the input ends, which gives a short count and no error.
// `produced` is right on errors too, and pulled frames that are not needed stay pending for the
// next call.
VYStatus FillPCM(OpaqueAudioConverter& c, SonorelConverterComplexInputDataProc proc, void* user, UInt32 wanted,
                 AudioBufferList* out, UInt32& produced) {
    while (produced < wanted) {
        if (c.pendingUsed == c.pendingPackets) {
            if (c.inputEnded) return kErrNone;
            if (VYStatus err = Pull(c, proc, user, wanted - produced)) return err;
            // Pull reports the end through the flag and not by its status, so it must be looked at
            // again.
            if (c.inputEnded) return kErrNone;
        }
        const UInt32 n = std::min(c.pendingPackets - c.pendingUsed, wanted - produced);
        ConvertPCM(c, n, out, produced);
        produced += n;
    }
    return kErrNone;
}

// Hands the decoder what the procedure gave; false when it took nothing.
VYStatus Feed(OpaqueAudioConverter& c, bool& took) {
    // Set before the append, so it is also right when that fails.
    took = false;
    UInt32 packets = c.pendingPackets - c.pendingUsed;
    UInt32 bytes;
    const void* data;
    const SonorelStreamPacketDescription* descriptions = nullptr;
    // With descriptions the whole buffer is passed each time, and only the description pointer
    // moves past the packets already taken. Without them the data pointer itself moves on.
    if (c.pendingDescriptions) {
        data = c.pendingData[0];
        bytes = c.pendingBytes;
        descriptions = c.pendingDescriptions + c.pendingUsed;
    } else {
        data = c.pendingData[0] + c.pendingUsedBytes;
        bytes = c.pendingBytes - c.pendingUsedBytes;
    }
    // Both counts go in as what is offered and come back as what was taken. Of 10 packets with 4
    // taken, pendingUsed rises by 4 and the other 6 are offered next time.
    if (VYStatus err = SonorelCodecAppendInputData(c.codec, data, &bytes, &packets, descriptions))
        return err;
    c.pendingUsed += packets;
    if (!c.pendingDescriptions) c.pendingUsedBytes += bytes;
    took = packets > 0;
    return kErrNone;
}

// Asks the decoder for frames first and feeds it only when it wants input, so frames it already
// holds come out before more packets are pulled. Planar output is decoded in place; packed output
// goes through the scratch planes.
VYStatus FillDecoded(OpaqueAudioConverter& c, SonorelConverterComplexInputDataProc proc, void* user,
                     UInt32 wanted, AudioBufferList* out, UInt32& produced) {
    if (VYStatus err = EnsureCodec(c)) return err;
    constexpr UInt32 kScratchFrames = 4096;
    // One single-channel buffer per channel, pointed at the output or the scratch.
    alignas(AudioBufferList) uint8_t listBytes[SonorelBufferListSize(kMaxAudioChannels)];
    auto* planar = reinterpret_cast<AudioBufferList*>(listBytes);
    planar->mNumberBuffers = c.channels;
    // Each channel has its own run of 4096 floats. In stereo, frame 10 of channel 1 lies at 4096 +
    // 10 = 4106 and goes to packed position 10 * 2 + 1 = 21, counted from the round's first frame.
    if (c.outputInterleaved) c.scratch.resize(static_cast<size_t>(kScratchFrames) * c.channels);
    // Frames per packet, or 1 when the format does not say, which also keeps the division below
    // from dividing by zero.
    const UInt32 perCall = std::max<UInt32>(c.input.mFramesPerPacket, 1);
    while (produced < wanted) {
        UInt32 frames = wanted - produced;
        if (c.outputInterleaved) frames = std::min(frames, kScratchFrames);
        // Pointed anew on each round, since `produced` has moved on.
        for (UInt32 ch = 0; ch < c.channels; ++ch) {
            float* plane = c.outputInterleaved ? c.scratch.data() + static_cast<size_t>(ch) * kScratchFrames
                                               : static_cast<float*>(out->mBuffers[ch].mData) + produced;
            planar->mBuffers[ch] = SonorelBuffer{1, frames * 4, plane};
        }
        UInt32 got = frames, status = 0;
        // A packet the decoder refuses ends the fill with its status, after the frames it gave
        // before it.
        const VYStatus failed = SonorelCodecProduceOutputPackets(c.codec, planar, &got, &status);
        // After a failure the count is held to what was asked for, because the copies below rely
        // on it.
        if (failed) got = std::min(got, frames);
        // With 2112 frames to drop and 1024 per round, two rounds are dropped whole. The third
        // drops 64 and moves the other 960 to the front. `produced` grows only by the kept frames,
        // so the loop makes up for the dropped ones.
        if (c.leadingToDrop && got) {
            const UInt32 drop = std::min(got, c.leadingToDrop);
            for (UInt32 ch = 0; ch < c.channels; ++ch) {
                auto* plane = static_cast<float*>(planar->mBuffers[ch].mData);
                // The ranges can overlap, hence memmove and not memcpy.
                std::memmove(plane, plane + drop, (got - drop) * sizeof(float));
            }
            got -= drop;
            c.leadingToDrop -= drop;
        }
        if (c.outputInterleaved) {
            float* dst =
                static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(produced) * c.channels;
            for (UInt32 i = 0; i < got; ++i)
                for (UInt32 ch = 0; ch < c.channels; ++ch)
                    dst[static_cast<size_t>(i) * c.channels + ch] =
                        c.scratch[static_cast<size_t>(ch) * kScratchFrames + i];
        }
        // Counted before the failure is returned, so the client gets the frames decoded ahead of
        // the bad packet.
        produced += got;
        if (failed) return failed;
        if (produced == wanted || status == kSonorelCodecProduceOutputPacketAtEOF) return kErrNone;
        if (status == kSonorelCodecProduceOutputPacketSuccess) continue;
        // The decoder wants input.
        if (c.pendingUsed < c.pendingPackets) {
            bool took;
            if (VYStatus err = Feed(c, took)) return err;
            if (!took) return kErrNone;  // it neither decodes nor takes more: nothing to do now
            continue;
        }
        // The end is passed on once as an empty append, and the loop then asks the decoder for
        // what it still holds. If it wants input again after that, the stream is done.
        if (c.inputEnded) {
            if (c.endSent) return kErrNone;
            UInt32 none = 0, noBytes = 0;
            if (VYStatus err = SonorelCodecAppendInputData(c.codec, nullptr, &noBytes, &none, nullptr))
                return err;
            c.endSent = true;
            continue;
        }
        // Rounded up to whole packets: with 1024 frames per packet, 1000 frames wanted ask for 1
        // packet and 1025 ask for 2.
        const UInt32 packets = (wanted - produced + perCall - 1) / perCall;
        // If this finds the end, the next round sends the empty append.
        if (VYStatus err = Pull(c, proc, user, packets)) return err;
    }
    return kErrNone;
}

// ---- Formats decoded by a sound decompressor ----------------------------------

// Whether `bytes` is a list of atoms (each of at least 8 bytes, inside the list), and the
// format its 'frma' names (0 for none).
bool AtomList(const std::vector<uint8_t>& bytes, OSType* frma) {
    *frma = 0;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        // An atom starts with its big-endian size, which includes the 8 header bytes, and its
        // type.
        const UInt32 size = LoadBE32(bytes.data() + at);
        const OSType type = LoadBE32(bytes.data() + at + 4);
        // Bytes after the terminator are not looked at.
        if (type == 0 && size >= 8) return true;  // the terminator
        // A size below 8 could leave the loop standing still. The subtraction cannot wrap, because
        // the loop condition keeps `at` within the bytes.
        if (size < 8 || size > bytes.size() - at) return false;
        if (type == FourCC("frma") && size >= 12) *frma = LoadBE32(bytes.data() + at + 8);
        at += size;
    }
    // One to seven bytes left over, or an empty cookie, mean that this is no atom list.
    return at == bytes.size() && at > 0;
}

// The 'wave' atoms the decompressor is given: the cookie's own atoms, or, for a cookie that
// is a bare format record (the WAVE header of 'ms' formats), 'frma' and that record in an
// atom named by the format; a terminator ends them.
std::vector<uint8_t> WaveAtomsOf(const std::vector<uint8_t>& cookie, OSType format) {
    OSType frma = 0;
    std::vector<uint8_t> atoms;
    if (AtomList(cookie, &frma)) {
        atoms = cookie;
    } else {
        // A 12-byte 'frma' atom, then an 8-byte header and the record. An 18-byte cookie gives 12
        // + 8 + 18 = 38 bytes, with 26 as the size of the second atom, and 46 bytes once the
        // terminator is added.
        atoms.resize(12 + 8 + cookie.size());
        StoreBE32(atoms.data(), 12);
        StoreBE32(atoms.data() + 4, FourCC("frma"));
        StoreBE32(atoms.data() + 8, format);
        StoreBE32(atoms.data() + 12, static_cast<UInt32>(8 + cookie.size()));
        StoreBE32(atoms.data() + 16, format);
        std::copy(cookie.begin(), cookie.end(), atoms.begin() + 20);
    }
    const uint8_t terminator[8] = {0, 0, 0, 8, 0, 0, 0, 0};
    atoms.insert(atoms.end(), terminator, terminator + 8);
    return atoms;
}

// Looks for a component without opening it. The flag is in the mask but not among the wanted
// flags, so components marked as missing their codec do not count.
bool HasSoundDecompressor(OSType format) {
    const ComponentDescription looking{kSoundDecompressorComponentType, format, 0, 0,
                                       kSonorelCodecComponentMissing};
    return FindNextComponent(nullptr, &looking) != nullptr;
}

// 16.16 fixed point: 44100 becomes 0xAC440000. The whole part has 16 bits, so a higher rate such
// as 96000 is held at 65535.
UnsignedFixed SoundRate(double rate) {
    return static_cast<UnsignedFixed>(std::clamp(rate, 0.0, 65535.0) * 65536.0);
}

// The host source's procedure: the converter's next packets as one record.
VYStatus BridgeFeed(void* refCon, ExtendedSoundComponentData* record) {
    auto& c = *static_cast<OpaqueAudioConverter*>(refCon);
    // The description is filled in before the end is tested, so an empty record still names the
    // format.
    record->desc.format = c.bridgeFormat;
    record->desc.numChannels = static_cast<SInt16>(c.channels);
    record->desc.sampleSize = 16;
    record->desc.sampleRate = SoundRate(c.input.mSampleRate);
    if (!c.bridgeProc || c.inputEnded) return kErrNone;  // sampleCount 0: the end
    const UInt32 perPacket = std::max<UInt32>(c.input.mFramesPerPacket, 1);
    if (VYStatus err = Pull(c, c.bridgeProc, c.bridgeUser, (c.bridgeWanted + perPacket - 1) / perPacket))
        return static_cast<VYStatus>(err);
    if (c.inputEnded) return kErrNone;
    // Summed in 64 bits, so that many packets cannot overflow the count before it is cut to the
    // record's signed 32-bit field.
    UInt64 frames = 0;
    if (c.pendingDescriptions) {
        // A packet that does not give its own length has the format's usual number of frames.
        for (UInt32 i = 0; i < c.pendingPackets; ++i)
            frames += c.pendingDescriptions[i].mVariableFramesInPacket
                          ? c.pendingDescriptions[i].mVariableFramesInPacket
                          : c.input.mFramesPerPacket;
    } else {
        frames = static_cast<UInt64>(c.pendingPackets) * c.input.mFramesPerPacket;
    }
    record->desc.buffer = const_cast<uint8_t*>(c.pendingData[0]);
    record->desc.sampleCount = static_cast<SInt32>(std::min<UInt64>(frames, 0x7FFFFFFF));
    record->bufferSize = static_cast<SInt32>(std::min<UInt32>(c.pendingBytes, 0x7FFFFFFF));
    c.pendingUsed = c.pendingPackets;  // the decompressor consumes the record in place
    return kErrNone;
}

// Builds the decompressor chain in a fixed order: source, stream parameters, output format.
// c.soundDecompressor is set only at the end, so after a failure, which closes what was opened,
// the next call starts over.
VYStatus EnsureBridge(OpaqueAudioConverter& c) {
    if (c.soundDecompressor) return kErrNone;
    OSType frma = 0;
    AtomList(c.cookie, &frma);
    // The cookie's 'frma' names the decompressor when one exists for it.
    c.bridgeFormat = frma && HasSoundDecompressor(frma) ? frma : c.input.mFormatID;
    ComponentInstance sdec = nullptr;
    if (OpenADefaultComponent(kSoundDecompressorComponentType, c.bridgeFormat, &sdec) != kErrNone)
        return kSonorelConverterErr_FormatNotSupported;
    VYSoundSourceProcs procs;
    procs.getData = BridgeFeed;
    // The source keeps this pointer, which stays good because converters are made on the heap and
    // handed out without being moved.
    procs.refCon = &c;
    ComponentInstance source = nullptr;
    // Until SoundComponentSetSource the decompressor does not hold the source, so here only the
    // decompressor has to be closed.
    if (VYStatus err = VYNewSoundSource(procs, &source)) {
        CloseComponent(sdec);
        return err;
    }
    if (VYStatus err = SoundComponentSetSource(sdec, nullptr, source)) {
        CloseComponent(sdec);  // and the source it now holds
        return err;
    }
    // The stream's parameters come once the chain stands: a decompressor may start its
    // stream afresh when it gets a source.
    if (!c.cookie.empty()) {
        std::vector<uint8_t> atoms = WaveAtomsOf(c.cookie, c.bridgeFormat);
        if (VYStatus err =
                SoundComponentSetInfo(sdec, nullptr, kSoundInfoDecompressionParams, atoms.data())) {
            CloseComponent(sdec);
            return err;
        }
    }
    // The output is float: a decompressor that makes floats of its own (MP3's) hands them out as they
    // are, 'fl32'; the others, and one that refuses them, 16-bit 'twos'.
    SoundComponentData want{};
    want.numChannels = static_cast<SInt16>(c.channels);
    want.sampleRate = SoundRate(c.input.mSampleRate);
    SoundComponentData* actual = nullptr;
    c.bridgeFloats = false;
    if (c.bridgeFormat == kSoundFormatMP3 || c.bridgeFormat == FourCC("ms\0U")) {
        want.format = kSoundFormatFloat32;
        want.sampleSize = 32;
        want.sampleCount = 2048;
        // A refusal is no error; it leads to the 16-bit request below, which must succeed.
        c.bridgeFloats = SoundComponentSetOutput(sdec, &want, &actual) == kErrNone;
    }
    if (!c.bridgeFloats) {
        want.format = FourCC("twos");
        want.sampleSize = 16;
        want.sampleCount = 2048;
        if (VYStatus err = SoundComponentSetOutput(sdec, &want, &actual)) {
            CloseComponent(sdec);
            return err;
        }
    }
    c.soundDecompressor = sdec;
    // Made once and kept when a new cookie reopens the decompressor, as they depend only on the
    // channel count. They are made for float output too, because the reopened decompressor may
    // turn out to give 16-bit samples.
    if (!c.twosKernel) {
        PCMShape twos;
        twos.bytesPerSample = 2;
        twos.isSigned = true;
        twos.bigEndian = true;
        twos.channels = c.channels;
        c.twosKernel = PCMToFloatKernelFor(twos);
        c.twosStereoKernel = PCMStereoToPlanarKernelFor(twos);
    }
    // This route knows no priming of its own and drops no frames; the value only answers the
    // property query.
    if (!c.primeSet) c.prime = {0, 0};
    c.codecReady = true;
    return kErrNone;
}

// The counterpart of ConvertPCM for decoded records, whose frames are always packed and
// big-endian. It moves decodedUsed along on each way out.
void ConvertDecoded(OpaqueAudioConverter& c, UInt32 frames, AudioBufferList* out, UInt32 at) {
    if (c.bridgeFloats) {
        // Big-endian floats, as they are.
        const uint8_t* from = c.decodedRecord + static_cast<size_t>(c.decodedUsed) * c.channels * 4;
        for (UInt32 f = 0; f < frames; ++f) {
            for (UInt32 ch = 0; ch < c.channels; ++ch) {
                // Only the byte order changes: the word's bits are copied into the float, so
                // 0x3F800000 becomes 1.0 and no scaling takes place.
                const UInt32 word = LoadBE32(from + (static_cast<size_t>(f) * c.channels + ch) * 4);
                float v;
                std::memcpy(&v, &word, 4);
                if (c.outputInterleaved)
                    static_cast<float*>(
                        out->mBuffers[0].mData)[(static_cast<size_t>(at) + f) * c.channels + ch] = v;
                else
                    static_cast<float*>(out->mBuffers[ch].mData)[at + f] = v;
            }
        }
        c.decodedUsed += frames;
        return;
    }
    const uint8_t* base = c.decodedRecord + static_cast<size_t>(c.decodedUsed) * c.channels * 2;
    if (c.outputInterleaved) {
        // Frames into frames: the channels in their order, one run of samples.
        c.twosKernel(base, 1,
                     static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(at) * c.channels, 1,
                     static_cast<size_t>(frames) * c.channels);
        c.decodedUsed += frames;
        return;
    }
    if (c.twosStereoKernel && out->mNumberBuffers >= 2) {
        c.twosStereoKernel(base, static_cast<float*>(out->mBuffers[0].mData) + at,
                           static_cast<float*>(out->mBuffers[1].mData) + at, frames);
        c.decodedUsed += frames;
        return;
    }
    // Left for planar output with no two-channel kernel. Channel ch starts 2 * ch bytes in, and
    // the source stride is the channel count.
    for (UInt32 ch = 0; ch < c.channels; ++ch) {
        float* dst;
        size_t dstStride;
        if (c.outputInterleaved) {
            dst = static_cast<float*>(out->mBuffers[0].mData) + static_cast<size_t>(at) * c.channels + ch;
            dstStride = c.channels;
        } else {
            dst = static_cast<float*>(out->mBuffers[ch].mData) + at;
            dstStride = 1;
        }
        c.twosKernel(base + 2 * ch, c.channels, dst, dstStride, frames);
    }
    c.decodedUsed += frames;
}

// Hands out what is left of the last record, then asks the decompressor for another, which calls
// BridgeFeed for input as needed. A record may hold more than is wanted; the rest waits for the
// next fill.
VYStatus FillBridged(OpaqueAudioConverter& c, SonorelConverterComplexInputDataProc proc, void* user,
                     UInt32 wanted, AudioBufferList* out, UInt32& produced) {
    if (VYStatus err = EnsureBridge(c)) return err;
    while (produced < wanted) {
        if (c.decodedUsed < c.decodedFrames) {
            const UInt32 n = std::min(c.decodedFrames - c.decodedUsed, wanted - produced);
            ConvertDecoded(c, n, out, produced);
            produced += n;
            continue;
        }
        if (c.bridgeEnded) return kErrNone;
        // Lent to BridgeFeed for this one call and cleared before the error check, so a later call
        // from the source cannot reach a procedure whose fill has returned.
        c.bridgeProc = proc;
        c.bridgeUser = user;
        c.bridgeWanted = wanted - produced;
        SoundComponentData* record = nullptr;
        const VYStatus err = SoundComponentGetSourceData(c.soundDecompressor, &record);
        c.bridgeProc = nullptr;
        c.bridgeUser = nullptr;
        if (err) return err;
        // An empty record is the end of the stream, and it is remembered so that the decompressor
        // is not asked again.
        if (!record || record->sampleCount <= 0 || !record->buffer) {
            c.bridgeEnded = true;
            return kErrNone;
        }
        // The converting code was chosen for the output agreed in EnsureBridge, so a record of
        // another format, sample size or channel count would be misread and is refused.
        const bool shape = c.bridgeFloats ? record->format == kSoundFormatFloat32 && record->sampleSize == 32
                                          : record->format == FourCC("twos") && record->sampleSize == 16;
        if (!shape || record->numChannels != static_cast<SInt16>(c.channels))
            return kSonorelCodecBadDataError;
        c.decodedRecord = record->buffer;
        c.decodedFrames = static_cast<UInt32>(record->sampleCount);
        c.decodedUsed = 0;
    }
    return kErrNone;
}

// Forgets the decoded frames, which lie in the decompressor's record. It is also called just after
// the decompressor was closed for a new cookie, hence the test.
void ResetBridge(OpaqueAudioConverter& c) {
    c.decodedRecord = nullptr;
    c.decodedFrames = c.decodedUsed = 0;
    c.bridgeEnded = false;
    if (c.soundDecompressor) SoundComponentStopSource(c.soundDecompressor, 0, nullptr);
}

// The frames the output buffers hold, or 0 when they do not fit the format.
UInt32 OutputCapacity(const OpaqueAudioConverter& c, const AudioBufferList* out) {
    if (c.outputInterleaved) {
        if (out->mNumberBuffers != 1 || !out->mBuffers[0].mData) return 0;
        // Whole frames only: 4096 bytes of packed stereo hold 4096 / 8 = 512.
        return out->mBuffers[0].mDataByteSize / (4 * c.channels);
    }
    if (out->mNumberBuffers != c.channels) return 0;
    // There is always at least one channel, so this starting value is replaced by the size of the
    // smallest buffer.
    UInt32 frames = UINT32_MAX;
    for (UInt32 ch = 0; ch < c.channels; ++ch) {
        if (!out->mBuffers[ch].mData) return 0;
        frames = std::min(frames, out->mBuffers[ch].mDataByteSize / 4);
    }
    return frames;
}

}  // namespace

// Whether the output needs the stages after decoding.
static bool NeedsChain(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination) {
    // The source's format plays no part: a compressed source with canonical output at its own rate
    // and channel count is decoded without a chain.
    return !IsCanonicalOutput(destination) || source.mChannelsPerFrame != destination.mChannelsPerFrame ||
           source.mSampleRate != destination.mSampleRate;
}

// The chain gets the converter's address while it is being built. release() keeps that address,
// and a failure frees the object with the unique_ptr.
static VYStatus NewChained(const AudioStreamBasicDescription* source, const AudioStreamBasicDescription* destination,
                    UInt32 classCount, const SonorelClassDescription* classes, SonorelConverterRef* outConverter) {
    auto c = std::make_unique<OpaqueAudioConverter>();
    if (VYStatus err = NewConverterChain(c.get(), *source, *destination, classCount, classes, c->chain))
        return err;
    c->input = *source;
    c->output = *destination;
    *outConverter = c.release();
    return kErrNone;
}

// *outConverter is cleared before the other checks, so it is null after any failure but a null
// outConverter itself. The chain is ruled out first, then PCM, then a decoder component, and last
// a sound decompressor.
VYStatus AudioConverterNew(const AudioStreamBasicDescription* source,
                           const AudioStreamBasicDescription* destination, SonorelConverterRef* outConverter) {
    if (!outConverter) return kErrParam;
    *outConverter = nullptr;
    if (!source || !destination) return kErrParam;
    if (NeedsChain(*source, *destination)) return NewChained(source, destination, 0, nullptr, outConverter);
    std::unique_ptr<OpaqueAudioConverter> c;
    if (VYStatus err = Prepare(source, destination, c)) return err;
    if (source->mFormatID == kSonorelFormatLinearPCM) {
        if (!PCMShapeOf(*source, c->shape)) return kSonorelConverterErr_FormatNotSupported;
        c->pcm = true;
        c->kernel = PCMToFloatKernelFor(c->shape);
        c->stereoKernel = PCMStereoToPlanarKernelFor(c->shape);
    } else {
        // The decoders must be registered before the search, or it could not find them.
        VYRegisterHostAudioDecoders();
        const ComponentDescription looking{kAudioDecoderComponentType, source->mFormatID, 0, 0,
                                           kSonorelCodecComponentMissing};
        if (VYStatus err = OpenDecoder(*c, looking)) {
            // No audio decoder: the format's sound decompressor, when there is one.
            if (!HasSoundDecompressor(source->mFormatID)) return err;
            // Only noted here. Opening waits for the first fill, as the cookie may name another
            // decompressor.
            c->bridged = true;
        }
    }
    *outConverter = c.release();
    return kErrNone;
}

// As AudioConverterNew, but the decoder comes only from the classes given, with no sound
// decompressor to fall back on. For a PCM source without a compressed output the classes are not
// used.
VYStatus AudioConverterNewSpecific(const AudioStreamBasicDescription* source,
                                   const AudioStreamBasicDescription* destination,
                                   UInt32 numberClassDescriptions,
                                   const SonorelClassDescription* classDescriptions,
                                   SonorelConverterRef* outConverter) {
    if (!outConverter || (numberClassDescriptions && !classDescriptions)) return kErrParam;
    *outConverter = nullptr;
    if (!source || !destination) return kErrParam;
    // The classes choose the encoder of a compressed output (and a decoder is the default one).
    if (NeedsChain(*source, *destination) && destination->mFormatID != kSonorelFormatLinearPCM)
        return NewChained(source, destination, numberClassDescriptions, classDescriptions, outConverter);
    if (source->mFormatID == kSonorelFormatLinearPCM)
        return AudioConverterNew(source, destination, outConverter);
    std::unique_ptr<OpaqueAudioConverter> c;
    if (VYStatus err = Prepare(source, destination, c)) return err;
    VYRegisterHostAudioDecoders();
    // Stays the answer when no classes are given.
    VYStatus result = kSonorelConverterErr_FormatNotSupported;
    // The first class with a component that opens wins; otherwise the result is that of the last
    // one tried. The flag mask is 0, so component flags do not matter.
    for (UInt32 i = 0; i < numberClassDescriptions && !c->codec; ++i) {
        const SonorelClassDescription& d = classDescriptions[i];
        const ComponentDescription looking{d.mType, d.mSubType, d.mManufacturer, 0, 0};
        result = OpenDecoder(*c, looking);
    }
    if (result) return result;
    *outConverter = c.release();
    return kErrNone;
}

// A null converter is accepted, since delete does nothing with it.
VYStatus AudioConverterDispose(SonorelConverterRef converter) {
    delete converter;
    return kErrNone;
}

// Makes the converter ready for a new stream. The cookie, the priming and the other properties are
// kept, and so is the decoder's setup.
VYStatus SonorelConverterReset(SonorelConverterRef c) {
    if (!c) return kErrParam;
    if (c->chain) return ConverterChainReset(*c->chain);
    ClearPending(*c);
    c->inputEnded = c->endSent = false;
    if (c->bridged) ResetBridge(*c);
    // A decoder not yet set up has nothing to reset. One that is starts from the beginning again,
    // so its leading frames have to be dropped again.
    if (c->codec && c->codecReady) {
        SonorelCodecReset(c->codec);
        c->leadingToDrop = c->primeMethod == kVYPrimingConverterDrops ? c->prime.leadingFrames : 0;
    }
    return kErrNone;
}

// Also the gatekeeper for the get and set calls, which rely on it to refuse a null converter and
// unknown properties. Either output may be null.
VYStatus SonorelConverterGetPropertyInfo(SonorelConverterRef c, UInt32 propertyID, UInt32* outSize,
                                       Boolean* outWritable) {
    if (!c) return kErrParam;
    if (c->chain) return ConverterChainGetPropertyInfo(*c->chain, propertyID, outSize, outWritable);
    UInt32 size = sizeof(UInt32);
    Boolean writable = 1;
    switch (propertyID) {
        case kSonorelConverterDecompressionMagicCookie:
            // The size of the cookie now held, 0 when there is none.
            size = static_cast<UInt32>(c->cookie.size());
            break;
        case kSonorelConverterPrimeInfo:
            size = sizeof(SonorelConverterPrimeInfo);
            break;
        case kSonorelConverterPrimeMethod:
        case kSonorelConverterPropertyAC3PassThrough:
            break;
        case kSonorelConverterPropertyRequiresPacketDescription:
            writable = 0;
            break;
        default:
            return kErrPropertyNotSupported;
    }
    if (outSize) *outSize = size;
    if (outWritable) *outWritable = writable;
    return kErrNone;
}

VYStatus AudioConverterGetProperty(SonorelConverterRef c, UInt32 propertyID, UInt32* ioSize, void* value) {
    if (c && c->chain) return ConverterChainGetProperty(*c->chain, propertyID, ioSize, value);
    UInt32 size = 0;
    if (VYStatus err = SonorelConverterGetPropertyInfo(c, propertyID, &size, nullptr)) return err;
    // An empty cookie needs no buffer, so a null value is accepted for it.
    if (!ioSize || (size && !value)) return kErrParam;
    // A larger buffer is accepted; *ioSize comes back as the size really used.
    if (*ioSize < size) return kErrPropertySizeMismatch;
    UInt32 word = 0;
    switch (propertyID) {
        case kSonorelConverterDecompressionMagicCookie:
            if (size) std::memcpy(value, c->cookie.data(), size);
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterPrimeInfo:
            // The decoder's priming is known only after its setup, so this query sets it up with
            // the present cookie and can fail as a fill would.
            if (VYStatus err = EnsureCodec(*c)) return err;
            std::memcpy(value, &c->prime, sizeof c->prime);
            *ioSize = size;
            return kErrNone;
        case kSonorelConverterPrimeMethod:
            word = c->primeMethod;
            break;
        case kSonorelConverterPropertyAC3PassThrough:
            word = c->ac3PassThrough;
            break;
        case kSonorelConverterPropertyRequiresPacketDescription:
            // PCM frames have a fixed size and never need descriptions.
            word = !c->pcm && VariablePackets(c->input);
            break;
    }
    std::memcpy(value, &word, sizeof word);
    *ioSize = sizeof word;
    return kErrNone;
}

VYStatus AudioConverterSetProperty(SonorelConverterRef c, UInt32 propertyID, UInt32 size, const void* value) {
    if (c && c->chain) return ConverterChainSetProperty(*c->chain, propertyID, size, value);
    Boolean writable = 0;
    if (VYStatus err = SonorelConverterGetPropertyInfo(c, propertyID, nullptr, &writable)) return err;
    if (!writable) return kErrPropertyReadOnly;
    if (size && !value) return kErrParam;
    switch (propertyID) {
        case kSonorelConverterDecompressionMagicCookie: {
            const auto* bytes = static_cast<const uint8_t*>(value);
            // Replaces the old cookie; a size of 0 leaves it empty.
            c->cookie.assign(bytes, bytes + size);
            if (c->soundDecompressor) {  // opened again for the new cookie at the next fill
                CloseComponent(c->soundDecompressor);
                c->soundDecompressor = nullptr;
                c->codecReady = false;
                ResetBridge(*c);
            }
            // The decoder instance stays open but loses its setup, so the next EnsureCodec starts
            // it with the new cookie and reads its priming again.
            if (c->codecReady && c->codec) {
                SonorelCodecUninitialize(c->codec);
                c->codecReady = false;
            }
            return kErrNone;
        }
        case kSonorelConverterPrimeInfo:
            if (size != sizeof(SonorelConverterPrimeInfo)) return kErrPropertySizeMismatch;
            std::memcpy(&c->prime, value, sizeof c->prime);
            // Holds from now on, through resets and new cookies. Dropping follows the new numbers
            // only from the next decoder setup or reset, where leadingToDrop is worked out.
            c->primeSet = true;
            return kErrNone;
        default:
            break;
    }
    // The properties left all hold one 32-bit word, and the size must match exactly.
    if (size != sizeof(UInt32)) return kErrPropertySizeMismatch;
    UInt32 word;
    std::memcpy(&word, value, sizeof word);
    if (propertyID == kSonorelConverterPrimeMethod) {
        if (word > kVYPrimingKept) return kErrParam;
        // Like the prime info, this acts on dropping from the next decoder setup or reset.
        c->primeMethod = word;
        return kErrNone;
    }
    c->ac3PassThrough = word;
    if (c->codecReady) SonorelCodecSetProperty(c->codec, kSonorelCodecPropertyAC3PassThrough, sizeof word, &word);
    return kErrNone;
}

// Bounds the request by what the buffers hold and runs the fill for the converter's route. Fewer
// frames than asked for with kErrNone means that no more could be had now, such as at the end of
// the input. The descriptions are used only by a chain.
VYStatus AudioConverterFillComplexBuffer(SonorelConverterRef c, SonorelConverterComplexInputDataProc inputProc,
                                         void* inputProcUserData, UInt32* ioOutputDataPacketSize,
                                         AudioBufferList* out, SonorelStreamPacketDescription* descriptions) {
    if (!c || !inputProc || !ioOutputDataPacketSize || !out) return kErrParam;
    if (c->chain) return ConverterChainFill(*c->chain, inputProc, inputProcUserData, ioOutputDataPacketSize, out, descriptions);
    const UInt32 capacity = OutputCapacity(*c, out);
    const UInt32 wanted = std::min(*ioOutputDataPacketSize, capacity);
    // Worked out before the count is cleared. Asking for zero frames is fine, but asking for some
    // with buffers that hold none is an error.
    const bool badBuffers = capacity == 0 && *ioOutputDataPacketSize != 0;
    *ioOutputDataPacketSize = 0;
    if (wanted == 0) return badBuffers ? kErrParam : kErrNone;
    UInt32 produced = 0;
    const VYStatus status = c->pcm ? FillPCM(*c, inputProc, inputProcUserData, wanted, out, produced)
                            : c->bridged
                                ? FillBridged(*c, inputProc, inputProcUserData, wanted, out, produced)
                                : FillDecoded(*c, inputProc, inputProcUserData, wanted, out, produced);
    const UInt32 frameBytes = c->outputInterleaved ? 4 * c->channels : 4;
    // Set on errors as well, so the frames made before a failure can be used. 512 frames give 4096
    // bytes in packed stereo, or 2048 in each planar buffer.
    for (UInt32 b = 0; b < out->mNumberBuffers; ++b)
        out->mBuffers[b].mDataByteSize = produced * frameBytes;
    *ioOutputDataPacketSize = produced;
    return status;
}

// Values that fit a signed 16-bit integer pass unchanged. Of the wider ones only the unsupported
// format keeps its meaning; the rest become kErrParam.
VYStatus SonorelErrToOrvaneErr(VYStatus status) {
    if (status >= -32768 && status <= 32767) return static_cast<VYStatus>(status);
    if (status == kSonorelConverterErr_FormatNotSupported) return kErrFormatUnsupported;
    return kErrParam;
}
