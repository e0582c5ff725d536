// The cloud noise maker: its levels, the level phases' coefficient shifts, the light and threshold of a
// rotation against a double-precision model of the picture of a 3 x 3 noise, the offscreen sky, and
// the pyramid's up-sampling against ffmpeg's bilinear scale of a known grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/components/cloud/noise.h"
#include "host/graphics/color_lookup.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

struct NoiseDeleter {
    void operator()(NoiseMaker* n) const { DisposeNoiseMaker(n); }
};
using NoisePtr = std::unique_ptr<NoiseMaker, NoiseDeleter>;

const NoiseColour kWhite{0xFFFF, 0xFFFF, 0xFFFF};
const NoiseColour kSky{0x2000, 0x6000, 0xE000};

TEST(CloudNoise, LevelsByHalving) {
    const struct {
        int w, h, levels;
    } cases[] = {{1, 5, 0}, {5, 1, 0},  {2, 2, 1},     {3, 3, 1},   {4, 4, 2},
                 {4, 3, 1}, {16, 9, 3}, {320, 240, 7}, {107, 80, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(NoiseLevelCount(c.w, c.h), c.levels) << c.w << "x" << c.h;
        NoisePtr n(InitializeNoiseMaker(c.w, c.h));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->levels, c.levels);
        for (int l = 0; l < c.levels; ++l) {
            EXPECT_EQ(n->level[static_cast<size_t>(l)].width, c.w >> l);
            EXPECT_EQ(n->level[static_cast<size_t>(l)].current.size(),
                      static_cast<size_t>((c.w >> l) * (c.h >> l)));
        }
    }
    EXPECT_FALSE(InitializeNoiseMaker(0, 5));
    EXPECT_FALSE(InitializeNoiseMaker(8193, 5));
}

TEST(CloudNoise, CoefficientsAreRandomValuesInRange) {
    LMSetRandSeed(12345);
    NoisePtr n(InitializeNoiseMaker(64, 64));
    double sum = 0, sq = 0;
    size_t count = 0;
    for (const NoiseLevel& lv : n->level) {
        for (const std::vector<float>* g : {&lv.previous, &lv.current, &lv.next}) {
            for (float v : *g) {
                ASSERT_GE(v, -1.0f);
                ASSERT_LT(v, 1.0f);
                sum += v;
                sq += v * v;
                ++count;
            }
        }
    }
    // Uniform on [-1, 1): mean 0, variance 1/3 (within a few standard errors for ~16,000 values).
    const double mean = sum / count, var = sq / count - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.03);
    EXPECT_NEAR(var, 1.0 / 3.0, 0.02);
}

// Level 1's phase moves by 0.3 a frame: its coefficients shift on the 4th frame (1.2) and the 7th
// (1.1 + ...: 0.2, 0.5, 0.8, 1.1).
TEST(CloudNoise, LevelOneShiftsOnTheFourthAndSeventhFrames) {
    LMSetRandSeed(7);
    NoisePtr n(InitializeNoiseMaker(32, 16));
    std::vector<uint8_t> out(32 * 16 * 4);
    for (int frame = 1; frame <= 8; ++frame) {
        const std::vector<float> before = n->level[1].current;
        const std::vector<float> next = n->level[1].next;
        ComputeImage(n.get(), 0.1f, 32 * 4, out.data(), 32, 1, false, kWhite, kSky);
        const bool shifted = frame == 4 || frame == 7;
        EXPECT_EQ(n->level[1].current != before, shifted) << frame;
        if (shifted) {
            EXPECT_EQ(n->level[1].previous, before);
            EXPECT_EQ(n->level[1].current, next);
        }
    }
}

// The picture of a 3 x 3 noise (one level, never summed: the field stays 0) from a double-precision
// model of the light, threshold and density, at 32 bits: within 1 of each channel.
struct Expected {
    bool sky;
    double alpha, beta;
};
Expected Model(int x, int y, int w, int h, double r, int c0) {
    const double sx = -std::sin(2 * M_PI * r), cz = std::cos(2 * M_PI * r);
    const double len = std::sqrt(cz * cz + sx * sx + 1);
    const double lx = sx / len, ly = 1 / len, lz = cz / len;
    const double s = (std::cos(4 * M_PI * r) + 1) * 0.5 + 1;
    const double ty = (static_cast<double>(y) / h - 0.5) * 1.5,
                 tx = s * ((static_cast<double>(x) / w - 0.5) * 1.5);
    const double t = (tx * tx + ty * ty) * 1.2 - 0.5;
    const double fy = 1 - 2.0 * y / h, fx = 2.0 * x / w - 1;
    const double z = std::sqrt(std::max((1 - fx * fx) + fy * fy, 0.0));
    const double shade = (z * lz + (fx * lx + fy * ly)) * 0.5 + 0.5;
    const double lit = shade >= 0 ? shade * 0.8 : 0;
    const double dd = 0 - t;
    const double c3 = x + c0 < w ? 0.333 * 0.5 : 0.333;
    const double f = 2 * (dd - dd * dd / 2 + c3 * dd * dd * dd);
    if (f <= 0) return {true, 0, 1};
    const double a = std::min(f, 1.0);
    return {false, a * (lit + 0.4), f > 1 ? 0 : 1 - a};
}

