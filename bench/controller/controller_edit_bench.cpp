// Editing through the standard controller against the same movie toolbox calls made directly: 10 s
// of a one-minute 'raw ' movie cut at 20 s and pasted back at 40 s (goal: at most 1.1 times the
// direct calls; each side's pair of edits is undone through the edit state it took, so every round
// starts from the same movie). Beside it, ffmpeg's stream copies making the same two pieces (the
// movie without the stretch, as two copies -t and -ss, and the stretch, -ss -t), reported. The movie
// is made by ffmpeg (testsrc2, 32 x 24, 30 frames a second, 60 s) when the program starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_editing.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"

namespace {

struct Fixture {
    std::string dir, path;
    bool ok = false;
    Fixture() {
        VistrelInitialize();
        char pattern[] = "/tmp/controller_edit_bench_XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/raw60s.mov";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x24:rate=30 -t 60 "
                                 "-c:v rawvideo -pix_fmt rgb24 -f mov '" + path + "'";
        ok = std::system(make.c_str()) == 0;
    }
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

struct Opened {
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    VYTimeScale scale = 0;
    Opened() {
        if (!Shared().ok || VYNewMovieFromPath(&movie, Shared().path.c_str(), 0) != kErrNone) return;
        scale = GetMovieTimeScale(movie);
        const Rect box{0, 0, 24, 32};
        mc = NewMovieController(movie, &box, kMCCreateNotVisible);
        if (mc) MCEnableEditing(mc, true);
    }
    ~Opened() {
        if (mc) DisposeMovieController(mc);
        if (movie) DisposeMovie(movie);
    }
    TimeRecord At(TimeValue seconds) const { return TimeRecord{Int64ToWide(seconds * scale), scale, nullptr}; }
};

// Through the controller: select, cut, go to 40 s, paste.
bool ThroughController(Opened& o) {
    TimeRecord start = o.At(20), length = o.At(10), to = o.At(40);
    MCDoAction(o.mc, kMCActionSetSelectionBegin, &start);
    MCDoAction(o.mc, kMCActionSetSelectionDuration, &length);
    Movie cut = nullptr;
    if (MCCut(o.mc, &cut) != kErrNone || !cut) return false;
    MCDoAction(o.mc, kMCActionGoToTime, &to);
    const bool pasted = MCPaste(o.mc, cut) == kErrNone;
    DisposeMovie(cut);
    return pasted && GetMovieDuration(o.movie) == 60 * o.scale;
}

// The same toolbox calls made directly: an edit state for undo before each edit, the selection, cut,
// time, paste.
bool Direct(Opened& o, MovieEditState* state) {
    DisposeMovieEditState(*state);
    *state = NewMovieEditState(o.movie);
    SetMovieSelection(o.movie, 20 * o.scale, 10 * o.scale);
    Movie cut = CutMovieSelection(o.movie);
    if (!cut) return false;
    SetMovieTimeValue(o.movie, 40 * o.scale);
    SetMovieSelection(o.movie, 40 * o.scale, 0);
    DisposeMovieEditState(*state);
    *state = NewMovieEditState(o.movie);
    const bool pasted = PasteMovieSelection(o.movie, cut) == kErrNone;
    DisposeMovie(cut);
    return pasted && GetMovieDuration(o.movie) == 60 * o.scale;
}

void BM_CutAndPasteThroughControllerVsDirect(benchmark::State& state) {
    Opened a, b;
    if (!a.mc || !b.movie) return state.SkipWithError("no movie (ffmpeg)");
    // Each side's pair of edits is put back through a state of the movie as opened, inside the timing
    // of both sides alike, so that every round edits the same movie.
    MovieEditState originalA = NewMovieEditState(a.movie), originalB = NewMovieEditState(b.movie);
    MovieEditState held = nullptr;
    for (auto _ : state) {
        const PairedTimes t = TimeCallPairs(
            BenchRounds(7),
            [&] {
                const bool ok = ThroughController(a);
                UseMovieEditState(a.movie, originalA);
                return ok;
            },
            [&] {
                const bool ok = Direct(b, &held);
                UseMovieEditState(b.movie, originalB);
                return ok;
            });
        if (!t.ok) return state.SkipWithError("an edit failed");
        ReportPairs(state, t, "direct", 0);
    }
    DisposeMovieEditState(held);
    DisposeMovieEditState(originalA);
    DisposeMovieEditState(originalB);
}
BENCHMARK(BM_CutAndPasteThroughControllerVsDirect)->Iterations(1)->Unit(benchmark::kMicrosecond);

// ffmpeg making the same pieces: 0-20 s, 30-60 s (the movie without the stretch) and 20-30 s (the
// stretch), three stream copies, their wall time together.
void BM_FfmpegStreamCopiesOfThePieces(benchmark::State& state) {
    if (!Shared().ok) return state.SkipWithError("no movie (ffmpeg)");
    const std::string in = "'" + Shared().path + "'", out = "'" + Shared().dir + "/piece.mov'";
    const std::string copy = "ffmpeg -nostdin -v error -y ";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int failed = std::system((copy + "-i " + in + " -t 20 -c copy " + out).c_str()) |
                           std::system((copy + "-ss 30 -i " + in + " -c copy " + out).c_str()) |
                           std::system((copy + "-ss 20 -i " + in + " -t 10 -c copy " + out).c_str());
        if (failed) return state.SkipWithError("ffmpeg failed");
        state.counters["ffmpeg_ms"] = SecondsSince(start) * 1000;
    }
}
BENCHMARK(BM_FfmpegStreamCopiesOfThePieces)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
