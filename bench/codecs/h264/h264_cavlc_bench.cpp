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

#include "bench/codecs/h264/parse_rate.h"

namespace {

void BM_CavlcParse1080p(benchmark::State& state) {
    MeasureParseRate1080p(state, "cavlc");
}
BENCHMARK(BM_CavlcParse1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
