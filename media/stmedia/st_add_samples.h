// Adding samples to a media's sample table: registering sample descriptions, appending sample
// references (runs of samples already stored in a data reference) and entries of host sample
// tables, the shadow-sync edits, and the grout and seal of a media with display offsets.
//
// Appending builds every table of the sample table at once (sizes, sync, partial-sync and
// dependency samples, chunks and their offsets, time runs) and groups neighbouring runs into
// chunks by contiguity, size and duration. Before appending, the samples may be looked for
// among those the media already has; when found, their time is handed back instead and the
// media does not grow.
//
// An add either completes or leaves the sample table as it was: every table is grown to its
// final size before the first entry is written, so an allocation failure can only happen
// while nothing has changed yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/sample_table_object.h"
#include "host/core/endian.h"
#include "media/stmedia/stmedia_globals.h"

// A sample reference: a run of samples stored back to back in a data reference.
struct STSampleReference {
    int64_t dataOffset;
    uint32_t dataSize;  // bytes of the whole run
    int32_t durationPerSample;
    uint32_t numberOfSamples;
    uint16_t sampleFlags;  // bit 0: not a sync sample
};

// Callers pass arrays of references in their stored, packed big-endian form: the 32-bit form
// (offset u32, size u32, duration u32, count u32, flags u16) and the 64-bit form (the offset
// as a high and a low word).
inline constexpr size_t kSTSampleReferenceSize = 18;
inline constexpr size_t kSTSampleReference64Size = 22;

inline STSampleReference STLoadSampleReference64(const void* records, size_t index) {
    const uint8_t* p = static_cast<const uint8_t*>(records) + index * kSTSampleReference64Size;
    const uint64_t offset = (uint64_t{LoadBE32(p)} << 32) | LoadBE32(p + 4);
    return {static_cast<int64_t>(offset), LoadBE32(p + 8), static_cast<int32_t>(LoadBE32(p + 12)),
            LoadBE32(p + 16), LoadBE16(p + 20)};
}
inline void STStoreSampleReference64(void* records, size_t index, const STSampleReference& r) {
    uint8_t* p = static_cast<uint8_t*>(records) + index * kSTSampleReference64Size;
    const uint64_t offset = static_cast<uint64_t>(r.dataOffset);
    StoreBE32(p, static_cast<uint32_t>(offset >> 32));
    StoreBE32(p + 4, static_cast<uint32_t>(offset));
    StoreBE32(p + 8, r.dataSize);
    StoreBE32(p + 12, static_cast<uint32_t>(r.durationPerSample));
    StoreBE32(p + 16, r.numberOfSamples);
    StoreBE16(p + 20, r.sampleFlags);
}
inline STSampleReference STLoadSampleReference(const void* records, size_t index) {
    const uint8_t* p = static_cast<const uint8_t*>(records) + index * kSTSampleReferenceSize;
    return {static_cast<int64_t>(LoadBE32(p)), LoadBE32(p + 4), static_cast<int32_t>(LoadBE32(p + 8)),
            LoadBE32(p + 12), LoadBE16(p + 16)};
}
inline void STStoreSampleReference(void* records, size_t index, const STSampleReference& r) {
    uint8_t* p = static_cast<uint8_t*>(records) + index * kSTSampleReferenceSize;
    StoreBE32(p, static_cast<uint32_t>(r.dataOffset));
    StoreBE32(p + 4, r.dataSize);
    StoreBE32(p + 8, static_cast<uint32_t>(r.durationPerSample));
    StoreBE32(p + 12, r.numberOfSamples);
    StoreBE16(p + 16, r.sampleFlags);
}

// Flags of the reference and table adders.
inline constexpr int16_t kSTAddMustReuse = static_cast<int16_t>(0x8000);  // else kErrCantReuseSamples
inline constexpr int16_t kSTAddNeverReuse = 0x4000;
inline constexpr int16_t kSTAddOneChunkPerEntry = 0x2000;
inline constexpr int16_t kSTAddPartialReuse = 0x1000;   // tables: reuse the media's tail, append the rest
inline constexpr int16_t kSTAddGroutFirst = 0x0800;     // tables
inline constexpr int16_t kSTAddExpectedStart = 0x0400;  // tables: the time argument holds the expected start

// Bytes 8-13 of a sample description registered with a table: the table's identity (32 bits)
// and the index the description got there (16 bits). The atom writer stores them as zero.
inline constexpr size_t kSTDescriptionTableIDOffset = 8;
inline constexpr size_t kSTDescriptionIndexOffset = 12;
inline constexpr size_t kSTDescriptionDataRefOffset = 14;

// Media of this type keep their references' sizes as given (no size adjustment).
inline constexpr OSType kSTVideoMediaType = 0x76696465;  // 'vide'

// Kinds of MediaSTSampleTableSync sent by the adders besides 'mdur'.
inline constexpr OSType kSTSyncDescription = 0x64657363;  // 'desc': record = the new index (SInt32)
inline constexpr OSType kSTSyncShadowSync = 0x73686164;   // 'shad': record = {shadowed, sync} (SInt32 x2)

namespace stmedia {

ComponentResult STAddSampleDescription(STMediaGlobals* g, Handle description, SInt32* index,
                                       SInt16* dataRefIndex);
// The single-reference form is kept for old callers and refused.
ComponentResult STAddSampleReference(STMediaGlobals* g);
// References first .. last (0-based) of an array of 64-bit references.
ComponentResult STAddSampleReferencesS64(STMediaGlobals* g, Handle description, SInt16 flags,
                                         TimeValue* sampleTime, TimeValue* duration, SInt32 first,
                                         SInt32 last, void* references, SInt32* used);
ComponentResult STAddSampleReferences64(STMediaGlobals* g, Handle description, SInt32 count, void* references,
                                        TimeValue* sampleTime);
ComponentResult SetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32 syncSample);
ComponentResult GetShadowSync(STMediaGlobals* g, SInt32 shadowedSample, SInt32* syncSample);

// Entries first .. last (1-based) of a host sample table.
ComponentResult STAddSampleTable(STMediaGlobals* g, Handle description, SInt16 flags, SInt64* sampleTime,
                                 SInt64* durationAdded, SInt64 first, SInt64 last, VYSampleTableRef table,
                                 SInt64* entriesUsed);
ComponentResult STPreflightAddSampleTable(STMediaGlobals* g, SInt64 first, SInt64 count,
                                          VYSampleTableRef table, UInt8* ok);
ComponentResult STGrout(STMediaGlobals* g, const SInt64* amount, UInt8* changed);
ComponentResult STSeal(STMediaGlobals* g, UInt32 flags, UInt8* changed);

}  // namespace stmedia
