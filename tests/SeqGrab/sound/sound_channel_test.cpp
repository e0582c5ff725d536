// The sound channel over hand-stepped virtual sound input drivers: its settings (rates, sample format,
// names, play flags, device lists), the buffers it hands the grabber while recording, the stored sound
// track read back by ffmpeg, and the rate it measures from a skewed driver.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SeqGrab/sound/sg_sound.h"
#include "SeqGrab/sound/sg_sound_internal.h"
#include "host/capture/capture_clock.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/sound_input.h"
#include "host/timebase/timebase.h"
#include "tests/support/requirements.h"
#include "tests/support/sg_fixture.h"
#include "tests/support/tool_run.h"

namespace {

constexpr UInt32 Hz(double rate) { return static_cast<UInt32>(rate * 65536.0 + 0.5); }

struct Write {
    TimeValue time;
    int16_t type;
    std::string bytes;
};

class SoundChannel : public SGFixture {
  protected:
    void SetUp() override {
        SGFixture::SetUp();
        VYCaptureClockSetHandStepped(true);
        VYHandClockSetMicros(0);
        ASSERT_EQ(OpenAComponent(VYHandClockComponent(), &clock), kErrNone);
        SGGetTimeBase(grabber, &timeBase);
        SetTimeBaseMasterClock(timeBase, clock, nullptr);
        ASSERT_EQ(StatusOf(SGSetDataProc(grabber, &SoundChannel::Proc, reinterpret_cast<RefConType>(this))), kErrNone);
    }
    void TearDown() override {
        if (sound) SGDisposeChannel(grabber, sound);
        SGFixture::TearDown();
        CloseComponent(clock);
        VYRemoveVirtualSoundInputs();
        VYCaptureClockSetHandStepped(false);
        VYSGSetSystemSoundVolume(7);
    }
    static VYStatus Proc(SGChannel channel, Ptr data, int32_t size, int32_t*, int32_t, TimeValue time, int16_t type,
                         RefConType refCon) {
        auto* self = reinterpret_cast<SoundChannel*>(refCon);
        if (channel == self->sound && type != kSGWriteReserve)
            self->writes.push_back({time, type, std::string(data, static_cast<size_t>(size))});
        return kErrNone;
    }
    // A hand-stepped driver of `text` (the "classic:" prefix and ",stepped=1" added) and a sound channel on it.
    SGChannel NewSound(const std::string& text, int32_t usage = kSGUsageRecord) {
        EXPECT_EQ(VYAddVirtualSoundInput("classic:" + text + ",stepped=1", &driver), kErrNone);
        EXPECT_EQ(StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &sound)), kErrNone);
        if (sound) {
            EXPECT_EQ(StatusOf(SGSetChannelUsage(sound, usage)), kErrNone);
        }
        return sound;
    }
    // Steps the clock and the driver together, `frames` driver frames a step, idling after each.
    // A driver `skew` times as fast makes that many frames per nominal frame.
    void Run(UInt32 frames, int steps, double rate, double skew = 1.0, bool idleLast = true) {
        for (int i = 0; i < steps; ++i) {
            VYCaptureClockStep(static_cast<SInt64>(frames / rate * 1e6 + 0.5));
            nominal += frames;
            const UInt64 due = static_cast<UInt64>(static_cast<double>(nominal) * skew + 0.5);
            ASSERT_EQ(VYSoundInputStep(driver, static_cast<UInt32>(due - stepped)), kErrNone);
            stepped = due;
            if (i + 1 < steps || idleLast) {
                ASSERT_EQ(StatusOf(SGIdle(grabber)), kErrNone);
            }
        }
    }
    std::string Concatenated() const {
        std::string all;
        for (const Write& w : writes) all += w.bytes;
        return all;
    }

    ComponentInstance clock = nullptr;
    TimeBase timeBase = nullptr;
    SInt16 driver = 0;
    UInt64 nominal = 0, stepped = 0;
    SGChannel sound = nullptr;
    std::vector<Write> writes;
};

