// The classic video handler playing 640 x 480 'raw ' 32-bit movies (ffmpeg makes them in a temporary
// folder at start-up; not committed) in real time (on the microsecond clock, which the toolbox gives a
// movie of pictures alone), through the bundle's raw codec, at 60
// and 240 fps: onto a port of the main device (which stands for the screen: frames are scheduled for
// asynchronous display) and into an offscreen world (frames are drawn inside the movies task), the
// movie tasked at each frame's time and sleeping between (VYGetMovieMicrosecondsToNextFrame, at most
// 50 ms).
//
// Counters: "drawn" and "due" (the frames of the played stretch), "stalls" (frames due not drawn),
// "ns_per_frame" (processor time of the play, from the start of the rate to the end, over the frames
// drawn in that time: the first frame is drawn stopped before it, and the preroll's reads of the
// queue's first frames are not in it), and "vs_sequence": that cost over the cost of drawing the same
// frames straight through one decompression sequence into the same destination (the path of vistrel
// decode: each frame read into one reused handle with GetMediaSample and drawn at once), measured in
// the same run (1.0: no overhead). Both sides are the process's processor time (every thread), with
// the same copy codec, frames and destination. The play also sleeps once a frame while it waits for
// its frames, and draws frames read up to a second earlier; "vs_paced_sequence" is the play's cost
// over the same sequence drawing each frame when the microsecond clock reaches its time, sleeping
// once a frame until then, so that both sides pay the waiting alike; "vs_paced_ahead" over that paced
// sequence reading each frame as many frames before its draw as the play's codec memory holds (13),
// so that its draws too read memory filled long before. "faults", "sequence_faults", "paced_faults"
// and "paced_ahead_faults" (minor page faults) and "switches" and "paced_switches" (voluntary context
// switches) are a frame's of the play and the sequences, every thread's. BM_IdleTask: the cost of one movies
// task that has nothing to draw.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/media/video/video_bench_support.h"
#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "media/video/video_media.h"

namespace {

// The same frames drawn one after another through one sequence into `port`; processor seconds. Paced,
// each frame is drawn once the microsecond clock reaches its time from the start, the loop sleeping
// until then as the play's does. Each frame is read (GetMediaSample) `ahead` frames before its draw,
// into a ring of handles: 0 just before it; `events` over the same stretch.
double SequenceSeconds(Movie movie, CGrafPtr port, bool paced, int ahead, int* frames,
                       video_bench::ProcessEvents* events) {
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, FourCC("vide")));
    const UInt64 scale = static_cast<UInt64>(std::max<VYTimeScale>(GetMediaTimeScale(media), 1));
    Handle desc = NewHandle(0);
    struct Read {
        Handle data = nullptr;
        SInt32 size = 0;
        TimeValue time = 0;
    };
    std::vector<Read> ring(static_cast<size_t>(ahead) + 1);
    // Their pages are mapped before the timing, as the play's kept codec memory is.
    constexpr Size kFrameBytes = 640 * 480 * 4;
    for (Read& r : ring) {
        r.data = NewHandle(kFrameBytes);
        if (r.data) std::memset(*r.data, 0, kFrameBytes);
    }
    GetMediaSampleDescription(media, 1, desc);
    ImageSequence seq = 0;
    const double start = ProcessCpuSeconds();
    const video_bench::ProcessEvents before = video_bench::ProcessEvents::Now();
    const UInt64 startMicroseconds = Microseconds();
    *frames = 0;
    const Rect src{0, 0, 480, 640};
    if (DecompressSequenceBegin(&seq, reinterpret_cast<ImageDescriptionHandle>(desc), port, nullptr, &src,
                                nullptr, 0x40, nullptr, 0, 512, nullptr) == kErrNone) {
        TimeValue next = 0;
        int read = 0;
        bool more = true;
        for (int k = 0;; ++k) {
            while (more && read <= k + ahead) {
                Read& r = ring[static_cast<size_t>(read) % ring.size()];
                TimeValue duration = 0;
                more = GetMediaSample(media, r.data, 0, &r.size, next, &r.time, &duration, nullptr, nullptr,
                                      1, nullptr, nullptr) == kErrNone &&
                       duration > 0;
                if (more) {
                    next = r.time + duration;
                    ++read;
                }
            }
            if (read <= k) break;
            Read& r = ring[static_cast<size_t>(k) % ring.size()];
            const UInt64 dueMicroseconds = static_cast<UInt64>(r.time) * 1000000 / scale;
            // One sleep a frame (again only when it woke early).
            for (UInt64 elapsed; paced && (elapsed = Microseconds() - startMicroseconds) < dueMicroseconds;)
                std::this_thread::sleep_for(std::chrono::microseconds(dueMicroseconds - elapsed));
            HLock(r.data);
            DecompressSequenceFrameS(seq, *r.data, r.size, 0, nullptr, nullptr);
            HUnlock(r.data);
            ++*frames;
        }
        CDSequenceEnd(seq);
    }
    const double seconds = ProcessCpuSeconds() - start;
    *events = video_bench::ProcessEvents::Now() - before;
    DisposeHandle(desc);
    for (Read& r : ring)
        DisposeHandle(r.data);
    return seconds;
}

