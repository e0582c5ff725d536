// The read scheduler's records, shared by its client side, its thread and its file
// registry. Only the scheduler's own sources (and its tests) include this.
//
// Ownership: client threads touch the incoming list (under the intake mutex), their
// client's semaphore, busy and closed flags and the atomic outstanding-reads count.
// The host's read completions touch a request's status, parts done and state, a
// piece's status and state, the completed and outstanding counts, and signal the
// wake semaphore; all of these are atomics. Everything else belongs to the thread.
// RSGetEOF, the one client call that looks at the registry, reads a client's file
// and its reference under the registry lock, which the thread takes whenever it
// changes either.
#pragma once

#include <atomic>
#include <mutex>

#include "datahandlers/readscheduler/read_scheduler.h"
#include "host/files/file_layer.h"
#include "host/threads/threads.h"

// ---- Doubly linked lists -----------------------------------------------------------
// An element links through its own previous and next, so it is in one list at a time.

template <typename T>
struct RSList {
    T* head = nullptr;
    T* tail = nullptr;
    UInt32 count = 0;
};

template <typename T>
void RSListAppend(RSList<T>& list, T* element) {
    element->next = nullptr;
    element->previous = list.tail;
    if (list.tail)
        list.tail->next = element;
    else
        list.head = element;
    list.tail = element;
    ++list.count;
}

template <typename T>
void RSListPrepend(RSList<T>& list, T* element) {
    element->previous = nullptr;
    element->next = list.head;
    if (list.head)
        list.head->previous = element;
    else
        list.tail = element;
    list.head = element;
    ++list.count;
}

template <typename T>
void RSListInsertAfter(RSList<T>& list, T* element, T* after) {
    if (!after) return RSListPrepend(list, element);
    element->previous = after;
    element->next = after->next;
    if (after->next)
        after->next->previous = element;
    else
        list.tail = element;
    after->next = element;
    ++list.count;
}

template <typename T>
void RSListInsertBefore(RSList<T>& list, T* element, T* before) {
    if (!before) return RSListAppend(list, element);
    element->next = before;
    element->previous = before->previous;
    if (before->previous)
        before->previous->next = element;
    else
        list.head = element;
    before->previous = element;
    ++list.count;
}

template <typename T>
void RSListUnlink(RSList<T>& list, T* element) {
    if (element->previous)
        element->previous->next = element->next;
    else
        list.head = element->next;
    if (element->next)
        element->next->previous = element->previous;
    else
        list.tail = element->previous;
    element->previous = nullptr;
    element->next = nullptr;
    --list.count;
}

// ---- Records -------------------------------------------------------------------------

struct RSFile;
struct AligningPiece;
struct ReadSchedulerRequest;
struct VYKQReadBlock;

using VYKQCompletionProcPtr = void (*)(VYKQReadBlock* block, RefConType refcon, VYStatus result);
using VYKQCompletionUPP = VYKQCompletionProcPtr;

// The host file layer's asynchronous block with what the scheduler keeps beside it.
// The host block's refcon leads back to this record.
struct VYKQReadBlock {
    KQParamBlock pb;
    VYKQCompletionUPP completion;  // called as completion(block, refcon, result)
    RefConType refcon;             // the request that issued the read
    Ptr buffer;
    SInt64 offset;
    UInt32 length;  // 0: no read
    RSFile* file;
    AligningPiece* piece;  // the piece read into, or null for a middle read
};

// Clears a block for its next read (the host block holds an atomic, so blocks are
// never copied).
inline void ResetVYKQReadBlock(VYKQReadBlock* block) {
    block->pb.qLink = nullptr;
    block->pb.ioResult.store(0, std::memory_order_relaxed);
    block->pb.ioCompletion = nullptr;
    block->pb.ioRefNum = 0;
    block->pb.ioBuffer = nullptr;
    block->pb.ioPosOffset = 0;
    block->pb.ioReqCount = 0;
    block->pb.ioActCount = 0;
    block->pb.ioFlags = 0;
    block->pb.ioRefCon = 0;
    block->completion = nullptr;
    block->refcon = 0;
    block->buffer = nullptr;
    block->offset = 0;
    block->length = 0;
    block->file = nullptr;
    block->piece = nullptr;
}

