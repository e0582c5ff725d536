// Samples described as runs: sample-reference records (32- and 64-bit) and host mutable
// sample tables. A run starting at sample r covers r up to the first boundary after it: the
// next chunk, the caller's sample limit, a change of sync status, the end of a run of equal
// sample sizes, a change of duration or display offset, and, for mutable tables, a change of
// partial-sync status or of the sample's dependency byte.
//
// Each boundary is found by asking the target sample by sample, but never past the nearest
// boundary found so far, so a walk over a whole media asks about each sample a bounded number
// of times. When nobody stands between this handler and its own table (the target is this
// instance and the table is not shared), the tables are read directly instead: that gives the
// same answers without a component call per sample.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_retrieval.h"
#include "media/stmedia/st_retrieval_internal.h"
#include "media/stmedia/st_sample_refs.h"

VYStatus sampleInfoTo64(const void* records32, SInt32 count, void** out) {
    if (!out) return kErrParam;
    *out = nullptr;
    if (count < 0 || (count > 0 && !records32)) return kErrParam;
    Ptr block =
        NewPtr(static_cast<Size>(std::max<SInt32>(count, 1)) * static_cast<Size>(kSTSampleReference64Size));
    if (!block) return MemErrorOr(kErrMemFull);
    for (SInt32 i = 0; i < count; ++i)
        STStoreSampleReference64(block, static_cast<size_t>(i),
                                 STLoadSampleReference(records32, static_cast<size_t>(i)));
    *out = block;
    return kErrNone;
}

namespace stmedia {

using G = STMediaGlobals;

QuantaKind GetQuantaKind(G* g, UInt32 descriptionIndex) {
    QuantaKind q;
    if (DirectTable(g)) return q;  // only derived handlers answer the adjustment
    UInt32 kind = 0;
    STSampleQuantaAdjustment adjustment{};
    if (MediaSTGetSampleQuantaAdjustment(g->refs.target, descriptionIndex, &kind, &adjustment) == kErrNone &&
        (kind == 1 || kind == 2)) {
        q.kind = kind;
        q.adjustment = adjustment;
    }
    return q;
}

VYStatus SizeOfRun(G* g, const QuantaKind& q, UInt32 first, UInt32 count, UInt32* size) {
    *size = 0;
    if (count == 0) return kErrNone;
    switch (q.kind) {
        case 1: {
            // Summed from the table itself (the owner's when shared), not asking the target.
            SInt64 wide = 0;
            VYStatus err;
            if (g->sampleTableOwner) {
                err = StatusOf(MediaSTGetSizeOfSamples64(g->sampleTableOwner, first, count, &wide));
            } else {
                if (!g->sampleTable || !*g->sampleTable) return kErrInvalidSampleTable;
                STSampleTableQueries own(g->sampleTable);
                err = own.GetSizeOfSamples64(first, count, &wide);
            }
            *size = static_cast<UInt32>(wide);
            return err;
        }
        case 2:
            *size = rSTMediaAdjustSampleSizes(count, q.adjustment);
            return kErrNone;
        default:
            return stq::SizeOfSamples(g, first, count, size);
    }
}

VYStatus CopyDescriptionInto(G* g, UInt32 index, Handle destination) {
    if (!destination) return kErrNone;
    Handle own = nullptr;
    if (VYStatus err = StatusOf(MediaSTGetSampleDescription(g->refs.target, index, &own))) return err;
    if (!own || !*own) return kErrBadSampleDescriptionIndex;
    const Size size = GetHandleSize(own);
    SetHandleSize(destination, size);
    if (VYStatus err = MemError()) return err;
    std::memmove(*destination, *own, static_cast<size_t>(size));
    return kErrNone;
}

VYTimeScale EffectiveTimeScale(G* g) {
    if (g->timeScale > 0) return g->timeScale;
    if (g->refs.media) {
        const VYTimeScale scale = GetMediaTimeScale(g->refs.media);
        if (scale > 0) return scale;
    }
    return 600;  // the table only carries it; nothing here is timed by it
}

namespace {

// The end (exclusive) of the run of samples from r that share r's status in an ascending
// list answered by a sync-style query: `isIn` tells whether a sample is listed, `nextListed`
// the next listed sample after it (or a value <= it when there is none).
template <class Query>
VYStatus StatusRunEnd(Query&& query, UInt32 r, UInt32 end, bool listed, UInt32 next, UInt32* runEnd) {
    if (!listed) {
        // Not listed: the run ends at the next listed sample.
        *runEnd = (next > r && next < end) ? next : end;
        return kErrNone;
    }
    // Listed: the run ends at the first unlisted sample after consecutive listed ones.
    UInt32 k = r;
    while (next == k + 1 && next < end) {
        k = next;
        bool kListed = false;
        if (VYStatus err = query(k, &kListed, &next)) return err;
    }
    *runEnd = std::min(end, k + 1);
    return kErrNone;
}

UInt32 DirectTimeRunEnd(const STSampleTable* t, UInt32 r) {
    const auto* runs = STTable<STTimeToSampleRun>(t->stts);
    if (!runs || t->sttsCount < 1) return r + 1;
    // Last run whose first sample is at or before r.
    int32_t lo = 1, hi = t->sttsCount;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (runs[mid].firstSample <= r)
            lo = mid;
        else
            hi = mid - 1;
    }
    const uint64_t end = static_cast<uint64_t>(runs[lo].firstSample) + runs[lo].count;
    return end > r ? static_cast<UInt32>(std::min<uint64_t>(end, UINT32_MAX)) : r + 1;
}

// The handler's own table (not shared), whoever answers its queries.
bool OwnTable(G* g) {
    return !g->sampleTableOwner && g->sampleTable && *g->sampleTable;
}

// The end (exclusive, at most `end`) of the samples from r whose duration and display offset
// are r's, over the table's time runs: later runs of the same duration and offset go on with it.
UInt32 TimeRunEnd(const STSampleTable* t, UInt32 r, UInt32 end) {
    const auto* runs = STTable<STTimeToSampleRun>(t->stts);
    const int32_t count = static_cast<int32_t>(std::min<size_t>(
        static_cast<size_t>(std::max(t->sttsCount, 0)), STTableCapacity<STTimeToSampleRun>(t->stts) - 1));
    if (!runs || count < 1) return std::min(end, r + 1);
    int32_t lo = 1, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (runs[mid].firstSample <= r)
            lo = mid;
        else
            hi = mid - 1;
    }
    const STTimeToSampleRun& at = runs[lo];
    uint64_t stop = static_cast<uint64_t>(at.firstSample) + at.count;
    if (stop <= r) return std::min(end, r + 1);
    for (int32_t i = lo + 1; i <= count && stop < end; ++i) {
        const STTimeToSampleRun& next = runs[i];
        if (next.count == 0) continue;
        if (next.sampleDuration != at.sampleDuration || next.displayOffset != at.displayOffset) break;
        stop = static_cast<uint64_t>(next.firstSample) + next.count;
    }
    return static_cast<UInt32>(std::min<uint64_t>(end, stop));
}

