// Device I/O of the virtual audio devices (hand-stepped and free-running, several
// procedures summed, stopping for good), the device properties with their listeners
// and setters, and time translation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/core/fourcc.h"

namespace {

struct DeviceIO : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

struct Call {
    UInt32 frames;
    UInt32 channels;
    Float64 sample;
    UInt64 host;
    UInt32 flags;
    bool clearOnEntry;
    std::thread::id thread;
};

// Records each call and writes `value` into every sample.
struct Recorder {
    std::mutex lock;
    std::vector<Call> calls;
    std::atomic<int> count{0};
    float value = 0;
    std::function<void()> during;  // run inside each call, on the I/O thread

    static OSStatus Proc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* out, const AudioTimeStamp* time,
                         void* client) {
        auto* r = static_cast<Recorder*>(client);
        EXPECT_EQ(input, nullptr);
        EXPECT_EQ(inputTime, nullptr);
        auto* data = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 channels = out->mBuffers[0].mNumberChannels;
        const UInt32 samples = out->mBuffers[0].mDataByteSize / 4;
        bool clear = true;
        for (UInt32 i = 0; i < samples; ++i) {
            clear = clear && data[i] == 0.0f;
            data[i] = r->value;
        }
        {
            std::lock_guard<std::mutex> hold(r->lock);
            r->calls.push_back({samples / channels, channels, time->mSampleTime, time->mHostTime,
                                time->mFlags, clear, std::this_thread::get_id()});
        }
        ++r->count;
        if (r->during) r->during();
        return noErr;
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

AudioDeviceID SteppedDevice(UInt32 bufferFrames, Float64 rate = 48000) {
    const AudioDeviceID d = VYAudioAddDevice("stepped", rate);
    EXPECT_NE(d, 0u);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), noErr);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, bufferFrames), noErr);
    return d;
}

TEST_F(DeviceIO, HandSteppedStepsRenderExactlyTheSteppedFramesInContiguousBuffers) {
    struct Case {
        UInt32 bufferFrames;
        std::vector<UInt32> steps;
        std::vector<UInt32> buffers;  // frames of each call, in order
    };
    const Case cases[] = {
        {256, {1000}, {256, 256, 256, 232}},
        {256, {512, 100, 0, 300}, {256, 256, 100, 256, 44}},
        {64, {64, 64}, {64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferFrames);
        VYAudioResetDevices();
        const AudioDeviceID d = SteppedDevice(c.bufferFrames);
        AudioTimeStamp start{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &start), noErr);
        Recorder r;
        AudioDeviceIOProcID id = nullptr;
        ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &r, &id), noErr);
        ASSERT_EQ(AudioDeviceStart(d, id), noErr);
        UInt32 total = 0;
        for (UInt32 step : c.steps) {
            ASSERT_EQ(VYAudioDeviceStep(d, step), noErr);
            total += step;
            // Every frame of the step was rendered before the call returned.
            UInt32 rendered = 0;
            for (const Call& call : r.Calls())
                rendered += call.frames;
            EXPECT_EQ(rendered, total);
        }
        const std::vector<Call> calls = r.Calls();
        ASSERT_EQ(calls.size(), c.buffers.size());
        Float64 expect = start.mSampleTime;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].frames, c.buffers[i]) << i;
            EXPECT_EQ(calls[i].channels, 2u);
            EXPECT_EQ(calls[i].sample, expect) << i;
            const UInt64 host =
                start.mHostTime + static_cast<UInt64>((expect - start.mSampleTime) / 48000 * 1e9 + 0.5);
            EXPECT_NEAR(static_cast<double>(calls[i].host), static_cast<double>(host), 2.0) << i;
            EXPECT_EQ(calls[i].flags & (kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid),
                      kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid);
            EXPECT_TRUE(calls[i].clearOnEntry);
            EXPECT_EQ(calls[i].thread, std::this_thread::get_id());  // a step renders on the stepping thread
            expect += calls[i].frames;
        }
        AudioTimeStamp end{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &end), noErr);
        EXPECT_NEAR(end.mSampleTime, start.mSampleTime + total, 1e-6);  // the start may be fractional
        EXPECT_EQ(VYAudioDeviceStep(d, 10.5), kAudioHardwareIllegalOperationError);  // whole frames only
        ASSERT_EQ(AudioDeviceDestroyIOProcID(d, id), noErr);
    }
}

