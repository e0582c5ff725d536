#include "codecs/h264/motion/block_search.h"

#include <algorithm>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/motion/motion_costs.h"

namespace h264::moest {

uint64_t BlockSearch::CostOf(int mvx, int mvy) const {
    alignas(16) uint8_t pred[256];
    const short v[2] = {static_cast<short>(mvx), static_cast<short>(mvy)};
    InterpolationCacheCalculateALumaPart(refFrame, v, mbX, mbY, static_cast<uint32_t>(blkX),
                                         static_cast<uint32_t>(blkY), geom, pred);
    uint32_t sad = 0;
    const uint8_t* src = srcLuma + 16 * blkY + blkX;
    for (uint32_t y = 0; y < geom.height; ++y)
        for (uint32_t x = 0; x < geom.width; ++x) {
            const int d = src[16 * y + x] - pred[16 * y + x];
            sad += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    const uint32_t bits = MvBits(mvx - mvp[0]) + MvBits(mvy - mvp[1]) + extraBits;
    return static_cast<uint64_t>(sad) + static_cast<uint64_t>(motionLambda * bits);
}

int BlockSearch::ClampX(int v) const {
    const int left = 16 * static_cast<int>(mbX) + blkX;
    const int maxX = 4 * (16 * static_cast<int>(picWidthInMbs) + 16 - left);
    const int minX = -4 * (left + 32);
    return std::clamp(v, std::max(minX, -2048), std::min(maxX, 2047));
}

int BlockSearch::ClampY(int v) {
    return std::clamp(v, -512, 511);
}

namespace {

// What one search reads for every point, fetched once.
struct PointCoster {
    const BlockSearch& s;
    const SadKernels& k;
    InterReference ref{};
    bool inPlace = false;  // the reference's pixels can be read where they are
    const uint8_t* src;
    int x, y;  // the block's top-left sample in the picture
    uint32_t w, h;
    // motionLambda x (i + extraBits) by the vector bits i of both components (2..50), each
    // formed when first needed: the same conversion CostOf makes.
    static constexpr int kMaxVectorBits = 2 * 25;
    mutable uint64_t motionOf[kMaxVectorBits + 1];
    mutable uint64_t motionKnown = 0;

    explicit PointCoster(const BlockSearch& search)
        : s(search),
          k(SadKernelFamily().Get()),
          src(search.srcLuma + 16 * search.blkY + search.blkX),
          x(16 * static_cast<int>(search.mbX) + search.blkX),
          y(16 * static_cast<int>(search.mbY) + search.blkY),
          w(search.geom.width),
          h(search.geom.height) {
        inPlace = (w == 4 || w == 8 || w == 16) && (h == 4 || h == 8 || h == 16) &&
                  InterpolationCacheEnsureFilled(const_cast<Frame*>(search.refFrame), -1, &ref);
    }

    uint64_t Motion(uint32_t vectorBits) const {
        if (vectorBits > kMaxVectorBits) [[unlikely]]
            return static_cast<uint64_t>(s.motionLambda * (vectorBits + s.extraBits));
        if (((motionKnown >> vectorBits) & 1) == 0) {
            const uint32_t bits = vectorBits + s.extraBits;
            motionOf[vectorBits] = static_cast<uint64_t>(s.motionLambda * bits);
            motionKnown |= uint64_t{1} << vectorBits;
        }
        return motionOf[vectorBits];
    }

    // The point's cost when it is below best; otherwise some value of at least best. yBits:
    // the bits of the vertical difference.
    uint64_t Below(int mvx, int mvy, uint32_t yBits, uint64_t best) const {
        const uint64_t motion = Motion(MvBits(mvx - s.mvp[0]) + yBits);
        if (motion >= best) return motion;
        if (!inPlace) return s.CostOf(mvx, mvy);
        const uint64_t room = best - motion;
        const uint32_t limit = room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(room);
        const uint8_t* at = LumaWholeSampleBlockInPlace(ref, x, y, mvx, mvy, static_cast<int>(w), static_cast<int>(h));
        if (at != nullptr) return motion + k.blockSadBelow(src, 16, at, ref.lumaStride, w, h, limit);
        alignas(16) uint8_t pred[256];
        PredictLumaBlock(ref, x, y, mvx, mvy, static_cast<int>(w), static_cast<int>(h), pred, 16);
        return motion + k.blockSadBelow(src, 16, pred, 16, w, h, limit);
    }
    uint64_t Below(int mvx, int mvy, uint64_t best) const {
        return Below(mvx, mvy, MvBits(mvy - s.mvp[1]), best);
    }
};

// The whole-sample values one centre's window takes along one axis: clamp(base + 4 d) for
// d = -range .. range, a non-decreasing run. Whether v is among them, in constant time.
struct AxisWindow {
    int base, range, lo, hi;
    bool Holds(int v) const {
        if (v < lo || v > hi) return false;
        if (v == lo || v == hi) return true;
        // Strictly between the clamped ends, v is a value the clamp left alone.
        return ((v - base) & 3) == 0;
    }
};

}  // namespace

uint64_t BlockSearch::Search(const int (*centres)[2], int nCentres, int range, int* outX, int* outY) const {
    const PointCoster pc(*this);
    int bx = 0, by = 0;
    uint64_t best = pc.Below(0, 0, ~uint64_t{0});
    constexpr int kMaxCentres = 8;
    AxisWindow wx[kMaxCentres], wy[kMaxCentres];
    for (int c = 0; c < nCentres; ++c) {
        const int baseX = (centres[c][0] + 2) & ~3, baseY = (centres[c][1] + 2) & ~3;
        const AxisWindow ax{baseX, range, ClampX(baseX - 4 * range), ClampX(baseX + 4 * range)};
        const AxisWindow ay{baseY, range, ClampY(baseY - 4 * range), ClampY(baseY + 4 * range)};
        // A point an earlier window held was costed there, and costing it again cannot win.
        auto seen = [&](int x, int y) {
            for (int e = 0; e < c && e < kMaxCentres; ++e)
                if (wy[e].Holds(y) && wx[e].Holds(x)) return true;
            return false;
        };
        int lastY = 0;
        for (int dy = -range; dy <= range; ++dy) {
            const int y = ClampY(baseY + 4 * dy);
            if (dy > -range && y == lastY) continue;  // a row clamped onto the one before
            lastY = y;
            const uint32_t yBits = MvBits(y - mvp[1]);
            int lastX = 0;
            for (int dx = -range; dx <= range; ++dx) {
                const int x = ClampX(baseX + 4 * dx);
                if (dx > -range && x == lastX) continue;
                lastX = x;
                if (c > 0 && seen(x, y)) continue;
                const uint64_t cost = pc.Below(x, y, yBits, best);
                if (cost < best) {
                    best = cost;
                    bx = x;
                    by = y;
                }
            }
        }
        if (c < kMaxCentres) {
            wx[c] = ax;
            wy[c] = ay;
        }
    }
    for (int step : {2, 1}) {
        const int cx = bx, cy = by;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step) {
                if (dx == 0 && dy == 0) continue;
                const int x = ClampX(cx + dx), y = ClampY(cy + dy);
                const uint64_t cost = pc.Below(x, y, best);
                if (cost < best) {
                    best = cost;
                    bx = x;
                    by = y;
                }
            }
    }
    *outX = bx;
    *outY = by;
    return best;
}

}  // namespace h264::moest
