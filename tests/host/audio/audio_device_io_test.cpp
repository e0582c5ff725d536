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

// The devices are state of the whole process, so they are cleared before a test, to start from
// none, and after it, to leave none to the next test.
struct DeviceIO : testing::Test {
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override { VYAudioResetDevices(); }
};

// What one call of an I/O procedure saw. It is copied out during the call, because the time stamp
// and buffer belong to the caller.
struct Call {
    UInt32 frames;
    UInt32 channels;
    Float64 sample;
    UInt64 host;
    UInt32 flags;
    // Whether each sample was zero before the procedure wrote its own; this is how the tests tell
    // a cleared buffer from one with an earlier mix in it.
    bool clearOnEntry;
    std::thread::id thread;
};

// Records each call and writes `value` into every sample.
struct Recorder {
    // Guards `calls`, which a free-running device appends to from its own thread while the test
    // may be reading. `count` is atomic instead, so it can be polled without the lock.
    std::mutex lock;
    std::vector<Call> calls;
    std::atomic<int> count{0};
    float value = 0;
    std::function<void()> during;  // run inside each call, on the I/O thread

    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* out, const AudioTimeStamp* time,
                         void* client) {
        auto* r = static_cast<Recorder*>(client);
        // The devices here have no input side, so both input arguments must be null. EXPECT is
        // used because the ASSERT macros return without a value, which a function returning a
        // status cannot do.
        EXPECT_EQ(input, nullptr);
        EXPECT_EQ(inputTime, nullptr);
        auto* data = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 channels = out->mBuffers[0].mNumberChannels;
        const UInt32 samples = out->mBuffers[0].mDataByteSize / 4;
        // One pass does both jobs: a sample has to be looked at before it is overwritten, or the
        // buffer would show the recorder's own value.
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
        // Counted after the record is stored, so a thread that sees a count of n finds at least n
        // entries in Calls(). Within `during` the count already includes the current call.
        ++r->count;
        // Runs after the lock is released, so the hook may call Calls() or stop and destroy
        // procedures without blocking on this recorder.
        if (r->during) r->during();
        return kErrNone;
    }
    // Returns a copy made under the lock, so callers can walk it while the device goes on
    // appending.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }
};

// Makes a device whose time moves only when the test steps it. The channel count is left at its
// default, which the first test below finds to be 2.
SonorelDeviceID SteppedDevice(UInt32 bufferFrames, Float64 rate = 48000) {
    const SonorelDeviceID d = VYAudioAddDevice("stepped", rate);
    EXPECT_NE(d, 0u);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, bufferFrames), kErrNone);
    return d;
}

