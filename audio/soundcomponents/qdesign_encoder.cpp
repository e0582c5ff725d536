// QDesign Music 2 compressor: fills a window of five packets of 16-bit samples from its source
// and encodes one packet per GetSourceData.
#include <algorithm>
#include <cstring>

#include "audio/soundcomponents/qdesign_components.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "host/audio/qdesign/qdesign_kit.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

VYStatus QDesignWalkWave(const void* list, OSType format, QDesignConfig& config, UInt32 outputBytes,
                      bool encoder, bool* configured);
Handle QDesignWaveHandle(OSType format, const QDesignConfig& config, VYStatus* err);
void QDesignInfoFromConfig(CompressionInfo& info, const QDesignConfig& config);
void QDesignCopyCompressionInfo(CompressionInfo* to, const CompressionInfo& from);

namespace {

// Must agree with the 81920 that QDesignConfigFits tests against: five stereo packets of 4096
// frames at two bytes a sample.
constexpr UInt32 kWindowBytes = 81920;
// Upper limit for one encoded packet; it is passed to QDesignWalkWave as the output size when
// parameters are set.
constexpr UInt32 kEncodedBytes = 2048;
constexpr SInt16 kOptionsDialogID = -18917;

// State of one open compressor. The sample window and the packet buffer lie inside the record, so
// they are allocated and freed with it.
struct QDesignEncoderGlobals {
    ComponentInstance self = nullptr;
    // Set by SetSource and closed together with this component.
    ComponentInstance source = nullptr;
    SoundComponentData* held = nullptr;
    // Counts frames, not samples: in stereo, frame 4096 starts at window index 8192.
    UInt32 buffered = 0;  // sample frames in the window
    SInt16 window[kWindowBytes / 2] = {};
    SoundComponentData output{};
    UInt8 encoded[kEncodedBytes] = {};
    CompressionInfo info{};
    QDesignEncoder kit = nullptr;
    QDesignConfig config = kQDM2DefaultConfig;
    QDesignEncoderParameters parameters{1.0f, 0, 0.5f, 0.5f, 35};
    QDesignOutputRecord kitOutput{};
    QDesignInputRecord kitInput{};
    bool initialised = false;
};

// Handed to DispatchFromTable to find the source; it accepts null storage, as there is no record
// before open has succeeded.
ComponentInstance EncoderSource(void* storage) {
    return storage ? static_cast<QDesignEncoderGlobals*>(storage)->source : nullptr;
}

// Has to follow a change of the channel or rate word. The init step comes first so that the
// compression info is taken from the updated configuration.
void Update(QDesignEncoderGlobals* g) {
    QDesignUpdateInit(g->config);
    QDesignInfoFromConfig(g->info, g->config);
}

VYStatus EncoderOpen(QDesignEncoderGlobals*, ComponentInstance self) {
    void* block = NewPtrClear(static_cast<Size>(sizeof(QDesignEncoderGlobals)));
    if (!block) return MemErrorOr(kErrMemFull);
    // The constructor is needed although the memory is cleared: the default configuration and the
    // nonzero kit parameters come from the member initialisers.
    auto* g = new (block) QDesignEncoderGlobals{};
    g->self = self;
    // Until the storage is attached, nothing else can release this block, so a failed kit
    // allocation undoes it here.
    if (mcen_allocateEncoder(&g->kit) != 0) {
        g->~QDesignEncoderGlobals();
        DisposePtr(static_cast<Ptr>(block));
        return kErrMemFull;
    }
    SetComponentInstanceStorage(self, g);
    g->output.format = kSoundFormatQDesign2;
    g->output.sampleSize = 16;
    g->output.sampleCount = 4096;
    g->output.buffer = g->encoded;
    g->info = CompressionInfo{20, kSoundFormatQDesign2, -1, 0, 0, 0, 2, 0};
    // Comes after the info record is assigned, since that assignment would overwrite the derived
    // fields.
    Update(g);
    return kErrNone;
}

// Detaches the storage first, then frees the kit and the source, and the record last, because both
// are reached through it.
VYStatus EncoderClose(QDesignEncoderGlobals* g, ComponentInstance self) {
    if (!g) return kErrParam;
    SetComponentInstanceStorage(self, nullptr);
    mcen_freeEncoder(&g->kit);
    if (g->source) CloseComponent(g->source);
    g->~QDesignEncoderGlobals();
    DisposePtr(reinterpret_cast<Ptr>(g));
    return kErrNone;
}

VYStatus EncoderVersion(QDesignEncoderGlobals* g) {
    if (!g) return kErrParam;
    return static_cast<VYStatus>(kQDesignComponentVersion);
}

// Registers a second, global copy of the compressor under the kit's own manufacturer.
VYStatus EncoderRegister(QDesignEncoderGlobals* g) {
    if (!g) return kErrParam;
    SInt32 response = 0;
    // Unlike the decoders, which answer a plain 1, this passes on the query's error or a specific
    // status when the sound manager will not do.
    if (VYStatus err = Gestalt(FourCC("snd "), &response)) return err;
    if (!(response & 8) || (SndSoundManagerVersion() >> 24) < 3) return kErrSoundManagerMissing;
    ComponentRegistration copy{};
    copy.description = {kSoundCompressorComponentType, kSoundFormatQDesign2, kQDesignManufacturer, 9, 0};
    // Both registrations enter through the same dispatcher, so instances opened by either behave
    // alike.
    copy.entry = QDM2Encoder_ComponentDispatch;
    copy.version = kQDesignComponentVersion;
    copy.sourceFolder = "audio/soundcomponents";
    VYStatus err = kErrNone;
    // The caller gets one fixed status for a failed registration; the detail in err is not passed
    // on.
    if (!RegisterComponentWithEntry(copy, &err)) return kErrSoundComponentRegister;
    return kErrNone;
}

VYStatus EncoderSetSource(QDesignEncoderGlobals* g, SoundSource, ComponentInstance source) {
    if (!g) return kErrParam;
    // Only stores the source. No output format is negotiated with it here, as the decoders do.
    g->source = source;
    g->held = nullptr;
    return kErrNone;
}

VYStatus EncoderSetOutput(QDesignEncoderGlobals* g, SoundComponentDataPtr requested,
                                 SoundComponentDataPtr* actual) {
    if (!g || !requested) return kErrParam;
    if (requested->format == kSoundFormatQDesign2 && requested->sampleSize == 16) return kErrNone;
    // A refused caller is shown the output record, which carries the QDesign 2 format and 16-bit
    // size that would be accepted.
    if (actual) *actual = &g->output;
    return kErrParam;
}

// The options dialog. This host has no user interface to show one: without the dialog
// resource the dialog cannot be made (-192), and the settings are set through SetInfo instead.
VYStatus RunOptionsDialog(QDesignEncoderGlobals* g) {
    // Opening the component's file can change the current resource file, so the caller's choice is
    // saved here and put back at the end.
    const SInt16 saved = CurResFile();
    const SInt16 file = OpenComponentResFile(g->self);
    // Nothing below changes this result, so the status is the same whether or not the dialog
    // resource is found.
    VYStatus result = kErrResNotFound;
    if (file > 0) {
        Handle dialog = Get1Resource(FourCC("DLOG"), kOptionsDialogID);
        if (dialog) ReleaseResource(dialog);  // no dialog manager here to run it
        CloseComponentResFile(file);
    }
    UseResFile(saved);
    return result;
}

VYStatus EncoderGetInfo(QDesignEncoderGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g) return kErrParam;
    switch (selector) {
        case kSoundInfoCompressionParams: {
            if (!info) return kErrParam;
            VYStatus err = kErrNone;
            // The caller receives the new handle and has to dispose of it; nothing here keeps it.
            Handle h = QDesignWaveHandle(kSoundFormatQDesign2, g->config, &err);
            if (!h) return err;
            *static_cast<Handle*>(info) = h;
            return kErrNone;
        }
        case kSoundInfoOptionsDialog:
            if (!info) return kErrParam;
            *static_cast<SInt16*>(info) = 1;
            return kErrNone;
        case kSoundInfoCompressionInfo:
            if (!info) return kErrParam;
            QDesignInfoFromConfig(g->info, g->config);
            QDesignCopyCompressionInfo(static_cast<CompressionInfo*>(info), g->info);
            return kErrNone;
        default:
            // Selectors this component does not answer travel up the chain, and are unsupported
            // when there is no source.
            if (!g->source) return kErrSIUnsupportedInfo;
            return SoundComponentGetInfo(g->source, sourceID, selector, info);
    }
}

