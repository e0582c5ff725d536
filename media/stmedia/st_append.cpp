// Appending runs of samples to a sample table, and finding runs the media already holds.
//
// An append is planned first (chunks, new table sizes), then every table is grown to its
// final size, and only then written; the counts are stored last. So a failure while growing
// leaves the table as it was, and the writing itself cannot fail.
#include "media/stmedia/st_append.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_lookup.h"

namespace stmedia::append {
namespace {

// Chunk size limit when the handler has no maximum: a run larger than this is split, and
// neighbouring runs join a chunk while it stays below it.
constexpr int64_t kDefaultSplitLimit = 1048576;
constexpr int64_t kDefaultJoinLimit = 1048575;
// Largest decode time an add may reach (the host tables' own limit).
constexpr int64_t kMaxDecodeTime = int64_t{1} << 62;
constexpr uint32_t kReuseFlagsMask = kSTSampleFlagPartialSync | kSTSampleFlagDependencyMask;

bool IsSync(const Entry& e) {
    return !(e.flags & kSTSampleFlagNotSync);
}

struct PlannedChunk {
    int64_t offset;
    uint32_t samples;
    int64_t bytes;  // as the size table counts them
};

// One table handle being grown for an append: the record's handle, or a new one that replaces
// it when the append is committed.
struct Growth {
    Handle handle = nullptr;
    bool fresh = false;  // made by this append

