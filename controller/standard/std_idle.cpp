// Idle time and play state: when the controller asks for time, the idle action and its
// follow-up, the idle work on the movie, whether the movie plays, waits or has ended, the end of
// the movie, looping, stepping, and the waits for playability, pre-preroll and autoplay.
//
// The loop callbacks and the pre-preroll completion run on the host's callback thread while the
// application drives the controller on its own: they only post what happened (`posted`) and ask
// for idle time at once; the idle action does the work on the controller's thread.
#include <algorithm>

#include "controller/common/std_bar.h"
#include "controller/common/std_key_focus.h"
#include "controller/standard/std_routines.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/generic_glue.h"
#include "host/dialogs/ui_services.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"

namespace {

// Means no deadline while setupNextIdleTimeStdPlayer looks for the earliest one. It is tested for
// equality before the signed comparison, because as an ordinary tick it could sort ahead of a real
// one.
constexpr UInt32 kNever = 0x7FFFFFFF;
constexpr SInt32 kLoadStateComplete = 100000;
constexpr SInt32 kLoadStatePlayable = 2000;
constexpr SInt32 kPlayHintLoop = 0x2;
constexpr SInt32 kPlayHintPalindrome = 0x200;

// Whether the tick has come (ticks wrap at 32 bits).
bool Passed(UInt32 now, UInt32 tick) {
    // The signed difference survives the wrap: with tick 0xFFFFFFF0 and now 0x10 it is 0x20, so
    // the tick has come. This holds only while the two are less than 2^31 ticks apart. An equal
    // tick counts as come.
    return static_cast<SInt32>(now - tick) >= 0;
}

// The rate itself travels in the pointer, so a receiver must convert it back and not dereference
// it. Rate 0 becomes a null pointer, the same value the stopping calls pass to kMCActionPlay.
void* FixedParam(Fixed f) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(f));
}

void RefreshTimeTable(StdPlayerInstance* r) {
    if (!r->movie) return;
    Boolean needs = false;
    // On an error the former answer stays in force.
    if (VYMovieNeedsTimeTable(r->movie, &needs) == kErrNone) r->timeTableNeeded = needs;
    TimeValue loaded = 0;
    // The largest time means no limit: getControllerTimeBounds takes the smaller of this and the
    // range end, so it has no effect unless a real loaded time replaces it below.
    r->loadedTime = 0x7FFFFFFF;
    if (r->timeTableNeeded && GetMaxLoadedTimeInMovie(r->movie, &loaded) == kErrNone) r->loadedTime = loaded;
    calculateControllerDuration(r);
}

void PostAndWake(StdPlayerInstance* r, UInt32 bits) {
    // The bit goes in before the wake-up, so the idle it causes finds it. Posts of the same kind
    // made before that idle merge into one. With no idle manager the bit waits for the next idle.
    r->posted.fetch_or(bits);
    if (IdleManager im = r->postIdleManager.load()) VYIdleManagerSetNextIdleTimeNow(im);
}

void ptCallBackProc(TimeBaseCallBack, RefConType refCon) {
    PostAndWake(reinterpret_cast<StdPlayerInstance*>(refCon), kPostedLoopAtExtreme);
}

void ptCallBackPalindromeProc(TimeBaseCallBack, RefConType refCon) {
    PostAndWake(reinterpret_cast<StdPlayerInstance*>(refCon), kPostedPalindromeAtExtreme);
}

void ArmLoopCallBack(StdPlayerInstance* r) {
    if (!r->loopCallBack) return;
    // A time base callback fires once per CallMeWhen, so LoopAtExtreme has to arm it again after
    // each turn. The procedure is chosen here, so a change of palindrome counts from the next
    // arming.
    CallMeWhen(r->loopCallBack, r->palindrome ? ptCallBackPalindromeProc : ptCallBackProc,
               reinterpret_cast<RefConType>(r), kTriggerAtStart | kTriggerAtStop, 0, 0);
}

// The loop work at an extreme of the play range.
void LoopAtExtreme(StdPlayerInstance* r, bool palindrome) {
    // Looping may have been switched off, or the movie removed, between the post and this idle.
    if (!r->movie || !r->looping) return;
    const Fixed former = r->rate;
    // An extreme posted while the movie played but seen after it stopped is stale: turning it round
    // now would play at rate 0, which stops the movie and cancels a pre-preroll begun since.
    if (former == 0) return;
    if (!palindrome) {
        TimeValue s = 0, e = 0;
        getControllerTimeBounds(r, &s, &e);
        // Backward play starts again from the end of the range and forward play from its start, so
        // a range of 100 to 500 played at a negative rate returns to 500.
        const TimeValue t = former < 0 ? e : s;
        if (r->hasPrlpTrack) {
            // The movie has to be stopped, moved and prerolled again here, so the rate was saved
            // in former first; the stop is a play at rate 0.
            internalDoAction(r, kMCActionPlay, nullptr);
            // An action may close the controller, so r has to be checked before it is touched
            // again.
            if (!StdPlayerValid(r)) return;
            GoToTime(r, t);
            ArmLoopCallBack(r);
            internalDoAction(r, kMCActionPrerollAndPlay, FixedParam(former));
        } else {
            // Without that track the movie keeps running, and a jump plus a fresh callback is
            // enough.
            GoToTime(r, t);
            ArmLoopCallBack(r);
        }
    } else if (r->hasPrlpTrack) {
        internalDoAction(r, kMCActionPlay, nullptr);
        if (!StdPlayerValid(r)) return;
        ArmLoopCallBack(r);
        // No jump is needed, since the movie already stands at the extreme it turns from: 0x10000
        // becomes -0x10000 and play runs back over the same range.
        internalDoAction(r, kMCActionPrerollAndPlay, FixedParam(-former));
    } else {
        internalDoAction(r, kMCActionPlay, FixedParam(-former));
        if (StdPlayerValid(r)) ArmLoopCallBack(r);
    }
}

