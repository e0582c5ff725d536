// A time-slaved 640 x 480 child played through its parent's movie track (the parent's idle: the
// slots followed, the child's time slaved and its frame drawn into the parent's world) beside the
// same child alone drawn at the same times into a world of its own. Goal: at most 1.1 times the
// child alone. The child is made by ffmpeg (testsrc2, Motion-JPEG, 2 s at 10 frames a second) when
// the benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr TimeValue kSecond = 600;
constexpr int kFrames = 20;

struct Fixture {
    ScopedTempDir dir;
    bool ok = false;
    Fixture() {
        VistrelInitialize();
        VYSetMoviesFollowDataReferences(true);
        const std::string child = dir.Join("child.mov");
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=10 -t 2 -c:v mjpeg "
                                 "-q:v 5 -f mov '" + child + "'";
        if (std::system(make.c_str()) != 0) return;
        vistrel::test::MovieMediaSample s;
        s.URL(1, "child.mov").Byte(FourCC("slti"), 1);
        ok = vistrel::test::WriteMovieMediaMovie(dir.Join("parent.mov"), {{s.Bytes(), 2 * kSecond}}, 640, 480);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_ChildAlone(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) return state.SkipWithError("no child (ffmpeg)");
    Movie m = nullptr;
    VYNewMovieFromPath(&m, f.dir.Join("child.mov").c_str(), 0);
    const Rect box{0, 0, 480, 640};
    GWorldPtr world = nullptr;
    NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
    SetMovieGWorld(m, world, nullptr);
    SetMovieBox(m, &box);
    const VYTimeScale scale = GetMovieTimeScale(m);
    int i = 0;
    for (auto _ : state) {
        SetMovieTimeValue(m, static_cast<TimeValue>(scale * (i % kFrames) / 10));
        TaskMovie(m);
        ++i;
    }
    DisposeMovie(m);
    DisposeGWorld(world);
}
BENCHMARK(BM_ChildAlone);

void BM_ChildThroughParent(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) return state.SkipWithError("no child (ffmpeg)");
    Movie parent = nullptr;
    VYNewMovieFromPath(&parent, f.dir.Join("parent.mov").c_str(), 0);
    Track track = GetMovieIndTrackType(parent, 1, kMovieMediaSubType);
    ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
    const Rect box{0, 0, 480, 640};
    GWorldPtr world = nullptr;
    NewGWorld(&world, 32, &box, nullptr, nullptr, 0);
    SetMovieGWorld(parent, world, nullptr);
    int i = 0;
    for (auto _ : state) {
        const TimeValue t = kSecond * (i % kFrames) / 10;
        SetMovieTimeValue(parent, t);
        TimeRecord now{};
        GetMovieTime(parent, &now);
        SInt32 out = 0;
        MediaIdle(h, TrackTimeToMediaTime(t, track), 0, &out, &now);
        ++i;
    }
    SetMovieGWorld(parent, nullptr, nullptr);
    DisposeMovie(parent);
    DisposeGWorld(world);
}
BENCHMARK(BM_ChildThroughParent);

}  // namespace
