// Decompression sequences: frames in bands, the frames the host holds until they are due, the host's own
// transfer step, and the completion reports of the codecs.
#include <algorithm>
#include <chrono>
#include <climits>
#include <unordered_set>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/image_description.h"
#include "host/icm/sequence_internal.h"
#include "host/icm/video_output.h"
#include "host/memory/memory.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace icm_detail {

namespace {

// Frames that wait for a codec's report, so that a report names a live frame.
struct LiveFrames {
    // Guards the set and also the finished flag of each frame in it, so claiming a frame and
    // looking it up are one step for threads that race to end it.
    std::mutex lock;
    std::unordered_set<HostFrame*> frames;
};

// Made on first use and not deleted, so a codec thread that reports while the process is shutting
// down still finds the lock and the set.
LiveFrames& Frames() {
    static LiveFrames* live = new LiveFrames;
    return *live;
}

// True (and marks it finished) when the frame is live and not finished yet.
bool ClaimFrame(HostFrame* f, bool heap) {
    // A frame on the caller's stack is not in the set. RunFrame gives the codec no completion
    // record for it, so no report can name it and no lock is needed.
    if (!heap) {
        if (f->finished) return false;
        f->finished = true;
        return true;
    }
    LiveFrames& live = Frames();
    std::lock_guard<std::mutex> hold(live.lock);
    // The address is looked up before it is read: f may already have been deleted by an earlier
    // finish, and the set compares only the pointer. Swapping the two tests would read freed
    // memory.
    if (!live.frames.count(f) || f->finished) return false;
    f->finished = true;
    return true;
}

// The table is a handle, so both the handle and the pointer in it are tested. A map with no colour
// table counts as seed 0.
int32_t ColorSeedOf(const PixMap& pm) {
    return pm.pmTable != nullptr && *pm.pmTable != nullptr ? (*pm.pmTable)->ctSeed : 0;
}

// Time a of frame a before time b in the play direction.
bool Before(const ICMFrameTimeRecord& a, const ICMFrameTimeRecord& b, bool backward) {
    // Cross-multiplying compares times of different scales without rounding: 50 at scale 100
    // against 400 at scale 600 gives 30000 and 40000, so the first is earlier. The products are
    // 128 bits wide so that a large value times a scale cannot overflow. Equal times give false
    // both ways, which HoldFrame relies on to keep arrival order.
    const __int128 l = static_cast<__int128>(a.value) * (b.scale > 0 ? b.scale : 1);
    const __int128 r = static_cast<__int128>(b.value) * (a.scale > 0 ? a.scale : 1);
    return backward ? l > r : l < r;
}

// Asks the time base for its time in the frame's own scale, so the two values compare directly. A
// frame at 300 is due from 300 upward in forward play, and from 300 downward in backward play. The
// caller holds stateLock, which guards heldBase and heldBackward.
bool Due(Sequence* seq, const HostFrame* f) {
    TimeRecord now{};
    GetTimeBaseTime(seq->heldBase, f->time.scale > 0 ? f->time.scale : 600, &now);
    const int64_t t = WideToInt64(now.value);
    return seq->heldBackward ? t <= f->time.value : t >= f->time.value;
}

// Time base callbacks are armed with a 32-bit time, so a value outside that range is pinned to the
// nearest end instead of wrapping: 3000000000 becomes 2147483647.
SInt32 Clamp32(int64_t v) {
    return static_cast<SInt32>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Declared ahead because HeldDue arms the callback again and Arm names HeldDue as the procedure to
// call.
void Arm(Sequence* seq, TimeBaseCallBack cb, const ICMFrameTimeRecord& t, bool backward);

// Runs the held frames that have come due, in order, and arms the callback for the first that has
// not. The refCon is the sequence's id and not a pointer, so a callback that fires after the
// sequence is gone finds nothing and returns. Found keeps the sequence alive through the loop.
void HeldDue(TimeBaseCallBack, RefConType refCon) {
    Found found = Lookup(static_cast<ImageSequence>(refCon));
    if (found.seq == nullptr || found.stage == nullptr || found.stage->index != 0) return;
    Sequence* seq = found.seq.get();
    // The lock FrameCall holds too, so a due frame does not run in the middle of a caller's frame
    // or a new plan. It is taken before stateLock.
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    for (;;) {
        HostFrame* f = nullptr;
        TimeBaseCallBack rearm = nullptr;
        ICMFrameTimeRecord next{};
        bool backward = false;
        {
            // stateLock covers only the choice of the next frame. It is not recursive and RunFrame
            // takes it to count the frame, so it has to be let go before the frame runs.
            std::lock_guard<std::mutex> hold(seq->stateLock);
            if (seq->ending || seq->held.empty()) return;
            HostFrame* first = seq->held.front();
            if (!Due(seq, first)) {
                rearm = seq->heldCallBack;
                next = first->time;
                backward = seq->heldBackward;
            } else {
                f = first;
                // Once out of the list the frame belongs to this loop, so a flush of the held
                // frames on another thread cannot end it as well.
                seq->held.erase(seq->held.begin());
            }
        }
        if (f == nullptr) {
            Arm(seq, rearm, next, backward);
            return;
        }
        RunFrame(seq, f);
    }
}

void Arm(Sequence* seq, TimeBaseCallBack cb, const ICMFrameTimeRecord& t, bool backward) {
    // HoldFrame can leave the sequence without a callback when the time base gives none; there is
    // then nothing to arm.
    if (cb == nullptr) return;
    CallMeWhen(cb, HeldDue, static_cast<RefConType>(seq->id), backward ? kTriggerTimeBwd : kTriggerTimeFwd,
               Clamp32(t.value), t.scale > 0 ? t.scale : 600);
}

// The frame's buffer of the sequence's pool, locked, and a world over its pixels.
VYStatus AttachPoolBuffer(Sequence* seq, HostFrame* f) {
    // A buffer the caller supplied with the frame is used as it is. The pool is asked only when
    // there is none, and not for an OpenGL destination.
    if (f->buffer == nullptr && !seq->dest.openGL) {
        if (VYStatus st = FWPixelBufferPoolCreatePixelBuffer(
                nullptr, static_cast<FWPixelBufferPoolRef>(seq->dest.pool), &f->buffer))
            return static_cast<VYStatus>(st);
    }
    // Without a pixel buffer the frame gets no world, which is not an error: DrawOn then draws on
    // to the sequence's own destination.
    if (f->buffer == nullptr || !FWBufferIsPixelBuffer(f->buffer)) return kErrNone;
    // Success is remembered so that ReleasePoolBuffer undoes only a lock that was really taken.
    if (FWPixelBufferLockBaseAddress(f->buffer, 0) == kErrNone) f->bufferLocked = true;
    // A Rect runs top, left, bottom, right, so the height comes before the width: a 1920 by 1080
    // buffer gives 0, 0, 1080, 1920.
    Rect bounds{0, 0, static_cast<int16_t>(FWPixelBufferGetHeight(f->buffer)),
                static_cast<int16_t>(FWPixelBufferGetWidth(f->buffer))};
    const VYStatus err =
        VYNewGWorldFromPtr(&f->bufferWorld, FWPixelBufferGetPixelFormatType(f->buffer), &bounds, nullptr,
                           nullptr, 0, static_cast<Ptr>(FWPixelBufferGetBaseAddress(f->buffer)),
                           static_cast<int32_t>(FWPixelBufferGetBytesPerRow(f->buffer)));
    return err;
}

// Undoes AttachPoolBuffer in reverse. The world points at the buffer's pixels, so it goes first,
// then the base address lock, then the reference. The fields are cleared so that nothing is let go
// twice.
void ReleasePoolBuffer(HostFrame* f) {
    if (f->bufferWorld != nullptr) DisposeGWorld(f->bufferWorld);
    f->bufferWorld = nullptr;
    if (f->bufferLocked) FWPixelBufferUnlockBaseAddress(f->buffer, 0);
    f->bufferLocked = false;
    FWBufferRelease(f->buffer);
    f->buffer = nullptr;
}

// Draws the first member's image buffer on to the destination: itself, or through the chain's second member.
VYStatus DrawOn(Sequence* seq, HostFrame* f, bool* drew) {
    Stage& h = seq->head;
    // With no world of its own the frame leaves target null, and DrawOntoDestination falls back to
    // the sequence's destination.
    PixMapHandle target = f->bufferWorld != nullptr ? GetGWorldPixMap(f->bufferWorld) : nullptr;
    if (h.road == Road::kBuffer && h.buffer != nullptr) {
        *drew = true;
        return DrawOntoDestination(seq, GetGWorldPixMap(h.buffer), h.showRect, h.bufferToDest, target);
    }
    // On the chain road the picture in the first member's image buffer is the compressed data of
    // the second member, whose codec draws it onward.
    if (h.road == Road::kChain && seq->child != nullptr && h.buffer != nullptr) {
        Stage* c = seq->child.get();
        *drew = true;
        PixMapHandle bpm = GetGWorldPixMap(h.buffer);
        const int32_t rows = (*bpm)->bounds.bottom - (*bpm)->bounds.top;
        Ptr source = GetPixBaseAddr(bpm);
        // The whole buffer counts as data, padding included: 1280 bytes a row over 240 rows makes
        // 307200.
        int32_t size = VYGetPixMapHandleRowBytes(bpm) * rows;
        {
            // A codec that decodes into frames of its own (the base's data-pointer notice) names the
            // frame to show and its rows; the transfer codec reads that frame instead of the buffer.
            std::lock_guard<std::mutex> map(h.mapLock);
            // A frame named for this very HostFrame goes before the one noted for the whole stage,
            // which may belong to a neighbouring frame when several are in flight.
            const Ptr named = f != nullptr && f->shownFrame != nullptr ? f->shownFrame : h.hackBaseAddr;
            const int32_t namedRowBytes = f != nullptr && f->shownFrame != nullptr ? f->shownRowBytes : h.hackRowBytes;
            // Keeps the product of row bytes and rows within 32 bits; with 1080 rows the largest
            // accepted row is 1988410 bytes. The max avoids a division by zero for an empty
            // picture. If the test fails, the image buffer stays the source.
            if (named != nullptr && namedRowBytes > 0 && namedRowBytes <= INT32_MAX / std::max(rows, 1)) {
                source = named;
                size = namedRowBytes * rows;
            }
        }
        // The second member's description must state the size of the data it is about to get. The
        // field is big-endian, and the handle is first checked to reach to its end.
        if (c->desc != nullptr && GetHandleSize(c->desc) >= static_cast<Size>(kIDDataSize + 4))
            StoreBE32(reinterpret_cast<uint8_t*>(*c->desc) + kIDDataSize, static_cast<uint32_t>(size));
        // Each frame may bring a different buffer, so a second member that draws directly is
        // pointed at this one. The condition waits in pendingConditions until DrawStage passes it
        // to the codec.
        if (target != nullptr && c->road == Road::kDirect) {
            std::lock_guard<std::recursive_mutex> hold(c->lock);
            c->params.dstPixMap = **target;
            c->pendingConditions |= kCodecConditionNewDestination;
            SetDrawsInto(c, c->params.dstPixMap);
        }
        // No completion record is passed, so the second member has no report to make and its
        // return value alone decides how the drawing went.
        VYStatus err = DrawStage(c, f, source, size, 0, nullptr, nullptr);
        // A second member with an image buffer of its own has not touched the destination yet, so
        // one more copy is needed.
        if (err == kErrNone && c->road == Road::kBuffer && c->buffer != nullptr)
            err = DrawOntoDestination(seq, GetGWorldPixMap(c->buffer), c->showRect, c->bufferToDest, target);
        return err;
    }
    // On the direct road the codec has drawn into the destination already. drew stays false, and
    // no offscreen flag is reported.
    return kErrNone;
}

}  // namespace

// Fills in the stage's parameters and calls its codec once for each band, stopping at the first
// error. The stage's lock is held throughout because the parameter block is shared by all its
// frames. It is recursive, so a report made from inside the codec call can take it again on the
// same thread.
VYStatus DrawStage(Stage* s, HostFrame* f, Ptr data, int32_t dataSize, CodecFlags callerFlags,
                const ICMCompletionProcRecord* completion, const ICMFrameTimeRecord* codecTime) {
    std::lock_guard<std::recursive_mutex> hold(s->lock);
    Sequence* seq = s->owner;
    CodecDecompressParams& p = s->params;
    // Changes noted since the last frame are told once: they are taken and cleared here, then sent
    // with the first band only.
    int32_t conditions = s->pendingConditions;
    s->pendingConditions = 0;
    // Depth and colour table changes have no notice of their own. They are found by comparing the
    // destination with what the previous frame saw.
    if (p.dstPixMap.pixelSize != s->lastDepth) conditions |= kCodecConditionNewDepth;
    if (ColorSeedOf(p.dstPixMap) != s->lastColorSeed) conditions |= kCodecConditionNewColorTable;
    s->lastDepth = p.dstPixMap.pixelSize;
    s->lastColorSeed = ColorSeedOf(p.dstPixMap);
    // Read before the count goes up. Unlike the conditions, the first-frame flag goes out with
    // every band of that frame.
    const bool firstFrame = s->framesDrawn == 0;
    ++s->framesDrawn;

    p.sequenceID = s->id;
    p.frameNumber = f != nullptr ? f->frameNumber : 0;
    p.callerFlags = callerFlags;
    p.progressProcRecord = f != nullptr ? f->progressProc : ICMProgressProcRecord{};
    p.dataProcRecord = f != nullptr ? f->dataProc : ICMDataProcRecord{};
    p.frameTime = const_cast<ICMFrameTimeRecord*>(codecTime);
    // A timed frame the host held until its time and draws now, or an unscheduled one given with a time
    // base: the codec sees the time it came with (an effect reads its time base's current time against it).
    p.syncFrameTime = s->index == 0 && f != nullptr && (f->timed || f->againstTimeBase) && codecTime == nullptr
                          ? &f->codecTime
                          : nullptr;
    // Cleared before the codec runs, so that what FrameCall reads from these two fields afterwards
    // is the codec's answer for this frame and not an older one.
    p.needUpdateOnTimeChange = 0;
    p.needUpdateOnSourceChange = 0;
    // The frame's own buffer is the destination of the member that draws straight into it (the first, or
    // the chain's second): a member that draws into an image buffer (one that cannot scale, say) draws
    // there, and the host or the chain draws the image buffer on.
    p.destinationBuffer = s->road == Road::kDirect && f != nullptr ? f->buffer : nullptr;
    p.frameOptions = s->index == 0 && f != nullptr ? f->frameOptions : nullptr;
    // Extra sources and their change seeds belong to the sequence's input. The second member of a
    // chain reads only the first member's picture and gets none.
    if (s->index == 0) {
        p.sourceData = seq->sources;
        p.majorSourceChangeSeed = seq->majorSeed;
        p.minorSourceChangeSeed = seq->minorSeed;
    }
    p.data = data;
    // A member that draws straight into the destination's port draws with that port and its device
    // current, as codecs that build tables for the current device (8-bit colour) expect.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    const bool intoPort = s->road == Road::kDirect && seq->dest.port != nullptr;
    if (intoPort) {
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(seq->dest.port, seq->dest.device);
    }
    VYStatus err = kErrNone;
    const int32_t height = s->imageHeight;
    const int32_t band = s->bandHeight > 0 ? s->bandHeight : height;
    // A height of 100 with bands of 32 gives 0 to 32, 32 to 64, 64 to 96 and 96 to 100. With no
    // band height set, the image is one band. The test for top 0 lets an image of no height make
    // one call, and the last-band check then ends the loop.
    for (int32_t top = 0; top < height || top == 0; top += band) {
        const int32_t bottom = std::min(top + band, height);
        const bool first = top == 0;
        const bool last = bottom >= height;
        // A codec may move p.data forward as it reads, so each band is told what is left: after
        // 1200 of 5000 bytes, 3800. A pointer outside the frame's data leaves 0.
        const ptrdiff_t used = p.data != nullptr && data != nullptr ? p.data - data : 0;
        p.bufferSize = used >= 0 && used <= dataSize ? dataSize - static_cast<int32_t>(used) : 0;
        p.startLine = top;
        p.stopLine = bottom;
        p.conditionFlags = (first ? kCodecConditionFirstBand | conditions : 0) |
                           (last ? kCodecConditionLastBand : 0) |
                           (firstFrame ? kCodecConditionFirstFrame : 0);
        // Only the last band carries the completion record; otherwise a banded frame could be
        // reported done before its lower part is drawn.
        p.completionProcRecord = last && completion != nullptr ? *completion : ICMCompletionProcRecord{};
        {
            // submitting names the frame only while the codec call runs. mapLock is let go before
            // the call because it is not recursive: a codec that reports from inside the call can
            // lead to DrawOn, which takes the same lock for a chain.
            std::lock_guard<std::mutex> map(s->mapLock);
            s->submitting = f;
        }
        err = ImageCodecBandDecompress(s->codec, &p);
        {
            std::lock_guard<std::mutex> map(s->mapLock);
            s->submitting = nullptr;
        }
        if (err != kErrNone || last) break;
    }
    // Reached after an error as well, since the loop breaks and does not return, so the caller's
    // port is put back either way.
    if (intoPort) SetGWorld(savedPort, savedDevice);
    return err;
}

// Takes a frame from the host to the first member's codec: attaches its buffer, counts it as
// outstanding, draws it, and finishes it unless an asynchronous codec is to report. A heap frame
// may be deleted by the time this returns, so callers must not touch it afterwards.
VYStatus RunFrame(Sequence* seq, HostFrame* f) {
    Stage& h = seq->head;
    if (seq->dest.pool != nullptr) {
        if (VYStatus err = AttachPoolBuffer(seq, f)) {
            // The frame has not been counted yet, so inCodec is still false and FinishFrame leaves
            // outstanding alone.
            FinishFrame(f, f->heap, err, kVYDoneSource | kVYDoneDestination, nullptr);
            return err;
        }
        // Only a first member that draws directly is pointed at the frame's buffer here. For the
        // other roads DrawOn does it when the picture is drawn on.
        if (f->bufferWorld != nullptr && h.road == Road::kDirect) {
            std::lock_guard<std::recursive_mutex> hold(h.lock);
            h.params.dstPixMap = **GetGWorldPixMap(f->bufferWorld);
            h.pendingConditions |= kCodecConditionNewDestination;
            SetDrawsInto(&h, h.params.dstPixMap);
        }
    }
    // Copied out now because the codec may report from inside DrawStage, which deletes the frame;
    // the lines after that call use this copy.
    const bool report = f->heap;
    f->codecRecord = ICMCompletionProcRecord{HostFrameReport, reinterpret_cast<RefConType>(f)};
    // Counted before the codec is called, as its report can arrive before the call returns and
    // would otherwise count down a frame not yet counted up.
    if (report) {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        f->inCodec = true;
        ++seq->outstanding;
    }
    // Only an asynchronous codec is given the time to schedule by. For any other the host does the
    // waiting, and DrawStage offers the time as syncFrameTime.
    const ICMFrameTimeRecord* t = f->timed && h.async ? &f->codecTime : nullptr;
    const CodecFlags flags = static_cast<CodecFlags>(f->flags | (f->noScreen ? kCodecFlagNoScreenUpdate : 0));
    std::vector<CDSequenceDataSourceQueueEntry*> queued;
    AttachQueuedSources(seq, f->timed ? &f->codecTime : nullptr, &queued);
    const VYStatus err = DrawStage(&h, f, f->data, f->dataSize, flags, report ? &f->codecRecord : nullptr, t);
    ReleaseQueuedSources(queued);
    // A codec that reports nothing, or failed, has its frame finished here (once: a report it made wins).
    if (!report || err != kErrNone || !h.async)
        FinishFrame(f, report, err, kVYDoneSource | kVYDoneDestination, nullptr);
    return err;
}

// Ends a frame once, whoever comes first: the codec's report, a failure or a flush. It draws the
// picture on, tells the buffer procedure, lets the buffer go, tells the client, counts the frame
// down and deletes it. heap is an argument and not read from the frame, because a late caller may
// hold the address of a deleted one.
void FinishFrame(HostFrame* f, bool heap, VYStatus err, int16_t flags, FWImageBufferRef reportedBuffer) {
    if (!ClaimFrame(f, heap)) return;
    // Deleting the frame drops its reference to the sequence, and the client's procedure may drop
    // others. This copy keeps the sequence and its locks alive to the end.
    std::shared_ptr<Sequence> keep = f->seq;
    Sequence* seq = keep.get();
    // Failed frames and frames not meant for the screen skip the drawing but still go through
    // every step below, so that the client hears of them and the count stays right.
    if (err == kErrNone && !f->noScreen && !(f->flags & (kCodecFlagNoScreenUpdate | kCodecFlagCatchUp))) {
        // Only a road through an image buffer has drawing on to do, under the plan's lock. A codec's
        // completion can arrive holding the codec's own locks, and planning calls codecs under the plan's
        // lock, so a frame drawn straight takes it not at all: plans are made only once no frame is in
        // flight (the codecs are flushed and waited for first), so the road cannot move under it.
        std::unique_lock<std::recursive_mutex> plan(seq->planLock, std::defer_lock);
        if (seq->head.road != Road::kDirect) plan.lock();
        bool drew = false;
        err = DrawOn(seq, f, &drew);
        if (drew) flags = static_cast<int16_t>(flags | kVYDoneOffscreen);
        // FrameCall tells its caller of a new image buffer while this is set; after one finished
        // drawing the buffer is no longer new.
        if (plan.owns_lock()) seq->head.bufferNew = false;
        if (err == kErrNone)
            ICMEchoVideoOutputFrame(f->bufferWorld != nullptr ? GetGWorldPixMap(f->bufferWorld)
                                                              : seq->dest.pm);
    }
    // Called before the frame's buffer is released, so the procedure can still use or retain it. A
    // buffer the codec reported takes the place of the frame's own.
    if (seq->bufferProc != nullptr)
        seq->bufferProc(err, flags, reportedBuffer != nullptr ? reportedBuffer : f->buffer,
                        seq->bufferRefCon);
    ReleasePoolBuffer(f);
    if (f->client.completionProc != nullptr) f->client.completionProc(err, flags, f->client.completionRefCon);
    // Only frames that RunFrame counted are counted down. This follows the client's procedure, so
    // a thread in WaitForCodecs wakes to zero only after the clients have been told. With nothing
    // outstanding, a pending flush request has no more purpose.
    if (f->inCodec) {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        if (--seq->outstanding <= 0) {
            seq->outstanding = 0;
            seq->flushWanted = false;
        }
        seq->idle.notify_all();
    }
    if (heap) {
        {
            LiveFrames& live = Frames();
            std::lock_guard<std::mutex> hold(live.lock);
            // The address leaves the set before the memory is freed; a late report then fails the
            // lookup in ClaimFrame.
            live.frames.erase(f);
        }
        delete f;
    }
}

// The completion procedure the host gives to codecs. A report that the destination is done ends
// the frame. One without that flag, such as source data done, is passed to the client and leaves
// the frame live for its final report.
void HostFrameReport(VYStatus err, int16_t flags, RefConType refCon) {
    auto* f = reinterpret_cast<HostFrame*>(refCon);
    if (flags & kVYDoneDestination) {
        FinishFrame(f, true, err, flags, nullptr);
        return;
    }
    ICMCompletionProcRecord client{};
    {
        LiveFrames& live = Frames();
        std::lock_guard<std::mutex> hold(live.lock);
        if (!live.frames.count(f) || f->finished) return;
        // The client's record is copied under the lock because another thread may delete the frame
        // right after. The procedure is called without the lock: it may submit a new frame, and
        // NewHeapFrame takes this lock.
        client = f->client;
    }
    if (client.completionProc != nullptr) client.completionProc(err, flags, client.completionRefCon);
}

// Drops the held frames undrawn: the error makes FinishFrame skip the drawing, while each client
// still gets its report. FlushHeldToCodec is the counterpart that decodes them.
void FlushHeldFrames(Sequence* seq) {
    std::vector<HostFrame*> held;
    {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        // Emptying the list in one step means a callback that fires now finds no frame to run. The
        // frames are finished after the lock is let go, since client procedures run there.
        held.swap(seq->held);
    }
    for (HostFrame* f : held)
        FinishFrame(f, true, -1, kVYDoneSource | kVYDoneDestination, nullptr);
}

void FlushCodecs(Sequence* seq) {
    // No lock is held across the calls: a codec may flush from inside its own report, on any thread. An
    // instance closed meanwhile is refused by the component manager.
    ComponentInstance head = nullptr, child = nullptr;
    {
        std::lock_guard<std::mutex> members(seq->membersLock);
        head = seq->head.codec;
        child = seq->child != nullptr ? seq->child->codec : nullptr;
    }
    if (head != nullptr) ImageCodecFlush(head);
    if (child != nullptr) ImageCodecFlush(child);
    // The codecs have now been asked directly, so the request that ICMDecompressCompleteS would
    // hand them is withdrawn.
    seq->flushWanted = false;
}

// Gives true once no frame is outstanding and false when the time runs out. It returns at once if
// the count is already 0, and stateLock is released while waiting so that FinishFrame can count
// down.
bool WaitForCodecs(Sequence* seq, int milliseconds) {
    std::unique_lock<std::mutex> hold(seq->stateLock);
    return seq->idle.wait_for(hold, std::chrono::milliseconds(milliseconds),
                              [&] { return seq->outstanding <= 0; });
}

VYStatus DrawOntoDestination(Sequence* seq, PixMapHandle src, const Rect& srcRect, const MatrixRecord& matrix,
                          PixMapHandle dstOverride) {
    PixMapHandle dst = dstOverride != nullptr ? dstOverride : seq->dest.pm;
    // A missing source or destination counts as success with nothing drawn.
    if (dst == nullptr || src == nullptr) return kErrNone;
    const int16_t type = GetMatrixType(&matrix);
    // CopyBits can do the work when the matrix only moves or enlarges without mirroring and no
    // matte is set. A scale of 2 with an offset of 10, 20 turns a 160 by 120 source at the origin
    // into left 10, top 20, right 330, bottom 260. Everything else goes to StdPix, which takes the
    // matrix and the matte.
    const bool mapsRects = type <= kScaleTranslateMatrixType && matrix.matrix[0][0] > 0 &&
                           matrix.matrix[1][1] > 0 && seq->matte == nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    // The sequence's port belongs to its own destination and would draw in the wrong place for an
    // override.
    CGrafPtr port = dstOverride != nullptr ? nullptr : seq->dest.port;
    GWorldPtr temp = nullptr;
    if (port == nullptr && !mapsRects) {
        // StdPix draws into the current port: a world over the destination's pixels.
        Rect bounds = (*dst)->bounds;
        if (VYStatus err = VYNewGWorldFromPtr(&temp, PixMapFormat(**dst), &bounds, (*dst)->pmTable, nullptr, 0,
                                           (*dst)->baseAddr, VYGetPixMapHandleRowBytes(dst)))
            return err;
        port = temp;
    }
    if (port != nullptr) SetGWorld(port, seq->dest.device);
    // The operation colour is a property of the port and OpColor acts on the current one. It is
    // therefore saved after the port is set, and put back before the old port returns.
    RGBColor savedOp{};
    if (port != nullptr && seq->hasOpColor) {
        GetPortOpColor(port, &savedOp);
        OpColor(&seq->opColor);
    }
    if (mapsRects) {
        Rect d = srcRect;
        TransformRect(&matrix, &d, nullptr);
        CopyBits(src, dst, &srcRect, &d, seq->mode, seq->mask);
    } else {
        StdPix(src, &srcRect, &matrix, seq->mode, seq->mask, seq->matte,
               seq->hasMatteRect ? &seq->matteRect : nullptr, 0);
    }
    // The error is fetched directly after the drawing, ahead of the calls that restore the colour
    // and the port.
    const VYStatus err = PWError();
    if (port != nullptr && seq->hasOpColor) OpColor(&savedOp);
    if (port != nullptr) SetGWorld(savedPort, savedDevice);
    // Disposed of only after the old port is current again, so the current port does not point at
    // a world that is gone.
    if (temp != nullptr) DisposeGWorld(temp);
    return err;
}

// Makes a frame that can outlive the call that submitted it. It keeps its sequence alive and is in
// the live set before anyone else learns its address. FinishFrame takes it out and deletes it, so
// each frame made here must get there.
HostFrame* NewHeapFrame(const std::shared_ptr<Sequence>& seq) {
    auto* f = new HostFrame;
    f->heap = true;
    f->seq = seq;
    LiveFrames& live = Frames();
    std::lock_guard<std::mutex> hold(live.lock);
    live.frames.insert(f);
    return f;
}

// Keeps a timed frame until its time base reaches it and arms the callback for the earliest one
// held. The list holds frames of one time base and one direction only, since their order and Due
// both depend on that. FrameCall calls this with callLock held.
void HoldFrame(Sequence* seq, HostFrame* f) {
    TimeBase tb = f->time.base;
    const bool backward = f->time.rate < 0;
    std::vector<HostFrame*> early;  // held on another time base or direction: they go now
    TimeBaseCallBack cb = nullptr;
    ICMFrameTimeRecord first{};
    {
        std::lock_guard<std::mutex> hold(seq->stateLock);
        if (seq->heldBase != tb || seq->heldBackward != backward) {
            early.swap(seq->held);
            seq->heldBase = tb;
            seq->heldBackward = backward;
            seq->heldCallBack = nullptr;
            // A callback made earlier for this time base is used again, so switching back and
            // forth between bases does not pile up new ones.
            for (TimeBaseCallBack old : seq->heldCallBacks)
                if (GetCallBackTimeBase(old) == tb) seq->heldCallBack = old;
        }
        // The insertion point lies after frames of equal time, so those keep their arrival order:
        // with 100, 200, 200 held, a new 200 goes last and a new 150 goes second. In backward play
        // the list runs from high to low.
        auto at = std::upper_bound(
            seq->held.begin(), seq->held.end(), f,
            [&](const HostFrame* a, const HostFrame* b) { return Before(a->time, b->time, backward); });
        seq->held.insert(at, f);
        // The front may be an older frame than the one just added. Its time is copied under the
        // lock, as the frame itself may be gone later.
        first = seq->held.front()->time;
    }
    if (seq->heldCallBack == nullptr) {
        TimeBaseCallBack made = NewCallBack(tb, kCallBackAtTime);
        std::lock_guard<std::mutex> hold(seq->stateLock);
        seq->heldCallBack = made;
        if (made != nullptr) seq->heldCallBacks.push_back(made);
    }
    cb = seq->heldCallBack;
    // RunFrame takes stateLock, so the displaced frames run only after it is released.
    for (HostFrame* e : early)
        RunFrame(seq, e);
    if (cb == nullptr) {
        // The time base gave no callback: the frames go now, in order.
        FlushHeldToCodec(seq);
        return;
    }
    Arm(seq, cb, first, backward);
}

// Ends what is left of a sequence's frames, held or in a codec, with an error and without drawing.
// They are gathered under the lock and finished outside it because FinishFrame takes it too. If a
// codec's report ends one in between, ClaimFrame turns the second finish away.
void FinishFramesOf(Sequence* seq) {
    std::vector<HostFrame*> mine;
    {
        LiveFrames& live = Frames();
        std::lock_guard<std::mutex> hold(live.lock);
        for (HostFrame* f : live.frames)
            if (f->seq.get() == seq && !f->finished) mine.push_back(f);
    }
    for (HostFrame* f : mine)
        FinishFrame(f, true, -1, kVYDoneSource | kVYDoneDestination, nullptr);
}

// Decodes the held frames at once, in order, without waiting for their times. The list is read
// afresh for each frame because RunFrame runs client procedures, which may add to it or empty it.
void FlushHeldToCodec(Sequence* seq) {
    for (;;) {
        HostFrame* f = nullptr;
        {
            std::lock_guard<std::mutex> hold(seq->stateLock);
            if (seq->held.empty()) return;
            f = seq->held.front();
            seq->held.erase(seq->held.begin());
        }
        RunFrame(seq, f);
    }
}

}  // namespace icm_detail

