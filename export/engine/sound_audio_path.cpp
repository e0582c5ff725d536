// The sound export engine's audio path: the source's linear PCM through an input converter to the
// host's canonical non-interleaved float, the matrix mixer ('aumx'/'mxmx') onto the output's
// channels and an export converter into the output format; the packets written through the data
// handler and indexed (runs of equal-size packets merged into one sample reference each).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "export/engine/sound_engine.h"
#include "export/engine/sound_internal.h"
#include "export/utils/track_surveys.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/media_types.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/channel_layout.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

namespace {

constexpr OSType kFormatAAC = FourCC("aac ");
constexpr OSType kFormatAMR = FourCC("samr");
// The mixer's last render error (4 bytes), listened to and not acted on.
constexpr SonorelUnitPropertyID kMixerLastRenderError = 22;
constexpr UInt32 kDefaultLayoutBytes = 32;
// Audio service statuses of this range are kept as they are; any other becomes -50.
constexpr VYStatus kVYAudioServiceStatusFirst = -10899;
constexpr VYStatus kVYAudioServiceStatusLast = -10801;

// Dereferences the handle on the spot: the pointer holds only until the handle's block moves or is
// resized, so it is not kept.
UInt8* Bytes(Handle h) { return reinterpret_cast<UInt8*>(*h); }

// Turns a converter, mixer or format status into one the export reports. Outside the kept range
// the status is translated first, and just four host statuses survive; the rest collapse to
// kErrParam, so a failure that translates to 0 still comes back as a failure.
VYStatus Mapped(VYStatus err) {
    if (err == kErrNone) return kErrNone;
    if (err >= kVYAudioServiceStatusFirst && err <= kVYAudioServiceStatusLast) return err;
    const VYStatus host = SonorelErrToOrvaneErr(err);
    return host == kErrParam || host == kErrMemFull || host == kErrFormatUnsupported || host == kErrNoSampleDescription
               ? host
               : kErrParam;
}

VYStatus AskSource(NuOutputTrack* t, SInt32 trackID, OSType property, void* value) {
    // A source without a property procedure counts as one that refuses the question.
    if (t->getPropertyProc == nullptr) return kErrParam;
    return t->getPropertyProc(t->refCon, trackID, property, value);
}

// Clears pointer and size together, so the tests for a null cookie and the stored size cannot
// disagree.
void FreeBlock(void** block, UInt32* size) {
    DisposePtr(static_cast<Ptr>(*block));
    *block = nullptr;
    *size = 0;
}

// Makes a layout that is stated by its tag alone, with the rest zero. Other channel counts than 1
// and 2 have no default and give null, which sends SetChannelMap to its fallback gains. The caller
// owns the block.
AudioChannelLayout* DefaultLayout(UInt32 channels, UInt32* size) {
    if (channels != 1 && channels != 2) return nullptr;
    auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(kDefaultLayoutBytes));
    if (layout == nullptr) return nullptr;
    layout->mChannelLayoutTag = channels == 1 ? kSonorelChannelLayoutTag_Mono : kSonorelChannelLayoutTag_Stereo;
    *size = kDefaultLayoutBytes;
    return layout;
}

// The stereo, mono or n-channel bytes a converter input procedure hands over: the source record's
// data, its packets by the source's bytes per packet.
VYStatus HandSourceData(NuAudioExportState* a, UInt32* packetCount, AudioBufferList* list) {
    NuOutputTrack* t = a->track;
    if (list == nullptr || list->mNumberBuffers == 0) return kErrParam;
    // The buffer is described as empty first, so each early return below hands over no bytes.
    list->mBuffers[0].mNumberChannels = a->sourceFormat.mChannelsPerFrame;
    list->mBuffers[0].mData = nullptr;
    list->mBuffers[0].mDataByteSize = 0;
    // Stays set until BuildStages clears it, so a converter that asks again after the end keeps
    // getting zero packets and drains itself.
    if (a->sourceFinished) {
        *packetCount = 0;
        return kErrNone;
    }
    // Data may already be waiting: the first record is fetched in the 'strt' step, and a record
    // that brought a new format is kept while the stages are rebuilt.
    if (!a->haveSourceData) {
        if (VYStatus err = getSoundSourceData(t)) {
            *packetCount = 0;
            return err;
        }
    }
    // The record in hand has a new format, which the present converters cannot read. It is left
    // waiting (haveSourceData stays set), the state asks for new stages, and zero packets end the
    // current conversion.
    if (t->descriptionChanged) {
        t->soundState = kNuSoundStateNeed;
        a->sourceFinished = 1;
        *packetCount = 0;
        return kErrNone;
    }
    if (a->endOfSource) {
        a->sourceFinished = 1;
        *packetCount = 0;
        return kErrNone;
    }
    // Packets that vary in size cannot be counted from the bytes: such a source is refused.
    const UInt32 bytesPerPacket = a->sourceFormat.mBytesPerPacket;
    if (bytesPerPacket == 0) {
        *packetCount = 0;
        return kErrParam;
    }
    list->mBuffers[0].mData = a->sourceParams.dataPtr;
    // The source's own buffer is lent, not copied. Example: 4096 bytes at 4 bytes a packet are
    // 1024 packets, whatever number the converter asked for.
    list->mBuffers[0].mDataByteSize = a->sourceParams.dataSize;
    *packetCount = a->sourceParams.dataSize / bytesPerPacket;
    // The record is spent; the next request fetches another one.
    a->haveSourceData = 0;
    return kErrNone;
}

