// The sample-table record: creation, disposal, table storage, counts, descriptions,
// boundaries, sample IDs and metadata.
#include "media/stmedia/st_sample_table.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_lookup.h"

// Manages the storage and basic queries of a sample-table record, a handle whose fields hold
// further handles for the individual tables. STNewSampleTable makes a zeroed record, STGrowTable
// and STTrimTable size arrays with some slack, and STDisposeSampleTable frees what the record
// owns. The STSampleTableQueries methods re-read the record through table_ and return an error
// when it is null; samples and descriptions are numbered from 1. Sample IDs sit in an array that
// may be shorter than the sample count, with 0 meaning no ID. Two closing functions scale sample
// counts by a shift or a ratio.
VYStatus STGrowTable(Handle* h, size_t lastIndex, size_t elementSize) {
    if (!h || elementSize == 0) return kErrParam;
    const size_t limit = static_cast<size_t>(std::numeric_limits<Size>::max()) - kSTTableSpareBytes;
    // Checked by division before anything is multiplied, so that neither the byte count below nor
    // its sum with the spare bytes can exceed what Size holds.
    if (lastIndex >= limit / elementSize - 1) return kErrMemFull;
    const Size needed = static_cast<Size>((lastIndex + 1) * elementSize);
    if (!*h) {
        Handle fresh = NewHandleClear(needed + kSTTableSpareBytes);
        if (!fresh) return MemErrorOr(kErrMemFull);
        *h = fresh;
        return kErrNone;
    }
    const Size old = GetHandleSize(*h);
    // Returns without clearing anything, which is sound only because the spare bytes were zeroed
    // when the block last grew.
    if (old >= needed) return kErrNone;
    if (VYStatus err = VYSetHandleSize(*h, needed + kSTTableSpareBytes)) return err;
    // Clears from the old end through the new spare area, so elements not yet written read as
    // zero. With 4-byte elements and lastIndex 10, needed is 44 and clearing runs from the old
    // size to 44 plus the spare.
    std::memset(**h + old, 0, static_cast<size_t>(needed + kSTTableSpareBytes - old));
    return kErrNone;
}

void STTrimTable(Handle h, size_t lastIndex, size_t elementSize) {
    if (!h || !*h) return;
    const Size used = static_cast<Size>((lastIndex + 1) * elementSize);
    // Slack equal to the spare amount is kept, so a table just grown for this lastIndex is not
    // shrunk again. A failed resize is ignored because the larger block still holds the same data.
    if (GetHandleSize(h) - used > kSTTableSpareBytes) (void)VYSetHandleSize(h, used);
}

VYStatus STNewSampleTable(Handle* outTable) {
    if (!outTable) return kErrParam;
    *outTable = nullptr;
    // Zeroed memory gives a valid empty table: the counts are 0 and the table handles are null
    // until something is stored.
    Handle h = NewHandleClear(sizeof(STSampleTable));
    if (!h) return MemErrorOr(kErrMemFull);
    *outTable = h;
    return kErrNone;
}

// Frees from the inside out: entries that own memory go before the array listing them, and the
// record itself goes last because its fields are read until then.
VYStatus STDisposeSampleTable(Handle table) {
    if (!table || !*table) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table);
    STEntries<Handle> descriptions(t->stsd, t->stsdCount);
    for (int32_t i = 1; i <= descriptions.count; ++i)
        DisposeHandle(descriptions[i]);
    for (Handle h : {t->stsd, t->stts, t->stsc, t->stss, t->stco, t->co64, t->stsz, t->sizeSums,
                     t->minMaxOffsets, t->stsh, t->stid, t->stps, t->sdtp, t->ctts, t->otherAtoms})
        DisposeHandle(h);
    VYMetaDataRelease(t->metaData);
    // smdi records are counted from 1, like every other table.
    STEntries<STSampleMetaDataRecord> records(t->smdi, static_cast<int32_t>(t->smdiCount));
    for (int32_t i = 1; i <= records.count; ++i) {
        // Each metadata record owns two blocks from different allocators: runs is a handle, while
        // key belongs to the C heap and needs free.
        DisposeHandle(records[i].runs);
        std::free(records[i].key);
    }
    DisposeHandle(t->smdi);
    DisposeHandle(table);
    return kErrNone;
}

VYStatus STSampleTableQueries::GetNumChunks(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    if (count) *count = static_cast<uint32_t>(STRecord(table_)->chunkCount);
    return kErrNone;
}

VYStatus STSampleTableQueries::GetSampleCount(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    if (count) *count = static_cast<uint32_t>(STRecord(table_)->sampleCount);
    return kErrNone;
}

