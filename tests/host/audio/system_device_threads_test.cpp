// The system's audio devices over ALSA, played headless: the paced test card plays in real time and
// ALSA's file plugin in front of it keeps what it was given. What the cards take, the I/O thread feeding
// periods at contiguous sample times, the clock following the card (also one whose clock runs fast),
// the latency it holds, an underrun counted, told and recovered, and settings the card does not take.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "tests/support/alsa_card.h"

namespace {

// The cards of these tests. "default" is a card that does not exist: the virtual device stays the default.
const char kCards[] = R"(
pcm.!default { type hw card 99 }
pcm.vy_card { type vistrel_paced rate 48000 latency 240 hint { show on description "Paced card" } }
pcm.vy_file { type file slave.pcm "vy_card" file "DIR/card.raw" format raw
              hint { show on description "Paced card kept in a file" } }
pcm.vy_mono { type vistrel_paced rate 44100 max_channels 1 min_period 128 max_period 1024
              hint { show on description "Mono card" } }
pcm.vy_slow { type file slave.pcm { type vistrel_paced rate 48000 stall_at 12000 stall_ms 300 }
              file "DIR/slow.raw" format raw hint { show on description "Card that stalls" } }
pcm.vy_fast { type vistrel_paced rate 48000 ppm 20000 hint { show on description "Card two percent fast" } }
)";

constexpr Float64 kRate = 48000;

// ALSA reads its configuration once in a process: one home for every test of the program.
AlsaTestHome& Home() {
    static AlsaTestHome* home = new AlsaTestHome(VISTREL_PACED_PCM, kCards);
    return *home;
}

struct SystemDevices : testing::Test {
    AlsaTestHome& home = Home();
    void SetUp() override {
        VYAudioResetDevices();
        VYAudioAttachSystemDevices();
    }
    void TearDown() override { VYAudioResetDevices(); }
};

SonorelDeviceID DeviceFor(const char* uid) {
    BKStringRef s = BKStringCreateWithCString(nullptr, uid, kBKStringEncodingUTF8);
    SonorelDeviceID id = 0;
    SonorelValueTranslation t{&s, sizeof s, &id, sizeof id};
    UInt32 size = sizeof t;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
    BKRelease(s);
    return id;
}

UInt32 Get32(SonorelDeviceID d, UInt32 property) {
    UInt32 v = 0xFFFFFFFF, size = sizeof v;
    EXPECT_EQ(AudioDeviceGetProperty(d, 0, false, property, &size, &v), kErrNone) << property;
    return v;
}

std::string GetText(SonorelDeviceID d, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(d, 0, false, property, &size, &s) != kErrNone || !s) return "";
    char text[256] = {};
    BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(s);
    return text;
}

Float64 Rate(SonorelDeviceID d) {
    Float64 r = 0;
    UInt32 size = sizeof r;
    AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &r);
    return r;
}

// The sample of frame `sample`, channel `c`: a ramp that the file must hold back in order.
float RampValue(Float64 sample, UInt32 c) {
    return static_cast<float>((std::fmod(sample, 4096.0) + 0.5 * c) / 8192.0);
}

struct Buffer {
    Float64 sample;
    UInt64 host;
    Float64 rateScalar;
    UInt32 frames;
};

// Writes the ramp at each buffer's sample time and records the buffers.
struct Player {
    std::mutex lock;
    std::vector<Buffer> buffers;
    std::vector<float> played;  // every sample handed to the device, in order
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                         AudioBufferList* out, const AudioTimeStamp* time, void* client) {
        auto* p = static_cast<Player*>(client);
        auto* data = static_cast<float*>(out->mBuffers[0].mData);
        const UInt32 channels = out->mBuffers[0].mNumberChannels;
        const UInt32 frames = out->mBuffers[0].mDataByteSize / 4 / channels;
        for (UInt32 f = 0; f < frames; ++f)
            for (UInt32 c = 0; c < channels; ++c)
                data[f * channels + c] = RampValue(time->mSampleTime + f, c);
        std::lock_guard<std::mutex> hold(p->lock);
        p->buffers.push_back({time->mSampleTime, time->mHostTime, time->mRateScalar, frames});
        p->played.insert(p->played.end(), data, data + static_cast<size_t>(frames) * channels);
        return kErrNone;
    }
    std::vector<Buffer> Buffers() {
        std::lock_guard<std::mutex> hold(lock);
        return buffers;
    }
};

// Counts the notifications of one property.
struct Count {
    std::atomic<int> n{0};
    static VYStatus Proc(SonorelObjectID, UInt32, const SonorelObjectPropertyAddress*, void* client) {
        ++static_cast<Count*>(client)->n;
        return kErrNone;
    }
    void Listen(SonorelDeviceID d, UInt32 property) {
        const SonorelObjectPropertyAddress a{property, kSonorelObjectPropertyScopeGlobal, kSonorelObjectPropertyElementMaster};
        ASSERT_EQ(AudioObjectAddPropertyListener(d, &a, Proc, this), kErrNone);
    }
};

