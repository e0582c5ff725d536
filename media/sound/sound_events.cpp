// Changes that must happen at an exact sample: the rate of an edit that does not play at
// 1.0, and the volume ramps of queued tweens, posted to the track's sub-context as events
// stamped with a sample time when their queue elements are queued, and withdrawn when the
// queue is flushed; and the release of tweens once the play position is a second past them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/audio_context_glue.h"
#include "host/movies/movie_playback.h"
#include "host/tween/tween.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

constexpr OSType kParameterClass = kAudioContextMessageClassParameter;
constexpr OSType kPostValue = FourCC("aepv");
constexpr OSType kPostRamp = FourCC("aepr");
constexpr OSType kFlushEvents = FourCC("aefl");
constexpr UInt32 kRateElement = 0;
constexpr UInt32 kOutputRateElement = 10;
// Volume ramps go to the input procedure at the head of the chain, which imposes them frame by
// frame (its flush withdraws ramps only); the volume processor takes no ramps.
constexpr UInt32 kRampElement = 0;

// What the input procedure reads of a rate event: its size, then at word 3 the message and at
// words 4-5 the rate (a double); the event's own words follow.
struct RateEvent {
    UInt32 size;
    UInt32 instanceWord;
    OSType messageClass;
    OSType parameter;
    Float64 rate;
    void* context;
    UInt64 zero;
};
static_assert(sizeof(RateEvent) == 40);

// What a processor's own dispatch reads of a value event (the output side's rate change): the
// message class and ID at words 2 and 3, the rate as a 4-byte float at word 4, the context to
// send it to at word 5 (instances are 32-bit identifiers) and no element (word 6 is 0).
struct OutputRateEvent {
    UInt32 size;
    UInt32 instanceWord;
    OSType messageClass;
    OSType parameter;
    Float32 rate;
    UInt32 context;
    UInt32 zero[4];
};
static_assert(sizeof(OutputRateEvent) == 40);

// A flush of the rate changes on the input procedure's element, which carries the ramps too: the
// rate change's message at word 3 tells them apart (a flush without it withdraws the ramps).
struct RateFlush {
    UInt32 size;
    UInt32 instanceWord;
    OSType messageClass;
    OSType parameter;
};

// A ramp: length in frames at word 4, start and end gains at words 5 and 6.
struct RampEvent {
    UInt32 size;
    UInt32 instanceWord;
    OSType messageClass;
    OSType parameter;
    UInt32 frames;
    Float32 startGain;
    Float32 endGain;
    UInt32 pad;
    void* context;
    UInt64 zero;
};
static_assert(sizeof(RampEvent) == 48);

AudioContextElement Element(UInt32 number) {
    return AudioContextElement{kAudioContextElementSize, number, 0, 0};
}

VYStatus Post(S* s, OSType id, SInt64 time, UInt32 element, void* payload) {
    AudioContextElement e = Element(element);
    return static_cast<VYStatus>(AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext),
                                                         kParameterClass, id, kAudioContextMessageSet, &time,
                                                         &e, payload));
}

VYStatus FlushRateChanges(S* s, SInt64 time) {
    RateFlush flush{sizeof(RateFlush), 0, kParameterClass, FourCC("vsyn")};
    return Post(s, kFlushEvents, time, kRateElement, &flush);
}

SInt64 Scale(SInt64 value, SInt64 to, SInt64 from) {
    if (from == to || from <= 0) return value;
    return static_cast<SInt64>(static_cast<__int128>(value) * to / from);
}

SInt64 SampleRate(const S* s) {
    return static_cast<SInt64>(s->playbackFormat.mSampleRate);
}

// Whether the edits' rate events are in play: an edit at another rate than 1 was met, and the
// context can take events.
bool RateEventsInPlay(const S* s) {
    return s->editRateChangeScheduled && s->audioContext && s->audioContextReady;
}

