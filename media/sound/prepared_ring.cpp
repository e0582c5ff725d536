#include "media/sound/prepared_ring.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/threads/threads.h"

namespace {

constexpr uint64_t kMaxBytes = 0x7FFFFFFF;
constexpr size_t kAreaSlack = 16;

struct PAQBuffer {
    double start;  // output sample time of the first written frame
    double step;   // output time per frame
    PAQBuffer* next;
    PAQBuffer* previous;
    // The buffer the reader moves to when it has finished this one. Set (release) by the
    // writer when it closes the successor, cleared (release) by the reader when it moves
    // on; a buffer whose link is set belongs to the reader.
    std::atomic<PAQBuffer*> published;
    UInt32 frames;  // written and not yet taken by the reader
    Boolean silent;
    Boolean reverse;
    UInt8** areas;  // one per channel
};

size_t RoundUp16(size_t n) {
    return (n + 15) & ~size_t{15};
}

}  // namespace

struct PAQRing {
    UInt32 bufferCount;
    UInt32 framesPerBuffer;
    UInt32 bytesPerFrame;
    UInt32 channels;
    PAQBuffer* first;
};

struct PAQRecord {
    UInt32 channels;
    // Geometry and direction change only in a re-layout, while the reader is out; the
    // reader still reads them outside its busy window (for the silence it fills in), so
    // they are atomics.
    std::atomic<UInt32> bytesPerFrame;
    UInt32 framesPerBuffer;
    UInt32 capacity;
    std::atomic<SInt32> occupancy{0};
    UInt32 bufferCount;
    PAQRing* ring;
    std::atomic<double> direction;
    AudioBufferList* list;

    PAQBuffer* readBuffer;
    std::atomic<SInt32> readerBusy{0};
    SInt32 readExhausted;  // reader's own
    UInt32 readPosition;   // frames taken from the read buffer

    PAQBuffer* writeBuffer;
    std::atomic<SInt32> writerBusy{0};
    SInt32 writeBlocked;  // writer's own

    std::atomic<SInt32> flushing{0};
    std::atomic<SInt32> keepEarly{0};
};

PAQRing* CreateRingBuffer(UInt32 bufferCount, UInt32 framesPerBuffer, UInt32 bytesPerFrame, UInt32 channels) {
    // Buffers of no frames could never take audio: a writer would loop on them.
    if (bufferCount < 1 || channels < 1 || channels > kPAQMaxChannels || bytesPerFrame == 0 ||
        framesPerBuffer == 0)
        return nullptr;
    const uint64_t samples = uint64_t{framesPerBuffer} * bytesPerFrame;
    if (samples > kMaxBytes) return nullptr;
    const uint64_t area = RoundUp16(samples + kAreaSlack);
    const uint64_t areas = area * channels;
    if (areas > kMaxBytes) return nullptr;
    const uint64_t record = RoundUp16(sizeof(PAQBuffer) + sizeof(UInt8*) * uint64_t{channels});
    const uint64_t perBuffer = record + areas;
    if (perBuffer > kMaxBytes / bufferCount) return nullptr;
    const uint64_t total = RoundUp16(sizeof(PAQRing)) + perBuffer * bufferCount;
    auto* block = static_cast<UInt8*>(std::aligned_alloc(16, RoundUp16(total)));
    if (block == nullptr) return nullptr;
    auto* ring = new (block) PAQRing{bufferCount, framesPerBuffer, bytesPerFrame, channels, nullptr};
    UInt8* records = block + RoundUp16(sizeof(PAQRing));
    UInt8* samplesBase = records + record * bufferCount;
    auto bufferAt = [&](UInt32 i) { return reinterpret_cast<PAQBuffer*>(records + record * i); };
    for (UInt32 i = 0; i < bufferCount; ++i) {
        auto* b = new (bufferAt(i)) PAQBuffer{};
        b->published.store(nullptr, std::memory_order_relaxed);
        b->areas = reinterpret_cast<UInt8**>(reinterpret_cast<UInt8*>(b) + sizeof(PAQBuffer));
        for (UInt32 c = 0; c < channels; ++c)
            b->areas[c] = samplesBase + areas * i + area * c;
    }
    for (UInt32 i = 0; i < bufferCount; ++i) {
        bufferAt(i)->next = bufferAt((i + 1) % bufferCount);
        bufferAt(i)->previous = bufferAt((i + bufferCount - 1) % bufferCount);
    }
    ring->first = bufferAt(0);
    return ring;
}

