// The control bar's geometry: the bar rectangle from the movie box or the host's rectangle, its
// parts, hit testing, the badge, the clips, the bounds, positioning, attachment, the port, the
// visibility, the window region, the offscreen bar world and the mapping of movie time onto the
// slider.
#include <algorithm>

#include "controller/editing/editing.h"
#include "controller/common/std_bar.h"
#include "host/core/fixmath.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/windows.h"
#include "host/graphics/color_lookup.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

// Turns a movie box or a host rectangle into the places of the bar and its parts, and keeps clips,
// ports and the offscreen world in step with them. BarPositionController settles the movie's box,
// calculateControllerBounds derives the bar and part rectangles from it, and
// setControllerBoundsRect adopts the result as computedBarRect and rebuilds barWorld. Hit testing
// and time mapping then read the shared partRects. updateControllerClip combines the host's clips
// and the badge into the movie's display clip and movieRgn, which BarGetWindowRgn reuses.
// Invalidation reads the current rectangle, port and visibility, so the old area must be
// invalidated before any of these change.
constexpr Rect kWideOpen{-32000, -32000, 32000, 32000};
constexpr Rect kClipAll{-32768, -32768, 32767, 32767};
constexpr SInt16 kPenPatXor = 10;

SInt16 S16(SInt32 v) {
    return static_cast<SInt16>(v);
}

bool Flag(const StdPlayerInstance* r, SInt32 bit) {
    return (r->controllerFlags & static_cast<UInt32>(bit)) != 0;
}

}  // namespace

// Unions the region with copies of itself moved one pixel left and right, then repeats up and down
// on the widened result, so corners are filled too: one pixel becomes a 3 by 3 block. If either
// scratch region can't be made, the region stays as it was.
void growRgnByOne(RgnHandle rgn) {
    RgnHandle a = NewRgn(), b = NewRgn();
    if (a && b) {
        for (int pass = 0; pass < 2; ++pass) {
            CopyRgn(rgn, a);
            CopyRgn(rgn, b);
            OffsetRgn(a, pass ? 0 : -1, pass ? -1 : 0);
            OffsetRgn(b, pass ? 0 : 1, pass ? 1 : 0);
            UnionRgn(rgn, a, rgn);
            UnionRgn(rgn, b, rgn);
        }
    }
    DisposeRgn(a);
    DisposeRgn(b);
}

namespace {

RgnHandle CopyOf(RgnHandle rgn) {
    if (!rgn) return nullptr;
    RgnHandle copy = NewRgn();
    if (copy) CopyRgn(rgn, copy);
    return copy;
}

// A null result means that the port belongs to no window. BarSetControllerPort records this as the
// PortIsWindow fields, which gate invalidation.
WindowRef WindowOf(GrafPort* port) {
    return port ? GetWindowFromPort(port) : nullptr;
}

TimeValue CurrentBarTime(StdPlayerInstance* r) {
    return r->movie ? GetMovieTime(r->movie, nullptr) : r->currentTime;
}

// Negative amounts grow the rectangle. Nothing stops a large amount from turning it inside out, so
// BarPositionController corrects that before it sets the movie box.
void Inset(Rect* b, SInt32 dh, SInt32 dv) {
    b->left = S16(b->left + dh);
    b->right = S16(b->right - dh);
    b->top = S16(b->top + dv);
    b->bottom = S16(b->bottom - dv);
}

}  // namespace

// ---- Layout ----