// Withdraws the rate changes posted at or after render time `time` from both sides: the input
// procedure's and the output side's (whose time line runs at the output rate).
void FlushPostedRateChanges(S* s, SInt64 time) {
    FlushRateChanges(s, time);
    Post(s, kFlushEvents, Scale(time, static_cast<SInt64>(s->outputSampleRate), SampleRate(s)),
         kOutputRateElement, nullptr);
}

SInt64 TrackToSamples(const S* s, SInt64 t) {
    return t == 0 ? 0 : Scale(t, SampleRate(s), s->movieTimeScale);
}

Float32 Gain(SInt16 v) {
    return v == 0xFF ? 1.0f : static_cast<Float32>(v) / 256.0f;
}

void Release(S* s, SoundTweenEntry& e) {
    if (e.completion) e.completion(0, 3, e.completionRefCon);
    e.inputIndex = -1;
    e.completion = nullptr;
    --s->tweensInUse;
}

}  // namespace

TweenTableLock::TweenTableLock(S* s) : mutex_(s ? s->tweenMutex : nullptr) {
    if (mutex_) VYMLGrabMutex(mutex_);
}

TweenTableLock::~TweenTableLock() {
    if (mutex_) VYMLReturnMutex(mutex_);
}

namespace {

// The render anchor changes are placed by: the one the first render after a start took, or
// until then the one predicted for it (`predicted` set). False when neither is known: what is
// due waits for the idle call after that render.
struct PlacingAnchor {
    double media = 0, render = 0;
    bool predicted = false;
};

bool AnchorForPlacing(S* s, PlacingAnchor* a) {
    if (!s->anchorPending.load(std::memory_order_acquire)) {
        a->media = s->anchorMediaSamples;
        a->render = s->anchorRenderSamples;
        a->predicted = false;
        return true;
    }
    if (!s->anchorPredicted.load(std::memory_order_relaxed)) return false;
    a->media = s->pendingAnchorMedia;
    a->render = s->predictedAnchorRender.load(std::memory_order_relaxed);
    a->predicted = true;
    return true;
}

// The output side's time of a render time (frames at `sampleRate`), through the output anchor
// (under queueMutex). A play from a stop takes it from the render anchor: the render time of
// the first render is the output side's time there.
SInt64 OutputTimeOf(S* s, SInt64 t, SInt32 sampleRate) {
    const auto out = static_cast<SInt64>(s->outputSampleRate);
    PlacingAnchor anchor;
    if (s->outputAnchorFromRender && AnchorForPlacing(s, &anchor)) {
        s->outputAnchorRender = std::llround(anchor.render);
        s->outputAnchorOutput = Scale(s->outputAnchorRender, out, SampleRate(s));
        s->outputAnchorFromRender = 0;
        s->outputAnchorPredicted = anchor.predicted ? 1 : 0;
    }
    const SInt64 scaled = Scale(t, out, sampleRate) - Scale(s->outputAnchorRender, out, sampleRate);
    const double rate = s->outputAnchorRate > 0 ? s->outputAnchorRate : 1.0;
    return s->outputAnchorOutput + (rate == 1.0 ? scaled : std::llround(static_cast<double>(scaled) / rate));
}

// The varispeed plays an edit's rate times the movie's (the edit's alone would drop the movie's
// rate from that sample on).
void PostOutputRate(S* s, SInt64 outputTime, double rate) {
    OutputRateEvent output{sizeof(OutputRateEvent),
                           0,
                           kParameterClass,
                           FourCC("vsrt"),
                           static_cast<Float32>(rate),
                           static_cast<UInt32>(reinterpret_cast<uintptr_t>(s->audioContext)),
                           {}};
    Post(s, kPostValue, outputTime, kOutputRateElement, &output);
}

// Forgets the posted changes already due but the last of them (its edit plays).
void ForgetDueRateChanges(S* s, SInt64 now) {
    auto& posted = s->postedRateChanges;
    size_t due = 0;
    while (due < posted.size() && posted[due].renderTime <= now)
        ++due;
    if (due > 1) posted.erase(posted.begin(), posted.begin() + static_cast<std::ptrdiff_t>(due - 1));
}

// Posts an element's rate change at its render time, placed by the anchor (under queueMutex).
void PostEditRateChange(S* s, const S::AwaitedRateChange& c, const PlacingAnchor& anchor) {
    if (s->keepingRateChanges) s->rateChangesSinceStart.push_back(c);
    // 1.
    const double rate = c.rate;
    SInt64 t = c.start + static_cast<SInt64>(c.leadingSkip / rate);
    // The render time carries the anchor's fraction of a frame, and so do the processors' pull
    // times: rounded, the change lands on its own frame whatever that fraction is (truncated, it
    // came a frame early when the fraction was below one). Played backwards the change is due at
    // the element's end; one already behind the render time goes out at once.
    if (s->playingForward) {
        t = std::llround((static_cast<double>(t) - anchor.media) + anchor.render);
    } else {
        t += static_cast<SInt64>(c.frameCount / rate);
        t = std::llround((anchor.media - static_cast<double>(t)) + anchor.render);
    }
    // 2.
    RateEvent event{sizeof(RateEvent), 0, kParameterClass, FourCC("vsyn"), rate, s->audioContext, 0};
    Post(s, kPostValue, t, kRateElement, &event);
    // 3. On the output side's time line, at the movie's rate; kept to follow a change of it.
    // Before the first render nothing is due (the render time reached is the last play's).
    if (!anchor.predicted)
        ForgetDueRateChanges(s, std::llround(s->renderedUpTo.load(std::memory_order_acquire)));
    s->postedRateChanges.push_back({t, rate, c.sampleRate});
    PostOutputRate(s, OutputTimeOf(s, t, c.sampleRate),
                   rate * (s->outputAnchorRate > 0 ? s->outputAnchorRate : 1.0));
}

}  // namespace

