// The action dispatcher: every controller action passes the notifications and the filters here,
// runs its own handling (or the movie actions), then its follow-up work.
#include <cstdio>
#include <cstring>

#include "controller/editing/editing.h"
#include "controller/common/std_bar.h"
#include "controller/standard/std_routines.h"
#include "host/atoms/atom_container.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

// Serves as both value and mask in ActivationFollowUp, so that this one hint is set or cleared and
// the movie's other play hints stay as they are.
constexpr SInt32 kPlayHintInactive = 0x800;

// Only the low byte of the pointer-sized parameter counts, as for a Boolean passed by value: 0x100
// reads as false and 0x101 as true.
bool AsBool(void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 0xFF) != 0;
}
// Keeps the low 32 bits with their sign, so a negative rate or step passed through the pointer
// comes back unchanged.
SInt32 AsInt(void* p) {
    return static_cast<SInt32>(reinterpret_cast<intptr_t>(p));
}

// Four actions feed two flags, and the controller is active only when activated and not suspended.
// After Activate and Suspend the result is 0, and Resume alone brings it back to 1. Repeating an
// action that changes nothing causes no redraw and no call to the movie.
void ActivationFollowUp(StdPlayerInstance* r) {
    const UInt8 now = r->activated && !r->suspended;
    if (now != r->active) {
        r->barNeedsDraw = 1;  // the bar redraws in its new state at the next idle
        r->active = r->drawnActive = now;
        if (r->movie) SetMoviePlayHints(r->movie, now ? 0 : kPlayHintInactive, kPlayHintInactive);
    }
    // The wired mouse idle belongs to the wired-event unit; it is reached through its route.
    if (r->hasWiredActions && !r->noWiredActions && !r->noUserInput)
        if (StdActionRoute route = GetStdActionRoute(kMCActionAdjustCursor)) {
            // The route is looked up under the adjust-cursor code but called with the idle code.
            // The handled flag only fills the signature; its answer is not used.
            bool handled = false;
            route(r, kMCActionIdle, nullptr, &handled);
        }
}

// Normally the rate is read back from the movie and not taken from the parameter, because a filter
// may have claimed the play action and this step still runs after it. In play-every-frame mode the
// parameter itself is kept as the rate. Without a movie the rate is 0 in normal mode.
void PlayFollowUp(StdPlayerInstance* r, void* param) {
    r->rate = r->playEveryFrame ? AsInt(param) : (r->movie ? GetMovieRate(r->movie) : 0);
    // The lock holds for every rate but 0, so backward play with a negative rate locks it too.
    if (r->barWorld) r->barWorldLocked = r->rate != 0;
}

// The exclusive-or leaves a bit set for each flag that differs, so sending the same flags again
// does no more than store them. The new flags are stored first, so that the calls below already
// work with them.
void SetFlagsFollowUp(StdPlayerInstance* r, UInt32 n) {
    const UInt32 o = r->controllerFlags;
    r->controllerFlags = n;
    const UInt32 changed = o ^ n;
    if (changed & kMCFlagSuppressMovieFrame) {
        // The next MCMovieChanged must see a change of the box.
        r->knownMovieBox = Rect{-1, -1, -1, -1};
        // Goes through the target and not straight to StdMovieChanged, so that a controller that
        // has put itself in as target gets the call first.
        MCMovieChanged(r->target, nullptr);
    }
    if (changed & (kMCFlagSuppressStepButtons | kMCFlagSuppressSpeakerButton | kMCFlagsUseCustomButton))
        if (StdActionRoute route = GetStdActionRoute(kMCActionControllerSizeChanged)) {
            // The bar's size routine is reached under the size-changed code but told that the
            // cause is SetFlags. Its answer is not needed.
            bool handled = false;
            route(r, kMCActionSetFlags, nullptr, &handled);
        }
    // The old value tells the direction: if the flag was in it, it has just been taken away,
    // otherwise it has just been added.
    if (changed & kMCFlagsUseWindowPalette) {
        if (o & kMCFlagsUseWindowPalette) {
            // Taken away with the old flags in force, so that action 58 still hears it.
            r->controllerFlags = o;
            removePalette(r);
            // The palette calls can run client code, which may close the controller. The memory is
            // still held, but an invalid record must not be given its flags back or worked on
            // further.
            if (!StdPlayerValid(r)) return;
            r->controllerFlags = n;
        } else {
            // Forgets the remembered track before the palette is worked out again, as StdSetMovie
            // does for a new movie.
            r->paletteTrack = -1;
            updatePalette(r);
            if (!StdPlayerValid(r)) return;
        }
    }
    // The choice is also written to the movie, as 1 or 0. With no movie attached it stays in
    // controllerFlags alone.
    if ((changed & kMCFlagsAutoPlayCue) && r->movie)
        VYSetMoviePrivateInfo(r->movie, FourCC("aupc"), (n & kMCFlagsAutoPlayCue) ? 1 : 0);
}

