// The two walks of a contour: the segment walk the renderer steps through, and the callback walk the
// measuring uses.
#include "effects/path/model/path_model.h"
#include "host/core/bits.h"
#include "host/core/endian.h"

namespace {

// Turns a contour's on-curve and off-curve points into lines and quadratic curves, in two
// independent ways. PathWalkSetup picks the start and PathWalkStep then yields one segment a call,
// keeping its place in the caller's PathWalkState; it must run after the setup, which also marks
// contours without segments as done. PathWalker instead checks the whole block and pushes every
// contour through callbacks, with WalkPoint holding back a control point until the curve's end is
// known. Both start at the first point if it is on-curve, else at the last if that is, else at the
// midpoint of the two. Only the segment walk can add a closing line.
FixedPoint LoadPoint(const uint8_t* p) {
    return FixedPoint{LoadBES32(p), LoadBES32(p + 4)};
}

// The next point's control bit without taking it.
bool PeekOffCurve(const PathWalkState* s) {
    // Without control words nextControlWord is null, so this test has to come before any read.
    if (!s->hasControlBits) return false;
    if (s->bitsLeft > 0) return (s->controlWord & 0x80000000u) != 0;
    // The current word is used up, so the bit is the top one of the next word. That word exists
    // because PathWalkStep peeks only while points are left.
    return (LoadBE32(s->nextControlWord) & 0x80000000u) != 0;
}

// Takes the next point: its coordinates and whether it is off the curve.
bool TakePoint(PathWalkState* s, Fixed* x, Fixed* y) {
    *x = LoadBES32(s->nextPoint);
    *y = LoadBES32(s->nextPoint + 4);
    s->nextPoint += 8;
    --s->pointsLeft;
    if (!s->hasControlBits) return false;
    // Words are loaded only when a point needs one, so point 32 brings in the second word and
    // nothing is read beyond the last.
    if (s->bitsLeft == 0) {
        s->controlWord = LoadBE32(s->nextControlWord);
        s->nextControlWord += 4;
        s->bitsLeft = 32;
    }
    const bool off = (s->controlWord & 0x80000000u) != 0;
    s->controlWord <<= 1;
    --s->bitsLeft;
    return off;
}

}  // namespace

const uint8_t* PathWalkSetup(const uint8_t* contour, const uint8_t* end, bool hasControlBits, bool closed,
                             PathWalkState* state) {
    *state = PathWalkState{};
    // Set first, so that the early returns below leave a state from which PathWalkStep gives no
    // segment.
    state->done = 1;
    state->hasControlBits = hasControlBits ? 1 : 0;
    state->closed = closed ? 1 : 0;
    PathContourSpan span;
    if (!PathContourAt(contour, end, hasControlBits, &span)) return nullptr;
    const uint32_t n = span.pointCount;
    if (n <= 1) return span.next;
    state->done = 0;
    state->nextControlWord = span.controlWords;
    state->nextPoint = span.points;
    state->bitsLeft = 0;
    state->pointsLeft = static_cast<int32_t>(n);
    const FixedPoint firstPt = LoadPoint(span.points);
    const FixedPoint lastPt = LoadPoint(span.points + 8 * static_cast<size_t>(n - 1));
    const bool firstOff = hasControlBits && BitTst(span.controlWords, 0);
    const bool lastOff = hasControlBits && BitTst(span.controlWords, n - 1);
    if (!firstOff) {
        state->startX = firstPt.x;
        state->startY = firstPt.y;
        Fixed x, y;
        // The first point is already the start, so it is taken here and not walked again; the
        // outputs are not needed.
        TakePoint(state, &x, &y);
    } else if (!lastOff) {
        // All n points stay to be walked, and the last one ends the final segment where the walk
        // began.
        state->startX = lastPt.x;
        state->startY = lastPt.y;
        state->closedByPoints = 1;
    } else {
        state->startX = PathMidpoint(lastPt.x, firstPt.x);
        state->startY = PathMidpoint(lastPt.y, firstPt.y);
        state->firstImplied = 1;
        state->startImplied = 1;
    }
    // The final curve returns to the start by itself, so a closing line would have no length.
    if (lastOff) state->closedByPoints = 1;
    state->firstX = state->startX;
    state->firstY = state->startY;
    // The first step starts where this "segment" ends.
    state->pointX = state->startX;
    state->pointY = state->startY;
    state->endImplied = state->startImplied;
    return span.next;
}

