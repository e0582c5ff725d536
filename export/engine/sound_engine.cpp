// The sound export engine: settings, passes, the classic (sound converter) output path, the drain,
// the stop and the release. The audio path's steps are in sound_audio_path.cpp.
#include "export/engine/sound_engine.h"

#include "export/engine/sound_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/utils/audio_converter_settings.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/timerecord.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/sound/sound_description.h"

namespace {

constexpr OSType kFormatAAC = FourCC("aac ");
constexpr OSType kFormatAMR = FourCC("samr");
constexpr OSType kFormatQCELP = FourCC("Qclp");
constexpr UInt32 kSoundConverterOutputFlags = 0x80;
constexpr SInt16 kOutputTrackVolume = 0x100;
// Rates are 16.16 fixed point held unsigned: 44100 << 16 is 2890137600, which a signed 32-bit
// value could not hold.
constexpr UInt32 kRate44100 = 44100u << 16;
constexpr UInt32 kRate8000 = 8000u << 16;

// The pointer is good only while the handle's block stays put. Whoever resizes the handle, or
// calls out to code that may move memory, has to take it again afterwards.
UInt8* Bytes(Handle h) { return reinterpret_cast<UInt8*>(*h); }

// One request to the source at nextSourceTime, moved on by what it answered. -50 for an answer
// that is not sound.
VYStatus RequestClassicData(NuOutputTrack* t) {
    if (t->getDataProc == nullptr) return kErrParam;
    NuFillSoundRequest(t);
    if (VYStatus err = t->getDataProc(t->refCon, &t->getDataParams)) return err;
    SourceDataRequest& p = t->getDataParams;
    if (p.descriptionType != kNuSoundType) return kErrParam;
    NuSourceSound s;
    if (VYStatus err = NuReadSourceSound(p.description, &s)) return err;
    // The answer's length is its sample count times the duration of each. The product is taken in
    // 64 bits, a negative duration counts as 0, and the result is capped at 0x7FFFFFFF, so it
    // can't wrap.
    const UInt64 samples = UInt64{p.actualSampleCount} * static_cast<UInt32>(std::max<TimeValue>(p.durationPerSample, 0));
    const UInt32 count = static_cast<UInt32>(std::min<UInt64>(samples, 0x7FFFFFFF));
    // The answer is now held in getDataParams. soundFillBufferDataProc hands it over before it
    // asks for more, so nothing fetched here is skipped.
    t->needSourceData = 0;
    // The step is at least 1 even for an answer without samples, so the next request asks for a
    // later time.
    t->nextSourceTime += NuSoundSamplesToSourceTime(count, s.integerRate, t->sourceTimeScale);
    // lastDescriptionSeed is the seed the open converter was built for; ClassicNeed records it
    // once that converter is running.
    t->descriptionChanged = p.descriptionSeed != t->lastDescriptionSeed;
    return kErrNone;
}

// `at` is the file offset of the first byte, so callers copy the position before they write. The
// duration is for one sample in media units, and `count` samples share the `size` bytes.
VYStatus AddOneReference(NuOutputTrack* t, const wide* at, UInt32 size, SInt32 duration, UInt32 count) {
    return rAddMediaSampleReference(t->outputMedia, at, size, duration, t->outputSoundDescription, count, 0, nullptr);
}

// A version-1 description from the decompressor's compression information of the format, when
// the codec settings give one.
void CompleteFromDecompressor(NuOutputTrack* t, Handle description) {
    const OSType format = LoadBE32(Bytes(description) + kNuSDFormat);
    ComponentInstance decoder = OpenDefaultComponent(kSoundDecompressorComponentType, format);
    // Without a decompressor for the format the description simply stays at version 0, and
    // ClassicNeed then takes the packet layout from GetCompressionInfo.
    if (decoder == nullptr) return;
    if (t->allowVariableBitRate) {
        UInt8 on = 1;
        SoundComponentSetInfo(decoder, nullptr, kSoundConverterInfoVariableBitRate, &on);
    }
    // The decoder gets a bare pointer into the settings, so the block must not move during the
    // call.
    HLock(t->codecSettings);
    const VYStatus waveErr = SoundComponentSetInfo(decoder, nullptr, kSoundInfoDecompressionParams, *t->codecSettings);
    HUnlock(t->codecSettings);
    CompressionInfo info{};
    info.recordSize = sizeof info;
    const VYStatus infoErr = SoundComponentGetInfo(decoder, nullptr, kSoundInfoCompressionInfo, &info);
    // Both results are judged only after the close, so a failure of either doesn't leave the
    // component open.
    CloseComponent(decoder);
    if (waveErr || infoErr) return;
    SetHandleSize(description, static_cast<Size>(kSoundDescriptionV1Size));
    if (MemError()) return;
    // Taken after SetHandleSize, which may have moved the block.
    UInt8* p = Bytes(description);
    StoreBE32(p, static_cast<UInt32>(kSoundDescriptionV1Size));
    StoreBE16(p + kNuSDVersion, 1);
    // The channel count comes from the version-0 part, which keeps its contents when the handle
    // grows.
    const UInt16 channels = LoadBE16(p + kNuSDChannels);
    StoreBE16(p + kNuSDCompressionID,
              static_cast<UInt16>(info.compressionID == kSoundVariableCompression ? kSoundVariableCompression : 0));
    StoreBE32(p + kNuSDSamplesPerPacket, info.samplesPerPacket);
    StoreBE32(p + kNuSDBytesPerPacket, info.bytesPerPacket);
    // A frame is one packet for each channel: 34 bytes a packet in stereo gives 68.
    StoreBE32(p + kNuSDBytesPerFrame, UInt32{info.bytesPerPacket} * channels);
    StoreBE32(p + kNuSDBytesPerSample, info.bytesPerSample);
}

// 'need' of the classic path: the converter for the current source description.
VYStatus ClassicNeed(NuOutputTrack* t) {
    if (t->soundConverter != nullptr) {
        // The old converter still holds the end of the previous sound. It is written out before
        // the new converter takes its place, which keeps the samples in order.
        if (VYStatus err = flushSoundMgrOutput(t, t->chunkEndTime, t->soundDataHandler, t->soundFilePosition))
            return err;
    }
    NuSourceSound s;
    if (VYStatus err = NuReadSourceSound(t->getDataParams.description, &s)) return err;
    // Input bytes for about one second of 16-bit sound and one sample over, for each channel: at
    // 44100 Hz in stereo, (88200 + 2) * 2 = 176404.
    UInt32 inputTarget = 2 * s.integerRate + 2;
    if (s.channels > 1) inputTarget *= static_cast<UInt32>(s.channels);

    if (t->outputSoundDescription == nullptr) {
        Handle d = nullptr;
        if (VYStatus err = NuMakeClassicDescription(t, s, &d)) return err;
        // Stored before the steps that can fail, so the track holds the handle on an early return.
        t->outputSoundDescription = d;
        if (t->codecSettings != nullptr) {
            if (VYStatus err = AddSoundDescriptionExtension(d, t->codecSettings, kSoundExtensionWave)) return err;
            CompleteFromDecompressor(t, d);
        }
        // Rounds the 16.16 rate to whole hertz for the media's time scale: 0x56EE8BA3, about
        // 22254.55, becomes 22255.
        const UInt32 rate = (LoadBE32(Bytes(d) + kNuSDSampleRate) + 0x8000u) >> 16;
        if (VYStatus err = NuMakeOutputSoundTrack(t, rate)) return err;
    }

    const UInt8* od = Bytes(t->outputSoundDescription);
    SoundComponentData input{};
    input.format = s.format;
    input.numChannels = s.channels;
    input.sampleSize = s.sampleSize;
    input.sampleRate = s.rate;
    SoundComponentData output{};
    output.flags = kSoundConverterOutputFlags;
    output.format = LoadBE32(od + kNuSDFormat);
    output.numChannels = static_cast<SInt16>(LoadBE16(od + kNuSDChannels));
    output.sampleSize = static_cast<SInt16>(LoadBE16(od + kNuSDSampleSize));
    // A rate of 0 in inputRateSetting means not set, and the converter then delivers at the
    // description's rate.
    output.sampleRate = t->inputRateSetting ? t->inputRateSetting : LoadBE32(od + kNuSDSampleRate);
    // This record outlives the call: soundFillBufferDataProc gives the converter a pointer to its
    // desc on each request and fills in only the buffer fields.
    std::memset(&t->sourceData, 0, sizeof t->sourceData);
    t->sourceData.recordSize = sizeof t->sourceData;
    t->sourceData.desc = input;
    if (VYStatus err = SoundConverterOpen(&input, &output, &t->soundConverter)) {
        t->soundConverter = nullptr;
        return err;
    }
    if (t->allowVariableBitRate) {
        UInt8 on = 1;
        // The answer is not checked, so a codec that doesn't know this selector carries on in its
        // own mode.
        SoundConverterSetInfo(t->soundConverter, kSoundConverterInfoVariableBitRate, &on);
    }
    if (t->codecSettings != nullptr) {
        // Locked for the same reason as in CompleteFromDecompressor: the converter reads through a
        // bare pointer.
        HLock(t->codecSettings);
        const VYStatus err = SoundConverterSetInfo(t->soundConverter, kSoundInfoCompressionParams, *t->codecSettings);
        HUnlock(t->codecSettings);
        if (err) return err;
    }
    // The description can announce variable compression on the decompressor's word alone; it is
    // refused here unless the settings allow it.
    if (NuDescriptionCompressionID(t->outputSoundDescription) == kSoundVariableCompression && !t->allowVariableBitRate)
        return kErrVariableBitRateNotAllowed;

    UInt32 maxPacket = 0;
    // A codec that gives no packet size, or 0, gets the default, so the buffer below is not sized
    // from a zero.
    if (SoundConverterGetInfo(t->soundConverter, kSoundConverterInfoMaxPacketSize, &maxPacket) || maxPacket == 0)
        maxPacket = kNuClassicMaxPacketDefault;
    UInt32 inputFrames = 0, inputBytes = 0, outputBytes = 0;
    if (VYStatus err = SoundConverterGetBufferSizes(t->soundConverter, inputTarget, &inputFrames, &inputBytes, &outputBytes))
        return err;
    // The output has to hold both a full conversion of the input target and the largest single
    // packet.
    const UInt32 bufferSize = std::max(outputBytes, maxPacket);
    DisposePtr(t->soundOutputBuffer);
    // The size is zeroed before the allocation, so if that fails the track is left with a null
    // buffer and a size that agrees with it.
    t->soundOutputBufferSize = 0;
    t->soundOutputBuffer = NewPtr(static_cast<Size>(bufferSize));
    if (t->soundOutputBuffer == nullptr) return kErrMemFull;
    t->soundOutputBufferSize = bufferSize;

    // Read again, because the converter and memory calls above may have moved the description's
    // block.
    od = Bytes(t->outputSoundDescription);
    // A version-1 description already carries the packet layout, filled in by
    // CompleteFromDecompressor. Otherwise the layout is looked up from the format, channels and
    // sample size.
    if (NuDescriptionVersion(t->outputSoundDescription) >= 1 && LoadBE32(od + kNuSDSamplesPerPacket) != 0) {
        CompressionInfo& ci = t->outputCompressionInfo;
        ci.recordSize = sizeof ci;
        ci.format = output.format;
        ci.compressionID = NuDescriptionCompressionID(t->outputSoundDescription);
        ci.samplesPerPacket = static_cast<UInt16>(LoadBE32(od + kNuSDSamplesPerPacket));
        ci.bytesPerPacket = static_cast<UInt16>(LoadBE32(od + kNuSDBytesPerPacket));
        ci.bytesPerFrame = static_cast<UInt16>(LoadBE32(od + kNuSDBytesPerFrame));
        ci.bytesPerSample = static_cast<UInt16>(LoadBE32(od + kNuSDBytesPerSample));
        // A negative frame size marks compressed output. ClassicMore and flushSoundMgrOutput test
        // the sign to decide whether they count packets or samples.
        t->outputFrameSize = -1;
    } else {
        t->outputCompressionInfo.recordSize = sizeof t->outputCompressionInfo;
        if (VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, output.format, output.numChannels,
                                              output.sampleSize, &t->outputCompressionInfo))
            return err;
        // Uncompressed output has a real frame size: 2 channels of 16 bits make 4 bytes.
        t->outputFrameSize = t->outputCompressionInfo.compressionID == 0
                                 ? static_cast<SInt16>(output.numChannels * (output.sampleSize / 8))
                                 : SInt16{-1};
    }
    if (VYStatus err = SoundConverterBeginConversion(t->soundConverter)) return err;
    // The seed is recorded only once the converter is running, so a failure above doesn't mark the
    // new description as handled.
    t->descriptionChanged = 0;
    t->lastDescriptionSeed = t->getDataParams.descriptionSeed;
    t->soundState = kNuSoundStateMore;
    return kErrNone;
}

