/*
 * Implements a family of small image decompressors that share one dispatch table and one globals
 * type; the subtype read at open selects the behaviour. Preparing a frame caches its size, then
 * each band is written to a shared log before it is drawn, so tests can check what the caller
 * asked for. The queue codec instead stores timed frames and completes them later, from its own
 * worker thread or from the TestQueue functions, which find the instances through a registry.
 * Locks nest in the order registry, instance, log. Registration happens at first use and is
 * counted by scope objects.
 */
#include "tests/support/test_decompressors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/host_init.h"

namespace vistrel::test {

namespace {

// The log is allocated once and not deleted, so a worker thread or a late call during process exit
// still finds it. Unlike TestCodecs, this does not register the components.
TestCodecLog& Log() {
    static TestCodecLog* log = new TestCodecLog;
    return *log;
}

// A frame waiting for completion. It owns a copy of the compressed bytes, but dst copies only the
// pixel map record, so the pixels behind its baseAddr must last until the frame is completed or
// flushed.
struct QueuedFrame {
    ImageSequence sequence;
    ICMCompletionProcRecord completion;
    std::vector<uint8_t> data;
    PixMap dst;
    Rect srcRect;
    Rect dstRect;
    CodecFlags callerFlags;
};

struct TestCodecGlobals;

// The live queue codec instances.
struct QueueRegistry {
    std::mutex lock;
    std::vector<TestCodecGlobals*> instances;
    // Copied into each instance when it opens; 0 means no worker thread, which leaves completion
    // to the test.
    int64_t workerMicros = 0;
};
QueueRegistry& Queues() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

// Storage of one open instance. TestOpen creates it zeroed and TestClose deletes it; width and
// height are filled in by TestPreDecompress, which must therefore run before any band.
struct TestCodecGlobals {
    ComponentInstance self;
    OSType subtype;
    int16_t width;
    int16_t height;
    // Row size of the buffer made by TestNewImageBufferMemory; 0 until there is one, and
    // TransferBand then refuses to draw.
    int32_t transferRowBytes;
    // Zero-terminated list of wanted pixel formats, owned by the instance and disposed of in
    // TestClose.
    OSType** wanted;
    // Queue codec.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<QueuedFrame> queue;
    // Set when a flush was asked for on demand; QueueBand then refuses frames until one arrives
    // with the acknowledging flag.
    bool flushPending;
    std::thread worker;
    bool stop;
    int64_t workerMicros;
};

// Copies rows [top, bottom) of srcRect from 32-bit packed data into a 32-bit destination at dstRect.
VYStatus CopyRows(const uint8_t* data, int32_t rowBytes, int32_t top, int32_t bottom, const Rect& src,
               const PixMap& dst, const Rect& dstRect) {
    if (dst.pixelSize != 32 || dst.baseAddr == nullptr) return kErrCodecNothingToBlit;
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&dst);
    // Nothing is scaled: dstRect only supplies the origin. data starts at row top, not at row 0.
    // For a band of rows 16 to 32 with src.top 0, dstRect.top 100 and bounds.top 0, row 16 is read
    // at offset 0 and lands on destination row 116.
    for (int32_t r = std::max<int32_t>(top, src.top); r < std::min<int32_t>(bottom, src.bottom); ++r) {
        const int32_t v = dstRect.top + (r - src.top) - dst.bounds.top;
        if (v < 0 || v >= dst.bounds.bottom - dst.bounds.top) continue;
        const int32_t h = dstRect.left - dst.bounds.left;
        // Clips on the right by shortening the row. A row that would start left of the bounds is
        // skipped whole by the next test.
        const int32_t w = std::min<int32_t>(src.right - src.left, dst.bounds.right - dst.bounds.left - h);
        if (w <= 0 || h < 0) continue;
        std::memcpy(dst.baseAddr + static_cast<ptrdiff_t>(v) * dstRowBytes + 4 * h,
                    data + static_cast<ptrdiff_t>(r - top) * rowBytes + 4 * src.left,
                    4 * static_cast<size_t>(w));
    }
    return kErrNone;
}

void Record(TestCodecGlobals* g, const CodecDecompressParams* p) {
    TestBandCall c{};
    c.codec = g->subtype;
    c.sequence = p->sequenceID;
    c.startLine = p->startLine;
    c.stopLine = p->stopLine;
    c.conditionFlags = p->conditionFlags;
    c.callerFlags = p->callerFlags;
    c.hadFrameTime = p->frameTime != nullptr;
    c.frameTimeFlags = p->frameTime != nullptr ? p->frameTime->flags : 0;
    c.hadCompletion = p->completionProcRecord.completionProc != nullptr;
    c.majorSeed = p->majorSourceChangeSeed;
    c.minorSeed = p->minorSourceChangeSeed;
    // The source bytes are copied because tests read the log after the call, when the caller's
    // data may be gone. A null pointer or a negative size is logged as empty data.
    for (CDSequenceDataSourcePtr s = p->sourceData; s != nullptr; s = s->next) {
        ++c.sourceCount;
        const auto* bytes = static_cast<const uint8_t*>(s->dataPtr);
        c.sources.push_back({s->sourceType, s->sourceInputNumber,
                             bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + std::max(s->dataSize, 0))
                                              : std::vector<uint8_t>{}});
    }
    // Without a format code the depth stands in for it, so a plain 32-bit destination is logged as
    // 32.
    c.dstFormat = p->dstPixMap.pixelFormat != 0 ? p->dstPixMap.pixelFormat
                                                : static_cast<OSType>(p->dstPixMap.pixelSize);
    c.dstRect = p->dstRect;
    // The entry is complete by now, so the lock covers only the append.
    std::lock_guard<std::mutex> hold(Log().lock);
    Log().bands.push_back(c);
}

