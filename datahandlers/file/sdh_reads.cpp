// The scheduled file data handler's read engine: cache sections, the schedule
// queue, immediate reads, read-ahead on the host's asynchronous reads, and the
// task call. Lock rules are in sdh_internal.h.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "datahandlers/file/scheduled_file_dh.h"
#include "datahandlers/file/sdh_internal.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/threads/time.h"
#include "host/timebase/idle_manager.h"
#include "host/timebase/timebase.h"

namespace {

constexpr SInt64 kLowestNone = std::numeric_limits<SInt64>::max();
// A section read may cover two adjoining sections when sections are this small.
constexpr SInt32 kSDHMaxPairedSection = 0x8000;
// Queued reads read first, in disk order, by one immediate read (and so on down).
constexpr int kSDHMaxReadFirstDepth = 2;

// Guards st->fileCaches against the I/O threads that look at other files' queues;
// client threads change the list under the global lock and this one.
std::mutex sFileListLock;
// Read-aheads in flight over all files (see kSDHReadsInFlight).
std::atomic<int> sReadAheads{0};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The queue lock is held for a few microseconds at a time by the client and the I/O
// threads alike: a short spin before sleeping saves a wake-up per read.
void GrabQueue(SDHFileCache* fc) {
    for (int i = 0; i < 128; ++i) {
        if (VYMLTryGrabMutex(fc->queueLock)) return;
        CpuRelax();
    }
    VYMLGrabMutex(fc->queueLock);
}

class QueueLock {
  public:
    explicit QueueLock(SDHFileCache* fc) : fc_(fc) { GrabQueue(fc_); }
    ~QueueLock() { VYMLReturnMutex(fc_->queueLock); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    SDHFileCache* fc_;
};

bool OnOpeningThread(const ScheduledKFSDataHGlobals* g) {
    return pthread_equal(pthread_self(), g->openingThread);
}

bool IsFallback(const SDHFileCache* fc) {
    return gSDHState.shared && fc == &gSDHState.shared->fallbackFileCache;
}

bool AnyBusy(const SDHFileCache* fc) {
    for (const SDHReadSlot& s : fc->asyncRead.slots)
        if (s.busy.load()) return true;
    return false;
}

// Keeps the file quiet while it lives: waits until every read-ahead in flight has
// finished its work, and counting as a waiter stops any thread from starting or
// chaining another one meanwhile.
class QuietFile {
  public:
    explicit QuietFile(SDHFileCache* fc) : fc_(fc) {
        if (!fc_) return;
        fc_->waiters.fetch_add(1);
        while (AnyBusy(fc_))
            VYMLYieldCPU();
    }
    ~QuietFile() {
        if (fc_) fc_->waiters.fetch_sub(1);
    }
    QuietFile(const QuietFile&) = delete;
    QuietFile& operator=(const QuietFile&) = delete;

  private:
    SDHFileCache* fc_;
};

void WaitQuiet(SDHFileCache* fc) {
    QuietFile quiet(fc);
}

bool TakeReadAheadBudget() {
    int n = sReadAheads.load();
    while (n < kSDHReadsInFlight)
        if (sReadAheads.compare_exchange_weak(n, n + 1)) return true;
    return false;
}

SDHReadSlot* ClaimSlot(SDHFileCache* fc) {
    for (SDHReadSlot& s : fc->asyncRead.slots) {
        bool expected = false;
        if (s.busy.compare_exchange_strong(expected, true)) return &s;
    }
    return nullptr;
}

// ---- Sections ------------------------------------------------------------------------

void EmptySection(CacheSection* s) {
    s->start = s->end = s->unreadStart = s->unreadEnd = kSDHEmptyOffset;
    s->stamp = 0;
    s->free = 1;
    s->filling = 0;
    s->readInside = 0;
}

void RecomputeSpan(SDHFileCache* fc) {
    fc->lowestCached = kLowestNone;
    fc->highestCached = 0;
    for (SInt32 i = 0; i < fc->sectionCount; ++i) {
        const CacheSection& s = fc->sections[i];
        if (s.free) continue;
        if (s.start < fc->lowestCached) fc->lowestCached = s.start;
        if (s.end > fc->highestCached) fc->highestCached = s.end;
    }
}

void UseACacheSection(SDHFileCache* fc, SInt32 index, SInt64 start, SInt64 end, SInt32 stamp, bool filling) {
    CacheSection* s = &fc->sections[index];
    s->start = start;
    s->end = end;
    s->unreadStart = start < 8 ? 8 : start;
    s->unreadEnd = end;
    s->stamp = stamp;
    s->free = 0;
    s->filling = filling ? 1 : 0;
    s->readInside = 0;
    --fc->freeSections;
    RecomputeSpan(fc);
}

void FreeACacheSection(SDHFileCache* fc, SInt32 index) {
    CacheSection* s = &fc->sections[index];
    if (s->free || s->filling) return;
    EmptySection(s);
    ++fc->freeSections;
    RecomputeSpan(fc);
}

void FreeAllSections(SDHFileCache* fc) {
    for (SInt32 i = 0; i < fc->sectionCount; ++i)
        FreeACacheSection(fc, i);
}

SInt32 SectionAt(const SDHFileCache* fc, SInt64 position) {
    for (SInt32 i = 0; i < fc->sectionCount; ++i)
        if (!fc->sections[i].free && fc->sections[i].start == position) return i;
    return -1;
}

// Whether position lies outside every section in use: below the lowest start or at or past the
// highest end (RecomputeSpan keeps both whenever a section is taken, freed or cut short), so a
// read that bypasses the cache looks at no section.
bool OutsideCachedSpan(const SDHFileCache* fc, SInt64 position) {
    return position < fc->lowestCached || position >= fc->highestCached;
}

// Whether a section in use holds the byte at position.
bool CachedAt(const SDHFileCache* fc, SInt64 position) {
    if (OutsideCachedSpan(fc, position)) return false;
    for (SInt32 i = 0; i < fc->sectionCount; ++i) {
        const CacheSection& s = fc->sections[i];
        if (!s.free && position >= s.start && position < s.end) return true;
    }
    return false;
}

// The section that is in use and not filling with the oldest stamp (ties: the lower index).
SInt32 OldestSection(const SDHFileCache* fc) {
    SInt32 victim = -1;
    for (SInt32 i = 0; i < fc->sectionCount; ++i) {
        const CacheSection& s = fc->sections[i];
        if (s.free || s.filling) continue;
        if (victim < 0 || s.stamp < fc->sections[victim].stamp) victim = i;
    }
    return victim;
}

// A place for a new section: the first free one, else the oldest that is not filling (freed).
SInt32 ChooseSection(SDHFileCache* fc) {
    for (SInt32 i = 0; i < fc->sectionCount; ++i)
        if (fc->sections[i].free) return i;
    const SInt32 victim = OldestSection(fc);
    if (victim >= 0) FreeACacheSection(fc, victim);
    return victim;
}

// The first two adjoining free sections, or -1.
SInt32 ChooseFreePair(const SDHFileCache* fc) {
    for (SInt32 i = 0; i + 1 < fc->sectionCount; ++i)
        if (fc->sections[i].free && fc->sections[i + 1].free) return i;
    return -1;
}

// Copies what the cache holds from offset on; true when anything was copied.
bool GetNextFromCachedData(SDHFileCache* fc, SInt64* offset, SInt32* size, Ptr* dest) {
    if (!fc->cacheBlock) return false;
    if (*offset < 0) *offset = 0;
    bool found = false;
    bool served = true;
    while (served && *size > 0 && !OutsideCachedSpan(fc, *offset)) {
        served = false;
        for (SInt32 i = 0; i<fc->sectionCount&& * size> 0; ++i) {
            CacheSection& s = fc->sections[i];
            if (s.free || s.filling || s.start == kSDHNoPosition) continue;
            if (*offset < s.start || *offset >= s.end) continue;
            SInt64 n = s.end - *offset;
            if (n > *size) n = *size;
            // A section's bytes sit where they would if it began on its boundary (one
            // filled from seekHint begins inside it).
            const SInt64 base = s.start & static_cast<SInt64>(fc->sectionMask);
            std::memcpy(*dest, fc->cacheBlock + static_cast<size_t>(i) * fc->sectionSize + (*offset - base),
                        static_cast<size_t>(n));
            const SInt64 copyEnd = *offset + n;
            if (*offset <= s.unreadStart && copyEnd > s.unreadStart) s.unreadStart = copyEnd;
            if (copyEnd >= s.unreadEnd && *offset < s.unreadEnd) s.unreadEnd = *offset;
            if (*offset > s.unreadStart && copyEnd < s.unreadEnd) s.readInside = 1;
            *dest += n;
            *offset = copyEnd;
            *size -= static_cast<SInt32>(n);
            served = found = true;
        }
    }
    return found;
}

// ---- Records ------------------------------------------------------------------------

void CalcAdjustedNeedTime(const SDHFileCache* fc, ScheduleRec* r) {
    r->adjustedNeedTime = r->needTime;
    if (r->needTime >= kSDHNoDeadline || r->remaining <= 0) return;
    const SInt32 rate = fc->peakBytesPerSecond > 16384 ? (fc->peakBytesPerSecond >> 10) : fc->bytesPerMs;
    if (rate > 0) r->adjustedNeedTime = r->needTime - r->remaining / rate;
}

bool Wants(const ScheduleRec* r) {
    return !r->done && !r->completionPending && !r->reading && r->writePtr && r->remaining > 0;
}

void DisposeScheduleRec(ScheduleRec* r) {
    VYMLDestroyMutex(r->lock);
    delete r;
}

ScheduleRec* AllocateScheduleRec(SDHFileCache* fc) {
    if (ScheduleRec* r = fc->freeRecs) {
        fc->freeRecs = r->next;
        VYMLMutex lock = r->lock;
        *r = ScheduleRec{};
        r->lock = lock;
        r->file = fc;
        return r;
    }
    // Four at a time: one for now, three kept for the next calls.
    ScheduleRec* got = nullptr;
    for (int i = 0; i < 4; ++i) {
        auto* r = new (std::nothrow) ScheduleRec{};
        if (!r) break;
        r->lock = VYMLCreateMutex();
        if (!r->lock) {
            delete r;
            break;
        }
        r->file = fc;
        if (!got) {
            got = r;
        } else {
            r->next = fc->freeRecs;
            fc->freeRecs = r;
        }
    }
    return got;
}

void Unlink(SDHFileCache* fc, ScheduleRec* r) {
    if (r->prev) {
        r->prev->next = r->next;
    } else {
        fc->queueHead = r->next;
    }
    if (r->next) {
        r->next->prev = r->prev;
    } else {
        fc->queueTail = r->prev;
    }
    r->prev = r->next = nullptr;
}

void KeepOrDispose(SDHFileCache* fc, ScheduleRec* r) {
    int kept = 0;
    for (ScheduleRec* f = fc->freeRecs; f; f = f->next)
        ++kept;
    if (kept < kSDHKeptFreeRecs) {
        r->next = fc->freeRecs;
        fc->freeRecs = r;
    } else {
        DisposeScheduleRec(r);
    }
}

void RecomputeQueueOrder(SDHFileCache* fc) {
    fc->queueInOffsetOrder = 1;
    for (ScheduleRec* r = fc->queueHead; r && r->next; r = r->next)
        if (r->next->startOffset < r->startOffset) fc->queueInOffsetOrder = 0;
}

void RemoveEmptyFromScheduledList(SDHFileCache* fc) {
    fc->removeEmpty = 0;
    for (ScheduleRec* r = fc->queueHead; r;) {
        ScheduleRec* next = r->next;
        if (r->done && !r->reading) {
            Unlink(fc, r);
            KeepOrDispose(fc, r);
        }
        r = next;
    }
    RecomputeQueueOrder(fc);
}

// A record got all its bytes (or failed): its completion waits for its opening
// thread; a record without completion is simply done.
void CompleteRecord(SDHFileCache* fc, ScheduleRec* r, VYStatus err) {
    r->error = err;
    r->writePtr = nullptr;
    fc->removeEmpty = 1;
    if (r->completion) {
        r->completionPending = 1;
        fc->deferredCompletions.store(true);
    } else {
        r->done = 1;
    }
}

void Advance(SDHFileCache* fc, ScheduleRec* r, SInt64 n) {
    r->writePtr += n;
    r->offset += n;
    r->remaining -= static_cast<SInt32>(n);
    CalcAdjustedNeedTime(fc, r);
    if (r->remaining == 0) CompleteRecord(fc, r, kErrNone);
}

// Hands the bytes at [offset, offset + count) to every queued record that wants them.
void shareDirectRead(SDHFileCache* fc, const UInt8* data, SInt64 offset, SInt64 count) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!Wants(r) || r->offset < offset || r->offset >= offset + count) continue;
        SInt64 n = offset + count - r->offset;
        if (n > r->remaining) n = r->remaining;
        std::memcpy(r->writePtr, data + (r->offset - offset), static_cast<size_t>(n));
        Advance(fc, r, n);
    }
}

