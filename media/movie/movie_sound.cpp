// The sound of child movies: the track's sound settings passed on to the child's tracks when its
// sound follows the track ('slau'), the parent's gain and mute passed on to the child, the child's
// audio through the track's audio subcontext (the supplier the input context pulls on the render
// thread) and the parent's audio context.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/core/log.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr UInt32 kSlavedAudioFlag = 0x80000000;
constexpr UInt32 kBytesPerFrame = 4;  // 32-bit samples, one buffer per channel

// The media handler of each track of the current child (nothing without one).
template <typename F>
void ForEachChildTrack(G* g, F&& f) {
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie) return;
    for (SInt32 i = 1, n = GetMovieTrackCount(r->movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(r->movie, i);
        Media m = t ? GetTrackMedia(t) : nullptr;
        if (ComponentInstance h = m ? GetMediaHandler(m) : nullptr) f(h);
    }
}

bool SoundFollows(const G* g) { return g->curMovie && g->curMovie->slaveAudio; }

// The 'cfmt' record the output contexts take when the parent's sample rate changes.
struct OutputRateRecord {
    UInt32 reserved[2];
    Float64 inputSampleRate;
    Float64 outputSampleRate;
    UInt32 tail[2];
};
static_assert(sizeof(OutputRateRecord) == 32);

}  // namespace

VYStatus SetVolume(G* g, SInt16 volume) {
    g->volume = volume;
    if (SoundFollows(g) && g->curMovie->movie) SetMovieVolume(g->curMovie->movie, volume);
    return kErrNone;
}

VYStatus SetSoundBalance(G* g, SInt16 balance) {
    g->balance = balance;
    if (SoundFollows(g)) ForEachChildTrack(g, [&](ComponentInstance h) { MediaSetSoundBalance(h, balance); });
    return MediaSetSoundBalance(g->base, balance);
}

VYStatus GetSoundLevelMeteringEnabled(G* g, Boolean* enabled) {
    if (enabled) *enabled = g->meteringEnabled;
    return kErrNone;
}

VYStatus SetSoundLevelMeteringEnabled(G* g, Boolean enable) {
    g->meteringEnabled = enable ? 1 : 0;
    if (SoundFollows(g))
        ForEachChildTrack(g, [&](ComponentInstance h) { MediaSetSoundLevelMeteringEnabled(h, enable); });
    return kErrNone;
}

VYStatus GetSoundLevelMeterInfo(G* g, LevelMeterInfo* info) {
    if (!info) return kErrNone;
    info->numChannels = 1;
    info->leftMeter = info->rightMeter = 0;
    if (!SoundFollows(g) || !g->meteringEnabled) return kErrNone;
    UInt32 left = 0, right = 0, answered = 0;
    ForEachChildTrack(g, [&](ComponentInstance h) {
        LevelMeterInfo t{};
        if (MediaGetSoundLevelMeterInfo(h, &t) != kErrNone) return;
        ++answered;
        if (t.numChannels >= 1) {
            left += t.leftMeter;
            right += t.numChannels == 1 ? t.leftMeter : t.rightMeter;
        }
    });
    if (answered) {
        info->leftMeter = static_cast<UInt8>(left / answered);
        info->rightMeter = static_cast<UInt8>(right / answered);
    }
    return kErrNone;
}

VYStatus SetSoundBassAndTreble(G* g, SInt16 bass, SInt16 treble) {
    g->bass = bass;
    g->treble = treble;
    if (SoundFollows(g))
        ForEachChildTrack(g, [&](ComponentInstance h) { MediaSetSoundBassAndTreble(h, bass, treble); });
    return kErrNone;
}

VYStatus GetSoundBassAndTreble(G* g, SInt16* bass, SInt16* treble) {
    if (bass) *bass = g->bass;
    if (treble) *treble = g->treble;
    return kErrNone;
}

