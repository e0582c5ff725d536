// The schedule queue of both handlers: sizing the element block, taking, adding, emptying and
// recycling elements, the locks and references they hold on their chunks, the read completions,
// the wait for the read-ahead and the sync-sample lookup with its cached range.
#include <algorithm>
#include <cassert>

#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_progress.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "media/video/video_mentor.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

template <class E>
void ClearElement(E* e) {
    e->owner = nullptr;
    e->trackTime = e->duration = 0;
    e->chunkHandle = nullptr;
    e->ownData = nullptr;
    // By default the data follows the chunk header.
    e->dataOffset = kVideoChunkHeaderSize;
    e->chunkNumber = e->offsetInChunk = e->sampleSize = e->sampleNumber = e->sampleDescIndex = 0;
    e->loaded = 0;
    e->queued = 0;
    e->done = 0;
    e->noSkip = e->syncSample = e->catchUpOnly = e->wrapped = e->holdsLock = 0;
    e->decoding = 0;
    e->memoryKind = 0;
    e->beforeEdit = 0;
    e->updateOnTimeChange = 0;
    e->displayStart = e->displayDuration = 0;
    e->sequence = 0;
    // The links go too. A caller must read next before clearing an element, as
    // GetEmptyScheduleElement does, or set it afterwards, as MakeVideoScheduleQueue does.
    e->next = e->prev = nullptr;
    if constexpr (std::is_same_v<E, VideoScheduleElement2>) {
        e->decodeTime = 0;
        e->partialSyncSample = 0;
        e->frameRef = nullptr;
        e->editId[0] = e->editId[1] = 0;
        e->displayFrame = e->scheduledDisplay = e->doNotDisplay = e->hasDecodeTime = 0;
        e->decodeImmediately = 0;
        e->sessionStatus = 0;
    }
}
template void ClearElement(VideoScheduleElement*);
template void ClearElement(VideoScheduleElement2*);

namespace {

template <class G>
ScheduleElement<G>* FreeHead(G* g) {
    return static_cast<ScheduleElement<G>*>(g->freeScheduleElements);
}

template <class G>
void Unlink(G* g, ScheduleElement<G>* e) {
    // A head has no prev, so the queue's own pointer moves on instead. An element already
    // detached, with both links null and heading neither queue, passes through unchanged.
    if (e->prev)
        e->prev->next = e->next;
    else if (g->scheduleQueue == e)
        g->scheduleQueue = e->next;
    if constexpr (kIsVideo2<G>) {
        if (g->loadQueue == e) g->loadQueue = e->next;
    }
    if (e->next) e->next->prev = e->prev;
    e->next = e->prev = nullptr;
}

template <class G>
ComponentInstance ChunkDataHandler(G* g, SInt32 chunk) {
    ComponentInstance dh = nullptr;
    // Chunks are numbered from 1. For 0, or when the lookup fails, the callers get null and skip
    // the data handler.
    if (chunk <= 0 || MediaSTGetChunkDataHandler(g->target, static_cast<UInt32>(chunk), &dh) != kErrNone)
        return nullptr;
    return dh;
}

// Waits for the element's decompression; after the bound the sequences (or the session) are
// flushed, so that the completion comes before the element or its memory is touched again.
// False when even the flush brought no completion.
template <class G>
bool WaitForDecode(G* g, ScheduleElement<G>* e) {
    // The elapsed time is an unsigned difference, so it survives a wrap of the tick count: from
    // 0xFFFFFFFE to 3 is 5 ticks.
    const UInt32 start = TickCount();
    while (e->decoding.load(std::memory_order_acquire) && TickCount() - start < kDecodeWaitTicks)
        VYMLYieldCPU();
    if (!e->decoding.load(std::memory_order_acquire)) return true;
    // The flush should bring the missing completion, which may still arrive a little later, hence
    // a second bounded wait. On false the caller must not reuse the element or free its memory.
    FlushAllSequences(g);
    const UInt32 again = TickCount();
    while (e->decoding.load(std::memory_order_acquire) && TickCount() - again < kDecodeWaitTicks)
        VYMLYieldCPU();
    return !e->decoding.load(std::memory_order_acquire);
}

template <class G>
void WidenReleasedRange(G* g, SInt32 chunk) {
    // A first chunk of 0 means an empty range. Releasing chunks 7, 3 and 5 in turn gives 7 to 7,
    // then 3 to 7, then no change.
    if (g->releasedChunkFirst == 0) {
        g->releasedChunkFirst = g->releasedChunkLast = chunk;
        return;
    }
    g->releasedChunkFirst = std::min(g->releasedChunkFirst, chunk);
    g->releasedChunkLast = std::max(g->releasedChunkLast, chunk);
}

}  // namespace

