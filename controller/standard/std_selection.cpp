// The selection and the play selection: actions 29 and 30, the active segment the movie plays,
// slider positions as movie times, and the scrubbing loop of the time slider's thumb.
#include <algorithm>

#include "controller/standard/std_routines.h"
#include "host/dialogs/events.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

constexpr SInt32 kPlayHintScrub = 0x1;

// Works on a copy, so the caller's record keeps its own scale and value. The converted value is
// clamped to 32 bits rather than cut, so a huge time becomes the largest TimeValue and not a
// wrapped one. At a controller scale of 600, a value of 45 in scale 30 becomes 900.
TimeValue InScale(StdPlayerInstance* r, const TimeRecord* t) {
    TimeRecord copy = *t;
    ConvertTimeScale(&copy, static_cast<VYTimeScale>(r->timeScale));
    const SInt64 v = WideToInt64(copy.value);
    return static_cast<TimeValue>(std::clamp<SInt64>(v, INT32_MIN, INT32_MAX));
}

TimeRecord Record(StdPlayerInstance* r, TimeValue v) {
    return TimeRecord{Int64ToWide(v), static_cast<VYTimeScale>(r->timeScale), nullptr};
}

// The start goes first because the duration branch of setSelectionTime reads the stored start. The
// first action may end the controller, hence the check before the second.
void SetSelection(StdPlayerInstance* r, TimeValue start, TimeValue duration) {
    TimeRecord s = Record(r, start), d = Record(r, duration);
    internalDoAction(r, kMCActionSetSelectionBegin, &s);
    if (StdPlayerValid(r)) internalDoAction(r, kMCActionSetSelectionDuration, &d);
}

}  // namespace

// A start is merely stored; the movie's selection changes when the duration arrives, so callers
// give the start first and the duration second.
void setSelectionTime(StdPlayerInstance* r, const TimeRecord* time, bool isDuration) {
    if (!time) return;
    TimeValue v = InScale(r, time);
    if (!isDuration) {
        r->selectionStart = Record(r, v);
        return;
    }
    TimeValue start = static_cast<TimeValue>(WideToInt64(r->selectionStart.value));
    // A negative duration selects backwards from the start: start 500 with duration -200 becomes
    // start 300, duration 200.
    if (v < 0) {
        start += v;
        v = -v;
        r->selectionStart = Record(r, start);
    }
    // A zero duration clears the flag, yet the movie is still told the new start with a length of
    // 0.
    r->hasSelection = v > 0;
    if (r->movie) SetMovieSelection(r->movie, start, v);
    // Must follow SetMovieSelection, since it reads the selection back from the movie.
    updatePlaySelection(r);
}

// Picks the active segment from the play-selection setting, the rate, the preview range and, while
// timeTableNeeded is set, how much has loaded. A pair of -1 lifts the limit.
void updatePlaySelection(StdPlayerInstance* r) {
    if (r->controllerFlags & kMCFlagsNoSegment) return;
    if (!r->movie) return;
    if ((!r->playSelectionOnly || r->rate == 0) && !r->timeTableNeeded) {
        if (r->previewStart != -1) SetMovieActiveSegment(r->movie, r->previewStart, r->previewEnd - r->previewStart);
        else SetMovieActiveSegment(r->movie, -1, -1);
        return;
    }
    TimeValue s = -1, d = 0;
    GetMovieSelection(r->movie, &s, &d);
    // A selection still being extended does not confine playback, so the segment does not chase
    // the drag.
    const bool usable = s != -1 && d != 0 && !(r->stateFlags & kStateExtendingSelection);
    if (!r->timeTableNeeded) {
        if (usable && r->playSelectionOnly) SetMovieActiveSegment(r->movie, s, d);
        else SetMovieActiveSegment(r->movie, -1, -1);
        return;
    }
    // Without a selection to play, the wanted range is the entire duration, which the loaded time
    // then limits below.
    if (!r->playSelectionOnly || s == -1 || d == 0) {
        s = 0;
        d = r->duration;
    }
    // The wanted range starts beyond the loaded part, so the movie is held on one unit at its end:
    // loadedTime 400 gives start 399, length 1.
    if (r->loadedTime < s) {
        SetMovieActiveSegment(r->movie, r->loadedTime ? r->loadedTime - 1 : 0, 1);
        return;
    }
    // Cuts the range at the loaded time. Start 300, duration 500 and loadedTime 600 give length
    // 300; a loadedTime equal to the start would give 0, which is raised to 1.
    const TimeValue length = std::max<TimeValue>(1, std::min<TimeValue>(d, r->loadedTime - s));
    SetMovieActiveSegment(r->movie, s, length);
}

