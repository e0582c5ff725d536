// The image queue unit's routines. The queue, the pending list, the counters, the statistics and the
// tracking callback are guarded by the graph's processing mutex (reached through the base unit), which is
// recursive for its owner: Enqueue tells the graph of the new frame while holding it, and the clock's start
// re-enqueues the pending frames under it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/bedrock/bkdata.h"
#include "host/bedrock/bknumber.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"
#include "render/visual/chroma_filter.h"
#include "render/visual/image_queue_unit.h"
#include "render/visual/property_helper.h"
#include "render/visual/unit_routines.h"
#include "render/visual/unit_scopes.h"

namespace {

// Packed 4:2:2 video, two pixels in four bytes, which is why ChromaFiltered needs a width of at
// least 2. Frames of other formats are queued as they come.
constexpr OSType k2vuyPixelFormat = FourCC("2vuy");
// DropFrames recognises this value by equality and then ignores display times and readiness
// altogether, where an ordinary time would spare the last frame.
constexpr UInt64 kDropAll = std::numeric_limits<UInt64>::max();
constexpr int kSystemLogPriority = 27;

// Trace event codes.
enum : UInt32 {
    kTraceInitTimebase = 0x20000034,
    kTraceClose = 0x20010034,
    kTraceFlush = 0x20020034,
    kTraceIsNew = 0x20030034,
    kTraceGenerate = 0x20040034,
    kTraceEnqueue = 0x20050034,
    kTraceGenerateFrame = 0x20060034,
    kTraceDrop = 0x20070034,
    kTraceEnqueueTime = 0x20080034,
    kTraceEnqueueFlags = 0x20090034,
    // The producer events come from imageQueueVU_TraceFrame and carry the producer's own frame id,
    // not the frameNumber that the queue gives out.
    kTraceProducerBegin = 0x200a0034,
    kTraceProducerEnd = 0x200b0034,
    kTraceProducerDrop = 0x200c0034,
    kTraceInitTime = 0x200d0034,
};

// All units draw from this counter, so the numbers within one queue rise but may have gaps.
// Relaxed increments are enough because nothing but the number itself is passed between threads. A
// frame in the pending list still has number 0; it gets its number when it enters the queue.
std::atomic<UInt32> gFrameCounter{0};  // every queued frame of the process

// Declared ahead because the property table below needs its address.
void TimeStartedOrStopped(void* record, ComponentPropertyClass, ComponentPropertyID);

// The property table (class 'ique'); the procedure and refcon are pointer-sized here.
const VYComponentPropertyHelperEntry kImageQueueProperties[] = {
    {kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceProc, FourCC("opaq"),
     sizeof(ImageQueueFrameTraceProc), kComponentPropertyFlagCanGetNow,
     offsetof(ImageQueueVUGlobals, frameTraceProc), nullptr},
    {kImageQueueUnitPropertyClass, kImageQueueUnitFrameTraceRefCon, FourCC("opaq"), sizeof(void*),
     kComponentPropertyFlagCanGetNow, offsetof(ImageQueueVUGlobals, frameTraceRefCon), nullptr},
    {kImageQueueUnitPropertyClass, kImageQueueUnitTimeMoving, FourCC("bool"), sizeof(Boolean),
     kComponentPropertyFlagCanSetNow | kComponentPropertyFlagCanGetNow |
         kComponentPropertyFlagWillNotifyListeners,
     offsetof(ImageQueueVUGlobals, timeMoving), TimeStartedOrStopped},
};
// The count is derived from the array, so a new row needs no second edit. All five property
// routines work from this one table.
constexpr unit_routines::PropertyTable kProperties = {
    kImageQueueProperties, sizeof kImageQueueProperties / sizeof kImageQueueProperties[0]};

// Events are labelled with the target, not with self, so they follow whatever ImageQueueVU_Target
// last stored. Nothing is traced until Initialize has read the tracing key.
void Trace(const ImageQueueVUGlobals* g, UInt32 code, RefConType a, RefConType b, RefConType c) {
    if (g->tracing) VYTraceEvent(code, reinterpret_cast<RefConType>(g->target), a, b, c);
}

// High and Low split a 64-bit time over two trace arguments: 0x100000002 is traced as 1 and 2.
RefConType High(UInt64 v) {
    return static_cast<RefConType>(v >> 32);
}
RefConType Low(UInt64 v) {
    return static_cast<RefConType>(v & 0xFFFFFFFFu);
}

using visual_scopes::Configuring;
using visual_scopes::Processing;

// ---- Lists ----

void MakeEmpty(ImageQueueFrame* head) {
    // A list is a ring closed through its head, and an empty one is a head that points at itself.
    // Insertion and removal therefore need no null tests, but a head that has only been zeroed is
    // not a list yet: this has to run before the first walk.
    head->next = head->previous = head;
}

bool IsEmpty(const ImageQueueFrame* head) {
    return head->next == head;
}

// The place may be the list head, which puts f at the front. Since place->next is overwritten
// last, the old follower is still reachable while f is linked in front of it.
void InsertAfter(ImageQueueFrame* place, ImageQueueFrame* f) {
    f->previous = place;
    f->next = place->next;
    place->next->previous = f;
    place->next = f;
}

// Leaves f pointing at itself, so it can be inserted again, as Flush does. A loop that is walking
// the list must fetch its next frame before calling this. The caller adjusts queuedCount or
// pendingCount.
void Unlink(ImageQueueFrame* f) {
    f->previous->next = f->next;
    f->next->previous = f->previous;
    f->next = f->previous = f;
}

// Gives up the frame's one reference to the buffer. The frame must be unlinked by now, or its
// neighbours would point at freed memory.
void FreeFrame(ImageQueueFrame* f) {
    FWBufferRelease(f->buffer);
    delete f;
}

// Only the presence of the attachment counts, not its value. It is looked up on the buffer at each
// test and never cached in the frame, so a queued frame becomes ready as soon as its tag is
// removed.
bool Tagged(const ImageQueueFrame* f, BKStringRef key) {
    return FWBufferGetAttachment(f->buffer, key, nullptr) != nullptr;
}

// ---- Statistics ----

void Statistics(ImageQueueVUGlobals* g, bool push) {
    // Samples are taken only while the clock moves, so the filling of the queue before a start
    // does not distort the figures.
    if (!g->collectStatistics || !g->timeMoving) return;
    // Depth covers both lists, but the not-ready count looks at the queue alone. With 3 queued and
    // 2 pending frames the depth is 5 and at most 3 can be reported as not ready.
    const UInt32 depth = g->queuedCount + g->pendingCount;
    UInt32 notReady = 0;
    for (ImageQueueFrame* f = g->queue.next; f != &g->queue; f = f->next)
        if (Tagged(f, kVYBufferNotReadyAttachment)) ++notReady;
    if (g->logEveryPushAndPull || (push ? g->logOnPush : g->logOnPull))
        VYSystemLog(
            kSystemLogPriority,
            push ? "IQ Depth (Push frame): %d (%d not ready)" : "IQ Depth (Pull frame): %d (%d not ready)",
            static_cast<int>(depth), static_cast<int>(notReady));
    g->depthMax = std::max(g->depthMax, depth);
    g->depthMin = std::min(g->depthMin, depth);
    g->notReadyMax = std::max(g->notReadyMax, notReady);
    g->notReadyMin = std::min(g->notReadyMin, notReady);
    g->depthSum += depth;
    g->notReadySum += notReady;
    ++g->samples;
}

// The maxima start at 0 and the minima at 1000, so that an ordinary first sample sets both ends: a
// depth of 3 makes both depthMax and depthMin 3.
void RestartStatistics(ImageQueueVUGlobals* g) {
    g->depthMax = g->notReadyMax = 0;
    g->depthMin = g->notReadyMin = 1000;
    g->depthSum = g->notReadySum = 0;
    g->samples = 0;
}

// ---- Dropping ----

void DropOvertaken(ImageQueueVUGlobals* g, ImageQueueFrame* f) {
    Trace(g, kTraceDrop, f->frameNumber, 0, 0);
    // A frame that was handed out has already been reported as shown, so it gets no second report
    // here. An immediate frame leaves without a report too.
    if (!f->handedOut && !f->immediate && g->tracking != nullptr) {
        if (g->reportDrops) {
            VYPrintStandardOutput("Vistrel Dropping frame\t%li\n", static_cast<long>(f->frameNumber));
            VYSystemLog(kSystemLogPriority, "Vistrel Dropping frame\t%li", static_cast<long>(f->frameNumber));
        }
        // The callback runs with the processing mutex held and before the frame is freed, so the
        // buffer is still alive during the call. A callback that wants to keep it longer has to
        // retain it.
        g->tracking(f->buffer, kVYVUTrackingDropped, g->trackingRefCon);
    }
    Unlink(f);
    --g->queuedCount;
    FreeFrame(f);
}

// For frames whose buffer carries the codec's dropped tag. Unlike DropOvertaken, it reports
// immediate frames as well, and its printed line does not depend on a callback being set.
void DropWithdrawn(ImageQueueVUGlobals* g, ImageQueueFrame* f) {
    Trace(g, kTraceDrop, f->frameNumber, 0, 0);
    if (g->reportDrops)
        VYPrintStandardOutput("Dropping at codecs request (buffer tagged)\t%li\n",
                              static_cast<long>(f->frameNumber));
    if (!f->handedOut && g->tracking != nullptr)
        g->tracking(f->buffer, kVYVUTrackingDropped, g->trackingRefCon);
    Unlink(f);
    --g->queuedCount;
    FreeFrame(f);
}

// Drops the frames overtaken at host time t (kDropAll: every frame) and the withdrawn ones. Under the
// processing mutex.
void DropFrames(ImageQueueVUGlobals* g, UInt64 t) {
    const bool all = t == kDropAll;
    // Pending frames never reached the queue, so they go without a trace event and without a call
    // to the tracking callback.
    if (all) {
        while (!IsEmpty(&g->pending)) {
            ImageQueueFrame* f = g->pending.next;
            Unlink(f);
            --g->pendingCount;
            FreeFrame(f);
        }
    }
    // The head goes while any frame behind it is both due and ready. With ready frames at 100, 200
    // and 300 and t = 250, frame 100 goes because 200 is due; 200 then stays because 300 is not. A
    // head that is itself not ready goes by the same test. A lone frame has nothing behind it and
    // stays, so it can be shown again.
    while (!IsEmpty(&g->queue)) {
        ImageQueueFrame* head = g->queue.next;
        bool drop = all;
        for (ImageQueueFrame* f = head->next; !drop && f != &g->queue; f = f->next)
            if (!Tagged(f, kVYBufferNotReadyAttachment) && f->displayHostTime <= t) drop = true;
        if (!drop) break;
        DropOvertaken(g, head);
    }
    // Withdrawn frames can sit anywhere in the queue, so this pass covers the whole list whatever
    // their display times. The next pointer is saved first because DropWithdrawn frees f.
    for (ImageQueueFrame* f = g->queue.next; f != &g->queue;) {
        ImageQueueFrame* next = f->next;
        if (Tagged(f, kVYBufferCodecDroppedAttachment)) DropWithdrawn(g, f);
        f = next;
    }
}

// ---- Display time ----

double HostClockFrequency() {
    static const double f = VYGetHostClockFrequency();  // read once per process
    return f;
}

// The caller owns the result and releases it; it is null when the number could not be made.
BKNumberRef NewNumber(BKNumberType type, const void* value) {
    return BKNumberCreate(kBKAllocatorDefault, type, value);
}

// Puts the movie time on the buffer in two forms: a dictionary of value and scale, and the whole
// time record as data. Either one is left out if its objects cannot be made, and the frame is
// queued all the same. Both are marked to propagate, so they can follow the image to buffers
// derived from it.
void AttachMovieTime(FWImageBufferRef buffer, const TimeRecord& time) {
    const SInt64 value = WideToInt64(time.value);
    const SInt32 scale = time.scale;
    BKNumberRef v = NewNumber(kBKNumberSInt64Type, &value);
    BKNumberRef s = NewNumber(kBKNumberSInt32Type, &scale);
    if (v != nullptr && s != nullptr) {
        const BKTypeRef keys[] = {kFWBufferTimeValueKey, kFWBufferTimeScaleKey};
        const BKTypeRef values[] = {v, s};
        BKDictionaryRef d = BKDictionaryCreate(kBKAllocatorDefault, keys, values, 2);
        if (d != nullptr)
            FWBufferSetAttachment(buffer, kFWBufferMovieTimeKey, d, kFWAttachmentMode_ShouldPropagate);
        if (d != nullptr) BKRelease(d);
    }
    if (v != nullptr) BKRelease(v);
    if (s != nullptr) BKRelease(s);
    BKDataRef record = VYCreateStartTimeRecordData(time);
    if (record != nullptr) {
        FWBufferSetAttachment(buffer, kVYImageStartTimeRecordAttachment, record,
                              kFWAttachmentMode_ShouldPropagate);
        BKRelease(record);
    }
}

// The display host time of a timed frame; false when the frame is to be discarded (its clock is
// reported moving but its time base stands).
bool DisplayHostTime(bool timeMoving, FWImageBufferRef buffer, const TimeRecord& time, UInt64* out) {
    const Fixed rate = GetTimeBaseEffectiveRate(time.base);
    // Tested before anything is attached, so a discarded frame's buffer gets no movie time.
    if (rate == 0 && timeMoving) return false;
    AttachMovieTime(buffer, time);
    const double f = HostClockFrequency();
    // The host time and the time base's time are read close together, because the distance
    // measured from the second is added to the first; a delay between them would shift the display
    // time by as much.
    const UInt64 now = VYGetCurrentHostTime();
    TimeRecord current{};
    GetTimeBaseTime(time.base, 0, &current);
    SInt32 status = 0;
    TimeRecord change{};
    GetTimeBaseRateChangeStatus(time.base, 0, nullptr, &status, nullptr, nullptr, &change);
    // The clock stands and is not reported as moving, so there is no rate to divide by: the frame
    // is due at once.
    if (rate == 0) {
        *out = now;
        return true;
    }
    // ConvertTimeScale changes its argument, so it works on a copy and the caller's record keeps
    // its own scale. If the time base gave no scale, the frame's value stays unconverted and its
    // own scale is used below.
    TimeRecord frame = time;
    if (current.scale > 0) ConvertTimeScale(&frame, current.scale);
    // Negative for a late frame, which then gets a display time before now. At scale 600, rate 1.0
    // and 1,000,000,000 host units a second, a delta of 300 lies half a second ahead and gives now
    // + 500,000,000.
    const SInt64 delta = WideToInt64(frame.value) - WideToInt64(current.value);
    UInt64 display =
        ImageQueueDisplayHostTime(now, f, delta, rate, current.scale > 0 ? current.scale : time.scale);
    // During a rate change the display time is moved earlier by the reported time, turned into
    // host units. A change of 300 at scale 600 with f = 1,000,000,000 takes off 500,000,000. With
    // frequency, rate and scale all equal to one, the helper is a plain subtraction that stops at
    // 0 instead of wrapping round. The scale test keeps the division from meeting a zero.
    if ((status & kTimeBaseRateChanging) && change.scale > 0) {
        const double back = f * static_cast<double>(WideToInt64(change.value)) / change.scale;
        display = ImageQueueDisplayHostTime(display, 1.0, -static_cast<SInt64>(back), 0x10000, 1);
    }
    *out = display;
    return true;
}

// ---- Chroma filter ----

// The frame to queue: the buffer itself (retained) or its ARGB conversion; null when the frame is
// discarded.
FWImageBufferRef ChromaFiltered(ImageQueueVUGlobals* g, FWImageBufferRef buffer) {
    // The off switch beats both the forcing switch and the buffer's own request. The pixel buffer
    // test has to come before the format is read below.
    const bool wanted =
        !g->chromaFilterOff &&
        (g->chromaFilterForced ||
         FWBufferGetAttachment(buffer, kVYUseChromaFilterConverterAttachment, nullptr) != nullptr) &&
        FWBufferIsPixelBuffer(buffer);
    if (g->chromaFilterLog)
        VYPrintStandardError(wanted ? "ChromaFilter ENABLED\n" : "ChromaFilter DISSABLED\n");
    // Paths that give back the original retain it, so the caller always owns one reference to a
    // non-null result, converted or not. A pending frame comes through here a second time when the
    // clock starts; once converted it is no longer 2vuy and passes straight through.
    if (!wanted || FWPixelBufferGetPixelFormatType(buffer) != k2vuyPixelFormat) return FWBufferRetain(buffer);
    const size_t width = FWPixelBufferGetWidth(buffer), height = FWPixelBufferGetHeight(buffer);
    if (width < 2 || height == 0) return FWBufferRetain(buffer);  // no group to convert
    FWPixelBufferRef out = nullptr;
    {
        // Held from the size check until the buffer has been made, since another producer with a
        // different frame size could otherwise release the pool in between. The conversion itself
        // runs after the lock is released, so producers do not wait for each other's pixels.
        std::lock_guard<std::mutex> hold(g->chromaLock);
        if (g->chromaPool != nullptr && (g->chromaPoolWidth != width || g->chromaPoolHeight != height)) {
            FWPixelBufferPoolRelease(g->chromaPool);  // a frame of another size: a pool of its size
            g->chromaPool = nullptr;
        }
        if (g->chromaPool == nullptr) {
            const int64_t w = static_cast<int64_t>(width), h = static_cast<int64_t>(height), align = 16;
            const int32_t format = k32ARGBPixelFormat;
            BKNumberRef nw = NewNumber(kBKNumberSInt64Type, &w), nh = NewNumber(kBKNumberSInt64Type, &h),
                        na = NewNumber(kBKNumberSInt64Type, &align),
                        nf = NewNumber(kBKNumberSInt32Type, &format);
            BKDictionaryRef attrs = nullptr;
            // If any of the numbers is missing, attrs stays null, no pool is made and the frame is
            // discarded.
            if (nw && nh && na && nf) {
                const BKTypeRef keys[] = {kFWPixelBufferWidthKey, kFWPixelBufferHeightKey,
                                          kFWPixelBufferBytesPerRowAlignmentKey,
                                          kFWPixelBufferPixelFormatTypeKey};
                const BKTypeRef values[] = {nw, nh, na, nf};
                attrs = BKDictionaryCreate(kBKAllocatorDefault, keys, values, 4);
            }
            if (attrs != nullptr &&
                FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, attrs, &g->chromaPool) == kErrNone) {
                // The size is recorded only with a pool that exists. After a failure chromaPool is
                // null, so the next frame to be converted tries again.
                g->chromaPoolWidth = width;
                g->chromaPoolHeight = height;
            } else {
                g->chromaPool = nullptr;
            }
            for (BKTypeRef o :
                 {static_cast<BKTypeRef>(nw), static_cast<BKTypeRef>(nh), static_cast<BKTypeRef>(na),
                  static_cast<BKTypeRef>(nf), static_cast<BKTypeRef>(attrs)})
                if (o != nullptr) BKRelease(o);
            if (g->chromaPool == nullptr) return nullptr;  // discarded
        }
        // No buffer from an existing pool is treated more mildly than no pool: the original frame
        // is queued instead of being discarded.
        if (FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, g->chromaPool, &out) != kErrNone)
            out = nullptr;
    }
    if (out == nullptr) return FWBufferRetain(buffer);  // goes on unconverted
    // From here each failure undoes what has been done so far, in reverse order, and falls back to
    // the original buffer.
    if (FWPixelBufferLockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly) != kErrNone) {
        FWBufferRelease(out);
        return FWBufferRetain(buffer);
    }
    if (FWPixelBufferLockBaseAddress(out, 0) != kErrNone) {
        FWPixelBufferUnlockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly);
        FWBufferRelease(out);
        return FWBufferRetain(buffer);
    }
    // Only an explicit 709 tag selects the BT.709 matrix; a missing tag or any other value means
    // BT.601.
    BKTypeRef matrix = FWBufferGetAttachment(buffer, kFWImageBufferYCbCrMatrixKey, nullptr);
    const bool bt709 = matrix != nullptr && BKEqual(matrix, kFWImageBufferYCbCrMatrix_ITU_R_709_2);
    ChromaFilterRoutine routine = ChromaFilterRoutineForProcess(g->scalarChromaFilter);
    routine(width, height, static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(buffer)),
            FWPixelBufferGetBytesPerRow(buffer), static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(out)),
            FWPixelBufferGetBytesPerRow(out), bt709 ? kChromaFilterBT709 : kChromaFilterBT601);
    FWPixelBufferUnlockBaseAddress(out, 0);
    FWPixelBufferUnlockBaseAddress(buffer, kFWPixelBufferLock_ReadOnly);
    // The new buffer starts without the source's attachments, and the queue depends on some of
    // them, such as the not-ready and codec-dropped tags. Each is copied under the mode it had.
    // Movie time is not among this unit's additions yet: Enqueue attaches it later, to whichever
    // buffer is returned here.
    for (FWAttachmentMode mode : {kFWAttachmentMode_ShouldNotPropagate, kFWAttachmentMode_ShouldPropagate}) {
        BKDictionaryRef a = FWBufferCopyAttachments(buffer, mode);
        if (a == nullptr) continue;
        const BKIndex n = BKDictionaryGetCount(a);
        std::vector<BKTypeRef> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        BKDictionaryGetKeysAndValues(a, keys.data(), values.data());
        for (BKIndex i = 0; i < n; ++i)
            FWBufferSetAttachment(out, static_cast<BKStringRef>(keys[i]), values[i], mode);
        BKRelease(a);
    }
    return out;
}

