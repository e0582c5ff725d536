// The export session's Perform with its safe save over a ~200 MB 'raw ' movie (ffmpeg's testsrc2,
// 1080p, 32 frames, made in TMPDIR and removed after), in turns (VISTREL_BENCH_ROUNDS rounds, 3 by
// default), each a copy export by the standard exporter:
//  - Perform over an existing target (working file beside it, then the exchange) beside the same
//    exporter's export straight to the target (goal: within 5 %);
//  - the same Perform beside `cp` of a finished export plus `mv` over the target, the floor of any
//    safe save (reported).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/fourcc.h"
#include "host/interfaces/exportsession_glue.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"

namespace {

std::string Scratch(const char* name) {
    return BenchScratchPath("session-bench", name);
}

// The string is a new reference that the caller must release.
BKStringRef Key(const char* name) {
    return BKStringCreateWithCString(nullptr, name, kBKStringEncodingUTF8);
}

// The standard exporter set to copy the source's frames, without fast start.
bool ConfigureCopy(ComponentInstance exporter) {
    // The exporter's present settings are the starting point, so whatever is not named below goes
    // back to it unchanged.
    BKMutableDictionaryRef settings = nullptr;
    if (MovieExportGetSettingsAsDictionary(exporter, &settings) != kErrNone) return false;
    // Changes single keys inside one section. The section found in settings is not altered in
    // place: a mutable copy takes the new values and then replaces it under the same key, which
    // keeps the section's other entries. The keys and the copy made here are released here; the
    // values stay the caller's to release.
    auto section = [&](const char* name, std::initializer_list<std::pair<const char*, BKTypeRef>> values) {
        BKStringRef k = Key(name);
        auto old = static_cast<BKDictionaryRef>(BKDictionaryGetValue(settings, k));
        BKMutableDictionaryRef copy = BKDictionaryCreateMutableCopy(nullptr, 0, old);
        for (auto& [n, v] : values) {
            BKStringRef vk = Key(n);
            BKDictionarySetValue(copy, vk, v);
            BKRelease(vk);
        }
        BKDictionarySetValue(settings, k, copy);
        BKRelease(copy);
        BKRelease(k);
    };
    BKStringRef raw = Key("raw ");
    const SInt32 zero = 0;
    BKNumberRef depth = BKNumberCreate(nullptr, kBKNumberSInt32Type, &zero);
    section("SaveOptions", {{"SaveForInternet", kBKBooleanFalse}});
    section("VideoSettings", {{"AllowTranscode", kBKBooleanTrue}, {"VideoCodecType", raw}, {"VideoColorDepth", depth}});
    BKRelease(raw);
    BKRelease(depth);
    // The result is kept rather than returned at once, so that settings is released and the
    // property below is set on failure too.
    const VYStatus err = MovieExportSetSettingsFromDictionary(exporter, settings);
    BKRelease(settings);
    const Boolean on = true;
    VYSetComponentProperty(exporter, kMovieExportPropertyClass, FourCC("vseq"), 1, &on);
    return err == kErrNone;
}

void BM_PerformWithSafeSave(benchmark::State& state) {
    const std::string source = Scratch("source.mov"), target = Scratch("target.mov"), direct = Scratch("direct.mov"),
                      copy = Scratch("copy.mov");
    // This runs before the host starts, so a machine without ffmpeg skips the benchmark with
    // nothing opened yet.
    if (std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=10 -frames:v 32 "
                     "-c:v rawvideo -pix_fmt rgb24 " +
                     source)
                        .c_str()) != 0)
        return state.SkipWithError("no ffmpeg");
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no host");
    Movie movie = nullptr;
    ComponentInstance exporter = nullptr, session = nullptr;
    Handle targetRef = nullptr, directRef = nullptr;
    // The chain stops at the first failure and leaves the later variables null. Its order matters:
    // the exporter has to be open before ConfigureCopy can set it, and it is fully set before the
    // session receives it.
    bool ready = VYNewMovieFromPath(&movie, source.c_str(), kNewMovieActive) == kErrNone &&
                 OpenADefaultComponent(kMovieExportType, kMovieExportMovieSubType, &exporter) == kErrNone &&
                 ConfigureCopy(exporter) &&
                 OpenADefaultComponent(kMovieExportSessionType, kMovieExportSessionSubType, &session) == kErrNone &&
                 VYNewFileURLDataRef(target.c_str(), &targetRef) == kErrNone &&
                 VYNewFileURLDataRef(direct.c_str(), &directRef) == kErrNone;
    if (ready) {
        const VYMovieExportSessionTarget t{FourCC("url "), targetRef};
        // The session gets the same movie and exporter that the straight export uses, so the two
        // sides differ only in how the file is saved. The closing Perform is not timed: it makes
        // the target, and each timed Perform then replaces an existing file, the first round
        // included.
        ready = VYSetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyMovie,
                                       sizeof movie, &movie) == kErrNone &&
                VYSetComponentProperty(session, kMovieExportSessionPropertyClass,
                                       kMovieExportSessionPropertyExporter, sizeof exporter, &exporter) == kErrNone &&
                VYSetComponentProperty(session, kMovieExportSessionPropertyClass, kMovieExportSessionPropertyTarget,
                                       sizeof t, &t) == kErrNone &&
                VYMovieExportSessionPerform(session, 0, nullptr, 0) == kErrNone;  // the target now exists
    }
    // Serves as the first side of both comparisons. Like the other two lambdas it returns seconds,
    // or -1 for a failed run.
    auto perform = [&]() -> double {
        const auto start = std::chrono::steady_clock::now();
        return VYMovieExportSessionPerform(session, 0, nullptr, 0) == kErrNone ? SecondsSince(start) : -1;
    };
    // Removes the last round's file within the timed span, then exports the whole movie, from 0 to
    // its duration, into a new one. The file it leaves behind is what floor copies.
    auto straight = [&]() -> double {
        const auto start = std::chrono::steady_clock::now();
        std::remove(direct.c_str());
        return MovieExportToDataRef(exporter, directRef, FourCC("url "), movie, nullptr, 0, GetMovieDuration(movie)) ==
                       kErrNone
                   ? SecondsSince(start)
                   : -1;
    };
    // Works on direct.mov, so straight must have run before it. The mv puts the copy back over the
    // file it came from, which leaves a complete export for the next round and no copy.mov. The
    // time includes starting the shell and both commands.
    auto floor = [&]() -> double {
        const auto start = std::chrono::steady_clock::now();
        return std::system(("cp " + direct + " " + copy + " && mv " + copy + " " + direct).c_str()) == 0
                   ? SecondsSince(start)
                   : -1;
    };
    PairedTimes vsDirect{}, vsCopy{};
    for (auto _ : state) {
        if (!ready) break;
        // This pair comes first because its straight export creates the file that the second pair
        // copies.
        vsDirect = TimePairs(BenchRounds(3), perform, straight);
        vsCopy = TimePairs(BenchRounds(3), perform, floor);
    }
    // 1920 x 1080 pixels of 3 bytes (rgb24) over 32 frames come to 199.07 MB of picture data.
    const double mb = 1920.0 * 1080.0 * 3 * 32 / 1e6;
    // Counters appear only when the set-up and both comparisons succeeded; otherwise the benchmark
    // reports an error instead of partial figures.
    if (ready && vsDirect.ok && vsCopy.ok) {
        state.counters["MB"] = mb;
        state.counters["perform_s"] = vsDirect.aMedian;
        state.counters["direct_s"] = vsDirect.bMedian;
        // Direct time over Perform time: 1.00 s against 1.05 s gives 0.95, about the limit of the
        // 5 % goal.
        state.counters["direct_over_perform"] = vsDirect.ratioMedian;  // below 1: the safe save costs that much
        state.counters["direct_low"] = vsDirect.ratioLow;
        state.counters["direct_high"] = vsDirect.ratioHigh;
        state.counters["cp_mv_s"] = vsCopy.bMedian;
        state.counters["cp_mv_over_perform"] = vsCopy.ratioMedian;
    } else {
        state.SkipWithError("an export failed");
    }
    // The session goes first, since it was handed the exporter and the movie closed after it. This
    // part is also reached when the set-up failed.
    CloseComponent(session);
    CloseComponent(exporter);
    DisposeMovie(movie);
    DisposeHandle(targetRef);
    DisposeHandle(directRef);
    // copy.mov is normally gone by now, renamed by mv; it is listed for a run in which cp
    // succeeded and mv did not.
    for (const std::string& f : {source, target, direct, copy}) std::remove(f.c_str());
}
// One iteration is enough because the rounds are repeated inside TimePairs. The time the library
// prints spans all of them, so the counters hold the results.
BENCHMARK(BM_PerformWithSafeSave)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

