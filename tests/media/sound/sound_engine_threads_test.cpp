// A sound track playing through its audio sub-context on a hand-stepped device, rendered on
// the device's I/O thread for another thread that steps it, while the host's thread tasks the
// movie, changes its rate, sets the track's mix properties and adds and removes property
// listeners (whose changes hold the render procedure off), and queues and flushes tweens the
// render procedure releases as it plays (the handler runs synchronously). And the tear-down of
// the track's audio while a render is under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/components/component_properties.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/sound/sound_context.h"
#include "media/sound/sound_events.h"
#include "media/sound/sound_media.h"
#include "tests/media/sound/sound_handler_fixture.h"

namespace {

void CountCall(ComponentInstance, ComponentPropertyClass, ComponentPropertyID, void* refCon) {
    static_cast<std::atomic<int>*>(refCon)->fetch_add(1);
}

void CountCompletion(VYStatus, short, RefConType refCon) {
    reinterpret_cast<std::atomic<int>*>(refCon)->fetch_add(1);
}

// A hand-stepped device of 256-frame buffers as the default output, and a chunked PCM movie
// playing on it, its sound handler synchronous.
struct Playing {
    SonorelDeviceID device = 0;
    Movie movie = nullptr;
    ComponentInstance mh = nullptr;
    Sound3Instance* s = nullptr;
};

struct Handlers : SoundHandlerTest {
    using SoundHandlerTest::SoundHandlerOf;
};

void StartPlaying(const char* deviceName, Playing* p) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    p->device = VYAudioAddDevice(deviceName, 8000);
    ASSERT_NE(p->device, 0u);
    ASSERT_EQ(kErrNone, VYAudioDeviceSetHandStepped(p->device, true));
    ASSERT_EQ(kErrNone, VYAudioDeviceSetBufferFrameSize(p->device, 256));
    ASSERT_EQ(kErrNone, VYAudioSetDefaultOutputDevice(p->device));
    VYAudioWaitForNotifications();
    const std::string path = std::string(VISTREL_TEST_DATA "/movies/pcm_chunked.mov");
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&p->movie, path.c_str(), 0));
    p->mh = Handlers::SoundHandlerOf(p->movie);
    ASSERT_NE(nullptr, p->mh);
    const UInt8 on = 1;
    ASSERT_EQ(kErrNone, VYSetComponentProperty(p->mh, FourCC("audi"), FourCC("sync"), 1, &on));
    ASSERT_EQ(kErrNone, PrerollMovie(p->movie, 0, 0x10000));
    SetMovieRate(p->movie, 0x10000);
    p->s = static_cast<Sound3Instance*>(GetComponentInstanceStorage(p->mh));
    ASSERT_TRUE(p->s->audioContextReady);
}

