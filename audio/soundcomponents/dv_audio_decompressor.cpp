// DV audio ('dvca', and 'vdva' under that subtype): each GetSourceData decodes the sound of one
// whole DV frame into two channels of big-endian 16-bit samples.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "audio/soundcomponents/dv_audio_tables.h"
#include "audio/soundcomponents/sound_component_frame.h"
#include "audio/soundcomponents/sound_components.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/threads/threads.h"

namespace {

struct DVAudioGlobals {
    SoundComponentFrame frame;
    VYMLMutex mutex = nullptr;
    bool variant = false;  // opened as 'vdva'
    // Holds one decoded frame at 4 bytes per sample pair. The output record points here, so a
    // caller's samples last only until the next decode.
    alignas(4) UInt8 decoded[kDVAudioMaxOutputFrames * 2 * 2];
};

VYStatus DVOpen(DVAudioGlobals*, ComponentInstance self) {
    DVAudioGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->mutex = VYMLCreateMutex();
    if (!g->mutex) return kErrMemFull;
    ComponentDescription d{};
    GetComponentInfo(self, &d, nullptr, nullptr, nullptr);
    // Both registrations share this code; the subtype the instance was opened under tells them
    // apart.
    g->variant = d.componentSubType == kSoundFormatVDVAudio;
    // DecodeFrame uses the samples-per-packet figure of this record as the length of the silence
    // it gives when a frame names no usable rate.
    const CompressionInfo info{20,
                               g->variant ? kSoundFormatVDVAudio : kSoundFormatDV,
                               static_cast<SInt16>(g->variant ? -2 : -1),
                               267,
                               30000,
                               30000,
                               2,
                               0};
    SoundFrameInitDecompressor(g->frame, self, info);
    return kErrNone;
}

// The frame and the mutex pointer live inside the globals, so the globals go last. A null g means
// there is nothing to release.
VYStatus DVClose(DVAudioGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    SoundFrameClose(g->frame);
    VYMLDestroyMutex(g->mutex);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus DVVersion(DVAudioGlobals*) {
    return static_cast<VYStatus>(kSoundComponentFrameVersion);
}

// A sample size other than 16 is refused, but the channel count and rate are still taken. *actual
// is set before the test, so even a refused caller can see the output record in force.
VYStatus DVSetOutput(DVAudioGlobals* g, SoundComponentDataPtr requested,
                            SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    if (actual) *actual = &g->frame.output;
    if (requested->sampleSize != 16) {
        g->frame.output.numChannels = requested->numChannels;
        g->frame.output.sampleRate = requested->sampleRate;
        return kErrParam;
    }
    g->frame.output = *requested;
    return kErrNone;
}

VYStatus DVSetInfo(DVAudioGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoCompressionInfo) {
        if (!info) return kErrParam;
        // DVGetSourceData reads this record under the same mutex, so it cannot change in the
        // middle of a decode.
        VYMLGrabMutex(g->mutex);
        SoundFrameTakeCompressionInfo(g->frame, info);
        VYMLReturnMutex(g->mutex);
        return kErrNone;
    }
    return SoundFrameForwardSetInfo(g->frame, sourceID, selector, info);
}

VYStatus DVGetInfo(DVAudioGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (selector == kSoundInfoCompressionInfo) {
        if (!info) return kErrParam;
        VYMLGrabMutex(g->mutex);
        // The whole record is copied, so info must have room for all of it.
        std::memcpy(info, &g->frame.info, sizeof g->frame.info);
        VYMLReturnMutex(g->mutex);
        return kErrNone;
    }
    return SoundFrameForwardGetInfo(g->frame, sourceID, selector, info);
}

// What the frame's AAUX source pack says, found in the first 10 DIF sequences.
struct FrameAudio {
    // While this is false the other fields hold only their defaults.
    bool found = false;
    bool is625 = false;
    UInt32 multiplier = 1;
    // Index into the sample count tables. DecodeFrame accepts 0 to 2 and treats 1 as 44.1 kHz.
    UInt32 smp = 0;
    UInt32 quantization = 0;
    // Samples this frame holds above the minimum for its rate.
    UInt32 afSize = 0;
};

// Audio blocks are every 16th 80-byte block of a sequence, starting with the 6th counted from 0:
// bytes 480, 1760 and so on to 10720. The first source pack found decides for the whole frame.
FrameAudio FindSourcePack(const UInt8* frame, size_t bytes) {
    FrameAudio a;
    for (UInt32 seq = 0; seq < 10; ++seq) {
        for (UInt32 k = 0; k < 9; ++k) {
            const size_t block = seq * kDVDIFSequenceBytes + (6 + 16 * k) * 80;
            // Eight bytes cover the 3-byte block ID and the 5-byte pack. Offsets only grow, so
            // once one is past the end the search is over.
            if (block + 8 > bytes) return a;
            const UInt8* pack = frame + block + 3;
            if (pack[0] != 0x50) continue;
            a.found = true;
            a.afSize = pack[1] & 0x3F;
            // A 2 in the low five bits marks a frame that takes twice the bytes. Only the distance
            // to the next frame depends on it.
            a.multiplier = (pack[3] & 0x1F) == 2 ? 2 : 1;
            a.is625 = (pack[3] >> 5) & 1;
            a.quantization = pack[4] & 7;
            a.smp = (pack[4] >> 3) & 7;
            return a;
        }
    }
    return a;
}

// Undoes the shuffling of samples across blocks: successive samples come from successive offsets,
// and each full pass moves 2 bytes further into every block. The second channel lies half bytes
// after the first. Whole rows are written, so out must hold rows * N * 4 bytes.
template <size_t N>
void Decode16(const UInt8* frame, UInt32 half, const std::array<UInt32, N>& offsets, UInt32 rows,
              UInt8* out) {
    SInt16 previous[2] = {0, 0};
    UInt8* o = out;
    for (UInt32 r = 0; r < rows; ++r) {
        for (size_t n = 0; n < N; ++n) {
            const UInt8* at = frame + offsets[n] + 2 * r;
            SInt16 s[2] = {LoadBES16(at), LoadBES16(at + half)};
            for (int c = 0; c < 2; ++c) {
                // 0x8000 marks a lost sample, so the channel's last good value is repeated, or 0
                // if there was none yet.
                if (static_cast<UInt16>(s[c]) == 0x8000) s[c] = previous[c];
                previous[c] = s[c];
                StoreBE16(o + 2 * c, static_cast<UInt16>(s[c]));
            }
            o += 4;
        }
    }
}

// Walks the blocks as Decode16 does, but each 3-byte group holds two 12-bit codes, and the two
// halves together carry four channels, which are mixed down to two.
template <size_t N>
void Decode12(const UInt8* frame, UInt32 half, const std::array<UInt32, N>& offsets, UInt32 rows,
              UInt8* out) {
    SInt32 previous[4] = {0, 0, 0, 0};
    UInt8* o = out;
    for (UInt32 r = 0; r < rows; ++r) {
        for (size_t n = 0; n < N; ++n) {
            const UInt8* a = frame + offsets[n] + 3 * r;
            const UInt8* b = a + half;
            // The third byte supplies the low four bits of both codes: 0x12 0x34 0x56 gives 0x125
            // and 0x346.
            const UInt32 codes[4] = {
                static_cast<UInt32>(a[0] << 4 | a[2] >> 4), static_cast<UInt32>(a[1] << 4 | (a[2] & 15)),
                static_cast<UInt32>(b[0] << 4 | b[2] >> 4), static_cast<UInt32>(b[1] << 4 | (b[2] & 15))};
            for (int c = 0; c < 4; ++c) {
                // The table expands a code to 16 bits. An error code leaves that channel's
                // previous value in place.
                const SInt16 v = kAudioU12ToS16Table[codes[c]];
                if (v != kDVAudio12BitError) previous[c] = v;
            }
            // Two full-range channels can add up past 16 bits: 20000 + 20000 is held to 32767.
            const SInt32 left = std::clamp(previous[0] + previous[2], -32768, 32767);
            const SInt32 right = std::clamp(previous[1] + previous[3], -32768, 32767);
            StoreBE16(o, static_cast<UInt16>(left));
            StoreBE16(o + 2, static_cast<UInt16>(right));
            o += 4;
        }
    }
}

// Decodes the frame at the start of the held record, then moves that record on to the next one. It
// needs the record SoundFramePull has set, and the caller must hold the mutex.
VYStatus DecodeFrame(DVAudioGlobals* g) {
    SoundComponentFrame& f = g->frame;
    SoundComponentData* held = f.held;
    // The pull hands on only records that say how many bytes they hold: nothing past them is read.
    const size_t have = static_cast<size_t>(std::max<SInt32>(SoundFrameHeldBytes(f), 0));
    const FrameAudio a = FindSourcePack(held->buffer, have);
    bool is625;
    UInt32 multiplier = 1;
    UInt32 count, nominal;
    bool rateKnown = false;
    bool is44k = false;
    // With no pack or an unknown rate the result is silence, yet the input still moves on by a
    // frame.
    if (!a.found || a.smp > 2) {
        count = nominal = std::min<UInt32>(f.info.samplesPerPacket, kDVAudioMaxOutputFrames);
        // Without a pack, the top bit of byte 3 in the frame's header block tells 625 lines from
        // 525; with too few bytes to look, 525 is assumed.
        is625 = a.found ? a.is625 : (have >= 4 && (held->buffer[3] & 0x80) != 0);
        if (a.found) multiplier = a.multiplier;
        std::memset(g->decoded, 0, static_cast<size_t>(count) * 4);
    } else {
        is625 = a.is625;
        multiplier = a.multiplier;
        rateKnown = true;
        is44k = a.smp == 1;
        const DVSampleCounts counts = (is625 ? kDVSampleCounts625 : kDVSampleCounts525)[a.smp];
        // count is what this frame really holds and goes to the output; nominal is what is taken
        // off the caller's sample count.
        count = a.afSize + counts.minimum;
        nominal = counts.nominal;
        // One row takes one sample from each audio block of a channel: 9 blocks in each of 6
        // sequences, or of 5 for 525 lines.
        const UInt32 perRow = is625 ? 54 : 45;
        const bool twelve = a.quantization == 1;
        // No row reads past the 72 data bytes of its audio blocks.
        const UInt32 maxRows = kDVAudioDataBytes / (twelve ? 3 : 2);
        // For 16-bit sound 36 rows allow 1620 samples at 45 a row or 1944 at 54; for 12-bit sound
        // 24 rows allow 1080 or 1296.
        count = std::min(count, maxRows * perRow);
        // Rounded up, so the last row may run past count: 1602 samples at 45 a row take 36 rows,
        // and 1620 are decoded.
        const UInt32 rows = (count + perRow - 1) / perRow;
        const UInt32 frameBytes = is625 ? kDVFrameBytes625 : kDVFrameBytes525;
        const UInt32 half = is625 ? kDVHalfBytes625 : kDVHalfBytes525;
        // Cleared first because a short frame or an unhandled quantization skips decoding below
        // and must give silence, not the previous frame's sound.
        std::memset(g->decoded, 0, static_cast<size_t>(rows) * perRow * 4);
        // The offsets reach into both halves of the frame, so nothing is decoded unless the whole
        // frame is there.
        if (have >= frameBytes && (a.quantization == 0 || a.quantization == 2)) {
            if (is625) {
                Decode16(held->buffer, half, kAudioBlockOffsets_625_50, rows, g->decoded);
            } else {
                Decode16(held->buffer, half, kAudioBlockOffsets_525_60, rows, g->decoded);
            }
        } else if (have >= frameBytes && twelve) {
            if (is625) {
                Decode12(held->buffer, half, kAudioBlockOffsets_625_50, rows, g->decoded);
            } else {
                Decode12(held->buffer, half, kAudioBlockOffsets_525_60, rows, g->decoded);
            }
        }
    }
    f.output.buffer = g->decoded;
    f.output.sampleCount = static_cast<SInt32>(count);
    const size_t advance = static_cast<size_t>(is625 ? kDVFrameBytes625 : kDVFrameBytes525) * multiplier;
    // The caller's count may be anything: it is taken down in 64 bits, never below the least count.
    held->sampleCount = static_cast<SInt32>(std::max<int64_t>(int64_t{held->sampleCount} - nominal, INT32_MIN));
    held->buffer += advance;
    SoundFrameConsumeBytes(f, advance);
    // At 44.1 kHz a 525-line frame lasts about 1471.47 samples, so whole-number steps may not end
    // exactly at 0. A remainder below 2 therefore counts as finished.
    if (rateKnown && is44k && !is625) {
        if (held->sampleCount < 2) held->sampleCount = 0;
    } else if (held->sampleCount < 0) {
        held->sampleCount = 0;
        return kErrNone;
    }
    const SInt32 left = SoundFrameHeldBytes(f);
    // What is left is less than one more step, so it is dropped and both counts are zeroed. A
    // negative byte count is left alone.
    if (held->sampleCount != 0 && left >= 0 && static_cast<size_t>(left) < advance) {
        held->sampleCount = 0;
        reinterpret_cast<ExtendedSoundComponentData*>(held)->bufferSize = 0;
    }
    return kErrNone;
}

// SoundFramePull either gives a record to pass on as it is or leaves a frame to decode. When the
// pull fails, *out is not touched.
VYStatus DVGetSourceData(DVAudioGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    VYMLGrabMutex(g->mutex);
    SoundComponentFrame& f = g->frame;
    SoundComponentData* pass = nullptr;
    VYStatus err = SoundFramePull(f, &pass);
    if (!err) {
        if (pass) {
            // The samples travel in the passed record, so this component's own output is marked
            // empty.
            f.output.sampleCount = 0;
            *out = pass;
        } else {
            err = DecodeFrame(g);
            *out = &f.output;
        }
    }
    VYMLReturnMutex(g->mutex);
    return err;
}

// The FORWARD rows name the frame member and go to the shared frame functions, with no method of
// this component in between.
constexpr SelectorEntry kDVSelectors[] = {
    ROW(ComponentVersion, DVVersion),
    CANDO,
    ROW(ComponentClose, DVClose),
    ROW(ComponentOpen, DVOpen),
    FORWARD(SoundComponentSetSource, &DVAudioGlobals::frame, SoundFrameSetSource),
    ROW(SoundComponentGetSourceData, DVGetSourceData),
    ROW(SoundComponentSetOutput, DVSetOutput),
    ROW(SoundComponentGetInfo, DVGetInfo),
    ROW(SoundComponentSetInfo, DVSetInfo),
    FORWARD(SoundComponentStopSource, &DVAudioGlobals::frame, SoundFrameStopSource),
    FORWARD(SoundComponentPlaySourceBuffer, &DVAudioGlobals::frame, SoundFramePlaySourceBuffer),
};
constexpr SelectorRange kDVRanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kDVTable{kDVSelectors, 7, kDVRanges, 128};

constexpr ComponentResourceSpec kDVResources[] = {
    {FourCC("snfo"), 1, kSoundComponentInfoResource, sizeof kSoundComponentInfoResource, true}};

}  // namespace

VYStatus DVCSoundComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kDVTable, SoundFrameSource>(params, storage);
}

constinit const ComponentRegistration kDVAudioDecompressorRegistration{
    {kSoundDecompressorComponentType, kSoundFormatDV, kVistrelManufacturer, kSoundComponentThreadSafe, 0},
    DVCSoundComponentDispatch,
    "DV Audio Decompressor",
    "Decodes the sound of DV frames",
    kSoundComponentFrameVersion,
    kDVResources,
    {},
    "audio/soundcomponents",
};

// Differs from the registration above only in its subtype, which DVOpen reads back to set variant.
constinit const ComponentRegistration kDVAudioVariantDecompressorRegistration{
    {kSoundDecompressorComponentType, kSoundFormatVDVAudio, kVistrelManufacturer, kSoundComponentThreadSafe,
     0},
    DVCSoundComponentDispatch,
    "DV Audio Decompressor",
    "Decodes the sound of DV frames",
    kSoundComponentFrameVersion,
    kDVResources,
    {},
    "audio/soundcomponents",
};