// Where a walk of runs from `first` starts: the description of its chunk handed out as the
// caller asked, how that description's sizes adjust, and the sample the walk stops before
// (`maxSamples` on when positive, else the table's end).
struct WalkStart {
    QuantaKind quanta;
    UInt32 limit = 0;
    UInt32 tableEnd = 0;  // the sample count + 1
    STChunkInfo chunk{};  // the first sample's
};
VYStatus StartWalk(G* g, UInt32 first, SInt32 maxSamples, Handle description, SInt32* descriptionIndex,
                WalkStart* start) {
    STChunkInfo& chunk = start->chunk;
    if (VYStatus err = StatusOf(stq::ChunkInfo(g, first, &chunk))) return err;
    if (descriptionIndex) *descriptionIndex = static_cast<SInt32>(chunk.sampleDescriptionIndex);
    if (VYStatus err = CopyDescriptionInto(g, chunk.sampleDescriptionIndex, description)) return err;
    start->quanta = GetQuantaKind(g, chunk.sampleDescriptionIndex);
    UInt32 sampleCount = 0;
    if (VYStatus err = StatusOf(stq::SampleCount(g, &sampleCount))) return err;
    const uint64_t end = static_cast<uint64_t>(sampleCount) + 1;
    start->tableEnd = static_cast<UInt32>(std::min<uint64_t>(end, UINT32_MAX));
    start->limit = static_cast<UInt32>(
        maxSamples > 0 ? std::min<uint64_t>(end, static_cast<uint64_t>(first) + maxSamples) : end);
    return kErrNone;
}

}  // namespace

