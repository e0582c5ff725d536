// The image codec base's frame queue: frame records and their queues, the choice of the next frame, the
// decode-time budget and the dropping of late frames, the final completion of a frame, and the flushes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "codecs/base/icb/codec_base_internal.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/icm/decompression_sequence.h"
#include "host/memory/memory.h"
#include "host/timebase/timebase.h"

namespace {

constexpr UInt32 kTraceQueueEvent = 0x20050020;
constexpr UInt32 kTraceCompletion = 0x20130020;
constexpr UInt32 kTraceDropped = 0x20140020;
constexpr RefConType kTraceQueueStopping = 7;
// Has to match the length of the instance's ring array, which queueNextBaseFrame indexes from 0 to
// kRingSize - 1.
constexpr int kRingSize = 15;
constexpr int kSystemLogPriority = 27;

// Rescales a count of time units through a TimeRecord: 50 units at scale 1000 become 30 at scale
// 600. A difference of two times may be passed as well, and it keeps its sign.
int64_t ConvertValue(int64_t value, VYTimeScale from, VYTimeScale to) {
    TimeRecord r{};
    r.value = Int64ToWide(value);
    r.scale = from;
    ConvertTimeScale(&r, to);
    return WideToInt64(r.value);
}

// A rate of zero counts as forward, so a standing frame is ordered like one that plays forwards.
bool Forward(const BaseCodecFrame* f) {
    return f->rate >= 0;
}

// The result of a drop loop.
enum class DropEnd { kLimit, kFlushAsked, kStopped, kFailed };

// Drops f, then the frames after it in play order, until their durations add up to limit or rule C
// forbids the next drop. limit is in the frames' time scale. With limit 50 and durations of 20 it
// drops three frames, as 20 and 40 are still below 50. The caller holds the queue lock and must
// not use f afterwards, since its record may be back in the free queue.
DropEnd DropLoop(BaseCodecInstance* g, BaseCodecFrame* f, BaseCodecFrame* n, int64_t limit) {
    int64_t dropped = 0;
    do {
        if (!MayDropRuleC(f, n)) return DropEnd::kLimit;
        // Read before the drop, because the drop returns the record to the free queue.
        dropped += f->duration;
        VYStatus status = BaseCodec_DropOneFrame(g, f);
        if (status == kErrCodecFlushRequested) {
            RequestFlush(g);
            return DropEnd::kFlushAsked;
        }
        if (status != kErrNone) return DropEnd::kFailed;
        // The dropped frame was the last displayable one in play order, so nothing is left to
        // schedule.
        if (n == nullptr) {
            StopQueue(g);
            return DropEnd::kStopped;
        }
        f = n;
        n = FrameAfterRuleB(g, n);
    } while (dropped < limit);
    return DropEnd::kLimit;
}

// Gives back one level of the recursive queue lock, so other threads get in only if the caller
// holds it once. The queue may have changed by the time the lock is held again.
void ReleaseQueueLockAround(BaseCodecInstance* g, bool release, auto&& call) {
    if (release) VYMLReturnMutex(g->queueLock);
    call();
    if (release) VYMLGrabMutex(g->queueLock);
}

}  // namespace

// --- Records and queues ---------------------------------------------------------------------------------

BaseCodecFrame* FrameOfBusyLink(QElemPtr link) {
    // An empty queue or the end of the list must give null; subtracting the offset from a null
    // link would yield a pointer that looks valid.
    if (link == nullptr) return nullptr;
    return reinterpret_cast<BaseCodecFrame*>(reinterpret_cast<char*>(link) -
                                             offsetof(BaseCodecFrame, busyLink));
}

BaseCodecFrame* FrameOfFreeLink(QElemPtr link) {
    if (link == nullptr) return nullptr;
    return reinterpret_cast<BaseCodecFrame*>(reinterpret_cast<char*>(link) -
                                             offsetof(BaseCodecFrame, freeLink));
}

BaseCodecFrame* BusyHead(BaseCodecInstance* g) {
    return FrameOfBusyLink(g->busyQueue.qHead);
}

BaseCodecFrame* BusyNext(BaseCodecFrame* f) {
    return FrameOfBusyLink(f->busyLink.qLink);
}

// Last in queue order, which need not be the last in display order when frames are reordered.
BaseCodecFrame* BusyLast(BaseCodecInstance* g) {
    return FrameOfBusyLink(g->busyQueue.qTail);
}

void SetupFrameStorage(BaseCodecInstance* g, BaseCodecFrame* f) {
    char* base = reinterpret_cast<char*>(f);
    f->owner = g;
    // The storage is part of the record's own allocation, so it lives as long as the block and is
    // never freed by itself. A size of zero gives null.
    f->band.frameStorage = g->caps.frameStorageSize > 0 ? base + g->codecStorageOffset : nullptr;
    f->monitor.monitorStorage =
        g->monitorCaps.monitorStorageSize > 0 ? base + g->monitorStorageOffset : nullptr;
    f->movieTimeScale = -1;
}