VYStatus STSampleTableQueries::GetSampleDescriptionCnt(uint32_t* count) {
    if (!table_) return kErrInvalidSampleTable;
    if (count) *count = static_cast<uint32_t>(STRecord(table_)->stsdCount);
    return kErrNone;
}

VYStatus STSampleTableQueries::GetSampleDescription(uint32_t index, Handle* description) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    STEntries<Handle> descriptions(t->stsd, t->stsdCount);
    if (index < 1 || index > static_cast<uint32_t>(descriptions.count)) return kErrBadSampleDescriptionIndex;
    // Hands out the table's own handle, not a copy, so it stops being valid once the description
    // is replaced or the table is disposed.
    if (description) *description = descriptions[static_cast<int32_t>(index)];
    return kErrNone;
}

VYStatus STSampleTableQueries::SetSampleDescription(uint32_t index, Handle description) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    STEntries<Handle> descriptions(t->stsd, t->stsdCount);
    if (index < 1 || index > static_cast<uint32_t>(descriptions.count)) return kErrBadSampleDescriptionIndex;
    Handle& slot = descriptions[static_cast<int32_t>(index)];
    // The table takes ownership of the new handle and disposes the one it replaces. Passing the
    // handle already in the slot must not free it, hence the comparison.
    if (slot != description) DisposeHandle(slot);
    slot = description;
    return kErrNone;
}

VYStatus STSampleTableQueries::GetTimeBoundaries(uint8_t* hasDisplayOffsets, int64_t* displayStart,
                                              int64_t* displayEnd, int64_t* decodeDuration) {
    if (!table_) return kErrInvalidSampleTable;
    const STSampleTable* t = STRecord(table_);
    if (hasDisplayOffsets) *hasDisplayOffsets = t->hasDisplayOffsets;
    if (displayStart) *displayStart = t->displayStart;
    // Without display offsets the stored displayEnd is not used; display then ends where decoding
    // ends.
    if (displayEnd) *displayEnd = t->hasDisplayOffsets ? t->displayEnd : t->decodeDuration;
    if (decodeDuration) *decodeDuration = t->decodeDuration;
    return kErrNone;
}

VYStatus STSampleTableQueries::GetTimeBoundariesExtendedInfo(int64_t* compositionShift, int64_t* leastOffset,
                                                          int64_t* greatestOffset) {
    if (!table_) return kErrInvalidSampleTable;
    const STSampleTable* t = STRecord(table_);
    if (compositionShift) *compositionShift = t->compositionShift;
    if (leastOffset) *leastOffset = t->leastDisplayOffset;
    if (greatestOffset) *greatestOffset = t->greatestDisplayOffset;
    return kErrNone;
}

// --- Sample IDs ---------------------------------------------------------------------------

VYStatus STSampleTableQueries::SetSampleID(uint32_t sample, uint32_t id) {
    if (!table_) return kErrInvalidSampleTable;
    if (sample < 1 || sample > static_cast<uint32_t>(STRecord(table_)->sampleCount))
        return kErrSampleNumberOutOfRange;
    uint32_t holder = 0;
    if (VYStatus err = SampleIDToSampleNumber(id, &holder)) return err;  // ID 0 is refused there
    // An ID must be unique in the table, so one already stored is refused, even when the same
    // sample holds it.
    if (holder != 0) return kErrParam;
    STSampleTable* t = STRecord(table_);
    size_t length = STTableCapacity<uint32_t>(t->stid);  // element 0 included
    if (sample >= length) {
        // The array's length is its handle's size, so it grows to exactly sample + 1 elements.
        const Size bytes = static_cast<Size>((static_cast<size_t>(sample) + 1) * sizeof(uint32_t));
        if (!t->stid) {
            Handle h = NewHandleClear(bytes);
            if (!h) return MemErrorOr(kErrMemFull);
            STRecord(table_)->stid = h;
        } else {
            const Size old = GetHandleSize(t->stid);
            if (VYStatus err = VYSetHandleSize(t->stid, bytes)) return err;
            // Zeroes the added tail so that skipped samples read as having no ID. Growing from 4
            // elements to reach sample 6 goes from 16 to 28 bytes and clears elements 4, 5 and 6.
            std::memset(*t->stid + old, 0, static_cast<size_t>(bytes - old));
        }
        // The record is fetched again after the allocation rather than trusting a pointer taken
        // before it, and this also picks up a newly created stid.
        t = STRecord(table_);
    }
    STTable<uint32_t>(t->stid)[sample] = id;
    return kErrNone;
}