// The flags word carries options in its low half and a number in its high 16 bits. With a high
// half of 5 and the text "Loading", the stored string is "5: Loading" if the number option is set
// and "Loading" if not; with empty text it is "5" or nothing. A null record, or one without the
// show option, leaves the old text in place.
UInt32 StatusText(StdPlayerInstance* r, const MCStatusStringRecord* rec) {
    const UInt32 f = rec ? rec->flags : 0;
    if (!(f & kMCStatusStringShow)) return 0;
    DisposeHandle(r->statusText);
    r->statusText = nullptr;
    r->statusFlags = static_cast<UInt16>(f >> 16);
    char number[16];
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(f >> 16));
    // Compared with the whole constant, so that if it has several bits, all of them must be set.
    const bool withNumber = (f & kMCStatusStringNumber) == kMCStatusStringNumber;
    const char* text = rec ? rec->text : nullptr;
    std::string out;
    if (!text || !*text) {
        if (withNumber) out = number;
    } else {
        out = withNumber ? std::string(number) + ": " + text : std::string(text);
    }
    if (!out.empty()) {
        // The handle holds the characters without a terminator, and its size is the length, which
        // GetStatusText relies on. If the allocation fails, statusText stays null and reads back
        // as an empty text.
        if ((r->statusText = NewHandle(static_cast<Size>(out.size()))))
            std::memcpy(*r->statusText, out.data(), out.size());
    }
    return r->visible;
}

// Gives back 0 on success or the low byte of a memory error; an error of -108, for instance, comes
// out as 0x94, which is 148. The flags are filled in before the text handle is looked at, so a
// caller may pass no handle and ask for them alone.
UInt32 GetStatusText(StdPlayerInstance* r, MCStatusStringOut* out) {
    if (!out) return 0;
    out->flags = r->statusFlags;
    if (!out->text) return 0;
    const Size n = r->statusText ? GetHandleSize(r->statusText) : 0;
    // The caller owns this handle; it is resized to fit even when there is no text, so that an old
    // string does not remain in it.
    SetHandleSize(out->text, n);
    if (VYStatus err = MemError()) return static_cast<UInt32>(err) & 0xFF;
    if (n) std::memcpy(*out->text, *r->statusText, static_cast<size_t>(n));
    return 0;
}

// Code 2: the movie's part of the drawing; the bar's is the bar unit's.
void DrawMovie(StdPlayerInstance* r, GrafPort* window) {
    // Cleared before the movie is tasked, so that a request for an update raised during the
    // drawing is kept for the next pass.
    r->movieNeedsUpdate = 0;
    // A null window means the controller's own port. Any other window than that port gives a null
    // port, and then neither the movie nor the badge is drawn.
    GrafPort* port = !window ? r->controllerPort : (window == r->controllerPort ? window : nullptr);
    if (r->movie && port && !(r->stateFlags & kStateDrawingUpdate)) TaskMovie(r->movie);
    if (port) drawBadgeInMovie(r);
}

