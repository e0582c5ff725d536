/*
 * Measures processor and wall-clock time, turns it into benchmark counters, and supplies movie
 * samples for decoding runs. The ffmpeg timers search the text that RunForOutput collects from the
 * shell, while ChildCpuSeconds reads the kernel's accounting instead. TimePairs is the centre:
 * TimeCallPairs and TimeAgainstFfmpeg wrap their two sides as callables for it, and SpreadOf
 * condenses its rounds into the figures that ReportPairs and ReportAgainstFfmpeg publish. Failure
 * travels as a value, such as a negative time or ok left false, so test a result before using its
 * figures. ReadVideoTrack fills the description and samples in the form DecompressSamples takes.
 */
#include "bench/support/bench_support.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

std::string BenchScratchPath(const std::string& stem, const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the path would start at the root. The process id keeps
    // two benchmarks running at once from sharing a file.
    return std::string(dir && *dir ? dir : "/tmp") + "/vistrel-" + stem + "-" + std::to_string(getpid()) + "-" + name;
}

std::string BenchToolPath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // The first parent_path drops the program's own name, the second the folder it sits in.
    const std::filesystem::path tool = self.parent_path().parent_path() / "tools" / "vistrel";
    return std::filesystem::exists(tool, ec) ? tool.string() : std::string();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string RunForOutput(const std::string& commandLine) {
    std::string out;
    if (FILE* p = popen(commandLine.c_str(), "r")) {
        char buf[4096];
        size_t n;
        // Appending by count rather than as a C string keeps zero bytes, which Testsrc2Pixels
        // needs for its raw pixels.
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

double FfmpegUserSeconds(const std::string& args, int runs) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        // ffmpeg writes its timing to standard error, so without 2>&1 RunForOutput would not see
        // it.
        const std::string out =
            RunForOutput("ffmpeg -hide_banner -nostdin -benchmark " + args + " -f null - 2>&1");
        const size_t at = out.find("utime=");
        if (at == std::string::npos) return 0;
        // 6 is the length of "utime=", and atof stops at the unit, so "utime=1.250s" gives 1.25.
        const double user = std::atof(out.c_str() + at + 6);
        // Zero stands for "no run yet", so the first time is taken as it is: runs of 1.4, 1.2 and
        // 1.3 leave 1.2.
        if (best == 0 || user < best) best = user;
    }
    return best;
}

double FfmpegRealSeconds(const std::string& args, int runs) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const std::string out =
            RunForOutput("ffmpeg -hide_banner -nostdin -benchmark " + args + " -f null - 2>&1");
        const size_t at = out.find("rtime=");
        // One run without the field gives up the whole measurement, whatever earlier runs
        // reported.
        if (at == std::string::npos) return 0;
        const double real = std::atof(out.c_str() + at + 6);
        if (best == 0 || real < best) best = real;
    }
    return best;
}

FfmpegTimes FfmpegProcessorTimes(const std::string& args) {
    const std::string out = RunForOutput("ffmpeg -hide_banner -nostdin -benchmark " + args + " -f null - 2>&1");
    const size_t user = out.find("utime="), system = out.find("stime=");
    if (user == std::string::npos || system == std::string::npos) return {};
    return {std::atof(out.c_str() + user + 6), std::atof(out.c_str() + system + 6)};
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

ThreadCpuClock::time_point ThreadCpuClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Widened to 64 bits before multiplying: 3 s and 5 ns make 3000000005, more than a 32-bit
    // integer holds.
    return time_point(duration(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
}

double ThreadCpuSecondsSince(ThreadCpuClock::time_point t0) {
    return std::chrono::duration<double>(ThreadCpuClock::now() - t0).count();
}

int BenchRounds(int fallback) {
    const char* text = std::getenv("VISTREL_BENCH_ROUNDS");
    if (text == nullptr) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The whole text must be a number: "12x" stops at the x and "" consumes nothing, so both give
    // the fallback. An overflowing count comes back from strtol as a huge value and fails the
    // range test.
    return end != text && *end == 0 && n >= 1 && n <= 1000 ? static_cast<int>(n) : fallback;
}

Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    // The argument is a copy, so sorting it leaves the caller's vector in its own order.
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.least = v.front();
    s.greatest = v.back();
    // With an even count the two middle values are averaged: 1, 2, 4, 10 gives 3, while 1, 2, 4
    // gives 2.
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return s;
}

PairedTimes TimePairs(int rounds, const std::function<double()>& a, const std::function<double()>& b) {
    PairedTimes out;
    std::vector<double> as, bs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double ta, tb;
        if (round % 2 == 0) {
            ta = a();
            // When the side that goes first fails, the other is not run, and its -1 ends the
            // rounds below.
            tb = ta < 0 ? -1 : b();
        } else {
            tb = b();
            ta = tb < 0 ? -1 : a();
        }
        // Zero ends the rounds too, since the ratio divides by ta. The result then has ok false
        // and all figures 0, even if earlier rounds succeeded.
        if (ta <= 0 || tb <= 0) return out;
        as.push_back(ta);
        bs.push_back(tb);
        // If A takes 2 s and B 3 s, the ratio is 1.5.
        ratios.push_back(tb / ta);
    }
    // With rounds at 0 or below nothing was timed, and ok stays false.
    if (ratios.empty()) return out;
    out.ok = true;
    out.rounds = rounds;
    const Spread r = SpreadOf(ratios), sa = SpreadOf(as), sb = SpreadOf(bs);
    out.ratioMedian = r.median;
    out.ratioLow = r.least;
    out.ratioHigh = r.greatest;
    out.aMedian = sa.median;
    out.bMedian = sb.median;
    out.aBest = sa.least;
    out.bBest = sb.least;
    return out;
}

