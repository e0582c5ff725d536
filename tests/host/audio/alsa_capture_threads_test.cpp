// The system's capture devices over ALSA, without sound hardware: configurations the tests write (ALSA's file
// plugin reading a raw file over its null plugin, and the paced test card capturing in real time), loaded
// through the "AlsaConfig" user default. What the device captures is compared with ffmpeg's float decode of
// the raw file and with what arecord records from the same PCM; the listing, the formats a card takes, time
// stamps, an overrun's gap and a card that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_units.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/audio_unit_types.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fourcc.h"
#include "host/settings/settings.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

SonorelDeviceID DeviceFor(const std::string& uid) {
    BKStringRef s = BKStringCreateWithCString(nullptr, uid.c_str(), kBKStringEncodingUTF8);
    SonorelDeviceID id = 0;
    SonorelValueTranslation t{&s, sizeof s, &id, sizeof id};
    UInt32 size = sizeof t;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
    BKRelease(s);
    return id;
}

std::string GetText(SonorelDeviceID d, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(d, 0, true, property, &size, &s) != kErrNone || !s) return "";
    char text[256] = {};
    BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(s);
    return text;
}

std::vector<AudioStreamBasicDescription> PhysicalFormats(SonorelDeviceID d) {
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(d, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, nullptr) != kErrNone)
        return {};
    std::vector<AudioStreamBasicDescription> out(size / sizeof(AudioStreamBasicDescription));
    EXPECT_EQ(AudioDeviceGetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, out.data()), kErrNone);
    return out;
}

AudioStreamBasicDescription Physical(Float64 rate, UInt32 channels, UInt32 bits, bool isFloat) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = rate;
    f.mFormatID = kSonorelFormatLinearPCM;
    f.mFormatFlags = (isFloat ? kSonorelFormatFlagIsFloat : kSonorelFormatFlagIsSignedInteger) |
                     kSonorelFormatFlagsNativeEndian | kSonorelFormatFlagIsPacked;
    f.mBytesPerFrame = f.mBytesPerPacket = bits / 8 * channels;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    return f;
}

struct Buffer {
    Float64 sample;
    UInt64 host;
    UInt32 frames;
};

// Keeps what the device captures: every input sample and each buffer's time. `stallAt`: the procedure
// holds the I/O thread once, for `stallMs`, at the buffer that reaches that frame (a reader held up).
struct Recorder {
    std::mutex lock;
    std::vector<float> samples;
    std::vector<Buffer> buffers;
    UInt32 channels = 0;
    bool outputSeen = false;
    Float64 stallAt = -1;
    int stallMs = 0;
    static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList* in,
                         const AudioTimeStamp* inTime, AudioBufferList* out, const AudioTimeStamp*, void* client) {
        auto* r = static_cast<Recorder*>(client);
        if (!in || !inTime || in->mNumberBuffers != 1) return kErrNone;
        const auto* data = static_cast<const float*>(in->mBuffers[0].mData);
        const UInt32 ch = in->mBuffers[0].mNumberChannels;
        const UInt32 frames = in->mBuffers[0].mDataByteSize / 4 / ch;
        bool stall = false;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            r->channels = ch;
            r->outputSeen = r->outputSeen || out->mNumberBuffers != 0;
            r->samples.insert(r->samples.end(), data, data + static_cast<size_t>(frames) * ch);
            r->buffers.push_back({inTime->mSampleTime, inTime->mHostTime, frames});
            if (r->stallAt >= 0 && inTime->mSampleTime + frames > r->stallAt) {
                r->stallAt = -1;
                stall = true;
            }
        }
        if (stall) std::this_thread::sleep_for(std::chrono::milliseconds(r->stallMs));
        return kErrNone;
    }
    size_t Frames() {
        std::lock_guard<std::mutex> hold(lock);
        return channels ? samples.size() / channels : 0;
    }
};

