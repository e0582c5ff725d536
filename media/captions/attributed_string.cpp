/*
 * Stores text whose characters carry attribute dictionaries, keeping the attributes as run-length
 * pairs beside a mutable string. Run arrays copied from one another share a counted store; an edit
 * passes its checks, gets a store of its own from Writable and then goes through Splice, which
 * rebuilds the list of runs. Reads by character index go through Lookup, which remembers the last
 * run found. An attributed string changes its characters and its runs together, so the length of
 * the string and the total length of the runs must stay equal. Public calls check the object's
 * type and the ranges first, because the helpers below them assume valid input.
 */
#include "media/captions/attributed_string.h"

#include <atomic>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "host/bedrock/bkruntime.h"

namespace {

// One stretch of characters with the same value. Slots below the store's used count have a length
// above zero and own one reference to their value; two slots may point to the same object, each
// with its own reference.
struct Run {
    SInt32 length;
    BKTypeRef value;  // retained
};

// The runs, shared by the run arrays copied from one another. The count is atomic so that run arrays
// sharing a store may live on different threads; the runs are changed only by the store's one owner
// (a shared store is copied first), and the lookup cache is one atomic word so that readers sharing a
// store never tear it.
struct RunStore {
    std::atomic<SInt32> refCount{1};
    // The sum of the lengths of the used runs. Index checks and overflow checks compare against
    // it, so it must change together with the runs.
    SInt32 totalLength = 0;
    SInt32 used = 0;
    SInt32 allocated = 2;
    std::atomic<uint64_t> cache{0};  // cached run index (high half) and its start (low half)
    // The vector's size always equals allocated. Slots from used onward are blank and own nothing,
    // which is why the loops that retain or release values stop at used.
    std::vector<Run> runs = std::vector<Run>(2, Run{0, nullptr});

