// Sequence compression of the standard image compression component: SCCompressSequenceBegin, the
// synchronous and asynchronous frame calls with their two completions (the frame, then its
// recompression as a key frame when it is too unlike the one before), SCAsyncIdle and
// SCCompressSequenceEnd, with data-rate control over a one-second window of the frames produced, the
// dropping of identical frames and the one-frame limit of H.264 sequences with temporal compression.
//
// One frame is in flight at a time. Its record (g->frameState) is handed to the host's completion
// thread by setting inFlight with release order and taken back when the caller's thread sees it clear
// with acquire order; a completion never starts a compression itself but leaves the recompression to
// SCAsyncIdle.
#include <cstring>
#include <thread>

#include "compression/image/std_image_internal.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace stdimage {

namespace {

constexpr CodecType kH264CodecType = FourCC("avc1");
constexpr int32_t kDefaultFrameDuration = 83;
constexpr int kRateWindowEntries = 60;

void FirstCompressComplete(VYStatus status, int16_t flags, RefConType refCon);
void SecondCompressComplete(VYStatus status, int16_t flags, RefConType refCon);

bool HasNoItem(VYStatus err) {
    return err == kErrSCNoSettingsItem;
}

// The end of a frame: the caller's completion, then the record given back.
void Finish(SCFrameState* f) {
    const ICMCompletionProcRecord client = f->clientCompletion;
    const bool async = f->isAsync;
    if (async && client.completionProc)
        client.completionProc(f->result, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                              client.completionRefCon);
    f->inFlight.store(0, std::memory_order_release);
}

void DeliverFailure(SCFrameState* f) {
    if (f->notSyncOut) *f->notSyncOut = 0;
    if (f->dataOut) *f->dataOut = nullptr;
    if (f->dataSizeOut) *f->dataSizeOut = 0;
    Finish(f);
}

void Account(SCFrameState* f) {
    StdCGlobals* g = f->owner;
    if (f->rateControlled) UpdateRateWindow(g, f->frameDuration, f->dataSize);
    g->firstFrame = 0;
}

void DeliverData(SCFrameState* f) {
    StdCGlobals* g = f->owner;
    if (f->dataOut) *f->dataOut = g->sequenceData;
    if (f->dataSizeOut) *f->dataSizeOut = f->dataSize;
    if (f->result != kErrNone) {
        DeliverFailure(f);
        return;
    }
    Account(f);
    Finish(f);
}

// Records a completion's status and flags; true once both halves of the frame are done.
bool Record(SCFrameState* f, VYStatus status, int16_t flags) {
    if (f->result == kErrNone) f->result = status;
    if (flags & kVYCompressDoneWithSource) f->sourceDone = 1;
    if (flags & kVYCompressDoneWithDestination) f->destinationDone = 1;
    return f->sourceDone && f->destinationDone;
}

VYStatus CompressFrame(SCFrameState* f, CodecFlags extraFlags) {
    StdCGlobals* g = f->owner;
    return CompressSequenceFrame(g->sequenceID, f->source, &f->sourceRect,
                                 static_cast<CodecFlags>(g->codecFlags) | extraFlags, *g->sequenceData,
                                 &f->dataSize, &f->similarity, f->isAsync ? &f->completion : nullptr);
}

void StartSecondCompress(SCFrameState* f) {
    StdCGlobals* g = f->owner;
    f->sourceDone = f->destinationDone = 0;
    if (f->isAsync) {
        f->completion = {SecondCompressComplete, reinterpret_cast<RefConType>(f)};
    } else {
        HLock(g->sequenceData);
    }
    const VYStatus err = CompressFrame(f, kCodecFlagForceKeyFrame);
    if (f->isAsync) {
        // Refused at once: nobody else will hear of it, so the frame ends here.
        if (err != kErrNone)
            SecondCompressComplete(err, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                                   reinterpret_cast<RefConType>(f));
        return;
    }
    HUnlock(g->sequenceData);
    SecondCompressComplete(err, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                           reinterpret_cast<RefConType>(f));
}

void FirstCompressComplete(VYStatus status, int16_t flags, RefConType refCon) {
    auto* f = reinterpret_cast<SCFrameState*>(refCon);
    if (!Record(f, status, flags)) return;
    StdCGlobals* g = f->owner;
    if (status != kErrNone) {
        DeliverFailure(f);
        return;
    }
    if (f->similarity == 0) {
        DeliverData(f);
        return;
    }
    if (f->notSyncOut) *f->notSyncOut = 1;
    if (f->similarity == 255 && (g->compressFlags & 1)) {
        if (!g->firstFrame) {
            f->dataSize = 0;
            if (f->dataSizeOut) *f->dataSizeOut = 0;
            if (f->result != kErrNone) {
                DeliverFailure(f);
                return;
            }
            Account(f);
            Finish(f);
            return;
        }
        DeliverData(f);
        return;
    }
    if (f->hasSimilarityThreshold && static_cast<int32_t>(f->similarity) < f->similarityThreshold) {
        if (f->isAsync) {
            g->deferredArg = f;
            g->deferredProc.store(StartSecondCompress, std::memory_order_release);
        } else {
            StartSecondCompress(f);
        }
        return;
    }
    DeliverData(f);
}

void SecondCompressComplete(VYStatus status, int16_t flags, RefConType refCon) {
    auto* f = reinterpret_cast<SCFrameState*>(refCon);
    if (!Record(f, status, flags)) return;
    StdCGlobals* g = f->owner;
    if (f->result != kErrNone) {
        DeliverFailure(f);
        return;
    }
    if (f->notSyncOut) *f->notSyncOut = 0;
    if (f->dataOut) *f->dataOut = g->sequenceData;
    if (f->dataSizeOut) *f->dataSizeOut = f->dataSize;
    Account(f);
    Finish(f);
}

// The frame duration the codec is told: the 'drat' one, else from the frame rate, else 83 ms.
int32_t EffectiveFrameDuration(const SCDataRateSettings& rate, const SCTemporalSettings& temporal) {
    if (rate.frameDuration != 0) return rate.frameDuration;
    if (temporal.frameRate != 0) {
        const int64_t q = (int64_t{1000} << 32) / temporal.frameRate;  // 1000.0 / rate, 16.16
        return static_cast<int32_t>((q + 0x8000) >> 16);
    }
    return kDefaultFrameDuration;
}

// An asynchronous frame that may be recompressed later keeps its own copy of the source: the caller may
// change its pixels as soon as the frame call returns, and the recompression must see the frame it was.
VYStatus KeepSourceCopy(StdCGlobals* g, SCFrameState* f) {
    const PixMap& pm = **f->source;
    const int16_t w = static_cast<int16_t>(f->sourceRect.right - f->sourceRect.left);
    const int16_t h = static_cast<int16_t>(f->sourceRect.bottom - f->sourceRect.top);
    const Rect bounds{0, 0, h, w};
    if (g->frameCopy) {
        const PixMap& kept = **GetGWorldPixMap(g->frameCopy);
        if (kept.pixelFormat != pm.pixelFormat || kept.bounds.right != w || kept.bounds.bottom != h) {
            DisposeGWorld(g->frameCopy);
            g->frameCopy = nullptr;
        }
    }
    if (!g->frameCopy) {
        if (VYStatus err = VYNewGWorld(&g->frameCopy, pm.pixelFormat, &bounds, pm.pmTable, nullptr, 0)) {
            g->frameCopy = nullptr;
            return err;
        }
    }
    PixMapHandle copy = GetGWorldPixMap(g->frameCopy);
    if (pm.pixelSize >= 8 && f->sourceRect.left >= pm.bounds.left && f->sourceRect.top >= pm.bounds.top &&
        f->sourceRect.right <= pm.bounds.right && f->sourceRect.bottom <= pm.bounds.bottom) {
        const size_t rowLength = static_cast<size_t>(w) * static_cast<size_t>(pm.pixelSize / 8);
        const int32_t from = VYGetPixMapPtrRowBytes(&pm), to = VYGetPixMapHandleRowBytes(copy);
        for (int v = 0; v < h; ++v)
            std::memcpy((*copy)->baseAddr + static_cast<ptrdiff_t>(v) * to,
                        pm.baseAddr + static_cast<ptrdiff_t>(f->sourceRect.top - pm.bounds.top + v) * from +
                            static_cast<ptrdiff_t>(f->sourceRect.left - pm.bounds.left) * (pm.pixelSize / 8),
                        rowLength);
    } else {
        CopyBits(f->source, copy, &f->sourceRect, &bounds, kSrcCopyMode, nullptr);
    }
    f->source = copy;
    f->sourceRect = bounds;
    return kErrNone;
}

void ReleaseSequenceBuffers(StdCGlobals* g) {
    DisposeHandle(g->sequenceData);
    DisposeHandle(g->sequenceDescription);
    if (g->sequenceCodec) CloseComponent(g->sequenceCodec);
    g->sequenceData = nullptr;
    g->sequenceDescription = nullptr;
    g->sequenceCodec = nullptr;
    DisposeGWorld(g->frameCopy);
    g->frameCopy = nullptr;
}

// Waits for the frame in flight: the deferred recompression run, the host polled. A frame the host no
// longer holds (idle, or the sequence gone) and nothing deferred cannot complete any more: its mark is
// cleared.
void WaitWhileInFlight(StdCGlobals* g) {
    while (g->frameState.inFlight.load(std::memory_order_acquire)) {
        SCAsyncIdle(g->self);
        const VYStatus busy = CDSequenceBusy(g->sequenceID);
        MoviesTask(nullptr, 0);
        if (!g->frameState.inFlight.load(std::memory_order_acquire)) break;
        if (busy != 1 && !g->deferredProc.load(std::memory_order_acquire)) {
            g->frameState.inFlight.store(0, std::memory_order_release);
            break;
        }
        std::this_thread::yield();
    }
}

// An H.264 compressor that says it compresses temporally and has no pipeline latency gives each
// frame's access unit back from the frame's own call, so its temporal sequences are not held to one
// frame (the bundle's 'avc1' compressor codes sequences without B pictures for this).
bool CodesTemporalFramesInTurn(CodecType type, CodecComponent codec) {
    constexpr uint32_t kDoesTemporal = 1u << 10;
    CompressorComponent compressor = nullptr;  // the one a choice among codecs names
    if (codec == nullptr || FindCodec(type, codec, &compressor, nullptr) != kErrNone || compressor == nullptr)
        return false;
    CodecInfo info{};
    if (GetCodecInfo(&info, type, compressor) != kErrNone) return false;
    return (CodecInfoCompressFlags(info) & kDoesTemporal) != 0 &&
           LoadBE16(info.bytes + kCodecInfoCompressPipelineLatency) == 0;
}

}  // namespace

