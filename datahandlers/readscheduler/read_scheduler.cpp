// The read scheduler's start-up, its client calls and its file-layer wrappers.
#include <pthread.h>

#include <algorithm>
#include <new>

#include "datahandlers/readscheduler/read_scheduler_internal.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

// Client calls become request records, which IssueReadSchedulerRequest appends to the incoming
// list under the intake mutex before it wakes the scheduler thread. The first RSOpenForRead
// creates the scheduler and publishes it in this pointer; the other calls only load it, so an open
// has to come first. RSRequest and RSReschduleRequests return once their record is queued, while
// RSFinish and RSCloseForRead wait on the client's semaphore. The file-layer wrappers open files,
// start host reads and look up sizes, and the range helpers round offsets to aligning pieces.
std::atomic<ReadScheduler*> sReadScheduler{nullptr};

namespace {

pthread_once_t sInitializeReadSchedulerOnce = PTHREAD_ONCE_INIT;
std::atomic<RSHostReadHook> sHostReadHook{nullptr};

// Runs once per process through pthread_once, so a failure is final: the pointer stays null and
// later opens return kErrMemFull.
void InitializeReadScheduler() {
    auto* rs = new (std::nothrow) ReadScheduler();
    if (!rs) return;
    rs->openFileLimit = kRSOpenFileLimit;
    rs->leadTime = kRSLeadTime;
    rs->wakeMargin = kRSWakeMargin;
    rs->earlyIssueWindow = kRSEarlyIssueWindow;
    rs->aligningPieceSize = kRSAligningPieceSize;
    rs->useAligningPieces = true;
    rs->outstandingLimit = kRSOutstandingLimit;
    SInt32 attributes = 0;
    rs->concurrentReadsAllowed =
        Gestalt(FourCC("fs  "), &attributes) == kErrNone && (attributes & kRSFileSystemConcurrentReads) != 0;
    rs->intakeMutex = VYMLCreateMutex();
    if (!rs->intakeMutex || TSInitSemaphore(&rs->wakeSemaphore, 0, 1) != kErrNone) {
        VYMLDestroyMutex(rs->intakeMutex);
        delete rs;
        return;
    }
    // The thread is created last, when the limits, the mutex and the semaphore are in place. It
    // receives the scheduler as its argument, since sReadScheduler has not been stored yet.
    rs->thread =
        TSCreateThreadWithPolicy(ReadSchedulerThreadEntryPoint, rs, kRSThreadPolicy, kRSThreadPriority);
    if (!rs->thread) {
        TSDestroySemaphore(rs->wakeSemaphore);
        VYMLDestroyMutex(rs->intakeMutex);
        delete rs;
        return;
    }
    // The release store pairs with the acquire loads in the client calls, so a thread that sees
    // the pointer also sees the fields filled in above.
    sReadScheduler.store(rs, std::memory_order_release);
}

ReadScheduler* AssureReadSchedulerInitialized() {
    if (ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire)) return rs;
    pthread_once(&sInitializeReadSchedulerOnce, InitializeReadScheduler);
    return sReadScheduler.load(std::memory_order_acquire);
}

ReadSchedulerRequest* NewRequest(UInt32 kind, RSClient* client) {
    auto* request = new (std::nothrow) ReadSchedulerRequest();
    if (!request) return nullptr;
    request->kind = kind;
    request->client = client;
    return request;
}

void IssueReadSchedulerRequest(ReadScheduler* rs, ReadSchedulerRequest* request) {
    // Counted before the request becomes visible to the thread. IsClosable relies on this count,
    // so a file with a read still in the queue is not closed to make room.
    if (request->kind == kRSKindRead) request->client->outstandingReads.fetch_add(1);
    VYMLGrabMutex(rs->intakeMutex);
    RSListAppend(rs->incoming, request);
    rs->incomingCount.fetch_add(1);
    VYMLReturnMutex(rs->intakeMutex);
    // Signalled after the mutex is returned, so the woken thread does not run straight into a lock
    // this caller still holds.
    TSSignalSemaphore(rs->wakeSemaphore);
}