// The copier's band: rows [startLine, stopLine) from the data (through the data procedure when given).
VYStatus CopierBand(TestCodecGlobals* g, CodecDecompressParams* p) {
    const int32_t rowBytes = 4 * g->width;
    const int32_t rows = p->stopLine - p->startLine;
    if (rows <= 0) return kErrNone;
    if (p->dataProcRecord.dataProc == nullptr) {
        // The division counts whole rows: at width 10 a row is 40 bytes, so 639 bytes hold only 15
        // rows and fail a band of 16. A bufferSize of 0 means the size is unknown and skips the
        // test.
        if (p->bufferSize > 0 && p->bufferSize / rowBytes < rows) return kErrCodecBadData;
        if (VYStatus err = CopyRows(reinterpret_cast<uint8_t*>(p->data), rowBytes, p->startLine, p->stopLine,
                                 p->srcRect, p->dstPixMap, p->dstRect))
            return err;
        // Leaves the pointer at the first row of the next band, which is where CopyRows expects
        // its data to start.
        p->data += static_cast<ptrdiff_t>(rows) * rowBytes;
        return kErrNone;
    }
    // With a data procedure only one row is requested at a time. The procedure gets the address of
    // p->data and may move it, so the pointer is read again after each call, and any failure ends
    // the band as aborted.
    for (int32_t r = p->startLine; r < p->stopLine; ++r) {
        if (p->dataProcRecord.dataProc(&p->data, rowBytes, p->dataProcRecord.dataRefCon) != kErrNone)
            return kErrCodecAborted;
        if (VYStatus err = CopyRows(reinterpret_cast<uint8_t*>(p->data), rowBytes, r, r + 1, p->srcRect,
                                 p->dstPixMap, p->dstRect))
            return err;
        p->data += rowBytes;
    }
    return kErrNone;
}

VYStatus YUVSourceBand(TestCodecGlobals* g, CodecDecompressParams* p) {
    const PixMap& d = p->dstPixMap;
    if (d.pixelFormat != FourCC("2vuy") || d.baseAddr == nullptr) return kErrCodecNothingToBlit;
    const int32_t rowBytes = 2 * g->width;
    // Checked against the whole frame, because the rows below are indexed from the frame's start
    // and p->data is not advanced. TestPreDecompress asks for bands of the full height to match.
    if (p->bufferSize > 0 && p->bufferSize / rowBytes < g->height) return kErrCodecBadData;
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&d);
    for (int32_t r = p->startLine; r < p->stopLine; ++r)
        std::memcpy(d.baseAddr + static_cast<ptrdiff_t>(r - d.bounds.top + p->dstRect.top) * dstRowBytes,
                    p->data + static_cast<ptrdiff_t>(r) * rowBytes, static_cast<size_t>(rowBytes));
    return kErrNone;
}