template <class G>
ScheduleElement<G>* QueueTail(G* g) {
    // Walks the whole queue, which stays short because the block holds at most 100 elements. An
    // empty queue gives null.
    ScheduleElement<G>* e = QueueHead(g);
    while (e && e->next)
        e = e->next;
    return e;
}

template <class G>
void LockChunk(G*, Handle h) {
    if (!h || !*h) return;
    // The count lives in the chunk's header, so several elements can share one chunk. The handle
    // itself is locked on the step from 0 to 1, and its bytes stay in place until the last holder
    // lets go.
    const UInt16 n = HeaderLockCount(h);
    SetHeaderLockCount(h, static_cast<UInt16>(n + 1));
    if (n == 0) VYHLock(h);
}

template <class G>
void UnlockChunk(G* g, Handle h) {
    if (!h || !*h) return;
    const UInt16 n = HeaderLockCount(h);
    // An unlock without a lock is ignored; otherwise the 16-bit count would wrap to 65535 and the
    // chunk would stay locked.
    if (n == 0) return;
    SetHeaderLockCount(h, static_cast<UInt16>(n - 1));
    if (n == 1) MediaCCUnlockChunkH(g->target, h);
}

// ---- Sizing ----

template <class G>
void MakeVideoScheduleQueue(G* g) {
    g->samplesChanged = false;
    UInt32 between = 0;
    SInt64 n = 0;
    // First estimate: twice the longest run between key frames, so a run of 30 samples asks for 60
    // elements.
    if (MediaSTMaxSamplesBetweenKeyFrames(g->target, &between) == kErrNone) n = 2 * static_cast<SInt64>(between);
    SInt32 ms = 1000;
    if (MediaGetScheduleAheadTime(g->self, &ms) != kErrNone) ms = 1000;
    g->scheduleAheadMovieTime = static_cast<SInt32>(static_cast<SInt64>(ms) * g->movieTimeScale / 1000);
    UInt32 samples = 0;
    if (MediaSTGetSampleCount(g->target, &samples) != kErrNone) samples = 0;
    // Second estimate: the samples played in one and a half times the schedule-ahead time, plus
    // half again. 300 samples over 6000 units at scale 600 average 20.0; 1000 ms ahead spans 900
    // units, or 45 samples, which become 67. The larger estimate wins.
    if (samples > 0 && g->media) {
        const Fixed average = FixDiv(GetMediaDuration(g->media), static_cast<Fixed>(samples));
        const SInt64 span = static_cast<SInt64>(ms + ms / 2) * g->mediaTimeScale / 1000;
        // Excludes a division by an average of zero and a span that would not fit in 32 bits.
        if (average > 0 && span < INT32_MAX) {
            SInt64 k = FixDiv(static_cast<Fixed>(span), average);
            k += k >> 1;
            n = std::max(n, k);
        }
    }
    n = std::clamp<SInt64>(n, 30, 100);
    // A block of the right size is kept, along with whatever is queued in it.
    if (n == g->scheduleElementCount && g->scheduleElements) return;
    // The elements must give back their locks, references and memory before the block goes, and
    // the flush comes first so that no decompression still points into it.
    FlushAllSequences(g);
    EmptyScheduleQueue(g, false);
    DisposePurgedFakeCodecMemory(g);
    DisposeScheduleQueue(g);
    auto* block = new (std::nothrow) ScheduleElement<G>[static_cast<size_t>(n)];
    if (!block) {
        // The old block is gone by now. Until a later attempt succeeds the element count is 0 and
        // GetEmptyScheduleElement returns null; the flag records that sizing is still due.
        g->samplesChanged = true;
        return;
    }
    for (SInt64 i = 0; i < n; ++i) {
        // Clearing wipes the link, so the free chain is set after it.
        ClearElement(&block[i]);
        block[i].next = i + 1 < n ? &block[i + 1] : nullptr;
    }
    g->scheduleElements = block;
    g->freeScheduleElements = block;
    g->scheduleQueue = nullptr;
    g->scheduleElementCount = static_cast<SInt32>(n);
}

