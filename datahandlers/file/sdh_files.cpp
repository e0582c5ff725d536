// The scheduled file data handler's routines: file records and their sharing, data
// references, file operations, information keys and properties. The read engine (cache
// sections, the schedule queue, read-ahead) is in sdh_reads.cpp; the selector table and
// the registrations are in scheduled_file_dh.cpp.
#include "datahandlers/file/scheduled_file_dh.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/names/file_utils.h"
#include "datahandlers/file/sdh_internal.h"
#include "datahandlers/util/file_info_keys.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/internet_config.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

// ---------------------------------------------------------------------------------

SDHGlobalState gSDHState;
// Makes the creation of the global lock happen once, even when the first instances are opened on
// several threads together.
static pthread_once_t sThreadInitControl = PTHREAD_ONCE_INIT;
// Lets later Opens skip pthread_once.
static std::atomic<bool> sDidInitSDHState{false};
// Raised at every open for reading, repeated ones included; the reader with the smallest number is
// the first to be closed when too many files are open.
static UInt32 sUseSequence;  // under the global lock

// Milliseconds on the idle manager's time line, worked out from the microsecond counter. The
// function-local static makes the first caller find the offset while others wait.
SInt32 SDHNow() {
    // The wall-clock time base runs at rate 1 on the microsecond counter and never
    // changes, so its offset from the counter is found once (at a millisecond edge);
    // this is called on every read and completion, from several threads.
    static const SInt64 offsetUs = [] {
        const SInt64 first = VYIdleManagerNow();
        SInt64 wall = first;
        UInt64 us = 0;
        // Spins for about a millisecond, until the wall time steps. The counter is read just
        // before the step is seen, so the pair is matched to within one turn of the loop. If the
        // wall time steps to 5001 with the counter at 2000000, the offset is 3001000, and a later
        // counter of 2500000 gives 5501.
        while (wall == first) {
            us = Microseconds();
            wall = VYIdleManagerNow();
        }
        return wall * 1000 - static_cast<SInt64>(us);
    }();
    // The sum is made in 64 bits; the cast keeps the low 32 bits of the milliseconds.
    return static_cast<SInt32>((static_cast<SInt64>(Microseconds()) + offsetUs) / 1000);
}

static void InitSchedDataHandlerState() {
    gSDHState.lock = VYMLCreateMutex();
    gSDHState.shared = nullptr;
    // Set last, so a thread that sees true also sees the lock. It is set even if the mutex could
    // not be created, which is why Open and the test functions check the lock itself.
    sDidInitSDHState.store(true);
}

namespace {

// Holds the handler's global lock for one call.
class SDHLock {
  public:
    // The same thread may take this lock again while holding it: Close holds it and calls
    // DataHCloseForRead, whose routine takes it once more. The mutex must therefore allow nesting.
    SDHLock() { VYMLGrabMutex(gSDHState.lock); }
    ~SDHLock() { VYMLReturnMutex(gSDHState.lock); }
    // A copy would release the mutex a second time.
    SDHLock(const SDHLock&) = delete;
    SDHLock& operator=(const SDHLock&) = delete;
};

// Valid only under the global lock. The state exists as long as an instance is counted, so
// routines of an open instance use the result without a null check.
SDHSharedState* Shared() {
    return gSDHState.shared;
}

void InitFallbackFileCache(SDHFileCache* fc) {
    fc->noReadAhead = 2;
    fc->userCount = 0;
    fc->cacheBlock = nullptr;
    fc->cacheBytes = 0;
    fc->queueHead = fc->queueTail = nullptr;
    fc->queueInOffsetOrder = 1;
    fc->lastReadEnd = 0;
    fc->flushing = 0;
    // The fallback record is part of the shared state and is used again and again, so mutexes from
    // an earlier use are kept. FreeSharedStateIfUnused destroys them.
    if (!fc->queueLock) fc->queueLock = VYMLCreateMutex();
    if (!fc->idleLock) fc->idleLock = VYMLCreateMutex();
    if (!fc->asyncRead.mutex) fc->asyncRead.mutex = VYMLCreateMutex();
    SDHResetFileCacheReads(fc);
}
}  // namespace

VYStatus ScheduledKFSDataHOpen(ScheduledKFSDataHGlobals*, ComponentInstance self) {
    if (!sDidInitSDHState.load()) pthread_once(&sThreadInitControl, InitSchedDataHandlerState);
    // The lock is created once only; if that failed, every later Open fails here too.
    if (!gSDHState.lock) return kErrMemFull;
    SDHLock lock;
    // The first instance creates the shared state, and the last Close frees it. A later Open then
    // starts again with the default cache budget.
    if (!gSDHState.shared) {
        auto* st = new (std::nothrow) SDHSharedState{};
        if (!st) return kErrMemFullOpeningFile;
        st->cacheBudget = kSDHDefaultCacheBudget;
        st->cacheInUse = 0;
        gSDHState.shared = st;
    }
    SDHSharedState* st = gSDHState.shared;
    // Counted before the globals are made. If that fails, Close runs with a null storage and takes
    // the count back, so this line and the null branch of Close belong together.
    ++st->instanceCount;
    ScheduledKFSDataHGlobals* g = nullptr;
    if (NewComponentGlobals(self, &g) != kErrNone)
        return kErrMemFullOpeningFile;  // Close runs with a null storage and uncounts the instance
    g->self = self;
    g->target = self;
    g->openingThread = pthread_self();
    ComponentDescription cd{};
    GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
    // The kind of reference is normally the subtype; when registered under another component type,
    // it is taken from the manufacturer field.
    g->dataRefType =
        cd.componentType == kDataHandlerComponentType ? cd.componentSubType : cd.componentManufacturer;
    // Appends the instance to the shared list, which the searches for other readers of a file walk
    // under the global lock.
    g->prev = st->lastInstance;
    if (st->lastInstance) {
        st->lastInstance->next = g;
    } else {
        st->firstInstance = g;
    }
    st->lastInstance = g;
    g->noPosition = kSDHNoPosition;
    g->emptyOffset = kSDHEmptyOffset;
    g->useForkCalls = 1;
    return kErrNone;
}
namespace {

// Called under the global lock after an instance is uncounted; does nothing while others remain.
void FreeSharedStateIfUnused() {
    SDHSharedState* st = gSDHState.shared;
    if (!st || st->instanceCount > 0) return;
    SDHFileCache* fb = &st->fallbackFileCache;
    SDHDisposeFreeRecs(fb);
    VYMLDestroyMutex(fb->queueLock);
    VYMLDestroyMutex(fb->idleLock);
    VYMLDestroyMutex(fb->asyncRead.mutex);
    DisposeHandle(fb->idleManagers);
    delete st;
    gSDHState.shared = nullptr;
    // The memo of the last comparison lives outside the shared state and would otherwise outlast
    // the instances that filled it.
    FileDataRefCompareMemoClear(&gSDHState.lastCompared);
}
}  // namespace