VYStatus TransferBand(TestCodecGlobals* g, CodecDecompressParams* p) {
    const PixMap& d = p->dstPixMap;
    if (d.pixelSize != 32 || d.baseAddr == nullptr || g->transferRowBytes == 0) return kErrCodecNothingToBlit;
    const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&d);
    const auto* src = reinterpret_cast<const uint8_t*>(p->data);
    for (int32_t y = std::max<int32_t>(p->startLine, p->srcRect.top);
         y < std::min<int32_t>(p->stopLine, p->srcRect.bottom); ++y) {
        uint8_t* row =
            reinterpret_cast<uint8_t*>(d.baseAddr) +
            static_cast<ptrdiff_t>(p->dstRect.top + y - p->srcRect.top - d.bounds.top) * dstRowBytes;
        for (int32_t x = p->srcRect.left; x < p->srcRect.right; ++x) {
            // In 2vuy each pixel has two bytes and the luma is the second, so pixel 3 reads byte 7
            // of its row. The chroma is ignored and the result is an opaque grey.
            const uint8_t luma = src[static_cast<ptrdiff_t>(y) * g->transferRowBytes + 2 * x + 1];
            uint8_t* px = row + 4 * (p->dstRect.left + x - p->srcRect.left - d.bounds.left);
            px[0] = 0xFF;
            px[1] = px[2] = px[3] = luma;
        }
    }
    return kErrNone;
}

// --- Queue codec ----------------------------------------------------------------------------------------

// Completes the oldest queued frame of g; false when there was none.
// Completes the oldest queued frame: drawn (0x3), or dropped undrawn (0x43) as a queueing codec drops a
// late frame.
bool CompleteOne(TestCodecGlobals* g, bool drop = false) {
    QueuedFrame f;
    {
        // The lock is held only to take the frame off. Drawing and completing run without it,
        // since a completion can lead back into this codec, where FlushQueue locks the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> hold(g->lock);
        if (g->queue.empty()) return false;
        f = std::move(g->queue.front());
        g->queue.pop_front();
    }
    if (!drop) CopyRows(f.data.data(), 4 * g->width, 0, g->height, f.srcRect, f.dst, f.dstRect);
    const VYStatus answer = ICMDecompressCompleteS(f.sequence, kErrNone, drop ? 0x43 : 3, &f.completion);
    {
        std::lock_guard<std::mutex> hold(Log().lock);
        Log().completeAnswers.push_back(answer);
    }
    if (answer == kErrCodecFlushRequested) {
        // The flag is raised before the flush starts, so that frames arriving meanwhile are
        // already refused. The inner scope must end first, because a flush that reaches FlushQueue
        // takes g->lock again.
        if (f.callerFlags & kCodecCallerFlushOnDemand) {
            std::lock_guard<std::mutex> hold(g->lock);
            g->flushPending = true;
        }
        CDSequenceFlush(f.sequence);
    }
    return true;
}

void FlushQueue(TestCodecGlobals* g) {
    std::deque<QueuedFrame> frames;
    {
        // Swapping empties the queue in one step and lets the frames be completed unlocked, with
        // an error and without being drawn. These answers are not added to completeAnswers.
        std::lock_guard<std::mutex> hold(g->lock);
        frames.swap(g->queue);
    }
    for (QueuedFrame& f : frames)
        ICMDecompressComplete(f.sequence, -1, 0x103, &f.completion);
}

void WorkerMain(TestCodecGlobals* g) {
    std::unique_lock<std::mutex> hold(g->lock);
    for (;;) {
        // The predicate covers spurious wakeups and frames queued before the wait began. On stop
        // the remaining frames are left for TestClose to flush.
        g->wake.wait(hold, [&] { return g->stop || !g->queue.empty(); });
        if (g->stop) return;
        // CompleteOne takes the lock itself, so it must be free here. The frame stays queued
        // during the sleep; if a test completes or flushes it meanwhile, CompleteOne finds nothing
        // and the loop waits again.
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(g->workerMicros));
        CompleteOne(g);
        hold.lock();
    }
}

