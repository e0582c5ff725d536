// The PureVoice sound decompressor: pulls stored QCELP packets from its source in the packing
// of its format, decodes each and hands out 8 kHz linear PCM as the next component asked.
// Packets may straddle the source's buffers (a partial packet waits for the next one) and
// decoded packets the output buffers (the rest waits in the carry-over).
#include <algorithm>
#include <cstring>
#include <iterator>
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

#include "audio/purevoice/packet_layer.h"
#include "audio/purevoice/pv_components.h"
#include "audio/purevoice/pv_options.h"
#include "audio/purevoice/pv_shell.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

namespace {

// 16.16 fixed point: the upper half 0x1F40 is 8000, the fraction is zero.
constexpr UInt32 kFullRate8kHz = 0x1F400000;
// Holds one stored packet cut off by the end of a source buffer, so it must stay longer than the
// longest slot or packet.
constexpr size_t kPartialBytes = 64;
constexpr size_t kCarryBytes = 640;  // one packet of 16-bit stereo
// Upper limit for the capacity that SetUpOutput works out. At 16-bit stereo, 4 bytes a frame, it
// is room for 8000 frames.
constexpr size_t kDecodedBytes = 32000;
constexpr SInt32 kSamplesPerPacket = purevoice::kFrameSize;
// Being neither zero nor positive, it makes DecGetSourceData skip both the fetch and the decoding
// and only drain the carry-over, after which the count becomes 0.
constexpr SInt32 kSourceUsedUp = -1;  // held count: the source is used up, the carry-over waits
// Bounds the loop when the source keeps sending records that decode to nothing. Once it is reached
// the call returns an output record of no frames instead of pulling on.
constexpr int kMaxPullsPerCall = 256;

// State of one open decompressor, made in DecOpen and freed in DecClose. Between calls it
// remembers how far the source's record has been read and which bytes wait in the two carry
// buffers.
struct PVsdecGlobalsRecord {
    ComponentInstance self = nullptr;
    ComponentInstance source = nullptr;  // owned
    ComponentDescription own{};
    OSType format = 0;
    DecoderData* decoder = nullptr;
    // ConsumeHeld moves the buffer pointer and count of this record in place, so it always
    // describes what is still unread.
    SoundComponentData* held = nullptr;  // the source's record; its sampleCount counts bytes left
    // Handed out by pointer, with its buffer pointing into decoded; the next pull overwrites both.
    SoundComponentData output{};
    SoundComponentData passThrough{};
    SInt32 capacity = 0;  // output bytes
    // In frames, not bytes; SetUpOutput turns it into capacity.
    SInt32 largestOutput = kPVDecompressorLargestOutput;
    SInt32 bytesPerDecodedPacket = 0;
    UInt32 cachedPacketSize = 0;
    UInt32 packingMode = 0;
    UInt32 conversionFlags = 0;
    CompressionInfo info{};
    // While a packet waits, partialHeld plus partialMissing is its full length, and partialMissing
    // above zero is the sign that one waits. With 10 bytes of a 35-byte slot in hand they are 10
    // and 25.
    SInt16 partialHeld = 0;
    SInt16 partialMissing = 0;
    UInt8 partial[kPartialBytes]{};
    // The bytes from carryRead up to carryLength still have to go out; both are zero when nothing
    // waits.
    SInt16 carryLength = 0;
    SInt16 carryRead = 0;
    UInt8 carry[kCarryBytes]{};
    alignas(4) UInt8 decoded[kDecodedBytes]{};
};
using G = PVsdecGlobalsRecord;

// Sets the default output: 16-bit signed big-endian mono at 8 kHz. It also clears the buffer and
// count, so a record handed out earlier loses its contents.
void ResetOutputRecord(G* g) {
    g->output = SoundComponentData{};
    g->output.format = kSoundFormatTwos;
    g->output.sampleSize = 16;
    g->output.numChannels = 1;
    g->output.sampleRate = kFullRate8kHz;
}

// Stores the format without checking it, which TakeFormat does beforehand. The cached packet size
// is zeroed because it belongs to the former format, and the row starts zeroed so that packingMode
// has a defined value if the lookup fills in nothing.
void SetFormat(G* g, OSType format) {
    PVFormatInfo row{};
    PVLookupFormat(format, &row);
    g->format = format;
    g->cachedPacketSize = 0;
    g->packingMode = row.packingMode;
}

UInt32 PacketSize(G* g) {
    return PVPacketSize(g);
}

void ReleaseHeld(G* g) {
    PVReleaseHeld(g);
}

// Only the counts are reset; the old bytes stay in the buffers but can no longer be reached.
void ClearCarries(G* g) {
    g->carryLength = g->carryRead = 0;
    g->partialHeld = g->partialMissing = 0;
}

// The globals parameter is unnamed because this call is the one that creates them.
VYStatus DecOpen(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->decoder = new (std::nothrow) DecoderData;
    if (!g->decoder) return kErrMemFull;
    GetComponentInfo(self, &g->own, nullptr, nullptr, nullptr);
    ResetOutputRecord(g);
    g->largestOutput = kPVDecompressorLargestOutput;
    tagPureVoiceOptions saved{};
    // Starts from the user's saved format if there is one. The source can still change it later
    // through DecSetInfo.
    SetFormat(g, ReadPureVoicePreference(self, &saved) ? saved.format : kPVFormatFclp);
    return kErrNone;
}

// Copes with an open that stopped halfway: without globals there is nothing to do, and a null
// source or decoder is skipped. The globals go last because the other two are reached through
// them.
VYStatus DecClose(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->source) CloseComponent(g->source);
    g->source = nullptr;
    delete g->decoder;
    g->decoder = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus DecVersion(G*) {
    return static_cast<VYStatus>(kPVDecompressorVersion);
}

// Answers both the register and the unregister request; neither has work to do.
VYStatus DecRegister(G*) {
    return kErrNone;
}

// Data held from the former source must not run into the new one, so the record, the partial
// packet and the carry-over are dropped before anything is asked of it. A null source just
// detaches.
VYStatus DecSetSource(G* g, SoundSource, ComponentInstance source) {
    g->source = source;
    ReleaseHeld(g);
    ClearCarries(g);
    if (!source) return kErrNone;
    // Asks for the same layout as the output but in this component's own compressed format, so
    // that the source delivers packets. The record it answers with is not used.
    SoundComponentData asked = g->output;
    asked.format = g->own.componentSubType;
    SoundComponentData* actual = nullptr;
    return SoundComponentSetOutput(source, &asked, &actual);
}

// Accepts 8-bit 'twos' or raw and 16-bit 'twos', mono or stereo. The requested sample rate is not
// looked at. The caller gets the output record through actual on success and on refusal alike.
VYStatus DecSetOutput(G* g, SoundComponentDataPtr requested, SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    ResetOutputRecord(g);
    g->conversionFlags = 0;
    // Nothing could ever be handed out with no room: a request of no frames takes the largest.
    g->largestOutput = requested->sampleCount > 0
                           ? std::min(requested->sampleCount, kPVDecompressorLargestOutput)
                           : kPVDecompressorLargestOutput;
    const bool known = requested->format == kSoundFormatTwos || requested->format == kSoundFormatRaw;
    const bool channels = requested->numChannels == 1 || requested->numChannels == 2;
    const bool stereo = requested->numChannels == 2;
    if (known && channels &&
        (requested->sampleSize == 8 ||
         (requested->sampleSize == 16 && requested->format == kSoundFormatTwos))) {
        // The flags and the output record must say the same: UnstuffSpeech converts by the flags,
        // while sizes and frame counts come from the record.
        if (requested->sampleSize == 8) {
            g->output.format = requested->format;
            g->output.sampleSize = 8;
            g->conversionFlags |= kPVSpeech8Bit;
            if (requested->format == kSoundFormatRaw) g->conversionFlags |= kPVSpeechUnsigned;
        }
        if (stereo) {
            g->conversionFlags |= kPVSpeechStereo;
            g->output.numChannels = 2;
        }
        if (actual) *actual = &g->output;
        return g->decoder->InitNow();
    }
    // The request is refused, but the record is filled with the nearest layout as a counter-offer.
    // A request for 16-bit raw mono, for instance, gets kErrParam together with 16-bit 'twos'
    // mono.
    if (stereo) g->output.numChannels = 2;
    if (requested->sampleSize == 8) {
        g->output.sampleSize = 8;
        if (known) g->output.format = requested->format;
    }
    if (actual) *actual = &g->output;
    return kErrParam;
}

// ---- Info ----

void FillCompressionInfo(G* g, CompressionInfo* ci) {
    // A caller may claim a larger record than this structure; the size is lowered to what is known
    // here.
    if (ci->recordSize > static_cast<SInt32>(sizeof(CompressionInfo)))
        ci->recordSize = sizeof(CompressionInfo);
    ci->compressionID = -1;
    ci->samplesPerPacket = kSamplesPerPacket;
    ci->bytesPerPacket = static_cast<UInt16>(PacketSize(g));
    // Describes the decoded samples, so it follows the chosen output and not the stored packets.
    ci->bytesPerSample = g->output.sampleSize == 8 ? 1 : 2;
}

VYStatus DecGetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    switch (selector) {
        case kSoundInfoComponentName:
            return PVComponentName(g->self, info);
        case kSoundInfoAvailableFormats:
            if (!info) return kErrParam;
            return PVNewFormatList(static_cast<PVSoundInfoList*>(info));
        case kSoundInfoCompressionInfo:
            if (!info) return kErrParam;
            FillCompressionInfo(g, static_cast<CompressionInfo*>(info));
            return kErrNone;
        case kSoundInfoCompressionFormat:
            if (!info) return kErrParam;
            *static_cast<OSType*>(info) = g->format;
            return kErrNone;
        case kSoundInfoDecompressionParams:
            // Unlike the other selectors, a null pointer counts as success here.
            if (!info) return kErrNone;
            // Builds the atoms from the current format with no option flags, so TakeWave, reading
            // them back, takes the format just as it stands.
            return PVNewWaveAtoms({kPVOptionsRecordSize, g->format, 0}, static_cast<Handle*>(info));
        default:
            return PVSourceGetInfo(g, sourceID, selector, info);
    }
}

