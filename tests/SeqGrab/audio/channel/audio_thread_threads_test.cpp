// The audio channels' shared processing thread: who keeps it, who ends it, and a channel that records on
// while another channel of its grabber is released.
#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