// Converts one buffer, appends it to the file and adds a reference to it in the media. The
// converter pulls its input through soundFillBufferDataProc inside the fill call, so that callback
// may already have changed soundState or sourceExhausted when the call returns.
VYStatus ClassicMore(NuOutputTrack* t) {
    UInt32 bytes = 0, frames = 0, flags = 0;
    if (VYStatus err = SoundConverterFillBuffer(t->soundConverter, soundFillBufferDataProc, t, t->soundOutputBuffer,
                                                t->soundOutputBufferSize, &bytes, &frames, &flags))
        return err;
    // Done once, right after the source ran out. The converter is told that no more input will
    // come, and the left-over flag is forced so that the test below doesn't end the sound before
    // another fill has collected what the codec still holds.
    if (t->sourceExhausted && t->signalSourceExhausted) {
        t->signalSourceExhausted = 0;
        UInt8 on = 1;
        SoundConverterSetInfo(t->soundConverter, kSoundConverterInfoSourceExhausted, &on);
        flags |= kSoundConverterHasLeftOverData;
    }
    // The end needs both an exhausted source and a converter with nothing left over.
    if (!(flags & kSoundConverterHasLeftOverData) && t->sourceExhausted) t->soundState = kNuSoundStateDone;
    // The write moves the position on, while the reference needs the offset where the bytes begin.
    const wide at = *t->soundFilePosition;
    if (bytes > 0) {
        if (VYStatus err = NuWriteSoundBytes(t->soundDataHandler, t->soundFilePosition, t->soundOutputBuffer, bytes))
            return err;
    }
    const bool compressed = t->outputFrameSize < 0;
    // For compressed output the converter counts packets, so ten packets of 1152 samples give
    // 11520 samples. The lower bound of 1 keeps a layout without a packet length from turning the
    // count into 0.
    const UInt32 perPacket = compressed ? std::max<UInt32>(t->outputCompressionInfo.samplesPerPacket, 1) : 1;
    const UInt32 samples = frames * perPacket;
    if (samples > 0 && bytes > 0) {
        VYStatus err;
        // Variable packets are entered as media samples of their own, such as 10 samples lasting
        // 1152 each. Other output is entered as 11520 samples lasting 1.
        if (NuDescriptionCompressionID(t->outputSoundDescription) == kSoundVariableCompression)
            err = AddOneReference(t, &at, bytes, static_cast<SInt32>(perPacket), frames);
        else
            err = AddOneReference(t, &at, bytes, 1, samples);
        if (err) return err;
    }
    t->outputSampleCount += samples;
    // currentTime runs in the source's time scale, as chunkEndTime does, while outputSampleCount
    // stays in output samples.
    if (samples > 0) t->currentTime += NuSoundSamplesToSourceTime(samples, t->outputSampleRate, t->sourceTimeScale);
    // Tested after a whole buffer, so a chunk may run past its end time by part of a buffer.
    if (t->currentTime >= t->chunkEndTime) t->chunkDone = 1;
    return kErrNone;
}

