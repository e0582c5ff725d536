// The edge builder through the scan converter and the span walk: exact copies, quarter turns and
// mirrors against ffmpeg's transpose and flip filters (tests/data/codecs/raw/transform, made by
// make_fixtures.sh there), and the builder's own cases: scaling, clipping, W below 0, side heights,
// pixel centres on edges, and random matrices that must never read or write outside the buffers.
#include "codecs/base/raw/transform/transform_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/codecs/base/raw/transform/transform_harness.h"

namespace raw {
namespace {

using testing::Draw;
using testing::DrawSetup;
using testing::gProbe;
using testing::Image;

// Draws pictures through the harness's Draw and compares the pixels with fixtures, with source
// coordinates that CoordSpan wrote, or with plain arithmetic; a few tests call the edge builder or
// its number helpers directly. Draw resets the shared gProbe on entry and the span procedures fill
// it while drawing, so a test must read it before the next Draw. Destinations start with a filler
// value that tells drawn pixels from untouched ones. The two sides differ, so a test that confuses
// width and height shows it.
constexpr int32_t kW = 61;
constexpr int32_t kH = 37;

Image Fixture(const std::string& name, int32_t w, int32_t h) {
    const std::string path = VISTREL_TEST_DATA "/codecs/raw/transform/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image(w, h, 4);
    // A missing file reads as zero bytes and ends up here too. EXPECT records the failure without
    // leaving the function, so the caller still gets a zero-filled image of the right size and
    // indexes it within bounds.
    EXPECT_EQ(bytes.size(), image.pixels.size()) << path;
    if (bytes.size() == image.pixels.size()) image.pixels = bytes;
    return image;
}

Rect WholeRect(const Image& i) {
    // Rect is ordered top, left, bottom, right, so height comes before width; bottom and right are
    // exclusive.
    return Rect{0, 0, static_cast<int16_t>(i.height), static_cast<int16_t>(i.width)};
}

// Rows: coefficients of x, of y, and the constant; columns X, Y, W.
struct Case {
    const char* name;
    const char* fixture;
    // The destination is then 37 wide and 61 high, as after a quarter turn.
    bool swapsSides;
    // A point is a row vector: X = m[0]x + m[3]y + m[6], Y = m[1]x + m[4]y + m[7], W = m[2]x +
    // m[5]y + m[8]. The clockwise case sends source (0, 0) to (36, 0) and (60, 0) to (36, 60).
    float m[9];
};

TEST(TransformEdges, QuarterTurnsAndMirrorsEqualFfmpeg) {
    // Pixel centres lie on whole numbers, so a mirror reflects about the last centre and not about
    // the width: column 0 goes to 60 and column 60 to 0. Using kW here would shift the picture by
    // one column.
    const float w1 = kW - 1;
    const float h1 = kH - 1;
    const Case cases[] = {
        {"identity", "src_61x37.argb", false, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"clockwise", "clock_37x61.argb", true, {0, 1, 0, -1, 0, 0, h1, 0, 1}},
        {"counter-clockwise", "cclock_37x61.argb", true, {0, -1, 0, 1, 0, 0, 0, w1, 1}},
        {"transpose", "cclock_flip_37x61.argb", true, {0, 1, 0, 1, 0, 0, 0, 0, 1}},
        {"horizontal mirror", "hflip_61x37.argb", false, {-1, 0, 0, 0, 1, 0, w1, 0, 1}},
        {"vertical mirror", "vflip_61x37.argb", false, {1, 0, 0, 0, -1, 0, 0, h1, 1}},
        {"half turn", "halfturn_61x37.argb", false, {-1, 0, 0, 0, -1, 0, w1, h1, 1}},
    };
    Image src = Fixture("src_61x37.argb", kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t w = c.swapsSides ? kH : kW;
        const int32_t h = c.swapsSides ? kW : kH;
        Image want = Fixture(c.fixture, w, h);
        Image dst(w, h, 4, 0x5A);
        ASSERT_GE(Draw(src, dst, WholeRect(dst), c.m), 2);
        EXPECT_FALSE(gProbe.outside);
        // Together with the comparison below this rules out a pixel drawn twice, which an equal
        // picture alone would hide: 61 x 37 gives exactly 2257 calls.
        EXPECT_EQ(gProbe.pixels, w * h);
        int32_t wrong = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x)
                wrong += dst.get32(x, y) != want.get32(x, y);
        }
        EXPECT_EQ(wrong, 0);
        // The last column and row are there too.
        EXPECT_EQ(dst.get32(w - 1, h - 1), want.get32(w - 1, h - 1));
    }
}

