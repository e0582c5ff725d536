// The tween media handler's routines: the component frame, target discovery, idle delivery,
// activity and idle time, step times and the name. Samples and the look-ahead walk are in
// tween_walk.cpp.
#include "media/tween/tween_handler.h"

#include <algorithm>
#include <cstring>

#include "host/bedrock/string_numbers.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/timebase.h"

namespace tween {
namespace {

// Idle time now while active and playing, else none.
void ScheduleIdle(G* g) {
    // Without a manager nothing is scheduled; SetIdleManager calls here again once one is set.
    // SetActive and SetRate call it too, since the choice below depends on their values.
    if (!g->idleManager) return;
    if (g->active && g->rate != 0)
        VYIdleManagerSetNextIdleTimeNow(g->idleManager);
    else
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
}

void DisposeTargetTweens(G* g) {
    TweenTarget* t = Targets(g);
    for (SInt32 i = 0; i < g->targetCount; ++i) {
        VYDisposeTween(t[i].tween);
        t[i].tween = nullptr;
    }
}

// Empties the current sample and disposes every target's tween.
void DropCurrentSample(G* g) {
    // Number 0 means no sample is loaded, so repeated calls cost nothing. A loaded sample without
    // a known number is -1 and is still dropped.
    if (g->currentSampleNumber == 0) return;
    // The handle is emptied but kept, ready for the next FetchSample.
    if (g->currentSample) SetHandleSize(g->currentSample, 0);
    g->currentSampleNumber = 0;
    DisposeTargetTweens(g);
}

// A tween for each target from the current sample, in list order, stopping at the first failure.
VYStatus MakeTargetTweens(G* g) {
    // Both callers arrive with the targets' tweens already null. After a failure the later targets
    // therefore have none, and Idle passes over them.
    TweenTarget* t = Targets(g);
    for (SInt32 i = 0; i < g->targetCount; ++i) {
        VYDisposeTween(t[i].tween);
        t[i].tween = nullptr;
        if (VYStatus err = MakeTween(t[i].tweenID, g->currentSample, g->currentSampleDuration, &t[i].tween,
                                     nullptr, nullptr))
            return err;
    }
    return kErrNone;
}

// The data procedure of immediate delivery: the value goes to the target the record names.
VYStatus DeliverValue(TweenRecord* record, void* data, SInt32 size, SInt32 seed, Handle description,
                      void* completion, void* transfer, RefConType refCon) {
    return MediaSetNonPrimarySourceData(record->mediaHandler, record->inputIndex, seed, description, data, size,
                                        static_cast<const MediaSourceDataCompletion*>(completion), transfer,
                                        refCon);
}

// The tween ID of an input atom: the first word of its 'subi' child (ID 1). 0: there is none.
bool SubInputTweenID(VYAtomContainer map, VYAtom input, SInt32* tweenID, VYStatus* status) {
    const VYAtom subi = VYFindChildByID(map, input, FourCC("subi"), 1, nullptr);
    // With no 'subi' child, *tweenID and *status are left alone, so the caller's defaults stand.
    if (!subi) return false;
    UInt8 word[4] = {};
    *status = VYCopyAtomDataToPtr(map, subi, false, 4, word, nullptr);
    *tweenID = static_cast<SInt32>(LoadBE32(word));
    // True means the child exists, not that it could be read; callers must also check *status.
    return true;
}

// Appends one target; a queueing one gets the cache (5 slots when there is none yet) and slots of
// the cache's size, or stays non-queueing when either cannot be made.
VYStatus AddTarget(G* g, Track track, SInt32 inputIndex, SInt32 tweenID) {
    TweenTarget t{};
    t.track = track;
    t.trackID = GetTrackID(track);
    t.mediaHandler = GetMediaHandler(GetTrackMedia(track));
    t.inputIndex = inputIndex;
    t.tweenID = tweenID;
    UInt8 queueing = 0;
    // The target's media handler is asked whether it takes queued tweens. An error counts as no.
    if (VYGetComponentProperty(t.mediaHandler, FourCC("mhlr"), FourCC("twee"), 1, &queueing, nullptr) == kErrNone &&
        queueing) {
        if (!g->cache) {
            // The cache is shared by the targets, so only the first queueing target creates it.
            g->cache = reinterpret_cast<TweenCacheEntry**>(
                NewPtrClear(static_cast<Size>(sizeof(TweenCacheEntry*)) * kTweenCacheGrowth));
            if (g->cache) g->cacheSize = kTweenCacheGrowth;
        }
        if (g->cache) {
            t.slots = reinterpret_cast<TweenQueuedTween**>(
                NewPtrClear(static_cast<Size>(sizeof(TweenQueuedTween*)) * g->cacheSize));
            if (t.slots) {
                t.slotCount = g->cacheSize;
                t.queueing = true;
                // One queueing target is enough to set the handler's own flag.
                // TrackReferencesChanged clears it before a new discovery.
                g->queueing = true;
            }
        }
    }
    if (!g->targets) {
        g->targets = NewHandle(0);
        if (!g->targets) {
            // Until t is copied into the list, its slots belong to this call, so both failure
            // exits must free them.
            DisposePtr(reinterpret_cast<Ptr>(t.slots));
            return MemErrorOr(kErrMemFull);
        }
    }
    const Size at = static_cast<Size>(sizeof(TweenTarget)) * g->targetCount;
    if (VYStatus err = VYSetHandleSize(g->targets, at + static_cast<Size>(sizeof(TweenTarget)))) {
        DisposePtr(reinterpret_cast<Ptr>(t.slots));
        return err;
    }
    // The handle is dereferenced only after the resize, which may move its block. The count goes
    // up last, so a failed resize leaves the list as it was.
    std::memcpy(*g->targets + at, &t, sizeof t);
    ++g->targetCount;
    return kErrNone;
}

// The targets of one 'ssrc' reference (index `reference`) of `track` to the tween track.
VYStatus AddTargetsOfReference(G* g, Track track, SInt32 reference) {
    VYAtomContainer map = nullptr;
    // A track without an input map adds no targets, and that is not an error.
    if (GetMediaInputMap(GetTrackMedia(track), &map) != kErrNone || !map) return kErrNone;
    VYStatus status = kErrNone;
    // An input whose ID equals the reference index belongs to that reference alone. Without such
    // an input, the loop below takes the inputs that have a negative ID and a 'subi' child.
    const VYAtom named = VYFindChildByID(map, kParentAtomIsContainer, kTrackModifierInput, reference, nullptr);
    if (named) {
        // A named input without a 'subi' child uses tween 1.
        SInt32 tweenID = 1;
        VYStatus read = kErrNone;
        SubInputTweenID(map, named, &tweenID, &read);
        // A read error is kept in status rather than returned at once, because the map still has
        // to be disposed below.
        status = read ? read : AddTarget(g, track, reference, tweenID);
    } else {
        const SInt16 count = VYCountChildrenOfType(map, kParentAtomIsContainer, kTrackModifierInput);
        for (SInt16 i = 1; i <= count && status == kErrNone; ++i) {
            VYAtomID id = 0;
            const VYAtom input = VYFindChildByIndex(map, kParentAtomIsContainer, kTrackModifierInput, i, &id);
            SInt32 tweenID = 0;
            VYStatus read = kErrNone;
            if (!input || id >= 0 || !SubInputTweenID(map, input, &tweenID, &read)) continue;
            status = read ? read : AddTarget(g, track, id, tweenID);
        }
    }
    VYDisposeAtomContainer(map);
    return status;
}

}  // namespace

// The pointer goes into a relocatable block. Fetch it again after anything that may resize or move
// the handle; it is null when there are no targets.
TweenTarget* Targets(G* g) { return g->targets ? reinterpret_cast<TweenTarget*>(*g->targets) : nullptr; }

// ---- Component frame ----

VYStatus Open(G*, ComponentInstance self) {
    G* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Calls that another component may override go through callsTarget, which starts out as this
    // component.
    g->self = g->callsTarget = self;
    // -1 stands for no time delivered yet.
    g->lastTime = -1;
    if (OpenBaseComponent(self, kMediaHandlerComponentType, kGenericMediaHandlerSubType, &g->base) != kErrNone)
        return kErrCantOpenHandler;
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    CloseComponent(g->base);
    g->base = nullptr;
    // The flush and the disposal of the tweens both work on the target list, so they come before
    // its handle is disposed.
    FlushQueueingTargets(g, true);
    FreeCache(g);
    DisposeTargetTweens(g);
    DisposeHandle(g->targets);
    g->targets = nullptr;
    g->targetCount = 0;
    DisposeHandle(g->currentSample);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kTweenHandlerVersion); }

