// Sample retrieval and sample adding of the sample-table base media handler: reading samples
// into handles and buffers, describing them as sample-reference records and as host mutable
// sample tables, data sizes of time ranges, preloading a range into the chunk cache, and the
// per-sample add calls of the media interface.
//
// Every sample-table query these routines make is a component call on the handler's target,
// so a derived handler (video, sound) that takes a query over is heard here too; the chunk
// cache is asked through the target as well, and a chunk it does not hold is read from the
// chunk's data handler.
#pragma once

#include "host/atoms/sample_table_object.h"
#include "host/core/types.h"
#include "media/stmedia/stmedia_globals.h"

namespace stmedia {

// ---- Reading samples ----
// 0x20
VYStatus GetSample(STMediaGlobals* g, Handle data, SInt32 maxSizeToGrow, SInt32* size, TimeValue time,
                          TimeValue* sampleTime, TimeValue* durationPerSample, Handle description,
                          SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                          SInt16* sampleFlags);
// 0x72
VYStatus GetSampleB(STMediaGlobals* g, const TimeValue64* decodeTime, TimeValue64* sampleDecodeTime,
                           Handle description, SInt32* descriptionIndex, void* buffer, SInt64 bufferSize,
                           SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount, UInt32* sampleFlags,
                           TimeValue64* decodeDuration, TimeValue64* displayOffset);
// 0x73
VYStatus GetSampleBAsHandle(STMediaGlobals* g, const TimeValue64* decodeTime,
                                   TimeValue64* sampleDecodeTime, Handle description,
                                   SInt32* descriptionIndex, Handle data, SInt64 maxSizeToGrow,
                                   SInt64* dataSize, SInt32 maxSamples, SInt32* sampleCount,
                                   UInt32* sampleFlags, TimeValue64* decodeDuration,
                                   TimeValue64* displayOffset);
// 0x30d: copies cached chunk bytes into a handle; 1 when the chunk is not cached.
VYStatus STGetSampleData(STMediaGlobals* g, Handle data, SInt32 sample, SInt32 count,
                                const STChunkInfo* chunk, SInt64 offsetInChunk, SInt64 destOffset,
                                SInt64 size);
// 0x33c: the same into a buffer.
VYStatus STCopyCachedSampleDataToBuffer(STMediaGlobals* g, void* buffer, SInt32 sample, SInt32 count,
                                               const STChunkInfo* chunk, SInt64 offsetInChunk,
                                               SInt64 destOffset, SInt64 size);

// ---- Sample references and mutable sample tables ----
// 0x21 (on the target's 0x313) and 0x313
VYStatus GetSampleReference(STMediaGlobals* g, SInt32* dataOffset, SInt32* size, TimeValue time,
                                   TimeValue* sampleTime, TimeValue* duration, Handle description,
                                   SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                                   SInt16* sampleFlags);
VYStatus STGetSampleReference(STMediaGlobals* g, SInt32* dataOffset, SInt32* size, TimeValue time,
                                     TimeValue* sampleTime, TimeValue* duration, Handle description,
                                     SInt32* descriptionIndex, SInt32 maxSamples, SInt32* sampleCount,
                                     SInt16* sampleFlags);
// 0x4a: 32-bit records.
VYStatus GetSampleReferencesS(STMediaGlobals* g, TimeValue time, TimeValue* sampleTime,
                                     Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                     TimeValue maxDuration, SInt32 maxRecords, void* records,
                                     SInt32* recordCount);
// 0x59 (on the target's 0x322) and 0x322: 64-bit records.
VYStatus GetSampleReferencesS64(STMediaGlobals* g, TimeValue time, TimeValue* sampleTime,
                                       Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                       TimeValue maxDuration, SInt32 maxRecords, void* records,
                                       SInt32* recordCount);
VYStatus STGetSampleReferencesS64(STMediaGlobals* g, TimeValue time, TimeValue* sampleTime,
                                         Handle description, SInt32* descriptionIndex, SInt32 maxSamples,
                                         TimeValue maxDuration, SInt32 maxRecords, void* records,
                                         SInt32* recordCount);
// 0x6c (on the target's 0x333) and 0x333. *table receives a host mutable sample table the
// caller releases (VYSampleTableRelease), or null on failure.
VYStatus CopyMutableSampleTable(STMediaGlobals* g, const TimeValue64* decodeTime,
                                       TimeValue64* startDecodeTime, Handle description,
                                       SInt32* descriptionIndex, SInt32 maxSamples,
                                       const TimeValue64* maxDecodeDuration, SInt32 maxEntries, void** table);
VYStatus STCopyMutableSampleTable(STMediaGlobals* g, const TimeValue64* decodeTime,
                                         TimeValue64* startDecodeTime, Handle description,
                                         SInt32* descriptionIndex, SInt32 maxSamples,
                                         const TimeValue64* maxDecodeDuration, SInt32 maxEntries,
                                         void** table);

// ---- Data sizes and preloading ----
// 0x70, 0x58, 0x22, 0x71
VYStatus GetDecodeDataSize64(STMediaGlobals* g, const TimeValue64* decodeTime,
                                    const TimeValue64* duration, SInt64* size);
VYStatus GetDataSize64(STMediaGlobals* g, TimeValue time, TimeValue duration, SInt64* size);
VYStatus GetDataSize(STMediaGlobals* g, TimeValue time, TimeValue duration, UInt32* size);
VYStatus GetDisplayDataSize64(STMediaGlobals* g, const TimeValue64* displayTime,
                                     const TimeValue64* duration, SInt64* size);
// 0x0b, 0x0c
VYStatus LoadIntoRam(STMediaGlobals* g, TimeValue time, TimeValue duration, SInt32 flags);
VYStatus LoadIntoRamComplete(STMediaGlobals* g);

// ---- Adding samples ----
// 0x1e, 0x6f, 0x1f, 0x4b, 0x49, 0x6d, 0x6e
VYStatus AddSample(STMediaGlobals* g, Handle data, SInt32 offset, SInt32 size,
                          TimeValue durationPerSample, Handle description, SInt32 sampleCount,
                          SInt16 sampleFlags, TimeValue* sampleTime);
VYStatus AddSampleB(STMediaGlobals* g, const void* data, SInt64 size,
                           const TimeValue64* decodeDurationPerSample, const TimeValue64* displayOffset,
                           Handle description, SInt32 sampleCount, UInt32 sampleFlags, SInt16 addFlags,
                           TimeValue64* decodeTime);
VYStatus AddSampleReference(STMediaGlobals* g, SInt32 dataOffset, UInt32 size,
                                   TimeValue durationPerSample, Handle description, UInt32 sampleCount,
                                   SInt16 sampleFlags, TimeValue* sampleTime);
VYStatus AddSampleReferences(STMediaGlobals* g, Handle description, SInt32 count, void* records,
                                    TimeValue* sampleTime);
VYStatus AddSampleReferencesS(STMediaGlobals* g, Handle description, SInt16 flags,
                                     TimeValue* sampleTime, TimeValue* second, SInt32 first, SInt32 last,
                                     void* records, SInt32* used);
VYStatus AddSampleTable(STMediaGlobals* g, Handle description, SInt64 firstEntry, SInt64 lastEntry,
                               OpaqueVYSampleTable* table, SInt16 addFlags, TimeValue64* decodeTime,
                               TimeValue64* durationAdded, SInt64* entriesUsed);
VYStatus Grout(STMediaGlobals* g, const TimeValue64* amount, UInt8* changed);

}  // namespace stmedia
