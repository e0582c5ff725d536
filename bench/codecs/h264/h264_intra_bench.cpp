// The intra prediction and inverse transform kernels, each variant the processor has
// (plain, SSE2, AVX2), in nanoseconds per block; and an intra-only 1080p stream without
// the loop filter (made at the first run by
// tests/data/codecs/h264/intra/make_intra_bench_stream.sh into the machine's temporary
// folder) decoded through the walker with reconstruction, beside
// `ffmpeg -threads 1 -benchmark -i X -f null -` on the same file in the same run: fps is
// the frames over the CPU time of the quickest decode, ffmpeg_fps the frames over the
// least user time of three ffmpeg decodes, ratio the first over the second (the target is
// 0.8).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "codecs/h264/dsp/dequant_kernels.h"
#include "codecs/h264/dsp/intra_pred.h"
#include "codecs/h264/dsp/inverse_transform.h"
#include "codecs/h264/recon/dequant.h"
#include "tests/support/h264_walker.h"

namespace {

using namespace h264;

// ---- Kernels ----------------------------------------------------------------------------

// A picture area of 64 blocks' room with random samples; the kernels run over its blocks
// in turn so that the timing is not of one cached block.
struct Area {
    static constexpr int kStride = 1024 + 64;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * 40);
    std::vector<uint8_t> edges = std::vector<uint8_t>(64 * 25);
    std::vector<int16_t> coefficients = std::vector<int16_t>(64 * 128);
    Area() {
        std::mt19937 rng(9);
        for (uint8_t& p : pixels)
            p = static_cast<uint8_t>(rng());
        for (uint8_t& e : edges)
            e = static_cast<uint8_t>(rng());
        for (int16_t& c : coefficients)
            c = static_cast<int16_t>(static_cast<int>(rng() % 257) - 128);
    }
    uint8_t* Block(int i, int width) {
        return pixels.data() + 2 * kStride + 2 + (i % (1024 / width)) * width;
    }
};

Area& TheArea() {
    static Area a;
    return a;
}

using Job = std::function<void(int)>;  // one block, by index