VYStatus SetSoundEqualizerBands(G* g, MediaEQSpectrumBands* bands) {
    // A null record or a count of 0 or below stores nothing (a negative count would size the copy
    // from a sign-extended value).
    if (bands && bands->count > 0 && bands->frequency) {
        DisposePtr(reinterpret_cast<Ptr>(g->eqBands));
        g->eqBands = nullptr;
        g->eqBandCount = 0;
        const size_t bytes = static_cast<size_t>(bands->count) * sizeof(UInt32);
        if (auto* copy = reinterpret_cast<UInt32*>(NewPtr(static_cast<Size>(bytes)))) {
            std::memcpy(copy, bands->frequency, bytes);
            g->eqBands = copy;
            g->eqBandCount = bands->count;
        }
    }
    ForEachChildTrack(g, [&](ComponentInstance h) { MediaSetSoundEqualizerBands(h, bands); });
    return kErrNone;
}

VYStatus GetSoundEqualizerBands(G* g, MediaEQSpectrumBands* bands) {
    if (!bands) return kErrParam;
    if (!g->eqBands) {
        bands->count = 0;
        return kErrNone;
    }
    VYStatus err = kErrNone;
    if (bands->count >= g->eqBandCount && bands->frequency)
        std::memcpy(bands->frequency, g->eqBands, static_cast<size_t>(g->eqBandCount) * sizeof(UInt32));
    else
        err = kErrParam;
    bands->count = g->eqBandCount;
    return err;
}

VYStatus GetSoundEqualizerBandLevels(G* g, UInt8* levels) {
    if (!levels) return kErrNone;
    const SInt16 n = g->eqBands ? g->eqBandCount : 0;
    if (n <= 0) return kErrNone;
    std::vector<UInt16> sums;
    UInt16 answered = 0;
    if (g->curMovie) {
        sums.assign(static_cast<size_t>(n), 0);
        ForEachChildTrack(g, [&](ComponentInstance h) {
            if (MediaGetSoundEqualizerBandLevels(h, levels) != kErrNone) return;
            for (SInt16 i = 0; i < n; ++i) sums[static_cast<size_t>(i)] += levels[i];
            ++answered;
        });
    }
    for (SInt16 i = 0; i < n; ++i)
        levels[i] = answered ? static_cast<UInt8>(sums[static_cast<size_t>(i)] / answered) : 0;
    return kErrNone;
}

void ApplyGainAndMute(G* g) {
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie || (!r->slaveAudio && !r->slaveTime)) return;
    Float32 gain = g->gain;
    UInt8 mute = g->mute;
    UInt32 flags = 0;
    if (r->slaveAudio) {
        SInt32 v = g->volume;
        if (v < 0) {
            mute = 1;
            v = -v;
        }
        gain *= v == 255 ? 1.0f : static_cast<Float32>(v) / 256.0f;
        flags = r->slaveTime ? kSlavedAudioFlag : 0;
    } else {
        flags = kSlavedAudioFlag;
    }
    if (mute) {
        SetMovieAudioMute(r->movie, 1, flags);
        SetMovieAudioGain(r->movie, gain, flags);
    } else {
        SetMovieAudioGain(r->movie, gain, flags);
        SetMovieAudioMute(r->movie, 0, flags);
    }
}

void ActivateChildSound(G* g, ChildMovieRecord* r) {
    if (!r || !r->movie || r != g->curMovie) return;
    if (!r->slaveAudio) {
        ApplyGainAndMute(g);
        return;
    }
    SetMovieVolume(r->movie, g->volume);
    ApplyGainAndMute(g);
    MediaSetSoundBalance(g->delegate, g->balance);
    MediaSetSoundBassAndTreble(g->delegate, g->bass, g->treble);
    MediaSetSoundLevelMeteringEnabled(g->delegate, g->meteringEnabled);
}

void ParentSoundSettingsChanged(G* g) {
    if (!g->audioSubcontext) return;
    AudioStreamBasicDescription format{};
    if (VYAudioContextSendMessage(g->audioSubcontext, kAudioContextMessageClassProperty, FourCC("sfmt"),
                                  kAudioContextMessageGet, nullptr, nullptr, &format) != kErrNone)
        return;
    g->streamFormat = format;
    OutputRateRecord record{{0, 0}, format.mSampleRate, format.mSampleRate, {0, 0}};
    for (ChildMovieRecord* r : {g->curMovie, g->nextMovie})
        if (r && r->outputContext)
            VYAudioContextSendMessage(r->outputContext, kAudioContextMessageClassProperty, FourCC("cfmt"),
                                      kAudioContextMessageSet, nullptr, nullptr, &record);
}

