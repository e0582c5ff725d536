// The sound sources: audioGetData (the movie audio extraction underneath) over 10-minute movies made
// by ffmpeg in TMPDIR and removed after, in turns with ffmpeg's single-thread decode of the same file
// to 16-bit big-endian PCM (`-threads 1 -benchmark -i F -c:a pcm_s16be -f null -`;
// VISTREL_BENCH_ROUNDS rounds, 5 by default): 16-bit 48 kHz stereo PCM (goal: at least 1.0 times
// ffmpeg's speed) and AAC (goal: 0.8); and the extraction resampling 48 to 44.1 kHz beside
// `ffmpeg -ar 44100` (reported). Speeds are in seconds of sound a second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/sources/source_movie.h"
#include "export/sources/source_sound.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("sound-sources-bench", name);
}

constexpr double kSeconds = 600;

bool Make(const std::string& path, const std::string& codec) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|"
                        "0.4*sin(2*PI*660*t):s=48000:d=" +
                        std::to_string(static_cast<int>(kSeconds)) + "\" " + codec + " " + path)
                           .c_str()) == 0;
}

// Every request of the whole movie through audioGetData; its seconds, or -1 on a failure.
double WalkAudioGetData(const std::string& path) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return -1;
    SMGetDataRef* record = nullptr;
    double seconds = -1;
    if (SMGetDataRefCreate(FourCC("soun"), movie, nullptr, nullptr, nullptr, &record) == kErrNone &&
        SMGetDataRefSetupBufferAndDescription(record) == kErrNone &&
        SMGetDataRefSetupTime(record, 0, static_cast<TimeValue>(GetMovieDuration64(movie))) == kErrNone &&
        SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0) == kErrNone) {
        const auto start = std::chrono::steady_clock::now();
        TimeValue at = 0;
        UInt64 frames = 0;
        for (;;) {
            SourceDataRequest q{};
            q.recordSize = kSourceDataRequestShortSize;
            q.sourceTimeScale = record->timeScale;
            q.requestedTime = at;
            const VYStatus err = audioGetData(record, &q);
            if (err == kErrEOF) break;
            if (err || q.actualSampleCount == 0) {
                frames = 0;
                break;
            }
            frames += q.actualSampleCount;
            at += static_cast<TimeValue>(q.actualSampleCount);
        }
        if (frames + 48000 >= static_cast<UInt64>(kSeconds * 48000)) seconds = SecondsSince(start);
    }
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
    return seconds;
}

// The whole movie through the extraction at 44.1 kHz, 16-bit interleaved; its seconds or -1.
double ExtractResampled(const std::string& path) {
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return -1;
    MovieAudioExtractionRef x = nullptr;
    double seconds = -1;
    if (MovieAudioExtractionBegin(movie, 0, &x) == kErrNone) {
        AudioStreamBasicDescription f{44100, kSonorelFormatLinearPCM, 0xE, 4, 1, 4, 2, 16, 0};
        MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                        sizeof f, &f);
        std::string buffer(11025 * 4, '\0');
        const auto start = std::chrono::steady_clock::now();
        UInt64 frames = 0;
        for (;;) {
            AudioBufferList list{};
            list.mNumberBuffers = 1;
            list.mBuffers[0] = {2, static_cast<UInt32>(buffer.size()), buffer.data()};
            UInt32 n = 11025, flags = 0;
            if (MovieAudioExtractionFillBuffer(x, &n, &list, &flags) != kErrNone) break;
            frames += n;
            if ((flags & kMovieAudioExtractionComplete) || n == 0) break;
        }
        if (frames + 44100 >= static_cast<UInt64>(kSeconds * 44100)) seconds = SecondsSince(start);
    }
    MovieAudioExtractionEnd(x);
    DisposeMovie(movie);
    return seconds;
}

void Run(benchmark::State& state, const char* name, const std::string& codec, double (*ours)(const std::string&),
         const std::string& ffmpegOutput) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch(name);
    if (!Make(path, codec)) return state.SkipWithError("no ffmpeg");
    AgainstFfmpeg t;
    for (auto _ : state)
        t = TimeAgainstFfmpeg(BenchRounds(5), [&] { return ours(path); }, "-threads 1 -i " + path + " " + ffmpegOutput);
    if (t.failed) state.SkipWithError("a request failed");
    ReportAgainstFfmpeg(state, t, kSeconds, "sound_seconds_per_second");
    std::remove(path.c_str());
}

void BM_AudioGetDataPCM(benchmark::State& state) {
    Run(state, "pcm.mov", "-c:a pcm_s16be", WalkAudioGetData, "-c:a pcm_s16be");
}
BENCHMARK(BM_AudioGetDataPCM)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AudioGetDataAAC(benchmark::State& state) {
    Run(state, "aac.mov", "-c:a aac -b:a 192k", WalkAudioGetData, "-c:a pcm_s16be");
}
BENCHMARK(BM_AudioGetDataAAC)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExtractionTo44100(benchmark::State& state) {
    Run(state, "pcm48.mov", "-c:a pcm_s16be", ExtractResampled, "-ar 44100 -c:a pcm_s16be");
}
BENCHMARK(BM_ExtractionTo44100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
