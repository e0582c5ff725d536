// The sound file exporter's export from a client's sound data source: the chunks its get-data
// procedure hands out, converted to the output format its get-property procedure (or the
// exporter's sample description) names, written after a placeholder header that is rewritten
// with the final sizes. Runs of chunks of one description share their converters; a new seed
// rebuilds them, and the file keeps its output format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "export/formats/sound/spit_sound_internal.h"
#include "export/formats/sound/sound_file_headers.h"
#include "export/utils/export_utils.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/component_types.h"
#include "host/sound/channel_layout.h"
#include "host/core/endian.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/memory/memory.h"
#include "host/sound/sound_manager.h"

namespace spitsound {

namespace {

// Wide form of the bad-selector status. The export paths compare only its low 16 bits, 0x8002, or
// -32766 as a signed word, so a handler returning either the wide or the short form is recognised.
constexpr VYStatus kErrBadComponentSelectorStatus = static_cast<VYStatus>(0x80008002);

// Fetches the next chunk into the request record; -39 sets end of data.
VYStatus Fetch(SpitSoundInstance* g, SpitSoundAudioConversion* c) {
    SourceDataRequest& r = c->request;
    // Saved before the record is cleared on the next line; otherwise the source would be asked
    // with seed 0 each time and the comparison with seedInUse would lose its basis at end of data.
    const SInt32 seed = r.descriptionSeed;
    r = SourceDataRequest{};
    r.recordSize = kSourceDataRequestShortSize;
    r.trackID = 1;
    r.sourceTimeScale = g->sourceTimeScale;
    r.requestedTime = static_cast<TimeValue>(c->sourceTime);
    r.durationPerSample = 1;
    r.descriptionSeed = seed;
    const VYStatus err = g->sourceDataProc(g->sourceRefCon, &r);
    if (err == kErrEOF) {
        c->endOfData = true;
        // End of data is reported as success with endOfData set, so callers must test the flag as
        // well as the status.
        return kErrNone;
    }
    if (err) return err;
    // Checked before dataPending is set, so a chunk that is not sound is never handed to a
    // converter.
    if (r.descriptionType != kSoundMediaType) return kErrParam;
    c->dataPending = true;
    return kErrNone;
}

// Hands the pending chunk of the run to a converter, by pointer.
VYStatus HandOverChunk(SpitSoundInstance* g, SpitSoundAudioConversion* c, UInt32* ioPackets, AudioBufferList* ioData) {
    if (ioData && ioData->mNumberBuffers) {
        ioData->mBuffers[0].mNumberChannels = c->sourceFormat.mChannelsPerFrame;
        ioData->mBuffers[0].mDataByteSize = 0;
        ioData->mBuffers[0].mData = nullptr;
    }
    *ioPackets = 0;
    // Once set, stop holds until BuildRun clears it, so a converter that asks again after the end
    // gets zero packets and causes no further fetch.
    if (c->stop) return kErrNone;
    VYStatus err = kErrNone;
    if (!c->dataPending && !c->endOfData) err = Fetch(g, c);
    // A chunk with a new seed ends the run but keeps dataPending set, so the next run starts with
    // that chunk and does not fetch another. The stop also covers end of data and a failed fetch,
    // whose status is returned.
    if (err || c->request.descriptionSeed != c->seedInUse || c->endOfData) {
        c->stop = true;
        return err;
    }
    // Packets of varying size have no bytes per packet to count them by: refused before dividing.
    if (c->sourceFormat.mBytesPerPacket == 0) return kErrParam;
    if (!ioData || !ioData->mNumberBuffers) return kErrParam;
    // The data is not copied here: the converter reads the source's own memory, and the next fetch
    // happens only when the converter comes back for more input.
    ioData->mBuffers[0].mData = c->request.dataPtr;
    ioData->mBuffers[0].mDataByteSize = c->request.dataSize;
    *ioPackets = c->request.dataSize / c->sourceFormat.mBytesPerPacket;
    // Clearing the flag makes the next call fetch. The time then moves on by whole packets: 4096
    // bytes of 16-bit stereo at 4 bytes per packet advance it by 1024, which is where the next
    // request starts.
    c->dataPending = false;
    c->sourceTime += *ioPackets;
    return kErrNone;
}

constexpr SonorelUnitPropertyID kMixerLastRenderError = 22;
constexpr UInt32 kDefaultLayoutBytes = 32;

// The mixer's listener for its last render error: read and not acted on.
void mixerAUPropertyListenerProc(void*, SonorelUnit unit, SonorelUnitPropertyID id, SonorelUnitScope scope,
                                 SonorelUnitElement element) {
    VYStatus last = 0;
    UInt32 size = sizeof last;
    SonorelUnitGetProperty(unit, id, scope, element, &last, &size);
}

// The mixer's render callback: the decoded buffers, handed over by pointer.
VYStatus spitSoundMixerInputDataProc(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                     UInt32, AudioBufferList* list) {
    auto* c = static_cast<SpitSoundAudioConversion*>(refCon);
    const AudioBufferList* have = c->decodedBuffers.bufferList;
    // Non-interleaved buffers hold one channel each, so a differing buffer count means the mixer's
    // input format and the decoded format disagree. The decoded buffers must already be filled,
    // which ExportInput does before it renders.
    if (!list || !have || list->mNumberBuffers != have->mNumberBuffers) return kErrParam;
    return CopyAudioBufferList(have, list, false);
}

// Makes a layout for one or two channels, and returns null for other counts or when memory is
// short, leaving *size untouched. SetGains then has no pair of layouts to map and falls back on
// the diagonal. The block is cleared, so a tag is all it carries.
AudioChannelLayout* TagLayout(UInt32 channels, UInt32* size) {
    if (channels != 1 && channels != 2) return nullptr;
    auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(kDefaultLayoutBytes));
    if (!layout) return nullptr;
    layout->mChannelLayoutTag = channels == 1 ? kSonorelChannelLayoutTag_Mono : kSonorelChannelLayoutTag_Stereo;
    *size = kDefaultLayoutBytes;
    return layout;
}

// Opens and sets up the matrix mixer from the decoded format onto the output's channel count.
VYStatus OpenMixer(SpitSoundAudioConversion* c) {
    if (c->mixer) CloseComponent(c->mixer);
    c->mixer = nullptr;
    // Only the channel count differs between the two sides: the mixer's output keeps the decoded
    // sample rate and float format, so no rate conversion happens in this stage.
    c->mixerOutputFormat = c->decodedFormat;
    c->mixerOutputFormat.mChannelsPerFrame = c->outputFormat.mChannelsPerFrame;
    const ComponentDescription looking{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer, kVistrelManufacturer, 0, 0};
    Component found = FindNextComponent(nullptr, &looking);
    if (!found || OpenAComponent(found, &c->mixer) != kErrNone || !c->mixer) {
        // A failed open leaves no usable instance, so the field is reset before returning and
        // later cleanup does not see a stale one.
        c->mixer = nullptr;
        return kErrCantOpenHandler;
    }
    SonorelUnit m = c->mixer;
    const UInt32 one = 1;
    // Bus counts come first, then the formats of bus 0 on each side, then the callback, and
    // initialisation last, because the formats and the callback apply to buses that must exist and
    // the unit is configured before it is initialised.
    VYStatus err = SonorelUnitSetProperty(m, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &one, 4);
    if (!err) err = SonorelUnitSetProperty(m, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0, &one, 4);
    if (!err)
        err = SonorelUnitSetProperty(m, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0, &c->decodedFormat,
                                     sizeof c->decodedFormat);
    if (!err)
        err = SonorelUnitSetProperty(m, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                     &c->mixerOutputFormat, sizeof c->mixerOutputFormat);
    if (err) return AudioServiceStatus(err);
    SonorelUnitAddPropertyListener(m, kMixerLastRenderError, mixerAUPropertyListenerProc, c);
    // The host's mixer pulls its input bus through that bus's own callback.
    SonorelUnitRenderCallbackRecord callback{spitSoundMixerInputDataProc, c};
    if ((err = SonorelUnitSetProperty(m, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0, &callback,
                                      sizeof callback)))
        return AudioServiceStatus(err);
    UInt32 frames = 0, size = sizeof frames;
    if ((err = SonorelUnitGetProperty(m, kSonorelUnitPropertyMaximumFramesPerSlice, kSonorelUnitScopeGlobal, 0, &frames,
                                      &size)))
        return AudioServiceStatus(err);
    // The slice limit becomes the working buffer size, so ExportInput never asks the mixer for
    // more frames than it accepts in one render. Buffers sized from the earlier value have to be
    // rebuilt after this.
    if (frames) c->framesPerBuffer = frames;
    return AudioServiceStatus(SonorelUnitInitialize(m));
}

// The mixer's gains: unity master, input and output gains, the crosspoints from the platform's mix
// map of the two layouts, else the diagonal (every input into a mono output made here). *identity:
// every non-zero crosspoint lies on the diagonal.
VYStatus SetGains(SpitSoundAudioConversion* c, bool* identity) {
    SonorelUnit m = c->mixer;
    const UInt32 inputs = c->decodedFormat.mChannelsPerFrame, outputs = c->mixerOutputFormat.mChannelsPerFrame;
    VYStatus err = SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                           kMatrixMixerMasterElement, c->masterGain, 0);
    // Each path through the matrix is scaled by master, input, crosspoint and output gains
    // together. With the input and output gains at 1, the crosspoints alone decide the mix, apart
    // from the master gain.
    for (UInt32 i = 0; !err && i < inputs; ++i)
        err = SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerInputChannelElement(i), 1.0f, 0);
    for (UInt32 j = 0; !err && j < outputs; ++j)
        err = SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                      MatrixMixerOutputChannelElement(j), 1.0f, 0);
    if (err) return AudioServiceStatus(err);
    bool madeMono = false;
    if (!c->outputLayout) {
        // A layout made here belongs to the conversion and is kept with its size. madeMono is set
        // only when this call made a one-channel layout, not when the source supplied one.
        c->outputLayout = TagLayout(outputs, &c->outputLayoutSize);
        madeMono = c->outputLayout && outputs == 1;
    }
    if (!c->sourceLayout) c->sourceLayout = TagLayout(inputs, &c->sourceLayoutSize);
    // Stored row by row with one row per input: the gain from input i to output j is at i *
    // outputs + j. For two inputs and one output, entries 0 and 1 are left and right into the
    // single output.
    std::vector<Float32> gains(size_t{inputs} * outputs, 0.0f);
    bool mapped = false;
    if (c->sourceLayout && c->outputLayout) {
        // The platform's answer is taken only if its size is exactly that of the table, for
        // example 8 bytes for two inputs into one output; otherwise the call that fills the table
        // could write past its end or leave part of it unset.
        AudioMixMapLayouts layouts{c->sourceLayout, c->outputLayout};
        UInt32 size = 0;
        if (AudioFormatGetPropertyInfo(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size) ==
                kErrNone &&
            size == gains.size() * sizeof(Float32)) {
            if ((err = AudioFormatGetProperty(kSonorelFormatProperty_MatrixMixMap, sizeof layouts, &layouts, &size,
                                              gains.data())))
                return AudioServiceStatus(err);
            mapped = true;
        }
    }
    if (!mapped)
        for (UInt32 i = 0; i < inputs; ++i)
            for (UInt32 j = 0; j < outputs; ++j) gains[size_t{i} * outputs + j] = madeMono || i == j ? 1.0f : 0.0f;
    *identity = true;
    for (UInt32 i = 0; i < inputs; ++i)
        for (UInt32 j = 0; j < outputs; ++j) {
            const Float32 g = gains[size_t{i} * outputs + j];
            if ((err = SonorelUnitSetParameter(m, kMatrixMixerParamVolume, kSonorelUnitScopeGlobal,
                                               MatrixMixerCrosspointElement(i, j), g, 0)))
                return AudioServiceStatus(err);
            // A single non-zero gain off the diagonal, such as right into left, is enough to make
            // the mix more than a pass-through.
            if (g != 0.0f && i != j) *identity = false;
        }
    return kErrNone;
}

