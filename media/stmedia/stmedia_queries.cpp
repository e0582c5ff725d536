// The sample-table query rows of the base media handler. Each answers with the plain form of
// its query; the lookups a query builds on, and the public 0x0xx calls' inner queries, go out
// through the target, so a derived handler that takes one over is heard everywhere (the public
// 32-bit time calls answer with their query themselves when the target would only pass it back).
#include <cstring>

#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_atoms.h"
#include "media/stmedia/st_metadata_assoc.h"
#include "media/stmedia/st_target_queries.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {
namespace {

// Runs `f` on the queries over the media's own table; a media without one (before
// HandlerInit) has nothing to answer from.
template <class F>
VYStatus WithTable(STMediaGlobals* g, F&& f) {
    // Both levels are tested: no handle at all, and a handle whose master pointer is null. The
    // test comes before the routes are looked up, so a media without a table gets its error
    // without the target being involved.
    if (!g->sampleTable || !*g->sampleTable) return kErrInvalidSampleTable;
    // The two narrower routes are asked only when the whole group of table queries is not the
    // handler's own; otherwise both flags stay false, as the first one already covers them. If a
    // derived handler takes over just the sync-sample lookups, the three flags are false, true,
    // false: decode times are still answered here and sync samples go out to the target.
    const bool own = RouteIsOwn(g, kRouteTableQueries);
    STTargetQueries q(g->sampleTable, g->refs.target, own, !own && RouteIsOwn(g, kRouteDecodeTimes),
                      !own && RouteIsOwn(g, kRouteSyncSamples));
    // The query object lives on this stack frame, so f must finish with it before returning and
    // must not keep a reference to it.
    return f(q);
}

// Whether a public time call may answer with its sample-table query itself: the media has no
// owner whose table it reads, and the query, called on the target, would come back here unchanged.
bool TimeQueriesComeBack(STMediaGlobals* g) {
    // The owner is tested first because answering here would read this media's own table, while a
    // media with an owner must answer from the owner's. In that case the call has to go out
    // through the target, whose dispatcher passes it on.
    return !g->sampleTableOwner && RouteIsOwn(g, kRouteMediaTimes);
}

}  // namespace

// ---- Public calls, each built on a sample-table query on the target ----

VYStatus GetSampleDescriptionCount(STMediaGlobals* g, SInt32* count) {
    // Starts at zero because the count is written back even when the query fails, so a caller that
    // ignores the status reads 0 unless the query itself stored something.
    UInt32 n = 0;
    VYStatus err = StatusOf(MediaSTGetSampleDescriptionCnt(g->refs.target, &n));
    if (count) *count = static_cast<SInt32>(n);
    return err;
}

// Fills the caller's handle with a copy of the description: the query yields a handle, the
// caller's one is resized to match and the bytes are copied over. The caller keeps its own handle
// throughout, and the one the query yields is not disposed here. With a null description the call
// just reports whether the query succeeded.
VYStatus GetSampleDescription(STMediaGlobals* g, SInt32 index, Handle description) {
    Handle own = nullptr;
    if (VYStatus err = MediaSTGetSampleDescription(g->refs.target, index, &own)) return err;
    if (!description || !own) return kErrNone;
    const Size size = GetHandleSize(own);
    // SetHandleSize returns no status, so MemError has to be read straight after it, before
    // another memory call replaces the result. Resizing can also move the block, which is why the
    // description is dereferenced for the copy only afterwards.
    SetHandleSize(description, size);
    if (VYStatus err = MemError()) return err;
    if (size > 0) std::memcpy(*description, *own, static_cast<size_t>(size));
    return kErrNone;
}

// Like the description count, this writes its result on failure too, with 0 as the starting value.
VYStatus GetSampleCount(STMediaGlobals* g, SInt32* count) {
    UInt32 n = 0;
    VYStatus err = StatusOf(MediaSTGetSampleCount(g->refs.target, &n));
    if (count) *count = static_cast<SInt32>(n);
    return err;
}

