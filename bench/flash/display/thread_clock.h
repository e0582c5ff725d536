// The clock the display benchmarks time by: the calling thread's processor time. On a shared
// machine the wall clock also counts the time other processes had the processor.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace flash_bench {

struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadClock, duration>;
    static constexpr bool is_steady = true;
    static time_point now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return time_point(duration(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec));
    }
};

inline double Seconds(ThreadClock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace flash_bench