// Captures from `d` until `frames` frames arrived (at most 20 s).
void Capture(SonorelDeviceID d, Recorder* r, size_t frames) {
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, r, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, proc), kErrNone);
    for (int i = 0; i < 2000 && r->Frames() < frames; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(SonorelDeviceStop(d, proc), kErrNone);
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, proc), kErrNone);
    ASSERT_GE(r->Frames(), frames);
}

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
    void Forget(SonorelDeviceID d, UInt32 property) {
        const SonorelObjectPropertyAddress a{property, kSonorelObjectPropertyScopeGlobal, kSonorelObjectPropertyElementMaster};
        AudioObjectRemovePropertyListener(d, &a, Proc, this);
    }
};

struct AlsaCaptureDevices : testing::Test {
    ScopedTempDir dir;
    void SetUp() override { VYAudioResetDevices(); }
    void TearDown() override {
        VYAudioResetDevices();
        VYRemoveUserDefault(kVYAudioAlsaConfigKey);
        VYRemoveUserDefault(kVYAudioAlsaDevicesKey);
    }
    // Writes the configuration (DIR stands for the test's folder) and makes it the devices'.
    std::string UseConfig(const std::string& text) {
        std::string expanded;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 3, "DIR") == 0) {
                expanded += dir.path();
                i += 2;
            } else {
                expanded += text[i];
            }
        }
        const std::string path = dir.Join("asound.conf");
        EXPECT_TRUE(WriteFileBytes(path, expanded));
        VYSetUserDefault(kVYAudioAlsaConfigKey, path.c_str());
        return path;
    }
};

// ffmpeg's raw formats, ALSA's names of them, and the physical format's bits.
struct RawFormat {
    const char* ffmpeg;
    const char* alsa;
    UInt32 bits;
    bool isFloat;
};
constexpr RawFormat kS16{"s16le", "S16_LE", 16, false};
constexpr RawFormat kS24{"s24le", "S24_3LE", 24, false};
constexpr RawFormat kS32{"s32le", "S32_LE", 32, false};
constexpr RawFormat kF32{"f32le", "FLOAT_LE", 32, true};