template <class G>
void DisposeScheduleQueue(G* g) {
    // Every decompression has completed (or been flushed) before the block goes.
    assert(PendingDecompressions(g) == 0 || !g->scheduleElements);
    // The cast restores the type the block was allocated with, which delete[] needs. A null block
    // is fine.
    delete[] static_cast<ScheduleElement<G>*>(g->scheduleElements);
    g->scheduleElements = nullptr;
    g->freeScheduleElements = nullptr;
    g->scheduleQueue = nullptr;
    if constexpr (kIsVideo2<G>) g->loadQueue = nullptr;
    g->scheduleElementCount = 0;
}

// ---- Taking and adding ----

template <class G>
ScheduleElement<G>* GetEmptyScheduleElement(G* g) {
    // With no free element left, the first finished one is recycled together with those ahead of
    // it. If none has finished, the caller gets null and has to try later.
    if (!g->freeScheduleElements) {
        ScheduleElement<G>* finished = QueueHead(g);
        while (finished && !finished->done.load(std::memory_order_acquire))
            finished = finished->next;
        if (!finished) return nullptr;
        for (ScheduleElement<G>* e = QueueHead(g); e && e != finished;) {
            // Emptying moves the element to the free list and rewrites its links, so the successor
            // is read first.
            ScheduleElement<G>* next = e->next;
            // The second handler spares elements still marked as queued; the first empties them
            // regardless.
            if (!kIsVideo2<G> || !e->queued.load(std::memory_order_acquire))
                EmptyScheduleQueueElement(g, e, false);
            e = next;
        }
        EmptyScheduleQueueElement(g, finished, false);
    }
    ScheduleElement<G>* e = FreeHead(g);
    // Still possible after recycling: an element whose decompression never completed is not put
    // back on the free list.
    if (!e) return nullptr;
    g->freeScheduleElements = e->next;
    ClearElement(e);
    return e;
}

template <class G>
void AddScheduleElement(G* g, ScheduleElement<G>* e) {
    if (Handle h = e->chunkHandle; h && *h) {
        // An element in the queue holds one reference and one lock on its chunk, and holdsLock
        // remembers the lock so that it is given back once. With own data the lock is merely
        // counted and the handle is not locked, since the bytes lie elsewhere.
        SetHeaderRefCount(h, static_cast<UInt16>(HeaderRefCount(h) + 1));
        if (e->ownData)
            SetHeaderLockCount(h, static_cast<UInt16>(HeaderLockCount(h) + 1));
        else
            LockChunk(g, h);
        e->holdsLock = 1;
    }
    e->next = nullptr;
    // The tail is found before the element is linked in; searching afterwards could return the
    // element itself.
    e->prev = QueueTail(g);
    if (e->prev)
        e->prev->next = e;
    else
        g->scheduleQueue = e;
}

template <class G>
void AddToFreeQueue(G* g, ScheduleElement<G>* e) {
    e->owner = nullptr;
    if constexpr (kIsVideo2<G>) {
        e->wrapped = 0;
        e->prev = nullptr;
    }
    // The element goes to the front, so the one freed last is the next to be taken.
    e->next = FreeHead(g);
    g->freeScheduleElements = e;
}

// ---- Emptying ----

