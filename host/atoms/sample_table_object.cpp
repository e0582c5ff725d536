/*
 * Keeps a media sample table as an array of entries, each a run of samples sharing one duration,
 * display offset and set of flags, and answers lookups by entry, sample number or decode time.
 * Beside the array runs a Fenwick tree of per-entry sums, so a lookup finds its entry in O(log n)
 * steps and works out the position inside the run by arithmetic. Changes to entry values are
 * checked against the limits first and then applied to the array, the tree and the totals
 * together, since lookups rely on the three agreeing. Sample descriptions sit in a separate list
 * that entries refer to by ID. Only the reference count is atomic; the calls take no lock.
 */
#include "host/atoms/sample_table_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"

namespace {

// What one entry contributes to the running sums.
struct EntrySums {
    int64_t samples = 0;
    int64_t time = 0;           // decode duration of the whole run
    // This and wideOffset are counts rather than flags because counts can be subtracted: the
    // difference of two prefixes is the number of such entries in a range, and a query only tests
    // whether it is above 0.
    int64_t nonZeroOffset = 0;  // 1 when the entry has a display offset
    int64_t wideOffset = 0;     // 1 when a sample of it lies at or above 4 GiB

    EntrySums& operator+=(const EntrySums& o) {
        samples += o.samples;
        time += o.time;
        nonZeroOffset += o.nonZeroOffset;
        wideOffset += o.wideOffset;
        return *this;
    }
    EntrySums& operator-=(const EntrySums& o) {
        samples -= o.samples;
        time -= o.time;
        nonZeroOffset -= o.nonZeroOffset;
        wideOffset -= o.wideOffset;
        return *this;
    }
};

// The tree needs another 32 bytes for each entry, so a full table takes 8 GiB more than its
// entries.
constexpr int64_t kMaxEntries = int64_t{1} << 28;  // 10 GiB of entries: far beyond any real media
// Bounds the walk over a caller's option list: the terminator must be among the first 16 records.
constexpr int kMaxCopyOptions = 16;

// Looks at where the last sample starts, not where it ends, because only starts are stored as
// offsets. dataSize covers the whole run: at offset 4294967000 with 400 bytes in 4 samples, each
// has 100 bytes and the last starts at 4294967300, above UINT32_MAX, so the entry counts as wide
// though its own offset fits 32 bits. An entry without samples has no start to test and would
// divide by zero.
bool NeedsWideOffset(const VYSampleTableEntry& e) {
    if (e.numberOfSamples == 0) return false;
    const int64_t perSample = e.dataSize / e.numberOfSamples;
    const int64_t lastStart = e.dataOffset + (int64_t{e.numberOfSamples} - 1) * perSample;
    return lastStart > int64_t{UINT32_MAX};
}

// Expects an entry that passed ValidEntry, or the product for time could overflow. An entry with
// no samples still counts in nonZeroOffset when its display offset is set, but never in
// wideOffset.
EntrySums SumsOf(const VYSampleTableEntry& e) {
    EntrySums s;
    s.samples = e.numberOfSamples;
    s.time = int64_t{e.numberOfSamples} * e.decodeDuration;  // bounded by ValidEntry
    s.nonZeroOffset = e.displayOffset != 0 ? 1 : 0;
    s.wideOffset = NeedsWideOffset(e) ? 1 : 0;
    return s;
}

// The limits of the header; the run's own duration must fit the table's time bound.
bool ValidEntry(const VYSampleTableEntry& e) {
    if (e.dataOffset < 0 || e.dataOffset > kVYSampleTableMaxDataOffset) return false;
    if (e.decodeDuration < 0) return false;
    if (e.displayOffset < -kVYSampleTableMaxDisplayOffset || e.displayOffset > kVYSampleTableMaxDisplayOffset)
        return false;
    // Dividing the bound instead of multiplying the run avoids overflow and gives the same answer:
    // with a bound of 10 and a duration of 3, 10 / 3 = 3 samples pass and 4 do not. A duration of
    // 0 skips the test, as any count of such samples takes no time.
    if (e.decodeDuration > 0 && int64_t{e.numberOfSamples} > kVYSampleTableMaxTime / e.decodeDuration)
        return false;
    return true;
}

// The lowest set bit of i, which is also the number of entries that tree node i covers: LowBit(12)
// is 4, so node 12 sums entries 9 to 12. For 0 it gives 0, and a loop stepping by it would never
// move, so the walks below work on indexes of 1 or more.
int64_t LowBit(int64_t i) {
    return i & -i;
}

}  // namespace

