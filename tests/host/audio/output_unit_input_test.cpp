// The output unit's input element: a device's captured buffers handed to the input callback and taken
// through the channel map by the render of element 1, the formats of both sides of the element, input
// and output switched on and off, and the input volume, decibels and play-through through the unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/interfaces/audio_unit_glue.h"
#include "tests/host/audio/unit_test_helpers.h"

namespace {

using namespace unit_test;

// Frame n of channel c is c x 1000 + n (exact in float for the frames used here).
struct Counting : VYAudioInput {
    explicit Counting(UInt32 channels) : channels(channels) {}
    UInt32 Channels() const override { return channels; }
    void Read(float* out, UInt32 frames) override {
        for (UInt32 i = 0; i < frames; ++i, ++next)
            for (UInt32 c = 0; c < channels; ++c)
                out[static_cast<size_t>(i) * channels + c] = static_cast<float>(c * 1000 + next);
    }
    UInt32 channels;
    UInt64 next = 0;
};

// The client: an input callback that renders element 1 into its own buffers and keeps what it got.
struct Client {
    SonorelUnit unit = nullptr;
    UInt32 channels = 0;
    std::vector<std::vector<float>> got;  // per client channel
    std::vector<Float64> times;
    VYStatus lastStatus = 1;
    static VYStatus Input(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                          UInt32 frames, AudioBufferList* data) {
        auto* c = static_cast<Client*>(refCon);
        EXPECT_EQ(bus, 1u);
        EXPECT_EQ(data, nullptr);
        PlanarBuffers buffers(c->channels, frames);
        c->lastStatus = SonorelUnitRender(c->unit, flags, time, 1, frames, buffers.List());
        if (c->lastStatus != kErrNone) return c->lastStatus;
        c->got.resize(c->channels);
        for (UInt32 ch = 0; ch < c->channels; ++ch) {
            const auto* p = static_cast<const float*>(buffers.List()->mBuffers[ch].mData);
            c->got[ch].insert(c->got[ch].end(), p, p + frames);
        }
        c->times.push_back(time->mSampleTime);
        return kErrNone;
    }
};

struct InputElement : testing::Test {
    SonorelDeviceID mic = 0;
    SonorelUnit unit = nullptr;
    void SetUp() override {
        VYAudioResetDevices();
        mic = VYAudioAddInputDevice("mic", 48000, 3, std::make_shared<Counting>(3));
        ASSERT_NE(mic, 0u);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(mic, true), kErrNone);
        ASSERT_EQ(VYAudioDeviceSetBufferFrameSize(mic, 64), kErrNone);
        unit = OpenUnit(kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput);
        ASSERT_NE(unit, nullptr);
        const UInt32 on = 1, off = 0;
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4),
                  kErrNone);
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4),
                  kErrNone);
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0,
                                         &mic, sizeof mic),
                  kErrNone);
        const UInt32 zero = 0;
        ASSERT_EQ(SonorelUnitSetProperty(unit, kVYOutputUnitPropertyCaptureSetting, kSonorelUnitScopeGlobal, 0, &zero,
                                         4),
                  kErrNone);
    }
    void TearDown() override {
        if (unit) CloseComponent(unit);
        VYAudioResetDevices();
    }
    VYStatus SetMap(const std::vector<SInt32>& map) {
        return SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyChannelMap, kSonorelUnitScopeOutput, 1,
                                      map.data(), static_cast<UInt32>(map.size() * 4));
    }
    AudioStreamBasicDescription Format(SonorelUnitScope scope) {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        EXPECT_EQ(SonorelUnitGetProperty(unit, kSonorelUnitPropertyStreamFormat, scope, 1, &f, &size), kErrNone);
        return f;
    }
};

