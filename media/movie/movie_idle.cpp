// The idle routine: the slots kept up to date, a child set up once it is playable (cut, slaved,
// activated, shown), its rate kept at the slave rate, and its frame drawn into the parent's world.
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/interfaces/movieimport_types.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"
#include "media/movie/movie_media.h"

namespace moviemedia {
namespace {

constexpr SInt32 kIdleFlagAtEnd = 0x10;

// A child that has just become playable is cut, slaved and shown.
void SetUpWhenPlayable(G* g, ChildMovieRecord* r) {
    const SInt32 state = GetMovieLoadState(r->movie);
    const bool turned = state >= kMovieLoadStatePlayable && r->loadState < kMovieLoadStatePlayable;
    r->loadState = state;
    if (!turned) return;
    r->childDuration = GetMovieDuration(r->movie);
    CutChild(g, r, r->sampleContainer);
    UpdateTimeSlaving(g, r, true);
    ActivateMovie(g, r);
}

}  // namespace

VYStatus Idle(G* g, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime) {
    if (flagsOut) *flagsOut = 0;
    g->idleFlags = static_cast<UInt32>(flagsIn) & ~static_cast<UInt32>(kIdleFlagAtEnd);
    g->activatedThisIdle = 0;
    TimeRecord now{};
    if (movieTime)
        now = *movieTime;
    else if (g->parentMovie)
        GetMovieTime(g->parentMovie, &now);
    EnsureMovie(g, mediaTime, &now, true);
    ChildMovieRecord* r = g->curMovie;
    if (r && r->movie) {
        SetUpWhenPlayable(g, r);
        if (r->loadState >= kMovieLoadStatePlayable) {
            if (r->forceClip) {
                r->forceClip = 0;
                PlaceChild(g, r);
            }
            TimeBase child = GetMovieTimeBase(r->movie);
            if (r->slaveTime && r->timeBaseSlaved && !g->userRateOverride && GetTimeBaseRate(child) != r->slaveRate)
                SetTimeBaseRate(child, r->slaveRate);
            if (!r->slaveTime && r->autoPlay) {
                r->autoPlay = 0;
                StartMovie(r->movie);
            }
            if (flagsIn & kTaskFlagMustDraw) InvalidateMovieRegion(r->movie, nullptr);
            TaskMovie(r->movie);
            if (flagsOut && !VYGetMovieTracksDrawn(r->movie).empty()) *flagsOut |= kTaskFlagDrew;
        } else {
            VYTaskMovieImport(r->movie);
        }
    } else if (flagsOut) {
        *flagsOut |= kTaskFlagNothingHere;
    }
    g->idleFlags = 0;
    if (g->idleManager) {
        if (g->active && (g->rate != 0 || (g->curMovie && !g->curMovie->slaveTime)))
            VYIdleManagerSetNextIdleTimeDelta(g->idleManager, 250, 1000);
        else
            VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    }
    return kErrNone;
}

}  // namespace moviemedia