VYStatus AllocateRecordBlock(BaseCodecInstance* g, bool lockQueue) {
    // A codec that states no queue length still gets one record.
    const size_t count = g->caps.queueLength > 0 ? static_cast<size_t>(g->caps.queueLength) : 1;
    // Dividing first keeps count * frameRecordSize from overflowing: with records of 1024 bytes,
    // 2097151 pass and 2097152 are refused. The zero test has to come first, as it guards the
    // division.
    if (g->frameRecordSize == 0 || count > static_cast<size_t>(INT32_MAX) / g->frameRecordSize)
        return kErrMemFull;
    auto* block = reinterpret_cast<BaseCodecRecordBlock*>(NewPtrClear(sizeof(BaseCodecRecordBlock)));
    if (block == nullptr) return kErrMemFull;
    block->records = NewPtrClear(static_cast<Size>(count * g->frameRecordSize));
    if (block->records == nullptr) {
        DisposePtr(reinterpret_cast<Ptr>(block));
        return kErrMemFull;
    }
    if (lockQueue) VYMLGrabMutex(g->queueLock);
    block->next = g->blocks;
    g->blocks = block;
    for (size_t i = 0; i < count; ++i) {
        // Only the base's own fields are constructed here; the codec's and the monitor's storage
        // behind them keeps the zeros from NewPtrClear.
        auto* f = new (block->records + i * g->frameRecordSize) BaseCodecFrame{};
        SetupFrameStorage(g, f);
        // A free record counts as done, so code that still finds it through a slot does not treat
        // it as a pending frame.
        f->done = 1;
        Enqueue(&f->freeLink, &g->freeQueue);
    }
    if (lockQueue) VYMLReturnMutex(g->queueLock);
    return kErrNone;
}

BaseCodecFrame* TakeFreeRecord(BaseCodecInstance* g) {
    VYMLGrabMutex(g->queueLock);
    // Gives null when all records are in use. The lock is recursive, so a caller that already
    // holds it may come here too.
    BaseCodecFrame* f = FrameOfFreeLink(g->freeQueue.qHead);
    if (f != nullptr) Dequeue(&f->freeLink, &g->freeQueue);
    VYMLReturnMutex(g->queueLock);
    return f;
}

void ReturnFreeRecord(BaseCodecInstance* g, BaseCodecFrame* f) {
    if (!f->queued) return;  // the synchronous record never joins the free queue
    VYMLGrabMutex(g->queueLock);
    // From here another thread may take the record, so callers make this their last use of the
    // frame.
    Enqueue(&f->freeLink, &g->freeQueue);
    VYMLReturnMutex(g->queueLock);
}

// Clears each pointer as it lets go of it, so a second call on the same frame does nothing.
void ReleasePoolAndBuffer(BaseCodecFrame* f) {
    if (f->pool != nullptr) {
        if (f->openGL)
            FWOpenGLBufferPoolRelease(static_cast<FWOpenGLBufferPoolRef>(f->pool));
        else
            FWPixelBufferPoolRelease(static_cast<FWPixelBufferPoolRef>(f->pool));
        f->pool = nullptr;
    }
    if (f->buffer != nullptr) {
        // The pixels are unlocked while the base still holds its reference to the buffer; after
        // the release the buffer may be gone.
        if (f->pixelsLocked) {
            FWPixelBufferUnlockBaseAddress(f->buffer, 0);
            f->pixelsLocked = 0;
        }
        FWBufferRelease(f->buffer);
        f->buffer = nullptr;
    }
}

// --- Choosing frames ------------------------------------------------------------------------------------

BaseCodecFrame* NextFrameRuleA(BaseCodecInstance* g) {
    // Finds the frame to show next: the earliest scheduled time when playing forwards, the latest
    // when playing backwards. Of the times 300, 100 and 200 it picks 100 forwards and 300
    // backwards. Queue order matters only for equal times, where the first one found stays. The
    // result is null when no queued frame is displayable.
    BaseCodecFrame* best = nullptr;
    for (BaseCodecFrame* f = BusyHead(g); f != nullptr; f = BusyNext(f)) {
        if (!f->displayable) continue;
        if (best == nullptr) {
            best = f;
        } else if (Forward(best) ? f->scheduledTime < best->scheduledTime
                                 : f->scheduledTime > best->scheduledTime) {
            best = f;
        }
    }
    return best;
}