VYStatus EncoderSetInfo(QDesignEncoderGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (!g) return kErrParam;
    switch (selector) {
        case kSoundInfoSampleRate: {
            if (!info) return kErrNone;
            // The rate is 16.16 fixed point: 0xAC440000 shifts down to 44100, and a fraction is
            // dropped, so 22254.5 becomes 22254. The range is the one QDesignConfigFits accepts.
            const UInt32 rate = *static_cast<const UnsignedFixed*>(info) >> 16;
            if (rate < 8000 || rate > 48000) return kErrParam;
            g->config.words[2] = rate;
            Update(g);
            return kErrNone;
        }
        case kSoundInfoChannelCount: {
            if (!info) return kErrNone;
            const SInt16 channels = *static_cast<const SInt16*>(info);
            // One or two channels only, since the window arithmetic and its capacity are worked
            // out for no more.
            if (channels < 1 || channels > 2) return kErrParam;
            g->config.words[1] = static_cast<UInt32>(channels);
            Update(g);
            return kErrNone;
        }
        case kSoundInfoCompressionParams: {
            if (!info) return kErrParam;
            // The flag is needed for the call but not kept: the encoder starts from its default
            // configuration and does not wait for parameters.
            bool configured = false;
            return QDesignWalkWave(info, kSoundFormatQDesign2, g->config, kEncodedBytes, true, &configured);
        }
        case kSoundInfoCompressionInfo:
            if (info) {
                QDesignCopyCompressionInfo(&g->info, *static_cast<const CompressionInfo*>(info));
                g->info.recordSize = 20;
            }
            return kErrNone;
        case kSoundInfoOptionsDialog:
            // The dialog's status is dropped, so the request succeeds although no setting has
            // changed.
            RunOptionsDialog(g);
            return kErrNone;
        default:
            if (!g->source) return kErrSIUnsupportedInfo;
            return SoundComponentSetInfo(g->source, sourceID, selector, info);
    }
}

