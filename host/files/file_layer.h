// The host file layer: numbered file references over POSIX descriptors, with
// synchronous calls and asynchronous reads and writes served by a small pool of
// host I/O threads.
//
// References
//  - A reference is a positive 16-bit number; 0 never names a file.
//  - Opening a file for reading only (permission kKQPermRead) while it is already
//    open for reading only gives the same reference again and counts the open:
//    every open needs its own KQClose, and the descriptor is closed at the last
//    one. Opens with write access always get a reference of their own.
//  - At most kKQMaxOpenFiles references exist at once; one more open answers
//    kErrTooManyFiles (-42), as does the system running out of descriptors.
//    System errors map to host codes through the file manager's one table
//    (VYErrnoToOSErr): -43 missing, -54 permission, -44 read-only volume...
//  - Numbers are handed out in turn, not lowest-free first, so a stale number is
//    unlikely to name a newer file.
//
// Offsets and counts
//  - Offsets are signed 64-bit everywhere (files above 4 GiB work); a negative
//    offset is refused with kErrPosition. A null offset pointer means the
//    reference's current position (its mark), which every read, write and append
//    moves to the end of the bytes it transferred.
//  - Counts are in-out: the bytes asked for, then the bytes moved. A synchronous
//    read that meets the end of file answers kErrEOF (-39) with the short count.
//
// Asynchronous requests (a KQParamBlock is given)
//  - The call answers kStatusPending (1) when the request is queued; ioResult is
//    then 1 until the request ends. Its completion procedure (if any) is called
//    exactly once, on a host I/O thread, with ioResult and ioActCount final. The
//    file layer touches the block no more after that call (or, without a
//    completion, after storing ioResult), so the completion may free it.
//  - A negative answer means the request was refused: ioResult holds the same
//    status and the completion is never called.
//  - Requests wait in one unbounded list (entries are allocated per request;
//    kErrMemFull when that fails) served by kKQIOThreadCount threads started on
//    the first asynchronous request. Requests on one reference run one at a time
//    in the order they were made, so a completion may chain the next read and
//    know it follows; reads flagged kKQReadConcurrent may run beside others. No
//    thread is woken for the first concurrent read a completion makes: the
//    completion's own thread takes it once the completion returns (unless another
//    is free first), so a completion must not wait for that read.
//  - Synchronous calls do not wait for queued requests of the same reference.
//
// Closing
//  - KQClose of the last open of a reference makes the number invalid at once,
//    completes the reference's requests that have not started with
//    kErrFileNotOpen (-38) on an I/O thread, and waits until every request of the
//    reference has finished and its completion has returned; only then is the
//    descriptor closed and the call returns. A completion may close its own
//    reference (the wait then skips the request running it). Do not call KQClose
//    while holding a lock that a completion of the same reference takes.
#pragma once

#include <atomic>
#include <string>

#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"

// Open permissions.
inline constexpr SInt8 kKQPermCurrent = 0;  // read-write when allowed, else read only
inline constexpr SInt8 kKQPermRead = 1;
inline constexpr SInt8 kKQPermWrite = 2;  // writes; reads are allowed too
inline constexpr SInt8 kKQPermReadWrite = 3;
inline constexpr SInt8 kKQPermReadWriteShared = 4;  // same as read-write here

// KQOpenWithFlags flags.
inline constexpr UInt32 kKQOpenQuiet = 1;      // never ask the user (always so here)
inline constexpr UInt32 kKQOpenCreate = 2;     // create the file when it is missing
inline constexpr UInt32 kKQOpenExclusive = 4;  // with kKQOpenCreate: kErrDuplicateName when it exists

// Read flags.
inline constexpr UInt32 kKQReadNoCache = 1;     // the bytes will not be read again soon
inline constexpr UInt32 kKQReadConcurrent = 2;  // may run beside other requests on the file

inline constexpr int kKQMaxOpenFiles = 256;  // distinct references open at once
inline constexpr int kKQIOThreadCount = 4;

struct KQParamBlock;
using KQCompletionProcPtr = void (*)(KQParamBlock* pb);

// The asynchronous request block. The caller owns it and keeps it and the
// buffer alive until its completion has been called (without a completion:
// until ioResult is no longer kStatusPending). The file layer fills the request
// fields from the call's arguments and reads the completion when the request is
// made. Zeroed memory is a valid empty block; blocks are not copied.
struct KQParamBlock {
    void* qLink;                       // free for the caller's own queues
    std::atomic<VYStatus> ioResult;       // kStatusPending while in flight, then the status
    KQCompletionProcPtr ioCompletion;  // called once on an I/O thread; may be null
    SInt16 ioRefNum;                   // the reference
    Ptr ioBuffer;
    SInt64 ioPosOffset;   // file offset of the request
    UInt32 ioReqCount;    // bytes asked for
    UInt32 ioActCount;    // bytes moved
    UInt32 ioFlags;       // the call's read flags
    RefConType ioRefCon;  // for the caller
};

