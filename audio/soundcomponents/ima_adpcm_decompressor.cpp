// IMA ADPCM in WAVE ('ms' 0 0x11): packets of bytesPerFrame bytes, parameters from the WAVE
// format record in the sound description's 'wave' atoms; a source may ask for its buffer's
// packets from the end (reverse play).
#include <algorithm>
#include <cstring>

#include "audio/soundcomponents/adpcm_kernels.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "audio/soundcomponents/sound_components.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"

namespace {

// Decodes packets pulled from an upstream source into one buffer inside the globals and returns a
// record that points at it, so each pull that decodes overwrites the last result. Packet shape
// starts from the defaults and is replaced when IMASetInfo walks a 'wave' list through
// ParseIMAAtom; IMASetOutput sets the sample width and the frames wanted per pull.
// IMAGetSourceData joins these, but turns the wanted frames into a packet limit only when a new
// record arrives, so a changed output size waits for the next record.
constexpr SInt32 kLargestOutputCap = 2048;

struct IMAADPCMGlobals {
    SoundComponentFrame frame;
    SInt32 packetLimit = 1;
    SInt32 largestOutput = kLargestOutputCap;
    // Taken from a record's flags when it arrives and kept until the next one, since one record
    // may take several pulls.
    bool reverse = false;
    IMAChannelState state[2];
    alignas(4) UInt8 decoded[kIMAADPCMMaxOutputBytes];
};

// One channel in 1024-byte packets: 4 header bytes leave 1020 bytes of two codes each, and with
// the header's own sample that is 2041.
constexpr CompressionInfo kDefaultInfo{20, kSoundFormatIMAADPCM, -1, 2041, 1024, 1024, 2, 0};

VYStatus IMAOpen(IMAADPCMGlobals*, ComponentInstance self) {
    IMAADPCMGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    SoundFrameInitDecompressor(g->frame, self, kDefaultInfo);
    return kErrNone;
}

VYStatus IMAClose(IMAADPCMGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The frame lies inside the globals, so it must be closed before they are disposed of.
    SoundFrameClose(g->frame);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus IMAVersion(IMAADPCMGlobals*) {
    return static_cast<VYStatus>(kSoundComponentFrameVersion);
}

VYStatus ParseIMAAtom(void* refCon, const UInt8* atom, size_t size) {
    // Offsets count from the start of the 8-byte atom header, so the 16-byte base of the format
    // record ends at 24. The information is written only after every check has passed, so a
    // refused atom leaves the earlier packet shape in place.
    auto* g = static_cast<IMAADPCMGlobals*>(refCon);
    if (size < 24) return kErrFormatUnsupported;
    const int channels = LoadLE16(atom + 10);
    const int blockAlign = LoadLE16(atom + 20);
    const int bits = LoadLE16(atom + 22);
    if (bits != 4) return kErrNone;  // only 4-bit packets are this format
    if (channels < 1 || channels > 2) return kErrFormatUnsupported;
    const int header = 4 * channels;
    if (blockAlign <= header) return kErrFormatUnsupported;
    // Two channels take their codes in groups of 4 bytes each.
    if (channels == 2 && (blockAlign - header) % 8 != 0) return kErrFormatUnsupported;
    // A byte of codes holds two mono samples or half of two stereo ones, and the header gives one
    // more: 2048 bytes of stereo give 2040 + 1 = 2041 frames.
    const int samples = channels == 1 ? (blockAlign - header) * 2 + 1 : blockAlign - header + 1;
    // Sized for 16-bit output, the wider of the two that IMASetOutput accepts.
    if (samples * channels * 2 > kIMAADPCMMaxOutputBytes) return kErrFormatUnsupported;
    CompressionInfo& info = g->frame.info;
    info.bytesPerFrame = static_cast<UInt16>(blockAlign);
    info.bytesPerPacket = static_cast<UInt16>(blockAlign / channels);
    info.samplesPerPacket = static_cast<UInt16>(samples);
    return kErrNone;
}

VYStatus IMASetInfo(IMAADPCMGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoDecompressionParams)
        return SoundFrameWalkWave(info, kMaxWaveListBytes, kSoundFormatIMAADPCM, kSoundFormatIMAADPCM,
                                  ParseIMAAtom, g);
    return SoundFrameForwardSetInfo(g->frame, sourceID, selector, info);
}

VYStatus IMASetOutput(IMAADPCMGlobals* g, SoundComponentDataPtr requested,
                             SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    const bool eight = requested->sampleSize == 8 && requested->format == kSoundFormatRaw;
    const bool sixteen = requested->sampleSize == 16 && requested->format == kSoundFormatTwos;
    // Set before the test, so a refused caller still gets the current output record, which the
    // refusal leaves unchanged.
    if (actual) *actual = &g->frame.output;
    if (!eight && !sixteen) return kErrParam;
    g->frame.output = *requested;
    g->largestOutput = std::clamp<SInt32>(requested->sampleCount, 0, kLargestOutputCap);
    return kErrNone;
}

// The packets a held record holds that may be read: whole packets of its sample count, and no
// more than its valid bytes when it says how many.
SInt32 WholePackets(const SoundComponentFrame& f, SInt32 spp, SInt32 bpf) {
    // A tail shorter than a packet is dropped. With 505 samples in 256 bytes, 5000 samples give 9
    // packets, but 2000 valid bytes cut that to 7.
    SInt32 total = f.held->sampleCount / spp;
    const SInt32 have = SoundFrameHeldBytes(f);
    if (have >= 0) total = std::min(total, have / bpf);
    return std::max(total, 0);
}

VYStatus IMAGetSourceData(IMAADPCMGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    SoundComponentFrame& f = g->frame;
    // Must be noted before the pull, which may fill f.held.
    const bool fresh = f.held == nullptr;
    SoundComponentData* pass = nullptr;
    VYStatus err = SoundFramePull(f, &pass);
    SoundComponentData* fetched = pass ? pass : f.held;
    // Runs ahead of the error return, so a newly fetched record's direction and format are kept
    // even when the pull reports an error.
    if (fresh && fetched) {
        g->reverse = (fetched->flags & kSoundDataFromEnd) != 0;
        f.info.recordSize = sizeof(CompressionInfo);
        f.info.format = fetched->format;
    }
    if (err) return err;
    if (pass) {
        *out = pass;
        return kErrNone;
    }
    const SInt32 spp = f.info.samplesPerPacket;
    const SInt32 bpf = f.info.bytesPerFrame;
    const int channels = f.held->numChannels;
    const bool sixteen = f.output.sampleSize == 16;
    const size_t width = sixteen ? 2 : 1;
    if (channels < 1 || channels > 2 || spp < 1 || bpf < 1) return kErrFormatUnsupported;
    // Each packet must be read inside its bytes and decode inside the output buffer.
    if (IMAPacketBytesRead(channels, spp) > static_cast<size_t>(bpf) ||
        static_cast<size_t>(spp) * channels * width > sizeof g->decoded)
        return kErrFormatUnsupported;
    // At least one packet is allowed even when fewer frames were asked for: at 505 samples a
    // packet, 2048 frames allow 4 packets and 100 frames allow 1.
    if (fresh)
        g->packetLimit =
            std::max<SInt32>(static_cast<SInt32>(static_cast<UInt32>(g->largestOutput) / spp), 1);
    const SInt32 whole = WholePackets(f, spp, bpf);
    const SInt32 packets = std::min(whole, g->packetLimit);
    f.output.buffer = g->decoded;
    f.output.sampleCount = 0;
    *out = &f.output;
    // Less than one whole packet gives an empty record and no error.
    if (packets == 0) return kErrNone;
    const UInt8* first = f.held->buffer;
    // Reverse play takes packets from the tail but decodes each group in stored order. With 9
    // whole packets and a limit of 4, pulls start at packets 5, 1 and 0; the buffer pointer stays
    // put, and the shrinking sample count moves the end.
    if (g->reverse) {
        first += static_cast<size_t>(whole - packets) * bpf;
    } else {
        f.held->buffer += static_cast<size_t>(packets) * bpf;
    }
    SoundFrameConsumeBytes(f, static_cast<size_t>(packets) * bpf);
    f.held->sampleCount -= packets * spp;
    UInt8* o = g->decoded;
    for (SInt32 p = 0; p < packets; ++p) {
        const UInt8* packet = first + static_cast<size_t>(p) * bpf;
        // Each channel makes its own pass over the same packet, with the same output start and its
        // own index and state.
        for (int c = 0; c < channels; ++c)
            DecodeIMAChannel(packet, channels, c, spp, sixteen, o, g->state[c]);
        o += static_cast<size_t>(spp) * channels * width;
    }
    f.output.sampleCount = packets * spp;
    return kErrNone;
}

constexpr SelectorEntry kIMASelectors[] = {
    ROW(ComponentVersion, IMAVersion),
    CANDO,
    ROW(ComponentClose, IMAClose),
    ROW(ComponentOpen, IMAOpen),
    FORWARD(SoundComponentSetSource, &IMAADPCMGlobals::frame, SoundFrameSetSource),
    ROW(SoundComponentGetSourceData, IMAGetSourceData),
    ROW(SoundComponentSetOutput, IMASetOutput),
    FORWARD(SoundComponentGetInfo, &IMAADPCMGlobals::frame, SoundFrameGetInfo),
    ROW(SoundComponentSetInfo, IMASetInfo),
    FORWARD(SoundComponentStopSource, &IMAADPCMGlobals::frame, SoundFrameStopSource),
    FORWARD(SoundComponentPlaySourceBuffer, &IMAADPCMGlobals::frame, SoundFramePlaySourceBuffer),
};
constexpr SelectorRange kIMARanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kIMATable{kIMASelectors, 7, kIMARanges, 128};

constexpr ComponentResourceSpec kIMAResources[] = {
    {FourCC("snfo"), 1, kSoundComponentInfoResource, sizeof kSoundComponentInfoResource, true}};

}  // namespace

VYStatus DVISoundComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kIMATable, SoundFrameSource>(params, storage);
}

constinit const ComponentRegistration kIMAADPCMDecompressorRegistration{
    {kSoundDecompressorComponentType, kSoundFormatIMAADPCM, kVistrelManufacturer, kSoundComponentThreadSafe,
     0},
    DVISoundComponentDispatch,
    "IMA ADPCM Decompressor",
    "Decodes IMA ADPCM in WAVE sound",
    kSoundComponentFrameVersion,
    kIMAResources,
    {},
    "audio/soundcomponents",
};