template <class G>
void EmptyScheduleQueueElement(G* g, ScheduleElement<G>* e, bool keepCached) {
    ++g->reentryDepth;
    bool reusable = true;
    Handle h = e->chunkHandle;
    if (h && *h) {
        // A decompression in flight may still read the chunk or write to the element. If it does
        // not end, the lock, reference, memory and frame reference below are all left in place.
        if (e->decoding.load(std::memory_order_acquire)) {
            if (g->clientCount > 0) SendFlushToClients(g);
            reusable = WaitForDecode(g, e);
        }
        if (reusable) {
            if (e->holdsLock) {
                e->holdsLock = 0;
                if (e->ownData)
                    SetHeaderLockCount(h, static_cast<UInt16>(std::max(0, HeaderLockCount(h) - 1)));
                else
                    UnlockChunk(g, h);
            }
            const UInt16 refs = HeaderRefCount(h);
            SetHeaderRefCount(h, refs > 0 ? static_cast<UInt16>(refs - 1) : 0);
            // The last reference has gone, so the memory is given back in the way that fits its
            // kind. Until then other elements may still use the same chunk.
            if (HeaderRefCount(h) == 0) {
                // A cached chunk survives when the caller asks for it with keepCached, or when
                // play hint 0x4 is set.
                bool forget = !(g->playHints & 0x4) && !keepCached;
                // A read still under way is cancelled through the data handler before its buffer
                // goes. If the chunk is still not loaded after that, it is forgotten, so that a
                // partial chunk is not kept in the cache.
                if (!HeaderLoaded(h)) {
                    if (ComponentInstance dh = ChunkDataHandler(g, e->chunkNumber))
                        if (Ptr bytes = ChunkBytes(e)) DataHFinishData(dh, bytes, true);
                    if (!HeaderLoaded(h)) forget = true;
                }
                if constexpr (!kIsVideo2<G>) ++g->scheduleMemorySeed;
                switch (e->memoryKind) {
                    case kMemoryCodec:
                        // The sequence that supplied this memory takes it back, so it must still
                        // exist at this point.
                        CDSequenceDisposeMemory(e->sequence, e->ownData);
                        DisposeHandle(h);
                        --g->outstandingCodecMemory;
                        break;
                    case kMemoryFakeCodec:
                        PurgeFakeCodecMemory(static_cast<FakeCodecMemory*>(g->fakeCodecMemory), e->ownData);
                        DisposeHandle(h);
                        --g->outstandingFakeMemory;
                        break;
                    case kMemoryOwnHandle:
                        DisposeHandle(h);
                        --g->outstandingHandles;
                        break;
                    case kMemoryHeapBlock:
                        DisposeHandle(h);
                        DisposePtr(e->ownData);
                        break;
                    default:
                        // A fetch that still holds a lock on the chunk releases it itself.
                        if (HeaderLockCount(h) == 0) {
                            if (forget) {
                                MediaCCReleaseAndForgetChunkH(g->target, h);
                            } else {
                                // Released chunks stay in the cache and are noted in the range;
                                // forgotten ones are not.
                                WidenReleasedRange(g, e->chunkNumber);
                                MediaCCReleaseChunkH(g->target, h);
                            }
                        }
                        break;
                }
            }
        }
    }
    if constexpr (kIsVideo2<G>) {
        if (reusable && e->frameRef) {
            VYVideoMentorRetireFrameReference(g->mentor, static_cast<MentorFrame*>(e->frameRef));
            e->frameRef = nullptr;
        }
    }
    // Done even when the element cannot be reused, so loops that empty the queue from its head
    // still come to an end.
    Unlink(g, e);
    // An element whose decompression never completed, even after the flush, is kept out of use
    // (with its memory) until Close disposes the sequences.
    if (reusable) AddToFreeQueue(g, e);
    --g->reentryDepth;
}

template <class G>
void EmptyScheduleQueue(G* g, bool keepCached) {
    // The second handler's queues are under its queue mutex (taken before the instance mutex).
    if constexpr (kIsVideo2<G>)
        if (g->queueMutex) VYMLGrabMutex(g->queueMutex);
    // Flushing up front completes the decompressions together, instead of waiting for them one
    // element at a time below.
    FlushAllSequences(g);
    g->nextScheduleTime = -1;
    if constexpr (!kIsVideo2<G>) g->scheduleWrapped = 0;
    g->prerolledQueue = false;
    if constexpr (kIsVideo2<G>) {
        g->sequencePrimed = false;
        g->loopPassParity = 0;
        // The load queue goes first. Its elements are detached by hand here, so Unlink later finds
        // nothing to change.
        while (auto* e = static_cast<VideoScheduleElement2*>(g->loadQueue)) {
            g->loadQueue = e->next;
            if (e->next) e->next->prev = nullptr;
            e->next = e->prev = nullptr;
            EmptyScheduleQueueElement(g, e, keepCached);
        }
    }
    while (ScheduleElement<G>* e = QueueHead(g))
        EmptyScheduleQueueElement(g, e, keepCached);
    if constexpr (kIsVideo2<G>)
        if (g->queueMutex) VYMLReturnMutex(g->queueMutex);
}