TEST(TransformEdges, MirrorsCarryNegativeQOnEverySpan) {
    Image src(kW, kH, 4, 1);
    // Both matrices have determinant -1: a horizontal mirror and a transpose. The square
    // destination below holds the 61 x 37 result of the first and the 37 x 61 result of the
    // second.
    const float mirrors[][9] = {{-1, 0, 0, 0, 1, 0, kW - 1.0f, 0, 1}, {0, 1, 0, 1, 0, 0, 0, 0, 1}};
    for (const auto& m : mirrors) {
        Image dst(kW, kW, 4);
        ASSERT_GE(Draw(src, dst, WholeRect(dst), m), 2);
        // negativeQ starts out true and is only ever cleared, so without at least one span the
        // next check would pass on nothing.
        EXPECT_GT(gProbe.spans, 0);
        EXPECT_TRUE(gProbe.negativeQ);
    }
}

TEST(TransformEdges, DoubleSizeCoversTwiceTheWidthLessOne) {
    Image src(kW, kH, 4);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x)
            src.set32(x, y, 0xFF000000u | (x << 8) | y);
    }
    // Source centres 0 to 60 land on 0 to 120, which makes 121 columns and not 122; the rows
    // likewise come to 73.
    const float m[9] = {2, 0, 0, 0, 2, 0, 0, 0, 1};
    Image dst(200, 100, 4, 0);
    ASSERT_GE(Draw(src, dst, WholeRect(dst), m), 2);
    int32_t maxX = -1;
    int32_t maxY = -1;
    for (int32_t y = 0; y < dst.height; ++y) {
        for (int32_t x = 0; x < dst.width; ++x) {
            // The top byte of each source pixel is 0xFF, so a drawn pixel cannot be 0 and 0 means
            // untouched.
            if (dst.get32(x, y) == 0) continue;
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    EXPECT_EQ(maxX + 1, 2 * (kW - 1) + 1);
    EXPECT_EQ(maxY + 1, 2 * (kH - 1) + 1);
    // 121 x 73 = 8833 calls, so the area is filled without gaps or repeats, given the extents
    // checked above.
    EXPECT_EQ(gProbe.pixels, (2 * (kW - 1) + 1) * (2 * (kH - 1) + 1));
    // Even destination pixels sit on source centres.
    for (int32_t y = 0; y < 2 * kH - 1; y += 2) {
        for (int32_t x = 0; x < 2 * kW - 1; x += 2)
            ASSERT_EQ(dst.get32(x, y), src.get32(x / 2, y / 2));
    }
}

TEST(TransformEdges, DestinationClipAndMisses) {
    Image src(kW, kH, 4, 0xEE);
    struct ClipCase {
        const char* name;
        float m[9];
        Rect clip;
        int32_t left, right, top, bottom;  // the destination pixels drawn; right < left for none
    };
    // The misses each fail in another way: X moved by 1000, Y starting at 37.5 under a clip that
    // ends at 37, W = -1 everywhere, and Y = 0 for every point, which leaves a shape with no
    // height.
    const ClipCase cases[] = {
        {"narrower clip", {1, 0, 0, 0, 1, 0, 0, 0, 1}, Rect{0, 10, 37, 50}, 10, 50, 0, 37},
        {"shorter clip", {1, 0, 0, 0, 1, 0, 0, 0, 1}, Rect{5, 0, 20, 61}, 0, 61, 5, 20},
        {"wholly right of the clip", {1, 0, 0, 0, 1, 0, 1000, 0, 1}, Rect{0, 0, 37, 61}, 0, -1, 0, 0},
        {"wholly below the clip", {1, 0, 0, 0, 1, 0, 0, 37.5f, 1}, Rect{0, 0, 37, 61}, 0, -1, 0, 0},
        {"behind the eye", {1, 0, 0, 0, 1, 0, 0, 0, -1}, Rect{0, 0, 37, 61}, 0, -1, 0, 0},
        {"onto a line", {1, 0, 0, 1, 0, 0, 0, 0, 1}, Rect{0, 0, 37, 61}, 0, -1, 0, 0},
    };
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image dst(kW, kH, 4, 0);
        const int32_t edges = Draw(src, dst, c.clip, c.m);
        if (c.right < c.left) {
            EXPECT_EQ(edges, -1);
        }
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                // With right at -1 no x can satisfy this, so the cases that draw nothing require
                // the whole destination to stay 0.
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                ASSERT_EQ(dst.get32(x, y) != 0, inside) << x << "," << y;
            }
        }
    }
}

