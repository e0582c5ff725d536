// The movie toolbox's side of a movie that a controller plays (movie_control.h).
#include "host/movies/movie_control.h"

#include <atomic>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/interfaces/media_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies_internal.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

namespace {

// A procedure and its refCon together identify a registration; removal matches on both.
struct WiredProc {
    MovieExecuteWiredActionsProcPtr proc;
    void* refCon;
};

// One queued completion call. The task must stay the first member, because RunPrePreroll casts the
// task pointer it receives straight back to the whole record.
struct PrePreroll {
    TimeBaseSyncTask task{};
    Movie movie = nullptr;
    PrePrerollCompleteProcPtr proc = nullptr;
    void* refCon = nullptr;
};

// What the toolbox keeps per movie beside the movie's own record. An entry is made by the first
// setter that needs one, so getters treat a missing entry as all defaults.
// VYMovieControlWillDispose ends it.
struct MovieControl {
    // Tells a volume that was set from one that never was; until it is true GetMovieVolume answers
    // the movie's preferred volume instead of the field below.
    bool volumeSet = false;
    SInt16 volume = 0x100;
    bool previewMode = false;
    SInt32 loadState = -1;  // negative: as the import says
    // Negative: VYGetMoviePlayabilityState falls back to the movie's load state.
    SInt32 playability = -1;
    TimeValue maxLoadedTime = -1;
    std::vector<WiredProc> wiredProcs;
    MovieUseTrackForTimeTableProcPtr useTrack = nullptr;
    void* useTrackRefCon = nullptr;
    // On the heap because the time base thread holds the address of the task inside it while it is
    // queued.
    std::unique_ptr<PrePreroll> prePreroll;
    // Not owned: it is forgotten on dissociation, never closed here. The idle manager below is
    // owned and goes with it.
    ComponentInstance controller = nullptr;
    IdleManager controllerIdle = nullptr;
    // Owned copy in a raw handle, so erasing the entry does not free it; it is disposed by hand.
    VYAtomContainer propertyAtom = nullptr;
};

// Only the host's thread reaches the map; the callback thread reaches a PrePreroll record alone.
std::map<Movie, MovieControl>& Controls() {
    static std::map<Movie, MovieControl> controls;
    return controls;
}

// Null is refused before the token lookup; a movie whose token is 0 counts as gone.
bool IsLive(Movie movie) {
    return movie && VYGetMovieToken(movie) != 0;
}

// Finds the movie's entry, making one if asked. It also sets the movie error: kErrInvalidMovie for
// a dead movie, kErrNone otherwise. With make false, null can mean either a dead movie or a live
// one with no entry, so callers that must tell them apart ask IsLive as well. The pointer stays
// good while other movies come and go, since map nodes do not move.
MovieControl* ControlOf(Movie movie, bool make) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return nullptr;
    }
    SetMoviesError(kErrNone);
    auto& all = Controls();
    auto it = all.find(movie);
    if (it != all.end()) return &it->second;
    if (!make) return nullptr;
    return &all[movie];
}

// Runs on the time base thread and reads the record alone, never the map, which has no lock.
void RunPrePreroll(TimeBaseSyncTask* task) {
    auto* p = reinterpret_cast<PrePreroll*>(task);
    if (p->proc) p->proc(p->movie, kErrNone, p->refCon);
}

// The task has to be off the queue before the record is freed, or the callback thread could read
// freed memory.
void CancelPrePreroll(MovieControl* c) {
    if (!c->prePreroll) return;
    // Waits for a completion already running on the callback thread.
    DequeueSyncTaskFromTimeBaseThread(&c->prePreroll->task, nullptr);
    c->prePreroll.reset();
}

void ControllerIdle(IdleManager, RefConType refCon) {
    MCIdle(reinterpret_cast<ComponentInstance>(refCon));
}