TEST_F(DeviceIO, ProceduresAreSummedIntoTheCaptureSink) {
    const AudioDeviceID d = SteppedDevice(128);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 3), noErr);
    auto sink = std::make_shared<MemoryCaptureSink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, sink), noErr);
    Recorder a, b, idle;
    a.value = 0.25f;
    b.value = 0.5f;
    idle.value = 100.0f;  // registered but never started: heard nowhere
    AudioDeviceIOProcID ia, ib, ic;
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &a, &ia), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &b, &ib), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &idle, &ic), noErr);
    ASSERT_EQ(AudioDeviceStart(d, ia), noErr);
    ASSERT_EQ(AudioDeviceStart(d, ib), noErr);
    ASSERT_EQ(AudioDeviceStart(d, ib), noErr);  // started once, called once per buffer
    ASSERT_EQ(VYAudioDeviceStep(d, 300), noErr);

    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(idle.count, 0);
    for (const Call& call : b.Calls())
        EXPECT_TRUE(call.clearOnEntry);  // each procedure gets a cleared buffer of its own
    ASSERT_EQ(sink->Channels(), 3u);
    EXPECT_EQ(sink->SampleRate(), 48000.0);
    EXPECT_EQ(sink->Writes(), 3u);
    const std::vector<float> mixed = sink->Samples();
    ASSERT_EQ(mixed.size(), 300u * 3);
    for (float x : mixed)
        ASSERT_EQ(x, 0.75f);

    // After the sink is taken away, it hears nothing more.
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, nullptr), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 128), noErr);
    EXPECT_EQ(sink->Frames(), 300u);
    for (AudioDeviceIOProcID id : {ia, ib, ic})
        ASSERT_EQ(AudioDeviceDestroyIOProcID(d, id), noErr);
    EXPECT_EQ(AudioDeviceStart(d, ia), kAudioHardwareIllegalOperationError);  // a destroyed identifier
}

// A procedure that writes its whole buffer is handed the buffer uncleared (the last buffer's
// mix); every other one, also the one that comes first once that one stops, a cleared one.
TEST_F(DeviceIO, OnlyAProcedureThatWritesItsWholeBufferGetsItUncleared) {
    const AudioDeviceID d = SteppedDevice(128);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 2), noErr);
    auto sink = std::make_shared<MemoryCaptureSink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, sink), noErr);
    Recorder whole, other;
    whole.value = 0.25f;
    other.value = 0.5f;
    AudioDeviceIOProcID iw, io;
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &whole, &iw), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &other, &io), noErr);
    ASSERT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(d, iw, true), noErr);
    EXPECT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(d, nullptr, true), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(0, iw, true), kAudioHardwareBadDeviceError);
    ASSERT_EQ(AudioDeviceStart(d, iw), noErr);
    ASSERT_EQ(AudioDeviceStart(d, io), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    ASSERT_EQ(whole.Calls().size(), 2u);
    EXPECT_FALSE(whole.Calls()[1].clearOnEntry);  // the first buffer's mix, 0.75
    for (const Call& call : other.Calls())
        EXPECT_TRUE(call.clearOnEntry);
    // Alone, the other procedure renders into the mix, which the last buffer left at 0.75.
    ASSERT_EQ(AudioDeviceStop(d, iw), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 128), noErr);
    ASSERT_EQ(other.Calls().size(), 3u);
    EXPECT_TRUE(other.Calls()[2].clearOnEntry);
    const std::vector<float> mixed = sink->Samples();
    ASSERT_EQ(mixed.size(), 384u * 2);
    for (size_t i = 0; i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], i < 256 * 2 ? 0.75f : 0.5f) << i;
    for (AudioDeviceIOProcID id : {iw, io})
        ASSERT_EQ(AudioDeviceDestroyIOProcID(d, id), noErr);
}