// Between calls a table keeps tree.size() == entries.size() + 1, each tree node equal to the sum
// of the entries it covers, and total equal to the sum of all entries. Code that writes a field of
// an entry which SumsOf reads must go through Replace or Rebuild, or lookups will land on the
// wrong entry.
struct OpaqueVYSampleTable {
    std::atomic<int32_t> refCount{1};
    VYTimeScale timeScale = 0;
    std::vector<VYSampleTableEntry> entries;  // entry k is entries[k - 1]
    std::vector<EntrySums> tree;              // Fenwick tree, 1-based; tree[0] unused
    EntrySums total;
    struct Description {
        VYSampleDescriptionID id;
        SInt32 mediaIndex;
        std::vector<uint8_t> bytes;
    };
    // Nothing removes a description, so an ID stays valid for the life of the table. IDs count up
    // from 1, which leaves 0 free to mean that an entry has none.
    std::vector<Description> descriptions;  // in ID order
    VYSampleDescriptionID lastID = 0;

    // The returned pointer goes into the vector and is good only until a description is added to
    // the same table.
    const Description* FindDescription(VYSampleDescriptionID id) const {
        for (const Description& d : descriptions)
            if (d.id == id) return &d;
        return nullptr;
    }
    // The ID of an equal description, a new one when there is none (may throw bad_alloc).
    VYSampleDescriptionID AddDescription(const uint8_t* bytes, size_t size, SInt32 mediaIndex) {
        for (const Description& d : descriptions)
            if (d.mediaIndex == mediaIndex && d.bytes.size() == size &&
                std::equal(bytes, bytes + size, d.bytes.begin()))
                return d.id;
        // lastID moves on only after the push has succeeded, so an allocation failure leaves both
        // the list and the numbering as they were.
        descriptions.push_back({lastID + 1, mediaIndex, std::vector<uint8_t>(bytes, bytes + size)});
        return ++lastID;
    }

    int64_t Count() const { return static_cast<int64_t>(entries.size()); }

    // Sums of entries 1 ... k.
    EntrySums Prefix(int64_t k) const {
        // Adds the nodes whose spans join up to 1 ... k, dropping the lowest bit each time: for k
        // = 13 these are node 13, node 12 (entries 9 to 12) and node 8 (entries 1 to 8). With k =
        // 0 the loop does not run and the sums are zero, which callers use for a range that starts
        // at entry 1.
        EntrySums s;
        for (; k > 0; k -= LowBit(k))
            s += tree[static_cast<size_t>(k)];
        return s;
    }
    // Expects a range accepted by ValidRange. A count of 0 subtracts a prefix from itself and
    // gives zeros.
    EntrySums RangeSums(int64_t start, int64_t count) const {
        EntrySums s = Prefix(start + count - 1);
        s -= Prefix(start - 1);
        return s;
    }

    // Linear in the number of entries. By the time node i is reached, the smaller nodes that feed
    // it have already added their sums, so it is complete and can be passed on to its parent; with
    // 4 entries, node 1 feeds 2, and nodes 2 and 3 feed 4. The assign allocates unless the tree
    // already has capacity for n + 1 nodes.
    void Rebuild() {
        const size_t n = entries.size();
        tree.assign(n + 1, EntrySums{});
        total = EntrySums{};
        for (size_t i = 1; i <= n; ++i) {
            const EntrySums s = SumsOf(entries[i - 1]);
            total += s;
            tree[i] += s;
            const size_t parent = i + static_cast<size_t>(LowBit(static_cast<int64_t>(i)));
            if (parent <= n) tree[parent] += tree[i];
        }
    }

    // Appends an entry whose values were validated, keeping the tree whole in O(log n).
    void PushBack(const VYSampleTableEntry& e) {
        entries.push_back(e);
        const int64_t i = Count();
        EntrySums node = SumsOf(e);
        total += node;
        // The new node must cover the LowBit(i) entries ending at i, so it gathers the finished
        // nodes inside that span: for i = 8 it adds node 7, node 6 (entries 5 and 6) and node 4
        // (entries 1 to 4) to the entry's own sums. No older node covers entry i, so none needs
        // changing.
        for (int64_t j = i - 1; j > i - LowBit(i); j -= LowBit(j))
            node += tree[static_cast<size_t>(j)];
        tree.push_back(node);
    }

    // Applies the difference between the new and old sums, whose parts may be negative, to the
    // total and to each node covering entry k: with 8 entries and k = 3 these are nodes 3, 4 and
    // 8. The old sums must be taken before the entry is overwritten.
    void Replace(int64_t k, const VYSampleTableEntry& e) {
        EntrySums delta = SumsOf(e);
        delta -= SumsOf(entries[static_cast<size_t>(k - 1)]);
        entries[static_cast<size_t>(k - 1)] = e;
        total += delta;
        for (int64_t i = k; i <= Count(); i += LowBit(i))
            tree[static_cast<size_t>(i)] += delta;
    }