// Creates the semaphore at the first call that has to wait, so a client that only posts reads has
// none until it is finished, cancelled or closed. The flag also tells FreeClient whether there is
// one to destroy.
VYStatus AssureClientSemaphore(RSClient* client) {
    if (client->semaphoreCreated) return kErrNone;
    if (TSInitSemaphore(&client->semaphore, 0, 1) != kErrNone) return kErrMemFull;
    client->semaphoreCreated = true;
    return kErrNone;
}

// The thread signals once per finish, cancel, close or open it was asked for.
void WaitForThread(RSClient* client) {
    while (TSWaitOnSemaphoreRelative(client->semaphore, kTSWaitForever, 0) == kErrTimeout) {
    }
}

void FreeClient(RSClient* client) {
    if (client->semaphoreCreated) TSDestroySemaphore(client->semaphore);
    DisposeHandle(client->alias);
    delete client;
}

}  // namespace

// ---- File layer wrappers ---------------------------------------------------------

VYStatus VYKQOpenForRead(AliasHandle alias, SInt8 permission, RSClient* client) {
    SInt16 reference = 0;
    VYStatus err = KQOpen(alias, permission, &reference, nullptr);
    // kErrTooManyFiles goes on like a success: the client still gets its alias copy, from which
    // the file can be opened later, and the status is returned so that RSOpenForRead can pass the
    // open to the thread.
    if (err != kErrNone && err != kErrTooManyFiles) return err;
    Handle copy = nullptr;
    if (VYrHandToHand(alias, &copy) != kErrNone) {
        if (reference) KQClose(reference);
        return kErrMemFull;
    }
    client->fileReference = reference;
    client->alias = copy;
    return err;
}

void vykq_IO_Completion(KQParamBlock* pb) {
    auto* block = reinterpret_cast<VYKQReadBlock*>(pb->ioRefCon);
    const VYStatus result = KQGetResult(pb);
    if (block->completion) InvokeVYKQCompletionUPP(block, block->refcon, result, block->completion);
}

// Zero means the host took the read, and its result then arrives through vykq_IO_Completion. The
// caller fills in the block's buffer, offset, length and completion beforehand; the file and the
// host callback are set here.
VYStatus VYKQReadAsync(RSFile* file, UInt32 flags, VYKQReadBlock* block) {
    block->file = file;
    block->pb.ioCompletion = vykq_IO_Completion;
    block->pb.ioRefCon = reinterpret_cast<RefConType>(block);
    UInt32 count = block->length;
    const SInt64 offset = block->offset;
    RSHostReadHook hook = sHostReadHook.load(std::memory_order_acquire);
    VYStatus err =
        hook ? hook(file->fileReference, &count, block->buffer, &offset, &block->pb, flags)
             : KQRead64WithFlags(file->fileReference, &count, block->buffer, &offset, &block->pb, flags);
    // A pending status only says that the read is under way, so it counts as accepted.
    if (err == kStatusPending) err = kErrNone;
    return err;
}

VYStatus VYKQGetEOF(RSClient* client, SInt64* endOfFile) {
    if (!client || !endOfFile) return kErrParam;
    if (ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire)) {
        // Held across the size query as well, because CloseRegisteredFile clears the reference
        // under this lock before closing it. The reference therefore stays open until the query
        // returns.
        std::lock_guard<std::mutex> hold(rs->registryLock);
        if (client->file && client->file->fileReference)
            return KQGetEOF64(client->file->fileReference, endOfFile);
    }
    // With no open reference, as before registration or after the file was closed for room, the
    // size comes from the catalog through the alias, and the file is not reopened.
    if (!client->alias) return kErrParam;
    SInt16 found = 1;
    FSRef target{};
    Boolean needsUpdate = false;
    VYStatus err = FSMatchAlias(nullptr, kRSMatchAliasRules, client->alias, &found, &target, &needsUpdate,
                             nullptr, nullptr);
    if (err != kErrNone) return err;
    FSCatalogInfo info{};
    err = FSGetCatalogInfo(&target, kFSCatInfoDataSizes, &info, nullptr, nullptr, nullptr);
    if (err != kErrNone) return err;
    *endOfFile = static_cast<SInt64>(info.dataLogicalSize);
    return kErrNone;
}

// ---- Client calls ------------------------------------------------------------------