// One step of the classic state machine. It goes from 0 to start, fetches the first answer, opens
// the converter in 'need' and stays in 'more' until the end. The callback sends 'more' back to
// 'need' when the source's description changes. Once done, each further call ends the chunk and
// reports the end of the sound.
VYStatus ClassicStep(NuOutputTrack* t) {
    switch (t->soundState) {
        case 0:
            t->soundState = kNuSoundStateStart;
            return kErrNone;
        case kNuSoundStateStart:
            if (VYStatus err = RequestClassicData(t)) return err;
            t->soundState = kNuSoundStateNeed;
            return kErrNone;
        case kNuSoundStateNeed:
            return ClassicNeed(t);
        case kNuSoundStateMore:
            return ClassicMore(t);
        case kNuSoundStateDone:
        default:
            t->chunkDone = 1;
            return kErrEOF;
    }
}

// Reads a property of the source into `value` (written only on success).
VYStatus AskSource(NuOutputTrack* t, SInt32 trackID, OSType property, void* value) {
    if (t->getPropertyProc == nullptr) return kErrParam;
    return t->getPropertyProc(t->refCon, trackID, property, value);
}

// The track takes over the handle and drops the one it had; a null just clears the settings.
void ReplaceCodecSettings(NuOutputTrack* t, Handle settings) {
    DisposeHandle(t->codecSettings);
    t->codecSettings = settings;
}

// Raw samples are unsigned with an offset, a form used for 8 bits. Sixteen-bit sound is therefore
// stored as signed big-endian instead.
void TwosFor16BitRaw(NuOutputTrack* t) {
    if (t->compressionTypeSetting == kSoundFormatRaw && t->sampleSizeSetting == 16)
        t->compressionTypeSetting = kSoundFormatTwos;
}