void calculateControllerBounds(StdPlayerInstance* r, Rect* out) {
    // Without attachment or without a movie, the bar takes its sides and top from the last
    // rectangle set, but its height is kBarHeight whatever that rectangle's height.
    Rect bar = r->detachedControllerRect;
    bar.bottom = S16(bar.top + kBarHeight);
    if (r->attached && r->movie) {
        Rect box{};
        GetMovieBox(r->movie, &box);
        // A box of no width, as with a movie that shows no picture, gives no width to follow, so
        // the remembered defaultBarWidth is used.
        if (box.left == box.right) {
            bar.left = box.left;
            bar.right = S16(box.left + r->defaultBarWidth);
        } else if (Flag(r, kMCFlagSuppressMovieFrame)) {
            bar.left = box.left;
            bar.right = box.right;
        } else {
            // One pixel wider on each side: the bar closes the movie's frame.
            bar.left = S16(box.left - 1);
            bar.right = S16(box.right + 1);
        }
        bar.top = box.bottom;
        bar.bottom = S16(bar.top + kBarHeight);
    }
    // Detached, barRect stays as setControllerBoundsRect stored it; attached, the movie box
    // overrides whatever was stored there.
    if (r->attached) r->barRect = bar;

    SInt32 L = bar.left, R = bar.right;
    // Right lies left of left, so the rectangle counts as empty and getControllerPart skips each
    // part that isn't placed below.
    const Rect empty{bar.top, 0, bar.bottom, -5};
    for (int i = 0; i <= kBarPartCustom; ++i)
        r->partRects[i] = empty;
    auto place = [&](SInt16 part, SInt32 left, SInt32 right) {
        r->partRects[part] = Rect{bar.top, S16(left), bar.bottom, S16(right)};
    };
    const bool custom = Flag(r, kMCFlagsUseCustomButton);
    const bool wantVolume = !Flag(r, kMCFlagSuppressSpeakerButton) && (r->hasSound || r->duration == 0);
    const bool wantGrow = !EmptyRect(&r->growBounds) && (r->attached || Flag(r, kMCFlagsDetachedGrowBox));
    // Buttons sit 16 pixels apart but are 17 wide, so neighbours share one pixel column. The spare
    // pixel is taken off first: a bar from 0 to 321 has n = 320 / 16 = 20 slots.
    SInt32 n = (R - L - 1) / 16;
    if (wantGrow) {
        place(kBarPartGrowBox, R - 17, R);
        R -= 16;
        if (n > 0) --n;
    }
    SInt32 edge = L;
    if (n > 0) {
        SInt32 x = L;
        // Play has priority: volume is placed only if a slot remains for play, and for the custom
        // button too when that is wanted. With volume, play moves from L to L + 16.
        if (wantVolume && n >= (custom ? 3 : 2)) {
            place(kBarPartVolume, L, L + 17);
            --n;
            x = L + 16;
        }
        place(kBarPartPlay, x, x + 17);
        edge = x + 16;
        if (n - 1 > 0 && custom) {
            place(kBarPartCustom, R - 17, R);
            R -= 16;
        }
    }
    if (R - edge > 0) {
        const SInt32 w = r->chapterPopUpWidth;
        // Chapters are dropped unless more than 80 pixels remain for the rest. With edge 32, R 305
        // and w 100, 173 remain, so the pop-up takes 205 to 305 and R becomes 205.
        if (w != 0 && (R - edge) - w > 80) {
            place(kBarPartChapters, R - w, R);
            R -= w;
        }
        // The step buttons go when 25 pixels or fewer would be left for the slider. Continuing
        // with edge 32 and R 205, 141 remain: back takes 172 to 189, forward 188 to 205, and the
        // slider 32 to 173.
        if (!Flag(r, kMCFlagSuppressStepButtons) && !r->hasNotiTrack && (R - edge) - 32 > 25) {
            place(kBarPartStepBack, R - 33, R - 16);
            place(kBarPartStepForward, R - 17, R);
            R -= 32;
        }
        place(kBarPartSlider, edge, R);
        if (R - edge > 25) {
            // The slider must be placed first, because the thumb's rectangle is worked out from
            // partRects[kBarPartSlider]. On a slider too small for it, the thumb keeps its empty
            // rectangle.
            calculateCurrentTimeRect(r, &r->partRects[kBarPartThumb], CurrentBarTime(r));
            r->sliderTooSmall = 0;
        } else {
            r->sliderTooSmall = 1;
        }
    }
    if (r->movie)
        if (RgnHandle display = GetMovieSegmentDisplayBoundsRgn(r->movie, 0, r->duration)) {
            figgerBadgeRect(display, &r->partRects[kBarPartBadge]);
            DisposeRgn(display);
        }
    if (out) *out = bar;
}

void calculateCurrentTimeRect(StdPlayerInstance* r, Rect* thumb, TimeValue time) {
    const Rect& s = r->partRects[kBarPartSlider];
    thumb->top = s.top;
    thumb->bottom = s.bottom;
    thumb->left = playbarTimeToPosition(r, time, true);
    thumb->right = S16(thumb->left + 13);
}

// Maps a time onto the slider, relative to the preview range if one is set, else to the current
// chapter when chapterMode is 1, else to the whole duration. The result is a left edge, and a time
// outside the span isn't clamped.
SInt16 playbarTimeToPosition(StdPlayerInstance* r, TimeValue time, bool thumb) {
    SInt32 span = r->duration;
    if (r->previewStart >= 0) {
        time -= r->previewStart;
        span = r->previewEnd - r->previewStart;
    }
    TimeValue start = 0, end = 0;
    if (r->chapterMode == 1 && r->previewStart < 0 && currentChapterSpan(r, &start, &end)) {
        time -= start;
        span = end - start;
    }
    const Rect& s = r->partRects[kBarPartSlider];
    // The thumb is 13 wide and keeps 2 pixels clear at each end. For a slider from 32 to 173,
    // usable is 141 - 13 - 4 = 124; time 300 of 600 gives 32 + 62 + 2 = 96, and the end gives 158,
    // so the thumb stops at 171.
    const SInt32 usable = s.right - s.left - 13 - (thumb ? 4 : 0);
    // A span of zero, as with an empty movie, would divide by zero; the position is then the start
    // of the slider.
    const SInt32 offset = span == 0 ? 0 : FixMulDiv(time, usable, span);
    return S16(s.left + offset + (thumb ? 2 : 0));
}

