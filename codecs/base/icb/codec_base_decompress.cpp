// The image codec base's preparation and frames: ImageCodecPreDecompress, ImageCodecBandDecompress, the
// decompress callback, the work procedure, draw-complete, the destination's buffer pools and the hand-off
// of DecodeBand and DrawBand to the video decode task.
#include <cstdint>
#include <cstring>

#include "codecs/base/icb/codec_base_internal.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/core/fixmath.h"
#include "host/core/geometry.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"

namespace {

// For this sequence ID PreDecompress asks the compression manager nothing about chain members or
// trace procedures; it only clears `child`.
constexpr ImageSequence kSequenceWithoutChain = 0x33;
// A codec sets this bit in the capabilities' flags2 during Preflight; BandDecompressLocked then
// passes the destination's address and row bytes to the sequence after a successful BeginBand.
constexpr int32_t kDataPtrNotificationFlag = 0x8;
constexpr int16_t kFailedFrameFlags = 0x107;
constexpr int16_t kFailedDestinationFlags = 0x133;
constexpr UInt16 kBaseCallBackType = kCallBackAtInterrupt | kCallBackAtDeferredTask | kCallBackAtTime;
constexpr UInt32 kTracePreparation = 0x20020020;
constexpr UInt32 kTraceDestinationFormat = 0x20000020;
constexpr UInt32 kTraceImageWidth = 0x200C0020;
constexpr UInt32 kTraceImageHeight = 0x200D0020;
constexpr UInt32 kTraceDestinationWidth = 0x200E0020;
constexpr UInt32 kTraceDestinationHeight = 0x200F0020;
constexpr UInt32 kTraceQueueEvent = 0x20050020;
constexpr UInt32 kTraceBeginBand = 0x20100020;
constexpr UInt32 kTraceDecodeBand = 0x20110020;
constexpr UInt32 kTraceDraw = 0x20120020;
constexpr UInt32 kTraceCallBack = 0x20150020;
constexpr UInt32 kTraceFrameQueued = 0x20160020;
constexpr UInt32 kTraceFrameType = 0x20170020;
constexpr UInt32 kTraceWork = 0x20010020;
// Limit on the per-frame storage a codec or data monitor may ask for, 16 MiB each. It is tested
// before the sizes are added up, so the sum that makes the record size stays small.
constexpr size_t kMaxFrameStorage = size_t{1} << 24;
constexpr int16_t kMaxQueueLength = 1024;

// The fields callbacks read are written only when they change: a preparation repeats them while the last
// callbacks of earlier frames may still be reading them.
template <class T, class U>
void SetIfChanged(T& field, const U& value) {
    // The value is converted to the field's type before the comparison, so the test compares
    // exactly what would be stored.
    if (!(field == static_cast<T>(value))) field = static_cast<T>(value);
}

// Rounds up to a multiple of 16: 1 gives 16, 16 stays 16, 17 gives 32. The storage areas behind a
// frame record start at such offsets.
size_t RoundUp16(size_t n) {
    return (n + 15) & ~size_t{15};
}

// Codec types that qualify for pool buffers even when their codec leaves drawsIntoPoolBuffers at
// 0.
bool IsPoolCodecType(OSType t) {
    static constexpr OSType kTypes[] = {
        FourCC("hdv1"), FourCC("hdv2"), FourCC("hdv3"), FourCC("dvh5"), FourCC("dvh6"), FourCC("dvhp"),
        FourCC("dvhq"), FourCC("h263"), FourCC("SVQ3"), FourCC("ymrd"), FourCC("mx3n"), FourCC("mx3p"),
        FourCC("mx4n"), FourCC("mx4p"), FourCC("mx5n"), FourCC("mx5p"), FourCC("zqvn"),
    };
    for (OSType k : kTypes)
        if (k == t) return true;
    return false;
}

// A failed lookup answers 0, which matches no manufacturer, so callers that compare the result
// treat such a target as made by someone else.
OSType TargetManufacturer(ComponentInstance target) {
    ComponentDescription d{};
    if (GetComponentInfo(target, &d, nullptr, nullptr, nullptr) != kErrNone) return 0;
    return d.componentManufacturer;
}

// Address of the rectangle's top left pixel. With bounds at 0,0, 2560 bytes a row, 32 bits a
// pixel, top 10 and left 4, the offset is 10 * 2560 + (4 * 32 >> 3) = 25616. A null base stays
// null instead of becoming a small bogus address.
Ptr BandBase(const PixMap& pm, const Rect& r, int32_t rowBytes) {
    if (pm.baseAddr == nullptr) return nullptr;
    const intptr_t offset = static_cast<intptr_t>(r.top - pm.bounds.top) * rowBytes +
                            ((static_cast<intptr_t>(r.left - pm.bounds.left) * pm.pixelSize) >> 3);
    return pm.baseAddr + offset;
}

// Rescales a tick count to a scale of 1000 a second: 300 ticks at scale 600 become 500.
int64_t ToMilliseconds(int64_t value, VYTimeScale scale) {
    TimeRecord r{};
    r.value = Int64ToWide(value);
    r.scale = scale;
    ConvertTimeScale(&r, 1000);
    return WideToInt64(r.value);
}

// Whether a comes before b in playing order: with forward play 80 is before 100, backwards 100 is
// before 80. Equal times are not before each other in either direction.
bool Before(bool forward, TimeValue a, TimeValue b) {
    return forward ? a < b : a > b;
}

// Durations on screen in milliseconds at the play rate, for the new frame and the frame before it.
void SetDisplayDurations(BaseCodecInstance* g, BaseCodecFrame* nf) {
    // Zero stands for an unknown duration. It stays so for a stopped rate, for an unpaced frame,
    // and until a later frame is queued that bounds this one.
    nf->band.displayDurationMs = 0;
    if (nf->rate == 0 || nf->unpaced) return;
    // The direction comes from the first displayable frame in the queue; the new frame's own rate
    // counts only when the queue has none.
    bool forward = nf->rate >= 0;
    for (BaseCodecFrame* x = BusyHead(g); x != nullptr; x = BusyNext(x)) {
        if (x->displayable) {
            forward = x->rate >= 0;
            break;
        }
    }
    const Fixed rate = nf->rate < 0 ? -nf->rate : nf->rate;
    auto duration = [&](int64_t ticks, VYTimeScale scale) -> int32_t {
        int64_t ms = ToMilliseconds(ticks < 0 ? -ticks : ticks, scale);
        // A span that does not fit in 32 bits of milliseconds is given as 0, unknown.
        if (ms < 0 || (static_cast<uint64_t>(ms) >> 32) != 0) return 0;
        // The rate is 16.16 fixed point and the milliseconds a plain integer, so FixDiv leaves a
        // plain integer: 40 ms at rate 2.0 (0x20000) is 40 * 65536 / 131072 = 20 ms on screen.
        return FixDiv(static_cast<Fixed>(ms), rate);
    };
    // The queue is in arrival order, which can differ from display order, so the whole queue is
    // searched for the nearest displayable neighbours. With 0 and 120 queued and a new frame at
    // 40, prev is the frame at 0 and next the one at 120.
    BaseCodecFrame* prev = nullptr;
    BaseCodecFrame* next = nullptr;
    for (BaseCodecFrame* x = BusyHead(g); x != nullptr; x = BusyNext(x)) {
        if (x == nf || !x->displayable) continue;
        if (Before(forward, x->displayTime, nf->displayTime)) {
            if (prev == nullptr || Before(forward, prev->displayTime, x->displayTime)) prev = x;
        } else if (Before(forward, nf->displayTime, x->displayTime)) {
            if (next == nullptr || Before(forward, x->displayTime, next->displayTime)) next = x;
        }
    }
    // The earlier neighbour may already have a duration measured to a later frame; the new frame
    // now ends it sooner. In the example above it becomes 40 ticks, and the new frame lasts 120 -
    // 40 = 80.
    if (prev != nullptr)
        prev->band.displayDurationMs =
            duration(static_cast<int64_t>(nf->displayTime) - prev->displayTime, nf->timeScale);
    if (next != nullptr && next->timeScale == nf->timeScale)
        nf->band.displayDurationMs =
            duration(static_cast<int64_t>(next->displayTime) - nf->displayTime, nf->timeScale);
}

// Attaches the OpenGL buffer's extra size beyond the destination rectangle.
void AttachOpenGLExtras(FWImageBufferRef buffer, const Rect& r) {
    // The three keys are made on the first call and kept for the life of the process; later calls
    // reuse them.
    static const BKStringRef kHeightKey =
        BKStringCreateWithCString(kBKAllocatorDefault, "VYOpenGLBufferExtHeightType", kBKStringEncodingASCII);
    static const BKStringRef kWidthKey =
        BKStringCreateWithCString(kBKAllocatorDefault, "VYOpenGLBufferExtWidthType", kBKStringEncodingASCII);
    static const BKStringRef kTypeKey =
        BKStringCreateWithCString(kBKAllocatorDefault, "VYOpenGLBufferType", kBKStringEncodingASCII);
    const FWSize size = FWImageBufferGetEncodedSize(buffer);
    // The subtraction is done in float, so a buffer smaller than the rectangle gives a negative
    // number and no attachment. A 1920 x 1088 buffer for a 1920 x 1080 rectangle gets an extra
    // height of 8 and no extra width.
    const float extraHeight = static_cast<float>(size.height) - static_cast<float>(r.bottom - r.top);
    const float extraWidth = static_cast<float>(size.width) - static_cast<float>(r.right - r.left);
    if (extraHeight > 0) {
        BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberFloat32Type, &extraHeight);
        FWBufferSetAttachment(buffer, kHeightKey, n, kFWAttachmentMode_ShouldPropagate);
        BKRelease(n);
    }
    if (extraWidth > 0) {
        BKNumberRef n = BKNumberCreate(kBKAllocatorDefault, kBKNumberFloat32Type, &extraWidth);
        FWBufferSetAttachment(buffer, kWidthKey, n, kFWAttachmentMode_ShouldPropagate);
        BKRelease(n);
    }
    // Attached whatever the sizes are, with the key serving as its own value.
    FWBufferSetAttachment(buffer, kTypeKey, kTypeKey, kFWAttachmentMode_ShouldPropagate);
}

