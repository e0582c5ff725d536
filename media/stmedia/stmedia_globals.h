// The sample-table base media handler ('mhlr'/'mhlr'/'brnk'): its instance record and the
// routines its selector table names.
//
// The fields the data-reference routines share (the instance itself, the target, movie, track,
// media, the enabled, provisional and don't-set-reference flags, the data-handler description
// and name, and the container) live in the embedded STDataRefContext, so both halves of the
// handler read one copy of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/atoms/atoms.h"
#include "host/atoms/xml_list.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/component_properties.h"
#include "host/components/components.h"
#include "host/core/types.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_routes.h"
#include "media/stmedia/st_run_cursor.h"
#include "media/stmedia/st_sample_table.h"

struct STMediaGlobals {
    STDataRefContext refs;  // self, target, movie, track, media, dataHandlerInfo, dataHandlerName,
                            // dataRefProvisional, enabled, dontSetDataRef, dataRefContainer
    VYTimeScale timeScale;
    UInt8 movieComplete;
    UInt8 editing;
    ComponentInstance sampleTableOwner;  // 0 = own table
    Media clonedFrom;
    Handle sampleTable;
    Handle chunkCache;
    SInt32 loadedFirstChunk;
    SInt32 loadedLastChunk;
    SInt32 firstEmptiedChunk;
    SInt32 lastEmptiedChunk;
    SInt32 chunkHeaderSize;
    void* chunkReadProc;
    RefConType chunkReadRefCon;
    SInt32 movieCompleteInfo;
    SInt64 mediaDuration;
    SInt64 displayStart;
    SInt64 displayEnd;
    SInt64 leastDisplayOffset;
    SInt64 greatestDisplayOffset;
    SInt64 compositionShift;
    UInt8 hasDisplayOffsets;
    UInt8 displayBoundsKnown;
    SInt16 loadDirection;
    SInt16 okToUsePools;
    SInt32 preferredChunkSize;
    SInt32 maxChunkSize;
    UInt8 osAllowsTempMemChunks;
    UInt8 tempMemChunks;
    UInt8 chunkCacheStale;
    Handle propertyAtoms;  // atom container
    VYListRef listRoot;
    VYListElementRef listRootElement;
    SInt32 dependentCount;
    Handle dependents;  // ComponentInstance[0..dependentCount], element 0 unused
    UInt8 locked;
    SInt32 lockedError;
    SInt32 dataSizeDuration;
    SInt64 decodeDataSize;
    SInt16 trackOffsetV;
    SInt16 trackOffsetH;
    void* timeTableScratch;  // pointer block
    SInt32 objectToken;
    VYComponentPropertyListenersRef propertyListeners;  // made on first use
    BKDataRef cachedPropertyObject;                     // the property list, built once
    BKDictionaryRef interfaceDictionary;
    // Strings answered without passing ownership ('frmt', 'kind' and the four audio texts): each
    // stays valid until the same property is asked again or the handler closes.
    const void* heldStrings[6];
    SInt32 threadMode;
    SInt32 networkTimeout;
    UInt8 hasNetworkTimeout;
    UInt8 persistentCache;
    VYSecurityPolicy securityPolicy;
    // Which calls on the handler's own operations reach its own routines through the target
    // (st_routes.h), learnt for the target named here.
    stmedia::STRouteCache routes;
    // Moves on with every call the handler answers other than the read-only queries of its
    // samples (stmedia_component.cpp): what was learnt from the table under one count holds
    // while the count stays.
    std::atomic<uint64_t> tableGeneration{1};
    // The run of samples the last read described from the handler's own table (st_retrieval).
    stmedia::STRunCursor runCursor;
    // The data handler the last read from the handler's own table went to, beside the run.
    STKnownDataHandler readHandler;
};

namespace stmedia {
// Whether every selector of `route`, called on the target, reaches this instance's own routine:
// always so when the handler is its own target, else as learnt for the current target.
inline bool RouteIsOwn(STMediaGlobals* g, uint32_t route) {
    const ComponentInstance target = g->refs.target;
    if (target == g->refs.self) return true;
    const STRouteCache& cache = g->routes;
    if (cache.target.load(std::memory_order_relaxed) == target &&
        (cache.known.load(std::memory_order_relaxed) & route))
        return (cache.own.load(std::memory_order_relaxed) & route) != 0;
    return LearnRoute(g, route);
}
}  // namespace stmedia

inline constexpr UInt32 kSTMediaVersion = 0x0004001A;

// Tells every media that shares this media's table (in list order) of a change.
void STMediaSyncDependents(STMediaGlobals* g, OSType kind, const void* record);

// Its registration, in the bundle's list (bundle/components.cpp).
extern const ComponentRegistration kSTMediaRegistration;
VYStatus STMediaComponentDispatch(ComponentParameters* params, void* storage);

