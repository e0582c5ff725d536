// Whole-stream decoding through the library, shared by the picture decoding and deblocking
// benchmarks: a 1080p stream made at the first run by one of the fixture scripts into the
// machine's temporary folder, every sample pushed and its picture taken by sample ID, and
// ffmpeg on the same file in the same run.
//   MeasureDecodeRate1080p: one thread; fps over our CPU time at its best, ffmpeg_fps over
//     the least user time of `ffmpeg -threads 1 -benchmark`, ratio ours over ffmpeg's; with
//     deblockShare also deblock_share, the part of the decode time in the loop filter's tasks.
//   MeasureDecodeThreads1080p: state.range(0) threads, wall-clock; speedup over our own
//     one-thread wall time beside `ffmpeg -threads N -thread_type slice`.
#pragma once

#include <benchmark/benchmark.h>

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
