// The standard controller's frame: Open, Close, Target, attaching and detaching the movie, the
// filters, the small setters and the callbacks the controller gives to its movie and to the media
// handlers of wired-action tracks.
#include <cstring>
#include <new>

#include "controller/editing/editing.h"
#include "controller/common/std_bar.h"
#include "controller/input/input.h"
#include "controller/standard/std_routines.h"
#include "controller/wired/engine/wired_engine.h"
#include "controller/wired/events/wired_events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/settings/settings.h"
#include "host/components/component_properties.h"
#include "host/threads/time.h"

namespace {

constexpr SInt16 kIconColumns[11] = {0, 4, 19, -1, 14, 15, 17, -1, 16, -1, -1};
constexpr OSType kWiredPropertyClass = FourCC("wire");
// StdSetMovie copies these from each new movie to the controller.
constexpr OSType kWiredProperties[3] = {FourCC("!url"), FourCC("!wir"), FourCC("!usr")};

// Wraps the container in an event with atom 0, its top level, and no track or reference. The event
// lives on the stack, so whoever handles the action must not keep its address.
VYStatus executeWiredActionsCallBack(Movie, void* refCon, SInt32, VYAtomContainer actions) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    MCResolvedEventSpec spec{actions, 0, nullptr, 0};
    internalDoAction(r, kMCActionExecuteAllActionsForVYEvent, &spec);
    return kErrNone;
}

// The question is sent as an action, so notifications and filters can take part in the answer. It
// starts as 0: a filter that claims the action without writing an answer says no.
Boolean useTrackForTimeTable(Movie, SInt32 trackID, void* refCon) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    MCTrackTimeTableQuery q{static_cast<UInt32>(trackID), 0};
    internalDoAction(r, kMCActionUseTrackForTimeTable, &q);
    return q.answer;
}

void MoviePropertyChangeCallback(Movie, OSType, OSType, void* refCon) {
    // The volume part redraws from the bar's drawing unit; the movie's gain is read again there.
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    if (StdPlayerValid(r)) r->barNeedsDraw = 1;
}

// The globals are shared by the open controllers and counted. With two open, the first Close takes
// the count from 2 to 1 and leaves; the second takes it to 0 and frees everything.
void dumpPlayerGlobals(StdPlayerInstance* r) {
    Handle h = r->globals;
    r->globals = nullptr;
    if (!h) return;
    auto* g = reinterpret_cast<PlayerGlobals*>(*h);
    if (g->useCount > 0) --g->useCount;
    if (g->useCount >= 1) return;
    // Cleared before the memory goes, so that the next StdOpen finds no globals and makes new
    // ones.
    SetComponentRefcon(r->selfInstance, 0);
    DisposeHandle(g->barHandleA);
    DisposeHandle(g->barHandleB);
    DisposeCIcon(g->badgeIcon);
    DisposeHandle(g->stringLists[0]);
    DisposeHandle(g->stringLists[1]);
    if (g->offscreen) DisposeGWorld(g->offscreen);
    // Goes last, since g points into this handle and its fields are read until here.
    DisposeHandle(h);
}

// Whether the movie has an enabled track whose handler has the characteristic.
bool HasCharacteristic(Movie movie, OSType characteristic) {
    return GetMovieIndTrackType(movie, 1, characteristic, kMovieTrackCharacteristic | kMovieTrackEnabledOnly) !=
           nullptr;
}

}  // namespace

