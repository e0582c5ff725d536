// The audio channel's preview chain: the play-through point it keeps, hardware play-through, and soft
// play-through heard on a hand-stepped speaker from a hand-stepped microphone: silence until the soft
// latency is buffered, then the tone, its backlog held to a slot beyond the request, its pitch kept when
// the speaker runs at another rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "tests/SeqGrab/audio/channel/audio_channel_fixture.h"

namespace {

constexpr OSType kAudo = kSGAudioPropClassChannel;
constexpr OSType kAudr = kSGAudioPropClassRecordDevice;
constexpr OSType kAudp = kSGAudioPropClassPreviewDevice;
constexpr UInt32 kStep = 512;

// The first channel of what a device plays.
struct Heard : AudioCaptureSink {
    void Write(const float* interleaved, UInt32 frames, UInt32 channels, Float64) override {
        std::lock_guard<std::mutex> lock(m);
        for (UInt32 f = 0; f < frames; ++f) samples.push_back(interleaved[size_t{f} * channels]);
    }
    std::vector<float> Take() {
        std::lock_guard<std::mutex> lock(m);
        return samples;
    }
    std::mutex m;
    std::vector<float> samples;
};

class AudioPreview : public AudioChannelFixture {
  protected:
    void TearDown() override {
        if (speaker) VYAudioDeviceSetCaptureSink(speaker, nullptr);
        AudioChannelFixture::TearDown();
    }
    SonorelDeviceID ToneMic(double hz, UInt32 channels) {
        VYAudioInputRef input;
        Float64 rate = 0;
        EXPECT_EQ(VYMakeAudioInputFromText("tone:" + std::to_string(hz) + "@48000/" + std::to_string(channels), &input,
                                           &rate),
                  kErrNone);
        return AddMic("mic", channels, rate, input);
    }
    void AddSpeaker(Float64 rate) {
        speaker = VYAudioAddDevice("speaker", rate);
        ASSERT_NE(speaker, 0u);
        ASSERT_EQ(VYAudioDeviceSetHandStepped(speaker, true), kErrNone);
        heard = std::make_shared<Heard>();
        ASSERT_EQ(VYAudioDeviceSetCaptureSink(speaker, heard), kErrNone);
    }
    // A channel previewing (usage 2) on the speaker from the point of `playFlags` with that soft latency.
    SGChannel Previewing(int32_t playFlags, float latency) {
        SGChannel c = NewAudio();
        if (!c) return nullptr;
        BKStringRef uid = BKStringCreateWithCString(nullptr, "speaker", kBKStringEncodingUTF8);
        EXPECT_EQ(Set(c, kAudp, FourCC("uid "), uid), kErrNone);
        BKRelease(uid);
        EXPECT_EQ(Set(c, kAudo, FourCC("slat"), latency), kErrNone);
        EXPECT_EQ(SGSetChannelPlayFlags(c, playFlags), kErrNone);
        EXPECT_EQ(SGSetChannelUsage(c, 2), kErrNone);
        EXPECT_EQ(SGPrepare(c, true, false), kErrNone);
        EXPECT_EQ(SGStartPreview(c), kErrNone);
        return c;
    }
    // Moves the microphone, the chain and the speaker on by one step.
    void Step(SonorelDeviceID mic, SGChannel c, UInt32 speakerFrames = kStep) {
        ASSERT_EQ(VYAudioDeviceStep(mic, kStep), kErrNone);
        ASSERT_EQ(SGAudioChannelTestPull(c), kErrNone);
        ASSERT_EQ(VYAudioDeviceStep(speaker, speakerFrames), kErrNone);
    }
    SonorelDeviceID speaker = 0;
    std::shared_ptr<Heard> heard;
};

float Peak(const std::vector<float>& s, size_t from, size_t to) {
    float p = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

TEST_F(AudioPreview, TheChainKeepsOnePlayThroughPoint) {
    struct Case {
        int32_t usage;
        int32_t flags;
        bool built;
        int32_t kept;
        UInt32 sourceChannels;  // the mic's two channels, or the output format's one
    };
    const Case cases[] = {
        {2, 0x18, true, 0x08, 2},    {2, 0x30, true, 0x10, 1}, {2, 0x60, true, 0x20, 1},
        {2 | 1, 0x40, true, 0x40, 1}, {1, 0x18, false, 0x18, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        VYAudioResetDevices();
        AddMic("mic", 2, 48000);
        AddSpeaker(48000);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        BKStringRef uid = BKStringCreateWithCString(nullptr, "speaker", kBKStringEncodingUTF8);
        ASSERT_EQ(Set(c, kAudp, FourCC("uid "), uid), kErrNone);
        BKRelease(uid);
        ASSERT_EQ(Set(c, kAudo, FourCC("frmt"), PCMFormat(48000, 1, 16, 0xE)), kErrNone);
        ASSERT_EQ(SGSetChannelPlayFlags(c, k.flags), kErrNone);
        ASSERT_EQ(SGSetChannelUsage(c, k.usage), kErrNone);
        ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
        SGAudioTestPreviewChain chain;
        ASSERT_EQ(SGAudioChannelTestPreviewChain(c, &chain), kErrNone);
        EXPECT_EQ(chain.built, k.built);
        EXPECT_EQ(chain.fed, k.built);
        EXPECT_EQ(chain.source.mChannelsPerFrame, k.sourceChannels);
        int32_t flags = 0;
        ASSERT_EQ(SGGetChannelPlayFlags(c, &flags), kErrNone);
        EXPECT_EQ(flags & 0x78, k.kept);
        if (k.built) {
            EXPECT_EQ(chain.source.mSampleRate, 48000.0);
            // Slots (the PCM points) for the latency and half a second more, a device buffer each.
            EXPECT_EQ(chain.slotCount == 0, k.kept == 0x40);
        }
        SGDisposeChannel(grabber, c);
        audio.clear();
        VYAudioDeviceSetCaptureSink(speaker, nullptr);
        speaker = 0;
    }
}

// A record device that plays its input itself ('audr' 'hard' asked, the device has play-through and is
// the preview device too) leaves the preview context fed nothing; asked on an input-only device previewed
// on a speaker, or not asked, play-through is soft.
TEST_F(AudioPreview, HardwarePlayThroughFeedsThePreviewContextNothing) {
    struct Case {
        bool duplex;  // a device with input and output (play-through), else input only
        bool asked;
        bool hardware;
    };
    for (const Case k : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << k.duplex << k.asked);
        VYAudioResetDevices();
        SonorelDeviceID desk = 0;
        if (k.duplex) {
            desk = VYAudioAddDevice("desk", 48000);
            ASSERT_EQ(VYAudioDeviceSetInput(desk, std::make_shared<SilenceInput>(2)), kErrNone);
            ASSERT_EQ(VYAudioDeviceSetHandStepped(desk, true), kErrNone);
        } else {
            desk = AddMic("desk", 2, 48000);
        }
        ASSERT_EQ(VYAudioSetDefaultInputDevice(desk), kErrNone);
        AddSpeaker(48000);
        SGChannel c = NewAudio();
        ASSERT_NE(c, nullptr);
        BKStringRef uid = BKStringCreateWithCString(nullptr, k.duplex ? "desk" : "speaker", kBKStringEncodingUTF8);
        ASSERT_EQ(Set(c, kAudp, FourCC("uid "), uid), kErrNone);
        BKRelease(uid);
        if (k.asked) {
            ASSERT_EQ(Set(c, kAudr, FourCC("hard"), Boolean{1}), kErrNone);
        }
        ASSERT_EQ(SGSetChannelUsage(c, 2), kErrNone);
        ASSERT_EQ(SGPrepare(c, true, false), kErrNone);
        SGAudioTestPreviewChain chain;
        ASSERT_EQ(SGAudioChannelTestPreviewChain(c, &chain), kErrNone);
        EXPECT_TRUE(chain.built);
        EXPECT_EQ(chain.hardware, k.hardware);
        EXPECT_EQ(chain.fed, !k.hardware);
        EXPECT_EQ(chain.source.mFormatID == 0, k.hardware);
        SGDisposeChannel(grabber, c);
        audio.clear();
        VYAudioDeviceSetCaptureSink(speaker, nullptr);
        speaker = 0;
    }
}

TEST_F(AudioPreview, SoftPlayThroughIsHeardOnceTheLatencyIsBuffered) {
    for (const int32_t point : {0x08, 0x10, 0x40}) {
        SCOPED_TRACE(point);
        VYAudioResetDevices();
        const SonorelDeviceID mic = ToneMic(1000, 1);
        AddSpeaker(48000);
        SGChannel c = Previewing(point, 0.25f);
        ASSERT_NE(c, nullptr);
        SGAudioTestPreviewChain chain;
        ASSERT_EQ(SGAudioChannelTestPreviewChain(c, &chain), kErrNone);
        ASSERT_TRUE(chain.fed);
        long firstLoud = -1;
        for (int i = 0; i < 120; ++i) {
            Step(mic, c);
            const std::vector<float> s = heard->Take();
            if (firstLoud < 0 && Peak(s, s.size() - std::min<size_t>(s.size(), kStep), s.size()) > 0.1f)
                firstLoud = static_cast<long>(i + 1) * kStep;  // microphone frames by then
            if (firstLoud >= 0 && point != 0x40) {
                ASSERT_EQ(SGAudioChannelTestPreviewChain(c, &chain), kErrNone);
                EXPECT_LE(chain.backlog, kStep + chain.framesPerSlot) << "step " << i;
            }
        }
        // 0.25 s of the 48 kHz microphone: 12,000 frames, give or take a step and a device buffer.
        EXPECT_GE(firstLoud, 12000 - static_cast<long>(kStep));
        EXPECT_LE(firstLoud, 12000 + 3 * static_cast<long>(kStep));
        // From then on the tone plays without a gap.
        const std::vector<float> s = heard->Take();
        for (size_t at = static_cast<size_t>(firstLoud) + 2 * kStep; at + kStep <= s.size(); at += kStep)
            ASSERT_GT(Peak(s, at, at + kStep), 0.3f) << "at frame " << at;
        ASSERT_EQ(SGStop(c), kErrNone);
        SGDisposeChannel(grabber, c);
        audio.clear();
        VYAudioDeviceSetCaptureSink(speaker, nullptr);
        speaker = 0;
    }
}

TEST_F(AudioPreview, ASpeakerAtAnotherRateKeepsThePitch) {
    const SonorelDeviceID mic = ToneMic(1000, 1);
    AddSpeaker(44100);
    SGChannel c = Previewing(0x10, 0.1f);
    ASSERT_NE(c, nullptr);
    // The speaker takes 44,100 frames for each 48,000 the microphone makes.
    UInt64 owed = 0;
    for (int i = 0; i < 200; ++i) {
        owed += kStep * 44100ull;
        const UInt32 frames = static_cast<UInt32>(owed / 48000);
        owed -= UInt64{frames} * 48000;
        Step(mic, c, frames);
    }
    const std::vector<float> s = heard->Take();
    ASSERT_GT(s.size(), 44100u);
    // Zero crossings over the last second: 2,000 for 1 kHz.
    size_t crossings = 0;
    for (size_t i = s.size() - 44100; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    EXPECT_NEAR(static_cast<double>(crossings), 2000.0, 10.0);
    EXPECT_GT(Peak(s, s.size() - 44100, s.size()), 0.3f);
}

}  // namespace
