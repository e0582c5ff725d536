// The frame-level motion analyses at 1080p on a textured picture moved by (3, 2) samples,
// each frame against the one before, range 16: the coarse analysis on one thread and on 2, 8
// and 15 (its rows as a wavefront; beside it its two ranges as two jobs, on 2 and 15 threads),
// the fast macroblock analysis likewise (ms per frame as the time per iteration), and the
// whole analysis of one macroblock (MoEstAnalyzeMotionMb) and the fast refinement of one
// macroblock down to 8x8 (SetUpAndSearchForAllShapesDownTo8x8, search level 5, step 1).
// Beside ffmpeg's mestimate filter (epzs, 16x16 blocks, range 16, one thread) on the same ten
// frames of the pan: its user time less a null filter's, per frame, against the coarse
// analysis's CPU time per frame on one thread (counters, in ms). The coarse analysis's mean chosen
// 16x16 SAD is reported beside an exhaustive search's over the same range (every seventh
// macroblock), as the counters coarse_mean_sad and exhaustive_mean_sad, with the macroblocks the
// coarse search misses (coarse_misses, the first of them, the share of the gap at the edges) and
// both means over the interior.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/h264/decode/frame.h"
#include "codecs/h264/decode/frame_pixels.h"
#include "codecs/h264/decode/macroblock.h"
#include "codecs/h264/decode/threaded_batch.h"
#include "codecs/h264/encoder/mb/rd_cost.h"
#include "codecs/h264/motion/fast_refinement.h"
#include "codecs/h264/motion/frame_analysis.h"
#include "codecs/h264/motion/frame_motion.h"
#include "codecs/h264/motion/mb_analysis.h"
#include "codecs/h264/motion/motion_sad.h"
#include "bench/support/bench_support.h"
#include "host/core/status.h"
#include "tests/support/h264_frames.h"