// The time is widened to 64 bits and given in the controller's time scale. The base is null, so
// the record stands for a plain value and is not tied to a running time base.
void TimeRecordOut(StdPlayerInstance* r, TimeRecord* out, TimeValue v) {
    if (!out) return;
    out->value = Int64ToWide(v);
    out->scale = static_cast<VYTimeScale>(r->timeScale);
    out->base = nullptr;
}

// Splits one event into its single actions and sends each through internalDoAction, so
// notifications and filters hear every one of them. An atom of 0 names the container's top level,
// which is what executeWiredActionsCallBack passes.
UInt32 ExecuteAllActions(StdPlayerInstance* r, const MCResolvedEventSpec* spec) {
    if (!spec || !spec->container) return 0;
    // Only the outermost event sets the current track and reference. An event fired from inside
    // another finds them set, leaves them alone and also does not clear them at the end.
    const bool makeCurrent = !r->currentEventTrack && !r->currentEventRefCon;
    if (makeCurrent) {
        r->currentEventTrack = spec->track;
        r->currentEventRefCon = spec->targetRefCon;
    }
    const int16_t count = VYCountChildrenOfType(spec->container, spec->atom, FourCC("actn"));
    // Child indexes start at 1. Validity is asked again on each round because any action may close
    // the controller; the caller's hold keeps the record readable for that test.
    for (int16_t i = 1; i <= count && StdPlayerValid(r); ++i) {
        MCResolvedEventSpec one{spec->container, 0, spec->track, spec->targetRefCon};
        one.atom = VYFindChildByIndex(spec->container, spec->atom, FourCC("actn"), i, nullptr);
        if (one.atom) internalDoAction(r, kMCActionExecuteOneActionForVYEvent, &one);
    }
    if (makeCurrent && StdPlayerValid(r)) {
        r->currentEventTrack = nullptr;
        r->currentEventRefCon = 0;
    }
    return 0;
}