TEST_F(SoundChannel, RateChoiceStoredAndTimeScale) {
    struct Case {
        const char* driver;
        UInt32 requested;
        UInt32 stored;
        VYTimeScale scale;
    } const cases[] = {
        // 0 with the five rates and no 'dfrt' or 'srat': 44100 of the three kept.
        {"tone:440@44100/1,rates=5,dfrt=0", 0, Hz(44100), 44100},
        // 44100 on a 48000-only driver: recorded at 48000, stored at 44100.
        {"tone:440@48000/1", Hz(44100), Hz(44100), 44100},
        // 22050 on a 22254.5454 driver is stored at the driver's rate (time scale rounded).
        {"tone:440@22254.5454/1,rates=22254.5454", Hz(22050), Hz(22254.5454), 22255},
        {"tone:440@32000/1,rates=8000-48000", Hz(32000), Hz(32000), 32000},
        {"tone:440@32000/1,rates=8000-48000", Hz(50000), Hz(50000), 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        ASSERT_TRUE(NewSound(c.driver));
        ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(c.requested))), kErrNone);
        EXPECT_EQ(static_cast<UInt32>(SGGetSoundInputRate(sound)), c.stored);
        VYTimeScale scale = 0;
        EXPECT_EQ(StatusOf(SGGetChannelTimeScale(sound, &scale)), kErrNone);
        EXPECT_EQ(scale, c.scale);
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

TEST_F(SoundChannel, ParametersNamesAndFlags) {
    ASSERT_TRUE(NewSound("tone:440@22050/2,name=Desk mic,sources=Mic|Line"));
    // Three channels: -50, and the channel is still prepared afterwards.
    ASSERT_EQ(StatusOf(SGPrepare(sound, false, true)), kErrNone);
    EXPECT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 3, 0)), kErrParam);
    int32_t rate = 0;
    EXPECT_EQ(StatusOf(SGGetDataRate(sound, &rate)), kErrNone);
    EXPECT_EQ(rate, 22050 * 4);
    ASSERT_EQ(StatusOf(SGRelease(sound)), kErrNone);
    // 'raw ' is kept as 'NONE' and reported as 'raw '; the description says 'twos' at 16 bits.
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 2, FourCC("raw "))), kErrNone);
    int16_t size = 0, channels = 0;
    OSType type = 0;
    ASSERT_EQ(StatusOf(SGGetSoundInputParameters(sound, &size, &channels, &type)), kErrNone);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(type, FourCC("raw "));
    Handle d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(sound, d)), kErrNone);
    ASSERT_EQ(GetHandleSize(d), 36);
    EXPECT_EQ(LoadBE32(*d + 4), FourCC("twos"));
    EXPECT_EQ(LoadBE16(*d + 24), 2);
    EXPECT_EQ(LoadBE16(*d + 26), 16);
    EXPECT_EQ(LoadBE32(*d + 32), Hz(22050));
    DisposeHandle(d);

    int32_t flags = 0;
    ASSERT_EQ(StatusOf(SGSetChannelPlayFlags(sound, 0x12345)), kErrNone);
    ASSERT_EQ(StatusOf(SGGetChannelPlayFlags(sound, &flags)), kErrNone);
    EXPECT_EQ(flags, 0x2345);

    unsigned char empty[1] = {0};
    EXPECT_EQ(StatusOf(SGSetChannelDevice(sound, empty)), kErrParam);
    const SInt32 before = SGGetSoundInputDriver(sound);
    unsigned char same[] = "\x08" "DESK MIC";
    EXPECT_EQ(StatusOf(SGSetChannelDevice(sound, same)), kErrNone);
    EXPECT_EQ(SGGetSoundInputDriver(sound), before);

    ASSERT_EQ(StatusOf(SGSetChannelDeviceInput(sound, 1)), kErrNone);
    Str255 device{}, input{};
    int16_t index = -1;
    ASSERT_EQ(StatusOf(SGGetChannelDeviceAndInputNames(sound, device, input, &index)), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(device + 1), device[0]), "Desk mic");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(input + 1), input[0]), "Line");
    EXPECT_EQ(index, 1);

    SGDeviceList list = nullptr;
    ASSERT_EQ(StatusOf(SGGetChannelDeviceList(sound, 4, &list)), kErrNone);
    ASSERT_TRUE(list);
    ASSERT_EQ((*list)->count, 1);
    EXPECT_EQ((*list)->selectedIndex, 0);
    ASSERT_TRUE((*list)->entry[0].inputs);
    EXPECT_EQ((*(*list)->entry[0].inputs)->count, 2);
    EXPECT_EQ((*(*list)->entry[0].inputs)->selectedIndex, 1);
    SGDisposeDeviceList(grabber, list);
}