void CheckCacheFor1ScheduledData(SDHFileCache* fc, ScheduleRec* r) {
    if (!Wants(r)) return;
    if (r->offset < fc->lowestCached || r->offset > fc->highestCached) return;
    SInt64 offset = r->offset;
    SInt32 size = r->remaining;
    Ptr dest = r->writePtr;
    if (!GetNextFromCachedData(fc, &offset, &size, &dest)) return;
    Advance(fc, r, offset - r->offset);
}

void LimitedCheckCacheForScheduledData(SDHFileCache* fc) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (fc->queueInOffsetOrder && r->startOffset >= fc->highestCached) break;
        CheckCacheFor1ScheduledData(fc, r);
    }
}

// A client completion collected under the queue lock and called after it is let go.
struct Delivery {
    DataHCompletionUPP proc;
    Ptr buffer;
    RefConType refCon;
    VYStatus err;
};
constexpr int kDeliveryBatch = 16;

// Completions waiting for this thread, at most one batch: collected (records
// marked done) for the caller to call once the queue lock is let go. True when
// more may be waiting.
bool CollectDeferred(SDHFileCache* fc, Delivery* out, int* count) {
    *count = 0;
    if (!fc->deferredCompletions.load()) return false;
    bool left = false;
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!r->completionPending) continue;
        if (*count == kDeliveryBatch || !OnOpeningThread(r->ownerGlobals)) {
            left = true;
            continue;
        }
        VYStatus err = r->error;
        if (err == kErrEOF && !r->ownerGlobals->eofIsError.load()) err = kErrNone;
        out[(*count)++] = {r->completion, r->buffer, r->refCon, err};
        r->completionPending = 0;
        r->completion = nullptr;
        r->done = 1;
        fc->removeEmpty = 1;
    }
    fc->deferredCompletions.store(left);
    return left && *count == kDeliveryBatch;
}

// ---- Host reads -----------------------------------------------------------------------

VYStatus SyncRead(SDHFileCache* fc, SInt16 refNum, UInt32 flags, void* buffer, SInt64 offset, UInt32* count) {
    if (offset < 0) {  // a negative offset is clipped to the start of the file
        const SInt64 skip = -offset;
        if (skip >= *count) {
            *count = 0;
            return kErrNone;
        }
        buffer = static_cast<UInt8*>(buffer) + skip;
        *count -= static_cast<UInt32>(skip);
        offset = 0;
    }
    VYStatus err = KQRead64WithFlags(refNum, count, buffer, &offset, nullptr, flags);
    if (err != kErrNone && err != kErrEOF) return err;
    const SInt32 now = SDHNow();
    fc->lastReadEnd = offset + *count;
    fc->lastReadTime = now;
    fc->nextReadAheadTime = now + fc->readAheadInterval;
    return kErrNone;
}

// Reads the section holding offset into the cache, unless it is there already;
// with single false, two adjoining sections when two are free. A read that begins
// at seekHint (the expected first position of a fresh cache) starts there rather
// than at the section's start. The caller keeps the file quiet.
VYStatus ReadOneIntoTheCacheNOW(SDHFileCache* fc, SInt16 refNum, UInt32 flags, SInt64 offset, bool single) {
    const SInt64 position = offset & static_cast<SInt64>(fc->sectionMask);
    if (SectionAt(fc, position) >= 0) return kErrNone;
    SInt32 index = -1;
    bool pair = false;
    if (!single && fc->freeSections > 1 && fc->sectionSize <= kSDHMaxPairedSection &&
        SectionAt(fc, position + fc->sectionSize) < 0) {
        index = ChooseFreePair(fc);
        pair = index >= 0;
    }
    if (index < 0) index = ChooseSection(fc);
    if (index < 0) return kErrMemFull;
    SInt64 from = position;
    SInt64 windowEnd = position + (pair ? 2 : 1) * static_cast<SInt64>(fc->sectionSize);
    Ptr into = fc->cacheBlock + static_cast<size_t>(index) * fc->sectionSize;
    if (offset == fc->seekHint && fc->seekHint != kSDHNoPosition) {
        if (fc->seekHint >= windowEnd) return kErrParam;
        // Start where the reads are expected to begin; a second section the start
        // moved into is not needed.
        if (fc->seekHint - position >= fc->sectionSize) {
            pair = false;
            windowEnd = position + fc->sectionSize;
        }
        into += fc->seekHint - position;
        from = fc->seekHint;
        fc->seekHint = kSDHNoPosition;
    }
    UInt32 count = static_cast<UInt32>(windowEnd - from);
    const VYStatus err = SyncRead(fc, refNum, flags, into, from, &count);
    if (err != kErrNone) return err;
    if (count == 0) return kErrEOF;
    // Sections cut short by the end of file hold only the bytes that exist.
    const SInt64 end = from + count;
    const SInt32 now = SDHNow();
    const SInt64 firstEnd = position + fc->sectionSize;
    UseACacheSection(fc, index, from, end < firstEnd ? end : firstEnd, now, false);
    if (pair && end > firstEnd) UseACacheSection(fc, index + 1, firstEnd, end, now, false);
    return kErrNone;
}

