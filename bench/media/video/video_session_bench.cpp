// The second video handler playing 640 x 480 movies through a decompression session into a
// pixel-buffer visual context on the microsecond clock, at 60 and 240 fps, the movie tasked about
// once a millisecond and the context pulled at every task. The movies are 'png ' (ffmpeg makes them
// in a temporary folder at start-up; not committed): 'raw ' media cannot go to a visual context.
//
// Counters: "shown" (distinct frames the context handed out) and "due" (the frames of the second
// played), "skips" (half-second skips the handler made short of the movie's end), "ns_per_frame" (processor
// time of the play over the frames shown) and "vs_video1": that cost over the classic handler's per frame for
// the same movie played into an offscreen world in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "bench/media/video/video_bench_support.h"
#include "bench/support/bench_support.h"
#include "bench/support/visual_frames.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/media_types.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movie_visual_context.h"
#include "host/movies/movies.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "host/visual/visual_context.h"
#include "media/video/video_media.h"

namespace {

using visual_bench::ArgbContext;

// The classic handler's play of the movie into a world: processor seconds per frame drawn.
double Video1SecondsPerFrame(const std::string& path, int due) {
    video_bench::VideMediaHandler classic(kVideo1MediaHandlerRegistration, kVideo2MediaHandlerRegistration);
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone || !movie) return 0;
    const Rect box{0, 0, 480, 640};
    GWorldPtr world = nullptr;
    NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
    LockPixels(GetGWorldPixMap(world));
    const video_bench::PortPlay play = video_bench::PlayIntoPort(movie, world, due);
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeMovie(movie);
    DisposeGWorld(world);
    return play.drawn > 0 ? play.seconds / play.drawn : 0;
}

void BM_PlayIntoContext(benchmark::State& state) {
    const int fps = static_cast<int>(state.range(0));
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("init");
        return;
    }
    const std::string path = video_bench::TestMovie(video_bench::TempDir("video-session-bench"), "png", fps);
    const double video1 = Video1SecondsPerFrame(path, fps);
    int shown = 0, skips = 0;
    double seconds = 0;
    {
        Movie movie = nullptr;
        if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone || !movie) {
            state.SkipWithError("the movie (ffmpeg)");
            return;
        }
        Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
        auto* g =
            static_cast<Video2Globals*>(GetComponentInstanceStorage(GetMediaHandler(GetTrackMedia(track))));
        VYVisualContextRef context = ArgbContext();
        for (auto _ : state) {
            if (SetMovieVisualContext(movie, context) != kErrNone) {
                state.SkipWithError("visual context");
                break;
            }
            SetMovieTimeValue(movie, 0);
            MoviesTask(movie, 0);
            PrerollMovie(movie, 0, 0x10000);
            const double cpu = ProcessCpuSeconds();
            SetMovieRate(movie, 0x10000);
            const TimeValue end = GetMovieDuration(movie);
            FWImageBufferRef last = nullptr;
            bool skipping = false;
            while (GetMovieTime(movie, nullptr) < end) {
                MoviesTask(movie, 0);
                // A skip that stops at the segment's end (the last frames are all queued) is none.
                if (g->skippingAhead && !skipping && g->skipTarget != g->activeSegmentEnd) ++skips;
                skipping = g->skippingAhead;
                const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(VYGetCurrentHostTime());
                FWImageBufferRef image = nullptr;
                if (VYVisualContextCopyImageForTime(context, nullptr, &ts, &image) == kErrNone && image) {
                    if (image != last) ++shown;
                    FWBufferRelease(last);
                    last = image;
                }
                VYMLYieldCPUTime(1);
            }
            FWBufferRelease(last);
            SetMovieRate(movie, 0);
            seconds = ProcessCpuSeconds() - cpu;
            SetMovieVisualContext(movie, nullptr);
        }
        DisposeMovie(movie);
        VYVisualContextRelease(context);
    }
    shown = std::min(shown, fps);
    const double perFrame = shown > 0 ? seconds / shown : 0;
    state.counters["shown"] = shown;
    state.counters["due"] = fps;
    state.counters["skips"] = skips;
    state.counters["ns_per_frame"] = perFrame * 1e9;
    state.counters["vs_video1"] = video1 > 0 ? perFrame / video1 : 0;
}

BENCHMARK(BM_PlayIntoContext)
    ->ArgNames({"fps"})
    ->Arg(60)
    ->Arg(240)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
