// The version-1 rate controller: the conferencing first P picture, the low-delay I floor, the
// regression model's limits, the motion-hint stop at 42, a full low-delay target buffer; and the
// controller in closed loop against the synthetic picture model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/ratecontrol/rate_control1.h"

namespace h264 {
namespace {

RateControllerInfo Fresh(int32_t bitRate = 1000000, int32_t numB = 0, uint8_t lowDelay = 0, uint8_t regression = 0,
                         uint8_t adaptive = 0, float intraQpRatio = 2.0f, int32_t budgetFrames = 10) {
    RateControlParams2 p;
    p.bitRate = bitRate;
    p.frameRate = 25;
    p.numBPictures = numB;
    p.rcGopLength = 30;
    p.fixedPeriods = lowDelay;
    p.rqRegression = regression;
    p.adaptiveRateControl = adaptive;
    RateControllerInfo info{};
    RateControllerInfoInit(&info);
    InitInputImgPars(nullptr, nullptr, 352, 288, p, &info.input, &info.image);
    InitRate(&info.input, &info.image, &info.rate, budgetFrames, intraQpRatio);
    InitRcGlobal(&info.global);
    info.global.common.bitRate = bitRate;
    info.global.common.frameRate = 25;
    info.global.common.pictureBitRate = bitRate;
    info.global.common.pictureFrameRate = 25;
    info.rate.common.avgNormActivity = 1.0;
    return info;
}

TEST(RateControl1, InitialisedRecords) {
    const RateControllerInfo info = Fresh(1000000, 0, 1);
    const _rate& r = info.rate;
    EXPECT_EQ(r.bufferIFloor, r.common.bufferI);
    EXPECT_EQ(r.bufferPFloor, r.common.bufferP);
    EXPECT_EQ(r.gopCarry, 0.0);
    EXPECT_EQ(r.intraQpRatio, 2.0f);
    // 10 pictures at 25: 0.4 s of 1 Mbit/s is 400 kbit.
    EXPECT_NEAR(r.delayCapacityTarget, 400.39, 0.01);  // 0.4 s to 1/1024: 0.400390625
    EXPECT_EQ(r.delayCapacityRate, r.delayCapacityTarget);
    EXPECT_EQ(r.delayLevelTarget + r.delayLevelRate, 0.0f);
    EXPECT_EQ(info.global.lastQp, 0);
}

TEST(RateControl1, ConferencingFirstPPicture) {
    // Low delay without B pictures: the first P picture after the first I picture is the I QP + 3
    // (the penalty at an empty buffer, -1, is not taken before three P pictures).
    RateControllerInfo info = Fresh(1000000, 0, 1);
    int32_t iqp = 0;
    I_FrameRc(&info.input, &info.rate, &info.global, 0, &iqp);
    info.image.pictureType = 0;
    info.image.qp = iqp;
    UpdatePicCtrs(&info.input, &info.image, &info.stats, &info.rate, 40000, &info.global);
    int32_t pqp = 0;
    P_FrameRc(&info.input, &info.rate, &info.global, 0, &pqp);
    EXPECT_EQ(pqp, std::min(iqp + 3, 51));
}

TEST(RateControl1, LowDelayIntraFloorAndFullBuffer) {
    struct Case {
        float ratio;
        int32_t lastQp, want;
        float level;  // of the 400 kbit target buffer
    };
    // The lowest bits-per-pixel class (20 kbit/s at CIF): the floor 51, unless the last QP x the
    // ratio is lower; a full target buffer takes the last penalty.
    for (const Case c : {Case{2.0f, 40, 51, 0}, Case{1.0f, 40, 40, 0}, Case{2.0f, 40, 51, 400}, Case{1.1f, 40, 44, 400}}) {
        RateControllerInfo info = Fresh(20000, 0, 1, 0, 0, c.ratio);
        info.global.common.firstIntra = 0;
        info.global.lastQp = c.lastQp;
        info.rate.delayLevelTarget = c.level * info.rate.delayCapacityTarget / 400;
        int32_t qp = 0;
        I_FrameRc(&info.input, &info.rate, &info.global, 0, &qp);
        EXPECT_EQ(qp, c.want) << c.ratio << " " << c.level;
    }
}

TEST(RateControl1, RegressionLimits) {
    // Three previous P pictures at QPs 17, 18 and 19 whose sizes follow bits = 760000 / QP.
    auto prepared = [](int64_t target) {
        RateControllerInfo info = Fresh(1000000, 0, 0, 1);
        Rate2& r = info.rate.common;
        const int qps[4] = {17, 17, 18, 19};  // the oldest is dropped by the push
        for (int k = 0; k < 4; ++k) {
            r.refQpReciprocal[k] = 1.0f / static_cast<float>(qps[k]);
            info.rate.pBitsHistory[k] = 760000.0f / static_cast<float>(qps[k]);
        }
        r.countP = 3;
        info.global.common.firstP = 0;
        info.global.common.lastPQp = 19;
        r.targetP = target;
        r.lastBitsP = target;
        r.lastQpP = 19;
        return info;
    };
    // A target of 50667 bits asks for QP 15: raised to 18, then within 2 of the last (19).
    RateControllerInfo a = prepared(50667);
    int32_t qp = 0;
    P_FrameRc(&a.input, &a.rate, &a.global, 0, &qp);
    EXPECT_EQ(qp, 18);
    // A target asking for a QP below 12 (7.6): the median 18 moved toward the scale's QP by -4 .. 5.
    RateControllerInfo b = prepared(100000);
    P_FrameRc(&b.input, &b.rate, &b.global, 0, &qp);
    EXPECT_GE(qp, 14);
    EXPECT_LE(qp, 23);
}

TEST(RateControl1, MotionHintOffsetStopsAt42) {
    struct Case {
        int32_t offset, want, inEffect;
    };
    for (const Case c : {Case{5, 42, 2}, Case{2, 42, 2}, Case{-3, 37, -3}, Case{1, 41, 1}}) {
        RateControllerInfo info = Fresh(1000000, 0, 0, 0, 1);
        Rate2& r = info.rate.common;
        info.global.common.firstP = 0;
        info.global.common.intraQp = 40;
        r.lastQpP = 40;
        // A scale at QP 40's step: D = 25.39 x reaction / 31.
        r.targetP = 40000;
        r.lastBitsP = 40000 + static_cast<int64_t>(25.39 * r.reaction / 31);
        r.bufferP = 0;
        r.complexityQpOffset = c.offset;
        int32_t qp = 0;
        P_FrameRc(&info.input, &info.rate, &info.global, 0, &qp);
        EXPECT_EQ(qp, c.want) << c.offset;
        EXPECT_EQ(info.rate.offsetInEffect, c.inEffect) << c.offset;
    }
    EXPECT_EQ(MotionHintQpOffset1(100, 100, 40000, 40000), 0);
    EXPECT_EQ(MotionHintQpOffset1(200, 100, 40000, 40000), 5);   // g = min(40000 x 9 / 40001, 20) = 8
    EXPECT_EQ(MotionHintQpOffset1(110, 100, 40000, 40000), 0);   // 8 x 10 / 100
    EXPECT_EQ(MotionHintQpOffset1(50, 100, 40000, 40000), -3);   // -(8 x 50 / 100)
    EXPECT_EQ(MotionHintQpOffset1(150, 0, 40000, 40000), 0);
}

// ---- Closed loop ------------------------------------------------------------------------------

uint32_t Lcg(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

struct LoopResult {
    double averageRate;
    int minQp, maxQp;
};

LoopResult RunLoop(int32_t bitRate, int32_t numB, uint8_t lowDelay, uint8_t regression, int32_t budgetFrames) {
    constexpr float kFrameRate = 25;
    RateControllerInfo info = Fresh(bitRate, numB, lowDelay, regression, 0, 2.0f, budgetFrames);
    std::vector<uint8_t> luma(352 * 288);
    uint32_t seed = 99;
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = static_cast<uint8_t>(100 + (i % 352) / 8 + Lcg(seed) % 16);
    auto frame = std::make_unique<Frame>();
    const double meanComplexity = (4 + 29.0 / (numB + 1) + 0.5 * 29.0 * numB / (numB + 1)) / 30 * 20;
    const double c = bitRate / kFrameRate * 0.85 * std::pow(2.0, 18 / 6.0) / meanComplexity;
    uint64_t bits = 0;
    LoopResult r{0, 99, -1};
    for (uint32_t n = 0; n < 300; ++n) {
        const uint32_t inGop = n % 30;
        const int32_t type = inGop == 0 ? 0 : inGop % (numB + 1) == 0 ? 1 : numB > 0 ? 2 : 1;
        info.image.pictureType = type;
        frame->pictureOrdinal = n;
        RateandQualityController(&info.input, &info.image, luma.data(), 352, &info.rate, &info.global, nullptr,
                                 frame.get(), nullptr);
        const int32_t qp = info.image.qp;
        r.minQp = std::min(r.minQp, qp);
        r.maxQp = std::max(r.maxQp, qp);
        const double complexity = (type == 0 ? 4.0 : type == 1 ? 1.0 : 0.5) * 20;
        const double noise = 0.8 + 0.4 * (Lcg(seed) % 10001) / 10000.0;
        const auto pictureBits = static_cast<int64_t>(complexity * c / (0.85 * std::pow(2.0, (qp - 12) / 6.0)) * noise);
        bits += static_cast<uint64_t>(pictureBits);
        CompAvgQntBrate(&info.image, &info.rate, qp, &info.codedQp, pictureBits, &info.global);
        UpdatePicCtrs(&info.input, &info.image, &info.stats, &info.rate, static_cast<int32_t>(pictureBits),
                      &info.global);
    }
    r.averageRate = static_cast<double>(bits) / 300 * kFrameRate;
    return r;
}

TEST(RateControl1, ClosedLoopRates) {
    struct Case {
        int32_t bitRate, numB;
        uint8_t lowDelay, regression;
        int32_t budgetFrames;
        double tolerance;
    };
    // Low delay as conferencing uses it: 300 kbit/s with an I budget of 5 pictures (a 60 kbit
    // delay buffer). Its levels are held to 100 kbit, so with a buffer much larger than that (10
    // pictures at 1 Mbit/s, 400 kbit) the fullness never passes 25 % and the P penalties stay 0.
    for (const Case k : {Case{1000000, 2, 0, 0, 10, 0.05}, Case{1000000, 2, 0, 1, 10, 0.05},
                         Case{1000000, 0, 0, 1, 10, 0.05}, Case{300000, 0, 1, 0, 5, 0.10}}) {
        SCOPED_TRACE(testing::Message() << k.bitRate << " B " << k.numB << " low delay " << int{k.lowDelay}
                                        << " regression " << int{k.regression});
        const LoopResult r = RunLoop(k.bitRate, k.numB, k.lowDelay, k.regression, k.budgetFrames);
        EXPECT_NEAR(r.averageRate / k.bitRate, 1.0, k.tolerance);
        EXPECT_GE(r.minQp, 12);
        EXPECT_LE(r.maxQp, 51);
    }
}

}  // namespace
}  // namespace h264
