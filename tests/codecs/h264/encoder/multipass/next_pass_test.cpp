#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

JVTLibCompParams Params(int8_t passes) {
    JVTLibCompParams p{};
    JVTLibCompParametersDefault(&p);
    p.multipassPasses = passes;
    p.multipassExclusive = nullptr;
    std::memset(p.pictureQp, 28, sizeof p.pictureQp);
    p.bitRate = 500000;
    p.frameRate = 25.0f;
    p.bufferDuration = 0;
    p.frameMaskingStrength = 0;
    p.maskingOption = 0;
    p.fastPasses = 0;
    p.rateControlMode = 32;
    p.multipassFrameTypeDecision = 0;
    p.referenceBitsTargeting = 0;
    return p;
}

// A pass of n frames of `bits` each at QP 30, one frame a 25th of a second.
void Pass(MultiPassComp* c, uint32_t n, uint32_t bits) {
    for (uint32_t d = 0; d < n; ++d) {
        FrameMetaData r{};
        r.SetU32(FrameMetaData::kDisplayIndex, d);
        r.SetU32(FrameMetaData::kBits, bits);
        r.SetS8(FrameMetaData::kQp, 30);
        r.SetU8(FrameMetaData::kIsReference, 1);
        r.SetF32(FrameMetaData::kFrameRate, 25.0f);
        r.SetU32(FrameMetaData::kDuration, 1);
        c->stats.AddFrameMetaData(&r);
    }
}

struct Controller {
    MultiPassComp* c = nullptr;
    Controller(uint32_t n, const JVTLibCompParams& p) { EXPECT_EQ(MultiPassCompNew(n, p, &c), kErrNone); }
    ~Controller() { MultiPassCompFree(&c); }
};

// After the analysis pass: with fixed QPs the pictures' QP whatever the error; at a rate
// (without masking or a buffer) the QP at which the pictures would take the target, a size
// halving every six QPs, with its fraction: the next pass's pictures take the QPs round it,
// their mean the fraction's.
TEST(NextPass, AfterTheAnalysisPass) {
    struct Case {
        uint8_t rateControlMode;
        uint32_t bits;
        int32_t nominalQp;
        double meanQp;
    } const cases[] = {
        {0, 20000, 28, 28},
        {0, 100000, 28, 28},
        {32, 20000, 30, 30},              // on target: the pass's QP
        {32, 30000, 34, 33.5},            // 50 % too large: 30 + 6 log2 1.5 = 33.51
        {32, 10000, 24, 24},              // half the target: six QPs fewer
    };
    for (const Case& k : cases) {
        JVTLibCompParams p = Params(5);
        p.rateControlMode = k.rateControlMode;
        Controller c(10, p);
        c.c->Reset(kPassAnalysis);
        Pass(c.c, 10, k.bits);
        for (uint32_t d = 0; d < 10; ++d) c.c->stats.pictureKinds[d] = 4;  // P pictures
        int32_t next = 0;
        uint8_t keep = 9;
        EXPECT_EQ(c.c->PrepareForNextPass(&next, &keep, p), kErrNone);
        EXPECT_EQ(next, kPassRate);
        EXPECT_EQ(c.c->stats.nominalQp, k.nominalQp) << k.bits;
        EXPECT_EQ(c.c->control.passQp, k.nominalQp);
        ASSERT_NE(c.c->control.frameControls, nullptr);
        double sum = 0;
        for (uint32_t d = 0; d < 10; ++d) {
            const int qp = c.c->control.frameControls[d].qp;
            EXPECT_TRUE(qp == std::floor(k.meanQp) || qp == std::ceil(k.meanQp)) << k.bits << ": " << qp;
            sum += qp;
        }
        EXPECT_NEAR(sum / 10, k.meanQp, 0.1) << k.bits;
        EXPECT_EQ(c.c->stats.passIndex, 1u);
        EXPECT_EQ(c.c->analysisPassesLeft, 0);
    }
}

TEST(NextPass, OneFrameMeasuresItsRateOverHalfASecondAtMost) {
    struct Case {
        double bufferSeconds;
        double error;
    } const cases[] = {{0.0, 0.0}, {2.0, 0.0}, {0.25, 100.0}};
    for (const Case& k : cases) {
        JVTLibCompParams p = Params(5);
        p.bufferDuration = k.bufferSeconds;
        Controller c(1, p);
        Pass(c.c, 1, 250000);
        EXPECT_NEAR(c.c->PassError(p, 0), k.error, 1e-9) << k.bufferSeconds;
    }
}

