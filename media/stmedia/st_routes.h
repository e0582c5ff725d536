// Routes of the calls the sample-table base makes on its own operations. The base makes every
// such call on its target, so a derived handler that takes an operation over is heard. When the
// target is a derived handler that only passes an operation on (its table leaves the selector
// to its base), the call comes back to the base's own routine unchanged, and the base may call
// that routine itself: the component manager tells where a call would end without making it
// (ResolveComponentCall), and the answer is kept per route until the target changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/components/components.h"

struct STMediaGlobals;

namespace stmedia {

// Each route is a group of selectors that one fast path relies on together; a route is own
// when every one of its selectors, called on the target, ends at this instance.
enum STRoute : uint32_t {
    // The sample-table queries (times, samples, chunks, sizes, offsets, sync samples, sample
    // descriptions and flags): own means the table may be read directly.
    kRouteTableQueries = 1u << 0,
    // Copying runs into host mutable sample tables (MediaCopyMutableSampleTable and the
    // sample-table form it calls).
    kRouteCopyMutableTable = 1u << 1,
    // Sample references (MediaGetSampleReferencesS64 and the sample-table form).
    kRouteSampleReferences = 1u << 2,
    // Copying cached chunk bytes (MediaSTGetSampleData).
    kRouteSampleData = 1u << 3,
    // Looking up loaded chunks (MediaCCGetChunkCacheHandle).
    kRouteChunkCache = 1u << 4,
    // A sample's decode time, duration and display offset (MediaSTSampleNumToDecodeTime): own
    // means the time runs may be read from the table even when other queries are taken over.
    kRouteDecodeTimes = 1u << 5,
    // A sample's sync and partial-sync neighbours and its flags (MediaSTSampleNumToSyncSamples,
    // MediaSTSampleNumToPartialSyncSamples, MediaSTGetSampleFlags): own means the sync tables and
    // the dependency bytes may be read from the table even when other queries are taken over.
    kRouteSyncSamples = 1u << 6,
    // The 32-bit time lookups (MediaSTMediaTimeToSampleNum, MediaSTSampleNumToMediaTime): own
    // means the public time calls may answer with them without a call on the target, even when
    // other queries are taken over.
    kRouteMediaTimes = 1u << 7,
};

struct STRouteCache {
    std::atomic<ComponentInstance> target{nullptr};  // the target the bits were learnt for
    std::atomic<uint32_t> known{0};
    std::atomic<uint32_t> own{0};
};

// Whether every selector of `route`, called on the handler's target, reaches this instance's
// own routine, asked of the component manager and kept in the cache (RouteIsOwn, in
// stmedia_globals.h, answers from the cache when it can).
bool LearnRoute(STMediaGlobals* g, uint32_t route);

}  // namespace stmedia