VYStatus DescribeRun(G* g, const QuantaKind& q, bool mutableFlags, UInt32 r, UInt32 limit, RunInfo* out,
                  const STChunkInfo* chunkOfR, bool sizesMayVary) {
    const ComponentInstance target = g->refs.target;
    const STSampleTable* direct = DirectTable(g);
    *out = RunInfo{};
    out->firstSample = r;

    STChunkInfo chunk{};
    if (chunkOfR && chunkOfR->firstSampleInChunk <= r &&
        r - chunkOfR->firstSampleInChunk < chunkOfR->samplesPerChunk) {
        chunk = *chunkOfR;
    } else if (VYStatus err = StatusOf(stq::ChunkInfo(g, r, &chunk))) {
        return err;
    }
    out->chunk = chunk;
    // The table the sync lists and dependency bytes are read from when the target answers
    // those queries from this handler's own table.
    const STSampleTable* syncTable =
        direct ? direct
               : (OwnTable(g) && RouteIsOwn(g, kRouteSyncSamples) ? STRecord(g->sampleTable) : nullptr);
    UInt32 end = limit;
    const uint64_t chunkEnd = static_cast<uint64_t>(chunk.firstSampleInChunk) + chunk.samplesPerChunk;
    if (chunkEnd <= r) return kErrChunkNumberOutOfRange;
    if (chunkEnd < end) end = static_cast<UInt32>(chunkEnd);

    // The boundaries read from tables come first, so that the ones found by asking sample by
    // sample never ask past them.
    // Runs of equal sample sizes. A derived handler whose sizes are the table's own (quanta
    // kind 1) has them read from the table too, as the run's size is; one whose sizes are
    // computed from the sample count (kind 2) gives every sample of a description one size.
    const STSampleTable* sizeTable =
        direct ? direct : (q.kind == 1 && OwnTable(g) ? STRecord(g->sampleTable) : nullptr);
    if (!sizesMayVary && q.kind != 2 && !(sizeTable && sizeTable->constantSampleSize)) {
        if (sizeTable) {
            const auto* sizes = STTable<uint32_t>(sizeTable->stsz);
            const UInt32 count = static_cast<UInt32>(std::max(sizeTable->sampleCount, 0));
            const size_t capacity = STTableCapacity<uint32_t>(sizeTable->stsz);
            if (!sizes || r > count || r >= capacity) return kErrSampleNumberOutOfRange;
            const UInt32 last = static_cast<UInt32>(std::min<uint64_t>({end, count + 1ull, capacity}));
            UInt32 k = r + 1;
            while (k < last && sizes[k] == sizes[r])
                ++k;
            end = std::min(end, k);
        } else {
            UInt32 first = 0;
            if (VYStatus err = StatusOf(stq::SizeOfSamples(g, r, 1, &first))) return err;
            for (UInt32 k = r + 1; k < end; ++k) {
                UInt32 size = 0;
                if (VYStatus err = StatusOf(stq::SizeOfSamples(g, k, 1, &size))) return err;
                if (size != first) {
                    end = k;
                    break;
                }
            }
        }
    }

    // Time runs: duration and display offset.
    {
        STSampleTimeInfo info{};
        if (VYStatus err = StatusOf(stq::DecodeTimeOf(g, r, &info))) return err;
        out->decodeTime = info.decodeTime;
        out->duration = info.duration;
        out->displayOffset = info.displayOffset;
        if (direct) {
            end = std::min(end, DirectTimeRunEnd(direct, r));
        } else if (OwnTable(g) && RouteIsOwn(g, kRouteDecodeTimes)) {
            // The target answers decode times from this table: its runs are read as the
            // sample-by-sample questions would find them.
            end = TimeRunEnd(STRecord(g->sampleTable), r, end);
        } else {
            for (UInt32 k = r + 1; k < end; ++k) {
                STSampleTimeInfo other{};
                if (VYStatus err = StatusOf(stq::DecodeTimeOf(g, k, &other))) return err;
                if (other.duration != info.duration || other.displayOffset != info.displayOffset) {
                    end = k;
                    break;
                }
            }
        }
    }

    // Sync status.
    {
        UInt32 previous = 0, next = 0;
        UInt16 isSync = 0;
        VYStatus err = StatusOf(stq::SyncSamples(g, r, &previous, &next, &isSync));
        if (err == kErrNoSyncTable) {
            out->notSync = true;  // a table that lists no sync sample: none is one
        } else if (err) {
            return err;
        } else {
            out->notSync = (isSync & 1) == 0;
            const bool allSync = syncTable && (!syncTable->stss || syncTable->stssCount == 0);
            if (!allSync) {
                auto query = [&](UInt32 k, bool* listed, UInt32* n) {
                    UInt16 s = 0;
                    UInt32 p = 0;
                    VYStatus e = StatusOf(stq::SyncSamples(g, k, &p, n, &s));
                    *listed = (s & 1) != 0;
                    return e;
                };
                UInt32 runEnd = end;
                if ((err = StatusRunEnd(query, r, end, !out->notSync, next, &runEnd))) return err;
                end = runEnd;
            }
        }
    }

    // Partial-sync status and the dependency byte (mutable tables only).
    if (mutableFlags) {
        UInt32 previous = 0, next = 0;
        UInt16 isPartial = 0;
        VYStatus err = StatusOf(stq::PartialSyncSamples(g, r, &previous, &next, &isPartial));
        if (err == kErrNone) {
            out->partialSync = isPartial != 0;
            auto query = [&](UInt32 k, bool* listed, UInt32* n) {
                UInt16 s = 0;
                UInt32 p = 0;
                VYStatus e = StatusOf(stq::PartialSyncSamples(g, k, &p, n, &s));
                *listed = s != 0;
                return e;
            };
            UInt32 runEnd = end;
            if ((err = StatusRunEnd(query, r, end, out->partialSync, next, &runEnd))) return err;
            end = runEnd;
        } else if (err != kErrNoSyncTable) {
            return err;
        }

        const bool noDependencies = syncTable && !syncTable->sdtp;
        if (!noDependencies) {
            auto dependency = [&](UInt32 k, UInt8* byte) {
                if (syncTable) {
                    const Size at = static_cast<Size>(k);
                    *byte = *syncTable->sdtp && at < GetHandleSize(syncTable->sdtp)
                                ? static_cast<UInt8>((*syncTable->sdtp)[at])
                                : 0;
                    return kErrNone;
                }
                UInt32 flags = 0;
                VYStatus e = StatusOf(MediaSTGetSampleFlags(target, k, kSTSampleFlagDependencyMask, &flags));
                *byte =
                    static_cast<UInt8>((flags & kSTSampleFlagDependencyMask) >> kSTSampleFlagDependencyShift);
                return e;
            };
            if ((err = dependency(r, &out->dependency))) return err;
            for (UInt32 k = r + 1; k < end; ++k) {
                UInt8 b = 0;
                if ((err = dependency(k, &b))) return err;
                if (b != out->dependency) {
                    end = k;
                    break;
                }
            }
        }
    }

    out->count = end - r;
    // Data offset: the chunk's, plus its samples before r; data size by the quanta kind.
    SInt64 chunkOffset = 0;
    if (VYStatus err = StatusOf(stq::ChunkOffset(g, chunk.chunkNumber, &chunkOffset))) return err;
    UInt32 before = 0;
    if (r > chunk.firstSampleInChunk) {
        if (VYStatus err = SizeOfRun(g, q, chunk.firstSampleInChunk, r - chunk.firstSampleInChunk, &before))
            return err;
    }
    out->dataOffset = chunkOffset + before;
    out->offsetInChunk = before;
    return SizeOfRun(g, q, r, out->count, &out->dataSize);
}

