// The records, flags and keys of data handler calls ('dhlr' components); the
// selectors and wrappers are in datahandler_glue.h.
#pragma once

#include <cstddef>

#include "host/bedrock/bkstring.h"
#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/memory/memory.h"

using DataHandler = ComponentInstance;

inline constexpr OSType kDataHandlerComponentType = FourCC("dhlr");

// Called when a scheduled or asynchronous read (or an asynchronous write) ends:
// the request's buffer, the caller's reference constant and the result.
using DataHCompletionProcPtr = void (*)(Ptr request, RefConType refcon, VYStatus err);
using DataHCompletionUPP = DataHCompletionProcPtr;

// When a scheduled read is needed, on the caller's time base. A scale of -1 or a
// negative value means "no deadline" (read when convenient, or when finished).
struct DataHScheduleRecord {
    TimeRecord timeNeededBy;
    SInt32 extendedID;
    SInt32 extendedVers;
    Fixed priority;
};
using DataHSchedulePtr = DataHScheduleRecord*;

// DataHGetBufferSpecs: the buffer a read needs to arrive as whole aligned pieces.
// In-memory record in native layout; recordSize must reach through dataOffset.
struct DataHBufferSpecsRecord {
    UInt32 recordSize;
    SInt64 fileOffset;
    UInt32 size;
    UInt32 bufferSize;  // out
    UInt32 dataOffset;  // out: where the wanted bytes start in the buffer
};
inline constexpr UInt32 kDataHBufferSpecsMinimumSize =
    static_cast<UInt32>(offsetof(DataHBufferSpecsRecord, dataOffset) + sizeof(UInt32));

// What DataHCanUseDataRef reports.
inline constexpr SInt32 kDataHCanRead = 1;
inline constexpr SInt32 kDataHSpecialRead = 2;
inline constexpr SInt32 kDataHSpecialReadFile = 4;
inline constexpr SInt32 kDataHCanWrite = 8;
inline constexpr SInt32 kDataHCanStreamingWrite = 0x40;
// In GetDataHandler's flags: a modifier of the look-up, not a capability (datahandler_lookup.h).
inline constexpr SInt32 kDataHLookUpModifier = 0x100;

// Data-reference types of the file handlers (their subtypes): an alias record, and a
// NUL-terminated "file://" URL.
inline constexpr OSType kAliasDataRefType = FourCC("alis");
inline constexpr OSType kURLDataRefType = FourCC("url ");

// Data-reference types of the in-memory handlers (their subtypes).
inline constexpr OSType kHandleDataRefType = FourCC("hndl");
inline constexpr OSType kPointerDataRefType = FourCC("ptr ");
inline constexpr OSType kNullDataRefType = FourCC("null");
inline constexpr OSType kResourceDataRefType = FourCC("rsrc");

// Whether a reference carries an address of this process: only the process makes such
// references, and a reader of movie files refuses any that a file's 'dref' holds. Every pointer
// reference does; a handle reference does unless its handle field is zero and it goes on past
// it (the bytes it serves follow in its own 'data' atom, as an imported movie is written).
inline bool DataRefNamesProcessMemory(OSType dataRefType, Handle dataRef) {
    if (dataRefType == kPointerDataRefType) return true;
    if (dataRefType != kHandleDataRefType) return false;
    if (!dataRef || !*dataRef || GetHandleSize(dataRef) <= static_cast<Size>(sizeof(Handle))) return true;
    for (size_t i = 0; i < sizeof(Handle); ++i)
        if ((*dataRef)[i] != 0) return true;
    return false;
}

// DataHCreateFileWithFlags.
inline constexpr UInt32 kDataHCreateFileButDontCreateResFile = 1;

// DataHUseTemporaryDataRef and DataHGetTemporaryDataRefCapabilities.
inline constexpr SInt32 kDataRefIsTemporary = 1 << 0;        // keep the current folder
inline constexpr SInt32 kDataRefDoesntNeedToExist = 1 << 1;  // temporary folder of the same volume
inline constexpr SInt32 kDataRefCreateFile = 1 << 2;
inline constexpr SInt32 kDataRefOpenForWrite = 1 << 3;

// Information keys of DataHSetInfo / DataHGetInfo.
inline constexpr OSType kDataHInfoIOFlags = FourCC("ioio");  // {value, mask}
inline constexpr OSType kDataHInfoTaskNotify = FourCC("ntsk");
inline constexpr OSType kDataHInfoAsyncWriteFlags = FourCC("awio");

// DataHGetInfoFlags: the whole of the data is on this machine.
inline constexpr UInt32 kDataHInfoFlagWholeFileLocal = 0x1;