// The controller's own handling of codes 0-104; false for the codes that go to doMovieAction.
bool OwnHandling(StdPlayerInstance* r, SInt16 a, void* p, UInt32* result) {
    // A route installed by another unit goes first. If it leaves handled false, the switch below
    // still gets the action, so a route may take some cases of a code and pass on the rest.
    if (StdActionRoute route = GetStdActionRoute(a)) {
        bool handled = false;
        const UInt32 v = route(r, a, p, &handled);
        if (handled) {
            *result = v;
            return true;
        }
    }
    *result = 0;
    switch (a) {
        case kMCActionIdle:
            *result = doIdleAction(r, static_cast<UInt32>(reinterpret_cast<uintptr_t>(p)));
            return true;
        case kMCActionDraw:
            r->nextTimeUpdate = 0;
            DrawMovie(r, static_cast<GrafPort*>(p));
            // The movie is drawn first and the bar after it. The bar is left out when it is hidden
            // or when the draw was asked for a window other than the controller's port.
            if (r->visible && (!p || p == r->controllerPort)) {
                // The contents are made afresh only when there is no barWorld or the time display
                // is out of date; otherwise drawController works from what is there.
                if (!r->barWorld || !r->timeDisplayValid) drawControllerContents(r);
                drawController(r);
            }
            return true;
        // Activate, Deactivate, Suspend and Resume only record their flag here. ActivationFollowUp
        // combines the flags and tells the movie.
        case kMCActionActivate:
            r->activated = 1;
            return true;
        case kMCActionDeactivate:
            r->activated = 0;
            return true;
        case kMCActionMouseDown:
        case kMCActionKey:
        case kMCActionKeyUp:
            return true;  // the input unit answers these through its routes
        case kMCActionGetVolume:
            if (p) *static_cast<SInt16*>(p) = r->movie ? GetMovieVolume(r->movie) : 0;
            return true;
        case kMCActionStep: {
            // A null parameter is rate 0, so the movie is stopped before it is stepped. This is a
            // full action that filters hear, hence the validity test after it.
            internalDoAction(r, kMCActionPlay, nullptr);
            if (!StdPlayerValid(r)) return true;
            // The step is a signed 16-bit number: 0xFFFF is one step back, and 0 counts as one
            // step forward.
            SInt16 n = static_cast<SInt16>(reinterpret_cast<uintptr_t>(p) & 0xFFFF);
            if (n == 0) n = 1;
            if (r->movie) {
                stepMovies(r, n);
            } else if (r->currentTime != r->duration) {
                // Without a movie only the direction counts: a step of 5 adds 1 to the time, and a
                // step of -5 takes 1 away.
                r->currentTime += n > 0 ? 1 : -1;
            }
            if (!StdPlayerValid(r)) return true;
            // Zero makes the time display due at once, and lastTime is read again so that the
            // follow-up compares with the position after the step.
            r->nextTimeUpdate = 0;
            r->lastTime = determineMovieTime(r);
            return true;
        }
        case kMCActionGetLooping:
            if (p) *static_cast<Boolean*>(p) = r->looping;
            return true;
        case kMCActionSetLoopIsPalindrome:
            r->palindrome = AsBool(p);
            doMovieSetLooping(r);
            return true;
        case kMCActionGetLoopIsPalindrome:
            if (p) *static_cast<Boolean*>(p) = r->palindrome;
            return true;
        case kMCActionSetGrowBoxBounds:
            if (p) r->growBounds = *static_cast<const Rect*>(p);
            return true;
        // The last argument of setSelectionTime picks the end to set: false for the begin, true
        // for the duration.
        case kMCActionSetSelectionBegin:
            setSelectionTime(r, static_cast<const TimeRecord*>(p), false);
            return true;
        case kMCActionSetSelectionDuration:
            setSelectionTime(r, static_cast<const TimeRecord*>(p), true);
            r->timeDisplayValid = 0;
            return true;
        case kMCActionSetKeysEnabled:
            r->keysEnabled = AsBool(p);
            return true;
        case kMCActionGetKeysEnabled:
            if (p) *static_cast<Boolean*>(p) = r->keysEnabled;
            return true;
        case kMCActionSetPlaySelection:
            r->playSelectionOnly = AsBool(p);
            updatePlaySelection(r);
            return true;
        case kMCActionGetPlaySelection:
            if (p) *static_cast<Boolean*>(p) = r->playSelectionOnly;
            return true;
        case kMCActionSetUseBadge:
            // Tests the whole pointer, unlike the other switches: 0x100 turns the badge on, though
            // AsBool would read it as false.
            r->useBadge = p != nullptr;
            return true;
        case kMCActionGetUseBadge:
            if (p) *static_cast<Boolean*>(p) = r->useBadge;
            return true;
        case kMCActionSetFlags:
            return true;  // the follow-up sets them
        case kMCActionGetFlags:
            if (p) *static_cast<SInt32*>(p) = static_cast<SInt32>(r->controllerFlags);
            return true;
        case kMCActionSetPlayEveryFrame:
            // Nothing happens if the mode stays the same. On a change the new mode is stored
            // first, and then play is issued again at the current rate so that it starts over
            // under that mode.
            if (AsBool(p) != (r->playEveryFrame != 0)) {
                r->playEveryFrame = AsBool(p);
                internalDoAction(r, kMCActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(r->rate)));
                if (StdPlayerValid(r)) setupNextIdleTimeStdPlayer(r);
            }
            return true;
        case kMCActionGetPlayEveryFrame:
            if (p) *static_cast<Boolean*>(p) = r->playEveryFrame;
            return true;
        case kMCActionGetPlayRate:
            if (p) *static_cast<Fixed*>(p) = r->rate;
            return true;
        case kMCActionSuspend:
            r->suspended = 1;
            return true;
        case kMCActionResume:
            r->suspended = 0;
            return true;
        case kMCActionSetControllerKeysEnabled:
            r->controllerKeysDisabled = !AsBool(p);
            return true;
        case kMCActionGetTimeSliderRect:
            if (p) {
                // The rectangle given out is 6 pixels narrower at each end than the slider part:
                // 20 to 180 becomes 26 to 174.
                Rect s = r->partRects[kPartSlider];
                s.left = static_cast<SInt16>(s.left + 6);
                s.right = static_cast<SInt16>(s.right - 6);
                *static_cast<Rect*>(p) = s;
            }
            *result = 1;
            return true;
        case kMCActionGetDragEnabled:
            if (p) *static_cast<Boolean*>(p) = r->dragPresent && r->dragEnabled;
            *result = 1;
            return true;
        case kMCActionSetDragEnabled:
            if (r->dragPresent && AsBool(p) != (r->dragEnabled != 0)) {
                // Draggers are updated with true while dragging is still enabled, and with false
                // only after it has been enabled.
                if (!AsBool(p)) updateDraggers(r, true);
                r->dragEnabled = AsBool(p);
                if (r->dragEnabled) updateDraggers(r, false);
            }
            *result = 1;
            return true;
        case kMCActionGetSelectionBegin:
        case kMCActionGetSelectionDuration: {
            // These are the answers when no movie is attached: a begin of -1 and a duration of 0.
            TimeValue s = -1, d = 0;
            if (r->movie) GetMovieSelection(r->movie, &s, &d);
            TimeRecordOut(r, static_cast<TimeRecord*>(p), a == kMCActionGetSelectionBegin ? s : d);
            *result = 1;
            return true;
        }
        case kMCActionSetColorTable:
            if (r->controllerFlags & kMCFlagsUseWindowPalette) {
                // With the window-palette flag set, the caller gives up the handle: it is disposed
                // here and only the fact that there was one is kept. Without the flag the handle
                // is not touched.
                if (p) DisposeHandle(static_cast<Handle>(p));
                r->customPalette = p != nullptr;
            }
            return true;
        case kMCActionSetControllerTimeLimits:
            r->timeDisplayValid = 0;
            // The parameter is read as two 32-bit numbers, and the second is the limit: {0, 600}
            // sets loadedTime to 600. The play selection is then worked out again from it.
            if (p) r->loadedTime = static_cast<const SInt32*>(p)[1];
            updatePlaySelection(r);
            *result = 1;
            return true;
        case kMCActionExecuteAllActionsForVYEvent:
            *result = ExecuteAllActions(r, static_cast<const MCResolvedEventSpec*>(p));
            return true;
        case kMCActionUseTrackForTimeTable:
            if (auto* q = static_cast<MCTrackTimeTableQuery*>(p)) {
                Track t = r->movie ? GetMovieTrack(r->movie, static_cast<SInt32>(q->trackID)) : nullptr;
                // The chapter track counts even when it is disabled; other tracks must be enabled.
                // An unknown track ID, or no movie, answers false.
                q->answer = t && (t == r->chapterTrack || GetTrackEnabled(t));
            }
            *result = 1;
            return true;
        case kMCActionShowStatusString:
            *result = StatusText(r, static_cast<const MCStatusStringRecord*>(p));
            return true;
        case kMCActionGetChapterTime:
            // Record: short-string pointer, then a time record; no chapters are known yet.
            if (p) {
                // The time record starts right behind the leading pointer, so its offset follows
                // the pointer size of the platform.
                auto* t = reinterpret_cast<TimeRecord*>(static_cast<char*>(p) + sizeof(void*));
                // The two halves together are -1 as a 64-bit number.
                t->value = wide{-1, 0xFFFFFFFF};
                t->scale = 0;
                t->base = nullptr;
            }
            *result = 1;
            return true;
        case kMCActionPerformActionList:
        case kMCActionEvaluateExpression:
        case kMCActionFetchParameterAs:
        case kMCActionEvaluateExpressionWithType:
            *result = 1;
            return true;
        case kMCActionGetCursorByID:
            if (p) *reinterpret_cast<Handle*>(static_cast<char*>(p) + sizeof(void*)) = nullptr;
            return true;
        case kMCActionMovieChanged:
            MCMovieChanged(r->target, nullptr);
            return true;
        case kMCActionGoToTimeAndPlay: {
            const auto* rec = static_cast<const MCTimeAndRate*>(p);
            // The rate is read before the stop below sets it to 0. A record with time 600 and rate
            // 0, sent while playing at 0x00010000, therefore goes to 600 and plays on at
            // 0x00010000; time -1 means the current position.
            const Fixed before = r->movie ? GetMovieRate(r->movie) : r->rate;
            internalDoAction(r, kMCActionPlay, nullptr);
            if (!StdPlayerValid(r) || !rec) return true;
            const TimeValue t = rec->time == -1 ? determineMovieTime(r) : rec->time;
            GoToTime(r, t);
            // Each nested action or seek may close the controller, so the record is tested before
            // every further step.
            if (!StdPlayerValid(r)) return true;
            const Fixed rate = rec->rate ? rec->rate : before;
            internalDoAction(r, kMCActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(rate)));
            return true;
        }
        case kMCActionGetChapterInfo:
            return true;
        case kMCActionSetVolumeStep: {
            SInt32 v = AsInt(p);
            // Limits the step to -256 through 256, so 300 becomes 256. The result also fits the
            // 16-bit field.
            v = v < -256 ? -256 : v > 256 ? 256 : v;
            r->volumeStep = static_cast<SInt16>(v);
            return true;
        }
        case kMCActionSetHostWindow:
            r->hostWindow = static_cast<GrafPort*>(p);
            return true;
        case kMCActionGetHostWindow:
            if (!p) {
                *result = 206;
                return true;
            }
            *static_cast<GrafPort**>(p) = r->hostWindow;
            return true;
        case kMCActionGetMovieName:
            // A zero first byte is an empty string both for a length-prefixed and for a terminated
            // reading.
            if (p) *static_cast<UInt8*>(p) = 0;
            return true;
        case kMCActionGetMovieID:
            return true;
        case kMCActionGetMovieActive:
            if (p) *static_cast<Boolean*>(p) = r->active;
            return true;
        case kMCActionKeyFocus:
            if (auto* q = static_cast<MCKeyFocusQuery*>(p)) {
                // The mode field is both question and answer: bit 2 asks for the focus, and the
                // reply is 3 with the reference or 0 with none.
                if ((q->mode & 2) && r->focusRefCon) {
                    q->result = static_cast<UInt32>(r->focusRefCon);
                    q->mode = 3;
                } else {
                    q->result = 0;
                    q->mode = 0;
                }
            }
            return true;
        case kMCActionSetKeyFocus:
            return true;
        case kMCActionAddActionNotification:
            doAddActionNotification(&r->notifications, static_cast<MCActionNotificationRecord*>(p));
            *result = 1;
            return true;
        case kMCActionRemoveActionNotification:
            doRemoveActionNotification(&r->notifications, static_cast<const MCActionNotificationRecord*>(p));
            *result = 1;
            return true;
        case kMCActionGetStatusString:
            *result = GetStatusText(r, static_cast<MCStatusStringOut*>(p));
            return true;
        default:
            break;
    }
    return false;
}

