/*
 * Draws frames, inverted rectangles, icons and pen lines into the calling thread's current port,
 * and keeps that port's update region. The drawing calls share one path: DrawableArea turns a
 * rectangle into a surface and a region already cut to what may be written, then a loop over that
 * region's spans writes pixels through an Encoder made for the surface. Pen calls only edit the
 * port's fields, which LineTo and Line read later. The flush procedure is the one piece of state
 * here shared between ports and threads.
 */
#include "host/graphics/drawing.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <vector>

#include "host/core/status.h"
#include "host/files/resources.h"
#include "host/graphics/graphics_internal.h"
#include "host/memory/memory.h"

using namespace vistrel::gfx;

namespace {

// The part of r the current port may draw: inside its pixels, clip and visible regions.
bool DrawableArea(CGrafPtr port, const Rect* r, Surface* s, Region* area) {
    if (r == nullptr) {
        SetError(kErrParam);
        return false;
    }
    if (!MakeSurface(port->portPixMap, s)) return false;
    *area = RectRegion(std::max(r->left, s->bounds.left), std::max(r->top, s->bounds.top),
                       std::min(r->right, s->bounds.right), std::min(r->bottom, s->bounds.bottom));
    // A stored region that can't be decoded stops the whole draw, since without it there is no
    // telling which pixels are off limits.
    Region clip, vis;
    if (!DecodeRegion(port->clipRgn, &clip) || !DecodeRegion(port->visRgn, &vis)) {
        SetError(kErrRegionOverflow);
        return false;
    }
    *area = Combine(Combine(*area, clip, RegionOp::kSect), vis, RegionOp::kSect);
    return true;
}

template <typename F>
void ForEachPixel(const Region& area, F f) {
    // The edges in xs come in pairs, left inclusive and right exclusive: {2, 5, 8, 10} visits 2,
    // 3, 4, 8 and 9.
    for (const Band& b : area.bands)
        for (int32_t v = b.top; v < b.bottom; ++v)
            for (size_t i = 0; i + 1 < b.xs.size(); i += 2)
                for (int32_t h = b.xs[i]; h < b.xs[i + 1]; ++h)
                    f(h, v);
}

CGrafPtr CurrentPort() {
    GrafPtr port = nullptr;
    GetPort(&port);
    return port;
}

}  // namespace

void FrameRect(const Rect* r) {
    CGrafPtr port = CurrentPort();
    Surface s;
    Region area;
    if (!DrawableArea(port, r, &s, &area)) return;
    // A side of 2 pixels or less has no interior, so the whole rectangle is frame. The interior is
    // taken from r, not from the clipped area, so a clip that cuts through r doesn't gain a frame
    // line along its own edge. A 3 x 3 rectangle loses just its centre pixel.
    if (r->right - r->left > 2 && r->bottom - r->top > 2) {
        const Region inner = RectRegion(r->left + 1, r->top + 1, r->right - 1, r->bottom - 1);
        area = Combine(area, inner, RegionOp::kDiff);
    }
    Encoder enc(s);
    const ARGB fore = FromRGBColor(port->rgbFgColor);
    ForEachPixel(area, [&](int32_t h, int32_t v) { s.WriteRaw(h, v, enc.Encode(fore, h, v, false)); });
    SetError(kErrNone);
}

void InvertRect(const Rect* r) {
    CGrafPtr port = CurrentPort();
    Surface s;
    Region area;
    if (!DrawableArea(port, r, &s, &area)) return;
    Encoder enc(s);
    ForEachPixel(area, [&](int32_t h, int32_t v) {
        const ARGB c = s.Read(h, v);
        // Flips the three colour channels and keeps the alpha byte: 0xFF102030 becomes 0xFFEFDFCF.
        s.WriteRaw(h, v, enc.Encode((c & 0xFF000000u) | (~c & 0x00FFFFFFu), h, v, false));
    });
    SetError(kErrNone);
}