TEST(SoundEngineThreads, PlaybackWhileAnotherThreadSetsPropertiesListenersAndRates) {
    Playing p;
    ASSERT_NO_FATAL_FAILURE(StartPlaying("SoundEngineThreads", &p));
    const SonorelDeviceID device = p.device;
    Movie movie = p.movie;
    ComponentInstance mh = p.mh;

    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::thread render([&] {
        while (!stop.load() && steps.load() < 400) {
            if (VYAudioDeviceStep(device, 256) != kErrNone) break;
            steps.fetch_add(1);
        }
    });
    std::atomic<int> calls{0};
    // Tweens of input 1, a tenth of a second each, from the start of the track on: queued one a
    // round (the table grows), released by the render procedure a second behind what it plays,
    // all of them at a flush every 50 rounds and at the end.
    struct {
        SInt16 start, end;
        SInt32 t0, t1;
        UInt8 rest[80];
    } tween{0x100, 0x100, 0, 100, {}};
    const VYTimeScale scale = GetMovieTimeScale(movie);
    std::atomic<int> completed{0};
    int queued = 0;
    MediaSourceDataCompletion completion{CountCompletion, reinterpret_cast<RefConType>(&completed)};
    // At least 200 rounds, and on until the device has played 100 buffers (ten seconds at most).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; (i < 200 || steps.load() < 100) && std::chrono::steady_clock::now() < deadline; ++i) {
        MoviesTask(movie, 0);
        const Float32 gain = static_cast<Float32>(i % 4) * 0.25f;
        VYSetComponentProperty(mh, FourCC("audi"), FourCC("gain"), 4, &gain);
        const Float32 balance = (i % 3 - 1) * 0.5f;
        VYSetComponentProperty(mh, FourCC("audi"), FourCC("bala"), 4, &balance);
        const UInt8 mute = i % 2;
        VYSetComponentProperty(mh, FourCC("audi"), FourCC("mute"), 1, &mute);
        MediaSetVolume(mh, static_cast<SInt16>(0x80 + i));
        const OSType id = i % 2 ? FourCC("gain") : FourCC("stal");
        const OSType cls = i % 2 ? FourCC("audi") : FourCC("perf");
        EXPECT_EQ(kErrNone, VYAddComponentPropertyListener(mh, cls, id, CountCall, &calls));
        EXPECT_EQ(kErrNone, VYRemoveComponentPropertyListener(mh, cls, id, CountCall, &calls));
        const SInt32 at = static_cast<SInt32>((i % 40) * scale / 10);
        SoundTweenData data{&tween, at, at + scale / 10, at, at + scale / 10, 0, 100};
        SInt32 seed = 0;
        if (MediaQueueNonPrimarySourceData(mh, 1, seed, nullptr, &data, sizeof data, &completion, nullptr,
                                           nullptr, 0) == kErrNone)
            ++queued;
        if (i % 50 == 49) MediaFlushNonPrimarySourceData(mh, 1);
        if (i % 20 == 10) SetMovieRate(movie, 0x20000);
        if (i % 20 == 0) SetMovieRate(movie, 0x10000);
        std::this_thread::yield();
    }
    stop.store(true);
    render.join();
    EXPECT_GE(steps.load(), 100);
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
    // Every tween queued was completed once: none lost, none twice.
    EXPECT_EQ(completed.load(), queued);
    EXPECT_GT(queued, 0);
    VYAudioRemoveDevice(device);
}

// The track's audio torn down while a render call is inside the render procedure (its count
// raised by hand here): the sub-context goes first, so no new render is called; the renders are
// then held off (one called now gives silence without reading the preparation); the
// preparation is disposed only once the render under way has left.
TEST(SoundEngineThreads, TearDownReleasesTheSubContextThenHoldsRendersThenDisposes) {
    Playing p;
    ASSERT_NO_FATAL_FAILURE(StartPlaying("SoundEngineTearDown", &p));
    Sound3Instance* s = p.s;
    ASSERT_NE(s->audioContext, nullptr);
    ASSERT_NE(s->audioPrep, nullptr);
    ASSERT_EQ(s->renderHoldCount.load(), 0);

    s->renderCount.fetch_add(1);  // a render under way
    std::atomic<bool> done{false};
    std::thread tearDown([&] {
        sound3::UninitAudioPrepAndContext(s);
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s->renderHoldCount.load() == 0 && !done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(done.load()) << "the tear-down did not wait for the render under way";
    ASSERT_EQ(s->renderHoldCount.load(), 1) << "renders are not held off";
    EXPECT_EQ(s->audioContext, nullptr) << "renders were held off before the sub-context was released";
    float samples[64];
    std::fill(std::begin(samples), std::end(samples), 1.0f);
    AudioBufferList list{1, {{1, sizeof samples, samples}}};
    SonorelUnitRenderActionFlags flags = 0;
    const AudioTimeStamp stamp{};
    EXPECT_EQ(kErrNone, sound3::Sound3AudioContextSupplierProc(s, &flags, &stamp, 0, 64, &list));
    EXPECT_TRUE(flags & kSonorelUnitRenderActionOutputIsSilence);
    EXPECT_EQ(samples[0], 0.0f);
    s->renderCount.fetch_sub(1);  // the render leaves
    tearDown.join();
    EXPECT_EQ(s->audioPrep, nullptr);
    EXPECT_EQ(s->renderHoldCount.load(), 0);
    EXPECT_FALSE(s->audioContextReady);
    SetMovieRate(p.movie, 0);
    DisposeMovie(p.movie);
    VYAudioRemoveDevice(p.device);
}

}  // namespace
