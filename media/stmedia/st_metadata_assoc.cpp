/*
 * Keeps one record per metadata key in the sample table, each with its own copy of the key and a
 * run-length table of item identifiers. Setting an association finds the key's record, builds a
 * complete new run list beside the old one and swaps it in last; a key not yet present gets a
 * record appended just before the swap. Reading walks the same runs and adds up their lengths,
 * because a run stores no start sample. Record and run tables are 1-based, which leaves index 0
 * free to mean "not found". Lookups share a cursor in the sample table, so even a read writes to
 * it.
 */
#include "media/stmedia/st_metadata_assoc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/atoms/metadata.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"

namespace {

bool SameKey(const STSampleMetaDataRecord& rec, uint32_t keyFormat, const void* key, uint32_t keySize) {
    // Sizes are compared before bytes, so memcmp never reads past the shorter key. A record with a
    // null key matches nothing.
    return rec.keySize == keySize && rec.keyFormat == keyFormat && rec.key &&
           std::memcmp(rec.key, key, keySize) == 0;
}

// The record holding the key, trying the last one found first; 0 when none. Moves the cursor.
uint32_t FindRecord(STSampleTable* t, uint32_t keyFormat, const void* key, uint32_t keySize) {
    STEntries<STSampleMetaDataRecord> records(t->smdi, static_cast<int32_t>(t->smdiCount));
    const int32_t cursor = static_cast<int32_t>(t->smdiCursor);
    uint32_t found = 0;
    // The cursor is 0 after a miss, so it is range-checked before it is used as an index. A hit
    // here saves the scan when one key is queried repeatedly.
    if (cursor >= 1 && cursor <= records.count && SameKey(records[cursor], keyFormat, key, keySize)) {
        found = static_cast<uint32_t>(cursor);
    } else {
        for (int32_t i = 1; i <= records.count && !found; ++i)
            if (SameKey(records[i], keyFormat, key, keySize)) found = static_cast<uint32_t>(i);
    }
    t->smdiCursor = found;
    return found;
}

// A 1-based run table holding runs.
VYStatus NewRuns(const std::vector<STSampleMetaDataRun>& runs, Handle* out) {
    *out = NewHandleClear(static_cast<Size>((runs.size() + 1) * sizeof(STSampleMetaDataRun)));
    if (!*out) return MemErrorOr(kErrMemFull);
    // Entry 0 stays zeroed and the runs fill entries 1 to n. An empty list still yields a valid
    // handle with that one unused entry.
    if (!runs.empty())
        std::memcpy(STTable<STSampleMetaDataRun>(*out) + 1, runs.data(), runs.size() * sizeof runs[0]);
    return kErrNone;
}

// Appends a run, joined with the last one when both name the same item.
void AddRun(std::vector<STSampleMetaDataRun>* runs, uint32_t count, uint32_t item) {
    // Callers pass computed lengths that may be zero, such as the gap before sample 1; dropping
    // them here keeps empty runs out of the list.
    if (count == 0) return;
    if (!runs->empty() && runs->back().itemID == item)
        runs->back().sampleCount += count;
    else
        runs->push_back({count, item});
}

// The record's runs with samples first .. last set to item.
std::vector<STSampleMetaDataRun> Replace(const STSampleMetaDataRecord& rec, uint32_t first, uint32_t last,
                                         uint32_t item) {
    STEntries<STSampleMetaDataRun> old(rec.runs, static_cast<int32_t>(rec.runCount));
    std::vector<STSampleMetaDataRun> out;
    // The worst case is two extra runs: a change inside a single run splits it into a head, the
    // new run and a tail.
    out.reserve(static_cast<size_t>(old.count) + 2);
    uint64_t end = 0;  // last sample covered by the runs walked so far
    for (int32_t i = 1; i <= old.count; ++i) {
        // Run i covers samples a to b. The sums are 64-bit so that adding up 32-bit lengths cannot
        // wrap.
        const uint64_t a = end + 1, b = end + old[i].sampleCount;
        // Keeps what lies before the change, cutting a run that straddles it. With runs {4, item
        // 7}, {6, item 8} and samples 3 to 6 set to item 9, this pass keeps {2, 7}.
        if (a < first)
            AddRun(&out, static_cast<uint32_t>(std::min<uint64_t>(b, first - 1) - a + 1), old[i].itemID);
        end = b;
    }
    if (end < first) {
        // The runs end before the new ones begin: the samples between have no item.
        AddRun(&out, static_cast<uint32_t>(first - 1 - end), 0);
        out.push_back({last - first + 1, item});
        return out;
    }
    AddRun(&out, last - first + 1, item);
    end = 0;
    // A second walk from sample 1 keeps what lies after the change. In the same example the run
    // covering 5 to 10 is cut to start at 7, giving {2, 7}, {4, 9}, {4, 8}, still 10 samples in
    // all.
    for (int32_t i = 1; i <= old.count; ++i) {
        const uint64_t a = end + 1, b = end + old[i].sampleCount;
        if (b > last)
            AddRun(&out, static_cast<uint32_t>(b - std::max<uint64_t>(a, uint64_t{last} + 1) + 1),
                   old[i].itemID);
        end = b;
    }
    return out;
}

// The key of the metadata item with that persistent identifier.
VYStatus ItemKey(const STSampleTable* t, uint32_t itemID, uint32_t* keyFormat, std::vector<uint8_t>* key) {
    if (!t->metaData) return kErrParam;
    VYMetaDataItem item = kVYMetaDataItemUninitialized;
    if (VYStatus err = VYMetaDataGetItemWithPersistentID(t->metaData, FourCC("mdta"), itemID, &item))
        return static_cast<VYStatus>(err);
    if (VYStatus err = VYMetaDataGetItemProperty(t->metaData, item, FourCC("mdit"), FourCC("keyf"),
                                                 sizeof *keyFormat, keyFormat, nullptr))
        return static_cast<VYStatus>(err);
    size_t size = 0;
    if (VYStatus err =
            VYMetaDataGetItemProperty(t->metaData, item, FourCC("mdit"), FourCC("key "), 0, nullptr, &size))
        return static_cast<VYStatus>(err);
    // A missing key, or one whose length does not fit the 32-bit size field, is reported as
    // success with an empty key; the caller takes that as nothing to do.
    if (size == 0 || size > UINT32_MAX) {
        key->clear();
        return kErrNone;
    }
    try {
        key->resize(size);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    if (VYStatus err = VYMetaDataGetItemProperty(t->metaData, item, FourCC("mdit"), FourCC("key "), size,
                                                 key->data(), &size))
        return static_cast<VYStatus>(err);
    // The second call may report a smaller size than the first, so the key is trimmed to it, but
    // never grown beyond the bytes fetched.
    key->resize(std::min(size, key->size()));
    return kErrNone;
}

}  // namespace

// Does not look for an existing record with the same key; STSetMetaDataAssociation calls it only
// after FindRecord has found none. Both allocations are made before the table is touched, so a
// failure leaves it unchanged.
VYStatus STAddMetaDataAssociationKey(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                                  uint32_t* index) {
    if (!table || !*table) return kErrInvalidSampleTable;
    if (!key || keySize == 0) return kErrParam;
    STSampleTable* t = STRecord(table);
    const size_t count = t->smdiCount;
    // Two more than the count: one for the unused entry 0 and one for the new record. With 3
    // records there are 5 entries and the new one is number 4.
    Handle records = NewHandleClear(static_cast<Size>((count + 2) * sizeof(STSampleMetaDataRecord)));
    if (!records) return MemErrorOr(kErrMemFull);
    VYStatus err = kErrNone;
    void* copy = VYMallocWithError(keySize, &err);
    if (!copy) {
        DisposeHandle(records);
        return err ? err : kErrMemFull;
    }
    std::memcpy(copy, key, keySize);
    t = STRecord(table);
    STSampleMetaDataRecord* dst = STTable<STSampleMetaDataRecord>(records);
    // This copies the key pointers and run handles, not what they refer to. The new array takes
    // them over, so the old array is disposed without freeing them.
    if (count) std::memcpy(dst + 1, STTable<STSampleMetaDataRecord>(t->smdi) + 1, count * sizeof *dst);
    dst[count + 1] = {keySize, keyFormat, copy, 0, nullptr};
    DisposeHandle(t->smdi);
    t->smdi = records;
    t->smdiCount = static_cast<uint32_t>(count + 1);
    if (index) *index = t->smdiCount;
    return kErrNone;
}

VYStatus STSetMetaDataAssociation(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                               uint32_t firstSample, uint32_t count, uint32_t itemID) {
    if (count == 0) return kErrParam;
    if (!table || !*table) return kErrInvalidSampleTable;
    if (firstSample < 1) return kErrParam;
    STSampleTable* t = STRecord(table);
    // Computed in 64 bits, so a large count cannot wrap round and pass the range check. First
    // sample 10 with count 5 gives 14.
    const uint64_t last = uint64_t{firstSample} + count - 1;
    if (firstSample > static_cast<uint32_t>(std::max(t->sampleCount, 0)) ||
        last > static_cast<uint64_t>(std::max(t->sampleCount, 0)))
        return kErrSampleNumberOutOfRange;

    std::vector<uint8_t> itemKey;
    if (itemID == 0) {
        if (!key || keySize == 0 || keyFormat == 0) return kErrParam;
    } else {
        // With a nonzero item the caller's key and format are replaced by the item's own. The key
        // then points into itemKey, which must live until the record has been added.
        if (VYStatus err = ItemKey(t, itemID, &keyFormat, &itemKey)) return err;
        if (itemKey.empty()) return kErrNone;  // an item without a key has nothing to associate
        key = itemKey.data();
        keySize = static_cast<uint32_t>(itemKey.size());
    }

    uint32_t index = FindRecord(t, keyFormat, key, keySize);
    std::vector<STSampleMetaDataRun> runs;
    try {
        if (index == 0) {
            // Samples before the first one get item 0. For a new key, samples 5 to 7 set to item 9
            // become {4, 0}, {3, 9}.
            AddRun(&runs, firstSample - 1, 0);
            runs.push_back({count, itemID});
        } else {
            runs = Replace(STTable<STSampleMetaDataRecord>(t->smdi)[index], firstSample,
                           static_cast<uint32_t>(last), itemID);
        }
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    Handle fresh = nullptr;
    // The run table is allocated before a record is appended, so running out of memory here does
    // not leave a new key without runs.
    if (VYStatus err = NewRuns(runs, &fresh)) return err;
    if (index == 0) {
        if (VYStatus err = STAddMetaDataAssociationKey(table, keyFormat, key, keySize, &index)) {
            DisposeHandle(fresh);
            return err;
        }
    }
    // Appending a record replaces the smdi handle, so the record must be looked up only now, by
    // index.
    t = STRecord(table);
    STSampleMetaDataRecord& rec = STTable<STSampleMetaDataRecord>(t->smdi)[index];
    DisposeHandle(rec.runs);
    rec.runs = fresh;
    rec.runCount = static_cast<uint32_t>(runs.size());
    return kErrNone;
}

// A parameter error leaves the outputs untouched; later errors leave them zeroed. An explicit run
// of item 0 is a success with item 0, unlike a key with no record.
VYStatus STGetMetaDataAssociation(Handle table, uint32_t keyFormat, const void* key, uint32_t keySize,
                               uint32_t sample, uint32_t* runFirstSample, uint32_t* runLength,
                               uint32_t* itemID) {
    if (sample < 1 || !key || keyFormat == 0 || keySize == 0) return kErrParam;
    if (runFirstSample) *runFirstSample = 0;
    if (runLength) *runLength = 0;
    if (itemID) *itemID = 0;
    if (!table || !*table) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table);
    if (sample > static_cast<uint32_t>(std::max(t->sampleCount, 0))) return kErrSampleNumberOutOfRange;
    if (t->smdiCount == 0) return kErrNoMetaDataAssociation;
    const uint32_t index = FindRecord(t, keyFormat, key, keySize);
    if (index == 0) return kErrNoMetaDataAssociation;
    const STSampleMetaDataRecord& rec = STTable<STSampleMetaDataRecord>(t->smdi)[index];
    STEntries<STSampleMetaDataRun> runs(rec.runs, static_cast<int32_t>(rec.runCount));
    uint64_t end = 0;
    for (int32_t i = 1; i <= runs.count; ++i) {
        const uint64_t first = end + 1;
        end += runs[i].sampleCount;
        // The first run whose end reaches the sample holds it. With {4, 0}, {3, 9}, sample 6
        // passes the end at 4 and stops at 7, giving first sample 5, length 3 and item 9.
        if (sample <= end) {
            if (runFirstSample) *runFirstSample = static_cast<uint32_t>(first);
            if (runLength) *runLength = runs[i].sampleCount;
            if (itemID) *itemID = runs[i].itemID;
            return kErrNone;
        }
    }
    // The sample exists but lies after the last run, as runs need not reach the end of the media.
    return kErrNoMetaDataAssociation;
}

VYStatus STGetMetaDataKeyAtIndex(Handle table, uint32_t index, uint32_t* keyFormat, void* buffer,
                              uint32_t bufferSize, uint32_t* keySize) {
    if (keyFormat) *keyFormat = 0;
    if (keySize) *keySize = 0;
    if (!table || !*table) return kErrInvalidSampleTable;
    const STSampleTable* t = STRecord(table);
    STEntries<STSampleMetaDataRecord> records(t->smdi, static_cast<int32_t>(t->smdiCount));
    if (index == 0 || index > static_cast<uint32_t>(records.count)) return kErrBadMetaDataRecordIndex;
    const STSampleMetaDataRecord& rec = records[static_cast<int32_t>(index)];
    if (keyFormat) *keyFormat = rec.keyFormat;
    uint32_t size = rec.keySize;
    if (buffer && bufferSize) {
        // A short buffer truncates the key without an error. To get the full length, call first
        // without a buffer.
        size = std::min(size, bufferSize);
        if (size && rec.key) std::memcpy(buffer, rec.key, size);
    }
    if (keySize) *keySize = size;
    return kErrNone;
}
