// Whole-stream decoding through the library, shared by the picture decoding and deblocking
// benchmarks: a 1080p stream made at the first run by one of the fixture scripts into the
// machine's temporary folder, every sample pushed and its picture taken by sample ID, and
// ffmpeg on the same file in the same run.
// Both sides run in turns for VISTREL_BENCH_ROUNDS rounds (5 when unset), the side that goes
// first alternating, so that a busy moment of a shared machine falls on both alike.
//   MeasureDecodeRate1080p: one thread; fps over our CPU time at its best (fps_median at the
//     median), ffmpeg_fps over the least user time of `ffmpeg -threads 1 -benchmark`
//     (ffmpeg_fps_median), ratio the two bests' (ours over ffmpeg's speed), ratio_median,
//     ratio_low and ratio_high the rounds' own ratios; with deblockShare also deblock_share,
//     the part of the best decode's time in the loop filter's tasks.
//   MeasureDecodeThreads1080p: state.range(0) threads, wall-clock; speedup the median of the
//     rounds' one-thread over N-thread times (speedup_low, speedup_high their range,
//     speedup_best the two bests'), beside the same of `ffmpeg -threads N -thread_type
//     slice`; threads_per_picture the threads that took a slice per picture and
//     all_threads_share the part of the pictures in which every thread did.
//   MeasureDecodeAllCores1080p: a thread per processor, wall-clock, beside ffmpeg with its
//     default threading (frame and slice threads on every processor); fps and ffmpeg_fps at
//     each side's best, ratio the bests' (above 1: ours the faster), ratio_median, ratio_low
//     and ratio_high the rounds' own. With framesAhead, each picture is taken only once that many
//     later samples are pushed, so that pictures decode beside one another on frame threads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

// Where a benchmark's streams come from: the script (under the test data folder) that
// writes NAME.264 into the folder given, and the temporary folder's name.
struct H264BenchStreams {
    const char* script;
    const char* folder;
};

void MeasureDecodeRate1080p(benchmark::State& state, const H264BenchStreams& from, const std::string& name,
                            bool deblockShare);
void MeasureDecodeThreads1080p(benchmark::State& state, const H264BenchStreams& from,
                               const std::string& name);
void MeasureDecodeAllCores1080p(benchmark::State& state, const H264BenchStreams& from,
                                const std::string& name, uint32_t framesAhead = 0);