TEST(TransformEdges, OnlyThePartWithPositiveWIsDrawn) {
    // W = 1 - x / 30: source columns from 30 on lie at or behind the eye.
    Image src(kW, kH, 4);
    const float m[9] = {1, 0, -1.0f / 30, 0, 1, 0, 0, 0, 1};
    Image dst(2000, 400, 4, 0xFF);
    const Rect clip{0, 0, 400, 2000};
    // CoordSpan stores the sampled column in the upper half of each pixel, which lets the loop
    // compare positions instead of colours.
    ASSERT_GE(Draw(src, dst, clip, m, DrawSetup{testing::CoordSpan}), 2);
    EXPECT_FALSE(gProbe.outside);
    int32_t drawn = 0;
    for (int32_t y = 0; y < dst.height; ++y) {
        for (int32_t x = 0; x < dst.width; ++x) {
            const uint32_t v = dst.get32(x, y);
            if (v == 0xFFFFFFFFu) continue;
            // This inverts X = x / (1 - x / 30). Source column 15 has W = 0.5 and lands on 30, and
            // 30 / (1 + 1) gives 15 back. The last destination column, 1999, comes from about
            // 29.56, which rounds to 30.
            ++drawn;
            // Destination column x comes from source column x / (1 + x / 30).
            const double want = x / (1.0 + x / 30.0);
            ASSERT_LE(std::fabs(static_cast<double>(v >> 16) - want), 1.0) << x << "," << y;
            // Nearest sampling rounds the last visible part of column 29.5 and up to 30.
            ASSERT_LE(v >> 16, 30u);
        }
    }
    EXPECT_GT(drawn, 1000);
}

TEST(TransformEdges, SideHeightsAtHalfAPixel) {
    // A quadrilateral whose first side, from (10, 5.75) to (11, 6.25 + extra), crosses scanline 6 alone.
    struct HeightCase {
        // Height of the side in 16.16 fixed point: 0x8000 is half a pixel, and 0x8001 is the next
        // larger height.
        int32_t dy;
        Fixed dxdy;
    };
    // At half a pixel the expected step is the side's x difference, 11 - 10 = 1.0, and not the
    // slope 1 / 0.5 = 2. One unit higher, the step is computed from the reciprocal of the height.
    const HeightCase cases[] = {
        {0x8000, 0x10000},  // whole delta
        {0x8001, FEFracMul(0x10000, FEFixDiv(0x40000000, 0x8001))},
    };
    for (const HeightCase& c : cases) {
        SCOPED_TRACE(c.dy);
        const double lowerY = 5.75 + c.dy / 65536.0;
        const double points[] = {10, 5.75, 11, lowerY, 11, 20, 5, 20};
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        FXPolygonContext context{};
        FXEdge edges[8]{};
        const int32_t n = MakeTransformedFXEdges_Projective(4, points, Rect{0, 0, 40, 40}, Rect{0, 0, 40, 40},
                                                            identity, &context, edges);
        ASSERT_EQ(n, 3);  // the bottom side is level
        const FXEdge* side = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            // endLine is exclusive, so 6 to 7 means scanline 6 alone. The sides running down to y
            // = 20 end much later and cannot match.
            if (edges[i].firstLine == 6 && edges[i].endLine == 7) side = &edges[i];
        }
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->dxdy, c.dxdy);
        // The second expected step comes from the engine's own helpers, so this makes sure that it
        // is not a zero matched by another zero.
        EXPECT_NE(c.dxdy, 0);
        // x at scanline 6: a quarter pixel down the side of height dy.
        EXPECT_NEAR(side->x / 65536.0, 10.0 + 0.25 / (c.dy / 65536.0), 1.0 / 4096);
    }
}

