#include "flash/core/engine_alloc.h"

namespace flash {

namespace {
// Every engine allocation passes here. The library is loaded with the programs that use it, never
// opened later, so its thread storage sits in the static block: initial-exec access is one load,
// where the default model of a shared library calls __tls_get_addr on every allocation. The counts
// stay per thread: a test arms the hook and reads the counts on the thread that allocates.
#define ENGINE_TLS [[gnu::tls_model("initial-exec")]] thread_local
ENGINE_TLS long tFailAt = 0;  // allocations left before the one that fails; 0 none
ENGINE_TLS bool tFailAfter = false;
ENGINE_TLS bool tFailing = false;  // set once a failure with andAfter has been reached
ENGINE_TLS uint64_t tAllocations = 0;
ENGINE_TLS int64_t tLiveStrings = 0;
#undef ENGINE_TLS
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
