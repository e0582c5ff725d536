// Costs of the memory manager's and the movie toolbox's bookkeeping as video and sound
// threads see it: allocating and disposing a block, asking whether a handle or pointer is
// live, and checking a movie, track or token, from one thread and from eight at once.
// Times are wall-clock per operation on each thread: flat from 1 to 8 threads means the
// bookkeeping does not serialise the threads.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

constexpr int kPerThread = 256;  // blocks each thread keeps live and checks in turn

// Live blocks and movies that other parts of a player would hold, so the registries are
// not nearly empty while measured. Made once, never disposed.
struct Background {
    std::vector<Handle> handles;
    std::vector<Ptr> ptrs;
    std::vector<Movie> movies;
    Background() {
        for (int i = 0; i < 20000; ++i) {
            handles.push_back(NewHandle(32));
            ptrs.push_back(NewPtr(32));
        }
        for (int i = 0; i < 64; ++i) {
            Movie m = NewMovie(0);
            Track t = NewMovieTrack(m, 0, 0, 0);
            NewTrackMedia(t, FourCC("soun"), 44100, nullptr, 0);
            movies.push_back(m);
        }
    }
};
const Background& background() {
    static const Background* b = new Background;
    return *b;
}

void BM_NewDisposeHandle(benchmark::State& state) {
    background();
    for (auto _ : state) {
        Handle h = NewHandle(64);
        benchmark::DoNotOptimize(h);
        DisposeHandle(h);
    }
}
BENCHMARK(BM_NewDisposeHandle)->UseRealTime()->Threads(1)->Threads(8);

void BM_NewDisposePtr(benchmark::State& state) {
    background();
    for (auto _ : state) {
        Ptr p = NewPtr(64);
        benchmark::DoNotOptimize(p);
        DisposePtr(p);
    }
}
BENCHMARK(BM_NewDisposePtr)->UseRealTime()->Threads(1)->Threads(8);

// A frame's worth of blocks made, then disposed in the order made, as a decoder's
// per-frame buffers are: the registry sees runs of inserts and removals, not one block.
void BM_NewDisposeHandleBatch(benchmark::State& state) {
    background();
    std::vector<Handle> hs(kPerThread);
    for (auto _ : state) {
        for (Handle& h : hs)
            h = NewHandle(64);
        for (Handle h : hs)
            DisposeHandle(h);
    }
    state.SetItemsProcessed(state.iterations() * kPerThread);
}
BENCHMARK(BM_NewDisposeHandleBatch)->UseRealTime()->Threads(1)->Threads(8);

void BM_IsValidHandle(benchmark::State& state) {
    background();
    std::vector<Handle> hs;
    for (int i = 0; i < kPerThread; ++i)
        hs.push_back(NewHandle(16));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsValidHandle(hs[i]));
        i = (i + 1) % hs.size();
    }
    for (Handle h : hs)
        DisposeHandle(h);
}
BENCHMARK(BM_IsValidHandle)->UseRealTime()->Threads(1)->Threads(8);

void BM_IsValidPtr(benchmark::State& state) {
    background();
    std::vector<Ptr> ps;
    for (int i = 0; i < kPerThread; ++i)
        ps.push_back(NewPtr(16));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(IsValidPtr(ps[i]));
        i = (i + 1) % ps.size();
    }
    for (Ptr p : ps)
        DisposePtr(p);
}
BENCHMARK(BM_IsValidPtr)->UseRealTime()->Threads(1)->Threads(8);

// GetHandleSize: a call that trusts its handle only after the registry agrees.
void BM_GetHandleSize(benchmark::State& state) {
    background();
    std::vector<Handle> hs;
    for (int i = 0; i < kPerThread; ++i)
        hs.push_back(NewHandle(16));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetHandleSize(hs[i]));
        i = (i + 1) % hs.size();
    }
    for (Handle h : hs)
        DisposeHandle(h);
}
BENCHMARK(BM_GetHandleSize)->UseRealTime()->Threads(1)->Threads(8);

// The movie toolbox's object check: every call on a movie, track or media first asks
// whether the object is live (here through GetMovieTimeScale).
void BM_MovieObjectCheck(benchmark::State& state) {
    const Background& b = background();
    const size_t n = b.movies.size();
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        Movie m = b.movies[i % n];
        benchmark::DoNotOptimize(GetMovieTimeScale(m));
        i = i + 1;
    }
}
BENCHMARK(BM_MovieObjectCheck)->UseRealTime()->Threads(1)->Threads(8);

// The token round trip of the movie-complete record and the idle loop: an object's token,
// and a token turned back into its object.
void BM_MovieTokenRoundTrip(benchmark::State& state) {
    const Background& b = background();
    const size_t n = b.movies.size();
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        Track t = GetMovieIndTrack(b.movies[i % n], 1);
        benchmark::DoNotOptimize(VYTrackFromToken(VYGetTrackToken(t)));
        benchmark::DoNotOptimize(VYMovieFromToken(VYGetMovieToken(b.movies[i % n])));
        i = i + 1;
    }
}
BENCHMARK(BM_MovieTokenRoundTrip)->UseRealTime()->Threads(1)->Threads(8);

}  // namespace
