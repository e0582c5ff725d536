// An audio capture context over a sound input driver across threads: a thread of the test steps the
// driver (its interrupt routine fills the ring there) while the test's own thread reads the ring, then
// stops the recording with the driver still stepping. The clock is stepped with the driver.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/sound/sound_input.h"
#include "tests/support/sg_audio_clients.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using namespace sg_audio_test;

std::atomic<UInt64> gNow{1'000'000'000};
UInt64 TestClock() {
    return gNow.load();
}

using SoundMgrContextThreads = ContextTest;

TEST_F(SoundMgrContextThreads, ReadsRaceTheInterruptAndTheStopRacesTheDriver) {
    const std::string file = TestDataPath("/audio/capture_s16_1ch.wav");
    ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(file) + " -f s16be -");
    ASSERT_EQ(r.status, 0);
    const std::vector<unsigned char> want(r.out.begin(), r.out.end());
    const size_t fileFrames = want.size() / 2;
    VYRemoveVirtualSoundInputs();
    VYSGSoundMgrContextSetClockForTesting(TestClock);
    SInt16 driver = 0;
    std::string spec = "classic:file:";
    spec.append(file).append(",stepped=1,buffer=512");
    ASSERT_EQ(VYAddVirtualSoundInput(spec, &driver), kErrNone);
    int grabber = 0;
    ContextClient in("sinp.vsin.brnk", &grabber, true);
    ASSERT_EQ(in.created, kErrNone);
    AudioStreamBasicDescription format{};
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyFormat, &format), kErrNone);
    const Float64 rate = format.mSampleRate;
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);

    std::atomic<bool> done{false};
    std::atomic<UInt64> stepped{0};
    std::atomic<UInt64> read{0};
    std::thread stepper([&] {
        while (!done.load() && stepped.load() < 400000) {
            // Well inside the ring's half second, so nothing is overrun.
            if (stepped.load() > read.load() + 8192) {
                std::this_thread::yield();
                continue;
            }
            gNow.fetch_add(static_cast<UInt64>(300 / rate * 1e9));
            if (VYSoundInputStep(driver, 300) != kErrNone) break;
            stepped.fetch_add(300);
            std::this_thread::yield();
        }
    });
    std::vector<std::vector<float>> all;
    // Read while the driver steps, then stop it while it still steps.
    while (stepped.load() < 100000) {
        ASSERT_EQ(in.Drain(1, &all), kErrNone);
        read.store(all[0].size());
    }
    EXPECT_EQ(VYSGAudioContextStop(in.context), kErrNone);
    ASSERT_EQ(in.Drain(1, &all), kErrNone);
    read.store(all[0].size());
    done.store(true);
    stepper.join();
    ASSERT_EQ(in.Drain(1, &all), kErrNone);
    ASSERT_GE(all[0].size(), 90000u);
    EXPECT_LE(all[0].size(), stepped.load());
    // What was read is the file, frame for frame (and silence after its end).
    for (size_t i = 0; i < all[0].size(); ++i)
        ASSERT_EQ(all[0][i],
                  i < fileFrames ? static_cast<SInt16>(want[2 * i] << 8 | want[2 * i + 1]) / 32768.0f : 0.0f)
            << i;
    in.Dispose();
    VYSGSoundMgrContextSetClockForTesting(nullptr);
    VYRemoveVirtualSoundInputs();
}

}  // namespace