void ScheduleEditRateChange(S* s, SoundQueueElement* e) {
    if (!e) return;
    if (e->rate != 1.0) s->editRateChangeScheduled = 1;
    if (!RateEventsInPlay(s)) return;
    const S::AwaitedRateChange change{e->start, e->leadingSkip, e->frameCount, e->rate > 0 ? e->rate : 1.0,
                                      e->sampleRate};
    // Due at the render time of the element's first sample played, which lies on the media's
    // time line only through the render anchor: while no anchor is known, the change waits for
    // the idle call after the render that takes it. Changes go out in queue order (an edit's
    // end and the next edit's first element fall on one sample, and the later post wins):
    // while earlier ones wait, so does this one.
    AcquireSoundQueue3(s);
    PlacingAnchor anchor;
    if (!AnchorForPlacing(s, &anchor) || !s->rateChangesAwaitingAnchor.empty())
        s->rateChangesAwaitingAnchor.push_back(change);
    else
        PostEditRateChange(s, change, anchor);
    ReleaseSoundQueue3(s);
}

void FlushScheduledRampEvents(S* s, SInt64 time) {
    if (!s->tweensPresent || !s->audioContextReady || !s->audioContext) return;
    Post(s, kFlushEvents, time, kRampElement, nullptr);
    bool any = false;
    TweenTableLock lock(s);
    for (SInt32 i = 0; i < s->tweenCapacity; ++i) {
        any = any || s->tweens[i].rampScheduled;
        s->tweens[i].rampScheduled = 0;
    }
    if (any) SendTrackGain(s, false);
}

void FlushScheduledEvents(S* s, SInt64 time) {
    FlushScheduledRampEvents(s, time);
    if (time <= 0) {
        AcquireSoundQueue3(s);
        s->rateChangesAwaitingAnchor.clear();
        s->postedRateChanges.clear();
        s->rateChangesSinceStart.clear();
        ReleaseSoundQueue3(s);
    }
    if (!RateEventsInPlay(s)) return;
    FlushPostedRateChanges(s, time);
    if (time <= 0) {
        Float32 one = 1.0f;
        AudioContextSendMessage(static_cast<ComponentInstance>(s->audioContext), kParameterClass, 0,
                                kAudioContextMessageSet, nullptr, nullptr, &one);
    }
}

