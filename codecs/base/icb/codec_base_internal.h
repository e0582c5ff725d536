// The image codec base's records and routines, shared by the files of codecs/base/icb.
//
// Locks of an instance, taken in this order when more than one is held:
//  - callLock (framework mutex, recursive): PreDecompress, BandDecompress, Flush, TriggerExtraDecompress.
//    No callback or draw-complete ever waits for it: they only try it (see ServiceFlush).
//  - queueLock (framework mutex, recursive): the busy and free queues, the frame records' queue state and
//    the callback slots.
//  - bandLock (recursive): one band call into the target at a time (codec_base.h). Held only for the length
//    of one call into the target; nothing is waited for under it.
//  - handoff mutex: the one hand-off record of the video decode task.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "host/components/components.h"
#include "host/graphics/graphics.h"
#include "host/icm/video_decode_task.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/interfaces/imagecodec_types.h"
#include "host/pixelbuffer/pixel_buffer.h"
#include "host/threads/threads.h"
#include "host/timebase/timebase.h"

struct BaseCodecInstance;
struct BaseCodecFrame;

// A time-base callback and the frame it will start.
struct BaseCodecCallbackSlot {
    TimeBaseCallBack callBack;
    BaseCodecFrame* frame;
    BaseCodecInstance* owner;
};

// Work flags of a frame.
inline constexpr uint32_t kBaseWorkDraw = 1;
inline constexpr uint32_t kBaseWorkReportCompletion = 2;
inline constexpr uint32_t kBaseWorkSynchronous = 4;

// Draw-complete flags.
inline constexpr uint32_t kBaseDrawNotDrawn = kBaseCodecDrawNotDrawn;
inline constexpr uint32_t kBaseDrawDecoded = kBaseCodecDrawDecoded;

// One frame record: the base's fields, then the codec's per-frame storage and the monitor's, each at the
// next 16-byte boundary.
struct BaseCodecFrame {
    uint32_t workFlags;
    QElem busyLink;
    QElem freeLink;
    ICMCompletionProcRecord completion;
    BaseCodecInstance* owner;
    BaseCodecBandRecord band;
    BaseCodecMonitorRecord monitor;
    Rect destRect;
    Fixed rate;
    TimeValue scheduledTime;
    TimeValue64 decodeTime;
    TimeValue displayTime;
    VYTimeScale timeScale;
    TimeValue duration;
    uint8_t lockOption;
    uint8_t queued;
    uint8_t slotScheduled;
    uint8_t done;
    int32_t decodeStart;
    VYStatus status;
    uint8_t usesDrawComplete;
    uint8_t decoded;
    uint8_t notDisplayable;
    uint8_t displayable;
    uint8_t hasDecodeTime;
    uint8_t pixelsLocked;
    uint8_t decodeOnArrival;
    uint8_t unpaced;
    uint8_t synchronousCallback;
    uint8_t drawInDecodeOrder;
    void* pool;
    FWImageBufferRef buffer;
    uint8_t notDrawn;
    uint8_t openGL;
    TimeValue64 movieTimeValue;
    VYTimeScale movieTimeScale;  // -1: no movie time
    TimeBase movieTimeBase;
    BaseCodecCallbackSlot* triggeringSlot;
    int32_t frameNumber;
    std::atomic<uint8_t> drawUnderway;  // counted in the instance's drawsUnderway
};

// A block of frame records.
struct BaseCodecRecordBlock {
    BaseCodecRecordBlock* next;
    Ptr records;
};

using BaseCodecWorkProcPtr = void (*)(BaseCodecInstance* instance, BaseCodecFrame* frame);