TEST_F(DeviceIO, AStoppedOrDestroyedProcedureIsNeverCalledAgain) {
    const AudioDeviceID d = SteppedDevice(64);
    Recorder a, b, c;
    AudioDeviceIOProcID ia, ib, ic;
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &a, &ia), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &b, &ib), noErr);
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &c, &ic), noErr);
    for (AudioDeviceIOProcID id : {ia, ib, ic})
        ASSERT_EQ(AudioDeviceStart(d, id), noErr);
    // In the second buffer, the first procedure stops the second (which comes after it
    // in the same buffer) and destroys the third: neither runs in that buffer.
    a.during = [&] {
        if (a.count == 2) {
            EXPECT_EQ(AudioDeviceStop(d, ib), noErr);
            EXPECT_EQ(AudioDeviceDestroyIOProcID(d, ic), noErr);
        }
    };
    ASSERT_EQ(VYAudioDeviceStep(d, 64 * 4), noErr);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(c.count, 1);
    // Stopped from this thread: not called in later buffers either.
    a.during = nullptr;
    ASSERT_EQ(AudioDeviceStop(d, ia), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 64), noErr);
    EXPECT_EQ(a.count, 4);
    // Started again, it plays again.
    ASSERT_EQ(AudioDeviceStart(d, ib), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 64), noErr);
    EXPECT_EQ(b.count, 2);
    // A removed device calls nothing once the removal returns.
    ASSERT_EQ(VYAudioRemoveDevice(d), noErr);
    EXPECT_EQ(VYAudioDeviceStep(d, 64), kAudioHardwareBadDeviceError);
    EXPECT_EQ(AudioDeviceStart(d, ib), kAudioHardwareBadDeviceError);
    EXPECT_EQ(b.count, 2);
}

std::atomic<int> gOverloads{0};
OSStatus CountOverload(AudioDeviceID, UInt32, Boolean, UInt32, void*) {
    ++gOverloads;
    return noErr;
}

TEST_F(DeviceIO, FreeRunningDeviceRendersContiguousBuffersOnTheHostClock) {
    const AudioDeviceID d = VYAudioAddDevice("free", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(d, 480), noErr);  // 10 ms buffers
    ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, kAudioDevicePropertyProcessorOverload,
                                             CountOverload, nullptr),
              noErr);
    gOverloads = 0;
    Recorder r;
    AudioDeviceIOProcID id;
    ASSERT_EQ(AudioDeviceCreateIOProcID(d, Recorder::Proc, &r, &id), noErr);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(AudioDeviceStart(d, id), noErr);
    while (r.count < 10 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(AudioDeviceStop(d, id), noErr);
    const int stoppedAt = r.count;
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(r.count, stoppedAt);  // nothing after Stop returned
    VYAudioWaitForNotifications();

    const std::vector<Call> calls = r.Calls();
    ASSERT_GE(calls.size(), 10u);
    // 10 buffers of 10 ms cannot come sooner than the clock lets them (the first is due at once).
    EXPECT_GE(elapsed, std::chrono::milliseconds(9 * 10 - 1));
    int jumps = 0;
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].frames, 480u);
        EXPECT_GT(calls[i].host, calls[i - 1].host);
        // No gap and no overlap, unless the I/O thread fell behind (a loaded machine) and
        // said so with 'over' before starting again later.
        if (calls[i].sample != calls[i - 1].sample + 480) {
            ++jumps;
            EXPECT_GT(calls[i].sample, calls[i - 1].sample + 480) << i;
        }
    }
    EXPECT_LE(jumps, gOverloads.load());
    ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, kAudioDevicePropertyProcessorOverload,
                                                CountOverload, nullptr),
              noErr);
    ASSERT_EQ(AudioDeviceDestroyIOProcID(d, id), noErr);
}

// ---- Properties ------------------------------------------------------------------

struct ListenerCounts {
    std::mutex lock;
    std::vector<std::pair<UInt32, std::thread::id>> heard;

    static OSStatus Proc(AudioDeviceID, UInt32, Boolean, UInt32 property, void* client) {
        auto* c = static_cast<ListenerCounts*>(client);
        std::lock_guard<std::mutex> hold(c->lock);
        c->heard.emplace_back(property, std::this_thread::get_id());
        return noErr;
    }
};