VYStatus QueueBand(TestCodecGlobals* g, CodecDecompressParams* p) {
    {
        std::lock_guard<std::mutex> hold(g->lock);
        // After an on-demand flush, a frame without the acknowledging flag is counted, completed
        // as disabled and refused. The first frame that carries the flag clears the state and is
        // handled normally, as are those after it.
        if (g->flushPending) {
            if (!(p->callerFlags & kCodecCallerFlushAcknowledged)) {
                std::lock_guard<std::mutex> log(Log().lock);
                ++Log().refusedWithDisabled;
            } else {
                g->flushPending = false;
            }
        }
        if (g->flushPending) {
            ICMDecompressCompleteS(p->sequenceID, kErrCodecDisabled, 0x107, &p->completionProcRecord);
            return kErrCodecDisabled;
        }
    }
    const int32_t size = 4 * g->width * g->height;
    if (p->bufferSize > 0 && p->bufferSize < size) return kErrCodecBadData;
    // Without a time or a completion procedure there is nothing to wait for, so the frame is drawn
    // and completed within this call.
    if (p->frameTime == nullptr || p->completionProcRecord.completionProc == nullptr) {
        if (VYStatus err = CopyRows(reinterpret_cast<uint8_t*>(p->data), 4 * g->width, 0, g->height, p->srcRect,
                                 p->dstPixMap, p->dstRect))
            return err;
        ICMDecompressCompleteS(p->sequenceID, kErrNone, 3, &p->completionProcRecord);
        return kErrNone;
    }
    QueuedFrame f;
    f.sequence = p->sequenceID;
    f.completion = p->completionProcRecord;
    // The bytes are copied because the frame outlives this call. For 320 x 240 that is 4 x 320 x
    // 240 = 307200 bytes.
    f.data.assign(reinterpret_cast<uint8_t*>(p->data), reinterpret_cast<uint8_t*>(p->data) + size);
    f.dst = p->dstPixMap;
    f.srcRect = p->srcRect;
    f.dstRect = p->dstRect;
    f.callerFlags = p->callerFlags;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->queue.push_back(std::move(f));
    }
    // Notified after the lock is released, so the worker does not wake only to block on it.
    // Without a worker this does nothing.
    g->wake.notify_one();
    return kErrNone;
}

// --- The component ---------------------------------------------------------------------------------------

VYStatus TestOpen(TestCodecGlobals*, ComponentInstance self) {
    auto* g = new TestCodecGlobals{};
    SetComponentInstanceStorage(self, g);
    g->self = self;
    // All subtypes share the same entry point, so the instance asks its own component which one it
    // is.
    ComponentDescription cd{};
    GetComponentInfo(self, &cd, nullptr, nullptr, nullptr);
    g->subtype = cd.componentSubType;
    if (g->subtype == kTestQueueSubType) {
        QueueRegistry& r = Queues();
        std::lock_guard<std::mutex> hold(r.lock);
        r.instances.push_back(g);
        // Set before the thread starts, because WorkerMain reads it without a lock. A later
        // TestQueueSetWorker does not affect this instance.
        g->workerMicros = r.workerMicros;
        if (g->workerMicros > 0) g->worker = std::thread(WorkerMain, g);
    }
    return kErrNone;
}

VYStatus TestClose(TestCodecGlobals* g, ComponentInstance) {
    // The storage is null if the open did not get as far as setting it.
    if (g == nullptr) return kErrNone;
    if (g->subtype == kTestQueueSubType) {
        {
            QueueRegistry& r = Queues();
            std::lock_guard<std::mutex> hold(r.lock);
            // Leaving the registry comes first, so that new TestQueue calls no longer find the
            // instance.
            r.instances.erase(std::remove(r.instances.begin(), r.instances.end(), g), r.instances.end());
        }
        {
            std::lock_guard<std::mutex> hold(g->lock);
            // Set under the lock: otherwise the worker could test the predicate just before the
            // change, go to sleep just after the notification and leave join waiting.
            g->stop = true;
        }
        g->wake.notify_all();
        // The worker uses g, so it must have ended before the queue is flushed and g is deleted.
        if (g->worker.joinable()) g->worker.join();
        FlushQueue(g);
    }
    if (g->wanted != nullptr) DisposeHandle(reinterpret_cast<Handle>(g->wanted));
    delete g;
    return kErrNone;
}

VYStatus TestVersion(TestCodecGlobals*) {
    return 0x00010001;
}