// Setting the current format again succeeds early and keeps the cached packet size. An unknown
// code is refused before anything changes, so the old format stays in force.
VYStatus TakeFormat(G* g, OSType format) {
    if (format == 0) return kErrParam;
    if (format == g->format) return kErrNone;
    if (!PVIsFormat(format)) return kErrParam;
    SetFormat(g, format);
    return kErrNone;
}

// Sorts the settings by whose they are: another codec's go on to the source, an absent record
// changes nothing, and PureVoice's own is checked for size and format before use.
VYStatus TakeWave(G* g, SoundSource sourceID, void* info) {
    PVWaveOptions kind{};
    tagPureVoiceOptions o{};
    if (VYStatus err = PVReadWaveOptions(info, &kind, &o)) return err;
    if (kind == PVWaveOptions::kForeign) return PVSourceSetInfo(g, sourceID, kSoundInfoDecompressionParams, info);
    if (kind == PVWaveOptions::kNone) return kErrNone;
    if (o.recordSize < kPVOptionsRecordSize || !PVIsFormat(o.format)) return kErrParam;
    OSType format = o.format;
    // A record the compressor wrote says with its flags how the packets lie.
    if (o.optionFlags & (kPVOptionVariable | kPVOptionPacked)) Options2Format(o, &format);
    return TakeFormat(g, format);
}