// 'more' and the drain: writes the first buffer's bytes and indexes them. `samples` gets the
// sample frames they hold.
VYStatus WriteAndIndex(NuOutputTrack* t, NuAudioExportState* a, UInt32 packets, UInt32* samples) {
    *samples = 0;
    const UInt32 bytes = GetDataByteSize(&a->outputBuffers, 0);
    // Taken before the write, which moves the file position past the bytes; the sample references
    // need the place where they begin.
    const wide at = *t->soundFilePosition;
    if (bytes != 0) {
        if (VYStatus err = NuWriteSoundBytes(t->soundDataHandler, t->soundFilePosition,
                                             a->outputBuffers.bufferList->mBuffers[0].mData, bytes))
            return err;
    }
    const UInt32 framesPerPacket = a->outputFormat.mFramesPerPacket;
    const UInt32 bytesPerPacket = a->outputFormat.mBytesPerPacket;
    // Packets of varying size: the packet descriptions carry the sizes and the frame count comes
    // from the packets. Ten packets of 1024 frames are 10240 sample frames.
    if (bytesPerPacket == 0) {
        *samples = framesPerPacket * packets;
        if (*samples != 0)
            return rAddMediaSampleReferences(t->outputMedia, &at, packets, t->packetDescriptions,
                                             static_cast<SInt32>(framesPerPacket), t->outputSoundDescription, 0,
                                             nullptr);
        return kErrNone;
    }
    // Packets of fixed size are counted from the bytes written, not from the converter's packet
    // count.
    const UInt32 fixedPackets = bytes / bytesPerPacket;
    *samples = fixedPackets * framesPerPacket;
    if (*samples == 0) return kErrNone;
    const Handle d = t->outputSoundDescription;
    // Chooses what one media sample is. Older fixed-ratio descriptions count sample frames of
    // duration 1; the others count packets that last framesPerPacket. Twenty AMR packets of 160
    // frames become 20 samples of duration 160, not 3200 of duration 1. The total duration is the
    // same either way.
    const bool countSamples = NuDescriptionVersion(d) < 2 && NuDescriptionCompressionID(d) != kSoundVariableCompression &&
                              LoadBE32(Bytes(d) + kNuSDFormat) != kFormatAMR;
    if (countSamples)
        return rAddMediaSampleReference(t->outputMedia, &at, bytes, 1, d, *samples, 0, nullptr);
    return rAddMediaSampleReference(t->outputMedia, &at, bytes, static_cast<SInt32>(framesPerPacket), d, fixedPackets,
                                    0, nullptr);
}

// One fill of the export converter into outputBuffers.
VYStatus FillOutput(NuOutputTrack* t, NuAudioExportState* a, UInt32* packets) {
    // A fill writes the byte counts it produced into the buffer list, so the list is reinitialised
    // before the next one.
    if (VYStatus err = ReInitAudioBuffer(&a->outputBuffers)) return err;
    *packets = t->packetsPerFill;
    // *packets goes in as the number asked for and comes back as the number made, which can be
    // smaller or zero. The input is pulled through ACExportConverterFillBufferDataProc during this
    // call.
    const VYStatus err = AudioConverterFillComplexBuffer(a->exportConverter, ACExportConverterFillBufferDataProc, a,
                                                         packets, a->outputBuffers.bufferList, t->packetDescriptions);
    return Mapped(err);
}

// The description of the output, made at the first 'need'.
VYStatus MakeOutputDescription(NuOutputTrack* t, NuAudioExportState* a) {
    // Works on the state's outputFormat in place: what is settled here later opens the export
    // converter, sizes its buffers and decides how packets are indexed.
    AudioStreamBasicDescription& out = a->outputFormat;
    Handle d = nullptr;
    // A high-resolution source gets its description built from the stream format; otherwise a
    // classic description is made first and the stream format is read back from it.
    if (t->highResolutionAudio) {
        // Completes the format from the output cookie where the packet shape is still open; if the
        // frames per packet remain 0, a decompressor is asked.
        if (out.mFramesPerPacket == 0 || out.mBytesPerPacket == 0)
            FillOutBasicDescriptionFieldsCompletely(&out, a->outputCookie, a->outputCookieSize);
        if (out.mFramesPerPacket == 0) {
            // The packet shape the format's sound decompressor states.
            out.mBytesPerPacket = 0;
            const OSType format = out.mFormatID == kFormatAAC ? kSoundFormatMPEG4Audio : out.mFormatID;
            ComponentInstance decoder = OpenDefaultComponent(kSoundDecompressorComponentType, format);
            // Without a decompressor the frames per packet stay 0 and the test near the end of
            // this method refuses the format.
            if (decoder != nullptr) {
                UInt8 on = 1;
                SoundComponentSetInfo(decoder, nullptr, kSoundConverterInfoVariableBitRate, &on);
                std::vector<UInt8> wave;
                const UInt8* cookie = static_cast<const UInt8*>(a->outputCookie);
                // The MPEG-4 decompressor is given the cookie inside a list of atoms; other
                // formats get the bare cookie. With a 40-byte cookie the list is 12 (format) + 12
                // + 52 (8 header, 4 zero bytes, 40 cookie) + 8 (terminator) = 84 bytes.
                if (format == kSoundFormatMPEG4Audio) {
                    // Appends just the 8-byte header; the caller adds the payload right after it,
                    // and the stated size must cover both. Bytes added by resize are zero.
                    auto atom = [&](UInt32 size, OSType type) {
                        const size_t at = wave.size();
                        wave.resize(at + 8);
                        StoreBE32(wave.data() + at, size);
                        StoreBE32(wave.data() + at + 4, type);
                    };
                    atom(12, kSoundExtensionFormat);
                    wave.resize(wave.size() + 4);
                    StoreBE32(wave.data() + wave.size() - 4, format);
                    atom(12, kSoundFormatMPEG4Audio);
                    wave.resize(wave.size() + 4);
                    atom(12 + a->outputCookieSize, kSoundExtensionEsds);
                    wave.resize(wave.size() + 4);
                    if (a->outputCookieSize) wave.insert(wave.end(), cookie, cookie + a->outputCookieSize);
                    atom(8, 0);
                } else if (a->outputCookieSize) {
                    wave.assign(cookie, cookie + a->outputCookieSize);
                }
                if (!wave.empty()) SoundComponentSetInfo(decoder, nullptr, kSoundInfoDecompressionParams, wave.data());
                CompressionInfo info{};
                info.recordSize = sizeof info;
                if (SoundComponentGetInfo(decoder, nullptr, kSoundInfoCompressionInfo, &info) == kErrNone) {
                    out.mFramesPerPacket = info.samplesPerPacket;
                    // The stated size is for one channel, hence the product. For variable
                    // compression the 0 set above stays, which later selects packet descriptions.
                    if (info.compressionID != kSoundVariableCompression)
                        out.mBytesPerPacket = UInt32{info.bytesPerPacket} * out.mChannelsPerFrame;
                }
                CloseComponent(decoder);
            }
        }
        if (VYStatus err = VYSoundDescriptionCreate(&out, a->outputLayout, a->outputLayoutSize, a->outputCookie,
                                                    a->outputCookieSize, kSoundDescriptionKindMovieLowest, &d))
            return err;
    } else {
        NuSourceSound s;
        if (VYStatus err = NuReadSourceSound(t->getDataParams.description, &s)) return err;
        if (VYStatus err = NuMakeClassicDescription(t, s, &d)) return err;
        if (t->codecSettings != nullptr) {
            if (VYStatus err = AddSoundDescriptionExtension(d, t->codecSettings, kSoundExtensionWave)) {
                DisposeHandle(d);
                return err;
            }
            // The settings just added may carry a codec cookie. It replaces the state's own, so
            // that the encoder is set up with the cookie the description states.
            UInt32 size = 0, flags = 0;
            if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass,
                                                  kVYSoundDescCodecMagicCookie, &size, &flags) == kErrNone &&
                size != 0) {
                FreeBlock(&a->outputCookie, &a->outputCookieSize);
                a->outputCookie = NewPtrClear(static_cast<Size>(size));
                // Until d is handed to the record it belongs to this method, so each failure on
                // this branch has to dispose it.
                if (a->outputCookie == nullptr) {
                    DisposeHandle(d);
                    return kErrMemFull;
                }
                a->outputCookieSize = size;
                VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                              size, a->outputCookie, nullptr);
            }
        }
        // Converts to the lowest kind of description that can hold the sound, then reads the
        // stream format from that result, so the file's description and the encoder's format
        // agree.
        Handle lowest = nullptr;
        UInt32 handleSize = sizeof lowest;
        if (VYStatus err = VYConvertSoundDescription(&d, &lowest, kSoundDescriptionKind, kSoundDescriptionKindLowest,
                                                     sizeof d, &handleSize)) {
            DisposeHandle(d);
            return err;
        }
        // The first description can go once the converted one exists.
        DisposeHandle(d);
        d = lowest;
        UInt32 formatSize = sizeof out;
        if (VYStatus err = VYConvertSoundDescription(&d, &out, kSoundDescriptionKind, kStreamDescriptionKind, sizeof d,
                                                     &formatSize)) {
            DisposeHandle(d);
            return err;
        }
    }
    // The record owns the description from here on, so the failures below return without disposing
    // it.
    t->outputSoundDescription = d;
    // The samples refer to the media's own data reference.
    if (LoadBE16(Bytes(d) + kNuSDDataRefIndex) == 0) StoreBE16(Bytes(d) + kNuSDDataRefIndex, 1);
    // Marks AMR as variable compression in an older description, in line with WriteAndIndex, which
    // counts AMR by packets.
    if (NuDescriptionVersion(d) < 2 && LoadBE32(Bytes(d) + kNuSDFormat) == kFormatAMR)
        StoreBE16(Bytes(d) + kNuSDCompressionID, static_cast<UInt16>(kSoundVariableCompression));
    // With no frames per packet the duration of a packet is unknown and nothing could be indexed.
    if (out.mFramesPerPacket == 0) return kErrNoSampleDescription;
    // Written as a negated range so that a NaN rate is refused as well. The media takes the
    // integer part of the rate.
    if (!(out.mSampleRate >= 1.0 && out.mSampleRate < 65536.0)) return kErrParam;
    return NuMakeOutputSoundTrack(t, static_cast<UInt32>(out.mSampleRate));
}