    void SetCache(SInt32 index, SInt32 start) {
        // The start goes through UInt32 so that it can't spill into the index half. Run 3 starting
        // at character 20 is stored as 0x0000000300000014. The initial 0 reads as run 0 at start
        // 0, a correct entry point for a walk through any store.
        cache.store((static_cast<uint64_t>(static_cast<UInt32>(index)) << 32) | static_cast<UInt32>(start),
                    std::memory_order_relaxed);
    }
    void GetCache(SInt32* index, SInt32* start) const {
        const uint64_t c = cache.load(std::memory_order_relaxed);
        *index = static_cast<SInt32>(c >> 32);
        *start = static_cast<SInt32>(c & 0xFFFFFFFFu);
    }
    // The capacity rule for a change to n needed runs.
    void FitCapacity(SInt32 n) {
        if (n < 1) n = 1;
        // Grows when the runs don't fit and shrinks when fewer than half the slots are needed.
        // With 4 slots and n = 5 the result is 4 * (8 / 3) = 8; with 8 slots and n = 2 it is 4 *
        // (5 / 3) = 4. The formula always gives more than n. A shrink cuts slots off the end, so
        // the caller must already have copied out the runs it wants to keep.
        if (allocated < n || n < allocated / 2) {
            allocated = 4 * ((n + 3) / 3);
            runs.resize(static_cast<size_t>(allocated), Run{0, nullptr});
        }
    }
};

void ReleaseStore(RunStore* store) {
    if (!store) return;
    // The last holder must see everything the other holders did with the store before it releases
    // the values and deletes it; the acquire and release ordering on the count ensures that.
    if (store->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    for (SInt32 i = 0; i < store->used; ++i) BKRelease(store->runs[static_cast<size_t>(i)].value);
    delete store;
}

struct RunArrayData {
    RunStore* store;
};

struct AttributedStringData {
    BKMutableStringRef string;
    VYBKMutableRunArrayRef runs;
    BKIndex maxLength;
};

// Gives nullptr for an object of another class. The public functions turn that into a count of 0,
// a null value or no change.
RunArrayData* RunsOf(VYBKRunArrayRef runs) {
    if (BKGetTypeID(runs) != VYBKRunArrayGetTypeID()) return nullptr;
    return static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(runs));
}

AttributedStringData* StringOf(VYBKAttributedStringRef str) {
    if (BKGetTypeID(str) != VYBKAttributedStringGetTypeID()) return nullptr;
    return static_cast<AttributedStringData*>(BKRuntimeGetInstanceStorage(str));
}

// The store of a run array about to change: a shared store is copied first.
RunStore* Writable(RunArrayData* data) {
    RunStore* old = data->store;
    // A count of 1 means this run array is the only holder, so the runs can change in place. The
    // acquire load pairs with the decrement in ReleaseStore, so reads by a former holder on
    // another thread are finished before the change begins.
    if (old->refCount.load(std::memory_order_acquire) == 1) return old;
    auto* copy = new RunStore;
    copy->totalLength = old->totalLength;
    copy->used = old->used;
    copy->allocated = old->allocated;
    copy->runs.assign(old->runs.begin(), old->runs.end());
    // The copied slots hold the same pointers as the old store, so each needs its own reference
    // before the old store is let go. If that release turns out to be the last one, the values
    // still survive in the copy.
    for (SInt32 i = 0; i < copy->used; ++i) BKRetain(copy->runs[static_cast<size_t>(i)].value);
    data->store = copy;
    ReleaseStore(old);
    return copy;
}

// The run holding index (0 <= index < total): its position and start, through the cache.
void Lookup(const RunStore* store, SInt32 index, SInt32* runIndex, SInt32* runStart) {
    SInt32 r = 0, start = 0;
    SInt32 cachedIndex, cachedStart;
    store->GetCache(&cachedIndex, &cachedStart);
    // Starts from the cached run unless the front is nearer. With a cached start of 100, index 60
    // walks back from the cached run while index 40 walks forward from run 0. The check against
    // used keeps a cached position from reaching past the runs.
    if (index > cachedStart / 2 && cachedIndex < store->used) {
        r = cachedIndex;
        start = cachedStart;
    }
    while (index < start && r > 0) {
        --r;
        start -= store->runs[static_cast<size_t>(r)].length;
    }
    // Stops at the last run at the latest, so the position stays valid for a nonempty store. With
    // runs of 5, 3 and 4 characters, index 7 passes the first run (7 >= 5), stays in the second (7
    // < 8) and gives position 1, start 5.
    while (r < store->used - 1 && index >= start + store->runs[static_cast<size_t>(r)].length) {
        start += store->runs[static_cast<size_t>(r)].length;
        ++r;
    }
    // The cache changes even though the store is const to readers. Readers of a shared store may
    // overwrite each other's entry, but each entry is a correct pair for these runs, so it only
    // affects where the next walk begins.
    const_cast<RunStore*>(store)->SetCache(r, start);
    *runIndex = r;
    *runStart = start;
}

// Compares the length with what is left after location instead of adding the two, so a huge length
// can't overflow. An empty range at the very end, such as {5, 0} for a total of 5, is accepted;
// insertion at the end needs that.
bool RangeInside(BKRange range, BKIndex total) {
    return range.location >= 0 && range.length >= 0 && range.location <= total &&
           range.length <= total - range.location;
}

// Replaces the characters of range (inside the runs) by newLength characters of value. The new
// characters join an equal run on either side; runs left equal across the gap are merged; runs whose
// characters all went release their values.
void Splice(RunStore* store, SInt32 location, SInt32 length, BKTypeRef value, SInt32 newLength) {
    std::vector<Run> out;
    out.reserve(static_cast<size_t>(store->used) + 3);
    // Values to let go are collected and released only after the store is complete again. The
    // caller may pass a value that it borrowed from a run being replaced, so the new run's retain
    // has to come before these releases.
    std::vector<BKTypeRef> released;
    const SInt32 end = location + length;
    SInt32 pos = 0, i = 0;
    for (; i < store->used && pos + store->runs[static_cast<size_t>(i)].length <= location; ++i) {
        out.push_back(store->runs[static_cast<size_t>(i)]);
        pos += store->runs[static_cast<size_t>(i)].length;
    }
    bool leftSplit = false;
    if (i < store->used && pos < location) {
        out.push_back(Run{location - pos, store->runs[static_cast<size_t>(i)].value});
        leftSplit = true;
    }
    // The position in out where the replacement goes. When newLength is 0, the run after the range
    // lands here instead.
    const size_t gap = out.size();
    Run right{0, nullptr};
    bool hasRight = false;
    if (leftSplit) {
        // The run holding location: its first part is kept; a part after the range keeps its value too.
        const Run& run = store->runs[static_cast<size_t>(i)];
        const SInt32 runEnd = pos + run.length;
        if (runEnd > end) {
            // Both parts of the split run now point to one value, so the second part needs a
            // reference of its own. Inserting at 4 into a run of 10 gives parts of 4 and 6 around
            // the new run.
            right = Run{runEnd - end, BKRetain(run.value)};
            hasRight = true;
        }
        pos = runEnd;
        ++i;
    }
    while (!hasRight && i < store->used && pos < end) {
        const Run& run = store->runs[static_cast<size_t>(i)];
        const SInt32 runEnd = pos + run.length;
        if (runEnd > end) {
            // Only the front of this run is removed, so the remaining part takes over the run's
            // existing reference and nothing is retained.
            right = Run{runEnd - end, run.value};
            hasRight = true;
        } else {
            released.push_back(run.value);
        }
        pos = runEnd;
        ++i;
    }
    if (newLength > 0) out.push_back(Run{newLength, BKRetain(value)});
    if (hasRight) out.push_back(right);
    for (; i < store->used; ++i) out.push_back(store->runs[static_cast<size_t>(i)]);

    auto mergeAt = [&](size_t k) {
        if (k + 1 >= out.size() || !BKEqual(out[k].value, out[k + 1].value)) return;
        out[k].length += out[k + 1].length;
        released.push_back(out[k + 1].value);
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    };
    // The right side must be merged first. For A3 A2 A4 with the gap at 1, this step gives A3 A6
    // and the next gives A9; in the other order the first merge would give A5 A4 and the second
    // would find nothing after position 1.
    if (newLength > 0) mergeAt(gap);  // the new run and the run after it
    if (gap > 0) mergeAt(gap - 1);    // the run before the gap and what follows it now

    const bool wasEmpty = store->used == 0;
    store->used = static_cast<SInt32>(out.size());
    store->totalLength += newLength - length;
    // FitCapacity would leave the initial 2 slots alone for a single run, since 2 < 1 and 1 < 1
    // are both false, so the step to 4 is made here.
    if (wasEmpty && store->used == 1) {
        // The first run of an empty store.
        store->allocated = 4;
        store->runs.resize(4, Run{0, nullptr});
    }
    store->FitCapacity(store->used);
    for (size_t k = 0; k < out.size(); ++k) store->runs[k] = out[k];
    for (size_t k = out.size(); k < store->runs.size(); ++k) store->runs[k] = Run{0, nullptr};
    // The edit may have moved or removed the cached run, and a stale start would make Lookup
    // report wrong ranges. Run 0 at start 0 is right for any list.
    store->SetCache(0, 0);
    for (BKTypeRef v : released) BKRelease(v);
}

// ---- The runtime classes ----

void FinalizeRunArray(BKTypeRef object) {
    auto* data = static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(object));
    ReleaseStore(data->store);
    data->store = nullptr;
}

