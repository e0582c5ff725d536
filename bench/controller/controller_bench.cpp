// The standard movie controller's costs, each beside its anchor. (1) MCIdle on a playing movie
// against MoviesTask alone, both stepping the hand clock a frame at a time (goal: at most 1.2
// times MoviesTask; no outside player can be driven frame by frame, so the anchor is the toolbox
// itself). (2) One action through a filter and a notification procedure against a bare component
// call on the same controller (reported). (3) A whole play of a 300-frame 'raw ' movie through the
// controller on the hand clock beside ffmpeg's single-thread decode of the same frames (reported).
// The movie is made by ffmpeg (testsrc2, 64 x 48, 30 frames a second, 10 s) when the program starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/timebase/timebase.h"

namespace {

constexpr SInt64 kFrameMicros = 1000000 / 30;
constexpr int kFrames = 300;

struct Fixture {
    std::string dir, path;
    bool ok = false;
    Fixture() {
        VistrelInitialize();
        char pattern[] = "/tmp/controller_bench_XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/raw300.mov";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=64x48:rate=30 -frames:v 300 "
                                 "-c:v rawvideo -pix_fmt argb -f mov '" + path + "'";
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

struct Played {
    Movie movie = nullptr;
    ComponentInstance mc = nullptr;
    GWorldPtr world = nullptr;
    explicit Played(bool controlled) {
        Fixture& f = Shared();
        if (!f.ok || VYNewMovieFromPath(&movie, f.path.c_str(), 0) != kErrNone) return;
        const Rect box{0, 0, 48, 64};
        NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
        SetMovieGWorld(movie, world, nullptr);
        VYHandClockSetMicros(0);
        VYSetMovieHandClock(movie);
        if (controlled) {
            mc = NewMovieController(movie, &box, kMCCreateNotVisible);
            MCDoAction(mc, kMCActionSetLooping, reinterpret_cast<void*>(1));
            MCDoAction(mc, kMCActionPlay, reinterpret_cast<void*>(0x10000));
        } else {
            SetMovieRate(movie, 0x10000);
        }
    }
    ~Played() {
        if (mc) DisposeMovieController(mc);
        if (movie) DisposeMovie(movie);
        if (world) DisposeGWorld(world);
    }
};

void BM_MoviesTaskAlone(benchmark::State& state) {
    Played p(false);
    if (!p.movie) return state.SkipWithError("no movie (ffmpeg)");
    const TimeValue duration = GetMovieDuration(p.movie);
    for (auto _ : state) {
        VYHandClockAdvance(kFrameMicros);
        MoviesTask(p.movie, 0);
        if (GetMovieTime(p.movie, nullptr) >= duration) SetMovieTimeValue(p.movie, 0);
    }
    state.counters["rate"] = GetMovieRate(p.movie) / 65536.0;
}
BENCHMARK(BM_MoviesTaskAlone);

void BM_MCIdleOnPlayingMovie(benchmark::State& state) {
    Played p(true);
    if (!p.mc) return state.SkipWithError("no controller");
    const TimeValue duration = GetMovieDuration(p.movie);
    for (auto _ : state) {
        VYHandClockAdvance(kFrameMicros);
        MCIdle(p.mc);
        if (GetMovieTime(p.movie, nullptr) >= duration) SetMovieTimeValue(p.movie, 0);
    }
    state.counters["rate"] = GetMovieRate(p.movie) / 65536.0;  // 1: it played throughout
}
BENCHMARK(BM_MCIdleOnPlayingMovie);

Boolean PassingFilter(ComponentInstance, SInt16, void*, RefConType) {
    return false;
}
void Listening(ComponentInstance, SInt16, void*, UInt32, UInt32* add, RefConType) {
    *add = 0;
}

void BM_BareComponentCall(benchmark::State& state) {
    Played p(true);
    if (!p.mc) return state.SkipWithError("no controller");
    for (auto _ : state)
        benchmark::DoNotOptimize(MCCountMovies(p.mc));
}
BENCHMARK(BM_BareComponentCall);

void BM_ActionThroughFilterAndNotification(benchmark::State& state) {
    Played p(true);
    if (!p.mc) return state.SkipWithError("no controller");
    MCSetActionFilterWithRefCon(p.mc, PassingFilter, 0);
    MCActionNotificationRecord record{0, Listening, 0, kMCNotifyBefore | kMCNotifyAfter};
    MCDoAction(p.mc, kMCActionAddActionNotification, &record);
    Fixed rate = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(MCDoAction(p.mc, kMCActionGetPlayRate, &rate));
}
BENCHMARK(BM_ActionThroughFilterAndNotification);

// One whole play (rewound, played at the normal rate to its end a frame at a time), in seconds.
double OnePlay() {
    Played p(true);
    if (!p.mc) return -1;
    MCDoAction(p.mc, kMCActionSetLooping, nullptr);
    MCDoAction(p.mc, kMCActionPlay, nullptr);
    SetMovieTimeValue(p.movie, 0);
    const double start = ProcessCpuSeconds();
    MCDoAction(p.mc, kMCActionPlay, reinterpret_cast<void*>(0x10000));
    for (int i = 0; i < kFrames + 30 && GetMovieRate(p.movie) != 0; ++i) {
        VYHandClockAdvance(kFrameMicros);
        VYTimeBaseClockMoved();
        MCIdle(p.mc);
    }
    return ProcessCpuSeconds() - start;
}

void BM_WholePlayThroughController(benchmark::State& state) {
    if (!Shared().ok) return state.SkipWithError("no movie (ffmpeg)");
    for (auto _ : state) {
        const AgainstFfmpeg t =
            TimeAgainstFfmpeg(BenchRounds(5), OnePlay, "-threads 1 -i '" + Shared().path + "'");
        if (t.failed) return state.SkipWithError("the play failed");
        ReportAgainstFfmpeg(state, t, kFrames, "fps");
    }
}
BENCHMARK(BM_WholePlayThroughController)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