    // Largest k whose prefix of the chosen component is <= target, with the prefix sums
    // of entries 1 ... k. The component must not be negative anywhere (sample counts and
    // decode durations are not).
    template <int64_t EntrySums::*Field>
    int64_t Search(int64_t target, EntrySums* prefix) const {
        // Walks down the tree by halving steps, taking a node whenever its sum still fits under
        // the target. With sample counts 3, 0, 5 and target 3, the step of 2 takes node 2 (sum 3),
        // then the step of 1 refuses node 3 (3 + 5 is above 3), so the result is 2. Because
        // equality is accepted, entries that add nothing are passed over.
        int64_t pos = 0;
        EntrySums acc;
        int64_t step = 1;
        // The first step is the largest power of two not above the count; in an empty table it
        // stays 1 and the bounds test below refuses it.
        while (step * 2 <= Count())
            step *= 2;
        for (; step > 0; step /= 2) {
            const int64_t next = pos + step;
            if (next <= Count() && acc.*Field + tree[static_cast<size_t>(next)].*Field <= target) {
                pos = next;
                acc += tree[static_cast<size_t>(next)];
            }
        }
        *prefix = acc;
        return pos;
    }

    bool ValidIndex(int64_t k) const { return k >= 1 && k <= Count(); }
    // The last test is written as a subtraction so that a huge start or count cannot overflow. An
    // empty range may begin just past the end: with 5 entries, start 6 and count 0 is valid, and
    // start 5 with count 2 is not.
    bool ValidRange(int64_t start, int64_t count) const {
        return start >= 1 && count >= 0 && count <= Count() && start - 1 <= Count() - count;
    }

    // Entry k, and the sums before it, of sample s (1-based, already range-checked).
    int64_t EntryOfSample(int64_t s, EntrySums* before) const {
        // The largest prefix holding at most s - 1 samples ends right before the entry with sample
        // s. That entry therefore has at least one sample, which the callers that divide by its
        // count depend on.
        return Search<&EntrySums::samples>(s - 1, before) + 1;
    }
};

namespace {

// Checks the total as it would be with oldEntry taken out and newEntry put in, by subtraction from
// the bound so that the sum cannot overflow. When appending, a default entry stands in for the old
// one.
bool FitsTotalTime(const OpaqueVYSampleTable* t, const VYSampleTableEntry& oldEntry,
                   const VYSampleTableEntry& newEntry) {
    const int64_t rest = t->total.time - SumsOf(oldEntry).time;
    return SumsOf(newEntry).time <= kVYSampleTableMaxTime - rest;
}

// Read-modify-write of one entry, the common path of every setter.
template <typename Edit>
VYStatus EditEntry(VYMutableSampleTableRef table, VYSampleTableEntryIndex k, Edit edit) {
    if (!table || !table->ValidIndex(k)) return kErrParam;
    // The edit works on a copy, so a refused value leaves the table untouched.
    const VYSampleTableEntry old = table->entries[static_cast<size_t>(k - 1)];
    VYSampleTableEntry e = old;
    edit(e);
    // ValidEntry has to come first: FitsTotalTime multiplies samples by duration, which is only
    // known not to overflow once the entry has passed.
    if (!ValidEntry(e) || !FitsTotalTime(table, old, e)) return kErrParam;
    table->Replace(k, e);
    return kErrNone;
}

template <typename T, typename Get>
VYStatus GetField(VYSampleTableRef table, VYSampleTableEntryIndex k, T* out, Get get) {
    if (!table || !out || !table->ValidIndex(k)) return kErrParam;
    *out = get(table->entries[static_cast<size_t>(k - 1)]);
    return kErrNone;
}

// Walks records that each begin with a big-endian 32-bit size and a 32-bit type, until a type of
// 0. Only the form is checked; no option changes the copy. No length is passed, so the caller must
// end the list with a zero type.
VYStatus CheckCopyOptions(const void* options) {
    if (!options) return kErrNone;
    const uint8_t* p = static_cast<const uint8_t*>(options);
    for (int i = 0; i < kMaxCopyOptions; ++i) {
        const uint32_t size = LoadBE32(p);
        const uint32_t type = LoadBE32(p + 4);
        // Tested before the size, so the terminator may carry any size, 0 included.
        if (type == 0) return kErrNone;
        // The size counts the 8-byte header. A smaller one would step into the same record again,
        // and with 0 the walk would not advance at all.
        if (size < 8 || size > 4096) return kErrParam;
        p += size;
    }
    return kErrParam;
}

// Room for one more element, growing geometrically: an exact reserve per append would copy
// the whole array every time.
template <typename T>
void ReserveOneMore(std::vector<T>& v) {
    // Capacities go 16, 32, 64 and so on. It only reserves, so a caller can secure room in several
    // arrays before changing any of them.
    if (v.size() == v.capacity()) v.reserve(std::max<size_t>(16, v.capacity() * 2));
}

VYStatus NewTable(VYTimeScale timeScale, OpaqueVYSampleTable** out) {
    auto* t = new (std::nothrow) OpaqueVYSampleTable;
    if (!t) return kErrMemFull;
    t->timeScale = timeScale;
    // Node 0 is never read, but it has to exist so that PushBack puts the node of entry 1 at index
    // 1.
    t->tree.resize(1);
    *out = t;
    return kErrNone;
}

}  // namespace