// Piece states.
inline constexpr UInt32 kPieceNotRead = 1;
inline constexpr UInt32 kPieceBeingRead = 2;
inline constexpr UInt32 kPieceRead = 3;

struct AligningPiece {
    SInt64 start;  // a multiple of the piece size
    SInt64 end;    // at most start + piece size; may stop at the end of file
    Ptr buffer;    // one piece size of bytes
    VYKQReadBlock readBlock;
    std::atomic<SInt32> status;
    UInt32 users;  // requests that refer to the piece
    std::atomic<UInt32> state;
    AligningPiece* previous;
    AligningPiece* next;
};

struct RSClient {
    std::atomic<UInt32> outstandingReads;  // posted and not yet delivered
    AliasHandle alias;                     // the client's own copy
    SInt16 fileReference;                  // as opened on the client's thread
    RSFile* file;                          // registry record; changed under the registry lock
    RSClient* previous;
    RSClient* next;
    std::atomic<UInt32> busy;  // set by the client before it waits; cleared by the thread before it signals
    bool disposeWhenIdle;
    UInt32 waitCount;   // requests counted for the current finish, cancel or close
    SInt32 openStatus;  // of an open performed on the thread
    TSSemaphore semaphore;
    bool semaphoreCreated;
    std::atomic<UInt32> closed;  // set by the thread once it is done with the close
};

struct RSFile {
    UInt32 clientCount;
    AliasHandle alias;             // copy of the first client's, to reopen the file
    SInt64 endOfFile;              // last known
    RSList<AligningPiece> pieces;  // most recently used first
    RSList<RSClient> clients;
    RSFile* previous;
    RSFile* next;
    SInt16 fileReference;  // 0 while closed; changed under the registry lock
};

// Request kinds.
inline constexpr UInt32 kRSKindRead = 0;
inline constexpr UInt32 kRSKindFinish = 2;
inline constexpr UInt32 kRSKindCancel = 3;
inline constexpr UInt32 kRSKindClose = 4;
inline constexpr UInt32 kRSKindOpen = 5;
inline constexpr UInt32 kRSKindRegister = 6;
inline constexpr UInt32 kRSKindReschedule = 7;

// Request states.
inline constexpr UInt32 kRSStateScheduled = 1;
inline constexpr UInt32 kRSStateIssued = 2;
inline constexpr UInt32 kRSStateDone = 3;
inline constexpr UInt32 kRSStateCancelled = 4;

struct ReadSchedulerRequest {
    UInt32 kind;
    RSClient* client;
    SInt64 offset;
    SInt64 size;     // for a reschedule, the entry count
    SInt64 pastEnd;  // bytes beyond the end of file, cut from size
    void* buffer;    // destination; identifies the read; for a reschedule, the entry array
    ReadSchedulerCompletionProc completion;
    RefConType refcon;
    UInt32 flags;
    UInt64 deadline;   // 0 = none
    UInt64 issueTime;  // deadline minus the lead time; 0 without a deadline
    VYKQReadBlock middleRead;
    std::atomic<SInt32> status;  // first nonzero status of any part
    UInt32 parts;                // set before any part is issued
    std::atomic<UInt32> partsDone;
    ReadSchedulerRequest* previous;
    ReadSchedulerRequest* next;
    RSList<ReadSchedulerRequest> companions;  // flat: a companion carries none of its own
    std::atomic<UInt32> state;
    SInt64 alignedStart;
    SInt64 alignedEnd;
    SInt64 headStart;
    SInt64 tailStart;
    UInt32 headLength;
    UInt32 tailLength;
    AligningPiece* headPiece;
    AligningPiece* tailPiece;
    bool counted;
    bool waitingForHeadPiece;
    bool waitingForTailPiece;
};

// Thread creation arguments, passed to the host as they are.
inline constexpr UInt32 kRSThreadPolicy = 0x10002;
inline constexpr UInt32 kRSThreadPriority = 1;
// Gestalt 'fs  ' bit: positioned reads of one file may run at once.
inline constexpr SInt32 kRSFileSystemConcurrentReads = 0x20000;
// Alias matching rules for finding a closed file's size.
inline constexpr UInt32 kRSMatchAliasRules = 0x503;

