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

struct OutputUnits : testing::Test {
    size_t instancesBefore = 0;
    void SetUp() override {
        VYAudioResetDevices();
        ASSERT_EQ(VYRegisterHostAudioUnits(), noErr);
        instancesBefore = LiveComponentInstanceCount();
    }
    void TearDown() override {
        EXPECT_EQ(LiveComponentInstanceCount(), instancesBefore);
        VYAudioResetDevices();
    }
};

AudioDeviceID SteppedDevice(const char* uid, Float64 rate, UInt32 channels,
                            std::shared_ptr<MemoryCaptureSink>* sink) {
    const AudioDeviceID d = VYAudioAddDevice(uid, rate);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), noErr);
    EXPECT_EQ(VYAudioDeviceSetChannelCount(d, channels), noErr);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, 256), noErr);
    *sink = std::make_shared<MemoryCaptureSink>();
    EXPECT_EQ(VYAudioDeviceSetCaptureSink(d, *sink), noErr);
    return d;
}

AudioDeviceID CurrentDevice(AudioUnit u) {
    AudioDeviceID d = 0;
    UInt32 size = sizeof d;
    EXPECT_EQ(
        AudioUnitGetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &d, &size),
        noErr);
    return d;
}

// A source of a numbered ramp per channel: frame f of channel c is f + 1000 c.
struct RampSource {
    std::atomic<int> calls{0};
    size_t position = 0;
    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 n,
                           AudioBufferList* list) {
        auto* s = static_cast<RampSource*>(refCon);
        ++s->calls;
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
            auto* out = static_cast<float*>(list->mBuffers[c].mData);
            for (UInt32 i = 0; i < n; ++i)
                out[i] = static_cast<float>(s->position + i + 1000 * c);
        }
        s->position += n;
        return noErr;
    }
};

AudioUnit ReadyOutput(OSType type, OSType subtype, AudioDeviceID device, UInt32 inputChannels,
                      RampSource* source) {
    AudioUnit u = OpenUnit(type, subtype);
    if (device) {
        EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0,
                                       &device, sizeof device),
                  noErr);
    }
    AudioStreamBasicDescription device_{};
    UInt32 size = sizeof device_;
    EXPECT_EQ(
        AudioUnitGetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &device_, &size),
        noErr);
    EXPECT_EQ(SetFormat(u, kAudioUnitScopeInput, 0, Planar(device_.mSampleRate, inputChannels)), noErr);
    EXPECT_EQ(SetCallback(u, 0, RampSource::Render, source), noErr);
    EXPECT_EQ(AudioUnitInitialize(u), noErr);
    return u;
}

TEST_F(OutputUnits, StartAndStopTheDeviceIOThatPullsTheUnit) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const AudioDeviceID d = SteppedDevice("out", 48000, 3, &sink);
    RampSource source;
    AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput, d, 2, &source);
    EXPECT_EQ(CurrentDevice(u), d);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    EXPECT_EQ(source.calls, 0);  // not started: nothing pulls it

    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 1000), noErr);
    EXPECT_EQ(source.calls, 4);  // 256, 256, 256, 232
    // The device heard the input's two channels on its first two, the third silent.
    const std::vector<float> heard = sink->Samples();
    ASSERT_EQ(heard.size(), 1000u * 3);
    for (size_t f = 0; f < 1000; ++f) {
        ASSERT_EQ(heard[3 * f], static_cast<float>(f)) << f;
        ASSERT_EQ(heard[3 * f + 1], static_cast<float>(f + 1000)) << f;
        ASSERT_EQ(heard[3 * f + 2], 0.0f) << f;
    }
    ASSERT_EQ(AudioOutputUnitStop(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 512), noErr);
    EXPECT_EQ(source.calls, 4);
    // Started again, it plays on where the source is.
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    EXPECT_EQ(source.calls, 5);
    CloseComponent(u);  // stops the I/O first
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    EXPECT_EQ(source.calls, 5);

    // Not initialized: nothing to start.
    AudioUnit fresh = OpenUnit(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput);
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
        const AudioDeviceID d = SteppedDevice("out", 48000, c.device, &sink);
        RampSource source;
        AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput, d, c.input, &source);
        ASSERT_EQ(AudioOutputUnitStart(u), noErr);
        ASSERT_EQ(VYAudioDeviceStep(d, 1001), noErr);
        const std::vector<float> heard = sink->Samples();
        ASSERT_EQ(heard.size(), size_t{1001} * c.device);
        for (size_t f = 0; f < 1001; ++f) {
            for (UInt32 ch = 0; ch < c.device; ++ch) {
                ASSERT_EQ(heard[f * c.device + ch], ch < c.input ? static_cast<float>(f + 1000 * ch) : 0.0f)
                    << "frame " << f << ", channel " << ch;
            }
        }
        CloseComponent(u);
        VYAudioRemoveDevice(d);
    }
}

