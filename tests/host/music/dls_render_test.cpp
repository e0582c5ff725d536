// DLS through the bank model against an outside renderer of its SF2 twin (tests/data/music: bank.dls and
// bank.sf2 hold the same sine, with EG1 times and a vibrato, and the same saw): the unit's rendering of
// notes.mid's notes (made by make_midi.py) from the DLS bank beside `fluidsynth -F` of the MIDI file with
// the SF2 bank, measured with tests/support/audio_measure.h, which is first checked on a signal of
// known values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/interfaces/audio_unit_glue.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/synth_unit.h"
#include "tests/support/audio_measure.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

namespace am = audio_measure;
constexpr double kRate = 44100;

double Cents(double a, double b) { return 1200 * std::log2(a / b); }

// ---- The measurements on signals of known values ----

TEST(AudioMeasure, KnownSignal) {
    // A 440 Hz sine from 0.1 s: 10 ms linear attack, 6 dB down over 50 ms (linear in dB), held to 0.6 s,
    // released at 60 dB in 0.3 s; a 5 Hz vibrato of 50 cents.
    const size_t n = static_cast<size_t>(1.2 * kRate);
    std::vector<float> x(n), plain(n);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate - 0.1;
        double db = 0, a = 0;
        if (t >= 0) {
            if (t < 0.010)
                a = t / 0.010;
            else {
                db = t < 0.060 ? -6 * (t - 0.010) / 0.050 : -6;
                if (t > 0.5) db -= 60 * (t - 0.5) / 0.3;
                a = std::pow(10.0, db / 20);
            }
        }
        const double f = 440 * std::pow(2.0, 50.0 / 1200 * std::sin(2 * M_PI * 5 * std::max(t, 0.0)));
        phase += 2 * M_PI * f / kRate;
        x[i] = static_cast<float>(0.5 * a * std::sin(phase));
        plain[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / kRate));
    }
    const long onset = am::Onset(x, kRate, 0, n);
    EXPECT_NEAR(onset, 0.1 * kRate, 0.0011 * kRate);
    EXPECT_NEAR(am::Pitch(plain, 8192, 16384, kRate), 440.0, 440.0 * 0.0002);
    const am::Envelope e = am::MeasureEnvelope(x, kRate, 4410, static_cast<size_t>(0.6 * kRate), n);
    EXPECT_NEAR(e.attack, 0.0068, 0.0012);
    // Times are counted in whole milliseconds from points found in whole milliseconds.
    EXPECT_NEAR(e.decay, 0.025, 0.003);
    EXPECT_NEAR(e.sustainDb, -6.0, 0.1);
    EXPECT_NEAR(e.release20, 0.1, 0.002);
    EXPECT_NEAR(e.release40, 0.2, 0.003);
    EXPECT_NEAR(am::VibratoRate(x, kRate, static_cast<size_t>(0.15 * kRate), static_cast<size_t>(0.6 * kRate)), 5.0,
                0.05);
}

// ---- The unit against fluidsynth ----

const std::string kDir = std::string(VISTREL_TEST_DATA "/music/");
constexpr size_t kFrames = static_cast<size_t>(3.0 * kRate);

// The notes of notes.mid: the sine (program 0) and the saw (program 1).
struct Note {
    UInt32 program;
    UInt8 key;
    double on, off;
};
constexpr Note kNotes[] = {{0, 69, 0.1, 1.1}, {1, 60, 1.6, 2.4}};