// Whether the play range, limited by the loaded time, is empty.
bool PlayRangeEmpty(StdPlayerInstance* r) {
    TimeValue s = 0, e = 0;
    getControllerTimeBounds(r, &s, &e);
    return e <= s;
}

void AutoPlayCheck(StdPlayerInstance* r, UInt32 now) {
    if (!r->autoPlayPending || !Passed(now, r->nextAutoPlayCheck)) return;
    // Playability holds autoplay back only once playabilityKnown is set, which doIdleAction does
    // on its way through.
    bool canPlay = !r->playabilityKnown;
    if (!canPlay) {
        // State 0 is taken as not asked yet, so the movie is asked now rather than at the next
        // periodic check.
        if (r->playabilityState == 0 && r->movie) r->playabilityState = VYGetMoviePlayabilityState(r->movie);
        canPlay = r->playabilityState >= kMoviePlayabilityPlaythrough;
    }
    bool start = false;
    if (!r->timeTableNeeded) {
        start = r->loadState >= kLoadStatePlayable && canPlay;
    } else {
        if (r->autoPlayStart == 0 && r->loadState >= kMoviePlayabilityPlaythrough && canPlay) {
            if (r->autoPlayTries == 0) start = true;
            else r->autoPlayStart = now + static_cast<UInt32>(r->autoPlayTries) * 60;
        }
        if (!start && r->autoPlayStart && Passed(now, r->autoPlayStart))
            start = r->loadState >= kLoadStatePlayable && canPlay;
    }
    if (start) {
        // The state is settled before the action, which may close the controller. autoPlayMode
        // also raises the bar in doIdleAction: a waiting movie then needs playthrough, not just
        // playable, to go on.
        r->autoPlayMode = 1;
        r->autoPlayPending = 0;
        r->autoPlayStart = 0;
        ++r->autoPlayTries;
        internalDoAction(r, kMCActionPrerollAndPlay, FixedParam(r->autoPlayRate));
        if (!StdPlayerValid(r)) return;
    }
    // Looks again after half a second at the earliest; setupNextIdleTimeStdPlayer counts this tick
    // as a deadline while autoplay is pending.
    r->nextAutoPlayCheck = now + 30;
}

// The object of a track that takes the movie's first key focus, from the media's property atom:
// 'kedt' (1 byte, 1 when missing) allows the focus, bit 0 of 'kfoc' (2 bytes) asks for it, and
// 'kref' names a sprite or Flash object. False when the atoms cannot be read (the walk ends).
bool InitialFocusOf(StdPlayerInstance* r, Track track, RefConType* out) {
    *out = 0;
    Media media = GetTrackMedia(track);
    VYAtomContainer c = nullptr;
    if (!media || GetMediaPropertyAtom(media, &c) != kErrNone) return false;
    // These values stand when an atom is missing: focus is allowed but not asked for, so a track
    // without 'kfoc' is passed over.
    UInt8 editable = 1;
    UInt8 flags[2] = {0, 0};
    if (c) {
        if (VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, FourCC("kedt"), 1, nullptr))
            VYCopyAtomDataToPtr(c, a, true, 1, &editable, nullptr);
        if (VYAtom a = VYFindChildByID(c, kParentAtomIsContainer, FourCC("kfoc"), 1, nullptr))
            VYCopyAtomDataToPtr(c, a, true, 2, flags, nullptr);
    }
    // The flags are stored big-endian, so bytes 00 01 read as 1 and ask for the focus. Returning
    // true with *out at 0 lets the walk go on to the next track.
    if (editable == 0 || !(LoadBE16(flags) & 1)) {
        VYDisposeAtomContainer(c);
        return true;
    }
    OSType type = 0;
    GetMediaHandlerDescription(media, &type, nullptr, nullptr);
    ComponentInstance handler = GetMediaHandler(media);
    RefConType target = 0;
    const VYAtom named = c ? VYFindChildByID(c, kParentAtomIsContainer, FourCC("kref"), 1, nullptr) : 0;
    if (type == FourCC("moov")) {
        // A child movie whose controller holds a focus: the track itself, named by its checked
        // token (never an address).
        UInt8 focused = 0;
        if (handler && MediaRefConGetProperty(handler, 0, 2, &focused) == kErrNone && focused)
            target = static_cast<RefConType>(VYGetTrackToken(track));
    } else if (type == FourCC("sprt") && named) {
        bool byDefault = false;
        const SInt32 id = resolveSpriteTarget(r, c, named, track, &byDefault);
        // A sprite that was only resolved by default is not taken as named; target stays 0 and the
        // media handler is asked below.
        if (!byDefault) target = static_cast<RefConType>(id);
    } else if (type == FourCC("flsh") && named) {
        target = resolveFlashTarget(r, c, named, track);
    }
    VYDisposeAtomContainer(c);
    // With no target found so far, the media handler may offer one of its own. The container can
    // go first because target is a plain value that does not point into it.
    if (!target && handler) MediaNavigateTargetRefCon(handler, 0, &target);
    *out = target;
    return true;
}

}  // namespace

