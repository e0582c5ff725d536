// The controller's edit calls: enabling, copy, cut, paste and add, clear and trim, and the one
// level of undo that toggles between undoing and redoing the last edit.
#include <algorithm>

#include "controller/common/std_bar.h"
#include "controller/common/std_input_hooks.h"
#include "controller/editing/editing.h"
#include "host/components/components.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/scrap.h"

namespace {

// Bits tested in menuModifiers. Option turns a paste into an add and a clear into a trim, shift
// makes a paste replace, and control asks for the settings dialog when pasting from the scrap.
constexpr UInt32 kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;
// While this bit is set in controllerFlags, neither restoreEditDisplay nor makeMovieStandStill
// changes the movie's box or matrix.
constexpr UInt32 kFlagsLeaveDisplay = 0x8000;

// Returns a reference into the player itself, so assigning through it stores the new state in
// r->editState.
MovieEditState& editStateOf(StdPlayerInstance* r) {
    return reinterpret_cast<MovieEditState&>(r->editState);
}

// Builds a time in the player's own scale, or in the movie's scale while the player's is still
// zero. No time base is attached.
TimeRecord recordOf(StdPlayerInstance* r, TimeValue v) {
    return TimeRecord{Int64ToWide(v), static_cast<VYTimeScale>(r->timeScale ? r->timeScale : GetMovieTimeScale(r->movie)),
                      nullptr};
}

void goTo(StdPlayerInstance* r, TimeValue t) {
    TimeRecord rec = recordOf(r, t);
    internalDoAction(r, kMCActionGoToTime, &rec);
}

// Whether the movie shows something now: its display region at this time is not empty, or
// cannot be made.
bool isVideoShowing(StdPlayerInstance* r) {
    RgnHandle shown = GetMovieSegmentDisplayBoundsRgn(r->movie, GetMovieTime(r->movie, nullptr), 0);
    if (!shown) return true;
    const bool empty = EmptyRgn(shown);
    DisposeRgn(shown);
    return !empty;
}

// The new movie's time at its offset in the copied range, when the time lay within it.
void placeCopyTime(Movie copy, TimeValue now, TimeValue start, TimeValue duration) {
    // The range is half open. For a copy of 300 units from 600, a time of 700 becomes 100 in the
    // copy, while 900 leaves the copy's time alone.
    if (copy && now >= start && now < start + duration) SetMovieTimeValue(copy, now - start);
}

// The refusal every edit begins with: editing off or a 'noti' track.
bool refused(StdPlayerInstance* r) {
    return !EditingAllowed(r);
}

// The scrap's movie or data pasted through the host's paste of a handle.
VYStatus pasteScrap(StdPlayerInstance* r, SInt32 flags) {
    ScrapRef scrap = nullptr;
    if (VYStatus err = GetCurrentScrap(&scrap)) return err;
    // The movie flavour first, then what an importer takes.
    for (OSType flavour : {FourCC("moov"), FourCC("TEXT"), FourCC("PICT"), FourCC("snd "), FourCC("utxt")}) {
        Size size = 0;
        // A flavour that the scrap lacks is passed over, not treated as a failure.
        if (GetScrapFlavorSize(scrap, flavour, &size) != kErrNone || size < 0) continue;
        Handle h = NewHandle(size);
        if (!h) return MemErrorOr(kErrMemFull);
        VYStatus err = GetScrapFlavorData(scrap, flavour, &size, *h);
        if (!err) err = PasteHandleIntoMovie(h, flavour, r->movie, flags, nullptr);
        DisposeHandle(h);
        // Only a missing handler moves on to the next flavour. Success ends the loop, and so does
        // any other error, so at most one flavour is pasted.
        if (err != kErrCantFindHandler) return err;
    }
    return kErrNoScrapFlavor;
}

}  // namespace

// The field is nulled after disposal because EditUndo takes a null state to mean there is nothing
// to undo.
void disposeEditState(StdPlayerInstance* r) {
    DisposeMovieEditState(editStateOf(r));
    editStateOf(r) = nullptr;
}