TEST_F(DeviceIO, EachPropertyListenerHearsItsChangeOnceOnTheNotificationThread) {
    const AudioDeviceID d = VYAudioAddDevice("listened", 44100);
    const UInt32 properties[] = {
        kAudioDevicePropertyNominalSampleRate,
        kAudioDevicePropertyStreamFormat,
        kAudioDevicePropertyStreamConfiguration,
        kAudioDevicePropertyLatency,
        kAudioDevicePropertySafetyOffset,
        kAudioDevicePropertyBufferFrameSize,
        kAudioDevicePropertyUsesVariableBufferFrameSizes,
        kAudioDevicePropertyPreferredChannelsForStereo,
        kAudioDevicePropertyPreferredChannelLayout,
        kAudioDevicePropertyProcessorOverload,
        kAudioDevicePropertyHogMode,
    };
    ListenerCounts counts;
    for (UInt32 p : properties)
        ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, p, ListenerCounts::Proc, &counts), noErr);

    AudioChannelLayout layout[4] = {};  // room for two descriptions
    layout[0].mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout[0].mNumberChannelDescriptions = 2;
    layout[0].mChannelDescriptions[0].mChannelLabel = kAudioChannelLabel_Right;
    const SInt32 self = getpid();
    const Float64 rate = 48000;
    const UInt32 frames = 1024;
    struct Row {
        const char* what;
        std::function<OSStatus()> change;
        std::vector<UInt32> heard;
    };
    const Row rows[] = {
        {"rate",
         [&] { return AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &rate); },
         {kAudioDevicePropertyNominalSampleRate, kAudioDevicePropertyStreamFormat}},
        {"channels",
         [&] { return VYAudioDeviceSetChannelCount(d, 6); },
         {kAudioDevicePropertyStreamConfiguration, kAudioDevicePropertyStreamFormat}},
        {"latency", [&] { return VYAudioDeviceSetLatency(d, 100); }, {kAudioDevicePropertyLatency}},
        {"safety", [&] { return VYAudioDeviceSetSafetyOffset(d, 32); }, {kAudioDevicePropertySafetyOffset}},
        {"buffer",
         [&] { return AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyBufferFrameSize, 4, &frames); },
         {kAudioDevicePropertyBufferFrameSize}},
        {"variable",
         [&] { return VYAudioDeviceSetVariableBufferFrameSize(d, 2048); },
         {kAudioDevicePropertyUsesVariableBufferFrameSizes}},
        {"stereo",
         [&] { return VYAudioDeviceSetPreferredStereoChannels(d, 3, 4); },
         {kAudioDevicePropertyPreferredChannelsForStereo}},
        {"overload", [&] { return VYAudioDeviceRaiseOverload(d); }, {kAudioDevicePropertyProcessorOverload}},
        {"hog",
         [&] { return AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyHogMode, 4, &self); },
         {kAudioDevicePropertyHogMode}},
        {"channels back",
         [&] { return VYAudioDeviceSetChannelCount(d, 2); },
         {kAudioDevicePropertyStreamConfiguration, kAudioDevicePropertyStreamFormat}},
        {"layout",
         [&] { return VYAudioDeviceSetPreferredChannelLayout(d, layout, AudioChannelLayoutSize(2)); },
         {kAudioDevicePropertyPreferredChannelLayout}},
        {"same value again", [&] { return VYAudioDeviceSetLatency(d, 100); }, {}},
    };
    std::thread::id notificationThread;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard<std::mutex> hold(counts.lock);
            counts.heard.clear();
        }
        ASSERT_EQ(row.change(), noErr);
        VYAudioWaitForNotifications();
        std::lock_guard<std::mutex> hold(counts.lock);
        std::vector<UInt32> heard;
        for (const auto& [p, thread] : counts.heard) {
            heard.push_back(p);
            EXPECT_NE(thread, std::this_thread::get_id());
            if (notificationThread == std::thread::id()) notificationThread = thread;
            EXPECT_EQ(thread, notificationThread);
        }
        EXPECT_EQ(heard, row.heard);
    }

    // The values read back.
    UInt32 value = 0, size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyLatency, &size, &value), noErr);
    EXPECT_EQ(value, 100u);
    UInt32 stereo[2] = {};
    size = sizeof stereo;
    ASSERT_EQ(
        AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyPreferredChannelsForStereo, &size, stereo),
        noErr);
    EXPECT_EQ(stereo[0], 1u);  // 3 and 4 went away with the channels
    EXPECT_EQ(stereo[1], 2u);
    SInt32 owner = 0;
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyHogMode, &size, &owner), noErr);
    EXPECT_EQ(owner, self);

    // A refused hog mode changes nothing and notifies no one; giving it back does.
    {
        std::lock_guard<std::mutex> hold(counts.lock);
        counts.heard.clear();
    }
    const SInt32 released = -1;
    ASSERT_EQ(AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyHogMode, 4, &released), noErr);
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, true), noErr);
    EXPECT_EQ(AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyHogMode, 4, &self),
              kAudioHardwareIllegalOperationError);
    const SInt32 stranger = self + 1;
    EXPECT_EQ(AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyHogMode, 4, &stranger),
              kAudioHardwareIllegalOperationError);
    VYAudioWaitForNotifications();
    {
        std::lock_guard<std::mutex> hold(counts.lock);
        ASSERT_EQ(counts.heard.size(), 1u);
        EXPECT_EQ(counts.heard[0].first, kAudioDevicePropertyHogMode);
    }
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyHogMode, &size, &owner), noErr);
    EXPECT_EQ(owner, -1);
    for (UInt32 p : properties)
        ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, p, ListenerCounts::Proc, &counts), noErr);
}

