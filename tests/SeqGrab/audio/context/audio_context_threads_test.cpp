// The audio capture contexts across threads: the ring filled on a device's I/O thread while clients read
// it, the play-through mixer rebuilt while the device renders, device notices during uninitialization and
// finalization racing notices. Devices are stepped by hand from a thread of the test; no wait here is on
// wall time except the bounds that end a test that hangs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "tests/support/sg_audio_clients.h"

namespace {

using namespace sg_audio_test;

// Drives capture and play-through contexts from two sides at once: a second thread steps a virtual
// device or changes its properties while the test's thread starts, reads, uninitializes or
// destroys contexts. Counting feeds a numbered ramp per channel, so a lost, repeated or swapped
// frame shows up as a wrong value. The two sides meet in atomics: running totals that pace the
// other side, and flags that end its loop. Devices are put in hand-stepped mode before a context
// starts, and a stepping thread is joined before the final results are judged.
struct Counting : VYAudioInput {
    explicit Counting(UInt32 channels) : channels(channels) {}
    UInt32 Channels() const override { return channels; }
    void Read(float* out, UInt32 frames) override {
        // With two channels, frame 5 is written as 5 and 100005. The ramp wraps at 65536, which
        // keeps the values well under 2^24, where a float still holds every integer exactly, so
        // readers may compare with equality.
        for (UInt32 i = 0; i < frames; ++i, ++next)
            for (UInt32 c = 0; c < channels; ++c)
                out[static_cast<size_t>(i) * channels + c] = static_cast<float>(c * 100000 + (next % 65536));
    }
    UInt32 channels;
    // Kept across calls, so the ramp runs on from one device buffer to the next.
    UInt64 next = 0;
};

using ContextThreads = ContextTest;

TEST_F(ContextThreads, RingFilledOnTheIOThreadWhileClientsRead) {
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 2, std::make_shared<Counting>(2));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, 256), kErrNone);
    int grabberA = 0, grabberB = 0;
    ContextClient a("mic", &grabberA, true), b("mic", &grabberB, true);
    // Client b takes only the device's second channel. That is why it is read below with one
    // channel and expected at 100000 plus the frame number.
    ASSERT_EQ(b.SetMap({1}), kErrNone);
    static std::atomic<UInt32> procCalls{0};
    // The counter is static because Proc::Call cannot capture a local; it is cleared here so that
    // a repeated run in one process starts from zero.
    procCalls = 0;
    struct Proc {
        static void Call(VYSGAudioContext, void*, UInt32, UInt32, const AudioTimeStamp*, UInt32 frames,
                         const AudioBufferList* list) {
            EXPECT_EQ(frames, 256u);
            EXPECT_EQ(list->mNumberBuffers, 2u);
            procCalls.fetch_add(1);
        }
    };
    VYSGAudioContextInputCallback cb{Proc::Call, nullptr};
    // Set before the start, so the first buffer is counted too: 96000 frames in buffers of 256
    // must give exactly 375 calls.
    ASSERT_EQ(a.Set(kVYSGAudioContextPropertyInputCallback, cb), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(a.context), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);

    constexpr UInt64 kTotal = 48000 * 2;
    constexpr UInt64 kLead = 8192;  // well inside the ring's half second: no overrun
    std::atomic<UInt64> readA{0}, readB{0};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        UInt64 stepped = 0;
        for (int spins = 0; stepped < kTotal && spins < 20000000 && !failed; ++spins) {
            // The slower client sets the pace, so neither is overrun. The last step is already
            // counted in stepped here, so the totals read cannot exceed it and the unsigned
            // difference does not wrap. One more step may follow a lead just under 8192, which
            // bounds it below 8448 frames.
            if (stepped - std::min(readA.load(), readB.load()) >= kLead) {
                std::this_thread::yield();
                continue;
            }
            if (VYAudioDeviceStep(mic, 256) != kErrNone) failed = true;
            stepped += 256;
        }
    });
    // Both clients are read on this thread, each through its own context (their messages are serialized
    // by the state's mutex; the ring is not).
    UInt64 expectA = 0, expectB = 0;
    // Yields count as spins as well, so a stalled side runs out of turns and the totals checked
    // after the join fail instead of the test hanging.
    for (int spins = 0; (expectA < kTotal || expectB < kTotal) && spins < 20000000 && !failed; ++spins) {
        bool any = false;
        for (ContextClient* c : {&a, &b}) {
            const bool isA = c == &a;
            UInt64& expect = isA ? expectA : expectB;
            const UInt32 n = c->Frames();
            if (n == 0) continue;
            any = true;
            std::vector<std::vector<float>> got;
            if (c->Read(n, isA ? 2 : 1, &got) != kErrNone) {
                // Failure goes through the flag, not a returning assertion: leaving the function
                // here would destroy a thread that is still joinable, which terminates the
                // process. The flag also stops the writer.
                failed = true;
                break;
            }
            for (UInt32 i = 0; i < n; ++i) {
                const float want = static_cast<float>((expect + i) % 65536);
                if ((isA && (got[0][i] != want || got[1][i] != 100000 + want)) || (!isA && got[0][i] != 100000 + want)) {
                    ADD_FAILURE() << (isA ? "a" : "b") << " frame " << expect + i;
                    failed = true;
                    break;
                }
            }
            // Published only after the frames were copied out and compared, so the writer never
            // counts unread frames as free room.
            expect += n;
            (isA ? readA : readB).store(expect);
        }
        if (!any) std::this_thread::yield();
    }
    writer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(expectA, kTotal);
    EXPECT_EQ(expectB, kTotal);
    EXPECT_EQ(procCalls.load(), kTotal / 256);
    // Starts at 1 so that a getter that writes nothing cannot pass as "no overruns".
    UInt32 overruns = 1;
    ASSERT_EQ(a.Get(kVYSGAudioContextPropertyOverruns, &overruns), kErrNone);
    EXPECT_EQ(overruns, 0u);
}