// Both statuses are dropped: a converter that does no rate conversion or has no codec can refuse a
// setting without failing the export.
VYStatus SetQuality(SonorelConverterRef converter, UInt32 quality) {
    AudioConverterSetProperty(converter, kSonorelConverterSampleRateConverterQuality, sizeof quality, &quality);
    AudioConverterSetProperty(converter, kSonorelConverterCodecQuality, sizeof quality, &quality);
    return kErrNone;
}

void MixerListener(void* refCon, SonorelUnit unit, SonorelUnitPropertyID id, SonorelUnitScope scope,
                   SonorelUnitElement element) {
    (void)refCon;
    VYStatus last = 0;
    UInt32 size = sizeof last;
    SonorelUnitGetProperty(unit, id, scope, element, &last, &size);
}

VYStatus OpenMixer(NuAudioExportState* a) {
    // Fields left zero act as wildcards in the component search.
    ComponentDescription looking{};
    looking.componentType = kSonorelUnitTypeMixer;
    looking.componentSubType = kSonorelUnitSubTypeMatrixMixer;
    looking.componentManufacturer = kVistrelManufacturer;
    Component c = FindNextComponent(nullptr, &looking);
    if (c == nullptr) return kErrFormatUnsupported;
    if (VYStatus err = OpenAComponent(c, &a->mixerUnit)) {
        // Keeps CloseMixer from closing a component that did not open.
        a->mixerUnit = nullptr;
        return err;
    }
    SonorelUnit m = a->mixerUnit;
    const UInt32 one = 1;
    // One bus on each side; the channels lie within the bus. Bus counts and stream formats have to
    // be set before the unit is initialised. On a failure the open unit stays in the state, where
    // CloseMixer finds it.
    if (VYStatus err = SonorelUnitSetProperty(m, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &one, 4))
        return Mapped(err);
    if (VYStatus err = SonorelUnitSetProperty(m, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one, 4))
        return Mapped(err);
    if (VYStatus err = SonorelUnitSetProperty(m, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0,
                                              &a->mixerInputFormat, sizeof a->mixerInputFormat))
        return Mapped(err);
    if (VYStatus err = SonorelUnitSetProperty(m, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                              &a->mixerOutputFormat, sizeof a->mixerOutputFormat))
        return Mapped(err);
    SonorelUnitAddPropertyListener(m, kMixerLastRenderError, MixerListener, a);
    // The host's mixer pulls each input bus through the callback of that bus (input scope).
    SonorelUnitRenderCallbackRecord callback{spitSoundMixerInputDataProc, a};
    SonorelUnitSetProperty(m, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &callback,
                           sizeof callback);
    UInt32 size = sizeof a->maxFramesPerSlice;
    if (VYStatus err = SonorelUnitGetProperty(m, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0,
                                              &a->maxFramesPerSlice, &size))
        return Mapped(err);
    // This limit sizes the mixer buffers and caps each pull; with 0 no frame could get through.
    if (a->maxFramesPerSlice == 0) return kErrParam;
    return Mapped(SonorelUnitInitialize(m));
}