// On failure the outputs are still written, from a record that starts zeroed; MediaTimeToSampleNum
// below leaves them alone instead. Callers must go by the status, not by the values.
VYStatus SampleNumToMediaTime(STMediaGlobals* g, SInt32 sample, TimeValue* time, TimeValue* duration) {
    STSampleTimeInfo32 info{};
    const UInt32 n = static_cast<UInt32>(sample);
    // The unqualified name is this namespace's own row, which reads the table directly and saves a
    // round trip through the target. The other branch is needed whenever a derived handler has
    // taken the time queries over or the table belongs to another media.
    VYStatus err = TimeQueriesComeBack(g) ? StatusOf(STSampleNumToMediaTime(g, n, &info))
                                   : StatusOf(MediaSTSampleNumToMediaTime(g->refs.target, n, &info));
    if (time) *time = info.time;
    if (duration) *duration = info.duration;
    return err;
}

// Outputs are written on success only. The time returned comes from the record the query filled,
// not from the time asked about, so the two can differ when the requested time falls inside a
// sample.
VYStatus MediaTimeToSampleNum(STMediaGlobals* g, TimeValue time, SInt32* sample, TimeValue* sampleTime,
                                     TimeValue* duration) {
    STSampleTimeInfo32 info{};
    if (VYStatus err = TimeQueriesComeBack(g) ? StatusOf(STMediaTimeToSampleNum(g, time, &info))
                                       : StatusOf(MediaSTMediaTimeToSampleNum(g->refs.target, time, &info)))
        return err;
    if (sample) *sample = static_cast<SInt32>(info.sampleNumber);
    if (sampleTime) *sampleTime = info.time;
    if (duration) *duration = info.duration;
    return kErrNone;
}

// Works on a copy, so the caller's handle stays the caller's whatever happens. The copy goes to
// the query on the target, which has it for good once it reports success.
VYStatus SetSampleDescription(STMediaGlobals* g, SInt32 index, Handle description) {
    if (!description) return kErrParam;
    const Size size = GetHandleSize(description);
    Handle copy = NewHandle(size);
    // The allocation has to be checked before the copy below dereferences the new handle.
    if (!copy) return MemErrorOr(kErrMemFull);
    if (size > 0) std::memcpy(*copy, *description, static_cast<size_t>(size));
    VYStatus err = MediaSTSetSampleDescription(g->refs.target, index, copy);
    // Disposed on failure only. After a success the receiver holds this handle, and freeing it
    // here would leave the receiver with a dangling one.
    if (err) DisposeHandle(copy);
    return err;
}

// Goes out through the target every time, without the shortcut the 32-bit calls take. The outputs
// are written on failure too, from the zeroed record.
VYStatus SampleNumToDecodeTime(STMediaGlobals* g, SInt32 sample, SInt64* decodeTime,
                                      SInt64* duration) {
    STSampleTimeInfo info{};
    VYStatus err = MediaSTSampleNumToDecodeTime(g->refs.target, sample, &info);
    if (decodeTime) *decodeTime = info.decodeTime;
    if (duration) *duration = info.duration;
    return err;
}

// An error returns before the outputs are touched, unlike the opposite lookup above.
VYStatus DecodeTimeToSampleNum(STMediaGlobals* g, const SInt64* decodeTime, SInt32* sample,
                                           SInt64* sampleTime, SInt64* duration) {
    STSampleTimeInfo info{};
    if (VYStatus err = MediaSTDecodeTimeToSampleNum(g->refs.target, decodeTime, &info)) return err;
    if (sample) *sample = static_cast<SInt32>(info.sampleNumber);
    if (sampleTime) *sampleTime = info.decodeTime;
    if (duration) *duration = info.duration;
    return kErrNone;
}

