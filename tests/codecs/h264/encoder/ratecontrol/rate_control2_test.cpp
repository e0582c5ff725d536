// The version-2 rate controller's records as initialised: the padded picture, the GOP plan's
// spacing, the initial targets, complexities, reaction and buffers, each to 1/1024.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "codecs/h264/encoder/ratecontrol/rate_control2.h"

namespace h264 {
namespace {

RateControllerInfo2 Initialised(int32_t width, int32_t height, const RateControlParams2& p, int32_t budgetFrames = 0) {
    RateControllerInfo2 info{};
    RateControllerInfoInit2(&info);
    InitInputImgPars2(nullptr, nullptr, width, height, p, &info.input, &info.image);
    InitRate2(&info.input, &info.image, &info.rate, budgetFrames, 0.0f);
    InitRcGlobal2(&info.global);
    return info;
}

RateControlParams2 Params(int32_t bitRate, float frameRate, int32_t numB = 2, int32_t gop = 30) {
    RateControlParams2 p;
    p.bitRate = bitRate;
    p.frameRate = frameRate;
    p.numBPictures = numB;
    p.rcGopLength = gop;
    return p;
}

TEST(RateControl2, InitialValuesAtOneMegabitAndTwentyFivePictures) {
    const RateControllerInfo2 info = Initialised(352, 288, Params(1000000, 25));
    const Rate2& r = info.rate;
    EXPECT_EQ(r.minTarget, 5000);
    EXPECT_EQ(r.targetI, 5000);
    EXPECT_EQ(r.targetP, 5000);
    EXPECT_EQ(r.targetB, 5000);
    // To 1/1024, and each a multiple of it moved 2^-19 away from zero.
    struct Value {
        const char* name;
        double got, want;
    };
    for (const Value& v : {Value{"complexityI", r.complexityI, 1e6 * 160 / 115},
                           Value{"complexityP", r.complexityP, 1e6 * 60 / 115},
                           Value{"complexityB", r.complexityB, 1e6 * 42 / 115}, Value{"reaction", r.reaction, 80000},
                           Value{"bufferI", r.bufferI, 800000.0 / 31}, Value{"bufferP", r.bufferP, 800000.0 / 31},
                           // From kb and bufferI as stored (kb 1.4 to 1/1024 and 2^-19 on): 36139.2, not 36129.
                           Value{"bufferB", r.bufferB, r.kb * r.bufferI}, Value{"kb", r.kb, 1.4}}) {
        EXPECT_NEAR(v.got, v.want, 1.0 / 1024) << v.name;
        EXPECT_NEAR(std::fmod(v.got * 1024, 1.0), 1.0 / 512, 1e-6) << v.name << " " << v.got;
    }
    EXPECT_EQ(r.avgNonIntraBits, 39998);
    EXPECT_NEAR(r.bufferB, 36139.16, 0.01);
    EXPECT_EQ(r.kp, 1.0);
    EXPECT_EQ(r.remainingBits, 0.0);
    EXPECT_EQ(r.motionHintSmoothed, -1);
    EXPECT_EQ(r.scaleI, 10.0);
    EXPECT_EQ(r.scaleP, 10.0);
    EXPECT_EQ(r.minQp, 18);
    EXPECT_EQ(r.maxQpStep, 2);
    for (float q : r.refQpReciprocal)
        EXPECT_EQ(q, 1.0f);
    EXPECT_EQ(r.countP + r.countB, 0u);
    EXPECT_EQ(r.activitySum, 396 * 400.0);  // CIF: 396 macroblocks at 400
    EXPECT_NEAR(r.cifUnits, 1.0, 1.0 / 1024);
    EXPECT_EQ(r.picturesAfterIntra, 29);
    EXPECT_EQ(r.anchorSpacing, 3);
    EXPECT_EQ(r.lastQpI, 29);
    EXPECT_EQ(r.lastQpP, 29);
    EXPECT_EQ(r.lastQpB, 30);
    EXPECT_EQ(r.lastBitsP, 5000);
    EXPECT_EQ(info.image.qp, 30);
    EXPECT_EQ(info.input.initialQpI, 29);
    EXPECT_EQ(info.input.initialQpB, 30);
    EXPECT_EQ(info.input.maxQpStep, 2);
    EXPECT_EQ(info.lastPictureBits, 0);
    EXPECT_EQ(info.codedQp, 0.0);
}

TEST(RateControl2, PaddedPictureAndPlanWithoutBPictures) {
    // 1920 x 1080 is planned as 1920 x 1088: 8160 macroblocks, 20.6 CIF units.
    const RateControllerInfo2 hd = Initialised(1920, 1088, Params(8000000, 30, 0, 60));
    EXPECT_EQ(hd.image.mbCount, 8160);
    EXPECT_EQ(hd.input.width, 1920);
    EXPECT_EQ(hd.image.height, 1088);
    EXPECT_EQ(hd.rate.activitySum, 8160 * 400.0);
    EXPECT_NEAR(hd.rate.cifUnits, 8160.0 / 396, 1.0 / 1024);
    // No B pictures: anchors a picture apart, every picture after the I one a P picture.
    EXPECT_EQ(hd.rate.anchorSpacing, 1);
    EXPECT_EQ(hd.rate.picturesAfterIntra, 59);
    EXPECT_EQ(hd.rate.minTarget, 33333);
}

TEST(RateControl2, IntraBudgetAndCopiedSwitches) {
    RateControlParams2 p = Params(2000000, 29.97f);
    p.fixedPeriods = 1;
    p.adaptiveRateControl = 0x101;  // the low byte only
    p.limitQpJumps = 1;
    p.rqRegression = 0x200;
    const RateControllerInfo2 info = Initialised(720, 576, p, 10);
    EXPECT_EQ(info.input.lowDelay, 1);
    EXPECT_EQ(info.input.adaptive, 1);
    EXPECT_EQ(info.input.limitQpJumps, 1);
    EXPECT_EQ(info.input.rqRegression, 0);
    EXPECT_EQ(info.rate.intraBudgetFrames, 10);
    EXPECT_NEAR(info.rate.intraBudgetSeconds, 10 / 29.97, 1.0 / 1024);
    const RcGlobal2& g = info.global;
    EXPECT_EQ(g.firstIntra + g.firstP + g.firstB + g.afterIntra, 4);
    EXPECT_EQ(g.pendingGopLength, 30);
    EXPECT_EQ(g.pictureBitRate, 100000.0);
    EXPECT_EQ(g.pictureFrameRate, 30.0);
    EXPECT_EQ(g.intraQp + g.lastPQp + g.remainingI + g.remainingP + g.remainingB, 0);
    EXPECT_EQ(g.bitRate, 0.0);
}

}  // namespace
}  // namespace h264