Boolean RunArraysEqual(BKTypeRef, BKTypeRef) {
    return false;
}

BKHashCode HashRunArray(BKTypeRef object) {
    return static_cast<BKHashCode>(static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(object))->store->totalLength);
}

BKStringRef DescribeRunArray(BKTypeRef object) {
    const RunStore* s = static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(object))->store;
    SInt32 cachedIndex, cachedStart;
    s->GetCache(&cachedIndex, &cachedStart);
    char line[160];
    std::snprintf(line, sizeof line, "<VYBKRunArray %p>{used = %d, total length = %d, capacity = %d, "
                  "cache index = %d, cache start = %d}\n", object, static_cast<int>(s->used),
                  static_cast<int>(s->totalLength), static_cast<int>(s->allocated), static_cast<int>(cachedIndex),
                  static_cast<int>(cachedStart));
    BKMutableStringRef text = BKStringCreateMutable(kBKAllocatorDefault, 0);
    BKStringAppendCString(text, line, kBKStringEncodingUTF8);
    for (SInt32 i = 0; i < s->used; ++i) {
        std::snprintf(line, sizeof line, "  %d: length %d, value ", static_cast<int>(i),
                      static_cast<int>(s->runs[static_cast<size_t>(i)].length));
        BKStringAppendCString(text, line, kBKStringEncodingUTF8);
        if (BKStringRef d = BKCopyDescription(s->runs[static_cast<size_t>(i)].value)) {
            BKStringAppend(text, d);
            BKRelease(d);
        } else {
            BKStringAppendCString(text, "(null)", kBKStringEncodingUTF8);
        }
        BKStringAppendCString(text, "\n", kBKStringEncodingUTF8);
    }
    return text;
}