SInt16 getControllerPart(StdPlayerInstance* r, Point where) {
    // With the bar hidden, the search starts at the badge, so the parts numbered below it can't be
    // hit. Where cells share a pixel column, the lowest-numbered part wins.
    for (SInt16 part = r->visible ? 0 : kBarPartBadge; part <= kBarPartMovie; ++part) {
        const Rect& b = r->partRects[part];
        if (EmptyRect(&b) || !PtInRect(where, &b)) continue;
        // The badge's 32 by 32 cell is not enough: the badge must be engaged, and the point must
        // also lie in the bounds of its clipped mask, which getBadgeRgn stored.
        if (part == kBarPartBadge &&
            (!(r->stateFlags & kStateBadgeEngaged) || !PtInRect(where, &r->badgeBounds)))
            continue;
        return part;
    }
    return kBarPartNone;
}

// ---- The badge ----

void figgerBadgeRect(RgnHandle movieRgn, Rect* badge) {
    // The badge is 32 by 32, set 6 pixels in from the left and bottom of the region's bounds: for
    // bottom 240 and left 0 it spans 202 to 234 down and 6 to 38 across.
    Rect b{};
    GetRegionBounds(movieRgn, &b);
    *badge = Rect{S16(b.bottom - 38), S16(b.left + 6), S16(b.bottom - 6), S16(b.left + 38)};
}

// Returns a new region that the caller disposes of, or null if none could be made. It also
// refreshes badgeBounds, on which hit testing, invalidation and the zoom depend; without a mask
// both come out empty.
RgnHandle getBadgeRgn(StdPlayerInstance* r) {
    RgnHandle rgn = NewRgn();
    if (!rgn) return nullptr;
    if (badgeMaskRegion(r, rgn)) {
        // The mask lies at the icon's origin: its own top-left goes to the badge's.
        const Rect& at = r->partRects[kBarPartBadge];
        OffsetRgn(rgn, at.left, at.top);
        if (r->controllerClip) SectRgn(rgn, r->controllerClip, rgn);
    } else {
        SetEmptyRgn(rgn);
    }
    GetRegionBounds(rgn, &r->badgeBounds);
    return rgn;
}

// The badge is engaged only while it is wanted, the movie is stopped and the bar is hidden. Call
// this after any of these change; when the state is already right, nothing is redrawn or
// reclipped.
void checkBadgeEngagement(StdPlayerInstance* r) {
    const bool engaged = r->useBadge && r->rate == 0 && !r->visible;
    if (engaged == ((r->stateFlags & kStateBadgeEngaged) != 0)) return;
    // The test above proved that the bit differs from the wanted state, so flipping it sets the
    // right value.
    r->stateFlags ^= kStateBadgeEngaged;
    if (r->moviePortIsWindow && !(r->stateFlags & kStateNoInvalidate) && !Flag(r, kMCFlagsDontInvalidate))
        if (WindowRef w = WindowOf(r->moviePort)) InvalWindowRect(w, &r->badgeBounds);
    updateControllerClip(r);
}

// ---- Clips ----

void updateControllerClip(StdPlayerInstance* r) {
    if (!r->movie) return;
    if (!Flag(r, kMCFlagsDontSetDisplayClip)) {
        if (RgnHandle clip = NewRgn()) {
            RectRgn(clip, &kWideOpen);
            if (r->movieClip) CopyRgn(r->movieClip, clip);
            if (r->controllerClip) SectRgn(clip, r->controllerClip, clip);
            // The badge is cut out of the movie's display clip, so that movie frames don't draw
            // over it.
            if (r->stateFlags & kStateBadgeEngaged)
                if (RgnHandle badge = getBadgeRgn(r)) {
                    DiffRgn(clip, badge, clip);
                    DisposeRgn(badge);
                }
            SetMovieDisplayClipRgn(r->movie, clip);
            DisposeRgn(clip);
        }
    }
    // movieRgn covers everywhere the movie shows during its whole duration, not only now. It is
    // grown for the frame before clipping, so the frame is clipped as well.
    RgnHandle rgn = GetMovieSegmentDisplayBoundsRgn(r->movie, 0, r->duration);
    if (rgn) {
        if (!Flag(r, kMCFlagSuppressMovieFrame)) growRgnByOne(rgn);
        if (r->movieClip) SectRgn(rgn, r->movieClip, rgn);
        if (r->controllerClip) SectRgn(rgn, r->controllerClip, rgn);
    }
    DisposeRgn(r->movieRgn);
    r->movieRgn = rgn;
}

VYStatus BarSetClip(StdPlayerInstance* r, RgnHandle controllerClip, RgnHandle movieClip) {
    // Both copies are made before the old regions are disposed of, so the regions passed in may be
    // the very ones kept here. The caller keeps its own, and null removes a clip.
    RgnHandle c = CopyOf(controllerClip), m = CopyOf(movieClip);
    DisposeRgn(r->controllerClip);
    DisposeRgn(r->movieClip);
    r->controllerClip = c;
    r->movieClip = m;
    updateControllerClip(r);
    return kErrNone;
}

