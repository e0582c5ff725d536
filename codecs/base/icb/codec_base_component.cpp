// The image codec base: opening, closing and targeting, the small selectors, trace points, the rule of one
// band call at a time, and the flushes made once a thread has left the base.
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "codecs/base/icb/codec_base.h"
#include "codecs/base/icb/codec_base_internal.h"
#include "host/components/component_kit.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

std::atomic<int32_t> gBaseCodecReportCountdown{0};
std::atomic<bool> gBaseCodecOneBandCallAtATime{true};

namespace {

// Trace codes.
constexpr UInt32 kTraceObjectOpened = 0x20000004;
constexpr UInt32 kTraceObjectClosed = 0x20010004;
constexpr UInt32 kTraceObjectLinked = 0x20020004;
constexpr UInt32 kTraceTargetSet = 0x200A0020;
constexpr UInt32 kTraceQueueEvent = 0x20050020;
constexpr RefConType kTraceAfterEndBand = 9;
constexpr RefConType kTraceKindCodecBase = 0x30;

// What the thread is doing inside base instances: a small stack, since one thread may pass through
// several instances (a chain's second member is drawn from the first one's completion).
struct ThreadMark {
    BaseCodecInstance* g;
    int insideBase;
    int insideTarget;
    bool deferred;
};
constexpr int kMaxMarks = 8;
thread_local ThreadMark tMarks[kMaxMarks];
thread_local int tMarkCount = 0;

ThreadMark* FindMark(BaseCodecInstance* g) {
    for (int i = 0; i < tMarkCount; ++i)
        if (tMarks[i].g == g) return &tMarks[i];
    return nullptr;
}

ThreadMark* TakeMark(BaseCodecInstance* g) {
    if (ThreadMark* m = FindMark(g)) return m;
    if (tMarkCount == kMaxMarks) return nullptr;
    tMarks[tMarkCount] = {g, 0, 0, false};
    return &tMarks[tMarkCount++];
}

void DropMarkIfIdle(BaseCodecInstance* g) {
    for (int i = 0; i < tMarkCount; ++i) {
        if (tMarks[i].g == g && tMarks[i].insideBase == 0 && tMarks[i].insideTarget == 0) {
            tMarks[i] = tMarks[--tMarkCount];
            return;
        }
    }
}

// True when the user default `key` exists and is "YES".
bool DefaultIsYes(const char* key) {
    std::optional<std::string> v = VYGetUserDefault(key);
    return v.has_value() && *v == "YES";
}

// The maker's own JPEG-family decompressors, which the target trace leaves out.
bool IsMakersJPEGDecompressor(ComponentInstance ci) {
    ComponentDescription d{};
    if (GetComponentInfo(ci, &d, nullptr, nullptr, nullptr) != kErrNone) return false;
    if (d.componentManufacturer != kVistrelManufacturer) return false;
    for (OSType t : {FourCC("jpeg"), FourCC("avr "), FourCC("dmb1"), FourCC("mjpa"), FourCC("mjpb")})
        if (d.componentSubType == t) return true;
    return false;
}

}  // namespace

// --- Thread marks ------------------------------------------------------------------------------------------

TargetCallMark::TargetCallMark(BaseCodecInstance* instance) : g(instance) {
    if (ThreadMark* m = TakeMark(g)) ++m->insideTarget;
}
TargetCallMark::~TargetCallMark() {
    if (ThreadMark* m = FindMark(g)) --m->insideTarget;
    DropMarkIfIdle(g);
}

namespace {
struct DeferredComplete {
    BaseCodecInstance* g;
    BaseCodecFrame* f;
    VYStatus status;
    uint32_t flags;
};
constexpr int kMaxDeferred = 64;
thread_local DeferredComplete tDeferred[kMaxDeferred];
thread_local int tDeferredCount = 0;
}  // namespace

