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

#include <string>

#include "bench/codecs/h264/decode_rate.h"

namespace {

constexpr H264BenchStreams kStreams = {"codecs/h264/pipeline/make_decode_bench_streams.sh",
                                       "vistrel_bench_h264_decode"};

const bool registered = [] {
    for (const char* name : {"cabac", "cavlc"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080p/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeRate1080p(st, kStreams, name, false); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->Iterations(2);
    for (const char* name : {"cabac_slices8", "cavlc_slices8", "cabac"})
        benchmark::RegisterBenchmark(
            (std::string("BM_Decode1080pThreads/") + name).c_str(),
            [name](benchmark::State& st) { MeasureDecodeThreads1080p(st, kStreams, name); })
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
