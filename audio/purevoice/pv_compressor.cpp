// The PureVoice sound compressor: pulls 8 kHz 16-bit mono PCM from its source, encodes every
// 160 samples into one QCELP packet and hands the packets out in the packing of its format,
// always in whole bytesPerFrame units (a packet cut by the output's limit, or a tail short of
// a unit, waits in the carry-over for the next call).
#include <algorithm>
#include <cstring>
#include <iterator>
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_dialog.h"
#include "audio/purevoice/pv_options.h"
#include "audio/purevoice/pv_shell.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

namespace {

constexpr UInt32 kFullRate8kHz = 0x1F400000;
constexpr SInt32 kSamplesPerPacket = purevoice::kFrameSize;
constexpr SInt32 kLookAheadSamples = purevoice::kLookahead;
constexpr size_t kPartialInputBytes = 640;
constexpr size_t kCarryBytes = 64;
constexpr size_t kEncodedBytes = 32400;  // 900 slots of 36 bytes
constexpr int kMaxPullsPerCall = 256;

struct PVscomGlobalsRecord {
    ComponentInstance self = nullptr;
    ComponentDescription own{};
    OSType format = 0;
    EncoderData* encoder = nullptr;
    ComponentInstance source = nullptr;  // owned
    SoundComponentData* held = nullptr;  // the source's record; its sampleCount counts bytes left
    SoundComponentData output{};
    SoundComponentData passThrough{};
    SInt32 capacity = 0;
    SInt32 largestOutput = kPVCompressorLargestOutput;
    SInt32 inputBytesPerPacket = 0;
    UInt16 cachedPacketSize = 0;
    SInt16 priming = 1;  // the first 60 samples go to the look-ahead
    UInt32 packingMode = 0;
    CompressionInfo info{};
    SInt32 partialHeld = 0;
    UInt8 partial[kPartialInputBytes]{};
    SInt16 carryLength = 0;
    SInt16 carryRead = 0;
    UInt8 carry[kCarryBytes]{};
    UInt8 encoded[kEncodedBytes]{};
};
using G = PVscomGlobalsRecord;

UInt16 PacketSize(G* g) {
    return PVPacketSize(g);
}

// Stores the format and sets the packing and the encoder as the format asks.
VYStatus PutIntoEffect(G* g, OSType format) {
    PVFormatInfo row{};
    if (!PVLookupFormat(format, &row)) return kErrParam;
    g->format = format;
    g->cachedPacketSize = 0;
    // A locked rate makes every packet one size: they are written back to back.
    g->packingMode = row.setting == PVRateSetting::kLocked ? 0 : row.packingMode;
    if (row.setting == PVRateSetting::kLevel) g->encoder->SetRate(row.rate);
    if (row.setting == PVRateSetting::kLocked) g->encoder->LockRate(row.rate);
    if (row.halfRateCeiling) g->encoder->SetMaxMode(purevoice::kModeHalf);
    return kErrNone;
}

void ReleaseHeld(G* g) {
    PVReleaseHeld(g);
}

void ClearCarries(G* g) {
    g->partialHeld = 0;
    g->carryLength = g->carryRead = 0;
}

VYStatus ComOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->encoder = new (std::nothrow) EncoderData;
    if (!g->encoder) return kErrMemFull;
    g->priming = 1;
    GetComponentInfo(self, &g->own, nullptr, nullptr, nullptr);
    g->format = g->own.componentSubType;
    g->output.format = g->own.componentSubType;
    g->output.numChannels = 1;
    g->output.sampleSize = 16;
    g->output.sampleRate = kFullRate8kHz;
    g->largestOutput = kPVCompressorLargestOutput;
    tagPureVoiceOptions saved{};
    OSType format = 0;
    if (!ReadPureVoicePreference(self, &saved) || !Options2Format(saved, &format) ||
        PutIntoEffect(g, format) != kErrNone)
        PutIntoEffect(g, kPVFormatFclp);
    return kErrNone;
}

VYStatus ComClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->source) CloseComponent(g->source);
    g->source = nullptr;
    delete g->encoder;
    g->encoder = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ComVersion(G*) {
    return static_cast<VYStatus>(kPVCompressorVersion);
}

