// The sound file exporter over a 10-minute stereo 44.1 kHz 16-bit movie (ffmpeg's aevalsrc, made in
// TMPDIR and removed after), each side in turns (VISTREL_BENCH_ROUNDS rounds, 3 by default), against
// ffmpeg's single-thread export of the same movie (`-threads 1 -benchmark -i F -vn OUT`, its user
// time) with the matching codec:
//  - WAVE ('pcm_s16le'), AIFF ('pcm_s16be') and AU 'ulaw' ('pcm_mulaw'): goal at least 1.0x;
//  - AIFF-C 'ima4' ('adpcm_ima_qt'): goal at least 0.8x.
// Beside each, the bound: a memcpy of the output's bytes into a buffer (`memcpy_ms`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/components/components.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "host/sound/audio_format_info.h"
#include "host/sound/sound_description.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("soundfile-bench", name);
}

bool MakeSource(const std::string& path) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                        "'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=44100:d=600' -c:a pcm_s16be " +
                        path)
                           .c_str()) == 0;
}

// One export of the movie's sound into `out`; its seconds, or -1.
double ExportOnce(const std::string& path, OSType subtype, bool ima4, const std::string& out) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return -1;
    ComponentInstance exporter = nullptr;
    if (OpenADefaultComponent(FourCC("spit"), subtype, &exporter) != kErrNone) {
        DisposeMovie(movie);
        return -1;
    }
    if (ima4) {
        AudioStreamBasicDescription d{44100, kSonorelFormatIMA4, 0, 0, 64, 0, 2, 0, 0};
        FillOutBasicDescriptionFieldsCompletely(&d, nullptr, 0);
        SoundDescriptionHandle sd = nullptr;
        VYSoundDescriptionCreate(&d, nullptr, 0, nullptr, 0, kSoundDescriptionKindVersion1, &sd);
        MovieExportSetSampleDescription(exporter, sd, FourCC("soun"));
        DisposeHandle(sd);
    }
    std::remove(out.c_str());
    Handle ref = nullptr;
    VYNewFileURLDataRef(out.c_str(), &ref);
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    const double seconds = SecondsSince(start);
    DisposeHandle(ref);
    CloseComponent(exporter);
    DisposeMovie(movie);
    return err == kErrNone ? seconds : -1;
}

// A memcpy of the output file's size, in seconds (the least of five).
double CopyBound(const std::string& out) {
    FILE* f = std::fopen(out.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    std::vector<char> from(static_cast<size_t>(size), 1), to(static_cast<size_t>(size));
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        best = std::min(best, SecondsSince(start));
    }
    return best;
}

void Run(benchmark::State& state, OSType subtype, bool ima4, const char* extension, const char* ffmpegCodec) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("ten_minutes.mov"), out = Scratch((std::string("out.") + extension).c_str());
    const std::string theirs = Scratch((std::string("ffmpeg.") + extension).c_str());
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    AgainstFfmpeg f;
    for (auto _ : state)
        f = TimeAgainstFfmpeg(
            BenchRounds(3), [&] { return ExportOnce(path, subtype, ima4, out); },
            "-threads 1 -i " + path + " -vn -c:a " + ffmpegCodec + " -y " + theirs);
    const double bound = CopyBound(out);
    std::remove(path.c_str());
    std::remove(out.c_str());
    std::remove(theirs.c_str());
    if (f.failed) return state.SkipWithError("the export failed");
    // Counted in seconds of sound a second.
    ReportAgainstFfmpeg(state, f, 600.0, "sound_seconds_per_second");
    state.counters["memcpy_ms"] = bound * 1000;
}

void BM_Wave(benchmark::State& state) { Run(state, FourCC("WAVE"), false, "wav", "pcm_s16le"); }
BENCHMARK(BM_Wave)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Aiff(benchmark::State& state) { Run(state, FourCC("AIFF"), false, "aif", "pcm_s16be"); }
BENCHMARK(BM_Aiff)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AuUlaw(benchmark::State& state) { Run(state, FourCC("ULAW"), false, "au", "pcm_mulaw"); }
BENCHMARK(BM_AuUlaw)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AifcIma4(benchmark::State& state) { Run(state, FourCC("AIFF"), true, "aifc", "adpcm_ima_qt"); }
BENCHMARK(BM_AifcIma4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