// ---- Sample references ----

VYStatus STGetSampleReferencesS64(G* g, TimeValue time, TimeValue* sampleTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                         SInt32 maxRecords, void* records, SInt32* recordCount) {
    const ComponentInstance target = g->refs.target;
    SInt32 made = 0;
    auto walk = [&]() -> VYStatus {
        UInt8 hasOffsets = 0;
        SInt64 decodeDuration = 0;
        if (VYStatus err = stq::TimeBoundaries(g, &hasOffsets, &decodeDuration)) return err;
        if (hasOffsets) return kErrDisplayOffsetsIn32BitCall;
        STSampleTimeInfo32 at{};
        if (VYStatus err = StatusOf(MediaSTMediaTimeToSampleNum(target, time, &at))) return err;
        if (sampleTime) *sampleTime = at.time;
        WalkStart start;
        if (VYStatus err = StartWalk(g, at.sampleNumber, maxSamples, description, descriptionIndex, &start))
            return err;
        const UInt32 limit = start.limit;
        const SInt64 timeLimit =
            maxDuration > 0 ? static_cast<SInt64>(at.time) + maxDuration : decodeDuration;
        if (!records || maxRecords <= 0) return kErrNone;

        UInt32 r = at.sampleNumber;
        SInt64 t = at.time;
        while (r < limit && t < timeLimit && made < maxRecords) {
            RunInfo run;
            if (VYStatus err = DescribeRun(g, start.quanta, false, r, limit, &run)) return err;
            STSampleReference ref;
            ref.dataOffset = run.dataOffset;
            ref.dataSize = run.dataSize;
            ref.durationPerSample = static_cast<int32_t>(run.duration);
            ref.numberOfSamples = run.count;
            ref.sampleFlags = run.notSync ? kSTSampleReferenceNotSync : 0;
            STStoreSampleReference64(records, static_cast<size_t>(made), ref);
            ++made;
            t += static_cast<SInt64>(run.count) * run.duration;
            r += run.count;
        }
        return kErrNone;
    };
    const VYStatus err = walk();
    if (recordCount) *recordCount = made;
    return err;
}

VYStatus GetSampleReferencesS64(G* g, TimeValue time, TimeValue* sampleTime, Handle description,
                                       SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                       SInt32 maxRecords, void* records, SInt32* recordCount) {
    return MediaSTGetSampleReferencesS64(g->refs.target, time, sampleTime, description, descriptionIndex,
                                         maxSamples, maxDuration, maxRecords, records, recordCount);
}

