// Samples to chunks, chunk offsets, sample sizes, description changes and the byte range
// of the media in each data reference.
#include <algorithm>
#include <cstring>
#include <limits>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "media/stmedia/st_lookup.h"
#include "media/stmedia/st_sample_table.h"

namespace {

// Bytes 14-15 of a stored sample description hold its data-reference index.
constexpr Size kDescriptionDataRefIndexOffset = 14;
// Data-reference indexes are 16-bit in a sample description, so no byte range exists above this.
constexpr uint32_t kMaxDataRefIndex = 0xFFFF;

// The entries are numbered from 1, so subscripts run 1..count, and callers test for a count of 0
// before they hand the view to FindChunkRun.
STEntries<STSampleToChunkEntry> ChunkRuns(const STSampleTable* t) {
    return {t->stsc, t->stscCount};
}

// The offset of chunk c (1..chunkCount) from whichever offset table the media has.
// The samples a chunk holds: its entry's count, but the last chunk holds no more than the samples
// left from its first (an entry may claim up to 2^32 - 1 samples a chunk).
uint32_t SamplesInChunk(const STSampleTable* t, int64_t first, uint32_t claimed) {
    // With 10 samples, a chunk that starts at sample 9 and claims 5 gets left = 2 and so holds 2.
    // When `first` lies past the last sample, left is 0 or less and the claimed count is returned
    // as it stands.
    const int64_t left = int64_t{t->sampleCount} - first + 1;
    return left > 0 && left < claimed ? static_cast<uint32_t>(left) : claimed;
}

// The 64-bit table wins when the media has one. Chunk 0 or a number past the view's count gives
// false and leaves *offset untouched, which GetMinMaxOffsets uses to stop its walk.
bool ChunkOffset(const STSampleTable* t, uint32_t c, int64_t* offset) {
    if (t->co64) {
        STEntries<uint64_t> offsets(t->co64, t->chunkCount);
        if (c < 1 || c > static_cast<uint32_t>(offsets.count)) return false;
        *offset = static_cast<int64_t>(offsets[static_cast<int32_t>(c)]);
        return true;
    }
    STEntries<uint32_t> offsets(t->stco, t->chunkCount);
    if (c < 1 || c > static_cast<uint32_t>(offsets.count)) return false;
    *offset = offsets[static_cast<int32_t>(c)];
    return true;
}

// Gives 0 when the description is null, empty or shorter than the 16 bytes needed to reach the
// index. GetCachedMinMaxOffsets asks for indexes from 1 up, so such a description adds nothing to
// its records.
uint32_t DescriptionDataRefIndex(Handle description) {
    if (!description || !*description || GetHandleSize(description) < kDescriptionDataRefIndexOffset + 2)
        return 0;
    return LoadBE16(*description + kDescriptionDataRefIndexOffset);
}

// The sample-to-chunk entry for sample or chunk k, keyed by `field`. An entry whose next
// entry starts at the same place covers nothing; the direct answer for the first key can be
// such an entry, so it is looked up again by search, where ties go to the later entry.
int32_t FindChunkRun(const STEntries<STSampleToChunkEntry>& runs, int32_t* cursor, uint32_t k,
                     uint32_t lastKey, uint32_t STSampleToChunkEntry::*field) {
    // Both kinds of lookup share one cursor, because sample keys and chunk keys number the same
    // entries. Whichever key is used, the caller must have checked that k is in range and that
    // there is at least one entry.
    auto keyOf = [&runs, field](int32_t i) { return runs[i].*field; };
    int32_t e = STFindEntry(runs.count, cursor, k, k == 1, k == lastKey, keyOf);
    // The entry is right when the next one starts after k. If entries 1 and 2 both start at sample
    // 1, a direct answer of 1 for k = 1 fails this test, and the search then settles on entry 2.
    if (e < runs.count && runs[e + 1].*field <= k) {
        e = STFindEntryFrom(runs.count, *cursor, k, keyOf);
        *cursor = e;
    }
    return e;
}

// The size of samples 1..s (s <= the sizes' count) from the running totals, extending them to
// s first; false when they cannot be extended (no memory), and the caller sums the sizes.
bool SizeUpTo(STSampleTable* t, const uint32_t* sizes, uint32_t s, int64_t* total) {
    // k counts the whole blocks of kSTSizeSumStep samples within 1..s, and sums[k] is the total
    // size of those blocks. For s = 2 * kSTSizeSumStep + 3, the answer is sums[2] plus three
    // single sizes.
    const int32_t k = static_cast<int32_t>(s / kSTSizeSumStep);
    // The null test matters when s is shorter than one block: k is then 0, which does not exceed
    // the count, yet entry 0 must exist to be read below.
    if (k > t->sizeSumsCount || !t->sizeSums) {
        // Room for twice what is asked, so building the totals sample by sample stays linear.
        const size_t have = STTableCapacity<uint64_t>(t->sizeSums);
        // One entry more than k is needed because entry 0 stands for no samples. Its zero comes
        // from the cleared allocation and is the base from which the other totals are built.
        if (have < static_cast<size_t>(k) + 1) {
            const size_t want = std::max<size_t>(static_cast<size_t>(k) + 1, 2 * have);
            const Size bytes = static_cast<Size>(want * sizeof(uint64_t));
            if (!t->sizeSums) {
                t->sizeSums = NewHandleClear(bytes);
                if (!t->sizeSums) return false;
                t->sizeSumsCount = 0;
            } else if (VYSetHandleSize(t->sizeSums, bytes) != kErrNone) {
                // A failed resize leaves sizeSumsCount as it was, so the totals already built
                // still count for later calls.
                return false;
            }
        }
        // Fetched after the resize above, because growing a relocatable block can move it.
        uint64_t* sums = STTable<uint64_t>(t->sizeSums);
        // Work resumes at the last total already built, so no block is summed twice. Block e
        // covers samples e * kSTSizeSumStep + 1 to (e + 1) * kSTSizeSumStep, and since k is
        // rounded down from s, no size past s is read.
        for (int32_t e = t->sizeSumsCount; e < k; ++e) {
            uint64_t sum = sums[e];
            const uint32_t* p = sizes + static_cast<size_t>(e) * kSTSizeSumStep + 1;
            for (uint32_t i = 0; i < kSTSizeSumStep; ++i)
                sum += p[i];
            sums[e + 1] = sum;
        }
        // The count moves only after the totals up to k are written, so it never covers an
        // unfilled entry.
        t->sizeSumsCount = k;
    }
    uint64_t sum = STTable<uint64_t>(t->sizeSums)[k];
    // Adds the samples after the last whole block, fewer than kSTSizeSumStep of them.
    for (uint32_t i = static_cast<uint32_t>(k) * kSTSizeSumStep + 1; i <= s; ++i)
        sum += sizes[i];
    *total = static_cast<int64_t>(sum);
    return true;
}

}  // namespace

