// Visual activity: the integer square root over its table (the eleven entries one less), the
// texture statistics of a flat, a mid-grey and a textured picture, the per-macroblock texture,
// means and 8x8 variances and the spatial-prediction measure beside python's own computation over
// ffmpeg's planes, and the masking computation's windows (scene cuts on either side, no window).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/decode/frame_records.h"
#include "codecs/h264/encoder/analysis/visual_activity.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

using namespace h264;

struct Activity {
    VisualActivity va{};
    Activity(uint32_t rows, uint32_t columns, int mode = 0) { EXPECT_EQ(va.Initialize(rows, columns, mode), 0); }
    ~Activity() { va.Cleanup(); }
};

TEST(VisualActivitySqrt, TableAndValues) {
    const int lessByOne[] = {23, 53, 88, 95, 108, 120, 131, 156, 187, 211, 237};
    for (int i = 0; i < 256; ++i) {
        int want = static_cast<int>(std::lround(512 * (std::sqrt(1 + i / 256.0) - 1)));
        for (int k : lessByOne)
            if (k == i) --want;
        EXPECT_EQ(uint_sqrt_LUT[i], want) << i;
    }
    struct Case {
        uint32_t x, root;
    } cases[] = {{0, 0}, {1, 1}, {255, 16}, {1000, 32}, {65535, 256}, {65536, 256}, {40960, 202}};
    for (const Case& c : cases)
        EXPECT_EQ(isqrt(c.x), c.root) << c.x;
    // Within one of the true root over a sweep.
    for (uint32_t x = 1; x < (1u << 31); x = x * 3 + 7)
        EXPECT_LE(std::fabs(double(isqrt(x)) - std::sqrt(double(x))), 1.0 + std::sqrt(double(x)) / 256) << x;
}

TEST(VisualActivityTexture, FlatAndMidGreyPictures) {
    Activity a(2, 3);
    std::vector<uint8_t> plane(48 * 32, 128);
    a.va.ComputeSadAndMaskingStrengthTexture(plane.data(), 48);
    for (uint32_t mb = 0; mb < 6; ++mb) {
        EXPECT_EQ(a.va.texture[mb], 0u);
        EXPECT_EQ(a.va.activity[mb], 0u);
        EXPECT_EQ(a.va.mean[mb], 128u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(a.va.variances8x8[4 * mb + k], 0u);
            EXPECT_EQ(a.va.means8x8[4 * mb + k], 128u);
        }
    }
    EXPECT_EQ(a.va.averageTexture, 0u);
    EXPECT_EQ(a.va.spatialPrediction, 0u);  // every mean 128, as outside the picture
    EXPECT_EQ(a.va.spatialComplexity, 0u);
    EXPECT_EQ(a.va.frameActivity, 0u);
    // A flat picture of another level: the first row's means differ from 128 by 60 (the
    // predictors outside), the rest predict exactly.
    std::vector<uint8_t> dark(48 * 32, 68);
    a.va.ComputeSadAndMaskingStrengthTexture(dark.data(), 48);
    EXPECT_EQ(a.va.averageMean, 68u);
    // The first macroblock's predictors are all 128 (error 60), every other one has a 68 among
    // them: sqrt((256 x 60 + 3) / 6) = 50.
    EXPECT_EQ(a.va.spatialPrediction, 50u);
}

