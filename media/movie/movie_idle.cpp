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
            if (g->port && static_cast<SInt32>(TickCount() - r->nextAnimationTick) >= 0) {
                DrawInPort(g, [&] { DrawLoadingAnimation(g, r); });
                if (flagsOut) *flagsOut |= kTaskFlagDrew;
            }
        }
    } else if (g->port && g->childLoadAttempted && (flagsIn & kTaskFlagMustDraw || !g->messageShown)) {
        // No child: the sample's alternate text, or the component's own words, with frame 11.
        Str255 text{};
        if (g->message && GetHandleSize(g->message) > 0) {
            const Size n = std::min<Size>(GetHandleSize(g->message), 256);
            std::memcpy(text, *g->message, static_cast<size_t>(n));
            text[0] = static_cast<UInt8>(std::min<Size>(text[0], n - 1));
        } else {
            GetComponentIndString(g->self, text, kMovieMediaStringListID, kNoChildStringIndex);
        }
        DrawInPort(g, [&] { DrawMessageForMovie(g, text, kNoChildFrame); });
        g->messageShown = 1;
        if (flagsOut) *flagsOut |= kTaskFlagDrew;
    } else if (flagsOut && !g->curMovie) {
        *flagsOut |= kTaskFlagNothingHere;
    }
    if (g->curMovie) g->messageShown = 0;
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
