// Picture decoding through the library: 1080p streams without the loop filter (made at the
// first run by tests/data/codecs/h264/pipeline/make_decode_bench_streams.sh into the
// machine's temporary folder), every sample pushed and its picture taken by sample ID,
// beside ffmpeg on the same file in the same run.
//   BM_Decode1080p/cabac|cavlc: one thread; fps over our CPU time, ffmpeg_fps over the least
//     user time of `ffmpeg -threads 1 -benchmark`, ratio ours over ffmpeg's (target 0.8).
//   BM_Decode1080pThreads/STREAM/N: N threads, wall-clock time; speedup over our own one-
//     thread wall time (target 0.6 x N up to 4 threads on the eight-slice streams),
//     ffmpeg_speedup the same for `ffmpeg -threads N -thread_type slice`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/h264_decoder.h"

namespace {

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
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vistrel_bench_h264_decode";
    s.path = (dir / (name + ".264")).string();
    if (!std::filesystem::exists(s.path))
        RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/pipeline/make_decode_bench_streams.sh' '" +
                     dir.string() + "'");
    std::ifstream in(s.path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.samples = SplitAnnexBIntoPictures(bytes);
    H264TestDecoder d;
    s.ok = !s.samples.empty() && d.DecodeAll(s.samples) == 0 && d.pictures().size() == s.samples.size();
    return streams.emplace(name, std::move(s)).first->second;
}

double DecodeSeconds(const Stream& s, uint32_t threads, bool wall) {
    H264TestDecoder::Options options;
    options.threads = threads;
    options.keepPictures = false;
    H264TestDecoder d(options);
    if (d.Open(s.samples[0]) != 0) return -1;
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ProcessCpuSeconds();
    for (size_t i = 0; i < s.samples.size(); ++i)
        if (d.Push(s.samples[i], static_cast<int32_t>(i + 1)) != 0) return -1;
    if (!wall) return ProcessCpuSeconds() - cpu;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Decode1080p(benchmark::State& state, const std::string& name) {
    const Stream& s = BenchStream(name);
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or decoded (x264 and ffmpeg needed)");
        return;
    }
    double best = 0;
    for (auto _ : state) {
        const double t = DecodeSeconds(s, 1, false);
        if (t < 0) {
            state.SkipWithError("decode failed");
            return;
        }
        if (best == 0 || t < best) best = t;
    }
    const double frames = static_cast<double>(s.samples.size());
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + s.path + "'", 3);
    state.counters["frames"] = frames;
    state.counters["fps"] = best > 0 ? frames / best : 0;
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        state.counters["ratio"] = ffmpeg / best;
    }
}

void BM_Decode1080pThreads(benchmark::State& state, const std::string& name) {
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
    for (const char* name : {"cabac", "cavlc"})
        benchmark::RegisterBenchmark((std::string("BM_Decode1080p/") + name).c_str(),
                                     [name](benchmark::State& st) { BM_Decode1080p(st, name); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->Iterations(2);
    for (const char* name : {"cabac_slices8", "cavlc_slices8", "cabac"})
        benchmark::RegisterBenchmark((std::string("BM_Decode1080pThreads/") + name).c_str(),
                                     [name](benchmark::State& st) { BM_Decode1080pThreads(st, name); })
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
