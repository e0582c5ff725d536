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

namespace h264 {
namespace {

// A model of N 4 (a full buffer 90000, so the search's threshold is 30000) whose history holds
// the given slacks.
struct Recorded : Model {
    explicit Recorded(const std::vector<int32_t>& slacks) : Model(4, 64) {
        dpb.maxSlack = 90000;
        for (size_t k = 0; k < slacks.size(); ++k)
            dpb.history[k] = DpbHistoryEntry{20000, 33366, slacks[k], kP};
        dpb.framesSeen = static_cast<uint32_t>(slacks.size());
    }
};

TEST(DpbModel, RecodeSearchFindsTheNextUnderflowingRun) {
    struct Case {
        const char* what;
        std::vector<int32_t> slacks;
        uint32_t from, found, start, end, worstAt;
        int32_t worst;
    };
    const std::vector<Case> cases = {
        // From the full buffer down to the first picture at or below 30000, the run to -150000,
        // stopped where it climbs back to 30000.
        {"one run", {90000, 60000, 20000, -50000, -150000, -120000, 10000, 40000, 90000}, 0, 1, 2, 7, 4, -150000},
        {"dips that stay above the limit", {90000, 20000, -50000, 10000, 40000, -90000, 40000}, 0, 0, 6, 6, 6, 90000},
        // The first dip comes back above the threshold before the limit: the search starts again
        // where it did and finds the second, which reaches it.
        {"the second dip", {90000, 20000, -50000, 40000, 20000, -110000, -20000, 50000}, 0, 1, 3, 7, 5, -110000},
        // Rising from `from` to its peak first.
        {"from a rise", {10000, 50000, 80000, 20000, -130000, 45000}, 0, 1, 3, 5, 4, -130000},
        // A run that reaches the end of the history ends there.
        {"to the end", {90000, 20000, -101000, -105000}, 0, 1, 1, 3, 3, -105000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded m(c.slacks);
        uint32_t start = 99, end = 99, worstAt = 99;
        int32_t worst = 0;
        ASSERT_EQ(m.dpb.FindNextFramesForRecode(c.from, &start, &end, &worstAt, &worst), c.found);
        if (c.found) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
            EXPECT_EQ(worstAt, c.worstAt);
            EXPECT_EQ(worst, c.worst);
        }
    }
}

TEST(DpbModel, RecodeSearchRefusals) {
    const std::vector<int32_t> slacks = {90000, 20000, -150000, 40000};
    uint32_t s, e, w;
    int32_t worst;
    {
        Recorded m(slacks);
        EXPECT_EQ(m.dpb.FindNextFramesForRecode(4, &s, &e, &w, &worst), 0u);  // past what was seen
        EXPECT_EQ(m.dpb.FindNextFramesForRecode(2, &s, &e, &w, &worst), 0u);  // starting below the limit
        EXPECT_EQ(m.dpb.FindNextFramesForRecode(0, &s, &e, &w, &worst), 1u);
        m.dpb.framesSeen = 3;  // no more than N - 1 pictures seen
        EXPECT_EQ(m.dpb.FindNextFramesForRecode(0, &s, &e, &w, &worst), 0u);
    }
    {
        Recorded m(slacks);
        m.dpb.bufferFrames = 1;
        EXPECT_EQ(m.dpb.FindNextFramesForRecode(0, &s, &e, &w, &worst), 0u);
    }
    // Without a history nothing is searched.
    Model plain(4);
    plain.dpb.framesSeen = 10;
    EXPECT_EQ(plain.dpb.FindNextFramesForRecode(0, &s, &e, &w, &worst), 0u);
}

TEST(DpbModel, SecondRecodeSearchCreditsTheLiftedSegment) {
    // After a segment whose worst was -150000 the later pictures are credited 250000, cut to what
    // keeps each within a full buffer (70000 from picture 4 on): the dip to -150000 at picture 6
    // stays -80000, above the limit.
    const std::vector<int32_t> slacks = {90000, 20000, -150000, 40000, 20000, -30000, -150000, -10000, 60000};
    Recorded m(slacks);
    uint32_t start = 0, worstAt = 2;
    int32_t worst = -150000;
    EXPECT_EQ(m.dpb.FindNextFramesForRecode2(4, &start, 8, &worstAt, &worst), 0u);
    // An earlier segment that did not pass the limit gives no credit: the dip is found.
    worstAt = 2;
    worst = -90000;
    EXPECT_EQ(m.dpb.FindNextFramesForRecode2(4, &start, 8, &worstAt, &worst), 1u);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(worstAt, 6u);
    EXPECT_EQ(worst, -150000);
    // From at or before the incoming worst picture, or at the last index: nothing.
    worstAt = 6;
    EXPECT_EQ(m.dpb.FindNextFramesForRecode2(6, &start, 8, &worstAt, &worst), 0u);
    worstAt = 2;
    EXPECT_EQ(m.dpb.FindNextFramesForRecode2(8, &start, 8, &worstAt, &worst), 0u);
}

}  // namespace
}  // namespace h264
