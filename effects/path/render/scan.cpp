// The scan conversion: rows, the active edge list, spans by the fill rule and their anti-aliased ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "effects/path/render/fill.h"

namespace {

// Adding half a pixel before the shift gives the first row whose centre lies strictly below y:
// 2.25 gives row 2, sampled at 2.5, while exactly 2.5 gives row 3. Rebuild's `startY >= y` test
// agrees with this. The sum is made in 64 bits so that a y near the top of the range cannot
// overflow.
int64_t RowOf(Fixed y) {
    return (static_cast<int64_t>(y) + 0x8000) >> 16;
}
// The 16.16 y of the row's centre, where edges are sampled: row 2 gives 0x28000, which is 2.5.
int64_t SampleOf(int64_t row) {
    return row * 65536 + 0x8000;
}
// The shift floors, so an x of -0.5 lands in pixel -1, not 0.
int32_t PixelOf(Fixed x) {
    return x >> 16;
}

// One fill in progress. Run walks the rows: Rebuild or Reorder puts the edges crossing the sample
// in x order, Spans pairs them, Span and SpanEnds turn a pair into pixels and coverages, and Paint
// hands `rec` to the span routine. Advance then moves every active x to the next sample. The
// active edges are the head of the header's own linked list, so a fill unlinks and reorders that
// list as it goes.
struct Scan {
    EdgeListHeader* header;
    const FillTarget* target;
    SpanRecord rec;
    Rect bounds;
    int32_t left, top, right, bottom;
    // ANDed with the running sum of directions: -1 keeps the whole sum (winding), 1 only its
    // parity (even-odd).
    int32_t fillMask;
    bool antiAlias;
    bool inverse;  // fill type 6: the gaps are painted
    // Rebuilt at each event row.
    PathEdge* activeEnd;  // the first edge after the active ones
    // The smallest y at which the active set changes: the end of an active edge or the start of
    // the first waiting one.
    int64_t nextEvent;
    // True while each active edge is a straight line with equal end x's, which lets Advance leave
    // the list alone.
    bool allVertical;
    int32_t activeCount;

    // Rows above `top` are still walked, since the edges' x values must be carried down to the
    // first visible row.
    bool RowVisible(int64_t row) const { return row >= top && row < bottom; }

    void Paint(int32_t xl, int32_t xr) {
        xl = std::max(xl, left);
        xr = std::min(xr, right);
        if (xr <= xl) return;
        if (!SetSpanWords(&rec, xl, xr)) return;
        if (rec.middleCount <= 0 && rec.leftMask == 0) return;
        rec.spanRoutine(&rec, nullptr);
    }

    // A row that no edge crosses, for the inverse fill. Full left coverage with both ramps at 0
    // leaves hard ends at the bounds, the same values SpanEnds gives for null edges.
    void PaintWholeRow(int64_t row) {
        if (!RowVisible(row)) return;
        SetSpanRow(&rec, target->baseAddress, static_cast<int32_t>(row));
        rec.leftCoverage = 0x10000;
        rec.leftRamp = 0;
        rec.rightCoverage = 0;
        rec.rightRamp = 0;
        Paint(left, right);
    }

    // The edges' horizontal travel within the row: to the row's lower boundary, or from the previous x.
    static int32_t TravelDown(const PathEdge* e, int64_t y) {
        const int64_t yb = y + 0x8000;
        // The curve's current step ends above the row's lower boundary, so the slope alone would
        // not reach it. A copy is stepped instead, because the edge itself must stay at this
        // sample until Advance moves it.
        if (!e->isLine && (static_cast<int64_t>(e->yAccumulator) << e->stepShift) < yb) {
            PathEdge copy = *e;
            // Held to endY so that the curve is not evaluated past its end.
            CurveXAtSample(&copy, static_cast<Fixed>(std::min<int64_t>(yb, e->endY)));
            return static_cast<int32_t>((static_cast<int64_t>(e->x) + 0x8000 - copy.x) >> 16);
        }
        // This result is positive for travel to the right, the one above for travel to the left;
        // SpanEnds takes the absolute value of either.
        return HalfSlope(e);
    }
    // Slope is the x change over one row, so half of it is the travel from the sample to the row
    // boundary, rounded to whole pixels: a slope of 3.0 gives 1.5, hence 2.
    static int32_t HalfSlope(const PathEdge* e) {
        return static_cast<int32_t>(((static_cast<int64_t>(e->slope >> 1)) + 0x8000) >> 16);
    }
    static int32_t TravelBack(const PathEdge* e) {
        // With no recorded movement to measure, half the slope stands in for it.
        if (e->x == e->previousX) return HalfSlope(e);
        return static_cast<int32_t>((static_cast<int64_t>(e->previousX) + 0x8000 - e->x) >> 16);
    }