// Sets the begin first and the duration second, both as controller actions. The player is checked
// in between because the first action may leave it invalid; callers that go on using the player
// check it again.
void editSelect(StdPlayerInstance* r, TimeValue start, TimeValue duration) {
    TimeRecord s = recordOf(r, start), d = recordOf(r, duration);
    internalDoAction(r, kMCActionSetSelectionBegin, &s);
    if (StdPlayerValid(r)) internalDoAction(r, kMCActionSetSelectionDuration, &d);
}

// Makes sure an edit has a range to work on. A selection with length is kept; an empty one grows
// to the frame at the current time, or to a quarter second when no enabled visual track exists. It
// changes the real selection, so callers read the selection again afterwards.
VYStatus fixSelectionForEdit(StdPlayerInstance* r) {
    Movie m = r->movie;
    TimeValue start = 0, duration = 0;
    GetMovieSelection(m, &start, &duration);
    if (duration != 0) return kErrNone;
    const TimeValue now = GetMovieTime(m, nullptr);
    const TimeValue end = GetMovieDuration(m);
    if (GetMovieIndTrackType(m, 1, FourCC("eyes"), kMovieTrackCharacteristic | kMovieTrackEnabledOnly)) {
        const OSType step = FourCC("step");
        TimeValue frame = -1;
        // The negative rate searches backward from the current time for the start of the sample
        // being shown.
        GetMovieNextInterestingTime(m, static_cast<SInt16>(0xC000 | kNextTimeStep), 1, &step, now, -0x10000, &frame,
                                    nullptr);
        if (frame < 0) {
            if (!isVideoShowing(r)) return kErrInvalidTime;
            // With no sample start found, one time unit is selected. At the end of a movie of 1000
            // that is 999 for 1, since a unit starting at 1000 would lie past the end.
            editSelect(r, now >= end && now > 0 ? now - 1 : now, 1);
            return kErrNone;
        }
        TimeValue next = -1;
        GetMovieNextInterestingTime(m, static_cast<SInt16>(0x8000 | kNextTimeStep), 1, &step, frame, 0x10000, &next,
                                    nullptr);
        // The frame ends at the next sample, failing that at the next track edit, and failing that
        // at the movie's end. With samples at 300 and 340 and a time of 320, the selection becomes
        // 300 for 40.
        if (next < 0)
            GetMovieNextInterestingTime(m, static_cast<SInt16>(0x8000 | kNextTimeTrackEdit), 1, &step, frame, 0x10000,
                                        &next, nullptr);
        if (next < 0) next = end;
        if (!isVideoShowing(r)) return kErrInvalidTime;
        editSelect(r, frame, next - frame);
        return kErrNone;
    }
    // A quarter second in movie units, moved back if it would pass the end. At scale 600 the
    // length is 150, so in a movie of 1000 an empty selection at 950 becomes 850 for 150.
    TimeValue length = static_cast<TimeValue>(GetMovieTimeScale(m) / 4);
    TimeValue from = start < 0 ? 0 : start;
    if (from + length > end) from = end - length;
    // The movie is shorter than a quarter second, so all of it is selected.
    if (from < 0) {
        from = 0;
        length = end;
    }
    editSelect(r, from, length);
    return kErrNone;
}

// Replaces the single undo level with the movie as it is now, so it must run after the selection
// is settled and before the movie is changed. Entries 2 and 3 of undoSelections hold the selection
// to restore on undo, entries 0 and 1 the one for redo. If no state can be made, the field stays
// null and EditUndo does nothing.
VYStatus rememberMovieState(StdPlayerInstance* r) {
    disposeEditState(r);
    editStateOf(r) = NewMovieEditState(r->movie);
    const VYStatus err = editStateOf(r) ? kErrNone : GetMoviesError();
    TimeValue start = 0, duration = 0;
    GetMovieSelection(r->movie, &start, &duration);
    r->undoSelections[0] = static_cast<UInt32>(GetMovieTime(r->movie, nullptr));
    r->undoSelections[1] = 0;
    r->undoSelections[2] = static_cast<UInt32>(start);
    r->undoSelections[3] = static_cast<UInt32>(duration);
    r->undoCount = 0;
    return err ? err : kErrNone;
}