VYStatus ComRegister(G*) {
    return kErrNone;
}

VYStatus ComSetSource(G* g, SoundSource, ComponentInstance source) {
    g->source = source;
    ReleaseHeld(g);
    ClearCarries(g);
    return kErrNone;
}

VYStatus ComSetOutput(G* g, SoundComponentDataPtr requested, SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    g->largestOutput = requested->sampleCount > 0
                           ? std::min(requested->sampleCount, kPVCompressorLargestOutput)
                           : kPVCompressorLargestOutput;
    if (requested->format == g->own.componentSubType && requested->sampleSize == 16 &&
        requested->numChannels == 1)
        return g->encoder->InitNow();
    if (actual) *actual = &g->output;
    return kErrParam;
}

// ---- Info ----

VYStatus ComGetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    switch (selector) {
        case kSoundInfoComponentName:
            return PVComponentName(g->self, info);
        case kSoundInfoAvailableFormats:
            if (!info) return kErrParam;
            return PVNewFormatList(static_cast<PVSoundInfoList*>(info));
        case kSoundInfoCompressionInfo: {
            if (!info) return kErrParam;
            auto* ci = static_cast<CompressionInfo*>(info);
            if (ci->recordSize > static_cast<SInt32>(sizeof(CompressionInfo)))
                ci->recordSize = sizeof(CompressionInfo);
            ci->compressionID = -1;
            ci->samplesPerPacket = kSamplesPerPacket;
            ci->bytesPerSample = 2;
            ci->bytesPerPacket = PacketSize(g);
            return kErrNone;
        }
        case kSoundInfoCompressionParams:
            if (!info) return kErrNone;
            return PVNewWaveAtoms(Format2Options(g->format), static_cast<Handle*>(info));
        case kSoundInfoOptionsDialog:
            if (!info) return kErrParam;
            *static_cast<SInt16*>(info) = -1;
            return kErrNone;
        case kSoundInfoCompressionFormat:
            if (!info) return kErrParam;
            *static_cast<OSType*>(info) = g->format;
            return kErrNone;
        default:
            return PVSourceGetInfo(g, sourceID, selector, info);
    }
}

VYStatus TakeOptionsAtoms(G* g, SoundSource sourceID, void* info) {
    PVWaveOptions kind{};
    tagPureVoiceOptions o{};
    if (VYStatus err = PVReadWaveOptions(info, &kind, &o)) return err;
    if (kind == PVWaveOptions::kForeign) return PVSourceSetInfo(g, sourceID, kSoundInfoCompressionParams, info);
    if (kind == PVWaveOptions::kNone) return kErrNone;
    OSType format = 0;
    if (o.recordSize < kPVOptionsRecordSize || !Options2Format(o, &format)) return kErrParam;
    return PutIntoEffect(g, format) == kErrNone ? kErrNone : kErrParam;
}

VYStatus ComSetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    switch (selector) {
        case kSoundInfoCompressionParams:
            return TakeOptionsAtoms(g, sourceID, info);
        case kSoundInfoOptionsDialog: {
            const OSType before = g->format;
            OSType chosen = before;
            const VYStatus err = RunPureVoiceOptionsDialog(g->self, &chosen);
            if (chosen != before && PutIntoEffect(g, chosen) != kErrNone) PutIntoEffect(g, before);
            return err;
        }
        case kSoundInfoCompressionFormat: {
            if (!info) return kErrParam;
            const OSType format = *static_cast<const OSType*>(info);
            if (format == 0) return kErrParam;
            if (format == g->format) return kErrNone;
            return PutIntoEffect(g, format) == kErrNone ? kErrNone : kErrParam;
        }
        default:
            return PVSourceSetInfo(g, sourceID, selector, info);
    }
}

VYStatus ComStopSource(G* g, SInt16 count, SoundSource* sources) {
    ReleaseHeld(g);
    g->output.sampleCount = 0;
    g->encoder->ReInit();
    ClearCarries(g);
    PutIntoEffect(g, g->format);
    g->priming = 1;
    if (!g->source) return kErrNone;
    return SoundComponentStopSource(g->source, count, sources);
}

// ---- The pull ----

