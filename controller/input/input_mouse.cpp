// The controller's mouse: the public entries that wrap raw input into actions (MCClick, MCKey,
// MCAdjustCursor, MCHandleEvent), the host view's coordinate and button callbacks, and the clicks
// in the control bar (action 5), each part tracked until the button is released.
//
// Every tracking loop holds the record and tests `validity` after each action it sends: a filter or
// a wired action may close the controller in the middle of a loop, and then the loop returns at
// once without touching the record again.
#include "controller/input/input.h"

#include <algorithm>

#include "controller/common/std_bar.h"
#include "controller/common/std_input_hooks.h"
#include "controller/wired/events/wired_events.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "host/text/script_manager.h"
#include "host/threads/time.h"

namespace {

// Turns mouse presses, keys and cursor moves into event records sent as actions, and runs the
// press loops for the control bar. A mouse-down action comes back through RouteMouse, which offers
// it to doControllerClick and passes it to the movie only when the bar declines. Buttons share
// trackPtInRect, which sends one action inside the part and may send another on leaving it. The
// loops read the pointer and button through GetViewMouse and GetViewMouseState, so a host that
// installed callbacks steers them in its own coordinates.
constexpr UInt16 kCommand = 0x100, kShift = 0x200, kOption = 0x800, kControl = 0x1000;
// The purposes GetViewMouse is asked with: below 100 the movie's view, else the controller's.
constexpr SInt32 kPurposeBarTracking = 101;

void* AsParam(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

// The port made current for the length of a block, put back on every way out.
class PortScope {
  public:
    // A null port leaves the current one in place; the destructor still puts back what was current
    // at construction.
    explicit PortScope(GrafPtr port) {
        GetPort(&saved_);
        if (port) SetPort(port);
    }
    ~PortScope() { SetPort(saved_); }
    PortScope(const PortScope&) = delete;
    PortScope& operator=(const PortScope&) = delete;

  private:
    GrafPtr saved_ = nullptr;
};

// Holds the record for a block; `alive()` answers whether the controller is still open.
class Hold {
  public:
    // The hold keeps the record readable after the controller closes, which is what lets `alive()`
    // be asked at all. ClickStep, ClickPlay and ClickCustom test StdPlayerValid with no hold of
    // their own and rely on the one doControllerClick keeps around them.
    explicit Hold(StdPlayerInstance* r) : r_(r) { StdPlayerHold(r_); }
    ~Hold() { StdPlayerRelease(r_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool alive() const { return StdPlayerValid(r_); }

  private:
    StdPlayerInstance* r_;
};

// The modifier keys held now, without sampling the keyboard again: a pass of a tracking loop reads
// the mouse and the button once, and the actions it sends read the keys themselves.
UInt32 HeldModifiers(StdPlayerInstance* r) {
    return r->noUserInput ? 0 : GetCurrentKeyModifiers();
}

SInt16 PartOf(StdPlayerInstance* r, Point where) {
    return getControllerPart(r, where);
}

// An action inside trackPtInRect: the busy state (a pre-preroll, a wait for playability) is
// cancelled instead of a play at a non-zero rate being sent.
void FireInside(StdPlayerInstance* r, SInt16 action, void* param) {
    // A null param is rate 0, a stop, and goes straight through. With a rate, a press during
    // either wait only ends that wait; both blocks run when both are set, and the play is not
    // sent.
    if (action == kMCActionPrerollAndPlay && param != nullptr && (r->prerolling || r->waitingForPlayable)) {
        if (r->prerolling) {
            if (r->movie) AbortPrePrerollMovie(r->movie, kErrUserCanceled);
            r->prerolling = 0;
            RedrawPlayButton(r);
            setupNextIdleTimeStdPlayer(r);
        }
        if (r->waitingForPlayable) {
            r->waitingForPlayable = 0;
            r->autoPlayMode = 0;
            RedrawPlayButton(r);
            setupNextIdleTimeStdPlayer(r);
        }
        return;
    }
    internalDoAction(r, action, param);
}

// Shows the part pressed or not at once.
void ShowPressed(StdPlayerInstance* r, SInt16 part, bool pressed) {
    // The pressed look lasts only for this immediate redraw; resetting the state afterwards keeps
    // later redraws of other parts from coming out pressed.
    r->barDrawState = pressed ? 1 : 0;
    updateControllerPart(r, part, true);
    if (StdPlayerValid(r)) r->barDrawState = 0;
}

// A step button (d = -1 backwards, 1 forwards).
void ClickStep(StdPlayerInstance* r, SInt16 part, SInt32 d, const EventRecord* e) {
    const UInt16 mods = e->modifiers;
    // Control is tested before the stop below, so scratching starts without a stop being sent from
    // here.
    if (mods & kControl) {
        trackScratcher(r, part, e->where);
        return;
    }
    // The movie is stopped before any step, jump or play at rate 1 begins. The stop is itself an
    // action, so the record is tested after it.
    internalDoAction(r, kMCActionPlay, AsParam(0));
    if (!StdPlayerValid(r)) return;
    if (mods & kCommand) {
        const UInt8 savedEveryFrame = r->playEveryFrame;
        // With Option the direction is stored as a byte: 1 forwards, 255 for -1 backwards. Without
        // it the field is 0, which also turns on the repeat in the call below.
        r->playEveryFrame = (mods & kOption) ? static_cast<UInt8>(d) : 0;
        if ((mods & kShift) && EditingAllowed(r)) checkPlayAndSelect(r, mods);
        // The rate is 16.16 fixed point, so d = -1 gives -0x10000, or -1.0. Leaving the button
        // sends rate 0; releasing inside sends nothing more, so the movie plays on.
        const bool inside = trackPtInRect(r, part, kMCActionPrerollAndPlay, AsParam(d * 0x10000), kMCActionPlay,
                                          AsParam(0), e->where, r->playEveryFrame == 0, false, false);
        if (!StdPlayerValid(r)) return;
        if (inside) RedrawPlayButton(r);
        else r->playEveryFrame = savedEveryFrame;
        setupNextIdleTimeStdPlayer(r);
        return;
    }
    // Option alone jumps to `to` while the pointer is inside and back to `from` when it leaves.
    // Both records are locals, which works because the tracking ends before this block returns.
    if ((mods & kOption) && !(mods & kShift)) {
        TimeRecord from{}, to{};
        tabbingSetup(r, d, &from, &to);
        trackPtInRect(r, part, kMCActionGoToTime, &to, kMCActionGoToTime, &from, e->where, false, false, false);
        return;
    }
    // Shift counts 1 and Option 2. Option alone has returned above, so the value here is 0, 1 or
    // 3; it stays set for every repeated step and is cleared after the release.
    r->stepModifiers = static_cast<SInt16>(((mods & kShift) ? 1 : 0) + ((mods & kOption) ? 2 : 0));
    trackPtInRect(r, part, kMCActionStep, AsParam(d), 0, nullptr, e->where, true, false, true);
    if (StdPlayerValid(r)) r->stepModifiers = 0;
}

void ClickPlay(StdPlayerInstance* r, const EventRecord* e) {
    // Read before any action is sent, since it picks the direction of the whole press. When
    // playing, the actions are swapped: pressing stops the movie, dragging off the button starts
    // it again at the preferred rate, and dragging back stops it once more.
    const bool playing = r->rate != 0;
    r->shownPlayState = r->playState;
    r->stateFlags |= kStateTrackingLoop;
    if ((e->modifiers & kShift) && EditingAllowed(r)) checkPlayAndSelect(r, e->modifiers);
    const bool inside = trackPtInRect(r, kBarPartPlay, kMCActionPrerollAndPlay, AsParam(r->preferredRate),
                                      kMCActionPlay, AsParam(0), e->where, false, playing, false);
    if (!StdPlayerValid(r)) return;
    r->stateFlags &= ~kStateTrackingLoop;
    if (inside) updateControllerPart(r, kBarPartPlay, true);
}

void ClickCustom(StdPlayerInstance* r, const EventRecord* e) {
    r->customButtonPressed = 1;
    r->barDrawState = 1;
    updateControllerPart(r, kBarPartCustom, true);
    if (!StdPlayerValid(r)) return;
    // Sent once on the press, without waiting for the release. The button is drawn pressed for as
    // long as the action takes, and the record is tested before it is drawn up again.
    internalDoAction(r, kMCActionCustomButtonClick, const_cast<EventRecord*>(e));
    if (!StdPlayerValid(r)) return;
    r->customButtonPressed = 0;
    r->barDrawState = 0;
    updateControllerPart(r, kBarPartCustom, true);
}

// Action 5: the bar first, then the movie.
UInt32 RouteMouse(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = action == kMCActionMouseDown;
    // A mouse-down without a record still counts as handled, with the answer 0.
    if (!*handled || !param) return 0;
    const auto* e = static_cast<const EventRecord*>(param);
    Hold hold(r);
    if (doControllerClick(r, e)) return 1;
    // A controller that closed during the bar's turn must not reach doMovieClick, which reads the
    // record; the click counts as taken.
    if (!hold.alive()) return 1;
    return doMovieClick(r, e);
}

}  // namespace

// ---- The view's mouse ----

void GetViewMouse(StdPlayerInstance* r, SInt32 purpose, Point* out) {
    *out = Point{0, 0};
    if (r->viewTranslationProc) {
        auto proc = reinterpret_cast<MCViewTranslationProcPtr>(r->viewTranslationProc);
        // Purpose 101, the bar's tracking, asks for controller coordinates; the badge's 20 asks
        // for the movie's.
        SInt32 kind = purpose < 100 ? kMCViewMovie : kMCViewController;
        proc(kMCViewMouse, &kind, out, r->viewTranslationRefCon);
        return;
    }
    // With user input off and no callback the point stays at (0, 0). Otherwise GetMouse answers in
    // the current port's coordinates, so the caller must have set the right port first.
    if (r->noUserInput) return;
    GetMouse(out);
}

bool GetViewMouseState(StdPlayerInstance* r, SInt32 query) {
    // The host's callback answers both queries and skips the one-tick delay, so the pace of a
    // tracking loop is then up to the callback.
    if (r->mouseStateProc) {
        auto proc = reinterpret_cast<MCMouseStateProcPtr>(r->mouseStateProc);
        Boolean down = false;
        proc(query, &down, r->mouseStateRefCon);
        return down != 0;
    }
    if (query == kMCMouseStillDown) {
        // A pass of a tracking loop lasts a tick; a poll script's samples carry their own ticks.
        if (!VYInPollMode()) Delay(1, nullptr);
        return VYTrackStillDown();
    }
    if (query == kMCMouseButtonDown) return Button();
    return false;
}

// ---- Tracking a part ----

bool trackPtInRect(StdPlayerInstance* r, SInt16 part, SInt16 insideAction, void* insideParam, SInt16 outsideAction,
                   void* outsideParam, Point start, bool repeat, bool swap, bool slowRepeat) {
    // Only the actions trade places; the part is still drawn pressed while the pointer is inside.
    if (swap) {
        std::swap(insideAction, outsideAction);
        std::swap(insideParam, outsideParam);
    }
    Hold hold(r);
    saveClip(r);
    bool wasInside = false, shown = false, repeatArmed = false;
    UInt32 repeatTime = 0;
    Point pt = start;
    for (;;) {
        // Returns taken on a closed controller leave pressedPart and the clip alone, since
        // restoring them would touch the record.
        if (!hold.alive()) return shown;
        const UInt32 now = TickCount();
        // Read again on each pass, because an action sent by the loop may have moved the parts.
        const Rect rect = r->partRects[part];
        const bool inside = PtInRect(pt, &rect);
        r->pressedPart = inside ? part : 0;
        if (inside != wasInside) {
            shown = !shown;
            ShowPressed(r, part, shown);
            if (!hold.alive()) return shown;
        }
        if (inside) {
            // Entering the part fires at once, on every re-entry too. The signed difference keeps
            // the repeat right when the tick count wraps: now = 5 and repeatTime = 0xFFFFFFFF give
            // 6, which is due.
            if (!wasInside || (repeat && repeatArmed && static_cast<SInt32>(now - repeatTime) >= 0)) {
                FireInside(r, insideAction, insideParam);
                if (!hold.alive()) return shown;
                const UInt32 dbl = GetDblTime();
                // The wait in ticks until the next repeat: a double-click time of 30 gives 23. The
                // floor of 9 keeps the unsigned subtraction from wrapping and the wait at 2 or
                // more.
                repeatTime = now + (slowRepeat ? std::max<UInt32>(dbl, 9) - 7 : 2);
                repeatArmed = true;
            }
        } else if (wasInside && outsideAction != 0) {
            internalDoAction(r, outsideAction, outsideParam);
            if (!hold.alive()) return shown;
        }
        wasInside = inside;
        // Idling here keeps the movie and controller served while the loop holds control.
        internalDoAction(r, kMCActionIdle, AsParam(static_cast<intptr_t>(HeldModifiers(r))));
        if (!hold.alive()) return shown;
        GetViewMouse(r, kPurposeBarTracking, &pt);
        // The point read in the pass that sees the release is not tested; the answer is where the
        // pointer was in the pass before.
        if (!GetViewMouseState(r, kMCMouseStillDown)) break;
        if (!hold.alive()) return shown;
    }
    if (!hold.alive()) return shown;
    r->pressedPart = 0;
    if (shown) ShowPressed(r, part, false);
    if (!hold.alive()) return wasInside;
    restoreClip(r);
    return wasInside;
}

// ---- Clicks in the bar ----

bool doControllerClick(StdPlayerInstance* r, const EventRecord* e) {
    if (!r->visible) return false;
    if (r->controllerClip && !PtInRgn(e->where, r->controllerClip)) return false;
    // Declared before the port scope, so the port is put back first and the record let go last.
    Hold hold(r);
    PortScope port(r->controllerPort);
    Rect bar{};
    calculateControllerBounds(r, &bar);
    if (!PtInRect(e->where, &bar)) return false;
    switch (PartOf(r, e->where)) {
        case kBarPartVolume:
            if (r->hasSound) doVolumePopUp(r, e->where, e->modifiers);
            break;
        case kBarPartPlay: ClickPlay(r, e); break;
        case kBarPartThumb:
        case kBarPartSlider:
            if (!r->hasNotiTrack && !r->sliderTooSmall) trackCurrentTime(r, e->where, e->modifiers);
            break;
        case kBarPartStepBack: ClickStep(r, kBarPartStepBack, -1, e); break;
        case kBarPartStepForward: ClickStep(r, kBarPartStepForward, 1, e); break;
        case kBarPartGrowBox: trackAndGrowController(r, e->where, e->modifiers); break;
        case kBarPartChapters: doChapterPopUpClick(r, e->where, e->modifiers); break;
        case kBarPartCustom: ClickCustom(r, e); break;
        // Any click within the bar's bounds is consumed, even on a part that does nothing, such as
        // the volume button of a movie without sound; it never falls through to the movie.
        default: break;
    }
    return true;
}

// ---- Public entries ----

SInt32 StdClick(StdPlayerInstance* r, GrafPort* window, Point where, UInt32 when, SInt32 modifiers) {
    if (window) {
        // A click in a window that is not highlighted is left unhandled. A null window skips this
        // test.
        WindowRef w = GetWindowFromPort(reinterpret_cast<CGrafPtr>(window));
        if (w && !IsWindowHilited(w)) return 0;
    }
    EventRecord e{};
    e.what = kMouseDown;
    e.message = reinterpret_cast<uintptr_t>(window);
    e.when = when;
    e.where = where;
    e.modifiers = static_cast<uint16_t>(modifiers);
    return static_cast<SInt32>(internalDoAction(r, kMCActionMouseDown, &e));
}

SInt32 StdKey(StdPlayerInstance* r, UInt32 key, SInt32 modifiers) {
    EventRecord e{};
    // Only the key and the modifiers are filled in; the other fields stay zero, so the action
    // number alone tells that this is a key.
    e.message = key;
    e.modifiers = static_cast<uint16_t>(modifiers);
    return static_cast<SInt32>(internalDoAction(r, kMCActionKey, &e));
}

VYStatus StdAdjustCursor(StdPlayerInstance* r, GrafPort* window, Point where, SInt32 modifiers) {
    EventRecord e{};
    e.what = kNullEvent;
    e.message = reinterpret_cast<uintptr_t>(window);
    e.when = TickCount();
    e.where = where;
    e.modifiers = static_cast<uint16_t>(modifiers);
    internalDoAction(r, kMCActionAdjustCursor, &e);
    return kErrNone;
}

VYStatus StdHandleEvent(StdPlayerInstance* r, OSType kind, void* event, UInt32 viewCode) {
    // Needs an installed view translation callback; without one even a valid event is refused.
    if (!r->viewTranslationProc || !event) return kErrParam;
    EventRecord e{};
    const bool reference = kind == kMCEventKindReference;
    if (kind == kMCEventKindRecord) {
        e = *static_cast<const EventRecord*>(event);
    } else if (reference) {
        // Stays set through the conversion and the handling, and goes back to 0 when either is
        // done. Events passed as records leave it untouched.
        r->viewCode = viewCode;
        if (!ConvertEventRefToEventRecord(static_cast<EventRef>(event), &e)) {
            r->viewCode = 0;
            return kErrEventNotHandled;
        }
    } else {
        return kErrEventNotHandled;
    }
    Hold hold(r);
    ++r->handleEventDepth;
    const SInt32 taken = StdIsPlayerEvent(r, &e);
    // A controller closed by its own event still reports whether the event was taken, but the
    // depth and view code are left as they are.
    if (!hold.alive()) return taken ? kErrNone : kErrEventNotHandled;
    --r->handleEventDepth;
    if (reference) r->viewCode = 0;
    return taken ? kErrNone : kErrEventNotHandled;
}

VYStatus StdSetViewTranslationCallback(StdPlayerInstance* r, MCViewTranslationProcPtr proc, RefConType refCon) {
    // Passing null brings back the default path: GetMouse in GetViewMouse and GlobalToLocal in
    // StdTranslatePointInView.
    r->viewTranslationProc = reinterpret_cast<void*>(proc);
    r->viewTranslationRefCon = refCon;
    return kErrNone;
}

VYStatus StdTranslatePointInView(StdPlayerInstance* r, SInt32 selector, SInt32* viewKind, Point* point) {
    if (!point) return kErrParam;
    if (r->viewTranslationProc) {
        auto proc = reinterpret_cast<MCViewTranslationProcPtr>(r->viewTranslationProc);
        // A caller that passes no kind gets the controller's view; otherwise the callback may
        // change the kind, and the change is handed back.
        SInt32 kind = viewKind ? *viewKind : kMCViewController;
        proc(selector, &kind, point, r->viewTranslationRefCon);
        if (viewKind) *viewKind = kind;
        return kErrNone;
    }
    // Without a callback the selector and kind are ignored, and the point is taken as global and
    // converted to the current port.
    GlobalToLocal(point);
    return kErrNone;
}

VYStatus StdSetMouseStateCallback(StdPlayerInstance* r, MCMouseStateProcPtr proc, RefConType refCon) {
    r->mouseStateProc = reinterpret_cast<void*>(proc);
    r->mouseStateRefCon = refCon;
    return kErrNone;
}

void InputInstallMouseRoutes() {
    // Only mouse-down is routed here; the key and cursor actions sent above are not handled by
    // RouteMouse.
    SetStdActionRoute(kMCActionMouseDown, RouteMouse);
}