void ScheduleRampsForTween(S* s, SoundTweenEntry* entry, SInt64 a, SInt64 b) {
    TweenTableLock lock(s);
    if (!s->tweensPresent || !s->audioContextReady || !s->audioContext || !entry || entry->inputIndex < 0 ||
        !entry->rampCapable || entry->rampScheduled || s->gainOverride)
        return;
    // The bounds in either order: queue elements name their range low to high in both directions.
    if (a > b) std::swap(a, b);
    if (!(b > entry->data.trackStart && a < entry->data.trackEnd)) return;
    // 1.
    SInt16 v0 = 0x100, v1 = 0x100;
    VYDoTweenPtr(entry->data.tween, entry->data.tweenTime0, &v0, 2);
    VYDoTweenPtr(entry->data.tween, entry->data.tweenTime1, &v1, 2);
    // The events are due at render times, which lie on the media's time line only through the
    // render anchor: while none is known, the ramp waits for the idle call after the render
    // that takes it.
    PlacingAnchor anchor;
    if (!AnchorForPlacing(s, &anchor)) {
        s->rampsAwaitAnchor = 1;
        return;
    }
    // 2.
    if (entry->rangeStart < 0) {
        entry->rangeStart = TrackToSamples(s, entry->data.trackStart);
        entry->rangeEnd = TrackToSamples(s, entry->data.trackEnd);
    }
    // 3. Onto the render time line: forward from the range's start, in reverse mirrored from
    // its end.
    const SInt64 rs = TrackToSamples(s, entry->data.rampStart), re = TrackToSamples(s, entry->data.rampEnd);
    const SInt64 length = entry->rangeEnd - entry->rangeStart;
    SInt64 start = 0, rampStart = 0, rampEnd = 0;
    if (s->playingForward) {
        start = static_cast<SInt64>((static_cast<double>(entry->rangeStart) - anchor.media) + anchor.render);
        rampStart = start + (rs - entry->rangeStart);
        rampEnd = start + (re - entry->rangeStart);
    } else {
        start = static_cast<SInt64>((anchor.media - static_cast<double>(entry->rangeEnd)) + anchor.render);
        rampStart = start + (entry->rangeEnd - re);
        rampEnd = start + (entry->rangeEnd - rs);
        std::swap(v0, v1);
    }
    const SInt64 end = start + length;
    // 4.
    const Float32 g0 = Gain(v0), g1 = Gain(v1);
    // 5.
    RampEvent ramp{sizeof(RampEvent), 0, kParameterClass, FourCC("vrmp"), 0, g0, g0, 0, s->audioContext, 0};
    if (rampStart != start) {
        ramp.frames = static_cast<UInt32>(rampStart - start);
        Post(s, kPostRamp, start, kRampElement, &ramp);
    }
    ramp.frames = static_cast<UInt32>(rampEnd - rampStart);
    ramp.startGain = g0;
    ramp.endGain = g1;
    if (Post(s, kPostRamp, rampStart, kRampElement, &ramp) == kErrNone) entry->rampScheduled = 1;
    if (rampEnd != end) {
        ramp.frames = static_cast<UInt32>(end - rampEnd);
        ramp.startGain = ramp.endGain = g1;
        Post(s, kPostRamp, rampEnd, kRampElement, &ramp);
    }
}

void ScheduleRampsForSampleRange(S* s, SInt64 from, SInt64 to) {
    TweenTableLock lock(s);
    for (SInt32 i = 0; i < s->tweenCapacity && s->tweensInUse > 0; ++i)
        if (s->tweens[i].inputIndex >= 0) ScheduleRampsForTween(s, &s->tweens[i], from, to);
}