VYStatus BarGetClip(StdPlayerInstance* r, RgnHandle* controllerClip, RgnHandle* movieClip) {
    // The caller gets regions of its own to dispose of. No clip is reported as a wide-open
    // rectangle rather than null; null means that the region couldn't be made.
    auto hand = [](RgnHandle kept, RgnHandle* out) {
        if (!out) return;
        if (kept) {
            *out = CopyOf(kept);
        } else if ((*out = NewRgn())) {
            RectRgn(*out, &kWideOpen);
        }
    };
    hand(r->controllerClip, controllerClip);
    hand(r->movieClip, movieClip);
    return kErrNone;
}

// ---- Bounds ----

VYStatus BarGetControllerBoundsRect(StdPlayerInstance* r, Rect* bounds) {
    if (!bounds) return kErrParam;
    *bounds = r->barRect;
    if (!r->attached || !r->movie) return kErrNone;
    Rect box{};
    GetMovieBox(r->movie, &box);
    if (EmptyRect(&box)) return kErrNone;
    const SInt16 frame = Flag(r, kMCFlagSuppressMovieFrame) ? 0 : 1;
    if (EmptyRect(&r->barRect)) {
        *bounds = box;
        Inset(bounds, -frame, -frame);
    } else {
        UnionRect(&r->barRect, &box, bounds);
        // Only top and bottom are widened here, because an attached bar is already one pixel wider
        // than the movie on each side when there is a frame.
        bounds->top = S16(bounds->top - frame);
        bounds->bottom = S16(bounds->bottom + frame);
    }
    return kErrNone;
}

VYStatus BarGetControllerBoundsRgn(StdPlayerInstance* r, RgnHandle* rgn) {
    if (!rgn) return kErrParam;
    Rect b{};
    // The request goes through r->target instead of straight to BarGetControllerBoundsRect, so a
    // target other than this instance can answer it.
    MCGetControllerBoundsRect(r->target, &b);
    *rgn = NewRgn();
    if (*rgn) RectRgn(*rgn, &b);
    return kErrNone;
}

VYStatus BarPtInController(StdPlayerInstance* r, Point where, Boolean* inController) {
    if (!inController) return kErrParam;
    *inController = r->visible && PtInRect(where, &r->computedBarRect) &&
                    (!r->controllerClip || PtInRgn(where, r->controllerClip));
    return kErrNone;
}

VYStatus BarSetControllerBoundsRect(StdPlayerInstance* r, const Rect* bounds) {
    if (!bounds) return kErrParam;
    Rect b = *bounds;
    if (!r->attached) {
        if (b.bottom - b.top < kBarHeight) b.bottom = S16(b.top + kBarHeight);
        return MCPositionController(r->target, nullptr, &b, 0);
    }
    // The rectangle given covers movie and bar, so the bar's height comes off the bottom, but
    // never past the top. kMCPositionDontCenter also keeps BarPositionController from taking it
    // off a second time.
    b.bottom = S16(std::max<SInt32>(b.top, b.bottom - kBarHeight));
    return MCPositionController(r->target, &b, nullptr, kMCPositionDontCenter | kMCPositionScaleMovie);
}

VYStatus setControllerBoundsRect(StdPlayerInstance* r, const Rect* given) {
    if (EqualRect(given, &r->computedBarRect)) return kErrNone;
    Rect b = *given;
    const SInt32 height = b.bottom - b.top;
    // A wrong height is reported but doesn't stop the change: a short rectangle is raised to
    // kBarHeight, and a taller one is kept in barRect while computedBarRect gets the standard
    // height.
    const VYStatus status = height != kBarHeight ? kErrControllerBoundsHeight : kErrNone;
    if (height < kBarHeight) b.bottom = S16(b.top + kBarHeight);
    releaseMCOffscreen(r);
    // This must come before computedBarRect changes, as it marks the bar's old place for
    // redrawing; the call at the end marks the new one.
    invalidateController(r);
    r->barRect = r->detachedControllerRect = b;
    Rect computed{};
    calculateControllerBounds(r, &computed);
    r->computedBarRect = computed;
    // The world takes its bounds from computedBarRect, so it can be built only after that is
    // stored. A hidden bar gets none until BarSetVisible shows it.
    if (r->visible) allocateMCOffscreen(r);
    invalidateController(r);
    return status;
}

// ---- Positioning ----

