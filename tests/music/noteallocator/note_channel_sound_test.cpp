// Sound through a note channel, against an outside renderer: notes, a program change, a pitch bend and
// the sustain pedal played through the note allocator on the software synthesizer (FluidR3_GM) in real
// time on the hand-stepped virtual audio device, beside `fluidsynth -F` of the same events as a MIDI file
// python3-mido wrote (tests/data/music/make_note_channel_midi.py; volume and expression set explicitly in
// both): onsets within 64 frames of fluidsynth's (and within the synthesizer's latency), pitch within 3 cents,
// note lengths within 10 ms and levels within 1 dB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "tests/music/noteallocator/na_fixtures.h"
#include "tests/support/audio_measure.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

using namespace na_test;
namespace am = audio_measure;

namespace {

constexpr double kRate = 44100;
constexpr double kEnd = 4.5;
// fluidsynth's player applies a MIDI file's event one 64-frame block late.
constexpr long kPlayerDelay = 64;
const char* const kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Event {
    double at;
    enum { kNote, kController, kInstrument } kind;
    int a, b;
};
// The script's events, as note channel calls (controllers in 8.8; bend 256 is one semitone).
const Event kEvents[] = {
    {0.000, Event::kController, 7, 100 << 8}, {0.000, Event::kController, 11, 127 << 8},
    {0.200, Event::kNote, 60, 100},           {0.800, Event::kNote, 60, 0},
    {1.000, Event::kInstrument, 41, 0},       {1.200, Event::kNote, 67, 100},
    {1.800, Event::kNote, 67, 0},             {1.950, Event::kController, 32, 256},
    {2.000, Event::kNote, 64, 90},            {2.600, Event::kNote, 64, 0},
    {2.800, Event::kController, 32, 0},       {3.000, Event::kController, 64, 127 << 8},
    {3.000, Event::kNote, 72, 100},           {3.200, Event::kNote, 72, 0},
    {3.700, Event::kController, 64, 0},
};
struct Sounded {
    int key;
    double on, off;  // off: when the sound is let go (the pedal's release for the sustained note)
    int semitones;   // the bend while it sounds
};
const Sounded kSounded[] = {{60, 0.2, 0.8, 0}, {67, 1.2, 1.8, 0}, {64, 2.0, 2.6, 1}, {72, 3.0, 3.7, 0}};

std::vector<float> Left(const std::vector<float>& stereo) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = stereo[2 * i];
    return out;
}

std::vector<float> Ours(long* latencyFrames) {
    VYAudioResetDevices();
    SonorelDeviceID device = 0;
    UInt32 size = sizeof device;
    EXPECT_EQ(AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &device), kErrNone);
    EXPECT_EQ(VYAudioDeviceSetHandStepped(device, true), kErrNone);
    auto sink = std::make_shared<MemoryCaptureSink>();
    EXPECT_EQ(VYAudioDeviceSetCaptureSink(device, sink), kErrNone);
    {
        StoredConfig none;
        NoteAllocator na;
        NoteRequest r{};
        StoreBE16(r.bytes + kNRIPolyphony, 8);
        StoreBE32(r.bytes + kNRTone + kTDSynthesizerType, kSS);
        SetToneInstrumentNumber(r.bytes + kNRTone, 1);
        SetToneGMNumber(r.bytes + kNRTone, 1);
        NoteChannel h = 0;
        EXPECT_EQ(NANewNoteChannel(na.ci, &r, &h), kErrNone);
        ComponentInstance synth = nullptr;
        NAGetRegisteredMusicDevice(na.ci, 1, nullptr, nullptr, nullptr, &synth);
        SynthesizerDescription d{};
        EXPECT_EQ(MusicGetDescription(synth, &d), kErrNone);
        *latencyFrames = std::lround(StoredWord(d.bytes, kSDLatency) * 1e-6 * kRate);
        double stepped = 0;
        auto stepTo = [&](double seconds) {
            const double frame = std::floor(seconds * kRate);
            if (frame > stepped) {
                EXPECT_EQ(VYAudioDeviceStep(device, frame - stepped), kErrNone);
            }
            stepped = std::max(stepped, frame);
        };
        for (const Event& e : kEvents) {
            stepTo(e.at);
            switch (e.kind) {
                case Event::kNote: EXPECT_EQ(NAPlayNote(na.ci, h, e.a, e.b), kErrNone); break;
                case Event::kController: EXPECT_EQ(NASetController(na.ci, h, e.a, e.b), kErrNone); break;
                case Event::kInstrument: EXPECT_EQ(NASetInstrumentNumber(na.ci, h, e.a), kErrNone); break;
            }
        }
        stepTo(kEnd);
    }
    VYAudioDeviceSetCaptureSink(device, nullptr);
    VYAudioResetDevices();
    return Left(sink->Samples());
}