// --- Hand-off to the video decode task --------------------------------------------------------------------

enum class HandOff { kDecode, kDraw };

// Body of the task on the video decode thread. It copies the request under the mutex, calls the
// codec without it, then posts the result. The instance and band record stay valid meanwhile
// because the requester is blocked in RunOnVideoDecodeTask until handoffDone is set.
void HandOffTask(RefConType param, HandOff kind) {
    auto* g = reinterpret_cast<BaseCodecInstance*>(param);
    ComponentInstance target;
    BaseCodecBandRecord* band;
    uint32_t flags;
    {
        std::lock_guard<std::mutex> hold(g->handoffMutex);
        target = g->handoffTarget;
        band = g->handoffBand;
        flags = g->handoffFlags;
    }
    VYStatus result = kind == HandOff::kDecode
                       ? InTarget(g, [&] { return ImageCodecDecodeBand(target, band, flags); })
                       : InTarget(g, [&] { return ImageCodecDrawBand(target, band); });
    std::lock_guard<std::mutex> hold(g->handoffMutex);
    g->handoffResult = result;
    g->handoffDone = true;
    // The condition serves two kinds of waiter, one for this result and others for the hand-off
    // record to come free. Waking a single thread could pick one whose condition is still false,
    // so all are woken.
    g->handoffCond.notify_all();
}

// The task passes a single parameter, which carries the instance, so the kind of call is told by
// which of these two procedures is installed.
void BaseCodec_ImageCodecDecodeBand_VideoDecodeThread(RefConType param) {
    HandOffTask(param, HandOff::kDecode);
}

void BaseCodec_ImageCodecDrawBand_VideoDecodeThread(RefConType param) {
    HandOffTask(param, HandOff::kDraw);
}

// A call is handed over only from a deferred callback with a pool destination. The last test
// prevents a deadlock: on the video decode thread itself the caller would wait for a task that
// cannot start until it returns.
bool HandsOff(BaseCodecInstance* g) {
    return g->destinationIsPool && InDeferredTask(g) && !ICMIsVideoDecodeThread();
}

// Runs one codec call on the video decode task and blocks until it has finished, returning the
// codec's result. The hand-off fields are one set per instance, so handoffInUse reserves them for
// the whole exchange.
VYStatus RunOnVideoDecodeTask(BaseCodecInstance* g, ComponentInstance target, BaseCodecBandRecord* band,
                           uint32_t flags, HandOff kind) {
    std::unique_lock<std::mutex> hold(g->handoffMutex);
    // One request at a time holds the record; a second requester waits until it is free.
    g->handoffCond.wait(hold, [&] { return !g->handoffInUse; });
    g->handoffInUse = true;
    g->handoffDone = false;
    g->handoffTarget = target;
    g->handoffBand = band;
    g->handoffFlags = flags;
    g->handoffTask = {};
    g->handoffTask.qType = kVYVideoDecodeTaskKind;
    g->handoffTask.proc = kind == HandOff::kDecode ? BaseCodec_ImageCodecDecodeBand_VideoDecodeThread
                                                   : BaseCodec_ImageCodecDrawBand_VideoDecodeThread;
    g->handoffTask.param = reinterpret_cast<RefConType>(g);
    // Installed with the mutex held: a task that starts at once waits in HandOffTask until the
    // wait below lets the mutex go, so its completion notice cannot be missed.
    VYStatus result = ICMInstallVideoDecodeTask(&g->handoffTask);
    // If the task could not be installed nothing will ever set handoffDone, so there is no wait
    // and the installation error is returned in place of a codec result.
    if (result == kErrNone) {
        g->handoffCond.wait(hold, [&] { return g->handoffDone; });
        result = g->handoffResult;
    }
    // Frees the fields and wakes a requester held at the first wait.
    g->handoffInUse = false;
    g->handoffCond.notify_all();
    return result;
}

// Reports a frame that fails inside BandDecompressLocked. If the completion report asks for a
// flush, the flush is only noted here and made by ServiceFlush later. For a caller that flushes on
// demand, flushPending also makes the following frames fail until one acknowledges the flush.
void Fail(BaseCodecInstance* g, CodecDecompressParams* p, VYStatus failure) {
    if (ICMDecompressCompleteS(g->sequence, failure, kFailedFrameFlags, &p->completionProcRecord) ==
        kErrCodecFlushRequested) {
        if (g->flushOnDemand.load()) g->flushPending.store(1);
        RequestFlush(g);
    }
}

}  // namespace

// Decodes one frame on the video decode task or on this thread, as HandsOff decides. Both ways the
// call returns only when the codec has finished with the band record.
VYStatus BaseCodec_ImageCodecDecodeBand(BaseCodecInstance* g, ComponentInstance target,
                                     BaseCodecBandRecord* band, uint32_t flags) {
    Kdebug(g, kTraceDecodeBand);
    if (HandsOff(g)) return RunOnVideoDecodeTask(g, target, band, flags, HandOff::kDecode);
    return InTarget(g, [&] { return ImageCodecDecodeBand(target, band, flags); });
}

VYStatus BaseCodec_ImageCodecDrawBand(BaseCodecInstance* g, ComponentInstance target,
                                   BaseCodecBandRecord* band) {
    Kdebug(g, kTraceDraw);
    // DrawBand takes no flags; the 0 only fills the shared request field, which HandOffTask does
    // not pass on when drawing.
    if (HandsOff(g)) return RunOnVideoDecodeTask(g, target, band, 0, HandOff::kDraw);
    return InTarget(g, [&] { return ImageCodecDrawBand(target, band); });
}

// --- Preparation
// ----------------------------------------------------------------------------------------------