template <class G>
void EmptyScheduleQueueBefore(G* g, ScheduleElement<G>* target) {
    // A null target, or one that is not in the queue, leaves no stopping point, and the whole
    // queue is gone through.
    for (ScheduleElement<G>* e = QueueHead(g); e && e != target;) {
        ScheduleElement<G>* next = e->next;
        if (!kIsVideo2<G> || !e->queued.load(std::memory_order_acquire))
            EmptyScheduleQueueElement(g, e, false);
        e = next;
    }
}

template <class G>
void ReleaseScheduleMemory(G* g) {
    // Two passes over the finished elements at the head. The first drops their locks, so that the
    // second can tell whether a chunk shared among them is still locked by someone else.
    for (ScheduleElement<G>* e = QueueHead(g); e && e->done.load(std::memory_order_acquire); e = e->next) {
        if (!e->holdsLock) continue;
        e->holdsLock = 0;
        if (e->ownData)
            SetHeaderLockCount(e->chunkHandle,
                               static_cast<UInt16>(std::max(0, HeaderLockCount(e->chunkHandle) - 1)));
        else
            UnlockChunk(g, e->chunkHandle);
    }
    while (ScheduleElement<G>* e = QueueHead(g)) {
        if (!e->done.load(std::memory_order_acquire)) break;
        Handle h = e->chunkHandle;
        // A remaining lock belongs to another holder, so this element and those behind it wait.
        // Own data is exempt, as its lock is a mere count.
        if (h && *h && !e->ownData && HeaderLockCount(h) != 0) break;
        EmptyScheduleQueueElement(g, e, false);
    }
}

template <class G>
void PurgeScheduleQueueContents(G* g) {
    if (g->clientCount > 0) SendFlushToClients(g);
    auto purgeList = [&](ScheduleElement<G>* e, bool scheduleQueue) -> bool {
        while (e) {
            ScheduleElement<G>* next = e->next;
            Handle h = e->chunkHandle;
            if (!e->loaded.load(std::memory_order_acquire) && h && *h && !HeaderLoaded(h))
                if (ComponentInstance dh = ChunkDataHandler(g, e->chunkNumber))
                    if (Ptr bytes = ChunkBytes(e)) DataHFinishData(dh, bytes, true);
            // Own memory cannot be purged like a cached chunk, so the whole queue is emptied
            // instead. The saved next pointer is worthless after that, and false tells the caller
            // not to walk the load queue.
            if (e->ownData) {
                FlushAllSequences(g);
                EmptyScheduleQueue(g, false);
                return false;
            }
            // The second handler leaves alone what is being decoded at this moment, the first
            // whatever is marked as queued.
            const bool inHand = kIsVideo2<G> ? e->decoding.load() != 0 : e->queued.load() != 0;
            if (!inHand) {
                if (e->holdsLock && h && *h) {
                    e->holdsLock = 0;
                    const UInt16 n = HeaderLockCount(h);
                    if (n > 0) SetHeaderLockCount(h, static_cast<UInt16>(n - 1));
                    if (n == 1) VYHUnlock(h);
                }
                if (h && *h && HeaderLockCount(h) == 0) {
                    // A chunk without its data is forgotten; a loaded one is purged and its number
                    // added to the released range.
                    if (!HeaderLoaded(h)) {
                        MediaCCReleaseAndForgetChunkH(g->target, h);
                    } else {
                        WidenReleasedRange(g, e->chunkNumber);
                        MediaCCPurgeChunkH(g->target, h);
                    }
                }
                // The second handler takes the purged element out of its queue. In the first it
                // stays queued and keeps its reference.
                if constexpr (kIsVideo2<G>) {
                    e->done = 1;
                    if (h && HeaderRefCount(h) > 0)
                        SetHeaderRefCount(h, static_cast<UInt16>(HeaderRefCount(h) - 1));
                    if (!scheduleQueue && g->loadQueue == e) g->loadQueue = e->next;
                    Unlink(g, e);
                    AddToFreeQueue(g, e);
                }
            }
            e = next;
        }
        return true;
    };
    if (!purgeList(QueueHead(g), true)) return;
    if constexpr (kIsVideo2<G>) purgeList(static_cast<VideoScheduleElement2*>(g->loadQueue), false);
}