TEST_F(SoundChannel, WithoutDriversOrRates) {
    // A channel opened without a grabber or driver: no rate yet, an empty device list.
    ComponentInstance c = OpenDefaultComponent(kSeqGrabChannelType, kSGSoundChannelSubType);
    ASSERT_TRUE(c);
    VYTimeScale scale = 0;
    EXPECT_EQ(StatusOf(SGGetChannelTimeScale(c, &scale)), kErrSGNotYet);
    SGDeviceList list = nullptr;
    ASSERT_EQ(StatusOf(SGGetChannelDeviceList(c, 0, &list)), kErrNone);
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)->count, 0);
    EXPECT_EQ((*list)->selectedIndex, -1);
    DisposeHandle(reinterpret_cast<Handle>(list));
    EXPECT_EQ(StatusOf(SGInitChannel(c, grabber)), kErrSGNoDevice);
    EXPECT_EQ(StatusOf(SGPrepare(c, false, true)), kErrParam);
    CloseComponent(c);
}

TEST_F(SoundChannel, HardwarePlayThroughLevels) {
    struct Case {
        SInt16 system;
        int16_t volume;
        SInt16 level;
    } const cases[] = {{7, 0x0100, 7}, {7, 0x0020, 1}, {4, 0x0040, 2}, {3, 0x0040, 1}, {0, 0x0040, 2}};
    ASSERT_TRUE(NewSound("tone:440@22050/1", kSGUsagePreview));
    for (const Case& c : cases) {
        VYSGSetSystemSoundVolume(c.system);
        ASSERT_EQ(StatusOf(SGSetChannelVolume(sound, c.volume)), kErrNone);
        ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
        // Previewing through the driver's own play-through records nothing.
        SInt16 recordingStatus = -1;
        ASSERT_EQ(SPBGetRecordingStatus(SGGetSoundInputDriver(sound), &recordingStatus, nullptr, nullptr, nullptr,
                                        nullptr, nullptr),
                  kErrNone);
        EXPECT_EQ(recordingStatus, 0);
        SInt16 level = -1;
        ASSERT_EQ(SPBGetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIPlayThru, &level), kErrNone);
        EXPECT_EQ(level, c.level) << c.system << " " << c.volume;
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        ASSERT_EQ(SPBGetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIPlayThru, &level), kErrNone);
        EXPECT_EQ(level, 0);
    }
}

// Two-second buffers of 16-bit mono at 8000 Hz (32000 bytes, 1000-frame device buffers): stopping 1.5 s into
// the third buffer writes buffers 1 and 2 whole and exactly the 12000 frames of buffer 1's second pass (not
// the rest of its first pass after them).
TEST_F(SoundChannel, StopInABufferWritesOnlyWhatItRecorded) {
    ASSERT_TRUE(NewSound("tone:440@8000/1,buffer=1000"));
    ASSERT_EQ(StatusOf(SGSetSoundRecordChunkSize(sound, 2)), kErrNone);
    ASSERT_EQ(SetOutput("stop.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(1000, 44, 8000);  // 5.5 s
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes.size(), 32000u);
    EXPECT_EQ(writes[1].bytes.size(), 32000u);
    EXPECT_EQ(writes[2].bytes.size(), 24000u);
    EXPECT_EQ(writes[0].time, 0);
    EXPECT_EQ(writes[1].time, 16000);
    EXPECT_EQ(writes[2].time, 32000);
    EXPECT_EQ(writes[1].type, kSGWriteFill);
    // What ffmpeg decodes is what the grabber was handed.
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    const std::string raw = dir.Join("stop.raw");
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join("stop.mov")) + " -f s16be -y " +
                                   ShellQuoted(raw));
    ASSERT_EQ(run.status, 0) << run.out;
    std::ifstream in(raw, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    EXPECT_TRUE(b.str() == Concatenated()) << b.str().size() << " bytes decoded";

    // Stopped as buffer 2 fills, before an idle could write it: the stop's writing does.
    writes.clear();
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(1000, 32, 8000, 1.0, false);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].bytes.size(), 32000u);
    EXPECT_EQ(writes[1].time, 16000);
}

