// Output units: starting and stopping the device I/O that pulls them, switching the
// device with property 2000, the default unit following the default device, the DV
// unit's device, and device properties read, set and heard through the unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// Each test begins with an empty slate of devices, the host's units registered and a record of how
// many component instances are alive. TearDown requires that same count again, so a test that
// opens a unit has to close it before it ends. TearDown also runs when an ASSERT has ended a test
// early, so one failure ahead of CloseComponent shows up a second time as a count mismatch.
struct OutputUnits : testing::Test {
    size_t instancesBefore = 0;
    void SetUp() override {
        VYAudioResetDevices();
        ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
        // Taken after registration, so whatever instances registering leaves alive belong to the
        // baseline and do not count as a leak.
        instancesBefore = LiveComponentInstanceCount();
    }
    void TearDown() override {
        EXPECT_EQ(LiveComponentInstanceCount(), instancesBefore);
        VYAudioResetDevices();
    }
};

// Adds a device that moves when VYAudioDeviceStep is called on it, so a test decides exactly how
// many frames are played. With buffers of 256 frames, a step of 1000 becomes pulls of 256, 256,
// 256 and 232. The caller shares the new sink with the device through the out parameter. The
// checks are EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a
// value.
SonorelDeviceID SteppedDevice(const char* uid, Float64 rate, UInt32 channels,
                            std::shared_ptr<MemoryCaptureSink>* sink) {
    const SonorelDeviceID d = VYAudioAddDevice(uid, rate);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetChannelCount(d, channels), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, 256), kErrNone);
    *sink = std::make_shared<MemoryCaptureSink>();
    EXPECT_EQ(VYAudioDeviceSetCaptureSink(d, *sink), kErrNone);
    return d;
}

SonorelDeviceID CurrentDevice(SonorelUnit u) {
    // Starts at 0 so that a get which fails without writing gives back 0 rather than an
    // uninitialized ID.
    SonorelDeviceID d = 0;
    UInt32 size = sizeof d;
    EXPECT_EQ(
        SonorelUnitGetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, &size),
        kErrNone);
    return d;
}

// A source of a numbered ramp per channel: frame f of channel c is f + 1000 c.
struct RampSource {
    // Atomic because render may run on an I/O thread while the test thread reads the count.
    std::atomic<int> calls{0};
    // Frames handed out so far. It carries on over a stop, a restart or a change of device, so the
    // value of a sample tells which pull it came from and shows whether frames were lost or
    // repeated.
    size_t position = 0;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 n,
                           AudioBufferList* list) {
        auto* s = static_cast<RampSource*>(refCon);
        ++s->calls;
        // Handles a planar list: one buffer per channel, each holding n floats. With position 256,
        // sample 10 of channel 1 is 256 + 10 + 1000 = 1266.
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < n; ++i)
                out[i] = static_cast<float>(s->position + i + 1000 * c);
        }
        // Advanced once per call, after all channels are filled. Moving it inside the channel loop
        // would make later channels start at a later frame than channel 0.
        s->position += n;
        return kErrNone;
    }
};

// Opens a unit and leaves it initialized but not started. The order matters: the device is chosen
// first because the format read back from the output side supplies the sample rate for the input
// side, and both the format and the callback are in place before initialization. The caller closes
// the unit, and source has to stay alive as long as the unit can pull it.
SonorelUnit ReadyOutput(OSType type, OSType subtype, SonorelDeviceID device, UInt32 inputChannels,
                      RampSource* source) {
    SonorelUnit u = OpenUnit(type, subtype);
    // Zero keeps the device the unit picked for itself. The default and DV units need this, since
    // they answer a set of the current device with kErrPropertyReadOnly.
    if (device) {
        EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0,
                                       &device, sizeof device),
                  kErrNone);
    }
    AudioStreamBasicDescription device_{};
    UInt32 size = sizeof device_;
    EXPECT_EQ(
        SonorelUnitGetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &device_, &size),
        kErrNone);
    EXPECT_EQ(SetFormat(u, kSonorelUnitScopeInput, 0, Planar(device_.mSampleRate, inputChannels)), kErrNone);
    EXPECT_EQ(SetCallback(u, 0, RampSource::Render, source), kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(u), kErrNone);
    return u;
}

