// Decompression completions arriving on a codec's own thread while the classic handler schedules,
// starts frames, empties its queue and closes.
#include <gtest/gtest.h>

#include "host/core/endian.h"
#include "host/threads/threads.h"
#include "tests/media/video/video_schedule_fixture.h"

namespace {

class VideoScheduleThreadsTest : public VideoScheduleTest {
  protected:
    void TearDown() override {
        vistrel::test::TestQueueSetWorker(0);
        VideoScheduleTest::TearDown();
    }
};

TEST_F(VideoScheduleThreadsTest, CompletionsOnACodecThreadWhileSchedulingEmptyingAndClosing) {
    // The queue codec completes every frame on its worker thread, 200 us after it arrives.
    vistrel::test::TestQueueSetWorker(200);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TrackSpec spec;
        spec.samples = 24;
        Video1Globals* g = Build(spec);
        ASSERT_NE(nullptr, g);
        Handle d = nullptr;
        ASSERT_EQ(kErrNone, MediaSTGetSampleDescription(g->target, 1, &d));
        StoreBE32(reinterpret_cast<uint8_t*>(*d) + 4, vistrel::test::kTestQueueSubType);
        ASSERT_EQ(kErrNone, MediaPreRoll(mh_, 0, 0x10000));
        LoadAll(g);
        g->rate = 0x10000;
        g->playingForward = true;
        g->syncDrawing = false;
        SInt32 t = 0;
        for (int step = 0; step < 40; ++step) {
            video::ScheduleAsyncFrameDisplay(g, t, true);
            if (step % 7 == 3) video::EmptyScheduleQueue(g, step % 2 == 0);
            video::VideoSchedule(g, t, 600, false, 3);
            LoadAll(g);
            t = (t + 30) % (24 * 60);
            VYMLYieldCPU();
        }
        // Some frames are still with the codec when the movie (and the handler) goes.
        video::ScheduleAsyncFrameDisplay(g, t, true);
        DisposeMovies();
        movie_ = nullptr;
    }
    EXPECT_GT(vistrel::test::TestCodecs().Bands().size(), 0u);
}

}  // namespace