VYStatus STSampleTableQueries::GetSampleID(uint32_t sample, uint32_t* id) {
    if (id) *id = 0;
    if (!table_) return kErrInvalidSampleTable;
    const STSampleTable* t = STRecord(table_);
    if (sample < 1 || sample > static_cast<uint32_t>(t->sampleCount)) return kErrSampleNumberOutOfRange;
    // A valid sample past the end of the ID array has no ID: the result stays 0 with no error.
    if (id && sample < STTableCapacity<uint32_t>(t->stid)) *id = STTable<uint32_t>(t->stid)[sample];
    return kErrNone;
}

// Linear search from element 1, as element 0 is unused. An unknown ID is not an error: it leaves
// *sample at 0, which SetSampleID relies on to tell that an ID is free.
VYStatus STSampleTableQueries::SampleIDToSampleNumber(uint32_t id, uint32_t* sample) {
    if (sample) *sample = 0;
    if (!table_) return kErrInvalidSampleTable;
    if (id == 0) return kErrParam;
    const STSampleTable* t = STRecord(table_);
    const size_t length = STTableCapacity<uint32_t>(t->stid);
    const uint32_t* ids = STTable<uint32_t>(t->stid);
    for (size_t k = 1; k < length; ++k) {
        if (ids[k] == id) {
            if (sample) *sample = static_cast<uint32_t>(k);
            break;
        }
    }
    return kErrNone;
}

VYStatus STSampleTableQueries::CopyMetaData(VYMetaDataRef* metaData) {
    if (!metaData) return kErrNone;
    if (!table_) return kErrInvalidSampleTable;
    // The metadata object is created on first request. The caller gets a retained reference of its
    // own to release, separate from the table's.
    if (!STRecord(table_)->metaData) {
        VYMetaDataRef created = nullptr;
        if (VYStatus err = VYMetaDataCreate(&created)) return err;
        STRecord(table_)->metaData = created;  // owned by the table, released on dispose
    }
    *metaData = VYMetaDataRetain(STRecord(table_)->metaData);
    return kErrNone;
}

// --- Sizes ------------------------------------------------------------------------------------

VYStatus STSampleTableQueries::AdjustSizeOfSamples(uint32_t, uint32_t, uint32_t size, uint32_t* outSize) {
    // The size passes through unchanged; the two unnamed arguments have no effect.
    if (!table_) return kErrInvalidSampleTable;
    if (outSize) *outSize = size;
    return kErrNone;
}

VYStatus STSampleTableQueries::GetSampleQuanta(int32_t, uint32_t* quanta) {
    if (!table_) return kErrInvalidSampleTable;
    if (quanta) *quanta = 1;
    return kErrNone;
}

// A positive shift multiplies by a power of two, and a negative one selects the divisor and
// multiplier instead. Division comes first and drops the remainder: 10 samples with divisor 4 and
// multiplier 3 give 2 * 3 = 6.
uint32_t rSTMediaAdjustSampleSizes(uint32_t samples, const STSampleQuantaAdjustment& a) {
    if (a.quantaShift == 0) return samples;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so that case yields 0 explicitly.
    if (a.quantaShift > 0) return a.quantaShift >= 32 ? 0 : samples << a.quantaShift;
    if (a.quantaDivisor == 0) return 0;
    const int32_t n = static_cast<int32_t>(samples);
    if (a.quantaDivisor == -1 && n == std::numeric_limits<int32_t>::min())
        return 0;  // the one trapping division
    // The product is formed in 64 bits to avoid signed overflow, then cut to its low 32 bits.
    return static_cast<uint32_t>(static_cast<int64_t>(n / a.quantaDivisor) * a.quantaMultiplier);
}

// Unlike the 32-bit form, this multiplies before dividing and so keeps more precision: 10 samples
// with divisor 4 and multiplier 3 give 30 / 4 = 7, not 6. The two can therefore disagree on the
// same input.
int64_t rSTMediaAdjustSampleSizes64(int64_t samples, const STSampleQuantaAdjustment& a) {
    if (a.quantaShift == 0) return samples;
    if (a.quantaShift > 0)
        return a.quantaShift >= 64 ? 0
                                   : static_cast<int64_t>(static_cast<uint64_t>(samples) << a.quantaShift);
    if (a.quantaDivisor == 0) return 0;
    // The 128-bit product cannot overflow, and dividing it by -1 cannot trap, so no special case
    // is needed here.
    const __int128 product = static_cast<__int128>(samples) * a.quantaMultiplier;
    return static_cast<int64_t>(product / a.quantaDivisor);
}