VYStatus GetSampleReferencesS(G* g, TimeValue time, TimeValue* sampleTime, Handle description,
                                     SInt32* descriptionIndex, SInt32 maxSamples, TimeValue maxDuration,
                                     SInt32 maxRecords, void* records, SInt32* recordCount) {
    constexpr SInt32 kMaxRecordsPerCall = 100;
    const SInt32 asked = std::clamp<SInt32>(maxRecords, 0, kMaxRecordsPerCall);
    SInt32 count = 0;
    Ptr wide =
        asked > 0 ? NewPtr(static_cast<Size>(asked) * static_cast<Size>(kSTSampleReference64Size)) : nullptr;
    uint8_t local[kSTSampleReference64Size];
    void* into = wide;
    SInt32 room = asked;
    if (!wide) {
        // Without room for the batch, one record still answers the call.
        into = local;
        room = asked > 0 ? 1 : 0;
    }
    VYStatus err = StatusOf(MediaGetSampleReferencesS64(g->refs.target, time, sampleTime, description,
                                                     descriptionIndex, maxSamples, maxDuration, room,
                                                     room > 0 ? into : nullptr, &count));
    count = std::clamp<SInt32>(count, 0, room);
    SInt32 converted = 0;
    for (; converted < count; ++converted) {
        const STSampleReference ref = STLoadSampleReference64(into, static_cast<size_t>(converted));
        if (static_cast<uint64_t>(ref.dataOffset) >> 32) {
            if (err == kErrNone) err = kErrValueTooLargeFor32;
            break;
        }
        if (records) STStoreSampleReference(records, static_cast<size_t>(converted), ref);
    }
    if (wide) DisposePtr(wide);
    if (recordCount) *recordCount = converted;
    return err;
}

VYStatus STGetSampleReference(G* g, SInt32* dataOffset, SInt32* size, TimeValue time,
                                     TimeValue* sampleTime, TimeValue* duration, Handle description,
                                     SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                                     SInt16* sampleFlags) {
    uint8_t record[kSTSampleReference64Size] = {};
    SInt32 count = 0;
    if (VYStatus err =
            StatusOf(MediaSTGetSampleReferencesS64(g->refs.target, time, sampleTime, description,
                                                   descriptionIndex, maxSamples, 0, 1, record, &count)))
        return err;
    if (count != 1) return kErrSampleReferenceCount;
    const STSampleReference ref = STLoadSampleReference64(record, 0);
    if (static_cast<uint64_t>(ref.dataOffset) >> 32) return kErrValueTooLargeFor32;
    if (dataOffset) *dataOffset = static_cast<SInt32>(ref.dataOffset);
    if (size) *size = static_cast<SInt32>(ref.dataSize);
    if (duration) *duration = static_cast<TimeValue>(ref.durationPerSample);
    if (sampleCount) *sampleCount = static_cast<SInt32>(ref.numberOfSamples);
    if (sampleFlags) *sampleFlags = static_cast<SInt16>(ref.sampleFlags);
    return kErrNone;
}

VYStatus GetSampleReference(G* g, SInt32* dataOffset, SInt32* size, TimeValue time,
                                   TimeValue* sampleTime, TimeValue* duration, Handle description,
                                   SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                                   SInt16* sampleFlags) {
    return MediaSTGetSampleReference(g->refs.target, dataOffset, size, time, sampleTime, duration,
                                     description, descriptionIndex, maxSamples, sampleCount, sampleFlags);
}

// ---- Mutable sample tables ----

namespace {

// Where a copy into a mutable sample table starts: the sample at the decode time, the walk's
// description and sample limit, and the decode time the copy stops before.
VYStatus StartTableWalk(G* g, const TimeValue64* decodeTime, TimeValue64* startDecodeTime, Handle description,
                     SInt32* descriptionIndex, SInt32 maxSamples, const TimeValue64* maxDecodeDuration,
                     STSampleTimeInfo* at, WalkStart* start, SInt64* timeLimit) {
    if (VYStatus err = StatusOf(stq::SampleAtDecodeTime(g, decodeTime, at))) return err;
    if (startDecodeTime) *startDecodeTime = at->decodeTime;
    if (VYStatus err = StartWalk(g, at->sampleNumber, maxSamples, description, descriptionIndex, start))
        return err;
    SInt64 mediaDecodeDuration = 0;
    if (VYStatus err = stq::TimeBoundaries(g, nullptr, &mediaDecodeDuration)) return err;
    *timeLimit = mediaDecodeDuration;
    if (maxDecodeDuration && *maxDecodeDuration > 0)
        *timeLimit = *maxDecodeDuration > std::numeric_limits<SInt64>::max() - at->decodeTime
                         ? std::numeric_limits<SInt64>::max()
                         : at->decodeTime + *maxDecodeDuration;
    return kErrNone;
}

}  // namespace

