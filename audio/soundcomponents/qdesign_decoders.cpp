// QDesign Music 1 and 2 decompressors: each GetSourceData decodes subframes from the held
// record's packets until at least 1024 sample frames are out.
#include <algorithm>
#include <cstring>

#include "audio/soundcomponents/qdesign_components.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "host/audio/qdesign/qdesign_kit.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

// Checks a configuration's words against the buffers it will drive, before anything is decoded or
// encoded with them. The sub test stands before spp % sub, so the remainder is never taken by
// zero. Since spp must be a multiple of sub, a packet divides into whole subframes, which the
// decoder's packet stepping relies on.
bool QDesignConfigFits(const QDesignConfig& c, UInt32 outputBytes, bool encoder) {
    const UInt32 channels = c.words[1], rate = c.words[2], spp = c.words[4], sub = c.words[5],
                 bytes = c.words[6];
    if (channels < 1 || channels > 2 || rate < 8000 || rate > 48000) return false;
    if (sub == 0 || spp == 0 || spp % sub != 0 || bytes == 0 || bytes > 0xFFFF || spp > 0xFFFF) return false;
    // Stereo with 4096 frames per packet fills the encoder's window exactly: 5 * 4096 * 2 * 2 =
    // 81920. For a decoder, a subframe may still start at 1023 frames, so 1023 + sub frames must
    // fit; 16384 bytes of stereo hold 4096 frames, which limits sub to 3073.
    if (encoder) {
        // Five packets in the window of 81920 bytes; one packet in the encoded-output buffer.
        return static_cast<UInt64>(5) * spp * channels * 2 <= 81920 && bytes <= outputBytes;
    }
    // A pull stops at the first subframe that reaches 1024 frames.
    return (static_cast<UInt64>(1023) + sub) * channels * 2 <= outputBytes;
}

// The 'QDCA' words of a 'wave' or 'evaw' list; shared by the three components.
VYStatus QDesignWalkWave(const void* list, OSType format, QDesignConfig& config, UInt32 outputBytes,
                      bool encoder, bool* configured);
// The callers here take a null handle as failure and return the status left in err.
Handle QDesignWaveHandle(OSType format, const QDesignConfig& config, VYStatus* err);
void QDesignInfoFromConfig(CompressionInfo& info, const QDesignConfig& config);
void QDesignCopyCompressionInfo(CompressionInfo* to, const CompressionInfo& from);