VYStatus EncoderPlaySourceBuffer(QDesignEncoderGlobals* g, SoundSource sourceID, SoundParamBlockPtr pb,
                                        SInt32 actions) {
    if (!g) return kErrParam;
    g->output.sampleCount = 0;
    g->held = nullptr;
    // The kit is started with the configuration as it stands now, once per start. A failure is not
    // reported here; the request still goes on to the source.
    if (!g->initialised && mcen_initEncoder(g->kit, g->config.words, &g->parameters) == 0)
        g->initialised = true;
    if (!g->source) return kErrNone;
    return SoundComponentPlaySourceBuffer(g->source, sourceID, pb, actions);
}

VYStatus EncoderStopSource(QDesignEncoderGlobals* g, SInt16 count, SoundSource* sources) {
    if (!g) return kErrParam;
    g->held = nullptr;
    // Lets the next PlaySourceBuffer set the kit up again.
    g->initialised = false;
    g->output.sampleCount = 0;
    if (!g->source) return kErrNone;
    return SoundComponentStopSource(g->source, count, sources);
}

// Held changes only when a record arrives. The pointer refers to the source's own record, whose
// count, pointer and size are then reduced in place.
VYStatus Fetch(QDesignEncoderGlobals* g) {
    SoundComponentData* got = nullptr;
    if (!g->source) return kErrParam;
    if (VYStatus err = SoundComponentGetSourceData(g->source, &got)) return static_cast<VYStatus>(err);
    if (!got) return kErrParam;
    g->held = got;
    return kErrNone;
}