TEST_F(AlsaCaptureDevices, FilePcmCapturesTheRawFileAsFfmpegDecodesItAndArecordRecordsIt) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg"), "no ffmpeg on the PATH");
    REQUIRE_OR_SKIP(ProgramOnPath("arecord"), "no arecord on the PATH (alsa-utils)");
    // Each raw file is made by ffmpeg from a committed fixture, in the format and channels of the case.
    struct Case {
        RawFormat format;
        UInt32 channels;
        const char* fixture;
    };
    const Case cases[] = {
        {kS16, 1, "capture_s16_1ch.wav"}, {kS16, 2, "capture_u8_2ch.wav"},  {kS16, 6, "capture_s16_6ch.wav"},
        {kS24, 1, "capture_s32_1ch.wav"}, {kS24, 2, "capture_s24_2ch.wav"}, {kS24, 6, "capture_s16_6ch.wav"},
        {kS32, 1, "capture_s32_1ch.wav"}, {kS32, 2, "capture_s24_2ch.wav"}, {kS32, 6, "capture_f32_6ch.wav"},
        {kF32, 1, "capture_s16_1ch.wav"}, {kF32, 2, "capture_s24_2ch.wav"}, {kF32, 6, "capture_f32_6ch.wav"},
    };
    constexpr size_t kFrames = 1200;  // each fixture's
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.alsa) + " " + std::to_string(c.channels) + " channels");
        VYAudioResetDevices();
        const std::string raw = dir.Join("in.raw");
        ASSERT_EQ(RunCommand("ffmpeg -v error -nostdin -y -i " + ShellQuoted(TestDataPath("/audio/", c.fixture)) +
                             " -f " + c.format.ffmpeg + " " + ShellQuoted(raw))
                      .status,
                  0);
        const std::string config = UseConfig(R"(
pcm.vy_cap { type file slave.pcm "vy_nul" file "/dev/null" infile "DIR/in.raw" format "raw"
             hint { show on description "File capture" } }
pcm.vy_nul { type null }
)");
        ASSERT_EQ(VYAudioAttachCaptureDevices(), 1u);  // the null PCM has no hint
        const SonorelDeviceID d = DeviceFor("alsa:vy_cap");
        ASSERT_NE(d, 0u);
        const AudioStreamBasicDescription f = Physical(48000, c.channels, c.format.bits, c.format.isFloat);
        ASSERT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof f, &f), kErrNone);
        Recorder r;
        Capture(d, &r, kFrames);
        ASSERT_EQ(r.channels, c.channels);
        EXPECT_FALSE(r.outputSeen);

        // Outside truth: ffmpeg's float decode of the raw file, and arecord's recording of the same PCM.
        const std::string decode = RunCommand("ffmpeg -v error -nostdin -f " + std::string(c.format.ffmpeg) +
                                              " -ar 48000 -ac " + std::to_string(c.channels) + " -i " +
                                              ShellQuoted(raw) + " -f f32le -")
                                       .out;
        ASSERT_EQ(decode.size(), kFrames * c.channels * 4);
        std::vector<float> expected(decode.size() / 4);
        std::memcpy(expected.data(), decode.data(), decode.size());
        EXPECT_EQ(std::memcmp(r.samples.data(), expected.data(), decode.size()), 0);
        size_t first = expected.size();
        for (size_t i = 0; i < expected.size() && first == expected.size(); ++i)
            if (std::memcmp(&r.samples[i], &expected[i], 4) != 0) first = i;
        EXPECT_EQ(first, expected.size()) << "first differing sample";

        const std::string recorded = dir.Join("arecord.raw");
        ASSERT_EQ(RunCommand("ALSA_CONFIG_PATH=" + ShellQuoted(config) + " arecord -q -D vy_cap -f " + c.format.alsa +
                             " -c " + std::to_string(c.channels) + " -r 48000 -t raw -s " + std::to_string(kFrames) +
                             " " + ShellQuoted(recorded))
                      .status,
                  0);
        EXPECT_EQ(ReadFileBytes(recorded), ReadFileBytes(raw));

        // Buffers follow one another from 0 without gaps; host times never run back.
        Float64 next = 0;
        UInt64 host = 0;
        for (const Buffer& b : r.buffers) {
            EXPECT_EQ(b.sample, next);
            EXPECT_GE(b.host, host);
            next = b.sample + b.frames;
            host = b.host;
        }
    }
}