TEST(TransformEdges, CentresOnEdgesAreDrawnButNotTheBottom) {
    // The square (2, 2)-(5, 5): columns 2 to 5 (both edges) and rows 2 to 4 (not the bottom).
    const double points[] = {2, 2, 2, 5, 5, 5, 5, 2};
    Image src(8, 8, 4);
    Image dst(8, 8, 4, 0xFF);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    DrawSetup setup{testing::CoordSpan};
    setup.points = points;
    // Only the left and right sides become edges; the two level ones add none. The area is then 4
    // columns by 3 rows.
    ASSERT_EQ(Draw(src, dst, WholeRect(dst), identity, setup), 2);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 4;
            EXPECT_EQ(dst.get32(x, y) != 0xFFFFFFFFu, inside) << x << "," << y;
        }
    }
}

TEST(TransformEdges, SegmentScaleFollowsTheCubeRoot) {
    // With c = 0 the formula in the loop would divide by zero; the function answers 2 to the 30th
    // instead.
    EXPECT_EQ(FXSegmentLengthFactor(1, 0, 0), 1073741824.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coefficient(-100, 100);
    for (int i = 0; i < 2000; ++i) {
        const double a = coefficient(rng);
        const double b = coefficient(rng);
        // The power of ten runs from -6 to 6, so c covers many magnitudes while a and b stay
        // within 100.
        const double c = coefficient(rng) * std::pow(10.0, (i % 13) - 6);
        double r = a * a + b * b;
        if (c < 0) r += 100 * c * c;
        double want = std::cbrt(0.8 / (c * c * std::sqrt(r)));
        // For negative c the divisor is 1 plus a positive amount, so it cannot reach zero and the
        // result shrinks.
        if (c < 0) want = want / (1 - want * c);
        const double got = FXSegmentLengthFactor(a, b, c);
        ASSERT_NEAR(got / want, 1.0, 0.002) << a << " " << b << " " << c;
    }
}

TEST(TransformEdges, RoundingIsSymmetricAndSaturates) {
    // Halves round away from zero on both sides. 2.5e10 lies beyond the 32-bit range and gives the
    // nearest limit, and NaN gives 0.
    const struct {
        double in;
        int32_t out;
    } cases[] = {
        {0.5, 1},          {-0.5, -1}, {1.49, 1}, {-1.49, -1}, {2.5e10, INT32_MAX}, {-2.5e10, INT32_MIN},
        {std::nan(""), 0}, {0.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(FXRoundSigned(c.in), c.out) << c.in;
}

TEST(TransformEdges, RandomMatricesStayInsideTheBuffers) {
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> scale(-20, 20);
    Image src(23, 17, 4, 0x11);
    for (int i = 0; i < 3000; ++i) {
        float m[9];
        for (float& v : m)
            v = unit(rng) * std::ldexp(1.0f, scale(rng));
        if (i % 7 == 0) {  // singular: one row a multiple of another
            for (int k = 0; k < 3; ++k)
                m[3 + k] = 2 * m[k];
        }
        if (i % 5 == 0) {  // near-affine, mostly inside the destination
            m[2] = m[5] = 0;
            m[8] = 1;
            m[6] = 10;
            m[7] = 10;
        }
        Image dst(40, 30, 4, 0);
        // Top 2, left 3, bottom 27, right 36: a margin remains on every side of the 40 x 30
        // destination, where a write would miss the clip but still stay inside the buffer.
        const Rect clip{2, 3, 27, 36};
        FXPolygonContext context{};
        FXEdge edges[8]{};
        const Rect srcRect{0, 0, 17, 23};
        // The direct call exposes the raw edge count, which Draw turns into -1 below 2. It must
        // fit the eight slots of the array.
        const int32_t n = MakeTransformedFXEdges_Projective(4, nullptr, srcRect, clip, m, &context, edges);
        ASSERT_LE(n, 8);
        // The return value is ignored because a random matrix may rightly draw nothing; what
        // counts is where reads and writes went.
        Draw(src, dst, clip, m, DrawSetup{testing::CoordSpan});
        ASSERT_FALSE(gProbe.outside) << i;
        for (int32_t y = 0; y < dst.height; ++y) {
            for (int32_t x = 0; x < dst.width; ++x) {
                if (y >= clip.top && y < clip.bottom && x >= clip.left && x < clip.right) continue;
                ASSERT_EQ(dst.get32(x, y), 0u) << i << ": " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace raw