Handle GetIcon(SInt16 iconID) {
    Handle h = GetResource(kIconResourceType, iconID);
    // A resource of the wrong size is reported as not found, so a non-null result holds exactly
    // the bytes the plotting code indexes.
    if (h == nullptr || GetHandleSize(h) != static_cast<Size>(kIconBytes)) {
        SetError(kErrResNotFound);
        return nullptr;
    }
    SetError(kErrNone);
    return h;
}

VYStatus VYPlotIcon(const Rect* r, Handle icon) {
    if (icon == nullptr || *icon == nullptr || GetHandleSize(icon) != static_cast<Size>(kIconBytes)) {
        SetError(kErrParam);
        return kErrParam;
    }
    CGrafPtr port = CurrentPort();
    Surface s;
    Region area;
    if (!DrawableArea(port, r, &s, &area)) return PWError();
    const int32_t width = r->right - r->left, height = r->bottom - r->top;
    // An empty rectangle counts as success with nothing drawn. Returning here also keeps width and
    // height positive, as they are divisors below.
    if (width <= 0 || height <= 0) {
        SetError(kErrNone);
        return kErrNone;
    }
    const auto* bits = reinterpret_cast<const uint8_t*>(*icon);
    Encoder enc(s);
    const ARGB fore = FromRGBColor(port->rgbFgColor), back = FromRGBColor(port->rgbBkColor);
    ForEachPixel(area, [&](int32_t h, int32_t v) {
        // Scales the offset within r to 0..31; area lies inside r, so the index stays within the
        // icon. In a 16-pixel-wide r, offset 5 gives x = 10, which is bit 5 of the row's second
        // byte.
        const int32_t x = (h - r->left) * 32 / width, y = (v - r->top) * 32 / height;
        const bool set = (bits[y * 4 + x / 8] >> (7 - x % 8)) & 1;
        s.WriteRaw(h, v, enc.Encode(set ? fore : back, h, v, false));
    });
    SetError(kErrNone);
    return kErrNone;
}

// Drops the status, which the caller can still read from PWError.
void PlotIcon(const Rect* r, Handle icon) {
    VYPlotIcon(r, icon);
}

namespace {

// Decodes the stored update region, combines it with r and stores it back. kErrNone is set only
// once the encoding has succeeded.
void ChangeUpdateRegion(const Rect* r, RegionOp op) {
    if (r == nullptr) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    // The region is made on first use, by either caller. If that fails the field stays null and
    // the next call tries again.
    if (port->updateRgn == nullptr && (port->updateRgn = NewRgn()) == nullptr) return SetError(kErrMemFull);
    Region now;
    if (!DecodeRegion(port->updateRgn, &now)) return SetError(kErrRegionOverflow);
    const Region changed = Combine(now, RectRegion(r->left, r->top, r->right, r->bottom), op);
    if (EncodeRegion(changed, port->updateRgn)) SetError(kErrNone);
}

}  // namespace

void InvalRect(const Rect* r) {
    ChangeUpdateRegion(r, RegionOp::kUnion);
}

void ValidRect(const Rect* r) {
    ChangeUpdateRegion(r, RegionOp::kDiff);
}

void VYGetPortUpdateRegion(CGrafPtr port, RgnHandle rgn) {
    if (rgn == nullptr || !IsValidPort(port)) return SetError(kErrParam);
    // A port that has had no update region yet reads as empty, and none is created for it.
    if (port->updateRgn == nullptr) return SetEmptyRgn(rgn);
    CopyRgn(port->updateRgn, rgn);
}

namespace {
// Process-wide; null means flushing does nothing. The release store pairs with the acquire load,
// so whatever the installing thread prepared beforehand is visible to a thread that calls the
// procedure.
std::atomic<VYPortFlushProcPtr> gFlushProc{nullptr};
}  // namespace

void PWFlushPortBuffer(CGrafPtr port, RgnHandle region) {
    if (!IsValidPort(port)) return SetError(kErrParam);
    // Cleared before the call, so that an error the procedure sets is still there for the caller.
    // The pointer is loaded once, so a concurrent change can't come between the test and the call.
    SetError(kErrNone);
    if (VYPortFlushProcPtr proc = gFlushProc.load(std::memory_order_acquire)) proc(port, region);
}