UInt32 MutableRunFlags(const RunInfo& run) {
    return (run.notSync ? kVYSampleFlagNotSync : 0) | (run.partialSync ? kVYSampleFlagPartialSync : 0) |
           ((static_cast<UInt32>(run.dependency) << 24) & kVYSampleFlagDependencyMask);
}

namespace {

// Samples a description looks past the request when reads start somewhere new, and the most
// it looks ahead while they go on in order.
constexpr UInt32 kFirstLookAhead = 8;
constexpr UInt32 kMostLookAhead = 4096;

bool CursorCurrent(G* g, const STRunCursor& c) {
    return c.generation != 0 && c.generation == g->tableGeneration.load(std::memory_order_relaxed) &&
           c.record == *g->sampleTable;
}

// The run of `count` samples from r that the cursor's run holds, at decode time `at`.
void CursorRun(const STRunCursor& c, UInt32 r, UInt32 count, SInt64 dataOffset, UInt32 offsetInChunk,
               UInt32 dataSize, SInt64 at, TimeValue64* startDecodeTime, RunInfo* run) {
    *run = RunInfo{};
    run->firstSample = r;
    run->count = count;
    run->chunk = c.chunk;
    run->dataOffset = dataOffset;
    run->offsetInChunk = offsetInChunk;
    run->dataSize = dataSize;
    run->decodeTime = at;
    run->duration = c.duration;
    run->displayOffset = c.displayOffset;
    run->notSync = c.notSync;
    run->partialSync = c.partialSync;
    run->dependency = c.dependency;
    run->description = c.description;
    if (startDecodeTime) *startDecodeTime = at;
}

// A run whose samples differ only in size answers one sample at a time, in order: the sample
// the cursor has reached, at the running offset, which then moves past it.
bool StepVariedRun(G* g, STRunCursor& c, UInt32 r, uint64_t into, SInt32 maxSamples,
                   TimeValue64* startDecodeTime, RunInfo* run) {
    if (maxSamples != 1 || r != c.nextSample) return false;
    const SInt64 at = c.decodeTime + static_cast<SInt64>(into) * c.duration;
    if (at >= c.timeLimit) return false;
    UInt32 size = 0;
    // The cursor is kept only over the handler's own table: the size is read from it directly.
    if (!STOneSampleSize(STRecord(g->sampleTable), r, &size)) return false;
    if (static_cast<uint64_t>(c.nextOffsetInChunk) + size >= 0x7FFFFFFFu) return false;
    CursorRun(c, r, 1, c.nextDataOffset, c.nextOffsetInChunk, size, at, startDecodeTime, run);
    c.nextSample = r + 1;
    c.nextDataOffset += size;
    c.nextOffsetInChunk += size;
    return true;
}

// The first entry from the run the cursor holds, when the decode time lies in it and the run
// as described reaches as far as this request may; false when it cannot tell.
bool RunFromCursor(G* g, SInt64 t, SInt32 maxSamples, TimeValue64* startDecodeTime, RunInfo* run) {
    STRunCursor& c = g->runCursor;
    if (!CursorCurrent(g, c) || t < c.decodeTime) return false;
    // Reads in order ask for the sample the cursor has reached: its place needs no division.
    const uint64_t reached = c.nextSample - c.firstSample;
    const uint64_t fromStart = static_cast<uint64_t>(t - c.decodeTime);
    uint64_t reachedAt = 0;
    const bool atReached = !__builtin_mul_overflow(reached, static_cast<uint64_t>(c.duration), &reachedAt) &&
                           fromStart >= reachedAt && fromStart - reachedAt < static_cast<uint64_t>(c.duration);
    const uint64_t into = atReached ? reached : fromStart / static_cast<uint64_t>(c.duration);
    if (into >= c.endSample - c.firstSample) return false;
    const UInt32 r = c.firstSample + static_cast<UInt32>(into);
    if (c.variedSizes) return StepVariedRun(g, c, r, into, maxSamples, startDecodeTime, run);
    const uint64_t limit =
        maxSamples > 0 ? std::min<uint64_t>(c.tableEnd, static_cast<uint64_t>(r) + maxSamples) : c.tableEnd;
    if (limit > c.endSample && c.endIsLimit) return false;
    const SInt64 at = c.decodeTime + static_cast<SInt64>(into) * c.duration;
    if (at >= c.timeLimit) return false;
    const UInt32 end = static_cast<UInt32>(std::min<uint64_t>(limit, c.endSample));
    const uint64_t bytes = static_cast<uint64_t>(end - r) * c.sampleSize;
    const uint64_t before = static_cast<uint64_t>(c.offsetInChunk) + into * c.sampleSize;
    if (bytes > UINT32_MAX || before > UINT32_MAX) return false;
    CursorRun(c, r, end - r, c.dataOffset + static_cast<SInt64>(into * c.sampleSize),
              static_cast<UInt32>(before), static_cast<UInt32>(bytes), at, startDecodeTime, run);
    return true;
}

// Keeps a run described from the handler's own table up to `describedTo` (exclusive) in the
// cursor: a run of samples of one size, each lasting at least one unit; or, with
// `variedFirstSize`, a run of samples alike in all but their sizes (described with
// sizesMayVary, within one chunk), kept for one-sample reads in order from the sample after its
// first, whose variedFirstSize bytes the read of the first sample has taken.
void KeepRun(G* g, const RunInfo& run, UInt32 describedTo, const WalkStart& start, SInt64 timeLimit,
             std::optional<UInt32> variedFirstSize = std::nullopt) {
    STRunCursor& c = g->runCursor;
    c.generation = 0;
    if (run.duration < 1 || run.count == 0) return;
    if (variedFirstSize ? run.count < 2 : (run.dataSize >= 0x7FFFFFFFu || run.dataSize % run.count != 0))
        return;
    c.record = *g->sampleTable;
    c.firstSample = run.firstSample;
    c.endSample = run.firstSample + run.count;
    c.endIsLimit = !variedFirstSize && c.endSample == describedTo && describedTo < start.tableEnd;
    c.tableEnd = start.tableEnd;
    c.timeLimit = timeLimit;
    c.decodeTime = run.decodeTime;
    c.duration = run.duration;
    c.displayOffset = run.displayOffset;
    c.dataOffset = run.dataOffset;
    c.offsetInChunk = run.offsetInChunk;
    c.sampleSize = variedFirstSize ? 0 : run.dataSize / run.count;
    c.chunk = run.chunk;
    c.notSync = run.notSync;
    c.partialSync = run.partialSync;
    c.dependency = run.dependency;
    c.description = run.description;
    c.variedSizes = variedFirstSize.has_value();
    c.nextSample = run.firstSample + 1;
    c.nextDataOffset = run.dataOffset + variedFirstSize.value_or(0);
    c.nextOffsetInChunk = run.offsetInChunk + variedFirstSize.value_or(0);
    c.generation = g->tableGeneration.load(std::memory_order_relaxed);
}

}  // namespace

