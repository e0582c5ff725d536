// The scheduled file data handler's records, shared by its component frame
// (scheduled_file_dh.cpp) and its read engine (sdh_reads.cpp).
//
// Locks, outermost first:
//  - gSDHState.lock: recursive; every client call holds it for its whole run.
//  - SDHFileCache::queueLock: recursive; guards everything of one file record that
//    the host's I/O thread touches too (sections, the queue, its records, the
//    read-ahead bookkeeping). The I/O thread takes only this lock (try-grab), never
//    the global one, and client completion procedures never run under it.
//  - ScheduleRec::lock is kept for callers of the record but all record fields
//    live under the queue lock.
// Each asynchronous read-ahead of a file holds one read slot, owned by the slot's
// `busy` flag from issue until its completion has finished (a completion that
// chains the next read keeps its slot). A client that needs the file quiet counts
// itself in `waiters` (so no new read-ahead starts) and waits for every slot to
// drop busy. The process-wide file-list lock (SDHLinkFileCache) lets a completion
// look at other files' queues to serve the earliest need of all files first.
#pragma once

#include "datahandlers/util/data_ref_extensions.h"
#include "datahandlers/util/file_dataref_ops.h"

#include <pthread.h>

#include <atomic>

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/files/aliases.h"
#include "host/files/file_layer.h"
#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

inline constexpr int kSDHMaxSections = 32;
inline constexpr SInt32 kSDHNever = 0x7FFFFFFF;
inline constexpr SInt32 kSDHNoDeadline = 0x7FFFFFFE;
inline constexpr SInt64 kSDHNoPosition = -1;
inline constexpr SInt64 kSDHEmptyOffset = -65537;
inline constexpr int kSDHMaxOpenFiles = 100;
inline constexpr SInt32 kSDHReadAheadWindowMs = 875;
inline constexpr SInt32 kSDHDefaultCacheBudget = 0x500000;
inline constexpr int kSDHKeptFreeRecs = 6;
// Read-aheads in flight at once, over all files: one per host I/O thread, so that
// a file played from start to end keeps every thread copying while the client
// takes the bytes already read.
inline constexpr int kSDHReadsInFlight = 4;
// One direct read-ahead covers a run of queued reads that follow each other in the
// file, read straight into their buffers: at most this many reads and bytes.
inline constexpr int kSDHMaxRun = 32;
inline constexpr SInt64 kSDHRunBytes = 1 << 20;
// A second read-ahead for a file runs beside the first only for a run this long;
// shorter ones wait to join the run the first read's completion starts.
inline constexpr SInt64 kSDHParallelRunBytes = 256 << 10;

struct SDHFileCache;
struct ScheduledKFSDataHGlobals;

struct CacheSection {
    SInt64 start;
    SInt64 end;  // start + sectionSize, or less when the file ended inside the section
    SInt32 stamp;
    SInt64 unreadStart;
    SInt64 unreadEnd;
    UInt8 free;
    UInt8 filling;
    UInt8 readInside;
};

struct ScheduleRec {
    ComponentInstance owner;
    DataHCompletionUPP completion;
    Ptr buffer;
    Ptr writePtr;  // null once delivered
    SInt64 timeValue;
    SInt32 needTime;
    SInt32 adjustedNeedTime;
    TimeRecord timeRecord;
    RefConType refCon;
    SInt64 startOffset;
    SInt64 offset;
    SInt32 size;
    SInt32 remaining;
    UInt8 done;
    UInt8 completionPending;
    VYMLMutex lock;
    VYStatus error;
    SDHFileCache* file;
    ScheduleRec* prev;
    ScheduleRec* next;
    ScheduledKFSDataHGlobals* ownerGlobals;  // valid while the record is queued
    UInt8 reading;      // bytes are being read into writePtr right now (under the queue lock)
    UInt8 noReadAhead;  // read-ahead met the end of file or an error: read it when due
};

// One read-ahead: the host request and what it is for (under the queue lock).
struct SDHReadSlot {
    KQParamBlock pb;
    SDHFileCache* owner;
    UInt8 inFlight;
    std::atomic<bool> busy;
    SInt32 kind;  // 0 nothing, 1 a cache section, 2 a direct read into the run's buffers
    SInt64 offset;
    SInt32 size;
    ScheduleRec* rec;  // the record it was started for (the first of a run)
    SInt32 section;
    SInt32 runCount;
    ScheduleRec* run[kSDHMaxRun];
    KQScatter pieces[kSDHMaxRun];
    Ptr into;  // where the bytes go
    SInt16 refNum;
    UInt32 flags;  // host read flags
};

struct SDHAsyncRead {
    SDHReadSlot slots[kSDHReadsInFlight];
    VYMLMutex mutex;  // made with the record; the slots' busy flags are atomics
};

