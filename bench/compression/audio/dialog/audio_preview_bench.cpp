// The audio settings dialog's preview rebuild beside what users compare it with, in turns: one build
// of the preview (ten seconds of stereo 44.1 kHz 16-bit sound extracted from a movie, compressed to
// AAC at 128 kbit/s through a second audio compression instance, both tracks made) against
// `ffmpeg -threads 1 -t 10 -i MOVIE -c:a aac -b:a 128k -f null -` on the same movie (its user time).
// Our side is timed in processor time. The movie is made by ffmpeg in /tmp and removed at the end.
// VISTREL_BENCH_ROUNDS sets the rounds (3 when unset).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "compression/audio/dialog/std_audio_dialog.h"
#include "host/components/component_properties.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/movies/movie_file.h"
#include "host/sound/audio_converter.h"

namespace {

using namespace stdaudio;
using namespace stdaudio::dialog;

// Twelve seconds of a stereo tone with noise as 16-bit big-endian linear PCM in a movie file.
struct SourceMovie {
    std::string path;
    SourceMovie() {
        char name[] = "/tmp/audio_preview_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        unlink(name);
        path = std::string(name) + ".mov";
        const std::string made = RunForOutput(
            "ffmpeg -v error -nostdin -y -f lavfi -i 'sine=frequency=440:sample_rate=44100:duration=12' -f lavfi -i "
            "'anoisesrc=color=pink:sample_rate=44100:duration=12:amplitude=0.1' -filter_complex "
            "'[0][1]amerge=inputs=2' -c:a pcm_s16be " + path + " 2>&1; echo done");
        if (made.find("done") == std::string::npos || access(path.c_str(), R_OK) != 0) path.clear();
    }
    ~SourceMovie() {
        if (!path.empty()) unlink(path.c_str());
    }
};

// One preview build on a fresh record; its processor seconds, -1 on failure.
double BuildOnce(ComponentInstance ci) {
    StdAudioDialogRecord r;
    r.globals = static_cast<StdAudioGlobals*>(GetComponentInstanceStorage(ci));
    const double start = ProcessCpuSeconds();
    const VYStatus err = BuildPreview(&r);
    const double seconds = ProcessCpuSeconds() - start;
    benchmark::DoNotOptimize(r.sourceFrames);
    const bool whole = r.sourceFrames == 441000 && r.compressedTrack != nullptr;
    TearDownPreview(&r);
    return err || !whole ? -1 : seconds;
}

void BM_PreviewRebuildAgainstFfmpeg(benchmark::State& state) {
    VistrelInitialize();
    SourceMovie source;
    if (source.path.empty()) {
        state.SkipWithError("ffmpeg could not make the source movie");
        return;
    }
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, source.path.c_str(), 0) != kErrNone) {
        state.SkipWithError("the source movie does not open");
        return;
    }
    ComponentInstance ci = OpenDefaultComponent(kStandardCompressionType, kStandardAudioCompressionSubType);
    AudioStreamBasicDescription in{};
    in.mSampleRate = 44100;
    in.mFormatID = kSonorelFormatLinearPCM;
    in.mFormatFlags = kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsPacked;
    in.mBitsPerChannel = 16;
    in.mChannelsPerFrame = 2;
    in.mFramesPerPacket = 1;
    in.mBytesPerFrame = in.mBytesPerPacket = 4;
    AudioStreamBasicDescription aac{};
    aac.mSampleRate = 44100;
    aac.mFormatID = FourCC("aac ");
    aac.mChannelsPerFrame = 2;
    const UInt32 bitRate = 128000, token = VYGetMovieToken(movie);
    VYStatus err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("isbd"), sizeof in, &in);
    if (!err) err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("osbd"), sizeof aac, &aac);
    if (!err) err = VYSetComponentProperty(ci, kStdAudioOutputConverterClass, kSonorelConverterEncodeBitRate, 4, &bitRate);
    if (!err) err = VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("prmv"), 4, &token);
    if (err) {
        state.SkipWithError("the component refuses the AAC setup");
    } else {
        const std::string args = "-t 10 -i " + source.path + " -threads 1 -c:a aac -b:a 128k";
        for (auto _ : state) {
            const PairedTimes t = TimePairs(
                BenchRounds(3), [&] { return BuildOnce(ci); },
                [&] {
                    const double user = FfmpegUserSeconds(args, 1);
                    return user > 0 ? user : -1;
                });
            state.counters["rounds"] = t.rounds;
            state.counters["ours_s"] = t.aMedian;
            state.counters["ffmpeg_s"] = t.bMedian;
            state.counters["vs_ffmpeg"] = t.ratioMedian;
            state.counters["vs_ffmpeg_low"] = t.ratioLow;
            state.counters["vs_ffmpeg_high"] = t.ratioHigh;
        }
    }
    const UInt32 none = 0;
    VYSetComponentProperty(ci, kStdAudioPropertyClass, FourCC("prmv"), 4, &none);
    CloseComponent(ci);
    DisposeMovie(movie);
}
BENCHMARK(BM_PreviewRebuildAgainstFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