VYStatus FirstMutableRun(G* g, const TimeValue64* decodeTime, TimeValue64* startDecodeTime, Handle description,
                      SInt32* descriptionIndex, SInt32 maxSamples, RunInfo* run, bool* found) {
    *found = false;
    if (!decodeTime) return kErrParam;
    const bool direct = DirectTable(g) != nullptr;
    // Inside the run the last read described: the same answers, without the lookups.
    if (direct && RunFromCursor(g, *decodeTime, maxSamples, startDecodeTime, run)) {
        const UInt32 index = run->chunk.sampleDescriptionIndex;
        if (descriptionIndex) *descriptionIndex = static_cast<SInt32>(index);
        if (VYStatus err = CopyDescriptionInto(g, index, description)) return err;
        *found = true;
        return kErrNone;
    }
    STSampleTimeInfo at{};
    WalkStart start;
    SInt64 timeLimit = 0;
    if (VYStatus err = StartTableWalk(g, decodeTime, startDecodeTime, description, descriptionIndex, maxSamples,
                                   nullptr, &at, &start, &timeLimit))
        return err;
    if (at.sampleNumber >= start.limit || at.decodeTime >= timeLimit) return kErrNone;
    // From the handler's own table the run is described past the request, and kept for the
    // reads that follow it: further each time they go on where the kept run ended.
    UInt32 describeTo = start.limit;
    if (direct) {
        STRunCursor& c = g->runCursor;
        const bool onward = CursorCurrent(g, c) && at.sampleNumber == c.endSample;
        c.lookAhead =
            onward ? std::min(std::max(c.lookAhead, kFirstLookAhead) * 2, kMostLookAhead) : kFirstLookAhead;
        describeTo = static_cast<UInt32>(std::max<uint64_t>(
            start.limit,
            std::min<uint64_t>(start.tableEnd, static_cast<uint64_t>(at.sampleNumber) + c.lookAhead)));
    }
    VYStatus err = DescribeRun(g, start.quanta, true, at.sampleNumber, describeTo, run, &start.chunk);
    // A longer run that cannot be described, or whose size the 32-bit query may have cut to
    // its largest answer, is described for the request alone.
    if (describeTo != start.limit &&
        (err || run->count == 0 || run->dataSize >= 0x7FFFFFFFu || run->dataSize % run->count != 0)) {
        describeTo = start.limit;
        err = DescribeRun(g, start.quanta, true, at.sampleNumber, describeTo, run, &start.chunk);
    }
    if (err) return err;
    // The table would keep the run's description: one that is missing fails the copy.
    Handle desc = nullptr;
    if (VYStatus e = stq::Description(g, run->chunk.sampleDescriptionIndex, &desc)) return e;
    if (!desc) return kErrBadSampleDescriptionIndex;
    run->description = desc;
    if (direct) {
        KeepRun(g, *run, describeTo, start, timeLimit);
        // One sample asked for, and the next one differs in size: the samples after it that are
        // alike in all but size are kept instead, read one by one from a running offset.
        RunInfo alike;
        if (maxSamples == 1 && run->count == 1 && describeTo > at.sampleNumber + 1 &&
            DescribeRun(g, start.quanta, true, at.sampleNumber, describeTo, &alike, &start.chunk, true) ==
                kErrNone &&
            alike.count > 1) {
            alike.description = desc;
            KeepRun(g, alike, describeTo, start, timeLimit, run->dataSize);
        }
        // The request's own part of the run (of samples of one size).
        if (run->firstSample + run->count > start.limit) {
            const UInt32 per = run->dataSize / run->count;
            run->count = start.limit - run->firstSample;
            run->dataSize = per * run->count;
        }
    }
    *found = true;
    return kErrNone;
}

