// The Flash media handler between two threads: a movie whose Flash track streams its sound into a
// hand-stepped device stepped on its own thread (the sound channel's callback builds the mixer's
// buffers and scans the stream's timeline for its blocks), while the host thread idles the track,
// jumps its movie's time back and forth, changes the volume and the balance, and closes the movie
// with the device still running. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "flash/core/engine_clock.h"
#include "flash/handler/flash_handler.h"
#include "flash/player/vy_player.h"
#include "flash/swf/script_player.h"
#include "host/audio/audio_device.h"
#include "host/core/endian.h"
#include "host/interfaces/flashmedia_glue.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/flash/swf/movie_fixtures.h"
#include "tests/host/sound/sound_channel_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using flash::testing::MovieBytes;

constexpr TimeValue kScale = 600;
constexpr int kFrames = 60;
constexpr TimeValue kFrameTime = 50;  // 12 frames a second at 600
constexpr int16_t kStreamLevel = 8000;

std::atomic<uint32_t> gTicks{5000};
uint32_t TestTicks(void*) { return gTicks.load(); }

void Le16(std::vector<uint8_t>& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v));
    to.push_back(static_cast<uint8_t>(v >> 8));
}

// 60 frames streaming 16-bit mono PCM at 44.1 kHz (3,675 frames a movie frame), each block one
// constant level, alternating in sign, so that what the device plays can be told from silence.
std::vector<uint8_t> StreamingMovie() {
    MovieBytes m(kFrames);
    const uint16_t perFrame = 44100 / 12;
    std::vector<uint8_t> head{0x3E, 0x3E};
    Le16(head, perFrame);
    m.Tag(45, head);  // SoundStreamHead2
    m.Show();
    for (int f = 1; f < kFrames; ++f) {
        std::vector<uint8_t> block;
        const int16_t level = f % 2 ? kStreamLevel : static_cast<int16_t>(-kStreamLevel);
        for (int i = 0; i < perFrame; ++i) Le16(block, static_cast<uint16_t>(level));
        m.Tag(19, block, true);  // SoundStreamBlock
        m.Show();
    }
    m.End();
    return m.Bytes();
}

class FlashHandlerThreads : public SoundChannelTest {
  protected:
    void SetUp() override {
        SoundChannelTest::SetUp();
        MakeDevice(44100, 2, 512);
    }
    void TearDown() override {
        StopDevice();
        CloseMovie();
        DisposeHandle(ref);
        SoundChannelTest::TearDown();
    }

    // A movie file of one Flash track whose one sample is the streaming movie, allowed to play.
    void MakeMovie() {
        ASSERT_EQ(VYNewFileURLDataRef(dir.Join("stream.mov").c_str(), &ref), kErrNone);
        ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &dh, &movie),
                  kErrNone);
        SetMovieTimeScale(movie, kScale);
        SInt32 plays = kFlashSecurityPlays;
        ASSERT_EQ(VYSetMovieProperty(movie, kFlashSecurityPropertyClass, kFlashSecurityPropertyID, 4, &plays),
                  kErrNone);
        Track track = NewMovieTrack(movie, 160 << 16, 120 << 16, 0x100);
        Media media = NewTrackMedia(track, kFlashMediaSubType, kScale, ref, FourCC("url "));
        ASSERT_NE(media, nullptr);
        const std::vector<uint8_t> swf = StreamingMovie();
        Handle desc = NewHandleClear(24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc), 24);
        StoreBE32(reinterpret_cast<UInt8*>(*desc) + 4, kFlashMediaSubType);
        StoreBE16(reinterpret_cast<UInt8*>(*desc) + 14, 1);
        Handle data = NewHandle(static_cast<Size>(swf.size()));
        std::memcpy(*data, swf.data(), swf.size());
        const TimeValue duration = kFrames * kFrameTime;
        ASSERT_EQ(BeginMediaEdits(media), kErrNone);
        ASSERT_EQ(AddMediaSample(media, data, 0, static_cast<UInt32>(swf.size()), duration, desc, 1, 0, nullptr),
                  kErrNone);
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, duration, 0x10000), kErrNone);
        DisposeHandle(data);
        DisposeHandle(desc);
        h = GetMediaHandler(media);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(MediaSetRate(h, 0x10000), kErrNone);
    }
    void CloseMovie() {
        if (dh) CloseMovieStorage(dh);
        dh = nullptr;
        DisposeMovie(movie);
        movie = nullptr;
        h = nullptr;
    }

    // The device stepped on its own thread, a tick of the engine's clock a step.
    void StartDevice() {
        device = std::thread([this] {
            while (!done.load()) {
                if (VYAudioDeviceStep(device_, 512) != kErrNone) ++stepErrors;
                gTicks += 1;
                ++steps;
            }
        });
    }
    void StopDevice() {
        done = true;
        if (device.joinable()) device.join();
    }
    // Waits (bounded) until the device has stepped n more times.
    bool DeviceSteps(int n) {
        const int until = steps.load() + n;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (steps.load() < until) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::yield();
        }
        return true;
    }
    VYStatus Idle(TimeValue t) {
        TimeRecord tr{};
        tr.value.lo = static_cast<uint32_t>(t);
        tr.scale = kScale;
        SInt32 out = 0;
        return MediaIdle(h, t, 0, &out, &tr);
    }
    FlashMediaGlobals* G() const { return static_cast<FlashMediaGlobals*>(GetComponentInstanceStorage(h)); }
    // Whether the device played anything but silence from sample `from` on.
    bool HeardSince(size_t from) {
        const std::vector<SInt16> played = sink_->Int16();
        for (size_t i = from; i < played.size(); ++i)
            if (played[i] != 0) return true;
        return false;
    }

    ScopedTempDir dir;
    Handle ref = nullptr;
    DataHandler dh = nullptr;
    Movie movie = nullptr;
    ComponentInstance h = nullptr;
    std::thread device;
    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    std::atomic<int> stepErrors{0};
};