void DisposeRingBuffer(PAQRing* ring) {
    if (ring == nullptr) return;
    PAQBuffer* b = ring->first;
    for (UInt32 i = 0; i < ring->bufferCount; ++i) {
        PAQBuffer* next = b->next;
        b->~PAQBuffer();
        b = next;
    }
    ring->~PAQRing();
    std::free(ring);
}

namespace {

// Read and write buffer on the last record, both sides waiting for the first write.
void ResetState(PAQ q) {
    PAQBuffer* b = q->ring->first;
    for (UInt32 i = 0; i < q->bufferCount; ++i, b = b->next) {
        b->frames = 0;
        b->silent = false;
        b->published.store(nullptr, std::memory_order_relaxed);
    }
    q->readBuffer = q->ring->first->previous;
    q->writeBuffer = q->readBuffer;
    q->readPosition = 0;
    q->readExhausted = 1;
    q->writeBlocked = 1;
    q->occupancy.store(0, std::memory_order_relaxed);
}

void TakeRing(PAQ q, PAQRing* ring) {
    q->ring = ring;
    q->bufferCount = ring->bufferCount;
    q->framesPerBuffer = ring->framesPerBuffer;
    q->bytesPerFrame = ring->bytesPerFrame;
    q->capacity = ring->bufferCount * ring->framesPerBuffer;
}

void Close(PAQBuffer* b) {
    b->previous->published.store(b, std::memory_order_release);
}

void Advance(PAQ q) {
    PAQBuffer* n = q->writeBuffer->next;
    if (n->published.load(std::memory_order_acquire) != nullptr) {
        q->writeBlocked = 1;
    } else {
        q->writeBuffer = n;
        q->writeBlocked = 0;
    }
}

// Waits for the reader to leave after flushing was set: two attempts of three yields and
// a 5 ms sleep each.
bool WaitForReader(PAQ q) {
    if (q->readerBusy.load(std::memory_order_seq_cst) == 0) return true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (int i = 0; i < 3; ++i) {
            sched_yield();
            if (q->readerBusy.load(std::memory_order_seq_cst) == 0) return true;
        }
        VYMLYieldCPUTime(5);
        if (q->readerBusy.load(std::memory_order_seq_cst) == 0) return true;
    }
    return false;
}

// Zeroes `n` frames at `offset` in every destination buffer, as far as each holds them.
void ZeroDestination(AudioBufferList* dst, UInt32 offset, UInt32 n, UInt32 bpf) {
    for (UInt32 i = 0; i < dst->mNumberBuffers; ++i) {
        SonorelBuffer& b = dst->mBuffers[i];
        const uint64_t from = uint64_t{offset} * bpf;
        if (b.mData == nullptr || from >= b.mDataByteSize) continue;
        const uint64_t bytes = std::min<uint64_t>(uint64_t{n} * bpf, b.mDataByteSize - from);
        std::memset(static_cast<UInt8*>(b.mData) + from, 0, bytes);
    }
}

// Frames of a destination buffer that fit from `offset` on, at most `n`.
UInt32 FitFrames(const SonorelBuffer& b, UInt32 offset, UInt32 n, UInt32 bpf) {
    const uint64_t from = uint64_t{offset} * bpf;
    if (b.mData == nullptr || from >= b.mDataByteSize) return 0;
    return static_cast<UInt32>(std::min<uint64_t>(n, (b.mDataByteSize - from) / bpf));
}

