// Sound input drivers running by themselves: the routines run on the driver's I/O thread while another
// thread pauses, resumes, reads the status, changes settings and stops; once a stop returns nothing of
// the recording runs again, also when the stop comes from the recording's own completion.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/sound/sound_input.h"

namespace {

struct Counts {
    std::atomic<int> interrupts{0};
    std::atomic<int> completions{0};
    std::atomic<int> stopped{0};
    std::atomic<bool> stopFromCompletion{false};
    std::vector<unsigned char> buffer = std::vector<unsigned char>(64 * 2 * 3);
    SPB block{};
};

void OnInterrupt(SPBPtr block, Ptr, SInt16, SInt32) {
    reinterpret_cast<Counts*>(block->userLong)->interrupts++;
}

void OnCompletion(SPBPtr block) {
    auto* c = reinterpret_cast<Counts*>(block->userLong);
    if (block->error != kErrNone) {
        c->stopped++;
        EXPECT_EQ(SPBRecord(block, true), kErrSIRecordingStopped);  // a stop is under way
        return;
    }
    int n = ++c->completions;
    if (c->stopFromCompletion && n == 10) {
        SPBStopRecording(block->inRefNum);
        return;
    }
    SPBRecord(block, true);
}

bool WaitFor(const std::atomic<int>& value, int atLeast) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (value.load() < atLeast) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

SInt32 OpenFirst() {
    SInt32 ref = 0;
    EXPECT_EQ(SPBOpenDevice(nullptr, kVYSIReadPermission, &ref), kErrNone);
    return ref;
}

void Arm(Counts& c, SInt32 ref) {
    c.block.inRefNum = ref;
    c.block.bufferLength = static_cast<UInt32>(c.buffer.size());
    c.block.bufferPtr = reinterpret_cast<Ptr>(c.buffer.data());
    c.block.completionRoutine = OnCompletion;
    c.block.interruptRoutine = OnInterrupt;
    c.block.userLong = reinterpret_cast<intptr_t>(&c);
}

TEST(SoundInputThreads, StopAgainstTheIOThreadsRoutines) {
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@48000/1,buffer=64"), kErrNone);
    SInt32 ref = OpenFirst();
    for (int round = 0; round < 3; ++round) {
        // The last round compressed: the encoder is the I/O thread's, its format changed from here.
        OSType type = round == 2 ? FourCC("ima4") : FourCC("NONE");
        ASSERT_EQ(SPBSetDeviceInfo(ref, kVYSICompressionType, &type), kErrNone);
        Counts c;
        Arm(c, ref);
        ASSERT_EQ(SPBRecord(&c.block, true), kErrNone);
        for (int i = 0; i < 20; ++i) {
            SPBPauseRecording(ref);
            SInt16 status = 0;
            UInt32 recorded = 0;
            SPBGetRecordingStatus(ref, &status, nullptr, nullptr, &recorded, nullptr, nullptr);
            SInt16 gain[2];
            SPBGetDeviceInfo(ref, kVYSIStereoLevelMeter, gain);
            SPBResumeRecording(ref);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(WaitFor(c.completions, 5));
        ASSERT_EQ(SPBStopRecording(ref), kErrNone);
        const int interrupts = c.interrupts, completions = c.completions;
        // Told of the stop, unless it came while the last buffer's completion was starting the next.
        EXPECT_LE(c.stopped, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(c.interrupts, interrupts);
        EXPECT_EQ(c.completions, completions);
    }
    VYRemoveVirtualSoundInputs();
}

TEST(SoundInputThreads, StopFromTheCompletionAndCloseWhileRunning) {
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@48000/1,buffer=64"), kErrNone);
    SInt32 ref = OpenFirst();
    Counts c;
    c.stopFromCompletion = true;
    Arm(c, ref);
    ASSERT_EQ(SPBRecord(&c.block, true), kErrNone);
    ASSERT_TRUE(WaitFor(c.completions, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.completions, 10);
    EXPECT_EQ(c.stopped, 0);  // the recording had ended with its buffer
    // The I/O thread runs on without a recording until the device is closed or a new one starts.
    Counts d;
    Arm(d, ref);
    ASSERT_EQ(SPBRecord(&d.block, true), kErrNone);
    ASSERT_TRUE(WaitFor(d.completions, 3));
    ASSERT_EQ(SPBCloseDevice(ref), kErrNone);
    const int after = d.interrupts;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(d.interrupts, after);
    EXPECT_LE(d.stopped, 1);
    VYRemoveVirtualSoundInputs();
}

// A driver over a free-running Sonorel device: its routines on the device's I/O thread against stops.
TEST(SoundInputThreads, StopAgainstASonorelDevicesIOThread) {
    VYAudioInputRef tone;
    Float64 rate = 0;
    ASSERT_EQ(VYMakeAudioInputFromText("tone:440@48000/1", &tone, &rate), kErrNone);
    SonorelDeviceID device = VYAudioAddInputDevice("sound-input-threads", 48000, 1, tone);
    ASSERT_NE(device, 0u);
    ASSERT_EQ(VYAddSonorelSoundInput(device), kErrNone);
    SInt32 ref = OpenFirst();
    for (int round = 0; round < 3; ++round) {
        Counts c;
        Arm(c, ref);
        ASSERT_EQ(SPBRecord(&c.block, true), kErrNone);
        ASSERT_TRUE(WaitFor(c.completions, 3));
        ASSERT_EQ(SPBStopRecording(ref), kErrNone);
        const int interrupts = c.interrupts;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(c.interrupts, interrupts);
    }
    VYRemoveVirtualSoundInputs();
    VYAudioResetDevices();
}

}  // namespace
