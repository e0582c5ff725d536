// The running presentation: Begin and End, the layout and resizing (with the skin's shape as the
// controller's clip), starting the movies, the idle timer and the hide-cursor timer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/components/bundles.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/memory/memory.h"
#include "host/movies/full_screen.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/movies_entry.h"
#include "host/settings/processes.h"
#include "misc/fullscreen/fullscreen_routines.h"

namespace misc::fullscreen {

namespace {

// Seconds between idle passes at most: IdleMovies also uses this as the upper bound, 1000 ms, when
// it sets its next date.
constexpr BKTimeInterval kIdleInterval = 1.0;
constexpr BKTimeInterval kHideCursorDelay = 3.0;
// Keeps a movie that wants service at once from making the timer fire without a pause.
constexpr SInt32 kMinimumRearmMilliseconds = 15;
// A streaming movie's pre-preroll is waited for this long on the run loop clock; then the movie is
// prerolled and played without it.
constexpr BKTimeInterval kPrePrerollWaitLimit = 10.0;
// Play hint bits. SetMoviePlayHints takes values and a mask: 0 with the bit as mask clears the
// hint, the bit in both places sets it.
constexpr SInt32 kPlayHintAllowInterlace = 0x800;
constexpr SInt32 kPlayHintStreaming = 0x400000;

void* ByValue(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// Compares handles without looking inside the one given, so a handle to a display that has gone is
// refused before BeginPresentation reads its flags.
bool OnDeviceList(GDHandle device) {
    for (GDHandle d = GetDeviceList(); d; d = GetNextDevice(d))
        if (d == device) return true;
    return false;
}

// An instance holds its screens in each state but idle, so one that is starting or ending still
// blocks them. The caller is not excepted: a second BeginPresentation on a running instance finds
// its own screen in use.
bool ScreenInUse(GDHandle device) {
    for (FSPInstance* other : Shared()->instances)
        if (other->state != kVYPresentationIdleState &&
            std::find(other->screens.begin(), other->screens.end(), device) != other->screens.end())
            return true;
    return false;
}

// BeginPresentation asks this before it changes its own state; asked later, the instance would
// count itself and the shared idle timer would not be created.
bool AnyPresenting() {
    for (FSPInstance* other : Shared()->instances)
        if (other->state != kVYPresentationIdleState) return true;
    return false;
}

bool IsFront() {
    ProcessSerialNumber front{}, self{};
    Boolean same = false;
    GetFrontProcess(&front);
    GetCurrentProcess(&self);
    SameProcess(&front, &self, &same);
    return same;
}

// The accelerator lookup: the device-driver framework's two functions, found once per process (once
// its bundle is there: before, every test counts as not accelerated and the lookup waits).
struct AcceleratorLookup {
    bool looked = false;
    VYAcceleratorFindProc find = nullptr;
    VYObjectReleaseProc release = nullptr;
};

AcceleratorLookup& Accelerator() {
    static AcceleratorLookup lookup;
    // The flag is set once the bundle is there, even if a function is missing from it. Either
    // pointer may thus stay null for good, and users of the lookup must test both.
    if (!lookup.looked && VYBundleIsRegistered(kVYDeviceDriverBundleIdentifier)) {
        lookup.looked = true;
        lookup.find = reinterpret_cast<VYAcceleratorFindProc>(
            VYBundleGetFunctionPointerForName(kVYDeviceDriverBundleIdentifier, kVYAcceleratorFindFunction));
        lookup.release = reinterpret_cast<VYObjectReleaseProc>(
            VYBundleGetFunctionPointerForName(kVYDeviceDriverBundleIdentifier, kVYObjectReleaseFunction));
    }
    return lookup;
}

bool ScreenIsAccelerated(GDHandle device) {
    DisplayIDType display = 0;
    // Each failure on the way answers false, which leads BeginPresentation to open the window
    // without the accelerated flag.
    if (DMGetDisplayIDByGDevice(device, &display, false) != kErrNone) return false;
    const VYWindowServerService service = ZGSServiceForDisplayNumber(display);
    if (!service) return false;
    AcceleratorLookup& lookup = Accelerator();
    // The finder is not called without the release function, since what it finds could not be
    // given back.
    if (!lookup.find || !lookup.release) return false;
    UInt32 accelerator = 0, index = 0;
    if (lookup.find(service, &accelerator, &index) != kErrNone || !accelerator) return false;
    // Just the existence of an accelerator matters, so the object is released at once.
    lookup.release(accelerator);
    return true;
}

SInt32 Width(const Rect& r) {
    return r.right - r.left;
}
SInt32 Height(const Rect& r) {
    return r.bottom - r.top;
}

void IdleMovies(BKRunLoopTimerRef timer, void*);
void TaskNeededSoonerCallback(TimeValue duration, UInt32, void* timer);
void HideTheCursor(BKRunLoopTimerRef, void*) {
    HideCursor();
}

// Called from the host's callback thread, hence the atomic. The flag lives on the stack of
// PrerollAndPlayMovieDoc, which must not return while this call may still come.
void PrePrerollComplete(Movie, VYStatus, void* done) {
    static_cast<std::atomic<bool>*>(done)->store(true);
}

}  // namespace

// Finds the largest size of the same shape that fits into sw by sh, enlarging or shrinking as
// needed. 640 by 480 on a 1920 by 1080 screen has scales 3.0 and 2.25; the smaller one wins and
// gives 1440 by 1080.
void FitInto(SInt32 w, SInt32 h, SInt32 sw, SInt32 sh, SInt32* outW, SInt32* outH) {
    // A side of 0 would divide by zero: such a movie is left at its size.
    if (w <= 0 || h <= 0) {
        *outW = w;
        *outH = h;
        return;
    }
    const double scaleW = static_cast<double>(sw) / w;
    const double scaleH = static_cast<double>(sh) / h;
    // The side that limits the scale is set to the screen's exactly, so rounding cannot miss it;
    // the other is cut to a whole number. 1920 by 800 on 1280 by 1024 becomes 1280 by 533.
    if (scaleH <= scaleW) {
        *outW = static_cast<SInt32>(w * scaleH);
        *outH = sh;
    } else {
        *outW = sw;
        *outH = static_cast<SInt32>(h * scaleW);
    }
}

// Works out the movie's size for the current mode, with its corner at 0,0; centring is left to
// DynamicallyResizePresentation. Either output may be null, and the window rectangle is empty
// while there is no window.
VYStatus GetMovieBoundsRectForSimplePresentation(FSPInstance* g, Rect* movieRect, Rect* windowRect) {
    if (g->docs.empty() || g->screens.empty()) return kErrParam;
    const MovieDoc* doc = g->docs.front();
    const Rect screen = (*g->screens.front())->gdRect;
    const SInt32 sw = Width(screen), sh = Height(screen);
    const SInt32 w = Width(doc->naturalRect), h = Height(doc->naturalRect);
    SInt32 rw = w, rh = h;
    switch (g->mode) {
        case kVYPresentModeDouble: rw = 2 * w; rh = 2 * h; break;
        case kVYPresentModeHalf: rw = w / 2; rh = h / 2; break;
        case kVYPresentModeFit: FitInto(w, h, sw, sh, &rw, &rh); break;
        case kVYPresentModeBefore: rw = Width(doc->savedBox); rh = Height(doc->savedBox); break;
        default: break;
    }
    // A size larger than the screen is shrunk whatever the mode. Doubling 1280 by 720 gives 2560
    // by 1440, which a 1920 by 1080 screen brings back to 1920 by 1080.
    if (rw > sw || rh > sh) FitInto(rw, rh, sw, sh, &rw, &rh);
    // A Rect is filled in the order top, left, bottom, right, so the height comes before the
    // width.
    if (movieRect) *movieRect = Rect{0, 0, static_cast<SInt16>(rh), static_cast<SInt16>(rw)};
    if (windowRect) {
        *windowRect = Rect{};
        if (g->window) GetPortBounds(GetWindowPort(g->window), windowRect);
    }
    return kErrNone;
}

namespace {

// The skin's shape at the natural size: its 'skcr' picture drawn into a 1-bit world and made a region.
RgnHandle BuildSkinRegion(MovieDoc* doc) {
    // The first track with the skin characteristic supplies the shape. Without such a track or its
    // media handler there is no region, and the caller sets no clip.
    Track track = GetMovieIndTrackType(doc->movie, 1, FourCC("skin"), kMovieTrackCharacteristic);
    ComponentInstance handler = track ? GetMediaHandler(GetTrackMedia(track)) : nullptr;
    if (!handler) return nullptr;
    Handle picture = NewHandle(0);
    if (!picture) return nullptr;
    RgnHandle region = nullptr;
    Rect frame{};
    if (MediaGetPublicInfo(handler, FourCC("skcr"), picture, nullptr) == kErrNone &&
        VYGetPictureFrame(reinterpret_cast<PicHandle>(picture), &frame) && !EmptyRect(&frame)) {
        GWorldPtr world = nullptr;
        // The world is one bit deep because BitMapToRegion turns a bitmap into a region: black
        // pixels end up inside, white ones outside.
        if (VYNewGWorld(&world, 1, &frame, nullptr, nullptr, 0x1000) == kErrNone) {
            CGrafPtr savedPort = nullptr;
            GDHandle savedDevice = nullptr;
            GetGWorld(&savedPort, &savedDevice);
            SetGWorld(world, nullptr);
            // Erasing first makes the pixels the picture does not touch white, and so outside the
            // shape.
            EraseRect(&frame);
            DrawPicture(reinterpret_cast<PicHandle>(picture), &frame);
            // The previous port must be current again before the world is disposed of below, or
            // drawing would go on into freed memory.
            SetGWorld(savedPort, savedDevice);
            region = NewRgn();
            if (region && BitMapToRegion(region, GetGWorldPixMap(world)) != kErrNone) {
                DisposeRgn(region);
                region = nullptr;
            }
            DisposeGWorld(world);
        }
    }
    DisposeHandle(picture);
    return region;
}

}  // namespace

// Applies a mode to the running presentation: sizes and centres the movie, clears the window
// around it, scales the skin's clip and redraws. BeginPresentation uses it for the first layout
// too.
VYStatus DynamicallyResizePresentation(FSPInstance* g, SInt16 mode) {
    if (g->docs.empty()) return kErrParam;
    g->mode = mode;
    MovieDoc* doc = g->docs.front();
    Rect movieRect{}, windowRect{};
    GetMovieBoundsRectForSimplePresentation(g, &movieRect, &windowRect);
    // Centres the movie in the window: with a window 1920 wide and a movie 1440 wide, 960 - 720
    // moves it 240 to the right.
    const SInt32 dx = (windowRect.left + windowRect.right) / 2 - Width(movieRect) / 2;
    const SInt32 dy = (windowRect.top + windowRect.bottom) / 2 - Height(movieRect) / 2;
    OffsetRect(&movieRect, static_cast<SInt16>(dx), static_cast<SInt16>(dy));
    Rect box{};
    GetMovieBox(doc->movie, &box);
    // With the box already in place, the painting, the clip and the redraw are all skipped; the
    // new mode has been stored by then.
    if (EqualRect(&box, &movieRect)) return kErrNone;
    if (g->window) {
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetPortWindowPort(g->window);
        // The whole window is painted in the background colour, since a smaller box would leave
        // the edges of the old image showing. The foreground colour belongs to the port and is put
        // back afterwards.
        RGBColor fore{};
        GetForeColor(&fore);
        RGBForeColor(&g->background);
        PaintRect(&windowRect);
        RGBForeColor(&fore);
        SetGWorld(savedPort, savedDevice);
    }
    SetMovieBox(doc->movie, &movieRect);
    doc->presentationRect = movieRect;
    if (doc->skin) {
        // The flag is set before the attempt, so a skin whose region cannot be built is not tried
        // again on each resize.
        if (!doc->skinTried) {
            doc->skinTried = true;
            doc->skinRegion = BuildSkinRegion(doc);
        }
        if (doc->skinRegion) {
            // The cached region stays at the natural size and a copy is scaled. Transforming the
            // cached one would add each resize on top of the last.
            RgnHandle clip = NewRgn();
            if (clip) {
                CopyRgn(doc->skinRegion, clip);
                MatrixRecord m{};
                // The matrix both scales and moves. From a natural 640 by 480 at 0,0 to 1440 by
                // 1080 at 240,0, the point x = 320 lands at 240 + 320 * 2.25 = 960.
                RectMatrix(&m, &doc->naturalRect, &movieRect);
                TransformRgn(&m, clip);
                MCSetClip(doc->controller, clip, nullptr);
                DisposeRgn(clip);
            }
        }
    }
    MCDraw(doc->controller, g->window ? reinterpret_cast<GrafPort*>(GetWindowPort(g->window)) : nullptr);
    return kErrNone;
}

// Starts a document that is set to play by itself; others are left alone and count as success. A
// streaming movie is prepared and started directly, and may turn the run loop while it waits;
// other movies go through the controller.
VYStatus PrerollAndPlayMovieDoc(MovieDoc* doc, bool usePlayHints, bool usePreferredRate) {
    if (!doc) return kErrParam;
    if (!doc->autoPlay) return kErrNone;
    Fixed target = doc->savedRate;
    // A movie that was stopped has a saved rate of 0, which would not start it. The preferred rate
    // takes its place, and normal speed if that is 0 too.
    if (usePreferredRate || doc->savedRate == 0) {
        target = GetMoviePreferredRate(doc->movie);
        if (target == 0) target = kFixed1;
    }
    if (GetMovieRate(doc->movie) == target) return kErrNone;
    if (doc->streaming) {
        // The streaming hint is on just for the preparation; it is cleared again right before the
        // rate is set.
        if (usePlayHints) SetMoviePlayHints(doc->movie, kPlayHintStreaming, kPlayHintStreaming);
        MoviesTask(doc->movie, 0);
        std::atomic<bool> done{false};
        const TimeValue now = GetMovieTime(doc->movie, nullptr);
        // The host queues the preparation (0) and completes it on its callback thread; 1 says it is under
        // way. Either way the completion is waited for, since it writes `done`.
        const VYStatus pre = PrePrerollMovie(doc->movie, now, target, PrePrerollComplete, &done);
        if (pre == kErrNone || pre == 1) {
            const BKAbsoluteTime limit = BKAbsoluteTimeGetCurrent() + kPrePrerollWaitLimit;
            while (!done.load() && BKAbsoluteTimeGetCurrent() < limit) {
                MoviesTask(doc->movie, 0);
                // The completion comes from another thread in real time: up to 10 ms of it are given
                // before each turn of the run loop, so that a run-loop clock a test steps (where a turn
                // passes at once) cannot use up the bound before that thread has had a processor.
                for (int i = 0; i < 10 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!done.load()) BKRunLoopRunInMode(kBKRunLoopDefaultMode, 0.01, true);
            }
            // A completion still to come must not find `done` gone.
            if (!done.load()) AbortPrePrerollMovie(doc->movie, kErrNone);
        }
        // The time is read again rather than reusing the value from before the wait, which can
        // last several seconds.
        PrerollMovie(doc->movie, GetMovieTime(doc->movie, nullptr), target);
        if (usePlayHints) SetMoviePlayHints(doc->movie, 0, kPlayHintStreaming);
        SetMovieRate(doc->movie, target);
        return kErrNone;
    }
    return MCDoAction(doc->controller, kMCActionPrerollAndPlay, ByValue(target));
}

// Shows the cursor and drops any pending countdown, then starts a new one if asked, so an instance
// has at most one such timer. With on false the cursor simply stays visible.
void SetUpHideCursorTimer(FSPInstance* g, bool on) {
    ShowCursor();
    if (g->hideCursorTimer) {
        // Invalidating stops the timer from firing; releasing then gives up the reference obtained
        // at creation.
        BKRunLoopTimerInvalidate(g->hideCursorTimer);
        BKRunLoopTimerRelease(g->hideCursorTimer);
        g->hideCursorTimer = nullptr;
    }
    if (!on) return;
    // An interval of 0 makes the timer fire once, three seconds from now. Each further mouse move
    // or key press replaces it, so the cursor vanishes after three quiet seconds.
    g->hideCursorTimer = BKRunLoopTimerCreate(BKAbsoluteTimeGetCurrent() + kHideCursorDelay, 0, HideTheCursor, g);
    BKRunLoopAddTimer(BKRunLoopGetCurrent(), g->hideCursorTimer, kBKRunLoopCommonModes);
}

namespace {

void IdleMovies(BKRunLoopTimerRef timer, void*) {
    FSPShared* shared = Shared();
    if (!shared) return;
    // The walk runs over a copy, so a change to the shared list meanwhile cannot upset the
    // iterators.
    const auto instances = shared->instances;
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        FSPInstance* g = *it;
        if (g->state != kVYPresentationPresenting) continue;
        for (auto d = g->docs.rbegin(); d != g->docs.rend(); ++d) {
            MovieDoc* doc = *d;
            // The flag governs just the controller's idle call; the test for the end below is made
            // either way.
            if (g->idle) MCIdle(doc->controller);
            // A movie that loops in either way has no end to wait for, and one without autoPlay is
            // not ended on its own.
            if (!doc->autoPlay || doc->looping || doc->palindrome) continue;
            const Fixed rate = GetMovieRate(doc->movie);
            // A stopped movie is at its end once its time reaches playEnd; a moving one is asked
            // directly. With a range of 600 to 1800, a movie paused at 900 keeps the presentation
            // open and one stopped at 1800 ends it.
            const bool atEnd = rate == 0 ? GetMovieTime(doc->movie, nullptr) >= doc->playEnd : IsMovieDone(doc->movie);
            if (atEnd) {
                // Must be set before the call: EndPresentation reads it to leave the movie stopped
                // instead of resuming the saved rate.
                doc->ended = 1;
                EndPresentation(g);
                // Nothing may follow: ending the last presentation has invalidated and released
                // the timer that would be set again below.
                return;
            }
        }
    }
    SInt32 until = 0;
    VYGetTimeUntilNextTask(&until, 1000);
    // At least 15 ms ahead, and no later than the timer's own interval.
    until = std::clamp<SInt32>(until, kMinimumRearmMilliseconds, static_cast<SInt32>(kIdleInterval * 1000));
    BKRunLoopTimerSetNextFireDate(timer, BKAbsoluteTimeGetCurrent() + until / 1000.0);
}

// Brings the idle timer forward when a movie needs service before its next date. The duration is
// in milliseconds and run loop dates in seconds, so 40 becomes 0.04.
void TaskNeededSoonerCallback(TimeValue duration, UInt32, void* timer) {
    BKRunLoopTimerSetNextFireDate(static_cast<BKRunLoopTimerRef>(timer), BKAbsoluteTimeGetCurrent() + duration / 1000.0);
}

// Records what EndPresentation puts back, and works out the range to play. It has to run before
// the movie gets a new port or box.
VYStatus SaveDocument(MovieDoc* doc) {
    ComponentInstance mc = doc->controller;
    VYStatus err = MCDoAction(mc, kMCActionGetPlayRate, &doc->savedRate);
    if (err != kErrNone) return err;
    GetMovieGWorld(doc->movie, &doc->savedPort, &doc->savedDevice);
    MCGetControllerPort(mc, &doc->savedControllerPort);
    GetMovieMatrix(doc->movie, &doc->savedMatrix);
    GetMovieBox(doc->movie, &doc->savedBox);
    Boolean flag = false;
    if ((err = MCDoAction(mc, kMCActionGetLooping, &flag)) != kErrNone) return err;
    doc->looping = flag;
    flag = false;
    if ((err = MCDoAction(mc, kMCActionGetLoopIsPalindrome, &flag)) != kErrNone) return err;
    doc->palindrome = flag;
    flag = false;
    if ((err = MCDoAction(mc, kMCActionGetPlayEveryFrame, &flag)) != kErrNone) return err;
    // Holds the play-every-frame setting. When it is on, the rate is read through the controller
    // both here and in EndPresentation, instead of with GetMovieRate.
    doc->rateFromController = flag;
    if (doc->rateFromController && (err = MCDoAction(mc, kMCActionGetPlayRate, &doc->savedRate)) != kErrNone) return err;
    const TimeValue duration = GetMovieDuration(doc->movie);
    doc->playStart = 0;
    doc->playEnd = duration;
    flag = false;
    const VYStatus selectionErr = MCDoAction(mc, kMCActionGetPlaySelection, &flag);
    if (selectionErr == kErrNone && flag) {
        TimeValue start = 0, length = 0;
        GetMovieSelection(doc->movie, &start, &length);
        // A selection of at least one unit narrows the range, so start 600 and length 1200 give
        // 600 to 1800. An empty selection is just a position and leaves the whole movie.
        if (start >= 0 && length >= 1) {
            doc->playStart = start;
            doc->playEnd = start + length;
        }
    }
    // Read before the hints and the active segment are altered below, so that EndPresentation can
    // tell the user's edits from changes made for the presentation.
    doc->wasChanged = HasMovieChanged(doc->movie);
    if (selectionErr != kErrNone) return selectionErr;
    SetMoviePlayHints(doc->movie, 0, kPlayHintAllowInterlace);
    if (doc->autoPlay) {
        SetMovieActiveSegment(doc->movie, doc->playStart, doc->playEnd - doc->playStart);
        const TimeValue now = GetMovieTime(doc->movie, nullptr);
        // A movie resting at the end of its range starts over from the beginning; otherwise it
        // goes on from where it stands, and playStart is moved there.
        if (now == doc->playEnd)
            SetMovieTimeValue(doc->movie, doc->playStart);
        else
            doc->playStart = now;
    }
    return kErrNone;
}

void InstallHandlers(FSPInstance* g) {
    InstallEventHandler(GetWindowEventTarget(g->window), WindowEventHandler, 12, kWindowEventTypes, g,
                        &g->windowHandler);
    FSPShared* shared = Shared();
    // The window handler belongs to one instance, while this one and the menu's are shared. They
    // are installed if absent and stay until the last presentation ends.
    if (!shared->appHandler)
        InstallEventHandler(GetApplicationEventTarget(), AppEventHandler, 4, kAppEventTypes, g, &shared->appHandler);
    if (!shared->menuHandler) {
        VYMenuHandle menu = nullptr;
        // An application without a 'hide' item gets no menu handler; the pointer stays null and
        // the next presentation looks again.
        if (VYFindMenuItemWithCommandID(kVYHideCommand, 1, &menu, nullptr) == kErrNone && menu)
            InstallEventHandler(GetMenuEventTarget(menu), MenuEventHandler, 1, kMenuEventTypes, g, &shared->menuHandler);
    }
}

}  // namespace

// Takes an instance from idle to presenting: checks the screens, saves the documents, opens or
// adopts the window, lays out the movie, installs the handlers and starts playback. The steps
// depend on each other in that order.
VYStatus BeginPresentation(FSPInstance* g) {
    if (!IsRegistered(g)) return kErrParam;
    FSPShared* shared = Shared();
    if (g->screens.empty()) g->screens.push_back(GetMainDevice());
    // The tests go from cheap to dependent: the handle must be non-null and on the device list
    // before its flags are read.
    for (GDHandle screen : g->screens)
        if (!screen || !OnDeviceList(screen) || !((*screen)->gdFlags & kScreenDeviceActive) || ScreenInUse(screen))
            return kErrSGDeviceCannot;
    if (!AnyPresenting()) {
        // The first presentation creates the idle timer for all of them. It is due at once, and
        // IdleMovies then chooses each following date itself.
        shared->idleTimer = BKRunLoopTimerCreate(BKAbsoluteTimeGetCurrent(), kIdleInterval, IdleMovies, nullptr);
        BKRunLoopAddTimer(BKRunLoopGetCurrent(), shared->idleTimer, kBKRunLoopCommonModes);
        VYInstallNextTaskNeededSoonerCallback(TaskNeededSoonerCallback, 1000, 0, shared->idleTimer);
    }
    for (MovieDoc* doc : g->docs)
        if (VYStatus err = SaveDocument(doc); err != kErrNone) return err;
    g->state = kVYPresentationStarting;
    Announce(g, kVYPresentationState);
    if (g->layout != kVYOneMovieLayout) return kErrUnimplemented;
    if (g->docs.size() != 1) return kErrInvalidMovie;
    MovieDoc* doc = g->docs.front();
    Rect movieRect{};
    // The size is needed to ask for the window, which may not exist yet, hence no window rectangle
    // here.
    GetMovieBoundsRectForSimplePresentation(g, &movieRect, nullptr);
    // A window that is already set is used as it is. fullScreenState then stays null, which tells
    // EndPresentation to erase that window instead of closing it.
    if (!g->window) {
        SInt32 flags = kVYFullScreenPlain;
        if (!doc->ptvs && ScreenIsAccelerated(g->screens.front())) flags |= kVYFullScreenAccelerated;
        SInt16 width = static_cast<SInt16>(Width(movieRect)), height = static_cast<SInt16>(Height(movieRect));
        // The mode that keeps the earlier size passes no width or height, so BeginFullScreen is
        // not asked for a particular size.
        const bool sized = g->mode != kVYPresentModeBefore;
        const VYStatus err = BeginFullScreen(&g->fullScreenState, g->screens.front(), sized ? &width : nullptr,
                                             sized ? &height : nullptr, &g->window, &g->background, flags);
        if (err != kErrNone) return err;
        Announce(g, kVYPresentationWindow);
    }
    if (g->level != 0) {
        if (!g->group) {
            CreateWindowGroup(9, &g->group);
            // In the background the group keeps its initial level; the activation handlers raise
            // it once the application comes to the front.
            if (IsFront()) SetWindowGroupLevel(g->group, g->level);
        }
        SetWindowGroup(g->window, g->group);
    }
    SetPortWindowPort(g->window);
    CGrafPtr port = GetWindowPort(g->window);
    // The movie must draw into the window before the resize below sets its box and has the
    // controller draw it.
    SetMovieGWorld(doc->movie, port, nullptr);
    DynamicallyResizePresentation(g, g->mode);
    HiliteWindow(g->window, true);
    MCSetControllerPort(doc->controller, reinterpret_cast<GrafPort*>(port));
    InstallHandlers(g);
    for (MovieDoc* d : g->docs) {
        // A slide show stays at rate 0 and moves on by the clicks that WindowEventHandler turns
        // into steps.
        if (!g->slideShow)
            PrerollAndPlayMovieDoc(d, true, false);
        else
            MCDoAction(d->controller, kMCActionPlay, ByValue(0));
    }
    // Set after the movies have started, because starting a streaming one may turn the run loop;
    // IdleMovies passes over an instance that is not yet presenting and so cannot end it halfway.
    g->state = kVYPresentationPresenting;
    Announce(g, kVYPresentationState);
    RgnHandle content = NewRgn();
    if (content) {
        // The region covers the window's content and produces the entered and exited events
        // AppEventHandler answers.
        GetWindowRegion(g->window, kWindowContentRgn, content);
        CreateMouseTrackingRegion(g->window, content, nullptr, 1, MouseTrackingRegionID{FourCC("full"), FourCC("scrn")},
                                  nullptr, nullptr, &g->trackingRegion);
        DisposeRgn(content);
    }
    SetUpHideCursorTimer(g, true);
    return kErrNone;
}

// Undoes BeginPresentation and gives the documents back their earlier state. An idle instance
// returns success, so a repeated call does no harm.
VYStatus EndPresentation(FSPInstance* g) {
    if (!IsRegistered(g)) return kErrParam;
    if (g->state == kVYPresentationIdleState) return kErrNone;
    FSPShared* shared = Shared();
    // Keeps IdleMovies away from this instance during the teardown, while its screens still count
    // as in use.
    g->state = kVYPresentationEnding;
    for (MovieDoc* doc : g->docs) {
        // Movie and controller return to their own ports before the window closes; otherwise they
        // would point at a port that is gone.
        SetMovieGWorld(doc->movie, doc->savedPort, doc->savedDevice);
        MCSetControllerPort(doc->controller, doc->savedControllerPort);
        // The box goes back directly: the controller's action 25 sets the grow-box bounds here.
        SetMovieBox(doc->movie, &doc->savedBox);
        // The matrix comes after the box, because setting a movie's box changes its matrix.
        SetMovieMatrix(doc->movie, &doc->savedMatrix);
        if (doc->skin) MCSetClip(doc->controller, nullptr, nullptr);
        MCMovieChanged(doc->controller, doc->movie);
        // Moving the box and ports may mark the movie as changed. The mark is cleared if it was
        // not there before, and kept if it was.
        if (!doc->wasChanged) ClearMovieChanged(doc->movie);
        Announce(g, kVYPresentationState);
    }
    SetUpHideCursorTimer(g, false);
    if (g->trackingRegion) ReleaseMouseTrackingRegion(g->trackingRegion);
    g->trackingRegion = nullptr;
    if (g->windowHandler) RemoveEventHandler(g->windowHandler);
    g->windowHandler = nullptr;
    if (g->fullScreenState) {
        // The window goes together with the full screen state, so the pointer is cleared before
        // the change is announced. The group is released after the window that was in it.
        EndFullScreen(g->fullScreenState, 0);
        g->fullScreenState = nullptr;
        g->window = nullptr;
        Announce(g, kVYPresentationWindow);
        if (g->group) ReleaseWindowGroup(g->group);
        g->group = nullptr;
    } else if (g->window) {
        // This window was there before the presentation, so it stays open and is just erased to
        // the background colour, with the port's own colour restored.
        CGrafPtr savedPort = nullptr;
        GDHandle savedDevice = nullptr;
        GetGWorld(&savedPort, &savedDevice);
        SetPortWindowPort(g->window);
        RGBColor back{};
        GetBackColor(&back);
        RGBBackColor(&g->background);
        Rect bounds{};
        GetPortBounds(GetWindowPort(g->window), &bounds);
        EraseRect(&bounds);
        RGBBackColor(&back);
        SetGWorld(savedPort, savedDevice);
    }
    // AnyPresenting would not do here: this instance is still in the ending state and would count
    // itself.
    bool onlyOne = true;
    for (FSPInstance* other : shared->instances)
        if (other != g && other->state != kVYPresentationIdleState) onlyOne = false;
    if (onlyOne) {
        if (shared->idleTimer) {
            // The callback holds the timer's bare pointer, so it has to be removed before the
            // timer is released.
            VYUninstallNextTaskNeededSoonerCallback(TaskNeededSoonerCallback, shared->idleTimer);
            BKRunLoopTimerInvalidate(shared->idleTimer);
            BKRunLoopTimerRelease(shared->idleTimer);
            shared->idleTimer = nullptr;
        }
        if (shared->appHandler) RemoveEventHandler(shared->appHandler);
        if (shared->menuHandler) RemoveEventHandler(shared->menuHandler);
        shared->appHandler = shared->menuHandler = nullptr;
    }
    for (MovieDoc* doc : g->docs) {
        if (!doc->ended) {
            Fixed rate = 0;
            if (doc->rateFromController)
                MCDoAction(doc->controller, kMCActionGetPlayRate, &rate);
            else
                rate = GetMovieRate(doc->movie);
            // A palindrome movie changes the sign of its rate at each turn, so saved 1.0 and
            // current -1.0 count as equal and playback is not disturbed. For other movies the two
            // must match exactly.
            const bool differs = doc->palindrome ? doc->savedRate != rate && doc->savedRate != -rate
                                                 : doc->savedRate != rate;
            if (differs) MCDoAction(doc->controller, kMCActionPrerollAndPlay, ByValue(doc->savedRate));
        } else {
            // A movie that ran to its end stays stopped, and the flag is cleared for the next
            // presentation.
            MCDoAction(doc->controller, kMCActionPlay, ByValue(0));
            doc->ended = 0;
        }
    }
    // Idle comes last: from here the screens are free for another instance.
    g->state = kVYPresentationIdleState;
    Announce(g, kVYPresentationState);
    return kErrNone;
}

}  // namespace misc::fullscreen
