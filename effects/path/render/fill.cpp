// Edge building, preparation and sorting.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "effects/path/render/fill.h"

namespace {

// Gives the first row whose centre lies strictly below y: 0.49 gives row 0, while 0.5, exactly on
// the centre of row 0, gives row 1. The sum is taken in 64 bits because y + 0.5 can pass the
// 32-bit range.
int32_t RowBoundary(Fixed y) {
    return static_cast<int32_t>((static_cast<int64_t>(y) + 0x8000) >> 16);
}

// The edge covers the rows from RowBoundary(top) up to, not including, RowBoundary(bottom). From
// 0.6 to 1.4 both are 1, so no row samples it; from 0.4 to 0.5 they are 0 and 1, so row 0 does.
bool CrossesNoCentre(Fixed top, Fixed bottom) {
    return RowBoundary(top) == RowBoundary(bottom);
}

Fixed SaturateFixed(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// x of a line at its first row centre strictly below its start.
Fixed LineXAtFirstCentre(Fixed sx, Fixed sy, Fixed ex, Fixed ey) {
    const int64_t dy = static_cast<int64_t>(ey) - sy;
    if (dy <= 0) return sx;
    // The distance down to that centre, from 1 to 0x10000: a start at 0.0 gives 0x8000, and a
    // start exactly on a centre gives a whole row, never 0.
    const int64_t toCentre = ((0x7FFF - static_cast<int64_t>(sy)) & 0xFFFF) + 1;
    return SaturateFixed(sx + toCentre * (static_cast<int64_t>(ex) - sx) / dy);
}

Fixed LineSlope(Fixed sx, Fixed sy, Fixed ex, Fixed ey) {
    const int64_t dy = static_cast<int64_t>(ey) - sy;
    if (dy <= 0) return 0;
    // A nearly flat line can have a slope beyond 16.16, so it is saturated rather than wrapped.
    return SaturateFixed(((static_cast<int64_t>(ex) - sx) * 65536) / dy);
}

void SetVertical(PathEdge* e, Fixed x, Fixed top, Fixed bottom, int16_t direction) {
    e->startX = e->controlX = e->endX = e->x = e->previousX = x;
    e->startY = top;
    e->controlY = e->endY = bottom;
    e->direction = direction;
    e->slope = 0;
}

// Merges a vertical line (x, top..bottom, direction) into the edge made before it when that is a vertical
// line at the same x. True when merged (the previous edge possibly removed).
bool MergeVertical(EdgeBuildState* s, Fixed x, Fixed top, Fixed bottom, int16_t direction) {
    if (s->count == 0) return false;
    PathEdge* p = &s->edges[s->count - 1];
    // Equal end points do not make a curve vertical, since its control point may bulge sideways;
    // only lines qualify.
    if (!p->isLine || p->startX != p->endX || p->startX != x) return false;
    if (direction == 1 && p->direction == 1 && top == p->endY) {
        p->endY = p->controlY = bottom;
    } else if (direction == -1 && p->direction == -1 && bottom == p->startY) {
        p->startY = top;
    } else if (direction == 1 && p->direction == -1 && top == p->startY) {
        if (bottom < p->endY) {
            SetVertical(p, x, bottom, p->endY, -1);
        } else {
            SetVertical(p, x, p->endY, bottom, 1);
        }
    } else if (direction == -1 && p->direction == 1 && bottom == p->endY) {
        if (top > p->startY) {
            SetVertical(p, x, p->startY, top, 1);
        } else {
            SetVertical(p, x, top, p->startY, -1);
        }
    } else {
        return false;
    }
    // A full or nearly full cancellation leaves nothing to sample. Giving the slot back also lets
    // the next vertical line merge with the edge before this one.
    if (CrossesNoCentre(p->startY, p->endY)) --s->count;
    return true;
}

PathEdge* NewEdge(EdgeBuildState* s) {
    if (s->count >= s->capacity) {
        s->full = 1;
        return nullptr;
    }
    // The slot is cleared because a merge may have given it back with old values in it.
    PathEdge* e = &s->edges[s->count++];
    *e = PathEdge{};
    return e;
}

// Steps a curve's forward differences until its point reaches `y` (16.16) or its steps run out.
void StepCurveTo(PathEdge* e, Fixed y) {
    const int s = e->stepShift;
    // Steps only go forward, so successive calls for one edge must pass samples in descending
    // order down the page.
    while (e->stepsLeft > 0 && (static_cast<int64_t>(e->yAccumulator) << s) < y) {
        e->xAccumulator += e->xStep;
        e->yAccumulator += e->yStep;
        e->xStep += e->xStepIncrement;
        e->yStep += e->yStepIncrement;
        --e->stepsLeft;
    }
}

}  // namespace

// The curve's x at sample y after stepping to it: on the last step's chord. Shared with the scan.
void CurveXAtSample(PathEdge* e, Fixed y) {
    StepCurveTo(e, y);
    const int s = e->stepShift;
    // The last step taken: the current point less the step before the increments were added.
    const int64_t dx = static_cast<int64_t>(e->xStep) - e->xStepIncrement;
    const int64_t dy = static_cast<int64_t>(e->yStep) - e->yStepIncrement;
    const int64_t px = (static_cast<int64_t>(e->xAccumulator) - dx) << s;
    const int64_t py = (static_cast<int64_t>(e->yAccumulator) - dy) << s;
    // A step that does not descend has no usable dx/dy, so the x of its end point is taken.
    if (dy <= 0) {
        e->slope = 0;
        e->x = SaturateFixed(static_cast<int64_t>(e->xAccumulator) << s);
        return;
    }
    e->slope = SaturateFixed(dx * 65536 / dy);
    e->x = SaturateFixed(px + (static_cast<int64_t>(y) - py) * dx / dy);
}

int32_t MakeCEdge(EdgeBuildState* s, const FixedPoint* pt, bool isLine, int32_t direction) {
    // A line has only two points to read; its control point doubles as its end.
    FixedPoint a = pt[0], c = pt[1], b = pt[isLine ? 1 : 2];
    if (s->useOffset) {
        a.x += s->offset.x, a.y += s->offset.y;
        c.x += s->offset.x, c.y += s->offset.y;
        b.x += s->offset.x, b.y += s->offset.y;
    }
    // Only x gets the half pixel here. y stays unbiased, because RowBoundary adds its own half.
    a.x = SaturateFixed(static_cast<int64_t>(a.x) + 0x8000);
    b.x = SaturateFixed(static_cast<int64_t>(b.x) + 0x8000);
    c.x = SaturateFixed(static_cast<int64_t>(c.x) + 0x8000);
    int16_t dir = static_cast<int16_t>(direction < 0 ? -1 : 1);
    if (!isLine) {
        // A curve made a line already runs down and keeps its given direction.
        if ((c.x == b.x && c.y == b.y) || ((a.x >> 16) == (c.x >> 16) && (c.x >> 16) == (b.x >> 16))) {
            isLine = true;
        }
    } else if (a.y > b.y) {
        std::swap(a, b);
        dir = -1;
    } else {
        dir = 1;
    }
    if (isLine) {
        // Horizontal and very short lines leave here, before they can merge or take up a slot.
        if (CrossesNoCentre(a.y, b.y)) return 0;
        if (a.x == b.x) {
            // A merge also returns 0 although it may have changed or removed an earlier edge, so
            // the number of edges is state->count, not the sum of the returned values.
            if (MergeVertical(s, a.x, a.y, b.y, dir)) return 0;
        }
        PathEdge* e = NewEdge(s);
        if (e == nullptr) return 0;
        e->isLine = 1;
        e->direction = dir;
        e->startX = a.x, e->startY = a.y;
        e->controlX = e->endX = b.x;
        e->controlY = e->endY = b.y;
        e->slope = a.x == b.x ? 0 : LineSlope(a.x, a.y, b.x, b.y);
        e->x = e->previousX = a.x == b.x ? a.x : LineXAtFirstCentre(a.x, a.y, b.x, b.y);
        return 1;
    }
    // Testing the two ends is enough only for a curve that is monotonic in y.
    if (CrossesNoCentre(a.y, b.y)) return 0;
    PathEdge* e = NewEdge(s);
    // The 0 returned here looks like a skipped segment; only the `full` flag tells the two apart.
    if (e == nullptr) return 0;
    e->isLine = 0;
    e->direction = dir;
    e->startX = a.x, e->startY = a.y;
    e->controlX = c.x, e->controlY = c.y;
    e->endX = b.x, e->endY = b.y;
    return 1;
}

void PrepareEdges(PathEdge* edges, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        PathEdge* e = &edges[i];
        if (e->isLine) {
            e->previousX = e->x;
            continue;
        }
        // Cutting to 16.4 leaves 20 significant bits, so the largest shift below, 12 at level 6,
        // still fits 32 bits.
        const int32_t x0 = e->startX >> 12, y0 = e->startY >> 12;
        const int32_t x1 = e->controlX >> 12, y1 = e->controlY >> 12;
        const int32_t x2 = e->endX >> 12, y2 = e->endY >> 12;
        const int32_t ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2;
        int32_t d = std::abs(ax) + std::abs(ay) + std::max(std::abs(ax), std::abs(ay));
        int32_t level = 1;
        // Each halving of the step quarters the curve's deviation from its chords, hence the shift
        // by 2. With d = 400 it falls to 100, then 25, giving level 3: 8 steps and a stepShift of
        // 6.
        while (d > 85 && level < 6) {
            d >>= 2;
            ++level;
        }
        e->stepShift = static_cast<int16_t>(12 - 2 * level);
        e->xAccumulator = x0 << (2 * level);
        e->yAccumulator = y0 << (2 * level);
        // With n = 2^level steps and all values scaled by n * n, the first difference is a + 2n(p1
        // - p0) and the second is the constant 2a, so stepping needs additions alone.
        e->firstXStep = e->xStep = ax - ((x0 - x1) << (level + 1));
        e->firstYStep = e->yStep = ay - ((y0 - y1) << (level + 1));
        e->xStepIncrement = 2 * ax;
        e->yStepIncrement = 2 * ay;
        e->stepsLeft = 1 << level;
        const Fixed ys =
            static_cast<Fixed>(((static_cast<int64_t>(e->startY) + 0x8000) & ~int64_t{0xFFFF}) + 0x8000);
        // ys is the first row centre strictly below the start, so this fails only if ys wrapped
        // past the 16.16 range. The accumulator starts at or above startY, so at least one step is
        // taken and CurveXAtSample has a last step to interpolate on.
        if (ys > e->startY) {
            CurveXAtSample(e, ys);
        } else {
            e->x = e->startX;
        }
        e->previousX = e->x;
    }
}

