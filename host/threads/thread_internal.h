// Host-private links between the thread services and the timer thread.
#pragma once

#include <cstdint>

// A small number for the calling thread, unique for the life of the process.
uint64_t HostThreadNumber();
// True on the host's timer thread (which runs timer and deferred tasks).
bool IsHostTimerThread();
// True when the timer thread is blocked grabbing a framework mutex that the
// calling thread holds: waiting for the timer thread would then never end.
bool HostTimerThreadWaitsOnMutexOfCaller();