// The error rounds half up before truncating toward zero: 92499 reference bits are -7.5 %, 92501 -7.498 %.
TEST(NextPass, FullPassAfterFastOnesEndsInsideTheBand) {
    struct Case {
        uint64_t referenceBits;
        int32_t next;
    } const cases[] = {{107500, kPassRate}, {92499, kPassRate}, {107499, kPassOutput}, {92501, kPassOutput}};
    for (const Case& k : cases) {
        JVTLibCompParams p = Params(8);
        p.fastPasses = 1;
        Controller c(10, p);
        Pass(c.c, 10, 20000);
        c.c->stats.passIndex = 2;
        c.c->stats.nominalQp = 30;
        c.c->lastPassFast = 0;
        c.c->stats.targetRefBits = 100000;
        c.c->stats.referenceBits = k.referenceBits;
        c.c->stats.meanQp1024 = 30 * 1024;
        int32_t next = 0;
        uint8_t keep = 9;
        c.c->PrepareForNextPass(&next, &keep, p);
        EXPECT_EQ(next, k.next) << k.referenceBits;
        EXPECT_EQ(keep, 0);
    }
}

TEST(NextPass, BudgetOfOneLaterPass) {
    JVTLibCompParams p = Params(1);
    Controller c(10, p);
    int32_t next = 0;
    uint8_t keep = 0;
    const uint32_t sizes[] = {30000, 25000};
    const int32_t wants[] = {kPassRate, kPassOutput};
    for (int pass = 0; pass < 2; ++pass) {
        c.c->Reset(pass == 0 ? kPassAnalysis : kPassRate);
        Pass(c.c, 10, sizes[pass]);
        EXPECT_EQ(c.c->PrepareForNextPass(&next, &keep, p), kErrNone);
        EXPECT_EQ(next, wants[pass]) << pass;
    }
    ProgressStatus s{};
    c.c->GetProgressStatus(&s);
    EXPECT_EQ(s.fastPassesLeft + s.fullPassesLeft + s.analysisPassesLeft, 0u);
}

}  // namespace
}  // namespace h264