TEST_F(OutputUnits, StartAndStopTheDeviceIOThatPullsTheUnit) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const SonorelDeviceID d = SteppedDevice("out", 48000, 3, &sink);
    RampSource source;
    SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, d, 2, &source);
    EXPECT_EQ(CurrentDevice(u), d);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    EXPECT_EQ(source.calls, 0);  // not started: nothing pulls it

    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    // Starting a started unit succeeds and is not counted: the single stop further down is enough
    // to end the pulls.
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(d, 1000), kErrNone);
    EXPECT_EQ(source.calls, 4);  // 256, 256, 256, 232
    // The device heard the input's two channels on its first two, the third silent.
    const std::vector<float> heard = sink->Samples();
    // Exactly the 1000 frames stepped after the start. The 256 frames stepped before it left
    // nothing in the sink, and the ramp beginning at 0 shows that they used up no source frames
    // either.
    ASSERT_EQ(heard.size(), 1000u * 3);
    for (size_t f = 0; f < 1000; ++f) {
        ASSERT_EQ(heard[3 * f], static_cast<float>(f)) << f;
        ASSERT_EQ(heard[3 * f + 1], static_cast<float>(f + 1000)) << f;
        ASSERT_EQ(heard[3 * f + 2], 0.0f) << f;
    }
    ASSERT_EQ(AudioOutputUnitStop(u), kErrNone);
    // Two whole buffers' worth of frames, which would raise the count to 6 if the stopped unit
    // were still pulled.
    ASSERT_EQ(VYAudioDeviceStep(d, 512), kErrNone);
    EXPECT_EQ(source.calls, 4);
    // Started again, it plays on where the source is.
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    EXPECT_EQ(source.calls, 5);
    CloseComponent(u);  // stops the I/O first
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    EXPECT_EQ(source.calls, 5);

    // Not initialized: nothing to start.
    SonorelUnit fresh = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    EXPECT_EQ(AudioOutputUnitStart(fresh), kErrStateForbids);
    CloseComponent(fresh);
}

// Planar input into the device's interleaved frames, for every pairing of channel counts (stereo
// into stereo takes the vector interleave): input channel c on device channel c, the device's
// extra channels silent, the input's extra ones dropped, over buffers whose frames are not a
// multiple of four.
TEST_F(OutputUnits, PlanarChannelsLandOnTheDevicesInterleavedFrames) {
    struct Case {
        UInt32 input, device;
    };
    for (const Case c : {Case{2, 2}, Case{1, 1}, Case{1, 2}, Case{2, 1}, Case{2, 3}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.input << " into " << c.device);
        std::shared_ptr<MemoryCaptureSink> sink;
        const SonorelDeviceID d = SteppedDevice("out", 48000, c.device, &sink);
        RampSource source;
        SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, d, c.input, &source);
        ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
        // Buffers of 256, 256, 256 and 233 frames. The last is 58 groups of four and one frame
        // over, so an interleave that works in fours has to finish the remainder as well.
        ASSERT_EQ(VYAudioDeviceStep(d, 1001), kErrNone);
        const std::vector<float> heard = sink->Samples();
        ASSERT_EQ(heard.size(), size_t{1001} * c.device);
        for (size_t f = 0; f < 1001; ++f) {
            for (UInt32 ch = 0; ch < c.device; ++ch) {
                // For 2 into 3, device channel 2 must be zero. For 3 into 2, the source's third
                // channel, whose values start at 2000, must not appear at all.
                ASSERT_EQ(heard[f * c.device + ch], ch < c.input ? static_cast<float>(f + 1000 * ch) : 0.0f)
                    << "frame " << f << ", channel " << ch;
            }
        }
        // The unit is closed before its device is removed, and the device is removed because the
        // next case adds another with the same UID.
        CloseComponent(u);
        VYAudioRemoveDevice(d);
    }
}