VYStatus Base_CDPreDecompress(BaseCodecInstance* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    VYMLGrabMutex(g->callLock);
    // The call lock is held from here on, so each later return goes through this helper; a plain
    // return would leave the instance locked.
    auto done = [&](VYStatus r) {
        VYMLReturnMutex(g->callLock);
        return r;
    };
    SetIfChanged(g->sequence, p->sequenceID);
    if (p->sequenceID != kSequenceWithoutChain) {
        ImageSequence member = 0;
        // The instance is a child when its sequence has an upstream chain member. A child does not
        // decode out of order, does not use draw-complete and is not decoded separately by the
        // work procedure.
        SetIfChanged(
            g->child,
            ICMSequenceGetChainMember(p->sequenceID, &member, kVYChainUpstream) == kErrNone && member != 0);
        RefConType proc = 0, refCon = 0;
        // Sequence 0 stands for the trace procedure that covers all sequences; the same questions
        // about this sequence follow. A failed query counts as no procedure, so TraceFrame does
        // not call a leftover value.
        if (ICMSequenceGetInfo(0, kVYSequenceInfoTraceProcedure, &proc) != kErrNone) proc = 0;
        if (ICMSequenceGetInfo(0, kVYSequenceInfoTraceReference, &refCon) != kErrNone) refCon = 0;
        SetIfChanged(g->globalTraceProc, reinterpret_cast<BaseCodecTraceProcPtr>(proc));
        SetIfChanged(g->globalTraceRefCon, refCon);
        proc = refCon = 0;
        if (ICMSequenceGetInfo(p->sequenceID, kVYSequenceInfoTraceProcedure, &proc) != kErrNone) proc = 0;
        if (ICMSequenceGetInfo(p->sequenceID, kVYSequenceInfoTraceReference, &refCon) != kErrNone) refCon = 0;
        SetIfChanged(g->sequenceTraceProc, reinterpret_cast<BaseCodecTraceProcPtr>(proc));
        SetIfChanged(g->sequenceTraceRefCon, refCon);
    } else {
        SetIfChanged(g->child, 0);
    }
    ImageDescriptionFields desc{};
    if (p->imageDescription == nullptr || GetImageDescriptionFields(p->imageDescription, &desc) != kErrNone)
        return done(kErrParam);

    // One-time setup. `initialised` is set at the very end, so after a failure
    // BandDecompressLocked refuses frames and the next preparation starts this block again,
    // including the codec's Initialize.
    if (!g->initialised) {
        Kdebug(g, kTracePreparation, desc.cType);
        BaseCodecCapabilities& c = g->caps;
        // These are the defaults offered to the codec; its Initialize may change them, and what it
        // leaves is checked and corrected below.
        c.recordSize = sizeof(BaseCodecCapabilities);
        c.canQueue = 1;
        c.queueLength = 30;
        c.providesTrigger = 0;
        c.isChild = g->child;
        c.displaysExtraFrames = 0;
        c.drawsIntoPoolBuffers = 0;
        c.decodeSmoothing = 0;
        if (VYStatus r = InTarget(g, [&] { return ImageCodecInitialize(g->target, &c); }))
            return done(r);
        // Decoding apart from drawing needs a target that answers DecodeBand. A child gives it up
        // too, whatever its codec asked for.
        if (g->child || CallComponentCanDo(g->target, kImageCodecDecodeBandSelect) == 0)
            c.decodesOutOfOrder = 0;
        // The sign is tested first because a negative size would turn into a huge one in the
        // unsigned arithmetic below.
        if (c.frameStorageSize < 0 || static_cast<size_t>(c.frameStorageSize) > kMaxFrameStorage)
            return done(kErrParam);
        if (c.queueLength < 1) c.queueLength = 1;
        if (c.queueLength > kMaxQueueLength) c.queueLength = kMaxQueueLength;
        g->monitorCaps = {12, c.queueLength, 0};
        if (g->dataMonitor != nullptr) {
            if (VYStatus r = InTarget(
                    g, [&] { return ImageCodecDataMonitorInitialize(g->dataMonitor, &g->monitorCaps); }))
                return done(r);
            if (g->monitorCaps.monitorStorageSize < 0 ||
                static_cast<size_t>(g->monitorCaps.monitorStorageSize) > kMaxFrameStorage)
                return done(kErrParam);
        }
        // One allocation holds the frame record, the codec's storage and the monitor's storage. If
        // the record took 200 bytes, the codec 100 and the monitor 20, the codec's part would
        // start at 208, the monitor's at 320, and the whole would be 352 bytes.
        g->codecStorageOffset = RoundUp16(sizeof(BaseCodecFrame));
        g->monitorStorageOffset = RoundUp16(g->codecStorageOffset + static_cast<size_t>(c.frameStorageSize));
        g->frameRecordSize =
            RoundUp16(g->monitorStorageOffset + static_cast<size_t>(g->monitorCaps.monitorStorageSize));
        Ptr block = NewPtrClear(static_cast<Size>(g->frameRecordSize));
        if (block == nullptr) return done(kErrMemFull);
        // Only the frame record is constructed in place; the storage behind it keeps the zeros
        // from NewPtrClear.
        g->syncFrame = new (block) BaseCodecFrame{};
        SetupFrameStorage(g, g->syncFrame);
        // Marked finished from the start. The first synchronous frame waits for `done` before
        // taking this record and would otherwise wait forever.
        g->syncFrame->done = 1;
        // A codec that cannot be told that the queue starts is not given queued frames.
        // lacksQueueStarting remembers why, so that such a frame is refused with kErrCodecCantWhen
        // and not kErrCodecCantQueue.
        if (c.canQueue && CallComponentCanDo(g->target, kImageCodecQueueStartingSelect) == 0) {
            c.canQueue = 0;
            g->lacksQueueStarting = 1;
        }
        // Codecs that take neither queued nor out-of-order frames work with syncFrame alone and
        // need no record block.
        if ((c.canQueue || c.decodesOutOfOrder) && AllocateRecordBlock(g, false) != kErrNone)
            return done(kErrMemFull);
        g->initialised = 1;
    }
    if (p->capabilities != nullptr) {
        p->capabilities->flags = g->caps.canQueue ? kCodecRunsAsync : 0;
        // Smallest band and step are both the full height, so the image arrives as a single band.
        p->capabilities->bandMin = desc.height;
        p->capabilities->bandInc = desc.height;
    }
    if (g->workProc == nullptr) {
        g->workProc = BaseCodec_DecompressWorkFunction;
        g->workRefCon = reinterpret_cast<RefConType>(g);
    }
    Kdebug(g, kTraceDestinationFormat, p->dstPixMap.pixelFormat);
    Kdebug(g, kTraceImageWidth, static_cast<RefConType>(desc.width));
    Kdebug(g, kTraceImageHeight, static_cast<RefConType>(desc.height));
    Kdebug(g, kTraceDestinationWidth, static_cast<RefConType>(p->dstRect.right - p->dstRect.left));
    Kdebug(g, kTraceDestinationHeight, static_cast<RefConType>(p->dstRect.bottom - p->dstRect.top));
    if (std::memcmp(&g->dstPixMap, &p->dstPixMap, sizeof(PixMap)) != 0) g->dstPixMap = p->dstPixMap;
    SetIfChanged(g->codecType, desc.cType);
    const OSType maker = TargetManufacturer(g->target);
    // Pool drawing needs a codec that can queue. Beyond that, the codec may ask for it, its type
    // may be listed, or it may be '2vuy' or 'v210' from a manufacturer other than 'BMAG'.
    const bool eligible =
        g->caps.canQueue &&
        (g->caps.drawsIntoPoolBuffers || IsPoolCodecType(desc.cType) ||
         ((desc.cType == FourCC("2vuy") || desc.cType == FourCC("v210")) && maker != FourCC("BMAG")));
    SetIfChanged(g->poolEligible, eligible);
    SetIfChanged(g->destinationIsPool, p->destinationBufferPool != nullptr);
    // The caller's pixel format is kept so that Preflight can be shown the pool's format instead;
    // it is put back before returning, whatever Preflight answers.
    const OSType savedFormat = p->dstPixMap.pixelFormat;
    SetIfChanged(g->pixelBufferPath, g->poolEligible && g->destinationIsPool);
    if (g->pixelBufferPath) {
        p->dstPixMap.pixelFormat = p->destinationPoolPixelFormat;
        SetIfChanged(g->openGL, p->destinationPoolPixelFormat == kVYOpenGLPoolPixelFormat);
    }
    if (p->capabilities != nullptr) {
        // Set before Preflight, so the codec finds these bits in the capabilities it is handed.
        if (g->caps.decodesOutOfOrder) p->capabilities->flags2 |= 0x100;
        if (g->caps.handlesBackwardsDifferences) p->capabilities->flags2 |= 0x200;
    }
    VYStatus result = InTarget(g, [&] { return ImageCodecPreflight(g->target, p); });
    // Read after Preflight, because that is where the codec asks for the notification. Without
    // capabilities it is off.
    SetIfChanged(g->dataPtrNotification,
                 p->capabilities != nullptr && (p->capabilities->flags2 & kDataPtrNotificationFlag) ? 1 : 0);
    p->dstPixMap.pixelFormat = savedFormat;
    return done(result);
}