// The same walk installs and removes. For removal both the callback and its reference are null, so
// the handlers keep no pointer to the record. It works on r->movie and must therefore run before
// the movie is detached.
void SetWiredTrackCallbacks(StdPlayerInstance* r, bool install) {
    if (!r->movie) return;
    for (SInt32 i = 1;; ++i) {
        Track t = GetMovieIndTrackType(r->movie, i, FourCC("actn"),
                                       kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
        if (!t) break;
        Media m = GetTrackMedia(t);
        ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
        // A track without a media handler is passed over; only running out of tracks ends the
        // walk.
        if (!h) continue;
        MediaSetActionsCallback(h, install ? reinterpret_cast<void*>(WiredActionsCallback) : nullptr,
                                install ? r : nullptr);
        MediaSetDoMCActionCallback(h, install ? reinterpret_cast<void*>(doMCActionCallback) : nullptr,
                                   install ? r : nullptr);
    }
}

// Works for an attached movie and for none: with a null movie the flags here fall to 0.
// StdSetMovie calls it after detaching and again after attaching, so that nothing known of the old
// movie is left over.
void RecomputeMovieFacts(StdPlayerInstance* r) {
    calculateControllerTimeScale(r);
    calculateControllerDuration(r);
    Movie m = r->movie;
    r->hasSound = m && HasCharacteristic(m, FourCC("ears"));
    r->hasWiredActions = m && HasCharacteristic(m, FourCC("actn"));
    r->hasNonLinearTrack = m && HasCharacteristic(m, FourCC("nonl"));
    r->hasNotiTrack = m && HasCharacteristic(m, FourCC("noti"));
    r->hasPrlpTrack = m && HasCharacteristic(m, FourCC("prlp"));
    r->hasNextLink = m && CountUserDataType(GetMovieUserData(m), FourCC("next")) > 0;
    r->preferredRate = m ? GetMoviePreferredRate(m) : 0;
    Boolean needs = false;
    // If the movie cannot answer, no time table is taken to be needed.
    if (m && VYMovieNeedsTimeTable(m, &needs) == kErrNone) r->timeTableNeeded = needs;
    else r->timeTableNeeded = 0;
    TimeValue loaded = 0;
    // The largest time means that loading sets no limit. Only a movie that needs a time table, and
    // can tell how much is loaded, lowers it.
    r->loadedTime = 0x7FFFFFFF;
    if (m && r->timeTableNeeded && GetMaxLoadedTimeInMovie(m, &loaded) == kErrNone) r->loadedTime = loaded;
    if (!m) r->playState = 0;
}

// The way in for media handlers and for clients that got it from StdGetDoActionsProc; the
// reference is the record itself. Handled is true only for a result above 0 as a signed number, so
// 0xFFFFFFFF counts as not handled.
VYStatus doMCActionCallback(RefConType refCon, SInt16 action, void* params, Boolean* handled) {
    auto* r = reinterpret_cast<StdPlayerInstance*>(refCon);
    const UInt32 result = internalDoAction(r, action, params);
    if (handled) *handled = static_cast<SInt32>(result) > 0;
    return kErrNone;
}

VYStatus StdOpen(StdPlayerInstance*, ComponentInstance self) {
    void* block = NewPtrClear(static_cast<Size>(sizeof(StdPlayerInstance)));
    if (!block) return MemErrorOr(kErrMemFull);
    // The record is constructed in a block that came from NewPtrClear, so it must not be freed
    // with plain delete.
    auto* r = new (block) StdPlayerInstance{};
    r->validity = r;
    // OwnHandling asks these routes before its own switch, so they have to be in place before the
    // first action.
    WiredInstallRoutes();
    WiredEventsInstallRoutes();
    InputInstallRoutes();
    LinksInstallRoutes();
    SetComponentInstanceStorage(self, r);
    r->target = r->selfInstance = self;

    // The component's reference holds the shared globals: the first Open makes them, later ones
    // find them. The count raised below is taken down again in dumpPlayerGlobals.
    auto gh = reinterpret_cast<Handle>(GetComponentRefcon(self));
    if (!gh) {
        gh = NewHandleClear(static_cast<Size>(sizeof(PlayerGlobals)));
        if (!gh) return MemErrorOr(kErrMemFull);
        SetComponentRefcon(self, reinterpret_cast<RefConType>(gh));
    }
    ++reinterpret_cast<PlayerGlobals*>(*gh)->useCount;
    r->globals = gh;

    for (int i = 0; i < 11; ++i)
        r->iconColumns[i] = kIconColumns[i];
    SInt32 answer = 0;
    // Bit 0 tells whether it is present and bit 1 gives the option: an answer of 3 sets both to 1,
    // an answer of 1 gives option 0. With no answer the option is 1.
    if (Gestalt(FourCC("appr"), &answer) == kErrNone && (answer & 1)) {
        r->appearancePresent = 1;
        r->appearanceOption = (answer >> 1) & 1;
    } else {
        r->appearancePresent = 0;
        r->appearanceOption = 1;
    }
    r->openTicks = TickCount();
    if (!(r->savedClip = NewRgn())) return kErrMemFull;
    r->focusTrack = nullptr;
    r->focusRefCon = 0;
    r->computedBarRect.bottom = 16;
    r->editOption = 1;
    r->attached = 1;
    r->drawnActive = 1;
    r->activated = 1;
    r->active = 1;
    r->controllerFlags = 1;
    // A start of -1 means no preview, the same mark StdSetMovie uses.
    r->previewStart = -1;
    r->loadedTime = 0x7FFFFFFF;
    if (Gestalt(FourCC("drag"), &answer) == kErrNone) {
        r->dragPresent = r->dragEnabled = answer & 1;
        r->menuTracking = 0;
        InputInstallAppEventHandler(r);
        if (r->dragPresent && (answer & 8)) r->dragTranslucency = 1;
    }
    if (Gestalt(FourCC("vyvr"), &answer) == kErrNone) r->vrPresent = answer & 1;
    return kErrNone;
}

// Takes the controller down in a fixed order: callbacks into the record first, then the movie,
// then what the record owns, then the shared globals, and the record itself last. A null record,
// as after a failed allocation in StdOpen, is accepted.
VYStatus StdClose(StdPlayerInstance* r, ComponentInstance self) {
    if (!r) return kErrNone;
    SetWiredTrackCallbacks(r, false);
    InputRemoveAppEventHandler(r);
    // Set before the movie is removed, so that StdSetMovie does not work out facts for a
    // controller that is going away.
    r->closing = 1;
    if (StdPlayerValid(r)) MCRemoveAllMovies(r->target);
    // Whatever MCRemoveAllMovies on another target left attached goes now.
    if (r->movie) {
        ComponentInstance target = r->target;
        // The controller is its own target for this call, so the calls StdSetMovie makes through
        // the target come back here. The old target is put back afterwards.
        r->target = r->selfInstance;
        StdSetMovie(r, nullptr, nullptr, Point{0, 0});
        r->target = target;
    }
    releaseMCOffscreen(r);
    BarDisposePropertyCaches(r);
    disposeChapters(r);
    updateDraggers(r, true);
    DisposeRgn(r->dragHiliteRgn);
    r->dragHiliteRgn = nullptr;
    DisposeRgn(r->controllerClip);
    DisposeRgn(r->savedClip);
    DisposeRgn(r->movieClip);
    // Set to null because the record can outlive this call while others still hold it; they must
    // not find disposed regions.
    r->controllerClip = r->savedClip = r->movieClip = nullptr;
    DisposeHandle(r->statusText);
    r->statusText = nullptr;
    WiredControllerClosing(r);
    DisposeActionNotificationList(&r->notifications);
    dumpPlayerGlobals(r);
    // Later calls on this instance arrive with a null record. It has to happen before the record
    // is given up in the next step.
    SetComponentInstanceStorage(self, nullptr);
    StdPlayerFreeOrDefer(r);
    return kErrNone;
}

VYStatus StdVersion(StdPlayerInstance*) {
    return kStdControllerVersion;
}

// Calls that may be overridden go to r->target. A null target puts the controller back as its own
// target.
VYStatus StdTarget(StdPlayerInstance* r, ComponentInstance target) {
    r->target = target ? target : r->selfInstance;
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

// Detaches the old movie completely and then attaches the new one; a null movie makes it a plain
// detach. Callbacks carrying r come off the old movie before r->movie is cleared, and EnterMovies
// and ExitMovies are paired, one of each per attached movie.
VYStatus StdSetMovie(StdPlayerInstance* r, Movie movie, GrafPort* window, Point where) {
    if (r->movie) {
        Movie old = r->movie;
        SetWiredTrackCallbacks(r, false);
        WiredEventsMovieDetached(r);
        // The custom-action handlers opened for this movie's actions go with it.
        closeAllCachedActionHandlers(r);
        SetMovieMovieControllerAssociationForIdleManager(old, nullptr);
        SetMovieUseTrackForTimeTableCallBack(old, nullptr, nullptr);
        VYRemoveMoviePropertyListener(old, FourCC("audi"), FourCC("gain"), MoviePropertyChangeCallback, r);
        RemoveMovieExecuteWiredActionsProc(old, executeWiredActionsCallBack, r);
        AbortPrePrerollMovie(old, kErrUserCanceled);
        r->prerolling = 0;
        DisposeCallBack(r->loopCallBack);
        DisposeRgn(r->movieRgn);
        r->loopCallBack = nullptr;
        r->movieRgn = nullptr;
        r->loadState = 0;
        // Cleared before the steps below, so that RecomputeMovieFacts sees no movie and resets its
        // values.
        r->movie = nullptr;
        disposeEditState(r);
        r->editKind = 0;
        r->menuModifiers = 0;
        r->posted.store(0);
        if (!r->closing) RecomputeMovieFacts(r);
        ExitMovies();
    }
    if (movie) {
        SetMovieGWorld(movie, window, nullptr);
        EnterMovies();
        r->movie = movie;
        r->savedRate = 0;
        r->loopCallBack = nullptr;
        r->customPalette = 0;
        r->nextLinkDone = r->endReached = r->loadingDone = 0;
        r->loadState = GetMovieLoadState(movie);

        for (OSType id : kWiredProperties) {
            Boolean value = 0;
            ByteCount used = 0;
            // A property that cannot be read counts as false and is still set, so the value of the
            // previous movie does not carry over.
            if (VYGetMovieProperty(movie, kWiredPropertyClass, id, 1, &value, &used) != kErrNone) value = 0;
            VYSetComponentProperty(r->target, kWiredPropertyClass, id, 1, &value);
        }

        SetMovieMovieControllerAssociationForIdleManager(movie, r->target);
        AddMovieExecuteWiredActionsProc(movie, executeWiredActionsCallBack, r);

        Rect box{};
        GetMovieBox(movie, &box);
        // The size is kept and the corner moves to the given point. A box with top 10, left 20,
        // bottom 130, right 180 is 120 high and 160 wide; at v 50, h 30 it becomes 50, 30, 170,
        // 190.
        const SInt16 h = static_cast<SInt16>(box.bottom - box.top), w = static_cast<SInt16>(box.right - box.left);
        box = Rect{where.v, where.h, static_cast<SInt16>(where.v + h), static_cast<SInt16>(where.h + w)};
        if (!(r->controllerFlags & kMCFlagsDontMoveMovieBox)) SetMovieBox(movie, &box);

        r->movieRgn = NewRgn();
        if (r->movieRgn) RectRgn(r->movieRgn, &box);
        r->movieBounds = box;
        r->defaultBarWidth = 160;
        r->lastTime = GetMovieTime(movie, nullptr);
        calculateControllerTimeScale(r);
        SetMovieUseTrackForTimeTableCallBack(movie, useTrackForTimeTable, r);

        MCPositionController(r->target, nullptr, nullptr, 1);

        if (GetMoviePreviewMode(movie)) {
            TimeValue ps = 0, pd = 0;
            GetMoviePreviewTime(movie, &ps, &pd);
            r->previewStart = ps;
            // The movie gives a start and a duration, while the record keeps start and end: 600
            // and 150 are stored as 600 and 750.
            r->previewEnd = ps + pd;
        } else {
            r->previewStart = -1;
        }

        CGrafPtr port = nullptr;
        // Asks the movie and does not reuse the window argument, so the port recorded is the one
        // the movie really has.
        GetMovieGWorld(movie, &port, nullptr);
        r->moviePort = port;
        r->moviePortIsWindow = port && GetWindowFromPort(port) != nullptr;
        if (!(r->controllerFlags & kMCFlagsDontPortMovie) && r->attached) MCSetControllerPort(r->target, port);

        RecomputeMovieFacts(r);
        SetWiredTrackCallbacks(r, true);
        doMovieSetLooping(r);
        r->paletteTrack = -1;
        updatePalette(r);
        // The palette update can lead to client code that closes the controller; the listener
        // below must not be added for an invalid record.
        if (!StdPlayerValid(r)) return kErrNone;
        VYAddMoviePropertyListener(movie, FourCC("audi"), FourCC("gain"), MoviePropertyChangeCallback, r);
        // Sent once the movie's facts and callbacks are in place, so that an overriding target
        // sees a controller that is ready.
        MCMovieChanged(r->target, movie);
        updatePlaySelection(r);
    }
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

// A controller holds at most one movie, so the argument is not looked at and whatever is attached
// goes.
VYStatus StdRemoveAMovie(StdPlayerInstance* r, Movie) {
    return MCRemoveAllMovies(r->target);
}

SInt32 StdCountMovies(StdPlayerInstance* r) {
    return r->movie ? 1 : 0;
}

// The index is not used. With no movie attached the answer is a null movie and no error.
VYStatus StdGetIndMovie(StdPlayerInstance* r, SInt16, Movie* movie) {
    if (!movie) return kErrParam;
    *movie = r->movie;
    return kErrNone;
}

// Asks the target to set a null movie, so an overriding controller sees the removal as an
// MCSetMovie call.
VYStatus StdRemoveAllMovies(StdPlayerInstance* r) {
    return MCSetMovie(r->target, nullptr, nullptr, Point{0, 0});
}

// The two kinds of filter exclude each other: setting one clears the other, even when the new one
// is null.
VYStatus StdSetActionFilter(StdPlayerInstance* r, MCActionFilterProcPtr filter) {
    r->actionFilter = filter;
    r->actionFilterWithRefCon = nullptr;
    return kErrNone;
}

VYStatus StdSetActionFilterWithRefCon(StdPlayerInstance* r, MCActionFilterWithRefConProcPtr filter,
                                      RefConType refCon) {
    r->actionFilterWithRefCon = filter;
    r->actionFilterRefCon = refCon;
    r->actionFilter = nullptr;
    return kErrNone;
}

// The action's result is handed back as the status, so 1 here means that the action was taken and
// is not an error.
VYStatus StdDoAction(StdPlayerInstance* r, SInt16 action, void* params) {
    return static_cast<VYStatus>(internalDoAction(r, action, params));
}

// The bar's own calls come with the bar layout; until then these keep what they are given.
VYStatus StdSetControllerAttached(StdPlayerInstance* r, Boolean attach) {
    return BarSetControllerAttached(r, attach);
}

SInt32 StdIsControllerAttached(StdPlayerInstance* r) {
    return BarIsControllerAttached(r);
}

VYStatus StdSetControllerPort(StdPlayerInstance* r, GrafPort* port) {
    return BarSetControllerPort(r, port);
}

VYStatus StdGetControllerPort(StdPlayerInstance* r, GrafPort** port) {
    return BarGetControllerPort(r, port);
}

VYStatus StdSetVisible(StdPlayerInstance* r, Boolean visible) {
    const VYStatus status = BarSetVisible(r, visible);
    // Written before the validity test, which is allowed because the dispatch entry still holds
    // the record.
    r->timeDisplayValid = 0;
    if (StdPlayerValid(r)) setupNextIdleTimeStdPlayer(r);
    return status;
}

SInt32 StdGetVisible(StdPlayerInstance* r) {
    return r->visible;
}

VYStatus StdSetDuration(StdPlayerInstance* r, TimeValue duration) {
    if (duration < 0) return kErrParam;
    r->duration = duration;
    return kErrNone;
}

TimeValue StdGetCurrentTime(StdPlayerInstance* r, VYTimeScale* scale) {
    if (scale) *scale = static_cast<VYTimeScale>(r->timeScale);
    return determineMovieTime(r);
}

// Each step goes through the target and the first error ends the sequence, leaving the earlier
// steps done. The bar is made visible last, when the movie is already in place.
VYStatus StdNewAttachedController(StdPlayerInstance* r, Movie movie, GrafPort* window, Point where) {
    if (VYStatus err = MCRemoveAllMovies(r->target)) return err;
    if (VYStatus err = MCSetControllerAttached(r->target, true)) return err;
    if (VYStatus err = MCSetMovie(r->target, movie, window, where)) return err;
    return MCSetVisible(r->target, true);
}

VYStatus StdDraw(StdPlayerInstance* r, GrafPort* window) {
    internalDoAction(r, kMCActionDraw, window);
    return kErrNone;
}

VYStatus StdActivate(StdPlayerInstance* r, GrafPort* window, Boolean activate) {
    // Only the controller's port and, if one was set, the host window count. Activation of any
    // other window is ignored without an error.
    if (window != r->controllerPort && (!r->hostWindow || window != r->hostWindow)) return kErrNone;
    internalDoAction(r, activate ? kMCActionActivate : kMCActionDeactivate, nullptr);
    return kErrNone;
}

VYStatus StdIdle(StdPlayerInstance* r) {
    // The modifier keys travel as the action's parameter, and doIdleAction gets them back as a
    // number.
    internalDoAction(r, kMCActionIdle, reinterpret_cast<void*>(static_cast<uintptr_t>(CurrentModifiers(r))));
    return kErrNone;
}

// Builds the flags from the current state. The editing flags need editing enabled and a movie, and
// those for single commands also need EditingAllowed.
VYStatus StdGetControllerInfo(StdPlayerInstance* r, SInt32* flags) {
    SInt32 f = 0;
    if (r->editingEnabled && r->movie) {
        f |= kMCInfoEditingEnabled;
        if (EditingAllowed(r)) {
            const bool video =
                GetMovieIndTrackType(r->movie, 1, FourCC("eyes"), kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
            // An enabled visual track is enough to offer these three; a movie without one needs a
            // selection.
            if (r->hasSelection || video) f |= kMCInfoCutAvailable | kMCInfoCopyAvailable | kMCInfoClearAvailable;
            if (r->editState) f |= kMCInfoUndoAvailable;
            if (controllerCanPaste(r)) f |= kMCInfoPasteAvailable;
        }
    }
    if (r->hasSound) f |= kMCInfoHasSound;
    // The time and the play state are refreshed first, so that the playing flag reflects this
    // moment and not the last idle.
    if (r->movie) r->lastTime = GetMovieTime(r->movie, nullptr);
    determineIfPlaying(r);
    if (r->playState != 0) f |= kMCInfoIsPlaying;
    if (r->looping) {
        f |= kMCInfoIsLooping;
        // Reported only together with looping, though the palindrome setting itself is kept while
        // looping is off.
        if (r->palindrome) f |= kMCInfoIsInPalindrome;
    }
    if (r->movie && r->hasWiredActions) f |= kMCInfoMovieHasActions;
    if (flags) *flags = f;
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

// Gives out the record's bare address as the reference, so the caller may use the pair only while
// this controller is open.
VYStatus StdGetDoActionsProc(StdPlayerInstance* r, MCDoActionsProcPtr* proc, RefConType* refCon) {
    if (!proc || !refCon) return kErrParam;
    *proc = doMCActionCallback;
    *refCon = reinterpret_cast<RefConType>(r);
    return kErrNone;
}

VYStatus StdSetIdleManager(StdPlayerInstance* r, IdleManager manager) {
    r->idleManager = manager;
    // The manager is kept twice and both copies must change together; this one is written with an
    // atomic store.
    r->postIdleManager.store(manager);
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

VYStatus StdSetControllerCapabilities(StdPlayerInstance* r, SInt32 flags, SInt32 mask) {
    // Only bits in the mask change. With old bits 1100, flags 0011 and mask 0110, the result is
    // 1010: the masked bits come from flags and the others stay.
    r->capabilities = (r->capabilities & ~static_cast<UInt32>(mask)) | (static_cast<UInt32>(flags & mask));
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

// Only the latest pair is kept; a second call replaces the first.
VYStatus StdSetControllerNeedsDisplayCallback(StdPlayerInstance* r, MCNeedsDisplayProcPtr proc, RefConType refCon) {
    r->needsDisplayProc = proc;
    r->needsDisplayRefCon = refCon;
    return kErrNone;
}