#include <string>
#include <vector>

#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace h264 {
namespace {

TEST(RateControl2, UpdateAfterAPicture) {
    RateControllerInfo2 info = Initialised(352, 288, Params(1000000, 25));
    Rate2& r = info.rate;
    ImageParameters2& im = info.image;
    r.remainingBits = 100000;
    r.avgNonIntraBits = 40000;
    struct Step {
        int32_t type, qp, scene;
        int64_t bits;
    };
    // An I picture at QP 12 (its complexity its size), a P at 18 (twice it), a B, a P after it,
    // a scene change on a P picture (remembered as an I picture, its complexity a P one's).
    double qpOut = 0;
    im.pictureType = 0, im.qp = 12, im.sceneChange = 0;
    CompAvgQntBrate2(&im, &r, 99.0, &qpOut, 60000, &info.global, nullptr, nullptr);
    EXPECT_EQ(qpOut, 12.0);
    EXPECT_NEAR(r.complexityI, 60000, 1.0 / 1024);
    EXPECT_EQ(r.lastBitsI, 60000);
    EXPECT_EQ(r.lastQpI, 12);
    EXPECT_EQ(r.avgNonIntraBits, 40000);  // I pictures leave it
    EXPECT_NEAR(r.remainingBits, 40000, 1.0 / 1024);
    const double p0 = r.complexityP;
    im.pictureType = 1, im.qp = 18;
    CompAvgQntBrate2(&im, &r, 0.0, &qpOut, 8000, &info.global, nullptr, nullptr);
    EXPECT_NEAR(r.complexityP, (7 * p0 + 2 * 8000) / 8, 1.0 / 1024);
    EXPECT_EQ(r.avgNonIntraBits, 32000);  // (120000 + 8002) >> 2
    EXPECT_EQ(r.lastBitsP, 8000);
    EXPECT_EQ(r.lastQpP, 18);
    im.pictureType = 2, im.qp = 24;
    CompAvgQntBrate2(&im, &r, 0.0, &qpOut, 5000, &info.global, nullptr, nullptr);
    EXPECT_NEAR(r.complexityB, 4 * 5000, 1.0 / 1024);
    EXPECT_EQ(r.lastQpB, 24);
    // Past the plan's bits the remainder goes negative.
    EXPECT_NEAR(r.remainingBits, 40000 - 8000 - 5000, 1.0 / 1024);
    im.pictureType = 1, im.qp = 30, im.sceneChange = 1;
    const double pBefore = r.complexityP;
    CompAvgQntBrate2(&im, &r, 0.0, &qpOut, 70000, &info.global, nullptr, nullptr);
    EXPECT_EQ(r.lastBitsI, 70000);
    EXPECT_EQ(r.lastQpI, 30);
    EXPECT_EQ(r.lastBitsP, 8000);
    EXPECT_NEAR(r.complexityP, (7 * pBefore + 8 * 70000) / 8, 1.0 / 1024);
    EXPECT_LT(r.remainingBits, 0);

    // The counters, against the global rates.
    info.global.bitRate = 1000000;
    info.global.frameRate = 25;
    im.pictureType = 1;
    UpdatePicCtrs2(&info.input, &im, &info.stats, &r, 40001, &info.global);  // 1.5 over
    im.pictureType = 2;
    UpdatePicCtrs2(&info.input, &im, &info.stats, &r, 39000, &info.global);  // -999.5 -> -999
    EXPECT_EQ(r.budgetDeviation, 1 - 999);
    EXPECT_EQ(info.stats.bits, 39000);
    EXPECT_EQ(r.countP, 1u);
    EXPECT_EQ(r.countB, 1u);
    EXPECT_EQ(r.codedInGop, 2);
    EXPECT_EQ(info.global.firstIntra, 0);
    // Before the driver has set a frame rate the whole picture counts.
    RateControllerInfo2 fresh = Initialised(352, 288, Params(1000000, 25));
    UpdatePicCtrs2(&fresh.input, &fresh.image, &fresh.stats, &fresh.rate, 1000, &fresh.global);
    EXPECT_EQ(fresh.rate.budgetDeviation, 1000);
}

// A picture of w x h luma from a sample function.
template <typename F>
std::vector<uint8_t> Plane(int w, int h, F f) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y));
    return p;
}