// Whether each of the first `channels` destination buffers holds `frames` frames.
bool FitsWhole(const AudioBufferList* dst, UInt32 channels, uint64_t frames, UInt32 bpf) {
    for (UInt32 c = 0; c < channels; ++c)
        if (dst->mBuffers[c].mData == nullptr || dst->mBuffers[c].mDataByteSize < frames * bpf) return false;
    return true;
}

void CopyReversed(UInt8* dst, const UInt8* srcEnd, UInt32 n, UInt32 bpf) {
    // srcEnd is one frame past the first frame to deliver; frames go out backwards.
    if (bpf == 4) {
        for (UInt32 i = 0; i < n; ++i)
            std::memcpy(dst + 4 * i, srcEnd - 4 * (i + 1), 4);
    } else if (bpf == 2) {
        for (UInt32 i = 0; i < n; ++i)
            std::memcpy(dst + 2 * i, srcEnd - 2 * (i + 1), 2);
    } else {
        for (UInt32 i = 0; i < n; ++i)
            std::memcpy(dst + size_t{bpf} * i, srcEnd - size_t{bpf} * (i + 1), bpf);
    }
}

// Moves the reader past a finished buffer, or marks it exhausted.
void MoveOn(PAQ q) {
    PAQBuffer* r = q->readBuffer;
    PAQBuffer* s = r->published.load(std::memory_order_acquire);
    if (s == nullptr) {
        q->readExhausted = 1;
        return;
    }
    r->published.store(nullptr, std::memory_order_release);
    q->readBuffer = s;
    q->readPosition = 0;
    q->readExhausted = 0;
}

// The usual read, with the reader busy: forward at the queue's own pace into destinations that
// hold the whole request, lined up exactly with decoded frames, so whole runs are copied buffer
// by buffer from `offset` on. Stops at the first buffer that does not line up (silent, reverse,
// another time) or when the queue runs dry. Returns the frames delivered; `t` moves past them.
UInt32 CopyLinedUp(PAQ q, AudioBufferList* dst, UInt32 shared, UInt32 offset, UInt32 wanted, double& t,
                   UInt32 bpf) {
    UInt32 delivered = 0;
    // Stereo, the usual case: both destinations held in locals across the copies.
    UInt8* const left = shared == 2 ? static_cast<UInt8*>(dst->mBuffers[0].mData) : nullptr;
    UInt8* const right = shared == 2 ? static_cast<UInt8*>(dst->mBuffers[1].mData) : nullptr;
    while (delivered < wanted) {
        if (q->readExhausted) {
            MoveOn(q);
            if (q->readExhausted) break;
        }
        PAQBuffer* r = q->readBuffer;
        if (r->silent || r->reverse || r->start + q->readPosition * r->step != t) break;
        const UInt32 n = std::min(r->frames, wanted - delivered);
        const size_t from = size_t{q->readPosition} * bpf, to = size_t{offset + delivered} * bpf,
                     bytes = size_t{n} * bpf;
        if (left != nullptr) {
            std::memcpy(left + to, r->areas[0] + from, bytes);
            std::memcpy(right + to, r->areas[1] + from, bytes);
        } else {
            for (UInt32 c = 0; c < shared; ++c)
                std::memcpy(static_cast<UInt8*>(dst->mBuffers[c].mData) + to, r->areas[c] + from, bytes);
        }
        r->frames -= n;
        q->readPosition += n;
        q->occupancy.fetch_sub(static_cast<SInt32>(n), std::memory_order_acq_rel);
        delivered += n;
        t += n;
        if (r->frames == 0) MoveOn(q);
    }
    return delivered;
}

}  // namespace

