// Data handler calls ('dhlr' components): selector numbers, the records the calls
// take, and one wrapper per call. Each selector is defined once here; every data
// handler's table and every caller uses these names.
#pragma once

#include "host/components/components.h"
#include "host/core/object_refs.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"

// Called when a scheduled or asynchronous read (or an asynchronous write) ends:
// the request's buffer, the caller's reference constant and the result.
using DataHCompletionProcPtr = void (*)(Ptr request, RefConType refcon, OSErr err);
using DataHCompletionUPP = DataHCompletionProcPtr;

// When a scheduled read is needed, on the caller's time base. A scale of -1 or a
// negative value means "no deadline" (read when convenient, or when finished).
struct DataHScheduleRecord {
    TimeRecord timeNeededBy;
    SInt32 extendedID;
    SInt32 extendedVers;
    // A 16.16 fixed-point number: 1.0 is stored as 0x00010000, so a plain integer 1 would mean
    // 1/65536.
    Fixed priority;
};
using DataHSchedulePtr = DataHScheduleRecord*;

// What DataHCanUseDataRef reports.
inline constexpr SInt32 kDataHCanRead = 1;
// These values are single bits, so one answer can combine them: 9 is kDataHCanRead together with
// kDataHCanWrite. Test them with a mask, not with an equality.
inline constexpr SInt32 kDataHSpecialRead = 2;
inline constexpr SInt32 kDataHSpecialReadFile = 4;
inline constexpr SInt32 kDataHCanWrite = 8;
// A bit of its own, not implied by kDataHCanWrite: a handler that answers 9 fails a request for
// 0x40, since 9 & 0x40 is 0.
inline constexpr SInt32 kDataHCanStreamingWrite = 0x40;

// Data-reference types of the in-memory handlers (their subtypes).
inline constexpr OSType kHandleDataRefType = 0x686E646C;    // 'hndl'
// The fourth character is a space (0x20). Type codes fill four bytes, and leaving the padding out
// gives a different value that no longer equals this one.
inline constexpr OSType kPointerDataRefType = 0x70747220;   // 'ptr '
inline constexpr OSType kNullDataRefType = 0x6E756C6C;      // 'null'
inline constexpr OSType kResourceDataRefType = 0x72737263;  // 'rsrc'

// References of these types carry an address of this process: only the process makes
// them, and a reader of movie files refuses any that a file's 'dref' holds.
inline constexpr bool DataRefTypeNamesProcessMemory(OSType dataRefType) {
    // The type alone decides, so 'null' and 'rsrc' references answer false and every handle
    // reference answers true. DataRefNamesProcessMemory in datahandler_types.h also reads the
    // reference, and answers false for a handle reference whose handle field is zero and is
    // followed by more bytes.
    return dataRefType == kHandleDataRefType || dataRefType == kPointerDataRefType;
}

// DataHCreateFileWithFlags.
inline constexpr UInt32 kDataHCreateFileButDontCreateResFile = 1;

// DataHUseTemporaryDataRef and DataHGetTemporaryDataRefCapabilities.
inline constexpr SInt32 kDataRefIsTemporary = 1 << 0;        // keep the current folder
inline constexpr SInt32 kDataRefDoesntNeedToExist = 1 << 1;  // temporary folder of the same volume
// The four flags are separate bits and are meant to be combined: a temporary file that is created
// and opened for writing is 1 | 4 | 8, which is 13.
inline constexpr SInt32 kDataRefCreateFile = 1 << 2;
inline constexpr SInt32 kDataRefOpenForWrite = 1 << 3;

// Information keys of DataHSetInfo / DataHGetInfo.
inline constexpr OSType kDataHInfoIOFlags = 0x696F696F;          // 'ioio': {value, mask}
inline constexpr OSType kDataHInfoTaskNotify = 0x6E74736B;       // 'ntsk'
inline constexpr OSType kDataHInfoAsyncWriteFlags = 0x6177696F;  // 'awio'