// A ramp source that, handed one buffer of interleaved channels, fills it, points it at
// its own memory, declines it or fails; a list per channel it fills as RampSource does.
struct OfferedSource {
    // What to do with an offered interleaved buffer. kDecline and kFail both return an error; the
    // unit tells them apart by its code, pulling again after kErrUnimplemented and playing silence
    // after kErrParam.
    enum Mode { kFill, kOwnMemory, kDecline, kFail } mode = kFill;
    // Both paths advance this one position, so the ramp stays continuous whether a buffer is
    // filled interleaved or per channel.
    RampSource ramp;
    int offers = 0;
    // A member rather than a local of Render, because the unit copies from this memory after the
    // callback has returned.
    std::vector<float> own;
    static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                           UInt32 bus, UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<OfferedSource*>(refCon);
        // An offer is recognized by its shape: a single buffer with at least two channels. A mono
        // list looks the same offered or not, so it is filled as an ordinary planar one and is not
        // counted as an offer.
        if (list->mNumberBuffers != 1 || list->mBuffers[0].mNumberChannels < 2)
            return RampSource::Render(&s->ramp, flags, time, bus, n, list);
        ++s->offers;
        const UInt32 channels = list->mBuffers[0].mNumberChannels;
        // Returns before the position moves, so the second pull of the same buffer, per channel,
        // produces the very frames that were declined.
        if (s->mode == kDecline) return kErrUnimplemented;
        if (s->mode == kFail) return kErrParam;
        float* out = static_cast<float*>(list->mBuffers[0].mData);
        if (s->mode == kOwnMemory) {
            s->own.assign(size_t{n} * channels, 0.0f);
            out = s->own.data();
            list->mBuffers[0].mData = out;
        }
        for (UInt32 i = 0; i < n; ++i)
            for (UInt32 c = 0; c < channels; ++c)
                out[size_t{i} * channels + c] = static_cast<float>(s->ramp.position + i + 1000 * c);
        s->ramp.position += n;
        return kErrNone;
    }
};

// The device's own buffer goes to the render callback only when asked for and only while
// the input has the device's channels: filled in place or elsewhere (copied), the device
// plays the same frames; declined, the callback is pulled again per channel for the same
// frames; failed, the buffer is silent and not pulled again.
TEST_F(OutputUnits, TheDevicesBufferIsOfferedWhenAskedAndTheCallbackMayDecline) {
    struct Case {
        const char* what;
        bool offer;
        UInt32 input, device;
        OfferedSource::Mode mode;
        int offers;       // of the 3 buffers
        bool silent;
    };
    // Each case plays 700 frames in three buffers, so offers is 3 where the device's buffer is
    // handed over and 0 where it is not. In the declined case the frames still arrive through the
    // per-channel pull. In the failed case a second pull would reach RampSource and put ramp
    // values where zeros are expected.
    const Case cases[] = {
        {"not asked", false, 2, 2, OfferedSource::kFill, 0, false},
        {"filled in place", true, 2, 2, OfferedSource::kFill, 3, false},
        {"in its own memory", true, 2, 2, OfferedSource::kOwnMemory, 3, false},
        {"three channels", true, 3, 3, OfferedSource::kFill, 3, false},
        {"declined", true, 2, 2, OfferedSource::kDecline, 3, false},
        {"failed", true, 2, 2, OfferedSource::kFail, 3, true},
        {"other channels", true, 2, 3, OfferedSource::kFill, 0, false},
        {"mono", true, 1, 1, OfferedSource::kFill, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<MemoryCaptureSink> sink;
        const SonorelDeviceID d = SteppedDevice("out", 48000, c.device, &sink);
        OfferedSource source;
        source.mode = c.mode;
        SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, d, c.input, &source.ramp);
        // Replaces the callback ReadyOutput installed, on a unit that is already initialized but
        // not yet started. The ramp passed there is the one inside source, so both callbacks would
        // work on the same state.
        ASSERT_EQ(SetCallback(u, 0, OfferedSource::Render, &source), kErrNone);
        const UInt32 offer = c.offer ? 1 : 0;
        ASSERT_EQ(SonorelUnitSetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kSonorelUnitScopeInput, 0, &offer,
                                       sizeof offer),
                  kErrNone);
        ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
        ASSERT_EQ(VYAudioDeviceStep(d, 700), kErrNone);  // 256, 256, 188
        EXPECT_EQ(source.offers, c.offers);
        const std::vector<float> heard = sink->Samples();
        ASSERT_EQ(heard.size(), size_t{700} * c.device);
        for (size_t f = 0; f < 700; ++f)
            for (UInt32 ch = 0; ch < c.device; ++ch) {
                // Silence is expected either for the whole buffer, when the callback failed, or
                // for device channels beyond the input's. For 2 into 3, channel 2 is zero while
                // channels 0 and 1 carry the ramp.
                const float want = c.silent || ch >= c.input ? 0.0f : static_cast<float>(f + 1000 * ch);
                ASSERT_EQ(heard[f * c.device + ch], want) << "frame " << f << ", channel " << ch;
            }
        // Starts at 9, a value neither setting has, so a get that succeeds without writing
        // anything is caught.
        UInt32 got = 9, size = sizeof got;
        ASSERT_EQ(SonorelUnitGetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kSonorelUnitScopeInput, 0, &got,
                                       &size),
                  kErrNone);
        EXPECT_EQ(got, offer);
        EXPECT_EQ(SonorelUnitSetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kSonorelUnitScopeGlobal, 0, &offer,
                                       sizeof offer),
                  kErrAudioUnitInvalidScope);
        CloseComponent(u);
        VYAudioRemoveDevice(d);
    }
}