VYStatus RSOpenForRead(AliasHandle alias, RSClient** client) {
    if (!client) return kErrParam;
    *client = nullptr;
    ReadScheduler* rs = AssureReadSchedulerInitialized();
    if (!rs) return kErrMemFull;
    auto* c = new (std::nothrow) RSClient();
    if (!c) return kErrMemFull;
    VYStatus err = VYKQOpenForRead(alias, kKQPermRead, c);
    if (err == kErrNone) {
        // The open itself is complete; the thread only has to enter it in the registry, so nothing
        // waits here. The request is queued before the caller gets the client, which puts it ahead
        // of any read the caller posts.
        ReadSchedulerRequest* request = NewRequest(kRSKindRegister, c);
        if (!request) {
            KQClose(c->fileReference);
            FreeClient(c);
            return kErrMemFull;
        }
        IssueReadSchedulerRequest(rs, request);
        *client = c;
        return kErrNone;
    }
    if (err == kErrTooManyFiles) {
        // The thread closes idle files of the registry and opens it there.
        ReadSchedulerRequest* request =
            AssureClientSemaphore(c) == kErrNone ? NewRequest(kRSKindOpen, c) : nullptr;
        if (!request) {
            FreeClient(c);
            return kErrMemFull;
        }
        // Set before the request is queued. The thread clears the flag before it signals, and a
        // later store here could overwrite that.
        c->busy.store(1);
        IssueReadSchedulerRequest(rs, request);
        WaitForThread(c);
        err = static_cast<VYStatus>(c->openStatus);
        if (err == kErrNone) {
            *client = c;
            return kErrNone;
        }
    }
    FreeClient(c);
    return err;
}

VYStatus RSRequest(RSClient* client, SInt64 offset, UInt32 size, void* buffer,
                ReadSchedulerCompletionProc completion, RefConType refcon, UInt64 deadline, UInt32 flags) {
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    // A null buffer is accepted only for a read of zero bytes.
    if (!client || !rs || (!buffer && size > 0)) return kErrParam;
    ReadSchedulerRequest* request = NewRequest(kRSKindRead, client);
    if (!request) return kErrMemFull;
    request->offset = offset;
    request->size = size;
    request->buffer = buffer;
    request->completion = completion;
    request->refcon = refcon;
    request->deadline = deadline;
    request->flags = flags;
    IssueReadSchedulerRequest(rs, request);
    return kErrNone;
}

VYStatus RSFinish(RSClient* client, void* buffer, Boolean cancel) {
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    if (!client || !rs) return kErrParam;
    if (AssureClientSemaphore(client) != kErrNone) return kErrMemFull;
    ReadSchedulerRequest* request = NewRequest(cancel ? kRSKindCancel : kRSKindFinish, client);
    if (!request) return kErrMemFull;
    // The buffer address is the key that names the read, and null stands for all reads of the
    // client.
    request->buffer = buffer;
    client->busy.store(1);
    IssueReadSchedulerRequest(rs, request);
    WaitForThread(client);
    return kErrNone;
}

VYStatus RSReschduleRequests(RSClient* client, UInt32 count, const RSRescheduleEntry* entries) {
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    if (!client || !rs || (count > 0 && !entries)) return kErrParam;
    if (count == 0) return kErrNone;
    // The call returns without waiting, so the request carries its own copy of the entries and the
    // caller may reuse its array at once.
    auto* copy = new (std::nothrow) RSRescheduleEntry[count];
    if (!copy) return kErrMemFull;
    std::copy(entries, entries + count, copy);
    ReadSchedulerRequest* request = NewRequest(kRSKindReschedule, client);
    if (!request) {
        delete[] copy;
        return kErrMemFull;
    }
    request->size = count;
    request->buffer = copy;
    IssueReadSchedulerRequest(rs, request);
    return kErrNone;
}