VYStatus TestPreDecompress(TestCodecGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    g->width = f.width;
    g->height = f.height;
    CodecCapabilities& c = *p->capabilities;
    c.flags = 0;
    // By default a band is the whole frame; only the bander takes smaller bands, with the sizes
    // the test put in the log object.
    c.bandMin = c.bandInc = f.height;
    c.wantedPixelSize = 32;
    if (g->subtype == kTestBanderSubType) {
        c.bandMin = TestCodecs().banderMin;
        c.bandInc = TestCodecs().banderInc;
    }
    if (g->subtype == kTestQueueSubType) c.flags = kCodecRunsAsync;
    if (g->subtype == kTestLatencySubType) c.flags2 = 0x100;
    if (g->subtype == kTestYUVSourceSubType) {
        c.wantedPixelSize = 0;
        // Made at the first call and reused by later ones. The handle is cleared and has room for
        // two entries, so the second stays 0 and ends the list.
        if (g->wanted == nullptr) {
            g->wanted = reinterpret_cast<OSType**>(NewHandleClear(2 * sizeof(OSType)));
            (*g->wanted)[0] = FourCC("2vuy");
        }
        p->wantedDestinationPixelTypes = g->wanted;
    }
    if (g->subtype == kTestYUVTransferSubType) {
        ImageSequence before = 0, after = 0;
        // The neighbours are looked up before the log is locked, so the lock is not held across
        // calls to the manager. A lookup that sets nothing leaves 0.
        ICMSequenceGetChainMember(p->sequenceID, &before, kVYChainUpstream);
        ICMSequenceGetChainMember(p->sequenceID, &after, kVYChainDownstream);
        std::lock_guard<std::mutex> hold(Log().lock);
        Log().transferSequence = p->sequenceID;
        Log().transferMemberBefore = before;
        Log().transferMemberAfter = after;
    }
    std::lock_guard<std::mutex> hold(Log().lock);
    ++Log().preDecompressCalls;
    return kErrNone;
}

VYStatus TestBandDecompress(TestCodecGlobals* g, CodecDecompressParams* p) {
    // Recorded before decoding, so bands that are refused or fail appear too, and before the
    // copier advances p->data.
    Record(g, p);
    switch (g->subtype) {
        case kTestYUVSourceSubType:
            return YUVSourceBand(g, p);
        case kTestYUVTransferSubType:
            return TransferBand(g, p);
        case kTestQueueSubType:
            return QueueBand(g, p);
        // The copier, the bander and the latency codec differ only in what they report, not in how
        // they draw.
        default:
            return CopierBand(g, p);
    }
}

VYStatus TestBusy(TestCodecGlobals* g, ImageSequence) {
    // The result is an answer, not an error: 1 while frames wait in the queue, otherwise 0.
    if (g->subtype != kTestQueueSubType) return 0;
    std::lock_guard<std::mutex> hold(g->lock);
    return g->queue.empty() ? 0 : 1;
}

VYStatus TestFlush(TestCodecGlobals* g) {
    {
        std::lock_guard<std::mutex> hold(Log().lock);
        ++Log().flushCalls;
    }
    // The other subtypes keep no frames, so for them a flush is only counted.
    if (g->subtype == kTestQueueSubType) FlushQueue(g);
    return kErrNone;
}

VYStatus TestDisposeMemory(TestCodecGlobals* g, Ptr data) {
    // Only the transfer codec hands out buffers, so the others answer as if they did not implement
    // the call. The counter pairs with TestNewImageBufferMemory: a balance of 0 means every buffer
    // was returned.
    if (g->subtype != kTestYUVTransferSubType) return kErrBadComponentSelector;
    DisposePtr(data);
    std::lock_guard<std::mutex> hold(Log().lock);
    --Log().liveTransferBuffers;
    return kErrNone;
}

