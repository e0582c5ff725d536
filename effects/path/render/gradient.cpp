// Linear and radial gradients: their set-up, the per-row restart and the colour fetch.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/path/render/spans.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"

namespace {

constexpr int kChannelFraction = 8;

Fixed SaturateFixed(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 0x7FFFFFFF;
    if (v <= -2147483648.0) return static_cast<Fixed>(0x80000000);
    return static_cast<Fixed>(static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5));
}
Fixed Saturate64(int64_t v) {
    return static_cast<Fixed>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
// (a * b) >> shift in 128 bits, saturated to 32 (stops may hold any values).
Fixed MulShift(int64_t a, int64_t b, int shift) {
    const __int128 v = (static_cast<__int128>(a) * b) >> shift;
    return static_cast<Fixed>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

// The stop at index i of the record's run.
struct Stop {
    int32_t channel[4];  // red, blue, green, alpha: the order of the record's channel fields
    Fixed position;
};
Stop StopAt(const SpanRecord* r, const uint8_t* p) {
    (void)r;
    // Stored alpha, red, green, blue, position.
    return Stop{{LoadBE16(p + 2), LoadBE16(p + 6), LoadBE16(p + 4), LoadBE16(p)}, LoadBES32(p + 8)};
}

int32_t StopIndex(const SpanRecord* r) {
    return static_cast<int32_t>((r->currentStop - r->firstStop) / static_cast<ptrdiff_t>(kVYGradientStopBytes));
}

Fixed* Channels(SpanRecord* r) {
    return &r->red;  // red, blue, green, alpha
}
Fixed* ChannelSteps(SpanRecord* r) {
    return &r->redStep;
}

// The channel slopes of the current segment, and the channel values and per-pixel increments at t, in
// 16-bit colour units with kChannelFraction fraction bits (values past the stops saturate, and the
// colour is clamped in the end). A radial gradient keeps the segment's slopes in the increment fields
// (16-bit units per 1.0 of t), so that each pixel only multiplies.
void SetChannels(SpanRecord* r, Fixed t) {
    Fixed* value = Channels(r);
    Fixed* step = ChannelSteps(r);
    const int32_t i = StopIndex(r);
    const Stop a = StopAt(r, r->currentStop);
    if (i + 1 >= r->stopCount) {
        for (int c = 0; c < 4; ++c) value[c] = step[c] = 0;
        return;
    }
    const Stop b = StopAt(r, r->currentStop + kVYGradientStopBytes);
    const int64_t span = static_cast<int64_t>(b.position) - a.position;
    for (int c = 0; c < 4; ++c) {
        const int64_t slope = span == 0 ? 0 : (static_cast<int64_t>(b.channel[c] - a.channel[c]) << 16) / span;
        value[c] = MulShift(slope, static_cast<int64_t>(t) - a.position, 16 - kChannelFraction);
        step[c] = r->gradientType == kVYGradientLinear ? MulShift(slope, r->tStep, 16 - kChannelFraction)
                                                       : Saturate64(slope);
    }
}

// A radial gradient's channel values at t from the kept slopes.
void RadialChannels(SpanRecord* r, Fixed t) {
    Fixed* value = Channels(r);
    const Fixed* slope = ChannelSteps(r);
    const int64_t dt = static_cast<int64_t>(t) - LoadBES32(r->currentStop + 8);
    for (int c = 0; c < 4; ++c) value[c] = MulShift(slope[c], dt, 16 - kChannelFraction);
}

// Moves the bracket to the segment that holds t (never below the first stop, never past the last); true
// when it moved.
bool Bracket(SpanRecord* r, Fixed t) {
    bool moved = false;
    while (StopIndex(r) > 0 && t < StopAt(r, r->currentStop).position) {
        r->currentStop -= kVYGradientStopBytes;
        moved = true;
    }
    while (StopIndex(r) + 2 < r->stopCount && StopAt(r, r->currentStop + kVYGradientStopBytes).position < t) {
        r->currentStop += kVYGradientStopBytes;
        moved = true;
    }
    return moved;
}

// t of the linear gradient at a box-local point: the foot on the gradient line along the lines of equal
// colour (slope -m), its distance from the start foot over the length.
double LinearT(const SpanRecord* r, double xl, double yl) {
    const double m = Fix2X(r->slope), c = Fix2X(r->intercept), len = Fix2X(r->gradientLength);
    if (len == 0 || m == 0) return 0;
    const double u = (c - (yl + m * xl)) / (-2 * m);
    const double dx = u - Fix2X(r->startFootX), dy = m * u + c - Fix2X(r->startFootY);
    return std::sqrt(dx * dx + dy * dy) / len;
}

Fixed ExactDistance(const SpanRecord* r, int32_t x) {
    const double dx = static_cast<double>(x) - (r->centerX - 1);
    const double dy = static_cast<double>(r->row) - r->centerY;
    return SaturateFixed(std::sqrt(dx * dx + dy * dy) * 65536.0);
}

Fixed RadialT(const SpanRecord* r) {
    if (r->radius == 0) return 0x10000;  // a radius of 0 paints the last stop
    return Saturate64(((static_cast<int64_t>(r->radius) - r->distance) << 16) / r->radius);
}

// One pixel along the row.
void Advance(SpanRecord* r) {
    ++r->currentX;
    if (r->gradientType == kVYGradientLinear) {
        r->t = static_cast<Fixed>(std::clamp<int64_t>(static_cast<int64_t>(r->t) + r->tStep, 0, 0x10000));
        Fixed* value = Channels(r);
        const Fixed* step = ChannelSteps(r);
        for (int c = 0; c < 4; ++c) value[c] = Saturate64(static_cast<int64_t>(value[c]) + step[c]);
    }
    // A radial gradient takes its distance at each pixel it paints (FetchColorLong).
}

void StartRow(SpanRecord* r) {
    r->currentStop = r->firstStop;
    r->currentX = r->boxLeft;
    r->gradientRow = r->row;
    if (r->gradientType == kVYGradientLinear) {
        const int32_t w = r->boxRight - r->boxLeft;
        const double yl = r->yOrigin - static_cast<double>(r->yDirection) * (r->row - r->boxTop);
        const double tl = LinearT(r, r->xOrigin, yl);
        const double tr = LinearT(r, r->xOrigin - static_cast<double>(r->xDirection) * w, yl);
        r->t = SaturateFixed(tl * 65536.0);
        r->tStep = w == 0 ? 0 : SaturateFixed((tr - tl) * 65536.0 / w);
        Bracket(r, r->t);
        SetChannels(r, r->t);
    } else {
        r->distance = ExactDistance(r, r->currentX);
        r->t = RadialT(r);
        Bracket(r, r->t);
        SetChannels(r, r->t);
    }
}

constexpr int32_t kDither[4] = {-512, 256, 512, -768};

// The common case at full speed: n 32-bit pixels from p, with no transfer mode, the same pixels as
// FetchColorLong gives one call at a time, but with the state kept in registers along the run.
template <bool radial>
void GradientRun32(SpanRecord* r, uint8_t* p, int64_t n) {
    const double dy = static_cast<double>(r->row) - r->centerY;
    const double cx = static_cast<double>(r->centerX) - 1;
    const double radius = r->radius / 65536.0;
    const double tScale = r->radialScale;
    const int32_t dither = kDither[r->ditherRowPhase];
    int32_t x = r->currentX;
    Fixed t = r->t;
    const Fixed tStep = r->tStep;
    Fixed value[4], step[4];
    Stop s{};
    Fixed nextPos = 0;
    int32_t index = 0;
    auto load = [&]() {
        for (int c = 0; c < 4; ++c) {
            value[c] = Channels(r)[c];
            step[c] = ChannelSteps(r)[c];
        }
        s = StopAt(r, r->currentStop);
        index = StopIndex(r);
        nextPos = index + 1 < r->stopCount ? LoadBES32(r->currentStop + kVYGradientStopBytes + 8) : 0x7FFFFFFF;
    };
    load();
    // Radially, t along the run in single precision (its 24 bits hold a distance to 1/256 pixel across
    // 32,767 pixels): the square roots then overlap.
    const float fdy2 = static_cast<float>(dy * dy), fcx = static_cast<float>(cx);
    const float fradius = static_cast<float>(radius), fscale = static_cast<float>(tScale);
    const bool zeroRadius = r->radius == 0;
    const int32_t stopCount = r->stopCount;
    // Radially, the parameters of a block of pixels first, in a loop of its own that the compiler
    // runs several pixels at a time (t clamped to -2.0 ... 2.0, which paints as the ends do).
    constexpr int kBlock = 64;
    float tBlock[kBlock];
    for (int64_t k = 0; k < n; ++k, p += 4) {
        if constexpr (radial) {
            const int64_t b = k % kBlock;
            if (b == 0) {
                const float x0 = static_cast<float>(x) - fcx;
                for (int i = 0; i < kBlock; ++i) {
                    const float dx = x0 + static_cast<float>(i);
                    const float tv = (fradius - std::sqrt(dx * dx + fdy2)) * fscale;
                    tBlock[i] = std::min(std::max(tv, -131072.0f), 131072.0f);
                }
            }
            const float tv = tBlock[b];
            t = zeroRadius ? 0x10000 : static_cast<Fixed>(tv < 0 ? tv - 0.5f : tv + 0.5f);
        }
        if ((t < s.position && index > 0) || (nextPos < t && index + 2 < stopCount)) {
            for (int c = 0; c < 4; ++c) Channels(r)[c] = value[c];
            r->t = t;
            Bracket(r, t);
            SetChannels(r, t);
            load();
        }
        if constexpr (radial) {
            const int64_t dt = static_cast<int64_t>(t) - s.position;
            for (int c = 0; c < 4; ++c) value[c] = MulShift(step[c], dt, 16 - kChannelFraction);
        } else {
            // t stays within 0 ... 1.0 and |tStep| is below 2^31, so the sum fits 32 bits unsigned.
            const int64_t nt = static_cast<int64_t>(t) + tStep;
            t = nt < 0 ? 0 : (nt > 0x10000 ? 0x10000 : static_cast<Fixed>(nt));
            for (int c = 0; c < 4; ++c) {
                const int64_t v = static_cast<int64_t>(value[c]) + step[c];
                value[c] = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<Fixed>(v));
            }
        }
        ++x;
        uint32_t ch[4];
        for (int c = 0; c < 4; ++c) {
            const int32_t v = s.channel[c] + (value[c] >> kChannelFraction) + dither;
            ch[c] = static_cast<uint32_t>(std::clamp(v, 0, 0xFFFF)) >> 8;
        }
        // (The bytes in memory order: alpha, red, green, blue.)
        const uint32_t bytes = ch[3] | (ch[0] << 8) | (ch[2] << 16) | (ch[1] << 24);
        std::memcpy(p, &bytes, 4);
    }
    r->currentX = x;
    r->t = t;
    for (int c = 0; c < 4; ++c) Channels(r)[c] = value[c];
    if (radial) {
        const double dx = x - cx;
        r->distance = SaturateFixed(std::sqrt(dx * dx + dy * dy) * 65536.0);
    }
}

}  // namespace