TEST_F(OutputUnits, TheRenderMayStopItsOwnUnit) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const SonorelDeviceID d = SteppedDevice("self-stop", 44100, 2, &sink);
    // Stops its unit from inside the second render. A stop that waited for the running render to
    // finish would wait for itself here, so the step returning at all is part of what is tested.
    struct Stopper {
        SonorelUnit unit = nullptr;
        int calls = 0;
        static VYStatus Render(void* refCon, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                               UInt32, AudioBufferList*) {
            auto* s = static_cast<Stopper*>(refCon);
            if (++s->calls == 2) { EXPECT_EQ(AudioOutputUnitStop(s->unit), kErrNone); }  // on the I/O thread
            return kErrNone;
        }
    } stopper;
    SonorelUnit u = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, 4),
              kErrNone);
    // Set before the start, as Render uses it to stop the unit.
    stopper.unit = u;
    ASSERT_EQ(SetCallback(u, 0, Stopper::Render, &stopper), kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(u), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    // Four buffers are asked for. The stop takes effect within the step: the second render
    // finishes, and the third and fourth buffers do not pull the unit.
    ASSERT_EQ(VYAudioDeviceStep(d, 256 * 4), kErrNone);
    EXPECT_EQ(stopper.calls, 2);
    CloseComponent(u);
}

// Records which property was heard and on which thread. Device notifications arrive on their own
// thread while the test thread reads, so both sides take the lock. Count locks the mutex itself,
// and std::mutex is not recursive, so a test that holds the lock to look at heard must not call
// Count until it lets go.
struct UnitListener {
    std::mutex lock;
    std::vector<std::pair<SonorelUnitPropertyID, std::thread::id>> heard;
    static void Proc(void* refCon, SonorelUnit, SonorelUnitPropertyID id, SonorelUnitScope, SonorelUnitElement) {
        auto* l = static_cast<UnitListener*>(refCon);
        std::lock_guard<std::mutex> hold(l->lock);
        l->heard.emplace_back(id, std::this_thread::get_id());
    }
    size_t Count(SonorelUnitPropertyID id) {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const auto& h : heard)
            n += h.first == id;
        return n;
    }
};

