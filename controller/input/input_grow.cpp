// The grow box's sizing and the variable-rate scratcher's mapping between positions and rates.
#include <algorithm>

#include "controller/input/input.h"
#include "host/core/fixmath.h"

namespace {

constexpr Fixed kOne = 0x10000;
constexpr Fixed kQuarter = 0x4000;
constexpr Fixed kFullScale = 3 * kOne;

SInt32 Round(Fixed v) {
    return static_cast<SInt32>((static_cast<SInt64>(v) + 0x8000) >> 16);
}

}  // namespace

GrowSize growSizeFor(Fixed w, Fixed h, SInt16 nw, SInt16 nh, bool shift, bool option, const Rect& growBounds) {
    const bool natural = nw != 0 || nh != 0;
    if (natural && nh != 0 && (!shift || option)) {
        const Fixed aspect = FixDiv(static_cast<Fixed>(nw) << 16, static_cast<Fixed>(nh) << 16);
        const Fixed held = FixMul(aspect, h);
        if (w < held) w = held;
        else if (aspect != 0) h = FixDiv(w, aspect);
        if (option) {
            Fixed s = FixDiv(h, static_cast<Fixed>(nh) << 16);
            if (s >= kOne) s &= ~(kOne - 1);
            else if (s < kQuarter) s = kQuarter;
            else s &= ~(kQuarter - 1);
            h = FixMul(static_cast<Fixed>(nh) << 16, s);
            w = FixMul(static_cast<Fixed>(nw) << 16, s);
        }
    }
    SInt32 width = std::clamp<SInt32>(Round(w), growBounds.left, std::max(growBounds.left, growBounds.right));
    SInt32 height = natural ? std::clamp<SInt32>(Round(h), growBounds.top, std::max(growBounds.top, growBounds.bottom))
                            : 0;
    width = std::clamp<SInt32>(width, 0, 0x7FFF);
    height = std::clamp<SInt32>(height, 0, 0x7FFF);
    return GrowSize{static_cast<SInt16>(width), static_cast<SInt16>(height)};
}

Fixed scratcherPositionToRate(const Rect& rect, SInt16 x) {
    const SInt32 l = rect.left, r = rect.right;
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
    if (rate < 0) x = (c - 2) + FixMulDiv(rate, std::max<SInt32>(0, (c - 2) - l - 2), kFullScale);
    else if (rate > 0) x = (c + 2) + FixMulDiv(rate, std::max<SInt32>(0, r - (c + 2) - 2), kFullScale);
    return static_cast<SInt16>(std::clamp<SInt32>(x, -0x8000, 0x7FFF));
}

void trackAndGrowController(StdPlayerInstance*, Point, UInt32) {}

void trackScratcher(StdPlayerInstance*, SInt16, Point) {}
