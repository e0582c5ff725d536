// The sound of child movies: the track's sound settings passed on to the child's tracks when its
// sound follows the track ('slau'), the parent's gain and mute passed on to the child, the child's
// audio through the track's audio subcontext (the supplier the input context pulls on the render
// thread) and the parent's audio context.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/core/log.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/memory/memory.h"
#include "host/sound/channel_layout.h"
#include "host/timebase/timebase.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// The system log's priority for a diagnostic: facility daemon (3), level debug (7).
constexpr int kDebugLogPriority = 3 * 8 + 7;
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

constexpr UInt32 kStartFlags = 0x11;
constexpr UInt32 kStopSelf = 0x01;
constexpr UInt32 kRootStartFlags = 0x19;  // itself, reset first, its frames
constexpr AudioChannelLayoutTag kStereoLayoutTag = 0x00650002;
constexpr UInt32 kDefaultLayoutSize = 32;
// The mixer at the head of the track's subcontext and the processor that pulls a child's sound
// into the input context.
constexpr AudioProcessorDescription kMixingProcessor = {FourCC("acio"), FourCC("acmx"), FourCC("brnk"), 0x100,
                                                        0xFF00, 0, 0};
constexpr AudioProcessorDescription kPullingProcessor = {FourCC("acio"), FourCC("acpr"), FourCC("brnk"), 0x100,
                                                         0xFF00, 0, 0};

VYStatus Send(ComponentInstance context, OSType id, UInt32 flags, AudioContextElement* element, void* data) {
    return VYAudioContextSendMessage(context, kAudioContextMessageClassProperty, id, flags, nullptr, element,
                                     data);
}

// An element: its size (16), then the position, the side and the bus.
AudioContextElement ElementAt(UInt32 position, UInt32 scope) {
    return AudioContextElement{kAudioContextElementSize, position, scope, 0};
}

// The 'cfmt' record a context takes its layouts (and rates, when not 0) from.
struct ChannelFormatRecord {
    UInt8 reserved[8];
    Float64 inputSampleRate;
    Float64 outputSampleRate;
    const AudioChannelLayout* inputLayout;
    const AudioChannelLayout* outputLayout;
};

const AudioChannelLayout* LayoutOf(const G* g) { return static_cast<const AudioChannelLayout*>(g->channelLayout); }

// The track's rate and layout on both sides of a context of the track's chain.
VYStatus SendTrackFormat(G* g, ComponentInstance context) {
    const Float64 rate = g->streamFormat.mSampleRate;
    ChannelFormatRecord record{{}, rate, rate, LayoutOf(g), LayoutOf(g)};
    return Send(context, FourCC("cfmt"), kAudioContextMessageSet, nullptr, &record);
}

// The most frames one pull of the subcontext asks for (0 when it does not say).
void ReadMaxFrames(G* g) {
    AudioContextElement head = ElementAt(0, 0);
    UInt32 frames = 0;
    if (Send(g->audioSubcontext, FourCC("maxf"), kAudioContextMessageGet, &head, &frames) != kErrNone) frames = 0;
    g->maxFramesPerSlice.store(frames, std::memory_order_release);
}

// The input context pulls through the supplier with the record as its reference.
VYStatus PointInputContext(ChildMovieRecord* r, ComponentInstance input) {
    AudioContextElement head = ElementAt(0, kAudioContextScopeInput);
    AudioContextSupplier supplier{kAudioContextSupplierSize, 0, &ChildSoundSupplier, r};
    return Send(input, FourCC("supp"), kAudioContextMessageSet, &head, &supplier);
}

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

void ApplyGainAndMute(G* g) { ApplyGainAndMuteTo(g, g->curMovie); }