namespace {

// A minimum to reach, not a maximum: the last subframe may carry a pull past it.
constexpr SInt32 kPullFrames = 1024;

// State of one open decoder, used for both formats; music2 is fixed at open and picks the kit
// calls, the format code and the buffer size.
struct QDesignDecoderGlobals {
    SoundComponentFrame frame;
    bool music2 = false;
    QDesignDecoder kit = nullptr;
    QDesignConfig config{};
    SInt32 parameter = 1;
    QDesignInputRecord input{};
    QDesignOutputRecord outputRecord{};
    // True once KitInit has succeeded; stopping the source clears it, so the next start sets the
    // kit up again.
    bool initialised = false;
    // Handed to QDesignWalkWave when decompression parameters arrive. KitInit waits for it, so the
    // default configuration alone does not start the kit.
    bool configured = false;
    UInt32 bufferBytes = 0;
    UInt8* decoded = nullptr;  // 32768 bytes (QDMC) or 16384 (QDM2), after the record
};

// Starts the kit with the current configuration words; both kits report success as 0.
SInt32 KitInit(QDesignDecoderGlobals* g) {
    return g->music2 ? mcde_InitDecoder(g->kit, g->config.words, &g->parameter)
                     : lbInitDecoder_QDM1(g->kit, g->config.words);
}

VYStatus Open(ComponentInstance self, bool music2) {
    const UInt32 bytes = music2 ? 16384 : 32768;
    // One block holds the record and, right behind it, the sample buffer, so a single DisposePtr
    // frees both.
    void* block = NewPtrClear(static_cast<Size>(sizeof(QDesignDecoderGlobals) + bytes));
    if (!block) return MemErrorOr(kErrMemFull);
    auto* g = new (block) QDesignDecoderGlobals{};
    g->decoded = static_cast<UInt8*>(block) + sizeof(QDesignDecoderGlobals);
    g->bufferBytes = bytes;
    g->music2 = music2;
    // The storage is not attached yet at this point, so a failure has to undo the construction and
    // the block here; Close would have no record to work on.
    const SInt32 made = music2 ? mcde_AllocateDecoder(&g->kit) : lbAllocateDecoder_QDM1(&g->kit);
    if (made != 0) {
        g->~QDesignDecoderGlobals();
        DisposePtr(static_cast<Ptr>(block));
        return kErrMemFull;
    }
    SetComponentInstanceStorage(self, g);
    g->config = music2 ? kQDM2DefaultConfig : kQDMCDefaultConfig;
    CompressionInfo info{20, music2 ? kSoundFormatQDesign2 : kSoundFormatQDesign1, -1, 0, 0, 0, 2, 0};
    QDesignInfoFromConfig(info, g->config);
    SoundFrameInitDecompressor(g->frame, self, info);
    // These two must come after SoundFrameInitDecompressor, which replaces the whole output record
    // and would wipe them.
    g->frame.output.buffer = g->decoded;
    g->frame.output.sampleCount = static_cast<SInt32>(g->config.words[4]);
    return kErrNone;
}

VYStatus QDMCOpen(QDesignDecoderGlobals*, ComponentInstance self) {
    return Open(self, false);
}
VYStatus QDM2Open(QDesignDecoderGlobals*, ComponentInstance self) {
    return Open(self, true);
}

// Takes the instance apart in order: storage detached, kit freed, source component closed, then
// the record and its sample buffer released together.
VYStatus DecoderClose(QDesignDecoderGlobals* g, ComponentInstance self) {
    if (!g) return kErrParam;
    SetComponentInstanceStorage(self, nullptr);
    if (g->music2) {
        mcde_FreeDecoder(&g->kit);
    } else {
        lbFreeDecoder_QDM1(&g->kit);
    }
    SoundFrameClose(g->frame);
    g->~QDesignDecoderGlobals();
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}

VYStatus DecoderVersion(QDesignDecoderGlobals* g) {
    if (!g) return kErrParam;
    return static_cast<VYStatus>(kQDesignComponentVersion);
}

// The two decoders register only with a sound manager of version 3 or later.
VYStatus DecoderRegister(QDesignDecoderGlobals* g) {
    if (!g) return kErrParam;
    SInt32 response = 0;
    // All three conditions must hold: the query succeeds, its response has the bit of value 8, and
    // the top byte of the version is above 2. A version of 0x03100000 shifts down to 3 and passes.
    if (Gestalt(FourCC("snd "), &response) == kErrNone && (response & 8) && (SndSoundManagerVersion() >> 24) > 2)
        return 0;
    // A nonzero answer to the register request tells the Component Manager not to register the
    // component.
    return 1;
}

VYStatus DecoderSetSource(QDesignDecoderGlobals* g, SoundSource, ComponentInstance source) {
    if (!g) return kErrParam;
    g->frame.source = source;
    // The held record was handed out by the former source, so it must not outlive the change.
    g->frame.held = nullptr;
    if (!source) return kErrNone;
    // Asks the source for the compressed format, so that packets arrive here undecoded. The record
    // the source offers in return is not used; only its status is passed back.
    SoundComponentData want{};
    want.format = g->music2 ? kSoundFormatQDesign2 : kSoundFormatQDesign1;
    want.sampleSize = 16;
    SoundComponentData* actual = nullptr;
    return SoundComponentSetOutput(source, &want, &actual);
}

VYStatus DecoderSetOutput(QDesignDecoderGlobals* g, SoundComponentDataPtr requested,
                                 SoundComponentDataPtr* actual) {
    if (!g || !requested) return kErrParam;
    if (requested->format == kSoundFormatTwos && requested->sampleSize == 16) return kErrNone;
    // On refusal the caller gets this decoder's own output record, which shows the format it does
    // deliver.
    if (actual) *actual = &g->frame.output;
    return kErrParam;
}

VYStatus DecoderGetInfo(QDesignDecoderGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g) return kErrParam;
    if (selector == kSoundInfoCompressionInfo) {
        if (!info) return kErrParam;
        // The description is refreshed from the configuration on each request, so it follows
        // parameters that were set since the last one.
        QDesignInfoFromConfig(g->frame.info, g->config);
        QDesignCopyCompressionInfo(static_cast<CompressionInfo*>(info), g->frame.info);
        return kErrNone;
    }
    if (selector == kSoundInfoDecompressionParams) {
        if (!info) return kErrParam;
        VYStatus err = kErrNone;
        // The new handle passes to the caller; the decoder keeps no reference to it.
        Handle h =
            QDesignWaveHandle(g->music2 ? kSoundFormatQDesign2 : kSoundFormatQDesign1, g->config, &err);
        if (!h) return err;
        *static_cast<Handle*>(info) = h;
        return kErrNone;
    }
    return SoundFrameForwardGetInfo(g->frame, sourceID, selector, info);
}