struct RSCounters {
    std::atomic<UInt64> requestsIssued{0};
    std::atomic<UInt64> hostReads{0};
    std::atomic<UInt64> companionsServed{0};
    std::atomic<UInt64> filesClosedForRoom{0};
    std::atomic<UInt32> peakOutstanding{0};
    std::atomic<UInt32> pending{0};
    std::atomic<UInt32> openFiles{0};
};

struct ReadScheduler {
    TSSemaphore wakeSemaphore;
    TSThread thread;
    VYMLMutex intakeMutex;
    RSList<ReadSchedulerRequest> incoming;
    RSList<ReadSchedulerRequest> working;
    RSList<ReadSchedulerRequest> pending;
    RSList<ReadSchedulerRequest> inFlight;
    std::atomic<UInt32> completedCount;
    std::atomic<UInt32> outstandingCount;
    UInt32 openFileCount;
    UInt32 openFileLimit;
    RSList<RSFile> registry;  // most recently used at the head
    UInt64 leadTime;
    UInt64 wakeMargin;
    UInt64 earlyIssueWindow;
    UInt64 aligningPieceSize;
    bool useAligningPieces;
    bool concurrentReadsAllowed;
    UInt32 outstandingLimit;  // 0 = no limit
    RSFile* lastFile;         // file of the most recent read the host accepted

    std::atomic<UInt32> incomingCount;  // lets the thread look at the incoming list without the mutex
    std::mutex registryLock;            // client->file and file->fileReference, for RSGetEOF
    RSCounters counters;
};

inline constexpr UInt32 kRSOpenFileLimit = 100;
inline constexpr UInt64 kRSLeadTime = 400000;
inline constexpr UInt64 kRSWakeMargin = 500;
inline constexpr UInt64 kRSEarlyIssueWindow = 800000;
inline constexpr UInt64 kRSAligningPieceSize = 32768;
inline constexpr UInt32 kRSOutstandingLimit = 4;
inline constexpr UInt32 kRSIdleSleepSeconds = 1200000000;

extern std::atomic<ReadScheduler*> sReadScheduler;

// ---- Between the scheduler's sources ----------------------------------------------

// Thread side (read_scheduler_thread.cpp).
void* ReadSchedulerThreadEntryPoint(void* param);
void SDH_VYKQ_IO_Completion(VYKQReadBlock* block, RefConType refcon, VYStatus result);
void SDH_VYKQ_Head_Completion(VYKQReadBlock* block, RefConType refcon, VYStatus result);
void SDH_VYKQ_Tail_Completion(VYKQReadBlock* block, RefConType refcon, VYStatus result);

// File layer wrappers (read_scheduler.cpp).
VYStatus VYKQOpenForRead(AliasHandle alias, SInt8 permission, RSClient* client);
VYStatus VYKQReadAsync(RSFile* file, UInt32 flags, VYKQReadBlock* block);
void vykq_IO_Completion(KQParamBlock* pb);
inline bool VYKQSameFile(const RSFile* a, const RSFile* b) {
    return a == b;
}
VYStatus VYKQGetEOF(RSClient* client, SInt64* endOfFile);
inline VYKQCompletionUPP NewVYKQCompletionUPP(VYKQCompletionProcPtr proc) {
    return proc;
}
inline void DisposeVYKQCompletionUPP(VYKQCompletionUPP) {}
inline void InvokeVYKQCompletionUPP(VYKQReadBlock* block, RefConType refcon, VYStatus result,
                                    VYKQCompletionUPP proc) {
    proc(block, refcon, result);
}

// Registry and pieces (read_scheduler_files.cpp); thread only.
VYStatus AssureFileIsOpen(ReadScheduler* rs, RSClient* client);
void RegisterOpenFile(ReadScheduler* rs, RSClient* client);
bool ReduceOpenFileCount(ReadScheduler* rs);  // true when a file was closed
void DisposeRegisteredFileClient(ReadScheduler* rs, RSClient* client);
AligningPiece* FindAligningPiece(ReadScheduler* rs, RSFile* file, SInt64 start, SInt64 end);
void ReleaseAligningPiece(AligningPiece* piece);
void DisposeAligningPiecesForFile(RSFile* file);