// Undoes an association in the reverse order of its making: the idle callback comes off with the
// same procedure and refCon it was added with, then the manager is disposed. Does nothing when no
// controller is set.
void Dissociate(MovieControl* c) {
    if (!c->controller) return;
    if (c->controllerIdle) {
        VYIdleLoopRemove(c->controllerIdle, ControllerIdle, reinterpret_cast<RefConType>(c->controller));
        VYIdleManagerDispose(c->controllerIdle);
    }
    c->controller = nullptr;
    c->controllerIdle = nullptr;
}

}  // namespace

// Converts a time record to the movie's terms in two steps, first to its time base, then to its
// scale. For example, 1200 at scale 600 is two seconds and becomes 2000 in a movie of scale 1000.
void SetMovieTime(Movie movie, const TimeRecord* time) {
    if (!IsLive(movie) || !time) {
        SetMoviesError(IsLive(movie) ? kErrParam : kErrInvalidMovie);
        return;
    }
    TimeRecord t = *time;
    // A record without a base is taken as already relative to this movie; just its scale is
    // converted.
    if (t.base && t.base != GetMovieTimeBase(movie)) ConvertTime(&t, GetMovieTimeBase(movie));
    ConvertTimeScale(&t, GetMovieTimeScale(movie));
    // The record holds 64 bits and a TimeValue 32; a time out of range stops at the limit instead
    // of wrapping.
    const SInt64 v = std::clamp<SInt64>(WideToInt64(t.value), INT32_MIN, INT32_MAX);
    SetMovieTimeValue(movie, static_cast<TimeValue>(v));
}

// Stored as given, with no check against the duration; CopyMovieSelection does the clamping when
// it uses the values.
void SetMovieSelection(Movie movie, TimeValue selectionTime, TimeValue selectionDuration) {
    if (!IsLive(movie)) return SetMoviesError(kErrInvalidMovie);
    movie->selectionTime = static_cast<uint32_t>(selectionTime);
    movie->selectionDuration = static_cast<uint32_t>(selectionDuration);
    SetMoviesError(kErrNone);
}

void GetMovieSelection(Movie movie, TimeValue* selectionTime, TimeValue* selectionDuration) {
    if (!IsLive(movie)) return SetMoviesError(kErrInvalidMovie);
    if (selectionTime) *selectionTime = static_cast<TimeValue>(movie->selectionTime);
    if (selectionDuration) *selectionDuration = static_cast<TimeValue>(movie->selectionDuration);
    SetMoviesError(kErrNone);
}

// Duplicates the whole movie and cuts away what lies outside the selection. With duration 1000 and
// a selection of 300 from 200, it deletes 500 to 1000, then 0 to 200, which leaves 300. The caller
// owns the result; on failure it is null and the movie error says why.
Movie CopyMovieSelection(Movie movie) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return nullptr;
    }
    const TimeValue duration = GetMovieDuration(movie);
    TimeValue start = static_cast<TimeValue>(movie->selectionTime);
    TimeValue length = static_cast<TimeValue>(movie->selectionDuration);
    // An empty or negative selection means the whole movie, so neither cut below is made.
    if (start < 0 || length <= 0) {
        start = 0;
        length = duration;
    }
    // Clamping start first keeps duration - start from going negative, and start + length can then
    // not pass the duration or overflow.
    start = std::min(start, duration);
    length = std::min<TimeValue>(length, duration - start);
    Movie copy = nullptr;
    if (VYStatus err = VYDuplicateMovie(movie, &copy)) {
        SetMoviesError(err);
        return nullptr;
    }
    VYStatus err = kErrNone;
    // The stretch after the selection first, so that the one before keeps its times.
    if (start + length < duration) err = DeleteMovieSegment(copy, start + length, duration - start - length);
    if (!err && start > 0) err = DeleteMovieSegment(copy, 0, start);
    if (err) {
        DisposeMovie(copy);
        SetMoviesError(err);
        return nullptr;
    }
    // The duplicate's selection is in the source's times, which mean nothing after the cuts.
    SetMovieSelection(copy, 0, 0);
    SetMoviesError(kErrNone);
    return copy;
}

