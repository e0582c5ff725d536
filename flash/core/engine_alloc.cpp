#include "flash/core/engine_alloc.h"

namespace flash {

namespace {
thread_local long tFailAt = 0;       // allocations left before the one that fails; 0 none
thread_local bool tFailAfter = false;
thread_local bool tFailing = false;  // set once a failure with andAfter has been reached
thread_local uint64_t tAllocations = 0;
thread_local int64_t tLiveStrings = 0;
}  // namespace

bool EngineMayAllocate(size_t) {
    ++tAllocations;
    if (tFailing) return false;
    if (tFailAt > 0 && --tFailAt == 0) {
        tFailing = tFailAfter;
        return false;
    }
    return true;
}

void EngineFailAllocation(long nth, bool andAfter) {
    tFailAt = nth > 0 ? nth : 0;
    tFailAfter = nth > 0 && andAfter;
    tFailing = false;
}

uint64_t EngineAllocationCount() {
    return tAllocations;
}

int64_t EngineLiveStrings() {
    return tLiveStrings;
}

void EngineCountString(int delta) {
    tLiveStrings += delta;
}

}  // namespace flash
