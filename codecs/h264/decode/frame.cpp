#include "codecs/h264/decode/frame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <new>

#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/threads.h"
#include "host/core/status.h"

namespace h264 {

namespace {

constexpr int32_t kLargestSide = 8192;  // as the pixel description's

void ResetComplexity(Frame* f) {
    f->complexity.Reset();
    f->complexityOptions.Reset();
}

void SetTag(Frame* f, uint8_t tag) {
    f->allocationTag = tag;
    f->pixels.allocationTag = tag;
}

// The row waits of the process, in a few signals chosen by the frame waited for, so that a
// publication wakes only the threads waiting for rows of its own frame that it now gives them.
// A waiter counts itself in its signal before it looks at the count (both sequentially
// consistent), so that either it sees the new count or the publisher sees it; then, under the
// signal's mutex, it notes the frame and the rows it needs before it sleeps, and the publisher,
// under the same mutex, wakes the signal's waiters when one of them now has its rows. Waiters
// beyond the notes' room are woken by every publication to their signal.
struct RowSignal {
    static constexpr uint32_t kNotes = 8;
    struct Note {
        const Frame* frame;
        uint32_t rows;
    };
    Mutex* mutex = MutexNew();
    Condv* condv = CondvNew();
    std::atomic<uint32_t> waiters{0};
    // Under mutex.
    Note notes[kNotes] = {};
    uint32_t noteCount = 0;
    uint32_t unnoted = 0;
};

constexpr uint32_t kRowSignals = 16;

RowSignal& Rows(const Frame* f) {
    static RowSignal* signals = new RowSignal[kRowSignals];  // never destroyed: waits may run at exit
    // Frame records are large blocks: the bits above the block's alignment tell them apart.
    const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f)) >> 6;
    return signals[(key * 0x9E3779B97F4A7C15ull) >> 60];
}

}  // namespace

int NewFrame(Frame** out, int32_t width, int32_t height, int32_t kind, uint32_t threadCount,
             DescriptorAllocator* allocator) {
    *out = nullptr;
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide || kind < 0 || kind > 4)
        return kErrParam;
    const uint32_t width16 = (static_cast<uint32_t>(width) + 15) & ~15u;
    const uint32_t height16 = (static_cast<uint32_t>(height) + 15) & ~15u;
    void* block = jvtNewPtrVectorAligned(sizeof(Frame));
    if (block == nullptr) return kErrMemFull;
    std::memset(block, 0, sizeof(Frame));
    Frame* f = static_cast<Frame*>(block);
    f->longTermFrameIdx = -1;
    if (kind == 2) {
        f->pixelLess = 1;
        ResetComplexity(f);
        *out = f;
        return 0;
    }
    int status = ConstructFramePixels(width, height, &f->pixels, kind);
    if (status == 0) status = f->motionVectorCache.New(width16, height16, threadCount, kind, allocator);
    if (status == 0 && kind == 0) {
        const uint32_t rows = height16 / 16, columns = width16 / 16;
        status = f->motionInfo.Initialize(width16, height16);
        if (status == 0) status = f->motionAnalysis.Initialize(width16, height16);
        if (status == 0) status = f->visualActivity.Initialize(rows, columns, 0);
        if (status == 0) status = f->flatness.Initialize(rows, columns);
        std::memset(f->pictureStatus, 0, sizeof f->pictureStatus);
    }
    if (status != 0) {
        DisposeFrame(f);
        return status;
    }
    ResetComplexity(f);
    for (void*& b : f->auxBuffers)
        b = nullptr;
    *out = f;
    return 0;
}

void DisposeFrame(Frame* f) {
    if (f == nullptr) return;
    if (!f->pixelLess) {
        DestroyFramePixels(&f->pixels);
        f->motionVectorCache.Dispose();
    }
    f->visualActivity.Cleanup();
    f->motionInfo.CleanUp();
    f->motionAnalysis.CleanUp();
    std::memset(&f->sampleID, 0, offsetof(Frame, auxBuffers) - offsetof(Frame, sampleID));
    f->flatness.Cleanup();
    for (void*& b : f->auxBuffers) {
        if (b != nullptr) jvtDisposePTR(b);
        b = nullptr;
    }
    jvtDisposePTRVectorAligned(f);
}

void FramePublishFilteredRows(Frame* f, uint32_t rows) {
    if (f == nullptr) return;
    std::atomic_ref<uint32_t> count(f->filteredRows);
    if (rows <= count.load(std::memory_order_relaxed)) return;
    count.store(rows, std::memory_order_seq_cst);
    RowSignal& s = Rows(f);
    if (s.waiters.load(std::memory_order_seq_cst) == 0 || s.mutex == nullptr || s.condv == nullptr) return;
    MutexLock(s.mutex);
    bool wake = s.unnoted > 0;
    for (uint32_t i = 0; i < s.noteCount && !wake; ++i)
        wake = s.notes[i].frame == f && s.notes[i].rows <= rows;
    if (wake) CondvBroadcast(s.condv);
    MutexUnlock(s.mutex);
}