TEST_F(ContextThreads, MixerRebuiltWhileTheDeviceRenders) {
    const SonorelDeviceID out = VYAudioAddDevice("out", 48000);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(out, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(out, 128), kErrNone);
    auto sink = std::make_shared<Sink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(out, sink), kErrNone);
    int grabberA = 0, grabberB = 0;
    // Each source is silent on the other's channel, so the mix tells who is in it: 0.25 + 0 on the
    // left, 0 + 0.5 on the right. Constant signals make the check independent of where in the
    // source a render falls.
    SignalSource left{{std::vector<float>(64, 0.25f), std::vector<float>(64, 0.0f)}};
    SignalSource right{{std::vector<float>(64, 0.0f), std::vector<float>(64, 0.5f)}};
    ContextClient a("out", &grabberA, false), b("out", &grabberB, false);
    ASSERT_EQ(a.Set(kVYSGAudioContextPropertyOutputRender, left.Record(48000)), kErrNone);
    ASSERT_EQ(b.Set(kVYSGAudioContextPropertyOutputRender, right.Record(48000)), kErrNone);
    ASSERT_EQ(VYSGAudioContextStart(a.context), kErrNone);
    std::atomic<bool> stop{false};
    std::atomic<UInt64> steps{0};
    std::thread stepper([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            VYAudioDeviceStep(out, 128);
            // Counted after the step returns, so steps is the number of finished renders.
            steps.fetch_add(1);
        }
    });
    // B joins, leaves and joins again while A plays: each time a mixer is built and swapped in.
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);
        ASSERT_EQ(VYSGAudioContextStop(b.context), kErrNone);
        // Uninitializing sends the next start through initialization again; no explicit initialize
        // call is made, so the start has to do it.
        ASSERT_EQ(VYSGAudioContextUninitialize(b.context), kErrNone);
    }
    ASSERT_EQ(VYSGAudioContextStart(b.context), kErrNone);
    // Wait (bounded) for some renders with both clients in the mix.
    sink->Take();
    const UInt64 from = steps.load();
    for (int i = 0; i < 100000 && steps.load() < from + 20; ++i) std::this_thread::yield();
    stop = true;
    // Joined before the sink is taken again, so no render is still adding samples.
    stepper.join();
    const std::vector<float> played = sink->Take();
    // Four stereo buffers of 128 frames, 1024 floats, are enough here. The wait above aims at 20
    // steps but may give up sooner.
    ASSERT_GE(played.size(), 2u * 128 * 4);
    // The last buffers have both: 0.25 on the left and 0.5 on the right.
    const size_t last = played.size() - 2;
    EXPECT_FLOAT_EQ(played[last], 0.25f);
    EXPECT_FLOAT_EQ(played[last + 1], 0.5f);
}