std::vector<float> Theirs(double gain) {
    ScopedTempDir dir;
    const std::string wav = dir.Join("fluidsynth.wav");
    char g[32];
    std::snprintf(g, sizeof g, "%.6f", gain);
    const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(wav) + " -r 44100 -R 0 -C 0 -g " + g + " " +
                                ShellQuoted(kBank) + " " + ShellQuoted(TestDataPath("/music/note_channel.mid"));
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

TEST(NoteChannelSound, NotesThroughAChannelPlayAsFluidsynthPlaysTheFile) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("fluidsynth") && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2, fluidsynth or ffmpeg missing (scripts/setup-deps.sh installs them)");
    long latency = 0;
    const std::vector<float> ours = Ours(&latency);
    ASSERT_GE(ours.size(), static_cast<size_t>(4.4 * kRate));
    // fluidsynth at its gain 1 beside the synthesizer's real-time unit.
    const std::vector<float> theirs = Theirs(1.0);
    ASSERT_GE(theirs.size(), static_cast<size_t>(4.4 * kRate));
    for (const Sounded& n : kSounded) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.on * kRate));
        const auto off = static_cast<size_t>(std::lround(n.off * kRate));
        const long a = am::Onset(ours, kRate, on, off), b = am::Onset(theirs, kRate, on, off);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        // Events reach the synthesizer between the stepped device's buffers, so the onsets come within its
        // latency, and in fact within 64 frames of fluidsynth's.
        EXPECT_LE(std::labs(a - (b - kPlayerDelay)), 64) << a << " against " << b;
        EXPECT_GE(a, static_cast<long>(on));
        EXPECT_LE(a, static_cast<long>(on) + latency + 64) << a << ", latency " << latency;
        const size_t from = on + static_cast<size_t>(0.1 * kRate), span = static_cast<size_t>(0.3 * kRate);
        const size_t theirsFrom = static_cast<size_t>(static_cast<long>(from) + (b - a));  // the same point of the note
        const double pa = am::Pitch(ours, from, span, kRate), pb = am::Pitch(theirs, theirsFrom, span, kRate);
        EXPECT_LE(std::fabs(1200 * std::log2(pa / pb)), 3.0) << pa << " against " << pb;
        // The strongest partial is a harmonic of the note (bent by a semitone for the third).
        const double want = 440.0 * std::pow(2.0, (n.key + n.semitones - 69) / 12.0);
        const double harmonic = std::max(1.0, std::round(pa / want));
        EXPECT_LE(std::fabs(1200 * std::log2(pa / (harmonic * want))), 20.0) << pa << " for " << want;
        const double ra = Rms(ours, from, span), rb = Rms(theirs, theirsFrom, span);
        EXPECT_NEAR(20 * std::log10(ra / rb), 0.0, 1.0) << ra << " against " << rb;
        const double la = static_cast<double>(off - a) / kRate + Release(ours, off);
        const double lb = static_cast<double>(off + kPlayerDelay - b) / kRate + Release(theirs, off + kPlayerDelay);
        EXPECT_NEAR(la, lb, 0.010) << "length " << la << " against " << lb;
    }
}
