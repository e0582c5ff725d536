// A sequence grabber with audio channels on hand-stepped virtual microphones, for the audio channel's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SeqGrab/audio/channel/sg_audio_channel.h"
#include "SeqGrab/audio/channel/sg_audio_channel_testing.h"
#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/audio/audio_units.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/seqgrab_types.h"
#include "host/interfaces/sgchannel_glue.h"
#include "tests/support/sg_fixture.h"

// Feeds audio channel tests with input whose timing the test controls: an input supplies
// interleaved floats, a virtual microphone takes them when it is stepped, and pulling the channel
// moves them on into its queue. A test adds its microphone before it opens a channel, then
// configures, prepares and starts the channel, steps and pulls in turn, and finally takes the
// queued nodes. Channels opened here are remembered in a shared list so that tear-down can dispose
// of them.
struct SilenceInput : VYAudioInput {
    explicit SilenceInput(UInt32 channels) : channels(channels) {}
    UInt32 Channels() const override { return channels; }
    void Read(float* out, UInt32 frames) override {
        for (UInt32 i = 0; i < frames * channels; ++i) out[i] = 0.0f;
    }
    UInt32 channels;
};

// Interleaved samples given, then silence.
struct SamplesInput : VYAudioInput {
    SamplesInput(std::vector<float> samples, UInt32 channels) : samples(std::move(samples)), channels(channels) {}
    UInt32 Channels() const override { return channels; }
    void Read(float* out, UInt32 frames) override {
        // The position counts samples, not frames, and persists between reads. With 4 samples left
        // and 2 channels, a read of 3 frames yields those 4 and then 2 zeros.
        for (UInt32 i = 0; i < frames * channels; ++i) out[i] = at < samples.size() ? samples[at++] : 0.0f;
    }
    std::vector<float> samples;
    UInt32 channels;
    size_t at = 0;
};

class AudioChannelFixture : public SGFixture {
  protected:
    void SetUp() override {
        VYRegisterHostAudioUnits();
        VYAudioResetDevices();
        SGFixture::SetUp();
    }
    // Channels go first, while the grabber they belong to still exists, and the devices last. A
    // test that disposes of a channel itself must also clear the list, or the channel is disposed
    // of twice here.
    void TearDown() override {
        for (SGChannel c : audio) SGDisposeChannel(grabber, c);
        SGFixture::TearDown();
        VYAudioResetDevices();
    }
    SonorelDeviceID AddMic(const char* uid, UInt32 channels, Float64 rate, VYAudioInputRef input = nullptr) {
        if (!input) input = std::make_shared<SilenceInput>(channels);
        SonorelDeviceID d = VYAudioAddInputDevice(uid, rate, channels, input);
        EXPECT_NE(d, 0u);
        VYAudioDeviceSetHandStepped(d, true);
        return d;
    }
    SGChannel NewAudio(VYStatus* status = nullptr) {
        SGChannel c = nullptr;
        const VYStatus err = StatusOf(SGNewChannel(grabber, kSGAudioChannelSubType, &c));
        if (status) *status = err;
        if (err == kErrNone && c) audio.push_back(c);
        return err == kErrNone ? c : nullptr;
    }
    // The size passed is that of T, so T must match the property's type exactly: 0.5f sends 4
    // bytes, 0.5 sends 8.
    template <typename T>
    static VYStatus Get(SGChannel c, OSType cls, OSType id, T* value, ByteCount* used = nullptr) {
        return VYGetComponentProperty(c, cls, id, sizeof(T), value, used);
    }
    template <typename T>
    static VYStatus Set(SGChannel c, OSType cls, OSType id, const T& value) {
        return VYSetComponentProperty(c, cls, id, sizeof(T), &value);
    }
    static UInt32 Flags(SGChannel c, OSType cls, OSType id) {
        // A start value other than zero keeps a call that writes nothing from passing as "no
        // flags".
        UInt32 flags = 0xDEAD;
        EXPECT_EQ(VYGetComponentPropertyInfo(c, cls, id, nullptr, nullptr, &flags), kErrNone);
        return flags;
    }
    // Steps the device by `frames` in pieces of `piece`, pulling the chain after each.
    static void StepAndPull(SonorelDeviceID mic, SGChannel c, UInt32 frames, UInt32 piece = 512) {
        for (UInt32 done = 0; done < frames; done += piece) {
            // The last piece is cut to fit: 1200 frames in pieces of 512 step 512, 512 and 176. A
            // failed assertion leaves only this helper, and the calling test runs on.
            ASSERT_EQ(VYAudioDeviceStep(mic, std::min(piece, frames - done)), kErrNone);
            ASSERT_EQ(SGAudioChannelTestPull(c), kErrNone);
        }
    }
    // Every node the queue holds, oldest first, the fill node last.
    static std::vector<SGAudioTestNode> TakeAll(SGChannel c) {
        std::vector<SGAudioTestNode> nodes;
        SGAudioTestNode n;
        while (SGAudioChannelTestTakeNode(c, false, &n)) nodes.push_back(n);
        if (SGAudioChannelTestTakeNode(c, true, &n)) nodes.push_back(n);
        return nodes;
    }
    std::vector<SGChannel> audio;
};

inline AudioStreamBasicDescription PCMFormat(Float64 rate, UInt32 channels, UInt32 bits, UInt32 flags) {
    // For 24 bits and 2 channels this is 6 bytes, serving as both packet and frame size since a
    // packet holds one frame.
    const UInt32 bytes = bits / 8 * channels;
    return AudioStreamBasicDescription{rate, kSonorelFormatLinearPCM, flags, bytes, 1, bytes, channels, bits, 0};
}