void FinalizeAttributedString(BKTypeRef object) {
    auto* data = static_cast<AttributedStringData*>(BKRuntimeGetInstanceStorage(object));
    BKRelease(data->string);
    BKRelease(data->runs);
}

const BKRuntimeClass kRunArrayClass{"VYBKRunArray", FinalizeRunArray, RunArraysEqual, HashRunArray,
                                    DescribeRunArray};
const BKRuntimeClass kAttributedStringClass{"VYBKAttributedString", FinalizeAttributedString, nullptr, nullptr,
                                            nullptr};

}  // namespace

// ---- Run arrays ----

BKTypeID VYBKRunArrayGetTypeID() {
    // The class is registered on the first call; C++ runs the initialization of a local static
    // once even if several threads arrive together.
    static const BKTypeID id = BKRuntimeRegisterClass(&kRunArrayClass);
    return id;
}

VYBKMutableRunArrayRef VYBKRunArrayCreate(BKAllocatorRef alloc) {
    BKTypeRef object = BKRuntimeCreateInstance(alloc, VYBKRunArrayGetTypeID(), sizeof(RunArrayData));
    if (!object) return nullptr;
    auto* data = static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(object));
    try {
        data->store = new RunStore;
    } catch (const std::bad_alloc&) {
        BKRelease(object);
        return nullptr;
    }
    return static_cast<VYBKMutableRunArrayRef>(const_cast<void*>(object));
}

VYBKMutableRunArrayRef VYBKRunArrayCreateCopy(BKAllocatorRef alloc, VYBKRunArrayRef runs) {
    RunArrayData* from = RunsOf(runs);
    if (!from) return nullptr;
    BKTypeRef object = BKRuntimeCreateInstance(alloc, VYBKRunArrayGetTypeID(), sizeof(RunArrayData));
    if (!object) return nullptr;
    // Copying costs one increment, whatever the number of runs; the runs are duplicated only when
    // one of the sharers is edited. Relaxed order is enough because the source array already holds
    // a reference that keeps the store alive.
    from->store->refCount.fetch_add(1, std::memory_order_relaxed);
    static_cast<RunArrayData*>(BKRuntimeGetInstanceStorage(object))->store = from->store;
    return static_cast<VYBKMutableRunArrayRef>(const_cast<void*>(object));
}

BKIndex VYBKRunArrayGetCount(VYBKRunArrayRef runs) {
    const RunArrayData* data = RunsOf(runs);
    return data ? data->store->totalLength : 0;
}

BKIndex VYBKRunArrayGetRunCount(VYBKRunArrayRef runs) {
    const RunArrayData* data = RunsOf(runs);
    return data ? data->store->used : 0;
}

BKIndex VYBKRunArrayGetCapacity(VYBKRunArrayRef runs) {
    const RunArrayData* data = RunsOf(runs);
    return data ? data->store->allocated : 0;
}

BKTypeRef VYBKRunArrayGetValueAtIndex(VYBKRunArrayRef runs, BKIndex index, BKRange* effectiveRange,
                                      BKIndex* runIndex) {
    const RunArrayData* data = RunsOf(runs);
    // The outputs are set to their not-found values before any check, so every early return leaves
    // them defined. An index equal to the total length counts as outside.
    if (effectiveRange) *effectiveRange = BKRangeMake(kBKNotFound, 0);
    if (runIndex) *runIndex = kBKNotFound;
    if (!data || index < 0 || index >= data->store->totalLength) return nullptr;
    SInt32 r, start;
    Lookup(data->store, static_cast<SInt32>(index), &r, &start);
    const Run& run = data->store->runs[static_cast<size_t>(r)];
    if (effectiveRange) *effectiveRange = BKRangeMake(start, run.length);
    if (runIndex) *runIndex = r;
    // The value is returned without a retain, so an edit of the run array may release it. Callers
    // that edit while still using it must retain it first, as VYBKAttributedStringReplaceString
    // does.
    return run.value;
}