VYStatus BarPositionController(StdPlayerInstance* r, const Rect* movieRect, const Rect* controllerRect,
                               SInt32 flags) {
    if (!r->movie && r->attached) return kErrParam;
    Rect box{};
    if (r->movie) GetMovieBox(r->movie, &box);
    Rect target = movieRect ? *movieRect : box;
    // Silences invalidateController and checkBadgeEngagement for the rest of this call; the bit is
    // cleared before returning.
    if (flags & kMCPositionDontInvalidate) r->stateFlags |= kStateNoInvalidate;
    VYStatus status = kErrNone;
    bool done = false;
    if (r->attached) {
        if (!(flags & kMCPositionDontCenter)) target.bottom = S16(std::max<SInt32>(target.top, target.bottom - kBarHeight));
    } else {
        if (controllerRect) {
            const SInt32 top = controllerRect->top + ((controllerRect->bottom - controllerRect->top - kBarHeight) >> 1);
            const Rect bar{S16(top), controllerRect->left, S16(top + kBarHeight), controllerRect->right};
            status = setControllerBoundsRect(r, &bar);
        }
        // A detached bar can be placed alone. An attached one goes on even with
        // kMCFlagsDontMoveMovieBox, because the bar must still be laid out; only SetMovieBox is
        // then skipped.
        done = Flag(r, kMCFlagsDontMoveMovieBox) || !r->movie;
    }
    if (!done) {
        Rect next = box;
        const SInt32 tw = target.right - target.left, th = target.bottom - target.top;
        if (EmptyRect(&box)) {
            SInt32 w = tw;
            // With no width in the target, the remembered bar width serves; otherwise the target's
            // width is remembered, and calculateControllerBounds reads it for a box of no width.
            if (w == 0) w = r->defaultBarWidth;
            else r->defaultBarWidth = static_cast<UInt16>(w);
            if (flags & kMCPositionDontCenter) {
                next = target;
            } else {
                // The new box has no size and only marks where an attached bar begins. For a
                // target with left and right both 200 and a width of 160, left is (400 - 160) / 2
                // = 120, so the bar runs from 120 to 280.
                const SInt16 left = S16((target.left + target.right - w) >> 1);
                const SInt16 top = S16((target.top + target.bottom - kBarHeight) >> 1);
                next = Rect{top, left, top, left};
            }
        } else {
            r->defaultBarWidth = 160;
            if (flags & kMCPositionScaleMovie) {
                next = target;
            } else {
                const SInt32 bw = box.right - box.left, bh = box.bottom - box.top;
                // The box goes to the target's top left and then moves by half the difference in
                // size, which centres it. An overhang is therefore equal on both sides, which the
                // insets below rely on.
                OffsetRect(&next, S16(target.left - box.left), S16(target.top - box.top));
                OffsetRect(&next, S16((tw - bw) >> 1), S16((th - bh) >> 1));
                SInt32 d = next.right - target.right;
                // Shrinks to 2 pixels inside the target and keeps the proportions. A 400 by 300
                // box in a 320 by 240 target at 0, 0 is centred at -40 to 360, so d is 40; insets
                // of 42 and 31 leave 2 to 318 across and 1 to 239 down.
                if (d > 0) Inset(&next, d + 2, (d + 2) * bh / bw);
                const SInt32 w2 = next.right - next.left, h2 = next.bottom - next.top;
                d = next.bottom - target.bottom;
                if (d > 0 && h2 > 0) Inset(&next, (d + 2) * w2 / h2, d + 2);
                // Alignment comes last, because the insets above assume a centred box.
                if (flags & kMCPositionDontCenter)
                    OffsetRect(&next, S16(target.left - next.left), S16(target.top - next.top));
            }
        }
        if (r->movie && !EqualRect(&next, &box)) {
            // The 2-pixel margin can turn a box inside out: 100 wide in a target of 2, it goes
            // from -49 to 51 and then to 2 and 0. Such a side is set to zero size.
            if (next.bottom < next.top) next.bottom = next.top;
            if (next.right < next.left) next.right = next.left;
            if (!Flag(r, kMCFlagsDontMoveMovieBox)) SetMovieBox(r->movie, &next);
        }
        Rect bar{};
        calculateControllerBounds(r, &bar);
        setControllerBoundsRect(r, &bar);
        if (r->movie) MCMovieChanged(r->target, r->movie);
    }
    r->stateFlags &= ~kStateNoInvalidate;
    return status;
}

// ---- Attachment, port, visibility ----

VYStatus BarSetControllerAttached(StdPlayerInstance* r, Boolean attach) {
    const UInt8 v = attach ? 1 : 0;
    if (v == r->attached) return kErrNone;
    r->attached = v;
    // Detaching only clears the flag. The bar stays where it is, since setControllerBoundsRect
    // also stored its place in detachedControllerRect.
    if (!v) return kErrNone;
    // The port comes first, so that positioning invalidates the bar in the movie's window. With no
    // rectangles given, the movie box is its own target and stays put while the bar docks under
    // it.
    if (!Flag(r, kMCFlagsDontPortMovie) && r->movie) MCSetControllerPort(r->target, r->moviePort);
    MCPositionController(r->target, nullptr, nullptr, kMCPositionDontCenter);
    return kErrNone;
}

