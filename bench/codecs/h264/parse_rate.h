// The parse-only frame rate of a 1080p stream, shared by the CAVLC and CABAC benchmarks: the stream
// (noisy testsrc2, x264 preset medium, about 8 Mb/s) is made at the first run by
// tests/data/codecs/h264/make_bench_stream.sh into the machine's temporary folder, every slice is walked
// macroblock by macroblock as the slice data loops do, and `ffmpeg -threads 1 -benchmark` decodes the same
// file in the same run. Both sides are taken at their best, as the machine may be busy: parse_fps is the
// frames over the CPU time of the quickest walk (parse_fps_mean over the mean), ffmpeg_fps the frames over
// the least user time of three whole decodes, and ratio the first over the second.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// entropy: "cavlc" or "cabac", the stream's entropy coding.
void MeasureParseRate1080p(benchmark::State& state, const std::string& entropy);
