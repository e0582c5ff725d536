// The audio channels' shared processing thread: who keeps it, who ends it, and a channel that records on
// while another channel of its grabber is released.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"
#include "tests/support/sg_audio_clients.h"

namespace {

using AudioThread = AudioChannelFixture;

// Waits (at most 5 s) until the channel's queue holds packets the thread pulled.
bool WaitForQueuedPackets(SGChannel c) {
    for (int i = 0; i < 500; ++i) {
        if (SGAudioChannelTestHasQueuedPackets(c)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(AudioThread, ChannelsOfTwoGrabbersShareTheThreadUntilTheLastLeaves) {
    AddMic("mic", 2, 48000);
    ComponentInstance other = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &other), kErrNone);
    ASSERT_EQ(StatusOf(SGInitialize(other)), kErrNone);
    SGChannel a = NewAudio();
    SGChannel b = nullptr;
    ASSERT_EQ(StatusOf(SGNewChannel(other, kSGAudioChannelSubType, &b)), kErrNone);
    ASSERT_NE(a, nullptr);
    for (SGChannel c : {a, b}) {
        ASSERT_EQ(SGSetChannelUsage(c, 2), kErrNone);
        ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
        ASSERT_EQ(SGStartPreview(c), kErrNone);
    }
    void* thread = SGAudioChannelTestSharedThread();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(SGAudioChannelTestListedChannels(), 2u);
    // A start of a listed channel lists it once and gives its context the same thread.
    ASSERT_EQ(SGStartPreview(a), kErrNone);
    EXPECT_EQ(SGAudioChannelTestListedChannels(), 2u);
    {
        sg_audio_test::ContextClient probe("mic", grabber, true);
        VYThread told = nullptr;
        ASSERT_EQ(probe.Get(kVYSGAudioContextPropertyClientThread, &told), kErrNone);
        EXPECT_EQ(static_cast<void*>(told), thread);
    }
    ASSERT_EQ(SGStop(a), kErrNone);
    ASSERT_EQ(SGRelease(a), kErrNone);
    EXPECT_EQ(SGAudioChannelTestSharedThread(), thread);
    EXPECT_EQ(SGAudioChannelTestListedChannels(), 1u);
    ASSERT_EQ(SGStop(b), kErrNone);
    ASSERT_EQ(SGRelease(b), kErrNone);
    EXPECT_EQ(SGAudioChannelTestSharedThread(), nullptr);
    EXPECT_EQ(SGAudioChannelTestListedChannels(), 0u);
    SGDisposeChannel(other, b);
    CloseComponent(other);
}

TEST_F(AudioThread, ReleasingOneChannelOfAGrabberKeepsTheOtherRecording) {
    // Each on a device of its own (the capture context takes one grabber's clients of a device as one).
    SonorelDeviceID mic = AddMic("mic", 2, 48000);
    AddMic("other", 2, 48000);
    ASSERT_EQ(VYAudioSetDefaultInputDevice(mic), kErrNone);
    SGChannel recording = NewAudio();
    SGChannel idle = NewAudio();
    ASSERT_NE(recording, nullptr);
    ASSERT_NE(idle, nullptr);
    BKStringRef other = BKStringCreateWithCString(nullptr, "other", kBKStringEncodingUTF8);
    ASSERT_EQ(Set(idle, kSGAudioPropClassRecordDevice, FourCC("uid "), other), kErrNone);
    BKRelease(other);
    for (SGChannel c : {recording, idle}) {
        ASSERT_EQ(SGSetChannelUsage(c, 1), kErrNone);
        ASSERT_EQ(SGPrepare(c, false, true), kErrNone);
        ASSERT_EQ(SGStartRecord(c), kErrNone);
    }
    ASSERT_EQ(SGStop(idle), kErrNone);
    ASSERT_EQ(SGRelease(idle), kErrNone);
    // The one still recording stays on the list and the thread goes on pulling it.
    EXPECT_EQ(SGAudioChannelTestListedChannels(), 1u);
    ASSERT_NE(SGAudioChannelTestSharedThread(), nullptr);
    ASSERT_EQ(VYAudioDeviceStep(mic, 4096), kErrNone);
    EXPECT_TRUE(WaitForQueuedPackets(recording));
    ASSERT_EQ(SGStop(recording), kErrNone);
    ASSERT_EQ(SGRelease(recording), kErrNone);
    EXPECT_EQ(SGAudioChannelTestSharedThread(), nullptr);
}

// Soft play-through across three threads: the test steps the microphone, the shared thread copies into
// the slots, the speaker's own I/O thread empties them; the tone is heard (a bounded wait).
struct Loudest : AudioCaptureSink {
    std::atomic<float> peak{0};
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        float p = peak.load();
        for (size_t i = 0; i < size_t{frames} * channels; ++i) p = std::max(p, std::fabs(interleaved[i]));
        peak.store(p);
    }
};

TEST_F(AudioThread, SoftPlayThroughIsHeardOnAFreeRunningSpeaker) {
    VYAudioInputRef tone;
    Float64 rate = 0;
    ASSERT_EQ(VYMakeAudioInputFromText("tone:440@48000/1", &tone, &rate), kErrNone);
    SonorelDeviceID mic = AddMic("mic", 1, rate, tone);
    const SonorelDeviceID speaker = VYAudioAddDevice("speaker", 48000);
    ASSERT_NE(speaker, 0u);
    auto sink = std::make_shared<Loudest>();
    ASSERT_EQ(VYAudioDeviceSetCaptureSink(speaker, sink), kErrNone);
    SGChannel c = NewAudio();
    ASSERT_NE(c, nullptr);
    BKStringRef uid = BKStringCreateWithCString(nullptr, "speaker", kBKStringEncodingUTF8);
    ASSERT_EQ(Set(c, kSGAudioPropClassPreviewDevice, FourCC("uid "), uid), kErrNone);
    BKRelease(uid);
    ASSERT_EQ(Set(c, kSGAudioPropClassChannel, FourCC("slat"), 0.05f), kErrNone);
    ASSERT_EQ(SGSetChannelUsage(c, 2), kErrNone);
    ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
    ASSERT_EQ(SGStartPreview(c), kErrNone);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink->peak.load() < 0.25f && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(VYAudioDeviceStep(mic, 480), kErrNone);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(sink->peak.load(), 0.25f);
    ASSERT_EQ(SGStop(c), kErrNone);
    ASSERT_EQ(SGRelease(c), kErrNone);
    VYAudioDeviceSetCaptureSink(speaker, nullptr);
}

}  // namespace