// The caller's pointers go straight to the query, so the display time and duration are whatever it
// writes there. The record is scratch: the query asks for one, but its sample number and decode
// times are dropped here.
VYStatus SampleNumToDisplayTime(STMediaGlobals* g, SInt32 sample, SInt64* displayTime,
                                       SInt64* displayDuration) {
    STSampleTimeInfo info{};
    return MediaSTSampleNumToDisplayTime(g->refs.target, sample, &info, displayTime, displayDuration);
}

// The results arrive by two ways: the sample number through the record, copied on success only,
// and the time and duration directly through the caller's pointers. On failure those two hold
// whatever the query left in them.
VYStatus DisplayTimeToSampleNum(STMediaGlobals* g, const SInt64* displayTime, SInt32* sample,
                                            SInt64* sampleTime, SInt64* displayDuration) {
    STSampleTimeInfo info{};
    VYStatus err =
        MediaSTDisplayTimeToSampleNum(g->refs.target, displayTime, &info, sampleTime, displayDuration);
    if (err == kErrNone && sample) *sample = static_cast<SInt32>(info.sampleNumber);
    return err;
}

// ---- Sample-table operations ----

VYStatus STNewSampleTable(STMediaGlobals*, Handle* table) {
    if (!table) return kErrParam;
    // The leading colons are needed: inside this namespace the row's own name hides the global
    // routine. The new table goes to the caller and is not attached to the instance.
    return ::STNewSampleTable(table);
}
// Disposing a null table is a harmless success. The handle may be the handler's own table or a
// separate one made by STNewSampleTable.
VYStatus STDisposeSampleTable(STMediaGlobals* g, Handle table) {
    if (!table) return kErrNone;
    // The field is cleared before the table is freed, so later queries stop in WithTable with
    // kErrInvalidSampleTable instead of following a dead handle.
    if (table == g->sampleTable) g->sampleTable = nullptr;
    return ::STDisposeSampleTable(table);
}

// Builds the body of a row: ST_QUERY(STSampleTableQueries::GetSampleCount(count)) becomes a
// WithTable call whose lambda returns q.STSampleTableQueries::GetSampleCount(count). The class
// name in front is essential: it selects the plain form and bypasses any override in
// STTargetQueries. An override that asked the target could otherwise lead back to this same row
// without end. The lambda captures by reference, which holds because it runs before the row
// returns.
#define ST_QUERY(call) return WithTable(g, [&](STTargetQueries& q) -> VYStatus { return q.call; })

