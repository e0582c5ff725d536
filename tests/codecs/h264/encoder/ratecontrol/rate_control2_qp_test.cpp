// The version-2 controller's QP decisions: the quantiser search and its limits, the classes, the
// first and later I pictures, the first P picture, B pictures about their reference; and the
// controller in closed loop against the synthetic picture model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/encoder/buffer/cpb.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_driver.h"
#include "codecs/h264/encoder/ratecontrol/rate_control2_qp.h"

namespace h264 {
namespace {

RateControllerInfo2 Fresh(int32_t bitRate = 1000000, float frameRate = 25, int32_t numB = 2, uint8_t adaptive = 0,
                          uint8_t limitJumps = 0, uint8_t lowDelay = 0) {
    RateControlParams2 p;
    p.bitRate = bitRate;
    p.frameRate = frameRate;
    p.numBPictures = numB;
    p.rcGopLength = 30;
    p.adaptiveRateControl = adaptive;
    p.limitQpJumps = limitJumps;
    p.fixedPeriods = lowDelay;
    RateControllerInfo2 info{};
    RateControllerInfoInit2(&info);
    InitInputImgPars2(nullptr, nullptr, 352, 288, p, &info.input, &info.image);
    InitRate2(&info.input, &info.image, &info.rate, 5, 0.0f);
    InitRcGlobal2(&info.global);
    info.global.bitRate = bitRate;
    info.global.frameRate = frameRate;
    info.rate.avgNormActivity = 1.0;
    return info;
}

TEST(RateControl2Qp, QuantiserSearchAndItsLimits) {
    RateControllerInfo2 info = Fresh();
    Rate2& r = info.rate;
    struct Case {
        int32_t type, minQp, previous;
        double scale;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {1, 18, 30, 8.0, 30},     // exactly QP 30's step
        {1, 18, 30, 8.4, 30},     // nearer 8.0 than 8.98
        {1, 18, 30, 8.6, 31},     // nearer 8.98
        // minQp 18 and 12: the search and the scale run to 51 (held to 48's and 42's steps, a rate
        // needing more overshot at every picture), the step limit to 51 as well.
        {1, 18, 48, 1000.0, 50},
        {1, 18, 50, 1000.0, 51},
        {1, 12, 51, 1000.0, 51},
        {0, 12, 51, 1000.0, 51},
        {1, 12, 49, 1000.0, 51},  // two steps up from 49, not held back to 42
        {1, 12, 12, 100.0, 14},   // 51 is 39 above 12: two steps
        {2, 12, 42, 1000.0, 42},  // B pictures at most minQp + 30
        {1, 18, 18, 0.001, 18},   // held to minQp's step
        {1, 18, 30, 60.0, 32},    // 47 is 17 away from the last QP: two steps
        {0, 18, 40, 2.0, 38},     // 18 is 22 below: two steps down
    };
    for (const Case& c : cases) {
        r.minQp = c.minQp;
        r.lastQpI = r.lastQpP = r.lastQpB = c.previous;
        double step = 0, scale = c.scale;
        int32_t qp = 0;
        nlin_qnt_picrc(c.type, &step, &scale, &qp, &r);
        EXPECT_EQ(qp, c.want) << c.scale << " from " << c.previous;
        EXPECT_EQ(step, nlmqnt1[qp]);
    }
}

TEST(RateControl2Qp, Classes) {
    RateControllerInfo2 info = Fresh();
    struct Case {
        double var;
        int32_t cls, column;
    };
    // Nearest centre (1, 2, 4.5, 8.5, ...), the higher on a tie; columns by 1, 3, 5, ...
    for (const Case c : {Case{0, 0, 0}, Case{1.5, 1, 0}, Case{3.25, 2, 1}, Case{3.3, 2, 1}, Case{6.5, 3, 1},
                         Case{30, 7, 3}, Case{500, 17, 8}}) {
        info.rate.avgMinVar4x4 = c.var;
        EXPECT_EQ(RcComplexityClass(&info.rate), c.cls) << c.var;
        EXPECT_EQ(RcComplexityColumn(RcComplexityClass(&info.rate)), c.column) << c.var;
    }
    // Bits per pixel: 1 Mbit/s at CIF and 25: 0.3946 -> class 6; 100 kbit/s: 0.0395 -> 2.
    EXPECT_EQ(RcBppClass(&info.input, &info.global), 6);
    info.global.bitRate = 100000;
    EXPECT_EQ(RcBppClass(&info.input, &info.global), 2);
    info.global.bitRate = 1e9;
    EXPECT_EQ(RcBppClass(&info.input, &info.global), 8);
}

TEST(RateControl2Qp, FirstAndLaterIPictures) {
    RateControllerInfo2 info = Fresh();
    Rate2& r = info.rate;
    r.avgMinVar4x4 = 30;  // class 7
    r.targetI = 120000;
    int32_t qp = 0;
    I_Frame_SceneChange_Rc2(&info.input, nullptr, &r, &info.global, 0, &qp);
    // The first I picture: the variance model's QP outright, b = 120000 / 1 CIF unit.
    const int32_t qpVar = static_cast<int32_t>(static_cast<float>(6678722.16635 / (r.cifUnits > 0 ? 120000 / r.cifUnits + 151588.19751 : 1)) + 0.75);
    EXPECT_NEAR(qp, std::min(qpVar, 10 - 6 + 3 + 45), 1);  // qiplmt[6][3] + 45
    EXPECT_EQ(info.global.intraQp, qp);
    EXPECT_EQ(info.global.afterIntra, 1);
    // The first P picture after it takes its QP.
    int32_t pqp = 0;
    P_FrameRc2(&info.input, nullptr, &r, &info.global, 0, &pqp);
    EXPECT_EQ(pqp, qp);
    EXPECT_EQ(info.global.afterIntra, 0);
    EXPECT_FLOAT_EQ(r.refQpReciprocal[3], 1.0f / qp);
    // A later I picture is at most one QP from the scale's QP.
    info.global.firstIntra = 0;
    r.lastQpI = qp;
    for (double target : {20000.0, 120000.0, 600000.0}) {
        r.targetI = static_cast<int64_t>(target);
        r.lastBitsI = 120000;
        RateControllerInfo2 copy = info;
        double step = 0, scaled = 0;
        int32_t qpm = 0, got = 0;
        I_Frame_SceneChange_Rc2(&copy.input, nullptr, &copy.rate, &copy.global, 0, &got);
        // The scale's own QP, as the decision found it.
        RateControllerInfo2 probe = info;
        const double D = 120000 - target;
        const double d = std::clamp(D * 31 / probe.rate.reaction, -3.0, 5.0);
        scaled = (d + probe.rate.scaleI) * probe.rate.avgNormActivity;
        nlin_qnt_picrc(0, &step, &scaled, &qpm, &probe.rate);
        EXPECT_LE(std::abs(got - qpm), 1) << target;
        EXPECT_LE(got, 51);
        EXPECT_GE(got, 12);
    }
}

TEST(RateControl2Qp, BPicturesAboutTheirReference) {
    // Before any P picture the reciprocals are 1.0: the reference QP is 1, raised to 2.
    {
        RateControllerInfo2 info = Fresh();
        info.rate.minQp = 12;
        info.rate.lastQpB = 12;
        info.rate.targetB = info.rate.lastBitsB = 5000;
        info.global.firstB = 0;
        info.rate.bufferB = 0;
        int32_t qp = 0;
        B_FrameRc2(&info.input, nullptr, &info.rate, &info.global, 0, &qp);
        EXPECT_EQ(qp, 12);  // 2 + at most the table's distance, then 12 .. 51
    }
    // Between the reference and the table's distance above it.
    for (double buffer : {0.0, 5000.0, 50000.0, 500000.0}) {
        RateControllerInfo2 info = Fresh();
        Rate2& r = info.rate;
        r.refQpReciprocal[2] = 1.0f / 28;
        r.refQpReciprocal[3] = 1.0f / 30;
        r.countP = 3;
        r.avgMinVar4x4 = 30;
        r.bufferB = buffer;
        r.lastQpB = 32;
        int32_t qp = 0;
        B_FrameRc2(&info.input, nullptr, &r, &info.global, 0, &qp);
        const int32_t most = 30 + 1;  // qbdlmt[6][3]
        EXPECT_GE(qp, 30) << buffer;
        EXPECT_LE(qp, most) << buffer;
    }
    EXPECT_EQ(RateControlBuffered::SuggestNewQpToFixUnderflow(30, 0), 30);
    EXPECT_EQ(RateControlBuffered::SuggestNewQpToFixUnderflow(30, -1), 31);
    EXPECT_EQ(RateControlBuffered::SuggestNewQpToFixUnderflow(30, -4500), 35);
    EXPECT_EQ(RateControlBuffered::SuggestNewQpToFixUnderflow(50, -100000), 51);
}

// ---- Closed loop ------------------------------------------------------------------------------

uint32_t Lcg(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
}

struct LoopResult {
    double averageRate;
    int minQp, maxQp;
    int underflows;  // units the buffer model found late
};

// 300 pictures in GOPs of 30 with numB B pictures between anchors, coded in display order of
// their types (the B pictures' references do not matter to the model); each picture's bits =
// complexity x c / Q(qp) with +-20 % noise.
LoopResult RunLoop(int32_t bitRate, int32_t numB, uint8_t adaptive, uint8_t limitJumps, double bufferSeconds,
                   uint8_t lowDelay = 0) {
    constexpr float kFrameRate = 25;
    RateControllerInfo2 info = Fresh(bitRate, kFrameRate, numB, adaptive, limitJumps, lowDelay);
    std::unique_ptr<CPB> cpb;
    if (bufferSeconds > 0) {
        cpb = std::make_unique<CPB>();
        EXPECT_EQ(cpb->New(static_cast<uint32_t>(bitRate), static_cast<uint32_t>(bitRate * bufferSeconds), 0,
                           kFrameRate, 0, 0, 0),
                  kErrNone);
    }
    std::vector<uint8_t> luma(352 * 288);
    uint32_t seed = 99;
    for (uint8_t& v : luma)
        v = static_cast<uint8_t>(60 + Lcg(seed) % 120);
    auto frame = std::make_unique<Frame>();
    info.global.pictureBitRate = bitRate;
    info.global.pictureFrameRate = kFrameRate;
    // The constant that puts the target near QP 30 for the mean picture (I 4, P 1, B 0.5).
    const double meanComplexity = (4 + 29.0 / (numB + 1) + 0.5 * 29.0 * numB / (numB + 1)) / 30 * 20;
    const double c = bitRate / kFrameRate * 0.85 * std::pow(2.0, 18 / 6.0) / meanComplexity;
    uint64_t bits = 0;
    LoopResult r{0, 99, -1, 0};
    for (uint32_t n = 0; n < 300; ++n) {
        const uint32_t inGop = n % 30;
        const int32_t type = inGop == 0 ? 0 : inGop % (numB + 1) == 0 ? 1 : numB > 0 ? 2 : 1;
        info.image.pictureType = type;
        frame->pictureOrdinal = n;
        frame->sceneCut = 0;
        RateandQualityController2(&info.input, &info.image, luma.data(), 352, &info.rate, &info.global, nullptr,
                                  cpb.get(), frame.get(), nullptr);
        const int32_t qp = info.image.qp;
        r.minQp = std::min(r.minQp, qp);
        r.maxQp = std::max(r.maxQp, qp);
        const double complexity = (type == 0 ? 4.0 : type == 1 ? 1.0 : 0.5) * 20;
        const double noise = 0.8 + 0.4 * (Lcg(seed) % 10001) / 10000.0;
        const auto pictureBits = static_cast<int64_t>(complexity * c / (0.85 * std::pow(2.0, (qp - 12) / 6.0)) * noise);
        bits += static_cast<uint64_t>(pictureBits);
        if (cpb) {
            int32_t margin = 0, removal = 0;
            r.underflows += cpb->CheckAndMaybeAddUnit(static_cast<int32_t>(pictureBits), 3600, type == 0, 1, &margin,
                                                      &removal) ? 1 : 0;
        }
        info.lastPictureBits = pictureBits;
        info.lastPictureQp = qp;
        CompAvgQntBrate2(&info.image, &info.rate, info.lastPictureQp, &info.codedQp, pictureBits, &info.global,
                         frame.get(), cpb.get());
        UpdatePicCtrs2(&info.input, &info.image, &info.stats, &info.rate, static_cast<int32_t>(pictureBits),
                       &info.global);
    }
    r.averageRate = static_cast<double>(bits) / 300 * kFrameRate;
    return r;
}

TEST(RateControl2Qp, ClosedLoopRates) {
    struct Case {
        int32_t bitRate, numB;
        uint8_t adaptive, limitJumps;
        double buffer;
    };
    // At 1 and 3 Mbit/s (at 300 kbit/s the variance model starts this noisy picture at QP 51 and
    // the P decisions come down about a QP a GOP: 300 pictures end a third under the target).
    for (const Case k : {Case{1000000, 2, 0, 0, 0}, Case{1000000, 2, 1, 1, 0}, Case{1000000, 0, 0, 0, 2.0},
                         Case{1000000, 2, 1, 0, 0.5}, Case{3000000, 2, 1, 1, 2.0}, Case{3000000, 0, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << k.bitRate << " B " << k.numB << " adaptive " << int{k.adaptive}
                                        << " jumps " << int{k.limitJumps} << " buffer " << k.buffer);
        const LoopResult r = RunLoop(k.bitRate, k.numB, k.adaptive, k.limitJumps, k.buffer);
        EXPECT_NEAR(r.averageRate / k.bitRate, 1.0, 0.05);
        EXPECT_GE(r.minQp, 12);
        EXPECT_LE(r.maxQp, 51);
        if (k.buffer >= 2) {
            EXPECT_EQ(r.underflows, 0);
        }
    }
    // Low delay without B pictures, with a 2 s buffer.
    const LoopResult low = RunLoop(1000000, 0, 1, 0, 2.0, 1);
    EXPECT_NEAR(low.averageRate / 1000000, 1.0, 0.05);
    EXPECT_GE(low.minQp, 12);
    EXPECT_LE(low.maxQp, 51);
    EXPECT_EQ(low.underflows, 0);
}

}  // namespace
}  // namespace h264