// Finds the displayable frame that follows the given one in play order. With times 100, 200 and
// 300 and the frame at 200, it gives 300 forwards and 100 backwards. Frames at the same time as
// the given one are passed over, so a walk with this function always moves on and ends.
BaseCodecFrame* FrameAfterRuleB(BaseCodecInstance* g, BaseCodecFrame* of) {
    if (of == nullptr) return nullptr;
    const bool forward = Forward(of);
    BaseCodecFrame* best = nullptr;
    for (BaseCodecFrame* f = BusyHead(g); f != nullptr; f = BusyNext(f)) {
        if (f == of || !f->displayable) continue;
        if (forward ? f->scheduledTime <= of->scheduledTime : f->scheduledTime >= of->scheduledTime) continue;
        if (best == nullptr ||
            (forward ? f->scheduledTime < best->scheduledTime : f->scheduledTime > best->scheduledTime))
            best = f;
    }
    return best;
}

bool MayDropRuleC(BaseCodecFrame* f, BaseCodecFrame* next) {
    switch (f->band.frameType) {
        case kCodecFrameTypeDroppableDifference:
            return true;
        case kCodecFrameTypeKey:
        case kCodecFrameTypeDifference:
            // Later frames may be built on a key or difference frame, so it may go only when the
            // next one shown is a key frame, which decodes without it. With no next frame it
            // stays.
            return next != nullptr && next->band.frameType == kCodecFrameTypeKey;
        default:
            return false;
    }
}

// --- Stopping and scheduling ------------------------------------------------------------------------------

void QueueStopTask(BaseCodecInstance* g) {
    // The flag lets one stop task at a time into the time base's queue; the task clears it when it
    // runs. If queueing fails it is cleared here, so that a later stop can try again.
    if (g->stopQueued.exchange(true)) return;
    if (QueueSyncTaskOnTimeBaseThread(&g->stopTask, g->timeBase) != kErrNone) g->stopQueued.store(false);
}

void StopQueue(BaseCodecInstance* g) {
    // Frames at the head that are decoded but never shown have no callback to start them, so they
    // are worked off before the queue stops. The caller holds the queue lock, which this call may
    // give up for a while.
    decodeFramesWithoutTimes(g);
    g->queueRunning.store(0);
    QueueStopTask(g);
}

namespace {
void Arm(BaseCodecInstance* g, BaseCodecCallbackSlot* slot, BaseCodecFrame* f) {
    // A codec with its own trigger starts the frame by calling back with the slot; otherwise the
    // time base does it. Both are given the slot and not the frame, so clearing slot->frame is
    // enough to make a late callback harmless to that frame.
    if (g->caps.providesTrigger) {
        InTarget(
            g, [&] { return ImageCodecScheduleFrame(g->target, &f->band, BaseCodec_ExternalTrigger, slot); });
        return;
    }
    CallMeWhen(slot->callBack,
               f->synchronousCallback ? BaseCodec_DecompressCallBack_Synchronous
                                      : BaseCodec_DecompressCallBack_DeferredTask,
               reinterpret_cast<RefConType>(slot), f->rate < 0 ? kTriggerTimeBwd : kTriggerTimeFwd,
               f->scheduledTime, f->timeScale);
}
}  // namespace

void ScheduleFrame(BaseCodecInstance* g, BaseCodecCallbackSlot* slot, BaseCodecFrame* f) {
    // A frame already armed in the other slot stays there: armed twice, it would be started twice.
    for (BaseCodecCallbackSlot& other : g->slots)
        if (&other != slot && other.frame == f) return;
    // The slot is filled before it is armed, because the callback may fire at once and looks up
    // its frame there.
    slot->frame = f;
    f->slotScheduled = 1;
    Arm(g, slot, f);
}

void CancelSlot(BaseCodecInstance* g, BaseCodecCallbackSlot* slot) {
    if (slot->callBack == nullptr) return;
    // Cancelling waits for a callback that is running, and a running one may be waiting for the queue lock:
    // it is given up around the cancel. A frame another thread armed in the slot meanwhile is armed again.
    VYMLReturnMutex(g->queueLock);
    CancelCallBack(slot->callBack);
    VYMLGrabMutex(g->queueLock);
    // A caller that wants its frame gone clears slot->frame before the cancel, as commonFlushFrame
    // does; otherwise the same frame would be armed again here.
    if (slot->frame != nullptr && !slot->frame->done) Arm(g, slot, slot->frame);
}