bool FrameWaitForFilteredRows(const Frame* f, uint32_t rows, uint32_t microseconds) {
    if (FrameFilteredRows(f) >= rows) return true;
    std::atomic_ref<uint32_t> count(const_cast<uint32_t&>(f->filteredRows));
    RowSignal& s = Rows(f);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    s.waiters.fetch_add(1, std::memory_order_seq_cst);
    bool reached = false;
    if (s.mutex != nullptr && s.condv != nullptr) {
        MutexLock(s.mutex);
        const bool noted = s.noteCount < RowSignal::kNotes;
        if (noted)
            s.notes[s.noteCount++] = {f, rows};
        else
            ++s.unnoted;
        for (;;) {
            if (count.load(std::memory_order_seq_cst) >= rows) {
                reached = true;
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) break;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            CondvWaitFor(s.condv, s.mutex, static_cast<uint32_t>(std::max<int64_t>(left, 1)));
        }
        if (noted) {
            // This waiter's note (another may have moved it down as it left).
            for (uint32_t i = 0; i < s.noteCount; ++i) {
                if (s.notes[i].frame != f || s.notes[i].rows != rows) continue;
                s.notes[i] = s.notes[--s.noteCount];
                break;
            }
        } else {
            --s.unnoted;
        }
        MutexUnlock(s.mutex);
    }
    s.waiters.fetch_sub(1, std::memory_order_seq_cst);
    return reached || FrameFilteredRows(f) >= rows;
}

void FrameAwaitFinalRowSlow(const Frame* f, uint32_t row, uint32_t extra) {
    const uint32_t height = static_cast<uint32_t>(std::max(f->pixels.height, 0)) / 16;
    const uint32_t need = std::min(row + extra, height);
    // The picture's thread always ends it (publishing its whole height): each wait is woken by a
    // publication and bounded; after a minute in all the reader goes on with what is there.
    for (int i = 0; i < 1200; ++i) {
        if (FrameFilteredRows(f) >= need || !FrameDecodesOnFrameThread(f)) return;
        FrameWaitForFilteredRows(f, need, 50000);
    }
}

void FrameMarkAsFree(Frame* f) {
    FrameClearFilteredRows(f);
    FrameTypeRecord type{};
    type.PopulateFrameTypeRecord(2, 0, 2);
    f->sliceType = static_cast<uint8_t>(type.sliceType);
    f->idrFlag = type.idrFlag;
    f->idrFlag2 = type.idrFlag2;
    f->referenceFlag = type.referenceFlag;
    f->baseLayerFlag = type.baseLayerFlag;
    f->frameType0 = 0;
    f->frameType2 = type.marking[1];
    f->directSpatialMvPred = type.marking[2];
    f->rateControlByte = type.marking[3];
    f->packedCounts = type.packedCounts;
    f->kind16or17 = type.kind16or17;
    f->lookAhead = FrameTypeLayerClass(type.kind);

    f->longTermFlag = 0;
    f->referenceFlag = 0;
    f->reconstructed = 0;
    f->outputDone = 0;
    f->hold = 0;
    f->inBuffer = 0;
    std::memset(f->pictureStatus, 0, sizeof f->pictureStatus);
    if (!f->pixelLess) {
        for (InterpolationCache* cache : f->pixels.caches)
            if (cache != nullptr) cache->Invalidate();
        f->motionVectorCache.Invalidate();
    }
    std::memset(f->unsetMarks, 0xFF, sizeof f->unsetMarks);
    // The scene and analysis values belong to the picture that was released.
    f->sceneCut = 0;
    f->sceneMeasure = 0;
    f->textureLevel = 0;
    f->correlation = 0.0f;
    f->motionReuse = 0;
    f->activityValue = 0;
    f->activityRatio = 0.0f;
    ResetComplexity(f);
}

// ---- The pool ---------------------------------------------------------------------------

int FreeFrameList::New(uint32_t count, int32_t w, int32_t h, int32_t k, uint32_t threads, uint8_t tag,
                       DescriptorAllocator* owner) {
    allocator = owner;
    width = w;
    height = h;
    kind = k;
    threadCount = threads;
    freeCount = frameCount = emptyEntries = 0;
    requested = count;
    freeStack = frames = nullptr;
    if (count > kMaxFrames) return kErrParam;
    freeStack = static_cast<Frame**>(jvtNewPtrClear(kMaxFrames * sizeof(Frame*)));
    frames = static_cast<Frame**>(jvtNewPtrClear(kMaxFrames * sizeof(Frame*)));
    if (freeStack == nullptr || frames == nullptr) {
        Dispose();
        return 1;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const int status = More(tag);
        if (status != 0) {
            Dispose();
            return status;
        }
    }
    return 0;
}

int FreeFrameList::More(uint8_t tag) {
    if (frameCount >= kMaxFrames) return -1;
    Frame* f = nullptr;
    const int status = NewFrame(&f, width, height, kind, threadCount, allocator);
    if (status != 0) return status;
    SetTag(f, tag);
    FrameMarkAsFree(f);
    frames[frameCount++] = f;
    freeStack[freeCount++] = f;
    return 0;
}

Frame* FreeFrameList::GetFrame(uint8_t tag) {
    if (freeCount == 0) {
        for (uint32_t i = 0; i < frameCount && freeCount < frameCount; ++i) {
            Frame* f = frames[i];
            if (f == nullptr) {
                ++emptyEntries;
                continue;
            }
            if (f->hold || f->inBuffer || FrameReaders(f) != 0) continue;
            FrameMarkAsFree(f);
            freeStack[freeCount++] = f;
        }
    }
    if (freeCount == 0 && More(tag) != 0) return nullptr;
    Frame* f = freeStack[--freeCount];
    freeStack[freeCount] = nullptr;
    if (!f->pixelLess) {
        f->pixels.lumaOrigin = f->pixels.lumaHome;
        f->pixels.chromaOrigin = f->pixels.chromaHome;
    }
    return f;
}

Frame* FreeFrameList::PeekInFramePtr(uint32_t index) const {
    return index < freeCount ? freeStack[index] : nullptr;
}

void FreeFrameList::Dispose() {
    if (frames != nullptr)
        for (uint32_t i = 0; i < frameCount; ++i)
            DisposeFrame(frames[i]);
    jvtDisposePTR(frames);
    jvtDisposePTR(freeStack);
    frames = freeStack = nullptr;
    frameCount = freeCount = 0;
}

}  // namespace h264