// May be called with no mixer open; the null afterwards makes a second call harmless.
void CloseMixer(NuAudioExportState* a) {
    if (a->mixerUnit != nullptr) CloseComponent(a->mixerUnit);
    a->mixerUnit = nullptr;
}

// Sets the mixer's gains; true when the map is the identity.
bool SetChannelMap(NuAudioExportState* a) {
    const UInt32 inputs = a->mixerInputFormat.mChannelsPerFrame;
    const UInt32 outputs = a->mixerOutputFormat.mChannelsPerFrame;
    SonorelUnit m = a->mixerUnit;
    // The gain of a path is the product of master, input, crosspoint and output volumes. Inputs
    // and outputs are set to 1 so that the crosspoints alone decide the mapping.
    SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, kMatrixMixerMasterElement,
                            a->masterVolume, 0);
    for (UInt32 i = 0; i < inputs; ++i)
        SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal, MatrixMixerInputChannelElement(i),
                                1.0f, 0);
    for (UInt32 j = 0; j < outputs; ++j)
        SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                MatrixMixerOutputChannelElement(j), 1.0f, 0);
    if (a->outputLayout == nullptr)
        a->outputLayout = DefaultLayout(outputs, &a->outputLayoutSize);
    if (a->inputLayout == nullptr)
        a->inputLayout = DefaultLayout(inputs, &a->inputLayoutSize);
    // One row per input channel: the gain from input i to output j is at i * outputs + j. A 6 to 2
    // mix has 12 gains, with input 2 to output 1 at index 5.
    std::vector<Float32> gains(size_t{inputs} * outputs, 0.0f);
    bool mapped = false;
    if (a->inputLayout != nullptr && a->outputLayout != nullptr) {
        AudioMixMapLayouts layouts{a->inputLayout, a->outputLayout};
        UInt32 size = 0;
        // The map is taken just when its size is exactly that of the gain table; a larger one
        // would be written past the table's end.
        if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size) ==
                kErrNone &&
            size == gains.size() * sizeof(Float32))
            mapped = AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size,
                                            gains.data()) == kErrNone;
    }
    // Without a map, a mono output sums the inputs at full gain and other outputs take the channel
    // of the same number. With 4 inputs and 2 outputs, inputs 2 and 3 are then silent.
    if (!mapped) {
        const bool monoOut = a->outputLayout != nullptr &&
                             a->outputLayout->mChannelLayoutTag == kSonorelChannelLayoutTag_Mono;
        for (UInt32 i = 0; i < inputs; ++i)
            for (UInt32 j = 0; j < outputs; ++j)
                gains[size_t{i} * outputs + j] = monoOut || i == j ? 1.0f : 0.0f;
    }
    bool identity = true;
    for (UInt32 i = 0; i < inputs; ++i)
        for (UInt32 j = 0; j < outputs; ++j) {
            const Float32 g = gains[size_t{i} * outputs + j];
            SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                    MatrixMixerCrosspointElement(i, j), g, 0);
            // Exact comparison is intended: a gain of 0.999 is a real change and has to keep the
            // mixer in the chain.
            if (g != (i == j ? 1.0f : 0.0f)) identity = false;
        }
    return identity || inputs == 0;
}