// The cookie of 'mcsz' and 'kuki' and the layout of 'clsz' and 'clay' through `ask`; false when a
// block could not be made.
template <typename Ask>
bool ReadCookieAndLayout(NuAudioExportState* a, Ask ask, bool keepSameLayout) {
    // The old cookie goes first, whatever the answers are, because it belongs to the former
    // format. The layout, by contrast, is replaced only when a new size is given.
    DisposePtr(static_cast<Ptr>(a->outputCookie));
    a->outputCookie = nullptr;
    a->outputCookieSize = 0;
    UInt32 cookieSize = 0;
    if (ask(FourCC("mcsz"), &cookieSize) == kErrNone && cookieSize != 0) {
        // Cleared memory, since the answer to the request that fills it is not checked; a refused
        // 'kuki' leaves zeros rather than stray bytes.
        a->outputCookie = NewPtrClear(static_cast<Size>(cookieSize));
        if (a->outputCookie == nullptr) return false;
        a->outputCookieSize = cookieSize;
        ask(FourCC("kuki"), a->outputCookie);
    }
    UInt32 layoutSize = 0;
    if (ask(FourCC("clsz"), &layoutSize) == kErrNone && layoutSize != 0) {
        // A block of the right size may be kept and overwritten in place if the caller asks for
        // that.
        if (!(keepSameLayout && a->outputLayout != nullptr && a->outputLayoutSize == layoutSize)) {
            DisposePtr(reinterpret_cast<Ptr>(a->outputLayout));
            a->outputLayoutSize = 0;
            a->outputLayout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(static_cast<Size>(layoutSize)));
            if (a->outputLayout == nullptr) return false;
            a->outputLayoutSize = layoutSize;
        }
        ask(FourCC("clay"), a->outputLayout);
    }
    return true;
}

}  // namespace

// Converts a sample count at `rate` into units of `scale`: 22050 samples at 44100 Hz in a scale of
// 600 are 300. The result lies between 1 and 0x7FFFFFFF, so a caller that adds it moves on even
// for 0 samples or an unusable rate or scale.
TimeValue NuSoundSamplesToSourceTime(UInt32 samples, UInt32 rate, VYTimeScale scale) {
    if (rate == 0 || scale <= 0) return 1;
    TimeRecord r{};
    r.value.hi = 0;
    r.value.lo = samples;
    r.scale = static_cast<VYTimeScale>(rate);
    ConvertTimeScale(&r, scale);
    // Joins the two halves of the converted value as a signed 64-bit number before it is clamped.
    const SInt64 v = (SInt64{r.value.hi} << 32) | r.value.lo;
    return static_cast<TimeValue>(std::clamp<SInt64>(v, 1, 0x7FFFFFFF));
}

// Writes at *position and then moves it on by `size`, also when the write reports an error.
// Callers that need the start offset copy it first.
VYStatus NuWriteSoundBytes(DataHandler dataHandler, wide* position, const void* data, UInt32 size) {
    if (position == nullptr) return kErrParam;
    const VYStatus err = rDataHWrite(dataHandler, static_cast<Ptr>(const_cast<void*>(data)), position,
                                     static_cast<SInt32>(size));
    // Added in 64 bits so that the carry reaches the high half: a low half of 0xFFFFFFF0 plus 0x20
    // gives 0x10 and one more in hi.
    const UInt64 at = ((UInt64{static_cast<UInt32>(position->hi)} << 32) | position->lo) + size;
    position->hi = static_cast<SInt32>(at >> 32);
    position->lo = static_cast<UInt32>(at);
    return err;
}

// Makes the audio state on first use and returns the same block afterwards, or null when memory is
// short. The track owns it until NuCleanupSound.
NuAudioExportState* NuAudioState(NuOutputTrack* track) {
    if (track->audioExport == nullptr) {
        track->audioExport = reinterpret_cast<NuAudioExportState*>(NewPtrClear(sizeof(NuAudioExportState)));
        if (track->audioExport != nullptr) track->audioExport->track = track;
    }
    return track->audioExport;
}