// Picks the next frame by rule A and arms it in slot, first dropping frames if decoding has fallen
// behind. decodeStart is the time base's time in milliseconds at which the last decode began; null
// skips the dropping. The queue lock is held by the caller. When nothing is left to show, the
// queue is stopped.
void queueNextBaseFrame(BaseCodecInstance* g, BaseCodecCallbackSlot* slot, const int32_t* decodeStart) {
    if (!g->queueRunning.load() || BusyHead(g) == nullptr) return StopQueue(g);
    BaseCodecFrame* f = NextFrameRuleA(g);
    if (f == nullptr) return StopQueue(g);
    // It is already armed and its callback will come; arming it again could start it twice.
    if (f->slotScheduled) return;
    const bool forward = Forward(f);

    // Budget: drop frames when decoding takes longer on average than the frames stay on screen. Only a
    // budget overrun goes on to the lateness and late-key-frame steps; every other road schedules F.
    // A time base whose owner stands at each frame until it is shown is never caught up by dropping: the
    // owner may have stepped on while this frame was being finished, and the next one is then due, not late.
    if (g->child || f->unpaced || f == BusyLast(g) || decodeStart == nullptr ||
        VYTimeBaseAwaitsFrames(g->timeBase))
        return ScheduleFrame(g, slot, f);
    {
        BaseCodecFrame* next = FrameAfterRuleB(g, f);
        if (next == nullptr) return ScheduleFrame(g, slot, f);
        const int64_t interval =
            ConvertValue(static_cast<int64_t>(next->scheduledTime) - f->scheduledTime, f->timeScale, 1000);
        // Playing backwards, the next frame has the smaller time, so the interval is negative and
        // the frame is scheduled without any dropping. An interval that rounds to zero
        // milliseconds ends here too.
        if (interval <= 0) return ScheduleFrame(g, slot, f);
        const int64_t elapsed =
            static_cast<int64_t>(GetTimeBaseTime(g->timeBase, 1000, nullptr)) - *decodeStart;
        // The time base may stand still or be set back during a decode; such a measurement says
        // nothing about speed and stays out of the ring.
        if (elapsed <= 0) return ScheduleFrame(g, slot, f);
        g->ring[g->ringIndex] = static_cast<int32_t>(elapsed);
        g->ringIndex = g->ringIndex >= kRingSize - 1 ? 0 : g->ringIndex + 1;
        g->sampleCount += 1;
        // Until the ring has filled, the average covers just the samples taken so far; after that
        // it covers the latest 15.
        const int n = g->sampleCount < kRingSize ? g->sampleCount : kRingSize;
        int64_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += g->ring[i];
        const int64_t average = sum / n;
        // A tenth of the interval is kept in reserve. With 50 ms between frames the budget is 45
        // ms; samples of 50 and 60 average 55, an excess of 10 ms. At time scale 600 that is a
        // drop limit of 6 units, which one dropped frame of 30 units already covers.
        const int64_t budget = interval * 90 / 100;
        int32_t countdown = gBaseCodecReportCountdown.load(std::memory_order_relaxed);
        if (countdown == 1)
            VYSystemLog(kSystemLogPriority,
                        "Decode running average is %li milliseconds out of budget: %li milliseconds",
                        static_cast<long>(average), static_cast<long>(budget));
        countdown -= 1;
        // The countdown is shared by all instances and reloaded from whichever one brings it below
        // 1. With an interval of 3 it runs 3, 2, 1, and the log line appears at 1.
        if (countdown < 1) countdown = g->decodeTimeReportInterval;
        gBaseCodecReportCountdown.store(countdown, std::memory_order_relaxed);
        const int64_t excess = average - budget;
        // One sample alone is no trend, so the first measurement never causes a drop.
        if (excess > 0 && g->sampleCount != 1) {
            const int64_t limit = ConvertValue(excess, 1000, f->timeScale);
            BaseCodecFrame* after = FrameAfterRuleB(g, f);
            // A small excess can round to zero units in a coarse time scale, and then nothing is
            // dropped at this step.
            if (after != nullptr && limit > 0) {
                DropEnd end = DropLoop(g, f, after, limit);
                if (end == DropEnd::kFlushAsked || end == DropEnd::kStopped) return;
            }
        } else {
            return ScheduleFrame(g, slot, f);
        }
        // The drop loop may have finished the old f and freed its record, so the choice is made
        // afresh.
        f = NextFrameRuleA(g);
        if (f == nullptr) return StopQueue(g);
    }

    // Lateness: the frame's time has passed.
    const int64_t now = GetTimeBaseTime(g->timeBase, f->timeScale, nullptr);
    const bool late = forward ? now > f->scheduledTime : now < f->scheduledTime;
    if (late && f != BusyLast(g)) {
        BaseCodecFrame* after = FrameAfterRuleB(g, f);
        if (after != nullptr) {
            // The lateness itself is the amount to drop. At time 1000 a frame scheduled for 940
            // gives a limit of 60, which two frames of 30 units cover if rule C lets both go.
            const int64_t limit = forward ? now - f->scheduledTime : f->scheduledTime - now;
            DropEnd end = DropLoop(g, f, after, limit);
            if (end == DropEnd::kFlushAsked || end == DropEnd::kStopped) return;
        }
    }

    // Late key frames: a key frame whose time on screen has passed takes every frame before it along.
    {
        // cursor marks the oldest frame not yet dropped, while e looks ahead for key frames whose
        // time is over. For a queue K1 D2 D3 K4 D5 with only D5 still on screen, reaching K4 drops
        // K1, D2 and D3. K4 itself stays, since D5 needs it. Rule C is not asked, as nothing from
        // K4 on depends on the frames before it.
        BaseCodecFrame* cursor = BusyHead(g);
        for (BaseCodecFrame* e = BusyHead(g); e != nullptr;) {
            BaseCodecFrame* nextE = BusyNext(e);
            // Widened to 64 bits so that adding the duration cannot overflow near the end of the
            // time range. The first frame in the queue still on screen ends the search.
            if (forward ? now < static_cast<int64_t>(e->displayTime) + e->duration
                        : now > static_cast<int64_t>(e->displayTime) - e->duration)
                break;
            if (e->band.frameType == kCodecFrameTypeKey) {
                bool failed = false;
                while (cursor != nullptr && cursor != e) {
                    // Read before the drop, which unlinks cursor and frees its record.
                    BaseCodecFrame* nextCursor = BusyNext(cursor);
                    VYStatus status = BaseCodec_DropOneFrame(g, cursor);
                    if (status == kErrCodecFlushRequested) {
                        RequestFlush(g);
                        return;
                    }
                    cursor = nextCursor;
                    if (status != kErrNone) {
                        failed = true;
                        break;
                    }
                }
                if (failed) break;
                cursor = e;
            }
            e = nextE;
        }
    }

    // Frames may have gone in either step above, so f is looked up once more before it is armed.
    f = NextFrameRuleA(g);
    if (f == nullptr) return StopQueue(g);
    ScheduleFrame(g, slot, f);
}