VYStatus DecoderSetInfo(QDesignDecoderGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g) return kErrParam;
    if (selector == kSoundInfoCompressionInfo) {
        if (info) {
            QDesignCopyCompressionInfo(&g->frame.info, *static_cast<const CompressionInfo*>(info));
            // The size is set to 20 whatever the caller's record said, the same value Open gives
            // it.
            g->frame.info.recordSize = 20;
        }
        return kErrNone;
    }
    if (selector == kSoundInfoDecompressionParams) {
        if (!info) return kErrParam;
        // The walk writes into the live configuration. It is given this instance's buffer size,
        // 32768 or 16384 bytes, as its output limit, and the flag that later lets KitInit run.
        return QDesignWalkWave(info, g->music2 ? kSoundFormatQDesign2 : kSoundFormatQDesign1, g->config,
                               g->bufferBytes, false, &g->configured);
    }
    return SoundFrameForwardSetInfo(g->frame, sourceID, selector, info);
}

VYStatus DecoderPlaySourceBuffer(QDesignDecoderGlobals* g, SoundSource sourceID, SoundParamBlockPtr pb,
                                        SInt32 actions) {
    if (!g) return kErrParam;
    g->frame.output.sampleCount = 0;
    g->frame.held = nullptr;
    // Runs once per start, and only with parameters at hand. If the kit refuses, playing still
    // goes on, and GetSourceData then answers compressed data with zero frames.
    if (g->configured && !g->initialised && KitInit(g) == 0) g->initialised = true;
    if (!g->frame.source) return kErrNone;
    return SoundComponentPlaySourceBuffer(g->frame.source, sourceID, pb, actions);
}

VYStatus DecoderStopSource(QDesignDecoderGlobals* g, SInt16 count, SoundSource* sources) {
    if (!g) return kErrParam;
    g->frame.held = nullptr;
    g->frame.output.sampleCount = 0;
    // Makes the next start run KitInit again, so decoding does not continue from the state of the
    // stopped sound.
    g->initialised = false;
    if (!g->frame.source) return kErrNone;
    return SoundComponentStopSource(g->frame.source, count, sources);
}

// Replaces held only when the source returns a record; on an error the former pointer stays. The
// record remains the source's, and decoding uses it up in place.
VYStatus Fetch(QDesignDecoderGlobals* g) {
    SoundComponentData* got = nullptr;
    if (!g->frame.source) return kErrParam;
    if (VYStatus err = SoundComponentGetSourceData(g->frame.source, &got))
        return static_cast<VYStatus>(err);
    if (!got) return kErrParam;
    g->frame.held = got;
    return kErrNone;
}