// Finds the run of equal chunks that holds the sample, then divides the distance into the run by
// its samples per chunk. For a run with first sample 11, first chunk 3 and 4 samples a chunk,
// sample 18 is 7 samples in: 7 / 4 = 1, so it lies in chunk 4, whose first sample is 11 + 1 * 4 =
// 15.
VYStatus STSampleTableQueries::SampleNumToChunkInfo(uint32_t sample, STChunkInfo* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!info) return kErrParam;
    STSampleTable* t = STRecord(table_);
    if (sample < 1 || sample > static_cast<uint32_t>(t->sampleCount)) return kErrSampleNumberOutOfRange;
    STEntries<STSampleToChunkEntry> runs = ChunkRuns(t);
    // Here *info is zeroed along with the error, while the earlier error returns leave it
    // untouched.
    if (runs.count == 0) {
        *info = {};
        return kErrChunkNumberOutOfRange;
    }
    const int32_t e = FindChunkRun(runs, &t->stscCursor, sample, static_cast<uint32_t>(t->sampleCount),
                                   &STSampleToChunkEntry::firstSample);
    const STSampleToChunkEntry& run = runs[e];
    int64_t idx = static_cast<int64_t>(sample) - run.firstSample;
    // The test keeps an entry with 0 samples a chunk from dividing by zero; a count of 1 needs no
    // division.
    if (run.samplesPerChunk > 1) idx /= run.samplesPerChunk;
    const int64_t chunk = static_cast<int64_t>(run.firstChunk) + idx;
    info->chunkNumber = static_cast<uint32_t>(chunk);
    info->firstSampleInChunk = static_cast<uint32_t>(run.firstSample + idx * run.samplesPerChunk);
    info->samplesPerChunk = SamplesInChunk(t, info->firstSampleInChunk, run.samplesPerChunk);
    info->sampleDescriptionIndex = run.sampleDescriptionIndex;
    // Checked after *info is filled, so a caller that gets this error can still read the chunk
    // number the entries led to, even though the offset table has no such chunk.
    if (chunk < 1 || chunk > t->chunkCount) return kErrChunkNumberOutOfRange;
    return kErrNone;
}