VYStatus STGetNumChunks(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::GetNumChunks(count));
}
// Reached in two ways: by selector, and directly from MediaTimeToSampleNum when the target would
// only send the query back here.
VYStatus STMediaTimeToSampleNum(STMediaGlobals* g, SInt32 time, STSampleTimeInfo32* info) {
    ST_QUERY(STSampleTableQueries::MediaTimeToSampleNum(time, info));
}
// SampleNumToMediaTime calls this directly under the same condition, so a change in its results
// shows in the public call as well.
VYStatus STSampleNumToMediaTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo32* info) {
    ST_QUERY(STSampleTableQueries::SampleNumToMediaTime(sample, info));
}
VYStatus STSampleNumToChunkInfo(STMediaGlobals* g, UInt32 sample, STChunkInfo* info) {
    ST_QUERY(STSampleTableQueries::SampleNumToChunkInfo(sample, info));
}
VYStatus STChunkNumToChunkInfo(STMediaGlobals* g, UInt32 chunk, STChunkInfo* info) {
    ST_QUERY(STSampleTableQueries::ChunkNumToChunkInfo(chunk, info));
}
// Boolean is a byte, so here and in the rows below each nonzero value counts as forward, not just
// 1.
VYStatus STSampleNumToSyncSamples(STMediaGlobals* g, UInt32 sample, Boolean forward, UInt32* previous,
                                         UInt32* next, UInt16* isSync) {
    ST_QUERY(STSampleTableQueries::SampleNumToSyncSamples(sample, forward != 0, previous, next, isSync));
}
VYStatus STNumSyncSamples(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::NumSyncSamples(count));
}
VYStatus STSampleNumToNextDescription(STMediaGlobals* g, UInt32 sample, UInt32 description,
                                             Boolean forward, UInt32* next) {
    ST_QUERY(STSampleTableQueries::SampleNumToNextDescription(sample, description, forward != 0, next));
}
VYStatus STGetSampleDescriptionCnt(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::GetSampleDescriptionCnt(count));
}
// When the target leads here, GetSampleDescription copies out of the handle this yields and does
// not dispose it.
VYStatus STGetSampleDescription(STMediaGlobals* g, UInt32 index, Handle* description) {
    ST_QUERY(STSampleTableQueries::GetSampleDescription(index, description));
}
VYStatus STGetSampleCount(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::GetSampleCount(count));
}
VYStatus STGetSizeOfSamples(STMediaGlobals* g, UInt32 first, UInt32 count, UInt32* size) {
    ST_QUERY(STSampleTableQueries::GetSizeOfSamples(first, count, size));
}
VYStatus STGetChunkOffsetSize(STMediaGlobals* g, UInt32 chunk, UInt32* size, UInt32* offset) {
    ST_QUERY(STSampleTableQueries::GetChunkOffsetSize(chunk, size, offset));
}
VYStatus STMaxSamplesBetweenKeyFrames(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::MaxSamplesBetweenKeyFrames(count));
}
VYStatus STGetMinMaxOffsets(STMediaGlobals* g, UInt32 dataRefIndex, SInt64* least,
                                   SInt64* greatestEnd) {
    ST_QUERY(STSampleTableQueries::GetMinMaxOffsets(dataRefIndex, least, greatestEnd));
}
VYStatus STSampleNumToShadowSyncs(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                         UInt16* isShadowed, UInt32* shadowSync, UInt32* previous,
                                         UInt32* next) {
    ST_QUERY(STSampleTableQueries::SampleNumToShadowSyncs(sample, forward != 0, isShadowed, shadowSync,
                                                          previous, next));
}
// SetSampleDescription arrives here with a fresh copy and disposes it when an error comes back. An
// error must therefore mean that the handle was not kept, or the table would be left holding freed
// memory.
VYStatus STSetSampleDescription(STMediaGlobals* g, UInt32 index, Handle description) {
    ST_QUERY(STSampleTableQueries::SetSampleDescription(index, description));
}
VYStatus STGetSampleQuanta(STMediaGlobals* g, SInt32 time, UInt32* quanta) {
    ST_QUERY(STSampleTableQueries::GetSampleQuanta(time, quanta));
}
VYStatus STAdjustSizeOfSamples(STMediaGlobals* g, UInt32 first, UInt32 count, UInt32 size,
                                      UInt32* outSize) {
    ST_QUERY(STSampleTableQueries::AdjustSizeOfSamples(first, count, size, outSize));
}
// A total of 4294967296 bytes or more does not fit the UInt32 of STGetSizeOfSamples, but it fits
// here.
VYStatus STGetSizeOfSamples64(STMediaGlobals* g, UInt32 first, UInt32 count, SInt64* size) {
    ST_QUERY(STSampleTableQueries::GetSizeOfSamples64(first, count, size));
}
// Just the offset is widened to 64 bits, for chunks lying beyond the first 4 GiB; the chunk's size
// stays a UInt32.
VYStatus STGetChunkOffset64Size(STMediaGlobals* g, UInt32 chunk, UInt32* size, SInt64* offset) {
    ST_QUERY(STSampleTableQueries::GetChunkOffset64Size(chunk, size, offset));
}
// CachedByteRange at the end of this code reaches this row through the target on behalf of the
// data-reference routines.
VYStatus STGetCachedMinMaxOffsets(STMediaGlobals* g, UInt32 dataRefIndex, SInt64* least,
                                         SInt64* greatestEnd) {
    ST_QUERY(STSampleTableQueries::GetCachedMinMaxOffsets(dataRefIndex, least, greatestEnd));
}
VYStatus STDecodeTimeToSampleNum(STMediaGlobals* g, const SInt64* time, STSampleTimeInfo* info) {
    ST_QUERY(STSampleTableQueries::DecodeTimeToSampleNum(time, info));
}
VYStatus STSampleNumToDecodeTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo* info) {
    ST_QUERY(STSampleTableQueries::SampleNumToDecodeTime(sample, info));
}
VYStatus STDisplayTimeToSampleNum(STMediaGlobals* g, const SInt64* time, STSampleTimeInfo* info,
                                         SInt64* displayTime, SInt64* displayDuration) {
    ST_QUERY(STSampleTableQueries::DisplayTimeToSampleNum(time, info, displayTime, displayDuration));
}
VYStatus STSampleNumToDisplayTime(STMediaGlobals* g, UInt32 sample, STSampleTimeInfo* info,
                                         SInt64* displayTime, SInt64* displayDuration) {
    ST_QUERY(STSampleTableQueries::SampleNumToDisplayTime(sample, info, displayTime, displayDuration));
}
VYStatus STSampleNumToNextDisplayTime(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                             SInt64* displayTime, UInt32* next) {
    ST_QUERY(STSampleTableQueries::SampleNumToNextDisplayTime(sample, forward != 0, displayTime, next));
}
// Answers from the table through the query object, not from the copies of these bounds kept in the
// instance record.
VYStatus STGetTimeBoundaries(STMediaGlobals* g, UInt8* hasDisplayOffsets, SInt64* displayStart,
                                    SInt64* displayEnd, SInt64* decodeDuration) {
    ST_QUERY(
        STSampleTableQueries::GetTimeBoundaries(hasDisplayOffsets, displayStart, displayEnd, decodeDuration));
}
VYStatus STGetTimeBoundariesExtendedInfo(STMediaGlobals* g, SInt64* compositionShift, SInt64* least,
                                                SInt64* greatest) {
    ST_QUERY(STSampleTableQueries::GetTimeBoundariesExtendedInfo(compositionShift, least, greatest));
}
VYStatus STSampleNumToPartialSyncSamples(STMediaGlobals* g, UInt32 sample, Boolean forward,
                                                UInt32* previous, UInt32* next, UInt16* isSync) {
    ST_QUERY(
        STSampleTableQueries::SampleNumToPartialSyncSamples(sample, forward != 0, previous, next, isSync));
}
VYStatus STNumPartialSyncSamples(STMediaGlobals* g, UInt32* count) {
    ST_QUERY(STSampleTableQueries::NumPartialSyncSamples(count));
}
VYStatus STGetSampleFlags(STMediaGlobals* g, UInt32 sample, UInt32 requested, UInt32* flags) {
    ST_QUERY(STSampleTableQueries::GetSampleFlags(sample, requested, flags));
}
VYStatus STDisplayTimeRangeToSampleNumRange(STMediaGlobals* g, const SInt64* start,
                                                   const SInt64* duration, UInt32* first, UInt32* last) {
    ST_QUERY(STSampleTableQueries::DisplayTimeRangeToSampleNumRange(start, duration, first, last));
}
VYStatus STSampleNumRangeToDisplayTimeRange(STMediaGlobals* g, UInt32 first, UInt32 count,
                                                   SInt64* earliest, SInt64* latest, SInt64* displayEnd,
                                                   UInt32* earliestSample, UInt32* latestSample) {
    ST_QUERY(STSampleTableQueries::SampleNumRangeToDisplayTimeRange(
        first, count, earliest, latest, displayEnd, earliestSample, latestSample));
}
VYStatus STFindPreviousCopyBoundarySampleDecodeTime(STMediaGlobals* g, const SInt64* time,
                                                           SInt64* boundary) {
    ST_QUERY(STSampleTableQueries::FindPreviousCopyBoundarySampleDecodeTime(time, boundary));
}
VYStatus STDisplayTimeRangeToCopyBoundaryDecodeTimeRange(STMediaGlobals* g, const SInt64* start,
                                                                const SInt64* duration, SInt64* decodeStart,
                                                                SInt64* decodeDuration) {
    // The end of the display range comes from the instance's copy, not from the table, so this
    // answer is right only while that copy follows the table. STGetSampleTableAtom refreshes it
    // after each read; other code that moves the table's display end has to do the same.
    const SInt64 displayEnd = g->displayEnd;
    ST_QUERY(STSampleTableQueries::DisplayTimeRangeToCopyBoundaryDecodeTimeRange(
        start, duration, displayEnd, decodeStart, decodeDuration));
}
VYStatus STFindPreviousCopyBoundarySampleDisplayTime(STMediaGlobals* g, const SInt64* time,
                                                            SInt64* boundary) {
    ST_QUERY(STSampleTableQueries::FindPreviousCopyBoundarySampleDisplayTime(time, boundary));
}
VYStatus STCopyMetaData(STMediaGlobals* g, VYMetaDataRef* metaData) {
    ST_QUERY(STSampleTableQueries::CopyMetaData(metaData));
}
VYStatus STDisplayTimeRangeToContainedDisplayTimeRange(
    STMediaGlobals* g, const SInt64* start, const SInt64* duration, const STDataAvailabilityMap* map,
    UInt32 anchorFlags, const SInt64* anchorTime, SInt64* outStart, SInt64* outDuration, UInt32* outFlags) {
    ST_QUERY(STSampleTableQueries::DisplayTimeRangeToContainedDisplayTimeRange(
        start, duration, map, anchorFlags, anchorTime, outStart, outDuration, outFlags));
}