void doInitialKeyFocus(StdPlayerInstance* r) {
    if (r->loadingDone || !r->movie || r->loadState < kMoviePlayabilityPlayable) return;
    // Set before the walk, so the search runs once even when it finds nothing or ends early on
    // unreadable atoms.
    r->loadingDone = 1;
    for (Track track : StdTracksInCompositingOrder(r->movie)) {
        if (!StdIsKeyFocusTrack(track)) continue;
        RefConType object = 0;
        if (!InitialFocusOf(r, track, &object)) return;
        // The first track in compositing order that yields an object wins; a track that yields 0
        // leaves the chance to the next one.
        if (object) {
            switchFocusRefConAndTrack(r, track, object);
            return;
        }
    }
}

UInt32 CurrentModifiers(StdPlayerInstance* r) {
    // Without user input no modifier counts as held, which also makes doIdleMovie end a selection
    // that is being extended.
    if (r->noUserInput) return 0;
    KeyMap keys{};
    // Reads the keys as they are now, not as an event recorded them, so releasing Shift during
    // play is noticed at the next idle. The 0x200 tests in doIdleMovie and checkPlayAndSelect are
    // for the Shift bit set below.
    GetKeys(keys);
    UInt32 m = 0;
    if (VYIsKeyInMap(keys, kVYKeyCodeCommand)) m |= 0x100;
    if (VYIsKeyInMap(keys, kVYKeyCodeShift)) m |= 0x200;
    if (VYIsKeyInMap(keys, kVYKeyCodeOption)) m |= 0x800;
    if (VYIsKeyInMap(keys, kVYKeyCodeControl)) m |= 0x1000;
    return m;
}

bool EditingAllowed(StdPlayerInstance* r) {
    return r->editingEnabled && !r->hasNotiTrack;
}

void RedrawPlayButton(StdPlayerInstance* r) {
    // Only marks the bar; doIdleFollowUp does the drawing and clears the mark. A hidden controller
    // collects no mark.
    if (r->visible) r->barNeedsDraw = 1;
}

void calculateControllerDuration(StdPlayerInstance* r) {
    if (!r->movie) return;
    const TimeValue d = GetMovieDuration(r->movie);
    if (d != r->duration) {
        r->duration = d;
        // Cleared before the idle time is worked out, because a visible controller with an invalid
        // time display is then given idle time at once.
        r->timeDisplayValid = 0;
        setupNextIdleTimeStdPlayer(r);
    }
}

void calculateControllerTimeScale(StdPlayerInstance* r) {
    if (r->movie) r->timeScale = static_cast<UInt32>(GetMovieTimeScale(r->movie));
}

TimeValue determineMovieTime(StdPlayerInstance* r) {
    return r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime;
}

void getControllerTimeBounds(StdPlayerInstance* r, TimeValue* start, TimeValue* end) {
    TimeValue s = 0, e = r->duration;
    if (r->movie) {
        TimeValue ss = -1, sd = 0;
        GetMovieSelection(r->movie, &ss, &sd);
        // While the selection is being extended it moves with the play time, so it must not limit
        // play as well.
        if (r->playSelectionOnly && !(r->stateFlags & kStateExtendingSelection) && sd > 0 && ss >= 0) {
            s = ss;
            // A selection may reach past the end: start 200 and length 300 in a movie of 400 give
            // 200 to 400.
            e = std::min<TimeValue>(ss + sd, r->duration);
        } else if (r->previewStart >= 0) {
            // Used only when the selection does not set the range; a negative previewStart means
            // there is no preview range.
            s = r->previewStart;
            e = r->previewEnd;
        }
        if (r->timeTableNeeded) {
            e = std::min<TimeValue>(e, r->loadedTime);
            // Keeps the start from lying beyond the loaded part. For a range of 200 to 400 with
            // 150 loaded, the end becomes 150 and the start 149. With nothing loaded both are 0
            // and the range is empty.
            if (s > r->loadedTime) s = r->loadedTime ? r->loadedTime - 1 : 0;
        }
    }
    *start = s;
    *end = e;
}