TEST_F(OutputUnits, SwitchingTheDeviceMovesTheIOAndTheFormat) {
    std::shared_ptr<MemoryCaptureSink> sinkA, sinkB;
    const SonorelDeviceID a = SteppedDevice("a", 48000, 2, &sinkA);
    // Differs from the first device in both rate and channel count, so a format left over from the
    // old device cannot pass for the new one.
    const SonorelDeviceID b = SteppedDevice("b", 32000, 4, &sinkB);
    RampSource source;
    SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, a, 2, &source);
    UnitListener listener;
    ASSERT_EQ(
        SonorelUnitAddPropertyListener(u, kSonorelOutputUnitPropertyCurrentDevice, UnitListener::Proc, &listener),
        kErrNone);
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelDevicePropertyLatency, UnitListener::Proc, &listener),
              kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), kErrNone);
    EXPECT_EQ(sinkA->Frames(), 256u);

    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &b, 4),
              kErrNone);
    // Checked without waiting for notifications: a change made through the unit is heard before
    // the set returns, unlike changes that start at the device.
    EXPECT_EQ(listener.Count(kSonorelOutputUnitPropertyCurrentDevice), 1u);
    EXPECT_EQ(CurrentDevice(u), b);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(SonorelUnitGetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, &size),
              kErrNone);
    EXPECT_EQ(f.mSampleRate, 32000.0);
    EXPECT_EQ(f.mChannelsPerFrame, 4u);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), kErrNone);  // the old device no longer pulls it
    ASSERT_EQ(VYAudioDeviceStep(b, 512), kErrNone);  // the new one does, still started
    EXPECT_EQ(sinkA->Frames(), 256u);
    ASSERT_EQ(sinkB->Frames(), 512u);
    // Frame 10, channel 1 of four interleaved channels. The first device already took 256 source
    // frames, so playback goes on at 256 + 10 + 1000 = 1266, with nothing lost or replayed in the
    // switch.
    EXPECT_EQ(sinkB->Samples()[4 * 10 + 1], 256.0f + 10 + 1000);
    // Device properties are heard from the new device only.
    ASSERT_EQ(VYAudioDeviceSetLatency(a, 10), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetLatency(b, 20), kErrNone);
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kSonorelDevicePropertyLatency), 1u);
    UInt32 latency = 0;
    size = 4;
    ASSERT_EQ(SonorelUnitGetProperty(u, kSonorelDevicePropertyLatency, kSonorelUnitScopeOutput, 0, &latency, &size),
              kErrNone);
    EXPECT_EQ(latency, 20u);
    // An ID that belongs to no device. The refused set must leave the unit on the device it had.
    const SonorelDeviceID none = 999;
    EXPECT_EQ(
        SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &none, 4),
        kSonorelHardwareBadDeviceError);
    EXPECT_EQ(CurrentDevice(u), b);
    CloseComponent(u);
}

TEST_F(OutputUnits, TheDefaultUnitFollowsTheDefaultDevice) {
    std::shared_ptr<MemoryCaptureSink> sinkA, sinkB;
    const SonorelDeviceID a = SteppedDevice("first", 44100, 2, &sinkA);
    const SonorelDeviceID b = SteppedDevice("second", 44100, 2, &sinkB);
    ASSERT_EQ(VYAudioSetDefaultOutputDevice(a), kErrNone);
    // Lets the first change of default settle before the unit and its listener exist, so that the
    // single event expected later can only be the move to the second device.
    VYAudioWaitForNotifications();
    RampSource source;
    SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeDefaultOutput, 0, 2, &source);
    EXPECT_EQ(CurrentDevice(u), a);
    EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &b, 4),
              kErrPropertyReadOnly);
    UnitListener listener;
    ASSERT_EQ(
        SonorelUnitAddPropertyListener(u, kSonorelOutputUnitPropertyCurrentDevice, UnitListener::Proc, &listener),
        kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), kErrNone);

    ASSERT_EQ(VYAudioSetDefaultOutputDevice(b), kErrNone);
    // The unit moves on the notification thread, so asking for its device without this wait could
    // still give the old one.
    VYAudioWaitForNotifications();
    EXPECT_EQ(CurrentDevice(u), b);
    {
        std::lock_guard<std::mutex> hold(listener.lock);
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_NE(listener.heard[0].second, std::this_thread::get_id());  // heard on the notification thread
    }
    // Stepping the old device must reach neither its sink nor the source. The two calls counted
    // below are one buffer from each device, each taken while it was the default.
    ASSERT_EQ(VYAudioDeviceStep(a, 256), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(b, 256), kErrNone);
    EXPECT_EQ(sinkA->Frames(), 256u);
    EXPECT_EQ(sinkB->Frames(), 256u);
    EXPECT_EQ(source.calls, 2);
    CloseComponent(u);
}