// Reads [offset, offset + size) now for rec (or for no record), from the cache
// where it can and else with synchronous host reads, sharing every byte read with
// the other queued records. kErrEOF when the file ends before the request does
// (the bytes that exist are delivered). The caller keeps the file quiet and holds
// the queue lock.
VYStatus GetThisDataRightNow(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, Ptr dest, SInt64 offset, SInt32 size,
                          ScheduleRec* rec, int depth = 0) {
    if (!dest || size <= 0) return kErrNone;
    const SInt16 refNum = static_cast<SInt16>(g->readRefNum);
    const UInt32 flags = g->readFlags;
    const bool share = !g->dontShareDirectReads;
    VYStatus err = kErrNone;
    // rec is this call's: no other path serves it meanwhile.
    if (rec) rec->reading = 1;
    auto update = [&] {
        if (!rec) return;
        rec->reading = 0;
        rec->offset = offset;
        rec->remaining = size;
        rec->writePtr = dest;
        CalcAdjustedNeedTime(fc, rec);
    };
    auto direct = [&](SInt64 count64) -> VYStatus {
        UInt32 count = static_cast<UInt32>(count64);
        const VYStatus e = SyncRead(fc, refNum, flags, dest, offset, &count);
        if (e != kErrNone) return e;
        if (share && fc->queueHead)
            shareDirectRead(fc, reinterpret_cast<UInt8*>(dest), offset < 0 ? 0 : offset, count);
        dest += count;
        offset += count;
        size -= static_cast<SInt32>(count);
        return count < static_cast<UInt32>(count64) ? kErrEOF : kErrNone;
    };
    if (!fc->cacheBlock) {
        err = direct(size);
        update();
        return err;
    }
    // After each section read: the bytes go to this request and to every other
    // queued record that wants them.
    auto serve = [&] {
        GetNextFromCachedData(fc, &offset, &size, &dest);
        LimitedCheckCacheForScheduledData(fc);
    };
    auto section = [&](SInt64 at, bool single) -> VYStatus {
        const VYStatus e = ReadOneIntoTheCacheNOW(fc, refNum, flags, at, single);
        if (e == kErrNone) serve();
        return e;
    };
    GetNextFromCachedData(fc, &offset, &size, &dest);
    const SInt64 mask = fc->sectionMask;
    const SInt64 sectionSize = fc->sectionSize;
    const SInt64 lastEnd = fc->lastReadEnd;
    if (size > 0 && lastEnd != kSDHNoPosition && offset < lastEnd) {
        // Backward: a queued read a little below this one is read with it, from the
        // lowest offset up, instead of seeking back for it later.
        SInt64 low = kLowestNone;
        for (ScheduleRec* q = fc->queueHead; q; q = q->next) {
            if (q == rec || !Wants(q) || q->remaining >= fc->cacheBytes / 2 || q->offset >= offset) continue;
            if (q->offset + q->remaining + fc->cacheBytes >= offset && q->offset < low) low = q->offset;
        }
        for (SInt64 at = low & mask; low != kLowestNone && at < offset && size > 0 && err == kErrNone;
             at += sectionSize)
            err = section(at, false);
    } else if (size > 0 && lastEnd != kSDHNoPosition && offset > lastEnd && offset < lastEnd + sectionSize) {
        // Just ahead: fill the gap so the disk goes on reading forwards.
        for (SInt64 before = lastEnd; size > 0 && err == kErrNone && offset > fc->lastReadEnd;) {
            err = section(fc->lastReadEnd, true);
            if (fc->lastReadEnd == before) break;
            before = fc->lastReadEnd;
        }
    } else if (size > 0 && depth < kSDHMaxReadFirstDepth) {
        // Queued reads between the last read and this one are read first, in queue
        // order, so the disk passes over them once.
        for (ScheduleRec* q = fc->queueHead; q && err == kErrNone; q = q->next) {
            if (q == rec || !Wants(q) || q->offset >= offset) continue;
            if (fc->lastReadEnd != kSDHNoPosition && q->offset < fc->lastReadEnd) continue;
            const VYStatus qerr = GetThisDataRightNow(g, fc, q->writePtr, q->offset, q->remaining, q, depth + 1);
            if (qerr != kErrNone || q->remaining == 0) CompleteRecord(fc, q, qerr);
            GetNextFromCachedData(fc, &offset, &size, &dest);
        }
    }
    if (err == kErrNone && size > 0 && fc->lastReadEnd == kSDHNoPosition && offset == fc->seekHint) {
        // The first read of a fresh cache: start where the file's position says the
        // reads begin when that lies just below.
        SInt64 position = 0;
        if (KQGetPosition(refNum, &position) == kErrNone && position >= (offset & mask) &&
            position < fc->seekHint)
            fc->seekHint = position;
        err = section(fc->seekHint, true);
    }
    // With no other read queued, a request that runs past the section it starts in, up to a
    // section no one holds, is read straight into the destination in one host read: reading
    // its head's section and the rest of its last one into the cache would copy those bytes
    // twice, which costs more than the host read it might save the next request.
    const bool straight = size > 0 && !fc->queueHead && fc->seekHint == kSDHNoPosition &&
                          (offset & mask) + sectionSize < offset + size && !CachedAt(fc, offset + size - 1);
    if (err == kErrNone && straight) err = direct(size);
    if (err == kErrNone && size > 0 && (offset & ~mask) != 0) err = section(offset, true);
    if (err == kErrNone && size > 0 && (offset & ~mask) == 0 && ((offset + size) & ~mask) != 0 &&
        fc->seekHint == kSDHNoPosition && !CachedAt(fc, offset + size - 1)) {
        // The request ends inside a section no one holds: one host read brings the
        // whole sections and the wanted part of the last one straight into the
        // destination and the rest of that section into the cache, where the
        // sections would be read one by one and the last copied out of the cache.
        const SInt64 tailBase = (offset + size) & mask;
        const SInt32 index = ChooseSection(fc);
        if (index >= 0) {
            const SInt64 end = offset + size;
            const KQScatter pieces[2] = {
                {dest, static_cast<UInt32>(size)},
                {fc->cacheBlock + static_cast<size_t>(index) * sectionSize + (end - tailBase),
                 static_cast<UInt32>(tailBase + sectionSize - end)}};
            UInt32 got = 0;
            const VYStatus e = KQReadScatterSync64(refNum, pieces, 2, offset, flags, &got);
            if (e != kErrNone && e != kErrEOF) {
                err = e;
            } else {
                const SInt32 now = SDHNow();
                fc->lastReadEnd = offset + got;
                fc->lastReadTime = now;
                fc->nextReadAheadTime = now + fc->readAheadInterval;
                const SInt32 mine = got < static_cast<UInt32>(size) ? static_cast<SInt32>(got) : size;
                if (offset + got > end) UseACacheSection(fc, index, end, offset + got, now, false);
                if (share && fc->queueHead) shareDirectRead(fc, reinterpret_cast<UInt8*>(dest), offset, mine);
                dest += mine;
                offset += mine;
                size -= mine;
                if (size > 0) err = kErrEOF;
                LimitedCheckCacheForScheduledData(fc);
            }
        }
    }
    if (err == kErrNone && size > 0) {
        const SInt64 a = offset & mask;
        const SInt64 e = (offset + size) & mask;
        if (a == offset && a < e) err = direct(e - a);
    }
    while (err == kErrNone && size > 0) {
        const SInt64 before = offset;
        err = section(offset, true);
        if (err == kErrNone && offset == before) err = kErrEOF;
    }
    update();
    return err;
}

// Reads every queued record whose start time has come (the caller keeps the file
// quiet and holds the queue lock).
void ScheduledKFSDataHDoScheduled(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, SInt32 now) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!Wants(r) || r->adjustedNeedTime > now) continue;
        if (fc->lastReadEnd == kSDHNoPosition && fc->freeSections == fc->sectionCount)
            fc->seekHint = r->offset;
        ScheduledKFSDataHGlobals* owner = r->ownerGlobals ? r->ownerGlobals : g;
        // A late read does not hold read-ahead back (as a client's immediate read
        // does): read-ahead is what gets the queue ahead of its deadlines again.
        const SInt32 readAheadAt = fc->nextReadAheadTime;
        const VYStatus err = GetThisDataRightNow(owner, fc, r->writePtr, r->offset, r->remaining, r);
        fc->nextReadAheadTime = readAheadAt;
        CompleteRecord(fc, r, err);
        now = SDHNow();
    }
}

bool AnyDue(const SDHFileCache* fc, SInt32 now) {
    for (const ScheduleRec* r = fc->queueHead; r; r = r->next)
        if (Wants(r) && r->adjustedNeedTime <= now) return true;
    return false;
}

// ---- Read-ahead ------------------------------------------------------------------------

void MyCompletionProc(KQParamBlock* pb);

// Whether read-ahead could start for r now, and into which section when it is not
// a direct read (-1).
bool CanReadAheadFor(SDHFileCache* fc, const ScheduleRec* r, bool* directRead, SInt32* place) {
    if (r->noReadAhead) return false;
    if (!fc->cacheBlock) {
        *directRead = true;
        return true;
    }
    const SInt64 position = r->offset & static_cast<SInt64>(fc->sectionMask);
    if (position == r->offset && r->remaining > fc->sectionSize) {
        *directRead = true;
        return true;
    }
    *directRead = false;
    if (SectionAt(fc, position) >= 0) return false;  // there or on its way
    *place = -1;
    for (SInt32 i = 0; i < fc->sectionCount && *place < 0; ++i)
        if (fc->sections[i].free) *place = i;
    if (*place < 0) *place = OldestSection(fc);
    return *place >= 0;
}

