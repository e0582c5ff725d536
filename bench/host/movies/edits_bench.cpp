// Costs of editing a movie's tracks one edit at a time: 10,000 edits appended to a track, or put at
// its start, in a movie of eight tracks. The movie's and the track's durations follow each edit; a
// series of edits should cost in proportion to its length.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/core/fourcc.h"
#include "host/movies/movies.h"

namespace {

constexpr int kEdits = 10000;
constexpr int kTracks = 8;

// A movie of kTracks sound tracks, the first of them edited.
struct EditedMovie {
    Movie movie = NewMovie(0);
    std::vector<Track> tracks;
    EditedMovie() {
        for (int i = 0; i < kTracks; ++i) {
            Track t = NewMovieTrack(movie, 0, 0, 0);
            NewTrackMedia(t, FourCC("soun"), 600, nullptr, 0);
            tracks.push_back(t);
        }
    }
    ~EditedMovie() { DisposeMovie(movie); }
};

// trackStart -1 appends each edit; 0 puts each before the ones there.
void Edits(benchmark::State& state, TimeValue64 trackStart) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            EditedMovie m;
            state.ResumeTiming();
            for (int i = 0; i < kEdits; ++i)
                InsertMediaIntoTrack(m.tracks.front(), trackStart, 0, 10, 0x10000);
            benchmark::DoNotOptimize(GetMovieDuration64(m.movie));
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEdits);
}

void BM_AppendEdits(benchmark::State& state) { Edits(state, -1); }
BENCHMARK(BM_AppendEdits)->Unit(benchmark::kMillisecond);

void BM_InsertEditsAtTheStart(benchmark::State& state) { Edits(state, 0); }
BENCHMARK(BM_InsertEditsAtTheStart)->Unit(benchmark::kMillisecond);

}  // namespace
