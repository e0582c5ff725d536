// The scheduled file data handler's read engine: cache sections, the schedule
// queue, immediate reads, read-ahead on the host's asynchronous reads, and the
// task call. Lock rules are in sdh_internal.h.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "datahandlers/file/sdh_internal.h"
#include "host/memory.h"
#include "host/status.h"
#include "host/time.h"
#include "host/timebase.h"

namespace {

constexpr SInt64 kLowestNone = std::numeric_limits<SInt64>::max();

// A client completion collected under the queue lock and called after it is let go.
struct Delivery {
    DataHCompletionUPP proc;
    Ptr buffer;
    RefConType refCon;
    OSErr err;
};

class QueueLock {
  public:
    explicit QueueLock(SDHFileCache* fc) : fc_(fc) { VYMLGrabMutex(fc_->queueLock); }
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

// Waits until the file's read-ahead in flight (if any) has finished its work;
// counting as a waiter stops the completion from chaining the next one meanwhile.
void WaitQuiet(SDHFileCache* fc) {
    if (!fc) return;
    fc->waiters.fetch_add(1);
    while (fc->asyncRead.busy.load())
        VYMLYieldCPU();
    fc->waiters.fetch_sub(1);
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

// A place for a new section: the first free one, else the oldest that is not filling.
SInt32 ChooseSection(SDHFileCache* fc) {
    SInt32 victim = -1;
    for (SInt32 i = 0; i < fc->sectionCount; ++i) {
        const CacheSection& s = fc->sections[i];
        if (s.free) return i;
        if (s.filling) continue;
        if (victim < 0 || s.stamp < fc->sections[victim].stamp) victim = i;
    }
    if (victim >= 0) FreeACacheSection(fc, victim);
    return victim;
}

// Copies what the cache holds from offset on; true when anything was copied.
bool GetNextFromCachedData(SDHFileCache* fc, SInt64* offset, SInt32* size, Ptr* dest) {
    if (!fc->cacheBlock) return false;
    if (*offset < 0) *offset = 0;
    bool found = false;
    bool served = true;
    while (served && *size > 0) {
        served = false;
        for (SInt32 i = 0; i<fc->sectionCount&& * size> 0; ++i) {
            CacheSection& s = fc->sections[i];
            if (s.free || s.filling || s.start == kSDHNoPosition) continue;
            if (*offset < s.start || *offset >= s.end) continue;
            SInt64 n = s.end - *offset;
            if (n > *size) n = *size;
            std::memcpy(*dest,
                        fc->cacheBlock + static_cast<size_t>(i) * fc->sectionSize + (*offset - s.start),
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

bool Wants(const SDHFileCache* fc, const ScheduleRec* r) {
    return !r->done && !r->completionPending && r->writePtr && r->remaining > 0 && r != fc->lastAsyncRec;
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

void RemoveEmptyFromScheduledList(SDHFileCache* fc) {
    fc->removeEmpty = 0;
    for (ScheduleRec* r = fc->queueHead; r;) {
        ScheduleRec* next = r->next;
        if (r->done && r != fc->lastAsyncRec) {
            Unlink(fc, r);
            KeepOrDispose(fc, r);
        }
        r = next;
    }
    fc->queueInOffsetOrder = 1;
    for (ScheduleRec* r = fc->queueHead; r && r->next; r = r->next)
        if (r->next->startOffset < r->startOffset) fc->queueInOffsetOrder = 0;
}

// A record got all its bytes (or failed): its completion waits for its opening
// thread; a record without completion is simply done.
void CompleteRecord(SDHFileCache* fc, ScheduleRec* r, OSErr err) {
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

// Hands the bytes at [offset, offset + count) to every queued record that wants them.
void shareDirectRead(SDHFileCache* fc, const UInt8* data, SInt64 offset, SInt64 count, ScheduleRec* except) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (r == except || !Wants(fc, r)) continue;
        if (r->offset < offset || r->offset >= offset + count) continue;
        SInt64 n = offset + count - r->offset;
        if (n > r->remaining) n = r->remaining;
        std::memcpy(r->writePtr, data + (r->offset - offset), static_cast<size_t>(n));
        r->writePtr += n;
        r->offset += n;
        r->remaining -= static_cast<SInt32>(n);
        CalcAdjustedNeedTime(fc, r);
        if (r->remaining == 0) CompleteRecord(fc, r, noErr);
    }
}

void CheckCacheFor1ScheduledData(SDHFileCache* fc, ScheduleRec* r) {
    if (!Wants(fc, r)) return;
    if (r->offset < fc->lowestCached || r->offset > fc->highestCached) return;
    SInt64 offset = r->offset;
    SInt32 size = r->remaining;
    Ptr dest = r->writePtr;
    if (!GetNextFromCachedData(fc, &offset, &size, &dest)) return;
    r->offset = offset;
    r->remaining = size;
    r->writePtr = dest;
    CalcAdjustedNeedTime(fc, r);
    if (r->remaining == 0) CompleteRecord(fc, r, noErr);
}

void LimitedCheckCacheForScheduledData(SDHFileCache* fc) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (fc->queueInOffsetOrder && r->startOffset >= fc->highestCached) break;
        CheckCacheFor1ScheduledData(fc, r);
    }
}

// Completions waiting for this thread: collected (records marked done) for the
// caller to call once the queue lock is let go.
void CollectDeferred(SDHFileCache* fc, std::vector<Delivery>* out) {
    if (!fc->deferredCompletions.load()) return;
    bool left = false;
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!r->completionPending) continue;
        if (!OnOpeningThread(r->ownerGlobals)) {
            left = true;
            continue;
        }
        out->push_back({r->completion, r->buffer, r->refCon, r->error});
        r->completionPending = 0;
        r->completion = nullptr;
        r->done = 1;
        fc->removeEmpty = 1;
    }
    fc->deferredCompletions.store(left);
}

void Deliver(const std::vector<Delivery>& list) {
    for (const Delivery& d : list)
        d.proc(d.buffer, d.refCon, d.err);
}

// ---- Host reads -----------------------------------------------------------------------

OSErr SyncRead(SDHFileCache* fc, SInt16 refNum, UInt32 flags, void* buffer, SInt64 offset, UInt32* count) {
    if (offset < 0) {  // a negative offset is clipped to the start of the file
        const SInt64 skip = -offset;
        if (skip >= *count) {
            *count = 0;
            return noErr;
        }
        buffer = static_cast<UInt8*>(buffer) + skip;
        *count -= static_cast<UInt32>(skip);
        offset = 0;
    }
    OSErr err = KQRead64WithFlags(refNum, count, buffer, &offset, nullptr, flags);
    if (err != noErr && err != kErrEOF) return err;
    const SInt32 now = SDHNow();
    fc->lastReadEnd = offset + *count;
    fc->lastReadTime = now;
    fc->nextReadAheadTime = now + fc->readAheadInterval;
    return noErr;
}

// Reads the section holding offset into the cache, unless it is there already.
OSErr ReadOneIntoTheCacheNOW(SDHFileCache* fc, SInt16 refNum, UInt32 flags, SInt64 offset) {
    const SInt64 position = offset & static_cast<SInt64>(fc->sectionMask);
    if (SectionAt(fc, position) >= 0) return noErr;
    const SInt32 index = ChooseSection(fc);
    if (index < 0) return kErrMemFull;
    UInt32 count = static_cast<UInt32>(fc->sectionSize);
    OSErr err = SyncRead(fc, refNum, flags, fc->cacheBlock + static_cast<size_t>(index) * fc->sectionSize,
                         position, &count);
    if (err != noErr) return err;
    if (count == 0) return kErrEOF;
    // A section cut short by the end of file holds only the bytes that exist.
    UseACacheSection(fc, index, position, position + count, SDHNow(), false);
    return noErr;
}

// Reads [offset, offset + size) now, from the cache where it can, else with
// synchronous host reads (whole sections straight into the destination). The
// bytes read are offered to every other queued record. kErrEOF when the file
// ends before the request does (the bytes that exist are delivered).
OSErr GetThisDataRightNow(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, Ptr dest, SInt64 offset, SInt32 size,
                          ScheduleRec* rec) {
    if (!dest || size <= 0) return noErr;
    const SInt16 refNum = static_cast<SInt16>(g->readRefNum);
    OSErr err = noErr;
    auto update = [&] {
        if (!rec) return;
        rec->offset = offset;
        rec->remaining = size;
        rec->writePtr = dest;
        CalcAdjustedNeedTime(fc, rec);
    };
    if (!fc->cacheBlock) {
        UInt32 count = static_cast<UInt32>(size);
        err = SyncRead(fc, refNum, g->readFlags, dest, offset, &count);
        if (err == noErr && count < static_cast<UInt32>(size)) err = kErrEOF;
        if (err == noErr || err == kErrEOF) {
            if (!g->dontShareDirectReads)
                shareDirectRead(fc, reinterpret_cast<UInt8*>(dest), offset < 0 ? 0 : offset, count, rec);
            dest += count;
            offset += count;
            size -= static_cast<SInt32>(count);
        }
        update();
        return err;
    }
    GetNextFromCachedData(fc, &offset, &size, &dest);
    const SInt64 mask = fc->sectionMask;
    while (size > 0 && err == noErr) {
        if ((offset & ~mask) != 0 || size < fc->sectionSize) {
            err = ReadOneIntoTheCacheNOW(fc, refNum, g->readFlags, offset);
            if (err != noErr) break;
            LimitedCheckCacheForScheduledData(fc);
            if (!GetNextFromCachedData(fc, &offset, &size, &dest)) err = kErrEOF;
            continue;
        }
        const SInt32 whole = static_cast<SInt32>(size & mask);
        UInt32 count = static_cast<UInt32>(whole);
        err = SyncRead(fc, refNum, g->readFlags, dest, offset, &count);
        if (err != noErr) break;
        if (!g->dontShareDirectReads) shareDirectRead(fc, reinterpret_cast<UInt8*>(dest), offset, count, rec);
        dest += count;
        offset += count;
        size -= static_cast<SInt32>(count);
        if (count < static_cast<UInt32>(whole)) err = kErrEOF;
    }
    update();
    return err;
}

// Reads every queued record whose start time has come.
void ScheduledKFSDataHDoScheduled(ScheduledKFSDataHGlobals* g, SDHFileCache* fc, SInt32 now) {
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!Wants(fc, r) || r->adjustedNeedTime > now) continue;
        const OSErr err = GetThisDataRightNow(r->ownerGlobals ? r->ownerGlobals : g, fc, r->writePtr,
                                              r->offset, r->remaining, r);
        CompleteRecord(fc, r, err);
    }
}

// ---- Read-ahead ------------------------------------------------------------------------

void MyCompletionProc(KQParamBlock* pb);

// Starts the next asynchronous read for the earliest record that needs bytes soon.
// The caller holds the queue lock and owns asyncRead.busy.
bool StartReadAhead(SDHFileCache* fc, SInt32 now) {
    if (fc->flushing || fc->noReadAhead || fc->asyncRead.inFlight || fc->refNum == 0) return false;
    if (now < fc->nextReadAheadTime || !fc->queueHead) return false;
    ScheduleRec* r = nullptr;
    // The earliest record; among equally urgent ones the lowest offset, so that a
    // run of adjoining reads is read from its start.
    for (ScheduleRec* q = fc->queueHead; q; q = q->next) {
        if (!Wants(fc, q)) continue;
        if (!r || q->adjustedNeedTime < r->adjustedNeedTime ||
            (q->adjustedNeedTime == r->adjustedNeedTime && q->offset < r->offset))
            r = q;
    }
    if (!r || r->adjustedNeedTime - now > kSDHReadAheadWindowMs) return false;
    const SInt64 mask = fc->cacheBlock ? static_cast<SInt64>(fc->sectionMask) : -1;
    SInt64 position = r->offset & mask;
    Ptr into = nullptr;
    UInt32 count = 0;
    if (!fc->cacheBlock || (position == r->offset && r->remaining > fc->sectionSize)) {
        // Queued reads that continue where this one ends are read with it in one
        // request (a player schedules its chunks back to back): one host read per
        // run instead of one per chunk, the bytes then handed to each record.
        SInt64 runEnd = r->offset + r->remaining;
        int joined = 0;
        for (bool grew = true; grew && joined < 64;) {
            grew = false;
            for (ScheduleRec* q = fc->queueHead; q; q = q->next) {
                if (q == r || !Wants(fc, q) || q->offset != runEnd) continue;
                if (runEnd + q->remaining - r->offset > kSDHRunBytes) break;
                if (q->adjustedNeedTime - now > kSDHReadAheadWindowMs) continue;
                runEnd += q->remaining;
                ++joined;
                grew = true;
            }
        }
        if (joined > 0 && !fc->runBuffer) fc->runBuffer = static_cast<Ptr>(std::malloc(kSDHRunBytes));
        if (joined > 0 && fc->runBuffer) {
            count = static_cast<UInt32>(runEnd - r->offset);
            into = fc->runBuffer;
            fc->lastAsyncKind = 3;
            fc->lastAsyncRec = nullptr;
        } else {
            count = static_cast<UInt32>(fc->cacheBlock ? (r->remaining & fc->sectionMask) : r->remaining);
            into = r->writePtr;
            fc->lastAsyncKind = 2;
            fc->lastAsyncRec = r;
        }
    } else {
        if (SectionAt(fc, position) >= 0) return false;  // held already: the file ends there
        const SInt32 index = ChooseSection(fc);
        if (index < 0) return false;
        UseACacheSection(fc, index, position, position + fc->sectionSize, now, true);
        count = static_cast<UInt32>(fc->sectionSize);
        into = fc->cacheBlock + static_cast<size_t>(index) * fc->sectionSize;
        fc->lastAsyncKind = 1;
        fc->lastAsyncSection = index;
    }
    if (fc->lastAsyncKind != 1) position = r->offset;
    fc->lastAsyncOffset = position;
    fc->lastAsyncSize = static_cast<SInt32>(count);
    fc->asyncRead.owner = fc;
    fc->asyncRead.pb.ioCompletion = MyCompletionProc;
    fc->asyncRead.pb.ioRefCon = reinterpret_cast<RefConType>(fc);
    fc->asyncRead.inFlight = 1;
    const SInt64 at = position;
    const OSErr err = KQRead64WithFlags(fc->refNum, &count, into, &at, &fc->asyncRead.pb, fc->readFlags);
    if (err < 0) {
        fc->asyncRead.inFlight = 0;
        if (fc->lastAsyncKind == 1) {
            fc->sections[fc->lastAsyncSection].filling = 0;
            FreeACacheSection(fc, fc->lastAsyncSection);
        }
        fc->lastAsyncKind = 0;
        fc->lastAsyncRec = nullptr;
        return false;
    }
    return true;
}

// Runs on a host I/O thread: credits the read, serves the queue, and chains the next
// read-ahead. Client completions are only marked here (they run on their own thread).
void MyCompletionProc(KQParamBlock* pb) {
    auto* fc = reinterpret_cast<SDHFileCache*>(pb->ioRefCon);
    bool chained = false;
    bool wake = false;
    {
        QueueLock lock(fc);
        OSErr err = pb->ioResult.load();
        if (err == kErrEOF) err = noErr;
        const UInt32 actual = pb->ioActCount;
        fc->asyncRead.inFlight = 0;
        const SInt32 now = SDHNow();
        if (fc->lastAsyncKind == 1) {
            CacheSection& s = fc->sections[fc->lastAsyncSection];
            s.filling = 0;
            if (err != noErr || actual == 0) {
                FreeACacheSection(fc, fc->lastAsyncSection);
            } else {
                s.end = s.start + actual;
                s.unreadEnd = s.end;
                RecomputeSpan(fc);
                fc->lastReadEnd = s.end;
                LimitedCheckCacheForScheduledData(fc);
            }
        } else if (fc->lastAsyncKind == 3) {
            if (err == noErr && actual > 0) {
                fc->lastReadEnd = fc->lastAsyncOffset + actual;
                shareDirectRead(fc, reinterpret_cast<UInt8*>(fc->runBuffer), fc->lastAsyncOffset, actual,
                                nullptr);
            }
        } else if (fc->lastAsyncKind == 2 && fc->lastAsyncRec) {
            ScheduleRec* r = fc->lastAsyncRec;
            fc->lastAsyncRec = nullptr;
            if (err == noErr && actual > 0 && !r->done) {
                const Ptr data = r->writePtr;
                const SInt64 at = r->offset;
                r->writePtr += actual;
                r->offset += actual;
                r->remaining -= static_cast<SInt32>(actual);
                CalcAdjustedNeedTime(fc, r);
                fc->lastReadEnd = at + actual;
                if (!fc->dontShare) shareDirectRead(fc, reinterpret_cast<UInt8*>(data), at, actual, r);
                if (r->remaining == 0) CompleteRecord(fc, r, noErr);
            }
        }
        fc->lastAsyncKind = 0;
        fc->lastAsyncRec = nullptr;
        if (err == noErr) {
            fc->nextReadAheadTime = now;
            fc->lastReadTime = now;
        }
        if (fc->waiters.load() == 0) chained = StartReadAhead(fc, now);
        wake = fc->deferredCompletions.load();
    }
    // Pending completions need their opening thread: ask for a task call now.
    if (wake) SDHTellIdleManagers(fc, 0);
    // The chained read's completion owns busy from here on.
    if (!chained) fc->asyncRead.busy.store(false);
}

void doReadAhead(ScheduledKFSDataHGlobals* g, SDHFileCache* fc) {
    if (!fc || fc->noReadAhead) return;
    bool expected = false;
    if (!fc->asyncRead.busy.compare_exchange_strong(expected, true)) return;
    bool started = false;
    {
        QueueLock lock(fc);
        if (fc->waiters.load() == 0) {
            fc->readFlags = g->readFlags;
            fc->dontShare = g->dontShareDirectReads;
            started = StartReadAhead(fc, SDHNow());
        }
    }
    if (!started) fc->asyncRead.busy.store(false);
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
        fc->queueInOffsetOrder = 1;
        for (ScheduleRec* r = fc->queueHead; r && r->next; r = r->next)
            if (r->next->startOffset < r->startOffset) fc->queueInOffsetOrder = 0;
        for (ScheduleRec* r = fc->queueHead; r; r = r->next)
            if (Wants(fc, r) && r->adjustedNeedTime < earliest) earliest = r->adjustedNeedTime;
    }
    CallMeWhen(cb, myRateCallBackProc, refCon, 0, 0, 0);
    if (fc && fc->idleManagers) {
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
        CallMeWhen(g->rateCallBack, myRateCallBackProc, reinterpret_cast<RefConType>(g), 0, 0, 0) != noErr) {
        DisposeCallBack(g->rateCallBack);
        g->rateCallBack = nullptr;
    }
}