// Data handler selectors.
inline constexpr SInt16 kDataHGetDataSelect = 0x0002;
// The selector is all that ties a wrapper to the routine in a handler's table. A changed value
// sends the call to another routine or to none, so these numbers must stay as they are.
inline constexpr SInt16 kDataHPutDataSelect = 0x0003;
inline constexpr SInt16 kDataHFlushDataSelect = 0x0004;
inline constexpr SInt16 kDataHOpenForWriteSelect = 0x0005;
inline constexpr SInt16 kDataHCloseForWriteSelect = 0x0006;
inline constexpr SInt16 kDataHOpenForReadSelect = 0x0008;
inline constexpr SInt16 kDataHCloseForReadSelect = 0x0009;
inline constexpr SInt16 kDataHSetDataRefSelect = 0x000A;
inline constexpr SInt16 kDataHGetDataRefSelect = 0x000B;
inline constexpr SInt16 kDataHCompareDataRefSelect = 0x000C;
inline constexpr SInt16 kDataHTaskSelect = 0x000D;
inline constexpr SInt16 kDataHScheduleDataSelect = 0x000E;
inline constexpr SInt16 kDataHFinishDataSelect = 0x000F;
inline constexpr SInt16 kDataHFlushCacheSelect = 0x0010;
inline constexpr SInt16 kDataHResolveDataRefSelect = 0x0011;
inline constexpr SInt16 kDataHGetFileSizeSelect = 0x0012;
inline constexpr SInt16 kDataHCanUseDataRefSelect = 0x0013;
inline constexpr SInt16 kDataHGetVolumeListSelect = 0x0014;
inline constexpr SInt16 kDataHWriteSelect = 0x0015;
inline constexpr SInt16 kDataHPreextendSelect = 0x0016;
inline constexpr SInt16 kDataHSetFileSizeSelect = 0x0017;
inline constexpr SInt16 kDataHGetFreeSpaceSelect = 0x0018;
inline constexpr SInt16 kDataHCreateFileSelect = 0x0019;
inline constexpr SInt16 kDataHGetPreferredBlockSizeSelect = 0x001A;
inline constexpr SInt16 kDataHGetDeviceIndexSelect = 0x001B;
inline constexpr SInt16 kDataHIsStreamingDataHandlerSelect = 0x001C;
inline constexpr SInt16 kDataHGetDataInBufferSelect = 0x001D;
inline constexpr SInt16 kDataHGetScheduleAheadTimeSelect = 0x001E;
inline constexpr SInt16 kDataHSetCacheSizeLimitSelect = 0x001F;
inline constexpr SInt16 kDataHGetCacheSizeLimitSelect = 0x0020;
inline constexpr SInt16 kDataHGetMovieSelect = 0x0021;
inline constexpr SInt16 kDataHAddMovieSelect = 0x0022;
inline constexpr SInt16 kDataHUpdateMovieSelect = 0x0023;
inline constexpr SInt16 kDataHDoesBufferSelect = 0x0024;
inline constexpr SInt16 kDataHGetFileNameSelect = 0x0025;
inline constexpr SInt16 kDataHGetAvailableFileSizeSelect = 0x0026;
inline constexpr SInt16 kDataHGetOrvaneOSFileTypeSelect = 0x0027;
inline constexpr SInt16 kDataHGetMIMETypeSelect = 0x0028;
inline constexpr SInt16 kDataHSetDataRefWithAnchorSelect = 0x0029;
inline constexpr SInt16 kDataHGetDataRefWithAnchorSelect = 0x002A;
inline constexpr SInt16 kDataHSetOrvaneOSFileTypeSelect = 0x002B;
inline constexpr SInt16 kDataHSetTimeBaseSelect = 0x002C;
inline constexpr SInt16 kDataHGetInfoFlagsSelect = 0x002D;
// The 64-bit calls have their own numbers instead of sharing those of the 32-bit calls. A handler
// may therefore answer one form and return kErrBadComponentSelector for the other, and support for
// one says nothing about the other.
inline constexpr SInt16 kDataHScheduleData64Select = 0x002E;
inline constexpr SInt16 kDataHWrite64Select = 0x002F;
inline constexpr SInt16 kDataHGetFileSize64Select = 0x0030;
inline constexpr SInt16 kDataHPreextend64Select = 0x0031;
inline constexpr SInt16 kDataHSetFileSize64Select = 0x0032;
inline constexpr SInt16 kDataHGetFreeSpace64Select = 0x0033;
inline constexpr SInt16 kDataHAppend64Select = 0x0034;
inline constexpr SInt16 kDataHReadAsyncSelect = 0x0035;
inline constexpr SInt16 kDataHPollReadSelect = 0x0036;
inline constexpr SInt16 kDataHGetDataAvailabilitySelect = 0x0037;
// The numbering jumps from 0x0037 to 0x003A, and later from 0x004D to 0x0050. Calls are matched by
// value, so a gap must not be closed by renumbering what follows.
inline constexpr SInt16 kDataHGetFileSizeAsyncSelect = 0x003A;
inline constexpr SInt16 kDataHGetDataRefAsTypeSelect = 0x003B;
inline constexpr SInt16 kDataHSetDataRefExtensionSelect = 0x003C;
inline constexpr SInt16 kDataHGetDataRefExtensionSelect = 0x003D;
inline constexpr SInt16 kDataHGetMovieWithFlagsSelect = 0x003E;
inline constexpr SInt16 kDataHSetInfoSelect = 0x003F;
inline constexpr SInt16 kDataHGetFileTypeOrderingSelect = 0x0040;
inline constexpr SInt16 kDataHCreateFileWithFlagsSelect = 0x0041;
inline constexpr SInt16 kDataHGetMIMETypeAsyncSelect = 0x0042;
inline constexpr SInt16 kDataHGetInfoSelect = 0x0043;
inline constexpr SInt16 kDataHSetIdleManagerSelect = 0x0044;
inline constexpr SInt16 kDataHDeleteFileSelect = 0x0045;
inline constexpr SInt16 kDataHSetMovieUsageFlagsSelect = 0x0046;
inline constexpr SInt16 kDataHUseTemporaryDataRefSelect = 0x0047;
inline constexpr SInt16 kDataHGetTemporaryDataRefCapabilitiesSelect = 0x0048;
inline constexpr SInt16 kDataHRenameFileSelect = 0x0049;
inline constexpr SInt16 kDataHExchangeFilesSelect = 0x004A;
inline constexpr SInt16 kDataHMoveFileSelect = 0x004B;
inline constexpr SInt16 kDataHGetFileNameBKStringSelect = 0x004C;
inline constexpr SInt16 kDataHGetBufferSpecsSelect = 0x004D;
inline constexpr SInt16 kDataHPreallocateSelect = 0x0050;
inline constexpr SInt16 kDataHPreallocate64Select = 0x0051;
// The lowest number, though it stands near the end of the list: the order of these lines has no
// effect, only the values count.
inline constexpr SInt16 kDataHInitSelect = 0x0001;
inline constexpr SInt16 kDataHPlaybackHintsSelect = 0x0103;