// Gathers the settings in two rounds: first the exporter's defaults, if the source asks for them
// through 'ucfg', then the source's own answers, which overwrite them. A property nobody answers
// keeps its earlier value. The outcome is a track in state 0, ready for NuOutputSound.
VYStatus NuStartSound(NuOutputTrack* track, NuDefaultPropertyProc defaultsProc, void* exporter) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    auto askDefault = [&](OSType property, void* value) -> VYStatus {
        if (defaultsProc == nullptr) return kErrParam;
        return defaultsProc(exporter, t->getPropertyProc, t->refCon, property, value);
    };
    if (t->useAudioPath) {
        UInt8 wanted = 0;
        askDefault(FourCC("hrau"), &wanted);
        // High resolution takes two consents: the exporter must want it before the source is even
        // asked.
        if (wanted) AskSource(t, 1, FourCC("hrau"), &t->highResolutionAudio);
    }
    NuAudioExportState* a = nullptr;
    if (t->highResolutionAudio) {
        // From here on `a` is non-null exactly when highResolutionAudio is set, and the branches
        // below rely on that.
        a = NuAudioState(t);
        if (a == nullptr) return kErrMemFull;
    }

    if (AskSource(t, 1, FourCC("ucfg"), &t->useExporterConfiguration) == kErrNone && t->useExporterConfiguration) {
        if (t->highResolutionAudio) {
            // The cookie and layout describe the format, so they are fetched only when the
            // exporter supplied one.
            if (askDefault(FourCC("osbd"), &a->outputFormat) == kErrNone) ReadCookieAndLayout(a, askDefault, false);
            // The exporter's AAC data rate ('brat', bits a second), handed to the encoder as its bit
            // rate; 0 or no answer leaves the encoder's own.
            a->encodeBitRate = 0;
            const OSType format = a->outputFormat.mFormatID;
            if ((format == kFormatAAC || format == kSoundFormatMPEG4Audio) &&
                askDefault(FourCC("brat"), &a->encodeBitRate) != kErrNone)
                a->encodeBitRate = 0;
        } else {
            askDefault(FourCC("ssrt"), &t->sampleRateSetting);
            askDefault(FourCC("ssir"), &t->inputRateSetting);
            askDefault(FourCC("ssss"), &t->sampleSizeSetting);
            askDefault(FourCC("sscc"), &t->channelCountSetting);
            askDefault(FourCC("ssct"), &t->compressionTypeSetting);
            Handle settings = nullptr;
            // The handle passes to the track, replacing the previous settings.
            if (askDefault(FourCC("cdec"), &settings) == kErrNone) ReplaceCodecSettings(t, settings);
            askDefault(FourCC("cvbr"), &t->allowVariableBitRate);
            TwosFor16BitRaw(t);
        }
    }

    if (!t->highResolutionAudio) {
        const SInt32 id = t->trackID;
        AskSource(t, id, FourCC("ssrt"), &t->sampleRateSetting);
        AskSource(t, id, FourCC("ssir"), &t->inputRateSetting);
        AskSource(t, id, FourCC("ssss"), &t->sampleSizeSetting);
        AskSource(t, id, FourCC("sscc"), &t->channelCountSetting);
        AskSource(t, id, FourCC("cvbr"), &t->allowVariableBitRate);
        // Codec settings fit one compression type. A new type drops them first, and the 'cdec'
        // request that follows can then supply matching ones; the other order would throw the new
        // ones away.
        if (AskSource(t, id, FourCC("ssct"), &t->compressionTypeSetting) == kErrNone) ReplaceCodecSettings(t, nullptr);
        Handle settings = nullptr;
        if (AskSource(t, id, FourCC("cdec"), &settings) == kErrNone) ReplaceCodecSettings(t, settings);
        // Needed again after the defaults' round, because the source may have changed the type or
        // the sample size since.
        TwosFor16BitRaw(t);
        // An index of 0 means the chosen type is not in the allowed list. The first allowed type
        // then decides, and the three known ones bring a full set of settings with them; for other
        // types the settings stay as they are.
        if (t->allowedCompressionTypes != nullptr && t->allowedCompressionTypeCount > 0 &&
            ISOUtils_GetOSTypeIndex(t->allowedCompressionTypes, t->allowedCompressionTypeCount,
                                    t->compressionTypeSetting) == 0) {
            switch (t->allowedCompressionTypes[0]) {
                case kFormatAAC:
                    t->sampleRateSetting = kRate44100;
                    t->sampleSizeSetting = 16;
                    t->channelCountSetting = 2;
                    // The list names the type 'aac ', but the description is written with the
                    // MPEG-4 audio format.
                    t->compressionTypeSetting = kSoundFormatMPEG4Audio;
                    t->inputRateSetting = kRate44100;
                    ReplaceCodecSettings(t, nullptr);
                    break;
                case kFormatAMR: {
                    OSType type = kFormatAMR, manufacturer = 0;
                    AMRUtilsGetPreferredCodecInfo(&type, &manufacturer);
                    t->sampleRateSetting = kRate8000;
                    t->sampleSizeSetting = 16;
                    t->channelCountSetting = 1;
                    // The preferred codec may work under another type; an answer of 0 falls back
                    // to 'samr'.
                    t->compressionTypeSetting = type ? type : kFormatAMR;
                    // With 0 here ClassicNeed takes the output rate from the description, which is
                    // 8000 Hz.
                    t->inputRateSetting = 0;
                    ReplaceCodecSettings(t, nullptr);
                    break;
                }
                case kFormatQCELP:
                    t->sampleRateSetting = kRate8000;
                    t->sampleSizeSetting = 16;
                    t->channelCountSetting = 1;
                    t->compressionTypeSetting = kFormatQCELP;
                    t->inputRateSetting = 0;
                    ReplaceCodecSettings(t, nullptr);
                    break;
                default:
                    break;
            }
        }
    } else {
        const SInt32 id = t->trackID;
        auto askOwn = [&](OSType property, void* value) { return AskSource(t, id, property, value); };
        if (AskSource(t, 1, FourCC("osbd"), &a->outputFormat) == kErrNone) {
            // A format from the source makes the exporter's cookie stale, so it is dropped even
            // when the source has no cookie of its own.
            DisposePtr(static_cast<Ptr>(a->outputCookie));
            a->outputCookie = nullptr;
            a->outputCookieSize = 0;
            UInt32 cookieSize = 0;
            if (askOwn(FourCC("mcsz"), &cookieSize) == kErrNone && cookieSize != 0) {
                a->outputCookie = NewPtrClear(static_cast<Size>(cookieSize));
                if (a->outputCookie == nullptr) return kErrMemFull;
                a->outputCookieSize = cookieSize;
                askOwn(FourCC("kuki"), a->outputCookie);
            }
        }
        askOwn(FourCC("qlty"), &a->renderQuality);
        // Bits per channel have a meaning only for linear PCM. Clearing them also sends the
        // data-rate estimate below down its branch for other formats.
        if (a->outputFormat.mFormatID != kSonorelFormatLinearPCM) a->outputFormat.mBitsPerChannel = 0;
        UInt32 layoutSize = 0;
        if (askOwn(FourCC("clsz"), &layoutSize) == kErrNone && layoutSize != 0) {
            // A block of the same size is reused and overwritten.
            if (a->outputLayout == nullptr || a->outputLayoutSize != layoutSize) {
                DisposePtr(reinterpret_cast<Ptr>(a->outputLayout));
                a->outputLayoutSize = 0;
                a->outputLayout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(static_cast<Size>(layoutSize)));
                if (a->outputLayout == nullptr) return kErrMemFull;
                a->outputLayoutSize = layoutSize;
            }
            askOwn(FourCC("clay"), a->outputLayout);
        }
        BKArrayRef settings = nullptr;
        if (askOwn(FourCC("cdst"), &settings) == kErrNone && settings != nullptr) {
            const OSType format = a->outputFormat.mFormatID;
            t->dataRateKbps = (format == kFormatAAC || format == kSoundFormatMPEG4Audio)
                                  ? AACUtilsGetDataRateFromAudioCodecSettings(format, settings) / 1000
                                  : 0;
            // The array was handed over by the source's answer and is released once the rate has
            // been read.
            BKRelease(settings);
        }
        // The exporter's bit rate is second choice, after the codec settings: 128000 bits a second
        // become 128.
        if (t->dataRateKbps == 0 && a->encodeBitRate != 0) t->dataRateKbps = static_cast<SInt32>(a->encodeBitRate / 1000);
        if (t->dataRateKbps == 0) {
            const AudioStreamBasicDescription& f = a->outputFormat;
            // Last resort, an estimate from the format. PCM of 16 bits, 2 channels and 44100 Hz
            // gives 1411.2, stored as 1411; without bits per channel the bytes per frame are used,
            // or 32 when those are 0 too.
            const double rate =
                f.mBitsPerChannel != 0
                    ? double(f.mBitsPerChannel) * f.mChannelsPerFrame * f.mSampleRate / 1000.0
                    : (f.mBytesPerFrame != 0 ? double(f.mBytesPerFrame) : 32.0) * f.mSampleRate / 1000.0;
            // Converting a NaN or an out-of-range double to an integer is undefined in C++, so
            // those cases get a fixed value.
            t->dataRateKbps = std::isnan(rate) || rate >= 2147483648.0 || rate <= -2147483649.0
                                  ? static_cast<SInt32>(0x80000000u)
                                  : static_cast<SInt32>(rate);
        }
    }

    t->nextPassIsFinal = 1;
    t->soundState = 0;
    t->passCount = 1;
    // The classic path of NuOutputSound produces nothing until this is set.
    t->soundStarted = 1;
    t->passEndProgress = 1.0;
    return kErrNone;
}