void ScheduleTweensForQueueEntry(S* s, SoundQueueElement* e) {
    if (!e || !s->audioContextReady) return;
    // Played backwards an element names its range counted back from the segment's end, where
    // the tweens' ranges are track times.
    if (s->playingForward)
        ScheduleRampsForSampleRange(s, e->trackStart, e->trackEnd);
    else
        ScheduleRampsForSampleRange(s, s->activeSegmentEnd - e->trackEnd,
                                    s->activeSegmentEnd - e->trackStart);
}

void ScheduleQueuedRange(S* s, SoundTweenEntry* entry) {
    // Played backwards the queued time counts back from the segment's end.
    const SInt64 from = s->playingForward ? 0 : s->activeSegmentEnd.load();
    const SInt64 to = s->playingForward ? s->queuedTrackTime : s->activeSegmentEnd - s->queuedTrackTime;
    if (from == to) return;
    if (entry)
        ScheduleRampsForTween(s, entry, from, to);
    else
        ScheduleRampsForSampleRange(s, from, to);
}

void RefreshScheduledRampsForSndQueue(S* s, SoundTweenEntry* entry) {
    ScheduleQueuedRange(s, entry);
}

void RampsFollowNewAnchor(S* s) {
    if (!s->tweensPresent) return;
    FlushScheduledRampEvents(s, 0);
    TweenTableLock lock(s);
    s->rampsAwaitAnchor = 1;
}

void ScheduleRampsAwaitingAnchor(S* s) {
    {
        TweenTableLock lock(s);
        PlacingAnchor anchor;
        if (!s->rampsAwaitAnchor || !AnchorForPlacing(s, &anchor)) return;
        s->rampsAwaitAnchor = 0;
    }
    ScheduleQueuedRange(s, nullptr);
}

void ScheduleRateChangesAwaitingAnchor(S* s) {
    AcquireSoundQueue3(s);
    PlacingAnchor anchor;
    if (!s->rateChangesAwaitingAnchor.empty() && AnchorForPlacing(s, &anchor)) {
        for (const S::AwaitedRateChange& c : s->rateChangesAwaitingAnchor)
            PostEditRateChange(s, c, anchor);
        s->rateChangesAwaitingAnchor.clear();
    }
    ReleaseSoundQueue3(s);
}

void StartPredictedPlacements(S* s, bool predicted) {
    AcquireSoundQueue3(s);
    s->keepingRateChanges = predicted ? 1 : 0;
    s->rateChangesSinceStart.clear();
    ReleaseSoundQueue3(s);
}

void PlaceAgainWhatThePredictionMissed(S* s) {
    if (s->anchorPending.load(std::memory_order_acquire)) return;
    const bool missed = s->anchorMissed.exchange(0) != 0;
    if (missed) {
        // Under the tween lock: a ramp placed by the predicted anchor while this runs would
        // outlive the withdrawal.
        TweenTableLock lock(s);
        RampsFollowNewAnchor(s);
    }
    AcquireSoundQueue3(s);
    if (missed && !s->rateChangesSinceStart.empty()) {
        if (RateEventsInPlay(s)) FlushPostedRateChanges(s, 0);
        s->postedRateChanges.clear();
        if (s->outputAnchorPredicted) {
            s->outputAnchorFromRender = 1;
            s->outputAnchorPredicted = 0;
        }
        // Before those still waiting, in queue order.
        s->rateChangesAwaitingAnchor.insert(s->rateChangesAwaitingAnchor.begin(),
                                            s->rateChangesSinceStart.begin(), s->rateChangesSinceStart.end());
    }
    // Once the render took the anchor and this call saw whether it missed, later changes are
    // placed by the anchor taken.
    s->keepingRateChanges = 0;
    s->rateChangesSinceStart.clear();
    ReleaseSoundQueue3(s);
}

void StartOutputAnchor(S* s) {
    AcquireSoundQueue3(s);
    s->outputAnchorFromRender = 1;
    s->outputAnchorPredicted = 0;
    s->outputAnchorRate = s->queueRate > 0 ? s->queueRate : 1.0;
    ReleaseSoundQueue3(s);
}

