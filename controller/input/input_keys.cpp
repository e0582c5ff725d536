// The controller's key commands (action 6) and MCIsPlayerEvent's routing of events to actions.
#include "controller/input/input.h"

#include <algorithm>
#include <vector>

#include "controller/common/std_bar.h"
#include "controller/common/std_key_focus.h"
#include "controller/common/std_input_hooks.h"
#include "controller/wired/events/wired_events.h"
#include "host/dialogs/windows.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// StdIsPlayerEvent sorts the application's events by kind: keys become controller actions, clicks
// go to nested controllers first and then to MCClick, and the answer says whether the event was
// taken. The key action comes back through RouteKey, which InputInstallRoutes registers, to
// doKeyDown. There wired objects have the first say, then Tab moves the focus, and the
// controller's own commands come last. Commands work largely by sending further actions, and those
// can close the controller, so the record is held and its validity tested again along the way.
constexpr UInt16 kCommand = 0x100, kShift = 0x200, kOption = 0x800;

void* AsParam(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

UInt32 Idle(StdPlayerInstance* r) {
    return internalDoAction(r, kMCActionIdle, AsParam(static_cast<intptr_t>(CurrentModifiers(r))));
}

// The focused object and the movie's wired key handlers: true when one took the key.
bool WiredKey(StdPlayerInstance* r, const EventRecord* e) {
    if (!r->focusTrack) return false;
    Media m = GetTrackMedia(r->focusTrack);
    ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
    Boolean handled = false;
    // The track's media handler is asked before the wired actions. It may close the controller,
    // hence the validity test that follows.
    if (h && MediaMCIsPlayerEvent(h, e, &handled) == kErrNone && handled) return true;
    if (!StdPlayerValid(r) || !r->focusRefCon || !r->hasWiredActions || r->noWiredActions) return false;
    VYEventRecord event{};
    stuffVYEventRecord(r, &event, kVYEventKey, e->where);
    // The character is the message's low byte and the key code the one above it: 0x3120 gives 0x20
    // and 0x31.
    event.param1 = static_cast<UInt32>(e->message & 0xFF);
    event.param2 = e->modifiers;
    event.param3 = static_cast<UInt32>((e->message >> 8) & 0xFF);
    return sendVYEventToRefCon(r, r->focusTrack, r->focusRefCon, &event) == kErrEventConsumed;
}

// The key-focus track after (or before) `from` in compositing order; the first (last) for none.
Track NextFocusTrack(Movie movie, Track from, bool backwards) {
    std::vector<Track> order = StdTracksInCompositingOrder(movie);
    if (backwards) std::reverse(order.begin(), order.end());
    auto it = order.begin();
    if (from) {
        // A track missing from the list leaves the search at its end, so the answer is null and
        // not the first track.
        it = std::find(order.begin(), order.end(), from);
        if (it != order.end()) ++it;
    }
    for (; it != order.end(); ++it)
        if (StdIsKeyFocusTrack(*it)) return *it;
    return nullptr;
}

// Tab: the next (shift: the previous) object that takes the focus, from the focus or from the
// first (last) key-focus track; true when the focus moved.
bool TabFocus(StdPlayerInstance* r, bool backwards) {
    if (!r->movie) return false;
    Track track = r->focusTrack;
    RefConType ref = r->focusRefCon;
    if (!track) {
        track = NextFocusTrack(r->movie, nullptr, backwards);
        ref = 0;
    }
    // Each track is asked until it names no more objects; the walk visits every track once.
    for (SInt32 guard = GetMovieTrackCount(r->movie) + 1; track && guard > 0; --guard) {
        Media m = GetTrackMedia(track);
        ComponentInstance h = m ? GetMediaHandler(m) : nullptr;
        // `next` goes in as the current object, 0 for none yet, and comes back as the one to
        // focus. When the walk runs out of tracks it does not wrap round: Tab then counts as
        // unhandled and is left to the application.
        RefConType next = ref;
        if (h && MediaNavigateTargetRefCon(h, backwards ? 1 : 0, &next) == kErrNone && next)
            return switchFocusRefConAndTrack(r, track, next);
        track = NextFocusTrack(r->movie, track, backwards);
        ref = 0;
    }
    return false;
}

UInt32 Volume(StdPlayerInstance* r, UInt16 modifiers, bool up) {
    if (!r->movie) return 0;
    // With the default step of 64, full volume (0x100) is four presses away from silence; option
    // makes the step 4096, which reaches either limit in one press.
    SInt32 step = r->volumeStep ? r->volumeStep : 64;
    if (modifiers & kOption) step *= 64;
    const SInt32 ceiling = (modifiers & kShift) ? 0x300 : 0x100;
    SInt32 v = GetMovieVolume(r->movie) + (up ? step : -step);
    if (v < 0) v = 0;
    if (v > ceiling) v = ceiling;
    internalDoAction(r, kMCActionSetVolume, AsParam(v));
    return 1;
}

UInt32 PlayOrPause(StdPlayerInstance* r, UInt16 modifiers) {
    // The order matters: a running movie is stopped, a start still prerolling or waiting is called
    // off, and only when none of these holds does play begin.
    if (r->rate != 0) {
        internalDoAction(r, kMCActionPrerollAndPlay, AsParam(0));
        return 1;
    }
    if (r->prerolling) {
        if (r->movie) AbortPrePrerollMovie(r->movie, kErrUserCanceled);
        r->prerolling = 0;
        RedrawPlayButton(r);
        setupNextIdleTimeStdPlayer(r);
        if (r->waitingForPlayable) {
            r->waitingForPlayable = 0;
            RedrawPlayButton(r);
            setupNextIdleTimeStdPlayer(r);
        }
        r->autoPlayMode = 0;
        return 1;
    }
    if (r->waitingForPlayable) {
        r->waitingForPlayable = 0;
        RedrawPlayButton(r);
        setupNextIdleTimeStdPlayer(r);
        r->autoPlayMode = 0;
        return 1;
    }
    if (r->preferredRate != 0) checkPlayAndSelect(r, modifiers);
    internalDoAction(r, kMCActionPrerollAndPlay, AsParam(r->preferredRate));
    return 1;
}

// Option-arrow: the movie goes to the target, a playing movie stopped first and played on after.
UInt32 Jump(StdPlayerInstance* r, bool forwards) {
    TimeRecord from{}, to{};
    tabbingSetup(r, forwards ? 1 : -1, &from, &to);
    // Read before the stop, since the play action with 0 changes it; the movie later resumes at
    // this rate, direction included. The target was fixed above from the time of the key press.
    const Fixed rate = r->rate;
    if (rate != 0) {
        internalDoAction(r, kMCActionPlay, AsParam(0));
        if (!StdPlayerValid(r)) return 1;
    }
    internalDoAction(r, kMCActionGoToTime, &to);
    if (rate != 0 && StdPlayerValid(r)) internalDoAction(r, kMCActionPrerollAndPlay, AsParam(rate));
    return 1;
}

UInt32 Arrow(StdPlayerInstance* r, UInt16 modifiers, bool forwards) {
    // Command is tested first, so it plays in the arrow's direction whatever else is held; option
    // without shift jumps; the rest step by one.
    if (modifiers & kCommand) {
        if (modifiers & kShift) checkPlayAndSelect(r, modifiers);
        if (r->rate != 0 && r->movie) {
            SetMovieRate(r->movie, 0);
            if (r->hasPrlpTrack) internalDoAction(r, kMCActionPlay, AsParam(0));
            if (!StdPlayerValid(r)) return 1;
        }
        const Fixed rate = forwards ? r->preferredRate : -r->preferredRate;
        internalDoAction(r, kMCActionPrerollAndPlay, AsParam(rate));
        return 1;
    }
    if ((modifiers & kOption) && !(modifiers & kShift)) return Jump(r, forwards);
    // 1 for shift, 3 with option as well. The value lasts only for the step and the idle pass
    // after it, and is cleared so that later steps do not inherit it.
    if (modifiers & kShift) r->stepModifiers = static_cast<SInt16>(1 + ((modifiers & kOption) ? 2 : 0));
    internalDoAction(r, kMCActionStep, AsParam(forwards ? 1 : -1));
    if (StdPlayerValid(r)) Idle(r);
    if (StdPlayerValid(r)) r->stepModifiers = 0;
    return 1;
}

UInt32 RouteKey(StdPlayerInstance* r, SInt16 action, void* param, bool* handled) {
    *handled = action == kMCActionKey;
    return *handled ? doKeyDown(r, static_cast<const EventRecord*>(param)) : 0;
}

}  // namespace