// ---- Sample-table query rows (stmedia_queries.cpp) ----
// Each answers from the media's own table; a media that uses another's table never reaches
// them (the dispatcher passes those selectors on to the owner).
namespace stmedia {
VYStatus GetSampleDescriptionCount(STMediaGlobals* g, SInt32* count);
VYStatus GetSampleDescription(STMediaGlobals* g, SInt32 index, Handle description);
VYStatus GetSampleCount(STMediaGlobals* g, SInt32* count);
VYStatus SampleNumToMediaTime(STMediaGlobals* g, SInt32 sample, TimeValue* time, TimeValue* duration);
VYStatus MediaTimeToSampleNum(STMediaGlobals* g, TimeValue time, SInt32* sample, TimeValue* sampleTime,
                                     TimeValue* duration);
VYStatus SetSampleDescription(STMediaGlobals* g, SInt32 index, Handle description);
VYStatus SetSampleID(STMediaGlobals* g, UInt32 sample, UInt32 id);
VYStatus GetSampleID(STMediaGlobals* g, UInt32 sample, UInt32* id);
VYStatus SampleIDToSampleNumber(STMediaGlobals* g, UInt32 id, UInt32* sample);
VYStatus SampleNumToDecodeTime(STMediaGlobals* g, SInt32 sample, SInt64* decodeTime, SInt64* duration);
VYStatus DecodeTimeToSampleNum(STMediaGlobals* g, const SInt64* decodeTime, SInt32* sample,
                                      SInt64* sampleTime, SInt64* duration);
VYStatus SampleNumToDisplayTime(STMediaGlobals* g, SInt32 sample, SInt64* displayTime,
                                       SInt64* displayDuration);
VYStatus DisplayTimeToSampleNum(STMediaGlobals* g, const SInt64* displayTime, SInt32* sample,
                                            SInt64* sampleTime, SInt64* displayDuration);

VYStatus STNewSampleTable(STMediaGlobals* g, Handle* table);
VYStatus STDisposeSampleTable(STMediaGlobals* g, Handle table);
VYStatus STGetNumChunks(STMediaGlobals* g, UInt32* count);
VYStatus STMediaTimeToSampleNum(STMediaGlobals* g, SInt32 time, STSampleTimeInfo32* info);
VYStatus STSampleNumToMediaTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo32* info);
VYStatus STSampleNumToChunkInfo(STMediaGlobals* g, UInt32 sample, STChunkInfo* info);
VYStatus STChunkNumToChunkInfo(STMediaGlobals* g, UInt32 chunk, STChunkInfo* info);
VYStatus STSampleNumToSyncSamples(STMediaGlobals* g, UInt32 sample, Boolean forward, UInt32* previous,
                                         UInt32* next, UInt16* isSync);
VYStatus STNumSyncSamples(STMediaGlobals* g, UInt32* count);
VYStatus STSampleNumToNextDescription(STMediaGlobals* g, UInt32 sample, UInt32 description,
                                             Boolean forward, UInt32* next);
VYStatus STGetSampleDescriptionCnt(STMediaGlobals* g, UInt32* count);
VYStatus STGetSampleDescription(STMediaGlobals* g, UInt32 index, Handle* description);
VYStatus STGetSampleCount(STMediaGlobals* g, UInt32* count);
VYStatus STGetSizeOfSamples(STMediaGlobals* g, UInt32 first, UInt32 count, UInt32* size);
VYStatus STGetChunkOffsetSize(STMediaGlobals* g, UInt32 chunk, UInt32* size, UInt32* offset);
VYStatus STMaxSamplesBetweenKeyFrames(STMediaGlobals* g, UInt32* count);
VYStatus STGetMinMaxOffsets(STMediaGlobals* g, UInt32 dataRefIndex, SInt64* least,
                                   SInt64* greatestEnd);
VYStatus STSampleNumToShadowSyncs(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                         UInt16* isShadowed, UInt32* shadowSync, UInt32* previous,
                                         UInt32* next);
VYStatus STSetSampleDescription(STMediaGlobals* g, UInt32 index, Handle description);
VYStatus STGetSampleQuanta(STMediaGlobals* g, SInt32 time, UInt32* quanta);
VYStatus STAdjustSizeOfSamples(STMediaGlobals* g, UInt32 first, UInt32 count, UInt32 size,
                                      UInt32* outSize);
VYStatus STGetSizeOfSamples64(STMediaGlobals* g, UInt32 first, UInt32 count, SInt64* size);
VYStatus STGetChunkOffset64Size(STMediaGlobals* g, UInt32 chunk, UInt32* size, SInt64* offset);
VYStatus STGetCachedMinMaxOffsets(STMediaGlobals* g, UInt32 dataRefIndex, SInt64* least,
                                         SInt64* greatestEnd);
