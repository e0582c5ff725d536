// The music media handler's table of tune handles under two threads: segment completions arrive on a
// thread of their own while the client's thread jumps in time (stopping, releasing and loading tunes)
// and idles (disposing released handles).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/music/mediahandler/music_media_fixtures.h"

using namespace music_media_test;

TEST(MusicMediaThreads, CompletionsWhileIdleReleasesAndReloads) {
    MusicMovie m({Description(WithEnd(NoteRequestHeader({1})))},
                 {{WithEnd({Note(1, 60, 100, 300), Rest(300)}), 300, 0},
                  {WithEnd({Note(1, 62, 100, 300), Rest(300)}), 300, 0},
                  {WithEnd({Note(1, 64, 100, 300), Rest(300)}), 300, 0}});
    FakeTune* t = m.Player(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    std::atomic<bool> done{false};
    std::atomic<int> completions{0};
    std::thread callbacks([&] {
        while (!done.load()) {
            for (const Segment& s : t->Snapshot()) {
                TuneStatus st{};
                SetStoredPointer(st.bytes, kTSTune, reinterpret_cast<uintptr_t>(s.address));
                if (s.done) s.done(&st, s.refCon);
                ++completions;
            }
            std::this_thread::yield();
        }
    });
    // At least 300 turns, and on until the completion thread has run a while (bounded).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 300 || (completions.load() < 500 && std::chrono::steady_clock::now() < until); ++i) {
        const TimeValue at = (i * 37) % 900;
        SetMovieTimeValue(m.movie, at);
        EXPECT_EQ(MediaTimeChanged(m.mh, at), kErrNone);
        EXPECT_EQ(MediaIdle(m.mh, 0, 0, nullptr, nullptr), kErrNone);
        if (i % 50 == 0) {
            EXPECT_EQ(MediaRateChanged(m.mh, (i / 50) % 2 ? -0x10000 : 0x10000), kErrNone);
        }
    }
    done = true;
    callbacks.join();
    EXPECT_GT(completions.load(), 0);
    // Still playing what it should: the next queue starts from the piece at the time.
    SetMovieTimeValue(m.movie, 0);
    ASSERT_EQ(MediaRateChanged(m.mh, 0x10000), kErrNone);
    EXPECT_EQ(MediaTimeChanged(m.mh, 0), kErrNone);
    ASSERT_FALSE(t->Snapshot().empty());
    EXPECT_EQ(t->Snapshot()[0].tune, WithEnd({Note(1, 60, 100, 300), Rest(300)}));
}