void setupNextIdleTimeStdPlayer(StdPlayerInstance* r) {
    IdleManager im = r->idleManager;
    if (!im) return;
    if (r->target != r->selfInstance && !(r->capabilities & kMCCapabilityIdleWhenTargeted)) {
        VYIdleManagerSetNextIdleTimeNow(im);
        return;
    }
    if (!r->movie) {
        VYIdleManagerSetNextIdleTimeNever(im);
        return;
    }
    // Work without a tick of its own needs every idle it can get. Posted bits belong here too, or
    // a callback's news could wait for an unrelated deadline.
    if ((r->paletteTrack != 0 && r->paletteTrack != -1) || r->playEveryFrame ||
        (r->stateFlags & kStateExtendingSelection) || r->dataSources || r->hasWiredActions || r->playPending ||
        r->posted.load()) {
        VYIdleManagerSetNextIdleTimeNow(im);
        return;
    }
    UInt32 n = kNever;
    auto earliest = [&n](UInt32 tick) {
        // The signed difference picks the earlier tick even across the wrap.
        if (n == kNever || static_cast<SInt32>(tick - n) < 0) n = tick;
    };
    if (!r->visible) {
        // A hidden controller still has to follow the loaded time, which doIdleFollowUp refreshes
        // only when it gets idle time.
        if (r->timeTableNeeded) {
            VYIdleManagerSetNextIdleTimeNow(im);
            return;
        }
    } else {
        if (!r->timeDisplayValid || r->nextTimeUpdate == 0) {
            VYIdleManagerSetNextIdleTimeNow(im);
            return;
        }
        if (r->prerolling) earliest(r->nextPrerollAnimation);
        if (r->waitingForPlayable) earliest(r->nextWaitAnimation);
        // At rate 0 the shown time stands still, so it sets no deadline and a stopped, fully
        // loaded movie can go without idle time.
        if (r->rate != 0) earliest(r->nextTimeUpdate);
    }
    if (r->autoPlayPending) earliest(r->nextAutoPlayCheck);
    if (r->loadState < kLoadStateComplete) earliest(r->nextLoadCheck);
    if (n == kNever) {
        VYIdleManagerSetNextIdleTimeNever(im);
        return;
    }
    // The delay is given in ticks on a scale of 60 per second, so a deadline 30 ticks away asks
    // for half a second. A deadline already past gives zero or less and asks for time now.
    const SInt32 d = static_cast<SInt32>(n - TickCount());
    if (d > 0) VYIdleManagerSetNextIdleTimeDelta(im, d, 60);
    else VYIdleManagerSetNextIdleTimeNow(im);
}

void doPostedWork(StdPlayerInstance* r) {
    // Takes and clears the bits in one step, so a bit posted while this runs stays for the next
    // idle.
    const UInt32 bits = r->posted.exchange(0);
    if (bits & kPostedPrerollDone) {
        // A completion that arrives after the preroll was given up is dropped.
        if (r->prerolling) {
            r->prerollResult = static_cast<SInt16>(r->postedPrerollStatus.load());
            r->prerollDone = 1;
            r->prerolling = 0;
            // Playback follows only a preroll that succeeded, and not while a nested play is under
            // way. doIdleAction starts it later in the same pass.
            if (r->prerollResult == 0) r->playPending = r->nestedPlayDepth == 0;
        }
    }
    if (bits & (kPostedLoopAtExtreme | kPostedPalindromeAtExtreme)) {
        // One call covers both kinds of extreme; if both bits are set, the palindrome turn is
        // made.
        LoopAtExtreme(r, (bits & kPostedPalindromeAtExtreme) != 0);
    }
}

void mcPrePrerollComplete(Movie, VYStatus status, void* refCon) {
    auto* r = static_cast<StdPlayerInstance*>(refCon);
    // The status is stored before the bit is posted, since doPostedWork reads it as soon as it
    // sees the bit.
    r->postedPrerollStatus.store(status);
    PostAndWake(r, kPostedPrerollDone);
}

