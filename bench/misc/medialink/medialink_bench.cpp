// The media-link importer beside opening its movie directly, alternating in one run: each
// iteration imports a link whose src names the committed clip (the parse, the URL resolution,
// the new movie and the settings transfer) and opens the clip with NewMovieFromDataRef; the
// counters give both times and their ratio. The export of a link is timed on its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "misc/medialink/eat_embed.h"
#include "misc/medialink/spit_embed.h"

namespace {

// Both the link and the clip it names sit in this directory, so the two timed sides end up at the
// same movie file.
const std::string kData = std::string(VISTREL_TEST_DATA) + "/medialink/";

// The path is resolved through an FSRef, which stands for a file that exists; a caller with an
// output file creates it first.
FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    FSMakeFSSpecFromRef(&ref, &spec);
    return spec;
}

void BM_LinkBesideDirectOpen(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const FSSpec link = SpecOf(kData + "every_attribute.vyl");
    Handle clip = nullptr;
    // One data reference serves the direct open of each iteration, so building it is left out of
    // the direct time.
    VYNewFileURLDataRef((kData + "clip.mov").c_str(), &clip);
    double linkSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ComponentInstance ci = nullptr;
        OpenADefaultComponent(kMovieImportType, misc::kVYMediaLinkSubType, &ci);
        Movie host = NewMovie(0);
        SInt32 flags = 0;
        if (MovieImportFile(ci, &link, host, nullptr, nullptr, 0, nullptr, 0, &flags) != kErrNone)
            return state.SkipWithError("import failed");
        // The imported movie is separate from host and is reached through the component's state,
        // so it has to be fetched and disposed of before CloseComponent ends the instance.
        DisposeMovie(misc::EatEmbedGetState(ci).newMovie);
        CloseComponent(ci);
        // Teardown counts on both sides: this disposal falls before t1, and that of the direct
        // movie before t2.
        DisposeMovie(host);
        auto t1 = std::chrono::steady_clock::now();
        Movie direct = nullptr;
        if (NewMovieFromDataRef(&direct, 0, nullptr, clip, FourCC("url ")) != kErrNone)
            return state.SkipWithError("open failed");
        DisposeMovie(direct);
        auto t2 = std::chrono::steady_clock::now();
        linkSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    DisposeHandle(clip);
    const double n = static_cast<double>(state.iterations());
    // The sums are seconds over the whole run. For example, 0.5 s over 1000 iterations gives
    // 0.0005 s each, shown as 500 microseconds.
    state.counters["link_us"] = linkSeconds / n * 1e6;
    state.counters["direct_us"] = directSeconds / n * 1e6;
    // The iteration count cancels out here. Sums of 0.6 s and 0.2 s give 3, meaning the link takes
    // three times as long; a zero direct sum reports 0 instead of dividing.
    state.counters["ratio"] = directSeconds > 0 ? linkSeconds / directSeconds : 0;
}
// The time the library prints covers both sides together, so the split is found only in the
// counters.
BENCHMARK(BM_LinkBesideDirectOpen)->Unit(benchmark::kMicrosecond);

void BM_ExportLink(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string out = std::filesystem::temp_directory_path() / "medialink_bench.vyl";
    // Creates an empty file so that SpecOf has something to resolve.
    FILE* f = fopen(out.c_str(), "w");
    if (f) fclose(f);
    const FSSpec spec = SpecOf(out);
    ComponentInstance ci = nullptr;
    OpenADefaultComponent(kMovieExportType, misc::kVYMediaLinkSubType, &ci);
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    // The length 13 counts the characters of the URL without its terminating zero, as 4 does for
    // the name below; a changed string needs a changed length.
    VYInsertChild(c, kParentAtomIsContainer, FourCC("src "), 1, 0, 13, "file:///m.mov", nullptr);
    VYInsertChild(c, kParentAtomIsContainer, FourCC("mvnm"), 1, 0, 4, "name", nullptr);
    MovieExportSetSettingsFromAtomContainer(ci, c);
    VYDisposeAtomContainer(c);
    // The settings were handed over once above, so an iteration times the export alone. No movie
    // or track is passed, and each pass writes to the same file.
    for (auto _ : state)
        if (MovieExportToFile(ci, &spec, nullptr, nullptr, 0, 0) != kErrNone) return state.SkipWithError("export");
    CloseComponent(ci);
    std::filesystem::remove(out);
}
BENCHMARK(BM_ExportLink)->Unit(benchmark::kMicrosecond);

}  // namespace