// The allocator argument is ignored: the table comes from new and is deleted by the last
// VYSampleTableRelease. The caller receives the first reference.
VYStatus VYSampleTableCreateMutable(VYAllocatorRef, VYTimeScale timeScale, VYMutableSampleTableRef* outTable) {
    if (!outTable) return kErrParam;
    *outTable = nullptr;
    if (timeScale <= 0) return kErrParam;
    return NewTable(timeScale, outTable);
}

VYStatus VYSampleTableCreateMutableCopyFromRange(VYAllocatorRef, VYSampleTableRef source, const void* options,
                                                 VYSampleTableEntryIndex startEntry, int64_t numEntries,
                                                 VYMutableSampleTableRef* outTable) {
    if (!outTable) return kErrParam;
    *outTable = nullptr;
    if (!source || !source->ValidRange(startEntry, numEntries)) return kErrParam;
    if (VYStatus err = CheckCopyOptions(options)) return err;
    OpaqueVYSampleTable* t = nullptr;
    if (VYStatus err = NewTable(source->timeScale, &t)) return err;
    try {
        const auto first = source->entries.begin() + (startEntry - 1);
        t->entries.assign(first, first + numEntries);
        // The whole list is copied, even when the range uses only part of it, so that the IDs in
        // the copied entries keep their meaning. Taking over lastID keeps new IDs from colliding
        // with these.
        t->descriptions = source->descriptions;
        t->lastID = source->lastID;
        t->Rebuild();
    } catch (const std::bad_alloc&) {
        delete t;
        return kErrMemFull;
    }
    *outTable = t;
    return kErrNone;
}

VYSampleTableRef VYSampleTableRetain(VYSampleTableRef table) {
    // Relaxed order is enough here, because the caller already holds a reference that keeps the
    // table alive.
    if (table) table->refCount.fetch_add(1, std::memory_order_relaxed);
    return table;
}