// Maps a horizontal position to a time in proportion to the slider's travel, its width less 17.
// With the slider from 20 to 237 the travel is 200, so x = 122 is offset 100 and a duration of
// 6000 gives 3000. A preview from 1000 to 3000 would give 2000 instead.
TimeValue playbarPositionToTime(StdPlayerInstance* r, SInt16 x) {
    const Rect& slider = r->partRects[kPartSlider];
    const SInt32 w = slider.right - slider.left - 17;
    SInt32 base = 0, length = r->duration, add = 0;
    if (r->previewStart >= 0) {
        length = r->previewEnd - r->previewStart;
        add = r->previewStart;
    }
    // A slider over the current chapter comes with the chapter list.
    const SInt32 offset = x - slider.left - 2;
    SInt32 t = 0;
    if (length > 0 && offset > 0 && w > 0) {
        // The product needs 64 bits, as a long duration times the offset can pass 32. Positions
        // beyond the travel stop at the length; those before it leave t at 0.
        t = static_cast<SInt32>(std::min<SInt64>(static_cast<SInt64>(offset) * length / w, length));
    }
    return add + base + t;
}

void trackCurrentTime(StdPlayerInstance* r, Point where, UInt32 modifiers) {
    Movie m = r->movie;
    // The hold spans the loop, in which actions may end the controller; each return below must
    // release it once.
    StdPlayerHold(r);
    // Lifts any narrower segment so the drag can reach the whole movie, or its loaded part.
    if (m) {
        if (r->timeTableNeeded) SetMovieActiveSegment(m, 0, r->loadedTime);
        else SetMovieActiveSegment(m, -1, -1);
        if (GetMovieRate(m) != 0) SetMoviePlayHints(m, kPlayHintScrub, kPlayHintScrub);
    }
    r->sliderTracking = 1;
    r->shownPlayState = r->playState;
    r->stateFlags |= kStateTracking;
    r->barNeedsDraw = r->visible;
    bool stopped = false;
    if (m) {
        // The rate is saved before the action with a null argument, meaning rate 0, stops the
        // movie; it is handed back after the loop.
        r->savedRate = r->rate;
        stopped = r->rate == 0;
        internalDoAction(r, kMCActionPrerollAndPlay, nullptr);
    }
    const UInt8 savedEveryFrame = r->playEveryFrame;
    r->playEveryFrame = 0;
    // Leaving the bar by more than 24 pixels cancels the drag's effect until the pointer returns.
    Rect limit = r->barRect;
    limit.top = static_cast<SInt16>(limit.top - 24);
    limit.left = static_cast<SInt16>(limit.left - 24);
    limit.bottom = static_cast<SInt16>(limit.bottom + 24);
    limit.right = static_cast<SInt16>(limit.right + 24);
    const TimeValue t0 = determineMovieTime(r);

    const bool editing = m && EditingAllowed(r);
    TimeValue selStart = -1, selDuration = 0;
    if (m) GetMovieSelection(m, &selStart, &selDuration);
    const TimeValue a0 = selStart, b0 = selStart + selDuration;
    const bool shiftAtDown = (modifiers & 0x200) != 0;
    const Rect thumb = r->partRects[kPartThumb];
    TimeValue anchor = determineMovieTime(r);
    if (editing) {
        if (!shiftAtDown) {
            if (!PtInRect(where, &thumb) && selStart >= 0 && selDuration > 0) {
                TimeRecord zero = Record(r, 0);
                internalDoAction(r, kMCActionSetSelectionDuration, &zero);
            }
        } else if (selStart >= 0 && selDuration > 0) {
            // A shift click keeps the end farther from the pointer as the anchor. For a selection
            // from 100 to 300, a click at 150 anchors at 300 and one at 250 anchors at 100.
            const TimeValue mid = playbarPositionToTime(r, where.h);
            anchor = mid < a0 + selDuration / 2 ? b0 : a0;
        }
    }

    Point pt = where, last = where;
    UInt32 mods = modifiers, lastMods = modifiers;
    // A press off the thumb moves it at once; a press on it waits for the mouse or modifiers to
    // change.
    bool first = !PtInRect(where, &thumb);
    bool hintSet = false;
    for (;;) {
        if (!StdPlayerValid(r)) {
            StdPlayerRelease(r);
            return;
        }
        r->nextTimeUpdate = 0;
        if (first || pt.h != last.h || pt.v != last.v || mods != lastMods) {
            first = false;
            TimeValue t;
            if (!PtInRect(pt, &limit)) {
                // Puts back the selection read at mouse-down, even if the press has since
                // collapsed it.
                if (editing && selStart >= 0) SetSelection(r, selStart, selDuration);
                t = t0;
            } else {
                // Offsets are measured from the thumb as it stood at mouse-down. For a thumb from
                // 100 to 116, pointers 102 to 114 give 0, while 130 gives 14, widened to 20, so
                // the time is that of position 120.
                SInt32 off = 0;
                if (pt.h < thumb.left + 2) off = pt.h - thumb.left;
                else if (pt.h > thumb.right - 2) off = pt.h - thumb.right;
                if (off > 13) off += 6;
                else if (off < -13) off -= 6;
                t = playbarPositionToTime(r, static_cast<SInt16>(thumb.left + off));
                if (editing && (mods & 0x200)) {
                    SetSelection(r, std::min(anchor, t), std::abs(t - anchor));
                    // In a drag begun with shift the anchor stays, so the selection grows and
                    // shrinks around it; otherwise, or with bit 0x800, it moves on to the new
                    // time.
                    if ((mods & 0x800) || !shiftAtDown) anchor = t;
                }
            }
            if (!StdPlayerValid(r)) break;
            GoToTime(r, t);
            last = pt;
            lastMods = mods;
        }
        if (!StdPlayerValid(r)) break;
        // The modifiers travel in the pointer argument itself, not behind it.
        internalDoAction(r, kMCActionIdle, reinterpret_cast<void*>(static_cast<uintptr_t>(mods)));
        if (!StdPlayerValid(r)) break;
        // A movie that was already stopped gets its scrub hint here, once, after the first idle; a
        // playing one got it before the loop.
        if (m && stopped && !hintSet) {
            SetMoviePlayHints(m, kPlayHintScrub, kPlayHintScrub);
            hintSet = true;
        }
        // The next pass of the mouse: a release ends the drag. Headless, the host reads the moves
        // and release waiting in the queue, or a poll script's next sample; a spent script reads as
        // the button up, so the loop ends.
        if (!VYTrackStillDown()) break;
        GetMouse(&pt);
        mods = CurrentModifiers(r);
    }
    if (!StdPlayerValid(r)) {
        StdPlayerRelease(r);
        return;
    }
    if (m) SetMoviePlayHints(m, 0, kPlayHintScrub);
    r->playEveryFrame = savedEveryFrame;
    if (m) {
        // Passes the saved rate as the argument's value: a movie stopped before the drag gets 0
        // and stays stopped.
        internalDoAction(r, kMCActionPrerollAndPlay, reinterpret_cast<void*>(static_cast<intptr_t>(r->savedRate)));
        if (StdPlayerValid(r)) r->savedRate = 0;
    }
    if (StdPlayerValid(r)) {
        r->sliderTracking = 0;
        r->stateFlags &= ~kStateTracking;
        r->barNeedsDraw = r->visible;
    }
    StdPlayerRelease(r);
}
