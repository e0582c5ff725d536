// The host's sound compressors ('scom') and decompressors ('sdec') of the formats it codes
// itself: mu-law, A-law, IMA 4:1 and the linear 'twos', 'sowt' and 'raw '. Each pulls records
// from its source and hands them on converted by a sound converter: a compressor into its
// format at the source's rate and channel count, a decompressor into the linear format asked
// of it (16-bit 'twos' until one is asked). Registered only for the formats no component of
// the kind serves yet; each carries the 'snfo' public resource 1 (a version word and a flags
// word: no variable bit rate, no rate change).
#include "host/sound/sound_codecs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/memory/memory.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"
#include "host/sound/sound_mixer.h"

namespace {

// Sound flows through these components by pulling: a request for data asks the source for a
// record, converts it into a buffer of the instance and returns a record that points there. One
// set of handlers serves compressors, decompressors and the general sound converter, which differ
// only in the type and format read when the instance opens. The converter is opened lazily from
// the first record that needs it, and changing the source or output, stopping or playing a new
// buffer closes it. Registration at the end ties the handlers to their formats and then registers
// the mixer.
constexpr UInt32 kCodecVersion = 0x00010000;
constexpr UInt8 kSoundInfoResource[8] = {0, 0, 0, 0, 0, 0, 0, 0};
// Bounds the walk over a parameter list, which arrives as a bare pointer without a length.
constexpr size_t kAtomLimit = 64 * 1024;
// Records a call may pull before it hands one on (a converter that holds back every one).
constexpr int kPullsPerCall = 64;

// Decides which outputs a decompressor accepts, and whether a converter's frame count is already a
// sample count or a number of packets.
bool IsLinear(OSType f) {
    return f == kSoundFormatTwos || f == kSoundFormatSowt || f == kSoundFormatRaw || f == kSoundFormatNone ||
           f == kSoundFormatInt24 || f == kSoundFormatInt32 || f == kSoundFormatFloat32 || f == kSoundFormatFloat64;
}

// State of one open instance. The record handed to the caller and the sample buffer it points to
// both live here, so they hold good only until the next request for data or the close.
struct CodecGlobals {
    ComponentInstance self = nullptr;
    OSType type = 0;
    OSType format = 0;
    ComponentInstance source = nullptr;  // owned
    SoundComponentData output{};         // the format handed on (its rate and channels follow the source)
    // Null until a record needs conversion, and null again after anything that makes its setup
    // stale.
    SoundConverter converter = nullptr;
    SoundComponentData converting{};  // the input format the converter was opened for
    // Grows to the largest record seen and is never shrunk.
    std::vector<uint8_t> buffer;
    ExtendedSoundComponentData record{};
    std::vector<uint8_t> params;  // 'evaw' / 'wave' atoms
    UInt8 variable = 0;
    // The rate and channel count set by a client, with 0 for not set. They shape the answers to
    // info requests; the records themselves keep the source's rate and channels.
    UnsignedFixed rate = 0;
    SInt16 channels = 0;
    // Set when the source gives an empty record. It stops further pulls until a new source, a stop
    // or a new buffer clears it.
    bool ended = false;
};

// Clearing the pointer is what makes the next request open a fresh converter. Samples the old one
// still held are dropped.
void CloseConverter(CodecGlobals* g) {
    SoundConverterClose(g->converter);
    g->converter = nullptr;
}

// The globals do not exist yet, so the first argument is ignored and they are created here. The
// component's own description tells the shared code which kind and format this instance is.
VYStatus CodecOpen(CodecGlobals*, ComponentInstance self) {
    CodecGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    ComponentDescription own{};
    GetComponentInfo(self, &own, nullptr, nullptr, nullptr);
    g->type = own.componentType;
    g->format = own.componentSubType;
    // Anything but a compressor starts out with 'twos', the general sound converter included.
    g->output.format = g->type == kSoundCompressorComponentType ? g->format : kSoundFormatTwos;
    g->output.sampleSize = g->output.format == kSoundFormatRaw ? 8 : 16;
    return kErrNone;
}

// The globals go last, because the converter and the source are reached through them. Null globals
// leave nothing to release.
VYStatus CodecClose(CodecGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseConverter(g);
    CloseComponent(g->source);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// The version number travels in the status result.
VYStatus CodecVersion(CodecGlobals*) {
    return kCodecVersion;
}

// Takes ownership of the new source and closes the one it replaces. Setting the same source again
// must not close it, hence the comparison. The converter goes too, since it was opened for the old
// source's format.
VYStatus CodecSetSource(CodecGlobals* g, SoundSource, ComponentInstance source) {
    if (g->source && g->source != source) CloseComponent(g->source);
    g->source = source;
    CloseConverter(g);
    g->ended = false;
    return kErrNone;
}

// A compressor accepts only its own format, the others any linear one. On refusal the current
// output is offered through actual and nothing changes. Only format and sample size are taken from
// the request.
VYStatus CodecSetOutput(CodecGlobals* g, SoundComponentDataPtr requested, SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    const bool compressor = g->type == kSoundCompressorComponentType;
    const bool fits = compressor ? requested->format == g->format : IsLinear(requested->format);
    if (!fits) {
        if (actual) *actual = &g->output;
        return kErrParam;
    }
    g->output.format = requested->format;
    // 'raw ' is always 8-bit here, whatever the request says. For other formats a size of 0 means
    // 16, and a size such as 24 is kept and mapped to the converter's own format when it is
    // opened.
    g->output.sampleSize = requested->format == kSoundFormatRaw ? 8 : requested->sampleSize ? requested->sampleSize : 16;
    CloseConverter(g);
    return kErrNone;
}

// Converts the records of the source until one gives output (or the source ends).
VYStatus CodecGetSourceData(CodecGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // The record is rebuilt on each call and handed out before any pulling, so an early return
    // leaves the caller with a valid record of sampleCount 0.
    ExtendedSoundComponentData& r = g->record;
    r = ExtendedSoundComponentData{};
    r.desc.flags = kExtendedSoundData;
    r.recordSize = sizeof r;
    r.extendedFlags = kExtendedSoundBufferSizeValid;
    r.desc.format = g->output.format;
    r.desc.sampleSize = g->output.sampleSize;
    *out = &r.desc;
    if (!g->source) return kErrParam;
    for (int pull = 0; pull < kPullsPerCall && !g->ended; ++pull) {
        SoundComponentData* in = nullptr;
        if (VYStatus err = SoundComponentGetSourceData(g->source, &in)) return err;
        UInt32 frames = 0, bytes = 0;
        if (!in || in->sampleCount <= 0 || !in->buffer) {
            // An empty record ends the stream. If a converter is open, it is flushed once and what
            // it held back goes out as the last record; later calls skip the loop.
            g->ended = true;
            if (!g->converter) break;
            if (VYStatus err = SoundConverterEndConversion(g->converter, g->buffer.data(), &frames, &bytes)) return err;
        } else if (!g->converter && in->sampleSize == 16 && g->output.sampleSize == 16 &&
                   (in->format == kSoundFormatTwos || in->format == kSoundFormatSowt) &&
                   (g->output.format == kSoundFormatTwos || g->output.format == kSoundFormatSowt) &&
                   in->numChannels > 0) {
            // 16-bit linear into 16-bit linear: the samples as they are, or byte-swapped.
            size_t count = static_cast<size_t>(in->sampleCount);
            const SInt32 valid = SoundDataBufferSize(in);
            // The buffer may hold less than sampleCount claims: 1000 stereo frames with only 2000
            // valid bytes are cut to 2000 / (2 * 2) = 500. A negative size sets no limit.
            if (valid >= 0) count = std::min(count, static_cast<size_t>(valid) / (2 * size_t(in->numChannels)));
            const size_t samples = count * size_t(in->numChannels);
            g->buffer.resize(std::max(g->buffer.size(), samples * 2));
            if (in->format == g->output.format) {
                std::memcpy(g->buffer.data(), in->buffer, samples * 2);
            } else {
                // Swapping each pair of bytes serves both directions, 'twos' to 'sowt' and back.
                for (size_t i = 0; i < samples; ++i) {
                    g->buffer[2 * i] = in->buffer[2 * i + 1];
                    g->buffer[2 * i + 1] = in->buffer[2 * i];
                }
            }
            // Remembered so that info requests can report the rate and channels now flowing.
            g->output.numChannels = in->numChannels;
            g->output.sampleRate = in->sampleRate;
            frames = static_cast<UInt32>(count);
            bytes = static_cast<UInt32>(samples * 2);
            if (frames == 0) continue;
            r.desc.numChannels = g->output.numChannels;
            r.desc.sampleRate = g->output.sampleRate;
            r.desc.sampleCount = static_cast<SInt32>(frames);
            r.desc.buffer = g->buffer.data();
            r.bufferSize = static_cast<SInt32>(bytes);
            return kErrNone;
        } else {
            // Everything else is converted, including 16-bit linear input while a converter is
            // open, so its held-back samples keep their place. These four fields decide whether
            // the open converter still suits the input.
            if (!g->converter || in->format != g->converting.format || in->numChannels != g->converting.numChannels ||
                in->sampleSize != g->converting.sampleSize || in->sampleRate != g->converting.sampleRate) {
                // A new input format gets a new converter; the little the old one held back (a
                // part packet, the resampler's filter) is not handed on.
                CloseConverter(g);
                // Taking rate and channels from the input leaves the converter only the sample
                // format to change.
                SoundComponentData want = g->output;
                want.numChannels = in->numChannels;
                want.sampleRate = in->sampleRate;
                // Wide signed big-endian samples are the converter's 'in24' and 'in32'.
                if (want.format == kSoundFormatTwos && want.sampleSize == 24) want.format = kSoundFormatInt24;
                if (want.format == kSoundFormatTwos && want.sampleSize == 32) want.format = kSoundFormatInt32;
                if (VYStatus err = SoundConverterOpen(in, &want, &g->converter)) return err;
                // Recorded only after a successful open, as later records are compared with it.
                g->converting = *in;
                if (!g->params.empty()) {
                    const OSType which = g->type == kSoundCompressorComponentType ? kSoundInfoCompressionParams
                                                                                 : kSoundInfoDecompressionParams;
                    // The stored parameters must be set before the conversion begins, and again on
                    // each new converter.
                    SoundConverterSetInfo(g->converter, which, g->params.data());
                }
                SoundConverterBeginConversion(g->converter);
                g->output.numChannels = in->numChannels;
                g->output.sampleRate = in->sampleRate;
            }
            UInt32 inFrames = 0, inBytes = 0, outBytes = 0;
            if (VYStatus err = VYSoundConverterFramesOf(g->converter, in, &inFrames)) return err;
            // A target of 0 yields the input size of a single unit. Multiplied by the frames in
            // the record, it gives the input size for which the second call reports the output
            // room: 1000 frames of 4 bytes ask for 4000. The minimum of 1 keeps a zero size from
            // wiping out the product.
            SoundConverterGetBufferSizes(g->converter, 0, nullptr, &inBytes, nullptr);
            if (VYStatus err = SoundConverterGetBufferSizes(g->converter, inFrames * std::max<UInt32>(inBytes, 1),
                                                         nullptr, nullptr, &outBytes))
                return err;
            g->buffer.resize(std::max<size_t>(g->buffer.size(), outBytes));
            if (VYStatus err = SoundConverterConvertBuffer(g->converter, in->buffer, inFrames, g->buffer.data(), &frames,
                                                        &bytes))
                return err;
        }
        // The converter may keep all its input, for instance while a packet is incomplete. The
        // loop then pulls again, up to the limit per call.
        if (frames == 0) continue;
        CompressionInfo info{};
        info.recordSize = sizeof info;
        SoundConverterGetInfo(g->converter, kSoundInfoCompressionInfo, &info);
        r.desc.numChannels = g->output.numChannels;
        r.desc.sampleRate = g->output.sampleRate;
        // Compressed output is counted in packets, but sampleCount is in samples: 10 packets of 64
        // samples give 640.
        r.desc.sampleCount = static_cast<SInt32>(IsLinear(r.desc.format) ? frames : frames * info.samplesPerPacket);
        // Taken only after the last resize, which may have moved the storage.
        r.desc.buffer = g->buffer.data();
        r.bufferSize = static_cast<SInt32>(bytes);
        return kErrNone;
    }
    return kErrNone;  // sampleCount 0: the source is exhausted
}

// Answers from the instance's own state where it can and passes unknown selectors up the chain to
// the source. Without a source those are unsupported.
VYStatus CodecGetInfo(CodecGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    switch (selector) {
        case kSoundInfoCompressionInfo: {
            if (!info) return kErrParam;
            auto* ci = static_cast<CompressionInfo*>(info);
            CompressionInfo made{};
            // The client's channel count comes first, then the one last seen from the source, then
            // mono, so that the lookup never gets 0.
            const SInt16 channels = g->channels ? g->channels : g->output.numChannels ? g->output.numChannels : 1;
            if (VYStatus err = GetCompressionInfo(kSoundUseDefaultCompression, g->format, channels, 16, &made)) return err;
            // A caller with a shorter record sets recordSize, and only that many bytes are
            // written. Zero, negative or larger values get the full structure.
            const SInt32 size =
                ci->recordSize > 0 && ci->recordSize < static_cast<SInt32>(sizeof made) ? ci->recordSize : sizeof made;
            made.recordSize = size;
            std::memcpy(ci, &made, static_cast<size_t>(size));
            return kErrNone;
        }
        case kSoundInfoDecompressionParams:
        case kSoundInfoCompressionParams: {
            if (!info) return kErrParam;
            Handle h = nullptr;
            if (!g->params.empty()) {
                // The caller receives a copy in a new handle, or a null handle if no parameters
                // are set; the instance keeps its own.
                h = NewHandle(static_cast<Size>(g->params.size()));
                if (!h) return kErrMemFull;
                std::memcpy(*h, g->params.data(), g->params.size());
            }
            *static_cast<Handle*>(info) = h;
            return kErrNone;
        }
        case kSoundConverterInfoVariableBitRate:
            if (!info) return kErrParam;
            *static_cast<UInt8*>(info) = g->variable;
            return kErrNone;
        case kSoundInfoRateList: {
            // Any rate: no list.
            if (!info) return kErrParam;
            auto* list = static_cast<SoundInfoRateList*>(info);
            // A count of 0 goes with the null list, so there is nothing for the caller to free.
            list->count = 0;
            list->rates = nullptr;
            return kErrNone;
        }
        case kSoundInfoSampleRate:
        case kSoundInfoOutputRate:
            if (!info) return kErrParam;
            *static_cast<UnsignedFixed*>(info) = g->rate ? g->rate : g->output.sampleRate;
            return kErrNone;
        case kSoundInfoChannelCount:
            if (!info) return kErrParam;
            *static_cast<SInt16*>(info) = g->channels ? g->channels : g->output.numChannels;
            return kErrNone;
        default:
            if (!g->source) return kErrSIUnsupportedInfo;
            return SoundComponentGetInfo(g->source, sourceID, selector, info);
    }
}

VYStatus CodecSetInfo(CodecGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    // Information for one of a mixer's sources goes on to the mixer.
    if (sourceID && g->source) return SoundComponentSetInfo(g->source, sourceID, selector, info);
    switch (selector) {
        case kSoundConverterInfoVariableBitRate:
            // The value itself comes as the pointer.
            g->variable = info != nullptr;
            return kErrNone;
        case kSoundInfoDecompressionParams:
        case kSoundInfoCompressionParams: {
            if (!info) {
                g->params.clear();
                return kErrNone;
            }
            // Measures the list atom by atom: a big-endian size, then a type, with type 0 ending
            // the list. A 12-byte atom and an 8-byte terminator move offset to 12 and then 20, and
            // 20 bytes are kept.
            const auto* at = static_cast<const uint8_t*>(info);
            size_t offset = 0;
            while (offset + 8 <= kAtomLimit) {
                const UInt32 size = LoadBE32(at + offset);
                // A size below 8 could not cover its own header, and 0 would keep the loop from
                // advancing. The walk stops there and keeps the atoms before it; if the very first
                // is bad, the call fails.
                if (size < 8 || size > kAtomLimit - offset) break;
                const bool end = LoadBE32(at + offset + 4) == 0;
                offset += size;
                if (end) break;
            }
            if (offset == 0) return kErrParam;
            // The bytes are copied, so the caller's list may go away. A converter that is already
            // open is not told: the new parameters reach the next one opened.
            g->params.assign(at, at + offset);
            return kErrNone;
        }
        case kSoundInfoSampleRate:
            if (!info) return kErrParam;
            g->rate = *static_cast<const UnsignedFixed*>(info);
            return kErrNone;
        case kSoundInfoChannelCount: {
            if (!info) return kErrParam;
            const SInt16 n = *static_cast<const SInt16*>(info);
            if (n < 1 || n > 64) return kErrParam;
            g->channels = n;
            return kErrNone;
        }
        default:
            if (!g->source) return kErrSIUnsupportedInfo;
            return SoundComponentSetInfo(g->source, sourceID, selector, info);
    }
}

// Held-back samples are discarded and the end mark is cleared, so the chain can be pulled again
// afterwards. With no source there is nothing to stop, which counts as success.
VYStatus CodecStopSource(CodecGlobals* g, SInt16 count, SoundSource* sources) {
    CloseConverter(g);
    g->ended = false;
    if (!g->source) return kErrNone;
    return SoundComponentStopSource(g->source, count, sources);
}

// A chain's sources are its mixer's.
VYStatus CodecAddSource(CodecGlobals* g, SoundSource* sourceID) {
    if (!g->source) return kErrBadComponentSelector;
    return SoundComponentAddSource(g->source, sourceID);
}

VYStatus CodecRemoveSource(CodecGlobals* g, SoundSource sourceID) {
    if (!g->source) return kErrBadComponentSelector;
    return SoundComponentRemoveSource(g->source, sourceID);
}

// The new buffer may differ in format and may follow an ended stream, so the converter and the end
// mark are reset before the request goes on to the source.
VYStatus CodecPlaySourceBuffer(CodecGlobals* g, SoundSource sourceID, SoundParamBlockPtr pb, SInt32 actions) {
    CloseConverter(g);
    g->ended = false;
    if (!g->source) return kErrNone;
    return SoundComponentPlaySourceBuffer(g->source, sourceID, pb, actions);
}

constexpr SelectorEntry kCodecSelectors[] = {
    ROW(ComponentVersion, CodecVersion),
    CANDO,
    ROW(ComponentClose, CodecClose),
    ROW(ComponentOpen, CodecOpen),
    ROW(SoundComponentSetSource, CodecSetSource),
    ROW(SoundComponentGetSourceData, CodecGetSourceData),
    ROW(SoundComponentSetOutput, CodecSetOutput),
    ROW(SoundComponentAddSource, CodecAddSource),
    ROW(SoundComponentRemoveSource, CodecRemoveSource),
    ROW(SoundComponentGetInfo, CodecGetInfo),
    ROW(SoundComponentSetInfo, CodecSetInfo),
    ROW(SoundComponentStopSource, CodecStopSource),
    ROW(SoundComponentPlaySourceBuffer, CodecPlaySourceBuffer),
};
constexpr SelectorRange kCodecRanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kCodecTable{kCodecSelectors, 4, kCodecRanges, 128};

// The single entry point for every component registered here. The handlers tell the kinds apart by
// the type stored at open.
VYStatus CodecDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kCodecTable>(params, storage);
}

constexpr ComponentResourceSpec kCodecResources[] = {
    {FourCC("snfo"), 1, kSoundInfoResource, sizeof kSoundInfoResource, true},
};

}  // namespace