// Builds the whole chain for the format now in sourceFormat: input converter, mixer, export
// converter and their buffers. It runs at the first 'need' and again after a format change, and
// ends in 'more'. The record already fetched waits in sourceParams meanwhile and is the first
// thing the new chain reads.
VYStatus BuildStages(NuOutputTrack* t, NuAudioExportState* a) {
    a->track = t;
    if (a->exportConverter != nullptr) {
        // The old encoder still holds sound of the previous format. It is drained while the stage
        // flags and buffers still describe the old chain, so this has to come before they are
        // reset.
        if (VYStatus err = flushExportConverter(t, t->chunkEndTime, t->soundDataHandler, t->soundFilePosition))
            return err;
        if (VYStatus err = CloseAudioConverter(a)) return err;
    }
    const AudioStreamBasicDescription& src = a->sourceFormat;
    // Refuses rates outside 1 to 65535 (and NaN) and channel counts outside 1 to 64 before they
    // size formats and gain tables.
    if (!(src.mSampleRate >= 1.0 && src.mSampleRate < 65536.0) || src.mChannelsPerFrame == 0 ||
        src.mChannelsPerFrame > 64)
        return kErrParam;
    // The input procedures count packets by the bytes: a source whose packets vary is refused.
    if (src.mBytesPerPacket == 0) return kErrParam;

    FreeBlock(&a->sourceCookie, &a->sourceCookieSize);
    // Linear PCM needs no decoder data; for other formats the cookie is copied out of the
    // description for the input converter.
    if (src.mFormatID != kSonorelFormatLinearPCM) {
        Handle cookie = nullptr;
        UInt32 size = sizeof cookie;
        if (VYStatus err = VYConvertSoundDescription(&t->getDataParams.description, &cookie, kSoundDescriptionKind,
                                                     kMagicCookieKind, sizeof(Handle), &size))
            return err;
        // No cookie, or an empty one, is not a failure: the converter is then opened without one.
        const Size bytes = cookie != nullptr ? GetHandleSize(cookie) : 0;
        if (bytes > 0) {
            a->sourceCookie = NewPtr(bytes);
            if (a->sourceCookie == nullptr) {
                DisposeHandle(cookie);
                return kErrMemFull;
            }
            std::memcpy(a->sourceCookie, *cookie, static_cast<size_t>(bytes));
            a->sourceCookieSize = static_cast<UInt32>(bytes);
        }
        DisposeHandle(cookie);
    }

    // Made once. A later source format is converted into the same output description, so the track
    // keeps one format throughout.
    if (t->outputSoundDescription == nullptr) {
        if (VYStatus err = MakeOutputDescription(t, a)) return err;
    }
    const UInt32 outputChannels = a->outputFormat.mChannelsPerFrame;
    if (outputChannels == 0 || outputChannels > 64) return kErrParam;

    // The input stage.
    a->useInputStage = 1;
    // The flags start from the full chain and are narrowed below once the channel map is known;
    // values from an earlier format must not remain.
    a->mixerBypass = 0;
    AudioConverterDispose(a->inputConverter);
    a->inputConverter = nullptr;
    AudioStreamBasicDescription& in = a->mixerInputFormat;
    in = {};
    // The source's rate is kept through the mixer; any rate conversion is left to the export
    // converter.
    in.mSampleRate = src.mSampleRate;
    in.mFormatID = kSonorelFormatLinearPCM;
    in.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // In a non-interleaved format these sizes describe one channel's buffer, so they are 4 for a
    // 32-bit float whatever the channel count.
    in.mBytesPerPacket = 4;
    in.mFramesPerPacket = 1;
    in.mBytesPerFrame = 4;
    in.mChannelsPerFrame = src.mChannelsPerFrame;
    in.mBitsPerChannel = 32;
    if (VYStatus err = AudioConverterNew(&src, &in, &a->inputConverter)) {
        a->inputConverter = nullptr;
        return Mapped(err);
    }
    if (a->sourceCookie != nullptr)
        AudioConverterSetProperty(a->inputConverter, kSonorelConverterDecompressionMagicCookie, a->sourceCookieSize,
                                  a->sourceCookie);
    SetQuality(a->inputConverter, a->renderQuality);

    // The mixer.
    CloseMixer(a);
    // The mixer changes the channel count and nothing else.
    a->mixerOutputFormat = in;
    a->mixerOutputFormat.mChannelsPerFrame = outputChannels;
    if (VYStatus err = OpenMixer(a)) return err;
    // The channel count may differ from the last format's, so the buffers are dropped here and set
    // up again at the first pull.
    ClearAudioBufferContainer(&a->mixerInputBuffers);
    ClearAudioBufferContainer(&a->mixerOutputBuffers);
    const bool identity = SetChannelMap(a);
    // The counts are compared too, because a fallback map from 1 to 2 channels passes the identity
    // test although the second output would be missing.
    if (identity && src.mChannelsPerFrame == outputChannels) {
        a->mixerBypass = 1;
        // PCM that needs no mixing goes straight to the export converter, so the input converter
        // and mixer are closed. A compressed source still needs the input converter to decode it
        // and skips just the mixer.
        if (src.mFormatID == kSonorelFormatLinearPCM) {
            a->useInputStage = 0;
            CloseMixer(a);
            AudioConverterDispose(a->inputConverter);
            a->inputConverter = nullptr;
        }
    }

    // The export converter.
    AudioConverterDispose(a->exportConverter);
    a->exportConverter = nullptr;
    // Must name the format ACExportConverterFillBufferDataProc hands over: source bytes without
    // the input stage, the mixer's output format with it. When the mixer is bypassed both of its
    // formats are equal, so this still holds.
    const AudioStreamBasicDescription& feed = a->useInputStage ? a->mixerOutputFormat : src;
    if (VYStatus err = AudioConverterNew(&feed, &a->outputFormat, &a->exportConverter)) {
        a->exportConverter = nullptr;
        return Mapped(err);
    }
    bool settingsGiven = false;
    if (t->highResolutionAudio) {
        BKArrayRef settings = nullptr;
        if (AskSource(t, t->trackID, FourCC("cdst"), &settings) == kErrNone && settings != nullptr) {
            // Settings count as given only when the converter accepts them; otherwise the cookie
            // and bit rate below still apply.
            settingsGiven = AudioConverterSetProperty(a->exportConverter, kSonorelConverterSettings, sizeof settings,
                                                      &settings) == kErrNone;
            // The array was handed over with the answer and is released here whether or not it was
            // accepted.
            BKRelease(settings);
        }
    }
    if (!settingsGiven && a->outputCookie != nullptr) {
        AudioConverterSetProperty(a->exportConverter, kSonorelConverterCompressionMagicCookie, a->outputCookieSize,
                                  a->outputCookie);
        AudioStreamBasicDescription now{};
        UInt32 size = sizeof now;
        if (AudioConverterGetProperty(a->exportConverter, kSonorelConverterCurrentOutputStreamDescription, &size,
                                      &now) == kErrNone) {
            // The cookie can alter the encoder's output format. The packet shape is taken over,
            // but the media was already made with the earlier sample rate, so a different rate
            // ends the export.
            if (now.mSampleRate != a->outputFormat.mSampleRate) return kErrParam;
            a->outputFormat = now;
        }
    }
    // The exporter's data rate when no settings of the source's own carried one; refused by the
    // encoder (a rate it cannot code at this sample rate and channel count), the export fails.
    if (!settingsGiven && a->encodeBitRate != 0) {
        const UInt32 bitRate = a->encodeBitRate;
        if (VYStatus err =
                AudioConverterSetProperty(a->exportConverter, kSonorelConverterEncodeBitRate, sizeof bitRate, &bitRate))
            return Mapped(err);
    }
    SetQuality(a->exportConverter, a->renderQuality);

    // Sizes.
    UInt32 packetSize = a->outputFormat.mBytesPerPacket;
    // Packets vary in size: the encoder is asked for its largest. If it does not say, packetSize
    // stays 0 and the default buffer size is used.
    if (packetSize == 0) {
        UInt32 size = sizeof packetSize;
        AudioConverterGetProperty(a->exportConverter, kSonorelConverterPropertyMaximumOutputPacketSize, &size,
                                  &packetSize);
    }
    const UInt32 framesPerPacket = std::max<UInt32>(a->outputFormat.mFramesPerPacket, 1);
    // Sample frames left in this slice at the output rate: 300 units at scale 600 are half a
    // second, so 22050 frames at 44100.
    const double left = t->sourceTimeScale > 0
                            ? double(t->chunkEndTime - t->currentTime) / t->sourceTimeScale * a->outputFormat.mSampleRate
                            : 0.0;
    // Adding framesPerPacket - 1 makes the later truncation round up: (22050 + 1023) / 1024 is
    // 22.5, so 22 packets. Nothing left, or a negative rest, gives 1.
    const double wanted = (left + framesPerPacket - 1) / framesPerPacket;
    // A slice of at most a few seconds; the cap keeps the buffers' size bounded for any slice.
    const UInt32 packets = wanted >= 1.0 ? static_cast<UInt32>(std::min(wanted, 1048576.0)) : 1;
    const UInt64 bufferBytes = packetSize != 0 ? UInt64{packets} * packetSize : kNuAudioDefaultBufferBytes;
    // The product is formed in 64 bits, so it cannot wrap before this limit is tested.
    if (bufferBytes > 0x7FFFFFFF) return kErrMemFull;
    if (bufferBytes != t->outputBufferBytes || a->outputBuffers.bufferList == nullptr) {
        if (VYStatus err = ReSizeAudioBuffer(&a->outputBuffers, &a->outputFormat, static_cast<UInt32>(bufferBytes)))
            return err;
        t->outputBufferBytes = static_cast<UInt32>(bufferBytes);
    }
    // The old array was sized for the previous packetsPerFill. Formats with a fixed packet size
    // leave the pointer null.
    DisposePtr(reinterpret_cast<Ptr>(t->packetDescriptions));
    t->packetDescriptions = nullptr;
    if (a->outputFormat.mBytesPerPacket == 0) {
        t->packetDescriptions = reinterpret_cast<SonorelStreamPacketDescription*>(
            NewPtrClear(static_cast<Size>(packets * sizeof(SonorelStreamPacketDescription))));
        if (t->packetDescriptions == nullptr) return kErrMemFull;
    }
    t->packetsPerFill = packets;

    // Clearing the mark lets HandSourceData pass on the waiting record, and the remembered seed is
    // what the next record is compared with. Left set, the state would return to 'need' at the
    // first pull.
    t->descriptionChanged = 0;
    t->lastDescriptionSeed = a->sourceParams.descriptionSeed;
    a->sourceFinished = 0;
    a->inputFinished = 0;
    t->soundState = kNuSoundStateMore;
    return kErrNone;
}