TEST_F(DeviceIO, HandSteppedStepsRenderExactlyTheSteppedFramesInContiguousBuffers) {
    struct Case {
        UInt32 bufferFrames;
        std::vector<UInt32> steps;
        std::vector<UInt32> buffers;  // frames of each call, in order
    };
    // A step is cut into full buffers and a remainder, and the remainder is not carried over. With
    // buffers of 256, 512 gives 256 + 256, 100 gives one short buffer, 0 gives no call, and 300
    // gives 256 + 44.
    const Case cases[] = {
        {256, {1000}, {256, 256, 256, 232}},
        {256, {512, 100, 0, 300}, {256, 256, 100, 256, 44}},
        {64, {64, 64}, {64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferFrames);
        // The fixture resets once per test, not per case, so each case clears the previous device
        // itself.
        VYAudioResetDevices();
        const SonorelDeviceID d = SteppedDevice(c.bufferFrames);
        // Read before the first step: it is the origin from which the sample and host times of the
        // calls are predicted.
        AudioTimeStamp start{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &start), kErrNone);
        Recorder r;
        SonorelDeviceIOProcID id = nullptr;
        ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &r, &id), kErrNone);
        ASSERT_EQ(SonorelDeviceStart(d, id), kErrNone);
        UInt32 total = 0;
        for (UInt32 step : c.steps) {
            ASSERT_EQ(VYAudioDeviceStep(d, step), kErrNone);
            total += step;
            // Every frame of the step was rendered before the call returned.
            UInt32 rendered = 0;
            for (const Call& call : r.Calls())
                rendered += call.frames;
            EXPECT_EQ(rendered, total);
        }
        const std::vector<Call> calls = r.Calls();
        ASSERT_EQ(calls.size(), c.buffers.size());
        // Sample time that the next buffer must carry. It grows by the frames of each call, so a
        // gap or an overlap between buffers, also across two steps, shows up as a mismatch.
        Float64 expect = start.mSampleTime;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].frames, c.buffers[i]) << i;
            EXPECT_EQ(calls[i].channels, 2u);
            EXPECT_EQ(calls[i].sample, expect) << i;
            // Host time follows from the frames played since the start at 48000 Hz, rounded to
            // whole nanoseconds: a buffer that begins 256 frames in is due 5333333 ns after the
            // start. The check allows 2 ns for rounding on either side.
            const UInt64 host =
                start.mHostTime + static_cast<UInt64>((expect - start.mSampleTime) / 48000 * 1e9 + 0.5);
            EXPECT_NEAR(static_cast<double>(calls[i].host), static_cast<double>(host), 2.0) << i;
            EXPECT_EQ(calls[i].flags & (kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid),
                      kSonorelTimeStampSampleTimeValid | kSonorelTimeStampHostTimeValid);
            EXPECT_TRUE(calls[i].clearOnEntry);
            EXPECT_EQ(calls[i].thread, std::this_thread::get_id());  // a step renders on the stepping thread
            expect += calls[i].frames;
        }
        AudioTimeStamp end{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &end), kErrNone);
        EXPECT_NEAR(end.mSampleTime, start.mSampleTime + total, 1e-6);  // the start may be fractional
        EXPECT_EQ(VYAudioDeviceStep(d, 10.5), kSonorelHardwareIllegalOperationError);  // whole frames only
        // The recorder is a local of this loop pass, so the procedure that points at it is
        // destroyed before it goes out of scope.
        ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone);
    }
}

TEST_F(DeviceIO, ProceduresAreSummedIntoTheCaptureSink) {
    const SonorelDeviceID d = SteppedDevice(128);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 3), kErrNone);
    auto sink = std::make_shared<MemoryCaptureSink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, sink), kErrNone);
    // The values are chosen so that the mix tells who was heard: 0.25 + 0.5 = 0.75 is exact in a
    // float, a procedure called twice would change the sum, and the idle one's 100 could not be
    // missed.
    Recorder a, b, idle;
    a.value = 0.25f;
    b.value = 0.5f;
    idle.value = 100.0f;  // registered but never started: heard nowhere
    SonorelDeviceIOProcID ia, ib, ic;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &a, &ia), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &b, &ib), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &idle, &ic), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, ia), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, ib), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, ib), kErrNone);  // started once, called once per buffer
    ASSERT_EQ(VYAudioDeviceStep(d, 300), kErrNone);

    // 300 frames in buffers of 128 make three calls, of 128, 128 and 44 frames.
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(idle.count, 0);
    for (const Call& call : b.Calls())
        EXPECT_TRUE(call.clearOnEntry);  // each procedure gets a cleared buffer of its own
    ASSERT_EQ(sink->Channels(), 3u);
    EXPECT_EQ(sink->SampleRate(), 48000.0);
    // The sink gets one write per buffer with the finished mix, not one per procedure, so two
    // running procedures still make three writes.
    EXPECT_EQ(sink->Writes(), 3u);
    const std::vector<float> mixed = sink->Samples();
    ASSERT_EQ(mixed.size(), 300u * 3);
    for (float x : mixed)
        ASSERT_EQ(x, 0.75f);

    // After the sink is taken away, it hears nothing more.
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, nullptr), kErrNone);
    // The device still renders with no sink attached; the frame count of the detached sink must
    // stay at 300.
    ASSERT_EQ(VYAudioDeviceStep(d, 128), kErrNone);
    EXPECT_EQ(sink->Frames(), 300u);
    for (SonorelDeviceIOProcID id : {ia, ib, ic})
        ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone);
    EXPECT_EQ(SonorelDeviceStart(d, ia), kSonorelHardwareIllegalOperationError);  // a destroyed identifier
}