// Stored formats, each decoded by ffmpeg bit for bit as the bytes handed to the grabber (mu-law and IMA are
// the driver's own compression; 8-bit is offset binary).
TEST_F(SoundChannel, StoredFormatsDecodeAsWritten) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    struct Case {
        const char* driver;
        int16_t size, channels;
        OSType type;
        const char* codec;  // ffmpeg's decoder of the stored sound, to compare the bytes with
        const char* rawFormat;
    } const cases[] = {
        {"tone:440@22050/2,buffer=1024", 16, 2, FourCC("twos"), "pcm_s16be", "s16be"},
        {"tone:440@22050/1,buffer=1024,size=8", 8, 1, FourCC("raw "), "pcm_u8", "u8"},
        // The driver refuses 'sowt': the sound converter swaps the driver's 'twos'.
        {"tone:440@22050/2,buffer=1024", 16, 2, FourCC("sowt"), "pcm_s16le", "s16le"},
        // The driver's own mu-law.
        {"tone:440@22050/1,buffer=1024", 16, 1, FourCC("ulaw"), "pcm_mulaw", "mulaw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        writes.clear();
        ASSERT_TRUE(NewSound(c.driver));
        ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, c.size, c.channels, c.type)), kErrNone);
        ASSERT_EQ(SetOutput(std::string("f") + c.rawFormat + ".mov"), kErrNone);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(1024, 30, 22050);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        const std::string out = dir.Join(std::string("f") + c.rawFormat + ".raw");
        const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(dir.Join(std::string("f") + c.rawFormat + ".mov")) +
                                       " -c:a copy -f " + c.rawFormat + " -y " + ShellQuoted(out));
        ASSERT_EQ(run.status, 0) << run.out;
        std::ifstream in(out, std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        EXPECT_EQ(b.str().size(), Concatenated().size());
        EXPECT_TRUE(b.str() == Concatenated());
        const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                                         ShellQuoted(dir.Join(std::string("f") + c.rawFormat + ".mov")));
        EXPECT_NE(probe.out.find(c.codec), std::string::npos) << probe.out;
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