TEST_F(AlsaCaptureDevices, TheListComesFromTheConfigurationsHintsOrTheNamesGiven) {
    UseConfig(R"(
pcm.vy_a { type file slave.pcm "vy_nul" file "/dev/null" infile "/dev/zero" format "raw"
           hint { show on description "First capture
second line" } }
pcm.vy_b { type file slave.pcm "vy_nul" file "/dev/null" infile "/dev/zero" format "raw" hint.description "B" }
pcm.vy_out { type null hint { description "Playback only" ioid "Output" } }
pcm.vy_nul { type null }
)");
    const SonorelDeviceID before = [] {
        SonorelDeviceID id = 0;
        UInt32 size = sizeof id;
        AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultInputDevice, &size, &id);
        return id;
    }();
    EXPECT_EQ(before, 0u);
    ASSERT_EQ(VYAudioAttachCaptureDevices(), 2u);
    EXPECT_EQ(VYAudioAttachCaptureDevices(), 0u);  // listed already
    const SonorelDeviceID a = DeviceFor("alsa:vy_a"), b = DeviceFor("alsa:vy_b");
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(DeviceFor("alsa:vy_out"), 0u);
    EXPECT_EQ(DeviceFor("alsa:vy_nul"), 0u);
    EXPECT_EQ(GetText(a, kSonorelDevicePropertyDeviceName), "First capture second line");
    EXPECT_EQ(GetText(b, kSonorelDevicePropertyDeviceName), "B");
    EXPECT_EQ(GetText(a, kSonorelDevicePropertyDeviceManufacturerRef), "ALSA");
    UInt32 transport = 0, size = sizeof transport;
    ASSERT_EQ(AudioDeviceGetProperty(a, 0, true, kSonorelDevicePropertyTransportType, &size, &transport), kErrNone);
    EXPECT_EQ(transport, kSonorelDeviceTransportTypeBuiltIn);
    EXPECT_FALSE(VYAudioDeviceIsVirtual(a));
    SonorelDeviceID defaultInput = 0;
    size = sizeof defaultInput;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultInputDevice, &size, &defaultInput);
    EXPECT_EQ(defaultInput, a);
    // Input only: no output stream, the input stereo float at 48 kHz.
    AudioBufferList list{};
    size = sizeof list;
    ASSERT_EQ(AudioDeviceGetProperty(a, 0, false, kSonorelDevicePropertyStreamConfiguration, &size, &list), kErrNone);
    EXPECT_EQ(list.mNumberBuffers, 0u);
    ASSERT_EQ(AudioDeviceGetProperty(a, 0, true, kSonorelDevicePropertyStreamConfiguration, &size, &list), kErrNone);
    ASSERT_EQ(list.mNumberBuffers, 1u);
    EXPECT_EQ(list.mBuffers[0].mNumberChannels, 2u);
    // The null PCM takes every format and rate: the four formats at each common rate.
    EXPECT_EQ(PhysicalFormats(a).size(), 4u * 9u);
    AudioStreamBasicDescription now{};
    size = sizeof now;
    ASSERT_EQ(AudioDeviceGetProperty(a, 0, true, kSonorelDevicePropertyPhysicalFormat, &size, &now), kErrNone);
    const AudioStreamBasicDescription widest = Physical(48000, 2, 32, true);
    EXPECT_EQ(std::memcmp(&now, &widest, sizeof now), 0);

    // The names given: one the hints leave out is listed too; one that does not open is not.
    VYAudioResetDevices();
    VYSetUserDefault(kVYAudioAlsaDevicesKey, "vy_nul,vy_missing,vy_b");
    ASSERT_EQ(VYAudioAttachCaptureDevices(), 2u);
    EXPECT_NE(DeviceFor("alsa:vy_nul"), 0u);
    EXPECT_EQ(GetText(DeviceFor("alsa:vy_b"), kSonorelDevicePropertyDeviceName), "B");
    EXPECT_EQ(DeviceFor("alsa:vy_a"), 0u);

    // A configuration file that is not there adds nothing and says so.
    VYAudioResetDevices();
    VYSetUserDefault(kVYAudioAlsaConfigKey, dir.Join("missing.conf").c_str());
    VYStatus status = kErrNone;
    EXPECT_EQ(VYAudioAttachCaptureDevices(&status), 0u);
    EXPECT_EQ(status, kErrFileNotFound);
}


// The paced test card captures in real time; each frame holds its number on the card's clock.
struct PacedCaptureCards : AlsaCaptureDevices {
    SonorelDeviceID Card(const std::string& settings) {
        UseConfig("pcm_type.vistrel_paced { lib \"" + std::string(VISTREL_PACED_PCM) + "\" }\n" +
                  "pcm.vy_card { type vistrel_paced " + settings + " hint.description \"Paced card\" }\n");
        EXPECT_EQ(VYAudioAttachCaptureDevices(), 1u);
        return DeviceFor("alsa:vy_card");
    }
    static void UseMonoFloat(SonorelDeviceID d, Float64 rate) {
        const AudioStreamBasicDescription f = Physical(rate, 1, 32, true);
        ASSERT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof f, &f), kErrNone);
    }
};

