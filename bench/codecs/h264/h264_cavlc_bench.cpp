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

#include "tests/support/h264_walker.h"

namespace {

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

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
            Run("sh '" VISTREL_TEST_DATA "/codecs/h264/make_bench_stream.sh' '" + s.path + "'");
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
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ffmpeg's user time for the whole decode of the stream, the least of three runs.
double FfmpegUserSeconds(const std::string& path) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const std::string out =
            Run("ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i '" + path + "' -f null - 2>&1");
        const size_t at = out.find("utime=");
        if (at == std::string::npos) return 0;
        const double t = std::atof(out.c_str() + at + 6);
        if (best == 0 || t < best) best = t;
    }
    return best;
}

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
        const double start = CpuSeconds();
        H264Walker walker(options);
        if (walker.PushAnnexB(s.bytes) != 0) {
            state.SkipWithError("walk failed");
            return;
        }
        benchmark::DoNotOptimize(walker.macroblocks());
        const double t = CpuSeconds() - start;
        total += t;
        if (best == 0 || t < best) best = t;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.frames));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.bytes.size()));
    const double frames = static_cast<double>(s.frames);
    const double ffmpeg = FfmpegUserSeconds(s.path);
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