// The reverse of SampleNumToChunkInfo, searching the same entries by first chunk. For a run with
// first chunk 3, first sample 11 and 4 samples a chunk, chunk 5 starts at (5 - 3) * 4 + 11 = 19;
// in media of 20 samples it then holds 2, not 4.
VYStatus STSampleTableQueries::ChunkNumToChunkInfo(uint32_t chunk, STChunkInfo* info) {
    if (!table_) return kErrInvalidSampleTable;
    if (!info) return kErrParam;
    info->chunkNumber = chunk;
    STSampleTable* t = STRecord(table_);
    STEntries<STSampleToChunkEntry> runs = ChunkRuns(t);
    // chunkNumber is already set at this point, but the other fields keep whatever the caller had
    // in them.
    if (chunk < 1 || chunk > static_cast<uint32_t>(t->chunkCount) || runs.count == 0)
        return kErrChunkNumberOutOfRange;
    const int32_t e = FindChunkRun(runs, &t->stscCursor, chunk, static_cast<uint32_t>(t->chunkCount),
                                   &STSampleToChunkEntry::firstChunk);
    const STSampleToChunkEntry& run = runs[e];
    // Worked out in 64 bits, since chunks times samples per chunk can pass 32 bits. SamplesInChunk
    // is given this wide value, not the narrowed one stored in *info.
    const int64_t first =
        (static_cast<int64_t>(chunk) - run.firstChunk) * run.samplesPerChunk + run.firstSample;
    info->firstSampleInChunk = static_cast<uint32_t>(first);
    info->samplesPerChunk = SamplesInChunk(t, first, run.samplesPerChunk);
    info->sampleDescriptionIndex = run.sampleDescriptionIndex;
    return kErrNone;
}

// Either output may be null, and leaving out `size` spares the summing of sample sizes. The offset
// is stored first, so it is already set if the size then fails, for instance when the chunk's
// samples total 0 bytes.
VYStatus STSampleTableQueries::GetChunkOffset64Size(uint32_t chunk, uint32_t* size, int64_t* offset) {
    if (!table_) return kErrInvalidSampleTable;
    STChunkInfo info{};
    if (VYStatus err = ChunkNumToChunkInfo(chunk, &info)) return err;
    if (offset && !ChunkOffset(STRecord(table_), chunk, offset)) return kErrChunkNumberOutOfRange;
    if (size) {
        if (VYStatus err = GetSizeOfSamples(info.firstSampleInChunk, info.samplesPerChunk, size)) return err;
    }
    return kErrNone;
}

VYStatus STSampleTableQueries::GetChunkOffsetSize(uint32_t chunk, uint32_t* size, uint32_t* offset) {
    if (!table_) return kErrInvalidSampleTable;
    int64_t wide = 0;
    if (VYStatus err = GetChunkOffset64Size(chunk, size, &wide)) return err;
    // The offset is fetched even when the caller passes no `offset`, so one that needs more than
    // 32 bits is refused either way. By then *size has been written.
    if (static_cast<uint64_t>(wide) >> 32) return kErrValueTooLargeFor32;
    if (offset) *offset = static_cast<uint32_t>(wide);
    return kErrNone;
}

