// The read scheduler: one process-wide thread that performs the file reads of the
// read-scheduler file data handler.
//
// Clients open a file through it, post reads that carry a deadline on the
// Microseconds clock, and get each read's completion called once, on the scheduler
// thread. Between posting and issuing, the scheduler orders pending reads by the
// time they must be issued (400 ms before their deadline; reads without a deadline
// first), keeps at most four reads issued at once, serves a read whose bytes lie
// wholly inside another read of the same file from that read (a companion), and
// reads unaligned heads and tails as whole 32 KiB aligning pieces that it keeps per
// file and shares between reads. At most 100 files are kept open; the least
// recently used idle one is closed to make room (also when the host answers -42).
//
// Guarantees of this implementation:
//  - A read's buffer is written only until its completion has been called. Finish
//    and cancel return only after every read they name has been delivered, so once
//    RSFinish returns (with or without cancel) the scheduler writes no more into
//    those buffers. A cancel stops reads that have not been issued (they complete
//    with kErrReadCancelled and their buffers are left untouched); an issued read is
//    waited for and completes with its real result.
//  - A read that starts at or beyond the end of file completes with kErrEOF and
//    writes nothing. One that ends beyond it delivers the bytes before the end of
//    file, zeroes the rest of the buffer and completes with kErrEOF (unless another
//    error came first), so the whole buffer is always defined.
//  - Completions run on the scheduler thread: they must not call RSFinish or
//    RSCloseForRead (those wait for the thread) and should be brief. They may post
//    new reads.
//  - A client is used by one thread at a time for finish, cancel and close; reads
//    may be posted from any thread.
//  - The scheduler never spins: its thread sleeps on a semaphore until work
//    arrives, a read completes or the next pending read falls due.
#pragma once

#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/files/file_layer.h"

struct RSClient;

// Called once per read, on the scheduler thread.
using ReadSchedulerCompletionProc = void (*)(RefConType refcon, VYStatus status);

// Read flags.
inline constexpr UInt32 kRSFlagNeverCombine = 1u << 0;  // never a companion, never carries one
inline constexpr UInt32 kRSFlagReadNoCache = 1u << 1;   // host read flag 1 on the read of the middle
inline constexpr UInt32 kRSFlagUrgentGroup = 1u << 2;   // finishing one pulls the group of its file forward

// One entry of RSReschduleRequests: the read whose buffer this is gets the deadline.
struct RSRescheduleEntry {
    UInt64 deadline;  // Microseconds; 0 = as soon as possible
    void* buffer;
};

// Opens the file the alias names for reading. On success *client is the new client;
// on failure it is null. kErrMemFull when the scheduler or the client cannot be
// made; otherwise the host's open status (kErrTooManyFiles only when no idle file
// could be closed to make room).
VYStatus RSOpenForRead(AliasHandle alias, RSClient** client);
// Posts a read of size bytes at offset into buffer. deadline 0 means none (read as
// soon as possible). kErrParam for no client or no buffer, kErrMemFull when the
// request cannot be allocated; otherwise 0 and the completion will be called.
VYStatus RSRequest(RSClient* client, SInt64 offset, UInt32 size, void* buffer,
                ReadSchedulerCompletionProc completion, RefConType refcon, UInt64 deadline, UInt32 flags);
// Finishes (pulls forward) or cancels the read whose buffer this is, or all the
// client's reads for a null buffer, and waits until they have been delivered.
VYStatus RSFinish(RSClient* client, void* buffer, Boolean cancel);
// Gives pending reads new deadlines. The entries are copied; the caller keeps its
// array. Reads already issued are not affected.
VYStatus RSReschduleRequests(RSClient* client, UInt32 count, const RSRescheduleEntry* entries);
// Cancels the client's reads that have not been issued, waits for the issued ones,
// and frees the client. kErrParam for no client; kErrMemFull when the close cannot
// be posted (the client then stays usable).
VYStatus RSCloseForRead(RSClient* client);
// The file's logical end of file.
VYStatus RSGetEOF(RSClient* client, SInt64* endOfFile);

// The buffer a caller needs to receive the read (offset, size) as whole aligning
// pieces, and where the wanted bytes start in it.
void RSComputeBufferSpecs(SInt64 offset, UInt32 size, SInt64* bufferSize, SInt64* dataOffset);
UInt32 AligningPieceSize();
// Returns the piece size. headSkip = offset mod piece; alignedStart = offset - headSkip;
// tailLength and alignedEnd describe the last piece the range touches.
UInt32 CalculateAlignedOffsets(SInt64 offset, SInt64 size, UInt32* headSkip, UInt32* tailLength,
                               SInt64* alignedStart, SInt64* alignedEnd);

// ---- Instrumentation -------------------------------------------------------------

struct RSStatistics {
    UInt64 requestsIssued;      // reads issued (companions not counted)
    UInt64 hostReads;           // host reads accepted (head and tail pieces, middles)
    UInt64 companionsServed;    // reads delivered from another read's bytes
    UInt64 filesClosedForRoom;  // idle files closed to stay under the limit or after -42
    UInt32 outstanding;         // reads issued and not complete
    UInt32 peakOutstanding;     // highest outstanding since the last reset
    UInt32 pending;             // reads scheduled and not issued (top level), as the thread last saw them
    UInt32 incoming;            // requests posted and not yet taken in by the thread
    UInt32 openFiles;           // files of the registry that are open
};
// All zero before the scheduler exists.
void RSGetStatistics(RSStatistics* statistics);
void RSResetPeakOutstanding();

// For tests: every host read the scheduler issues goes through the hook instead of
// KQRead64WithFlags (same arguments, same answers). The hook may hold a read and
// pass it to KQRead64WithFlags later. Null restores the direct call.
using RSHostReadHook = VYStatus (*)(SInt16 refNum, UInt32* count, void* buffer, const SInt64* offset,
                                 KQParamBlock* pb, UInt32 flags);
void RSSetHostReadHook(RSHostReadHook hook);
