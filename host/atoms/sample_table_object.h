// Host sample-table objects: an editable list of sample entries that media handlers hand
// to each other (copy a range of a media's samples out, append a table to a media).
//
// An entry describes a run of samples that lie back to back in one data reference: the
// run starts at a 64-bit data offset, its data size counts the bytes of the whole run, and
// every sample of it has the same decode duration, display offset and flags. The size of
// one sample is the run's data size divided by its number of samples. Entries are numbered
// from 1, samples from 1; the first sample of the table decodes at time 0 and each entry
// starts where the one before it ends.
//
// The table keeps Fenwick trees over sample counts, decode durations and the two "any ..."
// flags, so sample-number and decode-time lookups and range questions cost O(log n) even
// while entries are edited one at a time.
//
// Ownership: a table starts with a reference count of 1; VYSampleTableRetain adds one and
// VYSampleTableRelease drops one, freeing the table at zero. Counts are atomic, so a table
// may be retained and released from any thread. The entries themselves are not locked: a
// table may be read from several threads at once while nobody edits it, and edited by one
// thread at a time.
#pragma once

#include <cstdint>

#include "host/core/types.h"
#include "host/memory/memory.h"

struct OpaqueVYSampleTable;
using VYSampleTableRef = OpaqueVYSampleTable*;
using VYMutableSampleTableRef = OpaqueVYSampleTable*;
using VYAllocatorRef = void*;  // accepted for the calling convention; 0 is the only allocator

using VYSampleTableEntryIndex = int64_t;  // 1-based
using VYSampleNumber = int64_t;           // 1-based

// Sample flags of an entry.
inline constexpr uint32_t kVYSampleFlagNotSync = 0x00000001;
inline constexpr uint32_t kVYSampleFlagPartialSync = 0x00010000;
inline constexpr uint32_t kVYSampleFlagDependencyMask = 0x7F000000;  // the 'sdtp' byte << 24

// Limits that keep every sum and every display time inside 64 bits.
inline constexpr int64_t kVYSampleTableMaxTime = int64_t{1} << 62;  // total decode duration
inline constexpr int64_t kVYSampleTableMaxDisplayOffset = int64_t{1} << 61;
inline constexpr int64_t kVYSampleTableMaxDataOffset = INT64_MAX - int64_t{UINT32_MAX};

// A sample description kept in a table: 1, 2, ... in the order they were added; 0 names none.
using VYSampleDescriptionID = int64_t;

// One entry, as the whole-entry calls take and give it.
struct VYSampleTableEntry {
    int64_t dataOffset = 0;      // >= 0
    uint32_t dataSize = 0;       // bytes of the whole run
    int64_t decodeDuration = 0;  // of each sample, >= 0
    int64_t displayOffset = 0;
    uint32_t numberOfSamples = 0;
    uint32_t sampleFlags = 0;
    VYSampleDescriptionID sampleDescriptionID = 0;  // the description its samples use; 0: none
};

// Status codes: kErrParam for a null table or output, a bad time scale, an entry index or
// entry range outside the table, or entry values outside the limits above (the entry is
// then left unchanged); kErrSampleNumberOutOfRange for sample numbers outside the table;
// kErrInvalidTime for decode times outside [0, total decode duration); kErrMemFull when
// the table cannot grow.

VYStatus VYSampleTableCreateMutable(VYAllocatorRef allocator, VYTimeScale timeScale,
                                    VYMutableSampleTableRef* outTable);
// A new table holding copies of entries [startEntry, startEntry + numEntries) of source,
// with its time scale. options is null or a list of option atoms (big-endian 32-bit size,
// four-char type, payload) ended by an atom of type 0; options this host does not act on
// ('copt' among them) are accepted and ignored, a list that does not end within a few
// atoms, or an atom of a size below 8, gives kErrParam.
VYStatus VYSampleTableCreateMutableCopyFromRange(VYAllocatorRef allocator, VYSampleTableRef source,
                                                 const void* options, VYSampleTableEntryIndex startEntry,
                                                 int64_t numEntries, VYMutableSampleTableRef* outTable);

