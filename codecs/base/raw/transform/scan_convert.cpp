/*
 * Turns polygon edges into spans and has each polygon's span procedure draw them.
 * FXScanMultiPolygon sorts the edges, keeps those crossing the current line in an active list,
 * pairs them by polygon and hands each pair to a filler for a band of lines. The fillers share
 * SetUpSpan, which writes the span into the polygon's params, and Advance, which steps an edge one
 * line down. A filler has to leave both edges advanced by the whole band, because the next band
 * inserts and draws from their current x.
 */
#include "codecs/base/raw/transform/scan_convert.h"

#include <cstdint>

#include "codecs/base/raw/mask_clipper.h"
#include "codecs/base/raw/transform/transform_math.h"
#include "host/memory/memory.h"

namespace raw {

namespace {

constexpr int32_t kNone = 0x7FFFFFFF;

// Wraps modulo 2^32 through unsigned arithmetic, since signed overflow would be undefined.
int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The second comes first in the pending order: smaller firstLine, then x, then dxdy.
bool PendingBefore(const FXEdge* second, const FXEdge* first) {
    // The order is strict: equal edges give false, otherwise the sort would swap them for ever.
    if (second->firstLine != first->firstLine) return second->firstLine < first->firstLine;
    if (second->x != first->x) return second->x < first->x;
    return second->dxdy < first->dxdy;
}

// U, V and Q are not compared: two edges of one polygon on the same line enclose no area, whatever
// they interpolate.
bool Coincident(const FXEdge* a, const FXEdge* b) {
    return a->firstLine == b->firstLine && a->endLine == b->endLine && a->x == b->x && a->dxdy == b->dxdy &&
           a->polygon == b->polygon;
}

void Advance(FXEdge* e) {
    e->x = Add(e->x, e->dxdy);
    e->U = Add(e->U, e->dUdy);
    e->V = Add(e->V, e->dVdy);
    e->Q = Add(e->Q, e->dQdy);
}

// Sets up the span between left and right on a scanline. Returns the pixel count (at most 0: nothing).
int32_t SetUpSpan(const FXEdge* left, const FXEdge* right, QXSpanParams* p, int32_t* x0Out) {
    // The left x is rounded up and the right x down to whole pixels. From 2.25 to 5.5, x0 is 3 and
    // n is 5 - 3 + 1 = 3 (pixels 3, 4 and 5). The sum is 64-bit because adding 0xFFFF could
    // overflow 32 bits.
    const int32_t x0 = static_cast<int32_t>((static_cast<int64_t>(left->x) + 0xFFFF) >> 16);
    const int32_t n = static_cast<int32_t>(static_cast<int64_t>(right->x >> 16) - x0 + 1);
    *x0Out = x0;
    p->count = n;
    if (n > 0) {
        // The distance from the edge to the first pixel centre, 0 to 0xFFFF in 16.16; for a left x
        // of 2.25 it is 0.75. It moves the edge's interpolants to that centre.
        const Fixed f =
            static_cast<Fixed>((static_cast<uint32_t>(x0) << 16) - static_cast<uint32_t>(left->x));
        p->U = Add(left->U, FEFixMul(f, p->dUdx));
        p->V = Add(left->V, FEFixMul(f, p->dVdx));
        p->Q = Add(left->Q, FEFixMul(f, p->dQdx));
    }
    return n;
}

void FillLineByLine(FXEdge* a, FXEdge* b, int32_t lines) {
    FXPolygonContext* polygon = a->polygon;
    QXSpanParams* p = &polygon->params;
    const intptr_t bytes = p->dstPixelBytes;
    for (int32_t i = 0; i < lines; ++i) {
        FXEdge* left = a;
        FXEdge* right = b;
        // Edges may cross inside a band, so left and right are decided again on each line.
        if (right->x < left->x) {
            left = b;
            right = a;
        }
        // No y is passed in, so each edge's firstLine serves as its row counter and has to move
        // with the edge.
        const int32_t row = left->firstLine;
        int32_t x0 = 0;
        const int32_t n = SetUpSpan(left, right, p, &x0);
        left->firstLine += 1;
        right->firstLine += 1;
        Advance(left);
        Advance(right);
        if (n > 0) {
            p->dstPixel =
                polygon->dstBaseAddr + static_cast<intptr_t>(row) * polygon->dstRowBytes + x0 * bytes;
            polygon->spanProc(p);
        }
    }
}

}  // namespace

void FXScanMultiPolygon(int32_t n, FXEdge* edges, FXTrapezoidProc filler) {
    if (n < 1) return;
    for (int32_t i = 0; i < n; ++i)
        edges[i].next = i + 1 < n ? &edges[i + 1] : nullptr;
    FXEdge* pending = &edges[0];

    // Adjacent swaps until a pass swaps nothing.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // After a swap the walk goes on from the edge just moved back, so one pass can carry it
        // several places.
        for (FXEdge** link = &pending; *link != nullptr && (*link)->next != nullptr; link = &(*link)->next) {
            FXEdge* first = *link;
            FXEdge* second = first->next;
            if (PendingBefore(second, first)) {
                first->next = second->next;
                second->next = first;
                *link = second;
                swapped = true;
            }
        }
    }
    // Coincident neighbours cancel.
    for (FXEdge** link = &pending; *link != nullptr && (*link)->next != nullptr;) {
        FXEdge* first = *link;
        FXEdge* second = first->next;
        // The link stays put after a removal, so the new neighbours are compared next: of four
        // coincident edges none is left, of three one.
        if (Coincident(first, second)) {
            *link = second->next;
        } else {
            link = &first->next;
        }
    }
    if (pending == nullptr) return;