TEST_F(OutputUnits, DeviceFormatChangesAreFollowedWhilePlaying) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const SonorelDeviceID d = SteppedDevice("reshaped", 48000, 2, &sink);
    RampSource source;
    SonorelUnit u = ReadyOutput(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, d, 2, &source);
    UnitListener listener;
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelUnitPropertyStreamFormat, UnitListener::Proc, &listener),
              kErrNone);
    ASSERT_EQ(SonorelUnitAddPropertyListener(u, kSonorelDevicePropertyStreamConfiguration, UnitListener::Proc,
                                           &listener),
              kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 1), kErrNone);
    // Both the format and the listener counts are updated from the device's notification, so they
    // are read after it has been delivered.
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kSonorelUnitPropertyStreamFormat), 1u);
    EXPECT_EQ(listener.Count(kSonorelDevicePropertyStreamConfiguration), 1u);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(SonorelUnitGetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, &size),
              kErrNone);
    EXPECT_EQ(f.mChannelsPerFrame, 1u);
    // The sink keeps the first shape and drops the mono buffers; read what plays now.
    sink->Clear();
    ASSERT_EQ(VYAudioDeviceStep(d, 256), kErrNone);
    ASSERT_EQ(sink->Channels(), 1u);
    const std::vector<float> mono = sink->Samples();
    ASSERT_EQ(mono.size(), 256u);
    // The source had already given 256 frames to the stereo buffers, so frame 5 of the first mono
    // buffer is 261.
    EXPECT_EQ(mono[5], 256.0f + 5);  // input channel 0 on the only device channel
    // A sample rate set on the device side through the unit is the device's rate.
    f.mSampleRate = 96000;
    // The format still has the device's single channel, so the rate is the one thing that differs.
    // The set is accepted while the unit is started, and the rate is then read from the device
    // itself to show that it arrived there.
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, sizeof f),
              kErrNone);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate),
              kErrNone);
    EXPECT_EQ(rate, 96000.0);
    f.mChannelsPerFrame = 2;  // but not another channel count
    // Two channels of four-byte floats make 8 bytes a frame. Keeping the sizes consistent leaves
    // the channel count as the reason for the refusal.
    f.mBytesPerFrame = f.mBytesPerPacket = 8;
    EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0, &f, sizeof f),
              kErrAudioUnitFormatNotSupported);
    CloseComponent(u);
}