void DeferDrawComplete(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status, uint32_t flags) {
    if (tDeferredCount == kMaxDeferred) {
        // More draws finished inside one band call than the list holds: the oldest is finished now.
        DeferredComplete first = tDeferred[0];
        for (int i = 1; i < tDeferredCount; ++i)
            tDeferred[i - 1] = tDeferred[i];
        --tDeferredCount;
        BaseCodec_DrawBandComplete(first.f, first.status, first.flags);
    }
    tDeferred[tDeferredCount++] = {g, f, status, flags};
}

void RunDeferredDrawCompletes(BaseCodecInstance* g) {
    if (InsideTargetCall(g)) return;
    for (int i = 0; i < tDeferredCount;) {
        if (tDeferred[i].g != g) {
            ++i;
            continue;
        }
        DeferredComplete d = tDeferred[i];
        for (int j = i + 1; j < tDeferredCount; ++j)
            tDeferred[j - 1] = tDeferred[j];
        --tDeferredCount;
        BaseCodec_DrawBandComplete(d.f, d.status, d.flags);
        i = 0;
    }
}

bool InsideTargetCall(BaseCodecInstance* g) {
    ThreadMark* m = FindMark(g);
    return m != nullptr && m->insideTarget > 0;
}

InsideBase::InsideBase(BaseCodecInstance* instance, bool deferred) : g(instance), outermost(false) {
    ThreadMark* m = TakeMark(g);
    savedDeferred = m != nullptr && m->deferred;
    if (m != nullptr) {
        outermost = m->insideBase == 0 && m->insideTarget == 0;
        ++m->insideBase;
        m->deferred = deferred;
    }
}
InsideBase::~InsideBase() {
    if (ThreadMark* m = FindMark(g)) {
        --m->insideBase;
        m->deferred = savedDeferred;
    }
    DropMarkIfIdle(g);
}

bool InsideBaseNow(BaseCodecInstance* g) {
    ThreadMark* m = FindMark(g);
    return m != nullptr && (m->insideBase > 0 || m->insideTarget > 0);
}

bool InDeferredTask(BaseCodecInstance* g) {
    ThreadMark* m = FindMark(g);
    return m != nullptr && m->deferred;
}

// --- Flushes asked for from inside the base --------------------------------------------------------------

void RequestFlush(BaseCodecInstance* g) {
    g->flushRequested.store(true);
}

void Base_FlushSyncTask(TimeBaseSyncTask* task) {
    auto* g = reinterpret_cast<BaseCodecInstance*>(task->refCon);
    g->flushTaskQueued.store(false);
    if (g->flushRequested.exchange(false)) CDSequenceFlush(g->sequence);
}

void ServiceFlush(BaseCodecInstance* g, bool mayWait) {
    if (!g->flushRequested.load() || InsideBaseNow(g)) return;
    if (mayWait) {
        if (g->flushRequested.exchange(false)) CDSequenceFlush(g->sequence);
        return;
    }
    // A callback: the thread that holds the call lock may be waiting for this very callback to end
    // (cancelling it), so the call lock is only tried; when it is taken elsewhere the flush runs on the
    // time base's thread instead.
    if (VYMLTryGrabMutex(g->callLock)) {
        if (g->flushRequested.exchange(false)) CDSequenceFlush(g->sequence);
        VYMLReturnMutex(g->callLock);
        return;
    }
    if (!g->flushTaskQueued.exchange(true)) {
        if (QueueSyncTaskOnTimeBaseThread(&g->flushTask, g->timeBase) != kErrNone)
            g->flushTaskQueued.store(false);
    }
}

// --- Band calls
// ----------------------------------------------------------------------------------------------

VYStatus TargetEndBand(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status) {
    VYStatus result = InTarget(g, [&] { return ImageCodecEndBand(g->target, &f->band, status, 0); });
    Kdebug(g, kTraceQueueEvent, kTraceAfterEndBand);
    return result;
}

