// Input streams under threads: procedures reading a free-running device's input started, stopped and
// freed while it renders; the input replaced while a device renders and while another thread steps it
// (an old input must never be read after the call that replaced it returns: it is freed then); listeners
// of 'gone' removed while their notices are delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

// Clearing the device list on both sides of each test means a failed ASSERT, which leaves the test
// body early, can't hand its device on to the next test.
struct InputThreads : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

// Freed as soon as its procedure is destroyed: a late call is a use after free for the sanitizers.
struct Reader {
    // Both fields are atomic because the device's thread writes them while the test's thread holds
    // the object. sawInput starts true and only a null input list clears it, so a reader that was
    // never called still passes the check.
    std::atomic<UInt64> frames{0};
    std::atomic<bool> sawInput{true};
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* in, const AudioTimeStamp*,
                         AudioBufferList*, const AudioTimeStamp*, void* client) {
        auto* r = static_cast<Reader*>(client);
        if (!in) {
            r->sawInput = false;
            return kErrNone;
        }
        const auto* p = static_cast<const float*>(in->mBuffers[0].mData);
        float sum = 0;
        // Touches each sample, so that input memory already freed shows up as a bad read here and
        // not just as a stale pointer.
        for (UInt32 i = 0; i < in->mBuffers[0].mDataByteSize / sizeof(float); ++i)
            sum += p[i];
        // Bytes become frames through samples: 64 frames of 2 channels are 512 bytes, 128 floats,
        // 64 frames. The comparison adds 0 for ordinary audio; it makes the result depend on sum,
        // so the compiler can't drop the loop that reads the samples.
        r->frames += in->mBuffers[0].mDataByteSize / sizeof(float) / in->mBuffers[0].mNumberChannels + (sum > 1e30f);
        return kErrNone;
    }
};

// An input that knows when it is read after being let go.
struct WatchedInput : VYAudioInput {
    explicit WatchedInput(UInt32 channels) : channels(channels) {}
    UInt32 Channels() const override { return channels; }
    void Read(float* out, UInt32 frames) override {
        // The count goes up instead of the test failing here, since this runs on whichever thread
        // renders; the test compares late with 0 once its threads are done.
        if (retired.load()) ++late;
        std::fill_n(out, static_cast<size_t>(frames) * channels, 0.25f);
    }
    UInt32 channels;
    std::atomic<bool> retired{false};
    // Shared by all instances, as a test goes through many inputs and wants one total. Each test
    // that uses it must set it back to 0 before its thread starts.
    static std::atomic<int> late;
};
std::atomic<int> WatchedInput::late{0};

TEST_F(InputThreads, ProceduresStartStopAndInputsSwapWhileTheDeviceRenders) {
    const SonorelDeviceID device = VYAudioAddInputDevice("mic", 48000, 2, VYMakeToneInput(48000, {{}, {}}));
    ASSERT_NE(device, 0u);
    // 64 frames at 48000 Hz last about 1.3 ms, while the swapper below pauses for 300
    // microseconds, so several swaps can fall between two buffers.
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 64), kErrNone);
    SonorelDeviceIOProcID keep = nullptr;
    // This procedure stays started for the whole test, so the device has a reason to keep
    // rendering while the short-lived readers come and go.
    Reader keeper;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Reader::Proc, &keeper, &keep), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, keep), kErrNone);
    std::atomic<bool> stop{false};
    WatchedInput::late = 0;
    std::thread swapper([&] {
        UInt32 channels = 1;
        std::shared_ptr<WatchedInput> previous;
        while (!stop) {
            auto input = std::make_shared<WatchedInput>(channels);
            ASSERT_EQ(VYAudioDeviceSetInput(device, input), kErrNone);
            // The flag may only be set after the call that installed the successor has returned;
            // before that a read is still allowed. Holding the old input in previous keeps it
            // alive, so a late read is counted and doesn't touch freed memory.
            if (previous) previous->retired = true;  // replaced: never read again
            previous = std::move(input);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            // Cycles 1, 2, 3, 1, so each swap also changes the channel count and with it the size
            // of the data a reader gets.
            channels = channels % 3 + 1;
        }
    });
    for (int i = 0; i < 60; ++i) {
        auto reader = std::make_unique<Reader>();
        SonorelDeviceIOProcID proc = nullptr;
        ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Reader::Proc, reader.get(), &proc), kErrNone);
        ASSERT_EQ(SonorelDeviceStart(device, proc), kErrNone);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        // Odd passes stop the procedure before destroying it; even passes destroy it while it is
        // still started. Both ways must end its calls before the reader is freed at the end of the
        // pass.
        if (i % 2) {
            ASSERT_EQ(SonorelDeviceStop(device, proc), kErrNone);
        }
        ASSERT_EQ(SonorelDeviceDestroyIOProcID(device, proc), kErrNone);
        EXPECT_TRUE(reader->sawInput.load());
    }
    stop = true;
    // The thread uses device and stop by reference, so it has to end before they go out of scope.
    // Joining first also makes the count below final.
    swapper.join();
    EXPECT_EQ(WatchedInput::late.load(), 0);
    // keeper lives on this stack frame, so its procedure has to go before the test returns.
    SonorelDeviceDestroyIOProcID(device, keep);
    EXPECT_TRUE(keeper.sawInput.load());
}