    // The smoothing of a span's ends. `l` closes on the left (null: the bounds' left, full coverage), `r`
    // on the right (null: the bounds' right).
    void SpanEnds(const PathEdge* l, const PathEdge* r, int32_t xl, int32_t xr, int64_t y) {
        // True when the next change of the active set is more than a row away; only then may long
        // ramps be used.
        const bool far = nextEvent > y + 0x10000;
        if (l == nullptr) {
            rec.leftCoverage = 0x10000;
            rec.leftRamp = 0;
        } else {
            // The left ramp lies outside the span, to its left. An edge heading left reaches those
            // pixels below the sample, so its travel down counts; any other edge came from there,
            // so its travel since the previous x does.
            const int32_t d = std::abs(l->slope < 0 ? TravelDown(l, y) : TravelBack(l));
            int32_t ramp = (d < 5 || far) ? d : 2;
            // The ramp may neither leave the bounds nor be longer than the span is wide.
            ramp = std::min({ramp, std::max(xl - left, 0), std::max(xr - xl, 0)});
            // A ramp of -1 tells the 16 and 32 bit routines to paint the first pixel at full
            // coverage with no ramp.
            if (xl <= target->clipLeftPixel) ramp = -1;
            // The part of the first pixel to the right of the edge: an x of 2.25 leaves 0.75.
            Fixed cov = 0x10000 - (l->x & 0xFFFF);
            // A ramp spreads this coverage over several pixels, so a value under one half is
            // lifted first: 0.25 becomes 0.75. It stays below 0x10000.
            if (cov < 0x8000 && ramp > 1) cov += 0x8000;
            rec.leftCoverage = cov;
            rec.leftRamp = static_cast<int16_t>(ramp);
        }
        if (r == nullptr) {
            rec.rightCoverage = 0;
            rec.rightRamp = 0;
        } else {
            const int32_t d = std::abs(r->slope > 0 ? TravelDown(r, y) : TravelBack(r));
            // One more than on the left, because pixel `xr`, which holds the edge, is outside the
            // span and is itself the ramp's first pixel.
            int32_t ramp = (d < 5 || far) ? d + 1 : 3;
            ramp = std::min({ramp, std::max(right - xr, 0), std::max(xr - xl, 0)});
            if (xr <= target->clipLeftPixel) ramp = 0;
            // The part of pixel `xr` to the left of the edge: an x of 7.25 gives 0.25.
            Fixed cov = r->x & 0xFFFF;
            if (cov < 0x8000 && ramp > 1) cov += 0x8000;
            rec.rightCoverage = cov;
            rec.rightRamp = static_cast<int16_t>(ramp);
        }
    }

    // Edges at 2.75 and 6.25 paint pixels 2 to 5; pixel 6 is reached only by the right ramp.
    // SpanEnds must come before Paint, whose routine reads the coverages from `rec`.
    void Span(const PathEdge* l, const PathEdge* r, int64_t y) {
        const int32_t xl = l != nullptr ? PixelOf(l->x) : left;
        const int32_t xr = r != nullptr ? PixelOf(r->x) : right;
        if (antiAlias) SpanEnds(l, r, std::max(xl, left), std::min(xr, right), y);
        Paint(xl, xr);
    }

    // Algorithm of the spans: pairs of edges by the fill mask, or the gaps between them.
    void Spans(int64_t row, int64_t y) {
        if (!RowVisible(row)) return;
        // Sets the row start from which SetSpanWords computes each span's address, so it precedes
        // every Span call.
        SetSpanRow(&rec, target->baseAddress, static_cast<int32_t>(row));
        const PathEdge* gapLeft = nullptr;
        PathEdge* e = header->firstEdge;
        while (e != activeEnd) {
            PathEdge* l = e;
            int32_t sum = l->direction;
            PathEdge* r = nullptr;
            for (e = e->next; e != activeEnd;) {
                sum += e->direction;
                PathEdge* cur = e;
                e = e->next;
                // Directions 1, 1, -1, -1 sum to 1, 2, 1, 0: the winding mask closes one span at
                // the fourth edge, while the parity mask closes at the second and again at the
                // fourth.
                if ((sum & fillMask) == 0) {
                    r = cur;
                    break;
                }
            }
            // Directions that do not balance: the row stops at the end of the active list.
            if (r == nullptr) break;
            if (inverse) {
                // The gap runs from the previous pair's right edge to this pair's left one; for
                // the first pair the null `gapLeft` stands for the left bound.
                Span(gapLeft, l, y);
                gapLeft = r;
            } else {
                Span(l, r, y);
            }
        }
        // The last gap, up to the right bound; with no pair on the row it is the whole row.
        if (inverse) Span(gapLeft, nullptr, y);
    }

