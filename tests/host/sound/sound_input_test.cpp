// Sound input drivers over virtual inputs: the device list and opening, the device-info selectors with
// their types and refusals, and recording through hand-stepped drivers. Recorded samples are checked
// against ffmpeg's own decode of the same WAVE fixture in the driver's format, byte for byte.
#include "host/sound/sound_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/components/components.h"
#include "host/sound/audio_converter.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

class SoundInputTest : public ::testing::Test {
  protected:
    void TearDown() override { VYRemoveVirtualSoundInputs(); }

    SInt16 Add(const std::string& spec) {
        SInt16 n = 0;
        EXPECT_EQ(VYAddVirtualSoundInput(spec, &n), kErrNone) << spec;
        return n;
    }
    SInt32 Open(const std::string& name) {
        Str255 p;
        p[0] = static_cast<unsigned char>(name.size());
        std::memcpy(p + 1, name.data(), name.size());
        SInt32 ref = 0;
        EXPECT_EQ(SPBOpenDevice(p, kVYSIReadPermission, &ref), kErrNone) << name;
        return ref;
    }
    static SInt16 Get16(SInt32 ref, OSType sel) {
        SInt16 v = -99;
        EXPECT_EQ(SPBGetDeviceInfo(ref, sel, &v), kErrNone) << FourCCString(sel);
        return v;
    }
    static VYStatus Set16(SInt32 ref, OSType sel, SInt16 v) { return SPBSetDeviceInfo(ref, sel, &v); }
    static VYStatus Set32(SInt32 ref, OSType sel, UInt32 v) { return SPBSetDeviceInfo(ref, sel, &v); }
    static UInt32 Get32(SInt32 ref, OSType sel) {
        UInt32 v = 0;
        EXPECT_EQ(SPBGetDeviceInfo(ref, sel, &v), kErrNone) << FourCCString(sel);
        return v;
    }
};

std::string PString(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// What one recording saw.
struct Seen {
    std::vector<unsigned char> buffer;
    std::vector<SInt32> interruptBytes;
    std::vector<SInt16> peaks;
    std::vector<VYStatus> completions;
    std::vector<unsigned char> chained;  // the buffers a re-arming completion filled, in order
    int rearm = 0;                       // how many more recordings the completion starts
    SPB block{};
};

void OnInterrupt(SPBPtr block, Ptr, SInt16 peak, SInt32 bytes) {
    auto* s = reinterpret_cast<Seen*>(block->userLong);
    s->interruptBytes.push_back(bytes);
    s->peaks.push_back(peak);
}

void OnCompletion(SPBPtr block) {
    auto* s = reinterpret_cast<Seen*>(block->userLong);
    s->completions.push_back(block->error);
    if (block->error != kErrNone) return;
    s->chained.insert(s->chained.end(), s->buffer.begin(), s->buffer.begin() + block->bufferLength);
    if (s->rearm > 0) {
        --s->rearm;
        EXPECT_EQ(SPBRecord(block, true), kErrNone);
    }
}

void Arm(Seen& s, SInt32 ref, UInt32 bytes, UInt32 count = 0) {
    s.buffer.assign(bytes, 0xEE);
    s.block = SPB{};
    s.block.inRefNum = ref;
    s.block.count = count;
    s.block.bufferLength = bytes;
    s.block.bufferPtr = reinterpret_cast<Ptr>(s.buffer.data());
    s.block.completionRoutine = OnCompletion;
    s.block.interruptRoutine = OnInterrupt;
    s.block.userLong = reinterpret_cast<intptr_t>(&s);
}

std::vector<unsigned char> FfmpegSamples(const std::string& file, const char* format) {
    ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(file) + " -f " + format + " -");
    EXPECT_EQ(r.status, 0);
    return std::vector<unsigned char>(r.out.begin(), r.out.end());
}

