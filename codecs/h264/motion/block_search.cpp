#include "codecs/h264/motion/block_search.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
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

int BlockSearch::ClampRowY(int v) const {
    v = ClampY(v);
    if (!rowLimit) return v;
    const int top = 16 * static_cast<int>(mbY) + blkY;
    const int lo = 4 * (fullRowMin - top), hi = 4 * (fullRowMax - static_cast<int>(geom.height) + 1 - top);
    return lo <= hi ? std::clamp(v, lo, hi) : v;
}

bool BlockSearch::RowsAllowed(int mvy) const {
    if (!rowLimit) return true;
    const int top = 16 * static_cast<int>(mbY) + blkY + (mvy >> 2);
    const int last = top + static_cast<int>(geom.height) - 1;
    return (mvy & 3) == 0 ? top >= fullRowMin && last <= fullRowMax : top >= subRowMin && last <= subRowMax;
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
    // Every entry of motionOf formed (the values Motion gives), for the row kernel's points.
    const uint64_t* AllMotion() const {
        if (motionKnown != (uint64_t{1} << (kMaxVectorBits + 1)) - 1) {
            for (uint32_t b = 0; b <= kMaxVectorBits; ++b)
                motionOf[b] = static_cast<uint64_t>(s.motionLambda * (b + s.extraBits));
            motionKnown = (uint64_t{1} << (kMaxVectorBits + 1)) - 1;
        }
        return motionOf;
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

    // The refinement's points. A quarter-sample prediction is the rounded mean of the two
    // whole- or half-sample predictions nearest it (a single one at a whole or half sample),
    // so each of those is interpolated once per search and kept, on a grid of the 5 x 5 even
    // vectors within one whole sample of the refinement's whole-sample start; the bytes are
    // the ones PredictLumaBlock gives at the point itself.
    mutable int gridX = 0, gridY = 0;
    mutable bool gridUsable = false;
    mutable uint32_t keptMask = 0;
    alignas(16) mutable uint8_t kept[25][256];
    alignas(16) mutable uint8_t spare[256];

    void StartRefinement(int mvx, int mvy) const {
        gridX = mvx;
        gridY = mvy;
        gridUsable = inPlace && ((mvx | mvy) & 3) == 0;
        keptMask = 0;
    }

    // The prediction at (mvx, mvy), both components even, and its row step: a whole-sample
    // block in place in the reference when it can be, else kept or in the spare block.
    struct Block {
        const uint8_t* at;
        ptrdiff_t stride;
    };
    Block HalfOrWhole(int mvx, int mvy) const {
        if (((mvx | mvy) & 3) == 0)
            if (const uint8_t* at =
                    LumaWholeSampleBlockInPlace(ref, x, y, mvx, mvy, static_cast<int>(w), static_cast<int>(h)))
                return {at, ref.lumaStride};
        const unsigned cx = static_cast<unsigned>(mvx - gridX + 4), cy = static_cast<unsigned>(mvy - gridY + 4);
        uint8_t* out = spare;
        if (cx <= 8 && cy <= 8) {
            const unsigned slot = cx / 2 + 5 * (cy / 2);
            out = kept[slot];
            if ((keptMask >> slot) & 1) return {out, 16};
            keptMask |= 1u << slot;
        }
        PredictLumaBlock(ref, x, y, mvx, mvy, static_cast<int>(w), static_cast<int>(h), out, 16);
        return {out, 16};
    }

    uint64_t BelowRefined(int mvx, int mvy, uint64_t best) const {
        if (!gridUsable || ((mvx | mvy) & 3) == 0) return Below(mvx, mvy, best);
        const uint64_t motion = Motion(MvBits(mvx - s.mvp[0]) + MvBits(mvy - s.mvp[1]));
        if (motion >= best) return motion;
        const uint64_t room = best - motion;
        const uint32_t limit = room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(room);
        // By position xFrac + 4 yFrac: the two predictions averaged, as offsets in quarter
        // samples from the whole sample at or before the point (equal for a half sample).
        static constexpr int8_t kSources[16][4] = {
            {0, 0, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 0}, {4, 0, 2, 0},  // G a b c
            {0, 0, 0, 2}, {2, 0, 0, 2}, {2, 0, 2, 2}, {2, 0, 4, 2},  // d e f g
            {0, 2, 0, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 4, 2},  // h i j k
            {0, 4, 0, 2}, {0, 2, 2, 4}, {2, 2, 2, 4}, {4, 2, 2, 4},  // n p q r
        };
        const int8_t* at = kSources[(mvx & 3) + 4 * (mvy & 3)];
        const int wx = mvx & ~3, wy = mvy & ~3;
        Block a = HalfOrWhole(wx + at[0], wy + at[1]);
        if (at[0] == at[2] && at[1] == at[3]) return motion + k.blockSadBelow(src, 16, a.at, a.stride, w, h, limit);
        // a may be the spare block, which the second prediction can overwrite.
        alignas(16) uint8_t first[256];
        if (a.at == spare) {
            for (uint32_t r = 0; r < h; ++r) std::memcpy(first + 16 * r, spare + 16 * r, w);
            a.at = first;
        }
        const Block b = HalfOrWhole(wx + at[2], wy + at[3]);
        return motion + k.meanSadBelow(src, 16, a.at, a.stride, b.at, b.stride, w, h, limit);
    }

    // The reference row of the block's top at the whole-sample vertical vector mvy when all
    // of its rows are inside the picture (LumaWholeSampleBlockInPlace's rows); else null.
    const uint8_t* RowInPlace(int mvy) const {
        if (!inPlace || (mvy & 3) != 0) return nullptr;
        const int yInt = y + (mvy >> 2);
        if (yInt < 0 || yInt + static_cast<int>(h) > ref.height) return nullptr;
        return ref.luma + static_cast<ptrdiff_t>(yInt) * ref.lumaStride;
    }
    // Below at a whole-sample point of such a row.
    uint64_t BelowInRow(const uint8_t* row, int mvx, uint32_t yBits, uint64_t best) const {
        const uint64_t motion = Motion(MvBits(mvx - s.mvp[0]) + yBits);
        if (motion >= best) return motion;
        const uint64_t room = best - motion;
        const uint32_t limit = room > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(room);
        // PredictLumaBlock's clamp of the column.
        const int xMin = -(static_cast<int>(w) + 2), xMax = ref.width + 1, xRaw = x + (mvx >> 2);
        const int xInt = xRaw < xMin ? xMin : (xRaw > xMax ? xMax : xRaw);
        return motion + k.blockSadBelow(src, 16, row + xInt, ref.lumaStride, w, h, limit);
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
        const AxisWindow ay{baseY, range, ClampRowY(baseY - 4 * range), ClampRowY(baseY + 4 * range)};
        // No point of a row costs less than the motion of its nearest column to the
        // predictor, as the bits grow with the difference.
        const int nearestX = std::clamp(static_cast<int>(mvp[0]), ax.lo, ax.hi);
        // Rows of whole samples that no clamp moves, whose blocks and the kernel's reads past
        // them stay inside the picture and its border columns, go through the row kernel.
        constexpr int kMaxBatch = 64;
        const int batchCount = 2 * range + 1;
        const int batchX0 = pc.x + ((baseX - 4 * range) >> 2);
        const int batchX1 = batchX0 + batchCount - 1;
        const int wi = static_cast<int>(pc.w);
        const bool batch = pc.inPlace && batchCount <= kMaxBatch && ax.lo == baseX - 4 * range &&
                           ax.hi == baseX + 4 * range && batchX0 >= -(wi + 2) &&
                           batchX1 <= std::min(pc.ref.width + 1, pc.ref.width + kFramePixelsLeftBorder - 17 - wi);
        const uint32_t leastXBits = MvBits(nearestX - mvp[0]);
        // For the row kernel's points: each column's vector bits, and by earlier window the
        // columns it holds.
        uint8_t columnBits[kMaxBatch];
        uint64_t columnsHeld[kMaxCentres] = {};
        uint32_t mostColumnBits = 0;
        if (batch) {
            for (int i = 0; i < batchCount; ++i) {
                const int x = baseX + 4 * (i - range);
                columnBits[i] = static_cast<uint8_t>(MvBits(x - mvp[0]));
                mostColumnBits = std::max<uint32_t>(mostColumnBits, columnBits[i]);
                for (int e = 0; e < c && e < kMaxCentres; ++e)
                    if (wx[e].Holds(x)) columnsHeld[e] |= uint64_t{1} << i;
            }
        }
        int lastY = 0;
        for (int dy = -range; dy <= range; ++dy) {
            const int y = ClampRowY(baseY + 4 * dy);
            if (dy > -range && y == lastY) continue;  // a row clamped onto the one before
            lastY = y;
            if (!RowsAllowed(y)) continue;
            const uint32_t yBits = MvBits(y - mvp[1]);
            if (pc.Motion(leastXBits + yBits) >= best) continue;
            // The earlier windows holding this row: a point they also hold in x was costed
            // there, and costing it again cannot win.
            uint32_t earlier = 0;
            for (int e = 0; e < c && e < kMaxCentres; ++e)
                if (wy[e].Holds(y)) earlier |= 1u << e;
            auto seen = [&](int x) {
                for (uint32_t m = earlier; m != 0; m &= m - 1)
                    if (wx[std::countr_zero(m)].Holds(x)) return true;
                return false;
            };
            const uint8_t* row = pc.RowInPlace(y);
            if (row != nullptr && batch) {
                // The whole row's SADs at once, then costed in order.
                uint16_t sads[kMaxBatch];
                pc.k.windowRowSads(pc.src, 16, row + batchX0, pc.ref.lumaStride, pc.w, pc.h, batchCount, sads);
                uint64_t held = 0;
                for (uint32_t m = earlier; m != 0; m &= m - 1) held |= columnsHeld[std::countr_zero(m)];
                int at = -1;
                if (mostColumnBits + yBits <= PointCoster::kMaxVectorBits) {
                    // The row's motion costs straight from the table: the first strictly
                    // cheapest point not held, as costing them in order finds it.
                    const uint64_t* motion = pc.AllMotion() + yBits;
                    for (int i = 0; i < batchCount; ++i) {
                        const uint64_t cost = motion[columnBits[i]] + sads[i];
                        if (cost < best && ((held >> i) & 1) == 0) {
                            best = cost;
                            at = i;
                        }
                    }
                } else {
                    for (int i = 0; i < batchCount; ++i) {
                        if ((held >> i) & 1) continue;
                        const uint64_t cost = pc.Motion(columnBits[i] + yBits) + sads[i];
                        if (cost < best) {
                            best = cost;
                            at = i;
                        }
                    }
                }
                if (at >= 0) {
                    bx = baseX + 4 * (at - range);
                    by = y;
                }
                continue;
            }
            int lastX = 0;
            for (int dx = -range; dx <= range; ++dx) {
                const int x = ClampX(baseX + 4 * dx);
                if (dx > -range && x == lastX) continue;
                lastX = x;
                if (earlier != 0 && seen(x)) continue;
                const uint64_t cost = row != nullptr && (x & 3) == 0 ? pc.BelowInRow(row, x, yBits, best)
                                                                     : pc.Below(x, y, yBits, best);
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
    pc.StartRefinement(bx, by);
    for (int step : {2, 1}) {
        const int cx = bx, cy = by;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step) {
                if (dx == 0 && dy == 0) continue;
                const int x = ClampX(cx + dx), y = ClampY(cy + dy);
                if (!RowsAllowed(y)) continue;
                const uint64_t cost = pc.BelowRefined(x, y, best);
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