// --- One frame
// ---------------------------------------------------------------------------------------------------

namespace {

// Takes one frame with the call lock held. Without a frame time it is drawn before returning,
// through the same routine the callbacks use. With one it gets a free record, passes BeginBand,
// joins the busy queue and, if it is the next one due, is armed on a callback slot or the codec's
// trigger. From here on every way out is `exit` or `fail`, which undo what was begun.
VYStatus BandDecompressLocked(BaseCodecInstance* g, CodecDecompressParams* p) {
    const bool hasCompletion = p->completionProcRecord.completionProc != nullptr;
    // Draw-complete is used only when there is a completion procedure to report to and the
    // instance is no child.
    bool usesDrawComplete = g->caps.callsDrawBandComplete && !g->child && hasCompletion;
    BaseCodecFrame* f = nullptr;
    bool fromFreeQueue = false;
    bool beganBand = false;
    bool monitorBegan = false;
    bool progressOpened = false;
    bool writeBack = false;
    // A queued frame's data pointer is taken before the frame is armed: once armed it may be drawn (and the
    // pointer moved on, or the record reused) on another thread while this call is still returning.
    bool queuedData = false;
    Ptr queuedDataPointer = nullptr;
    bool formatSwapped = false;
    OSType savedFormat = 0;
    VYStatus result = kErrNone;
    const ICMFrameTimeRecord* ft = p->frameTime;

    // Hands back the moved data pointer, restores the caller's pixel format and closes the
    // progress display, for success and failure alike.
    auto exit = [&](VYStatus r) {
        if (writeBack && f != nullptr) p->data = queuedData ? queuedDataPointer : f->band.codecData;
        if (formatSwapped) p->dstPixMap.pixelFormat = savedFormat;
        if (progressOpened) {
            p->progressProcRecord.progressProc(kCodecProgressUpdatePercent, 0x10000,
                                               p->progressProcRecord.progressRefCon);
            p->progressProcRecord.progressProc(kCodecProgressClose, 0, p->progressProcRecord.progressRefCon);
        }
        return r;
    };
    // Ends the band for codec and monitor only where it was begun, reports the failure, then
    // releases the record. `f` may still be null here. The synchronous record is only marked done;
    // it never belonged to the free queue.
    auto fail = [&](VYStatus failure) {
        if (beganBand) InTarget(g, [&] { return ImageCodecEndBand(g->target, &f->band, failure, 0); });
        if (monitorBegan)
            InTarget(g, [&] {
                return ImageCodecDataMonitorEndBand(g->dataMonitor, &f->band, &f->monitor, failure, 0);
            });
        Fail(g, p, failure);
        if (f != nullptr) {
            ReleasePoolAndBuffer(f);
            f->done = 1;
            if (fromFreeQueue) ReturnFreeRecord(g, f);
        }
        return exit(failure);
    };

    if (!g->initialised) return fail(kErrParam);
    // After an on-demand flush was asked for, frames are refused until the caller sends one with
    // the acknowledging flag. That frame clears the state and goes on normally.
    if (g->flushPending.load()) {
        if (!(p->callerFlags & kCodecCallerFlushAcknowledged)) return fail(kErrCodecDisabled);
        g->flushPending.store(0);
    }
    g->flushOnDemand.store((p->callerFlags & kCodecCallerFlushOnDemand) ? 1 : 0);
    if ((p->conditionFlags & kCodecConditionNewDestination) &&
        std::memcmp(&g->dstPixMap, &p->dstPixMap, sizeof(PixMap)) != 0)
        g->dstPixMap = p->dstPixMap;

    bool queued = ft != nullptr;
    // A caller with a data or progress procedure gets its frame done inside this call even if it
    // gave a time. Draw-complete is turned off as well, so the draw has ended and its status is
    // known on return.
    if (p->dataProcRecord.dataProc != nullptr || p->progressProcRecord.progressProc != nullptr) {
        queued = false;
        usesDrawComplete = false;
        if (p->progressProcRecord.progressProc != nullptr) {
            p->progressProcRecord.progressProc(kCodecProgressOpen, 0, p->progressProcRecord.progressRefCon);
            progressOpened = true;
        }
    }

    if (queued) {
        // A codec that cannot queue may still take an unpaced frame if it decodes out of order.
        if (!g->caps.canQueue && !(g->caps.decodesOutOfOrder && (ft->flags & kVYCodecTimeNotPaced)))
            return fail(g->lacksQueueStarting ? kErrCodecCantWhen : kErrCodecCantQueue);
        VYMLGrabMutex(g->queueLock);
        const bool empty = g->freeQueue.qHead == nullptr;
        VYMLReturnMutex(g->queueLock);
        if (empty && AllocateRecordBlock(g) != kErrNone) return fail(kErrCodecCantQueue);
        if (!g->caps.providesTrigger) {
            // The callbacks belong to one time base. When the frame names another they are
            // disposed of and made anew, which is refused while the queue runs because frames may
            // still be armed on them.
            if (g->slots[0].callBack != nullptr && g->timeBase != ft->base) {
                if (g->queueRunning.load()) return fail(kErrCodecCantQueue);
                for (BaseCodecCallbackSlot& s : g->slots) {
                    DisposeCallBack(s.callBack);
                    s.callBack = nullptr;
                    s.frame = nullptr;
                }
            }
            if (g->slots[0].callBack == nullptr) {
                SetIfChanged(g->timeBase, ft->base);
                for (BaseCodecCallbackSlot& s : g->slots) {
                    s.callBack = NewCallBack(ft->base, static_cast<SInt16>(kBaseCallBackType));
                }
                // Both slots are required: a frame that must go ahead of the scheduled one is
                // armed on the other slot while the first is being given up.
                if (g->slots[0].callBack == nullptr || g->slots[1].callBack == nullptr) {
                    for (BaseCodecCallbackSlot& s : g->slots) {
                        DisposeCallBack(s.callBack);
                        s.callBack = nullptr;
                    }
                    return fail(kErrCodecCantQueue);
                }
            }
        } else if (!g->queueRunning.load()) {
            SetIfChanged(g->timeBase, ft->base);
        }
        VYMLGrabMutex(g->queueLock);
        BaseCodecFrame* head = BusyHead(g);
        // One run of the queue plays in one direction. If the head has rate 1.0, a frame with rate
        // -1.0 is refused; rate 0 counts as forward.
        const bool reversed =
            g->queueRunning.load() && head != nullptr && ((ft->rate < 0) != (head->rate < 0));
        VYMLReturnMutex(g->queueLock);
        if (reversed) return fail(kErrCodecCantQueue);
        f = TakeFreeRecord(g);
        if (f == nullptr) return fail(kErrCodecCantQueue);
        fromFreeQueue = true;
    } else {
        // The synchronous record may still be finishing a draw the codec completes later.
        auto syncFrameDone = [&] {
            VYMLGrabMutex(g->queueLock);
            const bool done = g->syncFrame->done != 0;
            VYMLReturnMutex(g->queueLock);
            return done;
        };
        // The call lock stays held during this wait, but the queue lock is released between looks,
        // since BaseCodec_DrawBandComplete needs it to finish the record.
        while (!syncFrameDone())
            VYMLYieldCPU();
        f = g->syncFrame;
    }

    if (g->reportCodecKind) {
        // Cleared whatever the codec type is, so the check is made for the first frame only.
        g->reportCodecKind = 0;
        if (g->codecType == FourCC("avc1")) {
            const char* kind =
                TargetManufacturer(g->target) == kVistrelManufacturer ? "software" : "hardware";
            VYPrintStandardOutput("using %s h264 codec\n", kind);
            VYSystemLog(29, "using %s h264 codec", kind);
        }
    }

    // The band record and the frame.
    BaseCodecBandRecord& b = f->band;
    // The record is reused, so the band is cleared to lose the previous frame's values, all but
    // the pointer to the codec's storage, which was set up once when the record was made.
    void* frameStorage = b.frameStorage;
    b = {};
    b.frameStorage = frameStorage;
    b.rowBytes = VYGetPixMapPtrRowBytes(&p->dstPixMap);
    b.codecData = p->data;
    // Provisional address: BaseCodec_DecompressCallBack_Common works it out again once the
    // destination is locked or a buffer has been obtained.
    b.baseAddr = BandBase(p->dstPixMap, p->dstRect, b.rowBytes);
    b.progressProcRecord = p->progressProcRecord;
    b.dataProcRecord = p->dataProcRecord;
    f->completion = p->completionProcRecord;
    f->owner = g;
    f->lockOption = (p->conditionFlags & kCodecConditionLockPixels) ? 1 : 0;
    f->destRect = p->dstRect;
    f->status = kErrNone;
    f->usesDrawComplete = usesDrawComplete;
    f->done = 0;
    f->slotScheduled = 0;
    f->frameNumber = queued ? ft->frameNumber : p->frameNumber;
    f->decoded = 0;
    f->pixelsLocked = 0;
    f->hasDecodeTime = 0;
    f->triggeringSlot = nullptr;
    f->pool = nullptr;
    f->buffer = nullptr;
    f->openGL = g->openGL;
    // The frame keeps its own reference to the pool, since it may be drawn long after this call;
    // ReleasePoolAndBuffer gives it up. The cast follows g->openGL, so that flag must describe the
    // same pool.
    if (g->poolEligible && p->destinationBufferPool != nullptr) {
        f->pool = g->openGL ? static_cast<void*>(FWOpenGLBufferPoolRetain(
                                  static_cast<FWOpenGLBufferPoolRef>(p->destinationBufferPool)))
                            : static_cast<void*>(FWPixelBufferPoolRetain(
                                  static_cast<FWPixelBufferPoolRef>(p->destinationBufferPool)));
    }
    if (g->poolEligible) f->buffer = p->destinationBuffer;
    // The frame time's flags are read only for queued frames. A frame forced to be synchronous may
    // still carry a time, but its flags have no effect.
    f->notDrawn = queued && (ft->flags & kVYCodecTimeNoDisplay) ? 1 : 0;
    f->decodeOnArrival = queued && (ft->flags & kVYCodecTimeDecodeOnArrival) ? 1 : 0;
    f->unpaced = queued && (ft->flags & kVYCodecTimeNotPaced) ? 1 : 0;
    f->synchronousCallback = queued && (ft->flags & kVYCodecTimeSyncCallback) ? 1 : 0;
    f->drawInDecodeOrder =
        g->caps.drawsInDecodeOrder && p->drawInDecodeOrder && queued && !f->unpaced && !f->synchronousCallback
            ? 1
            : 0;
    // With no pool, an out-of-order codec gets a separate DecodeBand for displayed frames as well.
    // The setting is kept in the capabilities and is not reset for later frames.
    if (!g->destinationIsPool && g->caps.decodesOutOfOrder && !g->caps.decodeBandForAllFrames)
        g->caps.decodeBandForAllFrames = 1;
    if (f->buffer != nullptr) FWBufferRetain(f->buffer);
    if (f->pool != nullptr || f->buffer != nullptr) {
        savedFormat = p->dstPixMap.pixelFormat;
        formatSwapped = true;
        // BeginBand is to see the format it will really draw in: that of the given pixel buffer if
        // there is one, otherwise the pool's. `exit` restores the caller's format.
        p->dstPixMap.pixelFormat = f->buffer != nullptr && FWBufferIsPixelBuffer(f->buffer)
                                       ? FWPixelBufferGetPixelFormatType(f->buffer)
                                       : p->destinationPoolPixelFormat;
    }
    // A scale of -1 marks a frame without a movie time. Ordinary queued frames keep it; only
    // synchronous frames and synchronous callbacks take the caller's movie time.
    f->movieTimeScale = -1;
    if ((!queued || f->synchronousCallback) && p->movieTime != nullptr) {
        f->movieTimeValue = WideToInt64(p->movieTime->value);
        f->movieTimeScale = p->movieTime->scale;
        f->movieTimeBase = p->movieTime->base;
    }
    f->decoded = queued && (ft->flags & kVYCodecTimeNoDecodeNeeded) ? 1 : 0;
    f->notDisplayable =
        g->caps.decodesOutOfOrder && ((queued && (ft->flags & kVYCodecTimeNoDisplay)) ||
                                      ((p->callerFlags & kCodecFlagNoScreenUpdate) &&
                                       !(p->callerFlags & kCodecFlagUseImageBuffer) && !g->destinationIsPool))
            ? 1
            : 0;
    // Already decoded and not to be shown leaves nothing to do, so the combination is a parameter
    // error.
    if (f->decoded && f->notDisplayable) return fail(kErrParam);
    f->displayable = f->notDisplayable ? 0 : 1;

    if (g->dataMonitor != nullptr) {
        // Set before the call, so a monitor whose BeginBand fails still gets its EndBand from
        // `fail`.
        monitorBegan = true;
        if (VYStatus r = InTarget(g, [&] {
                return ImageCodecDataMonitorBeginBand(g->dataMonitor, p, &f->band, &f->monitor, 0);
            }))
            return fail(r);
    }
    TraceFrame(g, FourCC("<beg"), f->frameNumber);
    Kdebug(g, kTraceBeginBand, 3);
    result =
        InTarget(g, [&] { return ImageCodecBeginBand(g->target, p, &f->band, f->notDisplayable ? 1u : 0u); });
    Kdebug(g, kTraceBeginBand, 4);
    TraceFrame(g, FourCC(">beg"), f->frameNumber);
    // Set before the result is looked at: the codec gets an EndBand even when its BeginBand
    // failed.
    beganBand = true;
    if (result != kErrNone) {
        writeBack = true;
        return fail(result);
    }
    Kdebug(g, kTraceQueueEvent, 8);
    if (g->dataPtrNotification)
        ICMSequenceDataPtrHACK(g->sequence, p->dstPixMap.baseAddr, p->dstPixMap.rowBytes);

    if (!queued) {
        f->queued = 0;
        // A synchronous frame never enters the busy queue, so it is kept out of the displayable
        // count and carries no schedule.
        f->displayable = 0;
        f->scheduledTime = -1;
        g->syncSlot = {nullptr, f, g};
        writeBack = true;
        {
            // Marks this thread as not being in a deferred task, so HandsOff is false and the
            // codec runs right here.
            InsideBase direct(g, false);
            BaseCodec_DecompressCallBack_Common(&g->syncSlot);
        }
        // Without a completion procedure the caller learns of the end only by this return, so the
        // call waits until no frame of the instance is busy.
        if (!hasCompletion) {
            while (g->busy.load() != 0)
                VYMLYieldCPU();
        }
        // A frame the codec finishes later through draw-complete has its status in its completion report.
        result = usesDrawComplete ? kErrNone : f->status;
        return exit(result);
    }

    // Queued.
    f->queued = 1;
    f->displayTime = static_cast<TimeValue>(ft->value);
    f->scheduledTime = f->displayTime;
    f->hasDecodeTime = (ft->flags & kVYCodecTimeDecodeTimeGiven) ? 1 : 0;
    f->decodeTime = f->hasDecodeTime ? ft->decodeTime : 0;
    // A frame drawn in decode order is due at its decode time if that is earlier. With display
    // time 200 and decode time 100 it is scheduled at 100, while displayTime stays 200.
    if (f->drawInDecodeOrder && f->hasDecodeTime && f->decodeTime < static_cast<TimeValue64>(ft->value))
        f->scheduledTime = static_cast<TimeValue>(f->decodeTime);
    f->timeScale = ft->scale;
    f->rate = ft->rate;
    f->duration = ft->duration;
    const bool forward = f->rate >= 0;

    BaseCodecCallbackSlot* toSchedule = nullptr;
    BaseCodecCallbackSlot* oldSlot = nullptr;
    VYMLGrabMutex(g->queueLock);
    if (g->queueRunning.load()) {
        BaseCodecFrame* last = BusyLast(g);
        // Without out-of-order decoding the queue must stay in playing order. If the last frame is
        // due at 100 in forward play, one due at 80 is refused; one due at 100 is accepted.
        if (!g->caps.decodesOutOfOrder && last != nullptr &&
            Before(forward, f->scheduledTime, last->scheduledTime)) {
            VYMLReturnMutex(g->queueLock);
            return fail(kErrCodecBandEnded);
        }
        BaseCodecFrame* e = NextFrameRuleA(g);
        // The new frame is due before the one that was to come next, so it takes the other slot.
        // The old slot is emptied at once, under the lock: if its callback fires before it is
        // cancelled, it finds no frame and returns.
        if (e != nullptr && Before(forward, f->scheduledTime, e->scheduledTime)) {
            oldSlot = &g->slots[g->currentSlot];
            g->currentSlot ^= 1;
            if (oldSlot->frame != nullptr) oldSlot->frame->slotScheduled = 0;
            oldSlot->frame = nullptr;
            toSchedule = &g->slots[g->currentSlot];
            toSchedule->frame = f;
            f->slotScheduled = 1;
        }
        // A new reference frame whose time lies before frames already queued replaces them on
        // screen, for codecs that do not handle backward differences. With 100 and 140 queued and
        // a new frame at 120 in forward play, the one at 140 is affected.
        if (!g->caps.handlesBackwardsDifferences && f->band.frameType != kCodecFrameTypeDroppableDifference &&
            !f->drawInDecodeOrder) {
            for (BaseCodecFrame* x = BusyHead(g); x != nullptr;) {
                // Fetched first, because finishing x may take it out of the queue and recycle its
                // record.
                BaseCodecFrame* next = BusyNext(x);
                if (x->displayable && Before(forward, f->displayTime, x->displayTime)) {
                    // Later frames may still need this one's picture, so it stays queued to be
                    // decoded only, and its completion is told now that it will not be shown. A
                    // droppable or already decoded frame has no such use and is finished and
                    // removed.
                    if (!x->decoded && x->band.frameType != kCodecFrameTypeDroppableDifference) {
                        if (ICMDecompressCompleteS(g->sequence, kErrNone, kVYDoneNotDisplayable,
                                                   &x->completion) == kErrCodecFlushRequested)
                            RequestFlush(g);
                        x->notDisplayable = 1;
                        x->displayable = 0;
                    } else {
                        x->status = kErrNone;
                        Dequeue(&x->busyLink, &g->busyQueue);
                        for (BaseCodecCallbackSlot& s : g->slots)
                            if (s.frame == x) s.frame = nullptr;
                        BaseCodec_FinishFrame(g, x, 0x1800, false);
                    }
                }
                x = next;
            }
        }
    }
    // Added at the end, so the queue keeps arrival order, which is the order the decoding loops
    // follow.
    Enqueue(&f->busyLink, &g->busyQueue);
    Kdebug(g, kTraceFrameQueued, static_cast<RefConType>(f->frameNumber),
           static_cast<RefConType>(f->timeScale));
    Kdebug(g, kTraceFrameType, static_cast<RefConType>(f->frameNumber), f->band.frameType);
    // Called with the queue lock held, before the frame can be armed.
    if (p->frameQueuedProc != nullptr) p->frameQueuedProc(p->frameQueuedRefCon);
    if (!g->queueRunning.load()) {
        if (f->notDisplayable) {
            decodeFramesWithoutTimes(g);
        } else {
            g->ringIndex = 0;
            g->sampleCount = 0;
            g->queueRunning.store(1);
            // If the stop notice of the last run is still pending, the codec has not heard of that
            // stop. Taking the notice back and saying nothing lets the two runs appear to it as
            // one.
            if (!g->stopQueued.exchange(false)) {
                result = InTarget(g, [&] { return ImageCodecQueueStarting(g->target); });
                Kdebug(g, kTraceQueueEvent, 6);
            }
            toSchedule = &g->slots[g->currentSlot];
            toSchedule->frame = f;
            f->slotScheduled = 1;
        }
    }
    // Decodes the leading run of decode-on-arrival frames in order. With A decoded, B not yet, and
    // C without the flag, the first pass skips A and decodes B, and the second reaches C and
    // stops. The search restarts at the head because decoding may change the queue.
    if (g->caps.decodesOutOfOrder) {
        for (;;) {
            BaseCodecFrame* h = BusyHead(g);
            if (h == nullptr || !h->decodeOnArrival) break;
            BaseCodecFrame* x = h;
            while (x != nullptr && x->decoded) {
                BaseCodecFrame* next = BusyNext(x);
                if (next == nullptr || !next->decodeOnArrival) {
                    x = nullptr;
                    break;
                }
                x = next;
            }
            if (x == nullptr || !x->decodeOnArrival) break;
            DecodeQueuedFrame(g, x, false);
        }
    }
    SetDisplayDurations(g, f);
    // The frame can have been finished by the decoding above; its record must then not be armed.
    const bool frameStillQueued = !f->done;
    queuedDataPointer = f->band.codecData;
    queuedData = true;
    VYMLReturnMutex(g->queueLock);
    writeBack = true;

    // Arming is done after the queue lock is released, since a callback or trigger may come at
    // once and needs that lock.
    if (toSchedule != nullptr && result == kErrNone && frameStillQueued) {
        if (!g->caps.providesTrigger) {
            result = CallMeWhen(toSchedule->callBack,
                                f->synchronousCallback ? BaseCodec_DecompressCallBack_Synchronous
                                                       : BaseCodec_DecompressCallBack_DeferredTask,
                                reinterpret_cast<RefConType>(toSchedule),
                                forward ? kTriggerTimeFwd : kTriggerTimeBwd, f->scheduledTime, f->timeScale);
            // The new callback is armed before the old one is cancelled. In between both may fire,
            // which is harmless to the replaced frame's order because the old slot holds no frame.
            if (oldSlot != nullptr) {
                VYMLGrabMutex(g->queueLock);
                CancelSlot(g, oldSlot);
                VYMLReturnMutex(g->queueLock);
            }
        } else {
            // Here the cancelling comes first: ImageCodecCancelTrigger names no frame, so made
            // after scheduling it could hit the new frame's trigger.
            if (oldSlot != nullptr) InTarget(g, [&] { return ImageCodecCancelTrigger(g->target); });
            result = InTarget(g, [&] {
                return ImageCodecScheduleFrame(g->target, &f->band, BaseCodec_ExternalTrigger, toSchedule);
            });
        }
    }
    // Starting or arming failed. The queue is declared stopped and the codec told, then the frame
    // leaves queue and slot before `fail` ends it, so that no callback can still find it.
    if (result != kErrNone) {
        g->queueRunning.store(0);
        InTarget(g, [&] { return ImageCodecQueueStopping(g->target); });
        VYMLGrabMutex(g->queueLock);
        if (!f->done) Dequeue(&f->busyLink, &g->busyQueue);
        if (toSchedule != nullptr && toSchedule->frame == f) toSchedule->frame = nullptr;
        f->slotScheduled = 0;
        VYMLReturnMutex(g->queueLock);
        // A finished frame has already been reported and its record may be in use again. Clearing
        // f keeps `exit` from reading it, and going round `fail` avoids a second report.
        if (f->done) {
            f = nullptr;  // already finished and back on the free queue
            return exit(result);
        }
        return fail(result);
    }
    return exit(kErrNone);
}

}  // namespace

