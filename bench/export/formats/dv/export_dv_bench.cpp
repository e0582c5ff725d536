// The DV stream exporter's per-frame audio work: blanking a frame's audio blocks, placing its share
// of 16-bit stereo sound through the shuffle tables (or the 12-bit code at 32 kHz) from a sample
// accumulator, and writing the AAUX packs, for each system and rate ('dvp5' with its second
// channel). Reported as frames a second and nanoseconds a frame.
//
// And the pass-through export of a one-minute 525/60 DV movie with 16-bit stereo 48 kHz sound (made by
// ffmpeg in TMPDIR and removed after; VISTREL_BENCH_DV_SECONDS for another length) through the
// component (MovieExportToDataRef), beside `ffmpeg -threads 1 -i F -c:v copy -c:a pcm_s16le -f dv
// out.dv`, each side in turns (VISTREL_BENCH_ROUNDS rounds, 3 by default), both timed by the wall
// clock and both writing their stream to TMPDIR; goal at least 0.8x.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/formats/dv/dv_audio_frame.h"
#include "export/formats/dv/dv_exporter.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

using namespace dvexport;

void BM_FrameAudio(benchmark::State& state, bool ntsc, uint32_t rate, OSType format) {
    const AudioSettings settings{ntsc, format, rate, false};
    std::vector<uint8_t> frame(FrameSize(ntsc, format), 0x5A);
    std::vector<uint8_t> chunk(4 * 24000);
    for (size_t i = 0; i < chunk.size(); i += 2) StoreBES16(&chunk[i], static_cast<int16_t>(i * 77));
    FrameSizeSequence seq;
    FrameSizeSequenceFor(rate, ntsc, false, &seq);
    uint32_t counter = 0, placed = 0;
    bool complete = false;
    SampleAccumulator acc;
    const RefillProc refill = [&](SampleAccumulator* a) -> VYStatus {
        a->Append(chunk.data(), chunk.size());
        return 0;
    };
    for (auto _ : state) {
        BlankAudio(frame.data(), settings);
        PlaceFrameAudio(frame.data(), settings, &seq, &counter, &acc, refill, &placed, &complete);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_48k, true, 48000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_44k, true, 44100, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, ntsc_32k, true, 32000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, pal_48k, false, 48000, kFormatDV);
BENCHMARK_CAPTURE(BM_FrameAudio, pal_48k_dvp5, false, 48000, kFormatDVCPRO50);

int Seconds() {
    const char* v = std::getenv("VISTREL_BENCH_DV_SECONDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 && n <= 600 ? n : 60;
}

std::string Scratch(const char* name) {
    return BenchScratchPath("dv-bench", name);
}

double ExportOnce(ComponentInstance exporter, Movie movie, const std::string& out) {
    std::remove(out.c_str());
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1;
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    const double seconds = SecondsSince(start);
    DisposeHandle(ref);
    std::remove(out.c_str());
    if (err) std::fprintf(stderr, "export: %d\n", static_cast<int>(err));
    return err == kErrNone ? seconds : -1;
}

double FfmpegOnce(const std::string& in, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -i " + in +
                                    " -c:v copy -c:a pcm_s16le -f dv " + out)
                                       .c_str());
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return status == 0 ? seconds : -1;
}

void BM_PassThrough(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const int seconds = Seconds();
    const std::string path = Scratch("ntsc.mov"), ours = Scratch("ours.dv"), theirs = Scratch("ffmpeg.dv");
    if (std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                     "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000' -t " +
                     std::to_string(seconds) + " -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16be " + path)
                        .c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive) != kErrNone) {
        std::remove(path.c_str());
        return state.SkipWithError("no movie");
    }
    OwnedComponentInstance exporter;
    if (OpenADefaultComponent(kMovieExportType, kMovieExportDVSubType, exporter.out())) {
        DisposeMovie(movie);
        std::remove(path.c_str());
        return state.SkipWithError("no DV exporter");
    }
    const double rate = 48000;
    VYSetComponentProperty(exporter.get(), FourCC("soun"), FourCC("srat"), sizeof rate, &rate);
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(3), [&] { return ExportOnce(exporter.get(), movie, ours); },
            [&] { return FfmpegOnce(path, theirs); });
    if (!t.ok) state.SkipWithError("a side failed");
    const double frames = seconds * 30000.0 / 1001.0;
    ReportPairs(state, t, "ffmpeg_copy", 720.0 * 480.0 * frames);
    state.counters["ours_fps"] = t.aMedian > 0 ? frames / t.aMedian : 0;
    state.counters["ffmpeg_fps"] = t.bMedian > 0 ? frames / t.bMedian : 0;
    DisposeMovie(movie);
    std::remove(path.c_str());
}
BENCHMARK(BM_PassThrough)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