// Keeps the movie volume unscaled and hands each enabled track's media handler the product of
// track and movie volume. 0x100 is unity: a track at 0x80 in a movie at 0x80 gets 0x80 * 0x80 /
// 0x100 = 0x40. Disabled tracks and those without a handler are passed over.
void SetMovieVolume(Movie movie, SInt16 volume) {
    MovieControl* c = ControlOf(movie, true);
    if (!c) return;
    c->volumeSet = true;
    c->volume = volume;
    for (SInt32 i = 1, n = GetMovieTrackCount(movie); i <= n; ++i) {
        Track t = GetMovieIndTrack(movie, i);
        if (!t || !GetTrackEnabled(t)) continue;
        Media m = GetTrackMedia(t);
        ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
        if (!h) continue;
        const SInt32 scaled = (static_cast<SInt32>(GetTrackVolume(t)) * volume) / 0x100;
        // Two 16-bit volumes can multiply past 16 bits even after the division, so the result is
        // clamped before the narrowing.
        MediaSetVolume(h, static_cast<SInt16>(std::clamp<SInt32>(scaled, INT16_MIN, INT16_MAX)));
    }
}

SInt16 GetMovieVolume(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    if (c && c->volumeSet) return c->volume;
    return IsLive(movie) ? GetMoviePreferredVolume(movie) : 0;
}

void SetMovieActive(Movie movie, Boolean active) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return;
    }
    movie->active = active != 0;
    SetMoviesError(kErrNone);
}

Boolean GetMovieActive(Movie movie) {
    if (!IsLive(movie)) {
        SetMoviesError(kErrInvalidMovie);
        return false;
    }
    SetMoviesError(kErrNone);
    return movie->active;
}

void SetMoviePreviewMode(Movie movie, Boolean usePreview) {
    if (MovieControl* c = ControlOf(movie, true)) c->previewMode = usePreview != 0;
}

Boolean GetMoviePreviewMode(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    return c && c->previewMode;
}

void SetMoviePreviewTime(Movie movie, TimeValue previewTime, TimeValue previewDuration) {
    if (!IsLive(movie)) return SetMoviesError(kErrInvalidMovie);
    movie->previewTime = static_cast<uint32_t>(previewTime);
    movie->previewDuration = static_cast<uint32_t>(previewDuration);
    SetMoviesError(kErrNone);
}

void GetMoviePreviewTime(Movie movie, TimeValue* previewTime, TimeValue* previewDuration) {
    if (!IsLive(movie)) return SetMoviesError(kErrInvalidMovie);
    if (previewTime) *previewTime = static_cast<TimeValue>(movie->previewTime);
    if (previewDuration) *previewDuration = static_cast<TimeValue>(movie->previewDuration);
    SetMoviesError(kErrNone);
}

// Overrides for what the movie would report itself. A negative value leaves that one to its
// fallback, so passing -1 for all three takes the overrides back.
void VYSetMovieLoadStates(Movie movie, SInt32 loadState, SInt32 playabilityState, TimeValue maxLoadedTime) {
    MovieControl* c = ControlOf(movie, true);
    if (!c) return;
    c->loadState = loadState;
    c->playability = playabilityState;
    c->maxLoadedTime = maxLoadedTime;
}

SInt32 VYMovieLoadStateOverride(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    return c ? c->loadState : -1;
}

SInt32 VYGetMoviePlayabilityState(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    if (c && c->playability >= 0) return c->playability;
    return GetMovieLoadState(movie);
}

TimeValue VYMovieMaxLoadedTimeOverride(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    return c ? c->maxLoadedTime : -1;
}

// True while the load state is below complete. Unlike its neighbours it leaves the movie error
// alone and reports by status.
VYStatus VYMovieNeedsTimeTable(Movie movie, Boolean* needsTimeTable) {
    if (!IsLive(movie)) return kErrInvalidMovie;
    if (!needsTimeTable) return kErrParam;
    *needsTimeTable = GetMovieLoadState(movie) < kMovieLoadStateComplete;
    return kErrNone;
}