VYStatus Base_CDBandDecompress(BaseCodecInstance* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    VYStatus result;
    {
        // This scope must close before ServiceFlush, which does nothing while the thread is still
        // marked as inside the base.
        InsideBase inside(g);
        VYMLGrabMutex(g->callLock);
        result = BandDecompressLocked(g, p);
        VYMLReturnMutex(g->callLock);
    }
    // On the caller's own thread a pending flush may wait for locks; the callback entries below
    // pass false because someone holding the call lock may be waiting for them to end.
    ServiceFlush(g, true);
    return result;
}

// --- The decompress callback -------------------------------------------------------------------------------

void BaseCodec_DecompressCallBack_Synchronous(TimeBaseCallBack, RefConType slot) {
    auto* s = reinterpret_cast<BaseCodecCallbackSlot*>(slot);
    BaseCodecInstance* g = s->owner;
    {
        InsideBase inside(g, false);
        BaseCodec_DecompressCallBack_Common(s);
    }
    ServiceFlush(g, false);
}

void BaseCodec_DecompressCallBack_DeferredTask(TimeBaseCallBack, RefConType slot) {
    auto* s = reinterpret_cast<BaseCodecCallbackSlot*>(slot);
    BaseCodecInstance* g = s->owner;
    {
        // The true here is what InDeferredTask later reports, and so what lets the codec's calls
        // go to the video decode task. The other two entries pass false.
        InsideBase inside(g, true);
        BaseCodec_DecompressCallBack_Common(s);
    }
    ServiceFlush(g, false);
}

