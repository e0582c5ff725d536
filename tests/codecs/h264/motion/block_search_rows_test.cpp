// The block search within a vertical window (the compressor's substreams): against the same
// search costed point by point with the window's rule (whole-sample rows clamped into it,
// any other point outside it not costed), for every partition of macroblocks at the
// window's top and bottom, over a texture that moved further than the window allows, so
// that the search without the window goes outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/h264/motion/block_search.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;

constexpr int kMbsX = 5, kMbsY = 4;

uint64_t PointByPointInRows(const BlockSearch& s, const int (*centres)[2], int n, int range, int* outX, int* outY) {
    int bx = 0, by = 0;
    uint64_t best = s.CostOf(0, 0);
    auto offer = [&](int x, int y) {
        if (!s.RowsAllowed(y)) return;
        const uint64_t cost = s.CostOf(x, y);
        if (cost < best) {
            best = cost;
            bx = x;
            by = y;
        }
    };
    for (int c = 0; c < n; ++c)
        for (int dy = -range; dy <= range; ++dy)
            for (int dx = -range; dx <= range; ++dx)
                offer(s.ClampX(((centres[c][0] + 2) & ~3) + 4 * dx), s.ClampRowY(((centres[c][1] + 2) & ~3) + 4 * dy));
    for (int step : {2, 1}) {
        const int cx = bx, cy = by;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step)
                if (dx != 0 || dy != 0) offer(s.ClampX(cx + dx), BlockSearch::ClampY(cy + dy));
    }
    *outX = bx;
    *outY = by;
    return best;
}

TEST(H264BlockSearch, WithinAVerticalWindowEqualsThePointByPointSearchAndStaysInside) {
    const int w = 16 * kMbsX, h = 16 * kMbsY;
    h264_test::FramePtr ref = h264_test::RandomFrame(w, h, 1, 7);
    FramePixels& px = ref->pixels;
    const std::vector<uint8_t> t = h264_test::BoxBlurredNoise(w, h, 7);
    for (int y = 0; y < h; ++y) std::copy(t.begin() + y * w, t.begin() + (y + 1) * w, px.lumaOrigin + y * px.lumaStride);
    // The current picture: the reference moved down by 5 rows and right by 1 (the best
    // vectors point 5 rows up), edges repeated.
    std::vector<uint8_t> cur(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cur[static_cast<size_t>(y) * w + x] =
                px.lumaOrigin[std::clamp(y - 5, 0, h - 1) * px.lumaStride + std::clamp(x - 1, 0, w - 1)];
    // The window: macroblock rows 1 and 2 (picture rows 16-47).
    constexpr int kTop = 16, kBottom = 48;
    const uint32_t sizes[7][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    const int centres[2][2] = {{0, 0}, {-4, -20}};
    int searches = 0, outsideWithout = 0;
    for (int mbY : {1, 2})
        for (int mbX : {0, 2, kMbsX - 1}) {
            alignas(16) uint8_t src[256];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) src[16 * y + x] = cur[static_cast<size_t>(16 * mbY + y) * w + 16 * mbX + x];
            for (const auto& sz : sizes)
                for (int py = 0; py < 16; py += static_cast<int>(sz[1]))
                    for (int pxo = 0; pxo < 16; pxo += static_cast<int>(sz[0]))
                        for (int range : {2, 8}) {
                            BlockSearch s{src,
                                          static_cast<uint32_t>(mbX),
                                          static_cast<uint32_t>(mbY),
                                          kMbsX,
                                          ref.get(),
                                          pxo,
                                          py,
                                          PartGeom{sz[0], sz[1]},
                                          {-4, -20},
                                          0,
                                          2.0};
                            int fx = 0, fy = 0;
                            s.Search(centres, 2, range, &fx, &fy);
                            s.rowLimit = true;
                            s.fullRowMin = kTop;
                            s.fullRowMax = kBottom - 1;
                            s.subRowMin = kTop + 4;
                            s.subRowMax = kBottom - 6;
                            if (!s.RowsAllowed(fy)) ++outsideWithout;
                            int ex = 0, ey = 0, gx = 0, gy = 0;
                            const uint64_t expected = PointByPointInRows(s, centres, 2, range, &ex, &ey);
                            const uint64_t got = s.Search(centres, 2, range, &gx, &gy);
                            ASSERT_EQ(got, expected) << "mb " << mbX << "," << mbY << " part " << sz[0] << "x" << sz[1]
                                                     << "@" << pxo << "," << py << " range " << range;
                            ASSERT_EQ(gx, ex);
                            ASSERT_EQ(gy, ey);
                            // Inside: the block's rows, and the interpolation's round a
                            // fractional vector.
                            const int top = 16 * mbY + py + (gy >> 2), last = top + static_cast<int>(sz[1]) - 1;
                            EXPECT_GE((gy & 3) != 0 ? top - 2 : top, kTop);
                            EXPECT_LT((gy & 3) != 0 ? last + 3 : last, kBottom);
                            ++searches;
                        }
        }
    EXPECT_EQ(searches, 2 * 3 * 41 * 2);
    EXPECT_GT(outsideWithout, 0) << "the texture's motion never left the window";
}

}  // namespace