// The ffmpeg-made 640 x 480 'raw ' movie of one second at `fps`, or null with the benchmark
// skipped.
Movie OpenPlayMovie(benchmark::State& state, int fps) {
    const std::string path =
        video_bench::TestMovie(video_bench::TempDir("video-play-bench"), "rawvideo", fps);
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone || !movie) {
        state.SkipWithError("the movie (ffmpeg)");
        return nullptr;
    }
    return movie;
}

// A 32-bit world of the movies' box, its pixels locked.
GWorldPtr NewPlayWorld() {
    const Rect box{0, 0, 480, 640};
    GWorldPtr world = nullptr;
    NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
    if (world) LockPixels(GetGWorldPixMap(world));
    return world;
}

void BM_Play(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    const bool screen = state.range(1) != 0;
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("init");
        return;
    }
    // The classic handler plays 'vide' media while the benchmark runs.
    video_bench::VideMediaHandler classic(kVideo1MediaHandlerRegistration, kVideo2MediaHandlerRegistration);
    Movie movie = OpenPlayMovie(state, fps);
    if (!movie) return;
    GWorldPtr world = nullptr;
    CGrafPtr port = nullptr;
    if (screen) {
        port = CreateNewPort();
    } else {
        world = NewPlayWorld();
        port = world;
    }
    int drawn = 0, timedDrawn = 0, due = fps, sequenceFrames = 0, pacedFrames = 0, aheadFrames = 0;
    double playSeconds = 0, sequenceSeconds = 0, pacedSeconds = 0, aheadSeconds = 0;
    video_bench::ProcessEvents playEvents, sequenceEvents, pacedEvents, aheadEvents;
    // The play reads frames into codec memory as far ahead as a sequence's budget holds them.
    const int ahead = static_cast<int>(kCDSequenceCodecMemoryBudget / (640 * 480 * 4));
    for (auto _ : state) {
        const video_bench::PortPlay play = video_bench::PlayIntoPort(movie, port, due);
        playSeconds = play.seconds;
        drawn = play.drawn;
        timedDrawn = play.timedDrawn;
        playEvents = play.events;
        sequenceSeconds = SequenceSeconds(movie, port, false, 0, &sequenceFrames, &sequenceEvents);
        pacedSeconds = SequenceSeconds(movie, port, true, 0, &pacedFrames, &pacedEvents);
        aheadSeconds = SequenceSeconds(movie, port, true, ahead, &aheadFrames, &aheadEvents);
    }
    const double perFrame = timedDrawn > 0 ? playSeconds / timedDrawn : 0;
    const double perSequenceFrame = sequenceFrames > 0 ? sequenceSeconds / sequenceFrames : 0;
    const double perPacedFrame = pacedFrames > 0 ? pacedSeconds / pacedFrames : 0;
    state.counters["drawn"] = drawn;
    state.counters["due"] = due;
    state.counters["stalls"] = std::max(0, due - drawn);
    state.counters["ns_per_frame"] = perFrame * 1e9;
    state.counters["vs_sequence"] = perSequenceFrame > 0 ? perFrame / perSequenceFrame : 0;
    state.counters["vs_paced_sequence"] = perPacedFrame > 0 ? perFrame / perPacedFrame : 0;
    const double perAheadFrame = aheadFrames > 0 ? aheadSeconds / aheadFrames : 0;
    state.counters["vs_paced_ahead"] = perAheadFrame > 0 ? perFrame / perAheadFrame : 0;
    // Page faults and voluntary context switches a frame, of the play and of each sequence.
    const auto perFrameOf = [](long n, int frames) {
        return frames > 0 ? static_cast<double>(n) / frames : 0;
    };
    state.counters["faults"] = perFrameOf(playEvents.faults, timedDrawn);
    state.counters["sequence_faults"] = perFrameOf(sequenceEvents.faults, sequenceFrames);
    state.counters["paced_faults"] = perFrameOf(pacedEvents.faults, pacedFrames);
    state.counters["paced_ahead_faults"] = perFrameOf(aheadEvents.faults, aheadFrames);
    state.counters["switches"] = perFrameOf(playEvents.switches, timedDrawn);
    state.counters["paced_switches"] = perFrameOf(pacedEvents.switches, pacedFrames);
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeMovie(movie);
    if (world) DisposeGWorld(world);
    if (screen && port) DisposePort(port);
}

