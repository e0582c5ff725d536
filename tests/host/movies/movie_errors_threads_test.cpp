// The movie error list from several threads at once: every report against a thread's own target
// is kept in its order, none is lost to another thread's reports or clears, and a list stops at
// its bound.
#include "host/movies/movie_errors.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(MovieErrorsThreads, ReportsPerTargetFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kReports = 200;  // below the bound
    std::vector<int> targets(kThreads);
    int shared = 0;
    VYClearMovieErrors(&shared);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            VYClearMovieErrors(&targets[t]);
            for (int i = 0; i < kReports; ++i) {
                EXPECT_EQ(VYAddMovieError(0, &targets[t], -(i + 1), 0), kErrNone);
                VYAddMovieError(0, &shared, -t, 0);
                if (i % 50 == 0) (void)VYCopyMovieErrors(&shared);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<VYStatus> got = VYCopyMovieErrors(&targets[t]);
        ASSERT_EQ(got.size(), size_t(kReports));
        for (int i = 0; i < kReports; ++i) EXPECT_EQ(got[i], -(i + 1));
        VYClearMovieErrors(&targets[t]);
        EXPECT_TRUE(VYCopyMovieErrors(&targets[t]).empty());
    }
    EXPECT_EQ(VYCopyMovieErrors(&shared).size(), kMaxMovieErrorsPerTarget);  // 1600 reports, bounded
    VYClearMovieErrors(&shared);
    EXPECT_EQ(VYAddMovieError(0, nullptr, -1, 0), kErrParam);
}

}  // namespace