struct SDHFileCache {
    // Cache and reads.
    CacheSection sections[kSDHMaxSections];
    SInt32 freeSections;
    SInt64 lowestCached;
    SInt64 highestCached;
    SInt32 nextReadAheadTime;
    ScheduleRec* queueTail;
    ScheduleRec* queueHead;
    ScheduleRec* freeRecs;
    SDHAsyncRead asyncRead;
    UInt8 queueInOffsetOrder;
    UInt8 flushing;
    Ptr cacheBlock;
    SInt64 lastReadEnd;
    SInt32 lastReadTime;
    SInt64 seekHint;
    SInt32 peakBytesPerSecond;
    SInt32 wantedCacheBytes;
    SInt32 cacheBytes;
    SInt32 sectionSize;
    SInt32 sectionMask;
    SInt32 sectionCount;
    std::atomic<bool> deferredCompletions;
    std::atomic<SInt32> taskCheckAt;  // a task call looks at the queue again from this time
    std::atomic<SInt32> waiters;
    SInt32 readAheadInterval;
    UInt8 removeEmpty;
    UInt32 readFlags;  // of the instance that last started read-ahead
    UInt8 dontShare;   // its 'ioio' choice: direct reads are not offered to other records
    // Sharing and identity.
    SInt16 userCount;
    SInt16 refNum;
    FSRef fsRef;
    AliasHandle dataRef;  // not owned
    VYMLMutex queueLock;
    VYMLMutex idleLock;
    Handle idleManagers;  // IdleManager slots
    SInt32 idleCount;
    // Set when every idle manager was last told that no idle time is needed (under idleLock;
    // read without it to skip telling them so again).
    std::atomic<bool> idleToldNever;
    SInt32 bytesPerMs;
    SInt16 noReadAhead;
    SDHFileCache* next;
};

struct SDHSharedState {
    SDHFileCache* fileCaches;
    SDHFileCache fallbackFileCache;
    SInt32 instanceCount;
    ScheduledKFSDataHGlobals* firstInstance;
    ScheduledKFSDataHGlobals* lastInstance;
    SInt32 cacheBudget;
    SInt32 cacheInUse;
    SInt32 openFileCount;
};

struct AsyncReadRec {
    QElem link;  // first: the instance's asyncReadQueue links through it
    KQParamBlock pb;
    Ptr buffer;
    Ptr current;
    UInt32 count;
    SInt64 offset;
    DataHCompletionUPP completion;
    RefConType refCon;
    ScheduledKFSDataHGlobals* owner;
    std::atomic<bool> finished;
    DataHCompletionUPP notify;
    UInt32 fromCache;  // bytes served from the cache before the read was issued
};

struct ScheduledKFSDataHGlobals {
    ComponentInstance self;
    ComponentInstance target;
    TimeBaseCallBack rateCallBack;  // rate changes of the client's time base
    SInt32 clientTimeScale;
    TimeBase clientTimeBase;
    SInt32 initValue;
    SInt32 writeRefNum;
    SInt32 readRefNum;
    AliasHandle dataRef;
    SDHFileCache* fileCache;
    SInt32 hintBytesPerSecond;
    SInt64 hintStart;
    SInt64 hintEnd;
    std::atomic<UInt8> clockRunning;  // set by the rate callback (callback thread)
    std::atomic<UInt8> skipNextReadAhead;
    ScheduledKFSDataHGlobals* next;
    ScheduledKFSDataHGlobals* prev;
    OSType dataRefType;
    UInt32 lastUseTicks;
    QHdr asyncReadQueue;
    SInt64 noPosition;
    SInt64 emptyOffset;
    IdleManager idleManager;
    UInt8 useForkCalls;
    UInt8 dontShareDirectReads;
    std::atomic<SInt16> busyCount;
    UInt32 readFlags;
    pthread_t openingThread;
    ComponentInstance pendingReadAheadFor;
    std::atomic<SInt32> asyncReadsInFlight;
    UInt32 asyncWriteInfo;
    SInt64 writeEnd;
    KQParamBlock writeParams;
    DataHCompletionUPP writeCompletion;
    RefConType writeRefCon;
    Ptr writeData;
    std::atomic<bool> writeInFlight;
    DataHCompletionUPP taskNotifyProc;
    UInt8 haveTargetSpec;
    FSSpec targetSpec;
    // Property 'dhlr'/'eofs': a scheduled read that reaches the end of the file completes with
    // the end-of-file status (set, as the handler starts), or as successful (clear).
    std::atomic<UInt8> eofIsError{1};
    // The extension atoms after the text of a 'url ' reference set here (DataHGetDataRefExtension).
    Handle dataRefExtensions = nullptr;
};