// A ramp source that, handed one buffer of interleaved channels, fills it, points it at
// its own memory, declines it or fails; a list per channel it fills as RampSource does.
struct OfferedSource {
    enum Mode { kFill, kOwnMemory, kDecline, kFail } mode = kFill;
    RampSource ramp;
    int offers = 0;
    std::vector<float> own;
    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                           UInt32 bus, UInt32 n, AudioBufferList* list) {
        auto* s = static_cast<OfferedSource*>(refCon);
        if (list->mNumberBuffers != 1 || list->mBuffers[0].mNumberChannels < 2)
            return RampSource::Render(&s->ramp, flags, time, bus, n, list);
        ++s->offers;
        const UInt32 channels = list->mBuffers[0].mNumberChannels;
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
        return noErr;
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
        const AudioDeviceID d = SteppedDevice("out", 48000, c.device, &sink);
        OfferedSource source;
        source.mode = c.mode;
        AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput, d, c.input, &source.ramp);
        ASSERT_EQ(SetCallback(u, 0, OfferedSource::Render, &source), noErr);
        const UInt32 offer = c.offer ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kAudioUnitScopeInput, 0, &offer,
                                       sizeof offer),
                  noErr);
        ASSERT_EQ(AudioOutputUnitStart(u), noErr);
        ASSERT_EQ(VYAudioDeviceStep(d, 700), noErr);  // 256, 256, 188
        EXPECT_EQ(source.offers, c.offers);
        const std::vector<float> heard = sink->Samples();
        ASSERT_EQ(heard.size(), size_t{700} * c.device);
        for (size_t f = 0; f < 700; ++f)
            for (UInt32 ch = 0; ch < c.device; ++ch) {
                const float want = c.silent || ch >= c.input ? 0.0f : static_cast<float>(f + 1000 * ch);
                ASSERT_EQ(heard[f * c.device + ch], want) << "frame " << f << ", channel " << ch;
            }
        UInt32 got = 9, size = sizeof got;
        ASSERT_EQ(AudioUnitGetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kAudioUnitScopeInput, 0, &got,
                                       &size),
                  noErr);
        EXPECT_EQ(got, offer);
        EXPECT_EQ(AudioUnitSetProperty(u, kVYOutputUnitPropertyOfferDeviceBuffer, kAudioUnitScopeGlobal, 0, &offer,
                                       sizeof offer),
                  kErrAudioUnitInvalidScope);
        CloseComponent(u);
        VYAudioRemoveDevice(d);
    }
}

TEST_F(OutputUnits, TheRenderMayStopItsOwnUnit) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const AudioDeviceID d = SteppedDevice("self-stop", 44100, 2, &sink);
    struct Stopper {
        AudioUnit unit = nullptr;
        int calls = 0;
        static OSStatus Render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                               UInt32, AudioBufferList*) {
            auto* s = static_cast<Stopper*>(refCon);
            if (++s->calls == 2) { EXPECT_EQ(AudioOutputUnitStop(s->unit), noErr); }  // on the I/O thread
            return noErr;
        }
    } stopper;
    AudioUnit u = OpenUnit(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &d, 4),
              noErr);
    stopper.unit = u;
    ASSERT_EQ(SetCallback(u, 0, Stopper::Render, &stopper), noErr);
    ASSERT_EQ(AudioUnitInitialize(u), noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 256 * 4), noErr);
    EXPECT_EQ(stopper.calls, 2);
    CloseComponent(u);
}