VYStatus ScheduledKFSDataHClose(ScheduledKFSDataHGlobals* g, ComponentInstance self) {
    // Without the lock no Open ever succeeded, so there is nothing to undo.
    if (!gSDHState.lock) return kErrNone;
    SDHLock lock;
    SDHSharedState* st = gSDHState.shared;
    if (!g) {
        // An Open that failed after counting the instance.
        if (st && st->instanceCount > 0) --st->instanceCount;
        FreeSharedStateIfUnused();
        return kErrNone;
    }
    // Waits with the global lock held, so whatever lowers busyCount must be able to do so without
    // that lock.
    while (g->busyCount.load() > 0)
        VYMLYieldCPU();
    if (g->readRefNum) DataHCloseForRead(self);
    if (g->writeRefNum) DataHCloseForWrite(self);
    // SDHCompletion reads this record until it clears the flag, so the record must not be freed
    // before.
    if (g->writeInFlight.load()) {
        while (g->writeInFlight.load())
            VYMLYieldCPUTime(1);
    }
    if (st) {
        --st->instanceCount;
        // Unlinks the instance; where a neighbour is missing, the head or tail of the list moves
        // instead.
        if (g->prev) {
            g->prev->next = g->next;
        } else {
            st->firstInstance = g->next;
        }
        if (g->next) {
            g->next->prev = g->prev;
        } else {
            st->lastInstance = g->prev;
        }
    }
    // Only after the reader is closed: a shared file record may be borrowing this very handle, and
    // closing lends it another reader's.
    DisposeHandle(g->dataRef);
    DisposeHandle(g->dataRefExtensions);
    DisposeComponentGlobals(g, self);
    FreeSharedStateIfUnused();
    return kErrNone;
}

VYStatus ScheduledKFSDataHVersion(ScheduledKFSDataHGlobals*) {
    return static_cast<VYStatus>(kScheduledKFSDataHVersion);
}

VYStatus ScheduledKFSDataHInit(ScheduledKFSDataHGlobals* g, SInt32 value, Handle alias, OSType type) {
    SDHLock lock;
    g->initValue = value;
    // Only an alias is taken, and as a copy, so the caller keeps its own handle. Any other type
    // leaves the current reference alone.
    if (type == FourCC("alis") && alias) {
        DisposeHandle(g->dataRef);
        g->dataRef = FileDataRefCopy(alias);
    }
    return kErrNone;
}
namespace {

// ---- Opening for reading ----------------------------------------------------------

bool AnotherInstanceHolds(ScheduledKFSDataHGlobals* g, SInt32 refNum) {
    for (ScheduledKFSDataHGlobals* i = Shared()->firstInstance; i; i = i->next)
        if (i != g && i->readRefNum == refNum) return true;
    return false;
}

// Closes the reader used longest ago, leaving out g itself, and returns false if there is none.
// The victim keeps its data reference, so SDHOpenForReadLocked can open it again. The number of
// open files drops only if no other instance reads the victim's file.
bool CloseLeastRecentlyUsed(ScheduledKFSDataHGlobals* g) {
    ScheduledKFSDataHGlobals* victim = nullptr;
    for (ScheduledKFSDataHGlobals* i = Shared()->firstInstance; i; i = i->next) {
        if (i == g || !i->readRefNum) continue;
        if (!victim || i->lastUseTicks < victim->lastUseTicks) victim = i;
    }
    if (!victim) return false;
    ScheduledKFSDataHCloseForRead(victim);
    return true;
}

// The handle holds an array of idleCount managers, guarded by idleLock. A manager already present
// is not added twice, and if the handle cannot grow the list stays as it was.
void AddIdleManager(SDHFileCache* fc, IdleManager im) {
    if (!im) return;
    VYMLGrabMutex(fc->idleLock);
    auto* slots = fc->idleManagers ? reinterpret_cast<IdleManager*>(*fc->idleManagers) : nullptr;
    bool present = false;
    for (SInt32 i = 0; i < fc->idleCount; ++i)
        present = present || slots[i] == im;
    if (!present) {
        if (!fc->idleManagers) fc->idleManagers = NewHandle(0);
        if (fc->idleManagers &&
            VYSetHandleSize(fc->idleManagers, static_cast<Size>((fc->idleCount + 1) * sizeof(IdleManager))) ==
                kErrNone) {
            // The handle is dereferenced again because resizing may have moved the block, which
            // leaves slots pointing at the old place.
            reinterpret_cast<IdleManager*>(*fc->idleManagers)[fc->idleCount++] = im;
            fc->idleToldNever.store(false);  // the new one has been told nothing
        }
    }
    VYMLReturnMutex(fc->idleLock);
}

void RemoveIdleManager(SDHFileCache* fc, IdleManager im) {
    if (!im || !fc->idleManagers) return;
    VYMLGrabMutex(fc->idleLock);
    auto* slots = reinterpret_cast<IdleManager*>(*fc->idleManagers);
    for (SInt32 i = 0; i < fc->idleCount; ++i) {
        if (slots[i] != im) continue;
        // The last entry fills the gap, so the order is not kept: removing A from A, B, C leaves
        // C, B.
        slots[i] = slots[--fc->idleCount];
        break;
    }
    if (fc->idleCount == 0) {
        DisposeHandle(fc->idleManagers);
        fc->idleManagers = nullptr;
    }
    VYMLReturnMutex(fc->idleLock);
}

}  // namespace

