// Microsoft ADPCM ('ms' 0 2): blocks of samplesPerBlock frames, parameters from the WAVE format
// record in the sound description's 'wave' atoms.
#include <algorithm>
#include <cstring>

#include "audio/soundcomponents/adpcm_kernels.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "audio/soundcomponents/sound_components.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"

namespace {

// Decodes blocks from an upstream source into a fixed buffer in the globals and returns the
// frame's output record pointing at it. MSOpen loads default block sizes and coefficients;
// MSSetInfo can replace them from a 'wave' list through ParseMSAtom, and MSSetOutput accepts
// 16-bit output only. MSGetSourceData then takes as many blocks as the held record, its valid
// bytes and the buffer allow, and moves the record forward by that much, so a long record is used
// up over several pulls. The channel count for decoding comes from the record, not from the atom.
struct MSADPCMGlobals {
    SoundComponentFrame frame;
    MSADPCMParameters codec;
    // Four default blocks of 500 frames make 2000 frames a pull, until an atom gives its own block
    // length.
    SInt32 packetLimit = 4;
    alignas(4) UInt8 decoded[kMSADPCMMaxOutputFrames * 2 * 2];
};

// One channel in 256-byte blocks: a 7-byte header that carries two samples, then 249 bytes of two
// codes each, giving 500.
constexpr CompressionInfo kDefaultInfo{20, kSoundFormatMSADPCM, -1, 500, 256, 256, 2, 0};

VYStatus MSOpen(MSADPCMGlobals*, ComponentInstance self) {
    MSADPCMGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    SoundFrameInitDecompressor(g->frame, self, kDefaultInfo);
    // Blocks pick their predictor from this table, so it is filled before any atom has been seen.
    g->codec.coefficientCount = kMSADPCMDefaultCoefficients;
    std::memcpy(g->codec.coefficients, kMSADPCMDefaultCoefficientPairs,
                sizeof kMSADPCMDefaultCoefficientPairs);
    return kErrNone;
}

VYStatus MSClose(MSADPCMGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SoundFrameClose(g->frame);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MSVersion(MSADPCMGlobals*) {
    return static_cast<VYStatus>(kSoundComponentFrameVersion);
}

// The WAVE format record with the ADPCM extension, little-endian, after the atom header.
VYStatus ParseMSAtom(void* refCon, const UInt8* atom, size_t size) {
    auto* g = static_cast<MSADPCMGlobals*>(refCon);
    // The fixed part is 8 bytes of atom header and 22 of format record, ending with the block
    // length and the count of coefficient pairs.
    if (size < 30) return kErrFormatUnsupported;
    const int channels = LoadLE16(atom + 10);
    const int blockAlign = LoadLE16(atom + 20);
    const int samplesPerBlock = LoadLE16(atom + 26);
    const int count = LoadLE16(atom + 28);
    if (channels < 1 || channels > 2) return kErrFormatUnsupported;
    // A block's header already holds two samples, so a block cannot be shorter; the upper bound
    // keeps the packet limit worked out below at 1 or more.
    if (samplesPerBlock < 2 || samplesPerBlock > kMSADPCMMaxOutputFrames) return kErrFormatUnsupported;
    CompressionInfo& info = g->frame.info;
    info.bytesPerPacket = static_cast<UInt16>(blockAlign / channels);
    info.bytesPerFrame = static_cast<UInt16>(blockAlign);
    info.samplesPerPacket = static_cast<UInt16>(samplesPerBlock);
    info.bytesPerSample = 2;
    g->codec.samplesPerBlock = samplesPerBlock;
    g->packetLimit = kMSADPCMMaxOutputFrames / samplesPerBlock;
    if (count > kMSADPCMMaxCoefficients) return kErrFormatUnsupported;
    // Each pair takes 4 bytes, so seven pairs need 30 + 28 = 58.
    if (size < 30 + 4 * static_cast<size_t>(count)) return kErrFormatUnsupported;
    g->codec.coefficientCount = count;
    for (int i = 0; i < count; ++i) {
        g->codec.coefficients[i][0] = static_cast<SInt16>(LoadLE16(atom + 30 + 4 * i));
        g->codec.coefficients[i][1] = static_cast<SInt16>(LoadLE16(atom + 32 + 4 * i));
    }
    return kErrNone;
}

VYStatus MSSetInfo(MSADPCMGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoDecompressionParams)
        return SoundFrameWalkWave(info, kMaxWaveListBytes, kSoundFormatMSADPCM, kSoundFormatMSADPCM,
                                  ParseMSAtom, g);
    return SoundFrameForwardSetInfo(g->frame, sourceID, selector, info);
}

VYStatus MSSetOutput(MSADPCMGlobals* g, SoundComponentDataPtr requested,
                            SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    // A request of another width is refused, but its channel count and rate are kept, so the
    // record handed back already carries them.
    if (requested->sampleSize != 16) {
        g->frame.output.numChannels = requested->numChannels;
        g->frame.output.sampleRate = requested->sampleRate;
        if (actual) *actual = &g->frame.output;
        return kErrParam;
    }
    g->frame.output = *requested;
    if (actual) *actual = &g->frame.output;
    return kErrNone;
}

VYStatus MSGetSourceData(MSADPCMGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    SoundComponentFrame& f = g->frame;
    SoundComponentData* pass = nullptr;
    // Even on failure the caller's pointer is set, here to the output record.
    if (VYStatus err = SoundFramePull(f, &pass)) {
        *out = &f.output;
        return err;
    }
    if (pass) {
        *out = pass;
        return kErrNone;
    }
    SoundComponentData* held = f.held;
    if (held->numChannels < 1 || held->numChannels > 2) return kErrFormatUnsupported;
    g->codec.channels = held->numChannels;
    const SInt32 spp = f.info.samplesPerPacket;
    const size_t bpf = f.info.bytesPerFrame;
    // A remainder smaller than a block gives no packet: 1800 frames at 500 a block give 3, and a
    // zero block length gives none instead of dividing by zero.
    SInt32 packets = spp > 0 ? std::min(held->sampleCount / spp, g->packetLimit) : 0;
    // No more blocks than the decoded-output buffer takes.
    packets = std::min<SInt32>(packets, kMSADPCMMaxOutputFrames / std::max(g->codec.samplesPerBlock, 1));
    // A record that says how many bytes it holds is read no further; its last block may be cut.
    const SInt32 have = SoundFrameHeldBytes(f);
    // Rounds up so that a cut last block still counts: 600 bytes at 256 a block give 3, and the
    // budget below then drops from 768 to 600.
    if (have >= 0 && bpf > 0)
        packets = std::min<SInt32>(packets, static_cast<SInt32>((static_cast<size_t>(have) + bpf - 1) / bpf));
    size_t budget = static_cast<size_t>(std::max(packets, 0)) * bpf;
    if (have >= 0) budget = std::min(budget, static_cast<size_t>(have));
    if (packets > 0)
        DecodeMSADPCMBlocks(g->codec, held->buffer, budget, static_cast<size_t>(packets), g->decoded);
    // Counted in whole blocks, so a cut last block still adds its full number of frames.
    const SInt32 produced = std::max(packets, 0) * spp;
    f.output.sampleCount = produced;
    f.output.buffer = g->decoded;
    held->buffer += static_cast<size_t>(std::max(packets, 0)) * bpf;
    SoundFrameConsumeBytes(f, static_cast<size_t>(std::max(packets, 0)) * bpf);
    held->sampleCount = std::max(held->sampleCount - produced, 0);
    *out = &f.output;
    return kErrNone;
}

// Source, stop, play and get-info calls go straight to the shared frame; the other rows need the
// codec's own globals or handle opening, closing and version.
constexpr SelectorEntry kMSSelectors[] = {
    ROW(ComponentVersion, MSVersion),
    CANDO,
    ROW(ComponentClose, MSClose),
    ROW(ComponentOpen, MSOpen),
    FORWARD(SoundComponentSetSource, &MSADPCMGlobals::frame, SoundFrameSetSource),
    ROW(SoundComponentGetSourceData, MSGetSourceData),
    ROW(SoundComponentSetOutput, MSSetOutput),
    FORWARD(SoundComponentGetInfo, &MSADPCMGlobals::frame, SoundFrameGetInfo),
    ROW(SoundComponentSetInfo, MSSetInfo),
    FORWARD(SoundComponentStopSource, &MSADPCMGlobals::frame, SoundFrameStopSource),
    FORWARD(SoundComponentPlaySourceBuffer, &MSADPCMGlobals::frame, SoundFramePlaySourceBuffer),
};
constexpr SelectorRange kMSRanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kMSTable{kMSSelectors, 7, kMSRanges, 128};

constexpr ComponentResourceSpec kMSResources[] = {
    {FourCC("snfo"), 1, kSoundComponentInfoResource, sizeof kSoundComponentInfoResource, true}};

}  // namespace

VYStatus MSADPCMSoundComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMSTable, SoundFrameSource>(params, storage);
}

// constinit makes the compiler set this up as constant data, so no start-up code has to run before
// it is read.
constinit const ComponentRegistration kMSADPCMDecompressorRegistration{
    {kSoundDecompressorComponentType, kSoundFormatMSADPCM, kVistrelManufacturer, kSoundComponentThreadSafe,
     0},
    MSADPCMSoundComponentDispatch,
    "Microsoft ADPCM Decompressor",
    "Decodes Microsoft ADPCM in WAVE sound",
    kSoundComponentFrameVersion,
    kMSResources,
    {},
    "audio/soundcomponents",
};
