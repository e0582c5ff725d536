#include "codecs/h264/motion/frame_analysis.h"

#include <algorithm>
#include <cmath>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/motion/coarse_search.h"
#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/motion/mb_analysis.h"

namespace h264::moest {

namespace {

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

void MoEstAnalyzeMotion16x16Frame(uint32_t searchRange, const Frame* refL0, const Frame* refL1, uint32_t first,
                                  uint32_t end, uint32_t lambda, Frame* frame, FrameMotionAnalysis* analysis) {
    if (analysis == nullptr || analysis->motion16x16 == nullptr || analysis->mbWidth == 0) return;
    MoEstCoarseSearch16x16 s{};
    s.searchRange = searchRange;
    s.searchRangeQpel = 4 * searchRange;
    s.ref[0] = refL0;
    s.ref[1] = refL1;
    s.lambda = lambda;
    end = std::min(end, analysis->numMbs);
    for (uint32_t mb = first; mb < end; ++mb) {
        const uint32_t mbY = mb / analysis->mbWidth, mbX = mb - mbY * analysis->mbWidth;
        MoEstMotion16x16* out = analysis->GetMotion16x16Ptr(mb);
        s.LoadMbLumaFromFrameAndSaveMbIndex(frame, mbX, mbY, mb);
        s.maxSad = 65535;
        MoEstMotion16x16* abcd[4];
        analysis->GetMotion16x16ABCDPtr(mb, first, end, mbX, mbY, abcd);
        s.SetMotion16x16ABCDPtrs(abcd);
        MoEstMotion16x16 local;
        local.Reset();
        s.PredictMotion(&local);
        s.SearchBothFramesAndDecidePredMode(&local, out);
    }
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
    RunJobs(pool, jobs, MoEstAnalyzeMotionFrameRange);
    analysis->ComputeFrameAndAvgMbSad();
}

uint32_t MoEstFastAnalysisLambda(int qp, bool usedForReference, uint32_t averageTexture) {
    const int q = static_cast<int8_t>(qp - 12);
    const double base = Clipaccuracy(std::pow(2.0, q / 3.0)) * static_cast<double>(0.68f);
    double factor = 1.0;
    if (!usedForReference && averageTexture != 0) factor = std::clamp(Clipaccuracy(q / 6.0), 2.0, 4.0);
    const double v = Clipaccuracy(std::sqrt(Clipaccuracy(factor * base)) * 65536.0) + 0.5;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

void MoEstAnalyzeMotionFrameRange_DashFastOnly(void* arg) {
    MoEstFrameJob* job = static_cast<MoEstFrameJob*>(arg);
    MoEstOptions& o = job->options;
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
    const uint64_t n = uint64_t{analysis->mbWidth} * analysis->mbHeight;
    for (uint64_t i = 0; i < n; ++i)
        analysis->mbAnalysis[i].zeroMotionCostL0 = 0;
}

}  // namespace h264::moest