// Keeps both box and matrix, because restoreEditDisplay puts back one or the other depending on
// editOption.
EditDisplay saveEditDisplay(StdPlayerInstance* r) {
    EditDisplay d{};
    GetMovieBox(r->movie, &d.box);
    GetMovieMatrix(r->movie, &d.matrix);
    // A matrix that scales to nothing is kept as the identity scale.
    if (d.matrix.matrix[0][0] == 0 && d.matrix.matrix[0][1] == 0 && d.matrix.matrix[1][0] == 0 &&
        d.matrix.matrix[1][1] == 0)
        d.matrix.matrix[0][0] = d.matrix.matrix[1][1] = 0x10000;
    return d;
}

void restoreEditDisplay(StdPlayerInstance* r, const EditDisplay& saved) {
    if (r->controllerFlags & kFlagsLeaveDisplay) return;
    if (r->editOption) SetMovieMatrix(r->movie, &saved.matrix);
    else SetMovieBox(r->movie, &saved.box);
}

// Moves the movie's box so its top left corner returns to where `before` had it, keeping the new
// size. It then reports the change through doAction if given, otherwise to the notify component,
// and gives the movie time to run.
void makeMovieStandStill(StdPlayerInstance* r, ComponentInstance notify, MCDoActionsProcPtr doAction,
                         RefConType refCon, Movie movie, const Rect* before) {
    if (!(r->controllerFlags & kFlagsLeaveDisplay) && before) {
        Rect box{};
        GetMovieBox(movie, &box);
        const SInt16 dv = static_cast<SInt16>(before->top - box.top), dh = static_cast<SInt16>(before->left - box.left);
        if (dv || dh) {
            OffsetRect(&box, dh, dv);
            SetMovieBox(movie, &box);
        }
    }
    Boolean handled = false;
    if (doAction) doAction(refCon, kMCActionMovieChanged, nullptr, &handled);
    else if (notify) MCMovieChanged(notify, movie);
    MoviesTask(movie, 0);
}

