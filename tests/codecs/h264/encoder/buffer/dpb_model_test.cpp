#include <gtest/gtest.h>

#include <vector>

#include "codecs/h264/decode/frame_records.h"

namespace h264 {
namespace {

constexpr uint8_t kP = 0, kI = 2;

struct Model {
    DPB dpb;
    explicit Model(uint32_t n, uint64_t capacity = 0) { dpb.Init(n, capacity); }
    ~Model() { dpb.Dispose(); }
};

TEST(DpbModel, SlackSequenceOfFourPictures) {
    Model m(4);
    struct Step {
        uint32_t t, d;
        int32_t slack, maxSlack;
    };
    // Start-up: two durations a picture less the time and the 2000 us overhead, the full
    // buffer growing by a duration; then steady, capped at the full buffer.
    const std::vector<Step> steps = {{30000, 40000, 48000, 40000},  {30000, 40000, 96000, 80000},
                                     {30000, 40000, 144000, 120000}, {30000, 40000, 120000, 120000},
                                     {60000, 40000, 98000, 120000},  {40000, 40000, 96000, 120000}};
    uint32_t idx = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(idx);
        const int32_t trial = m.dpb.mCheckAndMaybeAddFrame(s.t, s.d, kP, idx, 0);
        EXPECT_EQ(m.dpb.framesAdded, idx);  // a trial adds nothing
        EXPECT_EQ(m.dpb.AddFrame(s.t, s.d, kP, idx), s.slack);
        EXPECT_EQ(trial, s.slack);
        EXPECT_EQ(m.dpb.maxSlack, s.maxSlack);
        ++idx;
    }
    EXPECT_EQ(m.dpb.underflowSeen, 0);
}

TEST(DpbModel, NoBufferChangesNothing) {
    // The decoder's statistics model: N 0.
    Model m(0);
    EXPECT_EQ(m.dpb.AddFrame(1000, 40000, kI, 0), 0);
    EXPECT_EQ(m.dpb.framesAdded, 0u);
    m.dpb.controlActive = 1;
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(12345, 40000, kP, 1), 12345u);
}

TEST(DpbModel, DesiredTime) {
    Model m(4);
    m.dpb.controlActive = 1;
    // Before N - 1 pictures: the estimate itself.
    m.dpb.AddFrame(30000, 40000, kI, 0);
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(90000, 40000, kP, 1), 90000u);
    m.dpb.AddFrame(30000, 40000, kP, 1);
    m.dpb.AddFrame(30000, 40000, kP, 2);
    // A full buffer: whatever fits is allowed.
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(30000, 40000, kP, 3), 30000u);
    // Pictures far too slow drive the slack below the limit.
    for (uint32_t i = 3; i < 12; ++i) m.dpb.AddFrame(100000, 40000, kP, i);
    EXPECT_EQ(m.dpb.underflowSeen, 1);
    ASSERT_LT(m.dpb.lastSlack, -300000);
    // A P picture gets the budget (duration less the overhead), cut to 15/16 since the mean
    // decode time passes it.
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(100000, 40000, kP, 12), (38000u * 15) >> 4);
    // A key I picture so far below the limit has a negative factor: no time, not a wrapped one.
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(100000, 40000, kI, 12), 0u);
    // A duration shorter than the overhead leaves no budget.
    EXPECT_EQ(m.dpb.GetDesiredDecodeTimeInUsec(100000, 1000, kP, 12), 0u);
}

TEST(DpbModel, HistoryReplayedInTheNextPass) {
    Model m(4, 10);
    ASSERT_EQ(m.dpb.historyEnabled, 1);
    for (uint32_t i = 0; i < 5; ++i) m.dpb.AddFrame(30000 + 1000 * i, 40000, i == 0 ? kI : kP, i);
    const int32_t slack3 = m.dpb.history[3].slack;
    EXPECT_EQ(m.dpb.framesSeen, 5u);
    m.dpb.Reset();
    // Picture 3 first in the new pass: 0 .. 2 are replayed from the history before it.
    EXPECT_EQ(m.dpb.AddFrame(30000 + 3000, 40000, kP, 3), slack3);
    EXPECT_EQ(m.dpb.framesAdded, 4u);
    // A picture already added in this pass: the full buffer's slack, nothing changed.
    EXPECT_EQ(m.dpb.AddFrame(1, 40000, kP, 1), m.dpb.maxSlack);
    EXPECT_EQ(m.dpb.framesAdded, 4u);
}

TEST(DpbModel, HistoryThatCannotBeMade) {
    Model m(4, 0xFFFFFFFFu);
    EXPECT_EQ(m.dpb.historyEnabled, 0);
    EXPECT_EQ(m.dpb.history, nullptr);
    for (uint32_t i = 0; i < 6; ++i) m.dpb.AddFrame(30000, 40000, kP, i);
    EXPECT_EQ(m.dpb.framesAdded, 6u);
    m.dpb.Reset();
    EXPECT_EQ(m.dpb.AddFrame(30000, 40000, kP, 5), 48000);  // no replay: a fresh start-up
}

}  // namespace
}  // namespace h264
