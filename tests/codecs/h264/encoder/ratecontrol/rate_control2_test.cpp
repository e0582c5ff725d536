// The version-2 rate controller's records as initialised: the padded picture, the GOP plan's
// spacing, the initial targets, complexities, reaction and buffers, each to 1/1024.
#include <gtest/gtest.h>

#include <cmath>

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