// A procedure that writes its whole buffer is handed the buffer uncleared (the last buffer's
// mix); every other one, also the one that comes first once that one stops, a cleared one.
TEST_F(DeviceIO, OnlyAProcedureThatWritesItsWholeBufferGetsItUncleared) {
    const SonorelDeviceID d = SteppedDevice(128);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 2), kErrNone);
    auto sink = std::make_shared<MemoryCaptureSink>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(d, sink), kErrNone);
    Recorder whole, other;
    whole.value = 0.25f;
    other.value = 0.5f;
    SonorelDeviceIOProcID iw, io;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &whole, &iw), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &other, &io), kErrNone);
    // The promise belongs to one procedure on one device, so a null identifier and a device of 0
    // are refused, each with its own error.
    ASSERT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(d, iw, true), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(d, nullptr, true), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetIOProcWritesWholeBuffer(0, iw, true), kSonorelHardwareBadDeviceError);
    ASSERT_EQ(SonorelDeviceStart(d, iw), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, io), kErrNone);
    // Two buffers are needed, because an uncleared buffer can be told from a cleared one only
    // after an earlier mix has been left in it.
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    ASSERT_EQ(whole.Calls().size(), 2u);
    EXPECT_FALSE(whole.Calls()[1].clearOnEntry);  // the first buffer's mix, 0.75
    // The second procedure made no promise, so it must find silence in both buffers, even though
    // the first has already rendered when it is called.
    for (const Call& call : other.Calls())
        EXPECT_TRUE(call.clearOnEntry);
    // Alone, the other procedure renders into the mix, which the last buffer left at 0.75.
    ASSERT_EQ(SonorelDeviceStop(d, iw), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(d, 128), kErrNone);
    ASSERT_EQ(other.Calls().size(), 3u);
    // The recorder overwrites each sample, so the captured mix would read 0.5 with or without
    // clearing. Only what it found on entry shows that the 0.75 was wiped first.
    EXPECT_TRUE(other.Calls()[2].clearOnEntry);
    const std::vector<float> mixed = sink->Samples();
    ASSERT_EQ(mixed.size(), 384u * 2);
    // Two buffers with both procedures, 512 samples of 0.25 + 0.5, then one buffer with the second
    // procedure alone.
    for (size_t i = 0; i < mixed.size(); ++i)
        ASSERT_EQ(mixed[i], i < 256 * 2 ? 0.75f : 0.5f) << i;
    for (SonorelDeviceIOProcID id : {iw, io})
        ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone);
}

TEST_F(DeviceIO, AStoppedOrDestroyedProcedureIsNeverCalledAgain) {
    const SonorelDeviceID d = SteppedDevice(64);
    Recorder a, b, c;
    SonorelDeviceIOProcID ia, ib, ic;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &a, &ia), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &b, &ib), kErrNone);
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &c, &ic), kErrNone);
    // Started in the order of creation. The test below depends on `a` being called first in a
    // buffer, ahead of the two that it stops.
    for (SonorelDeviceIOProcID id : {ia, ib, ic})
        ASSERT_EQ(SonorelDeviceStart(d, id), kErrNone);
    // In the second buffer, the first procedure stops the second (which comes after it
    // in the same buffer) and destroys the third: neither runs in that buffer.
    a.during = [&] {
        // The count includes the current call, so 2 means the second buffer. Both calls are made
        // from inside a procedure, so stopping and destroying must work there without waiting for
        // the current buffer to end.
        if (a.count == 2) {
            EXPECT_EQ(SonorelDeviceStop(d, ib), kErrNone);
            EXPECT_EQ(SonorelDeviceDestroyIOProcID(d, ic), kErrNone);
        }
    };
    // Four buffers: `a` plays in all of them, while `b` and `c` keep the single call of the first.
    ASSERT_EQ(VYAudioDeviceStep(d, 64 * 4), kErrNone);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(b.count, 1);
    EXPECT_EQ(c.count, 1);
    // Stopped from this thread: not called in later buffers either.
    a.during = nullptr;
    ASSERT_EQ(SonorelDeviceStop(d, ia), kErrNone);
    // No procedure is running now, and the step must succeed all the same.
    ASSERT_EQ(VYAudioDeviceStep(d, 64), kErrNone);
    EXPECT_EQ(a.count, 4);
    // Started again, it plays again.
    ASSERT_EQ(SonorelDeviceStart(d, ib), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(d, 64), kErrNone);
    EXPECT_EQ(b.count, 2);
    // A removed device calls nothing once the removal returns.
    ASSERT_EQ(VYAudioRemoveDevice(d), kErrNone);
    // After the removal the device number itself is refused, before the procedure identifier can
    // matter.
    EXPECT_EQ(VYAudioDeviceStep(d, 64), kSonorelHardwareBadDeviceError);
    EXPECT_EQ(SonorelDeviceStart(d, ib), kSonorelHardwareBadDeviceError);
    EXPECT_EQ(b.count, 2);
}

