// The deblocking filter.
//   BM_DeblockKernels/VARIANT: the edge set of one macroblock (luma: four vertical and four
//     horizontal edges of strength 2, chroma: two of each) through the variant's edge-set
//     kernels, as the loop filter calls them, and the same with strength 4 on the two
//     macroblock edges; ns per macroblock edge set (target: vector variants at least 4 x the
//     plain one).
//   BM_DeblockSingleEdges/VARIANT: the same edges through the single-edge kernels, one call
//     an edge.
//   BM_Decode1080pDeblocked/cabac|cavlc|baseline: 1080p streams with the loop filter (made at
//     the first run by tests/data/codecs/h264/deblock/make_deblock_bench_streams.sh into the
//     machine's temporary folder) through the library on one thread; fps over our CPU time
//     beside `ffmpeg -threads 1 -benchmark` on the same file in the same run (target ratio
//     1.05: at most 0.95 of its time), and deblock_share, the part of the decode time spent
//     in the loop filter's tasks.
//   BM_Decode1080pDeblockedAllCores/cabac|baseline: the one-slice streams on a thread per
//     processor, wall-clock, beside ffmpeg's default threading (target ratio 1).
//   BM_Decode1080pDeblockedFrameThreads/cabac|baseline: the same with each picture taken only once
//     four later samples are pushed, so that pictures decode beside one another on frame threads.
//   BM_Decode1080pDeblockedThreads/STREAM/N: N threads, wall-clock; speedup over our own
//     one-thread wall time (target 0.6 x N up to 4 threads on the eight-slice streams) beside
//     `ffmpeg -threads N -thread_type slice`; the one-slice streams gain only from the
//     reconstruction and the filter behind the parse.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/codecs/h264/decode_rate.h"
#include "codecs/h264/dsp/deblock_kernels.h"

namespace {

using namespace h264;

// 64 macroblocks side by side on smooth noisy content, so that most lines filter.
struct Plane {
    static constexpr int kMbs = 64, kStride = 16 * kMbs + 64, kRows = 48;
    std::vector<uint8_t> luma, chroma;
    Plane() : luma(kStride * kRows), chroma(kStride * kRows) {
        std::mt19937 rng(3);
        for (auto* p : {&luma, &chroma})
            for (size_t i = 0; i < p->size(); ++i)
                (*p)[i] = static_cast<uint8_t>(100 + (i / 7) % 9 + rng() % 5);
    }
};

void BM_DeblockKernels(benchmark::State& state, size_t variant, bool sets) {
    const auto variants = DeblockFamily().variants();
    if (variant >= variants.size() ||
        (variants[variant].needs & CPUFeaturesDetected()) != variants[variant].needs) {
        state.SkipWithError("not on this processor");
        return;
    }
    const DeblockKernels& k = variants[variant].table;
    Plane p;
    const int indexA = 36, indexB = 36;
    const int alpha = kDeblockAlpha[indexA], beta = kDeblockBeta[indexB];
    const int8_t tc0[4] = {
        static_cast<int8_t>(kDeblockTc0[indexA][1]), static_cast<int8_t>(kDeblockTc0[indexA][1]),
        static_cast<int8_t>(kDeblockTc0[indexA][1]), static_cast<int8_t>(kDeblockTc0[indexA][1])};
    ChromaEdgeParams ce{};
    for (int c = 0; c < 2; ++c) {
        ce.alpha[c] = static_cast<uint8_t>(alpha);
        ce.beta[c] = static_cast<uint8_t>(beta);
        for (int i = 0; i < 4; ++i)
            ce.tc0[c][i] = tc0[i];
    }
    // Every other macroblock intra: strength 4 on its macroblock edges.
    LumaEdgeSet luma[2];
    ChromaEdgeSet chroma[2];
    for (int strong = 0; strong < 2; ++strong) {
        for (int e = 0; e < 4; ++e) {
            luma[strong].kind[e] = e == 0 && strong ? kDeblockEdgeStrong : kDeblockEdgeNormal;
            luma[strong].alpha[e] = static_cast<uint8_t>(alpha);
            luma[strong].beta[e] = static_cast<uint8_t>(beta);
            std::memcpy(luma[strong].tc0[e], tc0, 4);
        }
        for (int e = 0; e < 2; ++e) {
            chroma[strong].kind[e] = e == 0 && strong ? kDeblockEdgeStrong : kDeblockEdgeNormal;
            chroma[strong].edge[e] = ce;
        }
    }
    const ptrdiff_t s = Plane::kStride;
    for (auto _ : state) {
        for (int mb = 0; mb < Plane::kMbs; ++mb) {
            uint8_t* y = p.luma.data() + 16 * s + 16 * mb + 16;
            uint8_t* c = p.chroma.data() + 16 * s + 16 * mb + 16;
            const int strong = mb & 1;
            if (sets) {
                k.lumaSetV(y, s, &luma[strong]);
                k.lumaSetH(y, s, &luma[strong]);
                k.chromaSetV(c, s, &chroma[strong]);
                k.chromaSetH(c, s, &chroma[strong]);
                continue;
            }
            if (strong)
                k.lumaStrongV(y, s, alpha, beta);
            else
                k.lumaV(y, s, alpha, beta, tc0);
            for (int e = 1; e < 4; ++e)
                k.lumaV(y + 4 * e, s, alpha, beta, tc0);
            if (strong)
                k.lumaStrongH(y, s, alpha, beta);
            else
                k.lumaH(y, s, alpha, beta, tc0);
            for (int e = 1; e < 4; ++e)
                k.lumaH(y + 4 * e * s, s, alpha, beta, tc0);
            if (strong) {
                k.chromaStrongV(c, s, &ce);
                k.chromaStrongH(c, s, &ce);
            } else {
                k.chromaV(c, s, &ce);
                k.chromaH(c, s, &ce);
            }
            k.chromaV(c + 8, s, &ce);
            k.chromaH(c + 4 * s, s, &ce);
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_mb"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * Plane::kMbs * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr H264BenchStreams kStreams = {"codecs/h264/deblock/make_deblock_bench_streams.sh",
                                       "vistrel_bench_h264_deblock"};

const bool registered = [] {
    const auto variants = DeblockFamily().variants();
    for (size_t v = 0; v < variants.size(); ++v)
        benchmark::RegisterBenchmark((std::string("BM_DeblockKernels/") + variants[v].name).c_str(),
                                     [v](benchmark::State& st) { BM_DeblockKernels(st, v, true); });
    for (size_t v = 0; v < variants.size(); ++v)
        benchmark::RegisterBenchmark((std::string("BM_DeblockSingleEdges/") + variants[v].name).c_str(),
                                     [v](benchmark::State& st) { BM_DeblockKernels(st, v, false); });
    for (const char* name : {"cabac", "cavlc", "baseline"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pDeblocked/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeRate1080p(st, kStreams, name, true); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->Iterations(2);
    for (const char* name : {"cabac_slices8", "cavlc_slices8", "cabac", "baseline"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pDeblockedThreads/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeThreads1080p(st, kStreams, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2)
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Arg(8);
    for (const char* name : {"cabac", "baseline"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pDeblockedAllCores/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeAllCores1080p(st, kStreams, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    for (const char* name : {"cabac", "baseline"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pDeblockedFrameThreads/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeAllCores1080p(st, kStreams, name, 4); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2);
    return true;
}();

}  // namespace