void UpdateRateWindow(StdCGlobals* g, int32_t d, int32_t s) {
    if (g->rateWindowCount < kRateWindowEntries) {
        g->rateWindow[g->rateWindowCount] = {d, s};
        g->rateWindowDuration += static_cast<uint32_t>(d);
        g->rateWindowBytes += static_cast<uint32_t>(s);
        ++g->rateWindowCount;
    }
    int32_t excess = static_cast<int32_t>(g->rateWindowDuration) - 1000;
    while (excess != 0 && g->rateWindowDuration != 0 && g->rateWindowCount != 0) {
        SCRateWindowEntry& oldest = g->rateWindow[0];
        if (excess < oldest.milliseconds) {
            const int32_t bytes = static_cast<int32_t>(int64_t{excess} * oldest.bytes / oldest.milliseconds);
            oldest.bytes -= bytes;
            g->rateWindowBytes -= static_cast<uint32_t>(bytes);
            oldest.milliseconds -= excess;
            g->rateWindowDuration -= static_cast<uint32_t>(excess);
            return;
        }
        g->rateWindowDuration -= static_cast<uint32_t>(oldest.milliseconds);
        g->rateWindowBytes -= static_cast<uint32_t>(oldest.bytes);
        excess -= oldest.milliseconds;
        for (uint32_t i = 1; i < g->rateWindowCount; ++i) g->rateWindow[i - 1] = g->rateWindow[i];
        --g->rateWindowCount;
    }
}