void VYSetPortFlushProc(VYPortFlushProcPtr proc) {
    gFlushProc.store(proc, std::memory_order_release);
}

// --- The pen -------------------------------------------------------------------------------------------

void GetPenState(PenState* state) {
    if (state == nullptr) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    state->pnLoc = port->pnLoc;
    state->pnSize = port->pnSize;
    state->pnMode = port->pnMode;
    state->pnPat = port->pnPat;
    SetError(kErrNone);
}

// Values are stored unchecked; DrawPenLine copes with odd sizes and modes when a line is drawn.
void SetPenState(const PenState* state) {
    if (state == nullptr) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    port->pnLoc = state->pnLoc;
    port->pnSize = state->pnSize;
    port->pnMode = state->pnMode;
    port->pnPat = state->pnPat;
    SetError(kErrNone);
}

void PenSize(int16_t width, int16_t height) {
    // Point holds v first, so height goes before width.
    CurrentPort()->pnSize = Point{height, width};
    SetError(kErrNone);
}

void PenPat(const Pattern* pat) {
    if (pat == nullptr) return SetError(kErrParam);
    CurrentPort()->pnPat = *pat;
    SetError(kErrNone);
}

// Leaves the pen's position alone.
void PenNormal() {
    CGrafPtr port = CurrentPort();
    port->pnSize = Point{1, 1};
    port->pnMode = kVYPatCopyMode;
    port->pnPat = kVYBlackPattern;
    SetError(kErrNone);
}

void MoveTo(int16_t h, int16_t v) {
    CurrentPort()->pnLoc = Point{v, h};
    SetError(kErrNone);
}

void Move(int16_t dh, int16_t dv) {
    CGrafPtr port = CurrentPort();
    // The sum is formed in int and then cut to 16 bits, so 32767 plus 1 wraps to -32768.
    port->pnLoc = Point{static_cast<int16_t>(port->pnLoc.v + dv), static_cast<int16_t>(port->pnLoc.h + dh)};
    SetError(kErrNone);
}

void GetPen(Point* pt) {
    if (pt == nullptr) return SetError(kErrParam);
    *pt = CurrentPort()->pnLoc;
    SetError(kErrNone);
}