TEST_F(PacedCaptureCards, ACardOffersOnlyTheRateAndFormatsItTakesAndStampsItsBuffersInRealTime) {
    const SonorelDeviceID d = Card("rate 44100 max_channels 2");
    ASSERT_NE(d, 0u);
    const auto formats = PhysicalFormats(d);
    ASSERT_EQ(formats.size(), 2u);  // 16-bit integer and float, at its one rate
    for (const auto& f : formats) EXPECT_EQ(f.mSampleRate, 44100);
    EXPECT_EQ(formats[0].mBitsPerChannel, 16u);
    EXPECT_NE(formats[1].mFormatFlags & kSonorelFormatFlagIsFloat, 0u);
    const Float64 other = 48000;
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, false, kSonorelDevicePropertyNominalSampleRate, sizeof other, &other),
              kSonorelHardwareIllegalOperationError);
    const AudioStreamBasicDescription at48 = Physical(48000, 1, 32, true), three = Physical(44100, 3, 32, true);
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof at48, &at48),
              kSonorelHardwareIllegalOperationError);
    EXPECT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof three, &three),
              kSonorelHardwareIllegalOperationError);
    UseMonoFloat(d, 44100);
    // Buffers of 4096 frames: a ring of 0.37 s, which no stall of a busy machine's reader outlasts (an overrun
    // here would be a gap in the frames, not what this test looks at).
    const UInt32 big = 4096;
    ASSERT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyBufferFrameSize, sizeof big, &big), kErrNone);

    Recorder r;
    Capture(d, &r, 22050);
    // The card's frames in order from its first, at their own sample times; host times a line at the rate.
    // The card hands over what it has captured when asked, often less than a buffer: the short reads are
    // joined into whole buffers of 'fsiz' frames without a gap.
    for (size_t i = 0; i < r.samples.size(); ++i) ASSERT_EQ(r.samples[i], static_cast<float>(i)) << i;
    UInt32 fsiz = 0, size = sizeof fsiz;
    ASSERT_EQ(AudioDeviceGetProperty(d, 0, true, kSonorelDevicePropertyBufferFrameSize, &size, &fsiz), kErrNone);
    const Buffer& first = r.buffers.front();
    for (const Buffer& b : r.buffers) {
        EXPECT_EQ(b.frames, fsiz);
        const double seconds = static_cast<double>(static_cast<SInt64>(b.host - first.host)) / 1e9;
        EXPECT_NEAR(seconds * 44100, b.sample - first.sample, 0.002 * 44100) << b.sample;
    }
}

TEST_F(PacedCaptureCards, AnOverrunIsToldAndLeavesAGapOfTheFramesLost) {
    const SonorelDeviceID d = Card("rate 48000");
    ASSERT_NE(d, 0u);
    UseMonoFloat(d, 48000);
    Count over;
    over.Listen(d, kSonorelDevicePropertyProcessorOverload);
    Recorder r;
    r.stallAt = 4800;  // the reader held up 300 ms at 0.1 s: far longer than the ring
    r.stallMs = 300;
    Capture(d, &r, 24000);
    VYAudioWaitForNotifications();
    over.Forget(d, kSonorelDevicePropertyProcessorOverload);
    EXPECT_GE(over.n.load(), 1);
    // Every frame at the sample time of its number on the card's clock (within the time stamps' reading),
    // the frames of a buffer one after another, and one long gap: the frames the card captured while nothing
    // read. A busy machine may hold the reader up past the ring elsewhere too; each such gap is checked the
    // same way, by the numbers of the frames after it.
    size_t k = 0, gaps = 0;
    Float64 end = 0;
    for (const Buffer& b : r.buffers) {
        if (b.sample != end && b.sample - end > 0.25 * 48000) ++gaps;
        EXPECT_NEAR(r.samples[k], b.sample, 2.0) << "buffer at " << b.sample;
        for (UInt32 i = 1; i < b.frames; ++i) ASSERT_EQ(r.samples[k + i], r.samples[k] + i);
        k += b.frames;
        end = b.sample + b.frames;
    }
    EXPECT_EQ(gaps, 1u) << "long gaps";
}