// Infers the packing from the packet size, for callers that have no format code to give. A record
// too short to hold all fields is ignored without an error, and one for another format goes on to
// the source.
VYStatus TakeCompressionInfo(G* g, SoundSource sourceID, void* info) {
    auto* ci = static_cast<CompressionInfo*>(info);
    if (!ci) return kErrParam;
    if (ci->recordSize < static_cast<SInt32>(sizeof(CompressionInfo))) return kErrNone;
    if (ci->format != g->own.componentSubType)
        return PVSourceSetInfo(g, sourceID, kSoundInfoCompressionInfo, info);
    const UInt16 bpp = ci->bytesPerPacket;
    // Stays in force when no size below matches, for example 0 or 0x8023, whose low part 35 lies
    // outside 1 to 34.
    OSType format = kPVFormatQclp;
    if (bpp & 0x8000) {
        // The top bit is a mark, not part of the size, and is removed from the caller's record as
        // well. It selects the numbered formats directly: 0x8011 gives kPVFormatQcp0 + 17, while a
        // plain 17 gives kPVFormatHclp.
        ci->bytesPerPacket = bpp & 0x7FFF;
        const UInt16 k = ci->bytesPerPacket;
        if (k >= 1 && k <= 34) format = kPVFormatQcp0 + k;
    } else if (bpp == 35) {
        format = kPVFormatFclp;
    } else if (bpp == 17) {
        format = kPVFormatHclp;
    } else if (bpp == 36) {
        format = kPVFormatQpkt;
    } else if (bpp >= 1 && bpp <= 34) {
        // 17 never gets here, as the half-rate test above has already taken it.
        format = kPVFormatQcp0 + bpp;
    }
    return TakeFormat(g, format);
}