void VYSampleTableRelease(VYSampleTableRef table) {
    // The acquire-release order makes what other threads did to the table before dropping their
    // references visible to the thread that deletes it.
    if (table && table->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete table;
}

VYTimeScale VYSampleTableGetTimeScale(VYSampleTableRef table) {
    return table ? table->timeScale : 0;
}
int64_t VYSampleTableGetNumberOfEntries(VYSampleTableRef table) {
    return table ? table->Count() : 0;
}
int64_t VYSampleTableGetNumberOfSamples(VYSampleTableRef table) {
    return table ? table->total.samples : 0;
}
int64_t VYSampleTableGetDecodeDuration(VYSampleTableRef table) {
    return table ? table->total.time : 0;
}

VYStatus VYSampleTableSetNumberOfEntries(VYMutableSampleTableRef table, int64_t numEntries) {
    if (!table || numEntries < 0) return kErrParam;
    if (numEntries > kMaxEntries) return kErrMemFull;
    if (numEntries <= table->Count()) {
        // Fenwick nodes 1 ... n cover only entries 1 ... n, so a cut keeps them valid.
        table->entries.resize(static_cast<size_t>(numEntries));
        table->tree.resize(static_cast<size_t>(numEntries) + 1);
        // Recomputed from the shortened tree in O(log n), without visiting the entries that were
        // cut.
        table->total = table->Prefix(numEntries);
        return kErrNone;
    }
    try {
        // Room in both arrays is secured before the first entry is added, so a failed allocation
        // leaves the table at its old length.
        table->entries.reserve(static_cast<size_t>(numEntries));
        table->tree.reserve(static_cast<size_t>(numEntries) + 1);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    while (table->Count() < numEntries)  // cannot throw now: both arrays have room
        table->PushBack(VYSampleTableEntry{});
    return kErrNone;
}

VYStatus VYSampleTableAddEntry(VYMutableSampleTableRef table, int64_t dataOffset, uint32_t dataSize,
                               int64_t decodeDuration, int64_t displayOffset, uint32_t numberOfSamples,
                               uint32_t sampleFlags, VYSampleTableEntryIndex* outEntryIndex) {
    if (!table) return kErrParam;
    // Only six values are given, so the sample description ID keeps its default;
    // VYSampleTableSetEntrySampleDescriptionID sets it afterwards. dataSize is the size of the
    // whole run, not of one sample.
    const VYSampleTableEntry e{dataOffset,    dataSize,        decodeDuration,
                               displayOffset, numberOfSamples, sampleFlags};
    if (!ValidEntry(e) || !FitsTotalTime(table, VYSampleTableEntry{}, e)) return kErrParam;
    if (table->Count() >= kMaxEntries) return kErrMemFull;
    try {
        ReserveOneMore(table->entries);
        ReserveOneMore(table->tree);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    table->PushBack(e);  // cannot throw now: both arrays have room
    // Entries are numbered from 1, so the new count is also the index of the entry just added.
    if (outEntryIndex) *outEntryIndex = table->Count();
    return kErrNone;
}

VYStatus VYSampleTableSetEntryInfo(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                   int64_t dataOffset, uint32_t dataSize, int64_t decodeDuration,
                                   int64_t displayOffset, uint32_t numberOfSamples, uint32_t sampleFlags) {
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) {
        // The description ID is not among the arguments, so it is carried over from the old entry;
        // otherwise this call would reset it.
        e = VYSampleTableEntry{dataOffset,      dataSize,    decodeDuration,       displayOffset,
                               numberOfSamples, sampleFlags, e.sampleDescriptionID};
    });
}

VYStatus VYSampleTableGetEntryInfo(VYSampleTableRef table, VYSampleTableEntryIndex entry, int64_t* dataOffset,
                                   uint32_t* dataSize, int64_t* decodeDuration, int64_t* displayOffset,
                                   uint32_t* numberOfSamples, uint32_t* sampleFlags) {
    // Each output may be null when the caller does not want it.
    if (!table || !table->ValidIndex(entry)) return kErrParam;
    const VYSampleTableEntry& e = table->entries[static_cast<size_t>(entry - 1)];
    if (dataOffset) *dataOffset = e.dataOffset;
    if (dataSize) *dataSize = e.dataSize;
    if (decodeDuration) *decodeDuration = e.decodeDuration;
    if (displayOffset) *displayOffset = e.displayOffset;
    if (numberOfSamples) *numberOfSamples = e.numberOfSamples;
    if (sampleFlags) *sampleFlags = e.sampleFlags;
    return kErrNone;
}

VYStatus VYSampleTableGetEntryDataOffset(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                         int64_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.dataOffset; });
}
VYStatus VYSampleTableGetEntryDataSize(VYSampleTableRef table, VYSampleTableEntryIndex entry, uint32_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.dataSize; });
}
VYStatus VYSampleTableGetEntryDecodeDuration(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                             int64_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.decodeDuration; });
}
VYStatus VYSampleTableGetEntryDisplayOffset(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                            int64_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.displayOffset; });
}
VYStatus VYSampleTableGetEntryNumberOfSamples(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                              uint32_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.numberOfSamples; });
}
VYStatus VYSampleTableGetEntrySampleFlags(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                          uint32_t* out) {
    return GetField(table, entry, out, [](const VYSampleTableEntry& e) { return e.sampleFlags; });
}

VYStatus VYSampleTableSetEntryDataOffset(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                         int64_t value) {
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.dataOffset = value; });
}
VYStatus VYSampleTableSetEntryDataSize(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                       uint32_t value) {
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.dataSize = value; });
}
VYStatus VYSampleTableSetEntryDecodeDuration(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                             int64_t value) {
    // Also moves the decode times of all later samples, and is refused when the table's total
    // duration would pass its bound.
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.decodeDuration = value; });
}
VYStatus VYSampleTableSetEntryDisplayOffset(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                            int64_t value) {
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.displayOffset = value; });
}
VYStatus VYSampleTableSetEntryNumberOfSamples(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                              uint32_t value) {
    // Renumbers the samples of all later entries. dataSize stays as it is, so the size per sample
    // changes too: 400 bytes over 4 samples give 100 each, and after setting 8 they give 50.
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.numberOfSamples = value; });
}
VYStatus VYSampleTableSetEntrySampleFlags(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                          uint32_t value) {
    return EditEntry(table, entry, [&](VYSampleTableEntry& e) { e.sampleFlags = value; });
}

VYStatus VYSampleTableGetAnyNonZeroDisplayOffsetsExist(VYSampleTableRef table,
                                                       VYSampleTableEntryIndex startEntry, int64_t numEntries,
                                                       Boolean* outAny) {
    // An empty range is valid and gives false.
    if (!table || !outAny || !table->ValidRange(startEntry, numEntries)) return kErrParam;
    *outAny = table->RangeSums(startEntry, numEntries).nonZeroOffset > 0;
    return kErrNone;
}

VYStatus VYSampleTableGetAny64BitDataOffsetsExist(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                  int64_t numEntries, Boolean* outAny) {
    if (!table || !outAny || !table->ValidRange(startEntry, numEntries)) return kErrParam;
    *outAny = table->RangeSums(startEntry, numEntries).wideOffset > 0;
    return kErrNone;
}