// The most urgent record read-ahead can start for (earliest start time, then the
// lowest offset, so a run of adjoining reads is read from its start), or null.
ScheduleRec* NextReadAheadRecord(SDHFileCache* fc, bool* directRead, SInt32* place) {
    ScheduleRec* best = nullptr;
    bool bestDirect = false;
    SInt32 bestPlace = -1;
    for (ScheduleRec* q = fc->queueHead; q; q = q->next) {
        if (!Wants(q)) continue;
        if (best && (q->adjustedNeedTime > best->adjustedNeedTime ||
                     (q->adjustedNeedTime == best->adjustedNeedTime && q->offset >= best->offset)))
            continue;
        bool d = false;
        SInt32 p = -1;
        if (!CanReadAheadFor(fc, q, &d, &p)) continue;
        best = q;
        bestDirect = d;
        bestPlace = p;
    }
    *directRead = bestDirect;
    *place = bestPlace;
    return best;
}

bool MayReadAhead(const SDHFileCache* fc, SInt32 now) {
    return !fc->flushing && !fc->noReadAhead && fc->refNum != 0 && fc->waiters.load() == 0 && fc->queueHead &&
           now - fc->nextReadAheadTime >= 0;
}

// Earliest start time of a record read-ahead could serve within the window, or kSDHNever.
SInt32 ReadAheadNeed(SDHFileCache* fc, SInt32 now) {
    if (!MayReadAhead(fc, now)) return kSDHNever;
    bool d = false;
    SInt32 p = -1;
    const ScheduleRec* r = NextReadAheadRecord(fc, &d, &p);
    if (!r || r->adjustedNeedTime - now > kSDHReadAheadWindowMs) return kSDHNever;
    return r->adjustedNeedTime;
}

// Prepares an asynchronous read into slot (held by the caller, as is the queue
// lock) for the most urgent record: straight into its buffer when it wants whole
// sections from a section start, else the section holding its next byte. The read
// is issued by IssueReadAhead once the lock is let go (handing it to the host may
// wake a thread, which is not done while others wait for the queue).
bool StartReadAhead(SDHFileCache* fc, SDHReadSlot* slot, SInt32 now) {
    if (!MayReadAhead(fc, now)) return false;
    bool directRead = false;
    SInt32 place = -1;
    ScheduleRec* r = NextReadAheadRecord(fc, &directRead, &place);
    if (!r || r->adjustedNeedTime - now > kSDHReadAheadWindowMs) return false;
    SInt64 position = r->offset;
    UInt32 count = 0;
    if (directRead) {
        // The run: r, then every queued read that begins where the run ends.
        slot->run[0] = r;
        slot->pieces[0] = {r->writePtr, static_cast<UInt32>(r->remaining)};
        slot->runCount = 1;
        SInt64 total = r->remaining;
        for (bool grew = true; grew && slot->runCount < kSDHMaxRun;) {
            grew = false;
            for (ScheduleRec* q = fc->queueHead; q; q = q->next) {
                if (q->offset != position + total || !Wants(q) || q->noReadAhead ||
                    q->adjustedNeedTime - now > kSDHReadAheadWindowMs || total + q->remaining > kSDHRunBytes)
                    continue;
                slot->run[slot->runCount] = q;
                slot->pieces[slot->runCount++] = {q->writePtr, static_cast<UInt32>(q->remaining)};
                total += q->remaining;
                grew = true;
                break;
            }
        }
        if (fc->cacheBlock) {
            // Whole sections only: the tail is read into a section, which the reads
            // around it may share.
            const SInt64 keep = ((position + total) & static_cast<SInt64>(fc->sectionMask)) - position;
            while (slot->runCount > 1 && total - slot->pieces[slot->runCount - 1].count >= keep)
                total -= slot->pieces[--slot->runCount].count;
            slot->pieces[slot->runCount - 1].count -= static_cast<UInt32>(total - keep);
            total = keep;
        }
        // Beside another read of this file only when long enough to be worth a request.
        if (total < kSDHParallelRunBytes && slot->runCount < kSDHMaxRun) {
            for (const SDHReadSlot& other : fc->asyncRead.slots) {
                if (&other != slot && other.inFlight) {
                    slot->runCount = 0;
                    return false;
                }
            }
        }
        for (SInt32 i = 0; i < slot->runCount; ++i)
            slot->run[i]->reading = 1;
        count = static_cast<UInt32>(total);
        slot->into = r->writePtr;
        slot->kind = 2;
    } else {
        position &= static_cast<SInt64>(fc->sectionMask);
        FreeACacheSection(fc, place);  // a victim (no-op for a free one)
        UseACacheSection(fc, place, position, position + fc->sectionSize, now, true);
        count = static_cast<UInt32>(fc->sectionSize);
        slot->into = fc->cacheBlock + static_cast<size_t>(place) * fc->sectionSize;
        slot->kind = 1;
        slot->section = place;
    }
    slot->rec = r;
    slot->offset = position;
    slot->size = static_cast<SInt32>(count);
    slot->owner = fc;
    slot->pb.ioCompletion = MyCompletionProc;
    slot->pb.ioRefCon = reinterpret_cast<RefConType>(slot);
    slot->refNum = fc->refNum;
    slot->flags = fc->readFlags | kKQReadConcurrent;
    slot->inFlight = 1;
    return true;
}

// Takes back a prepared read the host refused (queue lock held): its record is read
// when due instead.
void UndoReadAhead(SDHFileCache* fc, SDHReadSlot* slot) {
    slot->inFlight = 0;
    if (slot->kind == 1) {
        fc->sections[slot->section].filling = 0;
        FreeACacheSection(fc, slot->section);
    }
    if (slot->kind == 2) {
        for (SInt32 i = 0; i < slot->runCount; ++i) {
            slot->run[i]->reading = 0;
            slot->run[i]->noReadAhead = 1;
        }
    } else if (ScheduleRec* r = slot->rec) {
        r->noReadAhead = 1;
    }
    slot->kind = 0;
    slot->rec = nullptr;
    slot->runCount = 0;
}

// Reads prepared under the queue lock, issued after it is let go. Each holds its
// slot (and so keeps its file record alive) until issued or taken back.
struct ReadList {
    SDHReadSlot* slots[kSDHReadsInFlight + 1];
    int count = 0;
};

// Issues the reads; a refused one is taken back and gives up its slot and budget.
// The caller must not touch a slot after this.
void IssueReadAheads(const ReadList& list) {
    for (int i = 0; i < list.count; ++i) {
        SDHReadSlot* slot = list.slots[i];
        SDHFileCache* fc = slot->owner;
        UInt32 count = static_cast<UInt32>(slot->size);
        const SInt64 at = slot->offset;
        const VYStatus err =
            slot->kind == 2
                ? KQReadScatter64(slot->refNum, slot->pieces, slot->runCount, &at, &slot->pb, slot->flags)
                : KQRead64WithFlags(slot->refNum, &count, slot->into, &at, &slot->pb, slot->flags);
        if (err >= 0) continue;
        {
            QueueLock lock(fc);
            UndoReadAhead(fc, slot);
        }
        sReadAheads.fetch_sub(1);
        slot->busy.store(false);
    }
}

// Prepares read-aheads on fc's free slots while the budget lasts and there is work
// (queue lock held).
void FillReadAhead(SDHFileCache* fc, SInt32 now, ReadList* list) {
    while (list->count < kSDHReadsInFlight + 1 && TakeReadAheadBudget()) {
        SDHReadSlot* slot = ClaimSlot(fc);
        if (!slot || !StartReadAhead(fc, slot, now)) {
            if (slot) slot->busy.store(false);
            sReadAheads.fetch_sub(1);
            return;
        }
        list->slots[list->count++] = slot;
    }
}

// Credits a finished read-ahead (queue lock held).
void finishLastAsyncRead(SDHFileCache* fc, SDHReadSlot* slot, VYStatus err, UInt32 actual) {
    ScheduleRec* r = slot->rec;
    if (slot->kind == 1) {
        CacheSection& s = fc->sections[slot->section];
        s.filling = 0;
        if (err != kErrNone || actual == 0) {
            FreeACacheSection(fc, slot->section);
            if (r) r->noReadAhead = 1;
        } else {
            s.end = s.start + actual;
            s.unreadEnd = s.end;
            RecomputeSpan(fc);
            fc->lastReadEnd = s.end;
            LimitedCheckCacheForScheduledData(fc);
        }
    } else if (slot->kind == 2) {
        // Each record of the run gets its piece; one the file ended in (or all, after
        // an error) is left to be read when due.
        UInt64 left = err == kErrNone ? actual : 0;
        if (left > 0) fc->lastReadEnd = slot->offset + static_cast<SInt64>(actual);
        for (SInt32 i = 0; i < slot->runCount; ++i) {
            ScheduleRec* q = slot->run[i];
            const UInt32 piece = slot->pieces[i].count;
            const UInt32 got = left < piece ? static_cast<UInt32>(left) : piece;
            left -= got;
            q->reading = 0;
            if (got < piece) q->noReadAhead = 1;
            if (q->done) {
                fc->removeEmpty = 1;
            } else if (got > 0) {
                Advance(fc, q, got);
            }
        }
        // The bytes are offered to the other queued reads, piece by piece (the run's
        // own records have moved past theirs).
        for (SInt32 i = 0, at = 0; !fc->dontShare && err == kErrNone && i < slot->runCount; ++i) {
            const UInt32 piece = slot->pieces[i].count;
            const UInt32 got =
                actual - static_cast<UInt32>(at) < piece ? actual - static_cast<UInt32>(at) : piece;
            if (got == 0) break;
            shareDirectRead(fc, static_cast<const UInt8*>(slot->pieces[i].buffer), slot->offset + at, got);
            at += static_cast<SInt32>(got);
        }
    }
    slot->kind = 0;
    slot->rec = nullptr;
    slot->runCount = 0;
}