// --- Dropping and finishing
// ---------------------------------------------------------------------------------

VYStatus BaseCodec_DropOneFrame(BaseCodecInstance* g, BaseCodecFrame* f) {
    if (g->reportFrameDrops) {
        VYPrintStandardOutput("BaseCodec Dropping frame %li because we are running behind\n",
                              static_cast<long>(f->frameNumber));
        VYSystemLog(kSystemLogPriority, "BaseCodec Dropping frame %li because we are running behind",
                    static_cast<long>(f->frameNumber));
    }
    // The codec hears of the drop while the frame's band record and storage are still intact. The
    // caller holds the queue lock, since the slots and the busy queue are changed below without
    // taking it.
    InTarget(g, [&] { return ImageCodecDroppingFrame(g->target, &f->band); });
    TraceFrame(g, FourCC("drop"), f->frameNumber);
    Kdebug(g, kTraceDropped, static_cast<RefConType>(f->frameNumber));
    TargetEndBand(g, f, kErrNone);
    MonitorEndBand(g, f, kErrNone);
    // The result is passed on only after the frame is fully taken down, so a caller that sees
    // kErrCodecFlushRequested has nothing left to clean up for this frame.
    VYStatus result = ICMDecompressCompleteS(g->sequence, kErrNone, 0x43, &f->completion);
    f->done = 1;
    for (BaseCodecCallbackSlot& s : g->slots) {
        if (s.frame == f) s.frame = nullptr;  // an armed callback that fires finds no frame
    }
    f->slotScheduled = 0;
    ReleasePoolAndBuffer(f);
    Dequeue(&f->busyLink, &g->busyQueue);
    ReturnFreeRecord(g, f);
    return result;
}