UInt32 doIdleAction(StdPlayerInstance* r, UInt32 modifiers) {
    (void)modifiers;
    // Comes first, so a finished preroll is reported and played in this same pass.
    doPostedWork(r);
    if (!StdPlayerValid(r) || !r->movie) return 0;
    const UInt32 now = TickCount();
    if (r->loadState < kLoadStateComplete && Passed(now, r->nextLoadCheck)) {
        const SInt32 s = GetMovieLoadState(r->movie);
        if (s != r->loadState) {
            r->loadState = s;
            internalDoAction(r, kMCActionLoadStateChanged, reinterpret_cast<void*>(static_cast<intptr_t>(s)));
            if (!StdPlayerValid(r)) return 0;
            if (s >= kLoadStateComplete && r->timeTableNeeded) {
                // Called here for the new duration. The two fields it may have set are then
                // overwritten, so that the loaded time no longer limits a complete movie.
                RefreshTimeTable(r);
                r->timeTableNeeded = 0;
                r->loadedTime = 0x7FFFFFFF;
            }
        }
        r->nextLoadCheck = now + 15;
    }
    r->playabilityKnown = 1;
    if (Passed(now, r->nextPlayabilityCheck)) {
        const SInt32 s = VYGetMoviePlayabilityState(r->movie);
        if (s != r->playabilityState) {
            r->playabilityState = s;
            if (r->waitingForPlayable) {
                // A movie that started by autoplay waits until it can play through; one started
                // otherwise goes on as soon as it is playable.
                const SInt32 threshold = r->autoPlayMode ? kMoviePlayabilityPlaythrough : kMoviePlayabilityPlayable;
                if (s >= threshold) {
                    r->waitingForPlayable = 0;
                    // During a preroll the start is left to doPostedWork, which sets playPending
                    // when the preroll succeeds.
                    if (!r->prerolling && (r->autoPlayMode || !(r->controllerFlags & kMCFlagsNoAutoPlayWhenPlayable)))
                        r->playPending = 1;
                }
            }
            // The state has fallen below playable. A pending start is dropped, and a movie already
            // playing is marked to be stopped at the end of this pass and to wait.
            if (s < kMoviePlayabilityPlayable) {
                r->playPending = 0;
                if (r->rate != 0) {
                    r->resumeWhenPlayable = 1;
                    r->waitingForPlayable = 1;
                }
            }
        }
        r->nextPlayabilityCheck = now + 15;
    }
    if (r->hasWiredActions && !r->noWiredActions && !r->noUserInput)
        if (StdActionRoute route = GetStdActionRoute(kMCActionAdjustCursor)) {
            bool handled = false;
            route(r, kMCActionIdle, nullptr, &handled);
            if (!StdPlayerValid(r)) return 0;
        }
    // Pending list exchanges get their time; a reply's actions may close the controller.
    if (r->dataSources) {
        WiredListsIdle(r);
        if (!StdPlayerValid(r)) return 0;
    }
    // Taken before doIdleMovie steps or tasks the movie; determineIfPlaying judges the play state
    // by this time in the follow-up.
    r->lastTime = GetMovieTime(r->movie, nullptr);
    doIdleMovie(r);
    if (!StdPlayerValid(r)) return 0;
    if (r->prerollDone) {
        const SInt32 status = r->prerollResult;
        // Cleared before the action, with the status kept in a local, so an idle nested in the
        // action cannot report the same completion twice.
        r->prerollDone = 0;
        r->prerollResult = 0;
        internalDoAction(r, kMCActionPrePrerollCompleted, reinterpret_cast<void*>(static_cast<intptr_t>(status)));
        if (!StdPlayerValid(r)) return 0;
    }
    if (r->playPending) {
        r->playPending = 0;
        NestedPlay(r, kMCActionPrerollAndPlay, r->prerollRate);
        if (!StdPlayerValid(r)) return 0;
        RedrawPlayButton(r);
    }
    if (r->resumeWhenPlayable) {
        r->resumeWhenPlayable = 0;
        // This stops the movie so that it can wait. The rate is saved first because the start
        // through playPending plays at prerollRate: a movie running at 0x8000 goes on at 0x8000.
        r->prerollRate = r->waitingRate = r->rate;
        NestedPlay(r, kMCActionPlay, 0);
        if (!StdPlayerValid(r)) return 0;
        RedrawPlayButton(r);
    }
    return 0;
}

void doIdleFollowUp(StdPlayerInstance* r, SInt16 action) {
    const UInt32 now = TickCount();
    // Runs before any drawing, since it may stop the movie, rewind it or change the play button.
    determineIfPlaying(r);
    if (!StdPlayerValid(r)) return;
    if (!r->visible) {
        if (r->timeTableNeeded) {
            RefreshTimeTable(r);
        } else if (!r->timeDisplayValid || (r->rate != 0 && Passed(now, r->nextTimeUpdate))) {
            r->nextTimeUpdate = now + 30;
            r->timeDisplayValid = 1;
        }
    } else {
        if (r->prerolling && Passed(now, r->nextPrerollAnimation)) {
            RedrawPlayButton(r);
            r->nextPrerollAnimation = now + 7;
        }
        if (r->waitingForPlayable && Passed(now, r->nextWaitAnimation)) {
            RedrawPlayButton(r);
            r->nextWaitAnimation = now + 7;
        }
        if (!r->timeDisplayValid || r->nextTimeUpdate == 0 || Passed(now, r->nextTimeUpdate)) {
            if (r->timeTableNeeded) RefreshTimeTable(r);
            r->nextTimeUpdate = now + 30;
            r->timeDisplayValid = 1;
            if (r->visible) updateTimeStuff(r, -1);
            if (!StdPlayerValid(r)) return;
            if (r->movieNeedsUpdate || r->barNeedsDraw) {
                if (r->barNeedsDraw && r->visible) {
                    drawControllerContents(r);
                    drawController(r);
                }
                if (r->movieNeedsUpdate == 1) {
                    const UInt32 saved = r->stateFlags & kStateDrawingUpdate;
                    // The flag is lifted for the draw action only. The saved bit is put back with
                    // an OR, so other flags the action changed are kept.
                    r->stateFlags &= ~kStateDrawingUpdate;
                    internalDoAction(r, kMCActionDraw, r->controllerPort);
                    if (!StdPlayerValid(r)) return;
                    r->stateFlags |= saved;
                }
                r->barNeedsDraw = 0;
            }
        }
    }
    // Autoplay is considered only after a real idle, not when the follow-up runs for another
    // action.
    if (action == kMCActionIdle) AutoPlayCheck(r, now);
}