VYStatus Target(G* g, ComponentInstance target) { return PassTargetOn(g->self, g->base, &g->callsTarget, target); }

// ---- Initialisation and targets ----

VYStatus Initialize(G* g, const UInt8* record) {
    if (!record) return kErrParam;
    // The record is read as big-endian tokens at byte offsets, and each token is turned back into
    // its object.
    g->media = VYMediaFromToken(LoadBE32(record + kMCMedia));
    g->track = VYTrackFromToken(LoadBE32(record + kMCTrack));
    g->movie = VYMovieFromToken(LoadBE32(record + kMCMovie));
    g->timeBase = VYTimeBaseFromToken(LoadBE32(record + kMCTimeBase));
    g->active = false;
    // The same bits serve as value and mask, so the base's other capabilities stay unchanged.
    MediaSetHandlerCapabilities(g->base, kTweenHandlerCapabilities, kTweenHandlerCapabilities);
    g->queueing = false;
    g->lastTime = -1;
    FreeCache(g);
    DisposeHandle(g->currentSample);
    // An empty handle, not null, so that the sample has somewhere to go when Idle fetches it.
    g->currentSample = NewHandle(0);
    return g->currentSample ? kErrNone : MemErrorOr(kErrMemFull);
}

VYStatus TrackReferencesChanged(G* g) {
    // 1. What the last discovery found goes.
    if (g->targets) {
        // Queued tweens are flushed while the list still says which targets hold them.
        FlushQueueingTargets(g, true);
        g->queueing = false;
        DisposeTargetTweens(g);
        // The handle is emptied but kept, so AddTarget can grow it again. It is disposed further
        // down if nothing was found.
        SetHandleSize(g->targets, 0);
        g->targetCount = 0;
    }
    // 2. Every 'ssrc' reference of another track to this one.
    VYStatus status = kErrNone;
    const SInt32 tracks = g->movie ? GetMovieTrackCount(g->movie) : 0;
    for (SInt32 i = 1; i <= tracks && status == kErrNone; ++i) {
        Track other = GetMovieIndTrack(g->movie, i);
        if (!other || other == g->track) continue;
        // An error ends both loops, but the targets added before it stay in the list. If a sample
        // is already loaded, a discovery without error gives the new targets their tweens at once
        // instead of at the next sample.
        const SInt32 refs = GetTrackReferenceCount(other, kTrackModifierReference);
        for (SInt32 r = 1; r <= refs && status == kErrNone; ++r)
            if (GetTrackReference(other, kTrackModifierReference, r) == g->track)
                status = AddTargetsOfReference(g, other, r);
    }
    // 3.
    if (status == kErrNone && g->targetCount > 0 && g->currentSampleNumber != 0) MakeTargetTweens(g);
    // 4.
    if (g->targetCount == 0) {
        DisposeHandle(g->targets);
        g->targets = nullptr;
    }
    // Tests the handle, so it must follow the disposal above: the flag is set only when targets
    // remain.
    if (g->track) VYSetTrackPrecompositeFlags(g->track, g->targets ? 1 : 0, 1);
    // Makes the next Idle deliver even if the time has not moved, since new targets have had no
    // value yet.
    g->lastTime = -1;
    return status;
}

