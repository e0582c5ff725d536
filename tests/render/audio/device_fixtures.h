// Fixtures of the tests that play through an audio device: a hand-stepped virtual device
// with a capture of what it played, a root context made for it, and child contexts whose
// input procedure plays a sine into the root's mixer.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/audio_context.h"
#include "host/audio/audio_device.h"
#include "render/audio/input_mixer.h"
#include "render/audio/output_device.h"
#include "tests/render/audio/context_fixtures.h"

namespace device_test {

using context_test::At;
using context_test::ChannelOf;
using engine_test::LayoutOf;

constexpr SonorelChannelLabel L = kSonorelChannelLabel_Left, R = kSonorelChannelLabel_Right,
                            C = kSonorelChannelLabel_Center;

// What the device played, interleaved.
struct Capture : AudioCaptureSink {
    std::mutex lock;
    std::vector<float> samples;
    UInt32 channels = 0;
    void Write(const float* interleaved, UInt32 frames, UInt32 n, Float64) override {
        std::lock_guard<std::mutex> l(lock);
        channels = n;
        samples.insert(samples.end(), interleaved, interleaved + size_t{frames} * n);
    }
    // Channel c of the frames captured so far.
    std::vector<float> Channel(UInt32 c) {
        std::lock_guard<std::mutex> l(lock);
        std::vector<float> out;
        for (size_t i = c; i < samples.size(); i += channels)
            out.push_back(samples[i]);
        return out;
    }
    // Forgets what was played (before the device's channel count changes).
    void Clear() {
        std::lock_guard<std::mutex> l(lock);
        samples.clear();
    }
    size_t Frames() {
        std::lock_guard<std::mutex> l(lock);
        return channels ? samples.size() / channels : 0;
    }
};

// A hand-stepped device of its own UID, removed at the end.
struct SteppedDevice {
    SonorelDeviceID id = 0;
    BKStringRef uid = nullptr;
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    explicit SteppedDevice(const char* name, Float64 rate = 48000, UInt32 channels = 2) {
        context_test::StartEngine();
        id = VYAudioAddDevice(name, rate);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(VYAudioDeviceSetHandStepped(id, true), kErrNone);
        if (channels != 2) { EXPECT_EQ(VYAudioDeviceSetChannelCount(id, channels), kErrNone); }
        EXPECT_EQ(VYAudioDeviceSetCaptureSink(id, capture), kErrNone);
        uid = BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
        VYAudioWaitForNotifications();
    }
    ~SteppedDevice() {
        VYAudioDeviceSetCaptureSink(id, nullptr);
        VYAudioRemoveDevice(id);
        BKRelease(uid);
    }
    void Step(UInt32 frames) { EXPECT_EQ(VYAudioDeviceStep(id, frames), kErrNone); }
};

// A root context on the device (output device and input mixer).
struct DeviceRoot {
    VYAudioContextRef ci = nullptr;
    explicit DeviceRoot(BKStringRef uid) {
        EXPECT_EQ(VYAudioContextCreateForAudioDevice(nullptr, uid, &ci), kErrNone);
    }
    ~DeviceRoot() {
        if (ci) VYAudioContextRelease(ci);
    }
    AudioContextChannel* channel() const { return ChannelOf(ci); }
    AudioContextProcessorOutputDevice* device() const {
        return static_cast<AudioContextProcessorOutputDevice*>(
            channel()->ProcessorAt(kAudioContextOutputPosition));
    }
    AudioContextProcessorInputMixer* mixer() const {
        return static_cast<AudioContextProcessorInputMixer*>(
            channel()->ProcessorAt(kAudioContextInputPosition));
    }
    void Start() { EXPECT_EQ(AudioContextStart(ci, nullptr, 0x19), kErrNone); }
    void Stop() { EXPECT_EQ(AudioContextStop(ci, nullptr, 0x01), kErrNone); }
};

// A sine of amplitude 0.5 (the supplier of context_fixtures) counted from its first
// pulled frame.
inline double SineAt(double frequency, double rate, size_t n) {
    return static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * static_cast<double>(n) / rate));
}

// A child context of the root: an input procedure with a sine supplier feeding an output
// context, the channel's layouts given by `layout` (the parent's when null).
// The root is stopped before the child goes: a source taken from a playing mixer waits
// for a render, which a hand-stepped device gives only when stepped.
struct Child {
    ComponentInstance ci = nullptr;
    DeviceRoot* root = nullptr;
    context_test::SineSupplier sine;
    Child(DeviceRoot& parentRoot, double frequency, const AudioChannelLayout* layout = nullptr,
          std::vector<AudioProcessorDescription> extra = {}) {
        root = &parentRoot;
        sine.frequency = frequency;
        sine.rate = 48000;
        ComponentDescription d = kAudioContextChannel;
        EXPECT_EQ(AudioContextCreateChildContext(root->ci, &d, &ci), kErrNone);
        EXPECT_EQ(context_test::Add(ci, kAudioContextProcessorInputProc), kErrNone);
        EXPECT_EQ(context_test::Add(ci, kAudioContextProcessorOutputContext), kErrNone);
        for (const AudioProcessorDescription& e : extra)
            EXPECT_EQ(context_test::Add(ci, e), kErrNone);
        if (layout) { EXPECT_EQ(context_test::SetFormats(ci, 48000, 48000, layout, layout), kErrNone); }
        EXPECT_EQ(AudioContextInitialize(ci), kErrNone);
        AudioContextSupplier supplier = sine.Record();
        AudioContextElement input = At(kAudioContextInputPosition, kAudioContextScopeInput);
        EXPECT_EQ(AudioContextSetSupplier(ci, &input, &supplier), kErrNone);
    }
    ~Child() {
        if (root->channel()->StateFlags() & kAudioContextStateRunning) root->Stop();
        if (ci) AudioContextRelease(ci, nullptr);
    }
    Child(const Child&) = delete;
    AudioContextChannel* channel() const { return ChannelOf(ci); }
    void Start() { EXPECT_EQ(AudioContextStart(ci, nullptr, 0x19), kErrNone); }
    void Stop() { EXPECT_EQ(AudioContextStop(ci, nullptr, 0x01), kErrNone); }
    UInt32 Bus() const { return channel()->ParentInputBus(); }
};

inline VYStatus Param(ComponentInstance ci, UInt32 id, Float32 value) {
    return context_test::Parameter(ci, id, kAudioContextMessageSet, &value);
}

// The largest difference between a capture and a model.
inline double MaxError(const std::vector<float>& got, const std::vector<double>& want) {
    double worst = got.size() == want.size() ? 0 : 1e9;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    return worst;
}

}  // namespace device_test
