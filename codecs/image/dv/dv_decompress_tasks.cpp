// The decoder tasks: one worker per processor beyond the first (at most seven), woken per frame by the
// go semaphore and answering through the done semaphore; the calling thread and the workers claim the
// frame's work units (nine video segments each) from one atomic counter.
#include <algorithm>
#include <atomic>

#include "codecs/image/dv/dv_decompressor_routines.h"
#include "host/core/status.h"
#include "host/threads/threads.h"

namespace {

// Spreads the decoding of one frame over the calling thread and tasks that live from
// DVCreateMPTasks to RemoveMPTasks. A job travels in the taskParam fields of the shared record,
// and each go signal taken for a frame is answered by one done signal, so counting them shows when
// the frame is complete. Removal uses the same path with a null source pointer. Before creation or
// after removal the calling thread decodes alone. Creation, frames and removal share the
// semaphores, so they must not overlap.
const DVTaskServices kHostServices{MPProcessors, MPCreateTask};
std::atomic<const DVTaskServices*> gServices{&kHostServices};

// The units of a frame this thread decodes: claims rise, so each unit goes to exactly one thread.
UInt32 DecompressSegmentsConcurrentlyAtomicCounter(DVCDecompressorGlobals* g, const UInt8* frame, UInt8* destBase,
                                                   ptrdiff_t rowBytes) {
    DVCDecoGlobals* d = &g->deco;
    DVDecodeThreadState state;
    DVBeginFrameDecode(d, &state, destBase, rowBytes);
    const bool shared = g->numMPtasks > 0 && g->numMPtasks <= kDVMaxTasks;
    const int units = DVUnitCount(d);
    int claim = shared ? IncrementAtomic(&g->atomicCounter) : 0;
    UInt32 decoded = 0;
    // One pass is enough because a thread's claims only rise: with claims 0, 3 and 24 of 24 units
    // it decodes 0, skips 1 and 2, decodes 3 and runs out the loop.
    for (int u = 0; u < units; ++u) {
        if (claim != u) continue;
        DVDecodeUnit(d, &state, frame, u, destBase, rowBytes);
        g->unitDecodes[u].fetch_add(1, std::memory_order_relaxed);
        ++decoded;
        claim = shared ? IncrementAtomic(&g->atomicCounter) : claim + 1;
    }
    return 9 * decoded;
}

VYStatus DecompressFramesMPTask(void* parameter) {
    auto* g = static_cast<DVCDecompressorGlobals*>(parameter);
    // Taken before the first done signal, because the counter later restarts at 0 to number units;
    // worker numbers begin at 1, as slot 0 counts the calling thread.
    const int worker = IncrementAtomic(&g->atomicCounter);
    for (;;) {
        MPSignalSemaphore(g->taskFinishedSemaphore);
        if (MPWaitOnSemaphore(g->taskStartSemaphore, kDurationForever) != kErrNone) return 0;
        const UInt8* frame = g->taskParam_srcDataPtr;
        if (frame == nullptr) return 0;
        const UInt32 n =
            DecompressSegmentsConcurrentlyAtomicCounter(g, frame, g->taskParam_destBaseAddress, g->taskParam_destRowBytes);
        if (worker >= 0 && worker <= kDVMaxTasks) g->segmentsProcessed[worker] += n;
    }
}

}  // namespace

// Keeps only the pointer, so the table must outlive its use.
void DVSetTaskServices(const DVTaskServices* services) {
    gServices.store(services != nullptr ? services : &kHostServices);
}

void DVCreateMPTasks(DVCDecompressorGlobals* g) {
    const DVTaskServices* services = gServices.load();
    std::fill(std::begin(g->taskID), std::end(g->taskID), nullptr);
    g->taskTerminationQueue = nullptr;
    g->taskStartSemaphore = g->taskFinishedSemaphore = nullptr;
    ItemCount n = _MPIsFullyInitialized() ? services->processors() : 0;
    // Four processors give 3 workers, twelve give 7 and one gives none.
    n = n > 0 ? std::min<ItemCount>(n - 1, kDVMaxTasks) : 0;
    // Stored before anything can fail, because RemoveMPTasks returns at once while the count is
    // still kDVTasksNotCreated.
    g->numMPtasks = static_cast<UInt8>(n);
    if (n == 0) return;
    bool failed = MPCreateQueue(&g->taskTerminationQueue) != kErrNone ||
                  MPCreateSemaphore(0x7FFFFFFF, 0, &g->taskStartSemaphore) != kErrNone ||
                  MPCreateSemaphore(0x7FFFFFFF, 0, &g->taskFinishedSemaphore) != kErrNone;
    g->atomicCounter = 1;
    for (ItemCount i = 0; i < n && !failed; ++i) {
        if (services->createTask(DecompressFramesMPTask, g, kDVTaskStackBytes, g->taskTerminationQueue, nullptr,
                                 nullptr, 0, &g->taskID[i]) != kErrNone) {
            // RemoveMPTasks waits for one termination per non-null ID, so an ID without a task
            // would make it wait forever.
            g->taskID[i] = nullptr;
            failed = true;
            break;
        }
        // The new task's first done signal: it is running.
        if (MPWaitOnSemaphore(g->taskFinishedSemaphore, kDurationForever) != kErrNone) failed = true;
    }
    if (failed) RemoveMPTasks(g);
}

void DecompressFrameConcurrentlyMP(DVCDecompressorGlobals* g, const UInt8* frame, UInt8* destBase,
                                   ptrdiff_t rowBytes) {
    for (auto& count : g->unitDecodes) count.store(0, std::memory_order_relaxed);
    if (g->deco.DseqCount == 0 || g->deco.FSCCount == 0 || g->deco.mbpTablesPtr == nullptr) return;
    g->atomicCounter = 0;
    const int workers = g->numMPtasks <= kDVMaxTasks ? g->numMPtasks : 0;
    if (workers > 0) {
        g->taskParam_srcDataPtr = frame;
        g->taskParam_destBaseAddress = destBase;
        g->taskParam_destRowBytes = rowBytes;
        for (int i = 0; i < workers; ++i) MPSignalSemaphore(g->taskStartSemaphore);
    }
    g->segmentsProcessed[0] += DecompressSegmentsConcurrentlyAtomicCounter(g, frame, destBase, rowBytes);
    // A quick worker may take two go signals and another none, but the done signals still add up
    // to the worker count.
    for (int i = 0; i < workers; ++i) MPWaitOnSemaphore(g->taskFinishedSemaphore, kDurationForever);
}

void RemoveMPTasks(DVCDecompressorGlobals* g) {
    if (g->numMPtasks == kDVTasksNotCreated) return;
    g->taskParam_srcDataPtr = nullptr;
    for (MPTaskID& task : g->taskID) {
        if (task == nullptr) continue;
        // Whichever worker wakes takes this signal, not necessarily the one in task; one signal
        // and one queue message per ID still end them all.
        MPSignalSemaphore(g->taskStartSemaphore);
        MPWaitOnQueue(g->taskTerminationQueue, nullptr, nullptr, nullptr, kDurationForever);
        task = nullptr;
    }
    g->numMPtasks = 0;
    if (g->taskTerminationQueue) MPDeleteQueue(g->taskTerminationQueue);
    if (g->taskStartSemaphore) MPDeleteSemaphore(g->taskStartSemaphore);
    if (g->taskFinishedSemaphore) MPDeleteSemaphore(g->taskFinishedSemaphore);
    g->taskTerminationQueue = nullptr;
    g->taskStartSemaphore = g->taskFinishedSemaphore = nullptr;
}
