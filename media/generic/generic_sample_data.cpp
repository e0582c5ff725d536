// Sample data pointers into the chunks the sample-table base caches, with a use count in each chunk's
// header, and their release: at once, or deferred to the component's own thread when the last use ends
// in a completion procedure that may run on any thread.
//
// The use counts, the queued marks and the release list change only under releaseMutex. Chunks are
// unlocked and released only by the thread that drains the list, never by a completion procedure.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_progress.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

GenericChunkHeader* HeaderOf(Handle chunk) {
    if (!chunk || !*chunk || GetHandleSize(chunk) < static_cast<Size>(sizeof(GenericChunkHeader)))
        return nullptr;
    return reinterpret_cast<GenericChunkHeader*>(*chunk);
}

class ReleaseLock {
  public:
    explicit ReleaseLock(G* g) : mutex_(g->releaseMutex) { VYMLGrabMutex(mutex_); }
    ~ReleaseLock() { VYMLReturnMutex(mutex_); }
    ReleaseLock(const ReleaseLock&) = delete;
    ReleaseLock& operator=(const ReleaseLock&) = delete;

  private:
    VYMLMutex mutex_;
};

}  // namespace

void DrainReleaseList(G* g, bool releaseChunks, Handle watch, bool* watchDrained) {
    for (;;) {
        Handle chunk = nullptr;
        SInt16 uses = 0;
        {
            ReleaseLock lock(g);
            chunk = g->releaseList;
            if (!chunk) return;
            GenericChunkHeader* h = HeaderOf(chunk);
            g->releaseList = h ? h->next : nullptr;
            if (h) {
                h->next = nullptr;
                h->queued = 0;
                uses = h->useCount;
            }
        }
        if (chunk == watch && watchDrained) *watchDrained = true;
        if (uses <= 0) {
            MediaCCUnlockChunkH(g->base, chunk);
            if (releaseChunks) MediaCCReleaseAndForgetChunkH(g->base, chunk);
        }
    }
}

void DataDoneProc(VYStatus, SInt16 flags, RefConType refCon) {
    if (!(flags & kMediaSourceDataDone)) return;
    // The reference is a chunk this handler handed out, in use (so locked) until this call: its
    // header is read without asking the handle manager anything on this thread.
    auto chunk = reinterpret_cast<Handle>(refCon);
    if (!chunk || !*chunk) return;
    auto* h = reinterpret_cast<GenericChunkHeader*>(*chunk);
    if (!h->owner) return;
    G* g = h->owner;
    ReleaseLock lock(g);
    if (h->useCount > 0) --h->useCount;
    if (h->useCount == 0 && !h->queued) {
        h->queued = 1;
        h->next = g->releaseList;
        g->releaseList = chunk;
    }
}

void DataReadyProc(Handle chunk, VYStatus status, RefConType refCon) {
    auto* g = reinterpret_cast<G*>(refCon);
    if (!chunk || !*chunk || GetHandleSize(chunk) < 8) return;
    auto* h = reinterpret_cast<GenericChunkHeader*>(*chunk);
    // Reads may complete on an I/O thread while the cache looks at the loaded byte.
    std::atomic_ref<UInt8>(h->loaded).store(status == kErrNone ? 1 : 0);
    if (MemError() != kErrNone) return;
    // A load into memory keeps what it read and tells the movie's progress procedure how much
    // has come in: the chunk's data, without the header.
    if (g && std::atomic_ref<SInt8>(g->loadIntoRamState).load() > 0) {
        h->chunkFlags |= kChunkFlagKept;
        const Size size = GetHandleSize(chunk) - static_cast<Size>(sizeof(GenericChunkHeader));
        CallVYProgressProc(g->movie, static_cast<SInt32>(std::max<Size>(size, 0)));
    }
    HUnlock(chunk);
}

VYStatus CCGetChunkCacheHandle(G* g, SInt32 chunk, Handle* chunkH, SInt32 size) {
    const VYStatus r = MediaCCGetChunkCacheHandle(g->base, chunk, chunkH, size);
    if (r == 0 && size != 0 && chunkH) {
        if (GenericChunkHeader* h = HeaderOf(*chunkH)) {
            ReleaseLock lock(g);
            h->useCount = 0;
            h->owner = g;
            h->next = nullptr;
            h->queued = 0;
            h->handle = *chunkH;
        }
    }
    return r;
}