// Entry for codecs that schedule frames themselves: they call it with the slot they were given in
// ImageCodecScheduleFrame.
void BaseCodec_ExternalTrigger(void* slot) {
    auto* s = static_cast<BaseCodecCallbackSlot*>(slot);
    BaseCodecInstance* g = s->owner;
    {
        InsideBase inside(g, false);
        BaseCodec_DecompressCallBack_Common(s);
    }
    ServiceFlush(g, false);
}

// Brings one due frame to the screen: empties its slot, locks the destination or gets a pool
// buffer, decodes what was queued before it, takes it off the queue and runs the work procedure.
// Synchronous frames come through here too, on syncSlot.
void BaseCodec_DecompressCallBack_Common(BaseCodecCallbackSlot* slot) {
    BaseCodecInstance* g = slot->owner;
    VYMLGrabMutex(g->queueLock);
    BaseCodecFrame* f = slot->frame;
    // Normal for a slot that was given up for an earlier frame, or whose frame was finished
    // meanwhile; there is nothing to draw.
    if (f == nullptr || f->done) {
        VYMLReturnMutex(g->queueLock);
        return;
    }
    if (!g->child) Kdebug(g, kTraceCallBack, static_cast<RefConType>(f->frameNumber));
    // Counts the frame as in progress. Base_CDBusy reports this count and Base_CDClose waits for
    // it to reach 0, so a path that ends the frame must take it back.
    g->busy.fetch_add(1);
    f->triggeringSlot = slot;
    if (slot != &g->syncSlot) {
        slot->frame = nullptr;  // the slot is free for the next frame
        f->slotScheduled = 0;
    }

    PixMap pm{};
    VYStatus err = kErrNone;
    // Without a sequence there is nothing to lock, and the pixel map remembered from preparation
    // is used.
    if (g->sequence == 0) {
        pm = g->dstPixMap;
    } else {
        TraceFrame(g, FourCC("<loc"), f->frameNumber);
        err = ICMSequenceLockBits(g->sequence, &pm, f->lockOption ? 1 : 0);
        TraceFrame(g, FourCC(">loc"), f->frameNumber);
    }
    f->lockOption = 0;
    f->decodeStart = GetTimeBaseTime(g->timeBase, 1000, nullptr);
    // A pool buffer is created only when the frame is due, so waiting frames hold none. Frames
    // that will not be drawn skip this, as does a frame whose buffer came with the call.
    if (err == kErrNone && g->poolEligible && f->pool != nullptr && f->buffer == nullptr && !f->notDisplayable &&
        !f->notDrawn) {
        FWImageBufferRef buffer = nullptr;
        if (!g->openGL) {
            err = FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault,
                                                     static_cast<FWPixelBufferPoolRef>(f->pool), &buffer);
        } else {
            err = FWOpenGLBufferPoolCreateOpenGLBuffer(kBKAllocatorDefault,
                                                       static_cast<FWOpenGLBufferPoolRef>(f->pool), &buffer);
            if (err == kErrNone) AttachOpenGLExtras(buffer, f->destRect);
        }
        if (err == kErrNone) f->buffer = buffer;
        f->openGL = g->openGL;
    }
    // Pixels that are not locked yet count as success here; drawing goes ahead.
    if (err == kErrNone || err == kErrCodecPixelsNotLockedYet) {
        if (f->buffer != nullptr) {
            if (FWBufferIsPixelBuffer(f->buffer)) {
                FWPixelBufferLockBaseAddress(f->buffer, 0);
                f->pixelsLocked = 1;
                f->band.baseAddr = static_cast<Ptr>(FWPixelBufferGetBaseAddress(f->buffer));
                f->band.rowBytes = static_cast<int32_t>(FWPixelBufferGetBytesPerRow(f->buffer));
            } else {
                // An OpenGL buffer has no memory to address, so the codec gets a null base and
                // must draw through destBuffer.
                f->band.baseAddr = nullptr;
                f->band.rowBytes = 0;
            }
            f->band.destBuffer = f->buffer;
        } else {
            f->band.destRect = f->destRect;
            f->band.rowBytes = VYGetPixMapPtrRowBytes(&pm);
            f->band.baseAddr = BandBase(pm, f->destRect, f->band.rowBytes);
            // Moves the rectangle to coordinates counted from the pixel map's corner: with
            // bounds.left 100, a left edge of 120 becomes 20. baseAddr is computed before this, as
            // BandBase expects the unmoved rectangle.
            OffsetRect(&f->band.destRect, static_cast<int16_t>(-pm.bounds.left),
                       static_cast<int16_t>(-pm.bounds.top));
        }
    } else {
        // The destination could not be prepared: the frame ends here.
        if (f->queued) Dequeue(&f->busyLink, &g->busyQueue);
        TargetEndBand(g, f, -1);
        MonitorEndBand(g, f, -1);
        VYStatus r = ICMDecompressCompleteS(g->sequence, -1, kFailedDestinationFlags, &f->completion);
        if (g->flushOnDemand.load()) g->flushPending.store(1);
        g->busy.fetch_sub(1);
        f->done = 1;
        if (r == kErrCodecFlushRequested) RequestFlush(g);
        // With no displayable frame left nothing would trigger the queue again, so it is marked
        // stopped and the codec's notice is queued.
        bool anyDisplayable = false;
        for (BaseCodecFrame* x = BusyHead(g); x != nullptr; x = BusyNext(x))
            if (x->displayable) anyDisplayable = true;
        if (!anyDisplayable && f->queued) {
            g->queueRunning.store(0);
            QueueStopTask(g);
        }
        ReleasePoolAndBuffer(f);
        ReturnFreeRecord(g, f);
        VYMLReturnMutex(g->queueLock);
        return;
    }
    f->workFlags = f->queued ? (kBaseWorkDraw | kBaseWorkReportCompletion)
                             : (kBaseWorkDraw | kBaseWorkReportCompletion | kBaseWorkSynchronous);
    if (g->caps.decodesOutOfOrder && f->queued) {
        // Every frame queued before this one is decoded, in queue order, before this one is drawn.
        for (;;) {
            // f itself is still in the queue and marks where to stop, which is why it is dequeued
            // only after this loop. The search starts again from the head after each decode.
            BaseCodecFrame* x = BusyHead(g);
            while (x != nullptr && x != f && x->decoded)
                x = BusyNext(x);
            if (x == nullptr || x == f) break;
            DecodeQueuedFrame(g, x, true);
        }
    }
    if (f->queued) Dequeue(&f->busyLink, &g->busyQueue);
    // Copied because a preparation on another thread can change g->pixelBufferPath during the
    // work; grabbing and returning the lock must follow the same value.
    const bool release = g->pixelBufferPath;
    // Counted before the lock goes: from then on the frame is neither queued nor finished, and the
    // count is what shows that its draw is underway.
    if (release && f->queued) CountDrawUnderway(g, f);
    // Pool frames are drawn without the queue lock, so others can queue meanwhile. Otherwise the
    // lock is kept through the work, during which this thread grabs it again in
    // BaseCodec_DrawBandComplete, so it must allow nested grabs by its holder.
    if (release) VYMLReturnMutex(g->queueLock);
    Kdebug(g, kTraceWork, 3);
    g->workProc(reinterpret_cast<BaseCodecInstance*>(g->workRefCon), f);
    Kdebug(g, kTraceWork, 4);
    if (!release) VYMLReturnMutex(g->queueLock);
}