// Input callback of the export converter. Without a mixer it passes source chunks straight on.
// With one, each call runs a nested pull: the decoder asks HandOverChunk for chunks, the mixer
// reads the decoded buffers through its render callback, and the mixed buffers go to the export
// converter.
VYStatus ExportInput(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                     SonorelStreamPacketDescription**, void* userData) {
    auto* c = static_cast<SpitSoundAudioConversion*>(userData);
    if (!c->useMixer) return HandOverChunk(c->instance, c, ioPackets, ioData);
    // Through the decoder: its float output handed on by pointer.
    if (!c->decodedBuffers.bufferList) {
        // Each channel has its own buffer of 4-byte floats, so frames times 4 is the size of one
        // buffer, whatever the channel count: 512 frames need 2048 bytes per channel.
        if (VYStatus err = SetupAudioBufferContainer(&c->decodedFormat, c->framesPerBuffer * 4, &c->decodedBuffers))
            return err;
    }
    *ioPackets = 0;
    // Once the decoder has given nothing, later calls answer with zero packets and do not run it
    // again; BuildRun clears the flag for the next run.
    if (c->decoderDrained) {
        ZeroAudioBufferList(ioData, &c->decodedFormat);
        return kErrNone;
    }
    // A converter overwrites the byte sizes with what it produced, so the buffers are set up again
    // before each fill; a short fill would otherwise shrink the room for the next one.
    ReInitAudioBuffer(&c->decodedBuffers);
    UInt32 frames = c->framesPerBuffer;
    auto decoderInput = [](SonorelConverterRef, UInt32* packets, AudioBufferList* data,
                           SonorelStreamPacketDescription**, void* user) -> VYStatus {
        auto* conv = static_cast<SpitSoundAudioConversion*>(user);
        return HandOverChunk(conv->instance, conv, packets, data);
    };
    VYStatus err = AudioConverterFillComplexBuffer(c->decoderConverter, decoderInput, c, &frames,
                                                   c->decodedBuffers.bufferList, nullptr);
    if (err) return AudioServiceStatus(err);
    // An empty fill is the decoder's end of run, reached after it has given out the frames it was
    // still holding. Nothing is rendered then, as there is no input to mix.
    if (frames == 0 || c->decodedBuffers.bufferList->mBuffers[0].mDataByteSize == 0) {
        c->decoderDrained = true;
        ZeroAudioBufferList(ioData, &c->decodedFormat);
        return kErrNone;
    }
    if (!ioData) return kErrParam;
    if (!c->sourceBuffers.bufferList) {
        if (VYStatus e = SetupAudioBufferContainer(&c->mixerOutputFormat, c->framesPerBuffer * 4, &c->sourceBuffers))
            return e;
    }
    ReInitAudioBuffer(&c->sourceBuffers);
    AudioBufferList* mixed = c->sourceBuffers.bufferList;
    // The render is told its capacity as exactly the frames just decoded, so a short last fill of
    // 100 frames gives 400 bytes per channel and no leftover samples from the slice before.
    for (UInt32 i = 0; i < mixed->mNumberBuffers; ++i) mixed->mBuffers[i].mDataByteSize = frames * 4;
    AudioTimeStamp stamp{};
    // The stamp continues where the last render ended, so the mixer sees one unbroken timeline;
    // two renders with the same time could be taken as the same slice. The count also runs on
    // across changes of description.
    stamp.mSampleTime = static_cast<Float64>(c->mixerSampleTime);
    SonorelUnitRenderActionFlags flags = 0;
    err = SonorelUnitRender(c->mixer, &flags, &stamp, 0, frames, mixed);
    c->mixerSampleTime += frames;
    if (err) return AudioServiceStatus(err);
    CopyAudioBufferList(mixed, ioData, false);
    *ioPackets = frames;
    return kErrNone;
}

