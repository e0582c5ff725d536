// Movie playback: rate, time and preroll passed to the tracks' media handlers, the movie's
// clock, its audio context and the track sub-contexts, movie properties and listeners, and
// the small services the sound handlers call while they play.
#include "host/movies/movie_playback.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/interfaces/clock_glue.h"
#include "host/interfaces/clock_types.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/movies/movies_internal.h"
#include "host/movies/track_display.h"
#include "host/sound/sound_description.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "host/visual/visual_context.h"

namespace {

struct Listener {
    OSType propClass;
    OSType propID;
    VYMoviePropertyListenerProc proc;
    void* refCon;
};

struct MoviePlayback {
    VYAudioContextRef audioContext = nullptr;  // the movie's reference
    bool contextStarted = false;
    ComponentInstance microClock = nullptr;  // when the movie has no audio clock
    ComponentInstance handClock = nullptr;   // VYSetMovieHandClock: kept through every choice
    bool onHandClock = false;                // handClock is the process's hand clock (not a stepped one)
    bool clockChosen = false;
    std::map<std::pair<OSType, OSType>, std::vector<UInt8>> properties;
    // Removed listeners stay as holes (no procedure) until they are half the list, so that a movie
    // closing thousands of handlers in the order they listened moves the list only now and then.
    std::vector<Listener> listeners;
    size_t removedListeners = 0;
    size_t firstListener = 0;  // the holes before it are all holes
    // The run through the loop the movie's time base was in at the last task or time set.
    std::atomic<SInt64> loopPass{0};
    std::atomic<bool> loopPassKnown{false};
    // The context's device changed its configuration (its listener, on the audio system's thread, says
    // so); the movie's next task applies it.
    std::atomic<bool> deviceChanged{false};
};

// Movies that have playback state, by their record. The lock guards the map and each
// record's properties and listeners; it is never held while a handler, a context or a
// listener is called.
std::mutex gLock;
std::map<Movie, MoviePlayback*> gMovies;

MoviePlayback* StateOf(Movie movie, bool make) {
    std::lock_guard<std::mutex> l(gLock);
    auto it = gMovies.find(movie);
    if (it != gMovies.end()) return it->second;
    if (!make) return nullptr;
    auto* p = new MoviePlayback;
    gMovies[movie] = p;
    return p;
}

bool IsMovie(Movie movie) {
    return movie && VYGetMovieToken(movie) != 0;
}

// The handlers of the movie's enabled tracks, in track order.
std::vector<ComponentInstance> EnabledHandlers(Movie movie) {
    std::vector<ComponentInstance> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!t || !GetTrackEnabled(t)) continue;
        Media m = GetTrackMedia(t);
        if (ComponentInstance h = m ? GetMediaHandler(m) : nullptr) out.push_back(h);
    }
    return out;
}

std::vector<ComponentInstance> AllHandlers(Movie movie) {
    std::vector<ComponentInstance> out;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Media m = GetTrackMedia(GetMovieIndTrack(movie, i));
        if (ComponentInstance h = m ? GetMediaHandler(m) : nullptr) out.push_back(h);
    }
    return out;
}

// The media type of an enabled track with media; 0 for any other.
OSType EnabledMediaType(Track track) {
    Media media = track && GetTrackEnabled(track) ? GetTrackMedia(track) : nullptr;
    OSType type = 0;
    if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    return type;
}

// Whether playing `movie` needs its audio context: one it already has, or an enabled track other
// than video and time code. A movie of pictures alone then plays on the microsecond clock, with
// no output device running beside it; a track that makes sound later asks for the context itself
// (`PrivateAllocateTrackAudioSubContext`), and the clock is chosen again when it is set.
bool NeedsAudioContext(Movie movie, const MoviePlayback* p) {
    if (p && p->audioContext) return true;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        const OSType type = EnabledMediaType(GetMovieIndTrack(movie, i));
        if (type != 0 && type != FourCC("vide") && type != FourCC("tmcd")) return true;
    }
    return false;
}

// The listener of the context's device changes. Its refcon names the movie's record, which is looked
// for among the live ones, so a call that comes as the movie goes touches nothing freed.
void DeviceChanged(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refCon) {
    std::lock_guard<std::mutex> l(gLock);
    for (const auto& [movie, p] : gMovies)
        if (p == refCon) p->deviceChanged.store(true);
}

void ListenToDevice(MoviePlayback* p, VYAudioContextRef context, bool on) {
    AudioContextListenerRecord r{{0, 0}, DeviceChanged, p, kAudioContextNotifyClassPerformance,
                                 kAudioContextPropertyDevice};
    AudioContextSendMessage(context, kAudioContextMessageClassProperty,
                            on ? kAudioContextPropertyAddListener : kAudioContextPropertyRemoveListener,
                            kAudioContextMessageSet, nullptr, nullptr, &r);
}