// A driver 0.3 % fast over 40 s drifts 0.12 s: its measured rate becomes the media's; 0.02 % (8 ms) does
// not, nor does a recording under 20 s.
TEST_F(SoundChannel, MeasuredRateReplacesTheNominalOneOnlyPastADrift) {
    struct Case {
        double skew;
        int seconds;
        bool replaced;
    } const cases[] = {{1.003, 40, true}, {1.0002, 40, false}, {1.003, 15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skew);
        VYHandClockSetMicros(0);
        nominal = stepped = 0;
        ASSERT_TRUE(NewSound("silence@8000/1,buffer=800"));
        ASSERT_EQ(SetOutput("skew.mov"), kErrNone);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(80, c.seconds * 100, 8000, c.skew);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        VYTimeScale scale = 0;
        ASSERT_EQ(StatusOf(SGGetChannelTimeScale(sound, &scale)), kErrNone);
        if (c.replaced)  // within the 10 ms the clock is stepped by
            EXPECT_NEAR(scale, 8024, 2);
        else
            EXPECT_EQ(scale, 8000);
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

}  // namespace

namespace {

// One buffer of 600000 bytes of 16-bit stereo (150 device buffers of 1000 frames at 44100 Hz) is referenced
// as three chunks of whole frames: 262144, 262144 and 75712 bytes.
TEST_F(SoundChannel, LargeBufferReferencedInPieces) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_TRUE(NewSound("tone:440@44100/2,buffer=1000"));
    ASSERT_EQ(StatusOf(SGSetSoundRecordChunkSize(sound, -static_cast<int32_t>(150000.0 / 44100 * 65536))), kErrNone);
    ASSERT_EQ(SetOutput("pieces.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(1000, 150, 44100);
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes.size(), 600000u);
    // The chunks as the file's sample-to-chunk table gives them: frames per chunk (of 4 bytes).
    std::ifstream in(dir.Join("pieces.mov"), std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    const std::string file = b.str();
    const size_t stsc = file.find("stsc");
    ASSERT_NE(stsc, std::string::npos);
    const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + stsc + 4;
    const uint32_t entries = LoadBE32(p + 4);
    ASSERT_LE(stsc + 12 + entries * 12, file.size());
    std::vector<uint32_t> chunkFrames;  // expanded to one per chunk for the runs the table lists
    const size_t stco = file.find("stco");
    ASSERT_NE(stco, std::string::npos);
    const uint32_t chunks = LoadBE32(reinterpret_cast<const unsigned char*>(file.data()) + stco + 8);
    for (uint32_t e = 0; e < entries; ++e) {
        const uint32_t first = LoadBE32(p + 8 + e * 12), perChunk = LoadBE32(p + 12 + e * 12);
        const uint32_t next = e + 1 < entries ? LoadBE32(p + 8 + (e + 1) * 12) : chunks + 1;
        for (uint32_t c = first; c < next; ++c) chunkFrames.push_back(perChunk);
    }
    EXPECT_EQ(chunkFrames, (std::vector<uint32_t>{262144 / 4, 262144 / 4, 75712 / 4}));
    // ffprobe agrees on the frames.
    const ToolRun run = RunCommand("ffprobe -v error -show_entries stream=duration_ts,sample_rate -of csv=p=0 " +
                                   ShellQuoted(dir.Join("pieces.mov")));
    EXPECT_NE(run.out.find("44100,150000"), std::string::npos) << run.out;
}

}  // namespace

namespace {

std::vector<int16_t> DecodedS16(const std::string& movie, const std::string& raw) {
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(movie) + " -f s16le -y " + ShellQuoted(raw));
    EXPECT_EQ(run.status, 0) << run.out;
    std::ifstream in(raw, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    const std::string bytes = b.str();
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// 44100 asked of a 48000-only driver: recorded at 48000, converted and stored at 44100 (ffprobe's rate and
// length); 'ima4' from the driver's compressor decodes close to the same tone stored uncompressed.
TEST_F(SoundChannel, ConvertedRateAndImaDecodeNearTheTone) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffmpeg") && ProgramOnPath("ffprobe"), "no ffmpeg on the PATH");
    ASSERT_TRUE(NewSound("tone:440@48000/1,buffer=1024"));
    ASSERT_EQ(StatusOf(SGSetSoundInputRate(sound, static_cast<Fixed>(Hz(44100)))), kErrNone);
    ASSERT_EQ(SetOutput("rate.mov"), kErrNone);
    ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
    Run(1024, 94, 48000);  // 96256 frames, about 2 s
    ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
    const ToolRun probe = RunCommand("ffprobe -v error -show_entries stream=sample_rate,duration_ts -of csv=p=0 " +
                                     ShellQuoted(dir.Join("rate.mov")));
    int rate = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probe.out.c_str(), "%d,%d", &rate, &frames), 2) << probe.out;
    EXPECT_EQ(rate, 44100);
    EXPECT_NEAR(frames, 96256.0 * 44100 / 48000, 64);
    SGDisposeChannel(grabber, sound);
    sound = nullptr;
    VYRemoveVirtualSoundInputs();

    // 'twos', the driver's own 'ima4', and 'ima4' of the sound converter (the driver offers no compression).
    std::vector<int16_t> decoded[3];
    std::string stored[3];
    const OSType types[3] = {FourCC("twos"), FourCC("ima4"), FourCC("ima4")};
    for (int i = 0; i < 3; ++i) {
        nominal = stepped = 0;
        writes.clear();
        ASSERT_TRUE(NewSound(std::string("tone:440@22050/1,buffer=1024") + (i == 2 ? ",compress=0" : "")));
        ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 1, types[i])), kErrNone);
        const std::string name = "tone" + std::to_string(i);
        ASSERT_EQ(SetOutput(name + ".mov"), kErrNone);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(1024, 40, 22050);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        decoded[i] = DecodedS16(dir.Join(name + ".mov"), dir.Join(name + ".raw"));
        stored[i] = Concatenated();
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
    ASSERT_EQ(decoded[0].size(), 40u * 1024);
    ASSERT_EQ(decoded[1].size(), decoded[0].size());
    double error = 0, signal = 0;
    for (size_t k = 0; k < decoded[0].size(); ++k) {
        const double d = decoded[1][k] - decoded[0][k];
        error += d * d;
        signal += static_cast<double>(decoded[0][k]) * decoded[0][k];
    }
    ASSERT_GT(signal, 0);
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 30.0);
    // The converter's packets are the driver's compressor's for the same input.
    EXPECT_EQ(stored[2].size(), stored[1].size());
    EXPECT_TRUE(stored[2] == stored[1]);
    EXPECT_TRUE(decoded[2] == decoded[1]);
}

}  // namespace