int32_t PathWalkStep(PathWalkState* s) {
    if (s->done) return 0;
    // The new segment starts where the last one ended.
    if (s->isCurve) {
        s->startX = s->curveEndX;
        s->startY = s->curveEndY;
    } else {
        s->startX = s->pointX;
        s->startY = s->pointY;
    }
    s->startImplied = s->endImplied;
    s->endImplied = 0;
    if (s->pointsLeft <= 0) {
        // Set before the closing line is handed out, so the call after it returns 0.
        s->done = 1;
        if (s->closedByPoints || !s->closed) return 0;
        // The closing line back to the first point.
        s->isCurve = 0;
        s->pointX = s->firstX;
        s->pointY = s->firstY;
        return 1;
    }
    Fixed qx, qy;
    const bool qOff = TakePoint(s, &qx, &qy);
    s->pointX = qx;
    s->pointY = qy;
    if (!qOff) {
        s->isCurve = 0;
        return 1;
    }
    s->isCurve = 1;
    // With no point left to end the curve, it ends at the walk's start. For A on, B off, C off,
    // the first step gives A, B, mid(B, C) and the second mid(B, C), C, A.
    if (s->pointsLeft == 0) {
        s->curveEndX = s->firstX;
        s->curveEndY = s->firstY;
        s->endImplied = s->firstImplied;
        return 1;
    }
    if (!PeekOffCurve(s)) {
        Fixed rx, ry;
        TakePoint(s, &rx, &ry);
        s->curveEndX = rx;
        s->curveEndY = ry;
        return 1;
    }
    // The following control point is only read, not taken: the next step takes it as its own
    // control point.
    const FixedPoint r = LoadPoint(s->nextPoint);
    s->curveEndX = PathMidpoint(qx, r.x);
    s->curveEndY = PathMidpoint(qy, r.y);
    s->endImplied = 1;
    return 1;
}

namespace {

struct CallbackWalk {
    PathWalkerProc lineto;
    PathWalkerProc curveto;
    void* context;
    FixedPoint current;
    FixedPoint control;
    // True while control holds an off-curve point whose curve has no end yet.
    bool pending = false;
};

int32_t WalkPoint(CallbackWalk* w, FixedPoint p, bool off) {
    int32_t r = 0;
    if (!off) {
        if (!w->pending) {
            if (w->lineto != nullptr) r = w->lineto(&p, w->context);
        } else {
            const FixedPoint pts[3] = {w->current, w->control, p};
            if (w->curveto != nullptr) r = w->curveto(pts, w->context);
            w->pending = false;
        }
        w->current = p;
        return r;
    }
    if (!w->pending) {
        w->control = p;
        w->pending = true;
        return 0;
    }
    // Two control points in a row: the held one gets its curve up to the midpoint, and the new one
    // is held in its place, so pending stays true.
    const FixedPoint mid{PathMidpoint(w->control.x, p.x), PathMidpoint(w->control.y, p.y)};
    const FixedPoint pts[3] = {w->current, w->control, mid};
    if (w->curveto != nullptr) r = w->curveto(pts, w->context);
    w->current = mid;
    w->control = p;
    return r;
}

}  // namespace

int32_t PathWalker(const uint8_t* path, size_t size, PathWalkerProc moveto, PathWalkerProc lineto,
                   PathWalkerProc curveto, PathWalkerProc closepath, void* context) {
    (void)closepath;
    // Checking the whole block first means no callback runs for a path that turns out malformed in
    // a later contour, and lets the loop use PathContourAt without testing its result.
    if (!PathIsWellFormed(path, size)) return 0;
    const uint32_t count = LoadBE32(path);
    const uint8_t* end = path + size;
    const uint8_t* p = path + 4;
    for (uint32_t c = 0; c < count; ++c) {
        PathContourSpan span;
        PathContourAt(p, end, true, &span);
        p = span.next;
        uint32_t n = span.pointCount;
        if (n == 0) continue;
        auto pointAt = [&](uint32_t i) { return LoadPoint(span.points + 8 * static_cast<size_t>(i)); };
        auto offAt = [&](uint32_t i) { return BitTst(span.controlWords, i); };
        FixedPoint first = pointAt(0);
        FixedPoint last = pointAt(n - 1);
        const bool firstOff = offAt(0);
        // A last point repeating the first is dropped when either is off-curve. When both are
        // on-curve it stays and gives the line back to the start.
        if (n > 1 && last.x == first.x && last.y == first.y && (firstOff || offAt(n - 1))) {
            --n;
            last = pointAt(n - 1);
        }
        const bool lastOff = offAt(n - 1);
        CallbackWalk w{lineto, curveto, context, {}, {}, false};
        FixedPoint start;
        // Left at zero when the walk starts at an on-curve last point: that point also ends the
        // walk and clears pending, so closeTo is not used.
        FixedPoint closeTo{};
        uint32_t from;  // the first point walked (0-based); every point up to n - 1 is walked
        if (!firstOff) {
            start = first;
            from = 1;
            closeTo = first;
        } else if (!lastOff) {
            start = last;
            from = 0;
        } else {
            start = FixedPoint{PathMidpoint(last.x, first.x), PathMidpoint(last.y, first.y)};
            from = 0;
            closeTo = start;
        }
        w.current = start;
        if (moveto != nullptr) {
            const int32_t r = moveto(&start, context);
            if (r != 0) return r;
        }
        // A lone on-curve point is its own start: nothing to walk.
        const uint32_t to = n == 1 ? 0 : n;
        for (uint32_t i = from; i < to; ++i) {
            const int32_t r = WalkPoint(&w, pointAt(i), offAt(i));
            if (r != 0) return r;
        }
        if (w.pending) {
            // The last point was a control point: the last curve returns to the start.
            const FixedPoint pts[3] = {w.current, w.control, closeTo};
            if (curveto != nullptr) {
                const int32_t r = curveto(pts, context);
                if (r != 0) return r;
            }
        }
    }
    return 0;
}