// Plays the ramp on `d` for `seconds` of the wall clock.
void Play(SonorelDeviceID d, Player* player, double seconds) {
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Player::Proc, player, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, proc), kErrNone);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, proc), kErrNone);
}

// A file plugin's raw floats.
std::vector<float> RawFloats(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBinaryFile(path);
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

TEST_F(SystemDevices, CardsAreListedWithWhatTheyTakeAndAnAbsentDefaultLeavesTheVirtualOne) {
    struct Row {
        const char* uid;
        const char* name;
        Float64 rate;
        UInt32 channels;
        UInt32 bufferFrames;
    };
    const Row rows[] = {
        {"vy_card", "Paced card", 48000, 2, 512},
        {"vy_file", "Paced card kept in a file", 48000, 2, 512},
        {"vy_mono", "Mono card", 44100, 1, 512},
        {"null", "Discard all samples (playback) or generate zero samples (capture)", 48000, 2, 512},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.uid);
        const SonorelDeviceID d = DeviceFor(r.uid);
        ASSERT_NE(d, 0u);
        EXPECT_FALSE(VYAudioDeviceIsVirtual(d));
        EXPECT_EQ(GetText(d, kSonorelDevicePropertyDeviceName), r.name);
        EXPECT_EQ(Rate(d), r.rate);
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        ASSERT_EQ(AudioDeviceGetProperty(d, 0, false, kSonorelDevicePropertyStreamFormat, &size, &f), kErrNone);
        EXPECT_EQ(f.mChannelsPerFrame, r.channels);
        EXPECT_EQ(f.mSampleRate, r.rate);
        EXPECT_EQ(Get32(d, kSonorelDevicePropertyBufferFrameSize), r.bufferFrames);
        EXPECT_EQ(Get32(d, kSonorelDevicePropertyDeviceIsRunning), 0u);  // until its stream plays
        AudioTimeStamp now{};
        EXPECT_EQ(AudioDeviceGetCurrentTime(d, &now), kSonorelHardwareNotRunningError);
    }
    // Listed once, whatever the attach calls.
    EXPECT_EQ(VYAudioAttachSystemDevices(), 0u);
    // "default" names no card: the default output is the virtual device.
    EXPECT_EQ(DeviceFor("default"), 0u);
    SonorelDeviceID def = 0;
    UInt32 size = sizeof def;
    ASSERT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &def), kErrNone);
    EXPECT_TRUE(VYAudioDeviceIsVirtual(def));
    EXPECT_EQ(GetText(def, kSonorelDevicePropertyDeviceUID), "VistrelVirtualOutput");
}

TEST_F(SystemDevices, PlaysInRealTimeAtContiguousSampleTimesOnTheCardsClockIntoTheFile) {
    const SonorelDeviceID d = DeviceFor("vy_file");
    ASSERT_NE(d, 0u);
    Count running, latency;
    running.Listen(d, kSonorelDevicePropertyDeviceIsRunning);
    latency.Listen(d, kSonorelDevicePropertyLatency);
    Player player;
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Player::Proc, &player, &proc), kErrNone);
    const auto wallStart = std::chrono::steady_clock::now();
    ASSERT_EQ(SonorelDeviceStart(d, proc), kErrNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Running on the card's clock: its time moves as the wall clock does, and translates both ways.
    AudioTimeStamp a{}, b{};
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &a), kErrNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(AudioDeviceGetCurrentTime(d, &b), kErrNone);
    const double seconds = static_cast<double>(b.mHostTime - a.mHostTime) / 1e9;
    EXPECT_NEAR((b.mSampleTime - a.mSampleTime) / seconds, kRate, kRate * 0.02);
    AudioTimeStamp back{};
    back.mFlags = kSonorelTimeStampSampleTimeValid;
    AudioTimeStamp in = b;
    in.mFlags = kSonorelTimeStampHostTimeValid;
    ASSERT_EQ(AudioDeviceTranslateTime(d, &in, &back), kErrNone);
    EXPECT_NEAR(back.mSampleTime, b.mSampleTime, 1.0);
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, proc), kErrNone);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    VYAudioWaitForNotifications();
    EXPECT_EQ(Get32(d, kSonorelDevicePropertyLatency), 240u);  // what the card holds beyond its ring
    EXPECT_EQ(latency.n, 1);
    EXPECT_EQ(Get32(d, kSonorelDevicePropertySafetyOffset), 2u * 512);
    EXPECT_EQ(Get32(d, kSonorelDevicePropertyDeviceIsRunning), 0u);
    EXPECT_EQ(running.n, 2);  // on, off

    const std::vector<Buffer> buffers = player.Buffers();
    ASSERT_GT(buffers.size(), 10u);
    // Periods of the card, from sample 0 on without a gap, each heard later than it is rendered.
    EXPECT_EQ(buffers[0].sample, 0);
    for (size_t i = 1; i < buffers.size(); ++i) {
        ASSERT_EQ(buffers[i].frames, 512u);
        ASSERT_EQ(buffers[i].sample, buffers[i - 1].sample + buffers[i - 1].frames) << i;
        ASSERT_GT(buffers[i].host, buffers[i - 1].host);
    }
    // Rendered in real time: what was played is the wall clock's worth plus the ring, not more.
    const double renderedSeconds = (buffers.back().sample + 512) / kRate;
    EXPECT_LT(renderedSeconds, wall + 4 * 512 / kRate + 0.05);
    EXPECT_GT(renderedSeconds, wall * 0.8);

    VYAudioResetDevices();  // the file is whole once the device is gone
    const std::vector<float> file = RawFloats(home.Join("card.raw"));
    EXPECT_EQ(file, player.played);
}