// One 'more' step: a fill, its bytes written and indexed, and the output position moved on by the
// frames made.
VYStatus AudioMore(NuOutputTrack* t, NuAudioExportState* a) {
    UInt32 packets = 0;
    if (VYStatus err = FillOutput(t, a, &packets)) return err;
    if (packets == 0) {
        // A fill that ends on a new source description leaves 'need' for the next step.
        if (t->soundState == kNuSoundStateMore) t->soundState = kNuSoundStateDone;
        return kErrNone;
    }
    UInt32 samples = 0;
    if (VYStatus err = WriteAndIndex(t, a, packets, &samples)) return err;
    t->outputSampleCount += samples;
    // The position follows the sound written, not the sound read, which runs ahead by what the
    // converters hold. 22050 frames at 44100 move it 300 units at scale 600.
    if (samples > 0) t->currentTime += NuSoundSamplesToSourceTime(samples, t->outputSampleRate, t->sourceTimeScale);
    // The slice is full and the caller gets control back; the state stays 'more', so the next
    // slice goes on with the same converters.
    if (t->currentTime >= t->chunkEndTime) t->chunkDone = 1;
    return kErrNone;
}

}  // namespace

// Fetches one record from the source into sourceParams and notes whether its format differs from
// the one the stages were built for. Used for the 'strt' step and by HandSourceData when no record
// is waiting.
VYStatus getSoundSourceData(NuOutputTrack* track) {
    NuOutputTrack* t = track;
    NuAudioExportState* a = NuAudioState(t);
    if (a == nullptr) return kErrMemFull;
    if (t->getDataProc == nullptr) return kErrParam;
    NuFillSoundRequest(t);
    const VYStatus err = t->getDataProc(t->refCon, &t->getDataParams);
    // The end of the source is reported as success with endOfSource set; callers have to look at
    // the flag, since no record was stored.
    if (err == kErrEOF) {
        a->endOfSource = 1;
        return kErrNone;
    }
    if (err) return err;
    SourceDataRequest& p = t->getDataParams;
    if (p.descriptionType != kNuSoundType || p.description == nullptr) return kErrParam;
    // The remembered seed moves on in BuildStages, not here, so the change stays noted until the
    // stages match the new format.
    t->descriptionChanged = p.descriptionSeed != t->lastDescriptionSeed;
    if (t->descriptionChanged) {
        // Replaces sourceFormat while the old converters are still open. HandSourceData stops on
        // descriptionChanged before bytes of the new format can reach them.
        if (VYStatus e = VYSoundDescriptionGetProperty(p.description, kSoundDescriptionPropertyClass,
                                                       kVYSoundDescStoredStreamDescription,
                                                       sizeof a->sourceFormat, &a->sourceFormat, nullptr))
            return e;
        UInt32 size = 0, flags = 0;
        if (VYSoundDescriptionGetPropertyInfo(p.description, kSoundDescriptionPropertyClass,
                                              kVYSoundDescChannelLayout, &size, &flags) == kErrNone &&
            size != 0) {
            // Read into a block of its own, so the earlier layout is replaced only after the new
            // one has arrived.
            auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(static_cast<Size>(size)));
            if (layout == nullptr) return kErrMemFull;
            if (VYStatus e = VYSoundDescriptionGetProperty(p.description, kSoundDescriptionPropertyClass,
                                                           kVYSoundDescChannelLayout, size, layout,
                                                           nullptr)) {
                DisposePtr(reinterpret_cast<Ptr>(layout));
                return e;
            }
            DisposePtr(reinterpret_cast<Ptr>(a->inputLayout));
            a->inputLayout = layout;
            a->inputLayoutSize = size;
        }
    }
    // Keeps a copy of the request, so HandSourceData can hand its data over later. The data
    // pointer is copied, not the sound.
    a->sourceParams = p;
    // Multiplied in 64 bits and capped below, so a large count cannot wrap to a small advance; a
    // negative duration counts as 0.
    const UInt64 samples = UInt64{p.actualSampleCount} * static_cast<UInt32>(std::max<TimeValue>(p.durationPerSample, 0));
    t->nextSourceTime += NuSoundSamplesToSourceTime(static_cast<UInt32>(std::min<UInt64>(samples, 0x7FFFFFFF)),
                                                    static_cast<UInt32>(a->sourceFormat.mSampleRate), t->sourceTimeScale);
    a->haveSourceData = 1;
    return kErrNone;
}