// Atomic, because listeners are called on another thread than the test's.
std::atomic<int> gOverloads{0};
VYStatus CountOverload(SonorelDeviceID, UInt32, Boolean, UInt32, void*) {
    ++gOverloads;
    return kErrNone;
}

TEST_F(DeviceIO, FreeRunningDeviceRendersContiguousBuffersOnTheHostClock) {
    const SonorelDeviceID d = VYAudioAddDevice("free", 48000);
    ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(d, 480), kErrNone);  // 10 ms buffers
    ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, kSonorelDevicePropertyProcessorOverload,
                                             CountOverload, nullptr),
              kErrNone);
    // Cleared before the device starts, so it counts the overloads of this run alone.
    gOverloads = 0;
    Recorder r;
    SonorelDeviceIOProcID id;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &r, &id), kErrNone);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(SonorelDeviceStart(d, id), kErrNone);
    // Polls until ten buffers have come, but gives up after ten seconds: a device that never calls
    // then fails the size check below instead of hanging the test run.
    while (r.count < 10 && std::chrono::steady_clock::now() - begin < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(SonorelDeviceStop(d, id), kErrNone);
    // Read after Stop has returned, so a call that was still in progress is included and any later
    // one breaks the rule. The 30 ms sleep covers three buffer periods, time enough for a late
    // call to show.
    const int stoppedAt = r.count;
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(r.count, stoppedAt);  // nothing after Stop returned
    // Overload notices are delivered on another thread. They must have arrived before gOverloads
    // is compared with the jumps, or a jump could seem unannounced.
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
            // A jump may only go forward, as going back would play a stretch of time twice. The
            // total is compared as an upper limit, so a loaded machine does not fail the test as
            // long as it reported its overloads.
            ++jumps;
            EXPECT_GT(calls[i].sample, calls[i - 1].sample + 480) << i;
        }
    }
    EXPECT_LE(jumps, gOverloads.load());
    ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, kSonorelDevicePropertyProcessorOverload,
                                                CountOverload, nullptr),
              kErrNone);
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, id), kErrNone);
}

// ---- Properties ------------------------------------------------------------------

struct ListenerCounts {
    std::mutex lock;
    // Properties in the order they were heard, each with the thread that delivered it. Duplicates
    // are kept, so a change announced twice does not match its row.
    std::vector<std::pair<UInt32, std::thread::id>> heard;

    static VYStatus Proc(SonorelDeviceID, UInt32, Boolean, UInt32 property, void* client) {
        auto* c = static_cast<ListenerCounts*>(client);
        std::lock_guard<std::mutex> hold(c->lock);
        c->heard.emplace_back(property, std::this_thread::get_id());
        return kErrNone;
    }
};