VYStatus DecSetInfo(G* g, SoundSource sourceID, OSType selector, void* info) {
    switch (selector) {
        case kSoundInfoCompressionFormat:
            if (!info) return kErrParam;
            return TakeFormat(g, *static_cast<const OSType*>(info));
        case kSoundInfoDecompressionParams:
            return TakeWave(g, sourceID, info);
        case kSoundInfoCompressionInfo:
            return TakeCompressionInfo(g, sourceID, info);
        default:
            return PVSourceSetInfo(g, sourceID, selector, info);
    }
}

// Brings the decoder back to its starting state so that the next sound does not continue this one.
// The format is kept; setting it again only reloads the packing mode and drops the cached packet
// size. The source is stopped last, if there is one.
VYStatus DecStopSource(G* g, SInt16 count, SoundSource* sources) {
    ReleaseHeld(g);
    g->output.sampleCount = 0;
    g->decoder->ReInit();
    ClearCarries(g);
    SetFormat(g, g->format);
    if (!g->source) return kErrNone;
    return SoundComponentStopSource(g->source, count, sources);
}

// ---- The pull ----

// A new record from the source; compressed data count bytes from here on.
VYStatus Fetch(G* g) {
    if (!g->source) return kErrParam;
    SoundComponentData* got = nullptr;
    if (VYStatus err = SoundComponentGetSourceData(g->source, &got)) return static_cast<VYStatus>(err);
    g->held = got;
    // Records that will be passed through keep their frame count. For the others the count is
    // overwritten with bytes: 1600 frames at 160 a packet and 35 bytes each make 10 packets, so
    // 350 bytes for mono. Frames short of a whole packet are rounded away.
    if (got && got->format != g->output.format && got->sampleCount != 0 && got->buffer) {
        const SInt64 channels = std::max<SInt16>(got->numChannels, 1);
        SInt64 bytes =
            static_cast<SInt64>(std::max(got->sampleCount, 0) / kSamplesPerPacket) * PacketSize(g) * channels;
        // What the record says its buffer holds bounds what is read of it.
        const SInt32 valid = SoundDataBufferSize(got);
        // A negative size sets no bound.
        if (valid >= 0) bytes = std::min<SInt64>(bytes, valid);
        got->sampleCount = static_cast<SInt32>(std::min<SInt64>(bytes, 0x7FFFFFFF));
    }
    return kErrNone;
}

SInt32 HeldBytes(const G* g) {
    return g->held ? g->held->sampleCount : 0;
}