VYStatus GetSampleDataPointer(G* g, SInt32 sample, Ptr* data, SInt32* size, SInt32* descriptionIndex) {
    if (!data) return kErrParam;
    *data = nullptr;
    STChunkInfo info{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sample), &info))
        return r;
    Handle chunk = nullptr;
    SInt32 chunkSize = 0;
    const VYStatus got =
        MediaCCGetChunkDataH(g->target, static_cast<SInt32>(info.chunkNumber), &chunk, &chunkSize, nullptr);
    if (got < 0) return got;
    GenericChunkHeader* h = HeaderOf(chunk);
    // A chunk nobody holds a pointer into goes back to the cache when no pointer is handed out.
    auto giveBack = [&](VYStatus r) {
        bool unused = true;
        if (h) {
            ReleaseLock lock(g);
            unused = h->useCount <= 0;
        }
        if (chunk && unused) MediaCCReleaseAndForgetChunkH(g->target, chunk);
        return r;
    };
    UInt32 before = 0, mine = 0;
    if (static_cast<UInt32>(sample) > info.firstSampleInChunk) {
        if (VYStatus r =
                MediaSTGetSizeOfSamples(g->target, info.firstSampleInChunk,
                                        static_cast<UInt32>(sample) - info.firstSampleInChunk, &before))
            return giveBack(r);
    }
    if (VYStatus r = MediaSTGetSizeOfSamples(g->target, static_cast<UInt32>(sample), 1, &mine))
        return giveBack(r);
    if (!h) return giveBack(kErrParam);
    // The sample must lie inside the chunk's bytes: a table that says otherwise is not trusted.
    const uint64_t available = static_cast<uint64_t>(GetHandleSize(chunk)) - sizeof(GenericChunkHeader);
    if (before > available || mine > available - before) return giveBack(kErrInvalidSampleTable);
    {
        ReleaseLock lock(g);
        if (h->useCount <= 0) {
            h->useCount = 0;
            HLock(chunk);
        }
        ++h->useCount;
        // Completion procedures read the owner without the lock: it is written only before the
        // chunk's first use is handed out.
        if (h->owner != g) h->owner = g;
        if (h->handle != chunk) h->handle = chunk;
    }
    *data = *chunk + sizeof(GenericChunkHeader) + before;
    if (size) *size = static_cast<SInt32>(mine);
    if (descriptionIndex) *descriptionIndex = static_cast<SInt32>(info.sampleDescriptionIndex);
    return kErrNone;
}

VYStatus ReleaseSampleDataPointer(G* g, SInt32 sample) {
    STChunkInfo info{};
    if (VYStatus r = MediaSTSampleNumToChunkInfo(g->target, static_cast<UInt32>(sample), &info))
        return r;
    Handle chunk = nullptr;
    const VYStatus got =
        MediaCCGetChunkCacheHandle(g->target, static_cast<SInt32>(info.chunkNumber), &chunk, 0);
    if (got < 0) return got;
    GenericChunkHeader* h = HeaderOf(chunk);
    if (!h || !h->loaded) return kErrNone;
    bool last = false;
    {
        ReleaseLock lock(g);
        if (h->useCount > 0) last = --h->useCount == 0;
    }
    if (last) MediaCCReleaseAndForgetChunkH(g->target, chunk);
    return kErrNone;
}

VYStatus CCUnlockChunkH(G* g, Handle chunkH) {
    if (GenericChunkHeader* h = HeaderOf(chunkH)) {
        {
            ReleaseLock lock(g);
            h->useCount = 0;
        }
        DrainReleaseList(g, false, nullptr, nullptr);
        ReleaseLock lock(g);
        if ((h = HeaderOf(chunkH))) h->next = nullptr;
    }
    return MediaCCUnlockChunkH(g->base, chunkH);
}

VYStatus CCReleaseAndForgetChunkH(G* g, Handle chunkH) {
    if (GenericChunkHeader* h = HeaderOf(chunkH)) {
        {
            ReleaseLock lock(g);
            h->useCount = 0;
        }
        bool drained = false;
        DrainReleaseList(g, true, chunkH, &drained);
        // A handle the drain released is gone: neither touched again nor released twice.
        if (drained) return kErrNone;
        ReleaseLock lock(g);
        if ((h = HeaderOf(chunkH))) h->next = nullptr;
    }
    return MediaCCReleaseAndForgetChunkH(g->base, chunkH);
}

}  // namespace generic
