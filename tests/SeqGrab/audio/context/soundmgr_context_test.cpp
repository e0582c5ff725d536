// Audio capture contexts over sound input drivers, on hand-stepped virtual drivers with the host clock
// stepped with them: what the ring holds against ffmpeg's decode of the driver's WAVE fixture, the node
// size under rate conversion, the time estimate's re-basing, the drain at stop, and the kind's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "SeqGrab/audio/context/sg_audio_context.h"
#include "host/sound/sound_input.h"
#include "tests/support/sg_audio_clients.h"
#include "tests/support/tool_run.h"

namespace {

using namespace sg_audio_test;

const std::string kData = std::string(VISTREL_TEST_DATA) + "/audio/";
constexpr const char* kDriverUID = "sinp.vsin.brnk";

// The host clock as the test moves it, in nanoseconds.
std::atomic<UInt64> gNow{1'000'000'000};
UInt64 TestClock() {
    return gNow.load();
}

struct SoundMgrContext : ContextTest {
    void SetUp() override {
        ContextTest::SetUp();
        VYRemoveVirtualSoundInputs();
        gNow.store(1'000'000'000);
        VYSGSoundMgrContextSetClockForTesting(TestClock);
    }
    void TearDown() override {
        VYSGSoundMgrContextSetClockForTesting(nullptr);
        VYRemoveVirtualSoundInputs();
        ContextTest::TearDown();
    }
    SInt16 Add(const std::string& spec) {
        SInt16 n = 0;
        EXPECT_EQ(VYAddVirtualSoundInput(spec, &n), kErrNone) << spec;
        return n;
    }
    // Steps the driver by `frames` and the clock by `frames` at `rate` x `drift`.
    static void Step(SInt16 driver, UInt32 frames, Float64 rate, Float64 drift = 1.0) {
        gNow.fetch_add(static_cast<UInt64>(std::llround(frames / rate * 1e9 * drift)));
        ASSERT_EQ(VYSoundInputStep(driver, frames), kErrNone);
    }
};

std::vector<unsigned char> Ffmpeg(const std::string& file, const char* format) {
    ToolRun r = RunCommand("ffmpeg -v error -i " + ShellQuoted(file) + " -f " + format + " -");
    EXPECT_EQ(r.status, 0);
    return std::vector<unsigned char>(r.out.begin(), r.out.end());
}

// The ring holds the driver's samples as float: ffmpeg's 16-bit big-endian and 8-bit signed decodes of the
// fixture, each sample divided by its full scale, frame for frame in every channel.
TEST_F(SoundMgrContext, RingHoldsTheDriversSamplesAsFfmpegDecodesThem) {
    struct Case {
        const char* fixture;
        int bits;
        UInt32 channels;
        const char* ffmpegFormat;
        UInt32 bufferFrames;
    } cases[] = {
        {"capture_s16_1ch.wav", 16, 1, "s16be", 1000},
        {"capture_u8_2ch.wav", 8, 2, "s8", 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        VYRemoveVirtualSoundInputs();
        const std::string file = kData + c.fixture;
        const std::vector<unsigned char> want = Ffmpeg(file, c.ffmpegFormat);
        const size_t bytes = c.bits / 8;
        const size_t frames = want.size() / bytes / c.channels;
        ASSERT_GT(frames, 0u);
        const SInt16 driver = Add("classic:file:" + file + ",size=" + std::to_string(c.bits) +
                                  ",stepped=1,buffer=" + std::to_string(c.bufferFrames));
        int grabber = 0;
        ContextClient in(kDriverUID, &grabber, true);
        ASSERT_EQ(in.created, kErrNone);
        SInt32 ref = 0;
        EXPECT_EQ(VYSGAudioContextGetSoundInputDriver(in.context, &ref), kErrNone);
        AudioStreamBasicDescription format{};
        ASSERT_EQ(in.Get(kVYSGAudioContextPropertyFormat, &format), kErrNone);
        EXPECT_EQ(format.mChannelsPerFrame, c.channels);
        ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        std::vector<std::vector<float>> all;
        std::vector<Float64> times;
        const Float64 rate = format.mSampleRate;
        for (size_t stepped = 0; stepped < frames;) {
            const UInt32 n = static_cast<UInt32>(std::min<size_t>(frames - stepped, 777));
            Step(driver, n, rate);
            stepped += n;
            ASSERT_EQ(in.Drain(c.channels, &all, &times), kErrNone);
        }
        // The last part buffer stays in the driver: everything up to the last whole buffer is in.
        const size_t whole = frames / c.bufferFrames * c.bufferFrames;
        ASSERT_EQ(all[0].size(), whole);
        for (size_t i = 0; i < whole; ++i)
            for (UInt32 ch = 0; ch < c.channels; ++ch) {
                const unsigned char* p = want.data() + (i * c.channels + ch) * bytes;
                const float v = c.bits == 16 ? static_cast<SInt16>(p[0] << 8 | p[1]) / 32768.0f
                                             : static_cast<signed char>(p[0]) / 128.0f;
                ASSERT_EQ(all[ch][i], v) << "frame " << i << " channel " << ch;
            }
        EXPECT_EQ(VYSGAudioContextStop(in.context), kErrNone);
    }
}

// A 22050 Hz driver under a 32000 Hz client converts and sizes its nodes by the ceiling of the client
// frames per driver buffer; stopping drains the converter into the ring before the clients hear of it.
TEST_F(SoundMgrContext, RateConversionSizesNodesAndStopDrainsTheConverter) {
    const SInt16 driver = Add("classic:tone:440@22050/1,rates=22050,stepped=1,buffer=1000");
    int grabber = 0;
    ContextClient in(kDriverUID, &grabber, true);
    ASSERT_EQ(in.created, kErrNone);
    AudioStreamBasicDescription want{};
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyPhysicalFormat, &want), kErrNone);
    EXPECT_EQ(want.mSampleRate, 22050.0);
    want.mSampleRate = 32000;
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyPhysicalFormat, want), kErrNone);
    ASSERT_EQ(VYSGAudioContextInitialize(in.context), kErrNone);
    UInt32 nodeFrames = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyBufferFrames, &nodeFrames), kErrNone);
    EXPECT_EQ(nodeFrames, 1452u);  // ceil(32000 x 1000 / 22050)
    ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
    std::vector<std::vector<float>> all;
    for (int i = 0; i < 10; ++i) {
        Step(driver, 1000, 22050);
        ASSERT_EQ(in.Drain(1, &all), kErrNone);
    }
    const size_t running = all[0].size();
    // The converter holds back what it has not yet resampled (under two nodes).
    EXPECT_GT(running, 14512u - 2 * 1452u);
    ASSERT_EQ(VYSGAudioContextStop(in.context), kErrNone);
    ASSERT_EQ(in.Drain(1, &all), kErrNone);
    // 10,000 driver frames are 14,512 client frames (rounded); the drain adds what the converter held.
    EXPECT_GE(all[0].size(), running);
    EXPECT_NEAR(static_cast<double>(all[0].size()), 10000 * 32000.0 / 22050, 2.0);
}