struct UnitListener {
    std::mutex lock;
    std::vector<std::pair<AudioUnitPropertyID, std::thread::id>> heard;
    static void Proc(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto* l = static_cast<UnitListener*>(refCon);
        std::lock_guard<std::mutex> hold(l->lock);
        l->heard.emplace_back(id, std::this_thread::get_id());
    }
    size_t Count(AudioUnitPropertyID id) {
        std::lock_guard<std::mutex> hold(lock);
        size_t n = 0;
        for (const auto& h : heard)
            n += h.first == id;
        return n;
    }
};

TEST_F(OutputUnits, SwitchingTheDeviceMovesTheIOAndTheFormat) {
    std::shared_ptr<MemoryCaptureSink> sinkA, sinkB;
    const AudioDeviceID a = SteppedDevice("a", 48000, 2, &sinkA);
    const AudioDeviceID b = SteppedDevice("b", 32000, 4, &sinkB);
    RampSource source;
    AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput, a, 2, &source);
    UnitListener listener;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(u, kAudioOutputUnitPropertyCurrentDevice, UnitListener::Proc, &listener),
        noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioDevicePropertyLatency, UnitListener::Proc, &listener),
              noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), noErr);
    EXPECT_EQ(sinkA->Frames(), 256u);

    ASSERT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &b, 4),
              noErr);
    EXPECT_EQ(listener.Count(kAudioOutputUnitPropertyCurrentDevice), 1u);
    EXPECT_EQ(CurrentDevice(u), b);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &f, &size),
              noErr);
    EXPECT_EQ(f.mSampleRate, 32000.0);
    EXPECT_EQ(f.mChannelsPerFrame, 4u);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), noErr);  // the old device no longer pulls it
    ASSERT_EQ(VYAudioDeviceStep(b, 512), noErr);  // the new one does, still started
    EXPECT_EQ(sinkA->Frames(), 256u);
    ASSERT_EQ(sinkB->Frames(), 512u);
    EXPECT_EQ(sinkB->Samples()[4 * 10 + 1], 256.0f + 10 + 1000);
    // Device properties are heard from the new device only.
    ASSERT_EQ(VYAudioDeviceSetLatency(a, 10), noErr);
    ASSERT_EQ(VYAudioDeviceSetLatency(b, 20), noErr);
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kAudioDevicePropertyLatency), 1u);
    UInt32 latency = 0;
    size = 4;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioDevicePropertyLatency, kAudioUnitScopeOutput, 0, &latency, &size),
              noErr);
    EXPECT_EQ(latency, 20u);
    const AudioDeviceID none = 999;
    EXPECT_EQ(
        AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &none, 4),
        kAudioHardwareBadDeviceError);
    EXPECT_EQ(CurrentDevice(u), b);
    CloseComponent(u);
}

TEST_F(OutputUnits, TheDefaultUnitFollowsTheDefaultDevice) {
    std::shared_ptr<MemoryCaptureSink> sinkA, sinkB;
    const AudioDeviceID a = SteppedDevice("first", 44100, 2, &sinkA);
    const AudioDeviceID b = SteppedDevice("second", 44100, 2, &sinkB);
    ASSERT_EQ(VYAudioSetDefaultOutputDevice(a), noErr);
    VYAudioWaitForNotifications();
    RampSource source;
    AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeDefaultOutput, 0, 2, &source);
    EXPECT_EQ(CurrentDevice(u), a);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &b, 4),
              kErrPropertyReadOnly);
    UnitListener listener;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(u, kAudioOutputUnitPropertyCurrentDevice, UnitListener::Proc, &listener),
        noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(a, 256), noErr);

    ASSERT_EQ(VYAudioSetDefaultOutputDevice(b), noErr);
    VYAudioWaitForNotifications();
    EXPECT_EQ(CurrentDevice(u), b);
    {
        std::lock_guard<std::mutex> hold(listener.lock);
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_NE(listener.heard[0].second, std::this_thread::get_id());  // heard on the notification thread
    }
    ASSERT_EQ(VYAudioDeviceStep(a, 256), noErr);
    ASSERT_EQ(VYAudioDeviceStep(b, 256), noErr);
    EXPECT_EQ(sinkA->Frames(), 256u);
    EXPECT_EQ(sinkB->Frames(), 256u);
    EXPECT_EQ(source.calls, 2);
    CloseComponent(u);
}

