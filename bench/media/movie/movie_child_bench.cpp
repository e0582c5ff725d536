// The movie media handler's child loading: a child (ffmpeg's 2 s movie) loaded into the current
// slot, each time anew, beside opening the same file with the movie toolbox alone; and a reuse (the
// next sample naming the same child), which puts the child's edits back instead of opening it again.
// Goal: a load at most 1.5 times the plain open, a reuse at most 0.1 times a load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/movie/movie_media.h"
#include "tests/support/movie_media_movies.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kChild = std::string(VISTREL_TEST_DATA "/moviemedia/child2s.mov");

struct Parent {
    ScopedTempDir dir;
    Movie movie = nullptr;
    MovieMediaGlobals* g = nullptr;
    Parent() {
        VistrelInitialize();
        VYSetMoviesFollowDataReferences(true);
        std::filesystem::copy_file(kChild, dir.Join("child2s.mov"));
        vistrel::test::MovieMediaSample a, b;
        a.URL(1, "child2s.mov");
        b.URL(1, "child2s.mov").Long(FourCC("prer"), 4);
        vistrel::test::WriteMovieMediaMovie(dir.Join("parent.mov"), {{a.Bytes(), 600}, {b.Bytes(), 600}});
        VYNewMovieFromPath(&movie, dir.Join("parent.mov").c_str(), 0);
        Track t = movie ? GetMovieIndTrackType(movie, 1, kMovieMediaSubType) : nullptr;
        ComponentInstance h = t ? GetMediaHandler(GetTrackMedia(t)) : nullptr;
        g = h ? static_cast<MovieMediaGlobals*>(GetComponentInstanceStorage(h)) : nullptr;
    }
    ~Parent() { DisposeMovie(movie); }
};

void BM_OpenChildAlone(benchmark::State& state) {
    VistrelInitialize();
    for (auto _ : state) {
        Movie m = nullptr;
        if (VYNewMovieFromPath(&m, kChild.c_str(), 0) != kErrNone) state.SkipWithError("open failed");
        DisposeMovie(m);
    }
}
BENCHMARK(BM_OpenChildAlone);

void BM_LoadChildIntoSlot(benchmark::State& state) {
    Parent p;
    if (!p.g) return state.SkipWithError("no parent");
    for (auto _ : state) {
        moviemedia::CloseChildMovie(p.g, p.g->curMovie);
        if (moviemedia::GetMovieAtMediaTime(p.g, 0, 0, 0, nullptr) != kErrNone) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadChildIntoSlot);

void BM_ReuseChild(benchmark::State& state) {
    Parent p;
    if (!p.g || moviemedia::GetMovieAtMediaTime(p.g, 0, 0, 0, nullptr) != kErrNone)
        return state.SkipWithError("no parent");
    TimeValue t = 700;
    for (auto _ : state) {
        if (moviemedia::GetMovieAtMediaTime(p.g, t, 0, 0, nullptr) != kErrNone) state.SkipWithError("reuse failed");
        t = t == 700 ? 0 : 700;
    }
}
BENCHMARK(BM_ReuseChild);

}  // namespace