// The caller must hold a record with at least this many bytes left. If the record ends while
// decoded bytes still wait, the count becomes kSourceUsedUp instead of 0. With 0 the next call
// would fetch at once, and an end record from the source would return before the waiting tail had
// gone out.
void ConsumeHeld(G* g, SInt32 bytes) {
    g->held->buffer += bytes;
    g->held->sampleCount -= bytes;
    if (g->held->sampleCount == 0 && g->carryLength > g->carryRead) g->held->sampleCount = kSourceUsedUp;
}

// One decoded packet into the output at *w, or its first part with the rest carried over.
void EmitDecoded(G* g, UInt8*& w, UInt8* limit) {
    const SInt32 room = static_cast<SInt32>(limit - w);
    // Enough room lets the packet be unpacked straight into the output, without a copy.
    if (room >= g->bytesPerDecodedPacket) {
        w += g->decoder->UnstuffSpeech(w, g->conversionFlags);
        return;
    }
    // The carry-over is overwritten here, so it must be empty. It is, because DecGetSourceData
    // drains it first and decodes only if room is left after that. With 100 bytes of room and a
    // 320-byte packet, 100 go out now and 220 wait.
    const auto length = static_cast<SInt16>(g->decoder->UnstuffSpeech(g->carry, g->conversionFlags));
    std::memcpy(w, g->carry, static_cast<size_t>(room));
    w += room;
    g->carryLength = length;
    g->carryRead = static_cast<SInt16>(room);
}

// Available is the number of bytes that belong to this packet. On a decoding error w stays where
// it was and nothing is carried over.
VYStatus DecodeStored(G* g, const UInt8* packet, size_t available, UInt8*& w, UInt8* limit) {
    g->decoder->StuffPacket(packet, g->packingMode, available);
    if (VYStatus err = g->decoder->DecodePacket()) return err;
    EmitDecoded(g, w, limit);
    return kErrNone;
}

// Runs only when no record was held before; a record that follows a used-up one keeps these sizes.
void SetUpOutput(G* g) {
    const SoundComponentData* h = g->held;
    // The output is a plain record, so the flag that announces the extended layout must not be
    // copied from the source.
    g->output.flags = h->flags & ~kExtendedSoundData;
    g->output.sampleRate = h->sampleRate;
    g->info = CompressionInfo{};
    g->info.recordSize = sizeof(CompressionInfo);
    g->info.format = h->format;
    FillCompressionInfo(g, &g->info);
    const SInt32 bytesPerSample = g->info.bytesPerSample;
    // For 16-bit mono this is 160 x 2 x 1 = 320 bytes.
    g->bytesPerDecodedPacket = kSamplesPerPacket * bytesPerSample * g->output.numChannels;
    g->capacity = g->output.numChannels * g->largestOutput * bytesPerSample;
    g->info.bytesPerFrame = static_cast<UInt16>(g->info.bytesPerPacket * std::max<SInt16>(h->numChannels, 1));
}

// Whether the held bytes hold a whole packet; when they do not, they are kept as the partial
// packet (and true is returned once they are kept).
bool KeepPartial(G* g) {
    const SInt32 left = HeldBytes(g);
    const UInt8* buffer = g->held->buffer;
    if (g->packingMode & kPVPackSlots) {
        // Slots have one fixed length, so counting bytes is enough; the packet's contents need not
        // be looked at.
        const SInt32 slot = static_cast<SInt32>(VocoderData::GetFixedPacketLength(g->packingMode));
        if (left >= slot) return false;
        std::memcpy(g->partial, buffer, static_cast<size_t>(left));
        g->partialHeld = static_cast<SInt16>(left);
        g->partialMissing = static_cast<SInt16>(slot - left);
        return true;
    }
    SInt32 bytes = left, packets = 1;
    const UInt8* start = VocoderData::FindPacketBoundary(buffer, &bytes, &packets);
    // Finding no packet start also gives false, and the main path then drops those bytes. A count
    // of 0 means a packet begins at start but runs past the end of the buffer, and bytes is then
    // its full length.
    if (!start || packets >= 1) return false;
    const SInt32 have = static_cast<SInt32>(buffer + left - start);
    std::memcpy(g->partial, start, static_cast<size_t>(have));
    g->partialHeld = static_cast<SInt16>(have);
    g->partialMissing = static_cast<SInt16>(bytes - have);
    return true;
}