// Runs on a host I/O thread: credits the read and serves the queue, then gives the
// read's place to the file (this one or another) with the most urgent need.
// Client completions are only marked here (they run on their own thread).
void MyCompletionProc(KQParamBlock* pb) {
    auto* slot = reinterpret_cast<SDHReadSlot*>(pb->ioRefCon);
    SDHFileCache* fc = slot->owner;
    const SInt32 now = SDHNow();
    bool chained = false;
    bool wake = false;
    ReadList list;
    {
        QueueLock lock(fc);
        VYStatus err = pb->ioResult.load();
        if (err == kErrEOF) err = kErrNone;
        slot->inFlight = 0;
        finishLastAsyncRead(fc, slot, err, pb->ioActCount);
        if (err == kErrNone) {
            fc->nextReadAheadTime = now;
            fc->lastReadTime = now;
        }
        wake = fc->deferredCompletions.load();
        // Another file that needs bytes sooner gets this read's place. Only try-grabs
        // here: the other file's client may hold its queue while it waits for us.
        bool moved = false;
        SDHSharedState* st = gSDHState.shared;
        if (st && sFileListLock.try_lock()) {
            const bool others = st->fileCaches && (st->fileCaches != fc || fc->next);
            const SInt32 mine = others ? ReadAheadNeed(fc, now) : kSDHNever;
            SDHFileCache* best = nullptr;
            SInt32 bestNeed = mine;
            for (SDHFileCache* c = others ? st->fileCaches : nullptr; c; c = c->next) {
                if (c == fc || c->waiters.load() != 0 || !VYMLTryGrabMutex(c->queueLock)) continue;
                const SInt32 need = ReadAheadNeed(c, now);
                VYMLReturnMutex(c->queueLock);
                if (need != kSDHNever && (bestNeed == kSDHNever || need - bestNeed < 0)) {
                    best = c;
                    bestNeed = need;
                }
            }
            if (best) {
                if (SDHReadSlot* other = ClaimSlot(best)) {
                    if (VYMLTryGrabMutex(best->queueLock)) {
                        moved = StartReadAhead(best, other, now);
                        VYMLReturnMutex(best->queueLock);
                    }
                    if (moved) {
                        list.slots[list.count++] = other;  // its busy slot keeps that record alive
                    } else {
                        other->busy.store(false);
                    }
                }
            }
            sFileListLock.unlock();
        }
        if (!moved) chained = StartReadAhead(fc, slot, now);
        if (!moved && !chained) sReadAheads.fetch_sub(1);
        if (chained) list.slots[list.count++] = slot;
        // More reads for this file while the budget lasts (the held slot is not free).
        FillReadAhead(fc, now, &list);
    }
    // Pending completions need their opening thread: ask for a task call now.
    if (wake) SDHTellIdleManagers(fc, 0);
    // Unless chained, this slot is let go last: it keeps the file record alive
    // until the other reads are on their way.
    IssueReadAheads(list);
    if (!chained) slot->busy.store(false);
}

void doReadAhead(ScheduledKFSDataHGlobals* g, SDHFileCache* fc) {
    if (!fc || fc->noReadAhead || sReadAheads.load() >= kSDHReadsInFlight) return;
    bool anyFree = false;
    for (const SDHReadSlot& s : fc->asyncRead.slots)
        anyFree = anyFree || !s.busy.load();
    if (!anyFree) return;
    ReadList list;
    {
        QueueLock lock(fc);
        // Read-ahead serves queued records only.
        if (!fc->queueHead) return;
        fc->readFlags = g->readFlags;
        fc->dontShare = g->dontShareDirectReads;
        FillReadAhead(fc, SDHNow(), &list);
    }
    IssueReadAheads(list);
}

// ---- Rate changes of the client's clock ------------------------------------------------

// Runs on the host's callback thread, without the global lock (a Close holding it
// waits in DisposeCallBack for this to return): it touches only the instance's
// atomics and, under the queue lock, the instance's own queued records.
void myRateCallBackProc(TimeBaseCallBack cb, RefConType refCon) {
    auto* g = reinterpret_cast<ScheduledKFSDataHGlobals*>(refCon);
    SDHFileCache* fc = g->fileCache;
    TimeBase tb = GetCallBackTimeBase(cb);
    const Fixed rate = GetTimeBaseEffectiveRate(tb);
    const bool running = rate != 0;
    const bool started = running && !g->clockRunning.load();
    g->clockRunning.store(running);
    g->skipNextReadAhead.store(running);
    SInt32 earliest = kSDHNever;
    if (fc) {
        QueueLock lock(fc);
        const SInt32 now = SDHNow();
        if (started) fc->lastReadTime = now;
        for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
            if (r->done || r->ownerGlobals != g || r->timeRecord.scale <= 0) continue;
            if (!running) {
                r->needTime = now + 0x400000;  // a stopped clock needs nothing for a long while
            } else {
                TimeRecord t = r->timeRecord;
                SInt64 value = WideToInt64(t.value);
                if (value < 0) value = -value;
                t.value = Int64ToWide(value);
                ConvertTime(&t, VYGetWallClockTimeBase());
                ConvertTimeScale(&t, 1000);
                r->needTime =
                    static_cast<SInt32>(static_cast<UInt32>(static_cast<UInt64>(WideToInt64(t.value))));
            }
            CalcAdjustedNeedTime(fc, r);
        }
        RecomputeQueueOrder(fc);
        fc->taskCheckAt.store(now);
        for (ScheduleRec* r = fc->queueHead; r; r = r->next)
            if (Wants(r) && r->adjustedNeedTime < earliest) earliest = r->adjustedNeedTime;
    }
    CallMeWhen(cb, myRateCallBackProc, refCon, 0, 0, 0);
    if (fc) {
        const SInt32 when = earliest == kSDHNever || earliest > 0x7FFFEFFF ? kSDHNever
                            : earliest <= 874                              ? 0
                                                                           : earliest - 874;
        SDHTellIdleManagers(fc, when);
    }
}

// ---- DataHReadAsync -------------------------------------------------------------------

void asyncReadCompletionRoutine(KQParamBlock* pb) {
    auto* rec = reinterpret_cast<AsyncReadRec*>(pb->ioRefCon);
    ScheduledKFSDataHGlobals* owner = rec->owner;
    rec->current += pb->ioActCount;
    rec->count = 0;
    if (rec->notify) rec->notify(rec->buffer, rec->refCon, pb->ioResult.load());
    rec->finished.store(true);
    owner->asyncReadsInFlight.fetch_sub(1);  // last touch: Close waits for it
}

}  // namespace

// ---- Entry points for the frame ---------------------------------------------------------

void SDHWatchClientRate(ScheduledKFSDataHGlobals* g, TimeBase tb) {
    g->clockRunning.store(GetTimeBaseEffectiveRate(tb) != 0);
    g->rateCallBack = NewCallBack(tb, kCallBackAtRate);
    if (g->rateCallBack &&
        CallMeWhen(g->rateCallBack, myRateCallBackProc, reinterpret_cast<RefConType>(g), 0, 0, 0) != kErrNone) {
        DisposeCallBack(g->rateCallBack);
        g->rateCallBack = nullptr;
    }
}

SInt32 ScheduledKFSDataHReadAheadsInFlight() {
    return sReadAheads.load();
}

void SDHLinkFileCache(SDHSharedState* st, SDHFileCache* fc) {
    std::lock_guard<std::mutex> lock(sFileListLock);
    fc->next = st->fileCaches;
    st->fileCaches = fc;
}

void SDHUnlinkFileCache(SDHSharedState* st, SDHFileCache* fc) {
    {
        std::lock_guard<std::mutex> lock(sFileListLock);
        for (SDHFileCache** link = &st->fileCaches; *link; link = &(*link)->next) {
            if (*link == fc) {
                *link = fc->next;
                break;
            }
        }
        fc->next = nullptr;
    }
    // A read another file's completion started here has its own completion to run.
    WaitQuiet(fc);
}

void SDHResetFileCacheReads(SDHFileCache* fc) {
    for (CacheSection& s : fc->sections)
        EmptySection(&s);
    fc->freeSections = fc->sectionCount;
    fc->lowestCached = kLowestNone;
    fc->highestCached = 0;
    fc->lastReadTime = fc->readAheadInterval = fc->nextReadAheadTime = 0;
    for (SDHReadSlot& slot : fc->asyncRead.slots) {  // idle: the caller keeps the file quiet
        slot.inFlight = 0;
        slot.owner = fc;
        slot.kind = 0;
        slot.rec = nullptr;
    }
    fc->lastReadEnd = kSDHNoPosition;
    fc->seekHint = kSDHNoPosition;
}