TEST_F(SystemDevices, AnUnderrunIsCountedToldAndRecoveredAtTheClocksSampleTime) {
    const SonorelDeviceID d = DeviceFor("vy_slow");
    ASSERT_NE(d, 0u);
    Count over, xrun;
    over.Listen(d, kSonorelDevicePropertyProcessorOverload);
    xrun.Listen(d, kSonorelDevicePropertyUnderrunCount);
    Player player;
    Play(d, &player, 1.5);
    VYAudioWaitForNotifications();
    // The stall runs the card dry once; a machine loaded past its processors may starve the I/O thread
    // into a second underrun. Each is counted, told and recovered alike.
    const UInt32 underruns = Get32(d, kSonorelDevicePropertyUnderrunCount);
    EXPECT_GE(underruns, 1u);
    EXPECT_LE(underruns, 2u);
    EXPECT_EQ(over.n, static_cast<int>(underruns));
    EXPECT_EQ(xrun.n, static_cast<int>(underruns));
    // A gap in the sample times for the stall, of about it (300 ms less the ring that played on) after
    // the frame the card stalled at; a second underrun soon after a restart may recover without one, as
    // its clock had not gone past what was rendered. Never a step back; contiguous otherwise, and playing
    // on well past it.
    const std::vector<Buffer> buffers = player.Buffers();
    UInt32 gaps = 0;
    for (size_t i = 1; i < buffers.size(); ++i) {
        const Float64 gap = buffers[i].sample - (buffers[i - 1].sample + buffers[i - 1].frames);
        if (gap == 0) continue;
        EXPECT_GT(gap, 0);
        if (gaps++ == 0) {
            EXPECT_GT(buffers[i - 1].sample, 12000 - 4 * 512);
            EXPECT_GT(gap, 0.1 * kRate);
            EXPECT_LT(gap, 0.5 * kRate);
            EXPECT_GT(buffers[i].host - buffers[i - 1].host, 150000000u);
        }
    }
    EXPECT_GE(gaps, 1u);
    EXPECT_LE(gaps, underruns);
    EXPECT_GT(buffers.back().sample, 30000);
    VYAudioResetDevices();
    // Nothing written was lost: the file holds every period in order.
    EXPECT_EQ(RawFloats(home.Join("slow.raw")), player.played);
}

TEST_F(SystemDevices, TheClockFollowsACardThatRunsFast) {
    const SonorelDeviceID d = DeviceFor("vy_fast");
    ASSERT_NE(d, 0u);
    Player player;
    Play(d, &player, 2.5);
    // Over the last second the time stamps run 2% fast against the host clock, and say so.
    const std::vector<Buffer> buffers = player.Buffers();
    ASSERT_GT(buffers.size(), 100u);
    const Buffer& last = buffers.back();
    const Buffer* first = &buffers.front();
    for (const Buffer& b : buffers)
        if (last.host - b.host < 1000000000u) {
            first = &b;
            break;
        }
    const double rate = (last.sample - first->sample) / (static_cast<double>(last.host - first->host) / 1e9);
    EXPECT_NEAR(rate, kRate * 1.02, kRate * 0.004);
    EXPECT_NEAR(last.rateScalar, 1 / 1.02, 0.004);
}

TEST_F(SystemDevices, SettingsFollowWhatTheCardTakes) {
    const SonorelDeviceID d = DeviceFor("vy_mono");
    ASSERT_NE(d, 0u);
    const Float64 rate48 = 48000;
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, sizeof rate48, &rate48),
              kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetChannelCount(d, 2), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetBufferFrameSize(d, 64), kSonorelHardwareIllegalOperationError);  // under its least
    EXPECT_EQ(VYAudioDeviceSetLatency(d, 10), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(d, true), kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(VYAudioDeviceSetRunning(d, true), kSonorelHardwareIllegalOperationError);
    const UInt32 frames = 256;
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyBufferFrameSize, sizeof frames, &frames),
              kErrNone);
    const SInt32 self = getpid();
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyHogMode, sizeof self, &self), kErrNone);
    // The buffer size asked for is the period of the stream.
    Player player;
    Play(d, &player, 0.3);
    const std::vector<Buffer> buffers = player.Buffers();
    ASSERT_GT(buffers.size(), 4u);
    EXPECT_EQ(buffers[1].frames, 256u);
    EXPECT_EQ(Get32(d, kSonorelDevicePropertySafetyOffset), 2u * 256);
}

}  // namespace