// Each call either passes the source's record through or decodes from held into the instance's
// buffer. What is left of held stays for the next call.
VYStatus DecoderGetSourceData(QDesignDecoderGlobals* g, SoundComponentDataPtr* out) {
    if (!g || !out) return kErrParam;
    SoundComponentFrame& f = g->frame;
    if (!f.held) {
        if (VYStatus err = Fetch(g)) return err;
        // A second chance for Music 2, whose parameters may have come after PlaySourceBuffer;
        // Music 1 is started only there.
        if (g->music2 && g->configured && !g->initialised && KitInit(g) == 0) g->initialised = true;
        // The output is a plain SoundComponentData without the extended fields, so the flag that
        // announces them must not be copied.
        f.output.flags = f.held->flags & ~kExtendedSoundData;
        f.output.sampleRate = f.held->sampleRate;
        f.output.numChannels = f.held->numChannels;
    }
    if (f.held->sampleCount == 0)
        if (VYStatus err = Fetch(g)) return err;
    SoundComponentData* held = f.held;
    // Samples that are already 16-bit 'twos', and empty or bufferless records, go on to the caller
    // untouched. Letting go of held makes the next call fetch again.
    if (held->format == kSoundFormatTwos || !held->buffer || held->sampleCount == 0) {
        f.held = nullptr;
        *out = held;
        return kErrNone;
    }
    // As the frame's pull: compressed data without a valid byte count is refused, not trusted.
    if (SoundFrameHeldBytes(f) < 0) {
        f.held = nullptr;
        return kErrParam;
    }
    const UInt32 channels = g->config.words[1], spp = g->config.words[4], sub = g->config.words[5],
                 bytes = g->config.words[6];
    // The decoded samples are laid out by the configuration's channels: a record that says
    // otherwise would have them read wrongly.
    if (held->numChannels != static_cast<SInt16>(channels)) return kErrFormatUnsupported;
    // Whoever reads the output may advance its buffer pointer, as the loop below does with held,
    // so it is set back on each pull.
    f.output.buffer = g->decoded;
    f.output.sampleCount = 0;
    *out = &f.output;
    // Without a started kit the answer is success with zero frames. The zero tests also protect
    // the loop, which divides by spp and would never advance with a sub of 0.
    if (!g->initialised || sub == 0 || spp == 0) return kErrNone;
    const UInt8* start = held->buffer;
    // Read once, before the loop. The check below measures from start against this fixed count;
    // SoundFrameConsumeBytes lowers the record's own count meanwhile, and using that would deduct
    // consumed packets twice.
    const SInt32 have = SoundFrameHeldBytes(f);
    g->input = {bytes, held->buffer};
    // Bytes of one subframe: 256 stereo frames take 256 * 2 * 2 = 1024.
    g->outputRecord = {sub * channels * 2, g->decoded};
    // With a sub of 384 the count goes 384, 768, 1152 and stops after three subframes. A record
    // that runs out earlier gives a shorter result, which is still a success.
    while (f.output.sampleCount < kPullFrames && held->sampleCount > 0) {
        // The packet must lie inside what the record holds.
        if (have >= 0 && static_cast<size_t>(held->buffer - start) + bytes > static_cast<size_t>(have)) {
            // A count of zero gives up the incomplete packet and makes the next call fetch a new
            // record.
            held->sampleCount = 0;
            break;
        }
        // The same packet address is passed for each of its subframes; only the output address
        // moves on every turn.
        g->input.data = held->buffer;
        const SInt32 err = g->music2 ? mcde_DecodeSubFrame(g->kit, &g->input, &g->outputRecord)
                                     : lbDecodeSubFrame(g->kit, &g->input, &g->outputRecord);
        if (err != 0) break;
        f.output.sampleCount += static_cast<SInt32>(sub);
        g->outputRecord.data += g->outputRecord.bytes;
        held->sampleCount = std::max<SInt32>(held->sampleCount - static_cast<SInt32>(sub), 0);
        // A packet is used up when the remaining count is a multiple of spp. With spp 4096, sub
        // 256 and 8192 frames held, sixteen subframes leave 4096, and the pointer moves to the
        // second packet. This relies on records that hold whole packets.
        if (static_cast<UInt32>(held->sampleCount) % spp == 0) {
            held->buffer += bytes;
            // Keeps the record's byte count in step with its pointer, so that the next call checks
            // against what is really left.
            SoundFrameConsumeBytes(f, bytes);
        }
    }
    return kErrNone;
}

