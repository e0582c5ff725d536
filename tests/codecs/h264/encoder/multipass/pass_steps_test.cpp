/*
 * Runs single steps of the multi-pass controller on hand-filled statistics, without coding a
 * picture. A Controller starts with equal frames; a test overrides the statistics its case depends
 * on, calls a step and checks the returned code and what was written back. Steps change the
 * statistics they read, so each table row gets a new Controller. Underflow segments must be
 * appended before a buffer-control call, which takes its frame ranges from them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/encoder/params.h"

namespace h264 {
namespace {

// A controller over n frames of `bits` each, coded at QP 30, with its per-frame records.
struct Controller {
    MultiPassComp* c = nullptr;
    Controller(uint32_t n, uint32_t bits, double bufferSeconds = 0, uint8_t maskingOption = 0) {
        JVTLibCompParams p{};
        JVTLibCompParametersDefault(&p);
        p.multipassPasses = 8;
        p.multipassExclusive = nullptr;
        std::memset(p.pictureQp, 30, sizeof p.pictureQp);
        p.bitRate = 900000;
        p.maxBitRate = 900000;
        p.frameRate = 25.0f;
        p.bufferDuration = bufferSeconds;
        // A buffer duration above 0 also turns masking on, so the file-size and level tests run at
        // strength 0 and the buffer-control tests at 1000.
        p.frameMaskingStrength = bufferSeconds > 0 ? 1000 : 0;
        p.keepEndMargin = 0;
        p.maskingOption = maskingOption;
        EXPECT_EQ(MultiPassCompNew(n, p, &c), kErrNone);
        for (uint32_t d = 0; d < n; ++d) {
            FrameMetaData r{};
            r.SetU32(FrameMetaData::kDisplayIndex, d);
            r.SetU32(FrameMetaData::kBits, bits);
            r.SetS8(FrameMetaData::kQp, 30);
            r.SetF32(FrameMetaData::kFrameRate, 25.0f);
            c->stats.AddFrameMetaData(&r);
            c->stats.frameMasking[d] = 1000;
            c->stats.pictureKinds[d] = 4;
        }
        c->stats.pictureKinds[0] = 0;
        c->stats.meanQp1024 = 30 * 1024;
        c->stats.nominalQp = 30;
        // Zeroed, so a reuse or limitCheck of 1 seen later was written by the step under test.
        c->control.frameControls = static_cast<MultiPassFrameControl*>(std::calloc(n + 4, 4));
        EXPECT_EQ(c->underflows.Reset(0), kErrNone);
        c->underflows.count = 0;
    }
    ~Controller() { MultiPassCompFree(&c); }
};

TEST(FileSizeStep, EndsOrMovesTheQp) {
    struct Case {
        const char* what;
        int32_t qp;
        double e;
        int32_t next;
        bool sampled;  // the statistics took the pass's sample
    } const cases[] = {
        {"+3 %: done, no new QP", 30, 3.0, kPassOutput, false},
        {"-3 %: done after the update", 30, -3.0, kPassOutput, true},
        {"too large at QP 45", 45, 6.0, kPassOutput, false},
        {"too small at QP 12", 12, -6.0, kPassOutput, false},
        {"+20 %: another pass", 30, 20.0, kPassRate, true},
    };
    for (const Case& k : cases) {
        Controller c(8, 10000);
        // Replaces the constructor's 30, since the rows at 45 and 12 end on the QP itself although
        // their error is still 6 %.
        c.c->stats.nominalQp = k.qp;
        EXPECT_EQ(c.c->ProcessFileSizePass(k.e, -1.0), k.next) << k.what;
        EXPECT_EQ(c.c->stats.qpB != kNoQp, k.sampled) << k.what;
        if (!k.sampled) {
            EXPECT_EQ(c.c->stats.nominalQp, k.qp) << k.what;
        }
    }
    // Too large by 20 %: the error model raises the mean QP by 1.25, so the next pass is at 31.
    Controller c(8, 10000);
    EXPECT_EQ(c.c->ProcessFileSizePass(20.0, -1.0), kPassRate);
    EXPECT_EQ(c.c->stats.nominalQp, 31);
}

TEST(BufferControlStep, ReductionFactorsAndShortSegments) {
    // The segment holds 8 * 100000 = 800000 bits, and the rows take ten times the deficit as the
    // need. For -36000 that is 360000; half of the remaining 440000 is 220000, three quarters of
    // that 165000, together 525000 or 0.65625. For -1000 it is 10000 / 800000 = 0.0125, which the
    // floor lifts to 0.035.
    struct Case {
        uint32_t first, last;
        int32_t deficit;
        double fraction;  // before the grid; 0: not computed
    } const cases[] = {
        {0, 7, -17999, 179990.0 / 800000.0},  // exactly the missing bits
        {0, 7, -36000, 525000.0 / 800000.0},  // need + 3/4 of the half-difference
        {0, 7, -1000, 0.035},                 // never below the floor
    };
    for (const Case& k : cases) {
        Controller c(8, 100000, 1.0);
        ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{k.first, k.last, k.deficit, 0, 0}), kErrNone);
        c.c->ProcessBufferControlPass(JVTLibCompParams{}, 2);
        const float stored = std::bit_cast<float>(c.c->underflows.segments[1].reserved);
        // The comparison below is exact, and 0.035f widened to double is not the double 0.035, so
        // the floor has to start from the float.
        const double want = k.fraction == 0.035 ? static_cast<double>(0.035f) : k.fraction;
        EXPECT_EQ(stored, static_cast<float>(Clipaccuracy(want))) << k.deficit;
    }
    // Five frames (last - first = 4): one QP more each, nothing else.
    Controller c(8, 100000, 1.0);
    ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{2, 6, -20000, 0, 0}), kErrNone);
    EXPECT_EQ(c.c->ProcessBufferControlPass(JVTLibCompParams{}, 2), kPassBufferControl);
    // All eight frames are checked, so a change that spills past either inclusive end of the
    // segment fails too.
    for (uint32_t d = 0; d < 8; ++d) {
        const bool inside = d >= 2 && d <= 6;
        EXPECT_EQ(c.c->stats.deltaQp[d], inside ? 1 : 0) << d;
    }
}

TEST(BufferControlStep, MaskingOptionEndsOnTheThirdStep) {
    Controller c(8, 100000, 1.0, 1);
    ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{2, 6, -20000, 0, 0}), kErrNone);
    JVTLibCompParams p{};
    p.maskingOption = 1;
    // The step is called directly here, so the test has to set this starting value itself before
    // the first of the three calls.
    c.c->stats.bufferControlPasses = 1;  // set when buffer control starts
    EXPECT_EQ(c.c->ProcessBufferControlPass(p, 2), kPassBufferControl);
    EXPECT_EQ(c.c->ProcessBufferControlPass(p, 3), kPassBufferControl);
    EXPECT_EQ(c.c->ProcessBufferControlPass(p, 4), kPassOutput);
}

TEST(BufferControlStep, WholeIdrPeriodsAreCodedAgain) {
    Controller c(12, 1000, 1.0);
    // Kinds 0 and 1 both start a period, here at frames 0, 5 and 9. Segment 6 to 7 therefore
    // widens to 5 to 8 and segment 10 to 9 to 11, which leaves only frames 0 to 4 to be reused.
    c.c->stats.pictureKinds[5] = 0;
    c.c->stats.pictureKinds[9] = 1;
    ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{6, 7, -20000, 0, 0}), kErrNone);
    ASSERT_EQ(c.c->underflows.Append(UnderflowSegment{10, 10, -100, 0, 0}), kErrNone);
    EXPECT_EQ(c.c->ChooseFramesToEncodeAgainForBufferControl_(0), kErrNone);
    std::vector<int> reuse, limit;
    for (uint32_t d = 0; d < 12; ++d) {
        reuse.push_back(c.c->control.frameControls[d].reuse);
        limit.push_back(c.c->control.frameControls[d].limitCheck);
    }
    EXPECT_EQ(reuse, (std::vector<int>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // After a long deficit the next segment is coded again without its limit checks.
    EXPECT_EQ(limit, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
    MultiPassFrameControl* records = c.c->control.frameControls;
    // Without records the call must report an error. The pointer is put back afterwards, because
    // nothing else holds the array.
    c.c->control.frameControls = nullptr;
    EXPECT_EQ(c.c->ChooseFramesToEncodeAgainForBufferControl_(1), kErrH264Invalid);
    c.c->control.frameControls = records;
}

TEST(LevelSearch, FirstLevelWhoseBufferNeverUnderflows) {
    struct Case {
        std::vector<uint32_t> bits;
        uint32_t level;
        uint8_t level1b;
    } const cases[] = {
        {{200000}, 10, 0},                 // one frame: level 10
        {{100000, 1000}, 10, 0},
        {{200000, 1000}, 11, 1},           // too big for level 10, fits 1b
        {{400000, 1000}, 11, 0},
        {{300000000, 1000}, 51, 0},        // fits nowhere
    };
    for (const Case& k : cases) {
        Controller c(static_cast<uint32_t>(k.bits.size()), 0);
        for (size_t i = 0; i < k.bits.size(); ++i) c.c->stats.frameBits[i] = k.bits[i];
        uint32_t level = 0;
        // Starts at 9, a value no row expects, so a flag that was never written cannot pass for 0.
        uint8_t flag = 9;
        EXPECT_EQ(c.c->GetMinLevelForHRD(&level, &flag, 25.0, 0), kErrNone);
        EXPECT_EQ(level, k.level) << k.bits[0];
        EXPECT_EQ(flag, k.level1b) << k.bits[0];
    }
}

}  // namespace
}  // namespace h264