namespace {

// Buffer sizes from the chunk size (16-bit mono at 8000 Hz): at least one device buffer, always whole ones.
TEST_F(SoundChannel, BufferSizeFromTheChunkSize) {
    struct Case {
        int32_t chunk;
        int deviceFrames;
        size_t bytes;  // of each full buffer written
    } const cases[] = {
        {2, 1000, 32000},        // two seconds
        {-0x8000, 1000, 8000},   // half a second
        {0, 1000, 16000},        // 0 is kept as 1: a second
        {-0x100, 1000, 2000},    // 31 frames raised to one device buffer
        {-0x4000, 1500, 6000},   // 2000 frames rounded up to two device buffers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        writes.clear();
        nominal = stepped = 0;
        ASSERT_TRUE(NewSound("silence@8000/1,buffer=" + std::to_string(c.deviceFrames)));
        ASSERT_EQ(StatusOf(SGSetSoundRecordChunkSize(sound, c.chunk)), kErrNone);
        EXPECT_EQ(SGGetSoundRecordChunkSize(sound), c.chunk == 0 ? 1 : c.chunk);
        ASSERT_EQ(SetOutput("chunk.mov"), kErrNone);
        ASSERT_EQ(StatusOf(SGStartRecord(grabber)), kErrNone);
        Run(static_cast<UInt32>(c.deviceFrames), 3 * 32000 / 2 / c.deviceFrames + 1, 8000);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0].bytes.size(), c.bytes);
        EXPECT_EQ(writes[1].bytes.size(), c.bytes);
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

}  // namespace