VYStatus ScheduledKFSDataHOpenForRead(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    return SDHOpenForReadLocked(g);
}

// The caller must hold the global lock. Opens the file and ties the instance to the one cache
// record that all readers of that file share.
VYStatus SDHOpenForReadLocked(ScheduledKFSDataHGlobals* g) {
    // Opening again is allowed and only marks the file as recently used.
    if (g->readRefNum) {
        g->lastUseTicks = ++sUseSequence;
        return kErrNone;
    }
    if (!g->dataRef) return kErrDataNoDataRef;
    SDHSharedState* st = Shared();
    // Recency is a use sequence rather than ticks so that opens within one tick
    // still order exactly.
    g->lastUseTicks = ++sUseSequence;
    SInt16 ref = 0;
    FSRef fsRef{};
    VYStatus err = kErrNone;
    // The second attempt is made only when the first met too many open files and another reader
    // could be closed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        err = KQOpenWithFlags(g->dataRef, kKQPermRead, &ref, nullptr,
                              g->haveTargetSpec ? &g->targetSpec : nullptr, &fsRef, kKQOpenQuiet);
        if (err == kErrNone) {
            if (!AnotherInstanceHolds(g, ref)) ++st->openFileCount;
            g->readRefNum = ref;  // counted before choosing a victim, so it is never chosen
        }
        // Also reached after a successful open that takes the count over the limit. One reader is
        // then closed and the loop ends with the new file open.
        if (err == kErrTooManyFiles || st->openFileCount > kSDHMaxOpenFiles) {
            const bool closed = CloseLeastRecentlyUsed(g);
            if (err == kErrTooManyFiles && closed) continue;
        }
        break;
    }
    if (err != kErrNone) return err;

    SDHFileCache* fc = nullptr;
    for (SDHFileCache* c = st->fileCaches; c; c = c->next) {
        // Compares the files themselves, not the aliases, so two different aliases of one file
        // find the same record and its cached sections.
        if (FSCompareFSRefs(&c->fsRef, &fsRef) == kErrNone) {
            fc = c;
            break;
        }
    }
    if (fc) {
        g->fileCache = fc;
        ++fc->userCount;
        Allocate_Cache_Data(g, fc, st);
        // Borrowed, not copied: the handle stays the property of the instance, and CloseForRead
        // has to replace it when that instance leaves.
        if (!fc->dataRef) fc->dataRef = g->dataRef;
    } else {
        fc = new (std::nothrow) SDHFileCache{};
        if (fc) {
            fc->queueLock = VYMLCreateMutex();
            fc->idleLock = VYMLCreateMutex();
            fc->asyncRead.mutex = VYMLCreateMutex();
            if (!fc->queueLock || !fc->idleLock || !fc->asyncRead.mutex) {
                VYMLDestroyMutex(fc->queueLock);
                VYMLDestroyMutex(fc->idleLock);
                VYMLDestroyMutex(fc->asyncRead.mutex);
                delete fc;
                fc = nullptr;
            }
        }
        if (fc) {
            g->fileCache = fc;
            fc->userCount = 1;
            fc->noReadAhead = 0;
            fc->fsRef = fsRef;
            fc->refNum = ref;
            fc->dataRef = g->dataRef;
            SDHResetFileCacheReads(fc);
            Allocate_Cache_Data(g, fc, st);
            // Linked last, once the record is filled in, because linking makes it reachable from
            // other threads.
            SDHLinkFileCache(st, fc);
        } else {
            // When no record can be made, the fallback in the shared state is used, so the open
            // still succeeds.
            fc = &st->fallbackFileCache;
            InitFallbackFileCache(fc);
            g->fileCache = fc;
            ++fc->userCount;
        }
    }
    {
        // Another reader's read-ahead may be running on this record.
        VYMLGrabMutex(fc->queueLock);
        fc->refNum = ref;
        // 10000 bytes per millisecond is 10 million bytes a second. Each newly opened reader puts
        // this back, also for the readers already sharing the record.
        fc->bytesPerMs = 10000;
        fc->lastReadTime = 0;
        fc->nextReadAheadTime = 0;
        VYMLReturnMutex(fc->queueLock);
    }
    // CloseForRead takes the manager off the file's list but leaves it in the instance, so a
    // reader that was closed to make room gets it back here.
    if (g->idleManager) {
        AddIdleManager(fc, g->idleManager);
        SetupNextTaskTime(g, false);
    }
    return kErrNone;
}

VYStatus ScheduledKFSDataHCloseForRead(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    // Closing a reader that is not open succeeds, so it can be called freely, for instance after
    // the file was closed to make room.
    if (!g->readRefNum) return kErrNone;
    SDHSharedState* st = Shared();
    SDHFileCache* fc = g->fileCache;
    // First, so the callback cannot run into a record that is going away (the
    // dispose waits for a callback that is running).
    DisposeCallBack(g->rateCallBack);
    g->rateCallBack = nullptr;
    // No read-ahead may start on this file (from any thread) until its records are
    // consistent again.
    if (fc) ++fc->waiters;
    // Must come before KQClose: a read still under way uses the reference number.
    waitForLastAsyncReadToFinish(g);
    // Decided while g still has its number; AnotherInstanceHolds leaves g itself out of the
    // search.
    if (!AnotherInstanceHolds(g, g->readRefNum)) --st->openFileCount;
    emptyAsyncReadQueue(g);
    KQClose(static_cast<SInt16>(g->readRefNum));
    g->readRefNum = 0;
    if (!fc) return kErrNone;
    SDHDisposeInstanceRecords(g, fc);
    // The fallback never counts as last, because it is part of the shared state and is neither
    // unlinked nor deleted here.
    const bool last = fc->userCount <= 1 && fc != &st->fallbackFileCache;
    if (last) SDHUnlinkFileCache(st, fc);  // no other thread can reach it after this
    if (g->idleManager) {
        // The manager stays with the instance but is told never to wake for this file, which no
        // longer has work for it.
        RemoveIdleManager(fc, g->idleManager);
        VYIdleManagerSetNextIdleTimeNever(g->idleManager);
    }
    // Ends the hold taken above, and must come before the record can be deleted.
    --fc->waiters;
    --fc->userCount;
    const bool fallback = fc == &st->fallbackFileCache;
    if (fc->userCount <= 0) {
        fc->userCount = 0;
        if (!fallback) {
            fc->refNum = 0;
            fc->dataRef = nullptr;
            // g->fileCache is still set at this point; it is cleared only at the end of the
            // routine.
            Deallocate_Cache(g);
            SDHDisposeFreeRecs(fc);
            VYMLDestroyMutex(fc->queueLock);
            VYMLDestroyMutex(fc->idleLock);
            VYMLDestroyMutex(fc->asyncRead.mutex);
            DisposeHandle(fc->idleManagers);
            delete fc;
        }
    } else {
        // Only a handle borrowed from this instance needs replacing. One that belongs to another
        // reader stays valid.
        if (fc->dataRef == g->dataRef) {
            // The record may outlive this instance's alias: lend it another user's.
            fc->dataRef = nullptr;
            for (ScheduledKFSDataHGlobals* i = st->firstInstance; i; i = i->next)
                if (i != g && i->fileCache == fc) fc->dataRef = i->dataRef;
        }
    }
    g->fileCache = nullptr;
    return kErrNone;
}

