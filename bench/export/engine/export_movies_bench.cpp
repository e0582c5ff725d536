// Exports of ordinary movies through the vistrel tool of this build tree, each side a whole run timed on
// the wall clock, the two sides in turns (TimePairs: VISTREL_BENCH_ROUNDS rounds, 3 by default), over
// H.264 movies ffmpeg makes in TMPDIR (testsrc2, 640 x 480, 30 fps, 1 s, a 440 Hz tone as AAC; one with
// two B pictures between references, one without; removed after):
// - the rendered video source stepped frame by frame (`sources --media vide --framemd5`) of the movie with
//   B pictures beside `decode --framemd5` of it (sources_per_decode, goal at most 1.2), and beside ffmpeg's
//   single-thread decode into the same '2vuy' pixels (user time of `ffmpeg -threads 1 -i F -pix_fmt uyvy422
//   -f null -`; ours includes the tool's start and the frames' MD5s);
// - the default MooV export (video encoded again, sound converted) of the movie with B pictures beside the
//   same export of the one without (bframes_per_plain, goal at most 2), and beside ffmpeg's single-thread
//   transcode (libx264 at its defaults and aac, user time);
// - the same export copying the video (`--video-path copy`: the pipeline without decoding or encoding)
//   beside the one encoding it again (copy_share: the pipeline's part of an export's time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"

namespace {

struct Movies {
    std::string bframes, plain;
    bool ok = false;
    Movies() {
        bframes = BenchScratchPath("export-movies-bench", "bframes.mov");
        plain = BenchScratchPath("export-movies-bench", "plain.mov");
        const std::string common =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 -f lavfi -i "
            "sine=f=440:r=48000 -t 1 -map_metadata -1 -c:v libx264 -threads 1 -preset ultrafast -pix_fmt yuv420p "
            "-c:a aac -b:a 96k ";
        ok = std::system((common + "-bf 2 -x264-params b-adapt=0 " + bframes).c_str()) == 0 &&
             std::system((common + "-bf 0 " + plain).c_str()) == 0;
    }
    ~Movies() {
        std::remove(bframes.c_str());
        std::remove(plain.c_str());
    }
};

const Movies& TheMovies() {
    static const Movies m;
    return m;
}

// One run of `vistrel ARGS` with its output thrown away: its wall-clock seconds, or -1 when it fails.
double ToolSeconds(const std::string& args) {
    static const std::string tool = BenchToolPath();
    if (tool.empty()) return -1;
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((tool + " " + args + " > /dev/null 2>&1").c_str());
    const double seconds = SecondsSince(start);
    return status == 0 ? seconds : -1;
}

// One export of `in` into a scratch movie, removed after.
double ExportSeconds(const std::string& in, const std::string& options = "") {
    const std::string out = BenchScratchPath("export-movies-bench", "out.mov");
    std::remove(out.c_str());
    const double t = ToolSeconds("export " + in + " " + out + options);
    std::remove(out.c_str());
    return t;
}

bool Ready(benchmark::State& state) {
    if (BenchToolPath().empty()) {
        state.SkipWithError("the vistrel tool is not built");
        return false;
    }
    if (!TheMovies().ok) {
        state.SkipWithError("no ffmpeg");
        return false;
    }
    return true;
}

constexpr double kPixels = 640.0 * 480.0 * 30;  // a movie's

// Side A is ours; the ratio of a round is B's time over A's (above 1: ours the faster).
void Report(benchmark::State& state, const PairedTimes& t, const std::string& anchor, const char* perName) {
    if (!t.ok) {
        state.SkipWithError("a run failed");
        return;
    }
    ReportPairs(state, t, anchor, kPixels);
    // Ours over the anchor, the median of the rounds' (the inverse of each round's ratio).
    if (perName && t.ratioMedian > 0) state.counters[perName] = 1 / t.ratioMedian;
}

void BM_SourcesBesideDecode(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string in = TheMovies().bframes;
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ToolSeconds("sources " + in + " --media vide --framemd5"); },
            [&] { return ToolSeconds("decode " + in + " --framemd5"); });
    Report(state, t, "decode", "sources_per_decode");
}
BENCHMARK(BM_SourcesBesideDecode)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SourcesBesideFfmpeg(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string in = TheMovies().bframes;
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ToolSeconds("sources " + in + " --media vide --framemd5"); },
            [&] {
                const double user = FfmpegUserSeconds("-threads 1 -i " + in + " -map 0:v -pix_fmt uyvy422");
                return user > 0 ? user : -1;
            });
    Report(state, t, "ffmpeg", "sources_per_ffmpeg");
}
BENCHMARK(BM_SourcesBesideFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportBPicturesBesidePlain(benchmark::State& state) {
    if (!Ready(state)) return;
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ExportSeconds(TheMovies().bframes); },
            [&] { return ExportSeconds(TheMovies().plain); });
    Report(state, t, "plain", "bframes_per_plain");
}
BENCHMARK(BM_ExportBPicturesBesidePlain)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportBesideFfmpeg(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string in = TheMovies().bframes;
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ExportSeconds(in); },
            [&] {
                const double user = FfmpegUserSeconds("-threads 1 -i " + in + " -c:v libx264 -c:a aac");
                return user > 0 ? user : -1;
            });
    Report(state, t, "ffmpeg", "export_per_ffmpeg");
}
BENCHMARK(BM_ExportBesideFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExportCopyBesideEncode(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string in = TheMovies().bframes;
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ExportSeconds(in, " --video-path copy"); },
            [&] { return ExportSeconds(in); });
    Report(state, t, "encode", "copy_share");
}
BENCHMARK(BM_ExportCopyBesideEncode)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
