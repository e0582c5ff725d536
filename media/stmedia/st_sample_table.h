// The in-memory sample table of a sample-table media, and the queries that map between
// media time, decode time, display time, samples, chunks, sizes, offsets and sync samples.
//
// The record and every table it owns live in relocatable handles. The record's own tables
// are native (the atom reader converts the big-endian atoms when it fills them); only the
// sample descriptions stay in their stored, big-endian form. Every table is 1-based with
// element 0 kept clear, so entry i of a table is at index i.
//
// Queries are the methods of STSampleTableQueries. Where one query builds on another, it
// calls that one through a virtual method, so that the media handler component can route
// those inner calls through its target (a derived handler then takes over what it
// implements) and still reach the plain answer of each query with a qualified call.
//
// Lookups by time, sample or chunk keep a cursor per table, as sequential play moves one
// entry at a time; a lookup that does not land on or next to the cursor's entry is a binary
// search over the run starts (first sample, first chunk and start time are stored in every
// entry), so a far jump never walks the table.
//
// One table must not be queried from two threads at once: lookups move the cursors and may
// fill the cached byte ranges, the sync state and the metadata object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/metadata.h"
#include "host/core/fourcc.h"
#include "host/core/types.h"
#include "host/interfaces/media_types.h"
#include "host/memory/memory.h"

inline constexpr OSType kSTSampleTableTag = FourCC("stbl");  // the typed-handle tag of the record

// Samples per element of the running size totals (STSampleTable::sizeSums): a size of any
// run of samples sums at most twice this many sizes.
inline constexpr uint32_t kSTSizeSumStep = 32;

// Spare room kept by tables that grow, and the slack above which they are trimmed back.
inline constexpr Size kSTTableSpareBytes = 512;

// How a missing or empty sync-sample table is read.
enum : int32_t {
    kSTSyncStateUndecided = 0,
    kSTSyncStateAllSync = 1,        // samples were added without a sync table
    kSTSyncStateAuthoritative = 2,  // the sync table is the truth; an empty one means no sync samples
};

// Time-table entry: one run of samples with a single duration and a single display offset
// (after the composition offsets are merged in, every change of offset starts a new run).
struct STTimeToSampleRun {
    int64_t startDecodeTime;
    uint32_t firstSample;
    uint32_t count;
    int64_t sampleDuration;  // at least 1
    int64_t displayOffset;
};

// Sample-to-chunk entry. A table read from a file also holds a sentinel after the last
// entry (first chunk = chunkCount + 1, samples per chunk 0); no lookup reads it.
struct STSampleToChunkEntry {
    uint32_t firstSample;
    uint32_t firstChunk;
    uint32_t samplesPerChunk;
    uint32_t sampleDescriptionIndex;
};

struct STShadowSyncEntry {
    uint32_t shadowedSample;
    uint32_t syncSample;
};

// A composition-offset entry as read, kept only while the sample table atom is read.
struct STCompositionOffsetEntry {
    uint32_t count;
    int32_t displayOffset;
};

// Byte range of the media's chunks in one data reference.
struct STMinMaxOffsets {
    int64_t leastOffset;
    int64_t greatestEnd;
};
inline constexpr STMinMaxOffsets kSTEmptyMinMaxOffsets = {INT64_MAX, -1};