// The source is asked about track 1, the same track that Fetch requests. With no property
// procedure the result is an error, which callers take as no answer and keep the value they
// already have.
VYStatus AskProperty(SpitSoundInstance* g, OSType property, void* value) {
    if (!g->sourcePropertyProc) return kErrParam;
    return g->sourcePropertyProc(g->sourceRefCon, 1, property, value);
}

// Builds the converters of a run from the request record's description.
VYStatus BuildRun(SpitSoundAudioConversion* c) {
    SoundDescriptionHandle d = reinterpret_cast<SoundDescriptionHandle>(c->request.description);
    if (!d) return kErrParam;
    if (VYStatus err = VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                                     kVYSoundDescStoredStreamDescription,
                                                     sizeof c->sourceFormat, &c->sourceFormat, nullptr))
        return err;
    // Refused before anything is built, since HandOverChunk counts packets by dividing the chunk's
    // bytes by this value. Compressed formats with packets of a fixed size pass.
    if (c->sourceFormat.mBytesPerPacket == 0) return kErrParam;
    UInt32 cookieSize = 0;
    // The old cookie describes the previous run's stream. It is dropped even if the new
    // description has none, so the new decoder cannot be given the wrong one.
    DisposePtr(static_cast<Ptr>(c->decoderCookie));
    c->decoderCookie = nullptr;
    c->decoderCookieSize = 0;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                          &cookieSize, nullptr) == kErrNone &&
        cookieSize) {
        c->decoderCookie = NewPtrClear(cookieSize);
        if (!c->decoderCookie) return kErrMemFull;
        c->decoderCookieSize = cookieSize;
        VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescCodecMagicCookie,
                                      cookieSize, c->decoderCookie, nullptr);
    }
    UInt32 layoutSize = 0;
    if (VYSoundDescriptionGetPropertyInfo(d, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                          &layoutSize, nullptr) == kErrNone &&
        layoutSize >= kSonorelChannelLayoutHeaderSize) {
        // Read into a fresh block first, so the layout already held is replaced only once the new
        // one has been fetched successfully.
        auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(layoutSize));
        if (!layout) return kErrMemFull;
        if (VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass, kVYSoundDescChannelLayout,
                                          layoutSize, layout, nullptr) == kErrNone) {
            DisposePtr(reinterpret_cast<Ptr>(c->sourceLayout));
            c->sourceLayout = layout;
            c->sourceLayoutSize = layoutSize;
        } else {
            DisposePtr(reinterpret_cast<Ptr>(layout));
        }
    }
    // From here the pending chunk counts as part of this run. Without this, HandOverChunk would
    // see a differing seed at once and the run would end without consuming its first chunk.
    c->seedInUse = c->request.descriptionSeed;
    c->stop = false;
    c->decoderDrained = false;
    AudioConverterDispose(c->decoderConverter);
    c->decoderConverter = nullptr;
    // Linear PCM with the output's channel count goes straight to the export converter. Anything
    // else, such as compressed sound or a stereo source for a mono file, is first decoded to float
    // and then mixed to the output's channels.
    const bool direct = c->sourceFormat.mFormatID == kSonorelFormatLinearPCM &&
                        c->sourceFormat.mChannelsPerFrame == c->outputFormat.mChannelsPerFrame;
    c->useMixer = !direct;
    if (!direct) {
        AudioStreamBasicDescription& f = c->decodedFormat;
        f = AudioStreamBasicDescription{};
        f.mSampleRate = c->sourceFormat.mSampleRate;
        f.mFormatID = kSonorelFormatLinearPCM;
        f.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
        // With non-interleaved data, a packet and a frame describe one channel only, so both are 4
        // bytes however many channels there are.
        f.mBytesPerPacket = f.mBytesPerFrame = 4;
        f.mFramesPerPacket = 1;
        f.mBitsPerChannel = 32;
        f.mChannelsPerFrame = c->sourceFormat.mChannelsPerFrame;
        c->mixerOutputFormat = f;
        if (VYStatus err = AudioConverterNew(&c->sourceFormat, &f, &c->decoderConverter)) {
            c->decoderConverter = nullptr;
            return AudioServiceStatus(err);
        }
        // The cookie is given before any input is pulled, because a decoder that needs it cannot
        // interpret the first packet without it.
        if (c->decoderCookie)
            AudioConverterSetProperty(c->decoderConverter, kSonorelConverterDecompressionMagicCookie,
                                      c->decoderCookieSize, c->decoderCookie);
        AudioConverterSetProperty(c->decoderConverter, kSonorelConverterSampleRateConverterQuality, 4,
                                  &c->renderQuality);
        if (c->decodedBuffers.bufferList && c->decodedBuffers.bufferList->mNumberBuffers != f.mChannelsPerFrame)
            ClearAudioBufferContainer(&c->decodedBuffers);
        ClearAudioBufferContainer(&c->sourceBuffers);
        if (VYStatus err = OpenMixer(c)) return err;
        // OpenMixer may have changed framesPerBuffer, so buffers of the old size are discarded;
        // ExportInput allocates new ones on its next call. The mixed buffers were already cleared
        // above.
        if (c->decodedBuffers.bufferList) ClearAudioBufferContainer(&c->decodedBuffers);
        bool identity = false;
        if (VYStatus err = SetGains(c, &identity)) return err;
        // An identity of equal counts over linear PCM needs neither mixer nor decoder.
        if (identity && c->sourceFormat.mChannelsPerFrame == c->outputFormat.mChannelsPerFrame &&
            c->sourceFormat.mFormatID == kSonorelFormatLinearPCM) {
            CloseComponent(c->mixer);
            c->mixer = nullptr;
            AudioConverterDispose(c->decoderConverter);
            c->decoderConverter = nullptr;
            c->useMixer = false;
        }
    }
    // Built last, after useMixer and the mixer's output format are settled, because those decide
    // what the converter will be fed.
    return BuildNewExportConverter(c);
}

