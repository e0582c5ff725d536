// MCMovieChanged: everything the controller derives from its movie, read again after the movie
// changed under it (a new movie, an edit, a new size or port, tracks enabled or added, flags).
#include "controller/editing/editing.h"
#include "controller/common/std_bar.h"
#include "controller/common/std_key_focus.h"
#include "controller/standard/std_routines.h"
#include "controller/wired/events/wired_events.h"
#include "host/atoms/atom_container.h"
#include "host/dialogs/windows.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Works by before and after: the old box, badge and regions are kept aside, the facts are read
// afresh from the movie, and the differences decide what is repositioned, redrawn or announced as
// a size change. The track flags come from asking for a first enabled track with a given
// characteristic. Some calls on the way can end the controller, so StdPlayerValid is asked after
// them, and the old regions must be freed on those paths too.
bool HasEnabled(Movie movie, OSType characteristic) {
    return GetMovieIndTrackType(movie, 1, characteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly) !=
           nullptr;
}

// A port that is null or not a window's is passed over. The region stays the caller's to dispose
// of.
void Invalidate(GrafPort* port, RgnHandle rgn) {
    if (WindowRef w = port ? GetWindowFromPort(port) : nullptr) InvalWindowRgn(w, rgn);
}

}  // namespace

// A null movie means the controller's own; a different one only reschedules the idle work. The
// result is kErrNone on each path, even when the controller ended on the way.
VYStatus StdMovieChanged(StdPlayerInstance* r, Movie which) {
    const bool mayInvalidate =
        !(r->stateFlags & kStateNoInvalidate) && !(r->controllerFlags & kMCFlagsDontInvalidate);
    // Taken and cleared at the start, so that a change noted during the calls below counts for the
    // next run.
    const bool boundsChanged = r->boundsChanged != 0;
    r->boundsChanged = 0;
    Movie movie = which ? which : r->movie;
    if (!movie || movie != r->movie) {
        setupNextIdleTimeStdPlayer(r);
        return kErrNone;
    }

    Rect box{};
    GetMovieBox(movie, &box);
    const bool sameBox = EqualRect(&box, &r->knownMovieBox);
    r->knownMovieBox = box;
    StdDropKeyFocus(r);
    WiredEventsDropRollover(r);

    if (!(r->controllerFlags & kMCFlagsDontPortMovie)) {
        CGrafPtr port = nullptr;
        GetMovieGWorld(movie, &port, nullptr);
        if (port != r->moviePort) {
            r->moviePort = port;
            r->moviePortIsWindow = port && GetWindowFromPort(port) != nullptr;
            if (r->attached) MCSetControllerPort(r->target, port);
            if (!StdPlayerValid(r)) return kErrNone;
        }
    }
    // Must be taken before the regions change, as the new one is later cut out of it.
    RgnHandle oldWindowRgn = nullptr;
    if (r->moviePortIsWindow) MCGetWindowRgn(r->target, r->moviePort, &oldWindowRgn);

    calculateControllerDuration(r);
    r->hasSound = HasEnabled(movie, FourCC("ears"));
    if (GetMoviePreviewMode(movie)) {
        TimeValue start = 0, duration = 0;
        GetMoviePreviewTime(movie, &start, &duration);
        r->previewStart = start;
        // A start of 100 with a duration of 50 ends at 150. A previewStart of -1 marks no preview.
        r->previewEnd = start + duration;
    } else {
        r->previewStart = -1;
    }
    if (r->movieStack) {
        VYDisposeAtomContainer(r->movieStack);
        r->movieStack = nullptr;
    }
    r->timeTableNeeded = 0;
    // No limit unless the time table below gives one; GoToTimeRecord holds seeks to this value.
    r->loadedTime = 0x7FFFFFFF;

    r->hasWiredActions = HasEnabled(movie, FourCC("actn"));
    if (r->hasWiredActions) {
        SetWiredTrackCallbacks(r, true);
        if (!r->movieStack) VYNewAtomContainer(&r->movieStack);
    }
    r->hasNonLinearTrack = HasEnabled(movie, FourCC("nonl"));
    r->hasNotiTrack = HasEnabled(movie, FourCC("noti"));
    r->hasPrlpTrack = HasEnabled(movie, FourCC("prlp"));
    r->chapterMode = 0;
    if (Handle item = NewHandle(0)) {
        if (GetUserData(GetMovieUserData(movie), item, FourCC("chmd"), 1) == kErrNone && GetHandleSize(item) >= 1)
            r->chapterMode = static_cast<UInt8>((*item)[0]);
        DisposeHandle(item);
    }
    {
        CGrafPtr port = nullptr;
        // Read again because the block above is skipped under kMCFlagsDontPortMovie; the
        // controller's own port is not set here.
        GetMovieGWorld(movie, &port, nullptr);
        r->moviePort = port;
        r->moviePortIsWindow = port && GetWindowFromPort(port) != nullptr;
        updateDraggers(r, false);
    }

    // The movie's region and area.
    RgnHandle oldMovieRgn = r->movieRgn;
    r->movieRgn = nullptr;
    bool sameArea = false;
    if (RgnHandle rgn = GetMovieSegmentDisplayBoundsRgn(movie, 0, r->duration)) {
        if (!(r->controllerFlags & kMCFlagSuppressMovieFrame)) growRgnByOne(rgn);  // room for the frame
        Rect area{};
        GetRegionBounds(rgn, &area);
        // Compared before the old area is overwritten and before the clips are applied, so a new
        // clip alone does not count as a new size. With no old region the area counts as changed.
        sameArea = oldMovieRgn && EqualRect(&area, &r->partRects[kBarPartMovie]);
        r->partRects[kBarPartMovie] = area;
        if (r->movieClip) SectRgn(rgn, r->movieClip, rgn);
        if (r->controllerClip) SectRgn(rgn, r->controllerClip, rgn);
        GetRegionBounds(rgn, &r->movieBounds);
        r->movieRgn = rgn;
    }
    r->timeDisplayValid = 0;

    if (!sameBox || boundsChanged) {
        MCPositionController(r->target, nullptr, nullptr, kMCPositionDontCenter);
        if (!StdPlayerValid(r)) {
            DisposeRgn(oldWindowRgn);
            DisposeRgn(oldMovieRgn);
            return kErrNone;
        }
    }
    r->preferredRate = GetMoviePreferredRate(movie);

    if (r->useBadge) {
        const Rect oldBadge = r->badgeBounds;
        // Called for the badgeBounds it refreshes; the region itself is not needed.
        if (RgnHandle badge = getBadgeRgn(r)) DisposeRgn(badge);
        if (!r->visible && r->moviePortIsWindow && !EqualRect(&oldBadge, &r->badgeBounds) && mayInvalidate)
            if (WindowRef w = GetWindowFromPort(r->moviePort)) {
                InvalWindowRect(w, &oldBadge);
                InvalWindowRect(w, &r->badgeBounds);
            }
    }
    updateControllerClip(r);

    if (r->moviePortIsWindow && oldWindowRgn) {
        RgnHandle now = nullptr;
        MCGetWindowRgn(r->target, reinterpret_cast<GrafPort*>(1), &now);
        if (now && mayInvalidate) {
            // Leaves the part no longer covered: 300 wide before and 200 now, from the same left
            // edge, leaves the last 100 to redraw.
            DiffRgn(oldWindowRgn, now, oldWindowRgn);
            Invalidate(r->moviePort, oldWindowRgn);
            if (oldMovieRgn) {
                // A duration of 0 gives the region shown at the current time, so only what the
                // movie has left is redrawn.
                if (RgnHandle shown = GetMovieSegmentDisplayBoundsRgn(movie, GetMovieTime(movie, nullptr), 0)) {
                    DiffRgn(oldMovieRgn, shown, oldMovieRgn);
                    Invalidate(r->moviePort, oldMovieRgn);
                    DisposeRgn(shown);
                }
            }
        }
        DisposeRgn(now);
    }

    updateChapterCount(r);
    if (r->chapterCount) getCurrentChapterNumber(r);
    r->hasNextLink = CountUserDataType(GetMovieUserData(movie), FourCC("next")) > 0;
    Boolean needs = false;
    if (VYMovieNeedsTimeTable(movie, &needs) == kErrNone) r->timeTableNeeded = needs;
    if (r->timeTableNeeded == 1) {
        TimeValue loaded = 0;
        if (GetMaxLoadedTimeInMovie(movie, &loaded) == kErrNone) r->loadedTime = loaded;
    }

    if (r->controllerPortIsWindow && r->visible && mayInvalidate) invalidateController(r);
    Rect bar{};
    calculateControllerBounds(r, &bar);
    r->computedBarRect = bar;
    DisposeRgn(oldWindowRgn);
    DisposeRgn(oldMovieRgn);

    // Sent after both old regions are freed, since the return below would otherwise leak them.
    if (!sameArea || boundsChanged) internalDoAction(r, kMCActionControllerSizeChanged, nullptr);
    if (!StdPlayerValid(r)) return kErrNone;

    TimeValue selStart = 0, selDuration = 0;
    GetMovieSelection(movie, &selStart, &selDuration);
    r->hasSelection = selDuration != 0;
    // With playEveryFrame Play holds the movie at rate 0, so reading it back would lose the
    // requested rate.
    if (!r->playEveryFrame) r->rate = GetMovieRate(movie);
    calculateControllerTimeScale(r);
    updatePlaySelection(r);
    determineIfPlaying(r);
    r->barNeedsDraw = 1;
    // -1 makes updatePalette look for the colour-table track again; 0 would mean that none was
    // found.
    r->paletteTrack = -1;
    updatePalette(r);
    if (!StdPlayerValid(r)) return kErrNone;
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}