void MonitorEndBand(BaseCodecInstance* g, BaseCodecFrame* f, VYStatus status) {
    if (g->dataMonitor == nullptr) return;
    InTarget(g,
             [&] { return ImageCodecDataMonitorEndBand(g->dataMonitor, &f->band, &f->monitor, status, 0); });
}

// --- Trace
// ---------------------------------------------------------------------------------------------------

void TraceFrame(BaseCodecInstance* g, OSType event, int32_t frameNumber) {
    BaseCodecTraceProcPtr global = g->globalTraceProc;
    BaseCodecTraceProcPtr own = g->sequenceTraceProc;
    if (global == nullptr && own == nullptr) return;
    BaseCodecTraceRecord r{20, event, static_cast<int32_t>(g->sequence), g->codecType, frameNumber};
    if (global != nullptr) global(&r, g->globalTraceRefCon);
    if (own != nullptr) own(&r, g->sequenceTraceRefCon);
}

void Kdebug(BaseCodecInstance* g, UInt32 code, RefConType a, RefConType b, RefConType c, RefConType d) {
    if (g->traceEnabled) VYTraceEvent(code, a, b, c, d);
}

// --- Open, Close, Target
// --------------------------------------------------------------------------------------

VYStatus Base_CDOpen(BaseCodecInstance*, ComponentInstance self) {
    BaseCodecInstance* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->traceEnabled = isVYTraceEnabled() ? 1 : 0;
    Kdebug(g, kTraceObjectOpened, reinterpret_cast<RefConType>(g), kTraceKindCodecBase);
    g->reportFrameDrops = VYDebugKeysGetBoolean(nullptr, "VYReportFrameDrops", false) ? 1 : 0;
    if (DefaultIsYes("VYReportFrameDrops")) g->reportFrameDrops = 1;
    g->reportCodecKind = VYDebugKeysGetBoolean(nullptr, "VYReportMagicCodec", false) ? 1 : 0;
    if (!g->reportCodecKind && DefaultIsYes("VYReportMagicCodec")) g->reportCodecKind = 1;
    g->decodeTimeReportInterval = VYGetUserDefaultInteger("VYReportDecodeTimeInterval", 0);
    g->callLock = VYMLCreateMutex();
    g->queueLock = VYMLCreateMutex();
    if (g->callLock == nullptr || g->queueLock == nullptr) return kErrMemFull;
    g->self = g->target = self;
    // The slots belong to this instance for its whole life: set once here, so that a callback of an earlier
    // run reading its owner never meets a store from a thread arming the slot again.
    for (BaseCodecCallbackSlot& slot : g->slots) slot.owner = g;
    g->stopTask.proc = Base_QueueStoppedSyncTask;
    g->stopTask.refCon = reinterpret_cast<RefConType>(g);
    g->flushTask.proc = Base_FlushSyncTask;
    g->flushTask.refCon = reinterpret_cast<RefConType>(g);
    g->currentSlot = 0;
    return kErrNone;
}