// Does no work ahead of the preroll: the time and rate are ignored, and the completion is queued
// to the time base thread with kErrNone. The procedure therefore runs on that thread, not the
// caller's.
VYStatus PrePrerollMovie(Movie movie, TimeValue, Fixed, PrePrerollCompleteProcPtr proc, void* refCon) {
    MovieControl* c = ControlOf(movie, true);
    if (!c) return kErrInvalidMovie;
    if (!proc) return kErrParam;
    // One request per movie: an earlier one still queued is dropped and its procedure is not
    // called.
    CancelPrePreroll(c);
    auto p = std::make_unique<PrePreroll>();
    p->task.proc = RunPrePreroll;
    p->movie = movie;
    p->proc = proc;
    p->refCon = refCon;
    if (VYStatus err = QueueSyncTaskOnTimeBaseThread(&p->task, GetMovieTimeBase(movie))) return err;
    // Moving the pointer leaves the record where it is, so the queued task stays valid even if it
    // is already running. The record is kept after completion until the next request, an abort or
    // the movie's disposal.
    c->prePreroll = std::move(p);
    return kErrNone;
}

// The status passed in is ignored and does not reach the procedure. Having nothing to abort is no
// error.
VYStatus AbortPrePrerollMovie(Movie movie, VYStatus) {
    MovieControl* c = ControlOf(movie, false);
    if (!IsLive(movie)) return kErrInvalidMovie;
    if (c) CancelPrePreroll(c);
    return kErrNone;
}

// Duplicates are not filtered: a pair added twice is called twice and must be removed twice.
VYStatus AddMovieExecuteWiredActionsProc(Movie movie, MovieExecuteWiredActionsProcPtr proc, void* refCon) {
    MovieControl* c = ControlOf(movie, true);
    if (!c) return kErrInvalidMovie;
    if (!proc) return kErrParam;
    c->wiredProcs.push_back({proc, refCon});
    return kErrNone;
}

VYStatus RemoveMovieExecuteWiredActionsProc(Movie movie, MovieExecuteWiredActionsProcPtr proc, void* refCon) {
    MovieControl* c = ControlOf(movie, false);
    if (!IsLive(movie)) return kErrInvalidMovie;
    if (!c) return kErrParam;
    auto it = std::find_if(c->wiredProcs.begin(), c->wiredProcs.end(),
                           [&](const WiredProc& w) { return w.proc == proc && w.refCon == refCon; });
    if (it == c->wiredProcs.end()) return kErrParam;
    c->wiredProcs.erase(it);
    return kErrNone;
}

size_t VYCountMovieExecuteWiredActionsProcs(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    return c ? c->wiredProcs.size() : 0;
}

// Calls the procedures in the order they were added; the answer is whether there were any, not
// what they did.
bool VYRunMovieExecuteWiredActionsProcs(Movie movie, SInt32 flags, Handle actions) {
    MovieControl* c = ControlOf(movie, false);
    if (!c || c->wiredProcs.empty()) return false;
    const std::vector<WiredProc> procs = c->wiredProcs;  // a procedure may remove itself
    for (const WiredProc& w : procs)
        w.proc(movie, w.refCon, flags, actions);
    return true;
}

// A null procedure clears the callback and makes no entry for a movie that has none.
void SetMovieUseTrackForTimeTableCallBack(Movie movie, MovieUseTrackForTimeTableProcPtr proc, void* refCon) {
    MovieControl* c = ControlOf(movie, proc != nullptr);
    if (!c) return;
    c->useTrack = proc;
    c->useTrackRefCon = refCon;
}

Boolean VYMovieUseTrackForTimeTable(Movie movie, SInt32 trackID) {
    MovieControl* c = ControlOf(movie, false);
    // Without a callback every track is used.
    if (!c || !c->useTrack) return true;
    return c->useTrack(movie, trackID, c->useTrackRefCon);
}