// Ends a frame for good: the end-band calls, the completion report, the release of its buffers and
// the return of its record. The frame must be out of the busy queue already. decrementBusy is true
// only for a frame that was counted in busy.
void BaseCodec_FinishFrame(BaseCodecInstance* g, BaseCodecFrame* f, int16_t flags, bool decrementBusy) {
    TargetEndBand(g, f, kErrNone);
    MonitorEndBand(g, f, kErrNone);
    // Going through uint16_t keeps a set top bit from spreading into the upper half. The flags
    // 0x1400 from the decode paths become 0x1403.
    int32_t fl = static_cast<uint16_t>(flags) | 3;
    // A drop the codec asked for is no error to the receiver: it is told by a flag, and the status
    // turns into success.
    if (f->status == kErrCodecDroppedFrame) {
        if (g->reportFrameDrops) {
            VYPrintStandardOutput("Dropping at codecs request (codecDroppedFrameErr in BaseCodec)\t%li\n",
                                  static_cast<long>(f->frameNumber));
            VYSystemLog(kSystemLogPriority,
                        "Dropping at codecs request (codecDroppedFrameErr in BaseCodec)\t%li",
                        static_cast<long>(f->frameNumber));
        }
        fl |= kVYDoneFrameDropped;
        f->status = kErrNone;
    }
    if (g->caps.flushesScreen) fl |= 0x80;
    TraceFrame(g, FourCC("<com"), f->frameNumber);
    Kdebug(g, kTraceCompletion, static_cast<RefConType>(f->frameNumber));
    if (f->notDrawn) fl |= kVYDoneNotDrawn;
    // The movie time is attached before the completion, so the receiver finds it on the buffer it
    // is handed.
    if (f->movieTimeScale != -1 && f->buffer != nullptr) {
        const int64_t value = f->movieTimeValue;
        const int32_t scale = f->movieTimeScale;
        BKNumberRef v = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &value);
        BKNumberRef s = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &scale);
        const BKTypeRef keys[] = {kFWBufferTimeValueKey, kFWBufferTimeScaleKey};
        const BKTypeRef values[] = {v, s};
        BKDictionaryRef d = BKDictionaryCreate(kBKAllocatorDefault, keys, values, 2);
        FWBufferSetAttachment(f->buffer, kFWBufferMovieTimeKey, d, kFWAttachmentMode_ShouldPropagate);
        BKRelease(d);
        BKRelease(v);
        BKRelease(s);
    }
    VYStatus result = ICMDecompressCompleteWithBuffer(g->sequence, f->status, static_cast<int16_t>(fl),
                                                   &f->completion, f->buffer);
    TraceFrame(g, FourCC(">com"), f->frameNumber);
    ReleasePoolAndBuffer(f);
    // Base_CDFlush waits for this count to reach zero, so it goes down only after the completion
    // has been reported and the buffers are released.
    if (decrementBusy) g->busy.fetch_sub(1);
    f->done = 1;
    // The flush is only asked for here, as this thread may be inside a callback the flush would
    // have to wait for.
    if (result == kErrCodecFlushRequested) {
        if (g->flushOnDemand.load()) g->flushPending.store(1);
        RequestFlush(g);
    }
    ReturnFreeRecord(g, f);
}

namespace {
// The draws this thread has counted on one instance and not yet ended.
thread_local BaseCodecInstance* tDrawingOn = nullptr;
thread_local int32_t tDrawsCounted = 0;
}  // namespace

void CountDrawUnderway(BaseCodecInstance* g, BaseCodecFrame* f) {
    f->drawUnderway.store(1);
    g->drawsUnderway.fetch_add(1);
    // A thread keeps its count for one instance at a time; a draw on another instance starts it
    // from zero.
    if (tDrawingOn != g) {
        tDrawingOn = g;
        tDrawsCounted = 0;
    }
    ++tDrawsCounted;
}

void EndDrawUnderway(BaseCodecInstance* g, BaseCodecFrame* f) {
    // The exchange makes a second end of the same draw do nothing, so the instance's count falls
    // once for each draw counted.
    if (f->drawUnderway.exchange(0) == 0) return;
    g->drawsUnderway.fetch_sub(1);
    if (tDrawingOn == g && tDrawsCounted > 0) --tDrawsCounted;
}