// Does one step of the state machine per call: 0, 'strt', 'need', then 'more' until the source
// ends. A format change leads from 'more' back to 'need'. The caller repeats until chunkDone is
// set or a status other than 0 comes back.
VYStatus runSpitMovieSoundAudioExport(NuOutputTrack* track) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    NuAudioExportState* a = NuAudioState(t);
    if (a == nullptr) return kErrMemFull;
    // A file position may be absent just in the states 0 and 'done'; the steps that can write need
    // it.
    if (t->soundFilePosition == nullptr && t->soundState != 0 && t->soundState != kNuSoundStateDone) return kErrParam;
    VYStatus err = kErrNone;
    switch (t->soundState) {
        case 0:
            t->soundState = kNuSoundStateStart;
            break;
        case kNuSoundStateStart:
            // The first record is needed before the stages can be built, as it brings the format.
            // Its data is kept for the first pull.
            err = getSoundSourceData(t);
            if (!err) {
                a->masterVolume = 1.0f;
                // A source without any sound ends here: it makes no track.
                t->soundState = a->endOfSource ? kNuSoundStateDone : kNuSoundStateNeed;
            }
            break;
        case kNuSoundStateNeed:
            err = BuildStages(t, a);
            break;
        case kNuSoundStateMore:
            err = AudioMore(t, a);
            break;
        case kNuSoundStateDone:
        default:
            t->chunkDone = 1;
            // Returns past NuNoteSoundFailure, so the normal end is not handed to it as a failure.
            return kErrEOF;
    }
    NuNoteSoundFailure(t, err);
    return err;
}

VYStatus ACExportConverterFillBufferDataProc(SonorelConverterRef, UInt32* packetCount, AudioBufferList* bufferList,
                                             SonorelStreamPacketDescription** descriptionsOut, void* state) {
    auto* a = static_cast<NuAudioExportState*>(state);
    // The packets handed over have a fixed size on both routes, so there are no descriptions to
    // give.
    if (descriptionsOut != nullptr) *descriptionsOut = nullptr;
    if (!a->useInputStage) return HandSourceData(a, packetCount, bufferList);

    // One pull is at most one mixer slice: asked for 4096 frames with a limit of 512, it hands
    // over 512 and the converter calls again.
    const UInt32 frames = std::min(*packetCount, a->maxFramesPerSlice);
    // Sized for a full slice, not for this request, because the buffers are kept for later pulls:
    // 4 bytes * 512 frames are 2048 bytes a channel.
    const UInt32 bytesPerBuffer = std::max<UInt32>(1, a->mixerInputFormat.mBytesPerPacket) * a->maxFramesPerSlice;
    if (a->mixerInputBuffers.bufferList == nullptr) {
        if (VYStatus err = SetupAudioBufferContainer(&a->mixerInputFormat, bytesPerBuffer, &a->mixerInputBuffers))
            return err;
    }
    // Once the input has ended no further fill of the input converter is tried; BuildStages clears
    // the mark for a new format.
    if (a->inputFinished) {
        ZeroAudioBufferList(bufferList, &a->mixerOutputFormat);
        *packetCount = 0;
        return kErrNone;
    }
    ReInitAudioBuffer(&a->mixerInputBuffers);
    UInt32 got = frames;
    // Decodes into the mixer's input buffers, pulling the source through
    // ACInputConverterFillBufferDataProc within this call.
    if (VYStatus err = AudioConverterFillComplexBuffer(a->inputConverter, ACInputConverterFillBufferDataProc, a, &got,
                                                       a->mixerInputBuffers.bufferList, nullptr)) {
        *packetCount = 0;
        return Mapped(err);
    }
    const UInt32 bytes = GetDataByteSize(&a->mixerInputBuffers, 0);
    // No sound means the source ended or its format changed; zero packets tell the export
    // converter that its input is over.
    if (bytes == 0 || got == 0) {
        ZeroAudioBufferList(bufferList, &a->mixerOutputFormat);
        a->inputFinished = 1;
        *packetCount = 0;
        return kErrNone;
    }
    // Holds the frame count to what the first buffer really contains: 1000 bytes are 250 frames of
    // 4 bytes.
    got = std::min(got, bytes / a->mixerInputFormat.mBytesPerFrame);
    AudioTimeStamp stamp{};
    stamp.mSampleTime = static_cast<Float64>(a->sampleTime);
    if (a->mixerBypass) {
        CopyAudioBufferList(a->mixerInputBuffers.bufferList, bufferList, false);
    } else {
        if (a->mixerOutputBuffers.bufferList == nullptr) {
            if (VYStatus err = SetupAudioBufferContainer(&a->mixerOutputFormat, bytesPerBuffer, &a->mixerOutputBuffers))
                return err;
        }
        ReInitAudioBuffer(&a->mixerOutputBuffers);
        AudioBufferList* out = a->mixerOutputBuffers.bufferList;
        // States how many bytes this render is to fill, since a short pull uses part of the
        // slice-sized buffers.
        for (UInt32 i = 0; i < out->mNumberBuffers; ++i)
            out->mBuffers[i].mDataByteSize = got * a->mixerOutputFormat.mBytesPerFrame;
        SonorelUnitRenderActionFlags flags = 0;
        // The mixer fetches its input through spitSoundMixerInputDataProc during the call, so
        // mixerInputBuffers must be filled before it.
        if (VYStatus err = SonorelUnitRender(a->mixerUnit, &flags, &stamp, 0, got, out)) {
            *packetCount = 0;
            return Mapped(err);
        }
        CopyAudioBufferList(out, bufferList, false);
    }
    // Moves on after a successful pull alone, so the time stamps given to the mixer run without
    // gaps or repeats.
    a->sampleTime += got;
    *packetCount = got;
    return kErrNone;
}

VYStatus ACInputConverterFillBufferDataProc(SonorelConverterRef, UInt32* packetCount, AudioBufferList* bufferList,
                                            SonorelStreamPacketDescription** descriptionsOut, void* state) {
    auto* a = static_cast<NuAudioExportState*>(state);
    if (descriptionsOut != nullptr) *descriptionsOut = nullptr;
    // Without an input stage the export converter reads the source itself; a second reader would
    // take its records.
    if (!a->useInputStage) {
        *packetCount = 0;
        return kErrParam;
    }
    return HandSourceData(a, packetCount, bufferList);
}

VYStatus spitSoundMixerInputDataProc(void* state, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                     UInt32, AudioBufferList* bufferList) {
    auto* a = static_cast<NuAudioExportState*>(state);
    const AudioBufferList* have = a->mixerInputBuffers.bufferList;
    // The buffer counts must match, as the copy goes channel by channel; the input was already
    // filled for this slice.
    if (bufferList == nullptr || have == nullptr || bufferList->mNumberBuffers != have->mNumberBuffers) return kErrParam;
    return CopyAudioBufferList(have, bufferList, false);
}

