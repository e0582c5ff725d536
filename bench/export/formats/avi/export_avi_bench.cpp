// The AVI exporter over a 1080p movie of 'raw ' frames with 16-bit stereo PCM (ffmpeg's testsrc2 and a
// sine, 10 frames at 10 fps, made in TMPDIR and removed after), each side in turns
// (VISTREL_BENCH_ROUNDS rounds, 5 by default), both writing an AVI file, timed by the wall clock:
//  - 'raw ' 24-bit frames and PCM through the component (MovieExportToDataRef), beside
//    `ffmpeg -threads 1 -i F -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le out.avi`; goal at least 0.7x;
//  - 'jpeg' frames beside `-c:v mjpeg`, reported.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

// Exports a generated movie with sound through the AVI exporter component and times it against an
// ffmpeg process doing the same job. Run holds the whole sequence, and the two benchmarks only
// pick the codec, the depth and ffmpeg's matching arguments. The settings are built and handed to
// the exporter once, before any timing, and every round then reuses that exporter and the open
// movie. Each side deletes its output after its clock has stopped and returns -1 on failure.
constexpr int kFrames = 10;

std::string Scratch(const char* name) {
    return BenchScratchPath("avi-bench", name);
}

// The sound lasts one second (d=1) to match 10 frames at 10 fps. -frames:v limits only the video,
// so a different kFrames needs a different d.
bool MakeSource(const std::string& path) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 "
                        "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=48000:d=1' -frames:v " +
                        std::to_string(kFrames) + " -c:v rawvideo -pix_fmt argb -c:a pcm_s16be " + path)
                           .c_str()) == 0;
}

// The exporter's settings: the codec at its depth, 10 fps, and 16-bit stereo 48 kHz sound.
VYAtomContainer Settings(OSType codec, SInt16 depth) {
    // The caller owns the result, which is null if no container could be made and empty if either
    // compression component could not be opened.
    VYAtomContainer out = nullptr;
    if (VYNewAtomContainer(&out)) return nullptr;
    OwnedComponentInstance image, sound;
    if (OpenADefaultComponent(FourCC("scdi"), FourCC("imag"), image.out()) ||
        OpenADefaultComponent(FourCC("scdi"), FourCC("soun"), sound.out()))
        return out;
    UInt32 pref = 0x24;
    SCSetInfo(image.get(), FourCC("pref"), &pref);
    SCSpatialSettings spatial{codec, nullptr, depth, kCodecNormalQuality};
    // The frame rate is 16.16 fixed point: 10 << 16 = 655,360 stands for 10.0.
    SCTemporalSettings temporal{0, 10 << 16, 0};
    SCSetInfo(image.get(), kSCSpatialSettingsType, &spatial);
    SCSetInfo(image.get(), kSCTemporalSettingsType, &temporal);
    // 'sowt' is little-endian PCM, the counterpart of the pcm_s16le that ffmpeg is told to write.
    OSType format = FourCC("sowt");
    // The u suffix is needed: 48000 << 16 is 3,145,728,000, which overflows a signed 32-bit int
    // but fits an unsigned one.
    UnsignedFixed rate = 48000u << 16;
    SInt16 size = 16, channels = 2;
    SCSetInfo(sound.get(), FourCC("ssct"), &format);
    SCSetInfo(sound.get(), FourCC("ssrt"), &rate);
    SCSetInfo(sound.get(), FourCC("ssss"), &size);
    SCSetInfo(sound.get(), FourCC("sscc"), &channels);
    // Each component's settings come in a container of their own, whose children are merged into
    // the top level of out. One that can't supply its settings is passed over.
    for (ComponentInstance sc : {image.get(), sound.get()}) {
        OwnedAtomContainer c;
        if (SCGetSettingsAsAtomContainer(sc, c.out()) == kErrNone) VYInsertChildren(out, kParentAtomIsContainer, c.get());
    }
    const UInt8 one = 1;
    VYInsertChild(out, kParentAtomIsContainer, FourCC("envi"), 1, 0, 1, &one, nullptr);
    VYInsertChild(out, kParentAtomIsContainer, FourCC("enso"), 1, 0, 1, &one, nullptr);
    return out;
}

double ExportOnce(ComponentInstance exporter, Movie movie, const std::string& out) {
    // A file left by an interrupted run is cleared first, so each round starts without one.
    std::remove(out.c_str());
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(out.c_str(), &ref) != kErrNone) return -1;
    // Only the export call is timed, over the whole movie from 0 to its duration.
    const auto start = std::chrono::steady_clock::now();
    const VYStatus err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    const double seconds = SecondsSince(start);
    DisposeHandle(ref);
    std::remove(out.c_str());
    // The returned -1 drops the error code, so it is printed here.
    if (err) std::fprintf(stderr, "export: %d\n", static_cast<int>(err));
    return err == kErrNone ? seconds : -1;
}

// The time includes starting the shell and the ffmpeg process, besides reading, encoding and
// writing. codecArgs follows the input so that ffmpeg applies it to the output.
double FfmpegOnce(const std::string& in, const std::string& codecArgs, const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -i " + in + " " +
                                    codecArgs + " -c:a pcm_s16le " + out)
                                       .c_str());
    const double seconds = SecondsSince(start);
    std::remove(out.c_str());
    return status == 0 ? seconds : -1;
}

void Run(benchmark::State& state, OSType codec, SInt16 depth, const std::string& ffmpegCodec, const char* name) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string path = Scratch("raw1080.mov"), out = Scratch("out.avi"), theirs = Scratch("ffmpeg.avi");
    if (!MakeSource(path)) return state.SkipWithError("no ffmpeg");
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), kNewMovieActive) != kErrNone) return state.SkipWithError("no movie");
    OwnedComponentInstance exporter;
    if (OpenADefaultComponent(FourCC("spit"), FourCC("VfW "), exporter.out()))
        return state.SkipWithError("no AVI exporter");
    // Takes ownership of the container Settings returns and frees it when Run ends.
    OwnedAtomContainer settings(Settings(codec, depth));
    MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get());
    PairedTimes t;
    // The benchmarks below ask for one iteration, since TimePairs repeats both sides itself;
    // further iterations would keep only the last result.
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return ExportOnce(exporter.get(), movie, out); },
            [&] { return FfmpegOnce(path, ffmpegCodec, theirs); });
    if (!t.ok) state.SkipWithError("a side failed");
    ReportPairs(state, t, name, 1920.0 * 1080.0 * kFrames);
    // The movie is disposed before the file it was opened from is deleted.
    DisposeMovie(movie);
    std::remove(path.c_str());
}

// Both sides turn the 32-bit source into 24-bit frames, 1920 x 1080 x 3 = 6,220,800 bytes of
// pixels each.
void BM_RawAndPCM(benchmark::State& state) {
    Run(state, FourCC("raw "), 24, "-c:v rawvideo -pix_fmt bgr24", "ffmpeg_raw");
}
BENCHMARK(BM_RawAndPCM)->Iterations(1)->Unit(benchmark::kMillisecond);

// ffmpeg gets no quality argument and uses its default, while Settings asks for normal quality, so
// the ratio compares speed and not files of equal size.
void BM_JPEGAndPCM(benchmark::State& state) {
    Run(state, FourCC("jpeg"), 24, "-c:v mjpeg", "ffmpeg_mjpeg");
}
BENCHMARK(BM_JPEGAndPCM)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