using namespace icm_detail;

// Turns the caller's frame time flags into the codec's, which use other bits.
int32_t ICMTranslateFrameTimeFlags(int32_t caller) {
    int32_t codec = 0;
    if (caller & kVYFrameTimeVirtualStartValid) codec |= kVYCodecTimeVirtualStart;
    if (caller & kVYFrameTimeUnscheduled) codec |= kVYCodecTimeNotPaced;
    if (caller & kVYFrameTimeDecodeTimeGiven) codec |= kVYCodecTimeDecodeTimeGiven;
    if (caller & kVYFrameTimeDecodeAtOnce) codec |= kVYCodecTimeDecodeOnArrival;
    // A codec needs to know only that the picture is not shown, so both caller flags become the
    // one codec flag.
    if (caller & (kVYFrameTimeNoDisplay | kVYFrameTimeServesLater))
        codec |= kVYCodecTimeNoDisplay;
    // Set only if none of the four decode or display flags is given: 0 yields just this flag,
    // kVYFrameTimeUnscheduled alone yields it with kVYCodecTimeNotPaced, and
    // kVYFrameTimeDecodeAtOnce alone yields only kVYCodecTimeDecodeOnArrival.
    if (!(caller & (kVYFrameTimeDecodeTimeGiven | kVYFrameTimeDecodeAtOnce |
                    kVYFrameTimeNoDisplay | kVYFrameTimeServesLater)))
        codec |= kVYCodecTimeNoDecodeNeeded;
    // This bit is the same on both sides and passes through unchanged.
    codec |= caller & kVYCodecTimeSyncCallback;
    return codec;
}