// Each pass makes sure of a record, drains the carry-over, completes a waiting partial packet and
// then decodes whole packets until the output is full or the record is used up. A pass that yields
// sound ends the call, so a record may be only partly filled.
VYStatus DecGetSourceData(G* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    UInt8* const start = g->decoded;
    UInt8* w = start;
    for (int pull = 0;; ++pull) {
        // Steps before decoding: a record to work on.
        if (!g->held) {
            if (VYStatus err = Fetch(g)) return err;
            if (!g->held) return kErrParam;
            SetUpOutput(g);
        } else if (g->held->sampleCount == 0) {
            // The former record is fully read. The output sizes set up for it stay in use for its
            // successor.
            g->held = nullptr;
            if (VYStatus err = Fetch(g)) return err;
            if (!g->held) return kErrParam;
        }
        SoundComponentData* h = g->held;
        const bool compressed = h->format != g->output.format && h->buffer != nullptr;
        // A tail too short for a packet is saved before decoding, and the next record is fetched
        // to complete it. This is tried only when no partial packet waits, since a second one
        // would overwrite the first.
        if (compressed && h->sampleCount > 0 && g->partialMissing == 0 && KeepPartial(g)) {
            ReleaseHeld(g);
            if (VYStatus err = Fetch(g)) return err;
            if (!g->held) return kErrParam;
            h = g->held;
        }
        if (h->format == g->output.format || !h->buffer) {
            // Sound that is already in the output format, or a record without a buffer, goes on
            // undecoded. It is copied first because the record belongs to the source and is given
            // up on the next line. Whatever waited in the carries cannot continue across it.
            g->passThrough = *h;
            ReleaseHeld(g);
            ClearCarries(g);
            *out = &g->passThrough;
            return kErrNone;
        }
        if (h->sampleCount == 0) {
            // A freshly fetched record without bytes ends the sound: the caller gets an output
            // record of no frames, and the next call starts over with SetUpOutput.
            g->held = nullptr;
            g->output.buffer = start;
            g->output.sampleCount =
                static_cast<SInt32>(w - start) / g->output.numChannels / (g->output.sampleSize == 8 ? 1 : 2);
            *out = &g->output;
            return kErrNone;
        }

        // Decoding.
        UInt8* const limit = start + g->capacity;
        const SInt32 carried = g->carryLength - g->carryRead;
        // Packets needed to fill the output, rounded up. With a capacity of 1600, 220 bytes
        // carried and 320 a packet this is 1699 / 320 = 5: the carry-over and four packets make
        // 1500, and the fifth gives its first 100 bytes and leaves 220 for the next call.
        SInt32 wanted = (g->capacity - carried + g->bytesPerDecodedPacket - 1) / g->bytesPerDecodedPacket;
        if (carried > 0) {
            const SInt32 n = std::min<SInt32>(carried, static_cast<SInt32>(limit - w));
            std::memcpy(w, g->carry + g->carryRead, static_cast<size_t>(n));
            w += n;
            g->carryRead = static_cast<SInt16>(g->carryRead + n);
            if (g->carryRead >= g->carryLength) {
                g->carryLength = g->carryRead = 0;
                // The tail of the used-up record is out, so a plain 0 now lets the next call
                // fetch.
                if (h->sampleCount == kSourceUsedUp) h->sampleCount = 0;
            }
        }
        bool stop = false;
        if (w < limit && h->sampleCount > 0 && g->partialMissing > 0) {
            // The record may itself be too short to complete the packet; then the rest stays
            // missing and a later record goes on filling it.
            const SInt32 take = std::min<SInt32>(g->partialMissing, h->sampleCount);
            std::memcpy(g->partial + g->partialHeld, h->buffer, static_cast<size_t>(take));
            g->partialHeld = static_cast<SInt16>(g->partialHeld + take);
            g->partialMissing = static_cast<SInt16>(g->partialMissing - take);
            ConsumeHeld(g, take);
            if (g->partialMissing == 0) {
                // The completed packet is one of those counted in wanted.
                --wanted;
                if (VYStatus err = DecodeStored(g, g->partial, static_cast<size_t>(g->partialHeld), w, limit))
                    return err;
                g->partialHeld = 0;
            }
            stop = h->sampleCount <= 0 || w >= limit;
        }
        if (!stop && w < limit && h->sampleCount > 0 && wanted > 0) {
            const UInt8* buffer = h->buffer;
            const SInt32 left = h->sampleCount;
            const UInt8* end = buffer;  // past the last packet used
            if (g->packingMode & kPVPackSlots) {
                const SInt32 slot = static_cast<SInt32>(VocoderData::GetFixedPacketLength(g->packingMode));
                // An incomplete slot at the end stays in the record. Of 80 bytes in 35-byte slots
                // two are decoded, and the next call saves the remaining 10 as a partial packet.
                const SInt32 n = std::min(wanted, left / slot);
                for (SInt32 i = 0; i < n && w < limit; ++i) {
                    if (VYStatus err = DecodeStored(g, end, static_cast<size_t>(slot), w, limit)) return err;
                    end += slot;
                }
            } else {
                // Both are changed by the call: packets goes in as the most wanted and comes back
                // as the number found.
                SInt32 bytes = left, packets = wanted;
                const UInt8* first = VocoderData::FindPacketBoundary(buffer, &bytes, &packets);
                if (!first) {
                    end = buffer + left;  // nothing decodable: the bytes are dropped
                } else {
                    // Bytes in front of the first packet are skipped and count as consumed.
                    end = first;
                    for (SInt32 i = 0; i < packets && w < limit; ++i) {
                        // Packets vary in length, and the first byte of each tells where the next
                        // one begins.
                        const UInt32 size = VocoderData::GetPacketLength(*end);
                        if (VYStatus err = DecodeStored(g, end, size, w, limit)) return err;
                        end += size;
                    }
                    if (packets == 0) end = first;
                }
            }
            // Comes after the decoding, so that ConsumeHeld sees whether the last packet left
            // something in the carry-over.
            ConsumeHeld(g, static_cast<SInt32>(end - buffer));
        }
        // A call that decoded nothing while the source has more goes on pulling.
        if (w == start && g->held && g->held->sampleCount == 0 && g->carryLength == 0 &&
            pull < kMaxPullsPerCall)
            continue;
        break;
    }
    g->output.buffer = start;
    // Bytes to frames: 1600 bytes of 16-bit stereo are 1600 / 2 / 2 = 400.
    g->output.sampleCount =
        static_cast<SInt32>(w - start) / g->output.numChannels / (g->output.sampleSize == 8 ? 1 : 2);
    *out = &g->output;
    return kErrNone;
}

// Ties each request to its handler. DecGetInfo and DecSetInfo pass selectors they don't know on to
// the source.
constexpr SelectorEntry kDecSelectors[] = {
    ROW(ComponentUnregister, DecRegister),
    ROW(ComponentRegister, DecRegister),
    ROW(ComponentVersion, DecVersion),
    CANDO,
    ROW(ComponentClose, DecClose),
    ROW(ComponentOpen, DecOpen),
    ROW(SoundComponentSetSource, DecSetSource),
    ROW(SoundComponentGetSourceData, DecGetSourceData),
    ROW(SoundComponentSetOutput, DecSetOutput),
    ROW(SoundComponentGetInfo, DecGetInfo),
    ROW(SoundComponentSetInfo, DecSetInfo),
    ROW(SoundComponentStopSource, DecStopSource),
    ROW(SoundComponentPlaySourceBuffer, PVPlaySourceBuffer<G>),
};
constexpr SelectorRange kDecRanges[] = {{6}, {9}};
constexpr SelectorTable kDecTable{kDecSelectors, 7, kDecRanges};

}  // namespace

VYStatus PVSdec__ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDecTable, PVSourceOf<G>>(params, storage);
}