TEST_F(DeviceIO, EachPropertyListenerHearsItsChangeOnceOnTheNotificationThread) {
    const SonorelDeviceID d = VYAudioAddDevice("listened", 44100);
    const UInt32 properties[] = {
        kSonorelDevicePropertyNominalSampleRate,
        kSonorelDevicePropertyStreamFormat,
        kSonorelDevicePropertyStreamConfiguration,
        kSonorelDevicePropertyLatency,
        kSonorelDevicePropertySafetyOffset,
        kSonorelDevicePropertyBufferFrameSize,
        kSonorelDevicePropertyUsesVariableBufferFrameSizes,
        kSonorelDevicePropertyPreferredChannelsForStereo,
        kSonorelDevicePropertyPreferredChannelLayout,
        kSonorelDevicePropertyProcessorOverload,
        kSonorelDevicePropertyHogMode,
    };
    ListenerCounts counts;
    for (UInt32 p : properties)
        ASSERT_EQ(AudioDeviceAddPropertyListener(d, 0, false, p, ListenerCounts::Proc, &counts), kErrNone);

    // The structure ends in an array of descriptions that runs past its declared size. The further
    // elements are just zeroed storage for that tail; layout[0] is the one header, and the size
    // passed later is that of two descriptions, not of this array.
    AudioChannelLayout layout[4] = {};  // room for two descriptions
    layout[0].mChannelLayoutTag = kSonorelChannelLayoutTag_UseChannelDescriptions;
    layout[0].mNumberChannelDescriptions = 2;
    layout[0].mChannelDescriptions[0].mChannelLabel = kSonorelChannelLabel_Right;
    // Hog mode is owned by a process id; -1, used further down, means that no process owns it.
    const SInt32 self = getpid();
    const Float64 rate = 48000;
    const UInt32 frames = 1024;
    struct Row {
        const char* what;
        std::function<VYStatus()> change;
        std::vector<UInt32> heard;
    };
    // The rows build on one another, so their order matters. Six channels make 3 and 4 a valid
    // stereo pair, going back to two lets the two-description layout fit, and the last row repeats
    // the latency of 100 set earlier, which must stay silent.
    const Row rows[] = {
        {"rate",
         [&] { return SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, 8, &rate); },
         {kSonorelDevicePropertyNominalSampleRate, kSonorelDevicePropertyStreamFormat}},
        {"channels",
         [&] { return VYAudioDeviceSetChannelCount(d, 6); },
         {kSonorelDevicePropertyStreamConfiguration, kSonorelDevicePropertyStreamFormat}},
        {"latency", [&] { return VYAudioDeviceSetLatency(d, 100); }, {kSonorelDevicePropertyLatency}},
        {"safety", [&] { return VYAudioDeviceSetSafetyOffset(d, 32); }, {kSonorelDevicePropertySafetyOffset}},
        {"buffer",
         [&] { return SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, 4, &frames); },
         {kSonorelDevicePropertyBufferFrameSize}},
        {"variable",
         [&] { return VYAudioDeviceSetVariableBufferFrameSize(d, 2048); },
         {kSonorelDevicePropertyUsesVariableBufferFrameSizes}},
        {"stereo",
         [&] { return VYAudioDeviceSetPreferredStereoChannels(d, 3, 4); },
         {kSonorelDevicePropertyPreferredChannelsForStereo}},
        {"overload", [&] { return VYAudioDeviceRaiseOverload(d); }, {kSonorelDevicePropertyProcessorOverload}},
        {"hog",
         [&] { return SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyHogMode, 4, &self); },
         {kSonorelDevicePropertyHogMode}},
        {"channels back",
         [&] { return VYAudioDeviceSetChannelCount(d, 2); },
         {kSonorelDevicePropertyStreamConfiguration, kSonorelDevicePropertyStreamFormat}},
        {"layout",
         [&] { return VYAudioDeviceSetPreferredChannelLayout(d, layout, SonorelChannelLayoutSize(2)); },
         {kSonorelDevicePropertyPreferredChannelLayout}},
        {"same value again", [&] { return VYAudioDeviceSetLatency(d, 100); }, {}},
    };
    // A default id stands for no thread. The first notice heard fills it in, and the later ones,
    // in other rows too, must come from that same thread.
    std::thread::id notificationThread;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        {
            std::lock_guard<std::mutex> hold(counts.lock);
            counts.heard.clear();
        }
        ASSERT_EQ(row.change(), kErrNone);
        // Waits before taking the lock. The listener needs the same lock, so waiting while holding
        // it would never end.
        VYAudioWaitForNotifications();
        std::lock_guard<std::mutex> hold(counts.lock);
        std::vector<UInt32> heard;
        for (const auto& [p, thread] : counts.heard) {
            heard.push_back(p);
            EXPECT_NE(thread, std::this_thread::get_id());
            if (notificationThread == std::thread::id()) notificationThread = thread;
            EXPECT_EQ(thread, notificationThread);
        }
        // Compares whole vectors, so order and number count: a missing, extra, repeated or swapped
        // notice fails the row.
        EXPECT_EQ(heard, row.heard);
    }

    // The values read back.
    UInt32 value = 0, size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyLatency, &size, &value), kErrNone);
    EXPECT_EQ(value, 100u);
    UInt32 stereo[2] = {};
    size = sizeof stereo;
    ASSERT_EQ(
        AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyPreferredChannelsForStereo, &size, stereo),
        kErrNone);
    EXPECT_EQ(stereo[0], 1u);  // 3 and 4 went away with the channels
    EXPECT_EQ(stereo[1], 2u);
    SInt32 owner = 0;
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyHogMode, &size, &owner), kErrNone);
    EXPECT_EQ(owner, self);

    // A refused hog mode changes nothing and notifies no one; giving it back does.
    {
        std::lock_guard<std::mutex> hold(counts.lock);
        counts.heard.clear();
    }
    const SInt32 released = -1;
    // Ownership has to be given up first, so that the two attempts below are refused while the
    // device is free and the owner can be seen to stay at -1.
    ASSERT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyHogMode, 4, &released), kErrNone);
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, true), kErrNone);
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyHogMode, 4, &self),
              kSonorelHardwareIllegalOperationError);
    // A process id other than the caller's own.
    const SInt32 stranger = self + 1;
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyHogMode, 4, &stranger),
              kSonorelHardwareIllegalOperationError);
    VYAudioWaitForNotifications();
    {
        std::lock_guard<std::mutex> hold(counts.lock);
        // The one notice comes from the release; a refused attempt must add none.
        ASSERT_EQ(counts.heard.size(), 1u);
        EXPECT_EQ(counts.heard[0].first, kSonorelDevicePropertyHogMode);
    }
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyHogMode, &size, &owner), kErrNone);
    EXPECT_EQ(owner, -1);
    // The listeners point at a local, so they are removed before it goes out of scope.
    for (UInt32 p : properties)
        ASSERT_EQ(AudioDeviceRemovePropertyListener(d, 0, false, p, ListenerCounts::Proc, &counts), kErrNone);
}