// ---- Wrappers ---------------------------------------------------------------------

using DataHandler = ComponentInstance;

// Like every wrapper below, this one checks nothing, passes its arguments in declared order after
// the instance and the selector, and returns what CallComponent returns. Nothing in this header
// ties a selector to a parameter list, so the types and their order must agree with the handler's
// routine.
inline ComponentResult DataHInit(DataHandler dh, SInt32 value, Handle alias, OSType dataRefType) {
    return CallComponent(dh, kDataHInitSelect, value, alias, dataRefType);
}
// There are two offsets: hOffset is a position in the handle's block, offset a position in the
// handler's data. To read 100 bytes from data position 1000 to the front of h, pass hOffset 0,
// offset 1000 and size 100.
inline ComponentResult DataHGetData(DataHandler dh, Handle h, SInt32 hOffset, SInt32 offset, SInt32 size) {
    return CallComponent(dh, kDataHGetDataSelect, h, hOffset, offset, size);
}
// Unlike in DataHGetData, the position in the data is passed by address, so that the handler can
// report where the bytes went. hOffset is still a plain position in h.
inline ComponentResult DataHPutData(DataHandler dh, Handle h, SInt32 hOffset, SInt32* offset, SInt32 size) {
    return CallComponent(dh, kDataHPutDataSelect, h, hOffset, offset, size);
}
inline ComponentResult DataHFlushData(DataHandler dh) {
    return CallComponent(dh, kDataHFlushDataSelect);
}
// Reading and writing are opened by separate calls, so a handler wanted for both needs both.
// OpenADataHandler makes them after the reference is set, because until then the handler has
// nothing to open.
inline ComponentResult DataHOpenForWrite(DataHandler dh) {
    return CallComponent(dh, kDataHOpenForWriteSelect);
}
inline ComponentResult DataHCloseForWrite(DataHandler dh) {
    return CallComponent(dh, kDataHCloseForWriteSelect);
}
inline ComponentResult DataHOpenForRead(DataHandler dh) {
    return CallComponent(dh, kDataHOpenForReadSelect);
}
inline ComponentResult DataHCloseForRead(DataHandler dh) {
    return CallComponent(dh, kDataHCloseForReadSelect);
}
// The reference's type is not passed. It has already chosen the component, whose subtype it is, so
// the caller must not hand over a reference of another type: this call gives the handler no means
// to notice.
inline ComponentResult DataHSetDataRef(DataHandler dh, Handle dataRef) {
    return CallComponent(dh, kDataHSetDataRefSelect, dataRef);
}
inline ComponentResult DataHGetDataRef(DataHandler dh, Handle* dataRef) {
    return CallComponent(dh, kDataHGetDataRefSelect, dataRef);
}
// The answer of the comparison is in *equal and the return value is only the status, so look at
// the status before using *equal.
inline ComponentResult DataHCompareDataRef(DataHandler dh, Handle dataRef, Boolean* equal) {
    return CallComponent(dh, kDataHCompareDataRefSelect, dataRef, equal);
}
// Gives the handler time for work it has queued, such as scheduled reads. A caller that waits for
// a completion should keep calling it.
inline ComponentResult DataHTask(DataHandler dh) {
    return CallComponent(dh, kDataHTaskSelect);
}
// The read may end after this call returns, so the buffer must stay valid until the completion is
// called. Mind the argument order: refCon comes before the schedule record and the completion
// here, but last in DataHWrite.
inline ComponentResult DataHScheduleData(DataHandler dh, Ptr placeToPutData, SInt32 fileOffset,
                                         SInt32 dataSize, RefConType refCon, DataHSchedulePtr scheduleRec,
                                         DataHCompletionUPP completionRtn) {
    return CallComponent(dh, kDataHScheduleDataSelect, placeToPutData, fileOffset, dataSize, refCon,
                         scheduleRec, completionRtn);
}
// A request is named by its buffer, so pass the same pointer that was given to DataHScheduleData.
// Two pending reads into one buffer could not be told apart.
inline ComponentResult DataHFinishData(DataHandler dh, Ptr placeToPutData, Boolean cancel) {
    return CallComponent(dh, kDataHFinishDataSelect, placeToPutData, cancel);
}
inline ComponentResult DataHFlushCache(DataHandler dh) {
    return CallComponent(dh, kDataHFlushCacheSelect);
}
inline ComponentResult DataHGetFileSize(DataHandler dh, SInt32* fileSize) {
    return CallComponent(dh, kDataHGetFileSizeSelect, fileSize);
}
// The capabilities come back in *useFlags, apart from the status. GetDataHandler clears its
// variable before the call and tells kErrBadComponentSelector from the other failures, so a
// handler must not hide a missing call behind another error.
inline ComponentResult DataHCanUseDataRef(DataHandler dh, Handle dataRef, SInt32* useFlags) {
    return CallComponent(dh, kDataHCanUseDataRefSelect, dataRef, useFlags);
}
inline ComponentResult DataHGetVolumeList(DataHandler dh, Handle* volumeList) {
    return CallComponent(dh, kDataHGetVolumeListSelect, volumeList);
}
// The offset is a signed 32-bit number that ends at 2147483647, one below 2 GiB; a write at
// 3000000000 needs DataHWrite64. With a completion the data must stay valid until it is called.
inline ComponentResult DataHWrite(DataHandler dh, Ptr data, SInt32 offset, SInt32 size,
                                  DataHCompletionUPP completion, RefConType refCon) {
    return CallComponent(dh, kDataHWriteSelect, data, offset, size, completion, refCon);
}
inline ComponentResult DataHSetFileSize(DataHandler dh, SInt32 fileSize) {
    return CallComponent(dh, kDataHSetFileSizeSelect, fileSize);
}
inline ComponentResult DataHCreateFile(DataHandler dh, OSType creator, Boolean deleteExisting) {
    return CallComponent(dh, kDataHCreateFileSelect, creator, deleteExisting);
}
inline ComponentResult DataHSetCacheSizeLimit(DataHandler dh, Size cacheSizeLimit) {
    return CallComponent(dh, kDataHSetCacheSizeLimitSelect, cacheSizeLimit);
}
inline ComponentResult DataHGetCacheSizeLimit(DataHandler dh, Size* cacheSizeLimit) {
    return CallComponent(dh, kDataHGetCacheSizeLimitSelect, cacheSizeLimit);
}
// The caller owns the storage: a Pascal string has its length in byte 0 and up to 255 characters
// after it, so str must offer 256 bytes. As a parameter str is already a pointer, and the cast
// names its type exactly.
inline ComponentResult DataHGetFileName(DataHandler dh, Str255 str) {
    return CallComponent(dh, kDataHGetFileNameSelect, static_cast<StringPtr>(str));
}
// The struct keyword in the parameter declares BKString on the spot, so this header needs no
// include for it. The result is a pointer to a const string, which the caller may not change
// through it.
inline ComponentResult DataHGetFileNameBKString(DataHandler dh, const struct BKString** name) {
    return CallComponent(dh, kDataHGetFileNameBKStringSelect, name);
}
inline ComponentResult DataHGetOrvaneOSFileType(DataHandler dh, OSType* fileType) {
    return CallComponent(dh, kDataHGetOrvaneOSFileTypeSelect, fileType);
}
inline ComponentResult DataHSetOrvaneOSFileType(DataHandler dh, OSType fileType) {
    return CallComponent(dh, kDataHSetOrvaneOSFileTypeSelect, fileType);
}
inline ComponentResult DataHGetMIMEType(DataHandler dh, Str255 mimeType) {
    return CallComponent(dh, kDataHGetMIMETypeSelect, static_cast<StringPtr>(mimeType));
}
// dataRefType describes dataRef, not the anchor, although it stands between the two. No type is
// passed for the anchor.
inline ComponentResult DataHSetDataRefWithAnchor(DataHandler dh, Handle anchorDataRef, OSType dataRefType,
                                                 Handle dataRef) {
    return CallComponent(dh, kDataHSetDataRefWithAnchorSelect, anchorDataRef, dataRefType, dataRef);
}
// A handler need not support this: OpenADataHandler takes kErrBadComponentSelector from it as
// success.
inline ComponentResult DataHSetTimeBase(DataHandler dh, TimeBase tb) {
    return CallComponent(dh, kDataHSetTimeBaseSelect, tb);
}
inline ComponentResult DataHGetInfoFlags(DataHandler dh, UInt32* flags) {
    return CallComponent(dh, kDataHGetInfoFlagsSelect, flags);
}
// The offset is passed by address, so the wide must live at least until the call returns. Only the
// position is 64-bit: dataSize is still SInt32, and a read of 2 GiB or more must be split.
inline ComponentResult DataHScheduleData64(DataHandler dh, Ptr placeToPutData, const wide* fileOffset,
                                           SInt32 dataSize, RefConType refCon, DataHSchedulePtr scheduleRec,
                                           DataHCompletionUPP completionRtn) {
    return CallComponent(dh, kDataHScheduleData64Select, placeToPutData, fileOffset, dataSize, refCon,
                         scheduleRec, completionRtn);
}
// Without a completion the write is synchronous, which is how DataHandlerAtomSink uses it, so the
// buffer can be reused on return. data is not const, so a caller that holds const bytes has to
// cast.
inline ComponentResult DataHWrite64(DataHandler dh, Ptr data, const wide* offset, SInt32 size,
                                    DataHCompletionUPP completion, RefConType refCon) {
    return CallComponent(dh, kDataHWrite64Select, data, offset, size, completion, refCon);
}
inline ComponentResult DataHGetFileSize64(DataHandler dh, wide* fileSize) {
    return CallComponent(dh, kDataHGetFileSize64Select, fileSize);
}
inline ComponentResult DataHSetFileSize64(DataHandler dh, const wide* fileSize) {
    return CallComponent(dh, kDataHSetFileSize64Select, fileSize);
}
// fileOffset is not const here, unlike in DataHWrite64, so the handler can store a position
// through it. Pass a variable whose old value may be lost.
inline ComponentResult DataHAppend64(DataHandler dh, void* data, wide* fileOffset, UInt32 size) {
    return CallComponent(dh, kDataHAppend64Select, data, fileOffset, size);
}
// The size comes before the offset, the reverse of DataHScheduleData64 and DataHWrite64. There is
// no schedule record, so no deadline can be given.
inline ComponentResult DataHReadAsync(DataHandler dh, void* dataPtr, UInt32 dataSize, const wide* dataOffset,
                                      DataHCompletionUPP completion, RefConType refCon) {
    return CallComponent(dh, kDataHReadAsyncSelect, dataPtr, dataSize, dataOffset, completion, refCon);
}
// dataPtr names the request by its buffer, as in DataHFinishData, and the progress comes back in
// *dataSizeSoFar.
inline ComponentResult DataHPollRead(DataHandler dh, void* dataPtr, UInt32* dataSizeSoFar) {
    return CallComponent(dh, kDataHPollReadSelect, dataPtr, dataSizeSoFar);
}
inline ComponentResult DataHGetDataRefAsType(DataHandler dh, OSType requestedType, Handle* dataRef) {
    return CallComponent(dh, kDataHGetDataRefAsTypeSelect, requestedType, dataRef);
}
// What info points to depends on the key: for kDataHInfoIOFlags it is a value and a mask. The void
// pointer hides a mismatch from the compiler, so key and record must be changed together.
inline ComponentResult DataHSetInfo(DataHandler dh, OSType what, void* info) {
    return CallComponent(dh, kDataHSetInfoSelect, what, info);
}
inline ComponentResult DataHCreateFileWithFlags(DataHandler dh, OSType creator, Boolean deleteExisting,
                                                UInt32 flags) {
    return CallComponent(dh, kDataHCreateFileWithFlagsSelect, creator, deleteExisting, flags);
}
inline ComponentResult DataHGetInfo(DataHandler dh, OSType what, void* info) {
    return CallComponent(dh, kDataHGetInfoSelect, what, info);
}
// UInt32 ends at 4294967295, so 5 GiB of free space does not fit in this answer.
// kDataHGetFreeSpace64Select is the number of the 64-bit call.
inline ComponentResult DataHGetFreeSpace(DataHandler dh, UInt32* freeSize) {
    return CallComponent(dh, kDataHGetFreeSpaceSelect, freeSize);
}
inline ComponentResult DataHSetDataRefExtension(DataHandler dh, Handle extension, OSType idType) {
    return CallComponent(dh, kDataHSetDataRefExtensionSelect, extension, idType);
}
inline ComponentResult DataHGetDataRefExtension(DataHandler dh, Handle* extension, OSType idType) {
    return CallComponent(dh, kDataHGetDataRefExtensionSelect, extension, idType);
}
inline ComponentResult DataHSetIdleManager(DataHandler dh, IdleManager im) {
    return CallComponent(dh, kDataHSetIdleManagerSelect, im);
}
inline ComponentResult DataHDeleteFile(DataHandler dh) {
    return CallComponent(dh, kDataHDeleteFileSelect);
}
inline ComponentResult DataHUseTemporaryDataRef(DataHandler dh, SInt32 inFlags) {
    return CallComponent(dh, kDataHUseTemporaryDataRefSelect, inFlags);
}
// Lets a caller check its flags before DataHUseTemporaryDataRef. If 13 is wanted and 5 is
// understood, 13 & ~5 leaves 8, so kDataRefOpenForWrite is not understood.
inline ComponentResult DataHGetTemporaryDataRefCapabilities(DataHandler dh, SInt32* outUnderstoodFlags) {
    return CallComponent(dh, kDataHGetTemporaryDataRefCapabilitiesSelect, outUnderstoodFlags);
}
inline ComponentResult DataHRenameFile(DataHandler dh, Handle newDataRef) {
    return CallComponent(dh, kDataHRenameFileSelect, newDataRef);
}
inline ComponentResult DataHExchangeFiles(DataHandler dh, Handle otherDataRef) {
    return CallComponent(dh, kDataHExchangeFilesSelect, otherDataRef);
}
// The two file offsets are unsigned 32-bit numbers, so a range past 4 GiB cannot be described,
// while the rate is signed.
inline ComponentResult DataHPlaybackHints(DataHandler dh, SInt32 flags, UInt32 minFileOffset,
                                          UInt32 maxFileOffset, SInt32 bytesPerSecond) {
    return CallComponent(dh, kDataHPlaybackHintsSelect, flags, minFileOffset, maxFileOffset, bytesPerSecond);
}
