// The classic-sound movie exporter end to end, in this process, each side in turns
// (VISTREL_BENCH_ROUNDS rounds, 5 by default): a 1080p 'raw ' + PCM movie (ffmpeg's testsrc2, 10
// frames and a second of 48 kHz stereo 'twos', made in TMPDIR and removed after) exported by copy
// (the frames as they are, the sound at the source's settings, fast start off), beside
//  - `ffmpeg -threads 1 -benchmark -i F -c copy OUT.mov` (goal at least 0.7x), and
//  - the standard movie exporter on the same movie with the same settings (goal at least 0.8x).
// Ours is timed from opening the movie to the file written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "export/classicsound/classic_movie.h"
#include "export/classicsound/classic_movie_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

namespace {

using namespace classicmovie;

std::string Scratch(const char* name) {
    return BenchScratchPath("export-classic-movie-bench", name);
}

bool MakeSource(const std::string& path) {
    const std::string line = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 "
                             "-f lavfi -i \"sine=frequency=440:sample_rate=48000:duration=1\" -ac 2 -frames:v 10 "
                             "-c:v rawvideo -pix_fmt rgb24 -vtag 'raw ' -c:a pcm_s16be " +
                             path;
    return std::system(line.c_str()) == 0;
}

double Timed(const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(line.c_str()) != 0) return -1;
    return SecondsSince(start);
}

// Copy settings: 'raw ' frames kept as they are ('trnc'), 48 kHz stereo 16-bit sound, no fast start.
VYAtomContainer CopySettings() {
    ComponentInstance twin = nullptr;
    if (OpenADefaultComponent(kClassicMovieExportType, kMovieExportMovieSubType, &twin) != kErrNone) return nullptr;
    auto* g = static_cast<SpitMovieSoundMgrInstance*>(GetComponentInstanceStorage(twin));
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, 0x1A4, nullptr, &c) == kErrNone) {
        SCSpatialSettings spatial{FourCC("raw "), nullptr, 24, 0x200};
        SCSetInfo(c, kSCSpatialSettingsType, &spatial);
        SCGetInfo(c, kSCSettingsStateType, &g->videoSettings);
    }
    if (c) CloseComponent(c);
    c = nullptr;
    if (getConfigComponent(g, kStdSoundSubType, 0, nullptr, &c) == kErrNone) {
        OSType format = FourCC("twos");
        UnsignedFixed rate = 48000u << 16;
        SInt16 channels = 2, bits = 16;
        SCSetInfo(c, FourCC("ssct"), &format);
        SCSetInfo(c, FourCC("ssrt"), &rate);
        SCSetInfo(c, FourCC("sscc"), &channels);
        SCSetInfo(c, FourCC("ssss"), &bits);
        SCGetInfo(c, kSCSettingsStateType, &g->soundSettings);
    }
    if (c) CloseComponent(c);
    g->leaveVideoDisabled = 1;
    g->fastStart = false;
    VYAtomContainer settings = nullptr;
    MovieExportGetSettingsAsAtomContainer(twin, &settings);
    CloseComponent(twin);
    return settings;
}

// One export of `in` to `out` through the exporter of the type, with the settings; seconds, or
// negative on failure.
double ExportOnce(OSType type, VYAtomContainer settings, const std::string& in, const std::string& out) {
    std::remove(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, in.c_str(), kNewMovieActive) != kErrNone) return -1;
    ComponentInstance exporter = nullptr;
    VYStatus err = OpenADefaultComponent(type, kMovieExportMovieSubType, &exporter);
    if (!err) err = MovieExportSetSettingsFromAtomContainer(exporter, settings);
    const UInt8 on = 1;
    if (!err) VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &on);
    if (!err && type == kMovieExportType)
        VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("smec"), 1, &on);
    Handle ref = nullptr;
    if (!err) err = VYNewFileURLDataRef(out.c_str(), &ref);
    if (!err) err = MovieExportToDataRef(exporter, ref, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie));
    DisposeHandle(ref);
    if (exporter) CloseComponent(exporter);
    DisposeMovie(movie);
    const double seconds = SecondsSince(start);
    return err ? -1 : seconds;
}

void BM_ClassicMovieExportCopy(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const ComponentDescription twin{kClassicMovieExportType, kMovieExportMovieSubType, 0, 0, 0};
    if (!FindNextComponent(nullptr, &twin)) RegisterComponentWithEntry(kSpitMovieSoundMgrRegistration);
    const std::string in = Scratch("source.mov"), ours = Scratch("ours.mov"), theirs = Scratch("theirs.mov");
    if (!MakeSource(in)) return state.SkipWithError("no ffmpeg");
    VYAtomContainer settings = CopySettings();
    if (!settings) return state.SkipWithError("no settings");
    const bool againstFfmpeg = state.range(0) == 0;
    const std::string ffmpegLine = "ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 -benchmark -i " + in +
                                   " -c copy " + theirs + " >/dev/null";
    PairedTimes t;
    for (auto _ : state)
        t = TimePairs(
            BenchRounds(5), [&] { return ExportOnce(kClassicMovieExportType, settings, in, ours); },
            [&] {
                return againstFfmpeg ? Timed(ffmpegLine) : ExportOnce(kMovieExportType, settings, in, theirs);
            });
    VYDisposeAtomContainer(settings);
    std::remove(in.c_str());
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    if (!t.ok) return state.SkipWithError("a side failed");
    ReportPairs(state, t, againstFfmpeg ? "ffmpeg_copy" : "standard_exporter", 1920.0 * 1080.0 * 10);
}
BENCHMARK(BM_ClassicMovieExportCopy)->ArgName("against_standard")->Arg(0)->Arg(1)->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