// The context's deferred notifications delivered, and a change of its device's configuration they told
// applied, on the movie's thread.
void ApplyDeviceChanges(MoviePlayback* p) {
    AudioContextTask(p->audioContext);
    if (p->deviceChanged.exchange(false))
        AudioContextSendMessage(p->audioContext, kAudioContextMessageClassProperty,
                                kAudioContextPropertyDevice, kAudioContextMessageSet, nullptr, nullptr,
                                nullptr);
}

void StartContext(MoviePlayback* p) {
    if (p->audioContext && !p->contextStarted) {
        if (AudioContextStart(p->audioContext, nullptr, 0x19) == kErrNone) p->contextStarted = true;
    }
}

void StopContext(MoviePlayback* p) {
    if (p->audioContext && p->contextStarted) {
        AudioContextStop(p->audioContext, nullptr, 0x01);
        p->contextStarted = false;
    }
}

}  // namespace

// ---- Disposal (called by DisposeMovie) ----------------------------------------------------

void VYMoviePlaybackWillDispose(Movie movie) {
    // The root stops before the tracks' handlers release their sub-contexts: a source
    // taken from a playing mixer waits for a render.
    if (MoviePlayback* p = StateOf(movie, false)) StopContext(p);
}

void VYMoviePlaybackDidDispose(Movie movie) {
    MoviePlayback* p = nullptr;
    {
        std::lock_guard<std::mutex> l(gLock);
        auto it = gMovies.find(movie);
        if (it == gMovies.end()) return;
        p = it->second;
        gMovies.erase(it);
    }
    if (p->audioContext) {
        ListenToDevice(p, p->audioContext, false);
        VYAudioContextRelease(p->audioContext);
    }
    if (p->microClock) CloseComponent(p->microClock);
    if (p->handClock) CloseComponent(p->handClock);
    delete p;
}

// ---- Rate, time and preroll -------------------------------------------------------------

namespace {

// The longest a start waits for its sound's first frame to be rendered.
constexpr double kSoundStartWaitSeconds = 1.0;

UInt64 HostNanos() {
    return Microseconds() * 1000u;
}

// The time base, standing at its start, starts on `clock` when the sound handlers' first frame is heard
// (the earliest of them; the others keep to it). A device that renders nothing in time leaves the start
// the clock prefers (`preferred`, or now).
void StartWhenSoundIsHeard(TimeBase tb, ComponentInstance clock,
                           const std::vector<ComponentInstance>& followers, Fixed rate,
                           const TimeRecord* preferred) {
    const UInt64 deadline = HostNanos() + static_cast<UInt64>(kSoundStartWaitSeconds * 1e9);
    UInt64 heard = 0;
    std::vector<ComponentInstance> waiting = followers;
    while (heard == 0 && !waiting.empty()) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            UInt64 at = 0;
            const VYStatus r = VYGetComponentProperty(*it, kMoviePropertyClassAudio,
                                                      kSoundMediaPropertyFollowStart, 8, &at, nullptr);
            if (r == kErrNotAvailableYet) {
                ++it;
                continue;
            }
            if (r == kErrNone && at != 0) heard = heard == 0 ? at : std::min(heard, at);
            it = waiting.erase(it);
        }
        if (heard != 0 || waiting.empty() || HostNanos() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    TimeRecord now{};
    ClockGetTime(clock, &now);
    const UInt64 hostNow = HostNanos();
    TimeRecord at = now;
    if (heard != 0) {
        const double ahead = (static_cast<double>(heard) - static_cast<double>(hostNow)) / 1e9;
        at.value = Int64ToWide(WideToInt64(now.value) + static_cast<SInt64>(std::llround(ahead * now.scale)));
    } else if (preferred) {
        at = *preferred;
    }
    if (heard == 0) {
        // When the clock starts, in host time, for the sound still to come.
        const double ahead =
            now.scale > 0 ? static_cast<double>(WideToInt64(at.value) - WideToInt64(now.value)) / now.scale
                          : 0.0;
        heard = hostNow + static_cast<UInt64>(std::max(0.0, ahead) * 1e9);
    }
    VYSetTimeBaseRateAt(tb, rate, &at);
    for (ComponentInstance h : waiting)
        VYSetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyFollowStart, 8, &heard);
}

}  // namespace