TEST(CloudNoise, AThreeByThreeNoiseIsLightAndThresholdAlone) {
    for (double r : {0.0, 0.25, 0.6}) {
        SCOPED_TRACE(r);
        NoisePtr n(InitializeNoiseMaker(3, 3));
        ASSERT_EQ(n->levels, 1);
        std::vector<uint8_t> out(3 * 3 * 4, 0x77);
        ComputeImage(n.get(), static_cast<float>(r), 12, out.data(), 32, 1, false, kWhite, kSky);
        if (r == 0.0) {
            EXPECT_FLOAT_EQ(n->light[0], 0.0f);
            EXPECT_NEAR(n->light[1], std::sqrt(0.5), 1e-6);
            EXPECT_NEAR(n->light[2], std::sqrt(0.5), 1e-6);
            // Stretched by 2 horizontally: the left column's threshold.
            EXPECT_NEAR(n->threshold[3], (2.25 + std::pow((1.0 / 3 - 0.5) * 1.5, 2)) * 1.2 - 0.5, 1e-5);
        }
        for (float v : n->level[0].field)
            EXPECT_EQ(v, 0.0f);
        const int c0 = static_cast<int>(3 * r) % 3;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Expected e = Model(x, y, 3, 3, r, c0);
                const uint8_t* px = &out[static_cast<size_t>((y * 3 + x) * 4)];
                const int sky[3] = {0x20, 0x60, 0xE0};
                for (int i = 0; i < 3; ++i) {
                    const double want =
                        e.sky ? sky[i] : std::min(255.0, std::floor(255 * e.alpha + sky[i] * e.beta));
                    EXPECT_NEAR(px[1 + i], want, 1.0) << x << "," << y << " channel " << i;
                }
                EXPECT_NEAR(px[0], e.sky ? 255 : std::min(255.0, std::floor(e.alpha * 255)), 1.0)
                    << x << "," << y;
            }
        }
    }
}