// Sums sample sizes by the cheapest route the table allows: a product for a constant size, a
// difference of running totals for a long run, or a plain loop. It isn't a pure read, as the
// second route may allocate or extend sizeSums.
VYStatus STSampleTableQueries::GetSizeOfSamples64(uint32_t firstSample, uint32_t count, int64_t* size) {
    if (!table_) return kErrInvalidSampleTable;
    STSampleTable* t = STRecord(table_);
    if (firstSample < 1 || firstSample > static_cast<uint32_t>(t->sampleCount))
        return kErrSampleNumberOutOfRange;
    // The count is signed in the calling convention: 0 and "negative" counts are refused.
    if (count < 1 || count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return kErrParam;
    // A count that runs past the media is cut down rather than refused: with 10 samples, 5 samples
    // from sample 8 become 3.
    count = std::min<uint32_t>(count, static_cast<uint32_t>(t->sampleCount) - firstSample + 1);
    int64_t total = 0;
    if (t->constantSampleSize) {
        total = count == 1 ? t->constantSampleSize : static_cast<int64_t>(t->constantSampleSize) * count;
    } else {
        STEntries<uint32_t> sizes(t->stsz, t->sampleCount);
        const uint32_t last = firstSample + count - 1;
        // The size table can have fewer entries than sampleCount says, so the last index is
        // checked against the view's own count before the raw pointer is used.
        if (last > static_cast<uint32_t>(sizes.count)) return kErrSampleNumberOutOfRange;
        const uint32_t* p = sizes.data;
        // A long run is the difference of two running totals: constant time per sample read in
        // order, whatever the chunk's length.
        int64_t upToLast = 0, beforeFirst = 0;
        // The total for `last` is asked for first: it extends the running totals far enough that
        // the second call finds its blocks built. Either call returning false leads to the plain
        // loop. With firstSample 1, the second call sums no samples and yields 0.
        if (count > 2 * kSTSizeSumStep && SizeUpTo(t, p, last, &upToLast) &&
            SizeUpTo(t, p, firstSample - 1, &beforeFirst)) {
            total = upToLast - beforeFirst;
        } else {
            for (uint32_t k = firstSample; k <= last; ++k)
                total += p[k];
        }
    }
    if (size) *size = total;
    // The zero total is stored before it is refused, so a caller sees both a size of 0 and the
    // error.
    if (total == 0) return kErrBadPublicMovieAtom;
    return kErrNone;
}

// A lookup for one sample that changes nothing in the table: no cursor moves and no running totals
// are built. A stored size of 0 gives false, in line with GetSizeOfSamples64 refusing a zero
// total, though *size is still written.
bool STOneSampleSize(const STSampleTable* t, uint32_t sample, uint32_t* size) {
    if (sample < 1 || sample > static_cast<uint32_t>(t->sampleCount)) return false;
    if (t->constantSampleSize) {
        *size = t->constantSampleSize;
        return true;
    }
    const STEntries<uint32_t> sizes(t->stsz, t->sampleCount);
    if (sample > static_cast<uint32_t>(sizes.count)) return false;
    *size = sizes[static_cast<int32_t>(sample)];
    return *size != 0;
}

// A total of 2^32 bytes or more is reported as 0x7FFFFFFF without an error of its own, so callers
// that need the exact figure must use GetSizeOfSamples64. When that call fails before summing,
// `wide` is still 0 and so is *size.
VYStatus STSampleTableQueries::GetSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t* size) {
    if (!table_) return kErrInvalidSampleTable;
    int64_t wide = 0;
    const VYStatus err = GetSizeOfSamples64(firstSample, count, &wide);
    if (size) *size = (static_cast<uint64_t>(wide) >> 32) ? 0x7FFFFFFFu : static_cast<uint32_t>(wide);
    return err;
}