    // The active list at sample y: ended edges unlinked, started ones taken in their x order.
    void Rebuild(int64_t y) {
        nextEvent = INT64_MAX;
        allVertical = true;
        activeCount = 0;
        PathEdge** pp = &header->firstEdge;
        PathEdge* last = nullptr;
        while (*pp != nullptr) {
            PathEdge* e = *pp;
            // Stopping at the first edge that has not started relies on the waiting edges being
            // sorted by startY.
            if (e->startY >= y) {
                nextEvent = std::min<int64_t>(nextEvent, e->startY);
                break;
            }
            // An edge is active while startY < y <= endY, so one ending exactly on the sample
            // still counts on this row.
            if (e->endY < y) {
                *pp = e->next;
                continue;
            }
            if (last != nullptr && e->x < last->x) {
                *pp = e->next;
                PathEdge** q = &header->firstEdge;
                // Needs no end test: `last` is further along the list with a greater x, so the
                // walk stops there at the latest. The `<=` puts an edge after those already at the
                // same x.
                while ((*q)->x <= e->x)
                    q = &(*q)->next;
                e->next = *q;
                *q = e;
            } else {
                last = e;
                pp = &e->next;
            }
            nextEvent = std::min<int64_t>(nextEvent, e->endY);
            allVertical = allVertical && e->isLine && e->startX == e->endX;
            ++activeCount;
        }
        // `pp` is now the link after the last active edge, so this is the first waiting edge or
        // null.
        activeEnd = *pp;
    }

    // The active edges re-ordered by x (an insertion; nearly free while the order holds).
    void Reorder() {
        PathEdge** pp = &header->firstEdge;
        PathEdge* last = nullptr;
        while (*pp != activeEnd) {
            PathEdge* e = *pp;
            // Edges that crossed since the last row are out of order: x values 3, 9, 5 become 3,
            // 5, 9. Waiting edges, from `activeEnd` on, are not touched.
            if (last != nullptr && e->x < last->x) {
                *pp = e->next;
                PathEdge** q = &header->firstEdge;
                while ((*q)->x <= e->x)
                    q = &(*q)->next;
                e->next = *q;
                *q = e;
            } else {
                last = e;
                pp = &e->next;
            }
        }
    }

    void Advance(int64_t nextY) {
        if (allVertical) return;
        for (PathEdge* e = header->firstEdge; e != activeEnd; e = e->next) {
            // This edge ends before the next sample. Its endY also makes nextEvent smaller than
            // nextY, so the next Rebuild unlinks it.
            if (e->endY < nextY) continue;
            e->previousX = e->x;
            // A line, or a curve whose current step still reaches the next sample, moves by its
            // slope; otherwise the curve must be stepped. The sum is clamped in 64 bits so that a
            // steep slope cannot wrap x around.
            if (e->isLine || (static_cast<int64_t>(e->yAccumulator) << e->stepShift) >= nextY) {
                e->x = static_cast<Fixed>(
                    std::clamp<int64_t>(static_cast<int64_t>(e->x) + e->slope, INT32_MIN, INT32_MAX));
            } else {
                CurveXAtSample(e, static_cast<Fixed>(nextY));
            }
        }
    }

    void Run() {
        if (header->firstEdge == nullptr) {
            if (inverse) {
                for (int64_t row = top; row < bottom; ++row)
                    PaintWholeRow(row);
            }
            return;
        }
        // Starting here relies on the first edge having the smallest startY.
        int64_t row = RowOf(header->firstEdge->startY);
        if (inverse) {
            for (int64_t k = top; k < std::min<int64_t>(row, bottom); ++k)
                PaintWholeRow(k);
        }
        int64_t y = SampleOf(row);
        bool rebuild = true;
        while (row < bottom) {
            if (rebuild) {
                Rebuild(y);
                // Nothing crosses this sample: either the list is used up, or there is a gap
                // before the next edge starts. The inverse fill paints the rows of both.
                if (activeCount == 0) {
                    if (header->firstEdge == nullptr) {
                        if (inverse) {
                            for (int64_t k = std::max<int64_t>(row, top); k < bottom; ++k)
                                PaintWholeRow(k);
                        }
                        return;
                    }
                    const int64_t next = RowOf(header->firstEdge->startY);
                    for (int64_t k = row; k < std::min(next, static_cast<int64_t>(bottom)); ++k) {
                        if (inverse) PaintWholeRow(k);
                    }
                    // An edge whose start lies on this row's sample begins on the next one.
                    row = std::max(next, row + 1);
                    y = SampleOf(row);
                    // `rebuild` is still true here, so the waiting edge is taken in on the next
                    // pass.
                    continue;
                }
            } else {
                Reorder();
            }
            Spans(row, y);
            const int64_t nextY = y + 0x10000;
            Advance(nextY);
            // Strictly less, to match Rebuild: an edge starting or ending exactly at nextY changes
            // nothing on that row.
            rebuild = nextEvent < nextY;
            ++row;
            y = nextY;
        }
    }
};

}  // namespace

