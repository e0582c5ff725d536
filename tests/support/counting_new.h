// Counting the allocations a thread makes. A test program that uses these names gets this
// support file's operator new and delete, which forward to malloc and free and count each new
// made while the calling thread's `tCounting` is set. (In the sanitizer tree such a program
// gives up the check that new pairs with delete; every other memory check stays.)
#pragma once

#include <atomic>

namespace counting_new {
extern thread_local bool tCounting;
extern std::atomic<long> gAllocations;
}  // namespace counting_new