SInt32 BarIsControllerAttached(StdPlayerInstance* r) {
    return r->attached;
}

VYStatus BarSetControllerPort(StdPlayerInstance* r, GrafPort* port) {
    // The old port must be invalidated before it is replaced, or the bar's image would stay in the
    // old window.
    if (r->controllerPort && port != r->controllerPort) invalidateController(r);
    r->controllerPort = port;
    r->controllerPortIsWindow = WindowOf(port) != nullptr;
    // Attached, movie and bar share one port. Detached, the host's window is taken as the movie's
    // port, and failing that the port the movie itself reports.
    if (r->attached) {
        r->moviePort = port;
        r->moviePortIsWindow = r->controllerPortIsWindow;
        if (r->movie) SetMovieGWorld(r->movie, port, nullptr);
    } else if (r->hostWindow) {
        r->moviePort = r->hostWindow;
        r->moviePortIsWindow = WindowOf(r->hostWindow) != nullptr;
    } else if (r->movie) {
        CGrafPtr moviePort = nullptr;
        GetMovieGWorld(r->movie, &moviePort, nullptr);
        r->moviePort = moviePort;
        r->moviePortIsWindow = WindowOf(moviePort) != nullptr;
    }
    updateDraggers(r, false);
    return kErrNone;
}

VYStatus BarGetControllerPort(StdPlayerInstance* r, GrafPort** port) {
    if (!port) return kErrParam;
    *port = r->controllerPort;
    return kErrNone;
}

VYStatus BarSetVisible(StdPlayerInstance* r, Boolean show) {
    const UInt8 v = show ? 1 : 0;
    if (v == r->visible) return kErrNone;
    if (r->controllerPort) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(r->controllerPort);
        // Done while visible is still set, because invalidateController does nothing for a hidden
        // bar.
        if (r->visible) invalidateController(r);
        r->visible = v;
        if (r->useBadge) {
            if (v) flyingRect(r, &r->badgeBounds, &r->computedBarRect);
            else flyingRect(r, &r->computedBarRect, &r->badgeBounds);
            // Runs after visible has its new value, which decides the badge's state, and after the
            // zoom, which uses the badge's previous bounds.
            checkBadgeEngagement(r);
        }
        SetPort(saved);
    } else {
        r->visible = v;
    }
    releaseMCOffscreen(r);
    if (v) {
        allocateMCOffscreen(r);
        invalidateController(r);
    }
    internalDoAction(r, kMCActionControllerSizeChanged, nullptr);
    return kErrNone;
}

SInt32 BarGetVisible(StdPlayerInstance* r) {
    return r->visible;
}

void viewLocalToGlobal(StdPlayerInstance* r, Point* point, SInt32 viewKind) {
    if (r->viewTranslationProc) {
        auto proc = reinterpret_cast<MCViewTranslationProcPtr>(r->viewTranslationProc);
        // The procedure gets the address of a local copy, so a change it makes to the kind goes no
        // further.
        SInt32 kind = viewKind;
        proc(kMCViewLocalToGlobal, &kind, point, r->viewTranslationRefCon);
        return;
    }
    LocalToGlobal(point);
}

// Draws the four edges without touching any pixel twice, since in XOR mode a second pass would
// erase the first. With a pen of 1 and a rectangle 20 wide and 10 high at 0, 0, the rows are 0 and
// 9, and the sides cover only rows 1 to 8.
void framePenRect(const Rect* rect) {
    PenState pen{};
    GetPenState(&pen);
    const SInt16 pw = pen.pnSize.h, ph = pen.pnSize.v;
    if (pw <= 0 || ph <= 0 || !rect) return;
    const SInt16 L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    MoveTo(L, T);
    LineTo(S16(R - pw), T);
    // A rectangle no higher than the pen gets only its top line; the test on R below likewise
    // leaves out a right side that would fall on the left one.
    if (B - ph > T) {
        MoveTo(L, S16(B - ph));
        LineTo(S16(R - pw), S16(B - ph));
    }
    if (B - 2 * ph >= T + ph) {
        MoveTo(L, S16(T + ph));
        LineTo(L, S16(B - 2 * ph));
        if (R - pw > L) {
            MoveTo(S16(R - pw), S16(T + ph));
            LineTo(S16(R - pw), S16(B - 2 * ph));
        }
    }
    SetPenState(&pen);
}