TEST_F(ContextThreads, DeviceNoticesDuringUninitialization) {
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 1, std::make_shared<Counting>(1));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    int grabber = 0;
    ContextClient in("mic", &grabber, true);
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (UInt32 i = 0; i < 400 && !stop; ++i) {
            // Cycles through 64, 128, 192 and 256 frames, so consecutive calls differ and the
            // context keeps having a new size to follow.
            VYAudioDeviceSetBufferFrameSize(mic, 64 + 64 * (i % 4));
            VYAudioDeviceStep(mic, 256);
        }
    });
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        // The count is not checked, since it depends on timing; the call is there to touch the
        // context while sizes change.
        in.Frames();
        EXPECT_EQ(VYSGAudioContextUninitialize(in.context), kErrNone);
    }
    stop = true;
    // First the join, then the wait: once no further change can be made, draining the
    // notifications leaves the context with the final size.
    changer.join();
    VYAudioWaitForNotifications();
    // Still usable: the buffer size it follows is the device's last.
    UInt32 frames = 0, device = 0, size = sizeof device;
    ASSERT_EQ(AudioDeviceGetProperty(mic, 0, true, kSonorelDevicePropertyBufferFrameSize, &size, &device), kErrNone);
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyBufferFrames, &frames), kErrNone);
    EXPECT_EQ(frames, device);
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, device), kErrNone);
    EXPECT_EQ(in.Frames(), device);
}

TEST_F(ContextThreads, FinalizationRacesNotices) {
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 1, std::make_shared<Counting>(1));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    std::atomic<bool> stop{false};
    std::thread noticer([&] {
        const SInt32 me = getpid(), none = -1;
        for (int i = 0; i < 2000 && !stop; ++i) {
            // Even passes take hog mode for this process and odd ones release it, so the property
            // keeps changing value.
            SonorelDeviceSetProperty(mic, 0, false, kSonorelDevicePropertyHogMode, sizeof(SInt32), i % 2 ? &none : &me);
            // Every fiftieth pass adds and removes a device under a fresh name (x0, x50, x100),
            // which changes the device list that the second listener watches.
            if (i % 50 == 0) VYAudioRemoveDevice(VYAudioAddDevice(("x" + std::to_string(i)).c_str(), 48000));
        }
    });
    static std::atomic<UInt32> heard{0};
    struct L {
        static void Call(VYSGAudioContext, UInt32, UInt32, void*) { heard.fetch_add(1); }
    };
    int grabber = 0;
    for (int i = 0; i < 200; ++i) {
        ContextClient in("mic", &grabber, true);
        ASSERT_EQ(in.created, kErrNone);
        for (UInt32 id : {kVYSGAudioContextPropertyHogMode, kVYSGAudioContextPropertyDevices})
            ASSERT_EQ(VYSGAudioContextAddPropertyListener(in.context, kVYSGAudioContextPropertyClass, id, L::Call, nullptr),
                      kErrNone);
        EXPECT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    }  // each context ends here, its last client gone, while notices come
    stop = true;
    noticer.join();
    VYAudioWaitForNotifications();
    // The count is reported, not asserted, because how many notices arrive before a context ends
    // depends on scheduling. The test passes by getting here without a crash or a hang.
    SUCCEED() << heard.load() << " notices heard";
}

TEST_F(ContextThreads, FilledNodesWakeTheClientThread) {
    const SonorelDeviceID mic = VYAudioAddInputDevice("mic", 48000, 1, std::make_shared<Counting>(1));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
    VYAudioWaitForNotifications();
    static std::atomic<int> wakes{0};
    wakes = 0;
    struct Worker {
        static SInt32 Entry(VYThread self) {
            while (!VYThreadWasKilled(self, false))
                if (VYThreadWaitSignal(self, 0.5) == 0) wakes.fetch_add(1);
            return 0;
        }
    };
    VYThread worker = nullptr;
    ASSERT_EQ(VYThreadCreate(Worker::Entry, nullptr, 0, &worker), kErrNone);
    int grabber = 0;
    {
        ContextClient in("mic", &grabber, true);
        ASSERT_EQ(in.Set(kVYSGAudioContextPropertyClientThread, worker), kErrNone);
        VYThread back = nullptr;
        ASSERT_EQ(in.Get(kVYSGAudioContextPropertyClientThread, &back), kErrNone);
        EXPECT_EQ(back, worker);
        ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        ASSERT_EQ(VYAudioDeviceStep(mic, 2048), kErrNone);
        // The wrapper starts with one wake-up pending; a signal from the I/O thread gives at least one more.
        for (int i = 0; i < 5000 && wakes.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_GE(wakes.load(), 2);
        EXPECT_EQ(in.Frames(), 2048u);
    }
    // Killed only after the block above has ended the context that names this worker as its client
    // thread, so the context cannot signal a thread that is gone.
    ASSERT_EQ(VYThreadKill(&worker, nullptr, nullptr), kErrNone);
}

}  // namespace
