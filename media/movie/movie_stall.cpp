// Waits for data: a child that runs out of data while it plays is stopped (a time-slaved one stops
// the whole parent there) and resumed once ten seconds beyond the stop are loaded; the parent's
// pre-preroll of a time-slaved child waits the same way before the child's own pre-preroll starts.
// The host ends the child's pre-preroll on its callback thread; the idle passes the outcome on.
#include <algorithm>
#include <atomic>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// How much data beyond the waiting time ends a wait.
constexpr SInt64 kResumeSeconds = 10;
constexpr SInt16 kWaitStringIndex = 5;

SInt64 Rescale(SInt64 value, SInt64 from, SInt64 to) {
    if (from <= 0 || to <= 0) return value;
    TimeRecord t{Int64ToWide(value), static_cast<VYTimeScale>(from), nullptr};
    ConvertTimeScale(&t, static_cast<VYTimeScale>(to));
    return WideToInt64(t.value);
}

// The parent's time of `now` in its own scale.
SInt64 ParentTime(G* g, const TimeRecord* now) {
    TimeRecord t = *now;
    ConvertTimeScale(&t, GetMovieTimeScale(g->parentMovie));
    return WideToInt64(t.value);
}

// The child's data reach ten seconds beyond child time c (or its end).
bool ReadyFrom(const ChildMovieRecord* r, SInt64 c) {
    return LoadedUpTo(r, c + kResumeSeconds * GetMovieTimeScale(r->movie));
}

// The child's pre-preroll ended, on the host's callback thread: the outcome is left for the next idle
// (the record lives until the pre-preroll is aborted, which waits for a completion that runs).
void ChildPrePrerolled(Movie, VYStatus status, void* refCon) {
    auto* r = static_cast<ChildMovieRecord*>(refCon);
    r->prePrerollStatus.store(status, std::memory_order_relaxed);
    r->prePrerolled.store(true, std::memory_order_release);
}

}  // namespace

void DeliverPrePreroll(G* g) {
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->prePrerolled.exchange(false, std::memory_order_acquire)) return;
    const VYStatus status = r->prePrerollStatus.load(std::memory_order_relaxed);
    const MediaPrePrerollCompleteProcPtr proc = r->prerollProc;
    void* ref = r->prerollRefCon;
    r->prerollProc = nullptr;
    r->prerollRefCon = nullptr;
    if (proc) proc(g->delegate, status, ref);
}

bool LoadedUpTo(const ChildMovieRecord* r, SInt64 need) {
    if (!r || !r->movie) return false;
    TimeValue loaded = 0;
    if (GetMaxLoadedTimeInMovie(r->movie, &loaded) != kErrNone) return true;
    return loaded >= GetMovieDuration(r->movie) || loaded >= need;
}

VYStatus PrePrerollBegin(G* g, TimeValue t, Fixed rate, MediaPrePrerollCompleteProcPtr proc, void* refCon) {
    if (g->parentMovie && g->track) {
        const TimeRecord at{Int64ToWide(t), GetMovieTimeScale(g->parentMovie), nullptr};
        EnsureMovie(g, TrackTimeToMediaTime(t, g->track), &at, false);
    }
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie || !r->slaveTime) {
        if (proc) proc(g->delegate, kErrNone, refCon);
        return kErrNone;
    }
    const SInt64 c = ChildTimeOf(g, r, t);
    if (r->stalled) {
        // A new pre-preroll replaces the one that waited.
        r->stalled = 0;
        const MediaPrePrerollCompleteProcPtr waiting = r->stallProc;
        void* waitingRef = r->stallRefCon;
        r->stallProc = nullptr;
        r->stallRefCon = nullptr;
        if (waiting) waiting(g->delegate, kErrUserCanceled, waitingRef);
        SendStatus(g, nullptr, kStatusCodeLoading);
        r = g->curMovie;
        if (!r || !r->movie) return kErrNone;
    }
    if (GetMovieLoadState(r->movie) >= kMovieLoadStatePlayable && ReadyFrom(r, c)) {
        // A pre-preroll of the child still going on is replaced: its waiter hears so.
        AbortPrePrerollMovie(r->movie, kErrUserCanceled);
        r->prePrerolled.store(false, std::memory_order_relaxed);
        if (r->prerollProc) r->prerollProc(g->delegate, kErrUserCanceled, r->prerollRefCon);
        r->prerollProc = proc;
        r->prerollRefCon = refCon;
        const VYStatus err = PrePrerollMovie(r->movie, static_cast<TimeValue>(c), rate, ChildPrePrerolled, r);
        if (err != kErrNone && err != 1) {
            r->prerollProc = nullptr;
            r->prerollRefCon = nullptr;
        }
        return err == 1 ? kErrNone : err;
    }
    r->stalled = 1;
    r->stallProc = proc;
    r->stallRefCon = refCon;
    r->stallTime = t;
    r->stallRate = rate;
    Str255 text{};
    GetComponentIndString(g->self, text, kMovieMediaStringListID, kWaitStringIndex);
    SendStatus(g, text, kStatusCodeLoading);
    return kErrNone;
}