// The three sample ID calls work on the media's own table through WithTable, unlike the public
// calls at the top, which start with a query on the target.
VYStatus SetSampleID(STMediaGlobals* g, UInt32 sample, UInt32 id) {
    ST_QUERY(STSampleTableQueries::SetSampleID(sample, id));
}
VYStatus GetSampleID(STMediaGlobals* g, UInt32 sample, UInt32* id) {
    ST_QUERY(STSampleTableQueries::GetSampleID(sample, id));
}
VYStatus SampleIDToSampleNumber(STMediaGlobals* g, UInt32 id, UInt32* sample) {
    ST_QUERY(STSampleTableQueries::SampleIDToSampleNumber(id, sample));
}

VYStatus STFindFirstKeySampleTime(STMediaGlobals* g, SInt32 time, SInt32* keyTime) {
    // Written out because ST_QUERY can only call a member of q, while this search is a free
    // function that takes q as an argument. Its lookups on q can thus still reach a derived
    // handler. The leading colons pick the global routine over this row of the same name.
    return WithTable(g, [&](STTargetQueries& q) -> VYStatus {
        return ::STFindFirstKeySampleTime(q, time, keyTime);
    });
}
VYStatus STFindFirstKeySampleDecodeTime(STMediaGlobals* g, const SInt64* time, SInt64* keyTime) {
    ST_QUERY(STSampleTableQueries::FindFirstKeySampleDecodeTime(time, keyTime));
}
VYStatus STFindFirstKeySampleDisplayTime(STMediaGlobals* g, const SInt64* time, SInt64* keyDisplayTime,
                                                SInt64* keyDecodeTime) {
    // Same form as STFindFirstKeySampleTime, but one search yields both the display and the decode
    // time of the key sample.
    return WithTable(g, [&](STTargetQueries& q) -> VYStatus {
        return ::STFindFirstKeySampleDisplayTime(q, time, keyDisplayTime, keyDecodeTime);
    });
}
VYStatus STSampleDescriptionValidate(STMediaGlobals*, const void* description, SInt32 size,
                                            SInt16 bigEndian) {
    // The size is signed in the selector and becomes size_t below, where -1 would turn into an
    // enormous length, so negative sizes are refused first. A size of 0 passes on to the
    // validator.
    if (!description || size < 0) return kErrParam;
    return ::STSampleDescriptionValidate(description, static_cast<size_t>(size), bigEndian != 0);
}