void flyingRect(StdPlayerInstance* r, const Rect* from, const Rect* to) {
    // The zoom between the bar and the badge, drawn over the screen, only for a visible window.
    WindowRef w = WindowOf(r->controllerPort);
    if (!w || !VYIsWindowVisible(w) || !from || !to) return;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(r->controllerPort, nullptr);
    Point origin{0, 0};
    // The view's origin in global coordinates is the offset that moves both rectangles, and later
    // the clip, from the port to the screen.
    viewLocalToGlobal(r, &origin, kMCViewController);
    Rect a = *from, b = *to;
    OffsetRect(&a, origin.h, origin.v);
    OffsetRect(&b, origin.h, origin.v);
    CGrafPtr screen = CreateNewPort();
    if (!screen) {
        SetGWorld(savedPort, savedDevice);
        return;
    }
    SetGWorld(screen, nullptr);
    RgnHandle clip = NewRgn();
    bool shown = clip != nullptr;
    if (clip) {
        if (r->controllerClip) {
            CopyRgn(r->controllerClip, clip);
            OffsetRgn(clip, origin.h, origin.v);
            Rect meet{};
            UnionRect(&a, &b, &meet);
            shown = RectInRgn(&meet, clip);
        } else {
            RectRgn(clip, &kClipAll);
        }
        SetPortClipRegion(screen, clip);
    }
    if (shown) {
        const RGBColor red{0xDD6B, 0x08C2, 0x06A2};
        PenMode(kPenPatXor);
        RGBForeColor(&red);
        auto step = [&](int k) {
            // Each edge moves in sevenths: from 100 to 170, step 3 lies at 130.
            auto edge = [&](SInt16 x, SInt16 y) { return S16(x + FixMulDiv(y - x, k, 7)); };
            return Rect{edge(a.top, b.top), edge(a.left, b.left), edge(a.bottom, b.bottom), edge(a.right, b.right)};
        };
        UInt32 ticks = 0;
        // Each outline is drawn before the previous one is erased by drawing it again, so one is
        // always on screen; the last is erased after the loop. The caller is held for 8 times 2
        // ticks, about a quarter of a second.
        for (int k = 0; k <= 7; ++k) {
            const Rect now = step(k);
            framePenRect(&now);
            Delay(1, &ticks);
            if (k > 0) {
                const Rect before = step(k - 1);
                framePenRect(&before);
            }
            Delay(1, &ticks);
        }
        const Rect last = step(7);
        framePenRect(&last);
        PenNormal();
        const RGBColor black{0, 0, 0};
        RGBForeColor(&black);
    }
    DisposeRgn(clip);
    // The earlier port is made current again before the temporary one is disposed of, so the
    // current port never refers to a disposed one.
    SetGWorld(savedPort, savedDevice);
    DisposePort(screen);
}

// ---- Window region ----

VYStatus BarGetWindowRgn(StdPlayerInstance* r, GrafPort* window, RgnHandle* out) {
    if (!out) return kErrParam;
    RgnHandle rgn = NewRgn();
    *out = rgn;
    // The caller owns the region returned. It is empty for a null window, and null, still with
    // kErrNone, if it couldn't be made.
    if (!rgn || !window) return kErrNone;
    // The value 1 is a marker, not a pointer, and is never dereferenced: it stands for the movie's
    // port and, without a movie frame, limits the movie's part to what shows at the current time.
    const bool present = window == reinterpret_cast<GrafPort*>(1);
    GrafPort* port = present ? r->moviePort : window;
    const bool controllerWindow = port && port == r->controllerPort;
    const bool movieWindow = port && port == r->moviePort;
    RgnHandle part = NewRgn();
    if (!part) return kErrNone;
    if (controllerWindow && r->visible) {
        RectRgn(part, &r->barRect);
        UnionRgn(rgn, part, rgn);
    }
    if (movieWindow && r->movie) {
        if (present && Flag(r, kMCFlagSuppressMovieFrame)) {
            const TimeValue now = GetMovieTime(r->movie, nullptr);
            if (RgnHandle shown = GetMovieSegmentDisplayBoundsRgn(r->movie, now, 0)) {
                if (r->movieClip) SectRgn(shown, r->movieClip, shown);
                UnionRgn(rgn, shown, rgn);
                DisposeRgn(shown);
            }
        } else if (r->movieRgn) {
            // movieRgn already holds the frame and both clips, so nothing more needs to be applied
            // to it here.
            UnionRgn(rgn, r->movieRgn, rgn);
        }
    }
    if (!r->visible && r->useBadge && r->rate == 0) {
        RectRgn(part, &r->badgeBounds);
        UnionRgn(rgn, part, rgn);
    }
    if (controllerWindow && r->controllerClip) SectRgn(rgn, r->controllerClip, rgn);
    DisposeRgn(part);
    return kErrNone;
}

// ---- The offscreen bar world ----

void releaseMCOffscreen(StdPlayerInstance* r) {
    // The cache state describes what was drawn in the world, so it is cleared with it. Setting
    // barWorld to null makes repeated calls harmless.
    r->barCacheState[0] = r->barCacheState[1] = r->barCacheState[2] = 0;
    if (r->barWorld) DisposeGWorld(r->barWorld);
    r->barWorld = nullptr;
}