// A card suspended while it captures (the system went to sleep): the device resumes it, waiting while it
// wakes, or prepares it again when it cannot resume, and goes on capturing. The frames of the time away were
// never captured: the buffers after it start at the sample time of the card's clock, as after an overrun.
TEST_F(PacedCaptureCards, ASuspendedCardIsResumedAndTheTimeAwayIsAGap) {
    struct Case {
        const char* name;
        const char* settings;
        double awaySeconds;  // the least gap the suspension leaves
    };
    const Case cases[] = {
        {"resumes once awake", "rate 48000 suspend_at 4800 suspend_ms 200", 0.18},
        {"cannot resume", "rate 48000 suspend_at 4800 resume 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VYAudioResetDevices();
        const SonorelDeviceID d = Card(c.settings);
        ASSERT_NE(d, 0u);
        UseMonoFloat(d, 48000);
        Recorder r;
        Capture(d, &r, 24000);
        EXPECT_EQ(DeviceFor("alsa:vy_card"), d);  // still there
        // Every buffer at the sample time of its first frame's number on the card's clock, its frames one after
        // another (none handed back unwritten); the gaps are the frames the card never captured.
        size_t k = 0;
        Float64 end = 0, longest = 0;
        for (const Buffer& b : r.buffers) {
            longest = std::max(longest, b.sample - end);
            EXPECT_NEAR(r.samples[k], b.sample, 2.0) << "buffer at " << b.sample;
            for (UInt32 i = 1; i < b.frames; ++i) ASSERT_EQ(r.samples[k + i], r.samples[k] + i) << b.sample;
            k += b.frames;
            end = b.sample + b.frames;
        }
        EXPECT_GE(longest, c.awaySeconds * 48000);
        EXPECT_GT(r.samples.back(), 4800.0f + c.awaySeconds * 48000);  // captured after it
    }
}

TEST_F(PacedCaptureCards, ACardThatGoesAwayIsRemoved) {
    const SonorelDeviceID d = Card("rate 48000 gone_at 4800");
    ASSERT_NE(d, 0u);
    Count alive, devices;
    alive.Listen(d, kSonorelDevicePropertyDeviceIsAlive);
    devices.Listen(kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    Recorder r;
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Recorder::Proc, &r, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, proc), kErrNone);
    for (int i = 0; i < 300 && DeviceFor("alsa:vy_card") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DeviceFor("alsa:vy_card"), 0u);
    EXPECT_EQ(SonorelDeviceStop(d, proc), kSonorelHardwareBadDeviceError);
    VYAudioWaitForNotifications();
    EXPECT_EQ(alive.n.load(), 1);
    EXPECT_GE(devices.n.load(), 1);
    devices.Forget(kSonorelObjectSystemObject, kSonorelHardwarePropertyDevices);
    // What it captured before it went, and nothing after.
    EXPECT_GT(r.Frames(), 0u);
    EXPECT_LE(r.Frames(), 4800u);
}

// The same configuration serves the playback devices: its hinted definitions with a playback side, opened
// through it.
TEST_F(PacedCaptureCards, TheConfigurationAlsoGivesThePlaybackDevices) {
    UseConfig("pcm_type.vistrel_paced { lib \"" + std::string(VISTREL_PACED_PCM) + "\" }\n" + R"(
pcm.vy_play { type file slave.pcm { type vistrel_paced rate 48000 } file "DIR/played.raw" format raw
              hint.description "Played into a file" }
pcm.vy_in { type null hint { description "Capture only" ioid "Input" } }
)");
    ASSERT_EQ(VYAudioAttachSystemDevices(kVYAudioKeepDefaultOutput), 1u);
    const SonorelDeviceID d = DeviceFor("vy_play");
    ASSERT_NE(d, 0u);
    EXPECT_EQ(GetText(d, kSonorelDevicePropertyDeviceName), "Played into a file");
    struct Constant {
        static VYStatus Proc(SonorelDeviceID, const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                             AudioBufferList* out, const AudioTimeStamp*, void*) {
            auto* data = static_cast<float*>(out->mBuffers[0].mData);
            std::fill_n(data, out->mBuffers[0].mDataByteSize / 4, 0.25f);
            return kErrNone;
        }
    };
    SonorelDeviceIOProcID proc = nullptr;
    ASSERT_EQ(SonorelDeviceCreateIOProcID(d, Constant::Proc, nullptr, &proc), kErrNone);
    ASSERT_EQ(SonorelDeviceStart(d, proc), kErrNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(SonorelDeviceStop(d, proc), kErrNone);
    ASSERT_EQ(SonorelDeviceDestroyIOProcID(d, proc), kErrNone);
    // The stream is closed when the last procedure stops: what it played is in the file, as float.
    const std::string played = ReadFileBytes(dir.Join("played.raw"));
    ASSERT_GE(played.size(), 4096u);
    std::vector<float> samples(played.size() / 4);
    std::memcpy(samples.data(), played.data(), samples.size() * 4);
    EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.25f), static_cast<long>(samples.size()));
}