VYStatus VYSampleTableEntryRangeToSampleNumRange(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                 int64_t numEntries, VYSampleNumber* outFirstSample,
                                                 int64_t* outNumSamples) {
    if (!table || !table->ValidRange(startEntry, numEntries)) return kErrParam;
    // With entries of 3, 5 and 2 samples, entries 2 to 3 give first sample 3 + 1 = 4 and a count
    // of 10 - 3 = 7. An empty range gives a count of 0 and the number of the sample that would
    // come next.
    const int64_t before = table->Prefix(startEntry - 1).samples;
    if (outFirstSample) *outFirstSample = before + 1;
    if (outNumSamples) *outNumSamples = table->Prefix(startEntry + numEntries - 1).samples - before;
    return kErrNone;
}

VYStatus VYSampleTableSampleNumToEntryIndex(VYSampleTableRef table, VYSampleNumber sample,
                                            VYSampleTableEntryIndex* outEntry, int64_t* outIndexInEntry) {
    if (!table) return kErrParam;
    // Past the last sample the search would return the entry count, and the index after it would
    // lie outside the array, so the range must be checked before EntryOfSample.
    if (sample < 1 || sample > table->total.samples) return kErrSampleNumberOutOfRange;
    EntrySums before;
    const int64_t k = table->EntryOfSample(sample, &before);
    if (outEntry) *outEntry = k;
    // Counted from 0 within the entry: with sample counts 3, 0, 5, sample 5 is in entry 3 with 3
    // samples before it, so its index is 5 - 1 - 3 = 1.
    if (outIndexInEntry) *outIndexInEntry = sample - 1 - before.samples;
    return kErrNone;
}

VYStatus VYSampleTableSampleNumToDecodeTime(VYSampleTableRef table, VYSampleNumber sample,
                                            int64_t* outDecodeTime, int64_t* outDecodeDuration,
                                            int64_t* outDisplayOffset) {
    if (!table) return kErrParam;
    if (sample < 1 || sample > table->total.samples) return kErrSampleNumberOutOfRange;
    EntrySums before;
    const int64_t k = table->EntryOfSample(sample, &before);
    const VYSampleTableEntry& e = table->entries[static_cast<size_t>(k - 1)];
    // Samples of a run are evenly spaced: after 3 samples of duration 10, sample 5 in a run of
    // duration 20 starts at 30 + (5 - 1 - 3) * 20 = 50.
    if (outDecodeTime) *outDecodeTime = before.time + (sample - 1 - before.samples) * e.decodeDuration;
    if (outDecodeDuration) *outDecodeDuration = e.decodeDuration;
    if (outDisplayOffset) *outDisplayOffset = e.displayOffset;
    return kErrNone;
}

VYStatus VYSampleTableDecodeTimeToSampleNum(VYSampleTableRef table, int64_t decodeTime,
                                            VYSampleNumber* outSample, int64_t* outSampleDecodeTime,
                                            int64_t* outDecodeDuration) {
    if (!table || !outSample) return kErrParam;
    // A time below the total ensures that some entry ends after it, so the search cannot run off
    // the end. An empty table, or one with no duration, refuses every time.
    if (decodeTime < 0 || decodeTime >= table->total.time) return kErrInvalidTime;
    EntrySums before;
    // The first entry whose run ends after the time; it has a positive duration.
    const int64_t k = table->Search<&EntrySums::time>(decodeTime, &before) + 1;
    const VYSampleTableEntry& e = table->entries[static_cast<size_t>(k - 1)];
    // Rounds down to the sample playing at that time: with 3 samples of 10 and then 5 of 20, time
    // 75 is 45 into the second entry, 45 / 20 = 2, so it is sample 3 + 2 + 1 = 6, which starts at
    // 70.
    const int64_t within = (decodeTime - before.time) / e.decodeDuration;
    *outSample = before.samples + within + 1;
    if (outSampleDecodeTime) *outSampleDecodeTime = before.time + within * e.decodeDuration;
    if (outDecodeDuration) *outDecodeDuration = e.decodeDuration;
    return kErrNone;
}

