// The sound of a DV stream export: fetching, converting and accumulating.
#include "export/formats/dv/dv_sound_source.h"

#include <cmath>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/sound/sound_description.h"

namespace dvexport {

namespace {

constexpr OSType kSoundType = FourCC("soun");
constexpr UInt32 kDefaultBufferBytes = 65536;

// Audio service statuses pass when 0, -50 or in -10899..-10801; any other becomes -50.
VYStatus AudioStatus(VYStatus err) {
    if (err == kErrNone || err == kErrParam || (err >= -10899 && err <= -10801)) return err;
    return kErrParam;
}

// Leaves descriptionChanged, the pending chunk and inputFormat alone, because after a format
// change they already belong to the next converter.
void DisposeConverter(DVSoundSource* s) {
    AudioConverterDispose(s->converter);
    s->converter = nullptr;
    s->channelLayout.clear();
    s->magicCookie.clear();
    ClearAudioBufferContainer(&s->buffers);
}

// One fill of the converter into the output buffers; `*bytes` of the first buffer are appended.
VYStatus FillOnce(DVSoundSource* s, SampleAccumulator* acc, UInt32* packets, UInt32* bytes) {
    // The converter writes the bytes it produced into the buffer list, so the list is reset before
    // each fill to offer its full capacity again.
    ReInitAudioBuffer(&s->buffers);
    *packets = s->packetsPerFill;
    const VYStatus err = AudioConverterFillComplexBuffer(s->converter, DVSoundConverterInput, s, packets,
                                                         s->buffers.bufferList, nullptr);
    *bytes = GetDataByteSize(&s->buffers, 0);
    // Appending comes before the error check, so samples converted ahead of a failure are kept.
    if (*packets != 0 && *bytes != 0) acc->Append(s->buffers.bufferList->mBuffers[0].mData, *bytes);
    // A failure of the source itself keeps its own status rather than the converter's mapping.
    if (err && s->inputStatus) {
        // The stored status is used once, so a later converter error is not reported as this one.
        const VYStatus input = s->inputStatus;
        s->inputStatus = kErrNone;
        return input;
    }
    return AudioStatus(err);
}

// A property that is absent or empty is no error and leaves `out` empty; only a failed read of a
// property that reported a size is returned.
VYStatus ReadOptionalProperty(Handle description, OSType id, std::vector<uint8_t>* out) {
    out->clear();
    UInt32 size = 0, flags = 0;
    if (VYSoundDescriptionGetPropertyInfo(description, kSoundDescriptionPropertyClass, id, &size, &flags) !=
            kErrNone ||
        size == 0)
        return kErrNone;
    out->resize(size);
    const VYStatus err =
        VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass, id, size, out->data(), nullptr);
    if (err) out->clear();
    return err;
}

// Works from the description of the last chunk fetched, so GetSoundSourceData must have succeeded
// first and filled inputFormat.
VYStatus BuildConverter(DVSoundSource* s, uint32_t exportRate) {
    Handle description = s->getDataParams.description;
    if (VYStatus err = ReadOptionalProperty(description, kVYSoundDescChannelLayout, &s->channelLayout))
        return err;
    if (VYStatus err = ReadOptionalProperty(description, kVYSoundDescCodecMagicCookie, &s->magicCookie))
        return err;
    AudioStreamBasicDescription& out = s->outputFormat;
    out = AudioStreamBasicDescription{};
    out.mSampleRate = exportRate;
    out.mFormatID = kSonorelFormatLinearPCM;
    out.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    // One packet is one stereo frame: 2 channels of 2 bytes.
    out.mBytesPerPacket = 4;
    out.mFramesPerPacket = 1;
    out.mBytesPerFrame = 4;
    out.mChannelsPerFrame = 2;
    out.mBitsPerChannel = 16;
    if (VYStatus err = AudioConverterNew(&s->inputFormat, &out, &s->converter)) {
        s->converter = nullptr;
        return AudioStatus(err);
    }
    if (!s->channelLayout.empty()) {
        if (VYStatus err = AudioConverterSetProperty(s->converter, kSonorelConverterInputChannelLayout,
                                                     static_cast<UInt32>(s->channelLayout.size()),
                                                     s->channelLayout.data()))
            return AudioStatus(err);
    }
    if (!s->magicCookie.empty()) {
        if (VYStatus err = AudioConverterSetProperty(s->converter, kSonorelConverterDecompressionMagicCookie,
                                                     static_cast<UInt32>(s->magicCookie.size()), s->magicCookie.data()))
            return AudioStatus(err);
    }
    // About half a second of output a fill.
    const double scale = s->sourceTimeScale > 0 ? s->sourceTimeScale : 2;
    // With a scale of 600 this is 300/600 = 0.5 s, or 22050 packets at 44100 Hz. An odd scale
    // falls slightly short: 2997 gives 1498/2997, or 23992 packets at 48000 Hz. A scale of 1 gives
    // 0, which the minimum of one packet catches.
    const double half = std::floor(scale / 2) / scale;
    const double packets = std::ceil(half * out.mSampleRate / out.mFramesPerPacket);
    s->packetsPerFill = packets >= 1 ? static_cast<UInt32>(packets) : 1;
    UInt32 maxPacket = out.mBytesPerPacket;
    if (maxPacket == 0) {
        UInt32 size = sizeof maxPacket;
        AudioConverterGetProperty(s->converter, kSonorelConverterPropertyMaximumOutputPacketSize, &size, &maxPacket);
    }
    // For 22050 packets of 4 bytes this is 88200 bytes.
    s->bufferBytes = maxPacket != 0 ? maxPacket * s->packetsPerFill : kDefaultBufferBytes;
    if (VYStatus err = ReSizeAudioBuffer(&s->buffers, &out, s->bufferBytes)) return err;
    // The seed and flags are settled only once every step has succeeded, so a failed build leaves
    // descriptionChanged set. chunkPending is not touched: the chunk that caused the build becomes
    // the new converter's first input.
    s->lastDescriptionSeed = s->getDataParams.descriptionSeed;
    s->descriptionChanged = false;
    s->converterFinished = false;
    return kErrNone;
}

}  // namespace