void RunKernel(benchmark::State& state, const Job& job) {
    int i = 0;
    for (auto _ : state) {
        job(i);
        i = (i + 1) & 63;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Table>
void RegisterFamily(
    const KernelFamily<Table>& family,
    const std::vector<std::pair<std::string, std::function<void(const Table&, int)>>>& kernels) {
    const uint32_t features = CPUFeaturesDetected();
    for (const auto& [name, call] : kernels) {
        for (const KernelVariant<Table>& v : family.variants()) {
            if ((v.needs & features) != v.needs) continue;
            const Table* table = &v.table;
            auto fn = call;
            benchmark::RegisterBenchmark(
                (std::string("Kernel/") + name + "/" + v.name).c_str(),
                [table, fn](benchmark::State& s) { RunKernel(s, [&](int i) { fn(*table, i); }); });
        }
    }
}

const bool kRegistered = [] {
    using P = IntraPredKernels;
    using T = InverseTransformKernels;
    std::vector<std::pair<std::string, std::function<void(const P&, int)>>> predictions;
    const char* const k16[] = {"vertical", "horizontal", "dc", "plane", "dc_left", "dc_top", "dc_128"};
    for (int m = 0; m < kPred16x16Count; ++m)
        predictions.push_back({std::string("pred16x16_") + k16[m], [m](const P& k, int i) {
                                   k.pred16x16[m](TheArea().Block(i, 16), Area::kStride);
                               }});
    const char* const kc[] = {"dc", "horizontal", "vertical", "plane", "dc_left", "dc_top", "dc_128"};
    for (int m = 0; m < kPredChromaCount; ++m)
        predictions.push_back({std::string("pred_chroma_") + kc[m], [m](const P& k, int i) {
                                   k.predChroma[m](TheArea().Block(i, 16), Area::kStride);
                               }});
    const char* const kn[] = {"vertical",        "horizontal",      "dc",
                              "diag_down_left",  "diag_down_right", "vertical_right",
                              "horizontal_down", "vertical_left",   "horizontal_up",
                              "dc_left",         "dc_top",          "dc_128"};
    for (int m = 0; m < kPredNxNCount; ++m) {
        predictions.push_back({std::string("pred8x8_") + kn[m], [m](const P& k, int i) {
                                   k.pred8x8[m](TheArea().Block(i, 8), Area::kStride,
                                                TheArea().edges.data() + 25 * i);
                               }});
        predictions.push_back({std::string("pred4x4_") + kn[m], [m](const P& k, int i) {
                                   k.pred4x4[m](TheArea().Block(i, 4), Area::kStride,
                                                TheArea().edges.data() + 25 * i);
                               }});
    }
    RegisterFamily(IntraPredFamily(), predictions);

    auto coeff = [](int i) { return TheArea().coefficients.data() + 128 * i; };
    std::vector<std::pair<std::string, std::function<void(const T&, int)>>> transforms = {
        {"idct4x4_add",
         [=](const T& k, int i) { k.idct4x4Add(TheArea().Block(i, 4), Area::kStride, coeff(i)); }},
        {"idct8x8_add",
         [=](const T& k, int i) { k.idct8x8Add(TheArea().Block(i, 8), Area::kStride, coeff(i)); }},
        {"idct4x4_dc_add",
         [=](const T& k, int i) { k.idct4x4DcAdd(TheArea().Block(i, 4), Area::kStride, coeff(i)[0]); }},
        {"idct8x8_dc_add",
         [=](const T& k, int i) { k.idct8x8DcAdd(TheArea().Block(i, 8), Area::kStride, coeff(i)[0]); }},
        {"idct4x4_chroma_pair_add",
         [=](const T& k, int i) {
             k.idct4x4ChromaPairAdd(TheArea().Block(i, 8), Area::kStride, coeff(i), coeff(i) + 16);
         }},
        {"idct4x4_chroma_pair_dc_add",
         [=](const T& k, int i) {
             k.idct4x4ChromaPairDcAdd(TheArea().Block(i, 8), Area::kStride, coeff(i)[0], coeff(i)[16]);
         }},
        {"idct4x4_residual",
         [=](const T& k, int i) {
             int16_t out[64];
             k.idct4x4Residual(out, 16, coeff(i));
             benchmark::DoNotOptimize(out);
         }},
        {"idct8x8_residual",
         [=](const T& k, int i) {
             int16_t out[128];
             k.idct8x8Residual(out, 16, coeff(i));
             benchmark::DoNotOptimize(out);
         }},
    };
    RegisterFamily(InverseTransformFamily(), transforms);

    // Dequantisation of sparse blocks as a stream gives them: a few low-frequency levels.
    using D = DequantKernels;
    static int16_t sparse[64 * 64], ls[64];
    for (int b = 0; b < 64; ++b)
        for (int k = 0; k < 6; ++k)
            sparse[64 * b + k * (1 + b % 3)] = static_cast<int16_t>(k % 2 ? -(b % 5 + 1) : b % 7);
    for (int k = 0; k < 64; ++k)
        ls[k] = static_cast<int16_t>(16 * (13 + k % 7));
    std::vector<std::pair<std::string, std::function<void(const D&, int)>>> dequant = {
        {"dequant4x4",
         [](const D& k, int i) {
             int16_t out[16];
             benchmark::DoNotOptimize(k.dequant4x4(sparse + 64 * i, ls, 28, kZigZag4x4, 0, out));
         }},
        {"dequant8x8",
         [](const D& k, int i) {
             int16_t out[64];
             benchmark::DoNotOptimize(k.dequant8x8(sparse + 64 * i, ls, 28, kZigZag8x8, 0, out));
         }},
    };
    RegisterFamily(DequantFamily(), dequant);
    return true;
}();

// ---- The 1080p stream ---------------------------------------------------------------------

struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    bool ok = false;
};

const Stream& BenchStream() {
    static const Stream stream = [] {
        Stream s;
        s.path = (std::filesystem::temp_directory_path() / "vistrel_bench_h264_intra_1080p.264").string();
        if (!std::filesystem::exists(s.path))
            RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/intra/make_intra_bench_stream.sh' '" +
                         s.path + "'");
        std::ifstream in(s.path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        H264Walker::Options options;
        options.reconstruct = true;
        options.keepPlanes = false;
        H264Walker walker(options);
        if (s.bytes.empty() || walker.PushAnnexB(s.bytes) != 0) return s;
        s.frames = walker.pictures().size();
        s.ok = s.frames > 0;
        for (const WalkedPicture& p : walker.pictures())
            s.ok = s.ok && p.reconstructed;
        return s;
    }();
    return stream;
}

void BM_IntraDecode1080p(benchmark::State& state) {
    const Stream& s = BenchStream();
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or rebuilt (x264 and ffmpeg needed)");
        return;
    }
    H264Walker::Options options;
    options.record = false;
    options.reconstruct = true;
    double best = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        H264Walker walker(options);
        if (walker.PushAnnexB(s.bytes) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(walker.macroblocks());
        const double t = ProcessCpuSeconds() - start;
        if (best == 0 || t < best) best = t;
    }
    const double frames = static_cast<double>(s.frames);
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + s.path + "'", 3);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.frames));
    state.counters["frames"] = frames;
    state.counters["fps"] = best > 0 ? frames / best : 0;
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        state.counters["ratio"] = ffmpeg / best;
    }
}
BENCHMARK(BM_IntraDecode1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
