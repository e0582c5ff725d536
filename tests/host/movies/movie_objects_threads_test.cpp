// The movie toolbox's table of live objects and their tokens under eight threads: movies
// made, checked, turned into tokens and back, and disposed on other threads than the one
// that made them, while token lookups run against objects being disposed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/movies/movies.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 24;
constexpr int kRounds = 4;

struct Made {
    Movie movie = nullptr;
    Track track = nullptr;
    Media media = nullptr;
    UInt32 movieToken = 0, trackToken = 0, mediaToken = 0;
    VYTimeScale scale = 0;
    bool disposed = false;
};

// Whether every view of one object agrees that it is live (or that it is gone).
bool looksLive(const Made& m) {
    return VYMovieFromToken(m.movieToken) == m.movie && VYTrackFromToken(m.trackToken) == m.track &&
           VYMediaFromToken(m.mediaToken) == m.media && GetMovieTimeScale(m.movie) == m.scale &&
           VYGetTrackToken(m.track) == m.trackToken && VYGetMediaToken(m.media) == m.mediaToken;
}
bool looksGone(const Made& m) {
    return !VYMovieFromToken(m.movieToken) && !VYTrackFromToken(m.trackToken) &&
           !VYMediaFromToken(m.mediaToken) && GetMovieTimeScale(m.movie) == 0 &&
           VYGetMovieToken(m.movie) == 0 && VYGetTrackToken(m.track) == 0 && VYGetMediaToken(m.media) == 0;
}

TEST(MovieObjectsThreads, ObjectsAndTokensLiveAndDieTogetherOnEveryThread) {
    std::vector<std::vector<Made>> made(kThreads, std::vector<Made>(kPerThread));
    std::barrier sync(kThreads);
    std::atomic<int> failures{0};
    auto fail = [&] { failures.fetch_add(1, std::memory_order_relaxed); };

    auto worker = [&](int me) {
        const int next = (me + 1) % kThreads;
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPerThread; ++i) {
                Made& m = made[me][i];
                m = Made{};
                m.movie = NewMovie(0);
                m.scale = 1000 * (me + 1) + i;
                SetMovieTimeScale(m.movie, m.scale);
                m.track = NewMovieTrack(m.movie, 0, 0, 0);
                m.media = NewTrackMedia(m.track, FourCC("vide"), 600, nullptr, 0);
                m.movieToken = VYGetMovieToken(m.movie);
                m.trackToken = VYGetTrackToken(m.track);
                m.mediaToken = VYGetMediaToken(m.media);
                if (!m.media || !m.movieToken || !m.trackToken || !m.mediaToken) fail();
            }
            sync.arrive_and_wait();

            // Every thread sees every object; a token names its own kind only.
            for (const auto& row : made)
                for (const Made& m : row) {
                    if (!looksLive(m)) fail();
                    if (VYMovieFromToken(m.trackToken) || VYTrackFromToken(m.mediaToken) ||
                        VYMediaFromToken(m.movieToken))
                        fail();
                }
            if (me == 0) {  // tokens made at once on eight threads are all distinct
                std::vector<UInt32> tokens;
                for (const auto& row : made)
                    for (const Made& m : row)
                        tokens.insert(tokens.end(), {m.movieToken, m.trackToken, m.mediaToken});
                std::sort(tokens.begin(), tokens.end());
                if (std::adjacent_find(tokens.begin(), tokens.end()) != tokens.end()) fail();
            }
            sync.arrive_and_wait();

            // Dispose part of the next thread's movies while looking up tokens of objects
            // that other threads are disposing: a lookup never touches the object, and the
            // movies nobody disposes this round stay found.
            for (int i = 0; i < kPerThread; ++i) {
                Made& theirs = made[next][i];
                if ((i + round) % 2 == 0) {
                    DisposeMovie(theirs.movie);
                    theirs.disposed = true;
                }
                for (const auto& row : made)
                    for (int j = 0; j < kPerThread; ++j) {
                        const bool kept = (j + round) % 2 != 0;
                        Movie found = VYMovieFromToken(row[j].movieToken);
                        if (kept ? found != row[j].movie : found && found != row[j].movie) fail();
                    }
            }
            sync.arrive_and_wait();

            // Nothing is made now: every disposed object is refused by pointer and by token
            // on every thread, and every kept one is still whole.
            for (const auto& row : made)
                for (const Made& m : row)
                    if (m.disposed ? !looksGone(m) : !looksLive(m)) fail();
            sync.arrive_and_wait();

            for (Made& m : made[me])
                if (!m.disposed) DisposeMovie(m.movie);
            sync.arrive_and_wait();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
