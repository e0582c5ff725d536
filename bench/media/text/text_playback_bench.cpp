// The text media handler's idle and draw of every cue of a 1,000-cue 3GPP track (ffmpeg's 'tx3g'
// description and cue samples, copied into a text track of ours with a box at the bottom of the
// track) into a 1280 x 720 world, beside ffmpeg burning the same cues with libass into a 1280 x 720
// picture a second, one cue a frame (`ffmpeg -threads 1 -benchmark -f lavfi -i color=s=1280x720:r=1:
// d=1000 -vf subtitles=F -f null -`), its user time from -benchmark. Times are per cue; ratio = ffmpeg
// / ours (above 1: ours the faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_storage.h"
#include "host/movies/movies.h"

namespace {

constexpr int kCues = 1000;
constexpr SInt16 kWidth = 1280, kHeight = 720, kBox = 120;

std::string Clock(int ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

const std::string& Base() {
    static const std::string base = "/tmp/vistrel_text_playback_bench_" + std::to_string(getpid());
    return base;
}

// The .srt and ffmpeg's mov_text of it.
const std::string& CueFile() {
    static const std::string mp4 = [] {
        std::string srt;
        for (int i = 0; i < kCues; ++i) {
            srt += std::to_string(i + 1) + "\n" + Clock(i * 1000) + " --> " + Clock(i * 1000 + 900) + "\n";
            srt += "Subtitle number " + std::to_string(i + 1) + " of the track,\nwith its second line\n\n";
        }
        FILE* f = std::fopen((Base() + ".srt").c_str(), "w");
        if (f) {
            std::fwrite(srt.data(), 1, srt.size(), f);
            std::fclose(f);
        }
        RunForOutput("ffmpeg -v error -y -nostdin -i '" + Base() + ".srt' -c:s mov_text '" + Base() + ".mp4'");
        return Base() + ".mp4";
    }();
    return mp4;
}

void BM_TextPlayback(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) {
        state.SkipWithError("start-up");
        return;
    }
    Movie source = nullptr;
    if (VYNewMovieFromPath(&source, CueFile().c_str(), 0) != kErrNone) {
        state.SkipWithError("no cue file (ffmpeg)");
        return;
    }
    Media cues = GetTrackMedia(GetMovieIndTrack(source, 1));
    Handle d = NewHandle(0);
    GetMediaSampleDescription(cues, 1, d);
    StoreBE16(*d + 26, static_cast<UInt16>(kHeight - kBox));
    StoreBE16(*d + 28, 0);
    StoreBE16(*d + 30, static_cast<UInt16>(kHeight));
    StoreBE16(*d + 32, static_cast<UInt16>(kWidth));
    // Our text track of the same cues.
    Handle ref = nullptr;
    VYNewFileURLDataRef((Base() + ".mov").c_str(), &ref);
    DataHandler storage = nullptr;
    Movie movie = nullptr;
    CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie);
    Track track = NewMovieTrack(movie, Long2Fix(kWidth), Long2Fix(kHeight), 0);
    Media media = NewTrackMedia(track, FourCC("text"), GetMediaTimeScale(cues), ref, FourCC("url "));
    BeginMediaEdits(media);
    std::vector<TimeValue> times;
    for (SInt32 n = 1; n <= GetMediaSampleCount(cues); ++n) {
        TimeValue at = 0, duration = 0;
        SampleNumToMediaTime(cues, n, &at, &duration);
        Handle data = NewHandle(0);
        SInt32 size = 0;
        GetMediaSample(cues, data, 0, &size, at, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        TimeValue added = -1;
        AddMediaSample(media, data, 0, static_cast<UInt32>(size), duration, d, 1, 0, &added);
        if (size > 2) times.push_back(added);
        DisposeHandle(data);
    }
    EndMediaEdits(media);
    InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1);
    DisposeHandle(d);
    DisposeMovie(source);
    GWorldPtr world = nullptr;
    const Rect bounds{0, 0, kHeight, kWidth};
    NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    SetMovieGWorld(movie, world, nullptr);
    ComponentInstance handler = GetMediaHandler(media);
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = ProcessCpuSeconds();
        for (TimeValue t : times) {
            SInt32 out = 0;
            MediaIdle(handler, t, 0x8, &out, nullptr);
        }
        seconds = ProcessCpuSeconds() - t0;
        state.SetIterationTime(seconds);
    }
    const double ours = seconds / static_cast<double>(times.size());
    const double ffmpeg =
        FfmpegUserSeconds("-threads 1 -f lavfi -i color=s=1280x720:r=1:d=" + std::to_string(kCues) +
                          " -vf subtitles='" + Base() + ".srt'") /
        kCues;
    state.counters["us_per_cue"] = ours * 1e6;
    state.counters["ffmpeg_us_per_cue"] = ffmpeg * 1e6;
    state.counters["ratio"] = ours > 0 ? ffmpeg / ours : 0;
    state.counters["cues"] = static_cast<double>(times.size());
    SetMovieGWorld(movie, nullptr, nullptr);
    DisposeMovie(movie);
    CloseMovieStorage(storage);
    DisposeHandle(ref);
    DisposeGWorld(world);
}
BENCHMARK(BM_TextPlayback)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