void doIdleMovie(StdPlayerInstance* r) {
    if (!r->movie) return;
    doIdlePalette(r);
    if (!StdPlayerValid(r)) return;
    const UInt32 now = TickCount();
    // In this mode the controller moves the movie frame by frame on its own ticks.
    if (r->playEveryFrame && r->rate != 0 && Passed(now, r->nextStepTick)) {
        TimeValue s = 0, e = 0;
        getControllerTimeBounds(r, &s, &e);
        // From here on e is the last time inside the range: a range of 0 to 600 gives 599.
        e -= 1;
        const TimeValue t = GetMovieTime(r->movie, nullptr);
        bool wrap = false;
        TimeValue wrapTo = t;
        // Something special happens only when looping with the time on or past an edge; otherwise
        // the next frame is simply looked up.
        if (!((t > s && t < e) || !r->looping)) {
            if (r->palindrome) {
                // Only the rate is turned round; the search below then runs the other way from the
                // current time.
                r->rate = -r->rate;
            } else if (r->rate > 0) {
                if (t >= e) wrap = true, wrapTo = s;
            } else if (t <= s) {
                wrap = true, wrapTo = e - 1;
            }
        }
        // The length is counted with both ends, so 0 to 599 makes a segment of 600.
        SetMovieActiveSegment(r->movie, s, e - s + 1);
        const OSType step = FourCC("step");
        const Fixed direction = r->rate > 0 ? 0x10000 : -0x10000;
        TimeValue found = -1, stepDuration = 0;
        // On a wrap this search serves only to find how long the step lasts; the movie then goes
        // to wrapTo itself, not to the frame found.
        GetMovieNextInterestingTime(r->movie, kNextTimeStep, 1, &step, wrap ? wrapTo : t, direction, &found, nullptr);
        if (found >= 0) {
            // The step lasts until the frame after it (the movie's end after the last one).
            TimeValue after = -1;
            GetMovieNextInterestingTime(r->movie, kNextTimeStep, 1, &step, found, direction, &after, nullptr);
            if (after < 0) after = r->rate > 0 ? r->duration : 0;
            stepDuration = after > found ? after - found : found - after;
        }
        TimeValue to;
        if (found < 0) {
            r->nextStepTick = now + 1;
            // With no further frame, forward play goes to the true range end (e was reduced by
            // one), so the end test in doIsMoviePlaying can see it.
            to = r->rate > 0 ? e + 1 : s;
        } else {
            const SInt64 absRate = r->rate < 0 ? -static_cast<SInt64>(r->rate) : r->rate;
            // Turns the step into ticks: 20 units at time scale 600 and rate 0x10000 give 2 ticks,
            // and 4 at half speed. The 64-bit product keeps long steps from overflowing.
            SInt64 ticks = r->timeScale && absRate
                               ? (static_cast<SInt64>(stepDuration) * 60 * 0x10000) / (absRate * r->timeScale)
                               : 1;
            // A step shorter than a tick still waits one, which caps this mode at about 60 frames
            // a second.
            if (ticks < 1) ticks = 1;
            r->nextStepTick = now + static_cast<UInt32>(ticks);
            to = wrap ? wrapTo : found;
        }
        GoToTime(r, to);
        if (!StdPlayerValid(r)) return;
    }
    if (r->stateFlags & kStateExtendingSelection) {
        TimeRecord anchor = r->selectionAnchor;
        MCDoAction(r->target, kMCActionSetSelectionBegin, &anchor);
        if (!StdPlayerValid(r)) return;
        // The length is signed: with the anchor at 500 and the movie at 200 it is -300. The begin
        // is set back to the anchor before each new length.
        TimeRecord d{Int64ToWide(GetMovieTime(r->movie, nullptr) - WideToInt64(r->selectionAnchor.value)),
                     static_cast<VYTimeScale>(r->timeScale), nullptr};
        MCDoAction(r->target, kMCActionSetSelectionDuration, &d);
        if (!StdPlayerValid(r)) return;
        const bool busy = GetMovieRate(r->movie) != 0 || r->rate != 0 || r->prerolling || r->waitingForPlayable;
        // The extension lasts while the movie is playing or about to play and Shift is held. When
        // either ends, the flag goes first and then play is stopped.
        if (!(busy && (CurrentModifiers(r) & 0x200))) {
            r->stateFlags &= ~kStateExtendingSelection;
            internalDoAction(r, kMCActionPlay, nullptr);
            if (!StdPlayerValid(r)) return;
        }
    }
    TaskMovie(r->movie);
    doInitialKeyFocus(r);
    if (!StdPlayerValid(r)) return;
    // Comes last because the steps above change the ticks and flags it depends on.
    setupNextIdleTimeStdPlayer(r);
}