void tabbingSetup(StdPlayerInstance* r, SInt32 direction, TimeRecord* from, TimeRecord* to) {
    const UInt32 now = static_cast<UInt32>(r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime);
    SInt16 c = 0;
    if (r->chapterMode == 1 && r->chapterCount > 0) c = getCurrentChapterNumber(r);
    TimeValue s = 0, d = 0;
    // The comma fills s and d before d is tested; an empty selection offers no edges to stop at.
    const bool selection = r->movie && EditingAllowed(r) && (GetMovieSelection(r->movie, &s, &d), d != 0);
    const UInt32 su = static_cast<UInt32>(s), eu = static_cast<UInt32>(s + d);
    auto chapterStart = [&](SInt16 chapter) {
        TimeRecord t{};
        getChapterTime(r, &t, chapter);
        return static_cast<UInt32>(WideToInt64(t.value));
    };
    UInt32 target = 0;
    if (direction > 0) {
        // With chapters at 0, 600 and 1200 and the time at 700, the target is 1200; a selection
        // from 800 to 1000 pulls it in to 800. From the last chapter, or without chapters, it is
        // the duration.
        target = (c != 0 && c < r->chapterCount) ? chapterStart(static_cast<SInt16>(c + 1))
                                                 : static_cast<UInt32>(r->duration);
        if (selection) {
            if (now < eu && eu < target) target = eu;
            if (now < su && su < target) target = su;
        }
    } else {
        if (c > 1) {
            // The start of the current chapter or, when already there, of the one before: with the
            // same chapters 700 goes to 600, and 600 to 0. In chapter 1 the target stays 0.
            target = chapterStart(c);
            if (target == now) target = chapterStart(static_cast<SInt16>(c - 1));
        }
        if (selection) {
            if (target < su && su < now) target = su;
            if (target < eu && eu < now) target = eu;
        }
    }
    const auto scale = static_cast<VYTimeScale>(r->timeScale);
    *from = TimeRecord{Int64ToWide(static_cast<SInt64>(now)), scale, nullptr};
    *to = TimeRecord{Int64ToWide(static_cast<SInt64>(target)), scale, nullptr};
}