VYStatus VYSampleTableSampleNumRangeToDisplayTimeRange(VYSampleTableRef table, VYSampleNumber firstSample,
                                                       int64_t numSamples, int64_t* outDisplayStart,
                                                       int64_t* outDisplayEnd) {
    if (!table || numSamples < 1) return kErrParam;
    if (firstSample < 1 || firstSample > table->total.samples ||
        numSamples > table->total.samples - firstSample + 1)
        return kErrSampleNumberOutOfRange;
    EntrySums before;
    int64_t k = table->EntryOfSample(firstSample, &before);
    int64_t skip = firstSample - 1 - before.samples;  // samples of entry k before the range
    int64_t time = before.time + skip * table->entries[static_cast<size_t>(k - 1)].decodeDuration;
    int64_t remaining = numSamples;
    // Display order can differ from decode order, so both ends are searched over the whole range.
    // Two samples of duration 10 and offset 20 show from 20 to 40; a third of duration 10 and
    // offset -10 shows from 10 to 20; the result is 10 to 40.
    int64_t displayStart = INT64_MAX, displayEnd = INT64_MIN;
    // Takes one step per entry, not per sample: within a run the offset is constant and durations
    // are not negative, so the first sample shows earliest and the last ends latest. Only the
    // first entry can be entered part way, hence skip returns to 0.
    for (; remaining > 0; ++k, skip = 0) {
        const VYSampleTableEntry& e = table->entries[static_cast<size_t>(k - 1)];
        const int64_t n = std::min<int64_t>(remaining, int64_t{e.numberOfSamples} - skip);
        // Empty entries are stepped over. The range check above promised enough samples, so k
        // cannot pass the last entry while some remain.
        if (n <= 0) continue;
        displayStart = std::min(displayStart, time + e.displayOffset);
        const int64_t lastDecode = time + (n - 1) * e.decodeDuration;
        displayEnd = std::max(displayEnd, lastDecode + e.decodeDuration + e.displayOffset);
        time += n * e.decodeDuration;
        remaining -= n;
    }
    if (outDisplayStart) *outDisplayStart = displayStart;
    if (outDisplayEnd) *outDisplayEnd = displayEnd;
    return kErrNone;
}

VYStatus VYSampleTableGetMinAndMaxDisplayOffsets(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                 int64_t numEntries, int64_t* outMin, int64_t* outMax) {
    if (!table || !table->ValidRange(startEntry, numEntries)) return kErrParam;
    // Sums cannot yield a minimum, so this walks the entries. The flag any makes the first entry
    // with samples set both ends; starting from 0 would give a minimum of 0 for offsets 5 and 8. A
    // range without samples reports 0 and 0.
    int64_t lo = 0, hi = 0;
    bool any = false;
    for (int64_t k = startEntry; k < startEntry + numEntries; ++k) {
        const VYSampleTableEntry& e = table->entries[static_cast<size_t>(k - 1)];
        if (e.numberOfSamples == 0) continue;
        lo = any ? std::min(lo, e.displayOffset) : e.displayOffset;
        hi = any ? std::max(hi, e.displayOffset) : e.displayOffset;
        any = true;
    }
    if (outMin) *outMin = lo;
    if (outMax) *outMax = hi;
    return kErrNone;
}

VYStatus VYSampleTableGetDataSizePerSample(VYSampleTableRef table, VYSampleNumber sample, uint32_t* outSize) {
    if (!table || !outSize) return kErrParam;
    if (sample < 1 || sample > table->total.samples) return kErrSampleNumberOutOfRange;
    EntrySums before;
    // The division drops a remainder: a run of 10 bytes in 3 samples reports 3 for each of them.
    const VYSampleTableEntry& e =
        table->entries[static_cast<size_t>(table->EntryOfSample(sample, &before) - 1)];
    *outSize = e.dataSize / e.numberOfSamples;  // the entry holds the sample, so its count is not 0
    return kErrNone;
}