VYStatus RSCloseForRead(RSClient* client) {
    if (!client) return kErrParam;
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    if (!rs) return kErrParam;
    // Both steps that can fail come before anything is queued, so after kErrMemFull the client is
    // unchanged and the close can be tried again.
    if (AssureClientSemaphore(client) != kErrNone) return kErrMemFull;
    ReadSchedulerRequest* request = NewRequest(kRSKindClose, client);
    if (!request) return kErrMemFull;
    client->busy.store(1);
    IssueReadSchedulerRequest(rs, request);
    WaitForThread(client);
    // The thread marks the close done before its last signal to this client, so
    // this loop does not turn; it guards the order the signal promises.
    while (client->closed.load(std::memory_order_acquire) == 0)
        VYMLYieldCPU();
    // Only after the closed flag is seen may the semaphore and the client go, since the thread
    // uses both until then.
    TSDestroySemaphore(client->semaphore);
    client->semaphoreCreated = false;
    delete client;  // its alias copy went with the registration
    return kErrNone;
}

VYStatus RSGetEOF(RSClient* client, SInt64* endOfFile) {
    return VYKQGetEOF(client, endOfFile);
}

// ---- Aligned ranges ----------------------------------------------------------------

UInt32 AligningPieceSize() {
    return static_cast<UInt32>(kRSAligningPieceSize);
}

// Widens a range to whole pieces. Offset 40000 with size 50000 gives a head skip of 7232, an
// aligned start of 32768, a tail length of 24464 (90000 mod 32768) and an aligned end of 98304.
// Each output pointer may be null.
UInt32 CalculateAlignedOffsets(SInt64 offset, SInt64 size, UInt32* headSkip, UInt32* tailLength,
                               SInt64* alignedStart, SInt64* alignedEnd) {
    const SInt64 piece = static_cast<SInt64>(kRSAligningPieceSize);
    // The remainder of a negative number is negative in C++, so the piece size is added and the
    // remainder taken again: offset -100 gives 32668 and an aligned start of -32768.
    const SInt64 skip = ((offset % piece) + piece) % piece;
    const SInt64 end = offset + size;
    // A range that stays within one piece has its tail measured from the start of that piece, so
    // offset 0 with size 32768 gives 32768. A longer range that ends on a boundary, such as size
    // 65536, gives 0, and the aligned end then adds nothing.
    const SInt64 tail = skip + size > piece ? ((end % piece) + piece) % piece : skip + size;
    if (headSkip) *headSkip = static_cast<UInt32>(skip);
    if (tailLength) *tailLength = static_cast<UInt32>(tail);
    if (alignedStart) *alignedStart = offset - skip;
    if (alignedEnd) *alignedEnd = end + (tail != 0 ? piece - tail : 0);
    return static_cast<UInt32>(piece);
}

// For offset 40000 and size 50000 the buffer needs 65536 bytes, and the wanted data starts 7232
// bytes into it.
void RSComputeBufferSpecs(SInt64 offset, UInt32 size, SInt64* bufferSize, SInt64* dataOffset) {
    UInt32 skip = 0;
    SInt64 alignedStart = 0;
    SInt64 alignedEnd = 0;
    CalculateAlignedOffsets(offset, size, &skip, nullptr, &alignedStart, &alignedEnd);
    if (bufferSize) *bufferSize = alignedEnd - alignedStart;
    if (dataOffset) *dataOffset = skip;
}

// ---- Instrumentation -----------------------------------------------------------------

void RSGetStatistics(RSStatistics* statistics) {
    if (!statistics) return;
    *statistics = RSStatistics{};
    ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire);
    if (!rs) return;
    statistics->requestsIssued = rs->counters.requestsIssued.load();
    statistics->hostReads = rs->counters.hostReads.load();
    statistics->companionsServed = rs->counters.companionsServed.load();
    statistics->filesClosedForRoom = rs->counters.filesClosedForRoom.load();
    statistics->outstanding = rs->outstandingCount.load();
    statistics->peakOutstanding = rs->counters.peakOutstanding.load();
    statistics->pending = rs->counters.pending.load();
    statistics->incoming = rs->incomingCount.load();
    statistics->openFiles = rs->counters.openFiles.load();
}

// Restarts the peak from the reads outstanding now, not from zero, because those already count
// towards the new period.
void RSResetPeakOutstanding() {
    if (ReadScheduler* rs = sReadScheduler.load(std::memory_order_acquire))
        rs->counters.peakOutstanding.store(rs->outstandingCount.load());
}

// Takes effect for reads issued from now on; VYKQReadAsync loads the hook anew for each read.
void RSSetHostReadHook(RSHostReadHook hook) {
    sHostReadHook.store(hook, std::memory_order_release);
}