VYStatus PrerollMovie(Movie movie, TimeValue time, Fixed rate) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    MoviePlayback* p = StateOf(movie, true);
    if (NeedsAudioContext(movie, p)) {
        VYAudioContextRef context = nullptr;
        GetMovieAudioContext(movie, &context);
    }
    if (!p->clockChosen) ChooseMovieClock(movie, 0);
    VYStatus first = kErrNone;
    const std::vector<ComponentInstance> handlers = EnabledHandlers(movie);
    for (ComponentInstance h : handlers) {
        const VYStatus r = MediaPreRoll(h, time, rate);
        if (r != kErrNone && r != kErrBadComponentSelector && first == kErrNone) first = static_cast<VYStatus>(r);
    }
    for (ComponentInstance h : handlers) {
        const VYStatus r = MediaPreRollComplete(h);
        if (r != kErrNone && r != kErrBadComponentSelector && first == kErrNone) first = static_cast<VYStatus>(r);
    }
    return first;
}

void SetMovieRate(Movie movie, Fixed rate) {
    if (!IsMovie(movie)) return;
    TimeBase tb = GetMovieTimeBase(movie);
    if (!tb) return;
    const Fixed old = GetTimeBaseRate(tb);
    bool firstStart = false;  // the movie's context starts now: its device has played only silence
    if (rate != 0) {
        MoviePlayback* p = StateOf(movie, true);
        if (NeedsAudioContext(movie, p)) {
            VYAudioContextRef context = nullptr;
            GetMovieAudioContext(movie, &context);
        }
        if (!p->clockChosen) ChooseMovieClock(movie, 0);
        firstStart = p->audioContext && !p->contextStarted;
        StartContext(p);
    }
    if (old == rate) return;
    // The clock says when a rate is best started: an audio clock a little ahead, so that the sound its
    // device plays from the start is heard as the movie's time moves on. The time stands until then.
    ComponentInstance clock = GetTimeBaseMasterTimeBase(tb) ? nullptr : GetTimeBaseMasterClock(tb);
    const std::vector<ComponentInstance> handlers = EnabledHandlers(movie);
    // A start from a stop played in real time to a device: the time stands until the sound's first frame
    // is heard, however long the device takes to open and render it, so none of the sound is lost.
    std::vector<ComponentInstance> followers;
    MoviePlayback* p = StateOf(movie, false);
    if (rate != 0 && old == 0 && clock && p && !p->handClock && p->audioContext) {
        const UInt8 on = 1;
        for (ComponentInstance h : handlers)
            if (VYSetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyFollowStart, 1, &on) ==
                kErrNone)
                followers.push_back(h);
    }
    TimeRecord current{}, preferred{}, increment{};
    const bool hasPreferred =
        rate != 0 && clock &&
        ClockGetTimesForRateChange(clock, old, rate, &current, &preferred, &increment) == kErrNone;
    // The first start of the movie's context: its device, silent since it was made, starts a run of its
    // own once the sound is to come, so that the first frame it plays is the sound's.
    // A change of its device's configuration heard since it was made is applied first: the device is
    // silent until then.
    if (!followers.empty() && firstStart) {
        VYAudioWaitForNotifications();
        ApplyDeviceChanges(p);
    }
    UInt8 hold = 1;
    const bool held = !followers.empty() && firstStart &&
                      AudioContextSendMessage(p->audioContext, kAudioContextMessageClassProperty,
                                              kAudioContextPropertyFreshRun, kAudioContextMessageSet, nullptr,
                                              nullptr, &hold) == kErrNone;
    if (!followers.empty()) {
        TimeRecord now{};
        ClockGetTime(clock, &now);
        TimeRecord later = now;
        later.value =
            Int64ToWide(WideToInt64(now.value) + static_cast<SInt64>(kSoundStartWaitSeconds * 4) * now.scale);
        VYSetTimeBaseRateAt(tb, rate, &later);
    } else if (hasPreferred) {
        VYSetTimeBaseRateAt(tb, rate, &preferred);
    } else {
        SetTimeBaseRate(tb, rate);
    }
    for (ComponentInstance h : handlers)
        MediaRateChanged(h, rate);
    if (held) {
        // The device starts once the sound's first frames are decoded, so that its first frames are the
        // sound's.
        const UInt64 deadline = HostNanos() + static_cast<UInt64>(kSoundStartWaitSeconds * 1e9);
        for (;;) {
            bool ready = true;
            for (ComponentInstance h : followers) {
                UInt8 decoded = 1;
                if (VYGetComponentProperty(h, kMoviePropertyClassAudio, kSoundMediaPropertyFollowStart, 1,
                                           &decoded, nullptr) == kErrNone &&
                    !decoded)
                    ready = false;
            }
            if (ready || HostNanos() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        UInt8 go = 0;
        AudioContextSendMessage(p->audioContext, kAudioContextMessageClassProperty,
                                kAudioContextPropertyFreshRun, kAudioContextMessageSet, nullptr, nullptr,
                                &go);
    }
    if (!followers.empty())
        StartWhenSoundIsHeard(tb, clock, followers, rate, hasPreferred ? &preferred : nullptr);
}

Fixed GetMovieRate(Movie movie) {
    if (!IsMovie(movie)) return 0;
    TimeBase tb = GetMovieTimeBase(movie);
    return tb ? GetTimeBaseRate(tb) : 0;
}

void StartMovie(Movie movie) {
    if (!IsMovie(movie)) return;
    const Fixed rate = GetMoviePreferredRate(movie);
    PrerollMovie(movie, GetMovieTime(movie, nullptr), rate);
    SetMovieRate(movie, rate);
}

void StopMovie(Movie movie) {
    SetMovieRate(movie, 0);
}

void SetMovieTimeValue(Movie movie, TimeValue time) {
    if (!IsMovie(movie)) return;
    TimeBase tb = GetMovieTimeBase(movie);
    if (!tb) return;
    SetTimeBaseValue(tb, time, GetMovieTimeScale(movie));
    // The run the time now lies in is this jump's, not a wrap for the next task to tell.
    if (MoviePlayback* p = StateOf(movie, false)) {
        p->loopPass.store(VYGetTimeBaseLoopPass(tb));
        p->loopPassKnown.store(true);
    }
    for (ComponentInstance h : EnabledHandlers(movie))
        MediaTimeChanged(h, time);
}

void VYMoviePlaybackTask(Movie movie) {
    // The context's deferred notifications, and a change of its device's configuration applied here, on the
    // movie's thread (the device is silent until then).
    if (MoviePlayback* p = StateOf(movie, false); p && p->audioContext) ApplyDeviceChanges(p);
    TimeBase tb = GetMovieTimeBase(movie);
    if (!tb) return;
    // A palindrome turns instead of jumping back: only a plain loop's wrap is a time jump.
    const SInt32 flags = GetTimeBaseFlags(tb);
    const bool looping = (flags & kLoopTimeBase) && !(flags & kPalindromeLoopTimeBase);
    MoviePlayback* p = StateOf(movie, looping);
    if (!p) return;
    if (!looping) {
        p->loopPassKnown.store(false);
        return;
    }
    const SInt64 pass = VYGetTimeBaseLoopPass(tb);
    const SInt64 before = p->loopPass.exchange(pass);
    if (!p->loopPassKnown.exchange(true) || before == pass) return;
    const TimeValue now = GetTimeBaseTime(tb, GetMovieTimeScale(movie), nullptr);
    for (ComponentInstance h : EnabledHandlers(movie))
        MediaTimeChanged(h, now);
}

TimeValue GetMovieTime(Movie movie, TimeRecord* now) {
    if (!IsMovie(movie)) return 0;
    TimeBase tb = GetMovieTimeBase(movie);
    if (!tb) return 0;
    return GetTimeBaseTime(tb, GetMovieTimeScale(movie), now);
}

SInt64 VYGetMovieMicrosecondsToNextFrame(Movie movie) {
    if (!IsMovie(movie)) return -1;
    TimeBase tb = GetMovieTimeBase(movie);
    const Fixed rate = tb ? GetTimeBaseEffectiveRate(tb) : 0;
    if (rate == 0) return -1;
    const bool forward = rate > 0;
    const VYTimeScale scale = GetMovieTimeScale(movie);
    if (scale <= 0) return -1;
    const TimeValue64 now = GetTimeBaseTime(tb, scale, nullptr);
    const TimeValue64 end = GetMovieDuration(movie);
    TimeValue64 next = forward ? (now < end ? end : -1) : (now > 0 ? 0 : -1);
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track track = GetMovieIndTrack(movie, i);
        if (EnabledMediaType(track) != FourCC("vide")) continue;
        TimeValue64 t = -1;
        if (GetTrackNextInterestingTime(track, kNextTimeMediaSample | kNextTimeTrackEdit, now, rate, &t,
                                        nullptr) != kErrNone ||
            t < 0)
            continue;
        if (next < 0 || (forward ? t < next : t > next)) next = t;
    }
    if (next < 0) return -1;
    // The time base passes `next` (playing backward: leaves the sample starting there) after
    // |next - now| / (scale x |rate|) seconds.
    const unsigned __int128 distance = static_cast<UInt64>(forward ? next - now : now - next);
    const unsigned __int128 perSecond = static_cast<unsigned __int128>(static_cast<UInt64>(scale)) *
                                        static_cast<UInt64>(rate < 0 ? -SInt64{rate} : rate);
    const unsigned __int128 micros = (distance * 1000000 * 65536 + perSecond - 1) / perSecond;
    return static_cast<SInt64>(std::min<unsigned __int128>(micros, INT64_MAX));
}

