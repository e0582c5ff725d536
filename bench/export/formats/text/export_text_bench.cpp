// The text exporter on an hour of timed text: 3,600 one-second cues (a third with a bold run) made by
// ffmpeg from an .srt (-c:s mov_text, in milliseconds so that sample times fit 32 bits; made in TMPDIR
// and removed after), exported with descriptors and absolute time stamps into a file through the
// component (each 3GPP sample transcoded to text first), the movie opened anew each round (the
// process's processor time, user and system); beside
// ffmpeg's single-thread conversion of the same movie to SubRip (`-threads 1 -benchmark -i F -f srt -`,
// its user time), in turns (VISTREL_BENCH_ROUNDS rounds, 5 by default). The goal: at least as fast as
// ffmpeg (vs_ffmpeg_srt 1.0 or more). The transcoders alone, per sample in both directions, are
// bench/compression/transcoders/text_transcoder_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

constexpr int kCues = 3600;

std::string Stamp(int s) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,000", s / 3600, s / 60 % 60, s % 60);
    return b;
}

// ffmpeg's user seconds for the conversion to SubRip on standard output; -1 when it reports none.
double FfmpegSrtSeconds(const std::string& movie) {
    const std::string out = RunForOutput("ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i " + movie +
                                         " -f srt - 2>&1 >/dev/null");
    const size_t at = out.find("utime=");
    return at == std::string::npos ? -1.0 : std::atof(out.c_str() + at + 6);
}

// The text exporter's settings: descriptors with absolute time stamps, thousandths.
VYStatus DescriptorSettings(ComponentInstance exporter) {
    OwnedAtomContainer c;
    VYAtom text = 0;
    UInt8 v[4];
    VYStatus err = VYNewAtomContainer(c.out());
    if (!err) err = VYInsertChild(c.get(), kParentAtomIsContainer, FourCC("text"), 1, 0, 0, nullptr, &text);
    StoreBE32(v, 1);
    if (!err) err = VYInsertChild(c.get(), text, FourCC("sttg"), 1, 0, 4, v, nullptr);
    StoreBE32(v, 1000);
    if (!err) err = VYInsertChild(c.get(), text, FourCC("timf"), 1, 0, 4, v, nullptr);
    if (!err) err = MovieExportSetSettingsFromAtomContainer(exporter, c.get());
    return err;
}

void BM_ExportTextWithDescriptors(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string srt = BenchScratchPath("text-export-bench", "hour.srt");
    const std::string source = BenchScratchPath("text-export-bench", "hour.mp4");
    const std::string out = BenchScratchPath("text-export-bench", "out.txt");
    {
        std::ofstream f(srt);
        for (int i = 0; i < kCues; ++i)
            f << i + 1 << "\n"
              << Stamp(i) << " --> " << Stamp(i + 1) << "\n"
              << (i % 3 == 0 ? "Cue <b>" + std::to_string(i) + "</b> of the hour"
                             : "Cue " + std::to_string(i) + " of the hour")
              << "\n\n";
    }
    RunForOutput("ffmpeg -v error -nostdin -y -i " + srt + " -c:s mov_text -time_base 1:1000 " + source);
    std::remove(srt.c_str());
    size_t lines = 0;
    auto ours = [&] {
        OwnedComponentInstance exporter;
        if (OpenADefaultComponent(kMovieExportType, FourCC("TEXT"), exporter.out()) != kErrNone) return -1.0;
        if (DescriptorSettings(exporter.get()) != kErrNone) return -1.0;
        std::remove(out.c_str());
        Handle ref = nullptr;
        if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1.0;
        const double start = ProcessCpuSeconds();
        Movie movie = nullptr;
        VYStatus err = VYNewMovieFromPath(&movie, source.c_str(), 0);
        if (!err)
            err = MovieExportToDataRef(exporter.get(), ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
        if (movie) DisposeMovie(movie);
        const double seconds = ProcessCpuSeconds() - start;
        DisposeHandle(ref);
        return err ? -1.0 : seconds / kCues;
    };
    PairedTimes t;
    for (auto _ : state) {
        if (ours() < 0) return state.SkipWithError("the export failed (no ffmpeg to make the movie?)");
        std::ifstream written(out, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        for (char c : all) lines += c == '\r';
        t = TimePairs(BenchRounds(5), ours, [&] {
            const double seconds = FfmpegSrtSeconds(source);
            return seconds > 0 ? seconds / kCues : -1.0;
        });
    }
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, "ffmpeg_srt", 0);
    state.counters["us_per_cue"] = t.aMedian * 1e6;
    state.counters["ffmpeg_us_per_cue"] = t.bMedian * 1e6;
    // Two lines a sample (text, stamp) after the header and first stamp: the whole hour was written.
    state.counters["lines"] = static_cast<double>(lines);
    std::remove(source.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_ExportTextWithDescriptors)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