void FillPathSetUp(EdgeListHeader* header, const FillTarget* t) {
    if (header == nullptr || t == nullptr || t->baseAddress == nullptr) return;
    switch (t->pixelSize) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 32:
            break;
        default:
            return;
    }
    Scan s{};
    s.header = header;
    s.target = t;
    // Clamping at 0 keeps negative rows and pixels from addressing memory before the base address.
    s.left = std::clamp<int32_t>(header->left, 0, kVYPathMaxPixel);
    s.top = std::clamp<int32_t>(header->top, 0, kVYPathMaxPixel);
    s.right = std::clamp<int32_t>(header->right, 0, kVYPathMaxPixel);
    s.bottom = std::clamp<int32_t>(header->bottom, 0, kVYPathMaxPixel);
    if (s.right <= s.left || s.bottom <= s.top) return;
    // A row must hold the bounds' right pixel.
    if (t->rowBytes <= 0 ||
        static_cast<int64_t>(s.right) * t->pixelSize > static_cast<int64_t>(t->rowBytes) * 8)
        return;
    s.bounds = Rect{static_cast<int16_t>(s.top), static_cast<int16_t>(s.left), static_cast<int16_t>(s.bottom),
                    static_cast<int16_t>(s.right)};
    s.inverse = header->fillType == 6;
    s.fillMask = (header->flags & kVYEdgeListWinding) != 0 ? -1 : 1;
    // Below 8 bits per pixel the flag is ignored and the ends stay hard.
    s.antiAlias = (header->flags & kVYEdgeListAntiAlias) != 0 &&
                  (t->pixelSize == 8 || t->pixelSize == 16 || t->pixelSize == 32);

    SpanRecord& r = s.rec;
    // Points into `s` itself, so `s` must not be copied or moved once this is set.
    r.bounds = &s.bounds;
    r.color = t->color;
    r.rowBytes = t->rowBytes;
    // Comes before the transfer and gradient set-up, as CalculateTransferMode reads the pixel size
    // from the record.
    SetSpanPixelSize(&r, t->pixelSize);
    r.oddRowsOnly = t->oddRowsOnly;
    r.evenRowsOnly = t->evenRowsOnly;
    r.antiAlias = s.antiAlias;
    r.antiAliasFormat = s.antiAlias ? t->antiAliasFormat : 0;
    r.inverseColorTable = t->inverseColorTable;
    r.colorTable = t->colorTable;
    const bool transfer =
        t->transfer != nullptr && (t->transfer->preparedFlags & kVYTransferPreparedUsed) != 0;
    if (transfer) {
        r.transfer = t->transfer;
        ClearTransferCache(&r.transferCache);
        CalculateTransferMode(t->color, t->color, &r);
    }
    bool gradient = false;
    if (t->gradientStops != nullptr) {
        // The box grows to whole pixels: left and top round down, right and bottom up, so 10.25 on
        // the right gives 11.
        r.boxLeft = t->deviceBox.left >> 16;
        r.boxTop = t->deviceBox.top >> 16;
        r.boxRight = static_cast<int32_t>((static_cast<int64_t>(t->deviceBox.right) + 0xFFFF) >> 16);
        r.boxBottom = static_cast<int32_t>((static_cast<int64_t>(t->deviceBox.bottom) + 0xFFFF) >> 16);
        gradient = SetUpGradient(&r, t->gradientType, t->angleOrRadius, t->centerX, t->centerY,
                                 t->gradientStops, t->gradientStopBytes);
    }
    // A gradient that could not be set up leaves `gradient` false and is selected for as if there
    // were none.
    r.spanRoutine = SelectSpanRoutine(t->pixelSize, s.antiAlias, t->antiAliasFormat, transfer, gradient);
    s.Run();
}