TEST_F(DeviceIO, PropertyValuesSizesAndRefusals) {
    const AudioDeviceID d = VYAudioAddDevice("props", 32000);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 3), noErr);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyStreamFormat, &size, &f), noErr);
    EXPECT_EQ(f.mSampleRate, 32000.0);
    EXPECT_EQ(f.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(f.mFormatFlags, kAudioFormatFlagsCanonical);
    EXPECT_EQ(f.mChannelsPerFrame, 3u);
    EXPECT_EQ(f.mBytesPerFrame, 12u);

    unsigned char list[64] = {};
    size = sizeof list;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyStreamConfiguration, &size, list),
              noErr);
    EXPECT_EQ(reinterpret_cast<AudioBufferList*>(list)->mNumberBuffers, 1u);
    EXPECT_EQ(reinterpret_cast<AudioBufferList*>(list)->mBuffers[0].mNumberChannels, 3u);

    // The preferred layout: its size from the info call, then the default labels.
    Boolean writable = 1;
    ASSERT_EQ(
        AudioDeviceGetPropertyInfo(d, 0, false, kAudioDevicePropertyPreferredChannelLayout, &size, &writable),
        noErr);
    EXPECT_EQ(size, AudioChannelLayoutSize(3));
    EXPECT_FALSE(writable);
    std::vector<unsigned char> bytes(size);
    ASSERT_EQ(
        AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyPreferredChannelLayout, &size, bytes.data()),
        noErr);
    const auto* layout = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    ASSERT_EQ(layout->mNumberChannelDescriptions, 3u);
    EXPECT_EQ(layout->mChannelDescriptions[0].mChannelLabel, kAudioChannelLabel_Left);
    EXPECT_EQ(bytes.size(), AudioChannelLayoutSize(3));
    size = AudioChannelLayoutSize(2);  // too small for three
    EXPECT_EQ(
        AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyPreferredChannelLayout, &size, bytes.data()),
        kAudioHardwareBadPropertySizeError);

    struct Refusal {
        const char* what;
        OSStatus got;
        OSStatus want;
    };
    AudioStreamBasicDescription other = f;
    other.mChannelsPerFrame = 2;
    other.mBytesPerFrame = other.mBytesPerPacket = 8;
    const UInt32 tiny = 8, huge = 8192;
    const Float64 zero = 0;
    AudioChannelLayout fake{};
    fake.mNumberChannelDescriptions = 1000;  // claims far more than its size holds
    const Refusal refusals[] = {
        {"buffer too small",
         AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyBufferFrameSize, 4, &tiny),
         kAudioHardwareIllegalOperationError},
        {"buffer too large",
         AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyBufferFrameSize, 4, &huge),
         kAudioHardwareIllegalOperationError},
        {"wrong size", AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyBufferFrameSize, 2, &tiny),
         kAudioHardwareBadPropertySizeError},
        {"rate 0", AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyNominalSampleRate, 8, &zero),
         kAudioHardwareIllegalOperationError},
        {"other channels",
         AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyStreamFormat, sizeof other, &other),
         kAudioHardwareIllegalOperationError},
        {"read only", AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyLatency, 4, &tiny),
         kAudioHardwareIllegalOperationError},
        {"unknown", AudioDeviceSetProperty(d, 0, false, FourCC("what"), 4, &tiny),
         kAudioHardwareUnknownPropertyError},
        {"stereo past the channels", VYAudioDeviceSetPreferredStereoChannels(d, 1, 4),
         kAudioHardwareIllegalOperationError},
        {"layout of other count", VYAudioDeviceSetPreferredChannelLayout(d, &fake, sizeof fake),
         kAudioHardwareBadPropertySizeError},
        {"no channels", VYAudioDeviceSetChannelCount(d, 0), kAudioHardwareIllegalOperationError},
        {"no device", VYAudioDeviceSetLatency(999, 1), kAudioHardwareBadDeviceError},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.got, r.want) << r.what;
    // A format of the device's shape sets its rate.
    f.mSampleRate = 96000;
    ASSERT_EQ(AudioDeviceSetProperty(d, 0, false, kAudioDevicePropertyStreamFormat, sizeof f, &f), noErr);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate),
              noErr);
    EXPECT_EQ(rate, 96000.0);
}