VYStatus Base_CDClose(BaseCodecInstance* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // Frames still queued are flushed also when the codec schedules them itself (no callbacks), and a draw
    // the codec is still finishing on its own thread is waited for: nothing is freed that it can reach.
    bool queued = false;
    if (g->queueLock != nullptr) {
        VYMLGrabMutex(g->queueLock);
        queued = g->busyQueue.qHead != nullptr;
        VYMLReturnMutex(g->queueLock);
    }
    if ((g->slots[0].callBack != nullptr && g->slots[1].callBack != nullptr) || queued) Base_CDFlush(g);
    while (g->busy.load() != 0)
        VYMLYieldCPU();
    for (BaseCodecCallbackSlot& s : g->slots) {
        DisposeCallBack(s.callBack);
        s.callBack = nullptr;
    }
    // A stop still pending reaches the target now; a running stop or flush task is waited for.
    if (g->stopTask.proc != nullptr) DequeueSyncTaskFromTimeBaseThread(&g->stopTask, g->timeBase);
    if (g->stopQueued.exchange(false)) InTarget(g, [&] { return ImageCodecQueueStopping(g->target); });
    if (g->flushTask.proc != nullptr) DequeueSyncTaskFromTimeBaseThread(&g->flushTask, g->timeBase);
    g->flushTaskQueued.store(false);
    Kdebug(g, kTraceObjectClosed, reinterpret_cast<RefConType>(g), kTraceKindCodecBase);
    for (ComponentInstance t : g->traceTargets)
        if (t != nullptr) Kdebug(g, kTraceObjectClosed, reinterpret_cast<RefConType>(t), kTraceKindCodecBase);
    VYMLDestroyMutex(g->callLock);
    VYMLDestroyMutex(g->queueLock);
    if (g->syncFrame != nullptr) {
        ReleasePoolAndBuffer(g->syncFrame);
        DisposePtr(reinterpret_cast<Ptr>(g->syncFrame));
    }
    for (BaseCodecRecordBlock* b = g->blocks; b != nullptr;) {
        BaseCodecRecordBlock* next = b->next;
        DisposePtr(b->records);
        DisposePtr(reinterpret_cast<Ptr>(b));
        b = next;
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus Base_CDVersion(BaseCodecInstance*) {
    return static_cast<VYStatus>(kImageCodecBaseVersion);
}

VYStatus Base_CDTarget(BaseCodecInstance* g, ComponentInstance target) {
    g->target = target;
    Kdebug(g, kTraceTargetSet, reinterpret_cast<RefConType>(g), reinterpret_cast<RefConType>(target));
    if (g->traceEnabled && target != nullptr && target != g->self && !IsMakersJPEGDecompressor(target)) {
        for (ComponentInstance& t : g->traceTargets) {
            if (t == target) break;
            if (t == nullptr) {
                t = target;
                Kdebug(g, kTraceObjectOpened, reinterpret_cast<RefConType>(target), kTraceKindCodecBase);
                Kdebug(g, kTraceObjectLinked, reinterpret_cast<RefConType>(g), kTraceKindCodecBase,
                       reinterpret_cast<RefConType>(target), kTraceKindCodecBase);
                break;
            }
        }
    }
    return kErrNone;
}

// --- Small selectors
// ---------------------------------------------------------------------------------------------

VYStatus Base_CDGetCodecInfo(BaseCodecInstance*, CodecInfo*) {
    return kErrCodecUnimplemented;
}

VYStatus Base_CDGetCompressedImageSize(BaseCodecInstance*, ImageDescriptionHandle, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t*) {
    return kErrCodecUnimplemented;
}

VYStatus Base_CDBusy(BaseCodecInstance* g, ImageSequence) {
    if (g->busy.load() != 0) VYMLYieldCPU();
    return g->busy.load() != 0 ? 1 : 0;
}

VYStatus Base_CDSetDataMonitor(BaseCodecInstance* g, ComponentInstance monitor) {
    g->dataMonitor = monitor;
    return kErrNone;
}

VYStatus Base_CDTriggerExtraDecompress(BaseCodecInstance* g, int32_t first, int32_t second) {
    if (first != 0) return kErrCodecCantWhen;
    if (!g->caps.displaysExtraFrames) return kErrCodecUnimplemented;
    VYMLGrabMutex(g->callLock);
    VYStatus result = kErrNone;
    VYMLGrabMutex(g->queueLock);
    BaseCodecFrame* head = g->queueRunning.load() ? BusyHead(g) : nullptr;
    if (head != nullptr) {
        result = InTarget(g, [&] {
            return ImageCodecDisplayExtraFrame(g->target, &head->band, static_cast<uint32_t>(second));
        });
    }
    VYMLReturnMutex(g->queueLock);
    VYMLReturnMutex(g->callLock);
    return result;
}
