// The deblocking filter.
//   BM_DeblockKernels/VARIANT: the edge set of one macroblock (luma: four vertical and four
//     horizontal edges of strength 2, chroma: two of each) through the variant's kernels,
//     and the same with strength 4 on the two macroblock edges; ns per macroblock edge set
//     (target: vector variants at least 4 x the plain one).
//   BM_Decode1080pDeblocked/cabac|cavlc: 1080p streams with the loop filter (made at the first
//     run by tests/data/codecs/h264/deblock/make_deblock_bench_streams.sh into the machine's
//     temporary folder) through the library on one thread; fps over our CPU time beside
//     `ffmpeg -threads 1 -benchmark` on the same file in the same run (target ratio 0.8), and
//     deblock_share, the part of the decode time spent in the loop filter's tasks.
//   BM_Decode1080pDeblockedThreads/STREAM/N: N threads, wall-clock; speedup over our own
//     one-thread wall time (target 0.6 x N up to 4 threads on the eight-slice streams) beside
//     `ffmpeg -threads N -thread_type slice`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/h264/decode/picture_deco.h"
#include "codecs/h264/decode/threads.h"
#include "codecs/h264/dsp/deblock_kernels.h"
#include "codecs/h264/inter/loop_filter.h"
#include "tests/support/h264_decoder.h"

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

void BM_DeblockKernels(benchmark::State& state, size_t variant) {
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
    const ptrdiff_t s = Plane::kStride;
    for (auto _ : state) {
        for (int mb = 0; mb < Plane::kMbs; ++mb) {
            uint8_t* y = p.luma.data() + 16 * s + 16 * mb + 16;
            uint8_t* c = p.chroma.data() + 16 * s + 16 * mb + 16;
            const bool strong = (mb & 1) != 0;  // every other macroblock intra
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

struct Stream {
    std::string path;
    std::vector<H264Sample> samples;
    bool ok = false;
};

const Stream& BenchStream(const std::string& name) {
    static std::map<std::string, Stream> streams;
    auto it = streams.find(name);
    if (it != streams.end()) return it->second;
    Stream s;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vistrel_bench_h264_deblock";
    s.path = (dir / (name + ".264")).string();
    if (!std::filesystem::exists(s.path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/deblock/make_deblock_bench_streams.sh' '" +
                     dir.string() + "'");
    std::ifstream in(s.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.samples = SplitAnnexBIntoPictures(bytes);
    H264TestDecoder d;
    s.ok = !s.samples.empty() && d.DecodeAll(s.samples) == 0 && d.pictures().size() == s.samples.size();
    return streams.emplace(name, std::move(s)).first->second;
}

// Seconds of the decode (CPU time of the process, or wall-clock) and the filter's share.
double DecodeSeconds(const Stream& s, uint32_t threads, bool wall, double* filterSeconds = nullptr) {
    H264TestDecoder::Options options;
    options.threads = threads;
    options.keepPictures = false;
    H264TestDecoder d(options);
    if (d.Open(s.samples[0]) != 0) return -1;
    LoopFilterInfo* lf = d.instance()->picture->loopFilter;
    lf->taskNanoseconds = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    for (size_t i = 0; i < s.samples.size(); ++i)
        if (d.Push(s.samples[i], static_cast<int32_t>(i + 1)) != 0) return -1;
    if (filterSeconds != nullptr) *filterSeconds = static_cast<double>(lf->taskNanoseconds) * 1e-9;
    if (!wall) return ProcessCpuSeconds() - cpu;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Decode1080pDeblocked(benchmark::State& state, const std::string& name) {
    const Stream& s = BenchStream(name);
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or decoded (x264 and ffmpeg needed)");
        return;
    }
    double best = 0, filter = 0;
    for (auto _ : state) {
        double f = 0;
        const double t = DecodeSeconds(s, 1, false, &f);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        if (best == 0 || t < best) best = t, filter = f;
    }
    const double frames = static_cast<double>(s.samples.size());
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + s.path + "'", 3);
    state.counters["frames"] = frames;
    state.counters["fps"] = best > 0 ? frames / best : 0;
    state.counters["deblock_share"] = best > 0 ? filter / best : 0;
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        state.counters["ratio"] = ffmpeg / best;
    }
}

void BM_Decode1080pDeblockedThreads(benchmark::State& state, const std::string& name) {
    const Stream& s = BenchStream(name);
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or decoded (x264 and ffmpeg needed)");
        return;
    }
    const uint32_t threads = static_cast<uint32_t>(state.range(0));
    double best = 0, one = 0;
    for (auto _ : state) {
        const double t = DecodeSeconds(s, threads, true);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        if (best == 0 || t < best) best = t;
    }
    for (int r = 0; r < 2; ++r) {
        const double t = DecodeSeconds(s, 1, true);
        if (one == 0 || t < one) one = t;
    }
    const double frames = static_cast<double>(s.samples.size());
    state.counters["fps"] = best > 0 ? frames / best : 0;
    state.counters["speedup"] = best > 0 ? one / best : 0;
    const std::string in = "-i '" + s.path + "'";
    const double ff1 = FfmpegRealSeconds("-threads 1 " + in, 2);
    const double ffN =
        FfmpegRealSeconds("-threads " + std::to_string(threads) + " -thread_type slice " + in, 2);
    if (ff1 > 0 && ffN > 0) {
        state.counters["ffmpeg_fps"] = frames / ffN;
        state.counters["ffmpeg_speedup"] = ff1 / ffN;
    }
}

const bool registered = [] {
    const auto variants = DeblockFamily().variants();
    for (size_t v = 0; v < variants.size(); ++v)
        benchmark::RegisterBenchmark((std::string("BM_DeblockKernels/") + variants[v].name).c_str(),
                                     [v](benchmark::State& st) { BM_DeblockKernels(st, v); });
    for (const char* name : {"cabac", "cavlc"})
        benchmark::RegisterBenchmark((std::string("BM_Decode1080pDeblocked/") + name).c_str(),
                                     [name](benchmark::State& st) { BM_Decode1080pDeblocked(st, name); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->Iterations(2);
    for (const char* name : {"cabac_slices8", "cavlc_slices8"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pDeblockedThreads/") + name).c_str(),
            [name](benchmark::State& st) { BM_Decode1080pDeblockedThreads(st, name); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(2)
            ->Arg(1)
            ->Arg(2)
            ->Arg(4)
            ->Arg(8);
    return true;
}();

}  // namespace
