// The sound channel over a driver that runs by itself: its interrupt and completion routines on the
// driver's I/O thread against idle, pause, resume and stop on the test's thread. Whatever the machine's
// speed, every block handed to the grabber follows the one before it in sample time, and after a stop
// nothing more is written. A driver without play-through is played through a sound channel from the
// deferred tasks: the default output device hears its tone while the channel previews.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "SeqGrab/sound/sg_sound.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/components/component_kit.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/sound/sound_input.h"

namespace {

struct Seen {
    std::mutex mutex;
    SGChannel sound = nullptr;
    std::vector<std::pair<TimeValue, int32_t>> blocks;  // time and size of each block written
};

VYStatus Proc(SGChannel channel, Ptr, int32_t size, int32_t*, int32_t, TimeValue time, int16_t type, RefConType refCon) {
    auto* s = reinterpret_cast<Seen*>(refCon);
    std::lock_guard lock(s->mutex);
    if (channel == s->sound && type != kSGWriteReserve) s->blocks.push_back({time, size});
    return kErrNone;
}

// Idles for about `ms` milliseconds.
void IdleFor(ComponentInstance grabber, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(SoundChannelThreads, RoutinesAgainstIdlePauseAndStop) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // 10 ms device buffers; buffers of 1/16 s rounded to whole device buffers (7 of them, 560 frames).
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@8000/1,buffer=80"), kErrNone);
    ComponentInstance grabber = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber), kErrNone);
    ASSERT_EQ(StatusOf(SGInitialize(grabber)), kErrNone);
    Seen seen;
    ASSERT_EQ(StatusOf(SGSetDataRef(grabber, nullptr, 0, kSGOutputDontMakeMovie)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetDataProc(grabber, &Proc, reinterpret_cast<RefConType>(&seen))), kErrNone);
    SGChannel sound = nullptr;
    ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &sound)), kErrNone);
    {
        std::lock_guard lock(seen.mutex);
        seen.sound = sound;
    }
    ASSERT_EQ(StatusOf(SGSetChannelUsage(sound, kSGUsageRecord | kSGUsagePlayDuringRecord)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetSoundRecordChunkSize(sound, -0x1000)), kErrNone);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        IdleFor(grabber, 150);
        ASSERT_EQ(StatusOf(SGPause(grabber, 1)), kErrNone);
        IdleFor(grabber, 30);
        ASSERT_EQ(StatusOf(SGPause(grabber, 0)), kErrNone);
        IdleFor(grabber, 150);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        size_t count = 0;
        {
            std::lock_guard lock(seen.mutex);
            TimeValue expected = 0;
            for (const auto& [time, size] : seen.blocks) {
                EXPECT_EQ(time, expected);
                EXPECT_EQ(size % 2, 0);
                expected += size / 2;
            }
            count = seen.blocks.size();
        }
        // Stopped: nothing more arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        {
            std::lock_guard lock(seen.mutex);
            EXPECT_EQ(seen.blocks.size(), count);
            seen.blocks.clear();
        }
    }
    SGDisposeChannel(grabber, sound);
    CloseComponent(grabber);
    VYRemoveVirtualSoundInputs();
}

// What the default output device plays: the loudest sample so far.
struct Loudest : AudioCaptureSink {
    std::atomic<float> peak{0};
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        float p = peak.load();
        for (size_t i = 0; i < static_cast<size_t>(frames) * channels; ++i) p = std::max(p, std::fabs(interleaved[i]));
        peak.store(p);
    }
};

TEST(SoundChannelThreads, SoftwarePlayThroughHeardWhilePreviewing) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@22254.5454/1,buffer=1024,thru=0"), kErrNone);
    SonorelDeviceID output = 0;
    UInt32 size = sizeof output;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &output), kErrNone);
    auto sink = std::make_shared<Loudest>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(output, sink), kErrNone);
    ComponentInstance grabber = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber), kErrNone);
    ASSERT_EQ(StatusOf(SGInitialize(grabber)), kErrNone);
    SGChannel sound = nullptr;
    ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &sound)), kErrNone);
    ASSERT_EQ(StatusOf(SGSetChannelUsage(sound, kSGUsagePreview)), kErrNone);
    ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
    // The tone's amplitude is 0.5; wait (bounded) until the device has played some of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink->peak.load() < 0.25f && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(sink->peak.load(), 0.25f);
    // Pause and resume while it plays, then stop: quiet, nothing left queued.
    ASSERT_EQ(StatusOf(SGPause(grabber, 1)), kErrNone);
    ASSERT_EQ(StatusOf(SGPause(grabber, 0)), kErrNone);
    IdleFor(grabber, 50);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    SGDisposeChannel(grabber, sound);
    CloseComponent(grabber);
    VYAudioDeviceSetCaptureSink(output, nullptr);
    VYRemoveVirtualSoundInputs();
}

}  // namespace