namespace {

// The drawable spans of row v in area, cut to [left, right).
template <typename F>
void ForEachSpanInRow(const Region& area, int32_t v, int32_t left, int32_t right, F f) {
    // Relies on bands being ordered top to bottom without overlap: a band starting below v ends
    // the search, and at most one band holds the row.
    for (const Band& b : area.bands) {
        if (v < b.top) return;
        if (v >= b.bottom) continue;
        for (size_t i = 0; i + 1 < b.xs.size(); i += 2) {
            const int32_t l = std::max(left, b.xs[i]), r = std::min(right, b.xs[i + 1]);
            for (int32_t h = l; h < r; ++h) f(h);
        }
        return;
    }
}

// Works in two passes: it first walks the line and records the run of pixels covered in each row,
// then paints those runs. Overlapping pen positions thus touch a pixel once; painting at each step
// would make the inverting mode flip pixels back again.
void DrawPenLine(CGrafPtr port, int32_t h0, int32_t v0, int32_t h1, int32_t v1) {
    const int32_t pw = port->pnSize.h, ph = port->pnSize.v;
    if (pw <= 0 || ph <= 0) return SetError(kErrNone);
    // The far edges can pass the 16-bit range once the pen size is added: 32760 plus a width of 20
    // is 32780, held at 32767 rather than wrapping negative.
    const Rect bounds{static_cast<int16_t>(std::clamp(std::min(v0, v1), -32768, 32767)),
                      static_cast<int16_t>(std::clamp(std::min(h0, h1), -32768, 32767)),
                      static_cast<int16_t>(std::clamp(std::max(v0, v1) + ph, -32768, 32767)),
                      static_cast<int16_t>(std::clamp(std::max(h0, h1) + pw, -32768, 32767))};
    Surface s;
    Region area;
    if (!DrawableArea(port, &bounds, &s, &area)) return;
    // The span each row of the swept rectangle covers: the pen's corner moves at most one pixel a
    // step along either axis, so the covered pixels of a row are one run.
    const int32_t top = std::min(v0, v1), rows = std::abs(v1 - v0) + ph;
    // Indexed from top. The start values lose to any real edge, so the first mark of a row sets
    // both ends.
    std::vector<int32_t> lo(rows, INT32_MAX), hi(rows, INT32_MIN);
    auto mark = [&](int32_t h, int32_t v) {
        for (int32_t y = v - top; y < v - top + ph; ++y) {
            lo[y] = std::min(lo[y], h);
            hi[y] = std::max(hi[y], h + pw);
        }
    };
    // dv is kept negative, so err balances the two axes. From (0, 0) to (3, 1), dh = 3, dv = -1
    // and err starts at 2; the steps visit (0, 0), (1, 0), (2, 1), (3, 1). With a 1 x 1 pen, row 0
    // gets [0, 2) and row 1 gets [2, 4).
    const int32_t dh = std::abs(h1 - h0), dv = -std::abs(v1 - v0);
    const int32_t sh = h0 < h1 ? 1 : -1, sv = v0 < v1 ? 1 : -1;
    int32_t err = dh + dv, h = h0, v = v0;
    for (;;) {
        mark(h, v);
        // Tested after marking, so the end point is included and a line of no length still stamps
        // the pen once.
        if (h == h1 && v == v1) break;
        // Taken before err changes, because both tests must see the same value; when both pass,
        // the step is diagonal.
        const int32_t e2 = 2 * err;
        if (e2 >= dv) {
            err += dv;
            h += sh;
        }
        if (e2 <= dh) {
            err += dh;
            v += sv;
        }
    }
    Encoder enc(s);
    const ARGB fore = FromRGBColor(port->rgbFgColor), back = FromRGBColor(port->rgbBkColor);
    // Folds 8..15 onto 0..7, so 10 inverts just as 2 does. Values the switch doesn't name fall to
    // the copy.
    const int mode = port->pnMode >= 8 && port->pnMode <= 15 ? port->pnMode - 8 : port->pnMode;
    for (int32_t y = 0; y < rows; ++y) {
        if (lo[y] >= hi[y]) continue;
        const int32_t row = top + y;
        // Masking with 7 also works left of and above the origin: row -1 uses pattern row 7, so
        // the pattern continues unbroken across zero.
        const uint8_t bits = port->pnPat.pat[row & 7];
        ForEachSpanInRow(area, row, lo[y], hi[y], [&](int32_t x) {
            const bool set = (bits >> (7 - (x & 7))) & 1;
            switch (mode) {
                case 1:
                    if (set) s.WriteRaw(x, row, enc.Encode(fore, x, row, false));
                    break;
                case 2:
                    if (set) {
                        const ARGB c = s.Read(x, row);
                        s.WriteRaw(x, row, enc.Encode((c & 0xFF000000u) | (~c & 0x00FFFFFFu), x, row, false));
                    }
                    break;
                case 3:
                    if (set) s.WriteRaw(x, row, enc.Encode(back, x, row, false));
                    break;
                case 4:
                    s.WriteRaw(x, row, enc.Encode(set ? back : fore, x, row, false));
                    break;
                default:
                    s.WriteRaw(x, row, enc.Encode(set ? fore : back, x, row, false));
            }
        });
    }
    SetError(kErrNone);
}

}  // namespace

void LineTo(int16_t h, int16_t v) {
    CGrafPtr port = CurrentPort();
    const Point from = port->pnLoc;
    // The old position must be copied first. Moving the pen before drawing means it arrives even
    // when DrawPenLine returns early.
    port->pnLoc = Point{v, h};
    DrawPenLine(port, from.h, from.v, h, v);
}

void Line(int16_t dh, int16_t dv) {
    const Point from = CurrentPort()->pnLoc;
    LineTo(static_cast<int16_t>(from.h + dh), static_cast<int16_t>(from.v + dv));
}