TEST_F(SoundInputTest, ListsOpensAndNamesDrivers) {
    EXPECT_EQ(Add("classic:tone:440@44100/1,name=Mic"), 1);
    EXPECT_EQ(Add("classic:silence@8000/2"), 2);
    Str255 name;
    Handle icon = reinterpret_cast<Handle>(1);
    ASSERT_EQ(SPBGetIndexedDevice(1, name, &icon), kErrNone);
    EXPECT_EQ(PString(name), "Mic");
    EXPECT_EQ(icon, nullptr);
    ASSERT_EQ(SPBGetIndexedDevice(2, name, nullptr), kErrNone);
    EXPECT_EQ(PString(name), "Virtual sound input 2");
    EXPECT_EQ(SPBGetIndexedDevice(3, name, nullptr), kErrSIBadDevice);
    EXPECT_EQ(SPBGetIndexedDevice(0, name, nullptr), kErrSIBadDevice);

    // Each open has its own reference; an empty name opens the first driver.
    SInt32 a = Open("Virtual sound input 2"), b = Open("");
    EXPECT_NE(a, b);
    ASSERT_EQ(SPBGetDeviceInfo(b, kVYSIName, name), kErrNone);
    EXPECT_EQ(PString(name), "Mic");
    SInt32 ref = 0;
    const unsigned char unknown[] = "\x03" "Ear";
    EXPECT_EQ(SPBOpenDevice(unknown, kVYSIReadPermission, &ref), kErrSIBadDevice);
    EXPECT_EQ(SPBOpenDevice(name, 2, &ref), kErrParam);
    EXPECT_EQ(SPBCloseDevice(a), kErrNone);
    EXPECT_EQ(SPBGetDeviceInfo(a, kVYSIName, name), kErrSIBadDevice);
    EXPECT_EQ(SPBCloseDevice(a), kErrSIBadDevice);

    // Every driver is a 'sinp' component named as the driver.
    ComponentDescription looking{kVYSoundInputComponentType, kVYSoundInputVirtualSubType, 0, 0, 0};
    EXPECT_EQ(CountComponents(&looking), 2);
    VYRemoveVirtualSoundInputs();
    EXPECT_EQ(CountComponents(&looking), 0);
    EXPECT_EQ(VYSoundInputCount(), 0);
}

TEST_F(SoundInputTest, RefusesSpecsItCannotRead) {
    const char* const bad[] = {
        "tone:440@48000/1",                        // not a classic driver
        "classic:bogus",                           // no such input
        "classic:tone:440@48000/1,size=12",        // sample size
        "classic:tone:440@48000/1,rates=48000-8000",
        "classic:tone:440@48000/1,rates=0",
        "classic:tone:440@48000/1,buffer=0",
        "classic:tone:440@48000/1,sources=A||B",
        "classic:tone:440@70000/1",                // a rate 16.16 cannot hold
        "classic:file:/nonexistent.wav",
        "classic:tone:440@48000/1,dfrt=x",
    };
    for (const char* spec : bad) EXPECT_NE(VYAddVirtualSoundInput(spec), kErrNone) << spec;
    EXPECT_EQ(Add("classic:tone:440@48000/1,name=Same"), 1);
    EXPECT_EQ(VYAddVirtualSoundInput("classic:tone:440@48000/1,name=Same"), kErrParam);
    EXPECT_EQ(VYAddVirtualSoundInput("classic:tone:440@48000/1,name=" + std::string(256, 'n')), kErrParam);
    for (int i = 2; i <= 9; ++i) Add("classic:silence@8000/1");
    EXPECT_EQ(VYAddVirtualSoundInput("classic:silence@8000/1"), kErrParam);  // drivers are numbered below 10
}