PAQ PAQCreate(UInt32 bufferCount, UInt32 channels, UInt32 framesPerBuffer, UInt32 bytesPerFrame) {
    PAQRing* ring = CreateRingBuffer(bufferCount, framesPerBuffer, bytesPerFrame, channels);
    if (ring == nullptr) return nullptr;
    const size_t listBytes = SonorelBufferListSize(channels);
    void* block = std::calloc(1, RoundUp16(sizeof(PAQRecord)) + listBytes);
    if (block == nullptr) {
        DisposeRingBuffer(ring);
        return nullptr;
    }
    auto* q = new (block) PAQRecord{};
    q->channels = channels;
    q->direction = 1.0;
    q->list = reinterpret_cast<AudioBufferList*>(static_cast<UInt8*>(block) + RoundUp16(sizeof(PAQRecord)));
    q->list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
        q->list->mBuffers[c] = SonorelBuffer{1, 0, nullptr};
    TakeRing(q, ring);
    ResetState(q);
    return q;
}

void PAQDispose(PAQ queue) {
    if (queue == nullptr) return;
    DisposeRingBuffer(queue->ring);
    queue->~PAQRecord();
    std::free(queue);
}

void PAQGetOccupancyInfo(PAQ queue, UInt32* occupancy, UInt32* capacity) {
    if (occupancy != nullptr)
        *occupancy = static_cast<UInt32>(queue->occupancy.load(std::memory_order_acquire));
    if (capacity != nullptr) *capacity = queue->capacity;
}

void PAQFlushEarlySamples(PAQ queue, Boolean flush) {
    queue->keepEarly.store(flush ? 0 : 1, std::memory_order_relaxed);
}

double PAQGetDirection(PAQ queue) {
    return queue->direction;
}

AudioBufferList* PAQPrepareForWrite(PAQ q, double startTime, double step, UInt32 writeFlags, UInt32* room) {
    q->writerBusy.store(1, std::memory_order_relaxed);
    const bool reverse = (writeFlags & kPAQWriteReverse) != 0;
    PAQBuffer* w = q->writeBuffer;
    if (!q->writeBlocked && w->frames > 0) {
        // The gap rounds to 0 (rint, halves to even) exactly when it is within half a frame.
        const bool continues = (writeFlags & kPAQWriteNewBuffer) == 0 &&
                               std::fabs(w->start + w->frames * q->direction * w->step - startTime) <= 0.5 &&
                               step == w->step && w->reverse == reverse;
        if (!continues) {
            Close(w);
            Advance(q);
        }
    } else if (q->writeBlocked) {
        Advance(q);
    }
    if (q->writeBlocked) {
        q->writerBusy.store(0, std::memory_order_relaxed);
        if (room != nullptr) *room = 0;
        return nullptr;
    }
    w = q->writeBuffer;
    if (w->frames == 0) {
        w->start = startTime;
        w->step = step;
        w->reverse = reverse;
        w->silent = false;
    }
    const UInt32 space = q->framesPerBuffer - w->frames;
    for (UInt32 c = 0; c < q->channels; ++c) {
        q->list->mBuffers[c].mNumberChannels = 1;
        q->list->mBuffers[c].mDataByteSize = space * q->bytesPerFrame;
        q->list->mBuffers[c].mData = w->areas[c] + size_t{w->frames} * q->bytesPerFrame;
    }
    if (room != nullptr) *room = space;
    return q->list;
}

void PAQWriteComplete(PAQ q, UInt32 frames) {
    PAQBuffer* w = q->writeBuffer;
    if (!q->writeBlocked) {
        // Never more than the room handed out.
        frames = std::min(frames, q->framesPerBuffer - w->frames);
        w->frames += frames;
        q->occupancy.fetch_add(static_cast<SInt32>(frames), std::memory_order_acq_rel);
        if (w->frames == q->framesPerBuffer) {
            Close(w);
            Advance(q);
        }
    }
    q->writerBusy.store(0, std::memory_order_relaxed);
}