VYStatus StdCCompressSequenceBegin(StdCGlobals* g, PixMapHandle src, const Rect* srcRect,
                                   ImageDescriptionHandle* desc) {
    if (desc) *desc = nullptr;
    if (g->sequenceID != 0) return kErrParam;
    if (!src || !*src) return kErrParam;
    SCSpatialSettings spatial{};
    SCTemporalSettings temporal{};
    SCDataRateSettings rate{};
    OSType manufacturer = 0;
    auto readSettings = [&]() -> VYStatus {
        VYStatus spatialErr = SCGetInfo(g->self, kSCSpatialSettingsType, &spatial);
        if (SCGetInfo(g->self, kSCCodecManufacturerType, &manufacturer) != kErrNone) manufacturer = 0;
        VYStatus temporalErr = SCGetInfo(g->self, kSCTemporalSettingsType, &temporal);
        VYStatus rateErr = SCGetInfo(g->self, kSCDataRateSettingsType, &rate);
        for (VYStatus err : {spatialErr, temporalErr, rateErr})
            if (err != kErrNone && !HasNoItem(err)) return err;
        return HasNoItem(spatialErr) || HasNoItem(temporalErr) ? kErrSCNoSettingsItem : kErrNone;
    };
    VYStatus err = readSettings();
    if (err != kErrNone && !HasNoItem(err)) return err;
    if (HasNoItem(err)) {
        if ((err = SCDefaultPixMapSettings(g->self, src, 1)) != kErrNone) return err;
        if ((err = SCSetTestImagePixMap(g->self, src, nullptr, 0)) != kErrNone) return err;
        err = SCRequestSequenceSettings(g->self);
        // The caller's pixel map is not kept as the test image past its dialog.
        SCSetTestImagePixMap(g->self, nullptr, nullptr, 0);
        if (err != kErrNone) return err;
        err = readSettings();
        if (err != kErrNone) return err;
    }
    const Rect rect = srcRect ? *srcRect : (*src)->bounds;

    int32_t maxSize = 0;
    err = GetMaxCompressionSize(src, &rect, spatial.depth, spatial.spatialQuality, spatial.codecType, spatial.codec,
                                &maxSize);
    if (err == kErrNone) {
        g->sequenceData = NewHandle(maxSize);
        g->sequenceDescription = NewHandleClear(static_cast<Size>(kImageDescriptionFixedSize));
        if (!g->sequenceData || !g->sequenceDescription) err = MemErrorOr(kErrMemFull);
    }
    if (err == kErrNone) {
        if (!spatial.codec) {
            if (manufacturer) {
                ComponentDescription looking{kImageCompressorComponentType, spatial.codecType, manufacturer, 0, 0};
                spatial.codec = FindNextComponent(nullptr, &looking);
            }
            if (!spatial.codec && spatial.codecType) {
                CompressorComponent chosen = nullptr;
                if (FindCodec(spatial.codecType, AnyCodec(), &chosen, nullptr) == kErrNone) spatial.codec = chosen;
            }
        }
        g->sequenceCodec = ConfigureCodecInstance(g, spatial);
        g->singleFrameOnly = spatial.codecType == kH264CodecType && temporal.temporalQuality != 0 &&
                             !CodesTemporalFramesInTurn(spatial.codecType, spatial.codec);
        g->singleFrameCount = 0;
        ImageSequence seq = 0;
        err = CompressSequenceBegin(
            &seq, src, nullptr, &rect, nullptr, spatial.depth, spatial.codecType,
            g->sequenceCodec ? reinterpret_cast<CompressorComponent>(g->sequenceCodec) : spatial.codec,
            spatial.spatialQuality, temporal.temporalQuality, temporal.keyFrameRate, g->colorTable,
            static_cast<CodecFlags>(g->codecFlags), g->sequenceDescription);
        g->rateWindowCount = 0;
        g->rateWindowDuration = 0;
        g->rateWindowBytes = 0;
        g->firstFrame = 1;
        g->sequenceID = err == kErrNone ? seq : 0;
    }
    if (err != kErrNone) {
        ReleaseSequenceBuffers(g);
        return err;
    }
    if (desc) *desc = g->sequenceDescription;
    ICMProgressProcRecord progress{};
    SetSequenceProgressProc(g->sequenceID, ProgressRecordFor(g, &progress));
    return kErrNone;
}