UInt32 doKeyDown(StdPlayerInstance* r, const EventRecord* e) {
    if (!e || !r->keysEnabled || !r->active) return 0;
    // Held because a wired script or an action may close the controller while this call is still
    // using the record.
    StdPlayerHold(r);
    UInt32 result = 0;
    const UInt8 key = static_cast<UInt8>(e->message & 0xFF);
    const UInt16 mods = e->modifiers;
    if (WiredKey(r, e)) {
        result = 1;
    } else if (StdPlayerValid(r) && key == kKeyTab && TabFocus(r, (mods & kShift) != 0)) {
        result = 1;
    } else if (!StdPlayerValid(r) || r->controllerKeysDisabled) {
        // The controller's keys can be off while wired objects and Tab still work, because this
        // test comes after both.
        result = 0;
    } else {
        switch (key) {
            case kKeyUpArrow: result = Volume(r, mods, true); break;
            case kKeyDownArrow: result = Volume(r, mods, false); break;
            case kKeyEscape:
                if ((mods & kShift) && EditingAllowed(r)) {
                    // Shift-escape empties the selection; zero is the same in any time scale, so 1
                    // will do. Plain escape is left unhandled.
                    TimeRecord zero{Int64ToWide(0), 1, nullptr};
                    internalDoAction(r, kMCActionSetSelectionDuration, &zero);
                    result = 1;
                }
                break;
            case kKeyLeftArrow: result = Arrow(r, mods, false); break;
            case kKeyRightArrow: result = Arrow(r, mods, true); break;
            case kKeyReturn:
            case kKeySpace:
            case kKeyOptionSpace: result = PlayOrPause(r, mods); break;
            case kKeyPeriod:
                internalDoAction(r, kMCActionPlay, AsParam(0));
                result = 1;
                break;
            default: break;
        }
    }
    StdPlayerRelease(r);
    return result;
}

