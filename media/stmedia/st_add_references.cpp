// Registering sample descriptions, adding sample references, and the shadow-sync edits.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_add_samples.h"
#include "media/stmedia/st_append.h"
#include "media/stmedia/st_lookup.h"

namespace stmedia {
namespace {

using append::Context;
using append::Entry;

// Smallest description accepted anywhere here. The table ID, index and data-reference fields are
// read without further checks once a description is known to be this long, and byte comparison
// resumes at this offset.
constexpr size_t kMinDescriptionSize = 16;

// Tags start at 1 and skip 0 when they wrap; a table takes one the first time a description
// is registered with it.
uint32_t TableTag(STSampleTable* t) {
    // One counter serves every table in the process. Relaxed order is enough because only the
    // uniqueness of the number matters, not its order against other memory.
    static std::atomic<uint32_t> next{0};
    // fetch_add returns the old value, so the first table gets 0 + 1 = 1. An old value of
    // 0xFFFFFFFF plus 1 gives 0, which means "no tag yet", so the loop draws again.
    while (t->descriptionTag == 0)
        t->descriptionTag = next.fetch_add(1, std::memory_order_relaxed) + 1;
    return t->descriptionTag;
}

uint16_t DataRefIndexOf(const uint8_t* d) {
    const uint16_t r = LoadBE16(d + kSTDescriptionDataRefOffset);
    return r ? r : 1;
}

// Two descriptions are one when their bytes are equal, the private bytes aside, and their
// data-reference indexes are (0 and 1 both naming the first).
bool SameDescription(Handle a, Handle b) {
    if (!a || !*a || !b || !*b) return false;
    const Size sizeA = GetHandleSize(a), sizeB = GetHandleSize(b);
    if (sizeA < static_cast<Size>(kMinDescriptionSize) || sizeB < static_cast<Size>(kMinDescriptionSize))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(*a);
    const auto* q = reinterpret_cast<const uint8_t*>(*b);
    const uint32_t length = LoadBE32(p);
    // The stored length, not the handle size, bounds the comparison. Handles of 100 and 120 bytes
    // that both state a length of 100 can still match, as the trailing bytes are ignored.
    if (length != LoadBE32(q) || length < kMinDescriptionSize || length > sizeA || length > sizeB)
        return false;
    if (DataRefIndexOf(p) != DataRefIndexOf(q)) return false;
    // The length was compared above, so this starts at byte 4 and stops before the private fields.
    // The second compare covers the rest from byte 16, and a description of exactly 16 bytes
    // compares nothing there.
    return std::memcmp(p + 4, q + 4, kSTDescriptionTableIDOffset - 4) == 0 &&
           std::memcmp(p + kMinDescriptionSize, q + kMinDescriptionSize, length - kMinDescriptionSize) == 0;
}

// The 32-bit forms report times in 32 bits: a media past that cannot answer them.
bool Fits32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// Finds or creates the 1-based index of a description: first through the tag and index stamped in
// it by an earlier call, then by scanning the registered ones, and last by appending a copy. The
// caller's own handle is written to, since it receives the stamp.
VYStatus STAddSampleDescription(STMediaGlobals* g, Handle description, SInt32* index,
                                       SInt16* dataRefIndex) {
    if (VYStatus err = append::LockedStatus(g)) return err;
    if (!description || !*description) return kErrNoSampleDescription;
    const Handle table = g->sampleTable;
    if (!table || !*table) return kErrInvalidSampleTable;
    const Size size = GetHandleSize(description);
    if (size < static_cast<Size>(kMinDescriptionSize) || size > std::numeric_limits<int32_t>::max())
        return kErrBadSampleDescription;
    auto* d = reinterpret_cast<uint8_t*>(*description);
    // A zero length is filled in from the handle size, in the caller's description itself. Any
    // other length must lie between the minimum and the handle size.
    if (LoadBE32(d) == 0) StoreBE32(d, static_cast<uint32_t>(size));
    if (LoadBE32(d) < kMinDescriptionSize || LoadBE32(d) > static_cast<uint32_t>(size))
        return kErrBadSampleDescription;

    STSampleTable* t = STRecord(table);
    const uint32_t tag = TableTag(t);
    int32_t found = 0;
    // Registered here before: its index, unless the description was changed since.
    if (LoadBE32(d + kSTDescriptionTableIDOffset) == tag) {
        const int32_t known = LoadBE16(d + kSTDescriptionIndexOffset);
        STEntries<Handle> registered(t->stsd, t->stsdCount);
        // The index comes from bytes the caller holds, so it is range-checked before use, and the
        // contents are compared again because the tag alone does not prove they are unchanged.
        if (known >= 1 && known <= registered.count && SameDescription(registered[known], description))
            found = known;
    }
    bool appended = false;
    if (!found) {
        // The private fields are cleared before the copy below is taken, so a tag from another
        // table is not carried into the registered description.
        std::memset(d + kSTDescriptionTableIDOffset, 0,
                    kSTDescriptionDataRefOffset - kSTDescriptionTableIDOffset);
        STEntries<Handle> registered(t->stsd, t->stsdCount);
        for (int32_t i = 1; i <= registered.count && !found; ++i)
            if (SameDescription(registered[i], description)) found = i;
    }
    if (!found) {
        if (t->stsdCount >= std::numeric_limits<int16_t>::max()) return kErrParam;  // the index is 16-bit
        // The table stores its own copy, so the caller keeps ownership of the handle passed in.
        // Until the copy is in the list, a failure has to dispose of it.
        Handle copy = nullptr;
        if (VYStatus err = VYrHandToHand(description, &copy)) return err;
        Handle list = t->stsd;
        if (VYStatus err = STGrowTable(&list, static_cast<size_t>(t->stsdCount) + 1, sizeof(Handle))) {
            DisposeHandle(copy);
            return err;
        }
        // Growing the list allocates memory, which can move the block a handle refers to, so the
        // record pointer is fetched again before it is written through.
        t = STRecord(table);
        t->stsd = list;
        // Entries count from 1: with two registered, the count becomes 3 and the copy goes into
        // slot 3.
        STTable<Handle>(list)[++t->stsdCount] = copy;
        found = t->stsdCount;
        appended = true;
    }
    // The description pointer is also read again after the allocations, for the same reason.
    d = reinterpret_cast<uint8_t*>(*description);
    StoreBE32(d + kSTDescriptionTableIDOffset, tag);
    StoreBE16(d + kSTDescriptionIndexOffset, static_cast<uint16_t>(found));
    const uint16_t ref = DataRefIndexOf(d);

    // The adders keep the data reference's byte range current from here on; it must exist
    // first. It is computed rather than made empty: other descriptions may use the same
    // reference.
    SInt64 least = 0, greatestEnd = 0;
    MediaSTGetCachedMinMaxOffsets(g->refs.target, ref, &least, &greatestEnd);

    if (index) *index = found;
    if (dataRefIndex) *dataRefIndex = static_cast<SInt16>(ref);
    // Dependents hear only of a new entry; a description that matched an existing one changes
    // nothing for them.
    if (appended) {
        SInt32 announced = found;
        STMediaSyncDependents(g, kSTSyncDescription, &announced);
    }
    return kErrNone;
}

VYStatus STAddSampleReference(STMediaGlobals*) {
    return kErrParam;
}

// Adds entries first through last, both inclusive and counted from 0, or finds the same samples
// already in the media. All entries are converted and checked before the table gains any samples,
// so one bad entry refuses the whole range.
VYStatus STAddSampleReferencesS64(STMediaGlobals* g, Handle description, SInt16 flags,
                                         TimeValue* sampleTime, TimeValue* duration, SInt32 first,
                                         SInt32 last, void* references, SInt32* used) {
    // Cleared ahead of the first check, so every error return leaves a duration of 0.
    if (duration) *duration = 0;
    if (VYStatus err = append::LockedStatus(g)) return err;
    if (g->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    const Handle table = g->sampleTable;
    if (!table || !*table) return kErrInvalidSampleTable;
    if (STRecord(table)->syncState == kSTSyncStateUndecided) STRecord(table)->syncState = kSTSyncStateAllSync;
    if (VYStatus err = append::PrepareDataRef(g, description)) return err;
    if (STRecord(table)->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    if (!references || first < 0 || last < first) return kErrParam;

    std::vector<Entry> entries;
    try {
        // With first 2 and last 4 this reserves 3. The subtraction cannot overflow because first
        // is not negative, and the 1 is added after widening.
        entries.reserve(static_cast<size_t>(last - first) + 1);
        for (SInt32 i = first; i <= last; ++i) {
            const STSampleReference r = STLoadSampleReference64(references, static_cast<size_t>(i));
            Entry e;
            e.offset = r.dataOffset;
            e.size = r.dataSize;
            e.count = r.numberOfSamples;
            e.duration = r.durationPerSample;
            // Only the not-sync bit is kept; other flag bits in the reference are dropped.
            e.flags = r.sampleFlags & kSTSampleFlagNotSync;
            // Checked before any search: a run of no samples or no time matches nothing.
            if (VYStatus err = append::CheckEntry(e)) return err;
            entries.push_back(e);
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }

    Context c;
    if (VYStatus err = append::Begin(g, description, &c)) return err;
    c.oneChunkPerEntry = (flags & kSTAddOneChunkPerEntry) != 0;

    // Reuse needs sampleTime, as the place of the match is the answer. kSTAddNeverReuse rules it
    // out, any other nonzero flags ask for the search, and flags of 0 leave the choice to the
    // policy.
    const bool tryReuse =
        sampleTime && !(flags & kSTAddNeverReuse) && (flags != 0 || append::PolicyAllowsReuse(c));
    if (tryReuse) {
        append::Reuse reuse;
        if (VYStatus err = append::FindExisting(c, entries, false, &reuse)) return err;
        if (reuse.matched > 0) {
            if (!Fits32(reuse.time) || !Fits32(reuse.duration)) return kErrValueDoesNotFit32;
            *sampleTime = static_cast<TimeValue>(reuse.time);
            if (duration) *duration = static_cast<TimeValue>(reuse.duration);
            if (used) *used = static_cast<SInt32>(reuse.matched);
            return kErrNone;
        }
    }
    // Reached when the search matched nothing and also when no search was made, for example with a
    // null sampleTime.
    if (flags & kSTAddMustReuse) return kErrCantReuseSamples;

    // The time of the first new sample is the media's end; refuse before changing anything
    // when the caller's 32-bit result cannot hold it.
    if (sampleTime && !Fits32(STRecord(table)->decodeDuration)) return kErrValueDoesNotFit32;
    append::Appended added;
    if (VYStatus err = append::Append(c, entries, &added)) return err;
    if (sampleTime) *sampleTime = static_cast<TimeValue>(added.startTime);
    // By now the samples are in, so a duration too long for 32 bits is reported as 0 and not as an
    // error: 3,000,000,000 exceeds 2,147,483,647 and gives 0.
    if (duration) *duration = Fits32(added.durationAdded) ? static_cast<TimeValue>(added.durationAdded) : 0;
    if (used) *used = last - first + 1;
    return kErrNone;
}

// Adds references 0 to count - 1 by calling the ranged form through the target until all are used.
// If a later round fails, the samples added by earlier rounds stay.
VYStatus STAddSampleReferences64(STMediaGlobals* g, Handle description, SInt32 count, void* references,
                                        TimeValue* sampleTime) {
    if (VYStatus err = append::LockedStatus(g)) return err;
    if (g->hasDisplayOffsets) return kErrDisplayOffsetsIn32BitCall;
    if (VYStatus err = append::PrepareDataRef(g, description)) return err;
    // Registered once up front; each add below finds it again by its private fields.
    SInt32 index = 0;
    SInt16 dataRef = 0;
    MediaSTAddSampleDescription(g->refs.target, description, &index, &dataRef);
    if (!references || count <= 0) return kErrParam;
    SInt32 first = 0;
    while (first < count) {
        TimeValue time = 0;
        SInt32 used = 0;
        // Each round offers everything left. With count 10 and 4 used in the first round, the
        // second passes 4 to 9.
        if (VYStatus err = static_cast<VYStatus>(
                MediaSTAddSampleReferencesS64(g->refs.target, description, kSTAddNeverReuse, &time, nullptr,
                                              first, count - 1, references, &used)))
            return err;
        // Later rounds also return a time, but the caller gets that of the first.
        if (first == 0 && sampleTime) *sampleTime = time;
        if (used <= 0) return kErrParam;  // a target that adds nothing must not loop forever
        first += used;
    }
    return kErrNone;
}

// Keeps one entry for each shadowed sample: setting it again replaces the sync sample, and the
// count grows only for a new one.
VYStatus SetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32 syncSample) {
    if (VYStatus err = append::LockedStatus(g)) return err;
    const Handle table = g->sampleTable;
    if (!table || !*table) return kErrInvalidSampleTable;
    if (shadowedSample < 1 || syncSample < 1) return kErrParam;
    const auto s = static_cast<uint32_t>(shadowedSample), y = static_cast<uint32_t>(syncSample);
    STSampleTable* t = STRecord(table);
    const int32_t count = std::max(t->stshCount, 0);
    Handle list = t->stsh;
    // Room for one more entry is made before the search, so the insertion below cannot run out of
    // memory halfway.
    if (VYStatus err = STGrowTable(&list, static_cast<size_t>(count) + 1, sizeof(STShadowSyncEntry))) return err;
    t = STRecord(table);
    t->stsh = list;
    STShadowSyncEntry* e = STTable<STShadowSyncEntry>(list);
    // Kept ascending by shadowed sample; searched from the end, where new samples go.
    int32_t at = count;
    // With entries for samples 3, 7 and 9, looking for 7 stops at 2 and replaces it, while 5 stops
    // at 1 and is inserted at 2. A sample below all of them ends at 0.
    while (at >= 1 && e[at].shadowedSample > s)
        --at;
    if (at >= 1 && e[at].shadowedSample == s) {
        e[at].syncSample = y;
    } else {
        // The ranges overlap, so memmove is required. Inserting 5 among 3, 7, 9 moves count - at =
        // 2 entries up by one.
        std::memmove(&e[at + 2], &e[at + 1], static_cast<size_t>(count - at) * sizeof(STShadowSyncEntry));
        e[at + 1] = {s, y};
        t->stshCount = count + 1;
    }
    const SInt32 record[2] = {shadowedSample, syncSample};
    STMediaSyncDependents(g, kSTSyncShadowSync, record);
    return kErrNone;
}

// Writes 0 both on an error and when the sample has no entry of its own; 0 cannot be mistaken for
// an answer because SetShadowSync refuses sample numbers below 1.
VYStatus GetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32* syncSample) {
    UInt16 isShadowed = 0;
    UInt32 shadowSync = 0, previous = 0, next = 0;
    const VYStatus err =
        StatusOf(MediaSTSampleNumToShadowSyncs(g->refs.target, static_cast<UInt32>(shadowedSample), true,
                                               &isShadowed, &shadowSync, &previous, &next));
    // The query names the nearest earlier entry for a sample that has none of its own.
    if (syncSample) *syncSample = (err == kErrNone && isShadowed == 1) ? static_cast<SInt32>(shadowSync) : 0;
    return err;
}

}  // namespace stmedia