// ---- Data references --------------------------------------------------------------

VYStatus ScheduledKFSDataHSetDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef) {
    SDHLock lock;
    g->haveTargetSpec = 0;
    if (!dataRef || GetHandleSize(dataRef) <= 0) {
        DisposeHandle(g->dataRef);
        g->dataRef = nullptr;
        KeepURLDataRefExtensions(g->dataRefType, nullptr, &g->dataRefExtensions);
        return kErrNone;
    }
    AliasHandle copy = nullptr;
    // The alias and the extensions are both made before anything is replaced, so a failure leaves
    // the current reference and an open reader as they were.
    VYStatus err = FileDataRefToAlias(g->dataRefType, dataRef, &copy);
    if (err != kErrNone) return err;
    Handle extensions = nullptr;
    if ((err = KeepURLDataRefExtensions(g->dataRefType, dataRef, &extensions)) != kErrNone) {
        DisposeHandle(copy);
        return err;
    }
    // Before the old alias is disposed of, since closing compares it with the handle the shared
    // record borrows.
    if (g->readRefNum) ScheduledKFSDataHCloseForRead(g);  // the old file's reads are over
    DisposeHandle(g->dataRef);
    g->dataRef = copy;
    DisposeHandle(g->dataRefExtensions);
    g->dataRefExtensions = extensions;
    FSRef found{};
    SInt16 count = 1;
    Boolean needsUpdate = false;
    // The error reports that the reference matches no file now, but the new reference stays set. A
    // caller can still go on to create the file it names.
    if (FSMatchAlias(nullptr, 0x102, g->dataRef, &count, &found, &needsUpdate, nullptr, nullptr) != kErrNone)
        return kErrCouldNotResolveDataRef;
    return kErrNone;
}

VYStatus ScheduledKFSDataHGetDataRef(ScheduledKFSDataHGlobals* g, Handle* dataRef) {
    SDHLock lock;
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    if (!g->dataRef) return kErrDataNoDataRef;
    // The instance keeps an alias whatever the caller passed in; this turns it back into the kind
    // the instance was opened for.
    return FileDataRefAsType(g->dataRef, g->dataRefType, dataRef);
}

VYStatus ScheduledKFSDataHGetDataRefAsType(ScheduledKFSDataHGlobals* g, OSType type, Handle* dataRef) {
    SDHLock lock;
    if (!dataRef) return kErrParam;
    *dataRef = nullptr;
    return FileDataRefAsType(g->dataRef, type, dataRef);
}

VYStatus ScheduledKFSDataHGetDataRefExtension(ScheduledKFSDataHGlobals* g, Handle* extension, OSType idType) {
    SDHLock lock;
    if (!extension) return kErrParam;
    *extension = nullptr;
    // A missing reference gives kErrParam here, not kErrDataNoDataRef as in GetDataRef.
    if (!g->dataRef) return kErrParam;
    return GetKeptDataRefExtension(g->dataRefExtensions, idType, extension);
}

VYStatus ScheduledKFSDataHCompareDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef, Boolean* equal) {
    SDHLock lock;
    // The memo of the last comparison is shared by all instances, so the lock is needed even
    // though g is only read.
    return FileDataRefCompare(g->dataRefType, g->dataRef, dataRef, equal, &gSDHState.lastCompared);
}

VYStatus ScheduledKFSDataHCanUseDataRef(ScheduledKFSDataHGlobals* g, Handle dataRef, SInt32* flags) {
    // Needs no lock: the only field read is dataRefType, which is set once in Open.
    return FileDataRefCanUse(g->dataRefType, dataRef, flags);
}

VYStatus ScheduledKFSDataHSetDataRefWithAnchor(ScheduledKFSDataHGlobals* g, Handle anchor, OSType type,
                                                      Handle dataRef) {
    SDHLock lock;
    return FileDataRefSetWithAnchor(g->self, g->dataRefType, anchor, type, dataRef);
}

// ---- Writing ----------------------------------------------------------------------

VYStatus ScheduledKFSDataHOpenForWrite(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    // Unlike opening for reading, a second open for writing is an error. The write reference is
    // separate from the read one, so an instance can have both.
    if (g->writeRefNum) return kErrDataAlreadyOpenForWrite;  // -2044: already open for writing
    if (!g->dataRef) return kErrDataNoDataRef;
    SInt16 ref = 0;
    VYStatus err = KQOpenWithFlags(g->dataRef, kKQPermWrite, &ref, nullptr,
                                g->haveTargetSpec ? &g->targetSpec : nullptr, nullptr, kKQOpenQuiet);
    if (err == kErrNone) g->writeRefNum = ref;
    return err;
}