Boolean PAQWriteSilence(PAQ q, double startTime, double step, UInt32 writeFlags, UInt32* frames) {
    const UInt32 wanted = *frames;
    UInt32 written = 0;
    double time = startTime;
    while (written < wanted) {
        UInt32 room = 0;
        if (PAQPrepareForWrite(q, time, step, writeFlags, &room) == nullptr) break;
        writeFlags &= ~kPAQWriteNewBuffer;  // only the first buffer is forced anew
        PAQBuffer* w = q->writeBuffer;
        const UInt32 remaining = wanted - written;
        UInt32 n;
        if (w->frames == 0 && remaining >= q->framesPerBuffer) {
            w->silent = true;
            n = q->framesPerBuffer;
        } else {
            n = std::min(room, remaining);
            for (UInt32 c = 0; c < q->channels; ++c)
                std::memset(w->areas[c] + size_t{w->frames} * q->bytesPerFrame, 0,
                            size_t{n} * q->bytesPerFrame);
        }
        PAQWriteComplete(q, n);
        time += step * n * q->direction;
        written += n;
    }
    *frames = written;
    return written == wanted;
}

void PAQFinishPartialBuffer(PAQ q) {
    if (!q->writeBlocked && q->writeBuffer->frames > 0) {
        Close(q->writeBuffer);
        Advance(q);
    }
}

UInt32 PAQReadLinedUp(PAQ q, UInt32 frames, AudioBufferList* dst, double* time, UInt32* occupancy) {
    UInt32 n = 0;
    q->readerBusy.store(1, std::memory_order_seq_cst);
    if (frames > 0 && q->flushing.load(std::memory_order_seq_cst) == 0 &&
        q->direction.load(std::memory_order_relaxed) > 0) {
        const UInt32 bpf = q->bytesPerFrame.load(std::memory_order_relaxed);
        const UInt32 shared = std::min(dst->mNumberBuffers, q->channels);
        if (FitsWhole(dst, shared, frames, bpf)) n = CopyLinedUp(q, dst, shared, 0, frames, *time, bpf);
    }
    if (occupancy != nullptr) *occupancy = static_cast<UInt32>(q->occupancy.load(std::memory_order_acquire));
    q->readerBusy.store(0, std::memory_order_release);
    return n;
}