VYStatus STSampleTableGetSampleNum(STMediaGlobals*) {
    return kErrParam;
}

VYStatus STSampleTableGetSampleInfo(STMediaGlobals* g, UInt32 sample, SInt16 forward,
                                           UInt32* chunkNumber, UInt32* chunkOffset, UInt32* chunkSize,
                                           Handle* descriptionCopy, UInt32* descriptionIndex,
                                           UInt32* indexInChunk, UInt32* samplesInChunk,
                                           UInt32* neighbourChunk) {
    // Holds the caller's pointers, not values: the lookup writes its answers straight to the
    // caller's variables. The record is declared without an initializer, so all eight pointers are
    // set here, and a field added to STSampleInfo needs a line here too.
    STSampleInfo results;
    results.chunkNumber = chunkNumber;
    results.chunkOffset = chunkOffset;
    results.chunkSize = chunkSize;
    results.descriptionCopy = descriptionCopy;
    results.descriptionIndex = descriptionIndex;
    results.indexInChunk = indexInChunk;
    results.samplesInChunk = samplesInChunk;
    results.neighbourChunk = neighbourChunk;
    // The record is captured by reference and stays alive until WithTable returns. The direction
    // is a SInt16 in this selector, so -1 and 1 both mean forward.
    return WithTable(g, [&](STTargetQueries& q) -> VYStatus {
        return ::STSampleTableGetSampleInfo(q, sample, forward != 0, results);
    });
}