    // Makes room for elements 0..last, in the record's handle or (replace, or none yet) in a
    // fresh one.
    VYStatus Grow(Handle current, bool replace, size_t last, size_t elementSize) {
        if (replace || !current) {
            handle = nullptr;
            fresh = true;
            return STGrowTable(&handle, last, elementSize);
        }
        handle = current;
        return STGrowTable(&handle, last, elementSize);
    }
    void Undo(size_t usedLast, size_t elementSize) {
        if (fresh) {
            DisposeHandle(handle);
        } else if (handle) {
            STTrimTable(handle, usedLast, elementSize);
        }
        handle = nullptr;
    }
};

}  // namespace

VYStatus LockedStatus(const STMediaGlobals* g) {
    if (!g->locked) return kErrNone;
    return g->lockedError ? static_cast<VYStatus>(g->lockedError) : kErrMediaLocked;
}

VYStatus PrepareDataRef(STMediaGlobals* g, Handle description) {
    UInt16 count = 0;
    if (MediaGetDataRefBlobCount(g->refs.target, &count) == kErrNone && count == 0) return kErrNoDefaultDataRef;
    g->refs.dataRefProvisional = false;
    if (description && *description && GetHandleSize(description) >= 16 &&
        LoadBE16(*description + kSTDescriptionDataRefOffset) == 0)
        StoreBE16(*description + kSTDescriptionDataRefOffset, 1);
    return kErrNone;
}

VYStatus Begin(STMediaGlobals* g, Handle description, Context* c) {
    *c = Context{};
    c->g = g;
    c->target = g->refs.target;
    SInt32 index = 0;
    SInt16 dataRef = 0;
    if (VYStatus err = StatusOf(MediaSTAddSampleDescription(c->target, description, &index, &dataRef)))
        return err;
    if (index < 1) return kErrBadSampleDescriptionIndex;
    c->description = static_cast<uint32_t>(index);
    c->dataRef = dataRef > 0 ? static_cast<uint32_t>(dataRef) : 1;
    UInt32 kind = 0;
    STSampleQuantaAdjustment quanta{};
    if (MediaSTGetSampleQuantaAdjustment(c->target, c->description, &kind, &quanta) == kErrNone &&
        (kind == 1 || kind == 2)) {
        c->adjustKind = kind;
        c->quanta = quanta;
    }
    OSType mediaType = 0;
    if (g->refs.media) GetMediaHandlerDescription(g->refs.media, &mediaType, nullptr, nullptr);
    c->adjustSizes = mediaType != kSTVideoMediaType;
    // A derived handler may choose its own chunk sizes.
    SInt32 preferred = 0, maximum = 0;
    c->maxChunkSize =
        MediaGetPreferredChunkSize(c->target, &preferred, &maximum) == kErrNone ? maximum : g->maxChunkSize;
    return kErrNone;
}

bool PolicyAllowsReuse(const Context& c) {
    UInt32 policy = 0;
    if (MediaSTGetSampleReusePolicy(c.target, c.description, &policy) != kErrNone) return true;
    return !(policy & 1);
}

VYStatus CheckEntry(const Entry& e) {
    if (e.duration <= 0) return kErrInvalidDuration;
    if (e.size == 0 || e.count == 0) return kErrParam;
    // A sample of no bytes cannot be placed in a chunk (the size table would lose bytes).
    if (e.size < e.count) return kErrParam;
    if (e.offset < 0 || e.offset > std::numeric_limits<int64_t>::max() - int64_t{UINT32_MAX})
        return kErrParam;
    return kErrNone;
}

uint32_t AdjustedSize(const Context& c, uint32_t firstSample, uint32_t size, uint32_t count) {
    if (!c.adjustSizes) return size;
    switch (c.adjustKind) {
        case 1:
            return size;
        case 2:
            return rSTMediaAdjustSampleSizes(count, c.quanta);
        default: {
            UInt32 adjusted = size;
            if (MediaSTAdjustSizeOfSamples(c.target, firstSample, count, size, &adjusted) != kErrNone)
                return size;
            return adjusted;
        }
    }
}

// ---- Appending ----

namespace {

// The new samples, counted before anything changes.
struct Survey {
    uint32_t oldSamples = 0;
    int64_t oldEnd = 0;
    uint64_t newSamples = 0, syncSamples = 0, partialSamples = 0;
    bool allSync = true, anyDependency = false, sameSize = true, anyOffset = false;
    uint32_t firstSize = 0;  // bytes per sample of the first run
    uint32_t totalSamples = 0;
};

// Counts the new samples; kErrParam when the decode time or the sample count would pass its limit.
VYStatus SurveyEntries(const Context& c, const STSampleTable* t0, const std::vector<Entry>& entries, Survey* s) {
    s->oldSamples = static_cast<uint32_t>(t0->sampleCount);
    s->oldEnd = t0->decodeDuration;
    s->firstSize = entries[0].size / entries[0].count;
    int64_t end = s->oldEnd;
    for (const Entry& e : entries) {
        s->newSamples += e.count;
        if (IsSync(e))
            s->syncSamples += e.count;
        else
            s->allSync = false;
        if (c.tableEntries) {
            if (e.flags & kSTSampleFlagPartialSync) s->partialSamples += e.count;
            if (e.flags & kSTSampleFlagDependencyMask) s->anyDependency = true;
        }
        if (e.displayOffset != 0) s->anyOffset = true;
        if (e.size / e.count != s->firstSize) s->sameSize = false;
        if (e.duration > kMaxDecodeTime / e.count || end > kMaxDecodeTime - e.duration * e.count)
            return kErrParam;
        end += e.duration * e.count;
    }
    if (s->newSamples > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - s->oldSamples)
        return kErrParam;
    s->totalSamples = s->oldSamples + static_cast<uint32_t>(s->newSamples);
    return kErrNone;
}

// The chunks the new samples go into: runs that follow one another in the data join a chunk
// while it stays below the size (and, without a handler maximum, the duration) limit; a run
// larger than the split limit is split.
VYStatus PlanChunks(const Context& c, const std::vector<Entry>& entries, uint32_t oldSamples,
                 std::vector<PlannedChunk>* out) {
    std::vector<PlannedChunk>& chunks = *out;
    try {
        chunks.reserve(entries.size());
        const int64_t splitLimit = c.maxChunkSize > 0 ? c.maxChunkSize : kDefaultSplitLimit;
        const int64_t durationLimit = c.g->timeScale / 3;
        uint32_t sample = oldSamples + 1;
        size_t i = 0;
        // The rest of a run that was split.
        bool haveRest = false;
        int64_t restOffset = 0;
        uint32_t restSize = 0, restCount = 0;
        while (i < entries.size()) {
            const Entry& e = entries[i];
            const uint32_t per = e.size / e.count;
            const int64_t offset = haveRest ? restOffset : e.offset;
            const uint32_t size = haveRest ? restSize : e.size;
            const uint32_t count = haveRest ? restCount : e.count;
            haveRest = false;
            if (c.oneChunkPerEntry) {
                chunks.push_back({offset, count, int64_t{per} * count});
                sample += count;
                ++i;
                continue;
            }
            const uint32_t adjusted = AdjustedSize(c, sample, size, count);
            if (count > 1 && adjusted == size && size > splitLimit) {
                const uint32_t k = static_cast<uint32_t>(std::max<int64_t>(1, splitLimit / per));
                if (k < count) {
                    chunks.push_back({offset, k, int64_t{per} * k});
                    haveRest = true;
                    restOffset = offset + int64_t{per} * k;
                    restSize = size - per * k;
                    restCount = count - k;
                    sample += k;
                    continue;
                }
            }
            PlannedChunk chunk{offset, count, int64_t{per} * count};
            int64_t bytes = adjusted, duration = e.duration * count;
            // A run whose bytes are not whole samples ends its chunk: the next run would be
            // read from where the size table, not the data, says this one ends.
            bool open = !(adjusted == size && size % count != 0);
            sample += count;
            ++i;
            while (open && i < entries.size()) {
                const Entry& f = entries[i];
                const uint32_t adjustedF = AdjustedSize(c, sample, f.size, f.count);
                if (f.offset != offset + bytes) break;
                if (c.maxChunkSize > 0) {
                    if (bytes + adjustedF > c.maxChunkSize) break;
                } else if (bytes + adjustedF > kDefaultJoinLimit ||
                           duration + f.duration * f.count >= durationLimit) {
                    break;
                }
                bytes += adjustedF;
                duration += f.duration * f.count;
                chunk.samples += f.count;
                chunk.bytes += int64_t{f.size / f.count} * f.count;
                sample += f.count;
                open = !(adjustedF == f.size && f.size % f.count != 0);
                ++i;
            }
            chunks.push_back(chunk);
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

// What the tables become.
struct TablePlan {
    bool constantSize = false;  // one size for every sample, no size table
    bool newSizeTable = false;  // a size table made now
    bool keepSync = false;      // a sync list is kept
    bool newSyncTable = false;  // made now, with every earlier sample in it
    uint32_t oldSync = 0;       // entries of the sync list before the new samples
    bool wide = false;          // 64-bit chunk offsets
    bool widen = false;         // the 32-bit offsets become 64-bit now
    bool dependencies = false;  // a dependency table is kept
    uint32_t oldChunks = 0;
    uint32_t newChunkCount = 0;
};

VYStatus PlanTables(const Context& c, const STSampleTable* t0, const Survey& s,
                 const std::vector<PlannedChunk>& chunks, TablePlan* p) {
    if (chunks.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - t0->chunkCount))
        return kErrParam;
    p->constantSize = s.sameSize && (s.oldSamples == 0 || t0->constantSampleSize == s.firstSize);
    if (!p->constantSize && s.oldSamples > 0 && t0->constantSampleSize == 0 &&
        STTableCapacity<uint32_t>(t0->stsz) < size_t{s.oldSamples} + 1)
        return kErrInvalidSampleTable;
    p->newSizeTable = !p->constantSize && (s.oldSamples == 0 || t0->constantSampleSize != 0);
    p->keepSync = !(s.allSync && !t0->stss);
    p->newSyncTable = p->keepSync && !t0->stss;
    p->oldSync = p->newSyncTable ? s.oldSamples : static_cast<uint32_t>(t0->stssCount);
    p->wide = t0->co64 != nullptr;
    for (const PlannedChunk& chunk : chunks)
        if (!p->wide && chunk.offset > int64_t{UINT32_MAX}) p->widen = true;
    if (p->widen) p->wide = true;
    p->dependencies = c.tableEntries ? (t0->sdtp || s.anyDependency) : t0->sdtp != nullptr;
    p->oldChunks = static_cast<uint32_t>(t0->chunkCount);
    p->newChunkCount = p->oldChunks + static_cast<uint32_t>(chunks.size());
    return kErrNone;
}

struct Growths {
    Growth stts, stsc, offsets, stsz, stss, stps, sdtp;
};

// Grows every table to its final size; on a failure every table is as it was.
VYStatus GrowTables(Handle table, const TablePlan& p, const Survey& s, size_t entryCount, size_t chunkCount,
                 Growths* g) {
    const STSampleTable* t = STRecord(table);
    VYStatus err = g->stts.Grow(t->stts, false, static_cast<size_t>(t->sttsCount) + entryCount,
                             sizeof(STTimeToSampleRun));
    if (!err)
        err = g->stsc.Grow(t->stsc, false, static_cast<size_t>(t->stscCount) + chunkCount,
                           sizeof(STSampleToChunkEntry));
    if (!err)
        err = g->offsets.Grow(p.wide && !p.widen ? t->co64 : t->stco, p.widen, p.newChunkCount,
                              p.wide ? sizeof(uint64_t) : sizeof(uint32_t));
    if (!err && !p.constantSize)
        err = g->stsz.Grow(t->stsz, p.newSizeTable, s.totalSamples, sizeof(uint32_t));
    if (!err && p.keepSync)
        err = g->stss.Grow(t->stss, p.newSyncTable, p.oldSync + s.syncSamples, sizeof(uint32_t));
    if (!err && s.partialSamples)
        err = g->stps.Grow(t->stps, false, static_cast<size_t>(t->stpsCount) + s.partialSamples,
                           sizeof(uint32_t));
    if (!err && p.dependencies) err = g->sdtp.Grow(t->sdtp, false, s.totalSamples, 1);
    if (err) {
        t = STRecord(table);
        g->stts.Undo(static_cast<size_t>(t->sttsCount), sizeof(STTimeToSampleRun));
        g->stsc.Undo(static_cast<size_t>(t->stscCount), sizeof(STSampleToChunkEntry));
        g->offsets.Undo(p.oldChunks, p.wide && !p.widen ? sizeof(uint64_t) : sizeof(uint32_t));
        g->stsz.Undo(s.oldSamples, sizeof(uint32_t));
        g->stss.Undo(static_cast<size_t>(t->stssCount), sizeof(uint32_t));
        g->stps.Undo(static_cast<size_t>(t->stpsCount), sizeof(uint32_t));
        g->sdtp.Undo(s.oldSamples, 1);
    }
    return err;
}

// From here on nothing can fail.

// Puts the grown tables into the record: the old offsets copied into a widened table, the
// constant size into a new size table, every earlier sample into a new sync list.
void InstallTables(STSampleTable* t, const TablePlan& p, const Survey& s, const Growths& g) {
    if (p.widen) {
        uint64_t* to = STTable<uint64_t>(g.offsets.handle);
        STEntries<uint32_t> from(t->stco, t->chunkCount);
        for (int32_t k = 1; k <= from.count; ++k)
            to[k] = from[k];
        DisposeHandle(t->stco);
        t->stco = nullptr;
    }
    if (p.wide)
        t->co64 = g.offsets.handle;
    else
        t->stco = g.offsets.handle;
    t->stts = g.stts.handle;
    t->stsc = g.stsc.handle;
    if (!p.constantSize) {
        if (p.newSizeTable) {
            uint32_t* sizes = STTable<uint32_t>(g.stsz.handle);
            for (uint32_t k = 1; k <= s.oldSamples; ++k)
                sizes[k] = t->constantSampleSize;
            DisposeHandle(t->stsz);
        }
        t->stsz = g.stsz.handle;
    }
    if (p.keepSync) {
        if (p.newSyncTable) {
            uint32_t* list = STTable<uint32_t>(g.stss.handle);
            for (uint32_t k = 1; k <= s.oldSamples; ++k)
                list[k] = k;
        }
        t->stss = g.stss.handle;
        // An explicit list is the truth from now on, also when it stays empty.
        t->syncState = kSTSyncStateAuthoritative;
    }
    if (s.partialSamples) t->stps = g.stps.handle;
    if (p.dependencies) t->sdtp = g.sdtp.handle;
}

// Where the per-sample tables stand after the new samples are written.
struct WrittenSamples {
    int32_t oldRunCount = 0;
    int32_t runCount = 0;
    uint32_t syncCount = 0;
    uint32_t partialCount = 0;
    int64_t time = 0;  // the new decode end
};

// Time runs (joined with the last one where they continue it), sizes, sync and partial-sync
// lists and dependency bytes of the new samples.
WrittenSamples WriteSamples(STSampleTable* t, const TablePlan& p, const Survey& s,
                            const std::vector<Entry>& entries) {
    STTimeToSampleRun* runs = STTable<STTimeToSampleRun>(t->stts);
    WrittenSamples w;
    w.oldRunCount = t->sttsCount;
    w.runCount = w.oldRunCount;
    uint32_t* sizes = p.constantSize ? nullptr : STTable<uint32_t>(t->stsz);
    uint32_t* sync = p.keepSync ? STTable<uint32_t>(t->stss) : nullptr;
    uint32_t* partial = s.partialSamples ? STTable<uint32_t>(t->stps) : nullptr;
    uint8_t* dependency = p.dependencies ? reinterpret_cast<uint8_t*>(*t->sdtp) : nullptr;
    w.syncCount = p.oldSync;
    w.partialCount = static_cast<uint32_t>(t->stpsCount);
    w.time = s.oldEnd;
    uint32_t sample = s.oldSamples + 1;
    for (const Entry& e : entries) {
        STTimeToSampleRun& last = runs[w.runCount];
        if (w.runCount > 0 && last.sampleDuration == e.duration && last.displayOffset == e.displayOffset &&
            last.firstSample + last.count == sample)
            last.count += e.count;
        else
            runs[++w.runCount] = {w.time, sample, e.count, e.duration, e.displayOffset};
        const uint32_t per = e.size / e.count;
        const uint32_t lastSample = sample + e.count - 1;
        if (sizes)
            for (uint32_t k = sample; k <= lastSample; ++k)
                sizes[k] = per;
        if (sync && IsSync(e))
            for (uint32_t k = sample; k <= lastSample; ++k)
                sync[++w.syncCount] = k;
        if (partial && (e.flags & kSTSampleFlagPartialSync))
            for (uint32_t k = sample; k <= lastSample; ++k)
                partial[++w.partialCount] = k;
        if (dependency) {
            const uint8_t byte = static_cast<uint8_t>((e.flags >> kSTSampleFlagDependencyShift) & 0x7F);
            std::memset(dependency + sample, byte, e.count);
        }
        w.time += e.duration * e.count;
        sample += e.count;
    }
    return w;
}

struct WrittenChunks {
    int32_t stscCount = 0;
    uint32_t chunkNumber = 0;  // the last chunk's
};

// Chunk offsets, sample-to-chunk runs (a new run where the chunk's sample count or description
// changes) and the data reference's offset range.
WrittenChunks WriteChunks(STSampleTable* t, const Context& c, const TablePlan& p, const Survey& s,
                          const std::vector<PlannedChunk>& chunks) {
    STSampleToChunkEntry* stscRuns = STTable<STSampleToChunkEntry>(t->stsc);
    WrittenChunks w;
    w.stscCount = t->stscCount;
    uint32_t* offsets32 = p.wide ? nullptr : STTable<uint32_t>(t->stco);
    uint64_t* offsets64 = p.wide ? STTable<uint64_t>(t->co64) : nullptr;
    STMinMaxOffsets* range = nullptr;
    if (c.dataRef >= 1 && static_cast<int32_t>(c.dataRef) <= t->minMaxCount &&
        c.dataRef < STTableCapacity<STMinMaxOffsets>(t->minMaxOffsets))
        range = &STTable<STMinMaxOffsets>(t->minMaxOffsets)[c.dataRef];
    w.chunkNumber = p.oldChunks;
    uint32_t sample = s.oldSamples + 1;
    for (const PlannedChunk& chunk : chunks) {
        ++w.chunkNumber;
        if (offsets64)
            offsets64[w.chunkNumber] = static_cast<uint64_t>(chunk.offset);
        else
            offsets32[w.chunkNumber] = static_cast<uint32_t>(chunk.offset);
        const STSampleToChunkEntry* lastRun = w.stscCount > 0 ? &stscRuns[w.stscCount] : nullptr;
        if (!lastRun || lastRun->samplesPerChunk != chunk.samples ||
            lastRun->sampleDescriptionIndex != c.description)
            stscRuns[++w.stscCount] = {sample, w.chunkNumber, chunk.samples, c.description};
        if (range) {
            range->leastOffset = std::min(range->leastOffset, chunk.offset);
            range->greatestEnd = std::max(range->greatestEnd, chunk.offset + chunk.bytes);
        }
        sample += chunk.samples;
    }
    return w;
}

// Composition values: only ever widened, except that a table without display offsets keeps
// the decode range.
void WidenCompositionValues(STSampleTable* t, const Survey& s, const WrittenSamples& w) {
    const STTimeToSampleRun* runs = STTable<STTimeToSampleRun>(t->stts);
    const bool hadOffsets = t->hasDisplayOffsets != 0;
    if (!hadOffsets && !s.anyOffset) {
        t->compositionShift = 0;
        t->displayStart = 0;
        t->displayEnd = w.time;
        return;
    }
    int64_t smallest = std::numeric_limits<int64_t>::max(), largest = std::numeric_limits<int64_t>::min();
    int64_t least = 0, greatest = 0;
    for (int32_t r = std::max(w.oldRunCount, 1); r <= w.runCount; ++r) {
        const STTimeToSampleRun& run = runs[r];
        if (run.count == 0) continue;
        const int64_t first = run.startDecodeTime + run.displayOffset;
        const int64_t lastShown = first + (int64_t{run.count} - 1) * run.sampleDuration;
        smallest = std::min(smallest, first);
        largest = std::max(largest, lastShown + run.sampleDuration);
        if (run.displayOffset < least) least = run.displayOffset;
        if (run.displayOffset > greatest) greatest = run.displayOffset;
    }
    if (s.oldSamples > 0) {
        const int64_t oldStart = hadOffsets ? t->displayStart : 0;
        const int64_t oldDisplayEnd = hadOffsets ? t->displayEnd : s.oldEnd;
        t->displayStart = std::min(oldStart, smallest);
        t->displayEnd = std::max(oldDisplayEnd, largest);
    } else {
        t->displayStart = smallest;
        t->displayEnd = largest;
    }
    t->leastDisplayOffset = std::min(t->leastDisplayOffset, least);
    t->greatestDisplayOffset = std::max(t->greatestDisplayOffset, greatest);
    if (t->leastDisplayOffset < 0)
        t->compositionShift = std::max(t->compositionShift, -t->leastDisplayOffset);
    t->hasDisplayOffsets = 1;
}

// The counts, stored last, and the tables trimmed to them.
void StoreCounts(STSampleTable* t, const TablePlan& p, const Survey& s, const WrittenSamples& ws,
                 const WrittenChunks& wc) {
    t->sttsCount = ws.runCount;
    t->stscCount = wc.stscCount;
    t->chunkCount = static_cast<int32_t>(wc.chunkNumber);
    t->sampleCount = static_cast<int32_t>(s.totalSamples);
    t->constantSampleSize = p.constantSize ? s.firstSize : 0;
    if (p.keepSync) t->stssCount = static_cast<int32_t>(ws.syncCount);
    if (s.partialSamples) t->stpsCount = static_cast<int32_t>(ws.partialCount);
    t->decodeDuration = ws.time;

    STTrimTable(t->stts, static_cast<size_t>(ws.runCount), sizeof(STTimeToSampleRun));
    STTrimTable(t->stsc, static_cast<size_t>(wc.stscCount), sizeof(STSampleToChunkEntry));
    if (p.wide)
        STTrimTable(t->co64, wc.chunkNumber, sizeof(uint64_t));
    else
        STTrimTable(t->stco, wc.chunkNumber, sizeof(uint32_t));
}

}  // namespace

VYStatus Append(const Context& c, const std::vector<Entry>& entries, Appended* out) {
    STMediaGlobals* g = c.g;
    const Handle table = g->sampleTable;
    if (!table || !*table) return kErrInvalidSampleTable;
    if (entries.empty()) return kErrParam;
    // An empty sync list in a table whose samples are all sync says nothing: drop it, so that
    // a list made now starts with every earlier sample.
    if (STSampleTable* t = STRecord(table);
        t->stss && t->stssCount == 0 && t->syncState == kSTSyncStateAllSync) {
        DisposeHandle(t->stss);
        t->stss = nullptr;
    }
    const STSampleTable* t0 = STRecord(table);
    if (t0->sampleCount < 0 || t0->chunkCount < 0 || t0->sttsCount < 0 || t0->stscCount < 0 ||
        t0->stssCount < 0 || t0->stpsCount < 0)
        return kErrInvalidSampleTable;

    Survey survey;
    if (VYStatus err = SurveyEntries(c, t0, entries, &survey)) return err;
    std::vector<PlannedChunk> chunks;
    if (VYStatus err = PlanChunks(c, entries, survey.oldSamples, &chunks)) return err;
    TablePlan plan;
    if (VYStatus err = PlanTables(c, t0, survey, chunks, &plan)) return err;
    Growths grown;
    if (VYStatus err = GrowTables(table, plan, survey, entries.size(), chunks.size(), &grown)) return err;

    STSampleTable* t = STRecord(table);
    InstallTables(t, plan, survey, grown);
    const WrittenSamples samples = WriteSamples(t, plan, survey, entries);
    const WrittenChunks written = WriteChunks(t, c, plan, survey, chunks);
    WidenCompositionValues(t, survey, samples);
    StoreCounts(t, plan, survey, samples, written);

    // A cache too small for the new chunks grows on its own when asked for one.
    MediaCCIncreaseChunkCache(c.target, static_cast<SInt32>(written.chunkNumber));
    ReportBoundaries(g);
    out->startTime = survey.oldEnd;
    out->durationAdded = samples.time - survey.oldEnd;
    return kErrNone;
}

void ReportBoundaries(STMediaGlobals* g) {
    const STSampleTable* t = STRecord(g->sampleTable);
    const bool offsets = t->hasDisplayOffsets != 0;
    g->mediaDuration = t->decodeDuration;
    g->displayStart = offsets ? t->displayStart : 0;
    g->displayEnd = offsets ? t->displayEnd : t->decodeDuration;
    g->compositionShift = offsets ? t->compositionShift : 0;
    g->leastDisplayOffset = t->leastDisplayOffset;
    g->greatestDisplayOffset = t->greatestDisplayOffset;
    g->hasDisplayOffsets = t->hasDisplayOffsets;
    g->displayBoundsKnown = 1;
    if (g->refs.media)
        SetMediaBoundaryTimes(g->refs.media, g->mediaDuration, g->displayStart, g->displayEnd,
                              g->compositionShift, offsets);
    STSyncBoundaryRecord record{g->mediaDuration, g->displayStart, g->displayEnd, g->compositionShift,
                                g->hasDisplayOffsets};
    STMediaSyncDependents(g, kSTSyncBoundaries, &record);
}

// ---- Finding existing samples ----

namespace {

struct Found {
    bool complete = false;
    int64_t time = 0;  // decode time of the first sample found
    uint32_t sample = 0;
};

class Finder {
  public:
    Finder(const Context& c) : c_(c), target_(c.target) {}

    // The samples holding entry e in sequence, starting at or after `start` when given (else
    // near the last match).
    VYStatus Find(const Entry& e, uint32_t start, Found* out) {
        *out = {};
        SInt64 least = 0, greatestEnd = -1;
        if (MediaSTGetCachedMinMaxOffsets(target_, c_.dataRef, &least, &greatestEnd) != kErrNone ||
            greatestEnd <= e.offset || e.offset < least)
            return kErrNone;
        UInt32 samples = 0;
        if (MediaSTGetSampleCount(target_, &samples) != kErrNone || samples == 0) return kErrNone;
        if (MediaSTGetNumChunks(target_, &chunks_) != kErrNone || chunks_ == 0) return kErrNone;
        const STSampleTable* t = STRecord(c_.g->sampleTable);
        if (t->stscCount <= 0) return kErrNone;
        constant_ = t->constantSampleSize;
        wanted_ = AdjustedSize(c_, samples + 1, e.size, e.count) / e.count;
        checkFlags_ = c_.tableEntries && ((e.flags & kReuseFlagsMask) || t->stps || t->sdtp);
        samples_ = samples;

        const int32_t hint = t->reuseSampleHint;
        uint32_t from = start;
        if (!from)
            from = (hint >= 1 && static_cast<uint32_t>(hint) < samples) ? static_cast<uint32_t>(hint) : 1;
        if (from > samples) return kErrNone;
        uint32_t firstChunk = 0;
        if (VYStatus err = Walk(e, from, start != 0, 0, out, &firstChunk)) return err;
        // Nothing after the hint: the samples before it, once.
        if (!out->complete && !start && from >= 2 && firstChunk > 1) {
            uint32_t unused = 0;
            if (VYStatus err = Walk(e, 1, false, firstChunk, out, &unused)) return err;
        }
        if (out->complete)
            STRecord(c_.g->sampleTable)->reuseSampleHint = static_cast<int32_t>(out->sample + e.count - 1);
        return kErrNone;
    }

  private:
    // Chunks from the one holding `from` up to (not including) stopChunk, or to the last.
    VYStatus Walk(const Entry& e, uint32_t from, bool strict, uint32_t stopChunk, Found* out,
               uint32_t* firstChunk) {
        STChunkInfo info{};
        if (MediaSTSampleNumToChunkInfo(target_, from, &info) != kErrNone) return kErrNone;
        *firstChunk = info.chunkNumber;
        for (uint32_t chunk = info.chunkNumber; chunk <= chunks_ && (!stopChunk || chunk < stopChunk);
             ++chunk) {
            uint32_t sample = 0;
            if (!Locate(chunk, e.offset, &sample)) continue;
            if (strict && sample < from) continue;
            int64_t time = 0;
            if (Matches(e, chunk, sample, &time)) {
                *out = {true, time, sample};
                return kErrNone;
            }
        }
        return kErrNone;
    }

    bool ChunkOf(uint32_t chunk, STChunkInfo* info, int64_t* offset) {
        if (MediaSTChunkNumToChunkInfo(target_, chunk, info) != kErrNone || info->samplesPerChunk == 0)
            return false;
        if (info->sampleDescriptionIndex != c_.description) return false;
        return MediaSTGetChunkOffset64Size(target_, chunk, nullptr, offset) == kErrNone;
    }

    // The sample of this chunk that starts exactly at byte o.
    bool Locate(uint32_t chunk, int64_t o, uint32_t* sample) {
        STChunkInfo info{};
        int64_t offset = 0;
        if (!ChunkOf(chunk, &info, &offset) || offset > o) return false;
        const int64_t distance = o - offset;
        if (constant_) {
            if (distance % constant_) return false;
            const int64_t index = distance / constant_;
            if (index >= info.samplesPerChunk) return false;
            *sample = info.firstSampleInChunk + static_cast<uint32_t>(index);
            return true;
        }
        int64_t at = 0;
        for (uint32_t k = 0; k < info.samplesPerChunk; ++k) {
            if (at == distance) {
                *sample = info.firstSampleInChunk + k;
                return true;
            }
            SInt64 size = 0;
            if (MediaSTGetSizeOfSamples64(target_, info.firstSampleInChunk + k, 1, &size) != kErrNone)
                return false;
            at += size;
            if (at > distance) return false;
        }
        return false;
    }

    // Whether the samples from `sample` on, continuing into the following chunks, are the
    // entry's. Every sample of the run is checked, not just the first: a run that only starts
    // like the entry would hand back other bytes or other times.
    bool Matches(const Entry& e, uint32_t chunk, uint32_t sample, int64_t* time) {
        STChunkInfo info{};
        int64_t chunkOffset = 0;
        if (!ChunkOf(chunk, &info, &chunkOffset)) return false;
        uint32_t done = 0;
        for (;;) {
            const uint32_t take =
                std::min(info.firstSampleInChunk + info.samplesPerChunk - sample, e.count - done);
            for (uint32_t k = 0; k < take; ++k)
                if (!SampleMatches(e, sample + k, done == 0 && k == 0 ? time : nullptr)) return false;
            done += take;
            if (done == e.count) return true;
            // The rest must begin the next chunk, right where this chunk's bytes end.
            SInt64 end = 0;
            if (MediaSTGetSizeOfSamples64(target_, info.firstSampleInChunk, info.samplesPerChunk, &end) !=
                kErrNone)
                return false;
            end += chunkOffset;
            if (++chunk > chunks_) return false;
            if (!ChunkOf(chunk, &info, &chunkOffset) || chunkOffset != end) return false;
            sample = info.firstSampleInChunk;
        }
    }

    bool SampleMatches(const Entry& e, uint32_t sample, int64_t* time) {
        if (sample < 1 || sample > samples_) return false;
        SInt64 size = 0;
        if (MediaSTGetSizeOfSamples64(target_, sample, 1, &size) != kErrNone || size < 0 || size > UINT32_MAX)
            return false;
        if (AdjustedSize(c_, sample, static_cast<uint32_t>(size), 1) != wanted_) return false;
        if (c_.tableEntries) {
            STSampleTimeInfo info{};
            if (MediaSTSampleNumToDecodeTime(target_, sample, &info) != kErrNone) return false;
            if (info.duration != e.duration || info.displayOffset != e.displayOffset) return false;
            if (time) *time = info.decodeTime;
        } else {
            STSampleTimeInfo32 info{};
            if (MediaSTSampleNumToMediaTime(target_, sample, &info) != kErrNone) return false;
            if (info.duration != e.duration) return false;
            if (time) *time = info.time;
        }
        UInt32 previous = 0, next = 0;
        UInt16 isSync = 0;
        const VYStatus err = static_cast<VYStatus>(
            MediaSTSampleNumToSyncSamples(target_, sample, true, &previous, &next, &isSync));
        if (err == kErrNoSyncTable)
            isSync = 0;
        else if (err)
            return false;
        if (((isSync & 1) != 0) != IsSync(e)) return false;
        if (checkFlags_) {
            UInt32 flags = 0;
            if (MediaSTGetSampleFlags(target_, sample, kReuseFlagsMask, &flags) != kErrNone) return false;
            if ((flags & kReuseFlagsMask) != (e.flags & kReuseFlagsMask)) return false;
        }
        return true;
    }

    const Context& c_;
    ComponentInstance target_;
    UInt32 chunks_ = 0;
    uint32_t samples_ = 0;
    uint32_t constant_ = 0;
    uint32_t wanted_ = 0;
    bool checkFlags_ = false;
};

}  // namespace

VYStatus FindExisting(const Context& c, const std::vector<Entry>& entries, bool atMediaEnd, Reuse* out) {
    *out = {};
    if (entries.empty()) return kErrNone;
    Finder finder(c);
    uint32_t start = 0;
    for (;;) {
        size_t matched = 0;
        int64_t first = 0, expected = 0;
        uint32_t firstSample = 0;
        bool atEnd = false;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            Found found;
            if (VYStatus err = finder.Find(e, i == 0 ? start : 0, &found)) return err;
            if (!found.complete) break;
            if (i == 0) {
                first = found.time;
                firstSample = found.sample;
            } else if (found.time != expected) {
                break;  // found elsewhere
            }
            expected = found.time + e.duration * e.count;
            ++matched;
            if (atMediaEnd && expected == c.g->mediaDuration) {
                atEnd = true;
                break;
            }
        }
        size_t use = matched;
        if (matched < entries.size() && !atEnd) {
            if (atMediaEnd) {
                // Only the media's tail may be reused: try the next place the first entry is found.
                const STSampleTable* t = STRecord(c.g->sampleTable);
                if (firstSample >= 1 && firstSample < static_cast<uint32_t>(t->sampleCount)) {
                    start = firstSample + 1;
                    continue;
                }
                return kErrNone;
            }
            // A prefix followed by a frame-difference run must end before a sync run, or the
            // run the caller adds next would depend on samples it does not see.
            if (matched > 0 && !IsSync(entries[matched])) {
                bool cut = false;
                while (use > 1) {
                    const bool droppedSync = IsSync(entries[use - 1]);
                    --use;
                    if (droppedSync) {
                        cut = true;
                        break;
                    }
                }
                if (!cut) use = 0;
            }
        }
        if (use == 0) return kErrNone;
        out->matched = use;
        out->time = first;
        int64_t duration = 0;
        for (size_t i = 0; i < use; ++i)
            duration += entries[i].duration * entries[i].count;
        out->duration = duration;
        return kErrNone;
    }
}

}  // namespace stmedia::append