VYStatus STDecodeTimeToSampleNum(STMediaGlobals* g, const SInt64* time, STSampleTimeInfo* info);
VYStatus STSampleNumToDecodeTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo* info);
VYStatus STDisplayTimeToSampleNum(STMediaGlobals* g, const SInt64* time, STSampleTimeInfo* info,
                                         SInt64* displayTime, SInt64* displayDuration);
VYStatus STSampleNumToDisplayTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo* info,
                                         SInt64* displayTime, SInt64* displayDuration);
VYStatus STSampleNumToNextDisplayTime(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                             SInt64* displayTime, UInt32* next);
VYStatus STGetTimeBoundaries(STMediaGlobals* g, UInt8* hasDisplayOffsets, SInt64* displayStart,
                                    SInt64* displayEnd, SInt64* decodeDuration);
VYStatus STGetTimeBoundariesExtendedInfo(STMediaGlobals* g, SInt64* compositionShift, SInt64* least,
                                                SInt64* greatest);
VYStatus STSampleNumToPartialSyncSamples(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                                UInt32* previous, UInt32* next, UInt16* isSync);
VYStatus STNumPartialSyncSamples(STMediaGlobals* g, UInt32* count);
VYStatus STGetSampleFlags(STMediaGlobals* g, UInt32 sample, UInt32 requested, UInt32* flags);
VYStatus STDisplayTimeRangeToSampleNumRange(STMediaGlobals* g, const SInt64* start,
                                                   const SInt64* duration, UInt32* first, UInt32* last);
VYStatus STSampleNumRangeToDisplayTimeRange(STMediaGlobals* g, UInt32 first, UInt32 count,
                                                   SInt64* earliest, SInt64* latest, SInt64* displayEnd,
                                                   UInt32* earliestSample, UInt32* latestSample);
VYStatus STFindPreviousCopyBoundarySampleDecodeTime(STMediaGlobals* g, const SInt64* time,
                                                           SInt64* boundary);
VYStatus STDisplayTimeRangeToCopyBoundaryDecodeTimeRange(STMediaGlobals* g, const SInt64* start,
                                                                const SInt64* duration, SInt64* decodeStart,
                                                                SInt64* decodeDuration);
VYStatus STFindPreviousCopyBoundarySampleDisplayTime(STMediaGlobals* g, const SInt64* time,
                                                            SInt64* boundary);
VYStatus STCopyMetaData(STMediaGlobals* g, VYMetaDataRef* metaData);
VYStatus STSetMetaDataAssociationRow(STMediaGlobals* g, UInt32 keyFormat, const void* key,
                                            UInt32 keySize, UInt32 firstSample, UInt32 count, UInt32 itemID);
VYStatus STGetMetaDataAssociationRow(STMediaGlobals* g, UInt32 keyFormat, const void* key,
                                            UInt32 keySize, UInt32 sample, UInt32* runFirstSample,
                                            UInt32* runLength, UInt32* itemID);
VYStatus STGetMetaDataKeyAtIndexRow(STMediaGlobals* g, UInt32 index, UInt32* keyFormat, void* buffer,
                                           UInt32 bufferSize, UInt32* keySize);
VYStatus STDisplayTimeRangeToContainedDisplayTimeRange(
    STMediaGlobals* g, const SInt64* start, const SInt64* duration, const STDataAvailabilityMap* map,
    UInt32 anchorFlags, const SInt64* anchorTime, SInt64* outStart, SInt64* outDuration, UInt32* outFlags);
VYStatus STFindFirstKeySampleTime(STMediaGlobals* g, SInt32 time, SInt32* keyTime);
VYStatus STFindFirstKeySampleDecodeTime(STMediaGlobals* g, const SInt64* time, SInt64* keyTime);
VYStatus STFindFirstKeySampleDisplayTime(STMediaGlobals* g, const SInt64* time, SInt64* keyDisplayTime,
                                                SInt64* keyDecodeTime);
VYStatus STSampleDescriptionValidate(STMediaGlobals* g, const void* description, SInt32 size,
                                            SInt16 bigEndian);
VYStatus STSampleTableGetSampleNum(STMediaGlobals* g);
VYStatus STSampleTableGetSampleInfo(STMediaGlobals* g, UInt32 sample, SInt16 forward,
                                           UInt32* chunkNumber, UInt32* chunkOffset, UInt32* chunkSize,
                                           Handle* descriptionCopy, UInt32* descriptionIndex,
                                           UInt32* indexInChunk, UInt32* samplesInChunk,
                                           UInt32* neighbourChunk);
VYStatus STPutSampleTableAtom(STMediaGlobals* g, AtomWriter* writer, Handle table);  // null: own table
// Reads an 'stbl' atom into the handler's table; each description is checked by the target.
VYStatus STGetSampleTableAtom(STMediaGlobals* g, AtomReader* reader);
// The cached byte range of one data reference, for the data-reference routines.
VYStatus CachedByteRange(void* refCon, UInt32 dataRefIndex, SInt64* least, SInt64* greatestEnd);
}  // namespace stmedia