VYStatus EditEnableEditing(StdPlayerInstance* r, Boolean enabled) {
    const UInt8 value = enabled ? 1 : 0;
    // Compares the normalised value, so any nonzero argument counts as 1, and a call that changes
    // nothing sends no action and redraws nothing.
    if (value == r->editingEnabled) return kErrNone;
    r->editingEnabled = value;
    r->menuModifiers = 0;
    RedrawPlayButton(r);
    invalidateController(r);
    // The value itself travels in the pointer argument; it is not an address to read from.
    internalDoAction(r, kMCActionEditingChanged, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    return kErrNone;
}

SInt32 EditIsEditingEnabled(StdPlayerInstance* r) {
    return r->editingEnabled;
}

// Failures are reported through the component instance error while the result stays kErrNone, so a
// caller must look there or at a null movie. EditCut works the same way.
VYStatus EditCopy(StdPlayerInstance* r, Movie* out) {
    r->menuModifiers = 0;
    if (out) *out = nullptr;
    if (refused(r)) {
        SetComponentInstanceError(r->selfInstance, kErrEditingNotAllowed);
        return kErrNone;
    }
    if (!r->movie) return kErrNone;
    const TimeValue now = GetMovieTime(r->movie, nullptr);
    TimeValue start = 0, duration = 0;
    GetMovieSelection(r->movie, &start, &duration);
    // Must be read before fixSelectionForEdit, which fills in an empty selection.
    const bool wasEmpty = duration == 0;
    if (VYStatus err = fixSelectionForEdit(r)) {
        SetComponentInstanceError(r->selfInstance, err);
        return kErrNone;
    }
    GetMovieSelection(r->movie, &start, &duration);
    Movie copy = CopyMovieSelection(r->movie);
    // The range chosen for an empty selection was needed only for the copy, so its duration goes
    // back to zero. Zero is the same in any scale, so a scale of 1 will do.
    if (wasEmpty) {
        TimeRecord zero{Int64ToWide(0), 1, nullptr};
        internalDoAction(r, kMCActionSetSelectionDuration, &zero);
    }
    placeCopyTime(copy, now, start, duration);
    if (!copy) SetComponentInstanceError(r->selfInstance, GetMoviesError());
    // The caller owns the returned movie; with nowhere to put it, it is disposed here.
    if (out) *out = copy;
    else DisposeMovie(copy);
    return kErrNone;
}

VYStatus EditCut(StdPlayerInstance* r, Movie* out) {
    r->menuModifiers = 0;
    if (out) *out = nullptr;
    if (refused(r)) {
        SetComponentInstanceError(r->selfInstance, kErrEditingNotAllowed);
        return kErrNone;
    }
    if (!r->movie) return kErrNone;
    // Time and box are taken before the cut, which can change both.
    const TimeValue now = GetMovieTime(r->movie, nullptr);
    Rect box{};
    GetMovieBox(r->movie, &box);
    if (VYStatus err = fixSelectionForEdit(r)) {
        SetComponentInstanceError(r->selfInstance, err);
        return kErrNone;
    }
    // Runs after the selection is fixed, so an undo brings back the range that was actually cut.
    rememberMovieState(r);
    TimeValue start = 0, duration = 0;
    GetMovieSelection(r->movie, &start, &duration);
    Movie cut = CutMovieSelection(r->movie);
    if (cut) {
        makeMovieStandStill(r, r->target, nullptr, 0, r->movie, &box);
        placeCopyTime(cut, now, start, duration);
    } else {
        SetComponentInstanceError(r->selfInstance, GetMoviesError());
    }
    r->editKind = kEditCut;
    internalDoAction(r, kMCActionMovieEdited, nullptr);
    if (out) *out = cut;
    else DisposeMovie(cut);
    return kErrNone;
}

namespace {

// Paste (add false: option adds, shift replaces) and add movie segment (always adds; `scaled`
// replaces), of the source movie or the scrap.
VYStatus pasteOrAdd(StdPlayerInstance* r, Movie source, bool addSegment, bool scaled) {
    const UInt32 mods = r->menuModifiers;
    // Cleared even when the edit is refused, so modifiers apply to one call and do not leak into
    // the next.
    r->menuModifiers = 0;
    if (refused(r) || !r->movie) return kErrEditingNotAllowed;
    const bool add = addSegment || (mods & kOption);
    const bool replace = addSegment ? scaled : (mods & kShift) != 0;
    Movie m = r->movie;
    if (!replace) {
        // An empty selection at the current time makes the paste an insertion, and an add keep the
        // source's own length.
        editSelect(r, GetMovieTime(m, nullptr), 0);
    } else {
        TimeValue start = 0, duration = 0;
        GetMovieSelection(m, &start, &duration);
        // Replacing with nothing selected takes the whole movie as the range.
        if (duration == 0) editSelect(r, 0, GetMovieDuration(m));
        else if (VYStatus err = fixSelectionForEdit(r)) return err;
    }
    // The selection actions above may have left the player invalid, so it is checked before
    // anything more is stored in it.
    if (!StdPlayerValid(r)) return kErrNone;
    rememberMovieState(r);
    const EditDisplay display = saveEditDisplay(r);
    VYStatus err;
    if (source) {
        err = add ? AddMovieSelection(m, source) : PasteMovieSelection(m, source);
    } else {
        SInt32 flags = add ? kPasteInParallel : 0;
        if (mods & kControl) flags |= kShowUserSettingsDialog;
        err = pasteScrap(r, flags);
    }
    if (err) return err;
    MCMovieChanged(r->target, m);
    if (!StdPlayerValid(r)) return kErrNone;
    TimeValue start = 0, duration = 0;
    GetMovieSelection(m, &start, &duration);
    // Moves to the end of the pasted material: a paste of 200 units at 300 leaves the time at 500.
    goTo(r, start + duration);
    r->editKind = add ? (replace ? kEditAddScaled : kEditAdd) : (replace ? kEditReplace : kEditPaste);
    // Overwrites what rememberMovieState stored here, so that a redo selects the pasted range.
    r->undoSelections[0] = static_cast<UInt32>(start);
    r->undoSelections[1] = static_cast<UInt32>(duration);
    restoreEditDisplay(r, display);
    makeMovieStandStill(r, r->target, nullptr, 0, m, &display.box);
    internalDoAction(r, kMCActionMovieEdited, nullptr);
    return kErrNone;
}

// Clear, or trim to the selection.
VYStatus clearOrTrim(StdPlayerInstance* r, bool trim) {
    if (refused(r)) return kErrEditingNotAllowed;
    if (!r->movie) return kErrNone;
    Movie m = r->movie;
    Rect box{};
    GetMovieBox(m, &box);
    if (VYStatus err = fixSelectionForEdit(r)) return err;
    rememberMovieState(r);
    TimeValue start = 0, duration = 0;
    GetMovieSelection(m, &start, &duration);
    VYStatus err = kErrNone;
    if (!trim) {
        err = ClearMovieSelection(m);
    } else if (duration > 0) {
        const TimeValue end = GetMovieDuration(m);
        // The tail goes before the head, because deleting the head first would shift the later
        // times. With 200 for 300 selected in a movie of 1000, 500 to 1000 is removed, then 0 to
        // 200, leaving 300 units.
        if (start + duration < end) err = DeleteMovieSegment(m, start + duration, end - start - duration);
        if (!err && start > 0) err = DeleteMovieSegment(m, 0, start);
        if (!err) editSelect(r, 0, 0);
    }
    if (!err) err = GetMoviesError();
    if (!err && StdPlayerValid(r)) makeMovieStandStill(r, r->target, nullptr, 0, m, &box);
    r->editKind = trim ? kEditTrim : kEditClear;
    internalDoAction(r, kMCActionMovieEdited, nullptr);
    return err;
}

}  // namespace

VYStatus EditPaste(StdPlayerInstance* r, Movie source) {
    return pasteOrAdd(r, source, false, false);
}

VYStatus EditAddMovieSegment(StdPlayerInstance* r, Movie source, Boolean scaled) {
    return pasteOrAdd(r, source, true, scaled);
}

VYStatus EditClear(StdPlayerInstance* r) {
    const UInt32 mods = r->menuModifiers;
    r->menuModifiers = 0;
    return clearOrTrim(r, (mods & kOption) != 0);
}

VYStatus EditTrimMovieSegment(StdPlayerInstance* r) {
    r->menuModifiers = 0;
    return clearOrTrim(r, true);
}

// Swaps the movie with the remembered state: the current state is captured, the old one applied,
// and the capture kept for the next call. Each call therefore reverses the one before it.
VYStatus EditUndo(StdPlayerInstance* r) {
    r->menuModifiers = 0;
    if (refused(r)) return kErrEditingNotAllowed;
    if (!r->movie || !editStateOf(r)) return kErrNone;
    Movie m = r->movie;
    // Captured before anything is touched, so if this fails the movie and the remembered state are
    // both unchanged.
    MovieEditState now = NewMovieEditState(m);
    if (!now) {
        const VYStatus err = GetMoviesError();
        internalDoAction(r, kMCActionMovieEdited, nullptr);
        return err ? err : kErrMemFull;
    }
    const EditDisplay display = saveEditDisplay(r);
    const VYStatus err = UseMovieEditState(m, editStateOf(r));
    DisposeMovieEditState(editStateOf(r));
    editStateOf(r) = now;  // the next undo redoes
    // The count starts at 0 after an edit. The first call is even and selects entries 2 and 3,
    // from before the edit; the second is odd and selects entries 0 and 1, from after it.
    const bool odd = (r->undoCount & 1) != 0;
    ++r->undoCount;
    if (odd) editSelect(r, static_cast<TimeValue>(r->undoSelections[0]), static_cast<TimeValue>(r->undoSelections[1]));
    else editSelect(r, static_cast<TimeValue>(r->undoSelections[2]), static_cast<TimeValue>(r->undoSelections[3]));
    if (!StdPlayerValid(r)) return err;
    if (!err) {
        // The sign tells undone from done: an undo makes the kind negative and the redo turns it
        // back.
        r->editKind = static_cast<SInt16>(-r->editKind);
        restoreEditDisplay(r, display);
        makeMovieStandStill(r, r->target, nullptr, 0, m, &display.box);
    }
    internalDoAction(r, kMCActionMovieEdited, nullptr);
    return err;
}