BKTypeRef VYBKRunArrayGetValueAtRunArrayIndex(VYBKRunArrayRef runs, BKIndex runIndex, BKIndex* length) {
    const RunArrayData* data = RunsOf(runs);
    if (length) *length = 0;
    if (!data || runIndex < 0 || runIndex >= data->store->used) return nullptr;
    const Run& run = data->store->runs[static_cast<size_t>(runIndex)];
    if (length) *length = run.length;
    return run.value;
}

void VYBKRunArrayInsert(VYBKMutableRunArrayRef runs, BKIndex index, BKIndex length, BKTypeRef value) {
    RunArrayData* data = RunsOf(runs);
    // The length is tested against the room left below INT32_MAX, because the store counts in 32
    // bits; this also makes the casts below lossless. An index equal to the total length appends.
    if (!data || length <= 0 || index < 0 || index > data->store->totalLength ||
        length > INT32_MAX - data->store->totalLength)
        return;
    Splice(Writable(data), static_cast<SInt32>(index), 0, value, static_cast<SInt32>(length));
}

void VYBKRunArrayReplace(VYBKMutableRunArrayRef runs, BKRange range, BKTypeRef value, BKIndex newLength) {
    RunArrayData* data = RunsOf(runs);
    // An empty range is ignored, so a pure insertion has to go through VYBKRunArrayInsert. The
    // limit applies to the net growth: replacing 10 characters by 12 needs room for 2.
    if (!data || range.length <= 0 || newLength < 0 || !RangeInside(range, data->store->totalLength) ||
        newLength - range.length > INT32_MAX - data->store->totalLength)
        return;
    Splice(Writable(data), static_cast<SInt32>(range.location), static_cast<SInt32>(range.length),
           newLength > 0 ? value : nullptr, static_cast<SInt32>(newLength));
}

void VYBKRunArrayDelete(VYBKMutableRunArrayRef runs, BKRange range) {
    VYBKRunArrayReplace(runs, range, nullptr, 0);
}

// ---- Attributed strings ----

BKTypeID VYBKAttributedStringGetTypeID() {
    static const BKTypeID id = BKRuntimeRegisterClass(&kAttributedStringClass);
    return id;
}

namespace {

// Takes over the caller's references to string and runs. On success the new object owns them and
// its finalizer releases them; on failure they are released here, so callers have nothing to clean
// up.
VYBKMutableAttributedStringRef MakeAttributedString(BKAllocatorRef alloc, BKIndex maxLength,
                                                    BKMutableStringRef string, VYBKMutableRunArrayRef runs) {
    BKTypeRef object = string && runs ? BKRuntimeCreateInstance(alloc, VYBKAttributedStringGetTypeID(),
                                                                 sizeof(AttributedStringData))
                                      : nullptr;
    if (!object) {
        BKRelease(string);
        BKRelease(runs);
        return nullptr;
    }
    auto* data = static_cast<AttributedStringData*>(BKRuntimeGetInstanceStorage(object));
    data->string = string;
    data->runs = runs;
    data->maxLength = maxLength;
    return static_cast<VYBKMutableAttributedStringRef>(const_cast<void*>(object));
}

}  // namespace

VYBKMutableAttributedStringRef VYBKAttributedStringCreateMutable(BKAllocatorRef alloc, BKIndex maxLength) {
    if (maxLength < 0) return nullptr;
    return MakeAttributedString(alloc, maxLength, BKStringCreateMutable(alloc, maxLength), VYBKRunArrayCreate(alloc));
}

VYBKMutableAttributedStringRef VYBKAttributedStringCreateMutableCopy(BKAllocatorRef alloc, BKIndex maxLength,
                                                                     VYBKAttributedStringRef str) {
    const AttributedStringData* from = StringOf(str);
    if (!from || maxLength < 0) return nullptr;
    // A maxLength of 0 means no limit. Text longer than a positive limit is refused, not cut,
    // since the copy takes over the whole run array and the two lengths must match.
    if (maxLength > 0 && BKStringGetLength(from->string) > maxLength) return nullptr;
    return MakeAttributedString(alloc, maxLength, BKStringCreateMutableCopy(alloc, maxLength, from->string),
                                VYBKRunArrayCreateCopy(alloc, from->runs));
}