// Fetches the chunk at nextTime and advances nextTime past it. The request record is overwritten,
// so a chunk still pending would be lost. The end of the source returns kErrNone with endOfData
// set and no chunk pending, so callers must test the flag.
VYStatus GetSoundSourceData(DVSoundSource* s) {
    if (s->getDataProc == nullptr) return kErrParam;
    SourceDataRequest& p = s->getDataParams;
    p = SourceDataRequest{};
    p.recordSize = kSourceDataRequestShortSize;
    p.sourceTimeScale = s->sourceTimeScale;
    p.requestedTime = s->nextTime;
    p.durationPerSample = 1;
    const VYStatus err = s->getDataProc(s->refCon, &p);
    if (err == kErrEOF) {
        s->endOfData = true;
        return kErrNone;
    }
    if (err) return err;
    if (p.descriptionType != kSoundType || p.description == nullptr) return kErrParam;
    // A chunk fetched without a converter needs one, whatever its seed (a source may count from 0).
    if (p.descriptionSeed != s->lastDescriptionSeed || s->converter == nullptr) s->descriptionChanged = true;
    // The flag stays set until BuildConverter clears it, and inputFormat is read again on each
    // fetch until then.
    if (s->descriptionChanged) {
        if (VYStatus e = VYSoundDescriptionGetProperty(p.description, kSoundDescriptionPropertyClass,
                                                       kVYSoundDescStoredStreamDescription,
                                                       sizeof s->inputFormat, &s->inputFormat, nullptr))
            return e;
    }
    // The chunk's length in the source's scale, at least 1 so that the next request moves on.
    double duration = 1;
    // For 1024 samples at 44100 Hz and a scale of 600 this is 13.93, floored to 13. Ten samples
    // would give 0 and are raised to 1 below.
    if (s->inputFormat.mSampleRate > 0 && p.durationPerSample > 0)
        duration = std::floor(static_cast<double>(p.actualSampleCount) * p.durationPerSample * s->sourceTimeScale /
                              s->inputFormat.mSampleRate);
    if (duration < 1) duration = 1;
    // Keeps the cast to TimeValue within a positive 32-bit range.
    if (duration > 0x7FFFFFFF) duration = 0x7FFFFFFF;
    s->nextTime += static_cast<TimeValue>(duration);
    s->chunkPending = true;
    return kErrNone;
}