double FollowMovieRate(S* s, double rate) {
    AcquireSoundQueue3(s);
    if (s->anchorPending.load(std::memory_order_acquire) &&
        (s->outputAnchorFromRender || s->outputAnchorPredicted)) {
        // Nothing played yet: as a start at this rate. What the predicted anchor placed on the
        // output side goes again at the new rate.
        s->outputAnchorRate = rate;
        if (!s->outputAnchorFromRender && RateEventsInPlay(s)) {
            Post(s, kFlushEvents, 0, kOutputRateElement, nullptr);
            for (const S::PostedRateChange& c : s->postedRateChanges)
                PostOutputRate(s, OutputTimeOf(s, c.renderTime, c.sampleRate), c.rate * rate);
        }
        ReleaseSoundQueue3(s);
        return 1.0;
    }
    // What has played so far is on the output side at the old rate; from the render time
    // reached on, the new rate counts.
    const SInt64 now = std::llround(s->renderedUpTo.load(std::memory_order_acquire));
    const SInt32 sampleRate = static_cast<SInt32>(SampleRate(s));
    const SInt64 out = OutputTimeOf(s, now, sampleRate);
    s->outputAnchorPredicted = 0;
    s->outputAnchorRender = now;
    s->outputAnchorOutput = out;
    s->outputAnchorRate = rate;
    ForgetDueRateChanges(s, now);
    double playing = 1.0;
    auto& posted = s->postedRateChanges;
    if (!posted.empty() && posted.front().renderTime <= now) playing = posted.front().rate;
    if (RateEventsInPlay(s)) {
        // Every change still waiting on the output side was placed and rated for the old rate:
        // withdrawn, and those not yet due posted again.
        Post(s, kFlushEvents, 0, kOutputRateElement, nullptr);
        for (const S::PostedRateChange& c : posted)
            if (c.renderTime > now)
                PostOutputRate(s, OutputTimeOf(s, c.renderTime, c.sampleRate), c.rate * rate);
    }
    ReleaseSoundQueue3(s);
    return playing;
}

void ReleaseBulkTweens(S* s, SInt32 input, SInt32 trackTime) {
    TweenTableLock lock(s);
    if (!s->tweensPresent || !s->tweens) return;
    if (trackTime == -1) {
        for (SInt32 i = 0; i < s->tweenCapacity && s->tweensInUse > 0; ++i) {
            SoundTweenEntry& e = s->tweens[i];
            if (e.inputIndex >= 0 && (input == -1 || e.inputIndex == input)) Release(s, e);
        }
        return;
    }
    if (!s->audioContextReady || s->tweensInUse <= 0) return;
    const SInt64 rate = SampleRate(s);
    const SInt64 time = TrackToSamples(s, trackTime);
    const SInt64 cutoff = s->playingForward ? time - rate : time + rate;
    SInt64 loopStart = 0, wrap = 0;
    const bool looping = s->loopingForward && s->wrapPosition != 0;
    if (looping) {
        loopStart = TrackToSamples(s, std::max<SInt32>(s->activeSegmentStart, 0));
        wrap = TrackToSamples(s, s->wrapPosition);
    }
    const bool playing = s->absRate != 0 || s->synchronous;
    for (SInt32 i = 0; i < s->tweenCapacity && s->tweensInUse > 0; ++i) {
        SoundTweenEntry& e = s->tweens[i];
        if (e.inputIndex < 0 || (input != -1 && e.inputIndex != input)) continue;
        if (!playing || (e.rampCapable && !e.rampScheduled)) continue;
        SInt64 start = e.rangeStart, end = e.rangeEnd;
        if (start < 0) {
            start = TrackToSamples(s, e.data.trackStart);
            end = TrackToSamples(s, e.data.trackEnd);
        }
        bool behind = false;
        if (s->playingForward) {
            behind = end < cutoff && !(looping && start < wrap && end > loopStart);
        } else {
            behind = start > cutoff;
        }
        if (behind) Release(s, e);
    }
}

}  // namespace sound3