// Gives the movie's controller an idle manager of its own, opened from the movie's, whose loop
// calls MCIdle on it. A null controller ends the association; naming the current one again changes
// nothing.
VYStatus SetMovieMovieControllerAssociationForIdleManager(Movie movie, ComponentInstance controller) {
    MovieControl* c = ControlOf(movie, controller != nullptr);
    if (!IsLive(movie)) return kErrInvalidMovie;
    if (!c) return kErrNone;
    if (c->controller == controller) return kErrNone;
    // Read before Dissociate, which clears the field.
    ComponentInstance old = c->controller;
    Dissociate(c);
    if (old) MCSetIdleManager(old, nullptr);
    if (!controller) return kErrNone;
    IdleManager im = nullptr;
    if (VYStatus err = VYIdleManagerOpen(GetMovieIdleManager(movie), &im)) return err;
    if (VYStatus err = VYIdleLoopAdd(im, ControllerIdle, reinterpret_cast<RefConType>(controller))) {
        VYIdleManagerDispose(im);
        return err;
    }
    // Recorded once both the manager and its loop callback exist, so Dissociate has both to undo.
    // A failure above leaves the movie without a controller.
    c->controller = controller;
    c->controllerIdle = im;
    return MCSetIdleManager(controller, im);
}

ComponentInstance VYGetMovieController(Movie movie) {
    MovieControl* c = ControlOf(movie, false);
    return c ? c->controller : nullptr;
}

// Must run before the movie's memory is released: entries are keyed by pointer, and one left
// behind would be found by a later movie at the same address. It looks in the map directly, so it
// neither needs the movie to be live nor changes the movie error.
void VYMovieControlWillDispose(Movie movie) {
    auto& all = Controls();
    auto it = all.find(movie);
    if (it == all.end()) return;
    // Before the erase, which would free the record under a completion still queued or running.
    CancelPrePreroll(&it->second);
    Dissociate(&it->second);
    VYDisposeAtomContainer(it->second.propertyAtom);
    all.erase(it);
}

namespace {
// Null means no trace. Atomic, with release on store and acquire on load, so a thread that sees
// the procedure also sees what was written before it was set.
std::atomic<VYWiredActionTraceProc> gWiredActionTrace{nullptr};
}  // namespace

void VYSetWiredActionTrace(VYWiredActionTraceProc proc) {
    gWiredActionTrace.store(proc, std::memory_order_release);
}

VYWiredActionTraceProc VYGetWiredActionTrace() {
    return gWiredActionTrace.load(std::memory_order_acquire);
}

// Hands out a copy, so changes to it do not reach the movie until SetMoviePropertyAtom. A live
// movie with no atom gives null and kErrNone.
VYStatus GetMoviePropertyAtom(Movie movie, VYAtomContainer* propertyAtom) {
    if (!propertyAtom) return kErrParam;
    *propertyAtom = nullptr;
    MovieControl* c = ControlOf(movie, false);
    if (!IsLive(movie)) return kErrInvalidMovie;
    if (!c || !c->propertyAtom) return kErrNone;
    return VYCopyAtom(c->propertyAtom, kParentAtomIsContainer, propertyAtom);
}

// Copies before disposing of the old container, so a failed copy leaves the old one in place and
// passing the stored container itself works. Null clears it.
VYStatus SetMoviePropertyAtom(Movie movie, VYAtomContainer propertyAtom) {
    MovieControl* c = ControlOf(movie, true);
    if (!c) return kErrInvalidMovie;
    VYAtomContainer copy = nullptr;
    if (propertyAtom) {
        if (VYStatus err = VYCopyAtom(propertyAtom, kParentAtomIsContainer, &copy)) return err;
    }
    VYDisposeAtomContainer(c->propertyAtom);
    c->propertyAtom = copy;
    return kErrNone;
}
