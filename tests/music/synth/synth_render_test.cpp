// Sound, against an outside renderer: an atomic instrument of a looped 440 Hz sine ('sowt', root 69,
// knobs: 100 ms attack, 300 ms release) played offline through the software synthesizer and the host's
// DLS synthesizer, beside `fluidsynth -F` of its SF2 twin (tests/data/music/make_atomic_sine.py, whose
// sine samples the instrument is built from): onsets, levels (fluidsynth's gain set to the offline
// rendering's -10 dB), pitch within a cent of the note's and of fluidsynth's, attack and release within
// 5 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/file_manager.h"
#include "host/music/bank_model.h"
#include "tests/music/synth/synth_fixtures.h"
#include "tests/support/audio_measure.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

using namespace synth_test;
namespace am = audio_measure;

namespace {

constexpr double kRate = 44100;
constexpr double kHold = 0.6;
struct Note {
    int key;
    double on;
};
constexpr Note kNotes[] = {{57, 0.1}, {69, 1.1}, {81, 2.1}};
constexpr size_t kFrames = static_cast<size_t>(3.2 * kRate);
// fluidsynth's player applies a MIDI file's event one 64-frame block late.
constexpr long kPlayerDelay = 64;

double Cents(double a, double b) { return 1200 * std::log2(a / b); }

std::string Dir() { return TestDataPath("/music/"); }

// The sine's samples as the SF2 holds them, as 'sowt' bytes.
std::vector<uint8_t> SineFromTheTwin() {
    VYBankRef bank;
    EXPECT_EQ(VYLoadBankFile((Dir() + "atomic_sine.sf2").c_str(), &bank), kErrNone);
    std::vector<uint8_t> bytes;
    if (!bank || bank->waves.size() != 1) return bytes;
    const VYBankWave& w = bank->waves[0];
    EXPECT_EQ(w.frames, 2205u);
    bytes.resize(2 * w.frames);
    for (uint32_t i = 0; i < w.frames; ++i) StoreLE16(bytes.data() + 2 * i, static_cast<uint16_t>(w.samples[i]));
    return bytes;
}

// The notes through the software synthesizer, offline at 44.1 kHz, mono 16-bit, as floats.
std::vector<float> Ours() {
    Synth s;
    FSSpec bank{};  // the twin as the unit's bank file, so that no bigger bank is loaded
    std::strncpy(bank.parentPath, Dir().c_str(), sizeof bank.parentPath - 1);
    bank.name[0] = static_cast<uint8_t>(std::strlen("atomic_sine.sf2"));
    std::memcpy(bank.name + 1, "atomic_sine.sf2", bank.name[0]);
    EXPECT_EQ(MusicSetProperty(s.ci, 1003, 0, 0, &bank, sizeof bank), kErrNone);
    std::vector<float> out;
    auto proc = [](Ptr data, SInt32 bytes, RefConType refCon) -> VYStatus {
        auto* o = reinterpret_cast<std::vector<float>*>(refCon);
        for (SInt32 i = 0; i + 1 < bytes; i += 2) {
            int16_t v;
            std::memcpy(&v, data + i, 2);
            o->push_back(v / 32768.0f);
        }
        return kErrNone;
    };
    UInt32 channels = 1;
    UnsignedFixed rate = 44100u << 16;
    UInt16 size = 16;
    EXPECT_EQ(MusicStartOffline(s.ci, &channels, &rate, &size, proc, reinterpret_cast<RefConType>(&out)), kErrNone);
    Instrument ins;
    ins.tone = Tone(0, 1, FourCC("ss  "), "Sine");
    ins.knobs = {{music::kAIKnobAttackTime, 100}, {music::kAIKnobReleaseTime, 300}};
    Range r;
    r.samples = 2205;
    r.loopStart = 0;
    r.loopEnd = 2205;
    r.pitchNormal = 69;
    ins.ranges = {r};
    ins.data = {SineFromTheTwin()};
    VYAtomContainer c = Build(ins);
    HLock(c);
    EXPECT_EQ(MusicSetPartAtomicInstrument(s.ci, 1, *c, 0), kErrNone);
    VYDisposeAtomContainer(c);
    for (const Note& n : kNotes) {
        EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, static_cast<SInt32>(std::lround(n.on * kRate))), kErrNone);
        EXPECT_EQ(MusicPlayNote(s.ci, 1, n.key, 100), kErrNone);
        EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, static_cast<SInt32>(std::lround((n.on + kHold) * kRate))), kErrNone);
        EXPECT_EQ(MusicPlayNote(s.ci, 1, n.key, 0), kErrNone);
    }
    EXPECT_EQ(MusicSetOfflineTimeTo(s.ci, static_cast<SInt32>(kFrames)), kErrNone);
    return out;
}

