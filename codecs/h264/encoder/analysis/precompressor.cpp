// The precompressor.
#include "codecs/h264/encoder/analysis/precompressor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/interpolation_cache.h"
#include "codecs/h264/decode/memory.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/analysis/flatness.h"
#include "codecs/h264/encoder/multipass/multipass_comp.h"
#include "codecs/h264/motion/frame_analysis.h"

namespace h264 {

namespace {

constexpr int kErrMemFull = -108;

// Drops what a motion search left in the caches of its reference frame, so a later user of that
// frame interpolates afresh. A null or pixelless frame is left alone.
void ResetInterpolationCaches(Frame* f) {
    if (f == nullptr || f->pixelLess) return;
    for (InterpolationCache* cache : f->pixels.caches)
        if (cache != nullptr) cache->Invalidate();
}

// Jobs on the pool, or on the calling thread without one.
void RunBatch(ThreadedBatch* pool, ThreadedBatchJob* jobs, int32_t n) {
    if (pool != nullptr) {
        ThreadedBatchProcess(pool, jobs, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) jobs[i].function(jobs[i].arg);
}

}  // namespace

// Piecewise curve: 0 below 364, a quadratic up to 399, then a cubic in n >> 7 plus n itself,
// clipped to kDiffusionMaxKappa at the end. Before the clip, n = 384 gives 20 * 20 / 3 = 133, n =
// 399 gives 408 and n = 400 gives 27 + 400 = 427.
uint16_t PrecompAdaptiveKappa(uint32_t n) {
    uint64_t k = 0;
    if (n >= 364 && n <= 399) k = static_cast<uint64_t>(n - 364) * (n - 364) / 3;
    else if (n >= 400) k = static_cast<uint64_t>(n >> 7) * (n >> 7) * (n >> 7) + n;
    return static_cast<uint16_t>(std::min<uint64_t>(k, kDiffusionMaxKappa));
}

// Writes one equal strength per iteration and then a closing 0, which is why the array needs one
// element more than the iteration limit. Strengths up to 9 become 0. With both limits out of
// reach, 3 iterations at kappa 20 give 20, 20, 20, 0 and return 3.
uint32_t PrecompKappaList(uint8_t iterations, uint16_t kappa, uint16_t list[kDiffusionMaxIterations + 1]) {
    const uint32_t count = std::min<uint32_t>(iterations, kDiffusionMaxIterations);
    const uint16_t k = kappa <= 9 ? 0 : std::min<uint16_t>(kappa, kDiffusionMaxKappa);
    for (uint32_t i = 0; i < count; ++i) list[i] = k;
    list[count] = 0;
    return count;
}

// ---- Buffer ---------------------------------------------------------------------------

int PrecompBuffer::New(uint32_t w, uint32_t l, uint32_t h) {
    // Clearing first lets Dispose run after a failed allocation, but it also forgets any earlier
    // entries: dispose a live buffer before calling New on it again.
    std::memset(this, 0, sizeof *this);
    window = w;
    lookAhead = l;
    history = h;
    capacity = w + l + h;
    entries = static_cast<Entry*>(jvtNewPtrClear(capacity * static_cast<uint32_t>(sizeof(Entry))));
    if (entries == nullptr) {
        Dispose();
        return 1;
    }
    // Index 0 is the newest end. The look-ahead lies before current, and the window starts at
    // current and runs toward older frames, followed by the history. insertion is the index of the
    // newest frame; while the buffer is empty it rests on current.
    current = entries + l;
    insertion = l;
    return 0;
}

// Positions count from current in display order: 0 is current, negative is newer, positive is
// older. With a look-ahead of 3, At(-3) is entries[0]; a position outside the array gives null.
PrecompBuffer::Entry* PrecompBuffer::At(int32_t i) const {
    const int64_t at = static_cast<int64_t>(lookAhead) + i;
    if (entries == nullptr || at < 0 || at >= static_cast<int64_t>(capacity)) return nullptr;
    return entries + at;
}

// Advances the buffer by one step. While the look-ahead fills, a frame goes just before the
// previous one and nothing moves: with a look-ahead of 3 the first frames land at 2, 1 and 0, and
// the fourth shifts the first onto current. A null frame always shifts, which is how the remaining
// frames reach the window at the end of the input.
void PrecompBuffer::AddFrame(Frame* frame) {
    if (entries == nullptr || capacity == 0) return;
    Entry* e;
    if (insertion > 0 && frame != nullptr) {
        --insertion;
        e = entries + insertion;
    } else {
        // The frame shifted out of the last slot is no longer needed here, so its hold ends. This
        // must come before the move overwrites the slot.
        Entry& oldest = entries[capacity - 1];
        if (oldest.frame != nullptr) oldest.frame->hold = 0;
        std::memmove(entries + 1, entries, (capacity - 1) * sizeof(Entry));
        // Entries newer than the insertion index hold nothing (they would otherwise keep
        // copies of the frames that moved).
        for (uint32_t i = 0; i < insertion; ++i) entries[i] = {nullptr, kPrecompEmpty};
        e = entries + insertion;
    }
    e->frame = frame;
    e->flags = frame != nullptr && frame->anchorRequest != 0 ? kPrecompAnchorRequest : 0;
    // Counted after the shift, so that it sees the frame that has just arrived at current;
    // MarkReadyFrames counts it down again.
    if (Real(current) != nullptr) ++atCurrent;
    if (frame != nullptr) {
        ++held;
    } else {
        e->flags = kPrecompEmpty;
        // The slot just written is empty, so the newest frame is now one index further on.
        // insertion stops at lookAhead, where current itself is empty.
        if (insertion < lookAhead) ++insertion;
    }
}

// Acts only when current is missing, an IDR picture or an anchor request, since the older pictures
// in the window can then no longer wait for references beyond that point. Must run after the frame
// types are decided and before MarkReadyFrames, which reads the counts changed here.
void PrecompBuffer::CloseUpHangingGofs(void* controller) {
    MPMetaData* stats = controller != nullptr ? &static_cast<MultiPassComp*>(controller)->stats : nullptr;
    Frame* c0 = Real(At(0));
    if (!(c0 == nullptr || c0->idrFlag || (At(0)->flags & kPrecompAnchorRequest))) return;
    for (int32_t i = static_cast<int32_t>(window) - 1; i >= 0; --i) {
        Entry* e = At(i);
        Frame* f = Real(e);
        if (f == nullptr || f->lookAhead == 0) continue;
        int32_t c = f->lookAhead;
        // Counts down the reference pictures the frame still waits for, moving toward newer frames
        // and stopping at a gap or an IDR picture. For a frame at position 2 waiting for 1, with
        // an IDR picture at 0: a reference picture at 1 brings c to 0 and the frame keeps its
        // type, a non-reference one leaves c at 1 and the frame is hanging.
        for (int32_t j = i - 1; j >= 0 && c > 0; --j) {
            Frame* g = At(j)->frame;
            if (g == nullptr || g->idrFlag) break;
            if (g->referenceFlag) --c;
        }
        Frame* before = i > 0 ? At(i - 1)->frame : nullptr;
        const bool hanging = i == 0 || before == nullptr || before->idrFlag || c > 0;
        if (!hanging) continue;
        // A hanging frame waits for nothing any more: it leaves with count 0. With its old
        // count a reference B picture of the hierarchy turned into a P picture would be no
        // anchor, and the non-base-layer picture before it (which counts it as its reference)
        // would wait at the window's end for an anchor that never comes.
        FrameTypeRecord r{};
        r.PopulateFrameTypeRecord(f->referenceFlag ? 4 : 6, 0, f->packedCounts >> 4);
        CopyFrameTypeRecordIntoFrame(r, f);
        // The statistics describe the picture as it is coded.
        if (stats != nullptr && stats->pictureKinds != nullptr && f->frameNumber < stats->frameCount)
            stats->pictureKinds[f->frameNumber] = static_cast<uint8_t>(r.kind);
    }
}

// Decides which frames of the window may leave. Nothing is marked until the window's oldest slot
// holds a frame that has not been grabbed yet, so at the start frames wait until the first one has
// crossed the window.
void PrecompBuffer::MarkReadyFrames() {
    if (window == 0) return;
    const Entry* oldest = At(static_cast<int32_t>(window) - 1);
    if (oldest == nullptr || oldest->frame == nullptr || (oldest->flags & kPrecompEmpty)) return;
    bool anchor = false;
    // Marks an entry once only, so that ready and atCurrent stay in step when later calls walk
    // over the same entries.
    auto mark = [&](Entry* e) {
        if (e->flags & kPrecompReady) return;
        e->flags |= kPrecompReady;
        ++ready;
        if (atCurrent > 0) --atCurrent;
    };
    // Walks from newest to oldest. The newest frame whose low four count bits are 0 waits for
    // nothing, and it releases itself and every older frame. In a window of 3 with counts 0, 1, 1
    // from position 0 on, all three are marked; with 1, 0, 1 the frame at position 0 stays.
    for (int32_t i = 0; i < static_cast<int32_t>(window); ++i) {
        Entry* e = At(i);
        if (Real(e) == nullptr) continue;
        if (!anchor && (e->frame->packedCounts & 15u) == 0) anchor = true;
        if (anchor) mark(e);
    }
    // Without such a frame the oldest one would shift out of the window unreleased, so a base
    // layer picture there is marked alone.
    if (!anchor && oldest->frame->baseLayerFlag) mark(At(static_cast<int32_t>(window) - 1));
}

// Hands out marked frames from the oldest position to the newest, thus in display order, up to
// capacityOut.
uint32_t PrecompBuffer::GrabReadyFrames(Frame** out, uint32_t capacityOut) {
    uint32_t n = 0;
    for (int32_t i = static_cast<int32_t>(window) - 1; i >= 0 && n < capacityOut; --i) {
        Entry* e = At(i);
        if (!(e->flags & kPrecompReady) || (e->flags & kPrecompEmpty)) continue;
        out[n++] = e->frame;
        // The entry keeps its frame pointer, and the frame its hold, until AddFrame shifts it out
        // of the history. The flag stops it from being handed out twice.
        e->flags |= kPrecompEmpty;
        if (held > 0) --held;
        if (ready > 0) --ready;
    }
    return n;
}

// Ends the hold on the frames but leaves the entries in place. The frames belong to the caller and
// must still exist at this point.
void PrecompBuffer::Flush() {
    if (entries != nullptr)
        for (uint32_t i = 0; i < capacity; ++i)
            if (entries[i].frame != nullptr) entries[i].frame->hold = 0;
    atCurrent = 0;
}

void PrecompBuffer::Dispose() {
    Flush();
    jvtDisposePTR(entries);
    entries = nullptr;
    current = nullptr;
    capacity = 0;
}

// ---- Pipeline ---------------------------------------------------------------------------

int PrecompPipe::New(uint32_t threads, const JVTLibCompParams* p, ThreadedBatch* batch, const FramePixels* reference) {
    std::memset(this, 0, sizeof *this);
    pool = batch;
    // An explicit depth wins over the thread count, which is capped at 255 because depth has 8
    // bits.
    depth = p->precompPipeDepth != 0 ? p->precompPipeDepth : static_cast<uint8_t>(std::min<uint32_t>(threads, 255));
    if (depth == 0) return 0;
    slots = static_cast<Slot*>(jvtNewPtrClear(depth * static_cast<uint32_t>(sizeof(Slot))));
    preprocessingJobs = static_cast<ThreadedBatchJob*>(jvtNewPtrClear(depth * static_cast<uint32_t>(sizeof(ThreadedBatchJob))));
    analysisJobs = static_cast<ThreadedBatchJob*>(jvtNewPtrClear(depth * static_cast<uint32_t>(sizeof(ThreadedBatchJob))));
    arguments = static_cast<PrecompJobArgument*>(jvtNewPtrClear(depth * static_cast<uint32_t>(sizeof(PrecompJobArgument))));
    // These are constructed objects, unlike the cleared raw arrays above, and so need delete[] in
    // Dispose. There is one for each slot, so filter jobs running at the same time never share
    // scratch memory.
    workAreas = new (std::nothrow) DiffusionFilter[depth];
    if (slots == nullptr || preprocessingJobs == nullptr || analysisJobs == nullptr || arguments == nullptr ||
        workAreas == nullptr) {
        Dispose();
        return kErrMemFull;
    }
    // The work areas are made only when a pre-filter can run.
    if (reference != nullptr && (p->diffusionMode != 0 || p->diffusionIterations != 0)) {
        for (uint32_t i = 0; i < depth; ++i)
            if (workAreas[i].Allocate(reference->lumaStride, reference->height16) != 0) {
                Dispose();
                return kErrMemFull;
            }
    }
    return 0;
}

void PrecompPipe::Dispose() {
    // Frames still in the pipe have not reached the buffer, so their hold must be ended here,
    // before the slots are freed.
    if (slots != nullptr)
        for (uint32_t i = 0; i < depth; ++i)
            if (slots[i].frame != nullptr) slots[i].frame->hold = 0;
    jvtDisposePTR(slots);
    jvtDisposePTR(preprocessingJobs);
    jvtDisposePTR(analysisJobs);
    jvtDisposePTR(arguments);
    delete[] workAreas;
    slots = nullptr;
    preprocessingJobs = analysisJobs = nullptr;
    arguments = nullptr;
    workAreas = nullptr;
    depth = 0;
    inPipe = 0;
    lastPushed = nullptr;
}

// Takes one frame in and gives one out, depth - 1 calls later. Work is put off until an
// unprocessed frame reaches the last slot, and then the waiting slots run as one batch. With a
// depth of 4, the fourth push processes frames 1 to 4 and returns frame 1; the next three pushes
// return 2 to 4 without running anything. A null frame only moves the pipe on.
Frame* PrecompPipe::PushPullOneFrame(Frame* frame, Frame* newestBuffered, uint8_t skippedSegment, uint8_t analysisPass,
                                     uint8_t skip, void* controller, const JVTLibCompParams* p) {
    if (depth == 0) return nullptr;
    Slot& s0 = slots[0];
    s0.frame = frame;
    // The display predecessor is the last frame pushed while the pipe holds one, otherwise the
    // newest frame in the buffer. Read it before lastPushed and inPipe change below, or a frame
    // would become its own predecessor.
    s0.previous = inPipe > 0 ? lastPushed : newestBuffered;
    s0.processed = 0;
    s0.skippedSegment = skippedSegment;
    s0.analysisPass = analysisPass;
    // The caller's skip counts only in a pipe of one slot; a deeper pipe sets 0 here.
    s0.analysisSkip = depth < 2 ? skip : 0;
    s0.motionScene = p->motionSceneDetection;
    s0.searchRange = static_cast<uint16_t>(std::min<uint32_t>(p->precompSearchRange, 0xFFFF));
    if (frame != nullptr) {
        lastPushed = frame;
        ++inPipe;
    }
    Slot& last = slots[depth - 1];
    if (last.frame != nullptr && !last.processed) Run(controller, p);
    Frame* out = last.frame;
    if (out != nullptr && inPipe > 0) --inPipe;
    std::memmove(slots + 1, slots, (depth - 1) * sizeof(Slot));
    // Clears the copy the move leaves in slot 0. In a pipe of one slot that is the frame just
    // returned, whose hold Dispose would otherwise end although the buffer now has it.
    std::memset(slots, 0, sizeof(Slot));
    if (inPipe == 0) lastPushed = nullptr;
    return out;
}

// Gathers jobs from the oldest slot toward the newest, up to the first empty or already processed
// one. Arguments are packed by n while work areas go by slot, and the arguments live in the pipe
// so that the job pointers stay valid during the batch.
void PrecompPipe::Run(void*, const JVTLibCompParams* p) {
    int32_t n = 0;
    bool filter = false;
    for (int32_t i = depth - 1; i >= 0; --i) {
        Slot& s = slots[i];
        if (s.frame == nullptr || s.processed) break;
        // Without a multipass controller the pre-filter settings are the parameters'.
        PrecompJobArgument& a = arguments[n];
        a.frame = s.frame;
        a.previous = s.previous;
        a.workArea = &workAreas[i];
        a.skippedSegment = s.skippedSegment;
        a.analysisPass = s.analysisPass;
        a.analysisSkip = s.analysisSkip;
        a.prefilterMode = p->diffusionMode;
        a.iterations = p->diffusionIterations;
        a.kappa = p->diffusionKappa;
        a.motionScene = s.motionScene;
        a.searchRange = s.searchRange;
        a.flatness = p->flatnessAnalysis;
        filter = filter || a.prefilterMode != 0 || a.iterations != 0;
        preprocessingJobs[n] = {S_ThreadedPrecompPipe_Preprocessing, &a};
        analysisJobs[n] = {S_ThreadedPrecompPipe_LowLevelAnalysis, &a};
        s.processed = 1;
        ++n;
    }
    if (n == 0) return;
    // Every pre-filter of the batch ends before any analysis starts: an analysis job reads
    // its previous frame's plane.
    if (filter) {
        // A single job needs no pool. Its predecessor was filtered in an earlier batch, so filter
        // and analysis can simply follow each other.
        if (n == 1) {
            S_ThreadedPrecompPipe_Preprocessing(&arguments[0]);
            S_ThreadedPrecompPipe_LowLevelAnalysis(&arguments[0]);
        } else {
            RunBatch(pool, preprocessingJobs, n);
            RunBatch(pool, analysisJobs, n);
        }
    } else if (n == 1) {
        S_ThreadedPrecompPipe_LowLevelAnalysis(&arguments[0]);
    } else {
        RunBatch(pool, analysisJobs, n);
    }
}

void S_ThreadedPrecompPipe_Preprocessing(void* argument) {
    PrecompJobArgument* a = static_cast<PrecompJobArgument*>(argument);
    if ((a->prefilterMode == 0 && a->iterations == 0) || a->frame == nullptr || a->skippedSegment) return;
    uint16_t list[kDiffusionMaxIterations + 1];
    // The returned count is not needed: the filter receives only the list with its closing 0.
    PrecompKappaList(a->iterations, a->kappa, list);
    FramePixels& px = a->frame->pixels;
    a->workArea->diffusion_main_(px.lumaOrigin, px.width16, px.height16, px.lumaStride, a->prefilterMode, list);
}

// Measures one frame in stages: texture and flatness, then correlation with the predecessor, then
// the scene measure. Jobs of one batch may run together because each writes to its own frame, and
// a frame is the predecessor of only one other, so only one job touches its interpolation caches.
void S_ThreadedPrecompPipe_LowLevelAnalysis(void* argument) {
    PrecompJobArgument* a = static_cast<PrecompJobArgument*>(argument);
    Frame* f = a->frame;
    if (f == nullptr) return;
    FramePixels& px = f->pixels;
    if (!a->skippedSegment) {
        f->visualActivity.ComputeSadAndMaskingStrengthTexture(px.lumaOrigin, px.lumaStride);
        if (a->flatness)
            f->flatness.ComputeFlatness(px.lumaOrigin, px.lumaStride, px.chromaOrigin, px.chromaStride, f->frameNumber);
    }
    // Later passes of a multipass encode stop here, as analysisPass is set only for a single pass
    // or the analysis pass.
    if (!a->analysisPass || a->analysisSkip) return;
    Frame* prev = a->previous;
    // Both planes are read with this frame's size and stride, so the predecessor must have the
    // same layout. Without a predecessor the correlation is 0.
    f->correlation = prev != nullptr ? static_cast<float>(ComputeCorrelCoeff(px.lumaOrigin, prev->pixels.lumaOrigin,
                                                                             px.width, px.height, px.lumaStride))
                                     : 0.0f;
    if (!a->motionScene) return;
    if (prev != nullptr) {
        FrameMotionAnalysis& m = f->motionAnalysis;
        moest::MoEstAnalyzeMotion16x16Frame(a->searchRange, prev, nullptr, 0, m.numMbs, 0, f, &m);
        m.ComputeFrameAndAvgMbSad();
        f->sceneMeasure = m.avgMbSad;
        ResetInterpolationCaches(prev);
    } else {
        // With nothing to search against, the frame's own spatial complexity stands in for the
        // motion error. It comes from the texture step above, so that step has to run first.
        f->sceneMeasure = f->visualActivity.spatialComplexity;
    }
}

// ---- Precompressor ----------------------------------------------------------------------

int Precompressor::New(uint32_t threads, const JVTLibCompParams* p, ThreadedBatch* batch, const FramePixels* reference) {
    // Expects a zeroed object, because each failure below calls Dispose on whatever has been made
    // so far. The status is 1 for the buffer, the detector and the masking arrays, the selector's
    // own code, or -108 for the pipe.
    pool = batch;
    // Room for a full run of B pictures and its anchor, plus one more with field coding: 2 B
    // pictures give a window of 3, or 4 with fields.
    const uint32_t w = p->numBPictures + 1u + (p->fieldCoding ? 1u : 0u);
    if (buffer.New(w, p->lookAheadFrames, p->historyFrames) != 0) {
        Dispose();
        return 1;
    }
    // The motion detector is chosen only with motion scene detection on and a look-ahead present;
    // the low-level analysis fills in sceneMeasure only when that detection is on.
    if (p->motionSceneDetection && p->lookAheadFrames != 0)
        detector = new (std::nothrow) TextureAndMotionSceneChangeDetector(p->lookAheadFrames, 2);
    else
        detector = new (std::nothrow) TextureOnlySceneChangeDetector(p->lookAheadFrames, 2);
    if (detector == nullptr) {
        Dispose();
        return 1;
    }
    futureCount = p->lookAheadFrames;
    pastCount = static_cast<uint8_t>((p->numBPictures + p->historyFrames + 1u) % 256u);
    // One spare element, cleared, so that position 0 exists even with a past count of 0.
    const uint32_t elements = futureCount + pastCount + 1u;
    maskMeasures = static_cast<uint16_t*>(jvtNewPtrClear(elements * static_cast<uint32_t>(sizeof(uint16_t))));
    maskFlags = static_cast<uint8_t*>(jvtNewPtrClear(elements));
    if (maskMeasures == nullptr || maskFlags == nullptr) {
        Dispose();
        return 1;
    }
    // Shifts the base so that index 0 is the current frame, negative indexes are older and
    // positive ones newer. With pastCount 4 and futureCount 10 the base is element 3, so indexes
    // -3 to 10 fall on elements 0 to 13 of 15.
    const uint32_t base = pastCount > 0 ? pastCount - 1u : 0u;
    measureBase = maskMeasures + base;
    flagBase = maskFlags + base;
    const int status = selector.New(p);
    if (status != 0) {
        Dispose();
        return status;
    }
    pipe = new (std::nothrow) PrecompPipe{};
    if (pipe == nullptr || pipe->New(threads, p, batch, reference) != 0) {
        Dispose();
        return kErrMemFull;
    }
    return 0;
}

// Buffer and pipe end their holds on frames here, so the frames must outlive this call. The
// pointers are reset, which lets it follow a partly failed New.
void Precompressor::Dispose() {
    jvtDisposePTR(maskMeasures);
    jvtDisposePTR(maskFlags);
    maskMeasures = measureBase = nullptr;
    maskFlags = flagBase = nullptr;
    buffer.Dispose();
    selector.Dispose();
    if (pipe != nullptr) pipe->Dispose();
    delete pipe;
    pipe = nullptr;
    delete detector;
    detector = nullptr;
}

// Frames taken in but not yet handed out. While this is above 0, calls of PrecompressFrame with a
// null frame keep moving them on.
uint32_t Precompressor::HeldCount() const {
    return buffer.held + (pipe != nullptr ? pipe->inPipe : 0u);
}

namespace {

// -1 without a multipass controller, 0 in its analysis pass, 1 in a later pass.
int PassOf(void* controller) {
    return MultiPassCompSetPrecompConfigFlag(static_cast<const MultiPassComp*>(controller));
}

}  // namespace

// One step of the whole chain: the new frame enters the pipe, the frame leaving the pipe enters
// the buffer, types are decided, and released frames go to out. A null frame drains. The frames
// returned are usually older than the one passed in, and there may be none or several.
int Precompressor::PrecompressFrame(void* controller, const JVTLibCompParams* p, Frame* frame, Frame** out,
                                    uint32_t capacityOut, uint32_t* countOut) {
    if (countOut != nullptr) *countOut = 0;
    // Keeps the frame claimed from here until it shifts out of the buffer's last slot or is
    // flushed.
    if (frame != nullptr) frame->hold = 1;
    const int pass = PassOf(controller);
    // A frame that keeps its coding from an earlier pass is neither filtered nor measured.
    uint8_t skippedSegment = 0;
    if (frame != nullptr && pass >= 0 && p->useSkippedSegments) {
        const MultiPassControl& control = static_cast<const MultiPassComp*>(controller)->control;
        if (control.frameControls != nullptr && frame->frameNumber < control.frameCount &&
            control.frameControls[frame->frameNumber].reuse)
            skippedSegment = 1;
    }
    // Looked up before AddFrame, while this is still the newest buffered frame and so the possible
    // predecessor of the incoming one.
    PrecompBuffer::Entry* newest = buffer.entries + buffer.insertion;
    const uint8_t skip = (newest->flags & kPrecompEmpty) || p->skipPreAnalysis ? 1 : 0;
    Frame* leaving = pipe != nullptr ? pipe->PushPullOneFrame(frame, newest->frame, skippedSegment, pass <= 0, skip,
                                                              controller, p)
                                     : nullptr;
    buffer.AddFrame(leaving);
    // The order matters: the motion analysis feeds the type decision, and the decision sets the
    // counts that MarkReadyFrames reads.
    if (!p->skipPreAnalysis) MoreLowLevelAnalysis(controller, p);
    HighLevelAnalysis(controller, p);
    buffer.MarkReadyFrames();
    // Without out or countOut nothing is grabbed, and the marked frames stay in the buffer.
    if (buffer.ready != 0 && out != nullptr && countOut != nullptr)
        *countOut = buffer.GrabReadyFrames(out, capacityOut);
    return 0;
}

// Repeats the decisions without taking in a frame. The entry flags keep the newest frame from
// being measured a second time.
int Precompressor::Analyze(void* controller, const JVTLibCompParams* p) {
    if (!p->skipPreAnalysis) MoreLowLevelAnalysis(controller, p);
    HighLevelAnalysis(controller, p);
    return 0;
}

// For the variable pattern, estimates the motion of the newest frame against the last reference
// picture. Applies to a single pass or the analysis pass, with motion scene detection on.
void Precompressor::MoreLowLevelAnalysis(void* controller, const JVTLibCompParams* p) {
    PrecompBuffer::Entry* newest = buffer.entries + buffer.insertion;
    PrecompBuffer::Entry* before =
        buffer.insertion + 1 < buffer.capacity ? buffer.entries + buffer.insertion + 1 : nullptr;
    if (newest->flags & (kPrecompMotionAnalysed | kPrecompEmpty)) return;
    // Set before the tests below, so an entry is considered once even if it turns out to need no
    // analysis.
    newest->flags |= kPrecompMotionAnalysed;
    Frame* f = newest->frame;
    const int pass = PassOf(controller);
    if (f == nullptr || pass > 0 || !p->motionSceneDetection || before == nullptr || (before->flags & kPrecompEmpty))
        return;
    f->motionReuse = 0;
    if (p->variableFramePattern != 1 || before->frame == nullptr || selector.motionAnalysis == nullptr) return;
    // The frame before the newest had its type decided in an earlier step. If it is a reference
    // picture it becomes the motion reference, otherwise the older one stays: after a reference
    // and two non-reference pictures, the search still uses the first.
    if (FrameTypeSelector::IfReferencePicCheck(controller, before->frame, pass)) selector.lastReference = before->frame;
    if (selector.lastReference == nullptr) return;
    moest::MoEstAnalyzeMotionFrame(pool, 16, selector.lastReference, nullptr, 0, f, selector.motionAnalysis);
    ResetInterpolationCaches(selector.lastReference);
}

// Finds the scene cut of the newest frame and the temporal masking of the current one, then
// decides frame types. A later pass with usable statistics replays the recorded cuts and masking
// and returns early.
void Precompressor::HighLevelAnalysis(void* controller, const JVTLibCompParams* p) {
    PrecompBuffer& b = buffer;
    Frame* current = PrecompBuffer::Real(b.At(0));
    Frame* older = PrecompBuffer::Real(b.At(1));
    Frame* newer = PrecompBuffer::Real(b.At(-1));
    PrecompBuffer::Entry* newestEntry = b.entries + b.insertion;
    // Null once the entry has been through here. While draining, the same frame stays newest for
    // several steps, and its scene cut must not be decided again.
    Frame* newest = !(newestEntry->flags & kPrecompHighLevelAnalysed) ? PrecompBuffer::Real(newestEntry) : nullptr;
    Frame* secondNewest =
        b.insertion + 1 < b.capacity ? PrecompBuffer::Real(b.entries + b.insertion + 1) : nullptr;
    newestEntry->flags |= kPrecompHighLevelAnalysed;
    const int pass = PassOf(controller);
    MPMetaData* stats = pass >= 0 ? &static_cast<MultiPassComp*>(controller)->stats : nullptr;
    // Statistics with no frames or without these tables count as absent, so even a later pass then
    // measures for itself. This also keeps frameCount - 1 below from wrapping.
    if (stats != nullptr && (stats->frameCount == 0 || stats->sceneCuts == nullptr || stats->frameMasking == nullptr))
        stats = nullptr;
    // Frames past the recorded range reuse the last entry: with 100 recorded frames, number 120
    // reads entry 99.
    const auto at = [stats](uint32_t n) { return n < stats->frameCount ? n : stats->frameCount - 1; };

    // Later passes take the analysis pass's scene cuts and masking.
    if (pass > 0 && stats != nullptr) {
        if (newest != nullptr && newest->frameNumber != 0) newest->sceneCut = stats->sceneCuts[at(newest->frameNumber)];
        if (current != nullptr) current->visualActivity.maskingStrength = stats->frameMasking[at(current->frameNumber)];
        FrameTypeRecord record{};
        // The selector reads both requests as members, so they must be set before each
        // DecideFrameType call.
        selector.currentAnchorRequest = static_cast<uint8_t>(b.At(0)->flags & kPrecompAnchorRequest);
        selector.newestAnchorRequest = static_cast<uint8_t>(newestEntry->flags & kPrecompAnchorRequest);
        selector.DecideFrameType(p, controller, &record, older, current, newer, secondNewest, newest, pass,
                                 older != nullptr ? older->referenceFlag : 0);
        b.CloseUpHangingGofs(controller);
        return;
    }

    // Scene cut of the newest frame against up to 20 frames before it.
    Frame* list[kSceneChangeListSize] = {};
    // The list runs from the newest frame to older ones and is never longer than the look-ahead.
    // With a look-ahead below 2 there is no list[1], so only frame 0 is taken as a scene cut.
    const uint32_t listed = std::min<uint32_t>(b.lookAhead, kSceneChangeListSize);
    for (uint32_t i = 0; i < listed && b.insertion + i < b.capacity; ++i)
        list[i] = PrecompBuffer::Real(b.entries + b.insertion + i);
    if (newest != nullptr) {
        if (list[1] != nullptr && list[0] == newest) detector->IsSceneChange(list);
        else newest->sceneCut = newest->frameNumber == 0 ? 1 : 0;
    }

    // Temporal masking of the current frame over its window.
    if (current != nullptr) {
        uint32_t newerFilled = 0, olderFilled = 0;
        if (p->motionSceneDetection && p->temporalMasking && futureCount != 0) {
            for (uint32_t k = 0; k < pastCount; ++k) {
                Frame* f = PrecompBuffer::Real(b.At(static_cast<int32_t>(k)));
                // Stops at the first gap, so the counts describe an unbroken run around the
                // current frame. With the conditions above unmet, both counts stay 0.
                if (f == nullptr) break;
                measureBase[-static_cast<ptrdiff_t>(k)] = f->sceneMeasure;
                flagBase[-static_cast<ptrdiff_t>(k)] = static_cast<uint8_t>(f->sceneCut);
                ++olderFilled;
            }
            for (uint32_t k = 1; k <= futureCount; ++k) {
                Frame* f = PrecompBuffer::Real(b.At(-static_cast<int32_t>(k)));
                if (f == nullptr) break;
                measureBase[k] = f->sceneMeasure;
                flagBase[k] = static_cast<uint8_t>(f->sceneCut);
                ++newerFilled;
            }
        }
        current->visualActivity.ComputeMaskingStrengthAndMotionHint(measureBase, flagBase, newerFilled, olderFilled,
                                                                    p->maskingOption);
        // The analysis pass records the measures the controller works from.
        if (pass == 0 && stats != nullptr && current->frameNumber < stats->frameCount) {
            const uint32_t n = current->frameNumber;
            // Recorded values are capped, so 40000 is stored as 32766. Unlike the replay, which
            // clamps the frame number, a frame past the recorded range stores nothing.
            stats->frameMasking[n] = std::min<uint16_t>(current->visualActivity.maskingStrength, 32766);
            if (p->multipassFrameTypeDecision == 1 && stats->sceneMeasures != nullptr && stats->textureMeasures != nullptr) {
                stats->sceneMeasures[n] = std::min<uint16_t>(current->sceneMeasure, 32766);
                stats->textureMeasures[n] = std::min<uint16_t>(current->visualActivity.spatialComplexity, 32766);
            }
        }
    }

    FrameTypeRecord record{};
    selector.currentAnchorRequest = static_cast<uint8_t>(b.At(0)->flags & kPrecompAnchorRequest);
    selector.newestAnchorRequest = static_cast<uint8_t>(newestEntry->flags & kPrecompAnchorRequest);
    const uint8_t olderIsReference = older != nullptr ? older->referenceFlag : 0;
    selector.DecideFrameType(p, controller, &record, older, current, newer, secondNewest, newest, pass,
                             olderIsReference);
    // Has to follow the decision, whose waiting counts it may set to 0.
    b.CloseUpHangingGofs(controller);
}

int PrecompNew(uint32_t threads, const JVTLibCompParams* params, Precompressor** out, ThreadedBatch* pool,
               const FramePixels* reference) {
    if (out == nullptr) return -50;
    *out = nullptr;
    Precompressor* p = new (std::nothrow) Precompressor{};
    if (p == nullptr) return kErrMemFull;
    const int status = p->New(threads, params, pool, reference);
    // New has already disposed of its parts when it fails, so only the object itself is left to
    // delete, and the caller's pointer stays null.
    if (status != 0) {
        delete p;
        return status;
    }
    *out = p;
    return 0;
}

void PrecompDispose(Precompressor* p) {
    if (p == nullptr) return;
    p->Dispose();
    delete p;
}

}  // namespace h264