// ---- Trace procedure ----

void imageQueueVU_TraceFrame(const void* record, void* refCon) {
    // The refcon is the instance itself, published by Initialize next to this procedure, so a
    // producer must not call it once the unit is closed.
    auto* g = static_cast<ImageQueueVUGlobals*>(refCon);
    if (record == nullptr || g == nullptr || !g->tracing) return;
    UInt32 words[5];
    // The first word is the record's length in bytes. It is read alone first so that a record
    // shorter than the five words (20 bytes) is not read past its end. Copying also avoids any
    // demand on the record's alignment.
    std::memcpy(words, record, sizeof(UInt32));
    if (words[0] < 20) return;
    std::memcpy(words, record, sizeof words);
    const RefConType id = words[4];
    struct Phase {
        OSType code;
        UInt32 event;
        RefConType phase;
    };
    // Each phase has one code for its begin and one for its end, told apart by the phase number:
    // '>dec' traces kTraceProducerEnd with phase 1. A code that is not listed traces nothing.
    static constexpr Phase kPhases[] = {
        {FourCC("<beg"), kTraceProducerBegin, 0}, {FourCC(">beg"), kTraceProducerEnd, 0},
        {FourCC("<dec"), kTraceProducerBegin, 1}, {FourCC(">dec"), kTraceProducerEnd, 1},
        {FourCC("befo"), kTraceProducerBegin, 2}, {FourCC("afte"), kTraceProducerEnd, 2},
        {FourCC("<com"), kTraceProducerBegin, 3}, {FourCC(">com"), kTraceProducerEnd, 3},
    };
    if (words[1] == FourCC("drop")) {
        Trace(g, kTraceProducerDrop, id, 0, 0);
        return;
    }
    for (const Phase& p : kPhases)
        if (p.code == words[1]) Trace(g, p.event, id, p.phase, 0);
}

