// Music playback through the layers above the synthesizer, on a dense song python3-mido writes
// (tests/data/music/make_dense_song.py: three minutes, 16 channels, about 96 notes sounding at once):
// - `vistrel music SONG --wav OUT` (the MIDI importer, the music media handler queueing the tunes on
//   its tune players, the note allocator and the software synthesizer on the hand-stepped device, as
//   fast as it goes) beside `fluidsynth -ni -F OUT -r 44100 -R 0 -C 0` of the same file with the same
//   bank (FluidR3_GM); in turns, the processor time of each process.          target: at least 0.8x
// - the movie's tasks alone over the song's span (the hand clock moved 10 ms a task, no device
//   stepped, so nothing is rendered): this thread's processor time per piece the music media handler
//   queued (QueueWhatever and the tune players' queueing of the piece), reported.
// Reported: voices x real-time factor (96 voices times the song's seconds over our processor seconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kSeconds = 180;
constexpr double kVoices = 96;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_MusicPlay(benchmark::State& state) {
    const std::string tool = BenchToolPath();
    if (tool.empty()) return state.SkipWithError("the vistrel tool is not built");
    if (access(kBank, R_OK) != 0 || RunForOutput("command -v fluidsynth").empty())
        return state.SkipWithError("FluidR3_GM.sf2 or fluidsynth missing");
    const std::string song = BenchScratchPath("music-play", "song.mid");
    const std::string ours = BenchScratchPath("music-play", "ours.wav"), theirs = BenchScratchPath("music-play", "fs.wav");
    RunForOutput("/usr/bin/python3 " VISTREL_TEST_DATA "/music/make_dense_song.py " + song + " 2>&1");
    if (access(song.c_str(), R_OK) != 0) return state.SkipWithError("make_dense_song.py did not run (python3-mido?)");
    const std::string bank(kBank);
    auto a = [&]() {
        return ChildCpuSeconds(tool + " music " + song + " --wav " + ours + " --bank " + bank + " > /dev/null 2>&1");
    };
    auto b = [&]() {
        return ChildCpuSeconds("fluidsynth -ni -F " + theirs + " -r 44100 -R 0 -C 0 " + bank + " " + song +
                               " > /dev/null 2>&1");
    };
    PairedTimes t;
    for (auto _ : state) t = TimePairs(BenchRounds(3), a, b);
    if (!t.ok) return state.SkipWithError("a render failed");

    // The tasks alone, in this process.
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    Handle ref = nullptr;
    Movie movie = nullptr;
    if (VYNewFileURLDataRef(song.c_str(), &ref) != kErrNone ||
        NewMovieFromDataRef(&movie, 0, nullptr, ref, FourCC("url ")) != kErrNone)
        return state.SkipWithError("the import failed");
    DisposeHandle(ref);
    SInt32 pieces = 0;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Media m = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        if (m) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
        if (type == FourCC("musi")) pieces += GetMediaSampleCount(m);
    }
    VYHandClockSetMicros(0);
    VYSetMovieHandClock(movie);
    PrerollMovie(movie, 0, 0x10000);
    SetMovieRate(movie, 0x10000);
    double tasks = 0;
    for (SInt64 us = 0; us <= static_cast<SInt64>((kSeconds + 2) * 1e6); us += 10000) {
        VYHandClockSetMicros(us);
        const double start = ThreadCpuSeconds();
        MoviesTask(movie, 0);
        tasks += ThreadCpuSeconds() - start;
    }
    SetMovieRate(movie, 0);
    DisposeMovie(movie);
    for (const std::string& f : {song, ours, theirs}) std::remove(f.c_str());
    state.counters["vs_fluidsynth"] = t.ratioMedian;
    state.counters["vs_fluidsynth_low"] = t.ratioLow;
    state.counters["vs_fluidsynth_high"] = t.ratioHigh;
    state.counters["ours_s"] = t.aMedian;
    state.counters["fluidsynth_s"] = t.bMedian;
    state.counters["voices_x_realtime"] = kVoices * kSeconds / t.aMedian;
    state.counters["pieces"] = pieces;
    state.counters["task_us_per_piece"] = pieces > 0 ? tasks / pieces * 1e6 : 0;
}
BENCHMARK(BM_MusicPlay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
