// The records, flags and keys of media handler calls ('mhlr' components), and the
// records the sample-table handler answers with; the selectors and wrappers are in
// media_glue.h. Every media handler and every caller of one uses these, so none of
// them includes another component's headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/atoms/atom_container.h"
#include "host/atoms/atoms.h"
#include "host/atoms/metadata.h"
#include "host/atoms/sample_table_object.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datahandler_types.h"

inline constexpr OSType kMediaHandlerComponentType = FourCC("mhlr");
inline constexpr OSType kBaseMediaHandlerSubType = FourCC("mhlr");
inline constexpr OSType kGenericMediaHandlerSubType = FourCC("gnrc");

// Flags of the next-interesting-time calls (media and track forms).
inline constexpr SInt16 kNextTimeMediaSample = 0x0001;
inline constexpr SInt16 kNextTimeMediaEdit = 0x0002;  // media: next change of sample description
inline constexpr SInt16 kNextTimeTrackEdit = 0x0004;  // track: next edit boundary
inline constexpr SInt16 kNextTimeSyncSample = 0x0008;
inline constexpr SInt16 kNextTimeStep = 0x0010;  // treated as kNextTimeMediaSample
inline constexpr SInt16 kNextTimePartialSyncSample = 0x0020;
inline constexpr SInt16 kNextTimeEdgeOK = 0x4000;

// Called as a chunk read completes: the chunk's handle, the read's status and the reference
// given with the procedure (MediaCCSetChunkHeaderSize).
using MediaChunkDataReadyProcPtr = void (*)(Handle chunk, VYStatus status, RefConType refCon);
// Called for each chunk MediaCCBlowChunks and MediaCCBlowPurgeableChunks pass over.
using MediaChunkProcPtr = VYStatus (*)(SInt32 chunk, Handle chunkH, RefConType refCon);
// The actions callback a controller installs in a handler (MediaSetActionsCallback): the reference
// given with it, the track, the event's target within the track (a sprite's ID, the track itself,
// or 0) and the event record. The target is pointer-sized, as a track may be its own target.
using MediaActionsCallbackProc = VYStatus (*)(void* refCon, Track track, RefConType target, const void* event);

// ---- The sample table's answers ----------------------------------------------------

struct STSampleTimeInfo {
    uint32_t sampleNumber;
    int64_t decodeTime;
    int64_t duration;
    int64_t displayOffset;
};

struct STChunkInfo {
    uint32_t chunkNumber;
    uint32_t firstSampleInChunk;
    uint32_t samplesPerChunk;
    uint32_t sampleDescriptionIndex;
};

struct STSampleTimeInfo32 {
    uint32_t sampleNumber;
    int32_t time;
    int32_t duration;
};

// MediaSTGetSampleQuantaAdjustment (answered by derived handlers).
struct STSampleQuantaAdjustment {
    int32_t quantaDivisor;
    int32_t quantaMultiplier;
    int16_t quantaShift;
};

// Which byte ranges of each data reference are available (given by the host).
struct STDataAvailabilityRange {
    int64_t start;
    int64_t length;
};
struct STDataAvailabilityRecord {
    int32_t rangeCount;
    STDataAvailabilityRange* ranges;
    uint8_t allAvailable;  // non-zero: the whole reference is available
};
struct STDataAvailabilityMap {
    int16_t refCount;      // data-reference indexes covered
    Handle recordIndexes;  // int16_t per data-reference index from 1; -1 = no record
    int32_t recordCount;
    STDataAvailabilityRecord* records;
};

// Sample flags word.
inline constexpr uint32_t kSTSampleFlagNotSync = 1u << 0;
inline constexpr uint32_t kSTSampleFlagPartialSync = 1u << 16;
inline constexpr uint32_t kSTSampleFlagDependencyMask = 0x7F000000u;  // requesting any of these reads sdtp
inline constexpr int kSTSampleFlagDependencyShift = 24;

// Flag word of the contained-range query: the result does not cover the whole request.
inline constexpr uint32_t kSTContainedRangePartial = 1;
// Anchor flags of the contained-range query.
inline constexpr uint32_t kSTAnchorGivenTime = 1u << 0;
inline constexpr uint32_t kSTAnchorStart = 1u << 1;
inline constexpr uint32_t kSTAnchorEnd = 1u << 2;

// ---- Sample references -------------------------------------------------------------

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

// ---- Media sharing one sample table ------------------------------------------------

// Private-info keys (MediaGetPrivateInfo, MediaSetPrivateInfo).
inline constexpr OSType kSTPrivateLock = FourCC("lock");
inline constexpr OSType kSTPrivateDontSetDataRef = FourCC("dsdh");
inline constexpr OSType kSTPrivateDependentCount = FourCC("sdct");
inline constexpr OSType kSTPrivateDependent = FourCC("sdep");
inline constexpr OSType kSTPrivateOwner = FourCC("sown");

// Kinds of MediaSTSampleTableSync, sent by an owner to the media that share its table.
inline constexpr OSType kSTSyncBoundaries = FourCC("mdur");
inline constexpr OSType kSTSyncChunks = FourCC("chnk");
inline constexpr OSType kSTSyncDescription = FourCC("desc");  // record = the new index (SInt32)
inline constexpr OSType kSTSyncShadowSync = FourCC("shad");   // record = {shadowed, sync} (SInt32 x2)
// The 'mdur' record: the owner's new boundary times.
struct STSyncBoundaryRecord {
    SInt64 decodeDuration;
    SInt64 displayStart;
    SInt64 displayEnd;
    SInt64 compositionShift;
    UInt8 hasDisplayOffsets;
};
// The 'chnk' record: the owner's chunk count.
struct STSyncChunkRecord {
    SInt32 chunkCount;
};

// Changes of the data references of a media whose references others share ('adrf', 'sdrf',
// 'sdfa'): the kind and record of the sync call.
inline constexpr OSType kDataRefNoteAdded = FourCC("adrf");
inline constexpr OSType kDataRefNoteSet = FourCC("sdrf");
inline constexpr OSType kDataRefNoteAttributes = FourCC("sdfa");
struct DataRefDependentNote {
    SInt32 index;
    Handle dataRef;
    OSType dataRefType;
    UInt8 copy;
    UInt32 attributes;
};