    FXEdge* active = nullptr;
    int32_t y = pending->firstLine;
    while (pending != nullptr || active != nullptr) {
        for (FXEdge** link = &active; *link != nullptr;) {
            // endLine is exclusive, so an edge leaves the list before its end line is drawn.
            if (y >= (*link)->endLine) {
                *link = (*link)->next;
            } else {
                link = &(*link)->next;
            }
        }
        while (pending != nullptr && pending->firstLine <= y) {
            FXEdge* e = pending;
            pending = e->next;
            FXEdge** link = &active;
            // Keeps the active list ordered by x, then by slope, so that edges starting at one
            // point stand in the order they will have below it. An equal edge goes after those
            // already there.
            while (*link != nullptr &&
                   !((*link)->x > e->x || ((*link)->x == e->x && (*link)->dxdy > e->dxdy))) {
                link = &(*link)->next;
            }
            e->next = *link;
            *link = e;
        }
        const int32_t nextStart = pending != nullptr ? pending->firstLine : kNone;
        int32_t minEnd = kNone;
        for (FXEdge* e = active; e != nullptr; e = e->next) {
            if (e->endLine < minEnd) minEnd = e->endLine;
        }
        // With y = 5, active edges ending at 20 and 30 and the next edge starting at 12, the band
        // runs to 12 and lines is 7. When nothing is active, the band is the gap down to the next
        // start and draws nothing.
        const int32_t bandEnd = nextStart < minEnd ? nextStart : minEnd;

        // Pair by polygon: a's partner is its successor, or the first later edge of its polygon moved up.
        for (FXEdge* a = active; a != nullptr;) {
            FXEdge* b = a->next;
            if (b == nullptr) return;
            if (b->polygon != a->polygon) {
                FXEdge** link = &b->next;
                while (*link != nullptr && (*link)->polygon != a->polygon)
                    link = &(*link)->next;
                if (*link == nullptr) return;
                // Active edges A1 B1 A2 B2 become A1 A2 B1 B2, so the loop then continues with B1.
                FXEdge* partner = *link;
                *link = partner->next;
                partner->next = b;
                a->next = partner;
                b = partner;
            }
            a = b->next;
        }
        // Nothing is active and nothing is pending, so the scan is finished.
        if (bandEnd == kNone) return;

        const int32_t lines = bandEnd - y;
        // The pairing above has given each a a partner, so a->next is not null here.
        for (FXEdge* a = active; a != nullptr; a = a->next->next) {
            if (filler != nullptr) {
                filler(a, a->next, y, lines, a->polygon);
            } else {
                FillLineByLine(a, a->next, lines);
            }
        }
        y = bandEnd;
    }
}