void AwaitDrawsUnderway(BaseCodecInstance* g) {
    // Draws of this very thread cannot end while it waits here, so they are left out. With three
    // draws under way and one of them its own, it waits until the count is down to 1.
    const int32_t own = tDrawingOn == g ? tDrawsCounted : 0;
    // A draw band call returns without waiting on anything a decoding thread holds; one second bounds
    // the wait should a codec stall in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (g->drawsUnderway.load() > own && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

VYStatus DecodeQueuedFrame(BaseCodecInstance* g, BaseCodecFrame* f, bool handOff) {
    TraceFrame(g, FourCC("<dec"), f->frameNumber);
    VYStatus status;
    // On the pixel buffer path the queue lock is given up for the decode, because draws on other
    // threads run at the same time and are waited for first. Otherwise the lock stays held
    // throughout.
    const bool release = g->pixelBufferPath;
    ReleaseQueueLockAround(g, release, [&] {
        if (release) AwaitDrawsUnderway(g);
        status = handOff ? BaseCodec_ImageCodecDecodeBand(g, g->target, &f->band, 0)
                         : InTarget(g, [&] { return ImageCodecDecodeBand(g->target, &f->band, 0); });
    });
    // Set for a failed decode too, so that no scan of the queue picks the frame a second time.
    f->decoded = 1;
    TraceFrame(g, FourCC(">dec"), f->frameNumber);
    // A good frame that will be shown stays in the queue for its draw and is reported as decoded.
    // Any other ends here, and f must not be used after that.
    if (f->displayable && status == kErrNone) {
        if (ICMDecompressCompleteS(g->sequence, kErrNone, kVYDoneDecoded, &f->completion) ==
            kErrCodecFlushRequested)
            RequestFlush(g);
    } else {
        f->status = status;
        Dequeue(&f->busyLink, &g->busyQueue);
        // The frame never went through a decompress callback on this path, so the busy count is
        // left alone.
        BaseCodec_FinishFrame(g, f, 0x1400, false);
    }
    return status;
}

VYStatus decodeFramesWithoutTimes(BaseCodecInstance* g) {
    VYStatus status = kErrNone;
    for (;;) {
        BaseCodecFrame* f = BusyHead(g);
        // Stops at the first frame that is to be shown, even if more undisplayed ones follow, so
        // the codec gets the frames in queue order. The head is read anew on each pass because the
        // lock may have been given up. A failed decode does not end the loop; its status goes to
        // that frame's completion.
        if (f == nullptr || f->displayable || f->decoded) return status;
        TraceFrame(g, FourCC("<dec"), f->frameNumber);
        ReleaseQueueLockAround(g, g->pixelBufferPath, [&] {
            if (g->pixelBufferPath) AwaitDrawsUnderway(g);
            status = BaseCodec_ImageCodecDecodeBand(g, g->target, &f->band, 0);
        });
        f->decoded = 1;
        TraceFrame(g, FourCC(">dec"), f->frameNumber);
        f->status = status;
        Dequeue(&f->busyLink, &g->busyQueue);
        BaseCodec_FinishFrame(g, f, 0x1400, false);
    }
}

VYStatus decodeFramesAfterDisplay(BaseCodecInstance* g, TimeValue64 t) {
    if (!g->caps.decodesOutOfOrder) return kErrNone;
    VYStatus status = kErrNone;
    for (;;) {
        // Tested on each pass, since a flush on another thread can stop the queue while a decode
        // has given up the lock.
        if (BusyHead(g) == nullptr || !g->queueRunning.load()) return status;
        BaseCodecFrame* target = nullptr;
        for (BaseCodecFrame* f = BusyHead(g); f != nullptr; f = BusyNext(f)) {
            // Decode times may differ by one unit from rounding between scales: for t = 100, the
            // times 99, 100 and 101 match. The first frame outside that range, or without a decode
            // time, ends the search, so no frame is decoded ahead of an earlier one.
            if (!f->hasDecodeTime || f->decodeTime < t - 1 || f->decodeTime > t + 1) break;
            if (f->decoded) continue;
            target = f;
            break;
        }
        if (target == nullptr) return status;
        // Each call marks the frame decoded or takes it out of the queue, so the loop always gets
        // further.
        status = DecodeQueuedFrame(g, target, true);
    }
}

// --- Flushes
// ---------------------------------------------------------------------------------------------------

VYStatus Base_CDFlush(BaseCodecInstance* g) {
    if (InsideBaseNow(g)) {
        // From inside one of the base's own callbacks, draw-completes or frames (a completion procedure
        // that flushes): made when the thread has left the base, never waiting for its own busy count.
        RequestFlush(g);
        return kErrNone;
    }
    VYMLGrabMutex(g->callLock);
    // Cleared before the callbacks are cancelled, so that a callback still running finds the queue
    // stopped and arms no further frame.
    const bool wasRunning = g->queueRunning.exchange(0) != 0;
    if (wasRunning) {
        for (BaseCodecCallbackSlot& s : g->slots)
            if (s.callBack != nullptr) CancelCallBack(s.callBack);
        if (g->caps.providesTrigger) InTarget(g, [&] { return ImageCodecCancelTrigger(g->target); });
        // Waits without the queue lock, which the frames being counted need in order to finish.
        while (g->busy.load() != 0)
            VYMLYieldCPU();
    }
    VYMLGrabMutex(g->queueLock);
    while (BaseCodecFrame* f = BusyHead(g)) {
        Dequeue(&f->busyLink, &g->busyQueue);
        // A frame already completed is just unlinked; its completion must not be reported twice.
        if (f->done) continue;
        TargetEndBand(g, f, -1);
        MonitorEndBand(g, f, -1);
        ICMDecompressComplete(g->sequence, -1, 0x103, &f->completion);
        ReleasePoolAndBuffer(f);
        f->done = 1;
        ReturnFreeRecord(g, f);
    }
    // The cancelled callbacks leave their frames in the slots. Both sides are cleared, or a reused
    // record would look as if it were still armed.
    for (BaseCodecCallbackSlot& s : g->slots) {
        if (s.frame != nullptr) s.frame->slotScheduled = 0;
        s.frame = nullptr;
    }
    VYMLReturnMutex(g->queueLock);
    if (wasRunning) QueueStopTask(g);
    g->lastDrawnDisplayTime.store(0);
    g->lastDrawnFrameNumber.store(0);
    // Any flush asked for earlier is satisfied by this one.
    g->flushRequested.store(false);
    VYMLReturnMutex(g->callLock);
    return kErrNone;
}

// Takes one frame out of the queue, completes it and, if it was armed, lets the next one have its
// slot. The caller holds the queue lock once. A null frame or a stopped queue is no error and
// changes nothing.
VYStatus commonFlushFrame(BaseCodecInstance* g, BaseCodecFrame* f, uint32_t flags) {
    if (!g->queueRunning.load() || f == nullptr) return kErrNone;
    BaseCodecCallbackSlot* armed = nullptr;
    for (BaseCodecCallbackSlot& slot : g->slots)
        if (slot.frame == f) armed = &slot;
    // Unlinked first, because CancelSlot gives up the queue lock and another thread could
    // otherwise choose this frame again.
    Dequeue(&f->busyLink, &g->busyQueue);
    if (armed != nullptr) {
        armed->frame = nullptr;  // a callback that fires meanwhile finds no frame
        f->slotScheduled = 0;
        if (g->caps.providesTrigger)
            InTarget(g, [&] { return ImageCodecCancelTrigger(g->target); });
        else
            CancelSlot(g, armed);
    }
    if (!f->done) {
        // Bit 0 reports the frame as dropped, with success and the same flags as
        // BaseCodec_DropOneFrame. Without it the frame ends with -1, as in a full flush.
        const bool asDropped = (flags & 1) != 0;
        TargetEndBand(g, f, -1);
        MonitorEndBand(g, f, -1);
        ICMDecompressComplete(g->sequence, asDropped ? kErrNone : -1, asDropped ? 0x43 : 0x103, &f->completion);
        ReleasePoolAndBuffer(f);
        f->done = 1;
        ReturnFreeRecord(g, f);
    }
    // Another thread may have filled the slot while the lock was given up, and then it is left
    // alone. The null decodeStart schedules the next frame without dropping any.
    if (armed != nullptr && armed->frame == nullptr) queueNextBaseFrame(g, armed, nullptr);
    return kErrNone;
}

VYStatus Base_CDFlushFrame(BaseCodecInstance* g, uint32_t flags) {
    {
        InsideBase inside(g);
        VYMLGrabMutex(g->queueLock);
        // Bit 0 chooses the head of the queue instead of the tail, and commonFlushFrame then also
        // reports that frame as dropped.
        BaseCodecFrame* f = (flags & 1) ? BusyHead(g) : BusyLast(g);
        commonFlushFrame(g, f, flags);
        VYMLReturnMutex(g->queueLock);
    }
    // Comes after the block has ended, since a flush asked for meanwhile can be made only once
    // this thread has left the base.
    ServiceFlush(g, true);
    return kErrNone;
}

VYStatus Base_CDFlushFrameAtTime(BaseCodecInstance* g, const TimeRecord* time, uint32_t flags) {
    if (time == nullptr) return kErrParam;
    {
        InsideBase inside(g);
        VYMLGrabMutex(g->queueLock);
        // The value is compared as it stands, without looking at the record's scale, so it has to
        // be in the units of displayTime. The first match in queue order is flushed; with no match
        // nothing happens.
        const TimeValue t = static_cast<TimeValue>(WideToInt64(time->value));
        BaseCodecFrame* match = nullptr;
        for (BaseCodecFrame* f = BusyHead(g); f != nullptr; f = BusyNext(f)) {
            if (f->displayTime == t) {
                match = f;
                break;
            }
        }
        commonFlushFrame(g, match, flags);
        VYMLReturnMutex(g->queueLock);
    }
    ServiceFlush(g, true);
    return kErrNone;
}

void Base_QueueStoppedSyncTask(TimeBaseSyncTask* task) {
    auto* g = reinterpret_cast<BaseCodecInstance*>(task->refCon);
    {
        InsideBase inside(g);
        VYMLGrabMutex(g->queueLock);
        // Clearing the flag here lets a later stop queue the task again, and the codec is told
        // once for each stop that was queued.
        if (g->stopQueued.exchange(false)) {
            InTarget(g, [&] { return ImageCodecQueueStopping(g->target); });
            Kdebug(g, kTraceQueueEvent, kTraceQueueStopping);
        }
        VYMLReturnMutex(g->queueLock);
    }
    // This runs as a time base task, so it must not wait for a call lock held by another thread.
    ServiceFlush(g, false);
}