// The unit playing them from `bank` (its left channel).
std::vector<float> Unit(const std::string& bank) {
    SonorelUnit unit = nullptr;
    const ComponentDescription d{kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer, 0, 0};
    EXPECT_EQ(VYRegisterHostMusicUnits(), kErrNone);
    EXPECT_EQ(OpenAComponent(FindNextComponent(nullptr, &d), &unit), kErrNone);
    EXPECT_EQ(SonorelUnitSetProperty(unit, kVYMusicDevicePropertyBankFile, kSonorelUnitScopeGlobal, 0, bank.c_str(),
                                     static_cast<UInt32>(bank.size() + 1)),
              kErrNone);
    EXPECT_EQ(SonorelUnitInitialize(unit), kErrNone);
    VYMusicEventDispatcherRef dispatcher = nullptr;
    EXPECT_EQ(VYMusicEventDispatcher_New(unit, &dispatcher), kErrNone);
    UInt32 group = 0;
    for (const Note& n : kNotes) {
        EXPECT_EQ(MusicDevicePrepareInstrument(unit, n.program), kErrNone);
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatcher, n.program, group, n.key, 100,
                                                         static_cast<UInt32>(std::lround(n.on * kRate))),
                  kErrNone);
        EXPECT_EQ(VYMusicEventDispatcher_DoImmediateNote(dispatcher, n.program, group, n.key, 0,
                                                         static_cast<UInt32>(std::lround(n.off * kRate))),
                  kErrNone);
        ++group;
    }
    std::vector<float> left;
    std::vector<float> l(512), r(512);
    std::vector<unsigned char> storage(SonorelBufferListSize(2));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    for (size_t done = 0; done < kFrames; done += 512) {
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, 512 * 4, l.data()};
        list->mBuffers[1] = {1, 512 * 4, r.data()};
        SonorelUnitRenderActionFlags flags = 0;
        EXPECT_EQ(SonorelUnitRender(unit, &flags, &ts, 0, 512, list), kErrNone);
        left.insert(left.end(), l.begin(), l.end());
        ts.mSampleTime += 512;
    }
    VYMusicEventDispatcher_Delete(dispatcher);
    CloseComponent(unit);
    return left;
}

// A WAVE file's left channel, as ffmpeg decodes it.
std::vector<float> LeftOf(const std::string& wav) {
    const ToolRun run = RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " -af " + ShellQuoted("pan=mono|c0=c0") + " -f f32le -");
    std::vector<float> v(run.out.size() / 4);
    std::memcpy(v.data(), run.out.data(), v.size() * 4);
    v.resize(std::max(v.size(), kFrames));
    return v;
}

void ExpectNear(double got, double want, double seconds, double fraction, const char* what) {
    EXPECT_LE(std::fabs(got - want), std::max(seconds, fraction * std::fabs(want)))
        << what << ": " << got << " against " << want;
}


// fluidsynth's player applies a MIDI file's event at the first of the library's 64-frame blocks that
// starts at or after it and renders from the next: its notes sound one block later than events applied
// at their frames.
constexpr long kPlayerDelay = 64;

TEST(DLSRender, MatchesFluidsynthOfTheSF2Twin) {
    ScopedTempDir dir;
    const std::string wav = dir.Join("fluidsynth.wav");
    const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(wav) +
                                " -r 44100 -R 0 -C 0 -o synth.polyphony=256 " + ShellQuoted(kDir + "bank.sf2") + " " +
                                ShellQuoted(kDir + "notes.mid");
    ASSERT_EQ(RunCommand(command).status, 0) << command;
    const std::vector<float> ours = Unit(kDir + "bank.dls");
    const std::vector<float> theirs = LeftOf(wav);
    for (const Note& n : kNotes) {
        SCOPED_TRACE(n.program);
        const size_t on = static_cast<size_t>(n.on * kRate), off = static_cast<size_t>(n.off * kRate);
        const size_t end = off + static_cast<size_t>(0.45 * kRate);
        const long a = am::Onset(ours, kRate, on - 2205, off), b = am::Onset(theirs, kRate, on - 2205, off);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_LE(std::labs(a + kPlayerDelay - b), 64) << a << " against " << b;
        // Pitch over 0.4 s of the held note (the sine's vibrato averages out over its two cycles).
        const size_t from = on + static_cast<size_t>(0.3 * kRate), span = static_cast<size_t>(0.4 * kRate);
        EXPECT_LE(std::fabs(Cents(am::Pitch(ours, from, span, kRate), am::Pitch(theirs, from, span, kRate))), 3.0);
        if (n.program != 0) continue;  // the envelope and vibrato of the sine
        const am::Envelope x = am::MeasureEnvelope(ours, kRate, on - 2205, off, end);
        const am::Envelope y = am::MeasureEnvelope(theirs, kRate, on - 2205, off, end);
        ExpectNear(x.attack, y.attack, 0.005, 0.1, "attack");
        ExpectNear(x.decay, y.decay, 0.005, 0.1, "decay");
        ExpectNear(x.release20, y.release20, 0.005, 0.1, "release to -20 dB");
        ExpectNear(x.release40, y.release40, 0.005, 0.1, "release to -40 dB");
        EXPECT_NEAR(x.sustainDb, y.sustainDb, 0.5);
        const double vx = am::VibratoRate(ours, kRate, on + 4410, off), vy = am::VibratoRate(theirs, kRate, on + 4410, off);
        EXPECT_GT(vy, 4.0);
        EXPECT_NEAR(vx, vy, 0.03 * vy);
    }
}

}  // namespace
