// The Flash engine's one allocation function. Every engine string, table and record the
// engine makes comes through here, so a test can make the Nth allocation on its thread fail
// and check that the operation does nothing and keeps the previous state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace flash {

// True when an allocation of `bytes` may go ahead on this thread; false when the test hook has
// chosen it to fail. Counts the request either way.
bool EngineMayAllocate(size_t bytes);

// A new object, or null when the allocation fails (the hook or the heap).
template <class T, class... Args>
T* EngineNew(Args&&... args) {
    if (!EngineMayAllocate(sizeof(T))) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

// A new value-initialised array of n elements, or null; released with delete[].
template <class T>
T* EngineNewArray(size_t n) {
    if (n > SIZE_MAX / sizeof(T) || !EngineMayAllocate(n * sizeof(T))) return nullptr;
    return new (std::nothrow) T[n]();
}

// ---- The test hook (per thread; the engine runs on its player's thread) ----

// The nth allocation asked from now on this thread fails (1: the next one); with `andAfter`
// every one after it fails too. 0 turns failures off.
void EngineFailAllocation(long nth, bool andAfter = false);
// Allocations asked on this thread since it started (failed ones included).
uint64_t EngineAllocationCount();
// Engine strings made on this thread less those freed with FreeStr (leak checks in tests).
int64_t EngineLiveStrings();

// For the string functions: counts a string made or freed.
void EngineCountString(int delta);

}  // namespace flash