TEST_F(SoundInputTest, DeviceInfoSelectorsAndTheirRefusals) {
    Add("classic:tone:440@22254.5454/1,size=8,sources=Mic|-Line,rates=5,buffer=512,name=Old");
    SInt32 ref = Open("Old");
    EXPECT_EQ(Get16(ref, kVYSIAsync), 1);
    EXPECT_EQ(Get16(ref, kVYSISampleSize), 8);
    EXPECT_EQ(Set16(ref, kVYSISampleSize, 16), kErrParam);  // an 8-bit driver
    EXPECT_EQ(Get16(ref, kVYSINumberChannels), 1);
    EXPECT_EQ(Get16(ref, kVYSITwosComplement), 0);
    EXPECT_EQ(Get32(ref, kVYSIDeviceBufferInfo), 512u);
    EXPECT_EQ(Set16(ref, kVYSINumberChannels, 2), kErrNone);
    EXPECT_EQ(Get32(ref, kVYSIDeviceBufferInfo), 1024u);
    EXPECT_EQ(Set16(ref, kVYSINumberChannels, 3), kErrParam);
    // The five rates in their stored form; the input's rate is the fourth.
    VYSIRateList rates{};
    ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSISampleRateAvailable, &rates), kErrNone);
    ASSERT_EQ(rates.count, 5);
    ASSERT_EQ(GetHandleSize(rates.rates), 20);
    const UInt32* r = reinterpret_cast<const UInt32*>(*rates.rates);
    EXPECT_EQ(r[0], 0xBB800000u);
    EXPECT_EQ(r[3], 0x56EE8BA3u);
    EXPECT_EQ(r[4], 0x2B7745D1u);
    DisposeHandle(rates.rates);
    EXPECT_EQ(Get32(ref, kVYSISampleRate), 0x56EE8BA3u);
    EXPECT_EQ(Set32(ref, kVYSISampleRate, 0xAC440000u), kErrNone);
    EXPECT_EQ(Get32(ref, kVYSISampleRate), 0xAC440000u);
    EXPECT_EQ(Set32(ref, kVYSISampleRate, 0x3E800000u), kErrParam);  // 16000 is not offered
    // Sources: names, the 1-based current one, connection per source.
    Handle names = nullptr;
    ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSIInputSourceNames, &names), kErrNone);
    ASSERT_EQ(GetHandleSize(names), 2 + 4 + 5);
    const unsigned char* n = reinterpret_cast<const unsigned char*>(*names);
    EXPECT_EQ((n[0] << 8) | n[1], 2);
    EXPECT_EQ(PString(n + 2), "Mic");
    EXPECT_EQ(PString(n + 6), "Line");
    DisposeHandle(names);
    EXPECT_EQ(Get16(ref, kVYSIInputSource), 1);
    EXPECT_EQ(Get16(ref, kVYSIDeviceConnected), 1);
    EXPECT_EQ(Set16(ref, kVYSIInputSource, 2), kErrNone);
    EXPECT_EQ(Get16(ref, kVYSIDeviceConnected), 0);
    EXPECT_EQ(Set16(ref, kVYSIInputSource, 3), kErrParam);
    EXPECT_EQ(Set16(ref, kVYSIInputSource, 0), kErrParam);
    // Settings kept as set.
    EXPECT_EQ(Set16(ref, kVYSIPlayThru, 5), kErrNone);
    EXPECT_EQ(Get16(ref, kVYSIPlayThru), 5);
    EXPECT_EQ(Set16(ref, kVYSIPlayThru, 8), kErrParam);
    EXPECT_EQ(Set16(ref, kVYSIContinuous, 1), kErrNone);
    EXPECT_EQ(Get16(ref, kVYSIContinuous), 1);
    EXPECT_EQ(Set32(ref, kVYSIInputGain, 0x18000), kErrNone);
    EXPECT_EQ(Get32(ref, kVYSIInputGain), 0x18000u);
    EXPECT_EQ(Get32(ref, kVYSICompressionType), FourCC("NONE"));
    EXPECT_EQ(Set32(ref, kVYSICompressionType, FourCC("ima4")), kErrParam);
    VYSICompressionList types{};
    ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSICompressionAvailable, &types), kErrNone);
    EXPECT_EQ(types.count, 1);
    DisposeHandle(types.types);
    EXPECT_EQ(SPBSetDeviceInfo(ref, kVYSIPrepareToRecord, nullptr), kErrNone);
    SInt16 v = 0;
    EXPECT_EQ(SPBGetDeviceInfo(ref, FourCC("xxxx"), &v), kErrSIUnsupportedInfo);
    EXPECT_EQ(SPBSetDeviceInfo(ref, kVYSIAsync, &v), kErrSIUnsupportedInfo);

    // A range, a preferred rate of none, a driver that knows its rate.
    Add("classic:tone:440@32000/1,rates=8000-48000,dfrt=0,vyrt=1,name=Range");
    SInt32 range = Open("Range");
    ASSERT_EQ(SPBGetDeviceInfo(range, kVYSISampleRateAvailable, &rates), kErrNone);
    EXPECT_EQ(rates.count, 0);
    ASSERT_EQ(GetHandleSize(rates.rates), 8);
    EXPECT_EQ(reinterpret_cast<const UInt32*>(*rates.rates)[0], 8000u << 16);
    EXPECT_EQ(reinterpret_cast<const UInt32*>(*rates.rates)[1], 48000u << 16);
    DisposeHandle(rates.rates);
    EXPECT_EQ(Get32(range, kVYSIPreferredRate), 0u);
    EXPECT_EQ(Get16(range, kVYSIRateKnown), 1);
    EXPECT_EQ(Set32(range, kVYSISampleRate, 12345u << 16), kErrNone);
    EXPECT_EQ(Set32(range, kVYSISampleRate, 50000u << 16), kErrParam);
}