// ---- The clock's start and stop ('timo') ----

void TimeStartedOrStopped(void* record, ComponentPropertyClass, ComponentPropertyID) {
    // Runs when 'timo' is set and reads the new value from the record. A start moves the held
    // frames into the queue, a stop prints the summary, and both begin a new round of statistics.
    auto* g = static_cast<ImageQueueVUGlobals*>(record);
    if (g->timeMoving) {
        Processing hold(g);
        // Oldest first: the list holds the newest at its front.
        while (!IsEmpty(&g->pending)) {
            // The frame is taken off the list and out of the count before it is pushed again, or
            // the sample taken by Enqueue would count it twice.
            ImageQueueFrame* f = g->pending.previous;
            Unlink(f);
            --g->pendingCount;
            // Enqueue works out the display time afresh, now that the clock runs, and takes its
            // own reference to the buffer. The pending frame's reference is therefore still ours
            // to free, whether or not the push succeeded.
            ImageQueueVU_Enqueue(g, f->buffer, &f->time, 0);
            FreeFrame(f);
        }
    } else if (g->printSummary) {
        // The averages are the sums over the number of samples: a depthSum of 30 over 10 samples
        // prints 3.0. This has to come before the restart below, which clears them.
        const float samples = static_cast<float>(g->samples);
        VYSystemLog(kSystemLogPriority, "IQstats:  Max: %d Min: %d Avg: %f (NotReady Max: %d Min:%d Avg: %f)",
                    static_cast<int>(g->depthMax), static_cast<int>(g->depthMin),
                    static_cast<double>(static_cast<float>(g->depthSum) / samples),
                    static_cast<int>(g->notReadyMax), static_cast<int>(g->notReadyMin),
                    static_cast<double>(static_cast<float>(g->notReadySum) / samples));
    }
    // On a start this follows the pushes of the held frames, so their samples are cleared and the
    // round begins with the first ordinary push or pull.
    Processing hold(g);
    RestartStatistics(g);
}

}  // namespace