VYStatus STPutSampleTableAtom(STMediaGlobals* g, AtomWriter* writer, Handle table) {
    if (!writer) return kErrParam;
    // The handler's own table is put in before the check below, so that one check covers both
    // cases. As WithTable is not used, a table passed in can be written even when the handler has
    // none of its own.
    if (!table) table = g->sampleTable;
    if (!table || !*table) return kErrInvalidSampleTable;
    return ::STPutSampleTableAtom(writer, table);
}

namespace {
// Each description read is checked by the target, so a derived handler judges its own.
VYStatus ValidateThroughTarget(RefConType refCon, const void* bytes, size_t length, bool bigEndian) {
    // Undoes the cast made in STGetSampleTableAtom, which packs the instance pointer into the
    // refCon.
    auto* g = reinterpret_cast<STMediaGlobals*>(refCon);
    // The selector takes a signed 32-bit size. A length of 0x80000000 would arrive as -2147483648
    // and be refused as a bad parameter, so a description that long is reported here as a bad
    // description instead.
    if (length > 0x7FFFFFFF) return kErrBadSampleDescription;
    return StatusOf(MediaSTSampleDescriptionValidate(g->refs.target, bytes, static_cast<SInt32>(length),
                                                     bigEndian ? 1 : 0));
}
}  // namespace

