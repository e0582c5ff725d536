// The sound handler's playback with its parties on their own threads: the host's thread making
// idle calls as a hand-moved clock runs through the movie (and emptying the queue to start
// again), the data handler completing reads on another, and a preparation double taking and
// finishing elements through the handler's properties. And the rate-change guard's bounded wait
// for a render call in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/timebase/timebase.h"
#include "media/sound/sound_queue.h"
#include "media/sound/sound_routines.h"
#include "tests/media/sound/recording_prep.h"
#include "tests/media/sound/sound_handler_fixture.h"
#include "tests/support/counting_data_handler.h"

namespace {

using SoundPlaybackThreads = SoundHandlerTest;

TEST_F(SoundPlaybackThreads, IdleCallsCompletionsAndTheConsumerTogether) {
    ASSERT_NE(nullptr, CountingDataHandler::Register());
    const std::string path = kMovieData + "pcm_chunked.mov";
    CountingDataHandler source;
    {
        std::ifstream in(path, std::ios::binary);
        source.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    source.holdScheduled = true;
    source.cancelStatus = kErrUserCanceled;
    CountingDataHandler::current = &source;

    Movie movie = OpenMovie(path);
    ASSERT_NE(nullptr, movie);
    ComponentInstance mh = SoundHandlerOf(movie);
    ASSERT_NE(nullptr, mh);
    Sound3Instance* s = Instance(mh);
    ComponentInstance dh = OpenDefaultComponent(FourCC("dhlr"), kCountingDataRefType);
    ASSERT_NE(nullptr, dh);
    ASSERT_EQ(kErrNone, MediaSetDataHandler(mh, 1, dh));
    MediaSetActiveSegment(mh, -1, 0);
    SetTimeBaseRate(s->timeBase, 0);
    SetTimeBaseValue(s->timeBase, 0, 1000);
    RecordingPrep prep;
    prep.Attach(s);
    ASSERT_EQ(kErrNone, MediaRateChanged(mh, 0x10000));

    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::thread reader([&] {
        while (!stop.load())
            if (source.Deliver() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    std::thread consumer([&] {
        while (!stop.load()) {
            if (prep.TakeOne(mh))
                taken.fetch_add(1);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    // Three runs through the movie; each starts again from an empty queue.
    for (int run = 0; run < 3; ++run) {
        sound3::EmptySndQueue3(s);
        s->scheduleAheadTime = 100;
        for (TimeValue t = 0; t <= 500; t += 4) {
            SetTimeBaseValue(s->timeBase, t, 1000);
            SInt32 flags = 0;
            ASSERT_EQ(kErrNone, MediaMoviesTask(mh, 0, &flags, 0, nullptr));
            SInt32 ms = 0;
            MediaCurrentMediaQueuedData(mh, &ms);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // Let the consumer drain what the last run queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s->queueHead && std::chrono::steady_clock::now() < deadline) {
        SInt32 flags = 0;
        MediaMoviesTask(mh, 0, &flags, 0, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sound3::AcquireSoundQueue3(s);
        const bool drained = s->inputCursor == nullptr;
        sound3::ReleaseSoundQueue3(s);
        if (drained) break;
    }
    stop.store(true);
    consumer.join();
    reader.join();
    EXPECT_GE(taken.load(), 5) << "at least the last run's chunks and marker were handed over";
    EXPECT_EQ(0, prep.callsUnderQueueLock.load());
    for (const RecordingPrep::Taken& e : prep.taken)
        if (!e.marker) { EXPECT_GT(e.frameCount, 0u); }

    sound3::EmptySndQueue3(s);
    prep.Detach();
    MediaSetDataHandler(mh, 1, nullptr);
    CloseComponent(dh);
    CountingDataHandler::current = nullptr;
}

TEST(SoundRateGuard, WaitsForTheRenderCallButNotForever) {
    struct Case {
        const char* name;
        int renderMs;  // how long the render call in progress lasts; -1: beyond the bound
        VYStatus want;
    } cases[] = {
        {"no render call in progress", 0, kErrNone},
        {"a render call that ends soon", 30, kErrNone},
        {"a render call that never ends", -1, kErrNotAvailableYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* s = new Sound3Instance{};
        s->queueMutex = VYMLCreateMutex();
        RecordingPrep prep;
        prep.Attach(s);
        std::atomic<bool> release{false}, renderEnded{false};
        std::thread render;
        if (c.renderMs != 0) {
            s->renderCount.store(1);
            render = std::thread([&] {
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.renderMs);
                while (!release.load() && (c.renderMs < 0 || std::chrono::steady_clock::now() < end))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                renderEnded.store(true);
                s->renderCount.store(0);
            });
        }
        const auto before = std::chrono::steady_clock::now();
        const VYStatus r = sound3::PrepSetRateAndDirection(s, 2.0, false, true);
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        EXPECT_EQ(c.want, r);
        EXPECT_EQ(0, s->renderHoldCount.load()) << "the hold is given back";
        if (c.renderMs < 0) {
            EXPECT_GE(waited, sound3::kRenderHoldWaitSeconds * 0.9);
            EXPECT_LT(waited, sound3::kRenderHoldWaitSeconds + 0.25);
            EXPECT_TRUE(prep.rates.empty());
        } else {
            ASSERT_EQ(1u, prep.rates.size());
            EXPECT_EQ(2.0, prep.rates[0].rate);
            EXPECT_FALSE(prep.rates[0].forward);
            if (c.renderMs > 0) {
                EXPECT_TRUE(renderEnded.load()) << "the rate is set only after the render call";
            }
        }
        release.store(true);
        if (render.joinable()) render.join();
        prep.Detach();
        VYMLDestroyMutex(s->queueMutex);
        delete s;
    }
}

}  // namespace
