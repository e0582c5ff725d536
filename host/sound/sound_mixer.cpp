// The host's mixer sound component: sources pulled through their routines, each converted to
// the mix format by its own sound converter, scaled by its 8.8 volumes and summed with clipping.
#include "host/sound/sound_mixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"
#include "host/sound/sound_manager.h"

namespace {

constexpr UInt32 kMixerVersion = 0x00010000;
constexpr UInt32 kMixFrames = 4096;  // frames a mixed buffer holds at most
constexpr size_t kAtomLimit = 64 * 1024;
// Buffers a source may hand over without giving a frame before the mixer takes it as ended (a
// routine that answers true forever with nothing in the block).
constexpr int kMostEmptyBuffers = 4096;

// One source's state moves in a cycle: a block arrives and clears `consumed`, Consume turns it
// into `pending` and sets `consumed`, then Fill asks the routine for the next block. `ended` stops
// the cycle until MixerPlaySourceBuffer starts it again, but frames already in `pending` can still
// be mixed after it is set.
struct MixerSource {
    // The block belongs to the caller and is held by pointer, so it has to stay valid while the
    // source plays.
    SoundParamBlockPtr pb = nullptr;
    bool started = false;   // PlaySourceBuffer gave it a block
    bool consumed = true;   // the block's buffer has been converted
    bool ended = false;     // its routine answered false
    SoundConverter converter = nullptr;
    SoundComponentData converting{};  // the input format the converter was opened for
    UnsignedFixed convertingRate = 0;
    // Held as 32-bit values because a volume above 0x100 can push a sample past 16 bits; clipping
    // waits until the sum.
    std::vector<SInt32> pending;  // mixed-format frames (interleaved), already scaled
    size_t pendingStart = 0;      // samples of `pending` already mixed
    double silenceCarry = 0;      // part frames of silence not yet given
    std::vector<UInt8> wave;      // 'wave' decompression atoms
    CompressionInfo compression{};
};

// `output` steers both conversion and mixing. `record` and `buffer` back the result of
// MixerGetSourceData, so what a caller received is overwritten by the next pull and gone once the
// mixer closes.
struct MixerGlobals {
    ComponentInstance self = nullptr;
    SoundComponentData output{};
    std::vector<MixerSource*> sources;
    std::vector<UInt8> buffer;  // the mixed buffer handed out
    std::vector<UInt8> scratch;  // one conversion's output
    std::vector<SInt32> sum;     // the mix before clipping
    SoundComponentData record{};
};

// A source's id is its own address. It is compared with the list before being followed, so an id
// that is not in the list gives null.
MixerSource* Find(MixerGlobals* g, SoundSource id) {
    for (MixerSource* s : g->sources)
        if (s == id) return s;
    return nullptr;
}

// Drops whatever output the converter still holds; Flush is the way to keep it. The null left here
// makes the next Consume that needs a converter open a new one.
void CloseConverter(MixerSource* s) {
    SoundConverterClose(s->converter);
    s->converter = nullptr;
}

// Counts samples, not frames: 4096 stereo frames waiting are 8192 here.
size_t Waiting(const MixerSource* s) {
    return s->pending.size() - s->pendingStart;
}

// Erasing shifts the samples down, so pointers taken into `pending` do not survive this call.
void Compact(MixerSource* s) {
    if (s->pendingStart == 0) return;
    s->pending.erase(s->pending.begin(), s->pending.begin() + static_cast<std::ptrdiff_t>(s->pendingStart));
    s->pendingStart = 0;
}

// Appends 16-bit big-endian frames of the mixer's channel count, scaled by the block's volumes.
void AppendScaled(MixerGlobals* g, MixerSource* s, const UInt8* bytes, UInt32 frames) {
    const int channels = g->output.numChannels;
    const int inChannels = channels;
    // 0x100 is 1.0 in 8.8, so sound without a block passes at full level.
    const SInt32 left = s->pb ? s->pb->leftVolume : 0x100;
    const SInt32 right = s->pb ? s->pb->rightVolume : 0x100;
    const size_t at = s->pending.size();
    s->pending.resize(at + size_t(frames) * channels);
    SInt32* out = s->pending.data() + at;
    if (channels == 1) {
        // A mono mix has one gain, the mean of both sides: volumes 0x100 and 0 give 128, which is
        // half level.
        const SInt32 gain = (left + right) / 2;
        for (UInt32 f = 0; f < frames; ++f) out[f] = (static_cast<SInt16>(LoadBE16(bytes + size_t(f) * 2)) * gain) / 256;
        return;
    }
    for (UInt32 f = 0; f < frames; ++f) {
        const UInt8* in = bytes + size_t(f) * inChannels * 2;
        const SInt32 l = static_cast<SInt16>(LoadBE16(in));
        const SInt32 r = static_cast<SInt16>(LoadBE16(in + 2));
        // The product is divided, not shifted, so small negative samples round toward zero: -1 at
        // volume 128 becomes 0. A sample of 20000 at volume 0x200 becomes 40000 and is kept
        // unclipped here.
        out[2 * size_t(f)] = (l * left) / 256;
        out[2 * size_t(f) + 1] = (r * right) / 256;
    }
}

// Ends the conversion, moves the frames the converter was still holding into `pending`, and closes
// it. Call it before sound that takes another path or format, or those frames would be lost.
VYStatus Flush(MixerGlobals* g, MixerSource* s) {
    if (!s->converter) return kErrNone;
    // Makes room for two seconds of 16-bit stereo at the mix rate plus 64 KB; at 44100 that is
    // 44100 * 8 + 65536 = 418336 bytes.
    g->scratch.resize(std::max<size_t>(g->scratch.size(), size_t(g->output.sampleRate >> 16) * 4 * 2 + 65536));
    UInt32 frames = 0, bytes = 0;
    VYStatus err = SoundConverterEndConversion(s->converter, g->scratch.data(), &frames, &bytes);
    // The lower of the reported frames and what the reported bytes can hold is used, so the
    // scaling does not read past the converter's output.
    if (err == kErrNone) AppendScaled(g, s, g->scratch.data(), std::min<UInt32>(frames, bytes / (2 * g->output.numChannels)));
    CloseConverter(s);
    return err;
}

UnsignedFixed EffectiveRate(const SoundParamBlock* pb) {
    // Both factors are 16.16, so the product is taken in 64 bits and shifted back: 22050 with a
    // multiplier of 2.0 gives 44100. A multiplier of 0 counts as 1.0.
    const UInt64 rate = (UInt64(pb->desc.sampleRate) * (pb->rateMultiplier ? pb->rateMultiplier : 0x10000)) >> 16;
    // The floor of 1 matters because Consume divides by this rate.
    return static_cast<UnsignedFixed>(std::clamp<UInt64>(rate, 1, 0xFFFFFFFFull));
}

// Converts the block's buffer (or its silence) into the source's pending frames.
VYStatus Consume(MixerGlobals* g, MixerSource* s) {
    // Set before anything can return, so a block that is empty or fails is not converted a second
    // time.
    s->consumed = true;
    SoundParamBlock* pb = s->pb;
    const SoundComponentData& d = pb->desc;
    if (d.sampleCount <= 0) return kErrNone;
    const UnsignedFixed rate = EffectiveRate(pb);
    if (!d.buffer) {
        // Silence is stretched to the mix rate with the fraction carried over: 3 frames at 88200
        // into 44100 make 1.5, so one frame is given and 0.5 kept; the next 3 then make 2.
        const double frames = double(d.sampleCount) * double(g->output.sampleRate) / double(rate) + s->silenceCarry;
        const auto whole = static_cast<size_t>(frames);
        s->silenceCarry = frames - double(whole);
        s->pending.insert(s->pending.end(), whole * size_t(g->output.numChannels), 0);
        return kErrNone;
    }
    OSType format = d.format;
    // A block without a named format is taken by its sample size: 16 bits as big-endian 'twos', 8
    // bits as offset-binary 'raw '.
    if (format == 0 || format == kSoundFormatNone) format = d.sampleSize > 8 ? kSoundFormatTwos : kSoundFormatRaw;
    // 16-bit big-endian sound at the mix's rate and channel count needs no converter (mono into
    // stereo goes through one: it spreads the side at the converter's -3 dB).
    if (format == kSoundFormatTwos && d.sampleSize == 16 && rate == g->output.sampleRate &&
        d.numChannels == g->output.numChannels) {
        // An earlier block may have left frames in a converter; they come before this block's
        // sound, so they are appended first.
        if (VYStatus err = Flush(g, s)) return err;
        size_t frames = static_cast<size_t>(d.sampleCount);
        // The extended fields exist only when the record size covers them, so this test has to
        // come before the cast.
        if (pb->recordSize >= static_cast<SInt32>(sizeof(ExtendedSoundParamBlock))) {
            const auto* ext = reinterpret_cast<const ExtendedSoundParamBlock*>(pb);
            // A valid byte count caps the frames: 1000 bytes of 16-bit stereo hold 250 frames,
            // whatever sampleCount says. A negative count is taken as 0.
            if (ext->extendedFlags & kExtendedSoundBufferSizeValid)
                frames = std::min(frames, static_cast<size_t>(std::max(ext->bufferSize, 0)) / (2 * size_t(d.numChannels)));
        }
        AppendScaled(g, s, d.buffer, static_cast<UInt32>(frames));
        return kErrNone;
    }
    // The converter stays open across blocks of the same format and effective rate, so what it
    // holds from one buffer runs on into the next. A change in any of these, including a new rate
    // multiplier, flushes it and opens another.
    if (!s->converter || format != s->converting.format || d.numChannels != s->converting.numChannels ||
        d.sampleSize != s->converting.sampleSize || rate != s->convertingRate) {
        if (VYStatus err = Flush(g, s)) return err;
        SoundComponentData in = d;
        in.format = format;
        in.sampleRate = rate;
        in.flags = 0;
        SoundComponentData out = g->output;
        // Converters deliver 16-bit samples even when the mix is 8-bit; the narrowing is done
        // once, after the sum.
        out.format = kSoundFormatTwos;
        out.sampleSize = 16;
        out.flags = 0;
        if (VYStatus err = SoundConverterOpen(&in, &out, &s->converter)) return err;
        // The atoms go in between opening and beginning, so the decompressor has its parameters
        // before the first buffer.
        if (!s->wave.empty()) SoundConverterSetInfo(s->converter, kSoundInfoDecompressionParams, s->wave.data());
        if (VYStatus err = SoundConverterBeginConversion(s->converter)) {
            // Without this, the next block would find a converter that never began and use it.
            CloseConverter(s);
            return err;
        }
        s->converting = in;
        s->convertingRate = rate;
    }
    // A fresh extended record is built instead of passing the block's own, because the format and
    // rate may have been replaced above and the byte count is copied only when the block really
    // has one.
    ExtendedSoundComponentData rec{};
    rec.desc = d;
    rec.desc.format = format;
    rec.desc.sampleRate = rate;
    rec.desc.flags = kExtendedSoundData;
    rec.recordSize = sizeof rec;
    if (pb->recordSize >= static_cast<SInt32>(sizeof(ExtendedSoundParamBlock))) {
        const auto* ext = reinterpret_cast<const ExtendedSoundParamBlock*>(pb);
        if (ext->extendedFlags & kExtendedSoundBufferSizeValid) {
            rec.extendedFlags = kExtendedSoundBufferSizeValid;
            rec.bufferSize = ext->bufferSize;
        }
    }
    UInt32 inFrames = 0, outBytes = 0;
    if (VYStatus err = VYSoundConverterFramesOf(s->converter, &rec.desc, &inFrames)) return err;
    if (inFrames == 0) return kErrNone;
    UInt32 bytesPerInputFrame = 0;
    // Sizing takes two steps: the first call gives the bytes per input frame, the second turns the
    // input size in bytes into the output room needed. A frame size of 0 is counted as 1.
    SoundConverterGetBufferSizes(s->converter, 0, nullptr, &bytesPerInputFrame, nullptr);
    if (VYStatus err = SoundConverterGetBufferSizes(s->converter, inFrames * std::max<UInt32>(bytesPerInputFrame, 1),
                                                 nullptr, nullptr, &outBytes))
        return err;
    // The scratch buffer only grows, so it is shared by the sources without being reallocated for
    // each block.
    g->scratch.resize(std::max<size_t>(g->scratch.size(), outBytes));
    UInt32 frames = 0, bytes = 0;
    if (VYStatus err = SoundConverterConvertBuffer(s->converter, d.buffer, inFrames, g->scratch.data(), &frames, &bytes))
        return err;
    AppendScaled(g, s, g->scratch.data(), std::min<UInt32>(frames, bytes / (2 * g->output.numChannels)));
    return kErrNone;
}

// Asks the source's routines for buffers until `want` frames wait or it ends.
VYStatus Fill(MixerGlobals* g, MixerSource* s, size_t want) {
    const size_t samples = want * size_t(g->output.numChannels);
    // Counts blocks that gave nothing during this call; a block that does give frames does not
    // reset it.
    int empty = 0;
    // Each pass either converts the block in hand or fetches the next one, so a source with short
    // buffers may have its routine called many times in one pull.
    while (Waiting(s) < samples && s->started && !s->ended) {
        if (!s->consumed) {
            const size_t before = Waiting(s);
            if (VYStatus err = Consume(g, s)) {
                // A failed conversion ends this source, so the next pull does not meet the same
                // error again.
                s->ended = true;
                CloseConverter(s);
                return err;
            }
            if (Waiting(s) == before && ++empty > kMostEmptyBuffers) s->ended = true;
            continue;
        }
        // The routine gets the address of a local copy and may put another block in it. `s->pb`
        // changes only once the routine agrees, so the Flush below still scales with the last
        // played block's volumes.
        SoundParamBlockPtr pb = s->pb;
        SoundParamProcPtr routine = pb->moreRtn ? pb->moreRtn : pb->completionRtn;
        // A block with neither routine plays once and ends, and a routine that clears the pointer
        // also ends the source.
        if (!routine || !routine(&pb) || !pb) {
            s->ended = true;
            // The converter's last frames move to `pending`, where MixerGetSourceData still finds
            // them although the source has ended.
            Flush(g, s);
            break;
        }
        s->pb = pb;
        s->consumed = false;
    }
    return kErrNone;
}

// No storage exists yet, so the first argument goes unused and the globals are made here. The
// output starts as 16-bit stereo at 44100 until MixerSetOutput changes it.
VYStatus MixerOpen(MixerGlobals*, ComponentInstance self) {
    MixerGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->output.format = kSoundFormatTwos;
    g->output.sampleSize = 16;
    g->output.numChannels = 2;
    g->output.sampleRate = 44100u << 16;
    return kErrNone;
}

VYStatus MixerClose(MixerGlobals* g, ComponentInstance self) {
    // Null storage means that there is nothing to release.
    if (!g) return kErrNone;
    for (MixerSource* s : g->sources) {
        CloseConverter(s);
        delete s;
    }
    g->sources.clear();
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MixerVersion(MixerGlobals*) {
    return kMixerVersion;
}

VYStatus MixerSetSource(MixerGlobals*, SoundSource, ComponentInstance) {
    return kErrNone;  // the mixer's sources are its added ones
}

VYStatus MixerSetOutput(MixerGlobals* g, SoundComponentDataPtr requested, SoundComponentDataPtr* actual) {
    if (!requested) return kErrParam;
    const bool raw = requested->format == kSoundFormatRaw && requested->sampleSize == 8;
    const bool twos = requested->format == kSoundFormatTwos && requested->sampleSize == 16;
    if ((!raw && !twos) || requested->numChannels < 1 || requested->numChannels > 2 || requested->sampleRate == 0) {
        // On refusal the caller is shown the output still in force, which stays unchanged.
        if (actual) *actual = &g->output;
        return kErrParam;
    }
    g->output.format = requested->format;
    g->output.sampleSize = requested->sampleSize;
    g->output.numChannels = requested->numChannels;
    g->output.sampleRate = requested->sampleRate;
    // These converters were opened toward the old output. With them closed, the next block that
    // needs one opens it for the new format.
    for (MixerSource* s : g->sources) CloseConverter(s);
    return kErrNone;
}

// The mixer owns the new source and hands out its address as the id. It adds nothing to the mix
// until MixerPlaySourceBuffer gives it a block.
VYStatus MixerAddSource(MixerGlobals* g, SoundSource* sourceID) {
    if (!sourceID) return kErrParam;
    auto* s = new (std::nothrow) MixerSource;
    if (!s) return kErrMemFull;
    g->sources.push_back(s);
    *sourceID = s;
    return kErrNone;
}

// The source is deleted with its waiting frames, so its id must not be used afterwards.
VYStatus MixerRemoveSource(MixerGlobals* g, SoundSource sourceID) {
    auto it = std::find(g->sources.begin(), g->sources.end(), static_cast<MixerSource*>(sourceID));
    if (it == g->sources.end()) return kErrParam;
    CloseConverter(*it);
    delete *it;
    g->sources.erase(it);
    return kErrNone;
}

// Only records the block; its conversion and the calls to its routines happen in the next
// MixerGetSourceData. Decompression atoms and compression information set earlier are kept.
VYStatus MixerPlaySourceBuffer(MixerGlobals* g, SoundSource sourceID, SoundParamBlockPtr pb, SInt32) {
    MixerSource* s = Find(g, sourceID);
    if (!s || !pb) return kErrParam;
    // A block queued again starts the source over: what it had waiting is dropped.
    CloseConverter(s);
    s->pending.clear();
    s->pendingStart = 0;
    s->silenceCarry = 0;
    s->pb = pb;
    s->started = true;
    s->ended = false;
    s->consumed = false;
    return kErrNone;
}

VYStatus MixerStopSource(MixerGlobals* g, SInt16 count, SoundSource* sources) {
    for (MixerSource* s : g->sources) {
        // A count of 0 or less, or a null list, stops all the sources.
        bool named = count <= 0 || !sources;
        for (SInt16 i = 0; !named && i < count; ++i) named = sources[i] == s;
        if (!named) continue;
        CloseConverter(s);
        s->pending.clear();
        s->pendingStart = 0;
        // The source stays in the list and can be started again by a new block.
        s->ended = true;
    }
    return kErrNone;
}

VYStatus MixerGetSourceData(MixerGlobals* g, SoundComponentDataPtr* out) {
    if (!out) return kErrParam;
    const int channels = g->output.numChannels;
    bool live = false;
    for (MixerSource* s : g->sources) {
        // An error returns before any frame is taken, so the other sources keep theirs. The
        // failing source is now ended, and a later pull goes on without it.
        if (VYStatus err = Fill(g, s, kMixFrames)) return err;
        live = live || (s->started && !s->ended);
    }
    // A source still live after Fill has at least kMixFrames waiting, so the buffer is full. Once
    // all have ended, the longest remainder decides: 1000 and 300 frames waiting give 1000.
    size_t frames = live ? kMixFrames : 0;
    for (MixerSource* s : g->sources) frames = std::max(frames, std::min<size_t>(Waiting(s) / channels, kMixFrames));
    const bool raw = g->output.format == kSoundFormatRaw;
    const size_t samples = frames * channels;
    g->buffer.resize(samples * (raw ? 1 : 2));
    g->sum.assign(samples, 0);
    for (MixerSource* s : g->sources) {
        const SInt32* from = s->pending.data() + s->pendingStart;
        // A source with less than the mix needs adds what it has, and the zeroed sum leaves
        // silence for the rest.
        const size_t n = std::min(Waiting(s), samples);
        for (size_t i = 0; i < n; ++i) g->sum[i] += from[i];
    }
    for (size_t i = 0; i < samples; ++i) {
        // Clipping follows the whole sum, so sources may cancel out: 30000 + 10000 - 8000 gives
        // 32000 untouched.
        const SInt32 v = std::clamp<SInt32>(g->sum[i], -32768, 32767);
        // The 8-bit form keeps the high byte and moves zero to 128: -32768 becomes 0, 0 becomes
        // 128 and 32767 becomes 255.
        if (raw)
            g->buffer[i] = static_cast<UInt8>((v >> 8) + 128);
        else
            StoreBE16(g->buffer.data() + i * 2, static_cast<UInt16>(static_cast<SInt16>(v)));
    }
    for (MixerSource* s : g->sources) {
        // Takes off exactly the samples summed above; both steps use the same minimum.
        s->pendingStart += std::min(Waiting(s), frames * channels);
        // Used samples are erased only when they fill more than half of the vector, which avoids
        // moving the remainder on every pull.
        if (s->pendingStart > s->pending.size() / 2) Compact(s);
    }
    g->record = g->output;
    g->record.flags = 0;
    g->record.sampleCount = static_cast<SInt32>(frames);
    // A null buffer with a count of 0 tells the caller that nothing is left to mix.
    g->record.buffer = frames ? g->buffer.data() : nullptr;
    *out = &g->record;
    return kErrNone;
}

VYStatus MixerGetInfo(MixerGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    if (!info) return kErrParam;
    MixerSource* s = Find(g, sourceID);
    switch (selector) {
        case kSoundInfoCompressionInfo:
            // A nonzero record size shows that MixerSetInfo stored a record for this source;
            // otherwise the answer describes the mixer's output. The rate and channel selectors
            // below answer for the output whatever the id.
            if (s && s->compression.recordSize) {
                std::memcpy(info, &s->compression, sizeof s->compression);
                return kErrNone;
            }
            return GetCompressionInfo(kSoundUseDefaultCompression, g->output.format, g->output.numChannels,
                                      g->output.sampleSize, static_cast<CompressionInfo*>(info));
        case kSoundInfoSampleRate:
            *static_cast<UnsignedFixed*>(info) = g->output.sampleRate;
            return kErrNone;
        case kSoundInfoChannelCount:
            *static_cast<SInt16*>(info) = g->output.numChannels;
            return kErrNone;
        default:
            return kErrSIUnsupportedInfo;
    }
}

VYStatus MixerSetInfo(MixerGlobals* g, SoundSource sourceID, OSType selector, void* info) {
    MixerSource* s = Find(g, sourceID);
    switch (selector) {
        case kSoundInfoCompressionInfo:
            if (!s || !info) return kErrParam;
            // Copies a full CompressionInfo, so `info` has to point to one of that size.
            std::memcpy(&s->compression, info, sizeof s->compression);
            return kErrNone;
        case kSoundInfoDecompressionParams: {
            if (!s) return kErrParam;
            s->wave.clear();
            if (!info) return kErrNone;
            const auto* at = static_cast<const UInt8*>(info);
            size_t offset = 0;
            // Atoms carry no total length, so it is found by walking them: a big-endian size, then
            // a type, up to a type of 0. A 12-byte atom and an 8-byte terminator give 20 bytes to
            // keep.
            while (offset + 8 <= kAtomLimit) {
                const UInt32 size = LoadBE32(at + offset);
                // A size below its own header would stall the walk, and one past the limit would
                // overrun it; either stops here and keeps the atoms before it.
                if (size < 8 || size > kAtomLimit - offset) break;
                const bool end = LoadBE32(at + offset + 4) == 0;
                offset += size;
                if (end) break;
            }
            s->wave.assign(at, at + offset);
            // A converter takes its atoms only when it is opened, so the current one is closed to
            // make the new atoms count.
            CloseConverter(s);
            return kErrNone;
        }
        case kSoundInfoDecompressionConfig:
        case kSoundInfoFlapParams:
            return s ? kErrNone : kErrParam;
        default:
            return kErrSIUnsupportedInfo;
    }
}

// A handler is reached through MixerDispatch by its row here, so a new one needs a row as well.
constexpr SelectorEntry kMixerSelectors[] = {
    ROW(ComponentVersion, MixerVersion),
    CANDO,
    ROW(ComponentClose, MixerClose),
    ROW(ComponentOpen, MixerOpen),
    ROW(SoundComponentSetSource, MixerSetSource),
    ROW(SoundComponentGetSourceData, MixerGetSourceData),
    ROW(SoundComponentSetOutput, MixerSetOutput),
    ROW(SoundComponentAddSource, MixerAddSource),
    ROW(SoundComponentRemoveSource, MixerRemoveSource),
    ROW(SoundComponentGetInfo, MixerGetInfo),
    ROW(SoundComponentSetInfo, MixerSetInfo),
    ROW(SoundComponentStopSource, MixerStopSource),
    ROW(SoundComponentPlaySourceBuffer, MixerPlaySourceBuffer),
};
constexpr SelectorRange kMixerRanges[] = {{6}, {0}, {9}};
constexpr SelectorTable kMixerTable{kMixerSelectors, 4, kMixerRanges, 128};

VYStatus MixerDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMixerTable>(params, storage);
}

}  // namespace

