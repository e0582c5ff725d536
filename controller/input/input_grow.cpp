// The grow box and the variable-rate scratcher: their tracking loops, the grow outline drawn over
// the desktop, and the mapping between the scratcher's positions and rates.
#include <algorithm>
#include <climits>

#include "controller/common/std_bar.h"
#include "controller/common/std_input_hooks.h"
#include "controller/input/input.h"
#include "host/core/fixmath.h"
#include "host/dialogs/events.h"
#include "host/dialogs/windows.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

namespace {

// Two mouse loops work here, with their arithmetic kept apart in functions that touch no state.
// The grow loop turns the pointer into a corner, asks growSizeFor for a permitted size and shows
// it as an exclusive-or outline; the movie box changes only after release. The scratcher loop maps
// the pointer to a rate, applies it at once through the controller's actions and draws the
// indicator by the inverse mapping. Both hold the record while they run and test its validity
// again, since the controller may be closed meanwhile.
constexpr Fixed kOne = 0x10000;
constexpr Fixed kQuarter = 0x4000;
constexpr Fixed kFullScale = 3 * kOne;

SInt32 Round(Fixed v) {
    return static_cast<SInt32>((static_cast<SInt64>(v) + 0x8000) >> 16);
}

constexpr SInt16 kPenPatXor = 10;
constexpr Pattern kGrey50{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
// The purposes the mouse is read with: the grow box in the movie's view, the scratcher in the bar's.
constexpr SInt32 kPurposeGrow = 5;
constexpr SInt32 kPurposeScratcher = 103;
constexpr UInt32 kShift = 0x200, kOption = 0x800;

SInt16 S16(SInt32 v) {
    return static_cast<SInt16>(std::clamp<SInt32>(v, -0x8000, 0x7FFF));
}

void* AsParam(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

}  // namespace

GrowSize growSizeFor(Fixed w, Fixed h, SInt16 nw, SInt16 nh, bool shift, bool option, const Rect& growBounds) {
    const bool natural = nw != 0 || nh != 0;
    if (natural && nh != 0 && (!shift || option)) {
        const Fixed aspect = FixDiv(static_cast<Fixed>(nw) << 16, static_cast<Fixed>(nh) << 16);
        const Fixed held = FixMul(aspect, h);
        // The larger demand wins, so the result covers the pointer: on a 320 x 240 movie a wanted
        // 400 x 240 becomes 400 x 300, and 200 x 240 becomes 320 x 240.
        if (w < held) w = held;
        else if (aspect != 0) h = FixDiv(w, aspect);
        if (option) {
            Fixed s = FixDiv(h, static_cast<Fixed>(nh) << 16);
            // Masking drops the fraction bits: a scale of 1.25 snaps to 1.0, and 0.6 to 0.5. Both
            // sides are then rebuilt from the natural size.
            if (s >= kOne) s &= ~(kOne - 1);
            else if (s < kQuarter) s = kQuarter;
            else s &= ~(kQuarter - 1);
            h = FixMul(static_cast<Fixed>(nh) << 16, s);
            w = FixMul(static_cast<Fixed>(nw) << 16, s);
        }
    }
    // The max keeps clamp's lower limit from exceeding its upper one; reversed bounds give the
    // minimum. Width and height are limited separately, so the bounds can override the aspect.
    SInt32 width = std::clamp<SInt32>(Round(w), growBounds.left, std::max(growBounds.left, growBounds.right));
    SInt32 height = natural ? std::clamp<SInt32>(Round(h), growBounds.top, std::max(growBounds.top, growBounds.bottom))
                            : 0;
    width = std::clamp<SInt32>(width, 0, 0x7FFF);
    height = std::clamp<SInt32>(height, 0, 0x7FFF);
    return GrowSize{static_cast<SInt16>(width), static_cast<SInt16>(height)};
}

Fixed scratcherPositionToRate(const Rect& rect, SInt16 x) {
    const SInt32 l = rect.left, r = rect.right;
    // For a rectangle from 0 to 100 the centre is 50 and each ramp spans 46 pixels: x = 25 gives
    // -1.5, and the full rate is reached 2 pixels inside the edges, at 2 and 98.
    const SInt32 c = (l + r + 1) >> 1;
    if (x < c - 2) {
        // A rectangle too narrow for a ramp gives the full rate at once (the mapping would divide by
        // zero or turn round).
        const SInt32 span = (c - 2) - l - 2;
        if (span <= 0) return -kFullScale;
        return std::max(-kFullScale, FixMulDiv(x - (c - 2), kFullScale, span));
    }
    if (x > c + 2) {
        const SInt32 span = r - (c + 2) - 2;
        if (span <= 0) return kFullScale;
        return std::min(kFullScale, FixMulDiv(x - (c + 2), kFullScale, span));
    }
    return 0;
}

SInt16 scratcherRateToPosition(Fixed rate, const Rect& rect) {
    const SInt32 l = rect.left, r = rect.right;
    const SInt32 c = (l + r + 1) >> 1;
    rate = std::clamp(rate, -kFullScale, kFullScale);
    SInt32 x = c;
    // The ramp run backwards: on 0 to 100, a rate of 1.5 lands on 52 + 23 = 75. A span below zero
    // counts as 0, which leaves x at the edge of the dead zone.
    if (rate < 0) x = (c - 2) + FixMulDiv(rate, std::max<SInt32>(0, (c - 2) - l - 2), kFullScale);
    else if (rate > 0) x = (c + 2) + FixMulDiv(rate, std::max<SInt32>(0, r - (c + 2) - 2), kFullScale);
    return static_cast<SInt16>(std::clamp<SInt32>(x, -0x8000, 0x7FFF));
}


void drawGrowRect(StdPlayerInstance* r, const Rect& rect, const Rect& natural) {
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // The rectangle is the controller port's.
    if (r->controllerPort) SetGWorld(r->controllerPort, nullptr);
    Point origin{rect.top, rect.left};
    viewLocalToGlobal(r, &origin, kMCViewController);
    Rect g = rect;
    OffsetRect(&g, S16(origin.h - rect.left), S16(origin.v - rect.top));
    const SInt16 pen = EqualRect(&rect, &natural) ? 3 : 1;
    const SInt16 barHeight = S16(r->barRect.bottom - r->barRect.top);
    CGrafPtr screen = CreateNewPort();
    if (!screen) {
        SetGWorld(savedPort, savedDevice);
        return;
    }
    SetGWorld(screen, nullptr);
    if (RgnHandle desk = GetGrayRgn()) {
        SetPortClipRegion(screen, desk);
        DisposeRgn(desk);
    }
    PenState savedPen{};
    GetPenState(&savedPen);
    PenMode(kPenPatXor);
    PenPat(&kGrey50);
    PenSize(pen, pen);
    const Rect frame{g.top, g.left, S16(g.bottom + barHeight), g.right};
    framePenRect(&frame);
    if (barHeight > pen && !EmptyRect(&rect)) {
        // The line must not cross the frame, since exclusive-or would clear the shared pixels.
        // With width 100 and pen 3 it covers 3 to 97, the pen's own width included.
        MoveTo(S16(g.left + pen), g.bottom);
        Line(S16(g.right - g.left - 3 * pen), 0);
    }
    SetPenState(&savedPen);
    // The old port comes back first, so the one disposed is not the current port.
    SetGWorld(savedPort, savedDevice);
    DisposePort(screen);
}

void trackAndGrowController(StdPlayerInstance* r, Point where, UInt32 modifiers) {
    if (!r->movie) return;
    Rect box{};
    GetMovieBox(r->movie, &box);
    if (EmptyRect(&box)) box.right = S16(box.right + r->defaultBarWidth);
    // The distance from the box's corner to the click, subtracted on each pass so that the corner
    // does not jump to the pointer: a click at 325 with the edge at 320 keeps an offset of 5.
    const Point grab{S16(where.v - box.bottom), S16(where.h - box.right)};
    Rect nb{};
    GetMovieNaturalBoundsRect(r->movie, &nb);
    const SInt16 nw = S16(nb.right - nb.left), nh = S16(nb.bottom - nb.top);
    const Rect natural{box.top, box.left, S16(box.top + nh), S16(box.left + nw)};
    StdPlayerHold(r);
    bool drawn = false, first = true;
    Rect shown{};
    Point pt = where, lastCorner{};
    UInt32 lastMods = 0;
    while (StdPlayerValid(r)) {
        // The first pass uses the click's own modifiers; later ones read the keys, so pressing
        // shift or option changes the outline without the mouse moving.
        const UInt32 mods = first ? modifiers : CurrentModifiers(r);
        const Point corner{S16(pt.v - grab.v), S16(pt.h - grab.h)};
        if (first || corner.h != lastCorner.h || corner.v != lastCorner.v || mods != lastMods) {
            first = false;
            lastCorner = corner;
            lastMods = mods;
            const Fixed w = static_cast<Fixed>(SInt32{corner.h} - box.left) << 16;
            const Fixed h = static_cast<Fixed>(SInt32{corner.v} - box.top) << 16;
            const GrowSize size = growSizeFor(w, h, nw, nh, (mods & kShift) != 0, (mods & kOption) != 0, r->growBounds);
            const Rect next{box.top, box.left, S16(box.top + size.height), S16(box.left + size.width)};
            if (!drawn || !EqualRect(&next, &shown)) {
                // Drawing the same rectangle again erases it, so `shown` must match exactly what
                // is on the screen.
                if (drawn) drawGrowRect(r, shown, natural);
                drawGrowRect(r, next, natural);
                shown = next;
                drawn = true;
                Delay(3, nullptr);
            }
        }
        GetViewMouse(r, kPurposeGrow, &pt);
        if (!GetViewMouseState(r, kMCMouseStillDown)) break;
    }
    if (drawn && StdPlayerValid(r)) {
        const SInt16 width = S16(shown.right - shown.left);
        // A movie without natural size has only a bar to stretch, so the new width is kept as the
        // default bar width.
        if (nw == 0 && nh == 0 && width != r->defaultBarWidth) {
            r->defaultBarWidth = static_cast<UInt16>(width);
            r->boundsChanged = 1;
        }
        // The outline goes before the box changes; a repaint under it would make the second
        // drawing leave marks.
        drawGrowRect(r, shown, natural);
        if (!(r->controllerFlags & kMCFlagsDontMoveMovieBox)) {
            SetMovieBox(r->movie, &shown);
            r->movieBounds = shown;
        }
        MCMovieChanged(r->selfInstance, r->movie);
    } else if (drawn) {
        // Closed meanwhile: only the outline goes.
        drawGrowRect(r, shown, natural);
    }
    StdPlayerRelease(r);
}

void trackScratcher(StdPlayerInstance* r, SInt16, Point where) {
    StdPlayerHold(r);
    r->stateFlags |= kStateScratching;
    Rect area{};
    UnionRect(&r->partRects[kBarPartStepBack], &r->partRects[kBarPartStepForward], &area);
    const Rect hot{S16(area.top - 8), S16(area.left - 8), S16(area.bottom + 8), S16(area.right + 8)};
    const Rect inner{S16(area.top + 6), S16(area.left + 6), S16(area.bottom - 6), S16(area.right - 6)};
    Rect shifted = inner;
    shifted.left = S16(shifted.left + 1);
    Fixed drawnRate = INT32_MIN;
    const Fixed outsideRate = r->rate;
    Point pt = where;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    while (StdPlayerValid(r)) {
        const Fixed preferred = r->preferredRate;
        // The mapped rate is a multiple of the preferred rate: position 1.5 with preferred 2.0
        // plays at 3.0. Outside the enlarged area the rate from before the click returns.
        const Fixed rate = PtInRect(pt, &hot) ? FixMul(scratcherPositionToRate(inner, pt.h), preferred) : outsideRate;
        if (rate != drawnRate) {
            const Fixed ratio = preferred != 0 ? FixDiv(rate, preferred) : 0;
            const SInt16 p = scratcherRateToPosition(ratio, shifted);
            const Rect indicator{inner.top, S16(p - 2), S16(inner.bottom - 1), S16(p + 2)};
            drawScratcher(r, area, indicator);
            drawnRate = rate;
        }
        if (rate != r->rate) {
            if (r->rate == 0) {
                internalDoAction(r, kMCActionPrerollAndPlay, AsParam(rate));
            } else if ((rate > 0 && r->rate > 0) || (rate < 0 && r->rate < 0)) {
                // Already moving the same way, so the rate changes without a new preroll. The
                // movie's own rate is set to 0 when every frame is to be played or the time bounds
                // are empty.
                TimeValue s = 0, e = 0;
                getControllerTimeBounds(r, &s, &e);
                if (r->movie) SetMovieRate(r->movie, r->playEveryFrame || e == s ? 0 : rate);
                internalDoAction(r, kMCActionPlay, AsParam(rate));
            } else {
                // A stop or a reversal, such as 1.0 to -1.0, halts the movie before the new rate
                // is sent.
                if (r->movie) SetMovieRate(r->movie, 0);
                internalDoAction(r, kMCActionPrerollAndPlay, AsParam(rate));
            }
            if (!StdPlayerValid(r)) break;
        }
        r->nextTimeUpdate = TickCount();
        internalDoAction(r, kMCActionIdle, AsParam(0));
        if (!StdPlayerValid(r)) break;
        GetViewMouse(r, kPurposeScratcher, &pt);
        if (!GetViewMouseState(r, kMCMouseStillDown)) break;
    }
    SetGWorld(savedPort, savedDevice);
    if (StdPlayerValid(r)) {
        // Cleared before the redraw, so that the drawing finds scratching already over.
        r->stateFlags &= ~kStateScratching;
        drawControllerContents(r);
        drawController(r);
    }
    StdPlayerRelease(r);
}