TEST_F(InputElement, MapsTakeTheCapturedChannels) {
    // The device side of element 1 is the device's input; the client side follows the map.
    const AudioStreamBasicDescription device = Format(kSonorelUnitScopeInput);
    EXPECT_EQ(device.mChannelsPerFrame, 3u);
    EXPECT_FALSE(device.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);
    EXPECT_EQ(Format(kSonorelUnitScopeOutput).mChannelsPerFrame, 3u);  // identity at first
    struct Case {
        UInt32 deviceChannels;
        std::vector<SInt32> map;
        VYStatus status;
        std::vector<SInt32> expect;  // the device channel each client channel carries (-1 silence)
    };
    const Case cases[] = {
        {3, {0, 1, 2}, kErrNone, {0, 1, 2}},
        {3, {2, 0}, kErrNone, {2, 0}},
        {3, {1, -1, 1, 2}, kErrNone, {1, -1, 1, 2}},
        {3, {0, 3}, kErrAudioUnitInvalidPropertyValue, {}},
        {3, {-2}, kErrAudioUnitInvalidPropertyValue, {}},
        // A stereo input, taken apart in one pass when the map keeps or swaps its two channels.
        {2, {0, 1}, kErrNone, {0, 1}},
        {2, {1, 0}, kErrNone, {1, 0}},
        {2, {1, 1}, kErrNone, {1, 1}},
        {2, {-1, 0}, kErrNone, {-1, 0}},
        {2, {0, 2}, kErrAudioUnitInvalidPropertyValue, {}},
        {1, {0, 0}, kErrNone, {0, 0}},
    };
    UInt32 deviceChannels = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "map of " << c.map.size() << " on " << c.deviceChannels << " channels");
        if (c.deviceChannels != deviceChannels) {
            // The unit follows the device's new input (on the notification thread).
            ASSERT_EQ(VYAudioDeviceSetInput(mic, std::make_shared<Counting>(c.deviceChannels)), kErrNone);
            VYAudioWaitForNotifications();
            deviceChannels = c.deviceChannels;
            ASSERT_EQ(Format(kSonorelUnitScopeInput).mChannelsPerFrame, deviceChannels);
        }
        ASSERT_EQ(SetMap(c.map), c.status);
        if (c.status != kErrNone) continue;
        std::vector<SInt32> back(8);
        UInt32 size = static_cast<UInt32>(back.size() * 4);
        ASSERT_EQ(SonorelUnitGetProperty(unit, kSonorelOutputUnitPropertyChannelMap, kSonorelUnitScopeOutput, 1,
                                         back.data(), &size),
                  kErrNone);
        back.resize(size / 4);
        EXPECT_EQ(back, c.map);
        const AudioStreamBasicDescription client = Format(kSonorelUnitScopeOutput);
        EXPECT_EQ(client.mChannelsPerFrame, c.map.size());
        EXPECT_TRUE(client.mFormatFlags & kSonorelFormatFlagIsNonInterleaved);

        Client client_;
        client_.unit = unit;
        client_.channels = static_cast<UInt32>(c.map.size());
        SonorelUnitRenderCallbackRecord cb{Client::Input, &client_};
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0,
                                         &cb, sizeof cb),
                  kErrNone);
        ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
        ASSERT_EQ(AudioOutputUnitStart(unit), kErrNone);
        AudioTimeStamp now{};
        ASSERT_EQ(AudioDeviceGetCurrentTime(mic, &now), kErrNone);
        const Float64 first = now.mSampleTime;
        ASSERT_EQ(VYAudioDeviceStep(mic, 200), kErrNone);
        ASSERT_EQ(AudioOutputUnitStop(unit), kErrNone);
        ASSERT_EQ(client_.lastStatus, kErrNone);
        ASSERT_EQ(client_.times.size(), 4u);  // 64, 64, 64, 8
        EXPECT_DOUBLE_EQ(client_.times[0], first);
        EXPECT_DOUBLE_EQ(client_.times[3], first + 192);
        ASSERT_EQ(client_.got.size(), c.expect.size());
        // The input's frames go on from one case to the next (frame n of device channel d is d x 1000 + n):
        // each client channel runs up by one a frame from its device channel's thousand, or is silent.
        for (size_t k = 0; k < c.expect.size(); ++k) {
            ASSERT_EQ(client_.got[k].size(), 200u);
            for (size_t f = 1; f < 200; ++f)
                ASSERT_EQ(client_.got[k][f] - client_.got[k][f - 1], c.expect[k] < 0 ? 0.0f : 1.0f) << k << " " << f;
            if (c.expect[k] < 0) {
                EXPECT_EQ(client_.got[k][0], 0.0f);
            } else {
                EXPECT_EQ(std::fmod(client_.got[k][0], 1000.0f) + c.expect[k] * 1000.0f, client_.got[k][0]) << k;
            }
        }
        ASSERT_EQ(SonorelUnitUninitialize(unit), kErrNone);
    }
}