// The rate is 16.16 fixed point, so 0x8000 is half speed. With now = 1000, f = 1000, delta = 300
// and scale = 600 that gives 1000 + 300 × 1000 ÷ (0.5 × 600) = 2000. The sum is done in double, so
// a result above 2^53 is rounded to what a double can hold.
UInt64 ImageQueueDisplayHostTime(UInt64 now, double f, SInt64 delta, Fixed rate, VYTimeScale scale) {
    const double r = static_cast<double>(rate) / 65536.0;
    const double d =
        static_cast<double>(now) + static_cast<double>(delta) * f / (r * static_cast<double>(scale));
    // Written as a negated comparison because every comparison with NaN is false; a delta of 0 at
    // rate 0 gives such a value.
    if (!(d > 0)) return 0;  // also NaN
    // 2^64 is exact as a double, whereas the largest UInt64 is not. Converting a double outside
    // the integer's range is undefined in C++, so both ends are cut off before the cast.
    if (d >= 18446744073709551616.0) return std::numeric_limits<UInt64>::max();
    return static_cast<UInt64>(d);
}

// The first parameter is unnamed because the instance has no globals yet; they are made here.
VYStatus ImageQueueVU_Open(ImageQueueVUGlobals*, ComponentInstance self) {
    ImageQueueVUGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    // Until ImageQueueVU_Target says otherwise, the unit is its own target. The lists are made
    // valid before the base is opened, the step that can still fail.
    g->self = g->target = self;
    MakeEmpty(&g->pending);
    MakeEmpty(&g->queue);
    g->depthMin = g->notReadyMin = 1000;
    return OpenBaseComponent(self, kVYVisualUnitComponentType, kVYBaseVisualUnitSubType, &g->base);
}