VYSampleTableRef VYSampleTableRetain(VYSampleTableRef table);  // returns table; null passes
void VYSampleTableRelease(VYSampleTableRef table);             // null passes

VYTimeScale VYSampleTableGetTimeScale(VYSampleTableRef table);      // 0 for a null table
int64_t VYSampleTableGetNumberOfEntries(VYSampleTableRef table);  // 0 for a null table
int64_t VYSampleTableGetNumberOfSamples(VYSampleTableRef table);  // 0 for a null table
int64_t VYSampleTableGetDecodeDuration(VYSampleTableRef table);   // sum over all entries

// Grows the table with zeroed entries or drops entries from its end.
VYStatus VYSampleTableSetNumberOfEntries(VYMutableSampleTableRef table, int64_t numEntries);
// Appends one entry; its index is written to outEntryIndex when that is given.
VYStatus VYSampleTableAddEntry(VYMutableSampleTableRef table, int64_t dataOffset, uint32_t dataSize,
                               int64_t decodeDuration, int64_t displayOffset, uint32_t numberOfSamples,
                               uint32_t sampleFlags, VYSampleTableEntryIndex* outEntryIndex = nullptr);
VYStatus VYSampleTableSetEntryInfo(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                   int64_t dataOffset, uint32_t dataSize, int64_t decodeDuration,
                                   int64_t displayOffset, uint32_t numberOfSamples, uint32_t sampleFlags);
// Each output may be null.
VYStatus VYSampleTableGetEntryInfo(VYSampleTableRef table, VYSampleTableEntryIndex entry, int64_t* dataOffset,
                                   uint32_t* dataSize, int64_t* decodeDuration, int64_t* displayOffset,
                                   uint32_t* numberOfSamples, uint32_t* sampleFlags);

VYStatus VYSampleTableGetEntryDataOffset(VYSampleTableRef table, VYSampleTableEntryIndex entry, int64_t* out);
VYStatus VYSampleTableGetEntryDataSize(VYSampleTableRef table, VYSampleTableEntryIndex entry, uint32_t* out);
VYStatus VYSampleTableGetEntryDecodeDuration(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                             int64_t* out);
VYStatus VYSampleTableGetEntryDisplayOffset(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                            int64_t* out);
VYStatus VYSampleTableGetEntryNumberOfSamples(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                              uint32_t* out);
VYStatus VYSampleTableGetEntrySampleFlags(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                          uint32_t* out);

VYStatus VYSampleTableSetEntryDataOffset(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                         int64_t value);
VYStatus VYSampleTableSetEntryDataSize(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                       uint32_t value);
VYStatus VYSampleTableSetEntryDecodeDuration(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                             int64_t value);
VYStatus VYSampleTableSetEntryDisplayOffset(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                            int64_t value);
VYStatus VYSampleTableSetEntryNumberOfSamples(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                              uint32_t value);
VYStatus VYSampleTableSetEntrySampleFlags(VYMutableSampleTableRef table, VYSampleTableEntryIndex entry,
                                          uint32_t value);

// Whether any entry of [startEntry, startEntry + numEntries) has a nonzero display offset.
VYStatus VYSampleTableGetAnyNonZeroDisplayOffsetsExist(VYSampleTableRef table,
                                                       VYSampleTableEntryIndex startEntry, int64_t numEntries,
                                                       Boolean* outAny);
// Whether any sample of those entries starts at or above 4 GiB, so that a 32-bit
// chunk-offset table cannot hold it.
VYStatus VYSampleTableGetAny64BitDataOffsetsExist(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                  int64_t numEntries, Boolean* outAny);

// The samples of entries [startEntry, startEntry + numEntries): the first one's number
// and how many there are (an empty range gives the number the next sample would have).
VYStatus VYSampleTableEntryRangeToSampleNumRange(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                 int64_t numEntries, VYSampleNumber* outFirstSample,
                                                 int64_t* outNumSamples);