namespace {

// Whether a movie shown in a track of a movie that runs on the hand clock (at any depth): a player
// stepping its time by hand steps its children's time with it, so that a child playing on its own
// keeps to the frames played as its parent does, not to a device's clock.
bool ParentOnHandClock(Movie movie) {
    constexpr int kMaxDepth = 8;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        Track t = GetMovieParentTrack(movie);
        movie = t ? GetTrackMovie(t) : nullptr;
        if (!movie) return false;
        if (MoviePlayback* q = StateOf(movie, false); q && q->onHandClock) return true;
    }
    return false;
}

}  // namespace

void ChooseMovieClock(Movie movie, SInt32) {
    if (!IsMovie(movie)) return;
    TimeBase tb = GetMovieTimeBase(movie);
    if (!tb) return;
    // A movie slaved to another's time base (a child in its parent's track) keeps that master: a clock
    // would cut it loose.
    if (GetTimeBaseMasterTimeBase(tb)) return;
    MoviePlayback* p = StateOf(movie, true);
    if (!p->handClock && ParentOnHandClock(movie)) {
        p->handClock = OpenComponent(VYHandClockComponent());
        p->onHandClock = p->handClock != nullptr;
    }
    const TimeValue now = GetTimeBaseTime(tb, GetMovieTimeScale(movie), nullptr);
    ComponentInstance clock = p->handClock;
    if (!clock && p->audioContext)
        AudioContextSendMessage(p->audioContext, kAudioContextMessageClassProperty, FourCC("aepc"),
                                kAudioContextMessageGet, nullptr, nullptr, &clock);
    if (!clock) {
        if (!p->microClock)
            OpenADefaultComponent(kClockComponentType, kMicrosecondClockSubType, &p->microClock);
        clock = p->microClock;
    }
    if (clock) SetTimeBaseMasterClock(tb, clock, nullptr);
    // The movie's time stays where it was on the new clock.
    SetTimeBaseValue(tb, now, GetMovieTimeScale(movie));
    p->clockChosen = true;
}