TEST(VisualActivityTexture, AgreesWithPythonOnFfmpegPlanes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    constexpr int w = 176, h = 144, cols = w / 16, rows = h / 16;
    ScopedTempDir dir;
    const char* graphs[] = {"testsrc2=s=176x144,noise=alls=20:allf=t", "mandelbrot=s=176x144"};
    for (const char* graph : graphs) {
        const std::string planes = dir.Join("plane.gray");
        const ToolRun made = RunCommand("ffmpeg -v error -nostdin -f lavfi -i \"" + std::string(graph) +
                                        "\" -frames:v 1 -f rawvideo -pix_fmt gray -y " + ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        const std::vector<uint8_t> bytes = ReadBinaryFile(planes);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(w * h));
        // Per macroblock: texture, mean, the four 8x8 variances; then the error sum.
        const ToolRun py = RunCommand(
            "python3 -c \"import sys\n"
            "d = open(sys.argv[1], 'rb').read(); W, H = " + std::to_string(w) + ", " + std::to_string(h) + "\n"
            "C, R = W // 16, H // 16\n"
            "px = lambda x, y: d[y * W + x]\n"
            "means = {}\n"
            "err = 0\n"
            "for my in range(R):\n"
            " for mx in range(C):\n"
            "  t = 0; ms = 0\n"
            "  for b in range(16):\n"
            "   x0, y0 = 16 * mx + 4 * (b % 4), 16 * my + 4 * (b // 4)\n"
            "   s = [px(x0 + i, y0 + j) for j in range(4) for i in range(4)]\n"
            "   m = (sum(s) + 8) >> 4; t += sum(abs(v - m) for v in s); ms += m\n"
            "  m = (ms + 8) >> 4; means[(mx, my)] = m\n"
            "  vs = []\n"
            "  for q in range(4):\n"
            "   x0, y0 = 16 * mx + 8 * (q % 2), 16 * my + 8 * (q // 2)\n"
            "   s = [px(x0 + i, y0 + j) for j in range(8) for i in range(8)]\n"
            "   mm = int((sum(s) + 32) / 64); vs.append(int((sum((v - mm) ** 2 for v in s) + 32) / 64))\n"
            "  g = lambda x, y: means[(x, y)] if 0 <= x < C and 0 <= y < R and (y < my or (y == my and x < mx)) else 128\n"
            "  l, u, ul, ur = g(mx - 1, my), g(mx, my - 1), g(mx - 1, my - 1), g(mx + 1, my - 1)\n"
            "  err += min(abs(m - p) for p in (l, u, ul, ur, (l + u + ul + ur + 2) >> 2))\n"
            "  print(t, m, *vs)\n"
            "print(err)\" " +
            ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(py.status, 0) << py.out;
        Activity a(rows, cols);
        a.va.ComputeSadAndMaskingStrengthTexture(bytes.data(), w);
        std::istringstream in(py.out);
        uint64_t sum = 0;
        for (int mb = 0; mb < rows * cols; ++mb) {
            uint32_t t = 0, m = 0, v[4] = {};
            in >> t >> m >> v[0] >> v[1] >> v[2] >> v[3];
            ASSERT_TRUE(in) << graph << " macroblock " << mb;
            EXPECT_EQ(a.va.texture[mb], t) << graph << " macroblock " << mb;
            EXPECT_EQ(a.va.mean[mb], m) << graph << " macroblock " << mb;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(a.va.variances8x8[4 * mb + k], v[k]) << graph << " macroblock " << mb << " quarter " << k;
            EXPECT_EQ(a.va.activity[mb], static_cast<uint32_t>(std::sqrt(double(t)))) << graph << " macroblock " << mb;
            sum += t;
        }
        uint64_t err = 0;
        in >> err;
        const uint64_t n = static_cast<uint64_t>(rows) * cols;
        EXPECT_EQ(a.va.totalTexture, sum) << graph;
        EXPECT_EQ(a.va.averageTexture, (sum + n / 2) / n) << graph;
        EXPECT_EQ(a.va.spatialPrediction, static_cast<uint32_t>(std::sqrt(double((256 * err + n / 2) / n)))) << graph;
    }
}

TEST(VisualActivityMasking, WindowsAndScenecuts) {
    Activity a(1, 1, 1);  // statistics only
    EXPECT_EQ(a.va.texture, nullptr);
    // No window: A = B = F = 0, mb = 0, h = m0 >> 4. m0 = isqrt(256 x 100) = 160.
    a.va.spatialComplexity = 100;
    uint16_t measures[16];
    uint8_t flags[16] = {};
    for (int i = 0; i < 16; ++i)
        measures[i] = static_cast<uint16_t>(100 + 10 * i);
    uint16_t* at = measures + 8;  // position 0
    uint8_t* flagAt = flags + 8;
    a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, 0, 0, 0);
    EXPECT_EQ(a.va.motionHint, 10u);
    EXPECT_EQ(a.va.maskingStrength, 21u);  // isqrt(10 x isqrt(1600)) + 1 = isqrt(400) + 1
    EXPECT_EQ(a.va.newerAverage, 0u);
    a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, 0, 0, 1);
    EXPECT_EQ(a.va.maskingStrength, 41u);  // isqrt(1600) + 1
    // Without measures: m0 + 1, the hint untouched.
    a.va.motionHint = 77;
    a.va.ComputeMaskingStrengthAndMotionHint(nullptr, flagAt, 3, 3, 0);
    EXPECT_EQ(a.va.maskingStrength, 161u);
    EXPECT_EQ(a.va.motionHint, 77u);

    // Measures all 64 (m = isqrt(256 x 64) = 128 for any window): the window only moves the averages.
    for (uint16_t& m : measures)
        m = 64;
    struct Case {
        int cut;           // flagged position, 99 none
        uint32_t older, newer;
        uint32_t first;    // first newer measure
    } cases[] = {{99, 3, 3, 64}, {0, 3, 3, 64}, {1, 3, 3, 64}, {-2, 5, 0, 0}};
    for (const Case& c : cases) {
        std::memset(flags, 0, sizeof flags);
        if (c.cut != 99) flagAt[c.cut] = 1;
        a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, c.newer, c.older, 0);
        EXPECT_EQ(a.va.firstNewerMeasure, c.first) << c.cut;
        EXPECT_EQ(a.va.newerAverage, 64u) << c.cut;  // F, or A without newer frames
        EXPECT_EQ(a.va.motionHint, 128u) << c.cut;  // min(128, 2 x 160)
    }
    // The window's limits show in the hint: with older measures B is held to 9A / 8; a cut on
    // the current frame leaves no older window, and B stands.
    for (int i = 0; i < 16; ++i)
        measures[i] = static_cast<uint16_t>(i < 8 ? 4 : 64);  // older frames still, newer moving
    std::memset(flags, 0, sizeof flags);
    a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, 3, 3, 0);
    const uint16_t withOlder = a.va.motionHint;  // B limited by 9A / 8
    flagAt[0] = 1;
    a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, 3, 3, 0);
    EXPECT_GT(a.va.motionHint, withOlder);  // the cut frees B from the still past
    // A cut on the next frame: the newer window is that frame's measure alone.
    std::memset(flags, 0, sizeof flags);
    flagAt[1] = 1;
    at[1] = 16;
    a.va.ComputeMaskingStrengthAndMotionHint(at, flagAt, 3, 0, 0);
    EXPECT_EQ(a.va.motionHint, isqrt(256 * 16));
}

TEST(VisualActivityBlocks, StandaloneVariances) {
    uint8_t block[16 * 8];
    for (int i = 0; i < 16 * 8; ++i)
        block[i] = static_cast<uint8_t>((i * 29) % 97);
    int64_t s4 = 0, q4 = 0, s8 = 0, q8 = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = block[16 * y + x];
            s8 += v;
            q8 += v * v;
            if (x < 4 && y < 4) s4 += v, q4 += v * v;
        }
    EXPECT_EQ(VisActComputeBlk4x4Variance(block, 16), (q4 - ((s4 * s4 + 8) >> 4) + 8) >> 4);
    EXPECT_EQ(VisActComputeBlk8x8Variance(block, 16), (q8 - ((s8 * s8 + 32) >> 6) + 32) >> 6);
    uint8_t means[4] = {7, 0, 7, 0};
    uint32_t variances[4] = {7, 0, 7, 0};
    VisActComputeBlk8x8MeanAndVariance(block, 16, means, variances);
    EXPECT_EQ(means[0], 7u);  // entries 0 and 2 untouched
    EXPECT_EQ(variances[2], 7u);
    EXPECT_EQ(means[1], static_cast<uint8_t>((s8 + 32) / 64));
}

}  // namespace