// The entry holding a sample, and the sample's position in it (0-based); outputs may be null.
VYStatus VYSampleTableSampleNumToEntryIndex(VYSampleTableRef table, VYSampleNumber sample,
                                            VYSampleTableEntryIndex* outEntry, int64_t* outIndexInEntry);
// A sample's decode time, decode duration and display offset; outputs may be null.
VYStatus VYSampleTableSampleNumToDecodeTime(VYSampleTableRef table, VYSampleNumber sample,
                                            int64_t* outDecodeTime, int64_t* outDecodeDuration,
                                            int64_t* outDisplayOffset);
// The sample decoding at a time (samples of duration 0 never hold a time), with the
// decode time at which it starts and its duration; outputs but outSample may be null.
VYStatus VYSampleTableDecodeTimeToSampleNum(VYSampleTableRef table, int64_t decodeTime,
                                            VYSampleNumber* outSample, int64_t* outSampleDecodeTime,
                                            int64_t* outDecodeDuration);
// Display range of samples [firstSample, firstSample + numSamples): the earliest display
// time (decode time + display offset) and the latest display time plus that sample's
// duration. numSamples must be at least 1.
VYStatus VYSampleTableSampleNumRangeToDisplayTimeRange(VYSampleTableRef table, VYSampleNumber firstSample,
                                                       int64_t numSamples, int64_t* outDisplayStart,
                                                       int64_t* outDisplayEnd);
// Least and greatest display offset over entries [startEntry, startEntry + numEntries);
// entries without samples do not count; both 0 when no entry counts.
VYStatus VYSampleTableGetMinAndMaxDisplayOffsets(VYSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                                 int64_t numEntries, int64_t* outMin, int64_t* outMax);
// Bytes of one sample: the data size of its entry divided by the entry's sample count.
VYStatus VYSampleTableGetDataSizePerSample(VYSampleTableRef table, VYSampleNumber sample, uint32_t* outSize);

// Sample descriptions. A table keeps copies of the descriptions its entries' samples use, each with
// the index it has in its media's list of descriptions (0 when it has none). Adding a description
// equal to one the table has (the same bytes and media index) gives that one's ID again. A copy of
// a range keeps every description of its source under the same IDs. The entry calls above that set
// a whole entry keep its description ID; entries made by growing the table have none.
// kErrParam for a null table, handle or output, or a description shorter than its 4-byte size
// word says; kErrBadSampleDescriptionIndex for an ID the table does not have.
VYStatus VYSampleTableAddSampleDescription(VYMutableSampleTableRef table, Handle description,
                                           SInt32 mediaSampleDescriptionIndex, VYSampleDescriptionID* outID);
// A new handle holding a copy of the description (the caller disposes it), and its media index.
VYStatus VYSampleTableCopySampleDescription(VYSampleTableRef table, VYSampleDescriptionID id,
                                            SInt32* outMediaSampleDescriptionIndex, Handle* outDescription);
// The ID of the description a sample uses; 0 for a sample outside the table or without one.
VYSampleDescriptionID VYSampleTableGetSampleDescriptionID(VYSampleTableRef table, VYSampleNumber sample);
VYStatus VYSampleTableGetEntrySampleDescriptionID(VYSampleTableRef table, VYSampleTableEntryIndex entry,
                                                  VYSampleDescriptionID* out);
// 0, or an ID the table has.
VYStatus VYSampleTableSetEntrySampleDescriptionID(VYMutableSampleTableRef table,
                                                  VYSampleTableEntryIndex entry, VYSampleDescriptionID id);

// Replaces entries [startEntry, startEntry + numEntries) of table by copies of entries
// [sourceStart, sourceStart + sourceCount) of source (which may be the table itself); the
// counts may differ, so this also inserts (numEntries 0) and deletes (sourceCount 0). The
// descriptions the copied entries use come along (under the table's own IDs).
// Both tables must have the same time scale. On failure the table is unchanged.
VYStatus VYSampleTableReplaceEntries(VYMutableSampleTableRef table, VYSampleTableEntryIndex startEntry,
                                     int64_t numEntries, VYSampleTableRef source,
                                     VYSampleTableEntryIndex sourceStart, int64_t sourceCount);
