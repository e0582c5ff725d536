// `vistrel music FILE.mid --wav`: the imported movie's music track played through the music media
// handler, its tune player and the software synthesizer (FluidR3_GM) on the hand-stepped device, beside
// `fluidsynth -F` of the same file (python3-mido wrote it, volume and expression set): onsets within 64
// frames plus one step once the synthesizer's latency is allowed for, pitch within 3 cents on the
// sustained notes and levels within 1.5 dB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_flatten.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"
#include "tests/support/audio_measure.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace am = audio_measure;

namespace {

constexpr double kRate = 44100;
constexpr long kPlayerDelay = 64;  // fluidsynth's player applies a file's event one 64-frame block late
constexpr long kStep = 256;        // the tool's step: an event lands at the step after its time
constexpr long kLatency = 512;     // the real-time synthesizer lands what it is sent one latency late
const char* const kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

struct Sounded {
    int key, onMs, offMs;
};
// tests/data/music/make_tune_midi.py's notes.
const Sounded kSounded[] = {{60, 200, 800}, {67, 1000, 1600}, {64, 2000, 2400}, {72, 2800, 3500}};

std::vector<float> Left(const std::string& wav) {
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

}  // namespace

// With the default bank at 44100 Hz, and with --bank on a device --device-rate sets to 22050 Hz:
// tests/data/music/bank.sf2 (whose sine and saw are programs 0 and 1) playing notes.mid
// (tests/data/music/make_midi.py: the sine at key 69 from 0.1 s to 1.1 s, the saw at key 60 from 1.6 s
// to 2.4 s).
TEST(MusicMediaSound, AMidiFilePlaysAsFluidsynthPlaysIt) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("fluidsynth") && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2, fluidsynth or ffmpeg missing (scripts/setup-deps.sh installs them)");
    struct Case {
        std::string midi, bank;
        double rate;
        std::string options;
        std::vector<Sounded> notes;
        // The file sets volume and expression, which the two players default apart: else only the notes'
        // levels relative to the first note's are compared.
        bool levels;
    };
    const std::string testBank = TestDataPath("/music/bank.sf2");
    const Case cases[] = {
        {TestDataPath("/music/tune_notes.mid"), kBank, 44100, "", {std::begin(kSounded), std::end(kSounded)}, true},
        {TestDataPath("/music/notes.mid"), testBank, 22050, " --device-rate 22050 --bank " + ShellQuoted(testBank),
         {{69, 100, 1100}, {60, 1600, 2400}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ScopedTempDir dir;
        const std::string& midi = c.midi;
        const std::string ours = dir.Join("ours.wav"), theirs = dir.Join("theirs.wav");
        const ToolRun run = RunVistrel("music " + ShellQuoted(midi) + " --wav " + ShellQuoted(ours) + c.options, true);
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string command = "fluidsynth -ni -q -F " + ShellQuoted(theirs) + " -r " +
                                    std::to_string(static_cast<int>(c.rate)) + " -R 0 -C 0 -g 1.0 " +
                                    ShellQuoted(c.bank) + " " + ShellQuoted(midi);
        ASSERT_EQ(RunCommand(command).status, 0) << command;
        const double rate = c.rate;
        const long latency = std::lround(kLatency * rate / kRate);  // the synthesizer's latency is a time
        const std::vector<float> a = Left(ours), b = Left(theirs);
        const auto length = static_cast<size_t>((c.notes.back().offMs + 500) * rate / 1000);
        ASSERT_GE(a.size(), length);
        ASSERT_GE(b.size(), length);
        std::vector<double> gains;  // each note's level against fluidsynth's, in dB
        for (const Sounded& n : c.notes) {
            SCOPED_TRACE(n.key);
            const auto on = static_cast<size_t>(std::lround(n.onMs * rate / 1000));
            const auto off = static_cast<size_t>(std::lround(n.offMs * rate / 1000));
            const long oa = am::Onset(a, rate, on, off + latency + kStep), ob = am::Onset(b, rate, on, off);
            ASSERT_GE(oa, 0);
            ASSERT_GE(ob, 0);
            const long late = oa - latency - (ob - kPlayerDelay);
            EXPECT_GE(late, -64) << oa << " against " << ob;
            EXPECT_LE(late, 64 + kStep) << oa << " against " << ob;
            const size_t from = on + static_cast<size_t>(0.1 * rate), span = static_cast<size_t>(0.25 * rate);
            const size_t theirsFrom = static_cast<size_t>(static_cast<long>(from) + (ob - oa));
            const double pa = am::Pitch(a, from, span, rate), pb = am::Pitch(b, theirsFrom, span, rate);
            EXPECT_LE(std::fabs(1200 * std::log2(pa / pb)), 3.0) << pa << " against " << pb;
            const double ra = Rms(a, from, span), rb = Rms(b, theirsFrom, span);
            gains.push_back(20 * std::log10(ra / rb));
            EXPECT_NEAR(gains.back(), c.levels ? 0.0 : gains.front(), 1.5) << ra << " against " << rb;
        }
    }
}

// The same file beside `timidity -Ow` with its soundfont set to the same bank: onsets within 10 ms once
// our synthesizer's latency is allowed for, pitch within 5 cents on the sustained notes.
TEST(MusicMediaSound, AMidiFilePlaysAsTimidityPlaysIt) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("timidity") && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2, timidity or ffmpeg missing (scripts/setup-deps.sh installs them)");
    ScopedTempDir dir;
    const std::string midi = TestDataPath("/music/tune_notes.mid");
    const std::string ours = dir.Join("ours.wav"), theirs = dir.Join("theirs.wav"), cfg = dir.Join("timidity.cfg");
    {
        FILE* f = std::fopen(cfg.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "soundfont %s\n", kBank);
        std::fclose(f);
    }
    const ToolRun run = RunVistrel("music " + ShellQuoted(midi) + " --wav " + ShellQuoted(ours), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string command = "timidity -idq -c " + ShellQuoted(cfg) + " -Ow -s 44100 -o " + ShellQuoted(theirs) +
                                " " + ShellQuoted(midi) + " >/dev/null 2>&1";
    ASSERT_EQ(RunCommand(command).status, 0) << command;
    const std::vector<float> a = Left(ours), b = Left(theirs);
    ASSERT_GE(a.size(), static_cast<size_t>(4.4 * kRate));
    ASSERT_GE(b.size(), static_cast<size_t>(4.4 * kRate));
    const long tolerance = std::lround(0.010 * kRate);
    for (const Sounded& n : kSounded) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.onMs * kRate / 1000));
        const auto off = static_cast<size_t>(std::lround(n.offMs * kRate / 1000));
        const long oa = am::Onset(a, kRate, on, off + kLatency + kStep), ob = am::Onset(b, kRate, on, off);
        ASSERT_GE(oa, 0);
        ASSERT_GE(ob, 0);
        EXPECT_LE(std::labs(oa - kLatency - ob), tolerance) << oa << " against " << ob;
        // The whole sustain, so that a vibrato's cycles average out.
        const size_t from = on + static_cast<size_t>(0.1 * kRate), span = off - from;
        const size_t theirsFrom = static_cast<size_t>(static_cast<long>(from) + (ob - oa));
        const double pa = am::Pitch(a, from, span, kRate), pb = am::Pitch(b, theirsFrom, span, kRate);
        EXPECT_LE(std::fabs(1200 * std::log2(pa / pb)), 5.0) << pa << " against " << pb;
    }
}