VYStatus VYSetMovieSteppedClock(Movie movie, ComponentInstance clock) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    if (!clock) return kErrParam;
    MoviePlayback* p = StateOf(movie, true);
    if (p->handClock != clock) {
        if (p->handClock) CloseComponent(p->handClock);
        p->handClock = clock;
    }
    p->onHandClock = false;
    ChooseMovieClock(movie, 0);
    return kErrNone;
}

VYStatus VYSetMovieHandClock(Movie movie) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    MoviePlayback* p = StateOf(movie, true);
    if (!p->handClock) {
        p->handClock = OpenComponent(VYHandClockComponent());
        if (!p->handClock) return kErrMemFull;
        p->onHandClock = true;
    }
    ChooseMovieClock(movie, 0);
    return kErrNone;
}

// ---- The movie's audio context ----------------------------------------------------------

VYStatus GetMovieAudioContext(Movie movie, VYAudioContextRef* context) {
    if (!context) return kErrParam;
    *context = nullptr;
    if (!IsMovie(movie)) return kErrInvalidMovie;
    MoviePlayback* p = StateOf(movie, true);
    if (!p->audioContext) {
        VYAudioContextRef made = nullptr;
        if (VYStatus err = VYAudioContextCreateForAudioDevice(nullptr, nullptr, &made))
            return static_cast<VYStatus>(err);
        const VYStatus err = SetMovieAudioContext(movie, made);
        VYAudioContextRelease(made);
        if (err) return err;
    }
    *context = p->audioContext;
    return kErrNone;
}

VYStatus SetMovieAudioContext(Movie movie, VYAudioContextRef context) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    MoviePlayback* p = StateOf(movie, true);
    if (p->audioContext == context) return kErrNone;
    VYAudioContextRef old = p->audioContext;
    const bool wasStarted = p->contextStarted;
    if (context) VYAudioContextRetain(context);
    // The tracks move to the new context before the old one goes.
    StopContext(p);
    p->audioContext = context;
    if (old) ListenToDevice(p, old, false);
    if (context) {
        ListenToDevice(p, context, true);
        // A change of the device told before the listener was there (its device opens on a thread of its
        // own as the context is made) is applied at the next task all the same: the device is silent
        // until it is.
        p->deviceChanged.store(true);
    }
    for (ComponentInstance h : AllHandlers(movie))
        MediaSetParentAudioContext(h, context);
    if (p->clockChosen) ChooseMovieClock(movie, 0);
    if (wasStarted) StartContext(p);
    if (old) VYAudioContextRelease(old);
    return kErrNone;
}