TEST_F(DeviceIO, PropertyValuesSizesAndRefusals) {
    const SonorelDeviceID d = VYAudioAddDevice("props", 32000);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 3), kErrNone);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyStreamFormat, &size, &f), kErrNone);
    EXPECT_EQ(f.mSampleRate, 32000.0);
    EXPECT_EQ(f.mFormatID, kSonorelFormatLinearPCM);
    EXPECT_EQ(f.mFormatFlags, kSonorelFormatFlagsCanonical);
    EXPECT_EQ(f.mChannelsPerFrame, 3u);
    // Three interleaved float channels of 4 bytes each.
    EXPECT_EQ(f.mBytesPerFrame, 12u);

    unsigned char list[64] = {};
    size = sizeof list;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyStreamConfiguration, &size, list),
              kErrNone);
    EXPECT_EQ(reinterpret_cast<AudioBufferList*>(list)->mNumberBuffers, 1u);
    EXPECT_EQ(reinterpret_cast<AudioBufferList*>(list)->mBuffers[0].mNumberChannels, 3u);

    // The preferred layout: its size from the info call, then the default labels.
    Boolean writable = 1;
    ASSERT_EQ(
        SonorelDeviceGetPropertyInfo(d, 0, false, kSonorelDevicePropertyPreferredChannelLayout, &size, &writable),
        kErrNone);
    EXPECT_EQ(size, SonorelChannelLayoutSize(3));
    EXPECT_FALSE(writable);
    // The layout has no fixed size, as it grows with the channels. The info call tells how much to
    // allocate before the value is read.
    std::vector<unsigned char> bytes(size);
    ASSERT_EQ(
        AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyPreferredChannelLayout, &size, bytes.data()),
        kErrNone);
    const auto* layout = reinterpret_cast<const AudioChannelLayout*>(bytes.data());
    ASSERT_EQ(layout->mNumberChannelDescriptions, 3u);
    EXPECT_EQ(layout->mChannelDescriptions[0].mChannelLabel, kSonorelChannelLabel_Left);
    EXPECT_EQ(bytes.size(), SonorelChannelLayoutSize(3));
    size = SonorelChannelLayoutSize(2);  // too small for three
    EXPECT_EQ(
        AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyPreferredChannelLayout, &size, bytes.data()),
        kSonorelHardwareBadPropertySizeError);

    // The calls are made while the array below is being filled, from top to bottom; the loop
    // afterwards only compares the results.
    struct Refusal {
        const char* what;
        VYStatus got;
        VYStatus want;
    };
    // Byte counts are adapted to two channels, 2 * 4 = 8, so the format is consistent in itself
    // and differs from the device only in its channel count.
    AudioStreamBasicDescription other = f;
    other.mChannelsPerFrame = 2;
    other.mBytesPerFrame = other.mBytesPerPacket = 8;
    // `tiny` serves several rows: as a buffer size below the limit, and as a stand-by value for
    // the read-only and unknown properties. In the wrong-size row its value would be refused too,
    // so the size error shows that the size is checked first.
    const UInt32 tiny = 8, huge = 8192;
    const Float64 zero = 0;
    AudioChannelLayout fake{};
    fake.mNumberChannelDescriptions = 1000;  // claims far more than its size holds
    const Refusal refusals[] = {
        {"buffer too small",
         SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, 4, &tiny),
         kSonorelHardwareIllegalOperationError},
        {"buffer too large",
         SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, 4, &huge),
         kSonorelHardwareIllegalOperationError},
        {"wrong size", SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, 2, &tiny),
         kSonorelHardwareBadPropertySizeError},
        {"rate 0", SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, 8, &zero),
         kSonorelHardwareIllegalOperationError},
        {"other channels",
         SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyStreamFormat, sizeof other, &other),
         kSonorelHardwareIllegalOperationError},
        {"read only", SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyLatency, 4, &tiny),
         kSonorelHardwareIllegalOperationError},
        {"unknown", SonorelDeviceSetProperty(d, 0, false, FourCC("what"), 4, &tiny),
         kSonorelHardwareUnknownPropertyError},
        {"stereo past the channels", VYAudioDeviceSetPreferredStereoChannels(d, 1, 4),
         kSonorelHardwareIllegalOperationError},
        {"layout of other count", VYAudioDeviceSetPreferredChannelLayout(d, &fake, sizeof fake),
         kSonorelHardwareBadPropertySizeError},
        {"no channels", VYAudioDeviceSetChannelCount(d, 0), kSonorelHardwareIllegalOperationError},
        {"no device", VYAudioDeviceSetLatency(999, 1), kSonorelHardwareBadDeviceError},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(r.got, r.want) << r.what;
    // A format of the device's shape sets its rate.
    f.mSampleRate = 96000;
    // `f` still holds the device's own format with three channels, so the rate is the single
    // difference and the call is accepted where the two-channel format was not.
    ASSERT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyStreamFormat, sizeof f, &f), kErrNone);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate),
              kErrNone);
    EXPECT_EQ(rate, 96000.0);
}