template <class G>
void ActiveSegmentChanged(G* g) {
    ++g->reentryDepth;
    ScheduleElement<G>* e = QueueHead(g);
    // Skips to the first wrapped element. That one and those behind it are dropped, while their
    // chunks may stay cached.
    while (e && !e->wrapped)
        e = e->next;
    while (e) {
        ScheduleElement<G>* next = e->next;
        EmptyScheduleQueueElement(g, e, true);
        e = next;
    }
    --g->reentryDepth;
}

// ---- Read completions ----

namespace {

template <class G>
void AfterDataReady(G* g, Handle header, bool matched) {
    // While media is being loaded into RAM, an arriving chunk is marked as kept and its size
    // without the header is reported as progress. No drawing follows.
    if (g->loadingIntoRam > 0 && header && *header) {
        SetHeaderFlagBits(header, kChunkFlagKept, true);
        CallVYProgressProc(g->movie, static_cast<SInt32>(GetHandleSize(header) - kVideoChunkHeaderSize));
        return;
    }
    if constexpr (!kIsVideo2<G>) {
        if (!matched || g->rate == 0 || g->prerolled || g->screenLocked || g->noAsyncDisplay) return;
        // A handler that draws for itself needs a picture already shown; RedrawRequest zeroes that
        // number, which holds drawing back. With clients, arriving data is displayed at once just
        // when no sample depends on another.
        const bool ownDrawing = g->clientCount == 0 && !g->syncDrawing && g->shownSampleNum.load() != 0;
        const bool forClients = g->clientCount > 0 && g->allSamplesSync;
        if (!ownDrawing && !forClients) return;
        // Without a time base the display is scheduled for time 0.
        const SInt32 now =
            g->timeBase ? static_cast<SInt32>(GetTimeBaseTime(g->timeBase, g->movieTimeScale, nullptr)) : 0;
        ScheduleAsyncFrameDisplay(g, now, false);
    }
}

}  // namespace

template <class G>
void VideoDataReadyProc(Handle chunk, VYStatus status, RefConType refCon) {
    G* g = reinterpret_cast<G*>(refCon);
    if (!g || !chunk) return;
    bool matched = false;
    if (status == kErrNone) {
        // The search does not stop at the first match, because several elements can share one
        // chunk. Elements with own memory are left to OwnReadDoneProc.
        for (ScheduleElement<G>* e = QueueHead(g); e; e = e->next)
            if (!e->ownData && e->chunkHandle == chunk) {
                e->loaded = 1;
                matched = true;
            }
        if constexpr (kIsVideo2<G>)
            for (auto* e = static_cast<VideoScheduleElement2*>(g->loadQueue); e; e = e->next)
                if (!e->ownData && e->chunkHandle == chunk) {
                    e->loaded = 1;
                    matched = true;
                    VYVideoMentorFrameWasLoaded(g->mentor, static_cast<UInt64>(e->sampleNumber));
                }
        // The element being scheduled may not be in a queue yet, so a read that completes at once
        // would be missed without this test.
        if (auto* s = static_cast<ScheduleElement<G>*>(g->schedulingElement))
            if (!s->ownData && s->chunkHandle == chunk) {
                s->loaded = 1;
                matched = true;
            }
    }
    // A failed read leaves the elements unmarked and records the chunk as not loaded.
    SetHeaderLoaded(chunk, status == kErrNone ? 1 : 0);
    AfterDataReady(g, chunk, matched);
}