struct STSampleTable {
    uint8_t hasDisplayOffsets;
    uint8_t displayBoundsKnown;
    int64_t decodeDuration;
    int64_t displayStart;
    int64_t displayEnd;
    int64_t leastDisplayOffset;
    int64_t greatestDisplayOffset;
    int64_t compositionShift;
    int32_t sttsCursor;  // entry found by the last lookup, 0 = none yet
    int32_t stscCursor;
    int32_t stssCursor;
    int32_t stshCursor;
    int32_t stpsCursor;
    int32_t stsdCount;
    int32_t sttsCount;
    int32_t stscCount;  // the sentinel is not counted
    int32_t stssCount;
    int32_t sampleCount;
    int32_t chunkCount;
    int32_t stshCount;
    int32_t stpsCount;
    int32_t cttsCount;            // non-zero only while the sample table atom is read
    uint32_t constantSampleSize;  // 0 = per-sample sizes in stsz
    // Version-and-flags word of each atom as read, kept for writing it back.
    uint32_t stsdVersionFlags;
    uint32_t sttsVersionFlags;
    uint32_t stscVersionFlags;
    uint32_t stssVersionFlags;
    uint32_t stszVersionFlags;
    uint32_t stcoVersionFlags;  // 'stco' and 'co64'
    uint32_t stshVersionFlags;
    uint32_t stpsVersionFlags;
    uint32_t sdtpVersionFlags;
    uint32_t cslgVersionFlags;
    uint32_t cttsVersionFlags;
    int32_t reuseSampleHint;  // sample matched last by the sample-reuse search of the adders
    int32_t reuseStscHint;
    Handle stsd;  // Handle[0..stsdCount]: sample descriptions, stored form
    Handle stts;  // STTimeToSampleRun[1..sttsCount]
    Handle stsc;  // STSampleToChunkEntry[1..stscCount] (+ sentinel when read from a file)
    Handle stss;  // uint32_t sync sample numbers, ascending
    Handle stco;  // uint32_t chunk offsets (absent when co64 is used)
    Handle co64;  // uint64_t chunk offsets
    Handle stsz;  // uint32_t sample sizes (absent when constantSampleSize != 0)
    // Running totals of the per-sample sizes, built as lookups need them: element k is the
    // size of samples 1 .. k * kSTSizeSumStep (element 0 is 0). Rebuilt from nothing when the
    // sizes are read anew; adding samples never changes the sizes already there.
    Handle sizeSums;  // uint64_t[0..sizeSumsCount]
    int32_t sizeSumsCount;
    Handle stsh;  // STShadowSyncEntry, ascending by shadowed sample
    Handle stid;  // uint32_t sample IDs by sample number; may be shorter than sampleCount
    VYMetaDataRef metaData;
    uint32_t smdiCount;
    Handle smdi;  // sample-to-metadata records
    uint32_t smdiCursor;
    Handle sdtp;  // one dependency byte per sample, by sample number
    Handle stps;  // uint32_t partial-sync sample numbers, ascending
    Handle ctts;  // STCompositionOffsetEntry, only while the sample table atom is read
    int32_t minMaxCount;
    Handle minMaxOffsets;  // STMinMaxOffsets by data-reference index
    int32_t syncState;
    // Identifies this table in the sample descriptions registered with it (0 = none given yet);
    // unique among the tables that exist.
    uint32_t descriptionTag;
    // The children of 'stbl' the reader has no table for (sample groups 'sgpd'/'sbgp', sub-sample
    // information and the like), whole atoms in stored form and file order, written back after the
    // known children so that a write loses nothing that was read; null when there were none.
    Handle otherAtoms;
};
// At most this many bytes of unknown 'stbl' children are kept (a hostile file could claim more
// than memory holds); the children past it are skipped as before.
inline constexpr Size kSTMaxOtherAtomBytes = 16 << 20;

// A sample-to-metadata record (1-based in smdi); the record owns its key block and runs.
struct STSampleMetaDataRecord {
    uint32_t keySize;
    uint32_t keyFormat;
    void* key;  // C-library block of keySize bytes
    uint32_t runCount;
    Handle runs;  // STSampleMetaDataRun[1..runCount]
};
struct STSampleMetaDataRun {
    uint32_t sampleCount;
    uint32_t itemID;  // 0 = no item
};

// The record in a handle; valid until the record handle is resized (it never is by queries).
inline STSampleTable* STRecord(Handle table) {
    return reinterpret_cast<STSampleTable*>(*table);
}

// One sample's size from a table record: what the size query answers for a count of 1 (false
// where it fails: a sample out of range or a size of 0), for readers stepping through samples.
bool STOneSampleSize(const STSampleTable* t, uint32_t sample, uint32_t* size);