void SDHFreeCacheBlock(SDHFileCache* fc) {
    if (!fc->cacheBlock) return;
    std::free(fc->cacheBlock);
    fc->cacheBlock = nullptr;
    if (SDHSharedState* st = gSDHState.shared) {
        st->cacheBudget += fc->cacheBytes;
        st->cacheInUse -= fc->cacheBytes;
    }
    fc->cacheBytes = 0;
}

void Allocate_Cache_Data(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, SDHSharedState* st) {
    if (IsFallback(fc)) return;
    // Peak rate: the most bytes per second that overlapping hinted ranges can ask at once.
    SInt64 peak = 0;
    for (ScheduledKFSDataHGlobals* i = st->firstInstance; i; i = i->next) {
        if (i->fileCache != fc) continue;
        SInt64 sum = 0;
        for (ScheduledKFSDataHGlobals* j = st->firstInstance; j; j = j->next) {
            if (j->fileCache != fc) continue;
            const bool overlaps = (j->hintStart <= i->hintStart && i->hintStart <= j->hintEnd) ||
                                  (j->hintStart <= i->hintEnd && i->hintEnd <= j->hintEnd);
            if (overlaps) sum += j->hintBytesPerSecond;
        }
        if (sum > peak) peak = sum;
    }
    if (peak > 0x7FFFFFFF) peak = 0x7FFFFFFF;
    SInt32 count = 4, total = 0x8000;
    if (peak > 0x800000) {
        count = 32, total = 0x20000;
    } else if (peak > 0x2A800) {
        count = 8, total = 0x40000;
    } else if (peak > 0x10000) {
        count = 8, total = 0x20000;
    } else if (peak > 0x2000) {
        count = 8, total = 0x10000;
    }
    {
        QueueLock lock(fc);
        fc->peakBytesPerSecond = static_cast<SInt32>(peak);
        fc->wantedCacheBytes = total;
        // A block of the new size, or of 512 bytes a section, is kept as it is.
        if (fc->cacheBlock && (fc->cacheBytes == total || fc->cacheBytes == 512 * count)) return;
    }
    // The old block goes to a file that has none, or back to the budget.
    if (fc->cacheBlock && g) {
        waitForLastAsyncReadToFinish(g);
        Deallocate_Cache(g);
    }
    QuietFile quiet(fc);
    QueueLock lock(fc);
    SDHFreeCacheBlock(fc);
    Ptr block = nullptr;
    for (int attempt = 0; attempt < 2 && !block && total >= 0x2000; ++attempt) {
        if (static_cast<SInt64>(total) * 4 <= 0x13FFFFF && total <= st->cacheBudget)
            block = static_cast<Ptr>(std::malloc(static_cast<size_t>(total)));
        if (!block) total /= 2;
    }
    if (block) {
        fc->cacheBlock = block;
        fc->cacheBytes = total;
        fc->sectionCount = count < 4 ? 4 : count;
        fc->sectionSize = total / fc->sectionCount;
        fc->sectionMask = -fc->sectionSize;
        st->cacheBudget -= total;
        st->cacheInUse += total;
    }
    SDHResetFileCacheReads(fc);
    const SInt32 bps = fc->peakBytesPerSecond;
    fc->readAheadInterval = bps > 700000   ? 1
                            : bps > 500000 ? 5
                            : bps > 400000 ? 8
                            : bps > 300000 ? 10
                            : bps > 200000 ? 15
                                           : 20;
}

void Deallocate_Cache(ScheduledKFSDataHGlobals* g) {
    SDHFileCache* fc = g->fileCache;
    SDHSharedState* st = gSDHState.shared;
    if (!fc || !fc->cacheBlock || !st) return;
    QuietFile quiet(fc);
    for (ScheduledKFSDataHGlobals* i = st->firstInstance; i; i = i->next) {
        SDHFileCache* to = i->fileCache;
        if (i == g || !to || to == fc || to->cacheBlock || IsFallback(to)) continue;
        QuietFile quietTo(to);
        QueueLock a(fc), b(to);
        to->sectionCount = fc->sectionCount;
        to->sectionSize = fc->sectionSize;
        to->sectionMask = fc->sectionMask;
        to->cacheBytes = fc->cacheBytes;
        to->cacheBlock = fc->cacheBlock;
        SDHResetFileCacheReads(to);
        fc->cacheBlock = nullptr;
        fc->cacheBytes = 0;
        SDHResetFileCacheReads(fc);
        return;
    }
    QueueLock lock(fc);
    SDHFreeCacheBlock(fc);
    SDHResetFileCacheReads(fc);
}

// A file without a block takes one from an idle file (the one with the oldest
// last read, or one at least as large as it wants).
void Steal_A_Cache(ScheduledKFSDataHGlobals* g) {
    SDHFileCache* fc = g->fileCache;
    SDHSharedState* st = gSDHState.shared;
    if (!fc || fc->cacheBlock || IsFallback(fc) || !st) return;
    SDHFileCache* chosen = nullptr;
    SInt32 chosenLastRead = 0;
    for (SDHFileCache* c = st->fileCaches; c; c = c->next) {
        if (c == fc || !c->cacheBlock || AnyBusy(c)) continue;
        bool wanting = false;
        SInt32 lastRead = 0;
        {
            QueueLock lock(c);
            for (ScheduleRec* r = c->queueHead; r && !wanting; r = r->next)
                wanting = r->remaining > 0 && !r->done;
            lastRead = c->lastReadTime;
        }
        if (wanting) continue;
        const bool better =
            !chosen || (chosen->cacheBytes < fc->wantedCacheBytes
                            ? c->cacheBytes > chosen->cacheBytes && c->cacheBytes >= fc->wantedCacheBytes
                            : lastRead < chosenLastRead);
        if (better) {
            chosen = c;
            chosenLastRead = lastRead;
        }
    }
    if (!chosen) return;
    QuietFile quietChosen(chosen), quiet(fc);
    QueueLock a(chosen), b(fc);
    fc->sectionCount = chosen->sectionCount;
    fc->sectionSize = chosen->sectionSize;
    fc->sectionMask = chosen->sectionMask;
    fc->cacheBytes = chosen->cacheBytes;
    fc->cacheBlock = chosen->cacheBlock;
    SDHResetFileCacheReads(fc);
    chosen->cacheBlock = nullptr;
    chosen->cacheBytes = 0;
    SDHResetFileCacheReads(chosen);
}

void waitForLastAsyncReadToFinish(ScheduledKFSDataHGlobals* g) {
    while (g->asyncReadsInFlight.load() > 0)
        VYMLYieldCPUTime(1);
    WaitQuiet(g->fileCache);
}

void SDHDisposeInstanceRecords(ScheduledKFSDataHGlobals* g, SDHFileCache* fc) {
    QueueLock lock(fc);
    for (ScheduleRec* r = fc->queueHead; r;) {
        ScheduleRec* next = r->next;
        if (r->ownerGlobals == g) {
            Unlink(fc, r);
            DisposeScheduleRec(r);
        }
        r = next;
    }
    SDHDisposeFreeRecs(fc);
}

void SDHDisposeFreeRecs(SDHFileCache* fc) {
    while (ScheduleRec* r = fc->freeRecs) {
        fc->freeRecs = r->next;
        DisposeScheduleRec(r);
    }
}

void emptyAsyncReadQueue(ScheduledKFSDataHGlobals* g) {
    for (QElemPtr e = g->asyncReadQueue.qHead; e;) {
        auto* rec = reinterpret_cast<AsyncReadRec*>(e);
        e = e->qLink;
        if (!rec->finished.load()) continue;
        Dequeue(&rec->link, &g->asyncReadQueue);
        if (rec->completion) rec->completion(rec->buffer, rec->refCon, rec->pb.ioResult.load());
        delete rec;
    }
}

void SDHInvalidateFrom(SDHFileCache* fc, SInt64 eof) {
    QueueLock lock(fc);
    if (!fc->cacheBlock || eof < fc->lowestCached || eof > fc->highestCached) return;
    for (SInt32 i = 0; i < fc->sectionCount; ++i)
        if (!fc->sections[i].free && fc->sections[i].end >= eof) FreeACacheSection(fc, i);
}

void SDHInvalidateWritten(SDHFileCache* fc, SInt64 eof, SInt64 from, SInt64 to) {
    SDHInvalidateFrom(fc, eof);
    QueueLock lock(fc);
    if (!fc->cacheBlock || to <= from || to <= fc->lowestCached || from >= fc->highestCached) return;
    for (SInt32 i = 0; i < fc->sectionCount; ++i) {
        const CacheSection& s = fc->sections[i];
        if (!s.free && s.start < to && s.end > from) FreeACacheSection(fc, i);
    }
}

namespace {
bool AnyAsyncReadFinished(const ScheduledKFSDataHGlobals* g) {
    for (QElemPtr e = g->asyncReadQueue.qHead; e; e = e->qLink)
        if (reinterpret_cast<AsyncReadRec*>(e)->finished.load()) return true;
    return false;
}
}  // namespace