namespace {

// The common path of the frame calls: checks the input, plans the sequence if needed, builds the
// HostFrame, then holds it or runs it. Arguments a caller does not have are null.
VYStatus FrameCall(ImageSequence id, Ptr data, int32_t dataSize, CodecFlags inFlags, CodecFlags* outFlags,
                ICMCompletionProcRecord* completion, const ICMFrameTimeRecord* frameTime,
                FWImageBufferRef buffer, const ICMDataProcRecord* dataProc,
                const ICMProgressProcRecord* progressProc, ICMDecompressionFrameOptionsRef frameOptions) {
    const bool hasClient = completion != nullptr && completion->completionProc != nullptr;
    const ICMCompletionProcRecord client = hasClient ? *completion : ICMCompletionProcRecord{};
    // A refusal is both returned and reported to the client with both done flags, so a client that
    // frees its data in the completion procedure can do so here as well.
    auto fail = [&](VYStatus err) {
        if (hasClient)
            client.completionProc(err, kVYDoneSource | kVYDoneDestination,
                                  client.completionRefCon);
        return err;
    };
    if (outFlags != nullptr) *outFlags = 0;
    // An empty frame is refused before a codec sees it: a codec reads the bytes it is told it has,
    // and a frame of none (without a data-loading procedure to bring them) has nothing to decode.
    const bool loads = dataProc != nullptr && dataProc->dataProc != nullptr;
    if (dataSize <= 0 && !loads && !(inFlags & kCodecFlagOnlyScreenUpdate)) return fail(kErrParam);
    Found found = Lookup(id);
    // Frames are given to the first member only; the id of a chain's second member is refused.
    if (found.seq == nullptr || found.stage == nullptr || found.stage->index != 0) return fail(kErrParam);
    Sequence* seq = found.seq.get();
    std::lock_guard<std::recursive_mutex> call(seq->callLock);
    if (seq->ending) return fail(kErrParam);
    // Planning waits for a frame because PlanSequence is given the frame's data. Later frames
    // reuse the plan until something marks it dirty.
    if (seq->planDirty || seq->head.codec == nullptr) {
        if (seq->outstanding > 0) {
            FlushCodecs(seq);
            WaitForCodecs(seq, 2000);
        }
        // The first member's lock before the plan's: a codec that reports from inside its frame call
        // holds the one when the frame's end takes the other.
        std::lock_guard<std::recursive_mutex> member(seq->head.lock);
        std::lock_guard<std::recursive_mutex> plan(seq->planLock);
        if (VYStatus err = PlanSequence(seq, data, dataSize)) return fail(err);
    }
    Stage& h = seq->head;
    if ((inFlags & kCodecFlagUseImageBuffer) && h.road == Road::kDirect && !seq->forceBuffer &&
        !seq->dest.openGL) {
        // The caller wants the frame in the image buffer: a road through one.
        seq->forceBuffer = true;
        if (seq->outstanding > 0) {
            FlushCodecs(seq);
            WaitForCodecs(seq, 2000);
        }
        // The first member's lock before the plan's: a codec that reports from inside its frame call
        // holds the one when the frame's end takes the other.
        std::lock_guard<std::recursive_mutex> member(seq->head.lock);
        std::lock_guard<std::recursive_mutex> plan(seq->planLock);
        if (VYStatus err = PlanSequence(seq, data, dataSize)) return fail(err);
    }
    // The caller forbids an image buffer, but the plan in force needs one, so the frame is refused
    // rather than drawn through it.
    if ((inFlags & kCodecFlagDontOffscreen) && h.road != Road::kDirect) return fail(kErrCodecOffscreen);
    // Worked out before the frame runs, since FinishFrame clears bufferNew.
    CodecFlags out = 0;
    if (h.road != Road::kDirect) out |= kCodecOutUsedImageBuffer;
    if (h.road != Road::kDirect && h.bufferNew) out |= kCodecOutUsedNewImageBuffer;
    if (h.road == Road::kChain) out |= kCodecOutImageBufferNotSource;
    if (h.sequenceSensitive) out |= kCodecOutSequenceSensitive;

    // Without a client procedure the frame lives on the stack, and RunFrame finishes it before
    // returning. With one it may outlast this call and is made on the heap.
    HostFrame local;
    HostFrame* f = hasClient ? NewHeapFrame(found.seq) : &local;
    if (!hasClient) f->seq = found.seq;
    f->data = data;
    f->dataSize = dataSize;
    f->flags = inFlags;
    f->client = client;
    // The sequence's own count moves only when the caller gives no frame time to number the frame.
    f->frameNumber = frameTime != nullptr ? frameTime->frameNumber : ++seq->frameCount;
    if (dataProc != nullptr && dataProc->dataProc != nullptr) f->dataProc = *dataProc;
    if (progressProc != nullptr && progressProc->progressProc != nullptr) f->progressProc = *progressProc;
    // The frame needs a reference of its own, because ReleasePoolBuffer releases the buffer
    // whether it came from the caller or the pool.
    if (buffer != nullptr) f->buffer = FWBufferRetain(buffer);
    if (frameOptions != nullptr) f->frameOptions = ICMDecompressionFrameOptionsRetain(frameOptions);
    if (frameTime != nullptr && frameTime->base != nullptr &&
        !(frameTime->flags & kVYFrameTimeUnscheduled)) {
        f->timed = true;
        // Two copies are kept: time stays as the caller gave it and orders the held frames, while
        // codecTime carries the record size and flags a codec expects.
        f->time = *frameTime;
        f->codecTime = *frameTime;
        f->codecTime.recordSize = kVYFrameTimeRecordBytes;
        f->codecTime.flags = ICMTranslateFrameTimeFlags(frameTime->flags);
        // An asynchronous codec learns from the translated flags not to show the frame. For any
        // other codec the host has to suppress the drawing itself.
        if (!h.async &&
            (frameTime->flags & (kVYFrameTimeNoDisplay | kVYFrameTimeServesLater)))
            f->noScreen = true;
    } else if (frameTime != nullptr && frameTime->base != nullptr) {
        f->againstTimeBase = true;
        f->codecTime = *frameTime;
        f->codecTime.recordSize = kVYFrameTimeRecordBytes;
        f->codecTime.flags = ICMTranslateFrameTimeFlags(frameTime->flags);
    }
    if (inFlags & kCodecFlagOnlyScreenUpdate) {
        // The image buffer is drawn again; nothing is decoded.
        FinishFrame(f, hasClient, kErrNone, kVYDoneSource | kVYDoneDestination, nullptr);
        if (outFlags != nullptr) *outFlags = out;
        return kErrNone;
    }
    // Only a frame with a client can be held, as a stack frame would be gone by its due time. A
    // timed frame without one is decoded right away.
    if (f->timed && !h.async && hasClient) {
        HoldFrame(seq, f);
        if (outFlags != nullptr) *outFlags = out;
        return kErrNone;
    }
    const VYStatus err = RunFrame(seq, f);
    // h belongs to the sequence and stays valid here, whereas f may already have been deleted by
    // its report.
    if (h.params.needUpdateOnTimeChange) out |= kCodecOutUpdateOnTimeChange;
    if (h.params.needUpdateOnSourceChange) out |= kCodecOutUpdateOnDataSourceChange;
    if (outFlags != nullptr) *outFlags = out;
    return err;
}

// Routes a codec's report. The host's own record is recognised by its procedure; any other record
// has its procedure called directly.
void Deliver(VYStatus err, int16_t flags, ICMCompletionProcRecord* rec, FWImageBufferRef buffer) {
    if (rec == nullptr || rec->completionProc == nullptr) return;
    if (rec->completionProc == HostFrameReport) {
        auto* f = reinterpret_cast<HostFrame*>(rec->completionRefCon);
        if (flags & kVYDoneDestination) {
            // Goes to FinishFrame directly because HostFrameReport has no argument for the buffer.
            // The frame pointer is not read before ClaimFrame has found it live.
            FinishFrame(f, true, err, flags, buffer);
        } else {
            HostFrameReport(err, flags, rec->completionRefCon);
        }
        return;
    }
    rec->completionProc(err, flags, rec->completionRefCon);
}

}  // namespace