// Runs after the handling, and also when a filter has claimed the action. SetFlags does its
// storing here, so a filter does not keep the flags from changing; only a before-notification that
// cancels the action does.
void FollowUp(StdPlayerInstance* r, SInt16 a, void* p) {
    switch (a) {
        case kMCActionIdle:
        case kMCActionStep:
            doIdleFollowUp(r, a);
            break;
        case kMCActionActivate:
        case kMCActionDeactivate:
        case kMCActionSuspend:
        case kMCActionResume:
            ActivationFollowUp(r);
            break;
        case kMCActionPlay:
            PlayFollowUp(r, p);
            break;
        case kMCActionSetFlags:
            SetFlagsFollowUp(r, static_cast<UInt32>(reinterpret_cast<uintptr_t>(p)));
            break;
        case kMCActionShowStatusString:
            r->timeDisplayValid = 0;
            r->nextTimeUpdate = 0;
            break;
        default:
            break;
    }
}

}  // namespace

// Takes one action through its stages: link screening, before-notifications, filter, own handling
// or doMovieAction, follow-up, after-notifications. The result is 1 if the action was cancelled or
// filtered, what OwnHandling gave, or 0 for a movie action. Handlers call this again for nested
// actions, and client code can close the controller at several stages, so validity is asked again
// between them.
UInt32 internalDoAction(StdPlayerInstance* r, SInt16 action, void* param) {
    if (!StdPlayerValid(r)) return 0;
    // Links are screened before anyone hears of them (without the link unit's screen, every link is
    // refused); the handling follows the parse that was screened, whatever the handle holds later.
    VYAtomContainer screened = nullptr;
    if (action == kMCActionLinkToURL) {
        const StdLinkScreen screen = GetStdLinkScreen();
        if (!screen || !screen(r, static_cast<Handle>(param), &screened)) return 0;
    }
    // Link actions can be nested, so the outer parse is saved and put back at the end.
    const VYAtomContainer outerLink = r->screenedLink;
    if (screened) r->screenedLink = screened;

    StdPlayerHold(r);
    // A one-time request: it is cleared at once, so that nested actions do not inherit it. The
    // matching action skips its notifications but still meets the filter. Zero means no request.
    const SInt16 skip = r->skipAction;
    r->skipAction = 0;
    ++r->actionDepth;
    UInt32 kept = 0, result = 0;
    // Read once, so that the notifications and the filter of one action all name the same instance
    // even if StdTarget changes it midway.
    const ComponentInstance target = r->target;
    bool cancelled = false;
    if (!(skip && skip == action))
        cancelled = CallActionNotifications(&r->notifications, target, action, param, kMCNotifyBefore, &kept) != 0;
    if (cancelled) {
        result = 1;
    } else if (StdPlayerValid(r)) {
        bool filtered = false;
        if (r->actionFilter) {
            // This filter gets the address of the code and may change it. The handling, the
            // follow-up and the after-notifications then work with the new code. The filter with a
            // reference gets a copy and cannot do this.
            filtered = r->actionFilter(target, &action, param) != 0;
        } else if (r->actionFilterWithRefCon) {
            filtered = r->actionFilterWithRefCon(target, action, param, r->actionFilterRefCon) != 0;
        }
        if (filtered) {
            result = 1;
            // Added to what the before-notifications left in kept, so that the after-notifications
            // can tell that a filter took the action.
            kept |= kMCNotifyFilterHandled;
        }
        if (!filtered && StdPlayerValid(r)) {
            // The range is tested first, so codes below 0 or above the last one go to
            // doMovieAction and no route is looked up for them.
            if (action < 0 || action > kMCActionLastCode || !OwnHandling(r, action, param, &result)) {
                doMovieAction(r, action, param);
                result = 0;
            }
        }
        if (StdPlayerValid(r)) FollowUp(r, action, param);
    }
    if (StdPlayerValid(r) && !(skip && skip == action)) {
        // The after-notifications of action 82 hear the clamped step.
        void* after = action == kMCActionSetVolumeStep && !cancelled
                          ? reinterpret_cast<void*>(static_cast<intptr_t>(r->volumeStep))
                          : param;
        // Heard after a cancelled or filtered action too, as long as the record is valid.
        CallActionNotifications(&r->notifications, target, action, after, kept | kMCNotifyAfter, nullptr);
    }
    --r->actionDepth;
    // Only the outermost action sets the next idle time here. GoToTimeAndPlay sends two more
    // actions at a greater depth, and the time is worked out once all of them are done. The count
    // goes down even on an invalid record, which the hold keeps in memory.
    if (StdPlayerValid(r) && r->actionDepth == 0) setupNextIdleTimeStdPlayer(r);
    if (screened) {
        // The field is put back before the parse is disposed, so screenedLink does not point to
        // freed memory.
        r->screenedLink = outerLink;  // the record is still held here
        VYDisposeAtomContainer(screened);
    }
    // May free the record, so nothing after it may use r; the result is a local.
    StdPlayerRelease(r);
    return result;
}