bool SetUpGradient(SpanRecord* r, int32_t type, Fixed angleOrRadius, int32_t centerX, int32_t centerY,
                   const uint8_t* stops, size_t stopBytes) {
    const size_t count = stopBytes / kVYGradientStopBytes;
    if (stops == nullptr || count == 0 || count > 0x7FFFFFFF) return false;
    r->gradientType = type;
    r->firstStop = r->currentStop = stops;
    r->stopCount = static_cast<int32_t>(count);
    r->gradientRow = r->boxTop - 1;
    const int32_t w = r->boxRight - r->boxLeft, h = r->boxBottom - r->boxTop;
    if (type == kVYGradientLinear) {
        Fixed a = angleOrRadius;
        if (a >= 0 && a < 0x8000) {
            a = 0x8000;
        } else if (a > -0x8000 && a <= 0) {
            a = -0x8000;
        }
        float f = std::abs(static_cast<int64_t>(a) - 180 * 65536) < 0x8000 ? 0.5f : 180.0f - a / 65536.0f;
        if (f > 90) {
            f = 180 - f;
            r->yDirection = 1;
            r->yOrigin = static_cast<int16_t>(h);
        } else if (f < -90) {
            f = -180 - f;
            r->yDirection = 1;
            r->yOrigin = static_cast<int16_t>(h);
        } else {
            r->yDirection = -1;
            r->yOrigin = 0;
        }
        if (f < 0) {
            f = -f;
            r->xDirection = 1;
            r->xOrigin = static_cast<int16_t>(w);
        } else {
            r->xDirection = -1;
            r->xOrigin = 0;
        }
        r->xOrigin = static_cast<int16_t>(r->xOrigin + centerX);
        r->yOrigin = static_cast<int16_t>(r->yOrigin + centerY);
        Fixed m;
        if (f > 89 && f < 91) {
            m = w != 0 ? (16000 / w) << 16 : 100 << 16;
        } else {
            m = SaturateFixed(std::tan(f / 180.0f * 3.1415f) * 65536.0);
        }
        m = std::max<Fixed>(m, 0x800);
        const double md = Fix2X(m);
        const double c = h / 2.0 - md * w / 2.0;
        const double u0 = c / (-2 * md);
        const double u1 = (c - (h + md * w)) / (-2 * md);
        const double sy = md * u0 + c, ey = md * u1 + c;
        r->slope = m;
        r->minusTwoSlope = SaturateFixed(-2 * md * 65536.0);
        r->intercept = SaturateFixed(c * 65536.0);
        r->startFootX = SaturateFixed(u0 * 65536.0);
        r->startFootY = SaturateFixed(sy * 65536.0);
        r->gradientLength = SaturateFixed(std::hypot(u1 - u0, ey - sy) * 65536.0);
    } else if (type == kVYGradientRadial) {
        r->centerX = centerX + 1;
        r->centerY = centerY;
        r->radius = X2Fix(Fix2X(angleOrRadius));
        r->radialScale = r->radius > 0 ? 65536.0 / (r->radius / 65536.0) : 0;
    }
    return true;
}