TEST_F(InputElement, RefusalsAndTheDeviceSideFormat) {
    // Render of element 1 outside the input callback has nothing to hand over.
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    PlanarBuffers buffers(3, 16);
    AudioTimeStamp t{};
    t.mFlags = kSonorelTimeStampSampleTimeValid;
    SonorelUnitRenderActionFlags flags = 0;
    EXPECT_EQ(SonorelUnitRender(unit, &flags, &t, 1, 16, buffers.List()), kErrStateForbids);
    // EnableIO only while uninitialized, and only on its elements.
    const UInt32 on = 1;
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4),
              kErrStateForbids);
    ASSERT_EQ(SonorelUnitUninitialize(unit), kErrNone);
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 0, &on, 4),
              kErrAudioUnitInvalidElement);
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeGlobal, 0, &on, 4),
              kErrAudioUnitInvalidScope);
    // The device side takes the device's format with another rate only; the client side the map's count.
    AudioStreamBasicDescription device = Format(kSonorelUnitScopeInput);
    device.mChannelsPerFrame = 2;
    EXPECT_EQ(SetFormat(unit, kSonorelUnitScopeInput, 1, device), kErrAudioUnitFormatNotSupported);
    EXPECT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 1, Planar(48000, 2)), kErrAudioUnitFormatNotSupported);
    EXPECT_EQ(SetFormat(unit, kSonorelUnitScopeOutput, 1, Planar(48000, 3)), kErrNone);
    UInt32 setting = 7, size = 4;
    ASSERT_EQ(SonorelUnitGetProperty(unit, kVYOutputUnitPropertyCaptureSetting, kSonorelUnitScopeGlobal, 0, &setting,
                                     &size),
              kErrNone);
    EXPECT_EQ(setting, 0u);
}

TEST_F(InputElement, VolumeDecibelsAndPlayThrough) {
    struct Case {
        SonorelUnitScope scope;
        SonorelUnitElement element;  // channel + 1, 0 the master
        Float32 volume;
        Float32 decibels;
    };
    const Case cases[] = {
        {kSonorelUnitScopeInput, 0, 0.5f, -6.0206f},
        {kSonorelUnitScopeGlobal, 1, 1.0f, 0.0f},
        {kSonorelUnitScopeInput, 3, 0.1f, -20.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelDevicePropertyVolumeScalar, c.scope, c.element, &c.volume, 4),
                  kErrNone);
        Float32 back = -1;
        UInt32 size = 4;
        // The device's input volume of that channel is what was set.
        ASSERT_EQ(AudioDeviceGetProperty(mic, c.element, true, kSonorelDevicePropertyVolumeScalar, &size, &back),
                  kErrNone);
        EXPECT_EQ(back, c.volume);
        Float32 db = c.volume;
        size = 4;
        ASSERT_EQ(SonorelUnitGetProperty(unit, kVYOutputUnitPropertyVolumeToDecibels, c.scope, 0, &db, &size), kErrNone);
        EXPECT_NEAR(db, c.decibels, 1e-4);
    }
    Float32 zero = 0;
    UInt32 size = 4;
    ASSERT_EQ(SonorelUnitGetProperty(unit, kVYOutputUnitPropertyVolumeToDecibels, kSonorelUnitScopeInput, 0, &zero,
                                     &size),
              kErrNone);
    EXPECT_TRUE(std::isinf(zero) && zero < 0);
    const Float32 loud = 2.0f;
    EXPECT_EQ(SonorelUnitSetProperty(unit, kSonorelDevicePropertyVolumeScalar, kSonorelUnitScopeInput, 0, &loud, 4),
              kSonorelHardwareIllegalOperationError);
    // Play-through reaches a device with an input and an output (input scope, element 0).
    const SonorelDeviceID duplex = VYAudioAddDevice("duplex", 48000);
    ASSERT_EQ(VYAudioDeviceSetInput(duplex, VYMakeSilenceInput(2)), kErrNone);
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &duplex,
                                     sizeof duplex),
              kErrNone);
    const UInt32 on = 1;
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelDevicePropertyPlayThru, kSonorelUnitScopeInput, 0, &on, 4), kErrNone);
    UInt32 thru = 0;
    size = 4;
    ASSERT_EQ(AudioDeviceGetProperty(duplex, 0, true, kSonorelDevicePropertyPlayThru, &size, &thru), kErrNone);
    EXPECT_EQ(thru, 1u);
    EXPECT_EQ(Format(kSonorelUnitScopeOutput).mChannelsPerFrame, 2u);  // the map followed the new device
}