VYStatus ImageQueueVU_Close(ImageQueueVUGlobals* g, ComponentInstance self) {
    // A null g means that there is nothing to undo, as when Open could not make the globals.
    if (g == nullptr) return kErrNone;
    // The processing mutex is reached through the base unit, so without a base there is no lock to
    // take. The inner block matters as well: it releases the mutex before CloseComponent closes
    // the base it belongs to.
    if (g->base != nullptr) {
        ImageQueueVU_SetOutputVisualContext(g, nullptr);
        Processing hold(g);
        // Detaching the context flushes the queue but keeps its first frame, so that frame is
        // dropped here.
        DropFrames(g, kDropAll);
        Trace(g, kTraceClose, 0, 0, 0);
    }
    VYComponentPropertyListenerCollectionRelease(g->listeners);
    FWPixelBufferPoolRelease(g->chromaPool);
    CloseComponent(g->base);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ImageQueueVU_Version(ImageQueueVUGlobals*) {
    return kImageQueueUnitVersion;
}

// The new target is stored in g->target, which Trace reads, and the base unit is told of it too.
VYStatus ImageQueueVU_Target(ImageQueueVUGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->base, &g->target, target);
}

VYStatus ImageQueueVU_GetComponentPropertyInfo(ImageQueueVUGlobals* g,
                                                      ComponentPropertyClass propClass,
                                                      ComponentPropertyID propID, ComponentValueType* outType,
                                                      ByteCount* outSize, UInt32* outFlags) {
    return unit_routines::GetPropertyInfo(g, kProperties, propClass, propID, outType, outSize, outFlags);
}

