// The handler's reactions to its time base: the idle call that keeps the queue filled ahead
// of the clock, preroll and its end, rate changes, time jumps (with the loop wrap of a looping
// movie), and the smaller time-base selectors.
#include <algorithm>
#include <chrono>
#include <thread>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"
#include "media/sound/prep_thread.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"

namespace sound3 {

namespace {

// The time base's time (unpinned) in the movie's scale.
SInt64 ClockTime(S* s) {
    // With no time base the clock reads 0, so callers take the movie to stand at its beginning
    // instead of failing.
    if (!s->timeBase) return 0;
    TimeRecord r{};
    GetTimeBaseStatus(s->timeBase, &r);
    ConvertTimeScale(&r, s->movieTimeScale);
    // The low half is unsigned, so the OR does not spread a sign into the high half: hi -1 with lo
    // 0xFFFFFFFF comes out as -1.
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

// The time base's time as it shows it (held where it stands until a start to come), in the movie's scale.
SInt64 ShownTime(S* s) {
    if (!s->timeBase) return 0;
    TimeRecord r{};
    GetTimeBaseTime(s->timeBase, s->movieTimeScale, &r);
    return (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
}

// INT32_MIN has no positive counterpart in 32 bits and negating it would overflow, so it becomes
// INT32_MAX.
Fixed AbsRate(Fixed rate) {
    return rate < 0 ? (rate == INT32_MIN ? INT32_MAX : -rate) : rate;
}

// The stop time in the movie's scale. Without a time base, or when the time base has no stop time,
// the end of the active segment stands in, so the idle call's loop test has a bound to compare
// with.
SInt64 StopTime(S* s) {
    if (!s->timeBase) return s->activeSegmentEnd;
    TimeRecord r{};
    GetTimeBaseStopTime(s->timeBase, s->movieTimeScale, &r);
    const SInt64 v = (static_cast<SInt64>(r.value.hi) << 32) | r.value.lo;
    return v == kTimeBaseNoStopTime ? SInt64{s->activeSegmentEnd} : v;
}

// The play state the hand-over reads on the preparation's thread changes under queueMutex.
void SetPlayState(S* s, Fixed absRate, bool forward) {
    AcquireSoundQueue3(s);
    s->absRate = absRate;
    s->playingForward = forward ? 1 : 0;
    ReleaseSoundQueue3(s);
}

// The idle call does this wherever a fill starts at the clock rather than going on from
// queuedTrackTime.
void ClearCurrentEdit(S* s) {
    s->currentEditIndex = 0;
    s->currentEditTrackEnd = 0;
}

// Takes e off only when it is the head. A cursor standing on e moves on with the head, so neither
// is left pointing at an element the caller is about to free. Freeing stays with the caller.
bool UnlinkHead(S* s, SoundQueueElement* e) {
    if (s->queueHead != e) return false;
    s->queueHead = e->next;
    if (s->inputCursor == e) s->inputCursor = e->next;
    if (s->decodeCursor == e) s->decodeCursor = e->next;
    e->next = nullptr;
    return true;
}

// fromRateChange turns off the already-playing test: RateChanged sets absRate and the direction
// before it calls here, so without the flag this would return with nothing queued. A prerollTime
// of -1 marks that no position was prerolled.
VYStatus PreRollInner(S* s, TimeValue time, Fixed rate, bool fromRateChange) {
    const bool forward = rate >= 0;
    // 1. Already playing this way: the queue serves.
    if (!fromRateChange && s->absRate != 0 && forward == (s->playingForward != 0)) return kErrNone;
    // 2.-3.
    if (!s->audioContextReady) {
        if (InitAudioPrepAndContext(s) != kErrNone || !s->audioContextReady) {
            s->prerollTime = -1;
            return kErrNone;
        }
    } else if (s->layoutCheckPending) {
        CheckAndUpdateChannelLayout(s);
    }
    if (s->activeSegmentStart < 0) {
        s->prerollTime = -1;
        return kErrNone;
    }
    // 4.-6.
    s->gainOverride = 0;
    if (!s->synchronous) {
        ReleaseBulkTweens(s, -1, -1);
        EmptySndQueue3(s);
    }
    // A rate of 0 leaves queueRate at the last moving rate.
    if (AbsRate(rate) != 0) s->queueRate = AbsRate(rate) / 65536.0;
    StartOutputAnchor(s);
    SetPlayState(s, s->absRate, forward);
    if (s->activeSegmentStart >= 0) CalculateTrackActiveTimes3(s);
    SInt64 t = time;
    if (s->spanStale) UpdateEmptyLimit(s, rate);
    // The clamp needs the segment's start to be no later than its end, and it comes after the
    // calls above that work out the track's times.
    t = std::clamp<SInt64>(t, s->activeSegmentStart, s->activeSegmentEnd);
    s->prerollTime = static_cast<SInt32>(t);
    // 7. One second of track time at the rate.
    Fixed u = FixMul(s->movieTimeScale, rate);
    if (!forward) u = -u;
    // The factors are 0.9375 and 2.0625 in 16.16 fixed point. With a movie scale of 1600 at rate
    // 1.0, u is 1600, the threshold 1500 and the window 3300. Backward, u has been negated, so
    // both stay positive.
    const SInt32 threshold = FixMul(u, 0xF000);
    const SInt32 window = FixMul(u, 0x21000);
    // 8.
    const SInt64 from = forward ? t : std::max<SInt64>(t - window, 0);
    const SInt64 to = forward ? std::min<SInt64>(t + window, s->activeSegmentEnd) : t;
    // A window in which the track has nothing counts as prerolled, so RateChanged does not preroll
    // again on the start.
    if (!TrackIsActive(s->track, from, to - from)) {
        s->prerollTime = -1;
        s->prerolled = 1;
        return kErrNone;
    }
    // 9.-10.
    VYStatus r = PrepSetRateAndDirection(s, AbsRate(rate) / 65536.0, forward, true);
    if (r == kErrNone) {
        s->prerolling = 1;
        s->prerollThreshold = static_cast<SInt32>(forward ? t + threshold : t - threshold);
        r = TrackTimeToSoundQueue3(static_cast<SInt32>(t), window, s);
        s->prerolled = r == kErrNone ? 1 : 0;
    } else {
        s->prerolled = 0;
    }
    return r;
}

}  // namespace

// The time passed in is not used: the clock is read from the time base. A fill that fails is
// recorded in status and the idle call itself still returns kErrNone.
VYStatus Sound3MoviesTask(S* s, SInt32, SInt32* flagsOut, TimeValue, const TimeRecord*) {
    SInt32 baseFlags = 0;
    MediaMoviesTask(s->baseMedia, 0, &baseFlags, 0, nullptr);
    if (flagsOut) *flagsOut = 0;
    if (!s->audioContextReady) return kErrNone;
    if (s->layoutCheckPending) CheckAndUpdateChannelLayout(s);
    const SInt64 now = ClockTime(s);
    if (now < 0) return kErrNone;
    s->lastIdleTime = static_cast<SInt32>(now);
    s->trackTimeValue = now;
    // Before the fill posts more: what a missed prediction placed goes again first.
    PlaceAgainWhatThePredictionMissed(s);
    if (s->activeSegmentStart >= 0) {
        if (s->absRate == 0 || now < s->activeWindowStart || now > s->activeWindowEnd) {
            // While stopped or outside the active window nothing is queued, and at most one
            // element is retired here in each idle call.
            if (SoundQueueElement* e = RemoveFromFront3(s)) FreeQueueElement(e);
        } else {
            // In synchronous mode the preparation's hand-over fills the queue too, on its own
            // thread and under the queue lock: the idle call's fill then takes the lock as well.
            const bool locked = s->synchronous != 0;
            if (locked) AcquireSoundQueue3(s);
            s->prerolled = 0;
            const bool forward = s->playingForward != 0;
            // Read again rather than taken from now, since waiting for the queue lock may have
            // taken time.
            const SInt64 clock = ClockTime(s);
            // Backward positions are counted from the segment's end, so p grows in both
            // directions. With an end of 10000 and a clock of 7000, p is 3000; the start below is
            // turned back the same way.
            const SInt64 p = forward ? clock : s->activeSegmentEnd - clock;
            const SInt64 q = s->queuedTrackTime;
            const SInt64 span = s->scheduleAheadTime;
            SInt64 from = -1, duration = span;
            // A queuedTrackTime of 0 means nothing is queued yet, so the fill starts at the clock.
            if (q == 0) {
                ClearCurrentEdit(s);
                from = p;
            } else if (forward && s->loopingForward && p > StopTime(s) - span) {
                from = q;
            } else if (p <= q - span) {
                from = -1;  // enough is queued
            } else if (p < q) {
                from = q;
                duration = span - (q - p);
            } else {
                // The clock has passed what is queued: start again at the clock.
                ClearCurrentEdit(s);
                from = p;
            }
            if (from >= 0) {
                const SInt64 start = forward ? from : s->activeSegmentEnd - from;
                const VYStatus r =
                    TrackTimeToSoundQueue3(static_cast<SInt32>(start), static_cast<SInt32>(duration), s);
                if (r != kErrNone) s->status = r;
            }
            if (locked) ReleaseSoundQueue3(s);
        }
    }
    SetupNextIdleTimeSound3Media(s);
    ScheduleRampsAwaitingAnchor(s);
    ScheduleRateChangesAwaitingAnchor(s);
    ReleaseBulkTweens(s, -1, s->lastIdleTime);
    // What a synchronous render played since the last idle call.
    if (s->renderedTweenTimePending.exchange(0, std::memory_order_acquire))
        ReleaseBulkTweens(s, -1, s->renderedTweenTime.load());
    SetPendingStall(s);
    if (s->listeners) VYComponentPropertyListenerCollectionDispatchDeferredIfNeeded(s->listeners);
    return kErrNone;
}

VYStatus PreRoll(S* s, TimeValue time, Fixed rate) {
    return PreRollInner(s, time, rate, false);
}

VYStatus PreRollComplete(S* s) {
    VYStatus r = kErrNone;
    if (s->prerolling && s->activeSegmentStart >= 0) {
        // Backward, the threshold is mirrored as the queue's positions are. With an end of 10000,
        // t 6000 and a threshold distance of 1500, prerollThreshold is 4500 and the limit 5500,
        // which is 1500 past the mirrored start of 4000.
        const SInt64 limit =
            s->playingForward ? s->prerollThreshold : s->activeSegmentEnd - s->prerollThreshold;
        AcquireSoundQueue3(s);
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
            if (e->trackStart >= limit) continue;
            const bool marker = (e->flags & (kSQEditEnd | kSQTrackEnd)) != 0;
            SoundChunkHeader* h = ChunkHeaderOf(e->chunk);
            // Only an edit-end or track-end marker may lack a chunk. Any other such element ends
            // the loop with kErrParam, by break so that the lock is still released.
            if (!h) {
                if (marker) continue;
                r = kErrParam;
                break;
            }
            if (!h->loaded.load() && h->readStatus.load() == 0)
                if (ComponentInstance dh = ChunkDataHandler(s, h)) DataHFinishData(dh, nullptr, false);
        }
        ReleaseSoundQueue3(s);
        // The preparation's thread gets 10 ms to decode; nothing here waits for it to finish.
        // Synchronous mode skips this.
        if (!s->synchronous) {
            AudioPrepThreadWakeup();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    s->prerolling = 0;
    return r;
}

VYStatus RateChanged(S* s, Fixed rate) {
    if (rate == s->effectiveRate) return kErrNone;
    const Fixed previous = s->effectiveRate;
    s->effectiveRate = rate;
    const Fixed a = AbsRate(rate);
    const bool forward = rate >= 0;
    // Taken before SetPlayState changes the direction. A rate of 0 counts as forward.
    const bool turns = forward != (s->playingForward != 0);
    if (a != 0) s->queueRate = a / 65536.0;
    // 1. Starting from a stop.
    if (a != 0 && previous == 0) {
        if (s->gainOverride) {
            s->gainOverride = 0;
            RefreshScheduledRampsForSndQueue(s);
        } else if (!forward) {
            FlushScheduledRampEvents(s);
            RefreshScheduledRampsForSndQueue(s);
        }
        if (!s->audioContextReady) InitAudioPrepAndContext(s);
        s->lastEmptyEditStart = s->lastEmptyEditEnd = 0;
        s->prevEmptyEditStart = s->prevEmptyEditEnd = 0;
        s->handOverDeferred = 0;
    }
    // The render anchor: a start, or a turn, plays from the clock's time at the next render.
    // A start from a stop whose clock waits for the sound begins at the time the movie stands at.
    const bool follow = s->followArmed && a != 0 && previous == 0 && PlaysToRunningDevice(s);
    // Cleared by every change that gets this far, so arming serves one start at most; a stop uses
    // it up as well.
    s->followArmed = 0;
    if (a != 0 && (previous == 0 || turns)) {
        SetStartAnchor(s, follow ? ShownTime(s) : ClockTime(s), follow);
        StartOutputAnchor(s);
    }
    // Playing on at another rate: the edits' rates, on the output side, follow it.
    const double editRate = a != 0 && previous != 0 && !turns ? FollowMovieRate(s, a / 65536.0) : 1.0;
    // 2.
    if (forward != (s->playingForward != 0) || rate == 0) {
        EmptySndQueue3(s);
        if (a > 0) PrepSetRateAndDirection(s, a / 65536.0, forward, true);
    } else if (a > 0) {
        PrepSetRateAndDirection(s, a / 65536.0, forward, false);
    }
    // 3.
    SetPlayState(s, s->absRate, forward);
    if (s->activeSegmentStart >= 0) {
        // The time to schedule ahead grows with the rate: a base of 1600 becomes 3200 at rate 2.0.
        // A stop uses rate 1.0, so the span does not shrink to 0.
        s->scheduleAheadTime = FixMul(a ? a : 0x10000, s->scheduleAheadTimeBase);
        CalculateTrackActiveTimes3(s);
        const SInt64 now = ClockTime(s);
        if (now >= s->activeWindowStart && now <= s->activeWindowEnd && s->absRate == 0 && a != 0 &&
            !s->prerolled) {
            SetPlayState(s, a, forward);
            PreRollInner(s, static_cast<TimeValue>(now), rate, true);
            PreRollComplete(s);
        }
    }
    // 4.
    SetPlayState(s, a, forward);
    if (a != 0) SendPlayRate(s, editRate);
    SetupNextIdleTimeSound3Media(s);
    return kErrNone;
}

// On a loop wrap the elements already queued for the next pass are kept and become the current
// queue. Any other jump, or a wrap with nothing left over, empties the queue.
VYStatus TimeChanged(S* s, TimeValue time) {
    if (s->synchronous) return kErrNone;
    if (s->absRate != 0) SetStartAnchor(s, time);
    s->expectedNextSample = -1;
    if (s->loopingForward && s->playingForward && s->absRate != 0 && s->queueHead) {
        // 1.
        s->flushing.store(1);
        PrepFlush(s);
        FlushScheduledEvents(s, 0);
        // 2. What the old pass left goes; of the next pass, what the clock has passed is finished.
        AcquireSoundQueue3(s);
        while (auto* e = static_cast<SoundQueueElement*>(s->queueHead)) {
            if (e->nextPass) break;
            UnlinkHead(s, e);
            EmptyQueueElement3(s, e);
            FreeQueueElement(e);
        }
        const SInt64 now = ClockTime(s);
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
            // The second test keeps an element of no length that stands exactly at the clock: with
            // start, end and now all 1600 it has not been passed.
            if (!(now >= e->trackEnd && now > e->trackStart)) break;
            if (s->inputCursor == e) s->inputCursor = e->next;
            if (s->decodeCursor == e) s->decodeCursor = e->next;
            const bool wasFinished = e->inputState == -1 && e->decodeState == -1;
            e->inputState = e->decodeState = -1;
            // An element finished on both sides before this does not have its chunk's use count
            // lowered a second time.
            if (!wasFinished)
                if (SoundChunkHeader* h = ChunkHeaderOf(e->chunk)) h->useCount.fetch_sub(1);
        }
        while (SoundQueueElement* e = RemoveFromFront3(s))
            FreeQueueElement(e);
        // 3. The rest becomes the queue of this pass.
        bool head = true;
        for (auto* e = static_cast<SoundQueueElement*>(s->queueHead); e; e = e->next) {
            e->inputState = e->decodeState = 0;
            e->nextPass = 0;
            if (SoundChunkHeader* h = ChunkHeaderOf(e->chunk); h && !h->loaded.load()) {
                CancelChunkRead(s, h, e->chunk);
                // Tested again because the read may have completed while it was being cancelled.
                if (!h->loaded.load()) ReadChunkDataAsync(e->chunk, e->trackStart, s);
            }
            // Flagged before the test below, so the new head always gets its edit rate scheduled.
            if (head) e->flags |= kSQDiscontinuity;
            head = false;
            if (e->flags & (kSQDiscontinuity | kSQEditEnd | kSQTrackEnd)) ScheduleEditRateChange(s, e);
            ScheduleTweensForQueueEntry(s, e);
        }
        s->inputCursor = s->queueHead;
        s->decodeCursor = s->queueHead;
        const bool remained = s->queueHead != nullptr;
        // The idle call goes on filling from where the next pass had been queued to.
        s->queuedTrackTime = s->wrapPosition;
        s->wrapPosition = 0;
        // 4.
        s->flushing.store(0);
        ReleaseSoundQueue3(s);
        if (remained) {
            AudioPrepThreadWakeup();
            SetupNextIdleTimeSound3Media(s);
            return kErrNone;
        }
    }
    EmptySndQueue3(s);
    return kErrNone;
}

VYStatus TrackEditedAtTime(S* s, TimeValue time, TimeValue duration) {
    MediaTrackEditedAtTime(s->baseMedia, time, duration);
    s->resumeTrackTime = -1;
    FixSoundTrackOffsetDuration3(s);
    // While stopped the setup can wait, since PreRollInner and RateChanged do it when needed.
    if (s->absRate != 0 && !s->audioContextReady) InitAudioPrepAndContext(s);
    s->preferredChunkSize = 0;
    return kErrNone;
}

VYStatus MovieTimeScaleChanged(S* s, VYTimeScale scale) {
    if (scale <= 0) return kErrParam;
    s->movieTimeScale = scale;
    UpdateScheduleAheadBase(s);
    s->scheduleAheadTime = FixMul(s->scheduleAheadTimeBase, s->absRate ? s->absRate : 0x10000);
    FixSoundTrackOffsetDuration3(s);
    if (s->readAheadOffset != 0 && s->readAheadScale != scale && s->readAheadScale > 0) {
        // Multiplied before dividing to keep precision: 1200 at scale 600 becomes 2000 at scale
        // 1000. The test above keeps the divisor from being 0.
        s->readAheadOffset = s->readAheadOffset * scale / s->readAheadScale;
        s->readAheadScale = scale;
    }
    return kErrNone;
}

// Gives a time only once status holds an error, such as a failed fill: the clock's time at the
// last idle call. Otherwise the answer is -1.
VYStatus GetCurrentSampleTrackTime(S* s, TimeValue* time) {
    if (!time) return kErrParam;
    *time = s->status != kErrNone ? s->lastIdleTime : -1;
    return kErrNone;
}

VYStatus TimeBaseChanged(S*) {
    return kErrNone;
}

}  // namespace sound3