TEST_F(DeviceIO, TranslateTimeRoundTripsBetweenHostAndSampleTime) {
    const SonorelDeviceID free = VYAudioAddDevice("free", 48000);
    // A skewed clock runs at 48000 * 1.001 = 48048 frames per second of host time, so a
    // translation that used the nominal rate would be off by 48 frames a second.
    ASSERT_EQ(VYAudioDeviceSetSkew(free, 1.001), kErrNone);
    const SonorelDeviceID stepped = SteppedDevice(256, 44100);
    // Moves the stepped clock away from its start, so that a translation ignoring the frames
    // already played would be caught.
    ASSERT_EQ(VYAudioDeviceStep(stepped, 10000), kErrNone);
    for (SonorelDeviceID d : {free, stepped}) {
        SCOPED_TRACE(d);
        AudioTimeStamp now{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(d, &now), kErrNone);
        // Host time to sample time: the device's clock read at that host time.
        AudioTimeStamp in{}, out{};
        // The flags work in both directions: on the input they say which field is valid, on the
        // output they ask which fields to fill in.
        in.mHostTime = now.mHostTime;
        in.mFlags = kSonorelTimeStampHostTimeValid;
        out.mFlags = kSonorelTimeStampSampleTimeValid;
        ASSERT_EQ(AudioDeviceTranslateTime(d, &in, &out), kErrNone);
        EXPECT_EQ(out.mFlags, kSonorelTimeStampSampleTimeValid);
        EXPECT_NEAR(out.mSampleTime, now.mSampleTime, 1e-6);
        // Later and earlier host times, there and back.
        for (SInt64 delta : {SInt64(0), SInt64(123456789), SInt64(-5000000), SInt64(3000000000LL)}) {
            AudioTimeStamp h{}, s{}, back{};
            // A negative delta becomes a huge unsigned number, and the addition wraps round to the
            // earlier time.
            h.mHostTime = now.mHostTime + static_cast<UInt64>(delta);
            h.mFlags = kSonorelTimeStampHostTimeValid;
            s.mFlags = kSonorelTimeStampSampleTimeValid | kSonorelTimeStampRateScalarValid;
            ASSERT_EQ(AudioDeviceTranslateTime(d, &h, &s), kErrNone);
            back.mFlags = kSonorelTimeStampHostTimeValid;
            ASSERT_EQ(AudioDeviceTranslateTime(d, &s, &back), kErrNone);
            // The unsigned difference is read as signed, so a result one nanosecond early counts
            // as -1 and not as nearly 2^64.
            EXPECT_NEAR(static_cast<double>(static_cast<SInt64>(back.mHostTime - h.mHostTime)), 0.0, 1.0)
                << delta;
            EXPECT_EQ(s.mRateScalar, now.mRateScalar);
            // The expected distance in frames is seconds times the real rate. 123456789 ns are
            // about 5444.44 frames on the stepped device and about 5931.85 on the skewed one.
            const double rate = d == free ? 48000 * 1.001 : 44100;
            EXPECT_NEAR(s.mSampleTime - now.mSampleTime, static_cast<double>(delta) / 1e9 * rate, 1e-3)
                << delta;
        }
    }
    AudioTimeStamp none{}, out{};
    // No flag is set, so the input holds no time to translate from.
    EXPECT_EQ(AudioDeviceTranslateTime(free, &none, &out), kSonorelHardwareIllegalOperationError);
    ASSERT_EQ(VYAudioDeviceSetRunning(free, false), kErrNone);
    // With a valid flag the input is acceptable, which leaves the stopped clock as the reason for
    // the refusal.
    none.mFlags = kSonorelTimeStampSampleTimeValid;
    EXPECT_EQ(AudioDeviceTranslateTime(free, &none, &out), kSonorelHardwareNotRunningError);
    // Host time is counted in nanoseconds, so the conversion changes nothing. The host time
    // arithmetic in these tests rests on this.
    EXPECT_EQ(AudioConvertNanosToHostTime(1234567), 1234567u);
}

}  // namespace