VYStatus ImageQueueVU_GetComponentProperty(ImageQueueVUGlobals* g, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID, ByteCount bufferSize,
                                                  void* buffer, ByteCount* outSizeUsed) {
    return unit_routines::GetProperty(g, kProperties, propClass, propID, bufferSize, buffer, outSizeUsed);
}

// 'timo' is the only row marked as settable; setting it is how the outside tells the unit that the
// clock has started or stopped, which leads to TimeStartedOrStopped.
VYStatus ImageQueueVU_SetComponentProperty(ImageQueueVUGlobals* g, ComponentPropertyClass propClass,
                                                  ComponentPropertyID propID, ByteCount size,
                                                  const void* value) {
    return unit_routines::SetProperty(g, kProperties, propClass, propID, size, value);
}

VYStatus ImageQueueVU_AddComponentPropertyListener(ImageQueueVUGlobals* g,
                                                          ComponentPropertyClass propClass,
                                                          ComponentPropertyID propID,
                                                          ComponentPropertyListenerProc proc, void* refcon) {
    return unit_routines::AddPropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus ImageQueueVU_RemoveComponentPropertyListener(ImageQueueVUGlobals* g,
                                                             ComponentPropertyClass propClass,
                                                             ComponentPropertyID propID,
                                                             ComponentPropertyListenerProc proc,
                                                             void* refcon) {
    return unit_routines::RemovePropertyListener(g, kProperties, propClass, propID, proc, refcon);
}

VYStatus ImageQueueVU_Initialize(ImageQueueVUGlobals* g) {
    // The base goes first: the scope on the next line takes its mutex through it.
    if (VYStatus err = VYVUInitialize(g->base)) return err;
    Processing hold(g);
    // Producers fetch these two as properties and call the procedure with the refcon, which has to
    // be the instance because imageQueueVU_TraceFrame casts it back.
    g->frameTraceProc = imageQueueVU_TraceFrame;
    g->frameTraceRefCon = g;
    g->tracing = VYDebugKeysGetBoolean(nullptr, "ImageQueueTracing", false);
    if (g->tracing) {
        // The host time and the clock's ratio are traced once at the start, so that the later raw
        // host times can be turned into real time.
        const UInt64 now = VYGetCurrentHostTime();
        Trace(g, kTraceInitTime, High(now), Low(now), 0);
        UInt32 numerator = 0, denominator = 0;
        VYGetHostTimeBaseInfo(&numerator, &denominator);
        Trace(g, kTraceInitTimebase, numerator, denominator, 0);
    }
    g->chromaFilterLog = VYDebugKeysGetBoolean(nullptr, "VYchromaFilterLog", false);
    g->chromaFilterOff = VYDebugKeysGetBoolean(nullptr, "VYchromaFilterOff", false);
    g->chromaFilterForced = VYDebugKeysGetBoolean(nullptr, "VYchromaFilter", false);
    g->scalarChromaFilter = VYDebugKeysGetBoolean(nullptr, "VYscalarChromaFilter", false);
    {
        // The pool lock is taken here inside the processing mutex, and a clock start does the same
        // through Enqueue. Code that holds chromaLock must therefore never ask for the processing
        // mutex, or two threads could wait for each other.
        std::lock_guard<std::mutex> chroma(g->chromaLock);
        FWPixelBufferPoolRelease(g->chromaPool);
        g->chromaPool = nullptr;
    }
    g->reportDrops = VYDebugKeysGetBoolean(nullptr, "VYReportFrameDrops", false);
    // The user default can only switch reporting on; any text other than exactly YES leaves the
    // debug key's answer as it is.
    const std::optional<std::string> drops = VYGetUserDefault("VYReportFrameDrops");
    if (drops && *drops == "YES") g->reportDrops = true;
    const std::optional<std::string> levels = VYGetUserDefault("VYReportImageQueueLevels");
    // YES logs each push and pull, Push and Pull log one side only, and Max logs no single samples
    // but still prints the summary when the clock stops. Other texts change nothing.
    if (levels) {
        if (*levels == "YES") {
            g->collectStatistics = g->printSummary = g->logEveryPushAndPull = true;
        } else if (*levels == "Push") {
            g->collectStatistics = g->printSummary = g->logOnPush = true;
        } else if (*levels == "Pull") {
            g->collectStatistics = g->printSummary = g->logOnPull = true;
        } else if (*levels == "Max") {
            g->collectStatistics = g->printSummary = true;
        }
    }
    if (VYDebugKeysGetBoolean(nullptr, "VYReportImageQueueLevels", false)) g->logEveryPushAndPull = true;
    g->depthMin = g->notReadyMin = 1000;
    return kErrNone;
}

VYStatus ImageQueueVU_SetOutputVisualContext(ImageQueueVUGlobals* g, VYVisualContextRef context) {
    // Frames meant for the old context are dropped before the switch, except the first in the
    // queue, which Flush keeps.
    ImageQueueVU_Flush(g);
    return VYVUSetOutputVisualContext(g->base, context);
}

VYStatus ImageQueueVU_IsNewImageAvailable(ImageQueueVUGlobals* g, const VYVideoTimeStamp* timeStamp,
                                                 Boolean* available) {
    // The answer is cleared before the time stamp is checked, so a caller that ignores the error
    // still reads false.
    if (available != nullptr) *available = false;
    if (timeStamp == nullptr) return kErrParam;
    Processing hold(g);
    const UInt64 t = timeStamp->hostTime;
    bool answer = false;
    for (ImageQueueFrame* f = g->queue.next; f != &g->queue; f = f->next) {
        // Only a frame that is due, ready and not yet handed out can count as new. Nothing is
        // dropped or marked here, so asking repeatedly does not change the answer.
        if (f->handedOut || f->displayHostTime > t || Tagged(f, kVYBufferNotReadyAttachment)) continue;
        // A due frame that has a due and ready one behind it would be dropped by the next pull, so
        // it is not news. With ready frames at 100 and 200 and t = 250, frame 100 is passed over
        // and 200 gives the answer; once 200 has been handed out the answer is false.
        ImageQueueFrame* n = f->next;
        while (n != &g->queue && Tagged(n, kVYBufferNotReadyAttachment))
            n = n->next;
        if (n == &g->queue || n->displayHostTime > t) {
            answer = true;
            break;
        }
    }
    if (available != nullptr) *available = answer;
    Trace(g, kTraceIsNew, High(t), Low(t), answer);
    return kErrNone;
}

VYStatus ImageQueueVU_GenerateImage(ImageQueueVUGlobals* g, BKAllocatorRef,
                                           const VYVideoTimeStamp* timeStamp, FWImageBufferRef* image) {
    if (timeStamp == nullptr || image == nullptr) return kErrParam;
    *image = nullptr;
    Processing hold(g);
    const UInt64 t = timeStamp->hostTime;
    // Dropping first is what makes the search below simple: frames with a due and ready one behind
    // them are gone, so the first match is also the newest.
    DropFrames(g, t);
    ImageQueueFrame* used = nullptr;
    for (ImageQueueFrame* f = g->queue.next; f != &g->queue; f = f->next) {
        if (f->displayHostTime <= t && !Tagged(f, kVYBufferNotReadyAttachment)) {
            used = f;
            break;
        }
    }
    if (used != nullptr) {
        // The start and end times are attached only at the first hand-out; later pulls return the
        // same buffer as it is.
        if (!used->handedOut) {
            const SInt64 start = static_cast<SInt64>(used->displayHostTime);
            if (BKNumberRef n = NewNumber(kBKNumberSInt64Type, &start)) {
                FWBufferSetAttachment(used->buffer, kVYImageStartHostTimeAttachment, n,
                                      kFWAttachmentMode_ShouldPropagate);
                BKRelease(n);
            }
            // The end is the follower's display time as it stands now. Without a follower the
            // attachment is left out, and a frame queued later does not add it.
            if (used->next != &g->queue) {
                const SInt64 end = static_cast<SInt64>(used->next->displayHostTime);
                if (BKNumberRef n = NewNumber(kBKNumberSInt64Type, &end)) {
                    FWBufferSetAttachment(used->buffer, kVYImageEndHostTimeAttachment, n,
                                          kFWAttachmentMode_ShouldPropagate);
                    BKRelease(n);
                }
            }
        }
        *image = FWBufferRetain(used->buffer);
        // The shown report goes out once per frame, so the flag must be set after this test. The
        // queue keeps its own reference beside the caller's, which lets a later pull return the
        // frame again until a newer one takes its place.
        if (!used->handedOut && g->tracking != nullptr)
            g->tracking(used->buffer, kVYVUTrackingShown, g->trackingRefCon);
        used->handedOut = true;
    }
    Statistics(g, false);
    Trace(g, kTraceGenerate, High(t), Low(t), used != nullptr);
    // The process's first frame has number 0 as well, so the flag in the event before this one
    // tells whether a frame was returned.
    Trace(g, kTraceGenerateFrame, used != nullptr ? used->frameNumber : 0, High(t), Low(t));
    return kErrNone;
}

VYStatus ImageQueueVU_SetTrackingCallback(ImageQueueVUGlobals* g, VYVUTrackingProc proc,
                                                 void* refCon) {
    Configuring hold(g);
    // The procedure is always called with this refCon, so the two are replaced within one scope. A
    // null procedure turns the reports off.
    g->tracking = proc;
    g->trackingRefCon = refCon;
    return kErrNone;
}

VYStatus ImageQueueVU_GetTrackingCallback(ImageQueueVUGlobals* g, VYVUTrackingProc* proc,
                                                 void** refCon) {
    Processing hold(g);
    // Either pointer may be null when the caller wants only one of the two.
    if (proc != nullptr) *proc = g->tracking;
    if (refCon != nullptr) *refCon = g->trackingRefCon;
    return kErrNone;
}

VYStatus ImageQueueVU_Enqueue(ImageQueueVUGlobals* g, FWImageBufferRef buffer, const TimeRecord* time,
                                     UInt32 flags) {
    if (buffer == nullptr) return kErrParam;
    if (VYIsNullPixelBuffer(buffer)) return kErrNone;
    // Converted before the mutex is taken, so that an ordinary push does not hold up the pulls
    // while pixels are worked on. The result is one reference that belongs to this call: each exit
    // below either releases it or leaves it to a frame.
    FWImageBufferRef frameBuffer = ChromaFiltered(g, buffer);
    if (frameBuffer == nullptr) {
        Processing hold(g);
        Statistics(g, true);
        return kErrNone;
    }
    if (flags & kVYImageQueueEnqueuePending) {
        // A pending frame's display time is worked out when the clock starts, which is impossible
        // without its movie time.
        if (time == nullptr) {
            FWBufferRelease(frameBuffer);
            return kErrParam;
        }
        auto* f = new (std::nothrow) ImageQueueFrame{};
        if (f == nullptr) {
            FWBufferRelease(frameBuffer);
            return kErrMemFull;
        }
        f->buffer = frameBuffer;
        f->time = *time;
        f->timed = true;
        Processing hold(g);
        // The producer saw the clock standing, but it may have started since (its start queues what is
        // held, under this mutex): a frame held now would wait for a start that has passed.
        if (!g->timeMoving) {
            // Inserted right after the head, which keeps the newest in front; TimeStartedOrStopped
            // relies on this when it takes frames from the back.
            InsertAfter(&g->pending, f);
            ++g->pendingCount;
            Statistics(g, true);
            return kErrNone;
        }
        // The call enters the mutex again, which its owner may do, and goes only one level deep
        // because the pending flag is not passed on. It takes its own reference, so the frame made
        // here is freed whatever the result.
        const VYStatus st = ImageQueueVU_Enqueue(g, f->buffer, &f->time, 0);
        FreeFrame(f);
        return st;
    }
    const UInt64 now0 = VYGetCurrentHostTime();
    // The flag does not alter the display time: a timed immediate frame still gets the one worked
    // out from its time record, while a frame without a record is due now.
    bool immediate = time == nullptr || (flags & kVYImageQueueEnqueueImmediate) != 0;
    UInt64 display = now0;
    bool timeMoving = false;
    {
        Processing hold(g);  // 'timo' is set under the same mutex
        timeMoving = g->timeMoving;
    }
    // A frame discarded for its time is no error to the producer, but it still counts as a push in
    // the statistics.
    if (time != nullptr && !DisplayHostTime(timeMoving, frameBuffer, *time, &display)) {
        FWBufferRelease(frameBuffer);
        Processing hold(g);
        Statistics(g, true);
        return kErrNone;
    }
    Processing hold(g);
    // An immediate frame clears everything, the pending list included. Any other push only clears
    // what was already overtaken when this call read the clock.
    DropFrames(g, immediate ? kDropAll : now0);
    auto* f = new (std::nothrow) ImageQueueFrame{};
    if (f == nullptr) {
        FWBufferRelease(frameBuffer);
        return kErrMemFull;
    }
    // The frame owns the reference from here on; FreeFrame gives it back.
    f->buffer = frameBuffer;
    f->immediate = immediate;
    f->displayHostTime = display;
    f->timed = time != nullptr;
    if (time != nullptr) {
        f->time = *time;
    } else {
        // There is no time base to name, so the field gets a value that is not a valid pointer and
        // must not be followed; timed tells the two cases apart.
        f->time.base = reinterpret_cast<TimeBase>(static_cast<intptr_t>(-1));
    }
    // Finds the last frame that is due no later than the new one, so frames with equal times keep
    // their order of arrival. In a queue of 100, 200 and 200, a new 150 goes behind 100 and a new
    // 200 behind the second 200.
    ImageQueueFrame* place = &g->queue;
    for (ImageQueueFrame* p = g->queue.next; p != &g->queue && p->displayHostTime <= display; p = p->next)
        place = p;
    InsertAfter(place, f);
    ++g->queuedCount;
    f->frameNumber = gFrameCounter.fetch_add(1, std::memory_order_relaxed);
    Trace(g, kTraceEnqueue, f->frameNumber, High(display), Low(display));
    Trace(g, kTraceEnqueueFlags, f->frameNumber, 0, immediate);
    if (time != nullptr) {
        const UInt64 v = static_cast<UInt64>(WideToInt64(time->value));
        Trace(g, kTraceEnqueueTime, f->frameNumber, High(v), Low(v));
    }
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(display);
    // The frame is linked and counted before the graph hears of it, so a query made during this
    // call finds it. Such a call may also lead to the frame being dropped, so f is not used after
    // this point.
    VYVUNewImageAvailable(g->base, &ts);
    Statistics(g, true);
    return kErrNone;
}

VYStatus ImageQueueVU_Flush(ImageQueueVUGlobals* g) {
    Processing hold(g);
    Trace(g, kTraceFlush, 0, 0, 0);
    ImageQueueFrame* head = nullptr;
    // The first frame is lifted out of the ring so that DropFrames, which empties both lists,
    // cannot reach it. With 3 queued and 2 pending frames, one queued frame is left and none
    // pending.
    if (!IsEmpty(&g->queue)) {
        head = g->queue.next;
        Unlink(head);
        --g->queuedCount;
    }
    DropFrames(g, kDropAll);
    if (head != nullptr) {
        // The queue is empty by now, so putting the frame back cannot break the display-time
        // order. It keeps its handedOut flag and so is not reported as shown twice.
        InsertAfter(&g->queue, head);
        ++g->queuedCount;
    }
    return kErrNone;
}
