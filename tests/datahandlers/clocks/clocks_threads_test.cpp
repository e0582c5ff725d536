// Clocks under concurrent use: callbacks disposed while their timers are due, the
// audio sample clock read while it is fed, and the audio-device clock closed while
// device notifications arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "datahandlers/clocks/audio_sample_clock.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/interfaces/clock_glue.h"
#include "host/settings/settings.h"
#include "host/core/status.h"
#include "tests/datahandlers/clocks/clock_test_support.h"

namespace {

using namespace clocktest;

// refCon carries the address of the shared counter. The add is atomic because the procedure may
// run on a thread other than the one that reads the total.
void Count(TimeBaseCallBack, RefConType refCon) {
    reinterpret_cast<std::atomic<int>*>(refCon)->fetch_add(1);
}

TEST(ClockThreads, CallBacksDisposedWhileTheirTimersAreDue) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const size_t live = LiveComponentInstanceCount();
    // The fixed seed repeats the same due offsets and pauses in each run; how the threads
    // interleave still varies.
    std::mt19937 random(7);
    std::atomic<int> runs{0};
    for (int round = 0; round < 30; ++round) {
        ClockedTimeBase t(kMicrosecondClockSubType, 1000000);
        std::vector<TimeBaseCallBack> cbs;
        for (int i = 0; i < 24; ++i) {
            // Over 24 callbacks, i % 3 gives eight of each kind per round: interrupt, interrupt
            // with deferred task, and neither.
            static const UInt16 kinds[] = {kCallBackAtInterrupt,
                                           kCallBackAtInterrupt | kCallBackAtDeferredTask, 0};
            TimeBaseCallBack cb = NewCallBack(t.tb, SInt16(kCallBackAtTime | kinds[i % 3]));
            ASSERT_NE(cb, nullptr);
            // Due 0 to 1999 microseconds ahead. The pause before disposal is drawn from the same
            // range, so a round tends to catch some callbacks fired, some firing and some still
            // waiting.
            const SInt32 due = SInt32(Now(t.tb, 1000000) + SInt64(random() % 2000));
            ASSERT_EQ(
                CallMeWhen(cb, Count, reinterpret_cast<RefConType>(&runs), kTriggerTimeFwd, due, 1000000),
                kErrNone);
            cbs.push_back(cb);
        }
        // Another thread moves the time base while this one disposes.
        std::atomic<bool> stop{false};
        // The rate flips between 1 and 2, and each fifth pass sets the time back by 500
        // microseconds, so armed callbacks keep changing their due moment. The thread uses t by
        // reference and has to be joined before the time base goes.
        std::thread mover([&] {
            for (int k = 0; !stop; ++k) {
                SetTimeBaseRate(t.tb, k % 2 ? 0x10000 : 0x20000);
                if (k % 5 == 0) SetTimeBaseValue(t.tb, Now(t.tb, 1000000) - 500, 1000000);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        // Odd rounds dispose the callbacks while the mover still runs. Even rounds dispose the
        // time base itself, so there the mover must have ended first.
        if (round % 2) {
            for (TimeBaseCallBack cb : cbs)
                DisposeCallBack(cb);
            stop = true;
            mover.join();
        } else {
            stop = true;
            mover.join();
            // The time base goes first: it cancels what is still due.
            DisposeTimeBase(t.tb);
            // The destructor disposes whatever tb holds; clearing it keeps the same time base from
            // being disposed twice.
            t.tb = nullptr;
            for (TimeBaseCallBack cb : cbs)
                DisposeCallBack(cb);
        }
    }
    // The exact number depends on scheduling, so the test asks just that some of the 720 callbacks
    // ran before their disposal.
    EXPECT_GT(runs.load(), 0);
    EXPECT_EQ(MicroClockPendingFreeCount(), 0u);
    EXPECT_EQ(LiveComponentInstanceCount(), live);
}

TEST(ClockThreads, AudioSampleClockReadWhileFed) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    for (bool newer : {true, false}) {
        SCOPED_TRACE(newer ? "newer algorithm" : "older algorithm");
        // The key is set before the open and removed right after it, so the clock has to pick its
        // algorithm while it opens.
        VYSetDebugKey(nullptr, "AudioContextNewClockSync", newer ? "1" : "0");
        // Swallows whatever the open prints; the captured text is dropped.
        testing::internal::CaptureStdout();
        ComponentInstance clock = nullptr;
        ASSERT_EQ(OpenAComponent(FindClock(kAudioSampleClockSubType), &clock), kErrNone);
        testing::internal::GetCapturedStdout();
        VYRemoveDebugKey(nullptr, "AudioContextNewClockSync");
        AudioSampleClockFastDispatch fast{};
        ASSERT_EQ(CallComponent(clock, kClockGetFastDispatchInfoSelect, &fast), kErrNone);
        std::atomic<bool> stop{false};
        // The feeder calls through the dispatch record instead of CallComponent, while the main
        // thread reads through the component call. It restarts the clock after each 500 updates (i
        // = 499, 999 and so on). It must be joined before the clock closes.
        std::thread render([&] {
            for (int i = 0; !stop; ++i) {
                fast.update(fast.clock, 512, 44100, nullptr);
                if (i % 500 == 499) fast.restart(fast.clock);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        UInt64 last = 0;
        bool backwards = false;
        const UInt64 end = Microseconds() + 300000;
        while (Microseconds() < end) {
            TimeRecord t{};
            ASSERT_EQ(ClockGetTime(clock, &t), kErrNone);
            const UInt64 v = UInt64(WideToInt64(t.value));
            // One step back is remembered for the rest of the loop. With the newer algorithm it is
            // not judged; there the loop checks that reads keep succeeding.
            if (v < last) backwards = true;
            last = v;
        }
        stop = true;
        render.join();
        if (!newer) {
            EXPECT_FALSE(backwards);  // the older algorithm never answers less
        }
        EXPECT_EQ(CloseComponent(clock), kErrNone);
    }
}

TEST(ClockThreads, SonorelDeviceClockClosedWhileNotificationsArrive) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    VYAudioResetDevices();
    const SonorelDeviceID a = VYAudioAddDevice("threads-a", 44100);
    const SonorelDeviceID b = VYAudioAddDevice("threads-b", 48000);
    std::atomic<bool> stop{false};
    std::thread devices([&] {
        // Passes 0 to 3 start b, start a, stop b, stop a, so both devices keep changing state
        // while the default output moves between them.
        for (int i = 0; !stop; ++i) {
            VYAudioDeviceSetRunning(i % 2 ? a : b, i % 4 < 2);
            VYAudioSetDefaultOutputDevice(i % 3 ? a : b);
            if (i % 7 == 0) VYAudioDeviceSetNominalSampleRate(a, i % 2 ? 44100 : 48000);
        }
    });
    BKStringRef uid = BKStringCreateWithCString(nullptr, "threads-b", kBKStringEncodingUTF8);
    for (int round = 0; round < 60; ++round) {
        ComponentInstance clock = nullptr;
        ASSERT_EQ(OpenAComponent(FindClock(kSonorelClockSubType), &clock), kErrNone);
        // Odd rounds name threads-b and even rounds pass null.
        CallComponent(clock, kClockSetAudioDeviceUIDSelect, round % 2 ? uid : nullptr);
        TimeRecord t{};
        EXPECT_EQ(ClockGetTime(clock, &t), kErrNone);
        // Each third round also switches the device on an open clock: round 0 goes from null to
        // threads-b, round 3 from threads-b to null.
        if (round % 3 == 0) CallComponent(clock, kClockSetAudioDeviceUIDSelect, round % 2 ? nullptr : uid);
        EXPECT_EQ(CloseComponent(clock), kErrNone);
    }
    stop = true;
    devices.join();
    // Created by this test, so released here, after the last clock that was given it has closed.
    BKRelease(uid);
    VYAudioResetDevices();
}

}  // namespace