VYStatus PrePrerollCancel(G* g) {
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie || !r->slaveTime) return kErrNone;
    // Whoever waits, for the child's own pre-preroll or for its data, hears -128.
    AbortPrePrerollMovie(r->movie, kErrUserCanceled);
    r->prePrerolled.store(false, std::memory_order_relaxed);
    const MediaPrePrerollCompleteProcPtr waits[] = {r->prerollProc, r->stalled ? r->stallProc : nullptr};
    void* refs[] = {r->prerollRefCon, r->stallRefCon};
    r->prerollProc = nullptr;
    r->prerollRefCon = nullptr;
    r->stalled = 0;
    r->stallProc = nullptr;
    r->stallRefCon = nullptr;
    for (int i = 0; i < 2; ++i)
        if (waits[i]) waits[i](g->delegate, kErrUserCanceled, refs[i]);
    SendStatus(g, nullptr, kStatusCodeLoading);
    return kErrNone;
}

void EndChildWaits(G* g, ChildMovieRecord* r) {
    if (!r) return;
    // After the abort no completion of the child's pre-preroll runs, nor is one running.
    if (r->movie) AbortPrePrerollMovie(r->movie, kErrUserCanceled);
    // Whoever waits for this child hears that it will not come, rather than waiting for ever.
    const MediaPrePrerollCompleteProcPtr waits[] = {r->stallProc, r->prerollProc};
    void* refs[] = {r->stallRefCon, r->prerollRefCon};
    r->stalled = 0;
    r->stallProc = r->prerollProc = nullptr;
    r->stallRefCon = r->prerollRefCon = nullptr;
    for (int i = 0; i < 2; ++i)
        if (waits[i]) waits[i](g->delegate, kErrUserCanceled, refs[i]);
}

bool WatchStall(G* g, ChildMovieRecord* r, bool mustDraw, const TimeRecord* now) {
    if (!r->stalled) return false;
    if (mustDraw) UpdateMovie(r->movie);
    SInt32 out = 0;
    TaskMovie(r->movie, kTaskMovieLoadOnly, &out);
    if (GetMovieLoadState(r->movie) >= kMovieLoadStatePlayable && ReadyFrom(r, ChildTimeOf(g, r, r->stallTime))) {
        r->stalled = 0;
        if (!r->slaveTime) {
            const Fixed rate = GetMoviePreferredRate(r->movie);
            if (r->controller)
                MCDoAction(r->controller, kMCActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
            else
                StartMovie(r->movie);
        } else {
            const MediaPrePrerollCompleteProcPtr proc = r->stallProc;
            void* ref = r->stallRefCon;
            r->stallProc = nullptr;
            r->stallRefCon = nullptr;
            SendStatus(g, nullptr, kStatusCodeLoading);
            MediaPrePrerollBegin(g->delegate, r->stallTime, r->stallRate, proc, ref);
        }
    }
    UpdateForceClip(g, now);
    return true;
}

bool CheckRunningOut(G* g, ChildMovieRecord* r, const TimeRecord* now) {
    const bool moving = r->slaveTime ? GetMovieRate(g->parentMovie) != 0 : GetMovieRate(r->movie) != 0;
    if (!moving) return false;
    const SInt64 c = ChildTimeOf(g, r, ParentTime(g, now));
    TimeValue loaded = 0;
    if (GetMaxLoadedTimeInMovie(r->movie, &loaded) != kErrNone) return false;
    if (loaded >= c || loaded >= GetMovieDuration(r->movie)) return false;
    const SInt64 at = Rescale(loaded, GetMovieTimeScale(r->movie), GetMovieTimeScale(g->parentMovie)) +
                      WideToInt64(r->timeOffset.value);
    const auto stallTime = static_cast<TimeValue>(std::clamp<SInt64>(at, 0, 0x7FFFFFFF));
    if (!r->slaveTime) {
        if (r->controller)
            MCDoAction(r->controller, kMCActionPlay, nullptr);
        else
            StopMovie(r->movie);
        r->stalled = 1;
        r->stallTime = stallTime;
        r->stallRate = GetMovieRate(g->parentMovie);
        r->stallProc = nullptr;
        r->stallRefCon = nullptr;
    } else {
        SendRestartAtTime(g, stallTime, 0);
    }
    return true;
}

}  // namespace moviemedia