template <class G>
void OwnReadDoneProc(Ptr request, RefConType refCon, VYStatus status) {
    G* g = reinterpret_cast<G*>(refCon);
    if (!g || !request) return;
    Handle header = nullptr;
    bool matched = false;
    // The element whose own memory the read went into (the data lies dataOffset bytes into it).
    auto reads = [request](const ScheduleElement<G>* e) {
        // Own reads are recognised by address: memory at 0x1000 with a data offset of 16 matches a
        // request for 0x1010.
        return e->ownData && e->ownData + e->dataOffset == request;
    };
    auto visit = [&](ScheduleElement<G>* e) {
        if (!e || !reads(e)) return;
        if (status == kErrNone) e->loaded = 1;

        header = e->chunkHandle;
        matched = true;
    };
    for (ScheduleElement<G>* e = QueueHead(g); e; e = e->next)
        visit(e);
    if constexpr (kIsVideo2<G>)
        for (auto* e = static_cast<VideoScheduleElement2*>(g->loadQueue); e; e = e->next) {
            visit(e);
            if (status == kErrNone && reads(e))
                VYVideoMentorFrameWasLoaded(g->mentor, static_cast<UInt64>(e->sampleNumber));
        }
    visit(static_cast<ScheduleElement<G>*>(g->schedulingElement));
    // Only a header the handler made is written: nothing when no element owns the buffer.
    if (header) SetHeaderLoaded(header, status == kErrNone ? 1 : 0);
    AfterDataReady(g, header, matched && status == kErrNone);
}

void MySafePreciousCompletion(Ptr, RefConType chunk, VYStatus status) {
    Handle h = reinterpret_cast<Handle>(chunk);
    // Here the reference value is the chunk itself, not the handler instance.
    if (!h || !*h) return;
    // The kept mark goes whatever the result, while the chunk counts as loaded on success alone.
    SetHeaderFlagBits(h, kChunkFlagKept, false);
    if (status == kErrNone) SetHeaderLoaded(h, 1);
}

void MyPreciousCompletion(Ptr, RefConType, VYStatus) {}

// ---- The read-ahead ----

template <class G>
void WaitForPendingReadAhead(G* g, bool release) {
    Handle h = g->pendingReadAhead;
    if (!h) return;
    if (*h && !HeaderLoaded(h)) {
        ComponentInstance dh = ChunkDataHandler(g, static_cast<SInt32>(HeaderChunk(h)));
        const UInt32 start = TickCount();
        while (!HeaderLoaded(h) && TickCount() - start < kReadAheadWaitTicks) {
            // The data handler is given time inside the loop, so that its read and completion can
            // proceed while this thread waits.
            if (dh) DataHTask(dh);
            VYMLYieldCPU();
        }
        // Given up: the read is cancelled before its chunk can go.
        if (!HeaderLoaded(h) && dh) DataHFinishData(dh, *h + kVideoChunkHeaderSize, true);
    }
    if (release) {
        // With release false the read-ahead stays pending, and a later call can still give it up.
        // Otherwise the kept mark is removed first, then the chunk is forgotten.
        if (*h) SetHeaderFlagBits(h, kChunkFlagKept, false);
        MediaCCReleaseAndForgetChunkH(g->target, h);
        g->pendingReadAhead = nullptr;
    }
}

template <class G>
void FinishPendingReadAhead(G* g) {
    WaitForPendingReadAhead(g, true);
}

// ---- Sync samples ----