// Registers up to twelve codecs, six formats in two directions, then the general converter and the
// mixer. The first failure is returned at once, and what was registered before it stays.
VYStatus VYRegisterHostSoundCodecs() {
    struct Row {
        OSType format;
        const char* name;
    };
    static constexpr Row kRows[] = {
        {kSonorelFormatULaw, "mu-law 2:1"}, {kSonorelFormatALaw, "A-law 2:1"}, {kSonorelFormatIMA4, "IMA 4:1"},
        {kSoundFormatTwos, "16-bit Big Endian"}, {kSoundFormatSowt, "16-bit Little Endian"},
        {kSoundFormatRaw, "8-bit Offset Binary"},
    };
    for (OSType type : {kSoundCompressorComponentType, kSoundDecompressorComponentType}) {
        for (const Row& row : kRows) {
            const ComponentDescription looking{type, row.format, 0, 0, 0};
            // Zero manufacturer, flags and mask match any component of this type and format. This
            // also keeps a second call from registering the same codec twice.
            if (FindNextComponent(nullptr, &looking)) continue;  // served already
            ComponentRegistration r{};
            // The codecs convert at the source's channel count: mono and stereo alike.
            // The compressors take 16-bit samples from their source.
            const UInt32 in = type == kSoundCompressorComponentType ? kSoundCompressor16BitIn : 0;
            r.description = {type, row.format, kVistrelManufacturer, kSoundComponentStereoFlag | in, 0};
            r.entry = CodecDispatch;
            r.name = row.name;
            r.info = type == kSoundCompressorComponentType ? "Compresses sound data" : "Decompresses sound data";
            r.version = kCodecVersion;
            r.resources = kCodecResources;
            r.sourceFolder = "host/sound";
            VYStatus err = kErrNone;
            if (!RegisterComponentWithEntry(r, &err)) return err;
        }
    }
    // The classic chain's format converter: the decompressor's conversion into the linear format
    // asked of it.
    const ComponentDescription converter{kSoundConverterComponentType, kSoundConverterComponentSubType, 0, 0, 0};
    if (!FindNextComponent(nullptr, &converter)) {
        ComponentRegistration r{};
        r.description = {kSoundConverterComponentType, kSoundConverterComponentSubType, kVistrelManufacturer,
                         kSoundComponentStereoFlag, 0};
        // The same handlers suffice: this type is not a compressor, so it takes any linear output
        // format and starts with 'twos'.
        r.entry = CodecDispatch;
        r.name = "Sound Converter";
        r.info = "Converts linear sound data";
        r.version = kCodecVersion;
        r.sourceFolder = "host/sound";
        VYStatus err = kErrNone;
        if (!RegisterComponentWithEntry(r, &err)) return err;
    }
    return VYRegisterSoundMixer();
}