VYStatus ScheduledKFSDataHCloseForWrite(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    if (!g->writeRefNum) return kErrDataAlreadyClosed;
    // A write still under way uses this reference number, so it has to finish before the flush and
    // the close.
    while (g->writeInFlight.load())
        VYMLYieldCPUTime(1);
    KQFlush(static_cast<SInt16>(g->writeRefNum));
    VYStatus err = KQClose(static_cast<SInt16>(g->writeRefNum));
    // Cleared even when KQClose reports an error, so the instance always counts as closed
    // afterwards. The result of the flush is not passed on.
    g->writeRefNum = 0;
    return err;
}

VYStatus ScheduledKFSDataHFlushData(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;  // -2043: not open for writing
    return KQFlush(static_cast<SInt16>(g->writeRefNum));
}
namespace {

// Before an append or a write, every reader of the same file forgets cached sections that
// reach the old end of file (their tail was short and is about to grow) and, for a write at
// an offset, the sections holding the bytes it replaces ([from, to)).
void InvalidateReadersOfWriteFile(ScheduledKFSDataHGlobals* g, SInt64 from = 0, SInt64 to = 0) {
    SDHSharedState* st = Shared();
    if (!st) return;
    for (ScheduledKFSDataHGlobals* i = st->firstInstance; i; i = i->next) {
        if (!i->readRefNum || !i->fileCache || i->fileCache == &st->fallbackFileCache) continue;
        // Readers are matched by the open file, not by instance or alias, so one that opened the
        // file through another reference is found too.
        if (!VYSameOpenFile(static_cast<SInt16>(i->readRefNum), static_cast<SInt16>(g->writeRefNum)))
            continue;
        SInt64 eof = 0;
        // Must be read before the write, while it still gives the old end of file. That is why the
        // callers run this first.
        if (KQGetEOF64(static_cast<SInt16>(g->writeRefNum), &eof) != kErrNone) continue;
        // A read-ahead still running could otherwise bring in the old bytes after the sections
        // were dropped.
        waitForLastAsyncReadToFinish(i);
        SDHInvalidateWritten(i->fileCache, eof, from, to);
    }
}
}  // namespace

VYStatus ScheduledKFSDataHPutData(ScheduledKFSDataHGlobals* g, Handle h, SInt32 hOffset,
                                         SInt32* offset, SInt32 size) {
    SDHLock lock;
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;
    // The offset is checked first and then subtracted, so the sum of offset and size, which could
    // overflow, is never formed. With a handle of 100 bytes and offset 90, a size of 20 is refused
    // because only 10 remain.
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    InvalidateReadersOfWriteFile(g);
    // The lock keeps the block from moving while its address is in use. Restoring the saved state,
    // rather than unlocking, keeps a lock the caller had already set.
    const SInt8 state = HGetState(h);
    HLock(h);
    UInt32 count = static_cast<UInt32>(size);
    UInt32 at = 0;
    VYStatus err = KQAppend(static_cast<SInt16>(g->writeRefNum), &count, *h + hOffset, &at);
    HSetState(h, state);
    if (err == kErrNone && offset) *offset = static_cast<SInt32>(at);
    return err;
}

VYStatus ScheduledKFSDataHAppend64(ScheduledKFSDataHGlobals* g, void* data, wide* fileOffset,
                                          UInt32 size) {
    SDHLock lock;
    if (!g->writeRefNum) return kErrDataNotOpenForWrite;
    // A null pointer is accepted only for an empty append.
    if (!data && size) return kErrParam;
    InvalidateReadersOfWriteFile(g);
    UInt32 count = size;
    SInt64 at = 0;
    VYStatus err = KQAppend64(static_cast<SInt16>(g->writeRefNum), &count, data, &at);
    if (err == kErrNone && fileOffset) *fileOffset = Int64ToWide(at);
    return err;
}
namespace {

void SDHCompletion(KQParamBlock* pb) {
    // The file layer hands back the instance that Write64 stored in ioRefCon. No global lock is
    // taken, so routines that hold it can wait for writeInFlight.
    auto* g = reinterpret_cast<ScheduledKFSDataHGlobals*>(pb->ioRefCon);
    DataHCompletionUPP proc = g->writeCompletion;
    // Called before the flag is cleared, so another asynchronous write cannot replace writeData
    // and writeRefCon while they are being used.
    if (proc) proc(g->writeData, g->writeRefCon, pb->ioResult.load());
    g->writeInFlight.store(false);  // last touch: Close waits for it
}
}  // namespace

VYStatus ScheduledKFSDataHWrite64(ScheduledKFSDataHGlobals* g, Ptr data, const wide* offset,
                                         SInt32 size, DataHCompletionUPP completion, RefConType refCon) {
    SDHLock lock;
    if (!g->writeRefNum) return kErrFileNotOpen;
    if (!offset || size < 0 || (!data && size)) return kErrParam;
    const SInt64 at = WideToInt64(*offset);
    UInt32 count = static_cast<UInt32>(size);
    // Both are needed: bit 0 of asyncWriteInfo, set through DataHSetInfo, and a completion
    // procedure to report to. Otherwise the write is done before the call returns.
    const bool async = (g->asyncWriteInfo & 1) && completion;
    // The instance has one parameter block and one set of completion fields, so a second
    // asynchronous write waits for the first.
    if (async)
        while (g->writeInFlight.load())
            VYMLYieldCPUTime(1);
    InvalidateReadersOfWriteFile(g, at, at + size);
    if (async) {
        g->writeCompletion = completion;
        g->writeRefCon = refCon;
        g->writeData = data;
        // Lets GetFileSize64 count bytes that are on their way but not yet in the file.
        g->writeEnd = at + size;
        g->writeParams.ioCompletion = SDHCompletion;
        g->writeParams.ioRefCon = reinterpret_cast<RefConType>(g);
        // Set before the write is started, because the completion may run before KQWrite64
        // returns, and setting it afterwards would leave it on for good.
        g->writeInFlight.store(true);
        VYStatus err = KQWrite64(static_cast<SInt16>(g->writeRefNum), &count, data, &at, &g->writeParams);
        // The write did not start: the flag is taken back so that no one waits for a completion,
        // and the caller learns of the failure from the result.
        if (err < 0) {
            g->writeInFlight.store(false);
            g->writeEnd = 0;
            return err;
        }
        return kErrNone;
    }
    VYStatus err = KQWrite64(static_cast<SInt16>(g->writeRefNum), &count, data, &at);
    // A synchronous write also calls the completion, with the result, before it returns and still
    // under the global lock.
    if (completion) completion(data, refCon, err);
    return err;
}

