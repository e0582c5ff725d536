// The video sources: videoTrackGetData over a 1080p 'raw ' movie (ffmpeg's testsrc2, 10 frames, made
// in TMPDIR and removed after) beside GetMediaSample of the same samples alone, in turns
// (VISTREL_BENCH_ROUNDS rounds, 5 by default; the goal is at least 0.9 times GetMediaSample's speed);
// and videoGetData of a 640 x 480 'jpeg' movie (30 frames) beside ffmpeg's single-thread decode of the
// same movie (`-threads 1 -benchmark -i F -f null -`), reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_video.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("sources-bench", name);
}

// A movie with the source record made on it, both owned here. Open must succeed before Walk is
// called, as Walk reads the record.
struct Source {
    Movie movie = nullptr;
    SMGetDataRef* record = nullptr;
    // The record is disposed before the movie it was created on. This also cleans up after an Open
    // that failed halfway.
    ~Source() {
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
    }
    // With track true the record is made for the first video track, as videoTrackGetData is timed;
    // with false the track is null and the record stands for the movie as a whole, for
    // videoGetData. A movie without a video track fails either way.
    bool Open(const std::string& path, bool track) {
        if (VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive) != kErrNone) return false;
        Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"));
        if (!video) return false;
        return SMGetDataRefCreate(FourCC("vide"), movie, track ? video : nullptr, nullptr, nullptr, &record) == kErrNone &&
               SMGetDataRefSetupBufferAndDescription(record) == kErrNone &&
               SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)) == kErrNone &&
               SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0) == kErrNone;
    }
    // Every request of the range; the frames handed out, or -1 on a failure.
    int Walk(SourceDataProc proc) {
        TimeValue t = 0;
        int frames = 0;
        for (;;) {
            // Each pass starts from a cleared request, so nothing from the last answer carries
            // over.
            SourceDataRequest request{};
            request.recordSize = kSourceDataRequestShortSize;
            request.sourceTimeScale = record->timeScale;
            request.requestedTime = t;
            const VYStatus err = proc(record, &request);
            // The end of the range arrives as an error code, so it is told apart before the
            // general error test.
            if (err == kErrEOF) return frames;
            // A duration of zero or less would leave t in place or move it back, and the loop
            // might never reach the end.
            if (err || request.durationPerSample <= 0) return -1;
            ++frames;
            t += request.durationPerSample;
        }
    }
};

void BM_VideoTrackGetData(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("raw1080.mov");
    // Each argb frame is 1920 x 1080 x 4 = 8,294,400 bytes, stored uncompressed.
    if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 -frames:v 10 "
                     "-c:v rawvideo -pix_fmt argb " + path).c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    Source source;
    if (!source.Open(path, true)) return state.SkipWithError("no movie");
    // Taken from the record's own track, so both sides read the same samples.
    Media media = GetTrackMedia(source.record->sourceTrack);
    Handle data = NewHandle(0);
    Handle description = NewHandle(0);
    PairedTimes t;
    for (auto _ : state) {
        t = TimePairs(
            BenchRounds(5),
            [&] {
                const auto start = std::chrono::steady_clock::now();
                const int frames = source.Walk(videoTrackGetData);
                // Anything but the 10 frames made above counts as a failure, so a walk that ends
                // early cannot pass for a fast one. The result is seconds per frame, as on the
                // other side.
                return frames == 10 ? SecondsSince(start) / frames : -1.0;
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                // Steps in media time, where each frame of this movie lasts 1024 units: m runs 0,
                // 1024, up to 9216, which is 10 reads.
                for (TimeValue m = 0; m < 10 * 1024; m += 1024) {
                    // Emptied so that each read begins with a handle of size 0, not one already
                    // sized by the sample before.
                    SetHandleSize(data, 0);
                    SInt32 size = 0;
                    if (GetMediaSample(media, data, 0, &size, m, nullptr, nullptr, description, nullptr, 1, nullptr,
                                       nullptr) != kErrNone)
                        return -1.0;
                }
                return SecondsSince(start) / 10;
            });
    }
    if (!t.ok) state.SkipWithError("a read failed");
    // GetMediaSample's time over ours: 9 ms against 10 ms gives 0.9, just meeting the goal.
    state.counters["vs_GetMediaSample"] = t.ratioMedian;  // above 1: ours the faster
    state.counters["vs_GetMediaSample_low"] = t.ratioLow;
    state.counters["vs_GetMediaSample_high"] = t.ratioHigh;
    state.counters["ours_ms"] = t.aMedian * 1e3;
    state.counters["GetMediaSample_ms"] = t.bMedian * 1e3;
    DisposeHandle(data);
    DisposeHandle(description);
    std::remove(path.c_str());
}
BENCHMARK(BM_VideoTrackGetData)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VideoGetData(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("jpeg480.mov");
    if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 30 "
                     "-c:v mjpeg -q:v 3 -vtag jpeg " + path).c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    AgainstFfmpeg t;
    for (auto _ : state) {
        t = TimeAgainstFfmpeg(
            BenchRounds(5),
            [&] {
                // A new movie and record for each round. Opening happens before the clock starts,
                // and the result is computed before the destructor runs, so neither is in the
                // time.
                Source source;
                if (!source.Open(path, false)) return -1.0;
                const auto start = std::chrono::steady_clock::now();
                const int frames = source.Walk(videoGetData);
                // Seconds for the whole walk, not per frame as in the benchmark above, because the
                // report below is given the count of 30 frames.
                return frames == 30 ? SecondsSince(start) : -1.0;
            },
            "-threads 1 -i " + path);
    }
    if (t.failed) state.SkipWithError("a frame failed");
    ReportAgainstFfmpeg(state, t, 30, "fps");
    std::remove(path.c_str());
}
// The rounds are repeated inside TimeAgainstFfmpeg, so a single iteration is enough.
BENCHMARK(BM_VideoGetData)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
