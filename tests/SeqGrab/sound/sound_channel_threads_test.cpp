// The sound channel over a driver that runs by itself: its interrupt and completion routines on the
// driver's I/O thread against idle, pause, resume and stop on the test's thread. Whatever the machine's
// speed, every block handed to the grabber follows the one before it in sample time, and after a stop
// nothing more is written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "SeqGrab/sound/sg_sound.h"
#include "bundle/bundle.h"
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

}  // namespace