template <class G>
VYStatus VideoFindSync(G* g, SInt32 sample, SInt32* previous, SInt32* next, Boolean* isSync) {
    const bool forward = g->rate >= 0;
    if constexpr (!kIsVideo2<G>) {
        // Which end belongs to the range depends on the direction. For a range of 10 to 20,
        // samples 10 to 19 are inside when playing forward, and 11 to 20 when playing backward.
        const bool inRange = forward ? (sample >= g->syncRangeStart && sample < g->syncRangeEnd)
                                     : (sample > g->syncRangeStart && sample <= g->syncRangeEnd);
        // A start of 0 means that no range is cached, and the sample table is asked instead.
        if (g->syncRangeStart > 0 && inRange) {
            if (previous) *previous = g->syncRangeStart;
            if (next) *next = g->syncRangeEnd;
            if (isSync) *isSync = sample == g->syncRangeStart;
            return kErrNone;
        }
    }
    UInt32 p = 0, n = 0;
    UInt16 is = 0;
    const VYStatus err = static_cast<VYStatus>(
        MediaSTSampleNumToSyncSamples(g->target, static_cast<UInt32>(sample), forward ? 1 : 0, &p, &n, &is));
    if (previous) *previous = static_cast<SInt32>(p);
    if (next) *next = static_cast<SInt32>(n);
    if (isSync) *isSync = is != 0;
    return err;
}

// ---- Clients ----

template <class G>
void SendFlushToClients(G* g) {
    // A data pointer of -1 means flush, while a null pointer, as in SendFinalFrameToClients, means
    // the final frame.
    SendVideoData(g, 0, nullptr, reinterpret_cast<Ptr>(intptr_t{-1}), 0, nullptr, nullptr);
}
template <class G>
void SendFinalFrameToClients(G* g) {
    SendVideoData(g, 0, nullptr, nullptr, 0, nullptr, nullptr);
}

template <class G>
SInt32 PendingDecompressions(G* g) {
    // Once a mutex exists the count is read under it. The result is a snapshot and may be out of
    // date by the time the caller looks at it.
    if (!g->mutex) return g->pendingDecompressions;
    VYMLGrabMutex(g->mutex);
    const SInt32 n = g->pendingDecompressions;
    VYMLReturnMutex(g->mutex);
    return n;
}

template <class G>
void VideoICMMemoryDisposedProc(Ptr memory, void* instance) {
    G* g = static_cast<G*>(instance);
    if (!g || !memory) return;
    bool held = false;
    // Memory that no element of the schedule queue holds needs no action. One match is enough,
    // because the whole queue is then emptied rather than that element alone.
    for (ScheduleElement<G>* e = QueueHead(g); e && !held; e = e->next)
        held = e->ownData == memory;
    if (!held) return;
    if constexpr (kIsVideo2<G>) {
        // For the second handler this call also takes the queue mutex and empties the load queue.
        EmptyScheduleQueue(g, false);
    } else {
        FlushAllSequences(g);
        g->nextScheduleTime = -1;
        if constexpr (!kIsVideo2<G>) g->scheduleWrapped = 0;
        g->prerolledQueue = false;
        while (ScheduleElement<G>* e = QueueHead(g))
            EmptyScheduleQueueElement(g, e, false);
    }
}

// The template bodies are in this source file, so a routine used from other files needs its line
// here to exist for both handlers.
VIDEO_TWINS(QueueTail)
VIDEO_TWINS(LockChunk)
VIDEO_TWINS(UnlockChunk)
VIDEO_TWINS(MakeVideoScheduleQueue)
VIDEO_TWINS(DisposeScheduleQueue)
VIDEO_TWINS(GetEmptyScheduleElement)
VIDEO_TWINS(AddScheduleElement)
VIDEO_TWINS(AddToFreeQueue)
VIDEO_TWINS(EmptyScheduleQueueElement)
VIDEO_TWINS(EmptyScheduleQueue)
VIDEO_TWINS(EmptyScheduleQueueBefore)
VIDEO_TWINS(ReleaseScheduleMemory)
VIDEO_TWINS(PurgeScheduleQueueContents)
VIDEO_TWINS(ActiveSegmentChanged)
VIDEO_TWINS(VideoDataReadyProc)
VIDEO_TWINS(OwnReadDoneProc)
VIDEO_TWINS(WaitForPendingReadAhead)
VIDEO_TWINS(FinishPendingReadAhead)
VIDEO_TWINS(VideoFindSync)
VIDEO_TWINS(SendFlushToClients)
VIDEO_TWINS(SendFinalFrameToClients)
VIDEO_TWINS(PendingDecompressions)
VIDEO_TWINS(VideoICMMemoryDisposedProc)

}  // namespace video