// The status of a request (an acquire load: once it is not kStatusPending, the
// block's other fields and the buffer hold the request's outcome).
VYStatus KQGetResult(const KQParamBlock* pb);

// Opens a regular file by its path (anything else answers kErrNotADirectory,
// the "not a file" code).
VYStatus KQOpenPath(const char* path, SInt8 permission, SInt16* refNum, UInt32 flags = 0);
// Opens the file an alias names, relative to fromFile when given (or null). The
// alias record is not rewritten. kErrParam for a null alias, the alias manager's
// status for a broken record, kErrFileNotFound when the target does not exist.
VYStatus KQOpen(AliasHandle alias, SInt8 permission, SInt16* refNum, const FSRef* fromFile);
// The same with open flags; targetSpec, when given, names the file instead of the
// alias (the caller knows exactly which file it means). outRef, when given,
// receives the reference of the file opened. With kKQOpenCreate a missing target
// is created in the folder the alias or FSSpec names.
VYStatus KQOpenWithFlags(AliasHandle alias, SInt8 permission, SInt16* refNum, const FSRef* fromFile,
                      const FSSpec* targetSpec, FSRef* outRef, UInt32 flags);

VYStatus KQRead64WithFlags(SInt16 refNum, UInt32* count, void* buffer, const SInt64* offset, KQParamBlock* pb,
                        UInt32 flags);
// An asynchronous read of one range into several buffers, filled in turn (the
// range is the pieces' total size). The pieces are read when the request runs:
// the caller keeps the list and its buffers alive until the completion.
struct KQScatter {
    void* buffer;
    UInt32 count;
};
VYStatus KQReadScatter64(SInt16 refNum, const KQScatter* pieces, int pieceCount, const SInt64* offset,
                      KQParamBlock* pb, UInt32 flags);
// The same, done now on the calling thread; actual receives the bytes read (fewer
// than the pieces' total, with kErrEOF, when the file ends first).
VYStatus KQReadScatterSync64(SInt16 refNum, const KQScatter* pieces, int pieceCount, SInt64 offset, UInt32 flags,
                          UInt32* actual);
VYStatus KQWrite64(SInt16 refNum, UInt32* count, const void* buffer, const SInt64* offset,
                KQParamBlock* pb = nullptr);
// Appends at the end of file; the offset the bytes went to is returned. The
// 32-bit form refuses (kErrValueTooLargeFor32, nothing written) when that offset
// needs more than 32 bits. Appends through one reference never interleave.
VYStatus KQAppend(SInt16 refNum, UInt32* count, const void* buffer, UInt32* fileOffset);
VYStatus KQAppend64(SInt16 refNum, UInt32* count, const void* buffer, SInt64* fileOffset);
VYStatus KQGetEOF64(SInt16 refNum, SInt64* eof);
VYStatus KQSetEOF64(SInt16 refNum, SInt64 eof);
VYStatus KQGetPosition(SInt16 refNum, SInt64* position);
VYStatus KQSetPosition(SInt16 refNum, SInt64 position);
VYStatus KQFlush(SInt16 refNum);  // data and size reach the disk; nothing to do for read-only
VYStatus KQClose(SInt16 refNum);

// What the file manager needs to know of an open reference.
struct KQFileInfo {
    int fd;            // valid until the reference is closed
    SInt8 permission;  // as opened (kKQPermCurrent resolved to what was granted)
    bool writable;
    int openCount;      // opens sharing this reference
    UInt64 device;      // st_dev
    UInt64 fileNumber;  // st_ino
    std::string path;   // as given to the open
};
VYStatus KQGetFileInfo(SInt16 refNum, KQFileInfo* info);
// The descriptor under an open reference (valid until it is closed) and where the fork's bytes
// start in it: 0 here, where every fork is a file of its own. For callers that take a file's size
// from the system itself (fstat) when the end of file they know falls short.
VYStatus GetForkPhysicalInfo(SInt16 refNum, int* descriptor, SInt64* forkStart);

// Transfers actually issued to the system (each pread/pwrite call and the bytes
// it moved), for the whole process and per reference, so that tests and tools
// can see what reaches the disk.
struct KQIOCounters {
    UInt64 readCalls;
    UInt64 bytesRead;
    UInt64 writeCalls;
    UInt64 bytesWritten;
};
KQIOCounters KQGetIOCounters();
VYStatus KQGetFileIOCounters(SInt16 refNum, KQIOCounters* counters);