VYStatus PrivateAllocateTrackAudioSubContext(Track track, UInt32, VYAudioContextRef* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    Movie movie = GetTrackMovie(track);
    if (!movie) return kErrInvalidTrack;
    VYAudioContextRef root = nullptr;
    if (VYStatus err = GetMovieAudioContext(movie, &root)) return err;
    ComponentDescription d = kAudioContextChannel;
    ComponentInstance child = nullptr;
    if (VYStatus r = AudioContextCreateChildContext(root, &d, &child)) return static_cast<VYStatus>(r);
    AudioProcessorDescription output = kAudioContextProcessorOutputContext;
    if (VYStatus r = AudioContextAddProcessor(child, 1, &output)) {
        AudioContextRelease(child, nullptr);
        return static_cast<VYStatus>(r);
    }
    *out = child;
    return kErrNone;
}

VYStatus PrivateReleaseTrackAudioSubContext(Track, UInt32, VYAudioContextRef context) {
    if (!context) return kErrParam;
    AudioContextStop(context, nullptr, 0x01);
    AudioContextRelease(context, nullptr);
    return kErrNone;
}

VYStatus VYAudioContextInitialize(VYAudioContextRef context) {
    return static_cast<VYStatus>(AudioContextInitialize(context));
}

VYStatus VYAudioContextStart(VYAudioContextRef context, void*, SInt64*, UInt32 flags) {
    return static_cast<VYStatus>(AudioContextStart(context, nullptr, flags));
}

VYStatus VYAudioContextStop(VYAudioContextRef context, SInt64* time, UInt32 flags) {
    return static_cast<VYStatus>(AudioContextStop(context, time, flags));
}

VYStatus VYAudioContextAddProcessors(VYAudioContextRef context, UInt32 count,
                                     const AudioProcessorDescription* descriptions) {
    std::vector<AudioProcessorDescription> copy(descriptions, descriptions + count);
    return static_cast<VYStatus>(AudioContextAddProcessor(context, count, copy.data()));
}

VYStatus VYAudioContextRemoveProcessors(VYAudioContextRef context, UInt32 count,
                                        const AudioProcessorDescription* descriptions) {
    std::vector<AudioProcessorDescription> copy(descriptions, descriptions + count);
    return static_cast<VYStatus>(AudioContextRemoveProcessor(context, count, copy.data()));
}

VYStatus VYAudioContextRegisterInsert(VYAudioContextRef context, UInt32 size, const void* insert) {
    if (!context || !insert || size < 32) return kErrParam;
    VYAudioContextInsertRegistryInfo info{};
    std::memcpy(&info, insert, std::min<size_t>(sizeof info, sizeof(VYAudioContextInsertRegistryInfo)));
    AudioProcessorDescription submix = kAudioContextProcessorInsertSubmix;
    // Added once: a second add of the same processor is refused and the first one serves.
    AudioContextAddProcessor(context, 1, &submix);
    return static_cast<VYStatus>(AudioContextSendMessage(context, kAudioContextMessageClassProperty,
                                                         kAudioContextPropertyInsert, kAudioContextMessageSet,
                                                         nullptr, nullptr, &info));
}

// ---- Movie properties ---------------------------------------------------------------------

VYStatus VYSetMovieProperty(Movie movie, OSType propClass, OSType propID, ByteCount size, const void* value) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    if (!value && size) return kErrParam;
    // AC-3 pass-through is asked by setting 'audi'/'AC3E' to the stream's rate: the output
    // devices of this host take linear PCM only, so any rate but 0 (off) is refused.
    if (propClass == kMoviePropertyClassAudio && propID == kMoviePropertyAC3Enabled) {
        Float64 rate = 0;
        if (size != sizeof rate) return kErrParam;
        std::memcpy(&rate, value, sizeof rate);
        if (rate != 0) return kErrPropertyNotSupported;
    }
    std::vector<Listener> toCall;
    {
        MoviePlayback* p = StateOf(movie, true);
        std::lock_guard<std::mutex> l(gLock);
        const auto* bytes = static_cast<const UInt8*>(value);
        p->properties[{propClass, propID}] = std::vector<UInt8>(bytes, bytes + size);
        for (const Listener& k : p->listeners)
            if (k.proc && k.propClass == propClass && k.propID == propID) toCall.push_back(k);
    }
    for (const Listener& k : toCall)
        k.proc(movie, propClass, propID, k.refCon);
    return kErrNone;
}

VYStatus SetMovieAudioGain(Movie movie, Float32 gain, UInt32) {
    return VYSetMovieProperty(movie, kMoviePropertyClassAudio, kMoviePropertyAudioGain, sizeof gain, &gain);
}