BKStringRef VYBKAttributedStringGetString(VYBKAttributedStringRef str) {
    const AttributedStringData* data = StringOf(str);
    return data ? data->string : nullptr;
}

BKIndex VYBKAttributedStringGetLength(VYBKAttributedStringRef str) {
    const AttributedStringData* data = StringOf(str);
    return data ? BKStringGetLength(data->string) : 0;
}

VYBKRunArrayRef VYBKAttributedStringGetRunArray(VYBKAttributedStringRef str) {
    const AttributedStringData* data = StringOf(str);
    return data ? data->runs : nullptr;
}

void VYBKAttributedStringBeginEditing(VYBKMutableAttributedStringRef) {}
void VYBKAttributedStringEndEditing(VYBKMutableAttributedStringRef) {}

Boolean VYBKAttributedStringReplaceString(VYBKMutableAttributedStringRef str, BKRange range, BKStringRef text) {
    AttributedStringData* data = StringOf(str);
    if (!data || !text) return false;
    const BKIndex length = BKStringGetLength(data->string);
    const BKIndex textLength = BKStringGetLength(text);
    // Applies the same growth limit as the run array. If the run array refused a change after the
    // string had accepted it, the two lengths would drift apart.
    if (!RangeInside(range, length) || textLength - range.length > INT32_MAX - length) return false;
    if (data->maxLength > 0 && length - range.length + textLength > data->maxLength) return false;

    BKTypeRef attributes = nullptr;  // owned here while the runs change
    if (textLength > 0) {
        if (range.length > 0) {
            // Replaced text takes the attributes of the first character it replaces. The retain
            // keeps the dictionary alive even if its run disappears during the edit.
            attributes = BKRetain(VYBKRunArrayGetValueAtIndex(data->runs, range.location, nullptr, nullptr));
        } else if (length > 0) {
            // Inserted text continues the attributes of the character before it; at position 0 it
            // takes those of the first character. Inserting at 4 reads index 3, so the new
            // characters join that run. An empty string has nothing to inherit, hence the new
            // dictionary in the last branch.
            const BKIndex from = range.location > 0 ? range.location - 1 : 0;
            attributes = BKRetain(VYBKRunArrayGetValueAtIndex(data->runs, from, nullptr, nullptr));
        } else {
            attributes = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
            if (!attributes) return false;
        }
    }
    // The replacement of the characters is made first, so that a refusal changes nothing.
    if (!BKStringReplace(data->string, BKRangeMake(range.location, range.length), text)) {
        BKRelease(attributes);
        return false;
    }
    if (textLength == 0) {
        if (range.length > 0) VYBKRunArrayDelete(data->runs, range);
    } else if (range.length == 0) {
        VYBKRunArrayInsert(data->runs, range.location, textLength, attributes);
    } else {
        VYBKRunArrayReplace(data->runs, range, attributes, textLength);
    }
    BKRelease(attributes);
    return true;
}

namespace {

// Adds the given entries to target one by one, so keys of target that are missing from attributes
// keep their values.
void SetKeys(BKMutableDictionaryRef target, BKDictionaryRef attributes) {
    const BKIndex count = BKDictionaryGetCount(attributes);
    std::vector<BKTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    BKDictionaryGetKeysAndValues(attributes, keys.data(), values.data());
    for (BKIndex k = 0; k < count; ++k) BKDictionarySetValue(target, keys[static_cast<size_t>(k)], values[static_cast<size_t>(k)]);
}

}  // namespace