// Only pointers are sorted; the edges stay where they are, so the array must not move while the
// links are in use. Edges with equal keys may come out in any order.
void SortAndLinkEdges(EdgeListHeader* header, PathEdge* edges, int32_t count, PathEdge** order) {
    for (int32_t i = 0; i < count; ++i)
        order[i] = &edges[i];
    auto less = [](const PathEdge* p, const PathEdge* q) {
        if (p->startY != q->startY) return p->startY < q->startY;
        if (p->startX != q->startX) return p->startX < q->startX;
        return p->endX < q->endX;
    };
    // Quicksort in place with an explicit stack of ranges; the larger range is pushed, so the stack holds
    // at most log2(count) ranges. Short ranges are finished by insertion.
    struct Range {
        int32_t lo, hi;  // inclusive
    };
    Range stack[64];
    int32_t top = 0;
    if (count > 1) stack[top++] = {0, count - 1};
    while (top > 0) {
        Range r = stack[--top];
        while (r.hi - r.lo > 12) {
            const int32_t mid = r.lo + (r.hi - r.lo) / 2;
            // Ordering the low, middle and high entries leaves one at each end that stops the
            // scans below, which therefore need no bounds test.
            if (less(order[mid], order[r.lo])) std::swap(order[mid], order[r.lo]);
            if (less(order[r.hi], order[r.lo])) std::swap(order[r.hi], order[r.lo]);
            if (less(order[r.hi], order[mid])) std::swap(order[r.hi], order[mid]);
            PathEdge* pivot = order[mid];
            int32_t i = r.lo, j = r.hi;
            while (i <= j) {
                while (less(order[i], pivot))
                    ++i;
                while (less(pivot, order[j]))
                    --j;
                // Entries equal to the pivot are swapped too, which keeps long runs of equal edges
                // from splitting lopsidedly.
                if (i <= j) std::swap(order[i++], order[j--]);
            }
            // Both [lo, j] and [i, hi] remain; the smaller is worked at once.
            if (j - r.lo < r.hi - i) {
                stack[top++] = {i, r.hi};
                r.hi = j;
            } else {
                stack[top++] = {r.lo, j};
                r.lo = i;
            }
        }
        // At most 13 pointers remain in the range here; an empty or single-entry range falls
        // straight through.
        for (int32_t i = r.lo + 1; i <= r.hi; ++i) {
            PathEdge* v = order[i];
            int32_t k = i - 1;
            for (; k >= r.lo && less(v, order[k]); --k)
                order[k + 1] = order[k];
            order[k + 1] = v;
        }
    }
    for (int32_t i = 0; i + 1 < count; ++i)
        order[i]->next = order[i + 1];
    if (count > 0) order[count - 1]->next = nullptr;
    header->firstEdge = count > 0 ? order[0] : nullptr;
    header->edgeCount = count;
}

SpanRoutine SelectSpanRoutine(int32_t pixelSize, bool antiAlias, int32_t antiAliasFormat, bool transfer,
                              bool gradient) {
    // Gradients come first because GradientSlab itself chooses the anti-aliased or transfer
    // routine and hands it FetchColorLong.
    if (gradient) return GradientSlab;
    // Smoothing needs a format equal to the pixel size; any other combination falls through to the
    // unsmoothed routines.
    if (antiAlias && antiAliasFormat == pixelSize) {
        switch (pixelSize) {
            case 8:
                return AntiAliasSlab8;
            case 16:
                return transfer ? AntiAliasSlabMode16BE555 : AntiAliasSlab16BE555;
            case 32:
                return transfer ? AntiAliasSlabMode32ARGB : AntiAliasSlab32ARGB;
            default:
                break;
        }
    }
    return transfer ? ModeColorSlab : ColorSlab;
}
