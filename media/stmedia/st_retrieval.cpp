// Reading samples into buffers and handles, data sizes of time ranges, preloading into the
// chunk cache, and the per-sample add calls.
//
// A read goes pass by pass: each pass takes one run of alike samples (one entry of a mutable
// sample table, or one 64-bit sample reference for the 32-bit call), and the passes go on
// while the runs match the first one (same per-sample size, duration, display offset,
// description and flags), samples are still wanted and the byte budget lasts. Each run is
// read in one piece: copied from the chunk cache when the chunk is loaded there, otherwise
// read synchronously from the chunk's data handler.
#include <algorithm>
#include <cstring>
#include <limits>

#include "host/atoms/sample_table_object.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_chunk_cache.h"
#include "media/stmedia/st_datarefs.h"
#include "media/stmedia/st_retrieval.h"
#include "media/stmedia/st_retrieval_internal.h"
#include "media/stmedia/st_sample_refs.h"

namespace stmedia {
namespace {

using G = STMediaGlobals;

// A read into a buffer of known size starts with this budget instead of the buffer's room. The
// passes then go on past a full buffer, and the caller learns the whole size it would need.
constexpr SInt64 kUnlimitedBudget = 0x7FFFFFFF;
// The most bytes read into a handle at once, 1 GiB less one byte. ReadByTables holds each run to
// it, and GetSample holds the running total to it as well.
constexpr SInt64 kMaxHandleRun = 0x3FFFFFFF;

// The per-sample size of a run: the exact quotient when the size divides evenly, else the
// 16.16 ratio of samples to bytes. Runs are alike only when their ratios are.
struct Ratio {
    // Tells which meaning `value` has, so that the two kinds cannot compare equal by accident: an
    // exact 197 bytes per sample differs from an uneven run whose 16.16 ratio happens to be 197.
    bool even = false;
    SInt64 value = 0;
    bool operator==(const Ratio&) const = default;
};
// 4 samples in 400 bytes give {true, 100}; 3 samples in 1000 bytes do not divide evenly and give
// the fixed-point ratio 3/1000. An even value is never zero, because zero quotients take the last
// line, and FitRunToBudget relies on that when it divides by it.
Ratio RatioOf(UInt32 size, UInt32 count) {
    if (count == 1 && size != 0) return {true, size};  // one sample: no division
    if (count > 0 && size % count == 0 && size / count != 0) return {true, size / count};
    return {false, FixDiv(static_cast<Fixed>(count), static_cast<Fixed>(size))};
}

// Lowers a run's sample count until its bytes fit the budget (budget > 0, below the run's size).
VYStatus FitRunToBudget(G* g, SInt64 t, SInt64 budget, const Ratio& ratio, UInt32 firstCount, UInt32 firstSize,
                     UInt32* count, UInt32* size) {
    UInt32 quanta = 1;
    // The count is lowered in steps of this size. A failed or zero answer becomes 1, since a step
    // of 0 would keep the loop below from ending.
    if (stq::SampleQuanta(g, static_cast<TimeValue>(t), &quanta) != kErrNone || quanta == 0) quanta = 1;
    // A first estimate from the average sample size. With an even ratio, a budget of 1000 at 300
    // bytes a sample gives 3. Otherwise the first run's figures are scaled: 7 samples in 1000
    // bytes with a budget of 600 give 600 * 7 / 1000, about 4. Later runs may use the first run's
    // figures because their ratio has been found equal.
    SInt64 n = ratio.even ? budget / ratio.value
                          : (firstSize ? FixMulDiv(static_cast<Fixed>(budget), static_cast<Fixed>(firstCount),
                                                   static_cast<Fixed>(firstSize))
                                       : 0);
    // At least one quantum is tried even when the budget is smaller than one sample, so the result
    // can still exceed the budget. The next line keeps it within the run.
    if (n <= 0) n = quanta;
    n = std::min<SInt64>(n, *count);
    SInt32 sample = 0;
    if (VYStatus err = stq::SampleAt(g, &t, &sample)) return err;
    UInt32 bytes = 0;
    // The estimate assumed samples of average size, so the table is asked for the real bytes and
    // the count drops by one quantum until they fit.
    for (;;) {
        if (VYStatus err = stq::SizeOfSamples(g, static_cast<UInt32>(sample), static_cast<UInt32>(n), &bytes))
            return err;
        // One quantum or less is accepted even when it is over budget, so that a first run still
        // makes progress. The callers compare the size again and leave such a later run for the
        // next call.
        if (bytes <= budget || n <= static_cast<SInt64>(quanta)) break;
        n -= quanta;
    }
    *count = static_cast<UInt32>(n);
    *size = bytes;
    return kErrNone;
}

// Where the samples at decode time t lie: their chunk and how far into it.
VYStatus LocateRun(G* g, SInt64 t, STChunkInfo* chunk, UInt32* sample, UInt32* before) {
    // SampleAt gets the address of this function's own copy of t, so the caller's time stays as it
    // was.
    SInt32 s = 0;
    if (VYStatus err = stq::SampleAt(g, &t, &s)) return err;
    *sample = static_cast<UInt32>(s);
    if (VYStatus err = stq::ChunkInfo(g, *sample, chunk)) return err;
    *before = 0;
    // The place in the chunk is the summed size of the samples ahead of this one: for sample 12 in
    // a chunk that starts with sample 10, the sizes of 10 and 11. For the chunk's first sample it
    // stays 0.
    if (*sample > chunk->firstSampleInChunk)
        return stq::SizeOfSamples(g, chunk->firstSampleInChunk, *sample - chunk->firstSampleInChunk, before);
    return kErrNone;
}

// The loaded chunk handle of the cache holding `bytes` bytes from `offsetInChunk`, or null.
Handle LoadedChunk(G* g, UInt32 chunk, SInt64 offsetInChunk, SInt64 bytes) {
    Handle h = nullptr;
    const bool own = RouteIsOwn(g, kRouteChunkCache);
    // A cache none of whose chunks has been given memory holds nothing to look for.
    if (own && !CCMayHoldLoadedChunks(g)) return nullptr;
    // Both lookups answer 1 when the chunk is found, so zero and error codes alike count as a miss
    // and send the caller to the data handler.
    const VYStatus found =
        own ? CCGetChunkCacheHandle(g, static_cast<SInt32>(chunk), &h, 0)
            : MediaCCGetChunkCacheHandle(g->refs.target, static_cast<SInt32>(chunk), &h, 0);
    if (found != 1) return nullptr;
    // A chunk whose first byte is zero counts as not loaded, even though its handle has memory.
    if (!h || !*h || (*h)[0] == 0) return nullptr;
    // The samples begin after the chunk's header, and a negative header size counts as none. With
    // a 16-byte header, 50 bytes at offset 100 need a handle of at least 166 bytes. Whoever copies
    // from the returned handle must add the same header again.
    const SInt64 header = std::max<SInt32>(g->chunkHeaderSize, 0);
    // A chunk shorter than the table says is read from the file instead.
    if (offsetInChunk < 0 || bytes < 0 || header + offsetInChunk + bytes > GetHandleSize(h)) return nullptr;
    return h;
}

// The chunk's data handler. When the table is read directly, the chunk's description comes
// from it as the target would give it, without asking the target for the chunk again, and the
// handler found through it is kept for the reads that follow with the same description.
ComponentInstance ChunkDataHandler(G* g, const STChunkInfo& chunk, Handle known = nullptr) {
    // `known` spares the description lookup for callers that already hold it, as a run from
    // FirstMutableRun does. It has no effect when the table is not read directly, because the
    // handler is then found by chunk number.
    if (DirectTable(g)) {
        Handle description = known;
        if (!description && stq::Description(g, chunk.sampleDescriptionIndex, &description) != kErrNone)
            return nullptr;
        return GetKnownDescriptionDataHandler(&g->refs, description,
                                              g->tableGeneration.load(std::memory_order_relaxed),
                                              &g->readHandler);
    }
    return GetChunkDataHandler(&g->refs, chunk.chunkNumber);
}

// Reads `size` bytes at file offset `offset` from the chunk's data handler, synchronously
// (`description`, when given, is the chunk's as the table holds it).
VYStatus ReadFromDataHandler(G* g, const STChunkInfo& chunk, SInt64 offset, UInt32 size, void* destination,
                          Handle description = nullptr) {
    // An empty run succeeds before a handler is looked for, so it does not fail on media whose
    // data cannot be reached.
    if (size == 0) return kErrNone;
    // The data handler calls below take the length as a signed 32-bit number.
    if (size > static_cast<UInt32>(std::numeric_limits<SInt32>::max())) return kErrMemFull;
    ComponentInstance dh = ChunkDataHandler(g, chunk, description);
    if (!dh) return kErrNoDataHandler;
    // The offset is split into its high and low halves: 0x100000010 becomes 1 and 0x10.
    const wide at{static_cast<SInt32>(offset >> 32), static_cast<UInt32>(offset)};
    VYStatus err = StatusOf(DataHScheduleData64(dh, static_cast<Ptr>(destination), &at,
                                             static_cast<SInt32>(size), 0, nullptr, nullptr));
    if (err == kErrNone) return kErrNone;
    // When the 64-bit call fails for whatever reason, the 32-bit one is tried, but only for an
    // offset whose high half is zero. A larger one would lose its high bits and read from another
    // place, so it answers kErrValueTooLargeFor32 instead of the first error.
    if (static_cast<uint64_t>(offset) >> 32) return kErrValueTooLargeFor32;
    return StatusOf(DataHScheduleData(dh, static_cast<Ptr>(destination), static_cast<SInt32>(offset),
                                      static_cast<SInt32>(size), 0, nullptr, nullptr));
}

// Reads one run into bytes [destOffset, destOffset + size) of a handle: the cache copy is the
// target's MediaSTGetSampleData; the handle stays locked while the data handler reads into it.
VYStatus ReadRunIntoHandle(G* g, Handle data, SInt64 destOffset, SInt64 t, SInt64 fileOffset, UInt32 count,
                        UInt32 size) {
    // The handle must already be sized to destOffset + size: STGetSampleData checks this before it
    // copies, but the read from the data handler further down does not.
    STChunkInfo chunk{};
    UInt32 sample = 0, before = 0;
    if (VYStatus err = LocateRun(g, t, &chunk, &sample, &before)) return err;
    const SInt32 first = static_cast<SInt32>(sample), samples = static_cast<SInt32>(count);
    const VYStatus cached =
        DirectTable(g) && RouteIsOwn(g, kRouteSampleData)
            ? static_cast<VYStatus>(STGetSampleData(g, data, first, samples, &chunk, before, destOffset, size))
            : StatusOf(MediaSTGetSampleData(g->refs.target, data, first, samples, &chunk, before, destOffset,
                                            size));
    // Each answer but success leads to a read from the file, be it the 1 that means "not cached"
    // or a real error.
    if (cached == kErrNone) return kErrNone;
    // The handler is given a raw pointer into the handle, so the block must not move during the
    // read. Restoring the saved state, instead of unlocking, keeps a handle locked that the caller
    // had locked.
    const SInt8 state = HGetState(data);
    HLock(data);
    const VYStatus err = ReadFromDataHandler(g, chunk, fileOffset, size, *data + destOffset);
    HSetState(data, state);
    return err;
}

// A run about to be read into a handle sized to it, or whose size is asked for a buffer to be sized: its
// claimed bytes must lie in its data.
VYStatus CheckRunClaim(G* g, SInt64 t, SInt64 fileOffset, SInt64 size) {
    // Runs below this size skip the check, which spares them the extra lookups of chunk and
    // handler.
    if (size < kSTCheckedClaimBytes) return kErrNone;
    STChunkInfo chunk{};
    UInt32 sample = 0, before = 0;
    if (VYStatus err = LocateRun(g, t, &chunk, &sample, &before)) return err;
    // The handler the read takes (a direct table finds it through the chunk's description).
    return STCheckClaimWithinHandler(ChunkDataHandler(g, chunk), fileOffset, size);
}

// The two kinds differ when room runs out. A buffer read goes on counting without copying, so the
// caller learns the full size. A handle grows run by run and the read stops at the first run that
// would pass the limit.
enum class Destination { kBuffer, kHandle };

// MediaGetSampleB and MediaGetSampleBAsHandle: passes over one-entry mutable sample tables.
VYStatus ReadByTables(G* g, Destination kind, const TimeValue64* decodeTime, TimeValue64* sampleDecodeTime,
                   Handle description, SInt32* descriptionIndex, void* buffer, Handle data, SInt64 room,
                   SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount, UInt32* sampleFlags,
                   TimeValue64* decodeDuration, TimeValue64* displayOffset) {
    if (!decodeTime) return kErrParam;
    const ComponentInstance target = g->refs.target;
    // Unsized covers a size query without a buffer and a handle without a growth limit. Both are
    // bounded by the preferred maximum chunk size instead.
    const bool sized = kind == Destination::kBuffer ? (buffer && room > 0) : (data && room > 0);
    SInt64 budget = kUnlimitedBudget;
    if (kind == Destination::kHandle && sized) budget = room;
    if (!sized) {
        // Should the maximum stay 0, no run is cut to fit, and the loop ends after its first run
        // because the budget is then used up.
        SInt32 preferred = 0, maximum = 0;
        MediaGetPreferredChunkSize(target, &preferred, &maximum);
        budget = maximum;
    }

    SInt64 t = *decodeTime;
    SInt64 wanted = maxSamples;
    bool first = true;
    Ratio ratio;
    SInt64 firstDuration = 0, firstOffset = 0;
    SInt32 firstIndex = 0;
    UInt32 firstFlags = 0, firstCount = 0, firstSize = 0;
    SInt64 bytes = 0, count = 0;
    // Kept apart from `status`, which each pass sets anew: a later pass that goes well would
    // otherwise hide that the buffer was too small.
    bool tooSmall = false;
    VYStatus status = kErrNone;

    // When the copies into mutable tables come back to this handler unchanged, the one entry
    // each pass reads is described here without making and releasing a table, and the run's
    // chunk and place in it come with it.
    const bool ownTables = DirectTable(g) && RouteIsOwn(g, kRouteCopyMutableTable);
    for (;;) {
        TimeValue64 start = 0;
        SInt32 index = 0;
        // A maxSamples of zero or less is passed on as 0 and yields at most one run, since
        // `wanted` is then not above zero at the end of the first pass.
        const SInt32 asked = static_cast<SInt32>(std::max<SInt64>(wanted, 0));
        // The caller's description is filled on the first pass alone. Later runs must have the
        // same description index, so it holds for them too.
        Handle describe = first ? description : nullptr;
        SInt64 entryOffset = 0, d = 0, o = 0;
        UInt32 size = 0, n = 0, flags = 0;
        RunInfo run;
        if (ownTables) {
            bool found = false;
            if ((status = FirstMutableRun(g, &t, &start, describe, &index, asked, &run, &found))) break;
            if (!found) break;  // no entry: nothing more at this time
            entryOffset = run.dataOffset;
            size = run.dataSize;
            d = run.duration;
            o = run.displayOffset;
            n = run.count;
            flags = MutableRunFlags(run);
        } else {
            void* table = nullptr;
            status = StatusOf(
                MediaCopyMutableSampleTable(target, &t, &start, describe, &index, asked, nullptr, 1, &table));
            if (status) break;
            auto* host = static_cast<VYSampleTableRef>(table);
            status = static_cast<VYStatus>(
                VYSampleTableGetEntryInfo(host, 1, &entryOffset, &size, &d, &o, &n, &flags));
            // The table is released before the status is looked at, so it is freed on both
            // outcomes. The values needed from it have been copied out by then.
            VYSampleTableRelease(host);
            if (status) {
                status = kErrNone;  // no entry: nothing more at this time
                break;
            }
        }
        // Runs may differ in length as long as their samples are alike: 10 samples in 1000 bytes
        // followed by 5 in 500 go on, both at 100 bytes a sample, while 5 in 600 end the read. The
        // caller gets one size, duration, offset, index and flags for all samples, so a run that
        // differs must wait for the next call.
        const Ratio r = RatioOf(size, n);
        if (first) {
            ratio = r;
            firstDuration = d;
            firstOffset = o;
            firstIndex = index;
            firstFlags = flags;
            firstCount = n;
            firstSize = size;
            if (sampleDecodeTime) *sampleDecodeTime = start;
        } else if (!(r == ratio) || d != firstDuration || o != firstOffset || index != firstIndex ||
                   flags != firstFlags) {
            break;
        }
        // A run of one sample cannot be cut and goes on whole even above the budget. For a handle
        // with a growth limit, the room check further down then stops it.
        if (budget > 0 && budget < size && n > 1) {
            if ((status = FitRunToBudget(g, t, budget, ratio, firstCount, firstSize, &n, &size))) break;
            // A later run that cannot be brought within what is left is left for the next call.
            if (!first && size > budget) break;
        }
        if (n == 0) break;

        if (kind == Destination::kBuffer) {
            // A size query answers only for bytes the run's data can hold: its caller allocates the size.
            if (!buffer && (status = CheckRunClaim(g, t, entryOffset, size))) break;
            if (buffer) {
                // With room for 1000 bytes and runs of 400, the third run would end at 1200 and is
                // not copied, but it is still counted. As `bytes` never shrinks, every run after
                // it is only counted as well, so nothing lands behind a gap.
                if (bytes + size > room) {
                    // Too small: keep counting, so the caller learns what it would take.
                    tooSmall = true;
                    status = kErrMaxSizeToGrowTooSmall;
                } else {
                    // FirstMutableRun has already filled in the run's chunk and place, so the
                    // lookup below is needed only on the other path.
                    STChunkInfo chunk = run.chunk;
                    UInt32 sample = run.firstSample, before = run.offsetInChunk;
                    if (!ownTables && (status = LocateRun(g, t, &chunk, &sample, &before))) break;
                    void* into = static_cast<char*>(buffer) + bytes;
                    if (Handle cached = LoadedChunk(g, chunk.chunkNumber, before, size)) {
                        // The cached copy starts with the chunk's header, so the header's size
                        // comes on top of the place among the samples.
                        std::memcpy(into, *cached + std::max<SInt32>(g->chunkHeaderSize, 0) + before, size);
                    } else if ((status = ReadFromDataHandler(g, chunk, entryOffset, size, into,
                                                             ownTables ? run.description : nullptr))) {
                        break;
                    }
                }
            }
        } else if (data) {
            if (size > kMaxHandleRun) {
                status = kErrMemFull;
                break;
            }
            // Done before the handle grows, so a run that claims more than its data holds fails
            // before memory is asked for.
            if ((status = CheckRunClaim(g, t, entryOffset, size))) break;
            if (room > 0 && bytes + size > room) {
                status = kErrMaxSizeToGrowTooSmall;
                break;
            }
            // The handle is set to exactly the bytes gathered so far plus this run, so whatever it
            // held before the call is overwritten and a larger handle shrinks. `bytes` counts the
            // run only once it has been read.
            SetHandleSize(data, static_cast<Size>(bytes + size));
            if ((status = MemError())) break;
            if ((status = ReadRunIntoHandle(g, data, bytes, t, entryOffset, n, size))) break;
        }

        budget -= size;
        bytes += size;
        count += n;
        wanted -= n;
        // Uses the count after fitting, so the next pass starts right after the last sample taken:
        // from 600, 3 samples of duration 100 lead to 900.
        t += static_cast<SInt64>(n) * d;
        first = false;
        if (budget <= 0 || wanted <= 0) break;
    }

    // The results are filled in however the loop ended. When no run was taken for lack of an
    // entry, they are all zero.
    if (dataSize) *dataSize = bytes;
    if (sampleCount) *sampleCount = static_cast<SInt32>(std::min<SInt64>(count, INT32_MAX));
    if (sampleFlags) *sampleFlags = firstFlags;
    if (descriptionIndex) *descriptionIndex = firstIndex;
    if (decodeDuration) *decodeDuration = firstDuration;
    if (displayOffset) *displayOffset = firstOffset;
    // This must come before the test of `bytes`, which also counts what did not fit and would turn
    // the answer into success.
    if (tooSmall) return kErrMaxSizeToGrowTooSmall;
    // An error after some runs were read is dropped and the shorter result counts as success. A
    // caller that goes on from there meets the error in its next call, where no bytes come before
    // it.
    return bytes > 0 ? kErrNone : status;
}

// The range [start, start + duration) of decode time measured in bytes.
VYStatus MeasureDecodeRange(G* g, SInt64 start, SInt64 duration, SInt64* size) {
    const ComponentInstance target = g->refs.target;
    // The duration is not shortened for the part before zero: a start of -50 with duration 100
    // measures 0 to 100.
    if (start < 0) start = 0;
    SInt64 mediaDuration = 0;
    if (VYStatus err = StatusOf(MediaSTGetTimeBoundaries(target, nullptr, nullptr, nullptr, &mediaDuration)))
        return err;
    // The test subtracts because start + duration could overflow. A duration meaning "to the end"
    // thus becomes the largest time, and the next line cuts it to the media's duration.
    SInt64 end = duration > std::numeric_limits<SInt64>::max() - start ? std::numeric_limits<SInt64>::max()
                                                                       : start + duration;
    end = std::min(end, mediaDuration);
    // A start past the media's end succeeds without writing *size, so the caller should set it to
    // zero beforehand, as GetDataSize does.
    if (end < start) return kErrNone;
    SInt32 first = 0;
    if (VYStatus err = StatusOf(MediaMediaDecodeTimeToSampleNum(target, &start, &first, nullptr, nullptr)))
        return err;
    // A range of one time unit, or an empty one, still measures the whole sample at its start.
    if (start >= end - 1)
        return StatusOf(MediaSTGetSizeOfSamples64(target, static_cast<UInt32>(first), 1, size));
    // The end is exclusive. With samples of duration 100, the range 0 to 300 looks up time 299 and
    // finds sample 3; time 300 would already belong to sample 4. Samples touched in part count in
    // full, so 150 to 250 measures samples 2 and 3 whole.
    const SInt64 lastTime = end - 1;
    SInt32 last = 0;
    if (VYStatus err = StatusOf(MediaMediaDecodeTimeToSampleNum(target, &lastTime, &last, nullptr, nullptr)))
        return err;
    if (last < first) return kErrSampleNumberOutOfRange;
    return StatusOf(MediaSTGetSizeOfSamples64(target, static_cast<UInt32>(first),
                                              static_cast<UInt32>(last - first + 1), size));
}

// With display offsets the range is first turned into decode times. When that conversion or its
// measurement fails, the display times are used as decode times, as they are for media without
// offsets.
VYStatus MeasureDisplayRange(G* g, SInt64 start, SInt64 duration, SInt64* size) {
    if (g->hasDisplayOffsets) {
        SInt64 decodeStart = 0, decodeLength = 0;
        if (MediaSTDisplayTimeRangeToCopyBoundaryDecodeTimeRange(g->refs.target, &start, &duration,
                                                                 &decodeStart, &decodeLength) == kErrNone) {
            if (MeasureDecodeRange(g, decodeStart, decodeLength, size) == kErrNone) return kErrNone;
        }
    }
    return MeasureDecodeRange(g, start, duration, size);
}

// The checks every add makes on the data reference its description names.
VYStatus WritableDataHandler(G* g, Handle description, ComponentInstance* dh) {
    *dh = nullptr;
    SInt32 index = 1;
    // Bytes 14 and 15 of a sample description hold the big-endian index of its data reference. A
    // missing or shorter description, or an index of 0, means reference 1. The description itself
    // is not changed here, unlike in CheckReferencesCanBeAdded.
    if (description && *description && GetHandleSize(description) >= 16) {
        index = LoadBE16(reinterpret_cast<const uint8_t*>(*description) + 14);
        if (index == 0) index = 1;
    }
    if (!g->refs.dataRefContainer) return kErrInvalidDataRefContainer;
    DataRefBlob* blob = nullptr;
    UInt16 count = 0;
    GetDataRefBlobCount(g->refs.dataRefContainer, &count);
    if (index > count || GetBlobPtr(g->refs.dataRefContainer, index, &blob) || !blob)
        return kErrBadDataRefIndex;
    if (!blob->openForWrite) {
        // Outside BeginEdits/EndEdits nothing opens a reference for writing on its own.
        if (!g->editing) return kErrDataNotOpenForWrite;
        VYStatus made = kErrNone;
        VYStatus err = openDataRef(&g->refs, index, 0, &made);
        // The error openDataRef hands back through its last argument takes precedence over its own
        // result.
        if (made) return made;
        if (err) return err;
        // The entry is fetched again after the open instead of using the pointer taken before it.
        if (GetBlobPtr(g->refs.dataRefContainer, index, &blob) || !blob) return kErrBadDataRefIndex;
    }
    if (!blob->dataHandler) return kErrNoDataHandler;
    *dh = blob->dataHandler;
    return kErrNone;
}

VYStatus CheckReferencesCanBeAdded(G* g, Handle description) {
    if (g->locked) return static_cast<VYStatus>(g->lockedError);
    UInt16 count = 0;
    // Only a count that was answered and is zero refuses the add. If the count cannot be had, the
    // add goes on.
    if (MediaGetDataRefBlobCount(g->refs.target, &count) == kErrNone && count == 0) return kErrNoDefaultDataRef;
    g->refs.dataRefProvisional = false;
    if (description && *description && GetHandleSize(description) >= 16) {
        // An index of 0 is changed to 1 in the caller's own description, so the description later
        // handed to the target names a real reference. The caller sees the change.
        auto* bytes = reinterpret_cast<uint8_t*>(*description);
        if (LoadBE16(bytes + 14) == 0) StoreBE16(bytes + 14, 1);
    }
    return kErrNone;
}

}  // namespace

// ---- Reading samples ----

VYStatus GetSampleB(G* g, const TimeValue64* decodeTime, TimeValue64* sampleDecodeTime,
                           Handle description, SInt32* descriptionIndex, void* buffer, SInt64 bufferSize,
                           SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount, UInt32* sampleFlags,
                           TimeValue64* decodeDuration, TimeValue64* displayOffset) {
    return ReadByTables(g, Destination::kBuffer, decodeTime, sampleDecodeTime, description, descriptionIndex,
                        buffer, nullptr, bufferSize, dataSize, maxSamples, sampleCount, sampleFlags,
                        decodeDuration, displayOffset);
}

// A maxSizeToGrow of zero or less sets no limit on the handle; the amount read is then bounded by
// the preferred maximum chunk size. With null data, the runs are measured but not read.
VYStatus GetSampleBAsHandle(G* g, const TimeValue64* decodeTime, TimeValue64* sampleDecodeTime,
                                   Handle description, SInt32* descriptionIndex, Handle data,
                                   SInt64 maxSizeToGrow, SInt64* dataSize, SInt32 maxSamples,
                                   SInt32* sampleCount, UInt32* sampleFlags, TimeValue64* decodeDuration,
                                   TimeValue64* displayOffset) {
    return ReadByTables(g, Destination::kHandle, decodeTime, sampleDecodeTime, description, descriptionIndex,
                        nullptr, data, maxSizeToGrow, dataSize, maxSamples, sampleCount, sampleFlags,
                        decodeDuration, displayOffset);
}

// Works like ReadByTables, but on 64-bit sample references and without display offsets. The limit
// serves as the budget only when there is a handle to fill; a size query is bounded by the
// preferred maximum chunk size even if maxSizeToGrow is given.
VYStatus GetSample(G* g, Handle data, SInt32 maxSizeToGrow, SInt32* size, TimeValue time,
                          TimeValue* sampleTime, TimeValue* durationPerSample, Handle description,
                          SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                          SInt16* sampleFlags) {
    const ComponentInstance target = g->refs.target;
    SInt64 budget = 0;
    if (data && maxSizeToGrow > 0) {
        budget = maxSizeToGrow;
    } else {
        SInt32 preferred = 0, maximum = 0;
        MediaGetPreferredChunkSize(target, &preferred, &maximum);
        budget = maximum;
    }

    SInt64 t = time;
    SInt64 wanted = maxSamples;
    bool first = true;
    Ratio ratio;
    SInt32 firstDuration = 0;
    UInt32 firstCount = 0, firstSize = 0;
    SInt32 firstIndex = 0;
    UInt16 firstFlags = 0;
    SInt64 bytes = 0, count = 0;
    VYStatus status = kErrNone;

    for (;;) {
        uint8_t record[kSTSampleReference64Size] = {};
        SInt32 records = 0, index = 0;
        TimeValue start = 0;
        const SInt32 asked = static_cast<SInt32>(std::max<SInt64>(wanted, 0));
        Handle describe = first ? description : nullptr;
        // The narrowing loses nothing: t starts as a TimeValue, and the loop ends once it passes
        // the largest one.
        const TimeValue at = static_cast<TimeValue>(t);
        status = DirectTable(g) && RouteIsOwn(g, kRouteSampleReferences)
                     ? static_cast<VYStatus>(STGetSampleReferencesS64(g, at, &start, describe, &index, asked, 0,
                                                                   1, record, &records))
                     : StatusOf(MediaGetSampleReferencesS64(target, at, &start, describe, &index, asked, 0, 1,
                                                            record, &records));
        // No record means there is nothing more at this time; status is then kErrNone, so this
        // ends the loop without an error.
        if (status || records != 1) break;
        const STSampleReference ref = STLoadSampleReference64(record, 0);
        UInt32 n = ref.numberOfSamples, bytesOfRun = ref.dataSize;
        const Ratio r = RatioOf(bytesOfRun, n);
        if (first) {
            ratio = r;
            firstDuration = ref.durationPerSample;
            firstIndex = index;
            firstFlags = ref.sampleFlags;
            firstCount = n;
            firstSize = bytesOfRun;
            if (sampleTime) *sampleTime = start;
        } else if (!(r == ratio) || ref.durationPerSample != firstDuration || index != firstIndex ||
                   ref.sampleFlags != firstFlags) {
            break;
        }
        if (budget > 0 && budget < bytesOfRun && n > 1) {
            if ((status = FitRunToBudget(g, t, budget, ratio, firstCount, firstSize, &n, &bytesOfRun))) break;
            if (!first && bytesOfRun > budget) break;
        }
        if (n == 0) break;
        // The total is limited too, not just the run, because the size is reported as a signed
        // 32-bit number. The sum is formed in 64 bits and cannot wrap.
        if (bytesOfRun > kMaxHandleRun || bytes + bytesOfRun > kMaxHandleRun) {
            status = kErrMemFull;
            break;
        }
        if (data && (status = CheckRunClaim(g, t, ref.dataOffset, bytesOfRun))) break;
        if (data) {
            if (maxSizeToGrow > 0 && bytes + bytesOfRun > maxSizeToGrow) {
                status = kErrMaxSizeToGrowTooSmall;
                break;
            }
            SetHandleSize(data, static_cast<Size>(bytes + bytesOfRun));
            if ((status = MemError())) break;
            if ((status = ReadRunIntoHandle(g, data, bytes, t, ref.dataOffset, n, bytesOfRun))) break;
        }
        budget -= bytesOfRun;
        bytes += bytesOfRun;
        count += n;
        wanted -= n;
        t += static_cast<SInt64>(n) * ref.durationPerSample;
        first = false;
        if (budget <= 0 || wanted <= 0 || t > std::numeric_limits<TimeValue>::max()) break;
    }

    if (size) *size = static_cast<SInt32>(bytes);
    if (sampleCount) *sampleCount = static_cast<SInt32>(std::min<SInt64>(count, INT32_MAX));
    if (sampleFlags) *sampleFlags = static_cast<SInt16>(firstFlags);
    if (descriptionIndex) *descriptionIndex = firstIndex;
    if (durationPerSample) *durationPerSample = static_cast<TimeValue>(firstDuration);
    return bytes > 0 ? kErrNone : status;
}

// The two sample numbers are not used: chunk, offset and size alone decide what is copied. The
// caller must have sized the handle to take the bytes, as ReadRunIntoHandle's callers do.
VYStatus STGetSampleData(G* g, Handle data, SInt32, SInt32, const STChunkInfo* chunk,
                                SInt64 offsetInChunk, SInt64 destOffset, SInt64 size) {
    if (!chunk) return kErrParam;
    Handle cached = LoadedChunk(g, chunk->chunkNumber, offsetInChunk, size);
    if (!cached) return 1;  // not cached: the caller reads the data itself
    // Subtracting destOffset from the handle's size avoids a sum that could overflow. A negative
    // size does not get this far, since LoadedChunk answers null for it.
    if (!data || destOffset < 0 || size > GetHandleSize(data) - destOffset) return kErrParam;
    std::memmove(*data + destOffset, *cached + std::max<SInt32>(g->chunkHeaderSize, 0) + offsetInChunk,
                 static_cast<size_t>(size));
    return kErrNone;
}

// The same copy into plain memory, whose length cannot be checked here: the caller must provide
// destOffset + size bytes. A chunk that is not loaded answers 1 before the buffer is looked at.
VYStatus STCopyCachedSampleDataToBuffer(G* g, void* buffer, SInt32, SInt32, const STChunkInfo* chunk,
                                               SInt64 offsetInChunk, SInt64 destOffset, SInt64 size) {
    if (!chunk) return kErrParam;
    Handle cached = LoadedChunk(g, chunk->chunkNumber, offsetInChunk, size);
    if (!cached) return 1;
    if (!buffer || destOffset < 0) return kErrParam;
    std::memmove(static_cast<char*>(buffer) + destOffset,
                 *cached + std::max<SInt32>(g->chunkHeaderSize, 0) + offsetInChunk,
                 static_cast<size_t>(size));
    return kErrNone;
}

// ---- Data sizes ----

VYStatus GetDecodeDataSize64(G* g, const TimeValue64* decodeTime, const TimeValue64* duration,
                                    SInt64* size) {
    if (!decodeTime || !duration) return kErrParam;
    return MeasureDecodeRange(g, *decodeTime, *duration, size);
}

VYStatus GetDataSize64(G* g, TimeValue time, TimeValue duration, SInt64* size) {
    // Media whose table has display offsets is refused in this 32-bit call. GetDisplayDataSize64
    // and GetDecodeDataSize64 take it.
    if (g->sampleTable && *g->sampleTable && STRecord(g->sampleTable)->hasDisplayOffsets)
        return kErrDisplayOffsetsIn32BitCall;
    return MeasureDisplayRange(g, time, duration, size);
}

VYStatus GetDisplayDataSize64(G* g, const TimeValue64* displayTime, const TimeValue64* duration,
                                     SInt64* size) {
    if (!displayTime || !duration) return kErrParam;
    return MeasureDisplayRange(g, *displayTime, *duration, size);
}

VYStatus GetDataSize(G* g, TimeValue time, TimeValue duration, UInt32* size) {
    SInt64 wide = 0;
    const VYStatus err = StatusOf(MediaGetDataSize64(g->refs.target, time, duration, &wide));
    // A size that needs more than 32 bits is reported as 0x7FFFFFFF. `wide` starts at 0, so a
    // failed call that wrote nothing reports 0.
    if (size) *size = (static_cast<uint64_t>(wide) >> 32) ? 0x7FFFFFFFu : static_cast<UInt32>(wide);
    return err;
}

// ---- Preloading ----

namespace {

constexpr SInt32 kLoadBackward = static_cast<SInt32>(0x80000000u);
constexpr SInt32 kLoadForgetAll = 0x20000000;
constexpr SInt32 kLoadWaitFirst = 0x10000000;
// This and the next flag choose the ranges to load. LoadIntoRam uses them up itself, and LoadPass
// does not get to see them.
constexpr SInt32 kLoadThisRange = 0x08;
constexpr SInt32 kLoadNextRange = 0x10;
constexpr SInt32 kLoadHold = 0x01;
constexpr SInt32 kLoadReleaseHold = 0x02;
constexpr SInt32 kLoadReleaseHoldAndEmpty = 0x04;

constexpr SInt16 kBlowHold = 0x40;
constexpr SInt16 kBlowReleaseHold = 0x80;
constexpr SInt16 kBlowReleaseHoldAndEmpty = 0x81;
constexpr SInt16 kBlowWait = 0x20;
constexpr SInt16 kBlowClearProgress = 0x100;
constexpr SInt16 kBlowWaitUnlockPurgeable = 0x32;

VYStatus ChunkShownAt(G* g, SInt64 displayTime, UInt32* chunk) {
    STSampleTimeInfo info{};
    if (VYStatus err = static_cast<VYStatus>(
            MediaSTDisplayTimeToSampleNum(g->refs.target, &displayTime, &info, nullptr, nullptr)))
        return err;
    STChunkInfo c{};
    if (VYStatus err = StatusOf(MediaSTSampleNumToChunkInfo(g->refs.target, info.sampleNumber, &c))) return err;
    *chunk = c.chunkNumber;
    return kErrNone;
}

// The counterpart of ChunkShownAt for a decode time. The two can answer different chunks for the
// same number when display offsets shift the samples.
VYStatus ChunkDecodedAt(G* g, SInt64 decodeTime, UInt32* chunk) {
    STSampleTimeInfo info{};
    if (VYStatus err = StatusOf(MediaSTDecodeTimeToSampleNum(g->refs.target, &decodeTime, &info))) return err;
    STChunkInfo c{};
    if (VYStatus err = StatusOf(MediaSTSampleNumToChunkInfo(g->refs.target, info.sampleNumber, &c))) return err;
    *chunk = c.chunkNumber;
    return kErrNone;
}

VYStatus LoadPass(G* g, SInt64 start, SInt64 duration, SInt32 flags) {
    const ComponentInstance target = g->refs.target;
    bool moved = false;
    SInt64 boundary = 0;
    // Samples may need earlier ones to be decoded, so the range is stretched back to where
    // decoding can begin, and its end stays put: start 1000, duration 500 and boundary 800 become
    // start 800, duration 700, both ending at 1500.
    if (MediaSTFindPreviousCopyBoundarySampleDisplayTime(target, &start, &boundary) == kErrNone &&
        boundary < start) {
        duration += start - boundary;
        start = boundary;
        moved = true;
    }
    UInt32 first = 0, last = 0;
    // The boundary is the decode time of the sample decoding must begin at: its chunk comes first.
    // (Taken as a display time it may lie before the media's first displayed time, as it does for
    // media whose display starts after their first decode.)
    if (VYStatus err = moved ? ChunkDecodedAt(g, boundary, &first) : ChunkShownAt(g, start, &first)) return err;
    // The end is exclusive, hence the -1. A range of no duration that was not moved back loads
    // just the chunk at its start.
    if (duration != 0 || moved) {
        VYStatus err = ChunkShownAt(g, start + duration - 1, &last);
        if (err == kErrInvalidTime) {
            // Past the media: up to its last displayed time.
            duration = g->displayEnd - start;
            err = ChunkShownAt(g, g->displayEnd - 1, &last);
        }
        if (err) return err;
    } else {
        last = first;
    }
    // Display order need not follow chunk order, so the end of the range can lie in an earlier
    // chunk than its start. The calls below are given the lower number first.
    if (last < first) std::swap(first, last);
    // The range grows over all passes and calls until LoadIntoRamComplete resets it; 0 means
    // nothing yet, as chunks count from 1. Chunks 3 to 5 followed by 9 to 10 give 3 to 10, and the
    // hold and release calls below then cover 6 to 8 as well.
    g->loadedFirstChunk = g->loadedFirstChunk == 0
                              ? static_cast<SInt32>(first)
                              : std::min(g->loadedFirstChunk, static_cast<SInt32>(first));
    g->loadedLastChunk = std::max(g->loadedLastChunk, static_cast<SInt32>(last));

    // The mask leaves out kLoadHold, so a request to load and hold still takes the prefetch
    // branch. Any other bit within the mask means that nothing is prefetched.
    const SInt32 action = flags & 0xFE;
    if (action == 0) {
        DataHScheduleRecord schedule{};
        schedule.timeNeededBy.value = wide{0, 0};
        schedule.timeNeededBy.scale = -1;  // no deadline
        schedule.timeNeededBy.base = VYTimeBaseFromToken(static_cast<UInt32>(g->movieCompleteInfo));
        VYStatus err = StatusOf(MediaCCPrefetchChunkDataH(target, static_cast<SInt32>(first),
                                                       static_cast<SInt32>(last), &schedule));
        if (err == kErrNone && (flags & kLoadHold))
            err = static_cast<VYStatus>(
                MediaCCBlowChunks(target, g->loadedFirstChunk, g->loadedLastChunk, kBlowHold, nullptr, 0));
        return err;
    }
    // Tested first, so when both release flags are set the hold is released and the chunks are not
    // emptied.
    if (action & kLoadReleaseHold)
        return static_cast<VYStatus>(
            MediaCCBlowChunks(target, g->loadedFirstChunk, g->loadedLastChunk, kBlowReleaseHold, nullptr, 0));
    if (action & kLoadReleaseHoldAndEmpty)
        return StatusOf(MediaCCBlowChunks(target, g->loadedFirstChunk, g->loadedLastChunk,
                                          kBlowReleaseHoldAndEmpty, nullptr, 0));
    return kErrNone;
}

}  // namespace

VYStatus LoadIntoRam(G* g, TimeValue time, TimeValue duration, SInt32 flags) {
    const ComponentInstance target = g->refs.target;
    g->loadDirection = (flags & kLoadBackward) ? -1 : 1;
    SInt32 repeats = flags & (kLoadThisRange | kLoadNextRange);
    // The range flags have to go before LoadPass sees the flags: they lie within its action mask,
    // and a leftover bit would make it skip the prefetch.
    flags &= ~(kLoadThisRange | kLoadNextRange);
    if (flags & kLoadForgetAll) {
        UInt32 chunks = 0;
        if (MediaSTGetNumChunks(target, &chunks) == kErrNone && chunks > 0)
            MediaCCBlowChunks(target, 1, static_cast<SInt32>(chunks), kBlowClearProgress, nullptr, 0);
    }
    // Waits for the chunks gathered by earlier calls. This must precede the passes, which widen
    // that range with chunks of the new request.
    if (flags & kLoadWaitFirst) {
        if (VYStatus err = static_cast<VYStatus>(
                MediaCCBlowChunks(target, g->loadedFirstChunk, g->loadedLastChunk, kBlowWait, nullptr, 0)))
            return err;
    }
    VYStatus err = kErrNone;
    bool firstPass = true;
    // With both range flags the first pass loads [time, time + duration) and the second the range
    // of equal length after it. With kLoadNextRange alone only the following range is loaded, and
    // with neither flag one pass loads the given range. An error ends the loop before the next
    // pass.
    do {
        SInt64 start = time;
        if (repeats & kLoadThisRange) {
            repeats &= ~kLoadThisRange;
        } else if (repeats & kLoadNextRange) {
            repeats &= ~kLoadNextRange;
            // Widened before adding, as the sum of two 32-bit times may not fit in 32 bits.
            start = static_cast<SInt64>(time) + duration;
        } else if (!firstPass) {
            break;
        }
        firstPass = false;
        err = LoadPass(g, start, duration, flags);
    } while (err == kErrNone && repeats != 0);
    return err;
}

VYStatus LoadIntoRamComplete(G* g) {
    // The gathered range must be used before the lines below clear it. It is cleared even when
    // this call fails, so the next LoadIntoRam starts afresh.
    const VYStatus err = StatusOf(MediaCCBlowChunks(g->refs.target, g->loadedFirstChunk, g->loadedLastChunk,
                                                 kBlowWaitUnlockPurgeable, nullptr, 0));
    g->loadDirection = 0;
    g->loadedFirstChunk = 0;
    g->loadedLastChunk = 0;
    return err;
}

// ---- Adding samples ----

VYStatus AddSampleReference(G* g, SInt32 dataOffset, UInt32 size, TimeValue durationPerSample,
                                   Handle description, UInt32 sampleCount, SInt16 sampleFlags,
                                   TimeValue* sampleTime) {
    if (VYStatus err = CheckReferencesCanBeAdded(g, description)) return err;
    uint8_t record[kSTSampleReference64Size];
    // The offset is widened as an unsigned number, so a 32-bit value with its top bit set stands
    // for a place between 2 and 4 GiB and not for a negative one.
    STStoreSampleReference64(
        record, 0,
        STSampleReference{static_cast<UInt32>(dataOffset), size, static_cast<int32_t>(durationPerSample),
                          sampleCount, static_cast<UInt16>(sampleFlags)});
    TimeValue time = 0;
    const VYStatus err = StatusOf(MediaSTAddSampleReferencesS64(g->refs.target, description, sampleFlags, &time,
                                                             nullptr, 0, 0, record, nullptr));
    // The caller's time is written on success alone and keeps its old value after an error.
    if (err == kErrNone && sampleTime) *sampleTime = time;
    return err;
}

VYStatus AddSampleReferences(G* g, Handle description, SInt32 count, void* records,
                                    TimeValue* sampleTime) {
    if (VYStatus err = CheckReferencesCanBeAdded(g, description)) return err;
    void* wide = nullptr;
    // sampleInfoTo64 hands back a block that belongs to this function, which disposes it after the
    // add whether or not the add succeeded.
    if (VYStatus err = sampleInfoTo64(records, count, &wide)) return err;
    TimeValue time = 0;
    const VYStatus err = StatusOf(MediaSTAddSampleReferences64(g->refs.target, description, count, wide, &time));
    if (err == kErrNone && sampleTime) *sampleTime = time;
    DisposePtr(static_cast<Ptr>(wide));
    return err;
}

VYStatus AddSampleReferencesS(G* g, Handle description, SInt16 flags, TimeValue* sampleTime,
                                     TimeValue* second, SInt32 first, SInt32 last, void* records,
                                     SInt32* used) {
    if (VYStatus err = CheckReferencesCanBeAdded(g, description)) return err;
    if (first < 0 || last < first || !records) return kErrParam;
    void* wide = nullptr;
    // `first` and `last` are zero-based and both included. For 2 and 5, four records are
    // converted, starting at the third. The converted block begins with record `first`, so the add
    // below is given 0 to 3 instead of 2 to 5.
    if (VYStatus err = sampleInfoTo64(
            static_cast<const uint8_t*>(records) + static_cast<size_t>(first) * kSTSampleReferenceSize,
            last - first + 1, &wide))
        return err;
    TimeValue time = 0, other = 0;
    SInt32 taken = 0;
    const VYStatus err = StatusOf(MediaSTAddSampleReferencesS64(g->refs.target, description, flags, &time,
                                                             &other, 0, last - first, wide, &taken));
    if (err == kErrNone) {
        if (sampleTime) *sampleTime = time;
        if (second) *second = other;
        if (used) *used = taken;
    }
    DisposePtr(static_cast<Ptr>(wide));
    return err;
}

VYStatus AddSample(G* g, Handle data, SInt32 offset, SInt32 size, TimeValue durationPerSample,
                          Handle description, SInt32 sampleCount, SInt16 sampleFlags, TimeValue* sampleTime) {
    if (g->locked) return static_cast<VYStatus>(g->lockedError);
    // The sum is formed in 64 bits, so a large offset and size cannot wrap and pass the test.
    if (!data || !*data || offset < 0 || size < 0 || static_cast<SInt64>(offset) + size > GetHandleSize(data))
        return kErrParam;
    ComponentInstance dh = nullptr;
    // The reference is checked, and opened for writing if need be, before anything is written. The
    // data then goes in ahead of its table entry because the append is what tells the file offset.
    // If the later add fails, the bytes stay written.
    if (VYStatus err = WritableDataHandler(g, description, &dh)) return err;
    const SInt8 state = HGetState(data);
    // The append reads through a raw pointer into the handle, so the block must stay in place.
    // Both ways out restore the state the caller had set.
    HLock(data);
    wide at{};
    VYStatus err = StatusOf(DataHAppend64(dh, *data + offset, &at, static_cast<UInt32>(size)));
    if (err != kErrNone) {
        // A handler without 64-bit appends: the 32-bit put, then the add through the target.
        SInt32 offset32 = 0;
        // Taken on each append error, whatever its cause. If this put fails too, its error is the
        // one reported.
        err = StatusOf(DataHPutData(dh, data, offset, &offset32, size));
        HSetState(data, state);
        if (err) return err;
        return MediaAddSampleReference(g->refs.target, offset32, static_cast<UInt32>(size), durationPerSample,
                                       description, static_cast<UInt32>(sampleCount), sampleFlags,
                                       sampleTime);
    }
    HSetState(data, state);
    const SInt64 fileOffset = (static_cast<SInt64>(at.hi) << 32) | at.lo;
    uint8_t record[kSTSampleReference64Size];
    STStoreSampleReference64(
        record, 0,
        STSampleReference{fileOffset, static_cast<UInt32>(size), static_cast<int32_t>(durationPerSample),
                          static_cast<UInt32>(sampleCount), static_cast<UInt16>(sampleFlags)});
    TimeValue time = 0;
    err = StatusOf(MediaSTAddSampleReferencesS64(g->refs.target, description, sampleFlags, &time, nullptr, 0,
                                                 0, record, nullptr));
    if (err == kErrNone && sampleTime) *sampleTime = time;
    return err;
}

VYStatus AddSampleB(G* g, const void* data, SInt64 size, const TimeValue64* decodeDurationPerSample,
                           const TimeValue64* displayOffset, Handle description, SInt32 sampleCount,
                           UInt32 sampleFlags, SInt16 addFlags, TimeValue64* decodeTime) {
    if (!decodeDurationPerSample || !displayOffset) return kErrParam;
    if (g->locked) return static_cast<VYStatus>(g->lockedError);
    // The limit is that of a signed 32-bit length, which DataHPutData below takes. Null data is
    // accepted for an empty sample.
    if (size < 0 || size > std::numeric_limits<SInt32>::max() || (size > 0 && !data)) return kErrParam;
    ComponentInstance dh = nullptr;
    if (VYStatus err = WritableDataHandler(g, description, &dh)) return err;

    SInt64 fileOffset = 0;
    wide at{};
    VYStatus err = StatusOf(DataHAppend64(dh, const_cast<void*>(data), &at, static_cast<UInt32>(size)));
    if (err == kErrNone) {
        fileOffset = (static_cast<SInt64>(at.hi) << 32) | at.lo;
    } else {
        // DataHPutData takes its data from a handle, so the caller's plain memory is copied into a
        // temporary one, disposed right after the put on success and failure alike.
        Handle copy = NewHandle(static_cast<Size>(size));
        if (!copy) return MemErrorOr(kErrMemFull);
        if (size > 0) std::memcpy(*copy, data, static_cast<size_t>(size));
        SInt32 offset32 = 0;
        err = StatusOf(DataHPutData(dh, copy, 0, &offset32, static_cast<SInt32>(size)));
        DisposeHandle(copy);
        if (err) return err;
        fileOffset = offset32;  // as the 32-bit call reports it, sign and all
    }

    // From here the sample goes in as a table with one entry, which can carry the 64-bit duration
    // and the display offset. The table gets the media's effective time scale, so both are taken
    // in that scale.
    VYMutableSampleTableRef table = nullptr;
    if (VYStatus made = VYSampleTableCreateMutable(nullptr, EffectiveTimeScale(g), &table))
        return static_cast<VYStatus>(made);
    VYSampleTableEntryIndex entry = 0;
    err = static_cast<VYStatus>(VYSampleTableAddEntry(table, fileOffset, static_cast<UInt32>(size),
                                                   *decodeDurationPerSample, *displayOffset,
                                                   static_cast<UInt32>(sampleCount), sampleFlags, &entry));
    if (err == kErrNone) {
        UInt8 ok = 0;
        err = StatusOf(MediaSTPreflightAddSampleTable(g->refs.target, entry, 1, table, &ok));
    }
    if (err == kErrNone) {
        // decodeTime works both ways: its value goes to the add, 0 when the pointer is null, and
        // it receives the resulting time only on success.
        TimeValue64 time = decodeTime ? *decodeTime : 0;
        err = StatusOf(MediaSTAddSampleTable(g->refs.target, description, addFlags, &time, nullptr, entry,
                                             entry, table, nullptr));
        if (err == kErrNone && decodeTime) *decodeTime = time;
    }
    // Each path after the table's creation comes through here, so an error in between must not
    // return early.
    VYSampleTableRelease(table);
    return err;
}

VYStatus AddSampleTable(G* g, Handle description, SInt64 firstEntry, SInt64 lastEntry,
                               OpaqueVYSampleTable* table, SInt16 addFlags, TimeValue64* decodeTime,
                               TimeValue64* durationAdded, SInt64* entriesUsed) {
    if (g->locked) return static_cast<VYStatus>(g->lockedError);
    // The entry numbers are both included, hence the + 1 in the count. A negative firstEntry skips
    // the preflight and goes straight to the add, which also follows whatever the preflight
    // answers.
    if (firstEntry >= 0) {
        UInt8 ok = 0;
        MediaSTPreflightAddSampleTable(g->refs.target, firstEntry, lastEntry - firstEntry + 1, table, &ok);
    }
    return MediaSTAddSampleTable(g->refs.target, description, addFlags, decodeTime, durationAdded, firstEntry,
                                 lastEntry, table, entriesUsed);
}

VYStatus Grout(G* g, const TimeValue64* amount, UInt8* changed) {
    // As with the adds, locked media answers its stored lockedError before the target is asked to
    // change anything.
    if (g->locked) return static_cast<VYStatus>(g->lockedError);
    return MediaSTGrout(g->refs.target, amount, changed);
}

}  // namespace stmedia
