// Sound through the tune player, against an outside renderer: a two-part tune played through the tune
// player on the software synthesizer (FluidR3_GM) in real time on the hand-stepped virtual audio device,
// the tune's clock stepped a millisecond at a time and the device up to each time something is due, beside `fluidsynth -F` of the same
// notes as a MIDI file python3-mido wrote (tests/data/music/make_tune_midi.py; volume and expression set
// explicitly in both): onsets within 64 frames of fluidsynth's once the synthesizer's latency is allowed for, pitch within 3 cents, lengths within
// 10 ms and levels within 1 dB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "tests/music/tuneplayer/tune_fixtures.h"
#include "tests/support/audio_measure.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

using namespace tune_test;
namespace am = audio_measure;

namespace {

constexpr double kRate = 44100;
constexpr int kEndMs = 4500;
constexpr long kPlayerDelay = 64;  // fluidsynth's player applies a file's event one 64-frame block late
const char* const kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Sounded {
    int part, key, velocity, onMs, offMs;
};
const Sounded kSounded[] = {{1, 60, 100, 200, 800}, {2, 67, 90, 1000, 1600}, {1, 64, 110, 2000, 2400},
                            {2, 72, 100, 2800, 3500}};

std::vector<uint32_t> TuneWords() {
    std::vector<uint32_t> t;
    for (int part : {1, 2}) {
        t.push_back(Controller(part, 7, 100 << 8));
        t.push_back(Controller(part, 11, 127 << 8));
    }
    int now = 0;
    for (const Sounded& n : kSounded) {
        t.push_back(Rest(n.onMs - now));
        now = n.onMs;
        t.push_back(Note(n.part, n.key, n.velocity, n.offMs - n.onMs));
    }
    t.push_back(Rest(kEndMs - now));
    t.push_back(music::kEndMarker);
    return t;
}

std::vector<float> Ours(long* latencyFrames) {
    EXPECT_EQ(VistrelInitialize(), kErrNone);
    VYAudioResetDevices();
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    EXPECT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    auto sink = std::make_shared<MemoryCaptureSink>();
    EXPECT_EQ(VYAudioDeviceSetCaptureSink(device, sink), kErrNone);
    {
        na_test::StoredConfig none;
        ComponentInstance tp = nullptr;
        EXPECT_EQ(OpenADefaultComponent(FourCC("tune"), 0, &tp), kErrNone);
        TimeBase tb = nullptr;
        TuneGetTimeBase(tp, &tb);
        SetTimeBaseMasterClock(GetTimeBaseMasterTimeBase(tb), VYHandClockComponent(), nullptr);
        EXPECT_EQ(TuneSetTimeScale(tp, 1000), kErrNone);
        std::vector<uint32_t> h;
        AddNoteRequest(h, 1, Request(kSS, 1, 1, 8));
        AddNoteRequest(h, 2, Request(kSS, 41, 41, 8));
        h.push_back(music::kEndMarker);
        const std::vector<uint8_t> header = Bytes(h), tune = Bytes(TuneWords());
        EXPECT_EQ(TuneSetHeaderWithSize(tp, header.data(), static_cast<UInt32>(header.size())), kErrNone);
        ComponentInstance na = nullptr, synth = nullptr;
        TuneGetNoteAllocator(tp, &na);
        NAGetRegisteredMusicDevice(na, 1, nullptr, nullptr, nullptr, &synth);
        SynthesizerDescription d{};
        EXPECT_EQ(MusicGetDescription(synth, &d), kErrNone);
        *latencyFrames = std::lround(StoredWord(d.bytes, kSDLatency) * 1e-6 * kRate);
        EXPECT_EQ(TuneQueueWithSize(tp, tune.data(), static_cast<UInt32>(tune.size()), 0x10000, 0, -1, 0, nullptr, 0),
                  kErrNone);
        // The device is stepped up to each time the player has something due, before the clock reaches it
        // (so its events start the next buffer, as the note channel test's do), and to the end.
        double stepped = 0;
        auto stepTo = [&](int ms) {
            const double frame = std::floor(ms * kRate / 1000);
            if (frame > stepped) {
                EXPECT_EQ(VYAudioDeviceStep(device, frame - stepped), kErrNone);
            }
            stepped = std::max(stepped, frame);
        };
        for (int ms = 1; ms <= kEndMs; ++ms) {
            TuneStatus status{};
            TuneGetStatus(tp, &status);
            if (StoredWord(status.bytes, kTSTime) == ms || ms == kEndMs) stepTo(ms);
            VYHandClockAdvance(1000);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!music::TunePlayerSettled(tp) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            TuneTask(tp);
        }
        CloseComponent(tp);
    }
    VYAudioDeviceSetCaptureSink(device, nullptr);
    VYAudioResetDevices();
    const std::vector<float> stereo = sink->Samples();
    std::vector<float> left(stereo.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[2 * i];
    return left;
}

std::vector<float> Theirs() {
    ScopedTempDir dir;
    const std::string wav = dir.Join("fluidsynth.wav");
    const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(wav) + " -r 44100 -R 0 -C 0 -g 1.0 " +
                                ShellQuoted(kBank) + " " + ShellQuoted(TestDataPath("/music/tune_notes.mid"));
    EXPECT_EQ(RunCommand(command).status, 0) << command;
    const ToolRun run =
        RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " -af " + ShellQuoted("pan=mono|c0=c0") + " -f f32le -");
    std::vector<float> v(run.out.size() / 4);
    std::memcpy(v.data(), run.out.data(), v.size() * 4);
    return v;
}

double Rms(const std::vector<float>& v, size_t from, size_t n) {
    double sum = 0;
    for (size_t i = from; i < from + n && i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Seconds from `off` until the 10 ms RMS falls 20 dB below its level over the 10 ms before `off`.
double Release(const std::vector<float>& x, size_t off) {
    const size_t w = static_cast<size_t>(0.010 * kRate), hop = static_cast<size_t>(0.001 * kRate);
    const double level = Rms(x, off - w, w) * 0.1;
    for (size_t t = off; t + w < x.size(); t += hop)
        if (Rms(x, t, w) < level) return static_cast<double>(t - off) / kRate;
    return -1;
}

}  // namespace

TEST(TunePlayerSound, ATunePlaysAsFluidsynthPlaysTheSameNotes) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("fluidsynth") && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2, fluidsynth or ffmpeg missing (scripts/setup-deps.sh installs them)");
    long latency = 0;
    const std::vector<float> ours = Ours(&latency);
    const std::vector<float> theirs = Theirs();
    ASSERT_GE(ours.size(), static_cast<size_t>(4.4 * kRate));
    ASSERT_GE(theirs.size(), static_cast<size_t>(4.4 * kRate));
    for (const Sounded& n : kSounded) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.onMs * kRate / 1000));
        const auto off = static_cast<size_t>(std::lround(n.offMs * kRate / 1000));
        // The synthesizer's real-time unit lands what it is sent one latency after the device's time.
        const long a = am::Onset(ours, kRate, on, off + latency), b = am::Onset(theirs, kRate, on, off);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_LE(std::labs(a - latency - (b - kPlayerDelay)), 64) << a << " against " << b << ", latency " << latency;
        const size_t from = on + static_cast<size_t>(0.1 * kRate), span = static_cast<size_t>(0.25 * kRate);
        const size_t theirsFrom = static_cast<size_t>(static_cast<long>(from) + (b - a));
        const double pa = am::Pitch(ours, from, span, kRate), pb = am::Pitch(theirs, theirsFrom, span, kRate);
        EXPECT_LE(std::fabs(1200 * std::log2(pa / pb)), 3.0) << pa << " against " << pb;
        const double ra = Rms(ours, from, span), rb = Rms(theirs, theirsFrom, span);
        EXPECT_NEAR(20 * std::log10(ra / rb), 0.0, 1.0) << ra << " against " << rb;
        const double la = static_cast<double>(off + latency - a) / kRate + Release(ours, off + latency);
        const double lb = static_cast<double>(off + kPlayerDelay - b) / kRate + Release(theirs, off + kPlayerDelay);
        EXPECT_NEAR(la, lb, 0.010) << "length " << la << " against " << lb;
    }
}
