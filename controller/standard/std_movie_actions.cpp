// The movie actions: play at a rate (8), go to a time (12), volume (14), looping (21), preroll and
// play (55), the time table (61), autoplay (83) and play when the movie can play through (84).
#include "controller/standard/std_routines.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

// Turns movie actions into calls on the movie and into state on the controller record that the
// idle work picks up later. doMovieAction sorts them; preroll, autoplay and the seeks made by Play
// come back through internalDoAction as further actions. Such an action can end the controller, so
// StdPlayerValid is asked before the record is used again. A play may stop half way to wait for
// pre-preroll or for data, and the idle work then resumes it through NestedPlay.
constexpr SInt32 kPlayHintPlayEveryFrame = 0x40000;
constexpr SInt32 kLoadStatePlaythrough = 20000;

Fixed AsFixed(void* p) {
    return static_cast<Fixed>(reinterpret_cast<intptr_t>(p));
}

void CancelPrePreroll(StdPlayerInstance* r) {
    if (!r->prerolling) return;
    AbortPrePrerollMovie(r->movie, kErrUserCanceled);
    r->prerolling = 0;
    // The callback thread posts into the same word, so the bit is cleared atomically. Left set, a
    // completion that had already arrived would still reach the idle work after the cancel.
    r->posted.fetch_and(~kPostedPrerollDone);
    RedrawPlayButton(r);
    setupNextIdleTimeStdPlayer(r);
}

// A rate of 1 is the raw Fixed value 1/65536 and stands for the movie's preferred rate. A null
// parameter arrives here as rate 0, a stop.
void Play(StdPlayerInstance* r, Fixed rate) {
    Movie m = r->movie;
    if (!m) {
        r->rate = rate == 1 ? 0 : rate;
        return;
    }
    // 1. Shift held while editing is allowed: the selection follows the playing movie.
    checkPlayAndSelect(r, CurrentModifiers(r));
    bool stopping = rate == 0;
    TimeValue s = 0, e = 0;
    getControllerTimeBounds(r, &s, &e);
    if (rate == 1) {
        rate = GetMoviePreferredRate(m);
        stopping = rate == 0;
    }
    if (!(r->stateFlags & kStateScratching)) {
        const bool forwards = rate > 0;
        const bool sel = r->playSelectionOnly && !stopping;
        const TimeValue t = GetMovieTime(m, nullptr);
        // With bounds 0 to 600 and the time at 600, a forward play restarts at 0; a backward play
        // at 0 jumps to 600 in the branch below. A stop moves nothing, as forwards and sel are
        // both false and the rate is not negative.
        if (t >= e && (forwards || sel)) {
            doEndOfMovie(r);
            if (!StdPlayerValid(r)) return;
            GoToTime(r, forwards ? s : e);
        } else if ((rate < 0 || sel) && t <= s) {
            GoToTime(r, rate >= 0 ? s : e);
        }
        if (!StdPlayerValid(r)) return;
    }
    // A play begun by NestedPlay skips the pre-preroll and leaves the waiting flags alone;
    // otherwise the resumed play would start the same wait again.
    const bool idleStarted = r->nestedPlayDepth != 0;
    if (!r->playPending && !idleStarted) {
        if (stopping) {
            CancelPrePreroll(r);
        } else if (r->prerollBeforePlay) {
            CancelPrePreroll(r);
            r->prerollRate = rate;
            r->prerolling = 1;
            const VYStatus err = PrePrerollMovie(m, r->lastTime, rate, mcPrePrerollComplete, r);
            // A failed pre-preroll does not fail the play, which goes on below without it. On
            // success prerollBeforePlay stays set over the return, so the nested play still does
            // the preroll further down.
            if (err < 0) {
                r->prerolling = 0;
                r->playPending = 0;
            } else {
                RedrawPlayButton(r);
                setupNextIdleTimeStdPlayer(r);
                return;  // the play starts from the idle work when the pre-preroll completes
            }
        }
    }
    if (!idleStarted && !r->playPending) {
        if (stopping) {
            r->waitingForPlayable = 0;
            r->autoPlayMode = 0;
        } else {
            r->waitingForPlayable = 1;
            r->waitingRate = rate;
        }
        RedrawPlayButton(r);
        setupNextIdleTimeStdPlayer(r);
    }
    r->rate = rate;
    if (!stopping) updatePlaySelection(r);
    SetMoviePlayHints(m, !stopping && r->playEveryFrame ? kPlayHintPlayEveryFrame : 0, kPlayHintPlayEveryFrame);
    if (!stopping && r->prerollBeforePlay) {
        r->lastTime = GetMovieTime(m, nullptr);
        if (!r->playEveryFrame) {
            TaskMovie(m);
            PrerollMovie(m, r->lastTime, rate);
        }
        TaskMovie(m);
        r->timeDisplayValid = 0;
    }
    r->prerollBeforePlay = 0;
    if (!stopping && r->waitingForPlayable) {
        if (VYGetMoviePlayabilityState(m) < kMoviePlayabilityPlayable) {
            RedrawPlayButton(r);
            return;  // the idle work starts the play once the movie is playable
        }
        r->waitingForPlayable = 0;
    }
    r->autoPlayPending = 0;
    r->autoPlayStart = 0;
    // With playEveryFrame, or an end time of 0, the movie itself stays at rate 0 and only r->rate
    // holds the rate asked for.
    SetMovieRate(m, r->playEveryFrame || e == 0 ? 0 : rate);
    if (stopping) {
        updatePlaySelection(r);
        r->nextTimeUpdate = 0;
    } else {
        r->nextTimeUpdate = TickCount() + 30;
        TaskMovie(m);
    }
}