SInt32 GetNextTaskTime(ScheduledKFSDataHGlobals* g) {
    SDHFileCache* fc = g->fileCache;
    if (!fc) return kSDHNever;
    if (fc->deferredCompletions.load()) return 0;
    if (AnyAsyncReadFinished(g)) return 0;
    QueueLock lock(fc);
    SInt32 t = kSDHNever;
    bool any = false;
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!Wants(r)) continue;
        if (!any || r->adjustedNeedTime < t) t = r->adjustedNeedTime;
        any = true;
    }
    if (!any || t <= 0 || t > 0x7FFFEFFF) return kSDHNever;
    return t <= 874 ? 0 : t - 874;
}

void SDHTellIdleManagers(SDHFileCache* fc, SInt32 when) {
    VYMLGrabMutex(fc->idleLock);
    auto* slots = fc->idleManagers ? reinterpret_cast<IdleManager*>(*fc->idleManagers) : nullptr;
    for (SInt32 i = 0; slots && i < fc->idleCount; ++i) {
        if (when <= 0) {
            VYIdleManagerSetNextIdleTimeNow(slots[i]);
        } else if (when == kSDHNever) {
            VYIdleManagerSetNextIdleTimeNever(slots[i]);
        } else {
            const TimeRecord tr{Int64ToWide(when), 1000, VYGetWallClockTimeBase()};
            VYIdleManagerSetNextIdleTime(slots[i], &tr);
        }
    }
    fc->idleToldNever.store(when == kSDHNever);
    VYMLReturnMutex(fc->idleLock);
}

VYStatus SetupNextTaskTime(ScheduledKFSDataHGlobals* g, bool now) {
    // The list changes only under the global lock, which the caller holds; without
    // idle managers there is no one to tell (and no reason to walk the queue).
    if (!g->fileCache || !g->fileCache->idleManagers) return kErrNone;
    SDHTellIdleManagers(g->fileCache, now ? 0 : GetNextTaskTime(g));
    return kErrNone;
}

// ---- Component operations ----------------------------------------------------------------

namespace {

class GlobalLock {
  public:
    GlobalLock() { VYMLGrabMutex(gSDHState.lock); }
    ~GlobalLock() { VYMLReturnMutex(gSDHState.lock); }
    GlobalLock(const GlobalLock&) = delete;
    GlobalLock& operator=(const GlobalLock&) = delete;
};

// Calls the completions waiting for this thread (outside the queue lock: a
// completion may call the handler again).
[[gnu::noinline]] void DeliverDeferredNow(SDHFileCache* fc) {
    bool more = true;
    while (more && fc->deferredCompletions.load()) {
        Delivery list[kDeliveryBatch];
        int count = 0;
        {
            QueueLock lock(fc);
            more = CollectDeferred(fc, list, &count);
        }
        for (int i = 0; i < count; ++i)
            list[i].proc(list[i].buffer, list[i].refCon, list[i].err);
    }
}

// Most calls find nothing waiting: one load of the flag, without the batch on the stack.
inline void DeliverDeferred(SDHFileCache* fc) {
    if (fc && fc->deferredCompletions.load()) DeliverDeferredNow(fc);
}

// The task work: sweeps, delivers what is finished, reads what is due, reads ahead.
// With force, the due reads are looked for even when a read-ahead holds the queue.
void TaskWork(ScheduledKFSDataHGlobals* g, bool force) {
    SDHFileCache* fc = g->fileCache;
    DeliverDeferred(fc);
    emptyAsyncReadQueue(g);
    if (!fc) return;
    bool due = false;
    const SInt32 now = SDHNow();
    // A client that polls the task call in a loop looks at the queue at most once a
    // millisecond; the I/O threads and the schedule calls do the rest meanwhile.
    if (!force && now - fc->taskCheckAt.load() < 0) return;
    if (force) VYMLGrabMutex(fc->queueLock);
    if (force || VYMLTryGrabMutex(fc->queueLock)) {
        if (fc->removeEmpty) RemoveEmptyFromScheduledList(fc);
        due = AnyDue(fc, now);
        VYMLReturnMutex(fc->queueLock);
        fc->taskCheckAt.store(now + 1);
    }
    if (due) {
        QuietFile quiet(fc);
        QueueLock lock(fc);
        ScheduledKFSDataHDoScheduled(g, fc, SDHNow());
    }
    DeliverDeferred(fc);
    if (g->skipNextReadAhead.exchange(0) == 0) doReadAhead(g, fc);
}

// The deadline as milliseconds of the wall clock; a time without a time base is a
// wall-clock time already. A stopped client clock has no deadline.
SInt32 NeedTimeOf(const DataHScheduleRecord* sched) {
    TimeRecord t = sched->timeNeededBy;
    if (t.base) {
        if (GetTimeBaseEffectiveRate(t.base) == 0) return kSDHNoDeadline;
        ConvertTime(&t, VYGetWallClockTimeBase());
    }
    ConvertTimeScale(&t, 1000);
    return static_cast<SInt32>(static_cast<UInt32>(static_cast<UInt64>(WideToInt64(t.value))));
}

}  // namespace

VYStatus ScheduledKFSDataHScheduleData64(ScheduledKFSDataHGlobals* g, Ptr buffer, const wide* offset64,
                                                SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                                DataHCompletionUPP completion) {
    GlobalLock global;
    if (!offset64) return kErrParam;
    const SInt64 offset = WideToInt64(*offset64);
    const bool flushRequest =
        sched && (sched->timeNeededBy.scale == -1 || WideToInt64(sched->timeNeededBy.value) < 0);
    VYStatus err = SDHOpenForReadLocked(g);
    if (err != kErrNone) return err;
    SDHFileCache* fc = g->fileCache;
    DeliverDeferred(fc);
    if (offset < 0 || size < 0) return kErrParam;
    // A read without a schedule record is due at once: it needs the clock only when
    // queued reads are to be served beside it.
    SInt32 now = sched ? SDHNow() : 0;
    SInt32 needTime = now - 2;
    if (sched) {
        if (sched->timeNeededBy.scale <= 0 || WideToInt64(sched->timeNeededBy.value) < 0) {
            needTime = kSDHNoDeadline;
        } else {
            needTime = NeedTimeOf(sched);
        }
    }
    if (flushRequest || fc->flushing) {
        QuietFile quiet(flushRequest ? fc : nullptr);
        QueueLock lock(fc);
        if (flushRequest) FreeAllSections(fc);
        fc->flushing = flushRequest ? 1 : 0;
    }
    if (!fc->cacheBlock) Steal_A_Cache(g);
    if (!fc->cacheBlock && !IsFallback(fc)) Allocate_Cache_Data(g, fc, gSDHState.shared);
    ScheduleRec* r = nullptr;
    bool watchRate = false;
    ReadList reads;
    if (sched && needTime - now >= 0) {
        QueueLock lock(fc);
        RemoveEmptyFromScheduledList(fc);
        r = AllocateScheduleRec(fc);
        if (r) {
            if (sched && sched->timeNeededBy.scale > 0) {
                g->clientTimeScale = sched->timeNeededBy.scale;
                g->clientTimeBase = sched->timeNeededBy.base;
                watchRate = !g->rateCallBack && g->clientTimeBase;
            }
            r->owner = g->self;
            r->ownerGlobals = g;
            r->refCon = refCon;
            r->startOffset = r->offset = offset;
            r->size = r->remaining = size;
            if (sched) {
                r->timeValue = WideToInt64(sched->timeNeededBy.value);
                r->timeRecord = sched->timeNeededBy;
            }
            r->needTime = needTime;
            CalcAdjustedNeedTime(fc, r);
            r->buffer = r->writePtr = buffer;
            r->completion = completion;
            r->file = fc;
            if (!buffer || size == 0) {
                CompleteRecord(fc, r, kErrNone);
            }
            // Sorted by start time; a new record goes ahead of older ones with the same time.
            if (!fc->queueHead) {
                fc->queueHead = fc->queueTail = r;
                fc->queueInOffsetOrder = 1;
            } else if (r->adjustedNeedTime > fc->queueTail->adjustedNeedTime) {
                if (r->startOffset < fc->queueTail->startOffset) fc->queueInOffsetOrder = 0;
                r->prev = fc->queueTail;
                fc->queueTail->next = r;
                fc->queueTail = r;
            } else {
                ScheduleRec* at = fc->queueHead;
                while (at->adjustedNeedTime < r->adjustedNeedTime)
                    at = at->next;
                r->next = at;
                r->prev = at->prev;
                if (at->prev) {
                    at->prev->next = r;
                } else {
                    fc->queueHead = r;
                }
                at->prev = r;
                fc->queueInOffsetOrder = 0;
            }
            CheckCacheFor1ScheduledData(fc, r);
            fc->taskCheckAt.store(now);
            if (!fc->noReadAhead) {
                fc->readFlags = g->readFlags;
                fc->dontShare = g->dontShareDirectReads;
                FillReadAhead(fc, now, &reads);
            }
        }
    }
    if (reads.count) IssueReadAheads(reads);
    // Armed outside the queue lock: the callback takes that lock on the callback thread.
    if (watchRate) SDHWatchClientRate(g, g->clientTimeBase);
    if (!r) {
        // Due already (or no record to queue it in): read now, on this thread.
        bool queued = true;
        {
            QuietFile quiet(fc);
            QueueLock lock(fc);
            if (fc->queueHead) ScheduledKFSDataHDoScheduled(g, fc, sched ? now : SDHNow());
            err = GetThisDataRightNow(g, fc, buffer, offset, size, nullptr);
            if (err == kErrNone && fc->queueHead) ScheduledKFSDataHDoScheduled(g, fc, SDHNow());
            if (err == kErrEOF && !g->eofIsError.load()) err = kErrNone;
            queued = fc->queueHead != nullptr;
        }
        DeliverDeferred(fc);
        if (completion) completion(buffer, refCon, err);
        // Records are queued only under the global lock, which this call holds: an empty
        // queue stays empty unless a completion schedules more (and those calls read ahead
        // for themselves), so there is nothing to read ahead for.
        if (queued || completion) doReadAhead(g, fc);
        // Nothing queued and nothing to deliver: the idle managers were told so already.
        if (!queued && !completion && fc->idleToldNever.load() && !fc->deferredCompletions.load() &&
            !AnyAsyncReadFinished(g))
            return err;
    } else {
        DeliverDeferred(fc);
    }
    SetupNextTaskTime(g, false);
    return err;
}