TEST_F(OutputUnits, DevicePropertiesThroughTheUnit) {
    const SonorelDeviceID d = VYAudioAddDevice("props", 44100);
    SonorelUnit u = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
    ASSERT_EQ(SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d, 4),
              kErrNone);
    ASSERT_EQ(VYAudioDeviceSetLatency(d, 64), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetSafetyOffset(d, 16), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetVariableBufferFrameSize(d, 1024), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetPreferredStereoChannels(d, 2, 1), kErrNone);
    struct Read {
        SonorelUnitPropertyID id;
        SonorelUnitScope scope;
        UInt32 value;
    };
    // Four of the values come from the setters above; the buffer size of 512 is what the device
    // has without being told. For the stereo pair, set as 2 and 1, the first element is compared.
    const Read reads[] = {
        {kSonorelDevicePropertyLatency, kSonorelUnitScopeOutput, 64},
        {kSonorelDevicePropertySafetyOffset, kSonorelUnitScopeOutput, 16},
        {kSonorelDevicePropertyBufferFrameSize, kSonorelUnitScopeGlobal, 512},
        {kSonorelDevicePropertyUsesVariableBufferFrameSizes, kSonorelUnitScopeGlobal, 1024},
        {kSonorelDevicePropertyPreferredChannelsForStereo, kSonorelUnitScopeOutput, 2},
    };
    for (const Read& r : reads) {
        // Room for two values because the stereo pair is read as two UInt32s. The size is set
        // afresh on each pass, since the get may overwrite it with the size it returned.
        UInt32 value[2] = {}, size = sizeof value;
        ASSERT_EQ(SonorelUnitGetProperty(u, r.id, r.scope, 0, value, &size), kErrNone) << r.id;
        EXPECT_EQ(value[0], r.value) << r.id;
    }
    UInt32 size = 0;
    ASSERT_EQ(SonorelUnitGetPropertyInfo(u, kSonorelDevicePropertyPreferredChannelLayout, kSonorelUnitScopeOutput,
                                       0, &size, nullptr),
              kErrNone);
    // The device was given no channel count here, so this relies on a new device having two
    // channels.
    EXPECT_EQ(size, SonorelChannelLayoutSize(2));
    // Set through the unit: the buffer size, the rate, hog mode (and its refusal).
    const UInt32 frames = 128;
    ASSERT_EQ(
        SonorelUnitSetProperty(u, kSonorelDevicePropertyBufferFrameSize, kSonorelUnitScopeGlobal, 0, &frames, 4),
        kErrNone);
    UInt32 read = 0;
    size = 4;
    // Read from the device rather than back through the unit, which shows that the set was passed
    // on and not just remembered by the unit.
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, &size, &read), kErrNone);
    EXPECT_EQ(read, 128u);
    // Hog mode is claimed with a process ID, here the test's own. The same set is made twice,
    // first while the device refuses it and then once it allows it, so the differing results come
    // from the device.
    const SInt32 self = getpid();
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, true), kErrNone);
    EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelDevicePropertyHogMode, kSonorelUnitScopeGlobal, 0, &self, 4),
              kSonorelHardwareIllegalOperationError);
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, false), kErrNone);
    EXPECT_EQ(SonorelUnitSetProperty(u, kSonorelDevicePropertyHogMode, kSonorelUnitScopeGlobal, 0, &self, 4),
              kErrNone);
    // Heard through the unit, on the notification thread: the overload a test raises.
    UnitListener listener;
    ASSERT_EQ(
        SonorelUnitAddPropertyListener(u, kSonorelDevicePropertyProcessorOverload, UnitListener::Proc, &listener),
        kErrNone);
    ASSERT_EQ(VYAudioDeviceRaiseOverload(d), kErrNone);
    VYAudioWaitForNotifications();
    {
        std::lock_guard<std::mutex> hold(listener.lock);
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_NE(listener.heard[0].second, std::this_thread::get_id());
    }
    ASSERT_EQ(SonorelUnitRemovePropertyListener(u, kSonorelDevicePropertyProcessorOverload, UnitListener::Proc,
                                              &listener),
              kErrNone);
    ASSERT_EQ(VYAudioDeviceRaiseOverload(d), kErrNone);
    // Still needed with the listener removed: without the wait, a wrongly delivered second event
    // could arrive after the count had been read.
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kSonorelDevicePropertyProcessorOverload), 1u);
    CloseComponent(u);
}

TEST_F(OutputUnits, TheDVUnitPlaysOnTheVirtualDVDevice) {
    RampSource source;
    SonorelUnit u = ReadyOutput(kSonorelUnitTypeDVOutput, kSonorelUnitSubTypeDVOutput, 0, 2, &source);
    const SonorelDeviceID dv = CurrentDevice(u);
    BKStringRef uid = nullptr;
    UInt32 size = sizeof uid;
    ASSERT_EQ(AudioDeviceGetProperty(dv, 0, false, kSonorelDevicePropertyDeviceUID, &size, &uid), kErrNone);
    char text[64] = {};
    ASSERT_TRUE(BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8));
    // The property hands back a string reference that the caller owns, so it is released once its
    // text has been copied out.
    BKRelease(uid);
    EXPECT_STREQ(text, kVirtualDVDeviceUID);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(SonorelUnitGetProperty(u, kSonorelDevicePropertyNominalSampleRate, kSonorelUnitScopeGlobal, 0, &rate,
                                   &size),
              kErrNone);
    EXPECT_EQ(rate, 48000.0);
    // Refused even though it names the device the unit already uses: for this unit the property is
    // read-only whatever the value.
    EXPECT_EQ(
        SonorelUnitSetProperty(u, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &dv, 4),
        kErrPropertyReadOnly);
    // The unit chose this device itself, so it did not go through SteppedDevice and is switched to
    // hand stepping here, before the start, to keep the pulls under the test's control.
    ASSERT_EQ(VYAudioDeviceSetHandStepped(dv, true), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(u), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(dv, 512), kErrNone);
    // All 512 frames come in one pull, as this device was not given the 256-frame buffers that
    // SteppedDevice sets; with those there would be two calls.
    EXPECT_EQ(source.calls, 1);
    CloseComponent(u);
}

}  // namespace
