// Timing of the generic handler: when it next needs an idle, and the time, rate, segment, edit and
// redraw notifications that change it.
#include <algorithm>
#include <limits>

#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/timebase/timebase.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

// Values outside 32 bits saturate instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
SInt32 Clamp32(TimeValue64 v) {
    return static_cast<SInt32>(
        std::clamp<TimeValue64>(v, std::numeric_limits<SInt32>::min(), std::numeric_limits<SInt32>::max()));
}

// 0x8001 is 32769, above the largest SInt16, so the cast is explicit.
constexpr SInt16 kNextChangeFlags = static_cast<SInt16>(0x8001);

// The target takes a duration where this handler keeps an end: start 100 and end 250 go out as 100
// and 150.
void GiveSegment(G* g, SInt32 start, SInt32 end) {
    MediaGSetActiveSegment(g->target, start, start == -1 ? 0 : end - start);
}

}  // namespace

void ComputeNextChangeTime(G* g) {
    TimeValue64 t = -1;
    if (g->track && GetTrackNextInterestingTime(g->track, kNextChangeFlags, g->currentTrackTime, g->rate, &t,
                                                nullptr) != kErrNone)
        t = -1;
    // -1 stands for three cases here: no track, a failed search and a search that found nothing.
    if (t == -1) {
        // A whole-track segment starts at -1: backward, the track's start.
        t = g->rate < 0 ? std::max<SInt32>(g->activeStart, 0) : g->activeEnd;
    } else if (g->rate < 0) {
        // Playing backward, a second search starts from the time just found, in the opposite
        // direction, and its answer replaces the first when the call succeeds.
        TimeValue64 back = -1;
        if (GetTrackNextInterestingTime(g->track, kNextChangeFlags, t, -g->rate, &back, nullptr) == kErrNone)
            t = back;
    }
    g->nextChangeTime = Clamp32(t);
}

// The first matching branch wins, so the order of the tests is the priority: a pending immediate
// idle comes even before the disabled case.
void ScheduleNextIdle(G* g) {
    IdleManager m = g->idleManager;
    if (!m) return;
    if (g->idleNowPending) {
        VYIdleManagerSetNextIdleTimeNow(m);
    } else if (!g->enabled || Has(g, kMediaHandlerCapNeverIdles)) {
        VYIdleManagerSetNextIdleTimeNever(m);
    } else if (Has(g, kMediaHandlerCapNotSampleDriven | kMediaHandlerCapIdleEveryTask)) {
        // A target with its own idle manager schedules itself, so this one stays quiet.
        if (g->targetHasIdleManager) {
            VYIdleManagerSetNextIdleTimeNever(m);
        } else {
            VYIdleManagerSetNextIdleTimeNow(m);
        }
    } else if (g->needsRedraw || g->forceUpdate) {
        VYIdleManagerSetNextIdleTimeNow(m);
    } else if (g->rate == 0 || (g->timeBase && GetTimeBaseRate(g->timeBase) == 0)) {
        // A stopped movie still gets a time: 2,147,483,647 at 1000 a second, about 24.8 days, on
        // the wall clock.
        TimeRecord never{Int64ToWide(0x7FFFFFFF), 1000, VYGetWallClockTimeBase()};
        VYIdleManagerSetNextIdleTime(m, &never);
    } else {
        // A negative nextChangeTime means not yet computed; the notifications set -1 and the
        // search is made here, when the value is needed.
        if (g->nextChangeTime < 0) ComputeNextChangeTime(g);
        // The time is in the movie's scale. Without a time base, 1200 at 600 a second becomes 2000
        // at 1000; with one, it is first converted to the wall clock.
        TimeRecord next{Int64ToWide(g->nextChangeTime), g->movie ? GetMovieTimeScale(g->movie) : 600,
                        g->timeBase};
        if (g->timeBase) ConvertTime(&next, VYGetWallClockTimeBase());
        ConvertTimeScale(&next, 1000);
        VYIdleManagerSetNextIdleTime(m, &next);
    }
}

// The active segment as the host keeps it: a start and a duration, or start -1 for the whole
// track. The whole track is kept as start -1 and the track's end, so that the at-end and next-change
// rules still have an end to stop at.
bool StoreSegment(G* g, SInt32 s, SInt32 e) {
    // False means nothing changed and the target was not told. For a whole-track segment, a new
    // track end counts as a change.
    if (s == g->activeStart && e == g->activeEnd) return false;
    g->activeStart = s;
    g->activeEnd = e;
    GiveSegment(g, s, e);
    return true;
}

SInt32 TrackEnd(G* g) {
    return g->track ? Clamp32(GetTrackDuration64(g->track)) : 0;
}

void RefreshSegment(G* g) {
    if (!g->track) return;
    TimeValue64 start = -1, duration = 0;
    GetTrackActiveSegment(g->track, &start, &duration);
    const SInt32 s = start == -1 ? -1 : Clamp32(start);
    const SInt32 e = start == -1 ? TrackEnd(g) : Clamp32(start + duration);
    if (StoreSegment(g, s, e)) ScheduleNextIdle(g);
}