void ApplyGainAndMuteTo(G* g, ChildMovieRecord* r) {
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

void GiveNewChildSound(G* g, ChildMovieRecord* r) {
    if (!r || !r->movie) return;
    if (r->slaveAudio) SetMovieVolume(r->movie, g->volume);
    ApplyGainAndMuteTo(g, r);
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
    // The caller's time is the device's, which need not be the parent's: the first pull after the
    // track starts plays the parent's time the start armed, and the pulls after it follow on from
    // there. Whole frames of the caller's: a device whose frames fall between whole sample times
    // would otherwise move every child frame on by one.
    Float64 parentFrames = std::floor(stamp.mSampleTime);
    if (g) {
        if (g->soundAnchorPending.exchange(false, std::memory_order_acq_rel)) {
            g->soundAnchorRender.store(parentFrames, std::memory_order_relaxed);
            g->soundAnchored.store(true, std::memory_order_release);
        }
        if (g->soundAnchored.load(std::memory_order_acquire))
            parentFrames = parentFrames - g->soundAnchorRender.load(std::memory_order_relaxed) +
                           g->soundAnchorParent.load(std::memory_order_relaxed);
    }
    stamp.mSampleTime = parentFrames - (r ? r->frameOffset.load(std::memory_order_acquire) : 0.0);
    stamp.mFlags = 1;
    const auto proc = r ? reinterpret_cast<SonorelUnitRenderCallback>(r->supplierProc) : nullptr;
    // A pull that reaches the child's start asks the child for all of it (its chain renders nothing
    // before its time zero); one wholly before the start is silence without asking.
    const bool pull = g && r->outputContext && proc && (stamp.mSampleTime >= 0 || stamp.mSampleTime + frames > 0) &&
                      g->rate.load(std::memory_order_acquire) != 0;
    if (pull && frames == 0) {
        if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    }
    if (pull && data && data->mNumberBuffers <= kMaxAudioChannels) {
        // Each slice is given the rest of every buffer afresh: a renderer sets a buffer's size to what
        // it wrote, so the sizes after one slice say nothing of the room left for the next. The
        // slices end where the smallest buffer ends; what no slice reaches stays silent.
        std::array<UInt8*, kMaxAudioChannels> base{};
        std::array<UInt32, kMaxAudioChannels> bytes{};
        UInt32 room = frames;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            base[b] = static_cast<UInt8*>(data->mBuffers[b].mData);
            bytes[b] = data->mBuffers[b].mDataByteSize;
            room = std::min(room, base[b] ? bytes[b] / kBytesPerFrame : 0);
        }
        const UInt32 slice = g->maxFramesPerSlice.load(std::memory_order_acquire);
        const UInt32 step = slice ? slice : room;
        UInt32 done = 0;
        bool allSilent = true;
        VYStatus err = kErrNone;
        while (done < room && err == kErrNone) {
            const UInt32 n = std::min(step, room - done);
            for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
                data->mBuffers[b].mData = base[b] + done * kBytesPerFrame;
                data->mBuffers[b].mDataByteSize = bytes[b] - done * kBytesPerFrame;
            }
            SonorelUnitRenderActionFlags sliceFlags = 0;
            err = proc(reinterpret_cast<void*>(r->supplierRefCon), &sliceFlags, &stamp, 0, n, data);
            if (!(sliceFlags & kSonorelUnitRenderActionOutputIsSilence)) allSilent = false;
            stamp.mSampleTime += n;
            done += n;
        }
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            data->mBuffers[b].mData = base[b];
            data->mBuffers[b].mDataByteSize = bytes[b];
            if (base[b] && bytes[b] > done * kBytesPerFrame)
                std::memset(base[b] + done * kBytesPerFrame, 0, bytes[b] - done * kBytesPerFrame);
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

VYStatus MakeAudioSubcontext(G* g) {
    if (g->audioSubcontext) return kErrNone;
    if (!g->parentAudioContext) return kErrNotAvailableYet;
    VYStatus err = Send(g->parentAudioContext, FourCC("sfmt"), kAudioContextMessageGet, nullptr, &g->streamFormat);
    VYAudioContextRef sub = nullptr;
    if (!err) err = PrivateAllocateTrackAudioSubContext(g->track, 0, &sub);
    if (!err && !sub) err = kErrNeededObjectMissing;
    if (!err) err = VYAudioContextAddProcessors(sub, 1, &kMixingProcessor);
    if (!err && !g->channelLayout) {
        auto* layout = reinterpret_cast<AudioChannelLayout*>(NewPtrClear(kDefaultLayoutSize));
        if (!layout) {
            err = kErrMemFull;
        } else {
            layout->mChannelLayoutTag = kStereoLayoutTag;
            g->channelLayout = layout;
            g->channelLayoutSize = kDefaultLayoutSize;
        }
    }
    // The host's channel needs the rate as well as the layout to lay out its processors.
    if (!err) err = SendTrackFormat(g, sub);
    if (!err) err = VYAudioContextInitialize(sub);
    if (!err) err = Send(sub, FourCC("sfmt"), kAudioContextMessageGet, nullptr, &g->streamFormat);
    if (!err) {
        g->audioSubcontext = sub;
        ReadMaxFrames(g);
        if (g->active) err = VYAudioContextStart(sub, nullptr, nullptr, kStartFlags);
    }
    if (err) {
        if (sub) PrivateReleaseTrackAudioSubContext(g->track, 0, sub);
        g->audioSubcontext = nullptr;
    }
    return err;
}

VYStatus MakeChildOutputContext(G* g, ChildMovieRecord* r) {
    if (!r || r->outputContext) return kErrNone;
    // Without a subcontext (no parent context yet) the child plays on its own.
    if (MakeAudioSubcontext(g) != kErrNone) return kErrNone;
    r->audioFormat = g->streamFormat;
    r->audioFormat.mChannelsPerFrame = GetAudioChannelCountFromLayout(LayoutOf(g));
    ReadMaxFrames(g);
    VYAudioContextRef output = nullptr;
    if (VYStatus err = VYAudioOutputProcContextCreate(nullptr, &r->audioFormat, LayoutOf(g),
                                                      g->maxFramesPerSlice.load(std::memory_order_acquire), &output))
        return err;
    AudioContextElement end = ElementAt(10, kAudioContextScopeInput);
    AudioContextSupplier supplier{kAudioContextSupplierSize, 0, nullptr, nullptr};
    if (VYStatus err = Send(output, FourCC("supp"), kAudioContextMessageGet, &end, &supplier)) {
        VYAudioContextRelease(output);
        return err;
    }
    // Nothing plays the context but the pulls of the input context: it runs from the start, so that
    // the child's tracks render whenever they are pulled.
    if (VYStatus err = VYAudioContextStart(output, nullptr, nullptr, kRootStartFlags)) {
        VYAudioContextRelease(output);
        return err;
    }
    r->supplierProc = reinterpret_cast<void*>(supplier.proc);
    r->supplierRefCon = reinterpret_cast<RefConType>(supplier.refCon);
    r->outputContext = output;
    return kErrNone;
}

VYStatus MakeChildInputContext(G* g, ChildMovieRecord* r, bool start) {
    if (!r || !r->outputContext || r->inputContext) return kErrNone;
    if (VYStatus err = MakeAudioSubcontext(g)) return err;
    VYAudioContextRef own = nullptr;
    if (r->movie && GetMovieAudioContext(r->movie, &own) == kErrNone && own) {
        AudioContextElement end = ElementAt(10, kAudioContextScopeInput);
        UInt8 off = 0;
        Send(own, FourCC("aets"), kAudioContextMessageSet, &end, &off);
    }
    VYAudioContextRef input = nullptr;
    VYStatus err = VYAudioContextCreateMovieSubContext(nullptr, g->audioSubcontext, &input);
    if (!err) err = VYAudioContextAddProcessors(input, 1, &kPullingProcessor);
    if (!err) err = SendTrackFormat(g, input);
    if (!err) err = VYAudioContextInitialize(input);
    if (!err) err = PointInputContext(r, input);
    if (!err && start) err = VYAudioContextStart(input, nullptr, nullptr, kStartFlags);
    if (err) {
        if (input) VYAudioContextRelease(input);
        return err;
    }
    r->inputContext = input;
    return kErrNone;
}

void ReleaseChildInputContext(ChildMovieRecord* r) {
    if (!r || !r->inputContext) return;
    // Stopped first: the stop waits for a render under way, so no supplier call reads the record
    // once the context is gone.
    VYAudioContextStop(r->inputContext, nullptr, kStopSelf);
    VYAudioContextRelease(r->inputContext);
    r->inputContext = nullptr;
}

VYStatus MoveChildInputContext(ChildMovieRecord* from, ChildMovieRecord* to) {
    to->inputContext = nullptr;
    ComponentInstance input = from ? from->inputContext : nullptr;
    if (!input) return kErrNone;
    VYAudioContextStop(input, nullptr, kStopSelf);
    const VYStatus err = PointInputContext(to, input);
    if (err == kErrNone) to->inputContext = VYAudioContextRetain(input);
    return err;
}

VYStatus SetParentAudioContext(G* g, void* context) {
    auto* ctx = static_cast<VYAudioContextRef>(context);
    if (ctx == g->parentAudioContext) return kErrNone;
    if (ctx) VYAudioContextRetain(ctx);
    const struct {
        ChildMovieRecord* record;
        const char* name;
    } slots[] = {{g->curMovie, "curMovie"}, {g->nextMovie, "nextMovie"}};
    // The children's input contexts hang from the subcontext: they go before it does.
    for (const auto& s : slots)
        if (s.record && s.record->movie && s.record->slaveTime) ReleaseChildInputContext(s.record);
    if (g->audioSubcontext && g->track) PrivateReleaseTrackAudioSubContext(g->track, 0, g->audioSubcontext);
    g->audioSubcontext = nullptr;
    if (g->parentAudioContext) VYAudioContextRelease(g->parentAudioContext);
    g->parentAudioContext = ctx;
    if (!ctx) return kErrNone;
    for (const auto& s : slots) {
        ChildMovieRecord* r = s.record;
        if (!r || !r->movie || !r->slaveTime) continue;
        // A diagnostic for the trace (the system log), never in a command's output.
        VYSystemLog(kDebugLogPriority, "movie media %p: parent audio context changed, %s child movie %p",
                    static_cast<void*>(g->self), s.name, static_cast<void*>(r->movie));
        if (!r->outputContext) {
            // A child opened before the track had a context plays through the track from now on.
            if (MakeChildOutputContext(g, r) != kErrNone || !r->outputContext) continue;
            if (SetMovieAudioContext(r->movie, r->outputContext) != kErrNone) continue;
            UpdateTimeSlaving(g, r, false);
        }
        MakeChildInputContext(g, r, true);
        if (r->inputContext && g->rate.load() != 0 && !g->soundAnchored.load()) ArmSoundAnchor(g);
    }
    return kErrNone;
}

void ArmSoundAnchor(G* g) {
    const Float64 rate = g->streamFormat.mSampleRate;
    TimeBase tb = g->parentMovie ? GetMovieTimeBase(g->parentMovie) : nullptr;
    if (!tb || !(rate >= 1 && rate <= 0x7FFFFFFF)) return;
    // The parent's time at the track's rate itself, not rounded to the movie's scale first.
    TimeRecord now{};
    GetTimeBaseTime(tb, static_cast<VYTimeScale>(rate), &now);
    g->soundAnchorParent.store(static_cast<Float64>(WideToInt64(now.value)), std::memory_order_relaxed);
    g->soundAnchorPending.store(true, std::memory_order_release);
}

void StopSoundAnchor(G* g) {
    g->soundAnchorPending.store(false, std::memory_order_release);
    g->soundAnchored.store(false, std::memory_order_release);
}

void PassSoundSync(G* g, ChildMovieRecord* r) {
    if (!g->synchronousSound || !r || !r->movie) return;
    const UInt8 on = 1;
    for (SInt32 i = 1, n = GetMovieTrackCount(r->movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(r->movie, i);
        Media m = t ? GetTrackMedia(t) : nullptr;
        if (ComponentInstance h = m ? GetMediaHandler(m) : nullptr)
            VYSetComponentProperty(h, FourCC("audi"), FourCC("sync"), 1, &on);
    }
}

VYStatus GetAudioContext(G* g, void** context) {
    if (!context) return kErrParam;
    *context = g->audioSubcontext;
    return kErrNone;
}

}  // namespace moviemedia