double CpuSecondsPerCall(int calls, const std::function<bool()>& call) {
    const double start = ProcessCpuSeconds();
    for (int i = 0; i < calls; ++i)
        if (!call()) return -1;
    // max keeps a count of 0 from dividing by zero.
    return (ProcessCpuSeconds() - start) / std::max(1, calls);
}

PairedTimes TimeCallPairs(int rounds, const std::function<bool()>& ours, const std::function<bool()>& theirs) {
    // Three calls a side check that both work before any round is timed, and ours also gives the
    // estimate that sizes the batch.
    const double first = CpuSecondsPerCall(3, ours);
    if (first < 0 || CpuSecondsPerCall(3, theirs) < 0) return {};
    // At 3 ms a call the batch is 6; a call slower than 20 ms runs alone. The 1e-7 floor guards
    // against a measured time of zero and caps the batch at about 200000. Both sides use this
    // size, so a slower `theirs` takes longer than 20 ms a batch.
    const int batch = std::max(1, static_cast<int>(0.020 / std::max(first, 1e-7)));
    return TimePairs(rounds, [&] { return CpuSecondsPerCall(batch, ours); },
                     [&] { return CpuSecondsPerCall(batch, theirs); });
}

void ReportPairs(benchmark::State& state, const PairedTimes& t, const std::string& anchor, double pixels) {
    state.counters["vs_" + anchor] = t.ratioMedian;
    state.counters["vs_" + anchor + "_low"] = t.ratioLow;
    state.counters["vs_" + anchor + "_high"] = t.ratioHigh;
    state.counters["ours_ms"] = t.aMedian * 1e3;
    state.counters[anchor + "_ms"] = t.bMedian * 1e3;
    // Needs a result whose ok is true, as aMedian is the divisor. 2073600 pixels in 0.05 s give
    // about 41.5 MP/s.
    state.counters["MP/s"] = pixels / 1e6 / t.aMedian;
}

AgainstFfmpeg TimeAgainstFfmpeg(int rounds, const std::function<double()>& ours, const std::string& args) {
    AgainstFfmpeg out;
    out.rounds = rounds;
    const auto own = [&] {
        const double t = ours();
        // TimePairs reports the same ok false whichever side failed; this flag records that it was
        // ours, which decides whether the solo rounds below run.
        if (t < 0) out.failed = true;
        return t;
    };
    out.pairs = TimePairs(rounds, own, [&] {
        const double user = FfmpegUserSeconds(args, 1);
        return user > 0 ? user : -1;
    });
    if (out.pairs.ok) {
        // PairedTimes keeps no greatest time for a side, so that field is left 0.
        out.ours = {out.pairs.aBest, out.pairs.aMedian, 0};
        return out;
    }
    std::vector<double> alone;
    // Starts afresh, because TimePairs hands back no times from rounds it abandoned. If ours has
    // failed the loop is skipped and the spread stays all 0.
    for (int r = 0; r < rounds && !out.failed; ++r) {
        const double t = own();
        if (t > 0) alone.push_back(t);
    }
    out.ours = SpreadOf(alone);
    return out;
}

