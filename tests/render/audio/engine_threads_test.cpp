// The mixer's hand-over to the render thread while a thread steps the device: a new
// mixer unit installed without a gap, a source removal that returns once the render
// thread has the table without it, and a pause that cannot get a render out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/render/audio/device_fixtures.h"

using namespace device_test;

namespace {

// Steps the device in 512-frame buffers on its own thread until stopped (or `limit`).
struct Stepper {
    SteppedDevice& device;
    std::atomic<bool> stop{false};
    std::atomic<int> steps{0};
    std::thread thread;
    Stepper(SteppedDevice& d, int limit) : device(d) {
        thread = std::thread([this, limit] {
            while (!stop.load() && steps.load() < limit) {
                VYAudioDeviceStep(device.id, 512);
                steps.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    void WaitFor(int n) {
        while (steps.load() < n && thread.joinable())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    void Join() {
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
    ~Stepper() { Join(); }
};

// A bus of the root's mixer fed straight by a supplier.
UInt32 SuppliedBus(DeviceRoot& root, AudioContextSupplier supplier) {
    UInt32 bus = 99;
    EXPECT_EQ(root.mixer()->AllocateInputBus(&bus), kErrNone);
    EXPECT_EQ(root.mixer()->SetSupplier(bus, &supplier), kErrNone);
    EXPECT_EQ(root.mixer()->SetInputEnable(bus, 1), kErrNone);
    return bus;
}

struct CountingSupplier {
    std::atomic<UInt64> calls{0};
    std::atomic<bool> block{false};
    std::atomic<bool> blocked{false};
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* s = static_cast<CountingSupplier*>(refCon);
        s->calls.fetch_add(1);
        if (s->block.exchange(false)) {
            s->blocked.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            std::memset(list->mBuffers[b].mData, 0, size_t{frames} * 4);
        return kErrNone;
    }
    AudioContextSupplier Record() { return {kAudioContextSupplierSize, 0, &Render, this}; }
};

}  // namespace

TEST(EngineThreads, NewMixerUnitIsInstalledWithoutAGap) {
    SteppedDevice device("ThreadsInstall");
    DeviceRoot root(device.uid);
    context_test::SineSupplier sine;
    sine.frequency = 440;
    sine.rate = 48000;
    const UInt32 bus = SuppliedBus(root, sine.Record());
    root.Start();
    SonorelUnit first = root.mixer()->SonorelUnitInstance();
    const UInt64 installs = root.mixer()->InstallCounter();
    {
        Stepper stepper(device, 400);
        stepper.WaitFor(20);
        // Left and right swapped: a new unit, the same sound (both sides carry the sine).
        StreamLayoutPtr swapped = LayoutOf({R, L});
        AudioContextElement element = At(kAudioContextInputPosition, kAudioContextScopeInput, bus);
        ASSERT_EQ(root.mixer()->ProcessorPropertyMessage(
                      kAudioContextMessageSet, kAudioContextPropertyOverlay, &element, swapped.get()),
                  kErrNone);
        EXPECT_GT(root.mixer()->InstallCounter(), installs);
        stepper.WaitFor(400);
    }
    EXPECT_NE(root.mixer()->SonorelUnitInstance(), first);  // the render thread took the new unit
    std::vector<float> left = device.capture->Channel(0), right = device.capture->Channel(1);
    ASSERT_EQ(left.size(), 400u * 512);
    std::vector<double> want(left.size());
    for (size_t n = 0; n < want.size(); ++n)
        want[n] = SineAt(440, 48000, n);
    EXPECT_LT(MaxError(left, want), 1e-6);
    EXPECT_LT(MaxError(right, want), 1e-6);
    root.Stop();
}

TEST(EngineThreads, BusFormatChangedWhilePlayingKeepsTheSinesPhase) {
    SteppedDevice device("ThreadsFormat");
    DeviceRoot root(device.uid);
    context_test::SineSupplier sine;
    sine.frequency = 440;
    sine.rate = 48000;
    const UInt32 bus = SuppliedBus(root, sine.Record());  // stereo, as the output
    root.Start();
    {
        Stepper stepper(device, 400);
        stepper.WaitFor(20);
        StreamLayoutPtr mono = context_test::TagLayout(kSonorelChannelLayoutTag_Mono);
        ASSERT_EQ(root.mixer()->SetLayout(kAudioContextScopeInput, bus, mono.get()), kErrNone);
        stepper.WaitFor(400);
    }
    // Every frame is the sine at full level, then, from one frame on, at -3 dB: nothing
    // dropped, repeated or silent across the install.
    std::vector<float> left = device.capture->Channel(0);
    ASSERT_EQ(left.size(), 400u * 512);
    size_t switched = left.size();
    for (size_t n = 0; n < left.size(); ++n) {
        const double s = SineAt(440, 48000, n);
        const double gain = n < switched ? 1.0 : 0.707107;
        if (std::fabs(left[n] - static_cast<float>(s * gain)) < 1e-6) continue;
        if (n < switched && std::fabs(left[n] - static_cast<float>(s * 0.707107)) < 1e-6) {
            switched = n;
            continue;
        }
        FAIL() << "frame " << n << ": " << left[n] << " for " << s;
    }
    EXPECT_LT(switched, left.size());
    EXPECT_EQ(switched % 512, 0u);  // at the start of a render
    root.Stop();
}

TEST(EngineThreads, ForcedUpdateWhileRenderingHandsTheUnitOver) {
    SteppedDevice device("ThreadsForced");
    DeviceRoot root(device.uid);
    context_test::SineSupplier sine;
    sine.frequency = 440;
    sine.rate = 48000;
    SuppliedBus(root, sine.Record());
    root.Start();
    SonorelUnit first = root.mixer()->SonorelUnitInstance();
    {
        Stepper stepper(device, 300);
        stepper.WaitFor(20);
        // New maximum frames: a forced update, which reconfigures while the chain plays.
        ASSERT_EQ(root.mixer()->SetMaxRenderFrames(1024), kErrNone);
        stepper.WaitFor(300);
    }
    EXPECT_NE(root.mixer()->SonorelUnitInstance(), first);
    std::vector<float> left = device.capture->Channel(0);
    ASSERT_EQ(left.size(), 300u * 512);
    std::vector<double> want(left.size());
    for (size_t n = 0; n < want.size(); ++n)
        want[n] = SineAt(440, 48000, n);
    EXPECT_LT(MaxError(left, want), 1e-6);
    root.Stop();
}

TEST(EngineThreads, RemovingASourceReturnsOnceTheRenderThreadHasTheTable) {
    SteppedDevice device("ThreadsRemove");
    DeviceRoot root(device.uid);
    CountingSupplier source;
    const UInt32 bus = SuppliedBus(root, source.Record());
    root.Start();
    Stepper stepper(device, 1 << 30);
    stepper.WaitFor(10);
    ASSERT_GT(source.calls.load(), 0u);
    AudioContextSupplier none{kAudioContextSupplierSize, 0, nullptr, nullptr};
    const UInt64 paused = root.mixer()->PausedHandOvers();
    const int stepsBefore = stepper.steps.load();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(root.mixer()->SetSupplier(bus, &none), kErrNone);
    const auto took = std::chrono::steady_clock::now() - began;
    const UInt64 calls = source.calls.load();
    const int steps = stepper.steps.load();
    stepper.WaitFor(steps + 20);
    EXPECT_EQ(source.calls.load(), calls);  // never called again
    // The render thread takes the table at its next render. Only when it rendered at most once while the
    // removal waited (a loaded machine kept it from running for the mixer's half second) may the removal
    // take it itself, with the output paused: the second render begun after the removal asked would
    // have taken it.
    if (root.mixer()->PausedHandOvers() != paused) {
        EXPECT_LE(steps - stepsBefore, 1) << "the render thread rendered and left the table to the removal";
    }
    EXPECT_LT(took, std::chrono::seconds(30));  // it returns
    stepper.Join();
    root.Stop();
}

TEST(EngineThreads, PauseThatCannotGetARenderOutChangesNothing) {
    SteppedDevice device("ThreadsPause");
    DeviceRoot root(device.uid);
    CountingSupplier source;
    SuppliedBus(root, source.Record());
    root.Start();
    Stepper stepper(device, 1 << 30);
    stepper.WaitFor(5);
    source.block.store(true);
    while (!source.blocked.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    UInt32 before = 0, after = 0;
    ASSERT_EQ(AudioContextGetProcessorCount(root.ci, &before), kErrNone);
    AudioProcessorDescription volume = kAudioContextProcessorVolume;
    EXPECT_EQ(AudioContextAddProcessor(root.ci, 1, &volume), kErrStateForbids);
    ASSERT_EQ(AudioContextGetProcessorCount(root.ci, &after), kErrNone);
    EXPECT_EQ(after, before);
    EXPECT_EQ(root.device()->PauseCount(), 0);  // as it was
    stepper.Join();
    root.Stop();
}