void VYBKAttributedStringSetAttributes(VYBKMutableAttributedStringRef str, BKRange range,
                                       BKDictionaryRef attributes, Boolean clearOtherAttributes) {
    AttributedStringData* data = StringOf(str);
    if (!data || !RangeInside(range, BKStringGetLength(data->string)) || range.length == 0) return;
    if (clearOtherAttributes) {
        // The run gets its own mutable copy, so later changes to the caller's dictionary don't
        // reach the text. Null attributes give an empty dictionary, which clears the range.
        BKMutableDictionaryRef value = attributes ? BKDictionaryCreateMutableCopy(kBKAllocatorDefault, 0, attributes)
                                                  : BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        if (!value) return;
        VYBKRunArrayReplace(data->runs, range, value, range.length);
        BKRelease(value);
        return;
    }
    if (!attributes || BKDictionaryGetCount(attributes) == 0) return;
    RunArrayData* runs = RunsOf(data->runs);
    const BKIndex end = range.location + range.length;
    // Moves by character position, not by run position, because a replacement may split or merge
    // runs. Each replacement keeps the length, so pos and end stay valid, while the run is looked
    // up again on each pass.
    for (BKIndex pos = range.location; pos < end;) {
        BKRange run;
        BKTypeRef value = VYBKRunArrayGetValueAtIndex(data->runs, pos, &run, nullptr);
        // Limits the step to the part of the run inside the range. For a run {0, 10} and a range
        // {4, 3}, part is min(10, 7) - 4 = 3, and the run ends up as pieces of 4, 3 and 3.
        const BKIndex part = std::min(run.location + run.length, end) - pos;
        // A second holder can be another run array sharing the store, the other half of a split
        // run, or a caller that retained the dictionary. Any of them would see an in-place change,
        // so both counts must be 1. The store is read anew on each pass because a replacement may
        // have swapped it.
        const bool unshared = runs->store->refCount.load(std::memory_order_acquire) == 1 && value &&
                              BKGetRetainCount(value) == 1 && BKGetTypeID(value) == BKDictionaryGetTypeID();
        if (run.location == pos && run.location + run.length <= end && unshared) {
            // Only this run holds the dictionary: it changes in place.
            SetKeys(static_cast<BKMutableDictionaryRef>(const_cast<void*>(value)), attributes);
        } else {
            BKMutableDictionaryRef copy =
                BKGetTypeID(value) == BKDictionaryGetTypeID()
                    ? BKDictionaryCreateMutableCopy(kBKAllocatorDefault, 0, static_cast<BKDictionaryRef>(value))
                    : BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
            if (!copy) return;
            SetKeys(copy, attributes);
            VYBKRunArrayReplace(data->runs, BKRangeMake(pos, part), copy, part);
            BKRelease(copy);
        }
        pos += part;
    }
}

BKDictionaryRef VYBKAttributedStringGetAttributes(VYBKAttributedStringRef str, BKIndex index,
                                                  BKRange* effectiveRange) {
    const AttributedStringData* data = StringOf(str);
    if (!data) {
        if (effectiveRange) *effectiveRange = BKRangeMake(kBKNotFound, 0);
        return nullptr;
    }
    return static_cast<BKDictionaryRef>(VYBKRunArrayGetValueAtIndex(data->runs, index, effectiveRange, nullptr));
}

// Neighbouring runs can hold equal dictionaries, because SetAttributes changes a dictionary in
// place without merging runs. The search therefore goes on in both directions while the values are
// equal. With equal runs {0, 4} and {4, 4}, a different run {8, 4}, limit {2, 8} and index 5, it
// finds 0 to 8 and returns {2, 6}.
BKDictionaryRef VYBKAttributedStringGetAttributesAndLongestEffectiveRange(VYBKAttributedStringRef str,
                                                                          BKIndex index, BKRange limit,
                                                                          BKRange* longest) {
    const AttributedStringData* data = StringOf(str);
    if (longest) *longest = BKRangeMake(kBKNotFound, 0);
    if (!data || !RangeInside(limit, BKStringGetLength(data->string)) || index < limit.location ||
        index >= limit.location + limit.length)
        return nullptr;
    BKRange run;
    BKTypeRef value = VYBKRunArrayGetValueAtIndex(data->runs, index, &run, nullptr);
    BKIndex start = run.location, end = run.location + run.length;
    while (start > limit.location) {
        BKRange before;
        BKTypeRef v = VYBKRunArrayGetValueAtIndex(data->runs, start - 1, &before, nullptr);
        if (!BKEqual(v, value)) break;
        start = before.location;
    }
    const BKIndex limitEnd = limit.location + limit.length;
    while (end < limitEnd) {
        BKRange after;
        BKTypeRef v = VYBKRunArrayGetValueAtIndex(data->runs, end, &after, nullptr);
        if (!BKEqual(v, value)) break;
        end = after.location + after.length;
    }
    // Runs may reach past the limit on either side, so the result is cut back to it only after the
    // search.
    if (start < limit.location) start = limit.location;
    if (end > limitEnd) end = limitEnd;
    if (longest) *longest = BKRangeMake(start, end - start);
    return static_cast<BKDictionaryRef>(value);
}