// Called by AudioConverterFillComplexBuffer from within FillOnce, with the source as user data.
// Zero packets with kErrNone tells the converter its input has ended, so it delivers what it still
// holds.
VYStatus DVSoundConverterInput(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                               SonorelStreamPacketDescription** outDescriptions, void* userData) {
    auto* s = static_cast<DVSoundSource*>(userData);
    if (outDescriptions != nullptr) *outDescriptions = nullptr;
    ioData->mBuffers[0].mNumberChannels = s->inputFormat.mChannelsPerFrame;
    ioData->mBuffers[0].mData = nullptr;
    ioData->mBuffers[0].mDataByteSize = 0;
    if (s->converterFinished) {
        *ioPackets = 0;
        return kErrNone;
    }
    // A chunk may already be waiting, fetched by RefillAccumulator or held back when the format
    // changed; fetching again would skip it.
    if (!s->chunkPending) {
        if (VYStatus err = GetSoundSourceData(s)) {
            *ioPackets = 0;
            s->inputStatus = err;
            return err;
        }
    }
    if (s->descriptionChanged || s->endOfData) {
        // The old converter must not see data in the new format. The chunk stays pending while
        // this converter is ended, and the flag makes further calls answer with the end too.
        s->converterFinished = true;
        *ioPackets = 0;
        return kErrNone;
    }
    // Packets of a variable size come with descriptions this path does not have.
    if (s->inputFormat.mBytesPerPacket == 0) {
        *ioPackets = 0;
        s->inputStatus = kErrParam;
        return kErrParam;
    }
    // The data is handed over without copying, so the source's buffer has to stay valid until the
    // next fetch. The whole chunk is given whatever count was asked for: 4096 bytes at 4 per
    // packet are 1024 packets.
    ioData->mBuffers[0].mData = s->getDataParams.dataPtr;
    ioData->mBuffers[0].mDataByteSize = s->getDataParams.dataSize;
    *ioPackets = s->getDataParams.dataSize / s->inputFormat.mBytesPerPacket;
    s->chunkPending = false;
    s->packetsHanded += *ioPackets;
    return kErrNone;
}

// Replaces the accumulator's contents with the next stretch of sound, usually one fill. It is left
// empty, with kErrNone, once the source has ended and the converter is drained.
VYStatus RefillAccumulator(DVSoundSource* s, uint32_t exportRate, SampleAccumulator* acc) {
    acc->Clear();
    // The first chunk is fetched ahead of any converter because its description decides the input
    // format.
    if (s->converter == nullptr && !s->endOfData && !s->chunkPending) {
        if (VYStatus err = GetSoundSourceData(s)) return err;
    }
    // The input procedure now supplies nothing, so these fills bring out only the converter's
    // remaining samples. They must be drained before it is disposed of, or the sound before a
    // format change or the end would be cut short.
    if (s->converterFinished && s->converter != nullptr) {
        for (;;) {
            UInt32 packets = 0, bytes = 0;
            if (VYStatus err = FillOnce(s, acc, &packets, &bytes)) return err;
            if (packets == 0 || bytes == 0) break;
        }
        DisposeConverter(s);
    }
    if (s->endOfData) return kErrNone;
    if (s->descriptionChanged) {
        // A converter can remain here when an earlier build failed after creating it.
        if (s->converter != nullptr) DisposeConverter(s);
        if (VYStatus err = BuildConverter(s, exportRate)) return err;
    }
    if (s->converter == nullptr) return kErrNone;
    UInt32 packets = 0, bytes = 0;
    // After a format change this adds to the old converter's tail in the same accumulator; both
    // are in the same output format.
    return FillOnce(s, acc, &packets, &bytes);
}

// Returns the source to time 0 but keeps its procedure, refCon and time scale. A seed of 0 cannot
// hide the next description, since a missing converter forces a build anyway.
void ReleaseSoundState(DVSoundSource* s) {
    DisposeConverter(s);
    s->lastDescriptionSeed = 0;
    s->descriptionChanged = s->endOfData = s->converterFinished = s->chunkPending = false;
    s->packetsHanded = 0;
    s->nextTime = 0;
    s->bufferBytes = 0;
    s->packetsPerFill = 0;
    s->inputStatus = kErrNone;
}

}  // namespace dvexport
