/*
 * Decides whether calls made on the handler's target would come back to this very instance, so
 * that callers can skip the component call. Selectors are grouped into one array per route, and a
 * route is own only if its whole group resolves to this instance. LearnRoute answers at once when
 * the target is the instance itself; otherwise it consults the cache in the globals, and on a miss
 * has Learn pick the array and AllEndAt resolve it. The cached bits hold for one target and are
 * dropped when another is seen.
 */
#include "media/stmedia/st_routes.h"

#include <initializer_list>

#include "host/components/dispatch.h"
#include "host/interfaces/media_glue.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {
namespace {

// The selectors of each route: every operation the fast path would otherwise call on the target.
constexpr SInt16 kTableQuerySelectors[] = {
    kMediaSTGetSampleDescriptionSelect,
    kMediaSTGetSampleDescriptionCntSelect,
    kMediaSTDecodeTimeToSampleNumSelect,
    kMediaSTSampleNumToDecodeTimeSelect,
    kMediaSTDisplayTimeToSampleNumSelect,
    kMediaSTSampleNumToDisplayTimeSelect,
    kMediaSTSampleNumToNextDisplayTimeSelect,
    kMediaSTDisplayTimeRangeToSampleNumRangeSelect,
    kMediaSTMediaTimeToSampleNumSelect,
    kMediaSTSampleNumToChunkInfoSelect,
    kMediaSTChunkNumToChunkInfoSelect,
    kMediaSTGetChunkOffset64SizeSelect,
    kMediaSTGetChunkOffsetSizeSelect,
    kMediaSTGetSizeOfSamples64Select,
    kMediaSTGetSizeOfSamplesSelect,
    kMediaSTSampleNumToNextDescriptionSelect,
    kMediaSTGetMinMaxOffsetsSelect,
    kMediaSTSampleNumToSyncSamplesSelect,
    kMediaSTSampleNumToPartialSyncSamplesSelect,
    kMediaSTFindFirstKeySampleDecodeTimeSelect,
    kMediaSTFindPreviousCopyBoundarySampleDecodeTimeSelect,
    kMediaSampleIDToSampleNumberSelect,
    kMediaSTGetSampleCountSelect,
    kMediaSTGetTimeBoundariesSelect,
    kMediaSTGetSampleQuantaSelect,
    kMediaSTGetSampleQuantaAdjustmentSelect,
    kMediaSTGetSampleFlagsSelect,
    kMediaMediaDecodeTimeToSampleNumSelect,
};
constexpr SInt16 kCopyMutableTableSelectors[] = {kMediaCopyMutableSampleTableSelect,
                                                 kMediaSTCopyMutableSampleTableSelect};
constexpr SInt16 kSampleReferenceSelectors[] = {kMediaGetSampleReferencesS64Select,
                                                kMediaSTGetSampleReferencesS64Select};
constexpr SInt16 kSampleDataSelectors[] = {kMediaSTGetSampleDataSelect};
constexpr SInt16 kChunkCacheSelectors[] = {kMediaCCGetChunkCacheHandleSelect};
constexpr SInt16 kDecodeTimeSelectors[] = {kMediaSTSampleNumToDecodeTimeSelect};
// The second selector is not among the table queries, so an own kRouteTableQueries does not settle
// this route.
constexpr SInt16 kMediaTimeSelectors[] = {kMediaSTMediaTimeToSampleNumSelect,
                                          kMediaSTSampleNumToMediaTimeSelect};
constexpr SInt16 kSyncSampleSelectors[] = {kMediaSTSampleNumToSyncSamplesSelect,
                                           kMediaSTSampleNumToPartialSyncSamplesSelect,
                                           kMediaSTGetSampleFlagsSelect};

// Resolves the selectors in turn without calling them and stops at the first that ends elsewhere.
// One that cannot be resolved counts the same way, which leaves the caller on the component call.
template <size_t N>
bool AllEndAt(ComponentInstance target, ComponentInstance self, const SInt16 (&selectors)[N]) {
    for (SInt16 selector : selectors) {
        ResolvedComponentCall end;
        if (!ResolveComponentCall(target, selector, &end) || end.instance != self) return false;
    }
    return true;
}

// Expects exactly one route bit: a combination such as 32 | 64 = 96 matches no case and gives
// false.
bool Learn(ComponentInstance target, ComponentInstance self, uint32_t route) {
    switch (route) {
        case kRouteTableQueries:
            return AllEndAt(target, self, kTableQuerySelectors);
        case kRouteCopyMutableTable:
            return AllEndAt(target, self, kCopyMutableTableSelectors);
        case kRouteSampleReferences:
            return AllEndAt(target, self, kSampleReferenceSelectors);
        case kRouteSampleData:
            return AllEndAt(target, self, kSampleDataSelectors);
        case kRouteChunkCache:
            return AllEndAt(target, self, kChunkCacheSelectors);
        case kRouteDecodeTimes:
            return AllEndAt(target, self, kDecodeTimeSelectors);
        case kRouteSyncSamples:
            return AllEndAt(target, self, kSyncSampleSelectors);
        case kRouteMediaTimes:
            return AllEndAt(target, self, kMediaTimeSelectors);
    }
    return false;
}

}  // namespace

bool LearnRoute(STMediaGlobals* g, uint32_t route) {
    const ComponentInstance target = g->refs.target;
    const ComponentInstance self = g->refs.self;
    // No selector needs resolving here, and the cache is left as it was.
    if (target == self) return true;
    STRouteCache& cache = g->routes;
    // Bits learnt for one target say nothing about another, so both words are cleared before the
    // new target is recorded.
    if (cache.target.load(std::memory_order_relaxed) != target) {
        cache.known.store(0, std::memory_order_relaxed);
        cache.own.store(0, std::memory_order_relaxed);
        cache.target.store(target, std::memory_order_relaxed);
    }
    // A known bit without its own bit is a remembered "no". For kRouteSyncSamples (64), if one of
    // its three selectors ends elsewhere, known gains 64 and own does not, so later calls return
    // false without resolving again.
    if (!(cache.known.load(std::memory_order_relaxed) & route)) {
        if (Learn(target, self, route)) cache.own.fetch_or(route, std::memory_order_relaxed);
        cache.known.fetch_or(route, std::memory_order_relaxed);
    }
    return (cache.own.load(std::memory_order_relaxed) & route) != 0;
}

}  // namespace stmedia