// This table and the next differ only in the open row, which decides music2 for the life of the
// instance.
constexpr SelectorEntry kQDMCSelectors[] = {
    ROW(ComponentRegister, DecoderRegister),
    ROW(ComponentVersion, DecoderVersion),
    CANDO,
    ROW(ComponentClose, DecoderClose),
    ROW(ComponentOpen, QDMCOpen),
    ROW(SoundComponentSetSource, DecoderSetSource),
    ROW(SoundComponentGetSourceData, DecoderGetSourceData),
    ROW(SoundComponentSetOutput, DecoderSetOutput),
    ROW(SoundComponentGetInfo, DecoderGetInfo),
    ROW(SoundComponentSetInfo, DecoderSetInfo),
    ROW(SoundComponentStopSource, DecoderStopSource),
    ROW(SoundComponentPlaySourceBuffer, DecoderPlaySourceBuffer),
};
constexpr SelectorEntry kQDM2Selectors[] = {
    ROW(ComponentRegister, DecoderRegister),
    ROW(ComponentVersion, DecoderVersion),
    CANDO,
    ROW(ComponentClose, DecoderClose),
    ROW(ComponentOpen, QDM2Open),
    ROW(SoundComponentSetSource, DecoderSetSource),
    ROW(SoundComponentGetSourceData, DecoderGetSourceData),
    ROW(SoundComponentSetOutput, DecoderSetOutput),
    ROW(SoundComponentGetInfo, DecoderGetInfo),
    ROW(SoundComponentSetInfo, DecoderSetInfo),
    ROW(SoundComponentStopSource, DecoderStopSource),
    ROW(SoundComponentPlaySourceBuffer, DecoderPlaySourceBuffer),
};
constexpr SelectorRange kQDesignRanges[] = {{6}, {9}};
// The tables are template arguments of DispatchFromTable, so they have to stay compile-time
// constants.
constexpr SelectorTable kQDMCTable{kQDMCSelectors, 5, kQDesignRanges};
constexpr SelectorTable kQDM2Table{kQDM2Selectors, 5, kQDesignRanges};

constexpr ComponentResourceSpec kQDesignResources[] = {
    {FourCC("snfo"), 1, kSoundComponentInfoResource, sizeof kSoundComponentInfoResource, true}};

}  // namespace

VYStatus QDMCDecoder_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kQDMCTable, SoundFrameSource>(params, storage);
}
VYStatus QDM2Decoder_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kQDM2Table, SoundFrameSource>(params, storage);
}

// The register flag makes the Component Manager send the register request, which DecoderRegister
// answers; without it the sound manager test would not run. The subtype is the format code this
// decoder asks its source for.
constinit const ComponentRegistration kQDMCDecoderRegistration{
    {kSoundDecompressorComponentType, kSoundFormatQDesign1, kVistrelManufacturer,
     kSoundComponentThreadSafe | kComponentWantsRegisterMessage, 0},
    QDMCDecoder_ComponentDispatch,
    "QDesign Music Decompressor",
    "Decodes QDesign Music 1 sound",
    kQDesignComponentVersion,
    kQDesignResources,
    {},
    "audio/soundcomponents",
};
constinit const ComponentRegistration kQDM2DecoderRegistration{
    {kSoundDecompressorComponentType, kSoundFormatQDesign2, kVistrelManufacturer,
     kSoundComponentThreadSafe | kComponentWantsRegisterMessage, 0},
    QDM2Decoder_ComponentDispatch,
    "QDesign Music 2 Decompressor",
    "Decodes QDesign Music 2 sound",
    kQDesignComponentVersion,
    kQDesignResources,
    {},
    "audio/soundcomponents",
};
