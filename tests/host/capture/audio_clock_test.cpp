// Audio input devices on the capture clock: stepping the clock renders exactly the frames that became due.
#include <gtest/gtest.h>

#include <atomic>

#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/capture/audio_clock.h"
#include "host/capture/capture_clock.h"

namespace {

// Totals kept for one running proc. Its address goes to the device as the client pointer, so it
// must stay alive until the proc is destroyed.
struct Counter {
    std::atomic<UInt64> frames{0};
    std::atomic<UInt64> impulses{0};
    std::atomic<Float64> nextSample{-1};  // -1 before the first buffer
    std::atomic<bool> contiguous{true};
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp* inTime,
                         AudioBufferList*, const AudioTimeStamp*, void* client) {
        auto* c = static_cast<Counter*>(client);
        // Bytes become samples here; the device has one channel, so samples and frames are the
        // same count.
        const UInt32 n = in->mBuffers[0].mDataByteSize / sizeof(float);
        const auto* p = static_cast<const float*>(in->mBuffers[0].mData);
        for (UInt32 i = 0; i < n; ++i)
            if (p[i] != 0) ++c->impulses;
        // Each buffer must start at the sample where the last one ended. The first has nothing to
        // compare with and is let through by the -1.
        if (c->nextSample.load() >= 0 && inTime->mSampleTime != c->nextSample.load()) c->contiguous = false;
        c->nextSample = inTime->mSampleTime + n;
        c->frames += n;
        return kErrNone;
    }
};

TEST(CaptureClockAudio, TenSecondsOfStepsGiveExactlyTheirFrames) {
    VYAudioResetDevices();
    const SonorelDeviceID device = VYAudioAddInputDevice("mic", 48000, 1, VYMakeImpulseInput(4800, 1));
    ASSERT_NE(device, 0u);
    ASSERT_EQ(VYCaptureClockFollowAudioDevice(device), kErrNone);
    EXPECT_TRUE(VYAudioDeviceIsHandStepped(device));
    Counter c;
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Counter::Proc, &c, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, proc), kErrNone);
    // Steps that are not whole frames (1/30 s) carry their fraction over to the next.
    SInt64 moved = 0;
    for (int i = 0; i < 299; ++i) {
        // The target comes from the whole elapsed time, so rounding never adds up: the targets
        // 33333, 66666 and 100000 give steps of 33333, 33333 and 33334 us.
        const SInt64 to = (i + 1) * 10'000'000LL / 300;
        VYCaptureClockStep(to - moved);
        moved = to;
    }
    EXPECT_EQ(c.frames.load(), 478399u);  // floor(9966666 us x 48 kHz)
    VYCaptureClockStep(10'000'000 - moved);
    EXPECT_EQ(c.frames.load(), 480000u);
    // One impulse every 4800 frames: 480000 / 4800 = 100.
    EXPECT_EQ(c.impulses.load(), 100u);
    EXPECT_TRUE(c.contiguous.load());
    VYCaptureClockUnfollowAudioDevice(device);
    // A device that no longer follows the clock renders nothing, even for a full second.
    VYCaptureClockStep(1'000'000);
    EXPECT_EQ(c.frames.load(), 480000u);
    SonorelDeviceDestroyIOProcID(device, proc);
    VYAudioResetDevices();
}

}  // namespace