VYStatus ScheduledKFSDataHWrite(ScheduledKFSDataHGlobals* g, Ptr data, SInt32 offset, SInt32 size,
                                       DataHCompletionUPP completion, RefConType refCon) {
    const wide at = Int64ToWide(offset);
    return ScheduledKFSDataHWrite64(g, data, &at, size, completion, refCon);
}

VYStatus ScheduledKFSDataHGetFileSize64(ScheduledKFSDataHGlobals* g, wide* size) {
    SDHLock lock;
    if (!size) return kErrParam;
    // Either open reference will do; the reading one is preferred.
    const SInt32 ref = g->readRefNum ? g->readRefNum : g->writeRefNum;
    if (ref) {
        SInt64 eof = 0;
        VYStatus err = KQGetEOF64(static_cast<SInt16>(ref), &eof);
        if (err != kErrNone) return err;
        // An asynchronous write may still be about to extend the file. With an end of file at 1000
        // and 500 bytes being written at 800, the size given is 1300.
        if (g->writeInFlight.load() && g->writeEnd > eof) eof = g->writeEnd;
        *size = Int64ToWide(eof);
        return kErrNone;
    }
    if (!g->dataRef) return kErrParam;
    FSRef found{};
    SInt16 count = 1;
    Boolean update = false;
    // With nothing open, the size comes from the file's catalog entry, so a caller can ask before
    // opening.
    VYStatus err = FSMatchAlias(nullptr, 0x503, g->dataRef, &count, &found, &update, nullptr, nullptr);
    if (err != kErrNone) return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&found, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr);
    if (err == kErrNone) *size = Int64ToWide(static_cast<SInt64>(info.dataLogicalSize));
    return err;
}

VYStatus ScheduledKFSDataHGetFileSize(ScheduledKFSDataHGlobals* g, SInt32* size) {
    if (!size) return kErrParam;
    wide w{};
    VYStatus err = ScheduledKFSDataHGetFileSize64(g, &w);
    if (err != kErrNone) return err;
    const SInt64 v = WideToInt64(w);
    // 2147483647 is the largest size that fits; one byte more gives the error and leaves the
    // output untouched. The 64-bit call serves such files.
    if (v > 0x7FFFFFFF) return kErrValueTooLargeFor32;
    *size = static_cast<SInt32>(v);
    return kErrNone;
}

VYStatus ScheduledKFSDataHSetFileSize64(ScheduledKFSDataHGlobals* g, const wide* size) {
    SDHLock lock;
    if (!g->writeRefNum) return -28;
    if (!size || WideToInt64(*size) < 0) return kErrParam;
    return KQSetEOF64(static_cast<SInt16>(g->writeRefNum), WideToInt64(*size));
}

VYStatus ScheduledKFSDataHSetFileSize(ScheduledKFSDataHGlobals* g, SInt32 size) {
    const wide w = Int64ToWide(size);
    return ScheduledKFSDataHSetFileSize64(g, &w);
}

VYStatus ScheduledKFSDataHCreateFileWithFlags(ScheduledKFSDataHGlobals* g, OSType creator,
                                                     Boolean deleteCurrent, UInt32) {
    SDHLock lock;
    if (!g->dataRef) return kErrDataNoDataRef;
    if (creator == 0) creator = FourCC("ZVRP");
    if (deleteCurrent) {
        FSRef existing{};
        // A reference that resolves to nothing means there is no file to delete, which is no error
        // here.
        if (FSResolveAlias(nullptr, g->dataRef, &existing, nullptr) == kErrNone) {
            // The reader goes first, so that no cached section or running read outlives the file.
            if (g->readRefNum) ScheduledKFSDataHCloseForRead(g);
            VYStatus err = FSDeleteObject(&existing);
            if (err != kErrNone) return err;
        }
    }
    // Both open routines pass the target spec on while this is set, so it is cleared when the file
    // behind the reference changes.
    g->haveTargetSpec = 0;
    return FileDataRefCreateFile(g->dataRef, creator);
}

VYStatus ScheduledKFSDataHCreateFile(ScheduledKFSDataHGlobals* g, OSType creator,
                                            Boolean deleteCurrent) {
    return ScheduledKFSDataHCreateFileWithFlags(g, creator, deleteCurrent, 0);
}

VYStatus ScheduledKFSDataHDeleteFile(ScheduledKFSDataHGlobals* g) {
    SDHLock lock;
    if (!g->dataRef) return kErrDataNoDataRef;
    g->haveTargetSpec = 0;
    FSRef ref{};
    VYStatus err = FSResolveAlias(nullptr, g->dataRef, &ref, nullptr);
    if (err != kErrNone) return err;
    // Closed only once the reference has resolved, so a failed lookup leaves an open reader
    // working.
    if (g->readRefNum) ScheduledKFSDataHCloseForRead(g);
    return FSDeleteObject(&ref);
}

VYStatus ScheduledKFSDataHRenameFile(ScheduledKFSDataHGlobals* g, Handle newDataRef) {
    SDHLock lock;
    if (!g->dataRef || !newDataRef) return kErrParam;
    g->haveTargetSpec = 0;
    AliasHandle alias = nullptr;
    const VYStatus err = FileDataRefRename(g->dataRef, newDataRef, &alias);
    if (err != kErrNone) return err;
    // Replaced only after the rename succeeded. A file open for reading stays open; only the alias
    // naming it changes.
    DisposeHandle(g->dataRef);
    g->dataRef = alias;
    if (g->fileCache && g->fileCache->dataRef != g->dataRef) {
        // The shared record keeps naming its file through whichever alias is current.
        for (ScheduledKFSDataHGlobals* i = Shared()->firstInstance; i; i = i->next)
            if (i->fileCache == g->fileCache) g->fileCache->dataRef = i->dataRef;
    }
    return kErrNone;
}

