// Helpers shared by the retrieval routines of the sample-table base media handler.
#pragma once

#include "host/core/types.h"
#include "host/interfaces/media_glue.h"
#include "media/stmedia/st_sample_table.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {

// The handler's own table when nobody stands between it and the table (the table is not
// shared, and the target is this instance or passes every sample-table query back to it), so
// reading it gives what the target would answer; null otherwise.
inline const STSampleTable* DirectTable(STMediaGlobals* g) {
    if (g->sampleTableOwner || !g->sampleTable || !*g->sampleTable || !RouteIsOwn(g, kRouteTableQueries))
        return nullptr;
    return STRecord(g->sampleTable);
}

// The sample-table queries the retrieval routines make, as component calls on the target; when
// the queries come back to this instance unchanged and the table is its own, the row's routine
// is called directly, which is what the dispatcher would do (nothing stands between to take the
// call over).
namespace stq {
#define ST_CALL(glue, routine, ...)                                        \
    (DirectTable(g) ? static_cast<VYStatus>(stmedia::routine(g, __VA_ARGS__)) \
                    : static_cast<VYStatus>(glue(g->refs.target, __VA_ARGS__)))
// The same for a query whose own route says whether it ends at this instance, even when the
// target takes other queries over.
#define ST_ROUTED_CALL(route, glue, routine, ...)                                                  \
    (DirectTable(g) || RouteIsOwn(g, route) ? static_cast<VYStatus>(stmedia::routine(g, __VA_ARGS__)) \
                                            : static_cast<VYStatus>(glue(g->refs.target, __VA_ARGS__)))
inline VYStatus ChunkInfo(STMediaGlobals* g, UInt32 sample, STChunkInfo* info) {
    return ST_CALL(MediaSTSampleNumToChunkInfo, STSampleNumToChunkInfo, sample, info);
}
inline VYStatus SyncSamples(STMediaGlobals* g, UInt32 sample, UInt32* previous, UInt32* next, UInt16* isSync) {
    return ST_ROUTED_CALL(kRouteSyncSamples, MediaSTSampleNumToSyncSamples, STSampleNumToSyncSamples, sample,
                          true, previous, next, isSync);
}
inline VYStatus PartialSyncSamples(STMediaGlobals* g, UInt32 sample, UInt32* previous, UInt32* next,
                                UInt16* isSync) {
    return ST_ROUTED_CALL(kRouteSyncSamples, MediaSTSampleNumToPartialSyncSamples,
                          STSampleNumToPartialSyncSamples, sample, true, previous, next, isSync);
}
inline VYStatus SizeOfSamples(STMediaGlobals* g, UInt32 first, UInt32 count, UInt32* size) {
    return ST_CALL(MediaSTGetSizeOfSamples, STGetSizeOfSamples, first, count, size);
}
inline VYStatus SizeOfSamples64(STMediaGlobals* g, UInt32 first, UInt32 count, SInt64* size) {
    return ST_CALL(MediaSTGetSizeOfSamples64, STGetSizeOfSamples64, first, count, size);
}
inline VYStatus DecodeTimeOf(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo* info) {
    return ST_ROUTED_CALL(kRouteDecodeTimes, MediaSTSampleNumToDecodeTime, STSampleNumToDecodeTime, sample,
                          info);
}
inline VYStatus ChunkOffset(STMediaGlobals* g, UInt32 chunk, SInt64* offset) {
    return ST_CALL(MediaSTGetChunkOffset64Size, STGetChunkOffset64Size, chunk, nullptr, offset);
}
inline VYStatus SampleAtDecodeTime(STMediaGlobals* g, const SInt64* time, STSampleTimeInfo* info) {
    return ST_CALL(MediaSTDecodeTimeToSampleNum, STDecodeTimeToSampleNum, time, info);
}
inline VYStatus SampleCount(STMediaGlobals* g, UInt32* count) {
    return ST_CALL(MediaSTGetSampleCount, STGetSampleCount, count);
}
inline VYStatus TimeBoundaries(STMediaGlobals* g, UInt8* hasDisplayOffsets, SInt64* decodeDuration) {
    return ST_CALL(MediaSTGetTimeBoundaries, STGetTimeBoundaries, hasDisplayOffsets, nullptr, nullptr,
                   decodeDuration);
}
inline VYStatus SampleQuanta(STMediaGlobals* g, TimeValue time, UInt32* quanta) {
    return ST_CALL(MediaSTGetSampleQuanta, STGetSampleQuanta, time, quanta);
}
inline VYStatus Description(STMediaGlobals* g, UInt32 index, Handle* description) {
    return ST_CALL(MediaSTGetSampleDescription, STGetSampleDescription, index, description);
}
inline VYStatus SampleAt(STMediaGlobals* g, const SInt64* time, SInt32* sample) {
    return ST_CALL(MediaMediaDecodeTimeToSampleNum, DecodeTimeToSampleNum, time, sample, nullptr,
                   nullptr);
}
#undef ST_CALL
#undef ST_ROUTED_CALL
}  // namespace stq

// How the sizes of sample runs are measured for one sample description: kind 0 asks the
// target (MediaSTGetSizeOfSamples), kind 1 sums the table's sizes, kind 2 computes them
// from the sample count with the derived handler's adjustment.
struct QuantaKind {
    UInt32 kind = 0;
    STSampleQuantaAdjustment adjustment{};
};
QuantaKind GetQuantaKind(STMediaGlobals* g, UInt32 descriptionIndex);
VYStatus SizeOfRun(STMediaGlobals* g, const QuantaKind& q, UInt32 first, UInt32 count, UInt32* size);

// Copies sample description `index` into `destination` (none given: nothing to do).
VYStatus CopyDescriptionInto(STMediaGlobals* g, UInt32 index, Handle destination);

// The time scale the host tables are made with.
VYTimeScale EffectiveTimeScale(STMediaGlobals* g);

// One run of samples that share chunk, sync status, size, duration and display offset
// (and, when asked, partial-sync status and dependency byte).
struct RunInfo {
    UInt32 firstSample = 0;
    UInt32 count = 0;
    STChunkInfo chunk{};
    SInt64 dataOffset = 0;  // file offset of the run's first byte
    UInt32 offsetInChunk = 0;
    UInt32 dataSize = 0;
    SInt64 decodeTime = 0;
    SInt64 duration = 0;  // of each sample
    SInt64 displayOffset = 0;
    bool notSync = false;
    bool partialSync = false;
    UInt8 dependency = 0;
    Handle description = nullptr;  // the table's own, when FirstMutableRun looked it up
};
// The run starting at sample r, ending at the latest at `limit` (exclusive, above r). `chunkOfR`,
// when given, is r's chunk as the caller already asked it of the target. With `sizesMayVary` a
// change of sample size does not end the run (its data size is then the sum of its samples').
VYStatus DescribeRun(STMediaGlobals* g, const QuantaKind& q, bool mutableFlags, UInt32 r, UInt32 limit,
                  RunInfo* out, const STChunkInfo* chunkOfR = nullptr, bool sizesMayVary = false);

// The sample flags a host mutable sample table gives a run.
UInt32 MutableRunFlags(const RunInfo& run);

// The first entry STCopyMutableSampleTable would make (with at most maxSamples samples), with the
// same checks and outputs, without making the table: for callers that read one entry and would
// release the table at once. *found is false where the table would be empty.
VYStatus FirstMutableRun(STMediaGlobals* g, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                      Handle description, SInt32* descriptionIndex, SInt32 maxSamples, RunInfo* run,
                      bool* found);

}  // namespace stmedia