namespace h264 {
namespace {

// A coder whose picture size halves every six QPs, as the standard's quantiser steps do.
uint32_t ModelBits(int qp) { return static_cast<uint32_t>(40000.0 * std::pow(2.0, (26 - qp) / 6.0)); }

TEST(NextPass, PassesBringTheSizeIntoTheBand) {
    JVTLibCompParams p = Params(8);
    p.bitRate = 540000;  // the model's size at QP 31.3
    const uint32_t n = 30;
    Controller c(n, p);
    int32_t pass = kPassAnalysis;
    std::vector<int32_t> passes;
    double firstError = 0, lastError = 0;
    for (int round = 0; round < 12 && pass != kPassOutput; ++round) {
        c.c->Reset(pass);
        for (uint32_t d = 0; d < n; ++d) {
            const int qp = pass == kPassAnalysis ? 26 : c.c->control.frameControls[d].qp;
            FrameMetaData r{};
            r.SetU32(FrameMetaData::kDisplayIndex, d);
            r.SetU32(FrameMetaData::kBits, ModelBits(qp));
            r.SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
            r.SetU8(FrameMetaData::kIsReference, 1);
            r.SetF32(FrameMetaData::kFrameRate, 25.0f);
            r.SetU32(FrameMetaData::kDuration, 1);
            c.c->stats.AddFrameMetaData(&r);
        }
        const double error = c.c->PassError(p, 0);
        if (round == 0) firstError = error;
        lastError = error;
        uint8_t keep = 0;
        ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
        if (pass != kPassOutput) c.c->SetJvtLibParams(&p);
        passes.push_back(pass);
    }
    ASSERT_EQ(passes.back(), kPassOutput);
    EXPECT_LE(passes.size(), 9u);
    EXPECT_GT(firstError, 50.0);
    EXPECT_LT(std::fabs(lastError), 5.0) << lastError;
    EXPECT_EQ(p.rateControlMode, 0);  // later passes code the controller's QPs
}

TEST(NextPass, PeriodicIdrPicturesAreMaskedLess) {
    JVTLibCompParams p = Params(3);
    p.multipassFrameTypeDecision = 1;
    p.motionSceneDetection = 1;
    p.temporalMasking = 1;
    p.lookAheadFrames = 4;
    Controller c(6, p);
    for (uint32_t d = 0; d < 6; ++d) {
        c.c->stats.sceneMeasures[d] = 300;
        c.c->stats.textureMeasures[d] = 2000;
        c.c->stats.pictureKinds[d] = d == 3 ? 1 : 4;
    }
    c.c->ComputeFrameMasking_(p);
    const uint16_t* m = c.c->stats.frameMasking;
    EXPECT_GT(m[2], 0);
    EXPECT_EQ(c.c->stats.pictureKinds[3], 0);
    // Frames 2 and 3 see the same measures; the periodic IDR picture keeps three quarters.
    EXPECT_EQ(m[3], m[2] * 3 / 4);
}

TEST(NextPass, SkippedFramesCountAsCodedWithTheirRecordsQp) {
    JVTLibCompParams p = Params(3);
    Controller c(4, p);
    Pass(c.c, 4, 1000);
    int32_t next = 0;
    uint8_t keep = 0;
    ASSERT_EQ(c.c->PrepareForNextPass(&next, &keep, p), kErrNone);
    c.c->Reset(kPassRate);
    c.c->stats.pictureKinds[1] = 9;   // a reference B picture
    c.c->control.frameControls[1].qp = 33;
    FrameMetaData record{};
    MultiPassCompUpdateSkippedSegment(nullptr, c.c, 0, 2, &record);
    EXPECT_EQ(record.S8(FrameMetaData::kQp), 33);
    EXPECT_EQ(c.c->stats.framesAdded, 2u);
    EXPECT_EQ(c.c->stats.totalBits, 2000u);
}

}  // namespace
}  // namespace h264