VYStatus ScheduledKFSDataHScheduleData(ScheduledKFSDataHGlobals* g, Ptr buffer, SInt32 offset,
                                              SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                              DataHCompletionUPP completion) {
    const wide w = Int64ToWide(offset);
    return ScheduledKFSDataHScheduleData64(g, buffer, &w, size, refCon, sched, completion);
}

VYStatus ScheduledKFSDataHGetData(ScheduledKFSDataHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset,
                                         SInt32 size) {
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    const SInt8 state = HGetState(h);
    HLock(h);
    const VYStatus err =
        static_cast<VYStatus>(ScheduledKFSDataHScheduleData(g, *h + hOffset, offset, size, 1, nullptr, nullptr));
    HSetState(h, state);
    return err;
}

VYStatus ScheduledKFSDataHTask(ScheduledKFSDataHGlobals* g) {
    GlobalLock global;
    if (!g->readRefNum) return kErrNone;
    TaskWork(g, false);
    SetupNextTaskTime(g, false);
    return kErrNone;
}

VYStatus ScheduledKFSDataHFinishData(ScheduledKFSDataHGlobals* g, Ptr buffer, Boolean cancel) {
    GlobalLock global;
    SDHFileCache* fc = g->fileCache;
    if (!fc) return kErrNone;
    const bool everything = !buffer && !cancel;
    bool any = false;
    bool undated = false;  // a record without deadline is among them
    {
        QuietFile quiet(fc);  // a direct read into one of them finishes first
        QueueLock lock(fc);
        for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
            if (r->done) continue;
            if (!everything && r->ownerGlobals != g) continue;
            if (buffer && r->buffer != buffer) continue;
            any = true;
            if (r->needTime == kSDHNoDeadline) undated = true;
            if (cancel) {
                // Cancelled reads are not completed: the client asked for them to go away.
                r->done = 1;
                r->completionPending = 0;
                r->writePtr = nullptr;
                r->buffer = nullptr;
                fc->removeEmpty = 1;
            } else if (r->timeValue < 0) {
                r->needTime = r->adjustedNeedTime = kSDHNoDeadline;
            } else {
                r->needTime = r->adjustedNeedTime = 0;
            }
        }
        RemoveEmptyFromScheduledList(fc);
        if (any && (undated || everything)) {
            // In file order, so the reads made due below pass over the disk once.
            ScheduleRec* sorted = nullptr;
            while (ScheduleRec* r = fc->queueHead) {
                Unlink(fc, r);
                ScheduleRec** link = &sorted;
                while (*link && (*link)->startOffset < r->startOffset)
                    link = &(*link)->next;
                r->next = *link;
                *link = r;
            }
            for (ScheduleRec* r = sorted; r;) {
                ScheduleRec* next = r->next;
                r->prev = fc->queueTail;
                r->next = nullptr;
                if (fc->queueTail) {
                    fc->queueTail->next = r;
                } else {
                    fc->queueHead = r;
                }
                fc->queueTail = r;
                r = next;
            }
            fc->queueInOffsetOrder = 1;
            fc->flushing = undated ? 1 : 0;
            if (undated) {
                // Everything before a due read becomes due, and so does the read right after it when it
                // continues within a section of it.
                for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
                    if (r->done || r->needTime != 0) continue;
                    for (ScheduleRec* e = fc->queueHead; e != r; e = e->next)
                        if (!e->done) e->needTime = e->adjustedNeedTime = 0;
                    ScheduleRec* n = r->next;
                    if (n && !n->done && n->offset >= r->offset &&
                        n->offset <= r->offset + r->remaining + fc->sectionSize)
                        n->needTime = n->adjustedNeedTime = 0;
                }
            }
        }
    }
    if (!any) return kErrParam;
    TaskWork(g, true);
    if (fc->flushing) {
        QueueLock lock(fc);
        fc->flushing = 0;
        RemoveEmptyFromScheduledList(fc);
    }
    SetupNextTaskTime(g, false);
    return kErrNone;
}

VYStatus ScheduledKFSDataHFlushCache(ScheduledKFSDataHGlobals* g) {
    GlobalLock global;
    SDHFileCache* fc = g->fileCache;
    if (!fc) return kErrNone;
    QuietFile quiet(fc);
    QueueLock lock(fc);
    FreeAllSections(fc);
    fc->freeSections = fc->sectionCount;
    return kErrNone;
}

VYStatus ScheduledKFSDataHPlaybackHints(ScheduledKFSDataHGlobals* g, SInt32, UInt32 minOffset,
                                               UInt32 maxOffset, SInt32 bytesPerSecond) {
    GlobalLock global;
    if (bytesPerSecond == g->hintBytesPerSecond && static_cast<SInt64>(minOffset) == g->hintStart &&
        static_cast<SInt64>(maxOffset) == g->hintEnd)
        return kErrNone;
    g->hintBytesPerSecond = bytesPerSecond;
    g->hintStart = minOffset;
    g->hintEnd = maxOffset;
    if (g->readRefNum && g->fileCache) {
        waitForLastAsyncReadToFinish(g);
        Allocate_Cache_Data(g, g->fileCache, gSDHState.shared);
    }
    return kErrNone;
}

VYStatus ScheduledKFSDataHReadAsync(ScheduledKFSDataHGlobals* g, void* buffer, UInt32 size,
                                           const wide* offset64, DataHCompletionUPP completion,
                                           RefConType refCon) {
    GlobalLock global;
    if (!buffer || !offset64 || size > 0x7FFFFFFF || WideToInt64(*offset64) < 0) return kErrParam;
    VYStatus err = ScheduledKFSDataHOpenForRead(g);
    if (err != kErrNone) return err;
    SDHFileCache* fc = g->fileCache;
    SInt64 offset = WideToInt64(*offset64);
    SInt32 left = static_cast<SInt32>(size);
    Ptr dest = static_cast<Ptr>(buffer);
    {
        QueueLock lock(fc);
        GetNextFromCachedData(fc, &offset, &left, &dest);
    }
    if (left == 0 && completion) {
        if (DataHCompletionUPP notify = g->taskNotifyProc) {
            g->taskNotifyProc = nullptr;
            notify(static_cast<Ptr>(buffer), refCon, kErrNone);
        }
        completion(static_cast<Ptr>(buffer), refCon, kErrNone);
        return kErrNone;
    }
    auto* rec = new (std::nothrow) AsyncReadRec{};
    if (!rec) return kErrMemFull;
    rec->buffer = static_cast<Ptr>(buffer);
    rec->current = dest;
    rec->fromCache = static_cast<UInt32>(dest - static_cast<Ptr>(buffer));
    rec->count = static_cast<UInt32>(left);
    rec->offset = offset;
    rec->completion = completion;
    rec->refCon = refCon;
    rec->owner = g;
    rec->notify = g->taskNotifyProc;
    g->taskNotifyProc = nullptr;
    rec->pb.ioCompletion = asyncReadCompletionRoutine;
    rec->pb.ioRefCon = reinterpret_cast<RefConType>(rec);
    Enqueue(&rec->link, &g->asyncReadQueue);
    g->asyncReadsInFlight.fetch_add(1);
    UInt32 count = rec->count;
    err = KQRead64WithFlags(static_cast<SInt16>(g->readRefNum), &count, rec->current, &rec->offset, &rec->pb,
                            g->readFlags);
    if (err < 0) {
        g->asyncReadsInFlight.fetch_sub(1);
        Dequeue(&rec->link, &g->asyncReadQueue);
        delete rec;
        return err;
    }
    return kErrNone;
}

VYStatus ScheduledKFSDataHPollRead(ScheduledKFSDataHGlobals* g, void* buffer, UInt32* soFar) {
    GlobalLock global;
    for (QElemPtr e = g->asyncReadQueue.qHead; e; e = e->qLink) {
        auto* rec = reinterpret_cast<AsyncReadRec*>(e);
        if (rec->buffer != buffer) continue;
        if (soFar)
            *soFar = rec->finished.load() ? static_cast<UInt32>(rec->current - rec->buffer) : rec->fromCache;
        return kErrNone;
    }
    return kErrParam;
}