PlayStatus doIsMoviePlaying(StdPlayerInstance* r, TimeValue t) {
    PlayStatus out;
    if (!r->movie) return out;
    // Tells the end of the loaded part from the end of the movie: at time 400 of 600 with 400
    // loaded, the result is waitingForData, not atEnd.
    const bool more = r->timeTableNeeded && t < r->duration;
    out.rateSet = r->rate != 0;
    TimeValue s = 0, e = 0;
    getControllerTimeBounds(r, &s, &e);
    if (s == e && !more) {
        out.running = false;
        out.atEnd = true;
        return out;
    }
    // The movie itself is at rest though the controller may have a rate, as in frame stepping, so
    // the time is compared with the play range.
    if (GetMovieRate(r->movie) == 0) {
        if (r->rate < 0) {
            out.running = t > s;
        } else {
            out.running = t < e;
            if (t >= e) {
                out.atEnd = !more;
                out.waitingForData = more;
            }
        }
        return out;
    }
    const SInt32 status = GetTimeBaseStatus(GetMovieTimeBase(r->movie), nullptr);
    if (!(status & (kTimeBaseBeforeStartTime | kTimeBaseAfterStopTime))) {
        out.running = true;
    } else {
        if (status & kTimeBaseAfterStopTime) {
            out.atEnd = !more;
            out.waitingForData = more;
        }
        const bool forwards = GetMovieRate(r->movie) > 0;
        // Outside the range the movie counts as running only if it is heading back in: forwards
        // from before the start, or backwards from after the stop.
        out.running = forwards ? (status & kTimeBaseBeforeStartTime) != 0 : (status & kTimeBaseAfterStopTime) != 0;
    }
    return out;
}

void determineIfPlaying(StdPlayerInstance* r) {
    // While the user is tracking, the play state is left as it was.
    if (r->stateFlags & (kStateTracking | kStateTrackingLoop)) return;
    PlayStatus st = doIsMoviePlaying(r, r->lastTime);
    // A looping movie may rest at an extreme until LoopAtExtreme has run. Without this it would be
    // stopped below and the loop would end. An empty range has nothing to loop over and does stop.
    if (r->looping && st.rateSet && !st.running && !PlayRangeEmpty(r)) st.running = true;
    SInt16 p = st.running && st.rateSet ? 1 : 0;
    if (r->playEveryFrame) p = r->rate == 0 ? 0 : (r->looping || st.running ? 1 : 0);
    // The state is 1 forwards, -1 backwards and 0 at rest.
    if (r->rate < 0) p = static_cast<SInt16>(-p);
    // The controller still has a rate but nothing moves: at the end of the loaded data it pauses
    // to buffer at that rate, otherwise it stops.
    if (st.rateSet && p == 0 && !(r->controllerFlags & kMCFlagsNoSegment)) {
        if (st.waitingForData) internalDoAction(r, kMCActionPauseToBuffer, FixedParam(r->rate));
        else internalDoAction(r, kMCActionPlay, nullptr);
        if (!StdPlayerValid(r)) return;
    }
    if (p != r->playState) {
        r->playState = p;
        RedrawPlayButton(r);
        // A new run may report its end again, while a movie resting at its end reports it once.
        if (p != 0) r->endReached = 0;
        if (p == 0 && r->useBadge && !r->visible && r->movie &&
            (GetTimeBaseStatus(GetMovieTimeBase(r->movie), nullptr) & kTimeBaseAfterStopTime)) {
            // A hidden controller with a badge goes back to the start once the movie has run past
            // its stop time.
            GoToTime(r, 0);
            if (!StdPlayerValid(r)) return;
        }
    }
    if (st.atEnd && r->loadState >= kLoadStatePlayable && !r->looping) doEndOfMovie(r);
}

void doEndOfMovie(StdPlayerInstance* r) {
    if (!r->movie || r->timeTableNeeded || (r->controllerFlags & kMCFlagsNoEndOfMovieWork)) return;
    TimeValue s = 0, e = r->duration;
    if (r->playSelectionOnly) getControllerTimeBounds(r, &s, &e);
    if (GetMovieTime(r->movie, nullptr) >= e) {
        r->autoPlayMode = 0;
        r->autoPlayPending = 0;
        if (!r->endReached) {
            r->endReached = 1;
            internalDoAction(r, kMCActionMovieFinished, nullptr);
            if (!StdPlayerValid(r)) return;
        }
    }
    if (r->hasNextLink && !r->nextLinkDone) {
        Handle h = NewHandle(0);
        if (!h) return;
        if (GetUserData(GetMovieUserData(r->movie), h, FourCC("next"), 1) == kErrNone) {
            // Set before the actions, so a pass nested in them does not follow the link a second
            // time.
            r->nextLinkDone = 1;
            internalDoAction(r, kMCActionGetNextURL, h);
            // The first action may change the handle; an empty one means there is nothing to
            // follow.
            if (StdPlayerValid(r) && GetHandleSize(h) > 0) internalDoAction(r, kMCActionLinkToURL, h);
        }
        // The handle belongs to this function and is freed even if the controller has gone, which
        // needs no access to r.
        DisposeHandle(h);
    }
}

