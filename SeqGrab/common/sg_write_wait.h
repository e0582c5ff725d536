// Waiting for the asynchronous writes of movie data: a thread that needs a write block or slot back
// sleeps on one condition that every write completion wakes, and looks again at least every few
// milliseconds (a completion from a data handler that does not wake it is still seen).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

struct SGWriteWake {
    std::mutex lock;
    std::condition_variable ended;  // a write ended: its block or slot may be free
};

// The process's one wake-up, never destroyed: completions may still run on I/O threads while static
// destructors do.
SGWriteWake& SGWriteWakeState();

inline constexpr std::chrono::milliseconds kSGWriteWaitLongest{5};

// Sleeps until done() holds. done() reads atomics only; it is asked under the wake-up's lock, which
// the completion takes after publishing its result, so no wake-up falls between a look and the sleep.
template <class Done>
void SGWaitForWrites(Done done) {
    SGWriteWake& w = SGWriteWakeState();
    std::unique_lock<std::mutex> hold(w.lock);
    while (!done()) w.ended.wait_for(hold, kSGWriteWaitLongest);
}

// Called by a completion once its result is stored (on any thread).
void SGWakeWriteWaiters();
