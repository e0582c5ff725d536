// What the benchmarks share: running a command for its output, and timing ffmpeg (or this process) beside
// our own code.
#pragma once

#include <string>

// Runs a shell command line and returns its standard output (redirect inside the line for anything else).
std::string RunForOutput(const std::string& commandLine);

// The least user time, in seconds, that `ffmpeg -hide_banner -nostdin -benchmark ARGS -f null -` reports
// over `runs` runs; 0 when a run reports none. ARGS names the input and its options, as the shell reads them.
double FfmpegUserSeconds(const std::string& args, int runs = 1);

// The same for the wall-clock time ffmpeg reports (rtime=), for decodes on several threads.
double FfmpegRealSeconds(const std::string& args, int runs = 1);

// The user and system times ffmpeg reports (utime=, stime=) for one run of the same command, in seconds;
// both 0 when the run reports none.
struct FfmpegTimes {
    double user = 0, system = 0;
};
FfmpegTimes FfmpegProcessorTimes(const std::string& args);

// Processor time this process has used so far, in seconds.
double ProcessCpuSeconds();