TEST_F(DeviceIO, TranslateTimeRoundTripsBetweenHostAndSampleTime) {
    const AudioDeviceID free = VYAudioAddDevice("free", 48000);
    ASSERT_EQ(VYAudioDeviceSetSkew(free, 1.001), noErr);
    const AudioDeviceID stepped = SteppedDevice(256, 44100);
    ASSERT_EQ(VYAudioDeviceStep(stepped, 10000), noErr);
    for (AudioDeviceID d : {free, stepped}) {
        SCOPED_TRACE(d);
        AudioTimeStamp now{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &now), noErr);
        // Host time to sample time: the device's clock read at that host time.
        AudioTimeStamp in{}, out{};
        in.mHostTime = now.mHostTime;
        in.mFlags = kAudioTimeStampHostTimeValid;
        out.mFlags = kAudioTimeStampSampleTimeValid;
        ASSERT_EQ(AudioDeviceTranslateTime(d, &in, &out), noErr);
        EXPECT_EQ(out.mFlags, kAudioTimeStampSampleTimeValid);
        EXPECT_NEAR(out.mSampleTime, now.mSampleTime, 1e-6);
        // Later and earlier host times, there and back.
        for (SInt64 delta : {SInt64(0), SInt64(123456789), SInt64(-5000000), SInt64(3000000000LL)}) {
            AudioTimeStamp h{}, s{}, back{};
            h.mHostTime = now.mHostTime + static_cast<UInt64>(delta);
            h.mFlags = kAudioTimeStampHostTimeValid;
            s.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid;
            ASSERT_EQ(AudioDeviceTranslateTime(d, &h, &s), noErr);
            back.mFlags = kAudioTimeStampHostTimeValid;
            ASSERT_EQ(AudioDeviceTranslateTime(d, &s, &back), noErr);
            EXPECT_NEAR(static_cast<double>(static_cast<SInt64>(back.mHostTime - h.mHostTime)), 0.0, 1.0)
                << delta;
            EXPECT_EQ(s.mRateScalar, now.mRateScalar);
            const double rate = d == free ? 48000 * 1.001 : 44100;
            EXPECT_NEAR(s.mSampleTime - now.mSampleTime, static_cast<double>(delta) / 1e9 * rate, 1e-3)
                << delta;
        }
    }
    AudioTimeStamp none{}, out{};
    EXPECT_EQ(AudioDeviceTranslateTime(free, &none, &out), kAudioHardwareIllegalOperationError);
    ASSERT_EQ(VYAudioDeviceSetRunning(free, false), noErr);
    none.mFlags = kAudioTimeStampSampleTimeValid;
    EXPECT_EQ(AudioDeviceTranslateTime(free, &none, &out), kAudioHardwareNotRunningError);
    EXPECT_EQ(AudioConvertNanosToHostTime(1234567), 1234567u);
}

}  // namespace