// --- The work procedure
// ----------------------------------------------------------------------------------------

void BaseCodec_DecompressWorkFunction(BaseCodecInstance* g, BaseCodecFrame* f) {
    VYStatus status = kErrNone;
    uint32_t flags = 0;
    bool drawArmed = false;  // the codec finishes this frame through draw-complete
    // Common end of the paths where the base knows the outcome. When the codec was given the
    // draw-complete procedure it reports the frame itself, and a second report here would finish
    // the record twice.
    auto finish = [&] {
        if ((f->workFlags & kBaseWorkReportCompletion) && !drawArmed)
            BaseCodec_DrawBandComplete(f, status, flags);
    };
    if (!(f->workFlags & kBaseWorkDraw)) return finish();

    // A late frame whose drawing would step the picture back. With the last drawn frame number 12
    // at time 300, frame 13 due at 280 is held back. Pool destinations, children, unpaced frames
    // and backward play are exempt.
    const bool heldBack =
        !g->pixelBufferPath && !g->child && (f->hasDecodeTime || g->codecType == FourCC("avc1")) &&
        !f->unpaced && !f->drawInDecodeOrder && f->rate > 0 &&
        f->scheduledTime < g->lastDrawnDisplayTime.load() && f->frameNumber > g->lastDrawnFrameNumber.load();
    // No other frame needs a droppable one, so it is not even decoded. Other held-back frames go
    // on to the decoding step first and are stopped before the draw.
    if (heldBack && f->band.frameType == kCodecFrameTypeDroppableDifference) {
        flags = kBaseDrawNotDrawn;
        return finish();
    }
    if (!g->child && !f->decoded) {
        if (g->caps.decodeBandForAllFrames || f->notDisplayable) {
            TraceFrame(g, FourCC("<dec"), f->frameNumber);
            status = BaseCodec_ImageCodecDecodeBand(g, g->target, &f->band, 0);
            // Set before the status is looked at, so a frame that failed is not decoded a second
            // time.
            f->decoded = 1;
            TraceFrame(g, FourCC(">dec"), f->frameNumber);
            if (status != kErrNone || f->notDisplayable) {
                flags = kBaseDrawNotDrawn | kBaseDrawDecoded;
                return finish();
            }
            if (g->caps.decodeSmoothing && !f->drawInDecodeOrder) {
                // With smoothing, the decoded state is reported now, ahead of the draw. The flag
                // is then left out of the final report, so it is not announced twice.
                if (ICMDecompressCompleteS(g->sequence, kErrNone, kVYDoneDecoded, &f->completion) ==
                    kErrCodecFlushRequested)
                    RequestFlush(g);
                flags = 0;
            } else {
                flags = kBaseDrawDecoded;
            }
        } else {
            // No separate decode was made: the codec decodes within DrawBand, so the final report
            // covers both.
            flags = kBaseDrawDecoded;
        }
    }
    if (heldBack) {
        flags |= kBaseDrawNotDrawn;
        return finish();
    }
    if (g->caps.decodeSmoothing && !f->drawInDecodeOrder &&
        (f->band.frameType == kCodecFrameTypeDroppableDifference || f->decoded)) {
        if (f->queued) {
            // The lock is grabbed here because pool frames arrive without it; for other frames
            // this is a nested grab.
            VYMLGrabMutex(g->queueLock);
            decodeFramesAfterDisplay(g, f->scheduledTime);
            VYMLReturnMutex(g->queueLock);
        }
    }
    TraceFrame(g, FourCC("befo"), f->frameNumber);
    // Such draws go straight to the codec on this thread, not through the hand-off that
    // BaseCodec_ImageCodecDrawBand may choose.
    if (f->usesDrawComplete) {
        f->band.drawBandCompleteProc = BaseCodec_DrawBandComplete;
        f->band.drawBandCompleteRefCon = f;
        drawArmed = true;
        Kdebug(g, kTraceDraw);
        // The frame may be finished (and its record reused) as soon as the codec calls draw-complete, so
        // nothing of it is read after the call.
        InTarget(g, [&] { return ImageCodecDrawBand(g->target, &f->band); });
        return;
    }
    status = BaseCodec_ImageCodecDrawBand(g, g->target, &f->band);
    EndDrawUnderway(g, f);
    f->status = status;
    // Only a successful draw moves these marks; the held-back test above compares later frames
    // with them.
    if (status == kErrNone) {
        g->lastDrawnDisplayTime.store(f->scheduledTime);
        g->lastDrawnFrameNumber.store(f->frameNumber);
    }
    finish();
}