// The device's input changes while the unit captures from it (another input of another channel count, then
// another rate): the element follows (its device side, the map back to every channel, the client side), and
// the buffers after the change carry the new input's frames through the new map.
TEST_F(InputElement, FollowsTheDevicesInputFormatChangedWhileRunning) {
    Client client;
    client.unit = unit;
    client.channels = 3;
    SonorelUnitRenderCallbackRecord cb{Client::Input, &client};
    ASSERT_EQ(SonorelUnitSetProperty(unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0, &cb,
                                     sizeof cb),
              kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(unit), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(unit), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(mic, 128), kErrNone);
    ASSERT_EQ(client.got.size(), 3u);
    EXPECT_EQ(client.got[2][127], 2127.0f);

    struct Case {
        UInt32 channels;
        Float64 rate;
    };
    for (const Case& c : {Case{2, 48000}, Case{5, 48000}, Case{5, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        if (c.rate != Format(kSonorelUnitScopeInput).mSampleRate) {
            ASSERT_EQ(VYAudioDeviceSetNominalSampleRate(mic, c.rate), kErrNone);
        } else {
            ASSERT_EQ(VYAudioDeviceSetInput(mic, std::make_shared<Counting>(c.channels)), kErrNone);
        }
        VYAudioWaitForNotifications();
        const AudioStreamBasicDescription device = Format(kSonorelUnitScopeInput), side = Format(kSonorelUnitScopeOutput);
        EXPECT_EQ(device.mChannelsPerFrame, c.channels);
        EXPECT_EQ(device.mSampleRate, c.rate);
        EXPECT_EQ(side.mChannelsPerFrame, c.channels);
        EXPECT_EQ(side.mSampleRate, c.rate);
        std::vector<SInt32> map(8);
        UInt32 size = static_cast<UInt32>(map.size() * 4);
        ASSERT_EQ(SonorelUnitGetProperty(unit, kSonorelOutputUnitPropertyChannelMap, kSonorelUnitScopeOutput, 1,
                                         map.data(), &size),
                  kErrNone);
        map.resize(size / 4);
        std::vector<SInt32> identity(c.channels);
        for (UInt32 k = 0; k < c.channels; ++k) identity[k] = static_cast<SInt32>(k);
        EXPECT_EQ(map, identity);
        // The client takes the new count; the unit is still running.
        client.channels = c.channels;
        client.got.clear();
        ASSERT_EQ(VYAudioDeviceStep(mic, 100), kErrNone);
        ASSERT_EQ(client.lastStatus, kErrNone);
        ASSERT_EQ(client.got.size(), c.channels);
        for (UInt32 k = 0; k < c.channels; ++k) {
            ASSERT_EQ(client.got[k].size(), 100u);
            // A new input counts from its first frame; a new rate goes on with the same input.
            const float first = client.got[k][0] - static_cast<float>(k * 1000);
            EXPECT_EQ(first, c.rate == 48000 ? 0.0f : 100.0f) << k;
            for (size_t f = 1; f < 100; ++f) ASSERT_EQ(client.got[k][f], client.got[k][0] + f) << k;
        }
    }
    ASSERT_EQ(AudioOutputUnitStop(unit), kErrNone);
}

}  // namespace
