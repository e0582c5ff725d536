// The video pane's analysis views over 640 x 480 32-bit frames of ffmpeg's testsrc2, each beside the
// ffmpeg filter of its kind on the same frames, one thread each, by processor time, in turns:
//  - vectorscope against `vectorscope`, the luma waveform and the RGB parade against `waveform` (which
//    takes the frames as yuv444p and gbrp, converted by ffmpeg on its side), the
//    luma and RGB histograms against `histogram`;
// ffmpeg reads the frames as raw ARGB (`-threads 1 -f rawvideo -pix_fmt argb -s 640x480 -i F -vf ...`), so
// its side carries the reading and its format conversion; ours plots into a world of the frame's size.
// Counters: vs_ffmpeg (above 1: ours is faster), ours and ffmpeg frames per second.
//
//     build/release/bench/scope_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SeqGrab/video/panel/sg_video_scopes.h"
#include "bench/support/bench_support.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 60;

// The frames, made by ffmpeg once into a scratch file (empty without ffmpeg).
const std::string& Frames() {
    static const std::string path = [] {
        const std::string p = BenchScratchPath("scope", "testsrc2.argb");
        const std::string line = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=s=640x480:r=30 -frames:v " +
                                 std::to_string(kFrames) + " -pix_fmt argb -f rawvideo " + p + " && echo ok";
        return RunForOutput(line).find("ok") != std::string::npos ? p : std::string();
    }();
    return path;
}

std::vector<uint8_t> ReadFrames() {
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4 * kFrames);
    FILE* f = std::fopen(Frames().c_str(), "rb");
    if (!f) return {};
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size()) bytes.clear();
    return bytes;
}

void Scope(benchmark::State& state, bool (*plot)(const SGScopePixels&, const SGScopePixels&), const char* filter) {
    if (Frames().empty()) {
        state.SkipWithError("no ffmpeg to make the frames");
        return;
    }
    std::vector<uint8_t> frames = ReadFrames(), scope(size_t(kWidth) * kHeight * 4);
    if (frames.empty()) {
        state.SkipWithError("the frames cannot be read");
        return;
    }
    const auto ours = [&] {
        const ThreadCpuClock::time_point t0 = ThreadCpuClock::now();
        for (int i = 0; i < kFrames; ++i) {
            const SGScopePixels video{frames.data() + size_t(i) * kWidth * kHeight * 4, kWidth * 4, kWidth, kHeight};
            const SGScopePixels out{scope.data(), kWidth * 4, kWidth, kHeight};
            if (!plot(video, out)) return -1.0;
            benchmark::DoNotOptimize(scope.data());
        }
        return ThreadCpuSecondsSince(t0) / kFrames;
    };
    const std::string args = "-threads 1 -filter_threads 1 -f rawvideo -pix_fmt argb -s 640x480 -i " + Frames() +
                             " -vf " + filter;
    const auto theirs = [&] {
        const FfmpegTimes t = FfmpegProcessorTimes(args);
        return t.user + t.system > 0 ? (t.user + t.system) / kFrames : -1.0;
    };
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(BenchRounds(5), ours, theirs);
    if (!t.ok) {
        state.SkipWithError("a side failed");
        return;
    }
    ReportPairs(state, t, "ffmpeg", double(kWidth) * kHeight);
    state.counters["ours_fps"] = 1.0 / t.aMedian;
    state.counters["ffmpeg_fps"] = 1.0 / t.bMedian;
}

void BM_Vectorscope(benchmark::State& s) { Scope(s, SGPlotVectorscope, "vectorscope"); }
void BM_LumaWaveform(benchmark::State& s) { Scope(s, SGPlotLumaWaveform, "format=yuv444p,waveform"); }
void BM_RGBParade(benchmark::State& s) { Scope(s, SGPlotRGBParade, "format=gbrp,waveform=components=7:display=parade"); }
void BM_LumaHistogram(benchmark::State& s) { Scope(s, SGPlotLumaHistogram, "histogram"); }
void BM_RGBHistogram(benchmark::State& s) { Scope(s, SGPlotRGBHistogram, "histogram"); }

}  // namespace

BENCHMARK(BM_Vectorscope)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaWaveform)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBParade)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LumaHistogram)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RGBHistogram)->Iterations(1)->Unit(benchmark::kMillisecond);