struct SDHGlobalState {
    VYMLMutex lock;
    SDHSharedState* shared;
    // The last "other" reference CompareDataRef resolved (as given and as resolved).
    FileDataRefCompareMemo lastCompared;
};
extern SDHGlobalState gSDHState;

// Milliseconds of the wall clock.
SInt32 SDHNow();

// ---- Read engine (sdh_reads.cpp) ----------------------------------------------------
// The list of file records (st->fileCaches) changes only through these, under the
// global lock and the file-list lock. Unlinking waits until no read-ahead runs on
// the record, so the caller may free it afterwards.
void SDHLinkFileCache(SDHSharedState* st, SDHFileCache* fc);
void SDHUnlinkFileCache(SDHSharedState* st, SDHFileCache* fc);
void SDHResetFileCacheReads(SDHFileCache* fc);
void Allocate_Cache_Data(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, SDHSharedState* st);
void Deallocate_Cache(ScheduledKFSDataHGlobals* g);
void SDHFreeCacheBlock(SDHFileCache* fc);
void waitForLastAsyncReadToFinish(ScheduledKFSDataHGlobals* g);
void SDHDisposeInstanceRecords(ScheduledKFSDataHGlobals* g, SDHFileCache* fc);
void SDHDisposeFreeRecs(SDHFileCache* fc);
void emptyAsyncReadQueue(ScheduledKFSDataHGlobals* g);
void SDHInvalidateFrom(SDHFileCache* fc, SInt64 eof);
// A write of [from, to) at a file whose end was eof: the short tail section (as above) and
// every section holding written bytes are forgotten, so the next read sees the new bytes.
void SDHInvalidateWritten(SDHFileCache* fc, SInt64 eof, SInt64 from, SInt64 to);
VYStatus SetupNextTaskTime(ScheduledKFSDataHGlobals* g, bool now);
SInt32 GetNextTaskTime(ScheduledKFSDataHGlobals* g);
// Tells every idle manager of the file when the handler next needs time (0: now).
void SDHTellIdleManagers(SDHFileCache* fc, SInt32 when);

VYStatus ScheduledKFSDataHGetData(ScheduledKFSDataHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset,
                                         SInt32 size);
VYStatus ScheduledKFSDataHScheduleData(ScheduledKFSDataHGlobals* g, Ptr buffer, SInt32 offset,
                                              SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                              DataHCompletionUPP completion);
VYStatus ScheduledKFSDataHScheduleData64(ScheduledKFSDataHGlobals* g, Ptr buffer, const wide* offset,
                                                SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                                DataHCompletionUPP completion);
