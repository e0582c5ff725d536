#include "host/graphics/drawing.h"

#include <algorithm>
#include <atomic>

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
    if (r->right - r->left > 2 && r->bottom - r->top > 2) {
        const Region inner = RectRegion(r->left + 1, r->top + 1, r->right - 1, r->bottom - 1);
        area = Combine(area, inner, RegionOp::kDiff);
    }
    Encoder enc(s);
    const ARGB fore = FromRGBColor(port->rgbFgColor);
    ForEachPixel(area, [&](int32_t h, int32_t v) { s.WriteRaw(h, v, enc.Encode(fore, h, v, false)); });
    SetError(noErr);
}

void InvertRect(const Rect* r) {
    CGrafPtr port = CurrentPort();
    Surface s;
    Region area;
    if (!DrawableArea(port, r, &s, &area)) return;
    Encoder enc(s);
    ForEachPixel(area, [&](int32_t h, int32_t v) {
        const ARGB c = s.Read(h, v);
        s.WriteRaw(h, v, enc.Encode((c & 0xFF000000u) | (~c & 0x00FFFFFFu), h, v, false));
    });
    SetError(noErr);
}

Handle GetIcon(SInt16 iconID) {
    Handle h = GetResource(kIconResourceType, iconID);
    if (h == nullptr || GetHandleSize(h) != static_cast<Size>(kIconBytes)) {
        SetError(kErrResNotFound);
        return nullptr;
    }
    SetError(noErr);
    return h;
}

OSErr VYPlotIcon(const Rect* r, Handle icon) {
    if (icon == nullptr || *icon == nullptr || GetHandleSize(icon) != static_cast<Size>(kIconBytes)) {
        SetError(kErrParam);
        return kErrParam;
    }
    CGrafPtr port = CurrentPort();
    Surface s;
    Region area;
    if (!DrawableArea(port, r, &s, &area)) return PWError();
    const int32_t width = r->right - r->left, height = r->bottom - r->top;
    if (width <= 0 || height <= 0) {
        SetError(noErr);
        return noErr;
    }
    const auto* bits = reinterpret_cast<const uint8_t*>(*icon);
    Encoder enc(s);
    const ARGB fore = FromRGBColor(port->rgbFgColor), back = FromRGBColor(port->rgbBkColor);
    ForEachPixel(area, [&](int32_t h, int32_t v) {
        const int32_t x = (h - r->left) * 32 / width, y = (v - r->top) * 32 / height;
        const bool set = (bits[y * 4 + x / 8] >> (7 - x % 8)) & 1;
        s.WriteRaw(h, v, enc.Encode(set ? fore : back, h, v, false));
    });
    SetError(noErr);
    return noErr;
}

void PlotIcon(const Rect* r, Handle icon) {
    VYPlotIcon(r, icon);
}

namespace {

void ChangeUpdateRegion(const Rect* r, RegionOp op) {
    if (r == nullptr) return SetError(kErrParam);
    CGrafPtr port = CurrentPort();
    if (port->updateRgn == nullptr && (port->updateRgn = NewRgn()) == nullptr) return SetError(kErrMemFull);
    Region now;
    if (!DecodeRegion(port->updateRgn, &now)) return SetError(kErrRegionOverflow);
    const Region changed = Combine(now, RectRegion(r->left, r->top, r->right, r->bottom), op);
    if (EncodeRegion(changed, port->updateRgn)) SetError(noErr);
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
    if (port->updateRgn == nullptr) return SetEmptyRgn(rgn);
    CopyRgn(port->updateRgn, rgn);
}

namespace {
std::atomic<VYPortFlushProcPtr> gFlushProc{nullptr};
}  // namespace

void PWFlushPortBuffer(CGrafPtr port, RgnHandle region) {
    if (!IsValidPort(port)) return SetError(kErrParam);
    SetError(noErr);
    if (VYPortFlushProcPtr proc = gFlushProc.load(std::memory_order_acquire)) proc(port, region);
}

void VYSetPortFlushProc(VYPortFlushProcPtr proc) {
    gFlushProc.store(proc, std::memory_order_release);
}