// The driver's samples equal ffmpeg's decode of the same file in the driver's format, and the routines
// run once per device buffer with the buffer filled at the completion.
TEST_F(SoundInputTest, RecordsTheInputsSamplesInTheDriversFormat) {
    struct Case {
        const char* fixture;
        SInt16 size, channels, twos;
        const char* ffmpegFormat;
    } const cases[] = {
        {"capture_s16_1ch.wav", 16, 1, 0, "s16be"},
        {"capture_u8_2ch.wav", 8, 2, 0, "u8"},
        {"capture_u8_2ch.wav", 8, 2, 1, "s8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.ffmpegFormat);
        const std::string file = TestDataPath("/audio/", c.fixture);
        std::vector<unsigned char> want = FfmpegSamples(file, c.ffmpegFormat);
        ASSERT_FALSE(want.empty());
        SInt16 n = Add("classic:file:" + file + ",buffer=256,stepped=1,name=F");
        SInt32 ref = Open("F");
        ASSERT_EQ(Set16(ref, kVYSISampleSize, c.size), kErrNone);
        ASSERT_EQ(Set16(ref, kVYSITwosComplement, c.twos), kErrNone);
        EXPECT_EQ(Get16(ref, kVYSINumberChannels), c.channels);
        const UInt32 frameBytes = c.channels * (c.size / 8);
        const UInt32 frames = static_cast<UInt32>(want.size() / frameBytes);  // 1200 frames of 25 ms
        Seen s;
        Arm(s, ref, frames * frameBytes);
        ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
        EXPECT_EQ(s.block.error, 1);
        EXPECT_EQ(SPBRecord(&s.block, true), kErrDeviceHog);
        ASSERT_EQ(VYSoundInputStep(n, 1000), kErrNone);  // three device buffers, a part one pending
        EXPECT_EQ(s.interruptBytes.size(), 3u);
        SInt16 status = 0;
        UInt32 total = 0, recorded = 0;
        ASSERT_EQ(SPBGetRecordingStatus(ref, &status, nullptr, &total, &recorded, nullptr, nullptr), kErrNone);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(total, frames * frameBytes);
        EXPECT_EQ(recorded, 768 * frameBytes);
        EXPECT_TRUE(s.completions.empty());
        ASSERT_EQ(VYSoundInputStep(n, 280), kErrNone);  // to 1280: the fifth buffer fills the caller's
        EXPECT_EQ(s.interruptBytes, std::vector<SInt32>(5, static_cast<SInt32>(256 * frameBytes)));
        ASSERT_EQ(s.completions, std::vector<VYStatus>{kErrNone});
        EXPECT_EQ(s.block.milliseconds, 25u);
        EXPECT_TRUE(s.buffer == want) << "the driver's bytes differ from ffmpeg's";
        ASSERT_EQ(SPBGetRecordingStatus(ref, &status, nullptr, nullptr, &recorded, nullptr, nullptr), kErrNone);
        EXPECT_EQ(status, 0);
        VYRemoveVirtualSoundInputs();
    }
}

// A completion that starts the next recording continues with the rest of the device buffer: the buffers
// chained together are the input without a gap, whatever their sizes against the device buffer.
TEST_F(SoundInputTest, ChainedRecordingsLoseNoSamples) {
    const std::string file = TestDataPath("/audio/capture_s16_1ch.wav");
    std::vector<unsigned char> want = FfmpegSamples(file, "s16be");
    SInt16 n = Add("classic:file:" + file + ",buffer=100,stepped=1,name=F");
    SInt32 ref = Open("F");
    Seen s;
    s.rearm = 5;
    Arm(s, ref, 2 * 333);
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    ASSERT_EQ(VYSoundInputStep(n, 1200), kErrNone);
    ASSERT_EQ(s.completions.size(), 3u);  // 3 x 333 = 999 frames filled, the fourth under way
    ASSERT_EQ(s.chained.size(), 2u * 999);
    EXPECT_TRUE(std::equal(s.chained.begin(), s.chained.end(), want.begin()));
    // A count that is not a whole number of frames is cut to whole frames.
    ASSERT_EQ(SPBStopRecording(ref), kErrNone);
    EXPECT_EQ(s.completions.back(), kErrSIRecordingStopped);
    EXPECT_EQ(s.block.count, 2u * 201);  // the stopped recording's count: the bytes it holds
    Arm(s, ref, 600, 301);
    s.rearm = 0;
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    UInt32 total = 0;
    ASSERT_EQ(SPBGetRecordingStatus(ref, nullptr, nullptr, &total, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(total, 300u);
    // Milliseconds at the driver's rate when no count is given.
    ASSERT_EQ(SPBStopRecording(ref), kErrNone);
    Arm(s, ref, 4000);
    s.block.milliseconds = 10;
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    ASSERT_EQ(SPBGetRecordingStatus(ref, nullptr, nullptr, &total, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(total, 2u * 480);
    ASSERT_EQ(SPBStopRecording(ref), kErrNone);  // before the block goes
    s.block.bufferPtr = nullptr;
    EXPECT_EQ(SPBRecord(&s.block, true), kErrParam);
}

// Paused buffers are dropped (the routines are not called for them); a stop ends the recording with the
// completion told so, keeps what was recorded and calls nothing afterwards.
TEST_F(SoundInputTest, PauseDropsBuffersAndStopEndsTheRecording) {
    const std::string file = TestDataPath("/audio/capture_s16_1ch.wav");
    std::vector<unsigned char> want = FfmpegSamples(file, "s16be");
    SInt16 n = Add("classic:file:" + file + ",buffer=200,stepped=1,name=F");
    SInt32 ref = Open("F");
    Seen s;
    Arm(s, ref, 2 * 1000);
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    ASSERT_EQ(VYSoundInputStep(n, 200), kErrNone);
    ASSERT_EQ(SPBPauseRecording(ref), kErrNone);
    SInt16 status = 0;
    ASSERT_EQ(SPBGetRecordingStatus(ref, &status, nullptr, nullptr, nullptr, nullptr, nullptr), kErrNone);
    EXPECT_EQ(status, -1);
    ASSERT_EQ(VYSoundInputStep(n, 400), kErrNone);
    ASSERT_EQ(SPBResumeRecording(ref), kErrNone);
    ASSERT_EQ(VYSoundInputStep(n, 200), kErrNone);
    EXPECT_EQ(s.interruptBytes.size(), 2u);
    UInt32 recorded = 0, ms = 0;
    ASSERT_EQ(SPBGetRecordingStatus(ref, nullptr, nullptr, nullptr, &recorded, nullptr, &ms), kErrNone);
    EXPECT_EQ(recorded, 800u);
    EXPECT_EQ(ms, 8u);
    EXPECT_TRUE(std::equal(s.buffer.begin(), s.buffer.begin() + 400, want.begin()));
    EXPECT_TRUE(std::equal(s.buffer.begin() + 400, s.buffer.begin() + 800, want.begin() + 1200));
    ASSERT_EQ(SPBStopRecording(ref), kErrNone);
    EXPECT_EQ(s.completions, std::vector<VYStatus>{kErrSIRecordingStopped});
    EXPECT_EQ(s.block.error, kErrSIRecordingStopped);
    ASSERT_EQ(VYSoundInputStep(n, 400), kErrNone);
    EXPECT_EQ(s.interruptBytes.size(), 2u);
    EXPECT_EQ(s.completions.size(), 1u);
    EXPECT_EQ(s.buffer[800], 0xEE);
    // A running driver cannot be stepped; nothing past the last driver.
    Add("classic:silence@8000/1,name=Free");
    EXPECT_EQ(VYSoundInputStep(2, 10), kErrParam);
    EXPECT_EQ(VYSoundInputStep(3, 10), kErrSIBadDevice);
}

// Levels over the last device buffer, 0..255, with the gain applied; the interrupt's peak is the same.
TEST_F(SoundInputTest, LevelMetersFollowTheLastBuffer) {
    SInt16 n = Add("classic:tone:1000,250@48000/2,buffer=480,stepped=1,name=T");
    SInt32 ref = Open("T");
    ASSERT_EQ(Set16(ref, kVYSILevelMeter, 1), kErrNone);
    ASSERT_EQ(VYSoundInputStep(n, 480), kErrNone);
    SInt16 meter[2] = {0, 0}, both[2] = {0, 0};
    ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSILevelMeter, meter), kErrNone);
    EXPECT_EQ(meter[0], 1);
    EXPECT_EQ(meter[1], 128);  // amplitude 0.5
    ASSERT_EQ(Set32(ref, kVYSIInputGain, 0x8000), kErrNone);
    Seen s;
    Arm(s, ref, 4 * 480);
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    ASSERT_EQ(VYSoundInputStep(n, 480), kErrNone);
    ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSIStereoLevelMeter, both), kErrNone);
    EXPECT_EQ(both[0], 64);
    EXPECT_EQ(both[1], 64);
    EXPECT_EQ(s.peaks, std::vector<SInt16>{64});
    // Mono takes the first channel; the tone is remade at a newly set rate (1000 Hz at 8000: period 8).
    ASSERT_EQ(SPBStopRecording(ref), kErrNone);
    Add("classic:tone:1000@48000/1,rates=48000|8000,buffer=8,stepped=1,name=R");
    SInt32 r = Open("R");
    ASSERT_EQ(Set32(r, kVYSISampleRate, 8000u << 16), kErrNone);
    Seen t;
    Arm(t, r, 2 * 16);
    ASSERT_EQ(SPBRecord(&t.block, true), kErrNone);
    ASSERT_EQ(VYSoundInputStep(2, 16), kErrNone);
    ASSERT_EQ(t.completions.size(), 1u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t.buffer[2 * i], t.buffer[2 * (i + 8)]) << i;
    EXPECT_EQ(Set32(r, kVYSISampleRate, 44100u << 16), kErrParam);
}

// One-shot IMA 4:1 of 16-bit big-endian mono samples by the host's converter.
std::vector<unsigned char> OneShotIma4(const std::vector<unsigned char>& pcm) {
    AudioStreamBasicDescription in{};
    in.mSampleRate = 48000;
    in.mFormatID = kSonorelFormatLinearPCM;
    in.mFormatFlags = kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked;
    in.mChannelsPerFrame = 1;
    in.mBitsPerChannel = 16;
    in.mFramesPerPacket = 1;
    in.mBytesPerFrame = in.mBytesPerPacket = 2;
    AudioStreamBasicDescription out{};
    out.mSampleRate = 48000;
    out.mFormatID = kSonorelFormatIMA4;
    out.mChannelsPerFrame = 1;
    SonorelConverterRef c = nullptr;
    EXPECT_EQ(AudioConverterNew(&in, &out, &c), kErrNone);
    struct Feed {
        const std::vector<unsigned char>* pcm;
        bool given = false;
        static VYStatus Proc(SonorelConverterRef, UInt32* n, AudioBufferList* data, SonorelStreamPacketDescription**,
                             void* user) {
            auto* f = static_cast<Feed*>(user);
            if (f->given) {
                *n = 0;
                return kErrNone;
            }
            f->given = true;
            *n = static_cast<UInt32>(f->pcm->size() / 2);
            data->mBuffers[0].mData = const_cast<unsigned char*>(f->pcm->data());
            data->mBuffers[0].mDataByteSize = static_cast<UInt32>(f->pcm->size());
            return kErrNone;
        }
    } feed{&pcm};
    std::vector<unsigned char> bytes(pcm.size() / 128 * 34);
    alignas(AudioBufferList) unsigned char listBytes[SonorelBufferListSize(1)];
    auto* list = reinterpret_cast<AudioBufferList*>(listBytes);
    list->mNumberBuffers = 1;
    list->mBuffers[0] = SonorelBuffer{1, static_cast<UInt32>(bytes.size()), bytes.data()};
    UInt32 packets = static_cast<UInt32>(bytes.size() / 34);
    EXPECT_EQ(AudioConverterFillComplexBuffer(c, Feed::Proc, &feed, &packets, list, nullptr), kErrNone);
    bytes.resize(list->mBuffers[0].mDataByteSize);
    AudioConverterDispose(c);
    return bytes;
}

// A 16-bit driver compresses with one encoder for the whole recording: IMA 4:1 recorded in chained
// buffers of five packets over 256-frame device buffers equals the converter's one-shot encoding of the
// same samples; mu-law and A-law equal ffmpeg's own encoding of the fixture byte for byte.
TEST_F(SoundInputTest, CompressesWithTheHostsSoundCompressors) {
    const std::string file = TestDataPath("/audio/capture_s16_1ch.wav");
    std::vector<unsigned char> pcm = FfmpegSamples(file, "s16be");  // 1200 frames
    pcm.resize(2 * 1280, 0);                                        // then silence
    struct Case {
        const char* type;
        const char* ffmpegFormat;  // null: against the converter's one-shot IMA
        UInt32 unitBytes, unitFrames;
    } const cases[] = {{"ima4", nullptr, 34, 64}, {"ulaw", "mulaw", 1, 1}, {"alaw", "alaw", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<unsigned char> want = c.ffmpegFormat ? FfmpegSamples(file, c.ffmpegFormat) : OneShotIma4(pcm);
        SInt16 n = Add("classic:file:" + file + ",buffer=256,stepped=1,name=C");
        SInt32 ref = Open("C");
        VYSICompressionList types{};
        ASSERT_EQ(SPBGetDeviceInfo(ref, kVYSICompressionAvailable, &types), kErrNone);
        EXPECT_EQ(types.count, 4);
        DisposeHandle(types.types);
        const OSType type = (static_cast<OSType>(c.type[0]) << 24) | (static_cast<OSType>(c.type[1]) << 16) |
                            (static_cast<OSType>(c.type[2]) << 8) | static_cast<OSType>(c.type[3]);
        ASSERT_EQ(Set32(ref, kVYSICompressionType, type), kErrNone);
        EXPECT_EQ(Get32(ref, kVYSICompressionType), type);
        EXPECT_EQ(Get32(ref, kVYSIDeviceBufferInfo), 256 / c.unitFrames * c.unitBytes);
        Seen s;
        s.rearm = 10;
        Arm(s, ref, 5 * c.unitBytes * (c.unitFrames == 1 ? 64 : 1));  // 320 frames a buffer
        ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
        ASSERT_EQ(VYSoundInputStep(n, 1280), kErrNone);
        ASSERT_EQ(s.completions.size(), 4u);
        ASSERT_EQ(s.block.milliseconds, 7u);  // 320 frames at 48 kHz
        const size_t compare = std::min(s.chained.size(), want.size());
        EXPECT_EQ(s.chained.size(), 1280u / c.unitFrames * c.unitBytes);
        ASSERT_GT(compare, 0u);
        EXPECT_TRUE(std::equal(s.chained.begin(), s.chained.begin() + compare, want.begin()))
            << "compressed bytes differ";
        ASSERT_EQ(SPBStopRecording(ref), kErrNone);
        VYRemoveVirtualSoundInputs();
    }
}

// A driver over a Sonorel device reads the device's input on the thread that steps it: the same bytes as
// ffmpeg's decode of the file the device plays; its play-through is the device's own.
TEST_F(SoundInputTest, DriversOverSonorelDevicesRecordTheDevicesInput) {
    const std::string file = TestDataPath("/audio/capture_s16_1ch.wav");
    std::vector<unsigned char> want = FfmpegSamples(file, "s16be");
    VYAudioInputRef input;
    ASSERT_EQ(VYOpenWaveFileInput(file, &input), kErrNone);
    SonorelDeviceID device = VYAudioAddDevice("sound-input-hal", 48000);
    ASSERT_NE(device, 0u);
    ASSERT_EQ(VYAudioDeviceSetInput(device, input), kErrNone);
    ASSERT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    SInt16 n = 0;
    ASSERT_EQ(VYAddSonorelSoundInput(device, &n), kErrNone);
    EXPECT_EQ(VYAddSonorelSoundInput(9999), kErrSIBadDevice);
    ComponentDescription looking{kVYSoundInputComponentType, kVYSoundInputSonorelSubType, 0, 0, 0};
    EXPECT_EQ(CountComponents(&looking), 1);
    Str255 name;
    ASSERT_EQ(SPBGetIndexedDevice(n, name, nullptr), kErrNone);
    SInt32 ref = Open(PString(name));
    EXPECT_EQ(Get32(ref, kVYSISampleRate), 48000u << 16);
    EXPECT_EQ(Get16(ref, kVYSINumberChannels), 1);
    EXPECT_EQ(VYSoundInputStep(n, 10), kErrParam);  // the device is stepped, not the driver
    // Play-through through the device.
    ASSERT_EQ(Set16(ref, kVYSIPlayThru, 3), kErrNone);
    UInt32 thru = 0, size = sizeof thru;
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyPlayThru, &size, &thru), kErrNone);
    EXPECT_EQ(thru, 1u);
    ASSERT_EQ(Set16(ref, kVYSIPlayThru, 0), kErrNone);
    ASSERT_EQ(AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyPlayThru, &size, &thru), kErrNone);
    EXPECT_EQ(thru, 0u);

    Seen s;
    Arm(s, ref, static_cast<UInt32>(want.size()));
    ASSERT_EQ(SPBRecord(&s.block, true), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(device, 1200), kErrNone);
    ASSERT_EQ(VYAudioDeviceStep(device, 1024), kErrNone);  // the last device buffer fills the caller's
    ASSERT_EQ(s.completions, std::vector<VYStatus>{kErrNone});
    EXPECT_EQ(s.interruptBytes.size(), 2u);
    EXPECT_TRUE(s.buffer == want) << "the driver's bytes differ from ffmpeg's";
    VYRemoveVirtualSoundInputs();
    VYAudioResetDevices();
}

}  // namespace