VYStatus ScheduledKFSDataHExchangeFiles(ScheduledKFSDataHGlobals* g, Handle otherDataRef) {
    SDHLock lock;
    if (!g->dataRef || !otherDataRef) return kErrParam;
    g->haveTargetSpec = 0;
    const VYStatus err = FileDataRefExchange(g->dataRef, otherDataRef);
    if (err != kErrNone) return err;
    // The instance follows the other reference after the exchange. It takes a copy, so the caller
    // keeps the handle it passed in.
    Handle copy = FileDataRefCopy(otherDataRef);
    if (!copy) return kErrMemFull;
    if (g->readRefNum) ScheduledKFSDataHCloseForRead(g);  // cached bytes belong to the old contents
    DisposeHandle(g->dataRef);
    g->dataRef = copy;
    return kErrNone;
}

VYStatus ScheduledKFSDataHGetVolumeList(ScheduledKFSDataHGlobals* g, Handle* list) {
    // For a URL instance the answer is the same as for a selector that does not exist.
    if (g->dataRefType != FourCC("alis")) return kErrBadComponentSelector;
    return FileDataRefVolumeList(list);
}

VYStatus ScheduledKFSDataHGetFileName(ScheduledKFSDataHGlobals* g, StringPtr out) {
    SDHLock lock;
    return FileDataRefTargetPascalName(g->dataRef, out);
}

VYStatus ScheduledKFSDataHGetFileNameBKString(ScheduledKFSDataHGlobals* g, BKStringRef* out) {
    SDHLock lock;
    return FileDataRefTargetNameBKString(g->dataRef, out);
}
namespace {

// Prefers the reference kept in the shared record, which names the open file without resolving the
// alias. The fallback record is left out because opening does not fill in its fsRef.
VYStatus FileRef(ScheduledKFSDataHGlobals* g, FSRef* ref) {
    if (g->fileCache && g->fileCache != &Shared()->fallbackFileCache) {
        *ref = g->fileCache->fsRef;
        return kErrNone;
    }
    if (!g->dataRef) return kErrDataNoDataRef;
    return FSResolveAlias(nullptr, g->dataRef, ref, nullptr);
}
}  // namespace

VYStatus ScheduledKFSDataHGetOrvaneOSFileType(ScheduledKFSDataHGlobals* g, OSType* fileType) {
    SDHLock lock;
    if (!fileType) return kErrParam;
    *fileType = 0;
    FSRef ref{};
    const VYStatus err = FileRef(g, &ref);
    return err != kErrNone ? err : FileDataRefGetFileType(&ref, fileType, nullptr);
}

VYStatus ScheduledKFSDataHSetOrvaneOSFileType(ScheduledKFSDataHGlobals* g, OSType fileType) {
    SDHLock lock;
    FSRef ref{};
    const VYStatus err = FileRef(g, &ref);
    return err != kErrNone ? err : FileDataRefSetFileType(&ref, fileType);
}

VYStatus ScheduledKFSDataHGetMIMEType(ScheduledKFSDataHGlobals* g, StringPtr mimeType) {
    SDHLock lock;
    FSRef ref{};
    // A file that cannot be found is no error here: the type is then asked for with the data
    // reference alone.
    const bool found = FileRef(g, &ref) == kErrNone;
    return FileDataRefMIMEType(g->dataRef, found ? &ref : nullptr, mimeType);
}

// ---- Temporary data references ----------------------------------------------------

VYStatus ScheduledKFSDataHGetTemporaryDataRefCapabilities(ScheduledKFSDataHGlobals*, SInt32* flags) {
    if (!flags) return kErrParam;
    *flags = kFileDataRefTemporaryCapabilities;
    return kErrNone;
}

VYStatus ScheduledKFSDataHUseTemporaryDataRef(ScheduledKFSDataHGlobals* g, SInt32 flags) {
    SDHLock lock;
    AliasHandle alias = nullptr;
    // Made before anything is given up, so on an error the old reference and its reader remain.
    const VYStatus err = FileDataRefMakeTemporary(g->dataRef, flags, &alias);
    if (err != kErrNone) return err;
    if (g->readRefNum) ScheduledKFSDataHCloseForRead(g);
    DisposeHandle(g->dataRef);
    g->dataRef = alias;
    g->haveTargetSpec = 0;
    // Goes through the component target, which Open sets to the instance itself, and so takes the
    // global lock a second time on this thread.
    if (flags & kDataRefOpenForWrite) return CallComponent(g->target, kDataHOpenForWriteSelect);
    return kErrNone;
}

// ---- Information and properties ---------------------------------------------------

VYStatus ScheduledKFSDataHGetInfoFlags(ScheduledKFSDataHGlobals*, UInt32* flags) {
    if (!flags) return kErrParam;
    *flags = 1;
    return kErrNone;
}

namespace {

// The information keys: the "no cache" flag is the read flag handed to the file layer.
FileDataHInfo KeptInfo(const ScheduledKFSDataHGlobals* g) {
    // Gathers the separate fields into the form the common information-key code works on. With
    // readFlags 1 and dontShareDirectReads 0, ioFlags is kFileDataHIONoCache alone.
    FileDataHInfo kept;
    kept.ioFlags = ((g->readFlags & 1) ? kFileDataHIONoCache : 0u) |
                   (g->dontShareDirectReads ? kFileDataHIONeverCombine : 0u);
    kept.taskNotifyProc = g->taskNotifyProc;
    kept.asyncWriteInfo = g->asyncWriteInfo;
    return kept;
}

}  // namespace

VYStatus ScheduledKFSDataHSetInfo(ScheduledKFSDataHGlobals* g, OSType what, void* info) {
    SDHLock lock;
    FileDataHInfo kept = KeptInfo(g);
    // Works on a copy: if the key or its value is refused, none of the instance's fields has
    // changed.
    if (VYStatus err = FileDataHSetInfo(&kept, what, info)) return err;
    g->readFlags = (kept.ioFlags & kFileDataHIONoCache) ? 1 : 0;
    g->dontShareDirectReads = (kept.ioFlags & kFileDataHIONeverCombine) ? 1 : 0;
    g->taskNotifyProc = kept.taskNotifyProc;
    g->asyncWriteInfo = kept.asyncWriteInfo;
    return kErrNone;
}