VYStatus Fetch(G* g) {
    if (!g->source) return kErrParam;
    SoundComponentData* got = nullptr;
    if (VYStatus err = SoundComponentGetSourceData(g->source, &got)) return static_cast<VYStatus>(err);
    g->held = got;
    if (got && got->format != g->output.format && got->sampleCount != 0 && got->buffer) {
        // The encoder reads 16-bit mono samples: anything else would be coded as noise.
        if (got->sampleSize != 16 || got->numChannels != 1) return kErrParam;
        SInt64 bytes = static_cast<SInt64>(std::max(got->sampleCount, 0)) * 2 * got->numChannels;
        const SInt32 valid = SoundDataBufferSize(got);
        if (valid >= 0) bytes = std::min<SInt64>(bytes, valid);
        got->sampleCount = static_cast<SInt32>(std::min<SInt64>(bytes, 0x7FFFFFFF));
        PacketSize(g);
    }
    return kErrNone;
}

UInt32 StoredSize(G* g) {
    if (g->packingMode & kPVPackSlots) return VocoderData::GetFixedPacketLength(g->packingMode);
    return VocoderData::GetPacketLength(g->encoder->Packet().packed[0]);
}

// Encodes the converted input and writes its packet at *w, or as much as fits with the rest
// carried over (false then: encoding stops).
bool EncodeOne(G* g, UInt8*& w, UInt8* limit) {
    g->encoder->EncodePacket();
    const UInt32 size = StoredSize(g);
    if (w + size <= limit) {
        w += g->encoder->UnstuffPacket(w, g->packingMode);
        return true;
    }
    const UInt32 length = g->encoder->UnstuffPacket(g->carry, g->packingMode);
    const auto room = static_cast<UInt32>(limit - w);
    std::memcpy(w, g->carry, room);
    w += room;
    g->carryLength = static_cast<SInt16>(length);
    g->carryRead = static_cast<SInt16>(room);
    return false;
}

void SetUpOutput(G* g) {
    const SoundComponentData* h = g->held;
    g->output.flags = h->flags & ~kExtendedSoundData;
    g->output.sampleRate = h->sampleRate;
    g->output.numChannels = h->numChannels;
    const SInt32 channels = std::max<SInt16>(h->numChannels, 1);
    g->info = CompressionInfo{};
    g->info.recordSize = sizeof(CompressionInfo);
    g->info.format = h->format;
    g->info.compressionID = -1;
    g->info.bytesPerSample = 2;
    g->info.samplesPerPacket = kSamplesPerPacket;
    g->info.bytesPerPacket = PacketSize(g);
    g->info.bytesPerFrame = static_cast<UInt16>(g->info.bytesPerPacket * channels);
    // At least one unit per call, whatever the largest output asked.
    g->capacity = std::max<SInt32>(g->largestOutput / kSamplesPerPacket, 1) * g->info.bytesPerFrame;
    g->inputBytesPerPacket = kSamplesPerPacket * 2 * channels;
}

