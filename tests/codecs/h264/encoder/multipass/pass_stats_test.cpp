#include "codecs/h264/encoder/multipass/pass_stats.h"

#include <gtest/gtest.h>

#include <vector>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

FrameMetaData Record(uint32_t display, uint32_t bits, int8_t qp, uint16_t skipped = 0, float rate = 25.0f,
                     uint32_t duration = 1, bool reference = true) {
    FrameMetaData r{};
    r.SetU32(FrameMetaData::kDisplayIndex, display);
    r.SetU32(FrameMetaData::kBits, bits);
    r.SetS8(FrameMetaData::kQp, qp);
    r.SetU16(FrameMetaData::kPercentSkipped, skipped);
    r.SetF32(FrameMetaData::kFrameRate, rate);
    r.SetU32(FrameMetaData::kDuration, duration);
    r.SetU8(FrameMetaData::kIsReference, reference ? 1 : 0);
    return r;
}

struct Stats {
    JVTLibCompParams params{};
    MPMetaData m{};
    explicit Stats(uint32_t n) { EXPECT_EQ(m.New(n, params), kErrNone); }
    ~Stats() { m.Dispose(); }
};

TEST(PassStatsMaskedQp, TheModelsWorkedValues) {
    struct Case {
        int q;
        int32_t s;
        uint16_t m;
        uint8_t packed, perCount;
        int want;
    } const cases[] = {
        {28, 1000, 2000, 0, 0, 35},  // more masked: up to a quarter of Q more
        {28, 1000, 500, 0, 0, 18},
        {28, 1000, 1000, 0, 0, 28},
        {28, 1000, 60000, 0, 0, 35},  // capped at Q / 4
        {0, 1000, 60000, 0, 0, 0},    // Q = 0: up = down = 0
        {0, 1000, 0, 0, 0, 0},
        {0, 1000, 0, 0x13, 2, 6},     // plus the count term (count 3)
        {28, 0, 0, 0, 0, 28},         // no valid reference strength
        {28, 65535, 0, 0, 0, 28},
        {50, 1000, 4000, 0, 0, 51},   // clamped to 51
        {4, 1000, 0, 0, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskedQp(c.q, c.s, c.m, c.packed, c.perCount), c.want) << c.q << " " << c.s << " " << c.m;
}

TEST(PassStats, AddsFramesAndKeepsRateAndSkipMeansOverReset) {
    Stats st(3);
    MPMetaData& m = st.m;
    const FrameMetaData frames[] = {Record(0, 1000, 30, 10), Record(2, 400, 32, 50, 25.0f, 1, false),
                                    Record(1, 600, 34, 0)};
    for (const auto& f : frames) m.AddFrameMetaData(&f);
    EXPECT_EQ(m.framesAdded, 3u);
    EXPECT_EQ(m.totalBits, 2000u);
    EXPECT_EQ(m.referenceBits, 1600u);
    EXPECT_EQ(m.qpSum, 96);
    EXPECT_EQ(m.weightSum, 90u + 50u + 100u);
    EXPECT_EQ(m.weightedQpSum, 30u * 90 + 32u * 50 + 34u * 100);
    EXPECT_EQ(m.codingToDisplay[1], 2u);
    EXPECT_EQ(m.displayToCoding[1], 2u);
    EXPECT_EQ(m.meanFrameRate1024, 25600);
    EXPECT_EQ(m.durationSum, 3);
    // A fourth frame, or one whose display index lies past the tables, is not recorded.
    const FrameMetaData extra = Record(0, 5, 1);
    m.AddFrameMetaData(&extra);
    EXPECT_EQ(m.framesAdded, 3u);
    m.meanPercentSkipped = 20;
    m.Reset();
    EXPECT_EQ(m.totalBits, 0u);
    EXPECT_EQ(m.framesAdded, 0u);
    EXPECT_EQ(m.meanFrameRate1024, 25600);
    EXPECT_EQ(m.meanPercentSkipped, 20u);
    const FrameMetaData outside = Record(3, 5, 1);
    m.AddFrameMetaData(&outside);
    m.AddFrameMetaData(nullptr);
    EXPECT_EQ(m.framesAdded, 0u);
    // A skipped frame counts what the earlier pass stored for its coding index.
    m.AddFrameMetaDataForSkippedFrame(&frames[0]);
    EXPECT_EQ(m.totalBits, 1000u);
    EXPECT_EQ(m.qpSum, 30);
    EXPECT_EQ(m.framesAdded, 1u);
}

TEST(PassStats, SavesTheNextPassQpsIntoTheControlRecords) {
    Stats st(3);
    MPMetaData& m = st.m;
    for (uint32_t d = 0; d < 3; ++d) {
        const FrameMetaData f = Record(2 - d, 100 * (d + 1), static_cast<int8_t>(20 + d));
        m.AddFrameMetaData(&f);
    }
    m.frameMasking[0] = 2000;
    m.frameMasking[1] = 500;
    m.frameMasking[2] = 1000;
    std::vector<MultiPassFrameControl> records(3 + 4);
    MultiPassControl control{};
    control.frameCount = 3;
    control.frameControls = records.data();
    m.SaveMaskedQpsAndBits(28, 1000, &control);
    EXPECT_EQ(records[0].qp, 35);
    EXPECT_EQ(records[1].qp, 18);
    EXPECT_EQ(records[2].qp, 28);
    EXPECT_EQ(m.frameQp[0], 28);  // coding 0 is display 2
    EXPECT_EQ(m.previousFrameQp[0], 20);
    EXPECT_EQ(m.previousFrameBits[2], 300u);
    EXPECT_DOUBLE_EQ(m.GetCurrentSegmentAvgMaskedQp(0, 2), Clipaccuracy(27.0));
    EXPECT_DOUBLE_EQ(m.GetSegmentAvgMaskedQp(28, 1000, 0, 2), Clipaccuracy(27.0));
    EXPECT_DOUBLE_EQ(m.GetSegmentAvgMaskedQp(28, 0, 0, 2), Clipaccuracy(28.0));
    // A buffer-control correction: one QP more and the masking kept.
    m.changeDeltaFrameMaskingStrengthAndDeltaQp(0, 2, 1.0, 1, 28);
    EXPECT_EQ(m.deltaQp[0], 1);
    EXPECT_EQ(m.deltaMasking[0], 0);
    EXPECT_DOUBLE_EQ(m.GetSegmentAvgMaskedQp(28, 1000, 0, 2), Clipaccuracy(28.0));
    EXPECT_DOUBLE_EQ(m.GetTestSegAvgMaskedQp(28, 0, 1.0, 1000, 0, 2), Clipaccuracy(28.0));
    // The QP is held to 50.
    m.changeDeltaFrameMaskingStrengthAndDeltaQp(0, 0, 1.0, 40, 28);
    EXPECT_EQ(m.deltaQp[m.codingToDisplay[0]], 22);
}

TEST(PassStats, NominalQpSearchStaysInBounds) {
    Stats st(2);
    MPMetaData& m = st.m;
    for (uint32_t d = 0; d < 2; ++d) {
        const FrameMetaData f = Record(d, 100, 30);
        m.AddFrameMetaData(&f);
        m.frameMasking[d] = 1000;
    }
    // With every frame at the reference strength the mean masked QP is the nominal QP.
    struct Case {
        int32_t q;
        double target;
        int32_t want;
    } const cases[] = {
        {30, 33.4, 33}, {30, 33.6, 34}, {30, 45.0, 37},  // seven steps up at most
        {50, 60.0, 51}, {51, 60.0, 51}, {30, 10.0, 23},  // seven steps down at most
        {14, 2.0, 12},  {12, 2.0, 12},  {30, 30.0, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.FindNominalQpThatBestMatchesTargetAmqp(c.q, c.target, 1000, 0, 1), c.want)
            << c.q << " " << c.target;
}

TEST(PassStats, InterpolationSamplesBracketTheTarget) {
    Stats st(1);
    MPMetaData& m = st.m;
    struct Step {
        int32_t qp;
        double error, mean;
        VYStatus status;
        int32_t qpA, qpB;
    } const steps[] = {
        {30, 12.0, 30.0, kErrNone, kNoQp, 30},
        {34, -4.0, 34.0, kErrNone, 30, 34},  // both kept
        {33, -1.0, 33.0, kErrNone, 33, 30},  // replaces the -4 % sample
        {33, -2.0, 33.5, kErrH264Invalid, 33, 30},  // dropped with a QP already tried
    };
    for (const Step& s : steps) {
        m.nominalQp = s.qp;
        EXPECT_EQ(m.SaveStatsForAmQpInterpExtrap(s.error, s.mean, 0), s.status) << s.qp;
        EXPECT_EQ(m.qpA, s.qpA);
        EXPECT_EQ(m.qpB, s.qpB);
    }
    EXPECT_EQ(m.qpHighBound, 33);
    EXPECT_EQ(m.qpLowBound, 30);
    // Dropped with a new QP: the better sample's QP is the fallback.
    m.nominalQp = 40;
    EXPECT_EQ(m.SaveStatsForAmQpInterpExtrap(-20.0, 40.0, 0), kErrNone);
    EXPECT_EQ(m.fallbackQp, 33);
    EXPECT_EQ(m.nominalQp, 33);
}

}  // namespace
}  // namespace h264