// Idle movies tasks, `n` of them: a function of its own, for callgrind's --toggle-collect.
__attribute__((noinline)) void IdleTasks(Movie movie, int n) {
    for (int i = 0; i < n; ++i)
        MoviesTask(movie, 0);
}

// What a movies task costs when it has nothing to draw: the 60 fps movie plays at rate 1 on the
// hand-stepped clock, held still half-way once the frame there is drawn, so every task finds that
// frame shown and only looks: into the world (screen 0), the movie's time, the base handler's task,
// the sample at the time, the schedule ahead and the synchronous-drawing wait; onto the main
// device's port (screen 1), the asynchronous display's walk of the queue in place of the sample and
// the wait. Counters: "ns_per_task" (processor time) and "drawn" (frames drawn by the timed tasks:
// 0). Instructions: under valgrind --tool=callgrind --toggle-collect='*IdleTasks*' with one filter,
// the total over the tasks run (1000 an iteration).
void BM_IdleTask(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("init");
        return;
    }
    video_bench::VideMediaHandler classic(kVideo1MediaHandlerRegistration, kVideo2MediaHandlerRegistration);
    Movie movie = OpenPlayMovie(state, 60);
    if (!movie) return;
    const bool screen = state.range(0) != 0;
    GWorldPtr world = screen ? nullptr : NewPlayWorld();
    CGrafPtr port = screen ? CreateNewPort() : world;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    auto* g = static_cast<Video1Globals*>(GetComponentInstanceStorage(GetMediaHandler(GetTrackMedia(track))));
    SetMovieGWorld(movie, port, nullptr);
    VYSetMovieHandClock(movie);
    const TimeValue half = GetMovieDuration(movie) / 2;
    SetMovieTimeValue(movie, half);
    PrerollMovie(movie, half, 0x10000);
    SetMovieRate(movie, 0x10000);
    MoviesTask(movie, 0);
    MoviesTask(movie, 0);
    constexpr int kTasks = 1000;
    const UInt32 before = g->framesDrawn.load();
    double seconds = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        IdleTasks(movie, kTasks);
        seconds += ProcessCpuSeconds() - start;
    }
    const double tasks = static_cast<double>(state.iterations()) * kTasks;
    state.counters["ns_per_task"] = tasks > 0 ? seconds / tasks * 1e9 : 0;
    state.counters["drawn"] = g->framesDrawn.load() - before;
    SetMovieRate(movie, 0);
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeMovie(movie);
    if (world) DisposeGWorld(world);
    if (screen && port) DisposePort(port);
}

BENCHMARK(BM_IdleTask)->ArgName("screen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_Play)
    ->ArgNames({"fps", "screen"})
    ->Args({60, 1})
    ->Args({60, 0})
    ->Args({240, 1})
    ->Args({240, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