// Sound is produced in the last pass only; in the others skipPass makes NuOutputSound report its
// end at once.
VYStatus NuStartSoundPass(NuOutputTrack* track, Boolean isLastPass) {
    if (track != nullptr) track->skipPass = !isLastPass;
    return kErrNone;
}

VYStatus NuStopSoundPass(NuOutputTrack* track, Boolean) {
    if (track != nullptr) track->nextPassIsFinal = 1;
    return kErrNone;
}

VYStatus NuOutputSoundPass(NuOutputTrack*) { return kErrNone; }

// Produces sound up to endTime by repeating steps until one ends the chunk or fails. kErrNone
// means there may be more in the next chunk, kErrEOF that the sound is finished.
VYStatus NuOutputSound(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (t->skipPass) return kErrEOF;
    // The steps and the converter's callback receive only the track, so the chunk's target is kept
    // there.
    t->chunkEndTime = endTime;
    t->soundDataHandler = dataHandler;
    t->soundFilePosition = filePosition;
    t->chunkDone = 0;
    VYStatus err = kErrNone;
    if (t->useAudioPath) {
        do {
            err = runSpitMovieSoundAudioExport(t);
        } while (err == kErrNone && !t->chunkDone);
        NuNoteSoundFailure(t, err);
        // The last step may end the chunk and the sound together without an error; the end is then
        // reported here.
        if (err == kErrNone && t->soundState == kNuSoundStateDone) return kErrEOF;
        return err;
    }
    // A track whose sound was not started counts as having nothing to write, not as a failure.
    if (!t->soundStarted) return kErrNone;
    if (filePosition == nullptr) return kErrParam;
    do {
        err = ClassicStep(t);
    } while (err == kErrNone && !t->chunkDone);
    NuNoteSoundFailure(t, err);
    if (err) return err;
    // ClassicMore can reach the done state and the chunk's end in one step, which returns
    // kErrNone; the state tells the caller that it was the last.
    return t->soundState == kNuSoundStateDone ? kErrEOF : kErrNone;
}

// Called by the converter from within SoundConverterFillBuffer when it wants input. False tells it
// that none is coming in this fill, either because the source has ended or because its description
// changed.
Boolean soundFillBufferDataProc(SoundComponentData** data, void* refCon) {
    auto* t = static_cast<NuOutputTrack*>(refCon);
    *data = &t->sourceData.desc;
    SoundComponentData& d = t->sourceData.desc;
    // The converter may ask again after the end, and each time it gets the same empty answer
    // without a new request to the source.
    if (t->sourceExhausted) {
        d.buffer = nullptr;
        d.sampleCount = 0;
        t->sourceData.bufferSize = 0;
        return false;
    }
    // Clear when an answer is still waiting, as after the first request or a change of
    // description; that answer is then used first.
    if (t->needSourceData) {
        if (VYStatus err = RequestClassicData(t)) {
            // The source is done with, whatever the earlier failures: the converter drains.
            NuNoteSoundFailure(t, err);
            // Makes ClassicMore tell the converter about the end, once, after this fill.
            t->signalSourceExhausted = 1;
            t->sourceExhausted = 1;
            d.buffer = nullptr;
            d.sampleCount = 0;
            t->sourceData.bufferSize = 0;
            return false;
        }
    }
    const SourceDataRequest& p = t->getDataParams;
    d.buffer = reinterpret_cast<UInt8*>(p.dataPtr);
    d.flags |= kExtendedSoundData;
    // The byte size is passed along with the sample count, and the extended flags mark it as
    // valid, so the converter need not derive it from the format.
    t->sourceData.bufferSize = static_cast<SInt32>(std::min<UInt32>(p.dataSize, 0x7FFFFFFF));
    const UInt64 count = UInt64{p.actualSampleCount} * static_cast<UInt32>(std::max<TimeValue>(p.durationPerSample, 0));
    d.sampleCount = static_cast<SInt32>(std::min<UInt64>(count, 0x7FFFFFFF));
    t->sourceData.extendedFlags = kExtendedSoundBufferSizeValid;
    // This answer belongs to a new description and must not go into the old converter. Nothing is
    // handed over and needSourceData stays clear, so after ClassicNeed has opened the next
    // converter the same answer becomes its first input.
    if (t->descriptionChanged) {
        d.buffer = nullptr;
        t->sourceData.bufferSize = 0;
        d.sampleCount = 0;
        t->soundState = kNuSoundStateNeed;
        return false;
    }
    // The held answer is used up, so the next call requests a new one.
    t->needSourceData = 1;
    return d.buffer != nullptr;
}