uint32_t FetchColorLong(SpanRecord* r) {
    uint32_t word = 0;
    const int32_t ppw = r->pixelsPerWord;
    const bool radial = r->gradientType == kVYGradientRadial;
    // The radial distance exactly at each pixel (a square root), and t from it by one multiplication:
    // stepping the distance by ((x - centre x) + 0.5) / distance, as a first-order step, drifts (by 7
    // pixels on the way in from 70) and divides by 0 at the centre.
    const double dy = static_cast<double>(r->row) - r->centerY;
    const double cx = static_cast<double>(r->centerX) - 1;
    const double radius = r->radius / 65536.0;
    const double tScale = r->radialScale;
    Stop s = StopAt(r, r->currentStop);
    Fixed nextPos = StopIndex(r) + 1 < r->stopCount ? LoadBES32(r->currentStop + kVYGradientStopBytes + 8)
                                                    : 0x7FFFFFFF;
    for (int32_t i = 0; i < ppw; ++i) {
        // 1. The bracket (and, radially, t at this pixel).
        if (radial) {
            const double dx = r->currentX - cx;
            const double d = std::sqrt(dx * dx + dy * dy);
            r->distance = SaturateFixed(d * 65536.0);
            r->t = r->radius == 0 ? 0x10000 : SaturateFixed((radius - d) * tScale);
        }
        if ((r->t < s.position && StopIndex(r) > 0) || (nextPos < r->t && StopIndex(r) + 2 < r->stopCount)) {
            Bracket(r, r->t);
            SetChannels(r, r->t);
            s = StopAt(r, r->currentStop);
            nextPos = StopIndex(r) + 1 < r->stopCount ? LoadBES32(r->currentStop + kVYGradientStopBytes + 8)
                                                      : 0x7FFFFFFF;
        }
        if (radial) RadialChannels(r, r->t);
        // 2. One pixel on.
        Advance(r);
        // 3. The channels, dithered at 16 bits and more, clamped and taken to 8 bits.
        const Fixed* value = Channels(r);
        int32_t ch[4];
        const int32_t dither = r->pixelSize >= 16 ? kDither[r->ditherRowPhase + 2 * (i & 1)] : 0;
        for (int c = 0; c < 4; ++c) {
            const int64_t v = static_cast<int64_t>(s.channel[c]) + (value[c] >> kChannelFraction) + dither;
            ch[c] = v >= 0x10000 ? 0xFF : (v < 0 ? 0 : static_cast<int32_t>(v >> 8));
        }
        const uint32_t red = ch[0], blue = ch[1], green = ch[2], alpha = ch[3];
        uint32_t pixel;
        if (r->pixelSize == 32) {
            pixel = (alpha << 24) | (red << 16) | (green << 8) | blue;
        } else if (r->pixelSize == 16) {
            pixel = ((red & 0xF8) << 7) | ((green >> 3) << 5) | (blue >> 3);
        } else {
            pixel = r->inverseColorTable == nullptr
                        ? 0
                        : InverseColorLookup(r->inverseColorTable, red >> 3, green >> 3, blue >> 3,
                                             static_cast<uint32_t>(r->ditherRowPhase + 2 * (i & 1)));
            pixel &= (1u << r->pixelSize) - 1;
        }
        word = r->pixelSize == 32 ? pixel : (word << r->pixelSize) | pixel;
    }
    return word;
}