VYStatus DecompressSequenceFrame(ImageSequence seqID, Ptr data, CodecFlags inFlags, CodecFlags* outFlags,
                              ICMCompletionProcRecord* asyncCompletionProc) {
    // The size comes from the sequence's image description. If that cannot be read it stays 0, and
    // FrameCall refuses the frame unless only a screen update is asked for.
    int32_t size = 0;
    if (Found found = Lookup(seqID); found.seq != nullptr && found.seq->desc != nullptr) {
        ImageDescriptionFields fields{};
        if (GetImageDescriptionFields(found.seq->desc, &fields) == kErrNone) size = fields.dataSize;
    }
    return FrameCall(seqID, data, size, inFlags, outFlags, asyncCompletionProc, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
}

VYStatus DecompressSequenceFrameS(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                               CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc) {
    return FrameCall(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc, nullptr, nullptr, nullptr,
                     nullptr, nullptr);
}

// A null frameTime makes this the same as DecompressSequenceFrameS: the frame is neither held nor
// scheduled.
VYStatus DecompressSequenceFrameWhen(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                  CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc,
                                  const ICMFrameTimeRecord* frameTime) {
    return FrameCall(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc, frameTime, nullptr,
                     nullptr, nullptr, nullptr);
}

VYStatus DecompressSequenceFrameWithBuffer(ImageSequence seqID, Ptr data, int32_t dataSize, CodecFlags inFlags,
                                        CodecFlags* outFlags, ICMCompletionProcRecord* asyncCompletionProc,
                                        const ICMFrameTimeRecord* frameTime, FWImageBufferRef buffer) {
    return FrameCall(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc, frameTime, buffer,
                     nullptr, nullptr, nullptr);
}

VYStatus DecompressSequenceFrameWhenWithOptions(ImageSequence seqID, Ptr data, int32_t dataSize,
                                             CodecFlags inFlags, CodecFlags* outFlags,
                                             ICMCompletionProcRecord* asyncCompletionProc,
                                             const ICMFrameTimeRecord* frameTime,
                                             ICMDecompressionFrameOptionsRef frameOptions) {
    return FrameCall(seqID, data, dataSize, inFlags, outFlags, asyncCompletionProc, frameTime, nullptr,
                     nullptr, nullptr, frameOptions);
}

namespace icm_detail {

// Passes no completion procedure, so the frame is finished before the call returns. dataSize may
// be 0 if dataProc brings the data.
VYStatus FrameWithProcs(ImageSequence seqID, Ptr data, int32_t dataSize, const ICMDataProcRecord* dataProc,
                     const ICMProgressProcRecord* progressProc) {
    return FrameCall(seqID, data, dataSize, 0, nullptr, nullptr, nullptr, nullptr, dataProc, progressProc,
                     nullptr);
}
}  // namespace icm_detail

namespace {

// The chain's second member is driven by the host itself, one frame at a time: only the first member is
// asked to flush.
bool FlushWanted(ImageSequence seqID) {
    Found found = Lookup(seqID);
    return found.seq != nullptr && found.stage->index == 0 && found.seq->flushWanted;
}

}  // namespace

// Has no result, so a pending flush request cannot reach the codec this way; the two variants
// below return it.
void ICMDecompressComplete(ImageSequence, VYStatus err, int16_t flags, ICMCompletionProcRecord* completion) {
    Deliver(err, flags, completion, nullptr);
}

VYStatus ICMDecompressCompleteS(ImageSequence seqID, VYStatus err, int16_t flags,
                             ICMCompletionProcRecord* completion) {
    // Read before the report is delivered: finishing the last outstanding frame clears
    // flushWanted, and the codec would then miss the request.
    const bool flush = FlushWanted(seqID);
    Deliver(err, flags, completion, nullptr);
    return flush ? kErrCodecFlushRequested : kErrNone;
}

VYStatus ICMDecompressCompleteWithBuffer(ImageSequence seqID, VYStatus err, int16_t flags,
                                      ICMCompletionProcRecord* completion, FWImageBufferRef buffer) {
    const bool flush = FlushWanted(seqID);
    // The codec's buffer goes to the sequence's buffer procedure in place of the frame's own,
    // provided the report says the destination is done.
    Deliver(err, flags, completion, buffer);
    return flush ? kErrCodecFlushRequested : kErrNone;
}