// Steps through whole entries, not samples, so the answer is an entry's first sample. Take entries
// starting at samples 1, 11 and 21 with descriptions 1, 1 and 2: forward from sample 5 gives 21,
// and backward from sample 25 gives 11, the start of the nearest earlier entry that differs.
VYStatus STSampleTableQueries::SampleNumToNextDescription(uint32_t sample, uint32_t descriptionIndex,
                                                       bool forward, uint32_t* nextSample) {
    if (!table_) return kErrInvalidSampleTable;
    uint32_t result = 0;
    const STSampleTable* t0 = STRecord(table_);
    // With at most one description there is no change to find. The answer is given without a
    // lookup, so the sample number is not range-checked on this path.
    if (t0->stsdCount <= 1) {
        result = forward ? static_cast<uint32_t>(t0->sampleCount) + 1 : 0;
        if (nextSample) *nextSample = result;
        return kErrNone;
    }
    STChunkInfo info{};
    if (VYStatus err = SampleNumToChunkInfo(sample, &info)) return err;
    STSampleTable* t = STRecord(table_);
    STEntries<STSampleToChunkEntry> runs = ChunkRuns(t);
    if (runs.count == 0) return kErrChunkNumberOutOfRange;
    // The chunk lookup left the cursor on the sample's entry; this finds it again in one step.
    const int32_t e = FindChunkRun(runs, &t->stscCursor, sample, static_cast<uint32_t>(t->sampleCount),
                                   &STSampleToChunkEntry::firstSample);
    const uint32_t own = info.sampleDescriptionIndex;
    // An index of 0 stands for the sample's own description.
    const uint32_t x = descriptionIndex ? descriptionIndex : own;
    // Looking forward for something other than description x, the sample itself already qualifies.
    if (forward && x != own) {
        result = sample;
    } else if (!forward) {
        result = 0;
        for (int32_t i = e; i >= 1; --i) {
            if (runs[i].sampleDescriptionIndex != x) {
                result = runs[i].firstSample;
                break;
            }
        }
    } else if (runs[e].sampleDescriptionIndex != x) {
        result = runs[e].firstSample;
    } else {
        // One past the last sample means no later change; GetMinMaxOffsets relies on this to
        // recognise the final run.
        result = static_cast<uint32_t>(t->sampleCount) + 1;
        for (int32_t i = e + 1; i <= runs.count; ++i) {
            if (runs[i].sampleDescriptionIndex != x) {
                result = runs[i].firstSample;
                break;
            }
        }
    }
    if (nextSample) *nextSample = result;
    return kErrNone;
}

// Walks the media one description run at a time and compares chunk offsets in the runs whose
// description uses dataRefIndex. A size is looked up just for the chunk with a run's highest new
// offset: offsets 100, 500 and 300 with 50 bytes in the second chunk give 100 and 550.
VYStatus STSampleTableQueries::GetMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset,
                                             int64_t* greatestEnd) {
    if (!table_) return kErrInvalidSampleTable;
    // Starting at -1 lets a chunk at offset 0 count as the greatest so far.
    int64_t least = std::numeric_limits<int64_t>::max(), greatest = -1;
    bool matched = false;
    const uint32_t sampleCount = static_cast<uint32_t>(std::max(STRecord(table_)->sampleCount, 0));
    uint32_t s = 1;
    while (s <= sampleCount) {
        STChunkInfo info{};
        if (VYStatus err = SampleNumToChunkInfo(s, &info)) return err;
        uint32_t next = 0;
        if (VYStatus err = SampleNumToNextDescription(s, info.sampleDescriptionIndex, true, &next)) return err;
        Handle description = nullptr;
        if (VYStatus err = GetSampleDescription(info.sampleDescriptionIndex, &description)) return err;
        if (DescriptionDataRefIndex(description) == dataRefIndex) {
            // The run ends before the chunk of `next`, or with the last chunk when no sample
            // of another description follows.
            uint32_t c2;
            if (next > sampleCount) {
                STChunkInfo lastInfo{};
                if (VYStatus err = SampleNumToChunkInfo(sampleCount, &lastInfo)) return err;
                // c2 is exclusive, hence the + 1 for the media's last chunk; capping at chunkCount
                // first keeps the loop inside the offset table.
                c2 = std::min<uint32_t>(lastInfo.chunkNumber, STRecord(table_)->chunkCount) + 1;
            } else {
                STChunkInfo nextInfo{};
                if (VYStatus err = SampleNumToChunkInfo(next, &nextInfo)) return err;
                c2 = std::min<uint32_t>(nextInfo.chunkNumber, STRecord(table_)->chunkCount);
            }
            bool suppliedGreatest = false;
            uint32_t greatestChunk = 0;
            const STSampleTable* t = STRecord(table_);
            for (uint32_t c = info.chunkNumber; c < c2; ++c) {
                int64_t offset = 0;
                if (!ChunkOffset(t, c, &offset)) break;
                matched = true;
                if (offset < least) least = offset;
                if (offset > greatest) {
                    greatest = offset;
                    greatestChunk = c;
                    suppliedGreatest = true;
                }
            }
            // If no chunk of this run raised `greatest`, it still holds an earlier run's value,
            // and adding a size again would push the end too far.
            if (suppliedGreatest) {
                uint32_t chunkSize = 0, chunkOffset = 0;
                if (GetChunkOffsetSize(greatestChunk, &chunkSize, &chunkOffset) == kErrNone)
                    greatest += chunkSize;
            }
        }
        if (next <= s) break;  // a table out of order must not loop
        s = next;
    }
    if (!matched || greatest < 0) return kErrParam;
    if (leastOffset) *leastOffset = least;
    if (greatestEnd) *greatestEnd = greatest;
    return kErrNone;
}