// Drains the classic converter, writes and references its last bytes, and closes it. Without an
// open converter it does nothing, so a second call is harmless.
VYStatus flushSoundMgrOutput(NuOutputTrack* track, TimeValue, DataHandler dataHandler, wide* filePosition) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    if (t->soundConverter == nullptr) return kErrNone;
    UInt32 frames = 0, bytes = 0;
    VYStatus err = kErrNone;
    // The error is kept rather than returned, so the converter and buffer are still released
    // below.
    if (t->soundOutputBuffer == nullptr || filePosition == nullptr) err = kErrParam;
    if (!err) err = SoundConverterEndConversion(t->soundConverter, t->soundOutputBuffer, &frames, &bytes);
    if (!err && bytes > 0) {
        const wide at = *filePosition;
        err = NuWriteSoundBytes(dataHandler, filePosition, t->soundOutputBuffer, bytes);
        if (!err) {
            const CompressionInfo& ci = t->outputCompressionInfo;
            UInt32 samples = 0;
            // Counts as ClassicMore does: each variable packet is one media sample lasting the
            // packet's samples.
            if (NuDescriptionCompressionID(t->outputSoundDescription) == kSoundVariableCompression) {
                const UInt32 duration = t->outputFrameSize < 0 ? std::max<UInt32>(ci.samplesPerPacket, 1) : 1;
                samples = frames * duration;
                if (frames > 0) err = AddOneReference(t, &at, bytes, static_cast<SInt32>(duration), frames);
            } else {
                // A frame size of 0 comes from samples under 8 bits, and each byte then counts as
                // one sample. With 4-byte frames, 4096 bytes are 1024 samples.
                if (t->outputFrameSize == 0) samples = bytes;
                else if (t->outputFrameSize > 0) samples = bytes / static_cast<UInt32>(t->outputFrameSize);
                else if (ci.bytesPerFrame != 0) samples = bytes / ci.bytesPerFrame * ci.samplesPerPacket;
                if (samples > 0) err = AddOneReference(t, &at, bytes, 1, samples);
            }
            // currentTime counts the source's scale, as every 'more' step moves it.
            if (!err && samples > 0) {
                t->outputSampleCount += samples;
                t->currentTime += NuSoundSamplesToSourceTime(samples, t->outputSampleRate, t->sourceTimeScale);
            }
        }
    }
    SoundConverterClose(t->soundConverter);
    // The null pointer is what later calls and ClassicNeed take as no converter being open.
    t->soundConverter = nullptr;
    DisposePtr(t->soundOutputBuffer);
    t->soundOutputBuffer = nullptr;
    t->soundOutputBufferSize = 0;
    NuNoteSoundFailure(t, err);
    return err;
}

VYStatus NuStopSound(NuOutputTrack* track, TimeValue endTime, DataHandler dataHandler, wide* filePosition) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    // The drain comes before EndMediaEdits, because it may still add the last sample references to
    // the media.
    VYStatus err = t->useAudioPath ? flushExportConverter(t, endTime, dataHandler, filePosition)
                                   : flushSoundMgrOutput(t, endTime, dataHandler, filePosition);
    if (err) return err;
    // A source that gave no sound made no track.
    if (t->outputMedia == nullptr || t->outputTrack == nullptr) return kErrNone;
    if ((err = EndMediaEdits(t->outputMedia))) return err;
    // The track shows the sound without the encoder's priming and remainder, so that the movie's
    // trim to its longest source (the export driver's) ends where the sound ends, not inside it.
    const TimeValue64 total = GetMediaDuration(t->outputMedia);
    // Counted in output samples and brought to the media's scale when the two differ: 2112 frames
    // at 44100 Hz are 1056 in a scale of 22050.
    TimeValue64 leading = t->primingFrames, trailing = t->remainderFrames;
    if (t->outputSampleRate != 0 && static_cast<UInt32>(t->mediaTimeScale) != t->outputSampleRate) {
        leading = leading * t->mediaTimeScale / t->outputSampleRate;
        trailing = trailing * t->mediaTimeScale / t->outputSampleRate;
    }
    // If the trim would leave nothing, the whole media is shown instead.
    if (leading + trailing >= total) leading = trailing = 0;
    // With a total of 100000, 2112 leading and 576 trailing, the track shows 97312 units starting
    // at 2112. The last argument is a fixed-point rate of 1.0.
    return InsertMediaIntoTrack(t->outputTrack, 0, static_cast<TimeValue>(leading),
                                static_cast<TimeValue>(total - leading - trailing), 0x10000);
}

// Releases the converters, buffers and audio state and resets the counters. firstError is cleared
// as well, so it has to be read before this call. The output track, media and description are not
// disposed of here.
void NuCleanupSound(NuOutputTrack* track) {
    if (track == nullptr) return;
    NuOutputTrack* t = track;
    NuAudioExportState* a = t->audioExport;
    if (!t->useAudioPath) {
        DisposePtr(t->soundOutputBuffer);
        t->soundOutputBuffer = nullptr;
        t->soundOutputBufferSize = 0;
        if (a != nullptr && a->exportConverter != nullptr) {
            AudioConverterDispose(a->exportConverter);
            // Cleared at once, so that CloseAudioConverter below doesn't meet a converter already
            // disposed of.
            a->exportConverter = nullptr;
        }
        SoundConverterClose(t->soundConverter);
        t->soundConverter = nullptr;
    }
    // Either path may hold the audio state (the high-resolution settings are read into it).
    if (a != nullptr) CloseAudioConverter(a);
    DisposePtr(reinterpret_cast<Ptr>(t->packetDescriptions));
    t->packetDescriptions = nullptr;
    t->outputBufferBytes = 0;
    t->packetsPerFill = 0;
    t->soundState = 0;
    t->firstError = 0;
    t->outputSampleCount = 0;
    t->primingFrames = 0;
    t->remainderFrames = 0;
    t->soundStarted = 0;
    t->nextSourceTime = 0;
    t->descriptionChanged = 0;
    // Freed last, since the steps above still work on it. With the pointer cleared, NuAudioState
    // makes a fresh block next time.
    DisposePtr(reinterpret_cast<Ptr>(a));
    t->audioExport = nullptr;
}