namespace {

using namespace h264;
using namespace h264::moest;
using MotionVectors = h264::moest::MotionVectors;

constexpr int kWidth = 1920, kHeight = 1088;

using FramePtr = h264_test::MotionFramePtr;

// Noise blurred by a 9x9 box, sampled at (x + dx, y + dy).
FramePtr Texture(int dx, int dy) {
    static const std::vector<uint8_t> field = h264_test::BoxBlurredNoise(kWidth + 64, kHeight + 64, 11);
    FramePtr f(new Frame());
    if (ConstructFramePixels(kWidth, kHeight, &f->pixels, 1) != kErrNone) return nullptr;
    FramePixels& p = f->pixels;
    FramePixels_GenerateGreyFrame(&p);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(p.lumaOrigin + y * p.lumaStride, &field[static_cast<size_t>(y + 32 + dy) * (kWidth + 64) + 32 + dx],
                    kWidth);
    f->motionAnalysis.Initialize(kWidth, kHeight);
    f->motionInfo.Initialize(kWidth, kHeight);
    f->referenceFlag = 1;
    return f;
}

struct Pictures {
    FramePtr ref = Texture(0, 0), cur = Texture(3, 2);
};
Pictures& ThePictures() {
    static Pictures p;
    return p;
}

void Coarse(benchmark::State& state) {
    Pictures& p = ThePictures();
    const int threads = static_cast<int>(state.range(0));
    ThreadedBatch* pool = threads > 1 ? ThreadedBatchNew(threads) : nullptr;
    for (auto _ : state)
        MoEstAnalyzeMotionFrame(pool, 16, p.ref.get(), nullptr, 0x4000, p.cur.get(), &p.cur->motionAnalysis);
    // The chosen SADs beside an exhaustive search's minimum over the same range.
    const FrameMotionAnalysis& fa = p.cur->motionAnalysis;
    double chosen = 0, exhaustive = 0, interiorChosen = 0, interiorExhaustive = 0, missGap = 0, edgeGap = 0;
    int count = 0, interior = 0, misses = 0, firstMiss = -1;
    for (uint32_t mb = 0; mb < fa.numMbs; mb += 7) {
        const uint32_t x = mb % fa.mbWidth, y = mb / fa.mbWidth;
        uint8_t cur[256];
        const FramePixels& c = p.cur->pixels;
        for (int r = 0; r < 16; ++r)
            std::memcpy(cur + 16 * r, c.lumaOrigin + (16 * y + r) * c.lumaStride + 16 * x, 16);
        uint32_t best = 0xFFFFFFFFu;
        for (int dy = -16; dy <= 16; ++dy)
            for (int dx = -16; dx <= 16; ++dx)
                best = std::min(best, MoEstCalRawSad16x16(cur, Coordinate{static_cast<uint16_t>(x), static_cast<uint16_t>(y)},
                                                          p.ref.get(), MotionVectors{static_cast<int16_t>(4 * dx),
                                                                                     static_cast<int16_t>(4 * dy)}));
        exhaustive += best;
        const uint32_t got = fa.motion16x16[mb].costs[0].sad;
        chosen += got;
        ++count;
        // Where the gap comes from: the macroblocks the coarse search misses, and those of the
        // picture's right and bottom edges, whose best match lies partly outside the reference.
        const bool edge = x + 1 == fa.mbWidth || y + 1 == fa.mbHeight;
        if (got > best) {
            if (misses++ == 0) firstMiss = static_cast<int>(mb);
            missGap += got - best;
            if (edge) edgeGap += got - best;
        }
        if (!edge) {
            interiorChosen += got;
            interiorExhaustive += best;
            ++interior;
        }
    }
    state.counters["coarse_mean_sad"] = chosen / count;
    state.counters["exhaustive_mean_sad"] = exhaustive / count;
    state.counters["coarse_misses"] = misses;
    state.counters["sampled_mbs"] = count;
    state.counters["first_missed_mb"] = firstMiss;
    state.counters["miss_gap_at_edges"] = missGap > 0 ? edgeGap / missGap : 0;
    state.counters["interior_coarse_mean_sad"] = interior ? interiorChosen / interior : 0;
    state.counters["interior_exhaustive_mean_sad"] = interior ? interiorExhaustive / interior : 0;
    ThreadedBatchDispose(pool);
}

// The two ranges as two jobs of the pool (each range on one thread), beside the wavefront.
struct RangeJob {
    uint32_t first, end;
    Pictures* p;
};
void RangeJobRun(void* arg) {
    RangeJob* j = static_cast<RangeJob*>(arg);
    MoEstAnalyzeMotion16x16Frame(16, j->p->ref.get(), nullptr, j->first, j->end, 0x4000, j->p->cur.get(),
                                 &j->p->cur->motionAnalysis);
}
void CoarseTwoJobs(benchmark::State& state) {
    Pictures& p = ThePictures();
    ThreadedBatch* pool = ThreadedBatchNew(static_cast<int>(state.range(0)));
    const uint32_t n = p.cur->motionAnalysis.numMbs;
    RangeJob jobs[2] = {{0, n / 2, &p}, {n / 2, n, &p}};
    ThreadedBatchJob batch[2] = {{RangeJobRun, &jobs[0]}, {RangeJobRun, &jobs[1]}};
    for (auto _ : state) ThreadedBatchProcess(pool, batch, 2);
    ThreadedBatchDispose(pool);
}

void Fast(benchmark::State& state) {
    Pictures& p = ThePictures();
    const int threads = static_cast<int>(state.range(0));
    ThreadedBatch* pool = threads > 1 ? ThreadedBatchNew(threads) : nullptr;
    for (auto _ : state)
        MoEstAnalyzeMotionFrame_DashFastOnly(pool, 0, 16, 26, p.ref.get(), nullptr, p.cur.get(), nullptr);
    ThreadedBatchDispose(pool);
}

// One P macroblock of the encoder, analysed whole (the picture not analysed before).
void WholeMacroblock(benchmark::State& state) {
    Pictures& p = ThePictures();
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    auto lists = std::make_unique<BufMgtRefLists>();
    auto mb = std::make_unique<MacroBlock>();
    auto skip = std::make_unique<LumaPossibility>(), inter = std::make_unique<LumaPossibility>();
    alignas(16) int16_t skipChroma[128], interChroma[128], out[256];
    MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
    ctx.parts = parts;
    pi.chromaFormatIdc = 1;
    mb->currFrame = p.cur.get();
    lists->refPicList0[0] = p.ref.get();
    lists->numRefL0 = 1;
    mb->refLists = lists.get();
    mb->refPicList1 = lists->refPicList1;
    mb->numRefL0 = 1;
    mb->picWidthInMbs = kWidth / 16;
    mb->skipCandidate = skip.get();
    mb->interCandidate = inter.get();
    mb->skipChromaResidual = skipChroma;
    mb->interChromaResidual = interChroma;
    MoEstOptions opts{};
    opts.useL0 = 1;
    opts.mvLambda = 0x20000;
    opts.maxNeighbourCost = 0x7FFFFFFF;
    opts.searchRange = 16;
    opts.trySkipP = 1;
    opts.trySmallerPartitions = 1;
    opts.qp = 28;
    opts.rdLambda = 20.0;
    p.cur->motionInfo.analyzed = 0;
    int i = 0;
    for (auto _ : state) {
        mb->mbX = 2 + static_cast<uint32_t>(i * 7) % 116;
        mb->mbY = 2 + static_cast<uint32_t>(i * 3) % 64;
        mb->currMbAddr = mb->mbY * mb->picWidthInMbs + mb->mbX;
        ++i;
        header.mbClass = kMbClassP;
        MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
        int costs[16];
        benchmark::DoNotOptimize(MoEstAnalyzeMotionMb(&opts, mb.get(), costs, out, 16, 0, 0));
    }
    state.SetItemsProcessed(state.iterations());
}

void FastRefinement(benchmark::State& state) {
    Pictures& p = ThePictures();
    MacroBlockHeader header{};
    MbPredInfo pi{};
    MacroBlockContext ctx{};
    ResidualCoeff residual{};
    BiPartSrcDescriptor parts[16]{};
    auto lists = std::make_unique<BufMgtRefLists>();
    auto mb = std::make_unique<MacroBlock>();
    MacroBlockSetInAndOut(&header, &pi, &ctx, &residual, mb.get());
    ctx.parts = parts;
    pi.chromaFormatIdc = 1;
    header.mbClass = kMbClassP;
    mb->currFrame = p.cur.get();
    lists->refPicList0[0] = p.ref.get();
    lists->numRefL0 = 1;
    mb->refLists = lists.get();
    mb->refPicList1 = lists->refPicList1;
    mb->numRefL0 = 1;
    mb->numSearchRefs[0] = 1;
    mb->picWidthInMbs = kWidth / 16;
    mb->modeLambda = 16.0;
    auto f = std::make_unique<MoEstFastRefinementPerMb>();
    f->AllocateAndSetUpSearchPattern(5, 16, 1);
    int i = 0;
    for (auto _ : state) {
        mb->mbX = 2 + static_cast<uint32_t>(i * 7) % 116;
        mb->mbY = 2 + static_cast<uint32_t>(i * 3) % 64;
        mb->currMbAddr = mb->mbY * mb->picWidthInMbs + mb->mbX;
        ++i;
        MbCtxMvRefIdxLUnitInvalidate(parts, 0, 16);
        f->SetUpAndSearchForAllShapesDownTo8x8(mb.get(), 16, 1, 0, 0, nullptr);
        benchmark::DoNotOptimize(f->minCost[0][0]);
    }
    state.SetItemsProcessed(state.iterations());
    f->FreeSearchPattern();
}

void AgainstMestimate(benchmark::State& state) {
    constexpr int kFrames = 10;
    std::vector<FramePtr> frames;
    for (int k = 0; k < kFrames; ++k)
        frames.push_back(Texture(3 * k, 2 * k));
    const std::string path = "/tmp/h264_motion_analysis_bench_" + std::to_string(getpid()) + ".gray";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (const FramePtr& fr : frames)
            for (int y = 0; y < kHeight; ++y)
                std::fwrite(fr->pixels.lumaOrigin + y * fr->pixels.lumaStride, 1, kWidth, f);
        std::fclose(f);
    }
    const std::string input = "-f rawvideo -pix_fmt gray -s 1920x1088 -i " + path + " -threads 1 -filter_threads 1 ";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        for (int k = 1; k < kFrames; ++k)
            MoEstAnalyzeMotionFrame(nullptr, 16, frames[k - 1].get(), nullptr, 0x4000, frames[k].get(),
                                    &frames[k]->motionAnalysis);
        ours = (ProcessCpuSeconds() - t0) / (kFrames - 1);
        const double me = FfmpegUserSeconds(input + "-vf mestimate=method=epzs:mb_size=16:search_param=16", 3);
        const double null = FfmpegUserSeconds(input + "-vf null", 3);
        theirs = (me - null) / kFrames;
    }
    std::remove(path.c_str());
    state.counters["ours_ms_per_frame"] = 1000 * ours;
    state.counters["mestimate_ms_per_frame"] = 1000 * theirs;
    state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
}

const bool kRegistered = [] {
    benchmark::RegisterBenchmark("MoEstAnalyzeMotionFrame/1080p_per_frame", Coarse)
        ->Arg(1)
        ->Arg(2)
        ->Arg(8)
        ->Arg(15)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark("MoEstAnalyzeMotionFrame/1080p_per_frame_as_two_jobs", CoarseTwoJobs)
        ->Arg(2)
        ->Arg(15)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark("MoEstAnalyzeMotionFrame_DashFastOnly/1080p_per_frame", Fast)
        ->Arg(1)
        ->Arg(2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5);
    benchmark::RegisterBenchmark("MoEstAnalyzeMotionMb/per_mb", WholeMacroblock)->MinTime(0.2);
    benchmark::RegisterBenchmark("SetUpAndSearchForAllShapesDownTo8x8/per_mb", FastRefinement)->MinTime(0.2);
    benchmark::RegisterBenchmark("MoEstAnalyzeMotionFrame/beside_ffmpeg_mestimate", AgainstMestimate)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