struct BaseCodecInstance {
    // Identity.
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance dataMonitor;
    ImageSequence sequence;
    // Frame queues.
    QHdr busyQueue;
    QHdr freeQueue;
    TimeBase timeBase;
    BaseCodecCallbackSlot slots[2];
    int32_t currentSlot;
    BaseCodecRecordBlock* blocks;
    BaseCodecFrame* syncFrame;
    BaseCodecCallbackSlot syncSlot;
    // Capabilities.
    BaseCodecCapabilities caps;
    BaseCodecMonitorCapabilities monitorCaps;
    // Work procedure.
    BaseCodecWorkProcPtr workProc;
    RefConType workRefCon;
    // Locks.
    VYMLMutex callLock;
    VYMLMutex queueLock;
    std::mutex handoffMutex;
    std::condition_variable handoffCond;
    std::recursive_mutex bandLock;
    // Stop task (procedure non-zero while it is queued) and the flush task of a flush that could not be
    // made where it was asked for.
    TimeBaseSyncTask stopTask;
    std::atomic<bool> stopQueued;
    TimeBaseSyncTask flushTask;
    std::atomic<bool> flushTaskQueued;
    std::atomic<bool> flushRequested;  // a flush waits for the thread to leave the base
    // Busy count: frames between the start of their decompress callback and their completion.
    std::atomic<int32_t> busy;
    // Queued frames taken out of the queue for their draw, which runs without the queue lock into pool
    // buffers, until the codec's draw band call has returned (the codec may decode the frame in it).
    std::atomic<int32_t> drawsUnderway{0};
    // Flags.
    uint8_t initialised;
    std::atomic<uint8_t> queueRunning;
    std::atomic<uint8_t> flushOnDemand;
    std::atomic<uint8_t> flushPending;
    uint8_t dataPtrNotification;
    uint8_t child;
    uint8_t lacksQueueStarting;
    uint8_t destinationIsPool;
    uint8_t poolEligible;
    uint8_t openGL;
    uint8_t pixelBufferPath;
    uint8_t traceEnabled;
    uint8_t reportFrameDrops;
    uint8_t reportCodecKind;
    // Hand-off record of the video decode task.
    VYStatus handoffResult;
    ComponentInstance handoffTarget;
    BaseCodecBandRecord* handoffBand;
    uint32_t handoffFlags;
    ICMVideoDecodeTaskRecord handoffTask;
    bool handoffInUse;  // under handoffMutex: a request owns the record
    bool handoffDone;   // under handoffMutex: the task stored its result
    // Trace targets.
    ComponentInstance traceTargets[2];
    // Frame geometry.
    OSType codecType;
    size_t frameRecordSize;
    size_t codecStorageOffset;
    size_t monitorStorageOffset;
    PixMap dstPixMap;
    // Decode-time statistics.
    int32_t ringIndex;
    int32_t sampleCount;
    int32_t ring[15];
    // Trace procedures.
    BaseCodecTraceProcPtr globalTraceProc;
    RefConType globalTraceRefCon;
    BaseCodecTraceProcPtr sequenceTraceProc;
    RefConType sequenceTraceRefCon;
    // Last drawn frame.
    std::atomic<TimeValue> lastDrawnDisplayTime;
    std::atomic<int32_t> lastDrawnFrameNumber;
    int32_t decodeTimeReportInterval;
};

// --- Calls into the target, one at a time per instance (codec_base.cpp) ----------------------------------

// Runs f with the band rule held and the thread marked as inside a band call of the instance.
template <class F>
auto InTarget(BaseCodecInstance* g, F&& f) -> decltype(f());
bool InsideTargetCall(BaseCodecInstance* g);

// Marks the thread as inside the base for g (callbacks, draw-completes, frames); a flush that arrives
// meanwhile waits until the outermost one leaves, then ServiceFlush makes it.
struct InsideBase {
    explicit InsideBase(BaseCodecInstance* g, bool deferred = false);
    ~InsideBase();
    BaseCodecInstance* g;
    bool outermost;
    bool savedDeferred;
};
bool InsideBaseNow(BaseCodecInstance* g);
bool InDeferredTask(BaseCodecInstance* g);
// Makes a requested flush now when the thread is outside the base, else leaves it for later. With
// mayWait false (callbacks) a call lock held elsewhere moves the flush to the time base's thread.
void ServiceFlush(BaseCodecInstance* g, bool mayWait);
void RequestFlush(BaseCodecInstance* g);