// ---- Idle ----

VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord*) {
    if (flagsOut) *flagsOut = 0;
    // 1.
    if (flagsIn & kMediaIdleReportOnly) return kErrNone;
    if ((flagsIn & kMediaIdleAtEnd) && g->track)
        mediaTime = TrackTimeToMediaTime(g->activeSegmentStart + g->activeSegmentDuration - 1, g->track);
    // 2.
    if (mediaTime == -1) {
        // Each target with a tween is sent null data in place of a value. Setting lastTime to -1
        // afterwards makes this happen once, not at each idle.
        if (g->lastTime != -1) {
            TweenTarget* t = Targets(g);
            for (SInt32 i = 0; i < g->targetCount; ++i)
                if (t[i].tween)
                    MediaSetNonPrimarySourceData(t[i].mediaHandler, t[i].inputIndex, 1, nullptr, nullptr, 0,
                                                 nullptr, nullptr, 0);
            g->lastTime = -1;
        }
        // Comes after the loop, which picks its targets by the tweens that this call disposes.
        DropCurrentSample(g);
        LookAhead(g);
        return kErrNone;
    }
    // 3.
    if (g->targetCount == 0 || !g->active) {
        DropCurrentSample(g);
        return kErrNone;
    }
    // 4.
    if (mediaTime == g->lastTime) return kErrNone;
    // 5.
    if (VYStatus err = LookAhead(g)) return err;
    // 6.
    if (g->currentSampleNumber == 0 || mediaTime < g->currentSampleTime ||
        SInt64{mediaTime} >= SInt64{g->currentSampleTime} + g->currentSampleDuration) {
        // A sample covers its start up to, but not including, its end: start 600 and duration 300
        // serve times 600 to 899, and 900 loads the next. The end is summed in 64 bits because it
        // may not fit in 32.
        DropCurrentSample(g);
        SInt32 number = 0;
        // The status is not used; number simply stays 0 if the lookup gives nothing.
        MediaMediaTimeToSampleNum(g->callsTarget, mediaTime, &number, nullptr, nullptr);
        g->currentSampleNumber = number;
        if (VYStatus err = FetchSample(g, mediaTime, &g->currentSampleTime, &g->currentSampleDuration,
                                       &g->currentSample)) {
            // Marks the sample as not loaded. lastTime is also unchanged, so the next Idle tries
            // again even at the same time.
            g->currentSampleNumber = 0;
            return err;
        }
        // A sample the table cannot number still counts as loaded.
        if (g->currentSampleNumber == 0) g->currentSampleNumber = -1;
        // A failure here does not stop the idle: targets left without a tween are skipped below.
        MakeTargetTweens(g);
    }
    // 7.
    VYLockContainer(g->currentSample);
    TweenTarget* t = Targets(g);
    for (SInt32 i = 0; i < g->targetCount; ++i) {
        if (!t[i].tween) continue;
        TweenRecord reference{};
        reference.version = 1;
        reference.mediaHandler = t[i].mediaHandler;
        reference.inputIndex = t[i].inputIndex;
        // The tween gets the time since the sample began: media time 750 in a sample that starts
        // at 600 gives 150. The status is dropped, so a failing target does not hold up the
        // others.
        VYDoTween(t[i].tween, mediaTime - g->currentSampleTime, nullptr, nullptr, DeliverValue, &reference);
        t = Targets(g);  // a receiver may have changed nothing here, but the handle may move
    }
    VYUnlockContainer(g->currentSample);
    g->lastTime = mediaTime;
    return kErrNone;
}