VYStatus ScheduledKFSDataHTask(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHFinishData(ScheduledKFSDataHGlobals* g, Ptr buffer, Boolean cancel);
VYStatus ScheduledKFSDataHFlushCache(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHPlaybackHints(ScheduledKFSDataHGlobals* g, SInt32 flags, UInt32 minOffset,
                                               UInt32 maxOffset, SInt32 bytesPerSecond);
VYStatus ScheduledKFSDataHReadAsync(ScheduledKFSDataHGlobals* g, void* buffer, UInt32 size,
                                           const wide* offset, DataHCompletionUPP completion,
                                           RefConType refCon);
VYStatus ScheduledKFSDataHPollRead(ScheduledKFSDataHGlobals* g, void* buffer, UInt32* soFar);

// Arms the rate callback on the client's time base (once per instance).
void SDHWatchClientRate(ScheduledKFSDataHGlobals* g, TimeBase tb);

// ---- The routines of the selector table (sdh_files.cpp) ----

VYStatus ScheduledKFSDataHOpenForRead(ScheduledKFSDataHGlobals* g);  // also used by the read engine
// The same for a caller that holds the global lock already.
VYStatus SDHOpenForReadLocked(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHOpen(ScheduledKFSDataHGlobals* g, ComponentInstance self);
VYStatus ScheduledKFSDataHClose(ScheduledKFSDataHGlobals* g, ComponentInstance self);
VYStatus ScheduledKFSDataHVersion(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHGetComponentPropertyInfo(ScheduledKFSDataHGlobals* g, OSType propClass,
                                                          OSType propID, OSType* outType, ByteCount* outSize,
                                                          UInt32* outFlags);
VYStatus ScheduledKFSDataHGetComponentProperty(ScheduledKFSDataHGlobals* g, OSType propClass,
                                                      OSType propID, ByteCount bufferSize, void* value,
                                                      ByteCount* outSize);
VYStatus ScheduledKFSDataHSetComponentProperty(ScheduledKFSDataHGlobals* g, OSType propClass,
                                                      OSType propID, ByteCount size, const void* value);
VYStatus ScheduledKFSDataHInit(ScheduledKFSDataHGlobals* g, SInt32 value, Handle alias, OSType type);
VYStatus ScheduledKFSDataHPutData(ScheduledKFSDataHGlobals* g, Handle h, SInt32 hOffset,
                                         SInt32* offset, SInt32 size);
VYStatus ScheduledKFSDataHFlushData(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHOpenForWrite(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHCloseForWrite(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHCloseForRead(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHSetDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef);
VYStatus ScheduledKFSDataHGetDataRef(ScheduledKFSDataHGlobals* g, Handle* dataRef);
VYStatus ScheduledKFSDataHCompareDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef, Boolean* equal);
VYStatus ScheduledKFSDataHGetFileSize(ScheduledKFSDataHGlobals* g, SInt32* size);
VYStatus ScheduledKFSDataHCanUseDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef, SInt32* flags);
VYStatus ScheduledKFSDataHGetVolumeList(ScheduledKFSDataHGlobals* g, Handle* list);
VYStatus ScheduledKFSDataHWrite(ScheduledKFSDataHGlobals* g, Ptr data, SInt32 offset, SInt32 size,
                                       DataHCompletionUPP completion, RefConType refCon);
VYStatus ScheduledKFSDataHSetFileSize(ScheduledKFSDataHGlobals* g, SInt32 size);
VYStatus ScheduledKFSDataHCreateFile(ScheduledKFSDataHGlobals* g, OSType creator,
                                            Boolean deleteCurrent);
VYStatus ScheduledKFSDataHSetCacheSizeLimit(ScheduledKFSDataHGlobals* g, Size limit);
VYStatus ScheduledKFSDataHGetCacheSizeLimit(ScheduledKFSDataHGlobals* g, Size* limit);
VYStatus ScheduledKFSDataHGetFileName(ScheduledKFSDataHGlobals* g, StringPtr name);
VYStatus ScheduledKFSDataHGetOrvaneOSFileType(ScheduledKFSDataHGlobals* g, OSType* fileType);
VYStatus ScheduledKFSDataHGetMIMEType(ScheduledKFSDataHGlobals* g, StringPtr mimeType);
VYStatus ScheduledKFSDataHSetDataRefWithAnchor(ScheduledKFSDataHGlobals* g, Handle anchor, OSType type,
                                                      Handle dataRef);
VYStatus ScheduledKFSDataHSetOrvaneOSFileType(ScheduledKFSDataHGlobals* g, OSType fileType);
VYStatus ScheduledKFSDataHSetTimeBase(ScheduledKFSDataHGlobals* g, TimeBase tb);
VYStatus ScheduledKFSDataHGetInfoFlags(ScheduledKFSDataHGlobals* g, UInt32* flags);
VYStatus ScheduledKFSDataHWrite64(ScheduledKFSDataHGlobals* g, Ptr data, const wide* offset,
                                         SInt32 size, DataHCompletionUPP completion, RefConType refCon);
VYStatus ScheduledKFSDataHGetFileSize64(ScheduledKFSDataHGlobals* g, wide* size);
VYStatus ScheduledKFSDataHSetFileSize64(ScheduledKFSDataHGlobals* g, const wide* size);
VYStatus ScheduledKFSDataHAppend64(ScheduledKFSDataHGlobals* g, void* data, wide* fileOffset,
                                          UInt32 size);
VYStatus ScheduledKFSDataHGetDataRefAsType(ScheduledKFSDataHGlobals* g, OSType type, Handle* dataRef);
VYStatus ScheduledKFSDataHGetDataRefExtension(ScheduledKFSDataHGlobals* g, Handle* extension, OSType idType);
VYStatus ScheduledKFSDataHSetInfo(ScheduledKFSDataHGlobals* g, OSType what, void* info);
VYStatus ScheduledKFSDataHCreateFileWithFlags(ScheduledKFSDataHGlobals* g, OSType creator,
                                                     Boolean deleteCurrent, UInt32 flags);
VYStatus ScheduledKFSDataHGetInfo(ScheduledKFSDataHGlobals* g, OSType what, void* info);
VYStatus ScheduledKFSDataHSetIdleManager(ScheduledKFSDataHGlobals* g, IdleManager im);
VYStatus ScheduledKFSDataHDeleteFile(ScheduledKFSDataHGlobals* g);
VYStatus ScheduledKFSDataHUseTemporaryDataRef(ScheduledKFSDataHGlobals* g, SInt32 flags);
VYStatus ScheduledKFSDataHGetTemporaryDataRefCapabilities(ScheduledKFSDataHGlobals* g, SInt32* flags);
VYStatus ScheduledKFSDataHRenameFile(ScheduledKFSDataHGlobals* g, Handle newDataRef);
VYStatus ScheduledKFSDataHExchangeFiles(ScheduledKFSDataHGlobals* g, Handle otherDataRef);
VYStatus ScheduledKFSDataHGetFileNameBKString(ScheduledKFSDataHGlobals* g, BKStringRef* name);