// Reads the atom into the existing table, then brings everything derived from the table into line:
// the instance's copies, the chunk cache, the dependents and the movie toolbox. The table must
// have been made beforehand, as none is created here.
VYStatus STGetSampleTableAtom(STMediaGlobals* g, AtomReader* reader) {
    if (!reader) return kErrParam;
    if (!g->sampleTable || !*g->sampleTable) return kErrInvalidSampleTable;
    STDescriptionValidator validator;
    // The reader calls back for the descriptions it meets, and the callback needs the instance to
    // find the target, so the two fields must be set as a pair.
    validator.proc = ValidateThroughTarget;
    validator.refCon = reinterpret_cast<RefConType>(g);
    // The status is kept and not returned at once, because the steps below have to run even when
    // the read fails.
    const VYStatus err = ::STGetSampleTableAtom(reader, g->sampleTable, &validator);
    // Whatever was read, the handler's copies follow the table and cached chunks are stale.
    const STSampleTable* t = STRecord(g->sampleTable);
    // The media's duration is the decode duration, not the distance between display start and end.
    // These eight fields mirror the table's, so a bound added to the table that the instance also
    // keeps must be copied here.
    g->mediaDuration = t->decodeDuration;
    g->displayStart = t->displayStart;
    g->displayEnd = t->displayEnd;
    g->leastDisplayOffset = t->leastDisplayOffset;
    g->greatestDisplayOffset = t->greatestDisplayOffset;
    g->compositionShift = t->compositionShift;
    g->hasDisplayOffsets = t->hasDisplayOffsets;
    g->displayBoundsKnown = t->displayBoundsKnown;
    // Marked before the call goes out, so code the target runs while disposing the cache already
    // sees it as stale.
    g->chunkCacheStale = 1;
    MediaCCDisposeChunkCache(g->refs.target);
    // Dependents and the toolbox hear of new bounds only after a complete read. After a failure
    // the instance's own copies have still been updated.
    if (err == kErrNone) {
        // The values are matched to the members by position, so their order must follow the
        // declaration of STSyncBoundaryRecord.
        STSyncBoundaryRecord boundaries{t->decodeDuration, t->displayStart, t->displayEnd,
                                        t->compositionShift, t->hasDisplayOffsets};
        // The record is a local, valid until this block ends, so a dependent that needs the bounds
        // later has to copy them.
        STMediaSyncDependents(g, kSTSyncBoundaries, &boundaries);
        // The movie toolbox learns the media's bounds too (a header may not have known them).
        if (g->refs.media)
            SetMediaBoundaryTimes(g->refs.media, t->decodeDuration, t->displayStart, t->displayEnd,
                                  t->compositionShift, t->hasDisplayOffsets != 0);
    }
    // The result is that of the read alone; the steps after it do not change it.
    return err;
}

#undef ST_QUERY

// Adapts the row to a plain callback: refCon must be the STMediaGlobals pointer itself. Asking
// through the target lets a derived handler that takes over the range query be heard by the
// data-reference routines too.
VYStatus CachedByteRange(void* refCon, UInt32 dataRefIndex, SInt64* least, SInt64* greatestEnd) {
    auto* g = static_cast<STMediaGlobals*>(refCon);
    return static_cast<VYStatus>(
        MediaSTGetCachedMinMaxOffsets(g->refs.target, static_cast<SInt16>(dataRefIndex), least, greatestEnd));
}

// ---- Sample-to-metadata associations, kept in the media's own table ----

VYStatus STSetMetaDataAssociationRow(STMediaGlobals* g, UInt32 keyFormat, const void* key,
                                            UInt32 keySize, UInt32 firstSample, UInt32 count, UInt32 itemID) {
    // The association rows hand over the table handle itself, without a query object, so the
    // target takes no part in them. The key is raw bytes whose length is given by keySize, not by
    // a terminator.
    return STSetMetaDataAssociation(g->sampleTable, keyFormat, key, keySize, firstSample, count, itemID);
}

VYStatus STGetMetaDataAssociationRow(STMediaGlobals* g, UInt32 keyFormat, const void* key,
                                            UInt32 keySize, UInt32 sample, UInt32* runFirstSample,
                                            UInt32* runLength, UInt32* itemID) {
    return STGetMetaDataAssociation(g->sampleTable, keyFormat, key, keySize, sample, runFirstSample,
                                    runLength, itemID);
}

VYStatus STGetMetaDataKeyAtIndexRow(STMediaGlobals* g, UInt32 index, UInt32* keyFormat, void* buffer,
                                           UInt32 bufferSize, UInt32* keySize) {
    return STGetMetaDataKeyAtIndex(g->sampleTable, index, keyFormat, buffer, bufferSize, keySize);
}

}  // namespace stmedia
