// The version-2 controller's entry before a picture: the GOP plan and its knees, the targets of
// the three types, the scene change on a P picture, the motion-hint offset and its range, the
// counts running past the plan, and a controller without a coded picture buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_driver.h"

namespace h264 {
namespace {

constexpr int kW = 64, kH = 32;  // 8 macroblocks

struct Controller {
    RateControllerInfo2 info{};
    std::vector<uint8_t> luma = std::vector<uint8_t>(kW * kH, 100);
    std::unique_ptr<Frame> frame = std::make_unique<Frame>();
    uint32_t ordinal = 0;

    explicit Controller(uint8_t adaptive = 0, int32_t numB = 2, uint8_t lowDelay = 0) {
        RateControlParams2 p;
        p.bitRate = 1000000;
        p.frameRate = 25;
        p.numBPictures = numB;
        p.rcGopLength = 30;
        p.adaptiveRateControl = adaptive;
        p.fixedPeriods = lowDelay;
        RateControllerInfoInit2(&info);
        InitInputImgPars2(nullptr, nullptr, kW, kH, p, &info.input, &info.image);
        InitRate2(&info.input, &info.image, &info.rate, 5, 0.0f);
        InitRcGlobal2(&info.global);
        info.global.pictureBitRate = 1000000;
        info.global.pictureFrameRate = 25;
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = static_cast<uint8_t>(100 + (i * 37) % 23);
    }
    void Run(int32_t type, bool scene = false, const CPB* cpb = nullptr) {
        info.image.pictureType = type;
        frame->pictureOrdinal = ordinal++;
        frame->sceneCut = scene;
        RateandQualityController2(&info.input, &info.image, luma.data(), kW, &info.rate, &info.global, nullptr, cpb,
                                  frame.get(), nullptr);
    }
};

TEST(RateControl2Driver, GopPlanOfThirtyWithTwoBPictures) {
    Controller c;
    c.Run(0);
    // 29 pictures after the I one at M = 3: 9 + 2 = 11 P and 18 B.
    EXPECT_EQ(c.info.global.remainingP, 11);
    EXPECT_EQ(c.info.global.remainingB, 18);
    EXPECT_EQ(c.info.global.remainingI, 0);
    EXPECT_EQ(c.info.rate.codedInGop, 0);
    // Without adaptive: R = 0 - 0 + 29 x 40000.
    EXPECT_NEAR(c.info.rate.remainingBits, 29 * 40000.0, 1.0 / 512);
    EXPECT_EQ(c.info.rate.gopBudget, 1160000);
    EXPECT_EQ(c.info.rate.pictureBudget, 38666);
    // Ti = R / (11 Xp / Xi + 18 Xb / (1.4 Xi) + 1) with the initial complexities 160 : 60 : 42.
    const double xi = c.info.rate.complexityI, xp = c.info.rate.complexityP, xb = c.info.rate.complexityB;
    const double divisor = 11 * xp / xi + 18 * xb / (xi * c.info.rate.kb) + 1;
    EXPECT_NEAR(static_cast<double>(c.info.rate.targetI), 1160000 / divisor, 2.0);
    EXPECT_EQ(c.info.global.bitRate, 1000000.0);
    EXPECT_EQ(c.info.global.frameRate, 25.0);
    // A P then a B target from what is left, the counts going down.
    const int64_t ti = c.info.rate.targetI;
    c.Run(1);
    EXPECT_EQ(c.info.global.remainingP, 10);
    EXPECT_GT(c.info.rate.targetP, c.info.rate.minTarget);
    EXPECT_EQ(c.info.rate.targetI, ti);
    c.Run(2);
    EXPECT_EQ(c.info.global.remainingB, 17);
    EXPECT_GT(c.info.rate.targetB, c.info.rate.minTarget);
    EXPECT_LT(c.info.rate.targetB, c.info.rate.targetP);
}

TEST(RateControl2Driver, SavedAndOverspentBudgetsThroughTheKnees) {
    struct Case {
        int64_t deviation;  // bits over budget so far
        double added;       // what the plan gains beyond its own N x bit rate / frame rate
    };
    // A GOP budget of 1,000,000: 30 % saved adds 10 % + 20 % x 0.5; 30 % over costs 20 % + 10 % x 0.5;
    // 5 % saved is all added.
    for (const Case k : {Case{-300000, 200000}, Case{300000, -250000}, Case{-50000, 50000}, Case{150000, -150000}}) {
        Controller c(1);
        c.info.rate.gopBudget = 1000000;
        c.info.rate.budgetDeviation = k.deviation;
        c.Run(0);
        EXPECT_NEAR(c.info.rate.remainingBits, 30 * 40000.0 + k.added, 1.0 / 256) << k.deviation;
    }
    // An overspend beyond the plan leaves nothing rather than a negative plan.
    Controller c(1);
    c.info.rate.gopBudget = 1000000;
    c.info.rate.budgetDeviation = 5000000;
    c.Run(0);
    EXPECT_EQ(c.info.rate.remainingBits, 0.0);
    EXPECT_EQ(c.info.rate.targetI, c.info.rate.minTarget);
}

TEST(RateControl2Driver, SceneChangeOnAPPictureRestartsThePlan) {
    Controller c;
    c.Run(0);
    for (int i = 0; i < 4; ++i)
        c.Run(1);
    EXPECT_EQ(c.info.global.remainingP, 7);
    const int64_t tp = c.info.rate.targetP;
    c.info.rate.codedInGop = 5;
    c.Run(1, true);
    EXPECT_EQ(c.info.image.sceneChange, 1);
    EXPECT_EQ(c.info.image.pictureType, 1);  // still a P picture
    EXPECT_EQ(c.info.global.remainingP, 11);
    EXPECT_EQ(c.info.rate.codedInGop, 0);
    EXPECT_EQ(c.info.rate.targetP, tp);  // the I target was made instead
    c.Run(1);
    EXPECT_EQ(c.info.image.sceneChange, 0);
}

TEST(RateControl2Driver, MotionHintOffset) {
    struct Case {
        int64_t h, p, e, f;
        int32_t avgBits, budget, want;
    };
    const std::vector<Case> cases = {
        {100, 100, 50, 50, 40000, 40000, 0},   // no change
        {100, 0, 50, 50, 40000, 40000, 0},     // p 0
        {200, 100, 100, 0, 40000, 39999, 5},   // q 1: isqrt(10 x 81) = 28 -> 20; 20 x 100 / 100 = 20 -> 5
        {110, 100, 0, 100, 40000, 39999, 0},   // q 1, e 0: isqrt(10) = 3: 3 x 10 / 100 = 0
        {150, 100, 0, 100, 40000, 39999, 1},   // 3 x 50 / 100 = 1
        {50, 100, 0, 100, 40000, 40000, -3},   // isqrt(100 x 100 / 125 + 1) = 9: -(9 x 50 / 100) = -4 -> -3
        {90, 100, 0, 100, 40000, 40000, 0},    // -(9 x 10 / 100) = 0
        {70, 100, 100, 0, 40000, 40000, 0},    // f 0: isqrt(1) = 1: -(30 / 100) = 0
        {300, 100, 100, 0, 900000, 0, 5},      // a large q: the gain is at most 20
    };
    for (const Case& c : cases) {
        const int32_t got = MotionHintQpOffset(c.h, c.p, c.e, c.f, c.avgBits, c.budget);
        EXPECT_GE(got, -3);
        EXPECT_LE(got, 5);
        EXPECT_EQ(got, c.want) << c.h << " " << c.p;
    }
    // Through the driver: I pictures reset it to 0 and leave the smoothed hint; B pictures move it.
    Controller c(1);
    c.frame->visualActivity.newerAverage = 200;
    c.frame->visualActivity.firstNewerMeasure = 100;
    c.Run(0);
    EXPECT_EQ(c.info.rate.complexityQpOffset, 0);
    EXPECT_EQ(c.info.rate.motionHintSmoothed, -1);
    // Non-intra pictures twice the picture budget (q 1), no buffer (emptiness 100): the most.
    c.info.rate.avgNonIntraBits = 2 * c.info.rate.pictureBudget + 2;
    c.Run(1);  // p from the first newer measure: (200 + 700 + 4) >> 3
    EXPECT_EQ(c.info.rate.motionHintSmoothed, 113);
    EXPECT_EQ(c.info.rate.complexityQpOffset, 5);
    c.Run(2);
    EXPECT_EQ(c.info.rate.motionHintSmoothed, (200 + 7 * 113 + 4) >> 3);
}

TEST(RateControl2Driver, CountsPastThePlanKeepTargetsFinite) {
    // Sixty P pictures after an I picture planned with 11 P and 18 B pictures: once the group's
    // pictures are all spent the next group's are counted in, so the counts never stay spent; the
    // targets stay finite, within the bits left and at least the smallest target.
    Controller c;
    c.Run(0);
    for (int i = 0; i < 60; ++i) {
        c.info.rate.remainingBits -= 20000;  // what the pictures spend
        c.Run(1);
        const double left = std::max(c.info.rate.remainingBits, 0.0);
        EXPECT_GE(c.info.rate.targetP, c.info.rate.minTarget) << i;
        EXPECT_LE(static_cast<double>(c.info.rate.targetP), std::max(left + 1, static_cast<double>(c.info.rate.minTarget)))
            << i;
    }
    EXPECT_GT(c.info.global.remainingP + c.info.global.remainingB, 0);
    for (int i = 0; i < 30; ++i)
        c.Run(2);
    EXPECT_GT(c.info.global.remainingP + c.info.global.remainingB, 0);
    EXPECT_GE(c.info.rate.targetB, c.info.rate.minTarget);
}

TEST(RateControl2Driver, BufferCapAndNoBuffer) {
    // A 0.5 s buffer at 1 Mbit/s caps the plan at 30 x 40000 + 250000.
    CPB cpb;
    ASSERT_EQ(cpb.New(1000000, 500000, 0, 25.0, 0, 0, 0), kErrNone);
    Controller capped(1);
    capped.info.rate.budgetDeviation = -2000000;  // saved far more than the buffer holds
    capped.info.rate.gopBudget = 1000000;
    capped.Run(0, false, &cpb);
    EXPECT_NEAR(capped.info.rate.remainingBits, 30 * 40000.0 + 250000, 1.0 / 256);
    // A buffer of rate 0 and size 0 is no buffer: no cap, rather than every target at the minimum.
    CPB none;
    Controller open(1);
    open.Run(0, false, &none);
    EXPECT_NEAR(open.info.rate.remainingBits, 30 * 40000.0, 1.0 / 256);
    EXPECT_GT(open.info.rate.targetI, open.info.rate.minTarget);
    open.Run(1, false, &none);
    EXPECT_GT(open.info.rate.targetP, open.info.rate.minTarget);
}

TEST(RateControl2Driver, FrameRateTracking) {
    Controller c;
    c.info.global.pictureFrameRate = 50;
    c.Run(0);  // ordinal 0 takes the picture's rate
    EXPECT_EQ(c.info.global.frameRate, 50.0);
    c.info.global.pictureFrameRate = 25;
    c.Run(1);
    EXPECT_NEAR(c.info.global.frameRate, 0.1 * 25 + 0.9 * 50, 1e-5);
    // Low delay: only the pending-rate switch changes the rates.
    Controller low(0, 0, 1);
    low.Run(0);
    low.info.global.pictureFrameRate = 30;
    low.info.global.pictureBitRate = 2000000;
    low.Run(1);
    EXPECT_EQ(low.info.global.frameRate, 25.0);
    EXPECT_EQ(low.info.rate.rateChanged, 0);
    // The plan of 29 P pictures runs out: the switch takes the picture's rates.
    for (int i = 0; i < 28; ++i)
        low.Run(1);
    EXPECT_EQ(low.info.rate.rateChanged, 1);
    EXPECT_EQ(low.info.global.bitRate, 2000000.0);
    EXPECT_EQ(low.info.global.frameRate, 30.0);
    EXPECT_EQ(low.info.global.remainingP, 30);  // the pending GOP length of 30
}

}  // namespace
}  // namespace h264