namespace h264 {
namespace {

// A coder whose size jumps between neighbouring QPs (noise coded below some QP), as measured
// on a small noisy clip: QP 24 gives -10 % of the target, QP 23 +27 %. When the passes end
// between the two, the output pass is coded at the better of the QPs tried, not the last.
uint32_t SteepBits(int qp) {
    static const uint32_t kTotals[] = {1100000, 1000000, 897248, 608312, 430784, 356464, 310000, 263656,
                                       244000,  225000,  201560, 180000, 160000, 140000, 120000};  // QP 20-34
    return kTotals[std::clamp(qp, 20, 34) - 20] / 30;
}

// The pictures of a fine rate step from its QP by their kinds: intra pictures (kinds 0-3)
// about three QPs finer than the reference P and B pictures (4, 5, 8, 9), the pictures nobody
// predicts from (here 6 and 10) about two coarser; on target, the pictures' bits at their new
// QPs are the target's, as the per-picture model counts them.
TEST(NextPass, FineRatePicturesStepByTheirKinds) {
    const uint8_t kinds[] = {0, 4, 10, 4, 0, 8, 2, 4, 6, 5, 0, 4};
    const uint32_t n = sizeof kinds;
    JVTLibCompParams p = Params(4);
    p.bitRate = 20000 * 25;
    Controller c(n, p);
    c.c->Reset(kPassAnalysis);
    Pass(c.c, n, 20000);
    std::memcpy(c.c->stats.pictureKinds, kinds, n);
    int32_t next = 0;
    uint8_t keep = 0;
    ASSERT_EQ(c.c->PrepareForNextPass(&next, &keep, p), kErrNone);
    double sums[3] = {}, counts[3] = {}, modelled = 0;
    for (uint32_t d = 0; d < n; ++d) {
        const int qp = c.c->control.frameControls[d].qp;
        const int k = kinds[d] <= 3 ? 0 : kinds[d] == 6 || kinds[d] == 10 ? 2 : 1;
        sums[k] += qp;
        counts[k] += 1;
        modelled += 20000 * std::exp2((30 - qp) / 6.0);
    }
    const double intra = sums[0] / counts[0], reference = sums[1] / counts[1], other = sums[2] / counts[2];
    EXPECT_NEAR(reference - intra, 2.9, 0.6);
    EXPECT_NEAR(other - reference, 2.3, 0.6);
    EXPECT_NEAR(modelled / (20000.0 * n), 1.0, 0.04);
}

// A rate over four passes, as the compressor runs them (the last is output whatever the
// controller planned): an analysis pass whose rate controller spread the QPs and whose
// reduced effort coded a sixth larger, then passes at the controller's QPs (the pictures
// stepping from them by their kinds). Whether the size
// halves every six QPs or doubles every QP (a noisy picture, where one QP more or less
// misses by 40 %), the output lands within 2 % of the target: the QPs carry a fraction, and
// the passes measure the slope.
TEST(NextPass, FourPassesLandOnTheTargetBetweenTwoQps) {
    struct Case {
        const char* name;
        double octavesPerQp;
        double targetQp;  // where the size meets the target
    } const cases[] = {{"a sixth of an octave a QP", 1.0 / 6, 31.4}, {"an octave a QP", 1.0, 27.55}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t n = 40;
        auto bitsAt = [&](int qp, uint32_t d) {
            return 30000.0 * (1 + 0.2 * (d % 4 == 0)) * std::exp2(-(qp - 26) * k.octavesPerQp);
        };
        JVTLibCompParams p = Params(4);
        double target = 0;
        for (uint32_t d = 0; d < n; ++d)
            target += bitsAt(static_cast<int>(std::floor(k.targetQp)), d) * (1 - (k.targetQp - std::floor(k.targetQp))) +
                      bitsAt(static_cast<int>(std::floor(k.targetQp)) + 1, d) * (k.targetQp - std::floor(k.targetQp));
        p.bitRate = static_cast<uint32_t>(target / n * 25);
        Controller c(n, p);
        int32_t pass = kPassAnalysis;
        double error = 0;
        for (int round = 0; round < 4; ++round) {
            c.c->Reset(pass);
            for (uint32_t d = 0; d < n; ++d) {
                const int qp = pass == kPassAnalysis ? 26 + static_cast<int>(d % 5) : c.c->control.frameControls[d].qp;
                const double bits = bitsAt(qp, d) * (pass == kPassAnalysis ? 7.0 / 6 : 1.0);
                FrameMetaData r{};
                r.SetU32(FrameMetaData::kDisplayIndex, d);
                r.SetU32(FrameMetaData::kBits, static_cast<uint32_t>(bits));
                r.SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
                r.SetU8(FrameMetaData::kIsReference, 1);
                r.SetF32(FrameMetaData::kFrameRate, 25.0f);
                r.SetU32(FrameMetaData::kDuration, 1);
                c.c->stats.AddFrameMetaData(&r);
            }
            // An intra picture every eight, non-reference pictures between P pictures.
            if (pass == kPassAnalysis)
                for (uint32_t d = 0; d < n; ++d) c.c->stats.pictureKinds[d] = d % 8 == 0 ? 0 : d % 2 ? 10 : 4;
            error = c.c->PassError(p, 0);
            if (pass == kPassOutput || round == 3) break;
            uint8_t keep = 0;
            ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
            if (pass != kPassOutput) c.c->SetJvtLibParams(&p);
        }
        EXPECT_LT(std::fabs(error), 2.0);
    }
}

// Two passes, as `vistrel encode --passes 2` runs them: the analysis pass, whose rate
// controller spread the QPs, then the output pass forced at the controller's plan. The output
// pass codes otherwise than the model of the analysis pass says (its full effort codes
// smaller; a noisy picture's size moves by an octave a QP, not a sixth), so the plan alone
// misses the target; corrected as it codes, the pass lands within 2 %, its QPs within the
// shift's bound of the plan. Pictures are coded as an I P B B pattern would order them (each
// pair of B pictures after the P picture that follows them), so the QPs of pictures ahead of
// the one just recorded are the ones that must move.
TEST(NextPass, TwoPassesCorrectTheirCourseAsTheOutputPassCodes) {
    struct Case {
        const char* name;
        double octavesPerQp;
        double outputScale;  // the output pass's size against the analysis pass's at a QP
        int spread;          // the analysis pass's QPs: 30 - spread .. 30 + spread
        double target;       // against the analysis pass's size
    } const cases[] = {
        {"full effort codes a sixth smaller", 1.0 / 6, 6.0 / 7, 3, 0.7},
        {"full effort codes a quarter larger", 1.0 / 6, 1.25, 3, 1.3},
        {"an octave a QP, a tenth smaller", 1.0, 0.9, 1, 0.95},
        {"a third of an octave a QP, the same effort", 1.0 / 3, 1.0, 2, 0.8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t n = 120;
        auto bitsAt = [&](int qp, uint32_t d) {
            return 30000.0 * (1 + 0.5 * (d % 3 == 0) + (d % 24 == 0 ? 6 : 0)) * std::exp2(-(qp - 30) * k.octavesPerQp);
        };
        std::vector<uint32_t> order;  // coding order: 0, then each P picture before the two B pictures before it
        order.push_back(0);
        for (uint32_t d = 3; d < n; d += 3) order.insert(order.end(), {d, d - 2, d - 1});
        for (uint32_t d = (n - 1) / 3 * 3 + 1; d < n; ++d) order.push_back(d);
        ASSERT_EQ(order.size(), n);
        auto analysisQp = [&](uint32_t d) { return 30 - k.spread + static_cast<int>(d % (2 * k.spread + 1)); };
        double analysed = 0;
        for (uint32_t d = 0; d < n; ++d) analysed += bitsAt(analysisQp(d), d);
        JVTLibCompParams p = Params(4);
        p.bitRate = static_cast<uint32_t>(analysed * k.target / n * 25);
        Controller c(n, p);
        auto code = [&](bool analysis, bool rec) {
            for (uint32_t d : order) {
                const int qp = analysis ? analysisQp(d) : c.c->control.frameControls[d].qp;
                const double bits = bitsAt(qp, d) * (analysis ? 1.0 : k.outputScale);
                FrameMetaData r{};
                r.SetU32(FrameMetaData::kDisplayIndex, d);
                r.SetU32(FrameMetaData::kBits, static_cast<uint32_t>(bits));
                r.SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
                r.SetU8(FrameMetaData::kIsReference, d % 3 == 0);
                r.SetF32(FrameMetaData::kFrameRate, 25.0f);
                r.SetU32(FrameMetaData::kDuration, 1);
                if (rec) {
                    c.c->RecordPicture(&r);
                } else {
                    c.c->stats.AddFrameMetaData(&r);
                }
            }
        };
        c.c->Reset(kPassAnalysis);
        code(true, true);
        for (uint32_t d = 0; d < n; ++d) c.c->stats.pictureKinds[d] = d % 24 == 0 ? 0 : d % 3 ? 10 : 4;
        int32_t pass = 0;
        uint8_t keep = 0;
        ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
        ASSERT_EQ(pass, kPassRate);
        std::vector<int> plan(n);
        for (uint32_t d = 0; d < n; ++d) plan[d] = c.c->control.frameControls[d].qp;
        double planned = 0;
        for (uint32_t d = 0; d < n; ++d) planned += bitsAt(plan[d], d) * k.outputScale;
        const double target = p.bitRate / 25.0 * n;
        c.c->SetJvtLibParams(&p);
        c.c->Reset(kPassOutput);  // forced, as the tool's last pass
        code(false, true);
        const double error = c.c->PassError(p, 0);
        EXPECT_LT(std::fabs(error), 2.0) << "the plan alone: " << 100 * (planned / target - 1) << " %, fine QP "
                                         << c.c->stats.fineQp;
        for (uint32_t d = 0; d < n; ++d) {
            EXPECT_LE(std::abs(c.c->control.frameControls[d].qp - plan[d]), 5) << d;
        }
        EXPECT_GT(std::fabs(planned / target - 1), 0.05) << "a case the plan alone meets";
    }
}

// A pass within 2 % of the target is output as it was coded: every picture keeps its coding
// from it (where the caller keeps the pictures), and a picture coded again takes the QPs the
// pass took, uncorrected, so the output has the size measured. The pass after the analysis
// pass codes every picture.
TEST(NextPass, AFineRatePassOutputAsItWasIsNotCorrectedAgain) {
    const uint32_t n = 40;
    JVTLibCompParams p = Params(4);
    p.bitRate = 20000 * 25;
    p.useSkippedSegments = 1;
    Controller c(n, p);
    auto code = [&](int pass) {
        c.c->Reset(pass);
        for (uint32_t d = 0; d < n; ++d) {
            const int qp = pass == kPassAnalysis ? 30 : c.c->control.frameControls[d].qp;
            FrameMetaData r{};
            r.SetU32(FrameMetaData::kDisplayIndex, d);
            // The later passes code a tenth smaller than the analysis pass.
            r.SetU32(FrameMetaData::kBits,
                     static_cast<uint32_t>(20000 * std::exp2((30 - qp) / 6.0) * (pass == kPassAnalysis ? 1.0 : 0.9)));
            r.SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
            r.SetU8(FrameMetaData::kIsReference, 1);
            r.SetF32(FrameMetaData::kFrameRate, 25.0f);
            r.SetU32(FrameMetaData::kDuration, 1);
            c.c->RecordPicture(&r);
        }
    };
    c.c->Reset(kPassAnalysis);
    code(kPassAnalysis);
    for (uint32_t d = 0; d < n; ++d) c.c->stats.pictureKinds[d] = 4;
    int32_t pass = 0;
    uint8_t keep = 0;
    ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
    ASSERT_EQ(pass, kPassRate);
    for (uint32_t d = 0; d < n; ++d) EXPECT_EQ(c.c->control.frameControls[d].reuse, 0) << d;
    code(kPassRate);
    const double error = c.c->PassError(p, 0);
    ASSERT_LT(std::fabs(error), 2.0);
    std::vector<int> took(n);
    for (uint32_t d = 0; d < n; ++d) took[d] = c.c->control.frameControls[d].qp;
    ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
    ASSERT_EQ(pass, kPassOutput);
    for (uint32_t d = 0; d < n; ++d) EXPECT_EQ(c.c->control.frameControls[d].reuse, 1) << d;
    code(kPassOutput);
    for (uint32_t d = 0; d < n; ++d) EXPECT_EQ(c.c->control.frameControls[d].qp, took[d]) << d;
    EXPECT_DOUBLE_EQ(c.c->PassError(p, 0), error);
}

TEST(NextPass, OutputPassTakesTheBetterSampleTried) {
    JVTLibCompParams p = Params(6);
    p.rateControlMode = 0;
    std::memset(p.pictureQp, 30, sizeof p.pictureQp);
    const uint32_t n = 30;
    p.bitRate = 400000;
    Controller c(n, p);
    int32_t pass = kPassAnalysis;
    double best = 1e9;
    std::vector<int> qps;
    for (int round = 0; round < 12; ++round) {
        c.c->Reset(pass);
        const int qp = pass == kPassAnalysis ? 30 : c.c->control.frameControls[0].qp;
        for (uint32_t d = 0; d < n; ++d) {
            FrameMetaData r{};
            r.SetU32(FrameMetaData::kDisplayIndex, d);
            r.SetU32(FrameMetaData::kBits, SteepBits(qp));
            r.SetS8(FrameMetaData::kQp, static_cast<int8_t>(qp));
            r.SetU8(FrameMetaData::kIsReference, 1);
            r.SetF32(FrameMetaData::kFrameRate, 25.0f);
            r.SetU32(FrameMetaData::kDuration, 1);
            c.c->stats.AddFrameMetaData(&r);
        }
        const double error = c.c->PassError(p, 0);
        if (pass == kPassOutput) {
            EXPECT_LE(std::fabs(error), best + 1e-9) << "output at QP " << qp;
            break;
        }
        if (pass != kPassAnalysis) {
            best = std::min(best, std::fabs(error));
            qps.push_back(qp);
        }
        uint8_t keep = 0;
        ASSERT_EQ(c.c->PrepareForNextPass(&pass, &keep, p), kErrNone);
        if (pass != kPassOutput) c.c->SetJvtLibParams(&p);
    }
    EXPECT_EQ(pass, kPassOutput);
    // Both sides of the target were tried.
    EXPECT_NE(std::find(qps.begin(), qps.end(), 24), qps.end());
    EXPECT_NE(std::find(qps.begin(), qps.end(), 23), qps.end());
}

}  // namespace
}  // namespace h264
