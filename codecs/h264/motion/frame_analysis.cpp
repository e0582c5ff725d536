/*
 * Runs motion analysis over a picture cut into two halves, [0, n/2) and [n/2, n), whose
 * macroblocks take neighbours only from their own half, so neither half waits for the other. The
 * coarse path predicts a macroblock from its neighbours' records, searches the references and
 * stores a new record, either as row jobs that wait on one another or one half after the other.
 * CoarseAnalysisFront owns those rows: prepare it before its jobs run, finish it after the last
 * has ended. The fast path runs one job per half and merges their results. Frame totals come last
 * because they read the finished records.
 */
#include "codecs/h264/motion/frame_analysis.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/motion/mb_analysis.h"

namespace h264::moest {

namespace {

// jobs must hold two entries. Without a pool both run on the calling thread, the first half before
// the second.
void RunJobs(ThreadedBatch* pool, MoEstFrameJob* jobs, void (*function)(void*)) {
    ThreadedBatchJob batch[2] = {{function, &jobs[0]}, {function, &jobs[1]}};
    if (pool != nullptr) {
        ThreadedBatchProcess(pool, batch, 2);
    } else {
        function(&jobs[0]);
        function(&jobs[1]);
    }
}

}  // namespace

namespace {

// One macroblock of the coarse analysis, its neighbours taken within [first, end).
void AnalyseCoarseMb(MoEstCoarseSearch16x16& s, Frame* frame, FrameMotionAnalysis* analysis, uint32_t mb,
                     uint32_t first, uint32_t end) {
    // Raster index to position: with 10 macroblocks a row, mb 23 gives mbY 2 and mbX 23 - 20 = 3.
    const uint32_t mbY = mb / analysis->mbWidth, mbX = mb - mbY * analysis->mbWidth;
    MoEstMotion16x16* out = analysis->GetMotion16x16Ptr(mb);
    s.LoadMbLumaFromFrameAndSaveMbIndex(frame, mbX, mbY, mb);
    // Set again for each macroblock, as the searcher is reused along the row or range.
    s.maxSad = 65535;
    MoEstMotion16x16* abcd[4];
    analysis->GetMotion16x16ABCDPtr(mb, first, end, mbX, mbY, abcd);
    s.SetMotion16x16ABCDPtrs(abcd);
    MoEstMotion16x16 local;
    // The prediction is built in a local record, and the search gets the shared one separately as
    // its output.
    local.Reset();
    s.PredictMotion(&local);
    s.SearchBothFramesAndDecidePredMode(&local, out);
}

MoEstCoarseSearch16x16 CoarseSearcher(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t lambda) {
    MoEstCoarseSearch16x16 s{};
    s.searchRange = searchRange;
    s.searchRangeQpel = 4 * searchRange;
    s.ref[0] = refL0;
    s.ref[1] = refL1;
    s.lambda = lambda;
    return s;
}

}  // namespace

// The coarse analysis on a pool runs as a wavefront: each of the two ranges is cut into its
// picture rows, one job a row, and a macroblock waits until the row above (of its own
// range) has passed its above-right neighbour. Every macroblock then reads the same
// neighbours as in the range's raster order, so the records are the same on any thread
// count. The pool takes jobs in their order and a row waits only for the row before it,
// which an earlier job holds, so the waits always end.
struct CoarseRowJob {
    // Points into the same job array, so the array must outlive every row still running.
    CoarseRowJob* above;  // the row before in the same range, or null
    uint32_t first, end;  // the row's macroblocks
    // The whole half this row belongs to. Neighbours are bounded by it and not by the row, or the
    // row above could not be read.
    uint32_t rangeFirst, rangeEnd;
    uint32_t searchRange, lambda;
    const Frame* refL0;
    const Frame* refL1;
    Frame* frame;
    FrameMotionAnalysis* analysis;
    // Counts from the row's own first macroblock, not from the picture's: a row [10, 20) that has
    // finished mb 14 holds 5.
    std::atomic<uint32_t> done{0};  // macroblocks of the row finished
    // Threads waiting for the row sleep on these when it is far behind; the row wakes them as
    // it moves.
    std::mutex mutex;
    std::condition_variable moved;
    // Lets the row skip the mutex and the wake-up while nobody sleeps.
    std::atomic<int32_t> sleepers{0};
};

namespace {

// Spins of a short wait before a wait on the condition (a macroblock takes about a
// microsecond, so the row above is most often only a few steps ahead).
constexpr int kVYWavefrontSpins = 4000;
// The bound of one wait on the condition; the row wakes it when it moves.
constexpr auto kVYWavefrontWait = std::chrono::microseconds(500);

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Until count macroblocks of the row are finished.
void WaitForRow(CoarseRowJob& row, uint32_t count) {
    // The short wait takes no lock; only a thread that outlasts the spins goes on to the mutex.
    for (int k = 0; k < kVYWavefrontSpins; ++k) {
        if (row.done.load(std::memory_order_seq_cst) >= count) return;
        CpuRelax();
    }
    std::unique_lock<std::mutex> lock(row.mutex);
    // Announced before done is read again, while the row stores done before it reads sleepers.
    // With sequentially consistent order at least one side sees the other, so either the waiter
    // finds the new count or the row knows it must wake it. Weaker orders would allow both to
    // miss.
    row.sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (row.done.load(std::memory_order_seq_cst) < count) row.moved.wait_for(lock, kVYWavefrontWait);
    row.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// Works through one row from left to right, holding each macroblock back until the row above is
// far enough along. Each row has its own searcher, so the threads share only the records and the
// progress counts.
void AnalyseCoarseRow(void* arg) {
    CoarseRowJob& job = *static_cast<CoarseRowJob*>(arg);
    MoEstCoarseSearch16x16 s = CoarseSearcher(job.searchRange, job.refL0, job.refL1, job.lambda);
    const int64_t width = job.analysis->mbWidth;
    for (uint32_t mb = job.first; mb < job.end; ++mb) {
        // The count needed reaches to the above-right neighbour. With width 10, the row above
        // starting at 10 and mb 23, it is 23 - 10 + 2 - 10 = 5, which covers mbs 10 to 14. At the
        // last column, mb 29, the 11 is clamped to the row's 10. Where the range starts in mid-row
        // the result can be zero or negative, and nothing is waited for. Signed 64-bit arithmetic
        // keeps those negatives intact.
        if (job.above != nullptr) {
            // The neighbours above, above-left and above-right, where the range has them.
            const int64_t need =
                std::clamp<int64_t>(static_cast<int64_t>(mb) - width + 2 - job.above->first, 0,
                                    static_cast<int64_t>(job.above->end) - job.above->first);
            if (need > 0) WaitForRow(*job.above, static_cast<uint32_t>(need));
        }
        AnalyseCoarseMb(s, job.frame, job.analysis, mb, job.rangeFirst, job.rangeEnd);
        // Stored only after the record is written: a thread that reads this count may read the
        // record at once.
        job.done.store(mb + 1 - job.first, std::memory_order_seq_cst);
        // A waiter holds the mutex from its check of done until it sleeps. Taking the mutex here,
        // even for an empty block, therefore puts the notify after the waiter has gone to sleep,
        // so the wake-up is not lost between the two.
        if (job.sleepers.load(std::memory_order_seq_cst) > 0) {
            { std::lock_guard<std::mutex> lock(job.mutex); }
            job.moved.notify_all();
        }
    }
}

}  // namespace

// Both are defined here because CoarseRowJob is complete only in this file, and releasing jobs_
// needs the complete type.
CoarseAnalysisFront::CoarseAnalysisFront() = default;
CoarseAnalysisFront::~CoarseAnalysisFront() = default;

// Both ranges as rows, the rows of the two ranges alternating (two fronts).
bool CoarseAnalysisFront::Prepare(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t lambda,
                                  Frame* frame, FrameMotionAnalysis* analysis) {
    // Emptied first, so after a false return WaitFor comes back at once and Finish computes
    // nothing.
    jobs_.reset();
    rows_ = 0;
    analysis_ = nullptr;
    if ((refL0 == nullptr && refL1 == nullptr) || analysis == nullptr || analysis->motion16x16 == nullptr ||
        analysis->mbWidth == 0)
        return false;
    const uint32_t n = analysis->numMbs, width = analysis->mbWidth;
    // The halves meet at n / 2 even in the middle of a picture row.
    const uint32_t bounds[3] = {0, n / 2, n};
    uint32_t rows = 0;
    std::vector<std::pair<uint32_t, uint32_t>> cuts[2];
    for (int k = 0; k < 2; ++k) {
        for (uint32_t at = bounds[k]; at < bounds[k + 1];) {
            // Cuts at the picture's row ends and at the range's end. With width 5 and n 15 the
            // first half gives [0, 5) and [5, 7), the second [7, 10) and [10, 15).
            const uint32_t rowEnd = std::min((at / width + 1) * width, bounds[k + 1]);
            cuts[k].emplace_back(at, rowEnd);
            at = rowEnd;
        }
        rows += static_cast<uint32_t>(cuts[k].size());
    }
    if (rows == 0) return false;
    // Allocated once at its final size: the jobs hold a mutex and atomics, so they cannot be
    // moved, and above points at their places.
    jobs_.reset(new (std::nothrow) CoarseRowJob[rows]);
    if (jobs_ == nullptr) return false;
    rowOfMb_.assign(n, 0);
    CoarseRowJob* last[2] = {nullptr, nullptr};
    size_t next[2] = {0, 0};
    for (uint32_t j = 0; j < rows;) {
        // Takes one row from each half in turn; when one half runs out, the rest come from the
        // other. A row's above is thus always at a lower index, which the waits rely on.
        for (int k = 0; k < 2 && j < rows; ++k) {
            if (next[k] >= cuts[k].size()) continue;
            CoarseRowJob& job = jobs_[j];
            job.above = last[k];
            job.first = cuts[k][next[k]].first;
            job.end = cuts[k][next[k]].second;
            ++next[k];
            job.rangeFirst = bounds[k];
            job.rangeEnd = bounds[k + 1];
            job.searchRange = searchRange;
            job.lambda = lambda;
            job.refL0 = refL0;
            job.refL1 = refL1;
            job.frame = frame;
            job.analysis = analysis;
            for (uint32_t mb = job.first; mb < job.end; ++mb) rowOfMb_[mb] = j;
            last[k] = &job;
            ++j;
        }
    }
    rows_ = rows;
    analysis_ = analysis;
    return true;
}

// The job points into jobs_, so it is valid only until Finish or the next Prepare.
ThreadedBatchJob CoarseAnalysisFront::RowJob(uint32_t i) const {
    return {AnalyseCoarseRow, &jobs_[i]};
}

uint32_t CoarseAnalysisFront::RowFirst(uint32_t i) const {
    return jobs_[i].first;
}

// Merges other jobs, each needing the macroblocks below its ends value, into the row order; out
// needs room for the rows plus n. With row starts 0, 7, 5, 10, a job ending at 7 is placed after
// the third row, since the one left starts at 10. The others keep their own order, so one held
// back also holds back those behind it.
uint32_t CoarseAnalysisFront::Interleave(const ThreadedBatchJob* others, const uint32_t* ends, uint32_t n,
                                         ThreadedBatchJob* out) const {
    uint32_t at = 0, next = 0;
    for (uint32_t i = 0; i < rows_; ++i) {
        out[at++] = RowJob(i);
        // A job goes once no later row starts before its end.
        for (; next < n; ++next) {
            bool later = false;
            for (uint32_t j = i + 1; j < rows_ && !later; ++j) later = jobs_[j].first < ends[next];
            if (later) break;
            out[at++] = others[next];
        }
    }
    // The last row has no later one and releases everything left, so this adds jobs only when the
    // front has no rows.
    for (; next < n; ++next) out[at++] = others[next];
    return at;
}

void CoarseAnalysisFront::WaitFor(uint32_t mb) const {
    // A row finishes its macroblocks in order, each after the neighbours it reads.
    if (rows_ == 0 || mb >= rowOfMb_.size()) return;
    CoarseRowJob& row = jobs_[rowOfMb_[mb]];
    // For mb 6 in the row [5, 7) this waits for 2 finished macroblocks. It does none of the row's
    // work itself, so another thread must have taken that row or be able to.
    WaitForRow(row, mb + 1 - row.first);
}

// Waits for nothing: call it once all row jobs and all WaitFor calls have returned, as it frees
// the counters they use.
void CoarseAnalysisFront::Finish() {
    if (analysis_ != nullptr) analysis_->ComputeFrameAndAvgMbSad();
    jobs_.reset();
    rows_ = 0;
    analysis_ = nullptr;
}

namespace {

// False when the rows cannot be made.
bool AnalyseCoarseWavefront(ThreadedBatch* pool, uint32_t searchRange, const Frame* refL0, const Frame* refL1,
                            uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis) {
    // The front is local, so its jobs must be over when ThreadedBatchProcess returns. Finish is
    // not called; the caller computes the totals.
    CoarseAnalysisFront front;
    if (!front.Prepare(searchRange, refL0, refL1, lambda, frame, analysis)) return false;
    std::vector<ThreadedBatchJob> batch;
    batch.reserve(front.RowCount());
    for (uint32_t i = 0; i < front.RowCount(); ++i) batch.push_back(front.RowJob(i));
    ThreadedBatchProcess(pool, batch.data(), static_cast<int32_t>(batch.size()));
    return true;
}

}  // namespace

void MoEstAnalyzeMotion16x16Frame(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t first,
                                  uint32_t end, uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis) {
    if (analysis == nullptr || analysis->motion16x16 == nullptr || analysis->mbWidth == 0) return;
    MoEstCoarseSearch16x16 s = CoarseSearcher(searchRange, refL0, refL1, lambda);
    // The clamped end also bounds the neighbours, so it must be set before the loop.
    end = std::min(end, analysis->numMbs);
    for (uint32_t mb = first; mb < end; ++mb) AnalyseCoarseMb(s, frame, analysis, mb, first, end);
}

void MoEstAnalyzeMotionFrameRange(void* arg) {
    const MoEstFrameJob* job = static_cast<const MoEstFrameJob*>(arg);
    // Nothing sets the half-density flag; the whole-density form serves either way.
    MoEstAnalyzeMotion16x16Frame(job->searchRange, job->refL0, job->refL1, job->first, job->end, job->lambda,
                                 job->frame, job->analysis);
}

void MoEstAnalyzeMotionFrame(ThreadedBatch* pool, uint32_t searchRange, const Frame* refL0, const Frame* refL1,
                             uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis) {
    if ((refL0 == nullptr && refL1 == nullptr) || analysis == nullptr) return;
    // False from the wavefront means that no row has run, so the serial form below starts from the
    // beginning.
    if (pool != nullptr && ThreadedBatchGetNumThreads(pool) > 1 && analysis->motion16x16 != nullptr &&
        analysis->mbWidth != 0 && AnalyseCoarseWavefront(pool, searchRange, refL0, refL1, lambda, frame, analysis)) {
        analysis->ComputeFrameAndAvgMbSad();
        return;
    }
    MoEstFrameJob jobs[2]{};
    const uint32_t n = analysis->numMbs;
    for (int k = 0; k < 2; ++k) {
        jobs[k].first = k == 0 ? 0 : n / 2;
        jobs[k].end = k == 0 ? n / 2 : n;
        jobs[k].frame = frame;
        jobs[k].refL0 = refL0;
        jobs[k].refL1 = refL1;
        jobs[k].searchRange = searchRange;
        jobs[k].lambda = lambda;
        jobs[k].analysis = analysis;
    }
    // A null pool keeps both halves on this thread. Their neighbour limits are the same as in the
    // wavefront.
    RunJobs(nullptr, jobs, MoEstAnalyzeMotionFrameRange);
    analysis->ComputeFrameAndAvgMbSad();
}

uint32_t MoEstFastAnalysisLambda(int qp, bool usedForReference, uint32_t averageTexture) {
    const int q = static_cast<int8_t>(qp - 12);
    const double base = Clipaccuracy(std::pow(2.0, q / 3.0)) * static_cast<double>(0.68f);
    double factor = 1.0;
    if (!usedForReference && averageTexture != 0) factor = std::clamp(Clipaccuracy(q / 6.0), 2.0, 4.0);
    const double v = Clipaccuracy(std::sqrt(Clipaccuracy(factor * base)) * 65536.0) + 0.5;
    // Saturates, because converting a double beyond the range of uint32_t is undefined.
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void MoEstAnalyzeMotionFrameRange_DashFastOnly(void* arg) {
    MoEstFrameJob* job = static_cast<MoEstFrameJob*>(arg);
    MoEstOptions& o = job->options;
    // Must come before the assignments below, which fill in the cleared options.
    MoEstClearOptions(&o);
    o.only16x16 = job->optionValue;
    o.maxNeighbourCost = 0x7FFFFFFF;
    o.searchRange = static_cast<int32_t>(job->searchRange);
    o.useL0 = job->refL0 != nullptr;
    o.useL1 = job->refL1 != nullptr;
    o.biPicture = job->refL0 != nullptr && job->refL1 != nullptr;
    o.trySmallerPartitions = o.trySkipP = o.trySkipB = 0;
    o.mvLambda = static_cast<int32_t>(job->lambda);
    MoEstMbInfo& info = job->mbInfo;
    // Kept per job, so the two threads do not write the same maxima; the caller merges them.
    info.maxRefIdxUsed[0] = info.maxRefIdxUsed[1] = 0;
    if (job->refL0 != nullptr)
        MoEstInitMbInfo_RefFrameList(0, &job->refL0, 1, 1, &info);
    else
        MoEstInitMbInfo_RefFrameList(0, nullptr, 0, 0, &info);
    if (job->refL1 != nullptr)
        MoEstInitMbInfo_RefFrameList(1, &job->refL1, 1, 1, &info);
    else
        MoEstInitMbInfo_RefFrameList(1, nullptr, 0, 0, &info);
    Frame* f = job->frame;
    FrameMotionInfo& fm = f->motionInfo;
    const FramePixels& px = f->pixels;
    const uint32_t w = static_cast<uint32_t>(px.width16) / 16;
    if (w == 0 || fm.mbMotion == nullptr) return;
    const uint32_t end = std::min(job->end, fm.mbWidth * fm.mbHeight);
    MoEstMbMotionInfo predA, predB;
    for (uint32_t mb = job->first; mb < end; ++mb) {
        const uint32_t mbY = mb / w, mbX = mb - mbY * w;
        MoEstInitMbInfo_currMbPos(mbX, mbY, mb, &info);
        MoEstInitMbInfo_currMbPtr(px.lumaOrigin + (static_cast<size_t>(mbY) * px.lumaStride + mbX) * 16,
                                  static_cast<uint32_t>(px.lumaStride), f, &info);
        MoEstInitMbMotionInfo(&predA);
        MoEstInitMbMotionInfo(&predB);
        // first and end limit the neighbours to this job's half, whose results this thread has
        // already written.
        MoEstPredictMotionMb(&o, &info, &predA, &predB, static_cast<int>(job->first), static_cast<int>(end));
        MoEstMbMotionInfo& result = fm.mbMotion[mb];
        MoEstFindMotionMb(&o, &info, &predA, &predB, &result);
        if (job->refLists != nullptr) MoEstCheckColocMultiRef(&result, &o, &info, &predA, &predB, job->refLists);
    }
}

void MoEstAnalyzeMotionFrame_DashFastOnly(ThreadedBatch* pool, uint32_t optionValue, uint32_t searchRange, int8_t qp,
                                          const Frame* refL0, const Frame* refL1, Frame* frame,
                                          const BufMgtRefLists* refLists) {
    if ((refL0 == nullptr && refL1 == nullptr) || frame == nullptr) return;
    const uint32_t lambda =
        MoEstFastAnalysisLambda(qp, frame->referenceFlag != 0, frame->visualActivity.averageTexture);
    const int32_t n = (frame->pixels.width16 / 16) * (frame->pixels.height16 / 16);
    MoEstFrameJob jobs[2]{};
    for (int k = 0; k < 2; ++k) {
        jobs[k].first = static_cast<uint32_t>(k == 0 ? 0 : n / 2);
        jobs[k].end = static_cast<uint32_t>(k == 0 ? n / 2 : n);
        jobs[k].frame = frame;
        jobs[k].optionValue = optionValue;
        jobs[k].searchRange = searchRange;
        jobs[k].lambda = lambda;
        jobs[k].refL0 = refL0;
        jobs[k].refL1 = refL1;
        jobs[k].refLists = refLists;
    }
    RunJobs(pool, jobs, MoEstAnalyzeMotionFrameRange_DashFastOnly);
    FrameMotionInfo& fm = frame->motionInfo;
    // Compares as signed, so 0xFFFFFFFF counts as -1 and loses to 0.
    const auto larger = [](uint32_t a, uint32_t b) {
        return std::max(static_cast<int32_t>(a), static_cast<int32_t>(b));
    };
    fm.maxRefIdxL0 = larger(jobs[0].mbInfo.maxRefIdxUsed[0], jobs[1].mbInfo.maxRefIdxUsed[0]);
    fm.maxRefIdxL1 = larger(jobs[0].mbInfo.maxRefIdxUsed[1], jobs[1].mbInfo.maxRefIdxUsed[1]);
    fm.analyzed = 1;
    fm.ComputeFrameAndAvgMbSad();
}

void CalculateZeroMotionCostL0(const Frame* ref, const Frame*, FrameMotionAnalysis* analysis) {
    if (ref != nullptr || analysis == nullptr || analysis->mbAnalysis == nullptr) return;
    // Widened before multiplying, so the product cannot wrap at 32 bits.
    const uint64_t n = uint64_t{analysis->mbWidth} * analysis->mbHeight;
    for (uint64_t i = 0; i < n; ++i)
        analysis->mbAnalysis[i].zeroMotionCostL0 = 0;
}

}  // namespace h264::moest