TEST_F(OutputUnits, DeviceFormatChangesAreFollowedWhilePlaying) {
    std::shared_ptr<MemoryCaptureSink> sink;
    const AudioDeviceID d = SteppedDevice("reshaped", 48000, 2, &sink);
    RampSource source;
    AudioUnit u = ReadyOutput(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput, d, 2, &source);
    UnitListener listener;
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioUnitPropertyStreamFormat, UnitListener::Proc, &listener),
              noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(u, kAudioDevicePropertyStreamConfiguration, UnitListener::Proc,
                                           &listener),
              noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    ASSERT_EQ(VYAudioDeviceSetChannelCount(d, 1), noErr);
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kAudioUnitPropertyStreamFormat), 1u);
    EXPECT_EQ(listener.Count(kAudioDevicePropertyStreamConfiguration), 1u);
    AudioStreamBasicDescription f{};
    UInt32 size = sizeof f;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &f, &size),
              noErr);
    EXPECT_EQ(f.mChannelsPerFrame, 1u);
    // The sink keeps the first shape and drops the mono buffers; read what plays now.
    sink->Clear();
    ASSERT_EQ(VYAudioDeviceStep(d, 256), noErr);
    ASSERT_EQ(sink->Channels(), 1u);
    const std::vector<float> mono = sink->Samples();
    ASSERT_EQ(mono.size(), 256u);
    EXPECT_EQ(mono[5], 256.0f + 5);  // input channel 0 on the only device channel
    // A sample rate set on the device side through the unit is the device's rate.
    f.mSampleRate = 96000;
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &f, sizeof f),
              noErr);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyNominalSampleRate, &size, &rate),
              noErr);
    EXPECT_EQ(rate, 96000.0);
    f.mChannelsPerFrame = 2;  // but not another channel count
    f.mBytesPerFrame = f.mBytesPerPacket = 8;
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0, &f, sizeof f),
              kErrAudioUnitFormatNotSupported);
    CloseComponent(u);
}