// A typed view of a table handle's elements; null for an absent or empty handle.
template <typename T>
inline T* STTable(Handle h) {
    return (h && *h) ? reinterpret_cast<T*>(*h) : nullptr;
}
// Number of elements a table handle has room for, element 0 included.
template <typename T>
inline size_t STTableCapacity(Handle h) {
    return (h && *h) ? static_cast<size_t>(GetHandleSize(h)) / sizeof(T) : 0;
}

// Makes room for elements 0..lastIndex of elementSize bytes in *h (created when absent),
// leaving kSTTableSpareBytes of spare room when it has to grow. New bytes are cleared.
VYStatus STGrowTable(Handle* h, size_t lastIndex, size_t elementSize);
// Cuts a table back to elements 0..lastIndex when more than kSTTableSpareBytes are spare.
void STTrimTable(Handle h, size_t lastIndex, size_t elementSize);

// MediaSTNewSampleTable / MediaSTDisposeSampleTable.
VYStatus STNewSampleTable(Handle* outTable);
VYStatus STDisposeSampleTable(Handle table);

// The queries over one sample table. Outputs given as null are skipped unless stated.
class STSampleTableQueries {
  public:
    explicit STSampleTableQueries(Handle table) : table_(table) {}
    virtual ~STSampleTableQueries() = default;
    STSampleTableQueries(const STSampleTableQueries&) = delete;
    STSampleTableQueries& operator=(const STSampleTableQueries&) = delete;

    Handle Table() const { return table_; }

    // Counts and descriptions.
    virtual VYStatus GetNumChunks(uint32_t* count);
    virtual VYStatus GetSampleCount(uint32_t* count);
    virtual VYStatus GetSampleDescriptionCnt(uint32_t* count);
    virtual VYStatus GetSampleDescription(uint32_t index, Handle* description);  // the table's own handle
    virtual VYStatus SetSampleDescription(uint32_t index, Handle description);   // takes ownership

    // Time mapping.
    virtual VYStatus DecodeTimeToSampleNum(const int64_t* decodeTime, STSampleTimeInfo* info);
    virtual VYStatus SampleNumToDecodeTime(uint32_t sample, STSampleTimeInfo* info);
    virtual VYStatus DisplayTimeToSampleNum(const int64_t* displayTime, STSampleTimeInfo* info,
                                         int64_t* sampleDisplayTime, int64_t* displayDuration);
    virtual VYStatus SampleNumToDisplayTime(uint32_t sample, STSampleTimeInfo* info, int64_t* displayTime,
                                         int64_t* displayDuration);
    virtual VYStatus SampleNumToNextDisplayTime(uint32_t sample, bool forward, int64_t* displayTime,
                                             uint32_t* nextSample);
    virtual VYStatus MediaTimeToSampleNum(int32_t time, STSampleTimeInfo32* info);
    virtual VYStatus SampleNumToMediaTime(uint32_t sample, STSampleTimeInfo32* info);
    virtual VYStatus DisplayTimeRangeToSampleNumRange(const int64_t* start, const int64_t* duration,
                                                   uint32_t* firstSample, uint32_t* lastSample);
    virtual VYStatus SampleNumRangeToDisplayTimeRange(uint32_t firstSample, uint32_t count, int64_t* earliest,
                                                   int64_t* latest, int64_t* displayEnd,
                                                   uint32_t* earliestSample, uint32_t* latestSample);
    virtual VYStatus GetTimeBoundaries(uint8_t* hasDisplayOffsets, int64_t* displayStart, int64_t* displayEnd,
                                    int64_t* decodeDuration);
    virtual VYStatus GetTimeBoundariesExtendedInfo(int64_t* compositionShift, int64_t* leastOffset,
                                                int64_t* greatestOffset);