// vistrel play plays a MIDI file's music track into its own stepped device as vistrel music does: with
// the same step the same frames, over the movie's span (vistrel music adds a second); a device of the
// default 4096-frame buffer lands each note within that buffer of them.
TEST(MusicMediaSound, VistrelPlayPlaysTheMusicTrack) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2 or ffmpeg missing (scripts/setup-deps.sh installs them)");
    ScopedTempDir dir;
    const std::string midi = TestDataPath("/music/tune_notes.mid");
    const std::string music = dir.Join("music.wav"), stepped = dir.Join("stepped.wav"), buffered = dir.Join("buffered.wav");
    ASSERT_EQ(RunVistrel("music " + ShellQuoted(midi) + " --wav " + ShellQuoted(music), true).status, 0);
    ToolRun run = RunVistrel("play " + ShellQuoted(midi) + " --wav " + ShellQuoted(stepped) + " --device-buffer 256", true);
    ASSERT_EQ(run.status, 0) << run.out;
    run = RunVistrel("play " + ShellQuoted(midi) + " --wav " + ShellQuoted(buffered), true);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<float> m = Left(music), p = Left(stepped), q = Left(buffered);
    ASSERT_EQ(p.size(), static_cast<size_t>(4.5 * kRate)) << "the movie's span";
    ASSERT_EQ(q.size(), p.size());
    ASSERT_GE(m.size(), p.size());
    size_t differ = 0;
    for (size_t i = 0; i < p.size(); ++i) differ += p[i] != m[i];
    EXPECT_EQ(differ, 0u);
    for (const Sounded& n : kSounded) {
        SCOPED_TRACE(n.key);
        const auto on = static_cast<size_t>(std::lround(n.onMs * kRate / 1000));
        const auto off = static_cast<size_t>(std::lround(n.offMs * kRate / 1000));
        const long om = am::Onset(m, kRate, on, off), oq = am::Onset(q, kRate, on, off + 4096);
        ASSERT_GE(om, 0);
        ASSERT_GE(oq, 0);
        EXPECT_LE(std::labs(oq - om), 4096) << oq << " against " << om;
    }
}