// The export on the audio converters.
VYStatus Run(SpitSoundInstance* g, Handle dataRef, OSType dataRefType) {
    g->progressOpen = false;
    g->durationValue = 0;
    g->durationScale = 0;
    g->bytesWritten = g->framesWritten = 0;
    if (!g->sourceAdded || !dataRef || !dataRefType) return kErrParam;
    // Cleared memory gives every converter, buffer and layout field a null start, which the tests
    // for existing buffers and layouts rely on.
    auto* c = reinterpret_cast<SpitSoundAudioConversion*>(NewPtrClear(sizeof(SpitSoundAudioConversion)));
    if (!c) return kErrMemFull;
    c->framesPerBuffer = kDefaultFramesPerBuffer;
    c->renderQuality = kDefaultRenderQuality;
    c->masterGain = 1.0f;
    c->instance = g;
    c->request.descriptionSeed = 0;
    if (g->currentDescription && g->descriptionV2) c->outputFormat = g->outputBasicDescription;
    VYStatus err = kErrNone;
    bool progress = false;
    SoundDescriptionHandle output = nullptr;
    DataHandler dh = nullptr;
    SInt32 headerStart = 0, headerLength = 0;
    if (g->sourcePropertyProc) {
        // Asked after the exporter's own description has been copied in, so a source that answers
        // overrides it and one that does not leaves it standing.
        AskProperty(g, FourCC("osbd"), &c->outputFormat);
        UInt32 size = 0;
        // Variable-sized properties take two questions, first the size and then the contents, so
        // the block can be allocated in between. The encoder's cookie below follows the same
        // pattern.
        if (AskProperty(g, FourCC("clsz"), &size) == kErrNone && size) {
            c->outputLayout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(size));
            if (c->outputLayout) {
                c->outputLayoutSize = size;
                AskProperty(g, FourCC("clay"), c->outputLayout);
            }
        }
        size = 0;
        if (AskProperty(g, FourCC("mcsz"), &size) == kErrNone && size) {
            c->encoderCookie = NewPtrClear(size);
            if (c->encoderCookie) {
                c->encoderCookieSize = size;
                AskProperty(g, FourCC("kuki"), c->encoderCookie);
            }
        }
        AskProperty(g, FourCC("qlty"), &c->renderQuality);
    }
    if (g->sourcePropertyProc) {
        TimeRecord d{};
        if (AskProperty(g, FourCC("dura"), &d) == kErrNone) {
            g->durationScale = d.scale;
            // A negative duration becomes 0, and progress then stays off. This matters because the
            // duration is later used as a divisor.
            g->durationValue = std::max<TimeValue>(g->durationValue, static_cast<TimeValue>(d.value.lo));
            progress = g->progressProc && d.scale > 0 && g->durationValue > 0;
        }
    }
    if (c->outputFormat.mFormatID != kSonorelFormatLinearPCM) c->outputFormat.mFormatFlags = 0;
    // The same description serves both the first header and the final one, so what precedes the
    // sound data is described alike both times.
    err = VYSoundDescriptionCreate(&c->outputFormat, c->outputLayout, c->outputLayoutSize, c->encoderCookie,
                                   c->encoderCookieSize, kSoundDescriptionKindMovieVersion2, &output);
    if (!err) err = OpenWriteHandler(dataRef, dataRefType, &dh);
    if (!err) {
        // A handler without the flagged call reports a bad selector, and the plain call is tried
        // instead. An existing file is accepted too: the duplicate-name status is cleared and
        // writing goes on behind what the file holds.
        err = DataHCreateFileWithFlags(dh, kExporterCreator, false, 1);
        if (static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelectorStatus))
            err = DataHCreateFile(dh, kExporterCreator, false);
        if (err == kErrDuplicateName) err = kErrNone;
    }
    if (!err) {
        DataHSetOrvaneOSFileType(dh, g->fileType);
        err = DataHOpenForWrite(dh);
    }
    if (!err) {
        wide size{};
        err = rGetFileSize64(dh, &size);
        if (!err && WideToInt64(size) > INT32_MAX) err = kErrValueTooLargeFor32;
        // The export starts at the present end of the file. If it holds 1000 bytes and the header
        // takes 44, the sound data begins at 1044. The size must fit in 32 bits because the header
        // offset does.
        headerStart = static_cast<SInt32>(WideToInt64(size));
    }
    if (!err) {
        SInt32 offset = headerStart;
        err = WriteFileHeader(g->fileType, dh, &offset, output, 0);
        headerLength = offset - headerStart;
        c->writeOffset = offset;
    }
    if (!err && progress) {
        err = g->progressProc(nullptr, 0, 12, 0, g->progressRefCon);
        // Set only when the opening call succeeded; the update and closing calls both depend on
        // it.
        g->progressOpen = err == kErrNone;
    }
    if (!err) {
        // The first chunk is fetched ahead of the loop because BuildRun needs its description. A
        // source that ends at once with no data is an error, not an empty sound file.
        err = Fetch(g, c);
        if (!err && c->endOfData && c->request.dataSize == 0) err = kErrParam;
    }
    while (!err && !c->endOfData) {
        // A run finishes at a new seed or at end of data, so meeting the same seed again would
        // mean no progress; failing here keeps the loop from repeating.
        if (c->convertersBuilt && c->request.descriptionSeed == c->seedInUse) {
            err = kErrParam;
            break;
        }
        if ((err = BuildRun(c))) break;
        c->convertersBuilt = true;
        // Counts all fills of this run that produced nothing while the source had not ended, not
        // just consecutive ones, so a converter that never delivers cannot hold the loop for ever.
        UInt32 empty = 0;
        for (;;) {
            if (!c->outputBuffers.bufferList) {
                // PCM has a fixed packet size, while an encoder may state 0 there and give a
                // maximum instead; the larger of the two is used. At 4 bytes per packet, 1024
                // packets need 4096 bytes, enough for everything requested below.
                const UInt32 perPacket = std::max(c->outputFormat.mBytesPerPacket, c->maxOutputPacketSize);
                if ((err = SetupAudioBufferContainer(&c->outputFormat, c->framesPerBuffer * perPacket,
                                                     &c->outputBuffers)))
                    break;
            }
            ReInitAudioBuffer(&c->outputBuffers);
            UInt32 packets = c->framesPerBuffer;
            err = AudioConverterFillComplexBuffer(c->exportConverter, ExportInput, c, &packets,
                                                  c->outputBuffers.bufferList, nullptr);
            if (err) {
                err = AudioServiceStatus(err);
                break;
            }
            const UInt32 bytes = c->outputBuffers.bufferList->mBuffers[0].mDataByteSize;
            if (bytes) {
                // Tested before the write, so the file never receives data whose total the final
                // header could not state.
                if (!SoundDataFitsHeader(static_cast<UInt32>(headerLength), g->bytesWritten, bytes)) {
                    err = kErrValueTooLargeFor32;
                    break;
                }
                wide at = Int64ToWide(c->writeOffset);
                if ((err = rDataHWrite(dh, static_cast<Ptr>(c->outputBuffers.bufferList->mBuffers[0].mData), &at,
                                       static_cast<SInt32>(bytes))))
                    break;
                c->writeOffset += bytes;
                g->bytesWritten += bytes;
                g->framesWritten += packets;
            } else if (c->endOfData || c->request.descriptionSeed != c->seedInUse) {
                // The end of a run is acted on only when a fill comes back empty. Until then the
                // converter may still hold sound from earlier chunks, which has to be written
                // before its replacement is built.
                break;
            } else if (++empty > kMaxEmptyConversions) {
                err = kErrParam;
                break;
            }
            if (g->progressOpen) {
                // Progress follows the frames written. For 88200 frames at 44100 and a duration
                // scale of 600, the time becomes 1200; out of a duration of 2400, (1200 << 16) /
                // 2400 is 32768, one half in 16.16 fixed point. The cap keeps rounding or extra
                // output from going above 1.0.
                TimeRecord t{Int64ToWide(g->framesWritten), static_cast<VYTimeScale>(c->outputFormat.mSampleRate),
                             nullptr};
                ConvertTimeScale(&t, g->durationScale);
                const SInt64 done = std::min<SInt64>(WideToInt64(t.value), g->durationValue);
                const Fixed fraction = static_cast<Fixed>((done << 16) / g->durationValue);
                // A non-zero answer ends the export with that status, and the provisional header
                // is then left as it was written.
                if ((err = g->progressProc(nullptr, 1, 12, fraction, g->progressRefCon))) break;
            }
        }
        if (err) break;
        // A seed change leaves the new chunk pending for the next run.
        if (c->endOfData) break;
    }
    if (!err) {
        // AIFF chunks occupy an even number of bytes. The pad byte is not added to bytesWritten,
        // so 1001 bytes of sound are stated as 1001 although 1002 are stored.
        if (g->fileType == kFileTypeAIFF && (g->bytesWritten & 1)) {
            UInt8 pad = 0;
            wide at = Int64ToWide(c->writeOffset);
            err = rDataHWrite(dh, reinterpret_cast<Ptr>(&pad), &at, 1);
        }
        // Back to the first header's position, so the final one overwrites it in place, this time
        // with the real byte count.
        SInt32 offset = headerStart;
        if (!err) err = WriteFileHeader(g->fileType, dh, &offset, output, g->bytesWritten);
    }
    FreeAudioConversion(c);
    DisposeHandle(output);
    if (dh) {
        DataHCloseForWrite(dh);
        CloseComponent(dh);
    }
    // Also sent after a failure, so a progress display that was opened is closed. Its answer is
    // ignored and cannot replace the export's own result.
    if (g->progressOpen) g->progressProc(nullptr, 2, 12, 0, g->progressRefCon);
    g->progressOpen = false;
    return static_cast<SInt16>(err);
}

}  // namespace

VYStatus SpitSoundFromProceduresToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType) {
    // The two paths share the fields of the instance for progress and totals, and each sets them
    // up for itself.
    if (!g->highResolution) return SpitSoundV1FromProceduresToDataRef(g, dataRef, dataRefType);
    return Run(g, dataRef, dataRefType);
}

namespace {

constexpr UInt32 kClassicBufferBytes = 32768;

}  // namespace

// Runs the export through the Sound Manager's converter, one source chunk at a time. A new seed
// flushes the converter and opens another with the same output settings; end of data flushes the
// last one, after which the header is rewritten with the totals.
VYStatus SpitSoundV1FromProceduresToDataRef(SpitSoundInstance* g, Handle dataRef, OSType dataRefType) {
    SoundConverterOutput o;
    // These names refer to the members of o, so a change to format below also reaches both header
    // writes, which take o itself.
    auto& [rate, channels, bits, format, params] = o;
    if (!g->sourceAdded || !dataRef || !dataRefType) return kErrParam;
    g->progressOpen = false;
    g->durationValue = 0;
    g->durationScale = 0;
    g->bytesWritten = g->framesWritten = 0;
    if (g->currentDescription) ReadSoundConverterOutput(g->descriptionV1, g->fileType, &o);
    bool progress = false;
    if (g->sourcePropertyProc) {
        AskSoundConverterOutput([g](OSType property, void* value) { return AskProperty(g, property, value); },
                                g->fileType, &o);
        TimeRecord d{};
        if (AskProperty(g, FourCC("dura"), &d) == kErrNone) {
            g->durationScale = d.scale;
            g->durationValue = std::max<TimeValue>(g->durationValue, static_cast<TimeValue>(d.value.lo));
            progress = g->progressProc && d.scale > 0 && g->durationValue > 0;
        }
    }
    // Raw samples are 8-bit by convention, so 16-bit output needs a format that states its byte
    // order: little-endian for WAVE, big-endian otherwise. This has to precede the first header,
    // which records the format.
    if (format == kSoundFormatRaw && bits == 16) format = g->fileType == kFileTypeWAVE ? kSoundFormatSowt : kSoundFormatTwos;
    VYStatus err = kErrNone;
    DataHandler dh = nullptr;
    SInt32 headerStart = 0, headerLength = 0;
    SInt64 writeOffset = 0;
    SoundConverter converter = nullptr;
    Ptr output = nullptr;
    SoundDescriptionHandle copy = nullptr;
    Handle wave = nullptr;
    SInt32 seed = 0;
    bool haveSeed = false;
    SoundConverterChunk fill{};
    SourceDataRequest r{};
    TimeValue requested = 0;
    err = OpenWriteHandler(dataRef, dataRefType, &dh);
    if (!err) {
        err = DataHCreateFileWithFlags(dh, kExporterCreator, false, 1);
        if (static_cast<SInt16>(err) == static_cast<SInt16>(kErrBadComponentSelectorStatus))
            err = DataHCreateFile(dh, kExporterCreator, false);
        if (err == kErrDuplicateName) err = kErrNone;
    }
    if (!err) {
        DataHSetOrvaneOSFileType(dh, g->fileType);
        err = DataHOpenForWrite(dh);
    }
    if (!err) {
        wide size{};
        err = rGetFileSize64(dh, &size);
        if (!err && WideToInt64(size) > INT32_MAX) err = kErrValueTooLargeFor32;
        headerStart = static_cast<SInt32>(WideToInt64(size));
    }
    if (!err) {
        SInt32 offset = headerStart;
        err = WriteSoundConverterHeader(g->fileType, dh, &offset, o, 0, 0);
        headerLength = offset - headerStart;
        writeOffset = offset;
    }
    if (!err && progress) {
        err = g->progressProc(nullptr, 0, 12, 0, g->progressRefCon);
        g->progressOpen = err == kErrNone;
    }
    // Writes converter output, keeping what the header can state.
    auto emit = [&](UInt32 bytes, UInt32 frames) -> VYStatus {
        if (!bytes) return kErrNone;
        // The totals move only after a successful write, so the offset and counts always match the
        // data that went out.
        if (!SoundDataFitsHeader(static_cast<UInt32>(headerLength), g->bytesWritten, bytes)) return kErrValueTooLargeFor32;
        wide at = Int64ToWide(writeOffset);
        if (VYStatus e = rDataHWrite(dh, output, &at, static_cast<SInt32>(bytes))) return e;
        writeOffset += bytes;
        g->bytesWritten += bytes;
        g->framesWritten += frames;
        return kErrNone;
    };
    auto endConverter = [&]() -> VYStatus {
        // Takes the converter by address and is also called before the first one has been opened.
        // Whatever it still produces goes through emit and so is counted and checked like other
        // output.
        return EndSoundConversion(&converter, output, emit);
    };
    while (!err) {
        r = SoundSourceRequest(g->sourceTimeScale, requested);
        const VYStatus got = g->sourceDataProc(g->sourceRefCon, &r);
        if (got == kErrEOF) {
            err = endConverter();
            break;
        }
        if (got) {
            err = got;
            break;
        }
        if (r.descriptionType != kSoundMediaType || !r.description) {
            err = kErrParam;
            break;
        }
        // The flag is needed because seed starts at 0, and a source whose first seed is 0 would
        // otherwise look unchanged and get no converter.
        if (!haveSeed || r.descriptionSeed != seed) {
            haveSeed = true;
            seed = r.descriptionSeed;
            DisposeHandle(copy);
            copy = nullptr;
            const Size size = GetHandleSize(r.description);
            // The fixed fields are read by offset below, so a handle shorter than the version 0
            // part is refused before any of them is touched.
            if (size < static_cast<Size>(kSoundDescriptionV0Size)) {
                err = kErrParam;
                break;
            }
            // The version is the 16-bit field at offset 16. Version 0 is copied as it is, and
            // later versions are converted to version 1; both keep the basic fields at the same
            // offsets, so one set of reads serves them.
            if (static_cast<SInt16>(LoadBE16(reinterpret_cast<UInt8*>(*r.description) + 16)) <= 0) {
                copy = NewHandle(kSoundDescriptionV0Size);
                if (!copy) {
                    err = kErrMemFull;
                    break;
                }
                std::memcpy(*copy, *r.description, kSoundDescriptionV0Size);
            } else {
                UInt32 hs = sizeof copy;
                if ((err = VYConvertSoundDescription(&r.description, &copy, kSoundDescriptionKind,
                                                     kSoundDescriptionKindVersion1, sizeof r.description, &hs)))
                    break;
            }
            // The old converter is emptied before its replacement is opened, so the tail of the
            // previous sound lands in the file ahead of the new one.
            if ((err = endConverter())) break;
            const auto* p = reinterpret_cast<const UInt8*>(*copy);
            SoundComponentData in{};
            in.format = LoadBE32(p + 4);
            in.numChannels = static_cast<SInt16>(LoadBE16(p + 24));
            in.sampleSize = static_cast<SInt16>(LoadBE16(p + 26));
            // The rate is 16.16 fixed point: 44100 is stored as 0xAC440000.
            in.sampleRate = LoadBE32(p + 32);
            // Raw 16-bit input is read as signed big-endian, the same reading of the raw format
            // that the output side makes for files other than WAVE.
            if (in.format == kSoundFormatRaw && in.sampleSize == 16) in.format = kSoundFormatTwos;
            // Packets of varying size (compression ID -2) have no fixed size to count them by.
            if (static_cast<SInt16>(LoadBE16(p + 28)) == kSoundVariableCompression) {
                err = kErrParam;
                break;
            }
            SoundComponentData out{};
            out.flags = 0x80;
            out.format = format;
            out.numChannels = channels;
            out.sampleSize = bits;
            out.sampleRate = rate;
            if ((err = SoundConverterOpen(&in, &out, &converter))) {
                converter = nullptr;
                break;
            }
            DisposeHandle(wave);
            wave = nullptr;
            // Taken from the source's own description, because a version 0 copy holds just the
            // fixed part and would have lost any extension.
            GetSoundDescriptionExtension(r.description, &wave, kSoundExtensionWave);
            SetSoundConverterParams(converter, wave, params);
            // Allocated with the first converter and reused by later ones, since the size does not
            // depend on the format.
            if (!output && !(output = NewPtrClear(kClassicBufferBytes))) {
                err = kErrMemFull;
                break;
            }
            if ((err = SoundConverterBeginConversion(converter))) break;
        }
        LoadSoundConverterChunk(&fill, r);
        if ((err = ConvertSoundConverterChunk(converter, &fill, output, kClassicBufferBytes, emit))) break;
        // The next request starts where this chunk ended, in units of the source's time scale:
        // 1024 samples of duration 1 move it on by 1024.
        requested += static_cast<TimeValue>(r.actualSampleCount * static_cast<UInt32>(r.durationPerSample));
        if (g->progressOpen) {
            // Progress here is measured by the source time consumed, not by the frames written, so
            // it needs no knowledge of the output rate.
            TimeRecord t{Int64ToWide(requested), g->sourceTimeScale, nullptr};
            ConvertTimeScale(&t, g->durationScale);
            const SInt64 done = std::min<SInt64>(WideToInt64(t.value), g->durationValue);
            if ((err = g->progressProc(nullptr, 1, 12, static_cast<Fixed>((done << 16) / g->durationValue),
                                       g->progressRefCon)))
                break;
        }
    }
    if (!err) {
        // Padding is done at the end of the data and the byte count passed to the header stays
        // without it. The final header also gets the frame count, which was 0 in the first one.
        err = PadSoundConverterData(g->fileType, dh, writeOffset, g->bytesWritten);
        SInt32 offset = headerStart;
        if (!err)
            err = WriteSoundConverterHeader(g->fileType, dh, &offset, o, g->bytesWritten,
                                            static_cast<SInt32>(g->framesWritten));
    }
    if (dh) {
        DataHCloseForWrite(dh);
        CloseComponent(dh);
    }
    // After an error the converter may still be open, so it is closed here, and the parameter
    // handle it was configured with is released after it.
    SoundConverterClose(converter);
    DisposeHandle(params);
    DisposeHandle(wave);
    DisposePtr(output);
    DisposeHandle(copy);
    if (g->progressOpen) g->progressProc(nullptr, 2, 12, 0, g->progressRefCon);
    g->progressOpen = false;
    return static_cast<SInt16>(err);
}

}  // namespace spitsound