// Sky cells: alpha 0 offscreen, 0xFF on screen; with straight alpha the destination is kept, and 16-bit
// sky is the sky colour's 5-5-5 in the whole k x k block.
TEST(CloudNoise, SkyCellsByPortAndMode) {
    NoisePtr n(InitializeNoiseMaker(3, 3));
    std::vector<uint8_t> out(9 * 9 * 4, 0x55);
    n->offscreen = 1;
    ComputeImage(n.get(), 0.0f, 36, out.data(), 32, 3, false, kWhite, kSky);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(out[static_cast<size_t>((y * 9 + x) * 4)], 0) << x << "," << y;  // corner cell
    n->offscreen = 0;
    ComputeImage(n.get(), 0.0f, 36, out.data(), 32, 3, false, kWhite, kSky);
    EXPECT_EQ(out[0], 0xFF);
    std::vector<uint8_t> kept(9 * 9 * 4, 0x55);
    ComputeImage(n.get(), 0.0f, 36, kept.data(), 32, 3, true, kWhite, kSky);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(kept[static_cast<size_t>((y * 9 + x) * 4 + 1)], 0x55);
    EXPECT_EQ(kept[static_cast<size_t>((4 * 9 + 4) * 4)], 0xFF);  // the middle cell is cloud
    std::vector<uint8_t> sixteen(6 * 6 * 2, 0);
    ComputeImage(n.get(), 0.0f, 12, sixteen.data(), 16, 2, false, kWhite, kSky);
    const uint16_t sky16 = static_cast<uint16_t>(((0x20 >> 3) << 10) | ((0x60 >> 3) << 5) | (0xE0 >> 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ((sixteen[static_cast<size_t>(y * 12 + x * 2)] << 8) |
                          sixteen[static_cast<size_t>(y * 12 + x * 2 + 1)],
                      sky16);
    // Other pixel sizes draw nothing.
    std::vector<uint8_t> other(9 * 9 * 3, 0x33);
    ComputeImage(n.get(), 0.0f, 27, other.data(), 24, 3, false, kWhite, kSky);
    for (uint8_t v : other)
        ASSERT_EQ(v, 0x33);
}

// The up-sampling's weights are a bilinear 2x scale sampled a quarter pixel right and down of
// ffmpeg's: our (i, j) is ffmpeg's (i + 1, j + 1) inside; the last two rows and columns mix the last
// source row and column with the first (wrapping), where ffmpeg holds the edge.
TEST(CloudNoise, UpSamplingIsABilinearScaleAgainstFfmpeg) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    const int w = 8, h = 6;
    std::vector<uint8_t> grey(w * h);
    for (int i = 0; i < w * h; ++i)
        grey[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 53 + (i / w) * 29) % 256);
    const std::string path = testing::TempDir() + "cloud_grid.gray";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(grey.data(), 1, grey.size(), f);
    std::fclose(f);
    const ToolRun r =
        RunCommand("ffmpeg -v error -nostdin -f rawvideo -pix_fmt gray -s 8x6 -i " + ShellQuoted(path) +
                   " -vf scale=2*iw:2*ih:flags=bilinear -f rawvideo -pix_fmt gray -");
    std::remove(path.c_str());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), static_cast<size_t>(4 * w * h));
    std::vector<float> level(grey.begin(), grey.end());
    std::vector<float> below(static_cast<size_t>(4 * w * h), -1.0f);
    InterpolateUpMipLevel(level.data(), w, h, below.data(), 2 * w);
    for (int j = 0; j + 2 < 2 * h; ++j)
        for (int i = 0; i + 2 < 2 * w; ++i)
            EXPECT_NEAR(below[static_cast<size_t>(j * 2 * w + i)],
                        static_cast<uint8_t>(r.out[static_cast<size_t>((j + 1) * 2 * w + i + 1)]), 1.0)
                << i << "," << j;
    // The last column mixes the last source column with the first.
    for (int y = 0; y < h; ++y) {
        const float a = level[static_cast<size_t>(y * w + w - 1)], b = level[static_cast<size_t>(y * w)];
        const float c = level[static_cast<size_t>(((y + 1) % h) * w + w - 1)],
                    d = level[static_cast<size_t>(((y + 1) % h) * w)];
        EXPECT_FLOAT_EQ(below[static_cast<size_t>(2 * y * 2 * w + 2 * w - 1)],
                        c * 0.0625f + b * 0.5625f + (a + d) * 0.1875f);
    }
    // Merging adds the same values.
    std::vector<float> merged(below.size(), 1.0f);
    MergeMipLevel(level.data(), w, h, merged.data(), 2 * w);
    for (size_t i = 0; i < merged.size(); ++i)
        ASSERT_FLOAT_EQ(merged[i], below[i] + 1.0f);
    // An odd level below keeps its last column and row.
    std::vector<float> odd(static_cast<size_t>((2 * w + 1) * (2 * h + 1)), 9.0f);
    InterpolateUpMipLevel(level.data(), w, h, odd.data(), 2 * w + 1);
    for (int y = 0; y <= 2 * h; ++y)
        EXPECT_EQ(odd[static_cast<size_t>(y * (2 * w + 1) + 2 * w)], 9.0f);
    for (int x = 0; x <= 2 * w; ++x)
        EXPECT_EQ(odd[static_cast<size_t>(2 * h * (2 * w + 1) + x)], 9.0f);
}

// A whole run of frames at every size and mode writes inside its k w x k h destination (ASan).
TEST(CloudNoise, FramesStayInsideTheirDestination) {
    for (auto [w, h, k] :
         {std::tuple<int, int, int>{107, 80, 3}, {160, 120, 2}, {33, 17, 1}, {1, 1, 2}, {5, 1, 1}}) {
        NoisePtr n(InitializeNoiseMaker(w, h));
        ASSERT_TRUE(n);
        for (int bits : {16, 32}) {
            for (bool straight : {false, true}) {
                const int rowBytes = k * w * bits / 8;
                std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(rowBytes * k * h)]());
                for (float r : {0.0f, 0.3f, 0.99f})
                    ComputeImage(n.get(), r, rowBytes, out.get(), bits, k, straight, kWhite, kSky);
            }
        }
    }
}

}  // namespace