VYStatus TestNewImageBufferMemory(TestCodecGlobals* g, CodecDecompressParams* p, int32_t,
                                         ICMMemoryDisposedProcPtr, void*) {
    if (g->subtype != kTestYUVTransferSubType) return kErrBadComponentSelector;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // Rounds the 2-byte pixels up to a multiple of 16: a width of 45 needs 90 bytes and gets 96.
    const int32_t rowBytes = (2 * f.width + 15) & ~15;
    Ptr block = NewPtrClear(static_cast<Size>(rowBytes) * f.height);
    if (block == nullptr) return kErrMemFull;
    p->dstPixMap.baseAddr = block;
    VYSetPixMapPtrRowBytes(&p->dstPixMap, rowBytes);
    // TransferBand reads the buffer with this row size, which can be wider than 2 x width.
    g->transferRowBytes = rowBytes;
    std::lock_guard<std::mutex> hold(Log().lock);
    ++Log().liveTransferBuffers;
    return kErrNone;
}

VYStatus TestSourceChanged(TestCodecGlobals*, uint32_t major, uint32_t minor, CDSequenceDataSourcePtr,
                                  int32_t* flagsOut) {
    if (flagsOut != nullptr) *flagsOut = 0;
    std::lock_guard<std::mutex> hold(Log().lock);
    ++Log().sourceChangedCalls;
    // Only the low 16 bits are kept, so a seed of 0x12345 is logged as 0x2345.
    Log().lastChangedMajor = static_cast<uint16_t>(major);
    Log().lastChangedMinor = static_cast<uint16_t>(minor);
    return kErrNone;
}

// The point comes back as one number (h + 1000 v) and the flags are noted.
VYStatus TestHitTestDataWithFlags(TestCodecGlobals*, ImageDescriptionHandle, void*, Size, Point where,
                                         int32_t* hit, int32_t hitFlags) {
    *hit = where.h + 1000 * where.v;
    std::lock_guard<std::mutex> hold(Log().lock);
    Log().lastHitFlags = hitFlags;
    return kErrNone;
}

VYStatus TestGetCodecInfo(TestCodecGlobals* g, CodecInfo* info) {
    if (g->subtype != kTestLatencySubType || info == nullptr) return kErrBadComponentSelector;
    *info = CodecInfo{};
    // The fields are written big-endian at their byte offsets; all the rest of the record stays
    // zero.
    StoreBE32(info->bytes + kCodecInfoFormatFlags, kCodecInfoSequenceSensitive);
    StoreBE16(info->bytes + kCodecInfoDecompressPipelineLatency,
              static_cast<uint16_t>(kTestLatencyMilliseconds));
    return kErrNone;
}

constexpr SelectorEntry kTestSelectors[] = {
    ROW(ComponentVersion, TestVersion),
    CANDO,
    ROW(ComponentClose, TestClose),
    ROW(ComponentOpen, TestOpen),
    ROW(ImageCodecGetCodecInfo, TestGetCodecInfo),
    ROW(ImageCodecPreDecompress, TestPreDecompress),
    ROW(ImageCodecBandDecompress, TestBandDecompress),
    ROW(ImageCodecBusy, TestBusy),
    ROW(ImageCodecFlush, TestFlush),
    ROW(ImageCodecDisposeMemory, TestDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, TestNewImageBufferMemory),
    ROW(ImageCodecSourceChanged, TestSourceChanged),
    ROW(ImageCodecHitTestDataWithFlags, TestHitTestDataWithFlags),
};
constexpr SelectorRange kTestRanges[] = {{0x43, kSelectorRefuse}};
constexpr SelectorTable kTestTable{kTestSelectors, 4, kTestRanges};

VYStatus TestCodecDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTestTable>(params, storage);
}

struct Registered {
    Component copier, bander, yuvSource, yuvTransfer, queue, latency;
};

// The registration of the test decompressors: made at the first use, undone by the last
// RegisteredTestDecompressors to go (so a later test of the same process finds them no more).
std::mutex& RegistrationLock() {
    static std::mutex lock;
    return lock;
}
Registered* gRegistered = nullptr;
// Number of live RegisteredTestDecompressors, guarded by RegistrationLock like the pointer above.
int gScopes = 0;