VYStatus ChildSoundSupplier(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                            UInt32, UInt32 frames, AudioBufferList* data) {
    auto* r = static_cast<ChildMovieRecord*>(refCon);
    G* g = r ? r->owner : nullptr;
    AudioTimeStamp stamp{};
    if (timeStamp) stamp = *timeStamp;
    stamp.mSampleTime -= r ? r->frameOffset.load(std::memory_order_acquire) : 0.0;
    stamp.mFlags = 1;
    const auto proc = r ? reinterpret_cast<SonorelUnitRenderCallback>(r->supplierProc) : nullptr;
    const bool pull = g && r->outputContext && proc && stamp.mSampleTime >= 0 &&
                      g->rate.load(std::memory_order_acquire) != 0;
    if (pull && frames == 0) {
        if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    }
    if (pull && data) {
        // The slices end where the smallest buffer ends; what no slice reaches stays silent.
        UInt32 room = frames;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
            room = std::min(room, data->mBuffers[b].mDataByteSize / kBytesPerFrame);
        const UInt32 slice = g->maxFramesPerSlice.load(std::memory_order_acquire);
        const UInt32 step = slice ? slice : room;
        UInt32 done = 0;
        bool allSilent = true;
        VYStatus err = kErrNone;
        while (done < room && err == kErrNone) {
            const UInt32 n = std::min(step, room - done);
            SonorelUnitRenderActionFlags sliceFlags = 0;
            err = proc(reinterpret_cast<void*>(r->supplierRefCon), &sliceFlags, &stamp, 0, n, data);
            if (!(sliceFlags & kSonorelUnitRenderActionOutputIsSilence)) allSilent = false;
            stamp.mSampleTime += n;
            for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
                SonorelBuffer& buf = data->mBuffers[b];
                buf.mData = static_cast<UInt8*>(buf.mData) + n * kBytesPerFrame;
                buf.mDataByteSize -= n * kBytesPerFrame;
            }
            done += n;
        }
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            SonorelBuffer& buf = data->mBuffers[b];
            buf.mData = static_cast<UInt8*>(buf.mData) - done * kBytesPerFrame;
            buf.mDataByteSize += done * kBytesPerFrame;
            if (buf.mData && buf.mDataByteSize > done * kBytesPerFrame)
                std::memset(static_cast<UInt8*>(buf.mData) + done * kBytesPerFrame, 0,
                            buf.mDataByteSize - done * kBytesPerFrame);
        }
        if (allSilent && flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        return err;
    }
    if (data)
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
            if (data->mBuffers[b].mData) std::memset(data->mBuffers[b].mData, 0, data->mBuffers[b].mDataByteSize);
    if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
    return kErrNone;
}

VYStatus SetParentAudioContext(G* g, void* context) {
    auto* ctx = static_cast<VYAudioContextRef>(context);
    if (ctx == g->parentAudioContext) return kErrNone;
    if (ctx) VYAudioContextRetain(ctx);
    if (g->audioSubcontext && g->track) PrivateReleaseTrackAudioSubContext(g->track, 0, g->audioSubcontext);
    g->audioSubcontext = nullptr;
    if (g->parentAudioContext) VYAudioContextRelease(g->parentAudioContext);
    g->parentAudioContext = ctx;
    if (!ctx) return kErrNone;
    const struct {
        ChildMovieRecord* record;
        const char* name;
    } slots[] = {{g->curMovie, "curMovie"}, {g->nextMovie, "nextMovie"}};
    for (const auto& s : slots) {
        ChildMovieRecord* r = s.record;
        if (!r || !r->movie || !r->slaveTime) continue;
        VYPrintStandardOutput("movie media %p: parent audio context changed, %s child movie %p\n",
                              static_cast<void*>(g->self), s.name, static_cast<void*>(r->movie));
        if (r->inputContext) {
            VYAudioContextRelease(r->inputContext);
            r->inputContext = nullptr;
        }
        // A child with an output context would get a new input context on the new parent here; this
        // host has no output-procedure contexts yet, so no child has one.
    }
    return kErrNone;
}

VYStatus GetAudioContext(G* g, void** context) {
    if (!context) return kErrParam;
    *context = g->audioSubcontext;
    return kErrNone;
}

}  // namespace moviemedia