void doMovieSetLooping(StdPlayerInstance* r) {
    if (!r->movie) return;
    // With hasPrlpTrack the movie gets no loop hints, because LoopAtExtreme stops and prerolls it
    // at each turn.
    const SInt32 hints = r->looping && !r->hasPrlpTrack ? (r->palindrome ? kPlayHintLoop | kPlayHintPalindrome : kPlayHintLoop) : 0;
    SetMoviePlayHints(r->movie, hints, kPlayHintLoop | kPlayHintPalindrome);
    if (r->looping) {
        if (r->loopCallBack) {
            // The existing callback is reused, but its former arming must be cancelled before it
            // is armed again.
            CancelCallBack(r->loopCallBack);
        } else {
            r->loopCallBack = NewCallBack(GetMovieTimeBase(r->movie), kCallBackAtExtremes);
            if (!r->loopCallBack) return;
        }
        ArmLoopCallBack(r);
    } else {
        DisposeCallBack(r->loopCallBack);
        r->loopCallBack = nullptr;
        // Cleared after the callback is disposed of, so a turn posted earlier is not carried out
        // once looping is off.
        r->posted.fetch_and(~(kPostedLoopAtExtreme | kPostedPalindromeAtExtreme));
    }
}

TimeValue doCalculateMovieStep(StdPlayerInstance* r, SInt32 direction) {
    const TimeValue t = GetMovieTime(r->movie, nullptr);
    const OSType step = FourCC("step");
    TimeValue found = -1;
    const VYStatus err = GetMovieNextInterestingTime(r->movie, kNextTimeStep, 1, &step, t,
                                                     direction < 0 ? -0x10000 : 0x10000, &found, nullptr);
    if (found >= 0) return found;
    if (err == kErrTrackNotInMovie) {
        // Without a track that can be stepped, a step is a quarter of a second: 150 units at time
        // scale 600, and at least 1 for very small scales.
        const TimeValue q = std::max<TimeValue>(1, static_cast<TimeValue>(r->timeScale / 4));
        const TimeValue to = direction < 0 ? t - q : t + q;
        // A step that would leave the movie falls through to the ends below.
        if (to >= 0 && to <= r->duration && to != t) return to;
    }
    if (r->looping && !r->palindrome) {
        // A plain loop wraps at the edges: back from the first frame goes to the end, and forward
        // from the very end goes to 0.
        if (direction < 0) return r->duration;
        return t == r->duration ? 0 : r->duration;
    }
    return direction < 0 ? 0 : r->duration;
}

void stepMovies(StdPlayerInstance* r, SInt16 count) {
    const SInt32 direction = count < 0 ? -1 : 1;
    // Widened before the sign change, so a count of -32768 can be negated.
    const int n = count < 0 ? -static_cast<int>(count) : count;
    for (int i = 0; i < n && StdPlayerValid(r) && r->movie; ++i) {
        const TimeValue before = GetMovieTime(r->movie, nullptr);
        GoToTime(r, doCalculateMovieStep(r, direction));
        if (!StdPlayerValid(r)) return;
        const TimeValue after = GetMovieTime(r->movie, nullptr);
        if (r->stepModifiers & 1) {
            // Extending the selection by a key step belongs to the key commands; the selection is
            // set from the anchor to the new time here.
            const TimeValue a = std::min(before, after), b = std::max(before, after);
            // The earlier time comes first, so the length is not negative for a backward step.
            TimeRecord s{Int64ToWide(a), static_cast<VYTimeScale>(r->timeScale), nullptr};
            TimeRecord d{Int64ToWide(b - a), static_cast<VYTimeScale>(r->timeScale), nullptr};
            internalDoAction(r, kMCActionSetSelectionBegin, &s);
            internalDoAction(r, kMCActionSetSelectionDuration, &d);
        }
    }
}

void checkPlayAndSelect(StdPlayerInstance* r, UInt32 modifiers) {
    if (!r->movie || !EditingAllowed(r) || !(modifiers & 0x200)) return;
    const TimeValue t = GetMovieTime(r->movie, nullptr);
    TimeValue s = -1, d = 0;
    GetMovieSelection(r->movie, &s, &d);
    TimeValue anchor = t;
    // The anchor is the selection edge farther from the play time. For 100 to 300 the middle is
    // 200: time 150 anchors at 300 and time 250 at 100. With no selection the play time itself is
    // the anchor.
    if (s >= 0 && d > 0) anchor = t <= s + d / 2 ? s + d : s;
    r->selectionAnchor = TimeRecord{Int64ToWide(anchor), static_cast<VYTimeScale>(r->timeScale), nullptr};
    r->stateFlags |= kStateExtendingSelection;
    // The extending flag makes this ask for idle time at once, so doIdleMovie starts to follow the
    // play time.
    setupNextIdleTimeStdPlayer(r);
}