void PAQReadIntoBufferList(PAQ q, UInt32* frames, AudioBufferList* dst, UInt32 dstOffset, double* time,
                           double rateScalar, Boolean keepShort, UInt32* flagsOut, double* underrunTime) {
    UInt32 flags = 0;
    UInt32 wanted = *frames;
    double t = *time;
    if (wanted == 0) {
        if (flagsOut != nullptr) *flagsOut = kPAQReadAllSilent;
        return;
    }
    if (!(rateScalar > 0.0) || !std::isfinite(rateScalar)) rateScalar = 1.0;
    bool allSilent = true;
    UInt32 offset = dstOffset;
    const UInt32 startBpf = q->bytesPerFrame.load(std::memory_order_relaxed);
    const double startDirection = q->direction.load(std::memory_order_relaxed);
    // Busy first, flushing second; a flush does the opposite, so one of us sees the other. Busy
    // holds for the whole read: a flush or re-layout waits for it to end.
    q->readerBusy.store(1, std::memory_order_seq_cst);
    const bool flushing = q->flushing.load(std::memory_order_seq_cst) != 0;
    // Geometry, direction and the early-frames choice hold while the reader is busy.
    const UInt32 bpf = q->bytesPerFrame.load(std::memory_order_relaxed);
    const double direction = q->direction.load(std::memory_order_relaxed);
    const bool keepEarly = q->keepEarly.load(std::memory_order_relaxed) != 0;
    const UInt32 shared = std::min(dst->mNumberBuffers, q->channels);
    if (!flushing && direction > 0 && rateScalar == 1.0 &&
        FitsWhole(dst, shared, dstOffset + uint64_t{wanted}, bpf)) {
        const UInt32 n = CopyLinedUp(q, dst, shared, offset, wanted, t, bpf);
        if (n > 0) allSilent = false;
        offset += n;
        wanted -= n;
    }
    while (wanted > 0 && !flushing) {
        if (q->readExhausted) {
            MoveOn(q);
            if (q->readExhausted) {
                flags |= kPAQReadUnderrun;
                if (underrunTime != nullptr) *underrunTime = t;
                break;
            }
        }
        PAQBuffer* r = q->readBuffer;
        const double ahead = direction * (t - (r->start + direction * q->readPosition * r->step));
        const double lag = rateScalar == 1.0 ? ahead : ahead / rateScalar;
        const double bound = 2147483647.0;
        const SInt64 d = std::isnan(lag) ? 0 : std::llrint(std::clamp(lag, -bound, bound));
        UInt32 delivered = 0;
        if (d > 0 && !keepEarly) {
            flags |= kPAQReadMisaligned | kPAQReadDropped;
            const UInt32 n = static_cast<UInt32>(std::min<SInt64>(r->frames, d));
            r->frames -= n;
            q->readPosition += n;
            q->occupancy.fetch_sub(static_cast<SInt32>(n), std::memory_order_acq_rel);
        } else if (d < 0) {
            flags |= kPAQReadMisaligned;
            delivered = static_cast<UInt32>(std::min<SInt64>(-d, wanted));
            ZeroDestination(dst, offset, delivered, bpf);
        } else {
            const UInt32 n = std::min(r->frames, wanted);
            if (r->silent) {
                ZeroDestination(dst, offset, n, bpf);
            } else {
                for (UInt32 c = 0; c < shared; ++c) {
                    SonorelBuffer& b = dst->mBuffers[c];
                    const UInt32 fit = FitFrames(b, offset, n, bpf);
                    if (fit == 0) continue;
                    UInt8* out = static_cast<UInt8*>(b.mData) + size_t{offset} * bpf;
                    if (r->reverse) {
                        CopyReversed(out, r->areas[c] + size_t{r->frames} * bpf, fit, bpf);
                    } else {
                        std::memcpy(out, r->areas[c] + size_t{q->readPosition} * bpf, size_t{fit} * bpf);
                    }
                }
                allSilent = false;
            }
            r->frames -= n;
            q->readPosition += n;
            q->occupancy.fetch_sub(static_cast<SInt32>(n), std::memory_order_acq_rel);
            delivered = n;
        }
        offset += delivered;
        t += delivered * rateScalar * direction;
        wanted -= delivered;
        if (r->frames == 0) MoveOn(q);
    }
    q->readerBusy.store(0, std::memory_order_release);
    if (wanted > 0) {
        if (!keepShort) {
            ZeroDestination(dst, offset, wanted, startBpf);
            t += wanted * rateScalar * startDirection;
        } else {
            *frames -= wanted;
        }
    }
    *time = t;
    if (allSilent) flags |= kPAQReadAllSilent;
    if (flagsOut != nullptr) *flagsOut = flags;
}

Boolean PAQFlush(PAQ q) {
    q->flushing.store(1, std::memory_order_seq_cst);
    if (!WaitForReader(q)) return false;
    ResetState(q);
    q->flushing.store(0, std::memory_order_seq_cst);
    return true;
}

Boolean PAQReconfigure(PAQ q, UInt32 bufferCount, UInt32 framesPerBuffer, UInt32 bytesPerFrame,
                       Boolean reverse) {
    q->flushing.store(1, std::memory_order_seq_cst);
    if (!WaitForReader(q)) return false;
    ResetState(q);
    bool ok = true;
    if (bufferCount == q->bufferCount && framesPerBuffer == q->framesPerBuffer &&
        bytesPerFrame == q->bytesPerFrame) {
        q->direction = reverse ? -1.0 : 1.0;
    } else if (PAQRing* ring = CreateRingBuffer(bufferCount, framesPerBuffer, bytesPerFrame, q->channels)) {
        DisposeRingBuffer(q->ring);
        TakeRing(q, ring);
        q->direction = reverse ? -1.0 : 1.0;
        ResetState(q);
    } else {
        ok = false;  // the old ring stays, emptied
    }
    q->flushing.store(0, std::memory_order_seq_cst);
    return ok;
}