// Finds the shallowest active screen that the bar touches: on a bar across a 32-bit and an 8-bit
// screen, the 8-bit one wins, and on a tie the first listed. If none is touched, it returns false
// and leaves the outputs alone.
bool getMCScreen(StdPlayerInstance* r, Rect* screenRect, GDHandle* device, UInt16* seed, bool withMovie) {
    Rect b = r->computedBarRect;
    // An empty rectangle meets no screen, so it is given one pixel to find the screen at its
    // position.
    if (EmptyRect(&b)) {
        b.right = S16(b.left + 1);
        b.bottom = S16(b.top + 1);
    }
    if (r->controllerPort) {
        Rect portBounds{};
        GetPortBounds(r->controllerPort, &portBounds);
        SectRect(&b, &portBounds, &b);
    }
    if (r->controllerClip) {
        Rect clipBounds{};
        GetRegionBounds(r->controllerClip, &clipBounds);
        SectRect(&b, &clipBounds, &b);
    }
    if (withMovie) UnionRect(&b, &r->movieBounds, &b);
    if (r->controllerPort) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        // LocalToGlobal works in the current port, so the controller's port is made current for
        // the conversion and the earlier one put back.
        SetPort(r->controllerPort);
        Point tl{b.top, b.left}, br{b.bottom, b.right};
        LocalToGlobal(&tl);
        LocalToGlobal(&br);
        SetPort(saved);
        b = Rect{tl.v, tl.h, br.v, br.h};
    }
    GDHandle best = nullptr;
    SInt16 bestDepth = 64;
    for (GDHandle gd = GetDeviceList(); gd; gd = GetNextDevice(gd)) {
        if (!((*gd)->gdFlags & kScreenDeviceActive) || !(*gd)->gdPMap) continue;
        Rect meet{};
        if (!SectRect(&(*gd)->gdRect, &b, &meet)) continue;
        const SInt16 depth = (*(*gd)->gdPMap)->pixelSize;
        if (depth < bestDepth) {
            bestDepth = depth;
            best = gd;
        }
    }
    if (!best) return false;
    if (screenRect) *screenRect = (*best)->gdRect;
    if (device) *device = best;
    if (seed) {
        CTabHandle table = (*(*best)->gdPMap)->pmTable;
        *seed = table ? static_cast<UInt16>((*table)->ctSeed & 0xFFFF) : 0;
    }
    return true;
}

VYStatus allocateMCOffscreen(StdPlayerInstance* r) {
    releaseMCOffscreen(r);
    VYStatus status = kErrNone;
    GDHandle device = nullptr;
    // The world takes the pixel format and colour table of the screen found. With no screen there
    // is no world, yet the status is still kErrNone and the contents are drawn all the same.
    if (getMCScreen(r, nullptr, &device, nullptr, false)) {
        const Rect& bar = r->computedBarRect;
        if (EmptyRect(&bar)) {
            status = kErrParam;
        } else {
            // The world has the bar's own coordinates, so that parts draw at their rectangles.
            PixMapHandle pm = (*device)->gdPMap;
            GWorldPtr world = nullptr;
            status = VYNewGWorld(&world, (*pm)->pixelFormat, &bar, (*pm)->pmTable, nullptr, 0);
            r->barWorld = status == kErrNone ? world : nullptr;
        }
    }
    r->timeDisplayValid = 0;
    drawControllerContents(r);
    return status;
}

// ---- Clip nesting and invalidation ----

void saveClip(StdPlayerInstance* r) {
    if (!r->controllerPort || !r->savedClip) return;
    // Only the outermost call saves and replaces the clip; nested ones just count. The port must
    // stay the same until the matching restoreClip, which would otherwise give the saved clip to
    // another port.
    if (r->clipSaveDepth++ != 0) return;
    GetPortClipRegion(r->controllerPort, r->savedClip);
    if (r->controllerClip) {
        SetPortClipRegion(r->controllerPort, r->controllerClip);
    } else if (RgnHandle all = NewRgn()) {
        RectRgn(all, &kClipAll);
        SetPortClipRegion(r->controllerPort, all);
        DisposeRgn(all);
    }
}

void restoreClip(StdPlayerInstance* r) {
    if (!r->controllerPort || !r->savedClip || r->clipSaveDepth == 0) return;
    if (--r->clipSaveDepth != 0) return;
    SetPortClipRegion(r->controllerPort, r->savedClip);
    // A complex region has served its purpose once the port has it again, so it is emptied to free
    // its data; the handle is kept for the next saveClip.
    if (!IsRegionRectangular(r->savedClip)) SetEmptyRgn(r->savedClip);
}

// Does nothing unless the bar is visible in a window and invalidation is allowed, so callers that
// hide or move the bar call it before changing those fields.
void invalidateController(StdPlayerInstance* r) {
    if (!r->controllerPortIsWindow || !r->controllerPort || !r->visible) return;
    if ((r->stateFlags & kStateNoInvalidate) || Flag(r, kMCFlagsDontInvalidate)) return;
    if (WindowRef w = WindowOf(r->controllerPort)) InvalWindowRect(w, &r->computedBarRect);
}