// --- Draw complete
// -------------------------------------------------------------------------------------------------

void BaseCodec_DrawBandComplete(void* frame, VYStatus status, uint32_t flags) {
    // Finishes a frame, called by the base or by the codec on any thread. It may run while
    // DrawBand is still on this thread's stack, in which case it is put off;
    // RunDeferredDrawCompletes calls it again with the same arguments.
    auto* f = static_cast<BaseCodecFrame*>(frame);
    BaseCodecInstance* g = f->owner;
    EndDrawUnderway(g, f);
    if (InsideTargetCall(g)) {
        // From inside the codec's own band call on this thread: finished once that call has returned.
        DeferDrawComplete(g, f, status, flags);
        return;
    }
    {
        InsideBase inside(g);
        VYMLGrabMutex(g->queueLock);
        if (!(flags & kBaseDrawNotDrawn)) TraceFrame(g, FourCC("afte"), f->frameNumber);
        // For frames the base draws itself the work procedure has already set these marks.
        if (f->usesDrawComplete && status == kErrNone && !(flags & kBaseDrawNotDrawn)) {
            g->lastDrawnDisplayTime.store(f->scheduledTime);
            g->lastDrawnFrameNumber.store(f->frameNumber);
        }
        // Balances the lock taken when the frame came due, and must precede BaseCodec_FinishFrame,
        // after which the buffer may no longer belong to this record.
        if (f->buffer != nullptr && f->pixelsLocked) {
            FWPixelBufferUnlockBaseAddress(f->buffer, 0);
            f->pixelsLocked = 0;
        }
        f->status = status;
        f->band.destBuffer = nullptr;
        // Everything needed afterwards is copied now, because BaseCodec_FinishFrame may recycle
        // the record.
        const bool queued = f->queued;
        const bool inDecodeOrder = f->drawInDecodeOrder;
        const TimeValue scheduled = f->scheduledTime;
        BaseCodecCallbackSlot* slot = f->triggeringSlot;
        const int32_t decodeStart = f->decodeStart;
        // The completion flags add up: drawn and decoded gives 0x410, decoded but not drawn
        // 0x1410, and dropped undecoded 0x1010.
        int16_t finishFlags = 0x10;
        if (flags & kBaseDrawDecoded) finishFlags |= 0x400;
        if (flags & kBaseDrawNotDrawn) finishFlags |= 0x1000;
        BaseCodec_FinishFrame(g, f, finishFlags, true);
        if (queued && g->queueRunning.load()) {
            // Keeps the busy count above 0 while decoding ahead, so that Base_CDClose does not
            // take the instance for idle and free it.
            g->busy.fetch_add(1);
            if (!inDecodeOrder) decodeFramesAfterDisplay(g, scheduled);
            g->busy.fetch_sub(1);
            // The slot that brought this frame is used to arm the next. It is null for a frame
            // that no slot triggered, such as one finished while still queued.
            if (slot != nullptr) queueNextBaseFrame(g, slot, &decodeStart);
        }
        VYMLReturnMutex(g->queueLock);
    }
    // Outside the scope above, so the thread's mark is gone and a flush asked for by the
    // completion report can be made.
    ServiceFlush(g, false);
}