// Drains the export converter into the file, records its priming and closes the stages. At a
// format change sourceFinished is already set, so the pulls give no new sound and just what the
// converters still hold comes out.
VYStatus flushExportConverter(NuOutputTrack* track, TimeValue, DataHandler dataHandler, wide* filePosition) {
    if (track == nullptr) return kErrParam;
    NuOutputTrack* t = track;
    NuAudioExportState* a = t->audioExport;
    // Nothing is open, so nothing is left to drain; a second call ends here.
    if (a == nullptr || a->exportConverter == nullptr) return kErrNone;
    // Stored in the record because WriteAndIndex takes handler and position from there.
    t->soundDataHandler = dataHandler;
    t->soundFilePosition = filePosition;
    if (filePosition == nullptr) return kErrParam;
    for (;;) {
        UInt32 packets = 0;
        if (VYStatus err = FillOutput(t, a, &packets)) return err;
        // A fill without bytes shows that the encoder is empty.
        if (GetDataByteSize(&a->outputBuffers, 0) == 0) break;
        UInt32 samples = 0;
        if (VYStatus err = WriteAndIndex(t, a, packets, &samples)) return err;
        t->outputSampleCount += samples;
        // currentTime counts the source's scale, as every 'more' step moves it.
        if (samples > 0) t->currentTime += NuSoundSamplesToSourceTime(samples, t->outputSampleRate, t->sourceTimeScale);
        if (packets == 0) break;
    }
    // The encoder's priming (AAC's 1024 leading frames) is written ahead of the sound: the track's
    // edit leaves it out (NuStopSound).
    SonorelConverterPrimeInfo prime{0, 0};
    UInt32 primeSize = sizeof prime;
    // Asked after the last fill and before the converter is disposed; a converter that does not
    // answer counts as having no priming.
    if (AudioConverterGetProperty(a->exportConverter, kSonorelConverterPrimeInfo, &primeSize, &prime) != kErrNone)
        prime = {0, 0};
    t->primingFrames = prime.leadingFrames;
    t->remainderFrames = prime.trailingFrames;
    CloseAudioConverter(a);
    // The output buffers went with the stages; 0 makes the remembered capacity agree with that.
    t->outputBufferBytes = 0;
    return kErrNone;
}

// Releases the converters, mixer, layouts, buffers and cookies of the state, but not the state
// itself, its formats or its flags. Each member is cleared as it goes, so it can run on stages
// already closed or half built.
VYStatus CloseAudioConverter(NuAudioExportState* state) {
    if (state == nullptr) return kErrNone;
    NuAudioExportState* a = state;
    if (a->inputConverter != nullptr) {
        // When a dispose fails the pointer is kept and the rest is left in place, so a later call
        // can try again.
        if (VYStatus err = AudioConverterDispose(a->inputConverter)) return Mapped(err);
        a->inputConverter = nullptr;
    }
    CloseMixer(a);
    if (a->exportConverter != nullptr) {
        if (VYStatus err = AudioConverterDispose(a->exportConverter)) return Mapped(err);
        a->exportConverter = nullptr;
    }
    DisposePtr(reinterpret_cast<Ptr>(a->inputLayout));
    a->inputLayout = nullptr;
    a->inputLayoutSize = 0;
    DisposePtr(reinterpret_cast<Ptr>(a->outputLayout));
    a->outputLayout = nullptr;
    a->outputLayoutSize = 0;
    ClearAudioBufferContainer(&a->outputBuffers);
    ClearAudioBufferContainer(&a->mixerInputBuffers);
    ClearAudioBufferContainer(&a->mixerOutputBuffers);
    FreeBlock(&a->sourceCookie, &a->sourceCookieSize);
    FreeBlock(&a->outputCookie, &a->outputCookieSize);
    return kErrNone;
}

// Indexes packets that lie one after another from offset, joining neighbours of equal size into
// one record. Sizes of 300, 300 and 280 give two records: 600 bytes with 2 samples, then 280 bytes
// with 1.
VYStatus rAddMediaSampleReferences(Media media, const wide* offset, UInt32 packetCount,
                                   const SonorelStreamPacketDescription* packets, SInt32 durationPerPacket,
                                   Handle description, SInt16 sampleFlags, TimeValue64* sampleTime) {
    if (offset == nullptr || (packetCount != 0 && packets == nullptr)) return kErrParam;
    if (packetCount == 0) return kErrNone;
    // Keeps the size of the record block within a signed 32-bit value.
    if (packetCount > 0x7FFFFFFF / kSTSampleReference64Size) return kErrMemFull;
    // Room for the worst case, in which no two neighbours share a size and each packet needs its
    // own record.
    Ptr records = NewPtr(static_cast<Size>(packetCount * kSTSampleReference64Size));
    if (records == nullptr) return kErrMemFull;
    // The high half is widened before the shift, so offsets past 4 GB keep their upper bits.
    SInt64 at = (SInt64{offset->hi} << 32) | offset->lo;
    size_t count = 0;
    STSampleReference building{};
    for (UInt32 i = 0; i < packetCount; ++i) {
        const UInt32 size = packets[i].mDataByteSize;
        // A run holds equal packets, so its bytes divided by its samples give the size to match.
        // The sum is tested in 64 bits because a record's size field has 32; a run that would
        // exceed it is closed and a new one started.
        if (i != 0 && size == building.dataSize / std::max<UInt32>(building.numberOfSamples, 1) &&
            building.dataSize + UInt64{size} <= 0xFFFFFFFFu) {
            building.dataSize += size;
            building.numberOfSamples += 1;
        } else {
            // The run that just ended is stored before its successor replaces it; the first packet
            // has none before it.
            if (i != 0) STStoreSampleReference64(records, count++, building);
            building = {at, size, durationPerPacket, 1, static_cast<UInt16>(sampleFlags)};
        }
        // Runs for joined packets too, so the next run starts at its true file offset.
        at += size;
    }
    // The last run is still open when the loop ends; with at least one packet there is one to
    // store.
    STStoreSampleReference64(records, count++, building);
    const VYStatus err = AddMediaSampleReferences64(media, description, static_cast<SInt32>(count), records, sampleTime);
    // Released whether or not the references were accepted.
    DisposePtr(records);
    return err;
}
