// Sound channels under threads: completions chaining sounds on the callback thread while
// another thread flushes, quiets, changes the rate and volume and reads the status, the device
// stepped on a third; the channel's clock driving a time base whose callbacks fire on the
// host's callback thread while compressed sounds are queued from another; and a channel
// disposed from its own callback.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/timebase/timebase.h"
#include "tests/host/sound/sound_channel_fixture.h"

namespace {

TEST_F(SoundChannelTest, CallbacksFlushesRatesAndStatusTogether) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 2, 64));
    std::vector<UInt8> data(2 * 2 * 50, 0x11);
    // Enough sounds that the chain never runs out while the test steps.
    std::vector<SndExtendedScheduledSoundHeader> headers(
        4000, Header(data.data(), 50, 2, 16, 8000, kSndExtendedEncode, 0));
    Chain chain;
    chain.headers = &headers;
    gChain = &chain;
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, ChainCallBack));
    ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) {
            const SndCommand cmds[] = {{kSndRateMultiplierCmd, 0, (i & 1) ? 0x20000 : 0x10000},
                                       {kSndVolumeCmd, 0, 0x00800100},
                                       {kSndFlushCmd, 0, 0},
                                       {kSndQuietCmd, 0, 0}};
            SndDoImmediate(channel, &cmds[i % 4]);
            SCStatus status{};
            SndChannelStatus(channel, sizeof status, &status);
            // A sound queued from this thread too, as an idle call restarts a dry channel.
            if (i % 16 == 0) {
                const SndCommand play{kSndScheduledSoundCmd, kSndScheduledSoundParam,
                                      reinterpret_cast<intptr_t>(&headers[0])};
                SndDoImmediate(channel, &play);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    stop = true;
    other.join();
    // Whatever the other thread left, the channel plays on: a sound queued now completes.
    const SndCommand quiet{kSndQuietCmd, 0, 0}, flush{kSndFlushCmd, 0, 0};
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &flush));
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &quiet));
    chain.next = headers.size();  // no more chaining
    const int before = chain.completions.load();
    ASSERT_EQ(kErrNone, Play(channel, &headers[0]));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    EXPECT_EQ(before + 1, chain.completions.load());
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
}

std::atomic<int> gClockCallbacks{0};
void OnClockTime(TimeBaseCallBack cb, RefConType) {
    ++gClockCallbacks;
    // Again a little later on the clock.
    TimeRecord now{};
    GetTimeBaseTime(GetCallBackTimeBase(cb), 8000, &now);
    CallMeWhen(cb, OnClockTime, 0, kTriggerTimeFwd, static_cast<SInt32>(WideToInt64(now.value)) + 100, 8000);
}

TEST_F(SoundChannelTest, ClockCallbacksAndCompressedSoundsTogether) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 1, 64));
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, nullptr));
    const SndCommand make{kSndClockComponentCmd, 1, 0};
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &make));
    ComponentInstance clock = nullptr;
    const SndCommand get{kSndGetClockComponentCmd, 0, reinterpret_cast<intptr_t>(&clock)};
    ASSERT_EQ(kErrNone, SndDoImmediate(channel, &get));
    ASSERT_NE(nullptr, clock);
    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    SetTimeBaseMasterClock(tb, clock, nullptr);
    SetTimeBaseValue(tb, 0, 8000);
    SetTimeBaseRate(tb, 0x10000);
    gClockCallbacks = 0;
    TimeBaseCallBack cb = NewCallBack(tb, kCallBackAtTime);
    ASSERT_NE(nullptr, cb);
    ASSERT_EQ(kErrNone, CallMeWhen(cb, OnClockTime, 0, kTriggerTimeFwd, 100, 8000));
    std::vector<UInt8> packets(34 * 8, 0x5A);  // IMA 4:1, mono
    std::atomic<bool> stop{false};
    std::thread other([&] {
        for (int i = 0; !stop.load(); ++i) {
            SndExtendedScheduledSoundHeader h =
                Header(packets.data(), 8, 1, 16, 8000, kSndCompressedEncode, FourCC("ima4"));
            h.scheduled.flags = (i & 1) ? kScheduledSoundPlayAtStart : 0;
            h.scheduled.startTime =
                TimeRecord{Int64ToWide(GetTimeBaseTime(tb, 8000, nullptr) + 50), 8000, nullptr};
            Play(channel, &h);
            if (i % 8 == 7) {
                const SndCommand flush{kSndFlushCmd, 0, 0};
                SndDoImmediate(channel, &flush);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    stop = true;
    other.join();
    EXPECT_EQ(300 * 64, GetTimeBaseTime(tb, 8000, nullptr));
    // The callbacks the steps made due fire on the callback thread: wait (boundedly) for some.
    for (int i = 0; i < 200 && gClockCallbacks.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(gClockCallbacks.load(), 0);
    DisposeCallBack(cb);
    ASSERT_EQ(kErrNone, SndDisposeChannel(channel, true));
    DisposeTimeBase(tb);
}

std::atomic<int> gDisposed{0};
void DisposeFromCallback(SndChannelPtr c, SndCommand*) {
    ++gDisposed;
    SndDisposeChannel(c, true);
}

TEST_F(SoundChannelTest, AChannelDisposedFromItsOwnCallbackIsFreedByIt) {
    ASSERT_NO_FATAL_FAILURE(MakeDevice(8000, 1, 64));
    std::vector<UInt8> data(100, 0x80);
    SndExtendedScheduledSoundHeader h = Header(data.data(), 100, 1, 8, 8000, kSndExtendedEncode, 0);
    SndChannelPtr channel = nullptr;
    ASSERT_EQ(kErrNone, VYSndNewChannel(&channel, 5, 0, DisposeFromCallback));
    ASSERT_EQ(kErrNone, Play(channel, &h));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(64));
    EXPECT_EQ(1, gDisposed.load());
    // The device plays on without the channel.
    ASSERT_NO_FATAL_FAILURE(Step(64));
}

}  // namespace
