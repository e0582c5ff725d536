// The sound handler's playback with its parties on their own threads: the host's thread making
// idle calls as a hand-moved clock runs through the movie (and emptying the queue to start
// again), the data handler completing reads on another, and a preparation double taking and
// finishing elements through the handler's properties. A movie's sound rendered on its own thread
// while the host's thread changes the rate, its queue emptied and filled again each time. And the
// rate-change guard's bounded wait for a render call in progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle.h"
#include "host/audio/audio_context.h"
#include "host/interfaces/audio_context_types.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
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
            // Given up, not waited out: a thread descheduled on a loaded machine may return late, a
            // guard that waits for the render call does not return at all.
            EXPECT_LT(waited, sound3::kRenderHoldWaitSeconds + 10.0);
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


// The track's sound decodes on the preparation's thread and renders on a thread of its own (not
// 'sync'), pulled as fast as it goes so that it underflows, while the host's thread changes the
// movie's rate, each change emptying the queue and the idle calls filling it again.
TEST(SoundRenderThreads, RendersWhileTheRateChanges) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, VISTREL_TEST_DATA "/moviemedia/child2s.mov", 0), kErrNone);
    UInt32 stereoLayout[8] = {0x00650002, 0, 0, 0, 0, 0, 0, 0};
    AudioStreamBasicDescription format{};
    format.mSampleRate = 8000;
    format.mFormatID = FourCC("lpcm");
    format.mFormatFlags = 0x29;  // float, packed, non-interleaved
    format.mBytesPerPacket = format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    VYAudioContextRef root = nullptr;
    ASSERT_EQ(VYAudioOutputProcContextCreate(nullptr, &format, reinterpret_cast<AudioChannelLayout*>(stereoLayout),
                                             256, &root),
              kErrNone);
    ASSERT_EQ(SetMovieAudioContext(movie, root), kErrNone);
    AudioContextElement end{kAudioContextElementSize, 10, kAudioContextScopeInput, 0};
    AudioContextSupplier pull{kAudioContextSupplierSize, 0, nullptr, nullptr};
    ASSERT_EQ(VYAudioContextSendMessage(root, kAudioContextMessageClassProperty, FourCC("supp"),
                                        kAudioContextMessageGet, nullptr, &end, &pull),
              kErrNone);
    ASSERT_NE(pull.proc, nullptr);
    ASSERT_EQ(VYAudioContextStart(root, nullptr, nullptr, 0x19), kErrNone);
    PrerollMovie(movie, 0, 0x10000);
    SetMovieRate(movie, 0x10000);
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::thread render([&] {
        std::vector<Float32> left(256), right(256);
        alignas(8) UInt8 storage[SonorelBufferListSize(2)] = {};
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        for (int i = 0; !done.load(); ++i) {
            list->mNumberBuffers = 2;
            list->mBuffers[0] = {1, 256 * 4, left.data()};
            list->mBuffers[1] = {1, 256 * 4, right.data()};
            AudioTimeStamp stamp{};
            stamp.mSampleTime = 256.0 * i;
            stamp.mFlags = kSonorelTimeStampSampleTimeValid;
            UInt32 flags = 0;
            pull.proc(pull.refCon, &flags, &stamp, 0, 256, list);
            renders.fetch_add(1);
        }
    });
    const Fixed rates[] = {0x20000, 0, 0x10000, 0x8000, 0x10000};
    for (int i = 0; i < 60; ++i) {
        SetMovieRate(movie, rates[i % 5]);
        for (int k = 0; k < 3; ++k) {
            MoviesTask(movie, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    const int before = renders.load();
    while (renders.load() < before + 4) std::this_thread::yield();
    done = true;
    render.join();
    EXPECT_GT(renders.load(), 4);
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
    VYAudioContextStop(root, nullptr, 0x01);
    VYAudioContextRelease(root);
}

}  // namespace