// A movie holding both a sound and a music track: the music of tune_notes.mid (imported) and, from 6 s, one second of a 1 kHz tone whose samples were added in memory, flattened into one file.
// vistrel play mixes both into its device: before the tone its frames are vistrel music's of the same
// movie, from the tone on those of the movie played with its music track disabled, and the tone is there.
TEST(MusicMediaSound, VistrelPlayPlaysSoundAndMusicTogether) {
    REQUIRE_OR_SKIP(access(kBank, R_OK) == 0 && ProgramOnPath("ffmpeg"),
                    "FluidR3_GM.sf2 or ffmpeg missing (scripts/setup-deps.sh installs them)");
    ScopedTempDir dir;
    const std::string both = dir.Join("both.mov"), sound = dir.Join("sound.mov");
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // A movie made here (which may use memory references): the imported music, then the sound.
    Movie movie = NewMovie(0);
    ASSERT_TRUE(movie);
    {
        Handle midi = nullptr;
        Movie imported = nullptr;
        ASSERT_EQ(VYNewFileURLDataRef(TestDataPath("/music/tune_notes.mid").c_str(), &midi), kErrNone);
        ASSERT_EQ(NewMovieFromDataRef(&imported, 0, nullptr, midi, FourCC("url ")), kErrNone);
        ASSERT_EQ(InsertMovieSegment(imported, movie, 0, GetMovieDuration(imported), 0), kErrNone);
        DisposeMovie(imported);
        DisposeHandle(midi);
    }
    constexpr double kToneAt = 6;
    {
        Handle samples = NewHandle(0);
        Handle ref = NewHandleClear(sizeof(Handle));
        StoreBE64(reinterpret_cast<uint8_t*>(*ref), reinterpret_cast<uintptr_t>(samples));
        Track track = NewMovieTrack(movie, 0, 0, 0x100);
        Media media = NewTrackMedia(track, FourCC("soun"), 44100, ref, FourCC("hndl"));
        ASSERT_TRUE(media) << GetMoviesError();
        Handle desc = NewHandleClear(36);  // 'twos', one channel of 16 bits at 44100 Hz
        auto* d = reinterpret_cast<uint8_t*>(*desc);
        StoreBE32(d, 36);
        StoreBE32(d + 4, FourCC("twos"));
        StoreBE16(d + 14, 1);
        StoreBE16(d + 24, 1);
        StoreBE16(d + 26, 16);
        StoreBE32(d + 32, 44100u << 16);
        std::vector<uint8_t> pcm(44100 * 2);
        for (size_t i = 0; i < 44100; ++i)
            StoreBE16(&pcm[2 * i], static_cast<uint16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 44100.0))));
        Handle h = nullptr;
        ASSERT_EQ(PtrToHand(pcm.data(), &h, static_cast<Size>(pcm.size())), kErrNone);
        ASSERT_EQ(BeginMediaEdits(media), kErrNone);
        ASSERT_EQ(AddMediaSample(media, h, 0, static_cast<UInt32>(pcm.size()), 1, desc, 44100, 0, nullptr), kErrNone);
        ASSERT_EQ(EndMediaEdits(media), kErrNone);
        const TimeValue at = static_cast<TimeValue>(kToneAt * GetMovieTimeScale(movie));
        ASSERT_EQ(InsertMediaIntoTrack(track, at, 0, GetMediaDuration(media), 0x10000), kErrNone);
        for (const auto& [path, musicOn] : {std::pair{both, true}, std::pair{sound, false}}) {
            SetTrackEnabled(GetMovieIndTrackType(movie, 1, FourCC("musi")), musicOn);
            Handle out = nullptr;
            ASSERT_EQ(VYNewFileURLDataRef(path.c_str(), &out), kErrNone);
            Movie flat = FlattenMovieDataToDataRef(movie, kFlattenForceMovieResourceBeforeMovieData, out, FourCC("url "),
                                                   0, -1, kCreateMovieStorageDeleteCurrent);
            EXPECT_TRUE(flat) << GetMoviesError();
            DisposeMovie(flat);
            DisposeHandle(out);
        }
        for (Handle x : {h, desc, ref}) DisposeHandle(x);
        DisposeMovie(movie);
        DisposeHandle(samples);
    }
    const std::string played = dir.Join("played.wav"), music = dir.Join("music.wav"), alone = dir.Join("alone.wav");
    for (const auto& [line, wav] : {std::pair{"play " + ShellQuoted(both) + " --device-buffer 256 --wav ", played},
                                    std::pair{"music " + ShellQuoted(both) + " --wav ", music},
                                    std::pair{"play " + ShellQuoted(sound) + " --device-buffer 256 --wav ", alone}}) {
        const ToolRun run = RunVistrel(line + ShellQuoted(wav), true);
        ASSERT_EQ(run.status, 0) << line << run.out;
    }
    const std::vector<float> p = Left(played), m = Left(music), a = Left(alone);
    const auto tone = static_cast<size_t>(kToneAt * kRate);
    ASSERT_EQ(p.size(), static_cast<size_t>((kToneAt + 1) * kRate)) << "the movie's span";
    ASSERT_EQ(a.size(), p.size());
    ASSERT_GE(m.size(), tone);
    size_t musicDiffer = 0, soundDiffer = 0;
    for (size_t i = 0; i < tone; ++i) musicDiffer += p[i] != m[i];
    for (size_t i = tone; i < p.size(); ++i) soundDiffer += p[i] != a[i];
    EXPECT_EQ(musicDiffer, 0u);
    EXPECT_EQ(soundDiffer, 0u);
    EXPECT_GT(Rms(p, static_cast<size_t>(0.3 * kRate), static_cast<size_t>(0.4 * kRate)), 0.01) << "the first note";
    EXPECT_LT(Rms(m, tone, static_cast<size_t>(kRate)), 1e-4) << "the music has ended before the tone";
    EXPECT_NEAR(Rms(p, tone + 4410, 35280), 8000 / 32768.0 / std::sqrt(2.0), 0.02) << "the tone";
}

TEST(MusicMediaSound, FilesTheToolRefuses) {
    ScopedTempDir dir;
    const std::string out = dir.Join("out.wav");
    struct Case {
        std::string args;
        int status;
    };
    const Case cases[] = {
        {"music " + ShellQuoted(dir.Join("missing.mid")) + " --wav " + ShellQuoted(out), 1},
        {"music " + ShellQuoted(TestDataPath("/movies/avc_aac.mov")) + " --wav " + ShellQuoted(out), 1},
        {"music " + ShellQuoted(TestDataPath("/music/tune_notes.mid")) + " --wav " + ShellQuoted(out) + " --rate 0", 2},
        {"music " + ShellQuoted(TestDataPath("/music/tune_notes.mid")) + " --wav " + ShellQuoted(out) + " --step 0", 2},
        {"music " + ShellQuoted(TestDataPath("/music/tune_notes.mid")) + " --wav " + ShellQuoted(out) +
             " --device-rate 5", 2},
        {"music " + ShellQuoted(TestDataPath("/music/tune_notes.mid")) + " --wav " + ShellQuoted(out) + " --bank " +
             ShellQuoted(dir.Join("missing.sf2")), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun run = RunVistrel(c.args, true);
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}