VYStatus VYRegisterSoundMixer() {
    static std::mutex lock;
    // Holds the lookup and the registration together, so two threads cannot both find no mixer and
    // register it twice.
    std::lock_guard<std::mutex> hold(lock);
    const ComponentDescription looking{kSoundMixerComponentType, kSoundMixerComponentSubType, 0, 0, 0};
    if (FindNextComponent(nullptr, &looking)) return kErrNone;
    ComponentRegistration r{};
    r.description = {kSoundMixerComponentType, kSoundMixerComponentSubType, kVistrelManufacturer, 0, 0};
    r.entry = MixerDispatch;
    r.name = "Mixer";
    r.info = "Mixes sound sources";
    r.version = kMixerVersion;
    r.sourceFolder = "host/sound";
    VYStatus err = kErrNone;
    // A failed registration that sets no error code still has to reach the caller as a failure.
    if (!RegisterComponentWithEntry(r, &err)) return err ? err : kErrNoComponent;
    return kErrNone;
}

VYStatus OpenMixerSoundComponent(const SoundComponentData* output, SInt32, ComponentInstance* mixer) {
    if (!mixer) return kErrParam;
    *mixer = nullptr;
    if (!output) return kErrParam;
    if (VYStatus err = VYRegisterSoundMixer()) return err;
    ComponentInstance c = nullptr;
    if (VYStatus err = OpenADefaultComponent(kSoundMixerComponentType, kSoundMixerComponentSubType, &c)) return err;
    // SetOutput takes a pointer to a changeable record, so it gets a copy of the caller's const
    // one.
    SoundComponentData want = *output;
    if (VYStatus err = SoundComponentSetOutput(c, &want, nullptr)) {
        // The instance is not handed out on failure, so it has to be closed here.
        CloseComponent(c);
        return err;
    }
    *mixer = c;
    return kErrNone;
}

VYStatus CloseMixerSoundComponent(ComponentInstance mixer) {
    if (!mixer) return kErrNone;
    return CloseComponent(mixer);
}