// Widening start before the sum keeps a large start plus duration from overflowing 32 bits before
// it is clamped.
VYStatus SetActiveSegment(G* g, TimeValue start, TimeValue duration) {
    // This host passes the duration; the end is kept.
    const SInt32 e = start == -1 ? TrackEnd(g) : Clamp32(TimeValue64{start} + duration);
    StoreSegment(g, start, e);
    ScheduleNextIdle(g);
    return kErrNone;
}

// The handler marks its own redraw unless the target both accepted the region and idles by itself.
// The initial error makes a target that doesn't draw take the marking path.
VYStatus UpdateMovie(G* g, RgnHandle region) {
    VYStatus r = kErrBadComponentSelector;
    if (Has(g, kMediaHandlerCapDraws)) r = MediaInvalidateRegion(g->target, region);
    if (!(r == kErrNone && g->targetHasIdleManager)) {
        g->forceUpdate = 0;
        g->lastIdledSample = 0;
        g->needsRedraw = 1;
    }
    g->offscreenDirty = 1;
    ScheduleNextIdle(g);
    return kErrNone;
}

VYStatus ForceUpdate(G* g, SInt32 flags) {
    if (flags & kMediaForceUpdateRedraw) {
        g->offscreenSample = 0;
        g->lastIdledSample = 0;
        g->forceUpdate = 1;
        ScheduleNextIdle(g);
    }
    if (flags & kMediaForceUpdateNewBuffer) g->offscreenDirty = 1;
    return kErrNone;
}

// The new time is not used: clearing the cached times and asking for an idle now makes the next
// pass work from current state.
VYStatus TimeChanged(G* g, TimeValue) {
    g->nextChangeTime = -1;
    g->lastIdleTime = -1;
    if (Has(g, kMediaHandlerCapDraws)) g->needsRedraw = 1;
    g->idleNowPending = 1;
    ScheduleNextIdle(g);
    return kErrNone;
}

VYStatus RateChanged(G* g, Fixed rate) {
    // Compared before g->rate is overwritten. Only a change of direction drops the cached time;
    // zero counts as forward, so 1.0 to 0 keeps it.
    if ((rate < 0) != (g->rate < 0)) g->nextChangeTime = -1;
    g->rate = rate;
    MediaSetRate(g->target, rate);
    ScheduleNextIdle(g);
    return kErrNone;
}

VYStatus Enable(G* g, Boolean enable) {
    g->enabled = enable ? 1 : 0;
    g->lastIdledSample = 0;
    if (enable) {
        if (Has(g, kMediaHandlerCapDraws)) g->needsRedraw = 1;
        // Edits made while disabled skip the segment refresh in TrackEditedAtTime, so it is caught
        // up here.
        RefreshSegment(g);
    }
    const VYStatus rb = MediaEnable(g->base, enable);
    const VYStatus rt = MediaSetActive(g->target, enable);
    ScheduleNextIdle(g);
    // Both calls are made even if the first fails; the base's error takes precedence.
    return rb ? rb : rt;
}

VYStatus TrackEditedAtTime(G* g, TimeValue time, TimeValue duration) {
    g->lastIdleTime = -1;
    g->nextChangeTime = -1;
    g->lastIdledSample = 0;
    MediaTrackEditedAtTime(g->base, time, duration);
    const VYStatus r = MediaTrackEdited(g->target);
    if (g->enabled) RefreshSegment(g);
    ScheduleNextIdle(g);
    return r;
}

VYStatus MovieTimeScaleChanged(G* g, VYTimeScale scale) {
    // The target learns the new scale before RefreshSegment can send it a segment.
    MediaSetMovieTimeScale(g->target, scale);
    g->nextChangeTime = -1;
    g->lastIdledSample = 0;
    RefreshSegment(g);
    return MediaMovieTimeScaleChanged(g->base, scale);
}

// The target is offered the manager first. If it refuses, this handler uses the manager directly
// without owning it; if it accepts, this handler opens a child manager of its own and owns that.
VYStatus SetIdleManager(G* g, IdleManager manager) {
    const VYStatus r = MediaGSetIdleManager(g->target, manager);
    if (r != kErrNone) {
        if (g->ownsIdleManager) VYIdleManagerDispose(g->idleManager);
        g->idleManager = manager;
        g->ownsIdleManager = 0;
        g->targetHasIdleManager = 0;
    } else if (manager) {
        if (g->ownsIdleManager) VYIdleManagerDispose(g->idleManager);
        IdleManager child = nullptr;
        const VYStatus err = VYIdleManagerOpen(manager, &child);
        // A failed open leaves null, which makes ScheduleNextIdle return at once.
        g->idleManager = err == kErrNone ? child : nullptr;
        g->ownsIdleManager = err == kErrNone;
        g->targetHasIdleManager = 1;
    }
    ScheduleNextIdle(g);
    return kErrNone;
}

VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    IdleManager theirs = nullptr;
    if (MediaGGetIdleManager(g->target, &theirs) == kErrNone && theirs) {
        *manager = theirs;
    } else {
        *manager = g->idleManager;
    }
    return kErrNone;
}

}  // namespace generic