VYStatus STCopyMutableSampleTable(G* g, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table) {
    if (!decodeTime || !table) return kErrParam;
    *table = nullptr;
    if (maxEntries <= 0) maxEntries = 100;

    STSampleTimeInfo at{};
    WalkStart start;
    SInt64 timeLimit = 0;
    if (VYStatus err = StartTableWalk(g, decodeTime, startDecodeTime, description, descriptionIndex, maxSamples,
                                   maxDecodeDuration, &at, &start, &timeLimit))
        return err;
    const UInt32 limit = start.limit;

    VYMutableSampleTableRef made = nullptr;
    if (VYStatus err = VYSampleTableCreateMutable(nullptr, EffectiveTimeScale(g), &made))
        return static_cast<VYStatus>(err);
    VYStatus err = static_cast<VYStatus>(VYSampleTableSetNumberOfEntries(made, maxEntries));
    SInt64 filled = 0;
    SInt32 knownIndex = 0;
    VYSampleDescriptionID knownID = 0;
    UInt32 r = at.sampleNumber;
    SInt64 t = at.decodeTime;
    while (err == kErrNone && r < limit && t < timeLimit && filled < maxEntries) {
        RunInfo run;
        if ((err = DescribeRun(g, start.quanta, true, r, limit, &run))) break;
        const UInt32 flags = MutableRunFlags(run);
        err =
            static_cast<VYStatus>(VYSampleTableSetEntryInfo(made, filled + 1, run.dataOffset, run.dataSize,
                                                         run.duration, run.displayOffset, run.count, flags));
        if (err) break;
        // The entry's samples use the description of its chunk, kept in the table once.
        const SInt32 index = static_cast<SInt32>(run.chunk.sampleDescriptionIndex);
        if (index != knownIndex) {
            Handle desc = nullptr;
            if ((err = static_cast<VYStatus>(MediaSTGetSampleDescription(g->refs.target, index, &desc)))) break;
            if (!desc) {
                err = kErrBadSampleDescriptionIndex;
                break;
            }
            if ((err = static_cast<VYStatus>(VYSampleTableAddSampleDescription(made, desc, index, &knownID))))
                break;
            knownIndex = index;
        }
        if ((err = static_cast<VYStatus>(VYSampleTableSetEntrySampleDescriptionID(made, filled + 1, knownID))))
            break;
        ++filled;
        t += static_cast<SInt64>(run.count) * run.duration;
        r += run.count;
    }
    if (err == kErrNone) err = static_cast<VYStatus>(VYSampleTableSetNumberOfEntries(made, filled));
    if (err) {
        VYSampleTableRelease(made);
        return err;
    }
    *table = made;
    return kErrNone;
}

VYStatus CopyMutableSampleTable(G* g, const TimeValue64* decodeTime, TimeValue64* startDecodeTime,
                                       Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                       const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                       void** table) {
    return MediaSTCopyMutableSampleTable(g->refs.target, decodeTime, startDecodeTime, description,
                                         descriptionIndex, maxSamples, maxDecodeDuration, maxEntries, table);
}

}  // namespace stmedia