std::vector<float> Theirs() {
    ScopedTempDir dir;
    const std::string wav = dir.Join("fluidsynth.wav");
    const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(wav) + " -r 44100 -R 0 -C 0 -g 0.316228 " +
                                ShellQuoted(Dir() + "atomic_sine.sf2") + " " + ShellQuoted(Dir() + "atomic_sine.mid");
    EXPECT_EQ(RunCommand(command).status, 0) << command;
    const ToolRun run =
        RunCommand("ffmpeg -v error -i " + ShellQuoted(wav) + " -af " + ShellQuoted("pan=mono|c0=c0") + " -f f32le -");
    std::vector<float> v(run.out.size() / 4);
    std::memcpy(v.data(), run.out.data(), v.size() * 4);
    v.resize(std::max(v.size(), kFrames));
    return v;
}

// Seconds from `off` until the 10 ms RMS falls `db` below its level over the 10 ms before `off` (a window
// long enough for the lowest note's periods).
double ReleaseTime(const std::vector<float>& x, size_t off, double db) {
    const size_t w = static_cast<size_t>(0.010 * kRate), hop = static_cast<size_t>(0.001 * kRate);
    auto rms = [&](size_t from) {
        double sum = 0;
        for (size_t i = from; i < from + w && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(w));
    };
    const double level = rms(off - w) * std::pow(10.0, -db / 20);
    for (size_t t = off; t + w < x.size(); t += hop)
        if (rms(t) < level) return static_cast<double>(t - off) / kRate;
    return -1;
}

void ExpectWithin(double got, double want, double seconds, const char* what) {
    EXPECT_LE(std::fabs(got - want), seconds) << what << ": " << got << " against " << want;
}

}  // namespace

TEST(SoftSynthRender, AnAtomicInstrumentPlaysAsFluidsynthPlaysItsTwin) {
    const std::vector<float> ours = Ours();
    ASSERT_EQ(ours.size(), kFrames);
    const std::vector<float> theirs = Theirs();
    for (const Note& n : kNotes) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.on * kRate));
        const auto off = static_cast<size_t>(std::lround((n.on + kHold) * kRate));
        const size_t end = std::min(kFrames, off + static_cast<size_t>(0.35 * kRate));
        const long a = am::Onset(ours, kRate, on - 2205, off), b = am::Onset(theirs, kRate, on - 2205, off);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_LE(std::labs(a - static_cast<long>(on)), 64 + static_cast<long>(0.01 * kRate)) << a;
        EXPECT_LE(std::labs(a + kPlayerDelay - b), 64) << a << " against " << b;
        const size_t from = on + static_cast<size_t>(0.15 * kRate), span = static_cast<size_t>(0.4 * kRate);
        const double want = 440.0 * std::pow(2.0, (n.key - 69) / 12.0);
        const double pa = am::Pitch(ours, from, span, kRate), pb = am::Pitch(theirs, from, span, kRate);
        EXPECT_LE(std::fabs(Cents(pa, want)), 1.0) << pa;
        EXPECT_LE(std::fabs(Cents(pa, pb)), 1.0) << pa << " against " << pb;
        auto rms = [&](const std::vector<float>& v) {
            double sum = 0;
            for (size_t i = from; i < from + span; ++i) sum += static_cast<double>(v[i]) * v[i];
            return std::sqrt(sum / static_cast<double>(span));
        };
        EXPECT_NEAR(20 * std::log10(rms(ours) / rms(theirs)), 0.0, 0.5) << rms(ours) << " against " << rms(theirs);
        const am::Envelope x = am::MeasureEnvelope(ours, kRate, on - 2205, off, end);
        const am::Envelope y = am::MeasureEnvelope(theirs, kRate, on - 2205, off, end);
        ExpectWithin(x.attack, y.attack, 0.005, "attack");
        const double r20 = ReleaseTime(ours, off, 20), r40 = ReleaseTime(ours, off, 40);
        ExpectWithin(r20, ReleaseTime(theirs, off + kPlayerDelay, 20), 0.005, "release to -20 dB");
        ExpectWithin(r40, ReleaseTime(theirs, off + kPlayerDelay, 40), 0.005, "release to -40 dB");
        EXPECT_GT(r20, 0.02);
        // The attack rises over the knob's 100 ms: its -3 dB point is past 60 ms and before 100 ms.
        EXPECT_GT(x.attack, 0.060);
        EXPECT_LT(x.attack, 0.100);
    }
}