// Answers from a table with a record per data reference, entry 0 unused, filled on demand up to
// the highest index asked for. With 2 records present, asking for index 5 scans the media for 3, 4
// and 5; a later call for any of 1 to 5 reads the stored record without a scan.
VYStatus STSampleTableQueries::GetCachedMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset,
                                                   int64_t* greatestEnd) {
    if (!table_) return kErrInvalidSampleTable;
    const uint32_t r = dataRefIndex ? dataRefIndex : 1;
    if (r > kMaxDataRefIndex) return kErrParam;
    // Passing the marker for both outputs makes room and writes empty records, without scanning
    // the media and without storing through either pointer.
    const bool fillOnly = leastOffset == kSTMinMaxFillOnly && greatestEnd == kSTMinMaxFillOnly;
    STSampleTable* t = STRecord(table_);
    const uint32_t have = static_cast<uint32_t>(std::max(t->minMaxCount, 0));
    if (r > have) {
        const Size bytes = static_cast<Size>((static_cast<size_t>(r) + 1) * sizeof(STMinMaxOffsets));
        if (!t->minMaxOffsets) {
            Handle h = NewHandleClear(bytes);
            if (!h) return MemErrorOr(kErrMemFull);
            STRecord(table_)->minMaxOffsets = h;
        } else if (GetHandleSize(t->minMaxOffsets) < bytes) {
            const Size old = GetHandleSize(t->minMaxOffsets);
            if (VYStatus err = VYSetHandleSize(t->minMaxOffsets, bytes)) return err;
            // Clears just the added tail, so the records already there are kept.
            std::memset(*t->minMaxOffsets + old, 0, static_cast<size_t>(bytes - old));
        }
        for (uint32_t i = have + 1; i <= r; ++i) {
            STMinMaxOffsets record = kSTEmptyMinMaxOffsets;
            // A data reference with no chunks makes the scan fail. That is cached as an empty
            // record, so the caller gets kErrNone with the empty values and the scan isn't
            // repeated.
            if (!fillOnly && GetMinMaxOffsets(i, &record.leastOffset, &record.greatestEnd) != kErrNone)
                record = kSTEmptyMinMaxOffsets;
            STTable<STMinMaxOffsets>(STRecord(table_)->minMaxOffsets)[i] = record;
        }
        STRecord(table_)->minMaxCount = static_cast<int32_t>(r);
    }
    if (fillOnly) return kErrNone;
    // The index is checked against the table's real size too, since minMaxCount alone does not
    // prove that the record exists.
    if (r >= STTableCapacity<STMinMaxOffsets>(STRecord(table_)->minMaxOffsets)) return kErrParam;
    const STMinMaxOffsets record = STTable<STMinMaxOffsets>(STRecord(table_)->minMaxOffsets)[r];
    if (leastOffset) *leastOffset = record.leastOffset;
    if (greatestEnd) *greatestEnd = record.greatestEnd;
    return kErrNone;
}