namespace {

// Codec settings: kept as a copy, added to the description as a 'wave' extension, and the decompressor's
// packet shape makes it a version-1 description (IMA 4:1: 64 frames in 34 bytes a channel).
TEST_F(SoundChannel, CodecSettingsMakeAVersionOneDescription) {
    ASSERT_TRUE(NewSound("tone:440@22050/2"));
    ASSERT_EQ(StatusOf(SGSetSoundInputParameters(sound, 16, 2, FourCC("ima4"))), kErrNone);
    Handle settings = NewHandle(8);
    ASSERT_TRUE(settings);
    StoreBE32(*settings, 8);
    StoreBE32(*settings + 4, 0);  // a terminator atom alone
    ASSERT_EQ(StatusOf(SGChannelSetCodecSettings(sound, settings)), kErrNone);
    DisposeHandle(settings);
    Handle copy = nullptr;
    ASSERT_EQ(StatusOf(SGChannelGetCodecSettings(sound, &copy)), kErrNone);
    ASSERT_TRUE(copy);
    EXPECT_EQ(GetHandleSize(copy), 8);
    DisposeHandle(copy);
    Handle d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(sound, d)), kErrNone);
    ASSERT_GE(GetHandleSize(d), 52);
    EXPECT_EQ(LoadBE32(*d + 4), FourCC("ima4"));
    EXPECT_EQ(LoadBE16(*d + 16), 1);
    EXPECT_EQ(LoadBE32(*d + 36), 64u);
    EXPECT_EQ(LoadBE32(*d + 40), 34u);
    EXPECT_EQ(LoadBE32(*d + 44), 68u);
    EXPECT_EQ(LoadBE32(*d + 48), 2u);
    EXPECT_EQ(LoadBE32(*d + 56), FourCC("wave"));
    DisposeHandle(d);
    // Null clears them: version 0 again.
    ASSERT_EQ(StatusOf(SGChannelSetCodecSettings(sound, nullptr)), kErrNone);
    ASSERT_EQ(StatusOf(SGChannelGetCodecSettings(sound, &copy)), kErrNone);
    EXPECT_EQ(copy, nullptr);
    d = NewHandle(0);
    ASSERT_EQ(StatusOf(SGGetChannelSampleDescription(sound, d)), kErrNone);
    EXPECT_EQ(GetHandleSize(d), 36);
    DisposeHandle(d);
}

}  // namespace

namespace {

SInt16 DriverInfo(const char* name, OSType selector) {
    Str255 s;
    s[0] = static_cast<unsigned char>(std::strlen(name));
    std::memcpy(s + 1, name, s[0]);
    SInt32 ref = 0;
    SInt16 v[2] = {-99, 0};
    EXPECT_EQ(SPBOpenDevice(s, kVYSIReadPermission, &ref), kErrNone);
    EXPECT_EQ(SPBGetDeviceInfo(ref, selector, v), kErrNone);
    SPBCloseDevice(ref);
    return v[0];
}

// Software play-through plays a buffer once its countdown has run out: the countdown start is the whole
// device buffers in 0.2 s of the input, plus one, and buffer 1 waits one interrupt more.
TEST_F(SoundChannel, SoftwarePlayThroughWaitsForTheCountdown) {
    struct Case {
        const char* driver;
        int16_t start;
    } const cases[] = {
        {"tone:440@44100/1,buffer=1024,thru=0", 9},         // 8,820 frames in 0.2 s: 8 buffers, plus one
        {"tone:440@8000/1,buffer=256,thru=0", 7},           // 1,600: 6
        {"tone:440@48000/1,buffer=16384,thru=0", 1},        // 9,600: none
        {"tone:440@22254.5454/1,buffer=512,thru=0", 9},     // 4,450.9: 8
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.driver);
        ASSERT_TRUE(NewSound(k.driver, kSGUsagePreview));
        ASSERT_EQ(StatusOf(SGStartPreview(grabber)), kErrNone);
        auto* r = static_cast<SoundChannelRecord*>(GetComponentInstanceStorage(sound));
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->softwarePlayThruActive.load());
        EXPECT_EQ(r->countdownStart, k.start);
        const UInt32 buffer = static_cast<UInt32>(SGSoundBytesToFrames(r->inputScaling, r->deviceBufferBytes));
        for (int i = 0; i < k.start; ++i) {
            ASSERT_EQ(VYSoundInputStep(driver, buffer), kErrNone);
            EXPECT_EQ(r->countdown1.load(), k.start - i) << "after interrupt " << i + 1;
        }
        // The next interrupt runs it out: buffer 1 is queued to play.
        ASSERT_EQ(VYSoundInputStep(driver, buffer), kErrNone);
        EXPECT_EQ(r->countdown1.load(), 0);
        ASSERT_EQ(StatusOf(SGStop(grabber)), kErrNone);
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        VYRemoveVirtualSoundInputs();
    }
}

