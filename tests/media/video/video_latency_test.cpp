// The latency time base: a codec that reports a display latency ('dlte') makes the handler run its
// clock that much behind the movie's, in the time base's first form at creation and its second on
// a later change; the sequences and data handlers get it, and disposal gives them the movie's back.
#include "host/timebase/timebase.h"
#include "tests/media/video/video_sequence_fixture.h"

namespace {

using vistrel::test::kTestCopierSubType;
using vistrel::test::kTestLatencyMilliseconds;
using vistrel::test::kTestLatencySubType;

TimeValue Ms(TimeBase tb) {
    return GetTimeBaseTime(tb, 1000, nullptr);
}

TEST_F(VideoSequenceTest, LatencyTimeBaseRunsTheCodecsLatencyBehindTheMovie) {
    auto* g = MakeTrack<Video1Globals>({TestDescription(kTestLatencySubType)}, {1});
    ASSERT_NE(nullptr, g);
    const TimeBase movieBase = GetMovieTimeBase(movie_);
    ASSERT_EQ(g->timeBase, movieBase);
    ASSERT_EQ(kErrNone, Begin(g, 1));
    TimeRecord latency{};
    ASSERT_EQ(kErrNone, MediaGetLatency(mh_, &latency));
    ASSERT_EQ(WideToInt64(latency.value) * 1000 / latency.scale, kTestLatencyMilliseconds);

    RecordingDataHandlers handlers;
    const ComponentInstance realBase = g->baseMediaHandler;
    g->baseMediaHandler = handlers.base();
    SetTimeBaseRate(movieBase, 0);
    SetTimeBaseValue(movieBase, 5000, 1000);
    video::SetLatencyTimeBase(g);
    const TimeBase lagging = g->latencyTimeBase;
    ASSERT_NE(nullptr, lagging);
    EXPECT_EQ(g->timeBase, lagging);
    EXPECT_EQ(g->savedTimeBase, movieBase);
    EXPECT_EQ(Ms(lagging), 5000 - kTestLatencyMilliseconds);
    EXPECT_EQ(handlers.recorder.given, std::vector<TimeBase>{lagging});
    // A time set on the movie moves it along; so does play, at the same rate.
    SetTimeBaseValue(movieBase, 9000, 1000);
    EXPECT_EQ(Ms(lagging), 9000 - kTestLatencyMilliseconds);
    SetTimeBaseRate(movieBase, 0x10000);
    const TimeValue movieAt = Ms(movieBase), laggingAt = Ms(lagging);
    EXPECT_NEAR(movieAt - laggingAt, kTestLatencyMilliseconds, 5);
    EXPECT_EQ(GetTimeBaseEffectiveRate(lagging), 0x10000);
    SetTimeBaseRate(movieBase, 0);

    // A stored latency that differs from the codec's is handed over again (the second form): still
    // behind, not ahead. The same one again changes nothing.
    g->latencyOffset.value = Int64ToWide(30);
    video::SetLatencyTimeBase(g);
    EXPECT_EQ(g->latencyTimeBase, lagging);
    EXPECT_EQ(WideToInt64(g->latencyOffset.value) * 1000 / g->latencyOffset.scale, kTestLatencyMilliseconds);
    SetTimeBaseValue(movieBase, 7000, 1000);
    EXPECT_EQ(Ms(lagging), 7000 - kTestLatencyMilliseconds);
    video::SetLatencyTimeBase(g);
    EXPECT_EQ(Ms(lagging), 7000 - kTestLatencyMilliseconds);
    EXPECT_EQ(handlers.recorder.given.size(), 1u);

    // Disposing every sequence gives the data handlers the movie's time base back.
    video::DisposeAllSequences(g);
    EXPECT_EQ(g->latencyTimeBase, nullptr);
    EXPECT_EQ(g->timeBase, movieBase);
    EXPECT_EQ(g->latencyCallBack, nullptr);
    EXPECT_EQ(handlers.recorder.given, (std::vector<TimeBase>{lagging, movieBase}));
    g->baseMediaHandler = realBase;
}

TEST_F(VideoSequenceTest, NoLatencyMeansNoLatencyTimeBase) {
    auto* g = MakeTrack<Video1Globals>({TestDescription(kTestCopierSubType)}, {1});
    ASSERT_NE(nullptr, g);
    // Without a sequence nothing happens; the copier reports a latency of 0.
    video::SetLatencyTimeBase(g);
    EXPECT_EQ(g->latencyTimeBase, nullptr);
    ASSERT_EQ(kErrNone, Begin(g, 1));
    video::SetLatencyTimeBase(g);
    EXPECT_EQ(g->latencyTimeBase, nullptr);
    EXPECT_EQ(g->timeBase, GetMovieTimeBase(movie_));
}

}  // namespace