void GoToTimeRecord(StdPlayerInstance* r, const TimeRecord* p) {
    if (!p) return;
    if (!r->movie) {
        const SInt64 v = WideToInt64(p->value);
        // Without a movie the value is taken as it stands, whatever its scale, and held between 0
        // and duration: 900 with a duration of 600 gives 600.
        r->currentTime = static_cast<SInt32>(v < 0 ? 0 : v > r->duration ? r->duration : v);
        return;
    }
    // The converted copy serves only the comparison with loadedTime; a time within the loaded part
    // reaches the movie as the caller's own record.
    TimeRecord copy = *p;
    ConvertTimeScale(&copy, static_cast<VYTimeScale>(r->timeScale));
    const SInt64 v = WideToInt64(copy.value);
    // The movie cannot go beyond its loaded part. A negative time is the start (read as a huge
    // unsigned time it would send the movie to the loaded end, or past the end of a movie that is
    // not loading at all).
    if (v < 0) SetMovieTimeValue(r->movie, 0);
    else if (v < static_cast<SInt64>(static_cast<UInt32>(r->loadedTime))) SetMovieTime(r->movie, p);
    else SetMovieTimeValue(r->movie, r->loadedTime);
    r->lastTime = GetMovieTime(r->movie, nullptr);
    r->timeDisplayValid = 0;
    r->nextTimeUpdate = 0;
}

}  // namespace

void GoToTime(StdPlayerInstance* r, TimeValue t) {
    TimeRecord tr{Int64ToWide(t), static_cast<VYTimeScale>(r->movie ? r->timeScale : 1), nullptr};
    internalDoAction(r, kMCActionGoToTime, &tr);
}

UInt32 NestedPlay(StdPlayerInstance* r, SInt16 action, Fixed rate) {
    ++r->nestedPlayDepth;
    const UInt32 result = internalDoAction(r, action, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
    // If the action ended the controller, the record must not be touched, not even to lower the
    // count.
    if (StdPlayerValid(r)) --r->nestedPlayDepth;
    return result;
}

void doMovieAction(StdPlayerInstance* r, SInt16 action, void* param) {
    switch (action) {
        case kMCActionPlay:
            Play(r, AsFixed(param));
            break;
        case kMCActionGoToTime:
            GoToTimeRecord(r, static_cast<const TimeRecord*>(param));
            break;
        case kMCActionSetVolume:
            // Only the low 16 bits count, and they are read as signed: 0xFF00 arrives as -256.
            if (r->movie) SetMovieVolume(r->movie, static_cast<SInt16>(reinterpret_cast<uintptr_t>(param) & 0xFFFF));
            r->barNeedsDraw = r->visible;
            break;
        case kMCActionSetLooping:
            r->looping = param != nullptr;
            doMovieSetLooping(r);
            break;
        case kMCActionPrerollAndPlay:
            r->prerollBeforePlay = 1;
            internalDoAction(r, kMCActionPlay, param);
            break;
        case kMCActionForceTimeTableUpdate:
            r->timeDisplayValid = 0;
            break;
        case kMCActionAutoPlay: {
            const Fixed rate = AsFixed(param);
            r->autoPlayMode = 1;
            const bool ready = r->movie && GetMovieLoadState(r->movie) > kLoadStatePlaythrough - 1 &&
                               VYGetMoviePlayabilityState(r->movie) > kLoadStatePlaythrough - 1;
            // Play starts at once when both states are at least 20000, when the rate is backward
            // or when a forward play is already on; otherwise the action below waits.
            if (rate < 0 || r->rate > 0 || ready) internalDoAction(r, kMCActionPrerollAndPlay, param);
            else internalDoAction(r, kMCActionPauseToBuffer, param);
            break;
        }
        case kMCActionPauseToBuffer: {
            if (r->rate != 0) {
                internalDoAction(r, kMCActionPlay, nullptr);
                if (!StdPlayerValid(r)) return;
            }
            const Fixed rate = AsFixed(param);
            r->autoPlayRate = rate ? rate : (r->movie ? GetMoviePreferredRate(r->movie) : 0);
            r->nextAutoPlayCheck = 0;
            // Set after the stop above, because Play clears autoPlayPending and autoPlayStart.
            r->autoPlayPending = 1;
            r->autoPlayStart = 0;
            break;
        }
        default:
            break;
    }
}