void FXTrapezoid_LightningProjective(FXEdge* left, FXEdge* right, int32_t y, int32_t lines,
                                     FXPolygonContext* polygon) {
    QXSpanParams* p = &polygon->params;
    uint8_t* row = polygon->dstBaseAddr + static_cast<intptr_t>(y) * polygon->dstRowBytes;
    const int32_t b = p->dstPixelBytes;
    const int32_t m = (1 << b) - 1;
    // The phase holds the row in its upper bits and the column in the lower b bits. For b = 2, m
    // is 3: y = 5 gives 1 << 2 = 4, and x0 = 6 adds 2, making 6.
    p->ditherPhase = static_cast<int16_t>((y & m) << b);
    for (int32_t i = 0; i < lines; ++i) {
        FXEdge* l = left;
        FXEdge* r = right;
        if (r->x < l->x) {
            l = right;
            r = left;
        }
        int32_t x0 = 0;
        if (SetUpSpan(l, r, p, &x0) > 0) {
            p->ditherPhase = static_cast<int16_t>(p->ditherPhase | (x0 & m));
            p->dstPixel = row + static_cast<intptr_t>(x0) * b;
            polygon->spanProc(p);
        }
        // The shift drops the column before the row goes up by one, wrapping at m: for b = 2, 6
        // becomes 2 << 2 = 8. It runs for empty spans too, so the pattern stays tied to y.
        p->ditherPhase = static_cast<int16_t>((((p->ditherPhase >> b) + 1) & m) << b);
        Advance(left);
        Advance(right);
        row += polygon->dstRowBytes;
    }
}

void FXTrapezoidClipped_LightningProjective(FXEdge* left, FXEdge* right, int32_t y, int32_t lines,
                                            FXPolygonContext* polygon) {
    static constexpr FEClipScanlineProc kMaskCopy[4] = {FEClipScanlinePixelwise8, FEClipScanlinePixelwise16,
                                                        FEClipScanlinePixelwise24, FEClipScanlinePixelwise32};
    QXSpanParams* p = &polygon->params;
    const FXClipMask* clip = polygon->clip;
    const PixMap* mask = clip->mask;
    const int32_t maskRowBytes = mask->rowBytes & kFXMaskRowBytesMask;
    const uint8_t* maskBase = reinterpret_cast<const uint8_t*>(mask->baseAddr);
    uint8_t* row = polygon->dstBaseAddr + static_cast<intptr_t>(y) * polygon->dstRowBytes;
    const int32_t b = p->dstPixelBytes;
    const int32_t m = (1 << b) - 1;
    // The table is ordered by bytes per pixel, 1 to 4; the & 3 keeps the index inside it.
    const FEClipScanlineProc copy = kMaskCopy[(b - 1) & 3];
    p->ditherPhase = static_cast<int16_t>((y & m) << b);
    for (int32_t i = 0; i < lines; ++i, ++y) {
        FXEdge* l = left;
        FXEdge* r = right;
        if (r->x < l->x) {
            l = right;
            r = left;
        }
        int32_t x0 = 0;
        const int32_t n = SetUpSpan(l, r, p, &x0);
        if (n > 0) {
            p->ditherPhase = static_cast<int16_t>(p->ditherPhase | (x0 & m));
            uint8_t* dst = row + static_cast<intptr_t>(x0) * b;
            // The scratch keeps the destination's alignment modulo 8, row and pixel alike.
            uint8_t* scratch =
                clip->scratch +
                ((reinterpret_cast<uintptr_t>(row) - reinterpret_cast<uintptr_t>(clip->scratch)) & 7);
            // Span and destination now agree modulo 8. If row is 3 past a multiple of 8 and
            // scratch is on one, the first offset is 3; x0 = 5 with b = 2 adds 10 & 7 = 2, and 5
            // matches 3 + 10 = 13 modulo 8.
            uint8_t* span = scratch + ((static_cast<uint32_t>(x0) * b) & 7);
            // A chroma key span leaves matching pixels unwritten, and other operations combine
            // with the destination. Without this copy they would meet whatever an earlier span
            // left in the scratch.
            if (clip->copyDestinationFirst != 0) BlockMoveData(dst, span, static_cast<Size>(n) * b);
            p->dstPixel = span;
            polygon->spanProc(p);
            // Only the pixels inside the mask's bounds can have a bit.
            if (y >= mask->bounds.top && y < mask->bounds.bottom) {
                int32_t from = x0 > mask->bounds.left ? x0 : mask->bounds.left;
                int32_t to = x0 + n < mask->bounds.right ? x0 + n : mask->bounds.right;
                if (to > from) {
                    // With mask left 10 and from 23, bit is 13: one byte into the mask row,
                    // starting at bit 5.
                    const int32_t bit = from - mask->bounds.left;
                    const uint8_t* maskRow =
                        maskBase + static_cast<intptr_t>(y - mask->bounds.top) * maskRowBytes + (bit >> 3);
                    copy(span + static_cast<intptr_t>(from - x0) * b, row + static_cast<intptr_t>(from) * b,
                         to - from, maskRow, bit & 7);
                }
            }
        }
        p->ditherPhase = static_cast<int16_t>((((p->ditherPhase >> b) + 1) & m) << b);
        Advance(left);
        Advance(right);
        row += polygon->dstRowBytes;
    }
}

}  // namespace raw