VYStatus ScheduledKFSDataHGetInfo(ScheduledKFSDataHGlobals* g, OSType what, void* info) {
    SDHLock lock;
    return FileDataHGetInfo(KeptInfo(g), what, info);
}

VYStatus ScheduledKFSDataHSetIdleManager(ScheduledKFSDataHGlobals* g, IdleManager im) {
    SDHLock lock;
    if (im) {
        // A manager can be set only while the file is open for reading, and an earlier one has to
        // be cleared with null before another is accepted.
        if (!g->fileCache || g->idleManager) return kErrParam;
        g->idleManager = im;
        AddIdleManager(g->fileCache, im);
        SetupNextTaskTime(g, false);
        return kErrNone;
    }
    if (g->idleManager && g->fileCache) RemoveIdleManager(g->fileCache, g->idleManager);
    g->idleManager = nullptr;
    return kErrNone;
}

VYStatus ScheduledKFSDataHSetTimeBase(ScheduledKFSDataHGlobals* g, TimeBase) {
    SDHLock lock;
    // Drops the callback that belonged to the former time base. The new time base is not kept by
    // this routine.
    DisposeCallBack(g->rateCallBack);
    g->rateCallBack = nullptr;
    return kErrNone;
}

VYStatus ScheduledKFSDataHSetCacheSizeLimit(ScheduledKFSDataHGlobals*, Size limit) {
    SDHLock lock;
    SDHSharedState* st = Shared();
    // The limit covers what is already in use; the budget is what may still be added. With 300000
    // bytes in use, a limit of 1000000 leaves 700000. A limit of 200000 gives a budget of 0, and
    // GetCacheSizeLimit then answers 300000, since nothing is released here.
    const Size budget = limit - st->cacheInUse;
    st->cacheBudget = static_cast<SInt32>(budget < 0 ? 0 : (budget > 0x7FFFFFFF ? 0x7FFFFFFF : budget));
    return kErrNone;
}

VYStatus ScheduledKFSDataHGetCacheSizeLimit(ScheduledKFSDataHGlobals*, Size* limit) {
    SDHLock lock;
    if (!limit) return kErrParam;
    *limit = static_cast<Size>(Shared()->cacheBudget) + Shared()->cacheInUse;
    return kErrNone;
}
namespace {

constexpr OSType kPropClassDataHandler = kDataHandlerComponentType;
constexpr OSType kPropVolumeFlags = FourCC("volf");
constexpr OSType kPropEOFIsError = FourCC("eofs");
}  // namespace

VYStatus ScheduledKFSDataHGetComponentPropertyInfo(ScheduledKFSDataHGlobals*, OSType propClass,
                                                          OSType propID, OSType* outType, ByteCount* outSize,
                                                          UInt32* outFlags) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    if (propID == kPropEOFIsError) {
        // Each output is optional, so a caller can ask for the size or the flags alone.
        if (outType) *outType = FourCC("bool");
        if (outSize) *outSize = 1;
        if (outFlags)
            *outFlags = kComponentPropertyFlagCanGetNow | kComponentPropertyFlagCanSetNow |
                        kComponentPropertyFlagCanGetLater | kComponentPropertyFlagCanSetLater;
        return kErrNone;
    }
    if (propID != kPropVolumeFlags) return kErrPropertyNotSupported;
    if (outType) *outType = FourCC("long");
    if (outSize) *outSize = 4;
    if (outFlags) *outFlags = kComponentPropertyFlagCanGetNow;
    return kErrNone;
}

VYStatus ScheduledKFSDataHGetComponentProperty(ScheduledKFSDataHGlobals* g, OSType propClass,
                                                      OSType propID, ByteCount bufferSize, void* value,
                                                      ByteCount* outSize) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    if (propID == kPropEOFIsError) {
        if (!value) return kErrParam;
        if (bufferSize < 1) return kErrPropertySizeMismatch;
        *static_cast<UInt8*>(value) = g->eofIsError.load();
        if (outSize) *outSize = 1;
        return kErrNone;
    }
    if (propID != kPropVolumeFlags) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    if (bufferSize < 4) return kErrPropertySizeMismatch;
    SDHLock lock;
    SInt32 flags = 0;
    bool written = false;
    const VYStatus err = FileDataRefVolumeFlags(g->dataRef, false, &flags, &written);
    if (err != kErrNone) return err;
    if (outSize) *outSize = 4;
    // Copied byte by byte, since the caller's buffer need not be aligned for an SInt32, and only
    // when the helper reports that it set the flags.
    if (written) std::memcpy(value, &flags, 4);
    return kErrNone;
}

VYStatus ScheduledKFSDataHSetComponentProperty(ScheduledKFSDataHGlobals* g, OSType propClass,
                                                      OSType propID, ByteCount size, const void* value) {
    if (propClass != kPropClassDataHandler) return kErrPropertyNotSupported;
    if (propID == kPropEOFIsError) {
        if (!value) return kErrParam;
        if (size != 1) return kErrPropertySizeMismatch;
        // Any non-zero byte is stored as 1, so reading the property back gives 0 or 1.
        g->eofIsError.store(*static_cast<const UInt8*>(value) ? 1 : 0);
        return kErrNone;
    }
    if (propID != kPropVolumeFlags) return kErrPropertyNotSupported;
    if (!value) return kErrParam;
    // The class, the ID and the pointer are checked first, so this answer means the property
    // exists but cannot be set.
    return kErrPropertyReadOnly;
}

SInt32 ScheduledKFSDataHOpenFileCount() {
    // Before the first Open there is no lock to take, and nothing can be open.
    if (!gSDHState.lock) return 0;
    SDHLock lock;
    return gSDHState.shared ? gSDHState.shared->openFileCount : 0;
}

bool ScheduledKFSDataHHasSharedState() {
    if (!gSDHState.lock) return false;
    SDHLock lock;
    return gSDHState.shared != nullptr;
}