TEST_F(InputThreads, InputsSwapWhileAnotherThreadSteps) {
    const SonorelDeviceID device = VYAudioAddDevice("duplex", 48000);
    ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(2)), kErrNone);
    // With hand stepping the stepper thread below drives the rendering, so the swaps race with a
    // thread the test owns.
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 32), kErrNone);
    Reader reader;
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Reader::Proc, &reader, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(device, proc), kErrNone);
    WatchedInput::late = 0;
    std::atomic<bool> stop{false};
    std::thread stepper([&] {
        while (!stop)
            ASSERT_EQ(VYAudioDeviceStep(device, 100), kErrNone);
    });
    for (int i = 0; i < 300; ++i) {
        // Channel counts run 1, 2, 3, 4 and repeat, and the 2-channel silence goes in between, so
        // most swaps change the buffer layout.
        auto input = std::make_shared<WatchedInput>(1 + i % 4);
        ASSERT_EQ(VYAudioDeviceSetInput(device, input), kErrNone);
        std::this_thread::yield();
        ASSERT_EQ(VYAudioDeviceSetInput(device, VYMakeSilenceInput(2)), kErrNone);
        // The local pointer still owns the input here, which lets a late read be counted. It is
        // released at the end of the pass.
        input->retired = true;  // replaced: the stepping thread may not read it again
    }
    stop = true;
    stepper.join();
    EXPECT_EQ(WatchedInput::late.load(), 0);
    SonorelDeviceDestroyIOProcID(device, proc);
}

struct Listening {
    std::atomic<int> calls{0};
    static VYStatus Proc(SonorelDeviceID, UInt32, Boolean, UInt32, void* client) {
        ++static_cast<Listening*>(client)->calls;
        // Stretches each notice so that a removal is likely to arrive while one is still being
        // delivered.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return kErrNone;
    }
    // Does nothing: the device just needs a procedure that can be started and stopped.
    static VYStatus IO(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                       AudioBufferList*, const AudioTimeStamp*, void*) {
        return kErrNone;
    }
};

TEST_F(InputThreads, ListenersRemovedDuringNotices) {
    const SonorelDeviceID device = VYAudioAddInputDevice("mic", 48000, 1, VYMakeSilenceInput(1));
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(device, Listening::IO, nullptr, &proc), kErrNone);
    std::atomic<bool> stop{false};
    std::thread toggler([&] {
        while (!stop) {
            // Each start and stop flips the running state the listeners watch, which is where the
            // notices come from.
            SonorelDeviceStart(device, proc);
            SonorelDeviceStop(device, proc);
        }
    });
    for (int i = 0; i < 100; ++i) {
        auto l = std::make_unique<Listening>();
        ASSERT_EQ(AudioDeviceAddPropertyListener(device, 0, true, kSonorelDevicePropertyDeviceIsRunningSomewhere,
                                                 Listening::Proc, l.get()),
                  kErrNone);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Must pass the same procedure and client pointer as the add, since together they name the
        // listener. It may return only when no notice is still using the client.
        ASSERT_EQ(AudioDeviceRemovePropertyListener(device, 0, true, kSonorelDevicePropertyDeviceIsRunningSomewhere,
                                                    Listening::Proc, l.get()),
                  kErrNone);
        // Freed at once: a notice delivered to it afterwards would read freed memory.
    }
    stop = true;
    toggler.join();
    SonorelDeviceDestroyIOProcID(device, proc);
}

// Freed as soon as it is replaced: a call afterwards is a use after free for the sanitizers.
struct InputClient {
    SonorelUnit unit;
    std::atomic<int> calls{0};
    static VYStatus Proc(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                         UInt32 frames, AudioBufferList*) {
        auto* c = static_cast<InputClient*>(refCon);
        unit_test::PlanarBuffers buffers(2, frames);
        // The callback is handed no captured audio to use; it pulls the samples itself from
        // element 1, the input side, into its own buffers.
        SonorelUnitRender(c->unit, flags, time, 1, frames, buffers.List());
        ++c->calls;
        return kErrNone;
    }
};

TEST_F(InputThreads, InputCallbacksSwappedWhileTheUnitCaptures) {
    const SonorelDeviceID device = VYAudioAddInputDevice("mic", 48000, 2, VYMakeToneInput(48000, {{}, {}}));
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(device, 64), kErrNone);
    SonorelUnit unit = unit_test::OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_NE(unit, nullptr);
    const UInt32 on = 1, off = 0;
    // Sets the unit up for capture alone: input on element 1 is switched on and output on element
    // 0 off. The size 4 is that of the UInt32 flag.
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4),
              kErrNone);
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4),
              kErrNone);
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &device,
                                     sizeof device),
              kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(unit), kErrNone);
    int total = 0;
    for (int i = 0; i < 40; ++i) {
        auto client = std::make_unique<InputClient>();
        // Has to be set before the callback is registered, because the first call may come at once
        // and renders through this unit.
        client->unit = unit;
        SonorelUnitRenderCallbackRecord cb{InputClient::Proc, client.get()};
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0,
                                         &cb, sizeof cb),
                  kErrNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A record with a null procedure takes the callback away without putting another in its
        // place.
        const SonorelUnitRenderCallbackRecord none{nullptr, nullptr};
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0,
                                         &none, sizeof none),
                  kErrNone);
        // Read after the callback was cleared, so the count no longer changes. It may be 0, as the
        // 1 ms wait is shorter than a 64-frame buffer.
        total += client->calls.load();
        // Freed here: the unit must not call it again.
    }
    ASSERT_EQ(AudioOutputUnitStop(unit), kErrNone);
    CloseComponent(unit);
    (void)total;  // how many buffers arrived depends on the machine; that none reached a freed client is the test
}

}  // namespace