// Tops the window up to five packets, encodes once, then slides the window by one packet. After
// the first call, a call therefore needs only one more packet of input.
VYStatus EncoderGetSourceData(QDesignEncoderGlobals* g, SoundComponentDataPtr* out) {
    if (!g || !out) return kErrParam;
    // Keeps the divisor below from being zero and the window index within two channels.
    const UInt32 channels = std::clamp<UInt32>(g->config.words[1], 1, 2);
    const UInt32 spp = g->config.words[4];
    // In frames. With spp 4096 in stereo both limits give 20480; the second one keeps the copy
    // inside the window whatever spp is.
    const UInt32 capacity = std::min<UInt32>(5 * spp, kWindowBytes / (2 * channels));
    bool dry = false;
    // 1. Fill the window up to five packets.
    while (g->buffered < capacity) {
        if (!g->held) {
            if (VYStatus err = Fetch(g)) return err;
            g->output.flags = g->held->flags & ~kExtendedSoundData;
            g->output.sampleRate = g->held->sampleRate;
            g->output.numChannels = g->held->numChannels;
        }
        // An empty record is given one more fetch. A second empty one means the source has run
        // dry, and what is buffered is encoded as it is.
        if (g->held->sampleCount == 0) {
            if (VYStatus err = Fetch(g)) return err;
            if (g->held->sampleCount == 0) {
                dry = true;
                break;
            }
        }
        if (!g->held->buffer) {
            dry = true;
            break;
        }
        // A negative count is treated as zero, which leads to the fetch of another record rather
        // than to a huge unsigned length.
        UInt32 frames = std::min<UInt32>(static_cast<UInt32>(std::max<SInt32>(g->held->sampleCount, 0)),
                                         capacity - g->buffered);
        const SInt32 bytes = SoundDataBufferSize(g->held);
        // When the record states its bytes, they limit the copy: 1000 stereo frames claimed with
        // 3000 bytes behind them give 750. A negative size means no byte count, and the frame
        // count stands alone.
        if (bytes >= 0) frames = std::min<UInt32>(frames, static_cast<UInt32>(bytes) / (2 * channels));
        if (frames == 0) {
            g->held->sampleCount = 0;  // what is left does not fit its bytes
            continue;
        }
        std::memcpy(g->window + static_cast<size_t>(g->buffered) * channels, g->held->buffer,
                    static_cast<size_t>(frames) * channels * 2);
        g->buffered += frames;
        // The unused rest stays in the source's record for the next call: of 24000 frames, 20480
        // fill an empty window and 3520 remain.
        g->held->sampleCount -= static_cast<SInt32>(frames);
        g->held->buffer += static_cast<size_t>(frames) * channels * 2;
        if (bytes >= 0) {
            // The wider type may be used only when a byte count was reported. Lowering it keeps
            // the next size check true to the moved pointer.
            auto* ext = reinterpret_cast<ExtendedSoundComponentData*>(g->held);
            ext->bufferSize -= static_cast<SInt32>(frames * channels * 2);
        }
    }
    *out = &g->output;
    // 2. A full window, or what is left when the source ran dry, makes one packet.
    if (g->buffered == capacity || (g->buffered > 0 && dry)) {
        // The length covers only the frames really buffered, so a short final window is not passed
        // off as a full one.
        g->kitInput = {g->buffered * channels * 2, reinterpret_cast<const UInt8*>(g->window)};
        // The packet size word limits the output; it must not exceed the 2048 bytes of the encoded
        // buffer.
        g->kitOutput = {g->config.words[6], g->encoded};
        mcen_encodeFrame(g->kit, &g->kitInput, &g->kitOutput);
        // Drops the oldest packet: 20480 becomes 16384. Once the source is dry, later calls go on
        // through 12288, 8192 and 4096 to 0, so the buffered frames come out as packets before the
        // end. A remainder below one packet becomes 0 at once.
        g->buffered = g->buffered > spp ? g->buffered - spp : 0;
        const size_t packet = static_cast<size_t>(spp) * channels;
        const size_t total = static_cast<size_t>(capacity) * channels;
        // Source and target overlap, four packets moving down by one, so memmove is required. Both
        // lengths are in samples, with channels included.
        std::memmove(g->window, g->window + packet, (total - packet) * sizeof(SInt16));
        // Clears the vacated last packet, so that the samples just moved down are not also left at
        // the end.
        std::memset(g->window + (total - packet), 0, packet * sizeof(SInt16));
        // A packet counts as spp frames even if the window held fewer when the source ended.
        g->output.sampleCount = static_cast<SInt32>(spp);
        g->output.buffer = g->encoded;
    } else {
        // Nothing is left to encode, and the zero count tells the caller that the sound is over.
        g->output.sampleCount = 0;
    }
    return kErrNone;
}

constexpr SelectorEntry kEncoderSelectors[] = {
    ROW(ComponentRegister, EncoderRegister),
    ROW(ComponentVersion, EncoderVersion),
    CANDO,
    ROW(ComponentClose, EncoderClose),
    ROW(ComponentOpen, EncoderOpen),
    ROW(SoundComponentSetSource, EncoderSetSource),
    ROW(SoundComponentGetSourceData, EncoderGetSourceData),
    ROW(SoundComponentSetOutput, EncoderSetOutput),
    ROW(SoundComponentGetInfo, EncoderGetInfo),
    ROW(SoundComponentSetInfo, EncoderSetInfo),
    ROW(SoundComponentStopSource, EncoderStopSource),
    ROW(SoundComponentPlaySourceBuffer, EncoderPlaySourceBuffer),
};
constexpr SelectorRange kEncoderRanges[] = {{6}, {9}};
constexpr SelectorTable kEncoderTable{kEncoderSelectors, 5, kEncoderRanges};

}  // namespace

VYStatus QDM2Encoder_ComponentDispatch(ComponentParameters* params, void* storage) {
    // This storage has no SoundComponentFrame, so the encoder supplies its own source lookup where
    // the decoders use SoundFrameSource.
    return DispatchFromTable<kEncoderTable, EncoderSource>(params, storage);
}

// The register flag brings about the call to EncoderRegister, which adds the second registration.
// The decoders' thread-safe flag is not set for this component.
constinit const ComponentRegistration kQDM2EncoderRegistration{
    {kSoundCompressorComponentType, kSoundFormatQDesign2, kVistrelManufacturer,
     kComponentWantsRegisterMessage, 0},
    QDM2Encoder_ComponentDispatch,
    "QDesign Music 2 Compressor",
    "Encodes QDesign Music 2 sound",
    kQDesignComponentVersion,
    {},
    {},
    "audio/soundcomponents",
};