TEST(RateControl2, ActivityOfFlatAndTexturedPictures) {
    RateControllerInfo2 info = Initialised(64, 32, Params(1000000, 25));  // 8 macroblocks
    Rate2& r = info.rate;
    const auto flat = Plane(64, 32, [](int, int) { return 90; });
    // The first picture against 400: act 1, (2 + 400) / (1 + 800).
    ComputeActivityMeasuresPerPict(&info.input, &info.image, &r, flat.data(), nullptr, 64, nullptr);
    EXPECT_NEAR(r.avgNormActivity, 402.0 / 801, 1.0 / 1024);
    EXPECT_EQ(r.activitySum, 8.0);
    EXPECT_EQ(r.avgMinVar4x4, 0.0);
    // Against that picture's mean of 1 a flat picture is 1.
    ComputeActivityMeasuresPerPict(&info.input, &info.image, &r, flat.data(), nullptr, 64, nullptr);
    EXPECT_NEAR(r.avgNormActivity, 1.0, 1.0 / 1024);
    // A flat picture but for one textured 4x4 block in each macroblock: the smallest 4x4 variance
    // stays 0, and so (other quadrants flat) does the smallest 8x8 one.
    const auto spotted = Plane(64, 32, [](int x, int y) { return x % 16 < 4 && y % 16 < 4 ? ((x + y) % 2 ? 200 : 20) : 90; });
    ComputeActivityMeasuresPerPict(&info.input, &info.image, &r, spotted.data(), nullptr, 64, nullptr);
    EXPECT_EQ(r.avgMinVar4x4, 0.0);
    EXPECT_EQ(r.activitySum, 8.0);
    pixvars_pic2(spotted.data(), 64, 0, 0, 8, &r, 0, nullptr);
    EXPECT_EQ(r.var4x4[0], 8100);  // +-90 about the mean 110: 8100 a sample
    EXPECT_EQ(r.var8x8[0], 2100.0f);  // (8 x 105^2 + 8 x 75^2 + 48 x 5^2 + 32) >> 6 about the mean 95
    for (int k = 1; k < 16; ++k)
        EXPECT_EQ(r.var4x4[k], 0) << k;
    // The 4x4 variance of field lines: every second row.
    uint8_t block[256];
    for (int i = 0; i < 256; ++i)
        block[i] = static_cast<uint8_t>((i / 16) % 2 ? 200 : 100);
    get_vars2(block, 3, 0, 0, 4, &r, 2);  // rows 0, 2, 4, 6: all 100
    EXPECT_EQ(r.var4x4[3], 0);
    get_vars2(block, 3, 0, 0, 4, &r, 1);  // rows 0-3: 100 and 200 about 150
    EXPECT_EQ(r.var4x4[3], 2500);
    r.var4x4[5] = 77;
    get_vars2(block, 5, 12, 0, 4, &r, 2);  // rows 12 .. 18 would leave the block
    EXPECT_EQ(r.var4x4[5], 77);
}