VYStatus StdCCompressSequenceFrame(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, Handle* data,
                                   int32_t* dataSize, int16_t* notSyncFlag) {
    return StdCCompressSequenceFrameAsync(g, src, srcRect, data, dataSize, notSyncFlag, nullptr);
}

VYStatus StdCCompressSequenceFrameAsync(StdCGlobals* g, PixMapHandle src, const Rect* srcRect, Handle* data,
                                        int32_t* dataSize, int16_t* notSyncFlag,
                                        ICMCompletionProcRecord* asyncCompletionProc) {
    if (data) *data = nullptr;
    if (dataSize) *dataSize = 0;
    if (notSyncFlag) *notSyncFlag = 0;
    if (!src || !*src) return kErrParam;
    if (g->sequenceID == 0 || !g->sequenceData) return kErrParam;
    const Rect rect = srcRect ? *srcRect : (*src)->bounds;
    if (g->singleFrameOnly) {
        ++g->singleFrameCount;
        if (g->singleFrameCount >= 2) return kErrSCSequenceFrameLimit;
    }
    WaitWhileInFlight(g);

    SCFrameState* f = &g->frameState;
    f->owner = g;
    f->source = src;
    f->sourceRect = rect;
    f->dataOut = data;
    f->dataSizeOut = dataSize;
    f->notSyncOut = notSyncFlag;
    f->isAsync = asyncCompletionProc && asyncCompletionProc->completionProc &&
                 reinterpret_cast<intptr_t>(asyncCompletionProc->completionProc) != -1;
    f->clientCompletion = f->isAsync ? *asyncCompletionProc : ICMCompletionProcRecord{};
    f->rateControlled = 0;
    f->similarity = 0;
    f->dataSize = 0;
    f->frameDuration = 0;
    int32_t threshold = 0;
    f->hasSimilarityThreshold = SCGetInfo(g->self, kSCKeyFrameSimilarityType, &threshold) == kErrNone;
    f->similarityThreshold = threshold;

    SCDataRateSettings rate{};
    if (SCGetInfo(g->self, kSCDataRateSettingsType, &rate) == kErrNone && rate.dataRate != 0) {
        SCTemporalSettings temporal{};
        if (VYStatus err = SCGetInfo(g->self, kSCTemporalSettingsType, &temporal)) return err;
        if (g->rateWindowCount == 0) {
            g->rateWindow[0] = {1000, rate.dataRate};
            g->rateWindowCount = 1;
            g->rateWindowDuration = 1000;
            g->rateWindowBytes = static_cast<uint32_t>(rate.dataRate);
        }
        const int32_t duration = EffectiveFrameDuration(rate, temporal);
        DataRateParams params{rate.dataRate,
                              static_cast<int32_t>(g->rateWindowBytes) - rate.dataRate,
                              duration,
                              temporal.keyFrameRate,
                              rate.minSpatialQuality,
                              rate.minTemporalQuality};
        SetCSequenceDataRateParams(g->sequenceID, &params);
        f->rateControlled = 1;
        // The window records what the codec was told, so that frames without a 'drat' duration still
        // slide it.
        f->frameDuration = duration;
    }
    f->sourceDone = f->destinationDone = 0;
    f->result = kErrNone;

    if (f->isAsync && f->hasSimilarityThreshold) {
        if (VYStatus err = KeepSourceCopy(g, f)) return err;
    }
    if (f->isAsync) {
        if (!(HGetState(g->sequenceData) & kHandleLockedBit)) HLock(g->sequenceData);
        f->completion = {FirstCompressComplete, reinterpret_cast<RefConType>(f)};
        f->inFlight.store(1, std::memory_order_release);
        const VYStatus err = CompressFrame(f, 0);
        // Refused at once: the host calls no completion, so the failure is delivered here.
        if (err != kErrNone)
            FirstCompressComplete(err, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                                  reinterpret_cast<RefConType>(f));
        return err;
    }
    HLock(g->sequenceData);
    f->inFlight.store(1, std::memory_order_relaxed);
    const VYStatus err = CompressFrame(f, 0);
    HUnlock(g->sequenceData);
    FirstCompressComplete(err, kVYCompressDoneWithSource | kVYCompressDoneWithDestination,
                          reinterpret_cast<RefConType>(f));
    return err != kErrNone ? err : f->result;
}

VYStatus StdCAsyncIdle(StdCGlobals* g) {
    if (SCDeferredProc proc = g->deferredProc.exchange(nullptr, std::memory_order_acq_rel)) proc(g->deferredArg);
    return kErrNone;
}

VYStatus StdCCompressSequenceEnd(StdCGlobals* g) {
    if (g->sequenceID == 0) return kErrNone;
    // A recompression still waiting is dropped with the frame; the host finishes what it holds inside
    // CDSequenceEnd before the buffers go.
    if (g->deferredProc.exchange(nullptr, std::memory_order_acq_rel)) {
        g->frameState.result = kErrCodecAborted;
        DeliverFailure(&g->frameState);
    }
    CDSequenceEnd(g->sequenceID);
    g->frameState.inFlight.store(0, std::memory_order_release);
    g->sequenceID = 0;
    ReleaseSequenceBuffers(g);
    return kErrNone;
}

}  // namespace stdimage
