// The idle routine: the slots kept up to date, a child set up once it is playable (cut, slaved,
// activated, shown), its rate kept at the slave rate, and its frame drawn into the parent's world.
#include <algorithm>
#include <cstring>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/core/timerecord.h"
#include "host/interfaces/movieimport_types.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr SInt32 kIdleFlagAtEnd = 0x10;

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

// A child that has just become playable is cut and slaved anew; the current one is also shown.
bool TurnedPlayable(G* g, ChildMovieRecord* r, bool current) {
    const SInt32 state = GetMovieLoadState(r->movie);
    const bool turned = state >= kMovieLoadStatePlayable && r->loadState < kMovieLoadStatePlayable;
    r->loadState = state;
    if (!turned) return false;
    r->childDuration = GetMovieDuration(r->movie);
    if (current) RemakeChildController(g, r);
    CutChild(g, r, r->sampleContainer);
    if (current) ActivateMovie(g, r);
    UpdateTimeSlaving(g, r, true);
    return true;
}

// The track's message with frame 11, or only the erased box when no load was tried yet.
void DrawNoChild(G* g) {
    if (!g->childLoadAttempted) {
        DrawInPort(g, [&] { DrawMessageForMovie(g, nullptr, -1); });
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
    DrawInPort(g, [&] { DrawMessageForMovie(g, text, kNoChildFrame); });
}

}  // namespace

VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    SInt32 out = 0;
    g->idleFlags = static_cast<UInt32>(flagsIn) & ~static_cast<UInt32>(kIdleFlagAtEnd);
    g->activatedThisIdle = 0;
    TimeRecord now{};
    if (movieTime)
        now = *movieTime;
    else if (g->parentMovie)
        GetMovieTime(g->parentMovie, &now);
    EnsureMovie(g, mediaTime, &now, true);
    const bool mustDraw = (flagsIn & kTaskFlagMustDraw) != 0;
    if (ChildMovieRecord* next = g->nextMovie; next && next->movie) {
        TurnedPlayable(g, next, false);
        TaskMovie(next->movie);
    }
    ChildMovieRecord* r = g->curMovie;
    if (!r || !r->movie) {
        if (mediaTime != -1 && mustDraw && g->port) {
            DrawNoChild(g);
            out |= kTaskFlagDrew;
        }
    } else {
        if (r != g->lastCompositedMovie) {
            g->lastCompositedMovie = r;
            TrackCompositingChanged(g->track);
        }
        if (r->loadState < kMovieLoadStatePlayable) {
            VYTaskMovieImport(r->movie);
            const SInt32 before = r->loadState;
            const SInt32 state = GetMovieLoadState(r->movie);
            if (state < kMovieLoadStatePlayable &&
                (state != before || mustDraw || static_cast<SInt32>(TickCount() - r->nextAnimationTick) >= 0) &&
                g->port) {
                DrawInPort(g, [&] { DrawLoadingAnimation(g, r); });
                out |= kTaskFlagDrew;
            }
            TurnedPlayable(g, r, true);
        } else {
            if (r->forceClip && mediaTime != -1) {
                r->forceClip = 0;
                UpdateMovieClip(g, r);
            }
            TimeBase child = GetMovieTimeBase(r->movie);
            if (r->slaveTime && r->timeBaseSlaved) {
                if (GetTimeBaseRate(child) == r->slaveRate)
                    g->userRateOverride = 0;
                else if (!g->userRateOverride)
                    SetTimeBaseRate(child, r->slaveRate);
            }
            if (!r->slaveTime && r->autoPlay) {
                r->autoPlay = 0;
                StartMovie(r->movie);
            }
            if (mustDraw && mediaTime != -1) InvalidateMovieRegion(r->movie, nullptr);
            TaskMovie(r->movie);
            if (!VYGetMovieTracksDrawn(r->movie).empty()) out |= kTaskFlagDrew;
        }
    }
    if (flagsOut) *flagsOut = out;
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