// ---- Shared with the audio path ----

SInt16 NuDescriptionVersion(Handle d) {
    return d != nullptr && GetHandleSize(d) >= static_cast<Size>(kSoundDescriptionV0Size)
               ? static_cast<SInt16>(LoadBE16(Bytes(d) + kNuSDVersion))
               : 0;
}

// Returns 0, the value for no compression, also for a null or too short handle.
SInt16 NuDescriptionCompressionID(Handle d) {
    return d != nullptr && GetHandleSize(d) >= static_cast<Size>(kSoundDescriptionV0Size)
               ? static_cast<SInt16>(LoadBE16(Bytes(d) + kNuSDCompressionID))
               : 0;
}

// Reads a source description of any version into the few values the classic path needs. `out` is
// written only after the checks have passed.
VYStatus NuReadSourceSound(Handle description, NuSourceSound* out) {
    if (description == nullptr || GetHandleSize(description) < static_cast<Size>(kSoundDescriptionV0Size))
        return kErrParam;
    AudioStreamBasicDescription asbd{};
    if (VYStatus err = VYSoundDescriptionGetProperty(description, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription, sizeof asbd,
                                                     &asbd, nullptr))
        return err;
    // Written as a negated range so that a NaN rate fails too. The upper limit keeps the rate
    // within 16.16 fixed point.
    if (!(asbd.mSampleRate >= 1.0 && asbd.mSampleRate < 65536.0) || asbd.mChannelsPerFrame == 0) return kErrParam;
    out->format = LoadBE32(Bytes(description) + kNuSDFormat);
    out->sampleSize = static_cast<SInt16>(LoadBE16(Bytes(description) + kNuSDSampleSize));
    // From version 2 on, the stream description holds the true sample size, and its flags give the
    // byte order that picks the format.
    if (NuDescriptionVersion(description) >= 2) {
        out->sampleSize = static_cast<SInt16>(asbd.mBitsPerChannel);
        out->format = asbd.mFormatFlags & kSonorelFormatFlagIsBigEndian ? kSoundFormatTwos : kSoundFormatSowt;
    }
    out->channels = static_cast<SInt16>(asbd.mChannelsPerFrame);
    // The fixed rate keeps the fraction while integerRate drops it: 22254.5 gives 0x56EE8000 and
    // 22254.
    out->rate = static_cast<UnsignedFixed>(std::lround(asbd.mSampleRate * 65536.0));
    out->integerRate = static_cast<UInt32>(asbd.mSampleRate);
    return kErrNone;
}

// Makes the track and its media with the sample rate as time scale, so that one media unit is one
// output sample; the durations given to AddOneReference rest on this. It leaves the media open for
// edits, which NuStopSound ends.
VYStatus NuMakeOutputSoundTrack(NuOutputTrack* t, UInt32 rate) {
    const UInt32 scale = rate & 0xFFFF;
    // Only the low 16 bits are used, so a rate of 65536 is refused just like 0.
    if (scale == 0) return kErrParam;
    t->outputTrack = NewMovieTrack(t->outputMovie, 0, 0, kOutputTrackVolume);
    if (VYStatus err = GetMoviesError()) {
        t->outputTrack = nullptr;
        return err;
    }
    // The media's samples go where the movie keeps its data (the export's file).
    Handle dataRef = nullptr;
    OSType dataRefType = 0;
    GetMovieDefaultDataRef(t->outputMovie, &dataRef, &dataRefType);
    t->outputMedia = NewTrackMedia(t->outputTrack, kNuSoundType, static_cast<VYTimeScale>(scale), dataRef, dataRefType);
    // The data reference is this function's own and is disposed of before the error check, so
    // neither outcome leaks it.
    DisposeHandle(dataRef);
    if (VYStatus err = GetMoviesError()) {
        t->outputMedia = nullptr;
        return err;
    }
    t->mediaTimeScale = static_cast<VYTimeScale>(scale);
    t->outputSampleRate = scale;
    return BeginMediaEdits(t->outputMedia);
}

void NuFillSoundRequest(NuOutputTrack* t) {
    // Clears the previous answer, so a source that leaves a field unset doesn't pass on an old
    // pointer or count.
    std::memset(&t->getDataParams, 0, sizeof t->getDataParams);
    t->getDataParams.recordSize = kSourceDataRequestShortSize;
    t->getDataParams.sourceTimeScale = t->sourceTimeScale;
    t->getDataParams.requestedTime = t->nextSourceTime;
    t->getDataParams.durationPerSample = 1;
}


// Keeps the first real failure. Later ones are often its consequences, and kErrEOF is the normal
// end rather than an error.
void NuNoteSoundFailure(NuOutputTrack* t, VYStatus err) {
    if (err != kErrNone && err != kErrEOF && t->firstError == kErrNone) t->firstError = err;
}


// The stored version-0 description of the classic settings, each 0 replaced by the source's.
VYStatus NuMakeClassicDescription(const NuOutputTrack* t, const NuSourceSound& s, Handle* out) {
    Handle d = NewHandleClear(static_cast<Size>(kSoundDescriptionV0Size));
    if (d == nullptr) return kErrMemFull;
    UInt8* p = Bytes(d);
    StoreBE32(p, static_cast<UInt32>(kSoundDescriptionV0Size));
    StoreBE32(p + kNuSDFormat, t->compressionTypeSetting ? t->compressionTypeSetting : s.format);
    StoreBE16(p + kNuSDDataRefIndex, 1);
    StoreBE16(p + kNuSDChannels, static_cast<UInt16>(t->channelCountSetting ? t->channelCountSetting : s.channels));
    StoreBE16(p + kNuSDSampleSize, static_cast<UInt16>(t->sampleSizeSetting ? t->sampleSizeSetting : s.sampleSize));
    StoreBE32(p + kNuSDSampleRate, t->sampleRateSetting ? t->sampleRateSetting : s.rate);
    *out = d;
    return kErrNone;
}