VYStatus ComGetSourceData(G* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    UInt8* const start = g->encoded;
    UInt8* w = start;
    for (int pull = 0;; ++pull) {
        if (!g->held) {
            if (VYStatus err = Fetch(g)) return err;
            if (!g->held) return kErrParam;
            SetUpOutput(g);
            const SInt32 ahead = 2 * g->held->numChannels * kLookAheadSamples;
            if (g->priming && g->held->buffer && g->held->format != g->output.format &&
                g->held->sampleCount > ahead) {
                const UInt32 used = g->encoder->StuffSpeech(g->held->buffer, kPVSpeechLookAhead);
                g->held->buffer += used;
                g->held->sampleCount -= static_cast<SInt32>(used);
                g->priming = 0;
            }
        } else if (g->held->sampleCount == 0) {
            g->held = nullptr;
            if (VYStatus err = Fetch(g)) return err;
            if (!g->held) return kErrParam;
        }
        SoundComponentData* h = g->held;
        const SInt32 unit = std::max<SInt32>(g->info.bytesPerFrame, 1);
        if (h->sampleCount == 0) {
            g->held = nullptr;
            // The end: what the carry-over holds goes out as a last unit, filled with blank
            // packets (zero bytes), so that no packet is lost.
            const SInt32 carried = g->carryLength - g->carryRead;
            if (w == start && carried > 0) {
                std::memcpy(w, g->carry + g->carryRead, static_cast<size_t>(carried));
                const SInt32 total = (carried + unit - 1) / unit * unit;
                std::memset(w + carried, 0, static_cast<size_t>(total - carried));
                w += total;
                g->carryLength = g->carryRead = 0;
            }
            break;
        }
        if (h->format == g->output.format || !h->buffer) {
            g->passThrough = *h;
            ReleaseHeld(g);
            ClearCarries(g);
            *out = &g->passThrough;
            return kErrNone;
        }
        const SInt32 perPacket = g->inputBytesPerPacket;
        SInt32 packets = (h->sampleCount + g->partialHeld) / perPacket;
        UInt8* const limit = start + g->capacity;
        if (packets > 0) {
            const SInt32 carried = g->carryLength - g->carryRead;
            if (carried > 0) {
                const SInt32 n = std::min<SInt32>(carried, static_cast<SInt32>(limit - w));
                std::memcpy(w, g->carry + g->carryRead, static_cast<size_t>(n));
                w += n;
                g->carryRead = static_cast<SInt16>(g->carryRead + n);
                if (g->carryRead >= g->carryLength) g->carryLength = g->carryRead = 0;
            }
            bool going = true;
            if (g->partialHeld > 0 && w < limit) {
                const SInt32 need = perPacket - g->partialHeld;
                std::memcpy(g->partial + g->partialHeld, h->buffer, static_cast<size_t>(need));
                h->buffer += need;
                h->sampleCount -= need;
                g->encoder->StuffSpeech(g->partial, 0);
                g->partialHeld = 0;
                --packets;
                going = EncodeOne(g, w, limit);
            }
            while (going && packets > 0 && w < limit) {
                const UInt32 used = g->encoder->StuffSpeech(h->buffer, 0);
                h->buffer += used;
                h->sampleCount -= static_cast<SInt32>(used);
                --packets;
                going = EncodeOne(g, w, limit);
            }
            const SInt32 written = static_cast<SInt32>(w - start);
            if (w < limit && written % unit != 0) {
                const SInt32 tail = written % unit;
                // The carry-over is empty here: it was read before anything new was written.
                std::memcpy(g->carry, w - tail, static_cast<size_t>(tail));
                g->carryLength = static_cast<SInt16>(tail);
                g->carryRead = 0;
                w -= tail;
            }
        }
        if (h->sampleCount + g->partialHeld < perPacket && h->sampleCount > 0) {
            std::memcpy(g->partial + g->partialHeld, h->buffer, static_cast<size_t>(h->sampleCount));
            g->partialHeld += h->sampleCount;
            h->buffer += h->sampleCount;
            h->sampleCount = 0;
        }
        // A call that handed out nothing while the source has more goes on pulling.
        if (w == start && h->sampleCount == 0 && pull < kMaxPullsPerCall) continue;
        break;
    }
    g->output.buffer = start;
    g->output.sampleCount =
        static_cast<SInt32>(w - start) / std::max<SInt32>(g->info.bytesPerFrame, 1) * kSamplesPerPacket;
    *out = &g->output;
    return kErrNone;
}

constexpr SelectorEntry kComSelectors[] = {
    ROW(ComponentRegister, ComRegister),
    ROW(ComponentVersion, ComVersion),
    CANDO,
    ROW(ComponentClose, ComClose),
    ROW(ComponentOpen, ComOpen),
    ROW(SoundComponentSetSource, ComSetSource),
    ROW(SoundComponentGetSourceData, ComGetSourceData),
    ROW(SoundComponentSetOutput, ComSetOutput),
    ROW(SoundComponentGetInfo, ComGetInfo),
    ROW(SoundComponentSetInfo, ComSetInfo),
    ROW(SoundComponentStopSource, ComStopSource),
    ROW(SoundComponentPlaySourceBuffer, PVPlaySourceBuffer<G>),
};
constexpr SelectorRange kComRanges[] = {{6}, {9}};
constexpr SelectorTable kComTable{kComSelectors, 5, kComRanges};

}  // namespace

VYStatus PVScom__ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kComTable, PVSourceOf<G>>(params, storage);
}
