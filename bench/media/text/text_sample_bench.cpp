// The text media handler's sample reader beside ffmpeg on the same file: a 3GPP timed-text track of
// 10,000 cues (ffmpeg's mov_text from a generated .srt, a third of the cues with bold or italic
// runs, so their samples carry 'styl'), every sample read from the movie and extracted fresh, as
// the handler does per sample shown; ffmpeg decodes the same track to .ass on one thread
// (`-threads 1 -i F -map 0:s -c:s ass -f null -`), its user time from -benchmark. Both sides open
// the file. The counters: ratio (above 1: ours the faster), the rounds' range, cues a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "media/text/text_routines.h"

namespace {

constexpr int kCues = 10000;

std::string Clock(int ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

const std::string& TrackFile() {
    static const std::string path = [] {
        const std::string base = "/tmp/vistrel_text_bench_" + std::to_string(getpid());
        std::string srt;
        for (int i = 0; i < kCues; ++i) {
            const int start = i * 1000;
            srt += std::to_string(i + 1) + "\n" + Clock(start) + " --> " + Clock(start + 900) + "\n";
            if (i % 3 == 0)
                srt += "Cue " + std::to_string(i) + " with <b>bold</b> and <i>italic</i> words\nand a second line\n\n";
            else
                srt += "Cue " + std::to_string(i) + ": plain words on one line\n\n";
        }
        if (FILE* f = std::fopen((base + ".srt").c_str(), "wb")) {
            std::fwrite(srt.data(), 1, srt.size(), f);
            std::fclose(f);
        }
        RunForOutput("ffmpeg -v error -y -nostdin -i '" + base + ".srt' -c:s mov_text '" + base + ".mp4'");
        std::remove((base + ".srt").c_str());
        return base + ".mp4";
    }();
    return path;
}

// Opens the movie and extracts every sample of its timed-text track: seconds of processor time, or
// -1 on a failure.
double ExtractAll(int* extracted) {
    const double start = ProcessCpuSeconds();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, TrackFile().c_str(), 0) != kErrNone || !movie) return -1;
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
    Handle tx3g = NewHandle(0);
    GetMediaSampleDescription(media, 1, tx3g);
    TextMediaInstance g{};
    g.hiliteSampleNumber = -1;
    g.timedTextDescription = tx3g;
    if (textmedia::ConvertTx3gDescription(tx3g, 0, &g.textDescription) != kErrNone) {
        DisposeMovie(movie);
        return -1;
    }
    // Samples of a 3GPP track are small; the times are 64-bit (the track's scale is a million).
    Handle data = NewHandle(65536);
    TextSampleData record{};
    TimeValue64 time = 0;
    int n = 0;
    const SInt32 count = GetMediaSampleCount(media);
    for (SInt32 i = 0; i < count; ++i) {
        SInt64 size = 0;
        TimeValue64 at = 0, duration = 0;
        if (GetMediaSample2(media, reinterpret_cast<UInt8*>(*data), 65536, &size, time, &at, &duration, nullptr, nullptr,
                            nullptr, 1, nullptr, nullptr) != kErrNone)
            break;
        record.sampleNumber = i + 1;
        if (textmedia::ExtractTextData(&g, &record, data, static_cast<Size>(size), true, nullptr, nullptr) == kErrNone) ++n;
        time = at + duration;
    }
    textmedia::ClearSampleData(&record);
    DisposeHandle(data);
    DisposeHandle(g.textDescription);
    DisposeHandle(g.timedTextDescription);
    DisposeHandle(g.karaokeData);
    DisposeMovie(movie);
    *extracted = n;
    return ProcessCpuSeconds() - start;
}

void BM_TimedTextExtractionBesideFfmpeg(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no bundle");
        return;
    }
    int extracted = 0;
    if (ExtractAll(&extracted) < 0 || extracted < kCues) {
        state.SkipWithError("the track did not extract");
        return;
    }
    AgainstFfmpeg t{};
    for (auto _ : state)
        t = TimeAgainstFfmpeg(BenchRounds(5), [&] { return ExtractAll(&extracted); },
                              "-threads 1 -i '" + TrackFile() + "' -map 0:s -c:s ass");
    ReportAgainstFfmpeg(state, t, kCues, "cues_per_s");
    state.counters["samples"] = extracted;
    std::remove(TrackFile().c_str());
}
BENCHMARK(BM_TimedTextExtractionBesideFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
