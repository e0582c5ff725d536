// The idle routine: the slots kept up to date, the next child loading, the loading display while no
// child can be shown, a child set up once it is playable (cut, slaved, activated, shown), the waits
// for data, its rate kept at the slave rate, the preflight and picture passes, and its frame drawn
// into the parent's world; then the next idle asked for.
#include <algorithm>
#include <cstring>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

// Flags of the idle call. In:
constexpr SInt32 kIdleAtEnd = 0x10;
constexpr SInt32 kIdleMustDraw = 0x08;
constexpr SInt32 kIdlePrecompositing = 0x200;
constexpr SInt32 kIdleReportActivation = 0x800;
constexpr SInt32 kIdlePreflight = 0x20;
constexpr SInt32 kIdleIntoPicture = 0x04;
// Out:
constexpr SInt32 kIdleDrew = 0x01;
constexpr SInt32 kIdleNeedsDraw = 0x04;
constexpr SInt32 kIdleActivated = 0x20;
constexpr SInt32 kIdleDrawInFinalPass = 0x40;

constexpr SInt16 kNoChildStringIndex = 4;
constexpr SInt16 kNoChildFrame = 11;

// Runs a drawing of the handler's own with its port current.
template <class F>
void DrawInPort(G* g, F draw) {
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(g->port, g->device);
    draw();
    SetGWorld(port, device);
}

bool TickPassed(const ChildMovieRecord* r) { return static_cast<SInt32>(TickCount() - r->nextAnimationTick) >= 0; }

// One idle call's state.
struct Pass {
    G* g;
    TimeValue m;
    SInt32 flagsIn;
    const TimeRecord* now;
    SInt32 out = 0;
    bool mustDraw() const { return (flagsIn & kIdleMustDraw) != 0; }
    bool precompositing() const { return (flagsIn & kIdlePrecompositing) != 0; }
    // The precompositing pass draws nothing: it says the track draws in the final pass.
    template <class F>
    void Draw(F draw) {
        if (precompositing()) {
            out |= kIdleDrawInFinalPass;
        } else if (g->port) {
            DrawInPort(g, draw);
            out |= kIdleDrew;
        }
    }
};

// The child of the next sample becomes playable: it is cut and slaved, ready to take over.
void NextTurnedPlayable(G* g, ChildMovieRecord* r) {
    const SInt32 state = GetMovieLoadState(r->movie);
    if (r->loadState < kMovieLoadStatePlayable && state >= kMovieLoadStatePlayable) {
        r->loadState = state;
        r->childDuration = GetMovieDuration(r->movie);
        CutChild(g, r, r->sampleContainer);
        RebuildFromMediaDependencies(g, true);
        UpdateTimeSlaving(g, r, true);
    }
}

// Whether the movie's idle manager asks for time (a movie without one always gets it).
bool WantsIdle(Movie movie) {
    IdleManager im = GetMovieIdleManager(movie);
    if (!im) return true;
    Boolean needs = true;
    VYIdleManagerNeedsAnIdle(im, &needs);
    return needs;
}

// The track's message with frame 11, or only the erased box when no load was tried yet.
void DrawNoChild(Pass& p) {
    G* g = p.g;
    if (!g->childLoadAttempted) {
        p.Draw([&] { DrawMessageForMovie(g, nullptr, -1); });
        return;
    }
    Str255 text{};
    if (g->message && GetHandleSize(g->message) > 0) {
        const Size n = std::min<Size>(GetHandleSize(g->message), 256);
        std::memcpy(text, *g->message, static_cast<size_t>(n));
        text[0] = static_cast<UInt8>(std::min<Size>(text[0], n - 1));
    } else {
        GetComponentIndString(g->self, text, kMovieMediaStringListID, kNoChildStringIndex);
    }
    p.Draw([&] { DrawMessageForMovie(g, text, kNoChildFrame); });
}

// The root movie of the chain of parent tracks (bounded as the nesting is).
Movie RootMovie(Movie m) {
    for (int levels = 0; m && levels < 16; ++levels) {
        Track parent = GetMovieParentTrack(m);
        if (!parent) break;
        m = GetTrackMovie(parent);
    }
    return m;
}

// A current child that is not playable yet: it loads, the animation runs, and once it is playable
// it gets its new controller and is shown.
void WhileLoading(Pass& p, ChildMovieRecord* r) {
    G* g = p.g;
    TaskMovie(r->movie, kTaskMovieLoadOnly, nullptr);
    const SInt32 before = r->loadState;
    const SInt32 state = GetMovieLoadState(r->movie);
    if (state < kMovieLoadStatePlayable && (state != before || p.mustDraw() || TickPassed(r)))
        p.Draw([&] { DrawLoadingAnimation(g, r); });
    r->loadState = state;
    if (state < kMovieLoadStatePlayable) return;
    r->childDuration = GetMovieDuration(r->movie);
    RemakeChildController(g, r);
    CutChild(g, r, r->sampleContainer);
    ActivateMovie(g, r);
    RebuildFromMediaDependencies(g, true);
    UpdateTimeSlaving(g, r, true);
}