TEST_F(OutputUnits, DevicePropertiesThroughTheUnit) {
    const AudioDeviceID d = VYAudioAddDevice("props", 44100);
    AudioUnit u = OpenUnit(kAudioUnitTypeOutput, kAudioUnitSubTypeHALOutput);
    ASSERT_EQ(AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &d, 4),
              noErr);
    ASSERT_EQ(VYAudioDeviceSetLatency(d, 64), noErr);
    ASSERT_EQ(VYAudioDeviceSetSafetyOffset(d, 16), noErr);
    ASSERT_EQ(VYAudioDeviceSetVariableBufferFrameSize(d, 1024), noErr);
    ASSERT_EQ(VYAudioDeviceSetPreferredStereoChannels(d, 2, 1), noErr);
    struct Read {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 value;
    };
    const Read reads[] = {
        {kAudioDevicePropertyLatency, kAudioUnitScopeOutput, 64},
        {kAudioDevicePropertySafetyOffset, kAudioUnitScopeOutput, 16},
        {kAudioDevicePropertyBufferFrameSize, kAudioUnitScopeGlobal, 512},
        {kAudioDevicePropertyUsesVariableBufferFrameSizes, kAudioUnitScopeGlobal, 1024},
        {kAudioDevicePropertyPreferredChannelsForStereo, kAudioUnitScopeOutput, 2},
    };
    for (const Read& r : reads) {
        UInt32 value[2] = {}, size = sizeof value;
        ASSERT_EQ(AudioUnitGetProperty(u, r.id, r.scope, 0, value, &size), noErr) << r.id;
        EXPECT_EQ(value[0], r.value) << r.id;
    }
    UInt32 size = 0;
    ASSERT_EQ(AudioUnitGetPropertyInfo(u, kAudioDevicePropertyPreferredChannelLayout, kAudioUnitScopeOutput,
                                       0, &size, nullptr),
              noErr);
    EXPECT_EQ(size, AudioChannelLayoutSize(2));
    // Set through the unit: the buffer size, the rate, hog mode (and its refusal).
    const UInt32 frames = 128;
    ASSERT_EQ(
        AudioUnitSetProperty(u, kAudioDevicePropertyBufferFrameSize, kAudioUnitScopeGlobal, 0, &frames, 4),
        noErr);
    UInt32 read = 0;
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyBufferFrameSize, &size, &read), noErr);
    EXPECT_EQ(read, 128u);
    const SInt32 self = getpid();
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, true), noErr);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioDevicePropertyHogMode, kAudioUnitScopeGlobal, 0, &self, 4),
              kAudioHardwareIllegalOperationError);
    ASSERT_EQ(VYAudioDeviceRefuseHogMode(d, false), noErr);
    EXPECT_EQ(AudioUnitSetProperty(u, kAudioDevicePropertyHogMode, kAudioUnitScopeGlobal, 0, &self, 4),
              noErr);
    // Heard through the unit, on the notification thread: the overload a test raises.
    UnitListener listener;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(u, kAudioDevicePropertyProcessorOverload, UnitListener::Proc, &listener),
        noErr);
    ASSERT_EQ(VYAudioDeviceRaiseOverload(d), noErr);
    VYAudioWaitForNotifications();
    {
        std::lock_guard<std::mutex> hold(listener.lock);
        ASSERT_EQ(listener.heard.size(), 1u);
        EXPECT_NE(listener.heard[0].second, std::this_thread::get_id());
    }
    ASSERT_EQ(AudioUnitRemovePropertyListener(u, kAudioDevicePropertyProcessorOverload, UnitListener::Proc,
                                              &listener),
              noErr);
    ASSERT_EQ(VYAudioDeviceRaiseOverload(d), noErr);
    VYAudioWaitForNotifications();
    EXPECT_EQ(listener.Count(kAudioDevicePropertyProcessorOverload), 1u);
    CloseComponent(u);
}

TEST_F(OutputUnits, TheDVUnitPlaysOnTheVirtualDVDevice) {
    RampSource source;
    AudioUnit u = ReadyOutput(kAudioUnitTypeDVOutput, kAudioUnitSubTypeDVOutput, 0, 2, &source);
    const AudioDeviceID dv = CurrentDevice(u);
    BKStringRef uid = nullptr;
    UInt32 size = sizeof uid;
    ASSERT_EQ(AudioDeviceGetProperty(dv, 0, false, kAudioDevicePropertyDeviceUID, &size, &uid), noErr);
    char text[64] = {};
    ASSERT_TRUE(BKStringGetCString(uid, text, sizeof text, kBKStringEncodingUTF8));
    BKRelease(uid);
    EXPECT_STREQ(text, kVirtualDVDeviceUID);
    Float64 rate = 0;
    size = sizeof rate;
    ASSERT_EQ(AudioUnitGetProperty(u, kAudioDevicePropertyNominalSampleRate, kAudioUnitScopeGlobal, 0, &rate,
                                   &size),
              noErr);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(
        AudioUnitSetProperty(u, kAudioOutputUnitPropertyCurrentDevice, kAudioUnitScopeGlobal, 0, &dv, 4),
        kErrPropertyReadOnly);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(dv, true), noErr);
    ASSERT_EQ(AudioOutputUnitStart(u), noErr);
    ASSERT_EQ(VYAudioDeviceStep(dv, 512), noErr);
    EXPECT_EQ(source.calls, 1);
    CloseComponent(u);
}

}  // namespace