// The output unit's input element on a capture device: what the card captured, in planes, in order.
TEST_F(PacedCaptureCards, TheOutputUnitsInputElementRendersWhatTheCardCaptured) {
    const SonorelDeviceID d = Card("rate 48000");
    ASSERT_NE(d, 0u);
    const AudioStreamBasicDescription f = Physical(48000, 2, 32, true);
    ASSERT_EQ(SonorelDeviceSetProperty(d, 0, true, kSonorelDevicePropertyPhysicalFormat, sizeof f, &f), kErrNone);
    ASSERT_EQ(VYRegisterHostAudioUnits(), kErrNone);
    const ComponentDescription desc{kSonorelUnitTypeOutput, kSonorelUnitSubTypeHALOutput, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &desc);
    ASSERT_NE(c, nullptr);
    struct Taker {
        SonorelUnit unit = nullptr;
        std::mutex lock;
        std::vector<float> planes[2];
        std::vector<float> left = std::vector<float>(kSonorelDeviceMaxBufferFrames),
                           right = std::vector<float>(kSonorelDeviceMaxBufferFrames);
        std::vector<unsigned char> list = std::vector<unsigned char>(SonorelBufferListSize(2));
        VYStatus last = kErrNone;
        static VYStatus Input(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32,
                              UInt32 n, AudioBufferList*) {
            auto* t = static_cast<Taker*>(refCon);
            auto* l = reinterpret_cast<AudioBufferList*>(t->list.data());
            l->mNumberBuffers = 2;
            l->mBuffers[0] = {1, n * 4, t->left.data()};
            l->mBuffers[1] = {1, n * 4, t->right.data()};
            const VYStatus err = SonorelUnitRender(t->unit, flags, time, 1, n, l);
            std::lock_guard<std::mutex> hold(t->lock);
            t->last = err;
            t->planes[0].insert(t->planes[0].end(), t->left.begin(), t->left.begin() + n);
            t->planes[1].insert(t->planes[1].end(), t->right.begin(), t->right.begin() + n);
            return kErrNone;
        }
        size_t Frames() {
            std::lock_guard<std::mutex> hold(lock);
            return planes[0].size();
        }
    } taker;
    ASSERT_EQ(OpenAComponent(c, &taker.unit), kErrNone);
    const UInt32 on = 1, off = 0;
    ASSERT_EQ(SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeInput, 1, &on, 4),
              kErrNone);
    ASSERT_EQ(SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyEnableIO, kSonorelUnitScopeOutput, 0, &off, 4),
              kErrNone);
    ASSERT_EQ(SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertyCurrentDevice, kSonorelUnitScopeGlobal, 0, &d,
                                     sizeof d),
              kErrNone);
    SonorelUnitRenderCallbackRecord cb{Taker::Input, &taker};
    ASSERT_EQ(SonorelUnitSetProperty(taker.unit, kSonorelOutputUnitPropertySetInputCallback, kSonorelUnitScopeGlobal, 0,
                                     &cb, sizeof cb),
              kErrNone);
    ASSERT_EQ(SonorelUnitInitialize(taker.unit), kErrNone);
    ASSERT_EQ(AudioOutputUnitStart(taker.unit), kErrNone);
    for (int i = 0; i < 500 && taker.Frames() < 12000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(AudioOutputUnitStop(taker.unit), kErrNone);
    CloseComponent(taker.unit);
    ASSERT_EQ(taker.last, kErrNone);
    ASSERT_GE(taker.planes[0].size(), 12000u);
    for (size_t i = 0; i < taker.planes[0].size(); ++i) {
        ASSERT_EQ(taker.planes[0][i], static_cast<float>(i)) << i;
        ASSERT_EQ(taker.planes[1][i], static_cast<float>(i)) << i;
    }
}

}  // namespace