void SDHResetFileCacheReads(SDHFileCache* fc) {
    for (CacheSection& s : fc->sections)
        EmptySection(&s);
    fc->freeSections = fc->sectionCount;
    fc->lowestCached = kLowestNone;
    fc->highestCached = 0;
    fc->lastReadTime = fc->readAheadInterval = fc->nextReadAheadTime = 0;
    fc->asyncRead.inFlight = 0;
    fc->asyncRead.owner = fc;
    fc->lastReadEnd = kSDHNoPosition;
    fc->seekHint = kSDHNoPosition;
    fc->lastAsyncKind = 0;
    fc->lastAsyncRec = nullptr;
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

void Allocate_Cache_Data(ScheduledKFSDataHGlobals*, SDHFileCache* fc, SDHSharedState* st) {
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
    WaitQuiet(fc);
    QueueLock lock(fc);
    fc->peakBytesPerSecond = static_cast<SInt32>(peak);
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
    fc->wantedCacheBytes = total;
    if (fc->cacheBlock && fc->cacheBytes == total) return;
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
    WaitQuiet(fc);
    for (ScheduledKFSDataHGlobals* i = st->firstInstance; i; i = i->next) {
        SDHFileCache* to = i->fileCache;
        if (i == g || !to || to == fc || to->cacheBlock || IsFallback(to)) continue;
        WaitQuiet(to);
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
        if (c == fc || !c->cacheBlock || c->asyncRead.busy.load()) continue;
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
    WaitQuiet(chosen);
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
            if (fc->lastAsyncRec == r) fc->lastAsyncRec = nullptr;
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

SInt32 GetNextTaskTime(ScheduledKFSDataHGlobals* g) {
    SDHFileCache* fc = g->fileCache;
    if (!fc) return kSDHNever;
    if (fc->deferredCompletions.load()) return 0;
    for (QElemPtr e = g->asyncReadQueue.qHead; e; e = e->qLink)
        if (reinterpret_cast<AsyncReadRec*>(e)->finished.load()) return 0;
    QueueLock lock(fc);
    SInt32 t = kSDHNever;
    bool any = false;
    for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
        if (!Wants(fc, r)) continue;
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
    VYMLReturnMutex(fc->idleLock);
}

OSErr SetupNextTaskTime(ScheduledKFSDataHGlobals* g, bool now) {
    // The list changes only under the global lock, which the caller holds; without
    // idle managers there is no one to tell (and no reason to walk the queue).
    if (!g->fileCache || !g->fileCache->idleManagers) return noErr;
    SDHTellIdleManagers(g->fileCache, now ? 0 : GetNextTaskTime(g));
    return noErr;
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

void DeliverDeferred(SDHFileCache* fc) {
    if (!fc || !fc->deferredCompletions.load()) return;
    std::vector<Delivery> list;
    {
        QueueLock lock(fc);
        CollectDeferred(fc, &list);
    }
    Deliver(list);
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

ComponentResult ScheduledKFSDataHScheduleData64(ScheduledKFSDataHGlobals* g, Ptr buffer, const wide* offset64,
                                                SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                                DataHCompletionUPP completion) {
    GlobalLock global;
    if (!offset64) return kErrParam;
    const SInt64 offset = WideToInt64(*offset64);
    const bool flushRequest =
        sched && (sched->timeNeededBy.scale == -1 || WideToInt64(sched->timeNeededBy.value) < 0);
    OSErr err = ScheduledKFSDataHOpenForRead(g);
    if (err != noErr) return err;
    SDHFileCache* fc = g->fileCache;
    DeliverDeferred(fc);
    if (offset < 0 || size < 0) return kErrParam;
    SInt32 now = SDHNow();
    SInt32 needTime = now - 2;
    if (sched) {
        if (sched->timeNeededBy.scale <= 0 || WideToInt64(sched->timeNeededBy.value) < 0) {
            needTime = kSDHNoDeadline;
        } else {
            needTime = NeedTimeOf(sched);
        }
    }
    if (flushRequest) WaitQuiet(fc);
    {
        QueueLock lock(fc);
        if (flushRequest) FreeAllSections(fc);
        fc->flushing = flushRequest ? 1 : 0;
    }
    if (!fc->cacheBlock) Steal_A_Cache(g);
    if (!fc->cacheBlock && !IsFallback(fc)) Allocate_Cache_Data(g, fc, gSDHState.shared);
    ScheduleRec* r = nullptr;
    bool watchRate = false;
    if (needTime - now >= 0) {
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
                CompleteRecord(fc, r, noErr);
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
        }
    }
    // Armed outside the queue lock: the callback takes that lock on the callback thread.
    if (watchRate) SDHWatchClientRate(g, g->clientTimeBase);
    if (!r) {
        // Due already (or no record to queue it in): read now, on this thread.
        WaitQuiet(fc);
        {
            QueueLock lock(fc);
            ScheduledKFSDataHDoScheduled(g, fc, now);
            err = GetThisDataRightNow(g, fc, buffer, offset, size, nullptr);
            if (err == noErr) ScheduledKFSDataHDoScheduled(g, fc, SDHNow());
        }
        DeliverDeferred(fc);
        if (completion) completion(buffer, refCon, err);
    } else {
        DeliverDeferred(fc);
    }
    doReadAhead(g, fc);
    SetupNextTaskTime(g, false);
    return err;
}

ComponentResult ScheduledKFSDataHScheduleData(ScheduledKFSDataHGlobals* g, Ptr buffer, SInt32 offset,
                                              SInt32 size, RefConType refCon, DataHSchedulePtr sched,
                                              DataHCompletionUPP completion) {
    const wide w = Int64ToWide(offset);
    return ScheduledKFSDataHScheduleData64(g, buffer, &w, size, refCon, sched, completion);
}

ComponentResult ScheduledKFSDataHGetData(ScheduledKFSDataHGlobals* g, Handle h, SInt32 hOffset, SInt32 offset,
                                         SInt32 size) {
    if (!h || hOffset < 0 || size < 0 || hOffset > GetHandleSize(h) || size > GetHandleSize(h) - hOffset)
        return kErrParam;
    const SInt8 state = HGetState(h);
    HLock(h);
    const OSErr err =
        static_cast<OSErr>(ScheduledKFSDataHScheduleData(g, *h + hOffset, offset, size, 1, nullptr, nullptr));
    HSetState(h, state);
    return err;
}

ComponentResult ScheduledKFSDataHTask(ScheduledKFSDataHGlobals* g) {
    GlobalLock global;
    if (!g->readRefNum) return noErr;
    SDHFileCache* fc = g->fileCache;
    DeliverDeferred(fc);
    emptyAsyncReadQueue(g);
    if (fc && !fc->asyncRead.busy.load()) {
        WaitQuiet(fc);
        {
            QueueLock lock(fc);
            if (fc->removeEmpty) RemoveEmptyFromScheduledList(fc);
            ScheduledKFSDataHDoScheduled(g, fc, SDHNow());
        }
        DeliverDeferred(fc);
        if (g->skipNextReadAhead) {
            g->skipNextReadAhead = 0;
        } else {
            doReadAhead(g, fc);
        }
    }
    SetupNextTaskTime(g, false);
    return noErr;
}

ComponentResult ScheduledKFSDataHFinishData(ScheduledKFSDataHGlobals* g, Ptr buffer, Boolean cancel) {
    GlobalLock global;
    SDHFileCache* fc = g->fileCache;
    if (!fc) return noErr;
    WaitQuiet(fc);
    bool any = false;
    {
        QueueLock lock(fc);
        for (ScheduleRec* r = fc->queueHead; r; r = r->next) {
            if (r->done) continue;
            if ((buffer || cancel) && r->ownerGlobals != g) continue;
            if (buffer && r->buffer != buffer) continue;
            any = true;
            if (cancel) {
                // Cancelled reads are not completed: the client asked for them to go away.
                r->done = 1;
                r->completionPending = 0;
                r->writePtr = nullptr;
                r->buffer = nullptr;
                fc->removeEmpty = 1;
            } else {
                r->needTime = r->adjustedNeedTime = 0;
            }
        }
        if (!cancel) ScheduledKFSDataHDoScheduled(g, fc, SDHNow());
        RemoveEmptyFromScheduledList(fc);
    }
    if (!any) return kErrParam;
    return ScheduledKFSDataHTask(g);
}

ComponentResult ScheduledKFSDataHFlushCache(ScheduledKFSDataHGlobals* g) {
    GlobalLock global;
    SDHFileCache* fc = g->fileCache;
    if (!fc) return noErr;
    WaitQuiet(fc);
    QueueLock lock(fc);
    FreeAllSections(fc);
    fc->freeSections = fc->sectionCount;
    return noErr;
}

ComponentResult ScheduledKFSDataHPlaybackHints(ScheduledKFSDataHGlobals* g, SInt32, UInt32 minOffset,
                                               UInt32 maxOffset, SInt32 bytesPerSecond) {
    GlobalLock global;
    if (bytesPerSecond == g->hintBytesPerSecond && static_cast<SInt64>(minOffset) == g->hintStart &&
        static_cast<SInt64>(maxOffset) == g->hintEnd)
        return noErr;
    g->hintBytesPerSecond = bytesPerSecond;
    g->hintStart = minOffset;
    g->hintEnd = maxOffset;
    if (g->readRefNum && g->fileCache) {
        waitForLastAsyncReadToFinish(g);
        Allocate_Cache_Data(g, g->fileCache, gSDHState.shared);
    }
    return noErr;
}

ComponentResult ScheduledKFSDataHReadAsync(ScheduledKFSDataHGlobals* g, void* buffer, UInt32 size,
                                           const wide* offset64, DataHCompletionUPP completion,
                                           RefConType refCon) {
    GlobalLock global;
    if (!buffer || !offset64 || size > 0x7FFFFFFF || WideToInt64(*offset64) < 0) return kErrParam;
    OSErr err = ScheduledKFSDataHOpenForRead(g);
    if (err != noErr) return err;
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
            notify(static_cast<Ptr>(buffer), refCon, noErr);
        }
        completion(static_cast<Ptr>(buffer), refCon, noErr);
        return noErr;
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
    return noErr;
}

ComponentResult ScheduledKFSDataHPollRead(ScheduledKFSDataHGlobals* g, void* buffer, UInt32* soFar) {
    GlobalLock global;
    for (QElemPtr e = g->asyncReadQueue.qHead; e; e = e->qLink) {
        auto* rec = reinterpret_cast<AsyncReadRec*>(e);
        if (rec->buffer != buffer) continue;
        if (soFar)
            *soFar = rec->finished.load() ? static_cast<UInt32>(rec->current - rec->buffer) : rec->fromCache;
        return noErr;
    }
    return kErrParam;
}