void ReportAgainstFfmpeg(benchmark::State& state, const AgainstFfmpeg& t, double frames, const std::string& name) {
    state.counters["frames"] = frames;
    state.counters["rounds"] = t.rounds;
    // The least time gives the best rate: 300 frames in 0.5 s are 600 a second. A time of 0 means
    // nothing was measured and is shown as 0.
    state.counters[name] = t.ours.least > 0 ? frames / t.ours.least : 0;
    state.counters[name + "_median"] = t.ours.median > 0 ? frames / t.ours.median : 0;
    // The divisions below rely on this, since ok true means that every round's times were above 0.
    if (!t.pairs.ok) return;
    state.counters["ffmpeg_fps"] = frames / t.pairs.bBest;
    state.counters["ffmpeg_fps_median"] = frames / t.pairs.bMedian;
    state.counters["ratio"] = t.pairs.bBest / t.pairs.aBest;
    state.counters["ratio_median"] = t.pairs.ratioMedian;
    state.counters["ratio_low"] = t.pairs.ratioLow;
    state.counters["ratio_high"] = t.pairs.ratioHigh;
}

bool ReadVideoTrack(const std::string& path, std::vector<uint8_t>* description,
                    std::vector<std::vector<uint8_t>>* samples) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return false;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    if (track == nullptr) {
        DisposeMovie(movie);
        return false;
    }
    Media media = GetTrackMedia(track);
    Handle desc = NewHandle(0), sample = NewHandle(0);
    GetMediaSampleDescription(media, 1, desc);
    description->assign(reinterpret_cast<uint8_t*>(*desc), reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    samples->clear();
    // Steps through media time by each sample's own start and duration. A duration of 0 or less
    // must stop the loop, or t would not advance.
    for (TimeValue t = 0; t < GetMediaDuration64(media);) {
        SInt32 size = 0, count = 0;
        TimeValue at = 0, duration = 0;
        if (GetMediaSample(media, sample, 0, &size, t, &at, &duration, nullptr, nullptr, 1, &count, nullptr) !=
                kErrNone ||
            duration <= 0)
            break;
        samples->emplace_back(reinterpret_cast<uint8_t*>(*sample),
                              reinterpret_cast<uint8_t*>(*sample) + GetHandleSize(sample));
        t = at + duration;
    }
    // The bytes were copied into the caller's vectors above, so nothing returned depends on these
    // handles.
    DisposeHandle(desc);
    DisposeHandle(sample);
    DisposeMovie(movie);
    return true;
}

int32_t DecompressSamples(const std::vector<uint8_t>& description, const std::vector<std::vector<uint8_t>>& samples,
                          uint32_t format, int width, int height, bool half) {
    Handle desc = NewHandle(static_cast<Size>(description.size()));
    if (desc == nullptr) return kErrMemFull;
    std::memcpy(*desc, description.data(), description.size());
    GWorldPtr world = nullptr;
    const int k = half ? 2 : 1;
    // Rect takes top, left, bottom, right, so height comes before width. A halved 1920 x 1080
    // gives 960 x 540, and odd sizes round down.
    const Rect bounds{0, 0, static_cast<int16_t>(height / k), static_cast<int16_t>(width / k)};
    VYStatus err = VYNewGWorld(&world, format, &bounds, nullptr, nullptr, 0);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    // 0x8000 is one half in 16.16 fixed point, matching the halved bounds.
    if (half) ScaleMatrix(&m, 0x8000, 0x8000, 0, 0);
    ImageSequence seq = 0;
    if (err == kErrNone)
        err = DecompressSequenceBegin(&seq, desc, world, nullptr, nullptr, &m, kSrcCopyMode, nullptr, 0,
                                      kCodecNormalQuality, AnyCodec());
    // err carries the first failure through: once it is set no further frame is drawn, yet the
    // clean-up below still runs.
    for (size_t i = 0; err == kErrNone && i < samples.size(); ++i)
        err = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(const_cast<uint8_t*>(samples[i].data())),
                                       static_cast<int32_t>(samples[i].size()), 0, nullptr, nullptr);
    if (seq != 0) CDSequenceEnd(seq);
    if (world != nullptr) DisposeGWorld(world);
    DisposeHandle(desc);
    return err;
}

double ChildCpuSeconds(const std::string& commandLine) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    // The kernel adds a child's time to RUSAGE_CHILDREN once it has been waited for, which system
    // does before returning, so the second reading includes it.
    if (std::system(commandLine.c_str()) != 0) return -1;
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    // The counters cover all children waited for so far, so subtracting the first reading leaves
    // out earlier commands.
    return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
}