VYStatus SetMovieAudioMute(Movie movie, Boolean mute, UInt32) {
    const UInt8 value = mute ? 1 : 0;
    return VYSetMovieProperty(movie, kMoviePropertyClassAudio, kMoviePropertyAudioMute, sizeof value, &value);
}

namespace {

// The chapter list, computed when read: the list of the first track that a 'chap' reference of a
// track names, asked of that track's media handler (its times are track times, which are the
// movie's).
VYStatus GetChapterList(Movie movie, ByteCount size, void* value, ByteCount* sizeUsed) {
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Track chapters = GetTrackReference(GetMovieIndTrack(movie, i), kMoviePropertyClassChapters, 1);
        Media media = chapters ? GetTrackMedia(chapters) : nullptr;
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        if (!handler) continue;
        return VYGetComponentProperty(handler, kMoviePropertyClassChapters, kMoviePropertyChapterList, size, value,
                                      sizeUsed);
    }
    return kErrPropertyNotSupported;
}

bool TrackHasApertureDimensions(Track track) {
    for (OSType id : {FourCC("cadi"), FourCC("prdi"), FourCC("endi")}) {
        UInt32 size = 0;
        if (VYGetTrackProperty(track, kTrackPropertyClassVisual, id, &size, nullptr) == kErrNone) return true;
    }
    return false;
}

bool MediaRefusesVisualContexts(Media media) {
    Handle description = NewHandle(0);
    if (!description) return false;
    bool refused = false;
    const SInt32 count = GetMediaSampleDescriptionCount(media);
    for (SInt32 i = 1; !refused && i <= count; ++i) {
        GetMediaSampleDescription(media, i, description);
        if (GetHandleSize(description) < 8) continue;
        const OSType codec = LoadBE32(reinterpret_cast<const UInt8*>(*description) + 4);
        refused = VYCodecTypeRefusesVisualContexts(codec);
    }
    DisposeHandle(description);
    return refused;
}

// The answer made from the movie for a visual property never set; false when there is none.
bool ComputedMovieProperty(Movie movie, OSType propClass, OSType propID, std::vector<UInt8>* value) {
    auto byte = [&](bool b) { value->assign(1, b ? 1 : 0); };
    auto word = [&](UInt32 v) {
        value->assign(4, 0);
        std::memcpy(value->data(), &v, 4);
    };
    const SInt32 tracks = GetMovieTrackCount(movie);
    if (propClass == kMoviePropertyClassVisual && propID == kMoviePropertyHasApertureModes) {
        bool any = false;
        for (SInt32 i = 1; !any && i <= tracks; ++i) any = TrackHasApertureDimensions(GetMovieIndTrack(movie, i));
        byte(any);
        return true;
    }
    if (propClass == kMoviePropertyClassVisual && propID == kMoviePropertyApertureMode) {
        word(FourCC("clas"));
        return true;
    }
    if (propClass == kMoviePropertyClassVisual && propID == kMoviePropertyVisualContextRefusals) {
        UInt32 refusing = 0;
        for (SInt32 i = 1; i <= tracks; ++i) {
            Track track = GetMovieIndTrack(movie, i);
            Media media = GetTrackEnabled(track) ? GetTrackMedia(track) : nullptr;
            OSType type = 0;
            if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            if (type == FourCC("vide") && MediaRefusesVisualContexts(media)) ++refusing;
        }
        word(refusing);
        return true;
    }
    if (propClass == kMoviePropertyClassAudio &&
        (propID == kMoviePropertySoundSummary || propID == kMoviePropertyLargestSampleSize)) {
        Float64 rate = 0;
        UInt32 channels = 0, bits = 0;
        bool any = false;
        for (SInt32 i = 1; i <= tracks; ++i) {
            Track track = GetMovieIndTrack(movie, i);
            Media media = GetTrackEnabled(track) ? GetTrackMedia(track) : nullptr;
            OSType type = 0;
            if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
            if (type != FourCC("soun")) continue;
            any = true;
            if (propID == kMoviePropertyLargestSampleSize) {
                UInt32 size = 0;
                if (ComponentInstance h = GetMediaHandler(media))
                    if (VYGetComponentProperty(h, kMoviePropertyClassAudio, FourCC("mssz"), 4, &size, nullptr) ==
                        kErrNone)
                        bits = std::max(bits, size);
                continue;
            }
            Handle d = NewHandle(0);
            AudioStreamBasicDescription f{};
            if (d) GetMediaSampleDescription(media, 1, d);
            if (d &&
                VYSoundDescriptionGetProperty(d, kSoundDescriptionPropertyClass,
                                              kVYSoundDescDecodeStreamDescription, sizeof f, &f,
                                              nullptr) == kErrNone) {
                rate = std::max(rate, f.mSampleRate);
                channels = std::max(channels, f.mChannelsPerFrame);
            }
            if (d) DisposeHandle(d);
        }
        if (propID == kMoviePropertyLargestSampleSize) {
            if (!any) return false;
            word(bits ? bits : 16);
            return true;
        }
        AudioStreamBasicDescription summary{};
        if (channels) {
            summary.mSampleRate = rate;
            summary.mFormatID = kSonorelFormatLinearPCM;
            summary.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
            summary.mBytesPerPacket = summary.mBytesPerFrame = 4;
            summary.mFramesPerPacket = 1;
            summary.mChannelsPerFrame = channels;
            summary.mBitsPerChannel = 32;
        }
        value->assign(sizeof summary, 0);
        std::memcpy(value->data(), &summary, sizeof summary);
        return true;
    }
    if (propClass == kMoviePropertyClassMovie && propID == kMoviePropertyOneVideoTrackSuffices) {
        const SInt32 flags = kMovieTrackCharacteristic | kMovieTrackEnabledOnly;
        Track first = GetMovieIndTrackType(movie, 1, FourCC("eyes"), flags);
        Track second = first ? GetMovieIndTrackType(movie, 2, FourCC("eyes"), flags) : nullptr;
        OSType type = 0;
        if (first && !second) GetMediaHandlerDescription(GetTrackMedia(first), &type, nullptr, nullptr);
        // Samples shown out of decode order cannot be handed over one display time at a time.
        byte(type == FourCC("vide") && !MediaContainsDisplayOffsets(GetTrackMedia(first)));
        return true;
    }
    return false;
}

}  // namespace