void IdleCurrent(Pass& p) {
    G* g = p.g;
    if (p.precompositing() && g->parentMovie) {
        CGrafPtr rootPort = nullptr;
        GDHandle rootDevice = nullptr;
        GetMovieGWorld(RootMovie(g->parentMovie), &rootPort, &rootDevice);
        if (rootPort == g->port) {
            p.out |= kIdleDrawInFinalPass;
            return;
        }
    }
    if (p.flagsIn & kIdleReportActivation) {
        if (g->activatedThisIdle) p.out |= kIdleActivated;
        return;
    }
    if (ChildMovieRecord* next = g->nextMovie; next && next->movie) {
        NextTurnedPlayable(g, next);
        if (WantsIdle(next->movie)) TaskMovie(next->movie, kTaskMovieLoadOnly, nullptr);
    }
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie) {
        if (p.m != -1 && p.mustDraw()) DrawNoChild(p);
        return;
    }
    if (r != g->lastCompositedMovie) {
        g->lastCompositedMovie = r;
        TrackCompositingChanged(g->track);
    }
    if (r->loadState < kMovieLoadStatePlayable) {
        WhileLoading(p, r);
        return;
    }
    if (r->forceClip && p.m != -1 && (p.mustDraw() || TickPassed(r))) {
        UpdateForceClip(g, p.now);
        if (r->forceClip) p.Draw([&] { DrawLoadingAnimation(g, r); });
    }
    if (WatchStall(g, r, p.mustDraw(), p.now)) return;
    r = g->curMovie;
    if (!r || !r->movie) return;
    if (r->slaveTime && r->timeBaseSlaved) {
        TimeBase child = GetMovieTimeBase(r->movie);
        if (GetTimeBaseRate(child) == r->slaveRate)
            g->userRateOverride = 0;
        else if (!g->userRateOverride)
            SetTimeBaseRate(child, r->slaveRate);
    }
    if (p.flagsIn & kIdlePreflight) {
        if (PreflightMovie(r->movie) & kTaskFlagWouldDraw) p.out |= kIdleNeedsDraw;
        ReportCompositingUpChain(r->movie);
        return;
    }
    if (p.flagsIn & kIdleIntoPicture) {
        if (PicHandle picture = GetMoviePict(r->movie, GetMovieTime(r->movie, nullptr))) {
            Rect frame{};
            if (VYGetPictureFrame(picture, &frame)) DrawPicture(picture, &frame);
            KillPicture(picture);
        }
        return;
    }
    // The child draws itself: in the precompositing pass it waits for the final one.
    if (p.precompositing()) {
        p.out |= kIdleDrawInFinalPass;
        return;
    }
    bool idled = false;
    if (p.mustDraw() && p.m != -1) {
        if (r->controller) {
            MCIdle(r->controller);
            idled = true;
        } else {
            UpdateMovie(r->movie);
        }
        p.out |= kIdleDrew;
    }
    if (p.m != -1 && CheckRunningOut(g, r, p.now)) return;
    UpdateForceClip(g, p.now);
    if (!r->slaveTime && r->autoPlay) {
        r->autoPlay = 0;
        TaskMovie(r->movie, p.flagsIn, nullptr);
        const Fixed rate = GetMoviePreferredRate(r->movie);
        // A player stepping time by hand ('audi'/'sync') has the controller play at once: its
        // autoplay starts from a pre-preroll that ends on the host's callback thread and from
        // checks timed in ticks, neither of which follows the stepped time, so the child would
        // start wherever the machine's speed put it.
        const SInt16 action = g->synchronousSound ? kMCActionPlay : kMCActionAutoPlay;
        if (r->controller)
            MCDoAction(r->controller, action, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
        else
            SetMovieRate(r->movie, rate);
    }
    if (GetMovieIdleManager(r->movie) && !WantsIdle(r->movie)) return;
    if (!r->controller) {
        SInt32 childOut = 0;
        TaskMovie(r->movie, p.flagsIn, &childOut);
        if (childOut & kIdleDrew) p.out |= kIdleDrew;
        return;
    }
    if (!idled) MCIdle(r->controller);
    p.out |= kIdleDrew;
}

}  // namespace

VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    g->idleFlags = static_cast<UInt32>(flagsIn) & ~static_cast<UInt32>(kIdleAtEnd);
    g->activatedThisIdle = 0;
    TimeRecord now{};
    if (movieTime)
        now = *movieTime;
    else if (g->parentMovie)
        GetMovieTime(g->parentMovie, &now);
    EnsureMovie(g, mediaTime, &now, true);
    ChildTracksFollowRate(g, g->curMovie);
    DeliverPrePreroll(g);
    Pass p{g, mediaTime, flagsIn, &now};
    IdleCurrent(p);
    if (flagsOut) *flagsOut = p.out;
    g->idleFlags = 0;
    if (g->idleManager) {
        if (g->active && (g->rate != 0 || (g->curMovie && !g->curMovie->slaveTime)))
            VYIdleManagerSetNextIdleTimeDelta(g->idleManager, 250, 1000);
        else
            VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    }
    return kErrNone;
}

VYStatus Preroll(G* g, TimeValue t, Fixed rate) {
    if (!g->parentMovie || !g->track) return kErrNone;
    ++g->prerollDepth;
    const TimeRecord at{Int64ToWide(t), GetMovieTimeScale(g->parentMovie), nullptr};
    const TimeValue m = TrackTimeToMediaTime(t, g->track);
    EnsureMovie(g, m, &at, false);
    if (ChildMovieRecord* r = g->curMovie; r && r->movie && r->slaveTime && m != -1)
        PrerollMovie(r->movie, ChildTimeOf(g, r, t), rate);
    --g->prerollDepth;
    return kErrNone;
}

}  // namespace moviemedia
