// The chapter list of a movie of 10,000 chapters (ffmpeg's chapter track, written from an ffmetadata
// file of numbered, partly accented titles), through the text media handler's ('chap', 'clst')
// property, beside `ffprobe -show_chapters` on the same file. Both sides open the file; ours is this
// process's processor time, ffprobe's the user and system time of the child processes. The counters:
// ratio (above 1: ours the faster), the rounds' range, chapters a second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/textmedia_types.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

constexpr int kChapters = 10000;

const std::string& ChapterFile() {
    static const std::string path = [] {
        const std::string base = "/tmp/vistrel_chapters_bench_" + std::to_string(getpid());
        std::string meta = ";FFMETADATA1\n";
        for (int i = 0; i < kChapters; ++i) {
            meta += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * 1000) + "\nEND=" +
                    std::to_string(i * 1000 + 1000) + "\ntitle=" + (i % 4 == 0 ? "Chapitre numéro " : "Chapter ") +
                    std::to_string(i + 1) + "\n";
        }
        if (FILE* f = std::fopen((base + ".txt").c_str(), "wb")) {
            std::fwrite(meta.data(), 1, meta.size(), f);
            std::fclose(f);
        }
        RunForOutput("ffmpeg -v error -y -nostdin -f lavfi -i color=c=black:size=16x16:rate=1/10:duration=" +
                     std::to_string(kChapters) + " -i '" + base + ".txt' -map 0 -map_chapters 1 -c:v mjpeg '" + base +
                     ".mov'");
        std::remove((base + ".txt").c_str());
        return base + ".mov";
    }();
    return path;
}

// Opens the movie and reads its chapter list: seconds of processor time, or -1 on a failure.
double ChapterList(long* count) {
    const double start = ProcessCpuSeconds();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, ChapterFile().c_str(), 0) != kErrNone || !movie) return -1;
    ComponentInstance handler = nullptr;
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie) && !handler; ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == kTextMediaType) handler = GetMediaHandler(media);
    }
    BKArrayRef list = nullptr;
    ByteCount used = 0;
    const VYStatus err =
        handler ? VYGetComponentProperty(handler, FourCC("chap"), FourCC("clst"), sizeof list, &list, &used) : -1;
    *count = list ? static_cast<long>(BKArrayGetCount(list)) : 0;
    BKRelease(list);
    DisposeMovie(movie);
    return err == kErrNone ? ProcessCpuSeconds() - start : -1;
}

double ChildSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double Ffprobe() {
    const double before = ChildSeconds();
    const std::string out = RunForOutput("ffprobe -v error -show_chapters -of compact '" + ChapterFile() + "'");
    if (out.empty()) return -1;
    return ChildSeconds() - before;
}

void BM_ChapterListBesideFfprobe(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("no bundle");
        return;
    }
    long count = 0;
    if (ChapterList(&count) < 0 || count != kChapters) {
        state.SkipWithError("the chapter list was not made");
        return;
    }
    PairedTimes t{};
    for (auto _ : state) t = TimePairs(BenchRounds(3), [&] { return ChapterList(&count); }, Ffprobe);
    state.counters["ratio_median"] = t.ratioMedian;
    state.counters["ratio_low"] = t.ratioLow;
    state.counters["ratio_high"] = t.ratioHigh;
    state.counters["ours_ms"] = t.aMedian * 1000;
    state.counters["ffprobe_ms"] = t.bMedian * 1000;
    state.counters["ratio_best"] = t.aBest > 0 ? t.bBest / t.aBest : 0;
    state.counters["chapters_per_s"] = t.aMedian > 0 ? kChapters / t.aMedian : 0;
    std::remove(ChapterFile().c_str());
}
BENCHMARK(BM_ChapterListBesideFfprobe)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