VYStatus VYGetMovieProperty(Movie movie, OSType propClass, OSType propID, ByteCount size, void* value,
                         ByteCount* sizeUsed) {
    if (sizeUsed) *sizeUsed = 0;
    if (!IsMovie(movie)) return kErrInvalidMovie;
    if (propClass == kMoviePropertyClassChapters && propID == kMoviePropertyChapterList)
        return GetChapterList(movie, size, value, sizeUsed);
    std::vector<UInt8> answer;
    bool found = false;
    if (MoviePlayback* p = StateOf(movie, false)) {
        std::lock_guard<std::mutex> l(gLock);
        auto it = p->properties.find({propClass, propID});
        if (it != p->properties.end()) {
            answer = it->second;
            found = true;
        }
    }
    // Made outside the property lock: the tracks' handlers are asked.
    if (!found) found = ComputedMovieProperty(movie, propClass, propID, &answer);
    if (!found) return kErrPropertyNotSupported;
    if (size < answer.size()) return kErrPropertySizeMismatch;
    if (!value && !answer.empty()) return kErrParam;
    if (!answer.empty()) std::memcpy(value, answer.data(), answer.size());
    if (sizeUsed) *sizeUsed = answer.size();
    return kErrNone;
}

VYStatus VYAddMoviePropertyListener(Movie movie, OSType propClass, OSType propID,
                                 VYMoviePropertyListenerProc proc, void* refCon) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    if (!proc) return kErrParam;
    MoviePlayback* p = StateOf(movie, true);
    std::lock_guard<std::mutex> l(gLock);
    p->listeners.push_back({propClass, propID, proc, refCon});
    return kErrNone;
}

VYStatus VYRemoveMoviePropertyListener(Movie movie, OSType propClass, OSType propID,
                                    VYMoviePropertyListenerProc proc, void* refCon) {
    if (!IsMovie(movie)) return kErrInvalidMovie;
    MoviePlayback* p = StateOf(movie, false);
    if (!p) return kErrParam;
    std::lock_guard<std::mutex> l(gLock);
    if (!proc) return kErrParam;
    std::vector<Listener>& all = p->listeners;
    for (size_t i = std::min(p->firstListener, all.size()); i < all.size(); ++i) {
        Listener& k = all[i];
        if (k.propClass != propClass || k.propID != propID || k.proc != proc || k.refCon != refCon) continue;
        k.proc = nullptr;
        while (p->firstListener < all.size() && all[p->firstListener].proc == nullptr) ++p->firstListener;
        if (++p->removedListeners * 2 > all.size()) {
            std::erase_if(all, [](const Listener& l) { return l.proc == nullptr; });
            p->removedListeners = 0;
            p->firstListener = 0;
        }
        return kErrNone;
    }
    return kErrParam;
}

// ---- Services of the sound handlers --------------------------------------------------------

void VYReportMissingSoftware(const ComponentDescription* d) {
    if (!d) return;
    VYSystemLog(27, "Missing software: component '%s' '%s' '%s' is needed and not installed",
                FourCCString(d->componentType).c_str(), FourCCString(d->componentSubType).c_str(),
                FourCCString(d->componentManufacturer).c_str());
}
