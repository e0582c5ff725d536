// Parse-only frames per second of a 1080p CAVLC stream (noisy testsrc2, x264 preset
// medium, about 8 Mb/s, made at the first run by tests/data/codecs/h264/make_bench_stream.sh
// into the machine's temporary folder): every slice walked macroblock by macroblock as the
// slice data loops do (skip runs, field flags, QP, neighbour contexts, the macroblock
// layer with its residual), beside `ffmpeg -threads 1 -benchmark -i X -f null -` on the
// same file in the same run. Both sides are taken at their best, as the machine may be
// busy: parse_fps is the frames over the CPU time of the quickest walk (parse_fps_mean
// over the mean), ffmpeg_fps the frames over the least user time of three whole decodes,
// and ratio the first over the second (the target is 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/h264_walker.h"

namespace {

struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;
    size_t frames = 0;
    double ffmpegUserSeconds = 0;
    bool ok = false;
};

const Stream& BenchStream() {
    static const Stream stream = [] {
        Stream s;
        s.path = (std::filesystem::temp_directory_path() / "vistrel_bench_h264_cavlc_1080p.264").string();
        if (!std::filesystem::exists(s.path))
            RunForOutput("sh '" VISTREL_TEST_DATA "/codecs/h264/make_bench_stream.sh' '" + s.path + "'");
        std::ifstream in(s.path, std::ios::binary);
        s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        H264Walker walker;
        if (s.bytes.empty() || walker.PushAnnexB(s.bytes) != 0) return s;
        s.frames = walker.pictures().size();
        s.ok = s.frames > 0;
        return s;
    }();
    return stream;
}

// This process's CPU time.
// ffmpeg's user time for the whole decode of the stream, the least of three runs.
void BM_CavlcParse1080p(benchmark::State& state) {
    const Stream& s = BenchStream();
    if (!s.ok) {
        state.SkipWithError("the 1080p stream could not be made or walked (x264 and ffmpeg needed)");
        return;
    }
    H264Walker::Options options;
    options.record = false;
    double best = 0, total = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        H264Walker walker(options);
        if (walker.PushAnnexB(s.bytes) != 0) {
            state.SkipWithError("walk failed");
            return;
        }
        benchmark::DoNotOptimize(walker.macroblocks());
        const double t = ProcessCpuSeconds() - start;
        total += t;
        if (best == 0 || t < best) best = t;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    const double frames = static_cast<double>(s.frames);
    const double ffmpeg = FfmpegUserSeconds("-threads 1 -i '" + s.path + "'", 3);
    state.counters["frames"] = frames;
    state.counters["parse_fps"] = best > 0 ? frames / best : 0;
    state.counters["parse_fps_mean"] =
        total > 0 ? frames * static_cast<double>(state.iterations()) / total : 0;
    if (ffmpeg > 0 && best > 0) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg;
        state.counters["ratio"] = ffmpeg / best;
    }
}
BENCHMARK(BM_CavlcParse1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