// With no driver named, the channel records from the driver a video digitizer of its grabber names for
// its camera's sound; a camera naming none, or a driver the host lacks, leaves the host's first driver.
TEST_F(SoundChannel, TheDriverAVideoDigitizerNamesIsTriedFirst) {
    struct Case {
        const char* camera;
        const char* chosen;
    };
    const Case cases[] = {
        {"pattern:160x120@30,format=2vuy,sound=Camera Mic", "Camera Mic"},
        {"pattern:160x120@30,format=2vuy", "Desk"},
        {"pattern:160x120@30,format=2vuy,sound=Nobody", "Desk"},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:440@8000/1,name=Desk,stepped=1"), kErrNone);
        ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:880@8000/1,name=Camera Mic,stepped=1"), kErrNone);
        SGChannel video = AddCameraChannel(k.camera);
        ASSERT_TRUE(video);
        ASSERT_EQ(StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &sound)), kErrNone);
        Str255 name{};
        ASSERT_EQ(StatusOf(SGGetChannelDeviceAndInputNames(sound, name, nullptr, nullptr)), kErrNone);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), k.chosen) << k.camera;
        SGDisposeChannel(grabber, sound);
        sound = nullptr;
        SGDisposeChannel(grabber, video);
        VYRemoveVirtualSoundInputs();
    }
}

// Switching drivers gives the old one back its input source and play-through level and ends its
// continuous recording; a driver without a connected input is passed over for the next.
TEST_F(SoundChannel, SwitchingDriversRestoresTheOldOne) {
    ASSERT_EQ(VYAddVirtualSoundInput("classic:silence@8000/1,name=Gone,sources=-Mic,stepped=1"), kErrNone);
    ASSERT_TRUE(NewSound("tone:440@8000/1,name=Desk,sources=Mic|Line"));
    // The automatic choice skipped "Gone".
    Str255 name{};
    ASSERT_EQ(StatusOf(SGGetChannelDeviceAndInputNames(sound, name, nullptr, nullptr)), kErrNone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Desk");
    EXPECT_EQ(DriverInfo("Desk", kVYSIContinuous), 1);
    ASSERT_EQ(StatusOf(SGSetChannelDeviceInput(sound, 1)), kErrNone);
    ASSERT_EQ(SPBSetDeviceInfo(SGGetSoundInputDriver(sound), kVYSIPlayThru, std::array<SInt16, 1>{5}.data()), kErrNone);
    // A named driver without a connected input is refused, and the channel keeps its own.
    unsigned char gone[] = "\x04" "Gone";
    EXPECT_EQ(StatusOf(SGSetSoundInputDriver(sound, gone)), kErrSGDeviceCannot);
    EXPECT_EQ(DriverInfo("Desk", kVYSIInputSource), 2);
    ASSERT_EQ(VYAddVirtualSoundInput("classic:tone:880@8000/1,name=Other,stepped=1"), kErrNone);
    unsigned char other[] = "\x05" "Other";
    ASSERT_EQ(StatusOf(SGSetSoundInputDriver(sound, other)), kErrNone);
    EXPECT_EQ(DriverInfo("Desk", kVYSIInputSource), 1);
    EXPECT_EQ(DriverInfo("Desk", kVYSIPlayThru), 0);
    EXPECT_EQ(DriverInfo("Desk", kVYSIContinuous), 0);
    EXPECT_EQ(DriverInfo("Other", kVYSIContinuous), 1);
    // Checked for availability, the driver without a connected input is marked; the open one is selected.
    SGDeviceList list = nullptr;
    ASSERT_EQ(StatusOf(SGGetChannelDeviceList(sound, 0, &list)), kErrNone);
    ASSERT_TRUE(list);
    ASSERT_EQ((*list)->count, 3);
    for (int i = 0; i < 3; ++i) {
        const std::string entry(reinterpret_cast<const char*>((*list)->entry[i].name + 1), (*list)->entry[i].name[0]);
        EXPECT_EQ((*list)->entry[i].flags, entry == "Gone" ? kSGDeviceNameUnavailable : 0) << entry;
        if (entry == "Other") {
            EXPECT_EQ((*list)->selectedIndex, i);
        }
    }
    SGDisposeDeviceList(grabber, list);
}

}  // namespace