SInt32 StdIsPlayerEvent(StdPlayerInstance* r, const EventRecord* e) {
    if (!StdPlayerValid(r) || !e) return 0;
    // Modifiers kept from a click in the menu bar must outlive the events that arrive while the
    // menu is open, so they are cleared only outside tracking.
    if (!r->menuTracking) r->menuModifiers = 0;
    switch (e->what) {
        case 0:
            internalDoAction(r, kMCActionIdle, AsParam(static_cast<intptr_t>(e->message)));
            return 0;
        case 1: {
            // Only 1 or an answer with bit 0x8 ends the routing here; another value lets this
            // controller try the click itself.
            if (const SInt32 nested = passEventToNestedControllers(r, e); nested == 1 || (nested & 0x8)) return nested;
            if (!StdPlayerValid(r)) return 0;
            // With a callback the application knows the view: it translates the point, and the
            // message is passed on as the port, so no window is looked up.
            if (r->viewTranslationProc) {
                Point p = e->where;
                SInt32 kind = static_cast<SInt32>(r->viewCode);
                reinterpret_cast<MCViewTranslationProcPtr>(r->viewTranslationProc)(kMCViewGlobalToLocal, &kind, &p,
                                                                                   r->viewTranslationRefCon);
                r->menuModifiers = e->modifiers;
                return MCClick(r->target, reinterpret_cast<GrafPort*>(e->message), p, e->when, e->modifiers);
            }
            WindowRef window = nullptr;
            const SInt16 part = FindWindow(e->where, &window);
            if (window && (part == 2 || part == kInContent || part == kInGrow)) {
                GrafPtr saved = nullptr;
                GetPort(&saved);
                GrafPort* port = GetWindowPort(window);
                // GlobalToLocal works in the current port, so the window's port is set before the
                // conversion and stays set for the click.
                SetPort(port);
                Point p = e->where;
                GlobalToLocal(&p);
                const SInt32 answer = MCClick(r->target, port, p, e->when, e->modifiers);
                SetPort(saved);
                return answer;
            }
            // A click in the menu bar or on the desk keeps its modifiers for the edit menu.
            if (part == kInDesk || part == kInMenuBar) r->menuModifiers = e->modifiers;
            return 0;
        }
        case 2: {
            Point p = e->where;
            if (r->viewCode != 0 && r->viewTranslationProc) {
                SInt32 kind = static_cast<SInt32>(r->viewCode);
                reinterpret_cast<MCViewTranslationProcPtr>(r->viewTranslationProc)(kMCViewGlobalToLocal, &kind, &p,
                                                                                   r->viewTranslationRefCon);
                r->lastMousePoint = p;
            } else if (r->moviePort) {
                GrafPtr saved = nullptr;
                GetPort(&saved);
                SetPort(r->moviePort);
                GlobalToLocal(&p);
                SetPort(saved);
                r->lastMousePoint = p;
            }
            // Called after lastMousePoint is brought up to date; with neither a translated view
            // nor a movie port the older point stands.
            doRefConMouseUp(r);
            return 0;
        }
        case 3:
        case 5:
            return static_cast<SInt32>(internalDoAction(r, kMCActionKey, const_cast<EventRecord*>(e)));
        case 4:
            return static_cast<SInt32>(internalDoAction(r, kMCActionKeyUp, const_cast<EventRecord*>(e)));
        case 6:
            return doUpdateEvent(r, reinterpret_cast<GrafPort*>(e->message)) ? 1 : 0;
        case 8:
            MCActivate(r->target, reinterpret_cast<GrafPort*>(e->message), (e->modifiers & 1) != 0);
            return 0;
        case 15:
            // The top byte must be 1; the lowest bit then chooses, 0x01000001 resuming and
            // 0x01000000 suspending.
            if ((e->message >> 24 & 0xFF) == 1)
                internalDoAction(r, (e->message & 1) ? kMCActionResume : kMCActionSuspend, nullptr);
            return 0;
        default:
            return 0;
    }
}

void InputInstallRoutes() {
    SetStdActionRoute(kMCActionKey, RouteKey);
    InputInstallMouseRoutes();
}