VYStatus VYSampleTableReplaceEntries(VYMutableSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                     int64_t numEntries, VYSampleTableRef source,
                                     VYSampleTableEntryIndex sourceStart, int64_t sourceCount) {
    // Durations are copied without conversion, so the time scales must match. A numEntries of 0
    // inserts, a sourceCount of 0 deletes, and a startEntry just past the end appends.
    if (!table || !source || !table->ValidRange(startEntry, numEntries) ||
        !source->ValidRange(sourceStart, sourceCount) || table->timeScale != source->timeScale)
        return kErrParam;
    if (table->Count() - numEntries > kMaxEntries - sourceCount) return kErrMemFull;
    // Each entry was validated when it entered its table, so only the combined duration needs
    // checking here.
    const int64_t removed = table->RangeSums(startEntry, numEntries).time;
    const int64_t added = source->RangeSums(sourceStart, sourceCount).time;
    if (added > kVYSampleTableMaxTime - (table->total.time - removed)) return kErrParam;
    try {
        // Built aside, so that a failed allocation leaves the table as it was and a table
        // may replace entries from itself.
        std::vector<VYSampleTableEntry> result;
        result.reserve(static_cast<size_t>(table->Count() - numEntries + sourceCount));
        const auto& dst = table->entries;
        const auto& src = source->entries;
        // Joins the part before the range, the source entries and the part after: replacing
        // entries 2 and 3 of 5 with three others keeps entry 1, adds the three and ends with the
        // old entries 4 and 5.
        result.insert(result.end(), dst.begin(), dst.begin() + (startEntry - 1));
        result.insert(result.end(), src.begin() + (sourceStart - 1),
                      src.begin() + (sourceStart - 1 + sourceCount));
        result.insert(result.end(), dst.begin() + (startEntry - 1 + numEntries), dst.end());
        // Entries of another table bring their descriptions, under this table's IDs.
        auto descriptions = table->descriptions;
        auto lastID = table->lastID;
        if (source != table) {
            // A scratch table that lends its AddDescription, so that the real list stays unchanged
            // if an allocation fails. If both tables have an ID 1 for different descriptions, the
            // source's becomes the next free ID here; if the descriptions are equal, the ID
            // already in this table is used.
            OpaqueVYSampleTable merged;
            merged.descriptions = table->descriptions;
            merged.lastID = table->lastID;
            for (int64_t k = 0; k < sourceCount; ++k) {
                VYSampleTableEntry& e = result[static_cast<size_t>(startEntry - 1 + k)];
                if (e.sampleDescriptionID == 0) continue;
                const OpaqueVYSampleTable::Description* d = source->FindDescription(e.sampleDescriptionID);
                e.sampleDescriptionID =
                    d ? merged.AddDescription(d->bytes.data(), d->bytes.size(), d->mediaIndex) : 0;
            }
            descriptions.swap(merged.descriptions);
            lastID = merged.lastID;
        }
        std::vector<EntrySums> tree;
        tree.reserve(result.size() + 1);  // so that Rebuild below cannot fail half way
        // From here on nothing allocates: the swaps only exchange buffers and Rebuild fits in the
        // reserved tree, so the table changes completely or not at all.
        table->descriptions.swap(descriptions);
        table->lastID = lastID;
        table->entries.swap(result);
        table->tree.swap(tree);
        table->Rebuild();
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

// ---- Sample descriptions ----

VYStatus VYSampleTableAddSampleDescription(VYMutableSampleTableRef table, Handle description,
                                           SInt32 mediaSampleDescriptionIndex, VYSampleDescriptionID* outID) {
    if (!table || !description || !outID || !IsValidHandle(description) || !*description) return kErrParam;
    const Size size = GetHandleSize(description);
    const auto* bytes = reinterpret_cast<const uint8_t*>(*description);
    // A description starts with its own big-endian size, which may not exceed the handle. The
    // length test comes first so that the four bytes exist to be read. The whole handle is stored,
    // including bytes beyond that size.
    if (size < 4 || LoadBE32(bytes) > static_cast<uint64_t>(size)) return kErrParam;
    try {
        *outID = table->AddDescription(bytes, static_cast<size_t>(size), mediaSampleDescriptionIndex);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    return kErrNone;
}

VYStatus VYSampleTableCopySampleDescription(VYSampleTableRef table, VYSampleDescriptionID id,
                                            SInt32* outMediaSampleDescriptionIndex, Handle* outDescription) {
    // Cleared before any check, so the caller never finds a stale handle after a failure. On
    // success the new Handle is a separate copy that belongs to the caller.
    if (outDescription) *outDescription = nullptr;
    if (!table || !outDescription) return kErrParam;
    const OpaqueVYSampleTable::Description* d = table->FindDescription(id);
    if (!d) return kErrBadSampleDescriptionIndex;
    Handle h = NewHandle(static_cast<Size>(d->bytes.size()));
    if (!h) return MemError() ? MemError() : kErrMemFull;
    if (!d->bytes.empty()) std::memcpy(*h, d->bytes.data(), d->bytes.size());
    if (outMediaSampleDescriptionIndex) *outMediaSampleDescriptionIndex = d->mediaIndex;
    *outDescription = h;
    return kErrNone;
}

VYSampleDescriptionID VYSampleTableGetSampleDescriptionID(VYSampleTableRef table, VYSampleNumber sample) {
    // 0 is the answer both for a sample out of range and for one whose entry has no description.
    if (!table || sample < 1 || sample > table->total.samples) return 0;
    EntrySums before;
    const int64_t k = table->EntryOfSample(sample, &before);
    return table->entries[static_cast<size_t>(k - 1)].sampleDescriptionID;
}

VYStatus VYSampleTableGetEntrySampleDescriptionID(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                                  VYSampleDescriptionID* out) {
    if (!table || !out || !table->ValidIndex(entry)) return kErrParam;
    *out = table->entries[static_cast<size_t>(entry - 1)].sampleDescriptionID;
    return kErrNone;
}

VYStatus VYSampleTableSetEntrySampleDescriptionID(VYMutableSampleTableRef table,
                                                  VYSampleTableEntryIndex entry, VYSampleDescriptionID id) {
    if (!table || !table->ValidIndex(entry)) return kErrParam;
    // Refusing unknown IDs ensures that a set ID can be found again later; 0 takes the description
    // away.
    if (id != 0 && !table->FindDescription(id)) return kErrBadSampleDescriptionIndex;
    // Written directly instead of through EditEntry, since the ID has no part in the sums or the
    // limits.
    table->entries[static_cast<size_t>(entry - 1)].sampleDescriptionID = id;
    return kErrNone;
}