TEST(RateControl2, ActivityAgreesWithPythonOnFfmpegPlanes) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    constexpr int w = 176, h = 144;
    ScopedTempDir dir;
    for (const char* graph : {"testsrc2=s=176x144:r=25,noise=alls=12:allf=t", "mandelbrot=s=176x144:r=25",
                              "nullsrc=s=176x144:r=25,geq=lum='128+100*sin(X/3+N)':cb=128:cr=128"}) {
        SCOPED_TRACE(graph);
        const std::string planes = dir.Join("p.gray");
        const ToolRun made = RunCommand("ffmpeg -v error -nostdin -f lavfi -i \"" + std::string(graph) +
                                        "\" -frames:v 2 -f rawvideo -pix_fmt gray -y " + ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        const std::vector<uint8_t> bytes = ReadBinaryFile(planes);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * w * h));
        // Per picture: the sum of the macroblocks' smallest 8x8 variance + 1, the sum of their
        // smallest 4x4 variances, and the normalised activities' sum against the previous mean.
        const ToolRun py = RunCommand(
            "python3 -c \"import sys\n"
            "d = open(sys.argv[1], 'rb').read(); W, H = 176, 144\n"
            "def var(p, x0, y0, n, shift):\n"
            "  s = [p[(y0 + y) * W + x0 + x] for y in range(n) for x in range(n)]\n"
            "  m = (sum(s) + n * n // 2) // (n * n)\n"
            "  return (sum((v - m) ** 2 for v in s) + (1 << (shift - 1))) >> shift\n"
            "a = 400.0\n"
            "for f in range(2):\n"
            "  p = d[f * W * H:(f + 1) * W * H]; acts = []; m4s = []\n"
            "  for my in range(H // 16):\n"
            "    for mx in range(W // 16):\n"
            "      x, y = 16 * mx, 16 * my\n"
            "      acts.append(min(var(p, x + 8 * (q % 2), y + 8 * (q // 2), 8, 6) for q in range(4)) + 1)\n"
            "      m4s.append(min(var(p, x + 4 * (k % 4), y + 4 * (k // 4), 4, 4) for k in range(16)))\n"
            "  norm = sum((2 * t + a) / (t + 2 * a) for t in acts)\n"
            "  print(sum(acts), sum(m4s), '%.9f' % norm)\n"
            "  a = sum(acts) / len(acts)\" " +
            ShellQuoted(planes) + " 2>&1");
        ASSERT_EQ(py.status, 0) << py.out;
        std::istringstream lines(py.out);
        RateControllerInfo2 info = Initialised(w, h, Params(1000000, 25));
        const double n = info.image.mbCount;
        for (int f = 0; f < 2; ++f) {
            double acts = 0, m4 = 0, norm = 0;
            ASSERT_TRUE(lines >> acts >> m4 >> norm) << py.out;
            ComputeActivityMeasuresPerPict(&info.input, &info.image, &info.rate, bytes.data() + f * w * h, nullptr, w,
                                           nullptr);
            EXPECT_EQ(info.rate.activitySum, acts) << f;
            EXPECT_NEAR(info.rate.avgMinVar4x4, m4 / n, 1.0 / 1024) << f;
            EXPECT_NEAR(info.rate.avgNormActivity, norm / n, 1.0 / 1024) << f;
        }
    }
}

}  // namespace
}  // namespace h264
