#include <gtest/gtest.h>

#include <cmath>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/multipass/pass_stats.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

// Eight frames of strengths spread around 1000, coded at QP 30 with 1000 bits each.
struct Stats {
    JVTLibCompParams params{};
    MPMetaData m{};
    explicit Stats(uint32_t n = 8) {
        EXPECT_EQ(m.New(n, params), kErrNone);
        for (uint32_t d = 0; d < n; ++d) {
            FrameMetaData r{};
            r.SetU32(FrameMetaData::kDisplayIndex, d);
            r.SetU32(FrameMetaData::kBits, 1000);
            r.SetS8(FrameMetaData::kQp, 30);
            m.AddFrameMetaData(&r);
            m.frameMasking[d] = static_cast<uint16_t>(500 + 250 * d);
        }
    }
    ~Stats() { m.Dispose(); }
};

TEST(QpAdjust, ClipaccuracyValues) {
    struct Case {
        double in, want;
    } const cases[] = {
        {26.3, 26.299806594848633}, {0.5, 0.5000019073486328}, {-1.0, -1.0000019073486328},
        {0.0, 0.0},                 {9e15, 9e15},              {-9e15, -9e15},
    };
    for (const Case& c : cases) EXPECT_EQ(Clipaccuracy(c.in), c.want) << c.in;
}

TEST(QpAdjust, SizeErrorModel) {
    Stats st;
    struct Case {
        uint32_t skipped;
        double x, want;
    } const cases[] = {
        {60, -30.0, -1.5},  // every negative error is scaled, here to 25
        {60, 30.0, 1.75},   // above 20: not scaled
        {0, 10.0, 0.75},    {0, -4.0, -0.3}, {0, 0.0, 0.0},
        {90, 14.0, 0.75},   // held to 70 % skipped
    };
    for (const Case& c : cases) {
        st.m.meanPercentSkipped = c.skipped;
        EXPECT_NEAR(st.m.SizeErrorModel(c.x), c.want, 1e-12) << c.skipped << " " << c.x;
    }
}

TEST(QpAdjust, ReferenceStrengthSearchMeetsItsTarget) {
    Stats st;
    for (const double target : {27.0, 30.0, 33.0}) {
        const int32_t s = st.m.searchRefLumaSad(30, target);
        ASSERT_GT(s, 0) << target;
        EXPECT_NEAR(st.m.GetSegmentAvgMaskedQp(30, s, 0, 7), target, 0.25) << target << " " << s;
    }
    // A target no strength reaches: the mean masked QP stays within Q -/+ a quarter.
    EXPECT_EQ(st.m.searchRefLumaSad(30, 50.0), -1);
}

TEST(QpAdjust, CoarseAdjustmentWithoutANewQp) {
    Stats st;
    MPMetaData& m = st.m;
    // Both samples on the same side, one QP apart, the better error small: no new QP.
    m.qpA = 30;
    m.qpB = 31;
    m.errorA = 8.0;
    m.errorB = 6.0;
    m.meanMaskedQpA = 30.0;
    m.meanMaskedQpB = 31.0;
    m.qpLowBound = 0;
    m.qpHighBound = 32;
    m.fallbackQp = kNoQp;
    m.nominalQp = 31;
    m.maskingStrength = 1000;
    m.CoarseAdjustment(6.0, 31.0, 0);
    EXPECT_EQ(m.qpLowBound, 31);
    EXPECT_EQ(m.nominalQp, kNoQp);
    EXPECT_EQ(m.maskingStrength, 1000);
    // Forced: the error model moves the QP up for a file that is too large.
    m.nominalQp = 31;
    m.qpLowBound = 0;
    m.qpHighBound = 51;
    m.maskingStrength = 0;
    m.CoarseAdjustment(30.0, 31.0, 1);
    EXPECT_EQ(m.nominalQp, 33);  // 31 + 1.75, rounded
    EXPECT_EQ(m.coarseQp, 33);
}

TEST(QpAdjust, SegmentFactorSearch) {
    Stats st;
    MPMetaData& m = st.m;
    double factor = 0;
    int32_t step = 0;
    // Bits already at the wanted mean: nothing to change.
    m.bghcalculateNewAvgMaskedQp(0, 7, 0.0, 30, 1000, 1, &factor, &step);
    EXPECT_EQ(factor, 1.0);
    EXPECT_EQ(step, 0);
    // A nominal QP of 46 or more fails at once: one QP more.
    EXPECT_EQ(m.getframeMultFactorAndDeltaDeltaQp(48.0, 0, 7, 46, 1000, &factor, &step, 46.0), -1);
    EXPECT_EQ(factor, 1.0);
    EXPECT_EQ(step, 1);
    // A fifth of the bits to remove: the segment's mean masked QP (32.25 with the masking as it
    // stands, against the 30 just used) is brought to the model's target.
    m.bghcalculateNewAvgMaskedQp(2, 5, 0.2, 30, 1000, 1, &factor, &step);
    const double current = m.GetCurrentSegmentAvgMaskedQp(2, 5);
    const double target = current + m.SizeErrorModel(20.0);
    EXPECT_EQ(step, 0);
    EXPECT_LT(factor, 1.0);
    EXPECT_NEAR(m.GetTestSegAvgMaskedQp(30, step, factor, 1000, 2, 5), target, 0.25);
    EXPECT_EQ(m.qpCeilingReached, 0u);
}

}  // namespace
}  // namespace h264
