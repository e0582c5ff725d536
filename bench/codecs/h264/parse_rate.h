// The parse-only frame rate of a 1080p stream, shared by the CAVLC and CABAC benchmarks: the stream
// (noisy testsrc2, x264 preset medium, about 8 Mb/s) is made at the first run by
// tests/data/codecs/h264/make_bench_stream.sh into the machine's temporary folder, every slice is walked
// macroblock by macroblock as the slice data loops do, and `ffmpeg -threads 1 -benchmark` decodes the same
// file in the same run. After the benchmark's own iterations (parse_fps_mean: the frames over their mean
// CPU time) the walk and `ffmpeg -threads 1 -benchmark` run in turns for VISTREL_BENCH_ROUNDS rounds (5
// when unset), the side that goes first alternating, so that a busy moment of the machine falls on both
// alike: parse_fps and ffmpeg_fps are the frames over each side's least time (CPU time of the walk, user
// time of ffmpeg), parse_fps_median and ffmpeg_fps_median over their medians, ratio the first best over
// the second, ratio_median, ratio_low and ratio_high the rounds' own ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

// entropy: "cavlc" or "cabac", the stream's entropy coding.
void MeasureParseRate1080p(benchmark::State& state, const std::string& entropy);
