// What the benchmarks share: running a command for its output, and timing ffmpeg (or this process) beside
// our own code.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A scratch file's path for this process: in TMPDIR (else /tmp), named "vistrel-STEM-PID-NAME".
std::string BenchScratchPath(const std::string& stem, const std::string& name);

// The vistrel tool of this build tree (build/X/bench/NAME -> build/X/tools/vistrel); empty when it is not there.
std::string BenchToolPath();

// Wall-clock seconds since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start);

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

// The rounds a benchmark of whole runs times each side for: VISTREL_BENCH_ROUNDS when it holds a
// count from 1 to 1000, else `fallback`.
int BenchRounds(int fallback);

// The least, median and greatest of a set of times or ratios (all 0 for an empty set).
struct Spread {
    double least = 0, median = 0, greatest = 0;
};
Spread SpreadOf(std::vector<double> values);

// Processor time this process has used so far, in seconds.
double ProcessCpuSeconds();
// The calling thread's processor time as a clock, and its seconds since a time of it.
struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadCpuClock, duration>;
    static time_point now();
};
double ThreadCpuSecondsSince(ThreadCpuClock::time_point t0);

// The processor time (user and system) of a shell command line's processes, in seconds; -1 when it fails.
double ChildCpuSeconds(const std::string& commandLine);

// Two sides timed fairly on a busy machine. `rounds` rounds each time one batch of side A and one of side
// B back to back, A first in even rounds and B first in odd ones, so that neither side keeps the quieter
// moment or the warmer caches. Each side's callable runs its own batch and returns its seconds per unit
// (it times itself, so a side may be an outside program reporting its own time); a negative return is a
// failure and ends the rounds. The ratio of a round is B's time over A's (above 1: A is the faster); the
// median and range are over the rounds' ratios, not a ratio of two medians.
struct PairedTimes {
    bool ok = false;
    int rounds = 0;
    double ratioMedian = 0, ratioLow = 0, ratioHigh = 0;
    double aMedian = 0, bMedian = 0;  // seconds per unit, each the median of its side's rounds
    double aBest = 0, bBest = 0;      // and each side's least
};
PairedTimes TimePairs(int rounds, const std::function<double()>& a, const std::function<double()>& b);

namespace benchmark {
class State;
}
// A paired comparison's counters, ours being side A and `anchor` side B: vs_ANCHOR (the median of the
// rounds' ratios), vs_ANCHOR_low and vs_ANCHOR_high (their range), ours_ms and ANCHOR_ms (each side's
// median per unit), and MP/s of ours at its median, for `pixels` pixels a unit.
void ReportPairs(benchmark::State& state, const PairedTimes& t, const std::string& anchor, double pixels);

// Ours against ffmpeg's single-thread decode of a file, in turns as TimePairs times them: `ours` returns
// its seconds for the whole file (negative: a failure, which ends the rounds), ffmpeg's side is the user
// time `ffmpeg -benchmark ARGS` reports. When ffmpeg reports none, ours runs alone for the rounds.
struct AgainstFfmpeg {
    bool failed = false;  // ours failed
    int rounds = 0;
    Spread ours;          // seconds (least and median)
    PairedTimes pairs;    // pairs.ok: ffmpeg's side was timed
};
AgainstFfmpeg TimeAgainstFfmpeg(int rounds, const std::function<double()>& ours, const std::string& args);
// Its counters for `frames` frames: rounds, NAME and NAME_median (ours in frames a second at its best and
// median), ffmpeg_fps and ffmpeg_fps_median, ratio (the bests' ratio, above 1: ours the faster),
// ratio_median, ratio_low and ratio_high (the rounds' own ratios).
void ReportAgainstFfmpeg(benchmark::State& state, const AgainstFfmpeg& t, double frames, const std::string& name);

// The processor time of this process per call of `call` over `calls` calls, in seconds; -1 as soon as a
// call returns false.
double CpuSecondsPerCall(int calls, const std::function<bool()>& call);

// The first video track of a movie file: its first sample description and every sample in decoding order.
// False when the movie cannot be opened or has no video track.
bool ReadVideoTrack(const std::string& path, std::vector<uint8_t>* description,
                    std::vector<std::vector<uint8_t>>* samples);

// Two callables timed as TimePairs does, in batches of about 20 ms of processor time of `ours` (side A)
// against `theirs` (side B), over `rounds` rounds; ok is false when a side's call returned false.
PairedTimes TimeCallPairs(int rounds, const std::function<bool()>& ours, const std::function<bool()>& theirs);

// Draws every sample in turn through one decompression sequence into a new world of `format` and
// `width` x `height` (halved when `half`), from the stored sample description; the first failing status.
int32_t DecompressSamples(const std::vector<uint8_t>& description, const std::vector<std::vector<uint8_t>>& samples,
                          uint32_t format, int width, int height, bool half);