// Band calls through the rule.
VYStatus TargetEndBand(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status);
void MonitorEndBand(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status);

// Trace.
void TraceFrame(BaseCodecInstance* g, OSType event, int32_t frameNumber);
void Kdebug(BaseCodecInstance* g, UInt32 code, RefConType a = 0, RefConType b = 0, RefConType c = 0,
            RefConType d = 0);

// --- Frame queue (codec_base_queue.cpp) ---------------------------------------------------------------

BaseCodecFrame* FrameOfBusyLink(QElemPtr link);
BaseCodecFrame* FrameOfFreeLink(QElemPtr link);
BaseCodecFrame* BusyHead(BaseCodecInstance* g);
BaseCodecFrame* BusyNext(BaseCodecFrame* f);
BaseCodecFrame* BusyLast(BaseCodecInstance* g);
// lockQueue false: the first preparation's block, before anything else can reach the queues (the caller may
// hold locks of the host's that its completion reports take, under the queue lock).
VYStatus AllocateRecordBlock(BaseCodecInstance* g, bool lockQueue = true);
BaseCodecFrame* TakeFreeRecord(BaseCodecInstance* g);
void ReturnFreeRecord(BaseCodecInstance* g, BaseCodecFrame* f);
void ReleasePoolAndBuffer(BaseCodecFrame* f);
void SetupFrameStorage(BaseCodecInstance* g, BaseCodecFrame* f);
BaseCodecFrame* NextFrameRuleA(BaseCodecInstance* g);
BaseCodecFrame* FrameAfterRuleB(BaseCodecInstance* g, BaseCodecFrame* f);
bool MayDropRuleC(BaseCodecFrame* f, BaseCodecFrame* next);
void StopQueue(BaseCodecInstance* g);
void QueueStopTask(BaseCodecInstance* g);
void ScheduleFrame(BaseCodecInstance* g, BaseCodecCallbackSlot* slot, BaseCodecFrame* f);
// Cancels the slot's callback with the queue lock (held once) given up around it.
void CancelSlot(BaseCodecInstance* g, BaseCodecCallbackSlot* slot);

void queueNextBaseFrame(BaseCodecInstance* g, BaseCodecCallbackSlot* slot, const int32_t* decodeStart);
VYStatus BaseCodec_DropOneFrame(BaseCodecInstance* g, BaseCodecFrame* f);
void BaseCodec_FinishFrame(BaseCodecInstance* g, BaseCodecFrame* f, int16_t flags, bool decrementBusy);
VYStatus decodeFramesWithoutTimes(BaseCodecInstance* g);
VYStatus decodeFramesAfterDisplay(BaseCodecInstance* g, TimeValue64 t);
// Decodes queued frame f (ahead of its draw) and reports it, or finishes it when it failed or is not to
// be displayed. handOff: DecodeBand may go to the video decode task.
VYStatus DecodeQueuedFrame(BaseCodecInstance* g, BaseCodecFrame* f, bool handOff);
// A queued frame's draw outside the queue lock: counted (queue lock held) as the frame leaves the queue,
// ended when the codec's draw band call has returned. A decode of a later frame waits for the draws
// under way on other threads (bounded), so that the codec sees the frames in queue order.
void CountDrawUnderway(BaseCodecInstance* g, BaseCodecFrame* f);
void EndDrawUnderway(BaseCodecInstance* g, BaseCodecFrame* f);
void AwaitDrawsUnderway(BaseCodecInstance* g);