Registered& Components() {
    std::lock_guard<std::mutex> hold(RegistrationLock());
    // Also true after the last scope has ended, so the next use registers a fresh set and
    // component references from before must not be reused.
    if (gRegistered == nullptr) {
        VYHostInitialize();
        auto* reg = new Registered{};
        auto add = [](OSType subtype, const char* name) {
            ComponentRegistration c{{kImageDecompressorComponentType, subtype, kTestCodecManufacturer, 0, 0},
                                    TestCodecDispatch,
                                    name,
                                    nullptr,
                                    0x00010001};
            return RegisterComponentWithEntry(c);
        };
        reg->copier = add(kTestCopierSubType, "Test copier");
        reg->bander = add(kTestBanderSubType, "Test bander");
        reg->yuvSource = add(kTestYUVSourceSubType, "Test 2vuy source");
        reg->yuvTransfer = add(kTestYUVTransferSubType, "Test 2vuy transfer");
        reg->queue = add(kTestQueueSubType, "Test queue");
        reg->latency = add(kTestLatencySubType, "Test latency");
        gRegistered = reg;
    }
    return *gRegistered;
}

}  // namespace

std::vector<TestBandCall> TestCodecLog::Bands() {
    std::lock_guard<std::mutex> hold(lock);
    return bands;
}

void TestCodecLog::Clear() {
    std::lock_guard<std::mutex> hold(lock);
    bands.clear();
    // Only the journal part is reset. The bander's band sizes, the live buffer count, the last
    // seeds and the transfer sequence fields keep their values between tests.
    preDecompressCalls = flushCalls = sourceChangedCalls = 0;
    completeAnswers.clear();
    refusedWithDisabled = 0;
}

TestCodecLog& TestCodecs() {
    // Called for its side effect: reaching the log this way makes sure the components are
    // registered.
    Components();
    return Log();
}

Component TestCodec(OSType subtype) {
    Registered& r = Components();
    switch (subtype) {
        case kTestCopierSubType:
            return r.copier;
        case kTestBanderSubType:
            return r.bander;
        case kTestYUVSourceSubType:
            return r.yuvSource;
        case kTestYUVTransferSubType:
            return r.yuvTransfer;
        case kTestQueueSubType:
            return r.queue;
        case kTestLatencySubType:
            return r.latency;
        default:
            return nullptr;
    }
}

RegisteredTestDecompressors::RegisteredTestDecompressors() {
    // Runs before the lock is taken, since Components locks the same non-recursive mutex.
    Components();
    std::lock_guard<std::mutex> hold(RegistrationLock());
    ++gScopes;
}

RegisteredTestDecompressors::~RegisteredTestDecompressors() {
    std::lock_guard<std::mutex> hold(RegistrationLock());
    // Components registered by a mere TestCodec or TestCodecs call have no scope of their own;
    // they stay until a scope object comes and goes.
    if (--gScopes > 0 || gRegistered == nullptr) return;
    for (Component c : {gRegistered->copier, gRegistered->bander, gRegistered->yuvSource, gRegistered->yuvTransfer,
                        gRegistered->queue, gRegistered->latency})
        if (c != nullptr) UnregisterComponent(c);
    delete gRegistered;
    gRegistered = nullptr;
}

int TestQueueComplete(int count) {
    return TestQueueFinish(count, false);
}

int TestQueueDrop(int count) {
    return TestQueueFinish(count, true);
}

int TestQueueFinish(int count, bool drop) {
    int done = 0;
    // Searches again from the first instance for each frame. With two frames in the first opened
    // and one in the second, a count of 3 completes first, first, second. The result is below
    // count when the queues run dry.
    while (done < count) {
        TestCodecGlobals* g = nullptr;
        {
            QueueRegistry& r = Queues();
            std::lock_guard<std::mutex> hold(r.lock);
            for (TestCodecGlobals* i : r.instances) {
                std::lock_guard<std::mutex> q(i->lock);
                if (!i->queue.empty()) {
                    g = i;
                    break;
                }
            }
        }
        // Both locks are released by now, as CompleteOne takes the instance lock itself.
        if (g == nullptr || !CompleteOne(g, drop)) break;
        ++done;
    }
    return done;
}

int TestQueueWaiting() {
    QueueRegistry& r = Queues();
    std::lock_guard<std::mutex> hold(r.lock);
    int n = 0;
    for (TestCodecGlobals* i : r.instances) {
        std::lock_guard<std::mutex> q(i->lock);
        // A frame being completed has already left its queue and is not counted.
        n += static_cast<int>(i->queue.size());
    }
    return n;
}

void TestQueueSetWorker(int64_t micros) {
    QueueRegistry& r = Queues();
    std::lock_guard<std::mutex> hold(r.lock);
    r.workerMicros = micros;
}

}  // namespace vistrel::test
