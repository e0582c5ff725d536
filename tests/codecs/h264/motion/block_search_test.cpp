// The mode decision's block search against the same search costed point by point through
// BlockSearch::CostOf (the prediction copied out, a plain SAD): the same vector and the same
// cost for every partition size and place, over a table of pictures (noise, a moved texture,
// a flat plane where every point ties, a ramp where whole rows tie), macroblocks at each
// corner and edge of a small picture and inside it, centres inside, beyond and far beyond
// the picture (whose blocks are read through the clamped rows), fractional centres and
// predictors, windows of 2 and 8 samples and motion weights of 0 and 9.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codecs/h264/motion/block_search.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;

constexpr int kMbsX = 5, kMbsY = 4;

// The search as it is defined: every point of every window in order, then the steps.
uint64_t PointByPoint(const BlockSearch& s, const int (*centres)[2], int n, int range, int* outX, int* outY) {
    int bx = 0, by = 0;
    uint64_t best = s.CostOf(0, 0);
    for (int c = 0; c < n; ++c)
        for (int dy = -range; dy <= range; ++dy)
            for (int dx = -range; dx <= range; ++dx) {
                const int x = s.ClampX(((centres[c][0] + 2) & ~3) + 4 * dx);
                const int y = BlockSearch::ClampY(((centres[c][1] + 2) & ~3) + 4 * dy);
                const uint64_t cost = s.CostOf(x, y);
                if (cost < best) {
                    best = cost;
                    bx = x;
                    by = y;
                }
            }
    for (int step : {2, 1}) {
        const int cx = bx, cy = by;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step) {
                if (dx == 0 && dy == 0) continue;
                const int x = s.ClampX(cx + dx), y = BlockSearch::ClampY(cy + dy);
                const uint64_t cost = s.CostOf(x, y);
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

enum class Content { kNoise, kMovedTexture, kFlat, kRamp };

struct Picture {
    h264_test::FramePtr ref;
    std::vector<uint8_t> cur;  // the current picture's luma, 16 kMbsX samples a row
};

Picture MakePicture(Content c, uint32_t seed) {
    const int w = 16 * kMbsX, h = 16 * kMbsY;
    Picture p;
    p.ref = h264_test::RandomFrame(w, h, 1, seed);
    FramePixels& px = p.ref->pixels;
    if (c == Content::kMovedTexture) {
        const std::vector<uint8_t> t = h264_test::BoxBlurredNoise(w, h, seed);
        for (int y = 0; y < h; ++y)
            std::copy(t.begin() + y * w, t.begin() + (y + 1) * w, px.lumaOrigin + y * px.lumaStride);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& v = px.lumaOrigin[y * px.lumaStride + x];
            if (c == Content::kFlat) v = 77;
            if (c == Content::kRamp) v = static_cast<uint8_t>(3 * x);
        }
    // The current picture: the reference moved by (3, -2) samples (edges repeated) with a
    // little noise, or fresh noise.
    std::mt19937 rng(seed + 1);
    p.cur.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::clamp(x + 3, 0, w - 1), sy = std::clamp(y - 2, 0, h - 1);
            const int v = px.lumaOrigin[sy * px.lumaStride + sx] + static_cast<int>(rng() % 5) - 2;
            p.cur[static_cast<size_t>(y) * w + x] =
                c == Content::kNoise ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    if (c == Content::kFlat)
        std::fill(p.cur.begin(), p.cur.end(), uint8_t{80});
    return p;
}

// Every partition of the seven shapes: size and place in the macroblock.
struct Part {
    uint32_t w, h;
    int x, y;
};
std::vector<Part> Parts() {
    std::vector<Part> parts;
    const uint32_t sizes[7][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    for (const auto& s : sizes)
        for (int y = 0; y < 16; y += static_cast<int>(s[1]))
            for (int x = 0; x < 16; x += static_cast<int>(s[0])) parts.push_back({s[0], s[1], x, y});
    return parts;
}

TEST(H264BlockSearch, EqualsThePointByPointSearch) {
    const Content contents[] = {Content::kNoise, Content::kMovedTexture, Content::kFlat, Content::kRamp};
    const int mbs[][2] = {{0, 0}, {kMbsX - 1, kMbsY - 1}, {2, 1}, {kMbsX - 1, 0}, {0, kMbsY - 1}};
    struct Centres {
        int n;
        int c[2][2];
    };
    const Centres centreSets[] = {
        {1, {{0, 0}}},
        {2, {{13, -7}, {-5, 6}}},      // fractional, rounded to whole samples
        {2, {{-400, 300}, {16, 16}}},  // far beyond the top-left: clamped rows and columns
        {2, {{2040, 505}, {2047, -512}}},  // at the vector range's ends
    };
    const int16_t mvps[2][2] = {{5, -3}, {-37, 22}};
    const std::vector<Part> parts = Parts();
    int searches = 0;
    for (size_t ci = 0; ci < std::size(contents); ++ci) {
        const Picture pic = MakePicture(contents[ci], 100 + static_cast<uint32_t>(ci));
        for (const auto& m : mbs) {
            alignas(16) uint8_t src[256];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    src[16 * y + x] = pic.cur[static_cast<size_t>(16 * m[1] + y) * 16 * kMbsX + 16 * m[0] + x];
            for (size_t pi = 0; pi < parts.size(); ++pi) {
                const Part& part = parts[pi];
                for (size_t si = 0; si < std::size(centreSets); ++si)
                    for (int range : {2, 8})
                        for (double lambda : {0.0, 9.5}) {
                            const int16_t* mvp = mvps[(pi + si) & 1];
                            const BlockSearch s{src,
                                                static_cast<uint32_t>(m[0]),
                                                static_cast<uint32_t>(m[1]),
                                                kMbsX,
                                                pic.ref.get(),
                                                part.x,
                                                part.y,
                                                PartGeom{part.w, part.h},
                                                {mvp[0], mvp[1]},
                                                static_cast<uint32_t>(si),
                                                lambda};
                            const Centres& cs = centreSets[si];
                            int ex = 0, ey = 0, gx = 0, gy = 0;
                            const uint64_t expected = PointByPoint(s, cs.c, cs.n, range, &ex, &ey);
                            const uint64_t got = s.Search(cs.c, cs.n, range, &gx, &gy);
                            ASSERT_EQ(got, expected) << "content " << ci << " mb " << m[0] << "," << m[1] << " part "
                                                     << part.w << "x" << part.h << "@" << part.x << "," << part.y
                                                     << " centres " << si << " range " << range << " lambda "
                                                     << lambda;
                            ASSERT_EQ(gx, ex);
                            ASSERT_EQ(gy, ey);
                            ++searches;
                        }
            }
        }
    }
    EXPECT_EQ(searches, 4 * 5 * 41 * 4 * 2 * 2);
}

// A block whose source is the reference's own prediction at a fractional vector: the
// search round it finds a prediction equal to it (that vector itself at least inside the
// picture), through every one
// of the sixteen sample positions, every block size, in the middle of the picture and at
// its edges (where the prediction reads clamped rows and border columns), and agrees with
// the point-by-point search.
TEST(H264BlockSearch, FindsEverySubSamplePosition) {
    const Picture pic = MakePicture(Content::kMovedTexture, 7);
    InterReference ref{};
    ASSERT_TRUE(InterpolationCacheEnsureFilled(pic.ref.get(), -1, &ref));
    const int mbs[][2] = {{2, 1}, {0, 0}, {kMbsX - 1, kMbsY - 1}};
    const uint32_t sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
    int found = 0, searches = 0;
    for (const auto& m : mbs)
        for (const auto& size : sizes)
            for (int frac = 0; frac < 16; ++frac) {
                const int mvx = 4 * (m[0] == 0 ? -2 : 3) + (frac & 3), mvy = 4 * (m[1] == 0 ? -1 : 2) + (frac >> 2);
                const int bx = m[0] == 0 ? 0 : static_cast<int>(16 - size[0]), by = m[1] == 0 ? 0 : static_cast<int>(16 - size[1]);
                alignas(16) uint8_t src[256] = {};
                PredictLumaBlock(ref, 16 * m[0] + bx, 16 * m[1] + by, mvx, mvy, static_cast<int>(size[0]),
                                 static_cast<int>(size[1]), src + 16 * by + bx, 16);
                const BlockSearch s{src, static_cast<uint32_t>(m[0]), static_cast<uint32_t>(m[1]), kMbsX, pic.ref.get(),
                                    bx, by, PartGeom{size[0], size[1]}, {0, 0}, 0, 0.0};
                const int centre[1][2] = {{mvx, mvy}};
                int ex = 0, ey = 0, gx = 0, gy = 0;
                const uint64_t expected = PointByPoint(s, centre, 1, 1, &ex, &ey);
                const uint64_t got = s.Search(centre, 1, 1, &gx, &gy);
                ASSERT_EQ(got, expected) << "mb " << m[0] << "," << m[1] << " " << size[0] << "x" << size[1] << " position " << frac;
                ASSERT_EQ(gx, ex);
                ASSERT_EQ(gy, ey);
                ++searches;
                // Beside the picture's edges another vector can give the same prediction.
                EXPECT_EQ(got, 0u) << "mb " << m[0] << "," << m[1] << " " << size[0] << "x" << size[1] << " position " << frac;
                if (gx == mvx && gy == mvy) ++found;
            }
    EXPECT_EQ(searches, 3 * 7 * 16);
    EXPECT_GE(found, 2 * 7 * 16);
}

}  // namespace