VYStatus Base_CDFlush(BaseCodecInstance* g);
VYStatus Base_CDFlushFrame(BaseCodecInstance* g, uint32_t flags);
VYStatus Base_CDFlushFrameAtTime(BaseCodecInstance* g, const TimeRecord* time, uint32_t flags);
VYStatus commonFlushFrame(BaseCodecInstance* g, BaseCodecFrame* f, uint32_t flags);
void Base_QueueStoppedSyncTask(TimeBaseSyncTask* task);
void Base_FlushSyncTask(TimeBaseSyncTask* task);

// --- Decompression (codec_base_decompress.cpp) ----------------------------------------------------------

VYStatus Base_CDPreDecompress(BaseCodecInstance* g, CodecDecompressParams* p);
VYStatus Base_CDBandDecompress(BaseCodecInstance* g, CodecDecompressParams* p);
void BaseCodec_DecompressCallBack_Synchronous(TimeBaseCallBack cb, RefConType slot);
void BaseCodec_DecompressCallBack_DeferredTask(TimeBaseCallBack cb, RefConType slot);
void BaseCodec_ExternalTrigger(void* slot);
void BaseCodec_DecompressCallBack_Common(BaseCodecCallbackSlot* slot);
void BaseCodec_DecompressWorkFunction(BaseCodecInstance* g, BaseCodecFrame* f);
void BaseCodec_DrawBandComplete(void* frame, VYStatus status, uint32_t flags);
VYStatus BaseCodec_ImageCodecDecodeBand(BaseCodecInstance* g, ComponentInstance target,
                                     BaseCodecBandRecord* band, uint32_t flags);
VYStatus BaseCodec_ImageCodecDrawBand(BaseCodecInstance* g, ComponentInstance target, BaseCodecBandRecord* band);

// --- The component (codec_base_component.cpp) -------------------------------------------------------------

VYStatus Base_CDOpen(BaseCodecInstance* g, ComponentInstance self);
VYStatus Base_CDClose(BaseCodecInstance* g, ComponentInstance self);
VYStatus Base_CDVersion(BaseCodecInstance* g);
VYStatus Base_CDTarget(BaseCodecInstance* g, ComponentInstance target);
VYStatus Base_CDGetCodecInfo(BaseCodecInstance* g, CodecInfo* info);
VYStatus Base_CDGetCompressedImageSize(BaseCodecInstance* g, ImageDescriptionHandle desc, Ptr data,
                                              int32_t bufferSize, ICMDataProcRecord* dataProc,
                                              int32_t* dataSize);
VYStatus Base_CDBusy(BaseCodecInstance* g, ImageSequence seq);
VYStatus Base_CDTriggerExtraDecompress(BaseCodecInstance* g, int32_t first, int32_t second);
VYStatus Base_CDSetDataMonitor(BaseCodecInstance* g, ComponentInstance monitor);

// The process-wide countdown of decode-time reports.
extern std::atomic<int32_t> gBaseCodecReportCountdown;

// --- InTarget ------------------------------------------------------------------------------------------

struct TargetCallMark {
    explicit TargetCallMark(BaseCodecInstance* g);
    ~TargetCallMark();
    BaseCodecInstance* g;
};

// A draw-complete the codec makes from inside one of its band calls waits on this thread until the call
// has returned and the band rule is given back.
void DeferDrawComplete(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status, uint32_t flags);
void RunDeferredDrawCompletes(BaseCodecInstance* g);

// The band rule always holds; only the codec base's benchmark turns it off, to measure what it costs.
extern std::atomic<bool> gBaseCodecOneBandCallAtATime;

template <class F>
auto InTarget(BaseCodecInstance* g, F&& f) -> decltype(f()) {
    auto result = [&] {
        std::unique_lock<std::recursive_mutex> hold(g->bandLock, std::defer_lock);
        if (gBaseCodecOneBandCallAtATime.load(std::memory_order_relaxed)) hold.lock();
        TargetCallMark mark(g);
        return f();
    }();
    RunDeferredDrawCompletes(g);
    return result;
}