TEST_F(FlashHandlerThreads, StreamSoundPlaysWhileTheHostIdlesJumpsSetsTheVolumeAndCloses) {
    // The mixer is made by the first idle, on this thread: its clock is the test's.
    flash::EngineTickScope ticks(TestTicks, nullptr);
    MakeMovie();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Idle(0), kErrNone);
    ASSERT_NE(G()->player, nullptr);
    StartDevice();

    // Forward through the first frames: the stream starts and reaches the device.
    for (TimeValue t = kFrameTime; t <= 4 * kFrameTime; t += kFrameTime) {
        ASSERT_EQ(Idle(t), kErrNone);
        ASSERT_TRUE(DeviceSteps(2));
    }
    ASSERT_TRUE(G()->player->mixer->deviceOpen);
    ASSERT_TRUE(DeviceSteps(20));
    EXPECT_TRUE(HeardSince(0));

    // Idles, jumps of the movie's time (the time base's jump callback, then a seek at the next
    // idle), volume and balance, with the device interleaving.
    const TimeValue jumps[] = {40 * kFrameTime, 3 * kFrameTime, 55 * kFrameTime, 10 * kFrameTime, 0, 30 * kFrameTime};
    TimeValue t = 4 * kFrameTime;
    for (int i = 0; i < 240; ++i) {
        if (i % 4 == 0) {
            ASSERT_TRUE(DeviceSteps(1));
        }
        switch (i % 8) {
            case 0:
            case 1:
            case 2:
                t = (t + kFrameTime / 2) % (kFrames * kFrameTime);
                break;
            case 3:
                t = jumps[(i / 8) % std::size(jumps)];
                SetMovieTimeValue(movie, t);
                break;
            case 4:
                ASSERT_EQ(MediaGSetVolume(h, static_cast<SInt16>((i * 37) % 0x140)), kErrNone);
                break;
            case 5:
                ASSERT_EQ(MediaSetSoundBalance(h, static_cast<SInt16>((i * 53) % 256 - 128)), kErrNone);
                break;
            case 6:
                ASSERT_EQ(MediaSetRate(h, i % 16 == 6 ? 0 : 0x10000), kErrNone);
                break;
            case 7:
                break;
        }
        ASSERT_EQ(Idle(t), kErrNone);
    }

    // Full volume, centred: the stream is heard again after all that.
    ASSERT_EQ(MediaSetRate(h, 0x10000), kErrNone);
    ASSERT_EQ(MediaGSetVolume(h, 0x100), kErrNone);
    ASSERT_EQ(MediaSetSoundBalance(h, 0), kErrNone);
    SetMovieTimeValue(movie, 0);
    ASSERT_EQ(Idle(0), kErrNone);
    ASSERT_TRUE(DeviceSteps(4));
    const size_t mark = sink_->Int16().size();
    for (t = kFrameTime; t <= 8 * kFrameTime; t += kFrameTime) {
        ASSERT_EQ(Idle(t), kErrNone);
        ASSERT_TRUE(DeviceSteps(2));
    }
    ASSERT_TRUE(DeviceSteps(20));
    EXPECT_TRUE(HeardSince(mark));
    SInt32 shown = -1;
    ASSERT_EQ(FlashMediaGetDisplayedFrameNumber(h, &shown), kErrNone);
    EXPECT_EQ(shown, 8);

    // Closed while the device goes on stepping: the player and its mixer go with nothing left to
    // call back into them.
    CloseMovie();
    ASSERT_TRUE(DeviceSteps(8));
    const size_t closed = sink_->Int16().size();
    ASSERT_TRUE(DeviceSteps(8));
    EXPECT_FALSE(HeardSince(closed));
    StopDevice();
    EXPECT_EQ(stepErrors.load(), 0);
}

}  // namespace