void GradientSlab(SpanRecord* r, SpanColorFetch) {
    if ((r->oddRowsOnly && (r->row & 1) == 0) || (r->evenRowsOnly && (r->row & 1) != 0)) return;
    if (r->firstStop == nullptr || r->stopCount <= 0) return;
    const bool aa = r->antiAlias && (r->antiAliasFormat == 16 || r->antiAliasFormat == 32);
    const int32_t ppw = r->pixelsPerWord;
    // The first pixel painted: the span's first word, or the word of its first left-ramp pixel.
    int64_t first = ((r->pixelPointer - r->rowStart) / 4) * ppw;
    if (aa && r->leftRamp > 0) {
        const int lead = r->leftMask == 0 ? 32 : __builtin_clz(r->leftMask);
        const int64_t spanFirst = first + (lead >> r->colorIndexShift);
        first = std::max<int64_t>(0, (spanFirst - r->leftRamp) / ppw * ppw);
    }
    // Advance to it pixel by pixel (a new row, or a word behind the current x, starts the row again; a
    // word before the box's left takes t there from the row's step).
    const int32_t target = static_cast<int32_t>(first);
    if (r->row != r->gradientRow || r->currentX > target) StartRow(r);
    if (target < r->currentX) {
        const int64_t back = r->currentX - target;
        r->currentX = target;
        if (r->gradientType == kVYGradientLinear) {
            r->t = static_cast<Fixed>(std::clamp<int64_t>(r->t - back * r->tStep, 0, 0x10000));
        } else {
            r->distance = ExactDistance(r, target);
            r->t = RadialT(r);
        }
        Bracket(r, r->t);
        SetChannels(r, r->t);
    }
    while (r->currentX < target) Advance(r);
    if (!r->antiAlias && r->transfer == nullptr && r->pixelSize == 32) {
        // One pixel a word: the masks are whole words or nothing.
        const int64_t words = 1 + std::max(r->middleCount + 1, 0) + (r->rightMask != 0 ? 1 : 0);
        const int64_t count = r->leftMask == 0 ? 0 : words;
        if (r->gradientType == kVYGradientRadial) {
            GradientRun32<true>(r, r->pixelPointer, count);
        } else {
            GradientRun32<false>(r, r->pixelPointer, count);
        }
        return;
    }
    if (!r->antiAlias) {
        ModeColorSlab(r, FetchColorLong);
    } else if (r->antiAliasFormat == 8) {
        AntiAliasSlab8(r, FetchColorLong);
    } else if (r->antiAliasFormat == 16) {
        AntiAliasSlabMode16BE555(r, FetchColorLong);
    } else if (r->antiAliasFormat == 32) {
        AntiAliasSlabMode32ARGB(r, FetchColorLong);
    }
}