    // Chunks, sizes and offsets.
    virtual VYStatus SampleNumToChunkInfo(uint32_t sample, STChunkInfo* info);
    virtual VYStatus ChunkNumToChunkInfo(uint32_t chunk, STChunkInfo* info);
    virtual VYStatus GetChunkOffset64Size(uint32_t chunk, uint32_t* size, int64_t* offset);
    virtual VYStatus GetChunkOffsetSize(uint32_t chunk, uint32_t* size, uint32_t* offset);
    virtual VYStatus GetSizeOfSamples64(uint32_t firstSample, uint32_t count, int64_t* size);
    virtual VYStatus GetSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t* size);
    virtual VYStatus AdjustSizeOfSamples(uint32_t firstSample, uint32_t count, uint32_t size, uint32_t* outSize);
    virtual VYStatus GetSampleQuanta(int32_t mediaTime, uint32_t* quanta);
    virtual VYStatus SampleNumToNextDescription(uint32_t sample, uint32_t descriptionIndex, bool forward,
                                             uint32_t* nextSample);
    virtual VYStatus GetMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset, int64_t* greatestEnd);
    // Passing kSTMinMaxFillOnly as both outputs fills new records as empty and writes nothing.
    virtual VYStatus GetCachedMinMaxOffsets(uint32_t dataRefIndex, int64_t* leastOffset, int64_t* greatestEnd);

    // Sync, partial-sync and shadow-sync samples, and sample flags.
    virtual VYStatus SampleNumToSyncSamples(uint32_t sample, bool forward, uint32_t* previous, uint32_t* next,
                                         uint16_t* isSync);
    virtual VYStatus SampleNumToPartialSyncSamples(uint32_t sample, bool forward, uint32_t* previous,
                                                uint32_t* next, uint16_t* isSync);
    virtual VYStatus SampleNumToShadowSyncs(uint32_t sample, bool forward, uint16_t* isShadowed,
                                         uint32_t* shadowSync, uint32_t* previous, uint32_t* next);
    virtual VYStatus NumSyncSamples(uint32_t* count);
    virtual VYStatus NumPartialSyncSamples(uint32_t* count);
    virtual VYStatus MaxSamplesBetweenKeyFrames(uint32_t* count);
    virtual VYStatus GetSampleFlags(uint32_t sample, uint32_t requested, uint32_t* flags);
    virtual VYStatus FindFirstKeySampleDecodeTime(const int64_t* decodeTime, int64_t* keyDecodeTime);

    // Copy boundaries and available ranges.
    virtual VYStatus FindPreviousCopyBoundarySampleDecodeTime(const int64_t* decodeTime, int64_t* boundary);
    virtual VYStatus FindPreviousCopyBoundarySampleDisplayTime(const int64_t* displayTime, int64_t* boundary);
    // instanceDisplayEnd is the media handler's copy of the display end.
    virtual VYStatus DisplayTimeRangeToCopyBoundaryDecodeTimeRange(const int64_t* displayStart,
                                                                const int64_t* displayDuration,
                                                                int64_t instanceDisplayEnd,
                                                                int64_t* decodeStart,
                                                                int64_t* decodeDuration);
    virtual VYStatus DisplayTimeRangeToContainedDisplayTimeRange(const int64_t* start, const int64_t* duration,
                                                              const STDataAvailabilityMap* map,
                                                              uint32_t anchorFlags, const int64_t* anchorTime,
                                                              int64_t* outStart, int64_t* outDuration,
                                                              uint32_t* outFlags);

    // Sample IDs and metadata.
    virtual VYStatus SetSampleID(uint32_t sample, uint32_t id);
    virtual VYStatus GetSampleID(uint32_t sample, uint32_t* id);
    virtual VYStatus SampleIDToSampleNumber(uint32_t id, uint32_t* sample);
    virtual VYStatus CopyMetaData(VYMetaDataRef* metaData);

  protected:
    Handle table_;
};

// The pointer value that asks GetCachedMinMaxOffsets only to reserve records.
inline int64_t* const kSTMinMaxFillOnly = reinterpret_cast<int64_t*>(~uintptr_t{0});

// Turns a number of samples into a size with a derived handler's quanta adjustment.
uint32_t rSTMediaAdjustSampleSizes(uint32_t samples, const STSampleQuantaAdjustment& adjustment);
int64_t rSTMediaAdjustSampleSizes64(int64_t samples, const STSampleQuantaAdjustment& adjustment);