VYStatus PreRollComplete(G* g) {
    const VYStatus status = MediaPreRollComplete(g->base);
    // Without this, Idle would return early if the time were the one it last delivered.
    g->lastTime = -1;
    if (g->timeBase && g->track) {
        const TimeValue movieTime = GetTimeBaseTime(g->timeBase, GetMovieTimeScale(g->movie), nullptr);
        SInt32 out = 0;
        // Runs one Idle at the current time, so targets get their values before the next scheduled
        // idle. While the handler is inactive, Idle still delivers nothing.
        MediaIdle(g->callsTarget, TrackTimeToMediaTime(movieTime, g->track), 0, &out, nullptr);
    }
    return status;
}

// ---- Activity and idle time ----

VYStatus SetActive(G* g, Boolean active) {
    // The same steps as DropCurrentSample, with the queues flushed before the tweens are disposed.
    if (!active && g->currentSampleNumber != 0) {
        if (g->currentSample) SetHandleSize(g->currentSample, 0);
        g->currentSampleNumber = 0;
        FlushQueueingTargets(g, false);
        DisposeTargetTweens(g);
    }
    g->active = active;
    // Must follow the assignment, since ScheduleIdle reads active.
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus SetRate(G* g, Fixed rate) {
    // An unchanged rate returns early, so it does not ask for another idle.
    if (rate == g->rate) return kErrNone;
    g->rate = rate;
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus GetIdleManager(G* g, IdleManager* manager) {
    if (!manager) return kErrParam;
    *manager = g->idleManager;
    return kErrNone;
}

VYStatus SetIdleManager(G* g, IdleManager manager) {
    g->idleManager = manager;
    // Earlier changes of rate or activity had no manager to act on, so the new one is brought up
    // to date here.
    ScheduleIdle(g);
    return kErrNone;
}

VYStatus SetActiveSegment(G* g, TimeValue start, TimeValue duration) {
    // Idle reads these two when it is told that playback is at the end, to work out the segment's
    // last time unit.
    g->activeSegmentStart = start;
    g->activeSegmentDuration = duration;
    return kErrNone;
}

VYStatus TrackEdited(G* g) {
    // Tweens queued before the edit are flushed first, and then the look-ahead fills the queues
    // again.
    FlushQueueingTargets(g, false);
    return LookAhead(g);
}

// ---- Answers ----

VYStatus GetPrivateInfo(G* g, OSType which, SInt32 index, void* out) {
    // This one question is answered here, with a single byte written to out; the others go to the
    // base handler.
    if (which == FourCC("alsy")) {
        if (!out) return kErrParam;
        *static_cast<UInt8*>(out) = 1;
        return kErrNone;
    }
    return MediaGetPrivateInfo(g->base, which, index, out);
}

VYStatus HasCharacteristic(G* g, OSType characteristic, Boolean* has) {
    const VYStatus status = MediaHasCharacteristic(g->base, characteristic, has);
    // The base is asked first. For 'step', its answer of false becomes true, and any error it
    // returned is replaced by success.
    if (has && !*has && characteristic == FourCC("step")) {
        *has = true;
        return kErrNone;
    }
    return status;
}

VYStatus GetName(G* g, StringPtr name, SInt32, SInt32* actualLanguage) {
    // The language is optional and stored as a decimal string, string 1 of the list; string 2 is
    // the name. If the language cannot be read, name is left untouched.
    if (actualLanguage) {
        Str255 language{};
        if (VYStatus err = GetComponentIndString(g->self, language, kTweenStringListID, 1)) return err;
        StringToNum(language, actualLanguage);
    }
    return GetComponentIndString(g->self, name, kTweenStringListID, 2);
}

VYStatus GetNextStepTime(G* g, SInt16 flags, TimeValue t, TimeValue* out, Fixed rate) {
    if (!out) return kErrParam;
    // A time scale below 30 would divide to 0, so the step is at least 1: scale 600 gives 20,
    // scale 10 gives 1.
    const TimeValue step = std::max<TimeValue>(1, g->media ? GetMediaTimeScale(g->media) / 30 : 1);
    const TimeValue grid = (t / 30) * 30;
    const TimeValue duration = g->media ? GetMediaDuration(g->media) : 0;
    // With this flag, a time already on the grid is its own answer going forward, while going
    // backward still moves one step. Backward results stop at 0.
    if (t == grid && (flags & 0x4000)) {
        *out = rate >= 0 ? grid : std::max<TimeValue>(0, grid - step);
    } else if (rate < 0) {
        *out = std::max<TimeValue>(0, grid - step);
    } else {
        *out = std::min<TimeValue>(duration, t == grid ? grid + step : grid + 2 * step);
    }
    return kErrNone;
}

}  // namespace tween