// A host clock 3 % off keeps the count of frames received; 6 % off re-bases it to the elapsed time.
TEST_F(SoundMgrContext, ClockDriftBeyondFivePercentRebasesTheSampleCount) {
    struct Case {
        Float64 drift;
        bool rebased;
    } cases[] = {{1.03, false}, {1.06, true}, {0.94, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drift);
        VYRemoveVirtualSoundInputs();
        const SInt16 driver = Add("classic:tone:440@8000/1,rates=8000,stepped=1,buffer=800");
        int grabber = 0;
        ContextClient in(kDriverUID, &grabber, true);
        ASSERT_EQ(in.created, kErrNone);
        std::vector<Float64> stamps;
        struct Seen {
            std::vector<Float64>* stamps;
        } seen{&stamps};
        VYSGAudioContextInputCallback cb{
            [](VYDataObjectRef, void* refCon, UInt32, UInt32, const AudioTimeStamp* t, UInt32,
               const AudioBufferList*) { static_cast<Seen*>(refCon)->stamps->push_back(t->mSampleTime); },
            &seen};
        ASSERT_EQ(in.Set(kVYSGAudioContextPropertyInputCallback, cb), kErrNone);
        gNow.store(1'000'000'000);
        ASSERT_EQ(VYSGAudioContextStart(in.context), kErrNone);
        for (int i = 0; i < 5; ++i)
            Step(driver, 800, 8000, c.drift);
        ASSERT_GE(stamps.size(), 5u);
        // The first buffer's 800 frames came in 100 ms x drift: kept, its stamp is at 0; re-based, at the
        // elapsed time's frames less the buffer's. Later buffers run on by 800 either way.
        EXPECT_NEAR(stamps[0], c.rebased ? 800 * c.drift - 800 : 0.0, 1e-6);
        EXPECT_NEAR(stamps[4] - stamps[3], 800.0, 1e-6);
        EXPECT_EQ(VYSGAudioContextStop(in.context), kErrNone);
    }
}

// Output is refused; two grabbers share the driver; the kind's gains, rate and input source.
TEST_F(SoundMgrContext, KindAnswersAndRefusals) {
    Add("classic:tone:440@44100/1,sources=Mic|Line,stepped=1");
    int grabber = 0, other = 0;
    ContextClient out;
    EXPECT_EQ(out.Create(kDriverUID, &grabber, false), kVYSGErrDeviceCannotDoIt);
    ContextClient in(kDriverUID, &grabber, true), second(kDriverUID, &other, true);
    ASSERT_EQ(in.created, kErrNone);
    ASSERT_EQ(second.created, kErrNone);
    SInt32 a = 0, b = 0;
    ASSERT_EQ(VYSGAudioContextGetSoundInputDriver(in.context, &a), kErrNone);
    ASSERT_EQ(VYSGAudioContextGetSoundInputDriver(second.context, &b), kErrNone);
    EXPECT_EQ(a, b);

    // 'mgan' is the driver's 'gain' less one half.
    Float32 gain = 0;
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyMasterGain, Float32(1.0f)), kErrNone);
    UInt32 driverGain = 0;
    ASSERT_EQ(SPBGetDeviceInfo(a, kVYSIInputGain, &driverGain), kErrNone);
    EXPECT_EQ(driverGain, 0x18000u);
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyMasterGain, &gain), kErrNone);
    EXPECT_EQ(gain, 1.0f);
    Float32 gains[1] = {};
    EXPECT_EQ(in.Get(kVYSGAudioContextPropertyChannelGains, &gains), kVYSGErrPropertyNotSupported);
    EXPECT_EQ(in.Get(kVYSGAudioContextPropertyGainInDecibels, &gain), kVYSGErrPropertyNotSupported);
    UInt32 dfrt = 0;
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyDefaultRate, &dfrt), kErrNone);
    EXPECT_EQ(dfrt, 44100u << 16);

    // The input source by its selection, refused while initialized.
    ASSERT_EQ(in.Set(kVYSGAudioContextPropertyInputSource, FourCC("0002")), kErrNone);
    SInt16 source = 0;
    ASSERT_EQ(SPBGetDeviceInfo(a, kVYSIInputSource, &source), kErrNone);
    EXPECT_EQ(source, 2);
    ASSERT_EQ(VYSGAudioContextInitialize(in.context), kErrNone);
    EXPECT_EQ(in.Set(kVYSGAudioContextPropertyInputSource, FourCC("0001")), kVYSGErrNotAllowedNow);
    AudioStreamBasicDescription f{};
    ASSERT_EQ(in.Get(kVYSGAudioContextPropertyPhysicalFormat, &f), kErrNone);
    EXPECT_EQ(in.Set(kVYSGAudioContextPropertyPhysicalFormat, f), kVYSGErrNotAllowedNow);
}

}  // namespace
